// Binary FBX writer: the file layout as the tests' strict record reader sees it, array encodings,
// determinism, write failures, and what importScene gives back from the written file.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "FbxBinaryRecords.h"
#include "FbxSampleScene.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "fbx/Fbx.h"

namespace fs = std::filesystem;

namespace {

using fbxsample::sampleScene;

using Rec = fbxrecords::Record;

// Keeps the exported file's raw bytes next to what fbxrecords::read parsed from those same bytes.
// Tests can then check the byte layout and the record tree of one single write.
struct Written {
    std::string bytes;
    std::vector<Rec> top;
    // Byte offset where the footer begins. Tests take substr from it, so it must lie inside bytes.
    std::size_t footerAt = 0;
};

// Exports into a fresh TempDir, loads the file's bytes and parses them. Everything the caller
// needs is copied into the returned Written before the directory object goes out of scope.
Written writeAndWalk(const fbx::Scene& scene, const std::string& name)
{
    const TempDir dir("fbx-writer");
    const fs::path path = dir / name;
    std::string error;
    // This is EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. After a failed export the test still goes on and parses whatever bytes are
    // there.
    EXPECT_TRUE(fbx::exportScene(scene, path, error)) << error;
    Written w;
    w.bytes = fileBytes(path);
    fbxrecords::File file = fbxrecords::read(w.bytes);
    w.top = std::move(file.records);
    w.footerAt = std::size_t(file.footerAt);
    return w;
}

// Looks only at children of top-level "Objects" records and matches both the record name and the
// third property's payload. For example, ("Geometry", "Mesh") and ("Geometry", "Shape") pick
// different records. Records with fewer than three properties are skipped before props[2] is
// touched. The first match wins, and nullptr means none was found.
const Rec* findObject(const Written& w, const std::string& record, const std::string& subclass)
{
    for (const Rec& t : w.top)
        if (t.name == "Objects")
            for (const Rec& o : t.children)
                if (o.name == record && o.props.size() >= 3 && o.props[2].payload == subclass)
                    return &o;
    return nullptr;
}

}  // namespace

TEST(FbxWriter, HeaderRecordsAndFooterFollowTheBinaryLayout)
{
    const Written w = writeAndWalk(*sampleScene(), "fbxw_layout.fbx");
    // 27 bytes is the 23-byte opening string plus the 4-byte version read below.
    ASSERT_GE(w.bytes.size(), 27u);
    EXPECT_EQ(w.bytes.substr(0, 23), std::string("Kaydara FBX Binary  \0\x1a\0", 23));
    std::uint32_t version;
    // memcpy copies the four file bytes straight into the integer, so comparing with 7400 reads
    // them in the host's byte order.
    std::memcpy(&version, w.bytes.data() + 23, 4);
    EXPECT_EQ(version, 7400u);

    // The whole list is compared, so a missing, extra or reordered top-level record fails.
    std::vector<std::string> names;
    for (const Rec& r : w.top)
        names.push_back(r.name);
    const std::vector<std::string> expected = {
        "FBXHeaderExtension", "FileId",      "CreationTime", "Creator",     "GlobalSettings", "Documents",
        "References",         "Definitions", "Objects",      "Connections", "Takes"};
    EXPECT_EQ(names, expected);

    // Footer: id, 4 zero bytes, padding to 16, version, 120 zero bytes, closing magic.
    const std::string foot = w.bytes.substr(w.footerAt);
    // The lower bound 16 + 4 + 1 + 4 + 120 + 16 = 161 bytes keeps every offset used below inside
    // the footer string.
    ASSERT_GE(foot.size(), 16u + 4 + 1 + 4 + 120 + 16);
    EXPECT_EQ(std::uint8_t(foot[0]), 0xfa);
    // The version sits 4 bytes before the 120 zero bytes and the 16 closing bytes. For example, a
    // 1004-byte file puts it at 1004 - 140 = 864, and 864 % 16 = 0 meets the alignment check.
    const std::size_t versionAt = w.bytes.size() - 16 - 120 - 4;
    EXPECT_EQ(versionAt % 16, 0u);
    std::memcpy(&version, w.bytes.data() + versionAt, 4);
    EXPECT_EQ(version, 7400u);
    // The last 16 bytes must equal this fixed sequence byte for byte.
    EXPECT_EQ(w.bytes.substr(w.bytes.size() - 16),
              std::string("\xf8\x5a\x8c\x6a\xde\xf5\xd9\x7e\xec\xe9\x0c\xe3\x75\x8f\x29\x0b", 16));
}

