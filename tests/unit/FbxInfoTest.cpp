// The fbxinfo tool, run as a whole on our robot and on files exported by other tools
// (Debian package assimp-testmodels): its summary lines, its refusals, and the meshes it poses
// through the character's own conversions and deformation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "FileBytes.h"
#include "TempDir.h"
#include "ToolRun.h"
#include "character/CharacterScene.h"
#include "character/NodeTree.h"
#include "fbx/Fbx.h"

namespace fs = std::filesystem;

namespace {

const fs::path kModels = "/usr/share/assimp/models/FBX";  // assimp-testmodels

class FbxInfo : public ::testing::Test {
protected:
    ToolRun run(const std::vector<std::string>& args) const { return runTool(mDir, TRELLUME_FBXINFO, args); }

    static fs::path model(const std::string& name)
    {
        const fs::path p = kModels / name;
        EXPECT_TRUE(fs::exists(p)) << p << " is missing: scripts/setup.sh installs assimp-testmodels";
        return p;
    }

    TempDir mTemp{"fbxinfo-test"};
    const fs::path mDir = mTemp.path();
};

struct Obj {
    std::vector<glm::dvec3> v;
    std::vector<std::vector<int>> f;
};

Obj readObj(const fs::path& p)
{
    Obj obj;
    std::istringstream in(fileBytes(p));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string kind;
        l >> kind;
        if (kind == "v") {
            glm::dvec3 v;
            l >> v.x >> v.y >> v.z;
            obj.v.push_back(v);
        } else if (kind == "f") {
            std::vector<int> face;
            for (int i; l >> i;)
                face.push_back(i);
            obj.f.push_back(face);
        } else {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    return obj;
}

// The scene as the character prepares it, first stack selected.
std::unique_ptr<fbx::Scene> prepared(const fs::path& file)
{
    std::string error;
    auto scene = fbx::importScene(file, error);
    EXPECT_NE(scene, nullptr) << error;
    if (!scene)
        return nullptr;
    character::StackSelection selection;
    character::SelectFirstAnimStack(*scene, character::ConvertImportedScene(*scene), selection);
    return scene;
}

// The mesh nodes in the order of the walk (depth first, children in order).
std::vector<const fbx::Node*> meshNodes(const fbx::Node& node)
{
    std::vector<const fbx::Node*> result;
    if (node.attribute == fbx::AttributeType::Mesh && node.mesh && !node.mesh->controlPoints.empty())
        result.push_back(&node);
    for (const fbx::Node* child : node.children)
        for (const fbx::Node* n : meshNodes(*child))
            result.push_back(n);
    return result;
}

fbx::Time seconds(double s) { return fbx::Time(s * double(fbx::kUnitsPerSecond)); }

}  // namespace

// Counts of what each file holds, before any conversion: ours, binary and ASCII files of other
// tools, several meshes, skins and blend shapes.
TEST_F(FbxInfo, SummaryLines)
{
    struct Case {
        fs::path file;
        const char* expected;
    };
    const Case cases[] = {
        {fs::path(TRELLUME_GENERATED_DIR) / "robot.FBX",
         "version: 7400\nformat: binary\nnodes: 14\nmeshes: 1\ncontrol points: 3450\npolygons: 3056\nskins: 1\n"
         "clusters: 12\nblend shape channels: 1\nanimation stacks: 1\n"},
        {model("huesitos.fbx"),
         "version: 7400\nformat: binary\nnodes: 15\nmeshes: 1\ncontrol points: 62\npolygons: 68\nskins: 1\n"
         "clusters: 9\nblend shape channels: 0\nanimation stacks: 1\n"},
        {model("animation_with_skeleton.fbx"),
         "version: 7400\nformat: binary\nnodes: 20\nmeshes: 1\ncontrol points: 1058\npolygons: 1056\nskins: 1\n"
         "clusters: 14\nblend shape channels: 0\nanimation stacks: 1\n"},
        {model("spider.fbx"),
         "version: 7400\nformat: binary\nnodes: 21\nmeshes: 19\ncontrol points: 762\npolygons: 1368\nskins: 0\n"
         "clusters: 0\nblend shape channels: 0\nanimation stacks: 0\n"},
        {model("cubes_with_names.fbx"),
         "version: 7500\nformat: ascii\nnodes: 4\nmeshes: 4\ncontrol points: 220\npolygons: 210\nskins: 0\n"
         "clusters: 0\nblend shape channels: 0\nanimation stacks: 1\n"},
        {model("maxPbrMaterial_metalRough.fbx"),
         "version: 7700\nformat: ascii\nnodes: 1\nmeshes: 1\ncontrol points: 8\npolygons: 6\nskins: 0\n"
         "clusters: 0\nblend shape channels: 0\nanimation stacks: 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        const ToolRun r = run({c.file.string()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.err, "");
    }
}

// A file that cannot be read: one line on standard error naming the file and the reason,
// status 1, nothing on standard output; in both modes.
TEST_F(FbxInfo, UnreadableFilesGiveOneLineAndStatusOne)
{
    const std::string robot = fileBytes(fs::path(TRELLUME_GENERATED_DIR) / "robot.FBX");
    writeFileBytes(mDir / "truncated.fbx", robot.substr(0, robot.size() / 3));
    writeFileBytes(mDir / "notes.fbx", "just some text\n");
    fs::create_directory(mDir / "folder.fbx");
    ASSERT_EQ(::mkfifo((mDir / "pipe.fbx").c_str(), 0600), 0);  // no writer ever comes
    // Far larger than memory (sparse: they cost no disk): refused from their first bytes, unread.
    writeFileBytes(mDir / "zeros.fbx", "; FBX 7.4.0 project file\n");
    fs::resize_file(mDir / "zeros.fbx", std::uintmax_t(1) << 43);
    std::string notes;
    for (int line = 0; line < 1000; ++line)
        notes += "just some text\n";
    writeFileBytes(mDir / "long-notes.fbx", notes);
    fs::resize_file(mDir / "long-notes.fbx", std::uintmax_t(1) << 43);
    struct Case {
        fs::path file;
        const char* reason;
    };
    const Case cases[] = {
        {mDir / "no-such-file.fbx", "cannot open"},
        {mDir / "truncated.fbx", ""},
        {mDir / "notes.fbx", "line 1"},
        {mDir / "folder.fbx", "not a regular file"},
        {mDir / "pipe.fbx", "not a regular file"},
        {mDir / "zeros.fbx", ": not an FBX file"},
        {mDir / "long-notes.fbx", ": expected a name at line 1"},
    };
    for (const Case& c : cases)
        for (bool obj : {false, true}) {
            SCOPED_TRACE(c.file.string() + (obj ? " --obj" : ""));
            const ToolRun r = obj ? run({"--at", "0", "--obj", (mDir / "out.obj").string(), c.file.string()})
                                  : run({c.file.string()});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.file.string()), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(mDir / "out.obj"));
        }

