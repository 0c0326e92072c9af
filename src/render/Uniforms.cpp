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

using B = BatchSamplers;

// Sets a uniform on a batch's program; a batch whose program failed to build is skipped.
struct Refresh {
    template <class T>
    void operator()(const gl::BatchRef& batch, const char* name, const T& value) const
    {
        if (batch)
            batch->getGlslProg()->uniform(name, value);
    }
    // Every sampler of a batch its unit from the table declared with it.
    template <std::size_t N>
    void samplers(const TrellumeEngineApp& app, const Sampled<N>& sampled) const
    {
        for (const SamplerUnit& s : sampled.samplers)
            if (s.refreshed)
                (*this)(sampled.of(app), s.sampler, int(s.unit));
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

    set.samplers(*this, B::kAoComposite);
    border(mAoCompositeBatch);

    set.samplers(*this, B::kBloomBlur);
    set.samplers(*this, B::kBloomComposite);
    set(mBloomCompositeBatch, "uPixel", glm::vec2(1.0f) / lightBufferSize);
    set.samplers(*this, B::kBloomHighpass);

    const float sceneTime = mDemoTime - mSceneStartTimes[std::size_t(mSceneIndex)];
    const auto& colorBatches = B::kColor.of(*this);
    for (std::size_t i = 0; i < colorBatches.size(); ++i) {
        const gl::BatchRef& color = colorBatches[i];
        const ColorProgramSpec& spec = kColorPrograms[i];
        for (const SamplerUnit& s : B::kColor.samplers)
            if (spec.reads(s.sampler))
                set(color, s.sampler, int(s.unit));
        set(color, "iGlobalTime", sceneTime);
        set(color, "iResolution", resolution);
    }

    set.samplers(*this, B::kDebug);
    set.block(mDebugBatch, kMaterialsBlock);

    set.samplers(*this, B::kDof);
    set(mDofBatch, "uAspect", window.x / window.y);
    border(mDofBatch);

    set.samplers(*this, B::kFog);
    border(mFogBatch);

    set.samplers(*this, B::kEmissive);
    set.block(mEmissiveBatch, kMaterialsBlock);
    border(mEmissiveBatch);

    set.samplers(*this, B::kFxaa);
    set(mFxaaBatch, "Fade", mFade);
    set(mFxaaBatch, "uPixel", glm::vec2(1.0f) / lightBufferSize);

    set.samplers(*this, B::kHbao);
    set.samplers(*this, B::kHbaoBlur);

    set.samplers(*this, B::kLightVolume);
    set(mLightVolumeBatch, "iResolution", resolution);
    set.block(mLightVolumeBatch, kLightsBlock);
    set.block(mLightVolumeBatch, kMaterialsBlock);
    border(mLightVolumeBatch);

    set.samplers(*this, B::kShadowLight);
    border(mShadowLightBatch);

    set.samplers(*this, B::kRayComposite);
    set(mRayCompositeBatch, "uPixel", glm::vec2(1.0f) / raysSize);
    set(mRayCompositeBatch, "iResolution", resolution);

    set.samplers(*this, B::kRayOcclude);
    set(mRayOccludeBatch, "iResolution", resolution);

    set.samplers(*this, B::kRayScatter);
    set(mRayScatterBatch, "iResolution", resolution);
    set(mRayScatterBatch, "uOffset", mAoOffset * (raysSize / gBufferSize));
    set(mRayScatterBatch, "uWindowSize", raysSize);

    set.samplers(*this, B::kSao);
    set.samplers(*this, B::kSaoBlur);
    set.samplers(*this, B::kSaoCsz);
}
