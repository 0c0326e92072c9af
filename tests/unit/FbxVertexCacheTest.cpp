// Vertex-cache files (Maya .mc / .mcx with their XML description, and .pc2), written here byte
// by byte, read through the FBX layer and through the character's deformation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FbxText.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "VertexCacheBytes.h"
#include "character/Deform.h"
#include "fbx/Fbx.h"
#include "fbx/VertexCache.h"

namespace fs = std::filesystem;

namespace {

using cachebytes::block;
using cachebytes::Bytes;
using cachebytes::channelEntry;
using cachebytes::group;
using cachebytes::header;
using cachebytes::int32;
using cachebytes::Points;

// Builds the XML description of a cache with two channels that share one sampling. The channel
// 'other' comes first as channel0 and the named channel second as channel1, with a channel element
// inside an XML comment beside them. Range, start and end are in ticks, and the time per frame is
// fixed at 200. Only channel1 takes channelType, so a test can describe the target as doubles
// while 'other' stays floats. Example: description("OneFile", "mcc", "shape", 200, 200, 600) gives
// Range "200-600" and SamplingRate "200", which makes samples at 200, 400 and 600.
std::string description(const std::string& type, const std::string& format, const std::string& channel, int rate,
                        int start, int end, const std::string& channelType = "FloatVectorArray")
{
    // The arguments are pasted in unescaped, so names and types must not contain quotes or angle
    // brackets. The target is channel1, after 'other', so a read that took the first channel in
    // place of the named one would return the 99s written for 'other'.
    return "<?xml version=\"1.0\"?>\n<Autodesk_Cache_File>\n  <cacheType Type=\"" + type + "\" Format=\"" + format +
           "\"/>\n  <time Range=\"" + std::to_string(start) + "-" + std::to_string(end) +
           "\"/>\n  <cacheTimePerFrame TimePerFrame=\"200\"/>\n  <cacheVersion Version=\"2.0\"/>\n"
           "  <!-- <channel9 ChannelName=\"commented\"/> -->\n  <Channels>\n    <channel0 ChannelName=\"other\" "
           "ChannelType=\"FloatVectorArray\" ChannelInterpretation=\"positions\" SamplingType=\"Regular\" "
           "SamplingRate=\"" +
           std::to_string(rate) + "\" StartTime=\"" + std::to_string(start) + "\" EndTime=\"" + std::to_string(end) +
           "\"/>\n    <channel1 ChannelName=\"" + channel + "\" ChannelType=\"" + channelType +
           "\" ChannelInterpretation=\"positions\" SamplingType=\"Regular\" "
           "SamplingRate=\"" +
           std::to_string(rate) + "\" StartTime=\"" + std::to_string(start) + "\" EndTime=\"" + std::to_string(end) +
           "\"/>\n  </Channels>\n</Autodesk_Cache_File>\n";
}

// A fresh folder per test.
struct CacheFolder : ::testing::Test {
    // Declared before dir because members are initialised in declaration order and dir reads the
    // folder's path; the TempDir object lives as long as the test fixture.
    const TempDir folder{"trellume-cache"};
    const fs::path dir = folder.path();
};

// Sample k of the test caches: point i at (i + 10k, 2i, -k); the "other" channel is far off.
Points samplePoints(int k, int n = 3)
{
    // Samples differ by 10 in x and by 1 in z for each step of k, so a wrong sample or a wrong
    // blend shows in every point. Example: samplePoints(1) is (10, 0, -1), (11, 2, -1), (12, 4,
    // -1).
    Points p;
    for (int i = 0; i < n; ++i)
        p.push_back({i + 10.0 * k, 2.0 * i, -k});
    return p;
}

// Linear blend a + (b - a)u for each point: u = 0 gives a and u = 1 gives b. b must hold at least
// as many points as a. Example: mix(samplePoints(0), samplePoints(1), 0.5) starts with (5, 0,
// -0.5).
Points mix(const Points& a, const Points& b, double u)
{
    Points out;
    for (std::size_t i = 0; i < a.size(); ++i)
        out.push_back(a[i] + (b[i] - a[i]) * u);
    return out;
}

// Compares a flat x, y, z array with the expected points within 1e-6. The ASSERT on the size
// returns from this helper only, so after a size mismatch the calling test goes on, with the
// element loop skipped.
void expectPoints(const std::vector<double>& xyz, const Points& expected, const std::string& what)
{
    ASSERT_EQ(xyz.size(), expected.size() * 3) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(xyz[3 * i + std::size_t(c)], expected[i][c], 1e-6) << what << " point " << i << " axis " << c;
}

// A one-file cache of three samples at ticks 200, 400 and 600, each with the "other" channel
// first and then "shape".
std::string oneFileData(bool wide, bool doubles, int n = 3)
{
    // The header covers ticks 200 to 600. wide selects the .mcx layout, and doubles selects the
    // element type for both channels.
    std::string data = header(wide, 200, 600);
    // Sample k carries its own TIME block of 200 + 200k ticks: 200, 400 and 600. 'other' holds n
    // points at 99 on every axis, far from any sample, so data taken from it in place of 'shape'
    // fails the comparison.
    for (int k = 0; k < 3; ++k)
        data += group(wide, "MYCH",
                      block(wide, "TIME", int32(200 + 200 * k)) +
                          channelEntry(wide, "other", Points(std::size_t(n), glm::dvec3(99.0)), doubles) +
                          channelEntry(wide, "shape", samplePoints(k, n), doubles));
    return data;
}

// What a read at a time in ticks must give for the caches above.
struct TimeCase {
    const char* what;
    double ticks;
    Points expected;
};

// Between samples the blend factor is (ticks - earlier sample) / 200. So 300 is 0.5 of the way
// from sample 0 to sample 1, and 450 is (450 - 400) / 200 = 0.25 of the way from sample 1 to
// sample 2. Times outside 200 to 600 clamp to the nearest end sample.
std::vector<TimeCase> timeCases()
{
    return {{"stored sample", 400, samplePoints(1)},
            {"halfway between the first two", 300, mix(samplePoints(0), samplePoints(1), 0.5)},
            {"a quarter into the last pair", 450, mix(samplePoints(1), samplePoints(2), 0.25)},
            {"last sample", 600, samplePoints(2)},
            {"before the first: the first", -1000, samplePoints(0)},
            {"after the last: the last", 5000, samplePoints(2)}};
}

// Opens the description with a new MayaCache, finds the channel by name and reads n points at the
// given ticks into xyz. It returns false at the first failing step, with error set by the cache,
// or set to "no channel" when the name is not described. Each call opens the files anew, so a test
// can rewrite them between calls.
bool readMaya(const fs::path& xml, const std::string& channel, double ticks, std::size_t n, std::vector<double>& xyz,
              std::string& error)
{
    fbx::MayaCache cache;
    if (!cache.open(xml, error))
        return false;
    const int index = cache.channelIndex(channel);
    if (index < 0) {
        error = "no channel";
        return false;
    }
    return cache.read(index, ticks, n, xyz, error);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Real Maya caches (tests/data/caches, see its README): two cubes, channels pCubeShape1 and
// pCubeShape2 of 36 points, in all four layouts.

namespace {

// The real caches lie under the test data folder named by TRELLUME_TEST_DATA_DIR, one subfolder
// per layout.
const fs::path kRealCaches = fs::path(TRELLUME_TEST_DATA_DIR) / "caches";

// A cache object as an FBX file names it, and its deformer.
struct RealCache {
    // deformer.cache points at this object's own member, so a copy of a RealCache would still
    // point at the original's cache; each test builds one in place. The description in every real
    // folder is named cache.xml.
    fbx::Cache cache;
    fbx::VertexCache deformer;
    RealCache(const fs::path& folder, const std::string& channel)
    {
        cache.folder = folder;
        cache.fileName = "cache.xml";
        cache.format = fbx::CacheFormat::Maya;
        deformer.channelName = channel;
        deformer.cache = &cache;
    }
};

// Scales seconds by kUnitsPerSecond; for example, 0.5 s becomes half of kUnitsPerSecond.
fbx::Time secondsToTime(double seconds) { return fbx::Time(seconds * double(fbx::kUnitsPerSecond)); }

// What a reader of Maya's caches finds at a time (from the files' reference figures): the
// first and the fourth point, the sum of all coordinates and sum((i + 1)(x + 2y + 3z)), which
// also notices reordered or mirrored points.
struct Reference {
    const char* folder;
    const char* channel;
    double seconds;
    glm::dvec3 first, fourth;
    double sum, weightedSum;
};

// Requires exactly 36 points. The first point is xyz[0..2], and the fourth starts at offset 9,
// after three points of three values each. The weighted sum gives point i the weight i + 1 and the
// axes the weights 1, 2 and 3, so swapping two points or negating x changes it even when the plain
// sum stays the same. Coordinates must agree within 1e-9 and the sums within 1e-8.
void expectReference(const std::vector<double>& xyz, const Reference& r, const std::string& what)
{
    ASSERT_EQ(xyz.size(), 36u * 3) << what;
    double sum = 0.0, weighted = 0.0;
    for (std::size_t i = 0; i < 36; ++i) {
        sum += xyz[3 * i] + xyz[3 * i + 1] + xyz[3 * i + 2];
        weighted += double(i + 1) * (xyz[3 * i] + 2.0 * xyz[3 * i + 1] + 3.0 * xyz[3 * i + 2]);
    }
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(xyz[std::size_t(a)], r.first[a], 1e-9) << what << ", first point";
        EXPECT_NEAR(xyz[9 + std::size_t(a)], r.fourth[a], 1e-9) << what << ", fourth point";
    }
    EXPECT_NEAR(sum, r.sum, 1e-8) << what << ", sum";
    EXPECT_NEAR(weighted, r.weightedSum, 1e-8) << what << ", weighted sum";
}

// Per folder and channel: before the stored range, on stored samples, between them, and on the
// last sample or after it. The folders of one file per frame keep only their first files.
const Reference kReferences[] = {
    // clang-format off
        {"sine_mxsf_regular", "pCubeShape1", 0.0, {-0.5, -0.5, 0.5}, {0.3232232928, -0.375, 0.5}, 0.0, -477.0},
        {"sine_mxsf_regular", "pCubeShape1", 0.041666666666666664, {-0.5, -0.5, 0.5}, {0.3232232928, -0.375, 0.5}, 0.0, -477.0},
        {"sine_mxsf_regular", "pCubeShape1", 0.5, {-0.250366658, -0.5, 0.5}, {0.6669469476, -0.375, 0.5}, 0.998533427715, -458.527131557},
        {"sine_mxsf_regular", "pCubeShape1", 0.5208333333333334, {-0.2647443265, -0.5, 0.5}, {0.6201637983, -0.375, 0.5}, 0.941022723913, -459.591079623},
        {"sine_mxsf_regular", "pCubeShape1", 1.25, {-0.5, -0.5, 0.5}, {0.3232232928, -0.375, 0.5}, 0.0, -477.0},
        {"sine_mxsf_regular", "pCubeShape1", 2.0, {-0.5, -0.5, 0.5}, {0.3232232928, -0.375, 0.5}, 0.0, -477.0},
        {"sine_mxsf_regular", "pCubeShape2", 0.0, {-0.5, -0.75, 0.5}, {0.3854130208, -0.5625, 0.3854130208}, 0.0, -374.427694619},
        {"sine_mxsf_regular", "pCubeShape2", 0.041666666666666664, {-0.5, -0.75, 0.5}, {0.3854130208, -0.5625, 0.3854130208}, 0.0, -374.427694619},
        {"sine_mxsf_regular", "pCubeShape2", 0.5, {-0.5, -0.5887593031, 0.5}, {0.449388355, -0.4415694475, 0.449388355}, 0.0, -429.934830546},
        {"sine_mxsf_regular", "pCubeShape2", 0.5208333333333334, {-0.5, -0.5763868988, 0.5}, {0.4557192773, -0.4322901666, 0.4557192773}, 0.0, -435.683147848},
        {"sine_mxsf_regular", "pCubeShape2", 1.25, {-0.5, -0.3333333433, 0.5}, {0.6602858305, -0.25, 0.6602858305}, 0.0, -649.528950095},
        {"sine_mxsf_regular", "pCubeShape2", 2.0, {-0.5, -0.3333333433, 0.5}, {0.6602858305, -0.25, 0.6602858305}, 0.0, -649.528950095},
        {"sine_mcsd_oversample", "pCubeShape1", 0.0, {-0.5, -0.5, 0.5}, {0.3232232928, -0.375, 0.5}, 0.0, -477.0},
        {"sine_mcsd_oversample", "pCubeShape1", 0.041666666666666664, {-0.5, -0.5, 0.5}, {0.3232232928, -0.375, 0.5}, 0.0, -477.0},
        {"sine_mcsd_oversample", "pCubeShape1", 0.5, {-0.250366658, -0.5, 0.5}, {0.6669469476, -0.375, 0.5}, 0.998533427715, -458.527131557},
        {"sine_mcsd_oversample", "pCubeShape1", 0.5104166666666666, {-0.2547395825, -0.5, 0.5}, {0.6449936926, -0.375, 0.5}, 0.98104172945, -458.850727886},
        {"sine_mcsd_oversample", "pCubeShape1", 1.25, {-0.5, -0.5, 0.5}, {0.3232232928, -0.375, 0.5}, 0.0, -477.0},
        {"sine_mcsd_oversample", "pCubeShape1", 1.5, {-0.5, -0.5, 0.5}, {0.3232232928, -0.375, 0.5}, 0.0, -477.0},
        {"sine_mcsd_oversample", "pCubeShape2", 0.0, {-0.5, -0.75, 0.5}, {0.3854130208, -0.5625, 0.3854130208}, 0.0, -374.427694619},
        {"sine_mcsd_oversample", "pCubeShape2", 0.041666666666666664, {-0.5, -0.75, 0.5}, {0.3854130208, -0.5625, 0.3854130208}, 0.0, -374.427694619},
        {"sine_mcsd_oversample", "pCubeShape2", 0.5, {-0.5, -0.5887593031, 0.5}, {0.449388355, -0.4415694475, 0.449388355}, 0.0, -429.934830546},
        {"sine_mcsd_oversample", "pCubeShape2", 0.5104166666666666, {-0.5, -0.58261922, 0.5}, {0.4524692595, -0.4369644076, 0.4524692595}, 0.0, -432.721060306},
        {"sine_mcsd_oversample", "pCubeShape2", 1.25, {-0.5, -0.3333333433, 0.5}, {0.6602858305, -0.25, 0.6602858305}, 0.0, -649.528950095},
        {"sine_mcsd_oversample", "pCubeShape2", 1.5, {-0.5, -0.3333333433, 0.5}, {0.6602858305, -0.25, 0.6602858305}, 0.0, -649.528950095},
        {"sine_mcmf_undersample", "pCubeShape1", 0.0, {-0.5, -0.5, 0.5}, {0.3232232928, -0.375, 0.5}, 0.0, -477.0},
        {"sine_mcmf_undersample", "pCubeShape1", 0.041666666666666664, {-0.5, -0.5, 0.5}, {0.3232232928, -0.375, 0.5}, 0.0, -477.0},
        {"sine_mcmf_undersample", "pCubeShape1", 0.08333333333333333, {-0.5952702463, -0.5, 0.5}, {0.2870239913, -0.375, 0.5}, -0.381081014872, -484.04999885},
        {"sine_mcmf_undersample", "pCubeShape1", 0.2, {-0.7410899937, -0.5, 0.5}, {0.3438187003, -0.375, 0.5}, -0.964360034466, -494.840660733},
        {"sine_mcmf_undersample", "pCubeShape1", 0.20833333333333334, {-0.746706605, -0.5, 0.5}, {0.3541513681, -0.375, 0.5}, -0.986826479435, -495.256289959},
        {"sine_mcmf_undersample", "pCubeShape1", 0.375, {-0.4201746285, -0.5, 0.5}, {0.7239680886, -0.375, 0.5}, 0.31930154562, -471.092921376},
        {"sine_mcmf_undersample", "pCubeShape2", 0.0, {-0.5, -0.75, 0.5}, {0.3854130208, -0.5625, 0.3854130208}, 0.0, -374.427694619},
        {"sine_mcmf_undersample", "pCubeShape2", 0.041666666666666664, {-0.5, -0.75, 0.5}, {0.3854130208, -0.5625, 0.3854130208}, 0.0, -374.427694619},
        {"sine_mcmf_undersample", "pCubeShape2", 0.08333333333333333, {-0.5, -0.7465968132, 0.5}, {0.3865138143, -0.5599476099, 0.3865138143}, 0.0, -375.349066764},
        {"sine_mcmf_undersample", "pCubeShape2", 0.2, {-0.5, -0.7259973943, 0.5}, {0.3933507532, -0.5444980323, 0.3933507532}, -3.10862446895e-15, -381.094988561},
        {"sine_mcmf_undersample", "pCubeShape2", 0.20833333333333334, {-0.5, -0.7240867019, 0.5}, {0.3939881027, -0.5430650115, 0.3939881027}, 0.0, -381.631049633},
        {"sine_mcmf_undersample", "pCubeShape2", 0.375, {-0.5, -0.656843245, 0.5}, {0.4189872742, -0.4926324487, 0.4189872742}, 0.0, -403.039156854},
        {"sine_mxmd_oversample", "pCubeShape1", 0.4, {-0.3280751407, -0.5, 0.5}, {0.7499083281, -0.375, 0.5}, 0.687699496746, -464.277559221},
        {"sine_mxmd_oversample", "pCubeShape1", 0.4166666666666667, {-0.3280751407, -0.5, 0.5}, {0.7499083281, -0.375, 0.5}, 0.687699496746, -464.277559221},
        {"sine_mxmd_oversample", "pCubeShape1", 0.42291666666666666, {-0.3170365095, -0.5, 0.5}, {0.7492927909, -0.375, 0.5}, 0.731853961945, -463.460701704},
        {"sine_mxmd_oversample", "pCubeShape1", 0.44166666666666665, {-0.2871945202, -0.5, 0.5}, {0.7432496548, -0.375, 0.5}, 0.851221978664, -461.252393305},
        {"sine_mxmd_oversample", "pCubeShape1", 0.4583333333333333, {-0.2681942085, -0.5, 0.5}, {0.7292248805, -0.375, 0.5}, 0.927223145962, -459.846371849},
        {"sine_mxmd_oversample", "pCubeShape1", 0.49166666666666664, {-0.2501320243, -0.5, 0.5}, {0.6824274659, -0.375, 0.5}, 0.999471902847, -458.509769619},
        {"sine_mxmd_oversample", "pCubeShape2", 0.4, {-0.5, -0.6354196668, 0.5}, {0.4279275835, -0.4765647352, 0.4279275835}, 0.0, -410.847734571},
        {"sine_mxmd_oversample", "pCubeShape2", 0.4166666666666667, {-0.5, -0.6354196668, 0.5}, {0.4279275835, -0.4765647352, 0.4279275835}, 0.0, -410.847734571},
        {"sine_mxmd_oversample", "pCubeShape2", 0.42291666666666666, {-0.5, -0.6320686042, 0.5}, {0.4293814152, -0.4740514457, 0.4293814152}, 0.0, -412.126458019},
        {"sine_mxmd_oversample", "pCubeShape2", 0.44166666666666665, {-0.5, -0.6219002604, 0.5}, {0.4338499904, -0.4664252102, 0.4338499904}, 0.0, -416.066131353},
        {"sine_mxmd_oversample", "pCubeShape2", 0.4583333333333333, {-0.5, -0.6126320163, 0.5}, {0.4380516211, -0.4594740073, 0.4380516211}, 1.22124532709e-15, -419.791967273},
        {"sine_mxmd_oversample", "pCubeShape2", 0.49166666666666664, {-0.5, -0.5936127901, 0.5}, {0.4470160604, -0.4452095926, 0.4470160604}, 0.0, -427.800553679},
    // clang-format on
};

}  // namespace

// Reads every reference time through readVertexCache. Each entry builds its own RealCache, so
// every read opens the files afresh rather than reusing an earlier index.
TEST(FbxVertexCache, RealMayaCachesInEveryLayoutMatchTheReference)
{
    for (const Reference& r : kReferences) {
        RealCache real(kRealCaches / r.folder, r.channel);
        std::vector<double> xyz;
        std::string error;
        const std::string what = std::string(r.folder) + " " + r.channel + " at " + std::to_string(r.seconds) + " s";
        ASSERT_TRUE(fbx::readVertexCache(real.deformer, secondsToTime(r.seconds), 36, xyz, error))
            << what << ": " << error;
        expectReference(xyz, r, what);
        // More points than the channel holds: refused, naming the file.
        EXPECT_FALSE(fbx::readVertexCache(real.deformer, secondsToTime(r.seconds), 37, xyz, error)) << what;
        EXPECT_NE(error.find(r.folder), std::string::npos) << error;
        // A stored sample stands for the times within 1e-8 s of it: just before the last kept
        // file of a per-frame cache, the file after it (which is missing) is not needed.
        if (std::string(r.folder) == "sine_mxmd_oversample" && r.seconds > 0.49) {
            ASSERT_TRUE(fbx::readVertexCache(real.deformer, secondsToTime(r.seconds - 5e-9), 36, xyz, error)) << error;
            expectReference(xyz, r, what + " less 5e-9 s");
        }
    }
}

// For each layout, one cache object reads once. Then the description is deleted, and for the
// one-file layouts the data file too. A second read at another time through the same object must
// still match the reference, while a new object for the same file must fail. The per-frame folders
// keep their frame files, so only the description is removed there.
TEST_F(CacheFolder, TheOpenedCacheIsKeptWithItsCacheObject)
{
    // Every later read comes from what the first one opened and indexed: the files may go.
    const struct {
        const char* folder;
        std::vector<const char*> removed;  // after the first read
        // later is written with the same literal as a kReferences entry of that folder, so the
        // lookup below can find it with ==.
        double first, later;               // seconds
    } cases[] = {{"sine_mxsf_regular", {"cache.xml", "cache.mcx"}, 0.5, 0.5208333333333334},
                 {"sine_mcsd_oversample", {"cache.xml", "cache.mc"}, 0.5, 0.5104166666666666},
                 {"sine_mcmf_undersample", {"cache.xml"}, 0.2, 0.20833333333333334},
                 {"sine_mxmd_oversample", {"cache.xml"}, 0.42291666666666666, 0.44166666666666665}};
    for (const auto& c : cases) {
        const fs::path folder = dir / c.folder;
        // Copies the folder into the test's own directory, so the removals below leave the test
        // data untouched.
        fs::copy(kRealCaches / c.folder, folder);
        RealCache real(folder, "pCubeShape1");
        std::vector<double> xyz;
        std::string error;
        ASSERT_TRUE(fbx::readVertexCache(real.deformer, secondsToTime(c.first), 36, xyz, error)) << error;
        for (const char* name : c.removed)
            fs::remove(folder / name);
        ASSERT_TRUE(fbx::readVertexCache(real.deformer, secondsToTime(c.later), 36, xyz, error))
            << c.folder << ": " << error;
        // Exact == on doubles works here only because the literals are identical. If no entry
        // matched, the second read's values would go unchecked.
        for (const Reference& r : kReferences)
            if (std::string(r.folder) == c.folder && std::string(r.channel) == "pCubeShape1" && r.seconds == c.later)
                expectReference(xyz, r, std::string(c.folder) + ", read again");
        // Another cache object of the same file opens it anew, and finds it gone.
        RealCache fresh(folder, "pCubeShape1");
        EXPECT_FALSE(fbx::readVertexCache(fresh.deformer, secondsToTime(c.later), 36, xyz, error)) << c.folder;
    }
}

// Covers all four combinations of layout and element type. The data file takes the description's
// name with the layout's extension, as body.xml pairs with body.mc or body.mcx.
TEST_F(CacheFolder, OneFileCachesInterpolateAndClampForEveryLayout)
{
    for (const bool wide : {false, true})
        for (const bool doubles : {false, true}) {
            const std::string what = std::string(wide ? "mcx" : "mc") + (doubles ? " double" : " float");
            // Format and ChannelType match the data written next. Data of the other layout under a
            // description of this one is tried in DamagedCachesFailCleanly.
            writeFileBytes(dir / "body.xml", description("OneFile", wide ? "mcx" : "mcc", "shape", 200, 200, 600,
                                                         doubles ? "DoubleVectorArray" : "FloatVectorArray"));
            writeFileBytes(dir / (wide ? "body.mcx" : "body.mc"), oneFileData(wide, doubles));
            for (const TimeCase& c : timeCases()) {
                std::vector<double> xyz;
                std::string error;
                EXPECT_TRUE(readMaya(dir / "body.xml", "shape", c.ticks, 3, xyz, error)) << what << ": " << error;
                expectPoints(xyz, c.expected, what + ", " + c.what);
            }
            // Fewer points than the file holds are fine: the first ones.
            std::vector<double> two;
            std::string error;
            // Two of the three stored points at a stored sample give samplePoints(1, 2), so the
            // read returns the channel's first n points.
            EXPECT_TRUE(readMaya(dir / "body.xml", "shape", 400, 2, two, error)) << error;
            expectPoints(two, samplePoints(1, 2), what + ", two points");
            // Removes this pass's data file, so each pass leaves no data file behind it.
            fs::remove(dir / (wide ? "body.mcx" : "body.mc"));
        }
}

// In a per-frame cache each sample has its own data file. The file is named by the description's
// stem, then Frame and the frame number, and, for a sample off the frame, Tick and the ticks past
// it. This test covers regular sampling, a sample between frames, a missing file, and irregular
// sampling where the files present are the samples.
TEST_F(CacheFolder, OneFilePerFrameCachesReadTheFilesAroundTheTime)
{
    for (const bool wide : {false, true}) {
        const char* ext = wide ? ".mcx" : ".mc";
        writeFileBytes(dir / "body.xml", description("OneFilePerFrame", wide ? "mcx" : "mcc", "shape", 200, 200, 600));
        // 200 ticks per frame: frames 1, 2 and 3, each file with its own header time.
        for (int k = 0; k < 3; ++k)
            writeFileBytes(dir / ("bodyFrame" + std::to_string(k + 1) + ext),
                           header(wide, 200 + 200 * k, 200 + 200 * k) +
                               group(wide, "MYCH",
                                     channelEntry(wide, "other", Points(3, glm::dvec3(99.0)), false) +
                                         channelEntry(wide, "shape", samplePoints(k), false)));
        // File k + 1 holds sample k at 200(k + 1) ticks, so the expectations match the one-file
        // cache, clamping included.
        for (const TimeCase& c : timeCases()) {
            std::vector<double> xyz;
            std::string error;
            EXPECT_TRUE(readMaya(dir / "body.xml", "shape", c.ticks, 3, xyz, error)) << ext << ": " << error;
            expectPoints(xyz, c.expected, std::string(ext) + ", " + c.what);
        }
        // A sample between frames lives in a file named by its ticks past the frame.
        writeFileBytes(dir / "body.xml", description("OneFilePerFrame", wide ? "mcx" : "mcc", "shape", 100, 200, 400));
        writeFileBytes(
            dir / (std::string("bodyFrame1Tick100") + ext),
            header(wide, 300, 300) + group(wide, "MYCH", channelEntry(wide, "shape", samplePoints(7), false)));
        std::vector<double> xyz;
        std::string error;
        EXPECT_TRUE(readMaya(dir / "body.xml", "shape", 350, 3, xyz, error)) << error;
        expectPoints(xyz, mix(samplePoints(7), samplePoints(1), 0.5), std::string(ext) + ", tick file");
        // A missing frame file fails the read.
        fs::remove(dir / (std::string("bodyFrame2") + ext));
        EXPECT_FALSE(readMaya(dir / "body.xml", "shape", 350, 3, xyz, error));
        EXPECT_NE(error.find("bodyFrame2"), std::string::npos) << error;
        // Irregular samples: the files present (ticks 200, 300 and 600) are the samples.
        std::string irregular = description("OneFilePerFrame", wide ? "mcx" : "mcc", "shape", 0, 200, 600);
        irregular.replace(irregular.rfind("SamplingType=\"Regular\""), 22, "SamplingType=\"Irregular\"");
        writeFileBytes(dir / "body.xml", irregular);
        // This file's name carries no frame number and its bytes are not a cache; the irregular
        // reads must still succeed with it in the folder.
        writeFileBytes(dir / (std::string("bodyFrameX") + ext), "not a sample");
        // The samples present are at 200 (bodyFrame1, sample 0), 300 (bodyFrame1Tick100, sample 7)
        // and 600 (bodyFrame3, sample 2); bodyFrame2 was removed above. 250 blends the first two
        // at (250 - 200) / 100 = 0.5, and 525 blends the last two at (525 - 300) / 300 = 0.75. 100
        // and 900 clamp to the ends.
        const struct {
            double ticks;
            Points expected;
        } irregularCases[] = {{100, samplePoints(0)},
                              {250, mix(samplePoints(0), samplePoints(7), 0.5)},
                              {300, samplePoints(7)},
                              {525, mix(samplePoints(7), samplePoints(2), 0.75)},
                              {900, samplePoints(2)}};
        for (const auto& c : irregularCases) {
            EXPECT_TRUE(readMaya(dir / "body.xml", "shape", c.ticks, 3, xyz, error)) << error;
            expectPoints(xyz, c.expected, std::string(ext) + ", irregular at " + std::to_string(c.ticks));
        }
        // Empties the folder, so the .mcx pass starts without the .mc files, the tick file or the
        // junk file.
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
    }
}

TEST_F(CacheFolder, OneFilePerFrameCachesBeforeTimeZeroReadTheFileOfTheFrameBelow)
{
    // 200 ticks per frame, a sample every 100: the samples between frames lie in the files of
    // the frame below, also before time zero (-300 is frame -2 and 100 ticks, not frame -1
    // less 100).
    // Samples out of step with time, so that no file read in another's place passes unseen.
    const struct {
        // The file name after the stem 'body'; with the extension it gives names such as
        // bodyFrame-2Tick100.mc.
        const char* name;
        // The header time of the file's only sample, in ticks.
        int ticks;
        // Which samplePoints the file holds, deliberately out of order with the ticks.
        int sample;
    } files[] = {{"Frame-2", -400, 3}, {"Frame-2Tick100", -300, 0}, {"Frame-1", -200, 5}, {"Frame-1Tick100", -100, 1},
                 {"Frame0", 0, 6},     {"Frame0Tick100", 100, 2},   {"Frame1", 200, 4}};
    // For each layout, writes the seven files, then reads them under a regular description (rate
    // 100 from -400 to 200) and under an irregular one over the same range.
    for (const bool wide : {false, true}) {
        const char* ext = wide ? ".mcx" : ".mc";
        // No TIME blocks are written: each file's only time is its header, with start equal to
        // end.
        for (int k = 0; k < 7; ++k)
            writeFileBytes(dir / ("body" + std::string(files[k].name) + ext),
                           header(wide, files[k].ticks, files[k].ticks) +
                               group(wide, "MYCH", channelEntry(wide, "shape", samplePoints(files[k].sample), false)));
        std::string irregular = description("OneFilePerFrame", wide ? "mcx" : "mcc", "shape", 0, -400, 200);
        irregular.replace(irregular.rfind("SamplingType=\"Regular\""), 22, "SamplingType=\"Irregular\"");
        for (const bool regular : {true, false}) {
            writeFileBytes(
                dir / "body.xml",
                regular ? description("OneFilePerFrame", wide ? "mcx" : "mcc", "shape", 100, -400, 200) : irregular);
            // At each file's own ticks the read must give that file's sample. Neighbouring files
            // lie 100 ticks apart, so 25 ticks later the read must be a quarter of the way to the
            // next file's sample. Example: -375 blends sample 3 (at -400) and sample 0 (at -300)
            // at 0.25.
            for (int k = 0; k < 7; ++k) {
                const std::string what = std::string(ext) + (regular ? ", regular, " : ", irregular, ") + files[k].name;
                std::vector<double> xyz;
                std::string error;
                EXPECT_TRUE(readMaya(dir / "body.xml", "shape", files[k].ticks, 3, xyz, error))
                    << what << ": " << error;
                expectPoints(xyz, samplePoints(files[k].sample), what);
                // The last file, at tick 200, has no following file to blend with.
                if (k == 6)
                    continue;
                EXPECT_TRUE(readMaya(dir / "body.xml", "shape", files[k].ticks + 25, 3, xyz, error))
                    << what << ": " << error;
                expectPoints(xyz, mix(samplePoints(files[k].sample), samplePoints(files[k + 1].sample), 0.25),
                             what + " and a quarter");
            }
        }
        for (const auto& entry : fs::directory_iterator(dir))
            fs::remove(entry.path());
    }
}

// Files far larger than memory (sparse: they cost no disk) are refused without being read:
// a description by its size, data files by their first bytes.
TEST_F(CacheFolder, HugeFilesAreRefusedUnread)
{
    // 2^43 bytes, which is 8 TiB.
    const std::uintmax_t huge = std::uintmax_t(1) << 43;
    // 16 << 20 is 16 777 216 bytes.
    const std::uintmax_t limit = std::uintmax_t(16) << 20;  // the largest description read
    // Creates an empty file and extends it with resize_file, so the size is set without writing
    // any data; the extended bytes read back as zeros.
    const auto sparse = [&](const std::string& name, std::uintmax_t size) {
        const fs::path path = dir / name;
        writeFileBytes(path, "");
        fs::resize_file(path, size);
        return path;
    };
    std::vector<double> xyz;
    std::string error;
    const struct {
        std::uintmax_t size;
        bool tooLarge;
    } descriptions[] = {{huge, true}, {limit + 1, true}, {limit, false}};
    for (const auto& d : descriptions) {
        const fs::path xml = sparse("huge.xml", d.size);
        EXPECT_FALSE(readMaya(xml, "shape", 300, 3, xyz, error));
        const std::string tooLarge = xml.string() + ": too large (" + std::to_string(d.size) + " bytes)";
        if (d.tooLarge)
            EXPECT_EQ(error, tooLarge);
        else
            EXPECT_NE(error, tooLarge);
    }
    // For each type and format, both the one-file name and the first per-frame name are made huge,
    // so whichever file the description leads to is huge. The error must name the data file's
    // extension.
    for (const auto& [type, format] : {std::pair{"OneFile", "mcc"}, std::pair{"OneFile", "mcx"},
                                       std::pair{"OneFilePerFrame", "mcc"}, std::pair{"OneFilePerFrame", "mcx"}}) {
        SCOPED_TRACE(std::string(type) + " " + format);
        writeFileBytes(dir / "c.xml", description(type, format, "shape", 200, 200, 600));
        const std::string ext = std::string(".") + (format == std::string("mcx") ? "mcx" : "mc");
        sparse("c" + ext, huge);
        sparse("cFrame1" + ext, huge);
        EXPECT_FALSE(readMaya(dir / "c.xml", "shape", 300, 3, xyz, error));
        EXPECT_NE(error.find(ext), std::string::npos) << error;
    }
    // A huge .pc2 holds only zeros, so the test expects the signature message rather than a size
    // message.
    fbx::PointCache points;
    EXPECT_FALSE(points.open(sparse("c.pc2", huge), error));
    EXPECT_EQ(error, (dir / "c.pc2").string() + ": not a point-cache file");
}

TEST_F(CacheFolder, PointCacheReadsByFrameNumber)
{
    // Start frame 2, two frames per sample, four samples of three points.
    Bytes pc2;
    // The header is 32 bytes: the 12-byte signature with its terminating zero, then version 1, 3
    // points, start frame 2.0, 2.0 frames per sample and 4 samples, all little-endian. Each sample
    // follows as 3 points of three 32-bit floats.
    pc2.raw(std::string("POINTCACHE2\0", 12)).u32le(1).u32le(3).f32le(2.0f).f32le(2.0f).u32le(4);
    for (int k = 0; k < 4; ++k)
        for (const glm::dvec3& p : samplePoints(k))
            pc2.f32le(float(p.x)).f32le(float(p.y)).f32le(float(p.z));
    writeFileBytes(dir / "body.pc2", pc2.s);
    fbx::PointCache cache;
    std::string error;
    ASSERT_TRUE(cache.open(dir / "body.pc2", error)) << error;
    EXPECT_EQ(cache.pointCount(), 3);
    EXPECT_EQ(cache.sampleCount(), 4);
    // Sample k lies at frame 2 + 2k: frames 2, 4, 6 and 8. Frame 5 is (5 - 4) / 2 = 0.5 of the way
    // from sample 1 to sample 2. Frames 0 and 100 clamp to the first and last samples.
    const struct {
        const char* what;
        double frame;
        Points expected;
    } cases[] = {{"start frame", 2, samplePoints(0)},
                 {"between samples", 5, mix(samplePoints(1), samplePoints(2), 0.5)},
                 {"a sample", 6, samplePoints(2)},
                 {"last sample", 8, samplePoints(3)},
                 {"before the start: the first", 0, samplePoints(0)},
                 {"after the end: the last", 100, samplePoints(3)}};
    for (const auto& c : cases) {
        std::vector<double> xyz;
        EXPECT_TRUE(cache.read(c.frame, 3, xyz, error)) << error;
        expectPoints(xyz, c.expected, c.what);
    }
    std::vector<double> xyz;
    // Four points from a three-point cache must fail, with the file name in the error.
    EXPECT_FALSE(cache.read(2, 4, xyz, error)) << "more points than cached";
    EXPECT_NE(error.find("body.pc2"), std::string::npos) << error;
    // A mesh without points reads none, between samples too (the sanitizer build checks the
    // empty reads).
    xyz.assign(3, 1.0);
    EXPECT_TRUE(cache.read(5, 0, xyz, error)) << error;
    EXPECT_TRUE(xyz.empty());
}

// Three sound caches are built and read once, then damaged one way at a time: named changes, each
// single byte flipped, each length cut, and counts that lie in the real files. Failures must come
// with a message. Where a damaged read still succeeds, the test requires finite values.
TEST_F(CacheFolder, DamagedCachesFailCleanly)
{
    // The narrow layout with floats and the wide layout with doubles: two of the four
    // combinations.
    const std::string mc = oneFileData(false, false);
    const std::string mcx = oneFileData(true, true);
    Bytes pc2;
    // Start frame 0, 1 frame per sample, two samples; reads at frame 0.5 need both samples.
    pc2.raw(std::string("POINTCACHE2\0", 12)).u32le(1).u32le(3).f32le(0.0f).f32le(1.0f).u32le(2);
    for (int k = 0; k < 2; ++k)
        for (const glm::dvec3& p : samplePoints(k))
            pc2.f32le(float(p.x)).f32le(float(p.y)).f32le(float(p.z));

    // Writes a description that matches the wide flag (mcx with doubles, mcc with floats) and the
    // given bytes as c.mc or c.mcx, then reads n points of 'shape' at 300 ticks. A failure must
    // set a non-empty error.
    auto readMc = [&](const std::string& bytes, bool wide, std::size_t n, std::vector<double>& xyz) {
        writeFileBytes(dir / "c.xml", description("OneFile", wide ? "mcx" : "mcc", "shape", 200, 200, 600,
                                                  wide ? "DoubleVectorArray" : "FloatVectorArray"));
        writeFileBytes(dir / (wide ? "c.mcx" : "c.mc"), bytes);
        std::string error;
        const bool ok = readMaya(dir / "c.xml", "shape", 300, n, xyz, error);
        if (!ok) {
            EXPECT_FALSE(error.empty());
        }
        return ok;
    };
    // Each call uses a fresh PointCache; read runs only if open succeeded.
    auto readPc2 = [&](const std::string& bytes, std::size_t n, std::vector<double>& xyz) {
        writeFileBytes(dir / "c.pc2", bytes);
        fbx::PointCache cache;
        std::string error;
        return cache.open(dir / "c.pc2", error) && cache.read(0.5, n, xyz, error);
    };
    std::vector<double> xyz;
    // The untouched data must read first, so each failure below comes from the one change made to
    // it.
    ASSERT_TRUE(readMc(mc, false, 3, xyz));
    ASSERT_TRUE(readMc(mcx, true, 3, xyz));
    ASSERT_TRUE(readPc2(pc2.s, 3, xyz));

    // Named faults.
    std::string badMagic = mc;
    // Turns the fourth byte of the file's first tag into '8', giving the tag named in the message.
    badMagic[3] = '8';
    EXPECT_FALSE(readMc(badMagic, false, 3, xyz)) << "FOR8 in a .mc file";
    // Wide data under the narrow description and extension; the next line tries the reverse.
    EXPECT_FALSE(readMc(mcx, false, 3, xyz)) << ".mcx data read as .mc";
    EXPECT_FALSE(readMc(mc, true, 3, xyz)) << ".mc data read as .mcx";
    std::string oldHeader = mc;
    // Replaces bytes 8 to 11, which the message names as the header group's type.
    oldHeader.replace(8, 4, "CACV");
    EXPECT_FALSE(readMc(oldHeader, false, 3, xyz)) << "header group of another type";
    // The channel holds 3 points, so a request for 4 fails.
    EXPECT_FALSE(readMc(mc, false, 4, xyz)) << "fewer points than the mesh";
    // Dropping the last 5 bytes ends the file inside its last block.
    EXPECT_FALSE(readMc(mc.substr(0, mc.size() - 5), false, 3, xyz)) << "cut inside the last block";
    std::string pc2Magic = pc2.s;
    // Changes the first byte of the signature.
    pc2Magic[0] = 'Q';
    EXPECT_FALSE(readPc2(pc2Magic, 3, xyz)) << "pc2 magic";
    EXPECT_FALSE(readPc2(pc2.s, 4, xyz)) << "pc2 fewer points than the mesh";
    // One byte short of the last sample.
    EXPECT_FALSE(readPc2(pc2.s.substr(0, pc2.s.size() - 1), 3, xyz)) << "pc2 truncated";
    Bytes hugePc2;
    // Claims 0x7fffffff points and 0x7fffffff samples in a file of only its 32 header bytes; open
    // or read must refuse it.
    hugePc2.raw(std::string("POINTCACHE2\0", 12)).u32le(1).u32le(0x7fffffff).f32le(0).f32le(1).u32le(0x7fffffff);
    EXPECT_FALSE(readPc2(hugePc2.s, 3, xyz)) << "counts far beyond the file";
    std::string error;
    // A sound description and data file, read for a channel the description does not list.
    writeFileBytes(dir / "c.xml", description("OneFile", "mcc", "shape", 200, 200, 600));
    writeFileBytes(dir / "c.mc", mc);
    EXPECT_FALSE(readMaya(dir / "c.xml", "missing", 300, 3, xyz, error)) << "channel not described";
    fs::remove(dir / "c.mc");
    EXPECT_FALSE(readMaya(dir / "c.xml", "shape", 300, 3, xyz, error)) << "no data file";
    // With the data file gone, the error must name c.mc.
    EXPECT_NE(error.find("c.mc"), std::string::npos) << error;
    // A description cut off inside an attribute.
    writeFileBytes(dir / "c.xml", "<Autodesk_Cache_File><cacheType Type=\"OneFile\" Format=");
    EXPECT_FALSE(readMaya(dir / "c.xml", "shape", 300, 3, xyz, error)) << "malformed description";

    // Every cut and every flipped byte: a clean failure or values that a sound file holds.
    // The file is shrunk and patched in place (rewriting it each time is slow on a busy disk).
    auto plausible = [](const std::vector<double>& v) {
        for (double d : v)
            if (!std::isfinite(d))
                return false;
        return true;
    };
    // Overwrites one byte in place. Opening with in | out updates the file without truncating it,
    // so the other bytes stay as written.
    auto patch = [](const fs::path& path, std::size_t at, char value) {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(std::streamoff(at));
        f.put(value);
    };
    // For each layout, every byte is flipped by XOR 0xa5, read once and put back; XOR with a
    // nonzero value changes any byte, and the result of these flipped reads is not checked. Then
    // the file is cut one byte shorter each round, and any read that succeeds must be plausible.
    for (const auto& [bytes, wide] : {std::pair{mc, false}, std::pair{mcx, true}}) {
        const fs::path data = dir / (wide ? "c.mcx" : "c.mc");
        std::vector<double> v;
        // Rewrites the description and data file, since the checks above left other contents in
        // the folder.
        ASSERT_TRUE(readMc(bytes, wide, 3, v));
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            patch(data, at, char(bytes[at] ^ 0xa5));
            std::string error;
            readMaya(dir / "c.xml", "shape", 300, 3, v, error);
            patch(data, at, bytes[at]);
        }
        // cut-- > 0 starts at size - 1 and ends at 0. resize_file only shrinks the file here, and
        // it is not restored between rounds.
        for (std::size_t cut = bytes.size(); cut-- > 0;) {
            fs::resize_file(data, cut);
            std::string error;
            if (readMaya(dir / "c.xml", "shape", 300, 3, v, error)) {
                EXPECT_TRUE(plausible(v)) << "cut " << cut;
            }
        }
    }
    // Maya's own files of one frame (.mc and .mcx), read at their frame: every flipped byte,
    // every cut, and counts that lie.
    const struct {
        const char* folder;
        const char* file;
        // The read time in ticks for the file's frame.
        double ticks;
        std::size_t sizeAt;        // where the first channel's point count lies
        std::size_t headerSizeAt;  // the last byte of the header group's size
    } real[] = {{"sine_mcmf_undersample", "cacheFrame1.mc", 250, 0x58, 7},
                {"sine_mxmd_oversample", "cacheFrame10.mcx", 2500, 0xa0, 15}};
    for (const auto& r : real) {
        const fs::path folder = dir / r.folder, data = folder / r.file;
        fs::copy(kRealCaches / r.folder, folder);
        // The copy may keep the data folder's permissions; adding owner write lets patch and
        // resize_file change the copy.
        fs::permissions(data, fs::perms::owner_write, fs::perm_options::add);
        const std::string bytes = fileBytes(data);
        std::vector<double> v;
        std::string error;
        ASSERT_TRUE(readMaya(folder / "cache.xml", "pCubeShape2", r.ticks, 36, v, error)) << error;
        // The count field's fourth byte holds 36, the channel's point count; the lies below patch
        // this field.
        ASSERT_EQ(bytes[r.sizeAt + 3], 36) << r.file;
        // Three lies, each of which must fail with the file's name in the error. The count's low
        // byte becomes 37, one more than the data holds. The count's first byte becomes 0x7f,
        // making the count far larger. The last byte of the header group's size becomes 0x7f,
        // which points past the end of the file.
        const struct {
            const char* what;
            std::size_t at;
            char value;
        } lies[] = {{"point count beyond the data", r.sizeAt + 3, 37},
                    {"point count of a far larger channel", r.sizeAt, '\x7f'},
                    {"header group beyond the file", r.headerSizeAt, '\x7f'}};
        for (const auto& lie : lies) {
            patch(data, lie.at, lie.value);
            EXPECT_FALSE(readMaya(folder / "cache.xml", "pCubeShape2", r.ticks, 36, v, error))
                << r.file << ": " << lie.what;
            EXPECT_NE(error.find(r.file), std::string::npos) << error;
            // Restores the byte, so each lie is tested alone.
            patch(data, lie.at, bytes[lie.at]);
        }
        // Unlike the synthetic files, these real files are checked after each flip: a read that
        // still succeeds must give finite values.
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            patch(data, at, char(bytes[at] ^ 0xa5));
            if (readMaya(folder / "cache.xml", "pCubeShape2", r.ticks, 36, v, error)) {
                EXPECT_TRUE(plausible(v)) << r.file << " flipped at " << at;
            }
            patch(data, at, bytes[at]);
        }
        for (std::size_t cut = bytes.size(); cut-- > 0;) {
            fs::resize_file(data, cut);
            if (readMaya(folder / "cache.xml", "pCubeShape2", r.ticks, 36, v, error)) {
                EXPECT_TRUE(plausible(v)) << r.file << " cut at " << cut;
            }
        }
    }
    // Rewrites the sound point cache, since readPc2 above left the last damaged bytes in it.
    writeFileBytes(dir / "c.pc2", pc2.s);
    // Flips only the 32 header bytes: the 12 of the signature and five 4-byte fields. The outcome
    // is not checked.
    for (std::size_t at = 0; at < 32; ++at) {
        patch(dir / "c.pc2", at, char(pc2.s[at] ^ 0xa5));
        fbx::PointCache cache;
        std::string error;
        if (cache.open(dir / "c.pc2", error))
            cache.read(0.5, 3, xyz, error);
        patch(dir / "c.pc2", at, pc2.s[at]);
    }
    // The file is 104 bytes: 32 of header and 2 samples of 3 points of 12 bytes each. Any cut
    // drops part of the header or of the second sample, which the read at 0.5 needs, so every cut
    // must fail.
    for (std::size_t cut = pc2.s.size(); cut-- > 0;) {
        fs::resize_file(dir / "c.pc2", cut);
        fbx::PointCache cache;
        std::string error;
        EXPECT_FALSE(cache.open(dir / "c.pc2", error) && cache.read(0.5, 3, xyz, error)) << "pc2 cut " << cut;
    }
}

