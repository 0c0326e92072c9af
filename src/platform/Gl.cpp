/*
 * Keeps the layer's GL state in one place: the current colour, a model/view/projection triple with
 * two save stacks, and thin wrappers that clear, set viewports and report errors. The matrix
 * functions change only CPU copies, which drawing code reads back through the getters. A
 * generation counter, bumped by contextCreated and contextDestroying, lets wrappers such as
 * GlslProg check the context they were made in before deleting GL objects. GL errors reach a
 * debug-output callback that is installed when a context is created. They are counted atomically
 * and logged once per distinct text. Each scoped guard reads GL state in its constructor and
 * writes it back in its destructor, so guards nest as scopes do.
 */
#include "platform/Gl.h"

#include <SDL.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/Batch.h"
#include "platform/Camera.h"
#include "platform/Fbo.h"
#include "platform/GlslProg.h"
#include "platform/Log.h"
#include "platform/Texture.h"

namespace cinder::gl {
namespace {

// Starts as opaque black, and contextCreated resets it to that. ScopedColor saves and restores it
// without any GL call.
ColorA gCurrentColor{0.0f, 0.0f, 0.0f, 1.0f};

// The three matrices form one value, so pushMatrices saves them as a unit.
struct Matrices {
    glm::mat4 model{1.0f}, view{1.0f}, projection{1.0f};
};
Matrices gMatrices;
// The two stacks are separate: a popModelMatrix never takes an entry made by pushMatrices, so each
// kind of push needs its own kind of pop. contextCreated empties both.
std::vector<Matrices> gMatrixStack;
std::vector<glm::mat4> gModelStack;

// Rises by one on every create and destroy. Before any context it is 1; contextCreated makes it 2,
// and objects made then record 2; contextDestroying makes it 3, after which isContextCurrent(2) is
// false.
std::uint64_t gGeneration = 1;
bool gContextAlive = false;

// Atomic because the callback may run on a driver thread while getReportedErrorCount reads on the
// main thread.
std::atomic<std::uint64_t> gReportedErrors{0};
std::mutex gErrorMessagesMutex;
std::set<std::string> gErrorMessages;  // the distinct ones logged so far

// The GL may call this from any of its threads, after the call that failed has returned.
void GLAPIENTRY onDebugMessage(GLenum source, GLenum type, GLuint, GLenum, GLsizei length, const GLchar* message,
                               const void*)
{
    // Only errors count, and shader-compiler messages are dropped even when typed as errors.
    if (type != GL_DEBUG_TYPE_ERROR || source == GL_DEBUG_SOURCE_SHADER_COMPILER)
        return;
    ++gReportedErrors;
    // A negative length means the message ends at its null byte; otherwise exactly length bytes
    // are taken.
    std::string text = length >= 0 ? std::string(message, std::size_t(length)) : std::string(message);
    {
        std::lock_guard lock(gErrorMessagesMutex);
        // insert reports false for a text already seen: the count has still risen, but the log
        // line appears only once. The lock covers only the set; logging happens outside it.
        if (!gErrorMessages.insert(text).second)
            return;
    }
    CI_LOG_E("GL error: " << text);
}

// Only errors are enabled, so while none occurs the GL formats and delivers nothing.
// A failed shader build is no GL error: the program wrappers report it with its log.
// Asynchronous on purpose: synchronous output would serialise the driver.
void installErrorReport()
{
    // Later control calls override earlier ones for the messages they match: all off, then errors
    // on, then the shader-compiler source off again. The result is errors from every source except
    // the shader compiler. The callback is set before output is enabled.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glDebugMessageControl(GL_DEBUG_SOURCE_SHADER_COMPILER, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
    glDebugMessageCallback(onDebugMessage, nullptr);
    glEnable(GL_DEBUG_OUTPUT);
}

}  // namespace

void enableVerticalSync(bool enable) { SDL_GL_SetSwapInterval(enable ? 1 : 0); }
void color(float r, float g, float b, float a) { gCurrentColor = {r, g, b, a}; }
void color(const ColorA& value) { gCurrentColor = value; }
const ColorA& getCurrentColor() { return gCurrentColor; }

// --- Matrices ---

void pushMatrices() { gMatrixStack.push_back(gMatrices); }

void popMatrices()
{
    // An unmatched pop logs and leaves the matrices as they are, so back() is never called on an
    // empty stack.
    if (gMatrixStack.empty()) {
        CI_LOG_E("popMatrices without a matching push");
        return;
    }
    gMatrices = gMatrixStack.back();
    gMatrixStack.pop_back();
}

void pushModelMatrix() { gModelStack.push_back(gMatrices.model); }

void popModelMatrix()
{
    // Same guard as popMatrices, for the model-only stack.
    if (gModelStack.empty()) {
        CI_LOG_E("popModelMatrix without a matching push");
        return;
    }
    gMatrices.model = gModelStack.back();
    gModelStack.pop_back();
}

void setMatrices(const CameraPersp& camera)
{
    // Any earlier translate, scale or rotate is discarded.
    gMatrices.model = glm::mat4(1.0f);
    gMatrices.view = camera.getViewMatrix();
    gMatrices.projection = camera.getProjectionMatrix();
}

void setMatricesWindow(glm::ivec2 size, bool originUpperLeft)
{
    gMatrices.model = glm::mat4(1.0f);
    gMatrices.view = glm::mat4(1.0f);
    const float w = float(size.x), h = float(size.y);
    // With originUpperLeft, bottom is h and top is 0, so window y=0 maps to clip +1. For an
    // 800x600 window, (0,0) lands at clip (-1,1) and (800,600) at (1,-1).
    gMatrices.projection =
        originUpperLeft ? glm::ortho(0.0f, w, h, 0.0f, -1.0f, 1.0f) : glm::ortho(0.0f, w, 0.0f, h, -1.0f, 1.0f);
}

void setModelMatrix(const glm::mat4& m) { gMatrices.model = m; }
void setViewMatrix(const glm::mat4& m) { gMatrices.view = m; }
void setProjectionMatrix(const glm::mat4& m) { gMatrices.projection = m; }
// Right multiplication makes the latest call act on vertices first: translate(t) then scale(s)
// gives T*S, which scales a vertex before moving it.
void multModelMatrix(const glm::mat4& m) { gMatrices.model = gMatrices.model * m; }
void translate(const glm::vec2& v) { translate(glm::vec3(v, 0.0f)); }
void translate(const glm::vec3& v) { gMatrices.model = glm::translate(gMatrices.model, v); }
void scale(const glm::vec2& v) { scale(glm::vec3(v, 1.0f)); }
void scale(const glm::vec3& v) { gMatrices.model = glm::scale(gMatrices.model, v); }
void rotate(float radians, const glm::vec3& axis) { gMatrices.model = glm::rotate(gMatrices.model, radians, axis); }
const glm::mat4& getModelMatrix() { return gMatrices.model; }
const glm::mat4& getViewMatrix() { return gMatrices.view; }
const glm::mat4& getProjectionMatrix() { return gMatrices.projection; }
glm::mat4 getModelView() { return gMatrices.view * gMatrices.model; }
glm::mat4 getModelViewProjection() { return gMatrices.projection * gMatrices.view * gMatrices.model; }
// The inverse-transpose keeps normals perpendicular to surfaces when the model-view scales
// unevenly. For a pure rotation it equals the rotation itself.
glm::mat3 calcNormalMatrix() { return glm::inverseTranspose(glm::mat3(getModelView())); }

// --- Depth, draw buffers, clearing, viewport ---

void enableDepthRead() { glEnable(GL_DEPTH_TEST); }
void disableDepthRead() { glDisable(GL_DEPTH_TEST); }
void enableDepthWrite() { glDepthMask(GL_TRUE); }
void disableDepthWrite() { glDepthMask(GL_FALSE); }
void drawBuffer(GLenum buffer) { glDrawBuffer(buffer); }
void drawBuffers(const std::vector<GLenum>& buffers) { glDrawBuffers(GLsizei(buffers.size()), buffers.data()); }
void clearDepth(float depth) { glClearDepth(depth); }

void clear(const ColorA& color, bool clearDepth)
{
    GLint drawFbo = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    // glClear leaves integer colour buffers undefined; those are cleared one by one.
    bool anyInteger = false;
    GLint maxDrawBuffers = 0;
    std::vector<std::pair<GLint, GLint>> buffers;  // draw-buffer index, component type
    // Only a bound framebuffer is inspected. For the window (binding 0), buffers stays empty and
    // anyInteger false, so the plain glClear path runs.
    if (drawFbo != 0) {
        glGetIntegerv(GL_MAX_DRAW_BUFFERS, &maxDrawBuffers);
        for (GLint i = 0; i < maxDrawBuffers; ++i) {
            GLint attachment = GL_NONE;
            // Each draw-buffer slot is checked; slots selecting nothing, and attachment points
            // with nothing attached, are skipped.
            glGetIntegerv(GL_DRAW_BUFFER0 + i, &attachment);
            if (attachment == GL_NONE)
                continue;
            GLint objectType = GL_NONE, componentType = GL_FLOAT;
            glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GLenum(attachment),
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &objectType);
            if (objectType == GL_NONE)
                continue;
            glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GLenum(attachment),
                                                  GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &componentType);
            anyInteger = anyInteger || componentType == GL_INT || componentType == GL_UNSIGNED_INT;
            // The slot index i is stored rather than the attachment enum, because glClearBuffer
            // addresses colour buffers by draw-buffer index.
            buffers.emplace_back(i, componentType);
        }
    }

    GLboolean depthMask = GL_TRUE;
    // A depth clear obeys the depth write mask, so the mask is forced on for the clear and the
    // saved value is put back after it.
    if (clearDepth) {
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glDepthMask(GL_TRUE);
    }
    if (!anyInteger) {
        glClearColor(color.r, color.g, color.b, color.a);
        glClear(GL_COLOR_BUFFER_BIT | (clearDepth ? GL_DEPTH_BUFFER_BIT : 0));
    } else {
        const GLfloat f[4] = {color.r, color.g, color.b, color.a};
        // Integer buffers get the colour truncated. (1.7, -2, 0, 1) gives signed {1, -2, 0, 1} and
        // unsigned {1, 0, 0, 1}; negatives are clamped to 0 first because converting a negative
        // float to an unsigned integer is undefined in C++.
        const GLint si[4] = {GLint(color.r), GLint(color.g), GLint(color.b), GLint(color.a)};
        const GLuint ui[4] = {GLuint(std::max(color.r, 0.0f)), GLuint(std::max(color.g, 0.0f)),
                              GLuint(std::max(color.b, 0.0f)), GLuint(std::max(color.a, 0.0f))};
        // In this path every recorded buffer, float ones included, is cleared per index, since
        // glClear is not used for colour here.
        for (const auto& [index, type] : buffers) {
            if (type == GL_INT)
                glClearBufferiv(GL_COLOR, index, si);
            else if (type == GL_UNSIGNED_INT)
                glClearBufferuiv(GL_COLOR, index, ui);
            else
                glClearBufferfv(GL_COLOR, index, f);
        }
        // Depth alone still goes through glClear, because only colour needed per-buffer handling.
        if (clearDepth)
            glClear(GL_DEPTH_BUFFER_BIT);
    }
    if (clearDepth)
        glDepthMask(depthMask);
}

