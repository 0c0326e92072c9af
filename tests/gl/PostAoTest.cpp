// Ambient occlusion on small synthetic G-buffers: a flat wall facing the camera and
// the inside corner of a room (back wall and a side wall meeting at a vertical edge).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include <glm/gtc/matrix_transform.hpp>

#include "GlTestContext.h"

using namespace gltest;

namespace {

constexpr float kNear = 0.01f;
constexpr float kFar = 4000.0f;
const glm::ivec2 kGBufferSize(128, 128);
const glm::ivec2 kAoSize = kGBufferSize / 2;
// The side wall's plane x = kSideWall puts the corner's edge just right of an AO pixel centre.
constexpr float kSideWall = 0.47f;

struct SyntheticGBuffer {
    glm::mat4 projection;
    std::vector<float> depth;       // window depth
    std::vector<glm::vec4> normal;  // encoded view-space normal in xy
};

// The G-buffer's two-channel normal encoding.
glm::vec2 packNormal(glm::vec3 n)
{
    const glm::vec2 xy(n.x, n.y);
    if (glm::length(xy) == 0.0f)
        return n.z > 0.0f ? glm::vec2(0.5f) : glm::vec2(1.0f, 0.5f);
    return glm::normalize(xy) * std::sqrt(0.5f - 0.5f * n.z) * 0.5f + 0.5f;
}

// Ray-casts the back wall z = -2 and, with a corner, the side wall x = kSideWall (facing -x).
// With empty, the upper half shows nothing (raw depth 1).
SyntheticGBuffer castRoom(bool corner, bool empty = false)
{
    SyntheticGBuffer g;
    g.projection = glm::perspective(glm::radians(70.0f), 1.0f, kNear, kFar);
    const glm::vec2 pp(kFar / (kFar - kNear), -(kFar * kNear) / (kFar - kNear));
    for (int y = 0; y < kGBufferSize.y; ++y) {
        for (int x = 0; x < kGBufferSize.x; ++x) {
            const glm::vec2 ndc = (glm::vec2(x, y) + 0.5f) / glm::vec2(kGBufferSize) * 2.0f - 1.0f;
            const glm::vec3 dir(ndc.x / g.projection[0][0], ndc.y / g.projection[1][1], -1.0f);
            float distance = 2.0f;
            glm::vec3 n(0, 0, 1);
            if (corner && dir.x > 0.0f && kSideWall / dir.x < distance) {
                distance = kSideWall / dir.x;
                n = glm::vec3(-1, 0, 0);
            }
            const bool nothing = empty && y >= kGBufferSize.y / 2;
            g.depth.push_back(nothing ? 1.0f : pp.x + pp.y / distance);
            g.normal.push_back(glm::vec4(packNormal(n), 0, 1));
        }
    }
    return g;
}

// The AO column where the side wall begins (the corner's edge is vertical on screen).
int cornerColumn()
{
    const glm::mat4 p = glm::perspective(glm::radians(70.0f), 1.0f, kNear, kFar);
    const float ndc = kSideWall / 2.0f * p[0][0];
    return int(std::ceil((ndc + 1.0f) * 0.5f * float(kAoSize.x) - 0.5f));
}

struct AoRange {
    float min = 1e9f, max = -1e9f;
    float openSide = 1e9f;  // least value in the left quarter, far from the corner
    // Greatest of the rows' least values, left of the corner (back wall) and right of it.
    float weakestRowLeft = -1e9f, weakestRowRight = -1e9f;
};

AoRange measure(const std::vector<glm::vec4>& image, glm::ivec2 size)
{
    const int split = cornerColumn();
    AoRange range;
    for (int y = 0; y < size.y; ++y) {
        float left = 1e9f, right = 1e9f;
        for (int x = 0; x < size.x; ++x) {
            const float r = at(image, size, x, y).r;
            EXPECT_TRUE(std::isfinite(r)) << x << ", " << y;
            range.min = std::min(range.min, r);
            range.max = std::max(range.max, r);
            (x < split ? left : right) = std::min(x < split ? left : right, r);
            if (x < size.x / 4)
                range.openSide = std::min(range.openSide, r);
        }
        range.weakestRowLeft = std::max(range.weakestRowLeft, left);
        range.weakestRowRight = std::max(range.weakestRowRight, right);
    }
    return range;
}

struct AoResult {
    AoRange raw, blurred;
};

AoResult runHbao(const SyntheticGBuffer& g)
{
    Program ao = buildPostProgram(85, "assets/ao/hbao/ao.frag");
    Program blur = buildPostProgram(86, "assets/ao/hbao/blur.frag");
    Texture depth = depthTexture(kGBufferSize, g.depth);
    Texture normal(GL_RG16F, kGBufferSize, GL_RGBA, GL_FLOAT, g.normal.data(), GL_NEAREST);
    Target target = passTarget(kAoSize, 2, GL_RG32F, GL_LINEAR);

    const glm::vec2 pp(kFar / (kFar - kNear), -(kFar * kNear) / (kFar - kNear));
    ao.set("uSamplerDepth", 0);
    ao.set("uSamplerNormal", 1);
    ao.set("uProjMatrixInverse", glm::inverse(g.projection));
    ao.set("uProjectionParams", pp);
    drawFullScreen(ao, target, 0, {depth.id(), normal.id()});
    AoResult result;
    const std::vector<glm::vec4> raw = target.read(0);
    result.raw = measure(raw, kAoSize);
    // The depth key is the raw window depth, here that of the wall at the pixel's centre.
    EXPECT_NEAR(at(raw, kAoSize, 2, 2).g, g.depth[size_t(4 * kGBufferSize.x + 4)], 1e-6f);

    blur.set("uSampler", 0);
    blur.set("uNear", kNear);
    blur.set("uAxis", glm::vec2(1, 0));
    drawFullScreen(blur, target, 1, {target.texture(0).id()});
    blur.set("uAxis", glm::vec2(0, 1));
    drawFullScreen(blur, target, 0, {target.texture(1).id()});
    result.blurred = measure(target.read(0), kAoSize);
    return result;
}

AoResult runSao(const SyntheticGBuffer& g)
{
    Program csz = buildPostProgram(89, "assets/ao/sao/csz.frag");
    Program ao = buildPostProgram(87, "assets/ao/sao/ao.frag", false);
    Program blur = buildPostProgram(88, "assets/ao/sao/blur.frag");
    Texture depth = depthTexture(kGBufferSize, g.depth);
    Target pyramid = passTarget(kGBufferSize, 1, GL_R32F, GL_NEAREST, 6);
    Target target = passTarget(kAoSize, 2, GL_RG32F, GL_LINEAR);

    csz.set("uSamplerDepth", 0);
    csz.set("uNear", kNear);
    drawFullScreen(csz, pyramid, 0, {depth.id()});
    glBindTexture(GL_TEXTURE_2D, pyramid.texture().id());
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);

