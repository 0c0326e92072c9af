// MP3 files through the music stream's opener and decoder (which read from a file).
#include <unistd.h>

#include "Readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("trellume-fuzz-" + std::to_string(getpid()) + ".mp3")).string();
    writeFileBytes(path, std::string(reinterpret_cast<const char*>(data), size));
    readers::readMp3File(path, 8192);
    return 0;
}
