#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_inverse.hpp>

#include "SceneTimeline.h"
#include "platform/Camera.h"

using namespace timeline;

namespace {

constexpr int N = kNoTexture;

std::string atTime(float t)
{
    return "t = " + std::to_string(t);
}

SceneContext makeContext()
{
    SceneContext context;
    context.windowAspect = 1.5f;
    context.initialCamera.eye = {0.0f, 0.5f, 7.0f};
    context.initialCamera.orientation = glm::normalize(glm::quat(0.98f, -0.2f, 0.0f, 0.0f));
    context.initialCamera.fov = 60.0f;
    context.initialCamera.aspect = 16.0f / 9.0f;
    return context;
}

void expectPose(const CameraPose& actual, const CameraPose& expected, const std::string& where)
{
    EXPECT_EQ(actual.eye, expected.eye) << where;
    EXPECT_EQ(actual.orientation, expected.orientation) << where;
    EXPECT_EQ(actual.fov, expected.fov) << where;
    EXPECT_EQ(actual.aspect, expected.aspect) << where;
    EXPECT_EQ(actual.nearClip, expected.nearClip) << where;
    EXPECT_EQ(actual.farClip, expected.farClip) << where;
}

// Frames at a steady tenth of a second, with times computed exactly (i / 10).
struct Show {
    SceneContext context = makeContext();
    SceneState state;
    int frame = 0;

    std::optional<SceneDraw> runTo(float t)
    {
        return runSceneTimeline(t, context, state);
    }
    // Runs every frame up to and including t.
    void playUntil(float t)
    {
        while (float(frame) / 10.0f <= t)
            runTo(float(frame++) / 10.0f);
    }
};

}  // namespace

TEST(SceneTimeline, CascadePicksSceneStartProgramUnitsAndSkipAtEveryThreshold)
{
    struct Case {
        float t;
        int scene;
        float start;
        int batch;
        std::array<int, 3> units;
        int skip;  // -1: not set
    };
    const std::vector<Case> cases = {
        {1e-6f, 0, 0.0f, 4, {203, 213, 214}, -1},
        {40.0f, 0, 0.0f, 4, {203, 213, 214}, -1},
        {40.01f, 9, 40.0f, 0, {203, 215, N}, -1},
        {100.0f, 9, 40.0f, 0, {203, 215, N}, -1},
        {100.01f, 1, 100.0f, 1, {203, N, 212}, 0},
        {125.0f, 1, 100.0f, 1, {203, N, 212}, 0},
        {125.01f, 2, 126.0f, 1, {203, 206, 206}, 1},
        {145.0f, 2, 126.0f, 1, {203, 206, 206}, 1},
        {145.01f, 7, 23.0f, 5, {203, N, N}, -1},
        {155.0f, 7, 23.0f, 5, {203, N, N}, -1},
        {155.01f, 7, 95.0f, 5, {203, N, N}, -1},
        {160.0f, 7, 95.0f, 5, {203, N, N}, -1},
        {160.01f, 7, 107.13f, 5, {203, N, N}, -1},
        {165.0f, 7, 107.13f, 5, {203, N, N}, -1},
        {165.01f, 7, 62.0f, 5, {203, N, N}, -1},
        {174.99f, 7, 62.0f, 5, {203, N, N}, -1},
        {175.0f, 2, 126.0f, 1, {203, 206, 206}, 1},  // neither scene 7 nor scene 3 holds
        {175.01f, 3, 145.0f, 2, {203, 208, 207}, -1},
        {190.0f, 3, 145.0f, 2, {203, 208, 207}, -1},
        {190.01f, 4, 180.0f, 3, {203, 210, 211}, -1},
        {226.0f, 4, 180.0f, 3, {203, 210, 211}, -1},
        {226.01f, 5, 166.0f, 1, {203, 218, 218}, 0},
        {245.0f, 5, 166.0f, 1, {203, 218, 218}, 0},
        {245.01f, 5, 165.0f, 1, {203, 209, 218}, 2},
        {246.99f, 5, 165.0f, 1, {203, 209, 218}, 2},
        {247.0f, 5, 166.0f, 1, {203, 218, 218}, 0},
        {265.0f, 5, 166.0f, 1, {203, 218, 218}, 0},
        {265.01f, 6, 265.0f, 6, {203, 205, 205}, -1},
        {310.0f, 6, 265.0f, 6, {203, 205, 205}, -1},
        {310.01f, 8, 310.0f, 6, {203, 204, 204}, -1},
        {358.0f, 8, 310.0f, 6, {203, 204, 204}, -1},
        {1000.0f, 8, 310.0f, 6, {203, 204, 204}, -1},
    };
    for (const Case& c : cases) {
        const auto row = selectScene(c.t);
        ASSERT_TRUE(row) << atTime(c.t);
        EXPECT_EQ(row->scene, c.scene) << atTime(c.t);
        EXPECT_FLOAT_EQ(row->startTime, c.start) << atTime(c.t);
        EXPECT_EQ(row->colorBatch, c.batch) << atTime(c.t);
        EXPECT_EQ(row->units, c.units) << atTime(c.t);
        EXPECT_EQ(row->skipTexture.value_or(-1), c.skip) << atTime(c.t);
    }
    for (float t : {0.0f, -0.0f, -1.0f, std::nanf("")})
        EXPECT_FALSE(selectScene(t)) << atTime(t);
}

