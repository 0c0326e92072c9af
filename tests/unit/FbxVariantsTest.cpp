// File variants other writers make: big-endian binary files, the one-byte property type Z,
// non-finite numbers in ASCII files, FBX 7.1 blend shapes, a cache deformer without "Active".
// Real files (tests/data, see its README) where one shows the variant, and damaged copies of them.
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FbxBinaryRecords.h"
#include "FbxSampleScene.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "character/Deform.h"
#include "fbx/Fbx.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = TRELLUME_TEST_DATA_DIR;

std::unique_ptr<fbx::Scene> importBytes(const std::string& bytes)
{
    std::string error;
    auto scene = fbx::importSceneFromMemory(bytes, error);
    EXPECT_TRUE(scene) << error;
    return scene;
}

// Two readings of one scene: the same meshes, targets and clusters, and every node in the same
// place at times across the animation.
void expectSameScene(const fbx::Scene& a, const fbx::Scene& b)
{
    ASSERT_EQ(a.meshes.size(), b.meshes.size());
    for (std::size_t m = 0; m < a.meshes.size(); ++m) {
        const fbx::Mesh &x = *a.meshes[m], &y = *b.meshes[m];
        EXPECT_EQ(x.controlPoints, y.controlPoints) << x.name;
        EXPECT_EQ(x.polygonVertices, y.polygonVertices) << x.name;
        ASSERT_EQ(x.normals.size(), y.normals.size()) << x.name;
        for (std::size_t n = 0; n < x.normals.size(); ++n)
            EXPECT_EQ(x.normals[n].direct, y.normals[n].direct) << x.name;
        ASSERT_EQ(x.skins.size(), y.skins.size()) << x.name;
        for (std::size_t s = 0; s < x.skins.size(); ++s) {
            ASSERT_EQ(x.skins[s]->clusters.size(), y.skins[s]->clusters.size());
            for (std::size_t c = 0; c < x.skins[s]->clusters.size(); ++c) {
                const fbx::Cluster &p = *x.skins[s]->clusters[c], &q = *y.skins[s]->clusters[c];
                EXPECT_EQ(p.indices, q.indices);
                EXPECT_EQ(p.weights, q.weights);
                EXPECT_EQ(p.transform, q.transform);
                EXPECT_EQ(p.transformLink, q.transformLink);
            }
        }
        ASSERT_EQ(x.blendShapes.size(), y.blendShapes.size()) << x.name;
        for (std::size_t s = 0; s < x.blendShapes.size(); ++s) {
            ASSERT_EQ(x.blendShapes[s]->channels.size(), y.blendShapes[s]->channels.size());
            for (std::size_t c = 0; c < x.blendShapes[s]->channels.size(); ++c) {
                const fbx::BlendShapeChannel &p = *x.blendShapes[s]->channels[c], &q = *y.blendShapes[s]->channels[c];
                ASSERT_EQ(p.shapes.size(), q.shapes.size());
                for (std::size_t t = 0; t < p.shapes.size(); ++t)
                    EXPECT_EQ(p.shapes[t]->controlPoints, q.shapes[t]->controlPoints);
            }
        }
    }
    ASSERT_EQ(a.nodes.size(), b.nodes.size());
    for (std::size_t n = 0; n < a.nodes.size(); ++n)
        for (double seconds : {0.0, 0.1, 0.45, 1.0, 1.3}) {
            const fbx::Time t = fbx::Time(seconds * double(fbx::kUnitsPerSecond));
            EXPECT_EQ(a.evaluateGlobalTransform(*a.nodes[n], t), b.evaluateGlobalTransform(*b.nodes[n], t))
                << a.nodes[n]->name << " at " << seconds;
        }
}

std::string littleEndianSample()
{
    TempDir dir("fbx-variants");
    std::string error;
    EXPECT_TRUE(fbx::exportScene(*fbxsample::sampleScene(), dir / "sample.fbx", error)) << error;
    return fileBytes(dir / "sample.fbx");
}

std::string inByteOrder(const std::string& file, bool bigEndian, bool compressArrays)
{
    fbxrecords::File f = fbxrecords::read(file);
    f.bigEndian = bigEndian;
    return fbxrecords::write(f, compressArrays);
}

}  // namespace

