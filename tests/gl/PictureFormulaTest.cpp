// Pixels of the procedural pictures and of SAO compared with the formulas evaluated here on
// the CPU, independently of the shaders, so that a wrong constant, channel or branch shows.
// The references mirror the shaders' single precision where hashes amplify rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "GlTestContext.h"

using namespace gltest;

namespace {

// Prints a colour as "(r, g, b)" for failure messages.
std::string describe(const glm::vec3& c)
{
    std::ostringstream text;
    text << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    return text.str();
}

// clampf, fractf, mixf and smooth copy GLSL clamp, fract, mix and smoothstep. fractf(-0.25) is
// 0.75, as in GLSL. smooth also works with e0 > e1 and then falls from 1 to 0: smooth(1, 0, 0.25)
// = 0.84.
float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
float fractf(float x) { return x - std::floor(x); }
float mixf(float a, float b, float t) { return a + (b - a) * t; }
float smooth(float e0, float e1, float x)
{
    const float t = clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// ---------------------------------------------------------------------------------------
// Scalable ambient obscurance

constexpr float kNear = 0.01f;
// kNear and kFar feed both the perspective matrix of the SAO test and the depth mapping in
// roomDepth, so the two must agree.
constexpr float kFar = 4000.0f;
const glm::ivec2 kGBuffer(64, 64);

// Back wall at distance 2 and a side wall x = 0.47 facing -x: a room's inside corner.
std::vector<float> roomDepth(const glm::mat4& projection)
{
    // Maps view distance to window depth, pp.x + pp.y / distance. At distance kNear this gives 0
    // and at kFar it gives 1.
    const glm::vec2 pp(kFar / (kFar - kNear), -(kFar * kNear) / (kFar - kNear));
    std::vector<float> depth;
    for (int y = 0; y < kGBuffer.y; ++y)
        for (int x = 0; x < kGBuffer.x; ++x) {
            // Pixel centre to NDC: x = 0 gives (0.5 / 64) * 2 - 1 = -0.984.
            const glm::vec2 ndc = (glm::vec2(x, y) + 0.5f) / glm::vec2(kGBuffer) * 2.0f - 1.0f;
            // Undoes the projection's scaling to get a view ray with z = -1, so distance below is
            // the depth along -z.
            const glm::vec3 dir(ndc.x / projection[0][0], ndc.y / projection[1][1], -1.0f);
            float distance = 2.0f;
            // Only rays heading +x reach the side wall, at parameter 0.47 / dir.x, and the nearer
            // wall wins. Example: dir.x = 0.5 gives 0.94, in front of the back wall at 2.
            if (dir.x > 0.0f && 0.47f / dir.x < distance)
                distance = 0.47f / dir.x;
            depth.push_back(pp.x + pp.y / distance);
        }
    return depth;
}

// One float vector per level, each stored row-major, plus its size. at() does no bounds check, so
// callers clamp m first.
struct Pyramid {
    std::vector<std::vector<float>> levels;
    std::vector<glm::ivec2> sizes;
    float at(int level, glm::ivec2 m) const
    {
        return levels[std::size_t(level)][std::size_t(m.y * sizes[std::size_t(level)].x + m.x)];
    }
};

// Occlusion values (r) of the occlusion buffer, from the pyramid as the GPU derived it.
std::vector<float> saoReference(const Pyramid& pyramid, const glm::vec4& proj, float projScale)
{
    // The occlusion buffer is half the base level: 32x32 for the 64x64 pyramid.
    const glm::ivec2 aoSize = pyramid.sizes[0] / 2;
    const float radius = 1.75f;
    // Rebuilds a view-space point from a texel coordinate and its z: xy = (texel * proj.xy +
    // proj.zw) * z.
    auto position = [&](glm::vec2 texel, float z) {
        return glm::vec3((texel * glm::vec2(proj) + glm::vec2(proj.z, proj.w)) * z, z);
    };
    // Caches each occlusion pixel's centre point, read from the base level at the even texel s =
    // (2x, 2y).
    std::vector<glm::vec3> pc(std::size_t(aoSize.x * aoSize.y));
    for (int y = 0; y < aoSize.y; ++y)
        for (int x = 0; x < aoSize.x; ++x) {
            const glm::ivec2 s(2 * x, 2 * y);
            pc[std::size_t(y * aoSize.x + x)] = position(glm::vec2(s) + 0.5f, pyramid.at(0, s));
        }
    auto P = [&](int x, int y) { return pc[std::size_t(y * aoSize.x + x)]; };
    // Screen-space derivatives within the pixel's 2x2 quad, per row and per column.
    auto ddx = [&](int x, int y) { return P(x | 1, y) - P(x & ~1, y); };
    auto ddy = [&](int x, int y) { return P(x, y | 1) - P(x, y & ~1); };

    std::vector<float> a(pc.size());
    for (int y = 0; y < aoSize.y; ++y)
        for (int x = 0; x < aoSize.x; ++x) {
            const glm::ivec2 s(2 * x, 2 * y);
            // Per-pixel spin of the tap spiral, hashed from s. Example: s = (2, 0) gives (6 ^ 0) *
            // 10 = 60.
            const float phi = float(((3 * s.x) ^ (s.y + s.x * s.y)) * 10);
            const glm::vec3 c = P(x, y);
            // The normal comes from the same quad derivatives the shader sees; the ddy-by-ddx
            // order fixes which way it faces.
            const glm::vec3 n = glm::normalize(glm::cross(ddy(x, y), ddx(x, y)));
            // Sampling radius in pixels: projScale times the world radius, divided by the pixel's
            // z.
            const float R = projScale * radius / c.z;
            float sum = 0.0f;
            // 31 taps on a five-turn spiral. alpha runs from 0.5/31 to 30.5/31, and both the angle
            // and the tap distance r grow with it.
            for (int i = 0; i < 31; ++i) {
                const float alpha = (float(i) + 0.5f) / 31.0f;
                const float angle = alpha * 5.0f * 6.28318531f + phi;
                const float r = alpha * R;
                // Coarser levels for farther taps. r = 20 gives floor(4.32) - 3 = 1; any r below
                // 16 reads level 0; level 5 is the cap.
                const int level = std::clamp(int(std::floor(std::log2(r))) - 3, 0, 5);
                // int() truncates toward zero, like GLSL's int conversion, so taps left of or
                // below s round toward it.
                const glm::ivec2 t = s + glm::ivec2(int(r * std::cos(angle)), int(r * std::sin(angle)));
                const glm::ivec2 levelSize = pyramid.sizes[std::size_t(level)];
                // Shifts the tap down to its level and clamps it into that level's size; this is
                // the clamped edge texel the test name refers to.
                const glm::ivec2 m = glm::clamp(glm::ivec2(t.x >> level, t.y >> level), glm::ivec2(0), levelSize - 1);
                // The point takes the unclamped base texel t for xy and the clamped level texel
                // for z.
                const glm::vec3 v = position(glm::vec2(t) + 0.5f, pyramid.at(level, m)) - c;
                const float vv = glm::dot(v, v);
                // (r² - vv)³ falls to zero at the sampling radius. The second factor drops samples
                // whose dot with the normal is under 0.2, and 0.01 keeps vv = 0 finite.
                const float f = std::max(radius * radius - vv, 0.0f);
                sum += f * f * f * std::max((glm::dot(v, n) - 0.2f) / (0.01f + vv), 0.0f);
            }
            // Normalised by radius⁴ and the tap count, and floored at 0.
            a[std::size_t(y * aoSize.x + x)] = std::max(0.0f, 1.0f - sum / std::pow(radius, 4.0f) / 31.0f);
        }
    // 2x2 smoothing: the mean of the horizontal pair, then of the vertical pair, where depth is smooth.
    auto A = [&](std::vector<float>& v, int x, int y) -> float& { return v[std::size_t(y * aoSize.x + x)]; };
    // Pixels whose horizontal depth step is 0.02 or more keep their own value; the rest take their
    // pair's mean.
    std::vector<float> h = a;
    for (int y = 0; y < aoSize.y; ++y)
        for (int x = 0; x < aoSize.x; ++x)
            if (std::abs(ddx(x, y).z) < 0.02f)
                A(h, x, y) = 0.5f * (A(a, x & ~1, y) + A(a, x | 1, y));
    std::vector<float> out = h;
    for (int y = 0; y < aoSize.y; ++y)
        for (int x = 0; x < aoSize.x; ++x)
            if (std::abs(ddy(x, y).z) < 0.02f)
                A(out, x, y) = 0.5f * (A(h, x, y & ~1) + A(h, x, y | 1));
    // Final remap: 1 stays 1, 0.6 becomes 0.5, and anything under 0.2 goes negative.
    for (float& v : out)
        v = 1.25f * v - 0.25f;
    return out;
}

// ---------------------------------------------------------------------------------------
// Terrain flights (FRAG 79 and 82)

using glm::vec2;
using glm::vec3;
using glm::vec4;

namespace terrain {

// Sun direction of unit length (2 * 0.6247² + 0.4685² ≈ 1). The shadow march, the surface light
// and the clouds all use it.
const vec3 kSun(0.624695f, 0.468521f, -0.624695f);
// The columns of m3 are orthonormal, so its transpose m3i is its inverse. F uses m3i to bring
// octave gradients back to the caller's coordinates.
const glm::mat3 m3(0.0f, 0.8f, 0.6f, -0.8f, 0.36f, -0.48f, -0.6f, -0.48f, 0.64f);
const glm::mat3 m3i = glm::transpose(m3);
// m2 is a pure rotation for G's octaves. kOctave, whose first column has length above 1, also
// stretches the domain between height octaves.
const glm::mat2 m2(0.8f, 0.6f, -0.6f, 0.8f);
const glm::mat2 kOctave(1.8f, 0.6f, -0.6f, 0.8f);

// Hashes in single precision, as the shader does. Small rounding differences are magnified by
// fract, which is why float arithmetic is kept here.
float hash(float n) { return fractf(17.0f * n * fractf(0.3183099f * n)); }
float hash(vec2 p)
{
    const vec2 q = 50.0f * vec2(fractf(0.3183099f * p.x), fractf(0.3183099f * p.y));
    return fractf(q.x * q.y * (q.x + q.y));
}

// Value noise over a lattice. The eight corner hashes sit at offsets 1, 317 and 157 for x, y and
// z. Quintic weights u make the result smooth, and du gives the analytic gradient. Returns (value
// in [-1, 1], d/dx, d/dy, d/dz).
vec4 noise(vec3 x)
{
    const vec3 p = glm::floor(x);
    const vec3 w = x - p;
    const vec3 u = w * w * w * (w * (w * 6.0f - 15.0f) + 10.0f);
    const vec3 du = 30.0f * w * w * (w * (w - 2.0f) + 1.0f);
    const float n = p.x + 317.0f * p.y + 157.0f * p.z;
    const float a = hash(n), b = hash(n + 1.0f), c = hash(n + 317.0f), d = hash(n + 318.0f);
    const float e = hash(n + 157.0f), f = hash(n + 158.0f), g = hash(n + 474.0f), h = hash(n + 475.0f);
    const float k0 = a, k1 = b - a, k2 = c - a, k3 = e - a, k4 = a - b - c + d, k5 = a - c - e + g, k6 = a - b - e + f,
                k7 = -a + b + c - d + e - f - g + h;
    return vec4(-1.0f + 2.0f * (k0 + k1 * u.x + k2 * u.y + k3 * u.z + k4 * u.x * u.y + k5 * u.y * u.z + k6 * u.z * u.x +
                                k7 * u.x * u.y * u.z),
                2.0f * du *
                    vec3(k1 + k4 * u.y + k6 * u.z + k7 * u.y * u.z, k2 + k5 * u.z + k4 * u.x + k7 * u.z * u.x,
                         k3 + k6 * u.x + k5 * u.y + k7 * u.x * u.y));
}

// The 2D form of the same noise: (value, d/dx, d/dy).
vec3 noise(vec2 x)
{
    const vec2 p = glm::floor(x);
    const vec2 w = x - p;
    const vec2 u = w * w * w * (w * (w * 6.0f - 15.0f) + 10.0f);
    const vec2 du = 30.0f * w * w * (w * (w - 2.0f) + 1.0f);
    const float a = hash(p), b = hash(p + vec2(1, 0)), c = hash(p + vec2(0, 1)), d = hash(p + vec2(1, 1));
    const float k4 = a - b - c + d;
    return vec3(-1.0f + 2.0f * (a + (b - a) * u.x + (c - a) * u.y + k4 * u.x * u.y),
                2.0f * du * vec2((b - a) + k4 * u.y, (c - a) + k4 * u.x));
}

vec4 F(vec3 x)
{
    float amplitude = 0.5f, value = 0.0f;
    vec3 derivative(0.0f);
    glm::mat3 m(1.0f);
    for (int i = 0; i < 7; ++i) {
        const vec4 n = noise(x);
        value += amplitude * n.x;
        derivative += amplitude * (m * vec3(n.y, n.z, n.w));
        amplitude *= 0.5f;
        x = 1.92f * (m3 * x);
        m = 1.92f * (m3i * m);
    }
    return vec4(value, derivative);
}

// Value-only fbm with nine octaves; amplitude falls by 0.55 per octave and the domain is scaled by
// 1.9 times m2.
float G(vec2 x)
{
    float amplitude = 0.5f, value = 0.0f;
    for (int i = 0; i < 9; ++i) {
        value += amplitude * noise(x).x;
        amplitude *= 0.55f;
        x = 1.9f * (m2 * x);
    }
    return value;
}

// smoothstep together with its derivative; the derivative is zero outside [a, b]. Example: at the
// midpoint r = 0.5 it returns (0.5, 1.5 / (b - a)).
vec2 smoothstepd(float a, float b, float x)
{
    if (x < a)
        return {0.0f, 0.0f};
    if (x > b)
        return {1.0f, 0.0f};
    const float r = (x - a) / (b - a);
    return {r * r * (3.0f - 2.0f * r), 6.0f * r * (1.0f - r) / (b - a)};
}

// Fog weight 1 - exp(-1e-7 t²): about 0.095 at t = 1000, and 0.918 at t = 5000.
vec3 fog(vec3 c, float t) { return glm::mix(c, vec3(0.5f, 0.4f, 0.95f), 1.0f - std::exp(-0.0000001f * t * t)); }

struct Flight {
    int id;   // 79 or 82
    float g;  // iGlobalTime
    // True only for FRAG 79 strictly between 15 and 20 s. The camera branch in picture also takes
    // g = 20, which then gets the raised camera but not the green ground.
    bool green() const { return id == 79 && g > 15.0f && g < 20.0f; }
};

// (height, steepness)
vec2 height(vec2 xz)
{
    // Four octaves of noise, each divided by 2 plus the squared gradient gathered so far, so
    // slopes flatten later detail. Height is 300 e. The second value drops toward 0 only as |e +
    // 0.012| moves from 0.13 down into the -0.52 side of the ramp.
    vec2 p = 0.001f * xz;
    float b = 1.0f, e = 0.0f;
    vec2 d(0.0f);
    for (int i = 0; i < 4; ++i) {
        const vec3 n = noise(p);
        d += vec2(n.y, n.z);
        e += b * n.x / (2.0f + glm::dot(d, d));
        b *= 0.5f;
        p = 2.0f * (kOctave * p);
    }
    return {300.0f * e, 1.0f - smooth(-0.52f, 0.13f, std::abs(e + 0.012f))};
}

vec3 normal(const Flight& f, vec2 xz)
{
    // The damping offset depends on time and can be negative. FRAG 79 at g = 5 gives -0.4; FRAG 82
    // at g = 12 gives -0.78. A negative k lets den cross zero, hence the clamp below.
    const float k = f.id == 79 ? 0.1f + f.g / 10.0f - 1.0f : 0.1f + f.g / 100.0f - 1.0f;
    vec2 p = 0.001f * xz;
    float b = 1.0f;
    vec3 e(0.0f);
    vec2 d(0.0f);
    for (int i = 0; i < 9; ++i) {
        const vec3 n = noise(p);
        d += vec2(n.y, n.z);
        float den = k + glm::dot(d, d);
        if (std::abs(den) < 0.01f)
            den = den < 0.0f ? -0.01f : 0.01f;  // where the damping lets it pass through 0
        // Height and both gradient components share one divisor.
        e += b * n / den;
        b *= 0.5f;
        p = 2.0f * (kOctave * p);
    }
    // c.y is the derivative of a smoothstep over height; it boosts the gradient by up to 0.55
    // times itself only inside the height band -0.08 to -0.01.
    const vec2 c = smoothstepd(-0.08f, -0.01f, e.x);
    e.y += 0.55f * e.y * c.y;
    e.z += 0.55f * e.z * c.y;
    e *= 1.5f;
    // The normal built from the gradient; its up part 0.1 + g/50 grows with time, so later frames
    // look flatter.
    return glm::normalize(vec3(-e.x, 0.1f + f.g / 50.0f, -e.z));
}

// How march ended: a surface hit; a give-up with the ray rising away from the ground; or a give-up
// while still closing in.
enum class End { Hit, Climbs, RunsOut };

// The march; t <= 0 is no terrain.
float march(vec3 ro, vec3 rd, End& end)
{
    // Starts 15 units out. The hit threshold th grows as 0.001 t. Each step is cut by up to 55%
    // where the second height value is high. The march gives up after 400 steps or beyond t =
    // 5000.
    float t = 15.0f, th = 0.0f, dis = 0.0f, tPrev = 15.0f, disPrev = 0.0f;
    end = End::RunsOut;
    for (int i = 0; i < 400; ++i) {
        th = 0.001f * t;
        const vec3 pos = ro + t * rd;
        const vec2 h = height(vec2(pos.x, pos.z));
        dis = pos.y - h.x;
        if (dis < th) {
            end = End::Hit;
            break;
        }
        tPrev = t;
        disPrev = dis;
        t += dis * 0.8f * (1.0f - 0.55f * h.y);
        if (t > 5000.0f)
            break;
    }
    // The loop's last step moved t without testing it, so the height there is measured now and
    // compared with the one before.
    if (end != End::Hit) {
        // Where the march gives up, the height above the ground tells a climbing ray from one
        // still closing in.
        th = 0.001f * t;
        const vec3 pos = ro + t * rd;
        dis = pos.y - height(vec2(pos.x, pos.z)).x;
        if (dis >= disPrev) {
            end = End::Climbs;
            return -1.0f;
        }
    }
    // Interpolates linearly to where the height equals th; equal heights return t to avoid
    // dividing by zero. Example: tPrev 100, disPrev 2, t 110, dis -1, th 0.11 gives 100 + (-1.89 *
    // 10) / (-3) ≈ 106.3.
    return dis == disPrev ? t : tPrev + (th - disPrev) * (t - tPrev) / (dis - disPrev);
}

float shadow(vec3 ro)
{
    // Soft shadow toward kSun: res keeps the lowest 64 times the height seen. Steps are clamped
    // between 1 + 0.1 t and 50. The result is clamped to [0.2, 1], so full shadow still leaves
    // 0.2.
    float res = 1.0f, t = 0.001f;
    for (int i = 0; i < 32; ++i) {
        const vec3 pos = ro + t * kSun;
        const float hei = pos.y - height(vec2(pos.x, pos.z)).x;
        res = std::min(res, 64.0f * hei);
        if (res < 0.00001f)
            break;
        t += std::min(std::max(hei, 1.0f + 0.1f * t), 50.0f);
    }
    return clampf(res, 0.2f, 1.0f);
}

vec3 surface(const Flight& f, vec3 pos, vec3 n, float t)
{
    // F is sampled with y squashed by 0.02. The bump tilts the normal mostly where the surface is
    // steep, through the factor 1 - |n.y|.
    const vec4 bump = F(pos * 0.3f * vec3(1.0f, 0.02f, 1.0f));
    n = glm::normalize(n + 0.8f * (1.0f - std::abs(n.y)) * 0.8f * vec3(bump.y, bump.z, bump.w));
    vec3 c = vec3(0.18f, 0.11f, 0.10f) * 0.45f;
    if (f.green()) {
        // Green ground fades in with (g - 15) / 5: at g = 17 the base is scaled by 0.4.
        c = vec3(0.04f, 0.12f, 0.05f) * 0.55f * (f.g - 15.0f) / 5.0f;
        c = glm::mix(c, vec3(0.23f, 0.2f, 0.0f) * 0.5f, smooth(0.2f, 0.9f, n.y * (20.0f - f.g) / 2.0f));
    } else {
        c = glm::mix(c, vec3(0.1f, 0.1f, 0.0f) * 0.3f, smooth(0.7f, 0.9f, n.y));
    }
    struct Layer {
        float weight;
        vec3 colour;
        vec3 scale;
        int what;  // 0: smoothstep(0.7, 0.9, dy); 1: smoothstep(0.1, 0.9, dx); 2: of dx n.y; 3: times n.y
    };
    // Layers run in order, and each adds weight times mix(c, colour, amount). So each layer also
    // adds weight times the colour built so far, and reordering them changes the result.
    const Layer layers[] = {
        {1.0f, vec3(0.05f, 0.1f, 0.0f) * 0.15f, 0.2f * vec3(1, 4, 1), 0},
        {0.5f, vec3(0.95f, 0.0f, 0.0f) * 0.25f, 0.1f * vec3(1, 4, 2), 1},
        {0.25f, vec3(0.95f, 0.95f, 0.0f) * 0.25f, 0.3f * vec3(1, 4, 2), 2},
        {0.15f, vec3(0.1f, 0.25f, 0.1f) * 0.25f, 0.5f * vec3(1, 4, 2), 3},
        {2.05f, vec3(0.95f, 0.95f, 0.4f) * 0.25f, 1.1f * vec3(1, 4, 2), 3},
        {2.05f, vec3(0.95f, 0.95f, 0.9f) * 0.25f, 1.1f * vec3(1, 2, 2), 3},
    };
    for (const Layer& l : layers) {
        const vec4 v = F(pos * l.scale);
        const float mixAmount = l.what == 0   ? smooth(0.7f, 0.9f, v.z)
                                : l.what == 1 ? smooth(0.1f, 0.9f, v.y)
                                : l.what == 2 ? smooth(0.1f, 0.9f, v.y * n.y)
                                              : smooth(0.1f, 0.9f, v.y) * n.y;
        c += l.weight * glm::mix(c, l.colour, mixAmount);
    }
    // Brings the colour down to between 0.02 and 0.04 times itself, varied by a coarse F.
    c *= 0.02f + 0.02f * F(pos * 0.05f * vec3(1, 4, 1)).x;
    float dif = clampf(glm::dot(n, kSun), 0.0f, 1.0f);
    // The shadow is only marched for surfaces facing the sun.
    if (dif > 0.0001f)
        dif *= shadow(pos + 0.01f * n);
    // Back light from the sun's opposite horizontal direction. It fades in with height, from none
    // at y = -100 to full at y = 0.
    const float back = clampf(glm::dot(glm::normalize(vec3(-kSun.x, 0.0f, -kSun.z)), n), 0.0f, 1.0f) *
                       clampf((pos.y + 100.0f) / 100.0f, 0.0f, 1.0f);
    const float dom = clampf(0.5f + 10.5f * n.y, 0.0f, 1.0f);
    const vec3 lin = 2.0f * glm::mix(vec3(0.01f, 0.02f, 0.0f), vec3(0.7f, 0.9f, 1.0f), dom) +
                     20.0f * vec3(1.0f, 0.9f, 0.8f) * dif + 0.35f * back;
    // The green section divides the lit colour by 10 and all other ground by 50; these are the two
    // light divisors the test covers.
    return fog(c * lin / (f.green() ? 10.0f : 50.0f), t);
}

vec3 sky(vec3 ro, vec3 rd)
{
    // The gradient falls with rd.y and goes negative for steep upward rays; the max before the
    // square root in picture handles that.
    vec3 col = 0.2f * vec3(0.4f, 0.65f, 1.0f) - (rd.y / 2.0f) * vec3(0.4f, 0.36f, 0.4f);
    // The cloud layer is a plane at y = 100 and is added only where the ray reaches it ahead of
    // the eye.
    const float t = (100.0f - ro.y) / rd.y;
    if (t > 0.0f) {
        const vec3 p = ro + t * rd;
        col = glm::mix(col, vec3(1.0f, 0.98f, 0.99f), 0.4f * smooth(-0.2f, 0.6f, G(0.0002f * vec2(p.x, p.z))));
    }
    return col;
}

vec4 clouds(const Flight& f, vec3 ro, vec3 rd, float tmin, float tmax)
{
    // Narrows the march to the slab between y = -10 and y = 300 along the ray.
    tmin = std::max(tmin, (-10.0f - ro.y) / rd.y);
    tmax = std::min(tmax, (300.0f - ro.y) / rd.y);
    vec4 sum(0.0f);
    float thickness = 0.0f, t = tmin;
    // At most 128 steps. The march ends once alpha passes 0.995 or t passes tmax.
    for (int i = 0; i < 128; ++i) {
        if (sum.a > 0.995f || t > tmax)
            break;
        const vec3 pos = ro + t * rd;
        const vec4 v = F(pos * 0.003f * vec3(0.6f, 0.6f + f.g / 2.0f, 0.6f) - vec3(0.1f, 1.9f, 0.8f));
        // The vertical profile rises between -60 and 10 and falls between 10 and 500. Its
        // derivative becomes the y part of the density gradient.
        const vec2 h = smoothstepd(-60.0f, 10.0f, pos.y) - smoothstepd(10.0f, 500.0f, pos.y);
        const float rho = 2.0f * v.x + h.x - 1.3f;
        const vec3 gradient = 2.0f * vec3(v.y, v.z, v.w) * vec3(0.6f, 1.0f, 0.6f) * 0.003f + vec3(0.0f, h.y, 0.0f);
        // The step grows as 1.1% of t with a floor of 0.1. In empty space it is stretched further
        // by 1 + 4|rho|.
        float dt = std::max(0.1f, 0.011f * t);
        if (rho > 0.001f) {
            const vec3 n = -glm::normalize(gradient);
            const float dif = clampf(glm::dot(n, kSun), 0.0f, 1.0f);
            const float fre = clampf(1.0f + glm::dot(n, rd), 0.0f, 1.0f);
            const vec3 light = vec3(0.7f, 0.8f, 1.0f) * 0.9f * (0.6f + 0.4f * n.y) +
                               vec3(0.2f, 0.25f, 0.2f) * 0.7f * (0.5f - 0.5f * n.y) +
                               vec3(1.0f, 0.7f, 0.4f) * 4.5f * dif * (1.0f - rho) +
                               vec3(0.8f, 0.7f, 0.5f) * 1.3f * std::pow(fre, 32.0f) * (1.0f - rho);
            const vec3 colour = fog(vec3(0.8f, 0.77f, 0.72f) * clampf(1.0f - 4.0f * rho, 0.0f, 1.0f) * light, t);
            const float alpha = clampf(rho * 0.25f * std::min(dt, tmax - t - dt), 0.0f, 1.0f);
            // Front-to-back compositing: each sample is weighted by the transparency left.
            sum += vec4(colour * alpha, alpha) * (1.0f - sum.a);
            thickness += dt * rho;
        } else {
            dt *= 1.0f + 4.0f * std::abs(rho);
        }
        t += dt;
    }
    // A sun-coloured forward glow is added to rgb only (alpha 0). It scales with the thickness
    // crossed and fades out when that thickness is large.
    if (thickness > 0.0f)
        sum += vec4(vec3(1.0f, 0.6f, 0.4f) * 0.2f * std::pow(clampf(glm::dot(kSun, rd), 0.0f, 1.0f), 32.0f) *
                        std::exp(-0.3f * thickness) * clampf(4.0f * thickness, 0.0f, 1.0f),
                    0.0f);
    return glm::clamp(sum, 0.0f, 1.0f);
}

// The picture at a pixel centre (before the frame's keep and overlays).
vec3 picture(const Flight& f, vec2 fragCoord, vec2 resolution, End& end)
{
    // Maps the pixel so y spans -1..1 and x spans ± the aspect ratio.
    const vec2 p = (2.0f * fragCoord - resolution) / resolution.y;
    vec3 ro, ta;
    // FRAG 79 has three camera segments by time: the default path, a raised target for 10 < g ≤
    // 15, and a raised camera for 15 < g ≤ 20. FRAG 82's camera moves linearly with g.
    if (f.id == 79) {
        const float tau = 10.0f * f.g;
        ro = vec3(1000.0f * std::sin(0.0002f * tau), -99.25f, 5.0f - 100.0f * std::sin(0.2f + 0.00031f * tau));
        ta = vec3(0.0f, -98.25f, ro.z - 45.0f);
        if (f.g > 15.0f && f.g <= 20.0f) {
            ro = vec3(0.0f, -40.25f, 5.0f + 2.0f * (f.g - 15.0f));
            ta = vec3(5.0f, -98.25f, ro.z - 45.0f);
        } else if (f.g > 10.0f && f.g <= 15.0f) {
            ta = vec3(5.0f, -28.25f, ro.z - 25.0f);
        }
    } else {
        ro = vec3(-30.0f * f.g, -99.25f + f.g, 5.0f + 2.0f * f.g);
        ta = vec3(ro.x, ro.y + 1.0f, ro.z - 45.0f);
    }
    const vec3 w = glm::normalize(ta - ro);
    const vec3 u = glm::normalize(glm::cross(w, vec3(0, 1, 0)));
    const vec3 v = glm::normalize(glm::cross(u, w));
    // The ray in the camera basis, with focal length 1.5.
    const vec3 rd = glm::mat3(u, v, w) * glm::normalize(vec3(p, 1.5f));

    vec3 col = sky(ro, rd);
    // Leaves sky as the colour unless march returns a positive t.
    const float t = march(ro, rd, end);
    if (t > 0.0f) {
        const vec3 pos = ro + t * rd;
        col = surface(f, pos, normal(f, vec2(pos.x, pos.z)), t);
    }
    // Clouds are marched up to the terrain hit, or to 5000 where no terrain was hit.
    const vec4 c = clouds(f, ro, rd, 0.0f, t > 0.0f ? t : 5000.0f);
    col = col * (1.0f - c.a) + vec3(c) / 1.5f;
    col += 0.25f * vec3(1.0f, 0.4f, 0.2f) * std::pow(clampf(glm::dot(kSun, rd), 0.0f, 1.0f), 4.0f);
    // 1.5 times exposure, then a square-root curve.
    col = glm::sqrt(glm::max(1.5f * col, 0.0f));  // the sky term goes negative for steep rays

    // Grade: a mix of linear and smoothstep-like contrast, a 0.92 power on green, a tint, a blue
    // lift, then a move toward grey. For FRAG 82 at g = 12 the amount is 0.015 - 0.12 = -0.105, so
    // mix pushes away from grey.
    const float a = f.id == 79 ? 0.15f : 0.25f;
    col = a * col + 0.85f * col * col * (3.0f - 2.0f * col);
    col = vec3(col.r, std::pow(std::max(col.g, 0.0f), 0.92f), col.b);
    col *= vec3(1.02f, 0.99f, 0.99f);
    col.b = (col.b + 0.1f) / 1.1f;
    col = glm::mix(col, vec3(col.g), f.id == 79 ? 0.015f : 0.015f - f.g / 100.0f);
    col = glm::clamp(col, 0.0f, 1.0f);
    const vec2 q = fragCoord / resolution;
    // 16 qx qy (1-qx)(1-qy) is 1 at the centre and 0 at the edges; the 0.05 power keeps the
    // vignette factor between 0.5 and 1.
    return col * (0.5f + 0.5f * std::pow(16.0f * q.x * q.y * (1.0f - q.x) * (1.0f - q.y), 0.05f));
}

}  // namespace terrain

// ---------------------------------------------------------------------------------------
// Fractal flights (FRAG 76 and 81)

namespace fractal {

// FRAG 76 always uses Frag76; FRAG 81 picks a variant from its show time.
enum class Variant { Frag76, W1, W4, W2, W3, W0 };

struct Flight {
    int id;   // 76 or 81
    float g;  // iGlobalTime
    float G = 0.0f;
    Variant variant = Variant::Frag76;
    vec3 A{0.0f}, L{0.0f}, O{0.0f};
    float det = 0.0f;

    // Derives the formula time G and the variant once per pixel. Example: FRAG 76 at g = 35 gives
    // G = 135. FRAG 81 at g = 108 gives W4 (above 100, not above 120) and the pale ambient colour,
    // since g > 100.
    Flight(int program, float globalTime) : id(program), g(globalTime)
    {
        G = id == 76 ? g + 100.0f : g;
        if (id == 81)
            variant = G > 120.0f   ? Variant::W1
                      : G > 100.0f ? Variant::W4
                      : G > 60.0f  ? Variant::W2
                      : G > 50.0f  ? Variant::W3
                                   : Variant::W0;
        A = g > 100.0f ? vec3(0.4f, 0.8f, 1.0f) : id == 76 ? vec3(1.0f, 0.5f, 0.2f) : vec3(0.2f, 0.5f, 1.0f);
    }
};

// turn rotates by -a (clockwise). glslMod follows GLSL mod for negative x: glslMod(-1, 8) = 7.
vec2 turn(vec2 v, float a) { return {v.x * std::cos(a) + v.y * std::sin(a), -v.x * std::sin(a) + v.y * std::cos(a)}; }
float glslMod(float x, float y) { return x - y * std::floor(x / y); }

// Folds x and z with |p + a| - |p + b| - p and leaves y and w alone. With a = 1, b = -1, values
// inside [-1, 1] stay and 1.5 becomes 0.5.
vec4 fold(vec4 p, float a, float b)
{
    p.x = std::abs(p.x + a) - std::abs(p.x + b) - p.x;
    p.z = std::abs(p.z + a) - std::abs(p.z + b) - p.z;
    return p;
}

// Scales all four components by 2 / clamp(q, lo, hi); w tracks the total scale for the distance at
// de. Example: q = 0.5 in [0.015, 1] scales by 4.
vec4 invert(vec4 p, float q, float lo, float hi) { return 2.0f * p / clampf(q, lo, hi); }

// One iteration of the mountain fractal. The variants differ in fold limits, y offset, inversion
// bounds and rotation angle, and all then share the inversion by x² + z², the offset and the xy
// rotation.
vec4 mountain(const Flight& f, vec4 p)
{
    const float G = f.G;
    float offsetY = 0.5f, lo = 0.015f, hi = 1.0f, angle = 0.1f + G / 100.0f;
    vec3 offset(1.5f, 0.5f, 0.8f);
    switch (f.variant) {
    case Variant::Frag76:
    case Variant::W1:
        p = fold(p, 1.0f + 0.02f * std::sin(0.005f * G * p.x + 0.01f * p.y),
                 -1.0f + 0.02f * std::cos(0.005f * G * p.x));
        hi = 2.0f * std::sin(G / 100.0f);
        angle = 0.1f + G / 5000.0f;
        break;
    case Variant::W4:
        p = fold(p, 1.0f + 0.04f * std::sin(0.5f * G + 0.5f * p.x + 0.5f * p.y),
                 -1.0f + 0.05f * std::cos(0.5f * G + 0.5f * p.x));
        p.y += 0.001f * std::cos(G + p.x * p.y);
        offsetY = 0.25f + 0.2f * std::sin(G / 10.0f + p.x * p.y);
        hi = 2.0f * std::sin(G / 100.0f);
        angle = 0.1f + G / 5000.0f;
        break;
    case Variant::W2:
        p = fold(p, 1.5f + 0.02f * std::sin(0.01f * G * p.z), -1.5f + 0.1f * std::cos(0.01f * G * p.z));
        break;
    case Variant::W3:
        p = fold(p, 2.5f + 0.4f * std::sin(0.1f * G * p.z), 2.5f + 0.1f * std::sin(0.1f * G * p.z));
        break;
    case Variant::W0:
        p = fold(p, 1.5f + 0.1f * std::sin(0.1f * G * p.z), -1.5f + 0.1f * std::sin(0.01f * G * p.z));
        lo = 0.15f;
        offset.x = 0.5f;
        angle = 0.9f;
        break;
    }
    offset.y = offsetY;
    p = invert(p, p.x * p.x + p.z * p.z, lo, hi);
    p -= vec4(offset, 0.0f);
    const vec2 xy = turn(vec2(p.x, p.y), angle);
    return {xy, p.z, p.w};
}

// One iteration of the snow fractal. After the fold, the inversion uses x² + y² with bounds [0.5,
// 1] past G = 20, and x² + y z with [0.15, 1] before it.
vec4 snow(const Flight& f, vec4 p)
{
    const float G = f.G;
    switch (f.variant) {
    case Variant::Frag76:
        p = fold(p, 1.5f + 0.2f * std::sin(0.0001f * G * p.z), -1.5f + 0.1f * std::cos(0.01f * G * p.z));
        break;
    case Variant::W1:
    case Variant::W4:
    case Variant::W2:
        p = fold(p, 1.5f + 0.2f * std::sin(0.01f * G * p.z), -1.5f + 0.1f * std::cos(0.01f * G * p.z));
        break;
    case Variant::W3: {
        p = fold(p, 2.5f + 0.1f * std::sin(0.1f * G + 0.4f * p.z + 0.1f * p.x),
                 -2.5f + 0.1f * std::sin(0.11f * G + 0.1f * p.z + 0.1f * p.x));
        p.x += 0.8f;
        p.y += 0.2f * std::cos((p.x - (G - 50.0f)) / 10.0f);
        const vec2 xz = turn(vec2(p.x, p.z), 0.2f);
        p.x = xz.x;
        p.z = xz.y;
        p.z -= 4.0f - 0.8f * (G - 50.0f);
        break;
    }
    case Variant::W0:
        p = fold(p, 1.5f + 0.1f * std::cos(0.1f * G + p.z), -1.5f + 0.1f * std::sin(0.1f * G + p.z));
        break;
    }
    if (G > 20.0f) {
        p = invert(p, p.x * p.x + p.y * p.y, 0.5f, 1.0f);
        p -= vec4(1.5f, 0.5f, 0.8f, 0.0f);
    } else {
        p = invert(p, p.x * p.x + p.y * p.z, 0.15f, 1.0f);
        p -= vec4(0.5f, 0.5f, 0.8f, 0.0f);
    }
    const vec2 xy = turn(vec2(p.x, p.y), 0.5f);
    return {xy, p.z, p.w};
}

// (distance, 1 for the snow layer)
vec2 de(const Flight& f, vec3 P)
{
    // Mirrors z into [0, 4] with period 8: z = 10 and z = 6 both map to 2.
    vec3 Q = P;
    Q.z = std::abs(4.0f - glslMod(P.z, 8.0f));
    vec4 p(Q, 1.5f);
    for (int i = 0; i < 8; ++i)
        p = mountain(f, p);
    // The box distance of (y, z) past 4, divided by the scale carried in w, bounded below by the
    // plane x = -4 through -Q.x - 4.
    const float dm = std::max(-Q.x - 4.0f, glm::length(glm::max(vec2(0.0f), vec2(p.y, p.z) - 4.0f)) / p.w);
    p = vec4(Q, 1.5f);
    for (int i = 0; i < 8; ++i)
        p = snow(f, p);
    // FRAG 81 keeps a margin of 0.5 in the snow's box distance; FRAG 76 has none.
    const float m = f.id == 76 ? 0.0f : 0.5f;
    const float ds = std::max(-Q.x - 4.0f, glm::length(glm::max(vec2(m), vec2(p.y, p.z) - 3.0f)) / p.w);
    const float d = std::min(dm, ds);
    // The flag is 1 where the snow distance is within 0.001 of the minimum, so ties count as snow.
    return {d, std::abs(d - ds) < 0.001f ? 1.0f : 0.0f};
}

// Returns the camera's path point for parameter s. It also sets the flight's light direction L and
// origin offset O, which depend only on variant and G, so both calls from picture leave the same
// values.
vec3 path(Flight& f, float s)
{
    const float G = f.G;
    switch (f.variant) {
    case Variant::Frag76:
        f.L = glm::normalize(vec3(1.1f, -0.55f, -0.5f + G / 30.0f));
        f.O = vec3(-0.6f, 0.8f + std::sin(G / 10.0f), 0.4f + G / 10.0f);
        return {0.1f * std::abs(std::sin(0.02f * s)), 0.5f * std::abs(1.0f - std::sin(0.006f * s)),
                4.0f * std::abs(std::cos(0.025f * s))};
    case Variant::W1:
        f.L = glm::normalize(vec3(0.5f + (G < 132.0f ? (G - 132.0f) / 4.0f : 0.0f), -0.45f, 0.2f));
        f.O = vec3(-1.1f, 0.3f, 0.5f + G / 50.0f);
        return {0.5f, 0.5f * std::abs(1.0f - std::sin(0.006f * s)), -1.5f + s / 1000.0f + G / 100.0f};
    case Variant::W4:
        f.L = glm::normalize(vec3(-0.2f, -0.45f, -1.2f));
        f.O = vec3(-1.1f, 0.3f, 0.4f + G / 100.0f);
        return {0.5f, 0.5f * std::abs(1.0f - std::sin(0.006f * s)), 2.0f * std::abs(std::cos(0.25f * s))};
    case Variant::W2:
    case Variant::W3:
        if (f.variant == Variant::W2) {
            f.L = glm::normalize(vec3(-1.1f, 0.55f, -0.5f + 2.0f * G));
            f.O = vec3(-1.1f, 0.8f - (G - 60.0f) / 10.0f, 0.4f);
        } else {
            f.L = glm::normalize(vec3(1.1f, 0.55f - (G - 50.0f), -0.5f + G / 4.0f));
            f.O = vec3(-1.1f, 0.3f, 0.4f);
        }
        return {0.1f * std::abs(std::sin(0.02f * s)), 0.5f * std::abs(1.0f - std::sin(0.006f * s)),
                4.0f * std::abs(std::cos(0.025f * s))};
    case Variant::W0:
        f.L = glm::normalize(vec3(1.1f, 0.55f, 1.0f));
        f.O = vec3(-1.0f, 0.2f, 0.4f);
        return {-0.02f * std::sin(2.0f * s), 0.1f * (1.0f - std::sin(0.6f * s)), -6.0f * std::cos(0.25f * s)};
    }
    return {};
}

vec3 normalAt(const Flight& f, vec3 p)
{
    // Central differences with step det. det is set during picture's march, so this must run after
    // it.
    const vec3 ex(f.det, 0, 0), ey(0, f.det, 0), ez(0, 0, f.det);
    return glm::normalize(
        vec3(de(f, p + ex).x - de(f, p - ex).x, de(f, p + ey).x - de(f, p - ey).x, de(f, p + ez).x - de(f, p - ez).x));
}

vec3 shade(const Flight& f, vec3 p, vec3 r, vec3 n, float flag)
{
    const vec3 LC(1.0f, 0.97f, 0.93f);
    // Marches from p toward -L for up to 50 steps, stopping past s = 1 or on contact; sh is then
    // clamped to [0.1, 1].
    float sh = 1.0f, s = 2.0f * f.det, dist = 10.0f;
    for (int i = 0; i < 50 && s < 1.0f && dist > 0.0001f; ++i) {
        dist = de(f, p - s * f.L).x;
        sh = std::min(sh, std::max(50.0f * dist / s, 0.0f));
        s += std::max(0.01f, dist);
    }
    sh = clampf(sh, 0.1f, 1.0f);
    // Five samples along the normal at h = 0.001 i², weighted 13, 1.3, 0.13 and so on; gaps
    // shorter than h darken the occlusion.
    float total = 0.0f, weight = 13.0f;
    for (int i = 0; i < 5; ++i) {
        const float h = 0.001f * float(i * i);
        total -= (de(f, p + h * n).x - h) * weight;
        weight *= 0.1f;
    }
    const float ao = clampf(1.0f - 5.0f * total, 0.0f, 1.0f);

    vec3 v = p;
    // The orbit trap repeats z with period 4 for FRAG 76 and 8 for FRAG 81. It runs 15 mountain
    // iterations with w = 0; es sums exp(-10 / |change in length|) and ot keeps the closest
    // approach of the length to 7.
    v.z = f.id == 76 ? std::abs(2.0f - glslMod(p.z, 4.0f)) : std::abs(4.0f - glslMod(p.z, 8.0f));
    float es = 0.0f, len = 0.0f, ot = 1000.0f;
    for (int i = 0; i < 15; ++i) {
        v = vec3(mountain(f, vec4(v, 0.0f)));
        const float previous = len;
        len = glm::length(v);
        es += std::exp(-10.0f / std::abs(len - previous));
        ot = std::min(ot, std::abs(len - 7.0f));
    }

    float diff = std::max(0.0f, glm::dot(f.L, -n)) * sh * 2.0f;
    vec3 amb = std::max(0.5f, glm::dot(r, -n)) * 0.45f * f.A;
    float specular = std::pow(std::max(0.0f, glm::dot(r, -glm::reflect(f.L, n))) * sh, 15.0f) * 0.65f;
    vec3 c;
    // The mountain takes a colour per variant. FRAG 81's snow between G 50 and 60 glows with no
    // diffuse or specular light. Any other snow gets a flat colour and a squared specular.
    if (flag < 0.5f) {
        const float g = 0.3f * std::pow(std::max(0.0f, 1.0f - ot), 5.0f);
        float k;
        switch (f.variant) {
        case Variant::Frag76:
            specular = 0.1f;
            amb = vec3(0.2f, 0.1f, 0.1f);
            k = std::pow(0.12f * es, 1.5f);
            c = glm::mix(vec3(k * k / 2.0f, k, k * k / 2.0f), vec3(k / 2.0f, k, k / 4.0f), 0.5f) + 0.1f + g;
            break;
        case Variant::W1:
            specular = 0.1f;
            amb = vec3(0.2f, 0.1f, 0.1f);
            k = std::pow(0.12f * es, 1.5f);
            c = glm::mix(vec3(k * k, k * k, k), vec3(k / 4.0f, k / 2.0f, k), 0.5f) + 0.1f + g;
            break;
        case Variant::W4:
            specular = 0.0f;
            amb = vec3(1.0f, 0.3f, 0.1f);
            k = std::pow(0.09f * es, 5.5f);
            c = glm::mix(vec3(k * k, 0.2f * k, 0.0f), vec3(k, k / 3.8f, k / 6.0f), 0.501f * es) + 0.01f +
                glm::mix(vec3(k * k, k * k, 0.0f), vec3(k / 3.0f, k / 3.8f, k / 8.0f), 0.01f * ot) + 0.01f + g;
            break;
        case Variant::W2:
        case Variant::W3:
            k = std::pow(0.2f * es, 1.5f);
            c = glm::mix(vec3(k, k * k, k * k), vec3(k, k, k), 0.5f) + 0.1f + g;
            break;
        case Variant::W0:
            k = std::pow(0.1f * es, 1.5f);
            c = glm::mix(vec3(0.0f, k * k, k * k), vec3(k, k / 2.0f, k / 6.0f), 0.5f) + 0.1f + g;
            break;
        }
    } else if (f.id == 81 && f.G > 50.0f && f.G < 60.0f) {
        c = vec3(10.4f * ot, 10.0f * ot, 1.9f * es);
        specular = 0.0f;
        amb = vec3(0.006f, 0.005f, 0.009f);
        diff = 0.0f;
    } else {
        c = f.id == 76 ? vec3(0.25f, 0.2f, 0.2f) : vec3(0.4f, 0.8f, 1.0f);
        specular *= specular;
    }
    return c * ao * (amb + diff * LC) + specular * LC;
}

// The graded picture at a pixel centre; layer tells what the ray shaded: -1 the background,
// 0 the mountain, 1 the snow.
vec3 picture(int id, float g, vec2 fragCoord, vec2 resolution, int& layer)
{
    Flight f(id, g);
    const vec3 LC(1.0f, 0.97f, 0.93f);
    // u.x spans [-1, 1] and y is scaled by the aspect: 96x54 gives y in [-0.5625, 0.5625].
    vec2 u = 2.0f * fragCoord / resolution - 1.0f;
    u.y *= resolution.y / resolution.x;
    vec3 r = glm::normalize(vec3(0.8f * u.x, 0.8f * u.y, 1.0f));
    // Two path points 0.7 apart give the heading a that steers the view.
    const float s0 = 2.0f + 0.2f * f.G;
    const vec3 go = path(f, s0);
    const vec3 ahead = path(f, s0 + 0.7f);
    const vec3 a = glm::normalize(ahead - go);
    const float dz = ahead.z - go.z;
    // Roll by the sideways offset, times min(1, |dz|), the sign of dz and 0.7; then pitch by 1.7
    // a.y, then yaw by atan2(a.x, a.z).
    vec2 t = turn(vec2(r.x, r.y), (ahead.x - go.x) * std::min(1.0f, std::abs(dz)) *
                                      (dz > 0.0f   ? 1.0f
                                       : dz < 0.0f ? -1.0f
                                                   : 0.0f) *
                                      0.7f);
    r = vec3(t, r.z);
    t = turn(vec2(r.y, r.z), 1.7f * a.y);
    r = vec3(r.x, t);
    t = turn(vec2(r.x, r.z), std::atan2(a.x, a.z));
    r = vec3(t.x, r.y, t.y);
    const vec3 from = f.O + go;

    float total = 0.0f, glow = 0.0f;
    vec2 d(1.0f, 0.0f);
    vec3 P = from;
    // At most 100 steps, ending when d drops below det or total reaches 30. det is updated after
    // each estimate, so the test uses det from the previous distance.
    for (int i = 0; i < 100 && d.x > f.det && total < 30.0f; ++i) {
        P = from + total * r;
        d = de(f, P);
        f.det = 0.0001f * (1.0f + 5.0f * total);
        total += d.x;
        // Near misses under 0.015 add glow, weakened by exp(-total).
        if (d.x < 0.015f)
            glow += std::max(0.0f, 0.015f - d.x) * std::exp(-total);
    }
    const float l = std::max(0.0f, glm::dot(-r, f.L));
    const vec3 B = f.A * (id == 76 ? 0.5f : 0.3f) * std::max(0.4f, l);
    vec3 colour;
    layer = -1;
    // A hit is a converged march, or one that ran out of steps within 3 units. layer then takes
    // the de flag, and the point is moved back by |d - det| before shading.
    if (d.x < f.det || total < 3.0f) {
        layer = int(d.y);
        P -= std::abs(d.x - f.det) * r;
        colour = shade(f, P, r, normalAt(f, P), d.y);
        // Fades toward the background B by 1 - exp(-0.15 total^1.5): total = 4 gives about 0.70.
        colour = glm::mix(colour, B, 1.0f - std::exp(-0.15f * std::pow(total, 1.5f)));
    } else {
        colour = B;
        // Background stars: seven iterations of abs(v) / dot(v, v) - 0.9. Brightness is capped at
        // 5³ * 0.0025 = 0.3125.
        vec3 v = (3.0f * r + vec3(1.3f, 2.5f, 1.25f)) * 1.3f;
        for (int i = 0; i < 7; ++i)
            v = glm::abs(v) / glm::dot(v, v) - 0.9f;
        colour += std::min(1.0f, std::pow(std::min(5.0f, glm::length(v)), 3.0f) * 0.0025f);
    }
    colour += glow * (0.5f + 0.5f * l) * LC * 0.7f +
              LC * 0.5f * std::pow(l, 25.0f) * std::exp(0.02f * std::min(30.0f, total));
    colour = glm::clamp(colour, 0.0f, 1.0f);
    // A 0.95 power and a 0.9 scale, then the colour is kept at 81% against a grey of its own
    // length.
    colour = glm::pow(colour, vec3(0.95f)) * 0.9f;
    return glm::mix(vec3(glm::length(colour)), colour, 0.81f);
}

}  // namespace fractal

// ---------------------------------------------------------------------------------------
// Galaxy (FRAG 77)

namespace galaxy {

// A hash through the cosine of large arguments; the galaxy test's wider tolerance allows for how
// CPU and GPU differ on it.
float h(float n) { return fractf(std::cos(n) * 41415.92653f); }

// Value noise with cubic smoothing; the lattice offsets for x, y and z are 1, 57 and 113.
float N(vec3 x)
{
    const vec3 c = glm::floor(x);
    const vec3 f = x - c;
    const vec3 w = f * f * (3.0f - 2.0f * f);
    const float n = c.x + 57.0f * c.y + 113.0f * c.z;
    const float lower = mixf(mixf(h(n), h(n + 1.0f), w.x), mixf(h(n + 57.0f), h(n + 58.0f), w.x), w.y);
    const float upper = mixf(mixf(h(n + 113.0f), h(n + 114.0f), w.x), mixf(h(n + 170.0f), h(n + 171.0f), w.x), w.y);
    return mixf(lower, upper, w.z);
}

// Each column is twice the matching column of terrain::m3.
const glm::mat3 M(0.0f, 1.6f, 1.2f, -1.6f, 0.72f, -0.96f, -1.2f, -0.96f, 1.28f);

// Four octaves weighted 0.5, 0.25, 0.1666 and 0.0834, which sum to 1.
float S(vec3 p)
{
    const vec3 p1 = 1.2f * (M * p);
    const vec3 p2 = 1.3f * (M * p1);
    const vec3 p3 = 1.4f * (M * p2);
    return 0.5f * N(p) + 0.25f * N(p1) + 0.1666f * N(p2) + 0.0834f * N(p3);
}

// Six samples with five domain steps between them. The sum is divided by a fixed constant, not by
// the amplitudes' total.
float Fb(vec3 p)
{
    const float amplitudes[] = {1.2f, 1.14f, 0.969f, 0.72675f, 0.3270375f, 0.114463125f};
    const float steps[] = {1.149f, 1.41f, 1.51f, 1.21f, 1.41f};
    float sum = 0.0f;
    for (int i = 0; i < 6; ++i) {
        sum += amplitudes[i] * N(p);
        if (i < 5)
            p = (M * p) * steps[i];
    }
    return sum / 4.4627875f;
}

// Rotates by +a, the opposite sense of fractal::turn.
vec2 turnCcw(vec2 v, float a) { return {v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a)}; }

// The picture times the fade, at a pixel centre.
vec3 picture(float g, vec2 fragCoord, vec2 resolution)
{
    // tau = g / 10. The eye's z swings with cos((tau - 1.4) / 2), and the camera always looks at
    // the origin.
    const float tau = 0.1f * g;
    const vec3 E(500.0f, 850.0f, -2000.0f * std::cos((tau - 1.4f) / 2.0f));
    const vec3 w = glm::normalize(-E);
    const vec3 u = glm::normalize(glm::cross(w, vec3(std::sin(0.34f), std::cos(0.34f), 0.0f)));
    const vec3 v = glm::normalize(glm::cross(u, w));
    const vec2 xy = 2.0f * fragCoord / resolution - 1.0f;
    const vec3 r = glm::normalize(xy.x * u + xy.y * v + 1.6f * w);
    // The cosine between the ray and the direction to the origin, floored at 0; its high powers
    // make the core glow.
    const float s = clampf(glm::dot(glm::normalize(-E), r), 0.0f, 1.0f);

    vec3 colour = 1.2f * glm::min(vec3(1.0f), vec3(2.0f, 1.0f, 0.5f) * std::pow(s, 100.0f)) +
                  0.3f * vec3(0.8f, 0.9f, 1.2f) * std::pow(s, 8.0f);
    // A star mask: the product of S to the 7th and 8th powers picks out rare bright points.
    const float z = 85.5f * std::pow(S(312.0f * r), 7.0f) * std::pow(S(440.3f * vec3(r.z, r.x, r.y)), 8.0f);
    const vec3 q1 = 1500.0f * r + vec3(831.0f - 30.0f * tau, 321.0f, 1000.0f);
    colour += vec3(0.4f, 0.5f, 1.0f) * (S(0.0035f * q1) - 0.5f);
    const vec3 q2 = q1 + vec3(831.0f - 33.0f * tau, 321.0f, 999.0f);
    colour += vec3(0.6f, 0.3f, 0.6f) * 10.0f * std::pow(S(0.0045f * q2), 10.0f);
    const vec3 q3 = q2 + vec3(3831.0f - 39.0f * tau, 221.0f, 999.0f);
    colour += 0.03f * vec3(0.6f, 0.0f, 0.0f) * 10.0f * std::pow(S(0.0145f * q3), 2.0f);
    colour += z * Fb(0.0021f * (1500.0f * r + vec3(831.0f, 321.0f, 999.0f)));

    const vec2 shift(100.0f * tau, 180.0f * tau);
    vec4 acc(0.0f);
    // Where the ray meets y = 0. The disc is marched only when that point lies within radius 1800.
    const vec3 plane = E - (E.y / r.y) * r;
    const float R0 = glm::length(vec2(plane.x, plane.z)) / 1000.0f;
    if (R0 < 1.8f) {
        // Twenty slices from y = 80 down to y = -72, in steps of 8, composited front to back until
        // alpha passes 0.999. Slices beyond radius 999 are skipped.
        for (int q = 10; q >= -9 && acc.a <= 0.999f; --q) {
            vec3 P = E + ((8.0f * float(q) - E.y) / r.y) * r;
            const float see = glm::dot(glm::normalize(P), glm::normalize(E));
            const vec3 shine = glm::mix(vec3(1.3f, 1.2f, 1.2f), vec3(0.0f), smooth(0.0f, 1.0f, see));
            const float R = glm::length(vec2(P.x, P.z)) / 999.0f;
            if (R > 1.0f)
                continue;
            // The swirl angle 3R - tau turns outer parts further and turns the whole disc with
            // time.
            const vec2 xz = turnCcw(vec2(P.x, P.z), 3.0f * R - tau);
            P = vec3(xz.x, P.y, xz.y);
            P = (P + vec3(831.0f + shift.x, 321.0f + float(q) * mixf(250.0f, 50.0f, R) - 0.2f * shift.x,
                          1330.0f + shift.y)) *
                mixf(0.0025f, 0.0028f, R);
            float alpha = smooth(0.5f, 1.0f, Fb(P)) * 1.3f * std::pow(smooth(1.0f, 0.0f, R), 0.3f);
            const vec3 dust = glm::mix(vec3(2.0f, 1.3f, 1.0f), vec3(0.1f, 0.2f, 0.3f), std::pow(R, 0.5f));
            const vec3 c =
                glm::mix(dust, shine, alpha) + vec3(1.0f, 0.6f, 0.3f) * 2.0f * std::pow(N(21.40f * P), 22.0f) +
                vec3(1.0f, 1.0f, 0.7f) * 3.0f * std::pow(N(26.55f * P), 34.0f) - std::pow(N(11.55f * P), 14.0f);
            alpha *= 1.0f - acc.a;
            acc += vec4(c * alpha, alpha);
        }
        // A second set of twenty slices, from y = 0 to 76 within radius 200. It adds only alpha,
        // darkening without colour.
        for (int q = 0; q < 20 && acc.a <= 0.999f; ++q) {
            vec3 P = E + ((4.0f * float(q) - E.y) / r.y) * r;
            const float R = glm::length(vec2(P.x, P.z)) / 200.0f;
            if (R > 1.0f)
                continue;
            const vec2 xz = turnCcw(vec2(P.x, P.z), 3.2f * R - 1.1f * tau);
            P = vec3(xz.x, P.y, xz.y);
            P += vec3(831.0f + shift.x, 321.0f + float(q) * mixf(250.0f, 50.0f, R) - 0.2f * shift.x, 1330.0f + shift.y);
            float alpha = (0.1f + smooth(0.6f, 1.0f, Fb(P))) * 1.2f *
                          (std::pow(smooth(1.0f, 0.0f, R), 0.72f) - std::pow(smooth(1.0f, 0.0f, 1.875f * R), 0.2f));
            alpha *= 1.0f - acc.a;
            acc.a += alpha;
        }
    }
    // Blends between the two s terms below. Its lower edge, 1 - 0.45 R0, moves with the radius
    // where the ray crosses the plane.
    const float e = smooth(1.0f - 0.45f * R0, 1.0f, acc.a);
    // Divides out the accumulated alpha; 0.0001 keeps acc.a = 0 finite.
    vec3 rgb = vec3(acc) / (acc.a + 0.0001f);
    rgb = rgb - 0.2f * vec3(0.8f, 0.75f, 0.7f) * std::pow(s, 10.0f) * e +
          0.2f * vec3(1.2f) * std::pow(s, 5.0f) * (1.0f - e);
    colour = glm::mix(colour, rgb, acc.a);
    // Scaled by g/100, so g = 58 gives 0.58.
    colour = (g / 100.0f) * glm::mix(colour, vec3(0.3f, 0.5f, 0.9f),
                                     29.0f * (std::pow(s, 50.0f) - std::pow(s, 60.0f)) / (2.0f + 9.0f * std::abs(r.y)));
    const vec2 q = fragCoord / resolution;
    // At the centre the product is 1/16; times 100 that is 6.25, whose root 2.5 gives a factor of
    // 1.125.
    colour *= 0.5f + 0.25f * std::pow(100.0f * q.x * q.y * (1.0f - q.x) * (1.0f - q.y), 0.5f);
    // The fade-in: g = 40 gives 0.5, the half-faded first frame, and g = 50 or later gives 1.
    return colour * clampf((g - 30.0f) / 20.0f, 0.0f, 1.0f);
}

}  // namespace galaxy

// ---------------------------------------------------------------------------------------
// Earth from orbit (FRAG 78), for rays that miss the ground: atmosphere, moon, glare, exposure

namespace earth {

constexpr float kPi = 3.14159265359f;
// Lengths carry a factor of 0.5 and kBeta is divided by it, so the optical depths, which are their
// products, do not change.
constexpr float R = 6378.15f * 0.5f;
constexpr float kTop = R + 20.0f * 0.5f;
constexpr float HR = 0.7994f * 0.5f;
constexpr float HM = 1.2f * 0.5f;
const vec3 kBeta = vec3(1.30126e-2f, 3.04053e-2f, 7.42317e-2f) / 0.5f;
const vec3 kSun(0.0f, 1.0f, 0.0f);
constexpr float kSunDistance = 1.49e+8f * 0.5f;
constexpr float kSunRadius = 6.955e+5f * 0.5f;
const vec3 kMoon(384400.0f * 0.5f, 0.0f, 0.0f);
constexpr float kMoonRadius = 1738.14f * 0.5f;
// The marker hits returns when the line misses the sphere.
constexpr float kFarHit = 1000000.0f;

float glslMod(float x, float y) { return x - y * std::floor(x / y); }

// Line-sphere intersection for a sphere at the origin, with d of unit length. Returns (near, far)
// parameters, which are negative behind o. Example: o = (0, 0, -10), d = +z, r = 2 gives (8, 12).
vec2 hits(vec3 o, vec3 d, float r)
{
    const float q = glm::dot(-o, d);
    const vec3 c = o + q * d;
    const float delta2 = glm::dot(c, c);
    if (delta2 > r * r)
        return vec2(kFarHit);
    const float h = std::sqrt(r * r - delta2);
    return {q - h, q + h};
}

// The earth's shadow is the cylinder of radius R behind the earth, on the side away from kSun.
bool inShadow(vec3 p)
{
    const vec3 offAxis = p - glm::dot(p, kSun) * kSun;
    return glm::dot(p, kSun) < 0.0f && glm::dot(offAxis, offAxis) < R * R;
}

// Rotation about the y axis.
vec3 rot(vec3 v, float a)
{
    return {v.x * std::cos(a) - v.z * std::sin(a), v.y, v.x * std::sin(a) + v.z * std::cos(a)};
}

// The point on the sphere of radius r whose tangent line passes through p, on the up side; it lies
// r²/|p| along p.
vec3 tangentPoint(vec3 p, float r, vec3 up)
{
    const vec3 t = glm::normalize(p);
    const float e = r * r / glm::length(p);
    const float h = std::sqrt(r * r - e * e);
    return t * e + h * glm::normalize(glm::cross(t, glm::cross(up, t)));
}

// Solves Kepler's equation for the eccentric anomaly with three Newton steps from E = M. Returns
// the orbit position in the x-y plane.
vec3 orbit(float minRadius, float period, float ecc, float time)
{
    const float M = 2.0f * kPi / period * time;
    float E = M;
    for (int i = 0; i < 3; ++i)
        E -= (E - ecc * std::sin(E) - M) / (1.0f - ecc * std::cos(E));
    const float p = minRadius * (1.0f + ecc);
    const float a = p / (1.0f - ecc * ecc), b = p / std::sqrt(1.0f - ecc * ecc);
    const float u = a * (std::cos(E) - ecc), v = b * std::sin(E);
    return {-v, u, 0.0f};
}

// The defaults are the camera of the default shot.
struct Camera {
    vec3 eye{0.0f, 0.0f, 2.0f};
    glm::mat3 matrix{1.0f};
    float fade = 1.0f, tanHalfFov = 0.06f, exposure = 0.6f;
};

// The shots the show reaches (0, 1, 3, 4) and the default one (7).
Camera camera(float tau)
{
    Camera cam;
    // slot = floor(tau/10) mod 8, c is the time within the shot, and x = c/10. The fade is the
    // square of min(1, 5 - |c - 5|): tau = 10.5 gives 0.5, so fade 0.25.
    const int slot = int(glslMod(std::floor(tau / 10.0f), 8.0f));
    const float c = glslMod(tau, 10.0f);
    const float x = c / 10.0f;
    const float x6 = std::pow(x, 5.0f) * (6.0f - 5.0f * x);
    const float shot = std::min(1.0f, 5.0f - std::abs(10.0f * fractf(tau / 10.0f) - 5.0f));
    cam.fade = shot * shot;
    vec3 centre(0.0f);
    float roll = 0.0f;
    vec2 offset(0.0f);
    switch (slot) {
    case 0:
        cam.eye = rot(vec3(5.421999931f, -0.140298634f, -3.804290771f) * 500.0f, 0.0603f * kPi);
        centre = rot(vec3(5.581956386f, 0.285743594f, -2.913840293f) * 500.0f, 0.0603f * kPi);
        cam.tanHalfFov = 0.3f;
        cam.exposure = 0.5f;
        offset = vec2(-0.84f, -0.28f);
        break;
    // The eye turns about the axis through centre, by x times 0.12 pi, using Rodrigues' rotation
    // formula.
    case 1: {
        const vec3 e0 = vec3(-5.704154491f, -0.459553778f, -3.58820796f) * 500.0f;
        const vec3 c0 = vec3(-5.828063488f, -0.007100194f, -2.705070018f) * 500.0f;
        centre = e0 + (c0 - e0) * 0.8f;
        const vec3 k = glm::normalize(centre);
        const vec3 v = e0 - centre;
        const float a = x * 0.12f * kPi;
        cam.eye = centre + v * std::cos(a) + glm::cross(k, v) * std::sin(a) + k * glm::dot(k, v) * (1.0f - std::cos(a));
        cam.tanHalfFov = 0.05f;
        roll = (-0.2f - 0.1f * x) * kPi;
        cam.exposure = 0.8f;
        break;
    }
    // The radius rises from R + 2.5 to R + 2002.5 along the eased a2. The eye slides along the
    // tangent line toward the sun, and the view swings toward the limb as a2 grows.
    case 3: {
        const float y = clampf((x - 0.3f) / 0.9f, 0.0f, 1.0f);
        const float a2 = std::pow(y, 5.0f) * (6.0f - 5.0f * y);
        const float r = R + 2.5f + 2000.0f * a2;
        const vec3 up(std::sin(-0.56f * kPi), 0.0f, std::cos(-0.56f * kPi));
        const vec3 S(0.0f, kSunDistance, 0.0f);
        const vec3 T = tangentPoint(S, r, up);
        const vec3 rail = glm::normalize(S - T);
        cam.eye = T + rail * mixf(-0.08f * R, 0.03f * R, x);
        centre = glm::mix(cam.eye + rail, tangentPoint(cam.eye, R * 0.984f, kSun), a2);
        cam.tanHalfFov = 0.15f;
        cam.exposure = mixf(0.4f, 0.75f, x6);
        offset = vec2(0.0f, -0.1f * x6);
        break;
    }
    case 4:
        // An orbit at R + 1000 about the earth, looking at a tangent point just inside the
        // surface.
        cam.eye = orbit(R + 1000.0f, 1500.0f, 0.0024f, 10.0f * c);
        centre = tangentPoint(cam.eye, R * 0.965f, glm::normalize(glm::cross(vec3(0, 0, 1), cam.eye)));
        cam.tanHalfFov = 0.3f;
        roll = 0.75f * kPi;
        cam.exposure = 0.75f;
        offset = vec2(0.37f, -0.08f);
        break;
    default: break;
    }
    // Up is the eye's radial direction, so the horizon stays level before the roll.
    const vec3 up = glm::normalize(cam.eye);
    const vec3 z = glm::normalize(cam.eye - centre);
    const vec3 xAxis = glm::normalize(glm::cross(up, z));
    const glm::mat3 lookAt(xAxis, glm::cross(z, xAxis), z);
    const glm::mat3 rollMatrix(std::cos(roll), std::sin(roll), 0.0f, -std::sin(roll), std::cos(roll), 0.0f, 0.0f, 0.0f,
                               1.0f);
    // offset adds a small yaw (phi) and pitch (theta) after the look-at and roll.
    const float theta = offset.y, phi = offset.x;
    const vec3 Y(std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi));
    const vec3 Z(std::cos(theta) * std::sin(phi), -std::sin(theta), std::cos(theta) * std::cos(phi));
    cam.matrix = lookAt * rollMatrix * glm::mat3(glm::cross(Y, Z), Y, Z);
    return cam;
}

// Two exponential densities over the height above R, with scale heights HR and HM.
vec2 density(vec3 p)
{
    const float h = glm::length(p) - R;
    return {std::exp(-h / HR), std::exp(-h / HM)};
}

// Integral of (Rayleigh, Mie) densities by the trapezoidal rule, not yet times beta / 2.
vec2 depthIntegral(vec3 start, vec3 dir, float length, int samples)
{
    // samples points span both ends, so there are samples - 1 intervals. Summing (current +
    // previous) * step gives twice the integral; later lines multiply by 0.5 to remove the factor.
    const float step = length / float(samples - 1);
    vec2 sum(0.0f), previous = density(start);
    for (int i = 1; i < samples; ++i) {
        const vec2 current = density(start + dir * (step * float(i)));
        sum += (current + previous) * step;
        previous = current;
    }
    return sum;
}

// The light of the sky along a ray that does not meet the ground; false when it does.
bool sky(vec3 o, vec3 d, vec3& L, vec3& V)
{
    // Returns false when the ground lies ahead. It returns black when the atmosphere is missed or
    // lies behind the eye. Otherwise it integrates in-scattered light over 40 samples.
    V = vec3(1.0f);
    const vec2 ta = hits(o, d, kTop), tb = hits(o, d, R);
    if (tb.x > 0.0f && tb.x != kFarHit)
        return false;
    if (tb.x <= 0.0f && tb.y >= 0.0f) {
        L = vec3(0.0f, 1.0f, 0.0f);  // the eye inside the earth
        return true;
    }
    if (ta.x == kFarHit || ta.y <= 0.0f) {
        L = vec3(0.0f);
        return true;
    }
    float r0, r1;
    // Starts at the atmosphere's entry, or at the eye when the eye is already inside it, and runs
    // to the exit.
    if (tb.x == kFarHit) {
        r0 = std::max(0.0f, ta.x);
        r1 = ta.y;
    } else {
        r0 = 0.0f;
        r1 = ta.y;
    }
    const float step = (r1 - r0) / 39.0f;
    vec2 plain(0.0f);
    vec3 weightedR(0.0f), weightedM(0.0f), previousR(0.0f), previousM(0.0f);
    vec2 previousDensity(0.0f);
    for (int i = 0; i < 40; ++i) {
        const vec3 position = o + d * (r0 + step * float(i));
        const vec2 rho = density(position);
        // Points under the surface are lifted just above it, so the sun path starts outside the
        // earth.
        vec3 lifted = position;
        if (glm::length(lifted) < 1.00001f * R)
            lifted = glm::normalize(lifted) * 1.00001f * R;
        vec3 w(0.0f);
        if (!inShadow(lifted)) {
            // Sun-side depth from 20 samples, plus the view-side depth so far. Both are doubled
            // sums, hence the 0.5.
            const vec2 toSun = depthIntegral(lifted, kSun, hits(lifted, kSun, kTop).y, 20);
            const vec2 tau = (toSun + plain) * 0.5f;
            w = glm::exp(-kBeta * tau.x - kBeta * tau.y);
        }
        const vec3 currentR = w * rho.x, currentM = w * rho.y;
        // plain is updated after w, so each sample's view depth covers only the samples before it.
        if (i > 0) {
            weightedR += (currentR + previousR) * step;
            weightedM += (currentM + previousM) * step;
            plain += (rho + previousDensity) * step;
        }
        previousR = currentR;
        previousM = currentM;
        previousDensity = rho;
    }
    const vec3 SR = weightedR * kBeta * 0.5f, SM = weightedM * kBeta * 0.5f;
    // Rayleigh phase 3/4 (1 + mu²) and a Mie phase with g = 0.8, each over 4 pi, applied to the
    // scattered sums.
    const float mu = glm::dot(kSun, d), g = 0.8f;
    L = vec3(35.0f) * (SR / (4.0f * kPi) * 0.75f * (1.0f + mu * mu) +
                       SM / (4.0f * kPi) * 3.0f * (1.0f - g * g) * (1.0f + mu * mu) /
                           (2.0f * (2.0f + g * g) * std::pow(1.0f + g * g - 2.0f * g * mu, 1.5f)));
    // Transmittance along the view uses only the Rayleigh term.
    V = glm::exp(-kBeta * plain.x * 0.5f);
    L *= 2.4f;
    return true;
}

// The earth picture at a pixel centre; false when its ray meets the ground.
bool picture(float globalTime, vec2 fragCoord, vec2 resolution, vec3& out)
{
    const float aspect = resolution.x / resolution.y;
    const vec2 uv = (fragCoord + 0.5f) / resolution;
    // The camera runs on half the global time.
    const Camera cam = camera(globalTime * 0.5f);
    const vec3 o = cam.eye;
    const vec3 d = cam.matrix * glm::normalize(vec3((2.0f * uv - 1.0f) * vec2(aspect, 1.0f) * cam.tanHalfFov, -1.0f));
    vec3 L, V;
    if (!sky(o, d, L, V))
        return false;
    const vec3 sunColour = V * vec3(1.0f, 0.85f, 0.71f);
    float glare = 0.0f;
    // The moon's lit part follows its normal against kSun and is dark inside the earth's shadow.
    // It also adds a flat 0.04 to L.
    const vec2 moon = hits(o - kMoon, d, kMoonRadius);
    if (moon.x > 0.0f && moon.x != kFarHit) {
        const vec3 Q = o + d * moon.x;
        const float w = std::max(0.0f, glm::dot(glm::normalize(Q - kMoon), kSun) + 0.01f) / 1.01f;
        L += 0.04f + std::min(std::pow(w, 0.57f), inShadow(Q) ? 0.0f : 1.0f) * V * 2.0f;
    } else {
        // Without the moon in the way, a sharp disc glare appears where the dot with kSun is near
        // 1.
        const float f = 1.0f - clampf(std::max(0.999989f - glm::dot(d, kSun), 0.0f) / 0.01f, 0.0f, 1.0f);
        glare += 16.0f * std::pow(1.0f - std::pow(1.0f - f, 0.05f), 1.4f);
    }
    // P0 is the point on the sun line through the eye closest to the earth's centre. sh is the
    // sun's apparent radius at that distance, and vis ramps from 0 to 1 as the line clears the
    // limb by that much.
    const vec3 P0 = o + kSun * glm::dot(-o, kSun);
    const float sh = glm::length(P0 - o) * (kSunRadius / kSunDistance);
    const float vis = clampf(smooth(-sh, sh, glm::length(P0) - R), 0.0f, 1.0f);
    glare += std::exp(-std::acos(glm::dot(d, kSun)) / kPi * 7.0f) * std::pow(vis, 0.2f);
    L += glare * sunColour;
    // Exposure 1 - exp(-exposure L), times the shot fade.
    out = (1.0f - glm::exp(-cam.exposure * L)) * cam.fade;
    return true;
}

}  // namespace earth

