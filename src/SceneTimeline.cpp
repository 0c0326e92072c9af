#include "SceneTimeline.h"

#include <glm/gtc/matrix_transform.hpp>

namespace {

constexpr int kEarth = 203;

// Fade in over the first window, 1 after it; later rules override inside their windows.
float fadeFor(int scene, float t)
{
    float f = 1.0f;
    switch (scene) {
    case 8:
        if (t < 319) f = (t - 310) / 10;
        if (t > 358) f = 0;
        else if (t > 354 && t < 358) f = (4 - (t - 354)) * 0.25f;
        break;
    case 6:
        if (t < 270) f = (t - 265) / 5;
        if (t > 307 && t < 310) f = (2 - (t - 307)) * 0.5f;
        break;
    case 5:
        if (t > 226 && t < 228) f = (t - 226) * 0.5f;
        if (t > 245 && t < 247) f = (2 - (t - 245)) * 0.5f;
        if (t > 247 && t < 249) f = (t - 247) * 0.5f;
        if (t > 262) f = (2 - (t - 262)) * 0.5f;
        break;
    case 4:
        if (t < 192) f = (t - 190) * 0.5f;
        if (t > 224) f = (2 - (t - 224)) * 0.5f;
        break;
    case 3:
        if (t < 177) f = (t - 175) * 0.5f;
        if (t > 189) f = 1 - (t - 189);
        break;
    case 7:
        if (t < 147) f = (t - 145) * 0.5f;
        if (t > 174) f = 1 - (t - 174);
        break;
    case 2:
        if (t < 127) f = (t - 125) * 0.5f;
        if (t > 143.5f) f = (1.5f - (t - 143.5f)) / 1.5f;
        break;
    case 1:
        if (t < 102) f = (t - 100) * 0.5f;
        if (t > 124) f = 1 - (t - 124);
        break;
    case 9:
        if (t < 42) f = (t - 40) * 0.5f;
        if (t > 98) f = (2 - (t - 98)) * 0.5f;
        break;
    case 0:
        if (t < 20) f = t / 20;
        if (t > 35) f = (5 - (t - 35)) / 5;
        break;
    }
    return f;
}

void resetCamera(TimelineState& s)
{
    s.camera = s.cameraInitial;
    s.camera.setAspectRatio(s.windowAspect);
}

void setColours(LightRecord& light, const glm::vec4& colour)
{
    light.setAmbient(colour).setDiffuse(colour).setSpecular(colour);
}

void setSwitches(TimelineState& s, bool mainLight, bool ship, std::optional<bool> meteor)
{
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
    s.camera.setEyePoint(eye);
}

glm::mat4 translateRotateScale(const glm::vec3& anchor, float angle, const glm::vec3& axis, float scale)
{
    glm::mat4 m = glm::translate(glm::mat4(1.0f), anchor);
    m = glm::rotate(m, angle, glm::normalize(axis));
    return glm::scale(m, glm::vec3(scale));
}

}  // namespace

