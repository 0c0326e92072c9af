/*
 * Maps a demo time in seconds to one of ten scenes and drives that scene's state for the frame.
 * selectScene picks the row, and sceneFade and sceneSwitches derive the fade and the draw
 * switches. runSetup runs once per scene behind a first-entry flag. applySceneCamera,
 * applySceneLights and shipPath then write the frame's camera, lights and ship transform.
 * runSceneTimeline calls these in that order on one SceneState, so per-frame values override
 * set-up values and the ship's normal matrix sees this frame's camera.
 */
#include "SceneTimeline.h"

#include <algorithm>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace timeline {

// Rows are tested from latest to earliest with strict comparisons, so a time exactly on a boundary
// falls to an earlier row. At t = 175.0 neither the 175 row nor the fractal row matches, and the
// 125 row (scene 2) is chosen. Scene indices do not follow time order: scene 9 runs from 40 s,
// scene 7 from 145 s and scene 8 last.
std::optional<SceneRow> selectScene(float t)
{
    if (t > 310.0f)
        return SceneRow{8, 310.0f, 6, {kEarthImage, kCreditsImage, kCreditsImage}, {}};
    if (t > 265.0f)
        return SceneRow{6, 265.0f, 6, {kEarthImage, kGreetingsImage, kGreetingsImage}, {}};
    // Scene 5 covers 226 to 265 s. Only inside the open 245 to 247 window does unit 2 get the
    // fifth intro picture and skipTexture get 2; every other moment gets clear images and
    // skipTexture 0.
    if (t > 226.0f) {
        // For two seconds the fifth intro picture fills the frame.
        if (t > 245.0f && t < 247.0f)
            return SceneRow{5, 165.0f, 1, {kEarthImage, kIntro5Image, kClearImage}, 2};
        return SceneRow{5, 166.0f, 1, {kEarthImage, kClearImage, kClearImage}, 0};
    }
    if (t > 190.0f)
        return SceneRow{4, 180.0f, 3, {kEarthImage, kIntro6Image, kIntro7Image}, {}};
    if (t > 175.0f)
        return SceneRow{3, 145.0f, 2, {kEarthImage, kIntro4Image, kIntro3Image}, {}};
    if (t > 145.0f && t < 175.0f) {
        // Four sections of one fractal program, reached by jumping its clock.
        const float start = t <= 155.0f ? 23.0f : t <= 160.0f ? 95.0f : t <= 165.0f ? 107.13f : 62.0f;
        return SceneRow{7, start, 5, {kEarthImage, kNoTexture, kNoTexture}, {}};
    }
    if (t > 125.0f)
        return SceneRow{2, 126.0f, 1, {kEarthImage, kIntro2bImage, kIntro2bImage}, 1};
    if (t > 100.0f)
        return SceneRow{1, 100.0f, 1, {kEarthImage, kNoTexture, kImage212}, 0};
    if (t > 40.0f)
        return SceneRow{9, 40.0f, 0, {kEarthImage, kTitleImage, kNoTexture}, {}};
    if (t > 0.0f)
        return SceneRow{0, 0.0f, 4, {kEarthImage, kLogoImage, kImage214}, {}};
    // Only t <= 0, or a NaN that fails every comparison, reaches here.
    return std::nullopt;
}