// Draws the program once per pixel under a one-pixel scissor; returns their rgb.
std::vector<vec3> renderPixels(const Program& program, const ColorInputs& inputs, glm::ivec2 size,
                               const std::vector<glm::ivec2>& pixels)
{
    // Each pixel gets its own draw under a 1x1 scissor, so only the requested pixels run the
    // shader.
    const Target target(size);
    glEnable(GL_SCISSOR_TEST);
    for (const glm::ivec2 p : pixels) {
        glScissor(p.x, p.y, 1, 1);
        drawColor(program, target, inputs);
    }
    glDisable(GL_SCISSOR_TEST);
    // A single error check, after all the draws.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const Image image = target.image();
    std::vector<vec3> out;
    for (const glm::ivec2 p : pixels)
        out.push_back(vec3(image.at(p.x, p.y)));
    return out;
}

// A picture's inputs at show time t, every channel black.
ColorInputs blackInputs(float t, const Texture& black)
{
    // Every channel gets the black texture, and the time is the show time t.
    ColorInputs inputs;
    inputs.time = t;
    for (GLuint& unit : inputs.channels)
        unit = black.id();
    return inputs;
}

// A rendered pixel against the formula's value.
void expectPixel(glm::ivec2 p, const vec3& got, const vec3& want, float tolerance)
{
    // The tolerance applies to the Euclidean length of the rgb difference.
    EXPECT_LT(glm::length(got - want), tolerance)
        << "pixel " << p.x << ", " << p.y << ": " << describe(got) << " expected " << describe(want);
}

