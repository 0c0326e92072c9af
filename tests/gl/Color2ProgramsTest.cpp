// The earth (FRAG 78) and terrain (FRAG 79, 82) colour programs, drawn small.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GlTestContext.h"

using namespace gltest;

namespace {

// The target size in pixels; every render below is kW x kH.
constexpr int kW = 96;
constexpr int kH = 54;

// Opaque black, the colour expected for every row outside the picture band.
const glm::vec4 kBandBlack(0.0f, 0.0f, 0.0f, 1.0f);
// The overlay colours use power-of-two channel values, so their sums stay exact in float; for
// example, kImage2 + kImage3 = (0.3125, 0.625, 0.375, 0.75).
const glm::vec4 kImage2(0.25f, 0.5f, 0.125f, 0.5f);
const glm::vec4 kImage3(0.0625f, 0.125f, 0.25f, 0.25f);

// Returns the uv of a pixel's centre; pixel (0, 0) gives (0.5/96, 0.5/54).
glm::vec2 uvAt(int x, int y) { return {(float(x) + 0.5f) / kW, (float(y) + 0.5f) / kH}; }

// q is the pixel centre's fraction of resolutionHeight, and a row is in the band when low ≤ q <
// 0.8. With 54 rows and low 0.18, row 9 (q ≈ 0.176) is outside, row 10 (q ≈ 0.194) is inside, and
// row 43 (q ≈ 0.806) is outside.
bool inBand(int y, float low, float resolutionHeight = kH)
{
    const float q = (float(y) + 0.5f) / resolutionHeight;
    return !(q < low || q >= 0.8f);
}

// Overlay coordinates of the shared frame: x from 0 to 2, y from -0.5625 to 0.5625.
glm::vec2 overlayCoord(int x, int y)
{
    // Maps uv to -1..1, scales y by 0.5625 (54/96, the target's aspect) and shifts x right by 1.
    // Example: pixel (47, 26) has uv (0.4948, 0.4907) and maps to (0.9896, -0.0104).
    glm::vec2 d = 2.0f * uvAt(x, y) - 1.0f;
    d.y *= 0.5625f;
    d.x += 1.0f;
    return d;
}

// A mask test with a margin: -1 when the pixel lies too close to the edge to call.
int maskAt(float distance, float width)
{
    // Within 1e-3 of the width, the shader's float result could fall on either side, so such
    // pixels are left undecided. Example with width 1.4: a distance of 1.4005 gives -1, 1.3 gives
    // 1 and 1.5 gives 0.
    if (std::abs(distance - width) < 1e-3f)
        return -1;
    return distance <= width ? 1 : 0;
}

void expectNear(const glm::vec4& actual, const glm::vec4& expected, float tolerance, const std::string& where)
{
    // Each channel is checked separately, and the message names the pixel and the channel.
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected[c], tolerance) << where << " channel " << c;
}

std::string at(int x, int y) { return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// Shared checks of every frame: finite values, black band rows, a picture that is not flat.
void expectFrame(const Image& image, float low, bool expectDetail = true)
{
    // Only band pixels contribute to the luminance statistics, which use weights 0.3, 0.59 and
    // 0.11. The frame counts as having detail when the standard deviation exceeds 0.005.
    int nonFinite = 0;
    int bandRowErrors = 0;
    double sum = 0.0, sumSq = 0.0;
    int count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const glm::vec4& p = image.at(x, y);
            if (!std::isfinite(p.r) || !std::isfinite(p.g) || !std::isfinite(p.b) || !std::isfinite(p.a))
                ++nonFinite;
            if (!inBand(y, low)) {
                // Any difference from opaque black counts as an error, alpha included, with no
                // tolerance.
                bandRowErrors += p != kBandBlack;
            } else {
                const double l = 0.3 * p.r + 0.59 * p.g + 0.11 * p.b;
                sum += l;
                sumSq += l * l;
                ++count;
            }
        }
    }
    EXPECT_EQ(nonFinite, 0);
    EXPECT_EQ(bandRowErrors, 0) << "rows outside the band must be opaque black";
    if (expectDetail) {
        const double mean = sum / count;
        // max stops a tiny negative variance, caused by rounding in sumSq/count - mean², from
        // reaching sqrt and producing NaN.
        const double deviation = std::sqrt(std::max(0.0, sumSq / count - mean * mean));
        EXPECT_GT(deviation, 0.005) << "the picture is flat (mean " << mean << ")";
    }
}

