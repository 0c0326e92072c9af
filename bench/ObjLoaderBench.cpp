// OBJ parsing and merging at the size of the ship: about 175,000 positions, 181,000 texture
// coordinates, 25,000 normals and 70,000 faces, mostly quads with some polygons of up to 64
// corners, in three material groups. Goal: under 150 ms for the whole load.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>

#include "platform/TriMesh.h"

namespace {

// Targets for the padding loops at the end. The panels' own lines must stay below them, or the
// padding adds nothing and the counts overshoot.
constexpr int kPositions = 175062;
constexpr int kTexCoords = 181467;
constexpr int kNormals = 25230;
constexpr int kFaces = 70350;

// Formats each line into buf, then appends as many bytes as snprintf reports.
struct Writer {
    std::string text;
    char buf[160];
    void line(const char* fmt, auto... args)
    {
        const int n = std::snprintf(buf, sizeof buf, fmt, args...);
        text.append(buf, std::size_t(n));
    }
};

// Appends one face corner as " p/t/n". The callers pass one-based indices.
void appendCorner(std::string& out, int p, int t, int n)
{
    char buf[48];
    const int len = std::snprintf(buf, sizeof buf, " %d/%d/%d", p, t, n);
    out.append(buf, std::size_t(len));
}

// Panels of 2 x 2 quads (9 positions, 9 texture coordinates, one flat normal), every 40th face
// a polygon of 5 to 64 corners; unused v/vt/vn lines pad the counts to the ship's.
const std::string& shipLikeObj()
{
    // Built once, on first use, into a buffer reserved at 18 MB. Both parse benchmarks read the
    // same text.
    static const std::string text = [] {
        Writer w;
        w.text.reserve(18u << 20);
        w.line("# synthetic ship\nmtllib ship.mtl\n");
        int p = 0, t = 0, n = 0, faces = 0, panel = 0;
        const char* materials[3] = {"hull", "glass", "engine"};
        for (int group = 0; group < 3; ++group) {
            w.line("o part%d\ng part%d\nusemtl %s\ns 1\n", group, group, materials[group]);
            // Groups 0 and 1 take kFaces / 3 = 23,450 faces each. Group 2 takes the rest: 70,350 −
            // 46,900 = 23,450.
            const int groupFaces = group < 2 ? kFaces / 3 : kFaces - faces;
            // Face lines are gathered per group and appended after all the group's v, vt and vn
            // lines. So every face refers only to vertices written before it.
            std::string faceLines;
            for (int f = 0; f < groupFaces;) {
                const float cx = float(std::sin(panel * 0.37) * 17.0), cy = float(std::cos(panel * 0.11) * 13.0),
                            cz = float(std::fmod(panel * 0.731, 79.0) - 43.5);
                ++panel;
                if (f % 40 == 39) {
                    const int corners = 5 + (f / 40) % 60;
                    for (int c = 0; c < corners; ++c) {
                        const double a = 6.2831853 * c / corners;
                        w.line("v %.6f %.6f %.6f\n", cx + std::cos(a), cy + std::sin(a), cz);
                        w.line("vt %.6f %.6f\n", 0.5 + 0.5 * std::cos(a), 0.5 + 0.5 * std::sin(a));
                    }
                    w.line("vn 0.000000 0.000000 1.000000\n");
                    // n is raised before the corners use it, because OBJ indices are one-based:
                    // the first vn line is index 1.
                    ++n;
                    faceLines += "f";
                    for (int c = 0; c < corners; ++c)
                        appendCorner(faceLines, p + c + 1, t + c + 1, n);
                    faceLines += "\n";
                    p += corners;
                    t += corners;
                    ++f;
                    continue;
                }
                // A 3 × 3 grid, 0.25 apart, gives 9 positions and 9 texture coordinates per panel.
                for (int y = 0; y < 3; ++y) {
                    for (int x = 0; x < 3; ++x) {
                        w.line("v %.6f %.6f %.6f\n", cx + x * 0.25f, cy + y * 0.25f, cz + 0.01f * x * y);
                        w.line("vt %.6f %.6f\n", x * 0.5f, y * 0.5f);
                    }
                }
                w.line("vn %.6f %.6f %.6f\n", 0.0, 0.0099995, 0.99995);
                ++n;
                // Up to four quads per panel. The loop stops early when the group's face count is
                // reached, and f advances with each quad.
                for (int q = 0; q < 4 && f < groupFaces; ++q, ++f) {
                    // Quad q sits at column q % 2 and row q / 2 of the grid. For example, q = 3
                    // gives corners 4, 5, 8 and 7.
                    const int x = q % 2, y = q / 2;
                    const int c[4] = {y * 3 + x, y * 3 + x + 1, (y + 1) * 3 + x + 1, (y + 1) * 3 + x};
                    faceLines += "f";
                    for (int k : c)
                        appendCorner(faceLines, p + k + 1, t + k + 1, n);
                    faceLines += "\n";
                }
                // A panel always consumes 9 positions and 9 texture coordinates, even when it was
                // cut short at the end of a group.
                p += 9;
                t += 9;
            }
            faces += groupFaces;
            w.text += faceLines;
        }
        // Padding lines reach the target counts. No face refers to them.
        for (; p < kPositions; ++p)
            w.line("v %.6f %.6f %.6f\n", 1.0, 2.0, 3.0);
        for (; t < kTexCoords; ++t)
            w.line("vt %.6f %.6f\n", 0.25, 0.75);
        for (; n < kNormals; ++n)
            w.line("vn %.6f %.6f %.6f\n", 0.0, 1.0, 0.0);
        return w.text;
    }();
    return text;
}

cinder::DataSourceRef shipSource()
{
    // The text is a function-local static, so its bytes outlive every source made here.
    const std::string& text = shipLikeObj();
    return std::make_shared<cinder::DataSource>("objects/ship.obj", reinterpret_cast<const std::uint8_t*>(text.data()),
                                                text.size());
}

void BM_ObjLoaderShip(benchmark::State& state)
{
    const auto source = shipSource();
    std::size_t vertices = 0, triangles = 0;
    for (auto _ : state) {
        // A fresh loader per iteration, so the whole load is timed each time. The reported counts
        // come from the last iteration.
        cinder::ObjLoader loader(source);
        vertices = loader.mesh().getNumVertices();
        triangles = loader.mesh().getNumTriangles();
        benchmark::DoNotOptimize(loader.mesh().positions.data());
    }
    // Throughput and MB are both taken from the OBJ text's size.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(source->size()));
    state.counters["MB"] = double(source->size()) / 1e6;
    state.counters["vertices"] = double(vertices);
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_ObjLoaderShip)->Unit(benchmark::kMillisecond);

// For comparison: tinyobjloader's parse alone, without triangulation or merging.
void BM_TinyObjParseShip(benchmark::State& state)
{
    const std::string& text = shipLikeObj();
    for (auto _ : state) {
        // A new stream over the same text each iteration. Building the stream is inside the
        // timing.
        std::istringstream in(text);
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        // No material reader is passed (nullptr), so the mtllib line loads nothing, and
        // triangulation is off (false). Warnings and errors are not checked.
        tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, nullptr, false);
        benchmark::DoNotOptimize(attrib.vertices.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_TinyObjParseShip)->Unit(benchmark::kMillisecond);

void BM_RecalculateNormalsShip(benchmark::State& state)
{
    // Loaded once before the loop. Each iteration recalculates the normals of the same mesh, so
    // only the recalculation is timed.
    cinder::TriMesh mesh = cinder::ObjLoader(shipSource(), false).mesh();
    for (auto _ : state) {
        mesh.recalculateNormals();
        benchmark::DoNotOptimize(mesh.normals.data());
    }
}
BENCHMARK(BM_RecalculateNormalsShip)->Unit(benchmark::kMillisecond);

}  // namespace
