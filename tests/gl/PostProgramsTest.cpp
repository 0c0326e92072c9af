// Post-processing programs: they build as the engine builds them, declare the
// uniforms the passes and the refresh set, and give known answers on small inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "GlTestContext.h"

using namespace gltest;

namespace {

// Row-major, size.x * size.y copies, the texel count colorTexture checks.
std::vector<glm::vec4> flat(glm::ivec2 size, glm::vec4 value)
{
    return std::vector<glm::vec4>(size_t(size.x) * size_t(size.y), value);
}

// One check per channel, so a failure names the channel as well as the case given in where.
void expectNear(glm::vec4 got, glm::vec4 expected, float tolerance, const std::string& where = {})
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], expected[i], tolerance) << where << " channel " << i;
}

// A texture lookup as GL does it with linear filtering and clamp-to-edge, on the CPU.
template <class T>
T sampleLinear(const std::vector<T>& texels, glm::ivec2 size, glm::vec2 uv)
{
    // Texel centres lie at half-integer coordinates; e.g. size 64 and uv 26.5 / 64 give t 26 and f
    // 0, exactly texel 26.
    const glm::vec2 t = uv * glm::vec2(size) - 0.5f;
    const glm::vec2 base = glm::floor(t), f = t - base;
    auto texel = [&](int x, int y) {
        // Clamping the neighbour indices reproduces GL_CLAMP_TO_EDGE at the borders.
        x = std::clamp(x, 0, size.x - 1);
        y = std::clamp(y, 0, size.y - 1);
        return texels[size_t(y) * size_t(size.x) + size_t(x)];
    };
    const int x = int(base.x), y = int(base.y);
    return (texel(x, y) * (1 - f.x) + texel(x + 1, y) * f.x) * (1 - f.y) +
           (texel(x, y + 1) * (1 - f.x) + texel(x + 1, y + 1) * f.x) * f.y;
}

}  // namespace

// For each program: its source carries no version line (preprocess adds one), every "#include" is
// commented out, and once built it keeps exactly the listed uniforms.
TEST(PostPrograms, BuildAndKeepTheUniformsThePassesSet)
{
    struct Case {
        int id;
        const char* label;
        bool texCoord;
        std::vector<std::string> uniforms;  // those the linker keeps: the ones the program reads
    };
    const std::vector<Case> cases = {
        // clang-format off
        {84, "assets/ao/composite.frag", true, {"uOffset", "uSampler", "uSamplerAo", "uWindowSize"}},
        {85, "assets/ao/hbao/ao.frag", true, {"uProjMatrixInverse", "uProjectionParams", "uSamplerDepth", "uSamplerNormal"}},
        {86, "assets/ao/hbao/blur.frag", true, {"uAxis", "uNear", "uSampler"}},
        {87, "assets/ao/sao/ao.frag", false, {"uProj", "uProjScale", "uSampler"}},
        {88, "assets/ao/sao/blur.frag", true, {"uAxis", "uSampler"}},
        {89, "assets/ao/sao/csz.frag", true, {"uNear", "uSamplerDepth"}},
        {90, "assets/bloom/blur.frag", true, {"uAxis", "uSampler"}},
        {91, "assets/bloom/composite.frag", true, {"kAttenuation", "uPixel", "uSamplerBloom", "uSamplerColor"}},
        {92, "assets/bloom/highpass.frag", true, {"uSampler"}},
        {67, "assets/ray/scatter.frag", true, {"iResolution", "uLightPosition", "uOffset", "uSampler", "uWindowSize"}},
        {68, "assets/ray/occlude.frag", true, {"iResolution", "uSamplerDepth", "uSamplerLightDepth"}},
        {73, "assets/ray/composite.frag", true, {"iResolution", "uPixel", "uSamplerColor", "uSamplerRay"}},
        {75, "assets/post/fog.frag", true, {"uOffset", "uSamplerColor", "uSamplerDepth", "uWindowSize"}},
        // clang-format on
        {98,
         "assets/post/dof.frag",
         true,
         {"uAspect", "uFocalDepth", "uNear", "uOffset", "uSamplerColor", "uSamplerDepth", "uWindowSize"}},
        {74, "assets/post/fxaa.frag", true, {"Fade", "uPixel", "uSampler"}},
    };
    withGl([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            const std::string source = fragSource(c.id, c.label);
            EXPECT_EQ(source.find("#version"), std::string::npos);
            // Needs "//" in the two characters right before each "#include"; a space between them,
            // or an include in the first two characters of the file, fails.
            for (size_t pos = source.find("#include"); pos != std::string::npos; pos = source.find("#include", pos + 1))
                EXPECT_TRUE(pos >= 2 && source.compare(pos - 2, 2, "//") == 0) << "an include line left active";
            const Program program = buildPostProgram(c.id, c.label, c.texCoord);
            // A failed build has already been reported by buildPostProgram; its uniforms cannot be
            // checked.
            if (!program)
                continue;
            std::vector<std::string> expected = c.uniforms;
            // The table may list names in any order; the expected list is sorted before the
            // comparison.
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(program.ownUniforms(), expected);
        }
    });
}