    // An OBJ that cannot be written is named too.
    const ToolRun r = run({"--at", "0", "--obj", (mDir / "no-dir" / "out.obj").string(),
                           (fs::path(TRELLUME_GENERATED_DIR) / "robot.FBX").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no-dir/out.obj"), std::string::npos) << r.err;
}

TEST_F(FbxInfo, BadArgumentsAreRefused)
{
    const std::string robot = (fs::path(TRELLUME_GENERATED_DIR) / "robot.FBX").string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--at", "1", robot},
        {"--obj", (mDir / "a.obj").string(), robot},
        {"--at", "soon", "--obj", (mDir / "a.obj").string(), robot},
        {"--at", "1e300", "--obj", (mDir / "a.obj").string(), robot},
        {"--verbose", robot},
        {robot, robot},
    };
    for (const auto& args : cases) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage"), std::string::npos);
    }
}

// An OBJ path that names the input, however it is spelt or linked, is refused before anything is
// written: status 2, one line, the input's bytes as they were. Another file, even a copy of the
// input, or a path that does not exist yet, is written.
TEST_F(FbxInfo, AnObjThatIsTheInputIsRefused)
{
    const std::string robot = fileBytes(fs::path(TRELLUME_GENERATED_DIR) / "robot.FBX");
    const fs::path input = mDir / "robot.fbx";
    writeFileBytes(input, robot);
    writeFileBytes(mDir / "copy.fbx", robot);
    fs::create_directory(mDir / "sub");
    fs::create_symlink("robot.fbx", mDir / "link.fbx");
    fs::create_hard_link(input, mDir / "hard.fbx");
    struct Case {
        fs::path obj, file;
        bool refused;
    };
    const Case cases[] = {
        {input, input, true},
        {fs::relative(input), input, true},
        {mDir / "." / "robot.fbx", input, true},
        {mDir / "sub" / ".." / "robot.fbx", input, true},
        {mDir / "link.fbx", input, true},
        {input, mDir / "link.fbx", true},
        {mDir / "hard.fbx", input, true},
        {mDir / "copy.fbx", input, false},
        {mDir / "new.obj", input, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.obj.string() + " from " + c.file.string());
        writeFileBytes(input, robot);  // in place: the links stay links
        const ToolRun r = run({"--at", "0", "--obj", c.obj.string(), c.file.string()});
        EXPECT_TRUE(fileBytes(input) == robot) << "the input was changed";
        if (c.refused) {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find("input"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(fileBytes(c.obj).rfind("v ", 0), 0u);
        }
    }
}

// The OBJ is written whole or not at all. Under a file-size limit smaller than the robot's OBJ
// (a full disk, as the tool sees it) the write fails: status 1, one line naming the path, no cut
// OBJ, an earlier one (or the one a link points to) as it was, no temporary file left. Without
// the limit an earlier OBJ is replaced whole; a folder of that name stays a folder.
TEST_F(FbxInfo, AFailedWriteLeavesNoCutObjAndAnEarlierOneAsItWas)
{
    const std::string robot = (fs::path(TRELLUME_GENERATED_DIR) / "robot.FBX").string();
    ASSERT_EQ(run({"--at", "0", "--obj", (mDir / "fresh.obj").string(), robot}).status, 0);
    const std::string fresh = fileBytes(mDir / "fresh.obj");
    const int blocks = 64;  // /bin/sh counts `ulimit -f` in blocks of 512 bytes
    ASSERT_GT(fresh.size(), std::size_t(blocks) * 512) << "the OBJ must not fit under the limit";
    const std::string limit = "trap '' XFSZ; ulimit -f " + std::to_string(blocks);
    // Longer than the new OBJ: writing in place without cutting would leave its tail.
    const std::string earlier = "# an earlier pose\n" + std::string(fresh.size() + 1000, '#') + "\n";

    enum class Before { Nothing, Obj, Folder, LinkToObj };
    for (const Before before : {Before::Nothing, Before::Obj, Before::Folder, Before::LinkToObj})
        for (const bool full : {false, true}) {
            const int index = int(before) * 2 + int(full);
            const char* const kBefore[] = {"no file", "an OBJ", "a folder", "a link to an OBJ"};
            SCOPED_TRACE(std::string(kBefore[int(before)]) + " before" + (full ? ", under the limit" : ""));
            const fs::path dir = mDir / ("case" + std::to_string(index)), elsewhere = dir / "elsewhere";
            const fs::path out = dir / "pose.obj", linked = elsewhere / "shared.obj";
            fs::create_directories(elsewhere);
            if (before == Before::Obj)
                writeFileBytes(out, earlier);
            if (before == Before::Folder)
                writeFileBytes(out / "inside.txt", "kept");
            if (before == Before::LinkToObj) {
                writeFileBytes(linked, earlier);
                fs::create_symlink("elsewhere/shared.obj", out);
            }
            const ToolRun r = runTool(mDir, TRELLUME_FBXINFO, {"--at", "0", "--obj", out.string(), robot}, "", 120,
                                      full ? limit : "");
            const bool fails = full || before == Before::Folder;
            if (fails) {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
                EXPECT_EQ(r.err.rfind("fbxinfo: " + out.string() + ": cannot write: ", 0), 0u) << r.err;
            } else {
                EXPECT_EQ(r.status, 0) << r.err;
            }
            // What the folders hold afterwards: the same names as before, nothing more.
            std::set<std::string> names{"elsewhere", "pose.obj"};
            if (before == Before::Nothing && fails)
                names.erase("pose.obj");
            EXPECT_EQ(folderNames(dir), names);
            EXPECT_EQ(folderNames(elsewhere),
                      before == Before::LinkToObj ? std::set<std::string>{"shared.obj"} : std::set<std::string>{});
            switch (before) {
            case Before::Nothing:
                if (!fails) {
                    EXPECT_TRUE(fileBytes(out) == fresh);
                }
                break;
            case Before::Obj: EXPECT_TRUE(fileBytes(out) == (fails ? earlier : fresh)); break;
            case Before::Folder:
                EXPECT_TRUE(fs::is_directory(out));
                EXPECT_EQ(fileBytes(out / "inside.txt"), "kept");
                break;
            case Before::LinkToObj:
                EXPECT_TRUE(fs::is_symlink(out)) << "the link itself was replaced";
                EXPECT_TRUE(fileBytes(linked) == (fails ? earlier : fresh));
                break;
            }
        }
}

// Our robot posed through the tool: converted to centimetres (9 units of 20 cm), triangulated
// and split per material, the faces indexing its own vertices, the walk moving it over time.
TEST_F(FbxInfo, PosesTheRobotAsTheCharacterDoes)
{
    const fs::path robot = fs::path(TRELLUME_GENERATED_DIR) / "robot.FBX";
    auto scene = prepared(robot);
    ASSERT_NE(scene, nullptr);
    std::size_t points = 0, triangles = 0;
    for (const fbx::Node* node : meshNodes(*scene->root())) {
        points += node->mesh->controlPoints.size();
        triangles += std::size_t(node->mesh->polygonCount());
    }
    ASSERT_EQ(scene->meshes.size(), 2u);  // one per material
    // A 180 cm figure under a root node that places and scales it: its height along its own up axis.
    const fbx::Node* root = scene->root()->children.at(0);
    const glm::dvec3 up = glm::normalize(glm::dvec3(character::ComputeNodeGlobalMatrix(*scene, *root, 0)[1]));
    std::string error;
    const double rootScale = fbx::importScene(robot, error)->root()->children.at(0)->scaling.y;

    std::map<double, Obj> poses;
    for (double t : {0.0, 0.5, 1.5, 2.5}) {
        const fs::path out = mDir / "robot.obj";
        const ToolRun r = run({"--at", std::to_string(t), "--obj", out.string(), robot.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        poses[t] = readObj(out);
        const Obj& obj = poses[t];
        ASSERT_EQ(obj.v.size(), points);
        ASSERT_EQ(obj.f.size(), triangles);
        for (const auto& f : obj.f) {
            ASSERT_EQ(f.size(), 3u);
            for (int i : f)
                ASSERT_TRUE(i >= 1 && std::size_t(i) <= obj.v.size());
        }
        double low = 1e30, high = -1e30;
        for (const glm::dvec3& v : obj.v)
            low = std::min(low, glm::dot(v, up)), high = std::max(high, glm::dot(v, up));
        EXPECT_NEAR(high - low, 180.0 * rootScale, 8.0 * rootScale) << "at " << t;  // 180 cm, walking
    }
    // Each pose is its own: the walk and the chest panel move the points.
    for (double t : {0.5, 1.5, 2.5}) {
        double moved = 0.0;
        for (std::size_t i = 0; i < points; ++i)
            moved = std::max(moved, glm::length(poses[t].v[i] - poses[0.0].v[i]));
        EXPECT_GT(moved, 5.0) << "at " << t;
    }
}

// Skinned characters from another tool (Blender): at the bind time (0 s, where every bone's global
// matrix equals its cluster's link matrix) the skin gives back the mesh as it was bound, i.e.
// the undeformed control points under the mesh node's global matrix; assimp places that mesh in
// the same box. At other frames each point follows its bones as linear blend skinning moves it.
TEST_F(FbxInfo, SkinnedFilesFromAnotherToolPoseLikeTheirAuthor)
{
    struct Case {
        const char* file;
        glm::dvec3 low, high;  // bind-pose box, from `assimp info`
    };
    const Case cases[] = {
        {"huesitos.fbx", {-105.841469, 0.349106, -528.864929}, {429.930786, 544.186401, -207.329895}},
        {"animation_with_skeleton.fbx", {-3642.014160, -91.666702, -91.666672}, {3479.132324, 91.666679, 91.666672}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = model(c.file);
        auto scene = prepared(file);
        ASSERT_NE(scene, nullptr);
        const std::vector<const fbx::Node*> nodes = meshNodes(*scene->root());
        ASSERT_EQ(nodes.size(), 1u);
        const fbx::Node& node = *nodes[0];
        const fbx::Mesh& mesh = *node.mesh;
        ASSERT_EQ(mesh.skins.size(), 1u);
        const double size = glm::length(c.high - c.low);

        const fs::path out = mDir / "pose.obj";
        ASSERT_EQ(run({"--at", "0", "--obj", out.string(), file.string()}).status, 0);
        const Obj bind = readObj(out);
        ASSERT_EQ(bind.v.size(), mesh.controlPoints.size());
        const glm::dmat4 m0 =
            character::ComputeNodeGlobalMatrix(*scene, node, 0) * character::BuildGeometricOffset(node);
        glm::dvec3 low(1e30), high(-1e30);
        for (std::size_t i = 0; i < bind.v.size(); ++i) {
            const glm::dvec3 expected(m0 * glm::dvec4(glm::dvec3(mesh.controlPoints[i]), 1.0));
            ASSERT_LT(glm::length(bind.v[i] - expected), 1e-4 * size) << "control point " << i;
            low = glm::min(low, bind.v[i]), high = glm::max(high, bind.v[i]);
        }
        EXPECT_LT(glm::length(low - c.low), 1e-4 * size);
        EXPECT_LT(glm::length(high - c.high), 1e-4 * size);

        // Linear blend skinning from the bones' own motion: each influence moves the bound point
        // by L(t) L(0)^-1 of its bone, blended by the normalised weights.
        ASSERT_EQ(mesh.skins[0]->type, fbx::SkinningType::Linear);
        std::map<int, std::vector<std::pair<const fbx::Node*, double>>> influences;
        for (const fbx::Cluster* cluster : mesh.skins[0]->clusters) {
            ASSERT_EQ(cluster->mode, fbx::LinkMode::Normalize);
            for (std::size_t k = 0; k < cluster->indices.size(); ++k)
                if (cluster->weights[k] != 0.0)
                    influences[cluster->indices[k]].emplace_back(cluster->link, cluster->weights[k]);
        }
        ASSERT_GT(influences.size(), mesh.controlPoints.size() / 2);
        for (double t : {0.25, 0.5}) {
            ASSERT_EQ(run({"--at", std::to_string(t), "--obj", out.string(), file.string()}).status, 0);
            const Obj pose = readObj(out);
            ASSERT_EQ(pose.v.size(), bind.v.size());
            double moved = 0.0;
            for (const auto& [index, list] : influences) {
                const glm::dvec3 bound = bind.v[std::size_t(index)];
                glm::dvec3 sum(0.0);
                double weights = 0.0;
                for (const auto& [bone, weight] : list) {
                    const glm::dmat4 follow = character::ComputeNodeGlobalMatrix(*scene, *bone, seconds(t)) *
                                              glm::inverse(character::ComputeNodeGlobalMatrix(*scene, *bone, 0));
                    sum += weight * glm::dvec3(follow * glm::dvec4(bound, 1.0));
                    weights += weight;
                }
                const glm::dvec3 posed = pose.v[std::size_t(index)];
                EXPECT_LT(glm::length(posed - sum / weights), 1e-4 * size) << "control point " << index << " at " << t;
                moved = std::max(moved, glm::length(posed - bound));
            }
            EXPECT_GT(moved, 0.01 * size) << "at " << t;  // the animation does move the mesh
        }
    }
}

// One box used by four models (3ds Max, Z up, inches): written once per model, each under its own
// transform and geometric offset, where 3ds Max's own OBJ export of the scene puts it. Counted once.
TEST_F(FbxInfo, SharedGeometryIsWrittenOncePerModelWhereItsAuthorDrawsIt)
{
    const fs::path data(TRELLUME_TEST_DATA_DIR);
    const fs::path file = data / "max_geometry_transform_instances_7700_binary.fbx";
    const ToolRun summary = run({file.string()});
    EXPECT_EQ(summary.out,
              "version: 7700\nformat: binary\nnodes: 4\nmeshes: 1\ncontrol points: 8\npolygons: 6\n"
              "skins: 0\nclusters: 0\nblend shape channels: 0\nanimation stacks: 1\n");

    // The tool's OBJ: one group of 8 positions per model, in the file's model order.
    std::vector<glm::dvec3> tool;
    {
        std::istringstream in(fileBytes(data / "max_geometry_transform_instances.obj"));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("v ", 0) == 0) {
                glm::dvec3 v;
                std::istringstream(line.substr(2)) >> v.x >> v.y >> v.z;
                tool.push_back(glm::dvec3(v.x, v.z, -v.y) * 2.54);  // Z-up inches to Y-up centimetres
            }
    }
    ASSERT_EQ(tool.size(), 32u);

    const fs::path out = mDir / "instances.obj";
    const ToolRun r = run({"--at", "0", "--obj", out.string(), file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const Obj obj = readObj(out);
    ASSERT_EQ(obj.v.size(), 32u);
    ASSERT_EQ(obj.f.size(), 4u * 12u);  // six quads a box, triangulated
    for (std::size_t box = 0; box < 4; ++box) {
        SCOPED_TRACE("model " + std::to_string(box + 1));
        for (std::size_t i = 0; i < 8; ++i) {
            const glm::dvec3& ours = obj.v[8 * box + i];
            double nearest = 1e30;
            for (std::size_t j = 0; j < 8; ++j)
                nearest = std::min(nearest, glm::length(ours - tool[8 * box + j]));
            EXPECT_LT(nearest, 1e-3) << ours.x << " " << ours.y << " " << ours.z;
        }
        // Each box's faces use its own vertices.
        for (std::size_t f = 12 * box; f < 12 * box + 12; ++f)
            for (int i : obj.f[f])
                EXPECT_TRUE(std::size_t(i) > 8 * box && std::size_t(i) <= 8 * box + 8) << "face " << f;
    }
}
