/*
 * Walks a node tree depth-first at one animation time and issues its GL draws. DrawNodeTree
 * creates a per-walk cache of global transforms and one PosedMeshes record, then drawTree visits
 * each node before its children. For a node with an attribute, drawTree builds a node matrix:
 * skeleton nodes only adjust the line width through DrawLimbSegment, and mesh nodes go to
 * DrawMeshNode. DrawMeshNode deforms on the CPU when needed, refreshes the positions in the mesh's
 * buffer cache and draws one indexed range per material slot. Each mesh's userData must already
 * hold its MeshBufferCache, and a mesh without one is skipped.
 */
#include "character/NodeTree.h"

#include <algorithm>

#include <epoxy/gl.h>

#include "character/Deform.h"
#include "character/MeshCaches.h"
#include "platform/Gl.h"

namespace character {

namespace {

// Core profiles reject wide lines in forward-compatible contexts and clamp them elsewhere:
// ask for no more than the context accepts, so the call never raises a GL error.
float supportedLineWidth(float width)
{
    // Starting the range at {1, 1} keeps the clamp bounds valid even if the query writes nothing
    // into it.
    GLfloat range[2] = {1.0f, 1.0f};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    // A forward-compatible context allows only width 1. Any other context allows the top of the
    // aliased range, and never less than 1. For example, with a range of {1, 7.5} a request for 2
    // gives 2, while a forward-compatible context gives 1.
    const float widest = (flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) ? 1.0f : std::max(range[1], 1.0f);
    return std::clamp(width, 1.0f, widest);
}

void drawTree(const fbx::Scene& scene, const fbx::Node& node, fbx::Time time, const fbx::AnimLayer* layer,
              const BeforeMeshDraw& beforeMeshDraw, PosedMeshes& posed, fbx::GlobalTransforms& globals)
{
    // A node without an attribute draws nothing itself, but the loop below still visits its
    // children.
    if (node.attribute != fbx::AttributeType::None) {
        // The node matrix is computed from this walk's global-transform cache for every attributed
        // node, but only the mesh branch uses it.
        const glm::dmat4 nodeMatrix = BuildNodeMatrix(globals.of(node), node);
        if (node.attribute == fbx::AttributeType::Skeleton)
            DrawLimbSegment(node);
        else if (node.attribute == fbx::AttributeType::Mesh)
            DrawMeshNode(scene, node, time, layer, nodeMatrix, beforeMeshDraw, &posed);
    }
    // Children are walked whatever kind their parent is, null entries are skipped, and the
    // recursion goes as deep as the tree.
    for (const fbx::Node* child : node.children)
        if (child)
            drawTree(scene, *child, time, layer, beforeMeshDraw, posed, globals);
}

}  // namespace

void DrawNodeTree(const fbx::Scene& scene, const fbx::Node& node, fbx::Time time, const fbx::AnimLayer* layer,
                  const BeforeMeshDraw& beforeMeshDraw)
{
    // Every DrawMeshNode of this walk shares this object, and asks it through NeedsPose whether a
    // mesh must be deformed again for a given node matrix.
    PosedMeshes posed;
    fbx::GlobalTransforms globals(scene, time);  // each node's local pose once per walk
    drawTree(scene, node, time, layer, beforeMeshDraw, posed, globals);
}

void DrawLimbSegment(const fbx::Node& node)
{
    // Only a limb node whose parent is also a skeleton changes GL state. Roots, effectors and
    // limbs under non-skeleton parents leave the line width as it is.
    if (node.skeletonType == fbx::SkeletonType::LimbNode && node.parent &&
        node.parent->attribute == fbx::AttributeType::Skeleton)
        glLineWidth(supportedLineWidth(2.0f));
}

void DrawMeshNode(const fbx::Scene& scene, const fbx::Node& node, fbx::Time time, const fbx::AnimLayer* layer,
                  const glm::dmat4& nodeMatrix, const BeforeMeshDraw& beforeMeshDraw, PosedMeshes* posed)
{
    const fbx::Mesh* mesh = node.mesh;
    // An empty mesh, or one without a buffer cache in userData, is skipped without any GL calls.
    if (!mesh || mesh->controlPoints.empty())
        return;
    MeshBufferCache* cache = static_cast<MeshBufferCache*>(mesh->userData);
    if (!cache)
        return;

    // Deformation runs when the mesh has deformers and either no PosedMeshes was passed or the
    // PosedMeshes reports that this pose is not yet done. Without a PosedMeshes, every call
    // deforms again.
    if (HasDeformation(*mesh) && (!posed || posed->NeedsPose(*mesh, nodeMatrix))) {
        // Deformation writes into a copy, so the mesh's own control points stay at the loaded
        // positions for later frames.
        VertexArray vertices = mesh->controlPoints;
        DeformMesh(scene, *mesh, time, layer, nodeMatrix, vertices);
        cache->RefreshPositions(*mesh, vertices);
    }

    // The push and pop around the draws keep this node's matrix out of the model matrix used for
    // sibling and later draws.
    cinder::gl::pushMatrices();
    cinder::gl::multModelMatrix(glm::mat4(nodeMatrix));
    // The callback sees the model matrix with the node matrix already multiplied in, so it can
    // hand it to the program before any range is drawn.
    if (beforeMeshDraw)
        beforeMeshDraw(cinder::gl::getModelMatrix());
    cache->BindForDraw();
    for (std::size_t i = 0; i < cache->mSubMeshRanges.size(); ++i) {
        // Sub-mesh i uses the node's material i, and ranges beyond the node's material list draw
        // with texture 0. A material without a SurfaceMaterialCache binds nothing, so the previous
        // range's texture stays bound.
        const fbx::Material* material = i < node.materials.size() ? node.materials[i] : nullptr;
        if (!material)
            glBindTexture(GL_TEXTURE_2D, 0);
        else if (const auto* surface = static_cast<const SurfaceMaterialCache*>(material->userData))
            glBindTexture(GL_TEXTURE_2D, surface->mDiffuseTexture);
        const SubMeshRange& range = cache->mSubMeshRanges[i];
        // The offset is in bytes into the element buffer. For example, FirstIndex 30 gives 30 × 4
        // = 120, and TriangleCount 4 draws 12 indices.
        glDrawElements(GL_TRIANGLES, 3 * range.TriangleCount, GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(std::uintptr_t(range.FirstIndex) * sizeof(GLuint)));
    }
    // Resetting the bindings here means the next draw starts without this mesh's buffers or
    // enabled attributes.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    for (GLuint a = 0; a < 4; ++a)
        glDisableVertexAttribArray(a);
    cinder::gl::popMatrices();
}

}  // namespace character