TEST(PostBloom, HighPassKeepsBrightPixelsAndDropsDarkOnes)
{
    struct Case {
        glm::vec4 in, out;
    };
    const std::vector<Case> cases = {
        // clang-format off
        {{0, 0, 0, 0.3f}, {0, 0, 0, 0.3f}},                         // black stays black, alpha kept
        {{0.02f, 0.02f, 0.02f, 1}, {0, 0, 0, 1}},                   // below the threshold
        {{0.2f, 0.2f, 0.2f, 1}, {0.0504565f, 0.0504565f, 0.0504565f, 1}},  // on the soft edge
        {{0.3f, 0.3f, 0.22f, 0.5f}, {0.3f, 0.3f, 0.22f, 0.5f}},     // sum 0.82: passes whole
        {{0.9f, 0.5f, 0.1f, 0.7f}, {0.9f, 0.5f, 0.1f, 0.7f}},
        // clang-format on
    };
    withGl([&] {
        Program highpass = buildPostProgram(92, "assets/bloom/highpass.frag");
        // One texel per case in a single row, with GL_NEAREST so each output pixel sees only its
        // own input.
        const glm::ivec2 size(int(cases.size()), 1);
        std::vector<glm::vec4> texels;
        for (const Case& c : cases)
            texels.push_back(c.in);
        Texture input = colorTexture(size, texels, GL_NEAREST);
        Target target = passTarget(size);
        highpass.set("uSampler", 0);
        drawFullScreen(highpass, target, 0, {input.id()});
        const std::vector<glm::vec4> image = target.read();
        for (size_t i = 0; i < cases.size(); ++i)
            expectNear(image[i], cases[i].out, 1e-5f, "case " + std::to_string(i));
    });
}

// Ping-pong over three attachments: high pass into 2, horizontal blur 2 to 1, vertical blur 1 to
// 2, so no pass samples the attachment it writes.
TEST(PostBloom, BrightPixelGlowsAfterTheBlurAndDarkOneDoesNot)
{
    withGl([] {
        Program highpass = buildPostProgram(92, "assets/bloom/highpass.frag");
        Program blur = buildPostProgram(90, "assets/bloom/blur.frag");
        const glm::ivec2 size(128, 64);
        std::vector<glm::vec4> texels = flat(size, {0, 0, 0, 1});
        texels[size_t(32 * size.x + 32)] = {1, 1, 1, 1};
        texels[size_t(32 * size.x + 96)] = {0.02f, 0.02f, 0.02f, 1};  // channel sum below 0.0682
        Texture lit = colorTexture(size, texels, GL_NEAREST);
        Target bloom = passTarget(size, 3);
        highpass.set("uSampler", 0);
        blur.set("uSampler", 0);
        // Slot 0 of the framebuffer now draws into attachment 2.
        drawFullScreen(highpass, bloom, 2, {lit.id()});
        blur.set("uAxis", glm::vec2(1, 0));
        drawFullScreen(blur, bloom, 1, {bloom.texture(2).id()});
        blur.set("uAxis", glm::vec2(0, 1));
        drawFullScreen(blur, bloom, 2, {bloom.texture(1).id()});
        const std::vector<glm::vec4> glow = bloom.read(2);
        EXPECT_GT(at(glow, size, 32, 32).r, 0.1f);
        EXPECT_GT(at(glow, size, 33, 33).r, 0.001f);  // spreads on both axes
        EXPECT_EQ(at(glow, size, 36, 32).r, 0.0f);    // but only by the kernel's width
        // The whole 5 x 5 neighbourhood of the dim texel stays exactly 0, since the high pass
        // removed that texel before any blur.
        for (int y = 30; y <= 34; ++y)
            for (int x = 94; x <= 98; ++x)
                EXPECT_EQ(at(glow, size, x, y).r, 0.0f) << x << ", " << y;

        // One pass over a flat input scales it by 1.7 x the weights' sum.
        Texture grey = colorTexture(size, flat(size, glm::vec4(0.5f)));
        // This horizontal pass overwrites attachment 1; the glow checked above is in attachment 2.
        blur.set("uAxis", glm::vec2(1, 0));
        drawFullScreen(blur, bloom, 1, {grey.id()});
        // 0.8560509 = 1.7 x (0.086826197 + 2 x 0.208366577), the centre weight plus both sides of
        // the five outer weights listed in the next test, because each tap of a flat input reads
        // 0.5.
        expectNear(at(bloom.read(1), size, 5, 60), glm::vec4(0.5f * 0.8560509f), 1e-5f);
    });
}