// findCacheFile tries the absolute name first. It then tries the relative name under the cache's
// folder, with backslashes taken as separators. When neither file exists it gives an empty path.
TEST_F(CacheFolder, CacheFilesAreFoundByAbsoluteNameFirstThenRelative)
{
    writeFileBytes(dir / "abs" / "a.pc2", "absolute");
    writeFileBytes(dir / "fbx" / "caches" / "a.pc2", "relative");
    fbx::Cache cache;
    cache.folder = dir / "fbx";
    cache.fileName = "caches\\a.pc2";  // as files written on Windows store it
    cache.absoluteFileName = (dir / "abs" / "a.pc2").string();
    EXPECT_EQ(fbx::findCacheFile(cache), dir / "abs" / "a.pc2");
    // An absolute name that does not exist falls back to the relative one.
    cache.absoluteFileName = "C:/elsewhere/a.pc2";
    EXPECT_EQ(fbx::findCacheFile(cache), dir / "fbx" / "caches" / "a.pc2");
    // When neither name exists, the result is an empty path.
    cache.fileName = "caches/b.pc2";
    EXPECT_TRUE(fbx::findCacheFile(cache).empty());
}

// ---------------------------------------------------------------------------------------------
// Through an FBX file and the character's deformation.

namespace {

// Five points; triangle (3, 0, 1) has material 0 and triangle (1, 4, 2) material 1, so the
// split gives parts of points {0, 1, 3} and {1, 2, 4}. coordSign -1 makes the import mirror x.
std::string cachedFbx(const std::string& cacheFile, const std::string& absoluteFile, int format,
                      const std::string& channel, int coordSign)
{
    // Polygon ends are stored as -(index + 1), so 3, 0, -2 is triangle (3, 0, 1) and 1, 4, -3 is
    // triangle (1, 4, 2).
    return fbxtext::header(100, 6, {1, 1, 2, 1, 0, coordSign}) + R"(Objects:  {
	Geometry: 100, "Geometry::body", "Mesh" {
		Vertices: *15 {
			a: 0,0,0,1,0,0,1,1,0,0,1,0,2,0,0
		}
		PolygonVertexIndex: *6 {
			a: 3,0,-2,1,4,-3
		}
		LayerElementMaterial: 0 {
			Version: 101
			Name: ""
			MappingInformationType: "ByPolygon"
			ReferenceInformationType: "IndexToDirect"
			Materials: *2 {
				a: 0,1
			}
		}
	}
	Model: 200, "Model::body", "Mesh" {
		Version: 232
	}
	Material: 500, "Material::red", "" {
	}
	Material: 501, "Material::blue", "" {
	}
	Deformer: 300, "Deformer::bodyCache", "VertexCacheDeformer" {
		Version: 100
		Properties70:  {
			P: "Active", "bool", "", "",1
			P: "ChannelName", "KString", "", "", ")" +
           channel + R"("
		}
	}
	Cache: 400, "Cache::bodyCache", "" {
		Version: 100
		Properties70:  {
			P: "CacheFileName", "KString", "", "", ")" +
           cacheFile + R"("
			P: "CacheAbsoluteFileName", "KString", "", "", ")" +
           absoluteFile + R"("
			P: "CacheFileType", "enum", "", "",)" +
           std::to_string(format) + R"(
		}
	}
}
Connections:  {
	C: "OO",100,200
	C: "OO",200,0
	C: "OO",500,200
	C: "OO",501,200
	C: "OO",300,100
	C: "OO",400,300
}
)";
}

