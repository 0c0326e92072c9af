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
