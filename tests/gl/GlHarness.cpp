/*
 * Test helpers for GL code. runHidden runs a test body inside a hidden app once setup is done.
 * Program compiles and links shader text with fixed attribute and fragment-output locations, while
 * Texture, UniformBuffer and Target wrap GL objects. drawQuad, drawPass and drawColor draw a
 * full-screen quad into a Target's attachments, and the pixels can then be read back. The
 * colour-program helpers load embedded fragment sources by label and id, pair them with the
 * pass-through vertex shader, and set the i* uniforms before drawing. drawPass and drawColor leave
 * framebuffer 0 bound and unbind the texture units they used.
 */
#include "GlHarness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <glm/gtc/type_ptr.hpp>

#include "platform/App.h"
#include "platform/Fbo.h"
#include "platform/GlslProg.h"
#include "platform/Resources.h"
#include "platform/Texture.h"

namespace gltest {

namespace {

// An App with no overrides; all the work comes from the launch options' afterSetup hook.
struct BareApp : cinder::app::App {};

// Reads a shader's or program's info log. The buffer holds at least one byte, so a zero length
// still gives a valid pointer. The string is trimmed at the first NUL because the reported length
// includes the terminator.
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

// On failure, appends the stage's log to log, deletes the shader and returns 0; callers test for
// zero. Any stage other than vertex is labelled "fragment".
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

GLint location(GLuint program, const char* name) { return glGetUniformLocation(program, name); }

// True for the signed and unsigned one-, two- and four-channel integer colour formats. These must
// be cleared with the integer clear call rather than the float one.
bool isInteger(GLenum format)
{
    switch (format) {
    case GL_R8I:
    case GL_R16I:
    case GL_R32I:
    case GL_RG8I:
    case GL_RG16I:
    case GL_RG32I:
    case GL_RGBA8I:
    case GL_RGBA16I:
    case GL_RGBA32I:
    case GL_R8UI:
    case GL_R16UI:
    case GL_R32UI:
    case GL_RG8UI:
    case GL_RG16UI:
    case GL_RG32UI:
    case GL_RGBA8UI:
    case GL_RGBA16UI:
    case GL_RGBA32UI: return true;
    default: return false;
    }
}

// Creating or filling a texture must not disturb what the tests bound on the active unit.
struct KeepTextureBinding {
    GLint previous = 0;
    KeepTextureBinding() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous); }
    ~KeepTextureBinding() { glBindTexture(GL_TEXTURE_2D, GLuint(previous)); }
};

// Reads the whole attachment with 1-byte pack alignment, giving size.x*size.y Pixels in rows from
// the bottom up, then rebinds read framebuffer 0. Pixel must match format and type, e.g. glm::vec4
// for GL_RGBA with GL_FLOAT.
template <class Pixel>
std::vector<Pixel> readPixels(GLuint fbo, glm::ivec2 size, int attachment, GLenum format, GLenum type)
{
    std::vector<Pixel> pixels(std::size_t(size.x) * std::size_t(size.y));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + GLenum(attachment));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.x, size.y, format, type, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

}  // namespace

// Returns true only if launch returned 0 and body ran to the end. A body that never returns
// normally leaves ran false.
bool runHidden(const std::function<void()>& body, glm::ivec2 windowSize)
{
    cinder::app::LaunchOptions options;
    options.windowSize = windowSize;
    options.fullScreen = false;
    options.hidden = true;
    bool ran = false;
    options.afterSetup = [&](cinder::app::App& app) {
        body();
        ran = true;
        app.quit();
    };
    return cinder::app::launch<BareApp>("gl test", nullptr, options) == 0 && ran;
}

// Loads an embedded resource's text by label and id with type "FRAG". A ResourceLoadExc yields an
// empty string, which buildPassProgram treats as missing source.
std::string embedded(const std::string& label, int id)
{
    try {
        return std::string(cinder::app::loadResource(label, id, "FRAG")->text());
    } catch (const cinder::ResourceLoadExc&) {
        return {};
    }
}

std::string passThroughVertex() { return embedded("assets/pass_through.vert", 66); }

// Leaves other with id 0, so its destructor deletes nothing.
Program::Program(Program&& other) noexcept : mId(std::exchange(other.mId, 0)), mLog(std::move(other.mLog)) {}

// Swaps rather than releases, so whatever program this object held is deleted when other is
// destroyed.
Program& Program::operator=(Program&& other) noexcept
{
    std::swap(mId, other.mId);
    std::swap(mLog, other.mLog);
    return *this;
}

