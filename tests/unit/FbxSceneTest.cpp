// Scene model: transforms, curves, time, layer elements and the conversions.
#include "fbx/Fbx.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

using namespace fbx;

namespace {

// Extends the point with w = 1 so the matrix's translation column takes part, then drops w; every
// matrix passed here is affine, so no divide by w is needed.
glm::dvec3 apply(const glm::dmat4& m, const glm::dvec3& p) { return glm::dvec3(m * glm::dvec4(p, 1.0)); }

// Compares component by component so a failure names the axis; the 1e-9 default suits hand-derived
// values, and callers comparing longer transform chains pass 1e-6.
void expectNear(const glm::dvec3& a, const glm::dvec3& b, double eps = 1e-9)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// glm stores columns first, so a[c][r] is column c, row r; the streamed message locates the
// element that differs.
void expectNear(const glm::dmat4& a, const glm::dmat4& b, double eps = 1e-9)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(a[c][r], b[c][r], eps) << "element " << c << "," << r;
}

// Rotation about one axis written out by hand (column-major, column vectors).
glm::dmat4 axisRot(char axis, double deg)
{
    // Degrees are converted first, as the scene's Euler angles are given in degrees.
    const double c = std::cos(glm::radians(deg)), s = std::sin(glm::radians(deg));
    glm::dmat4 m(1.0);
    // i and j are the two axes of the rotation plane, in cyclic order after the named axis: x
    // gives (1,2), y gives (2,0), z gives (0,1). Writing (c, s) into column i at rows i and j
    // turns positive angles from i toward j; for z at 90 degrees column 0 becomes (0,1,0), so x
    // lands on +y.
    int i = axis == 'x' ? 1 : axis == 'y' ? 2 : 0, j = axis == 'x' ? 2 : axis == 'y' ? 0 : 1;
    m[i][i] = c;
    m[j][j] = c;
    m[i][j] = s;
    m[j][i] = -s;
    return m;
}

}  // namespace

TEST(FbxTransform, RotationOrderAppliesFirstNamedAxisFirst)
{
    // Three distinct angles, so two different orders produce different matrices and a wrong order
    // cannot pass by coincidence.
    const glm::dvec3 e(30.0, 45.0, 60.0);
    const struct {
        RotationOrder order;
        const char* axes;  // applied first to last
    } cases[] = {{RotationOrder::XYZ, "xyz"}, {RotationOrder::XZY, "xzy"}, {RotationOrder::YZX, "yzx"},
                 {RotationOrder::YXZ, "yxz"}, {RotationOrder::ZXY, "zxy"}, {RotationOrder::ZYX, "zyx"}};
    // Each named axis is multiplied on the left of what is already there, so with column vectors
    // the first letter acts first; e[*a - 'x'] picks the Euler component by letter, x to 0, y to
    // 1, z to 2.
    for (const auto& c : cases) {
        glm::dmat4 expected(1.0);
        for (const char* a = c.axes; *a; ++a)
            expected = axisRot(*a, e[*a - 'x']) * expected;
        SCOPED_TRACE(c.axes);
        expectNear(composeTRS(glm::dvec3(0.0), e, glm::dvec3(1.0), c.order), expected);
    }
    // Worked by hand: x, rotated 90 about y then 90 about x, ends on +y.
    expectNear(apply(composeTRS({}, {90, 90, 0}, glm::dvec3(1.0), RotationOrder::ZYX), {1, 0, 0}), {0, 1, 0});
    // For XYZ the x rotation leaves (1,0,0) alone and 90 about y then carries it to (0,0,-1),
    // unlike the ZYX result. In the next check scaling by 2 gives (2,0,0), 90 about z turns that
    // into (0,2,0), and adding (1,2,3) gives (1,4,3).
    expectNear(apply(composeTRS({}, {90, 90, 0}, glm::dvec3(1.0), RotationOrder::XYZ), {1, 0, 0}), {0, 0, -1});
    // Translation last, scaling first.
    expectNear(apply(composeTRS({1, 2, 3}, {0, 0, 90}, {2, 2, 2}), {1, 0, 0}), {1, 4, 3});
}

TEST(FbxTransform, PivotsOffsetsAndPrePostRotation)
{
    Scene scene;
    // Pivot traces: rotating (2,0,0) 90 about z around pivot (1,0,0) turns its offset (1,0,0) into
    // (0,1,0), giving (1,1,0), while the pivot itself stays put. Scaling (2,0,0) by 2 about
    // (1,0,0) doubles the offset to (2,0,0), giving (3,0,0). The two offsets simply add (0,1,0)
    // and (0,0,1) to the origin.
    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer, so each case carries its own
        // setup inside the aggregate.
        void (*set)(Node&);
        glm::dvec3 point, expected;
    } cases[] = {
        // clang-format off
        {"rotation pivot stays fixed", [](Node& n) { n.rotation = {0, 0, 90}; n.rotationPivot = {1, 0, 0}; }, {1, 0, 0}, {1, 0, 0}},
        {"rotation about the pivot", [](Node& n) { n.rotation = {0, 0, 90}; n.rotationPivot = {1, 0, 0}; }, {2, 0, 0}, {1, 1, 0}},
        {"scaling pivot", [](Node& n) { n.scaling = {2, 2, 2}; n.scalingPivot = {1, 0, 0}; }, {2, 0, 0}, {3, 0, 0}},
        {"offsets translate", [](Node& n) { n.rotationOffset = {0, 1, 0}; n.scalingOffset = {0, 0, 1}; }, {0, 0, 0}, {0, 1, 1}},
        {"pre-rotation applies after rotation", [](Node& n) { n.preRotation = {0, 0, 90}; n.rotation = {90, 0, 0}; }, {0, 1, 0}, {0, 0, 1}},
        {"post-rotation is inverted", [](Node& n) { n.postRotation = {0, 0, 90}; }, {1, 0, 0}, {0, -1, 0}},
        {"order only for the rotation", [](Node& n) { n.preRotation = {90, 90, 0}; n.rotationOrder = RotationOrder::ZYX; }, {1, 0, 0}, {0, 0, -1}},
        // clang-format on
    };
    // Rotation traces: 90 about x takes (0,1,0) to (0,0,1), which the 90-about-z pre-rotation
    // applied afterwards leaves in place. A post-rotation enters inverted, so (1,0,0) goes to
    // (0,-1,0). Pre-rotation (90,90,0) gives (0,0,-1), the XYZ result, even though the node's
    // order is ZYX: rotationOrder governs only the rotation itself.
    for (const Case& c : cases) {
        // A fresh node per case keeps one case's settings out of the next; time 0 with no
        // animation stack yields the static transform.
        Node* n = scene.createNode(c.what, nullptr);
        c.set(*n);
        SCOPED_TRACE(c.what);
        expectNear(apply(scene.evaluateLocalTransform(*n, 0), c.point), c.expected);
    }
}

