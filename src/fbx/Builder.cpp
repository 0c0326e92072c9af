// Building the scene of a version 7 file from its Objects and Connections, and the steps
// shared with version 6 files.
#include "fbx/Builder.h"
#include "fbx/CurveKeys.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

namespace fbx::detail {

namespace {

// Calls f once with a function that gives value k in the stored type: one loop per type, and
// no unaligned pointers into the file.
template <class F>
void visit(const Values& v, F&& f)
{
    // The zero argument only carries the element type T. Each call of the accessor copies
    // sizeof(T) bytes from offset k × sizeof(T).
    auto typed = [&](auto zero) {
        using T = decltype(zero);
        const char* bytes = v.bytes;
        f([bytes](std::size_t k) {
            T x;
            std::memcpy(&x, bytes + k * sizeof(T), sizeof(T));
            return x;
        });
    };
    switch (v.type) {
    case 'f': typed(float()); break;
    case 'd': typed(double()); break;
    case 'i': typed(std::int32_t()); break;
    case 'l': typed(std::int64_t()); break;
    // Every other type code, including 'b' and 'c', is read as unsigned bytes.
    default: typed(std::uint8_t()); break;
    }
}

int toInt(std::int64_t v)
{
    // Values outside the int range saturate instead of wrapping. For example, 5000000000 becomes
    // 2147483647 and -5000000000 becomes -2147483648.
    return int(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

Mapping mappingOf(const std::string& s)
{
    // Three spellings map to the same per-control-point mode. Unknown or empty text gives None,
    // which element() refuses.
    if (s == "ByVertice" || s == "ByVertex" || s == "ByControlPoint")
        return Mapping::ByControlPoint;
    if (s == "ByPolygonVertex")
        return Mapping::ByPolygonVertex;
    if (s == "ByPolygon")
        return Mapping::ByPolygon;
    if (s == "ByEdge")
        return Mapping::ByEdge;
    if (s == "AllSame")
        return Mapping::AllSame;
    return Mapping::None;
}

Reference referenceOf(const std::string& s)
{
    if (s == "IndexToDirect")
        return Reference::IndexToDirect;
    if (s == "Index")
        return Reference::Index;
    // Any other text, including empty text, counts as Direct.
    return Reference::Direct;
}

std::string childText(const Element& e, const char* name)
{
    const Element* c = e.child(name);
    return c ? c->str(0) : std::string();
}

}  // namespace

std::string objectName(const std::string& s)
{
    // Text before a \0\1 separator is kept. Without one, the text after '::' is kept, so
    // "Model::Hips" gives "Hips". Text with neither separator is returned whole.
    const std::size_t sep = s.find(std::string("\0\1", 2));
    if (sep != std::string::npos)
        return s.substr(0, sep);
    const std::size_t colons = s.find("::");
    if (colons != std::string::npos)
        return s.substr(colons + 2);
    return s;
}

void Builder::build(const std::vector<Element>& top)
{
    // Settings and property templates are read first, because object() picks a template for each
    // object.
    for (const Element& e : top) {
        if (e.name == "GlobalSettings")
            globalSettings(e);
        else if (e.name == "Definitions")
            definitions(e);
    }
    takes(top);
    // Every object must exist before the connections are read, because connect() looks up both
    // ends by id in the builder's maps. finish() runs last, over the fully linked scene.
    forEachIn(top, "Objects", [&](const Element& o) { object(o); });
    forEachIn(top, "Connections", [&](const Element& c) {
        // Connections with fewer than three values (type, child id and parent id) are ignored.
        if (c.name == "C" && c.props.size() >= 3)
            connect(c.str(0), c.integer(1), c.integer(2), c.str(3));
    });
    finish();
}

// The numbers of an element: its array property, or its numeric scalar properties.
Values Builder::numbers(const Element* e)
{
    if (!e)
        return {};
    // A single array property is returned as it is, and only a compressed one is inflated.
    if (e->props.size() == 1 && e->props[0].array.type) {
        const Array& a = e->props[0].array;
        Values v{a.type, a.length, a.data()};
        // Compressed arrays are inflated into one scratch buffer that only grows. The returned
        // Values therefore stays valid only until the next numbers() call that inflates, so
        // callers read it at once.
        if (a.compressed) {
            const std::size_t bytes = std::size_t(a.length * valueSize(a.type));
            if (mScratchSize < bytes) {
                mScratch.reset();
                mScratch.reset(new char[bytes]);
                mScratchSize = bytes;
            }
            inflate(mInflater, a.external, a.stored, mScratch.get(), bytes);
            v.bytes = mScratch.get();
        }
        return v;
    }
    // One float or double among the scalars makes the whole list doubles. Otherwise the values
    // stay exact int64.
    bool integral = true;
    for (const Prop& p : e->props)
        if (p.type == 'F' || p.type == 'D')
            integral = false;
    // The scalar vectors are reused between calls, so values returned from here are overwritten by
    // the next numbers() call.
    mScalarInts.clear();
    mScalarReals.clear();
    for (const Prop& p : e->props) {
        // Strings, byte blobs and arrays mixed in among scalars are skipped.
        if (p.type == 'S' || p.type == 'R' || p.type == 'c' || p.array.type)
            continue;
        if (integral)
            mScalarInts.push_back(p.i);
        else
            mScalarReals.push_back(p.d);
    }
    if (integral)
        return {'l', mScalarInts.size(), reinterpret_cast<const char*>(mScalarInts.data())};
    return {'d', mScalarReals.size(), reinterpret_cast<const char*>(mScalarReals.data())};
}

// An element's numbers as T: doubles, or integers (int64, or int clamped).
template <class T>
std::vector<T> Builder::list(const Element* e)
{
    // Each value goes through asInteger for the integer targets, and int targets are then clamped
    // by toInt, so a stored 3000000000 becomes 2147483647.
    const Values v = numbers(e);
    std::vector<T> out;
    out.reserve(v.length);
    visit(v, [&](auto at) {
        for (std::size_t k = 0; k < v.length; ++k) {
            if constexpr (std::is_same_v<T, double>)
                out.push_back(double(at(k)));
            else if constexpr (std::is_same_v<T, int>)
                out.push_back(toInt(asInteger(at(k))));
            else
                out.push_back(asInteger(at(k)));
        }
    });
    return out;
}

// Floating values are narrowed to float and their bit pattern is returned. Integers keep only
// their low 32 bits, so 4294967301 gives 5.
std::vector<std::uint32_t> Builder::words(const Element* e)
{
    const Values v = numbers(e);
    std::vector<std::uint32_t> out;
    out.reserve(v.length);
    visit(v, [&](auto at) {
        for (std::size_t k = 0; k < v.length; ++k) {
            const auto x = at(k);
            using T = std::remove_const_t<decltype(x)>;
            std::uint32_t bits;
            if constexpr (std::is_floating_point_v<T>) {
                const float f = float(x);
                std::memcpy(&bits, &f, 4);
            } else {
                bits = std::uint32_t(std::uint64_t(x));
            }
            out.push_back(bits);
        }
    });
    return out;
}

void Builder::globalSettings(const Element& e)
{
    const Properties p(&e);
    GlobalSettings& s = mScene.settings;
    // Axis indices outside 0 to 2 fall back to their default. Any negative sign value means -1,
    // and anything else means +1.
    auto axis = [](std::int64_t v, int fallback) { return v >= 0 && v <= 2 ? int(v) : fallback; };
    auto sign = [](std::int64_t v) { return v < 0 ? -1 : 1; };
    s.axes.upAxis = axis(p.integer("UpAxis", 1), 1);
    s.axes.upSign = sign(p.integer("UpAxisSign", 1));
    s.axes.frontAxis = axis(p.integer("FrontAxis", 2), 2);
    s.axes.frontSign = sign(p.integer("FrontAxisSign", 1));
    s.axes.coordAxis = axis(p.integer("CoordAxis", 0), 0);
    s.axes.coordSign = sign(p.integer("CoordAxisSign", 1));
    const double unit = p.number("UnitScaleFactor", 1.0);
    // A missing, non-finite, zero or negative scale is stored as 1.
    s.unitScaleFactor = std::isfinite(unit) && unit > 0.0 ? unit : 1.0;
    const std::int64_t mode = p.integer("TimeMode", 0);
    // TimeMode values outside 0 to 17 become Default.
    s.timeMode = mode >= 0 && mode <= 17 ? TimeMode(mode) : TimeMode::Default;
    s.customFrameRate = p.number("CustomFrameRate", 30.0);
    s.timelineStart = p.integer("TimeSpanStart", 0);
    s.timelineStop = p.integer("TimeSpanStop", 0);
}

void Builder::takes(const std::vector<Element>& top)
{
    // Each Take records its name. When LocalTime has two values, it also records start and stop;
    // otherwise TakeInfo's defaults stay.
    forEachIn(top, "Takes", [&](const Element& t) {
        if (t.name != "Take")
            return;
        TakeInfo info;
        info.name = t.str(0);
        if (const Element* local = t.child("LocalTime"); local && local->props.size() >= 2) {
            info.localStart = local->integer(0);
            info.localStop = local->integer(1);
        }
        mScene.takes.push_back(info);
    });
}

void Builder::definitions(const Element& e)
{
    for (const Element& type : e.children) {
        if (type.name != "ObjectType")
            continue;
        // Templates are grouped by the ObjectType's name (for example "Model") and kept in file
        // order together with their class name.
        for (const Element& t : type.children)
            if (t.name == "PropertyTemplate")
                mTemplates[type.str(0)].emplace_back(t.str(0), std::make_unique<Properties>(&t));
    }
}

// The template of an object: the only one of its type, or the one whose class names the
// object's kind ("FbxVertexCacheDeformer", "FbxSurfacePhong"), else the first.
const Properties* Builder::templateOf(const Element& o, const std::string& kind) const
{
    const auto it = mTemplates.find(o.name);
    if (it == mTemplates.end() || it->second.empty())
        return nullptr;
    const auto& list = it->second;
    if (list.size() == 1)
        return list[0].second.get();
    // kind is the object's third value, so a "Skin" deformer looks for "FbxSkin".
    std::string wanted = "Fbx" + kind;
    // Materials choose by ShadingModel instead: "Phong" in any letter case picks the Phong
    // template, and anything else picks Lambert.
    if (o.name == "Material") {
        std::string shading;
        if (const Element* c = o.child("ShadingModel"))
            shading = c->str(0);
        for (char& ch : shading)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        wanted = shading == "phong" ? "FbxSurfacePhong" : "FbxSurfaceLambert";
    }
    for (const auto& [name, p] : list)
        if (name == wanted)
            return p.get();
    // When no template carries the wanted class, the first template of the type is used.
    return list[0].second.get();
}

void Builder::object(const Element& o)
{
    // Objects with fewer than two values (id and name) are skipped.
    if (o.props.size() < 2)
        return;
    const std::string kind = o.str(2);
    object(o, o.integer(0), objectName(o.str(1)), kind, Properties(&o, templateOf(o, kind)));
}

void Builder::object(const Element& o, std::int64_t id, const std::string& name, const std::string& kind,
                     const Properties& p)
{
    if (o.name == "Model")
        model(o, id, name, p);
    else if (o.name == "NodeAttribute")
        attribute(o, id, kind);
    else if (o.name == "Geometry" && kind == "Mesh") {
        mesh(o, id, name);
        // Shapes are read after mesh(), so their blend shape can attach to the mesh just stored in
        // mMeshes[id].
        geometryShapes(o, id, p);
    } else if (o.name == "Geometry" && kind == "Shape")
        shape(o, id, name);
    else if (o.name == "Material") {
        Material* m = mScene.createMaterial(name);
        m->id = std::uint64_t(id);
        // DiffuseColor is preferred, then the older name Diffuse, then the material's own default.
        m->diffuseColor = p.vec3("DiffuseColor", p.vec3("Diffuse", m->diffuseColor));
        mMaterials[id] = m;
    } else if (o.name == "Texture") {
        // The file name comes from the FileName child, then the RelativeFilename child, then the
        // FileName property, whichever is first non-empty.
        std::string file = childText(o, "FileName");
        if (file.empty())
            file = childText(o, "RelativeFilename");
        if (file.empty())
            file = p.text("FileName");
        Texture* t = mScene.createTexture(name, file);
        t->id = std::uint64_t(id);
        mTextures[id] = t;
    } else if (o.name == "Deformer")
        deformer(o, id, name, kind, p);
    else if (o.name == "Cache")
        cache(id, name, p);
    else if (o.name == "AnimationStack") {
        AnimStack* s = mScene.createStack(name);
        s->localStart = p.integer("LocalStart", 0);
        s->localStop = p.integer("LocalStop", 0);
        mStacks[id] = s;
    } else if (o.name == "AnimationLayer") {
        AnimLayer* l = mScene.createLayer(nullptr, name);
        const double weight = p.number("Weight", 100.0);
        // Weight defaults to 100, and non-finite values are reset to 100.
        l->weight = std::isfinite(weight) ? weight : 100.0;
        const std::int64_t mode = p.integer("BlendMode", 0);
        // BlendMode 1 gives Override and 2 gives OverridePassthrough. Any other value gives
        // Additive.
        l->blendMode = mode == 1   ? AnimLayer::BlendMode::Override
                       : mode == 2 ? AnimLayer::BlendMode::OverridePassthrough
                                   : AnimLayer::BlendMode::Additive;
        l->rotationByChannel = p.integer("RotationAccumulationMode", 0) == 1;
        l->scaleAdditive = p.integer("ScaleAccumulationMode", 0) == 1;
        l->mute = p.integer("Mute", 0) != 0;
        l->solo = p.integer("Solo", 0) != 0;
        mLayers[id] = l;
    } else if (o.name == "AnimationCurveNode") {
        CurveNode& n = mCurveNodes[id];
        mCurveNodeOrder.push_back(id);
        // The defaults take X, Y and Z. A DeformPercent or Weight value replaces X, and Weight
        // wins when both are present.
        n.defaults = {p.number("d|X", 0.0), p.number("d|Y", 0.0), p.number("d|Z", 0.0)};
        if (p.find("d|DeformPercent"))
            n.defaults.x = p.number("d|DeformPercent", 0.0);
        if (p.find("d|Weight"))
            n.defaults.x = p.number("d|Weight", 0.0);
        // Every "d|" property is also kept by name, so bindCurveNodes can find a named shape
        // channel's default later.
        for (const auto& entry : p.byName)
            if (entry.first.rfind("d|", 0) == 0)
                n.namedValues.emplace_back(entry.first, p.number(entry.first, 0.0));
    } else if (o.name == "AnimationCurve")
        curve(o, id);
}

void Builder::model(const Element&, std::int64_t id, const std::string& name, const Properties& p)
{
    // The node is created without a parent, and placeModel attaches it once connections are read.
    // Properties that are absent keep the Node's defaults.
    Node* n = mScene.createNode(name, nullptr);
    n->id = std::uint64_t(id);
    n->translation = p.vec3("Lcl Translation", n->translation);
    n->rotation = p.vec3("Lcl Rotation", n->rotation);
    n->scaling = p.vec3("Lcl Scaling", n->scaling);
    // Pre- and post-rotation and the rotation order take part only while RotationActive is set
    // and the rotation space is not for limits alone.
    n->rotationActive = p.integer("RotationActive", 0) != 0 && p.integer("RotationSpaceForLimitOnly", 0) == 0;
    if (n->rotationActive) {
        n->preRotation = p.vec3("PreRotation", n->preRotation);
        n->postRotation = p.vec3("PostRotation", n->postRotation);
    }
    const std::int64_t inherit = p.integer("InheritType", 0);
    // InheritType 1 gives RSrs and 2 gives Rrs. Any other value gives RrSs.
    n->inheritType = inherit == 1 ? InheritType::RSrs : inherit == 2 ? InheritType::Rrs : InheritType::RrSs;
    n->rotationOffset = p.vec3("RotationOffset", n->rotationOffset);
    n->rotationPivot = p.vec3("RotationPivot", n->rotationPivot);
    n->scalingOffset = p.vec3("ScalingOffset", n->scalingOffset);
    n->scalingPivot = p.vec3("ScalingPivot", n->scalingPivot);
    n->geometricTranslation = p.vec3("GeometricTranslation", n->geometricTranslation);
    n->geometricRotation = p.vec3("GeometricRotation", n->geometricRotation);
    n->geometricScaling = p.vec3("GeometricScaling", n->geometricScaling);
    const std::int64_t order = p.integer("RotationOrder", 0);
    // Rotation orders outside 0 to 5 become XYZ.
    n->rotationOrder = order >= 0 && order <= 5 ? RotationOrder(order) : RotationOrder::XYZ;
    mNodes[id] = n;
}

void Builder::attribute(const Element& o, std::int64_t id, const std::string& kind)
{
    std::string flags = kind;
    if (const Element* f = o.child("TypeFlags"))
        flags = f->str(0);
    // A "Null" in either kind or TypeFlags gives an attribute with no type, so drawTree draws
    // nothing for its model.
    if (kind == "Null" || flags == "Null") {
        mAttributes[id] = {AttributeType::None, SkeletonType::Root};
        return;
    }
    static const std::pair<const char*, SkeletonType> kSkeleton[] = {{"LimbNode", SkeletonType::LimbNode},
                                                                     {"Limb", SkeletonType::Limb},
                                                                     {"Effector", SkeletonType::Effector},
                                                                     {"Root", SkeletonType::Root}};
    // TypeFlags or kind naming a skeleton type picks that type, tried in table order. A plain
    // "Skeleton" counts as Root, and anything else becomes Other.
    for (const auto& [text, type] : kSkeleton)
        if (flags == text || kind == text) {
            mAttributes[id] = {AttributeType::Skeleton, type};
            return;
        }
    if (flags == "Skeleton") {
        mAttributes[id] = {AttributeType::Skeleton, SkeletonType::Root};
        return;
    }
    mAttributes[id] = {AttributeType::Other, SkeletonType::Root};
}

// Reads a layer element's name, mapping, reference, values grouped by width and index. It returns
// true only when every entry the mesh will read is in range; on false the caller drops the
// element.
template <class T>
bool Builder::element(const Element& le, const char* values, const char* indexName, int width, LayerElement<T>& out,
                      std::size_t points, std::size_t corners, std::size_t polygons)
{
    out.name = childText(le, "Name");
    out.mapping = mappingOf(childText(le, "MappingInformationType"));
    out.reference = referenceOf(childText(le, "ReferenceInformationType"));
    const Values v = numbers(le.child(values));
    out.direct.reserve(v.length / std::size_t(width));
    visit(v, [&](auto at) {
        // A trailing partial group is ignored, so 7 values with width 3 give 2 entries.
        for (std::size_t k = 0; k + std::size_t(width) <= v.length; k += std::size_t(width)) {
            T t{};
            for (int c = 0; c < width; ++c)
                t[c] = at(k + std::size_t(c));
            out.direct.push_back(t);
        }
    });
    out.index = ints32(le.child(indexName));
    std::size_t needed = 0;
    switch (out.mapping) {
    case Mapping::ByControlPoint: needed = points; break;
    case Mapping::ByPolygonVertex: needed = corners; break;
    case Mapping::ByPolygon: needed = polygons; break;
    case Mapping::AllSame: needed = 1; break;
    default: return false;  // by-edge data is not used
    }
    // Entries that would be read out of range make the element unusable.
    if (out.reference == Reference::Direct)
        return out.direct.size() >= needed;
    // An indexed element needs one index per entry that will be read, and every index must fall
    // inside direct.
    if (out.index.size() < needed)
        return false;
    // For example, ByPolygonVertex on 6 corners with IndexToDirect needs at least 6 indices, each
    // from 0 to direct.size() - 1.
    return std::all_of(out.index.begin(), out.index.end(),
                       [&](int i) { return i >= 0 && std::size_t(i) < out.direct.size(); });
}

void Builder::mesh(const Element& o, std::int64_t id, const std::string& name)
{
    Mesh* m = mScene.createMesh(name, nullptr);
    m->id = std::uint64_t(id);
    mMeshes[id] = m;
    const Values v = numbers(o.child("Vertices"));
    m->controlPoints.reserve(v.length / 3);
    visit(v, [&](auto at) {
        // Control points get w = 1, and a trailing one or two coordinates are dropped.
        for (std::size_t k = 0; k + 3 <= v.length; k += 3)
            m->controlPoints.emplace_back(at(k), at(k + 1), at(k + 2), 1.0);
    });
    // Corners as control points; a negative index (bits inverted) ends a polygon.
    const Values pv = numbers(o.child("PolygonVertexIndex"));
    const std::int64_t pointCount = std::int64_t(m->controlPoints.size());
    std::vector<int>& corners = m->polygonVertices;
    std::vector<int>& starts = m->polygonStarts;
    corners.reserve(pv.length);
    // starts holds prefix offsets into corners. For example, indices 0, 1, -3, 2, 3, -1 give
    // corners 0, 1, 2, 2, 3, 0 and starts {0, 3, 6}.
    if (pv.length)
        starts.push_back(0);
    visit(pv, [&](auto at) {
        for (std::size_t k = 0; k < pv.length; ++k) {
            const std::int64_t i = asInteger(at(k));
            // ~i gives back the point of a polygon's last corner: -3 gives 2. The result is never
            // negative.
            const std::int64_t cp = i < 0 ? ~i : i;
            // A point index beyond the mesh aborts the whole build with a ParseError that names
            // the mesh.
            if (cp >= pointCount)
                throw ParseError{"mesh \"" + name + "\" uses control point " + std::to_string(cp) + " of " +
                                 std::to_string(pointCount)};
            corners.push_back(int(cp));
            if (i < 0)
                starts.push_back(int(corners.size()));
        }
    });
    if (!starts.empty() && starts.back() != int(corners.size()))
        starts.push_back(int(corners.size()));  // an unterminated last polygon
    const std::size_t points = m->controlPoints.size(), cornerCount = m->polygonVertices.size(),
                      polygons = std::size_t(m->polygonCount());
    // Normal and UV elements that fail element()'s range checks are left out, while the mesh
    // itself is kept.
    for (const Element& le : o.children) {
        if (le.name == "LayerElementNormal") {
            LayerElement<glm::dvec3> e;
            if (element(le, "Normals", "NormalsIndex", 3, e, points, cornerCount, polygons))
                m->normals.push_back(std::move(e));
        } else if (le.name == "LayerElementUV") {
            LayerElement<glm::dvec2> e;
            if (element(le, "UV", "UVIndex", 2, e, points, cornerCount, polygons))
                m->uvs.push_back(std::move(e));
        } else if (le.name == "LayerElementMaterial") {
            LayerElement<int> e;
            e.name = childText(le, "Name");
            e.mapping = mappingOf(childText(le, "MappingInformationType"));
            e.reference = referenceOf(childText(le, "ReferenceInformationType"));
            // Material layers bypass element()'s checks; their values go to direct or index
            // according to the reference text alone.
            std::vector<int> values = ints32(le.child("Materials"));
            // Files store material indices themselves, whatever the reference mode says.
            if (e.reference == Reference::Direct)
                e.direct = std::move(values);
            else
                e.index = std::move(values);
            m->materials.push_back(std::move(e));
        }
    }
}

void Builder::shape(const Element& o, std::int64_t id, const std::string& name)
{
    // Shape records are kept by id, and their data becomes targets only in buildShapeTargets.
    ShapeData& s = mShapes[id];
    s.name = name;
    s.indexes = ints(o.child("Indexes"));
    s.deltas = reals(o.child("Vertices"));
}

// FBX 7.1 keeps blend-shape targets in the geometry as Shape records: each is one channel of
// one target, named after the shape, its weight a property of the geometry by that name.
void Builder::geometryShapes(const Element& o, std::int64_t id, const Properties& p)
{
    // The blend shape is created at the first Shape child, so a geometry without shapes gets none.
    BlendShape* blend = nullptr;
    for (const Element& sh : o.children) {
        if (sh.name != "Shape")
            continue;
        if (!blend) {
            blend = mScene.createBlendShape(mMeshes[id]);
            blend->name = mMeshes[id]->name;
        }
        const std::string name = sh.str(0);
        BlendShapeChannel* c = mScene.createChannel(blend, name);
        // The channel's weight is the geometry property named after the shape, or 0 when that
        // property is absent.
        c->deformPercent = p.number(name, 0.0);
        ShapeData& data = mGeometryShapes.emplace_back();
        data.name = name;
        data.indexes = ints(sh.child("Indexes"));
        data.deltas = reals(sh.child("Vertices"));
        addTarget(c, data);
        // Recorded by geometry id and shape name, so animateGeometryShape can find the channel a
        // curve node names.
        mGeometryChannels[id][name] = c;
    }
}

// A target of full weight 100 made from the shape's data. Its points are filled in at the end,
// within the file's budget, not copied from the mesh here.
Shape* Builder::addTarget(BlendShapeChannel* c, ShapeData& data)
{
    Shape* s = mScene.createShape(nullptr, 100.0);
    s->name = data.name;
    c->shapes.push_back(s);
    c->fullWeights.push_back(100.0);
    // data.uses lets buildShapeTargets trace each target back to the indexes and deltas it is
    // built from.
    data.uses.push_back(s);
    return s;
}

glm::dmat4 Builder::matrix(const Element* e, const glm::dmat4& fallback)
{
    const std::vector<double> v = reals(e);
    // Anything other than exactly 16 numbers keeps the fallback matrix.
    if (v.size() != 16)
        return fallback;
    glm::dmat4 m;
    // Values are read column by column, so k = 4 goes to column 1, row 0.
    for (int k = 0; k < 16; ++k)
        m[k / 4][k % 4] = v[std::size_t(k)];
    return m;
}

void Builder::deformer(const Element& o, std::int64_t id, const std::string& name, const std::string& kind,
                       const Properties& p)
{
    if (kind == "Skin") {
        Skin* s = mScene.createSkin(nullptr);
        s->id = std::uint64_t(id);
        s->name = name;
        const std::string type = childText(o, "SkinningType");
        // Any unrecognized or missing SkinningType gives Linear.
        s->type = type == "Rigid"            ? SkinningType::Rigid
                  : type == "DualQuaternion" ? SkinningType::DualQuaternion
                  : type == "Blend"          ? SkinningType::Blend
                                             : SkinningType::Linear;
        s->blendWeights = reals(o.child("BlendWeights"));
        mSkins[id] = s;
    } else if (kind == "Cluster") {
        Cluster* c = mScene.createCluster(nullptr, nullptr);
        c->id = std::uint64_t(id);
        c->name = name;
        c->indices = ints32(o.child("Indexes"));
        c->weights = reals(o.child("Weights"));
        // Indices and weights are cut to the shorter list so they stay paired one to one.
        const std::size_t n = std::min(c->indices.size(), c->weights.size());
        c->indices.resize(n);
        c->weights.resize(n);
        c->transformLink = matrix(o.child("TransformLink"), c->transformLink);
        // Files store Transform relative to the link: TransformLink x Transform is the mesh's
        // global matrix at binding, which is what the model holds. TransformAssociateModel
        // is stored as the associate model's own global matrix and kept as it is.
        c->transform = c->transformLink * matrix(o.child("Transform"), glm::dmat4(1.0));
        c->transformAssociateModel = matrix(o.child("TransformAssociateModel"), c->transformAssociateModel);
        const std::string mode = childText(o, "Mode");
        // Any other or missing Mode gives Normalize.
        c->mode = mode == "Additive"                       ? LinkMode::Additive
                  : mode == "Total1" || mode == "TotalOne" ? LinkMode::TotalOne
                                                           : LinkMode::Normalize;
        mClusters[id] = c;
    } else if (kind == "BlendShape") {
        BlendShape* b = mScene.createBlendShape(nullptr);
        b->id = std::uint64_t(id);
        b->name = name;
        mBlendShapes[id] = b;
    } else if (kind == "BlendShapeChannel") {
        BlendShapeChannel* c = mScene.createChannel(nullptr, name);
        c->id = std::uint64_t(id);
        const Element* dp = o.child("DeformPercent");
        // The DeformPercent property wins, then a DeformPercent child element's first value, else
        // 0.
        c->deformPercent = p.number("DeformPercent", dp ? dp->number(0) : 0.0);
        // The full weights are held until buildShapeTargets, which uses them only when their count
        // matches the channel's shapes.
        mChannelWeights[id] = reals(o.child("FullWeights"));
        mChannels[id] = c;
    } else if (kind == "VertexCacheDeformer") {
        VertexCache* v = mScene.createVertexCache(nullptr);
        v->id = std::uint64_t(id);
        v->name = name;
        // Left out (and no template): the tool plays the cache.
        v->active = p.integer("Active", 1) != 0;
        v->channelName = p.text("ChannelName");
        mCaches[id] = v;
    }
}

void Builder::cache(std::int64_t id, const std::string& name, const Properties& p)
{
    Cache* c = mScene.createCache(nullptr);
    c->id = std::uint64_t(id);
    c->name = name;
    c->fileName = p.text("CacheFileName");
    c->absoluteFileName = p.text("CacheAbsoluteFileName");
    const std::int64_t type = p.integer("CacheFileType", -1);
    // Types 1 and 2 are taken as they are. Otherwise the extension of the relative name decides,
    // or of the absolute name when the relative one is empty.
    if (type == 1 || type == 2) {
        c->format = CacheFormat(type);
    } else {
        // Without a usable type the file's extension tells.
        std::string ext =
            std::filesystem::path(c->fileName.empty() ? c->absoluteFileName : c->fileName).extension().string();
        for (char& ch : ext)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        // For example, "Walk.PC2" lowercases to ".pc2" and gives PointCache, while a missing
        // extension gives Unknown.
        c->format = ext == ".xml" ? CacheFormat::Maya : ext == ".pc2" ? CacheFormat::PointCache : CacheFormat::Unknown;
    }
    mCacheFiles[id] = c;
}

void Builder::curve(const Element& o, std::int64_t id)
{
    AnimCurve* c = mScene.createCurve(nullptr, nullptr, {}, 0);
    const std::vector<std::int64_t> times = ints(o.child("KeyTime"));
    const std::vector<double> values = reals(o.child("KeyValueFloat"));
    // Times and values are paired up to the shorter of the two lists.
    const std::size_t n = std::min(times.size(), values.size());
    if (const Element* d = o.child("Default"))
        c->defaultValue = d->number(0);
    for (std::size_t k = 0; k < n; ++k) {
        // Keys out of order are dropped rather than evaluated against a broken search.
        if (!c->times.empty() && times[k] < c->times.back())
            continue;
        c->times.push_back(times[k]);
        c->values.push_back(float(values[k]));
    }
    // Key attributes are applied only when no key was dropped, so they stay aligned with the keys
    // they were stored for.
    if (c->times.size() == n)
        applyKeyAttributes(*c, ints(o.child("KeyAttrFlags")), words(o.child("KeyAttrDataFloat")),
                           ints(o.child("KeyAttrRefCount")));
    extrapolations(o, *c);
    mCurves[id] = c;
}

void Builder::extrapolations(const Element& o, AnimCurve& c)
{
    for (const auto& [which, e] :
         {std::pair{&c.pre, o.child("Pre-Extrapolation")}, std::pair{&c.post, o.child("Post-Extrapolation")}}) {
        if (!e)
            continue;
        // The type is a letter: stored as its code, or as text.
        std::int64_t type = 0;
        if (const Element* t = e->child("Type"); t && !t->props.empty())
            type = t->props[0].type == 'S' ? (t->str(0).empty() ? 0 : t->str(0)[0]) : t->integer(0);
        const Element* count = e->child("Repetition");
        which->mode = extrapolationOf(type);
        which->count = count ? toInt(count->integer(0)) : -1;  // without a count: without end
    }
}

// An id can appear in several maps. kindOf settles this by taking the first kind in enum order.
bool Builder::is(Kind kind, std::int64_t id) const
{
    switch (kind) {
    case Kind::Model: return mNodes.count(id) != 0;
    case Kind::Geometry: return mMeshes.count(id) != 0;
    case Kind::Attribute: return mAttributes.count(id) != 0;
    case Kind::Material: return mMaterials.count(id) != 0;
    case Kind::Texture: return mTextures.count(id) != 0;
    case Kind::Skin: return mSkins.count(id) != 0;
    case Kind::BlendShape: return mBlendShapes.count(id) != 0;
    case Kind::CacheFile: return mCacheFiles.count(id) != 0;
    case Kind::VertexCache: return mCaches.count(id) != 0;
    case Kind::Cluster: return mClusters.count(id) != 0;
    case Kind::Channel: return mChannels.count(id) != 0;
    case Kind::Shape: return mShapes.count(id) != 0;
    case Kind::Layer: return mLayers.count(id) != 0;
    case Kind::CurveNode: return mCurveNodes.count(id) != 0;
    case Kind::Curve: return mCurves.count(id) != 0;
    case Kind::Stack: return mStacks.count(id) != 0;
    case Kind::Root: return id == 0;
    }
    return false;
}

Builder::Kind Builder::kindOf(std::int64_t child) const
{
    // Kinds are tried in enum order up to Root. An id found in no table gets Root, which no link
    // row has as its child, so the connection is dropped.
    for (int k = 0; k < int(Kind::Root); ++k)
        if (is(Kind(k), child))
            return Kind(k);
    return Kind::Root;
}

void Builder::connect(const std::string& type, std::int64_t child, std::int64_t parent, const std::string& property)
{
    struct Link {
        Kind child, parent;
        bool (Builder::*apply)(const Connection&);
    };
    // Tried in order: the first row whose ends match and that applies takes the connection.
    static const Link kLinks[] = {
        {Kind::Model, Kind::Root, &Builder::placeModel},
        {Kind::Model, Kind::Model, &Builder::placeModel},
        {Kind::Model, Kind::Cluster, &Builder::linkCluster},
        {Kind::Geometry, Kind::Model, &Builder::useGeometry},
        {Kind::Attribute, Kind::Model, &Builder::useAttribute},
        {Kind::Material, Kind::Model, &Builder::useMaterial},
        {Kind::Texture, Kind::Material, &Builder::addTexture},
        {Kind::Skin, Kind::Geometry, &Builder::append<&Builder::mMeshes, &Builder::mSkins, &Mesh::skins>},
        {Kind::BlendShape, Kind::Geometry,
         &Builder::append<&Builder::mMeshes, &Builder::mBlendShapes, &Mesh::blendShapes>},
        {Kind::CacheFile, Kind::VertexCache, &Builder::useCacheFile},
        {Kind::VertexCache, Kind::Geometry,
         &Builder::append<&Builder::mMeshes, &Builder::mCaches, &Mesh::vertexCaches>},
        {Kind::Cluster, Kind::Skin, &Builder::append<&Builder::mSkins, &Builder::mClusters, &Skin::clusters>},
        {Kind::Channel, Kind::BlendShape,
         &Builder::append<&Builder::mBlendShapes, &Builder::mChannels, &BlendShape::channels>},
        {Kind::Shape, Kind::Channel, &Builder::addShape},
        {Kind::Layer, Kind::Stack, &Builder::append<&Builder::mStacks, &Builder::mLayers, &AnimStack::layers>},
        {Kind::CurveNode, Kind::Layer, &Builder::animateInLayer},
        {Kind::CurveNode, Kind::Model, &Builder::animateModel},
        {Kind::CurveNode, Kind::Channel, &Builder::animateChannel},
        {Kind::CurveNode, Kind::Geometry, &Builder::animateGeometryShape},
        {Kind::Curve, Kind::CurveNode, &Builder::addCurve},
    };
    const Connection c{type, child, parent, property};
    const Kind kind = kindOf(child);
    for (const Link& link : kLinks)
        if (link.child == kind && is(link.parent, parent) && (this->*link.apply)(c))
            return;
}

// A model hangs under one parent, the first that claims it; the root's id is 0.
bool Builder::placeModel(const Connection& c)
{
    Node* n = find(mNodes, c.child);
    Node* parentNode = c.parent == 0 ? mScene.root() : find(mNodes, c.parent);
    // A model that is already placed, or one linked to itself, is refused, so later rows may still
    // take the connection.
    if (mParented.count(n) || parentNode == n)
        return false;
    // Reject a link that would close a cycle.
    for (const Node* a = parentNode; a; a = a->parent)
        if (a == n)
            return true;
    reparent(n, parentNode);
    mParented.insert(n);
    return true;
}

// A cluster's bone, the first linked, or with the property "AssociateModel" the model it was
// bound with. An unnamed cluster takes its bone's name.
bool Builder::linkCluster(const Connection& c)
{
    Node* n = find(mNodes, c.child);
    Cluster* cluster = find(mClusters, c.parent);
    // Each AssociateModel link overwrites the last one, while the bone link is set only once.
    if (c.property == "AssociateModel") {
        cluster->associateModel = n;
    } else if (!cluster->link) {
        cluster->link = n;
        if (cluster->name.empty())
            cluster->name = n->name;
    }
    return true;
}

// Id 0 maps to null, so nothing is attached to the scene root through these handlers.
Node* Builder::modelAt(std::int64_t id) const { return id == 0 ? nullptr : find(mNodes, id); }

// Geometries, attributes and materials belong to models other than the scene root.
bool Builder::useGeometry(const Connection& c)
{
    // One geometry may serve several models, each drawing it with its own transform.
    if (Node* n = modelAt(c.parent); n && !n->mesh)
        mScene.useMesh(n, find(mMeshes, c.child));
    // A model that already has a mesh keeps it, and later geometries linked to it are ignored.
    return true;
}

// The first attribute linked gives a model its type, even a null's; a geometry makes it a mesh.
bool Builder::useAttribute(const Connection& c)
{
    // A model that already has a mesh keeps its type, and the insert into mAttributed lets only
    // the first attribute count.
    if (Node* n = modelAt(c.parent); n && !n->mesh && mAttributed.insert(n).second) {
        const auto& [attribute, skeleton] = mAttributes.at(c.child);
        n->attribute = attribute;
        n->skeletonType = skeleton;
    }
    return true;
}

bool Builder::useMaterial(const Connection& c)
{
    // Materials append in connection order, and in DrawMeshNode index i of this list textures
    // sub-mesh range i.
    if (Node* n = modelAt(c.parent))
        n->materials.push_back(find(mMaterials, c.child));
    return true;
}

// A texture without a property serves as the diffuse map.
bool Builder::addTexture(const Connection& c)
{
    // Textures are grouped by the connection's property, and several textures can share one slot.
    find(mMaterials, c.parent)
        ->textures[c.property.empty() ? "DiffuseColor" : c.property]
        .push_back(find(mTextures, c.child));
    return true;
}

bool Builder::useCacheFile(const Connection& c)
{
    // Only the first cache file linked to a vertex cache is kept.
    if (VertexCache* v = find(mCaches, c.parent); !v->cache)
        v->cache = find(mCacheFiles, c.child);
    return true;
}

bool Builder::addShape(const Connection& c)
{
    // Each connection adds a fresh target, so a shape linked to two channels gets one Shape in
    // each, both built from the same data.
    Shape* s = addTarget(find(mChannels, c.parent), mShapes.at(c.child));
    s->id = std::uint64_t(c.child);
    return true;
}

// A curve node in a layer animates its target there, or with the property "Weight" the
// layer's own weight.
bool Builder::animateInLayer(const Connection& c)
{
    CurveNode& cn = mCurveNodes.at(c.child);
    AnimLayer* l = find(mLayers, c.parent);
    if (c.property == "Weight")
        cn.weightOf = l;
    else
        cn.layer = l;
    return true;
}

// A model's property, when the connection names one.
bool Builder::animateModel(const Connection& c)
{
    // Only object-to-property connections name a model property, so other types are refused here.
    if (c.type != "OP")
        return false;
    CurveNode& cn = mCurveNodes.at(c.child);
    cn.target = find(mNodes, c.parent);
    cn.property = c.property;
    return true;
}

bool Builder::animateChannel(const Connection& c)
{
    CurveNode& cn = mCurveNodes.at(c.child);
    cn.target = find(mChannels, c.parent);
    // Without a property, the channel's DeformPercent is animated.
    cn.property = c.property.empty() ? "DeformPercent" : c.property;
    return true;
}

// An FBX 7.1 target's weight: a property of its geometry, named after the shape.
bool Builder::animateGeometryShape(const Connection& c)
{
    // A curve node whose property names no shape on this geometry stays untargeted, but the
    // connection still counts as handled.
    if (auto g = mGeometryChannels.find(c.parent); g != mGeometryChannels.end())
        if (auto named = g->second.find(c.property); named != g->second.end()) {
            CurveNode& cn = mCurveNodes.at(c.child);
            cn.target = named->second;
            cn.property = "DeformPercent";
            cn.namedChannel = "d|" + c.property;
        }
    return true;
}

// A curve drives one channel of its node (X, Y, Z, or a weight), or a channel named after
// what it animates.
bool Builder::addCurve(const Connection& c)
{
    CurveNode& cn = mCurveNodes.at(c.parent);
    AnimCurve* curve = find(mCurves, c.child);
    const std::string& p = c.property;
    // For example, "d|Y" goes to slot 1. An unlisted name such as "d|Smile" is kept by name for
    // bindCurveNodes to match.
    const int channel = p == "d|X" || p == "d|DeformPercent" || p == "d|Weight" ? 0
                        : p == "d|Y"                                            ? 1
                        : p == "d|Z"                                            ? 2
                                                                                : -1;
    if (channel >= 0)
        cn.curves[std::size_t(channel)] = curve;
    else
        cn.namedCurves.emplace_back(p, curve);
    return true;
}

void Builder::reparent(Node* n, Node* parent)
{
    if (Node* old = n->parent) {
        auto& siblings = old->children;
        // The node is removed from its old parent's children before moving, so it never appears in
        // two child lists.
        siblings.erase(std::remove(siblings.begin(), siblings.end(), n), siblings.end());
    }
    n->parent = parent;
    parent->children.push_back(n);
}

void Builder::finish()
{
    buildShapeTargets();
    dropClusterPointsOutsideMeshes();
    bindCurveNodes();
    // The first stack in the scene's list becomes the current one.
    if (!mScene.stacks.empty())
        mScene.currentStack = mScene.stacks[0];
}

// Targets: base control points with the file's deltas applied. Each holds the whole mesh, so
// a few bytes of shape records could otherwise claim shapes x points. Deltas naming points the
// mesh does not have are left out.
void Builder::buildShapeTargets()
{
    // Both kinds of shape data, those kept by id and the 7.1 geometry shapes, map each target back
    // to the data it came from.
    std::unordered_map<const Shape*, const ShapeData*> dataOf;
    for (const auto& [id, d] : mShapes)
        for (const Shape* s : d.uses)
            dataOf[s] = &d;
    for (const ShapeData& d : mGeometryShapes)
        for (const Shape* s : d.uses)
            dataOf[s] = &d;
    for (Mesh* m : mScene.meshes)
        for (BlendShape* b : m->blendShapes)
            for (BlendShapeChannel* c : b->channels)
                for (Shape* s : c->shapes) {
                    // For example, a 10000-point mesh costs 320000 bytes (32 bytes per dvec4) for
                    // every target. This is charged even when no deltas apply.
                    const std::uint64_t bytes = m->controlPoints.size() * sizeof(glm::dvec4);
                    if (bytes > mTargetBudget)
                        throw ParseError{"blend shapes larger than the file can hold"};
                    mTargetBudget -= bytes;
                    s->controlPoints = m->controlPoints;
                    const auto found = dataOf.find(s);
                    if (found == dataOf.end())
                        continue;
                    const ShapeData* data = found->second;
                    // Deltas come as xyz triples paired with indexes. Pairs past the end of either
                    // list, and indices outside the mesh, are skipped.
                    for (std::size_t k = 0; k < data->indexes.size() && 3 * k + 2 < data->deltas.size(); ++k) {
                        const std::int64_t i = data->indexes[k];
                        if (i < 0 || std::size_t(i) >= s->controlPoints.size())
                            continue;
                        s->controlPoints[std::size_t(i)] +=
                            glm::dvec4(data->deltas[3 * k], data->deltas[3 * k + 1], data->deltas[3 * k + 2], 0.0);
                    }
                }
    for (const auto& [id, c] : mChannels) {
        const std::vector<double>& w = mChannelWeights[id];
        // The file's full weights replace the default 100s only when the counts match.
        if (w.size() == c->shapes.size())
            c->fullWeights = w;
    }
}

// Cluster entries naming points the mesh does not have are dropped; points past the blend
// weights keep their incoming positions (no padding).
void Builder::dropClusterPointsOutsideMeshes()
{
    for (Mesh* m : mScene.meshes)
        for (Skin* s : m->skins) {
            for (Cluster* c : s->clusters) {
                std::size_t kept = 0;
                // The loop compacts in place and keeps the order. For example, indices {0, 9, 2}
                // on a 5-point mesh keep {0, 2} with their weights.
                for (std::size_t k = 0; k < c->indices.size(); ++k)
                    if (c->indices[k] >= 0 && std::size_t(c->indices[k]) < m->controlPoints.size()) {
                        c->indices[kept] = c->indices[k];
                        c->weights[kept++] = c->weights[k];
                    }
                c->indices.resize(kept);
                c->weights.resize(kept);
            }
            if (s->blendWeights.size() > m->controlPoints.size())
                s->blendWeights.resize(m->controlPoints.size());
        }
}

// Curve nodes become the curves of their layers, by animated object and property; a layer's
// weight curve goes to the layer.
void Builder::bindCurveNodes()
{
    // Curve nodes are handled in file order, so when two claim the same slot the earlier one keeps
    // it.
    for (std::int64_t id : mCurveNodeOrder) {
        CurveNode& cn = mCurveNodes[id];
        // Only the first weight curve found for a layer is used.
        if (cn.weightOf && cn.curves[0] && !cn.weightOf->weightCurve) {
            // A weight curve without keys holds its node's value.
            if (cn.curves[0]->times.empty())
                cn.curves[0]->defaultValue = cn.defaults.x;
            cn.weightOf->weightCurve = cn.curves[0];
        }
        // For a 7.1 shape weight, the curve and default named "d|<shape>" take channel 0, unless a
        // curve is already there.
        if (!cn.namedChannel.empty()) {
            for (const auto& [name, curve] : cn.namedCurves)
                if (name == cn.namedChannel && !cn.curves[0])
                    cn.curves[0] = curve;
            for (const auto& [name, value] : cn.namedValues)
                if (name == cn.namedChannel)
                    cn.defaults.x = value;
        }
        // A node lacking a layer, target or property animates nothing beyond the layer weight
        // handled above.
        if (!cn.layer || !cn.target || cn.property.empty())
            continue;
        if (cn.property == Scene::kTranslation || cn.property == Scene::kRotation || cn.property == Scene::kScaling)
            cn.layer->channelValues.emplace(std::make_pair(cn.target, cn.property), cn.defaults);
        bool any = false;
        for (int k = 0; k < 3; ++k)
            if (cn.curves[std::size_t(k)]) {
                if (cn.curves[std::size_t(k)]->times.empty())
                    cn.curves[std::size_t(k)]->defaultValue = cn.defaults[k];
                any = true;
            }
        if (!any)
            continue;
        auto& slot = cn.layer->curves[{cn.target, cn.property}];
        // Slots already filled by an earlier node stay as they are, and a new node fills only the
        // empty channels.
        for (int k = 0; k < 3; ++k)
            if (cn.curves[std::size_t(k)] && !slot[std::size_t(k)])
                slot[std::size_t(k)] = cn.curves[std::size_t(k)];
    }
}

}  // namespace fbx::detail
