/*
 * Builds OBJ meshes in memory and writes them out as text. addNormal turns each normal into an
 * octahedral code and snaps it to a normalGrid × normalGrid lattice, so directions that land on
 * the same lattice point share one vn entry. addFace checks each polygon's winding against its
 * corner normals, so those normals must be added first. writeObj prints positions, texture
 * coordinates and normals with fixed decimals, then the faces with 1-based indices.
 */
#include "Obj.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace assetgen {

namespace {

// Octahedral mapping of the unit sphere onto the square -1..1.
glm::dvec2 octEncode(glm::dvec3 n)
{
    // Dividing by the L1 norm puts n on the octahedron |x|+|y|+|z| = 1; addNormal never passes a
    // zero vector here.
    n /= std::abs(n.x) + std::abs(n.y) + std::abs(n.z);
    glm::dvec2 e(n.x, n.y);
    // The lower half folds outward across the diamond's edges; for example (0, 0, -1) lands on the
    // corner (1, 1).
    if (n.z < 0.0) {
        e = glm::dvec2((1.0 - std::abs(n.y)) * (n.x >= 0.0 ? 1.0 : -1.0),
                       (1.0 - std::abs(n.x)) * (n.y >= 0.0 ? 1.0 : -1.0));
    }
    return e;
}

glm::dvec3 octDecode(glm::dvec2 e)
{
    // Points outside the diamond |x|+|y| ≤ 1 get a negative z and are unfolded the same way
    // octEncode folded them.
    glm::dvec3 n(e.x, e.y, 1.0 - std::abs(e.x) - std::abs(e.y));
    if (n.z < 0.0) {
        const double x = n.x, y = n.y;
        n.x = (1.0 - std::abs(y)) * (x >= 0.0 ? 1.0 : -1.0);
        n.y = (1.0 - std::abs(x)) * (y >= 0.0 ? 1.0 : -1.0);
    }
    return glm::normalize(n);
}

void appendNumber(std::string& out, double v, int decimals)
{
    char buf[48];
    // Rounded values of magnitude zero print without a sign.
    const double scale = std::pow(10.0, decimals);
    // Example with decimals = 4: v = -0.00004 gives 0.4 < 0.5, so it becomes 0 and prints as
    // 0.0000.
    if (std::abs(v) * scale < 0.5)
        v = 0.0;
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, r.ptr);
}

void appendInt(std::string& out, long v)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace

int ObjMesh::addNormal(const glm::dvec3& n)
{
    const double len = glm::length(n);
    // A zero-length input maps to +z instead of dividing by zero.
    const glm::dvec3 u = len > 1e-300 ? n / len : glm::dvec3(0, 0, 1);
    const glm::dvec2 e = octEncode(u);
    const int g = normalGrid;
    // Example with g = 160: +z encodes to (0, 0), which becomes lround(79.5) = 80 on both axes,
    // giving key 80·160 + 80 = 12880.
    const auto qi = std::uint64_t(std::lround((e.x * 0.5 + 0.5) * (g - 1)));
    const auto qj = std::uint64_t(std::lround((e.y * 0.5 + 0.5) * (g - 1)));
    const std::uint64_t key = qi * std::uint64_t(g) + qj;
    auto it = normalIndex.find(key);
    if (it != normalIndex.end())
        return it->second;
    // The stored normal is the lattice point's direction, not the input, so every normal that
    // shares a key is identical.
    const glm::dvec3 q = octDecode(glm::dvec2(double(qi) / (g - 1) * 2.0 - 1.0, double(qj) / (g - 1) * 2.0 - 1.0));
    normals.push_back(q);
    const int index = int(normals.size()) - 1;
    normalIndex.emplace(key, index);
    return index;
}

void ObjMesh::addFace(int material, std::vector<Corner> poly)
{
    // Newell's normal of the polygon against the mean corner normal.
    glm::dvec3 area(0.0), mean(0.0);
    // Newell's sum reads positions, so every p index must already be in positions, and every
    // non-negative n must already be in normals.
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const glm::dvec3& a = positions[poly[i].p];
        const glm::dvec3& b = positions[poly[(i + 1) % poly.size()].p];
        area += glm::dvec3((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
        if (poly[i].n >= 0)
            mean += normals[poly[i].n];
    }
    // Reversing from the second corner keeps the first corner first.
    if (glm::dot(area, mean) < 0.0)
        std::reverse(poly.begin() + 1, poly.end());
    corners.insert(corners.end(), poly.begin(), poly.end());
    // faceStart starts as {0} and gains each face's end offset, so face f spans corners
    // faceStart[f] up to faceStart[f+1].
    faceStart.push_back(std::uint32_t(corners.size()));
    faceMaterial.push_back(material);
}

std::string writeObj(const ObjMesh& mesh, const ObjText& text)
{
    std::string out;
    out.reserve(mesh.positions.size() * 40 + mesh.texCoords.size() * 24 + mesh.corners.size() * 22 + 4096);
    out += "# Stand-in asset written by assetgen\n";
    if (!text.mtllib.empty())
        out += "mtllib " + text.mtllib + "\n";
    // One "tag x y z" line.
    auto appendTriple = [&out](const char* tag, const auto& v, int decimals) {
        out += tag;
        appendNumber(out, v.x, decimals);
        out += ' ';
        appendNumber(out, v.y, decimals);
        out += ' ';
        appendNumber(out, v.z, decimals);
        out += '\n';
    };
    for (const auto& p : mesh.positions)
        appendTriple("v ", p, text.positionDecimals);
    for (const auto& t : mesh.texCoords) {
        out += "vt ";
        appendNumber(out, t.x, text.texCoordDecimals);
        out += ' ';
        appendNumber(out, t.y, text.texCoordDecimals);
        out += '\n';
    }
    for (const auto& n : mesh.normals)
        appendTriple("vn ", n, text.normalDecimals);
    if (!text.group.empty())
        out += "g " + text.group + "\n";
    // With no material names there is a single pass that writes every face in insertion order.
    const int materialCount = text.materials.empty() ? 1 : int(text.materials.size());
    for (int m = 0; m < materialCount; ++m) {
        if (!text.materials.empty())
            out += "usemtl " + text.materials[m] + "\n";
        for (std::size_t f = 0; f < mesh.faceCount(); ++f) {
            if (!text.materials.empty() && mesh.faceMaterial[f] != m)
                continue;
            out += 'f';
            for (std::uint32_t c = mesh.faceStart[f]; c < mesh.faceStart[f + 1]; ++c) {
                const auto& k = mesh.corners[c];
                out += ' ';
                // OBJ indices are 1-based; a corner prints as p, p/t, p/t/n or p//n, depending on
                // which of t and n are present.
                appendInt(out, k.p + 1);
                if (k.t >= 0 || k.n >= 0) {
                    out += '/';
                    if (k.t >= 0)
                        appendInt(out, k.t + 1);
                    if (k.n >= 0) {
                        out += '/';
                        appendInt(out, k.n + 1);
                    }
                }
            }
            out += '\n';
        }
    }
    return out;
}

}  // namespace assetgen
