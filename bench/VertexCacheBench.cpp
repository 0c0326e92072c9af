// Reading a vertex cache at a time, as each draw of a cached mesh does: a one-file Maya cache
// and a point-cache file of 10,000 points and 300 samples.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "fbx/VertexCache.h"

namespace {

constexpr int kPoints = 10000;
constexpr int kSamples = 300;

std::string be32(std::uint32_t v)
{
    std::string s;
    for (int k = 3; k >= 0; --k)
        s += char((v >> (8 * k)) & 0xff);
    return s;
}

std::string mcBlock(const char* tag, const std::string& data)
{
    std::string b = std::string(tag, 4) + be32(std::uint32_t(data.size())) + data;
    b.append((4 - data.size() % 4) % 4, '\0');
    return b;
}

const std::filesystem::path& folder()
{
    static const std::filesystem::path dir = [] {
        const std::filesystem::path d = std::filesystem::temp_directory_path() / "trellume-cache-bench";
        std::filesystem::create_directories(d);
        std::string points;
        for (int i = 0; i < kPoints * 3; ++i) {
            const float f = float(i);
            std::uint32_t v;
            std::memcpy(&v, &f, 4);
            points += be32(v);
        }
        std::ofstream mc(d / "c.mc", std::ios::binary);
        mc << mcBlock("FOR4", "CACV" + mcBlock("VRSN", std::string("0.1\0", 4)) + mcBlock("STIM", be32(200)) +
                                  mcBlock("ETIM", be32(200 * kSamples)));
        for (int k = 0; k < kSamples; ++k)
            mc << mcBlock("FOR4", "MYCH" + mcBlock("TIME", be32(200 * std::uint32_t(k + 1))) +
                                      mcBlock("CHNM", std::string("shape\0\0\0", 8)) + mcBlock("SIZE", be32(kPoints)) +
                                      mcBlock("FVCA", points));
        std::ofstream(d / "c.xml")
            << "<Autodesk_Cache_File><cacheType Type=\"OneFile\" Format=\"mcc\"/><cacheTimePerFrame "
               "TimePerFrame=\"200\"/><Channels><channel0 ChannelName=\"shape\" ChannelType=\"FloatVectorArray\" "
               "SamplingType=\"Regular\" SamplingRate=\"200\" StartTime=\"200\" EndTime=\"60000\"/></Channels>"
               "</Autodesk_Cache_File>";
        std::ofstream pc2(d / "c.pc2", std::ios::binary);
        pc2.write("POINTCACHE2\0", 12);
        const std::int32_t header[2] = {1, kPoints};
        const float frames[2] = {0.0f, 1.0f};
        const std::int32_t samples = kSamples;
        pc2.write(reinterpret_cast<const char*>(header), 8);
        pc2.write(reinterpret_cast<const char*>(frames), 8);
        pc2.write(reinterpret_cast<const char*>(&samples), 4);
        const std::vector<float> data(std::size_t(kPoints) * 3 * kSamples, 1.0f);
        pc2.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size() * 4));
        return d;
    }();
    return dir;
}

void BM_MayaOneFileReadBetweenSamples(benchmark::State& state)
{
    fbx::Cache cache;
    cache.folder = folder();
    cache.fileName = "c.xml";
    cache.format = fbx::CacheFormat::Maya;
    fbx::VertexCache deformer;
    deformer.channelName = "shape";
    deformer.cache = &cache;
    std::vector<double> xyz;
    std::string error;
    // Halfway between the middle samples.
    const fbx::Time t = fbx::Time(double(kSamples / 2 * 200 + 100) / 6000.0 * double(fbx::kUnitsPerSecond));
    for (auto _ : state) {
        if (!fbx::readVertexCache(deformer, t, kPoints, xyz, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(xyz.data());
    }
}

void BM_PointCacheReadBetweenFrames(benchmark::State& state)
{
    fbx::PointCache cache;
    std::string error;
    if (!cache.open(folder() / "c.pc2", error))
        state.SkipWithError(error.c_str());
    std::vector<double> xyz;
    for (auto _ : state) {
        if (!cache.read(kSamples / 2 + 0.5, kPoints, xyz, error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(xyz.data());
    }
}

}  // namespace

BENCHMARK(BM_MayaOneFileReadBetweenSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointCacheReadBetweenFrames)->Unit(benchmark::kMillisecond);
