#pragma once
// Drawing of the character's node tree at one animation time: global transforms, geometric
// offsets, skeleton joints and mesh nodes drawn from their GPU caches after CPU deformation.
// Needs the GL context current and, for the draws to reach anything, a program bound by the
// caller that reads position at attribute 0 (vec4), texture coordinate at 1 and normal at 2.
#include <functional>

#include <glm/glm.hpp>

#include "character/Deform.h"  // the node matrices
#include "fbx/Fbx.h"

namespace character {

// Called with the framework's model matrix once a mesh's node matrix is multiplied in, just
// before its draws, so the caller can hand the current matrices to its program.
using BeforeMeshDraw = std::function<void(const glm::mat4& model)>;

void DrawNodeTree(const fbx::Scene& scene, const fbx::Node& node, fbx::Time time, const fbx::AnimLayer* layer,
                  const BeforeMeshDraw& beforeMeshDraw = {});
// A limb-node joint under a skeleton parent sets the line width (2, or the widest the
// context allows); nothing is drawn for skeletons.
void DrawLimbSegment(const fbx::Node& node);
// Leaves the array and element-array bindings 0 and attribute arrays 0 to 3 disabled.
void DrawMeshNode(const fbx::Scene& scene, const fbx::Node& node, fbx::Time time, const fbx::AnimLayer* layer,
                  const glm::dmat4& nodeMatrix, const BeforeMeshDraw& beforeMeshDraw = {});

}  // namespace character
