/*
 * Parses OBJ text with ObjLoader into TriMesh values and checks the resulting positions, indices,
 * normals and texture coordinates; it also checks TriMesh::recalculateNormals and the shapes from
 * cinder::geom. Each loader test builds text, wraps it with ObjText in a DataSource named
 * "objects/test.obj", and reads mesh() back through load(). Warnings are caught by swapping the
 * log sink around the load and restoring it before any assertion, so an early return from an
 * ASSERT never leaves a sink that refers to a dead local vector installed. Malformed input is
 * expected to throw ObjLoadExc naming the file and line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/TriMesh.h"

using cinder::ObjLoader;
using cinder::TriMesh;

namespace {

// The text must outlive the source: keep both together.
struct ObjText {
    // Declared before source so it is constructed first: the source's initialiser reads
    // text.data() and text.size() from this member, not from the moved-from parameter.
    std::string text;
    cinder::DataSourceRef source;
    // The path becomes the name that the loader's errors and warnings carry, which the tests
    // search for.
    explicit ObjText(std::string t, const char* path = "objects/test.obj")
        : text(std::move(t)),
          source(std::make_shared<cinder::DataSource>(path, reinterpret_cast<const std::uint8_t*>(text.data()),
                                                      text.size()))
    {
    }
};

// The ObjText lives only for this call, so the mesh is taken out by value before the text goes
// away. All flags default to true, so plain calls keep normals and texture coordinates and merge
// corners.
TriMesh load(const std::string& text, bool normals = true, bool texCoords = true, bool optimize = true)
{
    ObjText obj(text);
    return ObjLoader(obj.source, normals, texCoords, optimize).mesh();
}

// Builds a regular polygon on the unit circle in the z = 0 plane, with the corners
// counterclockwise, and one face naming them all. For example, 4 corners give (1,0), (0,1),
// (-1,0), (0,-1) and "f 1 2 3 4".
std::string polygon(int corners)
{
    std::string s;
    for (int i = 0; i < corners; ++i) {
        // The constant is a full turn in radians, so corner i sits at i/corners of the way round.
        const double a = 6.283185307179586 * i / corners;
        s += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0\n";
    }
    s += "f";
    for (int i = 1; i <= corners; ++i)
        s += " " + std::to_string(i);
    return s + "\n";
}

// The cross product of the two edges from the first corner is unnormalised: its length is twice
// the area and its sign follows the winding. For example, (0,0,0), (1,0,0), (0,1,0) give (0,0,1),
// which is counterclockwise seen from +z.
glm::vec3 faceNormal(const TriMesh& m, std::size_t tri)
{
    const glm::vec3 a = m.positions[m.indices[tri * 3]], b = m.positions[m.indices[tri * 3 + 1]],
                    c = m.positions[m.indices[tri * 3 + 2]];
    return glm::cross(b - a, c - a);
}

void expectNear(const glm::vec3& actual, const glm::vec3& expected, float eps = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

}  // namespace

// A face with n corners must become n−2 triangles. The 64-corner case checks that long face lines
// are read whole.
TEST(ObjLoader, PolygonsBecomeFans)
{
    for (int corners : {3, 4, 5, 64}) {
        SCOPED_TRACE(corners);
        const TriMesh m = load(polygon(corners));
        ASSERT_EQ(m.getNumTriangles(), std::size_t(corners - 2));
        EXPECT_EQ(m.getNumVertices(), std::size_t(corners));
        for (std::size_t t = 0; t < m.getNumTriangles(); ++t) {
            EXPECT_EQ(m.indices[t * 3], m.indices[0]);  // every triangle starts at the first corner
            EXPECT_GT(faceNormal(m, t).z, 0.0f);        // and keeps the polygon's winding
        }
    }
}

// Covers the four OBJ corner forms. An attribute array exists only when the faces name it.
TEST(ObjLoader, CornerFormsGiveTheirAttributes)
{
    const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.5\nvt 1 0\nvt 0 1\nvn 0 0 1\n";
    struct Case {
        const char* face;
        bool texCoords, normals;
    };
    for (const Case& c : {Case{"f 1 2 3", false, false}, Case{"f 1/1 2/2 3/3", true, false},
                          Case{"f 1//1 2//1 3//1", false, true}, Case{"f 1/1/1 2/2/1 3/3/1", true, true}}) {
        SCOPED_TRACE(c.face);
        const TriMesh m = load(head + c.face + "\n");
        ASSERT_EQ(m.getNumVertices(), 3u);
        ASSERT_EQ(m.hasTexCoords0(), c.texCoords);
        ASSERT_EQ(m.hasNormals(), c.normals);
        expectNear(m.positions[m.indices[1]], {1, 0, 0});
        if (c.texCoords) {
            // indices[0] is the corner "1/1" or "1/1/1", whose first vt is (0.25, 0.5).
            EXPECT_EQ(m.texCoords0[m.indices[0]], glm::vec2(0.25f, 0.5f));
        }
        if (c.normals) {
            EXPECT_EQ(m.normals[m.indices[2]], glm::vec3(0, 0, 1));
        }
    }
}

// Corners merge only when their index triples match after the attributes not asked for are
// dropped. Trace of the first case: the first face makes 3 vertices, and the second face shares
// 2/1/1 and 3/1/1 and adds only 4/1/1, giving 4. If either attribute differs, all three corners of
// the second face are new, giving 6.
TEST(ObjLoader, MergesOnlyCornersWithTheSameIndexTriple)
{
    // Two triangles sharing the edge 2-3; the second face's corners vary as each case says.
    const std::string head =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\nvn 0 0 -1\n"
        "f 1/1/1 2/1/1 3/1/1\n";
    struct Case {
        const char* face;
        bool normals, texCoords, optimize;
        std::size_t vertices;
    };
    const Case cases[] = {
        // clang-format off
        {"f 2/1/1 4/1/1 3/1/1", true, true, true, 4},     // shared corners merge
        {"f 2/1/2 4/1/2 3/1/2", true, true, true, 6},     // distinct normals stay apart
        {"f 2/2/1 4/2/1 3/2/1", true, true, true, 6},     // distinct texture coordinates stay apart
        {"f 2/1/2 4/1/2 3/1/2", false, true, true, 4},    // dropped normals do not split
        {"f 2/2/1 4/2/1 3/2/1", true, false, true, 4},    // dropped texture coordinates do not split
        {"f 2/1/1 4/1/1 3/1/1", true, true, false, 6},    // no optimisation: one vertex per corner
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.face) + " normals=" + std::to_string(c.normals) +
                     " texCoords=" + std::to_string(c.texCoords) + " optimize=" + std::to_string(c.optimize));
        const TriMesh m = load(head + c.face + "\n", c.normals, c.texCoords, c.optimize);
        EXPECT_EQ(m.getNumVertices(), c.vertices);
        EXPECT_EQ(m.getNumTriangles(), 2u);
        EXPECT_EQ(m.hasNormals(), c.normals);
        EXPECT_EQ(m.hasTexCoords0(), c.texCoords);
        EXPECT_EQ(m.normals.size(), c.normals ? c.vertices : 0u);
        EXPECT_EQ(m.texCoords0.size(), c.texCoords ? c.vertices : 0u);
        for (std::uint32_t i : m.indices)
            ASSERT_LT(i, m.getNumVertices());
        // Each corner still reads its own attributes.
        expectNear(m.positions[m.indices[4]], {1, 1, 0});
        // Index 4 is the second face's middle corner. Faces containing "/2 " use vn 2, which is
        // (0,0,-1); the texture-coordinate case has "/2/" and keeps vn 1.
        if (c.normals)
            expectNear(m.normals[m.indices[4]],
                       {0, 0, std::string(c.face).find("/2 ") != std::string::npos ? -1.f : 1.f});
    }
}

// A negative index counts back from the last element of its kind read so far. In the first face
// the four positions make -3 the second position (0,0,0) and -1 the fourth (0,1,0), and vt -2 is
// the first vt. After "v 5 5 5", -1 is that fifth position and -4 is again (0,0,0).
TEST(ObjLoader, NegativeIndicesCountBackFromTheLastRead)
{
    const TriMesh relative = load(
        "v 9 9 9\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 0.5 1\nvn 0 0 1\n"
        "f -3/-2/-1 -2/-1/-1 -1/-1/-1\n"
        "v 5 5 5\nf -2 -1 -4\n");
    ASSERT_EQ(relative.getNumTriangles(), 2u);
    expectNear(relative.positions[relative.indices[0]], {0, 0, 0});
    expectNear(relative.positions[relative.indices[2]], {0, 1, 0});
    EXPECT_EQ(relative.texCoords0[relative.indices[1]], glm::vec2(0.5f, 1.0f));
    // The second face's -1 is the position read after the first face.
    expectNear(relative.positions[relative.indices[3]], {0, 1, 0});
    expectNear(relative.positions[relative.indices[4]], {5, 5, 5});
    expectNear(relative.positions[relative.indices[5]], {0, 0, 0});
}

TEST(ObjLoader, NoNormalsInTheFacesGiveNoNormalArray)
{
    // Normals in the file that no face names do not count.
    const TriMesh m = load("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\nf 1/1 2/1 3/1\n");
    EXPECT_FALSE(m.hasNormals());
    EXPECT_TRUE(m.hasTexCoords0());
}

// The first face names vn 1 and the second names no normals. Each of the six corners still gets a
// normal: the second face's come from its counterclockwise winding, (0,0,1). Exactly one warning
// naming the file is expected.
TEST(ObjLoader, CornersWithoutNormalAmongOthersGetRecalculatedOnes)
{
    std::vector<cinder::log::Record> records;
    const auto previous = cinder::log::setSink([&](const cinder::log::Record& r) { records.push_back(r); });
    const TriMesh m = load(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 0 0\nv 6 0 0\nv 5 1 0\nvn 1 0 0\n"
        "f 1//1 2//1 3//1\nf 4 5 6\n");
    cinder::log::setSink(previous);
    ASSERT_EQ(m.normals.size(), 6u);
    expectNear(m.normals[m.indices[0]], {1, 0, 0});  // from the file
    expectNear(m.normals[m.indices[3]], {0, 0, 1});  // from the face's winding
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, cinder::log::Level::Warning);
    EXPECT_NE(records[0].text.find("objects/test.obj"), std::string::npos);
}

// Statements that are read past include comments, material, object, group and smoothing lines, vp,
// l and p. The test also covers CRLF endings, tabs, repeated spaces, a leading '+', a leading '.',
// exponents, a fourth w value, blank lines and a last line without a newline.
TEST(ObjLoader, ReadsPastStatementsItDoesNotKeep)
{
    const TriMesh m = load(
        "# exported\r\nmtllib ship.mtl\r\no hull\r\ng hull part\r\nusemtl steel\r\ns 1\r\n"
        "\tv  +1.5   -2.5e-1 .5 1.0  # w is read past\r\n"
        "v 1E2 0 0\r\nv 0 1 0\r\nvp 0.5\r\nl 1 2\r\np 1\r\ns off\r\n\r\n   \r\n"
        "f 1 2 3 # trailing comment\r\nf 1 2 3");  // no newline at the end
    ASSERT_EQ(m.getNumTriangles(), 2u);
    EXPECT_EQ(m.getNumVertices(), 3u);
    expectNear(m.positions[0], {1.5f, -0.25f, 0.5f});
    expectNear(m.positions[1], {100, 0, 0});
}

// Each value must equal the compiler's float rounding of the same literal. For example, 1e-50
// underflows to 0, while 3.4028234e38 stays just inside the float range.
TEST(ObjLoader, ParsesDecimalsExactly)
{
    const TriMesh m = load(
        "v -12.345678 0.1 17.3\nv 0.000001 -0.0 123456.789\n"
        "v 0.12345678901234567890 1e-50 3.4028234e38\nf 1 2 3\n");
    EXPECT_EQ(m.positions[0], glm::vec3(-12.345678f, 0.1f, 17.3f));
    EXPECT_EQ(m.positions[1], glm::vec3(0.000001f, 0.0f, 123456.789f));
    EXPECT_EQ(m.positions[2], glm::vec3(0.12345678901234567890f, 0.0f, 3.4028234e38f));
}

TEST(ObjLoader, ManyCornersOnOnePositionStayDistinct)
{
    // One position with thousands of texture coordinates piles keys onto one spot of the map.
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const int n = 5000;
    for (int i = 0; i < n; ++i)
        text += "vt " + std::to_string(i) + " 0\n";
    for (int round = 0; round < 2; ++round)
        for (int i = 1; i <= n; ++i)
            text += "f 1/" + std::to_string(i) + " 2/1 3/1\n";
    const TriMesh m = load(text);
    ASSERT_EQ(m.getNumTriangles(), std::size_t(2 * n));
    // All 5000 distinct corners of position 1 are kept, plus the shared 2/1 and 3/1, giving n + 2.
    EXPECT_EQ(m.getNumVertices(), std::size_t(n + 2));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(m.indices[i * 3], m.indices[(n + i) * 3]);  // the second round reuses the first's vertices
        ASSERT_EQ(m.texCoords0[m.indices[i * 3]].x, float(i));
    }
}

TEST(ObjLoader, MalformedInputThrowsNamingFileAndLine)
{
    const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n";  // lines 1 to 5
    const char* bad[] = {
        "f 1 2 4",     "f 0 1 2",       "f -4 1 2",   "f 1/2 2/1 3/1", "f 1//2 2//1 3//1",  "f 1 2",
        "f 1/x/1 2 3", "f 1 2 3x",      "f 1// 2 3",  "f a b c",       "f 99999999999 1 2", "v 1 abc 3",
        "v 1 2",       "vt nan 0",      "vn inf 0 0", "v 1e999 0 0",   "v 1.2.3 0 0",       "v - 0 0",
        "v +-1 0 0",   "vt \x01\xff 0",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        try {
            load(head + line + "\nf 1 2 3\n");
            ADD_FAILURE() << "expected an error";
        } catch (const cinder::ObjLoadExc& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("objects/test.obj"), std::string::npos) << what;
            EXPECT_NE(what.find("line 6"), std::string::npos) << what;
        }
    }
    EXPECT_THROW(ObjLoader(nullptr), cinder::ObjLoadExc);
}

// The pseudo-random bytes must either load or throw ObjLoadExc. Any other exception, or a crash,
// fails the test.
TEST(ObjLoader, EmptyOrBinaryInputDoesNotCrash)
{
    EXPECT_EQ(load("").getNumTriangles(), 0u);
    std::string noise;
    for (int i = 0; i < 4096; ++i)
        noise += char((i * 2654435761u) >> 24);
    try {
        load(noise);
    } catch (const cinder::ObjLoadExc&) {
    }
}

TEST(TriMesh, RecalculatedNormalsSumUnitFaceNormals)
{
    // Two triangles meet at the edge v0-v1 at a right angle; the first has ten times the area.
    TriMesh m;
    m.positions = {{0, 0, 0}, {0, 1, 0}, {-10, 0, 0}, {0, 0, 1}, {0, 0, 0}, {7, 7, 7}};
    m.indices = {0, 1, 2,   // faces +z
                 0, 3, 1,   // faces -x
                 4, 4, 1};  // degenerate: contributes nothing
    m.recalculateNormals();
    ASSERT_EQ(m.normals.size(), 6u);
    // h is the component of (-1,0,1) normalised. Vertex 0 gets the unit +z normal of the large
    // face plus the unit -x normal of the small one, so area does not count.
    const float h = std::sqrt(0.5f);
    expectNear(m.normals[0], {-h, 0, h});  // not area-weighted, which would lean towards +z
    expectNear(m.normals[1], {-h, 0, h});
    expectNear(m.normals[2], {0, 0, 1});
    expectNear(m.normals[3], {-1, 0, 0});
    expectNear(m.normals[4], {0, 0, 0});  // same place as v0 but not merged with it
    expectNear(m.normals[5], {0, 0, 0});  // unused

    // Reversing the winding reverses the normals.
    for (std::size_t i = 0; i < m.indices.size(); i += 3)
        std::swap(m.indices[i + 1], m.indices[i + 2]);
    m.recalculateNormals();
    expectNear(m.normals[0], {h, 0, -h});
    expectNear(m.normals[3], {1, 0, 0});
}

namespace {

// Expected bounds and counts for one generated shape, plus the point its normals must face away
// from.
struct ShapeCase {
    const char* name;
    TriMesh mesh;
    glm::vec3 min, max;
    std::size_t vertices, triangles;
    glm::vec3 center;  // normals point away from it (the rectangle's all face +z)
};

}  // namespace

// Each shape must have matching array sizes, unit normals pointing away from the centre, texture
// coordinates in [0,1], the expected bounds, no degenerate triangles, and windings that agree with
// the vertex normals. The even sphere counts follow segments/2+1 rings of segments+1 vertices: for
// example, 64 segments give 33×65.
TEST(Geom, ShapesAreClosedOutwardAndCounterClockwise)
{
    const glm::vec3 c(1, -2, 3);
    const ShapeCase cases[] = {
        {"rect", cinder::geom::rect(), {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, 4, 2, {0, 0, -1}},
        {"cube 2", cinder::geom::cube(glm::vec3(2)), glm::vec3(-1), glm::vec3(1), 24, 12, {}},
        {"cube 1x2x3", cinder::geom::cube({1, 2, 3}), {-0.5f, -1, -1.5f}, {0.5f, 1, 1.5f}, 24, 12, {}},
        {"sphere 64", cinder::geom::sphere({}, 1, 64), glm::vec3(-1), glm::vec3(1), 33 * 65, 64 * 62, {}},
        {"sphere 12", cinder::geom::sphere({}, 1, 12), glm::vec3(-1), glm::vec3(1), 7 * 13, 12 * 10, {}},
        {"sphere off-centre", cinder::geom::sphere(c, 2, 16), c - 2.0f, c + 2.0f, 9 * 17, 16 * 14, c},
        // Three segments: the equator is a triangle, so x and -z fall short of the radius.
        {"sphere 1", cinder::geom::sphere({}, 1, 1), {-0.866f, -1, -0.5f}, {0.866f, 1, 1}, 3 * 4, 3 * 2, {}},
    };
    for (const ShapeCase& s : cases) {
        SCOPED_TRACE(s.name);
        const TriMesh& m = s.mesh;
        ASSERT_EQ(m.getNumVertices(), s.vertices);
        ASSERT_EQ(m.getNumTriangles(), s.triangles);
        ASSERT_EQ(m.normals.size(), s.vertices);
        ASSERT_EQ(m.texCoords0.size(), s.vertices);
        // The extreme starting values are replaced by the first vertex.
        glm::vec3 lo(1e9f), hi(-1e9f);
        for (std::size_t i = 0; i < s.vertices; ++i) {
            lo = glm::min(lo, m.positions[i]);
            hi = glm::max(hi, m.positions[i]);
            EXPECT_NEAR(glm::length(m.normals[i]), 1.0f, 1e-5f);
            // For the rect the centre lies at z = -1 under its +z normals, so every dot product is
            // 1.
            EXPECT_GT(glm::dot(m.normals[i], m.positions[i] - s.center), 0.0f) << i;
            EXPECT_GE(m.texCoords0[i].x, 0.0f);
            EXPECT_LE(m.texCoords0[i].x, 1.0f);
            EXPECT_GE(m.texCoords0[i].y, 0.0f);
            EXPECT_LE(m.texCoords0[i].y, 1.0f);
        }
        expectNear(lo, s.min, 1e-3f);
        expectNear(hi, s.max, 1e-3f);
        for (std::size_t t = 0; t < m.getNumTriangles(); ++t) {
            const glm::vec3 n = faceNormal(m, t);
            ASSERT_GT(glm::length(n), 1e-6f) << "degenerate triangle " << t;
            const glm::vec3 vertexNormals =
                m.normals[m.indices[t * 3]] + m.normals[m.indices[t * 3 + 1]] + m.normals[m.indices[t * 3 + 2]];
            // If a face's cross product points against the sum of its three vertex normals, that
            // triangle is wound inwards.
            EXPECT_GT(glm::dot(n, vertexNormals), 0.0f) << "triangle " << t << " is wound inwards";
        }
    }
}

TEST(Geom, RectTextureFollowsPosition)
{
    // Example: the corner at (-0.5, 0.5) maps to (0, 0).
    const TriMesh m = cinder::geom::rect();
    for (std::size_t i = 0; i < m.getNumVertices(); ++i) {
        // u right; v up the screen under window matrices, where y grows downwards.
        EXPECT_EQ(m.texCoords0[i], glm::vec2(m.positions[i].x + 0.5f, 0.5f - m.positions[i].y));
        EXPECT_EQ(m.normals[i], glm::vec3(0, 0, 1));
    }
}

// Each face is four consecutive vertices sharing one normal.
TEST(Geom, CubeFacesAreFlatAndCoverTheirTexture)
{
    const TriMesh m = cinder::geom::cube({2, 4, 6});
    for (std::size_t face = 0; face < 6; ++face) {
        const glm::vec3 n = m.normals[face * 4];
        const int axis = n.x != 0 ? 0 : n.y != 0 ? 1 : 2;
        glm::vec2 texSum(0);
        for (std::size_t k = 0; k < 4; ++k) {
            const std::size_t i = face * 4 + k;
            EXPECT_EQ(m.normals[i], n);
            // The half sizes 1, 2, 3 equal axis + 1, so a face on an axis lies at ±(axis + 1)
            // along it.
            EXPECT_FLOAT_EQ(m.positions[i][axis], n[axis] * float(axis + 1));
            texSum += m.texCoords0[i];
        }
        EXPECT_EQ(texSum, glm::vec2(2, 2));  // the four corners (0,0) (1,0) (1,1) (0,1)
    }
}

TEST(Geom, SphereTextureRunsFromSouthToNorth)
{
    const glm::vec3 c(0, 1, 0);
    const TriMesh m = cinder::geom::sphere(c, 3, 24);
    for (std::size_t i = 0; i < m.getNumVertices(); ++i) {
        EXPECT_NEAR(glm::length(m.positions[i] - c), 3.0f, 1e-5f);
        expectNear(m.normals[i], (m.positions[i] - c) / 3.0f);
        // The v coordinate is acos(-ny)/π: 0 at the south pole (ny = -1), 0.5 on the equator and 1
        // at the north pole.
        EXPECT_NEAR(m.texCoords0[i].y, std::acos(-m.normals[i].y) / 3.14159265f, 1e-5f);
    }
}