// Cached frame k: the mesh's points moved by (10k, 0, k).
Points cachedFrame(int k)
{
    // Example: cachedFrame(1) moves point 4 from (2, 0, 0) to (12, 0, 1). The five base points all
    // differ, so each can be found by its position.
    const Points base = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
    Points out;
    for (const glm::dvec3& p : base)
        out.push_back(p + glm::dvec3(10.0 * k, 0, k));
    return out;
}

// 6000 ticks to the second, so tick 200 is 1/30 s, one frame of the 200-tick frames in these
// descriptions.
fbx::Time ticksToTime(double ticks) { return fbx::Time(ticks * double(fbx::kUnitsPerSecond / 6000)); }

// Imports and prepares as the character does (without the GL caches), then poses every mesh.
std::unique_ptr<fbx::Scene> importPrepared(const fs::path& path)
{
    std::string error;
    auto scene = fbx::importScene(path, error);
    EXPECT_NE(scene, nullptr) << error;
    if (!scene)
        return scene;
    scene->convertAxisSystem(fbx::AxisSystem::openGL());
    scene->convertUnit(1.0);
    scene->triangulate();
    scene->splitMeshesPerMaterial();
    return scene;
}

// The scene's one cache object: a Maya cache under the names the file gives.
void expectOneMayaCache(const fbx::Scene& scene, const std::string& fileName, const std::string& absoluteFileName)
{
    // The ASSERT comes first, so with an empty cache list the helper returns before caches[0] is
    // indexed.
    ASSERT_EQ(scene.caches.size(), 1u);
    EXPECT_EQ(scene.caches[0]->fileName, fileName);
    EXPECT_EQ(scene.caches[0]->absoluteFileName, absoluteFileName);
    EXPECT_EQ(scene.caches[0]->format, fbx::CacheFormat::Maya);
}

