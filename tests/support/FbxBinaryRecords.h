#pragma once
// Binary FBX files as a tree of records, read from either byte order and written in either, with
// arrays raw or compressed: turns a file of one writer into the variants other writers make.
// Trusts its input (the tests' and seeds' own files); not a reader for outside data.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

namespace fbxrecords {

// A property: its type code and its payload in native byte order (an array's values decoded).
struct Property {
    char type = 0;
    std::string payload;
};

struct Record {
    std::uint64_t at = 0;  // where the record starts in the file it was read from
    std::string name;
    std::vector<Property> props;
    std::vector<Record> children;
};

struct File {
    std::uint32_t version = 7400;
    bool bigEndian = false;
    std::vector<Record> records;
    std::uint64_t recordsEnd = 0;  // where the end marker of the top-level list starts
};

inline std::size_t valueSize(char type)
{
    switch (type) {
    case 'Y': return 2;
    case 'I':
    case 'F':
    case 'i':
    case 'f': return 4;
    case 'L':
    case 'D':
    case 'l':
    case 'd': return 8;
    default: return 1;
    }
}

inline bool isArray(char type) { return std::strchr("fdilbc", type) != nullptr; }

// Reverses the bytes of each value of `size` bytes.
inline void swapValues(std::string& bytes, std::size_t size)
{
    for (std::size_t at = 0; size > 1 && at + size <= bytes.size(); at += size)
        std::reverse(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + size));
}

class Reader {
public:
    explicit Reader(const std::string& data) : mData(data) {}

    File read()
    {
        File f;
        f.bigEndian = mData.at(22) == 1;
        mBig = f.bigEndian;
        f.version = std::uint32_t(number(23, 4));
        mWide = f.version >= 7500;
        std::uint64_t at = 27;
        Record r;
        while (record(at, r))
            f.records.push_back(std::move(r));
        f.recordsEnd = at - (mWide ? 25 : 13);
        return f;
    }

private:
    const std::string& mData;
    bool mBig = false, mWide = false;

    std::uint64_t number(std::uint64_t at, std::size_t size) const
    {
        std::string bytes = mData.substr(std::size_t(at), size);
        if (bytes.size() != size)
            throw std::runtime_error("fbxrecords: truncated");
        if (mBig)
            std::reverse(bytes.begin(), bytes.end());
        std::uint64_t v = 0;
        std::memcpy(&v, bytes.data(), size);
        return v;
    }

    bool record(std::uint64_t& at, Record& r)
    {
        const std::size_t field = mWide ? 8 : 4, header = 3 * field + 1;
        const std::uint64_t end = number(at, field), count = number(at + field, field);
        const std::size_t nameLength = std::uint8_t(mData.at(std::size_t(at + 3 * field)));
        if (end == 0) {
            at += header;
            return false;
        }
        r = Record{at, mData.substr(std::size_t(at + header), nameLength), {}, {}};
        std::uint64_t p = at + header + nameLength;
        for (std::uint64_t k = 0; k < count; ++k)
            r.props.push_back(property(p));
        while (p < end) {
            Record c;
            if (!record(p, c))
                break;
            r.children.push_back(std::move(c));
        }
        at = end;
        return true;
    }

    Property property(std::uint64_t& p)
    {
        Property v{mData.at(std::size_t(p++)), {}};
        if (v.type == 'S' || v.type == 'R') {
            const std::uint64_t n = number(p, 4);
            v.payload = mData.substr(std::size_t(p + 4), std::size_t(n));
            p += 4 + n;
        } else if (isArray(v.type)) {
            const std::uint64_t length = number(p, 4), encoding = number(p + 4, 4), stored = number(p + 8, 4);
            const std::string data = mData.substr(std::size_t(p + 12), std::size_t(stored));
            p += 12 + stored;
            v.payload.resize(std::size_t(length) * valueSize(v.type));
            if (encoding == 1) {
                uLongf got = uLongf(v.payload.size());
                uncompress(reinterpret_cast<Bytef*>(v.payload.data()), &got,
                           reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()));
            } else {
                v.payload = data;
            }
            if (mBig)
                swapValues(v.payload, valueSize(v.type));
        } else {
            v.payload = mData.substr(std::size_t(p), valueSize(v.type));
            p += valueSize(v.type);
            if (mBig)
                std::reverse(v.payload.begin(), v.payload.end());
        }
        return v;
    }
};

inline File read(const std::string& data) { return Reader(data).read(); }

// Calls f on every record, parents before their children.
template <class Records, class F>
void forEachRecord(Records& records, F&& f)
{
    for (auto& r : records) {
        f(r);
        forEachRecord(r.children, f);
    }
}

class Writer {
public:
    Writer(const File& f, bool compressArrays) : mFile(f), mCompress(compressArrays), mWide(f.version >= 7500) {}

    std::string write()
    {
        std::string out("Kaydara FBX Binary  \0\x1a", 22);
        out += char(mFile.bigEndian ? 1 : 0);
        out += number(mFile.version, 4);
        for (const Record& r : mFile.records)
            out += record(r, out.size());
        out += std::string(mWide ? 25 : 13, '\0');
        return out;
    }

private:
    const File& mFile;
    bool mCompress, mWide;

    std::string number(std::uint64_t v, std::size_t size) const
    {
        std::string bytes(reinterpret_cast<const char*>(&v), size);
        if (mFile.bigEndian)
            std::reverse(bytes.begin(), bytes.end());
        return bytes;
    }

    std::string property(const Property& v) const
    {
        std::string out(1, v.type);
        if (v.type == 'S' || v.type == 'R')
            return out + number(v.payload.size(), 4) + v.payload;
        std::string data = v.payload;
        if (mFile.bigEndian)
            swapValues(data, valueSize(v.type));
        if (!isArray(v.type))
            return out + data;
        out += number(data.size() / valueSize(v.type), 4);
        if (mCompress && !data.empty()) {
            uLongf length = compressBound(uLong(data.size()));
            std::string z(length, '\0');
            compress2(reinterpret_cast<Bytef*>(z.data()), &length, reinterpret_cast<const Bytef*>(data.data()),
                      uLong(data.size()), 6);
            z.resize(length);
            return out + number(1, 4) + number(z.size(), 4) + z;
        }
        return out + number(0, 4) + number(data.size(), 4) + data;
    }

    std::string record(const Record& r, std::uint64_t at) const
    {
        const std::size_t field = mWide ? 8 : 4, header = 3 * field + 1;
        std::string props;
        for (const Property& p : r.props)
            props += property(p);
        std::string body = r.name + props;
        for (const Record& c : r.children)
            body += record(c, at + header + body.size());
        if (!r.children.empty())
            body += std::string(header, '\0');
        return number(at + header + body.size(), field) + number(r.props.size(), field) + number(props.size(), field) +
               char(r.name.size()) + body;
    }
};

inline std::string write(const File& f, bool compressArrays) { return Writer(f, compressArrays).write(); }

// The file with the x of the first "Lcl Translation" property stored as the one-byte type Z.
inline std::string withTypeZ(const std::string& file, std::uint8_t x)
{
    File f = read(file);
    bool changed = false;
    forEachRecord(f.records, [&](Record& r) {
        if (!changed && r.name == "P" && r.props.size() == 7 && r.props[0].payload == "Lcl Translation") {
            r.props[4] = {'Z', std::string(1, char(x))};
            changed = true;
        }
    });
    if (!changed)
        throw std::runtime_error("fbxrecords: no Lcl Translation to store as Z");
    return write(f, false);
}

}  // namespace fbxrecords
