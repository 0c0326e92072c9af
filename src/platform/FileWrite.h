#pragma once
// Files written whole or not at all.
#include <filesystem>
#include <string_view>
#include <system_error>

namespace cinder {

// Writes `bytes` to a new file in the target's folder and renames it over the target: a reader
// or a failure (a full disk, a size limit) sees the old file or the new one, never a cut one.
// A link to a file replaces that file and stays a link; a device or a pipe is written into; a
// folder is refused. On failure the new file is removed, the target left as it was, and the
// reason returned; an empty code on success.
std::error_code writeFileWhole(const std::filesystem::path& target, std::string_view bytes);

}  // namespace cinder
