// draw: the deferred frame, from the G-buffer to the window, as the frame plan lists it.
#include <cmath>
#include <optional>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include "AoMode.h"
#include "BatchTable.h"
#include "FrameImages.h"
#include "FrameMath.h"
#include "FramePlan.h"
#include "PassScopes.h"
#include "TextureTable.h"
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

using T = TrellumeEngineApp;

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
    std::optional<ColorDraw> scene;  // what the timeline picked for the colour grade
    std::optional<OpenStep> open;    // what a pass leaves bound for the step planned inside it
    for (const FramePass& pass : planFrame(frameSwitches()).passes) {
        if (!runsInsidePrevious(pass.kind))
            open.reset();
        gl::ScopedPass span(passName(pass.kind));
        const PassImages images(*this, pass);
        switch (pass.kind) {
        case PassKind::GBuffer: drawGBuffer(images); break;
        case PassKind::ShadowMap: drawShadowMap(images); break;
        case PassKind::LightBuffer: drawLightBuffer(images, v); break;
        case PassKind::EmissiveAndBloom: drawEmissiveAndBloom(images); break;
        case PassKind::LightRays: drawLightRays(images); break;
        case PassKind::SaoDepth: drawSaoDepth(images, v); break;
        case PassKind::AmbientOcclusion: drawAmbientOcclusion(images, v); break;
        case PassKind::DebugGrid: drawDebugGrid(images); break;
        case PassKind::AoComposite: drawAoComposite(images); break;
        case PassKind::Copy: drawChainCopy(images); break;
        case PassKind::Fog: drawFog(images); break;
        case PassKind::DepthOfField: drawDepthOfField(images, v); break;
        case PassKind::SceneTimeline: scene = runSceneTimeline(); break;
        case PassKind::ColorGrade: drawColorGrade(images, scene); break;
        case PassKind::AoView: drawAoView(images); break;
        case PassKind::RayComposite: drawRayComposite(images); break;
        case PassKind::BloomComposite: drawBloomComposite(images, open); break;
        case PassKind::LightVolumes: drawLightVolumes(images, open); break;
        case PassKind::Window: drawWindow(images, open); break;
        case PassKind::UniformRefresh: updateUniforms(); break;
        }
    }
}

// The switches that decide which passes run, as the panel and the timeline left them.
FrameSwitches TrellumeEngineApp::frameSwitches() const
{
    return {.debugView = mShowDebug,
            .fog = mPassFog,
            .depthOfField = mPassDepthOfField,
            .color = mPassColor,
            .aoView = mShowAo,
            .lightVolumes = mShowLightVolumes,
            .shadows = mPassShadows,
            .bloom = mPassBloom,
            .rays = mPassRays,
            .mainLight = mDrawMainLight,
            .aoMode = mAoMode,
            .aoBlur = mPassAoBlur,
            .fxaa = mPassFxaa,
            .demoTime = mDemoTime,
            .roomPicture = mRoomFrozen || mDrawRoom};
}

