// Conversions done after import: axis system, unit, triangulation and per-material split.
#include "fbx/Fbx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <limits>
#include <set>

#include <glm/gtc/matrix_transform.hpp>

namespace fbx {

namespace {

// A copy of an element laid out again for `count` slots: visit(f) calls f(source slot) for each
// new slot in order; a source slot the element has no entry for gives a zero / index 0.
template <class T, class Visit>
void relayout(LayerElement<T>& e, std::size_t count, const Visit& visit) {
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
void relayoutAll(Mesh& m, Mapping mapping, std::size_t count, const Visit& visit) {
    for (auto& e : m.normals)
        if (e.mapping == mapping) relayout(e, count, visit);
    for (auto& e : m.uvs)
        if (e.mapping == mapping) relayout(e, count, visit);
    for (auto& e : m.materials)
        if (e.mapping == mapping) relayout(e, count, visit);
}

// A split part's copy of an element for `count` slots: visit(f) calls f(source slot) for each
// slot of the part in order. Indexed elements keep only the values the part uses.
// seen maps source values to part values: all -1 before and after.
// With take, the part takes the source's entries, moved down in place: the part's slots
// ascend, so no entry is overwritten before it is read.
template <class T, class Visit>
LayerElement<T> partElement(LayerElement<T>& e, std::size_t count, const Visit& visit, std::vector<int>& seen,
                            bool take) {
    LayerElement<T> out;
    out.name = e.name;
    out.mapping = e.mapping;
    out.reference = e.reference;
    std::size_t k = 0;
    if (e.reference == Reference::Direct) {
        const std::size_t n = e.direct.size();
        std::vector<T>& to = take ? e.direct : out.direct;
        if (take) to.resize(std::max(n, count));
        else to.resize(count);
        visit([&](int slot) {
            const T v = slot >= 0 && std::size_t(slot) < n ? e.direct[std::size_t(slot)] : T{};
            to[k++] = v;
        });
        if (take) {
            to.resize(count);
            out.direct = std::move(to);
            e.direct.clear();
        }
        return out;
    }
    const std::size_t slots = e.index.size(), values = e.direct.size();
    if (seen.size() < values) seen.resize(values, -1);
    std::vector<int>& to = take ? e.index : out.index;
    if (take) to.resize(std::max(slots, count));
    else to.resize(count);
    out.direct.reserve(std::min(values, count));
    visit([&](int slot) {
        const int i = slot >= 0 && std::size_t(slot) < slots ? e.index[std::size_t(slot)] : 0;
        int v = -1;
        if (i >= 0 && std::size_t(i) < values) {
            int& s = seen[std::size_t(i)];
            if (s < 0) {
                s = int(out.direct.size());
                out.direct.push_back(e.direct[std::size_t(i)]);
            }
            v = s;
        }
        to[k++] = v;
    });
    std::fill(seen.begin(), seen.begin() + std::ptrdiff_t(values), -1);
    if (take) {
        to.resize(count);
        out.index = std::move(to);
        e.index.clear();
    }
    return out;
}

void triangulateMesh(Mesh& m) {
    const int polygons = m.polygonCount();
    std::size_t triangles = 0;
    for (int p = 0; p < polygons; ++p) triangles += std::size_t(std::max(m.polygonSize(p) - 2, 0));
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
            for (int k = m.polygonSize(p) - 2; k > 0; --k) f(p);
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
    for (std::size_t t = 0; t <= triangles; ++t) m.polygonStarts.push_back(int(3 * t));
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
// of the old ones changes). Layers whose scalings multiply keep their factors unscaled: the
// layers below carry the change.
static void remapCurves(Scene& scene, const void* object, const std::string& property, const int source[3],
                        const double scale[3]) {
    for (AnimStack* stack : scene.stacks)
        for (AnimLayer* layer : stack->layers) {
            if (property == Scene::kScaling && scale[0] == scale[1] && scale[1] == scale[2] && layer != stack->layers[0] &&
                !layer->scaleAdditive && layer->blendMode == AnimLayer::BlendMode::Additive)
                continue;
            if (auto held = layer->channelValues.find({object, property}); held != layer->channelValues.end()) {
                const glm::dvec3 in = held->second;
                for (int i = 0; i < 3; ++i) held->second[i] = scale[i] * in[source[i]];
            }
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
        relayoutAll(*m, Mapping::ByPolygonVertex, cornerFrom.size(), [&](auto&& f) {
            for (int c : cornerFrom) f(c);
        });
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

// ---------------------------------------------------------------------------------------------

void Scene::splitMeshesPerMaterial() {
    // Up to this many parts, each part scans the whole mesh; more parts are first listed by
    // part (linear in the mesh), so that a file naming many materials costs no more than its
    // mesh.
    constexpr std::size_t kScannedParts = 4;  // fits the scanned part index (a byte)
    const std::vector<Mesh*> sources = meshes;
    std::vector<int> seen;  // source value -> part value of indexed elements, -1 between uses
    for (Mesh* src : sources) {
        Node* node = src->node;
        if (!node || src->materials.empty()) continue;
        const int polygonCount = src->polygonCount();
        // The materials in ascending order, a part each.
        std::vector<int> partMaterial;
        {
            int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
            for (int p = 0; p < polygonCount; ++p) {
                const int mat = src->polygonMaterial(p);
                lo = std::min(lo, mat);
                hi = std::max(hi, mat);
            }
            if (polygonCount > 0 && std::int64_t(hi) - lo <= std::int64_t(polygonCount)) {
                std::vector<bool> used(std::size_t(std::int64_t(hi) - lo) + 1, false);
                for (int p = 0; p < polygonCount; ++p) used[std::size_t(std::int64_t(src->polygonMaterial(p)) - lo)] = true;
                for (std::size_t v = 0; v < used.size(); ++v)
                    if (used[v]) partMaterial.push_back(int(std::int64_t(lo) + std::int64_t(v)));
            } else {
                std::set<int> used;
                for (int p = 0; p < polygonCount; ++p) used.insert(src->polygonMaterial(p));
                partMaterial.assign(used.begin(), used.end());
            }
        }
        if (partMaterial.size() <= 1) continue;
        const std::size_t partCount = partMaterial.size();
        const std::size_t pointCount = src->controlPoints.size();
        const std::vector<int>& vertices = src->polygonVertices;
        auto valid = [&](int cp) { return cp >= 0 && std::size_t(cp) < pointCount; };
        std::vector<std::pair<int, int>> clusterAt;  // skin, cluster of each cluster over all skins
        for (std::size_t s = 0; s < src->skins.size(); ++s)
            for (std::size_t c = 0; c < src->skins[s]->clusters.size(); ++c) clusterAt.emplace_back(int(s), int(c));
        auto sourceCluster = [&](std::size_t g) {
            return src->skins[std::size_t(clusterAt[g].first)]->clusters[std::size_t(clusterAt[g].second)];
        };

        // Lists by part: polygons, points (ascending) and cluster entries (in the source's
        // order), each built by counting.
        const bool listed = partCount > kScannedParts;
        std::vector<std::uint8_t> scannedPart;  // the part of each polygon, read once
        if (!listed) {
            scannedPart.resize(std::size_t(polygonCount));
            for (int p = 0; p < polygonCount; ++p)
                scannedPart[std::size_t(p)] = std::uint8_t(
                    std::lower_bound(partMaterial.begin(), partMaterial.end(), src->polygonMaterial(p)) - partMaterial.begin());
        }
        std::vector<std::size_t> polygonFirst, pointFirst, heldFirst;
        std::vector<int> polygonsOfPart, partPoints;
        struct Held {
            int entry;
            int point;  // in the part
        };
        std::vector<Held> held;
        std::vector<int> heldCluster;  // the cluster of each held entry
        if (listed) {
            std::vector<int> partOf(std::size_t(polygonCount), 0);
            polygonFirst.assign(partCount + 1, 0);
            for (int p = 0; p < polygonCount; ++p) {
                const int q = int(std::lower_bound(partMaterial.begin(), partMaterial.end(), src->polygonMaterial(p)) -
                                  partMaterial.begin());
                partOf[std::size_t(p)] = q;
                ++polygonFirst[std::size_t(q) + 1];
            }
            for (std::size_t q = 0; q < partCount; ++q) polygonFirst[q + 1] += polygonFirst[q];
            polygonsOfPart.resize(std::size_t(polygonCount));
            {
                std::vector<std::size_t> next(polygonFirst.begin(), polygonFirst.end() - 1);
                for (int p = 0; p < polygonCount; ++p) polygonsOfPart[next[std::size_t(partOf[std::size_t(p)])]++] = p;
            }
            auto eachCorner = [&](std::size_t q, auto&& f) {
                for (std::size_t i = polygonFirst[q]; i < polygonFirst[q + 1]; ++i) {
                    const int p = polygonsOfPart[i], first = src->polygonStarts[std::size_t(p)], n = src->polygonSize(p);
                    for (int k = 0; k < n; ++k)
                        if (valid(vertices[std::size_t(first + k)])) f(vertices[std::size_t(first + k)]);
                }
            };
            // The parts using each point, ascending.
            std::vector<std::size_t> useFirst(pointCount + 1, 0);
            std::vector<int> mark(pointCount, -1);
            pointFirst.assign(partCount + 1, 0);
            for (std::size_t q = 0; q < partCount; ++q)
                eachCorner(q, [&](int cp) {
                    if (mark[std::size_t(cp)] == int(q)) return;
                    mark[std::size_t(cp)] = int(q);
                    ++useFirst[std::size_t(cp) + 1];
                    ++pointFirst[q + 1];
                });
            for (std::size_t cp = 0; cp < pointCount; ++cp) useFirst[cp + 1] += useFirst[cp];
            for (std::size_t q = 0; q < partCount; ++q) pointFirst[q + 1] += pointFirst[q];
            std::vector<int> useParts(useFirst[pointCount]);
            {
                std::vector<std::size_t> next(useFirst.begin(), useFirst.end() - 1);
                std::fill(mark.begin(), mark.end(), -1);
                for (std::size_t q = 0; q < partCount; ++q)
                    eachCorner(q, [&](int cp) {
                        if (mark[std::size_t(cp)] == int(q)) return;
                        mark[std::size_t(cp)] = int(q);
                        useParts[next[std::size_t(cp)]++] = int(q);
                    });
            }
            partPoints.resize(useParts.size());
            std::vector<int> usePoint(useParts.size());  // the point's index in the part
            {
                std::vector<std::size_t> next(pointFirst.begin(), pointFirst.end() - 1);
                for (std::size_t cp = 0; cp < pointCount; ++cp)
                    for (std::size_t j = useFirst[cp]; j < useFirst[cp + 1]; ++j) {
                        const std::size_t q = std::size_t(useParts[j]);
                        usePoint[j] = int(next[q] - pointFirst[q]);
                        partPoints[next[q]++] = int(cp);
                    }
            }
            auto eachEntry = [&](auto&& f) {
                for (std::size_t g = 0; g < clusterAt.size(); ++g) {
                    const Cluster* cl = sourceCluster(g);
                    const std::size_t n = std::min(cl->indices.size(), cl->weights.size());
                    for (std::size_t i = 0; i < n; ++i) {
                        const int cp = cl->indices[i];
                        if (!valid(cp)) continue;
                        for (std::size_t j = useFirst[std::size_t(cp)]; j < useFirst[std::size_t(cp) + 1]; ++j)
                            f(std::size_t(useParts[j]), int(g), Held{int(i), usePoint[j]});
                    }
                }
            };
            heldFirst.assign(partCount + 1, 0);
            eachEntry([&](std::size_t q, int, const Held&) { ++heldFirst[q + 1]; });
            for (std::size_t q = 0; q < partCount; ++q) heldFirst[q + 1] += heldFirst[q];
            held.resize(heldFirst[partCount]);
            heldCluster.resize(held.size());
            std::vector<std::size_t> next(heldFirst.begin(), heldFirst.end() - 1);
            eachEntry([&](std::size_t q, int g, const Held& h) {
                heldCluster[next[q]] = g;
                held[next[q]++] = h;
            });
        }

        std::vector<int> newPoint(pointCount, -1);  // the part's index of each point, -1 between parts
        for (std::size_t q = 0; q < partCount; ++q) {
            const int mat = partMaterial[q];
            Node* part = createNode(src->name + "_" + std::to_string(mat), node);
            part->geometricTranslation = node->geometricTranslation;
            part->geometricRotation = node->geometricRotation;
            part->geometricScaling = node->geometricScaling;
            if (mat >= 0 && std::size_t(mat) < node->materials.size()) part->materials.push_back(node->materials[std::size_t(mat)]);
            Mesh* out = createMesh(src->name + "_" + std::to_string(mat), part);

            // The part's polygons, corners and points in the source's order. The points keep
            // that order, so per-point lists that cover only the first points (blend weights)
            // still cover exactly the same points.
            auto eachPolygon = [&](auto&& f) {
                if (listed)
                    for (std::size_t i = polygonFirst[q]; i < polygonFirst[q + 1]; ++i) f(polygonsOfPart[i]);
                else
                    for (int p = 0; p < polygonCount; ++p)
                        if (scannedPart[std::size_t(p)] == q) f(p);
            };
            auto eachCorner = [&](auto&& f) {
                eachPolygon([&](int p) {
                    const int first = src->polygonStarts[std::size_t(p)], n = src->polygonSize(p);
                    for (int k = 0; k < n; ++k)
                        if (valid(vertices[std::size_t(first + k)])) f(first + k);
                });
            };
            auto eachPoint = [&](auto&& f) {
                if (listed)
                    for (std::size_t i = pointFirst[q]; i < pointFirst[q + 1]; ++i) f(partPoints[i]);
                else
                    for (std::size_t cp = 0; cp < pointCount; ++cp)
                        if (newPoint[cp] >= 0) f(int(cp));
            };
            std::size_t polygons = 0, corners = 0, points = 0;
            eachPolygon([&](int p) {
                ++polygons;
                const int first = src->polygonStarts[std::size_t(p)], n = src->polygonSize(p);
                for (int k = 0; k < n; ++k) {
                    const int cp = vertices[std::size_t(first + k)];
                    if (!valid(cp)) continue;
                    ++corners;
                    if (!listed) newPoint[std::size_t(cp)] = 0;
                }
            });
            eachPoint([&](int cp) { newPoint[std::size_t(cp)] = int(points++); });

            // The last part takes the source's polygons, element entries and cluster entries
            // instead of copying them (the source keeps its control points only): its points,
            // corners and polygons keep the source's order, so each entry moves down in place.
            const bool take = q + 1 == partCount;
            auto element = [&](auto& e) -> std::decay_t<decltype(e)> {
                switch (e.mapping) {
                case Mapping::ByControlPoint: return partElement(e, points, eachPoint, seen, take);
                case Mapping::ByPolygonVertex: return partElement(e, corners, eachCorner, seen, take);
                case Mapping::ByPolygon: return partElement(e, polygons, eachPolygon, seen, take);
                case Mapping::AllSame: return partElement(e, 1, [](auto&& f) { f(0); }, seen, take);
                default: return e;  // no slots to follow
                }
            };
            // Elements first: they follow the source's polygons.
            out->normals.reserve(src->normals.size());
            for (auto& e : src->normals) out->normals.push_back(element(e));
            out->uvs.reserve(src->uvs.size());
            for (auto& e : src->uvs) out->uvs.push_back(element(e));
            {
                std::vector<int>& to = take ? src->polygonVertices : out->polygonVertices;
                std::vector<int>& starts = take ? src->polygonStarts : out->polygonStarts;
                if (!take) {
                    to.resize(corners);
                    starts.resize(polygons + 1);
                }
                std::size_t i = 0, j = 0;
                eachPolygon([&](int p) {
                    const int first = src->polygonStarts[std::size_t(p)], n = src->polygonSize(p);
                    for (int k = 0; k < n; ++k) {
                        const int cp = vertices[std::size_t(first + k)];
                        if (valid(cp)) to[j++] = newPoint[std::size_t(cp)];
                    }
                    // Written after polygon p's own start and end are read.
                    starts[i++] = int(j);
                });
                // The ends were written one slot early: shift them up behind a leading 0.
                for (std::size_t k = polygons; k > 0; --k) starts[k] = starts[k - 1];
                starts[0] = 0;
                if (take) {
                    to.resize(corners);
                    starts.resize(polygons + 1);
                    out->polygonVertices = std::move(to);
                    out->polygonStarts = std::move(starts);
                    src->polygonVertices.clear();
                    src->polygonStarts.clear();
                }
            }
            // One material, the node's only one; read the same by every reference mode.
            LayerElement<int> m;
            m.name = src->materials[0].name;
            m.mapping = Mapping::AllSame;
            m.reference = Reference::IndexToDirect;
            m.direct = {0};
            m.index = {0};
            out->materials = {m};

            // The skins and clusters that hold any of the part's points, their entries in the
            // source's order. each(f) calls f(entry, point in the part).
            Skin* skin = nullptr;
            int skinFrom = -1;
            auto addCluster = [&](std::size_t g, std::size_t count, auto&& each) {
                Skin* from = src->skins[std::size_t(clusterAt[g].first)];
                if (clusterAt[g].first != skinFrom) {
                    skinFrom = clusterAt[g].first;
                    skin = createSkin(out);
                    skin->name = from->name;
                    skin->type = from->type;
                    eachPoint([&](int cp) {
                        if (std::size_t(cp) < from->blendWeights.size()) skin->blendWeights.push_back(from->blendWeights[std::size_t(cp)]);
                    });
                }
                Cluster* source = sourceCluster(g);
                Cluster* cl = createCluster(skin, source->link);
                {
                    // The fields; the entries follow. The source's entries step aside so that
                    // they are not copied.
                    const std::uint64_t id = cl->id;
                    std::vector<int> indices = std::move(source->indices);
                    std::vector<double> weights = std::move(source->weights);
                    *cl = *source;
                    source->indices = std::move(indices);
                    source->weights = std::move(weights);
                    cl->id = id;
                    cl->indices.clear();
                    cl->weights.clear();
                }
                if (take) {
                    std::size_t k = 0;
                    each([&](int entry, int point) {
                        source->weights[k] = source->weights[std::size_t(entry)];
                        source->indices[k++] = point;
                    });
                    source->indices.resize(count);
                    source->weights.resize(count);
                    cl->indices = std::move(source->indices);
                    cl->weights = std::move(source->weights);
                    source->indices.clear();
                    source->weights.clear();
                    return;
                }
                cl->indices.reserve(count);
                cl->weights.reserve(count);
                each([&](int entry, int point) {
                    cl->indices.push_back(point);
                    cl->weights.push_back(source->weights[std::size_t(entry)]);
                });
            };
            if (listed) {
                for (std::size_t h = heldFirst[q]; h < heldFirst[q + 1];) {
                    const int g = heldCluster[h];
                    std::size_t end = h;
                    while (end < heldFirst[q + 1] && heldCluster[end] == g) ++end;
                    addCluster(std::size_t(g), end - h, [&](auto&& f) {
                        for (std::size_t k = h; k < end; ++k) f(held[k].entry, held[k].point);
                    });
                    h = end;
                }
            } else {
                for (std::size_t g = 0; g < clusterAt.size(); ++g) {
                    const Cluster* cl = sourceCluster(g);
                    const std::size_t n = std::min(cl->indices.size(), cl->weights.size());
                    auto each = [&](auto&& f) {
                        for (std::size_t i = 0; i < n; ++i) {
                            const int cp = cl->indices[i];
                            if (valid(cp) && newPoint[std::size_t(cp)] >= 0) f(int(i), newPoint[std::size_t(cp)]);
                        }
                    };
                    std::size_t count = 0;
                    each([&](int, int) { ++count; });
                    if (count) addCluster(g, count, each);
                }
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
                        const std::vector<glm::dvec4>& shape = c->shapes[i]->controlPoints;
                        sh->controlPoints.clear();
                        sh->controlPoints.reserve(points);
                        eachPoint([&](int cp) {
                            sh->controlPoints.push_back(std::size_t(cp) < shape.size() ? shape[std::size_t(cp)]
                                                                                       : src->controlPoints[std::size_t(cp)]);
                        });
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
                cache->points.reserve(points);
                eachPoint([&](int cp) {
                    cache->points.push_back(v->points.empty() ? cp
                                            : std::size_t(cp) < v->points.size() ? v->points[std::size_t(cp)]
                                                                                 : -1);
                });
            }
            out->controlPoints.reserve(points);
            eachPoint([&](int cp) { out->controlPoints.push_back(src->controlPoints[std::size_t(cp)]); });
            eachPoint([&](int cp) { newPoint[std::size_t(cp)] = -1; });
        }
        // The source leaves the scene; its node keeps its transform for the new parts.
        node->mesh = nullptr;
        node->attribute = AttributeType::None;
        src->node = nullptr;
        meshes.erase(std::find(meshes.begin(), meshes.end(), src));
    }
}

}  // namespace fbx
