// Reading a vertex cache at a time, as each draw of a cached mesh does: Maya caches of 10,000
// points and 300 samples (one file, and one file per frame), read through the character's
// deformation with the cache kept open between draws, the same read opening the cache anew each
// time (what every draw cost before the cache was kept), and a point-cache file.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "character/Deform.h"
#include "fbx/VertexCache.h"

namespace {

// Point values run 0, 1, 2, … in order, so point 1 is (3, 4, 5); the check after the draw loop
// relies on this.
constexpr int kPoints = 10000;
constexpr int kSamples = 300;
// Samples sit at ticks 200, 400, … 60000 (300 × 200), which the description's SamplingRate and
// EndTime must match.
constexpr int kTicksPerSample = 200;

// Most significant byte first: 0x01020304 gives the bytes 01 02 03 04.
std::string be32(std::uint32_t v)
{
    std::string s;
    for (int k = 3; k >= 0; --k)
        s += char((v >> (8 * k)) & 0xff);
    return s;
}

// FOR4 chunks as Maya writes them: data padded to 4 bytes, groups not padded.
std::string mcChunk(const char* tag, const std::string& data)
{
    std::string b = std::string(tag, 4) + be32(std::uint32_t(data.size())) + data;
    // The size field holds the unpadded length, and zeros follow up to a multiple of 4: a 5-byte
    // body gets 3, an 8-byte body gets none.
    b.append((4 - data.size() % 4) % 4, '\0');
    return b;
}

std::string mcGroup(const char* type, const std::string& chunks)
{
    // The group's size counts its 4-byte type tag as well as its chunks.
    return "FOR4" + be32(std::uint32_t(4 + chunks.size())) + type + chunks;
}

std::string header(int start, int end)
{
    // The version string takes exactly 4 bytes, its terminating zero included; start and end are
    // in ticks.
    return mcGroup("CACH", mcChunk("VRSN", std::string("0.1\0", 4)) + mcChunk("STIM", be32(std::uint32_t(start))) +
                               mcChunk("ETIM", be32(std::uint32_t(end))));
}

std::string description(const char* type)
{
    return std::string("<Autodesk_Cache_File><cacheType Type=\"") + type +
           "\" Format=\"mcc\"/><cacheTimePerFrame TimePerFrame=\"200\"/><Channels><channel0 ChannelName=\"shape\" "
           "ChannelType=\"FloatVectorArray\" SamplingType=\"Regular\" SamplingRate=\"200\" StartTime=\"200\" "
           "EndTime=\"60000\"/></Channels></Autodesk_Cache_File>";
}

// The files are built once per process on the first call, and every benchmark shares them; the
// static TempDir keeps the folder for the process's lifetime.
const std::filesystem::path& folder()
{
    static const TempDir folder("trellume-cache-bench");
    static const std::filesystem::path dir = [] {
        const std::filesystem::path& d = folder.path();
        std::filesystem::create_directories(d / "perframe");
        std::string points;
        for (int i = 0; i < kPoints * 3; ++i) {
            const float f = float(i);
            std::uint32_t v;
            // The float's bits are copied into an integer so they can be written big-endian like
            // every other field.
            std::memcpy(&v, &f, 4);
            points += be32(v);
        }
        // This channel is shared by every sample: the name zero-padded to 8 bytes, the point
        // count, then 30,000 big-endian floats.
        const std::string channel =
            mcChunk("CHNM", std::string("shape\0\0\0", 8)) + mcChunk("SIZE", be32(kPoints)) + mcChunk("FVCA", points);
        std::ofstream mc(d / "c.mc", std::ios::binary);
        mc << header(kTicksPerSample, kTicksPerSample * kSamples);
        // The one-file cache gets a group per sample tagged with its time k × 200. Per-frame file
        // k instead carries a header with start and end both k × 200, and its group has no TIME
        // chunk.
        for (int k = 1; k <= kSamples; ++k) {
            mc << mcGroup("MYCH", mcChunk("TIME", be32(std::uint32_t(kTicksPerSample * k))) + channel);
            std::ofstream(d / "perframe" / ("cFrame" + std::to_string(k) + ".mc"), std::ios::binary)
                << header(kTicksPerSample * k, kTicksPerSample * k) + mcGroup("MYCH", channel);
        }
        std::ofstream(d / "c.xml") << description("OneFile");
        std::ofstream(d / "perframe" / "c.xml") << description("OneFilePerFrame");
        // The point cache is written in host byte order: a 12-byte signature, two ints (1 and the
        // point count), two floats (0 and 1), the sample count, then every sample's coordinates,
        // all 1.0.
        std::ofstream pc2(d / "c.pc2", std::ios::binary);
        pc2.write("POINTCACHE2\0", 12);
        const std::int32_t head[2] = {1, kPoints};
        const float frames[2] = {0.0f, 1.0f};
        const std::int32_t samples = kSamples;
        pc2.write(reinterpret_cast<const char*>(head), 8);
        pc2.write(reinterpret_cast<const char*>(frames), 8);
        pc2.write(reinterpret_cast<const char*>(&samples), 4);
        const std::vector<float> data(std::size_t(kPoints) * 3 * kSamples, 1.0f);
        pc2.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * 4));
        return d;
    }();
    return dir;
}

