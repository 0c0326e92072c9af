// Import and preparation of a large skinned binary FBX file, as the character does at start-up
// (read, axis and unit conversion, triangulation, split per material, stack selection; the GPU
// caches are left out, they need GL). The files are written by our own writer: a grid of quads on
// a chain of bones, two materials, an animated stack, about 5 MB. A smooth grid compresses about
// 6:1; real skinned files compress about 3:1 (Blender's in assimp-testmodels: 3.3), so the main
// file has the irregular positions, normals and UVs of a real surface. Single-threaded.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "FileBytes.h"
#include "TempDir.h"
#include "character/CharacterScene.h"
#include "fbx/Fbx.h"

#include <glm/glm.hpp>

namespace {

struct Fixture {
    const TempDir dir{"fbx-import-bench"};
    std::filesystem::path path;
    std::string bytes;

    // side: points per grid row and column; rough: irregular like a real surface.
    Fixture(int kSide, bool rough)
    {
        // A fixed hash, so that every run reads the same file.
        std::uint32_t seed = 12345;
        auto noise = [&](double amount) {
            seed = seed * 1664525u + 1013904223u;
            return rough ? amount * (double(seed >> 8) / double(1 << 24) - 0.5) : 0.0;
        };
        fbx::Scene s;
        s.settings.unitScaleFactor = 2.54;  // inches: the unit conversion runs
        s.settings.axes.upAxis = 2;         // z up: the axis conversion runs
        s.settings.axes.frontAxis = 1;
        s.settings.timelineStop = fbx::kUnitsPerSecond * 2;
        constexpr int kBones = 26;
        fbx::Node* root = s.createNode("Figure", nullptr);
        fbx::Node* bones[kBones];
        for (int b = 0; b < kBones; ++b) {
            bones[b] = s.createNode("Bone" + std::to_string(b), b ? bones[b - 1] : root);
            bones[b]->attribute = fbx::AttributeType::Skeleton;
            bones[b]->skeletonType = fbx::SkeletonType::LimbNode;
            bones[b]->translation = {0.0, b ? 10.0 : 0.0, 0.0};
        }
        fbx::Node* node = s.createNode("Body", root);
        fbx::Mesh* mesh = s.createMesh("Body", node);
        fbx::LayerElement<glm::dvec3> normals;
        normals.mapping = fbx::Mapping::ByControlPoint;
        fbx::LayerElement<glm::dvec2> uvs;
        uvs.name = "map1";
        uvs.mapping = fbx::Mapping::ByPolygonVertex;
        uvs.reference = fbx::Reference::IndexToDirect;
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i) {
                const double a = 2.0 * M_PI * i / kSide;
                // Values of single precision, as most authoring tools hold them.
                auto single = [](auto v) { return decltype(v)(glm::vec<decltype(v)::length(), float>(v)); };
                const double r = 5.0 + noise(0.2);
                mesh->controlPoints.push_back(
                    single(glm::dvec4(std::cos(a) * r, 250.0 * j / kSide + noise(0.1), std::sin(a) * r, 1.0)));
                normals.direct.push_back(single(glm::normalize(glm::dvec3(std::cos(a), noise(0.3), std::sin(a)))));
                uvs.direct.push_back(
                    single(glm::dvec2(double(i) / kSide + noise(1e-3), double(j) / kSide + noise(1e-3))));
            }
        fbx::LayerElement<int> materials;
        materials.mapping = fbx::Mapping::ByPolygon;
        materials.reference = fbx::Reference::IndexToDirect;
        for (int j = 0; j + 1 < kSide; ++j)
            for (int i = 0; i + 1 < kSide; ++i) {
                const int c = j * kSide + i;
                mesh->addPolygon({c, c + 1, c + kSide + 1, c + kSide});
                for (int k : {c, c + 1, c + kSide + 1, c + kSide})
                    uvs.index.push_back(k);
                materials.index.push_back((i / 16) % 2);
            }
        mesh->normals.push_back(std::move(normals));
        mesh->uvs.push_back(std::move(uvs));
        mesh->materials.push_back(std::move(materials));
        node->materials = {s.createMaterial("Skin"), s.createMaterial("Cloth")};