TEST(FbxTransform, AnimationLayersAddUpAndParentsChain)
{
    Scene scene;
    Node* parent = scene.createNode("parent", nullptr);
    Node* child = scene.createNode("child", parent);
    // The parent's translation composes with the child's, adding (10,0,0) to every global position
    // of the child.
    parent->translation = {10, 0, 0};
    child->translation = {1, 2, 3};
    AnimStack* stack = scene.createStack("Take");
    AnimLayer* first = scene.createLayer(stack, "first");
    AnimLayer* second = scene.createLayer(stack, "second");
    // Channel 0 is x: linear keys 0 and 4 over times 0..100 give 2 at time 50, and that value
    // replaces the child's static x of 1.
    AnimCurve* x = scene.createCurve(first, child, "Lcl Translation", 0);
    x->times = {0, 100};
    x->values = {0.f, 4.f};
    AnimCurve* x2 = scene.createCurve(second, child, "Lcl Translation", 0);
    x2->times = {0};
    x2->values = {99.f};
    // No first-layer curve exists for channel 2, so the static z of 3 stands and this layer adds 7
    // to it.
    AnimCurve* z2 = scene.createCurve(second, child, "Lcl Translation", 2);
    z2->times = {0};
    z2->values = {7.f};
    // Creating the first stack makes it current, which is what lets the curves take effect.
    EXPECT_EQ(scene.currentStack, stack);
    // Lookup keys on node, property name and channel; channel 1 has no curve and channel 3 lies
    // past the three components, and both return null rather than failing.
    EXPECT_EQ(first->curve(child, "Lcl Translation", 0), x);
    EXPECT_EQ(first->curve(child, "Lcl Translation", 1), nullptr);
    EXPECT_EQ(first->curve(child, "Lcl Translation", 3), nullptr);
    // The second layer adds to the first: x 2 + 99, y static, z 3 + 7 on the static value.
    expectNear(apply(scene.evaluateGlobalTransform(*child, 50), {0, 0, 0}), {111, 2, 10});
    // With no current stack animation is ignored: static (1,2,3) plus the parent's (10,0,0) gives
    // (11,2,3).
    scene.currentStack = nullptr;
    expectNear(apply(scene.evaluateGlobalTransform(*child, 50), {0, 0, 0}), {11, 2, 3});

    // geometricOffset is a static per-node matrix separate from the evaluated transform: (1,0,0)
    // scaled by 2 becomes (2,0,0), then moves by (0,0,5) to (2,0,5), so scaling comes before
    // translation here too.
    child->geometricTranslation = {0, 0, 5};
    child->geometricScaling = {2, 2, 2};
    expectNear(apply(Scene::geometricOffset(*child), {1, 0, 0}), {2, 0, 5});
}

TEST(FbxCurve, Evaluate)
{
    AnimCurve c;
    // With no keys the curve reads defaultValue at any time.
    c.defaultValue = 3.5;
    EXPECT_EQ(c.evaluate(10), 3.5);
    c.times = {100, 200, 300};
    c.values = {1.f, 3.f, 2.f};
    using I = AnimCurve::Interp;
    // An empty interp list reads as linear: times before the first key clamp to 1 and after the
    // last to 2; 150 is halfway from 1 to 3, giving 2, and 250 halfway from 3 to 2, giving 2.5. A
    // key's mode governs the segment after it: Constant on the first key holds 1 up to 199, on the
    // second holds 3 at 250. Cubic still returns the key value exactly at 200.
    struct Case {
        std::vector<I> interp;
        Time t;
        double expected;
    } cases[] = {
        // clang-format off
        {{}, 0, 1.0}, {{}, 100, 1.0}, {{}, 150, 2.0}, {{}, 200, 3.0}, {{}, 250, 2.5}, {{}, 1000, 2.0},
        {{I::Constant, I::Linear, I::Linear}, 199, 1.0},
        {{I::Linear, I::Constant, I::Linear}, 250, 3.0},
        {{I::Cubic, I::Cubic, I::Cubic}, 200, 3.0},
        // clang-format on
    };
    for (const Case& k : cases) {
        // interp is replaced whole on each pass, so one case's modes never carry into the next.
        c.interp = k.interp;
        EXPECT_NEAR(c.evaluate(k.t), k.expected, 1e-9) << "t=" << k.t;
    }
    // Cubic: flat end tangents keep the first segment below the peak and above the start.
    c.interp = {I::Cubic, I::Cubic, I::Cubic};
    // The cubic midpoint is only bounded, not pinned to a number.
    const double mid = c.evaluate(150);
    EXPECT_GT(mid, 1.0);
    EXPECT_LT(mid, 3.0);
}

TEST(FbxTime, FrameDurationsAndCounts)
{
    // Durations are integer counts of time units; Frames30 and Frames24 are pinned as literals,
    // the others are written as kUnitsPerSecond divided by the rate, truncated.
    EXPECT_EQ(frameDuration(TimeMode::Frames30, 0), 1539538600);
    EXPECT_EQ(frameDuration(TimeMode::Frames24, 0), 1924423250);
    EXPECT_EQ(frameDuration(TimeMode::Pal, 0), kUnitsPerSecond / 25);
    // NTSC full frame runs at 30000/1001 frames per second; multiplying before dividing loses only
    // the final fraction of a unit.
    EXPECT_EQ(frameDuration(TimeMode::NtscFullFrame, 0), kUnitsPerSecond * 1001 / 30000);
    // Custom uses the rate passed with it: 10 frames per second gives a tenth of a second per
    // frame.
    EXPECT_EQ(frameDuration(TimeMode::Custom, 10.0), kUnitsPerSecond / 10);
    // framesPerSecond hands back the custom rate unchanged, fractions included.
    EXPECT_DOUBLE_EQ(framesPerSecond(TimeMode::Custom, 12.5), 12.5);
    // A broken custom rate falls back to 30 instead of dividing by zero.
    EXPECT_EQ(frameDuration(TimeMode::Custom, 0.0), 1539538600);
    EXPECT_EQ(frameDuration(TimeMode::Custom, -5.0), 1539538600);
    // frameCount divides and truncates toward zero: one unit short of a second is 29 whole frames,
    // and the negative mirror gives -29, not -30.
    EXPECT_EQ(frameCount(kUnitsPerSecond, TimeMode::Frames30, 0), 30);
    EXPECT_EQ(frameCount(kUnitsPerSecond - 1, TimeMode::Frames30, 0), 29);
    EXPECT_EQ(frameCount(-kUnitsPerSecond + 1, TimeMode::Frames30, 0), -29);
}