TEST(FbxWriter, GeometryArraysDecodeToTheMesh)
{
    auto scene = sampleScene();
    const Written w = writeAndWalk(*scene, "fbxw_arrays.fbx");
    const Rec* geometry = findObject(w, "Geometry", "Mesh");
    ASSERT_NE(geometry, nullptr);
    const Rec* vertices = geometry->child("Vertices");
    ASSERT_NE(vertices, nullptr);
    // Encoding 1 is the deflated form and 0 the plain form. Vertices must come out compressed,
    // while PolygonVertexIndex below must not.
    EXPECT_EQ(vertices->props.at(0).encoding, 1u);  // large arrays are deflated
    const fbx::Mesh& mesh = *scene->meshes[0];
    // numbers() decodes either encoding to doubles. The size check shows each control point is
    // written as three values, even though the mesh holds four components.
    const std::vector<double> points = fbxrecords::numbers(vertices->props[0]);
    ASSERT_EQ(points.size(), mesh.controlPoints.size() * 3);
    for (std::size_t i = 0; i < mesh.controlPoints.size(); ++i)
        EXPECT_EQ(points[3 * i + 2], mesh.controlPoints[i].z);
    const Rec* corners = geometry->child("PolygonVertexIndex");
    ASSERT_NE(corners, nullptr);
    EXPECT_EQ(corners->props.at(0).encoding, 0u);
    // FBX ends each polygon with a negative entry equal to minus the index minus one. So this is a
    // quad 0, 1, 9, 8 followed by a triangle 1, 2, 10.
    EXPECT_EQ(fbxrecords::numbers(corners->props[0]), (std::vector<double>{0, 1, 9, -9, 1, 2, -11}));

    // The shape holds only the moved point, as an offset.
    const Rec* shape = findObject(w, "Geometry", "Shape");
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(shape->child("Indexes"), nullptr);
    // One index gives one xyz triple. Point 9 is the only one stored, and its values are an offset
    // from the base point, not a position.
    EXPECT_EQ(fbxrecords::numbers(shape->child("Indexes")->props.at(0)), std::vector<double>{9});
    EXPECT_EQ(fbxrecords::numbers(shape->child("Vertices")->props.at(0)), (std::vector<double>{0, 2, 0}));

    const Rec* cluster = findObject(w, "Deformer", "Cluster");
    ASSERT_NE(cluster, nullptr);
    // The cluster binds two control points, with weights 1 and 0.5. TransformLink must be a
    // flattened 4x4 matrix, which is 16 numbers.
    EXPECT_EQ(fbxrecords::numbers(cluster->child("Weights")->props.at(0)), (std::vector<double>{1.0, 0.5}));
    EXPECT_EQ(fbxrecords::numbers(cluster->child("TransformLink")->props.at(0)).size(), 16u);
}

// "OP" connections carry a property name at props[3]. The test gathers those names from every
// connection and requires each listed name to appear at least once.
TEST(FbxWriter, ConnectionsNameAnimatedAndTexturedProperties)
{
    const Written w = writeAndWalk(*sampleScene(), "fbxw_links.fbx");
    std::vector<std::string> properties;
    for (const Rec& t : w.top)
        if (t.name == "Connections")
            for (const Rec& c : t.children)
                if (c.props.at(0).payload == "OP")
                    properties.push_back(c.props.at(3).payload);
    for (const char* p : {"DiffuseColor", "DeformPercent", "d|DeformPercent"})
        EXPECT_NE(std::find(properties.begin(), properties.end(), p), properties.end()) << p;
}

