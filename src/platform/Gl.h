#pragma once
// GL state of the framework layer: current colour, matrix stacks, depth and draw-buffer
// switches, clearing, and scoped guards that restore what they change.
#include <cstdint>
#include <utility>
#include <vector>

#include <epoxy/gl.h>
#include <glm/glm.hpp>

#include "platform/Color.h"
#include "platform/GlFwd.h"

namespace cinder {
class CameraPersp;
}

namespace cinder::gl {

void enableVerticalSync(bool enable = true);
void color(float r, float g, float b, float a = 1.0f);
void color(const ColorA& color);
const ColorA& getCurrentColor();

// Matrix stacks. The model, view and projection matrices are pushed and popped together
// by push/popMatrices; the model matrix alone by push/popModelMatrix.
void pushMatrices();
void popMatrices();
void pushModelMatrix();
void popModelMatrix();
// Identity model, the camera's view and projection.
void setMatrices(const CameraPersp& camera);
// Identity model and view; orthographic x 0..w left to right, y 0..h top to bottom
// (bottom to top with originUpperLeft false), depth -1..1.
void setMatricesWindow(glm::ivec2 size, bool originUpperLeft = true);
void setModelMatrix(const glm::mat4& m);
void setViewMatrix(const glm::mat4& m);
void setProjectionMatrix(const glm::mat4& m);
// These multiply the model matrix on the right.
void multModelMatrix(const glm::mat4& m);
void translate(const glm::vec2& v);
void translate(const glm::vec3& v);
void scale(const glm::vec2& v);
void scale(const glm::vec3& v);
void rotate(float radians, const glm::vec3& axis);
const glm::mat4& getModelMatrix();
const glm::mat4& getViewMatrix();
const glm::mat4& getProjectionMatrix();
glm::mat4 getModelView();
glm::mat4 getModelViewProjection();
// Inverse-transpose of the model-view's upper 3x3.
glm::mat3 calcNormalMatrix();

void enableDepthRead();
void disableDepthRead();
void enableDepthWrite();
void disableDepthWrite();
// Draw-buffer selection of the bound draw framebuffer (kept per framebuffer by GL).
void drawBuffer(GLenum buffer);
void drawBuffers(const std::vector<GLenum>& buffers);
// Clears the selected colour buffers (integer ones with the colour's integer value) and,
// with depth writes forced on for the clear, depth to the current clear-depth value.
void clear(const ColorA& color = ColorA(0, 0, 0, 1), bool clearDepth = true);
void clearDepth(float depth);
void viewport(glm::ivec2 origin, glm::ivec2 size);
std::pair<glm::ivec2, glm::ivec2> getViewport();

// First GL error since the last call, 0 if none (tests, diagnostics).
GLenum getError();
// GL errors the GL's debug output reported since the start (repeats included). Each
// distinct message is logged once as an error record; tests and tools fail on any.
std::uint64_t getReportedErrorCount();

namespace detail {
// Bumped whenever a context is created or destroyed: a GL object made under another
// generation must not touch GL in its destructor.
std::uint64_t contextGeneration();
bool isContextCurrent(std::uint64_t generation);
void contextCreated(glm::ivec2 windowSize);
// Releases the layer's own GL objects while the context is still current.
void contextDestroying();
// Forgets the errors reported so far (count and messages); for tests that cause one on purpose.
void forgetReportedErrors();
// The window's framebuffer, viewport and window matrices, as the framework sets them
// whenever the window is sized.
void windowResized(glm::ivec2 windowSize);
}  // namespace detail

// Scoped guards: each restores on destruction what its constructor changed.
class ScopedFramebuffer {
public:
    explicit ScopedFramebuffer(const FboRef& fbo);  // an empty reference binds the window
    explicit ScopedFramebuffer(GLuint id);          // 0 = the window
    ~ScopedFramebuffer();
    ScopedFramebuffer(const ScopedFramebuffer&) = delete;
    ScopedFramebuffer& operator=(const ScopedFramebuffer&) = delete;

private:
    GLint mPrevDraw = 0, mPrevRead = 0;
};

class ScopedViewport {
public:
    ScopedViewport(glm::ivec2 origin, glm::ivec2 size);
    explicit ScopedViewport(glm::ivec2 size) : ScopedViewport(glm::ivec2(0), size) {}
    ~ScopedViewport();
    ScopedViewport(const ScopedViewport&) = delete;
    ScopedViewport& operator=(const ScopedViewport&) = delete;

private:
    GLint mPrev[4] = {};
};

class ScopedMatrices {
public:
    ScopedMatrices() { pushMatrices(); }
    ~ScopedMatrices() { popMatrices(); }
    ScopedMatrices(const ScopedMatrices&) = delete;
    ScopedMatrices& operator=(const ScopedMatrices&) = delete;
};

class ScopedModelMatrix {
public:
    ScopedModelMatrix() { pushModelMatrix(); }
    ~ScopedModelMatrix() { popModelMatrix(); }
    ScopedModelMatrix(const ScopedModelMatrix&) = delete;
    ScopedModelMatrix& operator=(const ScopedModelMatrix&) = delete;
};

class ScopedFaceCulling {
public:
    explicit ScopedFaceCulling(bool enable, GLenum face = GL_BACK);
    ~ScopedFaceCulling();
    ScopedFaceCulling(const ScopedFaceCulling&) = delete;
    ScopedFaceCulling& operator=(const ScopedFaceCulling&) = delete;

private:
    GLboolean mPrevEnabled;
    GLint mPrevFace = GL_BACK;
};

class ScopedBlend {
public:
    explicit ScopedBlend(bool enable);
    // Enables blending with this function for colour and alpha.
    ScopedBlend(GLenum src, GLenum dst);
    ~ScopedBlend();
    ScopedBlend(const ScopedBlend&) = delete;
    ScopedBlend& operator=(const ScopedBlend&) = delete;

private:
    void save();
    GLboolean mPrevEnabled = GL_FALSE;
    GLint mPrevSrcRgb = GL_ONE, mPrevDstRgb = GL_ZERO, mPrevSrcAlpha = GL_ONE, mPrevDstAlpha = GL_ZERO;
};

class ScopedBlendAlpha : public ScopedBlend {
public:
    ScopedBlendAlpha() : ScopedBlend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA) {}
};

