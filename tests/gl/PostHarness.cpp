/*
 * Runs GL test bodies inside a hidden 64x64 app window, then builds, feeds and draws full-screen
 * post programs with raw GL calls. Shader text goes through preprocess (one version line, then the
 * defines, then the body), is compiled per stage and linked by buildProgram with ciPosition fixed
 * at slot 0 and ciTexCoord0 at slot 1. drawFullScreen feeds those two slots from its quad. Program
 * and Texture own one GL name each; moves leave the source holding 0, which their destructors
 * skip. Target owns a framebuffer and its textures. Every call here needs a current context, so it
 * must happen inside withGlContext's body.
 */
#include "PostHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/App.h"
#include "platform/Resources.h"

namespace post {

namespace {

// An App type with no behaviour of its own, for launch to instantiate; its window only gives the
// test body a current context.
struct BareApp : cinder::app::App {};

// Stands in for FRAG 66 while it is not embedded.
constexpr const char* kPassThroughVertex = R"(
uniform mat4 ciModelViewProjection;
in vec4 ciPosition;
#ifdef TEX_COORD
in vec2 ciTexCoord0;
out Vertex
{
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

// Returns the shader name, or 0 after appending the info log to *log and deleting the shader, so
// callers test for 0 rather than query GL again.
GLuint compile(GLenum stage, const std::string& text, std::string* log)
{
    const GLuint shader = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE)
        return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // At least one character, so data() gives a writable buffer even when GL reports a log length
    // of 0.
    std::string text2(size_t(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, text2.data());
    if (log)
        *log += text2;
    glDeleteShader(shader);
    return 0;
}

GLint location(GLuint program, const char* name)
{
    return glGetUniformLocation(program, name);
}

}  // namespace

// ran is set only after body returns, so a launch that fails before setup, or quits without
// running the callback, yields false even if launch itself returns 0.
bool withGlContext(const std::function<void()>& body)
{
    cinder::app::LaunchOptions options;
    options.windowSize = glm::ivec2(64, 64);
    options.fullScreen = false;
    options.hidden = true;
    bool ran = false;
    // Runs once the window and its context exist; quitting right after the body ends the app loop,
    // so launch returns when the test body is done.
    options.afterSetup = [&](cinder::app::App& app) {
        body();
        ran = true;
        app.quit();
    };
    return cinder::app::launch<BareApp>("post", nullptr, options) == 0 && ran;
}

Program::~Program()
{
    if (mId)
        glDeleteProgram(mId);
}

// Swapping hands this object's old name to other, whose destructor deletes it; a plain overwrite
// would leak it.
Program& Program::operator=(Program&& other) noexcept
{
    std::swap(mId, other.mId);
    return *this;
}

// glProgramUniform writes straight into mId, so these need no glUseProgram; an unknown name gives
// location -1, which GL skips without an error.
void Program::set(const char* name, int value) const { glProgramUniform1i(mId, location(mId, name), value); }
void Program::set(const char* name, float value) const { glProgramUniform1f(mId, location(mId, name), value); }
void Program::set(const char* name, glm::vec2 v) const { glProgramUniform2f(mId, location(mId, name), v.x, v.y); }
void Program::set(const char* name, glm::ivec2 v) const { glProgramUniform2i(mId, location(mId, name), v.x, v.y); }
void Program::set(const char* name, glm::vec3 v) const
{
    glProgramUniform3f(mId, location(mId, name), v.x, v.y, v.z);
}
void Program::set(const char* name, glm::vec4 v) const
{
    glProgramUniform4f(mId, location(mId, name), v.x, v.y, v.z, v.w);
}
void Program::set(const char* name, const glm::mat4& m) const
{
    glProgramUniformMatrix4fv(mId, location(mId, name), 1, GL_FALSE, &m[0][0]);
}

// Default-block uniforms report a block index of -1; members of uniform blocks report their block,
// and both they and names starting with "ci" are dropped. Sorting lets callers compare against a
// sorted list.
std::vector<std::string> Program::activeUniforms() const
{
    GLint count = 0;
    glGetProgramiv(mId, GL_ACTIVE_UNIFORMS, &count);
    std::vector<std::string> names;
    for (GLint i = 0; i < count; ++i) {
        // Zeroed so the name is terminated even if GL writes nothing for this index.
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(mId, GLuint(i), sizeof(name), nullptr, &size, &type, name);
        const GLuint index = GLuint(i);
        GLint block = -1;
        glGetActiveUniformsiv(mId, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
        const std::string text = name;
        if (block < 0 && text.rfind("ci", 0) != 0)
            names.push_back(text);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Splits on '\n' and keeps every line except version lines. Because the loop runs while start <=
// size, a source ending in '\n' yields one more, empty, line; "a\nb" becomes body "a\nb\n" and
// "a\n" becomes "a\n\n".
std::string preprocess(std::string_view source, int version, const std::vector<std::string>& defines)
{
    std::string body;
    size_t start = 0;
    while (start <= source.size()) {
        size_t end = source.find('\n', start);
        if (end == std::string_view::npos)
            end = source.size();
        const std::string_view line = source.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t");
        // Leading spaces and tabs are skipped before the match. The number is read after the eight
        // characters of "#version", so "  #version 150" sets version to 150, and a later version
        // line overrides an earlier one.
        if (first != std::string_view::npos && line.substr(first).rfind("#version", 0) == 0) {
            // The source's own version wins over the requested one.
            version = std::atoi(std::string(line.substr(first + 8)).c_str());
        } else {
            body.append(line);
            body.push_back('\n');
        }
        start = end + 1;
    }
    // Defines come right after the version line, so both stages see them before any of their own
    // text, in the order given.
    std::string text = "#version " + std::to_string(version) + "\n";
    for (const std::string& define : defines)
        text += "#define " + define + "\n";
    return text + body;
}

Program buildProgram(std::string_view vertex, std::string_view fragment, int version,
                     const std::vector<std::string>& defines, std::string* log)
{
    // Both stages are compiled before either result is checked, so *log gathers the errors of both
    // in one run.
    const GLuint vs = compile(GL_VERTEX_SHADER, preprocess(vertex, version, defines), log);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, preprocess(fragment, version, defines), log);
    if (!vs || !fs) {
        // One of the two may be 0 here; deleting name 0 is ignored by GL.
        glDeleteShader(vs);
        glDeleteShader(fs);
        return {};
    }
    const GLuint id = glCreateProgram();
    glAttachShader(id, vs);
    glAttachShader(id, fs);
    // Bound before linking, which is when GL applies the bindings; drawFullScreen feeds positions
    // at slot 0 and uv at slot 1.
    glBindAttribLocation(id, 0, "ciPosition");
    glBindAttribLocation(id, 1, "ciTexCoord0");
    glLinkProgram(id);
    // Once the shaders are attached, deleting them only flags them; GL frees them with the
    // program, so both the failure and the success path need no further cleanup of them.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(id, GL_INFO_LOG_LENGTH, &length);
        std::string text(size_t(std::max(length, 1)), '\0');
        glGetProgramInfoLog(id, length, nullptr, text.data());
        if (log)
            *log += text;
        glDeleteProgram(id);
        return {};
    }
    return Program(id);
}

std::string fragSource(int id, const std::string& label)
{
    try {
        // A failed load is reported as a non-fatal test failure; the empty text then fails to
        // compile, and buildPostProgram adds the compiler's log.
        return std::string(cinder::app::loadResource(label, id, "FRAG")->text());
    } catch (const cinder::ResourceLoadExc& e) {
        ADD_FAILURE() << e.what();
        return {};
    }
}

std::string passThroughVertex()
{
    try {
        // A missing resource here is not a test failure: the local text in kPassThroughVertex
        // takes over quietly.
        return std::string(cinder::app::loadResource("assets/pass_through.vert", 66, "FRAG")->text());
    } catch (const cinder::ResourceLoadExc&) {
        return kPassThroughVertex;
    }
}

// TEX_COORD is defined for both stages, so the vertex stage's uv output and the fragment stage's
// input appear or vanish together.
Program buildPostProgram(int fragId, const std::string& label, bool texCoord)
{
    std::string log;
    std::vector<std::string> defines;
    if (texCoord)
        defines.push_back("TEX_COORD");
    Program program = buildProgram(passThroughVertex(), fragSource(fragId, label), 330, defines, &log);
    // Non-fatal: the empty Program is still returned, and callers test it before using it.
    EXPECT_TRUE(program) << "assets/pass_through.vert + " << label << ": " << log;
    return program;
}

Texture::Texture(glm::ivec2 size, GLenum internalFormat, GLenum format, GLenum type, const void* pixels,
                 GLenum minFilter, GLenum magFilter, int levels)
    : mSize(size)
{
    glGenTextures(1, &mId);
    glBindTexture(GL_TEXTURE_2D, mId);
    // Immutable storage of levels mip levels; the data, if any, goes in afterwards with
    // glTexSubImage2D.
    glTexStorage2D(GL_TEXTURE_2D, levels, internalFormat, size.x, size.y);
    if (pixels) {
        // An alignment of 1 reads rows tightly packed whatever their byte width; the setting stays
        // in effect after the constructor returns.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.x, size.y, format, type, pixels);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(magFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Limits sampling to the allocated levels, so a texture with levels 1 is complete with level 0
    // alone.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glBindTexture(GL_TEXTURE_2D, 0);
}

Texture::~Texture()
{
    if (mId)
        glDeleteTextures(1, &mId);
}

Texture& Texture::operator=(Texture&& other) noexcept
{
    std::swap(mId, other.mId);
    std::swap(mSize, other.mSize);
    return *this;
}

Texture colorTexture(glm::ivec2 size, const std::vector<glm::vec4>& texels, GLenum filter)
{
    // Non-fatal: a size mismatch is reported, but the upload still goes ahead.
    EXPECT_EQ(texels.size(), size_t(size.x) * size_t(size.y));
    return Texture(size, GL_RGBA32F, GL_RGBA, GL_FLOAT, texels.data(), filter, filter);
}

Texture depthTexture(glm::ivec2 size, const std::vector<float>& depths)
{
    EXPECT_EQ(depths.size(), size_t(size.x) * size_t(size.y));
    return Texture(size, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data(), GL_LINEAR, GL_LINEAR);
}

Target::Target(glm::ivec2 size, int attachments, GLenum internalFormat, GLenum filter, int levels) : mSize(size)
{
    glGenFramebuffers(1, &mFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
    for (int i = 0; i < attachments; ++i) {
        // Mipmapped attachments get a mipmap min filter; filter still sets the mag filter.
        const GLenum minFilter = levels > 1 ? GL_NEAREST_MIPMAP_NEAREST : filter;
        // null pixels allocates storage only; GL_RGBA and GL_FLOAT just describe the absent
        // upload.
        mTextures.emplace_back(size, internalFormat, GL_RGBA, GL_FLOAT, nullptr, minFilter, filter, levels);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i), GL_TEXTURE_2D, mTextures.back().id(),
                               0);
    }
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Starts each attachment at opaque black, so pixels a pass leaves untouched read back as (0,
    // 0, 0, 1).
    clear(glm::vec4(0, 0, 0, 1));
}

Target::~Target()
{
    glDeleteFramebuffers(1, &mFbo);
}

void Target::clear(glm::vec4 value)
{
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
    for (size_t i = 0; i < mTextures.size(); ++i)
        glClearBufferfv(GL_COLOR, GLint(i), &value.x);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::vector<glm::vec4> Target::read(int attachment) const
{
    // One vec4 per texel in GL's row order, so at() with y counted from the bottom addresses it.
    std::vector<glm::vec4> pixels(size_t(mSize.x) * size_t(mSize.y));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, mFbo);
    glReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + attachment));
    // Tightly packed rows, so the vector's size matches what glReadPixels writes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, mSize.x, mSize.y, GL_RGBA, GL_FLOAT, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

void drawFullScreen(const Program& program, const Target& target, int attachment,
                    std::initializer_list<GLuint> textures)
{
    // Two triangles over clip space, with uv 0..1.
    static const float kQuad[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, -1, 0, 0, 1, 1, 1, 1, -1, 1, 0, 1};
    // A fresh vertex array and buffer are made and deleted on each call, so nothing persists
    // between draws.
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Each vertex is x, y, u, v, a 16-byte stride: slot 0 takes the first two floats, and slot 1
    // starts 8 bytes in.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<const void*>(2 * sizeof(float)));

    // The identity matrix leaves the quad's clip-space corners where they are, so it covers the
    // whole viewport.
    program.set("ciModelViewProjection", glm::mat4(1.0f));
    GLint unit = 0;
    for (GLuint texture : textures) {
        // Textures go to units 0, 1, ... in list order; sampler uniforms must be set to match.
        glActiveTexture(GLenum(GL_TEXTURE0 + unit++));
        glBindTexture(GL_TEXTURE_2D, texture);
    }

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.fbo());
    const GLenum buffer = GLenum(GL_COLOR_ATTACHMENT0 + attachment);
    // Routes output 0 to the chosen attachment; the setting stays with the framebuffer after this
    // call.
    glDrawBuffers(1, &buffer);
    glViewport(0, 0, target.size().x, target.size().y);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(program.id());
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glUseProgram(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);

    // Unbinds in reverse so unit 0 ends active, leaving no textures bound for the next draw.
    for (GLint i = unit - 1; i >= 0; --i) {
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
    // glGetError returns the oldest pending error, so this also catches any error left by GL calls
    // made since the last check.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace post
