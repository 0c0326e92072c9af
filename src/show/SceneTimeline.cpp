/*
 * Drives the show's scenes from the demo time. runTimeline walks kScenes, latest scene first, and
 * hands the first scene whose test holds to runScene. runScene writes that scene's index, clock
 * start and fade into the TimelineState, runs its set-up if the scene's entered flag is set
 * (clearing the flag), then its switches, camera and lights, and returns the ColorDraw the
 * colour-grade step binds. saveTimeline and restoreTimeline copy the members the timeline writes
 * between a TimelineState and a TimelineValues. openingFade evaluates the fade of the scene that
 * runs just after 0, at that scene's own start.
 */
#include "SceneTimeline.h"

#include <algorithm>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "ColorPrograms.h"

namespace {

// The picture placed at channel 1 of every ColorDraw, whether or not the scene's program reads
// that channel.
constexpr int kEarth = 203;
// The last light's colour in scenes 6, 5, 2 and 1; setColours applies it to ambient, diffuse and
// specular alike.
const glm::vec4 kDusk(0.1f, 0.2f, 0.3f, 0.0f);
const glm::vec3 kXAxis(1.0f, 0.0f, 0.0f);

// What the colour-grade step binds and draws for a scene at a time.
struct Row {
    // The colour program's clock is the demo time minus this value. Scene 3 writes 145, so at 180
    // s its program runs at 35 s.
    float start;  // start time written for the scene's clock
    ColorProgram program;
    // Picture ids for channels 2 and 3 of the ColorDraw.
    int unit2, unit3;                // overlay pictures; 0: none
    // Left empty, the colour-grade step leaves the program's "iSkipTexture" as it was.
    std::optional<int> skipTexture;  // "iSkipTexture", where the scene sets it
};

// runScene stores the anchor in the state's shipAnchor and puts the model matrix in the draw.
struct ShipPath {
    glm::vec3 anchor;
    glm::mat4 model;
};

// One scene of the show: the cascade tests the scenes in table order, first match wins,
// and runs the matching scene's steps in this order.
struct Scene {
    int index;
    bool (*runs)(float t);
    Row (*row)(float t);
    bool clearsRayFlag;  // resets the ray-depth flag at the start of every frame
    float (*fade)(float t);
    void (*setUp)(TimelineState&);  // on the scene's first frame; null: none
    void (*switches)(float t, TimelineState&);
    void (*camera)(float t, TimelineState&);  // null: left as the set-up left it
    void (*lights)(float t, TimelineState&);  // null: none
    ShipPath (*ship)(float t);                // null: the scene does not fly the ship
};

// Restores the saved camera, then reapplies the current window's aspect, so a resize made after
// the camera was saved still holds.
void resetCamera(TimelineState& s)
{
    s.camera = s.cameraInitial;
    s.camera.setAspectRatio(s.windowAspect);
}

void setColours(LightRecord& light, const glm::vec4& colour)
{
    light.setAmbient(colour).setDiffuse(colour).setSpecular(colour);
}

// The switches of the space scenes: no character, no room; the meteor where given.
void spaceSwitches(TimelineState& s, bool mainLight, bool ship, std::optional<bool> meteor = std::nullopt)
{
    // When meteor is not given, drawMeteor keeps whatever the previous frame left. Scenes 8, 6, 5
    // and 4 rely on this.
    s.drawMainLight = mainLight;
    s.drawSpaceShip = ship;
    if (meteor)
        s.drawMeteor = *meteor;
    s.drawCharacter = false;
    s.drawRoom = false;
}

// Turns the camera a little each frame: the turn accumulates with the frame rate.
void nudgeCamera(TimelineState& s, const glm::vec4& delta, const glm::vec3& eye)
{
    glm::quat q = s.camera.getOrientation();
    q.x += delta.x;
    q.y += delta.y;
    q.z += delta.z;
    q.w += delta.w;
    s.camera.setOrientation(q);
    // Only the orientation accumulates; the eye point is set absolutely on every call.
    s.camera.setEyePoint(eye);
}

// glm post-multiplies, so the model is scaled first, then rotated about the normalised axis (glm
// takes the angle in radians), then moved to the anchor.
glm::mat4 translateRotateScale(const glm::vec3& anchor, float angle, const glm::vec3& axis, float scale)
{
    glm::mat4 m = glm::translate(glm::mat4(1.0f), anchor);
    m = glm::rotate(m, angle, glm::normalize(axis));
    return glm::scale(m, glm::vec3(scale));
}

ShipPath flight(const glm::vec3& anchor, float angle, const glm::vec3& axis, float scale)
{
    return {anchor, translateRotateScale(anchor, angle, axis, scale)};
}

// Both helpers require a non-empty light list.
LightRecord& first(TimelineState& s) { return s.lights.front(); }
LightRecord& last(TimelineState& s) { return s.lights.back(); }

// The scenes latest first, so that the first whose test holds is the one running; in time
// order: 0, 9, 1, 2, 7, 3, 4, 5, 6, 8.
// Fades: the first rule's value inside its window and 1 outside; later rules override.
// clang-format off
const Scene kScenes[] = {
    {
        // Scene 8: from 310 s (black from 358 s).
        .index = 8,
        .runs = [](float t) { return t > 310; },
        .row = [](float) { return Row{310, TerrainCredits, 204, 204, {}}; },
        .clearsRayFlag = false,
        .fade = [](float t) {
            // The fade rises over 310 to 319 s (0.4 at 314 s), holds at 1, falls over 354 to 358 s
            // (0.5 at 356 s), and is 0 after 358 s.
            float f = t < 319 ? (t - 310) / 10 : 1.0f;
            if (t > 358) f = 0;
            else if (t > 354 && t < 358) f = (4 - (t - 354)) * 0.25f;
            return f;
        },
        .setUp = resetCamera,
        .switches = [](float, TimelineState& s) { spaceSwitches(s, true, true); },
        .camera = nullptr,
        .lights = [](float t, TimelineState& s) {
            last(s).setMode(1);
            last(s).setPosition({7.5f, 6 - 0.5f * (t - 314), -20.0f});
            last(s).setIntensity(0.1f);
            last(s).setRadius(5.0f);
            setColours(last(s), {0.1f, 0.2f, 0.3f, 1.0f});
        },
        .ship = [](float t) {
            // Here the rotations come before the translation, so the anchor is moved in the
            // rotated frame and the stored anchor is not the model's world position. Because u
            // counts from 314 s, it is -4 at the scene's 310 s start.
            const float u = t - 314;
            const glm::vec3 anchor(0.5f * u - 22, 17.2f - u / 5, -u / 15);
            glm::mat4 m = glm::rotate(glm::mat4(1.0f), 26.0f, glm::vec3(0.0f, -1.0f, 0.0f));
            m = glm::rotate(m, 25.5f, kXAxis);
            m = glm::translate(m, anchor);
            return ShipPath{anchor, glm::scale(m, glm::vec3(0.05f))};
        },
    },
    {
        // Scene 6: 265 to 310 s.
        .index = 6,
        .runs = [](float t) { return t > 265; },
        .row = [](float) { return Row{265, TerrainCredits, 205, 205, {}}; },
        .clearsRayFlag = false,
        .fade = [](float t) {
            // Rises over 265 to 270 s (0.5 at 267.5 s) and falls from 307 s (0.5 at 308 s).
            float f = t < 270 ? (t - 265) / 5 : 1.0f;
            if (t > 307 && t < 310) f = (2 - (t - 307)) * 0.5f;
            return f;
        },
        .setUp = [](TimelineState& s) {
            // Unlike resetCamera, this keeps the camera's current pose and only updates the
            // aspect. It also turns the last light off through zero intensity and radius.
            s.camera.setAspectRatio(s.windowAspect);
            last(s).setMode(1);
            last(s).setPosition({7.5f, 32.0f, -20.0f});
            last(s).setIntensity(0.0f);
            last(s).setRadius(0.0f);
            setColours(last(s), kDusk);
        },
        .switches = [](float, TimelineState& s) { spaceSwitches(s, false, false); },
        .camera = nullptr,
        .lights = nullptr,
        .ship = nullptr,
    },
    {
        // Scene 5: 226 to 265 s.
        .index = 5,
        .runs = [](float t) { return t > 226; },
        .row = [](float t) {
            // 245..247 s: the full-frame picture on its own clock.
            if (t > 245 && t < 247)
                return Row{165, Earth, 209, 218, 2};
            // The clock start is 60 s earlier than the scene's own start: at 226 s the program
            // runs at 60 s. The 245 to 247 s row uses a start of 165 instead, so that stretch
            // plays one second further on.
            return Row{166, Earth, 218, 218, 0};
        },
        .clearsRayFlag = true,
        .fade = [](float t) {
            // Four windows: a rise at 226 s, a dip to 0 across 245 to 247 s (0.5 at 246 s), a rise
            // again to 249 s (0.5 at 248 s), and a fall from 262 s (0.5 at 263 s).
            float f = t > 226 && t < 228 ? (t - 226) * 0.5f : 1.0f;
            if (t > 245 && t < 247) f = (2 - (t - 245)) * 0.5f;
            if (t > 247 && t < 249) f = (t - 247) * 0.5f;
            if (t > 262) f = (2 - (t - 262)) * 0.5f;
            return f;
        },
        .setUp = [](TimelineState& s) {
            resetCamera(s);
            s.rayDepthClearZero = true;
        },
        .switches = [](float, TimelineState& s) { spaceSwitches(s, true, true); },
        .camera = nullptr,
        .lights = [](float t, TimelineState& s) {
            last(s).setMode(1);
            last(s).setPosition({10.5f, 52 - 0.5f * (t - 230), -80.0f});
            last(s).setIntensity(2.0f);
            last(s).setRadius(8.0f);
            setColours(last(s), kDusk);
        },
        .ship = [](float t) {
            // The path has two legs that meet at 245 s. The angle jumps there from (t - 226) / 50
            // to (t - 376) / 50 + 90, and the axis tilts.
            const float u = t - 216;
            if (t < 245)
                return flight({u / 5 - 2.5f, 16.2f - 0.25f * u, -(t - 220) / 15}, (t - 226) / 50, kXAxis, 0.1f);
            return flight({0.5f * u - 15.5f, 16.2f - 0.25f * u, -u / 15}, (t - 376) / 50 + 90, {1.0f, -0.2f, 0.0f},
                          0.1f);
        },
    },
    {
        // Scene 4: 190 to 226 s.
        .index = 4,
        .runs = [](float t) { return t > 190; },
        .row = [](float) { return Row{180, Terrain, 210, 211, {}}; },
        .clearsRayFlag = true,
        .fade = [](float t) {
            float f = t < 192 ? (t - 190) * 0.5f : 1.0f;
            if (t > 224) f = (2 - (t - 224)) * 0.5f;
            return f;
        },
        .setUp = [](TimelineState& s) { s.rayDepthClearZero = true; },
        .switches = [](float t, TimelineState& s) {
            // The window is open at both ends: the ship and main light are off strictly between
            // 195 and 200 s.
            const bool dark = t > 195 && t < 200;
            // The dark window's own one-time set-up.
            if (dark && s.entered[10]) {
                s.entered[10] = false;
                s.rayDepthClearZero = true;
            }
            // Exactly at 195 and 200 s the two switches keep their values.
            if (t != 195 && t != 200)
                spaceSwitches(s, !dark, !dark);
            s.drawCharacter = false;
            s.drawRoom = false;
            if (t > 200)
                s.rayDepthClearZero = false;
        },
        .camera = [](float, TimelineState& s) { resetCamera(s); },
        .lights = [](float t, TimelineState& s) {
            // The default light is copied back before the changes on every frame, so nothing
            // accumulates. The x position advances 0.5 per second: 12.5 at 200 s.
            last(s) = s.defaultLight;
            last(s).setMode(1);
            last(s).setPosition({7.5f + 0.5f * (t - 190), 35.0f, -20.0f});
            last(s).setIntensity(1.0f);
            last(s).setRadius(4.0f);
        },
        .ship = [](float t) {
            const float u = t - 180;
            return flight({u / 5 - 2.5f, 17.2f - 0.25f * u, -u / 15}, u / 50, kXAxis, 0.1f);
        },
    },
    {
        // Scene 3: 175 to 190 s.
        .index = 3,
        .runs = [](float t) { return t > 175; },
        .row = [](float) { return Row{145, Fractal, 208, 207, {}}; },
        .clearsRayFlag = true,
        .fade = [](float t) {
            // Rises over 175 to 177 s (0.5 at 176 s) and falls linearly from 189 s (0.5 at 189.5
            // s).
            float f = t < 177 ? (t - 175) * 0.5f : 1.0f;
            if (t > 189) f = 1 - (t - 189);
            return f;
        },
        .setUp = [](TimelineState& s) {
            s.rayDepthClearZero = true;
            resetCamera(s);
            last(s) = s.defaultLight;
        },
        .switches = [](float, TimelineState& s) {
            spaceSwitches(s, true, true, false);
            s.attenuation = 1.45f;
        },
        .camera = [](float, TimelineState& s) { resetCamera(s); },
        .lights = [](float t, TimelineState& s) {
            last(s) = s.defaultLight;
            last(s).setMode(1);
            last(s).setPosition({7.5f, 27.5f, -25.0f});
            // Intensity ramps with the demo time, not the scene time: 2 at 175 s and 3.5 at 190 s.
            last(s).setIntensity((t - 155) / 10);
            last(s).setRadius(4.0f);
            last(s).setVolume(100.0f);
        },
        .ship = [](float t) {
            const float u = t - 145;
            // The z term uses the demo time t rather than u. At 175 s it gives -(262.5 - 145) /
            // 15, about -7.83.
            return flight({u / 5 - 2, 28 - 0.5f * u, -(1.5f * t - 145) / 15}, u / 50, kXAxis, 0.2f);
        },
    },
    {
        // Scene 7: 145 to 175 s.
        .index = 7,
        .runs = [](float t) { return t > 145 && t < 175; },
        .row = [](float t) {
            // Four sections of one program, reached by jumping its clock.
            const float start = t <= 155 ? 23.0f : t <= 160 ? 95.0f : t <= 165 ? 107.13f : 62.0f;
            return Row{start, FractalSections, 0, 0, {}};
        },
        .clearsRayFlag = true,
        .fade = [](float t) {
            float f = t < 147 ? (t - 145) * 0.5f : 1.0f;
            if (t > 174) f = 1 - (t - 174);
            return f;
        },
        .setUp = [](TimelineState& s) {
            resetCamera(s);
            s.rayDepthClearZero = true;
        },
        .switches = [](float t, TimelineState& s) {
            // After 165 s neither attenuation branch runs. The value stays at the last one
            // written, 8.45 if the scene passed through 160 to 165 s.
            spaceSwitches(s, true, t < 155, true);
            if (t <= 155) s.attenuation = 1.45f;
            else if (t <= 160) s.attenuation = 8.45f;
        },
        .camera = nullptr,
        .lights = [](float t, TimelineState& s) {
            last(s).setMode(1);
            if (t > 165) {
                last(s).setPosition({7.0f, 24.0f, -20.0f});
                last(s).setIntensity(0.8f);
            } else {
                // Until 165 s the light slides 4 units per second toward negative x: -12.5 at 150
                // s.
                last(s).setPosition({7.5f - 4 * (t - 145), 12.0f, 12.0f});
                last(s).setIntensity(0.2f);
            }
            last(s).setRadius(1.0f);
        },
        .ship = [](float t) {
            return flight({-2.5f, (t - 145) / 3 + 1.2f, 0.0f}, (t - 85) / 50, {-0.5f, 0.5f, 0.5f}, 0.1f);
        },
    },
    {
        // Scene 2: 125 to 145 s; also the instants 145 s and 175 s, which scenes 7 and 3 leave open.
        .index = 2,
        .runs = [](float t) { return t > 125; },
        .row = [](float) { return Row{126, Earth, 206, 206, 1}; },
        .clearsRayFlag = true,
        .fade = [](float t) {
            float f = t < 127 ? (t - 125) * 0.5f : 1.0f;
            // The fall from 143.5 s lasts 1.5 s: 0.5 at 144.25 s.
            if (t > 143.5f) f = (1.5f - (t - 143.5f)) / 1.5f;
            return f;
        },
        .setUp = [](TimelineState& s) {
            resetCamera(s);
            s.rayDepthClearZero = true;
            last(s) = s.defaultLight;
        },
        .switches = [](float, TimelineState& s) {
            spaceSwitches(s, true, true, true);
            s.attenuation = 1.45f;
        },
        .camera = [](float, TimelineState& s) { resetCamera(s); },
        .lights = [](float t, TimelineState& s) {
            last(s).setMode(1);
            last(s).setPosition({3.5f, 16.5f, -80.0f});
            // Intensity is 0.1 at 130 s and grows by 0.01 per second.
            last(s).setIntensity((t - 120) / 100);
            setColours(last(s), kDusk);
        },
        .ship = [](float t) {
            const float u = t - 126;
            return flight({u / 5, 14 - 0.5f * u, -u / 15}, u / 50 + 10, kXAxis, 0.12f);
        },
    },
    {
        // Scene 1: 100 to 125 s.
        .index = 1,
        .runs = [](float t) { return t > 100; },
        .row = [](float) { return Row{100, Earth, 0, 212, 0}; },
        .clearsRayFlag = true,
        .fade = [](float t) {
            float f = t < 102 ? (t - 100) * 0.5f : 1.0f;
            if (t > 124) f = 1 - (t - 124);
            return f;
        },
        // Saves the light as scene 9 left it; later scenes copy it back.
        .setUp = [](TimelineState& s) {
            s.rayDepthClearZero = true;
            // The saved light is what scenes 2, 3, 4 and 9 copy back into the last light.
            s.defaultLight = last(s);
            resetCamera(s);
        },
        .switches = [](float, TimelineState& s) {
            s.drawMainLight = true, s.drawSpaceShip = false, s.drawMeteor = true;
            s.drawCharacter = true, s.drawRoom = true;
            s.attenuation = 8.45f;
        },
        .camera = [](float t, TimelineState& s) {
            // The per-frame nudge grows with the time spent in the scene: at 110 s each frame adds
            // half the base delta.
            nudgeCamera(s, glm::vec4(-0.0005f, -0.0001f, 0.0f, 0.001f) * ((t - 100) / 20),
                        {5.0f, 40 - (t - 100) / 6, 7.0f});
        },
        .lights = [](float, TimelineState& s) {
            first(s).setPosition({3.5f, 16.0f, -18.0f});
            first(s).setVolume(80.0f);
            first(s).setRadius(0.4f);
            first(s).setIntensity(0.0f);
            setColours(first(s), glm::vec4(0.0f));
            last(s).setMode(1);
            last(s).setPosition({3.5f, 16.5f, -18.0f});
            last(s).setIntensity(0.1f);
            last(s).setVolume(1.0f);
            last(s).setRadius(0.4f);
            setColours(last(s), kDusk);
        },
        .ship = nullptr,
    },
    {
        // Scene 9: 40 to 100 s.
        .index = 9,
        .runs = [](float t) { return t > 40; },
        .row = [](float) { return Row{40, Galaxy, 215, 0, {}}; },
        .clearsRayFlag = true,
        .fade = [](float t) {
            // Rises over 40 to 42 s (0.5 at 41 s) and falls from 98 s (0.5 at 99 s).
            float f = t < 42 ? (t - 40) * 0.5f : 1.0f;
            if (t > 98) f = (2 - (t - 98)) * 0.5f;
            return f;
        },
        .setUp = [](TimelineState& s) {
            s.rayDepthClearZero = true;
            last(s) = s.defaultLight;
            resetCamera(s);
        },
        .switches = [](float, TimelineState& s) {
            spaceSwitches(s, true, true, true);
            s.roomFrozen = false;
            s.attenuation = 1.45f;
        },
        .camera = nullptr,
        .lights = [](float t, TimelineState& s) {
            // k ramps from 0 at 40 s to 1 at 65 s and is clamped there. At 52.5 s it is 0.5, which
            // gives a radius of 0.7.
            const float k = std::min((t - 40) / 25, 1.0f);
            last(s).setMode(0);
            last(s).setIntensity(0.1f);
            last(s).setVolume(1.0f);
            last(s).setRadius(1.4f * k);
            last(s).setAmbient({0.9f * k, 0.8f * k, 0.75f * k, k});
            last(s).setDiffuse({k, 0.9f * k, 0.85f * k, k});
            last(s).setSpecular({k, 0.81f * k, 0.9f * k, k});
        },
        .ship = nullptr,
    },
    {
        // Scene 0: 0 to 40 s.
        .index = 0,
        .runs = [](float t) { return t > 0; },
        .row = [](float) { return Row{0, Logo, 213, 214, {}}; },
        .clearsRayFlag = false,
        .fade = [](float t) {
            // A slow 20-second rise (0.5 at 10 s) and a 5-second fall from 35 s (0.5 at 37.5 s).
            float f = t < 20 ? t / 20 : 1.0f;
            if (t > 35) f = (5 - (t - 35)) / 5;
            return f;
        },
        .setUp = nullptr,
        .switches = [](float, TimelineState& s) {
            s.drawMainLight = true, s.drawSpaceShip = false;
            s.drawCharacter = true, s.drawRoom = true;
            s.roomFrozen = true;
            s.attenuation = 8.45f;
        },
        .camera = [](float t, TimelineState& s) {
            // The delta scale grows from 0 at the start of the show, so the turn per frame speeds
            // up over the scene.
            nudgeCamera(s, glm::vec4(0.0f, -0.0001f, 0.0005f, -0.0005f) * (t / 20), {5.0f, 50.0f, 10.0f});
        },
        .lights = [](float, TimelineState& s) {
            first(s).setPosition({3.5f, 16.0f, -18.0f});
            first(s).setVolume(0.0f);
            first(s).setRadius(0.8f);
            first(s).setIntensity(0.0f);
            setColours(first(s), glm::vec4(0.0f));
            last(s).setMode(1);
            last(s).setPosition({3.5f, 16.0f, -18.0f});
            last(s).setIntensity(2.2f);
            last(s).setVolume(80.0f);
            last(s).setRadius(0.8f);
            last(s).setAmbient({0.3f, 0.2f, 0.9f, 1.0f});
            last(s).setDiffuse({0.1f, 0.2f, 0.9f, 0.5f});
            last(s).setSpecular({0.2f, 0.4f, 0.3f, 0.7f});
        },
        .ship = nullptr,
    },
};
// clang-format on

ColorDraw runScene(const Scene& scene, float t, TimelineState& s)
{
    // The row is evaluated first, so the start time written below is the one for this frame.
    // Scenes 5 and 7 change it within the scene.
    const Row row = scene.row(t);
    s.sceneIndex = scene.index;
    s.startTimes[std::size_t(scene.index)] = row.start;
    s.fade = scene.fade(t);
    // This clear comes before the set-up. A set-up that sets the flag keeps it true only for the
    // scene's first frame; every later frame clears it here.
    if (scene.clearsRayFlag)
        s.rayDepthClearZero = false;
    // Scene 0 has no set-up, so its entered flag is never cleared here.
    if (scene.setUp && s.entered[std::size_t(scene.index)]) {
        s.entered[std::size_t(scene.index)] = false;
        scene.setUp(s);
    }
    scene.switches(t, s);
    if (scene.camera)
        scene.camera(t, s);  // before the ship's normal matrix is taken from it
    if (scene.lights)
        scene.lights(t, s);

    // Slot 0 of the pictures is always 0, and slot 1 is always kEarth. The colour-grade step reads
    // slots 1 to 3.
    ColorDraw draw{row.program, {0, kEarth, row.unit2, row.unit3}, row.skipTexture, std::nullopt};
    if (scene.ship) {
        // The path is written whether or not the ship is drawn.
        const ShipPath path = scene.ship(t);
        s.shipAnchor = path.anchor;
        draw.shipModel = path.model;
    }
    return draw;
}

// One list of the written members for both directions: held by value or by reference.
template <class From, class To>
void copyTimeline(const From& from, To& to)
{
    // Every member the timeline writes is copied. cameraInitial and windowAspect are left out,
    // because the timeline only reads them.
    to.sceneIndex = from.sceneIndex;
    to.startTimes = from.startTimes;
    to.entered = from.entered;
    to.fade = from.fade;
    to.attenuation = from.attenuation;
    to.rayDepthClearZero = from.rayDepthClearZero;
    to.roomFrozen = from.roomFrozen;
    to.drawMainLight = from.drawMainLight;
    to.drawSpaceShip = from.drawSpaceShip;
    to.drawMeteor = from.drawMeteor;
    to.drawCharacter = from.drawCharacter;
    to.drawRoom = from.drawRoom;
    to.camera = from.camera;
    to.lights = from.lights;
    to.defaultLight = from.defaultLight;
    to.shipAnchor = from.shipAnchor;
}

}  // namespace

void saveTimeline(const TimelineState& from, TimelineValues& to) { copyTimeline(from, to); }
void restoreTimeline(const TimelineValues& from, TimelineState& to) { copyTimeline(from, to); }

// Returns nothing when no scene's test holds, which with this table means t <= 0, since scene 0
// runs for any t > 0.
std::optional<ColorDraw> runTimeline(float t, TimelineState& s)
{
    for (const Scene& scene : kScenes)
        if (scene.runs(t))
            return runScene(scene, t, s);
    return std::nullopt;
}

// denorm_min is the smallest positive float, so scene 0's t > 0 test already holds. Its fade is
// then taken at its row start of 0, giving 0 / 20 = 0.
float openingFade()
{
    // The scene the cascade picks just after 0, at its start.
    const float justAfterStart = std::numeric_limits<float>::denorm_min();
    for (const Scene& scene : kScenes)
        if (scene.runs(justAfterStart))
            return scene.fade(scene.row(justAfterStart).start);
    return 1.0f;
}
