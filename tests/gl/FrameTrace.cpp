/*
 * Records GL draw and clear calls by swapping libepoxy's entry-point pointers for wrappers that
 * snapshot the bound GL state and then forward to the real function. Constructing a FrameTrace
 * installs the wrappers and a pass profiler that tags each call with the running pass name;
 * destroying it turns recording off and restores both. Calls are captured into one static list,
 * and only while recording() is true; draws() filters the draws out of it. Names turns GL object
 * ids reachable from an EngineProbe into readable labels for fbos, textures, vaos and programs.
 */
#include "FrameTrace.h"

#include <algorithm>

#include "TextureTable.h"
#include "platform/Batch.h"
#include "platform/Fbo.h"
#include "platform/GlslProg.h"
#include "platform/Texture.h"

namespace gltrace {
namespace {

// Reads the eight draw-buffer slots and skips GL_NONE ones, so a list position is not a slot
// index. A colour attachment gives its number (GL_COLOR_ATTACHMENT2 gives 2), the back buffer
// gives -1 and anything else gives -2.
std::vector<int> drawBufferList()
{
    std::vector<int> list;
    for (int i = 0; i < 8; ++i) {
        GLint value = GL_NONE;
        glGetIntegerv(GLenum(GL_DRAW_BUFFER0 + i), &value);
        if (value == GL_NONE)
            continue;
        if (value >= GL_COLOR_ATTACHMENT0 && value <= GL_COLOR_ATTACHMENT15)
            list.push_back(value - GL_COLOR_ATTACHMENT0);
        else if (value == GL_BACK || value == GL_BACK_LEFT)
            list.push_back(-1);
        else
            list.push_back(-2);
    }
    return list;
}

// Names the pass that runs, so each call knows its pass.
struct PassNames : cinder::gl::PassProfiler {
    // Assigning to a std::string copies the name, so the caller's string need not outlive the
    // pass.
    void begin(const char* pass) override { current = pass; }
    void end() override { current.clear(); }
    std::string current;
};

// A function-local static, so every FrameTrace and every hook share this one profiler.
PassNames& passNames()
{
    static PassNames names;
    return names;
}

// Only these seven types count as samplers, and uniformsOf records a texture unit only for them.
bool isSampler(GLenum type)
{
    switch (type) {
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW:
    case GL_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_SAMPLER_3D:
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_2D_ARRAY: return true;
    default: return false;
    }
}

// Captures the target state shared by draws and clears: the pass name, the bound draw framebuffer,
// its draw buffers, the viewport and the depth write mask.
Call target(Call::Kind kind)
{
    Call call;
    call.kind = kind;
    call.pass = passNames().current;
    GLint fbo = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    call.fbo = GLuint(fbo);
    call.drawBuffers = drawBufferList();
    glGetIntegerv(GL_VIEWPORT, &call.viewport[0]);
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    call.depthMask = mask == GL_TRUE;
    return call;
}

// A result of 0 means the type is not float-based, which sends uniformsOf on to the unsigned and
// then the int branch. For example, a mat3 gives 9.
int floatComponents(GLenum type)
{
    switch (type) {
    case GL_FLOAT: return 1;
    case GL_FLOAT_VEC2: return 2;
    case GL_FLOAT_VEC3: return 3;
    case GL_FLOAT_VEC4: return 4;
    case GL_FLOAT_MAT2: return 4;
    case GL_FLOAT_MAT3: return 9;
    case GL_FLOAT_MAT4: return 16;
    case GL_FLOAT_MAT2x3:
    case GL_FLOAT_MAT3x2: return 6;
    case GL_FLOAT_MAT2x4:
    case GL_FLOAT_MAT4x2: return 8;
    case GL_FLOAT_MAT3x4:
    case GL_FLOAT_MAT4x3: return 12;
    default: return 0;
    }
}

// The default of 1 covers int, bool, the sampler types and any other type that reaches this
// branch.
int intComponents(GLenum type)
{
    switch (type) {
    case GL_INT_VEC2:
    case GL_BOOL_VEC2: return 2;
    case GL_INT_VEC3:
    case GL_BOOL_VEC3: return 3;
    case GL_INT_VEC4:
    case GL_BOOL_VEC4: return 4;
    default: return 1;  // int, bool and every sampler type
    }
}

// A result of 0 sends uniformsOf on to the signed int branch.
int uintComponents(GLenum type)
{
    switch (type) {
    case GL_UNSIGNED_INT: return 1;
    case GL_UNSIGNED_INT_VEC2: return 2;
    case GL_UNSIGNED_INT_VEC3: return 3;
    case GL_UNSIGNED_INT_VEC4: return 4;
    default: return 0;
    }
}

// The program's default-block uniforms by name; the units its samplers read into `samplerUnits`.
std::map<std::string, std::vector<double>> uniformsOf(GLuint program, std::vector<int>& samplerUnits)
{
    std::map<std::string, std::vector<double>> values;
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLuint i = 0; i < GLuint(count); ++i) {
        char name[256];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = GL_NONE;
        glGetActiveUniform(program, i, sizeof name, &length, &size, &type, name);
        GLint block = -1;
        glGetActiveUniformsiv(program, 1, &i, GL_UNIFORM_BLOCK_INDEX, &block);
        // Members of uniform blocks are skipped, so only default-block uniforms are kept.
        if (block != -1)
            continue;
        std::string key(name, std::size_t(length));
        // Strips a trailing "[0]", so "weights[0]" is keyed "weights". The location still comes
        // from the raw name, so only the first element is read.
        if (key.size() > 3 && key.compare(key.size() - 3, 3, "[0]") == 0)
            key.resize(key.size() - 3);
        const GLint location = glGetUniformLocation(program, name);
        // Active uniforms without a location are dropped before values[key] is created, so they
        // leave no empty entry.
        if (location < 0)
            continue;
        std::vector<double>& out = values[key];
        if (const int n = floatComponents(type)) {
            // Sixteen floats hold the largest case, a mat4.
            GLfloat v[16] = {};
            glGetUniformfv(program, location, v);
            out.assign(v, v + n);
        } else if (const int u = uintComponents(type)) {
            GLuint v[4] = {};
            glGetUniformuiv(program, location, v);
            out.assign(v, v + u);
        } else {
            GLint v[4] = {};
            glGetUniformiv(program, location, v);
            out.assign(v, v + intComponents(type));
            // For a sampler, the integer value is the texture unit it reads.
            if (isSampler(type))
                samplerUnits.push_back(v[0]);
        }
    }
    return values;
}

void recordDraw(GLsizei instances)
{
    if (!FrameTrace::recording())
        return;
    // Takes the target snapshot first, then adds the draw-specific state: program, VAO, textures,
    // blend, depth, cull, polygon mode and uniforms.
    Call call = target(Call::Draw);
    call.instances = instances;
    GLint value = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    call.program = GLuint(value);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    call.vao = GLuint(value);
    // Walking the units changes the active texture unit. It is saved here and restored after the
    // loop, so the forwarded draw and the caller see the unit they set.
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int unit = 0; unit < kUnits; ++unit) {
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
        call.textures[std::size_t(unit)] = GLuint(value);
    }
    glActiveTexture(GLenum(active));
    call.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    call.blendSrc = GLenum(value);
    glGetIntegerv(GL_BLEND_DST_RGB, &value);
    call.blendDst = GLenum(value);
    call.depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
    call.cull = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    call.cullFace = GLenum(value);
    // GL_POLYGON_MODE may write two values, so the buffer holds two and only the first is kept.
    GLint modes[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    call.polygonMode = GLenum(modes[0]);
    // With no program bound (id 0), attribute and uniform queries are skipped.
    if (call.program) {
        const GLint colour = glGetAttribLocation(call.program, "ciColor");
        if (colour >= 0) {
            GLint enabled = 0;
            glGetVertexAttribiv(GLuint(colour), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
            // When ciColor exists but its array is disabled, the constant current attribute value
            // supplies the colour, so that value is recorded.
            if (!enabled) {
                call.hasColor = true;
                glGetVertexAttribfv(GLuint(colour), GL_CURRENT_VERTEX_ATTRIB, &call.color[0]);
            }
        }
        call.uniforms = uniformsOf(call.program, call.sampledUnits);
    }
    FrameTrace::calls().push_back(std::move(call));
}

// depthValue is null unless it comes from glClearBufferfv; otherwise the current clear depth is
// read. A drawBuffer of -1 records no specific buffer.
void recordClear(bool colour, bool depth, const GLfloat* depthValue, int drawBuffer)
{
    if (!FrameTrace::recording())
        return;
    Call call = target(Call::Clear);
    call.clearsColor = colour;
    call.clearsDepth = depth;
    if (depth) {
        GLfloat d = 1.0f;
        if (depthValue)
            d = *depthValue;
        else
            glGetFloatv(GL_DEPTH_CLEAR_VALUE, &d);
        // Clamped to [0, 1], the range a depth clear value is limited to.
        call.clearDepth = std::clamp(d, 0.0f, 1.0f);
    }
    if (drawBuffer >= 0)
        call.clearedBuffers.push_back(drawBuffer);
    FrameTrace::calls().push_back(std::move(call));
}

// Each wrapper records, then calls the entry point it replaced with that one back in the
// pointer: libepoxy's first-call resolver calls through the pointer after filling it in.
#define TRACE_HOOK(name, params, args, record)        \
    decltype(epoxy_##name) original_##name = nullptr; \
    void EPOXY_CALLSPEC hooked_##name params          \
    {                                                 \
        record;                                       \
        epoxy_##name = original_##name;               \
        original_##name args;                         \
        original_##name = epoxy_##name;               \
        epoxy_##name = &hooked_##name;                \
    }

// Instanced draws pass their instance count and plain draws pass 0. The clear wrappers pass a draw
// buffer only for colour clears, and glClearBufferiv never records a depth clear.
TRACE_HOOK(glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count), recordDraw(0))
TRACE_HOOK(glDrawArraysInstanced, (GLenum mode, GLint first, GLsizei count, GLsizei n), (mode, first, count, n),
           recordDraw(n))
TRACE_HOOK(glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices), (mode, count, type, indices),
           recordDraw(0))
TRACE_HOOK(glDrawElementsInstanced, (GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei n),
           (mode, count, type, indices, n), recordDraw(n))
TRACE_HOOK(glClear, (GLbitfield mask), (mask),
           recordClear((mask & GL_COLOR_BUFFER_BIT) != 0, (mask & GL_DEPTH_BUFFER_BIT) != 0, nullptr, -1))
TRACE_HOOK(glClearBufferfv, (GLenum buffer, GLint drawbuffer, const GLfloat* value), (buffer, drawbuffer, value),
           recordClear(buffer == GL_COLOR, buffer == GL_DEPTH, buffer == GL_DEPTH ? value : nullptr,
                       buffer == GL_COLOR ? drawbuffer : -1))
TRACE_HOOK(glClearBufferiv, (GLenum buffer, GLint drawbuffer, const GLint* value), (buffer, drawbuffer, value),
           recordClear(buffer == GL_COLOR, false, nullptr, buffer == GL_COLOR ? drawbuffer : -1))

#undef TRACE_HOOK

template <class F>
void install(F& slot, F& original, F hook)
{
    // The previous pointer is kept so the wrapper can forward to it and the destructor can put it
    // back.
    original = slot;
    slot = hook;
}

}  // namespace