TEST(FbxMesh, ElementMappingsAndReferences)
{
    Scene scene;
    Mesh* m = scene.createMesh("quad", scene.createNode("n", nullptr));
    m->controlPoints = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
    // Polygons are appended in order and together hold corners 0..5 of the polygon-vertex stream,
    // three each.
    m->addPolygon({0, 1, 2});
    m->addPolygon({2, 3, 0});
    ASSERT_EQ(m->polygonCount(), 2);
    // Polygon 1 is {2,3,0}, so its corner 1 is point 3.
    EXPECT_EQ(m->polygonVertex(1, 1), 3);
    auto uv = [](Mapping map, Reference ref, std::vector<glm::dvec2> direct, std::vector<int> index) {
        LayerElement<glm::dvec2> e;
        e.mapping = map;
        e.reference = ref;
        e.direct = std::move(direct);
        e.index = std::move(index);
        return e;
    };
    // Layer 0 is per control point, layer 1 per corner through an index, layer 2 per polygon,
    // layer 3 a single shared value, and layer 4 per corner with one index past its only value.
    m->uvs = {
        uv(Mapping::ByControlPoint, Reference::Direct, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {}),
        uv(Mapping::ByPolygonVertex, Reference::IndexToDirect, {{7, 0}, {8, 0}}, {0, 1, 0, 1, 1, 0}),
        uv(Mapping::ByPolygon, Reference::Direct, {{10, 0}, {11, 0}}, {}),
        uv(Mapping::AllSame, Reference::Direct, {{5, 5}}, {}),
        uv(Mapping::ByPolygonVertex, Reference::IndexToDirect, {{1, 1}}, {0, 9, 0, 0, 0, 0}),  // bad index
    };
    EXPECT_EQ(m->polygonVertexUV(1, 1, 0), glm::dvec2(3, 0));  // corner's control point
    // Polygon 0 has three corners, so polygon 1 corner 0 is corner 3 overall; layer 1's index[3]
    // is 1, giving direct[1] = (8,0).
    EXPECT_EQ(m->polygonVertexUV(1, 0, 1), glm::dvec2(8, 0));  // corner 3
    // Layer 2 reads by polygon: polygon 1 gives direct[1] whatever the corner.
    EXPECT_EQ(m->polygonVertexUV(1, 2, 2), glm::dvec2(11, 0));
    // AllSame returns direct[0] for every corner.
    EXPECT_EQ(m->polygonVertexUV(0, 2, 3), glm::dvec2(5, 5));
    // Layer 4 maps corner 1 through index 9 to a value that does not exist; the result is a zero
    // vector, not an error, and layer 9, which does not exist at all, reads the same way.
    EXPECT_EQ(m->polygonVertexUV(0, 1, 4), glm::dvec2(0, 0));  // out of range reads as zero
    EXPECT_EQ(m->polygonVertexUV(0, 0, 9), glm::dvec2(0, 0));
    // With no normal layers, normals read as zero as well.
    EXPECT_EQ(m->polygonVertexNormal(0, 0), glm::dvec3(0.0));
    // The reference stays at its default, and polygon 1 reads direct[1] at any corner.
    m->normals.push_back({});
    m->normals[0].mapping = Mapping::ByPolygon;
    m->normals[0].direct = {{0, 0, 1}, {0, 0, -1}};
    EXPECT_EQ(m->polygonVertexNormal(1, 2), glm::dvec3(0, 0, -1));

    // Material index: files store it as IndexToDirect indices without a direct array.
    EXPECT_EQ(m->polygonMaterial(1), 0);
    // Without a material layer the polygon reads material 0; once a ByPolygon IndexToDirect layer
    // exists, its index array is the answer itself, so polygon 0 gets 1.
    m->materials.push_back({});
    m->materials[0].mapping = Mapping::ByPolygon;
    m->materials[0].reference = Reference::IndexToDirect;
    m->materials[0].index = {1, 0};
    EXPECT_EQ(m->polygonMaterial(0), 1);
    // The index array is now shorter than the polygon count: polygon 1 has no entry and reads -1,
    // unlike UVs, which read zero.
    m->materials[0].index = {1};
    EXPECT_EQ(m->polygonMaterial(1), -1);
}

TEST(FbxScene, BuildersWireRelations)
{
    Scene scene;
    // A new scene already holds a root node, first in nodes.
    ASSERT_NE(scene.root(), nullptr);
    EXPECT_EQ(scene.root()->name, "RootNode");
    EXPECT_EQ(scene.nodes.front(), scene.root());
    // A null parent places the node under the root.
    Node* n = scene.createNode("body", nullptr);
    EXPECT_EQ(n->parent, scene.root());
    Node* bone = scene.createNode("bone", n);
    EXPECT_EQ(n->children, std::vector<Node*>{bone});
    // Attaching a mesh sets the node's mesh and attribute type and gives the mesh a back link to
    // its first node.
    Mesh* m = scene.createMesh("mesh", n);
    EXPECT_EQ(n->mesh, m);
    EXPECT_EQ(m->firstNode(), n);
    EXPECT_EQ(n->attribute, AttributeType::Mesh);
    // The points are set before createShape, and the shape is expected to start with the mesh's
    // points.
    m->controlPoints = {{1, 2, 3, 1}};
    // Each builder registers its object with its owner: the skin in the mesh's list, the cluster
    // in the skin's, with the bone as the cluster's link.
    Skin* skin = scene.createSkin(m);
    Cluster* c = scene.createCluster(skin, bone);
    EXPECT_EQ(m->skins, std::vector<Skin*>{skin});
    EXPECT_EQ(skin->clusters, std::vector<Cluster*>{c});
    EXPECT_EQ(c->link, bone);
    BlendShape* b = scene.createBlendShape(m);
    BlendShapeChannel* ch = scene.createChannel(b, "smile");
    // The weight passed to createShape is recorded in fullWeights, parallel to the channel's
    // shapes.
    Shape* s = scene.createShape(ch, 100.0);
    EXPECT_EQ(ch->shapes, std::vector<Shape*>{s});
    EXPECT_EQ(ch->fullWeights, std::vector<double>{100.0});
    EXPECT_EQ(s->controlPoints, m->controlPoints);
    EXPECT_NE(n->id, bone->id);
    // findStack matches by name and returns null when nothing matches.
    scene.createStack("a");
    scene.createStack("b");
    EXPECT_EQ(scene.findStack("b")->name, "b");
    EXPECT_EQ(scene.findStack("c"), nullptr);
    // Takes are plain records; findTake matches by name, and the third value reads back as
    // localStop.
    scene.takes.push_back({"b", 5, 9});
    ASSERT_NE(scene.findTake("b"), nullptr);
    EXPECT_EQ(scene.findTake("b")->localStop, 9);
    EXPECT_EQ(scene.findTake("a"), nullptr);
}