// Starts at 1 and lets each scene overwrite it with a linear fade-in after its start and a
// fade-out before its end; a later test wins because it runs after an earlier one. For scene 0, t
// = 10 gives 10/20 = 0.5 and t = 38 gives (5 - 3)/5 = 0.4, and between 20 and 35 s the value stays
// 1. An unknown scene returns 1.
float sceneFade(int scene, float t)
{
    float f = 1.0f;
    switch (scene) {
    case 8:
        // Scene 8 fades in from 310 s and out over 354 to 358 s, and past 358 s it is forced to 0.
        // For example, t = 356 gives (4 - 2) * 0.25 = 0.5.
        if (t < 319.0f)
            f = (t - 310.0f) / 10.0f;
        if (t > 358.0f)
            f = 0.0f;
        else if (t > 354.0f && t < 358.0f)
            f = (4.0f - (t - 354.0f)) * 0.25f;
        break;
    case 6:
        if (t < 270.0f)
            f = (t - 265.0f) / 5.0f;
        if (t > 307.0f && t < 310.0f)
            f = (2.0f - (t - 307.0f)) * 0.5f;
        break;
    // Scene 5 dips to black around the 245 to 247 s picture and is back by 249 s. Fading out, t =
    // 246 gives 0.5; fading in, t = 248 also gives 0.5.
    case 5:
        if (t > 226.0f && t < 228.0f)
            f = (t - 226.0f) * 0.5f;
        if (t > 245.0f && t < 247.0f)
            f = (2.0f - (t - 245.0f)) * 0.5f;
        if (t > 247.0f && t < 249.0f)
            f = (t - 247.0f) * 0.5f;
        if (t > 262.0f)
            f = (2.0f - (t - 262.0f)) * 0.5f;
        break;
    case 4:
        if (t < 192.0f)
            f = (t - 190.0f) * 0.5f;
        if (t > 224.0f)
            f = (2.0f - (t - 224.0f)) * 0.5f;
        break;
    case 3:
        if (t < 177.0f)
            f = (t - 175.0f) * 0.5f;
        if (t > 189.0f)
            f = 1.0f - (t - 189.0f);
        break;
    case 7:
        if (t < 147.0f)
            f = (t - 145.0f) * 0.5f;
        if (t > 174.0f)
            f = 1.0f - (t - 174.0f);
        break;
    case 2:
        if (t < 127.0f)
            f = (t - 125.0f) * 0.5f;
        // Scene 2 fades out over 1.5 s and reaches 0 at 145 s, where the fractal scene begins. At
        // t = 144.25 the value is (1.5 - 0.75)/1.5 = 0.5.
        if (t > 143.5f)
            f = (1.5f - (t - 143.5f)) / 1.5f;
        break;
    case 1:
        if (t < 102.0f)
            f = (t - 100.0f) * 0.5f;
        if (t > 124.0f)
            f = 1.0f - (t - 124.0f);
        break;
    case 9:
        if (t < 42.0f)
            f = (t - 40.0f) * 0.5f;
        if (t > 98.0f)
            f = (2.0f - (t - 98.0f)) * 0.5f;
        break;
    case 0:
        if (t < 20.0f)
            f = t / 20.0f;
        if (t > 35.0f)
            f = (5.0f - (t - 35.0f)) / 5.0f;
        break;
    default:
        break;
    }
    return f;
}

namespace {

// Main Light, SpaceShip, Meteor (empty: not written), Character, Room.
SceneSwitches objects(bool mainLight, bool spaceShip, std::optional<bool> meteor, bool character, bool room)
{
    // roomFrozen and attenuation stay empty here; callers set them where a scene needs them.
    SceneSwitches s;
    s.mainLight = mainLight;
    s.spaceShip = spaceShip;
    s.meteor = meteor;
    s.character = character;
    s.room = room;
    return s;
}

}  // namespace

// The caller applies only the fields that hold a value. Only scenes 9 and 0 write roomFrozen, and
// scenes 8, 6, 5 and 4 leave attenuation alone. Scenes 8, 6, 5, 4 and 0 leave the meteor switch
// alone, and an unknown scene returns an all-empty set, so nothing changes.
SceneSwitches sceneSwitches(int scene, float t)
{
    SceneSwitches s;
    switch (scene) {
    case 8:
        return objects(true, true, {}, false, false);
    case 6:
        return objects(false, false, {}, false, false);
    case 5:
        return objects(true, true, {}, false, false);
    case 4:
        s = objects(true, true, {}, false, false);
        // Exactly at 195 and 200 s the light and ship keep the previous frame's state.
        if (t > 195.0f && t < 200.0f)
            s.mainLight = s.spaceShip = false;
        else if (!(t < 195.0f || t > 200.0f))
            s.mainLight = s.spaceShip = std::nullopt;
        return s;
    case 3:
        s = objects(true, true, false, false, false);
        s.attenuation = 1.45f;
        return s;
    case 7:
        // The ship is switched on only before 155 s, the first fractal section.
        s = objects(true, t < 155.0f, true, false, false);
        // From 160 s the bloom strength stays as it was.
        if (t <= 155.0f)
            s.attenuation = 1.45f;
        else if (t <= 160.0f)
            s.attenuation = 8.45f;
        return s;
    case 2:
        s = objects(true, true, true, false, false);
        s.attenuation = 1.45f;
        return s;
    case 1:
        s = objects(true, false, true, true, true);
        s.attenuation = 8.45f;
        return s;
    case 9:
        s = objects(true, true, true, false, false);
        s.roomFrozen = false;
        s.attenuation = 1.45f;
        return s;
    case 0:
        s = objects(true, false, {}, true, true);
        s.roomFrozen = true;
        s.attenuation = 8.45f;
        return s;
    default:
        return s;
    }
}

