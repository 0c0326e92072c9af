#include <gtest/gtest.h>

#include "SceneTimeline.h"

namespace {

// The application's timeline members, as the constructor leaves them.
struct Show {
    int sceneIndex = 0;
    std::array<float, 10> startTimes{};
    std::array<bool, 11> entered = {true, true, true, true, true, true, true, true, true, true, true};
    float fade = 0, attenuation = 8.45f;
    bool rayDepthClearZero = false, roomFrozen = true;
    bool mainLight = false, ship = false, meteor = false, character = false, room = true;
    cinder::CameraPersp camera, initial;
    std::vector<LightRecord> lights = makeLights(1);
    LightRecord defaultLight;
    glm::vec3 anchor{0.0f};

    Show()
    {
        camera = cinder::CameraPersp(1920, 1080, 60, 0.01f, 4000);
        camera.lookAt({0, 0.5f, 7}, {0, 4.7f, 0});
        initial = camera;
    }
    std::optional<ColorDraw> at(float t)
    {
        TimelineState s{sceneIndex, startTimes, entered,   fade,   attenuation, rayDepthClearZero, roomFrozen,
                        mainLight,  ship,       meteor,    character, room,    camera,            initial,
                        lights,     defaultLight, anchor,  16.0f / 9.0f};
        return runTimeline(t, s);
    }
};

}  // namespace

