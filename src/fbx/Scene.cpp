// The scene core: ownership, builders, time, curves and the node transform chain.
#include "fbx/Fbx.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace fbx {

// ---------------------------------------------------------------------------------------------
// Time

double framesPerSecond(TimeMode mode, double customFrameRate) {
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

Time frameDuration(TimeMode mode, double customFrameRate) {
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

std::int64_t frameCount(Time t, TimeMode mode, double customFrameRate) {
    return t / frameDuration(mode, customFrameRate);
}

// ---------------------------------------------------------------------------------------------
// Curves

double AnimCurve::evaluate(Time t) const {
    const std::size_t n = std::min(times.size(), values.size());
    if (n == 0) return defaultValue;
    if (t <= times[0]) return values[0];
    if (t >= times[n - 1]) return values[n - 1];
    // First key strictly after t; the segment starts one before it.
    std::size_t hi = std::size_t(std::upper_bound(times.begin(), times.begin() + std::ptrdiff_t(n), t) - times.begin());
    hi = std::clamp<std::size_t>(hi, 1, n - 1);  // keys out of order must still stay in range
    std::size_t i = hi - 1;
    Interp mode = i < interp.size() ? interp[i] : Interp::Linear;
    const double t0 = double(times[i]), t1 = double(times[hi]);
    const double v0 = values[i], v1 = values[hi];
    if (mode == Interp::Constant || t1 <= t0) return v0;
    const double u = (double(t) - t0) / (t1 - t0);
    if (mode == Interp::Linear) return v0 + (v1 - v0) * u;
    // Cubic: Hermite with automatic (Catmull-Rom) slopes, flat at the ends; the file's own
    // tangents are not kept.
    auto slope = [&](std::size_t k) {
        if (k == 0 || k + 1 >= n) return 0.0;
        const double dt = double(times[k + 1]) - double(times[k - 1]);
        return dt > 0.0 ? (double(values[k + 1]) - double(values[k - 1])) / dt : 0.0;
    };
    const double m0 = slope(i) * (t1 - t0), m1 = slope(hi) * (t1 - t0);
    const double u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * v0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * v1 + (u3 - u2) * m1;
}

const AnimCurve* AnimLayer::curve(const void* object, const std::string& property, int channel) const {
    if (channel < 0 || channel > 2) return nullptr;
    auto it = curves.find({object, property});
    return it == curves.end() ? nullptr : it->second[std::size_t(channel)];
}

// ---------------------------------------------------------------------------------------------
// Transforms

namespace {

glm::dmat4 axisRotation(int axis, double degrees) {
    glm::dvec3 a(0.0);
    a[axis] = 1.0;
    return glm::rotate(glm::dmat4(1.0), glm::radians(degrees), a);
}

// The order names the axis applied first: XYZ is Rz * Ry * Rx.
glm::dmat4 eulerMatrix(const glm::dvec3& deg, RotationOrder order) {
    static constexpr int kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    int o = int(order);
    if (o < 0 || o > 5) o = 0;
    const int* a = kAxes[o];
    return axisRotation(a[2], deg[a[2]]) * axisRotation(a[1], deg[a[1]]) * axisRotation(a[0], deg[a[0]]);
}

glm::dmat4 translate(const glm::dvec3& v) { return glm::translate(glm::dmat4(1.0), v); }

}  // namespace

glm::dmat4 composeTRS(const glm::dvec3& t, const glm::dvec3& eulerDegrees, const glm::dvec3& s, RotationOrder order) {
    return translate(t) * eulerMatrix(eulerDegrees, order) * glm::scale(glm::dmat4(1.0), s);
}

glm::dmat4 Scene::evaluateLocalTransform(const Node& node, Time t) const {
    glm::dvec3 T = node.translation, R = node.rotation, S = node.scaling;
    if (currentStack) {
        auto animate = [&](glm::dvec3& v, const char* property) {
            for (int c = 0; c < 3; ++c) {
                for (const AnimLayer* layer : currentStack->layers) {
                    if (!layer) continue;
                    if (const AnimCurve* curve = layer->curve(&node, property, c)) {
                        v[c] = curve->evaluate(t);
                        break;
                    }
                }
            }
        };
        animate(T, "Lcl Translation");
        animate(R, "Lcl Rotation");
        animate(S, "Lcl Scaling");
    }
    const glm::dmat4 Rp = translate(node.rotationPivot), Sp = translate(node.scalingPivot);
    // Pre- and post-rotation are always XYZ; only the animated rotation follows the order.
    const glm::dmat4 Rpre = eulerMatrix(node.preRotation, RotationOrder::XYZ);
    const glm::dmat4 Rpost = eulerMatrix(node.postRotation, RotationOrder::XYZ);
    return translate(T) * translate(node.rotationOffset) * Rp * Rpre * eulerMatrix(R, node.rotationOrder) *
           glm::transpose(Rpost) * translate(-node.rotationPivot) * translate(node.scalingOffset) * Sp *
           glm::scale(glm::dmat4(1.0), S) * translate(-node.scalingPivot);
}

glm::dmat4 Scene::evaluateGlobalTransform(const Node& node, Time t) const {
    glm::dmat4 m = evaluateLocalTransform(node, t);
    // Bounded walk: a hand-made cycle must not hang.
    std::size_t guard = nodes.size() + 1;
    for (const Node* p = node.parent; p && guard; p = p->parent, --guard) m = evaluateLocalTransform(*p, t) * m;
    return m;
}

glm::dmat4 Scene::geometricOffset(const Node& node) {
    return composeTRS(node.geometricTranslation, node.geometricRotation, node.geometricScaling);
}

// ---------------------------------------------------------------------------------------------
// Geometry

long Mesh::elementSlot(Mapping mapping, int p, int k) const {
    switch (mapping) {
    case Mapping::ByControlPoint: return polygonVertex(p, k);
    case Mapping::ByPolygonVertex: return polygonStarts[std::size_t(p)] + k;
    case Mapping::ByPolygon: return p;
    case Mapping::AllSame: return 0;
    default: return -1;
    }
}

glm::dvec3 Mesh::polygonVertexNormal(int p, int k) const {
    if (normals.empty() || p < 0 || p >= polygonCount() || k < 0 || k >= polygonSize(p)) return glm::dvec3(0.0);
    return normals[0].at(elementSlot(normals[0].mapping, p, k));
}

glm::dvec2 Mesh::polygonVertexUV(int p, int k, int element) const {
    if (element < 0 || std::size_t(element) >= uvs.size() || p < 0 || p >= polygonCount() || k < 0 ||
        k >= polygonSize(p))
        return glm::dvec2(0.0);
    const LayerElement<glm::dvec2>& e = uvs[std::size_t(element)];
    return e.at(elementSlot(e.mapping, p, k));
}

int Mesh::polygonMaterial(int p) const {
    if (materials.empty()) return 0;
    const LayerElement<int>& e = materials[0];
    long i = -1;
    if (e.mapping == Mapping::AllSame) i = 0;
    else if (e.mapping == Mapping::ByPolygon) i = p;
    else return 0;
    if (i < 0 || p < 0 || p >= polygonCount()) return -1;
    if (e.reference != Reference::Direct) {
        if (std::size_t(i) >= e.index.size()) return -1;
        i = e.index[std::size_t(i)];
        if (e.direct.empty()) return int(i);
    }
    if (i < 0 || std::size_t(i) >= e.direct.size()) return -1;
    return e.direct[std::size_t(i)];
}

void Mesh::addPolygon(const std::vector<int>& corners) {
    if (polygonStarts.empty()) polygonStarts.push_back(int(polygonVertices.size()));
    polygonVertices.insert(polygonVertices.end(), corners.begin(), corners.end());
    polygonStarts.push_back(int(polygonVertices.size()));
}

// ---------------------------------------------------------------------------------------------
// Scene and builders

template <class T>
T* Scene::make() {
    auto owned = std::make_shared<T>();
    T* p = owned.get();
    p->id = mNextId++;
    mOwned.push_back(std::move(owned));
    return p;
}

Scene::Scene() {
    mRoot = make<Node>();
    mRoot->name = "RootNode";
    mRoot->id = 0;  // the file format's id of the root
    nodes.push_back(mRoot);
}

Node* Scene::createNode(const std::string& name, Node* parent) {
    Node* n = make<Node>();
    n->name = name;
    // Without a parent the node hangs under the root, like every object of a file.
    n->parent = parent ? parent : mRoot;
    n->parent->children.push_back(n);
    nodes.push_back(n);
    return n;
}

Mesh* Scene::createMesh(const std::string& name, Node* node) {
    Mesh* m = make<Mesh>();
    m->name = name;
    useMesh(node, m);
    meshes.push_back(m);
    return m;
}

void Scene::useMesh(Node* node, Mesh* mesh) {
    if (!node || !mesh || node->mesh == mesh) return;
    if (Mesh* old = node->mesh) old->nodes.erase(std::remove(old->nodes.begin(), old->nodes.end(), node), old->nodes.end());
    node->mesh = mesh;
    node->attribute = AttributeType::Mesh;
    mesh->nodes.push_back(node);
}

Material* Scene::createMaterial(const std::string& name) {
    Material* m = make<Material>();
    m->name = name;
    materials.push_back(m);
    return m;
}

Texture* Scene::createTexture(const std::string& name, const std::string& fileName) {
    Texture* t = make<Texture>();
    t->name = name;
    t->fileName = fileName;
    textures.push_back(t);
    return t;
}

Skin* Scene::createSkin(Mesh* mesh) {
    Skin* s = make<Skin>();
    if (mesh) mesh->skins.push_back(s);
    return s;
}

Cluster* Scene::createCluster(Skin* skin, Node* link) {
    Cluster* c = make<Cluster>();
    c->link = link;
    if (link) c->name = link->name;
    if (skin) skin->clusters.push_back(c);
    return c;
}

BlendShape* Scene::createBlendShape(Mesh* mesh) {
    BlendShape* b = make<BlendShape>();
    if (mesh) mesh->blendShapes.push_back(b);
    return b;
}

BlendShapeChannel* Scene::createChannel(BlendShape* blendShape, const std::string& name) {
    BlendShapeChannel* c = make<BlendShapeChannel>();
    c->name = name;
    if (blendShape) blendShape->channels.push_back(c);
    return c;
}

Shape* Scene::createShape(BlendShapeChannel* channel, double fullWeight) {
    Shape* s = make<Shape>();
    if (!channel) return s;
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

VertexCache* Scene::createVertexCache(Mesh* mesh) {
    VertexCache* v = make<VertexCache>();
    if (mesh) mesh->vertexCaches.push_back(v);
    return v;
}

Cache* Scene::createCache(VertexCache* deformer) {
    Cache* c = make<Cache>();
    if (deformer) deformer->cache = c;
    caches.push_back(c);
    return c;
}

AnimStack* Scene::createStack(const std::string& name) {
    auto owned = std::make_shared<AnimStack>();
    AnimStack* s = owned.get();
    mOwned.push_back(std::move(owned));
    s->name = name;
    stacks.push_back(s);
    // The first stack animates the scene until another is chosen.
    if (!currentStack) currentStack = s;
    return s;
}

AnimLayer* Scene::createLayer(AnimStack* stack, const std::string& name) {
    auto owned = std::make_shared<AnimLayer>();
    AnimLayer* l = owned.get();
    mOwned.push_back(std::move(owned));
    l->name = name;
    if (stack) stack->layers.push_back(l);
    return l;
}

AnimCurve* Scene::createCurve(AnimLayer* layer, const void* object, const std::string& property, int channel) {
    auto owned = std::make_shared<AnimCurve>();
    AnimCurve* c = owned.get();
    mOwned.push_back(std::move(owned));
    if (layer && channel >= 0 && channel <= 2) layer->curves[{object, property}][std::size_t(channel)] = c;
    return c;
}

AnimStack* Scene::findStack(const std::string& name) const {
    for (AnimStack* s : stacks)
        if (s->name == name) return s;
    return nullptr;
}

const TakeInfo* Scene::findTake(const std::string& name) const {
    for (const TakeInfo& t : takes)
        if (t.name == name) return &t;
    return nullptr;
}

}  // namespace fbx
