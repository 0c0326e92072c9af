// Wavefront OBJ files through the loader, optimised and plain.
#include "Readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    readers::readObj(std::string(reinterpret_cast<const char*>(data), size), "fuzz.obj");
    return 0;
}
