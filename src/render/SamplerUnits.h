#pragma once
// Which sampler of a batch's program reads which texture unit: each batch is declared with its
// table. The uniform refresh gives every sampler its unit from the table, and the pass that
// binds the textures looks the units up in the same declaration and draws its batch, so the
// two cannot disagree.
#include <array>
#include <cstddef>
#include <string_view>

#include <epoxy/gl.h>

#include "TrellumeEngineApp.h"

struct SamplerUnit {
    const char* sampler;  // the uniform's name in the program
    GLuint unit;
    bool refreshed = true;  // false: the pass binds this unit, but the program does not read it
};

template <std::size_t N>
using SamplerTable = std::array<SamplerUnit, N>;

// The unit of a sampler; a sampler the table lacks does not compile.
template <std::size_t N>
consteval GLuint unitOf(const SamplerTable<N>& table, std::string_view sampler)
{
    for (const SamplerUnit& s : table)
        if (std::string_view(s.sampler) == sampler)
            return s.unit;
    throw "sampler missing from the table";
}

// A batch member (or the array of colour batches) with the sampler table of its program.
template <class Member, std::size_t N>
struct SampledBatch {
    Member TrellumeEngineApp::*batch;
    SamplerTable<N> samplers;

    consteval GLuint operator[](std::string_view sampler) const { return unitOf(samplers, sampler); }
    const Member& of(const TrellumeEngineApp& app) const { return app.*batch; }
};

template <std::size_t N>
using Sampled = SampledBatch<cinder::gl::BatchRef, N>;

struct BatchSamplers {
    using T = TrellumeEngineApp;
    // Light volumes. "iChannel2" reads the G-buffer's texture coordinate.
    static constexpr Sampled<7> kLightVolume{&T::mLightVolumeBatch,
                                             {{{"uSamplerAlbedo", 0},
                                               {"uSamplerMaterial", 1},
                                               {"uSamplerNormal", 2},
                                               {"iChannel2", 3},
                                               {"uSamplerDepth", 4},
                                               {"iChannel0", 5},
                                               {"iChannel7", 7}}}};
    // Shadows of the light pass: "uSampler" is the shadow map.
    static constexpr Sampled<2> kShadowLight{&T::mShadowLightBatch, {{{"uSampler", 0}, {"uSamplerDepth", 1}}}};
    static constexpr Sampled<2> kEmissive{&T::mEmissiveBatch, {{{"uSamplerAlbedo", 0}, {"uSamplerMaterial", 1}}}};
    static constexpr Sampled<1> kBloomHighpass{&T::mBloomHighpassBatch, {{{"uSampler", 0}}}};
    static constexpr Sampled<1> kBloomBlur{&T::mBloomBlurBatch, {{{"uSampler", 0}}}};
    static constexpr Sampled<2> kRayOcclude{&T::mRayOccludeBatch, {{{"uSamplerDepth", 0}, {"uSamplerLightDepth", 1}}}};
    static constexpr Sampled<1> kRayScatter{&T::mRayScatterBatch, {{{"uSampler", 0}}}};
    // SAO camera-space depth, SAO and its blur, HBAO and its blur.
    static constexpr Sampled<1> kSaoCsz{&T::mSaoCszBatch, {{{"uSamplerDepth", 0}}}};
    static constexpr Sampled<1> kSao{&T::mSaoBatch, {{{"uSampler", 0}}}};
    static constexpr Sampled<1> kSaoBlur{&T::mSaoBlurBatch, {{{"uSampler", 0}}}};
    static constexpr Sampled<2> kHbao{&T::mHbaoBatch, {{{"uSamplerDepth", 0}, {"uSamplerNormal", 1}}}};
    static constexpr Sampled<1> kHbaoBlur{&T::mHbaoBlurBatch, {{{"uSampler", 0}}}};
    static constexpr Sampled<2> kAoComposite{&T::mAoCompositeBatch, {{{"uSampler", 0}, {"uSamplerAo", 1}}}};
    // Fog: the pass binds the G-buffer's depth a second time at unit 2, for a sampler the
    // program declares but never reads; the refresh leaves that sampler at its default.
    static constexpr Sampled<3> kFog{&T::mFogBatch,
                                     {{{"uSamplerDepth", 0}, {"uSamplerColor", 1}, {"uSamplerColor2", 2, false}}}};
    static constexpr Sampled<2> kDof{&T::mDofBatch, {{{"uSamplerDepth", 0}, {"uSamplerColor", 1}}}};
    // The colour programs: the chain's image, then the scene's three pictures.
    static constexpr SampledBatch<std::array<cinder::gl::BatchRef, 7>, 4> kColor{
        &T::mColorBatches, {{{"uSampler", 0}, {"iChannel1", 1}, {"iChannel2", 2}, {"iChannel3", 3}}}};
    static constexpr Sampled<2> kRayComposite{&T::mRayCompositeBatch, {{{"uSamplerColor", 0}, {"uSamplerRay", 1}}}};
    static constexpr Sampled<2> kBloomComposite{&T::mBloomCompositeBatch,
                                                {{{"uSamplerColor", 0}, {"uSamplerBloom", 1}}}};
    static constexpr Sampled<1> kFxaa{&T::mFxaaBatch, {{{"uSampler", 0}}}};
    static constexpr Sampled<7> kDebug{&T::mDebugBatch,
                                       {{{"uSamplerAlbedo", 0},
                                         {"uSamplerMaterial", 1},
                                         {"uSamplerNormal", 2},
                                         {"uSamplerDepth", 3},
                                         {"uSamplerAo", 4},
                                         {"uSamplerAccum", 5},
                                         {"uSamplerRay", 6}}}};
    // The framework's texture program, whose unit the framework sets.
    static constexpr Sampled<1> kStockTexture{&T::mTextureRectBatch, {{{"uTex0", 0, false}}}};
};
