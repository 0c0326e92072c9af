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

std::string describe(const glm::vec3& c)
{
    std::ostringstream text;
    text << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    return text.str();
}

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
constexpr float kFar = 4000.0f;
const glm::ivec2 kGBuffer(64, 64);

// Back wall at distance 2 and a side wall x = 0.47 facing -x: a room's inside corner.
std::vector<float> roomDepth(const glm::mat4& projection)
{
    const glm::vec2 pp(kFar / (kFar - kNear), -(kFar * kNear) / (kFar - kNear));
    std::vector<float> depth;
    for (int y = 0; y < kGBuffer.y; ++y)
        for (int x = 0; x < kGBuffer.x; ++x) {
            const glm::vec2 ndc = (glm::vec2(x, y) + 0.5f) / glm::vec2(kGBuffer) * 2.0f - 1.0f;
            const glm::vec3 dir(ndc.x / projection[0][0], ndc.y / projection[1][1], -1.0f);
            float distance = 2.0f;
            if (dir.x > 0.0f && 0.47f / dir.x < distance)
                distance = 0.47f / dir.x;
            depth.push_back(pp.x + pp.y / distance);
        }
    return depth;
}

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
    const glm::ivec2 aoSize = pyramid.sizes[0] / 2;
    const float radius = 1.75f;
    auto position = [&](glm::vec2 texel, float z) { return glm::vec3((texel * glm::vec2(proj) + glm::vec2(proj.z, proj.w)) * z, z); };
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
            const float phi = float(((3 * s.x) ^ (s.y + s.x * s.y)) * 10);
            const glm::vec3 c = P(x, y);
            const glm::vec3 n = glm::normalize(glm::cross(ddy(x, y), ddx(x, y)));
            const float R = projScale * radius / c.z;
            float sum = 0.0f;
            for (int i = 0; i < 31; ++i) {
                const float alpha = (float(i) + 0.5f) / 31.0f;
                const float angle = alpha * 5.0f * 6.28318531f + phi;
                const float r = alpha * R;
                const int level = std::clamp(int(std::floor(std::log2(r))) - 3, 0, 5);
                const glm::ivec2 t = s + glm::ivec2(int(r * std::cos(angle)), int(r * std::sin(angle)));
                const glm::ivec2 levelSize = pyramid.sizes[std::size_t(level)];
                const glm::ivec2 m = glm::clamp(glm::ivec2(t.x >> level, t.y >> level), glm::ivec2(0), levelSize - 1);
                const glm::vec3 v = position(glm::vec2(t) + 0.5f, pyramid.at(level, m)) - c;
                const float vv = glm::dot(v, v);
                const float f = std::max(radius * radius - vv, 0.0f);
                sum += f * f * f * std::max((glm::dot(v, n) - 0.2f) / (0.01f + vv), 0.0f);
            }
            a[std::size_t(y * aoSize.x + x)] = std::max(0.0f, 1.0f - sum / std::pow(radius, 4.0f) / 31.0f);
        }
    // 2x2 smoothing: the mean of the horizontal pair, then of the vertical pair, where depth is smooth.
    auto A = [&](std::vector<float>& v, int x, int y) -> float& { return v[std::size_t(y * aoSize.x + x)]; };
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

const vec3 kSun(0.624695f, 0.468521f, -0.624695f);
const glm::mat3 m3(0.0f, 0.8f, 0.6f, -0.8f, 0.36f, -0.48f, -0.6f, -0.48f, 0.64f);
const glm::mat3 m3i = glm::transpose(m3);
const glm::mat2 m2(0.8f, 0.6f, -0.6f, 0.8f);
const glm::mat2 kOctave(1.8f, 0.6f, -0.6f, 0.8f);

float hash(float n) { return fractf(17.0f * n * fractf(0.3183099f * n)); }
float hash(vec2 p)
{
    const vec2 q = 50.0f * vec2(fractf(0.3183099f * p.x), fractf(0.3183099f * p.y));
    return fractf(q.x * q.y * (q.x + q.y));
}

