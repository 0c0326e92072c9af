/*
 * Checks the character module against a live GL context, each test inside gltest::withGl.
 * MeshBufferCache turns an fbx mesh into position, normal, UV and index buffers, along with
 * material sub-ranges, and the tests read those buffers back to check layouts, index order and how
 * malformed polygons are handled. AttachSceneCaches and ReleaseSceneCaches hang caches on meshes,
 * materials and textures through userData. DrawNodeTree and DrawMeshNode then draw from those
 * caches, calling an optional hook with each mesh's model matrix; a minimal white program in a
 * 64x64 target turns placement into pixels. The last tests run CharacterScene from import or
 * Prepare through stack selection, clock steps, vertex caches and Draw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>

#include "FbxText.h"
#include "FileBytes.h"
#include "GlTestContext.h"
#include "TempDir.h"
#include "VertexCacheBytes.h"
#include "character/CharacterScene.h"
#include "character/MeshCaches.h"
#include "character/NodeTree.h"
#include "platform/Gl.h"

using namespace character;

namespace {

// Leaves the buffer bound to the target. The element count is bytes divided by sizeof(T), so any
// partial trailing element is dropped.
template <class T>
std::vector<T> readBuffer(GLenum target, GLuint buffer)
{
    glBindBuffer(target, buffer);
    GLint bytes = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &bytes);
    std::vector<T> data(std::size_t(bytes) / sizeof(T));
    glGetBufferSubData(target, 0, bytes, data.data());
    return data;
}

std::vector<glm::vec4> positions(const MeshBufferCache& c)
{
    // Slot 0 of mBufferNames holds positions as vec4, slot 1 normals as vec3, slot 2 UVs as vec2
    // and slot 3 32-bit indices, which is how these four readers take them.
    return readBuffer<glm::vec4>(GL_ARRAY_BUFFER, c.mBufferNames[0]);
}
std::vector<glm::vec3> normals(const MeshBufferCache& c)
{
    return readBuffer<glm::vec3>(GL_ARRAY_BUFFER, c.mBufferNames[1]);
}
std::vector<glm::vec2> texCoords(const MeshBufferCache& c)
{
    return readBuffer<glm::vec2>(GL_ARRAY_BUFFER, c.mBufferNames[2]);
}
std::vector<GLuint> indices(const MeshBufferCache& c)
{
    // Binding to GL_ELEMENT_ARRAY_BUFFER is recorded in whichever vertex array is bound at the
    // time.
    return readBuffer<GLuint>(GL_ELEMENT_ARRAY_BUFFER, c.mBufferNames[3]);
}

// Two triangles over a square of side 2 around the origin, on a node under the root.
fbx::Mesh* square(fbx::Scene& scene, fbx::Node* node)
{
    fbx::Mesh* mesh = scene.createMesh("square", node);
    // Corners at ±1 in the z = 0 plane with w = 1. The buffers hold these halved, so point 0 reads
    // back as (-0.5, -0.5, 0, 1).
    mesh->controlPoints = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {1, 1, 0, 1}, {-1, 1, 0, 1}};
    // The two triangles share the diagonal from point 0 to point 2.
    mesh->addPolygon({0, 1, 2});
    mesh->addPolygon({0, 2, 3});
    return mesh;
}

fbx::LayerElement<glm::dvec3> normalElement(fbx::Mapping mapping, std::vector<glm::dvec3> direct,
                                            std::vector<int> index = {})
{
    fbx::LayerElement<glm::dvec3> e;
    e.mapping = mapping;
    // Direct when no index list is given, IndexToDirect otherwise: each index then picks an entry
    // of direct.
    e.reference = index.empty() ? fbx::Reference::Direct : fbx::Reference::IndexToDirect;
    e.direct = std::move(direct);
    e.index = std::move(index);
    return e;
}

fbx::LayerElement<glm::dvec2> uvElement(const std::string& name)
{
    fbx::LayerElement<glm::dvec2> e;
    e.name = name;
    e.mapping = fbx::Mapping::ByControlPoint;
    // One UV per control point: the unit square's corners in the same order as the square's
    // points.
    e.direct = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    return e;
}

fbx::LayerElement<int> materialElement(std::vector<int> perPolygon)
{
    fbx::LayerElement<int> e;
    e.mapping = fbx::Mapping::ByPolygon;
    // One index per polygon, naming that polygon's material slot on the node.
    e.reference = fbx::Reference::IndexToDirect;
    e.index = std::move(perPolygon);
    return e;
}

void expectVec(const glm::vec4& a, const glm::vec4& b)
{
    EXPECT_EQ(a, b) << a.x << " " << a.y << " " << a.z << " " << a.w;
}

}  // namespace

TEST(CharacterCaches, PerControlPointLayoutHalvesPositionsAndFollowsNormalIndices)
{
    gltest::withGl([] {
        fbx::Scene scene;
        fbx::Mesh* mesh = square(scene, scene.createNode("n", nullptr));
        // Indices {1,0,0,1} map point 0 to (1,0,0), points 1 and 2 to (0,0,1) and point 3 to
        // (1,0,0). That is the normal buffer expected below, with one entry per control point
        // since both elements map by control point.
        mesh->normals.push_back(normalElement(fbx::Mapping::ByControlPoint, {{0, 0, 1}, {1, 0, 0}}, {1, 0, 0, 1}));
        mesh->uvs.push_back(uvElement("map1"));
        MeshBufferCache cache;
        ASSERT_TRUE(cache.BuildFromMesh(*mesh));
        EXPECT_TRUE(cache.mPerControlPoint);
        EXPECT_TRUE(cache.mHasNormals);
        EXPECT_TRUE(cache.mHasTexCoords);
        const auto p = positions(cache);
        ASSERT_EQ(p.size(), 4u);
        expectVec(p[0], {-0.5f, -0.5f, 0, 1});
        expectVec(p[2], {0.5f, 0.5f, 0, 1});
        EXPECT_EQ(normals(cache), (std::vector<glm::vec3>{{1, 0, 0}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}}));
        EXPECT_EQ(texCoords(cache)[2], glm::vec2(1, 1));
        // In the per-control-point layout the indices are the polygons' own point numbers: 0,1,2
        // then 0,2,3.
        EXPECT_EQ(indices(cache), (std::vector<GLuint>{0, 1, 2, 0, 2, 3}));
        ASSERT_EQ(cache.mSubMeshRanges.size(), 1u);
        EXPECT_EQ(cache.mSubMeshRanges[0].TriangleCount, 2);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST(CharacterCaches, CornerElementsSwitchEveryBufferToOneVertexPerCorner)
{
    gltest::withGl([] {
        fbx::Scene scene;
        fbx::Mesh* mesh = square(scene, scene.createNode("n", nullptr));
        std::vector<glm::dvec3> corners;
        for (int i = 0; i < 6; ++i)
            corners.push_back({0, 0, double(i)});
        // Six corner normals, with z equal to the corner's number, so normals[4] reads (0,0,4). A
        // single per-corner element makes every buffer go to one vertex per corner.
        mesh->normals.push_back(normalElement(fbx::Mapping::ByPolygonVertex, corners));
        mesh->uvs.push_back(uvElement("map1"));
        MeshBufferCache cache;
        ASSERT_TRUE(cache.BuildFromMesh(*mesh));
        EXPECT_FALSE(cache.mPerControlPoint);
        EXPECT_EQ(positions(cache).size(), 6u);
        EXPECT_EQ(normals(cache).size(), 6u);
        EXPECT_EQ(texCoords(cache).size(), 6u);
        expectVec(positions(cache)[5], {-0.5f, 0.5f, 0, 1});  // corner 2 of polygon 1: point 3
        EXPECT_EQ(normals(cache)[4], glm::vec3(0, 0, 4));
        EXPECT_EQ(texCoords(cache)[4], glm::vec2(1, 1));
        // Each corner is its own vertex, so the indices simply count 0 to 5.
        EXPECT_EQ(indices(cache), (std::vector<GLuint>{0, 1, 2, 3, 4, 5}));

        // Deformed points, halved, one per corner.
        VertexArray moved = mesh->controlPoints;
        // Point 3 moved to (4,6,8). RefreshPositions writes it halved, (2,3,4), into corner 5, the
        // only corner that names point 3.
        moved[3] = {4, 6, 8, 1};
        cache.RefreshPositions(*mesh, moved);
        expectVec(positions(cache)[5], {2, 3, 4, 1});
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        // A polygon naming a missing point: its corners sit at the origin with no normal, and
        // its triangle is drawn degenerate, before and after deforming.
        fbx::Mesh* broken = square(scene, scene.createNode("b", nullptr));
        // A third polygon naming point 9 on a four-point mesh. All three of its corners, even
        // those naming points 0 and 2, are expected at the origin.
        broken->addPolygon({0, 9, 2});
        // Padded to nine corner normals of (1,1,1), so the count matches the corners. The zeros
        // expected for corners 6 to 8 show that the broken polygon's normals are not read from the
        // element.
        corners.resize(9, {1, 1, 1});
        broken->normals.push_back(normalElement(fbx::Mapping::ByPolygonVertex, corners));
        MeshBufferCache brokenCache;
        ASSERT_TRUE(brokenCache.BuildFromMesh(*broken));
        for (bool refreshed : {false, true}) {
            SCOPED_TRACE(refreshed ? "refreshed" : "built");
            if (refreshed)
                brokenCache.RefreshPositions(*broken, moved);
            const auto p = positions(brokenCache);
            ASSERT_EQ(p.size(), 9u);
            for (int k = 6; k < 9; ++k)
                expectVec(p[std::size_t(k)], {0, 0, 0, 1});
            expectVec(p[5], refreshed ? glm::vec4(2, 3, 4, 1) : glm::vec4(-0.5f, 0.5f, 0, 1));
        }
        EXPECT_EQ(
            normals(brokenCache),
            (std::vector<glm::vec3>{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}, {}, {}, {}}));
        // The broken triangle's three indices all point at its first corner, 6, so it covers no
        // pixels.
        EXPECT_EQ(indices(brokenCache), (std::vector<GLuint>{0, 1, 2, 3, 4, 5, 6, 6, 6}));

        // Corner UVs switch the layout alike, those of a set without a name (not drawn) too.
        for (const char* name : {"map1", ""}) {
            SCOPED_TRACE(name);
            fbx::Mesh* mapped = square(scene, scene.createNode("u", nullptr));
            fbx::LayerElement<glm::dvec2> uv = uvElement(name);
            uv.mapping = fbx::Mapping::ByPolygonVertex;
            // Six UVs, one per corner of the two triangles.
            uv.direct = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
            mapped->uvs.push_back(uv);
            MeshBufferCache mappedCache;
            ASSERT_TRUE(mappedCache.BuildFromMesh(*mapped));
            EXPECT_FALSE(mappedCache.mPerControlPoint);
            EXPECT_EQ(positions(mappedCache).size(), 6u);
            // A set without a name still switches the layout to corners, but leaves mHasTexCoords
            // false, so no UV attribute is drawn.
            EXPECT_EQ(mappedCache.mHasTexCoords, *name != '\0');
        }
    });
}

TEST(CharacterCaches, MaterialRangesLeaveEmptyRangesBetween)
{
    gltest::withGl([] {
        fbx::Scene scene;
        fbx::Mesh* mesh = square(scene, scene.createNode("n", nullptr));
        // A third triangle, 1,2,3. Polygons take materials 2, 0 and 2.
        mesh->addPolygon({1, 2, 3});
        mesh->materials.push_back(materialElement({2, 0, 2}));
        MeshBufferCache cache;
        ASSERT_TRUE(cache.BuildFromMesh(*mesh));
        // One range per slot up to the largest index used. Material 0 holds polygon 1: first index
        // 0, one triangle. Material 1 holds nothing: an empty range at index 3. Material 2 holds
        // polygons 0 and 2: from index 3, two triangles.
        ASSERT_EQ(cache.mSubMeshRanges.size(), 3u);
        const std::pair<int, int> expected[] = {{0, 1}, {3, 0}, {3, 2}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(cache.mSubMeshRanges[i].FirstIndex, expected[i].first) << i;
            EXPECT_EQ(cache.mSubMeshRanges[i].TriangleCount, expected[i].second) << i;
        }
        // Indices are grouped by material in slot order: polygon 1's 0,2,3, then polygon 0's
        // 0,1,2, then polygon 2's 1,2,3.
        EXPECT_EQ(indices(cache), (std::vector<GLuint>{0, 2, 3, 0, 1, 2, 1, 2, 3}));
    });
}

TEST(CharacterCaches, UnusableMaterialMappingsMakeOneRange)
{
    gltest::withGl([] {
        struct Case {
            const char* what;
            fbx::LayerElement<int> element;
        };
        fbx::LayerElement<int> allSame = materialElement({1});
        allSame.mapping = fbx::Mapping::AllSame;
        // Each case falls back to a single range over both triangles: a mapping other than by
        // polygon, one entry for two polygons, and a negative slot.
        const Case cases[] = {
            {"not by polygon", allSame},
            {"count differs from the polygons", materialElement({1})},
            {"negative index", materialElement({0, -1})},
        };
        for (const Case& c : cases) {
            fbx::Scene scene;
            fbx::Mesh* mesh = square(scene, scene.createNode("n", nullptr));
            mesh->materials.push_back(c.element);
            MeshBufferCache cache;
            ASSERT_TRUE(cache.BuildFromMesh(*mesh));
            ASSERT_EQ(cache.mSubMeshRanges.size(), 1u) << c.what;
            EXPECT_EQ(cache.mSubMeshRanges[0].TriangleCount, 2) << c.what;
        }
    });
}

TEST(CharacterCaches, MissingPiecesBuildNothingOrLeaveAttributesOut)
{
    gltest::withGl([] {
        fbx::Scene scene;
        fbx::Mesh* orphan = square(scene, nullptr);
        MeshBufferCache none;
        // A mesh on no node builds nothing: BuildFromMesh returns false and the position buffer
        // name stays 0.
        EXPECT_FALSE(none.BuildFromMesh(*orphan));
        EXPECT_EQ(none.mBufferNames[0], 0u);

        // UVs without a set name; a polygon of two corners and one naming a missing point.
        fbx::Mesh* mesh = square(scene, scene.createNode("n", nullptr));
        mesh->uvs.push_back(uvElement(""));
        // A polygon of only two corners. With the missing-point polygon below, this adds two
        // triangles of three indices each to the square's six.
        mesh->addPolygon({0, 1});
        mesh->addPolygon({0, 9, 2});
        MeshBufferCache cache;
        ASSERT_TRUE(cache.BuildFromMesh(*mesh));
        EXPECT_FALSE(cache.mHasTexCoords);
        const auto idx = indices(cache);
        ASSERT_EQ(idx.size(), 12u);
        // Every index stays below 4: the layout is per control point, so point 9 gets no vertex of
        // its own.
        for (GLuint i : idx)
            EXPECT_LT(i, 4u);
        EXPECT_EQ(idx[6], idx[7]);  // drawn degenerate
        EXPECT_EQ(idx[9], idx[11]);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

// Only names ending in "tga", in any case, get a GL texture cache; even the bare "Tga" counts.
// Every other name is printed once on standard output and keeps a null userData.
TEST(CharacterCaches, OnlyTgaTexturesGetANameAndOthersAreReported)
{
    gltest::withGl([] {
        fbx::Scene scene;
        fbx::Texture* textures[] = {scene.createTexture("a", "x.tga"), scene.createTexture("b", "y.TGA"),
                                    scene.createTexture("c", "Tga"), scene.createTexture("d", "panel.png"),
                                    scene.createTexture("e", "ga")};
        GLuint owned = 7;
        // A texture that already carries userData is left as it is. Its value, 7, becomes the
        // diffuse texture of the material that uses it.
        fbx::Texture* carried = scene.createTexture("f", "skin.png");
        carried->userData = &owned;

        fbx::Material* material = scene.createMaterial("m");
        material->textures["DiffuseColor"] = {textures[0]};
        fbx::Material* other = scene.createMaterial("o");
        other->textures["DiffuseColor"] = {carried};
        // The lower-case key is a different map entry. The 7 expected for other shows that the
        // "DiffuseColor" entry is the one read.
        other->textures["diffusecolor"] = {textures[1]};
        fbx::Node* node = scene.createNode("n", nullptr);
        // A null slot in the node's material list is passed over.
        node->materials = {material, nullptr, other};

        testing::internal::CaptureStdout();
        AttachSceneCaches(scene);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "Only TGA textures are supported now: panel.png\nOnly TGA textures are supported now: ga\n");
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(textures[i]->userData, nullptr) << i;
            // The GL name stored for each TGA texture reads 0 here, and the material using x.tga
            // carries that 0 as its diffuse texture.
            EXPECT_EQ(*static_cast<GLuint*>(textures[i]->userData), 0u);
        }
        EXPECT_EQ(textures[3]->userData, nullptr);
        EXPECT_EQ(carried->userData, &owned);

        ASSERT_NE(material->userData, nullptr);
        EXPECT_EQ(static_cast<SurfaceMaterialCache*>(material->userData)->mDiffuseTexture, 0u);
        EXPECT_EQ(static_cast<SurfaceMaterialCache*>(other->userData)->mDiffuseTexture, 7u);

        // The test's own pointer is taken off before release, so release only meets caches that
        // attach made.
        carried->userData = nullptr;
        ReleaseSceneCaches(scene);
        EXPECT_EQ(material->userData, nullptr);
    });
}

namespace {

// A program that places position (attribute 0) by uModelViewProjection and paints white.
gltest::Program whiteProgram()
{
    // The position input is fixed at location 0, where the caches feed positions. The only uniform
    // is the matrix the draw hook sets.
    return gltest::buildProgramFromText(
        "#version 330\nlayout(location = 0) in vec4 ciPosition;\nuniform mat4 uModelViewProjection;\n"
        "void main() { gl_Position = uModelViewProjection * ciPosition; }\n",
        "#version 330\nout vec4 oColor;\nvoid main() { oColor = vec4(1.0); }\n");
}

struct DrawState {
    // -1 marks a value no query wrote.
    GLint arrayBuffer = -1, elementBuffer = -1;
    GLint enabled[4] = {-1, -1, -1, -1};
};

DrawState drawState()
{
    DrawState s;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &s.elementBuffer);
    // Attributes 0 to 3 are read from the vertex array bound at the time.
    for (GLuint a = 0; a < 4; ++a)
        glGetVertexAttribiv(a, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &s.enabled[a]);
    return s;
}

// What a walk drawn with the white program leaves: each mesh's model matrix as the hook saw it,
// the model matrix, buffer bindings and attribute arrays after the walk, its GL error and pixels.
struct WhiteDraw {
    std::vector<glm::mat4> models;
    glm::mat4 modelAfter{0.0f};
    DrawState state;
    GLenum error = GL_NO_ERROR;
    std::vector<glm::vec4> pixels;
};

// Draws the tree into a 64x64 target under identity matrices, handing the program each mesh's
// matrices; the scene's caches must be attached.
WhiteDraw drawWhite(const fbx::Scene& scene)
{
    WhiteDraw result;
    gltest::Program program = whiteProgram();
    EXPECT_TRUE(program) << program.log();
    gltest::Target target({64, 64});
    target.bind();
    // A core-profile context draws nothing without a bound vertex array, so one is made just for
    // this walk.
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glUseProgram(program.id());
    cinder::gl::pushMatrices();
    // With identity view and projection, the model-view-projection the hook reads is the mesh's
    // model matrix, so clip space equals world space in the pixel checks.
    cinder::gl::setModelMatrix(glm::mat4(1.0f));
    cinder::gl::setViewMatrix(glm::mat4(1.0f));
    cinder::gl::setProjectionMatrix(glm::mat4(1.0f));
    DrawNodeTree(scene, *scene.root(), 0, nullptr, [&](const glm::mat4& model) {
        result.models.push_back(model);
        const glm::mat4 mvp = cinder::gl::getModelViewProjection();
        // The uniform is set per mesh from inside the hook, just before that mesh is drawn.
        glUniformMatrix4fv(glGetUniformLocation(program.id(), "uModelViewProjection"), 1, GL_FALSE, &mvp[0][0]);
    });
    // The error is read right after the walk, so the state queries that follow cannot add to it.
    result.error = glGetError();
    // Read before popMatrices: it shows the model matrix as DrawNodeTree left it.
    result.modelAfter = cinder::gl::getModelMatrix();
    result.state = drawState();
    result.pixels = target.read();
    cinder::gl::popMatrices();
    glUseProgram(0);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    return result;
}

}  // namespace

TEST(CharacterDraw, MeshNodeDrawsWithTheHookedMatricesAndCleansUp)
{
    gltest::withGl([] {
        fbx::Scene scene;
        fbx::Node* node = scene.createNode("n", nullptr);
        // The mesh lies from x = 0 to x = 1 in clip space. Pixel column 48 (x ≈ 0.52) is inside it
        // and column 16 (x ≈ -0.48) is outside.
        node->translation = {0.5, 0, 0};
        fbx::Mesh* mesh = square(scene, node);
        mesh->normals.push_back(normalElement(fbx::Mapping::ByPolygonVertex, std::vector<glm::dvec3>(6, {0, 0, 1})));
        AttachSceneCaches(scene);
        glLineWidth(1.0f);
        const WhiteDraw d = drawWhite(scene);
        EXPECT_EQ(d.error, GLenum(GL_NO_ERROR));

        ASSERT_EQ(d.models.size(), 1u);
        EXPECT_EQ(d.models[0], glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0, 0)));
        EXPECT_EQ(d.modelAfter, glm::mat4(1.0f));  // popped again
        // After the walk no array or element buffer is bound and attribute arrays 0 to 3 are
        // disabled.
        EXPECT_EQ(d.state.arrayBuffer, 0);
        EXPECT_EQ(d.state.elementBuffer, 0);
        for (int a = 0; a < 4; ++a)
            EXPECT_EQ(d.state.enabled[a], GL_FALSE) << a;

        // Halved square shifted right by 0.5 in clip space: x from 0 to 1.
        EXPECT_EQ(gltest::at(d.pixels, {64, 64}, 48, 32), glm::vec4(1.0f));
        EXPECT_EQ(gltest::at(d.pixels, {64, 64}, 16, 32), glm::vec4(0.0f));
        ReleaseSceneCaches(scene);
    });
}

TEST(CharacterDraw, SubMeshTexturesFollowTheNodesMaterials)
{
    gltest::withGl([] {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        fbx::Scene scene;
        fbx::Node* node = scene.createNode("n", nullptr);
        fbx::Mesh* mesh = square(scene, node);
        // Triangle 0 takes material slot 0 and triangle 1 slot 1, making two sub-meshes.
        mesh->materials.push_back(materialElement({0, 1}));
        fbx::Material* uncached = scene.createMaterial("uncached");
        fbx::Material* cached = scene.createMaterial("cached");
        // A fresh cache whose diffuse texture the cases expect to be 0, so a draw through it binds
        // 0.
        cached->userData = new SurfaceMaterialCache();
        auto cache = std::make_unique<MeshBufferCache>();
        ASSERT_TRUE(cache->BuildFromMesh(*mesh));
        // Set by hand, not by AttachSceneCaches, so the only material cache present is the one
        // made above. It is reset before the unique_ptr frees the cache.
        mesh->userData = cache.get();

        GLuint vao = 0;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        struct Case {
            const char* what;
            std::vector<fbx::Material*> materials;
            GLint expected;
        };
        // Traced per sub-mesh: a cached material binds its name and an uncached one leaves the
        // binding as it is. A slot past the node's list binds 0, so {uncached} ends at 0 from
        // sub-mesh 1. Only two uncached materials leave the test's texture bound.
        const Case cases[] = {
            {"a material without cache leaves the binding", {cached, uncached}, 0},
            {"the last sub-mesh's cache binds its name", {uncached, cached}, 0},
            {"no material binds 0", {uncached}, 0},
            {"materials without caches leave the binding", {uncached, uncached}, GLint(texture)},
        };
        for (const Case& c : cases) {
            node->materials = c.materials;
            // Rebound before each case, so a 0 left by the previous case cannot pass the next.
            glBindTexture(GL_TEXTURE_2D, texture);
            DrawMeshNode(scene, *node, 0, nullptr, glm::dmat4(1.0));
            GLint bound = -1;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            EXPECT_EQ(bound, c.expected) << c.what;
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &vao);
        glDeleteTextures(1, &texture);
        mesh->userData = nullptr;
        delete static_cast<SurfaceMaterialCache*>(cached->userData);
        cached->userData = nullptr;
    });
}

TEST(CharacterDraw, TreeWalkPlacesChildrenWithoutTheGeometricOffset)
{
    gltest::withGl([] {
        fbx::Scene scene;
        fbx::Node* parent = scene.createNode("parent", nullptr);
        parent->translation = {1, 0, 0};
        // The parent's mesh sits at (1,0,0) plus its geometric (0,2,0), giving (1,2,0). The child
        // inherits only (1,0,0) and adds its own (0,0,3), giving (1,0,3).
        parent->geometricTranslation = {0, 2, 0};
        square(scene, parent);
        fbx::Node* empty = scene.createNode("empty", parent);
        scene.createMesh("none", empty);  // no control points: skipped
        fbx::Node* child = scene.createNode("child", empty);
        child->translation = {0, 0, 3};
        square(scene, child);
        AttachSceneCaches(scene);

        GLuint vao = 0;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        std::vector<glm::vec3> placed;
        // Two hook calls in all: the empty mesh is not drawn, and the empty node between parent
        // and child adds no offset.
        DrawNodeTree(scene, *scene.root(), 0, nullptr, [&](const glm::mat4& m) { placed.push_back(glm::vec3(m[3])); });
        EXPECT_EQ(placed, (std::vector<glm::vec3>{{1, 2, 0}, {1, 0, 3}}));
        glBindVertexArray(0);
        glDeleteVertexArrays(1, &vao);
        ReleaseSceneCaches(scene);
    });
}

// The geometric offset acts in the node's own frame: under a node turned a quarter about z, an
// offset along x moves the mesh up the screen, not to the right.
TEST(CharacterDraw, GeometricOffsetIsPlacedInTheRotatedNodesFrame)
{
    gltest::withGl([] {
        fbx::Scene scene;
        fbx::Node* node = scene.createNode("n", nullptr);
        // A quarter turn about z carries the geometric offset (0.5,0,0) to (0,0.5,0).
        node->rotation = {0, 0, 90};
        node->geometricTranslation = {0.5, 0, 0};
        node->geometricScaling = {0.25, 0.25, 1};
        square(scene, node);
        AttachSceneCaches(scene);
        const WhiteDraw d = drawWhite(scene);
        EXPECT_EQ(d.error, GLenum(GL_NO_ERROR));

        // A square of side 0.5 around (0, 0.5) in clip space.
        ASSERT_EQ(d.models.size(), 1u);
        const glm::vec4 centre = d.models[0][3];
        EXPECT_NEAR(centre.x, 0.0f, 1e-6f);
        EXPECT_NEAR(centre.y, 0.5f, 1e-6f);
        // Pixel (32,48) lies at about y = 0.52, inside the shifted square. The centre (32,32) and
        // the point to the right (48,32) stay black, so the mesh moved up and not right.
        EXPECT_EQ(gltest::at(d.pixels, {64, 64}, 32, 48), glm::vec4(1.0f));
        EXPECT_EQ(gltest::at(d.pixels, {64, 64}, 48, 32), glm::vec4(0.0f));
        EXPECT_EQ(gltest::at(d.pixels, {64, 64}, 32, 32), glm::vec4(0.0f));
        ReleaseSceneCaches(scene);
    });
}

TEST(CharacterDraw, LimbNodesUnderASkeletonSetTheLineWidthWithoutAnError)
{
    gltest::withGl([] {
        GLfloat range[2] = {1, 1};
        glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
        // The expected width is 2 clamped to the aliased range the GL reports, with 1 as the
        // floor.
        const float widest = std::min(2.0f, std::max(range[1], 1.0f));

        fbx::Scene scene;
        fbx::Node* hips = scene.createNode("hips", nullptr);
        hips->attribute = fbx::AttributeType::Skeleton;
        // Only a limb node whose parent is itself a skeleton node gets the wider line. Hips (under
        // the root) and toe (under a plain node) keep width 1; knee (under hips) gets the wider
        // one.
        hips->skeletonType = fbx::SkeletonType::LimbNode;  // parent is the root: no skeleton
        fbx::Node* knee = scene.createNode("knee", hips);
        knee->attribute = fbx::AttributeType::Skeleton;
        knee->skeletonType = fbx::SkeletonType::LimbNode;
        fbx::Node* plain = scene.createNode("plain", nullptr);
        fbx::Node* toe = scene.createNode("toe", plain);
        toe->attribute = fbx::AttributeType::Skeleton;
        toe->skeletonType = fbx::SkeletonType::LimbNode;

        struct Case {
            const fbx::Node* node;
            float expected;
        };
        for (const Case& c : {Case{hips, 1.0f}, Case{toe, 1.0f}, Case{knee, widest}}) {
            // Reset before each case, so a width left by the previous case cannot pass.
            glLineWidth(1.0f);
            DrawLimbSegment(*c.node);
            GLfloat width = 0;
            glGetFloatv(GL_LINE_WIDTH, &width);
            EXPECT_EQ(width, c.expected) << c.node->name;
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
        glLineWidth(1.0f);
    });
}

namespace {

// Every point of the square follows one bone, 2 to the right of where it was bound.
void skinToShiftedBone(fbx::Scene& scene, fbx::Mesh* mesh)
{
    fbx::Node* bone = scene.createNode("bone", nullptr);
    bone->attribute = fbx::AttributeType::Skeleton;
    bone->translation = {2, 0, 0};
    fbx::Cluster* cluster = scene.createCluster(scene.createSkin(mesh), bone);
    // All four points follow the bone with full weight. Point 0, (-1,-1,0), lands at (1,-1,0),
    // which halved is (0.5,-0.5,0).
    cluster->indices = {0, 1, 2, 3};
    cluster->weights = {1, 1, 1, 1};
}

}  // namespace

TEST(CharacterDraw, DeformedMeshesRefreshTheirPositionsAndAnActiveVertexCacheWins)
{
    gltest::withGl([] {
        for (const bool cacheActive : {false, true}) {
            fbx::Scene scene;
            fbx::Node* node = scene.createNode("n", nullptr);
            fbx::Mesh* mesh = square(scene, node);
            skinToShiftedBone(scene, mesh);
            // An active vertex cache takes over from the skin even though it has no file to read.
            // Its failed read leaves the rest pose, (-0.5,-0.5) halved, in the buffer.
            scene.createVertexCache(mesh)->active = cacheActive;
            AttachSceneCaches(scene);

            GLuint vao = 0;
            glGenVertexArrays(1, &vao);
            glBindVertexArray(vao);
            // No hook is passed. The walk still poses and draws each mesh.
            DrawNodeTree(scene, *scene.root(), 0, nullptr);
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            const auto p = positions(*static_cast<MeshBufferCache*>(mesh->userData));
            // Skinned: moved by 2 and halved; the vertex cache's failed read keeps the points.
            expectVec(p[0], cacheActive ? glm::vec4(-0.5f, -0.5f, 0, 1) : glm::vec4(0.5f, -0.5f, 0, 1));
            glBindVertexArray(0);
            glDeleteVertexArrays(1, &vao);
            ReleaseSceneCaches(scene);
        }
    });
}

// A mesh used by two nodes is drawn by each, with its own matrix, from the mesh's one cache.
TEST(CharacterDraw, EveryNodeOfASharedMeshDrawsIt)
{
    gltest::withGl([] {
        fbx::Scene scene;
        fbx::Node* left = scene.createNode("left", nullptr);
        left->translation = {-0.5, 0, 0};
        fbx::Mesh* mesh = square(scene, left);
        fbx::Node* right = scene.createNode("right", nullptr);
        right->translation = {0.5, 0, 0};
        // The second node takes the same mesh object, so both nodes draw from the one cache
        // checked at the next lines.
        scene.useMesh(right, mesh);
        AttachSceneCaches(scene);
        ASSERT_NE(mesh->userData, nullptr);

        const WhiteDraw d = drawWhite(scene);
        EXPECT_EQ(d.error, GLenum(GL_NO_ERROR));
        ASSERT_EQ(d.models.size(), 2u);
        // Hook calls follow node creation order: left first, then right.
        EXPECT_EQ(glm::vec3(d.models[0][3]), glm::vec3(-0.5f, 0, 0));
        EXPECT_EQ(glm::vec3(d.models[1][3]), glm::vec3(0.5f, 0, 0));
        // Two halved squares: x from -1 to 0 and from 0 to 1.
        EXPECT_EQ(gltest::at(d.pixels, {64, 64}, 16, 32), glm::vec4(1.0f));
        EXPECT_EQ(gltest::at(d.pixels, {64, 64}, 48, 32), glm::vec4(1.0f));
        ReleaseSceneCaches(scene);
    });
}

// A deformed mesh shared by two nodes is posed once per walk when every node would get the same
// points (blend shapes, or a skin under equal node matrices); a skin under another node matrix
// is posed again for it, and both land where the bone puts the skin. Each node's draw sees the
// position buffer as the walk left it: the hook marks the buffer after reading it, so a node that
// finds the mark was drawn from the pose of the node before.
TEST(CharacterDraw, SharedDeformedMeshIsPosedAgainOnlyWhenItsPoseDiffers)
{
    gltest::withGl([] {
        // Written into point 0 after each hook reads it. If the next node's hook finds the mark,
        // the buffer was not uploaded again between the two draws.
        const glm::vec4 mark(9.0f);
        struct Case {
            const char* what;
            bool skinned;
            glm::dvec3 secondPlace;
            bool posedAgain;
        };
        const Case cases[] = {
            {"blend shape", false, {3, 0, 0}, false},
            {"skin, another place", true, {3, 0, 0}, true},
            {"skin, the same place", true, {-3, 0, 0}, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            fbx::Scene scene;
            fbx::Node* first = scene.createNode("first", nullptr);
            first->translation = {-3, 0, 0};
            fbx::Mesh* mesh = square(scene, first);
            fbx::Node* second = scene.createNode("second", nullptr);
            second->translation = c.secondPlace;
            scene.useMesh(second, mesh);
            const fbx::AnimLayer* layer = nullptr;
            glm::vec3 expected;  // control point 0, (-1, -1, 0) at rest
            if (c.skinned) {
                skinToShiftedBone(scene, mesh);
                expected = {1, -1, 0};
            } else {
                fbx::BlendShapeChannel* channel = scene.createChannel(scene.createBlendShape(mesh), "raise");
                fbx::Shape* shape = scene.createShape(channel, 100.0);
                for (glm::dvec4& p : shape->controlPoints)
                    p.y += 1.0;
                fbx::AnimLayer* animLayer = scene.createLayer(scene.createStack("take"), "base");
                // A curve with only a default value of 50 weighs the shape, set at 100, halfway.
                // Point 0 then goes from (-1,-1,0) to (-1,-0.5,0).
                scene.createCurve(animLayer, channel, "DeformPercent", 0)->defaultValue = 50.0;
                layer = animLayer;
                expected = {-1, -0.5, 0};
            }
            AttachSceneCaches(scene);
            const auto* cache = static_cast<const MeshBufferCache*>(mesh->userData);
            ASSERT_NE(cache, nullptr);

            GLuint vao = 0;
            glGenVertexArrays(1, &vao);
            glBindVertexArray(vao);
            std::vector<glm::vec4> seen;  // control point 0 as each node's draw finds it
            std::vector<glm::mat4> models;
            DrawNodeTree(scene, *scene.root(), 0, layer, [&](const glm::mat4& model) {
                seen.push_back(positions(*cache)[0]);
                models.push_back(model);
                glBindBuffer(GL_ARRAY_BUFFER, cache->mBufferNames[MeshBufferCache::kPositions]);
                glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof mark, &mark);
            });
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            ASSERT_EQ(seen.size(), 2u);
            // The first node's draw always finds a real pose: nothing has written the mark yet.
            ASSERT_NE(seen[0], mark);
            if (c.posedAgain)
                ASSERT_NE(seen[1], mark);
            else
                EXPECT_EQ(seen[1], mark);
            for (std::size_t i = 0; i < 2; ++i) {
                if (seen[i] == mark)
                    continue;
                // Buffers hold halves. Blend shapes pose the mesh in its own space, the skin in the world.
                const glm::vec3 local = glm::vec3(seen[i]) * 2.0f;
                // A skinned buffer holds points that the node's model matrix carries to where the
                // bone puts them, (1,-1,0) for point 0 under either node. A blend-shape buffer
                // already holds the posed mesh in its own space.
                const glm::vec3 placed = c.skinned ? glm::vec3(models[i] * glm::vec4(local, 1.0f)) : local;
                EXPECT_LT(glm::length(placed - expected), 1e-5f) << "node " << i;
            }
            glBindVertexArray(0);
            glDeleteVertexArrays(1, &vao);
            ReleaseSceneCaches(scene);
        }
    });
}

TEST(CharacterSceneGl, MissingFileLeavesAnEmptySceneThatDrawsNothing)
{
    gltest::withGl([] {
        CharacterScene character("no-such-robot.FBX");
        testing::internal::CaptureStdout();
        // The missing path is printed on standard output and ImportAndPrepare returns false,
        // leaving a scene of the root node alone.
        EXPECT_FALSE(character.ImportAndPrepare());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("no-such-robot.FBX"), std::string::npos) << out;
        EXPECT_FALSE(character.SelectAnimStack());
        EXPECT_TRUE(character.StackNames().empty());
        EXPECT_EQ(character.FbxScene().nodes.size(), 1u);
        // With no stack selected the clock does not move, and Draw still reports success.
        character.AdvanceFrame();
        EXPECT_EQ(character.PlayTime(), 0);
        EXPECT_TRUE(character.Draw());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST(CharacterSceneGl, PrepareSelectsTheFirstStackWithItsPlayWindow)
{
    gltest::withGl([] {
        // The length of one frame at 24 per second, used below for the timeline and the take
        // window.
        const fbx::Time frame = fbx::frameDuration(fbx::TimeMode::Frames24, 24.0);
        for (const bool withTake : {true, false}) {
            auto scene = std::make_unique<fbx::Scene>();
            scene->settings.timeMode = fbx::TimeMode::Frames24;
            scene->settings.timelineStop = 100 * frame;
            fbx::Mesh* mesh = square(*scene, scene->createNode("n", nullptr));
            fbx::AnimStack* walk = scene->createStack("walk");
            fbx::AnimLayer* base = scene->createLayer(walk, "base");
            scene->createStack("run");
            if (withTake)
                scene->takes.push_back({"walk", 10 * frame, 20 * frame});

            CharacterScene character("unused.fbx");
            ASSERT_TRUE(character.Prepare(std::move(scene)));
            EXPECT_EQ(character.StackNames(), (std::vector<std::string>{"walk", "run"}));
            EXPECT_EQ(character.FramePeriod(), frame);
            EXPECT_NE(mesh->userData, nullptr);
            // The first stack created, walk, is selected along with its first layer, and the clock
            // starts at the window's start.
            ASSERT_TRUE(character.SelectAnimStack());
            EXPECT_EQ(character.AnimLayer(), base);
            EXPECT_EQ(character.FbxScene().currentStack, walk);
            EXPECT_EQ(character.StartTime(), withTake ? 10 * frame : 0);
            EXPECT_EQ(character.StopTime(), withTake ? 20 * frame : 100 * frame);
            EXPECT_EQ(character.PlayTime(), character.StartTime());
            character.AdvanceFrame();
            // One AdvanceFrame moves the play time by half a frame period.
            EXPECT_EQ(character.PlayTime(), character.StartTime() + frame / 2);
            EXPECT_TRUE(character.Draw());
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        }
    });
}

TEST(CharacterSceneGl, SceneWithoutStacksSelectsNothingAndKeepsTheClock)
{
    gltest::withGl([] {
        auto scene = std::make_unique<fbx::Scene>();
        square(*scene, scene->createNode("n", nullptr));
        CharacterScene character("unused.fbx");
        ASSERT_TRUE(character.Prepare(std::move(scene)));
        // With no stacks, selection fails, the layer stays null and the clock stays at 0.
        EXPECT_FALSE(character.SelectAnimStack());
        EXPECT_EQ(character.AnimLayer(), nullptr);
        character.AdvanceFrame();
        EXPECT_EQ(character.PlayTime(), 0);
        EXPECT_TRUE(character.Draw());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

TEST(CharacterSceneGl, ImportsTriangulatesAndCachesAFile)
{
    // A quad on a mesh node, in the renderer's axes but in metres.
    const std::string text = fbxtext::header(100, 6) + R"(Objects:  {
	Geometry: 100, "Geometry::square", "Mesh" {
		Vertices: *12 {
			a: -1,-1,0,1,-1,0,1,1,0,-1,1,0
		}
		PolygonVertexIndex: *4 {
			a: 0,1,2,-4
		}
	}
	Model: 200, "Model::square", "Mesh" {
		Version: 232
	}
}
Connections:  {
	C: "OO",100,200
	C: "OO",200,0
}
)";
    const TempDir dir("character-square");
    const std::filesystem::path path = dir / "character-square.fbx";
    writeFileBytes(path, text);
    gltest::withGl([&] {
        CharacterScene character(path.c_str());
        ASSERT_TRUE(character.ImportAndPrepare());
        ASSERT_EQ(character.FbxScene().meshes.size(), 1u);
        const fbx::Mesh& mesh = *character.FbxScene().meshes[0];
        // The quad is split into two triangles at import, giving six indices in the cache.
        EXPECT_EQ(mesh.polygonCount(), 2);
        EXPECT_EQ(character.FbxScene().settings.unitScaleFactor, 1.0);
        ASSERT_NE(mesh.userData, nullptr);
        EXPECT_EQ(indices(*static_cast<MeshBufferCache*>(mesh.userData)).size(), 6u);
        // The header gives no time mode, and the frame period read here is that of 30 frames per
        // second.
        EXPECT_EQ(character.FramePeriod(), fbx::frameDuration(fbx::TimeMode::Frames30, 30.0));
        EXPECT_FALSE(character.SelectAnimStack());
        EXPECT_TRUE(character.Draw());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}

// 3ds Max's box used by four models, imported and prepared as the character does: every model
// draws it under its own matrix, from the one GPU cache of each mesh.
TEST(CharacterSceneGl, SharedGeometryOfARealFileIsDrawnByEveryModel)
{
    const std::filesystem::path path =
        std::filesystem::path(TRELLUME_TEST_DATA_DIR) / "max_geometry_transform_instances_7700_binary.fbx";
    gltest::withGl([&] {
        CharacterScene character(path.c_str());
        ASSERT_TRUE(character.ImportAndPrepare());
        // Its result is not checked; the draw below is expected to work either way.
        character.SelectAnimStack();
        std::vector<glm::mat4> models;
        character.SetBeforeMeshDraw([&](const glm::mat4& model) { models.push_back(model); });
        EXPECT_TRUE(character.Draw());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        const fbx::Scene& scene = character.FbxScene();
        ASSERT_FALSE(scene.meshes.empty());
        for (const fbx::Mesh* mesh : scene.meshes) {
            EXPECT_EQ(mesh->nodes.size(), 4u);
            EXPECT_NE(mesh->userData, nullptr);
        }
        // Four draws per mesh, and exactly four distinct matrices in all: each model draws every
        // mesh under the one matrix of its own.
        EXPECT_EQ(models.size(), 4 * scene.meshes.size());
        std::vector<glm::mat4> distinct;
        for (const glm::mat4& m : models)
            if (std::find(distinct.begin(), distinct.end(), m) == distinct.end())
                distinct.push_back(m);
        EXPECT_EQ(distinct.size(), 4u);
    });
}

namespace {

// The square's corners moved by (10k, 0, k), as a stored sample.
glm::vec3 squareSample(int point, int k)
{
    const glm::vec3 corners[] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    // Sample k moves each corner by 10k in x and k in z, so sample 0 is the mesh at rest.
    return corners[point] + glm::vec3(10.0f * k, 0, float(k));
}

}  // namespace

TEST(CharacterSceneGl, VertexCacheFilePosesTheMeshAtThePlayTime)
{
    const TempDir dir("character-vertex-cache");
    // Samples at ticks 200, 400 and 600 (6000 ticks per second): 1/30 s apart.
    using namespace cachebytes;
    // Three samples follow, at ticks 200, 400 and 600, each holding the four corners of
    // squareSample(i, k).
    std::string mc = header(false, 200, 600);
    for (int k = 0; k < 3; ++k) {
        Points points;
        for (int i = 0; i < 4; ++i)
            points.push_back(glm::dvec3(squareSample(i, k)));
        mc += group(false, "MYCH",
                    block(false, "TIME", int32(200 + 200 * k)) + channelEntry(false, "squareShape", points, false));
    }
    // The channel name squareShape matches both the deformer's ChannelName and the entry written
    // into the data file.
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<Autodesk_Cache_File>\n  <cacheType Type=\"OneFile\" Format=\"mcc\"/>\n"
        "  <cacheTimePerFrame TimePerFrame=\"200\"/>\n  <Channels>\n    <channel0 ChannelName=\"squareShape\" "
        "ChannelType=\"FloatVectorArray\" ChannelInterpretation=\"positions\" SamplingType=\"Regular\" "
        "SamplingRate=\"200\" StartTime=\"200\" EndTime=\"600\"/>\n  </Channels>\n</Autodesk_Cache_File>\n";
    const std::string fbxText = fbxtext::header(1, 6) + R"(Objects:  {
	Geometry: 100, "Geometry::square", "Mesh" {
		Vertices: *12 {
			a: -1,-1,0,1,-1,0,1,1,0,-1,1,0
		}
		PolygonVertexIndex: *6 {
			a: 0,1,-3,0,2,-4
		}
	}
	Model: 200, "Model::square", "Mesh" {
		Version: 232
	}
	Deformer: 300, "Deformer::squareCache", "VertexCacheDeformer" {
		Properties70:  {
			P: "Active", "bool", "", "",1
			P: "ChannelName", "KString", "", "", "squareShape"
		}
	}
	Cache: 400, "Cache::squareCache", "" {
		Properties70:  {
			P: "CacheFileName", "KString", "", "", "square_cache/square.xml"
			P: "CacheAbsoluteFileName", "KString", "", "", "C:/work/square_cache/square.xml"
			P: "CacheFileType", "enum", "", "",2
		}
	}
	AnimationStack: 500, "AnimStack::Take 001", "" {
	}
	AnimationLayer: 501, "AnimLayer::BaseLayer", "" {
	}
}
Connections:  {
	C: "OO",100,200
	C: "OO",200,0
	C: "OO",300,100
	C: "OO",400,300
	C: "OO",501,500
}
Takes:  {
	Current: "Take 001"
	Take: "Take 001" {
		LocalTime: 0,46186158000
	}
}
)";
    const std::filesystem::path fbxPath = dir / "square.fbx";
    writeFileBytes(fbxPath, fbxText);
    // The description is written at the relative CacheFileName, next to the FBX file, with the
    // data file square.mc beside it.
    writeFileBytes(dir / "square_cache" / "square.xml", xml);

    gltest::withGl([&] {
        // Each clock step is half a frame at 30 per second: 100 ticks.
        const struct {
            const char* what;
            int steps;
            float k;  // sample position: 0, 1, 2 or between
        } cases[] = {{"before the first sample", 0, 0.0f},
                     {"halfway between the first two", 3, 0.5f},
                     {"on the second", 4, 1.0f},
                     {"after the last", 8, 2.0f}};
        for (const bool damaged : {false, true}) {
            // The damaged copy loses its last six bytes. The cache is then not applied in any
            // case, and every point stays at rest, which is sample 0.
            writeFileBytes(dir / "square_cache" / "square.mc", damaged ? mc.substr(0, mc.size() - 6) : mc);
            CharacterScene character(fbxPath.c_str());
            ASSERT_TRUE(character.ImportAndPrepare());
            ASSERT_TRUE(character.SelectAnimStack());
            const fbx::Mesh& mesh = *character.FbxScene().meshes.at(0);
            int steps = 0;
            for (const auto& c : cases) {
                // Steps carry over from one case to the next, so each case only advances the clock
                // to its own total.
                for (; steps < c.steps; ++steps)
                    character.AdvanceFrame();
                ASSERT_TRUE(character.Draw());
                EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
                const auto p = positions(*static_cast<MeshBufferCache*>(mesh.userData));
                ASSERT_EQ(p.size(), 4u);
                for (int i = 0; i < 4; ++i) {
                    // k1 is clamped to 2, so at k = 2 sample 2 is mixed with itself.
                    const int k0 = int(c.k), k1 = std::min(k0 + 1, 2);
                    const glm::vec3 cached = glm::mix(squareSample(i, k0), squareSample(i, k1), c.k - float(k0));
                    const glm::vec3 expected = damaged ? squareSample(i, 0) : cached;  // sample 0 is the mesh itself
                    for (int a = 0; a < 3; ++a)
                        EXPECT_NEAR(p[std::size_t(i)][a], 0.5f * expected[a], 1e-5f)
                            << (damaged ? "damaged, " : "") << c.what << " point " << i;
                }
            }
        }
    });
}