void viewport(glm::ivec2 origin, glm::ivec2 size) { glViewport(origin.x, origin.y, size.x, size.y); }

std::pair<glm::ivec2, glm::ivec2> getViewport()
{
    GLint v[4] = {};
    glGetIntegerv(GL_VIEWPORT, v);
    return {{v[0], v[1]}, {v[2], v[3]}};
}

GLenum getError() { return glGetError(); }
std::uint64_t getReportedErrorCount() { return gReportedErrors; }

// --- Context lifetime ---

namespace detail {

std::uint64_t contextGeneration() { return gGeneration; }
// Both conditions are needed: after contextDestroying, even an object of the latest generation
// sees false, because the bump already made its generation old.
bool isContextCurrent(std::uint64_t generation) { return gContextAlive && generation == gGeneration; }

void contextCreated(glm::ivec2 windowSize)
{
    // The generation is bumped first, so every object made during the rest of setup records the
    // new context.
    ++gGeneration;
    gContextAlive = true;
    gMatrixStack.clear();
    gModelStack.clear();
    gCurrentColor = ColorA(0, 0, 0, 1);
    installErrorReport();
    windowResized(windowSize);
}

void contextDestroying()
{
    // releaseStockShaders runs while the generation still matches, so objects freed there still
    // pass isContextCurrent. After the bump, every object from this context skips GL in its
    // destructor.
    releaseStockShaders();
    ++gGeneration;
    gContextAlive = false;
}

void forgetReportedErrors()
{
    // The callback may be inserting on another thread, so clearing takes the same lock.
    std::lock_guard lock(gErrorMessagesMutex);
    gErrorMessages.clear();
    gReportedErrors = 0;
}

void windowResized(glm::ivec2 windowSize)
{
    // GL_FRAMEBUFFER binds the window for both drawing and reading.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, windowSize.x, windowSize.y);
    setMatricesWindow(windowSize, true);
}

}  // namespace detail