glm::mat4 viewMatrix(const CameraPose& camera)
{
    // The rotation matrix is orthonormal, so its transpose is its inverse. The result is view =
    // R^T * translate(-eye): a point p maps to R^T (p - eye).
    const glm::mat3 inverseRotation = glm::transpose(glm::mat3_cast(camera.orientation));
    glm::mat4 view(inverseRotation);
    view[3] = glm::vec4(-(inverseRotation * camera.eye), 1.0f);
    return view;
}

// Scenes 4, 3 and 2 call this every frame, so any other camera change in those scenes is lost each
// frame.
void resetCamera(const SceneContext& context, CameraPose& camera)
{
    camera = context.initialCamera;
    camera.aspect = context.windowAspect;
}

namespace {

void setColours(LightRecord& light, const glm::vec4& colour)
{
    light.setAmbient(colour).setDiffuse(colour).setSpecular(colour);
}

const glm::vec4 kNightBlue(0.1f, 0.2f, 0.3f, 0.0f);

}  // namespace

// Entries 1 to 9 are scenes, and kScene4WindowEntry (10) is scene 4's mid-scene set-up. The
// set-ups of scenes 8 and 6 are the only ones that leave rayDepthClearZero alone.
void runSetup(int entry, const SceneContext& context, SceneState& state)
{
    switch (entry) {
    case 8:
        resetCamera(context, state.camera);
        break;
    case 6:
        // Scene 6 keeps the previous camera pose and refreshes only its aspect. Its light starts
        // dark with intensity and radius 0, and applySceneLights has no case 6, so the light stays
        // as set here.
        state.camera.aspect = context.windowAspect;
        state.lastLight.setMode(1);
        state.lastLight.setPosition({7.5f, 32.0f, -20.0f});
        state.lastLight.setIntensity(0.0f);
        state.lastLight.setRadius(0.0f);
        setColours(state.lastLight, kNightBlue);
        break;
    case 5:
        resetCamera(context, state.camera);
        state.rayDepthClearZero = true;
        break;
    case 4:
    case kScene4WindowEntry:
        state.rayDepthClearZero = true;
        break;
    case 3:
        state.rayDepthClearZero = true;
        resetCamera(context, state.camera);
        // Scenes 3, 2 and 9 start from the saved light. The saved light is filled by scene 1's
        // set-up at 100 s, right after scene 9 ends.
        state.lastLight = state.defaultLight;
        break;
    case 7:
        resetCamera(context, state.camera);
        state.rayDepthClearZero = true;
        break;
    case 2:
        resetCamera(context, state.camera);
        state.rayDepthClearZero = true;
        state.lastLight = state.defaultLight;
        break;
    case 1:
        state.rayDepthClearZero = true;
        state.defaultLight = state.lastLight;  // the light as scene 9 left it
        resetCamera(context, state.camera);
        break;
    case 9:
        state.rayDepthClearZero = true;
        state.lastLight = state.defaultLight;
        resetCamera(context, state.camera);
        break;
    default:
        break;
    }
}

