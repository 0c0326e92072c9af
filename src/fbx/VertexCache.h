#pragma once
// Vertex-cache files: the Maya cache format (an XML description beside one data file, or one
// data file per frame; .mc with 32-bit and .mcx with 64-bit blocks; float or double channels)
// and point-cache files (.pc2). Every size and offset is checked against the file, so a
// damaged file fails the read with a reason and is never read out of bounds.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fbx/Fbx.h"

namespace fbx {

// Maya cache times count ticks: 6000 per second.
constexpr std::int64_t kMayaTicksPerSecond = 6000;

struct MayaCacheChannel {
    std::string name;
    std::string type;                                           // "FloatVectorArray", "DoubleVectorArray", ...
    std::string samplingType;                                   // "Regular" or "Irregular"
    std::int64_t samplingRate = 0, startTime = 0, endTime = 0;  // ticks
};

struct MayaCacheDescription {
    bool oneFilePerFrame = false;
    bool wide = false;              // .mcx data (64-bit blocks) rather than .mc
    std::int64_t timePerFrame = 0;  // ticks
    std::vector<MayaCacheChannel> channels;
};

// The XML description file's text; false with a reason when it is not one.
bool parseMayaCacheDescription(const std::string& xml, MayaCacheDescription& out, std::string& error);

// A Maya cache, opened from its description file; the data files lie beside it and are
// named after it. The first read scans the data file (one file) into an index of every
// channel's samples and keeps the file open; a cache of one file per frame scans each frame's
// file once, when it is first needed. Later reads only look the samples up and read their data.
class MayaCache {
public:
    MayaCache();
    ~MayaCache();
    MayaCache(MayaCache&&) noexcept;
    MayaCache& operator=(MayaCache&&) noexcept;

    bool open(const std::filesystem::path& description, std::string& error);
    const MayaCacheDescription& description() const { return mDescription; }
    // The channel of that name, or -1.
    int channelIndex(const std::string& name) const;
    // n points (3n values) of a channel at a time in ticks: linear between the two stored
    // samples around it (a stored sample within 1e-8 s of the time is taken as it is), the
    // first sample before them and the last after them.
    bool read(int channel, double ticks, std::size_t n, std::vector<double>& xyz, std::string& error);

private:
    struct Index;
    std::filesystem::path mFolder;
    std::string mBaseName;
    MayaCacheDescription mDescription;
    std::unique_ptr<Index> mIndex;
};

// A point-cache file (.pc2): little-endian floats, one block of points per sample. The file
// stays open between reads.
class PointCache {
public:
    PointCache();
    ~PointCache();
    PointCache(PointCache&&) noexcept;
    PointCache& operator=(PointCache&&) noexcept;

    bool open(const std::filesystem::path& path, std::string& error);
    // n points of a frame number: the frame's sample (start frame and sample rate), linear
    // between samples, the nearest end outside them.
    bool read(double frame, std::size_t n, std::vector<double>& xyz, std::string& error);

    int pointCount() const { return mPoints; }
    int sampleCount() const { return mSamples; }
    float startFrame() const { return mStartFrame; }
    float sampleRate() const { return mSampleRate; }

private:
    struct File;
    std::filesystem::path mPath;
    std::unique_ptr<File> mFile;
    int mPoints = 0, mSamples = 0;
    float mStartFrame = 0.0f, mSampleRate = 1.0f;
};

// The opened file of a cache object: kept with the object (Cache::opened) from its first read
// on, so that drawing a cached mesh neither reopens nor rescans it.
struct OpenedCache {
    std::filesystem::path path;
    std::string error;  // why the file could not be opened; every read then fails with it
    MayaCache maya;
    PointCache points;
};

// The cache's file as it is found: the stored absolute name first, then the relative name
// against the FBX file's folder; empty when neither exists.
std::filesystem::path findCacheFile(const Cache& cache);

// n points (3n values) from the deformer's cache at a time: in the Maya cache format the
// channel the deformer names, read at that time; in any other format the point-cache frame
// that the time falls in, counted in the default time mode. False, with a reason naming the
// file, when nothing could be read. The cache's file is opened on the first read and kept in
// the cache object for the next ones; a file that could not be opened is not tried again.
bool readVertexCache(const VertexCache& deformer, Time time, std::size_t n, std::vector<double>& xyz,
                     std::string& error);

}  // namespace fbx
