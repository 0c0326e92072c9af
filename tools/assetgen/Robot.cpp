// The stand-in character: a walking robot of rounded boxes and tubes, one skinned mesh on a
// 12-joint skeleton, with a chest panel that opens through a blend shape, written as binary FBX.
//
// The robot's mesh stands 9 file units tall with its feet at y = 0, facing +z; a file unit is 20 cm.
// Its root node floats it in the habitat where the opening scenes look: their cameras sit 37 to 50
// units up near the origin and look up 31 degrees toward -z, and only surfaces within 80 units of
// the first scene's light are lit. So the figure (0.32 of 180 cm, halved by the engine: 29 units)
// floats 60 units ahead of them, pitched toward them, inside that light, framed in both scenes.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <glm/gtc/matrix_transform.hpp>

#include "Assets.h"
#include "fbx/Fbx.h"

namespace assetgen {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Bone {
    const char* name;
    int parent;        // index in the bone table, -1: under the robot's null node
    glm::dvec3 joint;  // global position at binding (no rotation at binding)
    glm::dvec3 tip;    // far end of the segment the bone moves, for the weights
};

enum BoneId { Hips, Spine, Chest, Head, LShoulder, LElbow, RShoulder, RElbow, LHip, LKnee, RHip, RKnee, BoneCount };

const Bone kBones[BoneCount] = {
    {"Hips", -1, {0, 4.6, 0}, {0, 4.9, 0}},
    {"Spine", Hips, {0, 4.9, 0}, {0, 6.0, 0}},
    {"Chest", Spine, {0, 6.0, 0}, {0, 7.4, 0}},
    {"Head", Chest, {0, 7.5, 0}, {0, 8.8, 0}},
    {"LeftShoulder", Chest, {1.05, 7.1, 0}, {1.05, 5.9, 0}},
    {"LeftElbow", LShoulder, {1.05, 5.9, 0}, {1.05, 4.4, 0}},
    {"RightShoulder", Chest, {-1.05, 7.1, 0}, {-1.05, 5.9, 0}},
    {"RightElbow", RShoulder, {-1.05, 5.9, 0}, {-1.05, 4.4, 0}},
    {"LeftHip", Hips, {0.42, 4.35, 0}, {0.42, 2.3, 0}},
    {"LeftKnee", LHip, {0.42, 2.3, 0}, {0.42, 0.2, 0}},
    {"RightHip", Hips, {-0.42, 4.35, 0}, {-0.42, 2.3, 0}},
    {"RightKnee", RHip, {-0.42, 2.3, 0}, {-0.42, 0.2, 0}},
};

double segmentDistance(const glm::dvec3& p, const glm::dvec3& a, const glm::dvec3& b)
{
    const glm::dvec3 ab = b - a;
    const double t = glm::clamp(glm::dot(p - a, ab) / glm::dot(ab, ab), 0.0, 1.0);
    return glm::length(p - (a + t * ab));
}

struct Builder {
    std::vector<glm::dvec4> points;
    std::vector<glm::dvec3> normals;
    std::vector<glm::dvec2> uvs;
    std::vector<std::vector<int>> polygons;
    std::vector<int> polygonMaterial;
    std::vector<std::vector<BoneId>> candidates;  // bones allowed to move each point

    int add(const glm::dvec3& p, const glm::dvec3& n, const glm::dvec2& uv, const std::vector<BoneId>& bones)
    {
        points.emplace_back(p, 1.0);
        normals.push_back(glm::normalize(n));
        uvs.push_back(uv);
        candidates.push_back(bones);
        return int(points.size()) - 1;
    }

