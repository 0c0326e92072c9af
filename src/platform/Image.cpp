#include "platform/Image.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace cinder {
namespace {
std::string lowerExtension(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The stb_image of Debian 12 overruns its Huffman tables when a JPEG table declares more than 256
// codes. Walks the JPEG's segments as the decoder does and checks every table before stb sees it;
// false for such a file. Entropy-coded data is skipped: there 0xFF is followed by 0 (a stuffed
// byte), a restart marker, or the next segment's marker.
constexpr std::uint64_t kMaxExpansion = 4096;

bool jpegHuffmanTablesValid(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return true;  // not a JPEG
    auto byte = [&](std::size_t at) -> unsigned { return at < size ? data[at] : 0u; };  // stb reads 0 past the end
    std::size_t at = 2;
    bool entropy = false;
    while (at < size) {
        if (data[at] != 0xFF) {
            ++at;  // entropy-coded data, or junk the decoder skips
            continue;
        }
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            break;
        const unsigned marker = data[at++];
        if (entropy && (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)))
            continue;
        if (marker == 0xD9)
            break;  // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // markers without a length
        const std::size_t length = byte(at) << 8 | byte(at + 1);
        if (marker == 0xC4) {
            // As stb reads it: tables one after another while the declared length lasts.
            std::size_t p = at + 2;
            long left = long(length) - 2;
            while (left > 0) {
                const unsigned q = byte(p++);
                if ((q >> 4) > 1 || (q & 15) > 3)
                    break;  // stb refuses the table itself
                unsigned codes = 0;
                for (int i = 0; i < 16; ++i)
                    codes += byte(p++);
                if (codes > 256)
                    return false;
                p += codes;
                left -= 17 + long(codes);
            }
        }
        entropy = marker == 0xDA;  // a scan's data follows its header
        at += length;
    }
    return true;
}
}  // namespace

Surface8u loadImage(const DataSourceRef& source)
{
    const std::string ext = lowerExtension(source->getFilePathHint());
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg")
        throw ImageIoExc("no decoder for \"" + source->getFilePathHint().string() + "\"");
    const std::string name = source->getFilePathHint().string();
    if (source->size() > std::size_t(std::numeric_limits<int>::max()))
        throw ImageIoExc("cannot decode \"" + name + "\": file too large");
    if (!jpegHuffmanTablesValid(source->data(), source->size()))
        throw ImageIoExc("cannot decode \"" + name + "\": corrupt JPEG (bad Huffman table)");
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(source->data(), int(source->size()), &width, &height, &channels))
        throw ImageIoExc("cannot decode \"" + name + "\": " + stbi_failure_reason());
    // Grey pictures widen to RGB, grey-alpha to RGBA: the texture formats know only those two.
    const int wanted = (channels == 2 || channels == 4) ? 4 : 3;
    // A few bytes of header can claim any size: the pixels may take at most a fixed multiple of
    // the file (real pictures stay far below it; a flat colour compresses about 1000:1).
    if (std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(wanted) > kMaxExpansion * source->size())
        throw ImageIoExc("cannot decode \"" + name + "\": " + std::to_string(width) + "x" + std::to_string(height) +
                         " pixels are more than the file's " + std::to_string(source->size()) + " bytes can hold");
    stbi_uc* pixels = stbi_load_from_memory(source->data(), int(source->size()), &width, &height, &channels, wanted);
    if (!pixels)
        throw ImageIoExc("cannot decode \"" + name + "\": " + stbi_failure_reason());
    Surface8u surface(width, height, wanted);
    std::memcpy(surface.getData(), pixels, std::size_t(width) * height * wanted);
    stbi_image_free(pixels);
    return surface;
}

void writeImage(const std::filesystem::path& path, const Surface8u& surface)
{
    if (lowerExtension(path) != ".png")
        throw ImageIoExc("only PNG can be written: \"" + path.string() + "\"");
    std::vector<std::uint8_t> png;
    const auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(context);
        out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
    };
    const int stride = surface.getWidth() * surface.getChannels();
    if (!stbi_write_png_to_func(append, &png, surface.getWidth(), surface.getHeight(), surface.getChannels(),
                                surface.getData(), stride))
        throw ImageIoExc("cannot encode \"" + path.string() + "\"");
    // stb's own file writer ignores failed writes; a full disk must not pass for success.
    const auto fail = [&](int error) {
        return ImageIoExc("cannot write \"" + path.string() + "\": " + std::generic_category().message(error));
    };
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw fail(errno);
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size() && std::fflush(file) == 0;
    const int error = errno;
    if (std::fclose(file) != 0 || !written) {
        const int reason = written ? errno : error;
        std::error_code ignored;
        std::filesystem::remove(path, ignored);  // no truncated picture left behind
        throw fail(reason);
    }
}

}  // namespace cinder