// Maya's big-endian export (header byte 22 is 1) reads as the same file written little-endian;
// so do the writer's sample scene (skin, blend shape, curves) and both with compressed arrays,
// which hold big-endian values once inflated.
TEST(FbxVariants, BigEndianFileReadsAsItsLittleEndianTwin)
{
    const std::string maya = fileBytes(kData / "maya_cube_big_endian_7400_binary.fbx");
    ASSERT_EQ(maya.at(22), 1);
    auto big = importBytes(maya);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->fileVersion, 7400);
    ASSERT_EQ(big->meshes.size(), 1u);
    ASSERT_EQ(big->meshes[0]->controlPoints.size(), 8u);
    EXPECT_EQ(big->meshes[0]->controlPoints[0], glm::dvec4(-0.5, -0.5, 0.5, 1.0));
    EXPECT_EQ(big->meshes[0]->polygonCount(), 6);

    struct Case {
        const char* what;
        std::string littleEndian;
    } cases[] = {{"Maya's cube", inByteOrder(maya, false, false)}, {"sample scene", littleEndianSample()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto reference = importBytes(c.littleEndian);
        ASSERT_TRUE(reference);
        for (bool compress : {false, true}) {
            SCOPED_TRACE(compress ? "compressed arrays" : "raw arrays");
            auto scene = importBytes(inByteOrder(c.littleEndian, true, compress));
            ASSERT_TRUE(scene);
            expectSameScene(*reference, *scene);
        }
    }
}

// A big-endian file cut anywhere, or with a record whose end, property count or property list
// length lies, is refused with a reason naming the file; never read out of bounds.
TEST(FbxVariants, DamagedBigEndianFilesFailNamingTheFile)
{
    const std::string good = fileBytes(kData / "maya_cube_big_endian_7400_binary.fbx");
    const fbxrecords::File parsed = fbxrecords::read(good);
    std::string error;
    for (std::size_t n = 0; n < parsed.recordsEnd + 13; ++n) {
        error.clear();
        EXPECT_FALSE(fbx::importSceneFromMemory(good.substr(0, n), error)) << "length " << n;
        EXPECT_FALSE(error.empty()) << "length " << n;
    }

    // Every record's three header fields (end, property count, property list length), each set
    // to values that point outside the record.
    std::vector<std::uint64_t> records;
    fbxrecords::forEachRecord(parsed.records, [&](const fbxrecords::Record& r) { records.push_back(r.at); });
    ASSERT_GT(records.size(), 100u);
    std::string firstRefused;
    std::size_t refused = 0;
    for (std::uint64_t at : records)
        for (int field = 0; field < 3; ++field)
            for (std::uint32_t lie : {0u, 1u, std::uint32_t(at), std::uint32_t(good.size() + 1), 0xfffffff0u}) {
                std::string bad = good;
                for (int b = 0; b < 4; ++b)
                    bad[std::size_t(at) + std::size_t(4 * field + b)] = char(lie >> (24 - 8 * b));
                error.clear();
                if (fbx::importSceneFromMemory(bad, error))
                    continue;  // a lie the records around it make harmless
                EXPECT_FALSE(error.empty());
                if (!refused++)
                    firstRefused = bad;
            }
    EXPECT_GT(refused, records.size());

    TempDir dir("fbx-big-endian");
    writeFileBytes(dir / "damaged.fbx", firstRefused);
    EXPECT_FALSE(fbx::importScene(dir / "damaged.fbx", error));
    EXPECT_NE(error.find((dir / "damaged.fbx").string()), std::string::npos) << error;
}

// Maya writes the one-byte type Z for an audio track's properties: the file reads, and the byte
// reads as a number, as C does.
TEST(FbxVariants, OneByteTypeZReads)
{
    auto scene = importBytes(fileBytes(kData / "maya_audio_7500_binary.fbx"));
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->meshes.size(), 1u);
    EXPECT_EQ(scene->meshes[0]->controlPoints.size(), 8u);
    EXPECT_EQ(scene->meshes[0]->polygonCount(), 6);
    EXPECT_EQ(scene->stacks.size(), 1u);

    // A model's Lcl Translation x stored as Z, in the writer's sample scene.
    auto sample = importBytes(fbxrecords::withTypeZ(littleEndianSample(), 200));
    ASSERT_TRUE(sample);
    int found = 0;
    for (const fbx::Node* n : sample->nodes)
        found += n->translation.x == 200.0;
    EXPECT_EQ(found, 1);
}

