#pragma once
// The GL tests' and benchmarks' shared harness: programs built from the embedded sources
// the way the engine builds them (but with fixed attribute locations), float inputs and
// targets on the framework's textures and framebuffers, a clip-space quad and float
// read-back. Needs no test framework (the benchmarks use it too).
#include <epoxy/gl.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/GlFwd.h"

namespace gltest {

// Runs body once with a small hidden window's GL 4.3 core context current; false when
// no such context could be had.
bool runHidden(const std::function<void()>& body, glm::ivec2 windowSize = {64, 64});

// The text of an embedded "FRAG" resource; empty when it is missing.
std::string embedded(const std::string& label, int id);
// FRAG 66, the vertex stage of every full-target pass.
std::string passThroughVertex();

// Attribute locations every harness program is linked with.
enum Attribute : GLuint {
    kPosition = 0,
    kTexCoord0 = 1,
    kNormal = 2,
    kColor = 3,
    kInstanceModel = 4,   // to 7
    kInstanceNormal = 8,  // to 10
};

class Program {
public:
    Program() = default;
    Program(GLuint id, std::string log) : mId(id), mLog(std::move(log)) {}
    Program(Program&& other) noexcept;
    Program& operator=(Program&& other) noexcept;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();

    bool ok() const { return mId != 0; }
    explicit operator bool() const { return ok(); }
    GLuint id() const { return mId; }
    // Compile and link messages when the build failed.
    const std::string& log() const { return mLog; }

    // Setters need no bound program; a name the program does not use is ignored, as GL does.
    void set(const char* name, int value) const;
    void set(const char* name, float value) const;
    void set(const char* name, const glm::vec2& value) const;
    void set(const char* name, const glm::ivec2& value) const;
    void set(const char* name, const glm::vec3& value) const;
    void set(const char* name, const glm::vec4& value) const;
    void set(const char* name, const glm::mat3& value) const;
    void set(const char* name, const glm::mat4& value) const;
    void bindBlock(const char* name, GLuint binding) const;
    bool hasUniform(const char* name) const;

    // Active uniforms and blocks, sorted; arrays and block members as GL names them.
    std::vector<std::string> activeUniforms() const;
    // The active uniforms outside blocks, without the framework's "ci" inputs.
    std::vector<std::string> ownUniforms() const;
    std::vector<std::string> activeBlocks() const;

private:
    GLuint mId = 0;
    std::string mLog;
};

// Both stages through GlslProg::preprocess with the same version and defines. The program
// has ciModelViewProjection and ciNormalMatrix set to identity.
Program buildProgram(const std::string& vertex, const std::string& fragment, int version,
                     const std::vector<std::string>& defines);
// Both stages exactly as given.
Program buildProgramFromText(const std::string& vertexText, const std::string& fragmentText);
// FRAG 66 (with TEX_COORD unless told otherwise) and an embedded fragment source.
Program buildPassProgram(const std::string& label, int id, bool texCoord = true, int version = 330);

// A 2D texture on the framework's Texture2d: one level unless levels > 1, clamped, the
// filter both ways (a mipmapped one minifies nearest-mipmap-nearest); data, when given,
// fills level 0.
class Texture {
public:
    Texture(GLenum internalFormat, glm::ivec2 size, GLenum format, GLenum type, const void* data = nullptr,
            GLenum filter = GL_NEAREST, int levels = 1);
    GLuint id() const;
    glm::ivec2 size() const;
    // Binds to the unit and makes unit 0 active again.
    void bind(GLuint unit) const;
    const cinder::gl::Texture2dRef& texture() const { return mTexture; }

private:
    cinder::gl::Texture2dRef mTexture;
};

// RGBA32F, texels row by row from the bottom row up.
Texture colorTexture(glm::ivec2 size, const std::vector<glm::vec4>& texels, GLenum filter = GL_LINEAR);
Texture solid(const glm::vec4& colour);
// DEPTH_COMPONENT32F with linear filtering and no comparison, as the G-buffer depth.
Texture depthTexture(glm::ivec2 size, const std::vector<float>& depths);

class UniformBuffer {
public:
    UniformBuffer(const void* data, std::size_t size, GLuint binding);
    UniformBuffer(const UniformBuffer&) = delete;
    UniformBuffer& operator=(const UniformBuffer&) = delete;
    ~UniformBuffer();

private:
    GLuint mId = 0;
};

// A float picture read back, row 0 at the bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<glm::vec4> pixels;
    const glm::vec4& at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Pixel (x, y) of a read-back picture of that size, y from the bottom.
inline glm::vec4 at(const std::vector<glm::vec4>& pixels, glm::ivec2 size, int x, int y)
{
    return pixels[std::size_t(y) * std::size_t(size.x) + std::size_t(x)];
}

// A framework Fbo with the given colour formats (all draw buffers) and optionally a
// 32-bit float depth texture; every attachment starts cleared to clear (integer ones to
// zero) and depth to 1.
class Target {
public:
    explicit Target(glm::ivec2 size, const std::vector<GLenum>& colourFormats = {GL_RGBA32F}, bool depth = false,
                    GLenum filter = GL_NEAREST, int levels = 1, const glm::vec4& clear = glm::vec4(0.0f));

