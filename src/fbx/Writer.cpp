// Binary FBX 7.4 writer: 32-bit node records, arrays zlib-compressed when large, and the
// fixed header and footer other readers check. Output is a pure function of the scene
// (fixed creation time, ids from the scene, objects in the scene's own order).
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unordered_map>

#include "fbx/Fbx.h"

namespace fbx {
namespace {

// Written three times, after the header magic, in the FBXVersion record and near the end of the
// footer, so every copy always agrees.
constexpr std::uint32_t kVersion = 7400;
// Arrays of at least this many bytes are deflated; small ones are stored as they are.
constexpr std::size_t kCompressFrom = 128;

// Builds the file in one growing byte string. When a record opens, its end offset, property count
// and property-list length are not yet known, so begin() writes zero placeholders and closeProps()
// and end() overwrite them in place. Calls must nest: each begin() needs exactly one matching
// end(), and all of a record's properties must be written before its first child's begin().
class BinaryOut {
public:
    // The whole file so far. Offsets into it are absolute file offsets, because the header is the
    // first thing appended.
    std::string bytes;

    void header()
    {
        // The literal carries embedded zero bytes, so append takes an explicit length; sizeof
        // minus one drops only the implicit terminator the literal adds.
        static const char magic[] = "Kaydara FBX Binary  \0\x1a\0";
        bytes.append(magic, sizeof(magic) - 1);
        put<std::uint32_t>(kVersion);
    }

    void begin(std::string_view name)
    {
        // Opening a child finalises the parent's property-list length and marks the parent as
        // having children, so the parent's end() writes the closing null record after them.
        if (!mOpen.empty()) {
            closeProps(mOpen.back());
            mOpen.back().hasChildren = true;
        }
        Open o;
        o.start = bytes.size();
        // Three 32-bit placeholders: end offset, property count and property-list byte length,
        // patched later at start, start+4 and start+8.
        put<std::uint32_t>(0);
        put<std::uint32_t>(0);
        put<std::uint32_t>(0);
        // The name length is a single byte, followed by the name with no terminator.
        bytes.push_back(char(std::uint8_t(name.size())));
        bytes.append(name);
        // Property bytes start here; closeProps() measures the list length from this offset.
        o.propStart = bytes.size();
        mOpen.push_back(o);
    }

    // A record with children, or with nothing at all, ends with a null record; some readers
    // also want one after objects they expect to open a scope (animation stacks and layers).
    void end(bool alwaysBlock = false)
    {
        // closeProps() does nothing a second time, so a record whose properties were already
        // closed by a child's begin() keeps the length measured then.
        Open& o = mOpen.back();
        closeProps(o);
        // Example: node("References", [] {}) writes no properties and no children, so props is 0
        // and the record still gets its null record.
        if (o.hasChildren || o.props == 0 || alwaysBlock)
            nullRecord();
        // The end offset is taken after the null record, so it points just past everything
        // belonging to this record.
        patch(o.start, std::uint32_t(bytes.size()));
        patch(o.start + 4, o.props);
        mOpen.pop_back();
    }

    // Thirteen zero bytes: three zero 32-bit header fields and a zero name length.
    void nullRecord() { bytes.append(13, '\0'); }