// Non-finite numbers as writers print them read as the values they stand for, in 6.1 and 7.x
// files, in values, arrays and key lists; numbers in exponent form are real numbers whether or not
// they have a decimal point; text that is no number refuses the file. Each form takes the place
// of a number of a real file.
TEST(FbxVariants, AsciiNumbersReadAsTheValuesTheyStandFor)
{
    {
        auto scene = importBytes(fileBytes(kData / "synthetic_cube_nan_7400_ascii.fbx"));
        ASSERT_TRUE(scene);
        ASSERT_EQ(scene->meshes.size(), 1u);
        const glm::dvec4 first = scene->meshes[0]->controlPoints.at(0);
        EXPECT_TRUE(std::isnan(first.x));
        EXPECT_EQ(first.y, -HUGE_VAL);
        EXPECT_EQ(first.z, HUGE_VAL);
        EXPECT_EQ(scene->meshes[0]->controlPoints.at(1), glm::dvec4(0.5, -0.5, 0.5, 1.0));
    }

    auto firstPoint = [](const fbx::Scene& s) { return s.meshes.at(0)->controlPoints.at(0).x; };
    auto firstKey = [](const fbx::Scene& s) -> double {
        for (const auto& [target, curves] : s.stacks.at(0)->layers.at(0)->curves)
            if (curves[0] && !curves[0]->values.empty())
                return curves[0]->values[0];
        ADD_FAILURE() << "no keys";
        return 0.0;
    };
    auto cubeX = [](const fbx::Scene& s) {
        for (const fbx::Node* n : s.nodes)
            if (n->name == "pCube1")
                return n->translation.x;
        ADD_FAILURE() << "no pCube1";
        return 0.0;
    };
    // Where a form goes: the text `from` of the file becomes `to` with the form for '@'. Key
    // values are single precision.
    struct Place {
        const char* file;
        const char* from;
        const char* to;
        std::function<double(const fbx::Scene&)> read;
        bool single = false;
    } places[] = {
        {"synthetic_cube_nan_7400_ascii.fbx", "a: -1.#NAN,", "a: @,", firstPoint},
        {"maya_stepped_tangent_sign_7700_ascii.fbx", "\"A+\",-1,0,0", "\"A+\",@,0,0", cubeX},
        {"maya_stepped_tangent_sign_7700_ascii.fbx", "a: -3,-2,", "a: @,-2,", firstKey, true},
        {"maya_cache_sine_6100_ascii_excerpt.fbx", "Vertices: -0.5,", "Vertices: @,", firstPoint},
        {"maya_cache_sine_6100_ascii_excerpt.fbx", "Property: \"Lcl Translation\", \"Lcl Translation\", \"A\",0,",
         "Property: \"Lcl Translation\", \"Lcl Translation\", \"A\",@,", cubeX},
        {"maya_cache_sine_6100_ascii_excerpt.fbx", "ReferenceTime: 1924423250,57732697500\n",
         "ReferenceTime: 1924423250,57732697500\n\t\tModel: \"Model::pCube1\" {\n\t\t\tChannel: \"Transform\" {\n"
         "\t\t\t\tChannel: \"T\" {\n\t\t\t\t\tChannel: \"X\" {\n\t\t\t\t\t\tKeyVer: 4005\n"
         "\t\t\t\t\t\tKey: 1924423250,@,L,57732697500,1,L\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n",
         firstKey, true},
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"1.#INF", HUGE_VAL}, {"-1.#INF", -HUGE_VAL}, {"1.#INF00", HUGE_VAL},  {"-0.#INF", -HUGE_VAL},
        {"1.#IND", nan},      {"-1.#IND00", nan},     {"1.#QNAN", nan},        {"1.#QNAN0", nan},
        {"1.#SNAN", nan},     {"1.#NAN", nan},        {"2.#IND12345678", nan}, {"+1.#IND1234", nan},
        {"nan", nan},         {"NaN", nan},           {"-nan", nan},           {"nan(ind)", nan},
        {"-nan(ind)", nan},   {"nan(123)", nan},      {"nan(snan)", nan},      {"-nan(something)", nan},
        {"inf", HUGE_VAL},    {"-inf", -HUGE_VAL},    {"Infinity", HUGE_VAL},  {"-Infinity", -HUGE_VAL},
        {"1e5", 1e5},         {"2E-3", 2e-3},         {"-3e+2", -300.0},       {"7", 7.0},
        {"1.5e1", 15.0},      {"nan(ind_0)", nan},    {"-nan(snan_1)", nan},   {"NAN(IND)", nan},
        {"-NaN(1)", nan},
    };
    const char* bad[] = {"1.#INFINITE", "1.#",      "1.#INF0X", "--1.#INF",  "x.#INF",  "1e",       "1.#FOO", "nan(",
                         "-nan(ind",    "nan(i-d)", "inf(1)",   "nan(ind)x", "1..#INF", "1.2.#IND", ".#INF",  "-.#IND"};
    for (const Place& place : places) {
        SCOPED_TRACE(std::string(place.file) + ": " + place.to);
        const std::string file = fileBytes(kData / place.file);
        const std::size_t at = file.find(place.from);
        ASSERT_NE(at, std::string::npos);
        auto with = [&](const std::string& form) {
            std::string to = place.to;
            to.replace(to.find('@'), 1, form);
            return std::string(file).replace(at, std::strlen(place.from), to);
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            auto s = importBytes(with(c.text));
            ASSERT_TRUE(s);
            const double x = place.read(*s);
            if (std::isnan(c.value))
                EXPECT_TRUE(std::isnan(x)) << x;
            else
                EXPECT_EQ(x, place.single ? double(float(c.value)) : c.value);
        }
        for (const char* b : bad) {
            std::string error;
            EXPECT_FALSE(fbx::importSceneFromMemory(with(b), error)) << b;
            EXPECT_FALSE(error.empty()) << b;
        }
    }
}

