// Vertex-cache files: the first byte picks the reader, the rest is the file.
//   0: a point cache (.pc2)
//   1: a Maya cache description (XML) alone
//   2, 3: a Maya cache, one data file or one per frame: description, a zero byte, the data
//         (.mc or .mcx as the description says; every frame's file holds the same data)
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fbx/VertexCache.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("trellume-fuzz-cache-" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    if (size == 0)
        return 0;
    const int mode = data[0] % 4;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string error;
    std::vector<double> xyz;
    if (mode == 0) {
        write(dir / "c.pc2", bytes);
        fbx::PointCache cache;
        if (cache.open(dir / "c.pc2", error))
            for (double frame : {-1.0, double(cache.startFrame()), cache.startFrame() + 0.5 * cache.sampleRate(), 1e9})
                cache.read(frame, std::size_t(cache.pointCount()), xyz, error);
        return 0;
    }
    if (mode == 1) {
        fbx::MayaCacheDescription description;
        fbx::parseMayaCacheDescription(bytes, description, error);
        return 0;
    }
    const std::size_t split = bytes.find('\0');
    const std::string xml = bytes.substr(0, split), payload = split == std::string::npos ? "" : bytes.substr(split + 1);
    write(dir / "c.xml", xml);
    for (const char* extension : {".mc", ".mcx"}) {
        write(dir / (std::string("c") + extension), payload);
        for (int frame = 0; frame <= 4; ++frame)
            write(dir / ("cFrame" + std::to_string(frame) + extension), payload);
    }
    fbx::MayaCache cache;
    if (!cache.open(dir / "c.xml", error))
        return 0;
    const auto& channels = cache.description().channels;
    for (std::size_t c = 0; c < channels.size() && c < 4; ++c)
        for (double ticks : {double(channels[c].startTime), 0.5 * double(channels[c].startTime + channels[c].endTime),
                             double(channels[c].endTime), 1e12})
            cache.read(int(c), ticks, 3, xyz, error);
    return 0;
}
