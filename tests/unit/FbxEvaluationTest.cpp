// Scene evaluation as the authoring tools show it: curves with their stored tangents and
// extrapolation, every animation layer of the stack, property templates, inherit types and
// RotationActive. Real exports (tests/data, see its README) give the expected figures.
#include "fbx/Fbx.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileBytes.h"
#include "TempDir.h"

using namespace fbx;

namespace {

const std::filesystem::path kData = TRELLUME_TEST_DATA_DIR;

Time at(double seconds) { return Time(std::llround(seconds * double(kUnitsPerSecond))); }

glm::dvec3 apply(const glm::dmat4& m, const glm::dvec3& p) { return glm::dvec3(m * glm::dvec4(p, 1.0)); }

std::unique_ptr<Scene> load(const std::string& file)
{
    std::string error;
    auto scene = importScene(kData / file, error);
    EXPECT_NE(scene, nullptr) << error;
    return scene;
}

const Node* named(const Scene& scene, const std::string& name)
{
    for (const Node* n : scene.nodes)
        if (n->name == name)
            return n;
    ADD_FAILURE() << "no node " << name;
    return scene.root();
}

// Every mesh of the scene at a time, in world space.
std::vector<glm::dvec3> posed(const Scene& scene, Time t)
{
    std::vector<glm::dvec3> out;
    for (const Mesh* m : scene.meshes) {
        for (const Node* node : m->nodes) {
            const glm::dmat4 matrix = scene.evaluateGlobalTransform(*node, t) * Scene::geometricOffset(*node);
            for (const glm::dvec4& p : m->controlPoints)
                out.push_back(apply(matrix, glm::dvec3(p)));
        }
    }
    return out;
}

// Vertex positions of an OBJ file, group by group.
std::vector<std::pair<std::string, std::vector<glm::dvec3>>> objGroups(const std::filesystem::path& path)
{
    std::vector<std::pair<std::string, std::vector<glm::dvec3>>> groups{{"", {}}};
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "g") {
            groups.emplace_back();
            s >> groups.back().first;
        } else if (tag == "v") {
            glm::dvec3 v;
            s >> v.x >> v.y >> v.z;
            groups.back().second.push_back(v);
        }
    }
    return groups;
}

