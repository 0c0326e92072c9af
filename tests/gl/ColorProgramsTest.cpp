// The colour programs of the fractal, galaxy and logo scenes, rendered small and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "GlTestContext.h"

using namespace gltest;

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 54;

// Inside the letterbox band of the colour programs, measured against iResolution.y.
bool insideBand(int y, float resolutionY)
{
    const float q = (float(y) + 0.5f) / resolutionY;
    return q >= 0.18f && q < 0.80f;
}

std::string describe(const glm::vec4& c)
{
    std::ostringstream text;
    text << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
    return text.str();
}

// Textures the programs read, made once per GL context.
struct Inputs {
    Texture black = solid(glm::vec4(0.0f));
    Texture bright = solid(glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
    Texture earth = solid(glm::vec4(0.3f, 0.6f, 0.9f, 1.0f));  // stands in for IMAGE 203 at unit 1
    Texture image2 = solid(glm::vec4(0.25f, 0.0f, 0.0f, 0.5f));
    Texture image3 = solid(glm::vec4(0.0f, 0.125f, 0.0f, 0.25f));
};

Image render(const Program& program, const ColorInputs& inputs, int width = kWidth, int height = kHeight)
{
    Image image = renderColor(program, inputs, {width, height});
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return image;
}

// Runs body with a GL context and the built program; fails the test when either is missing.
void withProgram(int id, const std::function<void(const Program&, Inputs&)>& body)
{
    withGl([&] {
        const Program program = buildColorProgram(colorProgram(id));
        ASSERT_TRUE(program) << colorProgram(id).label << "\n" << program.log();
        Inputs inputs;
        body(program, inputs);
    });
}

// Runs body for every case, building each program once (llvmpipe compiles a
// fractal program for seconds in every new context).
template <class Case>
void forEachCase(const std::vector<Case>& cases, const std::function<void(const Program&, Inputs&, const Case&)>& body)
{
    std::vector<int> ids;
    for (const Case& c : cases)
        if (std::find(ids.begin(), ids.end(), c.id) == ids.end())
            ids.push_back(c.id);
    for (const int id : ids) {
        withProgram(id, [&](const Program& program, Inputs& inputs) {
            for (const Case& c : cases) {
                if (c.id != id)
                    continue;
                SCOPED_TRACE("FRAG " + std::to_string(c.id) + " at " + std::to_string(c.globalTime) + " s");
                body(program, inputs, c);
            }
        });
    }
}

// The overlay coordinates of the pixel centre (x, y).
glm::vec2 overlayCoord(int x, int y, int width, int height)
{
    const glm::vec2 uv((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height));
    glm::vec2 d = 2.0f * uv - 1.0f;
    d.y *= 0.5625f;
    d.x += 1.0f;
    return d;
}

}  // namespace

TEST(ColorPrograms, CompileAndLinkUnderTheirOwnVersionLine)
{
    withGl([] {
        for (const ColorProgramInfo& info : colorPrograms()) {
            const std::string source = embedded(info.label, info.id);
            ASSERT_FALSE(source.empty()) << info.label << " is not embedded";
            EXPECT_EQ(source.substr(0, source.find('\n')), "#version " + std::to_string(info.version)) << info.label;
            const Program program = buildColorProgram(info);
            EXPECT_TRUE(program) << info.label << "\n" << program.log();
        }
    });
}

// The frame is pasted into every colour program; copies that drift apart would grade scenes differently.
TEST(ColorPrograms, ShareTheFrameWordForWord)
{
    const std::string begin = "// ---- colour-grade frame";
    const std::string end = "// ---- end of the frame ----";
    std::optional<std::string> first;
    for (const ColorProgramInfo& info : colorPrograms()) {
        const std::string source = embedded(info.label, info.id);
        const std::size_t from = source.find(begin);
        const std::size_t to = source.find(end);
        ASSERT_NE(from, std::string::npos) << info.label;
        ASSERT_NE(to, std::string::npos) << info.label;
        const std::string frame = source.substr(from, to - from);
        if (!first)
            first = frame;
        EXPECT_EQ(frame, *first) << info.label;
    }
}

