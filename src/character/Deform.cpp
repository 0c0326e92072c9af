/*
 * Deforms a mesh's points for one time: a vertex cache replaces them outright; otherwise blend
 * shapes apply first, then skinning. Skinning can be linear, dual-quaternion or a per-point blend
 * of both, and each cluster's transform comes from `BuildClusterTransform`. `PosedMeshes`
 * remembers the node matrix each mesh was last posed with, so a pose is recomputed only when its
 * inputs can have changed. The small dual-quaternion type supplies the rotation-and-translation
 * blending that the dual-quaternion skin uses.
 */
#include "character/Deform.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "fbx/VertexCache.h"

namespace character {

glm::dmat4 ComputeNodeGlobalMatrix(const fbx::Scene& scene, const fbx::Node& node, fbx::Time time)
{
    return scene.evaluateGlobalTransform(node, time);
}

glm::dmat4 BuildGeometricOffset(const fbx::Node& node) { return fbx::Scene::geometricOffset(node); }

// The geometric offset sits on the right, so it acts on a point before the node's global transform
// does.
glm::dmat4 BuildNodeMatrix(const glm::dmat4& global, const fbx::Node& node)
{
    return global * BuildGeometricOffset(node);
}

// The dual part is half the translation, as a pure quaternion, times the rotation. This is the
// usual unit dual quaternion for "rotate, then translate".
DualQuat DualQuat::fromRotationTranslation(const glm::dquat& rotation, const glm::dvec3& translation)
{
    return {rotation, glm::dquat(0.0, translation) * rotation * 0.5};
}

DualQuat& DualQuat::operator+=(const DualQuat& o)
{
    real += o.real;
    dual += o.dual;
    return *this;
}

DualQuat& DualQuat::operator-=(const DualQuat& o)
{
    real -= o.real;
    dual -= o.dual;
    return *this;
}

// Both parts are divided by the real part's length. A zero-length real part returns false and
// leaves the values as they were.
bool DualQuat::normalize()
{
    const double length = glm::length(real);
    if (length == 0.0)
        return false;
    real /= length;
    dual /= length;
    return true;
}

glm::dvec3 DualQuat::transformPoint(const glm::dvec3& p) const
{
    // For a unit dual quaternion, 2·dual·conj(real) gives back the translation as a pure
    // quaternion; its vector part is added to the rotated point.
    const glm::dquat t = dual * glm::conjugate(real) * 2.0;
    return real * p + glm::dvec3(t.x, t.y, t.z);
}

DualQuat dualQuatFromMatrix(const glm::dmat4& m)
{
    // Each basis column is divided by its length so that scale is dropped before the rotation is
    // extracted; for example, a column (2,0,0) becomes (1,0,0). A zero column is left as it is.
    // The translation comes from column 3.
    glm::dmat3 r(m);
    for (int c = 0; c < 3; ++c) {
        const double length = glm::length(r[c]);
        if (length > 0.0)
            r[c] /= length;
    }
    return DualQuat::fromRotationTranslation(glm::normalize(glm::quat_cast(r)), glm::dvec3(m[3]));
}

void ReadCachedVertices(const fbx::Mesh& mesh, fbx::Time time, VertexArray& vertices)
{
    // Only the first cache is read. With no cache, or a null one, the points stay as they are.
    if (mesh.vertexCaches.empty() || !mesh.vertexCaches[0])
        return;
    const fbx::VertexCache& deformer = *mesh.vertexCaches[0];
    const std::size_t n = mesh.controlPoints.size();
    // A part of a split mesh reads the whole mesh's frame and takes its own points from it.
    const std::size_t cached = deformer.points.empty() ? n : deformer.cachedPointCount;
    std::vector<double> buffer;
    std::string error;
    if (!fbx::readVertexCache(deformer, time, cached, buffer, error)) {
        // Drawn every frame: each reason is told once.
        static std::set<std::string> told;
        if (told.insert(error).second)
            std::fprintf(stderr, "Vertex cache not read, the mesh keeps its points: %s\n", error.c_str());
        return;
    }
    for (std::size_t j = 0; j < n && j < vertices.size(); ++j) {
        // Without a point map, mesh point j reads cache point j; with one, it reads `points[j]`. A
        // j beyond the map becomes -1 and is skipped.
        const long k = deformer.points.empty() ? long(j) : j < deformer.points.size() ? deformer.points[j] : -1;
        // The buffer holds x, y and z per point, so `buffer.size()/3` points are available; an
        // index past that leaves its point unchanged.
        if (k < 0 || std::size_t(k) >= buffer.size() / 3)
            continue;
        const std::size_t at = 3 * std::size_t(k);
        // Each axis is multiplied by the cache's reflection, so a value of -1 on an axis mirrors
        // the points along it.
        vertices[j].x = buffer[at] * deformer.reflection.x;
        vertices[j].y = buffer[at + 1] * deformer.reflection.y;
        vertices[j].z = buffer[at + 2] * deformer.reflection.z;
    }
}

namespace {

bool hasActiveVertexCache(const fbx::Mesh& mesh)
{
    // Only the first cache's active flag counts.
    return !mesh.vertexCaches.empty() && mesh.vertexCaches[0] && mesh.vertexCaches[0]->active;
}

bool hasShapes(const fbx::Mesh& mesh)
{
    for (const fbx::BlendShape* blendShape : mesh.blendShapes)
        if (blendShape)
            for (const fbx::BlendShapeChannel* channel : blendShape->channels)
                if (channel && !channel->shapes.empty())
                    return true;
    return false;
}

std::size_t clusterCount(const fbx::Mesh& mesh)
{
    // Clusters are counted across all non-null skins; `DeformMesh` and `NeedsPose` skin a mesh
    // only when this is above zero.
    std::size_t n = 0;
    for (const fbx::Skin* skin : mesh.skins)
        if (skin)
            n += skin->clusters.size();
    return n;
}

glm::dmat4 geometricOffsetOrIdentity(const fbx::Node* node)
{
    return node ? BuildGeometricOffset(*node) : glm::dmat4(1.0);
}

// The link mode all clusters are treated with: that of the first cluster. When the first skin
// has none, the first cluster of a later skin decides.
fbx::LinkMode skinLinkMode(const fbx::Mesh& mesh)
{
    for (const fbx::Skin* skin : mesh.skins)
        if (skin)
            for (const fbx::Cluster* cluster : skin->clusters)
                if (cluster)
                    return cluster->mode;
    // With no cluster anywhere, the mode is Normalize.
    return fbx::LinkMode::Normalize;
}

// Calls f(index, weight) for each usable pair: index inside the array, weight not exactly 0.
template <class F>
void forEachInfluence(const fbx::Cluster& cluster, std::size_t n, F&& f)
{
    // A cluster whose index and weight arrays differ in length uses only as many pairs as the
    // shorter array holds.
    const std::size_t pairs = std::min(cluster.indices.size(), cluster.weights.size());
    for (std::size_t k = 0; k < pairs; ++k) {
        const int index = cluster.indices[k];
        const double weight = cluster.weights[k];
        if (index < 0 || std::size_t(index) >= n || weight == 0.0)
            continue;
        f(std::size_t(index), weight);
    }
}

}  // namespace

bool HasDeformation(const fbx::Mesh& mesh)
{
    // Any skin counts here, even one with no clusters.
    return hasActiveVertexCache(mesh) || hasShapes(mesh) || !mesh.skins.empty();
}

void DeformMesh(const fbx::Scene& scene, const fbx::Mesh& mesh, fbx::Time time, const fbx::AnimLayer* layer,
                const glm::dmat4& nodeMatrix, VertexArray& vertices)
{
    if (hasActiveVertexCache(mesh)) {
        // An active cache returns early, so blend shapes and skinning are both skipped.
        ReadCachedVertices(mesh, time, vertices);  // overrides shapes and skin
        return;
    }
    if (hasShapes(mesh))
        ApplyBlendShapes(mesh, time, layer, vertices);
    // Skinning starts from the blend-shaped points, except for the Blend skin type.
    if (clusterCount(mesh) > 0)
        ApplySkin(scene, nodeMatrix, mesh, time, vertices);
}

bool PosedMeshes::NeedsPose(const fbx::Mesh& mesh, const glm::dmat4& nodeMatrix)
{
    // The same rule as DeformMesh: only a skin that is not overridden by a cache reads the matrix.
    const bool followsNode = !hasActiveVertexCache(mesh) && clusterCount(mesh) > 0;
    // The first call for a mesh stores its matrix and returns true. After that, only a skinned
    // mesh without an active cache returns true, and only when the matrix differs from the stored
    // one, which it then stores. A rigid mesh therefore poses once. Meshes are told apart by
    // address.
    const auto [it, first] = mPosedFor.try_emplace(&mesh, nodeMatrix);
    if (first)
        return true;
    if (!followsNode || it->second == nodeMatrix)
        return false;
    it->second = nodeMatrix;
    return true;
}

void ApplyBlendShapes(const fbx::Mesh& mesh, fbx::Time time, const fbx::AnimLayer* layer, VertexArray& vertices)
{
    VertexArray result = vertices;
    for (const fbx::BlendShape* blendShape : mesh.blendShapes) {
        if (!blendShape)
            continue;
        for (const fbx::BlendShapeChannel* channel : blendShape->channels) {
            if (!channel || !layer)
                continue;
            const fbx::AnimCurve* curve = layer->curve(channel, "DeformPercent", 0);
            if (!curve)
                continue;
            // `w` is the channel's DeformPercent at this time, matched against the full weights of
            // its in-between targets.
            const double w = curve->evaluate(time);
            const std::size_t k = std::min(channel->shapes.size(), channel->fullWeights.size());
            const std::vector<double>& fw = channel->fullWeights;

            int start = -1, end = -1;
            for (std::size_t i = 0; i < k; ++i) {
                // This test does not depend on `i`, so it decides on the first pass. A `w` of 0 or
                // less, one above the last full weight, or one equal to a full weight other than
                // the first matches nothing, and the channel is skipped.
                if (w > 0.0 && w <= fw[0]) {
                    end = 0;
                    break;
                }
                if (i + 1 < k && fw[i] < w && w < fw[i + 1]) {
                    start = int(i);
                    end = int(i + 1);
                    break;
                }
            }
            if (end < 0)
                continue;

            const fbx::Shape* endShape = channel->shapes[std::size_t(end)];
            const fbx::Shape* startShape = start >= 0 ? channel->shapes[std::size_t(start)] : nullptr;
            if (!endShape || (start >= 0 && !startShape))
                continue;
            // With full weights {50,100} and w=75, start=0 and end=1, so
            // p=(75−50)/(100−50)·100=50: halfway from target 0 to target 1. With w=25 and
            // fw[0]=50, start=-1 and p=50: halfway from the mesh to target 0.
            const double p = start < 0 ? w / fw[0] * 100.0 : (w - fw[start]) / (fw[end] - fw[start]) * 100.0;
            // A target with fewer points than the mesh moves only the points it has.
            const VertexArray& from = start < 0 ? vertices : startShape->controlPoints;
            result = vertices;
            // For an in-between start, the start target's points are copied in; mesh points past
            // its length keep their own values.
            std::copy_n(from.begin(), std::min(from.size(), result.size()), result.begin());
            const std::size_t m = std::min({vertices.size(), from.size(), endShape->controlPoints.size()});
            for (std::size_t j = 0; j < m; ++j)
                result[j] += (endShape->controlPoints[j] - from[j]) * p * 0.01;
        }
    }
    vertices = std::move(result);
}

void ApplySkin(const fbx::Scene& scene, const glm::dmat4& nodeMatrix, const fbx::Mesh& mesh, fbx::Time time,
               VertexArray& vertices)
{
    // The first skin's type decides which skinning path runs for all skins.
    if (mesh.skins.empty() || !mesh.skins[0])
        return;
    const fbx::Skin& skin = *mesh.skins[0];
    switch (skin.type) {
    case fbx::SkinningType::Rigid:
    case fbx::SkinningType::Linear: SkinLinear(scene, nodeMatrix, mesh, time, vertices); break;
    case fbx::SkinningType::DualQuaternion: SkinDualQuaternion(scene, nodeMatrix, mesh, time, vertices); break;
    case fbx::SkinningType::Blend: {
        // Both start from the mesh's own points: blend-shape results do not reach this type.
        VertexArray linear = mesh.controlPoints, dual = mesh.controlPoints;
        SkinLinear(scene, nodeMatrix, mesh, time, linear);
        SkinDualQuaternion(scene, nodeMatrix, mesh, time, dual);
        // b=1 gives the dual-quaternion point and b=0 the linear one; with b=0.25 the result is
        // 0.25·dual + 0.75·linear. Points past the blend weights keep their incoming values.
        const std::size_t n = std::min({skin.blendWeights.size(), mesh.controlPoints.size(), vertices.size()});
        for (std::size_t i = 0; i < n; ++i) {
            const double b = skin.blendWeights[i];
            vertices[i] = dual[i] * b + linear[i] * (1.0 - b);
        }
        break;
    }
    }
}

void SkinLinear(const fbx::Scene& scene, const glm::dmat4& nodeMatrix, const fbx::Mesh& mesh, fbx::Time time,
                VertexArray& vertices)
{
    const fbx::LinkMode mode = skinLinkMode(mesh);
    const bool additive = mode == fbx::LinkMode::Additive;
    const std::size_t n = std::min(mesh.controlPoints.size(), vertices.size());
    // Additive mode composes matrices, so it starts from the identity; the other modes sum
    // weighted matrices, so they start from zero.
    std::vector<glm::dmat4> deform(n, glm::dmat4(additive ? 1.0 : 0.0));
    std::vector<double> weights(n, 0.0);

    for (const fbx::Skin* skin : mesh.skins) {
        if (!skin)
            continue;
        for (const fbx::Cluster* cluster : skin->clusters) {
            if (!cluster || !cluster->link)
                continue;
            const glm::dmat4 t = BuildClusterTransform(scene, nodeMatrix, mesh, *cluster, time);
            forEachInfluence(*cluster, n, [&](std::size_t i, double weight) {
                // In additive mode the diagonal gets 1−weight added, mixing the transform with the
                // identity: weight 1 gives t, and weight 0.5 gives half of t plus half the
                // identity. The result is multiplied onto the earlier clusters.
                glm::dmat4 influence = t * weight;
                if (additive) {
                    for (int d = 0; d < 4; ++d)
                        influence[d][d] += 1.0 - weight;
                    deform[i] = influence * deform[i];
                    weights[i] = 1.0;
                } else {
                    deform[i] += influence;
                    weights[i] += weight;
                }
            });
        }
    }

    for (std::size_t i = 0; i < n; ++i) {
        // A point with no usable influence keeps its position.
        if (weights[i] == 0.0)
            continue;
        const glm::dvec4 source = vertices[i];
        glm::dvec4 point = transformPoint(deform[i], source);
        // Normalize divides by the weight sum, so two influences of 0.3 act as 0.5 each. TotalOne
        // gives any weight left below 1 to the unmoved point: a sum of 0.6 adds 0.4 of the source.
        if (mode == fbx::LinkMode::Normalize)
            point /= weights[i];
        else if (mode == fbx::LinkMode::TotalOne)
            point += source * (1.0 - weights[i]);
        vertices[i] = point;
    }
}

void SkinDualQuaternion(const fbx::Scene& scene, const glm::dmat4& nodeMatrix, const fbx::Mesh& mesh, fbx::Time time,
                        VertexArray& vertices)
{
    const fbx::LinkMode mode = skinLinkMode(mesh);
    const std::size_t n = std::min(mesh.controlPoints.size(), vertices.size());
    std::vector<DualQuat> blend(n);
    std::vector<double> weights(n, 0.0);

    for (const fbx::Skin* skin : mesh.skins) {
        if (!skin)
            continue;
        for (std::size_t c = 0; c < skin->clusters.size(); ++c) {
            const fbx::Cluster* cluster = skin->clusters[c];
            if (!cluster || !cluster->link)
                continue;
            const DualQuat q = dualQuatFromMatrix(BuildClusterTransform(scene, nodeMatrix, mesh, *cluster, time));
            forEachInfluence(*cluster, n, [&](std::size_t i, double weight) {
                const DualQuat influence = q * weight;
                if (mode == fbx::LinkMode::Additive) {
                    // In additive mode each cluster replaces the point's blend, so the last
                    // cluster touching a point decides its transform.
                    blend[i] = influence;
                    weights[i] = 1.0;
                    return;
                }
                // The first cluster of each skin restarts the blend; later ones join it on
                // the same hemisphere as their rotation.
                if (c == 0)
                    blend[i] = influence;
                else if (blend[i].rotationDot(q) >= 0.0)
                    blend[i] += influence;
                else
                    blend[i] -= influence;
                weights[i] += weight;
            });
        }
    }

    for (std::size_t i = 0; i < n; ++i) {
        // A blend whose rotations cancel has no transform to apply: the vertex stays.
        if (weights[i] == 0.0 || !blend[i].normalize())
            continue;
        const glm::dvec4 source = vertices[i];
        // The homogeneous component is taken from the source, and only x, y and z are transformed.
        glm::dvec4 point(blend[i].transformPoint(glm::dvec3(source)), source.w);
        if (mode == fbx::LinkMode::Normalize)
            point /= weights[i];
        else if (mode == fbx::LinkMode::TotalOne)
            point += source * (1.0 - weights[i]);
        vertices[i] = point;
    }
}

glm::dmat4 BuildClusterTransform(const fbx::Scene& scene, const glm::dmat4& nodeMatrix, const fbx::Mesh& mesh,
                                 const fbx::Cluster& cluster, fbx::Time time)
{
    // r0 is the mesh's bind transform combined with its first node's geometric offset. l is the
    // link node's global transform at this time, or the identity when there is no link.
    const glm::dmat4 r0 = cluster.transform * geometricOffsetOrIdentity(mesh.firstNode());
    const glm::dmat4 l = cluster.link ? ComputeNodeGlobalMatrix(scene, *cluster.link, time) : glm::dmat4(1.0);
    if (cluster.mode == fbx::LinkMode::Additive && cluster.associateModel) {
        const glm::dmat4 a0 = cluster.transformAssociateModel * BuildGeometricOffset(*cluster.associateModel);
        const glm::dmat4 a = ComputeNodeGlobalMatrix(scene, *cluster.associateModel, time);
        const glm::dmat4 l0 = cluster.transformLink * geometricOffsetOrIdentity(cluster.link);
        // For an additive cluster with an associate model, the point goes from the mesh bind space
        // into the associate model's bind pose. It is then undone by that model's current pose,
        // carried by the link's current pose relative to its bind pose, and brought back through
        // r0.
        return glm::inverse(r0) * a0 * glm::inverse(a) * l * glm::inverse(l0) * r0;
    }
    // Otherwise the point is carried into the link's bind space, moved with the link's current
    // global transform, and expressed back in the mesh node's space through the inverse node
    // matrix.
    return (glm::inverse(nodeMatrix) * l) * (glm::inverse(cluster.transformLink) * r0);
}

}  // namespace character