// Starts from the mesh's control points and lets DeformMesh move them in place for time t. Every
// mesh posed through this helper must report a deformation.
character::VertexArray pose(const fbx::Scene& scene, const fbx::Mesh& mesh, fbx::Time t)
{
    character::VertexArray v = mesh.controlPoints;
    EXPECT_TRUE(character::HasDeformation(mesh));
    character::DeformMesh(scene, mesh, t, nullptr, glm::dmat4(1.0), v);
    return v;
}

}  // namespace

// A one-file cache of three samples of five points, read through an imported scene. The absolute
// cache name does not exist, so the relative caches/body.xml is used. Both handedness settings are
// tried.
TEST_F(CacheFolder, FbxSceneKeepsTheCacheAndItsSplitPartsReadTheirPoints)
{
    std::string mc = header(false, 200, 600);
    for (int k = 0; k < 3; ++k)
        mc +=
            group(false, "MYCH",
                  block(false, "TIME", int32(200 + 200 * k)) + channelEntry(false, "bodyShape", cachedFrame(k), false));
    writeFileBytes(dir / "caches" / "body.mc", mc);
    writeFileBytes(dir / "caches" / "body.xml", description("OneFile", "mcc", "bodyShape", 200, 200, 600));

    for (const int coordSign : {1, -1}) {
        writeFileBytes(dir / "scene.fbx",
                       cachedFbx("caches/body.xml", "/nonexistent/body.xml", 2, "bodyShape", coordSign));
        auto scene = importPrepared(dir / "scene.fbx");
        ASSERT_NE(scene, nullptr);
        expectOneMayaCache(*scene, "caches/body.xml", "/nonexistent/body.xml");
        ASSERT_EQ(scene->meshes.size(), 2u) << "split per material";
        const double mirror = coordSign;  // the import mirrors x when the handedness differs
        // Point j of part m comes from source point partPoints[m][j], so each part's pose must
        // equal those source points of the cached frame.
        const std::vector<std::vector<int>> partPoints = {{0, 1, 3}, {1, 2, 4}};
        for (std::size_t m = 0; m < 2; ++m) {
            const fbx::Mesh& part = *scene->meshes[m];
            ASSERT_EQ(part.vertexCaches.size(), 1u) << "the part keeps the cache deformer";
            EXPECT_EQ(part.vertexCaches[0]->channelName, "bodyShape");
            EXPECT_TRUE(part.skins.empty());
            // Halfway is (500 - 400) / 200 = 0.5 between samples 1 and 2; ticks 0 and 9000 clamp
            // to the first and last samples.
            const struct {
                const char* what;
                double ticks;
                Points expected;
            } cases[] = {{"a stored sample", 400, cachedFrame(1)},
                         {"halfway", 500, mix(cachedFrame(1), cachedFrame(2), 0.5)},
                         {"before the first sample", 0, cachedFrame(0)},
                         {"after the last sample", 9000, cachedFrame(2)}};
            for (const auto& c : cases) {
                const character::VertexArray v = pose(*scene, part, ticksToTime(c.ticks));
                ASSERT_EQ(v.size(), 3u);
                for (std::size_t j = 0; j < 3; ++j) {
                    // The mirror applies to the cached positions, so with coordSign -1 the
                    // expected x is negated.
                    const glm::dvec3 e = c.expected[std::size_t(partPoints[m][j])] * glm::dvec3(mirror, 1, 1);
                    for (int a = 0; a < 3; ++a)
                        EXPECT_NEAR(v[j][a], e[a], 1e-6) << c.what << " part " << m << " point " << j;
                    // w must stay 1 after the cache sets the position.
                    EXPECT_EQ(v[j].w, 1.0);
                }
            }
        }
    }
}

