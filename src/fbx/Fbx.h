#pragma once
// FBX scenes: the object model the character is drawn from (scene graph, geometry with layer
// elements, deformers, animation), read from FBX files (binary 7.x and ASCII) or built in
// memory, written as binary FBX, and the conversions done after import.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

namespace fbx {

// Signed count of FBX time units.
using Time = std::int64_t;
constexpr Time kUnitsPerSecond = 46186158000;

// The GlobalSettings time modes of the file format.
enum class TimeMode {
    Default = 0,
    Frames120 = 1,
    Frames100 = 2,
    Frames60 = 3,
    Frames50 = 4,
    Frames48 = 5,
    Frames30 = 6,
    Frames30Drop = 7,
    NtscDropFrame = 8,
    NtscFullFrame = 9,
    Pal = 10,
    Frames24 = 11,
    Frames1000 = 12,
    FilmFullFrame = 13,
    Custom = 14,
    Frames96 = 15,
    Frames72 = 16,
    Frames59_94 = 17
};
double framesPerSecond(TimeMode mode, double customFrameRate);
// One frame of the mode, truncated to whole time units.
Time frameDuration(TimeMode mode, double customFrameRate);
// Whole frames from time 0 to t in the mode (truncating toward zero).
std::int64_t frameCount(Time t, TimeMode mode, double customFrameRate);

// Axis conventions as the GlobalSettings store them: axis 0 x, 1 y, 2 z; sign +1 or -1.
struct AxisSystem {
    int upAxis = 1, upSign = 1;
    int frontAxis = 2, frontSign = 1;
    int coordAxis = 0, coordSign = 1;
    bool operator==(const AxisSystem&) const = default;
    static AxisSystem openGL() { return {}; }  // y up, front +z (odd parity), right-handed
};

struct GlobalSettings {
    AxisSystem axes;
    double unitScaleFactor = 1.0;  // centimetres per unit
    TimeMode timeMode = TimeMode::Frames30;
    double customFrameRate = 30.0;
    Time timelineStart = 0, timelineStop = 0;
};

struct Node;

// An animated value: keys with constant, linear or cubic interpolation, and what the curve
// does before its first key and after its last.
struct AnimCurve {
    // ConstantNext holds the next key's value over the segment.
    enum class Interp { Constant, Linear, Cubic, ConstantNext };
    enum class Extrapolation { Constant, Repetition, MirrorRepetition, RelativeRepetition, KeepSlope };
    struct Extrapolate {
        Extrapolation mode = Extrapolation::Constant;
        int count = -1;  // repetitions; negative: without end
        bool operator==(const Extrapolate&) const = default;
    };
    // A cubic key's stored tangents: the slope leaving the key and the slope arriving at the
    // next key (value per second), each with its weight (the share of the segment its handle
    // reaches; 1/3 is an unweighted tangent).
    struct Tangents {
        float rightSlope = 0.f, nextLeftSlope = 0.f;
        float rightWeight = 1.f / 3.f, nextLeftWeight = 1.f / 3.f;
        bool operator==(const Tangents&) const = default;
    };
    std::vector<Time> times;
    std::vector<float> values;
    std::vector<Interp> interp;      // per key, for the segment that starts there; empty: linear
    std::vector<Tangents> tangents;  // per key; empty: the tools' default automatic slopes
    Extrapolate pre, post;
    double defaultValue = 0.0;
    double evaluate(Time t) const;  // defaultValue without keys
    // The tangents the cubic segment starting at key k is evaluated with.
    Tangents tangentsAt(std::size_t k) const;
};

struct AnimLayer {
    enum class BlendMode { Additive = 0, Override = 1, OverridePassthrough = 2 };
    std::string name;
    double weight = 100.0;                   // percent
    const AnimCurve* weightCurve = nullptr;  // animates the weight when set
    BlendMode blendMode = BlendMode::Additive;
    bool rotationByChannel = false;  // Euler angles add up; otherwise rotations compose
    bool scaleAdditive = false;      // scalings add up; otherwise they multiply
    bool mute = false, solo = false;
    // Curves by animated object (a Node or a BlendShapeChannel) and property name
    // ("Lcl Translation", "Lcl Rotation", "Lcl Scaling", "DeformPercent"), one per channel (x, y, z).
    std::map<std::pair<const void*, std::string>, std::array<const AnimCurve*, 3>> curves;
    // What the layer holds for a transform property's channels without a curve (a file's
    // curve-node values): the layer animates the property even when no channel has a curve.
    std::map<std::pair<const void*, std::string>, glm::dvec3> channelValues;
    const AnimCurve* curve(const void* object, const std::string& property, int channel) const;
    // The weight at a time as a fraction (1 at 100 percent).
    double weightAt(Time t) const;
};

struct AnimStack {
    std::string name;
    std::vector<AnimLayer*> layers;
    Time localStart = 0, localStop = 0;
};

struct TakeInfo {
    std::string name;
    Time localStart = 0, localStop = 0;
};

struct Texture {
    std::uint64_t id = 0;
    std::string name;
    std::string fileName;  // as stored in the file; never opened
    void* userData = nullptr;
};

struct Material {
    std::uint64_t id = 0;
    std::string name;
    std::map<std::string, std::vector<Texture*>> textures;  // by property name, e.g. "DiffuseColor"
    glm::dvec3 diffuseColor{0.8};
    void* userData = nullptr;
};

enum class Mapping { None = 0, ByControlPoint = 1, ByPolygonVertex = 2, ByPolygon = 3, ByEdge = 4, AllSame = 5 };
enum class Reference { Direct = 0, Index = 1, IndexToDirect = 2 };

template <class T>
struct LayerElement {
    std::string name;  // the UV set name for UV elements
    Mapping mapping = Mapping::None;
    Reference reference = Reference::Direct;
    std::vector<T> direct;
    std::vector<int> index;

