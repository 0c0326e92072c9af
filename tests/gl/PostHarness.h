#pragma once
// A small raw-GL harness for the full-screen post-processing programs: build a
// program from its embedded source, feed it float textures, draw it over a float
// target and read the result back. Needs nothing of the engine's GL wrappers.
#include <epoxy/gl.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace post {

// Runs body with the GL context of a small hidden window current; false when no
// window or context could be had.
bool withGlContext(const std::function<void()>& body);

class Program {
public:
    Program() = default;
    explicit Program(GLuint id) : mId(id) {}
    ~Program();
    Program(Program&& other) noexcept : mId(other.mId) { other.mId = 0; }
    Program& operator=(Program&& other) noexcept;

    GLuint id() const { return mId; }
    explicit operator bool() const { return mId != 0; }

    // Uniform setters that need no bound program; unknown names are ignored, as GL does.
    void set(const char* name, int value) const;
    void set(const char* name, float value) const;
    void set(const char* name, glm::vec2 value) const;
    void set(const char* name, glm::ivec2 value) const;
    void set(const char* name, glm::vec3 value) const;
    void set(const char* name, glm::vec4 value) const;
    void set(const char* name, const glm::mat4& value) const;

    // Names of the uniforms the linker kept, sorted; block members and "ci" inputs excluded.
    std::vector<std::string> activeUniforms() const;

private:
    GLuint mId = 0;
};

// What the framework hands the compiler: a version line, one "#define" line per
// define in order, then the source without a version line of its own.
std::string preprocess(std::string_view source, int version, const std::vector<std::string>& defines);

// Compiles both stages with the same version and defines and links them; on failure
// the program is empty and log holds the compiler's or linker's text.
Program buildProgram(std::string_view vertex, std::string_view fragment, int version,
                     const std::vector<std::string>& defines, std::string* log);

// The embedded source of a FRAG resource; empty (with a test failure) if missing.
std::string fragSource(int id, const std::string& label);

// FRAG 66 when it is embedded, else an equivalent local text.
std::string passThroughVertex();

// Builds pass-through + the FRAG fragment source with version 330; fails the test on error.
Program buildPostProgram(int fragId, const std::string& label, bool texCoord = true);

class Texture {
public:
    Texture() = default;
    ~Texture();
    Texture(Texture&& other) noexcept : mId(other.mId), mSize(other.mSize) { other.mId = 0; }
    Texture& operator=(Texture&& other) noexcept;

    // An immutable 2D texture; pixels (may be null) fill level 0. Clamped to the edge.
    Texture(glm::ivec2 size, GLenum internalFormat, GLenum format, GLenum type, const void* pixels,
            GLenum minFilter, GLenum magFilter, int levels = 1);

    GLuint id() const { return mId; }
    glm::ivec2 size() const { return mSize; }

private:
    GLuint mId = 0;
    glm::ivec2 mSize{0};
};

// RGBA32F, texels row by row from the bottom row up.
Texture colorTexture(glm::ivec2 size, const std::vector<glm::vec4>& texels, GLenum filter = GL_LINEAR);
// DEPTH_COMPONENT32F with linear filtering and no comparison, as the G-buffer depth.
Texture depthTexture(glm::ivec2 size, const std::vector<float>& depths);

class Target {
public:
    // With levels > 1 the attachments are mipmapped and sampled nearest-mipmap-nearest.
    explicit Target(glm::ivec2 size, int attachments = 1, GLenum internalFormat = GL_RGBA32F,
                    GLenum filter = GL_LINEAR, int levels = 1);
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    glm::ivec2 size() const { return mSize; }
    const Texture& texture(int attachment = 0) const { return mTextures[attachment]; }
    void clear(glm::vec4 value);
    // All four channels of an attachment, row by row from the bottom row up.
    std::vector<glm::vec4> read(int attachment = 0) const;

    GLuint fbo() const { return mFbo; }

private:
    GLuint mFbo = 0;
    glm::ivec2 mSize;
    std::vector<Texture> mTextures;
};

// Draws the program on a quad covering the target (uv 0..1), writing one attachment,
// with the given textures bound at units 0, 1, ... No blending, no depth test.
void drawFullScreen(const Program& program, const Target& target, int attachment,
                    std::initializer_list<GLuint> textures);

// Pixel (x, y) of a read-back image, y from the bottom.
inline glm::vec4 at(const std::vector<glm::vec4>& image, glm::ivec2 size, int x, int y)
{
    return image[size_t(y) * size_t(size.x) + size_t(x)];
}

}  // namespace post
