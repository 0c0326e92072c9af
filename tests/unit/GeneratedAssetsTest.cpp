// The stand-in assets written by tools/assetgen at build time: sizes and kinds the engine
// expects, mesh counts and extents, and byte-identical output from run to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <mpg123.h>
#include <stb_image.h>
#include <glm/glm.hpp>

#include "FileBytes.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Folder the build wrote the assets into, fixed at compile time; every asset path below starts
// from it, except the music copy looked up in the working directory.
const std::string kGenerated = TRELLUME_GENERATED_DIR;

// Decoded image with the file's own channel count; pixels stays empty when decoding fails, which
// the tests use as the failure signal.
struct Picture {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> pixels;  // as stored, `channels` per pixel
};

// Decodes with stb_image; the final 0 asks for the channels as stored, so a 4-channel PNG keeps
// its alpha. The copy is width × height × channels bytes, e.g. 1600 × 1200 × 4 = 7,680,000 for
// intro6.png, and is taken before the stb buffer is freed.
Picture decode(const std::string& name)
{
    const std::string bytes = fileBytes(kGenerated + "/texture/" + name);
    Picture p;
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                                &p.width, &p.height, &p.channels, 0);
    if (data) {
        p.pixels.assign(data, data + std::size_t(p.width) * p.height * p.channels);
        stbi_image_free(data);
    }
    return p;
}

// Expected dimensions and channel count for one generated picture.
struct PictureCase {
    const char* name;
    int width, height, channels;
};

// Every picture checked, with its expected size; the slide test below treats the 1600-wide entries
// as the slides.
const PictureCase kPictures[] = {
    // clang-format off
    {"cyborgbody_female_G.png", 1024, 1024, 3}, {"DRAVOK.jpg", 1024, 1024, 3}, {"earth.png", 1024, 512, 3},
    {"credit2.png", 1600, 1200, 3},  {"greetings.png", 1600, 1200, 4}, {"clear.png", 1600, 1200, 3},
    {"intro2b.png", 1600, 1200, 3},  {"intro3.png", 1600, 1200, 3},    {"intro4.png", 1600, 1200, 3},
    {"intro5.png", 1600, 1200, 3},   {"intro6.png", 1600, 1200, 4},    {"intro7.png", 1600, 1200, 4},
    {"intro8.png", 1600, 1200, 3},   {"intro8b.png", 1600, 1200, 3},   {"ai.png", 1600, 1200, 3},
    {"logotulvek.png", 1600, 1200, 3}, {"kelvaro.png", 1600, 1200, 3}, {"title.png", 1600, 1200, 3},
    // clang-format on
};

// SCOPED_TRACE names the file in any failure, and the ASSERT returns from the whole test at the
// first file that fails to decode.
TEST(GeneratedAssets, PicturesHaveTheListedSizesAndChannels)
{
    for (const auto& c : kPictures) {
        SCOPED_TRACE(c.name);
        const Picture p = decode(c.name);
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.channels, c.channels);
    }
}

// Slides are light marks on black: the background (corners, letterbox rows) is black, and
// every slide but the clear one has bright pixels.
TEST(GeneratedAssets, SlidesAreLightOnBlack)
{
    for (const auto& c : kPictures) {
        // Width alone tells slides from textures: the 1024-wide entries are skipped.
        if (c.width != 1600)
            continue;  // the slides
        SCOPED_TRACE(c.name);
        const Picture p = decode(c.name);
        ASSERT_FALSE(p.pixels.empty());
        int brightest = 0;
        std::size_t lit = 0;
        // Steps one pixel at a time for any channel count but reads only red, green and blue, so
        // alpha never counts as brightness; a pixel is lit when its brightest channel exceeds 128.
        for (std::size_t i = 0; i < p.pixels.size(); i += p.channels) {
            const int v = std::max({p.pixels[i], p.pixels[i + 1], p.pixels[i + 2]});
            brightest = std::max(brightest, v);
            lit += v > 128;
        }
        // Nine sample points: rows 0, 100 and the last, each at the left edge, middle and right
        // edge; each must have R+G+B of zero.
        for (int y : {0, 100, p.height - 1})
            for (int x : {0, p.width / 2, p.width - 1}) {
                const std::size_t i = (std::size_t(y) * p.width + x) * p.channels;
                EXPECT_EQ(p.pixels[i] + p.pixels[i + 1] + p.pixels[i + 2], 0) << x << "," << y;
            }
        // clear.png must be black throughout; the others need a pixel above 200, more than 2000
        // lit pixels, and fewer than a quarter lit, i.e. under 480,000 of 1600 × 1200.
        if (std::string(c.name) == "clear.png") {
            EXPECT_EQ(brightest, 0);
        } else {
            EXPECT_GT(brightest, 200);
            EXPECT_GT(lit, 2000u);                             // more than a speck
            EXPECT_LT(lit, p.pixels.size() / p.channels / 4);  // mostly background
        }
        if (c.channels == 4) {  // alpha follows the marks: clear on the background
            // Index 3 is the alpha of the top-left pixel, a background corner.
            EXPECT_EQ(p.pixels[3], 0);
        }
    }
}