// Every test builds its Scene inside the withGl body because the members are GL textures created
// at construction.
struct Scene {
    Texture black = solid(glm::vec4(0.0f));
    // The 256x256 cloud map is bound to unit 1 for every input set (see inputs).
    Texture clouds = colorTexture({256, 256}, cloudMap(256));
    Texture image2 = solid(kImage2);
    Texture image3 = solid(kImage3);
    Texture bright = solid(glm::vec4(0.5f, 0.4f, 0.3f, 1.0f));
    // Columns cycle through: exactly 0.1 (dark), a lit pixel, one channel just over 0.1, black.
    Texture keepPattern = colorTexture({kW, kH}, keepTexels(), GL_NEAREST);

    // The value depends only on x % 4: columns 0, 4, 8, … are 0.1 grey; 1, 5, … are lit; 2, 6, …
    // are blue 0.11; 3, 7, … are black. Every row repeats the same pattern.
    static glm::vec4 keepTexel(int x)
    {
        switch (x % 4) {
        case 0: return {0.1f, 0.1f, 0.1f, 1.0f};
        case 1: return {0.6f, 0.2f, 0.05f, 1.0f};
        case 2: return {0.0f, 0.0f, 0.11f, 1.0f};
        default: return {0.0f, 0.0f, 0.0f, 1.0f};
        }
    }
    // The texels are row-major with row 0 first, kW x kH in all, which matches the layout the keep
    // texture is built from.
    static std::vector<glm::vec4> keepTexels()
    {
        std::vector<glm::vec4> texels;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                texels.push_back(keepTexel(x));
        return texels;
    }

    // Unit 0 receives the scene, unit 1 the clouds, and units 2 and 3 the images; units 4 and 5
    // stay 0, so nothing is bound there.
    ColorInputs inputs(float time, GLuint scene, GLuint unit2, GLuint unit3) const
    {
        ColorInputs in;
        in.time = time;
        in.channels = {scene, clouds.id(), unit2, unit3, 0, 0};
        return in;
    }
};

// Adding the images must add image x mask to the picture.
void expectOverlays(const Program& program, const Scene& s, float time, float low,
                    const std::function<glm::vec4(int, int, bool&)>& expectedAdd)
{
    // The same frame is drawn once with black images and once with the two colours; the difference
    // between the two frames is what the overlays add.
    const Image plain = renderColor(program, s.inputs(time, s.black.id(), s.black.id(), s.black.id()), {kW, kH});
    const Image shown = renderColor(program, s.inputs(time, s.black.id(), s.image2.id(), s.image3.id()), {kW, kH});
    int checked = 0, covered = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (!inBand(y, low))
                continue;
            // The callback clears decidable for pixels too close to a mask edge; those pixels are
            // skipped and do not count toward checked.
            bool decidable = true;
            const glm::vec4 expected = expectedAdd(x, y, decidable);
            if (!decidable)
                continue;
            ++checked;
            covered += expected != glm::vec4(0.0f);
            // Colours add to the picture; the picture's own alpha is 1.
            const glm::vec4 added(glm::vec3(shown.at(x, y) - plain.at(x, y)), shown.at(x, y).a - 1.0f);
            expectNear(added, expected, 1e-4f, at(x, y));
        }
    }
    // More than 2592 of the 5184 pixels must be checked, which requires most band pixels to be
    // decidable. covered must be neither 0 nor equal to checked, so the masks genuinely split the
    // band.
    EXPECT_GT(checked, kW * kH / 2);
    EXPECT_GT(covered, 0) << "no pixel was expected under a mask";
    EXPECT_LT(covered, checked) << "every pixel was expected under a mask";
}

