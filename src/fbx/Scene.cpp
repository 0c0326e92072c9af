// The scene core: ownership, builders, time, curves and the node transform chain.
#include "fbx/Fbx.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace fbx {

const std::string Scene::kTranslation = "Lcl Translation", Scene::kRotation = "Lcl Rotation",
                  Scene::kScaling = "Lcl Scaling";

// ---------------------------------------------------------------------------------------------
// Time

double framesPerSecond(TimeMode mode, double customFrameRate)
{
    switch (mode) {
    case TimeMode::Frames120: return 120.0;
    case TimeMode::Frames100: return 100.0;
    case TimeMode::Frames60: return 60.0;
    case TimeMode::Frames50: return 50.0;
    case TimeMode::Frames48: return 48.0;
    case TimeMode::Frames30:
    case TimeMode::Frames30Drop: return 30.0;
    case TimeMode::NtscDropFrame:
    case TimeMode::NtscFullFrame: return 30000.0 / 1001.0;
    case TimeMode::Pal: return 25.0;
    case TimeMode::Frames24: return 24.0;
    case TimeMode::Frames1000: return 1000.0;
    case TimeMode::FilmFullFrame: return 24000.0 / 1001.0;
    case TimeMode::Custom:
        // A broken custom rate must not turn into a zero or negative frame.
        return (std::isfinite(customFrameRate) && customFrameRate > 0.0) ? customFrameRate : 30.0;
    case TimeMode::Frames96: return 96.0;
    case TimeMode::Frames72: return 72.0;
    case TimeMode::Frames59_94: return 60000.0 / 1001.0;
    case TimeMode::Default: return 30.0;
    }
    return 30.0;
}

Time frameDuration(TimeMode mode, double customFrameRate)
{
    // Exact integer arithmetic for the fixed rates so that halving and counting stay exact.
    switch (mode) {
    case TimeMode::NtscDropFrame:
    case TimeMode::NtscFullFrame: return kUnitsPerSecond * 1001 / 30000;
    case TimeMode::FilmFullFrame: return kUnitsPerSecond * 1001 / 24000;
    case TimeMode::Frames59_94: return kUnitsPerSecond * 1001 / 60000;
    case TimeMode::Custom: {
        double d = double(kUnitsPerSecond) / framesPerSecond(mode, customFrameRate);
        return std::max<Time>(1, Time(std::min(d, double(kUnitsPerSecond) * 1e6)));
    }
    default: return kUnitsPerSecond / Time(framesPerSecond(mode, customFrameRate));
    }
}

std::int64_t frameCount(Time t, TimeMode mode, double customFrameRate)
{
    return t / frameDuration(mode, customFrameRate);
}

// ---------------------------------------------------------------------------------------------
// Layers

const AnimCurve* AnimLayer::curve(const void* object, const std::string& property, int channel) const
{
    if (channel < 0 || channel > 2)
        return nullptr;
    auto it = curves.find({object, property});
    return it == curves.end() ? nullptr : it->second[std::size_t(channel)];
}

double AnimLayer::weightAt(Time t) const
{
    const double w = weightCurve ? weightCurve->evaluate(t) : weight;
    return std::isfinite(w) ? w / 100.0 : 0.0;
}

// ---------------------------------------------------------------------------------------------
// Transforms