    // A vertical tube from y0 to y1 with a superellipse section (half sizes a along x, b along z;
    // larger exponents look boxier), closed by flat caps, centred on (cx, cz). Its texture is
    // tile `tile` of the 4 x 4 panel tiles of the body atlas: once around the tube (mirrored, so
    // the shared seam points need no second u) and once along it; each cap is a disc in the tile.
    void tube(double cx, double cz, double y0, double y1, double a, double b, double exponent, int around, int rings,
              int material, const std::vector<BoneId>& bones, int tile)
    {
        const glm::dvec2 t0(0.25 * (tile % 4), 0.25 * (tile / 4));
        auto tileUV = [&](double u, double v) { return t0 + 0.25 * glm::clamp(glm::dvec2(u, v), 0.02, 0.98); };
        auto section = [&](double t, glm::dvec2& pos, glm::dvec2& nrm) {
            const double c = std::cos(t), s = std::sin(t);
            const double e = 2.0 / exponent;
            pos = {a * std::copysign(std::pow(std::abs(c), e), c), b * std::copysign(std::pow(std::abs(s), e), s)};
            // Gradient of |x/a|^n + |z/b|^n, the outward normal of the section.
            nrm = {std::copysign(std::pow(std::abs(pos.x / a), exponent - 1.0), pos.x) / a,
                   std::copysign(std::pow(std::abs(pos.y / b), exponent - 1.0), pos.y) / b};
            if (glm::length(nrm) < 1e-9)
                nrm = {c, s};
        };
        const int first = int(points.size());
        for (int r = 0; r <= rings; ++r) {
            const double y = y0 + (y1 - y0) * r / rings;
            for (int i = 0; i < around; ++i) {
                glm::dvec2 pos, nrm;
                section(2.0 * kPi * i / around, pos, nrm);
                add({cx + pos.x, y, cz + pos.y}, {nrm.x, 0, nrm.y},
                    tileUV(std::abs(2.0 * i / around - 1.0), double(r) / rings), bones);
            }
        }
        for (int r = 0; r < rings; ++r)
            for (int i = 0; i < around; ++i) {
                const int j = (i + 1) % around;
                const int a0 = first + r * around + i, a1 = first + r * around + j;
                const int b0 = a0 + around, b1 = a1 + around;
                polygons.push_back({a0, a1, b1, b0});
                polygonMaterial.push_back(material);
            }
        // Caps get their own points so their normals can face up and down.
        for (int end = 0; end < 2; ++end) {
            const double y = end ? y1 : y0;
            const double ny = end ? 1.0 : -1.0;
            const int centre = add({cx, y, cz}, {0, ny, 0}, tileUV(0.5, 0.5), bones);
            const int ringStart = int(points.size());
            for (int i = 0; i < around; ++i) {
                glm::dvec2 pos, nrm;
                section(2.0 * kPi * i / around, pos, nrm);
                const double t = 2.0 * kPi * i / around;
                add({cx + pos.x, y, cz + pos.y}, {0, ny, 0}, tileUV(0.5 + 0.5 * std::cos(t), 0.5 + 0.5 * std::sin(t)),
                    bones);
            }
            for (int i = 0; i < around; ++i) {
                const int j = (i + 1) % around;
                if (end)
                    polygons.push_back({centre, ringStart + j, ringStart + i});
                else
                    polygons.push_back({centre, ringStart + i, ringStart + j});
                polygonMaterial.push_back(material);
            }
        }
    }
};

// Smooth weights: inverse fourth power of the distance to each allowed bone's segment.
std::vector<std::vector<std::pair<int, double>>> skinWeights(const Builder& b)
{
    std::vector<std::vector<std::pair<int, double>>> result(b.points.size());
    for (std::size_t i = 0; i < b.points.size(); ++i) {
        const glm::dvec3 p(b.points[i]);
        double sum = 0.0;
        std::vector<std::pair<int, double>> w;
        for (BoneId bone : b.candidates[i]) {
            const double d = segmentDistance(p, kBones[bone].joint, kBones[bone].tip);
            w.emplace_back(bone, 1.0 / (1e-4 + d * d * d * d));
            sum += w.back().second;
        }
        double kept = 0.0;
        for (auto& [bone, weight] : w)
            if ((weight /= sum) >= 0.01)
                kept += weight;
        for (auto& [bone, weight] : w)
            if (weight >= 0.01)
                result[i].emplace_back(bone, weight / kept);
    }
    return result;
}

// Samples f(seconds) into a linear curve, one key every `step` frames at 30 frames a second.
void sample(fbx::AnimCurve& curve, double seconds, int step, double (*f)(double, int), int channel)
{
    const int frames = int(std::lround(seconds * 30.0));
    for (int frame = 0; frame <= frames; frame += step) {
        curve.times.push_back(fbx::Time(frame) * (fbx::kUnitsPerSecond / 30));
        curve.values.push_back(float(f(frame / 30.0, channel)));
    }
    curve.defaultValue = curve.values.front();
}

constexpr double kTakeSeconds = 4.0;
constexpr double kStride = 2.0;  // seconds per walk cycle

double phase(double t) { return 2.0 * kPi * t / kStride; }

}  // namespace