// Id 0 marks a failed build or a moved-from object.
Program::~Program()
{
    if (mId)
        glDeleteProgram(mId);
}

// Direct-state calls, so the program need not be current. A name that isn't active gives location
// -1, which the GL ignores.
void Program::set(const char* name, int value) const { glProgramUniform1i(mId, location(mId, name), value); }
void Program::set(const char* name, float value) const { glProgramUniform1f(mId, location(mId, name), value); }
void Program::set(const char* name, const glm::vec2& v) const
{
    glProgramUniform2fv(mId, location(mId, name), 1, glm::value_ptr(v));
}
void Program::set(const char* name, const glm::ivec2& v) const
{
    glProgramUniform2iv(mId, location(mId, name), 1, glm::value_ptr(v));
}
void Program::set(const char* name, const glm::vec3& v) const
{
    glProgramUniform3fv(mId, location(mId, name), 1, glm::value_ptr(v));
}
void Program::set(const char* name, const glm::vec4& v) const
{
    glProgramUniform4fv(mId, location(mId, name), 1, glm::value_ptr(v));
}
void Program::set(const char* name, const glm::mat3& m) const
{
    // GL_FALSE because glm matrices are already column-major.
    glProgramUniformMatrix3fv(mId, location(mId, name), 1, GL_FALSE, glm::value_ptr(m));
}
void Program::set(const char* name, const glm::mat4& m) const
{
    glProgramUniformMatrix4fv(mId, location(mId, name), 1, GL_FALSE, glm::value_ptr(m));
}

// Unknown block names are skipped instead of passing GL_INVALID_INDEX on.
void Program::bindBlock(const char* name, GLuint binding) const
{
    const GLuint index = glGetUniformBlockIndex(mId, name);
    if (index != GL_INVALID_INDEX)
        glUniformBlockBinding(mId, index, binding);
}

// False both for a failed program (id 0) and for names the linker dropped.
bool Program::hasUniform(const char* name) const { return mId && location(mId, name) >= 0; }