// Scenes 4, 3 and 2 pin the camera to the start pose every frame, and scenes 1 and 0 nudge it.
// Other scenes leave it as it is.
void applySceneCamera(int scene, float t, const SceneContext& context, CameraPose& camera)
{
    switch (scene) {
    case 4:
    case 3:
    case 2:
        resetCamera(context, camera);
        break;
    case 1: {
        // The turn accumulates frame by frame, so it follows the frame rate.
        glm::quat q = camera.orientation;
        // k grows from 0 at 100 s to 1 at 120 s, so the per-frame nudge grows too. Normalising
        // restores a unit quaternion after its components change. The eye sinks 1/6 unit per
        // second: y = 40 at 100 s and about 36.7 at 120 s.
        const float k = (t - 100.0f) / 20.0f;
        q.x -= 0.0005f * k;
        q.y -= 0.0001f * k;
        q.w += 0.001f * k;
        camera.orientation = glm::normalize(q);
        camera.eye = {5.0f, 40.0f - (t - 100.0f) / 6.0f, 7.0f};
        break;
    }
    case 0: {
        glm::quat q = camera.orientation;
        // k = t/20 makes the nudge grow with demo time, for example 0.5 at 10 s. The eye stays
        // fixed at (5, 50, 10).
        const float k = t / 20.0f;
        q.w -= 0.0005f * k;
        q.y -= 0.0001f * k;
        q.z += 0.0005f * k;
        camera.orientation = glm::normalize(q);
        camera.eye = {5.0f, 50.0f, 10.0f};
        break;
    }
    default:
        break;
    }
}

// Writes onto lastLight, and in scenes 1 and 0 also onto firstLight. Scenes 4 and 3 first copy
// defaultLight, so their colours come from the saved light. Other scenes keep the previous frame's
// value for any field they do not set.
void applySceneLights(int scene, float t, SceneState& state)
{
    LightRecord& last = state.lastLight;
    LightRecord& first = state.firstLight;
    switch (scene) {
    case 8:
        last.setMode(1);
        // The light sinks half a unit per second from y = 6 at 314 s, reaching y = 4 at 318 s.
        last.setPosition({7.5f, 6.0f - 0.5f * (t - 314.0f), -20.0f});
        last.setIntensity(0.1f);
        last.setRadius(5.0f);
        setColours(last, {0.1f, 0.2f, 0.3f, 1.0f});
        break;
    case 5:
        last.setMode(1);
        last.setPosition({10.5f, 52.0f - 0.5f * (t - 230.0f), -80.0f});
        last.setIntensity(2.0f);
        last.setRadius(8.0f);
        setColours(last, kNightBlue);
        break;
    case 4:
        last = state.defaultLight;
        last.setMode(1);
        // The light drifts along x at 0.5 per second, reaching x = 12.5 at 200 s.
        last.setPosition({7.5f + 0.5f * (t - 190.0f), 35.0f, -20.0f});
        last.setIntensity(1.0f);
        last.setRadius(4.0f);
        break;
    case 3:
        last = state.defaultLight;
        last.setMode(1);
        last.setPosition({7.5f, 27.5f, -25.0f});
        // Intensity ramps with time: 2.0 at 175 s and 3.4 at 189 s.
        last.setIntensity((t - 155.0f) / 10.0f);
        last.setRadius(4.0f);
        last.setVolume(100.0f);
        break;
    case 7:
        last.setMode(1);
        if (t > 165.0f) {
            last.setPosition({7.0f, 24.0f, -20.0f});
            last.setIntensity(0.8f);
        } else {
            // Before 165 s the light sweeps along x at 4 units per second, so x = -12.5 at 150 s.
            last.setPosition({7.5f - 4.0f * (t - 145.0f), 12.0f, 12.0f});
            last.setIntensity(0.2f);
        }
        last.setRadius(1.0f);
        break;
    case 2:
        last.setMode(1);
        last.setPosition({3.5f, 16.5f, -80.0f});
        // Intensity is 0.06 at 126 s and 0.25 at 145 s.
        last.setIntensity((t - 120.0f) / 100.0f);
        setColours(last, kNightBlue);
        break;
    case 1:
        first.setPosition({3.5f, 16.0f, -18.0f});
        first.setVolume(80.0f);
        first.setRadius(0.4f);
        first.setIntensity(0.0f);
        setColours(first, glm::vec4(0.0f));
        last.setMode(1);
        last.setPosition({3.5f, 16.5f, -18.0f});
        last.setIntensity(0.1f);
        last.setVolume(1.0f);
        last.setRadius(0.4f);
        setColours(last, kNightBlue);
        break;
    case 9: {
        // s ramps from 0 at 40 s to 1 at 65 s and then holds, scaling the radius and colours. At
        // 52.5 s, s is 0.5 and the radius is 0.7.
        const float s = std::min((t - 40.0f) / 25.0f, 1.0f);
        last.setMode(0);
        last.setIntensity(0.1f);
        last.setVolume(1.0f);
        last.setRadius(1.4f * s);
        last.setAmbient({0.9f * s, 0.8f * s, 0.75f * s, s});
        last.setDiffuse({s, 0.9f * s, 0.85f * s, s});
        last.setSpecular({s, 0.81f * s, 0.9f * s, s});
        break;
    }
    case 0:
        // The first light is zeroed in colour and intensity at the same spot where the last light
        // shines.
        first.setPosition({3.5f, 16.0f, -18.0f});
        first.setVolume(0.0f);
        first.setRadius(0.8f);
        first.setIntensity(0.0f);
        setColours(first, glm::vec4(0.0f));
        last.setMode(1);
        last.setPosition({3.5f, 16.0f, -18.0f});
        last.setIntensity(2.2f);
        last.setVolume(80.0f);
        last.setRadius(0.8f);
        last.setAmbient({0.3f, 0.2f, 0.9f, 1.0f});
        last.setDiffuse({0.1f, 0.2f, 0.9f, 0.5f});
        last.setSpecular({0.2f, 0.4f, 0.3f, 0.7f});
        break;
    default:  // scene 6 keeps its set-up's light
        break;
    }
}

