// FBX reader: ASCII and binary fixtures built in memory, and broken input.
#include "fbx/Fbx.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <variant>

#include <gtest/gtest.h>
#include <zlib.h>

#include "FbxAsciiScene.h"
#include "FileBytes.h"
#include "TempDir.h"
#include "fbx/ReadFile.h"

using namespace fbx;

namespace {

// Checks the FBX importer end to end. ASCII text and binary files are built in memory from the
// shared sample scene, inline text, and node trees encoded by the helpers below. They go to
// importSceneFromMemory or importScene, and the resulting Scene's settings, node tree, meshes,
// materials, deformers and curves are compared with values worked out from the input. Binary
// records store absolute end offsets, so every record is encoded knowing the file position it will
// occupy, and encodeFile hands those positions down the tree. The broken-input tests cut, flip and
// rewrite bytes, and accept either a scene or a non-empty error; some require the exact error
// text. Some tests read files from TRELLUME_TEST_DATA_DIR and a system assimp model directory, and
// one runs the assimp command-line tool.
const std::string kAscii = fbxsample::asciiScene();

// A binary FBX node tree and its encoder.
// A property written as it stands: its type code and payload.
struct Raw {
    // Appended to the property list byte for byte, so it must already begin with its own one-byte
    // type code; encode still counts each Raw as exactly one property in the record header.
    std::string bytes;
};

// One binary node record: a name, an ordered property list and child records. Every Value
// alternative except Raw maps to one type code in encode (I, L, D, S, d, f, i, l); Raw lets a test
// write any other code or a hand-built payload.
struct N {
    using Value = std::variant<std::int32_t, std::int64_t, double, std::string, std::vector<double>,
                               std::vector<std::int32_t>, std::vector<std::int64_t>, std::vector<float>, Raw>;
    std::string name;
    // Written in this order; the reader sees properties only by position, so a P record's name,
    // type strings and values must keep their slots.
    std::vector<Value> props;
    std::vector<N> children;
};

// Appends the object's bytes exactly as they lie in memory: host byte order, no length prefix, no
// padding. T must be trivially copyable for this to mean anything.
template <class T>
void put(std::string& out, T v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Writes an array property as type code, element count, encoding (1 for zlib, 0 for none), stored
// byte length, then the payload. The count is always elements, while the length is of the stored
// bytes; twelve doubles stored raw give count 12 and length 96.
template <class T>
void putArray(std::string& out, char type, const std::vector<T>& v, bool compress)
{
    out += type;
    std::string raw(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
    put<std::uint32_t>(out, std::uint32_t(v.size()));
    if (compress) {
        // compressBound gives the largest output deflate can produce for this input, so the buffer
        // always fits; compress2 then lowers len to the bytes actually written, and the string is
        // cut to that.
        uLongf len = compressBound(uLong(raw.size()));
        std::string z(len, '\0');
        compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()),
                  uLong(raw.size()), 6);
        z.resize(len);
        put<std::uint32_t>(out, 1);
        put<std::uint32_t>(out, std::uint32_t(z.size()));
        out += z;
    } else {
        put<std::uint32_t>(out, 0);
        put<std::uint32_t>(out, std::uint32_t(raw.size()));
        out += raw;
    }
}

// Encodes one node and its subtree as it will sit at absolute offset at. The header holds end
// offset, property count and property byte length, 4 bytes each before 7500 and 8 bytes from 7500,
// plus a 1-byte name length, hence 13 or 25. Children follow the name and properties, each told
// its own start offset, and a non-empty child list is closed by a header-sized run of zeros.
std::string encode(const N& n, std::uint64_t at, bool wide, bool compress)
{
    std::string props;
    for (const N::Value& v : n.props) {
        if (auto* i = std::get_if<std::int32_t>(&v)) {
            props += 'I';
            put(props, *i);
        } else if (auto* l = std::get_if<std::int64_t>(&v)) {
            props += 'L';
            put(props, *l);
        } else if (auto* d = std::get_if<double>(&v)) {
            props += 'D';
            put(props, *d);
        } else if (auto* s = std::get_if<std::string>(&v)) {
            props += 'S';
            put<std::uint32_t>(props, std::uint32_t(s->size()));
            props += *s;
        } else if (auto* ad = std::get_if<std::vector<double>>(&v))
            putArray(props, 'd', *ad, compress);
        else if (auto* af = std::get_if<std::vector<float>>(&v))
            putArray(props, 'f', *af, compress);
        else if (auto* ai = std::get_if<std::vector<std::int32_t>>(&v))
            putArray(props, 'i', *ai, compress);
        else if (auto* al = std::get_if<std::vector<std::int64_t>>(&v))
            putArray(props, 'l', *al, compress);
        else if (auto* r = std::get_if<Raw>(&v))
            props += r->bytes;
    }
    const std::size_t header = wide ? 25 : 13;
    std::string body = n.name + props;
    // The first child starts after this record's header, name and properties; a narrow record at
    // 27 named "Objects" with no properties puts its first child at 27 + 13 + 7 = 47.
    std::uint64_t childAt = at + header + body.size();
    for (const N& c : n.children) {
        std::string e = encode(c, childAt, wide, compress);
        // Each later child starts where the previous one's bytes end, so offsets stay exact down
        // the tree.
        childAt += e.size();
        body += e;
    }
    // The all-zero record ends the child list; a leaf gets none, so its end offset falls right
    // after its properties.
    if (!n.children.empty())
        body += std::string(header, '\0');
    std::string out;
    // The end offset is counted from the start of the file, not from this record, which is why
    // encode needs at.
    const std::uint64_t end = at + header + body.size();
    if (wide) {
        put<std::uint64_t>(out, end);
        // The count is of Values, not bytes: a Raw holding a whole array still counts once.
        put<std::uint64_t>(out, n.props.size());
        put<std::uint64_t>(out, props.size());
    } else {
        put<std::uint32_t>(out, std::uint32_t(end));
        put<std::uint32_t>(out, std::uint32_t(n.props.size()));
        put<std::uint32_t>(out, std::uint32_t(props.size()));
    }
    // The name length has a single byte, so names here must stay under 256 bytes.
    out += char(n.name.size());
    return out + body;
}

// Builds a whole binary file: a 23-byte magic, the 4-byte version, the top-level records at their
// real offsets, then one empty record ending the top-level list. Versions 7500 and above switch
// every header to 64-bit fields. The FBXVersion record inside the tree is independent of this
// argument: the fixture says 7400 even when encoded as 7500.
std::string encodeFile(const std::vector<N>& top, std::uint32_t version, bool compress)
{
    // The length is given explicitly because the literal holds NUL bytes, and constructing from a
    // plain char pointer would stop at the first one.
    std::string out("Kaydara FBX Binary  \0\x1a\0", 23);
    put(out, version);
    const bool wide = version >= 7500;
    for (const N& n : top)
        out += encode(n, out.size(), wide, compress);
    out += std::string(wide ? 25 : 13, '\0');
    return out;
}

// Builds a Properties70 P entry: name, type "double", two empty strings, then the value in the
// fifth slot, matching the layout of the Lcl Scaling entry below. The type string stays "double"
// even for the integer TimeMode; the test expects the value to be read either way.
N prop(const std::string& name, N::Value v)
{
    return {"P", {name, std::string("double"), std::string(), std::string(), v}, {}};
}

// Object names join name and class with the two bytes "\0\1", and the reader is expected to keep
// the part before them: the model reads back as "Tri". The mesh is two triangles over four points.
// A negative PolygonVertexIndex entry closes a polygon and stands for -i-1, so -3 is point 2 and
// -4 is point 3, giving (0,1,2) and (0,2,3). ByPolygon materials {1,0} give polygon 0 material 1
// and polygon 1 material 0. The Lcl Scaling Y curve has keys 1, 5, 3 at times 0, 200, 400.
std::vector<N> binaryFixture()
{
    // Two bytes, one of them NUL, so the length must be given.
    const std::string sep("\0\1", 2);
    return {
        {"FBXHeaderExtension", {}, {{"FBXVersion", {std::int32_t(7400)}, {}}}},
        {"GlobalSettings",
         {},
         {{"Properties70",
           {},
           {prop("UnitScaleFactor", 100.0), prop("TimeMode", std::int32_t(14)), prop("CustomFrameRate", 12.0)}}}},
        {"Objects",
         {},
         {{"Geometry",
           {std::int64_t(10), "Tri" + sep + "Geometry", std::string("Mesh")},
           {{"Vertices", {std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}}, {}},
            {"PolygonVertexIndex", {std::vector<std::int32_t>{0, 1, -3, 0, 2, -4}}, {}},
            {"LayerElementMaterial",
             {std::int32_t(0)},
             {{"MappingInformationType", {std::string("ByPolygon")}, {}},
              {"ReferenceInformationType", {std::string("IndexToDirect")}, {}},
              {"Materials", {std::vector<std::int32_t>{1, 0}}, {}}}}}},
          {"Model",
           {std::int64_t(20), "Tri" + sep + "Model", std::string("Mesh")},
           {// clang-format off
                {"Properties70", {}, {{"P", {std::string("Lcl Scaling"), std::string("Lcl Scaling"), std::string(), std::string("A"), 2.0, 3.0, 4.0}, {}}}}}},
            {"AnimationStack", {std::int64_t(30), "Take 001" + sep + "AnimStack", std::string()}, {}},
            {"AnimationLayer", {std::int64_t(31), "Base" + sep + "AnimLayer", std::string()}, {}},
            {"AnimationCurveNode", {std::int64_t(32), "S" + sep + "AnimCurveNode", std::string()}, {}},
          // clang-format on
          {"AnimationCurve",
           {std::int64_t(33), sep + "AnimCurve", std::string()},
           {{"KeyTime", {std::vector<std::int64_t>{0, 200, 400}}, {}},
            {"KeyValueFloat", {std::vector<float>{1, 5, 3}}, {}}}}}},
        {"Connections",
         {},
         {{"C", {std::string("OO"), std::int64_t(20), std::int64_t(0)}, {}},
          {"C", {std::string("OO"), std::int64_t(10), std::int64_t(20)}, {}},
          {"C", {std::string("OO"), std::int64_t(31), std::int64_t(30)}, {}},
          {"C", {std::string("OO"), std::int64_t(32), std::int64_t(31)}, {}},
          {"C", {std::string("OP"), std::int64_t(32), std::int64_t(20), std::string("Lcl Scaling")}, {}},
          {"C", {std::string("OP"), std::int64_t(33), std::int64_t(32), std::string("d|Y")}, {}}}},
    };
}

}  // namespace

