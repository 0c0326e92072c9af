#pragma once
// A polygon mesh as an OBJ file holds it: separate position, texture-coordinate and normal
// pools, polygons of index triples, one material per polygon.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

namespace assetgen {

struct ObjMesh {
    std::vector<glm::dvec3> positions;
    std::vector<glm::dvec2> texCoords;
    std::vector<glm::dvec3> normals;
    // Corner k of polygon f is corners[faceStart[f] + k]; indices are 0-based here.
    struct Corner {
        std::int32_t p, t, n;
    };
    std::vector<Corner> corners;
    std::vector<std::uint32_t> faceStart{0};
    std::vector<int> faceMaterial;

    int addPosition(const glm::dvec3& p)
    {
        positions.push_back(p);
        return int(positions.size()) - 1;
    }
    int addTexCoord(const glm::dvec2& t)
    {
        texCoords.push_back(t);
        return int(texCoords.size()) - 1;
    }
    // Normals are snapped to a fixed direction grid and shared, which keeps the pool small.
    int addNormal(const glm::dvec3& n);

    // Adds a polygon; when its winding disagrees with the mean of its corner normals the
    // corner order is reversed, so every face is wound counter-clockwise seen from outside.
    void addFace(int material, std::vector<Corner> poly);

    std::size_t faceCount() const { return faceMaterial.size(); }

    int normalGrid = 160;
    std::unordered_map<std::uint64_t, int> normalIndex;
};

struct ObjText {
    std::string mtllib;                  // empty: no mtllib line
    std::vector<std::string> materials;  // names by material index; empty: no usemtl lines
    std::string group;                   // "g" line
    int positionDecimals = 6;
    int texCoordDecimals = 6;
    int normalDecimals = 4;
};

// Faces are written grouped by material, in material order, each group in insertion order.
std::string writeObj(const ObjMesh& mesh, const ObjText& text);

}  // namespace assetgen
