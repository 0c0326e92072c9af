// Start-up work that needs no GL: decoding the built-in pictures and parsing the meshes.
#include <benchmark/benchmark.h>

#include <future>
#include <vector>

#include "TextureTable.h"
#include "platform/Image.h"
#include "platform/Resources.h"
#include "platform/TriMesh.h"

using namespace cinder;

// As start-up does it: every picture decoded on its own thread.
static void DecodePictures(benchmark::State& state)
{
    // Each iteration loads every texture's resource and starts its decode on a new thread, so the
    // timing covers the loads, the thread launches and the decodes running side by side.
    for (auto _ : state) {
        std::vector<std::future<Surface8u>> pictures;
        for (const TextureSpec& texture : TextureTable::kTextures) {
            DataSourceRef data = app::loadResource(texture.label, texture.id, "IMAGE");
            pictures.push_back(std::async(std::launch::async, [data] { return loadImage(data); }));
        }
        // get() waits for each decode in turn, so an iteration ends only once every picture has
        // been decoded, and the widths are read so the work cannot be dropped.
        for (auto& picture : pictures)
            benchmark::DoNotOptimize(picture.get().getWidth());
    }
}
BENCHMARK(DecodePictures)->Unit(benchmark::kMillisecond);

static void ParseMesh(benchmark::State& state)
{
    // The argument picks resource id 300 or 301 (see the registration below), both under the same
    // label. The resource is loaded once, before the loop, so only parsing is timed.
    const int id = int(state.range(0));
    const DataSourceRef data = app::loadResource("objects/room.obj", id, "MESH");
    for (auto _ : state) {
        ObjLoader loader(data, true, true, true);
        TriMesh& mesh = loader.mesh();
        // Normals are computed only when the file carries none, so both meshes are timed through
        // to normals.
        if (!mesh.hasNormals())
            mesh.recalculateNormals();
        benchmark::DoNotOptimize(mesh.getNumVertices());
    }
    // Reports parse throughput as the resource's size times the iterations.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data->size()));
}
BENCHMARK(ParseMesh)->Arg(300)->Arg(301)->Unit(benchmark::kMillisecond);
