#include "fbx/VertexCache.h"

#include "fbx/ReadFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>

namespace fbx {

namespace {

// A file read at checked offsets: nothing is read past its end. Small reads (block headers)
// come through a short window, so walking the blocks of a large file costs one system read
// per block rather than a refilled stream buffer per field.
class BinaryFile {
public:
    bool open(const std::filesystem::path& path, std::string& error)
    {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            error = "cannot open " + path.string();
            return false;
        }
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        mIn.rdbuf()->pubsetbuf(nullptr, 0);
        mIn.open(path, std::ios::binary);
        if (ec || !mIn) {
            error = "cannot open " + path.string();
            return false;
        }
        mSize = size;
        mWindowAt = mWindowSize = 0;
        return true;
    }
    bool isOpen() const { return mIn.is_open(); }
    void close()
    {
        mIn.close();
        mWindowAt = mWindowSize = 0;
    }
    std::uint64_t size() const { return mSize; }
    bool read(std::uint64_t at, void* out, std::uint64_t n)
    {
        if (at > mSize || mSize - at < n)
            return false;
        if (n == 0)
            return true;  // out may be an empty vector's null data
        if (n > kWindow)
            return load(at, out, n);
        if (at < mWindowAt || at + n > mWindowAt + mWindowSize) {
            mWindowAt = at;
            mWindowSize = std::min<std::uint64_t>(kWindow, mSize - at);
            if (!load(at, mWindow, mWindowSize)) {
                mWindowSize = 0;
                return false;
            }
        }
        std::memcpy(out, mWindow + (at - mWindowAt), std::size_t(n));
        return true;
    }

private:
    static constexpr std::uint64_t kWindow = 256;
    bool load(std::uint64_t at, void* out, std::uint64_t n)
    {
        mIn.clear();
        mIn.seekg(std::streamoff(at));
        return bool(mIn.read(static_cast<char*>(out), std::streamsize(n)));
    }
    std::ifstream mIn;
    std::uint64_t mSize = 0;
    unsigned char mWindow[kWindow];
    std::uint64_t mWindowAt = 0, mWindowSize = 0;
};

std::uint32_t be32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}
std::uint64_t be64(const unsigned char* p) { return std::uint64_t(be32(p)) << 32 | be32(p + 4); }
std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | std::uint32_t(p[0]);
}

// ---------------------------------------------------------------------------------------------
// Maya cache description

// Attributes of one XML start tag, entities decoded.
struct XmlTag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string attribute(const char* key) const
    {
        for (const auto& [k, v] : attributes)
            if (k == key)
                return v;
        return {};
    }
};

std::string decodeEntities(const std::string& s)
{
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool done = false;
        if (s[i] == '&')
            for (const auto& [text, c] : kEntities)
                if (s.compare(i, std::strlen(text), text) == 0) {
                    out += c;
                    i += std::strlen(text) - 1;
                    done = true;
                    break;
                }
        if (!done)
            out += s[i];
    }
    return out;
}

// The start and empty-element tags of a document, in order; false when it is not well formed
// enough to tell them apart.
bool xmlTags(const std::string& text, std::vector<XmlTag>& tags)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto isName = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
    };
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            const std::size_t end = text.find("-->", i + 4);
            if (end == std::string::npos)
                return false;
            i = end + 3;
            continue;
        }
        if (i + 1 < n && (text[i + 1] == '?' || text[i + 1] == '!' || text[i + 1] == '/')) {
            const std::size_t end = text.find('>', i + 1);
            if (end == std::string::npos)
                return false;
            i = end + 1;
            continue;
        }
        XmlTag tag;
        ++i;
        while (i < n && isName(text[i]))
            tag.name += text[i++];
        if (tag.name.empty())
            return false;
        while (true) {
            while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
            if (i >= n)
                return false;
            if (text[i] == '>' || text.compare(i, 2, "/>") == 0) {
                i = text.find('>', i) + 1;
                break;
            }
            std::string key;
            while (i < n && isName(text[i]))
                key += text[i++];
            while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
            if (key.empty() || i >= n || text[i] != '=')
                return false;
            ++i;
            while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
            if (i >= n || (text[i] != '"' && text[i] != '\''))
                return false;
            const std::size_t close = text.find(text[i], i + 1);
            if (close == std::string::npos)
                return false;
            tag.attributes.emplace_back(key, decodeEntities(text.substr(i + 1, close - i - 1)));
            i = close + 1;
        }
        tags.push_back(std::move(tag));
    }
    return true;
}

