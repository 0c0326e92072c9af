#pragma once
// Decoded pictures and PNG writing.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/Resources.h"

namespace cinder {

// 8-bit pixels, rows top to bottom, 3 (RGB) or 4 (RGBA) channels.
class Surface8u {
public:
    Surface8u() = default;
    Surface8u(int width, int height, int channels)
        : mWidth(width), mHeight(height), mChannels(channels), mData(std::size_t(width) * height * channels)
    {
    }

    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    int getChannels() const { return mChannels; }
    bool hasAlpha() const { return mChannels == 4; }
    std::uint8_t* getData() { return mData.data(); }
    const std::uint8_t* getData() const { return mData.data(); }
    std::uint8_t* row(int y) { return mData.data() + std::size_t(y) * mWidth * mChannels; }
    const std::uint8_t* row(int y) const { return mData.data() + std::size_t(y) * mWidth * mChannels; }

private:
    int mWidth = 0;
    int mHeight = 0;
    int mChannels = 0;
    std::vector<std::uint8_t> mData;
};

class ImageIoExc : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes PNG or JPEG; the data's path hint extension picks the decoder. Throws ImageIoExc.
Surface8u loadImage(const DataSourceRef& source);
// Writes a PNG (the only format the path's extension may name). Throws ImageIoExc.
void writeImage(const std::filesystem::path& path, const Surface8u& surface);

}  // namespace cinder
