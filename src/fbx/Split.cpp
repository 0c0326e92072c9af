// The split of a mesh into one mesh per material. A part index says which polygons, points and
// cluster entries each part holds; the copiers then build each part's mesh from it, step by
// step: polygons, layer elements, skins, blend shapes and vertex caches.
#include "fbx/Fbx.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace fbx {

namespace {

// A split part's copy of an element for `count` slots: visit(f) calls f(source slot) for each
// slot of the part in order. Indexed elements keep only the values the part uses.
// seen maps source values to part values: all -1 before and after.
// With take, the part takes the source's entries, moved down in place: the part's slots
// ascend, so no entry is overwritten before it is read.
template <class T, class Visit>
LayerElement<T> partElement(LayerElement<T>& e, std::size_t count, const Visit& visit, std::vector<int>& seen,
                            bool take)
{
    LayerElement<T> out;
    out.name = e.name;
    out.mapping = e.mapping;
    out.reference = e.reference;
    std::size_t k = 0;
    if (e.reference == Reference::Direct) {
        const std::size_t n = e.direct.size();
        std::vector<T>& to = take ? e.direct : out.direct;
        if (take)
            to.resize(std::max(n, count));
        else
            to.resize(count);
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
    if (seen.size() < values)
        seen.resize(values, -1);
    std::vector<int>& to = take ? e.index : out.index;
    if (take)
        to.resize(std::max(slots, count));
    else
        to.resize(count);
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

// The materials in ascending order, a part each.
std::vector<int> partMaterials(const Mesh& src)
{
    const int polygonCount = src.polygonCount();
    std::vector<int> partMaterial;
    int lo = std::numeric_limits<int>::max(), hi = std::numeric_limits<int>::min();
    for (int p = 0; p < polygonCount; ++p) {
        const int mat = src.polygonMaterial(p);
        lo = std::min(lo, mat);
        hi = std::max(hi, mat);
    }
    if (polygonCount > 0 && std::int64_t(hi) - lo <= std::int64_t(polygonCount)) {
        std::vector<bool> used(std::size_t(std::int64_t(hi) - lo) + 1, false);
        for (int p = 0; p < polygonCount; ++p)
            used[std::size_t(std::int64_t(src.polygonMaterial(p)) - lo)] = true;
        for (std::size_t v = 0; v < used.size(); ++v)
            if (used[v])
                partMaterial.push_back(int(std::int64_t(lo) + std::int64_t(v)));
    } else {
        std::set<int> used;
        for (int p = 0; p < polygonCount; ++p)
            used.insert(src.polygonMaterial(p));
        partMaterial.assign(used.begin(), used.end());
    }
    return partMaterial;
}

// The mesh being split, as every step reads it.
struct Source {
    Mesh* mesh;
    int polygonCount;
    std::size_t pointCount;
    const std::vector<int>& vertices;
    std::vector<int> partMaterial;
    std::vector<std::pair<int, int>> clusterAt;  // skin, cluster of each cluster over all skins

    Source(Mesh* m, std::vector<int> materials)
        : mesh(m),
          polygonCount(m->polygonCount()),
          pointCount(m->controlPoints.size()),
          vertices(m->polygonVertices),
          partMaterial(std::move(materials))
    {
        for (std::size_t s = 0; s < m->skins.size(); ++s)
            for (std::size_t c = 0; c < m->skins[s]->clusters.size(); ++c)
                clusterAt.emplace_back(int(s), int(c));
    }
    std::size_t partCount() const { return partMaterial.size(); }
    bool valid(int cp) const { return cp >= 0 && std::size_t(cp) < pointCount; }
    Cluster* cluster(std::size_t g) const
    {
        return mesh->skins[std::size_t(clusterAt[g].first)]->clusters[std::size_t(clusterAt[g].second)];
    }
    std::size_t partOf(int p) const
    {
        return std::size_t(std::lower_bound(partMaterial.begin(), partMaterial.end(), mesh->polygonMaterial(p)) -
                           partMaterial.begin());
    }
};

// Up to this many parts, each part scans the whole mesh; more parts are first listed by part
// (linear in the mesh), so that a file naming many materials costs no more than its mesh.
constexpr std::size_t kScannedParts = 4;  // fits the scanned part index (a byte)

// Few parts: the part of each polygon is read once, and each part scans the whole mesh. A
// part's points are those its corners marked in the part numbering (newPoint).
class ScannedParts {
public:
    explicit ScannedParts(const Source& s) : mSource(s), mPart(std::size_t(s.polygonCount))
    {
        for (int p = 0; p < s.polygonCount; ++p)
            mPart[std::size_t(p)] = std::uint8_t(s.partOf(p));
    }
    template <class F>
    void eachPolygon(std::size_t q, F&& f) const
    {
        for (int p = 0; p < mSource.polygonCount; ++p)
            if (mPart[std::size_t(p)] == q)
                f(p);
    }
    static void mark(std::vector<int>& newPoint, int cp) { newPoint[std::size_t(cp)] = 0; }
    template <class F>
    void eachPoint(std::size_t, const std::vector<int>& newPoint, F&& f) const
    {
        for (std::size_t cp = 0; cp < mSource.pointCount; ++cp)
            if (newPoint[cp] >= 0)
                f(int(cp));
    }
    // add(cluster, count, each) for each cluster holding the part's points; each(f) calls
    // f(entry, point in the part) in the source's order.
    template <class Add>
    void eachCluster(std::size_t, const std::vector<int>& newPoint, Add&& add) const
    {
        for (std::size_t g = 0; g < mSource.clusterAt.size(); ++g) {
            const Cluster* cl = mSource.cluster(g);
            const std::size_t n = std::min(cl->indices.size(), cl->weights.size());
            auto each = [&](auto&& f) {
                for (std::size_t i = 0; i < n; ++i) {
                    const int cp = cl->indices[i];
                    if (mSource.valid(cp) && newPoint[std::size_t(cp)] >= 0)
                        f(int(i), newPoint[std::size_t(cp)]);
                }
            };
            std::size_t count = 0;
            each([&](int, int) { ++count; });
            if (count)
                add(g, count, each);
        }
    }

private:
    const Source& mSource;
    std::vector<std::uint8_t> mPart;
};

// Items listed by bucket, built by counting. each(add) calls add(bucket, item) for every item,
// the same items in the same order each time (twice: counting, then placing); add returns the
// item's place among its bucket's items. Bucket b's items, in that order, are list[first[b]] up
// to list[first[b + 1]].
template <class T>
struct Listed {
    std::vector<std::size_t> first;
    std::vector<T> list;

    Listed() = default;
    template <class Each>
    Listed(std::size_t buckets, const Each& each) : first(buckets + 1, 0)
    {
        each([&](std::size_t b, const T&) { return first[b + 1]++; });
        for (std::size_t b = 0; b < buckets; ++b)
            first[b + 1] += first[b];
        list.resize(first[buckets]);
        std::vector<std::size_t> next(first.begin(), first.end() - 1);
        each([&](std::size_t b, const T& item) {
            list[next[b]] = item;
            return next[b]++ - first[b];
        });
    }
    template <class F>
    void each(std::size_t b, F&& f) const
    {
        for (std::size_t i = first[b]; i < first[b + 1]; ++i)
            f(list[i]);
    }
};

// Many parts: polygons, points (ascending) and cluster entries (in the source's order) listed
// by part, each list built by counting.
class ListedParts {
public:
    explicit ListedParts(const Source& s)
    {
        const std::size_t partCount = s.partCount(), pointCount = s.pointCount;
        const Mesh* src = s.mesh;
        std::vector<std::size_t> partOf(std::size_t(s.polygonCount));
        for (int p = 0; p < s.polygonCount; ++p)
            partOf[std::size_t(p)] = s.partOf(p);
        mPolygons = Listed<int>(partCount, [&](auto&& add) {
            for (int p = 0; p < s.polygonCount; ++p)
                add(partOf[std::size_t(p)], p);
        });
        // The parts using each point, ascending.
        std::vector<int> mark(pointCount);
        const Listed<int> uses(pointCount, [&](auto&& add) {
            std::fill(mark.begin(), mark.end(), -1);
            for (std::size_t q = 0; q < partCount; ++q)
                mPolygons.each(q, [&](int p) {
                    const int first = src->polygonStarts[std::size_t(p)], n = src->polygonSize(p);
                    for (int k = 0; k < n; ++k) {
                        const int cp = s.vertices[std::size_t(first + k)];
                        if (s.valid(cp) && mark[std::size_t(cp)] != int(q)) {
                            mark[std::size_t(cp)] = int(q);
                            add(std::size_t(cp), int(q));
                        }
                    }
                });
        });
        std::vector<int> usePoint(uses.list.size());  // the point's index in the part
        mPoints = Listed<int>(partCount, [&](auto&& add) {
            for (std::size_t cp = 0; cp < pointCount; ++cp)
                for (std::size_t j = uses.first[cp]; j < uses.first[cp + 1]; ++j)
                    usePoint[j] = int(add(std::size_t(uses.list[j]), int(cp)));
        });
        mHeld = Listed<Held>(partCount, [&](auto&& add) {
            for (std::size_t g = 0; g < s.clusterAt.size(); ++g) {
                const Cluster* cl = s.cluster(g);
                const std::size_t n = std::min(cl->indices.size(), cl->weights.size());
                for (std::size_t i = 0; i < n; ++i) {
                    const int cp = cl->indices[i];
                    if (!s.valid(cp))
                        continue;
                    for (std::size_t j = uses.first[std::size_t(cp)]; j < uses.first[std::size_t(cp) + 1]; ++j)
                        add(std::size_t(uses.list[j]), Held{int(g), int(i), usePoint[j]});
                }
            }
        });
    }
    template <class F>
    void eachPolygon(std::size_t q, F&& f) const
    {
        mPolygons.each(q, f);
    }
    static void mark(std::vector<int>&, int) {}
    template <class F>
    void eachPoint(std::size_t q, const std::vector<int>&, F&& f) const
    {
        mPoints.each(q, f);
    }
    // As ScannedParts::eachCluster, from the part's list of entries.
    template <class Add>
    void eachCluster(std::size_t q, const std::vector<int>&, Add&& add) const
    {
        const std::vector<Held>& held = mHeld.list;
        const std::size_t end = mHeld.first[q + 1];
        for (std::size_t h = mHeld.first[q]; h < end;) {
            const int g = held[h].cluster;
            std::size_t last = h;
            while (last < end && held[last].cluster == g)
                ++last;
            add(std::size_t(g), last - h, [&](auto&& f) {
                for (std::size_t k = h; k < last; ++k)
                    f(held[k].entry, held[k].point);
            });
            h = last;
        }
    }

private:
    struct Held {
        int cluster;
        int entry;
        int point;  // in the part
    };
    Listed<int> mPolygons, mPoints;
    Listed<Held> mHeld;
};

// One part as the copiers see it: its polygons, corners and points in the source's order. The
// points keep that order, so per-point lists that cover only the first points (blend weights)
// still cover exactly the same points. newPoint holds the part's index of each point, -1
// outside the part.
template <class Index>
struct Part {
    const Source& source;
    const Index& index;
    std::size_t q;
    std::vector<int>& newPoint;
    // The last part takes the source's polygons, element entries and cluster entries instead
    // of copying them (the source keeps its control points only): its points, corners and
    // polygons keep the source's order, so each entry moves down in place.
    bool take;
    std::size_t polygons = 0, corners = 0, points = 0;

    template <class F>
    void eachPolygon(F&& f) const
    {
        index.eachPolygon(q, f);
    }
    template <class F>
    void eachCorner(F&& f) const
    {
        const Mesh* src = source.mesh;
        eachPolygon([&](int p) {
            const int first = src->polygonStarts[std::size_t(p)], n = src->polygonSize(p);
            for (int k = 0; k < n; ++k)
                if (source.valid(source.vertices[std::size_t(first + k)]))
                    f(first + k);
        });
    }
    template <class F>
    void eachPoint(F&& f) const
    {
        index.eachPoint(q, newPoint, f);
    }

    // Counts the part's slots and numbers its points.
    void number()
    {
        const Mesh* src = source.mesh;
        eachPolygon([&](int p) {
            ++polygons;
            const int first = src->polygonStarts[std::size_t(p)], n = src->polygonSize(p);
            for (int k = 0; k < n; ++k) {
                const int cp = source.vertices[std::size_t(first + k)];
                if (!source.valid(cp))
                    continue;
                ++corners;
                Index::mark(newPoint, cp);
            }
        });
        eachPoint([&](int cp) { newPoint[std::size_t(cp)] = int(points++); });
    }
};

// Elements first: they follow the source's polygons. The part has one material, the node's
// only one; read the same by every reference mode.
template <class P>
void copyElements(Mesh* out, const P& part, std::vector<int>& seen)
{
    Mesh* src = part.source.mesh;
    auto eachPolygon = [&](auto&& f) { part.eachPolygon(f); };
    auto eachCorner = [&](auto&& f) { part.eachCorner(f); };
    auto eachPoint = [&](auto&& f) { part.eachPoint(f); };
    const bool take = part.take;
    auto element = [&](auto& e) -> std::decay_t<decltype(e)> {
        switch (e.mapping) {
        case Mapping::ByControlPoint: return partElement(e, part.points, eachPoint, seen, take);
        case Mapping::ByPolygonVertex: return partElement(e, part.corners, eachCorner, seen, take);
        case Mapping::ByPolygon: return partElement(e, part.polygons, eachPolygon, seen, take);
        case Mapping::AllSame:
            return partElement(
                e, 1, [](auto&& f) { f(0); }, seen, take);
        default: return e;  // no slots to follow
        }
    };
    out->normals.reserve(src->normals.size());
    for (auto& e : src->normals)
        out->normals.push_back(element(e));
    out->uvs.reserve(src->uvs.size());
    for (auto& e : src->uvs)
        out->uvs.push_back(element(e));
    LayerElement<int> m;
    m.name = src->materials[0].name;
    m.mapping = Mapping::AllSame;
    m.reference = Reference::IndexToDirect;
    m.direct = {0};
    m.index = {0};
    out->materials = {m};
}

template <class P>
void copyPolygons(Mesh* out, const P& part)
{
    Mesh* src = part.source.mesh;
    const std::vector<int>& vertices = part.source.vertices;
    const std::vector<int>& newPoint = part.newPoint;
    const bool take = part.take;
    const std::size_t polygons = part.polygons, corners = part.corners;
    std::vector<int>& to = take ? src->polygonVertices : out->polygonVertices;
    std::vector<int>& starts = take ? src->polygonStarts : out->polygonStarts;
    if (!take) {
        to.resize(corners);
        starts.resize(polygons + 1);
    }
    std::size_t i = 0, j = 0;
    part.eachPolygon([&](int p) {
        const int first = src->polygonStarts[std::size_t(p)], n = src->polygonSize(p);
        for (int k = 0; k < n; ++k) {
            const int cp = vertices[std::size_t(first + k)];
            if (part.source.valid(cp))
                to[j++] = newPoint[std::size_t(cp)];
        }
        // Written after polygon p's own start and end are read.
        starts[i++] = int(j);
    });
    // The ends were written one slot early: shift them up behind a leading 0.
    for (std::size_t k = polygons; k > 0; --k)
        starts[k] = starts[k - 1];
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

// The skins and clusters that hold any of the part's points, their entries in the source's
// order.
template <class P>
void copySkins(Scene& scene, Mesh* out, const P& part)
{
    Mesh* src = part.source.mesh;
    const bool take = part.take;
    Skin* skin = nullptr;
    int skinFrom = -1;
    auto addCluster = [&](std::size_t g, std::size_t count, auto&& each) {
        Skin* from = src->skins[std::size_t(part.source.clusterAt[g].first)];
        if (part.source.clusterAt[g].first != skinFrom) {
            skinFrom = part.source.clusterAt[g].first;
            skin = scene.createSkin(out);
            skin->name = from->name;
            skin->type = from->type;
            part.eachPoint([&](int cp) {
                if (std::size_t(cp) < from->blendWeights.size())
                    skin->blendWeights.push_back(from->blendWeights[std::size_t(cp)]);
            });
        }
        Cluster* source = part.source.cluster(g);
        Cluster* cl = scene.createCluster(skin, source->link);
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
    part.index.eachCluster(part.q, part.newPoint, addCluster);
}

template <class P>
void copyBlendShapes(Scene& scene, Mesh* out, const P& part)
{
    const Mesh* src = part.source.mesh;
    for (const BlendShape* b : src->blendShapes) {
        BlendShape* bs = scene.createBlendShape(out);
        bs->name = b->name;
        for (const BlendShapeChannel* c : b->channels) {
            BlendShapeChannel* ch = scene.createChannel(bs, c->name);
            ch->deformPercent = c->deformPercent;
            for (std::size_t i = 0; i < c->shapes.size(); ++i) {
                Shape* sh = scene.createShape(ch, i < c->fullWeights.size() ? c->fullWeights[i] : 100.0);
                sh->name = c->shapes[i]->name;
                const std::vector<glm::dvec4>& shape = c->shapes[i]->controlPoints;
                sh->controlPoints.clear();
                sh->controlPoints.reserve(part.points);
                part.eachPoint([&](int cp) {
                    sh->controlPoints.push_back(std::size_t(cp) < shape.size() ? shape[std::size_t(cp)]
                                                                               : src->controlPoints[std::size_t(cp)]);
                });
            }
            // The channel's weight curves follow it.
            for (AnimStack* stack : scene.stacks)
                for (AnimLayer* layer : stack->layers) {
                    auto it = layer->curves.find({c, "DeformPercent"});
                    if (it != layer->curves.end())
                        layer->curves[{ch, "DeformPercent"}] = it->second;
                }
        }
    }
}

// Cache files hold frames of the whole mesh: the part reads them whole and keeps its own
// points.
template <class P>
void copyCaches(Scene& scene, Mesh* out, const P& part)
{
    const Mesh* src = part.source.mesh;
    for (const VertexCache* v : src->vertexCaches) {
        if (!v)
            continue;
        VertexCache* cache = scene.createVertexCache(out);
        const std::uint64_t id = cache->id;
        *cache = *v;
        cache->id = id;
        cache->cachedPointCount = v->points.empty() ? src->controlPoints.size() : v->cachedPointCount;
        cache->points.clear();
        cache->points.reserve(part.points);
        part.eachPoint([&](int cp) {
            cache->points.push_back(v->points.empty()                    ? cp
                                    : std::size_t(cp) < v->points.size() ? v->points[std::size_t(cp)]
                                                                         : -1);
        });
    }
}

template <class Index>
void splitMesh(Scene& scene, const Source& source, const Index& index, std::vector<int>& seen)
{
    Mesh* src = source.mesh;
    const std::vector<Node*> users = src->nodes;
    std::vector<int> newPoint(source.pointCount, -1);
    for (std::size_t q = 0; q < source.partCount(); ++q) {
        const int mat = source.partMaterial[q];
        // Every node using the mesh draws the part through a child of its own.
        Mesh* out = nullptr;
        for (Node* user : users) {
            Node* partNode = scene.createNode(src->name + "_" + std::to_string(mat), user);
            partNode->geometricTranslation = user->geometricTranslation;
            partNode->geometricRotation = user->geometricRotation;
            partNode->geometricScaling = user->geometricScaling;
            // Material indices name entries of each node's own list.
            if (mat >= 0 && std::size_t(mat) < user->materials.size())
                partNode->materials.push_back(user->materials[std::size_t(mat)]);
            if (out)
                scene.useMesh(partNode, out);
            else
                out = scene.createMesh(src->name + "_" + std::to_string(mat), partNode);
        }

        Part<Index> part{source, index, q, newPoint, q + 1 == source.partCount()};
        part.number();
        copyElements(out, part, seen);
        copyPolygons(out, part);
        copySkins(scene, out, part);
        copyBlendShapes(scene, out, part);
        copyCaches(scene, out, part);
        out->controlPoints.reserve(part.points);
        part.eachPoint([&](int cp) { out->controlPoints.push_back(src->controlPoints[std::size_t(cp)]); });
        part.eachPoint([&](int cp) { newPoint[std::size_t(cp)] = -1; });
    }
}

}  // namespace

void Scene::splitMeshesPerMaterial()
{
    const std::vector<Mesh*> sources = meshes;
    std::vector<int> seen;  // source value -> part value of indexed elements, -1 between uses
    for (Mesh* src : sources) {
        if (src->nodes.empty() || src->materials.empty())
            continue;
        std::vector<int> materials = partMaterials(*src);
        if (materials.size() <= 1)
            continue;
        const Source source(src, std::move(materials));
        if (source.partCount() > kScannedParts)
            splitMesh(*this, source, ListedParts(source), seen);
        else
            splitMesh(*this, source, ScannedParts(source), seen);
        // The source leaves the scene; its nodes keep their transforms for the new parts.
        for (Node* user : src->nodes) {
            user->mesh = nullptr;
            user->attribute = AttributeType::None;
        }
        src->nodes.clear();
        meshes.erase(std::find(meshes.begin(), meshes.end(), src));
    }
}

}  // namespace fbx
