#pragma once
// CPU posing of one character mesh at one animation time, in double precision: vertex
// caches, blend shapes, and linear, dual-quaternion or blended skinning. Each operation
// rewrites a working copy of the mesh's control points in place.
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "fbx/Fbx.h"

namespace character {

// A node's global matrix at the time, as the current stack animates it.
glm::dmat4 ComputeNodeGlobalMatrix(const fbx::Scene& scene, const fbx::Node& node, fbx::Time time);
// The transform of the node's attribute only, never of its children.
glm::dmat4 BuildGeometricOffset(const fbx::Node& node);
// The matrix a node's attribute is drawn and posed with: its global matrix, then its geometric
// offset. Everything that places a mesh the way the walk draws it uses this one.
glm::dmat4 BuildNodeMatrix(const glm::dmat4& global, const fbx::Node& node);

// One entry per control point, in control-point order; only x, y and z are used afterwards.
using VertexArray = std::vector<glm::dvec4>;

// A rigid transform as a dual quaternion: real part the rotation, dual part half the
// translation times the rotation. Blended by plain addition, as skinning does.
struct DualQuat {
    glm::dquat real{0.0, 0.0, 0.0, 0.0};  // (w, x, y, z)
    glm::dquat dual{0.0, 0.0, 0.0, 0.0};

    static DualQuat fromRotationTranslation(const glm::dquat& rotation, const glm::dvec3& translation);
    DualQuat operator*(double s) const { return {real * s, dual * s}; }
    DualQuat& operator+=(const DualQuat& o);
    DualQuat& operator-=(const DualQuat& o);
    double rotationDot(const DualQuat& o) const { return glm::dot(real, o.real); }
    // Both parts divided by the length of the rotation part; false (unchanged) when it is 0.
    bool normalize();
    // The point moved by the rigid transform of a normalised dual quaternion.
    glm::dvec3 transformPoint(const glm::dvec3& p) const;
};

// The rotation (scale removed) and translation of an affine matrix as a dual quaternion.
DualQuat dualQuatFromMatrix(const glm::dmat4& m);

// Affine transform of (x, y, z); w carried over.
inline glm::dvec4 transformPoint(const glm::dmat4& m, const glm::dvec4& p)
{
    return glm::dvec4(glm::dvec3(m * glm::dvec4(glm::dvec3(p), 1.0)), p.w);
}

// Positions from the mesh's first vertex-cache deformer at the time. A cache file that is
// missing, damaged or shorter than the mesh leaves the array as it is (and is reported once
// on standard error). Needs no GL.
void ReadCachedVertices(const fbx::Mesh& mesh, fbx::Time time, VertexArray& vertices);

// True when drawing poses the mesh: an active vertex cache, blend shapes or a skin.
bool HasDeformation(const fbx::Mesh& mesh);
// Poses the mesh at the time as drawing does: an active vertex cache alone, otherwise blend
// shapes and then the skin. vertices starts as the mesh's control points. Needs no GL.
void DeformMesh(const fbx::Scene& scene, const fbx::Mesh& mesh, fbx::Time time, const fbx::AnimLayer* layer,
                const glm::dmat4& nodeMatrix, VertexArray& vertices);

// Which meshes one walk of the node tree has posed. A mesh drawn by several nodes is posed once
// per walk: its vertex cache or blend shapes give the same points under every node. A skin is
// posed relative to the node matrix, so a node with another matrix poses it again.
class PosedMeshes {
public:
    // True when the mesh needs posing for this node matrix; it then counts as posed for it.
    bool NeedsPose(const fbx::Mesh& mesh, const glm::dmat4& nodeMatrix);

private:
    std::unordered_map<const fbx::Mesh*, glm::dmat4> mPosedFor;  // the node matrix of the last pose
};

// Blend-shape channels weighted by their "DeformPercent" curves on the layer; without a layer
// no channel has a weight and nothing changes.
void ApplyBlendShapes(const fbx::Mesh& mesh, fbx::Time time, const fbx::AnimLayer* layer, VertexArray& vertices);

// Skinning chosen by the first skin's type. nodeMatrix: the mesh node's global matrix times
// its geometric offset.
void ApplySkin(const fbx::Scene& scene, const glm::dmat4& nodeMatrix, const fbx::Mesh& mesh, fbx::Time time,
               VertexArray& vertices);
void SkinLinear(const fbx::Scene& scene, const glm::dmat4& nodeMatrix, const fbx::Mesh& mesh, fbx::Time time,
                VertexArray& vertices);
void SkinDualQuaternion(const fbx::Scene& scene, const glm::dmat4& nodeMatrix, const fbx::Mesh& mesh, fbx::Time time,
                        VertexArray& vertices);

// How the cluster's link has moved relative to the mesh since binding.
glm::dmat4 BuildClusterTransform(const fbx::Scene& scene, const glm::dmat4& nodeMatrix, const fbx::Mesh& mesh,
                                 const fbx::Cluster& cluster, fbx::Time time);

}  // namespace character