bool parseTicks(const std::string& s, std::int64_t& out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // Far beyond any cache's length: refused so that sample times cannot overflow.
    if (end == s.c_str() || *end != '\0' || v > (1LL << 40) || v < -(1LL << 40))
        return false;
    out = v;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Maya cache data files: IFF, big-endian. A chunk is a tag, its size (FOR4 files: 4 bytes; FOR8
// files: 4 bytes of padding, whatever they hold, then 8) and its data, padded to 4 (FOR4) or 8
// (FOR8) bytes. A group ("FOR4" / "FOR8" chunk) holds a type tag and then chunks; its own bytes
// are not padded. A file is a "CACH" group (version, start and end time) and then one "MYCH"
// group per stored time: its time ("TIME", absent in a file of one frame, whose time is the
// header's start) and, per channel, name ("CHNM"), point count ("SIZE") and data.

struct Block {
    char tag[4] = {};
    std::uint64_t data = 0, size = 0, next = 0;
    bool is(const char* t) const { return std::memcmp(tag, t, 4) == 0; }
};

bool blockAt(BinaryFile& f, bool wide, std::uint64_t at, std::uint64_t end, Block& b)
{
    const std::uint64_t header = wide ? 16 : 8;
    if (at > end || end - at < header)
        return false;
    unsigned char h[16];
    if (!f.read(at, h, header))
        return false;
    std::memcpy(b.tag, h, 4);
    const std::uint64_t size = wide ? be64(h + 8) : be32(h + 4);
    if (size > end - at - header)
        return false;
    b.data = at + header;
    b.size = size;
    const bool group = b.is(wide ? "FOR8" : "FOR4");
    const std::uint64_t align = wide ? 8 : 4;
    const std::uint64_t padded = group ? size : size + (align - size % align) % align;
    // The last chunk of a group or file may lack its padding.
    b.next = std::min(end, b.data + padded);
    return true;
}

// One stored sample of a channel: where its points lie in its file.
struct Sample {
    double time = 0.0;  // ticks
    std::uint64_t data = 0, count = 0;
    bool isDouble = false;
};

// Every sample of the described channels in one data file, per channel in file order.
bool scanDataFile(BinaryFile& f, const std::filesystem::path& path, bool wide, const MayaCacheDescription& d,
                  std::vector<std::vector<Sample>>& samples, std::string& error)
{
    const char* group = wide ? "FOR8" : "FOR4";
    auto fail = [&](const std::string& reason) {
        error = path.string() + ": " + reason;
        return false;
    };
    auto int32At = [&](const Block& b, std::int64_t& v) {
        unsigned char p[4];
        if (b.size < 4 || !f.read(b.data, p, 4))
            return false;
        v = std::int32_t(be32(p));
        return true;
    };
    samples.assign(d.channels.size(), {});
    Block top;
    char type[4];
    if (!blockAt(f, wide, 0, f.size(), top) || !top.is(group) || top.size < 4 || !f.read(top.data, type, 4) ||
        std::memcmp(type, "CACH", 4) != 0)
        return fail(std::string("not a Maya cache data file (no ") + group + " CACH header)");
    std::int64_t headerTime = 0;
    for (std::uint64_t at = top.data + 4; at < top.data + top.size;) {
        Block b;
        if (!blockAt(f, wide, at, top.data + top.size, b))
            return fail("damaged header chunk");
        if (b.is("STIM") && !int32At(b, headerTime))
            return fail("damaged start time");
        at = b.next;
    }
    std::string name;
    for (std::uint64_t at = top.next; at < f.size();) {
        Block g;
        if (!blockAt(f, wide, at, f.size(), g))
            return fail("damaged or truncated group");
        at = g.next;
        if (!g.is(group) || g.size < 4 || !f.read(g.data, type, 4) || std::memcmp(type, "MYCH", 4) != 0)
            continue;
        std::int64_t time = headerTime, count = -1;
        int channel = -1;
        for (std::uint64_t c = g.data + 4; c < g.data + g.size;) {
            Block b;
            if (!blockAt(f, wide, c, g.data + g.size, b))
                return fail("damaged channel chunk");
            c = b.next;
            if (b.is("TIME")) {
                if (!int32At(b, time))
                    return fail("damaged time");
            } else if (b.is("CHNM")) {
                if (b.size > 4096)
                    return fail("channel name too long");
                name.assign(std::size_t(b.size), '\0');
                if (!f.read(b.data, name.data(), b.size))
                    return fail("damaged channel name");
                name.resize(std::strlen(name.c_str()));
                channel = -1;
                for (std::size_t i = 0; i < d.channels.size(); ++i)
                    if (d.channels[i].name == name)
                        channel = int(i);
                count = -1;
            } else if (b.is("SIZE")) {
                std::int64_t v = 0;
                if (!int32At(b, v))
                    return fail("damaged channel size");
                count = std::uint32_t(v);
            } else if (channel >= 0 && (b.is("FVCA") || b.is("DVCA"))) {
                Sample s;
                s.time = double(time);
                s.data = b.data;
                s.isDouble = b.is("DVCA");
                const std::uint64_t point = s.isDouble ? 24 : 12;
                if (count < 0)
                    count = std::int64_t(b.size / point);
                // The stated point count must be there.
                if (std::uint64_t(count) > b.size / point)
                    return fail("channel \"" + d.channels[std::size_t(channel)].name +
                                "\" holds fewer points than its size");
                s.count = std::uint64_t(count);
                samples[std::size_t(channel)].push_back(s);
                channel = -1;
            }
        }
    }
    return true;
}

// n points of a sample into xyz, or, with a weight u, blended into the points xyz holds
// (xyz + (sample - xyz) u); false when the sample holds fewer. raw is scratch space, kept by
// the caller so that a draw allocates nothing here.
constexpr double kReplace = -1.0;
bool readSample(BinaryFile& f, const std::filesystem::path& path, const Sample& s, std::size_t n,
                std::vector<unsigned char>& raw, std::vector<double>& xyz, double u, std::string& error)
{
    if (s.count < n) {
        error = path.string() + ": " + std::to_string(s.count) + " cached points, the mesh has " + std::to_string(n);
        return false;
    }
    const std::uint64_t size = s.isDouble ? 8 : 4;
    raw.resize(n * 3 * size);
    if (!f.read(s.data, raw.data(), raw.size())) {
        error = path.string() + ": truncated channel data";
        return false;
    }
    const bool replace = u < 0.0;
    if (replace)
        xyz.resize(n * 3);
    for (std::size_t k = 0; k < n * 3 && k < xyz.size(); ++k) {
        const unsigned char* p = raw.data() + k * size;
        double v;
        if (s.isDouble) {
            const std::uint64_t bits = be64(p);
            std::memcpy(&v, &bits, 8);
        } else {
            const std::uint32_t bits = be32(p);
            float f32;
            std::memcpy(&f32, &bits, 4);
            v = f32;
        }
        xyz[k] = replace ? v : xyz[k] + (v - xyz[k]) * u;
    }
    return true;
}

// a = a + (b - a) * u, value by value.
void blend(std::vector<double>& a, const std::vector<double>& b, double u)
{
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k)
        a[k] += (b[k] - a[k]) * u;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Files of a cache of one file per frame kept open at a time: the two around the time and
// those of the frames just drawn before.
constexpr std::size_t kOpenFrameFiles = 4;

// A stored sample this close to the time (1e-8 s) stands for it.
constexpr double kSameTicks = 1e-8 * double(kMayaTicksPerSecond);

// Points at a time from the stored samples k0 (at t0) and k1 (at t1) around it, or from k0
// alone (t0 == t1) before the first sample or after the last: a sample within kSameTicks of the
// time as it is, otherwise the two blended linearly. read(k, u) reads sample k as readSample does.
template <class Key, class Read>
bool readBetween(const Key& k0, double t0, const Key& k1, double t1, double ticks, const Read& read)
{
    if (t1 > t0 && t1 - ticks <= kSameTicks)
        return read(k1, kReplace);
    if (t1 == t0 || ticks - t0 <= kSameTicks)
        return read(k0, kReplace);
    return read(k0, kReplace) && read(k1, std::clamp((ticks - t0) / (t1 - t0), 0.0, 1.0));
}

const char* dataExtension(const MayaCacheDescription& d) { return d.wide ? ".mcx" : ".mc"; }

// One file per sample, named by its frame and the ticks past it: "<base>Frame<f>[Tick<t>]".
std::string frameFileStem(const std::string& baseName, std::int64_t perFrame, std::int64_t t)
{
    const std::int64_t frame = floorDiv(t, perFrame), rest = t - frame * perFrame;
    std::string name = baseName + "Frame" + std::to_string(frame);
    if (rest != 0)
        name += "Tick" + std::to_string(rest);
    return name;
}

// The time of a file named as frameFileStem names them; false for any other name.
bool frameFileTime(const std::string& name, const std::string& prefix, const std::string& extension,
                   std::int64_t perFrame, std::int64_t& t)
{
    if (name.size() <= prefix.size() + extension.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        std::filesystem::path(name).extension() != extension)
        return false;
    const std::string stem = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    const std::size_t tick = stem.find("Tick");
    std::int64_t frame = 0, rest = 0;
    if (!parseTicks(stem.substr(0, tick), frame) ||
        (tick != std::string::npos && !parseTicks(stem.substr(tick + 4), rest)))
        return false;
    t = frame * perFrame + rest;
    return true;
}

// The stored times of a regularly sampled channel around a time: t0 the last at or before it
// (the first for a time before the start) and t1 the next, or t1 = t0 at the end.
bool regularTimesAround(const MayaCacheChannel& c, double ticks, std::int64_t& t0, std::int64_t& t1, std::string& error)
{
    if (c.samplingRate <= 0 || c.endTime < c.startTime) {
        error = "cache channel \"" + c.name + "\" has no regular sampling";
        return false;
    }
    const double clamped = std::clamp(ticks, double(c.startTime), double(c.endTime));
    const std::int64_t k = std::int64_t(std::floor((clamped - double(c.startTime)) / double(c.samplingRate)));
    t0 = c.startTime + k * c.samplingRate;
    t1 = t0 + c.samplingRate > c.endTime ? t0 : t0 + c.samplingRate;
    return true;
}

// The same among the sorted times an irregular cache's files have; the nearest end outside them.
void irregularTimesAround(const std::vector<std::int64_t>& times, double ticks, std::int64_t& t0, std::int64_t& t1)
{
    // Clamped first: a time far outside every file must not overflow the conversion.
    const double bound = double(std::int64_t(1) << 50);
    const auto after =
        std::upper_bound(times.begin(), times.end(), std::int64_t(std::floor(std::clamp(ticks, -bound, bound))));
    t0 = after == times.begin() ? times.front() : *(after - 1);
    t1 = after == times.end() || after == times.begin() ? t0 : *after;
}

}  // namespace

bool parseMayaCacheDescription(const std::string& xml, MayaCacheDescription& out, std::string& error)
{
    std::vector<XmlTag> tags;
    if (!xmlTags(xml, tags)) {
        error = "malformed XML";
        return false;
    }
    out = {};
    bool haveType = false;
    for (const XmlTag& t : tags) {
        if (t.name == "cacheType") {
            const std::string type = t.attribute("Type"), format = t.attribute("Format");
            if (type == "OneFile")
                out.oneFilePerFrame = false;
            else if (type == "OneFilePerFrame")
                out.oneFilePerFrame = true;
            else {
                error = "unknown cache type \"" + type + "\"";
                return false;
            }
            if (format == "mcx")
                out.wide = true;
            else if (format.empty() || format == "mcc")
                out.wide = false;
            else {
                error = "unknown cache data format \"" + format + "\"";
                return false;
            }
            haveType = true;
        } else if (t.name == "cacheTimePerFrame") {
            parseTicks(t.attribute("TimePerFrame"), out.timePerFrame);
        } else if (t.name.rfind("channel", 0) == 0 && !t.attribute("ChannelName").empty()) {
            MayaCacheChannel c;
            c.name = t.attribute("ChannelName");
            c.type = t.attribute("ChannelType");
            c.samplingType = t.attribute("SamplingType");
            parseTicks(t.attribute("SamplingRate"), c.samplingRate);
            parseTicks(t.attribute("StartTime"), c.startTime);
            parseTicks(t.attribute("EndTime"), c.endTime);
            out.channels.push_back(std::move(c));
        }
    }
    if (!haveType) {
        error = "not a Maya cache description (no cacheType)";
        return false;
    }
    return true;
}

// A data file and what its scan found, per described channel.
struct DataFile {
    std::filesystem::path path;
    BinaryFile file;
    std::string error;  // why it could not be scanned
    std::vector<std::vector<Sample>> samples;

    bool scan(const std::filesystem::path& at, bool wide, const MayaCacheDescription& d)
    {
        path = at;
        if (file.open(path, error) && scanDataFile(file, path, wide, d, samples, error))
            return true;
        file.close();
        samples.clear();
        return false;
    }
};

struct MayaCache::Index {
    bool scanned = false;
    DataFile oneFile;
    // One file per frame: the files scanned so far, by their time in ticks, and the times of
    // an irregular cache's files.
    std::map<std::int64_t, DataFile> frames;
    std::vector<std::int64_t> irregularTimes;
    std::vector<std::int64_t> openFrames;  // the frames whose files are open, oldest first
    std::vector<unsigned char> raw;        // a sample's bytes, read before they are converted
    std::string scanError;                 // why the one data file or the folder could not be read

    bool readOneFile(const MayaCache& cache, std::size_t ch, double ticks, std::size_t n, std::vector<double>& xyz,
                     std::string& error);
    bool readFrameFiles(const MayaCache& cache, std::size_t ch, double ticks, std::size_t n, std::vector<double>& xyz,
                        std::string& error);

private:
    bool scanOneFile(const MayaCache& cache, std::string& error);
    bool scanFolder(const MayaCache& cache, std::string& error);
    DataFile* frameFile(const MayaCache& cache, std::int64_t t, std::size_t ch, std::string& error);
    bool keepOpen(std::int64_t t, DataFile& data, std::string& error);
    bool hasData(const MayaCache& cache, const DataFile& data, std::size_t ch, std::string& error) const;
};

MayaCache::MayaCache() = default;
MayaCache::~MayaCache() = default;
MayaCache::MayaCache(MayaCache&&) noexcept = default;
MayaCache& MayaCache::operator=(MayaCache&&) noexcept = default;

bool MayaCache::open(const std::filesystem::path& description, std::string& error)
{
    mIndex.reset();
    // Descriptions are a few kilobytes; anything huge is not one.
    std::string text;
    if (!detail::readRegularFile(description, text, error, std::uint64_t(16) << 20))
        return false;
    if (!parseMayaCacheDescription(text, mDescription, error)) {
        error = description.string() + ": " + error;
        return false;
    }
    mFolder = description.parent_path();
    mBaseName = description.stem().string();
    mIndex = std::make_unique<Index>();
    return true;
}

int MayaCache::channelIndex(const std::string& name) const
{
    for (std::size_t i = 0; i < mDescription.channels.size(); ++i)
        if (mDescription.channels[i].name == name)
            return int(i);
    return -1;
}

bool MayaCache::read(int channel, double ticks, std::size_t n, std::vector<double>& xyz, std::string& error)
{
    if (!mIndex) {
        error = "cache not open";
        return false;
    }
    if (channel < 0 || std::size_t(channel) >= mDescription.channels.size()) {
        error = "no such cache channel";
        return false;
    }
    return mDescription.oneFilePerFrame ? mIndex->readFrameFiles(*this, std::size_t(channel), ticks, n, xyz, error)
                                        : mIndex->readOneFile(*this, std::size_t(channel), ticks, n, xyz, error);
}

bool MayaCache::Index::readOneFile(const MayaCache& cache, std::size_t ch, double ticks, std::size_t n,
                                   std::vector<double>& xyz, std::string& error)
{
    if (!scanOneFile(cache, error) || !hasData(cache, oneFile, ch, error))
        return false;
    // The stored samples around the time; the nearest end outside them.
    const std::vector<Sample>& samples = oneFile.samples[ch];
    const auto after =
        std::upper_bound(samples.begin(), samples.end(), ticks, [](double t, const Sample& s) { return t < s.time; });
    const Sample& s0 = after == samples.begin() ? samples.front() : *(after - 1);
    const Sample& s1 = after == samples.begin() || after == samples.end() ? s0 : *after;
    return readBetween(s0, s0.time, s1, s1.time, ticks, [&](const Sample& s, double u) {
        return readSample(oneFile.file, oneFile.path, s, n, raw, xyz, u, error);
    });
}

bool MayaCache::Index::readFrameFiles(const MayaCache& cache, std::size_t ch, double ticks, std::size_t n,
                                      std::vector<double>& xyz, std::string& error)
{
    if (cache.mDescription.timePerFrame <= 0) {
        error = "cache description without a time per frame";
        return false;
    }
    const MayaCacheChannel& c = cache.mDescription.channels[ch];
    std::int64_t t0 = 0, t1 = 0;
    if (c.samplingType != "Irregular") {
        if (!regularTimesAround(c, ticks, t0, t1, error))
            return false;
    } else {
        if (!scanFolder(cache, error))
            return false;
        irregularTimesAround(irregularTimes, ticks, t0, t1);
    }
    return readBetween(t0, double(t0), t1, double(t1), ticks, [&](std::int64_t t, double u) {
        DataFile* data = frameFile(cache, t, ch, error);
        return data && readSample(data->file, data->path, data->samples[ch].front(), n, raw, xyz, u, error);
    });
}

// The one data file, scanned on the first read: each channel's samples in time order.
bool MayaCache::Index::scanOneFile(const MayaCache& cache, std::string& error)
{
    if (!scanned) {
        scanned = true;
        const MayaCacheDescription& d = cache.mDescription;
        if (oneFile.scan(cache.mFolder / (cache.mBaseName + dataExtension(d)), d.wide, d)) {
            for (auto& list : oneFile.samples)
                std::stable_sort(list.begin(), list.end(),
                                 [](const Sample& a, const Sample& b) { return a.time < b.time; });
        } else {
            scanError = oneFile.error;
        }
    }
    if (!scanError.empty())
        error = scanError;
    return scanError.empty();
}

// Irregular samples: the files that are there say when, listed on the first read.
bool MayaCache::Index::scanFolder(const MayaCache& cache, std::string& error)
{
    if (!scanned) {
        scanned = true;
        const std::string prefix = cache.mBaseName + "Frame", extension = dataExtension(cache.mDescription);
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(cache.mFolder, ec)) {
            std::int64_t t = 0;
            if (frameFileTime(entry.path().filename().string(), prefix, extension, cache.mDescription.timePerFrame, t))
                irregularTimes.push_back(t);
        }
        std::sort(irregularTimes.begin(), irregularTimes.end());
        if (irregularTimes.empty())
            scanError = "no data files " + (cache.mFolder / (prefix + "*" + extension)).string();
    }
    if (!scanError.empty())
        error = scanError;
    return scanError.empty();
}