TEST(SceneTimeline, FadeFollowsEachScenesRulesAndTheirOverrides)
{
    struct Case {
        int scene;
        float t;
        float fade;
    };
    const std::vector<Case> cases = {
        {0, 10.0f, 0.5f},     {0, 20.0f, 1.0f},    {0, 36.0f, 0.8f},     {0, 40.0f, 0.0f},
        {9, 40.5f, 0.25f},    {9, 42.0f, 1.0f},    {9, 99.0f, 0.5f},     {9, 100.0f, 0.0f},
        {1, 100.0f, 0.0f},    {1, 101.0f, 0.5f},   {1, 102.0f, 1.0f},    {1, 124.0f, 1.0f},
        {1, 124.5f, 0.5f},    {1, 125.0f, 0.0f},   {2, 126.0f, 0.5f},    {2, 143.5f, 1.0f},
        {2, 145.0f, 0.0f},    {2, 175.0f, -20.0f},  // the one frame at exactly 175 s
        {7, 146.0f, 0.5f},    {7, 160.0f, 1.0f},   {7, 174.5f, 0.5f},    {3, 176.0f, 0.5f},
        {3, 180.0f, 1.0f},    {3, 189.5f, 0.5f},   {3, 190.0f, 0.0f},    {4, 191.0f, 0.5f},
        {4, 225.0f, 0.5f},    {4, 226.0f, 0.0f},   {5, 227.0f, 0.5f},    {5, 228.0f, 1.0f},
        {5, 245.0f, 1.0f},    {5, 246.0f, 0.5f},   {5, 247.0f, 1.0f},    {5, 248.0f, 0.5f},
        {5, 249.0f, 1.0f},    {5, 263.0f, 0.5f},   {5, 264.0f, 0.0f},    {5, 265.0f, -0.5f},
        {6, 266.0f, 0.2f},    {6, 270.0f, 1.0f},   {6, 308.0f, 0.5f},    {6, 309.0f, 0.0f},
        {6, 310.0f, 1.0f},    {8, 311.0f, 0.1f},   {8, 319.0f, 1.0f},    {8, 356.0f, 0.5f},
        {8, 357.5f, 0.125f},  {8, 358.0f, 1.0f},   // at exactly 358 no later rule holds
        {8, 358.01f, 0.0f},   {8, 5000.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(sceneFade(c.scene, c.t), c.fade, 1e-4f) << "scene " << c.scene << ", " << atTime(c.t);
}

TEST(SceneTimeline, SwitchesAndBloomStrengthPerScene)
{
    using B = std::optional<bool>;
    using F = std::optional<float>;
    struct Case {
        int scene;
        float t;
        B main, ship, meteor, character, room, frozen;
        F attenuation;
    };
    const B on = true, off = false, keep;
    const F none;
    const std::vector<Case> cases = {
        {8, 320.0f, on, on, keep, off, off, keep, none},
        {6, 280.0f, off, off, keep, off, off, keep, none},
        {5, 230.0f, on, on, keep, off, off, keep, none},
        {4, 194.0f, on, on, keep, off, off, keep, none},
        {4, 195.0f, keep, keep, keep, off, off, keep, none},
        {4, 197.0f, off, off, keep, off, off, keep, none},
        {4, 200.0f, keep, keep, keep, off, off, keep, none},
        {4, 201.0f, on, on, keep, off, off, keep, none},
        {3, 180.0f, on, on, off, off, off, keep, 1.45f},
        {7, 150.0f, on, on, on, off, off, keep, 1.45f},
        {7, 155.0f, on, off, on, off, off, keep, 1.45f},
        {7, 157.0f, on, off, on, off, off, keep, 8.45f},
        {7, 160.0f, on, off, on, off, off, keep, 8.45f},
        {7, 170.0f, on, off, on, off, off, keep, none},
        {2, 130.0f, on, on, on, off, off, keep, 1.45f},
        {1, 110.0f, on, off, on, on, on, keep, 8.45f},
        {9, 50.0f, on, on, on, off, off, off, 1.45f},
        {0, 10.0f, on, off, keep, on, on, on, 8.45f},
    };
    for (const Case& c : cases) {
        const SceneSwitches s = sceneSwitches(c.scene, c.t);
        const std::string where = "scene " + std::to_string(c.scene) + ", " + atTime(c.t);
        EXPECT_EQ(s.mainLight, c.main) << where;
        EXPECT_EQ(s.spaceShip, c.ship) << where;
        EXPECT_EQ(s.meteor, c.meteor) << where;
        EXPECT_EQ(s.character, c.character) << where;
        EXPECT_EQ(s.room, c.room) << where;
        EXPECT_EQ(s.roomFrozen, c.frozen) << where;
        EXPECT_EQ(s.attenuation, c.attenuation) << where;
    }
}

TEST(SceneTimeline, NoSceneBeforeTheFirstInstantLeavesEverythingAlone)
{
    Show show;
    show.state.fade = 0.25f;
    show.state.sceneIndex = 3;
    const SceneState before = show.state;
    EXPECT_FALSE(show.runTo(0.0f));
    EXPECT_FALSE(show.runTo(-2.0f));
    EXPECT_EQ(show.state.fade, before.fade);
    EXPECT_EQ(show.state.sceneIndex, before.sceneIndex);
    EXPECT_EQ(show.state.entered, before.entered);
    EXPECT_EQ(show.state.drawRoom, before.drawRoom);
}

TEST(SceneTimeline, FirstEntriesRunOnceAndRaiseTheRayDepthFlagForOneFrame)
{
    Show show;
    std::vector<float> raised;
    for (int i = 0; i <= 3600; ++i) {
        const float t = float(i) / 10.0f;
        show.runTo(t);
        if (show.state.rayDepthClearZero)
            raised.push_back(t);
    }
    // Scene 9, 1, 2, 7, 3, 4, scene 4's window and 5; scenes 8, 6 and 0 never raise it.
    const std::vector<float> expected = {40.1f, 100.1f, 125.1f, 145.1f, 175.1f, 190.1f, 195.1f, 226.1f};
    ASSERT_EQ(raised.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(raised[i], expected[i]);
    for (int entry = 1; entry <= 10; ++entry)
        EXPECT_FALSE(show.state.entered[std::size_t(entry)]) << "entry " << entry;
    EXPECT_TRUE(show.state.entered[0]) << "scene 0 has no set-up";
    EXPECT_EQ(show.state.sceneIndex, 8);
    EXPECT_EQ(show.state.fade, 0.0f) << "the show ends black";
}

TEST(SceneTimeline, SceneFourWindowSwitchesOffAndFlagsRayDepthOnItsFirstFrameOnly)
{
    Show show;
    show.playUntil(194.9f);
    EXPECT_TRUE(show.state.drawMainLight);
    EXPECT_FALSE(show.state.rayDepthClearZero);

    show.runTo(195.0f);  // exactly on the edge: switches keep their values
    EXPECT_TRUE(show.state.drawMainLight);
    EXPECT_TRUE(show.state.drawSpaceShip);
    EXPECT_TRUE(show.state.entered[kScene4WindowEntry]);

    show.runTo(195.5f);
    EXPECT_FALSE(show.state.drawMainLight);
    EXPECT_FALSE(show.state.drawSpaceShip);
    EXPECT_TRUE(show.state.rayDepthClearZero);
    EXPECT_FALSE(show.state.entered[kScene4WindowEntry]);

    show.runTo(199.0f);
    EXPECT_FALSE(show.state.rayDepthClearZero);
    show.runTo(200.0f);
    EXPECT_FALSE(show.state.drawMainLight) << "exactly 200 s keeps the window's values";
    show.runTo(200.5f);
    EXPECT_TRUE(show.state.drawMainLight);
    EXPECT_TRUE(show.state.drawSpaceShip);
}

TEST(SceneTimeline, EnteringSceneFourAfterItsWindowDropsTheRayDepthFlagAtOnce)
{
    // With "Color" off until then, scene 4's set-up and its t > 200 write meet in one frame.
    Show show;
    show.runTo(210.0f);
    EXPECT_FALSE(show.state.entered[4]);
    EXPECT_FALSE(show.state.rayDepthClearZero);
    EXPECT_TRUE(show.state.entered[kScene4WindowEntry]);
}

TEST(SceneTimeline, BloomStrengthHoldsAfterSceneSevenUntilSceneThree)
{
    Show show;
    show.playUntil(155.0f);
    EXPECT_FLOAT_EQ(show.state.attenuation, 1.45f);
    show.playUntil(156.0f);
    EXPECT_FLOAT_EQ(show.state.attenuation, 8.45f);
    show.playUntil(174.9f);
    EXPECT_FLOAT_EQ(show.state.attenuation, 8.45f);
    show.playUntil(175.0f);  // scene 2's row runs for this one frame
    EXPECT_EQ(show.state.sceneIndex, 2);
    EXPECT_FLOAT_EQ(show.state.attenuation, 1.45f);
    EXPECT_FLOAT_EQ(show.state.fade, -20.0f);
    show.playUntil(175.1f);
    EXPECT_EQ(show.state.sceneIndex, 3);
    EXPECT_FLOAT_EQ(show.state.attenuation, 1.45f);
}

TEST(SceneTimeline, SceneFiveShowsTheIntroPictureForTwoSecondsAndFadesBackIn)
{
    Show show;
    show.playUntil(245.0f);
    EXPECT_FLOAT_EQ(show.state.startTimes[5], 166.0f);
    const auto during = show.runTo(246.0f);
    ASSERT_TRUE(during);
    EXPECT_EQ(during->row.skipTexture, 2);
    EXPECT_EQ(during->row.units[1], kIntro5Image);
    EXPECT_FLOAT_EQ(show.state.startTimes[5], 165.0f);
    EXPECT_FLOAT_EQ(show.state.fade, 0.5f);
    const auto after = show.runTo(248.0f);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->row.skipTexture, 0);
    EXPECT_EQ(after->row.units[1], kClearImage);
    EXPECT_FLOAT_EQ(show.state.startTimes[5], 166.0f);
    EXPECT_FLOAT_EQ(show.state.fade, 0.5f);
}

TEST(SceneTimeline, StartTimesAreWrittenPerSceneIndex)
{
    Show show;
    show.runTo(150.0f);
    show.runTo(157.0f);
    show.runTo(162.0f);
    EXPECT_FLOAT_EQ(show.state.startTimes[7], 107.13f);
    EXPECT_EQ(show.state.sceneIndex, 7);
    show.runTo(300.0f);
    EXPECT_FLOAT_EQ(show.state.startTimes[6], 265.0f);
    EXPECT_FLOAT_EQ(show.state.startTimes[7], 107.13f) << "other scenes' start times stay";
}

TEST(SceneTimeline, SavedLightCarriesSceneNinesFieldsIntoLaterScenes)
{
    Show show;
    const LightRecord initialDefault = show.state.defaultLight;
    show.playUntil(100.0f);
    const LightRecord sceneNine = show.state.lastLight;
    EXPECT_FLOAT_EQ(sceneNine.radius, 1.4f);
    EXPECT_EQ(sceneNine.mode, 0u);
    EXPECT_EQ(sceneNine.ambient, glm::vec4(0.9f, 0.8f, 0.75f, 1.0f));

    show.playUntil(100.1f);  // scene 1 saves it
    EXPECT_EQ(show.state.defaultLight.ambient, sceneNine.ambient);
    EXPECT_FLOAT_EQ(show.state.defaultLight.radius, 1.4f);
    EXPECT_NE(show.state.defaultLight.radius, initialDefault.radius);

    show.playUntil(130.0f);  // scene 2: radius and volume from scene 9
    EXPECT_FLOAT_EQ(show.state.lastLight.radius, 1.4f);
    EXPECT_FLOAT_EQ(show.state.lastLight.volume, 1.0f);
    EXPECT_EQ(show.state.lastLight.ambient, glm::vec4(0.1f, 0.2f, 0.3f, 0.0f));
    EXPECT_FLOAT_EQ(show.state.lastLight.intensity, 0.1f);

    show.playUntil(150.0f);  // scene 7: volume from scene 9, own radius
    EXPECT_FLOAT_EQ(show.state.lastLight.volume, 1.0f);
    EXPECT_FLOAT_EQ(show.state.lastLight.radius, 1.0f);
    EXPECT_EQ(show.state.lastLight.position, glm::vec3(7.5f - 20.0f, 12.0f, 12.0f));

    show.playUntil(180.0f);  // scene 3: colours from scene 9
    EXPECT_EQ(show.state.lastLight.ambient, glm::vec4(0.9f, 0.8f, 0.75f, 1.0f));
    EXPECT_FLOAT_EQ(show.state.lastLight.volume, 100.0f);
    EXPECT_FLOAT_EQ(show.state.lastLight.intensity, 2.5f);
    EXPECT_EQ(show.state.lastLight.mode, 1u);

    show.playUntil(210.0f);  // scene 4: colours and volume from scene 9
    EXPECT_EQ(show.state.lastLight.ambient, glm::vec4(0.9f, 0.8f, 0.75f, 1.0f));
    EXPECT_FLOAT_EQ(show.state.lastLight.volume, 1.0f);
    EXPECT_EQ(show.state.lastLight.position, glm::vec3(17.5f, 35.0f, -20.0f));

    show.playUntil(280.0f);  // scene 6 keeps its set-up's light
    EXPECT_EQ(show.state.lastLight.position, glm::vec3(7.5f, 32.0f, -20.0f));
    EXPECT_FLOAT_EQ(show.state.lastLight.intensity, 0.0f);
    EXPECT_FLOAT_EQ(show.state.lastLight.radius, 0.0f);
}

TEST(SceneTimeline, SceneNineLightGrowsOverItsFirstTwentyFiveSeconds)
{
    SceneState state;
    applySceneLights(9, 52.5f, state);
    EXPECT_FLOAT_EQ(state.lastLight.radius, 0.7f);
    EXPECT_EQ(state.lastLight.diffuse, glm::vec4(0.5f, 0.45f, 0.425f, 0.5f));
    applySceneLights(9, 90.0f, state);
    EXPECT_FLOAT_EQ(state.lastLight.radius, 1.4f);
}

TEST(SceneTimeline, CameraResetsTurnsAndAspectOnly)
{
    const SceneContext context = makeContext();
    CameraPose expectedReset = context.initialCamera;
    expectedReset.aspect = context.windowAspect;

    // Scenes 4, 3 and 2 reset every frame, whatever the camera was.
    for (int scene : {4, 3, 2}) {
        CameraPose camera;
        camera.eye = {9.0f, 9.0f, 9.0f};
        camera.fov = 33.0f;
        applySceneCamera(scene, 200.0f, context, camera);
        expectPose(camera, expectedReset, "scene " + std::to_string(scene));
    }

    // Scene 1 turns from where the camera is and sets its eye; the turn accumulates.
    CameraPose camera = expectedReset;
    applySceneCamera(1, 112.0f, context, camera);
    EXPECT_EQ(camera.eye, glm::vec3(5.0f, 38.0f, 7.0f));
    EXPECT_NEAR(glm::length(glm::vec4(camera.orientation.x, camera.orientation.y, camera.orientation.z,
                                      camera.orientation.w)),
                1.0f, 1e-6f);
    const glm::quat once = camera.orientation;
    applySceneCamera(1, 112.0f, context, camera);
    EXPECT_NE(camera.orientation, once);
    EXPECT_LT(camera.orientation.x, once.x);

    // Scene 0 starts from the constructor's camera.
    camera = context.initialCamera;
    applySceneCamera(0, 10.0f, context, camera);
    EXPECT_EQ(camera.eye, glm::vec3(5.0f, 50.0f, 10.0f));
    EXPECT_GT(camera.orientation.z, context.initialCamera.orientation.z);
    EXPECT_EQ(camera.aspect, context.initialCamera.aspect) << "scene 0 never resets";

    // Scene 6's set-up only fits the aspect ratio; scenes 8, 6, 5, 7 and 9 leave it per frame.
    SceneState state;
    state.camera.eye = {1.0f, 2.0f, 3.0f};
    runSetup(6, context, state);
    EXPECT_EQ(state.camera.eye, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(state.camera.aspect, context.windowAspect);
    for (int scene : {8, 6, 5, 7, 9}) {
        const CameraPose before = state.camera;
        applySceneCamera(scene, 300.0f, context, state.camera);
        expectPose(state.camera, before, "scene " + std::to_string(scene));
    }
}

TEST(SceneTimeline, ViewMatrixMatchesTheFrameworkCamera)
{
    cinder::CameraPersp camera(1920, 1080, 60.0f, 0.01f, 4000.0f);
    camera.lookAt({0.0f, 0.5f, 7.0f}, {0.0f, 4.7f, 0.0f});
    CameraPose pose;
    pose.eye = camera.getEyePoint();
    pose.orientation = camera.getOrientation();
    const glm::mat4 a = viewMatrix(pose), b = camera.getViewMatrix();
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(a[c][r], b[c][r], 1e-6f);
}

TEST(SceneTimeline, ShipPathsPlaceTheShipAndItsNormalMatrixUsesTheSettledCamera)
{
    struct Case {
        int scene;
        float t;
        glm::vec3 anchor;
        float scale;
    };
    const std::vector<Case> cases = {
        {8, 324.0f, {-17.0f, 15.2f, -10.0f / 15.0f}, 0.05f},
        {5, 236.0f, {1.5f, 11.2f, -16.0f / 15.0f}, 0.1f},
        {5, 244.99f, {(244.99f - 216.0f) / 5.0f - 2.5f, 16.2f - 0.25f * 28.99f, -(244.99f - 220.0f) / 15.0f}, 0.1f},
        {5, 245.0f, {-1.0f, 8.95f, -29.0f / 15.0f}, 0.1f},
        {4, 200.0f, {1.5f, 12.2f, -20.0f / 15.0f}, 0.1f},
        {3, 185.0f, {6.0f, 8.0f, -(1.5f * 185.0f - 145.0f) / 15.0f}, 0.2f},
        {7, 151.0f, {-2.5f, 3.2f, 0.0f}, 0.1f},
        {2, 136.0f, {2.0f, 9.0f, -10.0f / 15.0f}, 0.12f},
    };
    for (const Case& c : cases) {
        const std::string where = "scene " + std::to_string(c.scene) + ", " + atTime(c.t);
        const auto ship = shipPath(c.scene, c.t);
        ASSERT_TRUE(ship) << where;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(ship->anchor[i], c.anchor[i], 1e-4f) << where;
        EXPECT_NEAR(glm::length(glm::vec3(ship->model[0])), c.scale, 1e-5f) << where;
        // Translated last except in scene 8, where two rotations follow.
        const glm::vec3 origin(ship->model[3]);
        const float placed = c.scene == 8 ? glm::length(c.anchor) : 0.0f;
        if (c.scene == 8)
            EXPECT_NEAR(glm::length(origin), placed, 1e-3f) << where;
        else
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(origin[i], c.anchor[i], 1e-4f) << where;
    }
    for (int scene : {6, 1, 9, 0})
        EXPECT_FALSE(shipPath(scene, 300.0f)) << "scene " << scene;

    // Scene 3 resets the camera before the ship's normal matrix is taken.
    Show show;
    show.state.entered.fill(false);
    show.state.camera.eye = {50.0f, 0.0f, 0.0f};
    const auto draw = show.runTo(185.0f);
    ASSERT_TRUE(draw && draw->shipWritten);
    const glm::mat4 model = shipPath(3, 185.0f)->model;
    const glm::mat3 expected = glm::inverseTranspose(glm::mat3(viewMatrix(show.state.camera) * model));
    EXPECT_EQ(show.state.camera.eye, show.context.initialCamera.eye);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(show.state.ship.normalMatrix[c][r], expected[c][r], 1e-4f);
    EXPECT_EQ(show.state.ship.modelMatrix, model);
    EXPECT_EQ(show.state.shipAnchor, shipPath(3, 185.0f)->anchor);

    const auto noShip = show.runTo(120.0f);
    ASSERT_TRUE(noShip);
    EXPECT_FALSE(noShip->shipWritten);
}
