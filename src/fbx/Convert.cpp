// Conversions done after import: axis system, unit, triangulation and per-material split.
#include "fbx/Fbx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

#include <glm/gtc/matrix_transform.hpp>

namespace fbx {

namespace {

// A copy of an element laid out again: entry k of the result takes source entry from[k]
// (or a zero / index 0 when the source has none there).
template <class T>
void relayout(LayerElement<T>& e, const std::vector<int>& from) {
    if (e.reference == Reference::Direct) {
        std::vector<T> out(from.size(), T{});
        for (std::size_t k = 0; k < from.size(); ++k)
            if (from[k] >= 0 && std::size_t(from[k]) < e.direct.size()) out[k] = e.direct[std::size_t(from[k])];
        e.direct = std::move(out);
    } else {
        std::vector<int> out(from.size(), 0);
        for (std::size_t k = 0; k < from.size(); ++k)
            if (from[k] >= 0 && std::size_t(from[k]) < e.index.size()) out[k] = e.index[std::size_t(from[k])];
        e.index = std::move(out);
    }
}

// A split part's copy of an element, laid out for the part's points, corners and polygons.
// Indexed elements keep only the values the part uses, an AllSame element only its one value.
template <class T>
LayerElement<T> partElement(const LayerElement<T>& e, const std::vector<int>& pointFrom,
                            const std::vector<int>& cornerFrom, const std::vector<int>& polygonFrom) {
    static const std::vector<int> kFirst{0};
    const std::vector<int>* from = e.mapping == Mapping::ByControlPoint    ? &pointFrom
                                   : e.mapping == Mapping::ByPolygonVertex ? &cornerFrom
                                   : e.mapping == Mapping::ByPolygon       ? &polygonFrom
                                   : e.mapping == Mapping::AllSame         ? &kFirst
                                                                           : nullptr;
    if (!from) return e;  // no slots to follow
    LayerElement<T> out;
    out.name = e.name;
    out.mapping = e.mapping;
    out.reference = e.reference;
    if (e.reference == Reference::Direct) {
        out.direct.assign(from->size(), T{});
        for (std::size_t k = 0; k < from->size(); ++k)
            if ((*from)[k] >= 0 && std::size_t((*from)[k]) < e.direct.size()) out.direct[k] = e.direct[std::size_t((*from)[k])];
        return out;
    }
    std::unordered_map<int, int> value;  // source value -> part value
    out.index.assign(from->size(), -1);
    for (std::size_t k = 0; k < from->size(); ++k) {
        const int slot = (*from)[k];
        const int i = slot >= 0 && std::size_t(slot) < e.index.size() ? e.index[std::size_t(slot)] : 0;
        if (i < 0 || std::size_t(i) >= e.direct.size()) continue;
        const auto [it, fresh] = value.try_emplace(i, int(out.direct.size()));
        if (fresh) out.direct.push_back(e.direct[std::size_t(i)]);
        out.index[k] = it->second;
    }
    return out;
}

// Re-lays every element of a mesh whose mapping is the given one.
void relayoutAll(Mesh& m, Mapping mapping, const std::vector<int>& from) {
    for (auto& e : m.normals)
        if (e.mapping == mapping) relayout(e, from);
    for (auto& e : m.uvs)
        if (e.mapping == mapping) relayout(e, from);
    for (auto& e : m.materials)
        if (e.mapping == mapping) relayout(e, from);
}

void triangulateMesh(Mesh& m) {
    std::vector<int> vertices, starts{0}, cornerFrom, polygonFrom;
    for (int p = 0; p < m.polygonCount(); ++p) {
        const int n = m.polygonSize(p), first = m.polygonStarts[std::size_t(p)];
        // Points and lines have no surface: they are dropped with their element entries.
        for (int k = 1; k + 1 < n; ++k) {
            for (int c : {0, k, k + 1}) {
                vertices.push_back(m.polygonVertex(p, c));
                cornerFrom.push_back(first + c);
            }
            starts.push_back(int(vertices.size()));
            polygonFrom.push_back(p);
        }
    }
    relayoutAll(m, Mapping::ByPolygonVertex, cornerFrom);
    relayoutAll(m, Mapping::ByPolygon, polygonFrom);
    m.polygonVertices = std::move(vertices);
    m.polygonStarts = std::move(starts);
}

// The rotation part of an XYZ Euler matrix (R = Rz * Ry * Rx), in degrees.
glm::dvec3 eulerXYZ(const glm::dmat3& r) {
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

void Scene::triangulate() {
    for (Mesh* m : meshes) triangulateMesh(*m);
}

// Replaces a channel triple by out[i] = scale[i] * in[source[i]] (new curves, so no other user
// of the old ones changes).
static void remapCurves(Scene& scene, const void* object, const std::string& property, const int source[3],
                        const double scale[3]) {
    for (AnimStack* stack : scene.stacks)
        for (AnimLayer* layer : stack->layers) {
            auto it = layer->curves.find({object, property});
            if (it == layer->curves.end()) continue;
            const std::array<const AnimCurve*, 3> old = it->second;
            std::array<const AnimCurve*, 3> out{};
            for (int i = 0; i < 3; ++i) {
                const AnimCurve* in = old[std::size_t(source[i])];
                if (!in) continue;
                AnimCurve* c = scene.createCurve(nullptr, nullptr, property, i);
                *c = *in;
                for (float& v : c->values) v = float(v * scale[i]);
                c->defaultValue *= scale[i];
                out[std::size_t(i)] = c;
            }
            it->second = out;
        }
}

void Scene::convertAxisSystem(const AxisSystem& target) {
    const AxisSystem& source = settings.axes;
    if (source == target) return;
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
void Scene::mirror(int axis) {
    glm::dvec3 f(1.0);
    f[axis] = -1.0;
    glm::dvec3 r(-1.0);
    r[axis] = 1.0;
    const glm::dmat4 F = glm::scale(glm::dmat4(1.0), f);
    for (Node* n : nodes) {
        for (glm::dvec3* v : {&n->translation, &n->rotationOffset, &n->rotationPivot, &n->scalingOffset,
                              &n->scalingPivot, &n->geometricTranslation})
            *v *= f;
        for (glm::dvec3* v : {&n->rotation, &n->preRotation, &n->postRotation, &n->geometricRotation}) *v *= r;
        const int same[3] = {0, 1, 2};
        const double tScale[3] = {f.x, f.y, f.z}, rScale[3] = {r.x, r.y, r.z};
        remapCurves(*this, n, "Lcl Translation", same, tScale);
        remapCurves(*this, n, "Lcl Rotation", same, rScale);
    }
    for (Mesh* m : meshes) {
        for (glm::dvec4& p : m->controlPoints) p *= glm::dvec4(f, 1.0);
        for (auto& e : m->normals)
            for (glm::dvec3& v : e.direct) v *= f;
        for (BlendShape* b : m->blendShapes)
            for (BlendShapeChannel* c : b->channels)
                for (Shape* s : c->shapes)
                    for (glm::dvec4& p : s->controlPoints) p *= glm::dvec4(f, 1.0);
        // First corner kept, the others reversed.
        std::vector<int> cornerFrom(m->polygonVertices.size());
        for (int p = 0; p < m->polygonCount(); ++p) {
            const int first = m->polygonStarts[std::size_t(p)], n = m->polygonSize(p);
            for (int k = 0; k < n; ++k) cornerFrom[std::size_t(first + k)] = first + (k == 0 ? 0 : n - k);
        }
        std::vector<int> vertices(cornerFrom.size());
        for (std::size_t k = 0; k < cornerFrom.size(); ++k) vertices[k] = m->polygonVertices[std::size_t(cornerFrom[k])];
        m->polygonVertices = std::move(vertices);
        relayoutAll(*m, Mapping::ByPolygonVertex, cornerFrom);
        for (Skin* s : m->skins)
            for (Cluster* c : s->clusters)
                for (glm::dmat4* x : {&c->transform, &c->transformLink, &c->transformAssociateModel}) *x = F * *x * F;
        // Cache files keep the points as they were written; the mirror is applied on reading.
        for (VertexCache* v : m->vertexCaches)
            if (v) v->reflection *= f;
    }
}

void Scene::convertUnit(double targetScaleFactor) {
    const double source = settings.unitScaleFactor;
    if (source == targetScaleFactor) return;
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
    for (Node* child : mRoot->children) {
        child->translation *= k;
        child->rotationOffset *= k;
        child->rotationPivot *= k;
        child->scalingOffset = k * child->scalingOffset + (k - 1.0) * child->scalingPivot;
        child->scaling *= k;
        remapCurves(*this, child, "Lcl Translation", same, scale);
        remapCurves(*this, child, "Lcl Scaling", same, scale);
    }
    premultiplyBindings(meshes, glm::scale(glm::dmat4(1.0), glm::dvec3(k)));
    settings.unitScaleFactor = targetScaleFactor;
}

// ---------------------------------------------------------------------------------------------

void Scene::splitMeshesPerMaterial() {
    const std::vector<Mesh*> sources = meshes;
    for (Mesh* src : sources) {
        Node* node = src->node;
        if (!node || src->materials.empty()) continue;
        // Each part is made from its own polygons, points and cluster entries only, so that a
        // file naming many materials costs no more than its mesh.
        std::map<int, std::vector<int>> polygonsOf;
        for (int p = 0; p < src->polygonCount(); ++p) polygonsOf[src->polygonMaterial(p)].push_back(p);
        if (polygonsOf.size() <= 1) continue;
        // Cluster entries grouped by control point, each group in the source's order (skin,
        // cluster, entry): a counting sort, linear in the entries.
        const std::size_t pointCount = src->controlPoints.size();
        std::vector<std::array<int, 3>> entries;  // skin, cluster, entry
        std::vector<std::size_t> firstEntry(pointCount + 1, 0);
        auto forEachEntry = [&](auto&& f) {
            for (std::size_t s = 0; s < src->skins.size(); ++s)
                for (std::size_t c = 0; c < src->skins[s]->clusters.size(); ++c) {
                    const Cluster* cl = src->skins[s]->clusters[c];
                    for (std::size_t i = 0; i < cl->indices.size() && i < cl->weights.size(); ++i)
                        if (cl->indices[i] >= 0 && std::size_t(cl->indices[i]) < pointCount)
                            f(std::size_t(cl->indices[i]), std::array<int, 3>{int(s), int(c), int(i)});
                }
        };
        forEachEntry([&](std::size_t cp, const std::array<int, 3>&) { ++firstEntry[cp + 1]; });
        for (std::size_t cp = 0; cp < pointCount; ++cp) firstEntry[cp + 1] += firstEntry[cp];
        entries.resize(firstEntry[pointCount]);
        {
            std::vector<std::size_t> next(firstEntry.begin(), firstEntry.end() - 1);
            forEachEntry([&](std::size_t cp, const std::array<int, 3>& e) { entries[next[cp]++] = e; });
        }
        std::vector<int> newPoint(pointCount, -1);

        for (const auto& [mat, polygons] : polygonsOf) {
            Node* part = createNode(src->name + "_" + std::to_string(mat), node);
            part->geometricTranslation = node->geometricTranslation;
            part->geometricRotation = node->geometricRotation;
            part->geometricScaling = node->geometricScaling;
            if (mat >= 0 && std::size_t(mat) < node->materials.size()) part->materials.push_back(node->materials[std::size_t(mat)]);
            Mesh* out = createMesh(src->name + "_" + std::to_string(mat), part);

            // Control points, corners and polygons of this material, with their source entries.
            // The points keep the source's order, so per-point lists that cover only the first
            // points (blend weights) still cover exactly the same points.
            std::vector<int> pointFrom, cornerFrom, polygonFrom;
            for (int p : polygons)
                for (int k = 0; k < src->polygonSize(p); ++k) {
                    const int cp = src->polygonVertex(p, k);
                    if (cp >= 0 && std::size_t(cp) < newPoint.size() && newPoint[std::size_t(cp)] < 0) {
                        newPoint[std::size_t(cp)] = 0;
                        pointFrom.push_back(cp);
                    }
                }
            std::sort(pointFrom.begin(), pointFrom.end());
            for (std::size_t k = 0; k < pointFrom.size(); ++k) newPoint[std::size_t(pointFrom[k])] = int(k);
            for (int p : polygons) {
                std::vector<int> corners;
                for (int k = 0; k < src->polygonSize(p); ++k) {
                    const int cp = src->polygonVertex(p, k);
                    if (cp < 0 || std::size_t(cp) >= newPoint.size()) continue;
                    corners.push_back(newPoint[std::size_t(cp)]);
                    cornerFrom.push_back(src->polygonStarts[std::size_t(p)] + k);
                }
                out->addPolygon(corners);
                polygonFrom.push_back(p);
            }
            for (int cp : pointFrom) out->controlPoints.push_back(src->controlPoints[std::size_t(cp)]);
            for (const auto& e : src->normals) out->normals.push_back(partElement(e, pointFrom, cornerFrom, polygonFrom));
            for (const auto& e : src->uvs) out->uvs.push_back(partElement(e, pointFrom, cornerFrom, polygonFrom));
            // One material, the node's only one; read the same by every reference mode.
            LayerElement<int> m;
            m.name = src->materials[0].name;
            m.mapping = Mapping::AllSame;
            m.reference = Reference::IndexToDirect;
            m.direct = {0};
            m.index = {0};
            out->materials = {m};

            // The skins and clusters that hold any of the part's points, their entries in the
            // source's order.
            std::vector<std::array<int, 4>> held;  // skin, cluster, entry, new point
            for (int cp : pointFrom)
                for (std::size_t k = firstEntry[std::size_t(cp)]; k < firstEntry[std::size_t(cp) + 1]; ++k)
                    held.push_back({entries[k][0], entries[k][1], entries[k][2], newPoint[std::size_t(cp)]});
            std::sort(held.begin(), held.end());
            Skin* skin = nullptr;
            Cluster* cl = nullptr;
            for (std::size_t h = 0; h < held.size(); ++h) {
                const Skin* s = src->skins[std::size_t(held[h][0])];
                const Cluster* c = s->clusters[std::size_t(held[h][1])];
                if (h == 0 || held[h][0] != held[h - 1][0]) {
                    skin = createSkin(out);
                    skin->name = s->name;
                    skin->type = s->type;
                    for (int cp : pointFrom)
                        if (std::size_t(cp) < s->blendWeights.size()) skin->blendWeights.push_back(s->blendWeights[std::size_t(cp)]);
                }
                if (h == 0 || held[h][0] != held[h - 1][0] || held[h][1] != held[h - 1][1]) {
                    cl = createCluster(skin, c->link);
                    const std::uint64_t id = cl->id;
                    Cluster copy = *c;  // the fields; the entries follow
                    copy.indices.clear();
                    copy.weights.clear();
                    *cl = std::move(copy);
                    cl->id = id;
                }
                cl->indices.push_back(held[h][3]);
                cl->weights.push_back(c->weights[std::size_t(held[h][2])]);
            }
            for (const BlendShape* b : src->blendShapes) {
                BlendShape* bs = createBlendShape(out);
                bs->name = b->name;
                for (const BlendShapeChannel* c : b->channels) {
                    BlendShapeChannel* ch = createChannel(bs, c->name);
                    ch->deformPercent = c->deformPercent;
                    for (std::size_t i = 0; i < c->shapes.size(); ++i) {
                        Shape* sh = createShape(ch, i < c->fullWeights.size() ? c->fullWeights[i] : 100.0);
                        sh->name = c->shapes[i]->name;
                        sh->controlPoints.clear();
                        for (int cp : pointFrom)
                            sh->controlPoints.push_back(std::size_t(cp) < c->shapes[i]->controlPoints.size()
                                                            ? c->shapes[i]->controlPoints[std::size_t(cp)]
                                                            : src->controlPoints[std::size_t(cp)]);
                    }
                    // The channel's weight curves follow it.
                    for (AnimStack* stack : stacks)
                        for (AnimLayer* layer : stack->layers) {
                            auto it = layer->curves.find({c, "DeformPercent"});
                            if (it != layer->curves.end()) layer->curves[{ch, "DeformPercent"}] = it->second;
                        }
                }
            }
            // Cache files hold frames of the whole mesh: the part reads them whole and keeps
            // its own points.
            for (const VertexCache* v : src->vertexCaches) {
                if (!v) continue;
                VertexCache* cache = createVertexCache(out);
                const std::uint64_t id = cache->id;
                *cache = *v;
                cache->id = id;
                cache->cachedPointCount = v->points.empty() ? src->controlPoints.size() : v->cachedPointCount;
                cache->points.clear();
                for (int cp : pointFrom)
                    cache->points.push_back(v->points.empty() ? cp
                                            : std::size_t(cp) < v->points.size() ? v->points[std::size_t(cp)]
                                                                                 : -1);
            }
            for (int cp : pointFrom) newPoint[std::size_t(cp)] = -1;
        }
        // The source leaves the scene; its node keeps its transform for the new parts.
        node->mesh = nullptr;
        node->attribute = AttributeType::None;
        src->node = nullptr;
        meshes.erase(std::find(meshes.begin(), meshes.end(), src));
    }
}

}  // namespace fbx
