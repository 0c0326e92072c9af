/*
 * Builds a GLSL program from one vertex and one fragment source. Each source is rewritten so its
 * version line comes first, followed by the format's defines, then compiled into a shader object
 * that deletes itself. The shaders are linked, and the program's active uniforms and attributes
 * are read into tables keyed by name. Compile or link failure throws with the GL info log and a
 * label built from the source names. Uniform setters look a name up in the table, check its GL
 * type against the C++ overload and write through glProgramUniform; mLoggedNames makes each bad
 * name log only once per program.
 */
#include "platform/GlslProg.h"

#include <algorithm>
#include <cstring>

#include <glm/gtc/type_ptr.hpp>

#include "platform/Gl.h"
#include "platform/Log.h"

namespace cinder::gl {
namespace {

std::string_view trimLeft(std::string_view s)
{
    // Only spaces and tabs are skipped, not other whitespace.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    return s;
}

bool isVersionLine(std::string_view line)
{
    // Accepts "#version 330" as well as "  #  version 330": blanks may come before and after the
    // '#'.
    line = trimLeft(line);
    if (line.empty() || line.front() != '#')
        return false;
    line = trimLeft(line.substr(1));
    return line.substr(0, 7) == "version";
}

std::string stripCr(std::string_view line)
{
    // Drops the carriage return of a CRLF line; only the version line goes through here, and other
    // lines are copied as they are.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return std::string(line);
}

// Only two stages are compiled here, so every stage that is not vertex is named fragment.
const char* stageName(GLenum stage) { return stage == GL_VERTEX_SHADER ? "vertex" : "fragment"; }

// Deletes its shader when it leaves scope, including when compile throws, so a failed build leaves
// no shader object behind. A zero id means nothing was created.
struct ShaderObject {
    GLuint id = 0;
    ~ShaderObject()
    {
        if (id)
            glDeleteShader(id);
    }
};

void compile(ShaderObject& shader, GLenum stage, const std::string& text, const std::string& label)
{
    // The id goes into the owner before anything can throw, so the shader is freed on every path.
    shader.id = glCreateShader(stage);
    const char* ptr = text.c_str();
    const GLint length = GLint(text.size());
    glShaderSource(shader.id, 1, &ptr, &length);
    glCompileShader(shader.id);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader.id, GL_COMPILE_STATUS, &ok);
    if (ok)
        return;
    GLint logLength = 0;
    glGetShaderiv(shader.id, GL_INFO_LOG_LENGTH, &logLength);
    // The buffer holds at least one byte even if GL reports a zero log length. It is then cut at
    // the first null byte to drop the terminator.
    std::string log(std::size_t(std::max(logLength, 1)), '\0');
    glGetShaderInfoLog(shader.id, GLsizei(log.size()), nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    std::string what = std::string(stageName(stage)) + " shader";
    if (!label.empty())
        what += " \"" + label + "\"";
    // The message reads, for example, vertex shader "a.vert" failed to compile: followed by the
    // log.
    throw GlslProgCompileExc(what + " failed to compile: " + log);
}

}  // namespace

GlslProg::Format& GlslProg::Format::vertex(const DataSourceRef& source)
{
    // A null source leaves both text and label empty. The label is the path hint in generic form,
    // with forward slashes.
    mVertex = source ? std::string(source->text()) : std::string();
    mVertexLabel = source ? source->getFilePathHint().generic_string() : std::string();
    return *this;
}

GlslProg::Format& GlslProg::Format::fragment(const DataSourceRef& source)
{
    mFragment = source ? std::string(source->text()) : std::string();
    mFragmentLabel = source ? source->getFilePathHint().generic_string() : std::string();
    return *this;
}

GlslProg::Format& GlslProg::Format::vertex(std::string text, std::string label)
{
    mVertex = std::move(text);
    mVertexLabel = std::move(label);
    return *this;
}

GlslProg::Format& GlslProg::Format::fragment(std::string text, std::string label)
{
    mFragment = std::move(text);
    mFragmentLabel = std::move(label);
    return *this;
}

std::string GlslProg::preprocess(std::string_view source, int version, const std::vector<std::string>& defines)
{
    // Split once; the version directive may follow comments or blank lines.
    std::vector<std::string_view> lines;
    // Example: "// c\n#version 330\nmain" gives ["// c", "#version 330", "main"]. A trailing '\n'
    // adds no empty last line, and an empty source gives no lines.
    for (std::size_t start = 0; start < source.size();) {
        const std::size_t end = source.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(source.substr(start));
            break;
        }
        lines.push_back(source.substr(start, end - start));
        start = end + 1;
    }
    std::size_t versionIndex = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (isVersionLine(lines[i])) {
            versionIndex = i;
            break;
        }
    }

    std::string out;
    // Only a size guess, to avoid regrowing; it does not limit the output.
    out.reserve(source.size() + 64 + defines.size() * 32);
    // With those lines and defines {"A"}, the output is "#version 330\n#define A\n// c\nmain\n".
    // Without a version line, one is built from the version argument. Every output line ends in
    // '\n'.
    if (versionIndex < lines.size())
        out += std::string(trimLeft(stripCr(lines[versionIndex])));
    else
        out += "#version " + std::to_string(version);
    out += '\n';
    for (const std::string& define : defines)
        out += "#define " + define + '\n';
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == versionIndex)
            continue;
        out += lines[i];
        out += '\n';
    }
    return out;
}