namespace {

glm::dmat4 axisRotation(int axis, double degrees)
{
    glm::dvec3 a(0.0);
    a[axis] = 1.0;
    return glm::rotate(glm::dmat4(1.0), glm::radians(degrees), a);
}

// The order names the axis applied first: XYZ is Rz * Ry * Rx.
glm::dmat4 eulerMatrix(const glm::dvec3& deg, RotationOrder order)
{
    static constexpr int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    int o = int(order);
    if (o < 0 || o > 5)
        o = 0;
    const int* a = kAxes[o];
    // A zero angle turns nothing: most nodes turn about fewer than three axes.
    glm::dmat4 m(1.0);
    for (int i = 2; i >= 0; --i)
        if (deg[a[i]] != 0.0)
            m = m * axisRotation(a[i], deg[a[i]]);
    return m;
}

glm::dmat4 translate(const glm::dvec3& v) { return glm::translate(glm::dmat4(1.0), v); }

// The rotation of a matrix's linear part (columns made orthonormal, first column first) and
// what is left of it once that rotation is taken out.
glm::dmat3 rotationOf(const glm::dmat3& m)
{
    glm::dvec3 x = m[0], y = m[1];
    auto unit = [](glm::dvec3 v, glm::dvec3 fallback) {
        const double l = glm::length(v);
        return l > 1e-300 && std::isfinite(l) ? v / l : fallback;
    };
    x = unit(x, {1, 0, 0});
    y = unit(y - glm::dot(y, x) * x,
             std::abs(x.x) < 0.9 ? glm::normalize(glm::cross(x, {1, 0, 0})) : glm::normalize(glm::cross(x, {0, 1, 0})));
    glm::dvec3 z = glm::cross(x, y);
    return glm::dmat3(x, y, z);
}

}  // namespace

glm::dmat4 composeTRS(const glm::dvec3& t, const glm::dvec3& eulerDegrees, const glm::dvec3& s, RotationOrder order)
{
    return translate(t) * eulerMatrix(eulerDegrees, order) * glm::scale(glm::dmat4(1.0), s);
}

