// Curves as the authoring tools draw them: automatic tangent modes, stepped keys, 6.1 key
// lists and their extrapolation, TCB keys, and damaged key lists. Real exports (tests/data, see
// its README) give the expected figures.
#include "fbx/CurveKeys.h"
#include "fbx/Fbx.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace fbx;

namespace {

const std::filesystem::path kData = TRELLUME_TEST_DATA_DIR;

Time at(double seconds) { return Time(std::llround(seconds * double(kUnitsPerSecond))); }

std::uint32_t bitsOf(float f)
{
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// A 6.1 file whose one model "Box" has the given take channel body on translate X.
std::unique_ptr<Scene> version6(const std::string& channel, std::string& error)
{
    const std::string file = R"(; FBX 6.1.0 project file
FBXHeaderExtension:  {
	FBXVersion: 6100
}
Objects:  {
	Model: "Model::Box", "Null" {
		Version: 232
	}
}
Connections:  {
	Connect: "OO", "Model::Box", "Model::Scene"
}
Takes:  {
	Take: "Take" {
		LocalTime: 0,46186158000
		Model: "Model::Box" {
			Channel: "Transform" {
				Channel: "T" {
					Channel: "X" {
)" + channel + R"(
					}
				}
			}
		}
	}
}
)";
    return importSceneFromMemory(file, error);
}

const Node& box(const Scene& scene)
{
    for (const Node* n : scene.nodes)
        if (n->name == "Box")
            return *n;
    ADD_FAILURE() << "no node Box";
    return *scene.root();
}

// The curve on translate X of a node, in the scene's first take.
const AnimCurve& translateX(const Scene& scene, const Node& node)
{
    static const AnimCurve kNone;
    const auto& curves = scene.stacks.at(0)->layers.at(0)->curves;
    const auto it = curves.find({&node, "Lcl Translation"});
    if (it == curves.end() || !it->second[0]) {
        ADD_FAILURE() << "no curve on " << node.name;
        return kNone;
    }
    return *it->second[0];
}

}  // namespace

// Each file keys translate X of one cube; the figures are where the tools draw it. The modes
// differ in how an automatic key's slope follows from its neighbours.
TEST(FbxCurve, RealCurvesFollowTheToolsTangentModes)
{
    struct Case {
        const char* file;
        const char* what;
        double seconds, x;
    } cases[] = {
        {"maya_auto_clamp_7700_binary.fbx", "auto, clamped progressively", 5.0 / 24, 0.867520322},
        {"maya_auto_clamp_7700_binary.fbx", "auto, clamped progressively", 9.5 / 24, 0.57659347},
        {"maya_auto_clamp_7700_binary.fbx", "auto, time-dependent first key", 12.0 / 24, 1.20572187},
        {"maya_auto_clamp_7700_binary.fbx", "auto into a user key", 23.0 / 24, 10.6094744},
        {"maya_auto_clamp_7700_binary.fbx", "auto into a user key", 26.0 / 24, 10.8541229},
        {"maya_tangent_clamped_7700_binary.fbx", "clamped: flat beside an equal key", 6.5 / 24, 6.1501043},
        {"maya_tangent_clamped_7700_binary.fbx", "clamped: smooth elsewhere", 8.0 / 24, 7.58666603},
        {"motionbuilder_tangent_auto_bias_7700_ascii.fbx", "auto with bias", 0.63333333333333333, 2.98112161},
        {"motionbuilder_tangent_auto_bias_7700_ascii.fbx", "auto with bias", 1.26666666666666667, 4.38109621},
        {"motionbuilder_tangent_auto_bias_7700_ascii.fbx", "auto with bias", 1.51666666666666667, 11.075555},
        {"motionbuilder_tangent_smooth_7700_ascii.fbx", "smooth", 0.63333333333333333, 2.63348033},
        {"maya_stepped_tangent_sign_7700_ascii.fbx", "constant-next key at its own time", -1.0, -2.0},
        {"maya_stepped_tangent_sign_7700_ascii.fbx", "after a constant-next key", -0.78333333333333333, -1.0},
        {"maya_interpolation_modes_6100_binary.fbx", "6.1 user tangents", 16.0 / 24, -6.16036874},
        {"maya_interpolation_modes_6100_binary.fbx", "6.1 linear", 36.5 / 24, -4.05550637},
        {"maya_interpolation_modes_6100_binary.fbx", "6.1 constant-next (C,n)", 3.75, -1.24353731},
        {"maya_interpolation_modes_6100_binary.fbx", "6.1 constant-next (C,n)", 4.375, 5.60333776},
        {"maya_anim_extrapolation_6100_binary.fbx", "6.1 repeated after the keys", 36.5 / 24, 5.6505298},
        {"maya_anim_extrapolation_6100_binary.fbx", "6.1 repeated after the keys", 3.125, 1.21229655},
        {"maya_anim_extrapolation_6100_binary.fbx", "6.1 repeated after the keys", 4.375, 5.32588132},
    };
    std::string loaded;
    std::unique_ptr<Scene> scene;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ", " + c.what + ", at " + std::to_string(c.seconds));
        if (loaded != c.file) {
            std::string error;
            scene = importScene(kData / c.file, error);
            loaded = c.file;
            ASSERT_NE(scene, nullptr) << error;
        }
        ASSERT_EQ(scene->meshes.size(), 1u);
        const glm::dmat4 m = scene->evaluateGlobalTransform(*scene->meshes[0]->firstNode(), at(c.seconds));
        EXPECT_NEAR(m[3].x, c.x, 1e-4);
    }
}