TEST(SceneTimeline, CascadeAtAndAroundEveryBorder)
{
    struct Case { float t; int scene; float start; int program; int unit2, unit3; int skip; float fade; };
    const int none = -1;
    const Case cases[] = {
        {0.5f, 0, 0, 4, 213, 214, none, 0.025f},
        {20, 0, 0, 4, 213, 214, none, 1},
        {37.5f, 0, 0, 4, 213, 214, none, 0.5f},
        {40, 0, 0, 4, 213, 214, none, 0},
        {41, 9, 40, 0, 215, 0, none, 0.5f},
        {100, 9, 40, 0, 215, 0, none, 0},
        {101, 1, 100, 1, 0, 212, 0, 0.5f},
        {124.5f, 1, 100, 1, 0, 212, 0, 0.5f},
        {125, 1, 100, 1, 0, 212, 0, 0},
        {126, 2, 126, 1, 206, 206, 1, 0.5f},
        {145, 2, 126, 1, 206, 206, 1, 0},
        {146, 7, 23, 5, 0, 0, none, 0.5f},
        {155, 7, 23, 5, 0, 0, none, 1},
        {157, 7, 95, 5, 0, 0, none, 1},
        {162, 7, 107.13f, 5, 0, 0, none, 1},
        {170, 7, 62, 5, 0, 0, none, 1},
        {175, 2, 126, 1, 206, 206, 1, -20},  // neither 3 nor 7 matches exactly at 175
        {176, 3, 145, 2, 208, 207, none, 0.5f},
        {191, 4, 180, 3, 210, 211, none, 0.5f},
        {227, 5, 166, 1, 218, 218, 0, 0.5f},
        {246, 5, 165, 1, 209, 218, 2, 0.5f},
        {248, 5, 166, 1, 218, 218, 0, 0.5f},
        {263, 5, 166, 1, 218, 218, 0, 0.5f},
        {265, 5, 166, 1, 218, 218, 0, -0.5f},
        {267.5f, 6, 265, 6, 205, 205, none, 0.5f},
        {308, 6, 265, 6, 205, 205, none, 0.5f},
        {309.9f, 6, 265, 6, 205, 205, none, -0.45f},
        {310, 6, 265, 6, 205, 205, none, 1},  // the fade-out window is open at 310
        {314, 8, 310, 6, 204, 204, none, 0.4f},
        {356, 8, 310, 6, 204, 204, none, 0.5f},
        {358, 8, 310, 6, 204, 204, none, 1},
        {400, 8, 310, 6, 204, 204, none, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        Show show;
        const auto draw = show.at(c.t);
        ASSERT_TRUE(draw);
        EXPECT_EQ(show.sceneIndex, c.scene);
        EXPECT_FLOAT_EQ(show.startTimes[std::size_t(c.scene)], c.start);
        EXPECT_EQ(draw->program, c.program);
        EXPECT_EQ(draw->images[1], 203);
        EXPECT_EQ(draw->images[2], c.unit2);
        EXPECT_EQ(draw->images[3], c.unit3);
        EXPECT_EQ(draw->skipTexture.value_or(none), c.skip);
        EXPECT_NEAR(show.fade, c.fade, 1e-4f);
    }
}

TEST(SceneTimeline, NothingRunsAtOrBeforeZero)
{
    Show show;
    show.fade = 0.3f;
    EXPECT_FALSE(show.at(0.0f));
    EXPECT_FLOAT_EQ(show.fade, 0.3f);
    EXPECT_TRUE(show.entered[9]);
}

TEST(SceneTimeline, SwitchesAndBloomStrength)
{
    struct Case { float t; bool mainLight, ship, character, room; float attenuation; };
    const Case cases[] = {
        {10, true, false, true, true, 8.45f},     {50, true, true, false, false, 1.45f},
        {110, true, false, true, true, 8.45f},    {130, true, true, false, false, 1.45f},
        {150, true, true, false, false, 1.45f},   {158, true, false, false, false, 8.45f},
        {180, true, true, false, false, 1.45f},   {197, false, false, false, false, 1.45f},
        {210, true, true, false, false, 1.45f},   {280, false, false, false, false, 1.45f},
        {330, true, true, false, false, 1.45f},
    };
    Show show;
    for (float t = 0.5f; t < 331; t += 0.5f) {
        show.at(t);
        for (const Case& c : cases) {
            if (c.t != t)
                continue;
            SCOPED_TRACE(t);
            EXPECT_EQ(show.mainLight, c.mainLight);
            EXPECT_EQ(show.ship, c.ship);
            EXPECT_EQ(show.character, c.character);
            EXPECT_EQ(show.room, c.room);
            EXPECT_FLOAT_EQ(show.attenuation, c.attenuation);
        }
    }
}

TEST(SceneTimeline, SceneFourKeepsItsSwitchesOnTheBordersOfTheDarkWindow)
{
    Show show;
    show.at(194);
    EXPECT_TRUE(show.mainLight);
    show.mainLight = false;  // as the panel might
    show.at(195);
    EXPECT_FALSE(show.mainLight);  // exactly 195: not written
    show.at(196);
    EXPECT_FALSE(show.mainLight);
    show.at(200);
    EXPECT_FALSE(show.mainLight);  // exactly 200: not written
    show.at(201);
    EXPECT_TRUE(show.mainLight);
}

TEST(SceneTimeline, FirstEntrySetUpsRunOnceAndRaiseTheRayDepthFlagForOneFrame)
{
    Show show;
    show.at(41);
    EXPECT_FALSE(show.entered[9]);
    EXPECT_TRUE(show.rayDepthClearZero);
    show.at(42);
    EXPECT_FALSE(show.rayDepthClearZero);

    show.at(191);  // scene 4's own set-up
    EXPECT_TRUE(show.rayDepthClearZero);
    show.at(194);
    EXPECT_FALSE(show.rayDepthClearZero);
    show.at(196);  // the 195..200 window's set-up, once
    EXPECT_TRUE(show.rayDepthClearZero);
    EXPECT_FALSE(show.entered[10]);
    show.at(197);
    EXPECT_FALSE(show.rayDepthClearZero);

    // Scenes 8, 6 and 0 leave the flag alone.
    show.rayDepthClearZero = true;
    show.at(300);
    EXPECT_TRUE(show.rayDepthClearZero);
}

TEST(SceneTimeline, SavedLightTravelsFromSceneNineToLaterScenes)
{
    Show show;
    show.at(70);  // scene 9 restores the default light and fades it in
    EXPECT_EQ(show.lights.back().mode, 0u);
    EXPECT_FLOAT_EQ(show.lights.back().radius, 1.4f);
    show.at(101);  // scene 1 saves the light as scene 9 left it
    EXPECT_FLOAT_EQ(show.defaultLight.radius, 1.4f);
    EXPECT_FLOAT_EQ(show.defaultLight.volume, 1.0f);
    show.at(126);  // scene 2 copies it back, keeps radius and volume
    EXPECT_FLOAT_EQ(show.lights.back().radius, 1.4f);
    EXPECT_FLOAT_EQ(show.lights.back().volume, 1.0f);
    EXPECT_EQ(show.lights.back().mode, 1u);
}

TEST(SceneTimeline, CameraResetsAndTheShipPath)
{
    Show show;
    show.camera.setFov(70);
    const auto draw = show.at(176);  // scene 3 resets the camera every frame
    EXPECT_FLOAT_EQ(show.camera.getFov(), 60);
    EXPECT_FLOAT_EQ(show.camera.getAspectRatio(), 16.0f / 9.0f);
    ASSERT_TRUE(draw->shipModel);
    const float u = 176 - 145;
    const glm::vec3 anchor(u / 5 - 2, 28 - 0.5f * u, -(1.5f * 176 - 145) / 15);
    EXPECT_NEAR(glm::distance(show.anchor, anchor), 0, 1e-4f);
    EXPECT_NEAR(glm::distance(glm::vec3((*draw->shipModel)[3]), anchor), 0, 1e-4f);
    EXPECT_FALSE(show.at(50)->shipModel);  // scene 9 leaves the ship to update

    Show opening;
    opening.at(10);
    EXPECT_EQ(opening.camera.getEyePoint(), glm::vec3(5, 50, 10));
    EXPECT_NEAR(glm::length(opening.camera.getOrientation()), 1.0f, 1e-5f);
}