// Rows outside the band are black even where the scene, the picture and both overlays would paint.
TEST(ColorPrograms, LetterboxRowsAreBlack)
{
    struct Case {
        int id;
        float globalTime;  // both overlays wide open where the program has them
    };
    const Case cases[] = {{76, 38.0f}, {77, 45.0f}, {80, 30.0f}, {81, 127.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("FRAG " + std::to_string(c.id));
        withProgram(c.id, [&](const Program& program, Inputs& in) {
            ColorInputs inputs;
            inputs.time = c.globalTime;
            inputs.channels[0] = in.bright.id();
            inputs.channels[1] = in.earth.id();
            inputs.channels[2] = in.image2.id();
            inputs.channels[3] = in.image3.id();
            // Same size as the window, then a target half the window's size (High quality off):
            // the band is measured against the window and its upper edge falls outside the target.
            for (const glm::vec3 resolution : {glm::vec3(kWidth, kHeight, 1), glm::vec3(2 * kWidth, 2 * kHeight, 1)}) {
                inputs.resolution = resolution;
                const Image image = render(program, inputs);
                for (int y = 0; y < kHeight; ++y) {
                    const bool inside = insideBand(y, resolution.y);
                    for (int x = 0; x < kWidth; x += 7) {
                        const glm::vec4 c = image.at(x, y);
                        if (inside)
                            EXPECT_GT(c.r, 0.1f) << "row " << y << " " << describe(c);
                        else
                            EXPECT_EQ(c, glm::vec4(0, 0, 0, 1)) << "row " << y << " " << describe(c);
                    }
                }
            }
        });
    }
}

// A scene pixel brighter than 0.1 in one channel replaces the picture (faded with it in the
// galaxy); one of exactly 0.1 does not.
TEST(ColorPrograms, SceneKeepIsStrictlyAboveOneTenth)
{
    struct Case {
        int id;
        float globalTime;
        float fade;
    };
    const Case cases[] = {{76, 35.0f, 1.0f}, {77, 40.0f, 0.5f}, {80, 20.0f, 1.0f}, {81, 127.0f, 1.0f}};
    const glm::vec4 kept(0.6f, 0.05f, 0.0f, 1.0f);
    const glm::vec4 dim(0.1f, 0.1f, 0.1f, 1.0f);
    std::vector<glm::vec4> scene(std::size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            scene[std::size_t(y) * kWidth + x] = x < kWidth / 2 ? kept : dim;

    for (const Case& c : cases) {
        SCOPED_TRACE("FRAG " + std::to_string(c.id));
        withProgram(c.id, [&](const Program& program, Inputs& in) {
            const Texture sceneTexture = colorTexture({kWidth, kHeight}, scene, GL_NEAREST);
            ColorInputs inputs;
            inputs.time = c.globalTime;
            inputs.channels[1] = in.earth.id();
            inputs.channels[2] = in.black.id();
            inputs.channels[3] = in.black.id();
            inputs.channels[0] = in.black.id();
            const Image picture = render(program, inputs);
            inputs.channels[0] = sceneTexture.id();
            const Image image = render(program, inputs);
            for (int y = 0; y < kHeight; ++y) {
                if (!insideBand(y, kHeight))
                    continue;
                for (int x = 0; x < kWidth; ++x) {
                    const glm::vec4 expected =
                        x < kWidth / 2 ? glm::vec4(glm::vec3(kept) * c.fade, 1.0f) : picture.at(x, y);
                    const glm::vec4 got = image.at(x, y);
                    ASSERT_LT(glm::length(got - expected), 1e-5f)
                        << "pixel " << x << ", " << y << ": " << describe(got) << " expected " << describe(expected);
                }
            }
        });
    }
}

// Overlay images are added through masks whose widths follow each program's clock schedule.
// The scene is kept everywhere, so the rest of the output is the scene times the fade.
TEST(ColorPrograms, OverlaysFollowTheirSchedules)
{
    enum Shape { None, Vertical, Horizontal };
    struct Case {
        int id;
        float globalTime;
        float diagonal;  // width of the iChannel2 mask, negative: no overlay
        Shape shape;     // the iChannel3 mask
        float width;
        float scale;  // images are multiplied by this
        float fade;
    };
    const std::vector<Case> cases = {
        // Logo: T = g / 10, T2 = (g - 10) / 10; from 32 s both (38 - g) / 2; the band mask is T2 / 2.
        {80, 5.0f, 0.5f, Horizontal, 0.0f, 0.8f, 1.0f},
        {80, 15.0f, 1.5f, Horizontal, 0.25f, 0.8f, 1.0f},
        {80, 31.9f, 3.0f, Horizontal, 1.095f, 0.8f, 1.0f},
        {80, 33.0f, 2.5f, Horizontal, 1.25f, 0.8f, 1.0f},
        {80, 36.0f, 1.0f, Horizontal, 0.5f, 0.8f, 1.0f},
        {80, 37.5f, 0.25f, Horizontal, 0.125f, 0.8f, 1.0f},
        {80, 39.0f, 0.0f, Horizontal, 0.0f, 0.8f, 1.0f},
        // Fractal: T = (g - 30) / 5, from 40 s (42 - g) / 2; strip 1.4 T.
        {76, 10.0f, 0.0f, Vertical, 0.0f, 1.0f, 1.0f},
        {76, 32.0f, 0.4f, Vertical, 0.56f, 1.0f, 1.0f},
        {76, 39.5f, 1.9f, Vertical, 2.66f, 1.0f, 1.0f},
        {76, 40.5f, 0.75f, Vertical, 1.05f, 1.0f, 1.0f},
        {76, 41.5f, 0.25f, Vertical, 0.35f, 1.0f, 1.0f},
        {76, 43.0f, 0.0f, Vertical, 0.0f, 1.0f, 1.0f},
        // Galaxy: title T = g / 10 up to 2, from 35 s (55 - g) / 5; fade (g - 30) / 20.
        {77, 5.0f, 0.5f, None, 0.0f, 1.0f, 0.0f},
        {77, 34.0f, 2.0f, None, 0.0f, 1.0f, 0.2f},
        {77, 36.0f, 2.0f, None, 0.0f, 1.0f, 0.3f},
        {77, 52.0f, 0.6f, None, 0.0f, 1.0f, 1.0f},
        {77, 56.0f, 0.0f, None, 0.0f, 1.0f, 1.0f},
        // The jumping-clock fractal has no overlays at all.
        {81, 127.0f, -1.0f, None, 0.0f, 1.0f, 1.0f},
        {81, 57.0f, -1.0f, None, 0.0f, 1.0f, 1.0f},
    };
    const glm::vec4 scene(0.5f, 0.5f, 0.5f, 1.0f);
    const glm::vec4 image2(0.25f, 0.0f, 0.0f, 0.5f);
    const glm::vec4 image3(0.0f, 0.125f, 0.0f, 0.25f);

    forEachCase<Case>(cases, [&](const Program& program, Inputs& in, const Case& c) {
        ColorInputs inputs;
        inputs.time = c.globalTime;
        inputs.channels[0] = in.bright.id();
        inputs.channels[1] = in.earth.id();
        inputs.channels[2] = in.image2.id();
        inputs.channels[3] = in.image3.id();
        const Image image = render(program, inputs);
        int checked = 0;
        for (int y = 0; y < kHeight; ++y) {
            if (!insideBand(y, kHeight))
                continue;
            for (int x = 0; x < kWidth; ++x) {
                const glm::vec2 d = overlayCoord(x, y, kWidth, kHeight);
                const float diagonal = std::abs(d.x + d.y);
                const float other = c.shape == Vertical ? std::abs(d.x) : std::abs(d.y);
                // Pixels on a mask's edge may go either way in single precision.
                if ((c.diagonal >= 0.0f && std::abs(diagonal - c.diagonal) < 1e-4f) ||
                    (c.shape != None && std::abs(other - c.width) < 1e-4f))
                    continue;
                const float m2 = c.diagonal >= 0.0f && diagonal <= c.diagonal ? 1.0f : 0.0f;
                const float m3 = c.shape != None && other <= c.width ? 1.0f : 0.0f;
                const glm::vec4 expected =
                    glm::vec4(glm::vec3(scene) * c.fade, 1.0f) + c.scale * (image2 * m2 + image3 * m3);
                const glm::vec4 got = image.at(x, y);
                ASSERT_LT(glm::length(got - expected), 1e-5f)
                    << "pixel " << x << ", " << y << ": " << describe(got) << " expected " << describe(expected);
                ++checked;
            }
        }
        EXPECT_GT(checked, kWidth * kHeight / 2);
    });
}

// Over a black scene each program paints its own picture: finite, opaque, and not one flat colour.
TEST(ColorPrograms, PaintTheirPictures)
{
    struct Case {
        int id;
        float globalTime;
        const char* what;
    };
    const std::vector<Case> cases = {
        {76, 35.0f, "fractal flight"},
        {76, 113.0f, "fractal flight, first frame on the previous scene's clock"},
        {81, 127.0f, "surface from above"},
        {81, 62.0f, "clouds and mountain"},
        {81, 55.0f, "clouds"},
        {81, 108.0f, "lava"},
        {81, 19.0f, "first frame on the previous scene's clock"},
        {77, 40.0f, "galaxy, first frame"},
        {77, 58.0f, "galaxy"},
    };
    forEachCase<Case>(cases, [&](const Program& program, Inputs& in, const Case& c) {
        SCOPED_TRACE(c.what);
        ColorInputs inputs;
        inputs.time = c.globalTime;
        inputs.channels[0] = in.black.id();
        inputs.channels[1] = in.earth.id();
        inputs.channels[2] = in.black.id();
        inputs.channels[3] = in.black.id();
        const Image image = render(program, inputs);
        float lo = 1e9f;
        float hi = -1e9f;
        double sum = 0.0;
        int count = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const glm::vec4 p = image.at(x, y);
                if (!insideBand(y, kHeight)) {
                    ASSERT_EQ(p, glm::vec4(0, 0, 0, 1)) << "row " << y;
                    continue;
                }
                ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.b))
                    << "pixel " << x << ", " << y << ": " << describe(p);
                ASSERT_EQ(p.a, 1.0f);
                const float luma = (p.r + p.g + p.b) / 3.0f;
                lo = std::min(lo, luma);
                hi = std::max(hi, luma);
                sum += luma;
                ++count;
            }
        }
        EXPECT_GT(sum / count, 0.01) << "nearly black";
        EXPECT_GT(hi - lo, 0.05f) << "flat picture";
    });
}

// Before the galaxy fades in (and with its brightness ramp at 0) only the title shows.
TEST(ColorPrograms, GalaxyIsBlackBeforeItsFade)
{
    withProgram(77, [](const Program& program, Inputs& in) {
        for (const float g : {0.0f, 30.0f}) {
            ColorInputs inputs;
            inputs.time = g;
            inputs.channels[0] = in.black.id();
            inputs.channels[1] = in.earth.id();
            inputs.channels[2] = in.black.id();
            const Image image = render(program, inputs);
            for (const glm::vec4& p : image.pixels)
                ASSERT_EQ(p, glm::vec4(0, 0, 0, 1)) << "at " << g << " s";
        }
    });
}
