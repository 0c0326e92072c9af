// Binary FBX (6.x and 7.x): nodes with offsets, typed properties and arrays, read in place.
// Some writers store every number big-endian (header byte 22 is 1); such a file's arrays are
// decoded into native order here, so that the builder sees one layout.
#include "fbx/ParseTree.h"

#include <algorithm>
#include <cstring>

namespace fbx::detail {

namespace {

// Holds only a reference to the file bytes. Array properties keep pointers into those bytes, so
// the data must outlive both the parser and the parsed tree. mArrayBudget caps the total decoded
// array size for the whole file.
class BinaryParser {
public:
    BinaryParser(const std::string& data)
        : mData(data), mArrayBudget(std::uint64_t(data.size()) * kArrayBytesPerFileByte)
    {
    }
    std::uint32_t version() const { return mVersion; }

    std::vector<Element> parse()
    {
        static const char kMagic[] = "Kaydara FBX Binary  ";
        // 27 bytes is the header: magic text, flag bytes and the 4-byte version at offset 23.
        if (mData.size() < 27)
            throw ParseError{"truncated binary header"};
        // The comparison covers the 20 magic characters plus the terminating zero byte of kMagic.
        if (std::memcmp(mData.data(), kMagic, 21) != 0)
            throw ParseError{"bad binary header"};
        mBigEndian = mData[22] == 1;
        // The version is read after the byte order is set, so a big-endian file's version is
        // decoded correctly too.
        mVersion = std::uint32_t(read<std::uint32_t>(23));
        if (mVersion < 6000 || mVersion >= 8000)
            throw ParseError{"unsupported binary version " + std::to_string(mVersion)};
        // From version 7500 on, the three header fields are 64-bit, making a 25-byte record header
        // instead of 13.
        mWide = mVersion >= 7500;
        std::vector<Element> top;
        std::uint64_t at = 27;
        // Top-level records are read until the zero end marker. node() throws if the data ends
        // before that marker.
        while (true) {
            Element e;
            if (!node(at, mData.size(), 0, e))
                break;
            top.push_back(std::move(e));
        }
        return top;
    }

private:
    const std::string& mData;
    std::uint64_t mArrayBudget;
    std::uint32_t mVersion = 0;
    bool mWide = false;
    bool mBigEndian = false;

    template <class T>
    T read(std::uint64_t at) const
    {
        // The bound is checked by subtraction, so an offset near 2^64 cannot overflow past the
        // buffer.
        if (at > mData.size() || mData.size() - at < sizeof(T))
            throw ParseError{"truncated data"};
        char bytes[sizeof(T)];
        std::memcpy(bytes, mData.data() + at, sizeof(T));
        // Every multibyte scalar passes through here, so this single reversal handles big-endian
        // files.
        if (mBigEndian)
            std::reverse(bytes, bytes + sizeof(T));
        T v;
        std::memcpy(&v, bytes, sizeof(T));
        return v;
    }