GlslProgRef GlslProg::create(const Format& format) { return std::make_shared<GlslProg>(format); }

GlslProgRef GlslProg::create(const std::string& vertexText, const std::string& fragmentText)
{
    // Text given this way carries empty labels, so the program label is just " + ".
    return create(Format().vertex(vertexText).fragment(fragmentText));
}

GlslProg::GlslProg(const Format& format)
{
    mLabel = format.getVertexLabel() + " + " + format.getFragmentLabel();
    ShaderObject vs, fs;
    compile(vs, GL_VERTEX_SHADER, preprocess(format.getVertex(), format.getVersion(), format.getDefines()),
            format.getVertexLabel());
    compile(fs, GL_FRAGMENT_SHADER, preprocess(format.getFragment(), format.getVersion(), format.getDefines()),
            format.getFragmentLabel());

    mHandle = glCreateProgram();
    // Recorded right after creation, so the destructor can tell whether this context still exists.
    mGeneration = detail::contextGeneration();
    glAttachShader(mHandle, vs.id);
    glAttachShader(mHandle, fs.id);
    glLinkProgram(mHandle);
    // Detaching after the link leaves the linked program intact, and the shader objects are
    // deleted when vs and fs leave scope at the end of the constructor.
    glDetachShader(mHandle, vs.id);
    glDetachShader(mHandle, fs.id);
    GLint ok = GL_FALSE;
    glGetProgramiv(mHandle, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint logLength = 0;
        glGetProgramiv(mHandle, GL_INFO_LOG_LENGTH, &logLength);
        std::string log(std::size_t(std::max(logLength, 1)), '\0');
        glGetProgramInfoLog(mHandle, GLsizei(log.size()), nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        // Deleted here because no destructor runs for an object whose constructor throws.
        glDeleteProgram(mHandle);
        mHandle = 0;
        throw GlslProgLinkExc("program \"" + mLabel + "\" failed to link: " + log);
    }
    introspect();
}

GlslProg::~GlslProg()
{
    if (mHandle && detail::isContextCurrent(mGeneration))
        glDeleteProgram(mHandle);
}

void GlslProg::introspect()
{
    GLint count = 0, maxLength = 0;
    glGetProgramiv(mHandle, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(mHandle, GL_ACTIVE_UNIFORM_MAX_LENGTH, &maxLength);
    // Sized from the longest name the GL reports, terminator included, and at least one byte.
    std::string buffer(std::size_t(std::max(maxLength, 1)), '\0');
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        Input input;
        glGetActiveUniform(mHandle, GLuint(i), GLsizei(buffer.size()), &length, &input.count, &input.type,
                           buffer.data());
        // Uses the length GL returns rather than scanning for the null byte.
        std::string name(buffer.data(), std::size_t(length));
        input.location = glGetUniformLocation(mHandle, name.c_str());
        if (input.location < 0)
            continue;  // member of a uniform block
        mUniforms[name] = input;
        // Arrays answer to both "name" and "name[0]".
        if (name.size() > 3 && name.ends_with("[0]"))
            mUniforms[name.substr(0, name.size() - 3)] = input;
    }

    glGetProgramiv(mHandle, GL_ACTIVE_ATTRIBUTES, &count);
    glGetProgramiv(mHandle, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &maxLength);
    buffer.assign(std::size_t(std::max(maxLength, 1)), '\0');
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        Input input;
        glGetActiveAttrib(mHandle, GLuint(i), GLsizei(buffer.size()), &length, &input.count, &input.type,
                          buffer.data());
        std::string name(buffer.data(), std::size_t(length));
        input.location = glGetAttribLocation(mHandle, name.c_str());
        if (input.location < 0)
            continue;  // built-ins such as gl_VertexID
        // Keyed by the name GL reports, so any array suffix is kept as it stands.
        mAttribs[name] = input;
    }
}