TEST_F(CacheFolder, FbxPointCacheAndBrokenCachesLeaveOrMoveThePoints)
{
    // A point cache of two samples from frame 0 (30 per second in the default time mode).
    Bytes pc2;
    // Header: 5 points, start frame 0, 1 frame per sample and 2 samples. Sample k holds
    // cachedFrame(k), so frame 1 moves every point by (10, 0, 1).
    pc2.raw(std::string("POINTCACHE2\0", 12)).u32le(1).u32le(5).f32le(0.0f).f32le(1.0f).u32le(2);
    for (int k = 0; k < 2; ++k)
        for (const glm::dvec3& p : cachedFrame(k))
            pc2.f32le(float(p.x)).f32le(float(p.y)).f32le(float(p.z));
    writeFileBytes(dir / "body.pc2", pc2.s);
    // Short: four points of a five-point mesh.
    writeFileBytes(dir / "short.pc2",
                   pc2.s.substr(0, 16) + Bytes().u32le(4).f32le(0).f32le(1).u32le(1).s + std::string(48, '\0'));
    // short.pc2 keeps the first 16 bytes (signature and version), then claims 4 points, start 0,
    // rate 1 and one sample, followed by 48 zero bytes, which is four points of 12 bytes. cut.pc2
    // drops the last 7 bytes of body.pc2.
    writeFileBytes(dir / "cut.pc2", pc2.s.substr(0, pc2.s.size() - 7));
    // A one-sample cache at 200 ticks, which is 1/30 s, holding cachedFrame(1).
    std::string mc = header(false, 200, 200) +
                     group(false, "MYCH",
                           block(false, "TIME", int32(200)) + channelEntry(false, "bodyShape", cachedFrame(1), false));
    writeFileBytes(dir / "body.mc", mc);
    writeFileBytes(dir / "body.xml", description("OneFile", "mcc", "bodyShape", 200, 200, 200));

    // Frame 1 at the 30 frames per second named above.
    const fbx::Time frame1 = fbx::kUnitsPerSecond / 30;
    // moves says whether the points must shift by (10, 0, 1) at frame 1; in every other case they
    // must stay at their control points. The format-2 case asks for a Maya cache from a .pc2 file,
    // and the last case uses body.xml with a channel it does not describe.
    const struct {
        const char* what;
        std::string file, absolute, channel;
        int format;
        bool moves;
    } cases[] = {
        {"point cache, relative name", "body.pc2", "", "", 1, true},
        {"point cache, absolute name", "missing.pc2", (dir / "body.pc2").string(), "", 1, true},
        {"missing file", "missing.pc2", "/nonexistent/missing.pc2", "", 1, false},
        {"fewer points than the mesh", "short.pc2", "", "", 1, false},
        {"truncated", "cut.pc2", "", "", 1, false},
        {"wrong format for the file", "body.pc2", "", "bodyShape", 2, false},
        {"channel missing", "body.xml", "", "otherShape", 2, false},
    };
    for (const auto& c : cases) {
        writeFileBytes(dir / "scene.fbx", cachedFbx(c.file, c.absolute, c.format, c.channel, 1));
        auto scene = importPrepared(dir / "scene.fbx");
        ASSERT_NE(scene, nullptr);
        // Each material's part is posed and compared point by point with its own control points.
        // Through pose, every part must also report a deformation, including parts whose cache
        // cannot be read.
        for (const fbx::Mesh* part : scene->meshes) {
            const character::VertexArray v = pose(*scene, *part, frame1);
            for (std::size_t j = 0; j < v.size(); ++j) {
                const glm::dvec3 p(part->controlPoints[j]);
                const glm::dvec3 expected = c.moves ? p + glm::dvec3(10, 0, 1) : p;
                for (int a = 0; a < 3; ++a)
                    EXPECT_NEAR(v[j][a], expected[a], 1e-6) << c.what << " point " << j;
            }
        }
    }
}