// Reads: the room, meteor, ship and character meshes. Writes: the G-buffer's four colour
// attachments (albedo, material id, encoded normal, texture coordinate) and its depth.
void TrellumeEngineApp::drawGBuffer(const PassImages& images)
{
    ScopedTarget target(images.target(Image::GBufferAlbedo));
    images.drawInto({Image::GBufferAlbedo, Image::GBufferMaterial, Image::GBufferNormal, Image::GBufferTexCoord});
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
void TrellumeEngineApp::drawShadowMap(const PassImages& images)
{
    ScopedTarget target(images.target(Image::ShadowMap));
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

// Reads: the G-buffer's colour attachments and depth, the pictures its plan entry names
// (channels 0 and 7), the "Lights" buffer; shadowed where the plan has it read the shadow map. Writes:
// light-buffer attachment 0, the lit image (attachment 1 is cleared).
void TrellumeEngineApp::drawLightBuffer(const PassImages& images, const FrameValues& v)
{
    ScopedTarget target(images.target(Image::LightBuffer0));
    images.drawInto({Image::LightBuffer0, Image::LightBuffer1});
    gl::clear(ColorA(0, 0, 0, 1), false);
    images.drawInto({Image::LightBuffer0});
    gl::enableDepthRead();
    gl::enableDepthWrite();
    {
        gl::ScopedMatrices matrices;
        gl::setMatrices(mCamera);
        gl::ScopedFaceCulling cull(true, GL_FRONT);
        gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE);
        const LightPictures& pictures = images.pass().settings.pictures;
        const gl::Texture2dRef& channel0 = TextureTable::byId(*this, pictures.channel0);
        const gl::Texture2dRef& channel7 = TextureTable::byId(*this, pictures.channel7);
        constexpr auto& light = batchOf(&T::mLightVolumeBatch);
        const ScopedImages surface(images, {{light["uSamplerAlbedo"], Image::GBufferAlbedo},
                                            {light["uSamplerMaterial"], Image::GBufferMaterial},
                                            {light["uSamplerNormal"], Image::GBufferNormal},
                                            {light["iChannel2"], Image::GBufferTexCoord},
                                            {light["uSamplerDepth"], Image::GBufferDepth}});
        gl::ScopedTextureBind surface0(channel0, light["iChannel0"]), surface7(channel7, light["iChannel7"]);
        const gl::BatchRef& batch = light.of(*this);
        const gl::GlslProgRef& prog = batch->getGlslProg();
        prog->uniform("uProjMatrixInverse", v.projInverse);
        prog->uniform("uProjectionParams", v.projectionParams);
        prog->uniform("uViewMatrix", mCamera.getViewMatrix());
        batch->draw(GLsizei(mLights.size()));
    }
    if (images.pass().readsImage(Image::ShadowMap)) {
        gl::disableDepthWrite();
        constexpr auto& shadows = batchOf(&T::mShadowLightBatch);
        const ScopedImages bound(
            images, {{shadows["uSampler"], Image::ShadowMap}, {shadows["uSamplerDepth"], Image::GBufferDepth}});
        const gl::BatchRef& batch = shadows.of(*this);
        const gl::GlslProgRef& prog = batch->getGlslProg();
        prog->uniform("uProjMatrixInverse", v.projInverse);
        prog->uniform("uProjectionParams", v.projectionParams);
        prog->uniform("uProjView", mLightCamera.getProjectionMatrix() * mLightCamera.getViewMatrix());
        prog->uniform("uViewMatrixInverse", mCamera.getInverseViewMatrix());
        gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Drawn under the window's matrices, whatever the light buffer's size.
        gl::ScopedMatrices matrices;
        fullTargetMatrices(app::toPixels(getWindowSize()));
        batch->draw();
    }
}

// Reads: the G-buffer's albedo and material id; with bloom planned also light-buffer attachment
// 0. Writes: emissive attachment 0, the glow; with bloom also attachments 1 (the horizontal
// blur) and 2 (the bloom image: the high-passed lit image plus the glow, blurred).
void TrellumeEngineApp::drawEmissiveAndBloom(const PassImages& images)
{
    const gl::FboRef& emissive = images.target(Image::Glow);
    ScopedTarget target(emissive);
    images.drawInto({Image::Glow});
    gl::ScopedMatrices matrices;
    gl::disableDepthRead();
    gl::disableDepthWrite();
    fullTargetMatrices(emissive->getSize());
    {
        gl::ScopedColor dark(ColorA(0.01f, 0.01f, 0.01f, 1.0f));
        gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        mColorRectBatch->draw();
    }
    {
        gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE);
        constexpr auto& glow = batchOf(&T::mEmissiveBatch);
        const ScopedImages bound(images, {{glow["uSamplerAlbedo"], Image::GBufferAlbedo},
                                          {glow["uSamplerMaterial"], Image::GBufferMaterial}});
        glow.of(*this)->draw();
    }
    if (!images.pass().writesImage(Image::Bloom))
        return;
    images.drawInto({Image::Bloom});
    {
        gl::ScopedBlend noBlend(false);
        constexpr auto& highpass = batchOf(&T::mBloomHighpassBatch);
        const ScopedImages lit(images, {{highpass["uSampler"], Image::LightBuffer0}});
        highpass.of(*this)->draw();
    }
    {
        gl::ScopedBlend blend(GL_SRC_ALPHA, GL_ONE);
        constexpr auto& texture = batchOf(&T::mTextureRectBatch);
        const ScopedImages glow(images, {{texture["uTex0"], Image::Glow}});
        copy(texture.of(*this));
    }
    constexpr auto& blur = batchOf(&T::mBloomBlurBatch);
    const gl::GlslProgRef& prog = blur.of(*this)->getGlslProg();
    images.drawInto({Image::BloomBlur});
    prog->uniform("uAxis", glm::vec2(1.0f, 0.0f));
    {
        const ScopedImages source(images, {{blur["uSampler"], Image::Bloom}});
        blur.of(*this)->draw();
    }
    images.drawInto({Image::Bloom});
    prog->uniform("uAxis", glm::vec2(0.0f, 1.0f));
    {
        const ScopedImages source(images, {{blur["uSampler"], Image::BloomBlur}});
        blur.of(*this)->draw();
    }
}

