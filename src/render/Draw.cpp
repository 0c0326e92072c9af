// draw: the deferred frame, from the G-buffer to the window, as the frame plan lists it.
#include <cmath>
#include <optional>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "AoMode.h"
#include "FrameMath.h"
#include "FramePlan.h"
#include "PassScopes.h"
#include "SamplerUnits.h"
#include "TrellumeEngineApp.h"
#include "character/CharacterScene.h"
#include "platform/Batch.h"
#include "platform/Fbo.h"
#include "platform/Gl.h"
#include "platform/GlslProg.h"
#include "platform/PassTimer.h"
#include "platform/Texture.h"

using namespace cinder;

namespace {

// The stock texture program multiplies by the current colour, which stays black for the
// show; a copy must pass the picture through unchanged.
void copy(const gl::BatchRef& textureRect)
{
    gl::ScopedColor white(ColorA(1.0f, 1.0f, 1.0f, 1.0f));
    textureRect->draw();
}

void drawSphereAt(const gl::BatchRef& sphere, const CameraPersp& camera, const LightRecord& light)
{
    gl::ScopedMatrices matrices;
    gl::setMatrices(camera);
    gl::translate(light.getPosition());
    gl::scale(glm::vec3(light.radius));
    sphere->draw();
}

}  // namespace

void TrellumeEngineApp::draw()
{
    // Frames run only after a complete start-up, so every batch exists; targets may not.
    if (!mTargetsReady)
        return;
    const FrameValues v = frameValues(mCamera);
    for (const FramePass& pass : planFrame(frameSwitches()).passes) {
        gl::ScopedPass span(passName(pass.kind));
        switch (pass.kind) {
        case FramePass::GBuffer: drawGBuffer(); break;
        case FramePass::ShadowMap: drawShadowMap(); break;
        case FramePass::LightBuffer: drawLightBuffer(v); break;
        case FramePass::EmissiveAndBloom: drawEmissiveAndBloom(); break;
        case FramePass::LightRays: drawLightRays(); break;
        case FramePass::SaoDepth: drawSaoDepth(v); break;
        case FramePass::AmbientOcclusion: drawAmbientOcclusion(v); break;
        case FramePass::DebugGrid: drawDebugGrid(); break;
        case FramePass::AoComposite: drawAoComposite(pass.read, pass.write); break;
        case FramePass::Copy: drawChainCopy(pass.read, pass.write); break;
        case FramePass::Fog: drawFog(pass.read, pass.write); break;
        case FramePass::DepthOfField: drawDepthOfField(pass.read, pass.write, v); break;
        case FramePass::ColorGrade: drawColorGrade(pass.read, pass.write); break;
        case FramePass::AoView: drawAoView(pass.write); break;
        case FramePass::RayComposite: drawRayComposite(pass.read, pass.write); break;
        case FramePass::BloomComposite: drawBloomComposite(pass.read, pass.write); break;
        case FramePass::Window: drawWindow(pass.read); break;  // then the uniform refresh
        }
    }
}

// The switches that decide which passes run, as the panel and the timeline left them.
FrameSwitches TrellumeEngineApp::frameSwitches() const
{
    return {.chain = {.debugView = mShowDebug,
                      .ambientOcclusion = mAoMode != AoNone,
                      .fog = mPassFog,
                      .depthOfField = mPassDepthOfField,
                      .color = mPassColor,
                      .aoView = mShowAo,
                      .rays = mPassRays},
            .shadows = mPassShadows,
            .bloom = mPassBloom,
            .rays = mPassRays,
            .mainLight = mDrawMainLight,
            .aoMode = mAoMode,
            .aoBlur = mPassAoBlur,
            .lightVolumes = mShowLightVolumes};
}

