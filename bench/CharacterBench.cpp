// CPU posing of one character mesh per call, as the draw does twice per frame.
#include <benchmark/benchmark.h>

#include "character/Deform.h"

namespace {

// n control points on a line, four bones each weighing on every point.
struct SkinnedMesh {
    fbx::Scene scene;
    fbx::Mesh* mesh = nullptr;

    // Builds n control points spaced 0.01 apart along x, with w = 1, and four bones at heights 0
    // to 3 with z rotations 0, 10, 20 and 30. Each bone's cluster covers every point at weight
    // 0.25, so each point's four weights sum to 1.
    SkinnedMesh(int n, fbx::SkinningType type)
    {
        fbx::Node* node = scene.createNode("body", nullptr);
        mesh = scene.createMesh("body", node);
        for (int i = 0; i < n; ++i)
            mesh->controlPoints.push_back({double(i) * 0.01, 0.0, 0.0, 1.0});
        fbx::Skin* skin = scene.createSkin(mesh);
        skin->type = type;
        // One blend weight per control point, all 0.5.
        skin->blendWeights.assign(std::size_t(n), 0.5);
        for (int b = 0; b < 4; ++b) {
            fbx::Node* bone = scene.createNode("bone", nullptr);
            bone->translation = {0.0, double(b), 0.0};
            bone->rotation = {0.0, 0.0, 10.0 * b};
            fbx::Cluster* cluster = scene.createCluster(skin, bone);
            for (int i = 0; i < n; ++i) {
                cluster->indices.push_back(i);
                cluster->weights.push_back(0.25);
            }
        }
    }
};

void skin(benchmark::State& state, fbx::SkinningType type)
{
    SkinnedMesh m(int(state.range(0)), type);
    // Evaluated once, at time 0, before the loop, so the timed part is only the copy and
    // ApplySkin.
    const glm::dmat4 nodeMatrix = m.scene.evaluateGlobalTransform(*m.mesh->firstNode(), 0);
    for (auto _ : state) {
        // A fresh copy of the rest positions each iteration, so every pass poses unposed points.
        // The copy's cost is inside the timing.
        character::VertexArray vertices = m.mesh->controlPoints;
        character::ApplySkin(m.scene, nodeMatrix, *m.mesh, 0, vertices);
        benchmark::DoNotOptimize(vertices.data());
    }
    // Items are control points, so with Arg(10000) each iteration counts 10,000.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The three benchmarks differ only in the skin's type.
void BM_SkinLinear(benchmark::State& state) { skin(state, fbx::SkinningType::Linear); }
void BM_SkinDualQuaternion(benchmark::State& state) { skin(state, fbx::SkinningType::DualQuaternion); }
void BM_SkinBlend(benchmark::State& state) { skin(state, fbx::SkinningType::Blend); }

}  // namespace

BENCHMARK(BM_SkinLinear)->Arg(10000);
BENCHMARK(BM_SkinDualQuaternion)->Arg(10000);
BENCHMARK(BM_SkinBlend)->Arg(10000);