// GLSL version 330 unless given; the galaxy test passes 430.
Program buildPicture(int id, const char* label, int version = 330)
{
    Program program = buildPassProgram(label, id, true, version);
    EXPECT_TRUE(program) << label << "\n" << program.log();
    return program;
}

}  // namespace

// Taps at different pyramid levels within one 2x2 quad, and taps beyond the pyramid's edge,
// read the clamped texel of their own level.
TEST(PictureFormula, SaoMatchesItsFormulaAcrossLevelsAndEdges)
{
    withGl([] {
        // csz writes the pyramid's base level from depth, glGenerateMipmap fills the rest, and
        // levels 0 to 5 are read back.
        Program csz = buildPostProgram(89, "assets/ao/sao/csz.frag");
        Program ao = buildPostProgram(87, "assets/ao/sao/ao.frag", false);
        const glm::mat4 p = glm::perspective(glm::radians(70.0f), 1.0f, kNear, kFar);
        Texture depth = depthTexture(kGBuffer, roomDepth(p));
        Target pyramidTarget = passTarget(kGBuffer, 1, GL_R32F, GL_NEAREST, 6);
        const glm::ivec2 aoSize = kGBuffer / 2;
        Target target = passTarget(aoSize, 1, GL_RG32F, GL_LINEAR);

        csz.set("uSamplerDepth", 0);
        csz.set("uNear", kNear);
        drawFullScreen(csz, pyramidTarget, 0, {depth.id()});
        Pyramid pyramid;
        glBindTexture(GL_TEXTURE_2D, pyramidTarget.texture().id());
        glGenerateMipmap(GL_TEXTURE_2D);
        for (int level = 0; level <= 5; ++level) {
            // Level sizes 64, 32, 16, 8, 4, 2, never below 1.
            const glm::ivec2 size = glm::max(kGBuffer >> level, glm::ivec2(1));
            std::vector<float> texels(std::size_t(size.x * size.y));
            // Rows come back tightly packed, matching texels' indexing.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, level, GL_RED, GL_FLOAT, texels.data());
            pyramid.levels.push_back(texels);
            pyramid.sizes.push_back(size);
        }
        glBindTexture(GL_TEXTURE_2D, 0);

        const glm::vec2 w(kGBuffer);
        // Maps pixel coordinates to view xy at unit z, for ao.frag and saoReference alike.
        const glm::vec4 proj(-2.0f / (w.x * p[0][0]), -2.0f / (w.y * p[1][1]), (1.0f - p[0][2]) / p[0][0],
                             (1.0f + p[1][2]) / p[1][1]);
        const float projScale = float(kGBuffer.y) / 1.2f;
        ao.set("uSampler", 0);
        ao.set("uProj", proj);
        ao.set("uProjScale", projScale);
        drawFullScreen(ao, target, 0, {pyramidTarget.texture().id()});
        const std::vector<glm::vec4> image = target.read();
        // The reference reads the pyramid as the GPU built it, so only ao.frag's result is
        // compared.
        const std::vector<float> expected = saoReference(pyramid, proj, projScale);

        int off = 0, occluded = 0;
        float worst = 0.0f;
        for (int y = 0; y < aoSize.y; ++y)
            for (int x = 0; x < aoSize.x; ++x) {
                const float got = at(image, aoSize, x, y).r;
                const float want = expected[std::size_t(y * aoSize.x + x)];
                // More than 1024 / 8 = 128 pixels must be occluded, or the scene tests too little.
                occluded += want < 0.95f;
                worst = std::max(worst, std::abs(got - want));
                // Only the first five misses are printed; off still counts them all.
                if (std::abs(got - want) > 0.002f && off++ < 5)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << got << " expected " << want;
            }
        EXPECT_EQ(off, 0) << "worst difference " << worst;
        EXPECT_GT(occluded, aoSize.x * aoSize.y / 8) << "the corner should occlude";
    });
}

