#pragma once
// The order of the full-screen passes after the light pass, and which light-buffer
// attachment each reads and writes: the chain ping-pongs between attachments 0 and 1.
#include <vector>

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
    enum Kind { DebugGrid, AoComposite, Copy, Fog, DepthOfField, ColorGrade, AoView, RayComposite, BloomComposite };
    Kind kind;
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
        return {{{ChainStep::DebugGrid, -1, 1}}, 1};
    ChainPlan plan;
    int r = 0;
    auto step = [&](ChainStep::Kind kind, bool exchange) {
        plan.steps.push_back({kind, r, 1 - r});
        if (exchange)
            r = 1 - r;
    };
    step(s.ambientOcclusion ? ChainStep::AoComposite : ChainStep::Copy, true);
    if (s.fog)
        step(ChainStep::Fog, true);
    if (s.depthOfField)
        step(ChainStep::DepthOfField, true);
    if (s.color)
        step(ChainStep::ColorGrade, true);
    if (s.aoView) {
        plan.steps.push_back({ChainStep::AoView, -1, 1 - r});
    } else {
        if (s.rays)
            step(ChainStep::RayComposite, true);
        step(ChainStep::BloomComposite, false);
    }
    plan.result = 1 - r;
    return plan;
}
