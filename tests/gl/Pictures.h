#pragma once
// Pictures the tests read back: a PNG file's pixels and their mean brightness.
#include <filesystem>
#include <memory>
#include <string>

#include "FileBytes.h"
#include "platform/Image.h"

inline cinder::Surface8u loadPicture(const std::filesystem::path& path)
{
    const std::string bytes = fileBytes(path);
    return cinder::loadImage(
        std::make_shared<cinder::DataSource>(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The mean of the colour channels, 0 to 255.
inline double brightness(const cinder::Surface8u& s)
{
    double sum = 0;
    for (int y = 0; y < s.getHeight(); ++y)
        for (int x = 0; x < s.getWidth(); ++x)
            for (int c = 0; c < 3; ++c)
                sum += s.row(y)[x * s.getChannels() + c];
    return sum / (double(s.getWidth()) * s.getHeight() * 3.0);
}