// Objects reach the file in scene order with scene ids, never in address order.
TEST(FbxWriter, SameSceneGivesSameBytes)
{
    // Building three other scenes between a and b puts b's objects at other heap addresses. Any
    // address-based ordering or id would then make the two byte strings differ.
    auto a = sampleScene();
    std::vector<std::unique_ptr<fbx::Scene>> spacers;
    for (int i = 0; i < 3; ++i)
        spacers.push_back(sampleScene());
    auto b = sampleScene();
    EXPECT_EQ(writeAndWalk(*a, "fbxw_a.fbx").bytes, writeAndWalk(*b, "fbxw_b.fbx").bytes);
}

TEST(FbxWriter, UnwritablePathFailsWithAReason)
{
    const TempDir dir("fbx-writer");
    std::string error;
    // The parent directory is never created, so the export must return false. Its message must
    // name the missing directory component.
    EXPECT_FALSE(fbx::exportScene(*sampleScene(), dir / "fbxw_missing_dir" / "x.fbx", error));
    EXPECT_NE(error.find("fbxw_missing_dir"), std::string::npos) << error;
}

namespace {

// Compares two node trees recursively, with SCOPED_TRACE naming each level on failure. Materials
// are compared by name because the two scenes hold different objects, and meshes only by presence.
// skeletonType counts only for Skeleton nodes. Children are matched in order. A failed ASSERT here
// returns from this level only, so the parent call goes on.
void expectTreesEqual(const fbx::Node& a, const fbx::Node& b)
{
    SCOPED_TRACE(a.name);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.attribute, b.attribute);
    if (a.attribute == fbx::AttributeType::Skeleton) {
        EXPECT_EQ(a.skeletonType, b.skeletonType);
    }
    EXPECT_EQ(a.translation, b.translation);
    EXPECT_EQ(a.rotation, b.rotation);
    EXPECT_EQ(a.scaling, b.scaling);
    EXPECT_EQ(a.preRotation, b.preRotation);
    EXPECT_EQ(a.geometricTranslation, b.geometricTranslation);
    EXPECT_EQ(a.rotationOrder, b.rotationOrder);
    ASSERT_EQ(a.materials.size(), b.materials.size());
    for (std::size_t i = 0; i < a.materials.size(); ++i)
        EXPECT_EQ(a.materials[i]->name, b.materials[i]->name);
    EXPECT_EQ(a.mesh == nullptr, b.mesh == nullptr);
    ASSERT_EQ(a.children.size(), b.children.size());
    for (std::size_t i = 0; i < a.children.size(); ++i)
        expectTreesEqual(*a.children[i], *b.children[i]);
}

// Each layer element must match in name, mapping mode, reference mode, direct values and index
// array, in the same order.
template <class T>
void expectElementsEqual(const std::vector<fbx::LayerElement<T>>& a, const std::vector<fbx::LayerElement<T>>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].mapping, b[i].mapping);
        EXPECT_EQ(a[i].reference, b[i].reference);
        EXPECT_EQ(a[i].direct, b[i].direct);
        EXPECT_EQ(a[i].index, b[i].index);
    }
}

// Linear search in s.nodes that returns the first node with that name, or nullptr.
const fbx::Node* nodeNamed(const fbx::Scene& s, const std::string& name)
{
    for (const fbx::Node* n : s.nodes)
        if (n->name == name)
            return n;
    return nullptr;
}

// Failures here are non-fatal, so the function can return nullptr. Every caller ASSERTs on the
// result before using it.
std::unique_ptr<fbx::Scene> roundTrip(const fbx::Scene& scene, const std::string& name)
{
    const TempDir dir("fbx-writer");
    const fs::path path = dir / name;
    std::string error;
    EXPECT_TRUE(fbx::exportScene(scene, path, error)) << error;
    auto back = fbx::importScene(path, error);
    EXPECT_NE(back, nullptr) << error;
    return back;
}

}  // namespace

