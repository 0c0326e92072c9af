#include "platform/Image.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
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
}  // namespace

Surface8u loadImage(const DataSourceRef& source)
{
    const std::string ext = lowerExtension(source->getFilePathHint());
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg")
        throw ImageIoExc("no decoder for \"" + source->getFilePathHint().string() + "\"");
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(source->data(), int(source->size()), &width, &height, &channels))
        throw ImageIoExc("cannot decode \"" + source->getFilePathHint().string() + "\": " + stbi_failure_reason());
    // Grey pictures widen to RGB, grey-alpha to RGBA: the texture formats know only those two.
    const int wanted = (channels == 2 || channels == 4) ? 4 : 3;
    stbi_uc* pixels = stbi_load_from_memory(source->data(), int(source->size()), &width, &height, &channels, wanted);
    if (!pixels)
        throw ImageIoExc("cannot decode \"" + source->getFilePathHint().string() + "\": " + stbi_failure_reason());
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
