// The scene builder: the steps that turn parsed elements into the object model. Version 7
// files are built by `Builder::build`; version 6 files by `buildVersion6`, which maps their
// named objects onto the same steps.
#pragma once

#include "fbx/Fbx.h"
#include "fbx/ParseTree.h"

#include <array>
#include <memory>
#include <set>
#include <unordered_map>

namespace fbx::detail {

// An array's values in their stored type, valid until the builder decodes the next one.
struct Values {
    char type = 'd';
    std::size_t length = 0;
    const char* bytes = nullptr;
};

// "Name\0\1Class" (binary) or "Class::Name" (ASCII) becomes "Name".
std::string objectName(const std::string& s);

// Property entries by name: P: "name", "type", "label", "flags", values... (7.x files) or
// Property: "name", "type", "flags", values... (6.x files); `at` is where the values start.
// A property an object leaves out takes its type's template value (Definitions), and only then
// the reader's built-in default.
struct Properties {
    std::unordered_map<std::string, const Element*> byName;
    std::size_t at = 4;
    const Properties* fallback = nullptr;
    explicit Properties(const Element* object, const Properties* templateProperties = nullptr)
        : fallback(templateProperties)
    {
        const Element* list = object ? object->child("Properties70") : nullptr;
        const char* entry = "P";
        if (!list && object && (list = object->child("Properties60"))) {
            entry = "Property";
            at = 3;
        }
        if (!list)
            return;
        for (const Element& p : list->children)
            if (p.name == entry && !p.props.empty())
                byName[p.props[0].s] = &p;
    }
    const Element* find(const std::string& n) const
    {
        auto it = byName.find(n);
        if (it != byName.end())
            return it->second;
        return fallback && fallback->at == at ? fallback->find(n) : nullptr;
    }
    double number(const std::string& n, double fallback) const
    {
        const Element* p = find(n);
        return p && p->props.size() > at && p->props[at].type != 'S' ? p->props[at].d : fallback;
    }
    std::int64_t integer(const std::string& n, std::int64_t fallback) const
    {
        const Element* p = find(n);
        return p && p->props.size() > at && p->props[at].type != 'S' ? p->props[at].i : fallback;
    }
    std::string text(const std::string& n) const
    {
        const Element* p = find(n);
        return p && p->props.size() > at ? p->props[at].s : std::string();
    }
    glm::dvec3 vec3(const std::string& n, glm::dvec3 fallback) const
    {
        const Element* p = find(n);
        if (!p || p->props.size() < at + 3)
            return fallback;
        return {p->props[at].d, p->props[at + 1].d, p->props[at + 2].d};
    }
};

// Calls f on each child of every top-level section of this name ("Objects", "Connections"):
// a file may split a section, and each is read whole before the next kind.
template <class F>
void forEachIn(const std::vector<Element>& top, const char* section, F&& f)
{
    for (const Element& e : top)
        if (e.name == section)
            for (const Element& child : e.children)
                f(child);
}

class Builder {
public:
    // The file's size bounds what its blend-shape targets may hold once expanded to full meshes.
    Builder(Scene& scene, std::uint64_t fileSize) : mScene(scene), mTargetBudget(fileSize * kArrayBytesPerFileByte) {}

    void build(const std::vector<Element>& top);

protected:
    Inflater mInflater;
    std::unique_ptr<char[]> mScratch;  // decoded arrays, one at a time
    std::size_t mScratchSize = 0;
    std::vector<std::int64_t> mScalarInts;
    std::vector<double> mScalarReals;

    Values numbers(const Element* e);
    template <class T>
    std::vector<T> list(const Element* e);
    std::vector<double> reals(const Element* e) { return list<double>(e); }
    std::vector<std::int64_t> ints(const Element* e) { return list<std::int64_t>(e); }
    std::vector<int> ints32(const Element* e) { return list<int>(e); }
    // 32-bit words as stored: the bits of floats, the low half of integers (ASCII files write
    // float data words as integers).
    std::vector<std::uint32_t> words(const Element* e);

    struct CurveNode {
        AnimLayer* layer = nullptr;
        AnimLayer* weightOf = nullptr;  // the layer whose "Weight" it animates
        const void* target = nullptr;
        std::string property;
        std::array<AnimCurve*, 3> curves{};
        glm::dvec3 defaults{0.0};
        // Channels named after what they animate ("d|TopH": an FBX 7.1 blend-shape channel of
        // that name), with their curves and values, and the one that drives the target.
        std::vector<std::pair<std::string, AnimCurve*>> namedCurves;
        std::vector<std::pair<std::string, double>> namedValues;
        std::string namedChannel;
    };
    struct ShapeData {
        std::vector<std::int64_t> indexes;
        std::vector<double> deltas;
        std::string name;
        std::vector<Shape*> uses;
    };