// The blur's taps lie 0.2 x 0.012 of the target apart along the axis: on a target 1250 texels
// long that is 3 texels, so a single bright texel comes out as the kernel's weights, one every
// third texel, and nothing between them.
TEST(PostBloom, BlurTapsAreSpacedAFifthOfTheSpreadApart)
{
    // Centre weight first, then the weights at 1 to 5 tap steps out on each side.
    const float kWeights[] = {0.086826197f, 0.079358892f, 0.060594059f, 0.038650412f, 0.020595286f, 0.009167928f};
    // 0.2 x 0.012 x 1250 = 3 texels per tap, so taps fall on texel centres, and the 600th texel
    // keeps the kernel's 15-texel reach well inside the image.
    const int length = 1250, bright = 600;
    withGl([&] {
        Program blur = buildPostProgram(90, "assets/bloom/blur.frag");
        blur.set("uSampler", 0);
        for (const glm::ivec2 axis : {glm::ivec2(1, 0), glm::ivec2(0, 1)}) {
            SCOPED_TRACE(axis.x ? "horizontal" : "vertical");
            // The blur axis gets the full length and the other axis 2 texels; axis (1, 0) gives a
            // size of (1250, 2).
            const glm::ivec2 size = axis * length + (1 - axis) * 2;
            std::vector<glm::vec4> texels = flat(size, glm::vec4(0));
            for (int across = 0; across < 2; ++across)
                texels[size_t(axis.x ? across * size.x + bright : bright * size.x + across)] = glm::vec4(1.0f);
            Texture input = colorTexture(size, texels);
            Target target = passTarget(size);
            blur.set("uAxis", glm::vec2(axis));
            drawFullScreen(blur, target, 0, {input.id()});
            const std::vector<glm::vec4> image = target.read();
            for (int i = bright - 20; i <= bright + 20; ++i) {
                const int offset = bright - i;
                // E.g. i = 594: offset 6 is a multiple of 3, so the expected value is 1.7 x
                // kWeights[2] = 0.10301; i = 599 has offset 1 and expects 0.
                const float want =
                    offset % 3 == 0 && std::abs(offset) <= 15 ? 1.7f * kWeights[std::abs(offset) / 3] : 0.0f;
                // Row 0 when horizontal, column 0 when vertical.
                const glm::ivec2 p = axis * i;
                EXPECT_NEAR(at(image, size, p.x, p.y).r, want, 5e-4f) << "texel " << i;
            }
        }
    });
}

TEST(PostBloom, CompositeMixesTheGlowWithExposure)
{
    struct Case {
        glm::vec4 colour, glow;
        float attenuation;
        glm::vec4 out;
    };
    const std::vector<Case> cases = {
        {{0.4f, 0.2f, 0.1f, 1}, {0, 0, 0, 0}, 1.45f, {0.374f, 0.187f, 0.0935f, 0.935f}},
        {{0.4f, 0.2f, 0.1f, 1}, {0.4f, 0.2f, 0.1f, 1}, 1.0f, {0.68f, 0.34f, 0.17f, 1.7f}},
        {{0, 0, 0, 0}, {0.1f, 0.1f, 0.1f, 0.1f}, 8.45f, glm::vec4(0.765f * 0.845f)},
        {{0, 0, 0, 0}, {0.1f, 0.1f, 0.1f, 0.1f}, 1.45f, glm::vec4(0.765f * 0.145f)},
    };
    withGl([&] {
        Program composite = buildPostProgram(91, "assets/bloom/composite.frag");
        // The glow texture has half the colour texture's size; both are flat, so whatever offsets
        // uPixel gives, every lookup returns the case's constant.
        const glm::ivec2 size(16, 16), half(8, 8);
        composite.set("uSamplerColor", 0);
        composite.set("uSamplerBloom", 1);
        composite.set("uPixel", 1.0f / glm::vec2(size));
        for (const Case& c : cases) {
            // Fresh inputs and a fresh target per case, so no earlier case's output can remain.
            Texture colour = colorTexture(size, flat(size, c.colour), GL_NEAREST);
            Texture glow = colorTexture(half, flat(half, c.glow));
            Target target = passTarget(size);
            composite.set("kAttenuation", c.attenuation);
            drawFullScreen(composite, target, 0, {colour.id(), glow.id()});
            // Any pixel would do with flat inputs; (7, 9) lies in the interior.
            expectNear(at(target.read(), size, 7, 9), c.out, 1e-5f, "attenuation " + std::to_string(c.attenuation));
        }
    });
}