// The cloud map is read in its red channel and tiled across longitude.
TEST(GeneratedAssets, EarthIsAVariedCloudMapThatWrapsInLongitude)
{
    // The red lookup assumes three channels, as listed for earth.png: pixel x of row y sits at (y
    // × width + x) × 3.
    const Picture p = decode("earth.png");
    ASSERT_EQ(p.width, 1024);
    double sum = 0, sumSq = 0, seam = 0, neighbour = 0;
    for (int y = 0; y < p.height; ++y) {
        auto red = [&](int x) { return double(p.pixels[(std::size_t(y) * p.width + x) * 3]); };
        for (int x = 0; x < p.width; ++x) {
            sum += red(x);
            sumSq += red(x) * red(x);
        }
        // Per row, the jump across the wrap from the last column to the first is summed, alongside
        // the jump between columns 511 and 512 as a reference.
        seam += std::abs(red(0) - red(p.width - 1));
        neighbour += std::abs(red(p.width / 2) - red(p.width / 2 - 1));
    }
    // Standard deviation from the running sums as √(E[x²] − mean²).
    const double n = double(p.width) * p.height, mean = sum / n, sd = std::sqrt(sumSq / n - mean * mean);
    EXPECT_GT(mean, 40.0);
    EXPECT_LT(mean, 180.0);
    EXPECT_GT(sd, 30.0);
    // Across the seam the map changes no more than between two neighbours elsewhere.
    EXPECT_LT(seam, 2.0 * neighbour + p.height);
}

// Holds only what the tests check: positions and normals as read, texture coordinates only
// counted, faces as zero-based position and normal indices with the material active at the time,
// every usemtl in file order including repeats, group names, the material library name and a byte
// count.
struct Obj {
    std::vector<glm::dvec3> positions, normals;
    std::size_t texCoords = 0;
    struct Face {
        std::vector<int> p, n;
        std::string material;
    };
    std::vector<Face> faces;
    std::vector<std::string> groups, materials;
    std::string mtllib;
    std::size_t bytes = 0;
};

// Parses line by line, choosing on the first word; other tags and comments are ignored. A file
// that cannot be opened yields an empty Obj, so the count checks then fail.
Obj readObj(const std::string& path)
{
    Obj o;
    std::ifstream in(path);
    std::string line, current;
    while (std::getline(in, line)) {
        // Adds one for the newline getline strips, so this equals the file size when every line
        // ends in a newline.
        o.bytes += line.size() + 1;
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "v") {
            glm::dvec3 v;
            s >> v.x >> v.y >> v.z;
            o.positions.push_back(v);
        } else if (tag == "vt") {
            ++o.texCoords;
        } else if (tag == "vn") {
            glm::dvec3 v;
            s >> v.x >> v.y >> v.z;
            o.normals.push_back(v);
        } else if (tag == "g") {
            // Keeps everything after "g " as the group name.
            o.groups.push_back(line.substr(2));
        } else if (tag == "usemtl") {
            // current stays set until the next usemtl, so each following face records it.
            s >> current;
            o.materials.push_back(current);
        } else if (tag == "mtllib") {
            s >> o.mtllib;
        } else if (tag == "f") {
            Obj::Face f;
            f.material = current;
            std::string corner;
            while (s >> corner) {
                int p = 0, t = 0, n = 0;
                // Reads p/t/n corners; when fewer than three numbers parse, the missing ones stay
                // 0, so a corner without a normal index stores -1. A token with no leading number
                // is skipped.
                if (std::sscanf(corner.c_str(), "%d/%d/%d", &p, &t, &n) < 1)
                    continue;
                // OBJ indices start at 1; stored ones start at 0.
                f.p.push_back(p - 1);
                f.n.push_back(n - 1);
            }
            o.faces.push_back(std::move(f));
        }
    }
    return o;
}