// Bright scene pixels replace the picture exactly; a pixel of exactly 0.1 does not.
// At mask width 0 only the band's centre line (boundary, so inside) can add anything.
void expectSceneKeep(const Program& program, const Scene& s, float time, float low)
{
    const Image plain = renderColor(program, s.inputs(time, s.black.id(), s.black.id(), s.black.id()), {kW, kH});
    const Image kept = renderColor(program, s.inputs(time, s.keepPattern.id(), s.black.id(), s.black.id()), {kW, kH});
    for (int y = 0; y < kH; ++y) {
        if (!inBand(y, low))
            continue;
        for (int x = 0; x < kW; ++x) {
            const glm::vec4 texel = Scene::keepTexel(x);
            // A value of exactly 0.1 is not above the threshold, so the grey and black columns are
            // dark, while the lit column and the 0.11 blue column are bright.
            const bool bright = texel.r > 0.1f || texel.g > 0.1f || texel.b > 0.1f;
            // Black images add nothing but their alpha where a mask holds (its boundary counts).
            const glm::vec4 expected = bright ? glm::vec4(glm::vec3(texel), plain.at(x, y).a) : plain.at(x, y);
            // With zero tolerance, bright pixels must match the texel colour exactly (with the
            // plain frame's alpha), and dark pixels must match the plain frame exactly.
            expectNear(kept.at(x, y), expected, 0.0f, at(x, y));
        }
    }
}

}  // namespace

// Checks the flight program: units 4 and 5 are never read, frames stay finite and banded across
// the clock, and scene keep and overlays are then checked at fixed times.
TEST(Color2Terrain, FlightProgramDrawsBandPictureKeepAndOverlays)
{
    withGl([] {
        const Program program = buildPassProgram("assets/post/color4.frag", 79);
        ASSERT_NE(program.id(), 0u) << program.log();
        // A declared sampler that the shader never reads is inactive after linking and has no
        // location, so this check tests reads rather than declarations.
        for (const char* name : {"iChannel4", "iChannel5"})
            EXPECT_FALSE(program.hasUniform(name)) << name << " is declared but must not be read";
        const Scene s;

        // Clock values of the show (10 to 46) and before it, where the normal damping is negative.
        for (float time : {0.0f, 5.0f, 9.0f, 10.5f, 12.0f, 17.0f, 25.0f, 35.0f, 41.0f, 46.0f}) {
            SCOPED_TRACE("iGlobalTime " + std::to_string(time));
            expectFrame(renderColor(program, s.inputs(time, s.black.id(), s.black.id(), s.black.id()), {kW, kH}),
                        0.18f);
        }

        expectSceneKeep(program, s, 25.0f, 0.18f);

        // T = 1 at 35 s; at 41 s the replacement rule gives T = 0.5.
        for (float time : {35.0f, 41.0f}) {
            SCOPED_TRACE("overlays at " + std::to_string(time));
            // Above 40 s, T follows the falling ramp (42 - t)/2; otherwise it follows the rising
            // ramp (t - 30)/5. The clamp keeps T in 0..4.
            const float T = time > 40.0f ? std::clamp((42.0f - time) / 2.0f, 0.0f, 4.0f)
                                         : std::clamp((time - 30.0f) / 5.0f, 0.0f, 4.0f);
            expectOverlays(program, s, time, 0.18f, [T](int x, int y, bool& decidable) {
                const glm::vec2 d = overlayCoord(x, y);
                // Unit 2 shows where |x + y| ≤ 1.4T (a diagonal band) and unit 3 where |x| ≤ T.
                // With T = 1 at pixel (47, 26), d = (0.9896, -0.0104), so |d.x + d.y| = 0.979 ≤
                // 1.4 and |d.x| = 0.9896 ≤ 1, and both images are added.
                const int m2 = maskAt(std::abs(d.x + d.y), 1.4f * T);
                const int m3 = maskAt(std::abs(d.x), T);
                decidable = m2 >= 0 && m3 >= 0;
                return kImage2 * float(m2) + kImage3 * float(m3);
            });
        }
    });
}

