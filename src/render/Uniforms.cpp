// The uniform refresh: values that hold for a whole frame, written once at its end. Sampler
// units come from the batches' tables (SamplerUnits.h), by which the passes bind.
#include "ColorPrograms.h"
#include "SamplerUnits.h"
#include "TrellumeEngineApp.h"
#include "platform/Batch.h"
#include "platform/Fbo.h"
#include "platform/GlslProg.h"

using namespace cinder;

namespace {

// Sets a uniform on a batch's program; a batch whose program failed to build is skipped.
struct Refresh {
    template <class T>
    void operator()(const gl::BatchRef& batch, const char* name, const T& value) const
    {
        if (batch)
            batch->getGlslProg()->uniform(name, value);
    }
    // Every sampler its unit from the batch's table.
    template <std::size_t N>
    void samplers(const gl::BatchRef& batch, const SamplerTable<N>& table) const
    {
        for (const SamplerUnit& s : table)
            if (s.refreshed)
                (*this)(batch, s.sampler, int(s.unit));
    }
    void block(const gl::BatchRef& batch, const char* name, GLuint binding) const
    {
        if (batch)
            batch->getGlslProg()->uniformBlock(name, binding);
    }
};

}  // namespace

void TrellumeEngineApp::updateUniforms()
{
    const Refresh set;
    const glm::ivec2 windowPoints = getWindowSize();
    const glm::vec2 window(windowPoints);
    const glm::vec2 windowPixels(app::toPixels(windowPoints));
    const glm::vec2 gBufferSize = mGBufferFbo ? glm::vec2(mGBufferFbo->getSize()) : windowPixels;
    const glm::vec2 lightBufferSize = mLightBufferFbo ? glm::vec2(mLightBufferFbo->getSize()) : windowPixels;
    const glm::vec2 raysSize = mRaysFbo ? glm::vec2(mRaysFbo->getSize()) : glm::vec2(app::toPixels(windowPoints / 2));
    const glm::vec3 resolution(window, 1.0f);
    // Programs that read the G-buffer through its border.
    auto border = [&](const gl::BatchRef& batch) {
        set(batch, "uOffset", mAoOffset);
        set(batch, "uWindowSize", gBufferSize);
    };

    set.samplers(mAoCompositeBatch, kAoCompositeSamplers);
    border(mAoCompositeBatch);

    set.samplers(mBloomBlurBatch, kBloomBlurSamplers);
    set.samplers(mBloomCompositeBatch, kBloomCompositeSamplers);
    set(mBloomCompositeBatch, "uPixel", glm::vec2(1.0f) / lightBufferSize);
    set.samplers(mBloomHighpassBatch, kBloomHighpassSamplers);

    const float sceneTime = mDemoTime - mSceneStartTimes[std::size_t(mSceneIndex)];
    for (std::size_t i = 0; i < mColorBatches.size(); ++i) {
        const gl::BatchRef& color = mColorBatches[i];
        const ColorProgramSpec& spec = kColorPrograms[i];
        for (const SamplerUnit& s : kColorSamplers)
            if (spec.reads(s.sampler))
                set(color, s.sampler, int(s.unit));
        set(color, "iGlobalTime", sceneTime);
        set(color, "iResolution", resolution);
    }

    set.samplers(mDebugBatch, kDebugSamplers);
    set.block(mDebugBatch, "Materials", 1);

    set.samplers(mDofBatch, kDofSamplers);
    set(mDofBatch, "uAspect", window.x / window.y);
    border(mDofBatch);

    set.samplers(mFogBatch, kFogSamplers);
    border(mFogBatch);

    set.samplers(mEmissiveBatch, kEmissiveSamplers);
    set.block(mEmissiveBatch, "Materials", 1);
    border(mEmissiveBatch);

    set.samplers(mFxaaBatch, kFxaaSamplers);
    set(mFxaaBatch, "Fade", mFade);
    set(mFxaaBatch, "uPixel", glm::vec2(1.0f) / lightBufferSize);

    set.samplers(mHbaoBatch, kHbaoSamplers);
    set.samplers(mHbaoBlurBatch, kHbaoBlurSamplers);

    set.samplers(mLightVolumeBatch, kLightVolumeSamplers);
    set(mLightVolumeBatch, "iResolution", resolution);
    set.block(mLightVolumeBatch, "Lights", 0);
    set.block(mLightVolumeBatch, "Materials", 1);
    border(mLightVolumeBatch);

    set.samplers(mShadowLightBatch, kShadowLightSamplers);
    border(mShadowLightBatch);

    set.samplers(mRayCompositeBatch, kRayCompositeSamplers);
    set(mRayCompositeBatch, "uPixel", glm::vec2(1.0f) / raysSize);
    set(mRayCompositeBatch, "iResolution", resolution);

    set.samplers(mRayOccludeBatch, kRayOccludeSamplers);
    set(mRayOccludeBatch, "iResolution", resolution);

    set.samplers(mRayScatterBatch, kRayScatterSamplers);
    set(mRayScatterBatch, "iResolution", resolution);
    set(mRayScatterBatch, "uOffset", mAoOffset * (raysSize / gBufferSize));
    set(mRayScatterBatch, "uWindowSize", raysSize);

    set.samplers(mSaoBatch, kSaoSamplers);
    set.samplers(mSaoBlurBatch, kSaoBlurSamplers);
    set.samplers(mSaoCszBatch, kSaoCszSamplers);
}
