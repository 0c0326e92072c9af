#include "platform/TriMesh.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include <glm/gtc/constants.hpp>

#include "platform/Log.h"

namespace cinder {

void TriMesh::recalculateNormals()
{
    normals.assign(positions.size(), glm::vec3(0.0f));
    const std::size_t count = positions.size();
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        const std::uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= count || b >= count || c >= count)
            continue;
        const glm::vec3 n = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
        const float len = glm::length(n);
        // A degenerate triangle has no direction to give.
        if (!(len > 0.0f))
            continue;
        const glm::vec3 unit = n / len;
        normals[a] += unit;
        normals[b] += unit;
        normals[c] += unit;
    }
    for (glm::vec3& n : normals) {
        const float len = glm::length(n);
        n = len > 0.0f ? n / len : glm::vec3(0.0f);
    }
}

namespace geom {

TriMesh rect()
{
    TriMesh m;
    m.positions = {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}};
    // Drawn under window matrices (y down): v grows up the screen, like GL's texture rows.
    m.texCoords0 = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
    m.normals.assign(4, glm::vec3(0.0f, 0.0f, 1.0f));
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

TriMesh cube(const glm::vec3& size)
{
    // Each face spans u and v with u x v = n, so (0,0) (1,0) (1,1) (0,1) runs counter-clockwise
    // seen from outside.
    struct Face {
        glm::vec3 n, u, v;
    };
    static constexpr Face faces[6] = {
        // clang-format off
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        // clang-format on
    };
    static constexpr glm::vec2 corners[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const glm::vec3 half = size * 0.5f;
    TriMesh m;
    m.positions.reserve(24);
    m.normals.reserve(24);
    m.texCoords0.reserve(24);
    m.indices.reserve(36);
    for (const Face& f : faces) {
        const auto base = std::uint32_t(m.positions.size());
        for (const glm::vec2& c : corners) {
            m.positions.push_back((f.n + (c.x * 2.0f - 1.0f) * f.u + (c.y * 2.0f - 1.0f) * f.v) * half);
            m.normals.push_back(f.n);
            m.texCoords0.push_back(c);
        }
        for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
            m.indices.push_back(base + i);
    }
    return m;
}

TriMesh sphere(const glm::vec3& center, float radius, int subdivisions)
{
    const int segments = std::max(subdivisions, 3);
    const int rings = std::max(subdivisions / 2, 2);
    TriMesh m;
    const std::size_t vertexCount = std::size_t(rings + 1) * std::size_t(segments + 1);
    m.positions.reserve(vertexCount);
    m.normals.reserve(vertexCount);
    m.texCoords0.reserve(vertexCount);
    for (int i = 0; i <= rings; ++i) {
        const float v = float(i) / float(rings);
        const float theta = v * glm::pi<float>();  // from the -y pole
        const float ringRadius = (i == 0 || i == rings) ? 0.0f : std::sin(theta);
        const float y = -std::cos(theta);
        for (int j = 0; j <= segments; ++j) {
            // Pole vertex j serves segment j alone and takes its middle, so the texture does not
            // twist there (the seam's pole copy is left unused).
            const float u = (i == 0 || i == rings) ? std::min((float(j) + 0.5f) / float(segments), 1.0f)
                                                   : float(j) / float(segments);
            const float phi = float(j) / float(segments) * glm::two_pi<float>();
            const glm::vec3 n(ringRadius * std::sin(phi), y, ringRadius * std::cos(phi));
            m.positions.push_back(center + radius * n);
            m.normals.push_back(n);
            m.texCoords0.push_back({u, v});
        }
    }
    // u grows eastward and v northward, and east x north points outward: (i,j) (i,j+1) (i+1,j+1)
    // is counter-clockwise seen from outside. The pole rows make one triangle per segment.
    const auto at = [&](int i, int j) { return std::uint32_t(i * (segments + 1) + j); };
    m.indices.reserve(std::size_t(segments) * std::size_t(2 * rings - 2) * 3);
    for (int i = 0; i < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            if (i == 0)
                m.indices.insert(m.indices.end(), {at(i, j), at(i + 1, j + 1), at(i + 1, j)});
            else if (i == rings - 1)
                m.indices.insert(m.indices.end(), {at(i, j), at(i, j + 1), at(i + 1, j)});
            else
                m.indices.insert(m.indices.end(),
                                 {at(i, j), at(i, j + 1), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i + 1, j)});
        }
    }
    return m;
}

}  // namespace geom