// Reads the shared ASCII sample and checks each kind of object the reader builds from it; the
// expected values are taken from that sample's text.
TEST(FbxReader, AsciiScene)
{
    std::string error;
    auto scene = importSceneFromMemory(kAscii, error);
    ASSERT_TRUE(scene) << error;
    const GlobalSettings& s = scene->settings;
    EXPECT_EQ(s.axes, (AxisSystem{2, 1, 1, -1, 0, 1}));
    EXPECT_DOUBLE_EQ(s.unitScaleFactor, 2.54);
    EXPECT_EQ(s.timeMode, TimeMode::Frames24);
    // The version 6 test expects a take stop of 46186158000 to read as kUnitsPerSecond, so this is
    // one second of timeline and the Walk stack's 92372316000 below is two.
    EXPECT_EQ(s.timelineStop, 46186158000);

    ASSERT_EQ(scene->root()->children.size(), 1u);
    const Node* box = scene->root()->children[0];
    EXPECT_EQ(box->name, "Box");
    EXPECT_EQ(box->id, 200u);
    EXPECT_EQ(box->translation, glm::dvec3(1, 2, 3));
    EXPECT_EQ(box->rotation, glm::dvec3(0, 90, 0));
    EXPECT_EQ(box->geometricTranslation, glm::dvec3(0, 0, 0.5));
    EXPECT_EQ(box->rotationOrder, RotationOrder::ZXY);
    EXPECT_EQ(box->attribute, AttributeType::Mesh);
    ASSERT_EQ(box->children.size(), 1u);
    const Node* bone = box->children[0];
    EXPECT_EQ(bone->attribute, AttributeType::Skeleton);
    EXPECT_EQ(bone->skeletonType, SkeletonType::LimbNode);
    EXPECT_EQ(bone->preRotation, glm::dvec3(0, 0, 90));

    const Mesh* mesh = box->mesh;
    ASSERT_NE(mesh, nullptr);
    // The mesh links back to the model it is connected to, so firstNode is the Box itself.
    EXPECT_EQ(mesh->firstNode(), box);
    ASSERT_EQ(mesh->controlPoints.size(), 4u);
    // Control points widen to dvec4 with w set to 1.
    EXPECT_EQ(mesh->controlPoints[2], glm::dvec4(1, 1, 0, 1));
    ASSERT_EQ(mesh->polygonCount(), 1);
    EXPECT_EQ(mesh->polygonSize(0), 4);
    // Polygon corners are indexed from 0, so corner 3 is the last corner of the single quad.
    EXPECT_EQ(mesh->polygonVertex(0, 3), 3);
    EXPECT_EQ(mesh->polygonVertexNormal(0, 3), glm::dvec3(0, 0, -1.5));
    ASSERT_EQ(mesh->uvs.size(), 1u) << "an element indexing past its data is dropped";
    EXPECT_EQ(mesh->uvs[0].name, "map1");
    EXPECT_EQ(mesh->polygonVertexUV(0, 2), glm::dvec2(1, 1));
    EXPECT_EQ(mesh->polygonVertexUV(0, 3), glm::dvec2(0, 0));
    EXPECT_EQ(mesh->polygonMaterial(0), 0);

    ASSERT_EQ(box->materials.size(), 1u);
    const Material* red = box->materials[0];
    EXPECT_EQ(red->name, "Red");
    EXPECT_EQ(red->diffuseColor, glm::dvec3(1, 0, 0));
    ASSERT_EQ(red->textures.count("DiffuseColor"), 1u);
    EXPECT_EQ(red->textures.at("DiffuseColor").at(0)->fileName, "C:/art/skin.tga");
    EXPECT_EQ(scene->textures.size(), 1u);

    ASSERT_EQ(mesh->skins.size(), 1u);
    const Skin* skin = mesh->skins[0];
    EXPECT_EQ(skin->type, SkinningType::DualQuaternion);
    ASSERT_EQ(skin->clusters.size(), 1u);
    const Cluster* cluster = skin->clusters[0];
    EXPECT_EQ(cluster->link, bone);
    EXPECT_EQ(cluster->indices, (std::vector<int>{0, 2})) << "a point the mesh lacks is dropped";
    EXPECT_EQ(cluster->weights, (std::vector<double>{0.5, 1}));
    // glm matrices are column-major, so column 3 holds the translation.
    EXPECT_EQ(cluster->transformLink[3], glm::dvec4(5, 6, 7, 1));

    ASSERT_EQ(mesh->blendShapes.size(), 1u);
    const BlendShapeChannel* channel = mesh->blendShapes[0]->channels.at(0);
    EXPECT_EQ(channel->name, "Smile");
    EXPECT_EQ(channel->deformPercent, 25);
    EXPECT_EQ(channel->fullWeights, std::vector<double>{100});
    ASSERT_EQ(channel->shapes.size(), 1u);
    EXPECT_EQ(channel->shapes[0]->controlPoints[2], glm::dvec4(1, 1, 1, 1));
    // A shape's unlisted points keep the base mesh's positions, so a target always holds every
    // point, not just the moved ones.
    EXPECT_EQ(channel->shapes[0]->controlPoints[1], mesh->controlPoints[1]);

    ASSERT_EQ(scene->stacks.size(), 1u);
    const AnimStack* walk = scene->findStack("Walk");
    ASSERT_NE(walk, nullptr);
    // The current stack is the same object findStack returns, not a copy.
    EXPECT_EQ(scene->currentStack, walk);
    EXPECT_EQ(walk->localStop, 92372316000);
    ASSERT_EQ(walk->layers.size(), 1u);
    const AnimLayer* layer = walk->layers[0];
    const AnimCurve* tx = layer->curve(box, "Lcl Translation", 0);
    ASSERT_NE(tx, nullptr);
    // Only the X component has a curve linked, so Y gives nullptr rather than a flat curve.
    EXPECT_EQ(layer->curve(box, "Lcl Translation", 1), nullptr);
    EXPECT_NEAR(tx->evaluate(kUnitsPerSecond / 2), 6.0, 1e-6);
    // Column 3 of the local matrix is the translation at one second, with the animated x in place
    // of the rest value.
    EXPECT_EQ(scene->evaluateLocalTransform(*box, kUnitsPerSecond)[3], glm::dvec4(11, 2, 3, 1));
    const AnimCurve* weight = layer->curve(channel, "DeformPercent", 0);
    ASSERT_NE(weight, nullptr);
    EXPECT_EQ(weight->evaluate(kUnitsPerSecond / 2), 10.0) << "constant interpolation";

    // A take keeps its own span apart from the stack's: one second here against the stack's two.
    ASSERT_NE(scene->findTake("Walk"), nullptr);
    EXPECT_EQ(scene->findTake("Walk")->localStop, 46186158000);
}

// Encodes the same tree four ways, with narrow (7400) and wide (7500) headers and raw or
// zlib-compressed arrays, and expects identical results; SCOPED_TRACE names the combination on
// failure.
TEST(FbxReader, BinaryScene)
{
    for (std::uint32_t version : {7400u, 7500u})
        for (bool compress : {false, true}) {
            SCOPED_TRACE(testing::Message() << version << (compress ? " compressed" : " raw"));
            std::string error;
            auto scene = importSceneFromMemory(encodeFile(binaryFixture(), version, compress), error);
            ASSERT_TRUE(scene) << error;
            EXPECT_EQ(scene->settings.unitScaleFactor, 100.0);
            EXPECT_EQ(scene->settings.timeMode, TimeMode::Custom);
            // A Custom time mode takes its rate from CustomFrameRate, so at 12 frames per second a
            // frame lasts a twelfth of a second.
            EXPECT_EQ(frameDuration(scene->settings.timeMode, scene->settings.customFrameRate), kUnitsPerSecond / 12);
            ASSERT_EQ(scene->root()->children.size(), 1u);
            const Node* n = scene->root()->children[0];
            EXPECT_EQ(n->name, "Tri");
            EXPECT_EQ(n->scaling, glm::dvec3(2, 3, 4));
            ASSERT_NE(n->mesh, nullptr);
            EXPECT_EQ(n->mesh->controlPoints.size(), 4u);
            // Two negative entries in PolygonVertexIndex close two polygons.
            ASSERT_EQ(n->mesh->polygonCount(), 2);
            EXPECT_EQ(n->mesh->polygonVertex(1, 2), 3);
            // Materials per polygon come straight from the ByPolygon list {1,0}.
            EXPECT_EQ(n->mesh->polygonMaterial(0), 1);
            EXPECT_EQ(n->mesh->polygonMaterial(1), 0);
            ASSERT_EQ(scene->stacks.size(), 1u);
            EXPECT_EQ(scene->stacks[0]->name, "Take 001");
            const AnimCurve* sy = scene->stacks[0]->layers.at(0)->curve(n, "Lcl Scaling", 1);
            ASSERT_NE(sy, nullptr);
            // The Y keys are 5 at 200 and 3 at 400, and the value halfway, at 300, is 4.
            EXPECT_NEAR(sy->evaluate(300), 4.0, 1e-6);
            // At 100, halfway between keys 1 and 5, Y scale is 3; with no rotation on the model,
            // column 1 row 1 of the local matrix is that scale.
            EXPECT_NEAR(scene->evaluateLocalTransform(*n, 100)[1][1], 3.0, 1e-6);
        }
}