vec4 noise(vec3 x)
{
    const vec3 p = glm::floor(x);
    const vec3 w = x - p;
    const vec3 u = w * w * w * (w * (w * 6.0f - 15.0f) + 10.0f);
    const vec3 du = 30.0f * w * w * (w * (w - 2.0f) + 1.0f);
    const float n = p.x + 317.0f * p.y + 157.0f * p.z;
    const float a = hash(n), b = hash(n + 1.0f), c = hash(n + 317.0f), d = hash(n + 318.0f);
    const float e = hash(n + 157.0f), f = hash(n + 158.0f), g = hash(n + 474.0f), h = hash(n + 475.0f);
    const float k0 = a, k1 = b - a, k2 = c - a, k3 = e - a, k4 = a - b - c + d, k5 = a - c - e + g,
                k6 = a - b - e + f, k7 = -a + b + c - d + e - f - g + h;
    return vec4(-1.0f + 2.0f * (k0 + k1 * u.x + k2 * u.y + k3 * u.z + k4 * u.x * u.y + k5 * u.y * u.z +
                                k6 * u.z * u.x + k7 * u.x * u.y * u.z),
                2.0f * du * vec3(k1 + k4 * u.y + k6 * u.z + k7 * u.y * u.z, k2 + k5 * u.z + k4 * u.x + k7 * u.z * u.x,
                                 k3 + k6 * u.x + k5 * u.y + k7 * u.x * u.y));
}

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

vec2 smoothstepd(float a, float b, float x)
{
    if (x < a)
        return {0.0f, 0.0f};
    if (x > b)
        return {1.0f, 0.0f};
    const float r = (x - a) / (b - a);
    return {r * r * (3.0f - 2.0f * r), 6.0f * r * (1.0f - r) / (b - a)};
}

vec3 fog(vec3 c, float t) { return glm::mix(c, vec3(0.5f, 0.4f, 0.95f), 1.0f - std::exp(-0.0000001f * t * t)); }

struct Flight {
    int id;     // 79 or 82
    float g;    // iGlobalTime
    bool green() const { return id == 79 && g > 15.0f && g < 20.0f; }
};

// (height, steepness)
vec2 height(vec2 xz)
{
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
        e += b * n / den;
        b *= 0.5f;
        p = 2.0f * (kOctave * p);
    }
    const vec2 c = smoothstepd(-0.08f, -0.01f, e.x);
    e.y += 0.55f * e.y * c.y;
    e.z += 0.55f * e.z * c.y;
    e *= 1.5f;
    return glm::normalize(vec3(-e.x, 0.1f + f.g / 50.0f, -e.z));
}

enum class End { Hit, Climbs, RunsOut };

// The march; t <= 0 is no terrain.
float march(vec3 ro, vec3 rd, End& end)
{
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
    return dis == disPrev ? t : tPrev + (th - disPrev) * (t - tPrev) / (dis - disPrev);
}

