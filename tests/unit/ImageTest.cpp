// Pictures through loadImage: real files made by other tools load, and a header cannot claim
// more pixels than the file's data could code.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "FileBytes.h"
#include "Readers.h"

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

}  // namespace
