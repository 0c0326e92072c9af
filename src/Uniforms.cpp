// The uniform refresh: values that hold for a whole frame, written once at its end.
#include "ColorPrograms.h"
#include "TrellumeEngineApp.h"
#include "platform/Batch.h"
#include "platform/Fbo.h"
#include "platform/GlslProg.h"

using namespace cinder;

namespace {

// Sets a uniform on a batch's program; a batch whose program failed to build is skipped.
struct Refresh {
    // T is deduced from the argument, so the sampler units here are written as plain ints and
    // sizes as glm vectors.
    template <class T>
    void operator()(const gl::BatchRef& batch, const char* name, const T& value) const
    {
        if (batch)
            batch->getGlslProg()->uniform(name, value);
    }
    // Binds a named uniform block to a buffer binding point. Every program here uses 0 for Lights
    // and 1 for Materials.
    void block(const gl::BatchRef& batch, const char* name, GLuint binding) const
    {
        if (batch)
            batch->getGlslProg()->uniformBlock(name, binding);
    }
};

}  // namespace

// Each program gets its sampler units, sizes and clock from the current members. All programs that
// read the G-buffer through its border share one offset and size.
void TrellumeEngineApp::updateUniforms()
{
    const Refresh set;
    const glm::ivec2 windowPoints = getWindowSize();
    const glm::vec2 window(windowPoints);
    const glm::vec2 windowPixels(app::toPixels(windowPoints));
    // A target size falls back to the window in pixels when that target has not been created.
    const glm::vec2 gBufferSize = mGBufferFbo ? glm::vec2(mGBufferFbo->getSize()) : windowPixels;
    const glm::vec2 lightBufferSize = mLightBufferFbo ? glm::vec2(mLightBufferFbo->getSize()) : windowPixels;
    // The rays fallback halves the window in points with integer division before converting, so
    // 1281 x 721 points becomes 640 x 360. This size also feeds the ray pass's uPixel and
    // uWindowSize, and its uOffset scaled by raysSize / gBufferSize, so a half-size target gets
    // half the offset.
    const glm::vec2 raysSize = mRaysFbo ? glm::vec2(mRaysFbo->getSize()) : glm::vec2(app::toPixels(windowPoints / 2));
    // iResolution is the window in points with z = 1, not the pixel size used for the targets.
    const glm::vec3 resolution(window, 1.0f);
    // Programs that read the G-buffer through its border.
    auto border = [&](const gl::BatchRef& batch) {
        set(batch, "uOffset", mAoOffset);
        set(batch, "uWindowSize", gBufferSize);
    };

    set(mAoCompositeBatch, "uSampler", 0);
    set(mAoCompositeBatch, "uSamplerAo", 1);
    border(mAoCompositeBatch);

    set(mBloomBlurBatch, "uSampler", 0);
    set(mBloomCompositeBatch, "uSamplerColor", 0);
    set(mBloomCompositeBatch, "uSamplerBloom", 1);
    set(mBloomCompositeBatch, "uPixel", glm::vec2(1.0f) / lightBufferSize);
    set(mBloomHighpassBatch, "uSampler", 0);

    // The colour programs' clock is the demo time minus the current scene's start time, for
    // example 150 - 23 = 127 in the first fractal section.
    const float sceneTime = mDemoTime - mSceneStartTimes[std::size_t(mSceneIndex)];
    // kColorPrograms is indexed alongside mColorBatches, so it needs an entry for every batch.
    // Channels 1 to 3 are bound only where the spec says the program reads them.
    for (std::size_t i = 0; i < mColorBatches.size(); ++i) {
        const gl::BatchRef& color = mColorBatches[i];
        const ColorProgramSpec& spec = kColorPrograms[i];
        set(color, "uSampler", 0);
        set(color, "iGlobalTime", sceneTime);
        set(color, "iResolution", resolution);
        if (spec.readsChannel1)
            set(color, "iChannel1", 1);
        if (spec.readsChannel2)
            set(color, "iChannel2", 2);
        if (spec.readsChannel3)
            set(color, "iChannel3", 3);
    }

    set(mDebugBatch, "uSamplerAlbedo", 0);
    set(mDebugBatch, "uSamplerMaterial", 1);
    set(mDebugBatch, "uSamplerNormal", 2);
    set(mDebugBatch, "uSamplerDepth", 3);
    set(mDebugBatch, "uSamplerAo", 4);
    set(mDebugBatch, "uSamplerAccum", 5);
    set(mDebugBatch, "uSamplerRay", 6);
    set.block(mDebugBatch, "Materials", 1);

    set(mDofBatch, "uSamplerDepth", 0);
    set(mDofBatch, "uSamplerColor", 1);
    set(mDofBatch, "uAspect", window.x / window.y);
    border(mDofBatch);

    set(mFogBatch, "uSamplerDepth", 0);
    set(mFogBatch, "uSamplerColor", 1);
    border(mFogBatch);

    set(mEmissiveBatch, "uSamplerAlbedo", 0);
    set(mEmissiveBatch, "uSamplerMaterial", 1);
    set.block(mEmissiveBatch, "Materials", 1);
    border(mEmissiveBatch);

    set(mFxaaBatch, "uSampler", 0);
    set(mFxaaBatch, "Fade", mFade);
    set(mFxaaBatch, "uPixel", glm::vec2(1.0f) / lightBufferSize);

    set(mHbaoBatch, "uSamplerDepth", 0);
    set(mHbaoBatch, "uSamplerNormal", 1);
    set(mHbaoBlurBatch, "uSampler", 0);

    set(mLightVolumeBatch, "uSamplerAlbedo", 0);
    set(mLightVolumeBatch, "uSamplerMaterial", 1);
    set(mLightVolumeBatch, "uSamplerNormal", 2);
    set(mLightVolumeBatch, "iChannel2", 3);
    set(mLightVolumeBatch, "uSamplerDepth", 4);
    set(mLightVolumeBatch, "iChannel0", 5);
    set(mLightVolumeBatch, "iChannel7", 7);
    set(mLightVolumeBatch, "iResolution", resolution);
    set.block(mLightVolumeBatch, "Lights", 0);
    set.block(mLightVolumeBatch, "Materials", 1);
    border(mLightVolumeBatch);

    set(mShadowLightBatch, "uSampler", 0);
    set(mShadowLightBatch, "uSamplerDepth", 1);
    border(mShadowLightBatch);

    set(mRayCompositeBatch, "uSamplerColor", 0);
    set(mRayCompositeBatch, "uSamplerRay", 1);
    set(mRayCompositeBatch, "uPixel", glm::vec2(1.0f) / raysSize);
    set(mRayCompositeBatch, "iResolution", resolution);

    set(mRayOccludeBatch, "uSamplerDepth", 0);
    set(mRayOccludeBatch, "uSamplerLightDepth", 1);
    set(mRayOccludeBatch, "iResolution", resolution);

    set(mRayScatterBatch, "uSampler", 0);
    set(mRayScatterBatch, "iResolution", resolution);
    set(mRayScatterBatch, "uOffset", mAoOffset * (raysSize / gBufferSize));
    set(mRayScatterBatch, "uWindowSize", raysSize);

    set(mSaoBatch, "uSampler", 0);
    set(mSaoBlurBatch, "uSampler", 0);
    set(mSaoCszBatch, "uSamplerDepth", 0);
}
