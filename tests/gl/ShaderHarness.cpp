/*
 * Provides test helpers that run GL code in a hidden window, compile and link shader programs from
 * text or resources, and wrap programs, textures, uniform buffers and render targets so their GL
 * objects are deleted with them. A test calls withGl and does all other work inside its body,
 * because the context exists only there. Programs link with fixed attribute locations, and
 * drawQuad feeds vertex data to those same locations. Texture and Target creation restores the
 * caller's texture binding on the active unit, and Texture::bind switches the active unit back to
 * unit zero afterwards.
 */
#include "ShaderHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include <glm/gtc/type_ptr.hpp>

#include "platform/App.h"
#include "platform/Resources.h"

namespace harness {

namespace {

// Adds nothing to App; launch only needs a concrete type to create.
struct HarnessApp : cinder::app::App {};

// Creating a texture must not disturb what the tests bound on the active unit.
struct KeepTextureBinding {
    // The binding is saved on construction and rebound on destruction, so creating textures or
    // targets in the middle of a test leaves its binding on the active unit as it was.
    GLint previous = 0;
    KeepTextureBinding() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous); }
    ~KeepTextureBinding() { glBindTexture(GL_TEXTURE_2D, GLuint(previous)); }
};

// The reported length counts the terminator. The max with 1 keeps a buffer when there is no log,
// and the resize to strlen drops the trailing NUL, so an empty log comes back as "".
std::string infoLog(GLuint object, bool program)
{
    GLint length = 0;
    program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length) : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    program ? glGetProgramInfoLog(object, length, nullptr, log.data())
            : glGetShaderInfoLog(object, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

// On failure, appends "vertex: " or "fragment: " plus the driver log, deletes the shader and
// returns 0, so the caller checks for zero rather than reading GL status again.
GLuint compile(GLenum stage, const std::string& text, std::string& log)
{
    const GLuint shader = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        log += (stage == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + infoLog(shader, false);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Runs body while the hidden 64 by 48 window's context is current, then quits. The ASSERT fails
// the test and returns if launch reports a nonzero result, such as when no context can be made.
void withGl(const std::function<void()>& body)
{
    cinder::app::LaunchOptions options;
    options.windowSize = glm::ivec2(64, 48);
    options.fullScreen = false;
    options.hidden = true;
    options.afterSetup = [&body](cinder::app::App& app) {
        body();
        app.quit();
    };
    ASSERT_EQ(cinder::app::launch<HarnessApp>("shader harness", nullptr, options), 0) << "no GL context";
}

// Both stages are loaded with the "FRAG" resource type, whichever stage the source is for.
std::string sourceText(const Source& source)
{
    return std::string(cinder::app::loadResource(source.label, source.id, "FRAG")->text());
}

// Leaves other with id 0, so the moved-from destructor deletes nothing.
Program::Program(Program&& other) noexcept : mId(std::exchange(other.mId, 0)), mLog(std::move(other.mLog)) {}

// Swapping hands this object's old program to other, so other's destructor deletes it instead of
// leaking it.
Program& Program::operator=(Program&& other) noexcept
{
    std::swap(mId, other.mId);
    std::swap(mLog, other.mLog);
    return *this;
}

// A failed build holds id 0, so nothing is deleted.
Program::~Program()
{
    if (mId)
        glDeleteProgram(mId);
}

// glProgramUniform does not need the program in use. A name that is absent or optimised away gives
// location -1, which GL ignores, so setting it is a silent no-op.
void Program::set(const char* name, int value) const { glProgramUniform1i(mId, glGetUniformLocation(mId, name), value); }
void Program::set(const char* name, float value) const { glProgramUniform1f(mId, glGetUniformLocation(mId, name), value); }
void Program::set(const char* name, const glm::vec2& value) const
{
    glProgramUniform2fv(mId, glGetUniformLocation(mId, name), 1, glm::value_ptr(value));
}
void Program::set(const char* name, const glm::vec3& value) const
{
    glProgramUniform3fv(mId, glGetUniformLocation(mId, name), 1, glm::value_ptr(value));
}
void Program::set(const char* name, const glm::mat3& value) const
{
    glProgramUniformMatrix3fv(mId, glGetUniformLocation(mId, name), 1, GL_FALSE, glm::value_ptr(value));
}
void Program::set(const char* name, const glm::mat4& value) const
{
    glProgramUniformMatrix4fv(mId, glGetUniformLocation(mId, name), 1, GL_FALSE, glm::value_ptr(value));
}

// A block the program does not use is skipped instead of raising a GL error.
void Program::bindBlock(const char* name, GLuint binding) const
{
    const GLuint index = glGetUniformBlockIndex(mId, name);
    if (index != GL_INVALID_INDEX)
        glUniformBlockBinding(mId, index, binding);
}

// Sorted so tests can compare whole lists regardless of driver order. Names longer than 255
// characters come back truncated.
std::vector<std::string> Program::activeUniforms() const
{
    GLint count = 0;
    glGetProgramiv(mId, GL_ACTIVE_UNIFORMS, &count);
    std::vector<std::string> names;
    for (GLint i = 0; i < count; ++i) {
        char name[256];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(mId, GLuint(i), sizeof name, nullptr, &size, &type, name);
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Program::activeBlocks() const
{
    GLint count = 0;
    glGetProgramiv(mId, GL_ACTIVE_UNIFORM_BLOCKS, &count);
    std::vector<std::string> names;
    for (GLint i = 0; i < count; ++i) {
        char name[256];
        glGetActiveUniformBlockName(mId, GLuint(i), sizeof name, nullptr, name);
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Both stages are compiled even when the vertex stage fails, so the log carries every compile
// error. A zero id with the log marks failure.
Program buildProgramFromText(const std::string& vertexText, const std::string& fragmentText)
{
    std::string log;
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexText, log);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentText, log);
    if (!vertex || !fragment) {
        // Deleting shader 0 is ignored by GL, so both can be deleted unconditionally.
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        return Program(0, log);
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Attribute locations take effect only at link time, so these must come before glLinkProgram;
    // they match the locations drawQuad feeds.
    glBindAttribLocation(program, kPosition, "ciPosition");
    glBindAttribLocation(program, kTexCoord0, "ciTexCoord0");
    glBindAttribLocation(program, kNormal, "ciNormal");
    glBindAttribLocation(program, kColor, "ciColor");
    glBindAttribLocation(program, kInstanceModel, "vInstanceModelMatrix");
    glBindAttribLocation(program, kInstanceNormal, "vInstanceNormalMatrix");
    glLinkProgram(program);
    // Once attached and linked, deletion only flags the shaders, and they are freed along with the
    // program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        log += "link: " + infoLog(program, true);
        glDeleteProgram(program);
        return Program(0, log);
    }
    // Identity matrices make a shader that was given no transform pass positions straight through,
    // so a full-screen quad covers the target. set ignores these names when the program lacks
    // them.
    Program result(program, log);
    result.set("ciModelViewProjection", glm::mat4(1.0f));
    result.set("ciNormalMatrix", glm::mat3(1.0f));
    return result;
}

// Prepends the same header to both stages. For defines {"A 1"}, each source starts "#version
// 330\n#define A 1\n", which keeps #version on the first line as GLSL requires.
Program buildProgram(const Source& vertex, const Source& fragment, const std::vector<std::string>& defines)
{
    std::string header = "#version 330\n";
    for (const auto& define : defines)
        header += "#define " + define + "\n";
    return buildProgramFromText(header + sourceText(vertex), header + sourceText(fragment));
}

// Unpack alignment 1 lets rows of any byte width upload packed, such as a 3-texel RGB8 row of 9
// bytes, and it stays set afterwards. Max level 0 makes the single level complete without mipmaps,
// and nearest filtering with clamping gives tests exact texel values.
Texture::Texture(GLenum internalFormat, glm::ivec2 size, GLenum format, GLenum type, const void* data)
{
    const KeepTextureBinding keep;
    glGenTextures(1, &mId);
    glBindTexture(GL_TEXTURE_2D, mId);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), size.x, size.y, 0, format, type, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

Texture::~Texture() { glDeleteTextures(1, &mId); }

// Switches back to unit 0 so later texture creation, which binds on the active unit, does not
// replace what was bound on this unit.
void Texture::bind(GLuint unit) const
{
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, mId);
    glActiveTexture(GL_TEXTURE0);
}

// Attaches the buffer to the indexed binding point that Program::bindBlock maps a block to, and
// leaves it bound as the generic uniform buffer.
UniformBuffer::UniformBuffer(const void* data, std::size_t size, GLuint binding)
{
    glGenBuffers(1, &mId);
    glBindBuffer(GL_UNIFORM_BUFFER, mId);
    glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(size), data, GL_STATIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, binding, mId);
}

UniformBuffer::~UniformBuffer() { glDeleteBuffers(1, &mId); }

// Each colour format becomes the next colour attachment with single-level immutable storage, and
// all of them are enabled as draw buffers in the same order. Every attachment is then cleared,
// colour to zero and depth to 1, and the default framebuffer is bound again at the end.
Target::Target(glm::ivec2 size, const std::vector<GLenum>& colourFormats, bool depth) : mSize(size)
{
    const KeepTextureBinding keep;
    glGenFramebuffers(1, &mFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
    std::vector<GLenum> drawBuffers;
    for (GLenum format : colourFormats) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, format, size.x, size.y);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The index is the number of attachments made so far; for formats {RGBA8, R8I}, R8I
        // becomes attachment 1.
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + GLenum(mColours.size());
        glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, texture, 0);
        mColours.push_back(texture);
        drawBuffers.push_back(attachment);
    }
    if (depth) {
        glGenTextures(1, &mDepth);
        glBindTexture(GL_TEXTURE_2D, mDepth);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH_COMPONENT32F, size.x, size.y);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, mDepth, 0);
    }
    glDrawBuffers(GLsizei(drawBuffers.size()), drawBuffers.data());
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // Clear every attachment, integer ones through the integer clear.
    for (std::size_t i = 0; i < colourFormats.size(); ++i) {
        // GL leaves clearing an integer attachment through the float clear undefined, so these two
        // formats take the integer path.
        const bool integer = colourFormats[i] == GL_R8I || colourFormats[i] == GL_RGBA32I;
        const GLint zeroI[4] = {0, 0, 0, 0};
        const GLfloat zeroF[4] = {0, 0, 0, 0};
        integer ? glClearBufferiv(GL_COLOR, GLint(i), zeroI) : glClearBufferfv(GL_COLOR, GLint(i), zeroF);
    }
    if (depth) {
        const GLfloat one = 1.0f;
        glClearBufferfv(GL_DEPTH, 0, &one);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

Target::~Target()
{
    glDeleteFramebuffers(1, &mFbo);
    glDeleteTextures(GLsizei(mColours.size()), mColours.data());
    if (mDepth)
        glDeleteTextures(1, &mDepth);
}

// Sets the viewport as well, since drawing into the target relies on it covering the target's full
// size.
void Target::bind() const
{
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
    glViewport(0, 0, mSize.x, mSize.y);
}

// Reads every pixel as RGBA floats in GL's bottom-up row order, so pixel (x, y) from the bottom is
// at index y * width + x. The read framebuffer stays bound to this target afterwards.
std::vector<glm::vec4> Target::readFloat(int attachment) const
{
    std::vector<glm::vec4> pixels(std::size_t(mSize.x * mSize.y));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, mFbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(attachment));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, mSize.x, mSize.y, GL_RGBA, GL_FLOAT, pixels.data());
    return pixels;
}