// Ground pixels (both light divisors and ground colours), and the two ways a march can give
// up: a ray climbing away from the ground shows the sky gradient and the cloud plane, one still
// closing in on it shades a far, fogged terrain point.
TEST(PictureFormula, TerrainFlightsMatchTheirFormula)
{
    using terrain::End;
    struct Case {
        int id;
        float g;
        std::vector<glm::ivec2> pixels;
        End end;
        const char* what;
    };
    const glm::ivec2 size(96, 54);
    const std::vector<Case> cases = {
        {79, 12.0f, {{18, 39}, {50, 23}, {82, 11}}, End::Climbs, "looking up"},
        {79, 5.0f, {{18, 11}, {50, 23}}, End::Hit, "ground"},
        {79, 17.0f, {{2, 11}, {34, 15}}, End::Hit, "green ground, raised camera"},
        {79, 33.0f, {{21, 27}}, End::RunsOut, "running out near the ground"},
        {82, 12.0f, {{66, 27}}, End::Hit, "ground"},
        {82, 12.0f, {{50, 31}}, End::Climbs, "sky"},
        {82, 12.0f, {{77, 29}}, End::RunsOut, "running out near the ground"},
        {82, 40.0f, {{10, 31}}, End::RunsOut, "running out near the ground, late grade"},
        // The cloud plane's fbm stays below its threshold within some 5000 units of the origin,
        // so only a camera that has travelled far shows it.
        {82, 280.0f, {{21, 25}, {41, 25}}, End::Climbs, "sky under the cloud plane"},
    };
    withGl([&] {
        const Texture black = solid(glm::vec4(0.0f));
        for (const int id : {79, 82}) {
            // Each flight's program is built once and reused for its cases.
            const Program program = buildPicture(id, id == 79 ? "assets/post/color4.frag" : "assets/post/color7.frag");
            for (const Case& c : cases) {
                if (c.id != id)
                    continue;
                SCOPED_TRACE(std::string(c.what) + ", FRAG " + std::to_string(id) + " at " + std::to_string(c.g) +
                             " s");
                ColorInputs inputs = blackInputs(c.g, black);
                const std::vector<vec3> got = renderPixels(program, inputs, size, c.pixels);
                for (std::size_t i = 0; i < c.pixels.size(); ++i) {
                    const glm::ivec2 p = c.pixels[i];
                    End end;
                    const vec3 want = terrain::picture({id, c.g}, vec2(p) + 0.5f, vec2(size), end);
                    // The reference's march must end as the case says, so each pixel covers its
                    // intended branch.
                    EXPECT_EQ(int(end), int(c.end)) << "pixel " << p.x << ", " << p.y << " does not test what it says";
                    expectPixel(p, got[i], want, 0.002f);
                }
            }
        }
    });
}

