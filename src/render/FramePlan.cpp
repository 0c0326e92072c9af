// The frame's passes and what each reads and writes.
#include "FramePlan.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

using I = Image;

// The images a chain step samples besides the chain's latest image.
std::vector<Image> chainInputs(PassKind kind, const FrameSwitches& s)
{
    switch (kind) {
    case PassKind::DebugGrid:
        return {I::GBufferAlbedo, I::GBufferMaterial, I::GBufferNormal, I::GBufferDepth, I::Ao, I::LightBuffer0,
                I::Rays};
    case PassKind::AoComposite: return {I::Ao};
    case PassKind::Fog: return {I::GBufferDepth};
    case PassKind::DepthOfField: return {I::GBufferDepth};
    case PassKind::AoView: return {I::Ao};
    case PassKind::RayComposite: return {I::Rays};
    case PassKind::BloomComposite: return {s.bloom ? I::Bloom : I::Glow};
    default: return {};
    }
}

bool contains(const std::vector<Image>& list, Image image)
{
    return std::find(list.begin(), list.end(), image) != list.end();
}

}  // namespace

bool FramePass::readsImage(Image image) const { return contains(reads, image); }
bool FramePass::writesImage(Image image) const { return contains(writes, image); }

Image lightBufferImage(int attachment) { return attachment == 0 ? I::LightBuffer0 : I::LightBuffer1; }

bool runsInsidePrevious(PassKind kind) { return kind == PassKind::LightVolumes || kind == PassKind::UniformRefresh; }

LightPictures lightPictures(float demoTime, bool roomPicture)
{
    // Picture ids: 201 the character's texture, 202 the dark image, 216 and 217 the intro's flicker.
    LightPictures p;
    p.channel0 = roomPicture ? 201 : 202;
    p.channel7 = p.channel0;
    const float t = demoTime;
    if (t > 100.0f && t < 125.0f)
        p.channel7 = std::sin(8.0 * double(t)) > 0.0 ? 216 : 217;
    return p;
}

const char* passName(PassKind kind)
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
                                        "scene timeline",
                                        "colour grade",
                                        "ao view",
                                        "ray composite",
                                        "bloom composite",
                                        "light volumes",
                                        "window",
                                        "uniform refresh"};
    static_assert(std::size(names) == std::size_t(PassKind::UniformRefresh) + 1, "a name for every pass");
    return names[int(kind)];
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
    auto add = [&](PassKind kind, std::vector<Image> reads, std::vector<Image> writes, PassSettings settings = {}) {
        plan.passes.push_back({kind, -1, -1, std::move(reads), std::move(writes), settings});
    };

    // 1. Scene geometry into the G-buffer.
    add(PassKind::GBuffer, {},
        {I::GBufferAlbedo, I::GBufferMaterial, I::GBufferNormal, I::GBufferTexCoord, I::GBufferDepth});
    // 2. Depth from the light camera.
    if (s.shadows)
        add(PassKind::ShadowMap, {}, {I::ShadowMap});
    // 3. Lit image into light-buffer attachment 0 (attachment 1 cleared); shadowed when it reads the shadow map.
    {
        std::vector<Image> reads = {I::GBufferAlbedo, I::GBufferMaterial, I::GBufferNormal, I::GBufferTexCoord,
                                    I::GBufferDepth};
        if (s.shadows)
            reads.push_back(I::ShadowMap);
        add(PassKind::LightBuffer, reads, {I::LightBuffer0, I::LightBuffer1},
            {.pictures = lightPictures(s.demoTime, s.roomPicture)});
    }
    // 4. Emissive glow; bloom from the lit image and the glow.
    if (s.bloom)
        add(PassKind::EmissiveAndBloom,
            {I::GBufferAlbedo, I::GBufferMaterial, I::LightBuffer0, I::Glow, I::Bloom, I::BloomBlur},
            {I::Glow, I::Bloom, I::BloomBlur});
    else
        add(PassKind::EmissiveAndBloom, {I::GBufferAlbedo, I::GBufferMaterial}, {I::Glow});
    // 5. Light rays from the first and last lights; skipped, the rays target keeps its last image.
    if (s.rays && s.mainLight)
        add(PassKind::LightRays, {I::GBufferDepth, I::RayDepth, I::RayMask}, {I::RayDepth, I::RayMask, I::Rays});
    // 6. Ambient occlusion by mode; the AO target is cleared in every mode.
    if (s.aoMode == AoSao)
        add(PassKind::SaoDepth, {I::GBufferDepth}, {I::SaoDepth});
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
        add(PassKind::AmbientOcclusion, reads, writes, {.aoMode = AoMode(s.aoMode)});
    }
    // 7-9. The debug grid, or the post chain over the light buffer's two attachments.
    const ChainPlan steps = planPostChain({.debugView = s.debugView,
                                           .ambientOcclusion = s.aoMode != AoNone,
                                           .fog = s.fog,
                                           .depthOfField = s.depthOfField,
                                           .color = s.color,
                                           .aoView = s.aoView,
                                           .rays = s.rays});
    for (const ChainStep& step : steps.steps) {
        // The colour grade draws the program of the scene the timeline picks.
        if (step.kind == PassKind::ColorGrade)
            add(PassKind::SceneTimeline, {}, {});
        std::vector<Image> reads = chainInputs(step.kind, s);
        if (step.read >= 0)
            reads.insert(reads.begin(), lightBufferImage(step.read));
        plan.passes.push_back({step.kind,
                               step.read,
                               step.write,
                               reads,
                               {lightBufferImage(step.write)},
                               {.raysTile = step.kind == PassKind::DebugGrid && s.rays}});
        // The wireframes over the composite's image, drawn from the lights (no image read).
        if (step.kind == PassKind::BloomComposite && s.lightVolumes)
            plan.passes.push_back({PassKind::LightVolumes, -1, step.write, {}, {lightBufferImage(step.write)}, {}});
    }
    // 10. The chain's result into the window; 11. the uniforms of the next frame.
    plan.passes.push_back(
        {PassKind::Window, steps.result, -1, {lightBufferImage(steps.result)}, {I::Window}, {.fxaa = s.fxaa}});
    add(PassKind::UniformRefresh, {}, {});
    return plan;
}