// Reads: the room, meteor, ship and character meshes. Writes: the G-buffer's four colour
// attachments (albedo, material id, encoded normal, texture coordinate) and its depth.
void TrellumeEngineApp::drawGBuffer()
{
    ScopedTarget target(mGBufferFbo);
    drawBuffers({GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3});
    gl::ScopedMatrices matrices;
    gl::setMatrices(mCamera);
    gl::enableDepthRead();
    gl::enableDepthWrite();
    gl::clearDepth(1.0f);
    gl::clear();
    if (mDrawRoom) {
        gl::ScopedFaceCulling cull(true, GL_FRONT);
        gl::ScopedModelMatrix model;
        gl::scale(glm::vec3(0.9f));
        if (!mRoomFrozen)
            gl::rotate(float(double(mDemoTime) / 10.0 - 16.0), glm::vec3(0.0f, 1.0f, 0.0f));
        mRoomBatch->getGlslProg()->uniform("uMaterialId", 3);
        mRoomBatch->draw();
    }
    if (mDrawMeteor) {
        mMeteorBatch->getGlslProg()->uniform("uMaterialId", 2);
        mMeteorBatch->draw(mMeteorInstanceCount);
    }
    if (mDrawSpaceShip) {
        mShipBatch->getGlslProg()->uniform("uMaterialId", 0);
        mShipBatch->draw(mShipInstanceCount);
    }
    if (mDrawCharacter && mCharacterScene)
        drawCharacter();
}

// Reads: the meteor, ship and character meshes. Writes: the shadow map (the shadow target's
// depth), seen from the light camera.
void TrellumeEngineApp::drawShadowMap()
{
    ScopedTarget target(mShadowMapFbo);
    gl::ScopedMatrices matrices;
    gl::enableDepthRead();
    gl::enableDepthWrite();
    gl::clearDepth(1.0f);
    gl::clear();
    gl::setMatrices(mLightCamera);
    if (mDrawMeteor)
        mMeteorShadowBatch->draw(mMeteorInstanceCount);
    if (mDrawSpaceShip)
        mShipShadowBatch->draw(mShipInstanceCount);
    if (mDrawCharacter && mCharacterScene)
        drawCharacter();
}

// Reads: the G-buffer's colour attachments and depth, the light-pass pictures (channels 0 and
// 7), the "Lights" buffer; with Shadows on also the shadow map. Writes: light-buffer attachment
// 0, the lit image (attachment 1 is cleared).
void TrellumeEngineApp::drawLightBuffer(const FrameValues& v)
{
    ScopedTarget target(mLightBufferFbo);
    drawBuffers({GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1});
    gl::clear(ColorA(0, 0, 0, 1), false);
    drawBuffers({GL_COLOR_ATTACHMENT0});
    gl::enableDepthRead();
    gl::enableDepthWrite();
    {
        gl::ScopedMatrices matrices;
        gl::setMatrices(mCamera);
        gl::ScopedFaceCulling cull(true, GL_FRONT);
        gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE);
        const float t = mDemoTime;
        const gl::Texture2dRef& channel0 = (mRoomFrozen || mDrawRoom) ? mCharacterTextureG : mImageTexture202;
        gl::Texture2dRef channel7 = channel0;
        if (t > 100.0f && t < 125.0f)
            channel7 = std::sin(8.0 * double(t)) > 0.0 ? mIntroTexture8 : mIntroTexture8b;
        const auto& units = kLightVolumeSamplers;
        gl::ScopedTextureBind albedo(mGBufferTextures[0], unitOf(units, "uSamplerAlbedo")),
            material(mGBufferTextures[1], unitOf(units, "uSamplerMaterial")),
            normal(mGBufferTextures[2], unitOf(units, "uSamplerNormal")),
            texCoord(mGBufferTextures[3], unitOf(units, "iChannel2")),
            depth(mGBufferFbo->getDepthTexture(), unitOf(units, "uSamplerDepth")),
            surface0(channel0, unitOf(units, "iChannel0")), surface7(channel7, unitOf(units, "iChannel7"));
        const gl::GlslProgRef& prog = mLightVolumeBatch->getGlslProg();
        prog->uniform("uProjMatrixInverse", v.projInverse);
        prog->uniform("uProjectionParams", v.projectionParams);
        prog->uniform("uViewMatrix", mCamera.getViewMatrix());
        mLightVolumeBatch->draw(GLsizei(mLights.size()));
    }
    if (mPassShadows) {
        gl::disableDepthWrite();
        gl::ScopedTextureBind shadow(mShadowMapFbo->getDepthTexture(), unitOf(kShadowLightSamplers, "uSampler")),
            depth(mGBufferFbo->getDepthTexture(), unitOf(kShadowLightSamplers, "uSamplerDepth"));
        const gl::GlslProgRef& prog = mShadowLightBatch->getGlslProg();
        prog->uniform("uProjMatrixInverse", v.projInverse);
        prog->uniform("uProjectionParams", v.projectionParams);
        prog->uniform("uProjView", mLightCamera.getProjectionMatrix() * mLightCamera.getViewMatrix());
        prog->uniform("uViewMatrixInverse", mCamera.getInverseViewMatrix());
        gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Drawn under the window's matrices, whatever the light buffer's size.
        gl::ScopedMatrices matrices;
        fullTargetMatrices(app::toPixels(getWindowSize()));
        mShadowLightBatch->draw();
    }
}

