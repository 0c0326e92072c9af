/*
 * Uploads TriMesh data into GPU vertex buffers and builds batches that tie a mesh's buffers to a
 * program's attribute inputs inside one vertex array object, set up entirely in the Batch
 * constructor. The constructor resolves each layout entry to a shader name (caller mapping first,
 * then the standard name), finds the program input, and points one location per vector or one per
 * matrix column at the buffer. It also records whether a constant colour is needed and which
 * matrix uniforms exist. draw then writes the current matrices, binds program and vertex array,
 * sets the colour, draws and restores the previous bindings. Stock programs are compiled on first
 * request and cached in a file-level array until releaseStockShaders empties it.
 */
#include "platform/Batch.h"

#include <array>

#include <glm/gtc/type_ptr.hpp>

#include "platform/Gl.h"
#include "platform/GlslProg.h"
#include "platform/Log.h"
#include "platform/TriMesh.h"

namespace cinder::gl {
namespace {

// Column and row counts of a GLSL input type; rows == 0 marks a non-matrix type, which the
// constructor feeds with a single pointer call.
struct MatrixShape {
    int columns = 1;
    int rows = 0;  // 0: not a matrix
};

// GL names matrices columns-by-rows, so GL_FLOAT_MAT2x3 gives {2, 3}: 6 floats per vertex spread
// over 2 consecutive attribute locations of 3 floats each. Any other type gives rows 0.
MatrixShape matrixShape(GLenum type)
{
    switch (type) {
    case GL_FLOAT_MAT2: return {2, 2};
    case GL_FLOAT_MAT3: return {3, 3};
    case GL_FLOAT_MAT4: return {4, 4};
    case GL_FLOAT_MAT2x3: return {2, 3};
    case GL_FLOAT_MAT2x4: return {2, 4};
    case GL_FLOAT_MAT3x2: return {3, 2};
    case GL_FLOAT_MAT3x4: return {3, 4};
    case GL_FLOAT_MAT4x2: return {4, 2};
    case GL_FLOAT_MAT4x3: return {4, 3};
    default: return {};
    }
}

// Used only in warning text; a value outside the enumerators falls through the switch to "?".
const char* attribLabel(geom::Attrib attrib)
{
    switch (attrib) {
    case geom::Attrib::POSITION: return "POSITION";
    case geom::Attrib::NORMAL: return "NORMAL";
    case geom::Attrib::TEX_COORD_0: return "TEX_COORD_0";
    case geom::Attrib::COLOR: return "COLOR";
    case geom::Attrib::CUSTOM_0: return "CUSTOM_0";
    case geom::Attrib::CUSTOM_1: return "CUSTOM_1";
    case geom::Attrib::CUSTOM_2: return "CUSTOM_2";
    case geom::Attrib::CUSTOM_3: return "CUSTOM_3";
    }
    return "?";
}

// Records into the currently bound vertex array a float attribute read from the buffer bound to
// GL_ARRAY_BUFFER at this moment, offset bytes in; divisor 0 advances per vertex, n advances once
// every n instances.
void pointer(GLuint location, int dims, std::size_t stride, std::size_t offset, std::uint32_t divisor)
{
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, dims, GL_FLOAT, GL_FALSE, GLsizei(stride), reinterpret_cast<const void*>(offset));
    glVertexAttribDivisor(location, divisor);
}

// Uniforms a batch draw fills from the matrix stacks.
enum MatrixUniform { MVP, MV, M, V, P, N, MatrixUniformCount };
// Indexed by MatrixUniform in both the constructor and draw, so this order must match the enum or
// a uniform receives the wrong matrix.
constexpr std::array<const char*, MatrixUniformCount> kMatrixNames = {
    "ciModelViewProjection", "ciModelView", "ciModelMatrix", "ciViewMatrix", "ciProjectionMatrix", "ciNormalMatrix"};

}  // namespace

// Custom attributes get an empty name, which makes the Batch constructor skip them unless the
// caller's mapping names them.
const char* standardAttribName(geom::Attrib attrib)
{
    switch (attrib) {
    case geom::Attrib::POSITION: return "ciPosition";
    case geom::Attrib::NORMAL: return "ciNormal";
    case geom::Attrib::TEX_COORD_0: return "ciTexCoord0";
    case geom::Attrib::COLOR: return "ciColor";
    default: return "";
    }
}