// The file of the sample at time t, scanned on its first read and open while it is among the
// last few read; null when it cannot be read or holds no data for the channel.
DataFile* MayaCache::Index::frameFile(const MayaCache& cache, std::int64_t t, std::size_t ch, std::string& error)
{
    auto [it, added] = frames.try_emplace(t);
    DataFile& data = it->second;
    const MayaCacheDescription& d = cache.mDescription;
    if (added)
        data.scan(cache.mFolder / (frameFileStem(cache.mBaseName, d.timePerFrame, t) + dataExtension(d)), d.wide, d);
    if (!data.error.empty()) {
        error = data.error;
        return nullptr;
    }
    if (!hasData(cache, data, ch, error) || !keepOpen(t, data, error))
        return nullptr;
    return &data;
}

// Only the files of the last few times read stay open: a long cache has many.
bool MayaCache::Index::keepOpen(std::int64_t t, DataFile& data, std::string& error)
{
    if (std::find(openFrames.begin(), openFrames.end(), t) != openFrames.end())
        return true;
    if (!data.file.isOpen() && !data.file.open(data.path, error))
        return false;
    openFrames.push_back(t);
    if (openFrames.size() > kOpenFrameFiles) {
        frames[openFrames.front()].file.close();
        openFrames.erase(openFrames.begin());
    }
    return true;
}