float shadow(vec3 ro)
{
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
    const vec4 bump = F(pos * 0.3f * vec3(1.0f, 0.02f, 1.0f));
    n = glm::normalize(n + 0.8f * (1.0f - std::abs(n.y)) * 0.8f * vec3(bump.y, bump.z, bump.w));
    vec3 c = vec3(0.18f, 0.11f, 0.10f) * 0.45f;
    if (f.green()) {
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
    c *= 0.02f + 0.02f * F(pos * 0.05f * vec3(1, 4, 1)).x;
    float dif = clampf(glm::dot(n, kSun), 0.0f, 1.0f);
    if (dif > 0.0001f)
        dif *= shadow(pos + 0.01f * n);
    const float back = clampf(glm::dot(glm::normalize(vec3(-kSun.x, 0.0f, -kSun.z)), n), 0.0f, 1.0f) *
                       clampf((pos.y + 100.0f) / 100.0f, 0.0f, 1.0f);
    const float dom = clampf(0.5f + 10.5f * n.y, 0.0f, 1.0f);
    const vec3 lin = 2.0f * glm::mix(vec3(0.01f, 0.02f, 0.0f), vec3(0.7f, 0.9f, 1.0f), dom) +
                     20.0f * vec3(1.0f, 0.9f, 0.8f) * dif + 0.35f * back;
    return fog(c * lin / (f.green() ? 10.0f : 50.0f), t);
}

vec3 sky(vec3 ro, vec3 rd)
{
    vec3 col = 0.2f * vec3(0.4f, 0.65f, 1.0f) - (rd.y / 2.0f) * vec3(0.4f, 0.36f, 0.4f);
    const float t = (100.0f - ro.y) / rd.y;
    if (t > 0.0f) {
        const vec3 p = ro + t * rd;
        col = glm::mix(col, vec3(1.0f, 0.98f, 0.99f), 0.4f * smooth(-0.2f, 0.6f, G(0.0002f * vec2(p.x, p.z))));
    }
    return col;
}

vec4 clouds(const Flight& f, vec3 ro, vec3 rd, float tmin, float tmax)
{
    tmin = std::max(tmin, (-10.0f - ro.y) / rd.y);
    tmax = std::min(tmax, (300.0f - ro.y) / rd.y);
    vec4 sum(0.0f);
    float thickness = 0.0f, t = tmin;
    for (int i = 0; i < 128; ++i) {
        if (sum.a > 0.995f || t > tmax)
            break;
        const vec3 pos = ro + t * rd;
        const vec4 v = F(pos * 0.003f * vec3(0.6f, 0.6f + f.g / 2.0f, 0.6f) - vec3(0.1f, 1.9f, 0.8f));
        const vec2 h = smoothstepd(-60.0f, 10.0f, pos.y) - smoothstepd(10.0f, 500.0f, pos.y);
        const float rho = 2.0f * v.x + h.x - 1.3f;
        const vec3 gradient = 2.0f * vec3(v.y, v.z, v.w) * vec3(0.6f, 1.0f, 0.6f) * 0.003f + vec3(0.0f, h.y, 0.0f);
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
            sum += vec4(colour * alpha, alpha) * (1.0f - sum.a);
            thickness += dt * rho;
        } else {
            dt *= 1.0f + 4.0f * std::abs(rho);
        }
        t += dt;
    }
    if (thickness > 0.0f)
        sum += vec4(vec3(1.0f, 0.6f, 0.4f) * 0.2f * std::pow(clampf(glm::dot(kSun, rd), 0.0f, 1.0f), 32.0f) *
                        std::exp(-0.3f * thickness) * clampf(4.0f * thickness, 0.0f, 1.0f),
                    0.0f);
    return glm::clamp(sum, 0.0f, 1.0f);
}

// The picture at a pixel centre (before the frame's keep and overlays).
vec3 picture(const Flight& f, vec2 fragCoord, vec2 resolution, End& end)
{
    const vec2 p = (2.0f * fragCoord - resolution) / resolution.y;
    vec3 ro, ta;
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
    const vec3 rd = glm::mat3(u, v, w) * glm::normalize(vec3(p, 1.5f));

    vec3 col = sky(ro, rd);
    const float t = march(ro, rd, end);
    if (t > 0.0f) {
        const vec3 pos = ro + t * rd;
        col = surface(f, pos, normal(f, vec2(pos.x, pos.z)), t);
    }
    const vec4 c = clouds(f, ro, rd, 0.0f, t > 0.0f ? t : 5000.0f);
    col = col * (1.0f - c.a) + vec3(c) / 1.5f;
    col += 0.25f * vec3(1.0f, 0.4f, 0.2f) * std::pow(clampf(glm::dot(kSun, rd), 0.0f, 1.0f), 4.0f);
    col = glm::sqrt(glm::max(1.5f * col, 0.0f));  // the sky term goes negative for steep rays

    const float a = f.id == 79 ? 0.15f : 0.25f;
    col = a * col + 0.85f * col * col * (3.0f - 2.0f * col);
    col = vec3(col.r, std::pow(std::max(col.g, 0.0f), 0.92f), col.b);
    col *= vec3(1.02f, 0.99f, 0.99f);
    col.b = (col.b + 0.1f) / 1.1f;
    col = glm::mix(col, vec3(col.g), f.id == 79 ? 0.015f : 0.015f - f.g / 100.0f);
    col = glm::clamp(col, 0.0f, 1.0f);
    const vec2 q = fragCoord / resolution;
    return col * (0.5f + 0.5f * std::pow(16.0f * q.x * q.y * (1.0f - q.x) * (1.0f - q.y), 0.05f));
}

}  // namespace terrain