namespace {

using BlendMode = AnimLayer::BlendMode;

// A node's transform properties as the layers blended so far leave them: translation, Euler
// angles and scaling, and the turn of the layers that compose rotations, applied after the
// Euler angles.
struct Blended {
    glm::dvec3 translation, euler, scaling;
    glm::dmat3 turn{1.0};
    bool composed = false;  // some layer composed its rotation
};

// What one layer holds for one transform property: its value and the channels it animates.
struct LayerValue {
    glm::dvec3 value;
    bool has[3];
};

// The layer's value of the node's property at the time; false when the layer leaves the
// property alone. A channel without a curve or a held value keeps `below`, or no turn where
// `noTurn` (a rotation above the base layer).
bool layerValue(const AnimLayer& layer, const Node& node, const std::string& property, const glm::dvec3& below,
                bool noTurn, Time t, LayerValue& out)
{
    static const std::array<const AnimCurve*, 3> kNone{};
    const auto key = std::make_pair(static_cast<const void*>(&node), property);
    const auto found = layer.curves.find(key);
    const auto& curves = found == layer.curves.end() ? kNone : found->second;
    const auto held = layer.channelValues.find(key);
    const bool holds = held != layer.channelValues.end();
    if (!curves[0] && !curves[1] && !curves[2] && !holds)
        return false;
    for (int c = 0; c < 3; ++c) {
        const AnimCurve* curve = curves[std::size_t(c)];
        out.has[c] = curve || holds;
        out.value[c] = curve ? curve->evaluate(t) : holds ? held->second[c] : noTurn ? 0.0 : below[c];
    }
    return true;
}

// One channel of a layer blended into what the layers below gave it. Scalings that multiply
// override from 1 and add as powers of the layer's value.
double blendChannel(double below, double value, double w, BlendMode mode, bool multiply)
{
    switch (mode) {
    case BlendMode::Additive:
        if (multiply)
            return below * (value > 0.0 ? std::pow(value, w) : 1.0 + (value - 1.0) * w);
        return below + value * w;
    case BlendMode::Override: return (multiply ? 1.0 : 0.0) * (1.0 - w) + value * w;
    case BlendMode::OverridePassthrough: return below * (1.0 - w) + value * w;
    }
    return below;
}

// A rotation above the base layer blends as a rotation when its layer composes rotations, or
// overrides rotations that a layer below composed.
bool blendsAsRotation(const AnimLayer& layer, BlendMode mode, bool composedBelow)
{
    return !layer.rotationByChannel || (composedBelow && mode != BlendMode::Additive);
}

// The layer's turn scaled by its weight: after the turns below (additive), or in place of the
// whole rotation below, from no turn (override) or from that rotation (pass-through).
void blendRotation(Blended& b, const glm::dvec3& euler, double w, BlendMode mode, RotationOrder order)
{
    const glm::dquat identity(1, 0, 0, 0);
    const glm::dquat q = glm::quat_cast(glm::dmat3(eulerMatrix(euler, order)));
    if (mode == BlendMode::Additive) {
        b.turn = b.turn * glm::mat3_cast(glm::slerp(identity, q, w));
    } else {
        const glm::dquat from =
            mode == BlendMode::Override ? identity : glm::quat_cast(glm::dmat3(eulerMatrix(b.euler, order)) * b.turn);
        b.euler = glm::dvec3(0.0);
        b.turn = glm::mat3_cast(glm::slerp(from, q, w));
    }
    b.composed = true;
}

// One layer blended into what the layers below it gave the node, property by property.
void blendLayer(Blended& b, const AnimLayer& layer, bool base, const Node& node, Time t, RotationOrder order)
{
    // The base layer blends from the node's own values: override with pass-through.
    const BlendMode mode = base ? BlendMode::OverridePassthrough : layer.blendMode;
    const std::string* names[3] = {&Scene::kTranslation, &Scene::kRotation, &Scene::kScaling};
    glm::dvec3* properties[3] = {&b.translation, &b.euler, &b.scaling};
    double w = -1.0;  // evaluated once the layer turns out to animate the node
    for (int p = 0; p < 3; ++p) {
        const bool turnAbove = p == 1 && !base;
        glm::dvec3& out = *properties[p];
        LayerValue v;
        if (!layerValue(layer, node, *names[p], out, turnAbove, t, v))
            continue;
        if (w < 0.0)
            w = layer.weightAt(t);
        if (turnAbove && blendsAsRotation(layer, mode, b.composed)) {
            blendRotation(b, v.value, w, mode, order);
            continue;
        }
        const bool multiply = p == 2 && !layer.scaleAdditive;
        for (int c = 0; c < 3; ++c)
            if (v.has[c])
                out[c] = blendChannel(out[c], v.value[c], w, mode, multiply);
    }
}

// The node's properties with every playing layer of the stack blended in, from the base up.
Blended blendLayers(const AnimStack* stack, const Node& node, Time t, RotationOrder order)
{
    Blended b{node.translation, node.rotation, node.scaling};
    if (!stack)
        return b;
    const std::vector<AnimLayer*>& layers = stack->layers;
    const bool anySolo = std::any_of(layers.begin(), layers.end(), [](const AnimLayer* l) { return l && l->solo; });
    for (std::size_t li = 0; li < layers.size(); ++li) {
        const AnimLayer* layer = layers[li];
        // Soloed layers play over the base layer alone.
        if (!layer || layer->mute || (anySolo && li > 0 && !layer->solo))
            continue;
        blendLayer(b, *layer, li == 0, node, t, order);
    }
    return b;
}

// Pre-rotation x rotation x inverse post-rotation. Pre- and post-rotation are always XYZ; only
// the animated rotation follows the order. Most nodes have neither: zero ones are left out.
glm::dmat3 inRotationSpace(const Node& node, const glm::dmat3& rotation)
{
    const glm::dvec3 none(0.0);
    glm::dmat3 r = rotation;
    if (node.preRotation != none)
        r = glm::dmat3(eulerMatrix(node.preRotation, RotationOrder::XYZ)) * r;
    if (node.postRotation != none)
        r = r * glm::transpose(glm::dmat3(eulerMatrix(node.postRotation, RotationOrder::XYZ)));
    return r;
}

// T * Roff * Rp * R * Rp^-1 * Soff * Sp * S * Sp^-1, each step applied to the product so far.
// Offsets and pivots are mostly zero: those steps are left out.
glm::dmat4 localMatrix(const Node& node, const glm::dvec3& T, const glm::dmat3& R, const glm::dvec3& S)
{
    glm::dmat4 m = translate(T);
    const auto shift = [&m](const glm::dvec3& v) {
        if (v != glm::dvec3(0.0))
            m = glm::translate(m, v);
    };
    shift(node.rotationOffset);
    shift(node.rotationPivot);
    m = m * glm::dmat4(R);
    shift(-node.rotationPivot);
    shift(node.scalingOffset);
    shift(node.scalingPivot);
    m = glm::scale(m, S);
    shift(-node.scalingPivot);
    return m;
}

}  // namespace

