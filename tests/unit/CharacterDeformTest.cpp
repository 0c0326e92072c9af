/*
 * Checks the character clock and the mesh deformers against figures worked by hand:
 * AdvancePlayTime's half-frame step and wrap, blend shapes driven by a channel's percent, linear,
 * dual-quaternion and blended skinning, cluster transforms and the vertex cache read.
 * DeformFixture holds one scene with a node, its mesh, a stack and one layer. Each test sets
 * control points, adds shapes, weight curves, bones and clusters through its helpers, then runs a
 * deformer on a fresh copy of the points at time 0.
 */
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "character/CharacterScene.h"
#include "character/Deform.h"

using namespace character;

namespace {

constexpr double kEps = 1e-9;

// Compares axis by axis so a failure names the coordinate; what labels the point.
void expectNear(const glm::dvec3& actual, const glm::dvec3& expected, const char* what = "")
{
    EXPECT_NEAR(actual.x, expected.x, kEps) << what;
    EXPECT_NEAR(actual.y, expected.y, kEps) << what;
    EXPECT_NEAR(actual.z, expected.z, kEps) << what;
}

}  // namespace

TEST(CharacterClock, AdvancesHalfAFrameAndWrapsToStartExactly)
{
    struct Case {
        const char* what;
        fbx::Time play, start, stop, period, expected;
    };
    // Each step adds period / 2 in integer units, so 11 gives 5. A sum past stop goes back to
    // start and drops the excess: 98 + 15 = 113 passes 100, so the time becomes 7. A sum equal to
    // stop is kept, and stop at or before start leaves the time alone.
    const Case cases[] = {
        {"half a frame", 0, 0, 100, 10, 5},
        {"odd period truncates", 0, 0, 100, 11, 5},
        {"lands exactly on stop and stays", 95, 0, 100, 10, 100},
        {"passing stop restarts at start, overshoot dropped", 100, 20, 100, 10, 20},
        {"overshoot of a large step", 98, 7, 100, 30, 7},
        {"negative start", -10, -10, 10, 4, -8},
        {"stop equal to start never moves", 50, 50, 50, 10, 50},
        {"stop before start never moves", 3, 50, 10, 10, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdvancePlayTime(c.play, c.start, c.stop, c.period), c.expected) << c.what;
}

TEST(CharacterClock, OneAnimationFrameSpansTwoUpdates)
{
    const fbx::Time period = fbx::frameDuration(fbx::TimeMode::Frames30, 30.0);
    fbx::Time t = 0;
    for (int i = 0; i < 2; ++i)
        t = AdvancePlayTime(t, 0, 100 * period, period);
    // Comparing with 2 x (period / 2) rather than period keeps the check right when halving
    // truncates an odd period.
    EXPECT_EQ(t, 2 * (period / 2));
}

// A mesh of one or more control points under a node at the origin, in a scene with one layer.
struct DeformFixture : ::testing::Test {
    fbx::Scene scene;
    // Members are initialised in declaration order, so the node exists before the mesh is attached
    // to it, and the stack before its layer.
    fbx::Node* node = scene.createNode("body", nullptr);
    fbx::Mesh* mesh = scene.createMesh("body", node);
    fbx::AnimStack* stack = scene.createStack("Take 001");
    fbx::AnimLayer* layer = scene.createLayer(stack, "Base");

    void setPoints(const std::vector<glm::dvec3>& points)
    {
        mesh->controlPoints.clear();
        for (const glm::dvec3& p : points)
            mesh->controlPoints.push_back(glm::dvec4(p, 1.0));
    }
    void setWeight(fbx::BlendShapeChannel* channel, double percent)
    {
        // One key at time 0 holds the percent, and every deformer call in this file evaluates at
        // time 0, so the key's value is the channel's weight.
        fbx::AnimCurve* curve = scene.createCurve(layer, channel, "DeformPercent", 0);
        curve->times = {0};
        curve->values = {float(percent)};
    }
    // fullWeight is the channel percent at which this target is reached in full; the points are
    // absolute positions, not offsets from the mesh.
    fbx::Shape* shape(fbx::BlendShapeChannel* channel, double fullWeight, const std::vector<glm::dvec3>& points)
    {
        fbx::Shape* s = scene.createShape(channel, fullWeight);
        s->controlPoints.clear();
        for (const glm::dvec3& p : points)
            s->controlPoints.push_back(glm::dvec4(p, 1.0));
        return s;
    }
    // Bones have no parent; rotation is in degrees about x, y and z, so {0, 0, 90} is a quarter
    // turn about z.
    fbx::Node* bone(const std::string& name, const glm::dvec3& translation, const glm::dvec3& rotation = {})
    {
        fbx::Node* b = scene.createNode(name, nullptr);
        b->attribute = fbx::AttributeType::Skeleton;
        b->translation = translation;
        b->rotation = rotation;
        return b;
    }
    // Each index pairs with the weight at the same position; the mode defaults to Normalize.
    fbx::Cluster* cluster(fbx::Skin* skin, fbx::Node* link, std::vector<int> indices, std::vector<double> weights,
                          fbx::LinkMode mode = fbx::LinkMode::Normalize)
    {
        fbx::Cluster* c = scene.createCluster(skin, link);
        c->mode = mode;
        c->indices = std::move(indices);
        c->weights = std::move(weights);
        return c;
    }
    VertexArray points() const { return mesh->controlPoints; }
    glm::dmat4 nodeMatrix() const { return scene.evaluateGlobalTransform(*node, 0); }
};

TEST_F(DeformFixture, BlendShapeSingleTargetBrackets)
{
    setPoints({{0, 0, 0}, {2, 0, 0}});
    fbx::BlendShapeChannel* channel = scene.createChannel(scene.createBlendShape(mesh), "smile");
    shape(channel, 100, {{10, 0, 0}, {2, 4, 0}});
    struct Case {
        double weight;
        glm::dvec3 first, second;
    };
    // Below full weight a point moves that fraction of the way to its target: at 50, (0, 0, 0)
    // goes halfway to (10, 0, 0). Weights at or below 0, or past the last target's 100, leave the
    // base points.
    const Case cases[] = {
        // clang-format off
        {50, {5, 0, 0}, {2, 2, 0}},     // halfway
        {100, {10, 0, 0}, {2, 4, 0}},   // reached
        {0, {0, 0, 0}, {2, 0, 0}},      // nothing
        {-20, {0, 0, 0}, {2, 0, 0}},    // nothing
        {120, {0, 0, 0}, {2, 0, 0}},    // beyond the last target: no bracket
        // clang-format on
    };
    for (const Case& c : cases) {
        setWeight(channel, c.weight);
        VertexArray v = points();
        ApplyBlendShapes(*mesh, 0, layer, v);
        expectNear(glm::dvec3(v[0]), c.first, "first point");
        expectNear(glm::dvec3(v[1]), c.second, "second point");
    }
}

TEST_F(DeformFixture, BlendShapeInBetweenTargets)
{
    setPoints({{0, 0, 0}});
    fbx::BlendShapeChannel* channel = scene.createChannel(scene.createBlendShape(mesh), "open");
    shape(channel, 50, {{10, 0, 0}});
    shape(channel, 100, {{30, 0, 0}});
    // Below the first target the point heads for it: 25 of 50 gives 10 x 0.5 = 5. Between targets
    // it goes from one to the next: 75 lies halfway from 50 to 100, so 10 + (30 - 10) x 0.5 = 20.
    const std::pair<double, double> cases[] = {{25, 5}, {75, 20}, {50, 10}, {100, 0}};
    for (const auto& [weight, x] : cases) {
        setWeight(channel, weight);
        VertexArray v = points();
        ApplyBlendShapes(*mesh, 0, layer, v);
        EXPECT_NEAR(v[0].x, x, kEps) << "weight " << weight;
    }
}

TEST_F(DeformFixture, BlendShapeLaterChannelAloneShowsAndNoLayerChangesNothing)
{
    setPoints({{0, 0, 0}});
    fbx::BlendShape* blendShape = scene.createBlendShape(mesh);
    fbx::BlendShapeChannel* first = scene.createChannel(blendShape, "a");
    fbx::BlendShapeChannel* second = scene.createChannel(blendShape, "b");
    shape(first, 100, {{10, 0, 0}});
    shape(second, 100, {{0, 10, 0}});
    setWeight(first, 100);
    setWeight(second, 50);
    VertexArray v = points();
    // Only the second channel's half step of (0, 10, 0) shows in the expected point.
    ApplyBlendShapes(*mesh, 0, layer, v);
    expectNear(glm::dvec3(v[0]), {0, 5, 0});

    v = points();
    // With a null layer the point must stay at the origin.
    ApplyBlendShapes(*mesh, 0, nullptr, v);
    expectNear(glm::dvec3(v[0]), {0, 0, 0});
}

TEST_F(DeformFixture, BlendShapeTargetWithFewerPointsMovesOnlyItsOwn)
{
    setPoints({{0, 0, 0}, {1, 1, 1}});
    fbx::BlendShapeChannel* channel = scene.createChannel(scene.createBlendShape(mesh), "short");
    shape(channel, 100, {{4, 0, 0}});
    setWeight(channel, 50);
    VertexArray v = points();
    // Point 0 goes halfway to (4, 0, 0); point 1 has no counterpart in the target and keeps its
    // place.
    ApplyBlendShapes(*mesh, 0, layer, v);
    expectNear(glm::dvec3(v[0]), {2, 0, 0});
    expectNear(glm::dvec3(v[1]), {1, 1, 1});
}

TEST_F(DeformFixture, LinearNormalizeAveragesByWeight)
{
    setPoints({{1, 0, 0}});
    fbx::Node* a = bone("a", {4, 0, 0});
    fbx::Node* b = bone("b", {0, 8, 0});
    const glm::dvec3 p(1, 0, 0);
    struct Case {
        double wa, wb;
        glm::dvec3 expected;
    };
    const glm::dvec3 half = (p + glm::dvec3(4, 0, 0)) * 0.5 + (p + glm::dvec3(0, 8, 0)) * 0.5;
    // Each bone alone moves the point by its own translation, and the results are averaged by
    // weight over the weights' sum, so weights 1 and 1 divide by 2 and match 0.5 and 0.5.
    const Case cases[] = {
        {0.25, 0.75, (p + glm::dvec3(4, 0, 0)) * 0.25 + (p + glm::dvec3(0, 8, 0)) * 0.75},
        {0.5, 0.5, half},
        {1.0, 1.0, half},  // the division by the sum
    };
    for (const Case& c : cases) {
        mesh->skins.clear();
        fbx::Skin* skin = scene.createSkin(mesh);
        cluster(skin, a, {0}, {c.wa});
        cluster(skin, b, {0}, {c.wb});
        VertexArray v = points();
        SkinLinear(scene, nodeMatrix(), *mesh, 0, v);
        expectNear(glm::dvec3(v[0]), c.expected);
    }
}

TEST_F(DeformFixture, LinearTotalOneKeepsTheRestOfTheIncomingPoint)
{
    setPoints({{1, 2, 3}});
    fbx::Skin* skin = scene.createSkin(mesh);
    cluster(skin, bone("a", {10, 0, 0}), {0}, {0.6}, fbx::LinkMode::TotalOne);
    VertexArray v = points();
    SkinLinear(scene, nodeMatrix(), *mesh, 0, v);
    // The missing 0.4 of weight keeps the incoming point: 0.4 x (1, 2, 3) + 0.6 x (11, 2, 3) = (7,
    // 2, 3).
    expectNear(glm::dvec3(v[0]), glm::dvec3(1, 2, 3) * 0.4 + (glm::dvec3(1, 2, 3) + glm::dvec3(10, 0, 0)) * 0.6);
}

TEST_F(DeformFixture, LinearAdditiveComposesInClusterOrder)
{
    setPoints({{1, 0, 0}});
    fbx::Skin* skin = scene.createSkin(mesh);
    cluster(skin, bone("turn", {0, 0, 0}, {0, 0, 90}), {0}, {1.0}, fbx::LinkMode::Additive);
    cluster(skin, bone("shift", {1, 0, 0}), {0}, {1.0}, fbx::LinkMode::Additive);
    VertexArray v = points();
    SkinLinear(scene, nodeMatrix(), *mesh, 0, v);
    // The quarter turn about z takes (1, 0, 0) to (0, 1, 0), then the shift gives (1, 1, 0); in
    // the other order the result would be (0, 2, 0).
    expectNear(glm::dvec3(v[0]), {1, 1, 0});  // turned first, then shifted
}

TEST_F(DeformFixture, LinearAdditivePartialWeightsBlendWithIdentity)
{
    // Each influence is weight x T plus (1 - weight) on the diagonal, applied after the earlier ones:
    // a quarter of a 90 degree turn about z takes (1, 0, 0) to (0.75, 0.25, 0), then half of a shift
    // by (1, 0, 0) adds (0.5, 0, 0).
    setPoints({{1, 0, 0}});
    fbx::Skin* skin = scene.createSkin(mesh);
    cluster(skin, bone("turn", {0, 0, 0}, {0, 0, 90}), {0}, {0.25}, fbx::LinkMode::Additive);
    cluster(skin, bone("shift", {1, 0, 0}), {0}, {0.5}, fbx::LinkMode::Additive);
    VertexArray v = points();
    SkinLinear(scene, nodeMatrix(), *mesh, 0, v);
    expectNear(glm::dvec3(v[0]), {1.25, 0.25, 0});
    // w stays 1 because each blend puts its weight on T's last row (0, 0, 0, 1) and the rest on
    // the identity's.
    EXPECT_NEAR(v[0].w, 1.0, kEps);
}

TEST_F(DeformFixture, ClusterIndicesOutsideTheMeshAndZeroWeightsAreSkipped)
{
    setPoints({{1, 0, 0}, {0, 1, 0}});
    fbx::Skin* skin = scene.createSkin(mesh);
    // Indices -1, 2 and 7 fall outside the two points and index 1 has weight 0, so only point 0 is
    // moved, by (5, 0, 0) to (6, 0, 0).
    cluster(skin, bone("a", {5, 0, 0}), {-1, 2, 7, 1, 0}, {1.0, 1.0, 1.0, 0.0, 1.0});
    cluster(skin, nullptr, {0, 1}, {1.0, 1.0});  // no link: skipped
    for (auto skinning : {SkinLinear, SkinDualQuaternion}) {
        VertexArray v = points();
        skinning(scene, nodeMatrix(), *mesh, 0, v);
        expectNear(glm::dvec3(v[0]), {6, 0, 0});
        expectNear(glm::dvec3(v[1]), {0, 1, 0});
    }
}

TEST(DualQuat, NormalisesBothPartsByTheRotationLength)
{
    const glm::dquat r = glm::angleAxis(glm::radians(90.0), glm::dvec3(0, 0, 1));
    // Scaling by 3 scales both parts; dividing both by the real part's length restores a unit
    // rotation and keeps the motion: (1, 0, 0) turned to (0, 1, 0) plus (1, 2, 3) is (1, 3, 3).
    DualQuat q = DualQuat::fromRotationTranslation(r, {1, 2, 3}) * 3.0;
    ASSERT_TRUE(q.normalize());
    EXPECT_NEAR(glm::length(q.real), 1.0, kEps);
    expectNear(q.transformPoint({1, 0, 0}), {1, 3, 3});

    DualQuat zero;
    EXPECT_FALSE(zero.normalize());
}

TEST(DualQuat, FromMatrixIgnoresScale)
{
    const glm::dmat4 m = glm::scale(
        glm::rotate(glm::translate(glm::dmat4(1.0), glm::dvec3(0, 0, 5)), glm::radians(90.0), glm::dvec3(0, 1, 0)),
        glm::dvec3(2.0));
    // A quarter turn about y takes (1, 0, 0) to (0, 0, -1), plus (0, 0, 5) gives (0, 0, 4);
    // keeping the scale of 2 would give (0, 0, 3).
    expectNear(dualQuatFromMatrix(m).transformPoint({1, 0, 0}), {0, 0, 4});
}

TEST_F(DeformFixture, DualQuaternionNormalizeDividesAfterNormalising)
{
    setPoints({{1, 0, 0}});
    fbx::Skin* skin = scene.createSkin(mesh);
    skin->type = fbx::SkinningType::DualQuaternion;
    cluster(skin, bone("a", {0, 0, 2}, {0, 0, 90}), {0}, {0.25});
    cluster(skin, bone("b", {0, 0, 2}, {0, 0, 90}), {0}, {0.25});
    // Both bones take (1, 0, 0) to (0, 1, 2); the blend is normalised to that unit motion, then
    // divided by the weight sum 0.5, doubling it to (0, 2, 4).
    VertexArray v = points();
    ApplySkin(scene, nodeMatrix(), *mesh, 0, v);
    expectNear(glm::dvec3(v[0]), glm::dvec3(0, 1, 2) * 2.0);  // weights sum to 0.5
}

TEST_F(DeformFixture, DualQuaternionFirstClusterOfASecondSkinRestarts)
{
    setPoints({{1, 0, 0}});
    cluster(scene.createSkin(mesh), bone("a", {7, 0, 0}), {0}, {1.0});
    cluster(scene.createSkin(mesh), bone("b", {0, 3, 0}), {0}, {1.0});
    VertexArray v = points();
    // The second skin's first cluster starts the blend again, so a's motion is lost, yet both
    // weights stay in the divisor: (1, 3, 0) / 2.
    SkinDualQuaternion(scene, nodeMatrix(), *mesh, 0, v);
    expectNear(glm::dvec3(v[0]), glm::dvec3(1, 3, 0) / 2.0);  // only b's move, weight sum 2
}

TEST_F(DeformFixture, DualQuaternionOppositeHemispheresBlendTheShortWay)
{
    setPoints({{1, 0, 0}});
    fbx::Skin* skin = scene.createSkin(mesh);
    // 170 and -170 degrees about z: q and the negated form lie on opposite hemispheres.
    cluster(skin, bone("a", {}, {0, 0, 170}), {0}, {0.5});
    cluster(skin, bone("b", {}, {0, 0, -170}), {0}, {0.5});
    VertexArray v = points();
    SkinDualQuaternion(scene, nodeMatrix(), *mesh, 0, v);
    // The short way runs through 180 degrees and takes (1, 0, 0) to (-1, 0, 0); the long way
    // through 0 would leave it at (1, 0, 0).
    expectNear(glm::dvec3(v[0]), {-1, 0, 0});
}

// Bones whose rotations come out of their matrices on opposite hemispheres (a negative dot
// product; the 170 degree pair above comes out on one): the blend takes the short way, so the
// point lands between where each bone alone puts it, as far from the joint as it was.
TEST_F(DeformFixture, DualQuaternionNegativeDotLandsBetweenTheBones)
{
    const glm::dvec3 joint(0, 0, 2);
    setPoints({{1, 0, 0}});
    fbx::Skin* skin = scene.createSkin(mesh);
    fbx::Node* a = bone("a", joint, {0, 0, 160});
    fbx::Node* b = bone("b", joint, {160, 0, -60});
    cluster(skin, a, {0}, {0.5});
    cluster(skin, b, {0}, {0.5});
    const glm::dquat qa = dualQuatFromMatrix(scene.evaluateGlobalTransform(*a, 0)).real;
    const glm::dquat qb = dualQuatFromMatrix(scene.evaluateGlobalTransform(*b, 0)).real;
    // Stops the test rather than letting it pass without a negative dot product, should the
    // rotations come out otherwise.
    ASSERT_LT(glm::dot(qa, qb), -0.05) << "the bones do not show the case";
    VertexArray v = points();
    SkinDualQuaternion(scene, nodeMatrix(), *mesh, 0, v);
    const glm::dvec3 got(v[0]);
    expectNear(got, joint + glm::slerp(qa, qb, 0.5) * glm::dvec3(1, 0, 0));  // slerp: the short way
    // The point moves rigidly, so it stays 1 from the joint and equally far from each bone's own
    // result.
    EXPECT_NEAR(glm::distance(got, joint), 1.0, kEps);
    EXPECT_NEAR(glm::distance(got, joint + qa * glm::dvec3(1, 0, 0)),
                glm::distance(got, joint + qb * glm::dvec3(1, 0, 0)), kEps);
}

TEST_F(DeformFixture, BlendSkinningMixesLinearAndDualQuaternionPerPoint)
{
    setPoints({{1, 0, 0}, {0, 1, 0}});
    fbx::Skin* skin = scene.createSkin(mesh);
    cluster(skin, bone("a", {}, {0, 0, 90}), {0, 1}, {0.5, 0.5});
    cluster(skin, bone("b", {}, {0, 0, 0}), {0, 1}, {0.5, 0.5});
    VertexArray linear = points(), dual = points();
    SkinLinear(scene, nodeMatrix(), *mesh, 0, linear);
    SkinDualQuaternion(scene, nodeMatrix(), *mesh, 0, dual);
    // The two methods must differ at point 0 by more than 0.1, or the mix below could not be told
    // from either.
    ASSERT_GT(glm::length(glm::dvec3(linear[0] - dual[0])), 0.1);

    skin->type = fbx::SkinningType::Blend;
    skin->blendWeights = {0.25};  // point 1 has no blend weight
    VertexArray v = points();
    v[1] = glm::dvec4(9, 9, 9, 1);
    ApplySkin(scene, nodeMatrix(), *mesh, 0, v);
    // Point 0 takes its blend weight 0.25 of the dual-quaternion result and the remaining 0.75 of
    // the linear one.
    expectNear(glm::dvec3(v[0]), glm::dvec3(dual[0]) * 0.25 + glm::dvec3(linear[0]) * 0.75);
    expectNear(glm::dvec3(v[1]), {9, 9, 9});
}

TEST_F(DeformFixture, ClusterTransformIsIdentityWhenTheLinkMovesWithTheMesh)
{
    node->translation = {3, 0, 0};
    node->geometricTranslation = {0, 1, 0};
    fbx::Node* link = bone("a", {3, 0, 0}, {0, 30, 0});
    fbx::Cluster* c = cluster(scene.createSkin(mesh), link, {0}, {1});
    const glm::dmat4 m = nodeMatrix() * BuildGeometricOffset(*node);
    c->transform = nodeMatrix();  // the mesh's global matrix at binding
    c->transformLink = scene.evaluateGlobalTransform(*link, 0);
    // transform and transformLink equal the current mesh and link matrices, so nothing has moved
    // since binding and the cluster must map every point to itself.
    const glm::dmat4 t = BuildClusterTransform(scene, m, *mesh, *c, 0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(t[i][j], i == j ? 1.0 : 0.0, kEps);

    // Additive with an associate model that has not moved either.
    fbx::Node* associate = bone("assoc", {0, 0, 4});
    // With an associate model whose bind matrix is its current one, the additive path must also
    // give the identity.
    c->mode = fbx::LinkMode::Additive;
    c->associateModel = associate;
    c->transformAssociateModel = scene.evaluateGlobalTransform(*associate, 0);
    const glm::dmat4 ta = BuildClusterTransform(scene, m, *mesh, *c, 0);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(ta[i][j], i == j ? 1.0 : 0.0, kEps);
}

TEST_F(DeformFixture, AdditiveClusterTransformWithAMovedLinkAndAssociateModel)
{
    // R0 = transform x mesh offset = T(1, 0, 2); L0 = link matrix x link offset = T(0, 0, 1);
    // L = T(0, 2, 0) R(z 90); A0 = associate matrix x associate offset = T(3, 1, 0);
    // A = T(0, 0, 5) R(z 90). R0^-1 A0 A^-1 L L0^-1 R0, followed by hand on three points:
    // the two turns cancel and every point moves by (5, 1, -6).
    node->geometricTranslation = {0, 0, 2};
    fbx::Node* link = bone("link", {0, 2, 0}, {0, 0, 90});
    link->geometricTranslation = {0, 0, 1};
    fbx::Node* associate = bone("associate", {0, 0, 5}, {0, 0, 90});
    associate->geometricTranslation = {0, 1, 0};
    fbx::Cluster* c = cluster(scene.createSkin(mesh), link, {0}, {1}, fbx::LinkMode::Additive);
    c->associateModel = associate;
    c->transform = glm::translate(glm::dmat4(1.0), glm::dvec3(1, 0, 0));
    c->transformLink = glm::dmat4(1.0);
    c->transformAssociateModel = glm::translate(glm::dmat4(1.0), glm::dvec3(3, 0, 0));
    const glm::dmat4 m = nodeMatrix() * BuildGeometricOffset(*node);
    const glm::dmat4 t = BuildClusterTransform(scene, m, *mesh, *c, 0);
    const std::pair<glm::dvec3, glm::dvec3> cases[] = {
        {{0, 0, 0}, {5, 1, -6}}, {{1, 0, 0}, {6, 1, -6}}, {{0, 1, 0}, {5, 2, -6}}};
    for (const auto& [from, to] : cases)
        expectNear(glm::dvec3(t * glm::dvec4(from, 1.0)), to);
}

TEST_F(DeformFixture, VertexCacheReadLeavesThePoints)
{
    setPoints({{1, 2, 3}});
    scene.createVertexCache(mesh)->active = true;
    VertexArray v = points();
    // The cache is switched on but given no frames, and reading it at time 0 must leave the point
    // at (1, 2, 3).
    ReadCachedVertices(*mesh, 0, v);
    expectNear(glm::dvec3(v[0]), {1, 2, 3});
}