    const glm::mat4& p = g.projection;
    const glm::vec2 w(kGBufferSize);
    ao.set("uSampler", 0);
    ao.set("uProj", glm::vec4(-2.0f / (w.x * p[0][0]), -2.0f / (w.y * p[1][1]), (1.0f - p[0][2]) / p[0][0],
                              (1.0f + p[1][2]) / p[1][1]));
    ao.set("uProjScale", float(kGBufferSize.y) / 1.2f);  // light-buffer height inside the border
    drawFullScreen(ao, target, 0, {pyramid.texture().id()});
    AoResult result;
    const std::vector<glm::vec4> raw = target.read(0);
    result.raw = measure(raw, kAoSize);
    // The depth key is the linear distance: 2 for the wall, within the far plane's error.
    EXPECT_NEAR(at(raw, kAoSize, 2, 2).g, 2.0f, 0.01f);

    blur.set("uSampler", 0);
    blur.set("uAxis", glm::ivec2(1, 0));
    drawFullScreen(blur, target, 1, {target.texture(0).id()});
    blur.set("uAxis", glm::ivec2(0, 1));
    drawFullScreen(blur, target, 0, {target.texture(1).id()});
    result.blurred = measure(target.read(0), kAoSize);
    return result;
}

}  // namespace

TEST(PostAo, FlatWallIsOpenAndCornerIsOccluded)
{
    withGl([] {
        struct Case {
            const char* method;
            AoResult (*run)(const SyntheticGBuffer&);
            bool sideWallOccluded;  // HBAO's tangent bias leaves the side wall nearly open
        };
        for (const Case& c : {Case{"HBAO", runHbao, false}, Case{"SAO", runSao, true}}) {
            SCOPED_TRACE(c.method);
            const AoResult wall = c.run(castRoom(false));
            EXPECT_NEAR(wall.raw.min, 1.0f, 1e-4f);
            EXPECT_NEAR(wall.raw.max, 1.0f, 1e-4f);
            EXPECT_NEAR(wall.blurred.min, 1.0f, 1e-4f);
            EXPECT_NEAR(wall.blurred.max, 1.0f, 1e-4f);

            // The back wall is occluded along the whole edge; the open side stays (nearly) open.
            const AoResult corner = c.run(castRoom(true));
            EXPECT_LT(corner.raw.weakestRowLeft, 0.9f);
            EXPECT_LT(corner.blurred.weakestRowLeft, 0.93f);
            if (c.sideWallOccluded) {
                EXPECT_LT(corner.raw.weakestRowRight, 0.9f);
                EXPECT_LT(corner.blurred.weakestRowRight, 0.93f);
            }
            EXPECT_LE(corner.raw.max, 1.0001f);
            EXPECT_GT(corner.raw.openSide, 0.99f);
            EXPECT_GT(corner.blurred.openSide, 0.99f);
        }
    });
}