TEST(PostFog, HazeGrowsWithDepthAndEmptyPixelsGetGrey)
{
    struct Case {
        float depth;
        glm::vec3 haze;
    };
    const std::vector<Case> cases = {
        {0.0f, {0.2f, 0.19f, 0.18f}},
        {0.5f, {0.2f, 0.175f, 0.185f}},
        {0.9999f, {0.272635f, 0.218112f, 0.259002f}},
        {0.99999f, {0.326406f, 0.261125f, 0.310086f}},
        {1.0f, {0.1f, 0.1f, 0.1f}},
    };
    withGl([&] {
        Program fog = buildPostProgram(75, "assets/post/fog.frag");
        // One texel per depth case in a single row; the colour texture is flat, so only depth
        // varies along the row.
        const glm::ivec2 size(int(cases.size()), 1);
        std::vector<float> depths;
        for (const Case& c : cases)
            depths.push_back(c.depth);
        Texture depth = depthTexture(size, depths);
        const glm::vec4 base(0.1f, 0.2f, 0.3f, 0.4f);
        Texture colour = colorTexture(size, flat(size, base), GL_NEAREST);
        Target target = passTarget(size);
        fog.set("uSamplerDepth", 0);
        fog.set("uSamplerColor", 1);
        fog.set("uSamplerColor2", 2);
        fog.set("uOffset", glm::vec2(0.0f));
        fog.set("uWindowSize", glm::vec2(size));
        // The depth texture is bound to both unit 0 and unit 2.
        drawFullScreen(fog, target, 0, {depth.id(), colour.id(), depth.id()});
        const std::vector<glm::vec4> image = target.read();
        for (size_t i = 0; i < cases.size(); ++i)
            expectNear(image[i], base + glm::vec4(cases[i].haze, 0.0f), 2e-4f,
                       "depth " + std::to_string(cases[i].depth));
    });
}

TEST(PostDepthOfField, InFocusStaysSharpAndOutOfFocusBlurs)
{
    withGl([] {
        Program dof = buildPostProgram(98, "assets/post/dof.frag");
        const glm::ivec2 size(64, 64);
        // Vertical stripes, 4 pixels wide, of 0.2 and 0.8.
        std::vector<glm::vec4> stripes;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                stripes.push_back(glm::vec4(glm::vec3((x / 4) % 2 ? 0.8f : 0.2f), 1));
        Texture colour = colorTexture(size, stripes, GL_NEAREST);
        const float focalDistance = 2.0f, nearPlane = 0.01f;
        // The window depth of distance 2 with the near plane at 0.01: 1 - 0.01 / 2 = 0.995.
        // uFocalDepth itself is given the distance.
        const float focalDepth = 1.0f - nearPlane / focalDistance;
        dof.set("uSamplerDepth", 0);
        dof.set("uSamplerColor", 1);
        dof.set("uAspect", 1.0f);
        dof.set("uFocalDepth", focalDistance);
        dof.set("uNear", nearPlane);
        dof.set("uOffset", glm::vec2(0.0f));
        dof.set("uWindowSize", glm::vec2(size));

        struct Case {
            float depth;
            float maxContrast;  // greatest minus least output value
        };
        // In focus, the stripes keep their full contrast 0.8 - 0.2 = 0.6. At depth 0.9, far from
        // focus, the contrast must lie within 0.25 of 0.25, i.e. below 0.5.
        for (const Case& c : {Case{focalDepth, 0.6f}, Case{0.9f, 0.25f}}) {
            SCOPED_TRACE(c.depth);
            // A flat depth, so every pixel has the same distance from the focus.
            Texture depth = depthTexture(size, std::vector<float>(size_t(size.x * size.y), c.depth));
            Target target = passTarget(size);
            drawFullScreen(dof, target, 0, {depth.id(), colour.id()});
            const std::vector<glm::vec4> image = target.read();
            float lo = 1e9f, hi = -1e9f;
            for (const glm::vec4& p : image) {
                lo = std::min(lo, p.r);
                hi = std::max(hi, p.r);
                // Alpha must come out exactly 1 at every pixel, blurred or not.
                EXPECT_EQ(p.a, 1.0f);
            }
            EXPECT_NEAR(hi - lo, c.maxContrast, c.depth == focalDepth ? 1e-5f : 0.25f);
            if (c.depth == focalDepth)
                expectNear(image[5], stripes[5], 1e-5f);
        }
    });
}

