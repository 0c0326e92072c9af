#pragma once
// Raw-GL helpers for testing the GLSL sources: programs built from the embedded
// resources the way the engine builds them, small targets, a clip-space quad, read-back.
#include <epoxy/gl.h>

#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace harness {

// Runs body with the GL context of a hidden window current.
void withGl(const std::function<void()>& body);

struct Source {
    int id;
    const char* label;
};

// The text of an embedded "FRAG" resource.
std::string sourceText(const Source& source);

// Attribute locations every harness program is linked with (the character stage fixes the
// first three itself, to the same values).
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
    GLuint id() const { return mId; }
    const std::string& log() const { return mLog; }

    // Setters bind the program; a name the program does not use is ignored.
    void set(const char* name, int value) const;
    void set(const char* name, float value) const;
    void set(const char* name, const glm::vec2& value) const;
    void set(const char* name, const glm::vec3& value) const;
    void set(const char* name, const glm::mat3& value) const;
    void set(const char* name, const glm::mat4& value) const;
    void bindBlock(const char* name, GLuint binding) const;

    // Active uniforms and blocks, sorted; arrays and block members as GL names them.
    std::vector<std::string> activeUniforms() const;
    std::vector<std::string> activeBlocks() const;

private:
    GLuint mId = 0;
    std::string mLog;
};

// "#version 330", one "#define" line per define in order, then the source; both stages alike.
// The program has ciModelViewProjection and ciNormalMatrix set to identity.
Program buildProgram(const Source& vertex, const Source& fragment, const std::vector<std::string>& defines);
Program buildProgramFromText(const std::string& vertexText, const std::string& fragmentText);

class Texture {
public:
    // A 2D texture of one level, nearest filtering, clamped.
    Texture(GLenum internalFormat, glm::ivec2 size, GLenum format, GLenum type, const void* data = nullptr);
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture();
    GLuint id() const { return mId; }
    void bind(GLuint unit) const;

private:
    GLuint mId = 0;
};

class UniformBuffer {
public:
    UniformBuffer(const void* data, std::size_t size, GLuint binding);
    UniformBuffer(const UniformBuffer&) = delete;
    UniformBuffer& operator=(const UniformBuffer&) = delete;
    ~UniformBuffer();

private:
    GLuint mId = 0;
};

// A framebuffer with the given colour formats (all selected as draw buffers) and
// optionally a 32-bit float depth texture.
class Target {
public:
    Target(glm::ivec2 size, const std::vector<GLenum>& colourFormats, bool depth = false);
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target();

    glm::ivec2 size() const { return mSize; }
    // Binds as draw and read framebuffer with a viewport over the whole target.
    void bind() const;
    GLuint colour(int attachment) const { return mColours[attachment]; }
    // Row 0 is the bottom row: pixel (x, y) is at index y * width + x.
    std::vector<glm::vec4> readFloat(int attachment) const;
    std::vector<glm::ivec4> readInt(int attachment) const;

private:
    glm::ivec2 mSize;
    GLuint mFbo = 0;
    std::vector<GLuint> mColours;
    GLuint mDepth = 0;
};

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

}  // namespace harness
