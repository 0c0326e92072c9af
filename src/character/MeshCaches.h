#pragma once
// GPU caches hung on the character's FBX objects as their user data: a texture name per TGA
// file texture, a SurfaceMaterialCache per material and a MeshBufferCache (four GL buffers,
// one index range per material) per mesh. Building and binding need the GL context current.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "character/Deform.h"
#include "fbx/Fbx.h"

namespace character {

class SurfaceMaterialCache {
public:
    // Always true.
    bool ReadFromMaterial(const fbx::Material& material);
    GLuint mDiffuseTexture = 0;
};

// One material's share of a mesh's index buffer, in indices and triangles.
struct SubMeshRange {
    int FirstIndex = 0;
    int TriangleCount = 0;
};

class MeshBufferCache {
public:
    enum Buffer { kPositions = 0, kNormals = 1, kTexCoords = 2, kIndices = 3 };
    // Attribute locations of the character's vertex layout.
    enum Attribute : GLuint { kPositionAttribute = 0, kTexCoordAttribute = 1, kNormalAttribute = 2 };

    MeshBufferCache() = default;
    ~MeshBufferCache();
    MeshBufferCache(const MeshBufferCache&) = delete;
    MeshBufferCache& operator=(const MeshBufferCache&) = delete;

    // False, with nothing built, for a mesh that belongs to no node. Leaves the position
    // buffer bound to GL_ARRAY_BUFFER and the index buffer to GL_ELEMENT_ARRAY_BUFFER.
    bool BuildFromMesh(const fbx::Mesh& mesh);
    // Replaces the position store with the deformed points (one per control point).
    void RefreshPositions(const fbx::Mesh& mesh, const VertexArray& vertices);
    // Attribute arrays (position 0, texture coordinate 1, normal 2) and the index buffer of
    // the vertex array object current now.
    void BindForDraw() const;

    std::array<GLuint, 4> mBufferNames{};      // positions, normals, texture coordinates, indices
    std::vector<SubMeshRange> mSubMeshRanges;  // by material index
    bool mHasNormals = false;
    bool mHasTexCoords = false;
    bool mPerControlPoint = true;  // one vertex per control point, else one per triangle corner

private:
    std::uint64_t mContextGeneration = 0;
};

// A cache stays with its owner until it is attached as user data.
using MaterialCacheGuard = std::unique_ptr<SurfaceMaterialCache>;
using MeshCacheGuard = std::unique_ptr<MeshBufferCache>;

// Texture names for the scene's file textures (only TGA files get one; others are reported on
// standard output), then AttachNodeCaches from the root. Objects with user data are left alone.
void AttachSceneCaches(fbx::Scene& scene);
void AttachNodeCaches(fbx::Node& node);
// The texture name held by the first texture connected to the material's property of exactly
// this name; unchanged when there is none or it carries no name.
void ReadMaterialChannel(const fbx::Material& material, const std::string& propertyName, GLuint& textureName);
// Frees every cache and texture name attached to the scene's objects and clears their user data.
void ReleaseSceneCaches(fbx::Scene& scene);

}  // namespace character
