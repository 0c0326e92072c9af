#include "platform/Image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "platform/FileWrite.h"

namespace cinder {
namespace {
std::string lowerExtension(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// A few bytes of header can claim any size: the pixels may take at most a fixed multiple of
// the file (real pictures stay far below it; a flat colour compresses about 1000:1).
constexpr std::uint64_t kMaxExpansion = 4096;
// Deflate codes at most 258 bytes in 2 bits: a PNG's pixel data is at most 1032 times its IDAT
// bytes. stb sizes its buffers from the header before it finds the data short.
constexpr std::uint64_t kDeflateMaxRatio = 1032;
// A JPEG codes each 8x8 block of its largest component in at least one bit; stb decodes missing
// data as zeros, so a short file would still get buffers of the header's size.
constexpr std::uint64_t kJpegMaxPixelsPerByte = 8 * 64;

// What the walks below learn about a file before stb_image sees it.
struct Layout {
    bool png = false, jpeg = false;
    std::string fault;             // why stb must not see the file; empty when it may
    std::uint64_t pngData = 0;     // IDAT bytes
    unsigned pngBitsPerPixel = 0;  // 0 when the header is not one stb decodes
};

// The stb_image of Debian 12 trusts two things in a JPEG: a Huffman table of more than 256 codes
// overruns its tables, and a scan using a table no DHT segment defined decodes with uninitialised
// ones. Walks the JPEG's segments as the decoder does and checks both before stb sees them.
// Entropy-coded data is skipped: there 0xFF is followed by 0 (a stuffed byte), a restart marker,
// or the next segment's marker.
void walkJpeg(const std::uint8_t* data, std::size_t size, Layout& layout)
{
    std::size_t at = 0;
    while (at < size && data[at] == 0xFF)
        ++at;  // stb skips fill bytes before the start marker too
    if (at < 1 || at >= size || data[at] != 0xD8)
        return;  // not a JPEG
    layout.jpeg = true;
    ++at;
    auto byte = [&](std::size_t p) -> unsigned { return p < size ? data[p] : 0u; };  // stb reads 0 past the end
    bool entropy = false;
    int progressive = -1;  // from the first frame header; -1 before it
    bool dcDefined[4] = {}, acDefined[4] = {};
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
        if ((marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && progressive < 0)
            progressive = marker == 0xC2;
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
                if (codes > 256) {
                    layout.fault = "corrupt JPEG (bad Huffman table)";
                    return;
                }
                ((q >> 4) ? acDefined : dcDefined)[q & 15] = true;
                p += codes;
                left -= 17 + long(codes);
            }
        }
        if (marker == 0xDA && progressive >= 0) {
            // The tables each component of the scan decodes with: a baseline scan both, a
            // progressive one its DC table in a first DC scan, its AC table in an AC scan.
            const unsigned count = byte(at + 2);
            const unsigned spectralStart = byte(at + 3 + 2 * count), refinement = byte(at + 5 + 2 * count) >> 4;
            const bool dc = !progressive || (spectralStart == 0 && refinement == 0);
            const bool ac = !progressive || spectralStart > 0;
            for (unsigned i = 0; i < count && count <= 4; ++i) {
                const unsigned tables = byte(at + 4 + 2 * i);
                if ((tables >> 4) > 3 || (tables & 15) > 3)
                    break;  // stb refuses the scan itself
                if ((dc && !dcDefined[tables >> 4]) || (ac && !acDefined[tables & 15])) {
                    layout.fault = "corrupt JPEG (a scan uses an undefined Huffman table)";
                    return;
                }
            }
        }
        entropy = marker == 0xDA;  // a scan's data follows its header
        at += length;
    }
}

// stb_image grows its buffer to an IDAT chunk's declared length before reading it, and copies an
// empty first IDAT chunk to a null buffer. Walks the chunks up to IEND: each must end inside the
// file, and the first IDAT must hold data.
void walkPng(const std::uint8_t* data, std::size_t size, Layout& layout)
{
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0)
        return;
    layout.png = true;
    for (std::size_t at = 8; size - at >= 8;) {
        const std::uint64_t length =
            std::uint64_t(data[at]) << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
        const std::string type(reinterpret_cast<const char*>(data) + at + 4, 4);
        if (length > size - at - 8) {
            layout.fault = "corrupt PNG (a chunk runs past the end of the file)";
            return;
        }
        const std::uint8_t* body = data + at + 8;
        if (type == "IHDR" && at == 8 && length == 13) {
            const unsigned depth = body[8], colour = body[9];
            const unsigned samples = colour == 0 || colour == 3 ? 1
                                     : colour == 2              ? 3
                                     : colour == 4              ? 2
                                     : colour == 6              ? 4
                                                                : 0;
            layout.pngBitsPerPixel = samples * depth;
        } else if (type == "IDAT") {
            if (length == 0 && layout.pngData == 0) {
                layout.fault = "corrupt PNG (empty IDAT chunk before the picture's data)";
                return;
            }
            layout.pngData += length;
        } else if (type == "IEND") {
            break;
        }
        at += 8 + length + 4;  // and the CRC
        if (at > size)
            break;
    }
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
    Layout layout;
    walkJpeg(source->data(), source->size(), layout);
    walkPng(source->data(), source->size(), layout);
    if (!layout.fault.empty())
        throw ImageIoExc("cannot decode \"" + name + "\": " + layout.fault);
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(source->data(), int(source->size()), &width, &height, &channels))
        throw ImageIoExc("cannot decode \"" + name + "\": " + stbi_failure_reason());
    // Grey pictures widen to RGB, grey-alpha to RGBA: the texture formats know only those two.
    const int wanted = (channels == 2 || channels == 4) ? 4 : 3;
    const std::uint64_t pixelCount = std::uint64_t(width) * std::uint64_t(height);
    const auto tooLarge = [&](std::uint64_t bytes, const char* what) {
        return ImageIoExc("cannot decode \"" + name + "\": " + std::to_string(width) + "x" + std::to_string(height) +
                          " pixels are more than the file's " + std::to_string(bytes) + " bytes" + what + " can hold");
    };
    if (pixelCount * std::uint64_t(wanted) > kMaxExpansion * source->size())
        throw tooLarge(source->size(), "");
    if (layout.png && layout.pngBitsPerPixel > 0 &&
        pixelCount * layout.pngBitsPerPixel / 8 > kDeflateMaxRatio * layout.pngData)
        throw tooLarge(layout.pngData, " of pixel data");
    if (layout.jpeg && pixelCount > kJpegMaxPixelsPerByte * source->size())
        throw tooLarge(source->size(), "");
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
    // stb's own file writer ignores failed writes; a full disk must not pass for success, nor cut
    // the picture, nor lose the one of that name written before.
    const std::error_code error =
        writeFileWhole(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    if (error)
        throw ImageIoExc("cannot write \"" + path.string() + "\": " + error.message());
}

}  // namespace cinder