bool MayaCache::Index::hasData(const MayaCache& cache, const DataFile& data, std::size_t ch, std::string& error) const
{
    if (!data.samples[ch].empty())
        return true;
    error = data.path.string() + ": no data for channel \"" + cache.mDescription.channels[ch].name + "\"";
    return false;
}

// ---------------------------------------------------------------------------------------------
// Point caches: "POINTCACHE2\0", version, point count, start frame, sample rate and sample
// count (32-bit little-endian), then the samples' float x, y, z.

namespace {
constexpr std::uint64_t kPointCacheHeader = 32;
}

struct PointCache::File {
    BinaryFile file;
};

PointCache::PointCache() = default;
PointCache::~PointCache() = default;
PointCache::PointCache(PointCache&&) noexcept = default;
PointCache& PointCache::operator=(PointCache&&) noexcept = default;

bool PointCache::open(const std::filesystem::path& path, std::string& error)
{
    mFile.reset();
    auto file = std::make_unique<File>();
    BinaryFile& f = file->file;
    if (!f.open(path, error))
        return false;
    unsigned char h[kPointCacheHeader];
    auto fail = [&](const std::string& reason) {
        error = path.string() + ": " + reason;
        return false;
    };
    if (!f.read(0, h, sizeof h))
        return fail("truncated point-cache header");
    if (std::memcmp(h, "POINTCACHE2\0", 12) != 0)
        return fail("not a point-cache file");
    const std::int32_t points = std::int32_t(le32(h + 16)), samples = std::int32_t(le32(h + 28));
    float start, rate;
    const std::uint32_t startBits = le32(h + 20), rateBits = le32(h + 24);
    std::memcpy(&start, &startBits, 4);
    std::memcpy(&rate, &rateBits, 4);
    if (points < 0 || samples < 0)
        return fail("negative point or sample count");
    if (!std::isfinite(start) || !std::isfinite(rate) || !(rate > 0.0f))
        return fail("bad start frame or sample rate");
    const std::uint64_t sampleBytes = std::uint64_t(points) * 12;
    if (sampleBytes > 0 && std::uint64_t(samples) > (f.size() - kPointCacheHeader) / sampleBytes)
        return fail("truncated: " + std::to_string(samples) + " samples of " + std::to_string(points) +
                    " points do not fit in the file");
    mPath = path;
    mFile = std::move(file);
    mPoints = points;
    mSamples = samples;
    mStartFrame = start;
    mSampleRate = rate;
    return true;
}

