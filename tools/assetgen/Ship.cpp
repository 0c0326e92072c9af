// The space ship: a lofted fuselage with a cockpit canopy, swept wings with tip pods, a dorsal
// and a ventral fin, two main engines, and a few thousand surface boxes that break up the hull
// at a distance. Nose towards +z. Every part is a parametric surface; normals come from its
// partial derivatives, so they are smooth where the surface is and face away from the part's
// core.
#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "Assets.h"
#include "Obj.h"

namespace assetgen {

namespace {

using glm::dvec2;
using glm::dvec3;
using C = ObjMesh::Corner;

// These values are the material indices handed to addFace and returned by Grid::material.
enum Material { kHull = 0, kCanopy = 1, kEngine = 2 };

// Atlas regions of the hull texture (u0, v0, u1, v1).
constexpr glm::dvec4 kPlating{0.0, 0.0, 1.0, 0.75};
constexpr glm::dvec4 kGlass{0.5, 0.75, 0.75, 1.0};
constexpr glm::dvec4 kGlow{0.75, 0.75, 1.0, 1.0};
constexpr glm::dvec4 kTrim{0.0, 0.75, 0.5, 1.0};

// The box the finished ship is fitted into.
constexpr dvec3 kMin{-17.3, -13.4, -43.6};
// fitToBox maps the finished mesh's bounding box exactly onto kMin..kMax.
constexpr dvec3 kMax{17.3, 13.3, 35.9};

// Also works with a > b: smoothstep(-30, kTail, z) is 0 at z = -30 and 1 at z = -37, because t =
// (z + 30) / -7.
double smoothstep(double a, double b, double x)
{
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Power that keeps the sign, so the superellipse sections stay symmetric across both axes.
double spow(double x, double e) { return (x < 0.0 ? -1.0 : 1.0) * std::pow(std::abs(x), e); }

using SurfaceFn = std::function<dvec3(double u, double v)>;
using CoreFn = std::function<dvec3(double u, double v)>;  // a point inside the part near (u, v)

// Parameters for addSurface: nu × nv quads over u in 0..1 and v in v0..v1.
struct Grid {
    int nu = 64, nv = 32;
    // When u wraps, column nu coincides with column 0 and is not stored, so the grid has nu
    // columns instead of nu + 1.
    bool wrapU = true;
    double v0 = 0.0, v1 = 1.0;   // parameter range along v
    int tilesU = 1, tilesV = 1;  // texture repeats (each tile maps onto the whole region)
    glm::dvec4 region = kPlating;
    // The material is evaluated once per quad row, at the row's middle v.
    std::function<int(double v)> material = [](double) { return int(kHull); };
};

struct GridOut {
    std::vector<int> pos;  // (nv + 1) rows of nu (wrapped) or nu + 1 columns
    int cols = 0;
    // j is taken modulo cols, so callers can ask for column cols and get column 0, which closes
    // wrapped rings.
    int at(int i, int j) const { return pos[std::size_t(i) * cols + std::size_t(j % cols)]; }
};

// Central differences with step 1e-5, clamped to 0..1 in u when not wrapped and to v0..v1 in v.
// The result is the unnormalised cross product of the u and v tangents. Its sign follows the
// parameterisation, so addSurface flips it when needed.
dvec3 surfaceNormal(const SurfaceFn& s, double u, double v, bool wrapU, double v0, double v1)
{
    const double e = 1e-5;
    const double ua = wrapU ? u - e : std::max(0.0, u - e), ub = wrapU ? u + e : std::min(1.0, u + e);
    const double va = std::max(v0, v - e), vb = std::min(v1, v + e);
    return glm::cross(s(ub, v) - s(ua, v), s(u, vb) - s(u, va));
}

// Adds the surface as a quad grid. Returns the position indices so callers can close ends.
GridOut addSurface(ObjMesh& m, const SurfaceFn& s, const CoreFn& core, const Grid& g)
{
    const int cols = g.wrapU ? g.nu : g.nu + 1;
    GridOut out;
    out.cols = cols;
    auto param = [&](int i, int j) { return dvec2(double(j) / g.nu, g.v0 + (g.v1 - g.v0) * i / g.nv); };

    // Orientation: the majority vote of a few samples against the core point.
    int vote = 0;
    // Nine samples at the centres of a 3 × 3 split of the domain. An odd number of ±1 votes can
    // never tie, so the majority always decides the sign.
    for (int k = 0; k < 9; ++k) {
        const double u = (k % 3 + 0.5) / 3.0, v = g.v0 + (g.v1 - g.v0) * (k / 3 + 0.5) / 3.0;
        const dvec3 n = surfaceNormal(s, u, v, g.wrapU, g.v0, g.v1);
        vote += glm::dot(n, s(u, v) - core(u, v)) >= 0.0 ? 1 : -1;
    }
    const double sign = vote >= 0 ? 1.0 : -1.0;

    std::vector<int> nrm;
    for (int i = 0; i <= g.nv; ++i)
        for (int j = 0; j < cols; ++j) {
            const dvec2 p = param(i, j);
            const dvec3 x = s(p.x, p.y);
            dvec3 n = surfaceNormal(s, p.x, p.y, g.wrapU, g.v0, g.v1) * sign;
            // Where a derivative vanishes, for example at a foil's trailing edge, the direction
            // away from the core stands in for the normal.
            if (glm::length(n) < 1e-14)
                n = x - core(p.x, p.y);
            // Every grid point gets a new position. Normals are shared through addNormal's
            // lattice.
            out.pos.push_back(m.addPosition(x));
            nrm.push_back(m.addNormal(n));
        }

    // Texture coordinates per tile; corners on a tile border get one coordinate per tile.
    std::unordered_map<std::uint64_t, int> texIndex;
    auto tex = [&](int i, int j, int tu, int tv) {
        // Keys stay distinct only while tu and tv are below 64. Corner (i, j) gets a separate key
        // for each tile it is used in.
        const std::uint64_t key = ((std::uint64_t(i) * (g.nu + 1) + j) * 64 + tu) * 64 + tv;
        auto it = texIndex.find(key);
        if (it != texIndex.end())
            return it->second;
        // Example with nu = 112 and tilesU = 16: j = 7 gives 1.0 - tu, so lu is 1 inside tile 0
        // and 0 inside tile 1. A corner on a tile border therefore gets one coordinate for each
        // side.
        const double lu = double(j) * g.tilesU / g.nu - tu, lv = double(i) * g.tilesV / g.nv - tv;
        const dvec2 t(g.region.x + (g.region.z - g.region.x) * lu, g.region.y + (g.region.w - g.region.y) * lv);
        const int index = m.addTexCoord(t);
        texIndex.emplace(key, index);
        return index;
    };
    for (int i = 0; i < g.nv; ++i) {
        const int material = g.material(g.v0 + (g.v1 - g.v0) * (i + 0.5) / g.nv);
        // Integer division picks the tile of the row. With nv = 140 and tilesV = 12, row 11 gives
        // 132/140 = 0 and row 12 gives 144/140 = 1.
        const int tv = i * g.tilesV / g.nv;
        for (int j = 0; j < g.nu; ++j) {
            const int tu = j * g.tilesU / g.nu;
            // Corners go (i, j), (i+1, j), (i+1, j+1), (i, j+1). When wrapped, (j + 1) % cols
            // returns to column 0. When not wrapped, cols = nu + 1, so the modulo never takes
            // effect.
            const int a = i * cols + j % cols, b = (i + 1) * cols + j % cols;
            const int c = (i + 1) * cols + (j + 1) % cols, d = i * cols + (j + 1) % cols;
            // addFace reverses this order wherever it disagrees with the corner normals, so the
            // flipped normals also decide the face winding.
            m.addFace(material,
                      {C{out.pos[a], tex(i, j, tu, tv), nrm[a]}, C{out.pos[b], tex(i + 1, j, tu, tv), nrm[b]},
                       C{out.pos[c], tex(i + 1, j + 1, tu, tv), nrm[c]}, C{out.pos[d], tex(i, j + 1, tu, tv), nrm[d]}});
        }
    }
    return out;
}

// Closes a planar ring of existing positions with one polygon facing `facing`.
void addCap(ObjMesh& m, const std::vector<int>& ring, const dvec3& facing, int material, const glm::dvec4& region)
{
    dvec3 centre(0.0);
    for (int p : ring)
        centre += m.positions[p];
    centre /= double(ring.size());
    const dvec3 f = glm::normalize(facing);
    // The helper axis is y unless facing is nearly parallel to y, in which case x is used, so the
    // cross product never degenerates.
    const dvec3 a = glm::normalize(glm::cross(std::abs(f.y) < 0.9 ? dvec3(0, 1, 0) : dvec3(1, 0, 0), f));
    const dvec3 b = glm::cross(f, a);
    // The larger of the two half-extents maps the ring into a square, so lu and lv stay within
    // 0..1 without distorting the aspect ratio. The 1e-9 start keeps the division finite for a
    // ring collapsed to a point.
    double extent = 1e-9;
    for (int p : ring) {
        const dvec3 d = m.positions[p] - centre;
        extent = std::max({extent, std::abs(glm::dot(d, a)), std::abs(glm::dot(d, b))});
    }
    // One flat normal for the whole cap. addFace then winds the polygon to match it.
    const int n = m.addNormal(f);
    std::vector<C> poly;
    for (int p : ring) {
        const dvec3 d = m.positions[p] - centre;
        const double lu = 0.5 + 0.5 * glm::dot(d, a) / extent, lv = 0.5 + 0.5 * glm::dot(d, b) / extent;
        poly.push_back(
            C{p, m.addTexCoord({region.x + (region.z - region.x) * lu, region.y + (region.w - region.y) * lv}), n});
    }
    m.addFace(material, std::move(poly));
}

// Returns the stored columns of row i, which is nu positions for a wrapped grid: the closed ring
// that addCap needs.
std::vector<int> gridRow(const GridOut& g, int i)
{
    std::vector<int> r;
    for (int j = 0; j < g.cols; ++j)
        r.push_back(g.at(i, j));
    return r;
}

// ---- Fuselage ---------------------------------------------------------------------------

constexpr double kTail = -37.0, kNose = 35.9, kNoseStart = 8.0;

struct Section {
    double halfWidth, top, bottom, centreY;
};

// tn runs from 0 at or behind kNoseStart to 1 at kNose. Every term with (1 - tn²) therefore
// shrinks the section to zero at z = 35.9, where only centreY = -0.6 remains.
Section fuselageSection(double z)
{
    const double tn = std::clamp((z - kNoseStart) / (kNose - kNoseStart), 0.0, 1.0);
    const double taper = std::pow(std::max(0.0, 1.0 - tn * tn), 0.62);
    // The tail factor is 1 at z ≥ -30 and falls to 0.86 at kTail.
    const double tail = 1.0 - 0.14 * smoothstep(-30.0, kTail, z);
    Section s;
    // The Gaussian bulge peaks at z = -6, where the half width reaches 5.2 before taper.
    s.halfWidth = (4.5 + 0.7 * std::exp(-std::pow((z + 6.0) / 14.0, 2.0))) * taper * tail;
    s.top =
        (2.8 + 0.9 * std::exp(-std::pow((z + 2.0) / 13.0, 2.0))) * std::pow(std::max(0.0, 1.0 - tn * tn), 0.5) * tail;
    s.bottom = 2.2 * std::pow(std::max(0.0, 1.0 - tn * tn), 0.55) * tail;
    s.centreY = -0.6 * tn * tn;
    return s;
}

// v = 0 gives the tail plate at -37, and v = 1 gives the nose at 35.9.
double fuselageZ(double v) { return kTail + (kNose - kTail) * v; }

// A superellipse of exponent 2.7. The upper half uses top and the lower half uses bottom. The
// spine adds a narrow ridge near u = 1/4, where cos(a) is near 0, that is 0.35·top/3 high.
dvec3 fuselage(double u, double v)
{
    const double z = fuselageZ(v);
    const Section s = fuselageSection(z);
    const double a = 2.0 * M_PI * u, c = std::cos(a), sn = std::sin(a);
    const double e = 2.0 / 2.7;
    const double spine = sn > 0.0 ? 0.35 * std::exp(-std::pow(c / 0.18, 2.0)) * s.top / 3.0 : 0.0;
    return {s.halfWidth * spow(c, e), s.centreY + (sn > 0.0 ? s.top : s.bottom) * spow(sn, e) + spine, z};
}

// The core is the section's centre on the axis, so fuselage normals point away from it.
dvec3 fuselageCore(double, double v) { return {0.0, fuselageSection(fuselageZ(v)).centreY, fuselageZ(v)}; }

// ---- Canopy -----------------------------------------------------------------------------

constexpr double kCanopyZ = 17.0;

dvec3 canopyCentre()
{
    const Section s = fuselageSection(kCanopyZ);
    // The dome's base sits 0.7 below the top of the fuselage section at z = 17, so its lower edge
    // is buried in the hull.
    return {0.0, s.centreY + s.top - 0.7, kCanopyZ};
}

dvec3 canopy(double u, double v)
{
    // v = 0 is the base ring, and v = 1 is the apex.
    const double a = 2.0 * M_PI * u, el = v * M_PI * 0.5;
    const dvec3 c = canopyCentre();
    // An ellipsoid with semi-axes 1.9 (x), 1.75 (y) and 6.5 (z).
    return c + dvec3(1.9 * std::cos(el) * std::cos(a), 1.75 * std::sin(el), 6.5 * std::cos(el) * -std::sin(a));
}

// ---- Wings and fins (symmetric aerofoil lofts) ------------------------------------------

struct Foil {
    dvec3 rootLead, tipLead;  // leading-edge points
    double rootChord, tipChord, rootThick, tipThick;
    dvec3 span;       // unit direction from root to tip (thickness is across it)
    dvec3 thickAxis;  // direction of the aerofoil's thickness
};

double foilThickness(double x)
{
    // Half-thickness per unit of thickness ratio. It is 0 at x = 0, about 0.5 at x = 0.3, and the
    // coefficients sum to 0 at x = 1, so the section closes at the trailing edge.
    return 5.0 * (0.2969 * std::sqrt(x) - 0.1260 * x - 0.3516 * x * x + 0.2843 * x * x * x - 0.1036 * x * x * x * x);
}

dvec3 foilPoint(const Foil& f, double u, double v)
{
    const double a = 2.0 * M_PI * u;
    // u = 0 is the trailing edge (xc = 1) and u = 0.5 the leading edge (xc = 0). sin(a) picks the
    // side, +1 for u in 0..0.5.
    const double xc = 0.5 * (1.0 + std::cos(a));
    const double side = std::sin(a) >= 0.0 ? 1.0 : -1.0;
    const dvec3 lead = glm::mix(f.rootLead, f.tipLead, v);
    const double chord = glm::mix(f.rootChord, f.tipChord, v), thick = glm::mix(f.rootThick, f.tipThick, v);
    // Chords always run along -z from the leading edge, and everything is interpolated linearly
    // from root to tip by v.
    return lead + dvec3(0, 0, -chord * xc) + f.thickAxis * (side * thick * chord * foilThickness(xc));
}

dvec3 foilCore(const Foil& f, double u, double v)
{
    // Clamping to 5..95 % of the chord keeps the core inside the section, away from the sharp
    // edges.
    const double xc = std::clamp(0.5 * (1.0 + std::cos(2.0 * M_PI * u)), 0.05, 0.95);
    const double chord = glm::mix(f.rootChord, f.tipChord, v);
    return glm::mix(f.rootLead, f.tipLead, v) + dvec3(0, 0, -chord * xc);
}

void addFoil(ObjMesh& m, const Foil& f, int nv)
{
    Grid g;
    g.nu = 64;
    g.nv = nv;
    g.tilesU = 2;
    g.tilesV = 3;
    const auto out = addSurface(
        m, [&](double u, double v) { return foilPoint(f, u, v); },
        [&](double u, double v) { return foilCore(f, u, v); }, g);
    // Only the tip row nv is capped, with a flat face along the span.
    addCap(m, gridRow(out, nv), f.span, kHull, kTrim);
}

Foil wing(double side)
{
    Foil f;
    f.rootLead = {side * 3.2, -0.7, 3.0};
    f.tipLead = {side * 15.6, -1.25, -26.0};
    f.rootChord = 31.0;
    f.tipChord = 9.5;
    f.rootThick = 0.075;
    f.tipThick = 0.06;
    // side = ±1 mirrors the wing across x = 0.
    f.span = glm::normalize(dvec3(side, 0, 0));
    f.thickAxis = {0, 1, 0};
    return f;
}

Foil fin(double up)
{
    Foil f;
    if (up > 0) {
        f.rootLead = {0, 2.4, -10.0};
        f.tipLead = {0, 13.3, -30.5};
        f.rootChord = 24.0;
        f.tipChord = 7.5;
    } else {
        f.rootLead = {0, -1.6, -19.0};
        f.tipLead = {0, -13.4, -32.0};
        f.rootChord = 16.0;
        f.tipChord = 6.0;
    }
    f.rootThick = 0.07;
    f.tipThick = 0.055;
    // up = ±1 selects the dorsal or the ventral fin.
    f.span = {0, up, 0};
    f.thickAxis = {1, 0, 0};
    return f;
}

// ---- Engines (surfaces of revolution along z) --------------------------------------------

struct Engine {
    dvec2 axis;  // x, y of the axis
    double radius;
    double front, back;  // z of the intake lip and of the nozzle throat
    double exit;         // z of the nozzle exit
};

// Profile of radius (x) over z (y), from the intake's inner ring to the nozzle's inner ring.
std::vector<dvec2> engineProfile(const Engine& e)
{
    // Nine points, in z order: from the intake's inner ring, out over the lip and the outer shell,
    // to the nozzle exit, then back in to an inner ring behind the throat.
    const double r = e.radius;
    return {{0.62 * r, e.front - 0.8}, {0.86 * r, e.front},      {1.0 * r, e.front - 2.5},
            {1.0 * r, e.back + 4.0},   {0.86 * r, e.back + 1.2}, {0.80 * r, e.back},
            {0.96 * r, e.exit},        {0.88 * r, e.exit},       {0.62 * r, e.back - 0.4}};
}

// Arc-length parameterised polyline point.
dvec2 profileAt(const std::vector<dvec2>& p, double v)
{
    // Cumulative lengths are rebuilt on each call, and v is clamped, so any v gives a point on the
    // polyline.
    std::vector<double> acc{0.0};
    for (std::size_t i = 1; i < p.size(); ++i)
        acc.push_back(acc.back() + glm::length(p[i] - p[i - 1]));
    const double t = std::clamp(v, 0.0, 1.0) * acc.back();
    std::size_t k = 1;
    while (k + 1 < p.size() && acc[k] < t)
        ++k;
    // The 1e-12 floor keeps the division finite if two profile points coincide.
    const double w = (t - acc[k - 1]) / std::max(1e-12, acc[k] - acc[k - 1]);
    return glm::mix(p[k - 1], p[k], w);
}

void addEngine(ObjMesh& m, const Engine& e, int nv)
{
    const auto profile = engineProfile(e);
    auto surf = [&](double u, double v) {
        const dvec2 rz = profileAt(profile, v);
        const double a = 2.0 * M_PI * u;
        // The profile's x is the radius, revolved around an axis parallel to z.
        return dvec3(e.axis.x + rz.x * std::cos(a), e.axis.y + rz.x * std::sin(a), rz.y);
    };
    auto core = [&](double, double v) { return dvec3(e.axis.x, e.axis.y, profileAt(profile, v).y); };
    Grid g;
    g.nu = 64;
    g.nv = nv;
    g.tilesU = 4;
    g.tilesV = 2;
    // z of the fifth profile point. Example for a main engine with back = -38: the throat is at
    // -36.8, so rows whose profile z is below it (the nozzle) get kEngine.
    const double throat = e.back + 1.2;
    g.material = [&](double v) { return profileAt(profile, v).y < throat ? int(kEngine) : int(kHull); };
    const auto out = addSurface(m, surf, core, g);
    // Row 0 is the intake's inner ring and row nv the nozzle's inner ring, so both ends are
    // closed.
    addCap(m, gridRow(out, 0), {0, 0, 1}, kHull, kTrim);      // intake
    addCap(m, gridRow(out, nv), {0, 0, -1}, kEngine, kGlow);  // nozzle glow
}

// ---- Surface boxes ------------------------------------------------------------------------

void addBox(ObjMesh& m, const dvec3& base, const dvec3& t, const dvec3& b, const dvec3& n, double a, double w, double h,
            const glm::dvec4& tile)
{
    // Corners: bottom (k = 0..3) and top (k = 4..7), counter-clockwise around n.
    const dvec3 bottom = base - n * 0.05;
    // The base sinks 0.05 into the surface, so curvature under the footprint leaves no visible
    // gap.
    const dvec3 top = base + n * h;
    // a and w are half sizes along t and b.
    const dvec3 q[4] = {-t * a - b * w, t * a - b * w, t * a + b * w, -t * a + b * w};
    dvec3 c[8];
    for (int k = 0; k < 4; ++k) {
        c[k] = bottom + q[k];
        c[k + 4] = top + q[k] * 0.85;  // slight taper reads as a bevel
    }
    // Each quad adds its own four positions, so the edges stay hard. The side normals lean outward
    // by 0.08·n.
    auto quad = [&](int i0, int i1, int i2, int i3, const dvec3& dir) {
        const int nn = m.addNormal(dir);
        const int idx[4] = {i0, i1, i2, i3};
        const dvec2 uv[4] = {{tile.x, tile.y}, {tile.z, tile.y}, {tile.z, tile.w}, {tile.x, tile.w}};
        std::vector<C> poly;
        for (int k = 0; k < 4; ++k)
            poly.push_back(C{m.addPosition(c[idx[k]]), m.addTexCoord(uv[k]), nn});
        m.addFace(kHull, std::move(poly));
    };
    // Top plus four sides; the bottom is never visible and gets no face.
    quad(4, 5, 6, 7, n);
    quad(0, 1, 5, 4, -b + n * 0.08);
    quad(1, 2, 6, 5, t + n * 0.08);
    quad(2, 3, 7, 6, b + n * 0.08);
    quad(3, 0, 4, 7, -t + n * 0.08);
}

glm::dvec4 randomTile(Rng& rng)
{
    // 8 × 6 cells of 1/8, so v stays below 0.75, inside kPlating. Each cell is inset by 0.01
    // against bleeding.
    const int tx = rng.below(8), ty = rng.below(6);
    return {tx / 8.0 + 0.01, ty / 8.0 + 0.01, (tx + 1) / 8.0 - 0.01, (ty + 1) / 8.0 - 0.01};
}

void scatterBoxes(ObjMesh& m, Rng& rng, int count, const SurfaceFn& s, const CoreFn& core, double v0, double v1,
                  const std::function<bool(const dvec3&)>& allowed, double scale)
{
    // Rejected positions still count as tries, so at most count × 20 attempts are made and fewer
    // than count boxes can result.
    for (int placed = 0, tries = 0; placed < count && tries < count * 20; ++tries) {
        const double u = rng.uniform(), v = rng.range(v0, v1);
        const double a = rng.range(0.12, 0.9) * scale, w = rng.range(0.08, 0.5) * scale;
        const double h = rng.range(0.04, 0.22) * scale;
        // Every random draw happens before any rejection, so each try uses the same number of
        // values from rng.
        const int tileSeed = int(rng.next() & 0xffff);
        const dvec3 p = s(u, v);
        if (!allowed(p))
            continue;
        // Assumes a surface wrapping in u with v over 0..1, which matches both the fuselage and
        // the foils.
        dvec3 n = surfaceNormal(s, u, v, true, 0.0, 1.0);
        if (glm::length(n) < 1e-12)
            continue;
        n = glm::normalize(n);
        if (glm::dot(n, p - core(u, v)) < 0.0)
            n = -n;
        // The v tangent, projected off n, sets the box's long axis along the surface's length.
        const dvec3 along = s(u, std::min(1.0, v + 1e-4)) - s(u, std::max(0.0, v - 1e-4));
        dvec3 t = along - n * glm::dot(along, n);
        if (glm::length(t) < 1e-12)
            continue;
        t = glm::normalize(t);
        const dvec3 b = glm::cross(n, t);
        // The tile comes from its own generator, seeded from 16 bits of the main one.
        Rng tileRng{std::uint64_t(tileSeed)};
        addBox(m, p, t, b, n, a, w, h, randomTile(tileRng));
        ++placed;
    }
}

// Maps the mesh onto the target box; the scale is near 1 on every axis by construction.
void fitToBox(ObjMesh& m)
{
    dvec3 lo(1e30), hi(-1e30);
    for (const auto& p : m.positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    // Each axis gets its own scale.
    const dvec3 scale = (kMax - kMin) / (hi - lo);
    for (auto& p : m.positions)
        p = kMin + (p - lo) * scale;
    for (auto& n : m.normals)
        n = glm::normalize(n / scale);
}

}  // namespace

ObjMesh buildShip()
{
    ObjMesh m;
    // A finer lattice than the default 160, giving 505² direction keys for the smooth hull.
    m.normalGrid = 505;
    Rng rng(20261214);

    Grid body;
    body.nu = 112;
    body.nv = 140;
    // The grid stops short of the nose, where the section collapses, and the tip fan below closes
    // its last row.
    body.v1 = 0.994;
    body.tilesU = 16;
    body.tilesV = 12;
    const auto hull = addSurface(m, fuselage, fuselageCore, body);
    // Nose tip and tail plate.
    {
        // The nose point with x zeroed: on the centre line at z = kNose.
        const int tip = m.addPosition(fuselage(0.0, 1.0) * dvec3(0, 1, 1));
        const int tipN = m.addNormal({0, 0, 1});
        const int tipT = m.addTexCoord({0.5 * (kTrim.x + kTrim.z), kTrim.w});
        for (int j = 0; j < hull.cols; ++j) {
            const int a = hull.at(body.nv, j), b = hull.at(body.nv, j + 1);
            const double u0 = double(j) / hull.cols, u1 = double(j + 1) / hull.cols;
            // Each fan normal points from the tip toward the ring point, tilted forward by 0.6
            // along z.
            m.addFace(kHull, {C{a, m.addTexCoord({glm::mix(kTrim.x, kTrim.z, u0), kTrim.y}),
                                m.addNormal(m.positions[a] - m.positions[tip] + dvec3(0, 0, 0.6))},
                              C{b, m.addTexCoord({glm::mix(kTrim.x, kTrim.z, u1), kTrim.y}),
                                m.addNormal(m.positions[b] - m.positions[tip] + dvec3(0, 0, 0.6))},
                              C{tip, tipT, tipN}});
        }
        // The tail plate fans from row 0 to a centre point. All its corners share one texture
        // coordinate and the -z normal.
        const int centre = m.addPosition({0.0, fuselageSection(kTail).centreY, kTail});
        const int back = m.addNormal({0, 0, -1});
        const int centreT = m.addTexCoord({0.5 * (kTrim.x + kTrim.z), 0.5 * (kTrim.y + kTrim.w)});
        for (int j = 0; j < hull.cols; ++j) {
            const int a = hull.at(0, j), b = hull.at(0, j + 1);
            m.addFace(kHull, {C{a, centreT, back}, C{b, centreT, back}, C{centre, centreT, back}});
        }
    }

    Grid dome;
    dome.nu = 64;
    dome.nv = 20;
    // The dome stops below its apex, and the cap at row nv closes it with a flat top.
    dome.v1 = 0.93;
    dome.region = kGlass;
    dome.material = [](double) { return int(kCanopy); };
    const auto glass = addSurface(
        m, canopy, [](double, double) { return canopyCentre(); }, dome);
    addCap(m, gridRow(glass, dome.nv), {0, 1, 0}, kCanopy, kGlass);

    for (double side : {1.0, -1.0})
        addFoil(m, wing(side), 44);
    for (double up : {1.0, -1.0})
        addFoil(m, fin(up), 30);

    for (double side : {1.0, -1.0}) {
        // Main engines at x = ±2.9, plus smaller pods at x = ±16.3, y = -1.25, level with the wing
        // tips' leading edge.
        addEngine(m, Engine{{side * 2.9, -0.3}, 2.15, -15.0, -38.0, -43.6}, 44);
        addEngine(m, Engine{{side * 16.3, -1.25}, 1.0, -20.0, -36.5, -40.0}, 26);
    }

    // Surface boxes on the fuselage (clear of the canopy and the nose tip) and on the wings.
    const dvec3 cc = canopyCentre();
    // v from 0.02 to 0.82 spans z ≈ -35.5 to 22.8, so boxes stay clear of the nose. The filter
    // rejects points inside an ellipsoid slightly larger than the canopy (2.6, 2.4, 7.4 against
    // 1.9, 1.75, 6.5).
    scatterBoxes(
        m, rng, 4500, fuselage, fuselageCore, 0.02, 0.82,
        [&](const dvec3& p) {
            const dvec3 d = (p - cc) / dvec3(2.6, 2.4, 7.4);
            return glm::dot(d, d) > 1.0;
        },
        1.0);
    for (double side : {1.0, -1.0}) {
        const Foil f = wing(side);
        // Wing boxes are 0.7 of the fuselage size and keep to v in 0.12..0.92.
        scatterBoxes(
            m, rng, 1225, [&](double u, double v) { return foilPoint(f, u, v); },
            [&](double u, double v) { return foilCore(f, u, v); }, 0.12, 0.92, [](const dvec3&) { return true; }, 0.7);
    }

    // Runs last, so the boxes are fitted to kMin..kMax along with everything else.
    fitToBox(m);
    return m;
}

}  // namespace assetgen