    void footer()
    {
        static const unsigned char id[16] = {0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66,
                                             0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e};
        static const unsigned char magic[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                                0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
        // Ends the list of top-level records with its own null record before the fixed trailer.
        nullRecord();
        // The fixed 16-byte table above, then four zero bytes.
        bytes.append(reinterpret_cast<const char*>(id), 16);
        bytes.append(4, '\0');
        // Pads the size up to the next multiple of 16, or by a full 16 when it is already aligned.
        // Example: at size 1000 the target is 1008, so pad is 8; at size 1008 pad is 0 and 16
        // bytes are appended instead.
        std::size_t pad = ((bytes.size() + 15) & ~std::size_t(15)) - bytes.size();
        bytes.append(pad == 0 ? 16 : pad, '\0');
        // After the padding come the version, 120 zero bytes and the closing 16-byte table.
        put<std::uint32_t>(kVersion);
        bytes.append(120, '\0');
        bytes.append(reinterpret_cast<const char*>(magic), 16);
    }

    // Each property is a one-byte type code followed by its value. prop() also counts it toward
    // the open record's property count.
    void i16(std::int16_t v)
    {
        prop('Y');
        put(v);
    }
    void boolean(bool v)
    {
        prop('C');
        bytes.push_back(v ? 1 : 0);
    }
    void i32(std::int32_t v)
    {
        prop('I');
        put(v);
    }
    void f64(double v)
    {
        prop('D');
        put(v);
    }
    void i64(std::int64_t v)
    {
        prop('L');
        put(v);
    }
    // Strings carry a 32-bit length and no terminator, so embedded zero bytes, as in objectName(),
    // are kept.
    void str(std::string_view s)
    {
        prop('S');
        put<std::uint32_t>(std::uint32_t(s.size()));
        bytes.append(s);
    }
    // Same length-prefixed layout as a string, under code 'R'.
    void raw(const void* data, std::size_t size)
    {
        prop('R');
        put<std::uint32_t>(std::uint32_t(size));
        bytes.append(static_cast<const char*>(data), size);
    }
    // Lower-case codes mark arrays by element type; arrayOf() writes the element count, the
    // encoding and the byte length.
    void array(const std::vector<double>& v) { arrayOf('d', v.data(), v.size()); }
    void array(const std::vector<float>& v) { arrayOf('f', v.data(), v.size()); }
    void array(const std::vector<std::int32_t>& v) { arrayOf('i', v.data(), v.size()); }
    void array(const std::vector<std::int64_t>& v) { arrayOf('l', v.data(), v.size()); }

    // Shorthands for the usual one-value records.
    template <class F>
    void node(std::string_view name, F&& props)
    {
        // props() should write only properties here. The record then has no children, and end()
        // adds a null record only when props() wrote nothing.
        begin(name);
        props();
        end();
    }

private:
    // Bookkeeping for a record that is still being written; mOpen is a stack whose depth equals
    // the current nesting.
    struct Open {
        // Offset of the record's header and of its first property byte.
        std::size_t start = 0, propStart = 0;
        std::uint32_t props = 0;
        // hasChildren forces the closing null record; propsClosed prevents a later patch from
        // overwriting the property length measured earlier.
        bool hasChildren = false, propsClosed = false;
    };
    std::vector<Open> mOpen;

    // Appends the value's object bytes. The width comes from T, so callers fix it explicitly, as
    // in put<std::uint32_t>(0).
    template <class T>
    void put(T v)
    {
        char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));  // the format is little-endian, like every target we build for
        bytes.append(b, sizeof(T));
    }
    // Overwrites four bytes already written; the offset always comes from a record that is still
    // open, so it lies inside bytes.
    void patch(std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    // Needs an open record, and must come before that record's first child.
    void prop(char code)
    {
        ++mOpen.back().props;
        bytes.push_back(code);
    }
    void closeProps(Open& o)
    {
        // Only the first call counts. It happens either at the first child's begin() or at end(),
        // whichever comes first.
        if (o.propsClosed)
            return;
        o.propsClosed = true;
        patch(o.start + 8, std::uint32_t(bytes.size() - o.propStart));
    }
    template <class T>
    void arrayOf(char code, const T* data, std::size_t count)
    {
        prop(code);
        // Byte size of the raw array. Example: 50 doubles are 400 bytes, so they are deflated; 10
        // int32 values are 40 bytes and are stored as they are.
        const std::size_t size = count * sizeof(T);
        put<std::uint32_t>(std::uint32_t(count));
        if (size >= kCompressFrom) {
            // compressBound gives the worst-case output size. compress2 at level 6 then lowers
            // packed to the real compressed length.
            uLongf packed = compressBound(uLong(size));
            std::string z(packed, '\0');
            if (compress2(reinterpret_cast<Bytef*>(z.data()), &packed, reinterpret_cast<const Bytef*>(data),
                          uLong(size), 6) == Z_OK) {
                // Encoding 1 means deflated, followed by the compressed length and the zlib
                // stream.
                put<std::uint32_t>(1);
                put<std::uint32_t>(std::uint32_t(packed));
                bytes.append(z.data(), packed);
                return;
            }
        }
        // Reached for small arrays and whenever compress2 fails: encoding 0, the raw byte length,
        // then the raw data.
        put<std::uint32_t>(0);
        put<std::uint32_t>(std::uint32_t(size));
        // Nothing is appended for an empty array, whose data pointer may be null.
        if (size)
            bytes.append(reinterpret_cast<const char*>(data), size);
    }
};

// "name\0\1Class": the binary form of an object name with its class.
std::string objectName(const std::string& name, std::string_view cls)
{
    // Example: name "Cube" with class "Model" gives "Cube", a zero byte, byte 1, then "Model".
    std::string s = name;
    s.push_back('\0');
    s.push_back('\1');
    s.append(cls);
    return s;
}

const char* mappingName(Mapping m)
{
    // ByControlPoint is written under the file's name "ByVertice". Any value not listed here
    // becomes NoMappingInformation.
    switch (m) {
    case Mapping::ByControlPoint: return "ByVertice";
    case Mapping::ByPolygonVertex: return "ByPolygonVertex";
    case Mapping::ByPolygon: return "ByPolygon";
    case Mapping::ByEdge: return "ByEdge";
    case Mapping::AllSame: return "AllSame";
    default: return "NoMappingInformation";
    }
}

const char* referenceName(Reference r)
{
    // Anything other than Index or IndexToDirect is written as Direct.
    switch (r) {
    case Reference::Index: return "Index";
    case Reference::IndexToDirect: return "IndexToDirect";
    default: return "Direct";
    }
}

const char* skeletonTypeName(SkeletonType t)
{
    // Any skeleton type not listed here is written as Root.
    switch (t) {
    case SkeletonType::Limb: return "Limb";
    case SkeletonType::LimbNode: return "LimbNode";
    case SkeletonType::Effector: return "Effector";
    default: return "Root";
    }
}

const char* skinningTypeName(SkinningType t)
{
    // Any value not listed here is written as Linear.
    switch (t) {
    case SkinningType::Rigid: return "Rigid";
    case SkinningType::DualQuaternion: return "DualQuaternion";
    case SkinningType::Blend: return "Blend";
    default: return "Linear";
    }
}

const char* linkModeName(LinkMode m)
{
    // TotalOne is spelled "Total1"; any other mode is written as Normalize.
    switch (m) {
    case LinkMode::Additive: return "Additive";
    case LinkMode::TotalOne: return "Total1";
    default: return "Normalize";
    }
}

// Key attribute flags: interpolation bits (cubic keys are written with user tangents).
std::int32_t keyFlags(AnimCurve::Interp i)
{
    // Every interpolation not listed here, Linear included, gets 0x4. curve() may OR weight bits
    // onto the result.
    switch (i) {
    case AnimCurve::Interp::Constant: return 0x00000002;
    case AnimCurve::Interp::ConstantNext: return 0x00000002 | 0x00000100;
    case AnimCurve::Interp::Cubic: return 0x00000008 | 0x00000400;
    default: return 0x00000004;
    }
}

std::vector<double> matrixArray(const glm::dmat4& m)
{
    // Column-major: glm's m[c][r] is column c, row r, so the first four values are column 0. A
    // translation matrix therefore puts its offset at v[12], v[13] and v[14].
    std::vector<double> v(16);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            v[std::size_t(c * 4 + r)] = m[c][r];
    return v;
}

// Turns a Scene into file bytes in one pass. write() emits the sections in a fixed order.
// objects() queues connections in mLinks, and connections() writes them afterwards, so that order
// must hold. Models, meshes, deformers, shapes, materials and textures keep their scene ids. The
// document, node attributes, stacks, layers, curve nodes and curves take fresh ids above every
// scene id.
class SceneWriter {
public:
    SceneWriter(const Scene& scene) : mScene(scene)
    {
        // Finds the largest id of any scene object so that fresh() never repeats one. Null
        // blend-shape channels are skipped here, as everywhere channels are walked.
        std::uint64_t maxId = 0;
        auto see = [&](std::uint64_t id) { maxId = std::max(maxId, id); };
        for (const Node* n : scene.nodes)
            see(n->id);
        for (const Mesh* m : scene.meshes) {
            see(m->id);
            for (const Skin* s : m->skins) {
                see(s->id);
                for (const Cluster* c : s->clusters)
                    see(c->id);
            }
            for (const BlendShape* b : m->blendShapes) {
                see(b->id);
                for (const BlendShapeChannel* ch : b->channels) {
                    if (!ch)
                        continue;
                    see(ch->id);
                    for (const Shape* sh : ch->shapes)
                        see(sh->id);
                }
            }
        }
        for (const Material* m : scene.materials)
            see(m->id);
        for (const Texture* t : scene.textures)
            see(t->id);
        mNextId = maxId + 1;
        // mIds maps object addresses to file ids, for parents and animated objects. The scene root
        // is forced to 0, the id RootNode and parentless models refer to.
        for (const Node* n : scene.nodes)
            mIds[n] = n->id;
        if (scene.root())
            mIds[scene.root()] = 0;
        // Blend-shape channels are added because their DeformPercent can be animated through the
        // layer's address-keyed curves.
        for (const Mesh* m : scene.meshes)
            for (const BlendShape* b : m->blendShapes)
                for (const BlendShapeChannel* ch : b->channels)
                    if (ch)
                        mIds[ch] = ch->id;
    }

