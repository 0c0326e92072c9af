#pragma once
// The order of the full-screen passes after the light pass, and which light-buffer
// attachment each reads and writes: the chain ping-pongs between attachments 0 and 1.
#include <vector>

// Every step of the frame in drawing order: the passes before the chain, the chain's
// full-screen steps (planPostChain orders those), the window and the closing refresh.
enum class PassKind {
    GBuffer,
    ShadowMap,
    LightBuffer,
    EmissiveAndBloom,
    LightRays,
    SaoDepth,
    AmbientOcclusion,
    DebugGrid,
    AoComposite,
    Copy,
    Fog,
    DepthOfField,
    SceneTimeline,  // picks the scene whose program the colour grade draws
    ColorGrade,
    AoView,
    RayComposite,
    BloomComposite,
    LightVolumes,  // wireframes over the bloom composite's image, inside its scope
    Window,
    UniformRefresh,  // inside the window pass's scope
};

struct ChainSwitches {
    bool debugView;
    bool ambientOcclusion;  // AO mode is not None
    bool fog;
    bool depthOfField;
    bool color;
    bool aoView;
    bool rays;
};

struct ChainStep {
    PassKind kind;
    int read;   // attachment read (-1: none)
    int write;  // attachment written
};

struct ChainPlan {
    std::vector<ChainStep> steps;
    int result;  // the attachment the window pass shows
};

inline ChainPlan planPostChain(const ChainSwitches& s)
{
    if (s.debugView)
        return {{{PassKind::DebugGrid, -1, 1}}, 1};
    ChainPlan plan;
    int r = 0;
    auto step = [&](PassKind kind, bool exchange) {
        plan.steps.push_back({kind, r, 1 - r});
        if (exchange)
            r = 1 - r;
    };
    step(s.ambientOcclusion ? PassKind::AoComposite : PassKind::Copy, true);
    if (s.fog)
        step(PassKind::Fog, true);
    if (s.depthOfField)
        step(PassKind::DepthOfField, true);
    if (s.color)
        step(PassKind::ColorGrade, true);
    if (s.aoView) {
        plan.steps.push_back({PassKind::AoView, -1, 1 - r});
    } else {
        if (s.rays)
            step(PassKind::RayComposite, true);
        step(PassKind::BloomComposite, false);
    }
    plan.result = 1 - r;
    return plan;
}