    glm::ivec2 size() const { return mSize; }
    GLuint fbo() const;
    const Texture& texture(int attachment = 0) const { return mTextures[std::size_t(attachment)]; }
    // Binds as draw and read framebuffer with a viewport over the whole target.
    void bind() const;
    void clear(const glm::vec4& value) const;
    // Row 0 is the bottom row: pixel (x, y) is at index y * width + x.
    std::vector<glm::vec4> read(int attachment = 0) const;
    std::vector<glm::ivec4> readInt(int attachment = 0) const;
    Image image(int attachment = 0) const { return {mSize.x, mSize.y, read(attachment)}; }

private:
    glm::ivec2 mSize;
    std::vector<Texture> mTextures;
    cinder::gl::FboRef mFbo;
};

// The post passes' targets: attachments of one format, sampled with the filter, cleared
// to opaque black.
Target passTarget(glm::ivec2 size, int attachments = 1, GLenum format = GL_RGBA32F, GLenum filter = GL_LINEAR,
                  int levels = 1);

// Constant values of the attributes the quad does not feed per vertex.
struct QuadAttributes {
    glm::vec3 normal{0.0f, 0.0f, 1.0f};
    glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f};
    glm::mat4 instanceModel{1.0f};
    glm::mat3 instanceNormal{1.0f};
};

// Two triangles over clip space (positions -1..1 at z = 0, texture coordinates 0..1),
// drawn with the program into the bound target.
void drawQuad(const Program& program, const QuadAttributes& attributes = {}, int instances = 1);

// One full-target pass: writes one attachment with the textures bound at units 0, 1, ...
// No blending, no depth test.
void drawPass(const Program& program, const Target& target, int attachment, std::initializer_list<GLuint> textures);

// The colour-grade programs: FRAG 76, 77, 80, 81 with their build versions.
struct ColorProgramInfo {
    int id;
    const char* label;
    int version;
};
const std::vector<ColorProgramInfo>& colorPrograms();
const ColorProgramInfo& colorProgram(int id);
Program buildColorProgram(const ColorProgramInfo& info);

// One frame's inputs of a colour program; channels by texture id, 0 leaves the unit empty.
struct ColorInputs {
    float time = 0.0f;
    glm::vec3 resolution{0.0f};        // (0, 0, 0): the target's size
    int skipTexture = -1;              // negative: not set
    std::array<GLuint, 6> channels{};  // iChannel0..5; unit 0 is "uSampler" as well
};
// Sets the uniforms as the engine's refresh does and draws over the whole target (first
// cleared to grey).
void drawColor(const Program& program, const Target& target, const ColorInputs& inputs);
// Draws once over a new RGBA32F target of that size and reads it back.
Image renderColor(const Program& program, const ColorInputs& inputs, glm::ivec2 size);

// A wrapping cloud-density map: mostly clear sky with bright patches.
std::vector<glm::vec4> cloudMap(int size);

}  // namespace gltest