// Two surfaces side by side: taps that fall on the nearer one weigh by its distance from the
// focus, taps on the farther one (or black ones) weigh 1. Pixels near the seam, against the
// formula evaluated here with the same filtering.
TEST(PostDepthOfField, NearerTapsWeighByTheirFocusAndFartherOnesFully)
{
    const glm::ivec2 size(64, 32);
    // Focal depth 1 - 0.01 / 0.02 = 0.5; the two surfaces lie on either side of it.
    const float nearPlane = 0.01f, focalDistance = 0.02f;  // focal window depth 0.5
    const float focal = 1.0f - nearPlane / focalDistance, aspect = 2.0f;
    struct Case {
        const char* name;
        float leftDepth, rightDepth;
        glm::vec4 left, right;
    };
    const Case cases[] = {
        {"near left, far right", 0.45f, 0.56f, {0.9f, 0.6f, 0.3f, 1}, {0.1f, 0.2f, 0.7f, 1}},
        {"far left, near right", 0.58f, 0.47f, {0.9f, 0.6f, 0.3f, 1}, {0.1f, 0.2f, 0.7f, 1}},
        {"far surface black", 0.45f, 0.56f, {0.9f, 0.6f, 0.3f, 1}, {0, 0, 0, 1}},
    };
    // The 30 taps: each pentagon corner and five points along the edge that follows it.
    const glm::vec2 corners[5] = {{0.0f, -1.0f},
                                  {0.951057f, -0.309017f},
                                  {0.587785f, 0.809017f},
                                  {-0.587785f, 0.809017f},
                                  {-0.951057f, -0.309017f}};
    std::vector<glm::vec2> taps;
    for (int c = 0; c < 5; ++c)
        for (int k = 0; k < 6; ++k)
            taps.push_back(glm::mix(corners[c], corners[(c + 1) % 5], float(k) / 6.0f));
    withGl([&] {
        Program dof = buildPostProgram(98, "assets/post/dof.frag");
        dof.set("uSamplerDepth", 0);
        dof.set("uSamplerColor", 1);
        dof.set("uAspect", aspect);
        dof.set("uFocalDepth", focalDistance);
        dof.set("uNear", nearPlane);
        dof.set("uOffset", glm::vec2(0.0f));
        dof.set("uWindowSize", glm::vec2(size));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<glm::vec4> colours;
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x)
                    colours.push_back(x < size.x / 2 ? c.left : c.right);
            Texture colour = colorTexture(size, colours);
            // Columns on both sides of the seam at x = 32, near enough for the taps to reach
            // across it.
            for (int x : {26, 29, 31, 32, 34, 37}) {
                // The pixel lies a little nearer than the rest of its surface, so that no tap ties
                // with it: taps on its own surface are farther and weigh 1.
                const int y = 16;
                std::vector<float> depths;
                for (int ty = 0; ty < size.y; ++ty)
                    for (int tx = 0; tx < size.x; ++tx)
                        depths.push_back((tx < size.x / 2 ? c.leftDepth : c.rightDepth) -
                                         (tx == x && ty == y ? 0.004f : 0.0f));
                Texture depth = depthTexture(size, depths);
                Target target = passTarget(size);
                drawFullScreen(dof, target, 0, {depth.id(), colour.id()});
                const std::vector<glm::vec4> image = target.read();
                const glm::vec2 uv = (glm::vec2(x, y) + 0.5f) / glm::vec2(size);
                // Sampled at the texel centre, so d is the pixel's own lowered depth, e.g. 0.45 -
                // 0.004 = 0.446.
                const float d = sampleLinear(depths, size, uv);
                // For d 0.446: 2 x 0.054 / 0.5 = 0.216 of the width (about 13.8 of 64 texels), and
                // twice that, 0.432, of the height (about 13.8 of 32 texels), so aspect keeps the
                // disc round in texels.
                const glm::vec2 extent = 2.0f * std::abs(d - focal) / focal * glm::vec2(1.0f, aspect);
                glm::vec3 sum(0.0f);
                // Starts just above zero, so the division stays finite even if every weight comes
                // out 0.
                float influence = 0.000001f;
                for (const glm::vec2& tap : taps) {
                    const glm::vec3 rgb(sampleLinear(colours, size, uv + tap * extent));
                    float weight = 1.0f;
                    // A black tap skips the depth test and weighs 1.
                    if (rgb != glm::vec3(0.0f)) {
                        const float tapDepth = sampleLinear(depths, size, uv + tap * extent);
                        // Only nearer taps are reweighted; e.g. a pixel at 0.576 on the far side
                        // weighs a tap on the 0.47 surface by 0.06 / 0.5 = 0.12.
                        if (tapDepth < d)
                            weight = std::abs(tapDepth - focal) / focal;
                    }
                    sum += rgb * weight;
                    influence += weight;
                }
                expectNear(at(image, size, x, y), glm::vec4(sum / influence, 1.0f), 2e-3f,
                           "column " + std::to_string(x));
            }
        }
    });
}

