// Replays the fuzzing corpus (tests/corpus/<reader>/): inputs that once crashed, hung or
// exhausted memory in a reader, and their fixes. Every file must be read or refused with a
// message; the listed ones must be refused for the reason found.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileBytes.h"
#include "Readers.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = TRELLUME_CORPUS_DIR;

// The reader's message for one corpus file; empty when it was accepted.
std::string read(const std::string& reader, const fs::path& path)
{
    if (reader == "fbx")
        return readers::readFbxFile(path);
    if (reader == "obj")
        return readers::readObj(fileBytes(path), path.string());
    if (reader == "image")
        return readers::readImage(fileBytes(path), path.string());
    if (reader == "cache") {
        const TempDir dir("trellume-corpus-cache");
        return readers::readCache(fileBytes(path), dir.path());
    }
    return readers::readMp3File(path.string());
}

std::vector<fs::path> filesOf(const std::string& reader)
{
    std::vector<fs::path> files;
    if (!fs::is_directory(kCorpus / reader))
        return files;
    for (const auto& entry : fs::directory_iterator(kCorpus / reader))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class CorpusReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusReplay, EveryInputIsReadOrRefusedNamingTheFile)
{
    const std::string reader = GetParam();
    for (const fs::path& path : filesOf(reader)) {
        SCOPED_TRACE(path.string());
        const std::string message = read(reader, path);
        // The music stream puts the file's name before the opener's reason; a cache input is
        // written to files of its own.
        if (!message.empty() && reader != "mp3" && reader != "cache") {
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, CorpusReplay, ::testing::Values("fbx", "obj", "image", "mp3", "cache"));

// Findings of the fuzzers, with the reason each must be refused for.
struct Finding {
    const char* reader;
    const char* file;
    const char* reason;
};

const Finding kFindings[] = {
    {"image", "jpeg-huffman-table-overrun.jpg", "bad Huffman table"},
    {"image", "png-claims-900-megabytes.png", "more than the file's 69 bytes can hold"},
    {"image", "jpeg-fill-bytes-before-huffman-overrun.jpg", "bad Huffman table"},
    {"image", "jpeg-scan-uses-undefined-huffman-table.jpg", "a scan uses an undefined Huffman table"},
    {"image", "png-idat-claims-450-megabytes.png", "a chunk runs past the end of the file"},
    {"image", "png-empty-first-idat.png", "empty IDAT chunk before the picture's data"},
    {"fbx", "big-endian-cut-inside-a-record.fbx", "node record out of bounds"},
    {"fbx", "big-endian-end-offset-past-the-file.fbx", "node record out of bounds"},
};

TEST(CorpusReplay, FindingsAreRefusedForTheirReason)
{
    for (const Finding& f : kFindings) {
        SCOPED_TRACE(f.file);
        const fs::path path = kCorpus / f.reader / f.file;
        ASSERT_TRUE(fs::exists(path));
        EXPECT_NE(read(f.reader, path).find(f.reason), std::string::npos) << read(f.reader, path);
    }
}

}  // namespace