namespace {

// Transforms in the order listed: a vertex is scaled first and translated last.
glm::mat4 translateRotateScale(const glm::vec3& anchor, float angle, const glm::vec3& axis, float scale)
{
    glm::mat4 m = glm::translate(glm::mat4(1.0f), anchor);
    m = glm::rotate(m, angle, glm::normalize(axis));
    return glm::scale(m, glm::vec3(scale));
}

}  // namespace

// Most cases build the model matrix by translating to the anchor first. Scene 8 rotates before
// translating, so its anchor moves along rotated axes. For scene 4 at t = 190, u = 10 gives the
// anchor (-0.5, 14.7, -0.667).
std::optional<ShipPlacement> shipPath(int scene, float t)
{
    ShipPlacement p;
    switch (scene) {
    case 8: {
        const float u = t - 314.0f;
        p.anchor = {0.5f * u - 22.0f, 17.2f - u / 5.0f, -u / 15.0f};
        glm::mat4 m = glm::rotate(glm::mat4(1.0f), 26.0f, glm::vec3(0.0f, -1.0f, 0.0f));
        m = glm::rotate(m, 25.5f, glm::vec3(1.0f, 0.0f, 0.0f));
        m = glm::translate(m, p.anchor);
        p.model = glm::scale(m, glm::vec3(0.05f));
        return p;
    }
    case 5: {
        const float u = t - 216.0f;
        // t - 226 < 19 means t < 245, the start of the fifth-picture window; from then on the ship
        // follows the second path.
        if (t - 226.0f < 19.0f) {
            p.anchor = {u / 5.0f - 2.5f, 16.2f - 0.25f * u, -(t - 220.0f) / 15.0f};
            p.model = translateRotateScale(p.anchor, (t - 226.0f) / 50.0f, {1.0f, 0.0f, 0.0f}, 0.1f);
        } else {
            p.anchor = {0.5f * u - 15.5f, 16.2f - 0.25f * u, -u / 15.0f};
            p.model = translateRotateScale(p.anchor, (t - 376.0f) / 50.0f + 90.0f, {1.0f, -0.2f, 0.0f}, 0.1f);
        }
        return p;
    }
    case 4: {
        const float u = t - 180.0f;
        p.anchor = {u / 5.0f - 2.5f, 17.2f - 0.25f * u, -u / 15.0f};
        p.model = translateRotateScale(p.anchor, u / 50.0f, {1.0f, 0.0f, 0.0f}, 0.1f);
        return p;
    }
    case 3: {
        const float u = t - 145.0f;
        p.anchor = {u / 5.0f - 2.0f, 28.0f - 0.5f * u, -(1.5f * t - 145.0f) / 15.0f};
        p.model = translateRotateScale(p.anchor, u / 50.0f, {1.0f, 0.0f, 0.0f}, 0.2f);
        return p;
    }
    case 7: {
        const float u = t - 145.0f;
        // The ship climbs a third of a unit per second. The path is still computed after 155 s,
        // when sceneSwitches turns the ship switch off.
        p.anchor = {-2.5f, u / 3.0f + 1.2f, 0.0f};
        p.model = translateRotateScale(p.anchor, (t - 85.0f) / 50.0f, {-0.5f, 0.5f, 0.5f}, 0.1f);
        return p;
    }
    case 2: {
        const float u = t - 126.0f;
        p.anchor = {u / 5.0f, 14.0f - 0.5f * u, -u / 15.0f};
        p.model = translateRotateScale(p.anchor, u / 50.0f + 10.0f, {1.0f, 0.0f, 0.0f}, 0.12f);
        return p;
    }
    default:
        return std::nullopt;
    }
}