std::unique_ptr<fbx::Scene> buildRobot()
{
    auto scene = std::make_unique<fbx::Scene>();
    fbx::Scene& s = *scene;
    s.settings.axes = fbx::AxisSystem::openGL();
    s.settings.unitScaleFactor = 20.0;  // centimetres per unit
    s.settings.timeMode = fbx::TimeMode::Frames30;
    s.settings.customFrameRate = 30.0;
    const fbx::Time stop = fbx::Time(kTakeSeconds * 30) * (fbx::kUnitsPerSecond / 30);
    s.settings.timelineStart = 0;
    s.settings.timelineStop = stop;

    fbx::Node* robot = s.createNode("Robot", nullptr);
    robot->translation = {0.672, 3.11, -2.907};
    robot->rotation = {35.0, -10.0, 0.0};  // its front toward the cameras below it
    robot->scaling = glm::dvec3(0.32);
    const glm::dmat4 placement = fbx::composeTRS(robot->translation, robot->rotation, robot->scaling);
    fbx::Node* joints[BoneCount];
    for (int i = 0; i < BoneCount; ++i) {
        const Bone& b = kBones[i];
        fbx::Node* n = s.createNode(b.name, b.parent < 0 ? robot : joints[b.parent]);
        n->attribute = fbx::AttributeType::Skeleton;
        n->skeletonType = fbx::SkeletonType::LimbNode;
        n->translation = b.joint - (b.parent < 0 ? glm::dvec3(0.0) : kBones[b.parent].joint);
        joints[i] = n;
    }

    // Body parts; material 0 is the painted body, material 1 the panel and the visor.
    Builder g;
    const int body = 0, trim = 1;
    g.tube(0, 0, 4.2, 4.9, 0.7, 0.4, 4.0, 24, 4, body, {Hips, Spine, LHip, RHip}, 9);
    g.tube(0, 0, 4.9, 7.35, 0.85, 0.45, 4.0, 32, 14, body, {Hips, Spine, Chest}, 5);
    g.tube(0, 0, 7.3, 7.65, 0.22, 0.22, 2.0, 16, 2, body, {Chest, Head}, 14);
    g.tube(0, 0, 7.6, 8.6, 0.5, 0.45, 5.0, 24, 6, body, {Head}, 6);
    g.tube(0, 0.42, 7.95, 8.2, 0.38, 0.05, 6.0, 16, 1, trim, {Head}, 3);  // visor
    g.tube(0, 0, 8.6, 9.0, 0.04, 0.04, 2.0, 8, 2, trim, {Head}, 15);      // antenna
    for (int side = 0; side < 2; ++side) {
        const double x = side ? -1.05 : 1.05;
        const BoneId shoulder = side ? RShoulder : LShoulder, elbow = side ? RElbow : LElbow;
        const BoneId hip = side ? RHip : LHip, knee = side ? RKnee : LKnee;
        g.tube(x, 0, 6.85, 7.35, 0.3, 0.3, 2.5, 16, 3, body, {Chest, shoulder}, 0);
        g.tube(x, 0, 5.0, 6.9, 0.22, 0.22, 2.0, 16, 10, body, {Chest, shoulder, elbow}, 10);
        g.tube(x, 0, 4.55, 5.95, 0.2, 0.2, 2.0, 16, 8, body, {shoulder, elbow}, 11);
        g.tube(x, 0.02, 4.15, 4.55, 0.14, 0.2, 4.0, 12, 2, trim, {elbow}, 12);  // hand
        const double lx = side ? -0.42 : 0.42;
        g.tube(lx, 0, 2.2, 4.3, 0.3, 0.3, 2.0, 16, 12, body, {Hips, hip, knee}, 2);
        g.tube(lx, 0, 0.35, 2.4, 0.26, 0.26, 2.0, 16, 12, body, {hip, knee}, 7);
        g.tube(lx, 0.18, 0.0, 0.35, 0.28, 0.45, 4.0, 16, 2, trim, {knee}, 13);  // foot
    }
    // The chest panel: a thin slab on the chest front, hinged at its lower edge.
    const int panelFirst = int(g.points.size());
    g.tube(0, 0.5, 6.2, 7.0, 0.45, 0.05, 6.0, 16, 3, trim, {Chest}, 4);
    const int panelEnd = int(g.points.size());

    fbx::Node* meshNode = s.createNode("RobotBody", robot);
    fbx::Mesh* mesh = s.createMesh("RobotBody", meshNode);
    mesh->controlPoints = g.points;
    for (const auto& poly : g.polygons)
        mesh->addPolygon(poly);
    fbx::LayerElement<glm::dvec3> normals;
    normals.mapping = fbx::Mapping::ByControlPoint;
    normals.direct = g.normals;
    mesh->normals.push_back(std::move(normals));
    fbx::LayerElement<glm::dvec2> uvs;
    uvs.name = "map1";
    uvs.mapping = fbx::Mapping::ByControlPoint;
    uvs.direct = g.uvs;
    mesh->uvs.push_back(std::move(uvs));
    fbx::LayerElement<int> materialElement;
    materialElement.mapping = fbx::Mapping::ByPolygon;
    materialElement.reference = fbx::Reference::IndexToDirect;
    materialElement.index = g.polygonMaterial;
    mesh->materials.push_back(std::move(materialElement));

    fbx::Material* paint = s.createMaterial("RobotPaint");
    paint->diffuseColor = {0.7, 0.72, 0.75};
    paint->textures["DiffuseColor"].push_back(s.createTexture("RobotDiffuse", "robot_diffuse.tga"));
    fbx::Material* panel = s.createMaterial("RobotPanel");
    panel->diffuseColor = {0.15, 0.4, 0.9};
    panel->textures["DiffuseColor"].push_back(s.createTexture("PanelDiffuse", "panel.png"));
    meshNode->materials = {paint, panel};

    // Skin: one cluster per joint, bound where the root node places the robot.
    fbx::Skin* skin = s.createSkin(mesh);
    skin->name = "RobotSkin";
    skin->type = fbx::SkinningType::Linear;
    fbx::Cluster* clusters[BoneCount];
    for (int i = 0; i < BoneCount; ++i) {
        clusters[i] = s.createCluster(skin, joints[i]);
        clusters[i]->mode = fbx::LinkMode::Normalize;
        clusters[i]->transform = placement;
        clusters[i]->transformLink = placement * glm::translate(glm::dmat4(1.0), kBones[i].joint);
    }
    const auto weights = skinWeights(g);
    for (std::size_t i = 0; i < weights.size(); ++i)
        for (const auto& [bone, w] : weights[i]) {
            clusters[bone]->indices.push_back(int(i));
            clusters[bone]->weights.push_back(w);
        }

    // Blend shape: the panel swings 80 degrees forward and down about its lower front edge.
    fbx::BlendShape* blend = s.createBlendShape(mesh);
    blend->name = "RobotShapes";
    fbx::BlendShapeChannel* channel = s.createChannel(blend, "PanelOpen");
    fbx::Shape* open = s.createShape(channel, 100.0);
    open->name = "PanelOpen";
    const double angle = 80.0 * kPi / 180.0;
    const glm::dvec2 hinge(6.2, 0.55);  // (y, z)
    for (int i = panelFirst; i < panelEnd; ++i) {
        glm::dvec4& p = open->controlPoints[std::size_t(i)];
        const double dy = p.y - hinge.x, dz = p.z - hinge.y;
        p.y = hinge.x + dy * std::cos(angle) - dz * std::sin(angle);
        p.z = hinge.y + dy * std::sin(angle) + dz * std::cos(angle);
    }

    // Animation: two walk cycles in place, the panel opening in the second second.
    fbx::AnimStack* stack = s.createStack("Take 001");
    stack->localStart = 0;
    stack->localStop = stop;
    fbx::AnimLayer* layer = s.createLayer(stack, "BaseLayer");
    s.takes.push_back({"Take 001", 0, stop});

    auto animate = [&](fbx::Node* node, const char* property, double (*f)(double, int)) {
        for (int c = 0; c < 3; ++c)
            sample(*s.createCurve(layer, node, property, c), kTakeSeconds, 2, f, c);
    };
    animate(joints[Hips], "Lcl Translation",
            [](double t, int c) { return c == 1 ? 4.6 + 0.12 * std::cos(2.0 * phase(t)) : 0.0; });
    animate(joints[Hips], "Lcl Rotation", [](double t, int c) { return c == 1 ? 6.0 * std::sin(phase(t)) : 0.0; });
    animate(joints[Chest], "Lcl Rotation", [](double t, int c) { return c == 1 ? -8.0 * std::sin(phase(t)) : 0.0; });
    animate(joints[Head], "Lcl Rotation", [](double t, int c) {
        return c == 1 ? 10.0 * std::sin(0.5 * phase(t)) : c == 0 ? 4.0 * std::sin(2.0 * phase(t)) : 0.0;
    });
    // Rotation about +x swings a hanging limb backwards.
    animate(joints[LHip], "Lcl Rotation", [](double t, int c) { return c == 0 ? -25.0 * std::sin(phase(t)) : 0.0; });
    animate(joints[RHip], "Lcl Rotation", [](double t, int c) { return c == 0 ? 25.0 * std::sin(phase(t)) : 0.0; });
    animate(joints[LKnee], "Lcl Rotation",
            [](double t, int c) { return c == 0 ? 5.0 + 40.0 * std::max(0.0, std::sin(phase(t) - 1.2)) : 0.0; });
    animate(joints[RKnee], "Lcl Rotation",
            [](double t, int c) { return c == 0 ? 5.0 + 40.0 * std::max(0.0, std::sin(phase(t) + kPi - 1.2)) : 0.0; });
    animate(joints[LShoulder], "Lcl Rotation", [](double t, int c) {
        return c == 0 ? 20.0 * std::sin(phase(t)) : c == 2 ? 6.0 : 0.0;
    });
    animate(joints[RShoulder], "Lcl Rotation", [](double t, int c) {
        return c == 0 ? -20.0 * std::sin(phase(t)) : c == 2 ? -6.0 : 0.0;
    });
    animate(joints[LElbow], "Lcl Rotation",
            [](double t, int c) { return c == 0 ? -20.0 - 12.0 * std::max(0.0, -std::sin(phase(t))) : 0.0; });
    animate(joints[RElbow], "Lcl Rotation",
            [](double t, int c) { return c == 0 ? -20.0 - 12.0 * std::max(0.0, std::sin(phase(t))) : 0.0; });

    fbx::AnimCurve* percent = s.createCurve(layer, channel, "DeformPercent", 0);
    const double keys[][2] = {{0.0, 0.0}, {1.0, 0.0}, {2.0, 100.0}, {3.0, 100.0}, {4.0, 0.0}};
    for (const auto& k : keys) {
        percent->times.push_back(fbx::Time(k[0] * 30) * (fbx::kUnitsPerSecond / 30));
        percent->values.push_back(float(k[1]));
    }
    return scene;
}

bool writeRobot(const std::string& path)
{
    const std::string tmp = path + ".tmp";
    std::string error;
    if (!makeDirs(std::filesystem::path(path).parent_path().string()))
        return false;
    if (!fbx::exportScene(*buildRobot(), tmp, error)) {
        std::fprintf(stderr, "assetgen: %s\n", error.c_str());
        return false;
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::fprintf(stderr, "assetgen: cannot rename %s: %s\n", tmp.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace assetgen