TEST(PostAo, LinearDistanceIsFiniteWhereNothingWasDrawn)
{
    withGl([] {
        // Both methods and their blurs stay finite next to empty pixels (measure checks).
        runHbao(castRoom(true, true));
        runSao(castRoom(true, true));

        Program csz = buildPostProgram(89, "assets/ao/sao/csz.frag");
        const std::vector<float> depths = {0.0f, 0.5f, 0.995f, 1.0f};
        Texture depth = depthTexture({4, 1}, depths);
        Target target = passTarget({4, 1}, 1, GL_R32F, GL_NEAREST);
        csz.set("uSamplerDepth", 0);
        csz.set("uNear", kNear);
        drawFullScreen(csz, target, 0, {depth.id()});
        const std::vector<glm::vec4> z = target.read();
        EXPECT_NEAR(z[0].r, 0.01f, 1e-6f);
        EXPECT_NEAR(z[1].r, 0.02f, 1e-6f);
        EXPECT_NEAR(z[2].r, 2.0f, 1e-3f);
        EXPECT_TRUE(std::isfinite(z[3].r));
        EXPECT_GT(z[3].r, 4000.0f);
    });
}

TEST(PostAo, CompositeSubtractsTheOcclusionReadInsideTheBorder)
{
    withGl([] {
        Program composite = buildPostProgram(84, "assets/ao/composite.frag");
        // A 64 x 64 light buffer; the G-buffer has a border of 6.4 pixels: 76 x 76, occlusion 38 x 38.
        const glm::ivec2 light(64, 64), ao(38, 38);
        const glm::vec4 colour(0.6f, 0.5f, 0.4f, 1.0f);
        Texture lit = colorTexture(light, std::vector<glm::vec4>(64 * 64, colour), GL_NEAREST);
        composite.set("uSampler", 0);
        composite.set("uSamplerAo", 1);
        composite.set("uOffset", glm::vec2(6.4f));
        composite.set("uWindowSize", glm::vec2(76.0f));

        for (float occlusion : {1.0f, 0.8f, -0.25f}) {
            SCOPED_TRACE(occlusion);
            // Texels 2 to 35 are the ones the unbordered picture reaches; the border holds 0.
            std::vector<glm::vec4> texels;
            for (int y = 0; y < ao.y; ++y)
                for (int x = 0; x < ao.x; ++x) {
                    const bool inner = x >= 2 && x < 36 && y >= 2 && y < 36;
                    texels.push_back(glm::vec4(inner ? occlusion : 0.0f, 0.5f, 0, 1));
                }
            Texture aoTexture = colorTexture(ao, texels, GL_LINEAR);
            Target target = passTarget(light);
            drawFullScreen(composite, target, 0, {lit.id(), aoTexture.id()});
            const std::vector<glm::vec4> image = target.read();
            const glm::vec4 expected(glm::vec3(colour) - (1.0f - occlusion), 0.5f);
            for (glm::ivec2 p : {glm::ivec2(0, 0), glm::ivec2(63, 63), glm::ivec2(31, 7)}) {
                const glm::vec4 got = at(image, light, p.x, p.y);
                for (int i = 0; i < 4; ++i)
                    EXPECT_NEAR(got[i], expected[i], 1e-5f) << p.x << ", " << p.y << " channel " << i;
            }
        }
    });
}

