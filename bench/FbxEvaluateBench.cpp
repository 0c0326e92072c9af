// Node transforms as the character's draw evaluates them each frame: a chain of 26 bones whose
// translation and rotation are keyed, with one layer of automatic cubic keys (what the
// evaluation cost before layers and stored tangents) against three layers of weighted stored
// tangents with extrapolation, blended additively, by override and with a keyed weight. A pass
// places every node at one time, each local pose evaluated once; node by node, each node
// evaluates its whole chain again. The show's character (robot.FBX of the run folder): one
// frame's node matrices of the tree walk, and its skin's cluster transforms.
// Single-threaded.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "character/Deform.h"
#include "character/SceneSetup.h"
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

fbx::Time nextTime(fbx::Time t) { return (t + fbx::kUnitsPerSecond / 7) % (4 * fbx::kUnitsPerSecond); }

void evaluatePass(benchmark::State& state, bool layered)
{
    const auto scene = chain(layered);
    fbx::Time t = 0;
    for (auto _ : state) {
        fbx::GlobalTransforms globals(*scene, t);
        for (const fbx::Node* n : scene->nodes)
            benchmark::DoNotOptimize(globals.of(*n));
        t = nextTime(t);
    }
}

void evaluateNodeByNode(benchmark::State& state, bool layered)
{
    const auto scene = chain(layered);
    fbx::Time t = 0;
    for (auto _ : state) {
        for (const fbx::Node* n : scene->nodes)
            benchmark::DoNotOptimize(scene->evaluateGlobalTransform(*n, t));
        t = nextTime(t);
    }
}

void BM_EvaluateChainOneLayer(benchmark::State& state) { evaluatePass(state, false); }
void BM_EvaluateChainThreeLayersStoredTangents(benchmark::State& state) { evaluatePass(state, true); }
void BM_EvaluateChainOneLayerNodeByNode(benchmark::State& state) { evaluateNodeByNode(state, false); }

// The body once per iteration, at frame after frame through the play window of the character,
// imported and prepared as the show does.
template <class Body>
void characterFrames(benchmark::State& state, Body body)
{
    const std::filesystem::path file = std::filesystem::path(TRELLUME_RUN_DIR) / "robot.FBX";
    std::string error;
    const std::unique_ptr<fbx::Scene> scene = fbx::importScene(file, error);
    if (!scene) {
        state.SkipWithError((file.string() + ": " + error).c_str());
        return;
    }
    character::StackSelection play;
    character::SelectFirstAnimStack(*scene, character::ConvertImportedScene(*scene), play);
    const fbx::Time frame = fbx::kUnitsPerSecond / 60;
    fbx::Time t = play.start;
    for (auto _ : state) {
        body(*scene, t);
        t = t + frame > play.stop ? play.start : t + frame;
    }
}

// What the tree walk asks for: every node with an attribute, its global matrix times its
// geometric offset.
void BM_CharacterNodeMatrices(benchmark::State& state)
{
    characterFrames(state, [](const fbx::Scene& scene, fbx::Time t) {
        fbx::GlobalTransforms globals(scene, t);
        for (const fbx::Node* n : scene.nodes)
            if (n->attribute != fbx::AttributeType::None)
                benchmark::DoNotOptimize(globals.of(*n) * character::BuildGeometricOffset(*n));
    });
}

// What skinning asks for: each cluster's transform, its link evaluated node by node.
void BM_CharacterClusterTransforms(benchmark::State& state)
{
    characterFrames(state, [](const fbx::Scene& scene, fbx::Time t) {
        for (const fbx::Mesh* mesh : scene.meshes) {
            const fbx::Node* node = mesh->firstNode();
            if (!node)
                continue;
            const glm::dmat4 nodeMatrix =
                scene.evaluateGlobalTransform(*node, t) * character::BuildGeometricOffset(*node);
            for (const fbx::Skin* skin : mesh->skins)
                for (const fbx::Cluster* cluster : skin->clusters)
                    if (cluster->link)
                        benchmark::DoNotOptimize(
                            character::BuildClusterTransform(scene, nodeMatrix, *mesh, *cluster, t));
        }
    });
}

}  // namespace

BENCHMARK(BM_EvaluateChainOneLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateChainThreeLayersStoredTangents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateChainOneLayerNodeByNode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CharacterNodeMatrices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CharacterClusterTransforms)->Unit(benchmark::kMicrosecond);