TEST(FbxConvert, TriangulateKeepsElementsPerCorner)
{
    Scene scene;
    Mesh* m = scene.createMesh("m", scene.createNode("n", nullptr));
    for (int i = 0; i < 6; ++i)
        m->controlPoints.emplace_back(std::cos(i), std::sin(i), 0, 1);
    // Corner counts are 4 + 5 + 2 + 3 = 14, which is why the UV and normal layers below get 14
    // per-corner values each.
    m->addPolygon({0, 1, 2, 3});     // quad
    m->addPolygon({0, 1, 2, 3, 4});  // pentagon
    m->addPolygon({4, 5});           // a line: no surface
    m->addPolygon({5, 4, 3});
    LayerElement<glm::dvec2> uv;
    uv.mapping = Mapping::ByPolygonVertex;
    uv.reference = Reference::IndexToDirect;
    // Each UV value equals its corner number, so a corner mixed up during triangulation shows as a
    // wrong value.
    for (int k = 0; k < 14; ++k) {
        uv.direct.emplace_back(k, 0);
        uv.index.push_back(k);
    }
    LayerElement<glm::dvec3> normal;
    normal.mapping = Mapping::ByPolygonVertex;
    // Normals are per corner with the default reference, again numbered by corner through z.
    for (int k = 0; k < 14; ++k)
        normal.direct.emplace_back(0, 0, k);
    LayerElement<int> mat;
    mat.mapping = Mapping::ByPolygon;
    mat.reference = Reference::IndexToDirect;
    // Each source polygon gets its own material index, so a triangle's material reveals which
    // polygon it came from.
    mat.index = {0, 1, 2, 3};
    m->uvs = {uv};
    m->normals = {normal};
    m->materials = {mat};
    // A full copy taken before triangulating, queried afterwards for the source corners.
    const Mesh before = *m;
    struct Tri {
        int polygon;
        int corners[3];
    };
    // Fans from corner 0: the quad gives (0,1,2) and (0,2,3), the pentagon three triangles, the
    // two-corner line nothing, and the triangle itself once, so source polygon 2 is absent.
    const std::vector<Tri> expected = {{0, {0, 1, 2}}, {0, {0, 2, 3}}, {1, {0, 1, 2}},
                                       {1, {0, 2, 3}}, {1, {0, 3, 4}}, {3, {0, 1, 2}}};
    scene.triangulate();
    ASSERT_EQ(m->polygonCount(), int(expected.size()));
    for (int t = 0; t < m->polygonCount(); ++t) {
        ASSERT_EQ(m->polygonSize(t), 3);
        EXPECT_EQ(m->polygonMaterial(t), expected[std::size_t(t)].polygon);
        for (int k = 0; k < 3; ++k) {
            const int p = expected[std::size_t(t)].polygon, c = expected[std::size_t(t)].corners[k];
            // Every triangle corner must carry the same point, UV and normal as the source corner
            // it came from.
            EXPECT_EQ(m->polygonVertex(t, k), before.polygonVertex(p, c));
            EXPECT_EQ(m->polygonVertexUV(t, k), before.polygonVertexUV(p, c));
            EXPECT_EQ(m->polygonVertexNormal(t, k), before.polygonVertexNormal(p, c));
        }
    }
    // Triangulation only regroups corners; the point array is unchanged.
    EXPECT_EQ(m->controlPoints, before.controlPoints);
}

TEST(FbxConvert, SplitPerMaterial)
{
    Scene scene;
    Node* n = scene.createNode("body", nullptr);
    // Each part's node is expected to copy this offset.
    n->geometricTranslation = {0, 0, 1};
    Node* bone = scene.createNode("bone", nullptr);
    Material* red = scene.createMaterial("red");
    Material* blue = scene.createMaterial("blue");
    // The order of this list is the material index: 0 is red, 1 is blue.
    n->materials = {red, blue};
    Mesh* m = scene.createMesh("m", n);
    // x equals the point number, so part points can be traced back to source points through x.
    for (int i = 0; i < 5; ++i)
        m->controlPoints.emplace_back(i, 0, 0, 1);
    m->addPolygon({0, 1, 2});
    m->addPolygon({2, 3, 4});
    m->addPolygon({1, 2, 3});
    m->materials.push_back({});
    m->materials[0].mapping = Mapping::ByPolygon;
    m->materials[0].reference = Reference::IndexToDirect;
    // Polygons 0 and 2 are red and polygon 1 blue: red uses points 0..3, blue 2..4, so points 2
    // and 3 land in both parts.
    m->materials[0].index = {0, 1, 0};
    LayerElement<glm::dvec2> uv;
    // UVs per control point at ten times x, so every part corner's UV must equal ten times its
    // point's x.
    uv.mapping = Mapping::ByControlPoint;
    for (int i = 0; i < 5; ++i)
        uv.direct.emplace_back(i * 10, 0);
    m->uvs = {uv};
    Skin* skin = scene.createSkin(m);
    Cluster* c = scene.createCluster(skin, bone);
    // Red holds points 0 and 3, blue holds 4 and 3, and each part keeps those entries in the
    // source cluster's order.
    c->indices = {0, 4, 3};
    c->weights = {0.1, 0.4, 0.3};
    BlendShapeChannel* ch = scene.createChannel(scene.createBlendShape(m), "ch");
    Shape* shape = scene.createShape(ch, 100.0);
    // Only point 4 moves in the shape, and only the blue part holds point 4.
    shape->controlPoints[4].y = 7;
    AnimLayer* layer = scene.createLayer(scene.createStack("s"), "l");
    // The curve has no keys; only its binding to the channel is checked after the split.
    AnimCurve* weight = scene.createCurve(layer, ch, "DeformPercent", 0);

    scene.splitMeshesPerMaterial();
    // The node gives up its mesh, and each part hangs under it as a new child node.
    EXPECT_EQ(n->mesh, nullptr);
    ASSERT_EQ(scene.meshes.size(), 2u);
    ASSERT_EQ(n->children.size(), 2u);
    struct Expect {
        Material* material;
        std::vector<double> xs;                          // control points' x, in the source's order
        std::vector<std::pair<double, double>> weights;  // cluster: point x, weight
        int polygons;
    } expect[] = {{red, {0, 1, 2, 3}, {{0, 0.1}, {3, 0.3}}, 2}, {blue, {2, 3, 4}, {{4, 0.4}, {3, 0.3}}, 1}};
    // Parts come in material order, red first, each listing its points in their source order.
    for (int i = 0; i < 2; ++i) {
        const Node* part = n->children[std::size_t(i)];
        const Mesh* pm = part->mesh;
        ASSERT_NE(pm, nullptr);
        // Each part's node holds only its own material, so all the part's polygons read index 0.
        EXPECT_EQ(pm->firstNode(), part);
        EXPECT_EQ(part->materials, std::vector<Material*>{expect[i].material});
        EXPECT_EQ(part->geometricTranslation, n->geometricTranslation);
        EXPECT_EQ(pm->polygonCount(), expect[i].polygons);
        ASSERT_EQ(pm->controlPoints.size(), expect[i].xs.size());
        for (std::size_t k = 0; k < pm->controlPoints.size(); ++k)
            EXPECT_EQ(pm->controlPoints[k].x, expect[i].xs[k]);
        for (int p = 0; p < pm->polygonCount(); ++p) {
            EXPECT_EQ(pm->polygonMaterial(p), 0);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(pm->polygonVertexUV(p, k).x, pm->controlPoints[std::size_t(pm->polygonVertex(p, k))].x * 10);
        }
        ASSERT_EQ(pm->skins.size(), 1u);
        const Cluster* pc = pm->skins[0]->clusters.at(0);
        EXPECT_EQ(pc->link, bone);
        ASSERT_EQ(pc->indices.size(), expect[i].weights.size());
        for (std::size_t k = 0; k < pc->indices.size(); ++k) {
            EXPECT_EQ(pm->controlPoints[std::size_t(pc->indices[k])].x, expect[i].weights[k].first);
            EXPECT_EQ(pc->weights[k], expect[i].weights[k].second);
        }
        const BlendShapeChannel* pch = pm->blendShapes.at(0)->channels.at(0);
        // The same curve object answers for each part's copy of the channel, so the weight
        // animation follows the split.
        EXPECT_EQ(layer->curve(pch, "DeformPercent", 0), weight);
        const Shape* ps = pch->shapes.at(0);
        // The shape is cut down to the part's points in the same order, so y is 7 only where x is
        // 4.
        ASSERT_EQ(ps->controlPoints.size(), pm->controlPoints.size());
        for (std::size_t k = 0; k < ps->controlPoints.size(); ++k)
            EXPECT_EQ(ps->controlPoints[k].y, pm->controlPoints[k].x == 4 ? 7 : 0);
    }
    // One material: nothing changes.
    Scene single;
    // A mesh whose polygons all use one material is kept: the same mesh object, still bound to its
    // node.
    Mesh* sm = single.createMesh("m", single.createNode("n", nullptr));
    sm->controlPoints = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    sm->addPolygon({0, 1, 2});
    sm->materials.push_back({});
    sm->materials[0].mapping = Mapping::AllSame;
    sm->materials[0].reference = Reference::IndexToDirect;
    sm->materials[0].index = {0};
    single.splitMeshesPerMaterial();
    EXPECT_EQ(single.meshes, std::vector<Mesh*>{sm});
    EXPECT_EQ(sm->firstNode()->mesh, sm);
}

