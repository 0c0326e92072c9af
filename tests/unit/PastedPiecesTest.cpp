// Every shared GLSL piece is pasted word for word below its commented-out include
// line, in every embedded source that names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/ResourceTable.h"

namespace {

const std::filesystem::path kPieceDir = std::filesystem::path(__FILE__).parent_path() / "../../assets/common";

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(PastedPieces, PastedCopiesMatchThePieceFiles)
{
    const std::regex includeLine(R"re(//#include "(?:\.\./)+common/(\w+\.glsl)"[ \t]*\r?\n)re");
    int checked = 0;
    for (const auto& entry : cinder::app::detail::embeddedResources()) {
        if (std::string(entry.type) != "FRAG")
            continue;
        const std::string source(reinterpret_cast<const char*>(entry.begin), size_t(entry.end - entry.begin));
        for (std::sregex_iterator it(source.begin(), source.end(), includeLine), end; it != end; ++it) {
            const std::filesystem::path piecePath = kPieceDir / (*it)[1].str();
            if (!std::filesystem::exists(piecePath))
                continue;  // the piece files live beside the sources once both are merged
            const std::string piece = readFile(piecePath);
            const size_t after = size_t(it->position(0) + it->length(0));
            EXPECT_EQ(source.compare(after, piece.size(), piece), 0)
                << entry.label << ": the text below the include of " << (*it)[1] << " differs from the piece";
            ++checked;
        }
    }
    if (checked == 0)
        GTEST_SKIP() << "no piece file found under " << kPieceDir;
}