// Pixels of every section of both flights: mountain, snow (the glowing clouds in one section)
// and the star-field background, and FRAG 76's ambient colour on its first frame.
TEST(PictureFormula, FractalFlightsMatchTheirFormula)
{
    struct Pixel {
        glm::ivec2 at;
        int layer;  // -1 background, 0 mountain, 1 snow
    };
    struct Case {
        int id;
        float g;
        std::vector<Pixel> pixels;
        const char* what;
    };
    const glm::ivec2 size(96, 54);
    const std::vector<Case> cases = {
        // clang-format off
        {76, 35.0f, {{{10, 19}, 0}, {{26, 11}, 1}, {{34, 12}, 1}, {{66, 27}, -1}, {{10, 40}, -1}}, "scene 3"},
        {76, 113.0f, {{{66, 11}, 0}, {{18, 11}, 1}}, "scene 3, first frame"},
        {81, 127.0f, {{{18, 11}, 0}, {{10, 11}, 0}}, "surface from above"},
        {81, 108.0f, {{{50, 19}, 0}, {{82, 11}, 1}, {{10, 31}, -1}}, "lava"},
        {81, 62.0f, {{{34, 15}, 0}, {{2, 11}, 1}, {{10, 32}, 1}, {{50, 35}, -1}}, "clouds and mountain"},
        {81, 55.0f, {{{18, 11}, 1}, {{90, 23}, -1}}, "clouds"},
        {81, 19.0f, {{{42, 23}, 0}, {{88, 16}, 0}, {{70, 28}, 0}, {{26, 11}, 1}, {{42, 19}, -1}}, "first frame of scene 7"},
        // clang-format on
    };
    withGl([&] {
        const Texture black = solid(glm::vec4(0.0f));
        for (const int id : {76, 81}) {
            // FRAG 76 and FRAG 81 each build their own shader, and each case uses the one matching
            // its id.
            const Program program = buildPicture(id, id == 76 ? "assets/post/color.frag" : "assets/post/color6.frag");
            for (const Case& c : cases) {
                if (c.id != id)
                    continue;
                SCOPED_TRACE(std::string(c.what) + ", FRAG " + std::to_string(id) + " at " + std::to_string(c.g) +
                             " s");
                ColorInputs inputs = blackInputs(c.g, black);
                std::vector<glm::ivec2> pixels;
                for (const Pixel& p : c.pixels)
                    pixels.push_back(p.at);
                const std::vector<vec3> got = renderPixels(program, inputs, size, pixels);
                for (std::size_t i = 0; i < pixels.size(); ++i) {
                    const glm::ivec2 p = pixels[i];
                    int layer = 0;
                    // layer must match the case, so each pixel hits the surface it is listed for.
                    const vec3 want = fractal::picture(id, c.g, vec2(p) + 0.5f, vec2(size), layer);
                    EXPECT_EQ(layer, c.pixels[i].layer)
                        << "pixel " << p.x << ", " << p.y << " does not test what it says";
                    expectPixel(p, got[i], want, 0.002f);
                }
            }
        }
    });
}