TEST(FbxWriter, ReadingBackGivesTheSameScene)
{
    auto a = sampleScene();
    auto b = roundTrip(*a, "fbxw_roundtrip.fbx");
    ASSERT_NE(b, nullptr);

    EXPECT_EQ(b->settings.axes, a->settings.axes);
    EXPECT_EQ(b->settings.unitScaleFactor, a->settings.unitScaleFactor);
    EXPECT_EQ(b->settings.timeMode, a->settings.timeMode);
    EXPECT_EQ(b->settings.customFrameRate, a->settings.customFrameRate);
    EXPECT_EQ(b->settings.timelineStart, a->settings.timelineStart);
    EXPECT_EQ(b->settings.timelineStop, a->settings.timelineStop);
    expectTreesEqual(*a->root(), *b->root());

    ASSERT_EQ(b->meshes.size(), 1u);
    const fbx::Mesh& ma = *a->meshes[0];
    const fbx::Mesh& mb = *b->meshes[0];
    // firstNode() may be null. The ternary then compares "" instead of dereferencing it.
    EXPECT_EQ(mb.firstNode() ? mb.firstNode()->name : "", "Body");
    EXPECT_EQ(mb.controlPoints, ma.controlPoints);
    EXPECT_EQ(mb.polygonVertices, ma.polygonVertices);
    EXPECT_EQ(mb.polygonStarts, ma.polygonStarts);
    expectElementsEqual(ma.normals, mb.normals);
    expectElementsEqual(ma.uvs, mb.uvs);
    expectElementsEqual(ma.materials, mb.materials);

    // Materials and the textures on their diffuse colour.
    for (const fbx::Material* m : a->materials) {
        SCOPED_TRACE(m->name);
        const fbx::Material* r = nullptr;
        for (const fbx::Material* x : b->materials)
            if (x->name == m->name)
                r = x;
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->diffuseColor, m->diffuseColor);
        ASSERT_EQ(r->textures.count("DiffuseColor"), 1u);
        ASSERT_EQ(r->textures.at("DiffuseColor").size(), 1u);
        EXPECT_EQ(r->textures.at("DiffuseColor")[0]->fileName, m->textures.at("DiffuseColor")[0]->fileName);
    }

    // Skin and cluster.
    ASSERT_EQ(mb.skins.size(), 1u);
    // Skin type and link mode are checked against fixed values, not against the source cluster.
    EXPECT_EQ(mb.skins[0]->type, fbx::SkinningType::Linear);
    ASSERT_EQ(mb.skins[0]->clusters.size(), 1u);
    const fbx::Cluster& ca = *ma.skins[0]->clusters[0];
    const fbx::Cluster& cb = *mb.skins[0]->clusters[0];
    EXPECT_EQ(cb.mode, fbx::LinkMode::Normalize);
    // The link is compared by pointer with b's own "Joint" node, so the connection must resolve to
    // the imported node object.
    EXPECT_EQ(cb.link, nodeNamed(*b, "Joint"));
    EXPECT_EQ(cb.indices, ca.indices);
    EXPECT_EQ(cb.weights, ca.weights);
    EXPECT_EQ(cb.transform, ca.transform);
    EXPECT_EQ(cb.transformLink, ca.transformLink);

    // Blend shape: channel, targets in order with their full weights, full target points.
    ASSERT_EQ(mb.blendShapes.size(), 1u);
    ASSERT_EQ(mb.blendShapes[0]->channels.size(), 1u);
    const fbx::BlendShapeChannel& cha = *ma.blendShapes[0]->channels[0];
    const fbx::BlendShapeChannel& chb = *mb.blendShapes[0]->channels[0];
    EXPECT_EQ(chb.name, cha.name);
    EXPECT_EQ(chb.deformPercent, cha.deformPercent);
    EXPECT_EQ(chb.fullWeights, cha.fullWeights);
    ASSERT_EQ(chb.shapes.size(), cha.shapes.size());
    // Targets are compared as full control point arrays, although the file stores only offsets for
    // moved points. Reading back must therefore rebuild complete points.
    for (std::size_t i = 0; i < cha.shapes.size(); ++i)
        EXPECT_EQ(chb.shapes[i]->controlPoints, cha.shapes[i]->controlPoints) << "shape " << i;

    // Animation: stack, layer, curves on the node and on the channel, takes.
    ASSERT_EQ(b->stacks.size(), 1u);
    const fbx::AnimStack& sb = *b->stacks[0];
    EXPECT_EQ(sb.name, "Take 001");
    ASSERT_EQ(sb.layers.size(), 1u);
    const fbx::AnimLayer& la = *a->stacks[0]->layers[0];
    const fbx::AnimLayer& lb = *sb.layers[0];
    EXPECT_EQ(lb.name, la.name);
    // ASSERT inside this lambda returns from the lambda only. The source's interp list is resized
    // to the key count, so missing entries are expected as Linear and extra ones are dropped. For
    // example, 3 keys with {Constant} expect {Constant, Linear, Linear}.
    auto expectCurve = [](const fbx::AnimCurve* x, const fbx::AnimCurve* y) {
        ASSERT_NE(x, nullptr);
        ASSERT_NE(y, nullptr);
        EXPECT_EQ(y->times, x->times);
        EXPECT_EQ(y->values, x->values);
        std::vector<fbx::AnimCurve::Interp> expected = x->interp;
        expected.resize(x->times.size(), fbx::AnimCurve::Interp::Linear);
        EXPECT_EQ(y->interp, expected);
    };
    // Curves are looked up by each scene's own object pointer, property name and component index.
    expectCurve(la.curve(&cha, "DeformPercent", 0), lb.curve(&chb, "DeformPercent", 0));
    for (int c = 0; c < 3; ++c)
        expectCurve(la.curve(nodeNamed(*a, "Joint"), "Lcl Translation", c),
                    lb.curve(nodeNamed(*b, "Joint"), "Lcl Translation", c));
    ASSERT_EQ(b->takes.size(), 1u);
    EXPECT_EQ(b->takes[0].name, "Take 001");
    EXPECT_EQ(b->takes[0].localStop, a->takes[0].localStop);
}