class ScopedBlendAdditive : public ScopedBlend {
public:
    ScopedBlendAdditive() : ScopedBlend(GL_SRC_ALPHA, GL_ONE) {}
};

class ScopedPolygonMode {
public:
    explicit ScopedPolygonMode(GLenum mode);
    ~ScopedPolygonMode();
    ScopedPolygonMode(const ScopedPolygonMode&) = delete;
    ScopedPolygonMode& operator=(const ScopedPolygonMode&) = delete;

private:
    GLint mPrev[2] = {GL_FILL, GL_FILL};
};

class ScopedColor {
public:
    explicit ScopedColor(const ColorA& color);
    ScopedColor(float r, float g, float b, float a = 1.0f) : ScopedColor(ColorA(r, g, b, a)) {}
    ~ScopedColor();
    ScopedColor(const ScopedColor&) = delete;
    ScopedColor& operator=(const ScopedColor&) = delete;

private:
    ColorA mPrev;
};

class ScopedTextureBind {
public:
    ScopedTextureBind(const Texture2dRef& texture, GLuint unit = 0);
    ScopedTextureBind(GLenum target, GLuint id, GLuint unit = 0);
    ~ScopedTextureBind();
    ScopedTextureBind(const ScopedTextureBind&) = delete;
    ScopedTextureBind& operator=(const ScopedTextureBind&) = delete;

private:
    GLenum mTarget;
    GLuint mUnit;
    GLint mPrevId = 0;
    GLint mPrevActive = GL_TEXTURE0;
};

class ScopedGlslProg {
public:
    explicit ScopedGlslProg(const GlslProgRef& prog);
    ~ScopedGlslProg();
    ScopedGlslProg(const ScopedGlslProg&) = delete;
    ScopedGlslProg& operator=(const ScopedGlslProg&) = delete;

private:
    GLint mPrev = 0;
};

}  // namespace cinder::gl
