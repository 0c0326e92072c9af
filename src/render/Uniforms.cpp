// The uniform refresh: values that hold for a whole frame, written once at its end. Sampler
// units come from the batch table (BatchTable.h), by which the passes bind.
#include "BatchTable.h"
#include "ColorPrograms.h"
#include "TrellumeEngineApp.h"
#include "platform/Batch.h"
#include "platform/Fbo.h"
#include "platform/GlslProg.h"

using namespace cinder;

namespace {

using T = TrellumeEngineApp;

// Sets a uniform on a batch's program; a batch whose program failed to build is skipped.
struct Refresh {
    template <class T>
    void operator()(const gl::BatchRef& batch, const char* name, const T& value) const
    {
        if (batch)
            batch->getGlslProg()->uniform(name, value);
    }
    // Every sampler of a batch its unit from the table declared with it.
    void samplers(const TrellumeEngineApp& app, const BatchDecl& batch) const
    {
        for (const SamplerUnit& s : batch.samplers)
            if (s.refreshed)
                (*this)(batch.of(app), s.sampler, int(s.unit));
    }
    void block(const gl::BatchRef& batch, const UniformBlock& block) const
    {
        if (batch)
            batch->getGlslProg()->uniformBlock(block.name, block.binding);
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

    set.samplers(*this, batchOf(&T::mAoCompositeBatch));
    border(mAoCompositeBatch);

    set.samplers(*this, batchOf(&T::mBloomBlurBatch));
    set.samplers(*this, batchOf(&T::mBloomCompositeBatch));
    set(mBloomCompositeBatch, "uPixel", glm::vec2(1.0f) / lightBufferSize);
    set.samplers(*this, batchOf(&T::mBloomHighpassBatch));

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

    set.samplers(*this, batchOf(&T::mDebugBatch));
    set.block(mDebugBatch, kMaterialsBlock);

    set.samplers(*this, batchOf(&T::mDofBatch));
    set(mDofBatch, "uAspect", window.x / window.y);
    border(mDofBatch);

    set.samplers(*this, batchOf(&T::mFogBatch));
    border(mFogBatch);

    set.samplers(*this, batchOf(&T::mEmissiveBatch));
    set.block(mEmissiveBatch, kMaterialsBlock);
    border(mEmissiveBatch);

    set.samplers(*this, batchOf(&T::mFxaaBatch));
    refreshFade();
    set(mFxaaBatch, "uPixel", glm::vec2(1.0f) / lightBufferSize);

    set.samplers(*this, batchOf(&T::mHbaoBatch));
    set.samplers(*this, batchOf(&T::mHbaoBlurBatch));

    set.samplers(*this, batchOf(&T::mLightVolumeBatch));
    set(mLightVolumeBatch, "iResolution", resolution);
    set.block(mLightVolumeBatch, kLightsBlock);
    set.block(mLightVolumeBatch, kMaterialsBlock);
    border(mLightVolumeBatch);

    set.samplers(*this, batchOf(&T::mShadowLightBatch));
    border(mShadowLightBatch);

    set.samplers(*this, batchOf(&T::mRayCompositeBatch));
    set(mRayCompositeBatch, "uPixel", glm::vec2(1.0f) / raysSize);
    set(mRayCompositeBatch, "iResolution", resolution);

    set.samplers(*this, batchOf(&T::mRayOccludeBatch));
    set(mRayOccludeBatch, "iResolution", resolution);

    set.samplers(*this, batchOf(&T::mRayScatterBatch));
    set(mRayScatterBatch, "iResolution", resolution);
    set(mRayScatterBatch, "uOffset", mAoOffset * (raysSize / gBufferSize));
    set(mRayScatterBatch, "uWindowSize", raysSize);

    set.samplers(*this, batchOf(&T::mSaoBatch));
    set.samplers(*this, batchOf(&T::mSaoBlurBatch));
    set.samplers(*this, batchOf(&T::mSaoCszBatch));
}

void TrellumeEngineApp::refreshFade() { Refresh()(mFxaaBatch, "Fade", mFade); }