// Reads: the G-buffer's albedo and material id; with Bloom on also light-buffer attachment 0.
// Writes: emissive attachment 0, the glow; with Bloom on also attachments 1 (the horizontal
// blur) and 2 (the bloom image: the high-passed lit image plus the glow, blurred).
void TrellumeEngineApp::drawEmissiveAndBloom()
{
    ScopedTarget target(mEmissiveFbo);
    drawBuffers({GL_COLOR_ATTACHMENT0});
    gl::ScopedMatrices matrices;
    gl::disableDepthRead();
    gl::disableDepthWrite();
    fullTargetMatrices(mEmissiveFbo->getSize());
    {
        gl::ScopedColor dark(ColorA(0.01f, 0.01f, 0.01f, 1.0f));
        gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        mColorRectBatch->draw();
    }
    {
        gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE);
        gl::ScopedTextureBind albedo(mGBufferTextures[0], unitOf(kEmissiveSamplers, "uSamplerAlbedo")),
            material(mGBufferTextures[1], unitOf(kEmissiveSamplers, "uSamplerMaterial"));
        mEmissiveBatch->draw();
    }
    if (!mPassBloom)
        return;
    drawBuffers({GL_COLOR_ATTACHMENT2});
    {
        gl::ScopedBlend noBlend(false);
        gl::ScopedTextureBind lit(mLightBufferTextures[0], unitOf(kBloomHighpassSamplers, "uSampler"));
        mBloomHighpassBatch->draw();
    }
    {
        gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE);
        gl::ScopedTextureBind glow(mEmissiveTextures[0], unitOf(kStockTextureSamplers, "uTex0"));
        copy(mTextureRectBatch);
    }
    const gl::GlslProgRef& blur = mBloomBlurBatch->getGlslProg();
    drawBuffers({GL_COLOR_ATTACHMENT1});
    blur->uniform("uAxis", glm::vec2(1.0f, 0.0f));
    {
        gl::ScopedTextureBind source(mEmissiveTextures[2], unitOf(kBloomBlurSamplers, "uSampler"));
        mBloomBlurBatch->draw();
    }
    drawBuffers({GL_COLOR_ATTACHMENT2});
    blur->uniform("uAxis", glm::vec2(0.0f, 1.0f));
    {
        gl::ScopedTextureBind source(mEmissiveTextures[1], unitOf(kBloomBlurSamplers, "uSampler"));
        mBloomBlurBatch->draw();
    }
}

