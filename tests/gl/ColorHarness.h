#pragma once
// Raw-GL harness for the colour-grade programs: builds one from its embedded
// source the way the engine does, feeds it textures and the clock, draws it on a
// full-target rectangle and reads the result back as floats. Shared by the GL
// tests and the benchmarks; needs no test framework.
#include <epoxy/gl.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace colortest {

// Runs body once with a hidden window's GL 4.3 core context current.
// Returns false when no such context could be had.
bool withGl(const std::function<void()>& body);

// One colour program: the embedded fragment source and its build version.
struct ColorProgramInfo {
    int id;
    const char* label;
    int version;
};
// FRAG 76, 77, 80, 81.
const std::vector<ColorProgramInfo>& colorPrograms();
const ColorProgramInfo& colorProgram(int id);

// Text of an embedded FRAG resource (empty when missing).
std::string embeddedText(const std::string& label, int id);

// What reaches the compiler: the source's own version line, or "#version <version>"
// when it has none, then one "#define" line per define, then the rest of the source.
std::string assembleStage(std::string_view source, int version, const std::vector<std::string>& defines);

// A pass-through vertex stage: ciModelViewProjection * ciPosition, and with
// TEX_COORD the texture coordinate in the Vertex block.
extern const char* const kPassThroughVertex;

class Program {
public:
    Program() = default;
    explicit Program(GLuint id) : mId(id) {}
    Program(Program&& other) noexcept : mId(other.mId), mLog(std::move(other.mLog)) { other.mId = 0; }
    Program& operator=(Program&& other) noexcept;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();

    GLuint id() const { return mId; }
    explicit operator bool() const { return mId != 0; }
    // Compile and link messages when the build failed.
    const std::string& log() const { return mLog; }
    void setLog(std::string log) { mLog = std::move(log); }

private:
    GLuint mId = 0;
    std::string mLog;
};

// Builds vertex and fragment with the same version and defines, as the engine's
// program builder does. An empty program carries the compiler's messages.
Program buildProgram(std::string_view vertexSource, std::string_view fragmentSource, int version,
                     const std::vector<std::string>& defines);
// A colour program with the pass-through vertex stage and TEX_COORD.
Program buildColorProgram(const ColorProgramInfo& info);

// RGBA32F texture with nearest filtering, rows bottom-up.
class Texture {
public:
    Texture(int width, int height, const std::vector<glm::vec4>& pixels);
    explicit Texture(const glm::vec4& colour) : Texture(1, 1, {colour}) {}
    Texture(Texture&& other) noexcept : mId(other.mId) { other.mId = 0; }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture();
    GLuint id() const { return mId; }

private:
    GLuint mId = 0;
};

// Framebuffer with one colour attachment (RGBA32F keeps values above 1 for the tests,
// RGB10_A2 is the light buffer's format).
class Target {
public:
    Target(int width, int height, GLenum format = GL_RGBA32F);
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target();
    GLuint fbo() const { return mFbo; }
    int width() const { return mWidth; }
    int height() const { return mHeight; }
    // Bottom-up rows, RGBA floats.
    std::vector<glm::vec4> read() const;

private:
    GLuint mFbo = 0;
    GLuint mTexture = 0;
    int mWidth = 0;
    int mHeight = 0;
};

// The full-target rectangle: positions -1..1, texture coordinates 0..1.
class Quad {
public:
    Quad();
    Quad(const Quad&) = delete;
    Quad& operator=(const Quad&) = delete;
    ~Quad();
    void draw() const;

private:
    GLuint mVao = 0;
    GLuint mVbo = 0;
};

// Inputs of one draw; textures by id, 0 leaves the unit empty.
struct ColorInputs {
    float globalTime = 0.0f;
    glm::vec3 resolution{0.0f};  // (0, 0, 0): the target's size
    GLuint scene = 0;            // unit 0: "uSampler" (and "iChannel0")
    GLuint channel1 = 0;
    GLuint channel2 = 0;
    GLuint channel3 = 0;
};

// Sets the uniforms as the engine's refresh does and draws into the target.
void drawColor(const Program& program, const Quad& quad, const Target& target, const ColorInputs& inputs);

}  // namespace colortest