// 6.1 key lists: "U,s" and the two slopes of a cubic key; a key without them ("U,a") takes the
// automatic slope.
TEST(FbxCurve, Version6KeysKeepTheirStoredSlopes)
{
    struct Case {
        const char* keys;
        double seconds, expected;
    } cases[] = {
        {"0,0,U,s,0,0,n,46186158000,10,U,s,0,0,n,92372316000,20,U,s,0,0,n", 0.5, 5.0},
        {"0,0,U,s,40,0,n,46186158000,10,U,s,0,0,n,92372316000,20,U,s,0,0,n", 0.5, 10.0},
        {"0,0,U,a,n,46186158000,10,U,a,n,92372316000,20,U,a,n", 0.5, 3.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string error;
        auto scene = version6(std::string("Key: ") + c.keys, error);
        ASSERT_NE(scene, nullptr) << error;
        EXPECT_NEAR(scene->evaluateGlobalTransform(box(*scene), at(c.seconds))[3].x, c.expected, 1e-6);
    }
}

// The slopes either side of an automatic key between two others, one second away each, from
// their values, flags and stored words. Progressive clamping keeps the key's handles (a third of
// each segment unless weighted) between the neighbours' values, whichever way the keys run: at
// 10, 9, 0 the slope across, -5, would lift the left handle above 10 and is held to -3, as at
// 10, 1, 0 the right handle below 0. A key at an extreme is flat. A time-dependent slope is the
// mean of the slope across and the slopes either side weighted by nearness (15 at 0, 10, 30); a
// bias of 50 pulls it halfway toward the right side's 20. Words of a key are its right and
// next-left slopes (for automatic keys the right bias and the negated left bias of the next key)
// and its packed weights.
TEST(FbxCurve, AutomaticKeysFollowTheirNeighbours)
{
    constexpr std::int64_t kAuto = 0x108, kProgressive = kAuto | kKeyTimeIndependent | kKeyClampProgressive;
    constexpr std::int64_t kWeightedUser = 0x03000408;
    constexpr std::uint32_t kThirds = 0x0d050d05;  // 3333 and 3333 ten-thousandths
    const std::uint32_t bias50 = bitsOf(50.f), leftBias50 = bitsOf(-50.f);
    struct Case {
        const char* what;
        float values[3];
        std::int64_t flags;
        double leaving, arriving;                       // key 1's right slope and key 0's next-left slope
        std::int64_t firstFlags = 0;                    // key 0's, when they differ
        std::uint32_t nextLeftWord = 0, rightWord = 0;  // key 0's and key 1's
        std::uint32_t firstWeights = kThirds;
    } cases[] = {
        {"falling, within reach", {10, 6, 0}, kProgressive, -5, -5},
        {"falling, held by the left neighbour", {10, 9, 0}, kProgressive, -3, -3},
        {"falling, held by the right neighbour", {10, 1, 0}, kProgressive, -3, -3},
        {"minimum, falling more than rising", {1, 0.5f, 0.75f}, kProgressive, 0, 0},
        {"minimum, rising more than falling", {0.75f, 0.5f, 1}, kProgressive, 0, 0},
        {"maximum", {0, 10, 5}, kProgressive, 0, 0},
        // The segment before the key reaches a quarter from key 0 and half from key 1: the left
        // handle may fall 1 over half a second.
        {"after a weighted segment", {10, 9, 0}, kProgressive, -2, -2, kWeightedUser, 0, 0, 0x138809c4},
        {"time-dependent, no bias", {0, 10, 30}, kAuto, 15, 15},
        {"time-dependent, both biases 50", {0, 10, 30}, kAuto, 17.5, 17.5, 0, leftBias50, bias50},
        {"time-dependent, right bias 0, left bias 50", {0, 10, 30}, kAuto, 15, 17.5, 0, leftBias50, 0},
        {"time-dependent, right bias 50, left bias 0", {0, 10, 30}, kAuto, 17.5, 15, 0, 0, bias50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimCurve curve;
        curve.times = {0, kUnitsPerSecond, 2 * kUnitsPerSecond};
        curve.values.assign(std::begin(c.values), std::end(c.values));
        applyKeyAttributes(curve, {c.firstFlags ? c.firstFlags : c.flags, c.flags, c.flags},
                           {0, c.nextLeftWord, c.firstWeights, 0, c.rightWord, 0, kThirds, 0, 0, 0, kThirds, 0},
                           {1, 1, 1});
        ASSERT_EQ(curve.tangents.size(), 3u);
        EXPECT_NEAR(curve.tangents[1].rightSlope, c.leaving, 1e-4);
        EXPECT_NEAR(curve.tangents[0].nextLeftSlope, c.arriving, 1e-4);
    }
}

// 6.1 cubic keys: after "s" or "b" and the two slopes come the weights, "a" and both, "r" and
// the right one, "l" and the next-left one; automatic keys ("a") name their weights right after.
// Maya's keys from f46 to f63 store slopes and weights of both kinds.
TEST(FbxCurve, Version6WeightsGoToTheHandlesTheyName)
{
    constexpr float kThird = 1.f / 3.f;
    struct Case {
        const char* keys;
        AnimCurve::Tangents first;
    } cases[] = {
        {"0,0,U,s,1,2,r,0.5,46186158000,10,U,s,0,0,n", {1, 2, 0.5f, kThird}},
        {"0,0,U,s,1,2,l,0.25,46186158000,10,U,s,0,0,n", {1, 2, kThird, 0.25f}},
        {"0,0,U,b,1,2,a,0.5,0.25,46186158000,10,U,s,0,0,n", {1, 2, 0.5f, 0.25f}},
        {"0,0,U,a,r,0.5,46186158000,10,U,a,n", {0, 0, 0.5f, kThird}},
        {"0,0,U,a,l,0.25,46186158000,10,U,a,n", {0, 0, kThird, 0.25f}},
    };
    auto expectTangents = [](const AnimCurve::Tangents& got, const AnimCurve::Tangents& want) {
        EXPECT_FLOAT_EQ(got.rightSlope, want.rightSlope);
        EXPECT_FLOAT_EQ(got.nextLeftSlope, want.nextLeftSlope);
        EXPECT_FLOAT_EQ(got.rightWeight, want.rightWeight);
        EXPECT_FLOAT_EQ(got.nextLeftWeight, want.nextLeftWeight);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string error;
        auto scene = version6(std::string("Key: ") + c.keys, error);
        ASSERT_NE(scene, nullptr) << error;
        const AnimCurve& curve = translateX(*scene, box(*scene));
        ASSERT_EQ(curve.tangents.size(), 2u);
        expectTangents(curve.tangents[0], c.first);
    }

    std::string error;
    auto scene = importScene(kData / "maya_interpolation_modes_6100_binary.fbx", error);
    ASSERT_NE(scene, nullptr) << error;
    const AnimCurve& curve = translateX(*scene, *scene->meshes.at(0)->firstNode());
    ASSERT_EQ(curve.tangents.size(), 12u);
    // U,s,0,-4.29,a,1/3,0.767, then U,b,3.91,3.98,a,0.540,0.521 and U,b,-4.17,0.217,a,0.508,0.617.
    expectTangents(curve.tangents[4], {0.f, -4.29038143f, 0.333333343f, 0.766876698f});
    expectTangents(curve.tangents[5], {3.90671706f, 3.98060751f, 0.54015404f, 0.520752072f});
    expectTangents(curve.tangents[6], {-4.16532135f, 0.216843650f, 0.508150816f, 0.616661668f});
}

// Keys at 0, 1 and 2 s with values 0, 10 and 30: the segment before the TCB key rises 10 per
// second, the one after it 20. The published Kochanek-Bartels form gives the slope leaving the
// key (1-t)/2 ((1+b)(1+c) 10 + (1-b)(1-c) 20) and the slope arriving at it
// (1-t)/2 ((1+b)(1-c) 10 + (1-b)(1+c) 20).
TEST(FbxCurve, TcbKeysFollowTheKochanekBartelsForm)
{
    struct Case {
        float tension, continuity, bias;
        double leaving, arriving;
    } cases[] = {
        {0.f, 0.f, 0.f, 15.0, 15.0},      {0.f, 0.5f, 0.f, 12.5, 17.5}, {0.f, -0.5f, 0.f, 17.5, 12.5},
        {0.5f, 0.5f, 0.5f, 6.875, 5.625}, {0.f, 0.f, 1.f, 10.0, 10.0},
    };
    constexpr std::int64_t kUserCubic = 0x408, kTcbCubic = 0x208;
    for (const Case& c : cases) {
        SCOPED_TRACE("t " + std::to_string(c.tension) + " c " + std::to_string(c.continuity) + " b " +
                     std::to_string(c.bias));
        AnimCurve curve;
        curve.times = {0, kUnitsPerSecond, 2 * kUnitsPerSecond};
        curve.values = {0, 10, 30};
        applyKeyAttributes(curve, {kUserCubic, kTcbCubic, kUserCubic},
                           {0, 0, 0, 0, bitsOf(c.tension), bitsOf(c.continuity), bitsOf(c.bias), 0, 0, 0, 0, 0},
                           {1, 1, 1});
        ASSERT_EQ(curve.tangents.size(), 3u);
        EXPECT_NEAR(curve.tangents[1].rightSlope, c.leaving, 1e-5);
        EXPECT_NEAR(curve.tangents[0].nextLeftSlope, c.arriving, 1e-5);
    }
}

// A 6.1 channel that repeats after its keys without a stored count repeats without end, like a
// 7.x curve; a stored count ends it.
TEST(FbxCurve, ExtrapolationWithoutACountRepeatsWithoutEnd)
{
    struct Case {
        const char* post;
        double seconds, x;
    } cases[] = {
        {"Post-Extrapolation:  {\nType: \"R\"\n}", 5.25, 2.5},
        {"Post-Extrapolation:  {\nType: \"A\"\n}", 5.25, 52.5},
        {"Post-Extrapolation:  {\nType: \"R\"\nRepetition: 2\n}", 5.25, 10.0},
        {"Post-Extrapolation:  {\nType: \"R\"\nRepetition: -1\n}", 5.25, 2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.post);
        std::string error;
        auto scene = version6(std::string("Key: 0,0,L,46186158000,10,L\n") + c.post, error);
        ASSERT_NE(scene, nullptr) << error;
        EXPECT_NEAR(scene->evaluateGlobalTransform(box(*scene), at(c.seconds))[3].x, c.x, 1e-6);
    }
}

// Key lists cut short or holding any bits read without reading past their ends, and give finite
// values.
TEST(FbxCurve, DamagedKeyListsStayFinite)
{
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* what;
        std::vector<float> values;
        std::vector<std::int64_t> flags;
        std::vector<std::uint32_t> data;
        std::vector<std::int64_t> refCounts;
    } cases[] = {
        {"every bit set", {0, 10, 5, 7}, {-1}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {4}},
        {"words cut short", {0, 10, 5, 7}, {0x108, 0x3006108}, {bitsOf(900.f)}, {2, 2}},
        {"no words", {0, 10, 5, 7}, {0x108}, {}, {4}},
        {"counts cut short", {0, 10, 5, 7}, {0x108, 0x208, 0x408}, {0, 0, 0, 0, 0x7F800000}, {1}},
        {"counts negative and huge", {0, 10, 5, 7}, {0x108, 0x208}, {}, {-5, INT64_MAX}},
        {"huge biases", {0, 10, 5, 7}, {0x108}, {bitsOf(3e38f), bitsOf(-3e38f), 0, 0}, {4}},
        {"not-a-number bits", {0, 10, 5, 7}, {0x208}, {0x7FC00000, 0xFF800000, 0x7F800001, 0}, {4}},
        {"non-finite values", {0, inf, nan, 7}, {0x108}, {0, 0, 0, 0}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimCurve curve;
        curve.times = {0, kUnitsPerSecond, kUnitsPerSecond, 3 * kUnitsPerSecond};  // two keys at one time
        curve.values = c.values;
        applyKeyAttributes(curve, c.flags, c.data, c.refCounts);
        EXPECT_EQ(curve.interp.size(), curve.times.size());
        for (const AnimCurve::Tangents& t : curve.tangents)
            EXPECT_TRUE(std::isfinite(t.rightSlope) && std::isfinite(t.nextLeftSlope) && std::isfinite(t.rightWeight) &&
                        std::isfinite(t.nextLeftWeight));
        const bool finiteKeys = std::isfinite(c.values[1]) && std::isfinite(c.values[2]);
        for (double s = -1.0; s <= 4.0; s += 0.125)
            if (finiteKeys)
                EXPECT_TRUE(std::isfinite(curve.evaluate(at(s)))) << s;
            else
                curve.evaluate(at(s));
    }
    // 6.1 lists broken after any modifier.
    for (const char* keys :
         {"0,0,U", "0,0,U,s", "0,0,U,s,1", "0,0,U,s,1,2,a", "0,0,U,s,1,2,a,0.5", "0,0,C", "0,0,U,a,a,46186158000",
          "0,0,U,a,r,46186158000,5,U,b,l,1", "0,0,U,s,1,2,a,0.5,0.5,46186158000,5,C,n", "U,s,0,0,C,n,0,0",
          "0,0,U,s,1e30,-1e30,a,1e9,-1e9,46186158000,5,U,a,n,92372316000,3,U,a,n"}) {
        SCOPED_TRACE(keys);
        std::string error;
        auto scene = version6(std::string("Key: ") + keys, error);
        ASSERT_NE(scene, nullptr) << error;
        for (double s = -1.0; s <= 3.0; s += 0.25)
            EXPECT_TRUE(std::isfinite(scene->evaluateGlobalTransform(box(*scene), at(s))[3].x)) << s;
    }
}
