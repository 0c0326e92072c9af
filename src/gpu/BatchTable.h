#pragma once
// Every draw batch, declared once: the member that holds it, its mesh, its program and which
// sampler of that program reads which texture unit. Start-up builds the batches in the table's
// order; the uniform refresh gives every sampler its unit from the entry, and the pass that
// binds the textures looks the units up in the same entry and draws its batch, so the two
// cannot disagree.
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include <epoxy/gl.h>

#include "ColorPrograms.h"
#include "Programs.h"
#include "TrellumeEngineApp.h"
#include "platform/Batch.h"

struct SamplerUnit {
    const char* sampler = "";  // the uniform's name in the program
    GLuint unit = 0;
    bool refreshed = true;  // false: the pass binds this unit, but the program does not read it
};

// A program's samplers with their units.
struct SamplerTable {
    std::array<SamplerUnit, 7> units{};
    std::size_t count = 0;

    constexpr SamplerTable(std::initializer_list<SamplerUnit> list)
    {
        for (const SamplerUnit& s : list)
            units.at(count++) = s;
    }
    constexpr const SamplerUnit* begin() const { return units.data(); }
    constexpr const SamplerUnit* end() const { return units.data() + count; }
    // The unit of a sampler; a sampler the table lacks does not compile.
    consteval GLuint operator[](std::string_view sampler) const
    {
        for (const SamplerUnit& s : *this)
            if (std::string_view(s.sampler) == sampler)
                return s.unit;
        throw "sampler missing from the table";
    }
};

// The meshes the batches draw, in the order start-up builds them.
enum class Mesh { Rect, Cube, Room, Ship, Meteor, LightSphere, Count };

// A program of the program table, or one of the framework's stock programs.
struct Shader {
    Program program = Program::Count;  // Count: the stock program
    cinder::gl::StockShader stock = cinder::gl::StockShader::Color;
};
constexpr Shader stock(cinder::gl::StockShader kind) { return {Program::Count, kind}; }

using ColorBatches = std::array<cinder::gl::BatchRef, 7>;

struct BatchDecl {
    cinder::gl::BatchRef TrellumeEngineApp::*member;  // null: element `color` of mColorBatches
    Mesh mesh;
    Shader shader;
    SamplerTable samplers;
    bool instanced = false;  // reads the mesh's instance buffer through the instance mapping
    std::size_t color = 0;

    consteval GLuint operator[](std::string_view sampler) const { return samplers[sampler]; }
    const cinder::gl::BatchRef& of(const TrellumeEngineApp& app) const;
    cinder::gl::BatchRef& of(TrellumeEngineApp& app) const;
};

// The colour programs: the chain's image, then the scene's three pictures.
inline constexpr SamplerTable kColorSamplers{{"uSampler", 0}, {"iChannel1", 1}, {"iChannel2", 2}, {"iChannel3", 3}};

// Element i of the colour batches, with the program of colour program i.
constexpr BatchDecl colorBatch(std::size_t i)
{
    return {nullptr, Mesh::Rect, {kColorPrograms[i].program}, kColorSamplers, false, i};
}

struct BatchTable {
    using T = TrellumeEngineApp;
    using S = SamplerUnit;

