// The reader's parsed form of a file, shared by the binary and ASCII parsers and the scene
// builders: a tree of elements with their properties, and the limits every parser keeps.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <libdeflate.h>

namespace fbx::detail {

// A numeric array as stored: f d i l b values, raw or zlib-compressed. Binary files are read in
// place (the builder decodes each array once, when it uses it); ASCII arrays, and those of
// big-endian files (decoded to native order), own their values.
struct Array {
    char type = 0;  // 0: not an array
    bool compressed = false;
    std::uint32_t length = 0;  // values
    std::uint32_t stored = 0;  // bytes
    const char* external = nullptr;
    std::string owned;
    const char* data() const { return owned.empty() ? external : owned.data(); }
};

struct Prop {
    char type = 0;       // the binary type code; ASCII gives 'L' (integers), 'D' and 'S'
    std::int64_t i = 0;  // integer scalars; a 'C' keeps its byte (a flag, or a letter in old files)
    double d = 0.0;      // every numeric scalar
    std::string s;       // strings, raw data and byte ('c') arrays
    Array array;
};

struct Element {
    std::string name;
    std::vector<Prop> props;
    std::vector<Element> children;

    const Element* child(const char* n) const
    {
        for (const Element& c : children)
            if (c.name == n)
                return &c;
        return nullptr;
    }
    std::string str(std::size_t k) const { return k < props.size() ? props[k].s : std::string(); }
    std::int64_t integer(std::size_t k) const { return k < props.size() ? props[k].i : 0; }
    double number(std::size_t k) const { return k < props.size() ? props[k].d : 0.0; }
};

struct ParseError {
    std::string what;
};

constexpr int kMaxDepth = 64;
// Arrays larger than this are refused, whatever their compressed size.
constexpr std::uint64_t kMaxArrayBytes = std::uint64_t(1) << 30;
// Decoded arrays of one file may hold at most this many bytes per byte of the file: real files
// stay below 2, while a compressed array could otherwise claim about 1000 times its size.
constexpr std::uint64_t kArrayBytesPerFileByte = 64;

// A number as an integer: doubles beyond the int64 range (or not finite) read as 0.
template <class T>
std::int64_t asInteger(T v)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::isfinite(v) && std::abs(v) < 9e18 ? std::int64_t(v) : 0;
    else
        return std::int64_t(v);
}

inline std::uint64_t valueSize(char type)
{
    switch (type) {
    case 'd':
    case 'l': return 8;
    case 'f':
    case 'i': return 4;
    default: return 1;
    }
}

// libdeflate: about twice zlib's speed on the arrays of real files.
struct FreeInflater {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using Inflater = std::unique_ptr<libdeflate_decompressor, FreeInflater>;

inline void inflate(Inflater& inflater, const char* src, std::uint64_t stored, char* dst, std::uint64_t bytes)
{
    if (!inflater)
        inflater.reset(libdeflate_alloc_decompressor());
    if (!inflater)
        throw ParseError{"out of memory"};
    std::size_t got = 0;
    if (libdeflate_zlib_decompress(inflater.get(), src, std::size_t(stored), dst, std::size_t(bytes), &got) !=
            LIBDEFLATE_SUCCESS ||
        got != bytes)
        throw ParseError{"corrupt compressed array"};
}

// The top-level elements of a binary file; `version` is the one in its header.
std::vector<Element> parseBinary(const std::string& data, std::uint32_t& version);
std::vector<Element> parseAscii(const std::string& text);
// What parseAscii says of the text's first record when it cannot be one, from the start of the
// text alone (whole: the text is all there is); empty when it can, or when the start ends first.
std::string asciiOpeningError(const std::string& start, bool whole);

}  // namespace fbx::detail