bool PointCache::read(double frame, std::size_t n, std::vector<double>& xyz, std::string& error)
{
    if (!mFile) {
        error = "point cache not open";
        return false;
    }
    if (n > std::size_t(mPoints)) {
        error = mPath.string() + ": " + std::to_string(mPoints) + " cached points, the mesh has " + std::to_string(n);
        return false;
    }
    if (mSamples <= 0) {
        error = mPath.string() + ": no samples";
        return false;
    }
    BinaryFile& f = mFile->file;
    const double position = std::clamp((frame - double(mStartFrame)) / double(mSampleRate), 0.0, double(mSamples - 1));
    const std::int64_t i0 = std::int64_t(std::floor(position));
    const std::int64_t i1 = std::min<std::int64_t>(i0 + 1, mSamples - 1);
    auto sample = [&](std::int64_t i, std::vector<double>& out) {
        std::vector<unsigned char> raw(n * 12);
        if (!f.read(kPointCacheHeader + std::uint64_t(i) * std::uint64_t(mPoints) * 12, raw.data(), raw.size())) {
            error = mPath.string() + ": truncated sample " + std::to_string(i);
            return false;
        }
        out.resize(n * 3);
        for (std::size_t k = 0; k < n * 3; ++k) {
            const std::uint32_t bits = le32(raw.data() + 4 * k);
            float v;
            std::memcpy(&v, &bits, 4);
            out[k] = v;
        }
        return true;
    };
    if (!sample(i0, xyz))
        return false;
    const double u = position - double(i0);
    if (u > 0.0 && i1 != i0) {
        std::vector<double> next;
        if (!sample(i1, next))
            return false;
        blend(xyz, next, u);
    }
    return true;
}