// Core, dust, dark-lane, star and sky pixels, on the scene's first frame (half faded in) and later.
TEST(PictureFormula, GalaxyMatchesItsFormula)
{
    struct Case {
        float g;
        std::vector<glm::ivec2> pixels;
    };
    const glm::ivec2 size(96, 54);
    const std::vector<Case> cases = {
        {40.0f, {{10, 35}, {66, 27}}},
        {45.0f, {{10, 15}, {2, 27}}},
        {58.0f, {{42, 23}, {26, 27}, {90, 11}, {58, 19}, {67, 22}, {46, 28}, {55, 32}}},
    };
    withGl([&] {
        const Texture black = solid(glm::vec4(0.0f));
        // The galaxy program needs GLSL 430.
        const Program program = buildPicture(77, "assets/post/color2.frag", 430);
        for (const Case& c : cases) {
            SCOPED_TRACE("at " + std::to_string(c.g) + " s");
            ColorInputs inputs = blackInputs(c.g, black);
            const std::vector<vec3> got = renderPixels(program, inputs, size, c.pixels);
            for (std::size_t i = 0; i < c.pixels.size(); ++i) {
                const glm::ivec2 p = c.pixels[i];
                const vec3 want = galaxy::picture(c.g, vec2(p) + 0.5f, vec2(size));
                // The hash's cosine of large arguments differs slightly between CPU and GPU.
                expectPixel(p, got[i], want, 0.003f);
            }
        }
    });
}

