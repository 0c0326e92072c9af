// Every GLSL source carries its shared pieces pasted in full after a commented-out
// include line; these tests keep the pasted copies equal to the piece files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FileBytes.h"

namespace fs = std::filesystem;

namespace {

const fs::path kAssets = fs::path(TRELLUME_ASSETS_DIR);

// Runs of blanks and line breaks count as one blank; ends are trimmed.
std::string normalised(const std::string& text)
{
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            blank = true;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

struct Include {
    fs::path source;
    std::string name;       // as written on the include line
    std::string following;  // the source text after the include line
};

// An include line: "//#include", blanks, the piece's name in double quotes, the rest of the line.
// A plain scan, not std::regex: GCC 12 warns falsely inside its code in the sanitizer build.
std::vector<Include> findIncludes()
{
    static const std::string kMark = "//#include";
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(kAssets)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".vert" && ext != ".frag"))
            continue;
        const std::string text = fileBytes(entry.path());
        for (std::size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at)) {
            at += kMark.size();
            const std::size_t open = text.find_first_not_of(" \t\r\n", at);
            if (open == at || open == std::string::npos || text[open] != '"')
                continue;
            const std::size_t close = text.find('"', open + 1);
            if (close == std::string::npos || close == open + 1)
                continue;
            const std::size_t end = text.find('\n', close + 1);
            if (end == std::string::npos)
                continue;
            found.push_back({entry.path(), text.substr(open + 1, close - open - 1), text.substr(end + 1)});
            at = end + 1;
        }
    }
    return found;
}

}  // namespace

TEST(ShaderPieces, EveryPastedCopyEqualsItsPieceFile)
{
    ASSERT_TRUE(fs::is_directory(kAssets / "common")) << kAssets;
    const auto includes = findIncludes();
    ASSERT_FALSE(includes.empty());
    for (const auto& include : includes) {
        const fs::path piece = (include.source.parent_path() / include.name).lexically_normal();
        SCOPED_TRACE(include.source.string() + " includes " + include.name);
        ASSERT_TRUE(fs::is_regular_file(piece)) << "no piece file " << piece;
        const std::string expected = normalised(fileBytes(piece));
        const std::string actual = normalised(include.following).substr(0, expected.size());
        EXPECT_EQ(actual, expected);
    }
}

TEST(ShaderPieces, EveryPieceFileIsPastedSomewhere)
{
    const auto includes = findIncludes();
    for (const auto& entry : fs::directory_iterator(kAssets / "common")) {
        bool used = false;
        for (const auto& include : includes)
            used = used ||
                   (include.source.parent_path() / include.name).lexically_normal() == entry.path().lexically_normal();
        EXPECT_TRUE(used) << entry.path() << " is pasted into no source";
    }
}
