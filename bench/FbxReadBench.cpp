// Binary FBX parsing speed: a 5 MB skinned character written by our writer (arrays deflated,
// as other tools write them) and the skinned files of other tools from the assimp test models.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>

#include "FileBytes.h"
#include "TempDir.h"
#include "fbx/Fbx.h"

namespace {

// A grid of control points with normals and UVs per corner, skinned to 24 bones with four
// influences per point: about 5 MB written.
std::string skinnedCharacter()
{
    fbx::Scene scene;
    fbx::Node* node = scene.createNode("Body", nullptr);
    fbx::Mesh* mesh = scene.createMesh("Body", node);
    // 150 × 150 = 22,500 control points and 149 × 149 = 22,201 quads.
    const int side = 150;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            mesh->controlPoints.push_back({x * 0.37, std::sin(x * 0.1) * y, y * 0.41, 1.0});
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x)
            mesh->addPolygon({y * side + x, y * side + x + 1, (y + 1) * side + x + 1, (y + 1) * side + x});
    // Normals and UVs are stored per polygon vertex, 4 × 22,201 = 88,804 entries each. The UV
    // index is the identity, so IndexToDirect still writes an index array.
    fbx::LayerElement<glm::dvec3> normals;
    normals.mapping = fbx::Mapping::ByPolygonVertex;
    fbx::LayerElement<glm::dvec2> uvs;
    uvs.name = "map1";
    uvs.mapping = fbx::Mapping::ByPolygonVertex;
    uvs.reference = fbx::Reference::IndexToDirect;
    for (std::size_t i = 0; i < mesh->polygonVertices.size(); ++i) {
        const double a = double(i) * 0.013;
        normals.direct.push_back(glm::normalize(glm::dvec3(std::sin(a), std::cos(a), 0.3)));
        uvs.direct.push_back({std::fmod(a, 1.0), std::fmod(a * 0.7, 1.0)});
        uvs.index.push_back(int(i));
    }
    mesh->normals.push_back(normals);
    mesh->uvs.push_back(uvs);
    fbx::Skin* skin = scene.createSkin(mesh);
    // Bone b takes every sixth point starting at b % 6. So bones b, b+6, b+12 and b+18 share the
    // same points, and each point gets four influences. The weights run from 0.10 to 0.26 with i %
    // 17 and are not normalized.
    for (int b = 0; b < 24; ++b) {
        fbx::Node* bone = scene.createNode("Bone" + std::to_string(b), nullptr);
        fbx::Cluster* cluster = scene.createCluster(skin, bone);
        // Bones are not animated here. Only the cluster's link matrix varies: up b along y and 5·b
        // about z.
        cluster->transformLink = fbx::composeTRS({0, b, 0}, {0, 0, 5.0 * b}, {1, 1, 1});
        for (int i = b % 6; i < int(mesh->controlPoints.size()); i += 6) {
            cluster->indices.push_back(i);
            cluster->weights.push_back(0.1 + 0.01 * (i % 17));
        }
    }
    const TempDir dir("fbx-read-bench");
    const auto path = dir / "scene.fbx";
    std::string error;
    // A failed export yields an empty string, which parse reports as "no input".
    if (!fbx::exportScene(scene, path, error))
        return {};
    return fileBytes(path);
}

void parse(benchmark::State& state, const std::string& bytes)
{
    // Empty bytes come from a failed export, or from a model file that yields no bytes. The
    // benchmark is skipped rather than timing a failing import.
    if (bytes.empty()) {
        state.SkipWithError("no input");
        return;
    }
    // The error string is reused across iterations. The first failed import ends the run with its
    // message.
    std::string error;
    for (auto _ : state) {
        auto scene = fbx::importSceneFromMemory(bytes, error);
        if (!scene) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(scene.get());
    }
    // Throughput is the whole file per iteration, e.g. 100 iterations of a 5 MB file count 500 MB.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}

void BM_ReadSkinnedCharacter(benchmark::State& state)
{
    // Static: the scene is built, written and read back once per process, then shared by every
    // repetition.
    static const std::string bytes = skinnedCharacter();
    parse(state, bytes);
}

void BM_ReadAssimpModel(benchmark::State& state, const char* file)
{
    // Read outside the timed loop, on every run of the benchmark.
    const std::string bytes = fileBytes(std::filesystem::path("/usr/share/assimp/models/FBX") / file);
    parse(state, bytes);
}

}  // namespace

BENCHMARK(BM_ReadSkinnedCharacter)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadAssimpModel, animation_with_skeleton, "animation_with_skeleton.fbx")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadAssimpModel, huesitos, "huesitos.fbx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadAssimpModel, spider, "spider.fbx")->Unit(benchmark::kMillisecond);