// Non-finite numbers wherever a number stands (counts, indices, key times, flags): a scene or
// a reason, never a crash or an undefined conversion.
TEST(FbxVariants, NonFiniteNumbersAnywhereDoNotCrash)
{
    const char* forms[] = {"1.#INF", "-1.#IND", "nan", "-inf", "1e308", "-9e18", "-nan(ind)", "nan(123)"};
    for (const char* name : {"synthetic_cube_nan_7400_ascii.fbx", "maya_anim_layers_over_7500_ascii.fbx",
                             "maya_cache_sine_6100_ascii_excerpt.fbx"}) {
        const std::string file = fileBytes(kData / name);
        // Each number token in turn (every third one in the larger file).
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < file.size(); ++i) {
            const char c = file[i], before = i ? file[i - 1] : '\n';
            if ((std::isdigit(static_cast<unsigned char>(c)) || c == '-') && std::strchr(",: *\t", before))
                starts.push_back(i);
        }
        ASSERT_GT(starts.size(), 200u) << name;
        const std::size_t step = file.size() > 20000 ? 3 : 1;
        for (std::size_t k = 0; k < starts.size(); k += step) {
            const std::size_t begin = starts[k];
            std::size_t end = begin + 1;
            while (end < file.size() &&
                   (std::isalnum(static_cast<unsigned char>(file[end])) || std::strchr("+-.#", file[end])))
                ++end;
            std::string text = file;
            text.replace(begin, end - begin, forms[k % std::size(forms)]);
            std::string error;
            if (!fbx::importSceneFromMemory(text, error)) {
                EXPECT_FALSE(error.empty()) << name << " at " << begin;
            }
        }
    }
}

// FBX 7.1 stores each blend-shape target as a Shape record of the geometry, weighted by the
// geometry's property of the shape's name and animated by a curve node on the geometry.
TEST(FbxVariants, Fbx71ShapesBecomeChannelsOfTheirGeometry)
{
    auto scene = importBytes(fileBytes(kData / "maya_blend_shape_cube_7100_binary.fbx"));
    ASSERT_TRUE(scene);
    ASSERT_EQ(scene->meshes.size(), 1u);
    const fbx::Mesh& mesh = *scene->meshes[0];
    ASSERT_EQ(mesh.blendShapes.size(), 1u);
    const auto& channels = mesh.blendShapes[0]->channels;
    ASSERT_EQ(channels.size(), 2u);
    const fbx::AnimLayer* layer = scene->stacks.at(0)->layers.at(0);
    struct Case {
        const char* name;
        glm::dvec3 delta2;  // the delta of point 2, the first the shape moves
        fbx::Time keys[3];  // the weight is keyed 100, 0, 100
    } cases[] = {
        {"TopH", {0.31695640087127686, 0, 0}, {1924423250, 46186158000, 115465395000}},
        {"TopV", {0, 0, -0.2839161157608032}, {1924423250, 76976930000, 173198092500}},
    };
    for (std::size_t k = 0; k < 2; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const fbx::BlendShapeChannel& channel = *channels[k];
        EXPECT_EQ(channel.name, c.name);
        EXPECT_EQ(channel.deformPercent, 100.0);
        ASSERT_EQ(channel.shapes.size(), 1u);
        EXPECT_EQ(channel.fullWeights, std::vector<double>{100.0});
        const std::vector<glm::dvec4>& target = channel.shapes[0]->controlPoints;
        ASSERT_EQ(target.size(), 8u);
        EXPECT_EQ(target[2], mesh.controlPoints[2] + glm::dvec4(c.delta2, 0.0));
        EXPECT_EQ(target[0], mesh.controlPoints[0]);
        const fbx::AnimCurve* weight = layer->curve(&channel, "DeformPercent", 0);
        ASSERT_NE(weight, nullptr);
        EXPECT_NEAR(weight->evaluate(c.keys[0]), 100.0, 1e-9);
        EXPECT_NEAR(weight->evaluate(c.keys[1]), 0.0, 1e-9);
        EXPECT_NEAR(weight->evaluate(c.keys[2]), 100.0, 1e-9);
    }
    // At TopH's zero key only TopV, on its way down, moves the mesh: by its weight's share of
    // its target.
    const fbx::Time t = cases[0].keys[1];
    const double w = layer->curve(channels[1], "DeformPercent", 0)->evaluate(t);
    ASSERT_GT(w, 1.0);
    ASSERT_LT(w, 99.0);
    character::VertexArray points = mesh.controlPoints;
    character::ApplyBlendShapes(mesh, t, layer, points);
    const std::vector<glm::dvec4>& topV = channels[1]->shapes[0]->controlPoints;
    for (std::size_t j = 0; j < points.size(); ++j)
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(points[j][a], mesh.controlPoints[j][a] + (topV[j][a] - mesh.controlPoints[j][a]) * w / 100,
                        1e-12)
                << "point " << j;
}