// Reads: the G-buffer's depth, the first and last lights. Writes: the ray depth (the light
// spheres' depth), rays attachment 0 (the last light's sphere, occluded by the scene) and
// rays attachment 1 (the scattered rays).
void TrellumeEngineApp::drawLightRays()
{
    const LightRecord& first = mLights.front();
    const LightRecord& last = mLights.back();
    gl::enableDepthRead();
    gl::enableDepthWrite();
    {
        ScopedTarget target(mRayDepthFbo);
        // With a zero clear no sphere passes the depth test.
        gl::clearDepth(mRayDepthClearZero ? 0.0f : 1000.0f);
        gl::clear();
        gl::clearDepth(1.0f);
        drawSphereAt(mLightSphereBatch, mCamera, first);
        drawSphereAt(mLightSphereBatch, mCamera, last);
    }
    ScopedTarget target(mRaysFbo);
    drawBuffers({GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1});
    gl::clear(ColorA(0, 0, 0, 1), false);
    gl::enableDepthRead();
    gl::disableDepthWrite();
    drawBuffers({GL_COLOR_ATTACHMENT0});
    {
        gl::ScopedColor colour(ColorA(last.diffuse));
        drawSphereAt(mLightSphereBatch, mCamera, last);
    }
    drawSphereAt(mLightSphereBatch, mCamera, first);
    gl::ScopedMatrices matrices;
    fullTargetMatrices(mRaysFbo->getSize());
    {
        gl::ScopedTextureBind depth(mGBufferFbo->getDepthTexture(), unitOf(kRayOccludeSamplers, "uSamplerDepth")),
            lightDepth(mRayDepthFbo->getDepthTexture(), unitOf(kRayOccludeSamplers, "uSamplerLightDepth"));
        mRayOccludeBatch->draw();
    }
    drawBuffers({GL_COLOR_ATTACHMENT1});
    const glm::mat4 projView = mCamera.getProjectionMatrix() * mCamera.getViewMatrix();
    mRayScatterBatch->getGlslProg()->uniform("uLightPosition", screenPosition(projView, last.getPosition()));
    gl::ScopedTextureBind occlusion(mRaysTextures[0], unitOf(kRayScatterSamplers, "uSampler"));
    mRayScatterBatch->draw();
}

// SAO only. Reads: the G-buffer's depth. Writes: the SAO depth target's level 0, the
// camera-space depth whose mip levels the SAO program reads.
void TrellumeEngineApp::drawSaoDepth(const FrameValues& v)
{
    ScopedTarget target(mSaoDepthFbo);
    drawBuffers({GL_COLOR_ATTACHMENT0});
    gl::clear(ColorA(0, 0, 0, 1), false);
    gl::disableDepthWrite();
    gl::ScopedMatrices matrices;
    fullTargetMatrices(mSaoDepthFbo->getSize());
    gl::enableDepthRead();
    gl::ScopedTextureBind depth(mGBufferFbo->getDepthTexture(), unitOf(kSaoCszSamplers, "uSamplerDepth"));
    mSaoCszBatch->getGlslProg()->uniform("uNear", v.nearClip);
    mSaoCszBatch->draw();
    gl::disableDepthRead();
}

