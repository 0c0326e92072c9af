// FBX reader: binary 7.x and ASCII.
#include "fbx/Fbx.h"

namespace fbx {

std::unique_ptr<Scene> importScene(const std::filesystem::path& path, std::string& error) {
    error = "FBX import is not available yet: " + path.string();
    return nullptr;
}

}  // namespace fbx