// Reads: the G-buffer's depth, the first and last lights. Writes: the ray depth (the light
// spheres' depth), rays attachment 0 (the last light's sphere, occluded by the scene) and
// rays attachment 1 (the scattered rays).
void TrellumeEngineApp::drawLightRays(const PassImages& images)
{
    const LightRecord& first = mLights.front();
    const LightRecord& last = mLights.back();
    gl::enableDepthRead();
    gl::enableDepthWrite();
    {
        ScopedTarget target(images.target(Image::RayDepth));
        // With a zero clear no sphere passes the depth test.
        gl::clearDepth(mRayDepthClearZero ? 0.0f : 1000.0f);
        gl::clear();
        gl::clearDepth(1.0f);
        drawSphereAt(mLightSphereBatch, mCamera, first);
        drawSphereAt(mLightSphereBatch, mCamera, last);
    }
    const gl::FboRef& rays = images.target(Image::RayMask);
    ScopedTarget target(rays);
    images.drawInto({Image::RayMask, Image::Rays});
    gl::clear(ColorA(0, 0, 0, 1), false);
    gl::enableDepthRead();
    gl::disableDepthWrite();
    images.drawInto({Image::RayMask});
    {
        gl::ScopedColor colour(ColorA(last.diffuse));
        drawSphereAt(mLightSphereBatch, mCamera, last);
    }
    drawSphereAt(mLightSphereBatch, mCamera, first);
    gl::ScopedMatrices matrices;
    fullTargetMatrices(rays->getSize());
    {
        constexpr auto& occlude = batchOf(&T::mRayOccludeBatch);
        const ScopedImages depths(images, {{occlude["uSamplerDepth"], Image::GBufferDepth},
                                           {occlude["uSamplerLightDepth"], Image::RayDepth}});
        occlude.of(*this)->draw();
    }
    images.drawInto({Image::Rays});
    constexpr auto& scatter = batchOf(&T::mRayScatterBatch);
    const glm::mat4 projView = mCamera.getProjectionMatrix() * mCamera.getViewMatrix();
    scatter.of(*this)->getGlslProg()->uniform("uLightPosition", screenPosition(projView, last.getPosition()));
    const ScopedImages occlusion(images, {{scatter["uSampler"], Image::RayMask}});
    scatter.of(*this)->draw();
}

// SAO only. Reads: the G-buffer's depth. Writes: the SAO depth target's level 0, the
// camera-space depth whose mip levels the SAO program reads.
void TrellumeEngineApp::drawSaoDepth(const PassImages& images, const FrameValues& v)
{
    const gl::FboRef& saoDepth = images.target(Image::SaoDepth);
    ScopedTarget target(saoDepth);
    images.drawInto({Image::SaoDepth});
    gl::clear(ColorA(0, 0, 0, 1), false);
    gl::disableDepthWrite();
    gl::ScopedMatrices matrices;
    fullTargetMatrices(saoDepth->getSize());
    gl::enableDepthRead();
    constexpr auto& csz = batchOf(&T::mSaoCszBatch);
    const ScopedImages depth(images, {{csz["uSamplerDepth"], Image::GBufferDepth}});
    csz.of(*this)->getGlslProg()->uniform("uNear", v.nearClip);
    csz.of(*this)->draw();
    gl::disableDepthRead();
}

