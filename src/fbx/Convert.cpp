// Conversions done after import: axis system, unit and triangulation (the per-material split
// has a file of its own).
#include "fbx/Fbx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include <glm/gtc/matrix_transform.hpp>

namespace fbx {

namespace {

// A copy of an element laid out again for `count` slots: visit(f) calls f(source slot) for each
// new slot in order; a source slot the element has no entry for gives a zero / index 0.
template <class T, class Visit>
void relayout(LayerElement<T>& e, std::size_t count, const Visit& visit)
{
    if (e.reference == Reference::Direct) {
        std::vector<T> out;
        out.reserve(count);
        const std::size_t n = e.direct.size();
        visit([&](int from) { out.push_back(from >= 0 && std::size_t(from) < n ? e.direct[std::size_t(from)] : T{}); });
        e.direct = std::move(out);
    } else {
        std::vector<int> out;
        out.reserve(count);
        const std::size_t n = e.index.size();
        visit([&](int from) { out.push_back(from >= 0 && std::size_t(from) < n ? e.index[std::size_t(from)] : 0); });
        e.index = std::move(out);
    }
}

// Re-lays every element of a mesh whose mapping is the given one.
template <class Visit>
void relayoutAll(Mesh& m, Mapping mapping, std::size_t count, const Visit& visit)
{
    for (auto& e : m.normals)
        if (e.mapping == mapping)
            relayout(e, count, visit);
    for (auto& e : m.uvs)
        if (e.mapping == mapping)
            relayout(e, count, visit);
    for (auto& e : m.materials)
        if (e.mapping == mapping)
            relayout(e, count, visit);
}

void triangulateMesh(Mesh& m)
{
    const int polygons = m.polygonCount();
    std::size_t triangles = 0;
    for (int p = 0; p < polygons; ++p)
        triangles += std::size_t(std::max(m.polygonSize(p) - 2, 0));
    // Points and lines have no surface: they are dropped with their element entries.
    auto eachCorner = [&](auto&& f) {
        for (int p = 0; p < polygons; ++p) {
            const int n = m.polygonSize(p), first = m.polygonStarts[std::size_t(p)];
            for (int k = 1; k + 1 < n; ++k) {
                f(first);
                f(first + k);
                f(first + k + 1);
            }
        }
    };
    auto eachPolygon = [&](auto&& f) {
        for (int p = 0; p < polygons; ++p)
            for (int k = m.polygonSize(p) - 2; k > 0; --k)
                f(p);
    };
    relayoutAll(m, Mapping::ByPolygonVertex, 3 * triangles, eachCorner);
    relayoutAll(m, Mapping::ByPolygon, triangles, eachPolygon);
    // Each old array is freed before the next new one is made, which can then reuse its memory.
    std::vector<int> vertices;
    vertices.reserve(3 * triangles);
    eachCorner([&](int c) { vertices.push_back(m.polygonVertices[std::size_t(c)]); });
    m.polygonVertices = std::move(vertices);
    m.polygonStarts.clear();
    m.polygonStarts.shrink_to_fit();
    m.polygonStarts.reserve(triangles + 1);
    for (std::size_t t = 0; t <= triangles; ++t)
        m.polygonStarts.push_back(int(3 * t));
}

// The rotation part of an XYZ Euler matrix (R = Rz * Ry * Rx), in degrees.
glm::dvec3 eulerXYZ(const glm::dmat3& r)
{
    auto at = [&](int row, int col) { return r[col][row]; };
    const double sy = std::clamp(-at(2, 0), -1.0, 1.0);
    double x, y = std::asin(sy), z;
    if (std::abs(sy) < 0.9999999) {
        x = std::atan2(at(2, 1), at(2, 2));
        z = std::atan2(at(1, 0), at(0, 0));
    } else {
        x = std::atan2(-at(1, 2), at(1, 1));
        z = 0.0;
    }
    return glm::degrees(glm::dvec3(x, y, z));
}

// The binding matrices of every cluster follow a change made at the top of the scene.
void premultiplyBindings(const std::vector<Mesh*>& meshes, const glm::dmat4& change)
{
    for (Mesh* m : meshes)
        for (Skin* s : m->skins)
            for (Cluster* c : s->clusters)
                for (glm::dmat4* x : {&c->transform, &c->transformLink, &c->transformAssociateModel})
                    *x = change * *x;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void Scene::triangulate()
{
    for (Mesh* m : meshes)
        triangulateMesh(*m);
}

// Replaces a channel triple by out[i] = scale[i] * in[source[i]] (new curves, so no other user
// of the old ones changes). Layers whose scalings multiply keep their factors unscaled: the
// layers below carry the change.
static void remapCurves(Scene& scene, const void* object, const std::string& property, const int source[3],
                        const double scale[3])
{
    for (AnimStack* stack : scene.stacks)
        for (AnimLayer* layer : stack->layers) {
            if (property == Scene::kScaling && scale[0] == scale[1] && scale[1] == scale[2] &&
                layer != stack->layers[0] && !layer->scaleAdditive &&
                layer->blendMode == AnimLayer::BlendMode::Additive)
                continue;
            if (auto held = layer->channelValues.find({object, property}); held != layer->channelValues.end()) {
                const glm::dvec3 in = held->second;
                for (int i = 0; i < 3; ++i)
                    held->second[i] = scale[i] * in[source[i]];
            }
            auto it = layer->curves.find({object, property});
            if (it == layer->curves.end())
                continue;
            const std::array<const AnimCurve*, 3> old = it->second;
            std::array<const AnimCurve*, 3> out{};
            for (int i = 0; i < 3; ++i) {
                const AnimCurve* in = old[std::size_t(source[i])];
                if (!in)
                    continue;
                AnimCurve* c = scene.createCurve(nullptr, nullptr, property, i);
                *c = *in;
                for (float& v : c->values)
                    v = float(v * scale[i]);
                for (AnimCurve::Tangents& t : c->tangents) {
                    t.rightSlope = float(t.rightSlope * scale[i]);
                    t.nextLeftSlope = float(t.nextLeftSlope * scale[i]);
                }
                c->defaultValue *= scale[i];
                out[std::size_t(i)] = c;
            }
            it->second = out;
        }
}

void Scene::convertAxisSystem(const AxisSystem& target)
{
    const AxisSystem& source = settings.axes;
    if (source == target)
        return;
    auto valid = [](const AxisSystem& a) {
        std::set<int> axes{a.upAxis, a.frontAxis, a.coordAxis};
        return axes == std::set<int>{0, 1, 2};
    };
    if (!valid(source) || !valid(target)) {
        std::fprintf(stderr, "FBX: axis system with repeated axes left unconverted\n");
        return;
    }
    // Basis of (coord, up, front) in each system; M maps the source's onto the target's.
    auto basis = [](const AxisSystem& a) {
        glm::dmat3 b(0.0);
        b[0][a.coordAxis] = a.coordSign < 0 ? -1.0 : 1.0;
        b[1][a.upAxis] = a.upSign < 0 ? -1.0 : 1.0;
        b[2][a.frontAxis] = a.frontSign < 0 ? -1.0 : 1.0;
        return b;
    };
    glm::dmat3 M = basis(target) * glm::transpose(basis(source));
    if (glm::determinant(M) < 0.0) {
        // A change of handedness: mirror the scene along the source's coordinate axis first,
        // then only a rotation is left.
        mirror(source.coordAxis);
        glm::dmat3 F(1.0);
        F[source.coordAxis][source.coordAxis] = -1.0;
        M = M * F;
    }
    // M is a signed permutation: new component i is sign[i] * old component source[i].
    int from[3];
    double sign[3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (M[j][i] != 0.0) {
                from[i] = j;
                sign[i] = M[j][i];
            }

    const glm::dmat4 M4(M);
    for (Node* child : mRoot->children) {
        // The change goes into the pre-rotation, which needs the rotation space switched on:
        // a node without it had its pre- and post-rotation and order left out, so they go.
        if (!child->rotationActive) {
            child->rotationActive = true;
            child->preRotation = child->postRotation = glm::dvec3(0.0);
            child->rotationOrder = RotationOrder::XYZ;
        }
        // M * T * Roff * Rp * Rpre ... = T(M t) * T(M (roff + rp) - rp) * T(rp) * (M Rpre) ...
        const glm::dvec3 pivot = child->rotationPivot;
        child->rotationOffset = M * (child->rotationOffset + pivot) - pivot;
        child->translation = M * child->translation;
        const glm::dmat4 pre = composeTRS(glm::dvec3(0.0), child->preRotation, glm::dvec3(1.0));
        child->preRotation = eulerXYZ(glm::dmat3(M4 * pre));
        remapCurves(*this, child, "Lcl Translation", from, sign);
    }
    premultiplyBindings(meshes, M4);
    settings.axes = target;
}

// Mirrors the whole scene along one axis: every matrix X becomes F X F (F the reflection), so
// points become F p, Euler rotations keep the angle about the axis and negate the other two,
// and polygons turn their winding to keep their facing.
void Scene::mirror(int axis)
{
    glm::dvec3 f(1.0);
    f[axis] = -1.0;
    glm::dvec3 r(-1.0);
    r[axis] = 1.0;
    const glm::dmat4 F = glm::scale(glm::dmat4(1.0), f);
    for (Node* n : nodes) {
        for (glm::dvec3* v : {&n->translation, &n->rotationOffset, &n->rotationPivot, &n->scalingOffset,
                              &n->scalingPivot, &n->geometricTranslation})
            *v *= f;
        for (glm::dvec3* v : {&n->rotation, &n->preRotation, &n->postRotation, &n->geometricRotation})
            *v *= r;
        const int same[3] = {0, 1, 2};
        const double tScale[3] = {f.x, f.y, f.z}, rScale[3] = {r.x, r.y, r.z};
        remapCurves(*this, n, "Lcl Translation", same, tScale);
        remapCurves(*this, n, "Lcl Rotation", same, rScale);
    }
    for (Mesh* m : meshes) {
        for (glm::dvec4& p : m->controlPoints)
            p *= glm::dvec4(f, 1.0);
        for (auto& e : m->normals)
            for (glm::dvec3& v : e.direct)
                v *= f;
        for (BlendShape* b : m->blendShapes)
            for (BlendShapeChannel* c : b->channels)
                for (Shape* s : c->shapes)
                    for (glm::dvec4& p : s->controlPoints)
                        p *= glm::dvec4(f, 1.0);
        // First corner kept, the others reversed.
        std::vector<int> cornerFrom(m->polygonVertices.size());
        for (int p = 0; p < m->polygonCount(); ++p) {
            const int first = m->polygonStarts[std::size_t(p)], n = m->polygonSize(p);
            for (int k = 0; k < n; ++k)
                cornerFrom[std::size_t(first + k)] = first + (k == 0 ? 0 : n - k);
        }
        std::vector<int> vertices(cornerFrom.size());
        for (std::size_t k = 0; k < cornerFrom.size(); ++k)
            vertices[k] = m->polygonVertices[std::size_t(cornerFrom[k])];
        m->polygonVertices = std::move(vertices);
        relayoutAll(*m, Mapping::ByPolygonVertex, cornerFrom.size(), [&](auto&& f) {
            for (int c : cornerFrom)
                f(c);
        });
        for (Skin* s : m->skins)
            for (Cluster* c : s->clusters)
                for (glm::dmat4* x : {&c->transform, &c->transformLink, &c->transformAssociateModel})
                    *x = F * *x * F;
        // Cache files keep the points as they were written; the mirror is applied on reading.
        for (VertexCache* v : m->vertexCaches)
            if (v)
                v->reflection *= f;
    }
}

void Scene::convertUnit(double targetScaleFactor)
{
    const double source = settings.unitScaleFactor;
    if (source == targetScaleFactor)
        return;
    if (!(source > 0.0) || !(targetScaleFactor > 0.0) || !std::isfinite(source) || !std::isfinite(targetScaleFactor)) {
        std::fprintf(stderr, "FBX: unit scale factor %g cannot be converted\n", source);
        return;
    }
    // The whole scene is scaled at its top: the root's children take the factor in their
    // scaling and everything that lies before it in their chain, so descendants and control
    // points keep their own values. Derivation: Sc commutes with rotations; the scaling pivot
    // stays and the scaling offset absorbs the difference.
    const double k = source / targetScaleFactor;
    const int same[3] = {0, 1, 2};
    const double scale[3] = {k, k, k};
    auto scaleNode = [&](Node* n) {
        n->scaling *= k;
        remapCurves(*this, n, "Lcl Scaling", same, scale);
    };
    // A node that leaves out its parent's own scaling would lose the factor where its parent
    // took it in its scaling: it takes the factor in its own, and so on down such chains
    // (exact for a scaling pivot at the origin, as joints have it).
    std::vector<Node*> scaled;
    for (Node* child : mRoot->children) {
        child->translation *= k;
        child->rotationOffset *= k;
        child->rotationPivot *= k;
        child->scalingOffset = k * child->scalingOffset + (k - 1.0) * child->scalingPivot;
        remapCurves(*this, child, "Lcl Translation", same, scale);
        scaleNode(child);
        scaled.push_back(child);
    }
    for (std::size_t i = 0; i < scaled.size() && scaled.size() <= nodes.size(); ++i)
        for (Node* c : scaled[i]->children)
            if (c->inheritType == InheritType::Rrs) {
                scaleNode(c);
                scaled.push_back(c);
            }
    premultiplyBindings(meshes, glm::scale(glm::dmat4(1.0), glm::dvec3(k)));
    settings.unitScaleFactor = targetScaleFactor;
}

}  // namespace fbx