std::optional<ColorDraw> runTimeline(float t, TimelineState& s)
{
    int scene;
    float start;
    ColorDraw draw{0, {0, kEarth, 0, 0}, std::nullopt, std::nullopt};
    if (t > 310) {
        scene = 8, start = 310, draw.program = 6, draw.images[2] = draw.images[3] = 204;
    } else if (t > 265) {
        scene = 6, start = 265, draw.program = 6, draw.images[2] = draw.images[3] = 205;
    } else if (t > 226) {
        const bool flash = t > 245 && t < 247;
        scene = 5, start = flash ? 165.0f : 166.0f, draw.program = 1;
        draw.images[2] = flash ? 209 : 218;
        draw.images[3] = 218;
        draw.skipTexture = flash ? 2 : 0;
    } else if (t > 190) {
        scene = 4, start = 180, draw.program = 3, draw.images[2] = 210, draw.images[3] = 211;
    } else if (t > 175) {
        scene = 3, start = 145, draw.program = 2, draw.images[2] = 208, draw.images[3] = 207;
    } else if (t > 145 && t < 175) {
        scene = 7, draw.program = 5;
        start = t <= 155 ? 23.0f : t <= 160 ? 95.0f : t <= 165 ? 107.13f : 62.0f;
    } else if (t > 125) {
        scene = 2, start = 126, draw.program = 1, draw.images[2] = draw.images[3] = 206, draw.skipTexture = 1;
    } else if (t > 100) {
        scene = 1, start = 100, draw.program = 1, draw.images[3] = 212, draw.skipTexture = 0;
    } else if (t > 40) {
        scene = 9, start = 40, draw.program = 0, draw.images[2] = 215;
    } else if (t > 0) {
        scene = 0, start = 0, draw.program = 4, draw.images[2] = 213, draw.images[3] = 214;
    } else {
        return std::nullopt;
    }

    s.sceneIndex = scene;
    s.startTimes[std::size_t(scene)] = start;
    s.fade = fadeFor(scene, t);
    if (scene != 8 && scene != 6 && scene != 0)
        s.rayDepthClearZero = false;

    LightRecord& first = s.lights.front();
    LightRecord& last = s.lights.back();

    // One-time set-ups on the scene's first frame.
    auto firstEntry = [&](int flag) {
        const bool entered = s.entered[std::size_t(flag)];
        s.entered[std::size_t(flag)] = false;
        return entered;
    };
    if (scene != 0 && firstEntry(scene)) {
        switch (scene) {
        case 8: resetCamera(s); break;
        case 6:
            s.camera.setAspectRatio(s.windowAspect);
            last.setMode(1);
            last.setPosition({7.5f, 32.0f, -20.0f});
            last.setIntensity(0.0f);
            last.setRadius(0.0f);
            setColours(last, {0.1f, 0.2f, 0.3f, 0.0f});
            break;
        case 5: resetCamera(s); s.rayDepthClearZero = true; break;
        case 4: s.rayDepthClearZero = true; break;
        case 3: s.rayDepthClearZero = true; resetCamera(s); last = s.defaultLight; break;
        case 7: resetCamera(s); s.rayDepthClearZero = true; break;
        case 2: resetCamera(s); s.rayDepthClearZero = true; last = s.defaultLight; break;
        case 1: s.rayDepthClearZero = true; s.defaultLight = last; resetCamera(s); break;
        case 9: s.rayDepthClearZero = true; last = s.defaultLight; resetCamera(s); break;
        }
    }
    if (scene == 4 && t > 195 && t < 200 && firstEntry(10))
        s.rayDepthClearZero = true;

    // Switches and bloom strength.
    switch (scene) {
    case 8: setSwitches(s, true, true, std::nullopt); break;
    case 6: setSwitches(s, false, false, std::nullopt); break;
    case 5: setSwitches(s, true, true, std::nullopt); break;
    case 4:
        if (t != 195 && t != 200) {
            const bool dark = t > 195 && t < 200;
            s.drawMainLight = !dark;
            s.drawSpaceShip = !dark;
        }
        s.drawCharacter = false;
        s.drawRoom = false;
        if (t > 200)
            s.rayDepthClearZero = false;
        break;
    case 3: setSwitches(s, true, true, false); s.attenuation = 1.45f; break;
    case 7:
        setSwitches(s, true, t < 155, true);
        if (t <= 155) s.attenuation = 1.45f;
        else if (t <= 160) s.attenuation = 8.45f;
        break;
    case 2: setSwitches(s, true, true, true); s.attenuation = 1.45f; break;
    case 1:
        s.drawMainLight = true, s.drawSpaceShip = false, s.drawMeteor = true;
        s.drawCharacter = true, s.drawRoom = true;
        s.attenuation = 8.45f;
        break;
    case 9: setSwitches(s, true, true, true); s.roomFrozen = false; s.attenuation = 1.45f; break;
    case 0:
        s.drawMainLight = true, s.drawSpaceShip = false;
        s.drawCharacter = true, s.drawRoom = true;
        s.roomFrozen = true;
        s.attenuation = 8.45f;
        break;
    }

    // Camera.
    if (scene == 4 || scene == 3 || scene == 2)
        resetCamera(s);
    else if (scene == 1)
        nudgeCamera(s, glm::vec4(-0.0005f, -0.0001f, 0.0f, 0.001f) * ((t - 100) / 20), {5.0f, 40 - (t - 100) / 6, 7.0f});
    else if (scene == 0)
        nudgeCamera(s, glm::vec4(0.0f, -0.0001f, 0.0005f, -0.0005f) * (t / 20), {5.0f, 50.0f, 10.0f});

    // Lights.
    const glm::vec4 dusk(0.1f, 0.2f, 0.3f, 0.0f);
    switch (scene) {
    case 8:
        last.setMode(1);
        last.setPosition({7.5f, 6 - 0.5f * (t - 314), -20.0f});
        last.setIntensity(0.1f);
        last.setRadius(5.0f);
        setColours(last, {0.1f, 0.2f, 0.3f, 1.0f});
        break;
    case 5:
        last.setMode(1);
        last.setPosition({10.5f, 52 - 0.5f * (t - 230), -80.0f});
        last.setIntensity(2.0f);
        last.setRadius(8.0f);
        setColours(last, dusk);
        break;
    case 4:
        last = s.defaultLight;
        last.setMode(1);
        last.setPosition({7.5f + 0.5f * (t - 190), 35.0f, -20.0f});
        last.setIntensity(1.0f);
        last.setRadius(4.0f);
        break;
    case 3:
        last = s.defaultLight;
        last.setMode(1);
        last.setPosition({7.5f, 27.5f, -25.0f});
        last.setIntensity((t - 155) / 10);
        last.setRadius(4.0f);
        last.setVolume(100.0f);
        break;
    case 7:
        last.setMode(1);
        if (t > 165) {
            last.setPosition({7.0f, 24.0f, -20.0f});
            last.setIntensity(0.8f);
        } else {
            last.setPosition({7.5f - 4 * (t - 145), 12.0f, 12.0f});
            last.setIntensity(0.2f);
        }
        last.setRadius(1.0f);
        break;
    case 2:
        last.setMode(1);
        last.setPosition({3.5f, 16.5f, -80.0f});
        last.setIntensity((t - 120) / 100);
        setColours(last, dusk);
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
        setColours(last, dusk);
        break;
    case 9: {
        const float k = std::min((t - 40) / 25, 1.0f);
        last.setMode(0);
        last.setIntensity(0.1f);
        last.setVolume(1.0f);
        last.setRadius(1.4f * k);
        last.setAmbient({0.9f * k, 0.8f * k, 0.75f * k, k});
        last.setDiffuse({k, 0.9f * k, 0.85f * k, k});
        last.setSpecular({k, 0.81f * k, 0.9f * k, k});
        break;
    }
    case 0:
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
    }

    // The ship's path, written whether or not the ship is drawn.
    const glm::vec3 xAxis(1.0f, 0.0f, 0.0f);
    switch (scene) {
    case 8: {
        const float u = t - 314;
        s.shipAnchor = {0.5f * u - 22, 17.2f - u / 5, -u / 15};
        glm::mat4 m = glm::rotate(glm::mat4(1.0f), 26.0f, glm::vec3(0.0f, -1.0f, 0.0f));
        m = glm::rotate(m, 25.5f, xAxis);
        m = glm::translate(m, s.shipAnchor);
        draw.shipModel = glm::scale(m, glm::vec3(0.05f));
        break;
    }
    case 5: {
        const float u = t - 216;
        if (t < 245) {
            s.shipAnchor = {u / 5 - 2.5f, 16.2f - 0.25f * u, -(t - 220) / 15};
            draw.shipModel = translateRotateScale(s.shipAnchor, (t - 226) / 50, xAxis, 0.1f);
        } else {
            s.shipAnchor = {0.5f * u - 15.5f, 16.2f - 0.25f * u, -u / 15};
            draw.shipModel = translateRotateScale(s.shipAnchor, (t - 376) / 50 + 90, {1.0f, -0.2f, 0.0f}, 0.1f);
        }
        break;
    }
    case 4: {
        const float u = t - 180;
        s.shipAnchor = {u / 5 - 2.5f, 17.2f - 0.25f * u, -u / 15};
        draw.shipModel = translateRotateScale(s.shipAnchor, u / 50, xAxis, 0.1f);
        break;
    }
    case 3: {
        const float u = t - 145;
        s.shipAnchor = {u / 5 - 2, 28 - 0.5f * u, -(1.5f * t - 145) / 15};
        draw.shipModel = translateRotateScale(s.shipAnchor, u / 50, xAxis, 0.2f);
        break;
    }
    case 7: {
        const float u = t - 145;
        s.shipAnchor = {-2.5f, u / 3 + 1.2f, 0.0f};
        draw.shipModel = translateRotateScale(s.shipAnchor, (t - 85) / 50, {-0.5f, 0.5f, 0.5f}, 0.1f);
        break;
    }
    case 2: {
        const float u = t - 126;
        s.shipAnchor = {u / 5, 14 - 0.5f * u, -u / 15};
        draw.shipModel = translateRotateScale(s.shipAnchor, u / 50 + 10, xAxis, 0.12f);
        break;
    }
    }
    return draw;
}
