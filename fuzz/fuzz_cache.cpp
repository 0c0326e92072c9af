// Vertex-cache files: the first byte picks the reader, the rest is the file (see readCache).
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "Readers.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("trellume-fuzz-cache-" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    readers::readCache(std::string(reinterpret_cast<const char*>(data), size), dir);
    return 0;
}