TEST(Color2Terrain, CreditsFlightStaysFiniteAndStripesItsOverlay)
{
    withGl([] {
        const Program program = buildPassProgram("assets/post/color7.frag", 82);
        ASSERT_NE(program.id(), 0u) << program.log();
        const Scene s;

        // The normal damping is negative over both scenes (0 to 48 s), so k + d.d crosses zero.
        for (float time : {0.0f, 1.0f, 1.5f, 10.0f, 20.0f, 30.0f, 45.0f, 48.0f}) {
            SCOPED_TRACE("iGlobalTime " + std::to_string(time));
            expectFrame(renderColor(program, s.inputs(time, s.black.id(), s.black.id(), s.black.id()), {kW, kH}),
                        0.18f);
        }

        expectSceneKeep(program, s, 0.0f, 0.18f);

        for (float time : {3.0f, 33.0f}) {
            SCOPED_TRACE("overlays at " + std::to_string(time));
            const float T =
                time > 30.0f ? std::clamp((42.0f - time) / 3.0f, 0.0f, 4.0f) : std::clamp(time / 5.0f, 0.0f, 4.0f);
            expectOverlays(program, s, time, 0.18f, [T, time](int x, int y, bool& decidable) {
                glm::vec2 d = overlayCoord(x, y);
                // The overlay frame drifts left by t/10: 0.3 at 3 s and 3.3 at 33 s.
                d.x -= time / 10.0f;
                const float band = std::abs(d.x + d.y);
                const float wave = 0.5f + std::abs(std::sin(d.y));
                // stripe is d.y*1080 modulo 72, computed with floor so it stays in 0..72 even for
                // negative d.y; for example, d.y = 0.05 gives 54, an upper stripe. Pixels within
                // 0.01 of 0, 36 or 72 lie on stripe edges and are skipped.
                const float stripe = d.y * 1080.0f - 72.0f * std::floor(d.y * 1080.0f / 72.0f);
                const bool upper = stripe > 36.0f;
                // Upper stripes widen the mask by 1.5. wave ranges from 0.5 up to about 1.53,
                // since |d.y| ≤ 0.5625, and varies the width along y.
                const int m = maskAt(band, (upper ? 1.5f : 1.0f) * T * wave);
                decidable = m >= 0 && std::abs(stripe - 36.0f) > 0.01f && stripe > 0.01f && stripe < 71.99f;
                const glm::vec4 tint(0.9f, 1.0f, 1.1f, 1.0f);
                // Upper stripes take kImage2's colour and lower stripes kImage3's, with alpha set
                // to 0.1, then the tint is applied; an upper stripe gives (0.225, 0.5, 0.1375,
                // 0.1).
                const glm::vec4 image = glm::vec4(glm::vec3(upper ? kImage2 : kImage3), 0.1f) * tint;
                return image * float(m);
            });
        }
    });
}

