/*
 * Checks planFrame, which turns a FrameSwitches set into an ordered list of FramePass entries,
 * each with the images it reads and writes and its settings. One test compares pass names for
 * named switch sets. Another enumerates every setting of twelve switch bits with each AO mode and
 * checks the data flow and ordering rules. A last test checks which pictures lightPictures picks
 * over time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "FramePlan.h"

namespace {

// Pass names in order, e.g. "g-buffer, light buffer, ...".
std::string passList(const FramePlan& plan)
{
    // The separator is added only once text is non-empty, so an empty plan gives "".
    std::string text;
    for (const FramePass& pass : plan.passes)
        text += (text.empty() ? "" : ", ") + std::string(passName(pass.kind));
    return text;
}

FrameSwitches allOn()
{
    // This is the baseline the cases edit. Debug view, AO view and light volumes stay off, and
    // demoTime 42 lies outside the 100 to 125 s intro window.
    return {.debugView = false,
            .fog = true,
            .depthOfField = true,
            .color = true,
            .aoView = false,
            .lightVolumes = false,
            .shadows = true,
            .bloom = true,
            .rays = true,
            .mainLight = true,
            .aoMode = AoSao,
            .aoBlur = true,
            .fxaa = true,
            .demoTime = 42.0f,
            .roomPicture = true};
}

bool contains(const std::vector<Image>& list, Image image)
{
    return std::find(list.begin(), list.end(), image) != list.end();
}

}  // namespace

TEST(FramePlan, PassesFollowTheSwitches)
{
    struct Case {
        const char* what;
        FrameSwitches switches;
        const char* passes;
    };
    // Copies allOn() and applies one change, so each case states only how it differs.
    auto with = [](auto change) {
        FrameSwitches s = allOn();
        change(s);
        return s;
    };
    // Reading the rows side by side: HBAO drops "sao depth". AO none swaps "ao composite" for
    // "copy". Without the main light "light rays" goes but "ray composite" stays. The debug grid
    // and the AO view each cut the chain short before "window".
    const Case cases[] = {
        {"everything on, SAO", allOn(),
         "g-buffer, shadow map, light buffer, emissive and bloom, light rays, sao depth, ambient occlusion, "
         "ao composite, fog, depth of field, scene timeline, colour grade, ray composite, bloom composite, window, "
         "uniform refresh"},
        {"HBAO has no depth pyramid", with([](FrameSwitches& s) { s.aoMode = AoHbao; }),
         "g-buffer, shadow map, light buffer, emissive and bloom, light rays, ambient occlusion, "
         "ao composite, fog, depth of field, scene timeline, colour grade, ray composite, bloom composite, window, "
         "uniform refresh"},
        {"AO none still clears the AO target and copies",
         with([](FrameSwitches& s) { s.aoMode = AoNone, s.shadows = false, s.mainLight = false; }),
         "g-buffer, light buffer, emissive and bloom, ambient occlusion, "
         "copy, fog, depth of field, scene timeline, colour grade, ray composite, bloom composite, window, uniform "
         "refresh"},
        {"rays without the main light composite the kept rays", with([](FrameSwitches& s) { s.mainLight = false; }),
         "g-buffer, shadow map, light buffer, emissive and bloom, sao depth, ambient occlusion, "
         "ao composite, fog, depth of field, scene timeline, colour grade, ray composite, bloom composite, window, "
         "uniform refresh"},
        {"debug grid replaces the chain", with([](FrameSwitches& s) { s.debugView = true; }),
         "g-buffer, shadow map, light buffer, emissive and bloom, light rays, sao depth, ambient occlusion, "
         "debug grid, window, uniform refresh"},
        {"light volumes over the bloom composite", with([](FrameSwitches& s) { s.lightVolumes = true, s.fog = false; }),
         "g-buffer, shadow map, light buffer, emissive and bloom, light rays, sao depth, ambient occlusion, "
         "ao composite, depth of field, scene timeline, colour grade, ray composite, bloom composite, light volumes, "
         "window, uniform refresh"},
        {"the AO view replaces the composites and their wireframes",
         with([](FrameSwitches& s) { s.lightVolumes = true, s.aoView = true, s.color = false; }),
         "g-buffer, shadow map, light buffer, emissive and bloom, light rays, sao depth, ambient occlusion, "
         "ao composite, fog, depth of field, ao view, window, uniform refresh"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(passList(planFrame(c.switches)), c.passes) << c.what;
}

// For every switch setting: each image a pass reads was written earlier in the frame (or
// earlier in the same pass), except the scattered rays, which the rays target keeps from
// the last frame whose ray pass ran; a full-screen step never reads the image it writes;
// the window shows what the last step wrote, and the uniform refresh closes the frame. The
// wireframes draw into the composite's image and read none. Each pass's settings are stated
// in its own entry, from the switches; passes without settings have none.
TEST(FramePlan, EveryReadIsWrittenBeforeAndTheWindowShowsTheLastStep)
{
    // Counts the combinations run. It must reach 3 << 12 = 12288, which is 4096 bit settings times
    // 3 AO modes.
    int settings = 0;
    for (int bits = 0; bits < (1 << 12); ++bits) {
        for (int aoMode : {AoNone, AoHbao, AoSao}) {
            auto on = [&](int bit) { return (bits >> bit & 1) != 0; };
            // Bits map to switches out of declaration order (rays is bit 5, lightVolumes bit 10).
            // roomPicture shares bit 1 with fog, so the room picture is on exactly when fog is.
            // demoTime 100.1 falls inside the intro window.
            const FrameSwitches s{.debugView = on(0),
                                  .fog = on(1),
                                  .depthOfField = on(2),
                                  .color = on(3),
                                  .aoView = on(4),
                                  .lightVolumes = on(10),
                                  .shadows = on(6),
                                  .bloom = on(7),
                                  .rays = on(5),
                                  .mainLight = on(8),
                                  .aoMode = aoMode,
                                  .aoBlur = on(9),
                                  .fxaa = on(11),
                                  .demoTime = 100.1f,
                                  .roomPicture = on(1)};
            const FramePlan plan = planFrame(s);
            ASSERT_FALSE(plan.passes.empty());
            std::set<Image> written;
            const FramePass* lastStep = nullptr;
            for (std::size_t p = 0; p < plan.passes.size(); ++p) {
                const FramePass& pass = plan.passes[p];
                // A step inside another's scope comes right after it; the timeline right before the grade.
                const PassKind before = p > 0 ? plan.passes[p - 1].kind : PassKind::GBuffer;
                // Light volumes must draw into exactly the bloom composite's images and output,
                // and read nothing.
                if (pass.kind == PassKind::LightVolumes) {
                    EXPECT_EQ(before, PassKind::BloomComposite);
                    EXPECT_EQ(pass.writes, plan.passes[p - 1].writes);
                    EXPECT_EQ(pass.output(), plan.passes[p - 1].output());
                    EXPECT_TRUE(pass.reads.empty());
                }
                if (pass.kind == PassKind::UniformRefresh) {
                    EXPECT_EQ(before, PassKind::Window);
                }
                if (pass.kind == PassKind::ColorGrade) {
                    EXPECT_EQ(before, PassKind::SceneTimeline);
                }
                // Exactly these two kinds run inside the previous pass's scope, and no other kind
                // may.
                EXPECT_EQ(runsInsidePrevious(pass.kind),
                          pass.kind == PassKind::LightVolumes || pass.kind == PassKind::UniformRefresh);
                for (Image image : pass.reads) {
                    // Rays may be read before any write this frame because its target keeps the
                    // last ray pass's result.
                    const bool kept = image == Image::Rays;
                    EXPECT_TRUE(written.count(image) || contains(pass.writes, image) || kept)
                        << passName(pass.kind) << " reads " << imageName(image) << " before it is written (settings "
                        << bits << ", AO " << aoMode << ")";
                    // For passes with a read index set, reading an image they also write is a
                    // failure.
                    if (pass.read >= 0) {
                        EXPECT_FALSE(contains(pass.writes, image))
                            << passName(pass.kind) << " reads and writes " << imageName(image);
                    }
                }
                if (pass.kind == PassKind::Window) {
                    ASSERT_NE(lastStep, nullptr);
                    EXPECT_EQ(pass.reads, lastStep->writes) << "settings " << bits << ", AO " << aoMode;
                } else if (pass.write >= 0) {
                    lastStep = &pass;
                }
                // Writes are recorded after the read checks, so a pass reading its own output
                // passes only through contains(pass.writes, ...).
                written.insert(pass.writes.begin(), pass.writes.end());

                // Starts from default settings. Only the four kinds below get non-default values,
                // so every other pass must carry defaults.
                PassSettings stated;  // what the entry should say
                if (pass.kind == PassKind::AmbientOcclusion)
                    stated.aoMode = AoMode(aoMode);
                if (pass.kind == PassKind::DebugGrid)
                    stated.raysTile = s.rays;
                if (pass.kind == PassKind::Window)
                    stated.fxaa = s.fxaa;
                // At t = 100.1 channel 7 is expected to be 216 whatever the room setting. Channel
                // 0 is 201 with the room and 202 without.
                if (pass.kind == PassKind::LightBuffer)
                    stated.pictures = {s.roomPicture ? 201 : 202, 216};
                const PassSettings& got = pass.settings;
                EXPECT_EQ(got.aoMode, stated.aoMode) << passName(pass.kind) << ", settings " << bits;
                EXPECT_EQ(got.raysTile, stated.raysTile) << passName(pass.kind) << ", settings " << bits;
                EXPECT_EQ(got.fxaa, stated.fxaa) << passName(pass.kind) << ", settings " << bits;
                EXPECT_EQ(got.pictures.channel0, stated.pictures.channel0) << passName(pass.kind);
                EXPECT_EQ(got.pictures.channel7, stated.pictures.channel7) << passName(pass.kind);
            }
            ASSERT_GE(plan.passes.size(), 2u);
            // end()[-2] is the second-to-last pass, which must be the window, followed by the
            // uniform refresh.
            EXPECT_EQ(plan.passes.end()[-2].kind, PassKind::Window);
            EXPECT_EQ(plan.passes.back().kind, PassKind::UniformRefresh);
            ++settings;
        }
    }
    EXPECT_EQ(settings, 3 << 12);
}

// The light pass's pictures: the room's or the dark image at both channels, and from 100 to
// 125 s (both ends excluded) the intro's two pictures at channel 7 by the sign of sin(8 t).
TEST(FramePlan, LightPicturesFollowTheRoomAndTheIntroFlicker)
{
    struct Case {
        float t;
        bool room;
        int channel0, channel7;
    };
    // At 99.9, 100.0 and 125.0 both channels take channel 0's value, so the window's ends are
    // excluded. Inside it, channel 7 switches between 216 and 217, for example 100.1 versus 100.2.
    const Case cases[] = {
        {99.9f, true, 201, 201},   {100.0f, true, 201, 201},  {100.1f, true, 201, 216},
        {100.2f, false, 202, 217}, {124.9f, false, 202, 216}, {125.0f, true, 201, 201},
    };
    for (const Case& c : cases) {
        const LightPictures p = lightPictures(c.t, c.room);
        EXPECT_EQ(p.channel0, c.channel0) << c.t << (c.room ? " with" : " without") << " the room";
        EXPECT_EQ(p.channel7, c.channel7) << c.t << (c.room ? " with" : " without") << " the room";
    }
}