    // Reads one node record at `at` (ending before `limit`); false at the list's end marker.
    bool node(std::uint64_t& at, std::uint64_t limit, int depth, Element& e)
    {
        if (depth > kMaxDepth)
            throw ParseError{"nodes nested too deeply"};
        // The header holds three fields plus a one-byte name length: 3 × 8 + 1 = 25 bytes, or 3 ×
        // 4 + 1 = 13 bytes.
        const std::uint64_t headerSize = mWide ? 25 : 13;
        // Files end their top-level list with a marker; a file cut between records lacks it.
        if (depth == 0 && at >= limit)
            throw ParseError{"truncated file (no end of the node list)"};
        // The check limit - at is evaluated only after limit >= at is known, so it cannot wrap.
        if (limit < at || limit - at < headerSize)
            throw ParseError{"truncated node record"};
        std::uint64_t end, count, listLen;
        if (mWide) {
            end = read<std::uint64_t>(at);
            count = read<std::uint64_t>(at + 8);
            listLen = read<std::uint64_t>(at + 16);
        } else {
            end = read<std::uint32_t>(at);
            count = read<std::uint32_t>(at + 4);
            listLen = read<std::uint32_t>(at + 8);
        }
        const std::uint8_t nameLen = read<std::uint8_t>(at + headerSize - 1);
        // An all-zero header is the end marker of a node list. Its bytes are consumed so that a
        // parent continues after them.
        if (end == 0 && count == 0 && listLen == 0 && nameLen == 0) {
            at += headerSize;
            return false;
        }
        const std::uint64_t nameAt = at + headerSize;
        // end is an absolute offset. It must stay inside the parent and leave room for both the
        // name and the property list, and each step is checked by subtraction. For example, at 100
        // with a 13-byte header gives nameAt 113. With nameLen 5 and listLen 20, end must lie
        // between 138 and limit.
        if (end > limit || end < nameAt || end - nameAt < nameLen || end - nameAt - nameLen < listLen)
            throw ParseError{"node record out of bounds"};
        e.name.assign(mData, nameAt, nameLen);
        std::uint64_t p = nameAt + nameLen;
        const std::uint64_t propsEnd = p + listLen;
        // Each property takes at least its one type byte. A count larger than the list's byte
        // length is therefore impossible, and refusing it also bounds the reserve below.
        if (count > listLen)
            throw ParseError{"bad property count"};
        e.props.reserve(std::size_t(count));
        for (std::uint64_t k = 0; k < count; ++k)
            e.props.push_back(property(p, propsEnd));
        // Parsing the properties must consume exactly listLen bytes, neither fewer nor more.
        if (p != propsEnd)
            throw ParseError{"property list length mismatch"};
        // Children fill the bytes from the property list to end. A nested end marker stops them
        // early, and any bytes left over are skipped by at = end.
        while (p < end) {
            Element c;
            if (!node(p, end, depth + 1, c))
                break;
            e.children.push_back(std::move(c));
        }
        at = end;
        return true;
    }

    Prop property(std::uint64_t& p, std::uint64_t end)
    {
        if (p >= end)
            throw ParseError{"truncated property"};
        Prop v;
        // The type code is one byte, so p stays within end because p < end was checked above.
        v.type = char(mData[std::size_t(p++)]);
        auto need = [&](std::uint64_t n) {
            if (end - p < n)
                throw ParseError{"truncated property"};
        };
        switch (v.type) {
        case 'Y':
            need(2);
            v.i = read<std::int16_t>(p);
            p += 2;
            break;
        case 'C':
        case 'Z':  // Maya's audio properties: one byte, as 'C'
            need(1);
            v.i = read<std::uint8_t>(p);
            v.s.assign(1, char(v.i));
            p += 1;
            break;
        case 'I':
            need(4);
            v.i = read<std::int32_t>(p);
            p += 4;
            break;
        case 'L':
            need(8);
            v.i = read<std::int64_t>(p);
            p += 8;
            break;
        case 'F':
            need(4);
            v.d = read<float>(p);
            p += 4;
            v.i = asInteger(v.d);
            // Floats and doubles return early so that v.d keeps its fraction. The integer cases
            // fall through to set v.d from v.i below.
            return v;
        case 'D':
            need(8);
            v.d = read<double>(p);
            p += 8;
            v.i = asInteger(v.d);
            return v;
        case 'S':
        case 'R': {
            need(4);
            const std::uint32_t n = read<std::uint32_t>(p);
            p += 4;
            // The string length comes from the file, so it is checked against the bytes left
            // before the copy.
            need(n);
            v.s.assign(mData, std::size_t(p), n);
            p += n;
            return v;
        }
        case 'f':
        case 'd':
        case 'i':
        case 'l':
        case 'b': array(p, end, v.array, v.type); return v;
        case 'c': bytes(p, end, v.s); return v;
        default: throw ParseError{std::string("unknown property type ") + std::to_string(int(std::uint8_t(v.type)))};
        }
        v.d = double(v.i);
        return v;
    }