Scene::LocalPose Scene::evaluateLocalPose(const Node& node, Time t) const
{
    const RotationOrder order = node.rotationActive ? node.rotationOrder : RotationOrder::XYZ;
    const Blended b = blendLayers(currentStack, node, t, order);
    LocalPose pose;
    pose.scaling = b.scaling;
    pose.rotation = glm::dmat3(eulerMatrix(b.euler, order)) * b.turn;
    if (node.rotationActive)
        pose.rotation = inRotationSpace(node, pose.rotation);
    pose.matrix = localMatrix(node, b.translation, pose.rotation, b.scaling);
    return pose;
}

glm::dmat4 Scene::evaluateLocalTransform(const Node& node, Time t) const { return evaluateLocalPose(node, t).matrix; }

glm::dmat4 Scene::evaluateGlobalTransform(const Node& node, Time t) const
{
    return GlobalTransforms(*this, t).of(node);
}

namespace {

// A node's global transform from its parent's global transform and own scaling, the way the
// node's inherit type takes them.
glm::dmat4 inherit(const glm::dmat4& parent, const glm::dvec3& parentScaling, const Scene::LocalPose& local,
                   InheritType type)
{
    if (type == InheritType::RSrs)
        return parent * local.matrix;
    const glm::dmat3 parentLinear(parent);
    glm::dmat3 linear;
    if (type == InheritType::Rrs) {
        // The parent's own scaling is taken out; a zero scale has nothing to undo.
        glm::dvec3 undo;
        for (int c = 0; c < 3; ++c)
            undo[c] = parentScaling[c] != 0.0 ? 1.0 / parentScaling[c] : 0.0;
        linear = parentLinear * glm::dmat3(glm::scale(glm::dmat4(1.0), undo)) * glm::dmat3(local.matrix);
    } else {
        // The parent's rotation joins the node's; its scale and shear act on the node's axes.
        const glm::dmat3 rotation = rotationOf(parentLinear);
        const glm::dmat3 stretch = glm::transpose(rotation) * parentLinear;
        const glm::dmat3 ownStretch = glm::transpose(local.rotation) * glm::dmat3(local.matrix);
        linear = rotation * local.rotation * stretch * ownStretch;
    }
    glm::dmat4 global(linear);
    global[3] = parent * local.matrix[3];
    return global;
}

}  // namespace

GlobalTransforms::GlobalTransforms(const Scene& scene, Time t) : mScene(scene), mTime(t) {}

glm::dmat4 GlobalTransforms::of(const Node& node)
{
    if (const auto found = mPlaced.find(&node); found != mPlaced.end())
        return found->second.global;
    // The chain up to the nearest ancestor already placed; bounded, so a hand-made cycle must
    // not hang.
    mChain.assign(1, &node);
    const Placed* above = nullptr;
    std::size_t guard = mScene.nodes.size() + 1;
    const Node* p = node.parent;
    for (; p && guard; p = p->parent, --guard) {
        if (const auto found = mPlaced.find(p); found != mPlaced.end()) {
            above = &found->second;
            break;
        }
        mChain.push_back(p);
    }
    // A chain cut short by the guard has its top inside a cycle: placed, but not kept, since its
    // ancestors' placing depends on where the cut fell.
    const bool keep = !p || above;
    Placed placed;
    for (auto it = mChain.rbegin(); it != mChain.rend(); ++it) {
        const Scene::LocalPose local = mScene.evaluateLocalPose(**it, mTime);
        placed.global = above ? inherit(above->global, above->scaling, local, (*it)->inheritType) : local.matrix;
        placed.scaling = local.scaling;
        above = keep ? &(mPlaced[*it] = placed) : &placed;
    }
    return placed.global;
}

