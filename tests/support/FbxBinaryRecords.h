/*
 * Parses a binary FBX byte string into File, Record and Property values and encodes such values
 * back into bytes. Reader walks the 27-byte header and then each record recursively. It turns
 * big-endian fields and values into native order and inflates deflated arrays, so a File holds
 * plain payloads with each array's stored encoding noted. Writer reverses that. It takes byte
 * order from File::bigEndian, field width from the version, and array compression from its own
 * flag. Tests decode with read, edit records through forEachRecord, and encode with write, as
 * withTypeZ does.
 */
#pragma once
// Binary FBX files as a tree of records, read from either byte order and written in either, with
// arrays raw or compressed: turns a file of one writer into the variants other writers make, and
// lets tests see the layout a writer produced. Reading checks every stored length (record ends,
// property lists, strings, arrays raw and deflated) and throws on the first that does not hold,
// written from the layout rather than shared with the reader under test.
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
    // Set by Reader only; Writer ignores it and follows its own compress flag, so a
    // read-then-write round trip can change how arrays are stored.
    std::uint32_t encoding = 0;  // an array as stored: 0 raw, 1 deflated
};

struct Record {
    // Writer ignores this and recomputes every offset from the sizes it emits, so edited records
    // need no offset fixes.
    std::uint64_t at = 0;  // where the record starts in the file it was read from
    std::string name;
    std::vector<Property> props;
    std::vector<Record> children;

    // Returns the first direct child with that name, without searching deeper; null when none
    // matches.
    const Record* child(const std::string& n) const
    {
        for (const Record& c : children)
            if (c.name == n)
                return &c;
        return nullptr;
    }
};

struct File {
    // From 7500 on, record headers use 8-byte fields in both Reader and Writer.
    std::uint32_t version = 7400;
    bool bigEndian = false;
    std::vector<Record> records;
    std::uint64_t recordsEnd = 0;  // where the end marker of the top-level list starts
    std::uint64_t footerAt = 0;    // the first byte after it
};

// Bytes per element of a type code; 'C', 'Z', 'b', 'c' and any unknown code fall to 1.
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
inline bool isScalar(char type) { return std::strchr("YCZIFLD", type) != nullptr; }

// An array's values (or a scalar's value), widened to doubles.
inline std::vector<double> numbers(const Property& p)
{
    const std::size_t size = valueSize(p.type);
    std::vector<double> out;
    // Elements are copied out with memcpy, so the payload needs no alignment; a trailing part
    // shorter than one element is dropped.
    for (std::size_t at = 0; at + size <= p.payload.size(); at += size) {
        const char* e = p.payload.data() + at;
        auto as = [e](auto x) {
            std::memcpy(&x, e, sizeof x);
            return double(x);
        };
        switch (p.type) {
        case 'd':
        case 'D': out.push_back(as(double())); break;
        case 'f':
        case 'F': out.push_back(as(float())); break;
        case 'l':
        case 'L': out.push_back(as(std::int64_t())); break;
        case 'i':
        case 'I': out.push_back(as(std::int32_t())); break;
        case 'Y': out.push_back(as(std::int16_t())); break;
        default: out.push_back(as(std::int8_t())); break;
        }
    }
    return out;
}

// Reverses the bytes of each value of `size` bytes.
inline void swapValues(std::string& bytes, std::size_t size)
{
    // Sizes 0 and 1 leave the bytes as they are, and a trailing partial value is left untouched.
    for (std::size_t at = 0; size > 1 && at + size <= bytes.size(); at += size)
        std::reverse(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + size));
}

class Reader {
public:
    explicit Reader(const std::string& data) : mData(data) {}

    File read()
    {
        File f;
        // Byte 22 is the endianness flag and bytes 23 to 26 the version, so the first record
        // starts at 27. mBig must be set before the version is read, since number() depends on it.
        f.bigEndian = bytes(22, 1) == "\1";
        mBig = f.bigEndian;
        f.version = std::uint32_t(number(23, 4));
        mWide = f.version >= 7500;
        std::uint64_t at = 27;
        Record r;
        while (record(at, r))
            f.records.push_back(std::move(r));
        f.footerAt = at;
        // The loop has just consumed the null record, whose header is 3×4+1 = 13 bytes below 7500
        // and 3×8+1 = 25 from 7500, so subtracting that finds where it began.
        f.recordsEnd = at - (mWide ? 25 : 13);
        return f;
    }

private:
    // Only a reference: the caller's string must outlive the Reader, which read() below keeps by
    // using it within one expression.
    const std::string& mData;
    bool mBig = false, mWide = false;

    static void fail(const std::string& what) { throw std::runtime_error("fbxrecords: " + what); }

    std::string bytes(std::uint64_t at, std::uint64_t size) const
    {
        // Written as size > length - at so the test cannot overflow when at + size would wrap.
        if (at > mData.size() || size > mData.size() - at)
            fail("read past the end");
        return mData.substr(std::size_t(at), std::size_t(size));
    }

    std::uint64_t number(std::uint64_t at, std::size_t size) const
    {
        // Big-endian fields are reversed first, then copied into the low bytes of a zeroed uint64,
        // so sizes 1, 4 and 8 share one path.
        std::string b = bytes(at, size);
        if (mBig)
            std::reverse(b.begin(), b.end());
        std::uint64_t v = 0;
        std::memcpy(&v, b.data(), size);
        return v;
    }