// Names longer than the 256-byte buffer are truncated. Sorting makes the result independent of the
// GL's enumeration order.
std::vector<std::string> Program::activeUniforms() const
{
    GLint count = 0;
    glGetProgramiv(mId, GL_ACTIVE_UNIFORMS, &count);
    std::vector<std::string> names;
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(mId, GLuint(i), sizeof name, nullptr, &size, &type, name);
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps default-block uniforms (block index -1) whose names don't start with "ci". This drops
// names such as ciModelViewProjection, which buildProgramFromText sets itself.
std::vector<std::string> Program::ownUniforms() const
{
    std::vector<std::string> names;
    for (const std::string& name : activeUniforms()) {
        const GLchar* text = name.c_str();
        GLuint index = GL_INVALID_INDEX;
        glGetUniformIndices(mId, 1, &text, &index);
        GLint block = -1;
        glGetActiveUniformsiv(mId, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
        if (block < 0 && name.rfind("ci", 0) != 0)
            names.push_back(name);
    }
    return names;
}

std::vector<std::string> Program::activeBlocks() const
{
    GLint count = 0;
    glGetProgramiv(mId, GL_ACTIVE_UNIFORM_BLOCKS, &count);
    std::vector<std::string> names;
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {};
        glGetActiveUniformBlockName(mId, GLuint(i), sizeof name, nullptr, name);
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

Program buildProgramFromText(const std::string& vertexText, const std::string& fragmentText)
{
    std::string log;
    // Both stages are compiled even if the first fails, so the log holds every stage's errors;
    // glDeleteShader ignores a 0 id.
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexText, log);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentText, log);
    if (!vertex || !fragment) {
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        return Program(0, log);
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Attribute and output locations only take effect at link time, so they are bound before
    // glLinkProgram.
    glBindAttribLocation(program, kPosition, "ciPosition");
    glBindAttribLocation(program, kTexCoord0, "ciTexCoord0");
    glBindAttribLocation(program, kNormal, "ciNormal");
    glBindAttribLocation(program, kColor, "ciColor");
    glBindAttribLocation(program, kInstanceModel, "vInstanceModelMatrix");
    glBindAttribLocation(program, kInstanceNormal, "vInstanceNormalMatrix");
    glBindFragDataLocation(program, 0, "oColor");
    glLinkProgram(program);
    // The program keeps attached shaders alive, so they can be flagged for deletion right after
    // linking.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        log += "link: " + infoLog(program, true);
        glDeleteProgram(program);
        return Program(0, log);
    }
    // The log passed on still holds any compile messages from successful stages.
    Program result(program, log);
    // Identity matrices let the quad's clip-space corners pass through unchanged.
    result.set("ciModelViewProjection", glm::mat4(1.0f));
    result.set("ciNormalMatrix", glm::mat3(1.0f));
    return result;
}

Program buildProgram(const std::string& vertex, const std::string& fragment, int version,
                     const std::vector<std::string>& defines)
{
    using cinder::gl::GlslProg;
    // Both stages go through the same preprocess call with one version and one define list.
    return buildProgramFromText(GlslProg::preprocess(vertex, version, defines),
                                GlslProg::preprocess(fragment, version, defines));
}

// texCoord adds TEX_COORD to both stages' defines. A missing resource returns an id-0 Program
// whose log names the label.
Program buildPassProgram(const std::string& label, int id, bool texCoord, int version)
{
    const std::string fragment = embedded(label, id);
    if (fragment.empty())
        return Program(0, "no embedded source " + label);
    std::vector<std::string> defines;
    if (texCoord)
        defines.push_back("TEX_COORD");
    return buildProgram(passThroughVertex(), fragment, version, defines);
}

Texture::Texture(GLenum internalFormat, glm::ivec2 size, GLenum format, GLenum type, const void* data, GLenum filter,
                 int levels)
{
    // levels > 1 turns on mipmaps with max level levels-1 and nearest-mipmap sampling, e.g. levels
    // 3 allows levels 0 to 2.
    auto textureFormat = cinder::gl::Texture2d::Format::target(internalFormat, filter);
    if (levels > 1)
        textureFormat.mipmap().maxMipLevel(levels - 1).minFilter(GL_NEAREST_MIPMAP_NEAREST);
    mTexture = cinder::gl::Texture2d::create(size.x, size.y, textureFormat);
    // Only level 0 is uploaded, and only when data is non-null; KeepTextureBinding puts the
    // previous binding back at scope exit.
    if (data) {
        const KeepTextureBinding keep;
        glBindTexture(GL_TEXTURE_2D, mTexture->getId());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.x, size.y, format, type, data);
    }
}

GLuint Texture::id() const { return mTexture->getId(); }
glm::ivec2 Texture::size() const { return mTexture->getSize(); }

// Leaves unit 0 active afterwards, so later texture calls that pick no unit act on unit 0.
void Texture::bind(GLuint unit) const
{
    mTexture->bind(unit);
    glActiveTexture(GL_TEXTURE0);
}

// Needs exactly size.x*size.y texels, e.g. 4 for a 2x2 texture, or it throws. Texels are stored as
// RGBA32F.
Texture colorTexture(glm::ivec2 size, const std::vector<glm::vec4>& texels, GLenum filter)
{
    if (texels.size() != std::size_t(size.x) * std::size_t(size.y))
        throw std::invalid_argument("texel count does not match the texture's size");
    return Texture(GL_RGBA32F, size, GL_RGBA, GL_FLOAT, texels.data(), filter);
}

Texture solid(const glm::vec4& colour) { return colorTexture({1, 1}, {colour}, GL_NEAREST); }

// Same count rule as colorTexture; depths are stored as 32-bit float depth.
Texture depthTexture(glm::ivec2 size, const std::vector<float>& depths)
{
    if (depths.size() != std::size_t(size.x) * std::size_t(size.y))
        throw std::invalid_argument("depth count does not match the texture's size");
    return Texture(GL_DEPTH_COMPONENT32F, size, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data(), GL_LINEAR);
}

// Attaches the uploaded bytes to binding; Program::bindBlock points a named block at the same
// binding. The buffer stays bound to GL_UNIFORM_BUFFER afterwards.
UniformBuffer::UniformBuffer(const void* data, std::size_t size, GLuint binding)
{
    glGenBuffers(1, &mId);
    glBindBuffer(GL_UNIFORM_BUFFER, mId);
    glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(size), data, GL_STATIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, binding, mId);
}

UniformBuffer::~UniformBuffer() { glDeleteBuffers(1, &mId); }