        fbx::Skin* skin = s.createSkin(mesh);
        fbx::AnimStack* stack = s.createStack("Take 001");
        stack->localStop = s.settings.timelineStop;
        fbx::AnimLayer* layer = s.createLayer(stack, "BaseLayer");
        for (int b = 0; b < kBones; ++b) {
            fbx::Cluster* cluster = s.createCluster(skin, bones[b]);
            cluster->transformLink = s.evaluateGlobalTransform(*bones[b], 0);
            for (int j = 0; j < kSide; ++j) {
                const double t = double(j) / kSide * (kBones - 1) - b;  // two bones per ring
                if (std::abs(t) >= 1.0)
                    continue;
                for (int i = 0; i < kSide; ++i) {
                    cluster->indices.push_back(j * kSide + i);
                    cluster->weights.push_back(1.0 - std::abs(t));
                }
            }
            fbx::AnimCurve* curve = s.createCurve(layer, bones[b], "Lcl Rotation", 0);
            for (int f = 0; f <= 60; ++f) {
                curve->times.push_back(fbx::kUnitsPerSecond / 30 * f);
                curve->values.push_back(float(5.0 * std::sin(f / 10.0 + b)));
            }
        }

        path = dir / (rough ? "rough.fbx" : "smooth.fbx");
        std::string error;
        if (!fbx::exportScene(s, path, error))
            throw std::runtime_error(error);
        bytes = fileBytes(path);
    }
};

Fixture& fixture()
{
    static Fixture f(328, true);
    return f;
}

Fixture& smoothFixture()
{
    static Fixture f(480, false);
    return f;
}

// Reading the file's bytes into a scene.
void BM_ParseBinary(benchmark::State& state, Fixture& (*file)())
{
    const Fixture& f = file();
    for (auto _ : state) {
        std::string error;
        auto scene = fbx::importSceneFromMemory(f.bytes, error);
        if (!scene)
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(scene.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.bytes.size()));
    state.counters["file MB"] = double(f.bytes.size()) / 1e6;
}

// The file imported, or the run marked failed.
std::unique_ptr<fbx::Scene> import(benchmark::State& state, const std::filesystem::path& path)
{
    std::string error;
    auto scene = fbx::importScene(path, error);
    if (!scene)
        state.SkipWithError(error.c_str());
    return scene;
}

// What the character does after the import.
void prepare(fbx::Scene& scene)
{
    character::StackSelection selection;
    character::SelectFirstAnimStack(scene, character::ConvertImportedScene(scene), selection);
}

// From the file on disk to a scene ready to be drawn.
void BM_ImportAndPrepare(benchmark::State& state, Fixture& (*file)())
{
    const Fixture& f = file();
    for (auto _ : state) {
        auto scene = import(state, f.path);
        if (!scene)
            break;
        prepare(*scene);
        benchmark::DoNotOptimize(scene.get());
    }
    state.counters["file MB"] = double(f.bytes.size()) / 1e6;
}

// The preparation alone: conversions, triangulation, split per material and stack selection.
void BM_Prepare(benchmark::State& state, Fixture& (*file)())
{
    const Fixture& f = file();
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = import(state, f.path);
        state.ResumeTiming();
        if (!scene)
            break;
        prepare(*scene);
        benchmark::DoNotOptimize(scene.get());
        state.PauseTiming();
        scene.reset();  // freeing the scene is not part of the preparation
        state.ResumeTiming();
    }
}

// The largest skinned file of another tool at hand (Blender, 195 kB), when installed.
void BM_ImportAndPrepareRealFile(benchmark::State& state)
{
    for (auto _ : state) {
        auto scene = import(state, "/usr/share/assimp/models/FBX/animation_with_skeleton.fbx");
        if (!scene)
            break;
        prepare(*scene);
        benchmark::DoNotOptimize(scene.get());
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_ParseBinary, rough, fixture)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseBinary, smooth, smoothFixture)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportAndPrepare, rough, fixture)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportAndPrepare, smooth, smoothFixture)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Prepare, rough, fixture)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Prepare, smooth, smoothFixture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportAndPrepareRealFile)->Unit(benchmark::kMillisecond);
