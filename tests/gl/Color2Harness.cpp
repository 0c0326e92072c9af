/*
 * Builds GLSL programs from source text, uploads float textures, draws a program once into an
 * offscreen RGBA32F framebuffer and reads its pixels back as an Image. preprocess assembles the
 * text each stage compiles. Program compiles both stages through preprocess, binds fixed attribute
 * and output locations, links, and gathers any errors in its log. Canvas owns the framebuffer, its
 * colour texture and a four-vertex rectangle; each draw sets the uniforms and six sampler units,
 * then resets the bindings to 0 so one draw does not leave state behind for the next. All GL calls
 * here must run inside withGl, which launches a hidden app window and runs the body from its
 * after-setup hook.
 */
#include "Color2Harness.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

#include "platform/App.h"
#include "platform/Resources.h"

namespace color2 {

// Positions are multiplied by ciModelViewProjection. When TEX_COORD is defined, ciTexCoord0 is
// passed on as vertex.uv in the Vertex output block. The text has no #version line, so preprocess
// adds one from its version argument.
const char* const kPassThroughVertex = R"(
uniform mat4 ciModelViewProjection;
in vec4 ciPosition;
#ifdef TEX_COORD
in vec2 ciTexCoord0;
out Vertex {
    vec2 uv;
} vertex;
#endif
void main()
{
#ifdef TEX_COORD
    vertex.uv = ciTexCoord0;
#endif
    gl_Position = ciModelViewProjection * ciPosition;
}
)";

// Only the first line whose first non-blank text is #version is taken; it moves to the top with
// its leading blanks stripped, and any later #version line stays in the body. Example: "  #version
// 150\nvoid main(){}" with defines {"A"} gives "#version 150\n#define A\nvoid main(){}\n". Without
// such a line, version 330 gives "#version 330".
std::string preprocess(std::string_view source, int version, const std::vector<std::string>& defines)
{
    std::string versionLine = "#version " + std::to_string(version);
    std::string rest;
    // Each remaining line is written back with a trailing newline, so a source with no final
    // newline gains one.
    std::istringstream lines{std::string(source)};
    std::string line;
    bool ownVersion = false;
    while (std::getline(lines, line)) {
        const auto first = line.find_first_not_of(" \t");
        // compare with length 8 stops at the end of the line, so a short line such as "#vers"
        // fails to match and does not throw.
        if (!ownVersion && first != std::string::npos && line.compare(first, 8, "#version") == 0) {
            versionLine = line.substr(first);
            ownVersion = true;
            continue;
        }
        rest += line;
        rest += '\n';
    }
    // The defines follow the version line because GLSL needs #version before any other directive.
    std::string text = versionLine + "\n";
    for (const auto& define : defines)
        text += "#define " + define + "\n";
    return text + rest;
}