// Colour format i becomes its own Texture at attachment i, created without data. The Fbo's own
// depth buffer is disabled, and a depth texture takes its place only when depth is set.
Target::Target(glm::ivec2 size, const std::vector<GLenum>& colourFormats, bool depth, GLenum filter, int levels,
               const glm::vec4& clearValue)
    : mSize(size)
{
    cinder::gl::Fbo::Format format;
    format.disableDepth();
    for (std::size_t i = 0; i < colourFormats.size(); ++i) {
        mTextures.emplace_back(colourFormats[i], size, GL_RGBA, GL_FLOAT, nullptr, filter, levels);
        format.attachment(GL_COLOR_ATTACHMENT0 + GLenum(i), mTextures.back().texture());
    }
    if (depth)
        format.depthTexture();
    mFbo = cinder::gl::Fbo::create(size.x, size.y, format);
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo->getId());
    // Integer attachments are cleared to zero and the others to clearValue, while depth is cleared
    // to 1.0, the far plane.
    for (std::size_t i = 0; i < colourFormats.size(); ++i) {
        const GLint zero[4] = {0, 0, 0, 0};
        isInteger(colourFormats[i]) ? glClearBufferiv(GL_COLOR, GLint(i), zero)
                                    : glClearBufferfv(GL_COLOR, GLint(i), glm::value_ptr(clearValue));
    }
    if (depth) {
        const GLfloat one = 1.0f;
        glClearBufferfv(GL_DEPTH, 0, &one);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

GLuint Target::fbo() const { return mFbo->getId(); }

// Also sets the viewport to the target's size.
void Target::bind() const
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo());
    glViewport(0, 0, mSize.x, mSize.y);
}

