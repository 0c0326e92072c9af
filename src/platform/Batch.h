#pragma once
// GPU meshes (vertex buffers with their layouts) and batches (a mesh, a program and the
// vertex-array state tying them together, built once at creation).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <epoxy/gl.h>

#include "platform/Buffer.h"
#include "platform/GlFwd.h"

namespace cinder {
class TriMesh;
}

namespace cinder::geom {

enum class Attrib { POSITION, NORMAL, TEX_COORD_0, COLOR, CUSTOM_0, CUSTOM_1, CUSTOM_2, CUSTOM_3 };
using enum Attrib;

// Float attributes inside one vertex buffer.
class BufferLayout {
public:
    struct Entry {
        Attrib attrib;
        int dims;
        std::size_t stride;  // bytes; 0 = tightly packed
        std::size_t offset;  // bytes
        std::uint32_t instanceDivisor;
    };
    BufferLayout& append(Attrib attrib, int dims, std::size_t strideBytes, std::size_t offsetBytes,
                         std::uint32_t instanceDivisor = 0)
    {
        mEntries.push_back({attrib, dims, strideBytes, offsetBytes, instanceDivisor});
        return *this;
    }
    const std::vector<Entry>& getEntries() const { return mEntries; }
    bool has(Attrib attrib) const
    {
        for (const Entry& e : mEntries)
            if (e.attrib == attrib)
                return true;
        return false;
    }

private:
    std::vector<Entry> mEntries;
};

}  // namespace cinder::geom

namespace cinder::gl {

// Shader name of a standard attribute ("ciPosition", ...), or empty for custom ones.
const char* standardAttribName(geom::Attrib attrib);

class VboMesh {
public:
    // Positions (vec3 data), normals and first texture coordinates when present, indices.
    static VboMeshRef create(const TriMesh& mesh);
    explicit VboMesh(const TriMesh& mesh);

    // Adds a buffer; batches created before this call do not see it.
    void appendVbo(const geom::BufferLayout& layout, const VboRef& vbo);

    using LayoutVbo = std::pair<geom::BufferLayout, VboRef>;
    const std::vector<LayoutVbo>& getVertexArrayVbos() const { return mVbos; }
    const VboRef& getIndexVbo() const { return mIndices; }
    std::uint32_t getNumVertices() const { return mNumVertices; }
    std::uint32_t getNumIndices() const { return mNumIndices; }
    bool hasAttrib(geom::Attrib attrib) const;

private:
    std::vector<LayoutVbo> mVbos;
    VboRef mIndices;
    std::uint32_t mNumVertices = 0;
    std::uint32_t mNumIndices = 0;
};

class Batch {
public:
    using AttribMapping = std::map<geom::Attrib, std::string>;

    static BatchRef create(const VboMeshRef& mesh, const GlslProgRef& prog, const AttribMapping& mapping = {});
    static BatchRef create(const TriMesh& mesh, const GlslProgRef& prog, const AttribMapping& mapping = {});
    Batch(const VboMeshRef& mesh, const GlslProgRef& prog, const AttribMapping& mapping);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // 0 draws once without instancing; n > 0 draws n instances. The program is bound for
    // the call only and receives the current matrices and, when the mesh has no colours,
    // the current colour as the constant "ciColor".
    void draw(GLsizei instanceCount = 0);

    const GlslProgRef& getGlslProg() const { return mProg; }
    const VboMeshRef& getVboMesh() const { return mMesh; }
    GLuint getVaoId() const { return mVao; }

private:
    VboMeshRef mMesh;
    GlslProgRef mProg;
    GLuint mVao = 0;
    std::uint64_t mGeneration = 0;
    std::uint32_t mNumIndices = 0;
    std::uint32_t mNumVertices = 0;
    bool mIndexed = false;
    bool mHasColorArray = false;
    GLint mColorLocation = -1;  // constant ciColor, when the mesh has no colour array
    // Locations of the matrix uniforms the program declares with the expected type, else -1.
    GLint mMatrixLocations[6] = {-1, -1, -1, -1, -1, -1};
};

enum class StockShader { Color, Texture };
// Flat current colour, or the texture at unit 0 times the current colour. One program of
// each per context.
GlslProgRef getStockShader(StockShader kind);

namespace detail {
void releaseStockShaders();
}

}  // namespace cinder::gl
