#include "character/MeshCaches.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "platform/Gl.h"

namespace character {

namespace {

// A corrupt material index must not size the range list.
constexpr int kMaxSubMeshes = 1 << 12;

// Control points of corners 0, 1 and 2 of polygon p; false for a polygon of fewer corners or
// a corner outside the control-point array (its triangle is then drawn degenerate).
bool triangleCorners(const fbx::Mesh& mesh, int p, int (&cp)[3])
{
    const long first = mesh.polygonStarts[std::size_t(p)];
    if (mesh.polygonSize(p) < 3 || first < 0 || std::size_t(first) + 3 > mesh.polygonVertices.size())
        return false;
    for (int k = 0; k < 3; ++k) {
        cp[k] = mesh.polygonVertices[std::size_t(first + k)];
        if (cp[k] < 0 || std::size_t(cp[k]) >= mesh.controlPoints.size())
            return false;
    }
    return true;
}

// Material index of each polygon when the mesh's first material element splits it into
// ranges: it must map by polygon with one entry per polygon, and every index must be usable.
// Empty otherwise (the whole mesh is one range).
std::vector<int> polygonMaterials(const fbx::Mesh& mesh, int polygons)
{
    if (mesh.materials.empty())
        return {};
    const fbx::LayerElement<int>& element = mesh.materials[0];
    const std::size_t entries =
        element.reference == fbx::Reference::Direct ? element.direct.size() : element.index.size();
    if (element.mapping != fbx::Mapping::ByPolygon || entries != std::size_t(polygons))
        return {};
    std::vector<int> result(static_cast<std::size_t>(polygons));
    for (int p = 0; p < polygons; ++p) {
        result[std::size_t(p)] = mesh.polygonMaterial(p);
        if (result[std::size_t(p)] < 0 || result[std::size_t(p)] >= kMaxSubMeshes)
            return {};
    }
    return result;
}

glm::vec4 halfPosition(const glm::dvec4& p) { return glm::vec4(glm::vec3(glm::dvec3(p) * 0.5), 1.0f); }

template <class T>
void upload(GLenum target, GLuint buffer, const std::vector<T>& data)
{
    glBindBuffer(target, buffer);
    glBufferData(target, GLsizeiptr(data.size() * sizeof(T)), data.data(), GL_STATIC_DRAW);
}

}  // namespace

bool SurfaceMaterialCache::ReadFromMaterial(const fbx::Material& material)
{
    ReadMaterialChannel(material, "DiffuseColor", mDiffuseTexture);
    return true;
}

void ReadMaterialChannel(const fbx::Material& material, const std::string& propertyName, GLuint& textureName)
{
    const auto it = material.textures.find(propertyName);
    if (it == material.textures.end() || it->second.empty())
        return;
    const fbx::Texture* texture = it->second.front();
    if (texture && texture->userData)
        textureName = *static_cast<const GLuint*>(texture->userData);
}

MeshBufferCache::~MeshBufferCache()
{
    if (cinder::gl::detail::isContextCurrent(mContextGeneration))
        glDeleteBuffers(GLsizei(mBufferNames.size()), mBufferNames.data());
}

bool MeshBufferCache::BuildFromMesh(const fbx::Mesh& mesh)
{
    if (mesh.nodes.empty())
        return false;
    const int polygons = mesh.polygonCount();

    // Ranges: count triangles per material, lay the ranges out in material order, then let
    // the counts run again while the indices are written.
    const std::vector<int> materials = polygonMaterials(mesh, polygons);
    mSubMeshRanges.clear();
    if (!materials.empty()) {
        for (int m : materials) {
            if (mSubMeshRanges.size() < std::size_t(m) + 1)
                mSubMeshRanges.resize(std::size_t(m) + 1);
            ++mSubMeshRanges[std::size_t(m)].TriangleCount;
        }
        int first = 0;
        for (SubMeshRange& range : mSubMeshRanges) {
            range.FirstIndex = first;
            first += 3 * range.TriangleCount;
            range.TriangleCount = 0;
        }
    }
    if (mSubMeshRanges.empty())
        mSubMeshRanges.push_back({});

    // Layout: any mapping other than by control point needs one vertex per triangle corner.
    mPerControlPoint = true;
    mHasNormals = !mesh.normals.empty();
    mHasTexCoords = !mesh.uvs.empty();
    if (mHasNormals) {
        if (mesh.normals[0].mapping == fbx::Mapping::None)
            mHasNormals = false;
        else if (mesh.normals[0].mapping != fbx::Mapping::ByControlPoint)
            mPerControlPoint = false;
    }
    if (mHasTexCoords) {
        if (mesh.uvs[0].mapping == fbx::Mapping::None)
            mHasTexCoords = false;
        else if (mesh.uvs[0].mapping != fbx::Mapping::ByControlPoint)
            mPerControlPoint = false;
    }
    // Texture coordinates come from the first UV set, which must be named.
    const fbx::LayerElement<glm::dvec2>* uvSet = mesh.uvs.empty() ? nullptr : &mesh.uvs[0];
    if (!uvSet || uvSet->name.empty())
        mHasTexCoords = false;

    const std::size_t vertexCount = mPerControlPoint ? mesh.controlPoints.size() : 3 * std::size_t(polygons);
    std::vector<glm::vec4> positions(vertexCount);
    std::vector<GLuint> indices(3 * std::size_t(polygons));
    std::vector<glm::vec3> normals(mHasNormals ? vertexCount : 0);
    std::vector<glm::vec2> texCoords(mHasTexCoords ? vertexCount : 0);

    if (mPerControlPoint) {
        for (std::size_t i = 0; i < vertexCount; ++i) {
            positions[i] = halfPosition(mesh.controlPoints[i]);
            if (mHasNormals)
                normals[i] = glm::vec3(mesh.normals[0].at(long(i)));
            if (mHasTexCoords)
                texCoords[i] = glm::vec2(uvSet->at(long(i)));
        }
    }

    for (int p = 0; p < polygons; ++p) {
        SubMeshRange& range = mSubMeshRanges[materials.empty() ? 0 : std::size_t(materials[std::size_t(p)])];
        const std::size_t base = std::size_t(range.FirstIndex) + 3 * std::size_t(range.TriangleCount);
        int cp[3];
        const bool valid = triangleCorners(mesh, p, cp);
        for (int k = 0; k < 3; ++k) {
            if (mPerControlPoint) {
                indices[base + std::size_t(k)] = valid ? GLuint(cp[k]) : 0;
                continue;
            }
            const std::size_t v = 3 * std::size_t(p) + std::size_t(k);
            indices[base + std::size_t(k)] = GLuint(valid ? v : 3 * std::size_t(p));
            positions[v] = valid ? halfPosition(mesh.controlPoints[std::size_t(cp[k])]) : glm::vec4(0, 0, 0, 1);
            if (!valid)
                continue;
            if (mHasNormals)
                normals[v] = glm::vec3(mesh.normals[0].at(mesh.elementSlot(mesh.normals[0].mapping, p, k)));
            if (mHasTexCoords)
                texCoords[v] = glm::vec2(uvSet->at(mesh.elementSlot(uvSet->mapping, p, k)));
        }
        ++range.TriangleCount;
    }

    mContextGeneration = cinder::gl::detail::contextGeneration();
    glGenBuffers(GLsizei(mBufferNames.size()), mBufferNames.data());
    upload(GL_ARRAY_BUFFER, mBufferNames[kPositions], positions);
    if (mHasNormals)
        upload(GL_ARRAY_BUFFER, mBufferNames[kNormals], normals);
    if (mHasTexCoords)
        upload(GL_ARRAY_BUFFER, mBufferNames[kTexCoords], texCoords);
    glBindBuffer(GL_ARRAY_BUFFER, mBufferNames[kPositions]);
    upload(GL_ELEMENT_ARRAY_BUFFER, mBufferNames[kIndices], indices);
    return true;
}

void MeshBufferCache::RefreshPositions(const fbx::Mesh& mesh, const VertexArray& vertices)
{
    auto point = [&](int cp) {
        return cp >= 0 && std::size_t(cp) < vertices.size() ? halfPosition(vertices[std::size_t(cp)])
                                                            : glm::vec4(0, 0, 0, 1);
    };
    std::vector<glm::vec4> positions;
    if (mPerControlPoint) {
        positions.resize(mesh.controlPoints.size());
        for (std::size_t i = 0; i < positions.size(); ++i)
            positions[i] = point(int(i));
    } else {
        const int polygons = mesh.polygonCount();
        positions.resize(3 * std::size_t(polygons));
        for (int p = 0; p < polygons; ++p) {
            int cp[3];
            const bool valid = triangleCorners(mesh, p, cp);
            for (int k = 0; k < 3; ++k)
                positions[3 * std::size_t(p) + std::size_t(k)] = point(valid ? cp[k] : -1);
        }
    }
    upload(GL_ARRAY_BUFFER, mBufferNames[kPositions], positions);
}

void MeshBufferCache::BindForDraw() const
{
    glBindBuffer(GL_ARRAY_BUFFER, mBufferNames[kPositions]);
    glVertexAttribPointer(kPositionAttribute, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(kPositionAttribute);
    if (mHasTexCoords) {
        glBindBuffer(GL_ARRAY_BUFFER, mBufferNames[kTexCoords]);
        glVertexAttribPointer(kTexCoordAttribute, 2, GL_FLOAT, GL_TRUE, 0, nullptr);
        glEnableVertexAttribArray(kTexCoordAttribute);
    }
    if (mHasNormals) {
        glBindBuffer(GL_ARRAY_BUFFER, mBufferNames[kNormals]);
        glVertexAttribPointer(kNormalAttribute, 3, GL_FLOAT, GL_TRUE, 0, nullptr);
        glEnableVertexAttribArray(kNormalAttribute);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mBufferNames[kIndices]);
}

void AttachSceneCaches(fbx::Scene& scene)
{
    for (fbx::Texture* texture : scene.textures) {
        if (!texture || texture->userData)
            continue;
        const std::string& name = texture->fileName;
        std::string ending = name.substr(name.size() < 3 ? 0 : name.size() - 3);
        std::transform(ending.begin(), ending.end(), ending.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        if (ending != "TGA") {
            std::printf("Only TGA textures are supported now: %s\n", name.c_str());
            continue;
        }
        // No image is read, so the name stays 0: no texture.
        texture->userData = new GLuint(0);
    }
    if (scene.root())
        AttachNodeCaches(*scene.root());
}

void AttachNodeCaches(fbx::Node& node)
{
    for (fbx::Material* material : node.materials) {
        if (!material || material->userData)
            continue;
        MaterialCacheGuard cache = std::make_unique<SurfaceMaterialCache>();
        cache->ReadFromMaterial(*material);
        material->userData = cache.release();
    }
    if (node.attribute == fbx::AttributeType::Mesh && node.mesh && !node.mesh->userData) {
        MeshCacheGuard cache = std::make_unique<MeshBufferCache>();
        if (cache->BuildFromMesh(*node.mesh))
            node.mesh->userData = cache.release();
    }
    for (fbx::Node* child : node.children)
        if (child)
            AttachNodeCaches(*child);
}

void ReleaseSceneCaches(fbx::Scene& scene)
{
    for (fbx::Texture* texture : scene.textures)
        if (texture)
            delete static_cast<GLuint*>(std::exchange(texture->userData, nullptr));
    for (fbx::Material* material : scene.materials)
        if (material)
            delete static_cast<SurfaceMaterialCache*>(std::exchange(material->userData, nullptr));
    for (fbx::Mesh* mesh : scene.meshes)
        if (mesh)
            delete static_cast<MeshBufferCache*>(std::exchange(mesh->userData, nullptr));
}

}  // namespace character
