// Every GLSL source carries its shared pieces pasted in full after a commented-out
// include line; these tests keep the pasted copies equal to the piece files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kAssets = fs::path(__FILE__).parent_path().parent_path().parent_path() / "assets";

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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
    std::string name;     // as written on the include line
    std::string following;  // the source text after the include line
};

std::vector<Include> findIncludes()
{
    static const std::regex kLine(R"(//#include\s+"([^"]+)\"[^\n]*\n)");
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(kAssets)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".vert" && ext != ".frag"))
            continue;
        const std::string text = readFile(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), kLine), end; it != end; ++it)
            found.push_back({entry.path(), (*it)[1].str(), text.substr(it->position() + it->length())});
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
        const std::string expected = normalised(readFile(piece));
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
            used = used || (include.source.parent_path() / include.name).lexically_normal() == entry.path().lexically_normal();
        EXPECT_TRUE(used) << entry.path() << " is pasted into no source";
    }
}
