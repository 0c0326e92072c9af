// FBX files (binary and ASCII) through import and the character's preparation.
#include "Readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    readers::readFbx(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
