/*
 * Gives tests direct access to a TrellumeEngineApp's members through one probe object that holds a
 * reference to the app. Scalar getters return copies. Accessors returning bool&, int& or a
 * non-const container let a caller change the engine's state between frames, for example pausing
 * it or editing the lights. GL objects come back as const references to the engine's own handles,
 * and batches() lists every draw batch under its member name.
 */
#pragma once
// Read and write access to the engine's members for tests and tools; the shipped
// executable does not use it.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TrellumeEngineApp.h"
#include "platform/Params.h"

// The probe holds only a reference, so it must not outlive the app it was built from.
struct EngineProbe {
    // static_cast does no runtime check, so app must really be a TrellumeEngineApp.
    explicit EngineProbe(cinder::app::App& app) : a(static_cast<TrellumeEngineApp&>(app)) {}
    TrellumeEngineApp& a;

    cinder::params::InterfaceGl* params() const { return a.mParams.get(); }
    float demoTime() const { return a.mDemoTime; }
    int sceneIndex() const { return a.mSceneIndex; }
    float fade() const { return a.mFade; }
    // Returns a reference, so assigning through it pauses or resumes the engine directly.
    bool& paused() const { return a.mPaused; }
    bool& sound() const { return a.mSound; }
    bool soundPlaying() const { return a.mSoundPlaying; }
    cinder::audio::StreamHandle musicStream() const { return a.mMusicStream; }
    bool& showDebug() const { return a.mShowDebug; }
    bool& passColor() const { return a.mPassColor; }
    bool& drawMainLight() const { return a.mDrawMainLight; }
    bool& drawMeteor() const { return a.mDrawMeteor; }
    bool& drawRoom() const { return a.mDrawRoom; }
    bool& drawSpaceShip() const { return a.mDrawSpaceShip; }
    bool& drawCharacter() const { return a.mDrawCharacter; }
    std::unique_ptr<CharacterScene>& characterScene() const { return a.mCharacterScene; }
    bool& highQuality() const { return a.mHighQuality; }
    bool& passRays() const { return a.mPassRays; }
    int& aoMode() const { return a.mAoMode; }
    bool& rayDepthClearZero() const { return a.mRayDepthClearZero; }
    bool& roomFrozen() const { return a.mRoomFrozen; }
    float attenuation() const { return a.mAttenuation; }
    float resetTime() const { return a.mResetTime; }
    const glm::vec3& shipAnchor() const { return a.mShipAnchor; }
    // The whole light list is writable; the timeline's firstLight and lastLight correspond to its
    // front and back.
    std::vector<LightRecord>& lights() const { return a.mLights; }
    const cinder::CameraPersp& camera() const { return a.mCamera; }
    const cinder::CameraPersp& lightCamera() const { return a.mLightCamera; }
    bool targetsReady() const { return a.mTargetsReady; }
    const cinder::gl::FboRef& gBuffer() const { return a.mGBufferFbo; }
    const cinder::gl::FboRef& lightBuffer() const { return a.mLightBufferFbo; }
    const cinder::gl::FboRef& aoTarget() const { return a.mAoFbo; }
    const cinder::gl::FboRef& saoDepth() const { return a.mSaoDepthFbo; }
    const cinder::gl::FboRef& rays() const { return a.mRaysFbo; }
    const cinder::gl::FboRef& rayDepth() const { return a.mRayDepthFbo; }
    const cinder::gl::FboRef& emissive() const { return a.mEmissiveFbo; }
    const cinder::gl::FboRef& shadowMap() const { return a.mShadowMapFbo; }
    const cinder::gl::VboRef& shipInstances() const { return a.mShipInstanceVbo; }
    const cinder::gl::VboRef& meteorInstances() const { return a.mMeteorInstanceVbo; }
    const cinder::gl::UboRef& lightsUbo() const { return a.mLightsUbo; }
    const cinder::gl::BatchRef& fxaaBatch() const { return a.mFxaaBatch; }
    // i is converted to size_t with no range check, so it must index an existing colour batch.
    const cinder::gl::BatchRef& colorBatch(int i) const { return a.mColorBatches[std::size_t(i)]; }
    const cinder::gl::BatchRef& debugBatch() const { return a.mDebugBatch; }
    const cinder::gl::BatchRef& rayScatterBatch() const { return a.mRayScatterBatch; }
    const cinder::gl::BatchRef& lightVolumeBatch() const { return a.mLightVolumeBatch; }
    const cinder::gl::BatchRef& bloomCompositeBatch() const { return a.mBloomCompositeBatch; }
    const cinder::gl::BatchRef& dofBatch() const { return a.mDofBatch; }
    // Every batch by its member name, so a test can tell which one a GL draw came from.
    std::vector<std::pair<std::string, cinder::gl::BatchRef>> batches() const
    {
        // Entries keep their names even when a batch is null, so a test can see which programs are
        // absent.
        std::vector<std::pair<std::string, cinder::gl::BatchRef>> all = {
            // clang-format off
            {"mDebugBatch", a.mDebugBatch}, {"mEmissiveBatch", a.mEmissiveBatch}, {"mRoomBatch", a.mRoomBatch},
            {"mShipBatch", a.mShipBatch}, {"mMeteorBatch", a.mMeteorBatch}, {"mCharacterBatch", a.mCharacterBatch},
            {"mLightVolumeBatch", a.mLightVolumeBatch}, {"mShadowLightBatch", a.mShadowLightBatch},
            {"mShipShadowBatch", a.mShipShadowBatch}, {"mMeteorShadowBatch", a.mMeteorShadowBatch},
            {"mAoCompositeBatch", a.mAoCompositeBatch}, {"mHbaoBatch", a.mHbaoBatch},
            {"mHbaoBlurBatch", a.mHbaoBlurBatch}, {"mSaoBatch", a.mSaoBatch}, {"mSaoBlurBatch", a.mSaoBlurBatch},
            {"mSaoCszBatch", a.mSaoCszBatch}, {"mBloomBlurBatch", a.mBloomBlurBatch},
            {"mBloomCompositeBatch", a.mBloomCompositeBatch}, {"mBloomHighpassBatch", a.mBloomHighpassBatch},
            {"mDofBatch", a.mDofBatch}, {"mFogBatch", a.mFogBatch}, {"mFxaaBatch", a.mFxaaBatch},
            {"mRayCompositeBatch", a.mRayCompositeBatch}, {"mRayOccludeBatch", a.mRayOccludeBatch},
            {"mRayScatterBatch", a.mRayScatterBatch}, {"mColorRectBatch", a.mColorRectBatch},
            // clang-format on
            {"mLightSphereBatch", a.mLightSphereBatch},
            {"mTextureRectBatch", a.mTextureRectBatch}};
        // Colour batches go last, each named with its index, for example mColorBatches[0]. This
        // matches the index a scene row passes as colorBatch.
        for (std::size_t i = 0; i < a.mColorBatches.size(); ++i)
            all.emplace_back("mColorBatches[" + std::to_string(i) + "]", a.mColorBatches[i]);
        return all;
    }
    const cinder::gl::Texture2dRef& earthTexture() const { return a.mEarthTexture; }
    const cinder::TriMeshRef& roomMesh() const { return a.mRoomMesh; }
    const cinder::TriMeshRef& shipMesh() const { return a.mShipMesh; }
};