    // The value at one slot of the mapping (control point, polygon corner, polygon, or 0 for
    // AllSame) through the reference mode; zero when the slot or its index is out of range.
    T at(long slot) const
    {
        if (slot < 0)
            return T(0);
        std::size_t i = std::size_t(slot);
        if (reference != Reference::Direct) {
            if (i >= index.size() || index[i] < 0)
                return T(0);
            i = std::size_t(index[i]);
        }
        return i < direct.size() ? direct[i] : T(0);
    }
};

// A blend-shape target: full control points (the base with the file's deltas applied).
struct Shape {
    std::uint64_t id = 0;
    std::string name;
    std::vector<glm::dvec4> controlPoints;
};

struct BlendShapeChannel {
    std::uint64_t id = 0;
    std::string name;
    double deformPercent = 0.0;       // static value; animated through AnimLayer curves
    std::vector<Shape*> shapes;       // in order
    std::vector<double> fullWeights;  // percent at which each shape is reached
};

struct BlendShape {
    std::uint64_t id = 0;
    std::string name;
    std::vector<BlendShapeChannel*> channels;
};

enum class LinkMode { Normalize = 0, Additive = 1, TotalOne = 2 };

struct Cluster {
    std::uint64_t id = 0;
    std::string name;
    LinkMode mode = LinkMode::Normalize;
    Node* link = nullptr;
    Node* associateModel = nullptr;
    std::vector<int> indices;
    std::vector<double> weights;
    glm::dmat4 transform{1.0};      // the mesh's global matrix at binding
    glm::dmat4 transformLink{1.0};  // the link's global matrix at binding
    glm::dmat4 transformAssociateModel{1.0};
};

enum class SkinningType { Rigid = 0, Linear = 1, DualQuaternion = 2, Blend = 3 };

struct Skin {
    std::uint64_t id = 0;
    std::string name;
    SkinningType type = SkinningType::Linear;
    std::vector<double> blendWeights;  // per control point, for the blend type
    std::vector<Cluster*> clusters;
};

// The SDK's cache file formats.
enum class CacheFormat { Unknown = 0, PointCache = 1, Maya = 2 };

struct OpenedCache;  // fbx/VertexCache.h

// A cache object: the file a vertex-cache deformer takes its positions from.
struct Cache {
    std::uint64_t id = 0;
    std::string name;
    std::string fileName;          // as stored, relative to the FBX file's folder
    std::string absoluteFileName;  // as stored; tried first
    CacheFormat format = CacheFormat::Unknown;
    std::filesystem::path folder;  // the FBX file's folder (set by importScene)
    // The file and its sample index, from the first read on (readVertexCache); every mesh
    // whose deformer uses this cache shares them.
    std::shared_ptr<OpenedCache> opened;
};

struct VertexCache {
    std::uint64_t id = 0;
    std::string name;
    bool active = false;
    std::string channelName;  // the Maya cache channel of this mesh
    Cache* cache = nullptr;
    // The file holds whole frames of the mesh as it was read. After the per-material split a
    // part takes cached point points[j] for its control point j, out of cachedPointCount;
    // empty: point j is control point j.
    std::vector<int> points;
    std::size_t cachedPointCount = 0;
    // The axis conversion's mirror, applied to the cached points as it was to the mesh.
    glm::dvec3 reflection{1.0};
};

struct Mesh {
    std::uint64_t id = 0;
    std::string name;
    std::vector<glm::dvec4> controlPoints;  // w = 1
    std::vector<int> polygonVertices;       // control point of each corner, polygon after polygon
    std::vector<int> polygonStarts;         // first corner of each polygon, plus the end
    std::vector<LayerElement<glm::dvec3>> normals;
    std::vector<LayerElement<glm::dvec2>> uvs;
    std::vector<LayerElement<int>> materials;  // material index of the node's material list
    std::vector<Skin*> skins;
    std::vector<BlendShape*> blendShapes;
    std::vector<VertexCache*> vertexCaches;
    // Every node drawing the mesh, in the file's order: one geometry may serve several models,
    // each with its own transform. The first is the mesh's own node (bindings and geometric
    // offsets of its skin refer to it).
    std::vector<Node*> nodes;
    void* userData = nullptr;

