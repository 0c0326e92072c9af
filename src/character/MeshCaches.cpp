#include "character/MeshCaches.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "platform/Gl.h"

namespace character {

namespace {

// A corrupt material index must not size the range list.
constexpr int kMaxSubMeshes = 1 << 12;

// Control points of corners 0, 1 and 2 of polygon p; false for a polygon of fewer corners or
// a corner outside the control-point array (its triangle is then drawn degenerate).
bool triangleCorners(const fbx::Mesh& mesh, int p, int (&cp)[3])
{
    const long first = mesh.polygonStarts[std::size_t(p)];
    if (mesh.polygonSize(p) < 3 || first < 0 || std::size_t(first) + 3 > mesh.polygonVertices.size())
        return false;
    for (int k = 0; k < 3; ++k) {
        cp[k] = mesh.polygonVertices[std::size_t(first + k)];
        if (cp[k] < 0 || std::size_t(cp[k]) >= mesh.controlPoints.size())
            return false;
    }
    return true;
}

// Material index of each polygon when the mesh's first material element splits it into
// ranges: it must map by polygon with one entry per polygon, and every index must be usable.
// Empty otherwise (the whole mesh is one range).
std::vector<int> polygonMaterials(const fbx::Mesh& mesh, int polygons)
{
    if (mesh.materials.empty())
        return {};
    const fbx::LayerElement<int>& element = mesh.materials[0];
    const std::size_t entries =
        element.reference == fbx::Reference::Direct ? element.direct.size() : element.index.size();
    if (element.mapping != fbx::Mapping::ByPolygon || entries != std::size_t(polygons))
        return {};
    std::vector<int> result(static_cast<std::size_t>(polygons));
    for (int p = 0; p < polygons; ++p) {
        result[std::size_t(p)] = mesh.polygonMaterial(p);
        if (result[std::size_t(p)] < 0 || result[std::size_t(p)] >= kMaxSubMeshes)
            return {};
    }
    return result;
}

glm::vec4 halfPosition(const glm::dvec4& p) { return glm::vec4(glm::vec3(glm::dvec3(p) * 0.5), 1.0f); }

// One range per material index up to the highest used, laid out in material order; a single
// range when the mesh is not split. Counts start at zero for the pass that writes the indices.
std::vector<SubMeshRange> subMeshRanges(const std::vector<int>& materials)
{
    std::vector<SubMeshRange> ranges;
    for (int m : materials) {
        if (ranges.size() < std::size_t(m) + 1)
            ranges.resize(std::size_t(m) + 1);
        ++ranges[std::size_t(m)].TriangleCount;
    }
    int first = 0;
    for (SubMeshRange& range : ranges) {
        range.FirstIndex = first;
        first += 3 * range.TriangleCount;
        range.TriangleCount = 0;
    }
    if (ranges.empty())
        ranges.push_back({});
    return ranges;
}

struct Layout {
    bool perControlPoint = true;
    bool normals = false;
    bool texCoords = false;
};

// Normals and texture coordinates come from the first element of their kind, texture
// coordinates only from a named set. Any mapping other than by control point needs one vertex
// per triangle corner, even that of an unnamed set.
Layout layoutOf(const fbx::Mesh& mesh)
{
    auto used = [](const auto& elements) { return !elements.empty() && elements[0].mapping != fbx::Mapping::None; };
    auto perCorner = [&](const auto& elements) {
        return used(elements) && elements[0].mapping != fbx::Mapping::ByControlPoint;
    };
    Layout layout;
    layout.perControlPoint = !perCorner(mesh.normals) && !perCorner(mesh.uvs);
    layout.normals = used(mesh.normals);
    layout.texCoords = used(mesh.uvs) && !mesh.uvs[0].name.empty();
    return layout;
}

// Each polygon's first triangle, written into its material's range: control points, or the
// polygon's own three corners (a degenerate triangle for a polygon that cannot give one).
std::vector<GLuint> triangleIndices(const fbx::Mesh& mesh, const std::vector<int>& materials, bool perControlPoint,
                                    std::vector<SubMeshRange>& ranges)
{
    const int polygons = mesh.polygonCount();
    std::vector<GLuint> indices(3 * std::size_t(polygons));
    for (int p = 0; p < polygons; ++p) {
        SubMeshRange& range = ranges[materials.empty() ? 0 : std::size_t(materials[std::size_t(p)])];
        const std::size_t base = std::size_t(range.FirstIndex) + 3 * std::size_t(range.TriangleCount);
        int cp[3];
        const bool valid = triangleCorners(mesh, p, cp);
        for (int k = 0; k < 3; ++k) {
            const std::size_t v = 3 * std::size_t(p) + std::size_t(k);
            if (perControlPoint)
                indices[base + std::size_t(k)] = valid ? GLuint(cp[k]) : 0;
            else
                indices[base + std::size_t(k)] = GLuint(valid ? v : 3 * std::size_t(p));
        }
        ++range.TriangleCount;
    }
    return indices;
}

// Values per vertex of the layout: point(i) for each control point i, or corner(p, k, cp) for
// corner k (control point cp) of each polygon's first triangle; `none` for the corners of a
// polygon that gives no triangle.
template <class Out, class Point, class Corner>
std::vector<Out> perVertex(const fbx::Mesh& mesh, bool perControlPoint, Out none, Point point, Corner corner)
{
    std::vector<Out> values;
    if (perControlPoint) {
        values.resize(mesh.controlPoints.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = point(i);
        return values;
    }
    const int polygons = mesh.polygonCount();
    values.resize(3 * std::size_t(polygons), none);
    for (int p = 0; p < polygons; ++p) {
        int cp[3];
        if (triangleCorners(mesh, p, cp))
            for (int k = 0; k < 3; ++k)
                values[3 * std::size_t(p) + std::size_t(k)] = corner(p, k, cp[k]);
    }
    return values;
}

// The points (one per control point) as vertex positions; a corner without a point sits at
// the origin.
std::vector<glm::vec4> vertexPositions(const fbx::Mesh& mesh, const VertexArray& points, bool perControlPoint)
{
    auto at = [&](std::size_t cp) { return cp < points.size() ? halfPosition(points[cp]) : glm::vec4(0, 0, 0, 1); };
    return perVertex(mesh, perControlPoint, glm::vec4(0, 0, 0, 1), at,
                     [&](int, int, int cp) { return at(std::size_t(cp)); });
}

// A layer element's values per vertex.
template <class Out, class In>
std::vector<Out> vertexValues(const fbx::Mesh& mesh, const fbx::LayerElement<In>& element, bool perControlPoint)
{
    return perVertex(
        mesh, perControlPoint, Out(0), [&](std::size_t i) { return Out(element.at(long(i))); },
        [&](int p, int k, int) { return Out(element.at(mesh.elementSlot(element.mapping, p, k))); });
}

template <class T>
void upload(GLenum target, GLuint buffer, const std::vector<T>& data)
{
    glBindBuffer(target, buffer);
    glBufferData(target, GLsizeiptr(data.size() * sizeof(T)), data.data(), GL_STATIC_DRAW);
}

}  // namespace

bool SurfaceMaterialCache::ReadFromMaterial(const fbx::Material& material)
{
    ReadMaterialChannel(material, "DiffuseColor", mDiffuseTexture);
    return true;
}

void ReadMaterialChannel(const fbx::Material& material, const std::string& propertyName, GLuint& textureName)
{
    const auto it = material.textures.find(propertyName);
    if (it == material.textures.end() || it->second.empty())
        return;
    const fbx::Texture* texture = it->second.front();
    if (texture && texture->userData)
        textureName = *static_cast<const GLuint*>(texture->userData);
}

MeshBufferCache::~MeshBufferCache()
{
    if (cinder::gl::detail::isContextCurrent(mContextGeneration))
        glDeleteBuffers(GLsizei(mBufferNames.size()), mBufferNames.data());
}

bool MeshBufferCache::BuildFromMesh(const fbx::Mesh& mesh)
{
    if (mesh.nodes.empty())
        return false;
    const std::vector<int> materials = polygonMaterials(mesh, mesh.polygonCount());
    mSubMeshRanges = subMeshRanges(materials);
    const Layout layout = layoutOf(mesh);
    mPerControlPoint = layout.perControlPoint;
    mHasNormals = layout.normals;
    mHasTexCoords = layout.texCoords;
    const std::vector<GLuint> indices = triangleIndices(mesh, materials, mPerControlPoint, mSubMeshRanges);

    mContextGeneration = cinder::gl::detail::contextGeneration();
    glGenBuffers(GLsizei(mBufferNames.size()), mBufferNames.data());
    upload(GL_ARRAY_BUFFER, mBufferNames[kPositions], vertexPositions(mesh, mesh.controlPoints, mPerControlPoint));
    if (mHasNormals)
        upload(GL_ARRAY_BUFFER, mBufferNames[kNormals],
               vertexValues<glm::vec3>(mesh, mesh.normals[0], mPerControlPoint));
    if (mHasTexCoords)
        upload(GL_ARRAY_BUFFER, mBufferNames[kTexCoords], vertexValues<glm::vec2>(mesh, mesh.uvs[0], mPerControlPoint));
    glBindBuffer(GL_ARRAY_BUFFER, mBufferNames[kPositions]);
    upload(GL_ELEMENT_ARRAY_BUFFER, mBufferNames[kIndices], indices);
    return true;
}

void MeshBufferCache::RefreshPositions(const fbx::Mesh& mesh, const VertexArray& vertices)
{
    upload(GL_ARRAY_BUFFER, mBufferNames[kPositions], vertexPositions(mesh, vertices, mPerControlPoint));
}

void MeshBufferCache::BindForDraw() const
{
    glBindBuffer(GL_ARRAY_BUFFER, mBufferNames[kPositions]);
    glVertexAttribPointer(kPositionAttribute, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(kPositionAttribute);
    if (mHasTexCoords) {
        glBindBuffer(GL_ARRAY_BUFFER, mBufferNames[kTexCoords]);
        glVertexAttribPointer(kTexCoordAttribute, 2, GL_FLOAT, GL_TRUE, 0, nullptr);
        glEnableVertexAttribArray(kTexCoordAttribute);
    }
    if (mHasNormals) {
        glBindBuffer(GL_ARRAY_BUFFER, mBufferNames[kNormals]);
        glVertexAttribPointer(kNormalAttribute, 3, GL_FLOAT, GL_TRUE, 0, nullptr);
        glEnableVertexAttribArray(kNormalAttribute);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mBufferNames[kIndices]);
}

void AttachSceneCaches(fbx::Scene& scene)
{
    for (fbx::Texture* texture : scene.textures) {
        if (!texture || texture->userData)
            continue;
        const std::string& name = texture->fileName;
        std::string ending = name.substr(name.size() < 3 ? 0 : name.size() - 3);
        std::transform(ending.begin(), ending.end(), ending.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        if (ending != "TGA") {
            std::printf("Only TGA textures are supported now: %s\n", name.c_str());
            continue;
        }
        // No image is read, so the name stays 0: no texture.
        texture->userData = new GLuint(0);
    }
    if (scene.root())
        AttachNodeCaches(*scene.root());
}

void AttachNodeCaches(fbx::Node& node)
{
    for (fbx::Material* material : node.materials) {
        if (!material || material->userData)
            continue;
        MaterialCacheGuard cache = std::make_unique<SurfaceMaterialCache>();
        cache->ReadFromMaterial(*material);
        material->userData = cache.release();
    }
    if (node.attribute == fbx::AttributeType::Mesh && node.mesh && !node.mesh->userData) {
        MeshCacheGuard cache = std::make_unique<MeshBufferCache>();
        if (cache->BuildFromMesh(*node.mesh))
            node.mesh->userData = cache.release();
    }
    for (fbx::Node* child : node.children)
        if (child)
            AttachNodeCaches(*child);
}

void ReleaseSceneCaches(fbx::Scene& scene)
{
    for (fbx::Texture* texture : scene.textures)
        if (texture)
            delete static_cast<GLuint*>(std::exchange(texture->userData, nullptr));
    for (fbx::Material* material : scene.materials)
        if (material)
            delete static_cast<SurfaceMaterialCache*>(std::exchange(material->userData, nullptr));
    for (fbx::Mesh* mesh : scene.meshes)
        if (mesh)
            delete static_cast<MeshBufferCache*>(std::exchange(mesh->userData, nullptr));
}

}  // namespace character