    // Each call appends to out in file order; the connections can only be written after objects()
    // has queued them.
    std::string write()
    {
        out.header();
        headerExtension();
        globalSettings();
        documents();
        out.node("References", [] {});
        definitions();
        objects();
        connections();
        takes();
        out.footer();
        // Moves the bytes out, so write() can be used only once per SceneWriter.
        return std::move(out.bytes);
    }

private:
    const Scene& mScene;
    BinaryOut out;
    std::uint64_t mNextId = 1;
    // Keyed by address, because animation curves name their objects by pointer.
    std::unordered_map<const void*, std::uint64_t> mIds;
    struct Link {
        std::uint64_t child, parent;
        std::string property;  // empty: object to object
    };
    // Connections in the order they were queued while the objects were written.
    std::vector<Link> mLinks;
    std::uint64_t mDocumentId = 0;

    // Ids are handed out in call order, so they depend only on the scene's contents and order.
    std::uint64_t fresh() { return mNextId++; }
    void link(std::uint64_t child, std::uint64_t parent, std::string property = {})
    {
        // An empty property gives an object-to-object link; a named one links to that property of
        // the parent.
        mLinks.push_back({child, parent, std::move(property)});
    }

    // An object record's opening: its id, its name with its class, and its subclass.
    void beginObject(std::string_view record, std::uint64_t id, const std::string& name, std::string_view cls,
                     std::string_view subclass)
    {
        // Leaves the record open for children; the caller must close it with out.end().
        out.begin(record);
        out.i64(std::int64_t(id));
        out.str(objectName(name, cls));
        out.str(subclass);
    }

    void p(std::string_view name, std::string_view type, std::string_view label, std::string_view flags)
    {
        // Opens a P record with its four descriptive strings and leaves it open. The caller
        // appends the value and closes it, as pInt, pDouble, pTime, pVec and pString do.
        out.begin("P");
        out.str(name);
        out.str(type);
        out.str(label);
        out.str(flags);
    }
    void pInt(std::string_view name, std::string_view type, int v)
    {
        // Enum properties carry an empty label; other integers carry the label "Integer".
        p(name, type, type == "enum" ? "" : "Integer", "");
        out.i32(v);
        out.end();
    }
    void pDouble(std::string_view name, double v)
    {
        p(name, "double", "Number", "");
        out.f64(v);
        out.end();
    }
    void pTime(std::string_view name, Time v)
    {
        p(name, "KTime", "Time", "");
        out.i64(v);
        out.end();
    }
    void pVec(std::string_view name, std::string_view type, std::string_view label, std::string_view flags,
              const glm::dvec3& v)
    {
        p(name, type, label, flags);
        out.f64(v.x);
        out.f64(v.y);
        out.f64(v.z);
        out.end();
    }
    void pString(std::string_view name, std::string_view v)
    {
        p(name, "KString", "", "");
        out.str(v);
        out.end();
    }

    void headerExtension()
    {
        out.begin("FBXHeaderExtension");
        out.node("FBXHeaderVersion", [&] { out.i32(1003); });
        out.node("FBXVersion", [&] { out.i32(std::int32_t(kVersion)); });
        out.node("EncryptionType", [&] { out.i32(0); });
        out.begin("CreationTimeStamp");
        out.node("Version", [&] { out.i32(1000); });
        // One child record per field, in the order of fields[].
        const int stamp[] = {2000, 1, 1, 0, 0, 0, 0};
        const char* fields[] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "Millisecond"};
        for (int i = 0; i < 7; ++i)
            out.node(fields[i], [&] { out.i32(stamp[i]); });
        out.end();
        out.node("Creator", [&] { out.str("Trellume assetgen FBX writer"); });
        out.end();
        static const unsigned char fileId[16] = {0x28, 0xb3, 0x2a, 0xeb, 0xb6, 0x24, 0xcc, 0xc2,
                                                 0xbf, 0xc8, 0xb0, 0x2a, 0xa9, 0x2b, 0xfc, 0xf1};
        // The same 16 bytes are written into every file.
        out.node("FileId", [&] { out.raw(fileId, 16); });
        out.node("CreationTime", [&] { out.str("2000-01-01 00:00:00:000"); });
        out.node("Creator", [&] { out.str("Trellume assetgen FBX writer"); });
    }

