// The frame's passes and what each reads and writes.
#include "FramePlan.h"

#include <iterator>

namespace {

using I = Image;

Image lightBuffer(int attachment) { return attachment == 0 ? I::LightBuffer0 : I::LightBuffer1; }

FramePass::Kind frameKind(ChainStep::Kind kind)
{
    switch (kind) {
    case ChainStep::DebugGrid: return FramePass::DebugGrid;
    case ChainStep::AoComposite: return FramePass::AoComposite;
    case ChainStep::Copy: return FramePass::Copy;
    case ChainStep::Fog: return FramePass::Fog;
    case ChainStep::DepthOfField: return FramePass::DepthOfField;
    case ChainStep::ColorGrade: return FramePass::ColorGrade;
    case ChainStep::AoView: return FramePass::AoView;
    case ChainStep::RayComposite: return FramePass::RayComposite;
    case ChainStep::BloomComposite: return FramePass::BloomComposite;
    }
    return FramePass::Copy;
}

// The images a chain step samples besides the chain's latest image.
std::vector<Image> chainInputs(FramePass::Kind kind, const FrameSwitches& s)
{
    switch (kind) {
    case FramePass::DebugGrid:
        return {I::GBufferAlbedo, I::GBufferMaterial, I::GBufferNormal, I::GBufferDepth, I::Ao, I::LightBuffer0,
                I::Rays};
    case FramePass::AoComposite: return {I::Ao};
    case FramePass::Fog: return {I::GBufferDepth};
    case FramePass::DepthOfField: return {I::GBufferDepth};
    case FramePass::AoView: return {I::Ao};
    case FramePass::RayComposite: return {I::Rays};
    case FramePass::BloomComposite: return {s.bloom ? I::Bloom : I::Glow};
    default: return {};
    }
}

}  // namespace

const char* passName(FramePass::Kind kind)
{
    static const char* const names[] = {"g-buffer",
                                        "shadow map",
                                        "light buffer",
                                        "emissive and bloom",
                                        "light rays",
                                        "sao depth",
                                        "ambient occlusion",
                                        "debug grid",
                                        "ao composite",
                                        "copy",
                                        "fog",
                                        "depth of field",
                                        "colour grade",
                                        "ao view",
                                        "ray composite",
                                        "bloom composite",
                                        "window"};
    static_assert(std::size(names) == FramePass::Window + 1, "a name for every pass");
    return names[kind];
}

std::string imageName(Image image)
{
    static const char* const names[] = {"G-buffer albedo", "G-buffer material id",
                                        "G-buffer normal", "G-buffer texture coordinate",
                                        "G-buffer depth",  "shadow map",
                                        "light buffer 0",  "light buffer 1",
                                        "emissive glow",   "bloom blur",
                                        "bloom",           "ray depth",
                                        "ray mask",        "rays",
                                        "SAO depth",       "AO",
                                        "AO blur",         "window"};
    static_assert(std::size(names) == std::size_t(Image::Window) + 1, "a name for every image");
    return names[int(image)];
}

FramePlan planFrame(const FrameSwitches& s)
{
    FramePlan plan;
    auto add = [&](FramePass::Kind kind, std::vector<Image> reads, std::vector<Image> writes) {
        plan.passes.push_back({kind, -1, -1, std::move(reads), std::move(writes)});
    };

    // 1. Scene geometry into the G-buffer.
    add(FramePass::GBuffer, {},
        {I::GBufferAlbedo, I::GBufferMaterial, I::GBufferNormal, I::GBufferTexCoord, I::GBufferDepth});
    // 2. Depth from the light camera.
    if (s.shadows)
        add(FramePass::ShadowMap, {}, {I::ShadowMap});
    // 3. Lit image into light-buffer attachment 0 (attachment 1 cleared), shadowed.
    {
        std::vector<Image> reads = {I::GBufferAlbedo, I::GBufferMaterial, I::GBufferNormal, I::GBufferTexCoord,
                                    I::GBufferDepth};
        if (s.shadows)
            reads.push_back(I::ShadowMap);
        add(FramePass::LightBuffer, reads, {I::LightBuffer0, I::LightBuffer1});
    }
    // 4. Emissive glow; bloom from the lit image and the glow.
    if (s.bloom)
        add(FramePass::EmissiveAndBloom,
            {I::GBufferAlbedo, I::GBufferMaterial, I::LightBuffer0, I::Glow, I::Bloom, I::BloomBlur},
            {I::Glow, I::Bloom, I::BloomBlur});
    else
        add(FramePass::EmissiveAndBloom, {I::GBufferAlbedo, I::GBufferMaterial}, {I::Glow});
    // 5. Light rays from the first and last lights; skipped, the rays target keeps its last image.
    if (s.rays && s.mainLight)
        add(FramePass::LightRays, {I::GBufferDepth, I::RayDepth, I::RayMask}, {I::RayDepth, I::RayMask, I::Rays});
    // 6. Ambient occlusion by mode; the AO target is cleared in every mode.
    if (s.aoMode == AoSao)
        add(FramePass::SaoDepth, {I::GBufferDepth}, {I::SaoDepth});
    {
        std::vector<Image> reads;
        std::vector<Image> writes = {I::Ao};
        if (s.aoMode == AoHbao)
            reads = {I::GBufferDepth, I::GBufferNormal};
        else if (s.aoMode == AoSao)
            reads = {I::SaoDepth};
        if (s.aoMode != AoNone && s.aoBlur) {
            reads.insert(reads.end(), {I::Ao, I::AoBlur});
            writes.push_back(I::AoBlur);
        }
        add(FramePass::AmbientOcclusion, reads, writes);
    }
    // 7-9. The debug grid, or the post chain over the light buffer's two attachments.
    ChainSwitches chain = s.chain;
    chain.ambientOcclusion = s.aoMode != AoNone;
    const ChainPlan steps = planPostChain(chain);
    for (const ChainStep& step : steps.steps) {
        const FramePass::Kind kind = frameKind(step.kind);
        std::vector<Image> reads = chainInputs(kind, s);
        if (step.read >= 0)
            reads.insert(reads.begin(), lightBuffer(step.read));
        plan.passes.push_back({kind, step.read, step.write, reads, {lightBuffer(step.write)}});
    }
    // 10. The chain's result into the window.
    plan.passes.push_back({FramePass::Window, steps.result, -1, {lightBuffer(steps.result)}, {I::Window}});
    return plan;
}
