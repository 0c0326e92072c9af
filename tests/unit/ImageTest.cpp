// Pictures through loadImage: real files made by other tools load, and a header cannot claim
// more pixels than the file's data could code. Pictures through writeImage: whole or not at all.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "FileBytes.h"
#include "Readers.h"
#include "TempDir.h"
#include "platform/Image.h"

namespace fs = std::filesystem;

namespace {

void append(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
}

std::string flatPicture(int width, int height, int channels, bool jpeg)
{
    const std::vector<std::uint8_t> pixels(std::size_t(width) * height * channels, 140);
    std::string out;
    if (jpeg)
        stbi_write_jpg_to_func(append, &out, width, height, channels, pixels.data(), 90);
    else
        stbi_write_png_to_func(append, &out, width, height, channels, pixels.data(), width * channels);
    return out;
}

void putBe(std::string& bytes, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char(value >> (8 * (size - 1 - i)));
}

TEST(Image, RealPicturesLoad)
{
    const fs::path models = "/usr/share/assimp/models";
    ASSERT_TRUE(fs::is_directory(models)) << "assimp-testmodels is not installed";
    int loaded = 0;
    for (const auto& entry : fs::recursive_directory_iterator(models)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (!entry.is_regular_file() || (ext != ".png" && ext != ".jpg" && ext != ".jpeg"))
            continue;
        EXPECT_EQ(readers::readImage(fileBytes(entry.path()), entry.path().string()), "");
        ++loaded;
    }
    EXPECT_GT(loaded, 10);
}

TEST(Image, HeaderClaimsBeyondWhatTheDataCanCodeAreRefused)
{
    // Flat colour compresses best; these load.
    for (bool jpeg : {false, true}) {
        EXPECT_EQ(readers::readImage(flatPicture(1024, 1024, 3, jpeg), jpeg ? "flat.jpg" : "flat.png"), "");
        EXPECT_EQ(readers::readImage(flatPicture(1024, 1024, 1, jpeg), jpeg ? "grey.jpg" : "grey.png"), "");
    }

    // A PNG header claiming 1000x1000 RGBA over the data of 4x4, the file made large by a text
    // chunk: within the file's size, far beyond what its IDAT can inflate to.
    std::string png = flatPicture(4, 4, 4, false);
    putBe(png, 16, 1000, 4);
    putBe(png, 20, 1000, 4);
    std::string text(12 + 12000, ' ');
    putBe(text, 0, 12000, 4);
    text.replace(4, 4, "tEXt");
    text.replace(8, 8, std::string("Comment\0", 8));
    png.insert(33, text);
    const std::string pngMessage = readers::readImage(png, "padded.png");
    EXPECT_NE(pngMessage.find("1000x1000 pixels are more than the file's"), std::string::npos) << pngMessage;
    EXPECT_NE(pngMessage.find("bytes of pixel data can hold"), std::string::npos) << pngMessage;

    // A JPEG frame header claiming 2000x2000 over the data of 8x8, a comment making the file
    // 4000 bytes: at most 512 pixels per byte.
    std::string jpeg = flatPicture(8, 8, 3, true);
    const std::size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    putBe(jpeg, frame + 5, 2000, 2);
    putBe(jpeg, frame + 7, 2000, 2);
    std::string comment(4000 - jpeg.size(), ' ');
    comment[0] = char(0xFF);
    comment[1] = char(0xFE);
    putBe(comment, 2, std::uint32_t(comment.size() - 2), 2);
    jpeg.insert(2, comment);
    ASSERT_EQ(jpeg.size(), 4000u);
    const std::string jpegMessage = readers::readImage(jpeg, "padded.jpg");
    EXPECT_NE(jpegMessage.find("2000x2000 pixels are more than the file's 4000 bytes can hold"), std::string::npos)
        << jpegMessage;
}

// A file-size limit for this process, with SIGXFSZ ignored so that a write past it fails (EFBIG)
// instead of ending the process: a full disk as a writer sees it. Both restored on leaving.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &mOld), 0);
        rlimit lower = mOld;
        lower.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lower), 0);
        mOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &mOld);
        std::signal(SIGXFSZ, mOldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit mOld{};
    void (*mOldHandler)(int) = SIG_DFL;
};