AnimCurve line(Time t0, float v0, Time t1, float v1)
{
    AnimCurve c;
    c.times = {t0, t1};
    c.values = {v0, v1};
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Curves

TEST(FbxEvaluation, CurveSegmentsFollowTheirStoredInterpolationAndTangents)
{
    using I = AnimCurve::Interp;
    const Time s = kUnitsPerSecond;
    AnimCurve::Tangents flat;  // zero slopes, unweighted
    struct Case {
        const char* what;
        std::vector<I> interp;
        std::vector<AnimCurve::Tangents> tangents;
        double seconds, expected;
    } cases[] = {
        {"constant holds the key", {I::Constant, I::Linear, I::Linear}, {}, 0.5, 0.0},
        {"constant-next holds the next key", {I::ConstantNext, I::Linear, I::Linear}, {}, 0.5, 10.0},
        {"linear", {I::Linear, I::Linear, I::Linear}, {}, 0.5, 5.0},
        // Without stored tangents the middle key gets the automatic slope of 10 per second.
        {"automatic slopes", {I::Cubic, I::Cubic, I::Cubic}, {}, 0.5, 3.75},
        {"stored flat slopes", {I::Cubic, I::Cubic, I::Cubic}, {flat, flat, flat}, 0.5, 5.0},
        {"stored flat slopes, a quarter in", {I::Cubic, I::Cubic, I::Cubic}, {flat, flat, flat}, 0.25, 1.5625},
        {"stored slope 40 leaving the first key", {I::Cubic, I::Cubic, I::Cubic}, {{40, 0}, flat, flat}, 0.5, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnimCurve curve;
        curve.times = {0, s, 2 * s};
        curve.values = {0, 10, 20};
        curve.interp = c.interp;
        curve.tangents = c.tangents;
        EXPECT_NEAR(curve.evaluate(at(c.seconds)), c.expected, 1e-6);
    }
}

TEST(FbxEvaluation, CurvesContinueBeforeAndAfterTheirKeysAsTheyAreTold)
{
    using E = AnimCurve::Extrapolation;
    // 0 at 1 s rising linearly to 10 at 2 s.
    struct Case {
        E mode;
        int count;
        bool after;
        double seconds, expected;
    } cases[] = {
        {E::Constant, -1, true, 2.25, 10.0},
        {E::Repetition, -1, true, 2.25, 2.5},
        {E::Repetition, -1, true, 3.25, 2.5},
        {E::MirrorRepetition, -1, true, 2.25, 7.5},
        {E::MirrorRepetition, -1, true, 3.25, 2.5},
        {E::RelativeRepetition, -1, true, 2.25, 12.5},
        {E::RelativeRepetition, -1, true, 3.25, 22.5},
        {E::KeepSlope, -1, true, 4.0, 30.0},
        {E::Constant, -1, false, 0.75, 0.0},
        {E::Repetition, -1, false, 0.75, 7.5},
        {E::MirrorRepetition, -1, false, 0.75, 2.5},
        {E::RelativeRepetition, -1, false, 0.75, -2.5},
        {E::KeepSlope, -1, false, 0.5, -5.0},
        // Counted repetitions end where the last one ends.
        {E::MirrorRepetition, 1, true, 3.5, 0.0},
        {E::MirrorRepetition, 2, true, 4.5, 10.0},
        {E::Repetition, 2, true, 4.5, 10.0},
        {E::RelativeRepetition, 1, true, 3.5, 20.0},
        {E::RelativeRepetition, 1, false, -1.0, -10.0},
        {E::Repetition, 0, true, 2.5, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(int(c.mode)) + " count " + std::to_string(c.count) + " at " +
                     std::to_string(c.seconds));
        AnimCurve curve = line(at(1.0), 0.f, at(2.0), 10.f);
        (c.after ? curve.post : curve.pre) = {c.mode, c.count};
        EXPECT_NEAR(curve.evaluate(at(c.seconds)), c.expected, 1e-6);
    }
}

// Maya: cubic keys with weighted user tangents, linear, constant and constant-next keys, 30 fps.
// MotionBuilder: one cubic segment mirrored twice before and three times after, then held.
TEST(FbxEvaluation, RealCurvesGiveTheToolsValues)
{
    struct Case {
        const char* file;
        double seconds, x;
    } cases[] = {
        {"maya_anim_interpolation_7700_binary.fbx", 4.5 / 30, -1.05296277},  // weighted tangents
        {"maya_anim_interpolation_7700_binary.fbx", 22.0 / 30, -4.0},        // constant
        {"maya_anim_interpolation_7700_binary.fbx", 27.5 / 30, -8.0},        // constant-next
        {"motionbuilder_extrapolation_mirror_count_7700_binary.fbx", 1.75, -1.74976155},
        {"motionbuilder_extrapolation_mirror_count_7700_binary.fbx", 74.0 / 24, 11.6334765},
        {"motionbuilder_extrapolation_mirror_count_7700_binary.fbx", 100.0 / 24, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.seconds));
        auto scene = load(c.file);
        ASSERT_NE(scene, nullptr);
        ASSERT_EQ(scene->meshes.size(), 1u);
        const glm::dmat4 m = scene->evaluateGlobalTransform(*scene->meshes[0]->firstNode(), at(c.seconds));
        EXPECT_NEAR(m[3].x, c.x, 1e-5);
    }
}

// Maya's OBJ exports of a cube whose nine curves end between frames 16 and 60 and go on by
// relative and plain repetition; automatic tangents are smooth through their keys.
TEST(FbxEvaluation, ExtrapolatedCubeMatchesMayasExports)
{
    auto scene = load("maya_extrapolate_cube_7700_binary.fbx");
    ASSERT_NE(scene, nullptr);
    for (int frame : {26, 60, 80, 100}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const std::vector<glm::dvec3> ours = posed(*scene, at(frame / 24.0));
        const auto groups = objGroups(kData / ("maya_extrapolate_cube_" + std::to_string(frame) + ".obj"));
        std::vector<glm::dvec3> tool;
        for (const auto& g : groups)
            tool.insert(tool.end(), g.second.begin(), g.second.end());
        ASSERT_EQ(ours.size(), tool.size());
        for (const glm::dvec3& p : ours) {
            double nearest = 1e30;
            for (const glm::dvec3& q : tool)
                nearest = std::min(nearest, glm::length(p - q));
            EXPECT_LT(nearest, 1e-3);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Layers

TEST(FbxEvaluation, LayersBlendByModeWeightMuteAndSolo)
{
    using B = AnimLayer::BlendMode;
    struct Case {
        const char* what;
        B mode;
        double weight;
        bool mute, soloThird;
        double x;  // base layer 2, second layer 4, third layer 1 (additive)
    } cases[] = {
        {"additive", B::Additive, 100, false, false, 7},
        {"additive at half weight", B::Additive, 50, false, false, 5},
        {"override blocks the layers below", B::Override, 100, false, false, 5},
        {"override at half weight", B::Override, 50, false, false, 3},
        {"override-passthrough at half weight", B::OverridePassthrough, 50, false, false, 4},
        {"muted", B::Additive, 100, true, false, 3},
        {"a soloed layer plays over the base alone", B::Additive, 100, false, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        Node* n = scene.createNode("n", nullptr);
        n->translation = {9, 9, 9};
        AnimStack* stack = scene.createStack("Take");
        AnimLayer* layers[3] = {scene.createLayer(stack, "base"), scene.createLayer(stack, "second"),
                                scene.createLayer(stack, "third")};
        const float values[3] = {2, 4, 1};
        for (int i = 0; i < 3; ++i)
            *scene.createCurve(layers[i], n, "Lcl Translation", 0) = line(0, values[i], 100, values[i]);
        layers[1]->blendMode = c.mode;
        layers[1]->weight = c.weight;
        layers[1]->mute = c.mute;
        layers[2]->solo = c.soloThird;
        const glm::dvec3 t = apply(scene.evaluateGlobalTransform(*n, 50), {0, 0, 0});
        EXPECT_NEAR(t.x, c.x, 1e-9);
        EXPECT_NEAR(t.y, 9, 1e-9);  // no layer animates y
    }
}

TEST(FbxEvaluation, LayerScalingsMultiplyOrAddAndRotationsComposeOrAddAngles)
{
    Scene scene;
    Node* n = scene.createNode("n", nullptr);
    AnimStack* stack = scene.createStack("Take");
    AnimLayer* base = scene.createLayer(stack, "base");
    AnimLayer* top = scene.createLayer(stack, "top");
    for (int c = 0; c < 3; ++c) {
        *scene.createCurve(base, n, "Lcl Scaling", c) = line(0, 2, 100, 2);
        *scene.createCurve(top, n, "Lcl Scaling", c) = line(0, 4, 100, 4);
    }
    *scene.createCurve(base, n, "Lcl Rotation", 0) = line(0, 90, 100, 90);
    *scene.createCurve(top, n, "Lcl Rotation", 2) = line(0, 90, 100, 90);
    // Weight keyed from 0 to 100 over the take: half at its middle.
    AnimCurve weight = line(0, 0, 100, 100);
    top->weightCurve = &weight;
    struct Case {
        bool scaleAdditive, rotationByChannel;
        double scale;
        glm::dvec3 y;  // where (0, 1, 0) goes, before scaling
    } cases[] = {
        // sqrt(4) = 2 times; rotations compose: the layer's half turn about z first.
        {false, false, 4.0, {-std::sqrt(0.5), 0, std::sqrt(0.5)}},
        // 2 + 4 / 2; angles add: Euler (90, 0, 45), x first.
        {true, true, 4.0, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        top->scaleAdditive = c.scaleAdditive;
        top->rotationByChannel = c.rotationByChannel;
        const glm::dmat4 m = scene.evaluateLocalTransform(*n, 50);
        EXPECT_NEAR(glm::length(glm::dvec3(m[0])), c.scale, 1e-9);
        const glm::dvec3 y = glm::dvec3(m * glm::dvec4(0, 1, 0, 0)) / c.scale;
        EXPECT_NEAR(glm::length(y - c.y), 0.0, 1e-9) << y.x << " " << y.y << " " << y.z;
    }
}

// Layers that compose rotations turn the node in the stack's order, each on top of the layers
// below: base x, then the first layer's y, then the second's z, so z acts first on the axes.
TEST(FbxEvaluation, ComposedLayerRotationsStackInLayerOrder)
{
    Scene scene;
    Node* n = scene.createNode("n", nullptr);
    AnimStack* stack = scene.createStack("Take");
    const char* names[3] = {"base", "first", "second"};
    for (int axis = 0; axis < 3; ++axis) {
        AnimLayer* layer = scene.createLayer(stack, names[axis]);
        *scene.createCurve(layer, n, "Lcl Rotation", axis) = line(0, 90, 100, 90);
    }
    const glm::dmat4 m = scene.evaluateLocalTransform(*n, 50);
    // x 90 after y 90 after z 90.
    EXPECT_LT(glm::length(apply(m, {1, 0, 0}) - glm::dvec3(0, 0, 1)), 1e-9);
    EXPECT_LT(glm::length(apply(m, {0, 1, 0}) - glm::dvec3(0, -1, 0)), 1e-9);
}

// The base layer takes the node's own values as the layers below it: at half weight a keyed
// channel and a property held without curves go halfway from the static value, and a scaling
// from the static scaling; a channel it neither keys nor holds keeps the static value.
TEST(FbxEvaluation, BaseLayerBlendsFromTheStaticValuesByItsWeight)
{
    Scene scene;
    Node* n = scene.createNode("n", nullptr);
    n->translation = {10, 20, 30};
    n->rotation = {0, 0, 30};
    n->scaling = {3, 3, 3};
    AnimStack* stack = scene.createStack("Take");
    AnimLayer* base = scene.createLayer(stack, "base");
    base->weight = 50;
    *scene.createCurve(base, n, "Lcl Translation", 0) = line(0, 4, 100, 4);
    base->channelValues[{n, "Lcl Rotation"}] = {0, 0, 90};
    for (int c = 0; c < 3; ++c)
        *scene.createCurve(base, n, "Lcl Scaling", c) = line(0, 1, 100, 1);
    const glm::dmat4 m = scene.evaluateLocalTransform(*n, 50);
    EXPECT_LT(glm::length(glm::dvec3(m[3]) - glm::dvec3(7, 20, 30)), 1e-9);
    EXPECT_NEAR(glm::length(glm::dvec3(m[0])), 2.0, 1e-9);  // halfway from 3 to 1
    const glm::dvec3 x = glm::normalize(glm::dvec3(m[0]));
    EXPECT_NEAR(std::atan2(x.y, x.x), glm::radians(60.0), 1e-9);  // halfway from 30 to 90 degrees
}

// Three layers on one cube: in the first file every layer adds (X adds angles and scalings, Y
// composes and multiplies with a keyed weight); in the second Y overrides with pass-through.
// Their blend settings come from the AnimationLayer template. Reference: centroid and bounding
// box of the cube's corners.
TEST(FbxEvaluation, RealLayersBlendAsTheToolShowsThem)
{
    struct Case {
        const char* file;
        double seconds;
        glm::dvec3 centroid, min, max;
    } cases[] = {
        // clang-format off
        {"maya_anim_layers_acc_7500_binary.fbx", 1.0 / 24, {0, 0, 0}, {-1, -1, -1}, {1, 1, 1}},
        {"maya_anim_layers_acc_7500_binary.fbx", 0.4375, {5.0, 3.73018378, 4.36509189}, {0.480257357, 0.452269511, -0.616564228}, {9.51974264, 7.00809804, 9.34674801}},
        {"maya_anim_layers_acc_7500_binary.fbx", 14.0 / 24, {7.63813865, 7.10220705, 7.37017285}, {-0.816584833, 1.65063867, -2.21615075}, {16.0928621, 12.5537754, 16.9564965}},
        {"maya_anim_layers_acc_7500_binary.fbx", 20.0 / 24, {10, 10, 10}, {-2.12132034, -2.12132034, -4.14213562}, {22.1213203, 22.1213203, 24.1421356}},
        {"maya_anim_layers_over_7500_ascii.fbx", 0.4375, {1.26981622, 3.73018378, 2.5}, {-0.569603122, 1.79056204, 0.441196897}, {3.10923557, 5.66980551, 4.5588031}},
        {"maya_anim_layers_over_7500_ascii.fbx", 14.0 / 24, {0.535931593, 7.10220705, 3.81906932}, {-2.23340833, 4.32727779, 2.0313796}, {3.30527152, 9.87713632, 5.60675904}},
        {"maya_anim_layers_over_7500_ascii.fbx", 20.0 / 24, {0, 10, 5}, {-3.53553391, 6.46446609, 4.5}, {3.53553391, 13.5355339, 5.5}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.seconds));
        auto scene = load(c.file);
        ASSERT_NE(scene, nullptr);
        const std::vector<glm::dvec3> points = posed(*scene, at(c.seconds));
        ASSERT_EQ(points.size(), 8u);
        glm::dvec3 sum(0.0), lo(1e30), hi(-1e30);
        for (const glm::dvec3& p : points) {
            sum += p;
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        EXPECT_LT(glm::length(sum / 8.0 - c.centroid), 1e-5);
        EXPECT_LT(glm::length(lo - c.min), 1e-5);
        EXPECT_LT(glm::length(hi - c.max), 1e-5);
    }
}

// ---------------------------------------------------------------------------------------------
// Inheritance and rotation space

TEST(FbxEvaluation, InheritTypesTakeTheParentsScaleTheirOwnWay)
{
    // Parent scaled (2, 1, 1); child one unit along x, turned 90 degrees about z.
    struct Case {
        InheritType type;
        glm::dvec3 x, y;  // where the child's (1, 0, 0) and (0, 1, 0) go
    } cases[] = {
        {InheritType::RSrs, {2, 1, 0}, {0, 0, 0}},  // the whole parent matrix: sheared
        {InheritType::RrSs, {2, 2, 0}, {1, 0, 0}},  // the parent's scale on the child's axes
        {InheritType::Rrs, {2, 1, 0}, {1, 0, 0}},   // the parent's own scale left out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        Scene scene;
        Node* parent = scene.createNode("parent", nullptr);
        parent->scaling = {2, 1, 1};
        Node* child = scene.createNode("child", parent);
        child->translation = {1, 0, 0};
        child->rotation = {0, 0, 90};
        child->inheritType = c.type;
        const glm::dmat4 m = scene.evaluateGlobalTransform(*child, 0);
        EXPECT_LT(glm::length(apply(m, {1, 0, 0}) - c.x), 1e-9);
        EXPECT_LT(glm::length(apply(m, {0, 1, 0}) - c.y), 1e-9);
    }
}

// Four joints in a chain along +y with keyed scale, inherit types 1 and 2.
TEST(FbxEvaluation, RealJointsLeaveOutTheirParentsScaleWhereTheFileSays)
{
    auto scene = load("maya_anim_no_inherit_scale_7700_ascii.fbx");
    ASSERT_NE(scene, nullptr);
    struct Row {
        int frame;
        double y[4], scale[4];
    } rows[] = {
        // clang-format off
        {0, {0, 4, 12, 16}, {1, 2, 1, 1}},
        {6, {0, 6, 12, 16}, {1.5, 1.5, 1, 1}},
        {12, {0, 8, 12, 16}, {2, 1, 1, 1}},
        {18, {0, 2, 8, 12}, {0.5, 1.5, 1, 1}},
        {24, {0, 2, 10, 16}, {0.5, 2, 1.5, 1}},
        // clang-format on
    };
    for (const Row& r : rows)
        for (int j = 0; j < 4; ++j) {
            SCOPED_TRACE("frame " + std::to_string(r.frame) + " joint" + std::to_string(j + 1));
            const glm::dmat4 m =
                scene->evaluateGlobalTransform(*named(*scene, "joint" + std::to_string(j + 1)), at(r.frame / 24.0));
            EXPECT_NEAR(glm::length(glm::dvec3(m[3]) - glm::dvec3(0, r.y[j], 0)), 0.0, 1e-4);
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(glm::length(glm::dvec3(m[axis])), r.scale[j], 1e-4);
        }
}

// One evaluation for many nodes places each node as evaluating it alone does, whether its
// ancestors were placed before it or not: a real chain with keyed scale and inherit types 1 and
// 2, and a hand-made cycle, which a walk must leave and must not keep half-placed.
TEST(FbxEvaluation, OneEvaluationPerTimePlacesNodesAsEachAloneDoes)
{
    auto real = load("maya_anim_no_inherit_scale_7700_ascii.fbx");
    ASSERT_NE(real, nullptr);
    Scene cyclic;
    Node* a = cyclic.createNode("a", nullptr);
    Node* b = cyclic.createNode("b", a);
    Node* c = cyclic.createNode("c", b);
    for (Node* n : {a, b, c}) {
        n->translation = {1, 2, 0};
        n->rotation = {0, 0, 30};
        n->scaling = {2, 1, 1};
        n->inheritType = InheritType::Rrs;
    }
    a->parent = c;
    for (const Scene* scene : {real.get(), &cyclic})
        for (double seconds : {0.0, 0.3, 0.75})
            for (bool leavesFirst : {false, true}) {
                SCOPED_TRACE(std::to_string(seconds) + (leavesFirst ? " leaves first" : " root first"));
                std::vector<const Node*> order(scene->nodes.begin(), scene->nodes.end());
                if (leavesFirst)
                    std::reverse(order.begin(), order.end());
                GlobalTransforms globals(*scene, at(seconds));
                for (const Node* n : order)
                    EXPECT_EQ(globals.of(*n), scene->evaluateGlobalTransform(*n, at(seconds))) << n->name;
            }
}

TEST(FbxEvaluation, RotationSpaceTakesEffectOnlyWhileActive)
{
    Scene scene;
    Node* n = scene.createNode("n", nullptr);
    n->preRotation = {0, 0, 90};
    n->postRotation = {90, 0, 0};
    n->rotation = {90, 90, 0};
    n->rotationOrder = RotationOrder::ZYX;
    n->rotationActive = false;
    // XYZ alone: x turns first, then y.
    EXPECT_LT(glm::length(apply(scene.evaluateLocalTransform(*n, 0), {0, 1, 0}) - glm::dvec3(1, 0, 0)), 1e-9);
    n->rotationActive = true;
    EXPECT_GT(glm::length(apply(scene.evaluateLocalTransform(*n, 0), {0, 1, 0}) - glm::dvec3(1, 0, 0)), 0.5);
}

// 120 models using one arrow: RotationActive and RotationSpaceForLimitOnly left out (the Model
// template says 0) or 1, three rotation orders, mixes of rotation, pre- and post-rotation. The
// OBJ the file came with holds each model's arrow.
TEST(FbxEvaluation, RealRotationSpacesMatchTheConvertersObj)
{
    auto scene = load("casegen_rotation_space_7500_ascii.fbx");
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->meshes.size(), 1u);
    const std::vector<glm::dvec4>& arrow = scene->meshes[0]->controlPoints;
    int models = 0;
    for (const auto& [name, points] : objGroups(kData / "casegen_rotation_space.obj")) {
        if (name.empty())
            continue;
        SCOPED_TRACE(name);
        const Node* n = named(*scene, name);
        const glm::dmat4 m = scene->evaluateGlobalTransform(*n, 0) * Scene::geometricOffset(*n);
        ASSERT_EQ(points.size(), arrow.size());
        for (std::size_t i = 0; i < arrow.size(); ++i)
            EXPECT_LT(glm::length(apply(m, glm::dvec3(arrow[i])) - points[i]), 1e-4);
        ++models;
    }
    EXPECT_EQ(models, 120);
}

// The axis and unit conversions act at the top of the scene: every world position moves by the
// same rotation and scale, also below a node that leaves out its parent's scaling and at a node
// whose rotation space is off (its order and pre-rotation do not count).
TEST(FbxEvaluation, ConversionsMoveTheWholeSceneWhateverTheInheritTypes)
{
    Scene scene;
    scene.settings.axes = {2, 1, 1, -1, 0, 1};  // z up
    scene.settings.unitScaleFactor = 2.54;      // inches
    Node* top = scene.createNode("top", nullptr);
    top->scaling = {2, 3, 2};
    top->rotation = {10, 20, 30};
    top->rotationOrder = RotationOrder::ZXY;
    top->preRotation = {0, 45, 0};
    top->rotationActive = false;
    Node* joint = scene.createNode("joint", top);
    joint->translation = {0, 1, 0};
    joint->scaling = {1, 2, 1};
    joint->inheritType = InheritType::Rrs;
    Node* tip = scene.createNode("tip", joint);
    tip->translation = {1, 1, 0};
    tip->inheritType = InheritType::Rrs;
    Node* leaf = scene.createNode("leaf", tip);
    leaf->translation = {0, 0, 2};
    const std::vector<const Node*> nodes{top, joint, tip, leaf};
    std::vector<glm::dvec3> before;
    for (const Node* n : nodes)
        for (const glm::dvec3& p : {glm::dvec3(0), glm::dvec3(1, 0, 0), glm::dvec3(0, 1, 1)})
            before.push_back(apply(scene.evaluateGlobalTransform(*n, 0), p));
    scene.convertAxisSystem(AxisSystem::openGL());
    scene.convertUnit(1.0);
    // z up to y up: (x, y, z) -> (x, z, -y), inches to centimetres.
    std::size_t i = 0;
    for (const Node* n : nodes)
        for (const glm::dvec3& p : {glm::dvec3(0), glm::dvec3(1, 0, 0), glm::dvec3(0, 1, 1)}) {
            const glm::dvec3 b = before[i++];
            const glm::dvec3 expected = 2.54 * glm::dvec3(b.x, b.z, -b.y);
            EXPECT_LT(glm::length(apply(scene.evaluateGlobalTransform(*n, 0), p) - expected), 1e-9) << n->name;
        }
}

// ---------------------------------------------------------------------------------------------
// Templates

TEST(FbxEvaluation, PropertiesAnObjectLeavesOutComeFromItsTypesTemplate)
{
    const std::string file = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXVersion: 7400
}
Definitions:  {
	ObjectType: "Model" {
		PropertyTemplate: "FbxNode" {
			Properties70:  {
				P: "RotationActive", "bool", "", "",1
				P: "InheritType", "enum", "", "",2
				P: "Lcl Scaling", "Lcl Scaling", "", "A",3,3,3
			}
		}
	}
	ObjectType: "Deformer" {
		PropertyTemplate: "FbxSkin" {
			Properties70:  {
				P: "Active", "bool", "", "",0
			}
		}
		PropertyTemplate: "FbxVertexCacheDeformer" {
			Properties70:  {
				P: "Active", "bool", "", "",1
				P: "ChannelName", "KString", "", "", "shape"
			}
		}
	}
	ObjectType: "Material" {
		PropertyTemplate: "FbxSurfaceLambert" {
			Properties70:  {
				P: "DiffuseColor", "Color", "", "A",0.1,0.1,0.1
			}
		}
		PropertyTemplate: "FbxSurfacePhong" {
			Properties70:  {
				P: "DiffuseColor", "Color", "", "A",0.2,0.3,0.4
			}
		}
	}
	ObjectType: "AnimationLayer" {
		PropertyTemplate: "FbxAnimLayer" {
			Properties70:  {
				P: "Weight", "Number", "", "A",40
				P: "BlendMode", "enum", "", "",2
				P: "Mute", "bool", "", "",1
			}
		}
	}
}
Objects:  {
	Model: 1, "Model::Plain", "Null" {
	}
	Model: 2, "Model::Own", "Null" {
		Properties70:  {
			P: "RotationActive", "bool", "", "",0
			P: "InheritType", "enum", "", "",1
			P: "Lcl Scaling", "Lcl Scaling", "", "A",1,2,1
		}
	}
	Geometry: 3, "Geometry::Box", "Mesh" {
		Vertices: *3 { a: 0,0,0 }
		PolygonVertexIndex: *0 { a: }
	}
	Deformer: 4, "Deformer::Cache", "VertexCacheDeformer" {
	}
	Deformer: 5, "Deformer::Off", "VertexCacheDeformer" {
		Properties70:  {
			P: "Active", "bool", "", "",0
		}
	}
	Material: 6, "Material::Shiny", "" {
		ShadingModel: "phong"
	}
	Material: 7, "Material::Matte", "" {
		ShadingModel: "lambert"
		Properties70:  {
			P: "DiffuseColor", "Color", "", "A",1,0,0
		}
	}
	AnimationStack: 8, "AnimStack::Take", "" {
	}
	AnimationLayer: 9, "AnimLayer::Layer", "" {
	}
}
Connections:  {
	C: "OO",1,0
	C: "OO",2,0
	C: "OO",3,1
	C: "OO",4,3
	C: "OO",5,3
	C: "OO",6,1
	C: "OO",7,1
	C: "OO",9,8
}
)";
    std::string error;
    auto scene = importSceneFromMemory(file, error);
    ASSERT_NE(scene, nullptr) << error;
    const Node* plain = named(*scene, "Plain");
    const Node* own = named(*scene, "Own");
    EXPECT_TRUE(plain->rotationActive);
    EXPECT_EQ(plain->inheritType, InheritType::Rrs);
    EXPECT_EQ(plain->scaling, glm::dvec3(3, 3, 3));
    EXPECT_FALSE(own->rotationActive);
    EXPECT_EQ(own->inheritType, InheritType::RSrs);
    EXPECT_EQ(own->scaling, glm::dvec3(1, 2, 1));

    ASSERT_EQ(scene->meshes.size(), 1u);
    const auto& caches = scene->meshes[0]->vertexCaches;
    ASSERT_EQ(caches.size(), 2u);
    EXPECT_TRUE(caches[0]->active);  // the deformer's own template, not the skin's
    EXPECT_EQ(caches[0]->channelName, "shape");
    EXPECT_FALSE(caches[1]->active);

    ASSERT_EQ(plain->materials.size(), 2u);
    EXPECT_EQ(plain->materials[0]->diffuseColor, glm::dvec3(0.2, 0.3, 0.4));
    EXPECT_EQ(plain->materials[1]->diffuseColor, glm::dvec3(1, 0, 0));

    ASSERT_EQ(scene->stacks.size(), 1u);
    ASSERT_EQ(scene->stacks[0]->layers.size(), 1u);
    const AnimLayer& layer = *scene->stacks[0]->layers[0];
    EXPECT_EQ(layer.weight, 40.0);
    EXPECT_EQ(layer.blendMode, AnimLayer::BlendMode::OverridePassthrough);
    EXPECT_TRUE(layer.mute);
}

// ---------------------------------------------------------------------------------------------
// Writing and damage

TEST(FbxEvaluation, TangentsExtrapolationLayersAndInheritanceSurviveWritingAndReading)
{
    Scene scene;
    Node* parent = scene.createNode("parent", nullptr);
    parent->scaling = {2, 1, 1};
    Node* n = scene.createNode("n", parent);
    n->inheritType = InheritType::Rrs;
    n->rotationActive = false;
    n->preRotation = {0, 0, 45};
    AnimStack* stack = scene.createStack("Take");
    AnimLayer* base = scene.createLayer(stack, "base");
    AnimLayer* top = scene.createLayer(stack, "top");
    top->weight = 25;
    top->rotationByChannel = true;
    top->scaleAdditive = true;
    AnimLayer* muted = scene.createLayer(stack, "muted");
    muted->blendMode = AnimLayer::BlendMode::OverridePassthrough;
    muted->mute = true;
    *scene.createCurve(muted, n, "Lcl Translation", 0) = line(0, 50, kUnitsPerSecond, 60);
    AnimCurve* x = scene.createCurve(base, n, "Lcl Translation", 0);
    x->times = {0, kUnitsPerSecond, 2 * kUnitsPerSecond};
    x->values = {0, 10, 4};
    x->interp = {AnimCurve::Interp::Cubic, AnimCurve::Interp::ConstantNext, AnimCurve::Interp::Linear};
    x->tangents = {{3, -7, 0.6f, 0.2f}, {}, {}};
    x->post = {AnimCurve::Extrapolation::MirrorRepetition, 3};
    x->pre = {AnimCurve::Extrapolation::RelativeRepetition, -1};
    AnimCurve* y = scene.createCurve(top, n, "Lcl Translation", 1);
    y->times = {0, kUnitsPerSecond};
    y->values = {0, 8};
    y->interp = {AnimCurve::Interp::Cubic, AnimCurve::Interp::Cubic};  // automatic slopes

    const TempDir dir("fbx-evaluation");
    const std::filesystem::path path = dir / "roundtrip.fbx";
    std::string error;
    ASSERT_TRUE(exportScene(scene, path, error)) << error;
    auto back = importScene(path, error);
    ASSERT_NE(back, nullptr) << error;
    const Node* m = named(*back, "n");
    EXPECT_EQ(m->inheritType, InheritType::Rrs);
    EXPECT_FALSE(m->rotationActive);
    ASSERT_EQ(back->stacks.size(), 1u);
    ASSERT_EQ(back->stacks[0]->layers.size(), 3u);
    const AnimLayer& t = *back->stacks[0]->layers[1];
    EXPECT_EQ(t.weight, 25.0);
    EXPECT_EQ(t.blendMode, AnimLayer::BlendMode::Additive);
    EXPECT_TRUE(t.rotationByChannel);
    EXPECT_TRUE(t.scaleAdditive);
    EXPECT_EQ(back->stacks[0]->layers[2]->blendMode, AnimLayer::BlendMode::OverridePassthrough);
    EXPECT_TRUE(back->stacks[0]->layers[2]->mute);
    for (double s = -2.5; s <= 9.0; s += 0.125) {
        SCOPED_TRACE(s);
        const glm::dmat4 a = scene.evaluateGlobalTransform(*n, at(s)), b = back->evaluateGlobalTransform(*m, at(s));
        for (int c = 0; c < 4; ++c)
            EXPECT_LT(glm::length(a[c] - b[c]), 1e-3);
    }
}

// Cut and flipped copies of the real files with templates, layers, weighted tangents and
// extrapolation: a scene or a reason, and a scene evaluates, never a crash.
TEST(FbxEvaluation, DamagedRealFilesFailCleanly)
{
    for (const char* file : {"maya_anim_layers_acc_7500_binary.fbx", "maya_anim_interpolation_7700_binary.fbx",
                             "motionbuilder_extrapolation_mirror_count_7700_binary.fbx"}) {
        const std::string data = fileBytes(kData / file);
        ASSERT_FALSE(data.empty()) << file;
        auto tryOne = [&](const std::string& bytes) {
            std::string error;
            auto scene = importSceneFromMemory(bytes, error);
            if (!scene) {
                EXPECT_FALSE(error.empty());
                return;
            }
            for (const Node* n : scene->nodes)
                for (double s : {-3.0, 0.5, 7.0}) {
                    const glm::dmat4 m = scene->evaluateGlobalTransform(*n, at(s));
                    (void)m;
                }
        };
        for (std::size_t cut = 0; cut < data.size(); cut += 97)
            tryOne(data.substr(0, cut));
        for (std::size_t at = 27; at < data.size(); at += 61) {
            std::string flipped = data;
            flipped[at] = char(flipped[at] ^ 0x5a);
            tryOne(flipped);
        }
    }
}