TEST(PostFxaa, KeepsFlatColourTimesFadeAndSoftensAHardEdge)
{
    withGl([] {
        Program fxaa = buildPostProgram(74, "assets/post/fxaa.frag");
        const glm::ivec2 size(64, 64);
        fxaa.set("uSampler", 0);
        fxaa.set("uPixel", 1.0f / glm::vec2(size));

        const glm::vec4 colour(0.3f, 0.6f, 0.9f, 0.25f);
        Texture flatTexture = colorTexture(size, flat(size, colour), GL_NEAREST);
        // Output rgb is the flat colour times fade, with alpha 1 even though the input alpha is
        // 0.25; the three pixels include two opposite corners.
        for (float fade : {1.0f, 0.5f, 0.0f}) {
            Target target = passTarget(size);
            fxaa.set("Fade", fade);
            drawFullScreen(fxaa, target, 0, {flatTexture.id()});
            const std::vector<glm::vec4> image = target.read();
            for (glm::ivec2 p : {glm::ivec2(0, 0), glm::ivec2(30, 40), glm::ivec2(63, 63)})
                expectNear(at(image, size, p.x, p.y), glm::vec4(glm::vec3(colour) * fade, 1.0f), 1e-5f,
                           "fade " + std::to_string(fade));
        }

        // A shallow edge (white right of x = 3y): its staircase gets in-between values.
        std::vector<glm::vec4> edge;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                edge.push_back(x > 3 * y ? glm::vec4(1) : glm::vec4(0, 0, 0, 1));
        Texture edgeTexture = colorTexture(size, edge, GL_NEAREST);
        Target target = passTarget(size);
        fxaa.set("Fade", 1.0f);
        drawFullScreen(fxaa, target, 0, {edgeTexture.id()});
        const std::vector<glm::vec4> image = target.read();
        // Rows 2 to 18 keep the step inside the 64-wide image; each needs at least 3 pixels
        // strictly between 0.05 and 0.95.
        for (int y = 2; y < 19; ++y) {
            int softened = 0;
            for (int x = 0; x < size.x; ++x)
                softened += at(image, size, x, y).r > 0.05f && at(image, size, x, y).r < 0.95f;
            EXPECT_GE(softened, 3) << "row " << y;
        }
        // (60, 2) is far right of that row's edge at x = 6, and (2, 15) far left of its edge at x
        // = 45.
        EXPECT_EQ(at(image, size, 60, 2).r, 1.0f);  // away from the edge nothing changes
        EXPECT_EQ(at(image, size, 2, 15).r, 0.0f);
    });
}

// The occlusion pass keeps a light sphere that lies up to 0.0001 (window depth) behind the
// scene's surface, and blacks it out only where the surface is nearer by more than that.
TEST(PostRays, OcclusionKeepsLightsWithinTheBiasOfTheSurface)
{
    struct Case {
        float scene, light;
        bool kept;
    };
    const std::vector<Case> cases = {
        // clang-format off
        {0.5f, 0.7f, false},       // surface well in front of the light
        {0.49985f, 0.5f, false},   // in front by more than the bias
        {0.49995f, 0.5f, true},    // in front by less than the bias
        {0.5f, 0.5f, true},
        {0.50005f, 0.5f, true},    // behind the light
        {1.0f, 1.0f, true},        // nothing drawn, no light: the clear stays
        {0.9f, 1.0f, false},       // geometry and no light sphere
        // clang-format on
    };
    withGl([&] {
        Program occlude = buildPostProgram(68, "assets/ray/occlude.frag");
        const glm::ivec2 size(int(cases.size()), 1);
        std::vector<float> scene, light;
        for (const Case& c : cases) {
            scene.push_back(c.scene);
            light.push_back(c.light);
        }
        Texture sceneDepth = depthTexture(size, scene);
        Texture lightDepth = depthTexture(size, light);
        const glm::vec4 sphere(0.8f, 0.7f, 0.2f, 1.0f);
        Target target = passTarget(size);
        // The target starts with the sphere colour, so a kept pixel is one the pass leaves
        // unchanged, and the comparison allows no tolerance at all.
        target.clear(sphere);
        occlude.set("uSamplerDepth", 0);
        occlude.set("uSamplerLightDepth", 1);
        // With one row, q = (0 + 0.5) / 2 = 0.25, inside the band.
        occlude.set("iResolution", glm::vec3(size.x, 2.0f, 1.0f));  // the row lies inside the band
        drawFullScreen(occlude, target, 0, {sceneDepth.id(), lightDepth.id()});
        const std::vector<glm::vec4> image = target.read();
        for (size_t i = 0; i < cases.size(); ++i)
            expectNear(image[i], cases[i].kept ? sphere : glm::vec4(0, 0, 0, 1), 0.0f,
                       "scene " + std::to_string(cases[i].scene) + " light " + std::to_string(cases[i].light));
    });
}

