// Pictures through the decoder the textures use; the content, not the name, picks PNG or JPEG.
#include "Readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    readers::readImage(bytes, size > 0 && data[0] == 0xFF ? "fuzz.jpg" : "fuzz.png");
    return 0;
}