glm::dmat4 Scene::geometricOffset(const Node& node)
{
    return composeTRS(node.geometricTranslation, node.geometricRotation, node.geometricScaling);
}

// ---------------------------------------------------------------------------------------------
// Geometry

long Mesh::elementSlot(Mapping mapping, int p, int k) const
{
    switch (mapping) {
    case Mapping::ByControlPoint: return polygonVertex(p, k);
    case Mapping::ByPolygonVertex: return polygonStarts[std::size_t(p)] + k;
    case Mapping::ByPolygon: return p;
    case Mapping::AllSame: return 0;
    default: return -1;
    }
}

glm::dvec3 Mesh::polygonVertexNormal(int p, int k) const
{
    if (normals.empty() || p < 0 || p >= polygonCount() || k < 0 || k >= polygonSize(p))
        return glm::dvec3(0.0);
    return normals[0].at(elementSlot(normals[0].mapping, p, k));
}

glm::dvec2 Mesh::polygonVertexUV(int p, int k, int element) const
{
    if (element < 0 || std::size_t(element) >= uvs.size() || p < 0 || p >= polygonCount() || k < 0 ||
        k >= polygonSize(p))
        return glm::dvec2(0.0);
    const LayerElement<glm::dvec2>& e = uvs[std::size_t(element)];
    return e.at(elementSlot(e.mapping, p, k));
}

int Mesh::polygonMaterial(int p) const
{
    if (materials.empty())
        return 0;
    const LayerElement<int>& e = materials[0];
    long i = -1;
    if (e.mapping == Mapping::AllSame)
        i = 0;
    else if (e.mapping == Mapping::ByPolygon)
        i = p;
    else
        return 0;
    if (i < 0 || p < 0 || p >= polygonCount())
        return -1;
    if (e.reference != Reference::Direct) {
        if (std::size_t(i) >= e.index.size())
            return -1;
        i = e.index[std::size_t(i)];
        if (e.direct.empty())
            return int(i);
    }
    if (i < 0 || std::size_t(i) >= e.direct.size())
        return -1;
    return e.direct[std::size_t(i)];
}

void Mesh::addPolygon(const std::vector<int>& corners)
{
    if (polygonStarts.empty())
        polygonStarts.push_back(int(polygonVertices.size()));
    polygonVertices.insert(polygonVertices.end(), corners.begin(), corners.end());
    polygonStarts.push_back(int(polygonVertices.size()));
}

// ---------------------------------------------------------------------------------------------
// Scene and builders

template <class T>
T* Scene::make()
{
    auto owned = std::make_shared<T>();
    T* p = owned.get();
    p->id = mNextId++;
    mOwned.push_back(std::move(owned));
    return p;
}

Scene::Scene()
{
    mRoot = make<Node>();
    mRoot->name = "RootNode";
    mRoot->id = 0;  // the file format's id of the root
    nodes.push_back(mRoot);
}

Node* Scene::createNode(const std::string& name, Node* parent)
{
    Node* n = make<Node>();
    n->name = name;
    // Without a parent the node hangs under the root, like every object of a file.
    n->parent = parent ? parent : mRoot;
    n->parent->children.push_back(n);
    nodes.push_back(n);
    return n;
}

Mesh* Scene::createMesh(const std::string& name, Node* node)
{
    Mesh* m = make<Mesh>();
    m->name = name;
    useMesh(node, m);
    meshes.push_back(m);
    return m;
}