    Node* firstNode() const { return nodes.empty() ? nullptr : nodes.front(); }

    int polygonCount() const { return polygonStarts.empty() ? 0 : int(polygonStarts.size()) - 1; }
    int polygonSize(int p) const { return polygonStarts[p + 1] - polygonStarts[p]; }
    int polygonVertex(int p, int k) const { return polygonVertices[std::size_t(polygonStarts[p] + k)]; }
    // The slot of polygon p, corner k under a mapping; -1 for mappings without one.
    long elementSlot(Mapping mapping, int p, int k) const;
    // The element's value at polygon p, corner k, whatever its mapping and reference mode.
    glm::dvec3 polygonVertexNormal(int p, int k) const;
    glm::dvec2 polygonVertexUV(int p, int k, int element = 0) const;
    // Adds a polygon of the given control points (builders and tests).
    void addPolygon(const std::vector<int>& corners);
    // Material index of polygon p from the first material element: 0 without one, -1 when the
    // element has no entry for p. Index modes read direct[index[i]], or index[i] itself when
    // direct is empty (as files store materials).
    int polygonMaterial(int p) const;
};

enum class AttributeType { None = 0, Skeleton = 3, Mesh = 4, Other = 99 };
enum class SkeletonType { Root = 0, Limb = 1, LimbNode = 2, Effector = 3 };
enum class RotationOrder { XYZ = 0, XZY = 1, YZX = 2, YXZ = 3, ZXY = 4, ZYX = 5 };
// How a node takes its parent's transform: RrSs keeps the parent's scale on the node's own axes
// (no shear), RSrs multiplies the whole parent matrix, Rrs leaves out the parent's own scaling.
enum class InheritType { RrSs = 0, RSrs = 1, Rrs = 2 };

struct Node {
    std::uint64_t id = 0;
    std::string name;
    Node* parent = nullptr;
    std::vector<Node*> children;
    AttributeType attribute = AttributeType::None;
    SkeletonType skeletonType = SkeletonType::Root;
    Mesh* mesh = nullptr;
    std::vector<Material*> materials;

    // Static transform properties (angles in degrees); curves override T, R and S.
    glm::dvec3 translation{0.0}, rotation{0.0}, scaling{1.0};
    glm::dvec3 preRotation{0.0}, postRotation{0.0};
    glm::dvec3 rotationOffset{0.0}, rotationPivot{0.0}, scalingOffset{0.0}, scalingPivot{0.0};
    glm::dvec3 geometricTranslation{0.0}, geometricRotation{0.0}, geometricScaling{1.0};
    RotationOrder rotationOrder = RotationOrder::XYZ;
    // Pre- and post-rotation and the rotation order take effect only while this is set
    // (files: "RotationActive" 1 and "RotationSpaceForLimitOnly" 0); otherwise XYZ alone.
    bool rotationActive = true;
    InheritType inheritType = InheritType::RSrs;
};

// Matrices are column-major doubles with the translation in column 3, which is the FBX
// row-vector storage order element for element; A * B applies B first.
glm::dmat4 composeTRS(const glm::dvec3& t, const glm::dvec3& eulerDegrees, const glm::dvec3& s,
                      RotationOrder order = RotationOrder::XYZ);

class Scene {
public:
    Scene();
    Node* root() const { return mRoot; }