namespace {

constexpr std::uint32_t kNone = 0xffffffffu;

// A face corner as 1-based indices, 0 where the corner has no such attribute.
struct CornerKey {
    std::uint32_t p, t, n;
    bool operator==(const CornerKey&) const = default;
};

// Open addressing with linear probing; the ship has a few hundred thousand corners, and a
// node-based map spends more time allocating than parsing. Faces mostly use positions read
// shortly before, so keys of 16 neighbouring positions share a 64-slot region that stays in
// cache. Many corners on one position would pile up in one region; a long probe then switches
// to hashing the whole key.
class CornerMap {
public:
    explicit CornerMap(std::size_t expected)
    {
        std::size_t cap = 1024;
        while (cap < expected * 2)
            cap *= 2;
        mSlots.assign(cap, Slot{{0, 0, 0}, kNone});
        mMask = cap - 1;
    }

    // The vertex of this key; `fresh` is taken as its vertex when the key is new.
    std::uint32_t findOrInsert(const CornerKey& key, std::uint32_t fresh)
    {
        if ((mSize + 1) * 2 > mSlots.size())
            rehash(mSlots.size() * 2);
        std::size_t i = slotOf(key);
        for (std::size_t probes = 0;; ++probes) {
            Slot& s = mSlots[i];
            if (s.vertex == kNone) {
                if (probes > kMaxLocalProbes && mLocal) {
                    mLocal = false;
                    rehash(mSlots.size());
                    return findOrInsert(key, fresh);
                }
                s = {key, fresh};
                ++mSize;
                return fresh;
            }
            if (s.key == key)
                return s.vertex;
            i = (i + 1) & mMask;
        }
    }

private:
    struct Slot {
        CornerKey key;
        std::uint32_t vertex;
    };
    static constexpr std::size_t kMaxLocalProbes = 64;

    static std::uint64_t mix(std::uint64_t h)
    {
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 32);
    }

    std::size_t slotOf(const CornerKey& k) const
    {
        const std::uint64_t h =
            mix(std::uint64_t(k.p) * 0x9E3779B97F4A7C15ull ^ (std::uint64_t(k.t) << 32 | k.n) * 0xC2B2AE3D27D4EB4Full);
        if (!mLocal)
            return std::size_t(h) & mMask;
        const std::uint64_t region = (std::uint64_t(k.p >> 4) * 0x9E3779B97F4A7C15ull) >> 20;
        return std::size_t(region << 6 | (h & 63)) & mMask;
    }

    void rehash(std::size_t capacity)
    {
        std::vector<Slot> old(capacity, Slot{{0, 0, 0}, kNone});
        old.swap(mSlots);
        mMask = mSlots.size() - 1;
        for (const Slot& s : old) {
            if (s.vertex == kNone)
                continue;
            std::size_t i = slotOf(s.key);
            while (mSlots[i].vertex != kNone)
                i = (i + 1) & mMask;
            mSlots[i] = s;
        }
    }

    std::vector<Slot> mSlots;
    std::size_t mMask = 0;
    std::size_t mSize = 0;
    bool mLocal = true;
};

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

class ObjParser {
public:
    ObjParser(const DataSource& source, bool includeNormals, bool includeTexCoords, bool optimize)
        : mPath(source.getFilePathHint().string()),
          mText(source.text()),
          mIncludeNormals(includeNormals),
          mIncludeTexCoords(includeTexCoords),
          mOptimize(optimize),
          mMap(optimize ? mText.size() / 64 : 0)
    {
    }

    TriMesh run()
    {
        const char* cur = mText.data();
        const char* const end = cur + mText.size();
        while (cur < end) {
            ++mLine;
            const char* lineEnd = static_cast<const char*>(std::memchr(cur, '\n', std::size_t(end - cur)));
            if (!lineEnd)
                lineEnd = end;
            parseLine(cur, lineEnd);
            cur = lineEnd + 1;
        }
        return finish();
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        throw ObjLoadExc("OBJ \"" + mPath + "\" line " + std::to_string(mLine) + ": " + what);
    }

    static const char* skipBlanks(const char* s, const char* e)
    {
        while (s < e && isBlank(*s))
            ++s;
        return s;
    }

    // True at the end of the line's content: its end, or a trailing comment.
    static bool atEnd(const char* s, const char* e) { return s >= e || *s == '#'; }

