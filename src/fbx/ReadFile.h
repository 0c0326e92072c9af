// Whole-file reads of the FBX layer: the FBX file itself and the cache descriptions it names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace fbx::detail {

// Why a file's first bytes show it is not of the kind wanted; empty when they do not. whole:
// they are the whole file.
using HeadCheck = std::function<std::string(std::string_view head, bool whole)>;
constexpr std::size_t kHeadBytes = 4096;  // what a HeadCheck sees, or the whole file when shorter

// Reads a regular file whole. Anything else (a directory, a named pipe, a device) is refused
// before a byte is read, without waiting for it, a file beyond maxBytes before it is read, and
// one whose first bytes the check refuses before the rest is read; false with the reason,
// naming the file.
bool readRegularFile(const std::filesystem::path& path, std::string& data, std::string& error,
                     std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max(), const HeadCheck& check = {});

// What the first bytes of an FBX file are: the binary signature, or text without a NUL byte.
enum class FbxKind { Binary, Ascii, Neither };
FbxKind fbxKind(std::string_view bytes);

}  // namespace fbx::detail