// A mesh of kPoints control points deformed by the cache in the folder.
struct CachedMesh {
    fbx::Cache cache;
    fbx::VertexCache deformer;
    fbx::Mesh mesh;
    // The deformer holds the address of this object's own cache, and the mesh holds the
    // deformer's, so a CachedMesh has to be used where it was built.
    explicit CachedMesh(const std::filesystem::path& dir)
    {
        cache.folder = dir;
        cache.fileName = "c.xml";
        cache.format = fbx::CacheFormat::Maya;
        deformer.active = true;
        deformer.channelName = "shape";
        deformer.cache = &cache;
        mesh.controlPoints.assign(kPoints, glm::dvec4(0, 0, 0, 1));
        mesh.vertexCaches.push_back(&deformer);
    }
};

// Halfway between two samples in the middle of the cache, a little later each draw.
fbx::Time drawTime(std::int64_t draw)
{
    // 150 × 200 + 100 = 30100 ticks, halfway between samples 150 and 151 (30000 and 30200). draw %
    // 8 adds 0 to 7 ticks. Dividing by 6000 turns ticks into seconds, about 5.017 s here.
    const double ticks = kSamples / 2 * kTicksPerSample + 100 + double(draw % 8);
    return fbx::Time(ticks / 6000.0 * double(fbx::kUnitsPerSecond));
}

void readEachDraw(benchmark::State& state, const std::filesystem::path& dir, bool reopen)
{
    CachedMesh cached(dir);
    // The control points are the starting buffer, and the read writes the cached positions into
    // it.
    character::VertexArray vertices = cached.mesh.controlPoints;
    std::int64_t draw = 0;
    for (auto _ : state) {
        // Clearing what the cache keeps open makes this read open and parse the files again.
        if (reopen)
            cached.cache.opened.reset();
        character::ReadCachedVertices(cached.mesh, drawTime(draw++), vertices);
        benchmark::DoNotOptimize(vertices.data());
    }
    // Every sample holds the same values, so after any read point 1's x must be 3. A 0 left from
    // the control points means nothing was read.
    if (vertices[1].x != 3.0f)
        state.SkipWithError("the cache was not read");
}

void BM_MayaOneFileDraw(benchmark::State& state) { readEachDraw(state, folder(), false); }
void BM_MayaOneFileDrawReopening(benchmark::State& state) { readEachDraw(state, folder(), true); }
// The per-frame variants read the subfolder, which has its own c.xml and one file per sample.
void BM_MayaFilePerFrameDraw(benchmark::State& state) { readEachDraw(state, folder() / "perframe", false); }
void BM_MayaFilePerFrameDrawReopening(benchmark::State& state) { readEachDraw(state, folder() / "perframe", true); }

void BM_PointCacheReadBetweenFrames(benchmark::State& state)
{
    fbx::PointCache cache;
    std::string error;
    if (!cache.open(folder() / "c.pc2", error))
        state.SkipWithError(error.c_str());
    std::vector<double> xyz;
    for (auto _ : state) {
        // Reads at 150.5, halfway between two samples, on every iteration.
        if (!cache.read(kSamples / 2 + 0.5, kPoints, xyz, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(xyz.data());
    }
}

}  // namespace

// All five are reported in milliseconds per draw or read.
BENCHMARK(BM_MayaOneFileDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MayaOneFileDrawReopening)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MayaFilePerFrameDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MayaFilePerFrameDrawReopening)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointCacheReadBetweenFrames)->Unit(benchmark::kMillisecond);