    // Plain decimals ("-12.345678") are nearly all an exporter writes: digits into an integer,
    // one exact division by a power of ten. Anything else (exponents, long mantissas) goes
    // through from_chars.
    static bool parsePlainDecimal(const char*& s, const char* e, float& out)
    {
        static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                            1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
        const char* p = s;
        const bool negative = p < e && *p == '-';
        if (negative || (p < e && *p == '+'))
            ++p;
        std::uint64_t mantissa = 0;
        int digits = 0, fraction = 0;
        while (p < e && isDigit(*p)) {
            mantissa = mantissa * 10 + std::uint64_t(*p++ - '0');
            ++digits;
        }
        if (p < e && *p == '.') {
            ++p;
            while (p < e && isDigit(*p)) {
                mantissa = mantissa * 10 + std::uint64_t(*p++ - '0');
                ++digits;
                ++fraction;
            }
        }
        // Up to 15 digits the mantissa is an exact double, so the division rounds once.
        if (digits == 0 || digits > 15 || (p < e && !isBlank(*p) && *p != '#'))
            return false;
        const double value = double(mantissa) / kPow10[fraction];
        out = float(negative ? -value : value);
        s = p;
        return true;
    }

    float parseFloat(const char*& s, const char* e) const
    {
        s = skipBlanks(s, e);
        if (atEnd(s, e))
            fail("missing number");
        if (float f; parsePlainDecimal(s, e, f))
            return f;
        // from_chars takes no leading plus sign, which some exporters write.
        if (s + 1 < e && *s == '+' && (isDigit(s[1]) || s[1] == '.'))
            ++s;
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(s, e, value);
        if (ec == std::errc::result_out_of_range) {
            // from_chars leaves the value alone here: a negative exponent underflowed to a zero
            // for our purposes, anything else overflowed.
            const std::string_view number(s, std::size_t(ptr - s));
            const std::size_t exp = number.find_first_of("eE");
            if (exp == std::string_view::npos || exp + 1 >= number.size() || number[exp + 1] != '-')
                fail("number out of range: \"" + token(s, e) + "\"");
            value = 0.0;
        } else if (ec != std::errc()) {
            fail("expected a number, found \"" + token(s, e) + "\"");
        }
        if (ptr < e && !isBlank(*ptr) && *ptr != '#')
            fail("expected a number, found \"" + token(s, e) + "\"");
        const auto f = float(value);
        if (!std::isfinite(f))
            fail("number is not finite: \"" + token(s, e) + "\"");
        s = ptr;
        return f;
    }

    static std::string token(const char* s, const char* e)
    {
        const char* t = s;
        while (t < e && !isBlank(*t) && t - s < 32)
            ++t;
        return std::string(s, t);
    }

    // One index field of a corner, resolved to 1-based; negative indices count back from the
    // last element read so far.
    std::uint32_t parseIndex(const char*& s, const char* e, std::size_t count, const char* what) const
    {
        const char* start = s;
        const bool negative = s < e && *s == '-';
        if (negative)
            ++s;
        if (s >= e || !isDigit(*s))
            fail(std::string("bad ") + what + " index in \"" + token(start, e) + "\"");
        std::uint64_t value = 0;
        while (s < e && isDigit(*s)) {
            value = value * 10 + std::uint64_t(*s - '0');
            if (value > 0xffffffffull)
                fail(std::string(what) + " index out of range");
            ++s;
        }
        if (negative) {
            if (value == 0 || value > count)
                fail(std::string(what) + " index -" + std::to_string(value) + " out of range (" +
                     std::to_string(count) + " so far)");
            return std::uint32_t(count - value + 1);
        }
        if (value == 0 || value > count)
            fail(std::string(what) + " index " + std::to_string(value) + " out of range (" + std::to_string(count) +
                 " so far)");
        return std::uint32_t(value);
    }

    void parseLine(const char* s, const char* e)
    {
        s = skipBlanks(s, e);
        if (atEnd(s, e))
            return;
        const char* key = s;
        while (s < e && !isBlank(*s))
            ++s;
        const std::size_t keyLen = std::size_t(s - key);
        if (keyLen == 1 && key[0] == 'v') {
            const float x = parseFloat(s, e), y = parseFloat(s, e), z = parseFloat(s, e);
            mPositions.emplace_back(x, y, z);  // an optional w or vertex colour is read past
        } else if (keyLen == 2 && key[0] == 'v' && key[1] == 't') {
            const float u = parseFloat(s, e);
            s = skipBlanks(s, e);
            const float v = atEnd(s, e) ? 0.0f : parseFloat(s, e);
            mTexCoords.emplace_back(u, v);
        } else if (keyLen == 2 && key[0] == 'v' && key[1] == 'n') {
            const float x = parseFloat(s, e), y = parseFloat(s, e), z = parseFloat(s, e);
            mNormals.emplace_back(x, y, z);
        } else if (keyLen == 1 && key[0] == 'f') {
            parseFace(s, e);
        }
        // Everything else (comments, mtllib, usemtl, g, o, s, l, p, ...) carries nothing we keep.
    }