    GlobalSettings settings;
    // The file the scene was read from: its version (7400 for 7.4) and encoding.
    int fileVersion = 0;
    bool fileIsBinary = false;
    std::vector<Node*> nodes;  // every node, root first
    std::vector<Mesh*> meshes;
    std::vector<Material*> materials;
    std::vector<Texture*> textures;
    std::vector<AnimStack*> stacks;
    std::vector<TakeInfo> takes;
    std::vector<Cache*> caches;

    AnimStack* currentStack = nullptr;
    AnimStack* findStack(const std::string& name) const;
    const TakeInfo* findTake(const std::string& name) const;

    // Global transform of a node at a time, animated by the current stack's layers. Evaluates
    // every ancestor: for many nodes at one time use GlobalTransforms.
    glm::dmat4 evaluateGlobalTransform(const Node& node, Time t) const;
    glm::dmat4 evaluateLocalTransform(const Node& node, Time t) const;
    // A node's local transform with its parts the parent's inherit type needs.
    struct LocalPose {
        glm::dmat4 matrix{1.0};
        glm::dmat3 rotation{1.0};  // pre-rotation x rotation x inverse post-rotation
        glm::dvec3 scaling{1.0};   // "Lcl Scaling" as animated
    };
    LocalPose evaluateLocalPose(const Node& node, Time t) const;
    static const std::string kTranslation, kRotation, kScaling;
    // Translation, rotation and scaling of the node's attribute only (not its children).
    static glm::dmat4 geometricOffset(const Node& node);

    // Conversions done after import.
    void convertAxisSystem(const AxisSystem& target);
    void convertUnit(double targetScaleFactor);
    void triangulate();             // polygons become fans; layer elements follow
    void splitMeshesPerMaterial();  // a mesh using several materials becomes one mesh per material

    // Building: the scene owns what it makes. A node without a parent hangs under the root.
    Node* createNode(const std::string& name, Node* parent);
    Mesh* createMesh(const std::string& name, Node* node);
    // The node draws the mesh, in place of any mesh it drew before; a mesh may serve several nodes.
    void useMesh(Node* node, Mesh* mesh);
    Material* createMaterial(const std::string& name);
    Texture* createTexture(const std::string& name, const std::string& fileName);
    Skin* createSkin(Mesh* mesh);
    Cluster* createCluster(Skin* skin, Node* link);
    BlendShape* createBlendShape(Mesh* mesh);
    BlendShapeChannel* createChannel(BlendShape* blendShape, const std::string& name);
    Shape* createShape(BlendShapeChannel* channel, double fullWeight);
    VertexCache* createVertexCache(Mesh* mesh);
    Cache* createCache(VertexCache* deformer);
    AnimStack* createStack(const std::string& name);
    AnimLayer* createLayer(AnimStack* stack, const std::string& name);
    AnimCurve* createCurve(AnimLayer* layer, const void* object, const std::string& property, int channel);

private:
    void mirror(int axis);  // the handedness change of convertAxisSystem
    std::vector<std::shared_ptr<void>> mOwned;
    Node* mRoot = nullptr;
    std::uint64_t mNextId = 1000;
    template <class T>
    T* make();
};

// The global transforms of a scene's nodes at one time, as Scene::evaluateGlobalTransform gives
// them, each node's local pose evaluated once however many nodes below it are asked for: a walk
// over the tree costs one local pose per node. The scene must not change while this is in use.
class GlobalTransforms {
public:
    GlobalTransforms(const Scene& scene, Time t);
    glm::dmat4 of(const Node& node);

private:
    struct Placed {
        glm::dmat4 global{1.0};
        glm::dvec3 scaling{1.0};  // the node's own, which a child of inherit type Rrs leaves out
    };
    const Scene& mScene;
    Time mTime;
    std::unordered_map<const Node*, Placed> mPlaced;
    std::vector<const Node*> mChain;  // the nodes being placed, from the bottom up
};

// Reads a binary (7.x) or ASCII FBX file; nullptr with a reason on failure.
std::unique_ptr<Scene> importScene(const std::filesystem::path& path, std::string& error);
// The same from the file's bytes in memory.
std::unique_ptr<Scene> importSceneFromMemory(const std::string& data, std::string& error);
// Writes the scene as binary FBX 7.4; false with a reason on failure.
bool exportScene(const Scene& scene, const std::filesystem::path& path, std::string& error);

}  // namespace fbx