void GlslProg::bind() const { glUseProgram(mHandle); }

const GlslProg::Input* GlslProg::findAttrib(const std::string& name) const
{
    const auto it = mAttribs.find(name);
    // The pointer refers to a node of the map, which stays in place while the program lives; null
    // means the name is not an active input.
    return it == mAttribs.end() ? nullptr : &it->second;
}

const GlslProg::Input* GlslProg::findUniform(const std::string& name) const
{
    const auto it = mUniforms.find(name);
    return it == mUniforms.end() ? nullptr : &it->second;
}

GLint GlslProg::getAttribLocation(const std::string& name) const
{
    const Input* input = findAttrib(name);
    // -1 for an unknown name, the same value GL returns.
    return input ? input->location : -1;
}

namespace {

// The sampler types a shader may set with an int, the texture unit number.
bool isSampler(GLenum type)
{
    switch (type) {
    case GL_SAMPLER_1D:
    case GL_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_2D_SHADOW:
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
    case GL_SAMPLER_CUBE_SHADOW:
    case GL_SAMPLER_2D_MULTISAMPLE:
    case GL_SAMPLER_BUFFER:
    case GL_SAMPLER_2D_RECT:
    case GL_SAMPLER_2D_RECT_SHADOW:
    case GL_INT_SAMPLER_2D:
    case GL_INT_SAMPLER_3D:
    case GL_INT_SAMPLER_CUBE:
    case GL_INT_SAMPLER_2D_ARRAY:
    case GL_INT_SAMPLER_BUFFER:
    case GL_INT_SAMPLER_2D_RECT:
    case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_CUBE:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_BUFFER:
    case GL_UNSIGNED_INT_SAMPLER_2D_RECT: return true;
    default: return false;
    }
}

// Used only in log messages; types not listed appear as "sampler" or "other".
const char* typeName(GLenum type)
{
    switch (type) {
    case GL_INT: return "int";
    case GL_FLOAT: return "float";
    case GL_BOOL: return "bool";
    case GL_FLOAT_VEC2: return "vec2";
    case GL_FLOAT_VEC3: return "vec3";
    case GL_FLOAT_VEC4: return "vec4";
    case GL_INT_VEC2: return "ivec2";
    case GL_FLOAT_MAT3: return "mat3";
    case GL_FLOAT_MAT4: return "mat4";
    default: return isSampler(type) ? "sampler" : "other";
    }
}

}  // namespace