// --- VboMesh ---

VboMeshRef VboMesh::create(const TriMesh& mesh) { return std::make_shared<VboMesh>(mesh); }

// Each present stream goes into its own static buffer with one packed entry at offset 0. Vertex
// count comes from positions alone, and indices are 32-bit, matching GL_UNSIGNED_INT in
// Batch::draw.
VboMesh::VboMesh(const TriMesh& mesh)
    : mNumVertices(std::uint32_t(mesh.positions.size())), mNumIndices(std::uint32_t(mesh.indices.size()))
{
    auto upload = [this](geom::Attrib attrib, int dims, const void* data, std::size_t bytes) {
        geom::BufferLayout layout;
        layout.append(attrib, dims, 0, 0);
        mVbos.emplace_back(layout, Vbo::create(GL_ARRAY_BUFFER, bytes, data, GL_STATIC_DRAW));
    };
    if (!mesh.positions.empty())
        upload(geom::Attrib::POSITION, 3, mesh.positions.data(), mesh.positions.size() * sizeof(glm::vec3));
    if (mesh.hasNormals())
        upload(geom::Attrib::NORMAL, 3, mesh.normals.data(), mesh.normals.size() * sizeof(glm::vec3));
    if (mesh.hasTexCoords0())
        upload(geom::Attrib::TEX_COORD_0, 2, mesh.texCoords0.data(), mesh.texCoords0.size() * sizeof(glm::vec2));
    if (!mesh.indices.empty())
        mIndices = Vbo::create(GL_ELEMENT_ARRAY_BUFFER, mesh.indices.size() * sizeof(std::uint32_t),
                               mesh.indices.data(), GL_STATIC_DRAW);
}

// The layout is copied into the list, while the buffer itself is shared through its reference.
void VboMesh::appendVbo(const geom::BufferLayout& layout, const VboRef& vbo) { mVbos.emplace_back(layout, vbo); }

// Linear scan: true when any entry of any buffer's layout carries attrib.
bool VboMesh::hasAttrib(geom::Attrib attrib) const
{
    for (const auto& [layout, vbo] : mVbos)
        if (layout.has(attrib))
            return true;
    return false;
}

// --- Batch ---

BatchRef Batch::create(const VboMeshRef& mesh, const GlslProgRef& prog, const AttribMapping& mapping)
{
    return std::make_shared<Batch>(mesh, prog, mapping);
}

BatchRef Batch::create(const TriMesh& mesh, const GlslProgRef& prog, const AttribMapping& mapping)
{
    // The new VboMesh lives on through the batch's shared reference.
    return create(VboMesh::create(mesh), prog, mapping);
}