TEST(FbxReader, BrokenInputFailsWithAReason)
{
    // The wide, compressed encoding is the baseline; it must read before damaged copies of it mean
    // anything.
    const std::string good = encodeFile(binaryFixture(), 7500, true);
    std::string error;
    ASSERT_TRUE(importSceneFromMemory(good, error)) << error;

    // Every truncation fails; none reads out of bounds.
    const std::size_t recordsEnd = good.size() - 25;
    for (std::size_t n = 0; n < recordsEnd; ++n) {
        error.clear();
        auto scene = importSceneFromMemory(good.substr(0, n), error);
        EXPECT_FALSE(scene) << "length " << n;
        EXPECT_FALSE(error.empty());
    }
    // Flipped bytes anywhere: a scene or a reason, never a crash.
    for (std::size_t i = 23; i < good.size(); ++i) {
        std::string bad = good;
        bad[i] = char(bad[i] ^ 0xA5);
        error.clear();
        // Either outcome passes; only a failure without a reason fails the test.
        if (!importSceneFromMemory(bad, error)) {
            EXPECT_FALSE(error.empty());
        }
    }

    // A real ASCII file cut before its last '}', with a record that lost its colon, and with a '}'
    // too many: the reason names the line and, inside a record, its closing brace.
    const std::string real = fileBytes(std::string(TRELLUME_TEST_DATA_DIR) + "/synthetic_cube_nan_7400_ascii.fbx");
    ASSERT_EQ(std::count(real.begin(), real.end(), '\n'), 424);
    std::string noColon = real;
    // Swaps the 10 characters "\tCreator: " for "\tCreator ", leaving a bare word where a name and
    // colon are expected.
    noColon.replace(noColon.find("\tCreator: "), 10, "\tCreator ");
    struct Case {
        const char* what;
        std::string data;
        std::string reason = {};  // the whole message, where one is given
    } cases[] = {
        {"a record never closed", real.substr(0, real.rfind('}')), "expected a name or '}' at line 424"},
        {"a word for a name in a record", noColon, "expected a name or '}' at line 17"},
        {"a '}' at the top level", real + "}\n", "expected a name at line 425"},
        // clang-format off
        {"empty", ""},
        {"text garbage", "this is not { an fbx file"},
        {"binary garbage", std::string("\x01\x02\x00\xff", 4)},
        {"unterminated string", "Objects: { Model: 1, \"Model::A"},
        {"unknown binary version", encodeFile(binaryFixture(), 5800, false)},
        {"version 5 text", "FBXHeaderExtension: { FBXVersion: 5800 }\nObjects: { Model: \"Model::Cube\", \"Mesh\" { } }"},
        {"version 8 text", "FBXHeaderExtension: { FBXVersion: 8000 }\nObjects: { }"},
        // clang-format on
        {"polygon index out of range",
         "Objects: { Geometry: 1, \"Geometry::G\", \"Mesh\" { Vertices: *3 { a: 0,0,0 } PolygonVertexIndex: *3 { a: "
         "0,0,-8 } } }"},
        {"nesting deeper than any file needs",
         [] {
             std::string deep;
             for (int i = 0; i < 200; ++i)
                 deep += "A: {";
             return deep;
         }()},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(importSceneFromMemory(c.data, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        // An empty reason means only that some non-empty error must be given.
        if (!c.reason.empty()) {
            EXPECT_EQ(error, c.reason) << c.what;
        }
    }

    // A compressed array that claims far more data than its bytes can hold.
    std::vector<N> lie = {{"Objects",
                           {},
                           {{"Geometry",
                             {std::int64_t(1), std::string("G"), std::string("Mesh")},
                             {{"Vertices", {std::vector<double>(16, 1.0)}, {}}}}}}};
    std::string bad = encodeFile(lie, 7400, true);
    // Skips the 8-byte name "Vertices" and the 1-byte 'd' type code to reach the element count,
    // which comes before the encoding and stored length.
    const std::size_t count = bad.find("Vertices") + 8 + 1;  // the array's length field
    // 0x7fffffff doubles would need about 16 GiB, far beyond the 16 values the compressed payload
    // actually holds.
    const std::uint32_t huge = 0x7fffffff;
    std::memcpy(&bad[count], &huge, 4);
    EXPECT_FALSE(importSceneFromMemory(bad, error));
    EXPECT_NE(error.find("array"), std::string::npos) << error;

    // Arrays that zlib really expands ~1000 times: the file's decoded arrays stay within a
    // fixed multiple of its size.
    std::vector<N> bomb = {{"Objects",
                            {},
                            {{"Geometry",
                              {std::int64_t(1), std::string("G"), std::string("Mesh")},
                              {{"Vertices", {std::vector<double>(300000, 0.0)}, {}}}}}}};
    error.clear();
    // 300000 zero doubles are 2.4 MB decoded but only a few kilobytes compressed, so the decoded
    // arrays dwarf the file and the reader must stop with this reason rather than decode them.
    EXPECT_FALSE(importSceneFromMemory(encodeFile(bomb, 7400, true), error));
    EXPECT_NE(error.find("arrays larger than the file"), std::string::npos) << error;

    // A missing file fails through importScene, with an error that includes the path as given.
    EXPECT_FALSE(importScene("no/such/robot.FBX", error));
    EXPECT_NE(error.find("no/such/robot.FBX"), std::string::npos);
}

// ASCII records nest as deep as the reader allows (65 levels, the top one included) and no
// deeper, whether the deepest list is the first or the last of its parent's children; the top
// level goes on after the deepest record closes.
TEST(FbxReader, AsciiRecordsNestUpToTheLimit)
{
    // levels counts the A lists opened, the top-level one included; reads is whether the file must
    // import.
    const struct {
        int levels;
        bool siblingFirst;
        bool reads;
    } cases[] = {{1, false, true}, {65, false, true}, {65, true, true}, {66, false, false}, {66, true, false}};
    for (const auto& c : cases) {
        std::string text = "FBXHeaderExtension: { FBXVersion: 7400 }\n";
        for (int i = 0; i < c.levels; ++i)
            text += c.siblingFirst ? "B: 1 A: {" : "A: {";
        // One '}' per opened list closes them all on the same line.
        text += std::string(std::size_t(c.levels), '}');
        // A model after the nesting, connected to the root, shows that the top level is read on
        // past the deepest record.
        text += "\nObjects: { Model: 1, \"Model::M\", \"Null\" { } }\nConnections: { C: \"OO\",1,0 }\n";
        std::string error;
        auto scene = importSceneFromMemory(text, error);
        SCOPED_TRACE(std::to_string(c.levels) + " levels" + (c.siblingFirst ? " after a sibling" : ""));
        // On a refusal the error is printed to show why.
        ASSERT_EQ(bool(scene), c.reads) << error;
        if (scene) {
            ASSERT_EQ(scene->root()->children.size(), 1u);
            EXPECT_EQ(scene->root()->children[0]->name, "M");
        } else {
            EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
        }
    }
}

// What a connection means depends on the kinds at both ends and, for a curve node on a model,
// on the link's type: a texture linked without a property is the diffuse map, a curve node
// linked to a model object-to-object animates nothing even when it names a property, a model
// stays under the first parent named, and a link that would close a cycle of models is refused.
TEST(FbxReader, ConnectionsMeanWhatTheirKindsSay)
{
    const std::string text = R"(FBXHeaderExtension: { FBXVersion: 7400 }
Objects: {
	Model: 1, "Model::A", "Null" { }
	Model: 2, "Model::B", "Null" { }
	Model: 3, "Model::C", "Null" { }
	Material: 10, "Material::M", "" { }
	Texture: 11, "Texture::T", "" { FileName: "t.tga" }
	Texture: 12, "Texture::N", "" { FileName: "n.tga" }
	AnimationStack: 20, "AnimStack::S", "" { }
	AnimationLayer: 21, "AnimLayer::L", "" { }
	AnimationCurveNode: 30, "AnimCurveNode::T", "" { }
	AnimationCurveNode: 31, "AnimCurveNode::T", "" { }
	AnimationCurve: 40, "AnimCurve::", "" { KeyTime: *2 { a: 0,46186158000 } KeyValueFloat: *2 { a: 1,2 } }
	AnimationCurve: 41, "AnimCurve::", "" { KeyTime: *2 { a: 0,46186158000 } KeyValueFloat: *2 { a: 3,4 } }
}
Connections: {
	C: "OO",1,0
	C: "OO",2,1
	C: "OO",1,2
	C: "OO",3,1
	C: "OO",3,2
	C: "OO",10,1
	C: "OO",11,10
	C: "OP",12,10,"NormalMap"
	C: "OO",21,20
	C: "OO",30,21
	C: "OP",30,1,"Lcl Translation"
	C: "OP",40,30,"d|X"
	C: "OO",31,21
	C: "OO",31,2,"Lcl Translation"
	C: "OP",41,31,"d|X"
}
)";
    std::string error;
    auto scene = importSceneFromMemory(text, error);
    ASSERT_TRUE(scene) << error;
    // Looks nodes up by name across scene->nodes, since B and C sit below A rather than under the
    // root.
    auto named = [&](const std::string& name) -> const fbx::Node* {
        for (const fbx::Node* n : scene->nodes)
            if (n->name == name)
                return n;
        return nullptr;
    };
    const fbx::Node *a = named("A"), *b = named("B"), *c = named("C");
    ASSERT_TRUE(a && b && c);
    // A's first link is to the root; the later 1,2 would make A a child of its own child B and is
    // refused.
    EXPECT_EQ(a->parent, scene->root());
    EXPECT_EQ(b->parent, a);
    EXPECT_EQ(c->parent, a);  // the first parent named keeps it

    ASSERT_EQ(a->materials.size(), 1u);
    const auto& textures = a->materials[0]->textures;
    ASSERT_EQ(textures.count("DiffuseColor"), 1u);
    ASSERT_EQ(textures.count("NormalMap"), 1u);
    // Texture 11, linked object-to-object, takes the DiffuseColor slot; texture 12 takes the slot
    // its OP link names.
    EXPECT_EQ(textures.at("DiffuseColor").at(0)->fileName, "t.tga");
    EXPECT_EQ(textures.at("NormalMap").at(0)->fileName, "n.tga");

    ASSERT_EQ(scene->stacks.size(), 1u);
    ASSERT_EQ(scene->stacks[0]->layers.size(), 1u);
    const auto& curves = scene->stacks[0]->layers[0]->curves;
    // Curve node 30 is linked OP with Lcl Translation, so A is animated. Curve node 31 is linked
    // OO to B and animates nothing, although the link names the property. The layer therefore
    // holds a single entry.
    EXPECT_EQ(curves.count({a, fbx::Scene::kTranslation}), 1u);
    EXPECT_EQ(curves.count({b, fbx::Scene::kTranslation}), 0u);
    EXPECT_EQ(curves.size(), 1u);
}

// Links edited into real files and the sample scene: a model's parent, a cache deformer's cache
// file, a model's node attribute and a cluster's bone are each the first linked, in either order;
// a named cluster keeps its name, an unnamed one takes its bone's; a curve node linked to a
// blend-shape channel object-to-object animates the channel's weight.
TEST(FbxReader, EditedLinksMeanWhatTheirKindsSay)
{
    const std::string data = TRELLUME_TEST_DATA_DIR;
    const std::string joints = fileBytes(data + "/maya_anim_no_inherit_scale_7700_ascii.fbx");
    const std::string cached = fileBytes(data + "/maya_cache_sine_6100_ascii_excerpt.fbx");
    // After recording a failure it returns the root, so a missing name fails the case without
    // dereferencing null.
    auto node = [](const Scene& s, const std::string& name) -> const Node& {
        for (const Node* n : s.nodes)
            if (n->name == name)
                return *n;
        ADD_FAILURE() << "no " << name;
        return *s.root();
    };
    // Both helpers are factories: given a name, they return the reader a case applies to its
    // scene.
    auto parentOf = [&](const std::string& name) { return [=](const Scene& s) { return node(s, name).parent->name; }; };
    auto attributeOf = [&](const std::string& name) {
        return [=](const Scene& s) {
            const AttributeType a = node(s, name).attribute;
            return std::string(a == AttributeType::None ? "none" : a == AttributeType::Skeleton ? "skeleton" : "other");
        };
    };
    // Reports the named deformer's cache by name, "none" if it has no cache, or "no deformer" if
    // the deformer is absent.
    auto cacheOfFirstDeformer = [](const Scene& s) -> std::string {
        for (const VertexCache* v : s.meshes.at(0)->vertexCaches)
            if (v->name == "VertexCacheDeformer_ncl1_2")
                return v->cache ? v->cache->name : "none";
        return "no deformer";
    };
    // Returns name and bone in one string, so one comparison checks both the naming rule and the
    // link.
    auto cluster = [](const Scene& s) {
        const Cluster& c = *s.meshes.at(0)->skins.at(0)->clusters.at(0);
        return c.name + " on " + (c.link ? c.link->name : "none");
    };
    auto weightAtHalf = [](const Scene& s) {
        const BlendShapeChannel* c = s.meshes.at(0)->blendShapes.at(0)->channels.at(0);
        const AnimCurve* w = s.stacks.at(0)->layers.at(0)->curve(c, "DeformPercent", 0);
        // std::to_string prints six decimals, so a weight of 10 reads back as "10.000000".
        return w ? std::to_string(w->evaluate(kUnitsPerSecond / 2)) : "none";
    };
    // joint4 and joint1 with the lines that link them, and joint4's attribute made a null.
    const std::string toJoint3 = "C: \"OO\",1845199713648,1845199743808\n";
    const std::string toRoot = "C: \"OO\",1845199713648,0\n\t";
    const std::string limb = "C: \"OO\",1844264239072,1845199709008\n";
    const std::string null = "C: \"OO\",1844264240416,1845199709008\n\t";
    // Makes joint4's node attribute a Null; the limb and null texts link joint1's own LimbNode
    // attribute and that Null one to the same model, so their order decides which attribute joint1
    // keeps.
    const std::pair<std::string, std::string> joint4Null = {
        "NodeAttribute: 1844264240416, \"NodeAttribute::\", \"LimbNode\"",
        "NodeAttribute: 1844264240416, \"NodeAttribute::\", \"Null\""};
    // A second cache object, linked to the first deformer before or after the file's own.
    const std::pair<std::string, std::string> otherCache = {"\tCache: ",
                                                            "\tCache: \"Cache::Other.xml\", \"\" {\n\t}\n\tCache: "};
    const std::string ownCache =
        "Connect: \"OO\", \"Cache::VertexCache_pCubeShape1.xml\", \"Deformer::VertexCacheDeformer_ncl1_2\"\n";
    const std::string toOther = "Connect: \"OO\", \"Cache::Other.xml\", \"Deformer::VertexCacheDeformer_ncl1_2\"\n\t";
    // file refers to one of the strings above, each of which outlives the cases array.
    struct Case {
        const char* what;
        const std::string& file;
        std::vector<std::pair<std::string, std::string>> edits;  // each text of the file, replaced
        std::function<std::string(const Scene&)> read;
        std::string expected;
    } cases[] = {
        {"under the root, then joint3", joints, {{toJoint3, toRoot + toJoint3}}, parentOf("joint4"), "RootNode"},
        {"under joint3, then the root", joints, {{toJoint3, toJoint3 + "\t" + toRoot}}, parentOf("joint4"), "joint3"},
        {"a null, then a limb", joints, {joint4Null, {limb, null + limb}}, attributeOf("joint1"), "none"},
        {"a limb, then a null", joints, {joint4Null, {limb, limb + "\t" + null}}, attributeOf("joint1"), "skeleton"},
        {"another, then the file's",
         cached,
         {otherCache, {ownCache, toOther + ownCache}},
         cacheOfFirstDeformer,
         "Other.xml"},
        {"the file's, then another",
         cached,
         {otherCache, {ownCache, ownCache + "\t" + toOther}},
         cacheOfFirstDeformer,
         "VertexCache_pCubeShape1.xml"},
        {"named", kAscii, {}, cluster, "Cluster Bone on Bone"},
        {"unnamed", kAscii, {{"SubDeformer::Cluster Bone", "SubDeformer::"}}, cluster, "Bone on Bone"},
        {"unnamed, on its bone, then the box",
         kAscii,
         {{"SubDeformer::Cluster Bone", "SubDeformer::"},
          {"C: \"OO\",201,401\n", "C: \"OO\",201,401\n\tC: \"OO\",200,401\n"}},
         cluster,
         "Bone on Bone"},
        {"a weight linked to its property", kAscii, {}, weightAtHalf, "10.000000"},
        {"a weight linked object to object",
         kAscii,
         {{"C: \"OP\",704,403, \"DeformPercent\"", "C: \"OO\",704,403"}},
         weightAtHalf,
         "10.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.file;
        for (const auto& [from, to] : c.edits) {
            // Only the first occurrence is replaced, and edits run in order, so a later edit sees
            // the text an earlier one produced.
            const std::size_t at = text.find(from);
            // A text not found means the fixture no longer matches, and the case stops rather than
            // testing the unedited file.
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        }
        std::string error;
        auto scene = importSceneFromMemory(text, error);
        ASSERT_TRUE(scene) << error;
        EXPECT_EQ(c.read(*scene), c.expected);
    }
}

TEST(FbxReader, ReadsAFileFromDisk)
{
    // The sample is written into a temporary directory and read back by path; the sample holds one
    // mesh.
    const TempDir dir("fbx-reader");
    const std::string path = (dir / "fbx_reader_test.fbx").string();
    writeFileBytes(path, kAscii);
    std::string error;
    auto scene = importScene(path, error);
    ASSERT_TRUE(scene) << error;
    EXPECT_EQ(scene->meshes.size(), 1u);
}

// A file is first judged by its first bytes, then read whole: from disk it reads as from memory
// wherever its first token falls against the end of those bytes.
TEST(FbxReader, AFileReadsAsItsBytesDoWhereverItsFirstNameFalls)
{
    const TempDir dir("fbx-reader");
    const std::string real = fileBytes(std::string(TRELLUME_TEST_DATA_DIR) + "/synthetic_cube_nan_7400_ascii.fbx");
    ASSERT_FALSE(real.empty());
    // The number of leading bytes the reader judges a file by before reading it whole.
    const std::size_t head = detail::kHeadBytes;
    // Makes a comment line exactly bytes long: ';', bytes-2 dashes and '\n', so comment(20) is 20
    // characters; bytes must be at least 2.
    const auto comment = [](std::size_t bytes) { return std::string(";").append(bytes - 2, '-').append("\n"); };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"as written", real},
        {"nothing but a comment", comment(20)},
        {"a comment to the end of the first bytes", comment(head) + real},
        {"a comment to just before it", comment(head - 1) + real},
        {"blanks to past it", std::string(head + 3, ' ') + real},
        {"the first name across it", comment(head - 10) + "FBXHeaderExtension:  {\n}\n" + real},
        {"a word across it", std::string(head + 10, 'w') + "\n"},
        {"a word within it", std::string("just some text\n").append(head * 2, 'w').append("\n")},
        {"a string closed past it", std::string("\"").append(head, 's').append("\"\n")},
        {"a string never closed", std::string("\"").append(head, 's').append("\n")},
        {"a character no token starts", std::string("@").append(head * 2, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes to the same path, overwriting the previous one.
        const std::string path = (dir / "file.fbx").string();
        writeFileBytes(path, c.bytes);
        std::string fromMemory, fromDisk;
        const auto expected = importSceneFromMemory(c.bytes, fromMemory);
        const auto scene = importScene(path, fromDisk);
        // Disk and memory must agree on success before anything else is compared.
        ASSERT_EQ(bool(scene), bool(expected)) << fromDisk;
        if (scene) {
            EXPECT_EQ(scene->nodes.size(), expected->nodes.size());
            EXPECT_EQ(scene->meshes.size(), expected->meshes.size());
            EXPECT_EQ(scene->fileVersion, expected->fileVersion);
        } else {
            // A failed read from disk must give the memory reason word for word, prefixed with the
            // path and ": ".
            EXPECT_EQ(fromDisk, path + ": " + fromMemory);
        }
    }
}

// Without RotationActive a model's pre- and post-rotation take no part in its transform.
TEST(FbxReader, PreRotationNeedsRotationActive)
{
    const std::string text = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXVersion: 7400
}
Objects:  {
	Model: 10, "Model::Idle", "Null" {
		Properties70:  {
			P: "PreRotation", "Vector3D", "Vector", "",0,0,90
			P: "PostRotation", "Vector3D", "Vector", "",90,0,0
		}
	}
}
Connections:  {
	C: "OO",10,0
}
)";
    std::string error;
    auto scene = fbx::importSceneFromMemory(text, error);
    ASSERT_NE(scene, nullptr) << error;
    ASSERT_EQ(scene->root()->children.size(), 1u);
    const fbx::Node* idle = scene->root()->children[0];
    // No RotationActive property is given, so both vectors read as zero although the file sets
    // them.
    EXPECT_EQ(idle->preRotation, glm::dvec3(0.0));
    EXPECT_EQ(idle->postRotation, glm::dvec3(0.0));
}