    void globalSettings()
    {
        const GlobalSettings& s = mScene.settings;
        out.begin("GlobalSettings");
        out.node("Version", [&] { out.i32(1000); });
        out.begin("Properties70");
        pInt("UpAxis", "int", s.axes.upAxis);
        pInt("UpAxisSign", "int", s.axes.upSign);
        pInt("FrontAxis", "int", s.axes.frontAxis);
        pInt("FrontAxisSign", "int", s.axes.frontSign);
        pInt("CoordAxis", "int", s.axes.coordAxis);
        pInt("CoordAxisSign", "int", s.axes.coordSign);
        // The Original* entries repeat the current axis and unit values; no separate originals are
        // kept.
        pInt("OriginalUpAxis", "int", s.axes.upAxis);
        pInt("OriginalUpAxisSign", "int", s.axes.upSign);
        pDouble("UnitScaleFactor", s.unitScaleFactor);
        pDouble("OriginalUnitScaleFactor", s.unitScaleFactor);
        pInt("TimeMode", "enum", int(s.timeMode));
        pInt("TimeProtocol", "enum", 2);
        pTime("TimeSpanStart", s.timelineStart);
        pTime("TimeSpanStop", s.timelineStop);
        pDouble("CustomFrameRate", s.customFrameRate);
        out.end();
        out.end();
    }

    void documents()
    {
        // The document takes a fresh id, so it can never share one with a scene object.
        mDocumentId = fresh();
        out.begin("Documents");
        out.node("Count", [&] { out.i32(1); });
        out.begin("Document");
        out.i64(std::int64_t(mDocumentId));
        out.str("Scene");
        out.str("Scene");
        out.begin("Properties70");
        // A P record whose value list is empty.
        p("SourceObject", "object", "", "");
        out.end();
        // The active stack is the scene's current one, else the first stack, else none with an
        // empty name. takes() chooses it the same way.
        const AnimStack* active = mScene.currentStack     ? mScene.currentStack
                                  : mScene.stacks.empty() ? nullptr
                                                          : mScene.stacks.front();
        pString("ActiveAnimStackName", active ? active->name : "");
        out.end();
        // 0 is the id the constructor gave the scene root.
        out.node("RootNode", [&] { out.i64(0); });
        out.end();
        out.end();
    }

    void definitions()
    {
        // These counts must match what objects() writes. A skeleton node has one NodeAttribute,
        // each mesh and each shape is a Geometry, and each skin, cluster, blend shape and non-null
        // channel is a Deformer.
        std::size_t attributes = 0, geometries = 0, deformers = 0, curveNodes = 0, curves = 0, layers = 0;
        for (const Node* n : mScene.nodes)
            if (n != mScene.root() && n->attribute == AttributeType::Skeleton)
                ++attributes;
        for (const Mesh* m : mScene.meshes) {
            ++geometries;
            for (const Skin* s : m->skins)
                deformers += 1 + s->clusters.size();
            for (const BlendShape* b : m->blendShapes) {
                ++deformers;
                for (const BlendShapeChannel* ch : b->channels)
                    if (ch)
                        deformers += 1, geometries += ch->shapes.size();
            }
        }
        for (const AnimStack* st : mScene.stacks)
            for (const AnimLayer* l : st->layers) {
                ++layers;
                for (const auto& [key, cs] : l->curves) {
                    // Every map entry becomes one curve node, even when all three of its curve
                    // slots are null.
                    ++curveNodes;
                    for (const AnimCurve* c : cs)
                        curves += c != nullptr;
                }
            }
        const std::pair<const char*, std::size_t> types[] = {
            {"GlobalSettings", 1},
            {"NodeAttribute", attributes},
            {"Model", mScene.nodes.empty() ? 0 : mScene.nodes.size() - 1},
            {"Geometry", geometries},
            {"Material", mScene.materials.size()},
            {"Texture", mScene.textures.size()},
            {"Deformer", deformers},
            {"AnimationStack", mScene.stacks.size()},
            {"AnimationLayer", layers},
            {"AnimationCurveNode", curveNodes},
            {"AnimationCurve", curves},
        };
        // The overall count sums every type, including the single GlobalSettings.
        std::size_t total = 0;
        for (const auto& t : types)
            total += t.second;
        out.begin("Definitions");
        out.node("Version", [&] { out.i32(100); });
        out.node("Count", [&] { out.i32(std::int32_t(total)); });
        for (const auto& [name, count] : types) {
            // Types with no objects are left out of the list; their zero adds nothing to the
            // total.
            if (!count)
                continue;
            out.begin("ObjectType");
            out.str(name);
            out.node("Count", [&, n = count] { out.i32(std::int32_t(n)); });
            out.end();
        }
        out.end();
    }

    void objects()
    {
        out.begin("Objects");
        // The root is not written as a model; its children connect to id 0 instead.
        for (const Node* n : mScene.nodes)
            if (n != mScene.root())
                model(*n);
        for (const Mesh* m : mScene.meshes)
            geometry(*m);
        for (const Material* m : mScene.materials)
            material(*m);
        for (const Texture* t : mScene.textures)
            texture(*t);
        for (const AnimStack* s : mScene.stacks)
            animation(*s);
        out.end();
    }

