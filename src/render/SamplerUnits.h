#pragma once
// Which sampler of a batch's program reads which texture unit: one table per batch. The
// uniform refresh gives every sampler its unit from the table, and the pass that binds the
// textures looks the units up in the same table, so the two cannot disagree.
#include <array>
#include <cstddef>
#include <string_view>

#include <epoxy/gl.h>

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

// Light volumes (mLightVolumeBatch). "iChannel2" reads the G-buffer's texture coordinate.
inline constexpr SamplerTable<7> kLightVolumeSamplers{{{"uSamplerAlbedo", 0},
                                                       {"uSamplerMaterial", 1},
                                                       {"uSamplerNormal", 2},
                                                       {"iChannel2", 3},
                                                       {"uSamplerDepth", 4},
                                                       {"iChannel0", 5},
                                                       {"iChannel7", 7}}};
// Shadows of the light pass (mShadowLightBatch): "uSampler" is the shadow map.
inline constexpr SamplerTable<2> kShadowLightSamplers{{{"uSampler", 0}, {"uSamplerDepth", 1}}};
inline constexpr SamplerTable<2> kEmissiveSamplers{{{"uSamplerAlbedo", 0}, {"uSamplerMaterial", 1}}};
inline constexpr SamplerTable<1> kBloomHighpassSamplers{{{"uSampler", 0}}};
inline constexpr SamplerTable<1> kBloomBlurSamplers{{{"uSampler", 0}}};
inline constexpr SamplerTable<2> kRayOccludeSamplers{{{"uSamplerDepth", 0}, {"uSamplerLightDepth", 1}}};
inline constexpr SamplerTable<1> kRayScatterSamplers{{{"uSampler", 0}}};
// SAO camera-space depth (mSaoCszBatch), SAO and its blur, HBAO and its blur.
inline constexpr SamplerTable<1> kSaoCszSamplers{{{"uSamplerDepth", 0}}};
inline constexpr SamplerTable<1> kSaoSamplers{{{"uSampler", 0}}};
inline constexpr SamplerTable<1> kSaoBlurSamplers{{{"uSampler", 0}}};
inline constexpr SamplerTable<2> kHbaoSamplers{{{"uSamplerDepth", 0}, {"uSamplerNormal", 1}}};
inline constexpr SamplerTable<1> kHbaoBlurSamplers{{{"uSampler", 0}}};
inline constexpr SamplerTable<2> kAoCompositeSamplers{{{"uSampler", 0}, {"uSamplerAo", 1}}};
// Fog: the pass binds the G-buffer's depth a second time at unit 2, for a sampler the
// program declares but never reads; the refresh leaves that sampler at its default.
inline constexpr SamplerTable<3> kFogSamplers{
    {{"uSamplerDepth", 0}, {"uSamplerColor", 1}, {"uSamplerColor2", 2, false}}};
inline constexpr SamplerTable<2> kDofSamplers{{{"uSamplerDepth", 0}, {"uSamplerColor", 1}}};
// The colour programs (mColorBatches): the chain's image, then the scene's three pictures.
inline constexpr SamplerTable<4> kColorSamplers{
    {{"uSampler", 0}, {"iChannel1", 1}, {"iChannel2", 2}, {"iChannel3", 3}}};
inline constexpr SamplerTable<2> kRayCompositeSamplers{{{"uSamplerColor", 0}, {"uSamplerRay", 1}}};
inline constexpr SamplerTable<2> kBloomCompositeSamplers{{{"uSamplerColor", 0}, {"uSamplerBloom", 1}}};
inline constexpr SamplerTable<1> kFxaaSamplers{{{"uSampler", 0}}};
inline constexpr SamplerTable<7> kDebugSamplers{{{"uSamplerAlbedo", 0},
                                                 {"uSamplerMaterial", 1},
                                                 {"uSamplerNormal", 2},
                                                 {"uSamplerDepth", 3},
                                                 {"uSamplerAo", 4},
                                                 {"uSamplerAccum", 5},
                                                 {"uSamplerRay", 6}}};
// The framework's texture program (mTextureRectBatch), whose unit the framework sets.
inline constexpr SamplerTable<1> kStockTextureSamplers{{{"uTex0", 0, false}}};