// Rays past the earth's limb in each shot the show reaches: the atmosphere's single
// scattering, the sun's glare, the exposure and the shot fade of each camera.
TEST(PictureFormula, EarthSkyMatchesItsFormula)
{
    struct Case {
        float g;
        std::vector<glm::ivec2> pixels;
        const char* what;
    };
    const glm::ivec2 size(96, 54);
    const std::vector<Case> cases = {
        {10.0f, {{91, 33}, {91, 35}, {79, 39}}, "specular close-up"},
        {22.0f, {{1, 39}, {1, 41}}, "clouds, fading in"},
        {70.0f, {{1, 41}, {28, 41}, {55, 41}}, "take-off at sunrise"},
        {90.0f, {{73, 21}}, "far orbit"},
    };
    withGl([&] {
        const Texture black = solid(glm::vec4(0.0f));
        // Channel 1 gets a non-black texture, while the CPU reference takes no texture input.
        const Texture clouds = solid(glm::vec4(0.6f, 0.2f, 0.9f, 1.0f));
        const Program program = buildPicture(78, "assets/post/color3.frag");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.g) + " s");
            ColorInputs inputs = blackInputs(c.g, black);
            inputs.skipTexture = 0;
            inputs.channels[1] = clouds.id();
            const std::vector<vec3> got = renderPixels(program, inputs, size, c.pixels);
            for (std::size_t i = 0; i < c.pixels.size(); ++i) {
                const glm::ivec2 p = c.pixels[i];
                vec3 want(0.0f);
                // Each chosen pixel must be a sky ray, or the reference has no value for it.
                EXPECT_TRUE(earth::picture(c.g, vec2(p) + 0.5f, vec2(size), want))
                    << "pixel " << p.x << ", " << p.y << " sees the ground";
                expectPixel(p, got[i], want, 0.002f);
            }
        }
    });
}