// Uses the float clear on every colour attachment and leaves depth as it was.
void Target::clear(const glm::vec4& value) const
{
    glBindFramebuffer(GL_FRAMEBUFFER, fbo());
    for (std::size_t i = 0; i < mTextures.size(); ++i)
        glClearBufferfv(GL_COLOR, GLint(i), glm::value_ptr(value));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

std::vector<glm::vec4> Target::read(int attachment) const
{
    return readPixels<glm::vec4>(fbo(), mSize, attachment, GL_RGBA, GL_FLOAT);
}

std::vector<glm::ivec4> Target::readInt(int attachment) const
{
    return readPixels<glm::ivec4>(fbo(), mSize, attachment, GL_RGBA_INTEGER, GL_INT);
}

// Gives attachments copies of one format, no depth, all cleared to opaque black.
Target passTarget(glm::ivec2 size, int attachments, GLenum format, GLenum filter, int levels)
{
    return Target(size, std::vector<GLenum>(std::size_t(attachments), format), false, filter, levels,
                  glm::vec4(0, 0, 0, 1));
}

// Builds a temporary VAO and VBO holding two triangles that cover clip space, with w = 1 and
// texture coordinates 0 to 1 at the corners. It draws instances copies and then deletes both
// objects. The quad goes to whatever draw framebuffer is bound.
void drawQuad(const Program& program, const QuadAttributes& attributes, int instances)
{
    // x, y, z, w, u, v
    static const float kVertices[] = {
        -1, -1, 0, 1, 0, 0, 1, -1, 0, 1, 1, 0, 1,  1, 0, 1, 1, 1,
        -1, -1, 0, 1, 0, 0, 1, 1,  0, 1, 1, 1, -1, 1, 0, 1, 0, 1,
    };
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(kPosition);
    // Stride is 6 floats per vertex; the texture coordinate starts 4 floats in.
    glVertexAttribPointer(kPosition, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(kTexCoord0);
    glVertexAttribPointer(kTexCoord0, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                          reinterpret_cast<const void*>(4 * sizeof(float)));

    // Attributes without arrays are constant values, so every vertex and instance sees the same
    // normal, colour and instance matrices.
    glVertexAttrib3fv(kNormal, glm::value_ptr(attributes.normal));
    glVertexAttrib4fv(kColor, glm::value_ptr(attributes.color));
    // A mat4 attribute uses four consecutive locations, one per column, and a mat3 uses three.
    for (int c = 0; c < 4; ++c)
        glVertexAttrib4fv(kInstanceModel + GLuint(c), glm::value_ptr(attributes.instanceModel[c]));
    for (int c = 0; c < 3; ++c)
        glVertexAttrib3fv(kInstanceNormal + GLuint(c), glm::value_ptr(attributes.instanceNormal[c]));

    glUseProgram(program.id());
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, instances);
    glUseProgram(0);
    glBindVertexArray(0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
}

namespace {

// Binds the textures at units 0, 1, ... for one draw into the target's attachment.
void drawWith(const Program& program, const Target& target, const GLuint* textures, int count,
              const QuadAttributes& attributes = {})
{
    for (int unit = 0; unit < count; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, textures[unit]);
    }
    // Blending and depth testing are off, so each fragment's output is written unchanged.
    glViewport(0, 0, target.size().x, target.size().y);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    drawQuad(program, attributes);
    // Unbinding in reverse order leaves unit 0 active.
    for (int unit = count - 1; unit >= 0; --unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

// Only this attachment receives output, as fragment output 0 (oColor); e.g. attachment 2 writes to
// GL_COLOR_ATTACHMENT2. The listed textures go to units 0, 1, ... in order.
void drawPass(const Program& program, const Target& target, int attachment, std::initializer_list<GLuint> textures)
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.fbo());
    const GLenum buffer = GLenum(GL_COLOR_ATTACHMENT0 + attachment);
    glDrawBuffers(1, &buffer);
    drawWith(program, target, textures.begin(), int(textures.size()));
}

// Embedded colour fragment shaders, each with the GLSL version it is built with.
const std::vector<ColorProgramInfo>& colorPrograms()
{
    static const std::vector<ColorProgramInfo> programs = {
        {76, "assets/post/color.frag", 330},
        {77, "assets/post/color2.frag", 430},
        {80, "assets/post/color5.frag", 330},
        {81, "assets/post/color6.frag", 330},
    };
    return programs;
}

// Throws out_of_range for an id not in the table.
const ColorProgramInfo& colorProgram(int id)
{
    for (const ColorProgramInfo& info : colorPrograms())
        if (info.id == id)
            return info;
    throw std::out_of_range("no colour program " + std::to_string(id));
}

Program buildColorProgram(const ColorProgramInfo& info)
{
    return buildPassProgram(info.label, info.id, true, info.version);
}

// A zero resolution means the target's size with depth 1, e.g. a 64x32 target gives (64, 32, 1).
// iSkipTexture is set only when non-negative.
void drawColor(const Program& program, const Target& target, const ColorInputs& inputs)
{
    program.set("iGlobalTime", inputs.time);
    const glm::vec3 resolution = inputs.resolution == glm::vec3(0.0f)
                                     ? glm::vec3(float(target.size().x), float(target.size().y), 1.0f)
                                     : inputs.resolution;
    program.set("iResolution", resolution);
    if (inputs.skipTexture >= 0)
        program.set("iSkipTexture", inputs.skipTexture);
    program.set("uSampler", 0);
    static const char* const kChannels[] = {"iChannel0", "iChannel1", "iChannel2",
                                            "iChannel3", "iChannel4", "iChannel5"};
    // iChannel0 to iChannel5 always point at units 0 to 5, however many channels are supplied.
    for (int unit = 0; unit < 6; ++unit)
        program.set(kChannels[unit], unit);

    // Every colour attachment starts at 0.5 rather than the value the Target was created with.
    target.clear(glm::vec4(0.5f));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target.fbo());
    drawWith(program, target, inputs.channels.data(), int(inputs.channels.size()));
}

Image renderColor(const Program& program, const ColorInputs& inputs, glm::ivec2 size)
{
    const Target target(size);
    drawColor(program, target, inputs);
    return target.image();
}

// Makes a size x size grey map. u and v each cover one full turn across the map, and every term
// uses whole multiples of them, so opposite edges match.
std::vector<glm::vec4> cloudMap(int size)
{
    std::vector<glm::vec4> texels(std::size_t(size) * std::size_t(size));
    const float turn = 6.2831853f / float(size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float u = float(x) * turn, v = float(y) * turn;
            const float wave = 0.5f +
                               0.25f * std::sin(3 * u + std::sin(2 * v)) * std::cos(2 * v + 1.3f * std::sin(5 * u)) +
                               0.25f * std::sin(7 * u + 3 * v) * std::sin(11 * v - 2 * u);
            // wave lies in 0 to 1; the mapping sends 0.5 to 0.1 and 1 to 0.9, and any wave below
            // 0.4375 to black.
            const float r = std::max(0.0f, 1.6f * wave - 0.7f);
            texels[std::size_t(y) * std::size_t(size) + std::size_t(x)] = glm::vec4(r, r, r, 1.0f);
        }
    }
    return texels;
}

}  // namespace gltest