// --- Scoped guards ---

ScopedFramebuffer::ScopedFramebuffer(const FboRef& fbo) : ScopedFramebuffer(fbo ? fbo->getId() : 0u)
{
    // The Fbo is told only after it is bound, since being bound for drawing is what makes its
    // mipmapped textures stale.
    if (fbo)
        fbo->markTexturesDirty();
}

ScopedFramebuffer::ScopedFramebuffer(GLuint id)
{
    // Draw and read bindings are saved apart because binding GL_FRAMEBUFFER replaces both.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &mPrevDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &mPrevRead);
    glBindFramebuffer(GL_FRAMEBUFFER, id);
}

ScopedFramebuffer::~ScopedFramebuffer()
{
    // When the two were the same, one call restores both; otherwise each target is restored
    // separately.
    if (mPrevDraw == mPrevRead) {
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(mPrevDraw));
    } else {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(mPrevDraw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(mPrevRead));
    }
}

ScopedViewport::ScopedViewport(glm::ivec2 origin, glm::ivec2 size)
{
    glGetIntegerv(GL_VIEWPORT, mPrev);
    glViewport(origin.x, origin.y, size.x, size.y);
}

ScopedViewport::~ScopedViewport() { glViewport(mPrev[0], mPrev[1], mPrev[2], mPrev[3]); }

