/*
 * Computes everything the renderer derives from plain numbers, with no GL calls. It covers
 * render-target sizes for a window, quality and AO mode, and a check that those sizes can be
 * built. It also gives the depth and SAO reconstruction terms from the camera, the ship's and
 * meteor's scripted paths by demo time, and normal and screen-space helpers. No function keeps
 * state, so each result depends only on its arguments.
 */
#include "FrameMath.h"

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "AoMode.h"

namespace {
const glm::vec3 kSpinAxis = glm::normalize(glm::vec3(1.0f));
}

TargetSizes computeTargetSizes(glm::ivec2 window, bool highQuality, int aoMode, float contentScale)
{
    TargetSizes s;
    // Integer halving truncates: a 801-pixel-wide window renders 400 wide in low quality.
    s.render = highQuality ? window : window / 2;
    // With AO on, a 1280x720 render gets a 128x72 border per side, so the G-buffer is 1536x864, AO
    // and ray depth 768x432, and half 640x360.
    s.border = aoMode != AoNone ? glm::vec2(0.1f * float(s.render.x), 0.1f * float(s.render.y)) : glm::vec2(0.0f);
    // The float sum is truncated toward zero when converted to int.
    s.gBuffer = glm::ivec2(float(s.render.x) + 2.0f * s.border.x, float(s.render.y) + 2.0f * s.border.y);
    s.ao = s.gBuffer / 2;
    s.half = s.render / 2;
    s.rayDepth = s.gBuffer / 2;
    // Content scale multiplies the edge before truncation: low quality at scale 1.5 gives 3072.
    s.shadowEdge = int((highQuality ? 4096.0f : 2048.0f) * contentScale);
    s.fovDegrees = aoMode != AoNone ? 70.0f : 60.0f;
    return s;
}

bool targetsFit(const TargetSizes& s, int maxTextureSize)
{
    // The half-size targets are the smallest; the G-buffer and the shadow map the largest.
    const glm::ivec2 largest = glm::max(s.gBuffer, glm::ivec2(s.shadowEdge));
    // The half size is the smallest target, since the G-buffer is never smaller than the render
    // size and AO and ray depth are half the G-buffer.
    return glm::all(glm::greaterThanEqual(s.half, glm::ivec2(1))) &&
           glm::all(glm::lessThanEqual(largest, glm::ivec2(maxTextureSize)));
}

glm::ivec2 smallestTargetWindow(bool highQuality, int aoMode)
{
    // Each axis is sized on its own, so the smallest square edge is the smallest width and height.
    const auto fits = [&](int edge) {
        // An unbounded texture limit leaves only the emptiness test, so the shadow edge and
        // content scale play no part.
        return targetsFit(computeTargetSizes(glm::ivec2(edge), highQuality, aoMode), std::numeric_limits<int>::max());
    };
    // The search always ends: high quality first fits at edge 2 (half 1), low quality at edge 4
    // (render 2, half 1); the AO mode does not change the half size.
    int edge = 1;
    while (!fits(edge))
        ++edge;
    return glm::ivec2(edge);
}

// For n = 1 and f = 101 this gives (1.01, -1.01).
glm::vec2 projectionParams(float n, float f) { return {f / (f - n), -(n * f) / (f - n)}; }

glm::vec4 saoProjInfo(const glm::mat4& p, glm::ivec2 size)
{
    // glm indexes matrices as [column][row], so p[0][2] is column 0, row 2.
    return {-2.0f / (float(size.x) * p[0][0]), -2.0f / (float(size.y) * p[1][1]), (1.0f - p[0][2]) / p[0][0],
            (1.0f + p[1][2]) / p[1][1]};
}

// At u = 0 the anchor is (-8, 5, 4); at u = 30 it is (-2, 5, 2).
glm::vec3 shipAnchorAt(float u) { return {u / 5.0f - 8.0f, 5.0f, 4.0f - u / 15.0f}; }

glm::mat4 shipModelAt(float u, const glm::vec3& anchor)
{
    glm::mat4 model = glm::translate(glm::mat4(1.0f), anchor);
    model = glm::rotate(model, u / 40.0f, kSpinAxis);
    return glm::scale(model, glm::vec3(0.1f));
}

MeteorPlacement meteorPlacement(float t, float angle, const glm::vec3& anchor)
{
    // Only x follows the spin angle, so the default orbit swings the meteor along x beside the
    // anchor.
    const glm::vec3 orbit(std::cos(angle), 0.0f, 0.0f);
    // Every window is open at both ends, so a time exactly on a boundary, such as 125, falls
    // through to the default orbit at scale 0.15.
    if (t > 100 && t < 125)
        return {4.5f, {18.5f, 30.0f, -18.0f}};
    if (t > 125 && t < 130)
        return {0.0f, anchor + orbit};
    if (t > 130 && t < 145) {
        // At t = 140, u is 20 and the offset is (-2, 2, -2).
        const float u = t - 120;
        return {0.15f, anchor + glm::vec3(-u / 10, u / 10, -u / 10)};
    }
    if (t > 145 && t < 155) {
        const float u = t - 145;
        return {0.15f, anchor + glm::vec3(6 - u / 10, 1.5f + u / 10, -4 * u)};
    }
    if (t > 155 && t < 160) {
        const float u = t - 155;
        return {1.0f, anchor + glm::vec3(6 - u / 10, 1.5f + u / 10, -2 * u)};
    }
    if (t > 160 && t < 165) {
        // This offset starts from t = 158, so at t = 160 u is 2 and the offset is (1.8, 4.7, -4).
        const float u = t - 158;
        return {1.0f, anchor + glm::vec3(2 - u / 10, 4.5f + u / 10, -2 * u)};
    }
    if (t > 165 && t < 175) {
        const float u = t - 165;
        return {0.75f, anchor + glm::vec3(1 - u / 10, 15.5f - u, -5 * u)};
    }
    return {0.15f, anchor + orbit};
}

glm::mat4 meteorModel(const MeteorPlacement& placement, float angle, float now)
{
    glm::mat4 model = glm::translate(glm::mat4(1.0f), placement.position);
    model = glm::rotate(model, angle + now, kSpinAxis);
    return glm::scale(model, glm::vec3(placement.scale));
}

glm::vec3 lastLightSway(float now, float t) { return {0.1f * std::sin(0.333f * now), 16.0f, t / 80.0f - 20.0f}; }

glm::mat3 viewNormalMatrix(const glm::mat4& view, const glm::mat4& model)
{
    // The inverse-transpose of the upper 3x3 keeps normals perpendicular to surfaces under
    // non-uniform scale.
    return glm::transpose(glm::inverse(glm::mat3(view * model)));
}

glm::vec2 screenPosition(const glm::mat4& projView, const glm::vec3& point)
{
    const glm::vec4 c = projView * glm::vec4(point, 1.0f);
    // Behind the camera w is negative, which flips both signs and mirrors the point.
    const glm::vec2 d(c.x / c.w, c.y / c.w);
    return d * 0.5f + 0.5f;
}

FrameValues frameValues(const cinder::CameraPersp& camera)
{
    const float n = camera.getNearClip();
    const float f = camera.getFarClip();
    // The inverse is taken from the projection as it is at the time of the call.
    return {n, f, projectionParams(n, f), glm::inverse(camera.getProjectionMatrix())};
}