// The SAO blur against its formula on a row and a column of occlusion values whose depth keys
// step by various amounts: taps differing by up to 2/3 in distance count less the more they
// differ (edge sharpness 1.5), beyond that they keep a thousandth; the outer taps clamp.
TEST(PostAo, SaoBlurWeighsTapsByTheirDistanceFromTheCentre)
{
    const float gaussian[] = {0.111220f, 0.107798f, 0.098151f, 0.083953f, 0.067458f, 0.050920f, 0.036108f};
    const int length = 40;
    std::vector<glm::vec2> values;  // (occlusion, linear distance) along the axis
    for (int i = 0; i < length; ++i)
        values.push_back({0.5f + 0.45f * std::sin(1.7f * float(i)), 2.0f + 0.13f * float((i * 7) % 11)});
    withGl([&] {
        Program blur = buildPostProgram(88, "assets/ao/sao/blur.frag");
        blur.set("uSampler", 0);
        for (const glm::ivec2 axis : {glm::ivec2(1, 0), glm::ivec2(0, 1)}) {
            SCOPED_TRACE(axis.x ? "horizontal" : "vertical");
            const glm::ivec2 size = axis * length + (1 - axis) * 3;
            std::vector<glm::vec4> texels;
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x) {
                    const glm::vec2 v = values[size_t(axis.x ? x : y)];
                    texels.push_back({v.x, v.y, 0, 1});
                }
            Texture input = colorTexture(size, texels, GL_NEAREST);
            Target target = passTarget(size);
            blur.set("uAxis", axis);
            drawFullScreen(blur, target, 0, {input.id()});
            const std::vector<glm::vec4> image = target.read();
            for (int i = 0; i < length; ++i) {
                const float key = values[size_t(i)].y;
                float total = 0.01f + gaussian[0], sum = values[size_t(i)].x * total;
                for (int j = -6; j <= 6; ++j) {
                    if (j == 0)
                        continue;
                    const glm::vec2 tap = values[size_t(std::clamp(i + 2 * j, 0, length - 1))];
                    const float w =
                        (0.01f + gaussian[std::abs(j)]) * std::max(0.001f, 1.0f - 1.5f * std::abs(tap.y - key));
                    sum += tap.x * w;
                    total += w;
                }
                const glm::ivec2 p = axis * i + (1 - axis);
                const glm::vec4 got = at(image, size, p.x, p.y);
                EXPECT_NEAR(got.r, sum / total, 1e-5f) << "texel " << i;
                EXPECT_EQ(got.g, key) << "texel " << i;
            }
        }
    });
}
