// resize: the render targets, sized from the window, quality and AO mode.
#include <array>

#include <epoxy/gl.h>

#include "AoMode.h"
#include "FrameMath.h"
#include "FramePlan.h"
#include "TrellumeEngineApp.h"
#include "platform/Fbo.h"
#include "platform/Gl.h"
#include "platform/Log.h"
#include "platform/Texture.h"

using namespace cinder;

namespace {

// The targets' formats; Format::target gives clamp to edge, no mipmaps and a matching transfer type.
using Format = gl::Texture2d::Format;
Format linearColor() { return Format::target(GL_RGB10_A2, GL_LINEAR); }
Format nearestColor() { return Format::target(GL_RGB10_A2, GL_NEAREST); }
Format materialFormat() { return Format::target(GL_R8I, GL_NEAREST); }
Format normalFormat() { return Format::target(GL_RG16F, GL_NEAREST); }
Format texCoordFormat() { return Format::target(GL_RG32F, GL_NEAREST).wrap(GL_REPEAT); }
Format occlusionFormat() { return Format::target(GL_RG32F, GL_LINEAR); }
Format cameraDepthFormat(int maxMipLevel)
{
    return Format::target(GL_R32F, GL_NEAREST)
        .minFilter(GL_NEAREST_MIPMAP_NEAREST)
        .mipmap(true)
        .maxMipLevel(maxMipLevel);
}

gl::Texture2dRef makeTexture(glm::ivec2 size, const Format& format)
{
    return gl::Texture2d::create(size.x, size.y, format);
}

// A new target starts black (material id 0) with its depth at the current clear value.
void clearTarget(const gl::FboRef& fbo)
{
    gl::ScopedFramebuffer bind(fbo);
    gl::ScopedViewport viewport(glm::ivec2(0), fbo->getSize());
    GLint maxColor = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &maxColor);
    for (GLint i = 0; i < maxColor; ++i) {
        GLint type = GL_NONE;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i),
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        if (type == GL_NONE)
            break;
        GLint component = GL_FLOAT;
        glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GLenum(GL_COLOR_ATTACHMENT0 + i),
                                              GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, &component);
        if (component == GL_INT) {
            const GLint zero[4] = {0, 0, 0, 0};
            glClearBufferiv(GL_COLOR, i, zero);
        } else {
            const GLfloat black[4] = {0, 0, 0, 1};
            glClearBufferfv(GL_COLOR, i, black);
        }
    }
    if (fbo->getDepthTexture()) {
        GLfloat depth = 1.0f;
        GLboolean depthMask = GL_TRUE;
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glDepthMask(GL_TRUE);
        glClearBufferfv(GL_DEPTH, 0, &depth);
        glDepthMask(depthMask);
    }
}

// Replaces a target member with a new target and clears it; the old target goes with its textures.
void replaceTarget(gl::FboRef& member, glm::ivec2 size, const gl::Fbo::Format& format)
{
    member = gl::Fbo::create(size.x, size.y, format);
    clearTarget(member);
}

// A target of new textures, one per format, attached as colour attachments 0, 1, ... in order;
// with or without a depth texture.
enum class Depth { None, Texture };
template <std::size_t N>
void replaceTarget(gl::FboRef& member, std::array<gl::Texture2dRef, N>& textures, glm::ivec2 size,
                   const std::array<Format, N>& formats, Depth depth = Depth::None)
{
    for (std::size_t i = 0; i < N; ++i)
        textures[i] = makeTexture(size, formats[i]);
    gl::Fbo::Format format;
    for (std::size_t i = 0; i < N; ++i)
        format.attachment(GLenum(GL_COLOR_ATTACHMENT0 + i), textures[i]);
    if (depth == Depth::Texture)
        format.depthTexture(Format::depth32f());
    else
        format.disableDepth();
    replaceTarget(member, size, format);
}

}  // namespace

TargetSizes TrellumeEngineApp::fitCameraToWindow()
{
    mCamera.setAspectRatio(getWindowAspectRatio());
    // The targets the planned passes need, by the switches the frame plan is built from.
    const TargetSizes sizes = computeTargetSizes(app::toPixels(getWindowSize()), mHighQuality, frameSwitches().aoMode,
                                                 getWindowContentScale());
    mCamera.setFov(sizes.fovDegrees);
    return sizes;
}

void TrellumeEngineApp::resize()
{
    const TargetSizes sizes = fitCameraToWindow();
    const FrameSwitches switches = frameSwitches();
    mAoOffset = sizes.border;

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (!targetsFit(sizes, maxSize)) {
        // Minimised, or larger than the GL can hold: keep the old targets and skip frames.
        CI_LOG_E("no render targets for a " << sizes.render.x << "x" << sizes.render.y << " picture");
        mTargetsReady = false;
        return;
    }

    try {
        replaceTarget(mEmissiveFbo, mEmissiveTextures, sizes.half, {linearColor(), linearColor(), linearColor()});
        replaceTarget(mGBufferFbo, mGBufferTextures, sizes.gBuffer,
                      {nearestColor(), materialFormat(), normalFormat(), texCoordFormat()}, Depth::Texture);
        if (switches.aoMode != AoNone)
            replaceTarget(mAoFbo, mAoTextures, sizes.ao, {occlusionFormat(), occlusionFormat()});
        if (switches.aoMode == AoSao)
            replaceTarget(mSaoDepthFbo, sizes.gBuffer,
                          gl::Fbo::Format().colorTexture(cameraDepthFormat(mSaoMaxMipLevel)).disableDepth());
        replaceTarget(mLightBufferFbo, mLightBufferTextures, sizes.render, {nearestColor(), nearestColor()});
        if (switches.rays) {
            replaceTarget(mRaysFbo, mRaysTextures, sizes.half, {linearColor(), linearColor()});
            replaceTarget(mRayDepthFbo, sizes.rayDepth,
                          gl::Fbo::Format().disableColor().depthTexture(Format::depth32f()));
        }
        // The shadow map compares: its depth texture is read through a shadow sampler.
        mShadowMapFbo =
            gl::Fbo::create(sizes.shadowEdge, sizes.shadowEdge,
                            gl::Fbo::Format().colorTexture(Format::defaultColor()).depthTexture(Format::depth32f()));
        mShadowMapFbo->getDepthTexture()->setCompareMode(GL_COMPARE_REF_TO_TEXTURE);
        clearTarget(mShadowMapFbo);
        // Targets of switched-off passes keep their last build; a first build that failed leaves none.
        mTargetsReady = mAoFbo && mSaoDepthFbo && mRaysFbo && mRayDepthFbo;
    } catch (const std::exception& e) {
        CI_LOG_E("cannot build the render targets: " << e.what());
        mTargetsReady = false;
    }

    mLightCamera.setPerspective(120.0f, 1.0f, mCamera.getNearClip(), mCamera.getFarClip());
    mLightCamera.lookAt({0.0f, 7.0f, 0.0f}, {0.0f, 0.0f, 0.0f});

    updateUniforms();
}