std::filesystem::path findCacheFile(const Cache& cache)
{
    std::error_code ec;
    if (!cache.absoluteFileName.empty()) {
        const std::filesystem::path absolute(cache.absoluteFileName);
        if (std::filesystem::is_regular_file(absolute, ec))
            return absolute;
    }
    if (!cache.fileName.empty()) {
        // Files written on Windows name their folders with backslashes.
        std::string relative = cache.fileName;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const std::filesystem::path path = cache.folder / relative;
        if (std::filesystem::is_regular_file(path, ec))
            return path;
    }
    return {};
}

bool readVertexCache(const VertexCache& deformer, Time time, std::size_t n, std::vector<double>& xyz,
                     std::string& error)
{
    if (!deformer.cache) {
        error = "vertex cache \"" + deformer.name + "\" has no cache file";
        return false;
    }
    Cache& cache = *deformer.cache;
    if (!cache.opened) {
        auto opened = std::make_shared<OpenedCache>();
        opened->path = findCacheFile(cache);
        if (opened->path.empty())
            opened->error = "cache file not found: " +
                            (cache.absoluteFileName.empty() ? std::string() : cache.absoluteFileName + " or ") +
                            (cache.folder / cache.fileName).string();
        else if (cache.format == CacheFormat::Maya)
            opened->maya.open(opened->path, opened->error);
        else
            opened->points.open(opened->path, opened->error);
        cache.opened = std::move(opened);
    }
    OpenedCache& opened = *cache.opened;
    if (!opened.error.empty()) {
        error = opened.error;
        return false;
    }
    if (cache.format == CacheFormat::Maya) {
        const int channel = opened.maya.channelIndex(deformer.channelName);
        if (channel < 0) {
            error = opened.path.string() + ": no channel \"" + deformer.channelName + "\"";
            return false;
        }
        const double ticks = double(time) * double(kMayaTicksPerSecond) / double(kUnitsPerSecond);
        return opened.maya.read(channel, ticks, n, xyz, error);
    }
    return opened.points.read(double(frameCount(time, TimeMode::Default, 30.0)), n, xyz, error);
}

}  // namespace fbx