TEST_F(CacheFolder, MayaFbx61FileDrivesItsMeshFromItsCache)
{
    // Maya's FBX 6.1 export: the deformers hang on the model, the cache object on the first
    // deformer (positions) and the second (normals); its relative name has backslashes.
    fs::copy_file(fs::path(TRELLUME_TEST_DATA_DIR) / "maya_cache_sine_6100_ascii_excerpt.fbx", dir / "scene.fbx");
    // The folder and file names match the scene's relative cache name, so the reads must find the
    // files under that relative path.
    const fs::path caches = dir / "maya_cache_sine_6100_ascii_fpc";
    fs::create_directories(caches);
    // cache.xml and cache.mcx are renamed together, which keeps the data file's stem equal to the
    // description's.
    fs::copy_file(kRealCaches / "sine_mxsf_regular" / "cache.xml", caches / "pCubeShape1.xml");
    fs::copy_file(kRealCaches / "sine_mxsf_regular" / "cache.mcx", caches / "pCubeShape1.mcx");
    auto scene = importPrepared(dir / "scene.fbx");
    ASSERT_NE(scene, nullptr);
    expectOneMayaCache(*scene, "maya_cache_sine_6100_ascii_fpc\\pCubeShape1.xml",
                       "D:\\Dev\\clean\\ufbx\\data\\maya_cache_sine_6100_ascii_fpc\\pCubeShape1.xml");
    ASSERT_EQ(scene->meshes.size(), 1u);
    const fbx::Mesh& mesh = *scene->meshes[0];
    ASSERT_EQ(mesh.controlPoints.size(), 36u);
    // The model carries two deformers, positions first and normals second; only the first is
    // checked by its channel name.
    ASSERT_EQ(mesh.vertexCaches.size(), 2u);
    EXPECT_EQ(mesh.vertexCaches[0]->channelName, "pCubeShape1");
    // Only the pCubeShape1 entries of sine_mxsf_regular apply. The posed points are flattened to
    // x, y, z so that expectReference can check them.
    for (const Reference& r : kReferences) {
        if (std::string(r.folder) != "sine_mxsf_regular" || std::string(r.channel) != "pCubeShape1")
            continue;
        const character::VertexArray v = pose(*scene, mesh, secondsToTime(r.seconds));
        std::vector<double> xyz;
        for (const glm::dvec4& p : v)
            xyz.insert(xyz.end(), {p.x, p.y, p.z});
        expectReference(xyz, r, "FBX 6.1 at " + std::to_string(r.seconds) + " s");
    }
}