TEST(Color2Earth, PictureIsFiniteInEveryShotAndDarkAtShotChanges)
{
    withGl([] {
        const Program program = buildPassProgram("assets/post/color3.frag", 78);
        ASSERT_NE(program.id(), 0u) << program.log();
        const Scene s;
        // Every earth frame sets iSkipTexture to 0 explicitly and uses black textures on units 0,
        // 2 and 3.
        auto earth = [&](float time) {
            ColorInputs in = s.inputs(time, s.black.id(), s.black.id(), s.black.id());
            in.skipTexture = 0;
            return renderColor(program, in, {kW, kH});
        };

        // The middle of each of the eight shots (clock 20 s per shot), then the show's own clocks.
        for (float time : {10.0f, 30.0f, 50.0f, 70.0f, 90.0f, 110.0f, 130.0f, 150.0f, 0.5f, 24.0f, 61.0f, 98.0f}) {
            SCOPED_TRACE("iGlobalTime " + std::to_string(time));
            const Image image = earth(time);
            const bool deepSpace = time == 150.0f;  // the moon shot: eye inside the earth, all green
            // With expectDetail false, the moon shot is checked only for finite values and for
            // black rows outside the band.
            expectFrame(image, 0.20f, !deepSpace);
        }

        // Shot changes are black: the shot fade is 0 at every 20 s of clock.
        for (float time : {20.0f, 40.0f}) {
            SCOPED_TRACE("shot change at " + std::to_string(time));
            const Image image = earth(time);
            // ASSERT stops at the first pixel that is not black, and unlike expectFrame this loop
            // also covers band rows.
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    ASSERT_EQ(image.at(x, y), kBandBlack) << at(x, y);
        }

        // Negative clock (first second of scene 2): the eye sits inside the earth, every ray is
        // pure green before exposure, dimmed by the shot fade of 0.25.
        {
            const Image image = earth(-1.0f);
            // 1 - e^-0.6 ≈ 0.4512, which times 0.25 gives a green of about 0.1128; it is checked
            // only in band rows.
            const float green = 0.25f * (1.0f - std::exp(-0.6f));
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (inBand(y, 0.20f))
                        expectNear(image.at(x, y), glm::vec4(0.0f, green, 0.0f, 1.0f), 1e-4f, at(x, y));
        }
    });
}

