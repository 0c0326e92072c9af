/*
 * Sets up a hidden-window GL context, builds colour-grade programs from embedded fragment
 * resources plus a pass-through vertex stage, and draws them into float framebuffers that can be
 * read back. Every GL call here needs the context that withGl makes current. assembleStage shapes
 * each stage's text, and compileStage and buildProgram turn it into a linked Program that carries
 * its log on failure. drawColor binds a program, its uniforms and four texture units, then draws a
 * Quad over a Target. Program, Texture, Target and Quad each own their GL names and delete them in
 * their destructors.
 */
#include "ColorHarness.h"

#include <stdexcept>

#include "platform/App.h"
#include "platform/Resources.h"

namespace colortest {

namespace {

// An App with an empty body; launching it serves only to get a window and its GL context for the
// afterSetup callback in withGl.
struct ContextOnlyApp : cinder::app::App {};

// Returns the compiled shader's name, or 0 after deleting it and appending its info log to log
// with a "vertex: " or "fragment: " prefix. Any stage other than GL_VERTEX_SHADER is labelled
// fragment.
GLuint compileStage(GLenum stage, const std::string& text, std::string& log)
{
    const GLuint shader = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The buffer has at least one byte, so data() is writable even when the reported length is
        // 0. The log's terminating NUL stays inside the string and is appended to log with it.
        std::string message(std::size_t(length > 0 ? length : 1), '\0');
        glGetShaderInfoLog(shader, GLsizei(message.size()), nullptr, message.data());
        log += (stage == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + message;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

// Opens a 64 x 48 hidden window, runs body from afterSetup and quits right after, so body runs at
// most once. ran stays false, and so does the result, when launch returns without reaching
// afterSetup or when body throws.
bool withGl(const std::function<void()>& body)
{
    bool ran = false;
    cinder::app::LaunchOptions options;
    options.windowSize = glm::ivec2(64, 48);
    options.fullScreen = false;
    options.hidden = true;
    options.afterSetup = [&](cinder::app::App& app) {
        body();
        ran = true;
        app.quit();
    };
    cinder::app::launch<ContextOnlyApp>("color programs", nullptr, options);
    return ran;
}

// Built on the first call and returned by reference afterwards. Each entry pairs a resource id and
// label with the version that assembleStage uses only when the source has no #version line of its
// own.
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

// Linear search by id. An id missing from the table, such as 78, throws std::out_of_range instead
// of returning a fallback.
const ColorProgramInfo& colorProgram(int id)
{
    for (const ColorProgramInfo& info : colorPrograms())
        if (info.id == id)
            return info;
    throw std::out_of_range("no colour program " + std::to_string(id));
}

// Only ResourceLoadExc becomes an empty string. buildColorProgram treats empty text as missing, so
// an embedded but empty source looks the same as an absent one.
std::string embeddedText(const std::string& label, int id)
{
    try {
        return std::string(cinder::app::loadResource(label, id, "FRAG")->text());
    } catch (const cinder::ResourceLoadExc&) {
        return {};
    }
}

// Splits on '\n' and lifts any line whose first non-blank text is #version to the top, dropping it
// from the body; if there are several, the last one wins. Example: "  #version 430\nvoid main(){}"
// with version 330 and {"TEX_COORD"} gives "#version 430\n#define TEX_COORD\nvoid main(){}\n".
std::string assembleStage(std::string_view source, int version, const std::vector<std::string>& defines)
{
    std::string versionLine = "#version " + std::to_string(version);
    std::string rest;
    std::size_t pos = 0;
    while (pos < source.size()) {
        std::size_t end = source.find('\n', pos);
        if (end == std::string_view::npos)
            end = source.size();
        const std::string_view line = source.substr(pos, end - pos);
        const std::size_t first = line.find_first_not_of(" \t");
        // An empty or whitespace-only line has no non-blank character, so it is kept in the body
        // unchanged.
        if (first != std::string_view::npos && line.substr(first).starts_with("#version"))
            versionLine = std::string(line.substr(first));
        else
            rest.append(line).append("\n");
        // Each kept line gets a newline. A source ending in '\n' leaves the loop exactly at
        // size(), without adding an empty line.
        pos = end + 1;
    }
    // The version line must come first because GLSL allows only whitespace and comments before
    // #version, so the defines follow it.
    std::string text = versionLine + "\n";
    for (const std::string& define : defines)
        text += "#define " + define + "\n";
    return text + rest;
}

// Has no #version line, so assembleStage gives it the colour program's own version. ciPosition and
// ciTexCoord0 are the names buildProgram binds to attributes 0 and 1, which Quad fills.
const char* const kPassThroughVertex = R"(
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

// Deletes the program this object already owns before taking other's. It zeroes other's id so only
// one destructor deletes the name; self-assignment does nothing.
Program& Program::operator=(Program&& other) noexcept
{
    if (this != &other) {
        if (mId)
            glDeleteProgram(mId);
        mId = other.mId;
        mLog = std::move(other.mLog);
        other.mId = 0;
    }
    return *this;
}

Program::~Program()
{
    if (mId)
        glDeleteProgram(mId);
}

// Both stages are compiled before either is checked, so log can hold both stages' messages. On
// failure glDeleteShader ignores a 0 name, and the returned Program has id 0 with the collected
// log.
Program buildProgram(std::string_view vertexSource, std::string_view fragmentSource, int version,
                     const std::vector<std::string>& defines)
{
    std::string log;
    const GLuint vertex = compileStage(GL_VERTEX_SHADER, assembleStage(vertexSource, version, defines), log);
    const GLuint fragment = compileStage(GL_FRAGMENT_SHADER, assembleStage(fragmentSource, version, defines), log);
    if (!vertex || !fragment) {
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        Program failed;
        failed.setLog(log);
        return failed;
    }
    const GLuint id = glCreateProgram();
    glAttachShader(id, vertex);
    glAttachShader(id, fragment);
    // Attribute bindings take effect only at link time, so they come before glLinkProgram;
    // locations 0 and 1 match Quad's position and texture-coordinate attributes.
    glBindAttribLocation(id, 0, "ciPosition");
    glBindAttribLocation(id, 1, "ciTexCoord0");
    glLinkProgram(id);
    // Attached shaders are only flagged by glDeleteShader and freed with the program, so the
    // linked program keeps working after this.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(id, GL_INFO_LOG_LENGTH, &length);
        std::string message(std::size_t(length > 0 ? length : 1), '\0');
        glGetProgramInfoLog(id, GLsizei(message.size()), nullptr, message.data());
        glDeleteProgram(id);
        Program failed;
        failed.setLog("link: " + message);
        return failed;
    }
    return Program(id);
}

// A missing or empty embedded source returns an empty Program whose log names the label, without
// calling the compiler.
Program buildColorProgram(const ColorProgramInfo& info)
{
    const std::string fragment = embeddedText(info.label, info.id);
    if (fragment.empty()) {
        Program missing;
        missing.setLog(std::string("no embedded source ") + info.label);
        return missing;
    }
    return buildProgram(kPassThroughVertex, fragment, info.version, {"TEX_COORD"});
}

// Rejects a pixel count other than width x height before any GL call, so the throw leaves no
// texture behind. pixels[0] fills the bottom-left texel. Nearest filtering with edge clamping
// returns stored texels unblended, and the function leaves GL_TEXTURE_2D unbound on the active
// unit.
Texture::Texture(int width, int height, const std::vector<glm::vec4>& pixels)
{
    if (pixels.size() != std::size_t(width) * std::size_t(height))
        throw std::invalid_argument("texture pixel count does not match its size");
    glGenTextures(1, &mId);
    glBindTexture(GL_TEXTURE_2D, mId);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, pixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
}

Texture::~Texture()
{
    if (mId)
        glDeleteTextures(1, &mId);
}

// Allocates immutable single-level storage and attaches it as colour attachment 0. On an
// incomplete framebuffer both names are deleted before throwing, because no destructor runs for a
// constructor that throws.
Target::Target(int width, int height, GLenum format) : mWidth(width), mHeight(height)
{
    glGenTextures(1, &mTexture);
    glBindTexture(GL_TEXTURE_2D, mTexture);
    glTexStorage2D(GL_TEXTURE_2D, 1, format, width, height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &mFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTexture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteFramebuffers(1, &mFbo);
        glDeleteTextures(1, &mTexture);
        throw std::runtime_error("incomplete framebuffer");
    }
}

Target::~Target()
{
    glDeleteFramebuffers(1, &mFbo);
    glDeleteTextures(1, &mTexture);
}

// Returns width x height RGBA floats with row 0 at the bottom. Pack alignment 1 stops rows from
// being padded, and it stays set to 1 afterwards.
std::vector<glm::vec4> Target::read() const
{
    std::vector<glm::vec4> pixels(std::size_t(mWidth) * std::size_t(mHeight));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, mFbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_FLOAT, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
}

Quad::Quad()
{
    // x, y, u, v as a strip.
    const float vertices[] = {-1, -1, 0, 0, 1, -1, 1, 0, -1, 1, 0, 1, 1, 1, 1, 1};
    // Attribute 0 takes x, y and attribute 1 takes u, v from the same 16-byte stride. ciPosition
    // is a vec4, so its unsupplied z and w read as 0 and 1.
    glGenVertexArrays(1, &mVao);
    glGenBuffers(1, &mVbo);
    glBindVertexArray(mVao);
    glBindBuffer(GL_ARRAY_BUFFER, mVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

Quad::~Quad()
{
    glDeleteBuffers(1, &mVbo);
    glDeleteVertexArrays(1, &mVao);
}

void Quad::draw() const
{
    glBindVertexArray(mVao);
    // Four strip vertices make two triangles that cover the clip-space square from -1 to 1.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray(0);
}

// glGetUniformLocation returns -1 for a uniform the program lacks, and glUniform* ignores -1, so
// each uniform is set only where the program uses it. A zero resolution becomes the target's size,
// so a 96 x 54 target gives (96, 54, 1).
void drawColor(const Program& program, const Quad& quad, const Target& target, const ColorInputs& inputs)
{
    const GLuint id = program.id();
    glUseProgram(id);
    const glm::mat4 identity(1.0f);
    glUniformMatrix4fv(glGetUniformLocation(id, "ciModelViewProjection"), 1, GL_FALSE, &identity[0][0]);
    glUniform1f(glGetUniformLocation(id, "iGlobalTime"), inputs.globalTime);
    const glm::vec3 resolution = inputs.resolution == glm::vec3(0.0f)
                                     ? glm::vec3(float(target.width()), float(target.height()), 1.0f)
                                     : inputs.resolution;
    glUniform3f(glGetUniformLocation(id, "iResolution"), resolution.x, resolution.y, resolution.z);
    glUniform1i(glGetUniformLocation(id, "uSampler"), 0);
    glUniform1i(glGetUniformLocation(id, "iChannel1"), 1);
    glUniform1i(glGetUniformLocation(id, "iChannel2"), 2);
    glUniform1i(glGetUniformLocation(id, "iChannel3"), 3);

    // Units 0 to 3 match the sampler values set just above. An id of 0 leaves a unit with no
    // texture.
    const GLuint units[] = {inputs.scene, inputs.channel1, inputs.channel2, inputs.channel3};
    for (int unit = 0; unit < 4; ++unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, units[unit]);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo());
    glViewport(0, 0, target.width(), target.height());
    // With depth testing and blending off, each fragment overwrites the target, so a read gives
    // the program's output alone.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    quad.draw();

    // Descending order leaves texture unit 0 active for later binds.
    for (int unit = 3; unit >= 0; --unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
}

}  // namespace colortest
