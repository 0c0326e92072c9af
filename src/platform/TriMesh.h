#pragma once
// CPU triangle meshes: OBJ files, generated shapes, normal recalculation.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include <glm/glm.hpp>

#include "platform/GlFwd.h"
#include "platform/Resources.h"

namespace cinder {

// Indexed triangles; every present attribute array has one entry per vertex.
class TriMesh {
public:
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;      // empty when the mesh has none
    std::vector<glm::vec2> texCoords0;   // empty when the mesh has none
    std::vector<std::uint32_t> indices;  // three per triangle

    bool hasNormals() const { return !normals.empty(); }
    bool hasTexCoords0() const { return !texCoords0.empty(); }
    std::size_t getNumVertices() const { return positions.size(); }
    std::size_t getNumTriangles() const { return indices.size() / 3; }

    // Each vertex gets the normalised sum of the unit normals of the triangles that use it
    // (no merging by position, no area weighting); counter-clockwise faces are the front.
    // A vertex no proper triangle uses gets a zero normal rather than NaN.
    void recalculateNormals();
};

namespace geom {
// Unit square -0.5..0.5 in x and y at z = 0, normal +z; texture coordinates 0..1 with v = 0.5 - y,
// so under window matrices (origin upper left) the picture stands upright.
TriMesh rect();
// Axis-aligned box of the given edge lengths centred on the origin, outward normals.
TriMesh cube(const glm::vec3& size = glm::vec3(1.0f));
// UV sphere; subdivisions sets the segments around (at least 3) and half of it the rings
// from pole to pole (at least 2). Texture u runs eastward from +z, v from 0 at the -y pole
// to 1 at the +y pole; the seam column is duplicated and each pole has one vertex per segment.
TriMesh sphere(const glm::vec3& center, float radius, int subdivisions);
}  // namespace geom

// A malformed OBJ file; the message names the file and the line.
class ObjLoadExc : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Wavefront OBJ reader. With optimisation on, corners that share position, texture
// coordinate and normal indices become one vertex; polygons of n corners become n - 2
// triangles (fan). Materials and groups are read past, not kept. A texture coordinate or
// normal array is kept only if faces reference one; corners that lack one where others have
// it get (0, 0) or a recalculated normal. Face indices must name elements read before the
// face. Throws ObjLoadExc on bad numbers or indices.
class ObjLoader {
public:
    ObjLoader(const DataSourceRef& source, bool includeNormals = true, bool includeTexCoords = true,
              bool optimize = true);
    TriMesh& mesh() { return mMesh; }

private:
    TriMesh mMesh;
};

}  // namespace cinder