    void model(const Node& n)
    {
        // mIds.at throws std::out_of_range when the parent is not in the scene's node list, and
        // exportScene reports that as an error. A node without a parent connects to 0.
        const std::uint64_t parent = n.parent ? mIds.at(n.parent) : 0;
        link(n.id, parent);
        // The subclass is Mesh, the skeleton type name, or Null for every other attribute.
        const char* type = "Null";
        if (n.attribute == AttributeType::Mesh)
            type = "Mesh";
        if (n.attribute == AttributeType::Skeleton) {
            type = skeletonTypeName(n.skeletonType);
            // A skeleton node gets a separate NodeAttribute with a fresh id, written before its
            // model and connected to it.
            const std::uint64_t attr = fresh();
            beginObject("NodeAttribute", attr, n.name, "NodeAttribute", type);
            out.node("TypeFlags", [&] { out.str("Skeleton"); });
            out.end();
            link(attr, n.id);
        }
        beginObject("Model", n.id, n.name, "Model", type);
        out.node("Version", [&] { out.i32(232); });
        out.begin("Properties70");
        pInt("RotationOrder", "enum", int(n.rotationOrder));
        // Written as a bool P whose value is an int32.
        p("RotationActive", "bool", "", "");
        out.i32(n.rotationActive ? 1 : 0);
        out.end();
        pInt("InheritType", "enum", int(n.inheritType));
        pVec("Lcl Translation", "Lcl Translation", "", "A", n.translation);
        pVec("Lcl Rotation", "Lcl Rotation", "", "A", n.rotation);
        pVec("Lcl Scaling", "Lcl Scaling", "", "A", n.scaling);
        pVec("PreRotation", "Vector3D", "Vector", "", n.preRotation);
        pVec("PostRotation", "Vector3D", "Vector", "", n.postRotation);
        pVec("RotationOffset", "Vector3D", "Vector", "", n.rotationOffset);
        pVec("RotationPivot", "Vector3D", "Vector", "", n.rotationPivot);
        pVec("ScalingOffset", "Vector3D", "Vector", "", n.scalingOffset);
        pVec("ScalingPivot", "Vector3D", "Vector", "", n.scalingPivot);
        pVec("GeometricTranslation", "Vector3D", "Vector", "", n.geometricTranslation);
        pVec("GeometricRotation", "Vector3D", "Vector", "", n.geometricRotation);
        pVec("GeometricScaling", "Vector3D", "Vector", "", n.geometricScaling);
        out.end();
        out.node("Shading", [&] { out.boolean(true); });
        out.node("Culling", [&] { out.str("CullingOff"); });
        out.end();
        // Each non-null material connects to the model.
        for (const Material* m : n.materials)
            if (m)
                link(m->id, n.id);
    }

    // Writes one layer element. flatten turns e.direct into a flat double array. The index array
    // is written when the reference is not Direct, or when an index list exists anyway.
    template <class T, class Flatten>
    void layerElement(const char* record, const char* values, const char* indexName, const LayerElement<T>& e,
                      int typed, Flatten flatten)
    {
        out.begin(record);
        out.i32(typed);
        out.node("Version", [&] { out.i32(101); });
        out.node("Name", [&] { out.str(e.name); });
        out.node("MappingInformationType", [&] { out.str(mappingName(e.mapping)); });
        out.node("ReferenceInformationType", [&] { out.str(referenceName(e.reference)); });
        out.node(values, [&] { out.array(flatten(e.direct)); });
        if (e.reference != Reference::Direct || !e.index.empty())
            out.node(indexName, [&] { out.array(std::vector<std::int32_t>(e.index.begin(), e.index.end())); });
        out.end();
    }

    void geometry(const Mesh& m)
    {
        // The geometry connects to every node that uses it.
        for (const Node* n : m.nodes)
            link(m.id, n->id);
        beginObject("Geometry", m.id, m.name, "Geometry", "Mesh");
        out.node("GeometryVersion", [&] { out.i32(124); });
        std::vector<double> points;
        points.reserve(m.controlPoints.size() * 3);
        // Control points have four components; w is dropped.
        for (const glm::dvec4& c : m.controlPoints)
            points.insert(points.end(), {c.x, c.y, c.z});
        out.node("Vertices", [&] { out.array(points); });
        // The last corner of each polygon is stored as its bitwise complement.
        std::vector<std::int32_t> corners(m.polygonVertices.begin(), m.polygonVertices.end());
        // Example: a triangle with corners 0, 1, 2 is written as 0, 1, -3, since 2 ^ -1 = -3. An
        // empty polygon, whose start equals the next start, has no corner to mark.
        for (int p = 0; p < m.polygonCount(); ++p)
            if (m.polygonStarts[std::size_t(p) + 1] > m.polygonStarts[std::size_t(p)])
                corners[std::size_t(m.polygonStarts[std::size_t(p) + 1] - 1)] ^= -1;
        out.node("PolygonVertexIndex", [&] { out.array(corners); });

        // One element per normal set, numbered by position; the Layer records below refer to these
        // numbers as TypedIndex.
        for (std::size_t i = 0; i < m.normals.size(); ++i)
            layerElement("LayerElementNormal", "Normals", "NormalsIndex", m.normals[i], int(i),
                         [](const std::vector<glm::dvec3>& v) {
                             std::vector<double> f;
                             for (const auto& n : v)
                                 f.insert(f.end(), {n.x, n.y, n.z});
                             return f;
                         });
        for (std::size_t i = 0; i < m.uvs.size(); ++i)
            layerElement("LayerElementUV", "UV", "UVIndex", m.uvs[i], int(i), [](const std::vector<glm::dvec2>& v) {
                std::vector<double> f;
                for (const auto& t : v)
                    f.insert(f.end(), {t.x, t.y});
                return f;
            });
        for (std::size_t i = 0; i < m.materials.size(); ++i) {
            // Material elements keep their indices in the "Materials" array itself.
            const LayerElement<int>& e = m.materials[i];
            out.begin("LayerElementMaterial");
            out.i32(int(i));
            out.node("Version", [&] { out.i32(101); });
            out.node("Name", [&] { out.str(e.name); });
            out.node("MappingInformationType", [&] { out.str(mappingName(e.mapping)); });
            out.node("ReferenceInformationType", [&] { out.str(referenceName(e.reference)); });
            // With an index list the indices are written; otherwise the direct values themselves
            // serve as the material indices.
            const std::vector<int>& idx = e.index.empty() ? e.direct : e.index;
            out.node("Materials", [&] { out.array(std::vector<std::int32_t>(idx.begin(), idx.end())); });
            out.end();
        }
        // One Layer record per position in the longest element list, and layer i lists only the
        // elements that have an i-th entry. Example: 2 normal sets, 1 UV set and no materials give
        // layer 0 with normal and UV, and layer 1 with normal only.
        const std::size_t layers = std::max({m.normals.size(), m.uvs.size(), m.materials.size()});
        for (std::size_t i = 0; i < layers; ++i) {
            out.begin("Layer");
            out.i32(int(i));
            out.node("Version", [&] { out.i32(100); });
            auto entry = [&](const char* type, bool present) {
                if (!present)
                    return;
                out.begin("LayerElement");
                out.node("Type", [&] { out.str(type); });
                out.node("TypedIndex", [&] { out.i32(int(i)); });
                out.end();
            };
            entry("LayerElementNormal", i < m.normals.size());
            entry("LayerElementMaterial", i < m.materials.size());
            entry("LayerElementUV", i < m.uvs.size());
            out.end();
        }
        out.end();

        // Deformers follow their geometry, and each connects to the mesh.
        for (const Skin* s : m.skins)
            skin(*s, m);
        for (const BlendShape* b : m.blendShapes)
            blendShape(*b, m);
        // Vertex-cache deformers need their cache files, which this writer never makes.
    }