// The list is static and nothing here empties it, so calls from earlier traces stay unless the
// caller clears them.
std::vector<Call>& FrameTrace::calls()
{
    static std::vector<Call> list;
    return list;
}

// Returned by reference so callers switch recording on and off. It starts false, so installing the
// hooks alone records nothing.
bool& FrameTrace::recording()
{
    static bool on = false;
    return on;
}

// One list of hooked entry points drives both install and removal, so the two stay matched.
#define TRACE_ALL(action)            \
    action(glDrawArrays);            \
    action(glDrawArraysInstanced);   \
    action(glDrawElements);          \
    action(glDrawElementsInstanced); \
    action(glClear);                 \
    action(glClearBufferfv);         \
    action(glClearBufferiv)

// The previous profiler is kept for the destructor to restore.
FrameTrace::FrameTrace() : mPrevious(cinder::gl::passProfiler())
{
    cinder::gl::setPassProfiler(&passNames());
#define INSTALL(name) install(epoxy_##name, original_##name, &hooked_##name)
    TRACE_ALL(INSTALL);
#undef INSTALL
}

FrameTrace::~FrameTrace()
{
    // The flag is global and the calls list outlives this object, so recording is switched off
    // before the hooks come out.
    recording() = false;
    cinder::gl::setPassProfiler(mPrevious);
#define REMOVE(name) epoxy_##name = original_##name
    TRACE_ALL(REMOVE);
#undef REMOVE
}

