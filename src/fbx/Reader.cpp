// FBX reader: the file (binary 7.x or ASCII) becomes a tree of elements, then the scene is
// built from its Objects and Connections. Every offset and length of the input is checked:
// broken or hostile files give nullptr and a reason, never a crash.
#include "fbx/Fbx.h"
#include "fbx/CurveKeys.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <type_traits>
#include <unordered_map>

#include <libdeflate.h>

namespace fbx {

namespace {

// A numeric array as stored: f d i l b values, raw or zlib-compressed. Binary files are read in
// place (the builder decodes each array once, when it uses it); ASCII arrays own their values.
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
    char type = 0;         // the binary type code; ASCII gives 'L' (integers), 'D' and 'S'
    std::int64_t i = 0;    // integer scalars; a 'C' keeps its byte (a flag, or a letter in old files)
    double d = 0.0;        // every numeric scalar
    std::string s;         // strings, raw data and byte ('c') arrays
    Array array;
};

struct Element {
    std::string name;
    std::vector<Prop> props;
    std::vector<Element> children;

    const Element* child(const char* n) const {
        for (const Element& c : children)
            if (c.name == n) return &c;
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
std::int64_t asInteger(T v) {
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(v) && std::abs(v) < 9e18 ? std::int64_t(v) : 0;
    else return std::int64_t(v);
}

std::uint64_t valueSize(char type) {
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

void inflate(Inflater& inflater, const char* src, std::uint64_t stored, char* dst, std::uint64_t bytes) {
    if (!inflater) inflater.reset(libdeflate_alloc_decompressor());
    if (!inflater) throw ParseError{"out of memory"};
    std::size_t got = 0;
    if (libdeflate_zlib_decompress(inflater.get(), src, std::size_t(stored), dst, std::size_t(bytes), &got) !=
            LIBDEFLATE_SUCCESS ||
        got != bytes)
        throw ParseError{"corrupt compressed array"};
}

// ---------------------------------------------------------------------------------------------
// Binary

class BinaryParser {
public:
    BinaryParser(const std::string& data)
        : mData(data), mArrayBudget(std::uint64_t(data.size()) * kArrayBytesPerFileByte) {}
    std::uint32_t version() const { return mVersion; }

    std::vector<Element> parse() {
        static const char kMagic[] = "Kaydara FBX Binary  ";
        if (mData.size() < 27) throw ParseError{"truncated binary header"};
        if (std::memcmp(mData.data(), kMagic, 21) != 0) throw ParseError{"bad binary header"};
        mVersion = std::uint32_t(read<std::uint32_t>(23));
        if (mVersion < 6000 || mVersion >= 8000) throw ParseError{"unsupported binary version " + std::to_string(mVersion)};
        mWide = mVersion >= 7500;
        std::vector<Element> top;
        std::uint64_t at = 27;
        while (true) {
            Element e;
            if (!node(at, mData.size(), 0, e)) break;
            top.push_back(std::move(e));
        }
        return top;
    }

private:
    const std::string& mData;
    std::uint64_t mArrayBudget;
    std::uint32_t mVersion = 0;
    bool mWide = false;

    template <class T>
    T read(std::uint64_t at) const {
        if (at > mData.size() || mData.size() - at < sizeof(T)) throw ParseError{"truncated data"};
        T v;
        std::memcpy(&v, mData.data() + at, sizeof(T));
        return v;
    }

    // Reads one node record at `at` (ending before `limit`); false at the list's end marker.
    bool node(std::uint64_t& at, std::uint64_t limit, int depth, Element& e) {
        if (depth > kMaxDepth) throw ParseError{"nodes nested too deeply"};
        const std::uint64_t headerSize = mWide ? 25 : 13;
        // Files end their top-level list with a marker; a file cut between records lacks it.
        if (depth == 0 && at >= limit) throw ParseError{"truncated file (no end of the node list)"};
        if (limit < at || limit - at < headerSize) throw ParseError{"truncated node record"};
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
        if (end == 0 && count == 0 && listLen == 0 && nameLen == 0) {
            at += headerSize;
            return false;
        }
        const std::uint64_t nameAt = at + headerSize;
        if (end > limit || end < nameAt || end - nameAt < nameLen || end - nameAt - nameLen < listLen)
            throw ParseError{"node record out of bounds"};
        e.name.assign(mData, nameAt, nameLen);
        std::uint64_t p = nameAt + nameLen;
        const std::uint64_t propsEnd = p + listLen;
        if (count > listLen) throw ParseError{"bad property count"};
        e.props.reserve(std::size_t(count));
        for (std::uint64_t k = 0; k < count; ++k) e.props.push_back(property(p, propsEnd));
        if (p != propsEnd) throw ParseError{"property list length mismatch"};
        while (p < end) {
            Element c;
            if (!node(p, end, depth + 1, c)) break;
            e.children.push_back(std::move(c));
        }
        at = end;
        return true;
    }

    Prop property(std::uint64_t& p, std::uint64_t end) {
        if (p >= end) throw ParseError{"truncated property"};
        Prop v;
        v.type = char(mData[std::size_t(p++)]);
        auto need = [&](std::uint64_t n) {
            if (end - p < n) throw ParseError{"truncated property"};
        };
        switch (v.type) {
        case 'Y': need(2); v.i = read<std::int16_t>(p); p += 2; break;
        case 'C': need(1); v.i = read<std::uint8_t>(p); v.s.assign(1, char(v.i)); p += 1; break;
        case 'I': need(4); v.i = read<std::int32_t>(p); p += 4; break;
        case 'L': need(8); v.i = read<std::int64_t>(p); p += 8; break;
        case 'F': need(4); v.d = read<float>(p); p += 4; v.i = asInteger(v.d); return v;
        case 'D': need(8); v.d = read<double>(p); p += 8; v.i = asInteger(v.d); return v;
        case 'S':
        case 'R': {
            need(4);
            const std::uint32_t n = read<std::uint32_t>(p);
            p += 4;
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
    void array(std::uint64_t& p, std::uint64_t end, Array& out, char type) {
        if (end - p < 12) throw ParseError{"truncated array header"};
        const std::uint64_t length = read<std::uint32_t>(p), encoding = read<std::uint32_t>(p + 4),
                            stored = read<std::uint32_t>(p + 8);
        p += 12;
        if (end - p < stored) throw ParseError{"array data out of bounds"};
        const std::uint64_t bytes = length * valueSize(type);
        if (bytes > kMaxArrayBytes) throw ParseError{"array too large"};
        budget(length * (type == 'c' ? 1 : 8));  // as decoded numbers: 8 bytes each
        if (encoding == 0) {
            if (stored != bytes) throw ParseError{"array length mismatch"};
        } else if (encoding == 1) {
            // zlib cannot expand beyond about 1032:1; a larger claim is a lie.
            if (bytes > stored * 1032 + 64) throw ParseError{"compressed array claims too much data"};
        } else {
            throw ParseError{"unknown array encoding"};
        }
        out.type = type;
        out.compressed = encoding == 1 && length > 0;
        out.length = std::uint32_t(length);
        out.stored = std::uint32_t(stored);
        out.external = mData.data() + p;
        p += stored;
    }

    // A byte array ('c'): kept as bytes.
    void bytes(std::uint64_t& p, std::uint64_t end, std::string& out) {
        Array a;
        array(p, end, a, 'c');
        if (!a.compressed) {
            out.assign(a.external, a.length);
            return;
        }
        out.resize(a.length);
        inflate(mInflater, a.external, a.stored, out.data(), a.length);
    }

    void budget(std::uint64_t held) {
        if (held > mArrayBudget) throw ParseError{"arrays larger than the file can hold"};
        mArrayBudget -= held;
    }

    Inflater mInflater;
};

// ---------------------------------------------------------------------------------------------
// ASCII

class AsciiParser {
public:
    AsciiParser(const std::string& text) : mText(text) {}

    std::vector<Element> parse() {
        std::vector<Element> top;
        while (true) {
            Token t = next();
            if (t.kind == End) break;
            if (t.kind != Key) throw ParseError{"expected a name at line " + std::to_string(mLine)};
            top.push_back(node(t.text, 0));
        }
        return top;
    }

private:
    enum Kind { End, Key, Word, String, Number, Comma, Open, Close, Star };
    struct Token {
        Kind kind = End;
        std::string text;
    };
    const std::string& mText;
    std::size_t mPos = 0;
    int mLine = 1;
    bool mHaveAhead = false;
    Token mAhead;

    Token peek() {
        if (!mHaveAhead) {
            mAhead = lex();
            mHaveAhead = true;
        }
        return mAhead;
    }
    Token next() {
        Token t = peek();
        mHaveAhead = false;
        return t;
    }

    Token lex() {
        const std::size_t n = mText.size();
        while (mPos < n) {
            const char c = mText[mPos];
            if (c == '\n') ++mLine;
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++mPos;
            } else if (c == ';') {
                while (mPos < n && mText[mPos] != '\n') ++mPos;
            } else {
                break;
            }
        }
        if (mPos >= n) return {End, {}};
        const char c = mText[mPos];
        switch (c) {
        case ',': ++mPos; return {Comma, {}};
        case '{': ++mPos; return {Open, {}};
        case '}': ++mPos; return {Close, {}};
        case '*': ++mPos; return {Star, {}};
        case '"': {
            const std::size_t close = mText.find('"', mPos + 1);
            if (close == std::string::npos) throw ParseError{"unterminated string at line " + std::to_string(mLine)};
            Token t{String, mText.substr(mPos + 1, close - mPos - 1)};
            mLine += int(std::count(t.text.begin(), t.text.end(), '\n'));
            mPos = close + 1;
            return t;
        }
        default: break;
        }
        if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
            const std::size_t start = mPos;
            while (mPos < n && (std::isalnum(static_cast<unsigned char>(mText[mPos])) || std::strchr("+-.", mText[mPos])))
                ++mPos;
            return {Number, mText.substr(start, mPos - start)};
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '|') {
            const std::size_t start = mPos;
            while (mPos < n && (std::isalnum(static_cast<unsigned char>(mText[mPos])) || std::strchr("_|-.", mText[mPos])))
                ++mPos;
            Token t{Word, mText.substr(start, mPos - start)};
            if (mPos < n && mText[mPos] == ':') {
                ++mPos;
                t.kind = Key;
            }
            return t;
        }
        throw ParseError{"unexpected character at line " + std::to_string(mLine)};
    }

    static Prop number(const std::string& s) {
        Prop p;
        const bool integral = s.find_first_of(".eE") == std::string::npos && s.find_first_of("0123456789") != std::string::npos;
        char* end = nullptr;
        errno = 0;
        if (integral) {
            p.type = 'L';
            p.i = std::strtoll(s.c_str(), &end, 10);
            p.d = double(p.i);
        } else {
            p.type = 'D';
            p.d = std::strtod(s.c_str(), &end);
            p.i = asInteger(p.d);
        }
        if (end == s.c_str() || *end != '\0') throw ParseError{"bad number \"" + s + "\""};
        return p;
    }

    Prop value(const Token& t) {
        if (t.kind == Number) return number(t.text);
        if (t.kind == String || t.kind == Word) {
            Prop p;
            p.type = 'S';
            p.s = t.text;
            return p;
        }
        throw ParseError{"expected a value at line " + std::to_string(mLine)};
    }

    Element node(const std::string& name, int depth) {
        if (depth > kMaxDepth) throw ParseError{"nodes nested too deeply"};
        Element e;
        e.name = name;
        Token t = peek();
        if (t.kind == Star) {
            // An array: "*count { a: v, v, ... }"; the values become one array property.
            next();
            if (next().kind != Number) throw ParseError{"bad array count at line " + std::to_string(mLine)};
            if (next().kind != Open) throw ParseError{"expected '{' at line " + std::to_string(mLine)};
            Prop arr;
            arr.type = 'd';
            bool integral = true;
            std::vector<Prop> values;
            Token k = next();
            if (k.kind == Key && peek().kind != Close) {  // "a:" may stand empty
                while (true) {
                    Prop v = value(next());
                    integral = integral && v.type == 'L';
                    values.push_back(v);
                    if (peek().kind != Comma) break;
                    next();
                }
                k = next();
            } else if (k.kind == Key) {
                k = next();
            }
            if (k.kind != Close) throw ParseError{"expected '}' at line " + std::to_string(mLine)};
            arr.type = arr.array.type = integral ? 'l' : 'd';
            arr.array.length = std::uint32_t(std::min<std::size_t>(values.size(), std::numeric_limits<std::uint32_t>::max()));
            arr.array.owned.resize(std::size_t(arr.array.length) * 8);
            for (std::size_t k = 0; k < arr.array.length; ++k)
                if (integral) std::memcpy(&arr.array.owned[8 * k], &values[k].i, 8);
                else std::memcpy(&arr.array.owned[8 * k], &values[k].d, 8);
            e.props.push_back(std::move(arr));
            return e;
        }
        if (t.kind == Comma) {
            // Embedded media: "Content: ," with an empty first value, then lines of data.
            next();
            t = peek();
            if (t.kind != Number && t.kind != String && t.kind != Word)
                throw ParseError{"expected a value at line " + std::to_string(mLine)};
        }
        if (t.kind == Number || t.kind == String || t.kind == Word) {
            while (true) {
                e.props.push_back(value(next()));
                if (peek().kind != Comma) break;
                next();
                // A trailing comma before the next name or brace ends the list.
                const Kind k = peek().kind;
                if (k == Key || k == Open || k == Close || k == End) break;
            }
        }
        if (peek().kind == Open) {
            next();
            while (true) {
                Token c = next();
                if (c.kind == Close) break;
                if (c.kind != Key) throw ParseError{"expected a name or '}' at line " + std::to_string(mLine)};
                e.children.push_back(node(c.text, depth + 1));
            }
        }
        return e;
    }
};

// ---------------------------------------------------------------------------------------------
// Building the scene

// An array's values in their stored type, valid until the builder decodes the next one.
struct Values {
    char type = 'd';
    std::size_t length = 0;
    const char* bytes = nullptr;
};


// Calls f once with a function that gives value k in the stored type: one loop per type, and
// no unaligned pointers into the file.
template <class F>
void visit(const Values& v, F&& f) {
    auto typed = [&](auto zero) {
        using T = decltype(zero);
        const char* bytes = v.bytes;
        f([bytes](std::size_t k) {
            T x;
            std::memcpy(&x, bytes + k * sizeof(T), sizeof(T));
            return x;
        });
    };
    switch (v.type) {
    case 'f': typed(float()); break;
    case 'd': typed(double()); break;
    case 'i': typed(std::int32_t()); break;
    case 'l': typed(std::int64_t()); break;
    default: typed(std::uint8_t()); break;
    }
}

int toInt(std::int64_t v) {
    return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// "Name\0\1Class" (binary) or "Class::Name" (ASCII) becomes "Name".
std::string objectName(const std::string& s) {
    const std::size_t sep = s.find(std::string("\0\1", 2));
    if (sep != std::string::npos) return s.substr(0, sep);
    const std::size_t colons = s.find("::");
    if (colons != std::string::npos) return s.substr(colons + 2);
    return s;
}

// Property entries by name: P: "name", "type", "label", "flags", values... (7.x files) or
// Property: "name", "type", "flags", values... (6.x files); `at` is where the values start.
// A property an object leaves out takes its type's template value (Definitions), and only then
// the reader's built-in default.
struct Properties {
    std::unordered_map<std::string, const Element*> byName;
    std::size_t at = 4;
    const Properties* fallback = nullptr;
    explicit Properties(const Element* object, const Properties* templateProperties = nullptr)
        : fallback(templateProperties) {
        const Element* list = object ? object->child("Properties70") : nullptr;
        const char* entry = "P";
        if (!list && object && (list = object->child("Properties60"))) {
            entry = "Property";
            at = 3;
        }
        if (!list) return;
        for (const Element& p : list->children)
            if (p.name == entry && !p.props.empty()) byName[p.props[0].s] = &p;
    }
    const Element* find(const std::string& n) const {
        auto it = byName.find(n);
        if (it != byName.end()) return it->second;
        return fallback && fallback->at == at ? fallback->find(n) : nullptr;
    }
    double number(const std::string& n, double fallback) const {
        const Element* p = find(n);
        return p && p->props.size() > at && p->props[at].type != 'S' ? p->props[at].d : fallback;
    }
    std::int64_t integer(const std::string& n, std::int64_t fallback) const {
        const Element* p = find(n);
        return p && p->props.size() > at && p->props[at].type != 'S' ? p->props[at].i : fallback;
    }
    std::string text(const std::string& n) const {
        const Element* p = find(n);
        return p && p->props.size() > at ? p->props[at].s : std::string();
    }
    glm::dvec3 vec3(const std::string& n, glm::dvec3 fallback) const {
        const Element* p = find(n);
        if (!p || p->props.size() < at + 3) return fallback;
        return {p->props[at].d, p->props[at + 1].d, p->props[at + 2].d};
    }
};

Mapping mappingOf(const std::string& s) {
    if (s == "ByVertice" || s == "ByVertex" || s == "ByControlPoint") return Mapping::ByControlPoint;
    if (s == "ByPolygonVertex") return Mapping::ByPolygonVertex;
    if (s == "ByPolygon") return Mapping::ByPolygon;
    if (s == "ByEdge") return Mapping::ByEdge;
    if (s == "AllSame") return Mapping::AllSame;
    return Mapping::None;
}

Reference referenceOf(const std::string& s) {
    if (s == "IndexToDirect") return Reference::IndexToDirect;
    if (s == "Index") return Reference::Index;
    return Reference::Direct;
}

std::string childText(const Element& e, const char* name) {
    const Element* c = e.child(name);
    return c ? c->str(0) : std::string();
}

class Builder {
public:
    // The file's size bounds what its blend-shape targets may hold once expanded to full meshes.
    Builder(Scene& scene, std::uint64_t fileSize) : mScene(scene), mTargetBudget(fileSize * kArrayBytesPerFileByte) {}

    void build(const std::vector<Element>& top) {
        for (const Element& e : top) {
            if (e.name == "GlobalSettings") globalSettings(e);
            else if (e.name == "Takes") takes(e);
            else if (e.name == "Definitions") definitions(e);
        }
        for (const Element& e : top)
            if (e.name == "Objects")
                for (const Element& o : e.children) object(o);
        for (const Element& e : top)
            if (e.name == "Connections")
                for (const Element& c : e.children)
                    if (c.name == "C" && c.props.size() >= 3) connect(c.str(0), c.integer(1), c.integer(2), c.str(3));
        finish();
    }

    // Version 6 files: objects are named, not numbered ("Model::Cube"), a model holds its own
    // geometry, skins and clusters are Deformer objects linked to the model, and animation
    // comes in takes. Each named object gets a number here so that the same connections and
    // finishing steps as for 7.x files build the scene.
    void buildVersion6(const std::vector<Element>& top) {
        for (const Element& e : top)
            if (e.name == "Takes") takes(e);
        mNumbers["Model::Scene"] = 0;
        for (const Element& e : top)
            if (e.name == "Objects")
                for (const Element& o : e.children) object6(o);
        for (const Element& e : top)
            if (e.name == "Connections")
                for (const Element& c : e.children)
                    if (c.name == "Connect" && c.props.size() >= 3) connect6(c);
        // A texture linked to a model serves as the diffuse map of its materials.
        for (const auto& [texture, node] : mModelTextures)
            for (Material* m : node->materials)
                if (m->textures["DiffuseColor"].empty()) m->textures["DiffuseColor"].push_back(texture);
        for (const Element& e : top)
            if (e.name == "Takes")
                for (const Element& t : e.children)
                    if (t.name == "Take") take6(t);
        finish();
    }

private:
    std::unordered_map<std::string, std::int64_t> mNumbers;  // 6.x names to numbers
    std::unordered_map<std::int64_t, std::int64_t> mGeometryOf;  // 6.x model to its geometry
    std::unordered_map<std::int64_t, std::vector<std::pair<std::string, std::int64_t>>> mShapeChannels;
    std::vector<std::pair<Texture*, Node*>> mModelTextures;
    std::int64_t mNextNumber = 1;

    // "Class::Name" whether stored so or as "Name\0\1Class".
    static std::string fullName(const std::string& s) {
        const std::size_t sep = s.find(std::string("\0\1", 2));
        if (sep == std::string::npos) return s;
        return s.substr(sep + 2) + "::" + s.substr(0, sep);
    }

    std::int64_t number6(const std::string& name) {
        auto [it, added] = mNumbers.emplace(fullName(name), 0);
        if (added) it->second = mNextNumber++;
        return it->second;
    }

    void object6(const Element& o) {
        if (o.name == "GlobalSettings") {
            globalSettings(o);
            return;
        }
        if (o.props.empty()) return;
        const std::int64_t id = number6(o.str(0));
        const std::string name = objectName(o.str(0));
        const std::string kind = o.str(1);
        const Properties p(&o);
        if (o.name == "Model") {
            model(o, id, name, p);
            if (kind == "Mesh" || o.child("Vertices")) {
                const std::int64_t geometry = mNextNumber++;
                mesh(o, geometry, name);
                mGeometryOf[id] = geometry;
                connect("OO", geometry, id, {});
                shapes6(o, geometry);
            } else {
                const std::int64_t attr = mNextNumber++;
                attribute(o, attr, kind);
                connect("OO", attr, id, {});
            }
        } else if (o.name == "Material" || o.name == "Texture" || o.name == "Deformer") {
            object(o, id, name, kind, p);
        }
    }

    // Blend-shape targets sit in the model as Shape records; each becomes a channel of one
    // blend shape, animated by the take channel of the same name.
    void shapes6(const Element& o, std::int64_t geometry) {
        std::int64_t blend = 0;
        for (const Element& sh : o.children) {
            if (sh.name != "Shape") continue;
            if (!blend) {
                blend = mNextNumber++;
                BlendShape* b = mScene.createBlendShape(nullptr);
                b->id = std::uint64_t(blend);
                mBlendShapes[blend] = b;
                connect("OO", blend, geometry, {});
            }
            const std::string name = sh.str(0);
            const std::int64_t channel = mNextNumber++, target = mNextNumber++;
            BlendShapeChannel* c = mScene.createChannel(nullptr, name);
            c->id = std::uint64_t(channel);
            mChannels[channel] = c;
            shape(sh, target, name);
            connect("OO", channel, blend, {});
            connect("OO", target, channel, {});
            mShapeChannels[geometry].push_back({name, channel});
        }
    }

    void connect6(const Element& c) {
        auto known = [&](const std::string& n) { return mNumbers.find(fullName(n)); };
        const auto child = known(c.str(1)), parent = known(c.str(2));
        if (child == mNumbers.end() || parent == mNumbers.end()) return;
        std::int64_t to = parent->second;
        if (Texture* t = find(mTextures, child->second); t && find(mNodes, to)) {
            mModelTextures.push_back({t, find(mNodes, to)});
            return;
        }
        // Deformers hang on the model in these files, on its geometry in the model here.
        if (mSkins.count(child->second) || mBlendShapes.count(child->second))
            if (auto g = mGeometryOf.find(to); g != mGeometryOf.end()) to = g->second;
        connect(c.str(0), child->second, to, c.str(3));
    }

    // A take becomes an animation stack with one layer; its model channels become curves.
    void take6(const Element& t) {
        AnimStack* stack = mScene.createStack(t.str(0));
        if (const Element* local = t.child("LocalTime"); local && local->props.size() >= 2) {
            stack->localStart = local->integer(0);
            stack->localStop = local->integer(1);
        }
        AnimLayer* layer = mScene.createLayer(stack, "Layer0");
        for (const Element& m : t.children) {
            if (m.name != "Model" || m.props.empty()) continue;
            const auto it = mNumbers.find(fullName(m.str(0)));
            if (it == mNumbers.end()) continue;
            Node* node = find(mNodes, it->second);
            if (!node) continue;
            for (const Element& ch : m.children) {
                if (ch.name != "Channel") continue;
                if (ch.str(0) == "Transform") {
                    static const std::pair<const char*, const char*> kParts[] = {
                        {"T", "Lcl Translation"}, {"R", "Lcl Rotation"}, {"S", "Lcl Scaling"}};
                    for (const Element& part : ch.children)
                        for (const auto& [code, property] : kParts)
                            if (part.name == "Channel" && part.str(0) == code)
                                for (const Element& axis : part.children) {
                                    static const char* kAxes[] = {"X", "Y", "Z"};
                                    for (int k = 0; k < 3; ++k)
                                        if (axis.name == "Channel" && axis.str(0) == kAxes[k])
                                            if (AnimCurve* c = curve6(axis)) layer->curves[{node, property}][std::size_t(k)] = c;
                                }
                    continue;
                }
                // A blend-shape channel's weight, named after its shape.
                if (auto g = mGeometryOf.find(it->second); g != mGeometryOf.end())
                    for (const auto& [name, channel] : mShapeChannels[g->second])
                        if (name == ch.str(0))
                            if (AnimCurve* c = curve6(ch)) layer->curves[{find(mChannels, channel), "DeformPercent"}][0] = c;
            }
        }
    }

    // Keys as "time,value,interpolation[,modifiers]..." in one list. Interpolations are the
    // capitals C, L and U; what follows a key's capital up to the next key's time (two
    // places before the next capital) are lowercase modes and tangent numbers.
    AnimCurve* curve6(const Element& channel) {
        const Element* keys = channel.child("Key");
        if (!keys || keys->props.empty()) return nullptr;
        auto letter = [&](std::size_t k) -> char {
            const Prop& v = keys->props[k];
            if (v.type == 'C' || (v.type == 'S' && v.s.size() == 1)) return v.s.empty() ? 0 : v.s[0];
            return 0;
        };
        auto isCapital = [&](std::size_t k) {
            const char l = letter(k);
            return l >= 'A' && l <= 'Z';
        };
        AnimCurve* c = mScene.createCurve(nullptr, nullptr, {}, 0);
        if (const Element* d = channel.child("Default")) c->defaultValue = d->number(0);
        const std::size_t n = keys->props.size();
        std::vector<std::optional<AnimCurve::Tangents>> storedTangents;
        std::size_t k = 0;
        while (k + 2 <= n) {
            const Prop& time = keys->props[k];
            const Prop& value = keys->props[k + 1];
            if (letter(k) || letter(k + 1)) break;  // not a key: the list is broken here
            AnimCurve::Interp mode = AnimCurve::Interp::Linear;
            std::size_t next = k + 2;
            // A cubic key's modifiers: "s" or "b" and its two slopes (user or broken tangents),
            // then "a" and its two weights when the tangents are weighted.
            bool stored = false;
            AnimCurve::Tangents tangents;
            if (next < n && isCapital(next)) {
                const char l = letter(next);
                mode = l == 'C' ? AnimCurve::Interp::Constant : l == 'U' ? AnimCurve::Interp::Cubic : AnimCurve::Interp::Linear;
                ++next;
                std::size_t cap = next;
                while (cap < n && !isCapital(cap)) ++cap;
                const std::size_t end = cap < n ? (cap >= next + 2 ? cap - 2 : n) : n;
                auto number = [&](std::size_t i, float& out) {
                    if (i < end && !letter(i) && std::isfinite(keys->props[i].d)) out = float(keys->props[i].d);
                };
                if (mode == AnimCurve::Interp::Cubic && next < end && (letter(next) == 's' || letter(next) == 'b')) {
                    stored = true;
                    number(next + 1, tangents.rightSlope);
                    number(next + 2, tangents.nextLeftSlope);
                    if (next + 3 < end && letter(next + 3) == 'a') {
                        number(next + 4, tangents.rightWeight);
                        number(next + 5, tangents.nextLeftWeight);
                    }
                }
                next = end;
            }
            if (c->times.empty() || time.i >= c->times.back()) {
                c->times.push_back(time.i);
                c->values.push_back(float(value.d));
                c->interp.push_back(mode);
                storedTangents.push_back(stored ? std::optional(tangents) : std::nullopt);
            }
            k = next;
        }
        // Keys without stored slopes keep the automatic ones.
        if (std::any_of(storedTangents.begin(), storedTangents.end(), [](const auto& t) { return t.has_value(); })) {
            std::vector<AnimCurve::Tangents> tangents(storedTangents.size());
            for (std::size_t i = 0; i < tangents.size(); ++i) tangents[i] = storedTangents[i] ? *storedTangents[i] : c->tangentsAt(i);
            c->tangents = std::move(tangents);
        }
        return c;
    }

    Inflater mInflater;
    std::unique_ptr<char[]> mScratch;  // decoded arrays, one at a time
    std::size_t mScratchSize = 0;
    std::vector<std::int64_t> mScalarInts;
    std::vector<double> mScalarReals;

    // The numbers of an element: its array property, or its numeric scalar properties.
    Values numbers(const Element* e) {
        if (!e) return {};
        if (e->props.size() == 1 && e->props[0].array.type) {
            const Array& a = e->props[0].array;
            Values v{a.type, a.length, a.data()};
            if (a.compressed) {
                const std::size_t bytes = std::size_t(a.length * valueSize(a.type));
                if (mScratchSize < bytes) {
                    mScratch.reset();
                    mScratch.reset(new char[bytes]);
                    mScratchSize = bytes;
                }
                inflate(mInflater, a.external, a.stored, mScratch.get(), bytes);
                v.bytes = mScratch.get();
            }
            return v;
        }
        bool integral = true;
        for (const Prop& p : e->props)
            if (p.type == 'F' || p.type == 'D') integral = false;
        mScalarInts.clear();
        mScalarReals.clear();
        for (const Prop& p : e->props) {
            if (p.type == 'S' || p.type == 'R' || p.type == 'c' || p.array.type) continue;
            if (integral) mScalarInts.push_back(p.i);
            else mScalarReals.push_back(p.d);
        }
        if (integral) return {'l', mScalarInts.size(), reinterpret_cast<const char*>(mScalarInts.data())};
        return {'d', mScalarReals.size(), reinterpret_cast<const char*>(mScalarReals.data())};
    }

    // An element's numbers as T: doubles, or integers (int64, or int clamped).
    template <class T>
    std::vector<T> list(const Element* e) {
        const Values v = numbers(e);
        std::vector<T> out;
        out.reserve(v.length);
        visit(v, [&](auto at) {
            for (std::size_t k = 0; k < v.length; ++k) {
                if constexpr (std::is_same_v<T, double>) out.push_back(double(at(k)));
                else if constexpr (std::is_same_v<T, int>) out.push_back(toInt(asInteger(at(k))));
                else out.push_back(asInteger(at(k)));
            }
        });
        return out;
    }
    std::vector<double> reals(const Element* e) { return list<double>(e); }
    std::vector<std::int64_t> ints(const Element* e) { return list<std::int64_t>(e); }
    std::vector<int> ints32(const Element* e) { return list<int>(e); }
    // 32-bit words as stored: the bits of floats, the low half of integers (ASCII files write
    // float data words as integers).
    std::vector<std::uint32_t> words(const Element* e) {
        const Values v = numbers(e);
        std::vector<std::uint32_t> out;
        out.reserve(v.length);
        visit(v, [&](auto at) {
            for (std::size_t k = 0; k < v.length; ++k) {
                const auto x = at(k);
                if constexpr (std::is_same_v<decltype(x), const float>) {
                    std::uint32_t bits;
                    std::memcpy(&bits, &x, 4);
                    out.push_back(bits);
                } else if constexpr (std::is_floating_point_v<std::remove_const_t<decltype(x)>>) {
                    const float f = float(x);
                    std::uint32_t bits;
                    std::memcpy(&bits, &f, 4);
                    out.push_back(bits);
                } else {
                    out.push_back(std::uint32_t(std::uint64_t(x)));
                }
            }
        });
        return out;
    }

    struct CurveNode {
        AnimLayer* layer = nullptr;
        AnimLayer* weightOf = nullptr;  // the layer whose "Weight" it animates
        const void* target = nullptr;
        std::string property;
        std::array<AnimCurve*, 3> curves{};
        glm::dvec3 defaults{0.0};
    };
    struct ShapeData {
        std::vector<std::int64_t> indexes;
        std::vector<double> deltas;
        std::string name;
        std::vector<Shape*> uses;
    };

    Scene& mScene;
    std::uint64_t mTargetBudget;
    std::unordered_map<std::int64_t, Node*> mNodes;
    std::unordered_map<std::int64_t, Mesh*> mMeshes;
    std::unordered_map<std::int64_t, std::pair<AttributeType, SkeletonType>> mAttributes;
    std::unordered_map<std::int64_t, Material*> mMaterials;
    std::unordered_map<std::int64_t, Texture*> mTextures;
    std::unordered_map<std::int64_t, Skin*> mSkins;
    std::unordered_map<std::int64_t, Cluster*> mClusters;
    std::unordered_map<std::int64_t, BlendShape*> mBlendShapes;
    std::unordered_map<std::int64_t, BlendShapeChannel*> mChannels;
    std::unordered_map<std::int64_t, std::vector<double>> mChannelWeights;
    std::unordered_map<std::int64_t, ShapeData> mShapes;
    std::unordered_map<std::int64_t, VertexCache*> mCaches;
    std::unordered_map<std::int64_t, Cache*> mCacheFiles;
    std::unordered_map<std::int64_t, AnimStack*> mStacks;
    std::unordered_map<std::int64_t, AnimLayer*> mLayers;
    std::unordered_map<std::int64_t, CurveNode> mCurveNodes;
    std::unordered_map<std::int64_t, AnimCurve*> mCurves;
    std::vector<std::int64_t> mCurveNodeOrder;
    std::set<Node*> mParented;

    template <class M>
    static typename M::mapped_type find(const M& m, std::int64_t id) {
        auto it = m.find(id);
        return it == m.end() ? typename M::mapped_type{} : it->second;
    }

    void globalSettings(const Element& e) {
        const Properties p(&e);
        GlobalSettings& s = mScene.settings;
        auto axis = [](std::int64_t v, int fallback) { return v >= 0 && v <= 2 ? int(v) : fallback; };
        auto sign = [](std::int64_t v) { return v < 0 ? -1 : 1; };
        s.axes.upAxis = axis(p.integer("UpAxis", 1), 1);
        s.axes.upSign = sign(p.integer("UpAxisSign", 1));
        s.axes.frontAxis = axis(p.integer("FrontAxis", 2), 2);
        s.axes.frontSign = sign(p.integer("FrontAxisSign", 1));
        s.axes.coordAxis = axis(p.integer("CoordAxis", 0), 0);
        s.axes.coordSign = sign(p.integer("CoordAxisSign", 1));
        const double unit = p.number("UnitScaleFactor", 1.0);
        s.unitScaleFactor = std::isfinite(unit) && unit > 0.0 ? unit : 1.0;
        const std::int64_t mode = p.integer("TimeMode", 0);
        s.timeMode = mode >= 0 && mode <= 17 ? TimeMode(mode) : TimeMode::Default;
        s.customFrameRate = p.number("CustomFrameRate", 30.0);
        s.timelineStart = p.integer("TimeSpanStart", 0);
        s.timelineStop = p.integer("TimeSpanStop", 0);
    }

    void takes(const Element& e) {
        for (const Element& t : e.children) {
            if (t.name != "Take") continue;
            TakeInfo info;
            info.name = t.str(0);
            if (const Element* local = t.child("LocalTime"); local && local->props.size() >= 2) {
                info.localStart = local->integer(0);
                info.localStop = local->integer(1);
            }
            mScene.takes.push_back(info);
        }
    }

    // Property templates by object type, each with its class name ("FbxNode").
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::unique_ptr<Properties>>>> mTemplates;

    void definitions(const Element& e) {
        for (const Element& type : e.children) {
            if (type.name != "ObjectType") continue;
            for (const Element& t : type.children)
                if (t.name == "PropertyTemplate")
                    mTemplates[type.str(0)].emplace_back(t.str(0), std::make_unique<Properties>(&t));
        }
    }

    // The template of an object: the only one of its type, or the one whose class names the
    // object's kind ("FbxVertexCacheDeformer", "FbxSurfacePhong"), else the first.
    const Properties* templateOf(const Element& o, const std::string& kind) const {
        const auto it = mTemplates.find(o.name);
        if (it == mTemplates.end() || it->second.empty()) return nullptr;
        const auto& list = it->second;
        if (list.size() == 1) return list[0].second.get();
        std::string wanted = "Fbx" + kind;
        if (o.name == "Material") {
            std::string shading = childText(o, "ShadingModel");
            for (char& ch : shading) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            wanted = shading == "phong" ? "FbxSurfacePhong" : "FbxSurfaceLambert";
        }
        for (const auto& [name, p] : list)
            if (name == wanted) return p.get();
        return list[0].second.get();
    }

    void object(const Element& o) {
        if (o.props.size() < 2) return;
        const std::string kind = o.str(2);
        object(o, o.integer(0), objectName(o.str(1)), kind, Properties(&o, templateOf(o, kind)));
    }

    void object(const Element& o, std::int64_t id, const std::string& name, const std::string& kind, const Properties& p) {
        if (o.name == "Model") model(o, id, name, p);
        else if (o.name == "NodeAttribute") attribute(o, id, kind);
        else if (o.name == "Geometry" && kind == "Mesh") mesh(o, id, name);
        else if (o.name == "Geometry" && kind == "Shape") shape(o, id, name);
        else if (o.name == "Material") {
            Material* m = mScene.createMaterial(name);
            m->id = std::uint64_t(id);
            m->diffuseColor = p.vec3("DiffuseColor", p.vec3("Diffuse", m->diffuseColor));
            mMaterials[id] = m;
        } else if (o.name == "Texture") {
            std::string file = childText(o, "FileName");
            if (file.empty()) file = childText(o, "RelativeFilename");
            if (file.empty()) file = p.text("FileName");
            Texture* t = mScene.createTexture(name, file);
            t->id = std::uint64_t(id);
            mTextures[id] = t;
        } else if (o.name == "Deformer") deformer(o, id, name, kind, p);
        else if (o.name == "Cache") cache(id, name, p);
        else if (o.name == "AnimationStack") {
            AnimStack* s = mScene.createStack(name);
            s->localStart = p.integer("LocalStart", 0);
            s->localStop = p.integer("LocalStop", 0);
            mStacks[id] = s;
        } else if (o.name == "AnimationLayer") {
            AnimLayer* l = mScene.createLayer(nullptr, name);
            const double weight = p.number("Weight", 100.0);
            l->weight = std::isfinite(weight) ? weight : 100.0;
            const std::int64_t mode = p.integer("BlendMode", 0);
            l->blendMode = mode == 1 ? AnimLayer::BlendMode::Override
                         : mode == 2 ? AnimLayer::BlendMode::OverridePassthrough
                                     : AnimLayer::BlendMode::Additive;
            l->rotationByChannel = p.integer("RotationAccumulationMode", 0) == 1;
            l->scaleAdditive = p.integer("ScaleAccumulationMode", 0) == 1;
            l->mute = p.integer("Mute", 0) != 0;
            l->solo = p.integer("Solo", 0) != 0;
            mLayers[id] = l;
        } else if (o.name == "AnimationCurveNode") {
            CurveNode& n = mCurveNodes[id];
            mCurveNodeOrder.push_back(id);
            n.defaults = {p.number("d|X", 0.0), p.number("d|Y", 0.0), p.number("d|Z", 0.0)};
            if (p.find("d|DeformPercent")) n.defaults.x = p.number("d|DeformPercent", 0.0);
            if (p.find("d|Weight")) n.defaults.x = p.number("d|Weight", 0.0);
        } else if (o.name == "AnimationCurve") curve(o, id);
    }

    void model(const Element&, std::int64_t id, const std::string& name, const Properties& p) {
        Node* n = mScene.createNode(name, nullptr);
        n->id = std::uint64_t(id);
        n->translation = p.vec3("Lcl Translation", n->translation);
        n->rotation = p.vec3("Lcl Rotation", n->rotation);
        n->scaling = p.vec3("Lcl Scaling", n->scaling);
        // Pre- and post-rotation and the rotation order take part only while RotationActive is
        // set and the rotation space is not for limits alone.
        n->rotationActive = p.integer("RotationActive", 0) != 0 && p.integer("RotationSpaceForLimitOnly", 0) == 0;
        n->preRotation = p.vec3("PreRotation", n->preRotation);
        n->postRotation = p.vec3("PostRotation", n->postRotation);
        const std::int64_t inherit = p.integer("InheritType", 0);
        n->inheritType = inherit == 1 ? InheritType::RSrs : inherit == 2 ? InheritType::Rrs : InheritType::RrSs;
        n->rotationOffset = p.vec3("RotationOffset", n->rotationOffset);
        n->rotationPivot = p.vec3("RotationPivot", n->rotationPivot);
        n->scalingOffset = p.vec3("ScalingOffset", n->scalingOffset);
        n->scalingPivot = p.vec3("ScalingPivot", n->scalingPivot);
        n->geometricTranslation = p.vec3("GeometricTranslation", n->geometricTranslation);
        n->geometricRotation = p.vec3("GeometricRotation", n->geometricRotation);
        n->geometricScaling = p.vec3("GeometricScaling", n->geometricScaling);
        const std::int64_t order = p.integer("RotationOrder", 0);
        n->rotationOrder = order >= 0 && order <= 5 ? RotationOrder(order) : RotationOrder::XYZ;
        mNodes[id] = n;
    }

    void attribute(const Element& o, std::int64_t id, const std::string& kind) {
        std::string flags = kind;
        if (const Element* f = o.child("TypeFlags")) flags = f->str(0);
        if (kind == "Null" || flags == "Null") {
            mAttributes[id] = {AttributeType::None, SkeletonType::Root};
            return;
        }
        static const std::pair<const char*, SkeletonType> kSkeleton[] = {
            {"LimbNode", SkeletonType::LimbNode}, {"Limb", SkeletonType::Limb},
            {"Effector", SkeletonType::Effector}, {"Root", SkeletonType::Root}};
        for (const auto& [text, type] : kSkeleton)
            if (flags == text || kind == text) {
                mAttributes[id] = {AttributeType::Skeleton, type};
                return;
            }
        if (flags == "Skeleton") {
            mAttributes[id] = {AttributeType::Skeleton, SkeletonType::Root};
            return;
        }
        mAttributes[id] = {AttributeType::Other, SkeletonType::Root};
    }

    template <class T>
    bool element(const Element& le, const char* values, const char* indexName, int width, LayerElement<T>& out,
                 std::size_t points, std::size_t corners, std::size_t polygons) {
        out.name = childText(le, "Name");
        out.mapping = mappingOf(childText(le, "MappingInformationType"));
        out.reference = referenceOf(childText(le, "ReferenceInformationType"));
        const Values v = numbers(le.child(values));
        out.direct.reserve(v.length / std::size_t(width));
        visit(v, [&](auto at) {
            for (std::size_t k = 0; k + std::size_t(width) <= v.length; k += std::size_t(width)) {
                T t{};
                for (int c = 0; c < width; ++c) t[c] = at(k + std::size_t(c));
                out.direct.push_back(t);
            }
        });
        out.index = ints32(le.child(indexName));
        std::size_t needed = 0;
        switch (out.mapping) {
        case Mapping::ByControlPoint: needed = points; break;
        case Mapping::ByPolygonVertex: needed = corners; break;
        case Mapping::ByPolygon: needed = polygons; break;
        case Mapping::AllSame: needed = 1; break;
        default: return false;  // by-edge data is not used
        }
        // Entries that would be read out of range make the element unusable.
        if (out.reference == Reference::Direct) return out.direct.size() >= needed;
        if (out.index.size() < needed) return false;
        return std::all_of(out.index.begin(), out.index.end(),
                           [&](int i) { return i >= 0 && std::size_t(i) < out.direct.size(); });
    }

    void mesh(const Element& o, std::int64_t id, const std::string& name) {
        Mesh* m = mScene.createMesh(name, nullptr);
        m->id = std::uint64_t(id);
        mMeshes[id] = m;
        const Values v = numbers(o.child("Vertices"));
        m->controlPoints.reserve(v.length / 3);
        visit(v, [&](auto at) {
            for (std::size_t k = 0; k + 3 <= v.length; k += 3) m->controlPoints.emplace_back(at(k), at(k + 1), at(k + 2), 1.0);
        });
        // Corners as control points; a negative index (bits inverted) ends a polygon.
        const Values pv = numbers(o.child("PolygonVertexIndex"));
        const std::int64_t pointCount = std::int64_t(m->controlPoints.size());
        std::vector<int>& corners = m->polygonVertices;
        std::vector<int>& starts = m->polygonStarts;
        corners.reserve(pv.length);
        if (pv.length) starts.push_back(0);
        visit(pv, [&](auto at) {
            for (std::size_t k = 0; k < pv.length; ++k) {
                const std::int64_t i = asInteger(at(k));
                const std::int64_t cp = i < 0 ? ~i : i;
                if (cp >= pointCount)
                    throw ParseError{"mesh \"" + name + "\" uses control point " + std::to_string(cp) + " of " +
                                     std::to_string(pointCount)};
                corners.push_back(int(cp));
                if (i < 0) starts.push_back(int(corners.size()));
            }
        });
        if (!starts.empty() && starts.back() != int(corners.size())) starts.push_back(int(corners.size()));  // an unterminated last polygon
        const std::size_t points = m->controlPoints.size(), cornerCount = m->polygonVertices.size(),
                          polygons = std::size_t(m->polygonCount());
        for (const Element& le : o.children) {
            if (le.name == "LayerElementNormal") {
                LayerElement<glm::dvec3> e;
                if (element(le, "Normals", "NormalsIndex", 3, e, points, cornerCount, polygons)) m->normals.push_back(std::move(e));
            } else if (le.name == "LayerElementUV") {
                LayerElement<glm::dvec2> e;
                if (element(le, "UV", "UVIndex", 2, e, points, cornerCount, polygons)) m->uvs.push_back(std::move(e));
            } else if (le.name == "LayerElementMaterial") {
                LayerElement<int> e;
                e.name = childText(le, "Name");
                e.mapping = mappingOf(childText(le, "MappingInformationType"));
                e.reference = referenceOf(childText(le, "ReferenceInformationType"));
                std::vector<int> values = ints32(le.child("Materials"));
                // Files store material indices themselves, whatever the reference mode says.
                if (e.reference == Reference::Direct) e.direct = std::move(values);
                else e.index = std::move(values);
                m->materials.push_back(std::move(e));
            }
        }
    }

    void shape(const Element& o, std::int64_t id, const std::string& name) {
        ShapeData& s = mShapes[id];
        s.name = name;
        s.indexes = ints(o.child("Indexes"));
        s.deltas = reals(o.child("Vertices"));
    }

    glm::dmat4 matrix(const Element* e, const glm::dmat4& fallback) {
        const std::vector<double> v = reals(e);
        if (v.size() != 16) return fallback;
        glm::dmat4 m;
        for (int k = 0; k < 16; ++k) m[k / 4][k % 4] = v[std::size_t(k)];
        return m;
    }

    void deformer(const Element& o, std::int64_t id, const std::string& name, const std::string& kind, const Properties& p) {
        if (kind == "Skin") {
            Skin* s = mScene.createSkin(nullptr);
            s->id = std::uint64_t(id);
            s->name = name;
            const std::string type = childText(o, "SkinningType");
            s->type = type == "Rigid" ? SkinningType::Rigid
                    : type == "DualQuaternion" ? SkinningType::DualQuaternion
                    : type == "Blend" ? SkinningType::Blend
                                      : SkinningType::Linear;
            s->blendWeights = reals(o.child("BlendWeights"));
            mSkins[id] = s;
        } else if (kind == "Cluster") {
            Cluster* c = mScene.createCluster(nullptr, nullptr);
            c->id = std::uint64_t(id);
            c->name = name;
            c->indices = ints32(o.child("Indexes"));
            c->weights = reals(o.child("Weights"));
            const std::size_t n = std::min(c->indices.size(), c->weights.size());
            c->indices.resize(n);
            c->weights.resize(n);
            c->transformLink = matrix(o.child("TransformLink"), c->transformLink);
            // Files store Transform relative to the link: TransformLink x Transform is the mesh's
            // global matrix at binding, which is what the model holds. TransformAssociateModel
            // is stored as the associate model's own global matrix and kept as it is.
            c->transform = c->transformLink * matrix(o.child("Transform"), glm::dmat4(1.0));
            c->transformAssociateModel = matrix(o.child("TransformAssociateModel"), c->transformAssociateModel);
            const std::string mode = childText(o, "Mode");
            c->mode = mode == "Additive" ? LinkMode::Additive : mode == "Total1" || mode == "TotalOne" ? LinkMode::TotalOne
                                                                                                      : LinkMode::Normalize;
            mClusters[id] = c;
        } else if (kind == "BlendShape") {
            BlendShape* b = mScene.createBlendShape(nullptr);
            b->id = std::uint64_t(id);
            b->name = name;
            mBlendShapes[id] = b;
        } else if (kind == "BlendShapeChannel") {
            BlendShapeChannel* c = mScene.createChannel(nullptr, name);
            c->id = std::uint64_t(id);
            const Element* dp = o.child("DeformPercent");
            c->deformPercent = p.number("DeformPercent", dp ? dp->number(0) : 0.0);
            mChannelWeights[id] = reals(o.child("FullWeights"));
            mChannels[id] = c;
        } else if (kind == "VertexCacheDeformer") {
            VertexCache* v = mScene.createVertexCache(nullptr);
            v->id = std::uint64_t(id);
            v->name = name;
            v->active = p.integer("Active", 0) != 0;
            v->channelName = p.find("ChannelName") ? p.text("ChannelName") : p.text("Channel");
            mCaches[id] = v;
        }
    }

    void cache(std::int64_t id, const std::string& name, const Properties& p) {
        Cache* c = mScene.createCache(nullptr);
        c->id = std::uint64_t(id);
        c->name = name;
        auto text = [&](std::initializer_list<const char*> names) {
            for (const char* n : names)
                if (p.find(n)) return p.text(n);
            return std::string();
        };
        c->fileName = text({"CacheFileName", "CacheFile"});
        c->absoluteFileName = text({"CacheFileAbsoluteName", "CacheFileAbsolutePath", "CacheFileAbsolute"});
        const std::int64_t type = p.integer("CacheFileType", -1);
        if (type == 1 || type == 2) {
            c->format = CacheFormat(type);
        } else {
            // Without a usable type the file's extension tells.
            std::string ext = std::filesystem::path(c->fileName.empty() ? c->absoluteFileName : c->fileName).extension().string();
            for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            c->format = ext == ".xml" ? CacheFormat::Maya : ext == ".pc2" ? CacheFormat::PointCache : CacheFormat::Unknown;
        }
        mCacheFiles[id] = c;
    }

    void curve(const Element& o, std::int64_t id) {
        AnimCurve* c = mScene.createCurve(nullptr, nullptr, {}, 0);
        const std::vector<std::int64_t> times = ints(o.child("KeyTime"));
        const std::vector<double> values = reals(o.child("KeyValueFloat"));
        const std::size_t n = std::min(times.size(), values.size());
        if (const Element* d = o.child("Default")) c->defaultValue = d->number(0);
        for (std::size_t k = 0; k < n; ++k) {
            // Keys out of order are dropped rather than evaluated against a broken search.
            if (!c->times.empty() && times[k] < c->times.back()) continue;
            c->times.push_back(times[k]);
            c->values.push_back(float(values[k]));
        }
        if (c->times.size() == n) applyKeyAttributes(*c, ints(o.child("KeyAttrFlags")), words(o.child("KeyAttrDataFloat")),
                                                  ints(o.child("KeyAttrRefCount")));
        for (const auto& [which, e] : {std::pair{&c->pre, o.child("Pre-Extrapolation")},
                                       std::pair{&c->post, o.child("Post-Extrapolation")}}) {
            if (!e) continue;
            const Element* type = e->child("Type");
            const Element* count = e->child("Repetition");
            which->mode = extrapolationOf(type ? (type->props.empty() || type->props[0].type != 'S' ? type->integer(0)
                                                 : std::int64_t(type->str(0).empty() ? 0 : type->str(0)[0]))
                                               : 0);
            which->count = count ? toInt(count->integer(0)) : -1;
        }
        mCurves[id] = c;
    }

    void connect(const std::string& type, std::int64_t child, std::int64_t parent, const std::string& property) {
        Node* parentNode = parent == 0 ? mScene.root() : find(mNodes, parent);
        if (Node* n = find(mNodes, child)) {
            if (parentNode && !mParented.count(n) && parentNode != n) {
                // Reject a link that would close a cycle.
                for (const Node* a = parentNode; a; a = a->parent)
                    if (a == n) return;
                reparent(n, parentNode);
                mParented.insert(n);
                return;
            }
            if (Cluster* c = find(mClusters, parent)) {
                if (property == "AssociateModel") {
                    c->associateModel = n;
                } else {
                    c->link = n;
                    if (c->name.empty()) c->name = n->name;
                }
            }
            return;
        }
        if (Mesh* m = find(mMeshes, child)) {
            if (parentNode && parentNode != mScene.root() && !parentNode->mesh && !m->node) {
                parentNode->mesh = m;
                parentNode->attribute = AttributeType::Mesh;
                m->node = parentNode;
            }
            return;
        }
        if (auto it = mAttributes.find(child); it != mAttributes.end()) {
            if (parentNode && parentNode != mScene.root() && parentNode->attribute == AttributeType::None) {
                parentNode->attribute = it->second.first;
                parentNode->skeletonType = it->second.second;
            }
            return;
        }
        if (Material* m = find(mMaterials, child)) {
            if (parentNode && parentNode != mScene.root()) parentNode->materials.push_back(m);
            return;
        }
        if (Texture* t = find(mTextures, child)) {
            if (Material* m = find(mMaterials, parent)) m->textures[property.empty() ? "DiffuseColor" : property].push_back(t);
            return;
        }
        if (Skin* s = find(mSkins, child)) {
            if (Mesh* m = find(mMeshes, parent)) m->skins.push_back(s);
            return;
        }
        if (BlendShape* b = find(mBlendShapes, child)) {
            if (Mesh* m = find(mMeshes, parent)) m->blendShapes.push_back(b);
            return;
        }
        if (Cache* c = find(mCacheFiles, child)) {
            if (VertexCache* v = find(mCaches, parent); v && !v->cache) v->cache = c;
            return;
        }
        if (VertexCache* v = find(mCaches, child)) {
            if (Mesh* m = find(mMeshes, parent)) m->vertexCaches.push_back(v);
            return;
        }
        if (Cluster* c = find(mClusters, child)) {
            if (Skin* s = find(mSkins, parent)) s->clusters.push_back(c);
            return;
        }
        if (BlendShapeChannel* c = find(mChannels, child)) {
            if (BlendShape* b = find(mBlendShapes, parent)) b->channels.push_back(c);
            return;
        }
        if (auto it = mShapes.find(child); it != mShapes.end()) {
            if (BlendShapeChannel* c = find(mChannels, parent)) {
                Shape* s = mScene.createShape(c, 100.0);
                s->id = std::uint64_t(child);
                s->name = it->second.name;
                it->second.uses.push_back(s);
            }
            return;
        }
        if (AnimLayer* l = find(mLayers, child)) {
            if (AnimStack* s = find(mStacks, parent)) s->layers.push_back(l);
            return;
        }
        if (auto it = mCurveNodes.find(child); it != mCurveNodes.end()) {
            CurveNode& cn = it->second;
            if (AnimLayer* l = find(mLayers, parent); l && property == "Weight") cn.weightOf = l;
            else if (l) cn.layer = l;
            else if (Node* n = find(mNodes, parent); n && type == "OP") {
                cn.target = n;
                cn.property = property;
            } else if (BlendShapeChannel* c = find(mChannels, parent)) {
                cn.target = c;
                cn.property = property.empty() ? "DeformPercent" : property;
            }
            return;
        }
        if (AnimCurve* c = find(mCurves, child)) {
            auto it = mCurveNodes.find(parent);
            if (it == mCurveNodes.end()) return;
            int channel = -1;
            if (property == "d|X" || property == "d|DeformPercent" || property == "d|Weight") channel = 0;
            else if (property == "d|Y") channel = 1;
            else if (property == "d|Z") channel = 2;
            if (channel >= 0) it->second.curves[std::size_t(channel)] = c;
        }
    }

    void reparent(Node* n, Node* parent) {
        if (Node* old = n->parent) {
            auto& siblings = old->children;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), n), siblings.end());
        }
        n->parent = parent;
        parent->children.push_back(n);
    }

    void finish() {
        // Targets: base control points with the file's deltas applied. Each holds the whole
        // mesh, so a few bytes of shape records could otherwise claim shapes x points.
        std::unordered_map<const Shape*, const ShapeData*> dataOf;
        for (const auto& [id, d] : mShapes)
            for (const Shape* s : d.uses) dataOf[s] = &d;
        for (Mesh* m : mScene.meshes)
            for (BlendShape* b : m->blendShapes)
                for (BlendShapeChannel* c : b->channels)
                    for (Shape* s : c->shapes) {
                        const std::uint64_t bytes = m->controlPoints.size() * sizeof(glm::dvec4);
                        if (bytes > mTargetBudget) throw ParseError{"blend shapes larger than the file can hold"};
                        mTargetBudget -= bytes;
                        s->controlPoints = m->controlPoints;
                        const auto found = dataOf.find(s);
                        if (found == dataOf.end()) continue;
                        const ShapeData* data = found->second;
                        for (std::size_t k = 0; k < data->indexes.size() && 3 * k + 2 < data->deltas.size(); ++k) {
                            const std::int64_t i = data->indexes[k];
                            if (i < 0 || std::size_t(i) >= s->controlPoints.size()) continue;
                            s->controlPoints[std::size_t(i)] +=
                                glm::dvec4(data->deltas[3 * k], data->deltas[3 * k + 1], data->deltas[3 * k + 2], 0.0);
                        }
                    }
        for (const auto& [id, c] : mChannels) {
            const std::vector<double>& w = mChannelWeights[id];
            if (w.size() == c->shapes.size()) c->fullWeights = w;
        }
        // Cluster entries naming points the mesh does not have are dropped.
        for (Mesh* m : mScene.meshes)
            for (Skin* s : m->skins) {
                for (Cluster* c : s->clusters) {
                    std::size_t kept = 0;
                    for (std::size_t k = 0; k < c->indices.size(); ++k)
                        if (c->indices[k] >= 0 && std::size_t(c->indices[k]) < m->controlPoints.size()) {
                            c->indices[kept] = c->indices[k];
                            c->weights[kept++] = c->weights[k];
                        }
                    c->indices.resize(kept);
                    c->weights.resize(kept);
                }
                // Points past the blend weights keep their incoming positions: no padding.
                if (s->blendWeights.size() > m->controlPoints.size()) s->blendWeights.resize(m->controlPoints.size());
            }
        for (std::int64_t id : mCurveNodeOrder) {
            CurveNode& cn = mCurveNodes[id];
            if (cn.weightOf && cn.curves[0] && !cn.weightOf->weightCurve) {
                // A weight curve without keys holds its node's value.
                if (cn.curves[0]->times.empty()) cn.curves[0]->defaultValue = cn.defaults.x;
                cn.weightOf->weightCurve = cn.curves[0];
            }
            if (!cn.layer || !cn.target || cn.property.empty()) continue;
            if (cn.property == Scene::kTranslation || cn.property == Scene::kRotation || cn.property == Scene::kScaling)
                cn.layer->channelValues.emplace(std::make_pair(cn.target, cn.property), cn.defaults);
            bool any = false;
            for (int k = 0; k < 3; ++k)
                if (cn.curves[std::size_t(k)]) {
                    if (cn.curves[std::size_t(k)]->times.empty()) cn.curves[std::size_t(k)]->defaultValue = cn.defaults[k];
                    any = true;
                }
            if (!any) continue;
            auto& slot = cn.layer->curves[{cn.target, cn.property}];
            for (int k = 0; k < 3; ++k)
                if (cn.curves[std::size_t(k)] && !slot[std::size_t(k)]) slot[std::size_t(k)] = cn.curves[std::size_t(k)];
        }
        if (!mScene.stacks.empty()) mScene.currentStack = mScene.stacks[0];
    }
};

bool readFile(const std::filesystem::path& path, std::string& data, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path.string();
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = "cannot read " + path.string();
        return false;
    }
    in.seekg(0);
    data.resize(std::size_t(size));
    if (size > 0 && !in.read(data.data(), size)) {
        error = "cannot read " + path.string();
        return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<Scene> importSceneFromMemory(const std::string& data, std::string& error) {
    try {
        std::vector<Element> top;
        static const char kMagic[] = "Kaydara FBX Binary";
        const bool binary = data.compare(0, sizeof kMagic - 1, kMagic) == 0;
        int binaryVersion = 0;
        if (binary) {
            BinaryParser parser(data);
            top = parser.parse();
            binaryVersion = int(parser.version());
        } else {
            if (data.find('\0') != std::string::npos) throw ParseError{"not an FBX file"};
            top = AsciiParser(data).parse();
        }
        const bool fbx = std::any_of(top.begin(), top.end(), [](const Element& e) {
            return e.name == "Objects" || e.name == "FBXHeaderExtension" || e.name == "GlobalSettings";
        });
        if (!fbx) throw ParseError{"not an FBX file"};
        std::int64_t headerVersion = 0;
        for (const Element& e : top)
            if (const Element* v = e.name == "FBXHeaderExtension" ? e.child("FBXVersion") : nullptr) headerVersion = v->integer(0);
        const std::int64_t version = headerVersion ? headerVersion : binaryVersion ? binaryVersion : 7000;
        if (version < 6000 || version >= 8000) throw ParseError{"unsupported FBX version " + std::to_string(version)};
        auto scene = std::make_unique<Scene>();
        scene->fileVersion = binary ? binaryVersion : int(headerVersion);
        scene->fileIsBinary = binary;
        Builder builder(*scene, data.size());
        if (version < 7000) builder.buildVersion6(top);
        else builder.build(top);
        return scene;
    } catch (const ParseError& e) {
        error = e.what;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    } catch (const std::length_error&) {
        error = "out of memory";
    }
    return nullptr;
}

std::unique_ptr<Scene> importScene(const std::filesystem::path& path, std::string& error) {
    std::string data;
    if (!readFile(path, data, error)) return nullptr;
    auto scene = importSceneFromMemory(data, error);
    if (!scene) {
        error = path.string() + ": " + error;
        return scene;
    }
    // Cache files are named relative to the FBX file.
    for (Cache* c : scene->caches) c->folder = path.parent_path();
    return scene;
}

}  // namespace fbx
