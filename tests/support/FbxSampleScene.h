/*
 * Builds an fbx::Scene in memory and hands it back owned by a unique_ptr. Each object comes from a
 * Scene create call that takes its owner, so the order matters. A node comes before the mesh or
 * cluster that uses it, and the mesh before its skin and blend shape. A channel comes before its
 * shapes, and a stack and layer before their curves. The settings' timeline stop, the curves' last
 * keys and the take all end at kUnitsPerSecond.
 */
#pragma once
// A small scene of every object kind the binary writer stores: the writer tests' subject and a
// fuzz seed.
#include <memory>

#include "fbx/Fbx.h"

namespace fbxsample {

// A flat grid mesh (big enough for deflated arrays) plus a quad and a triangle, a skin and an
// animated blend shape: the parts of the format the character uses.
inline std::unique_ptr<fbx::Scene> sampleScene()
{
    auto s = std::make_unique<fbx::Scene>();
    s->settings.timeMode = fbx::TimeMode::Frames60;
    s->settings.unitScaleFactor = 2.54;
    s->settings.timelineStop = fbx::kUnitsPerSecond;
    fbx::Node* joint = s->createNode("Joint", nullptr);
    joint->attribute = fbx::AttributeType::Skeleton;
    joint->skeletonType = fbx::SkeletonType::LimbNode;
    joint->translation = {1, 2, 3};
    joint->rotation = {10, 20, 30};
    joint->preRotation = {-90, 0, 0};
    joint->rotationOrder = fbx::RotationOrder::ZYX;
    fbx::Node* tip = s->createNode("Tip", joint);
    tip->attribute = fbx::AttributeType::Skeleton;
    tip->skeletonType = fbx::SkeletonType::Effector;
    tip->scaling = {2, 2, 2};
    fbx::Node* body = s->createNode("Body", nullptr);
    fbx::Mesh* mesh = s->createMesh("Body", body);
    // Forty points on an 8×5 grid, with x = i % 8 and y = i / 8, while z rises by 0.5 per point;
    // point 9 is (1, 1, 4.5).
    for (int i = 0; i < 40; ++i)
        mesh->controlPoints.push_back({i % 8, i / 8, 0.5 * i, 1});
    // The quad and the triangle make 7 polygon vertices, matching the 7 normals and 7 UV indices
    // below.
    mesh->addPolygon({0, 1, 9, 8});
    mesh->addPolygon({1, 2, 10});
    body->geometricTranslation = {0, 0, 5};
    fbx::LayerElement<glm::dvec3> normals;
    normals.mapping = fbx::Mapping::ByPolygonVertex;
    normals.direct = {{0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
    mesh->normals.push_back(normals);
    fbx::LayerElement<glm::dvec2> uvs;
    uvs.name = "map1";
    uvs.mapping = fbx::Mapping::ByPolygonVertex;
    uvs.reference = fbx::Reference::IndexToDirect;
    uvs.direct = {{0, 0}, {1, 0}, {1, 1}};
    uvs.index = {0, 1, 2, 0, 2, 1, 0};
    mesh->uvs.push_back(uvs);
    fbx::LayerElement<int> materials;
    materials.mapping = fbx::Mapping::ByPolygon;
    materials.reference = fbx::Reference::IndexToDirect;
    // Mapped by polygon: the quad takes index 1 and the triangle index 0, so the two polygons use
    // different entries of the node's two materials.
    materials.index = {1, 0};
    mesh->materials.push_back(materials);
    fbx::Material* m = s->createMaterial("Paint");
    m->textures["DiffuseColor"].push_back(s->createTexture("Tex", "paint.tga"));
    fbx::Material* trim = s->createMaterial("Trim");
    trim->diffuseColor = {0.1, 0.2, 0.3};
    trim->textures["DiffuseColor"].push_back(s->createTexture("Panel", "panel.png"));
    body->materials = {m, trim};
    fbx::Skin* skin = s->createSkin(mesh);
    fbx::Cluster* c = s->createCluster(skin, joint);
    c->indices = {0, 1};
    c->weights = {1.0, 0.5};
    // A diagonal of 2 in all four places, against a link of translation (1, 2, 3) and a 90° turn
    // about Y.
    c->transform = glm::dmat4(2.0);
    c->transformLink = fbx::composeTRS({1, 2, 3}, {0, 90, 0}, {1, 1, 1});
    fbx::BlendShapeChannel* ch = s->createChannel(s->createBlendShape(mesh), "Open");
    // Two shapes on one channel, at 100 and 50 percent, each moving one control point.
    fbx::Shape* shape = s->createShape(ch, 100.0);
    shape->controlPoints[9].y += 2.0;
    fbx::Shape* further = s->createShape(ch, 50.0);
    further->controlPoints[0].x -= 1.0;
    ch->deformPercent = 12.5;
    fbx::AnimStack* stack = s->createStack("Take 001");
    fbx::AnimLayer* layer = s->createLayer(stack, "Base");
    fbx::AnimCurve* curve = s->createCurve(layer, ch, "DeformPercent", 0);
    curve->times = {0, fbx::kUnitsPerSecond};
    curve->values = {0, 100};
    // One curve per translation axis k = 0, 1, 2, each going from 0 to k at half a second,
    // constant then cubic; the DeformPercent curve runs 0 to 100 over one second.
    for (int k = 0; k < 3; ++k) {
        fbx::AnimCurve* t = s->createCurve(layer, joint, "Lcl Translation", k);
        t->times = {0, fbx::kUnitsPerSecond / 2};
        t->values = {0, float(k)};
        t->interp = {fbx::AnimCurve::Interp::Constant, fbx::AnimCurve::Interp::Cubic};
    }
    s->takes.push_back({"Take 001", 0, fbx::kUnitsPerSecond});
    return s;
}

}  // namespace fbxsample