namespace {

// Returns the shader name on success. On failure it appends the info log, prefixed "vertex: " or
// "fragment: ", to log, deletes the shader and returns 0. Any stage other than GL_VERTEX_SHADER is
// labelled fragment.
GLuint compile(GLenum stage, const std::string& text, std::string& log)
{
    const GLuint shader = glCreateShader(stage);
    const char* data = text.c_str();
    glShaderSource(shader, 1, &data, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The buffer holds at least one byte, so info.data() points at writable storage even when
        // the reported log length is 0.
        std::string info(std::size_t(length > 0 ? length : 1), '\0');
        glGetShaderInfoLog(shader, length, nullptr, info.data());
        log += (stage == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + info;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

Program::Program(std::string_view vertexSource, std::string_view fragmentSource, int version,
                 const std::vector<std::string>& defines)
{
    const GLuint vs = compile(GL_VERTEX_SHADER, preprocess(vertexSource, version, defines), mLog);
    // A source's own version line wins over the format's number.
    const std::string fragmentText = preprocess(fragmentSource, version, defines);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentText, mLog);
    // Both stages are compiled before either result is checked, so mLog can hold the errors of
    // both. If only one stage compiled, that shader is deleted here because no program exists to
    // own it, and mId stays 0.
    if (!vs || !fs) {
        if (vs)
            glDeleteShader(vs);
        if (fs)
            glDeleteShader(fs);
        return;
    }
    mId = glCreateProgram();
    glAttachShader(mId, vs);
    glAttachShader(mId, fs);
    // These bindings take effect only at glLinkProgram, so they must come before it. They put
    // position at attribute 0 and the texture coordinate at 1, matching Canvas's vertex array, and
    // oColor at draw buffer 0.
    glBindAttribLocation(mId, 0, "ciPosition");
    glBindAttribLocation(mId, 1, "ciTexCoord0");
    glBindFragDataLocation(mId, 0, "oColor");
    glLinkProgram(mId);
    // Once linked, the shaders are no longer needed; deleting attached shaders only marks them,
    // and they are freed together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(mId, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(mId, GL_INFO_LOG_LENGTH, &length);
        std::string info(std::size_t(length > 0 ? length : 1), '\0');
        glGetProgramInfoLog(mId, length, nullptr, info.data());
        mLog += "link: " + info;
        // A failed link leaves id() at 0, the same state as a failed compile, so callers only need
        // to test one value.
        glDeleteProgram(mId);
        mId = 0;
    }
}

Program::~Program()
{
    if (mId)
        glDeleteProgram(mId);
}

// The moved-from program is left with id 0, so its destructor deletes nothing.
Program::Program(Program&& other) noexcept : mId(std::exchange(other.mId, 0)), mLog(std::move(other.mLog)) {}

Program& Program::operator=(Program&& other) noexcept
{
    // The self-move check keeps the program from deleting its own id before taking it back.
    if (this != &other) {
        if (mId)
            glDeleteProgram(mId);
        mId = std::exchange(other.mId, 0);
        mLog = std::move(other.mLog);
    }
    return *this;
}

bool Program::hasUniform(const char* name) const
{
    // A program with id 0 reports no uniforms without calling GL. A location of -1 means the name
    // is not an active uniform, so a uniform that is declared but never read also counts as
    // absent.
    return mId && glGetUniformLocation(mId, name) >= 0;
}

// texels must hold width*height RGBA float values, bottom row first.
Texture::Texture(int width, int height, const std::vector<glm::vec4>& texels, bool nearest)
{
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    glGenTextures(1, &mId);
    glBindTexture(GL_TEXTURE_2D, mId);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // MAX_LEVEL 0 tells GL that only level 0 exists, so the texture is complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Unbinding leaves GL_TEXTURE_2D on the active unit at 0 after construction.
    glBindTexture(GL_TEXTURE_2D, 0);
}

Texture::~Texture()
{
    if (mId)
        glDeleteTextures(1, &mId);
}

// The source texture is left with id 0, so only one object deletes the GL texture.
Texture::Texture(Texture&& other) noexcept : mId(std::exchange(other.mId, 0)) {}

Texture& Texture::operator=(Texture&& other) noexcept
{
    if (this != &other) {
        if (mId)
            glDeleteTextures(1, &mId);
        mId = std::exchange(other.mId, 0);
    }
    return *this;
}

namespace {

// Names the program does not actively use return -1 and are skipped, so a program may omit any
// channel. glUniform1i acts on the current program, so the program must already be in use.
void setSampler(GLuint program, const char* name, int unit)
{
    const GLint location = glGetUniformLocation(program, name);
    if (location >= 0)
        glUniform1i(location, unit);
}

}  // namespace

// The colour texture is allocated without data and uses nearest filtering; it is attached as
// colour 0 of a new framebuffer.
Canvas::Canvas(int width, int height) : mWidth(width), mHeight(height)
{
    glGenTextures(1, &mColour);
    glBindTexture(GL_TEXTURE_2D, mColour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &mFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mColour, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // The rectangle in pixels (ciPosition) with uv 0..1 (ciTexCoord0).
    const float w = float(width), h = float(height);
    // Four vertices of six floats each (x, y, z, w, then u, v) form a triangle strip covering
    // (0,0) to (w,h). Example at 96x54: the third vertex is (0, 54, 0, 1) with uv (0, 1).
    const float quad[] = {0, 0, 0, 1, 0, 0, w, 0, 0, 1, 1, 0, 0, h, 0, 1, 0, 1, w, h, 0, 1, 1, 1};
    glGenVertexArrays(1, &mVao);
    glBindVertexArray(mVao);
    glGenBuffers(1, &mVbo);
    glBindBuffer(GL_ARRAY_BUFFER, mVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // The stride is 24 bytes. Position reads 4 floats at offset 0 into attribute 0 and uv reads 2
    // floats at offset 16 into attribute 1, matching the locations Program binds.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(4 * sizeof(float)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

Canvas::~Canvas()
{
    glDeleteBuffers(1, &mVbo);
    glDeleteVertexArrays(1, &mVao);
    glDeleteFramebuffers(1, &mFbo);
    glDeleteTextures(1, &mColour);
}

// The framebuffer, vertex array and program are bound before any uniform or texture is set, and
// all are reset to 0 at the end.
void Canvas::draw(const Program& program, const Inputs& inputs)
{
    const GLuint p = program.id();
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
    glBindVertexArray(mVao);
    glUseProgram(p);
    const float w = float(mWidth), h = float(mHeight);
    // The matrix is column-major and maps pixel x in 0..w to clip 2x/w - 1, does the same for y,
    // and negates z. Example with w = 96: x = 48 gives 2*48/96 - 1 = 0, the centre.
    const glm::mat4 windowMatrices(glm::vec4(2 / w, 0, 0, 0), glm::vec4(0, 2 / h, 0, 0), glm::vec4(0, 0, -1, 0),
                                   glm::vec4(-1, -1, 0, 1));
    // If the program lacks a uniform its location is -1, and glUniform* ignores that, so every
    // program can receive the same calls.
    glUniformMatrix4fv(glGetUniformLocation(p, "ciModelViewProjection"), 1, GL_FALSE, &windowMatrices[0][0]);
    glUniform1f(glGetUniformLocation(p, "iGlobalTime"), inputs.time);
    // iResolution comes from inputs rather than from the canvas size, so a shader can be told
    // about a larger window than the one it draws into; z is fixed at 1.
    glUniform3f(glGetUniformLocation(p, "iResolution"), inputs.resolution.x, inputs.resolution.y, 1.0f);
    // When skipTexture is negative, iSkipTexture keeps its current value in the program (0 after
    // linking if it was never set).
    if (inputs.skipTexture >= 0)
        glUniform1i(glGetUniformLocation(p, "iSkipTexture"), inputs.skipTexture);
    // uSampler also reads unit 0, which receives channels[0] in the loop below.
    setSampler(p, "uSampler", 0);
    static const char* const kChannels[] = {"iChannel0", "iChannel1", "iChannel2",
                                            "iChannel3", "iChannel4", "iChannel5"};
    for (int unit = 0; unit < 6; ++unit) {
        setSampler(p, kChannels[unit], unit);
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        // A channel id of 0 binds no texture on that unit.
        glBindTexture(GL_TEXTURE_2D, inputs.channels[std::size_t(unit)]);
    }

    glViewport(0, 0, mWidth, mHeight);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    // Only pixels the shader discards keep this 0.5 grey, because the rectangle covers the whole
    // target.
    glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    // The units are unbound from 5 down to 0, so texture unit 0 is the active unit afterwards.
    for (int unit = 5; unit >= 0; --unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glUseProgram(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// glReadPixels returns the bottom row first, which matches Image::at with y = 0 at the bottom.
Image Canvas::read() const
{
    Image image;
    image.width = mWidth;
    image.height = mHeight;
    // The pixel count is computed in size_t rather than int.
    image.pixels.resize(std::size_t(mWidth) * mHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, mFbo);
    glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_FLOAT, image.pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return image;
}

// Each call builds a new Canvas and reads it back; the Canvas destructor frees its GL objects when
// the function returns.
Image render(const Program& program, const Inputs& inputs, int width, int height)
{
    Canvas canvas(width, height);
    canvas.draw(program, inputs);
    return canvas.read();
}

std::vector<glm::vec4> cloudMap(int size)
{
    std::vector<glm::vec4> texels(std::size_t(size) * size);
    const float turn = 6.2831853f / float(size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float u = float(x) * turn, v = float(y) * turn;
            const float wave = 0.5f + 0.25f * std::sin(3 * u + std::sin(2 * v)) * std::cos(2 * v + 1.3f * std::sin(5 * u)) +
                               0.25f * std::sin(7 * u + 3 * v) * std::sin(11 * v - 2 * u);
            // r is 0 wherever wave ≤ 0.4375 (0.7 / 1.6), which gives clear sky, and reaches 1.6 -
            // 0.7 = 0.9 at wave 1.
            const float r = std::max(0.0f, 1.6f * wave - 0.7f);
            texels[std::size_t(y) * size + x] = glm::vec4(r, r, r, 1.0f);
        }
    }
    return texels;
}

// The loaded text is built at version 330 with TEX_COORD defined, so the fragment stage receives
// vertex.uv. A #version line in the resource text overrides 330.
Program buildColorProgram(const std::string& label, int id)
{
    const auto source = cinder::app::loadResource(label, id, "FRAG");
    return Program(kPassThroughVertex, source->text(), 330, {"TEX_COORD"});
}

namespace {
// An App with no overrides; the harness uses it only for its window and GL context.
struct BareApp : cinder::app::App {};
}  // namespace

// The 96x54 window matches the default Inputs resolution. ran becomes true only after body
// returns, so it stays false if launch never reaches afterSetup. quit is requested right after
// body so that launch returns.
bool withGl(const std::function<void()>& body)
{
    cinder::app::LaunchOptions options;
    options.windowSize = glm::ivec2(96, 54);
    options.fullScreen = false;
    options.hidden = true;
    bool ran = false;
    options.afterSetup = [&](cinder::app::App& app) {
        body();
        ran = true;
        app.quit();
    };
    cinder::app::launch<BareApp>("color2", nullptr, options);
    return ran;
}

}  // namespace color2