    // In creation order; the instanced batches come last, after their buffers.
    static constexpr BatchDecl kBatches[] = {
        // clang-format off
        {&T::mAoCompositeBatch, Mesh::Rect, {Program::AoComposite}, {S{"uSampler", 0}, S{"uSamplerAo", 1}}},
        {&T::mBloomBlurBatch, Mesh::Rect, {Program::BloomBlur}, {S{"uSampler", 0}}},
        {&T::mBloomCompositeBatch, Mesh::Rect, {Program::BloomComposite}, {S{"uSamplerColor", 0}, S{"uSamplerBloom", 1}}},
        {&T::mBloomHighpassBatch, Mesh::Rect, {Program::BloomHighpass}, {S{"uSampler", 0}}},
        colorBatch(0), colorBatch(1), colorBatch(2), colorBatch(3), colorBatch(4), colorBatch(5), colorBatch(6),
        {&T::mDebugBatch, Mesh::Rect, {Program::Debug},
         {S{"uSamplerAlbedo", 0}, S{"uSamplerMaterial", 1}, S{"uSamplerNormal", 2}, S{"uSamplerDepth", 3},
          S{"uSamplerAo", 4}, S{"uSamplerAccum", 5}, S{"uSamplerRay", 6}}},
        {&T::mDofBatch, Mesh::Rect, {Program::DepthOfField}, {S{"uSamplerDepth", 0}, S{"uSamplerColor", 1}}},
        // Fog: the pass binds the G-buffer's depth a second time at unit 2, for a sampler the
        // program declares but never reads; the refresh leaves that sampler at its default.
        {&T::mFogBatch, Mesh::Rect, {Program::Fog},
         {S{"uSamplerDepth", 0}, S{"uSamplerColor", 1}, S{"uSamplerColor2", 2, false}}},
        {&T::mEmissiveBatch, Mesh::Rect, {Program::Emissive}, {S{"uSamplerAlbedo", 0}, S{"uSamplerMaterial", 1}}},
        {&T::mFxaaBatch, Mesh::Rect, {Program::Fxaa}, {S{"uSampler", 0}}},
        {&T::mRoomBatch, Mesh::Room, {Program::Room}, {}},
        {&T::mCharacterBatch, Mesh::Rect, {Program::Character}, {}},  // holds the program only; never drawn
        {&T::mHbaoBatch, Mesh::Rect, {Program::Hbao}, {S{"uSamplerDepth", 0}, S{"uSamplerNormal", 1}}},
        {&T::mHbaoBlurBatch, Mesh::Rect, {Program::HbaoBlur}, {S{"uSampler", 0}}},
        // Light volumes. "iChannel2" reads the G-buffer's texture coordinate.
        {&T::mLightVolumeBatch, Mesh::Cube, {Program::LightVolumes},
         {S{"uSamplerAlbedo", 0}, S{"uSamplerMaterial", 1}, S{"uSamplerNormal", 2}, S{"iChannel2", 3},
          S{"uSamplerDepth", 4}, S{"iChannel0", 5}, S{"iChannel7", 7}}},
        // Shadows of the light pass: "uSampler" is the shadow map.
        {&T::mShadowLightBatch, Mesh::Rect, {Program::ShadowedLight}, {S{"uSampler", 0}, S{"uSamplerDepth", 1}}},
        {&T::mRayCompositeBatch, Mesh::Rect, {Program::RayComposite}, {S{"uSamplerColor", 0}, S{"uSamplerRay", 1}}},
        {&T::mRayOccludeBatch, Mesh::Rect, {Program::RayOcclusion},
         {S{"uSamplerDepth", 0}, S{"uSamplerLightDepth", 1}}},
        {&T::mRayScatterBatch, Mesh::Rect, {Program::RayScatter}, {S{"uSampler", 0}}},
        {&T::mSaoBatch, Mesh::Rect, {Program::Sao}, {S{"uSampler", 0}}},
        {&T::mSaoBlurBatch, Mesh::Rect, {Program::SaoBlur}, {S{"uSampler", 0}}},
        {&T::mSaoCszBatch, Mesh::Rect, {Program::SaoCameraDepth}, {S{"uSamplerDepth", 0}}},
        {&T::mColorRectBatch, Mesh::Rect, stock(cinder::gl::StockShader::Color), {}},
        {&T::mLightSphereBatch, Mesh::LightSphere, stock(cinder::gl::StockShader::Color), {}},
        // The framework's texture program, whose unit the framework sets.
        {&T::mTextureRectBatch, Mesh::Rect, stock(cinder::gl::StockShader::Texture), {S{"uTex0", 0, false}}},
        {&T::mShipBatch, Mesh::Ship, {Program::ShipAndMeteors}, {}, true},
        {&T::mMeteorBatch, Mesh::Meteor, {Program::ShipAndMeteors}, {}, true},
        {&T::mShipShadowBatch, Mesh::Ship, {Program::ShadowMap}, {}, true},
        {&T::mMeteorShadowBatch, Mesh::Meteor, {Program::ShadowMap}, {}, true},
        // clang-format on
    };

    static consteval const BatchDecl& find(cinder::gl::BatchRef T::*member)
    {
        for (const BatchDecl& batch : kBatches)
            if (batch.member == member)
                return batch;
        throw "batch missing from the table";
    }
    static const ColorBatches& colorBatches(const T& app) { return app.mColorBatches; }
    static ColorBatches& colorBatches(T& app) { return app.mColorBatches; }
};

// The instanced batches come after every plain one: their buffers are made in between.
consteval bool instancedLast()
{
    bool instanced = false;
    for (const BatchDecl& batch : BatchTable::kBatches) {
        if (instanced && !batch.instanced)
            return false;
        instanced = batch.instanced;
    }
    return true;
}
static_assert(instancedLast());

// The entry of the batch a member holds; a member the table lacks does not compile.
consteval const BatchDecl& batchOf(cinder::gl::BatchRef TrellumeEngineApp::*member) { return BatchTable::find(member); }

inline const cinder::gl::BatchRef& BatchDecl::of(const TrellumeEngineApp& app) const
{
    return member ? app.*member : BatchTable::colorBatches(app)[color];
}
inline cinder::gl::BatchRef& BatchDecl::of(TrellumeEngineApp& app) const
{
    return member ? app.*member : BatchTable::colorBatches(app)[color];
}