// The inverse transpose of the 3x3 part maps model normals into view space and keeps them
// perpendicular to surfaces.
glm::mat3 shipNormalMatrix(const glm::mat4& view, const glm::mat4& model)
{
    return glm::inverseTranspose(glm::mat3(view * model));
}

namespace {

// Every scene except 8, 6 and 0 drops rayDepthClearZero at the start of each frame. A set-up that
// raises it therefore leaves it true for that one frame only.
bool clearsRayDepthFlag(int scene)
{
    return scene != 8 && scene != 6 && scene != 0;
}

// The scene's own first-entry flag; scene 0 has no set-up.
void runFirstEntry(int entry, const SceneContext& context, SceneState& state)
{
    // entered starts all true, and a true flag means the set-up is still pending. Clearing the
    // flag before runSetup makes the set-up run once. entry must lie in 0 to 10.
    if (!state.entered[std::size_t(entry)])
        return;
    state.entered[std::size_t(entry)] = false;
    runSetup(entry, context, state);
}

template <class T>
void write(const std::optional<T>& value, T& target)
{
    // An empty value leaves the previous frame's target untouched.
    if (value)
        target = *value;
}

}  // namespace

// The ray-depth flag is cleared before a set-up can raise it. The set-up runs before the switches,
// camera and lights, so those override it, and the ship's normal matrix uses the camera written
// just above. For t <= 0, state is left unchanged.
std::optional<SceneDraw> runSceneTimeline(float t, const SceneContext& context, SceneState& state)
{
    const std::optional<SceneRow> row = selectScene(t);
    if (!row)
        return std::nullopt;
    const int scene = row->scene;

    state.sceneIndex = scene;
    // The start time is rewritten every frame; in scene 7 it jumps between sections, for example
    // 23 at 150 s and 95 at 158 s.
    state.startTimes[std::size_t(scene)] = row->startTime;
    state.fade = sceneFade(scene, t);
    if (clearsRayDepthFlag(scene))
        state.rayDepthClearZero = false;

    if (scene != 0)
        runFirstEntry(scene, context, state);
    // Scene 4's extra set-up fires on its first frame strictly between 195 and 200 s.
    if (scene == 4 && t > 195.0f && t < 200.0f)
        runFirstEntry(kScene4WindowEntry, context, state);

    const SceneSwitches s = sceneSwitches(scene, t);
    write(s.mainLight, state.drawMainLight);
    write(s.spaceShip, state.drawSpaceShip);
    write(s.meteor, state.drawMeteor);
    write(s.character, state.drawCharacter);
    write(s.room, state.drawRoom);
    write(s.roomFrozen, state.roomFrozen);
    write(s.attenuation, state.attenuation);
    if (scene == 4 && t > 200.0f)
        state.rayDepthClearZero = false;

    applySceneCamera(scene, t, context, state.camera);
    applySceneLights(scene, t, state);

    // shipWritten is set only when shipPath returns a placement, which happens in scenes 8, 5, 4,
    // 3, 7 and 2.
    SceneDraw draw{*row, false};
    if (const auto ship = shipPath(scene, t)) {
        state.shipAnchor = ship->anchor;
        state.ship.setModelMatrix(ship->model);
        state.ship.setNormalMatrix(shipNormalMatrix(viewMatrix(state.camera), ship->model));
        draw.shipWritten = true;
    }
    return draw;
}

}  // namespace timeline