    void parseFace(const char* s, const char* e)
    {
        mFace.clear();
        for (;;) {
            s = skipBlanks(s, e);
            if (atEnd(s, e))
                break;
            CornerKey k{parseIndex(s, e, mPositions.size(), "position"), 0, 0};
            if (s < e && *s == '/') {
                ++s;
                if (s < e && *s != '/')
                    k.t = parseIndex(s, e, mTexCoords.size(), "texture coordinate");
                if (s < e && *s == '/') {
                    ++s;
                    k.n = parseIndex(s, e, mNormals.size(), "normal");
                }
            }
            if (s < e && !isBlank(*s) && *s != '#')
                fail("bad face corner \"" + token(s, e) + "\"");
            mCornerCount += 1;
            mCornersWithTexCoord += k.t != 0;
            mCornersWithNormal += k.n != 0;
            if (!mIncludeTexCoords)
                k.t = 0;
            if (!mIncludeNormals)
                k.n = 0;
            mFace.push_back(vertexOf(k));
        }
        if (mFace.size() < 3)
            fail("face with " + std::to_string(mFace.size()) + " corners");
        for (std::size_t i = 1; i + 1 < mFace.size(); ++i)
            mIndices.insert(mIndices.end(), {mFace[0], mFace[i], mFace[i + 1]});
    }

    std::uint32_t vertexOf(const CornerKey& k)
    {
        const auto fresh = std::uint32_t(mVertices.size());
        const std::uint32_t v = mOptimize ? mMap.findOrInsert(k, fresh) : fresh;
        if (v == fresh)
            mVertices.push_back(k);
        return v;
    }

    TriMesh finish()
    {
        TriMesh m;
        m.indices = std::move(mIndices);
        const std::size_t n = mVertices.size();
        m.positions.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            m.positions[i] = mPositions[mVertices[i].p - 1];

        if (mIncludeTexCoords && mCornersWithTexCoord > 0) {
            if (mCornersWithTexCoord < mCornerCount)
                CI_LOG_W("OBJ \"" << mPath << "\": " << (mCornerCount - mCornersWithTexCoord) << " of " << mCornerCount
                                  << " face corners have no texture coordinate; they get (0, 0)");
            m.texCoords0.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                m.texCoords0[i] = mVertices[i].t ? mTexCoords[mVertices[i].t - 1] : glm::vec2(0.0f);
        }

        if (mIncludeNormals && mCornersWithNormal > 0) {
            std::vector<glm::vec3> fallback;
            if (mCornersWithNormal < mCornerCount) {
                CI_LOG_W("OBJ \"" << mPath << "\": " << (mCornerCount - mCornersWithNormal) << " of " << mCornerCount
                                  << " face corners have no normal; they get recalculated ones");
                m.recalculateNormals();
                fallback = std::move(m.normals);
            }
            m.normals.resize(n);
            for (std::size_t i = 0; i < n; ++i)
                m.normals[i] = mVertices[i].n ? mNormals[mVertices[i].n - 1] : fallback[i];
        }
        return m;
    }

    std::string mPath;
    std::string_view mText;
    bool mIncludeNormals, mIncludeTexCoords, mOptimize;
    std::size_t mLine = 0;

    std::vector<glm::vec3> mPositions, mNormals;
    std::vector<glm::vec2> mTexCoords;
    std::vector<CornerKey> mVertices;  // the corner each output vertex was made from
    std::vector<std::uint32_t> mIndices;
    std::vector<std::uint32_t> mFace;
    CornerMap mMap;
    std::size_t mCornerCount = 0, mCornersWithTexCoord = 0, mCornersWithNormal = 0;
};

}  // namespace

ObjLoader::ObjLoader(const DataSourceRef& source, bool includeNormals, bool includeTexCoords, bool optimize)
{
    if (!source)
        throw ObjLoadExc("OBJ loader given no data");
    mMesh = ObjParser(*source, includeNormals, includeTexCoords, optimize).run();
}

}  // namespace cinder