// A part carries its own share only: the values its indices use, the skins and clusters of its
// points. Otherwise a file naming a material per polygon makes every part as large as the mesh.
TEST(FbxConvert, SplitPartsHoldOnlyWhatTheyUse)
{
    Scene scene;
    Node* n = scene.createNode("body", nullptr);
    Node* bone = scene.createNode("bone", nullptr);
    Mesh* m = scene.createMesh("m", n);
    // Four triangles, each with its own three points and its own material, so the split yields one
    // part per triangle.
    const int kTriangles = 4;
    LayerElement<glm::dvec2> uv;
    uv.mapping = Mapping::ByPolygonVertex;
    uv.reference = Reference::IndexToDirect;
    m->materials.push_back({});
    m->materials[0].mapping = Mapping::ByPolygon;
    m->materials[0].reference = Reference::IndexToDirect;
    for (int t = 0; t < kTriangles; ++t) {
        n->materials.push_back(scene.createMaterial("mat" + std::to_string(t)));
        for (int k = 0; k < 3; ++k) {
            // Triangle t takes its UVs from triangle kTriangles-1-t, so part 0 must carry values
            // 9..11 and part 3 values 0..2.
            m->controlPoints.emplace_back(3 * t + k, 0, 0, 1);
            uv.direct.emplace_back(3 * t + k, 1);
            uv.index.push_back(3 * (kTriangles - 1 - t) + k);  // the values in reverse
        }
        m->addPolygon({3 * t, 3 * t + 1, 3 * t + 2});
        m->materials[0].index.push_back(t);
    }
    m->uvs = {uv};
    LayerElement<glm::dvec3> up;
    up.mapping = Mapping::AllSame;
    // One normal shared by every corner but stored twelve times; a part needs only one.
    up.direct.assign(3 * kTriangles, glm::dvec3(0, 1, 0));
    m->normals = {up};
    for (int s = 0; s < 2; ++s) {  // two skins, of the first triangle's points only
        Cluster* c = scene.createCluster(scene.createSkin(m), bone);
        // Indices 2 and 0 only, out of order; part 0's points keep their numbers, so its clusters
        // keep {2,0}.
        c->indices = {2, 0};
        // For the first skin the second weight is 0, and that entry is still expected to survive
        // the split.
        c->weights = {0.5, 0.25 * s};
    }

    scene.splitMeshesPerMaterial();
    ASSERT_EQ(scene.meshes.size(), std::size_t(kTriangles));
    for (int t = 0; t < kTriangles; ++t) {
        SCOPED_TRACE(t);
        const Mesh* part = scene.meshes[std::size_t(t)];
        ASSERT_EQ(part->polygonCount(), 1);
        // Three UV values and a single normal: a part carries only the values its corners use.
        EXPECT_EQ(part->uvs.at(0).direct.size(), 3u);
        EXPECT_EQ(part->normals.at(0).direct.size(), 1u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(part->polygonVertexUV(0, k), glm::dvec2(3 * (kTriangles - 1 - t) + k, 1));
            EXPECT_EQ(part->polygonVertexNormal(0, k), glm::dvec3(0, 1, 0));
        }
        // Only part 0 holds the clustered points, so it alone keeps both skins and the others get
        // none.
        ASSERT_EQ(part->skins.size(), t == 0 ? 2u : 0u);
        for (int s = 0; s < int(part->skins.size()); ++s) {
            const Cluster* c = part->skins[std::size_t(s)]->clusters.at(0);
            EXPECT_EQ(c->indices, (std::vector<int>{2, 0}));
            EXPECT_EQ(c->weights, (std::vector<double>{0.5, 0.25 * s}));
            EXPECT_EQ(c->link, bone);
        }
    }
}

