/*
 * Runs runTimeline at chosen times through Show, which holds the application's timeline members
 * and wraps them in a TimelineState on each call. The tests read the results back from the Show,
 * so runTimeline must write through that state. Most tests start from a fresh Show with a single
 * call, so the result depends only on the time. Others step one Show through several times to
 * check first-entry set-ups, one-frame flags and values carried from one scene to the next.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "SceneTimeline.h"

namespace {

// The application's timeline members, as the constructor leaves them.
struct Show {
    int sceneIndex = 0;
    // One start time per scene; runTimeline fills them, and the cascade test reads the entry of
    // the chosen scene.
    std::array<float, 10> startTimes{};
    // Eleven flags for ten scenes: index 10 belongs to the 195..200 window inside scene 4. Every
    // flag starts true, and a first entry clears its own flag so that its set-up runs only once.
    std::array<bool, 11> entered = {true, true, true, true, true, true, true, true, true, true, true};
    // 8.45 is the bloom attenuation the switch test expects while the ship is hidden, and 1.45
    // while it is shown.
    float fade = 0, attenuation = 8.45f;
    bool rayDepthClearZero = false, roomFrozen = true;
    bool mainLight = false, ship = false, meteor = false, character = false, room = true;
    cinder::CameraPersp camera, initial;
    // Three records, which the light test reads through front and back.
    std::vector<LightRecord> lights = makeLights(1);
    LightRecord defaultLight;
    glm::vec3 anchor{0.0f};
    // Matches the 1920x1080 start camera; the aspect test changes it to show that resets take this
    // value rather than the camera's.
    float windowAspect = 16.0f / 9.0f;

    Show()
    {
        camera = cinder::CameraPersp(1920, 1080, 60, 0.01f, 4000);
        camera.lookAt({0, 0.5f, 7}, {0, 4.7f, 0});
        // The copy that camera resets restore, with a 60 degree FOV.
        initial = camera;
    }
    // Returns empty when nothing runs, for example at t = 0.
    std::optional<ColorDraw> at(float t)
    {
        TimelineState s{.sceneIndex = sceneIndex,
                        .startTimes = startTimes,
                        .entered = entered,
                        .fade = fade,
                        .attenuation = attenuation,
                        .rayDepthClearZero = rayDepthClearZero,
                        .roomFrozen = roomFrozen,
                        .drawMainLight = mainLight,
                        .drawSpaceShip = ship,
                        .drawMeteor = meteor,
                        .drawCharacter = character,
                        .drawRoom = room,
                        .camera = camera,
                        .cameraInitial = initial,
                        .lights = lights,
                        .defaultLight = defaultLight,
                        .shipAnchor = anchor,
                        .windowAspect = windowAspect};
        return runTimeline(t, s);
    }
};

}  // namespace

// Each row gives a time, the scene it selects, that scene's start time, the program, image units 2
// and 3, the skipped texture and the fade after the frame.
TEST(SceneTimeline, CascadeAtAndAroundEveryBorder)
{
    struct Case {
        float t;
        int scene;
        float start;
        int program;
        int unit2, unit3;
        int skip;
        float fade;
    };
    // Stands for no skipped texture, through value_or below.
    const int none = -1;
    const Case cases[] = {
        // clang-format off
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
        // clang-format on
    };
    // A fresh Show per row, so no row depends on the frames of another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        Show show;
        const auto draw = show.at(c.t);
        ASSERT_TRUE(draw);
        EXPECT_EQ(show.sceneIndex, c.scene);
        EXPECT_FLOAT_EQ(show.startTimes[std::size_t(c.scene)], c.start);
        EXPECT_EQ(draw->program, c.program);
        // Unit 1 holds 203 in every scene.
        EXPECT_EQ(draw->images[1], 203);
        EXPECT_EQ(draw->images[2], c.unit2);
        EXPECT_EQ(draw->images[3], c.unit3);
        EXPECT_EQ(draw->skipTexture.value_or(none), c.skip);
        // The fade is compared as written, including the negative values in some rows, within
        // 1e-4.
        EXPECT_NEAR(show.fade, c.fade, 1e-4f);
    }
}

// At t = 0 runTimeline returns nothing, leaves fade at 0.3 and runs no set-up, so entered[9] stays
// true.
TEST(SceneTimeline, NothingRunsAtOrBeforeZero)
{
    Show show;
    show.fade = 0.3f;
    EXPECT_FALSE(show.at(0.0f));
    EXPECT_FLOAT_EQ(show.fade, 0.3f);
    EXPECT_TRUE(show.entered[9]);
}

// Each row lists the switches and the bloom attenuation expected right after the frame at that
// time.
TEST(SceneTimeline, SwitchesAndBloomStrength)
{
    struct Case {
        float t;
        bool mainLight, ship, character, room;
        float attenuation;
    };
    const Case cases[] = {
        // clang-format off
        {10, true, false, true, true, 8.45f},     {50, true, true, false, false, 1.45f},
        {110, true, false, true, true, 8.45f},    {130, true, true, false, false, 1.45f},
        {150, true, true, false, false, 1.45f},   {158, true, false, false, false, 8.45f},
        {180, true, true, false, false, 1.45f},   {197, false, false, false, false, 1.45f},
        {210, true, true, false, false, 1.45f},   {280, false, false, false, false, 1.45f},
        {330, true, true, false, false, 1.45f},
        // clang-format on
    };
    // One Show for the whole walk, so every row sees the switches as all earlier frames left them.
    Show show;
    // Half-second steps are exact in float, so t reaches 197.0 and the other row times exactly and
    // the equality test below finds them.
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

// Frames at 194 and 201 write mainLight true, while the frames at exactly 195 and 200 keep the
// value set between them, so the dark window's borders belong to neither side.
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

// The first frame of scene 9 at 41 clears entered[9] and raises the ray-depth flag, and the next
// frame lowers it again.
TEST(SceneTimeline, FirstEntrySetUpsRunOnceAndRaiseTheRayDepthFlagForOneFrame)
{
    Show show;
    show.at(41);
    EXPECT_FALSE(show.entered[9]);
    EXPECT_TRUE(show.rayDepthClearZero);
    show.at(42);
    EXPECT_FALSE(show.rayDepthClearZero);

    // Entering scene 4 at 191 raises the flag. Entering the 195..200 window at 196 raises it once
    // more and clears entered[10].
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

TEST(SceneTimeline, EachSceneRaisesAndClearsTheRayDepthFlagAsItsRowSays)
{
    // first: a time on the scene's first frame; later: a later frame of the same scene.
    struct Case {
        float first, later;
        bool raisedOnEntry, clearedLater;
    };
    const Case cases[] = {
        {311, 320, false, false},  // 8
        {266, 280, false, false},  // 6
        {227, 230, true, true},    // 5
        {191, 194, true, true},    // 4
        {176, 180, true, true},    // 3
        {146, 150, true, true},    // 7
        {126, 130, true, true},    // 2
        {101, 110, true, true},    // 1
        {41, 50, true, true},      // 9
        {1, 10, false, false},     // 0
    };
    for (const Case& c : cases) {
        Show show;
        // A fresh Show entering at the row's first time shows whether the scene's set-up raises
        // the flag.
        show.at(c.first);
        EXPECT_EQ(show.rayDepthClearZero, c.raisedOnEntry) << c.first;
        // Raising the flag by hand shows whether a later frame of the same scene clears it.
        show.rayDepthClearZero = true;
        show.at(c.later);
        EXPECT_EQ(show.rayDepthClearZero, !c.clearedLater) << c.later;
    }
}

TEST(SceneTimeline, LightsOfEachSceneOnAFrame)
{
    // NaN marks a field to skip, because near accepts anything when the expected value is NaN.
    const float any = NAN;  // a field the scene does not set
    // dusk has w = 0, unlike the scene-8 row's 1, and unset is all NaN so a whole colour is
    // skipped.
    const glm::vec4 dusk(0.1f, 0.2f, 0.3f, 0.0f), black(0.0f), unset(any);
    struct Case {
        float t;
        bool firstLight;
        float mode;
        glm::vec3 position;
        float intensity, radius, volume;
        glm::vec4 ambient, diffuse, specular;
    };
    // A default-constructed record; the rows at 200 and 180 expect its volume and colours.
    const LightRecord saved;  // the default record, as scene 9's set-up restores it
    // Each row is one frame from a fresh Show and names the first or the last light. The rows at
    // 110 and 10 check both ends.
    const Case cases[] = {
        // clang-format off
        {320, false, 1, {7.5f, 3, -20}, 0.1f, 5, any, {0.1f, 0.2f, 0.3f, 1}, {0.1f, 0.2f, 0.3f, 1}, {0.1f, 0.2f, 0.3f, 1}},
        {280, false, 1, {7.5f, 32, -20}, 0, 0, any, dusk, dusk, dusk},
        {230, false, 1, {10.5f, 52, -80}, 2, 8, any, dusk, dusk, dusk},
        {200, false, 1, {12.5f, 35, -20}, 1, 4, saved.volume, saved.ambient, saved.diffuse, saved.specular},
        {180, false, 1, {7.5f, 27.5f, -25}, 2.5f, 4, 100, saved.ambient, saved.diffuse, saved.specular},
        {150, false, 1, {-12.5f, 12, 12}, 0.2f, 1, any, unset, unset, unset},
        {170, false, 1, {7, 24, -20}, 0.8f, 1, any, unset, unset, unset},
        {130, false, 1, {3.5f, 16.5f, -80}, 0.1f, any, any, dusk, dusk, dusk},
        {110, true, any, {3.5f, 16, -18}, 0, 0.4f, 80, black, black, black},
        {110, false, 1, {3.5f, 16.5f, -18}, 0.1f, 0.4f, 1, dusk, dusk, dusk},
        {50, false, 0, glm::vec3(any), 0.1f, 0.56f, 1, {0.36f, 0.32f, 0.3f, 0.4f}, {0.4f, 0.36f, 0.34f, 0.4f},
         {0.4f, 0.324f, 0.36f, 0.4f}},
        {10, true, any, {3.5f, 16, -18}, 0, 0.8f, 0, black, black, black},
        {10, false, 1, {3.5f, 16, -18}, 2.2f, 0.8f, 80, {0.3f, 0.2f, 0.9f, 1}, {0.1f, 0.2f, 0.9f, 0.5f},
         {0.2f, 0.4f, 0.3f, 0.7f}},
        // clang-format on
    };
    // Passes for a NaN expected value, and otherwise needs a difference under 1e-4.
    auto near = [](float expected, float actual) {
        return std::isnan(expected) || std::abs(expected - actual) < 1e-4f;
    };
    // Works for vec3 and vec4 alike through length(), with every component tested by near.
    auto nearVec = [&](auto expected, auto actual) {
        for (int i = 0; i < expected.length(); ++i)
            if (!near(expected[i], actual[i]))
                return false;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t << (c.firstLight ? " first" : " last"));
        Show show;
        show.at(c.t);
        const LightRecord& light = c.firstLight ? show.lights.front() : show.lights.back();
        // mode is converted to float so that a NaN row value can skip it.
        EXPECT_TRUE(near(c.mode, float(light.mode))) << light.mode;
        EXPECT_TRUE(nearVec(c.position, light.position));
        EXPECT_TRUE(near(c.intensity, light.intensity)) << light.intensity;
        EXPECT_TRUE(near(c.radius, light.radius)) << light.radius;
        EXPECT_TRUE(near(c.volume, light.volume)) << light.volume;
        EXPECT_TRUE(nearVec(c.ambient, light.ambient));
        EXPECT_TRUE(nearVec(c.diffuse, light.diffuse));
        EXPECT_TRUE(nearVec(c.specular, light.specular));
    }
}

TEST(SceneTimeline, ShipPathOfEachFlyingScene)
{
    // Built as the path table says: from the identity, right-multiplied in the order listed.
    auto trs = [](glm::vec3 anchor, float angle, glm::vec3 axis, float scale) {
        // Translate by the anchor, then rotate by angle radians about the normalised axis, then
        // scale uniformly; with the anchor first, column 3 of the result is the anchor itself.
        return glm::scale(glm::rotate(glm::translate(glm::mat4(1.0f), anchor), angle, glm::normalize(axis)),
                          glm::vec3(scale));
    };
    const glm::vec3 x(1, 0, 0);
    // The scene-8 model: rotate 26 radians about -y, then 25.5 about x, then translate to the
    // anchor (-19, 16, -0.4), then scale by 0.05.
    glm::mat4 credits = glm::rotate(glm::mat4(1.0f), 26.0f, glm::vec3(0, -1, 0));
    credits = glm::rotate(credits, 25.5f, x);
    credits = glm::scale(glm::translate(credits, glm::vec3(-19, 16, -0.4f)), glm::vec3(0.05f));
    struct Case {
        float t;
        glm::vec3 anchor;
        glm::mat4 model;
    };
    // Anchors are exact sums, for example z = -10/15, about -0.6667, at 230.
    const Case cases[] = {
        {320, {-19, 16, -0.4f}, credits},
        {230, {0.3f, 12.7f, -10.0f / 15}, trs({0.3f, 12.7f, -10.0f / 15}, 0.08f, x, 0.1f)},
        {250, {1.5f, 7.7f, -34.0f / 15}, trs({1.5f, 7.7f, -34.0f / 15}, 87.48f, {1, -0.2f, 0}, 0.1f)},
        {200, {1.5f, 12.2f, -20.0f / 15}, trs({1.5f, 12.2f, -20.0f / 15}, 0.4f, x, 0.1f)},
        {180, {5, 10.5f, -125.0f / 15}, trs({5, 10.5f, -125.0f / 15}, 0.7f, x, 0.2f)},
        {150, {-2.5f, 5.0f / 3 + 1.2f, 0}, trs({-2.5f, 5.0f / 3 + 1.2f, 0}, 1.3f, {-0.5f, 0.5f, 0.5f}, 0.1f)},
        {130, {0.8f, 12, -4.0f / 15}, trs({0.8f, 12, -4.0f / 15}, 10.08f, x, 0.12f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        Show show;
        const auto draw = show.at(c.t);
        // The ship matrix comes back in the draw, and the anchor is written to the Show.
        ASSERT_TRUE(draw && draw->shipModel);
        EXPECT_NEAR(glm::distance(show.anchor, c.anchor), 0, 1e-4f);
        // Column by column, within 2e-4, to allow for float error in the rotations.
        for (int col = 0; col < 4; ++col)
            EXPECT_NEAR(glm::distance((*draw->shipModel)[col], c.model[col]), 0, 2e-4f) << col;
    }
    // These scenes return a draw without a ship matrix.
    for (float t : {10.0f, 50.0f, 110.0f, 280.0f}) {
        Show show;
        EXPECT_FALSE(show.at(t)->shipModel) << t;
    }
}

TEST(SceneTimeline, SavedLightTravelsFromSceneNineToLaterScenes)
{
    // Scene 9's set-up restores the default light, and by 70 the last light has mode 0 and radius
    // 1.4.
    Show show;
    show.at(70);  // scene 9 restores the default light and fades it in
    EXPECT_EQ(show.lights.back().mode, 0u);
    EXPECT_FLOAT_EQ(show.lights.back().radius, 1.4f);
    show.at(101);  // scene 1 saves the light as scene 9 left it
    // Scene 1 copies the last light into defaultLight, so the radius and volume set by scene 9
    // travel on.
    EXPECT_FLOAT_EQ(show.defaultLight.radius, 1.4f);
    EXPECT_FLOAT_EQ(show.defaultLight.volume, 1.0f);
    // Scene 2 copies the saved record back but sets mode to 1; radius and volume are unchanged.
    show.at(126);  // scene 2 copies it back, keeps radius and volume
    EXPECT_FLOAT_EQ(show.lights.back().radius, 1.4f);
    EXPECT_FLOAT_EQ(show.lights.back().volume, 1.0f);
    EXPECT_EQ(show.lights.back().mode, 1u);
}

TEST(SceneTimeline, CameraResetsAndTheShipPath)
{
    Show show;
    // 70 degrees is a change that only a reset undoes.
    show.camera.setFov(70);
    const auto draw = show.at(176);  // scene 3 resets the camera every frame
    EXPECT_FLOAT_EQ(show.camera.getFov(), 60);
    EXPECT_FLOAT_EQ(show.camera.getAspectRatio(), 16.0f / 9.0f);
    ASSERT_TRUE(draw->shipModel);
    // u is the time into the path from 145. At 176, u = 31 and the anchor is (31/5 - 2, 28 - 15.5,
    // -(264 - 145)/15) = (4.2, 12.5, about -7.93).
    const float u = 176 - 145;
    const glm::vec3 anchor(u / 5 - 2, 28 - 0.5f * u, -(1.5f * 176 - 145) / 15);
    EXPECT_NEAR(glm::distance(show.anchor, anchor), 0, 1e-4f);
    // Column 3 of the model is its translation and must equal the anchor.
    EXPECT_NEAR(glm::distance(glm::vec3((*draw->shipModel)[3]), anchor), 0, 1e-4f);
    EXPECT_FALSE(show.at(50)->shipModel);  // scene 9 leaves the ship to update

    // Scene 0 sets the eye to (5, 50, 10) and leaves a unit orientation.
    Show opening;
    opening.at(10);
    EXPECT_EQ(opening.camera.getEyePoint(), glm::vec3(5, 50, 10));
    EXPECT_NEAR(glm::length(opening.camera.getOrientation()), 1.0f, 1e-5f);
}

// A camera reset copies the start camera and then takes the window's aspect ratio, which differs
// from the start camera's after a resize or a full-screen switch; scene 6 takes the aspect alone.
TEST(SceneTimeline, CameraResetsTakeTheWindowsAspectRatio)
{
    // reset means the FOV returns to 60. aspect means the camera takes windowAspect.
    struct Case {
        float t;
        int scene;
        bool reset, aspect;
    };
    const Case cases[] = {
        // clang-format off
        {311, 8, true, true}, {266, 6, false, true}, {227, 5, true, true}, {192, 4, true, true},
        {176, 3, true, true}, {146, 7, true, true},  {126, 2, true, true}, {101, 1, true, true},
        {41, 9, true, true},  {1, 0, false, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        Show show;
        // Window, camera and FOV all differ from the start values, so each outcome can be told
        // apart.
        show.windowAspect = 4.0f / 3.0f;
        show.camera.setAspectRatio(2.5f);
        show.camera.setFov(70.0f);
        ASSERT_TRUE(show.at(c.t));
        ASSERT_EQ(show.sceneIndex, c.scene);
        EXPECT_FLOAT_EQ(show.camera.getAspectRatio(), c.aspect ? 4.0f / 3.0f : 2.5f);
        // Scenes 6 and 0 keep the 70 degree FOV, and scene 0 also keeps the 2.5 aspect.
        EXPECT_FLOAT_EQ(show.camera.getFov(), c.reset ? 60.0f : 70.0f);
    }
}

// Scenes 1 and 0 turn the camera each frame by adding small steps to the orientation's
// components, each its own step, in proportion to the time into the scene.
TEST(SceneTimeline, OpeningScenesTurnTheCameraByTheirOwnSteps)
{
    // before is the scene's set-up frame, run first so that only the turning at t is measured.
    struct Case {
        float before, t;
        glm::vec4 step;
        glm::vec3 eye;
    };  // step: (x, y, z, w) per 20 s
    const Case cases[] = {
        // clang-format off
        {101, 124, {-0.0005f, -0.0001f, 0, 0.001f}, {5, 40 - 24.0f / 6, 7}},  // scene 1
        {101, 110, {-0.0005f, -0.0001f, 0, 0.001f}, {5, 40 - 10.0f / 6, 7}},
        {0, 39, {0, -0.0001f, 0.0005f, -0.0005f}, {5, 50, 10}},              // scene 0
        {0, 12, {0, -0.0001f, 0.0005f, -0.0005f}, {5, 50, 10}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        Show show;
        // A non-identity start, so each component's step shows in the result.
        show.camera.setOrientation(glm::quat(0.8f, 0.1f, -0.5f, 0.3f));
        if (c.before > 0)
            show.at(c.before);  // the scene's set-up frame
        // Read after the set-up frame, because that frame may itself change the orientation.
        const glm::quat q = show.camera.getOrientation();
        show.at(c.t);
        // Seconds into the scene over 20, with scene 1 starting at 100. At t = 124, u = 1.2, so w
        // grows by 0.0012 and x drops by 0.0006 before normalising.
        const float u = (c.t - (c.t > 100 ? 100.0f : 0.0f)) / 20.0f;
        // glm::quat takes w first. The sum is normalised, as the camera's orientation is compared
        // as a unit quaternion.
        const glm::quat want =
            glm::normalize(glm::quat(q.w + c.step.w * u, q.x + c.step.x * u, q.y + c.step.y * u, q.z + c.step.z * u));
        const glm::quat got = show.camera.getOrientation();
        EXPECT_NEAR(got.x, want.x, 2e-6f);
        EXPECT_NEAR(got.y, want.y, 2e-6f);
        EXPECT_NEAR(got.z, want.z, 2e-6f);
        EXPECT_NEAR(got.w, want.w, 2e-6f);
        // Scene 1 lowers the eye by a sixth of a unit per second, from 40 at 100 to 36 at 124.
        // Scene 0 holds it at (5, 50, 10).
        EXPECT_NEAR(glm::distance(show.camera.getEyePoint(), c.eye), 0.0f, 1e-5f);
    }
}