// Noise: it does not compress, so the PNG is about as large as its pixels.
cinder::Surface8u noise(int size, std::uint32_t seed)
{
    cinder::Surface8u surface(size, size, 3);
    for (std::size_t i = 0; i < std::size_t(size) * size * 3; ++i) {
        seed = seed * 1664525u + 1013904223u;
        surface.getData()[i] = std::uint8_t(seed >> 24);
    }
    return surface;
}

// A picture that cannot be written whole (a file-size limit below its size) leaves no cut file,
// an earlier picture of that name as it was, and no temporary file; written whole, it replaces
// the earlier one. A folder of that name stays a folder. A name as long as the file system allows
// is written: the temporary name does not grow with it.
TEST(Image, WritesAreWholeOrNotAtAll)
{
    const TempDir temp("image-write");
    const cinder::Surface8u picture = noise(64, 1);
    cinder::writeImage(temp / "fresh.png", picture);
    const std::string fresh = fileBytes(temp / "fresh.png");
    const rlim_t limit = 4096;
    ASSERT_GT(fresh.size(), std::size_t(limit)) << "the picture must not fit under the limit";
    // Larger than the new picture: writing in place without cutting would leave its tail.
    cinder::writeImage(temp / "earlier.png", noise(96, 2));
    const std::string earlier = fileBytes(temp / "earlier.png");
    ASSERT_GT(earlier.size(), fresh.size());
    const long nameMax = ::pathconf(temp.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 4);

    enum class Before { Nothing, Picture, Folder, NothingLongName };
    for (const Before before : {Before::Nothing, Before::Picture, Before::Folder, Before::NothingLongName})
        for (const bool full : {false, true}) {
            if (before == Before::NothingLongName && full)
                continue;
            const int index = int(before) * 2 + int(full);
            const char* const kBefore[] = {"no file", "a picture", "a folder", "no file, a long name"};
            SCOPED_TRACE(std::string(kBefore[int(before)]) + " before" + (full ? ", under the limit" : ""));
            const fs::path dir = temp / ("case" + std::to_string(index));
            fs::create_directory(dir);
            const std::string name =
                before == Before::NothingLongName ? std::string(std::size_t(nameMax) - 4, 'p') + ".png" : "frame1.png";
            const fs::path out = dir / name;
            if (before == Before::Picture)
                writeFileBytes(out, earlier);
            if (before == Before::Folder)
                writeFileBytes(out / "inside.txt", "kept");
            const auto write = [&]() -> std::string {
                try {
                    cinder::writeImage(out, picture);
                    return "";
                } catch (const cinder::ImageIoExc& e) {
                    return e.what();
                }
            };
            std::string error;
            if (full) {
                const FileSizeLimit limited(limit);
                error = write();
            } else {
                error = write();
            }
            const bool fails = full || before == Before::Folder;
            if (fails) {
                EXPECT_EQ(error.rfind("cannot write \"" + out.string() + "\": ", 0), 0u) << error;
            } else {
                EXPECT_EQ(error, "");
            }
            EXPECT_EQ(folderNames(dir),
                      before == Before::Nothing && fails ? std::set<std::string>{} : std::set<std::string>{name});
            if (before == Before::Folder) {
                EXPECT_TRUE(fs::is_directory(out));
                EXPECT_EQ(fileBytes(out / "inside.txt"), "kept");
            } else if (before == Before::Picture || !fails) {
                EXPECT_TRUE(fileBytes(out) == (fails ? earlier : fresh));
            }
        }
}

// A pipe of that name is written into, not replaced by a file: its reader gets the picture.
TEST(Image, APipeOfThatNameIsWrittenInto)
{
    const TempDir temp("image-pipe");
    const cinder::Surface8u picture = noise(16, 3);  // within the pipe's buffer: no reader thread needed
    cinder::writeImage(temp / "file.png", picture);
    fs::create_directory(temp / "pipe");
    const fs::path pipe = temp / "pipe" / "shot.png";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_NO_THROW(cinder::writeImage(pipe, picture));
    std::string read;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        read.append(buffer, std::size_t(n));
    ::close(reader);
    EXPECT_TRUE(read == fileBytes(temp / "file.png"));
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_EQ(folderNames(temp / "pipe"), std::set<std::string>{"shot.png"});
}

}  // namespace