    Scene& mScene;
    std::uint64_t mTargetBudget;
    std::unordered_map<std::int64_t, Node*> mNodes;
    std::unordered_map<std::int64_t, Mesh*> mMeshes;
    std::unordered_map<std::int64_t, std::pair<AttributeType, SkeletonType>> mAttributes;
    std::unordered_map<std::int64_t, Material*> mMaterials;
    std::unordered_map<std::int64_t, Texture*> mTextures;
    std::unordered_map<std::int64_t, Skin*> mSkins;
    std::unordered_map<std::int64_t, Cluster*> mClusters;
    std::unordered_map<std::int64_t, BlendShape*> mBlendShapes;
    std::unordered_map<std::int64_t, BlendShapeChannel*> mChannels;
    std::unordered_map<std::int64_t, std::vector<double>> mChannelWeights;
    std::unordered_map<std::int64_t, ShapeData> mShapes;
    // FBX 7.1 targets, stored in their geometry; their channels by geometry and name.
    std::vector<ShapeData> mGeometryShapes;
    std::unordered_map<std::int64_t, std::unordered_map<std::string, BlendShapeChannel*>> mGeometryChannels;
    std::unordered_map<std::int64_t, VertexCache*> mCaches;
    std::unordered_map<std::int64_t, Cache*> mCacheFiles;
    std::unordered_map<std::int64_t, AnimStack*> mStacks;
    std::unordered_map<std::int64_t, AnimLayer*> mLayers;
    std::unordered_map<std::int64_t, CurveNode> mCurveNodes;
    std::unordered_map<std::int64_t, AnimCurve*> mCurves;
    std::vector<std::int64_t> mCurveNodeOrder;
    std::set<Node*> mParented;
    std::set<Node*> mAttributed;
    // Property templates by object type, each with its class name ("FbxNode").
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::unique_ptr<Properties>>>> mTemplates;
    template <class M>
    static typename M::mapped_type find(const M& m, std::int64_t id)
    {
        auto it = m.find(id);
        return it == m.end() ? typename M::mapped_type{} : it->second;
    }
    void globalSettings(const Element& e);
    void definitions(const Element& e);
    const Properties* templateOf(const Element& o, const std::string& kind) const;
    void takes(const std::vector<Element>& top);
    void object(const Element& o);
    void object(const Element& o, std::int64_t id, const std::string& name, const std::string& kind,
                const Properties& p);
    void model(const Element&, std::int64_t id, const std::string& name, const Properties& p);
    void attribute(const Element& o, std::int64_t id, const std::string& kind);
    template <class T>
    bool element(const Element& le, const char* values, const char* indexName, int width, LayerElement<T>& out,
                 std::size_t points, std::size_t corners, std::size_t polygons);
    void mesh(const Element& o, std::int64_t id, const std::string& name);
    void shape(const Element& o, std::int64_t id, const std::string& name);
    void geometryShapes(const Element& o, std::int64_t id, const Properties& p);
    Shape* addTarget(BlendShapeChannel* c, ShapeData& data);
    glm::dmat4 matrix(const Element* e, const glm::dmat4& fallback);
    void deformer(const Element& o, std::int64_t id, const std::string& name, const std::string& kind,
                  const Properties& p);
    void cache(std::int64_t id, const std::string& name, const Properties& p);
    void curve(const Element& o, std::int64_t id);
    // A curve's "Pre-Extrapolation" and "Post-Extrapolation" (7.x curves, 6.1 take channels).
    void extrapolations(const Element& o, AnimCurve& c);
    void connect(const std::string& type, std::int64_t child, std::int64_t parent, const std::string& property);
    // The kinds of object a connection joins, in the order a child's id is looked up (an id
    // two objects share takes the first). Stacks and the scene root (id 0) are only parents.
    enum class Kind {
        Model,
        Geometry,
        Attribute,
        Material,
        Texture,
        Skin,
        BlendShape,
        CacheFile,
        VertexCache,
        Cluster,
        Channel,
        Shape,
        Layer,
        CurveNode,
        Curve,
        Stack,
        Root
    };
    struct Connection {
        const std::string& type;  // "OO" object to object, "OP" object to a property
        std::int64_t child, parent;
        const std::string& property;
    };
    bool is(Kind kind, std::int64_t id) const;
    Kind kindOf(std::int64_t child) const;
    // The model of an id; none for 0, the scene root's, which 6.x files name "Model::Scene".
    Node* modelAt(std::int64_t id) const;
    // What each pair of kinds means; false when the connection does not apply, so that the
    // next row for the same child kind may take it.
    bool placeModel(const Connection& c);
    bool linkCluster(const Connection& c);
    bool useGeometry(const Connection& c);
    bool useAttribute(const Connection& c);
    bool useMaterial(const Connection& c);
    bool addTexture(const Connection& c);
    bool useCacheFile(const Connection& c);
    bool addShape(const Connection& c);
    // The child joins a list of its parent: the parent's object in map P, the child's in C.
    template <auto P, auto C, auto List>
    bool append(const Connection& c)
    {
        (find(this->*P, c.parent)->*List).push_back(find(this->*C, c.child));
        return true;
    }
    bool animateInLayer(const Connection& c);
    bool animateModel(const Connection& c);
    bool animateChannel(const Connection& c);
    bool animateGeometryShape(const Connection& c);
    bool addCurve(const Connection& c);
    void reparent(Node* n, Node* parent);
    void finish();
    void buildShapeTargets();
    void dropClusterPointsOutsideMeshes();
    void bindCurveNodes();
};

void buildVersion6(Scene& scene, std::uint64_t fileSize, const std::vector<Element>& top);

}  // namespace fbx::detail