ScopedFaceCulling::ScopedFaceCulling(bool enable, GLenum face) : mPrevEnabled(glIsEnabled(GL_CULL_FACE))
{
    glGetIntegerv(GL_CULL_FACE_MODE, &mPrevFace);
    if (enable)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
    glCullFace(face);
}

ScopedFaceCulling::~ScopedFaceCulling()
{
    if (mPrevEnabled)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
    glCullFace(GLenum(mPrevFace));
}

void ScopedBlend::save()
{
    // All four factors are saved separately, so a separate colour and alpha function survives even
    // though ScopedBlend(src, dst) sets one with glBlendFunc.
    mPrevEnabled = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &mPrevSrcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &mPrevDstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &mPrevSrcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &mPrevDstAlpha);
}

// Only the enable switch changes here; the destructor still rewrites the saved function, which
// leaves it unchanged.
ScopedBlend::ScopedBlend(bool enable)
{
    save();
    if (enable)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
}

ScopedBlend::ScopedBlend(GLenum src, GLenum dst)
{
    save();
    glEnable(GL_BLEND);
    glBlendFunc(src, dst);
}

ScopedBlend::~ScopedBlend()
{
    if (mPrevEnabled)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    glBlendFuncSeparate(GLenum(mPrevSrcRgb), GLenum(mPrevDstRgb), GLenum(mPrevSrcAlpha), GLenum(mPrevDstAlpha));
}

ScopedPolygonMode::ScopedPolygonMode(GLenum mode)
{
    glGetIntegerv(GL_POLYGON_MODE, mPrev);
    glPolygonMode(GL_FRONT_AND_BACK, mode);
}

ScopedPolygonMode::~ScopedPolygonMode() { glPolygonMode(GL_FRONT_AND_BACK, GLenum(mPrev[0])); }

ScopedColor::ScopedColor(const ColorA& c) : mPrev(gCurrentColor) { gCurrentColor = c; }
ScopedColor::~ScopedColor() { gCurrentColor = mPrev; }

ScopedTextureBind::ScopedTextureBind(const Texture2dRef& texture, GLuint unit)
    : ScopedTextureBind(GL_TEXTURE_2D, texture ? texture->getId() : 0u, unit)
{
}

namespace {
GLenum bindingQuery(GLenum target)
{
    // GL_TEXTURE_2D and any target not listed use the 2D binding query.
    switch (target) {
    case GL_TEXTURE_1D: return GL_TEXTURE_BINDING_1D;
    case GL_TEXTURE_3D: return GL_TEXTURE_BINDING_3D;
    case GL_TEXTURE_CUBE_MAP: return GL_TEXTURE_BINDING_CUBE_MAP;
    case GL_TEXTURE_2D_ARRAY: return GL_TEXTURE_BINDING_2D_ARRAY;
    case GL_TEXTURE_RECTANGLE: return GL_TEXTURE_BINDING_RECTANGLE;
    default: return GL_TEXTURE_BINDING_2D;
    }
}
}  // namespace

ScopedTextureBind::ScopedTextureBind(GLenum target, GLuint id, GLuint unit) : mTarget(target), mUnit(unit)
{
    glGetIntegerv(GL_ACTIVE_TEXTURE, &mPrevActive);
    // The unit is made active before the previous binding is read, because texture bindings are
    // per unit. The destructor reselects the unit, restores its binding, then the saved active
    // unit.
    glActiveTexture(GL_TEXTURE0 + unit);
    glGetIntegerv(bindingQuery(target), &mPrevId);
    glBindTexture(target, id);
}

ScopedTextureBind::~ScopedTextureBind()
{
    glActiveTexture(GL_TEXTURE0 + mUnit);
    glBindTexture(mTarget, GLuint(mPrevId));
    glActiveTexture(GLenum(mPrevActive));
}

ScopedGlslProg::ScopedGlslProg(const GlslProgRef& prog)
{
    // An empty reference binds program 0, so no program is in use until the destructor restores
    // the saved one.
    glGetIntegerv(GL_CURRENT_PROGRAM, &mPrev);
    glUseProgram(prog ? prog->getHandle() : 0u);
}

ScopedGlslProg::~ScopedGlslProg() { glUseProgram(GLuint(mPrev)); }

}  // namespace cinder::gl