namespace {

// A system directory of assimp's FBX sample models; the RealFiles tests fail if it is absent.
const std::filesystem::path kModels = "/usr/share/assimp/models/FBX";

// A scalar property under any type code: the code byte, then the value's raw bytes, so 'Y' with an
// int16 gives 3 bytes.
template <class T>
Raw scalar(char code, T v)
{
    Raw r{std::string(1, code)};
    put(r.bytes, v);
    return r;
}

// An array property whose compression is chosen here, independent of the flag passed to
// encodeFile.
template <class T>
Raw rawArray(char code, const std::vector<T>& v, bool compress)
{
    Raw r;
    putArray(r.bytes, code, v, compress);
    return r;
}

// A length-prefixed property under the given code; used both for 'S' strings and for 'R' raw data.
Raw rawString(char code, const std::string& s)
{
    Raw r{std::string(1, code)};
    put<std::uint32_t>(r.bytes, std::uint32_t(s.size()));
    r.bytes += s;
    return r;
}

// Largest absolute difference over all 16 elements: the measure the tests use for how far two
// matrices are apart.
double maxDifference(const glm::dmat4& a, const glm::dmat4& b)
{
    double worst = 0.0;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            worst = std::max(worst, std::abs(a[c][r] - b[c][r]));
    return worst;
}

}  // namespace

