#pragma once
// A small raw-GL harness for the colour-grade programs: builds a program the way the
// engine does (version line, defines, pass-through vertex stage), draws it once on a
// full-target rectangle into a float target and reads the pixels back.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <epoxy/gl.h>
#include <glm/glm.hpp>

namespace color2 {

// The pass-through vertex stage: position through ciModelViewProjection, and with
// TEX_COORD the texture coordinate in the Vertex block.
extern const char* const kPassThroughVertex;

// The text the compiler sees: the source's own version line (or "#version <version>"),
// one "#define" line per define in order, then the rest of the source.
std::string preprocess(std::string_view source, int version, const std::vector<std::string>& defines);

class Program {
public:
    Program() = default;
    // Compiles and links; on failure id() is 0 and log() says why.
    Program(std::string_view vertexSource, std::string_view fragmentSource, int version,
            const std::vector<std::string>& defines);
    ~Program();
    Program(Program&& other) noexcept;
    Program& operator=(Program&& other) noexcept;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    GLuint id() const { return mId; }
    const std::string& log() const { return mLog; }
    bool hasUniform(const char* name) const;

private:
    GLuint mId = 0;
    std::string mLog;
};

// RGBA32F texture, clamp to edge, no mip levels; linear filtering unless nearest.
class Texture {
public:
    Texture() = default;
    Texture(int width, int height, const std::vector<glm::vec4>& texels, bool nearest = false);
    static Texture solid(const glm::vec4& colour) { return Texture(1, 1, {colour}); }
    ~Texture();
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    GLuint id() const { return mId; }

private:
    GLuint mId = 0;
};

// One frame's inputs; units left 0 are bound to nothing.
struct Inputs {
    float time = 0.0f;
    glm::vec2 resolution{96.0f, 54.0f};
    int skipTexture = -1;  // negative: not set
    std::array<GLuint, 6> channels{};  // iChannel0..5 (uSampler is unit 0 as well)
};

// A float picture read back from a draw, row 0 at the bottom.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<glm::vec4> pixels;
    const glm::vec4& at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// A width x height RGBA32F target with the full-target rectangle, drawn under window matrices.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    void draw(const Program& program, const Inputs& inputs);
    Image read() const;

private:
    int mWidth, mHeight;
    GLuint mFbo = 0, mColour = 0, mVao = 0, mVbo = 0;
};

// Draws the program once over a width x height target and reads it back.
Image render(const Program& program, const Inputs& inputs, int width, int height);

// A wrapping cloud-density map for iChannel1: mostly clear sky with bright patches.
std::vector<glm::vec4> cloudMap(int size);

// Builds the program of a colour FRAG resource with the pass-through stage and TEX_COORD.
Program buildColorProgram(const std::string& label, int id);

// Runs body with a current GL 4.3 core context (a hidden window); false if none could be had.
bool withGl(const std::function<void()>& body);

}  // namespace color2