    void skin(const Skin& s, const Mesh& m)
    {
        link(s.id, m.id);
        beginObject("Deformer", s.id, s.name, "Deformer", "Skin");
        out.node("Version", [&] { out.i32(101); });
        out.node("Link_DeformAcuracy", [&] { out.f64(50.0); });
        out.node("SkinningType", [&] { out.str(skinningTypeName(s.type)); });
        // BlendWeights is written only when the skin has any.
        if (!s.blendWeights.empty())
            out.node("BlendWeights", [&] { out.array(s.blendWeights); });
        out.end();
        for (const Cluster* c : s.clusters) {
            // Cluster connects to skin, linked bone to cluster, and associate model to cluster
            // through the AssociateModel property.
            link(c->id, s.id);
            if (c->link)
                link(c->link->id, c->id);
            if (c->associateModel)
                link(c->associateModel->id, c->id, "AssociateModel");
            beginObject("Deformer", c->id, c->name, "SubDeformer", "Cluster");
            out.node("Version", [&] { out.i32(100); });
            out.node("UserData", [&] {
                out.str("");
                out.str("");
            });
            out.node("Mode", [&] { out.str(linkModeName(c->mode)); });
            out.node("Indexes", [&] { out.array(std::vector<std::int32_t>(c->indices.begin(), c->indices.end())); });
            out.node("Weights", [&] { out.array(c->weights); });
            // The model holds the mesh's global matrix at binding; files store it relative to
            // the link (TransformLink x Transform), as the reader undoes.
            out.node("Transform", [&] { out.array(matrixArray(glm::inverse(c->transformLink) * c->transform)); });
            // The link's global matrix at binding is stored unchanged.
            out.node("TransformLink", [&] { out.array(matrixArray(c->transformLink)); });
            if (c->associateModel)
                out.node("TransformAssociateModel", [&] { out.array(matrixArray(c->transformAssociateModel)); });
            out.end();
        }
    }

    void blendShape(const BlendShape& b, const Mesh& m)
    {
        link(b.id, m.id);
        beginObject("Deformer", b.id, b.name, "Deformer", "BlendShape");
        out.node("Version", [&] { out.i32(100); });
        out.end();
        // Each channel connects to its blend shape, and each of its shapes to the channel.
        for (const BlendShapeChannel* ch : b.channels) {
            if (!ch)
                continue;
            link(ch->id, b.id);
            beginObject("Deformer", ch->id, ch->name, "SubDeformer", "BlendShapeChannel");
            out.node("Version", [&] { out.i32(100); });
            out.node("DeformPercent", [&] { out.f64(ch->deformPercent); });
            out.node("FullWeights", [&] { out.array(ch->fullWeights); });
            out.end();
            for (const Shape* sh : ch->shapes)
                shape(*sh, m, ch->id);
        }
    }

    // Shapes store only the moved control points, as offsets from the base mesh.
    void shape(const Shape& sh, const Mesh& m, std::uint64_t channel)
    {
        // The shape's geometry connects to the channel's id.
        link(sh.id, channel);
        std::vector<std::int32_t> indexes;
        std::vector<double> deltas;
        // Only the leading points present in both lists are compared; extra points on either side
        // are ignored.
        const std::size_t n = std::min(sh.controlPoints.size(), m.controlPoints.size());
        for (std::size_t i = 0; i < n; ++i) {
            const glm::dvec3 d = glm::dvec3(sh.controlPoints[i]) - glm::dvec3(m.controlPoints[i]);
            // Only points equal to the base point are dropped, so any difference at all is kept.
            // Example: base (1,0,0) and shape (1,0.5,0) give index i with delta (0,0.5,0).
            if (d == glm::dvec3(0.0))
                continue;
            indexes.push_back(std::int32_t(i));
            deltas.insert(deltas.end(), {d.x, d.y, d.z});
        }
        beginObject("Geometry", sh.id, sh.name, "Geometry", "Shape");
        out.node("Version", [&] { out.i32(100); });
        out.node("Indexes", [&] { out.array(indexes); });
        out.node("Vertices", [&] { out.array(deltas); });
        // The model keeps no shape normals; readers expect the offsets anyway.
        out.node("Normals", [&] { out.array(std::vector<double>(deltas.size(), 0.0)); });
        out.end();
    }

    void material(const Material& m)
    {
        beginObject("Material", m.id, m.name, "Material", "");
        out.node("Version", [&] { out.i32(102); });
        out.node("ShadingModel", [&] { out.str("phong"); });
        out.node("MultiLayer", [&] { out.i32(0); });
        out.begin("Properties70");
        pVec("DiffuseColor", "Color", "", "A", m.diffuseColor);
        out.end();
        out.end();
        // Each texture connects to the material through the property name it is listed under,
        // which produces an OP link.
        for (const auto& [property, textures] : m.textures)
            for (const Texture* t : textures)
                if (t)
                    link(t->id, m.id, property);
    }