// Same read as readFloat, for integer attachments, which must be read as RGBA_INTEGER.
std::vector<glm::ivec4> Target::readInt(int attachment) const
{
    std::vector<glm::ivec4> pixels(std::size_t(mSize.x * mSize.y));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, mFbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(attachment));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, mSize.x, mSize.y, GL_RGBA_INTEGER, GL_INT, pixels.data());
    return pixels;
}

// Draws two triangles covering clip space from -1 to 1 with texture coordinates from 0 to 1. Its
// vertex array and buffer are created and deleted within each call. Normal, colour and both
// instance matrices are constant attribute values, so every instance gets the same values and
// instances differ only by gl_InstanceID.
void drawQuad(const Program& program, const QuadAttributes& attributes, int instances)
{
    // x, y, z, w, u, v
    static const float kVertices[] = {
        -1, -1, 0, 1, 0, 0, 1, -1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 1,
        -1, -1, 0, 1, 0, 0, 1, 1,  0, 1, 1, 1, -1, 1, 0, 1, 0, 1,
    };
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(kPosition);
    // Each vertex is six floats: four of position at offset 0, then two of texture coordinate at
    // offset 4 floats.
    glVertexAttribPointer(kPosition, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(kTexCoord0);
    glVertexAttribPointer(kTexCoord0, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<const void*>(4 * sizeof(float)));

    // With their arrays disabled, these locations read the current constant value set here. A mat4
    // uses four consecutive locations and a mat3 uses three, one per column.
    glVertexAttrib3fv(kNormal, glm::value_ptr(attributes.normal));
    glVertexAttrib4fv(kColor, glm::value_ptr(attributes.color));
    for (int c = 0; c < 4; ++c)
        glVertexAttrib4fv(kInstanceModel + GLuint(c), glm::value_ptr(attributes.instanceModel[c]));
    for (int c = 0; c < 3; ++c)
        glVertexAttrib3fv(kInstanceNormal + GLuint(c), glm::value_ptr(attributes.instanceNormal[c]));

    // The program is in use only for this draw, so state set by the test outside it is left as it
    // was.
    glUseProgram(program.id());
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances);
    glUseProgram(0);
    glBindVertexArray(0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
}

}  // namespace harness