    // An array property's header: length, encoding (0 raw, 1 zlib) and stored size. The data
    // stays in the file until the builder uses it.
    void array(std::uint64_t& p, std::uint64_t end, Array& out, char type)
    {
        if (end - p < 12)
            throw ParseError{"truncated array header"};
        // These three header fields are 32-bit in every version, including the wide format.
        const std::uint64_t length = read<std::uint32_t>(p), encoding = read<std::uint32_t>(p + 4),
                            stored = read<std::uint32_t>(p + 8);
        p += 12;
        if (end - p < stored)
            throw ParseError{"array data out of bounds"};
        // bytes is the decoded size the array claims, and it is checked against kMaxArrayBytes
        // before anything is allocated or inflated.
        const std::uint64_t bytes = length * valueSize(type);
        if (bytes > kMaxArrayBytes)
            throw ParseError{"array too large"};
        // The array is charged against the file-wide budget before it is accepted, so the sum over
        // all arrays stays within what the file's size allows.
        budget(length * (type == 'c' ? 1 : 8));  // as decoded numbers: 8 bytes each
        if (encoding == 0) {
            if (stored != bytes)
                throw ParseError{"array length mismatch"};
        } else if (encoding == 1) {
            // zlib cannot expand beyond about 1032:1; a larger claim is a lie.
            if (bytes > stored * 1032 + 64)
                throw ParseError{"compressed array claims too much data"};
        } else {
            throw ParseError{"unknown array encoding"};
        }
        out.type = type;
        // An empty array counts as uncompressed, so nothing is ever inflated for it.
        out.compressed = encoding == 1 && length > 0;
        out.length = std::uint32_t(length);
        out.stored = std::uint32_t(stored);
        // Nothing is copied here: external points into the file buffer the parser holds by
        // reference.
        out.external = mData.data() + p;
        p += stored;
        // Single-byte values need no swap, so only wider arrays are copied out into owned memory.
        if (mBigEndian && valueSize(type) > 1)
            toNativeOrder(out);
    }

    // A big-endian array, decoded and with each value's bytes reversed, held by the array.
    void toNativeOrder(Array& a)
    {
        // For example, a 'd' array of 2 values makes 16 bytes, reversed as [0, 8) and [8, 16).
        // Afterwards the array is raw, with stored equal to bytes.
        const std::size_t size = std::size_t(valueSize(a.type)), bytes = std::size_t(a.length) * size;
        a.owned.resize(bytes);
        if (a.compressed)
            inflate(mInflater, a.external, a.stored, a.owned.data(), bytes);
        else
            std::memcpy(a.owned.data(), a.external, bytes);
        for (std::size_t at = 0; at < bytes; at += size)
            std::reverse(a.owned.begin() + std::ptrdiff_t(at), a.owned.begin() + std::ptrdiff_t(at + size));
        a.compressed = false;
        a.stored = std::uint32_t(bytes);
    }

    // A byte array ('c'): kept as bytes.
    void bytes(std::uint64_t& p, std::uint64_t end, std::string& out)
    {
        Array a;
        array(p, end, a, 'c');
        // Raw byte arrays are copied straight from the file. Compressed ones are inflated to
        // exactly length bytes.
        if (!a.compressed) {
            out.assign(a.external, a.length);
            return;
        }
        out.resize(a.length);
        inflate(mInflater, a.external, a.stored, out.data(), a.length);
    }

    void budget(std::uint64_t held)
    {
        // The check comes before the subtraction, so the unsigned budget can never wrap below
        // zero.
        if (held > mArrayBudget)
            throw ParseError{"arrays larger than the file can hold"};
        mArrayBudget -= held;
    }

    Inflater mInflater;
};

}  // namespace

std::vector<Element> parseBinary(const std::string& data, std::uint32_t& version)
{
    BinaryParser parser(data);
    std::vector<Element> top = parser.parse();
    // version is written only after a successful parse. On a ParseError the caller's value is left
    // untouched.
    version = parser.version();
    return top;
}

}  // namespace fbx::detail