    void texture(const Texture& t)
    {
        beginObject("Texture", t.id, t.name, "Texture", "");
        out.node("Type", [&] { out.str("TextureVideoClip"); });
        out.node("Version", [&] { out.i32(202); });
        out.node("TextureName", [&] { out.str(objectName(t.name, "Texture")); });
        out.begin("Properties70");
        p("UseMaterial", "bool", "", "");
        out.i32(1);
        out.end();
        out.end();
        out.node("Media", [&] { out.str(""); });
        // The same name is written as both absolute and relative file name.
        out.node("FileName", [&] { out.str(t.fileName); });
        out.node("RelativeFilename", [&] { out.str(t.fileName); });
        out.node("ModelUVTranslation", [&] {
            out.f64(0);
            out.f64(0);
        });
        out.node("ModelUVScaling", [&] {
            out.f64(1);
            out.f64(1);
        });
        out.node("Texture_Alpha_Source", [&] { out.str("None"); });
        out.node("Cropping", [&] {
            for (int i = 0; i < 4; ++i)
                out.i32(0);
        });
        out.end();
    }

    void animation(const AnimStack& s)
    {
        // Stacks and layers have no scene ids, so they take fresh ones in write order.
        const std::uint64_t stackId = fresh();
        beginObject("AnimationStack", stackId, s.name, "AnimStack", "");
        out.begin("Properties70");
        pTime("LocalStart", s.localStart);
        pTime("LocalStop", s.localStop);
        pTime("ReferenceStart", s.localStart);
        pTime("ReferenceStop", s.localStop);
        out.end();
        out.end(true);
        for (const AnimLayer* l : s.layers) {
            const std::uint64_t layerId = fresh();
            link(layerId, stackId);
            beginObject("AnimationLayer", layerId, l->name, "AnimLayer", "");
            out.begin("Properties70");
            p("Weight", "Number", "", "A");
            out.f64(l->weight);
            out.end();
            pInt("BlendMode", "enum", int(l->blendMode));
            pInt("RotationAccumulationMode", "enum", l->rotationByChannel ? 1 : 0);
            pInt("ScaleAccumulationMode", "enum", l->scaleAdditive ? 1 : 0);
            // Mute, then Solo, each as a bool P with an int32 value.
            for (const auto& [name, on] : {std::pair{"Mute", l->mute}, std::pair{"Solo", l->solo}}) {
                p(name, "bool", "", "");
                out.i32(on ? 1 : 0);
                out.end();
            }
            out.end();
            out.end(true);
            // The layer's map is keyed by address; write in id order so the bytes never vary.
            struct Entry {
                std::uint64_t object;
                const std::string* property;
                const std::array<const AnimCurve*, 3>* curves;
                glm::dvec3 held;
            };
            std::vector<Entry> entries;
            for (const auto& [key, cs] : l->curves) {
                // Entries whose object has no id in mIds are skipped, so curves on objects outside
                // the scene write nothing.
                const auto id = mIds.find(key.first);
                if (id != mIds.end())
                    entries.push_back({id->second, &key.second, &cs, heldValues(*l, s, key)});
            }
            // Ordered by object id, then by property name.
            std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                return a.object != b.object ? a.object < b.object : *a.property < *b.property;
            });
            for (const Entry& e : entries)
                curveNode(e.object, *e.property, *e.curves, e.held, layerId);
        }
    }

    // A file's curve node gives every channel a value; a channel the layer has no curve for
    // holds what leaves the layers below unchanged: the node's own value on the first layer,
    // nothing added (or a factor 1) on additive layers.
    glm::dvec3 heldValues(const AnimLayer& l, const AnimStack& s, const std::pair<const void*, std::string>& key) const
    {
        // A channel value stored on the layer for this object and property wins.
        if (auto it = l.channelValues.find(key); it != l.channelValues.end())
            return it->second;
        // base is true only for the stack's first layer.
        const bool base = !s.layers.empty() && s.layers[0] == &l;
        // Example: on a non-first additive layer, scaling holds 1 unless scaleAdditive is set;
        // every other property holds 0.
        if (!base && l.blendMode == AnimLayer::BlendMode::Additive)
            return glm::dvec3(key.second == Scene::kScaling && !l.scaleAdditive ? 1.0 : 0.0);
        // Otherwise the node's own translation, rotation or scaling. Other properties, and objects
        // that are not scene nodes, hold 0.
        for (const Node* n : mScene.nodes)
            if (n == key.first)
                return key.second == Scene::kTranslation ? n->translation
                       : key.second == Scene::kRotation  ? n->rotation
                       : key.second == Scene::kScaling   ? n->scaling
                                                         : glm::dvec3(0.0);
        return glm::dvec3(0.0);
    }

    void curveNode(std::uint64_t object, const std::string& property, const std::array<const AnimCurve*, 3>& curves,
                   const glm::dvec3& held, std::uint64_t layer)
    {
        // The curve node connects to its layer, and to the animated object's property.
        const std::uint64_t id = fresh();
        link(id, layer);
        link(id, object, property);
        // The three local transform properties get the short names T, R and S; any other name is
        // kept.
        std::string shortName = property;
        std::vector<std::string> channels;
        if (property == "Lcl Translation")
            shortName = "T";
        if (property == "Lcl Rotation")
            shortName = "R";
        if (property == "Lcl Scaling")
            shortName = "S";
        // Lcl properties get the channels X, Y and Z. Any other property gets one channel named
        // after it, so DeformPercent gets d|DeformPercent and only curves[0] is used.
        if (property.rfind("Lcl ", 0) == 0)
            channels = {"d|X", "d|Y", "d|Z"};
        else
            channels = {"d|" + property};
        beginObject("AnimationCurveNode", id, shortName, "AnimCurveNode", "");
        out.begin("Properties70");
        for (std::size_t c = 0; c < channels.size(); ++c) {
            p(channels[c], "Number", "", "A");
            // A channel with a curve shows that curve's default value; one without shows the held
            // value.
            out.f64(curves[c] ? curves[c]->defaultValue : held[int(c)]);
            out.end();
        }
        out.end();
        out.end();
        // Each existing curve connects to this node through its channel name.
        for (std::size_t c = 0; c < channels.size(); ++c)
            if (curves[c])
                curve(*curves[c], id, channels[c]);
    }

    void curve(const AnimCurve& c, std::uint64_t curveNode, const std::string& channel)
    {
        const std::uint64_t id = fresh();
        link(id, curveNode, channel);
        // Keys beyond the shorter of times and values are dropped.
        const std::size_t n = std::min(c.times.size(), c.values.size());
        // Consecutive keys with the same attributes share one flag and its data words: the
        // slopes the curve is evaluated with, their weights (packed in 1/10000), no velocity.
        std::vector<std::int32_t> flags, refCounts;
        std::vector<float> attrData;
        // Clamped to [0,1] and scaled. Example: 1/3 packs to 3333. The right weight goes in the
        // low 16 bits, the next left weight in the high 16.
        auto packedWeight = [](float w) {
            return std::uint32_t(std::lround(std::clamp(double(w), 0.0, 1.0) * 10000.0));
        };
        for (std::size_t k = 0; k < n; ++k) {
            // A key without an interp entry is Linear.
            const auto interp = k < c.interp.size() ? c.interp[k] : AnimCurve::Interp::Linear;
            // Only cubic keys take slopes and weights from tangentsAt(); other keys use default
            // Tangents.
            const AnimCurve::Tangents t = interp == AnimCurve::Interp::Cubic ? c.tangentsAt(k) : AnimCurve::Tangents{};
            std::int32_t f = keyFlags(interp);
            // A weight within 1e-6 of 1/3 counts as unweighted.
            const bool weighted =
                std::abs(t.rightWeight - 1.f / 3.f) > 1e-6f || std::abs(t.nextLeftWeight - 1.f / 3.f) > 1e-6f;
            if (weighted)
                f |= 0x01000000 | 0x02000000;
            const std::uint32_t weights = packedWeight(t.rightWeight) | packedWeight(t.nextLeftWeight) << 16;
            float packed;
            // The packed integer is copied bit for bit into a float slot of the data.
            std::memcpy(&packed, &weights, 4);
            const float data[4] = {t.rightSlope, t.nextLeftSlope, packed, 0.0f};
            const std::size_t at = attrData.size();
            // A key whose flags and four data words equal the last group's extends that group.
            // Example: ten linear keys with equal data give one flag, one data group and a ref
            // count of 10.
            if (!flags.empty() && flags.back() == f && std::memcmp(&attrData[at - 4], data, sizeof data) == 0) {
                ++refCounts.back();
                continue;
            }
            flags.push_back(f);
            refCounts.push_back(1);
            attrData.insert(attrData.end(), std::begin(data), std::end(data));
        }
        beginObject("AnimationCurve", id, "", "AnimCurve", "");
        out.node("Default", [&] { out.f64(c.defaultValue); });
        out.node("KeyVer", [&] { out.i32(4009); });
        // KeyTime holds 64-bit times; KeyValueFloat narrows the values to float.
        out.node("KeyTime", [&] { out.array(std::vector<std::int64_t>(c.times.begin(), c.times.begin() + long(n))); });
        out.node("KeyValueFloat", [&] { out.array(std::vector<float>(c.values.begin(), c.values.begin() + long(n))); });
        out.node("KeyAttrFlags", [&] { out.array(flags); });
        out.node("KeyAttrDataFloat", [&] { out.array(attrData); });
        out.node("KeyAttrRefCount", [&] { out.array(refCounts); });
        // Indexed by extrapolation mode; the character is written as an integer.
        static const char kExtrapolation[] = {'C', 'R', 'M', 'A', 'K'};
        // A plain pair, not a structured binding: clang 14 (the fuzz build) cannot capture bindings.
        for (const auto& side : {std::pair{"Pre-Extrapolation", &c.pre}, std::pair{"Post-Extrapolation", &c.post}}) {
            const AnimCurve::Extrapolate* e = side.second;
            // A side left at the default Extrapolate is not written.
            if (*e == AnimCurve::Extrapolate{})
                continue;
            out.begin(side.first);
            out.node("Type", [&] { out.i32(kExtrapolation[int(e->mode)]); });
            out.node("Repetition", [&] { out.i32(e->count); });
            out.end();
        }
        out.end();
    }

    void connections()
    {
        out.begin("Connections");
        // Links are written in the order they were queued: OO for object to object, OP with the
        // property name for object to property.
        for (const Link& l : mLinks) {
            out.begin("C");
            out.str(l.property.empty() ? "OO" : "OP");
            out.i64(std::int64_t(l.child));
            out.i64(std::int64_t(l.parent));
            if (!l.property.empty())
                out.str(l.property);
            out.end();
        }
        out.end();
    }

    void takes()
    {
        out.begin("Takes");
        const AnimStack* active = mScene.currentStack     ? mScene.currentStack
                                  : mScene.stacks.empty() ? nullptr
                                                          : mScene.stacks.front();
        out.node("Current", [&] { out.str(active ? active->name : ""); });
        // Each take gets its name plus ".tak" as file name, and its start and stop in both
        // LocalTime and ReferenceTime.
        for (const TakeInfo& t : mScene.takes) {
            out.begin("Take");
            out.str(t.name);
            out.node("FileName", [&] { out.str(t.name + ".tak"); });
            out.node("LocalTime", [&] {
                out.i64(t.localStart);
                out.i64(t.localStop);
            });
            out.node("ReferenceTime", [&] {
                out.i64(t.localStart);
                out.i64(t.localStop);
            });
            out.end();
        }
        out.end();
    }
};

}  // namespace

bool exportScene(const Scene& scene, const std::filesystem::path& path, std::string& error)
{
    std::string bytes;
    // The whole file is built in memory first, so an inconsistent scene leaves the target file
    // untouched.
    try {
        bytes = SceneWriter(scene).write();
    } catch (const std::exception& e) {
        // An animated object or parent that is not part of the scene.
        error = std::string("inconsistent scene: ") + e.what();
        return false;
    }
    // trunc replaces any existing file at the path.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        error = "cannot open " + path.string() + " for writing";
        return false;
    }
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // close() flushes the stream; the check that follows catches a write that failed then or
    // earlier.
    file.close();
    if (!file) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace fbx
