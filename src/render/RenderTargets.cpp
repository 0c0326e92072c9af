// resize: the render targets, sized from the window, quality and AO mode.
#include <epoxy/gl.h>

#include "AoMode.h"
#include "FrameMath.h"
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

}  // namespace

void TrellumeEngineApp::resize()
{
    mCamera.setAspectRatio(getWindowAspectRatio());
    const TargetSizes sizes =
        computeTargetSizes(app::toPixels(getWindowSize()), mHighQuality, mAoMode, getWindowContentScale());
    mCamera.setFov(sizes.fovDegrees);
    mAoOffset = sizes.border;

    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const glm::ivec2 largest = glm::max(sizes.gBuffer, glm::ivec2(sizes.shadowEdge));
    if (glm::any(glm::lessThan(sizes.half, glm::ivec2(1))) || largest.x > maxSize || largest.y > maxSize) {
        // Minimised, or larger than the GL can hold: keep the old targets and skip frames.
        CI_LOG_E("no render targets for a " << sizes.render.x << "x" << sizes.render.y << " picture");
        mTargetsReady = false;
        return;
    }

    try {
        for (auto& texture : mEmissiveTextures)
            texture = makeTexture(sizes.half, linearColor());
        mEmissiveFbo = gl::Fbo::create(sizes.half.x, sizes.half.y,
                                       gl::Fbo::Format()
                                           .attachment(GL_COLOR_ATTACHMENT0, mEmissiveTextures[0])
                                           .attachment(GL_COLOR_ATTACHMENT1, mEmissiveTextures[1])
                                           .attachment(GL_COLOR_ATTACHMENT2, mEmissiveTextures[2])
                                           .disableDepth());
        clearTarget(mEmissiveFbo);

        mGBufferTextures = {makeTexture(sizes.gBuffer, nearestColor()), makeTexture(sizes.gBuffer, materialFormat()),
                            makeTexture(sizes.gBuffer, normalFormat()), makeTexture(sizes.gBuffer, texCoordFormat())};
        mGBufferFbo = gl::Fbo::create(sizes.gBuffer.x, sizes.gBuffer.y,
                                      gl::Fbo::Format()
                                          .attachment(GL_COLOR_ATTACHMENT0, mGBufferTextures[0])
                                          .attachment(GL_COLOR_ATTACHMENT1, mGBufferTextures[1])
                                          .attachment(GL_COLOR_ATTACHMENT2, mGBufferTextures[2])
                                          .attachment(GL_COLOR_ATTACHMENT3, mGBufferTextures[3])
                                          .depthTexture(Format::depth32f()));
        clearTarget(mGBufferFbo);

        if (mAoMode != AoNone) {
            mAoTextures = {makeTexture(sizes.ao, occlusionFormat()), makeTexture(sizes.ao, occlusionFormat())};
            mAoFbo = gl::Fbo::create(sizes.ao.x, sizes.ao.y,
                                     gl::Fbo::Format()
                                         .attachment(GL_COLOR_ATTACHMENT0, mAoTextures[0])
                                         .attachment(GL_COLOR_ATTACHMENT1, mAoTextures[1])
                                         .disableDepth());
            clearTarget(mAoFbo);
            if (mAoMode == AoSao) {
                mSaoDepthFbo =
                    gl::Fbo::create(sizes.gBuffer.x, sizes.gBuffer.y,
                                    gl::Fbo::Format().colorTexture(cameraDepthFormat(mSaoMaxMipLevel)).disableDepth());
                clearTarget(mSaoDepthFbo);
            }
        }

        mLightBufferTextures = {makeTexture(sizes.render, nearestColor()), makeTexture(sizes.render, nearestColor())};
        mLightBufferFbo = gl::Fbo::create(sizes.render.x, sizes.render.y,
                                          gl::Fbo::Format()
                                              .attachment(GL_COLOR_ATTACHMENT0, mLightBufferTextures[0])
                                              .attachment(GL_COLOR_ATTACHMENT1, mLightBufferTextures[1])
                                              .disableDepth());
        clearTarget(mLightBufferFbo);

        if (mPassRays) {
            mRaysTextures = {makeTexture(sizes.half, linearColor()), makeTexture(sizes.half, linearColor())};
            mRaysFbo = gl::Fbo::create(sizes.half.x, sizes.half.y,
                                       gl::Fbo::Format()
                                           .attachment(GL_COLOR_ATTACHMENT0, mRaysTextures[0])
                                           .attachment(GL_COLOR_ATTACHMENT1, mRaysTextures[1])
                                           .disableDepth());
            clearTarget(mRaysFbo);
            mRayDepthFbo = gl::Fbo::create(sizes.rayDepth.x, sizes.rayDepth.y,
                                           gl::Fbo::Format().disableColor().depthTexture(Format::depth32f()));
            clearTarget(mRayDepthFbo);
        }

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
