// Whole-file reads of the FBX layer: the FBX file itself and the cache descriptions it names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

namespace fbx::detail {

// Reads a regular file whole. Anything else (a directory, a named pipe, a device) is refused
// before a byte is read, without waiting for it; false with the reason, naming the file.
bool readRegularFile(const std::filesystem::path& path, std::string& data, std::string& error,
                     std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());

}  // namespace fbx::detail