// Every part corner carries its source corner's point, UV and normal, and every part cluster
// the source's entries of the part's points in the source's order: for few materials and for
// many (parts listed by material first).
TEST(FbxConvert, SplitPartsMatchTheirSourceCorners)
{
    // 25 quads spread over 2, 3 or 9 materials, covering both ways of listing parts.
    for (int materialCount : {2, 3, 9}) {
        SCOPED_TRACE(materialCount);
        Scene scene;
        Node* n = scene.createNode("body", nullptr);
        Node* bone = scene.createNode("bone", nullptr);
        Mesh* m = scene.createMesh("m", n);
        const int kSide = 6;  // points are unique by position
        // Point j*6+i sits at (i,j), so the source's index order is y then x, and a position
        // identifies its point.
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i)
                m->controlPoints.emplace_back(i, j, 0, 1);
        LayerElement<glm::dvec2> uv;
        uv.mapping = Mapping::ByPolygonVertex;
        uv.reference = Reference::IndexToDirect;
        LayerElement<glm::dvec3> normal;
        normal.mapping = Mapping::ByControlPoint;
        // UV value cp is (cp,-cp) and normal cp is (0,0,cp); normals are per point, UVs per corner
        // through an index.
        for (int cp = 0; cp < kSide * kSide; ++cp) {
            uv.direct.emplace_back(cp, -cp);
            normal.direct.emplace_back(0, 0, cp);
        }
        m->materials.push_back({});
        m->materials[0].mapping = Mapping::ByPolygon;
        m->materials[0].reference = Reference::IndexToDirect;
        for (int k = 0; k < materialCount; ++k)
            n->materials.push_back(scene.createMaterial("mat" + std::to_string(k)));
        for (int j = 0; j + 1 < kSide; ++j)
            for (int i = 0; i + 1 < kSide; ++i) {
                const int c = j * kSide + i;
                // Corners run from the lower-left point counter-clockwise.
                m->addPolygon({c, c + 1, c + kSide + 1, c + kSide});
                // Corner k takes the UV of the previous corner's point, so a part that reads UVs
                // by point instead of by corner fails.
                for (int k : {c + kSide, c, c + 1, c + kSide + 1})
                    uv.index.push_back(k);  // not the corners' own
                // Material (7i + 3j) mod count mixes materials across rows and columns; with 9,
                // all nine occur.
                m->materials[0].index.push_back((i * 7 + j * 3) % materialCount);
            }
        m->uvs = {uv};
        m->normals = {normal};
        Skin* skin = scene.createSkin(m);
        for (int c = 0; c < 2; ++c) {
            Cluster* cl = scene.createCluster(skin, bone);
            // Cluster 0 takes every second point down from 35, cluster 1 every third down from 34;
            // weights 0.01*cp plus the cluster number keep entries distinct, and the descending
            // order checks that parts keep the source's entry order.
            for (int cp = kSide * kSide - 1 - c; cp >= 0; cp -= 2 + c) {  // descending, not by point
                cl->indices.push_back(cp);
                cl->weights.push_back(0.01 * cp + c);
            }
        }
        // Mesh and cluster entries captured before the split, which detaches the mesh from the
        // node.
        const Mesh source = *m;
        std::vector<std::vector<std::pair<int, double>>> sourceEntries;
        for (const Cluster* cl : skin->clusters) {
            sourceEntries.emplace_back();
            for (std::size_t e = 0; e < cl->indices.size(); ++e)
                sourceEntries.back().emplace_back(cl->indices[e], cl->weights[e]);
        }

        scene.splitMeshesPerMaterial();
        ASSERT_EQ(scene.meshes.size(), std::size_t(materialCount));
        // Counts polygons handed to each part so far: parts keep their polygons in source order,
        // so the n-th polygon of material m is the n-th polygon of part m.
        std::vector<int> nextPolygon(std::size_t(materialCount), 0);
        for (int p = 0; p < source.polygonCount(); ++p) {
            const int mat = source.polygonMaterial(p);
            const Mesh* part = scene.meshes[std::size_t(mat)];
            ASSERT_EQ(part->name, "m_" + std::to_string(mat));
            const int pp = nextPolygon[std::size_t(mat)]++;
            ASSERT_LT(pp, part->polygonCount());
            ASSERT_EQ(part->polygonSize(pp), 4);
            for (int k = 0; k < 4; ++k) {
                const int cp = source.polygonVertex(p, k);
                // Corners are compared by position, since part point numbers differ from the
                // source's.
                EXPECT_EQ(part->controlPoints.at(std::size_t(part->polygonVertex(pp, k))),
                          source.controlPoints[std::size_t(cp)]);
                EXPECT_EQ(part->polygonVertexUV(pp, k), source.polygonVertexUV(p, k));
                EXPECT_EQ(part->polygonVertexNormal(pp, k), source.polygonVertexNormal(p, k));
            }
        }
        for (const Mesh* part : scene.meshes) {
            SCOPED_TRACE(part->name);
            // The digits after "m_" give the material index; the count checks that every polygon
            // was accounted for.
            EXPECT_EQ(part->polygonCount(), nextPolygon[std::size_t(std::stoi(part->name.substr(2)))]);
            // Ascending (y,x) is the source's point order, so parts keep their points in the order
            // the source holds them.
            for (std::size_t k = 1; k < part->controlPoints.size(); ++k) {  // the source's order
                const glm::dvec4 a = part->controlPoints[k - 1], b = part->controlPoints[k];
                EXPECT_TRUE(a.y < b.y || (a.y == b.y && a.x < b.x));
            }
            // The source's clusters that hold any of the part's points, with those entries.
            std::vector<std::vector<std::pair<int, double>>> expect, got;
            // Each source cluster keeps its entries for this part's points, renumbered to part
            // indices in the source's order, and clusters left empty are dropped.
            for (const auto& entries : sourceEntries) {
                expect.emplace_back();
                for (const auto& [cp, w] : entries)
                    for (std::size_t k = 0; k < part->controlPoints.size(); ++k)
                        if (part->controlPoints[k] == source.controlPoints[std::size_t(cp)])
                            expect.back().emplace_back(int(k), w);
                if (expect.back().empty())
                    expect.pop_back();
            }
            ASSERT_EQ(part->skins.size(), 1u);
            for (const Cluster* cl : part->skins[0]->clusters) {
                got.emplace_back();
                for (std::size_t e = 0; e < cl->indices.size(); ++e)
                    got.back().emplace_back(cl->indices[e], cl->weights.at(e));
            }
            EXPECT_EQ(got, expect);
        }
    }
}

namespace {

// A mesh "m" on the node: a strip of triangles along x, each with its material index.
Mesh* triangleStrip(Scene& scene, Node* node, const std::vector<int>& perPolygon)
{
    // Points (0..n+1, 0, 0) lie on the x axis and polygon p uses points p, p+1, p+2; only indices
    // and materials are checked, so collinear triangles are enough.
    Mesh* m = scene.createMesh("m", node);
    for (int i = 0; i < int(perPolygon.size()) + 2; ++i)
        m->controlPoints.emplace_back(i, 0, 0, 1);
    for (int p = 0; p < int(perPolygon.size()); ++p)
        m->addPolygon({p, p + 1, p + 2});
    m->materials.push_back({});
    m->materials[0].mapping = Mapping::ByPolygon;
    m->materials[0].reference = Reference::IndexToDirect;
    m->materials[0].index = perPolygon;
    return m;
}

}  // namespace