// Reads: by mode, HBAO the G-buffer's depth and encoded normal, SAO the SAO depth pyramid;
// the blur reads AO attachments 0 and 1. Writes: AO attachment 0, the result (cleared to
// black in every mode, None included); the blur also attachment 1.
void TrellumeEngineApp::drawAmbientOcclusion(const FrameValues& v)
{
    ScopedTarget target(mAoFbo);
    drawBuffers({GL_COLOR_ATTACHMENT0});
    gl::clear(ColorA(0, 0, 0, 1), false);
    if (mAoMode == AoNone)
        return;
    gl::ScopedMatrices matrices;
    fullTargetMatrices(mAoFbo->getSize());
    gl::enableDepthRead();
    gl::disableDepthWrite();
    gl::ScopedBlend blend(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    if (mAoMode == AoHbao)
        drawHbao(v);
    else
        drawSao();
}

// Into the selected AO attachment 0, then blurred through attachment 1 back into 0.
void TrellumeEngineApp::drawHbao(const FrameValues& v)
{
    {
        gl::ScopedTextureBind depth(mGBufferFbo->getDepthTexture(), unitOf(kHbaoSamplers, "uSamplerDepth")),
            normal(mGBufferTextures[2], unitOf(kHbaoSamplers, "uSamplerNormal"));
        mHbaoBatch->getGlslProg()->uniform("uProjMatrixInverse", v.projInverse);
        mHbaoBatch->getGlslProg()->uniform("uProjectionParams", v.projectionParams);
        mHbaoBatch->draw();
    }
    mHbaoBlurBatch->getGlslProg()->uniform("uNear", v.nearClip);
    drawAoBlur(mHbaoBlurBatch, unitOf(kHbaoBlurSamplers, "uSampler"), glm::vec2(1, 0), glm::vec2(0, 1));
}

void TrellumeEngineApp::drawSao()
{
    {
        gl::ScopedTextureBind pyramid(mSaoDepthFbo->getColorTexture(), unitOf(kSaoSamplers, "uSampler"));
        mSaoBatch->getGlslProg()->uniform("uProj", saoProjInfo(mCamera.getProjectionMatrix(), mSaoDepthFbo->getSize()));
        mSaoBatch->getGlslProg()->uniform("uProjScale", float(mLightBufferFbo->getHeight()));
        mSaoBatch->draw();
    }
    // The SAO blur takes its axis as an integer vector.
    drawAoBlur(mSaoBlurBatch, unitOf(kSaoBlurSamplers, "uSampler"), glm::ivec2(1, 0), glm::ivec2(0, 1));
}

template <class Axis>
void TrellumeEngineApp::drawAoBlur(const gl::BatchRef& blur, unsigned unit, Axis horizontal, Axis vertical)
{
    if (!mPassAoBlur)
        return;
    drawBuffers({GL_COLOR_ATTACHMENT1});
    {
        gl::ScopedTextureBind source(mAoTextures[0], unit);
        blur->getGlslProg()->uniform("uAxis", horizontal);
        blur->draw();
    }
    drawBuffers({GL_COLOR_ATTACHMENT0});
    gl::ScopedTextureBind source(mAoTextures[1], unit);
    blur->getGlslProg()->uniform("uAxis", vertical);
    blur->draw();
}

// Reads: light-buffer attachment `read` and AO attachment 0. Writes: light-buffer attachment `write`.
void TrellumeEngineApp::drawAoComposite(int read, int write)
{
    ScopedChainStep step(mLightBufferFbo, write);
    gl::ScopedTextureBind colour(mLightBufferTextures[std::size_t(read)], unitOf(kAoCompositeSamplers, "uSampler")),
        ao(mAoTextures[0], unitOf(kAoCompositeSamplers, "uSamplerAo"));
    mAoCompositeBatch->draw();
}

// AO None in place of the composite. Reads: light-buffer attachment `read`. Writes: attachment `write`.
void TrellumeEngineApp::drawChainCopy(int read, int write)
{
    ScopedChainStep step(mLightBufferFbo, write);
    gl::ScopedTextureBind colour(mLightBufferTextures[std::size_t(read)], unitOf(kStockTextureSamplers, "uTex0"));
    copy(mTextureRectBatch);
}

// Reads: the G-buffer's depth and light-buffer attachment `read`. Writes: attachment `write`.
void TrellumeEngineApp::drawFog(int read, int write)
{
    ScopedChainStep step(mLightBufferFbo, write);
    gl::ScopedTextureBind depth(mGBufferFbo->getDepthTexture(), unitOf(kFogSamplers, "uSamplerDepth")),
        colour(mLightBufferTextures[std::size_t(read)], unitOf(kFogSamplers, "uSamplerColor")),
        depthAgain(mGBufferFbo->getDepthTexture(), unitOf(kFogSamplers, "uSamplerColor2"));
    mFogBatch->draw();
}

// Reads: the G-buffer's depth and light-buffer attachment `read`. Writes: attachment `write`.
void TrellumeEngineApp::drawDepthOfField(int read, int write, const FrameValues& v)
{
    ScopedChainStep step(mLightBufferFbo, write);
    gl::ScopedTextureBind depth(mGBufferFbo->getDepthTexture(), unitOf(kDofSamplers, "uSamplerDepth")),
        colour(mLightBufferTextures[std::size_t(read)], unitOf(kDofSamplers, "uSamplerColor"));
    mDofBatch->getGlslProg()->uniform("uFocalDepth", glm::length(mCamera.getEyePoint()));
    mDofBatch->getGlslProg()->uniform("uNear", v.nearClip);
    mDofBatch->draw();
}

// Reads: light-buffer attachment `read` and the rays target's attachment 1, the scattered rays
// (kept from the last frame whose ray pass ran). Writes: light-buffer attachment `write`.
void TrellumeEngineApp::drawRayComposite(int read, int write)
{
    ScopedChainStep step(mLightBufferFbo, write);
    gl::ScopedTextureBind colour(mLightBufferTextures[std::size_t(read)],
                                 unitOf(kRayCompositeSamplers, "uSamplerColor")),
        rays(mRaysTextures[1], unitOf(kRayCompositeSamplers, "uSamplerRay"));
    mRayCompositeBatch->draw();
}

// Reads: light-buffer attachment `read` and the bloom image (emissive attachment 2; with Bloom
// off the glow, attachment 0). Writes: attachment `write`, with the light-volume wireframes over it.
void TrellumeEngineApp::drawBloomComposite(int read, int write)
{
    ScopedChainStep step(mLightBufferFbo, write);
    const gl::Texture2dRef& bloomImage = mPassBloom ? mEmissiveTextures[2] : mEmissiveTextures[0];
    gl::ScopedTextureBind colour(mLightBufferTextures[std::size_t(read)],
                                 unitOf(kBloomCompositeSamplers, "uSamplerColor")),
        bloom(bloomImage, unitOf(kBloomCompositeSamplers, "uSamplerBloom"));
    mBloomCompositeBatch->getGlslProg()->uniform("kAttenuation", mAttenuation);
    mBloomCompositeBatch->draw();
    if (mShowLightVolumes)
        drawLightVolumes();
}

// Reads: light-buffer attachment `read`, the finished image. Writes: the window, through FXAA
// (which carries the fade) or a plain copy. Then the uniform refresh for the next frame.
void TrellumeEngineApp::drawWindow(int read)
{
    const glm::ivec2 window = app::toPixels(getWindowSize());
    gl::ScopedFramebuffer windowTarget(GLuint(0));
    gl::ScopedViewport viewport(glm::ivec2(0), window);
    gl::ScopedMatrices matrices;
    fullTargetMatrices(window);
    gl::disableDepthRead();
    gl::disableDepthWrite();
    static_assert(unitOf(kFxaaSamplers, "uSampler") == unitOf(kStockTextureSamplers, "uTex0"));
    gl::ScopedTextureBind finished(mLightBufferTextures[std::size_t(read)], unitOf(kFxaaSamplers, "uSampler"));
    if (mPassFxaa)
        mFxaaBatch->draw();
    else
        copy(mTextureRectBatch);
    updateUniforms();
}

// The character's meshes come with their own buffers at attribute locations 0 to 2, the layout
// of the character G-buffer program; that program draws them in both passes (in the shadow
// pass only its depth lands). Its per-instance inputs get constant values instead of a buffer.
void TrellumeEngineApp::drawCharacter()
{
    const gl::GlslProgRef& prog = mCharacterBatch->getGlslProg();
    const GLuint handle = prog->getHandle();
    const GLint modelColumns = glGetAttribLocation(handle, "vInstanceModelMatrix");
    const GLint normalColumns = glGetAttribLocation(handle, "vInstanceNormalMatrix");
    const GLint colour = glGetAttribLocation(handle, "ciColor");
    gl::ScopedGlslProg bind(prog);
    for (GLint c = 0; modelColumns >= 0 && c < 4; ++c)
        glVertexAttrib4f(GLuint(modelColumns + c), c == 0, c == 1, c == 2, c == 3);
    if (colour >= 0) {
        const glm::vec4 current = gl::getCurrentColor();
        glVertexAttrib4fv(GLuint(colour), &current[0]);
    }
    prog->uniform("uMaterialId", 0);
    mCharacterScene->SetBeforeMeshDraw([prog, normalColumns](const glm::mat4& model) {
        const glm::mat4 modelView = gl::getViewMatrix() * model;
        prog->uniform("ciModelViewProjection", gl::getProjectionMatrix() * modelView);
        const glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(modelView)));
        for (GLint c = 0; normalColumns >= 0 && c < 3; ++c)
            glVertexAttrib3fv(GLuint(normalColumns + c), &normal[c][0]);
    });
    mCharacterScene->Draw();
    mCharacterScene->SetBeforeMeshDraw({});
}