void Scene::useMesh(Node* node, Mesh* mesh)
{
    if (!node || !mesh || node->mesh == mesh)
        return;
    if (Mesh* old = node->mesh)
        old->nodes.erase(std::remove(old->nodes.begin(), old->nodes.end(), node), old->nodes.end());
    node->mesh = mesh;
    node->attribute = AttributeType::Mesh;
    mesh->nodes.push_back(node);
}

Material* Scene::createMaterial(const std::string& name)
{
    Material* m = make<Material>();
    m->name = name;
    materials.push_back(m);
    return m;
}

Texture* Scene::createTexture(const std::string& name, const std::string& fileName)
{
    Texture* t = make<Texture>();
    t->name = name;
    t->fileName = fileName;
    textures.push_back(t);
    return t;
}

Skin* Scene::createSkin(Mesh* mesh)
{
    Skin* s = make<Skin>();
    if (mesh)
        mesh->skins.push_back(s);
    return s;
}

Cluster* Scene::createCluster(Skin* skin, Node* link)
{
    Cluster* c = make<Cluster>();
    c->link = link;
    if (link)
        c->name = link->name;
    if (skin)
        skin->clusters.push_back(c);
    return c;
}

BlendShape* Scene::createBlendShape(Mesh* mesh)
{
    BlendShape* b = make<BlendShape>();
    if (mesh)
        mesh->blendShapes.push_back(b);
    return b;
}

BlendShapeChannel* Scene::createChannel(BlendShape* blendShape, const std::string& name)
{
    BlendShapeChannel* c = make<BlendShapeChannel>();
    c->name = name;
    if (blendShape)
        blendShape->channels.push_back(c);
    return c;
}

Shape* Scene::createShape(BlendShapeChannel* channel, double fullWeight)
{
    Shape* s = make<Shape>();
    if (!channel)
        return s;
    channel->shapes.push_back(s);
    channel->fullWeights.push_back(fullWeight);
    s->name = channel->name;
    // A new target starts as its mesh's base shape: callers then move some points.
    for (const Mesh* m : meshes)
        for (const BlendShape* b : m->blendShapes)
            if (std::find(b->channels.begin(), b->channels.end(), channel) != b->channels.end()) {
                s->controlPoints = m->controlPoints;
                return s;
            }
    return s;
}

VertexCache* Scene::createVertexCache(Mesh* mesh)
{
    VertexCache* v = make<VertexCache>();
    if (mesh)
        mesh->vertexCaches.push_back(v);
    return v;
}

Cache* Scene::createCache(VertexCache* deformer)
{
    Cache* c = make<Cache>();
    if (deformer)
        deformer->cache = c;
    caches.push_back(c);
    return c;
}

AnimStack* Scene::createStack(const std::string& name)
{
    auto owned = std::make_shared<AnimStack>();
    AnimStack* s = owned.get();
    mOwned.push_back(std::move(owned));
    s->name = name;
    stacks.push_back(s);
    // The first stack animates the scene until another is chosen.
    if (!currentStack)
        currentStack = s;
    return s;
}

AnimLayer* Scene::createLayer(AnimStack* stack, const std::string& name)
{
    auto owned = std::make_shared<AnimLayer>();
    AnimLayer* l = owned.get();
    mOwned.push_back(std::move(owned));
    l->name = name;
    if (stack)
        stack->layers.push_back(l);
    return l;
}

AnimCurve* Scene::createCurve(AnimLayer* layer, const void* object, const std::string& property, int channel)
{
    auto owned = std::make_shared<AnimCurve>();
    AnimCurve* c = owned.get();
    mOwned.push_back(std::move(owned));
    if (layer && channel >= 0 && channel <= 2)
        layer->curves[{object, property}][std::size_t(channel)] = c;
    return c;
}

AnimStack* Scene::findStack(const std::string& name) const
{
    for (AnimStack* s : stacks)
        if (s->name == name)
            return s;
    return nullptr;
}

const TakeInfo* Scene::findTake(const std::string& name) const
{
    for (const TakeInfo& t : takes)
        if (t.name == name)
            return &t;
    return nullptr;
}

}  // namespace fbx