// The character the generator leaves in the demo's working directory.
// A mesh used by several nodes is written once and connected to each; read back, it serves them all.
TEST(FbxWriter, SharedMeshIsWrittenOnceForEveryNode)
{
    fbx::Scene scene;
    // "third" hangs under scene.nodes[1] rather than a null parent, so the three users do not all
    // sit at the same level.
    fbx::Mesh* mesh = scene.createMesh("box", scene.createNode("first", nullptr));
    mesh->controlPoints = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    mesh->addPolygon({0, 1, 2});
    scene.useMesh(scene.createNode("second", nullptr), mesh);
    scene.useMesh(scene.createNode("third", scene.nodes[1]), mesh);

    auto back = roundTrip(scene, "fbx_writer_shared_mesh.fbx");
    ASSERT_NE(back, nullptr);
    // Three users must still give one mesh. The expected user order matches the order the nodes
    // were created.
    ASSERT_EQ(back->meshes.size(), 1u);
    std::vector<std::string> users;
    for (const fbx::Node* n : back->meshes[0]->nodes) {
        users.push_back(n->name);
        EXPECT_EQ(n->mesh, back->meshes[0]);
    }
    EXPECT_EQ(users, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(FbxWriter, GeneratedRobotImportsWithSkinBlendShapeAndStack)
{
    std::string error;
    // This is a relative path, so the file must already be in the current working directory when
    // the test runs.
    auto robot = fbx::importScene("robot.FBX", error);
    ASSERT_NE(robot, nullptr) << error;
    EXPECT_EQ(robot->settings.axes, fbx::AxisSystem::openGL());
    EXPECT_EQ(robot->settings.unitScaleFactor, 20.0);  // 20 cm units: a 180 cm figure once converted
    EXPECT_EQ(robot->settings.timeMode, fbx::TimeMode::Frames30);

    ASSERT_EQ(robot->meshes.size(), 1u);
    const fbx::Mesh& mesh = *robot->meshes[0];
    EXPECT_GE(mesh.controlPoints.size(), 2000u);
    EXPECT_LE(mesh.controlPoints.size(), 10000u);
    ASSERT_NE(mesh.firstNode(), nullptr);
    ASSERT_EQ(mesh.firstNode()->materials.size(), 2u);
    std::vector<std::string> files;
    for (const fbx::Texture* t : robot->textures)
        files.push_back(t->fileName);
    EXPECT_EQ(files, (std::vector<std::string>{"robot_diffuse.tga", "panel.png"}));

    // Every control point is fully weighted (normalize mode sums to 1) to limb-node joints.
    ASSERT_EQ(mesh.skins.size(), 1u);
    const fbx::Skin& skin = *mesh.skins[0];
    EXPECT_EQ(skin.type, fbx::SkinningType::Linear);
    EXPECT_GE(skin.clusters.size(), 10u);
    // The weights are summed per control point across all clusters. A point outside every cluster
    // sums to 0 and fails the 1e-9 check.
    std::vector<double> sum(mesh.controlPoints.size(), 0.0);
    for (const fbx::Cluster* c : skin.clusters) {
        EXPECT_EQ(c->mode, fbx::LinkMode::Normalize);
        ASSERT_NE(c->link, nullptr);
        EXPECT_EQ(c->link->skeletonType, fbx::SkeletonType::LimbNode);
        for (std::size_t k = 0; k < c->indices.size(); ++k)
            sum[std::size_t(c->indices[k])] += c->weights[k];
    }
    for (std::size_t i = 0; i < sum.size(); ++i)
        ASSERT_NEAR(sum[i], 1.0, 1e-9) << "control point " << i;

    // Standing on the ground, about 9 units tall before the engine halves it.
    double low = 1e9, high = -1e9;
    for (const glm::dvec4& p : mesh.controlPoints)
        low = std::min(low, p.y), high = std::max(high, p.y);
    EXPECT_NEAR(low, 0.0, 1e-9);
    EXPECT_NEAR(high, 9.0, 1e-9);

    ASSERT_EQ(mesh.blendShapes.size(), 1u);
    ASSERT_EQ(mesh.blendShapes[0]->channels.size(), 1u);
    const fbx::BlendShapeChannel* panel = mesh.blendShapes[0]->channels[0];
    ASSERT_EQ(panel->shapes.size(), 1u);

    ASSERT_EQ(robot->stacks.size(), 1u);
    EXPECT_EQ(robot->stacks[0]->name, "Take 001");
    ASSERT_FALSE(robot->stacks[0]->layers.empty());
    const fbx::AnimCurve* open = robot->stacks[0]->layers[0]->curve(panel, "DeformPercent", 0);
    ASSERT_NE(open, nullptr);
    // At 2 seconds, expressed in the library's time units, the channel curve must give 100.
    EXPECT_EQ(open->evaluate(2 * fbx::kUnitsPerSecond), 100.0);
    const fbx::TakeInfo* take = robot->findTake("Take 001");
    ASSERT_NE(take, nullptr);
    EXPECT_GT(take->localStop, take->localStart);

    // What the character does after import: one triangulated, skinned mesh per material.
    robot->triangulate();
    robot->splitMeshesPerMaterial();
    ASSERT_EQ(robot->meshes.size(), 2u);
    for (const fbx::Mesh* m : robot->meshes) {
        EXPECT_EQ(m->skins.size(), 1u);
        for (int p = 0; p < m->polygonCount(); ++p)
            ASSERT_EQ(m->polygonSize(p), 3);
    }
}

// An additive cluster keeps its bone and its associate model apart through a file.
TEST(FbxWriter, ClusterAssociateModelSurvivesTheFile)
{
    fbx::Scene scene;
    fbx::Node* meshNode = scene.createNode("Body", nullptr);
    fbx::Mesh* mesh = scene.createMesh("Body", meshNode);
    mesh->controlPoints = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    mesh->addPolygon({0, 1, 2});
    fbx::Node* bone = scene.createNode("Bone", nullptr);
    bone->attribute = fbx::AttributeType::Skeleton;
    bone->skeletonType = fbx::SkeletonType::LimbNode;
    fbx::Node* helper = scene.createNode("Helper", nullptr);
    fbx::Skin* skin = scene.createSkin(mesh);
    fbx::Cluster* cluster = scene.createCluster(skin, bone);
    cluster->mode = fbx::LinkMode::Additive;
    cluster->associateModel = helper;
    cluster->indices = {0, 1, 2};
    cluster->weights = {1, 1, 1};
    // glm stores translation in column 3, which is why the read-back check looks at
    // transformAssociateModel[3] for (1, 2, 3, 1).
    cluster->transformAssociateModel = glm::translate(glm::dmat4(1.0), glm::dvec3(1, 2, 3));

    auto back = roundTrip(scene, "fbxw_associate.fbx");
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->meshes.size(), 1u);
    ASSERT_EQ(back->meshes[0]->skins.size(), 1u);
    const fbx::Cluster& read = *back->meshes[0]->skins[0]->clusters.at(0);
    ASSERT_NE(read.link, nullptr);
    ASSERT_NE(read.associateModel, nullptr);
    EXPECT_EQ(read.link->name, "Bone");
    EXPECT_EQ(read.associateModel->name, "Helper");
    EXPECT_EQ(read.mode, fbx::LinkMode::Additive);
    EXPECT_EQ(read.transformAssociateModel[3], glm::dvec4(1, 2, 3, 1));
}

// A cluster's Transform is stored as other tools store it: relative to its link, so that
// TransformLink x Transform (as stored) is the mesh's global matrix at binding; reading it
// back gives that global matrix again.
TEST(FbxWriter, ClusterTransformIsStoredRelativeToItsLink)
{
    fbx::Scene scene;
    fbx::Node* meshNode = scene.createNode("Body", nullptr);
    fbx::Mesh* mesh = scene.createMesh("Body", meshNode);
    mesh->controlPoints = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
    mesh->addPolygon({0, 1, 2});
    fbx::Node* bone = scene.createNode("Bone", nullptr);
    fbx::Cluster* cluster = scene.createCluster(scene.createSkin(mesh), bone);
    cluster->indices = {0, 1, 2};
    cluster->weights = {1, 1, 1};
    const glm::dmat4 meshAtBinding = fbx::composeTRS({10, 0, -4}, {0, 90, 0}, {2, 2, 2});
    const glm::dmat4 linkAtBinding = fbx::composeTRS({0, 50, 0}, {30, 0, 0}, {1, 1, 1});
    // In memory both matrices are global. The file must hold Transform relative to the link, so
    // that link times stored Transform gives back meshAtBinding.
    cluster->transform = meshAtBinding;
    cluster->transformLink = linkAtBinding;

    const Written w = writeAndWalk(scene, "fbxw_cluster_matrices.fbx");
    const Rec* rec = findObject(w, "Deformer", "Cluster");
    ASSERT_NE(rec, nullptr);
    // Rebuilds a glm matrix from the 16 stored numbers column by column (k / 4 is the column, k %
    // 4 the row). A missing record or the wrong count yields a zero matrix, so the checks fail
    // instead of reading out of range.
    auto stored = [&](const char* name) {
        const Rec* r = rec->child(name);
        glm::dmat4 m(0.0);
        const std::vector<double> v = r && !r->props.empty() ? fbxrecords::numbers(r->props[0]) : std::vector<double>{};
        if (v.size() != 16)
            return m;
        for (int k = 0; k < 16; ++k)
            m[k / 4][k % 4] = v[std::size_t(k)];
        return m;
    };
    const glm::dmat4 product = stored("TransformLink") * stored("Transform");
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(product[c][r], meshAtBinding[c][r], 1e-9) << c << r;
            // TransformLink is stored unchanged, hence the tighter 1e-12 tolerance.
            EXPECT_NEAR(stored("TransformLink")[c][r], linkAtBinding[c][r], 1e-12) << c << r;
        }

    // Importing must turn the relative Transform back into the global matrix that was set.
    auto back = roundTrip(scene, "fbxw_cluster_matrices_back.fbx");
    ASSERT_NE(back, nullptr);
    const fbx::Cluster& read = *back->meshes.at(0)->skins.at(0)->clusters.at(0);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(read.transform[c][r], meshAtBinding[c][r], 1e-9) << c << r;
}