// Draws the program once per pixel under a one-pixel scissor; returns their rgb.
std::vector<vec3> renderPixels(const Program& program, const ColorInputs& inputs, glm::ivec2 size,
                               const std::vector<glm::ivec2>& pixels)
{
    const Target target(size);
    glEnable(GL_SCISSOR_TEST);
    for (const glm::ivec2 p : pixels) {
        glScissor(p.x, p.y, 1, 1);
        drawColor(program, target, inputs);
    }
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const Image image = target.image();
    std::vector<vec3> out;
    for (const glm::ivec2 p : pixels)
        out.push_back(vec3(image.at(p.x, p.y)));
    return out;
}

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
            const glm::ivec2 size = glm::max(kGBuffer >> level, glm::ivec2(1));
            std::vector<float> texels(std::size_t(size.x * size.y));
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_2D, level, GL_RED, GL_FLOAT, texels.data());
            pyramid.levels.push_back(texels);
            pyramid.sizes.push_back(size);
        }
        glBindTexture(GL_TEXTURE_2D, 0);

        const glm::vec2 w(kGBuffer);
        const glm::vec4 proj(-2.0f / (w.x * p[0][0]), -2.0f / (w.y * p[1][1]), (1.0f - p[0][2]) / p[0][0],
                             (1.0f + p[1][2]) / p[1][1]);
        const float projScale = float(kGBuffer.y) / 1.2f;
        ao.set("uSampler", 0);
        ao.set("uProj", proj);
        ao.set("uProjScale", projScale);
        drawFullScreen(ao, target, 0, {pyramidTarget.texture().id()});
        const std::vector<glm::vec4> image = target.read();
        const std::vector<float> expected = saoReference(pyramid, proj, projScale);

        int off = 0, occluded = 0;
        float worst = 0.0f;
        for (int y = 0; y < aoSize.y; ++y)
            for (int x = 0; x < aoSize.x; ++x) {
                const float got = at(image, aoSize, x, y).r;
                const float want = expected[std::size_t(y * aoSize.x + x)];
                occluded += want < 0.95f;
                worst = std::max(worst, std::abs(got - want));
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
            const Program program = buildPicture(id, id == 79 ? "assets/post/color4.frag" : "assets/post/color7.frag");
            for (const Case& c : cases) {
                if (c.id != id)
                    continue;
                SCOPED_TRACE(std::string(c.what) + ", FRAG " + std::to_string(id) + " at " + std::to_string(c.g) + " s");
                ColorInputs inputs;
                inputs.time = c.g;
                for (GLuint& unit : inputs.channels)
                    unit = black.id();
                const std::vector<vec3> got = renderPixels(program, inputs, size, c.pixels);
                for (std::size_t i = 0; i < c.pixels.size(); ++i) {
                    const glm::ivec2 p = c.pixels[i];
                    End end;
                    const vec3 want = terrain::picture({id, c.g}, vec2(p) + 0.5f, vec2(size), end);
                    EXPECT_EQ(int(end), int(c.end)) << "pixel " << p.x << ", " << p.y << " does not test what it says";
                    EXPECT_LT(glm::length(got[i] - want), 0.002f)
                        << "pixel " << p.x << ", " << p.y << ": " << describe(got[i]) << " expected " << describe(want);
                }
            }
        }
    });
}