// Every binary type code reads wherever it stands: numeric scalars as a property value, numeric
// arrays as control points, strings, raw data and byte arrays in any record.
TEST(FbxReader, EveryBinaryTypeCodeReads)
{
    const std::string sep("\0\1", 2);
    struct Case {
        const char* what;
        N::Value x;       // Lcl Translation's x
        N::Value points;  // the mesh's Vertices
        // The X translation the model must end up with, as a double whatever the stored code.
        double expectX;
    } cases[] = {
        // clang-format off
        {"Y and f", scalar<std::int16_t>('Y', -7), rawArray<float>('f', {0, 0, 0, 1, 0, 0, 0, 1, 0}, true), -7},
        {"C and d", scalar<std::uint8_t>('C', 1), rawArray<double>('d', {0, 0, 0, 1, 0, 0, 0, 1, 0}, false), 1},
        {"I and i", scalar<std::int32_t>('I', 70000), rawArray<std::int32_t>('i', {0, 0, 0, 1, 0, 0, 0, 1, 0}, true), 70000},
        {"F and l", scalar<float>('F', 2.5f), rawArray<std::int64_t>('l', {0, 0, 0, 1, 0, 0, 0, 1, 0}, false), 2.5},
        {"D and b", scalar<double>('D', -0.25), rawArray<std::uint8_t>('b', {0, 0, 0, 1, 0, 0, 0, 1, 0}, true), -0.25},
        // clang-format on
        {"L and b raw", scalar<std::int64_t>('L', 1LL << 40),
         rawArray<std::uint8_t>('b', {0, 0, 0, 1, 0, 0, 0, 1, 0}, false), double(1LL << 40)},
    };
    // Each case runs with narrow and wide headers. The arrays inside each Raw keep the compression
    // chosen in the case, so encodeFile's false flag affects only the plain Value arrays, here
    // PolygonVertexIndex.
    for (const Case& c : cases)
        for (bool wide : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (wide ? " 7500" : " 7400"));
            // Strings, raw data and byte arrays (a thumbnail's pixels) in records the reader has no use for.
            const N extra{"Thumbnail",
                          {rawString('S', "RGBA"), rawString('R', std::string("\0\xff\x10", 3)),
                           rawArray<std::uint8_t>('c', std::vector<std::uint8_t>(300, 0x7f), true),
                           rawArray<std::uint8_t>('c', {1, 2, 3}, false)},
                          {}};
            const std::vector<N> file = {
                {"FBXHeaderExtension", {}, {{"FBXVersion", {std::int32_t(7400)}, {}}, extra}},
                {"Objects",
                 {},
                 {{"Geometry",
                   {std::int64_t(10), "Tri" + sep + "Geometry", std::string("Mesh")},
                   {{"Vertices", {c.points}, {}},
                    {"PolygonVertexIndex", {std::vector<std::int32_t>{0, 1, -3}}, {}},
                    extra}},
                  {"Model",
                   {std::int64_t(20), "Tri" + sep + "Model", std::string("Mesh")},
                   {{"Properties70",
                     {},
                     {{"P",
                       {std::string("Lcl Translation"), std::string("Lcl Translation"), std::string(), std::string("A"),
                        c.x, 0.0, 0.0},
                       {extra}}}}}}}},
                {"Connections",
                 {},
                 {{"C", {std::string("OO"), std::int64_t(20), std::int64_t(0)}, {}},
                  {"C", {std::string("OO"), std::int64_t(10), std::int64_t(20)}, {}}}},
            };
            std::string error;
            auto scene = importSceneFromMemory(encodeFile(file, wide ? 7500 : 7400, false), error);
            ASSERT_TRUE(scene) << error;
            ASSERT_EQ(scene->meshes.size(), 1u);
            const Mesh& m = *scene->meshes[0];
            // Nine coordinates give three control points, whatever the element type the array was
            // stored in.
            ASSERT_EQ(m.controlPoints.size(), 3u);
            EXPECT_EQ(m.controlPoints[1], glm::dvec4(1, 0, 0, 1));
            EXPECT_EQ(m.controlPoints[2], glm::dvec4(0, 1, 0, 1));
            ASSERT_NE(m.firstNode(), nullptr);
            // 1LL << 40 is beyond any 32-bit type, so that case needs the 64-bit value kept whole;
            // as a double it is exact.
            EXPECT_EQ(m.firstNode()->translation.x, c.expectX);
        }
}

// Files of other tools that the reader once refused: byte arrays (a thumbnail's pixels, stored
// raw and compressed) and ASCII embedded media ("Content: ," then lines of base64, whole or in
// fragments). Counts were read from the files independently.
TEST(FbxReaderRealFiles, RefusedFilesRead)
{
    struct Case {
        const char* file;
        std::size_t controlPoints, polygons;
    } cases[] = {
        // clang-format off
        {"boxWithCompressedCTypeArray.FBX", 8, 6},
        {"boxWithUncompressedCTypeArray.FBX", 8, 6},
        {"embedded_ascii/box.FBX", 8, 6},
        {"embedded_ascii/box_embedded_texture_fragmented.fbx", 8, 6},
        {"box_orphant_embedded_texture.fbx", 8, 6},
        // clang-format on
    };
    // Each file holds one box, so the counts are 8 points and 6 faces throughout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string error;
        auto scene = importScene(kModels / c.file, error);
        ASSERT_TRUE(scene) << error;
        ASSERT_EQ(scene->meshes.size(), 1u);
        EXPECT_EQ(scene->meshes[0]->controlPoints.size(), c.controlPoints);
        EXPECT_EQ(std::size_t(scene->meshes[0]->polygonCount()), c.polygons);
    }
}

