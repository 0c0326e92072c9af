/*
 * Checks the pure helpers in FrameMath.h against fixed expected values. Render target sizes come
 * from a table per window, quality and AO mode. The tests also cover the near and far distances
 * recovered from depth, meteor placement across its time windows, the ship path and scale, light
 * sway, screen projection with its behind-camera mirror, and the camera's fallback up vector when
 * looking straight down.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FrameMath.h"

TEST(TargetSizes, MatchTheTableForCommonWindows)
{
    struct Case {
        glm::ivec2 window;
        bool highQuality;
        int aoMode;
        glm::ivec2 render, gBuffer, ao, half, rayDepth;
        glm::vec2 border;
        int shadow;
        float fov;
    };
    const Case cases[] = {
        {{1920, 1080}, true, 2, {1920, 1080}, {2304, 1296}, {1152, 648}, {960, 540}, {1152, 648}, {192, 108}, 4096, 70},
        {{1920, 1080}, false, 2, {960, 540}, {1152, 648}, {576, 324}, {480, 270}, {576, 324}, {96, 54}, 2048, 70},
        {{1366, 768}, true, 1, {1366, 768}, {1639, 921}, {819, 460}, {683, 384}, {819, 460}, {136.6f, 76.8f}, 4096, 70},
        {{1366, 768}, false, 2, {683, 384}, {819, 460}, {409, 230}, {341, 192}, {409, 230}, {68.3f, 38.4f}, 2048, 70},
        {{1920, 1080}, true, 0, {1920, 1080}, {1920, 1080}, {960, 540}, {960, 540}, {960, 540}, {0, 0}, 4096, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.x << "x" << c.window.y << " hq " << c.highQuality << " ao "
                                        << c.aoMode);
        const TargetSizes s = computeTargetSizes(c.window, c.highQuality, c.aoMode);
        EXPECT_EQ(s.render, c.render);
        EXPECT_EQ(s.gBuffer, c.gBuffer);
        EXPECT_EQ(s.ao, c.ao);
        EXPECT_EQ(s.half, c.half);
        EXPECT_EQ(s.rayDepth, c.rayDepth);
        EXPECT_FLOAT_EQ(s.border.x, c.border.x);
        EXPECT_FLOAT_EQ(s.border.y, c.border.y);
        EXPECT_EQ(s.shadowEdge, c.shadow);
        EXPECT_EQ(s.fovDegrees, c.fov);
    }
}

TEST(FrameMath, ProjectionParamsTurnDepthBackIntoDistance)
{
    // Distance is pp.y / (depth - pp.x). Depth 0 must give the near plane and depth 1 the far one.
    // The far case gets a 10-unit tolerance because float depth near 1 loses precision.
    const glm::vec2 pp = projectionParams(0.01f, 4000.0f);
    EXPECT_NEAR(pp.y / (1.0f - pp.x), 4000.0f, 10.0f);  // depth 1: far (float rounding near 1)
    EXPECT_NEAR(pp.y / (0.0f - pp.x), 0.01f, 1e-6f);    // depth 0: near
}

TEST(FrameMath, MeteorWindowsUseStrictBounds)
{
    const glm::vec3 anchor(1, 2, 3);
    const float angle = 0.5f;
    struct Case {
        float t;
        float scale;
        glm::vec3 position;
    };
    // The resting orbit is anchor plus cos(0.5) ≈ 0.878 along x, which every case outside a window
    // expects.
    const glm::vec3 orbit = anchor + glm::vec3(std::cos(angle), 0, 0);
    // Times exactly on window edges (100, 125, 130, 160, 175) must give the resting orbit and
    // scale 0.15. Times inside, such as 100.5 or 127, get the window's own placement.
    const Case cases[] = {
        {0.0f, 0.15f, orbit},
        {100.0f, 0.15f, orbit},
        {100.5f, 4.5f, {18.5f, 30, -18}},
        {125.0f, 0.15f, orbit},
        {127.0f, 0.0f, orbit},
        {130.0f, 0.15f, orbit},
        {135.0f, 0.15f, anchor + glm::vec3(-1.5f, 1.5f, -1.5f)},
        {150.0f, 0.15f, anchor + glm::vec3(5.5f, 2.0f, -20.0f)},
        {157.0f, 1.0f, anchor + glm::vec3(5.8f, 1.7f, -4.0f)},
        {160.0f, 0.15f, orbit},
        {162.0f, 1.0f, anchor + glm::vec3(1.6f, 4.9f, -8.0f)},
        {170.0f, 0.75f, anchor + glm::vec3(0.5f, 10.5f, -25.0f)},
        {175.0f, 0.15f, orbit},
        {200.0f, 0.15f, orbit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const MeteorPlacement m = meteorPlacement(c.t, angle, anchor);
        EXPECT_FLOAT_EQ(m.scale, c.scale);
        EXPECT_NEAR(glm::distance(m.position, c.position), 0.0f, 1e-4f);
    }
}

TEST(FrameMath, ShipPathAndLastLight)
{
    EXPECT_EQ(shipAnchorAt(0.0f), glm::vec3(-8, 5, 4));
    EXPECT_EQ(shipAnchorAt(30.0f), glm::vec3(-2, 5, 2));
    const glm::mat4 model = shipModelAt(0.0f, {1, 2, 3});
    EXPECT_EQ(glm::vec3(model[3]), glm::vec3(1, 2, 3));
    // Column 3 holds the given position, and the x axis column has length 0.1, so the model
    // shrinks the ship to a tenth.
    EXPECT_NEAR(glm::length(glm::vec3(model[0])), 0.1f, 1e-6f);
    const glm::vec3 light = lastLightSway(0.0f, 0.0f);
    EXPECT_EQ(light, glm::vec3(0, 16, -20));
}

TEST(FrameMath, ScreenPositionOfTheCentreAndMirrorBehind)
{
    cinder::CameraPersp camera(100, 100, 60, 0.01f, 4000);
    camera.lookAt({0, 0, 5}, {0, 0, 0});
    const glm::mat4 pv = camera.getProjectionMatrix() * camera.getViewMatrix();
    const glm::vec2 centre = screenPosition(pv, {0, 0, 0});
    EXPECT_NEAR(centre.x, 0.5f, 1e-5f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-5f);
    const glm::vec2 right = screenPosition(pv, {1, 0, 0});
    // The camera sits at z = 5 looking toward -z, so z = 10 is behind it. Its clip w is negative,
    // and dividing by it flips x to the left of centre.
    const glm::vec2 behindRight = screenPosition(pv, {1, 0, 10});
    EXPECT_GT(right.x, 0.5f);
    EXPECT_LT(behindRight.x, 0.5f);  // c.w < 0 mirrors
}

TEST(Camera, LookAlongWorldUpUsesTheFallbackUpVector)
{
    cinder::CameraPersp camera;
    camera.setPerspective(120, 1, 0.01f, 4000);
    // Looking straight down makes the view direction parallel to world up. The camera must then
    // use (0, 0, -1) as its up. The eye maps to the view origin, and the world origin lies 7 units
    // down view -z.
    camera.lookAt({0, 7, 0}, {0, 0, 0});
    const glm::mat4 view = camera.getViewMatrix();
    // Camera up must be (0, 0, -1) in world space: row 1 of the view rotation.
    const glm::vec3 up(view[0][1], view[1][1], view[2][1]);
    EXPECT_NEAR(glm::distance(up, glm::vec3(0, 0, -1)), 0.0f, 1e-5f);
    const glm::vec4 eyeInView = view * glm::vec4(0, 7, 0, 1);
    EXPECT_NEAR(glm::length(glm::vec3(eyeInView)), 0.0f, 1e-5f);
    const glm::vec4 origin = view * glm::vec4(0, 0, 0, 1);
    EXPECT_NEAR(origin.z, -7.0f, 1e-5f);
}
