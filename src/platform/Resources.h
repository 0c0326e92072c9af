#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cinder {

// Bytes of a resource or a file, with the path that names it (the label for resources).
class DataSource {
public:
    DataSource(std::filesystem::path pathHint, const std::uint8_t* data, std::size_t size)
        : mPath(std::move(pathHint)), mData(data), mSize(size)
    {
    }
    const std::filesystem::path& getFilePathHint() const { return mPath; }
    std::string getExtension() const { return mPath.extension().string(); }
    const std::uint8_t* data() const { return mData; }
    std::size_t size() const { return mSize; }
    std::string_view text() const { return {reinterpret_cast<const char*>(mData), mSize}; }

private:
    std::filesystem::path mPath;
    const std::uint8_t* mData;
    std::size_t mSize;
};
using DataSourceRef = std::shared_ptr<DataSource>;

class ResourceLoadExc : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace app {
// The embedded resource of this type and id; throws ResourceLoadExc naming label, id and type.
DataSourceRef loadResource(const std::string& label, int id, const std::string& type);
}  // namespace app

}  // namespace cinder