TEST(FbxVertexCache, SplitPartsKeepTheirOwnBlendWeights)
{
    // Blend weights cover points 0 and 1 only. The part of triangle (3, 0, 1) must blend its
    // points 0 and 1 and leave point 3 where it is, as the whole mesh does.
    fbx::Scene scene;
    // The scene is built in code, with the same five points and two triangles as cachedFbx and one
    // material per triangle.
    fbx::Node* node = scene.createNode("body", nullptr);
    fbx::Mesh* mesh = scene.createMesh("body", node);
    for (const glm::dvec3& p : cachedFrame(0))
        mesh->controlPoints.push_back(glm::dvec4(p, 1.0));
    mesh->addPolygon({3, 0, 1});
    mesh->addPolygon({1, 4, 2});
    fbx::LayerElement<int> materials;
    materials.mapping = fbx::Mapping::ByPolygon;
    materials.reference = fbx::Reference::Direct;
    materials.direct = {0, 1};
    mesh->materials = {materials};
    node->materials = {scene.createMaterial("red"), scene.createMaterial("blue")};
    // A skeleton bone turned 90 degrees about z, driving all five points with weight 1.
    fbx::Node* bone = scene.createNode("bone", nullptr);
    bone->attribute = fbx::AttributeType::Skeleton;
    bone->rotation = {0, 0, 90};
    fbx::Skin* skin = scene.createSkin(mesh);
    // Blend skinning with a blend weight of 0.25 for point 0 and 0.75 for point 1; points 2 to 4
    // have none.
    skin->type = fbx::SkinningType::Blend;
    skin->blendWeights = {0.25, 0.75};
    fbx::Cluster* cluster = scene.createCluster(skin, bone);
    cluster->indices = {0, 1, 2, 3, 4};
    cluster->weights = {1, 1, 1, 1, 1};

    // The whole mesh, posed before the split, with its point 3 pushed off so it shows.
    character::VertexArray whole = mesh->controlPoints;
    // Point 3 is placed far off at (7, 7, 7), so its result shows whether skinning moved it.
    whole[3] = glm::dvec4(7, 7, 7, 1);
    // Skins the whole mesh before the split, giving the reference each part must match.
    character::ApplySkin(scene, glm::dmat4(1.0), *mesh, 0, whole);

    scene.splitMeshesPerMaterial();
    ASSERT_EQ(scene.meshes.size(), 2u);
    for (const fbx::Mesh* part : scene.meshes) {
        character::VertexArray v = part->controlPoints;
        // In each part, the point at (0, 1, 0), source point 3, is moved the same way; only the
        // part of triangle (3, 0, 1) holds it.
        for (std::size_t j = 0; j < v.size(); ++j)
            if (glm::dvec3(v[j]) == glm::dvec3(0, 1, 0))
                v[j] = glm::dvec4(7, 7, 7, 1);
        character::ApplySkin(scene, glm::dmat4(1.0), *part, 0, v);
        for (std::size_t j = 0; j < v.size(); ++j) {
            // The source point of part point j, found by its position.
            std::size_t source = 0;
            // The five source points are distinct, so at most one matches. If none matches, source
            // stays 0.
            for (std::size_t i = 0; i < mesh->controlPoints.size(); ++i)
                if (mesh->controlPoints[i] == part->controlPoints[j])
                    source = i;
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(v[j][a], whole[source][a], 1e-9)
                    << part->name << " point " << j << " (source " << source << ")";
        }
    }
}