// 3ds Max exports one box used by four models (instances): the file stores the geometry once
// and connects it to each model. Every model gets the same mesh, in the file's order, and keeps
// its own geometric transform.
TEST(FbxReaderRealFiles, OneGeometryServesEveryModelConnectedToIt)
{
    std::string error;
    auto scene = importScene(
        std::filesystem::path(TRELLUME_TEST_DATA_DIR) / "max_geometry_transform_instances_7700_binary.fbx", error);
    ASSERT_TRUE(scene) << error;
    ASSERT_EQ(scene->meshes.size(), 1u);
    const Mesh* mesh = scene->meshes[0];
    EXPECT_EQ(mesh->controlPoints.size(), 8u);
    std::vector<std::string> names;
    std::vector<glm::dmat4> offsets;
    // mesh->nodes lists every model the geometry is connected to, in file order.
    for (const Node* node : mesh->nodes) {
        names.push_back(node->name);
        EXPECT_EQ(node->mesh, mesh) << node->name;
        EXPECT_EQ(node->attribute, AttributeType::Mesh) << node->name;
        // Each geometric offset must differ from every earlier one by more than 1 in some element,
        // so no two models share a transform.
        for (const glm::dmat4& other : offsets)
            EXPECT_GT(maxDifference(Scene::geometricOffset(*node), other), 1.0) << node->name;
        offsets.push_back(Scene::geometricOffset(*node));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Box001", "Box002", "Box003", "Box004"}));
}

// Skinned files of other tools store a cluster's Transform relative to its link; the model's
// transform matrix is the mesh's global matrix at binding (these meshes are not animated, so
// their global matrix at any time is the one at binding). The stored value alone is off by up
// to 309 here. The ASCII case is the binary file as assimp's exporter writes it. The files of
// Blender store TransformAssociateModel as it stands: the armature's global matrix at binding.
TEST(FbxReaderRealFiles, ClusterTransformIsTheMeshGlobalMatrixAtBinding)
{
    const TempDir dir("fbx-reader");
    const std::filesystem::path ascii = dir / "huesitos_ascii.fbx";
    // Converts the binary huesitos.fbx to ASCII with assimp's exporter (-ffbxa), discarding its
    // output.
    const std::string command =
        "assimp export '" + (kModels / "huesitos.fbx").string() + "' '" + ascii.string() + "' -ffbxa > /dev/null 2>&1";
    // A non-zero status means the export did not run, and the message says which tool is needed.
    ASSERT_EQ(std::system(command.c_str()), 0) << "the assimp CLI (assimp-utils) is needed: " << command;
    struct Case {
        std::filesystem::path file;
        std::size_t clusters;
        bool blender;
    } cases[] = {
        {kModels / "huesitos.fbx", 9, true},
        {kModels / "animation_with_skeleton.fbx", 14, true},
        {ascii, 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        std::string error;
        auto scene = importScene(c.file, error);
        ASSERT_TRUE(scene) << error;
        std::size_t clusters = 0;
        const Node* armature = nullptr;
        for (const Node* n : scene->nodes)
            if (n->name == "Armature")
                armature = n;
        ASSERT_NE(armature, nullptr);
        for (const Mesh* m : scene->meshes) {
            ASSERT_NE(m->firstNode(), nullptr);
            // The mesh's first model is evaluated at time 0.
            const glm::dmat4 global = scene->evaluateGlobalTransform(*m->firstNode(), 0);
            for (const Skin* s : m->skins)
                for (const Cluster* cl : s->clusters) {
                    ++clusters;
                    ASSERT_NE(cl->link, nullptr);
                    // The 1e-3 tolerance covers rounding in the stored numbers; the stored value
                    // alone misses by far more.
                    EXPECT_LT(maxDifference(cl->transform, global), 1e-3) << cl->name;
                    // Only the Blender files are checked for TransformAssociateModel; the
                    // assimp-exported copy is not.
                    if (c.blender) {
                        EXPECT_LT(
                            maxDifference(cl->transformAssociateModel, scene->evaluateGlobalTransform(*armature, 0)),
                            1e-3);
                    }
                }
        }
        EXPECT_EQ(clusters, c.clusters);
    }
}

namespace {

// A skinned character in the layout of 6.1 exporters: named objects, the geometry inside its
// model, Properties60, bones as Limb models, skin and clusters as Deformer objects linked to
// the model, a blend-shape target as a Shape record, connections by name and a take with
// transform and shape channels. Keys carry interpolation letters with the modes and tangents
// that cubic keys add.
const char* kVersion6 = R"(; FBX 6.1.0 project file
; ----------------------------------------------------
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 6100
	Creator: "FBX SDK/FBX Plugins version 2010.2"
	OtherFlags:  {
		FlagPLE: 0
	}
}
CreationTime: "2010-03-01 10:00:00:000"
Definitions:  {
	Version: 100
	Count: 6
	ObjectType: "Model" {
		Count: 3
	}
}
Objects:  {
	Model: "Model::Body", "Mesh" {
		Version: 232
		Properties60:  {
			Property: "QuaternionInterpolate", "bool", "",0
			Property: "Lcl Translation", "Lcl Translation", "A+",1,0,0
			Property: "Lcl Rotation", "Lcl Rotation", "A+",0,0,0
			Property: "Lcl Scaling", "Lcl Scaling", "A+",1,1,1
			Property: "RotationActive", "bool", "",1
			Property: "PreRotation", "Vector3D", "",0,0,0
		}
		MultiLayer: 0
		MultiTake: 1
		Shading: Y
		Culling: "CullingOff"
		Vertices: 0,0,0,1,0,0,1,1,0,0,1,0,0,0,1,1,0,1,1,1,1,0,1,1
		PolygonVertexIndex: 0,1,2,-4,4,5,6,-8,0,1,5,-5,1,2,6,-6,2,3,7,-7,3,0,4,-8
		Edges: 
		GeometryVersion: 124
		LayerElementNormal: 0 {
			Version: 101
			Name: ""
			MappingInformationType: "ByVertice"
			ReferenceInformationType: "Direct"
			Normals: 0,0,-1,0,0,-1,0,0,-1,0,0,-1,0,0,1,0,0,1,0,0,1,0,0,1
		}
		LayerElementUV: 0 {
			Version: 101
			Name: "UVChannel_1"
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: 0,0,1,0,1,1,0,1
			UVIndex: 0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3,0,1,2,3
		}
		LayerElementMaterial: 0 {
			Version: 101
			Name: ""
			MappingInformationType: "AllSame"
			ReferenceInformationType: "IndexToDirect"
			Materials: 0
		}
		Layer: 0 {
			Version: 100
			LayerElement:  {
				Type: "LayerElementNormal"
				TypedIndex: 0
			}
		}
		Shape: "Bulge" {
			Indexes: 6,7
			Vertices: 0,0,0.5,0,0,0.5
			Normals: 0,0,0,0,0,0
		}
	}
	Model: "Model::Hip", "Limb" {
		Version: 232
		Properties60:  {
			Property: "Lcl Translation", "Lcl Translation", "A+",0,2,0
			Property: "Lcl Rotation", "Lcl Rotation", "A+",0,0,0
			Property: "Lcl Scaling", "Lcl Scaling", "A+",1,1,1
		}
		MultiLayer: 0
		MultiTake: 1
		Shading: Y
		Culling: "CullingOff"
		TypeFlags: "Skeleton"
	}
	Model: "Model::Knee", "LimbNode" {
		Version: 232
		Properties60:  {
			Property: "Lcl Translation", "Lcl Translation", "A+",0,-1,0
		}
		TypeFlags: "Skeleton"
	}
	Material: "Material::Skin", "" {
		Version: 102
		ShadingModel: "phong"
		MultiLayer: 0
		Properties60:  {
			Property: "ShadingModel", "KString", "", "Phong"
			Property: "DiffuseColor", "ColorRGB", "",0.5,0.25,1
		}
	}
	Texture: "Texture::SkinMap", "TextureVideoClip" {
		Type: "TextureVideoClip"
		Version: 202
		TextureName: "Texture::SkinMap"
		Media: "Video::SkinMap"
		FileName: "C:\maps\skin.tga"
		RelativeFilename: "skin.tga"
	}
	Deformer: "Deformer::Skin Body", "Skin" {
		Version: 100
		MultiLayer: 0
		Type: "Skin"
		Properties60:  {
		}
		Link_DeformAcuracy: 50
	}
	Deformer: "SubDeformer::Cluster Body Hip", "Cluster" {
		Version: 100
		MultiLayer: 0
		Type: "Cluster"
		Properties60:  {
			Property: "SrcModel", "object", ""
			Property: "SrcModelReference", "object", ""
		}
		UserData: "", ""
		Indexes: 0,1,2,3
		Weights: 1,1,1,0.5
		Transform: 1,0,0,0,0,1,0,0,0,0,1,0,1,-2,0,1
		TransformLink: 1,0,0,0,0,1,0,0,0,0,1,0,0,2,0,1
	}
	Deformer: "SubDeformer::Cluster Body Knee", "Cluster" {
		Version: 100
		MultiLayer: 0
		Type: "Cluster"
		UserData: "", ""
		Indexes: 3,4,5,6,7
		Weights: 0.5,1,1,1,1
		Transform: 1,0,0,0,0,1,0,0,0,0,1,0,1,-1,0,1
		TransformLink: 1,0,0,0,0,1,0,0,0,0,1,0,0,1,0,1
	}
	Pose: "Pose::BIND_POSES", "BindPose" {
		Type: "BindPose"
		Version: 100
		NbPoseNodes: 1
		PoseNode:  {
			Node: "Model::Body"
			Matrix: 1,0,0,0,0,1,0,0,0,0,1,0,1,0,0,1
		}
	}
	GlobalSettings:  {
		Version: 1000
		Properties60:  {
			Property: "UpAxis", "int", "",2
			Property: "UpAxisSign", "int", "",1
			Property: "FrontAxis", "int", "",1
			Property: "FrontAxisSign", "int", "",-1
			Property: "CoordAxis", "int", "",0
			Property: "CoordAxisSign", "int", "",1
			Property: "UnitScaleFactor", "double", "",2.54
			Property: "TimeMode", "enum", "",6
			Property: "TimeSpanStart", "KTime", "",0
			Property: "TimeSpanStop", "KTime", "",46186158000
		}
	}
}
Connections:  {
	Connect: "OO", "Model::Body", "Model::Scene"
	Connect: "OO", "Model::Hip", "Model::Scene"
	Connect: "OO", "Model::Knee", "Model::Hip"
	Connect: "OO", "Material::Skin", "Model::Body"
	Connect: "OO", "Texture::SkinMap", "Model::Body"
	Connect: "OO", "Deformer::Skin Body", "Model::Body"
	Connect: "OO", "SubDeformer::Cluster Body Hip", "Deformer::Skin Body"
	Connect: "OO", "Model::Hip", "SubDeformer::Cluster Body Hip"
	Connect: "OO", "SubDeformer::Cluster Body Knee", "Deformer::Skin Body"
	Connect: "OO", "Model::Knee", "SubDeformer::Cluster Body Knee"
}
Takes:  {
	Current: "Walk"
	Take: "Walk" {
		FileName: "Walk.tak"
		LocalTime: 0,46186158000
		ReferenceTime: 0,46186158000
		Model: "Model::Hip" {
			Version: 1.1
			Channel: "Transform" {
				Channel: "T" {
					Channel: "X" {
						Default: 0
						KeyVer: 4005
						KeyCount: 3
						Key: 0,0,U,s,0,0,n,23093079000,5,C,n,46186158000,10,L
						Color: 1,0,0
					}
					Channel: "Y" {
						Default: 2
						KeyVer: 4005
						KeyCount: 2
						Key: 0,2,U,a,0.333,n,46186158000,4,U,s,0,0,a,0.333,0.333
					}
					LayerType: 1
				}
				Channel: "R" {
					Channel: "Z" {
						Default: 0
						KeyVer: 4005
						KeyCount: 2
						Key: 0,0,L,46186158000,90,L
					}
					LayerType: 2
				}
			}
		}
		Model: "Model::Body" {
			Version: 1.1
			Channel: "Bulge" {
				Default: 0
				KeyVer: 4005
				KeyCount: 2
				Key: 0,0,L,46186158000,100,L
			}
		}
	}
}
;Version 5 settings
;------------------------------------------------------------------
Version5:  {
	Settings:  {
		FrameRate: "30"
	}
}
)";

// The same records in binary form, as binary 6.1 files hold them: numbers as scalars, single
// letters as 'C' bytes, names as text.
std::vector<N> asciiToNodes(const std::string& text)
{
    // Parses the restricted text above by hand. A record is a name up to ':', then values on the
    // same line separated by blanks or commas, then optionally a '{' list of child records closed
    // by '}'. Quoted text becomes a string without escape handling. An unquoted word that starts
    // with a letter becomes a 'C' byte if it is one letter and a string otherwise. A word holding
    // '.', 'e' or 'E' becomes a double and any other an int64. No array values are produced.
    std::size_t i = 0;
    // Skips whitespace, newlines included, and ';' comments to the end of their line; it is used
    // only between records, never inside a value list.
    auto skip = [&] {
        while (i < text.size()) {
            if (std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
            else if (text[i] == ';')
                while (i < text.size() && text[i] != '\n')
                    ++i;
            else
                break;
        }
    };
    // Held in a std::function so it can call itself for child records; it leaves i just past the
    // record's last value or its closing '}'.
    std::function<N(std::string)> node = [&](std::string name) {
        N n{std::move(name), {}, {}};
        while (true) {
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ','))
                ++i;
            // A line end finishes a record that has no '{', so a record's values may not continue
            // on the next line.
            if (i >= text.size() || text[i] == '\n' || text[i] == '\r')
                break;
            if (text[i] == '{') {
                ++i;
                while (true) {
                    skip();
                    // A '}' finishes the record: nothing after it on the same line is read as a
                    // value.
                    if (text[i] == '}') {
                        ++i;
                        return n;
                    }
                    // A child record's name runs up to its colon, with leading blanks already
                    // skipped.
                    const std::size_t colon = text.find(':', i);
                    std::string child = text.substr(i, colon - i);
                    i = colon + 1;
                    n.children.push_back(node(child));
                }
            }
            if (text[i] == '"') {
                const std::size_t close = text.find('"', i + 1);
                // Backslashes stay as they are, so "C:\maps\skin.tga" keeps its single
                // backslashes, as the version 6 test expects.
                n.props.push_back(text.substr(i + 1, close - i - 1));
                i = close + 1;
                continue;
            }
            std::size_t end = i;
            // A word ends at a comma, line end or '{'; trailing blanks are then trimmed, so "0 "
            // before " {" in "LayerElementNormal: 0 {" becomes "0".
            while (end < text.size() && !std::strchr(",\n\r{", text[end]))
                ++end;
            std::string word = text.substr(i, end - i);
            while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back())))
                word.pop_back();
            i = end;
            // "Y" in "Shading: Y" and the U, s, n, C, L letters of Key lines become 'C' bytes, as
            // binary 6.1 files store single letters.
            if (std::isalpha(static_cast<unsigned char>(word[0]))) {
                if (word.size() == 1)
                    n.props.push_back(scalar<char>('C', word[0]));
                else
                    n.props.push_back(word);
            } else if (word.find_first_of(".eE") != std::string::npos) {
                // "2.54" and "1.1" become doubles, while "-1" and "46186158000" become int64.
                n.props.push_back(std::stod(word));
            } else {
                n.props.push_back(std::int64_t(std::stoll(word)));
            }
        }
        return n;
    };
    std::vector<N> top;
    // Top-level records repeat until only blanks and comments remain.
    while (true) {
        skip();
        if (i >= text.size())
            break;
        const std::size_t colon = text.find(':', i);
        std::string name = text.substr(i, colon - i);
        i = colon + 1;
        top.push_back(node(name));
    }
    return top;
}

}  // namespace