#undef TRACE_ALL

// Returns copies of the draws, in recorded order.
std::vector<Call> FrameTrace::draws() const
{
    std::vector<Call> list;
    for (const Call& call : calls())
        if (call.kind == Call::Draw)
            list.push_back(call);
    return list;
}

// Builds the id-to-label maps from the probe's render targets, the texture table and the batches.
Names::Names(const EngineProbe& probe)
{
    const std::pair<const char*, cinder::gl::FboRef> targets[] = {
        {"gBuffer", probe.gBuffer()},   {"lightBuffer", probe.lightBuffer()},
        {"ao", probe.aoTarget()},       {"saoDepth", probe.saoDepth()},
        {"rays", probe.rays()},         {"rayDepth", probe.rayDepth()},
        {"emissive", probe.emissive()}, {"shadowMap", probe.shadowMap()}};
    // Framebuffer 0 is the default framebuffer.
    fbos[0] = "window";
    for (const auto& [name, fbo] : targets) {
        if (!fbo)
            continue;
        // Colour attachments 0 to 3 are labelled like "gBuffer.0" and depth textures like
        // "gBuffer.depth". Targets the probe does not return are skipped.
        fbos[fbo->getId()] = name;
        for (int i = 0; i < 4; ++i)
            if (const cinder::gl::Texture2dRef texture = fbo->getTexture2d(GLenum(GL_COLOR_ATTACHMENT0 + i)))
                textures[texture->getId()] = std::string(name) + "." + std::to_string(i);
        if (const cinder::gl::Texture2dRef depth = fbo->getDepthTexture())
            textures[depth->getId()] = std::string(name) + ".depth";
    }
    // Table entries 201 to 218 that exist are labelled "IMAGE 201" and so on.
    for (int id = 201; id <= 218; ++id)
        if (const cinder::gl::Texture2dRef& image = TextureTable::byId(probe.a, id))
            textures[image->getId()] = "IMAGE " + std::to_string(id);
    for (const auto& [name, batch] : probe.batches()) {
        if (!batch)
            continue;
        // operator[] lets a later batch with the same VAO replace the name.
        vaos[batch->getVaoId()] = name;
        programs.emplace(batch->getGlslProg()->getHandle(), name);  // the first batch names a shared program
    }
}

std::string Names::fbo(GLuint id) const
{
    const auto it = fbos.find(id);
    // Unknown ids fall back to "fbo#" plus the number, for example "fbo#7".
    return it != fbos.end() ? it->second : "fbo#" + std::to_string(id);
}

std::string Names::texture(GLuint id) const
{
    // Id 0 means no texture is bound on that unit.
    if (id == 0)
        return "-";
    const auto it = textures.find(id);
    return it != textures.end() ? it->second : "texture#" + std::to_string(id);
}

std::string Names::batch(const Call& draw) const
{
    // A known VAO names the draw directly. Otherwise the label becomes, for example, "vao#5 with
    // sky's program" or "vao#5 with program#12".
    if (const auto it = vaos.find(draw.vao); it != vaos.end())
        return it->second;
    const auto it = programs.find(draw.program);
    return "vao#" + std::to_string(draw.vao) + " with " +
           (it != programs.end() ? it->second + "'s program" : "program#" + std::to_string(draw.program));
}

}  // namespace gltrace