// Each ray program blacks the rows outside its band, measured against iResolution,
// and leaves its own result inside.
TEST(PostRays, RowsOutsideTheBandAreBlack)
{
    const glm::ivec2 size(40, 100);
    struct Case {
        int id;
        const char* label;
        float low;
        float resolutionHeight;  // 200: a target half the window's height
    };
    std::vector<Case> cases;
    // Each program is run at both heights, six cases in all.
    for (float height : {100.0f, 200.0f}) {
        cases.push_back({67, "assets/ray/scatter.frag", 0.10f, height});
        cases.push_back({68, "assets/ray/occlude.frag", 0.10f, height});
        cases.push_back({73, "assets/ray/composite.frag", 0.20f, height});
    }
    withGl([&] {
        const glm::vec4 cleared(0.2f, 0.4f, 0.6f, 1.0f);
        Texture white = colorTexture(size, flat(size, glm::vec4(1)));
        Texture grey = colorTexture(size, flat(size, {0.2f, 0.2f, 0.2f, 1}));
        Texture colour = colorTexture(size, flat(size, {0.1f, 0.2f, 0.3f, 0.5f}), GL_NEAREST);
        // Scene depth: the left half lies in front of the light spheres, the right half behind.
        std::vector<float> sceneDepths;
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                sceneDepths.push_back(x < size.x / 2 ? 0.5f : 0.9f);
        Texture sceneDepth = depthTexture(size, sceneDepths);
        Texture lightDepth = depthTexture(size, std::vector<float>(size_t(size.x * size.y), 0.7f));

        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + " at height " + std::to_string(c.resolutionHeight));
            Program program = buildPostProgram(c.id, c.label);
            program.set("iResolution", glm::vec3(size.x, c.resolutionHeight, 1.0f));
            Target target = passTarget(size);
            // Rows the pass leaves alone would show this colour; the checks below expect black
            // outside the band instead.
            target.clear(cleared);
            std::function<glm::vec4(int x)> inside;
            if (c.id == 67) {
                program.set("uSampler", 0);
                program.set("uLightPosition", glm::vec2(0.5f));
                program.set("uOffset", glm::vec2(0.0f));
                program.set("uWindowSize", glm::vec2(size));
                drawFullScreen(program, target, 0, {white.id()});
                // Over white, each sample reads 1, so the mean times 1.13 is 1.13 in every
                // channel.
                inside = [](int) { return glm::vec4(1.13f); };
            } else if (c.id == 68) {
                program.set("uSamplerDepth", 0);
                program.set("uSamplerLightDepth", 1);
                drawFullScreen(program, target, 0, {sceneDepth.id(), lightDepth.id()});
                // Behind the left half's surface the light is blacked out; on the right half the
                // cleared colour stays.
                inside = [&](int x) { return x < size.x / 2 ? glm::vec4(0, 0, 0, 1) : cleared; };
            } else {
                program.set("uSamplerColor", 0);
                program.set("uSamplerRay", 1);
                program.set("uPixel", 1.0f / glm::vec2(size));
                drawFullScreen(program, target, 0, {colour.id(), grey.id()});
                // The colour texel's rgb plus the grey ray's 0.2 per channel, with the colour's
                // alpha 0.5.
                inside = [](int) { return glm::vec4(0.3f, 0.4f, 0.5f, 0.5f); };
            }
            const std::vector<glm::vec4> image = target.read();
            for (int y = 0; y < size.y; ++y) {
                // At height 100, row 9 gives q 0.095 (black) and row 10 gives 0.105 (band); row 80
                // gives 0.805 (black). At height 200 the band starts at row 20 (0.1025), and row
                // 99 only reaches 0.4975.
                const float q = (float(y) + 0.5f) / c.resolutionHeight;
                const bool band = q >= c.low && q < 0.8f;
                // The columns on both sides of the depth seam, at 19 and 20, and at the image's
                // outer edges.
                for (int x : {0, size.x / 2 - 1, size.x / 2, size.x - 1})
                    expectNear(at(image, size, x, y), band ? inside(x) : glm::vec4(0, 0, 0, 1), 1e-4f,
                               "row " + std::to_string(y) + " column " + std::to_string(x));
            }
        }
    });
}

