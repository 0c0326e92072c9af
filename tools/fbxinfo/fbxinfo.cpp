// Checks FBX files through the character's own code:
//   fbxinfo FILE                          what the file holds, before any conversion
//   fbxinfo --at SECONDS --obj OUT.obj FILE
//       the scene imported and prepared as the character does, every mesh posed at that scene
//       time as the character draws it, written in world space as OBJ vertices and faces.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "character/Deform.h"
#include "character/SceneSetup.h"
#include "fbx/Fbx.h"
#include "platform/FileWrite.h"

namespace {

int usage(const std::string& why)
{
    std::fprintf(stderr, "fbxinfo: %s\nusage: fbxinfo FILE\n       fbxinfo --at SECONDS --obj OUT.obj FILE\n",
                 why.c_str());
    return 2;
}

void printSummary(const fbx::Scene& scene)
{
    std::size_t controlPoints = 0, polygons = 0;
    std::set<const fbx::Skin*> skins;
    std::set<const fbx::Cluster*> clusters;
    std::set<const fbx::BlendShapeChannel*> channels;
    for (const fbx::Mesh* mesh : scene.meshes) {
        if (!mesh)
            continue;
        controlPoints += mesh->controlPoints.size();
        polygons += std::size_t(mesh->polygonCount());
        for (const fbx::Skin* skin : mesh->skins)
            if (skin && skins.insert(skin).second)
                for (const fbx::Cluster* cluster : skin->clusters)
                    if (cluster)
                        clusters.insert(cluster);
        for (const fbx::BlendShape* blendShape : mesh->blendShapes)
            if (blendShape)
                for (const fbx::BlendShapeChannel* channel : blendShape->channels)
                    if (channel)
                        channels.insert(channel);
    }
    std::printf("version: %d\n", scene.fileVersion);
    std::printf("format: %s\n", scene.fileIsBinary ? "binary" : "ascii");
    std::printf("nodes: %zu\n", scene.nodes.empty() ? 0 : scene.nodes.size() - 1);  // without the root
    std::printf("meshes: %zu\n", scene.meshes.size());
    std::printf("control points: %zu\n", controlPoints);
    std::printf("polygons: %zu\n", polygons);
    std::printf("skins: %zu\n", skins.size());
    std::printf("clusters: %zu\n", clusters.size());
    std::printf("blend shape channels: %zu\n", channels.size());
    std::printf("animation stacks: %zu\n", scene.stacks.size());
}

// Every mesh node in the order the character's walk draws them, posed at the time.
bool writePosedObj(fbx::Scene& scene, fbx::Time time, const std::filesystem::path& out, std::string& error)
{
    const std::vector<std::string> stackNames = character::ConvertImportedScene(scene);
    character::StackSelection selection;
    character::SelectFirstAnimStack(scene, stackNames, selection);

    std::string text;
    char line[128];
    std::size_t written = 0;  // vertices so far: OBJ indices run over the whole file
    character::PosedMeshes posed;
    fbx::GlobalTransforms globals(scene, time);
    std::map<const fbx::Mesh*, character::VertexArray> poses;
    std::vector<const fbx::Node*> pending{scene.root()};
    while (!pending.empty()) {
        const fbx::Node* node = pending.back();
        pending.pop_back();
        if (!node)
            continue;
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            pending.push_back(*child);
        const fbx::Mesh* mesh = node->mesh;
        if (node->attribute != fbx::AttributeType::Mesh || !mesh || mesh->controlPoints.empty())
            continue;
        const glm::dmat4 nodeMatrix = character::BuildNodeMatrix(globals.of(*node), *node);
        // A geometry used by several models is written once per model, posed as drawing poses it.
        auto [pose, first] = poses.try_emplace(mesh, mesh->controlPoints);
        character::VertexArray& vertices = pose->second;
        if (character::HasDeformation(*mesh) && posed.NeedsPose(*mesh, nodeMatrix)) {
            if (!first)
                vertices = mesh->controlPoints;
            character::DeformMesh(scene, *mesh, time, selection.layer, nodeMatrix, vertices);
        }
        for (const glm::dvec4& v : vertices) {
            const glm::dvec4 p = character::transformPoint(nodeMatrix, v);
            std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", p.x, p.y, p.z);
            text += line;
        }
        const std::size_t n = vertices.size();
        for (int p = 0; p < mesh->polygonCount(); ++p) {
            const int size = mesh->polygonSize(p);
            std::string face = "f";
            bool valid = size >= 3;
            for (int k = 0; valid && k < size; ++k) {
                const int cp = mesh->polygonVertex(p, k);
                valid = cp >= 0 && std::size_t(cp) < n;
                std::snprintf(line, sizeof line, " %zu", written + std::size_t(cp) + 1);
                face += line;
            }
            if (valid) {
                face += '\n';
                text += face;
            }
        }
        written += n;
    }

    // Whole or not at all: a full disk leaves no cut OBJ, and an earlier one as it was.
    if (const std::error_code failed = cinder::writeFileWhole(out, text)) {
        error = out.string() + ": cannot write: " + failed.message();
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string file, obj;
    bool haveTime = false;
    double seconds = 0.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--at" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            // Beyond about 2e8 seconds the time no longer fits its 64-bit count of units.
            if (end == argv[i] || *end != '\0' || !std::isfinite(seconds) || std::abs(seconds) > 1e8)
                return usage(std::string("--at takes a number of seconds, not '") + argv[i] + "'");
            haveTime = true;
        } else if (arg == "--obj" && i + 1 < argc) {
            obj = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage("unknown option '" + arg + "'");
        } else if (file.empty()) {
            file = arg;
        } else {
            return usage("one file at a time");
        }
    }
    if (file.empty())
        return usage("no file given");
    if (haveTime != !obj.empty())
        return usage("--at and --obj go together");
    // Writing the OBJ replaces the file of that name: by any name, the input must not be it. A
    // path that does not exist yet is never the input.
    std::error_code noFile;
    if (!obj.empty() && std::filesystem::equivalent(obj, file, noFile)) {
        std::fprintf(stderr, "fbxinfo: --obj '%s' is the input file '%s'\n", obj.c_str(), file.c_str());
        return 2;
    }

    std::string error;
    std::unique_ptr<fbx::Scene> scene = fbx::importScene(file, error);
    if (!scene) {
        std::fprintf(stderr, "fbxinfo: %s\n", error.c_str());
        return 1;
    }
    if (obj.empty()) {
        printSummary(*scene);
        return 0;
    }
    const fbx::Time time = fbx::Time(std::llround(seconds * double(fbx::kUnitsPerSecond)));
    if (!writePosedObj(*scene, time, obj, error)) {
        std::fprintf(stderr, "fbxinfo: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
