// Node transforms as the character's draw evaluates them each frame: a chain of 26 bones whose
// translation and rotation are keyed, with one layer of automatic cubic keys (what the
// evaluation cost before layers and stored tangents) against three layers of weighted stored
// tangents with extrapolation, blended additively, by override and with a keyed weight.
// Single-threaded.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "fbx/Fbx.h"

namespace {

std::unique_ptr<fbx::Scene> chain(bool layered)
{
    auto s = std::make_unique<fbx::Scene>();
    fbx::AnimStack* stack = s->createStack("Take");
    const int layers = layered ? 3 : 1;
    fbx::AnimLayer* l[3];
    for (int i = 0; i < layers; ++i)
        l[i] = s->createLayer(stack, std::string(1, char('A' + i)));
    if (layered) {
        l[1]->blendMode = fbx::AnimLayer::BlendMode::OverridePassthrough;
        l[2]->weight = 50;
    }
    static fbx::AnimCurve weight;
    weight.times = {0, fbx::kUnitsPerSecond};
    weight.values = {0, 100};
    if (layered)
        l[1]->weightCurve = &weight;
    fbx::Node* parent = nullptr;
    for (int b = 0; b < 26; ++b) {
        std::string name = "Bone";
        name += std::to_string(b);
        fbx::Node* n = s->createNode(name, parent);
        n->translation = {0, 10, 0};
        if (layered && b % 2)
            n->inheritType = fbx::InheritType::Rrs;
        for (int i = 0; i < layers; ++i)
            for (const char* property : {"Lcl Translation", "Lcl Rotation"})
                for (int c = 0; c < 3; ++c) {
                    fbx::AnimCurve* k = s->createCurve(l[i], n, property, c);
                    for (int f = 0; f < 30; ++f) {
                        k->times.push_back(fbx::kUnitsPerSecond * f / 10);
                        k->values.push_back(float((f * 7 + b * 3 + c) % 11));
                        k->interp.push_back(fbx::AnimCurve::Interp::Cubic);
                        if (layered)
                            k->tangents.push_back({1.5f, -2.f, 0.25f, 0.45f});
                    }
                    if (layered)
                        k->post = {fbx::AnimCurve::Extrapolation::MirrorRepetition, -1};
                }
        parent = n;
    }
    return s;
}

void evaluateAll(benchmark::State& state, bool layered)
{
    const auto scene = chain(layered);
    fbx::Time t = 0;
    for (auto _ : state) {
        for (const fbx::Node* n : scene->nodes)
            benchmark::DoNotOptimize(scene->evaluateGlobalTransform(*n, t));
        t = (t + fbx::kUnitsPerSecond / 7) % (4 * fbx::kUnitsPerSecond);
    }
}

void BM_EvaluateChainOneLayer(benchmark::State& state) { evaluateAll(state, false); }
void BM_EvaluateChainThreeLayersStoredTangents(benchmark::State& state) { evaluateAll(state, true); }

}  // namespace

BENCHMARK(BM_EvaluateChainOneLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateChainThreeLayersStoredTangents)->Unit(benchmark::kMicrosecond);