TEST(Color2Earth, SkipTextureChoosesHowSceneAndImagesCombine)
{
    withGl([] {
        const Program program = buildPassProgram("assets/post/color3.frag", 78);
        ASSERT_NE(program.id(), 0u) << program.log();
        const Scene s;
        auto draw = [&](float time, int skip, GLuint scene, GLuint unit2, GLuint unit3) {
            ColorInputs in = s.inputs(time, scene, unit2, unit3);
            in.skipTexture = skip;
            return renderColor(program, in, {kW, kH});
        };
        // Here the diagonal mask uses T2 = t/5 and the vertical mask uses 1.4T, where T falls as
        // (12 - t)/2 after 10 s. At 5 s both T and T2 are 1; at 11 s T = 0.5 and T2 = 2.2. The
        // function returns false for pixels near either edge.
        auto masks = [](float time, int x, int y, int& p, int& p2) {
            const float T =
                time > 10.0f ? std::clamp((12.0f - time) / 2.0f, 0.0f, 4.0f) : std::clamp(time / 5.0f, 0.0f, 4.0f);
            const float T2 = std::clamp(time / 5.0f, 0.0f, 4.0f);
            const glm::vec2 d = overlayCoord(x, y);
            p = maskAt(std::abs(d.x + d.y), T2);
            p2 = maskAt(std::abs(d.x), 1.4f * T);
            return p >= 0 && p2 >= 0;
        };

        // 0: a bright scene pixel wins, with both images under their masks; the earth never shows.
        for (float time : {5.0f, 11.0f}) {
            SCOPED_TRACE("iSkipTexture 0 at " + std::to_string(time));
            const Image image = draw(time, 0, s.bright.id(), s.image2.id(), s.image3.id());
            expectFrame(image, 0.20f, false);
            int under = 0;
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    int p, p2;
                    if (!inBand(y, 0.20f) || !masks(time, x, y, p, p2))
                        continue;
                    // under counts the pixels that fall inside at least one mask.
                    under += p + p2 > 0;
                    // Under both masks, the expected value is (0.8125, 1.025, 0.675, 1.75).
                    const glm::vec4 expected =
                        glm::vec4(0.5f, 0.4f, 0.3f, 1.0f) + kImage2 * float(p) + kImage3 * float(p2);
                    expectNear(image.at(x, y), expected, 1e-5f, at(x, y));
                }
            }
            EXPECT_GT(under, 0);
        }

        // 0 with a dark scene: the earth without overlays.
        {
            const Image bare = draw(5.0f, 0, s.black.id(), s.black.id(), s.black.id());
            const Image withImages = draw(5.0f, 0, s.black.id(), s.image2.id(), s.image3.id());
            // The frames must match bit for bit, which shows the images add nothing when the scene
            // is dark.
            for (std::size_t i = 0; i < bare.pixels.size(); ++i)
                ASSERT_EQ(bare.pixels[i], withImages.pixels[i]) << "pixel " << i;
        }

        // 1: the earth gives way where the diagonal mask shows a non-black unit-2 image.
        {
            const float time = 5.0f;
            const Image bare = draw(time, 1, s.black.id(), s.black.id(), s.black.id());
            const Image image = draw(time, 1, s.black.id(), s.image2.id(), s.image3.id());
            int replaced = 0, kept = 0;
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    int p, p2;
                    if (!inBand(y, 0.20f) || !masks(time, x, y, p, p2))
                        continue;
                    // Under the diagonal mask the pixel is black plus kImage2, plus kImage3 where
                    // the vertical mask also holds; elsewhere the pixel must equal the frame
                    // without images exactly.
                    if (p) {
                        ++replaced;
                        const glm::vec4 expected = kBandBlack + kImage2 + kImage3 * float(p2);
                        expectNear(image.at(x, y), expected, 1e-5f, at(x, y));
                    } else {
                        ++kept;
                        expectNear(image.at(x, y), bare.at(x, y), 0.0f, at(x, y));
                    }
                }
            }
            EXPECT_GT(replaced, 0);
            EXPECT_GT(kept, 0);
        }

        // 2: the unit-2 image fills the band, whatever the scene holds.
        {
            // With a bright scene and skip 2 at 21 s, every band pixel must be kImage2's colour
            // with alpha 1.
            const Image image = draw(21.0f, 2, s.bright.id(), s.image2.id(), s.image3.id());
            expectFrame(image, 0.20f, false);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (inBand(y, 0.20f))
                        expectNear(image.at(x, y), glm::vec4(glm::vec3(kImage2), 1.0f), 1e-6f, at(x, y));
        }
    });
}

// The band is measured against 108 rows, so q = (y + 0.5)/108. Rows 0 to 18 fall below 0.18 and
// must be black; rows 19 to 53 stay below 0.8 (row 53 gives 0.495), so none of them may be
// entirely black.
TEST(Color2Terrain, BandFollowsTheWindowOnASmallerTarget)
{
    withGl([] {
        const Program program = buildPassProgram("assets/post/color4.frag", 79);
        ASSERT_NE(program.id(), 0u) << program.log();
        const Scene s;
        ColorInputs in = s.inputs(25.0f, s.black.id(), s.black.id(), s.black.id());
        // The window reported to the shader is twice the target in each direction, while the drawn
        // target stays kW x kH.
        in.resolution = {2.0f * kW, 2.0f * kH, 1.0f};  // a half-size light buffer
        const Image image = renderColor(program, in, {kW, kH});
        for (int y = 0; y < kH; ++y) {
            const bool black = !inBand(y, 0.18f, 2.0f * kH);
            int blackPixels = 0;
            for (int x = 0; x < kW; ++x)
                blackPixels += image.at(x, y) == kBandBlack;
            if (black)
                EXPECT_EQ(blackPixels, kW) << "row " << y;
            else
                EXPECT_LT(blackPixels, kW) << "row " << y;
        }
    });
}