namespace {

// The scattering on the CPU: the mean of 100 samples on the way from the pixel's scene point to
// the light, the last one on the light, times 1.13; black outside the band.
glm::vec4 scatterReference(const std::vector<glm::vec4>& occlusion, glm::ivec2 size, glm::ivec2 pixel,
                           const glm::vec2& light, const glm::vec2& offset, const glm::vec3& resolution)
{
    // The band test uses the window height from resolution, not the target's own height.
    const float q = (float(pixel.y) + 0.5f) / resolution.y;
    if (q < 0.10f || q >= 0.80f)
        return {0, 0, 0, 1};
    // Maps the pixel into the part of the G-buffer inside the offset margins; with offset (0.1,
    // 0.1), uv = p x 0.8 + 0.1.
    const glm::vec2 uv = (glm::vec2(pixel) + 0.5f) / glm::vec2(size) * (1.0f - 2.0f * offset) + offset;
    // Sized so sample i = 100 lands exactly on the light.
    const glm::vec2 step = (uv - light) / 100.0f;
    glm::vec4 sum(0.0f);
    for (int i = 1; i <= 100; ++i)
        sum += sampleLinear(occlusion, size, uv - float(i) * step);
    return sum / 100.0f * 1.13f;
}

}  // namespace

// Off-centre lights, one inside the picture and one beyond its corner, over an occlusion map with
// a bright sphere and uneven shading everywhere: every pixel of the shafts against the reference.
TEST(PostRays, ScatteringMarchesFromEachPixelToTheLight)
{
    const glm::ivec2 size(24, 16);
    // 3 / 30 and 2 / 20 are both 0.1, the offset the reference uses.
    const glm::vec2 gbufferOffset(3, 2), gbufferSize(30, 20);  // a tenth of the G-buffer on each side
    // Window height 32 on a 16-row target: row 2 gives q 0.078 (black), and rows 3 to 15 lie in
    // the band.
    const glm::vec3 resolution(2.0f * glm::vec2(size), 1.0f);  // the target is half the window
    const glm::vec2 lights[] = {{0.72f, 0.31f}, {1.25f, -0.15f}};
    withGl([&] {
        Program scatter = buildPostProgram(67, "assets/ray/scatter.frag");
        scatter.set("uSampler", 0);
        scatter.set("uOffset", gbufferOffset);
        scatter.set("uWindowSize", gbufferSize);
        scatter.set("iResolution", resolution);
        for (const glm::vec2& light : lights) {
            SCOPED_TRACE("light at " + std::to_string(light.x) + ", " + std::to_string(light.y));
            std::vector<glm::vec4> occlusion;
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x) {
                    const glm::vec2 uv = (glm::vec2(x, y) + 0.5f) / glm::vec2(size);
                    const float shade = 0.25f + 0.2f * std::sin(0.7f * float(x) + 0.3f * float(y)) *
                                                    std::cos(0.4f * float(y) - 0.2f * float(x));
                    // A disc of radius 2.5 texels around the light; for the light at (1.25,
                    // -0.15), i.e. (30, -2.4) in texels, the nearest texel centre (23.5, 0.5) lies
                    // farther away, so that map has no sphere.
                    const bool sphere = glm::length((uv - light) * glm::vec2(size)) < 2.5f;
                    occlusion.push_back(sphere ? glm::vec4(1.0f, 0.8f, 0.5f, 1.0f)
                                               : glm::vec4(shade, 0.5f * shade, 1.0f - shade, 1.0f));
                }
            // Linear filtering, which sampleLinear reproduces for the reference.
            Texture map = colorTexture(size, occlusion);
            Target target = passTarget(size);
            scatter.set("uLightPosition", light);
            drawFullScreen(scatter, target, 0, {map.id()});
            const std::vector<glm::vec4> image = target.read();
            const glm::vec2 offset = gbufferOffset / gbufferSize;
            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x)
                    expectNear(at(image, size, x, y),
                               scatterReference(occlusion, size, {x, y}, light, offset, resolution), 1e-3f,
                               "pixel " + std::to_string(x) + ", " + std::to_string(y));
        }
    });
}