// 6.1 files, text and binary, come into the same scene model as 7.x files.
TEST(FbxReader, Version6FilesReadIntoTheSameModel)
{
    // The binary copy is built from the same text with narrow 6100 headers, so both forms are
    // checked against one set of expectations.
    const std::string ascii = kVersion6, binary = encodeFile(asciiToNodes(kVersion6), 6100, false);
    for (const std::string* data : {&ascii, &binary}) {
        SCOPED_TRACE(data == &binary ? "binary" : "ascii");
        std::string error;
        auto scene = importSceneFromMemory(*data, error);
        ASSERT_TRUE(scene) << error;
        EXPECT_EQ(scene->settings.axes.upAxis, 2);
        EXPECT_EQ(scene->settings.axes.frontSign, -1);
        EXPECT_EQ(scene->settings.unitScaleFactor, 2.54);
        EXPECT_EQ(scene->settings.timeMode, TimeMode::Frames30);

        // Nodes and their tree, by name.
        ASSERT_EQ(scene->nodes.size(), 4u);
        // Body and Hip are connected to "Model::Scene" in that order and come out as the root's
        // children in that order.
        ASSERT_EQ(scene->root()->children.size(), 2u);
        const Node* body = scene->root()->children[0];
        const Node* hip = scene->root()->children[1];
        EXPECT_EQ(body->name, "Body");
        EXPECT_EQ(hip->name, "Hip");
        ASSERT_EQ(hip->children.size(), 1u);
        const Node* knee = hip->children[0];
        EXPECT_EQ(knee->name, "Knee");
        EXPECT_EQ(hip->attribute, AttributeType::Skeleton);
        // The Limb type string gives SkeletonType::Limb; LimbNode gives LimbNode.
        EXPECT_EQ(hip->skeletonType, SkeletonType::Limb);
        EXPECT_EQ(knee->skeletonType, SkeletonType::LimbNode);
        EXPECT_EQ(body->translation, glm::dvec3(1, 0, 0));
        EXPECT_EQ(hip->translation, glm::dvec3(0, 2, 0));

        // The geometry inside the model, with its layer elements.
        ASSERT_EQ(scene->meshes.size(), 1u);
        const Mesh& mesh = *scene->meshes[0];
        EXPECT_EQ(mesh.firstNode(), body);
        EXPECT_EQ(body->attribute, AttributeType::Mesh);
        EXPECT_EQ(mesh.controlPoints.size(), 8u);
        EXPECT_EQ(mesh.polygonCount(), 6);
        // Polygon 1 is 4,5,6,7, and ByVertice normals follow points, so its first corner takes
        // point 4's normal (0,0,1).
        EXPECT_EQ(mesh.polygonVertexNormal(1, 0), glm::dvec3(0, 0, 1));
        // Polygon 2 is 0,1,5,4; its third corner's UVIndex entry is 2, and UV 2 is (1,1).
        EXPECT_EQ(mesh.polygonVertexUV(2, 2), glm::dvec2(1, 1));
        // AllSame gives every polygon the single material index 0.
        EXPECT_EQ(mesh.polygonMaterial(3), 0);

        // Material and the texture linked to the model.
        ASSERT_EQ(body->materials.size(), 1u);
        EXPECT_EQ(body->materials[0]->diffuseColor, glm::dvec3(0.5, 0.25, 1));
        ASSERT_EQ(body->materials[0]->textures["DiffuseColor"].size(), 1u);
        // In this layout the texture is linked to the model, and it still lands in the material's
        // DiffuseColor slot.
        EXPECT_EQ(body->materials[0]->textures["DiffuseColor"][0]->fileName, "C:\\maps\\skin.tga");

        // Skin and clusters: links by name, the binding matrix as the mesh's global one.
        ASSERT_EQ(mesh.skins.size(), 1u);
        ASSERT_EQ(mesh.skins[0]->clusters.size(), 2u);
        const Cluster& hipCluster = *mesh.skins[0]->clusters[0];
        const Cluster& kneeCluster = *mesh.skins[0]->clusters[1];
        EXPECT_EQ(hipCluster.link, hip);
        EXPECT_EQ(kneeCluster.link, knee);
        EXPECT_EQ(kneeCluster.indices, (std::vector<int>{3, 4, 5, 6, 7}));
        EXPECT_EQ(hipCluster.weights, (std::vector<double>{1, 1, 1, 0.5}));
        // Body's Lcl Translation is (1,0,0) and it has no parent, so both clusters bind to
        // translation (1,0,0), while their stored Transforms hold (1,-2,0) and (1,-1,0).
        EXPECT_EQ(hipCluster.transform[3], glm::dvec4(1, 0, 0, 1));
        EXPECT_EQ(kneeCluster.transform[3], glm::dvec4(1, 0, 0, 1));
        EXPECT_EQ(kneeCluster.transformLink[3], glm::dvec4(0, 1, 0, 1));

        // The Shape record: one blend-shape channel whose target moves two points.
        ASSERT_EQ(mesh.blendShapes.size(), 1u);
        ASSERT_EQ(mesh.blendShapes[0]->channels.size(), 1u);
        const BlendShapeChannel* bulge = mesh.blendShapes[0]->channels[0];
        EXPECT_EQ(bulge->name, "Bulge");
        ASSERT_EQ(bulge->shapes.size(), 1u);
        // Indexes 6,7 with offsets (0,0,0.5) move point 6 from (1,1,1) to (1,1,1.5); point 5 is
        // not listed and stays where it is.
        EXPECT_EQ(bulge->shapes[0]->controlPoints[6], glm::dvec4(1, 1, 1.5, 1));
        EXPECT_EQ(bulge->shapes[0]->controlPoints[5], mesh.controlPoints[5]);

        // The take: one stack, its time span, and curves with their interpolation.
        ASSERT_EQ(scene->stacks.size(), 1u);
        EXPECT_EQ(scene->stacks[0]->name, "Walk");
        // LocalTime 0,46186158000 reads back as kUnitsPerSecond, one second.
        EXPECT_EQ(scene->stacks[0]->localStop, kUnitsPerSecond);
        ASSERT_NE(scene->findTake("Walk"), nullptr);
        const AnimLayer* layer = scene->stacks[0]->layers.at(0);
        const AnimCurve* tx = layer->curve(hip, "Lcl Translation", 0);
        ASSERT_NE(tx, nullptr);
        ASSERT_EQ(tx->times.size(), 3u);
        // The middle key at 23093079000 is half a second.
        EXPECT_EQ(tx->times[1], kUnitsPerSecond / 2);
        // "C,n" holds the next key's value over its segment.
        EXPECT_EQ(tx->interp, (std::vector<AnimCurve::Interp>{AnimCurve::Interp::Cubic, AnimCurve::Interp::ConstantNext,
                                                              AnimCurve::Interp::Linear}));
        // Three quarters of a second falls in the middle segment, so it reads the end key's 10
        // rather than 7.5.
        EXPECT_EQ(tx->evaluate(kUnitsPerSecond * 3 / 4), 10.0);
        const AnimCurve* ty = layer->curve(hip, "Lcl Translation", 1);
        ASSERT_NE(ty, nullptr);
        // Values are stored as floats; Y's keys are 2 and 4.
        EXPECT_EQ(ty->values, (std::vector<float>{2, 4}));
        const AnimCurve* rz = layer->curve(hip, "Lcl Rotation", 2);
        ASSERT_NE(rz, nullptr);
        // Linear from 0 to 90 over one second gives 45 at half a second.
        EXPECT_NEAR(rz->evaluate(kUnitsPerSecond / 2), 45.0, 1e-9);
        // Only Z has a rotation channel, so X has no curve.
        EXPECT_EQ(layer->curve(hip, "Lcl Rotation", 0), nullptr);
        const AnimCurve* weight = layer->curve(bulge, "DeformPercent", 0);
        ASSERT_NE(weight, nullptr);
        // The Bulge channel becomes the channel's DeformPercent curve: 0 to 100 linear, so 25 at a
        // quarter second.
        EXPECT_NEAR(weight->evaluate(kUnitsPerSecond / 4), 25.0, 1e-9);
        // Animated: the hip's global matrix follows the take.
        EXPECT_NEAR(scene->evaluateGlobalTransform(*knee, kUnitsPerSecond)[3].x, 11.0, 1e-9);
    }
}