// A mesh used by several nodes is split once: each part is shared by one new child of every
// node, which takes the part's material from its own node's list and its own geometric offset.
// Both ways of listing parts (few parts, many parts).
TEST(FbxConvert, SplitSharedMeshGivesEveryNodeItsParts)
{
    for (const std::vector<int>& perPolygon : {std::vector<int>{0, 1, 0}, std::vector<int>{0, 1, 2, 3, 4, 5}}) {
        SCOPED_TRACE(perPolygon.size());
        // {0,1,0} uses two materials and the six-entry strip six, giving few and many parts.
        const std::size_t parts = perPolygon.size() == 3 ? 2 : 6;
        Scene scene;
        Node* a = scene.createNode("a", nullptr);
        Node* b = scene.createNode("b", nullptr);
        a->geometricTranslation = {1, 0, 0};
        b->geometricTranslation = {0, 2, 0};
        // Both nodes get one distinct material per part, so a child's material shows which node it
        // took it from.
        for (std::size_t k = 0; k < parts; ++k) {
            a->materials.push_back(scene.createMaterial("a"));
            b->materials.push_back(scene.createMaterial("b"));
        }
        // The strip is built on a, then b takes the same mesh as well.
        scene.useMesh(b, triangleStrip(scene, a, perPolygon));

        scene.splitMeshesPerMaterial();
        ASSERT_EQ(scene.meshes.size(), parts);
        // Both users lose the mesh and its attribute and receive one child per part.
        for (const Node* user : {a, b}) {
            EXPECT_EQ(user->mesh, nullptr);
            EXPECT_EQ(user->attribute, AttributeType::None);
            ASSERT_EQ(user->children.size(), parts);
        }
        for (std::size_t k = 0; k < parts; ++k) {
            const Mesh* part = scene.meshes[k];
            // Each part is shared by the k-th child of a and the k-th child of b, in that order.
            EXPECT_EQ(part->nodes, (std::vector<Node*>{a->children[k], b->children[k]}));
            for (const Node* user : {a, b}) {
                const Node* child = user->children[k];
                EXPECT_EQ(child->mesh, part);
                // The used indices are 0..parts-1, so child k takes its own node's entry k along
                // with that node's offset.
                EXPECT_EQ(child->materials, std::vector<Material*>{user->materials[k]});
                EXPECT_EQ(child->geometricTranslation, user->geometricTranslation);
            }
        }
    }
}

// A part's material is the node's entry at the part's material index, not at the part's place
// among the parts: the indices the polygons use skip some of the node's materials, or lie past
// its list (that part gets none). Few parts and many.
TEST(FbxConvert, SplitPartTakesTheMaterialAtItsIndex)
{
    // Used indices are {1,3}, {1,7} and {0,1,2,4,5}; the node holds six materials, so index 7 has
    // none, and the last case takes the many-parts path.
    const std::vector<int> cases[] = {{3, 1, 3}, {7, 1}, {5, 0, 2, 4, 1, 5}};
    for (const std::vector<int>& perPolygon : cases) {
        SCOPED_TRACE(perPolygon.size());
        Scene scene;
        Node* n = scene.createNode("n", nullptr);
        for (int k = 0; k < 6; ++k)
            n->materials.push_back(scene.createMaterial("mat" + std::to_string(k)));
        triangleStrip(scene, n, perPolygon);
        // std::set sorts the used indices, which is the order the parts are expected to appear as
        // children.
        const std::set<int> used(perPolygon.begin(), perPolygon.end());

        scene.splitMeshesPerMaterial();
        ASSERT_EQ(n->children.size(), used.size());
        std::size_t q = 0;
        for (int mat : used) {
            const Node* part = n->children[q++];
            SCOPED_TRACE(part->name);
            EXPECT_EQ(part->name, "m_" + std::to_string(mat));
            std::vector<std::string> names;
            for (const Material* material : part->materials)
                names.push_back(material->name);
            // Index 7 is past the six materials, so that part gets an empty list.
            EXPECT_EQ(names,
                      mat < 6 ? std::vector<std::string>{"mat" + std::to_string(mat)} : std::vector<std::string>{});
        }
    }
}

namespace {

// A small rig with pivots, offsets, pre-rotation and animation on a child of the root.
struct Rig {
    Scene scene;
    Node* top;
    Node* leaf;
    Rig()
    {
        // top sets every pivot, offset and pre-rotation plus a non-default order, so conversions
        // must handle all transform terms together.
        top = scene.createNode("top", nullptr);
        top->translation = {1, 2, 3};
        top->rotation = {10, 20, 30};
        top->scaling = {1, 2, 3};
        top->preRotation = {5, 15, 25};
        top->rotationOffset = {0.5, 0, 0};
        top->rotationPivot = {0, 1, 0};
        top->scalingOffset = {0, 0, 0.25};
        top->scalingPivot = {1, 0, 1};
        top->rotationOrder = RotationOrder::ZXY;
        leaf = scene.createNode("leaf", top);
        leaf->translation = {0, 4, 0};
        leaf->rotation = {0, 45, 0};
        AnimLayer* l = scene.createLayer(scene.createStack("s"), "l");
        // Each curve starts at the node's static value, so time 0 matches the static pose while 50
        // and 100 are animated.
        AnimCurve* tx = scene.createCurve(l, top, "Lcl Translation", 0);
        tx->times = {0, 100};
        tx->values = {1.f, 5.f};
        AnimCurve* sy = scene.createCurve(l, top, "Lcl Scaling", 1);
        sy->times = {0, 100};
        sy->values = {2.f, 4.f};
        // The geometric terms place only the leaf's mesh, not its children.
        leaf->geometricRotation = {0, 0, 30};
        leaf->geometricTranslation = {0, 0.5, 0};
        Mesh* m = scene.createMesh("m", leaf);
        m->controlPoints = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0.5, 1}, {0, 1, 0, 1}};
        m->addPolygon({0, 1, 2, 3});
        // The bind matrices are global transforms at time 0: transform from the leaf,
        // transformLink from the bone top.
        Cluster* c = scene.createCluster(scene.createSkin(m), top);
        c->transform = scene.evaluateGlobalTransform(*leaf, 0);
        c->transformLink = scene.evaluateGlobalTransform(*top, 0);
    }
};

}  // namespace