// A 7.1 shape whose indices name points the geometry lacks: those deltas are left out, the
// others applied. An index list longer than its stored bytes refuses the file, naming it.
TEST(FbxVariants, Fbx71ShapeIndicesBeyondTheGeometryAreLeftOut)
{
    const std::string good = fileBytes(kData / "maya_blend_shape_cube_7100_binary.fbx");
    const std::size_t indexes = good.find("Indexes");
    ASSERT_NE(indexes, std::string::npos);
    const std::size_t values = indexes + 7 + 1 + 12;  // name, type code, array header
    auto withIndex = [&](std::size_t k, std::int32_t value) {
        std::string bad = good;
        std::memcpy(&bad[values + 4 * k], &value, 4);
        return bad;
    };
    auto targetOf = [](const fbx::Scene& scene) {
        return scene.meshes.at(0)->blendShapes.at(0)->channels.at(0)->shapes.at(0)->controlPoints;
    };
    auto intact = importBytes(good);
    ASSERT_TRUE(intact);
    // Point 2's delta, the first, left out; the deltas of points 3 to 5 as stored.
    std::vector<glm::dvec4> expected = targetOf(*intact);
    expected[2] = intact->meshes[0]->controlPoints[2];
    for (std::int32_t index : {8, 9, -1, 1 << 30, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(index);
        auto scene = importBytes(withIndex(0, index));
        ASSERT_TRUE(scene);
        EXPECT_EQ(targetOf(*scene), expected);
    }

    TempDir dir("fbx-shape71");
    std::string bad = good;
    const std::uint32_t longer = 5;
    std::memcpy(&bad[indexes + 8], &longer, 4);
    writeFileBytes(dir / "long.fbx", bad);
    std::string error;
    EXPECT_FALSE(fbx::importScene(dir / "long.fbx", error));
    EXPECT_NE(error.find((dir / "long.fbx").string()), std::string::npos) << error;
}

// Maya's 6.1 cache deformers: "Active" as stored decides; left out (and no template for it),
// the tool plays the cache.
TEST(FbxVariants, CacheDeformerWithoutActivePlays)
{
    const std::string file = fileBytes(kData / "maya_cache_sine_6100_ascii_excerpt.fbx");
    const std::string line = "\t\t\tProperty: \"Active\", \"bool\", \"\",1\n";
    ASSERT_NE(file.find(line), std::string::npos);
    auto replaced = [&](const std::string& with) {
        std::string text = file;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + with.size()))
            text.replace(at, line.size(), with);
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        bool active;
    } cases[] = {
        {"stored 1", file, true},
        {"stored 0", replaced("\t\t\tProperty: \"Active\", \"bool\", \"\",0\n"), false},
        {"left out", replaced(""), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto scene = importBytes(c.text);
        ASSERT_TRUE(scene);
        ASSERT_EQ(scene->meshes.size(), 1u);
        ASSERT_EQ(scene->meshes[0]->vertexCaches.size(), 2u);
        for (const fbx::VertexCache* v : scene->meshes[0]->vertexCaches)
            EXPECT_EQ(v->active, c.active) << v->name;
    }
}