GLint GlslProg::locate(const std::string& name, Kind kind) const
{
    const Input* input = findUniform(name);
    if (!input) {
        // One set serves both messages, so a name already logged as missing is not logged again as
        // mismatched.
        if (mLoggedNames.insert(name).second)
            CI_LOG_W("uniform \"" << name << "\" not found in program \"" << mLabel << "\"");
        return -1;
    }
    bool matches = false;
    const char* given = "";
    switch (kind) {
    case Kind::Int:
        // GL also accepts the int setter for bools.
        matches = input->type == GL_INT || input->type == GL_BOOL || isSampler(input->type);
        given = "int";
        break;
    case Kind::Float:
        matches = input->type == GL_FLOAT;
        given = "float";
        break;
    case Kind::Bool:
        matches = input->type == GL_BOOL;
        given = "bool";
        break;
    case Kind::Vec2:
        matches = input->type == GL_FLOAT_VEC2;
        given = "vec2";
        break;
    case Kind::Vec3:
        matches = input->type == GL_FLOAT_VEC3;
        given = "vec3";
        break;
    case Kind::Vec4:
        matches = input->type == GL_FLOAT_VEC4;
        given = "vec4";
        break;
    case Kind::IVec2:
        matches = input->type == GL_INT_VEC2;
        given = "ivec2";
        break;
    case Kind::Mat3:
        matches = input->type == GL_FLOAT_MAT3;
        given = "mat3";
        break;
    case Kind::Mat4:
        matches = input->type == GL_FLOAT_MAT4;
        given = "mat4";
        break;
    }
    // Setting a sampler2D "tex" as a float logs "is a sampler, not set from a float" and returns
    // -1, so the caller makes no GL call.
    if (!matches) {
        if (mLoggedNames.insert(name).second)
            CI_LOG_E("uniform \"" << name << "\" of program \"" << mLabel << "\" is a " << typeName(input->type)
                                  << ", not set from a " << given);
        return -1;
    }
    return input->location;
}

// glProgramUniform writes into this program without binding it, so the bound program
// is left exactly as it was.
void GlslProg::uniform(const std::string& name, int value) const
{
    if (const GLint loc = locate(name, Kind::Int); loc >= 0)
        glProgramUniform1i(mHandle, loc, value);
}
void GlslProg::uniform(const std::string& name, float value) const
{
    if (const GLint loc = locate(name, Kind::Float); loc >= 0)
        glProgramUniform1f(mHandle, loc, value);
}
void GlslProg::uniform(const std::string& name, bool value) const
{
    // A bool is written as 1 or 0 through the int entry point.
    if (const GLint loc = locate(name, Kind::Bool); loc >= 0)
        glProgramUniform1i(mHandle, loc, value ? 1 : 0);
}
void GlslProg::uniform(const std::string& name, const glm::vec2& value) const
{
    if (const GLint loc = locate(name, Kind::Vec2); loc >= 0)
        glProgramUniform2fv(mHandle, loc, 1, glm::value_ptr(value));
}
void GlslProg::uniform(const std::string& name, const glm::vec3& value) const
{
    if (const GLint loc = locate(name, Kind::Vec3); loc >= 0)
        glProgramUniform3fv(mHandle, loc, 1, glm::value_ptr(value));
}
void GlslProg::uniform(const std::string& name, const glm::vec4& value) const
{
    if (const GLint loc = locate(name, Kind::Vec4); loc >= 0)
        glProgramUniform4fv(mHandle, loc, 1, glm::value_ptr(value));
}
void GlslProg::uniform(const std::string& name, const glm::ivec2& value) const
{
    if (const GLint loc = locate(name, Kind::IVec2); loc >= 0)
        glProgramUniform2iv(mHandle, loc, 1, glm::value_ptr(value));
}
void GlslProg::uniform(const std::string& name, const glm::mat3& value) const
{
    // GL_FALSE means no transpose: glm stores matrices column by column, which is the layout GL
    // expects.
    if (const GLint loc = locate(name, Kind::Mat3); loc >= 0)
        glProgramUniformMatrix3fv(mHandle, loc, 1, GL_FALSE, glm::value_ptr(value));
}
void GlslProg::uniform(const std::string& name, const glm::mat4& value) const
{
    if (const GLint loc = locate(name, Kind::Mat4); loc >= 0)
        glProgramUniformMatrix4fv(mHandle, loc, 1, GL_FALSE, glm::value_ptr(value));
}

void GlslProg::uniformBlock(const std::string& name, GLuint binding) const
{
    // Blocks are looked up in GL on every call rather than in the tables, which hold only uniforms
    // with a location.
    const GLuint index = glGetUniformBlockIndex(mHandle, name.c_str());
    if (index == GL_INVALID_INDEX) {
        if (mLoggedNames.insert(name).second)
            CI_LOG_W("uniform block \"" << name << "\" not found in program \"" << mLabel << "\"");
        return;
    }
    // Points the block at the buffer binding point; whatever buffer is bound there at draw time
    // feeds it.
    glUniformBlockBinding(mHandle, index, binding);
}

}  // namespace cinder::gl