TEST(FbxConvert, UnitScalesTheWholeScene)
{
    Rig rig;
    // Converting from a factor of 100 to 1 must multiply every world position by 100.
    const double k = 100.0;
    rig.scene.settings.unitScaleFactor = k;  // metres
    std::vector<glm::dmat4> before;
    // Globals at the start, middle and end of the animation, so scaled curves are covered too.
    for (Time t : {0, 50, 100})
        before.push_back(rig.scene.evaluateGlobalTransform(*rig.leaf, t));
    const glm::dmat4 link = rig.scene.meshes[0]->skins[0]->clusters[0]->transformLink;
    rig.scene.convertUnit(1.0);
    EXPECT_EQ(rig.scene.settings.unitScaleFactor, 1.0);
    // dmat3(k) puts k on the diagonal and widening to dmat4 adds 1 in the corner, so S scales
    // positions and translations while w stays 1.
    const glm::dmat4 S = glm::dmat4(glm::dmat3(k));
    int i = 0;
    for (Time t : {0, 50, 100})
        expectNear(rig.scene.evaluateGlobalTransform(*rig.leaf, t), S * before[std::size_t(i++)], 1e-6);
    expectNear(rig.scene.meshes[0]->skins[0]->clusters[0]->transformLink, S * link, 1e-6);
    // Same unit: untouched.
    const glm::dvec3 tr = rig.top->translation;
    // Converting to the unit already set must leave values exactly unchanged, hence EXPECT_EQ
    // rather than a tolerance.
    rig.scene.convertUnit(1.0);
    EXPECT_EQ(rig.top->translation, tr);
}

namespace {

// World positions of the rig's mesh corners, polygon order, at a time.
std::vector<glm::dvec3> corners(const Rig& rig, Time t)
{
    const Mesh& m = *rig.leaf->mesh;
    // The mesh's world placement is the node's global transform after its geometric offset, which
    // acts on the points first.
    const glm::dmat4 g = rig.scene.evaluateGlobalTransform(*rig.leaf, t) * Scene::geometricOffset(*rig.leaf);
    std::vector<glm::dvec3> out;
    for (int k = 0; k < m.polygonSize(0); ++k)
        out.push_back(apply(g, glm::dvec3(m.controlPoints[std::size_t(m.polygonVertex(0, k))])));
    return out;
}

// Sum of the edges' cross products: its direction is the polygon's facing.
glm::dvec3 areaVector(const std::vector<glm::dvec3>& p)
{
    // Each term is the cross product of a vertex and the next, wrapping around; the sum is twice
    // the vector area and points along the right-hand normal of the winding.
    glm::dvec3 a(0.0);
    for (std::size_t k = 0; k < p.size(); ++k)
        a += glm::cross(p[k], p[(k + 1) % p.size()]);
    return a;
}

}  // namespace

TEST(FbxConvert, AxisSystemMapsTheSceneOntoTheTarget)
{
    struct Case {
        const char* what;
        AxisSystem source;
        glm::dmat3 M;       // where the source's x, y and z go
        glm::dvec3 mirror;  // the reflection of the mesh's own frame, if any
    } cases[] = {
        // Z up, front -y (a common modelling convention), right-handed: a rotation.
        {"z up", {2, 1, 1, -1, 0, 1}, glm::dmat3(1, 0, 0, 0, 0, -1, 0, 1, 0), {1, 1, 1}},
        // Y up, front -z: left-handed, so the scene is mirrored.
        {"left-handed", {1, 1, 2, -1, 0, 1}, glm::dmat3(1, 0, 0, 0, 1, 0, 0, 0, -1), {-1, 1, 1}},
    };
    // glm::dmat3 takes columns, so in the first case M sends x to (1,0,0), y to (0,0,-1) and z to
    // (0,1,0); the second only flips z.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.scene.settings.axes = c.source;
        std::vector<std::vector<glm::dvec3>> before;
        for (Time t : {0, 50, 100})
            before.push_back(corners(rig, t));
        const Cluster& cl = *rig.leaf->mesh->skins[0]->clusters[0];
        // The mesh's frame relative to the bone's frame at bind time.
        const glm::dmat4 bindBefore = glm::inverse(cl.transformLink) * cl.transform;
        rig.scene.convertAxisSystem(AxisSystem::openGL());
        EXPECT_EQ(rig.scene.settings.axes, AxisSystem::openGL());
        int i = 0;
        for (Time t : {0, 50, 100}) {
            const std::vector<glm::dvec3> after = corners(rig, t), &was = before[std::size_t(i++)];
            // Same points, moved into the target axes, with the same facing (winding).
            const std::size_t n = after.size();
            std::vector<glm::dvec3> expected;
            for (const glm::dvec3& p : was)
                expected.push_back(c.M * p);
            // Points are matched as a set, because under a mirror the corner order may change.
            std::vector<bool> found(n, false);
            for (std::size_t k = 0; k < n; ++k)
                for (std::size_t j = 0; j < n; ++j)
                    if (glm::length(after[k] - expected[j]) < 1e-6)
                        found[j] = true;
            EXPECT_EQ(std::count(found.begin(), found.end(), true), long(n)) << "t=" << t;
            // For a reflection, the cross product of mirrored points is the negative of M times
            // the old one, so this equality holds only if the corner order was reversed to keep
            // the facing; for a rotation the same order passes.
            expectNear(areaVector(after), c.M * areaVector(was), 1e-6);
        }
        // The bind pose relation between the mesh and its bone holds in the new frame.
        const glm::dmat4 bindAfter = glm::inverse(cl.transformLink) * cl.transform;
        // Only the origin of the bind relation is compared: unchanged for the rotation, x negated
        // for the mirror.
        expectNear(apply(bindAfter, {0, 0, 0}), apply(bindBefore, {0, 0, 0}) * c.mirror, 1e-6);
    }
}

TEST(FbxConvert, AxisSystemRotatesTheScene)
{
    // Z up, front -y (a common modelling convention), right-handed.
    AxisSystem zUp{2, 1, 1, -1, 0, 1};
    Rig rig;
    rig.scene.settings.axes = zUp;
    std::vector<glm::dmat4> before;
    for (Time t : {0, 50, 100})
        before.push_back(rig.scene.evaluateGlobalTransform(*rig.leaf, t));
    rig.scene.convertAxisSystem(AxisSystem::openGL());
    EXPECT_EQ(rig.scene.settings.axes, AxisSystem::openGL());
    // Up (+z) becomes +y, front (-y) becomes +z, x stays.
    glm::dmat4 M(0.0);
    M[0] = {1, 0, 0, 0};
    M[1] = {0, 0, -1, 0};
    M[2] = {0, 1, 0, 0};
    M[3] = {0, 0, 0, 1};
    int i = 0;
    for (Time t : {0, 50, 100})
        expectNear(rig.scene.evaluateGlobalTransform(*rig.leaf, t), M * before[std::size_t(i++)], 1e-6);
    // Already in the target: untouched.
    const glm::dvec3 pre = rig.top->preRotation;
    // Converting to the axes already set leaves preRotation exactly as it was.
    rig.scene.convertAxisSystem(AxisSystem::openGL());
    EXPECT_EQ(rig.top->preRotation, pre);
}