Batch::Batch(const VboMeshRef& mesh, const GlslProgRef& prog, const AttribMapping& mapping) : mMesh(mesh), mProg(prog)
{
    if (!mMesh || !mProg)
        throw std::invalid_argument("a batch needs a mesh and a program");
    mNumIndices = mMesh->getNumIndices();
    mNumVertices = mMesh->getNumVertices();
    // Selects glDrawElements over glDrawArrays in draw.
    mIndexed = mMesh->getIndexVbo() != nullptr;

    // Saved so construction leaves the caller's bindings as found; the element buffer binding
    // needs no restore because it is stored in mVao itself.
    GLint prevVao = 0, prevArrayBuffer = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prevVao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &prevArrayBuffer);
    glGenVertexArrays(1, &mVao);
    // Lets the destructor skip deletion once the context that created the vertex array is no
    // longer current.
    mGeneration = detail::contextGeneration();
    glBindVertexArray(mVao);
    if (mIndexed)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mMesh->getIndexVbo()->getId());

    for (const auto& [layout, vbo] : mMesh->getVertexArrayVbos()) {
        // Each buffer is bound before its entries, since the pointer call captures whatever
        // GL_ARRAY_BUFFER holds at that moment.
        glBindBuffer(GL_ARRAY_BUFFER, vbo->getId());
        for (const geom::BufferLayout::Entry& entry : layout.getEntries()) {
            const auto mapped = mapping.find(entry.attrib);
            // A mapping entry overrides the standard name: mapping {CUSTOM_0: "iOffset"} routes
            // CUSTOM_0 to input "iOffset", while an unmapped CUSTOM_0 yields "" and is skipped.
            const std::string name = mapped != mapping.end() ? mapped->second : standardAttribName(entry.attrib);
            if (name.empty())
                continue;
            const GlslProg::Input* input = mProg->findAttrib(name);
            if (!input)
                continue;  // the program does not read it
            // A stride of 0 means packed; matrix columns need the real distance.
            const std::size_t stride = entry.stride ? entry.stride : std::size_t(entry.dims) * sizeof(float);
            const MatrixShape shape = matrixShape(input->type);
            if (shape.rows == 0) {
                if (entry.dims < 1 || entry.dims > 4) {
                    CI_LOG_W("attribute " << attribLabel(entry.attrib) << " of " << entry.dims
                                          << " floats cannot feed \"" << name << "\"; skipped");
                    continue;
                }
                // GL fills components the buffer lacks with defaults, so 3-float positions feeding
                // a vec4 input read with w = 1.
                pointer(GLuint(input->location), entry.dims, stride, entry.offset, entry.instanceDivisor);
            } else {
                // One location per column, each column read at offset + c * column size.
                if (entry.dims != shape.columns * shape.rows) {
                    CI_LOG_W("attribute " << attribLabel(entry.attrib) << " has " << entry.dims
                                          << " floats but matrix input \"" << name << "\" needs "
                                          << shape.columns * shape.rows << "; skipped");
                    continue;
                }
                // For mat4 this is 16 bytes, giving columns at offset +0, +16, +32 and +48 on
                // locations loc to loc + 3.
                const std::size_t columnBytes = std::size_t(shape.rows) * sizeof(float);
                for (int c = 0; c < shape.columns; ++c)
                    pointer(GLuint(input->location + c), shape.rows, stride,
                            entry.offset + std::size_t(c) * columnBytes, entry.instanceDivisor);
            }
            // Decided by shader name, so any stream mapped to "ciColor" counts, while a COLOR
            // stream mapped to another name does not.
            if (name == "ciColor")
                mHasColorArray = true;
        }
    }
    glBindVertexArray(GLuint(prevVao));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(prevArrayBuffer));

    // With no colour stream, draw feeds this location a constant value; draw skips a negative
    // location.
    if (!mHasColorArray)
        mColorLocation = mProg->getAttribLocation("ciColor");
    // A uniform is recorded only when declared with the expected type, mat3 for ciNormalMatrix and
    // mat4 for the rest; otherwise it stays -1 and draw leaves it untouched.
    for (int i = 0; i < MatrixUniformCount; ++i) {
        const GlslProg::Input* u = mProg->findUniform(kMatrixNames[std::size_t(i)]);
        if (u && u->type == (i == N ? GLenum(GL_FLOAT_MAT3) : GLenum(GL_FLOAT_MAT4)))
            mMatrixLocations[i] = u->location;
    }
}

Batch::~Batch()
{
    // Skips a vertex array whose creation failed (id 0) or whose context is gone.
    if (mVao && detail::isContextCurrent(mGeneration))
        glDeleteVertexArrays(1, &mVao);
}