    // Reads one record at `at`; false for the null record that ends a list.
    bool record(std::uint64_t& at, Record& r)
    {
        const std::size_t field = mWide ? 8 : 4, header = 3 * field + 1;
        const std::uint64_t end = number(at, field), count = number(at + field, field),
                            listLength = number(at + 2 * field, field);
        const std::size_t nameLength = std::uint8_t(bytes(at + 3 * field, 1)[0]);
        // An all-zero header ends a list; a zero end with any other nonzero field throws. The
        // header bytes are still consumed, so the caller's position moves past the terminator.
        if (end == 0) {
            if (count != 0 || listLength != 0 || nameLength != 0)
                fail("bad null record");
            at += header;
            return false;
        }
        r = Record{at, bytes(at + header, nameLength), {}, {}};
        std::uint64_t p = at + header + nameLength;
        const std::uint64_t propsEnd = p + listLength;
        // Properties are parsed one by one and then checked against the stored list length, so a
        // wrong length is caught even when each property parsed.
        for (std::uint64_t k = 0; k < count; ++k)
            r.props.push_back(property(p));
        if (p != propsEnd)
            fail("property list length of " + r.name);
        // Children fill the space up to the end offset, and a child list closes with a null record
        // that record() consumes and answers with false. A record without children already has p
        // at end and skips the loop.
        while (p < end) {
            Record c;
            if (!record(p, c))
                break;
            r.children.push_back(std::move(c));
        }
        if (p != end)
            fail("end offset of " + r.name);
        at = end;
        return true;
    }

    Property property(std::uint64_t& p)
    {
        Property v{bytes(p++, 1)[0], {}};
        if (v.type == 'S' || v.type == 'R') {
            // Strings and raw data carry a 4-byte length even in the wide format.
            const std::uint64_t n = number(p, 4);
            v.payload = bytes(p + 4, n);
            p += 4 + n;
        } else if (isArray(v.type)) {
            // An array header is element count, encoding and stored byte length, 4 bytes each.
            // Example: 3 raw doubles need size 3×8 = 24, so stored must also be 24 or the size
            // check throws.
            const std::uint64_t length = number(p, 4), stored = number(p + 8, 4);
            v.encoding = std::uint32_t(number(p + 4, 4));
            const std::string data = bytes(p + 12, stored);
            p += 12 + stored;
            const std::uint64_t size = length * valueSize(v.type);
            if (v.encoding == 1) {
                v.payload.resize(std::size_t(size));
                uLongf got = uLongf(size);
                // Inflation must yield exactly count × element size bytes; a shorter result fails
                // just as a zlib error does.
                if (uncompress(reinterpret_cast<Bytef*>(v.payload.data()), &got,
                               reinterpret_cast<const Bytef*>(data.data()), uLong(data.size())) != Z_OK ||
                    got != size)
                    fail("bad deflated array");
            } else if (v.encoding == 0) {
                v.payload = data;
            } else {
                fail("unknown array encoding");
            }
            if (v.payload.size() != size)
                fail("array size");
            // Byte order is fixed after inflating, because the deflated stream holds values in the
            // file's order.
            if (mBig)
                swapValues(v.payload, valueSize(v.type));
        } else if (isScalar(v.type)) {
            v.payload = bytes(p, valueSize(v.type));
            p += valueSize(v.type);
            // A scalar is one value, so reversing the whole payload swaps it.
            if (mBig)
                std::reverse(v.payload.begin(), v.payload.end());
        } else {
            fail(std::string("unknown property type ") + v.type);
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
    // Holds a reference to the File, which must outlive the Writer; field width follows the
    // version exactly as in Reader.
    Writer(const File& f, bool compressArrays) : mFile(f), mCompress(compressArrays), mWide(f.version >= 7500) {}

    std::string write()
    {
        // Twenty magic characters, a zero byte and 0x1a give the 22 bytes before the endianness
        // flag. With the 4-byte version, the first record lands at 27, where Reader begins.
        std::string out("Kaydara FBX Binary  \0\x1a", 22);
        out += char(mFile.bigEndian ? 1 : 0);
        out += number(mFile.version, 4);
        for (const Record& r : mFile.records)
            out += record(r, out.size());
        // The top-level list ends with one all-zero null record of 13 or 25 bytes, and nothing
        // follows it.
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
        // The count is in elements, not bytes: 24 bytes of doubles give a count of 3.
        out += number(data.size() / valueSize(v.type), 4);
        // Empty arrays stay raw even when compressing; compressed arrays use zlib level 6 and
        // store the deflated size.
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

    // at is the absolute start of this record, needed because the end field is absolute. Example:
    // a childless, propertyless record "P" at 27 in a 7400 file ends at 27 + 13 + 1 = 41.
    std::string record(const Record& r, std::uint64_t at) const
    {
        const std::size_t field = mWide ? 8 : 4, header = 3 * field + 1;
        std::string props;
        for (const Property& p : r.props)
            props += property(p);
        std::string body = r.name + props;
        for (const Record& c : r.children)
            body += record(c, at + header + body.size());
        // A null terminator follows only a non-empty child list, matching how Reader consumes it.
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
    // A P record's seven properties are name, type, label, flags and three components, so index 4
    // is x, while y and z keep their types. Only the first match in parent-first order changes.
    // The result keeps the input's byte order, but every array is written raw.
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
