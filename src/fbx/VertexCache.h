#pragma once
// Vertex-cache files: the Maya cache format (an XML description beside one data file, or one
// data file per frame; .mc with 32-bit and .mcx with 64-bit blocks; float or double channels)
// and point-cache files (.pc2). Every size and offset is checked against the file, so a
// damaged file fails the read with a reason and is never read out of bounds.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "fbx/Fbx.h"

namespace fbx {

// Maya cache times count ticks: 6000 per second.
constexpr std::int64_t kMayaTicksPerSecond = 6000;

struct MayaCacheChannel {
    std::string name;
    std::string type;  // "FloatVectorArray", "DoubleVectorArray", ...
    std::string samplingType;  // "Regular" or "Irregular"
    std::int64_t samplingRate = 0, startTime = 0, endTime = 0;  // ticks
};

struct MayaCacheDescription {
    bool oneFilePerFrame = false;
    bool wide = false;  // .mcx data (64-bit blocks) rather than .mc
    std::int64_t timePerFrame = 0;  // ticks
    std::vector<MayaCacheChannel> channels;
};

// The XML description file's text; false with a reason when it is not one.
bool parseMayaCacheDescription(const std::string& xml, MayaCacheDescription& out, std::string& error);

// A Maya cache, opened from its description file; the data files lie beside it and are
// named after it.
class MayaCache {
public:
    bool open(const std::filesystem::path& description, std::string& error);
    const MayaCacheDescription& description() const { return mDescription; }
    // The channel of that name, or -1.
    int channelIndex(const std::string& name) const;
    // n points (3n values) of a channel at a time in ticks: linear between the two stored
    // samples around it, the nearest end outside them.
    bool read(int channel, double ticks, std::size_t n, std::vector<double>& xyz, std::string& error) const;

private:
    std::filesystem::path mFolder;
    std::string mBaseName;
    MayaCacheDescription mDescription;
};

// A point-cache file (.pc2): little-endian floats, one block of points per sample.
class PointCache {
public:
    bool open(const std::filesystem::path& path, std::string& error);
    // n points of a frame number: the frame's sample (start frame and sample rate), linear
    // between samples, the nearest end outside them.
    bool read(double frame, std::size_t n, std::vector<double>& xyz, std::string& error) const;

    int pointCount() const { return mPoints; }
    int sampleCount() const { return mSamples; }
    float startFrame() const { return mStartFrame; }
    float sampleRate() const { return mSampleRate; }

private:
    std::filesystem::path mPath;
    int mPoints = 0, mSamples = 0;
    float mStartFrame = 0.0f, mSampleRate = 1.0f;
};

// The cache's file as it is found: the stored absolute name first, then the relative name
// against the FBX file's folder; empty when neither exists.
std::filesystem::path findCacheFile(const Cache& cache);

// n points (3n values) from the deformer's cache at a time: in the Maya cache format the
// channel the deformer names, read at that time; in any other format the point-cache frame
// that the time falls in, counted in the default time mode. False, with a reason naming the
// file, when nothing could be read.
bool readVertexCache(const VertexCache& deformer, Time time, std::size_t n, std::vector<double>& xyz,
                     std::string& error);

}  // namespace fbx