// Newell's method: the summed cross terms give a vector normal to the polygon, twice its area
// long, pointing by the right-hand rule over the corner order. For the square
// (0,0,0),(1,0,0),(1,1,0),(0,1,0), only the edge from (1,1) to (0,1) adds to z: (1−0)×(1+1) = 2,
// giving (0,0,2).
glm::dvec3 newell(const Obj& o, const Obj::Face& f)
{
    glm::dvec3 n(0.0);
    for (std::size_t i = 0; i < f.p.size(); ++i) {
        const glm::dvec3 a = o.positions[f.p[i]], b = o.positions[f.p[(i + 1) % f.p.size()]];
        n += glm::dvec3((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
    }
    return n;
}

// Exact counts for the room mesh: no normals, one group, only quads and triangles, and every
// position at the same listed distance from the origin.
TEST(GeneratedAssets, RoomIsTheListedUvSphere)
{
    const Obj room = readObj(kGenerated + "/objects/room.obj");
    EXPECT_EQ(room.positions.size(), 266u);
    EXPECT_EQ(room.texCoords, 323u);
    EXPECT_TRUE(room.normals.empty());
    EXPECT_EQ(room.groups.size(), 1u);
    std::size_t quads = 0, triangles = 0;
    for (const auto& f : room.faces) {
        quads += f.p.size() == 4;
        triangles += f.p.size() == 3;
        // Wound counter-clockwise seen from outside, so recalculated normals point outwards.
        glm::dvec3 centre(0.0);
        // centre is the sum of the corners, not their mean, since only its direction matters; with
        // the sphere centred on the origin, a positive dot with the Newell vector means the face
        // points away from it.
        for (int i : f.p)
            centre += room.positions[i];
        EXPECT_GT(glm::dot(newell(room, f), centre), 0.0);
    }
    EXPECT_EQ(quads, 233u);
    EXPECT_EQ(triangles, 48u);
    // 233 + 48 = 281, so no face has any other corner count.
    EXPECT_EQ(quads + triangles, room.faces.size());
    for (const auto& p : room.positions)
        EXPECT_NEAR(glm::length(p), 194.182116, 1e-4);
}

TEST(GeneratedAssets, ShipHasTheListedShape)
{
    const Obj ship = readObj(kGenerated + "/objects/ship.obj");
    // Each count may drift within 5% of the listed value: 175062 passes anywhere from 166308.9 to
    // 183815.1.
    auto near = [](double value, double listed) { return std::abs(value - listed) <= 0.05 * listed; };
    EXPECT_PRED2(near, double(ship.positions.size()), 175062.0);
    EXPECT_PRED2(near, double(ship.texCoords), 181467.0);
    EXPECT_PRED2(near, double(ship.normals.size()), 25230.0);
    EXPECT_PRED2(near, double(ship.faces.size()), 70350.0);
    EXPECT_PRED2(near, double(ship.bytes), 14.6e6);
    EXPECT_FALSE(ship.mtllib.empty());
    // usemtl may repeat, so the names are sorted and deduplicated before counting three distinct
    // materials.
    std::vector<std::string> materials = ship.materials;
    std::sort(materials.begin(), materials.end());
    materials.erase(std::unique(materials.begin(), materials.end()), materials.end());
    EXPECT_EQ(materials.size(), 3u);

    // Bounds start at ±1e30 so the first position sets both.
    glm::dvec3 lo(1e30), hi(-1e30);
    for (const auto& p : ship.positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    EXPECT_NEAR(lo.x, -17.3, 0.1);
    EXPECT_NEAR(hi.x, 17.3, 0.1);
    EXPECT_NEAR(lo.y, -13.4, 0.1);
    EXPECT_NEAR(hi.y, 13.3, 0.1);
    EXPECT_NEAR(lo.z, -43.6, 0.1);
    EXPECT_NEAR(hi.z, 35.9, 0.1);

    std::size_t quads = 0, largest = 0, miswound = 0, unwound = 0;
    for (const auto& f : ship.faces) {
        quads += f.p.size() == 4;
        largest = std::max(largest, f.p.size());
        glm::dvec3 mean(0.0);
        // Sums the corner normals; a corner without a normal index reads as -1 and fails here
        // before it is used as an index.
        for (int n : f.n) {
            ASSERT_GE(n, 0);
            mean += ship.normals[n];
        }
        const glm::dvec3 area = newell(ship, f);
        // A face whose Newell vector is shorter than 1e-9 has almost no area and no reliable
        // winding; such faces are counted apart and must stay under 1%, while every other face
        // must agree in direction with its summed normals.
        if (glm::length(area) < 1e-9)
            ++unwound;
        else if (glm::dot(area, mean) <= 0.0)
            ++miswound;
    }
    // More than 90% quads, e.g. above 63315 of 70350 faces; the largest polygon must have exactly
    // 64 corners.
    EXPECT_GT(quads, ship.faces.size() * 9 / 10);
    EXPECT_EQ(largest, 64u);
    EXPECT_EQ(miswound, 0u);
    EXPECT_LT(unwound, ship.faces.size() / 100);
}

// Decodes like the music stream does and checks the length, format and a sound that rises
// from the quiet opening into the full middle and ends in silence.
TEST(GeneratedAssets, MusicIsSixMinutesOfStereoAt44k)
{
    // The music is read from the working directory when the program runs, so the copy there must
    // match the generated file byte for byte.
    ASSERT_TRUE(fs::exists("zemplo4.mp3")) << "the run directory lacks the music";
    EXPECT_EQ(fileBytes("zemplo4.mp3"), fileBytes(kGenerated + "/zemplo4.mp3"));

    // Opens the file with mpg123 and insists on signed 16-bit output, because the loop below reads
    // the buffer as shorts.
    mpg123_init();
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(mpg123_open(h, (kGenerated + "/zemplo4.mp3").c_str()), MPG123_OK);
    long rate = 0;
    int channels = 0, encoding = 0;
    ASSERT_EQ(mpg123_getformat(h, &rate, &channels, &encoding), MPG123_OK);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(channels, 2);
    ASSERT_EQ(encoding, MPG123_ENC_SIGNED_16);

    std::vector<double> energy;  // mean square per second of the left channel
    double acc = 0;
    std::size_t frames = 0;
    std::vector<unsigned char> buf(1 << 16);
    // Stops at the first mpg123_read result other than MPG123_OK, but only after handling what
    // that call delivered, so the final partial buffer still counts.
    for (;;) {
        std::size_t done = 0;
        const int r = mpg123_read(h, buf.data(), buf.size(), &done);
        const auto* s = reinterpret_cast<const short*>(buf.data());
        // done counts bytes, so done / 2 is the number of 16-bit samples; stepping by 2 over
        // interleaved stereo takes the left sample of each frame. Every 44100 frames closes one
        // second; a trailing partial second counts in frames but not in energy.
        for (std::size_t i = 0; i + 1 < done / 2; i += 2) {
            acc += double(s[i]) * s[i];
            if (++frames % 44100 == 0) {
                energy.push_back(acc / 44100);
                acc = 0;
            }
        }
        if (r != MPG123_OK)
            break;
    }
    mpg123_close(h);
    mpg123_delete(h);

    EXPECT_GE(double(frames) / 44100.0, 360.0);
    ASSERT_GE(energy.size(), 360u);
    // RMS over whole seconds [from, to) as the square root of the mean of their per-second mean
    // squares; rms(359, 360) is the last full second of six minutes.
    auto rms = [&](int from, int to) {
        double s = 0;
        for (int i = from; i < to; ++i)
            s += energy[i];
        return std::sqrt(s / (to - from));
    };
    EXPECT_GT(rms(0, 10), 300.0);                    // it is not silent from the start
    EXPECT_GT(rms(150, 170), 2.0 * rms(0, 10));      // the middle is fuller than the opening
    EXPECT_GT(rms(150, 170), 1.3 * rms(105, 120));   // the orbit scene is a breakdown
    EXPECT_LT(rms(359, 360), 0.05 * rms(150, 170));  // and it ends
}

// Runs the generator into the folder; returns the folder's name.
std::string runGenerator(const TempDir& out, const std::string& options)
{
    // Quotes the generator path and the folder so that spaces survive the shell; a non-zero exit
    // is reported, but the test goes on to compare whatever was written.
    const std::string dir = out.path().string();
    const std::string command = std::string("\"") + TRELLUME_ASSETGEN + "\" \"" + dir + "\" --threads 2 " + options;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return dir;
}

// A second run, with another thread count than the build's, gives the same bytes.
TEST(GeneratedAssets, GeneratorIsDeterministic)
{
    const TempDir out("assetgen-test");
    const std::string dir = runGenerator(out, "--no-music");
    std::size_t compared = 0;
    // Compares each written file with the build's copy at the same relative path.
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file())
            continue;
        const fs::path rel = fs::relative(e.path(), dir);
        SCOPED_TRACE(rel.string());
        EXPECT_EQ(fileBytes(e.path()), fileBytes(fs::path(kGenerated) / rel));
        ++compared;
    }
    // The file count keeps a run that wrote nothing, or only part of the set, from passing with
    // few or no comparisons.
    EXPECT_EQ(compared, 22u);  // 18 pictures, two meshes, the material library and the character
}

TEST(GeneratedAssets, MusicIsDeterministic)
{
    const TempDir out("assetgen-test");
    const std::string dir = runGenerator(out, "--only-music");
    // --only-music writes the track alone, which must equal the build's.
    EXPECT_EQ(fileBytes(fs::path(dir) / "zemplo4.mp3"), fileBytes(kGenerated + "/zemplo4.mp3"));
}

}  // namespace