// Matrices are read from the current matrix stacks on every call, so changes between draws are
// picked up.
void Batch::draw(GLsizei instanceCount)
{
    // glProgramUniform writes straight into the program, so the uniforms are set before it is
    // bound.
    const GLuint program = mProg->getHandle();
    const glm::mat4& model = getModelMatrix();
    const glm::mat4& view = getViewMatrix();
    const glm::mat4& proj = getProjectionMatrix();
    for (int i = 0; i < MatrixUniformCount; ++i) {
        const GLint loc = mMatrixLocations[i];
        if (loc < 0)
            continue;
        if (i == N) {
            // Only the normal matrix is 3x3, hence its own upload path.
            glProgramUniformMatrix3fv(program, loc, 1, GL_FALSE, glm::value_ptr(calcNormalMatrix()));
            continue;
        }
        glm::mat4 value;
        switch (i) {
        // Applied right to left: model first, then view, then projection.
        case MVP: value = proj * view * model; break;
        case MV: value = view * model; break;
        case M: value = model; break;
        case V: value = view; break;
        // Only P reaches here, since N was handled above.
        default: value = proj; break;
        }
        glProgramUniformMatrix4fv(program, loc, 1, GL_FALSE, glm::value_ptr(value));
    }

    // Saved so the draw leaves the program and vertex array bindings as it found them.
    GLint prevProgram = 0, prevVao = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &prevProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prevVao);
    if (GLuint(prevProgram) != program)
        glUseProgram(program);
    glBindVertexArray(mVao);
    if (mColorLocation >= 0) {
        // The constant attribute value is context state, so it is set on every draw.
        const ColorA& c = getCurrentColor();
        glVertexAttrib4f(GLuint(mColorLocation), c.r, c.g, c.b, c.a);
    }
    if (mIndexed) {
        // Zero or a negative count falls back to the plain, non-instanced call.
        if (instanceCount > 0)
            glDrawElementsInstanced(GL_TRIANGLES, GLsizei(mNumIndices), GL_UNSIGNED_INT, nullptr, instanceCount);
        else
            glDrawElements(GL_TRIANGLES, GLsizei(mNumIndices), GL_UNSIGNED_INT, nullptr);
    } else {
        if (instanceCount > 0)
            glDrawArraysInstanced(GL_TRIANGLES, 0, GLsizei(mNumVertices), instanceCount);
        else
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(mNumVertices));
    }
    glBindVertexArray(GLuint(prevVao));
    if (GLuint(prevProgram) != program)
        glUseProgram(GLuint(prevProgram));
}

// --- Stock programs ---

namespace {

// ciPosition is a vec4, so the 3-float positions a VboMesh uploads arrive with w = 1.
constexpr const char* kStockColorVert = R"(#version 330
uniform mat4 ciModelViewProjection;
in vec4 ciPosition;
in vec4 ciColor;
out vec4 vColor;
void main()
{
    vColor = ciColor;
    gl_Position = ciModelViewProjection * ciPosition;
}
)";

constexpr const char* kStockColorFrag = R"(#version 330
in vec4 vColor;
out vec4 oColor;
void main() { oColor = vColor; }
)";

// Same as the colour shader, plus texture coordinates passed through to the fragment stage.
constexpr const char* kStockTextureVert = R"(#version 330
uniform mat4 ciModelViewProjection;
in vec4 ciPosition;
in vec4 ciColor;
in vec2 ciTexCoord0;
out vec4 vColor;
out vec2 vTexCoord;
void main()
{
    vColor = ciColor;
    vTexCoord = ciTexCoord0;
    gl_Position = ciModelViewProjection * ciPosition;
}
)";

constexpr const char* kStockTextureFrag = R"(#version 330
uniform sampler2D uTex0;
in vec4 vColor;
in vec2 vTexCoord;
out vec4 oColor;
void main() { oColor = texture(uTex0, vTexCoord) * vColor; }
)";

// Slot 0 holds the Color program, slot 1 the Texture program; each stays empty until first
// requested.
std::array<GlslProgRef, 2> gStockShaders;

}  // namespace

GlslProgRef getStockShader(StockShader kind)
{
    // Any kind other than Color selects slot 1.
    GlslProgRef& slot = gStockShaders[kind == StockShader::Color ? 0 : 1];
    if (!slot) {
        if (kind == StockShader::Color) {
            slot = GlslProg::create(GlslProg::Format()
                                        .vertex(kStockColorVert, "stock color.vert")
                                        .fragment(kStockColorFrag, "stock color.frag"));
        } else {
            slot = GlslProg::create(GlslProg::Format()
                                        .vertex(kStockTextureVert, "stock texture.vert")
                                        .fragment(kStockTextureFrag, "stock texture.frag"));
            // Set once at creation: the sampler reads texture unit 0 unless changed later.
            slot->uniform("uTex0", 0);
        }
    }
    return slot;
}

namespace detail {
// Drops the cached references; the next getStockShader call compiles a new program.
void releaseStockShaders() { gStockShaders = {}; }
}  // namespace detail

}  // namespace cinder::gl
