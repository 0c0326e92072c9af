#pragma once
// Vertex-cache files byte by byte, written from the formats rather than shared with the readers:
// the fixtures of the cache tests and the cache fuzz seeds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace cachebytes {

// Bytes of a file, appended field by field.
struct Bytes {
    std::string s;
    Bytes& tag(const char* t)
    {
        s.append(t, 4);
        return *this;
    }
    Bytes& u32be(std::uint32_t v)
    {
        for (int k = 3; k >= 0; --k)
            s += char((v >> (8 * k)) & 0xff);
        return *this;
    }
    Bytes& u64be(std::uint64_t v)
    {
        for (int k = 7; k >= 0; --k)
            s += char((v >> (8 * k)) & 0xff);
        return *this;
    }
    Bytes& u32le(std::uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            s += char((v >> (8 * k)) & 0xff);
        return *this;
    }
    Bytes& f32be(float f)
    {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32be(v);
    }
    Bytes& f64be(double d)
    {
        std::uint64_t v;
        std::memcpy(&v, &d, 8);
        return u64be(v);
    }
    Bytes& f32le(float f)
    {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        return u32le(v);
    }
    Bytes& raw(const std::string& r)
    {
        s += r;
        return *this;
    }
};

// Maya cache chunks as Maya writes them: tag, size (FOR4 files: 4 bytes; FOR8 files: 4 bytes
// of padding, here not zero as in Maya's files, then 8), data, zero padding to 4 (FOR4) or 8
// (FOR8) bytes. A group is a FOR4 / FOR8 chunk of a type tag and chunks, not padded.
inline std::string chunkHeader(bool wide, const char* tag, std::size_t size)
{
    Bytes b;
    b.tag(tag);
    if (wide)
        b.raw(std::string("\xab\x01\0\0", 4)).u64be(size);
    else
        b.u32be(std::uint32_t(size));
    return b.s;
}

inline std::string block(bool wide, const char* tag, const std::string& data)
{
    std::string b = chunkHeader(wide, tag, data.size()) + data;
    const std::size_t align = wide ? 8 : 4;
    b.append((align - data.size() % align) % align, '\0');
    return b;
}

inline std::string group(bool wide, const char* type, const std::string& children)
{
    return chunkHeader(wide, wide ? "FOR8" : "FOR4", 4 + children.size()) + std::string(type, 4) + children;
}

inline std::string int32(std::int32_t v) { return Bytes().u32be(std::uint32_t(v)).s; }

using Points = std::vector<glm::dvec3>;

// One channel's entry: name, size and its points as float or double vectors.
inline std::string channelEntry(bool wide, const std::string& name, const Points& points, bool doubles)
{
    Bytes data;
    for (const glm::dvec3& p : points)
        for (int c = 0; c < 3; ++c)
            doubles ? data.f64be(p[c]) : data.f32be(float(p[c]));
    return block(wide, "CHNM", name + std::string(1, '\0')) + block(wide, "SIZE", int32(int(points.size()))) +
           block(wide, doubles ? "DVCA" : "FVCA", data.s);
}

// The file's header group: version and the start and end times in ticks.
inline std::string header(bool wide, int start, int end)
{
    return group(wide, "CACH",
                 block(wide, "VRSN", std::string("0.1\0", 4)) + block(wide, "STIM", int32(start)) +
                     block(wide, "ETIM", int32(end)));
}

}  // namespace cachebytes
