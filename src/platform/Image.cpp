#include "platform/Image.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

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
    const int stride = surface.getWidth() * surface.getChannels();
    if (!stbi_write_png(path.string().c_str(), surface.getWidth(), surface.getHeight(), surface.getChannels(),
                        surface.getData(), stride))
        throw ImageIoExc("cannot write \"" + path.string() + "\"");
}

}  // namespace cinder
