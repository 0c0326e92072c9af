// FBX reader: the file (binary 7.x or ASCII) becomes a tree of elements, then the scene is
// built from its Objects and Connections. Every offset and length of the input is checked:
// broken or hostile files give nullptr and a reason, never a crash.
// The parsers and the builders live in files of their own; this is the entry.
#include "fbx/Builder.h"
#include "fbx/Fbx.h"
#include "fbx/ReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fbx {

using detail::Element;
using detail::ParseError;

namespace {
const char kNotFbx[] = "not an FBX file";
}

namespace detail {

bool readRegularFile(const std::filesystem::path& path, std::string& data, std::string& error, std::uint64_t maxBytes,
                     const HeadCheck& check)
{
    // Not blocking: opening a named pipe would otherwise wait for a writer that never comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    auto fail = [&](const std::string& reason) {
        ::close(fd);
        error = reason;
        return false;
    };
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return fail("cannot read " + path.string() + ": " + std::strerror(errno));
    // A directory opens too, and reports a size that is none.
    if (!S_ISREG(status.st_mode))
        return fail("cannot open " + path.string() + ": not a regular file");
    if (std::uint64_t(status.st_size) > maxBytes)
        return fail(path.string() + ": too large (" + std::to_string(status.st_size) + " bytes)");
    // Up to `end`; short only when the file shrank while read.
    std::size_t got = 0;
    auto readTo = [&](std::size_t end) {
        while (got < end) {
            const ssize_t n = ::read(fd, data.data() + got, end - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            got += std::size_t(n);
        }
        return true;
    };
    try {
        // The first bytes alone, so that a file of another kind costs no more than them.
        data.resize(std::size_t(std::min<std::uint64_t>(std::uint64_t(status.st_size), kHeadBytes)));
        if (!readTo(data.size()))
            return fail("cannot read " + path.string() + ": " + std::strerror(errno));
        if (check) {
            const bool whole = got == std::uint64_t(status.st_size);
            if (const std::string why = check(std::string_view(data.data(), got), whole); !why.empty())
                return fail(path.string() + ": " + why);
        }
        if (got == data.size())
            data.resize(std::size_t(status.st_size));
    } catch (const std::bad_alloc&) {
        return fail(path.string() + ": too large to hold in memory");
    } catch (const std::length_error&) {
        return fail(path.string() + ": too large to hold in memory");
    }
    if (!readTo(data.size()))
        return fail("cannot read " + path.string() + ": " + std::strerror(errno));
    data.resize(got);  // the file shrank while read: what is there is what it holds
    ::close(fd);
    return true;
}

FbxKind fbxKind(std::string_view bytes)
{
    static constexpr std::string_view kMagic = "Kaydara FBX Binary";
    if (bytes.substr(0, kMagic.size()) == kMagic)
        return FbxKind::Binary;
    return bytes.find('\0') == std::string_view::npos ? FbxKind::Ascii : FbxKind::Neither;
}

}  // namespace detail

std::unique_ptr<Scene> importSceneFromMemory(const std::string& data, std::string& error)
{
    try {
        std::vector<Element> top;
        const detail::FbxKind kind = detail::fbxKind(data);
        const bool binary = kind == detail::FbxKind::Binary;
        int binaryVersion = 0;
        if (kind == detail::FbxKind::Neither)
            throw ParseError{kNotFbx};
        if (binary) {
            std::uint32_t headerVersion = 0;
            top = detail::parseBinary(data, headerVersion);
            binaryVersion = int(headerVersion);
        } else {
            top = detail::parseAscii(data);
        }
        const bool fbx = std::any_of(top.begin(), top.end(), [](const Element& e) {
            return e.name == "Objects" || e.name == "FBXHeaderExtension" || e.name == "GlobalSettings";
        });
        if (!fbx)
            throw ParseError{kNotFbx};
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
    // A file of another kind shows it in its first bytes: the rest, however large, is not read.
    const auto check = [](std::string_view head, bool whole) -> std::string {
        switch (detail::fbxKind(head)) {
        case detail::FbxKind::Neither: return kNotFbx;
        case detail::FbxKind::Ascii: return detail::asciiOpeningError(std::string(head), whole);
        default: return {};
        }
    };
    if (!detail::readRegularFile(path, data, error, std::numeric_limits<std::uint64_t>::max(), check))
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
