// FBX reader: the file (binary 7.x or ASCII) becomes a tree of elements, then the scene is
// built from its Objects and Connections. Every offset and length of the input is checked:
// broken or hostile files give nullptr and a reason, never a crash.
// The parsers and the builders live in files of their own; this is the entry.
#include "fbx/Builder.h"
#include "fbx/Fbx.h"

#include <algorithm>
#include <fstream>

namespace fbx {

using detail::Element;
using detail::ParseError;

namespace {

bool readFile(const std::filesystem::path& path, std::string& data, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path.string();
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = "cannot read " + path.string();
        return false;
    }
    in.seekg(0);
    data.resize(std::size_t(size));
    if (size > 0 && !in.read(data.data(), size)) {
        error = "cannot read " + path.string();
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<Scene> importSceneFromMemory(const std::string& data, std::string& error)
{
    try {
        std::vector<Element> top;
        static const char kMagic[] = "Kaydara FBX Binary";
        const bool binary = data.compare(0, sizeof kMagic - 1, kMagic) == 0;
        int binaryVersion = 0;
        if (binary) {
            std::uint32_t headerVersion = 0;
            top = detail::parseBinary(data, headerVersion);
            binaryVersion = int(headerVersion);
        } else {
            if (data.find('\0') != std::string::npos)
                throw ParseError{"not an FBX file"};
            top = detail::parseAscii(data);
        }
        const bool fbx = std::any_of(top.begin(), top.end(), [](const Element& e) {
            return e.name == "Objects" || e.name == "FBXHeaderExtension" || e.name == "GlobalSettings";
        });
        if (!fbx)
            throw ParseError{"not an FBX file"};
        std::int64_t headerVersion = 0;
        for (const Element& e : top)
            if (const Element* v = e.name == "FBXHeaderExtension" ? e.child("FBXVersion") : nullptr)
                headerVersion = v->integer(0);
        const std::int64_t version = headerVersion ? headerVersion : binaryVersion ? binaryVersion : 7000;
        if (version < 6000 || version >= 8000)
            throw ParseError{"unsupported FBX version " + std::to_string(version)};
        auto scene = std::make_unique<Scene>();
        scene->fileVersion = binary ? binaryVersion : int(headerVersion);
        scene->fileIsBinary = binary;
        if (version < 7000)
            detail::buildVersion6(*scene, data.size(), top);
        else
            detail::Builder(*scene, data.size()).build(top);
        return scene;
    } catch (const ParseError& e) {
        error = e.what;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    } catch (const std::length_error&) {
        error = "out of memory";
    }
    return nullptr;
}

std::unique_ptr<Scene> importScene(const std::filesystem::path& path, std::string& error)
{
    std::string data;
    if (!readFile(path, data, error))
        return nullptr;
    auto scene = importSceneFromMemory(data, error);
    if (!scene) {
        error = path.string() + ": " + error;
        return scene;
    }
    // Cache files are named relative to the FBX file.
    for (Cache* c : scene->caches)
        c->folder = path.parent_path();
    return scene;
}

}  // namespace fbx