// Reads: by the mode its plan entry states, HBAO the G-buffer's depth and encoded normal, SAO the
// SAO depth pyramid, None nothing; the blur reads AO attachments 0 and 1. Writes: AO attachment 0, the result
// (cleared to black in every mode, None included); the blur also attachment 1.
void TrellumeEngineApp::drawAmbientOcclusion(const PassImages& images, const FrameValues& v)
{
    const gl::FboRef& ao = images.target(Image::Ao);
    ScopedTarget target(ao);
    images.drawInto({Image::Ao});
    gl::clear(ColorA(0, 0, 0, 1), false);
    const AoMode mode = images.pass().settings.aoMode;
    if (mode == AoNone)
        return;
    gl::ScopedMatrices matrices;
    fullTargetMatrices(ao->getSize());
    gl::enableDepthRead();
    gl::disableDepthWrite();
    gl::ScopedBlend blend(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    if (mode == AoHbao)
        drawHbao(images, v);
    else
        drawSao(images);
}

// Into the selected AO attachment 0, then blurred through attachment 1 back into 0.
void TrellumeEngineApp::drawHbao(const PassImages& images, const FrameValues& v)
{
    constexpr auto& hbao = batchOf(&T::mHbaoBatch);
    const gl::BatchRef& batch = hbao.of(*this);
    {
        const ScopedImages bound(
            images, {{hbao["uSamplerDepth"], Image::GBufferDepth}, {hbao["uSamplerNormal"], Image::GBufferNormal}});
        batch->getGlslProg()->uniform("uProjMatrixInverse", v.projInverse);
        batch->getGlslProg()->uniform("uProjectionParams", v.projectionParams);
        batch->draw();
    }
    constexpr auto& blur = batchOf(&T::mHbaoBlurBatch);
    blur.of(*this)->getGlslProg()->uniform("uNear", v.nearClip);
    drawAoBlur(images, blur.of(*this), blur["uSampler"], glm::vec2(1, 0), glm::vec2(0, 1));
}

void TrellumeEngineApp::drawSao(const PassImages& images)
{
    constexpr auto& sao = batchOf(&T::mSaoBatch);
    const gl::BatchRef& batch = sao.of(*this);
    {
        const ScopedImages pyramid(images, {{sao["uSampler"], Image::SaoDepth}});
        batch->getGlslProg()->uniform("uProj", saoProjInfo(mCamera.getProjectionMatrix(), mSaoDepthFbo->getSize()));
        batch->getGlslProg()->uniform("uProjScale", float(mLightBufferFbo->getHeight()));
        batch->draw();
    }
    // The SAO blur takes its axis as an integer vector.
    constexpr auto& blur = batchOf(&T::mSaoBlurBatch);
    drawAoBlur(images, blur.of(*this), blur["uSampler"], glm::ivec2(1, 0), glm::ivec2(0, 1));
}

template <class Axis>
void TrellumeEngineApp::drawAoBlur(const PassImages& images, const gl::BatchRef& blur, unsigned unit, Axis horizontal,
                                   Axis vertical)
{
    if (!images.pass().writesImage(Image::AoBlur))
        return;
    images.drawInto({Image::AoBlur});
    {
        const ScopedImages source(images, {{unit, Image::Ao}});
        blur->getGlslProg()->uniform("uAxis", horizontal);
        blur->draw();
    }
    images.drawInto({Image::Ao});
    const ScopedImages source(images, {{unit, Image::AoBlur}});
    blur->getGlslProg()->uniform("uAxis", vertical);
    blur->draw();
}

// A chain step that binds its images and draws its batch, with no uniforms of its own.
void TrellumeEngineApp::drawChainStep(const PassImages& images, const BatchDecl& batch,
                                      std::initializer_list<ImageAt> bindings)
{
    ScopedChainStep step(images, images.pass().output());
    const ScopedImages bound(images, bindings);
    batch.of(*this)->draw();
}

// Reads: the chain's latest image and AO attachment 0. Writes: the other light-buffer attachment.
void TrellumeEngineApp::drawAoComposite(const PassImages& images)
{
    constexpr auto& composite = batchOf(&T::mAoCompositeBatch);
    drawChainStep(images, composite,
                  {{composite["uSampler"], images.pass().input()}, {composite["uSamplerAo"], Image::Ao}});
}

// AO None in place of the composite. Reads: the chain's latest image. Writes: the other attachment.
void TrellumeEngineApp::drawChainCopy(const PassImages& images)
{
    ScopedChainStep step(images, images.pass().output());
    constexpr auto& texture = batchOf(&T::mTextureRectBatch);
    const ScopedImages colour(images, {{texture["uTex0"], images.pass().input()}});
    copy(texture.of(*this));
}

// Reads: the G-buffer's depth and the chain's latest image. Writes: the other attachment.
void TrellumeEngineApp::drawFog(const PassImages& images)
{
    constexpr auto& fog = batchOf(&T::mFogBatch);
    drawChainStep(images, fog,
                  {{fog["uSamplerDepth"], Image::GBufferDepth},
                   {fog["uSamplerColor"], images.pass().input()},
                   {fog["uSamplerColor2"], Image::GBufferDepth}});
}

// Reads: the G-buffer's depth and the chain's latest image. Writes: the other attachment.
void TrellumeEngineApp::drawDepthOfField(const PassImages& images, const FrameValues& v)
{
    ScopedChainStep step(images, images.pass().output());
    constexpr auto& dof = batchOf(&T::mDofBatch);
    const ScopedImages bound(
        images, {{dof["uSamplerDepth"], Image::GBufferDepth}, {dof["uSamplerColor"], images.pass().input()}});
    const gl::BatchRef& batch = dof.of(*this);
    batch->getGlslProg()->uniform("uFocalDepth", glm::length(mCamera.getEyePoint()));
    batch->getGlslProg()->uniform("uNear", v.nearClip);
    batch->draw();
}

// Reads: the chain's latest image and the rays target's attachment 1, the scattered rays (kept
// from the last frame whose ray pass ran). Writes: the other attachment.
void TrellumeEngineApp::drawRayComposite(const PassImages& images)
{
    constexpr auto& composite = batchOf(&T::mRayCompositeBatch);
    drawChainStep(images, composite,
                  {{composite["uSamplerColor"], images.pass().input()}, {composite["uSamplerRay"], Image::Rays}});
}

// Reads: the chain's latest image and the bloom image the plan names (emissive attachment 2, or
// the glow, attachment 0, without bloom). Writes: the other attachment, which stays bound for
// the light-volume wireframes.
void TrellumeEngineApp::drawBloomComposite(const PassImages& images, std::optional<OpenStep>& open)
{
    constexpr auto& composite = batchOf(&T::mBloomCompositeBatch);
    const Image bloom = images.pass().readsImage(Image::Bloom) ? Image::Bloom : Image::Glow;
    open.emplace(images, images.pass().output(),
                 std::initializer_list<ImageAt>{{composite["uSamplerColor"], images.pass().input()},
                                                {composite["uSamplerBloom"], bloom}});
    const gl::BatchRef& batch = composite.of(*this);
    batch->getGlslProg()->uniform("kAttenuation", mAttenuation);
    batch->draw();
}

// Reads: the chain's finished image. Writes: the window, through FXAA (which carries the fade)
// or a plain copy, as the plan entry says. Its bindings stay for the uniform refresh.
void TrellumeEngineApp::drawWindow(const PassImages& images, std::optional<OpenStep>& open)
{
    constexpr auto& fxaa = batchOf(&T::mFxaaBatch);
    constexpr auto& texture = batchOf(&T::mTextureRectBatch);
    static_assert(fxaa["uSampler"] == texture["uTex0"]);
    open.emplace(images, Image::Window, std::initializer_list<ImageAt>{{fxaa["uSampler"], images.pass().input()}});
    if (images.pass().settings.fxaa)
        fxaa.of(*this)->draw();
    else
        copy(texture.of(*this));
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