// Damaged 6.1 files: every cut and flipped byte gives a scene or a reason, never a crash.
TEST(FbxReader, DamagedVersion6FilesFailCleanly)
{
    const std::string ascii = kVersion6, binary = encodeFile(asciiToNodes(kVersion6), 6100, true);
    for (const std::string* data : {&ascii, &binary}) {
        SCOPED_TRACE(data == &binary ? "binary" : "ascii");
        std::string error;
        // Only every third length is tried, to bound the run time over the whole text; a cut may
        // also give a scene, since a prefix can be a valid file.
        for (std::size_t n = 0; n < data->size(); n += 3) {
            error.clear();
            if (!importSceneFromMemory(data->substr(0, n), error)) {
                EXPECT_FALSE(error.empty()) << n;
            }
        }
        for (std::size_t i = 0; i < data->size(); ++i) {
            std::string bad = *data;
            // Flips start at byte 0, so the binary magic and version are damaged too; XOR with
            // 0x5A always changes the byte.
            bad[i] = char(bad[i] ^ 0x5A);
            error.clear();
            if (!importSceneFromMemory(bad, error)) {
                EXPECT_FALSE(error.empty()) << i;
            }
        }
    }
}

// Every target holds the whole mesh: many small shape records on a large mesh must not make
// the reader allocate shapes x points.
TEST(FbxReader, BlendShapeTargetsAreBoundedByTheFileSize)
{
    // Builds ASCII text for a mesh of all-zero points with one triangle and a BlendShape deformer
    // on it, plus a channel and an empty Shape geometry per shape. The connections run model to
    // root, geometry to model, deformer to geometry, channel to deformer and shape to channel.
    auto file = [](int points, int shapes) {
        std::string s = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\nObjects:  {\n";
        s += "\tGeometry: 100, \"Geometry::Big\", \"Mesh\" {\n\t\tVertices: *" + std::to_string(3 * points) +
             " {\n\t\t\ta: 0";
        for (int k = 1; k < 3 * points; ++k)
            s += ",0";
        s += "\n\t\t}\n\t\tPolygonVertexIndex: *3 { a: 0,1,-3 }\n\t}\n";
        s += "\tModel: 200, \"Model::Big\", \"Mesh\" {\n\t}\n\tDeformer: 300, \"Deformer::Morph\", \"BlendShape\" "
             "{\n\t}\n";
        for (int i = 0; i < shapes; ++i) {
            // Channel ids start at 1000 and shape ids at 100000, so they cannot collide for the
            // counts used here.
            s += "\tDeformer: " + std::to_string(1000 + i) + ", \"SubDeformer::C\", \"BlendShapeChannel\" {\n\t}\n";
            s += "\tGeometry: " + std::to_string(100000 + i) + ", \"Geometry::S\", \"Shape\" {\n\t}\n";
        }
        s += "}\nConnections:  {\n\tC: \"OO\",200,0\n\tC: \"OO\",100,200\n\tC: \"OO\",300,100\n";
        for (int i = 0; i < shapes; ++i) {
            s += "\tC: \"OO\"," + std::to_string(1000 + i) + ",300\n";
            s += "\tC: \"OO\"," + std::to_string(100000 + i) + "," + std::to_string(1000 + i) + "\n";
        }
        return s + "}\n";
    };
    std::string error;
    // A few shapes on a small mesh read as usual.
    auto small = importSceneFromMemory(file(100, 3), error);
    ASSERT_TRUE(small) << error;
    EXPECT_EQ(small->meshes.at(0)->blendShapes.at(0)->channels.size(), 3u);
    // A Shape with no Vertices still holds all 100 points of the mesh.
    EXPECT_EQ(small->meshes.at(0)->blendShapes[0]->channels[0]->shapes.at(0)->controlPoints.size(), 100u);
    // 500 shapes of 10,000 points: 160 MB from a file of about 100 kB.
    const std::string big = file(10000, 500);
    EXPECT_FALSE(importSceneFromMemory(big, error));
    // The reader must refuse before allocating, with a reason naming blend shapes.
    EXPECT_NE(error.find("blend shapes larger than the file can hold"), std::string::npos) << error;
}
