#pragma once
// The show's choreography as plain data: which scene runs at a demo time, with which colour
// program, overlay images, fade, switches, one-time set-up, camera, lights and ship path.
// Nothing here touches GL; the colour-grade step copies the application's members into a
// SceneState, runs runSceneTimeline and copies them back, then binds and draws what it returns.
#include <array>
#include <optional>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Records.h"

namespace timeline {

// IMAGE resource ids bound by the scenes; kNoTexture leaves a unit unbound.
enum ImageId : int {
    kNoTexture = 0,
    kEarthImage = 203,
    kCreditsImage = 204,
    kGreetingsImage = 205,
    kIntro2bImage = 206,
    kIntro3Image = 207,
    kIntro4Image = 208,
    kIntro5Image = 209,
    kIntro6Image = 210,
    kIntro7Image = 211,
    kImage212 = 212,
    kLogoImage = 213,
    kImage214 = 214,
    kTitleImage = 215,
    kClearImage = 218,
};

// First-entry flag of scene 4's 195 to 200 s window (the others are indexed by scene).
constexpr int kScene4WindowEntry = 10;

// One row of the cascade as it applies at a given time.
struct SceneRow {
    int scene = 0;
    float startTime = 0.0f;
    int colorBatch = 0;                 // element of mColorBatches
    std::array<int, 3> units{};         // IMAGE ids at units 1, 2, 3
    std::optional<int> skipTexture;     // "iSkipTexture", set only where given
};

// The first row whose time test holds (strict comparisons); none for t <= 0.
std::optional<SceneRow> selectScene(float t);

// The fade of a scene at t (0 black, 1 full picture; it may leave that range).
float sceneFade(int scene, float t);

// Switch and bloom writes of a frame; an empty value is not written.
struct SceneSwitches {
    std::optional<bool> mainLight, spaceShip, meteor, character, room, roomFrozen;
    std::optional<float> attenuation;
};
SceneSwitches sceneSwitches(int scene, float t);

// The camera as the timeline sees it; its view matrix matches cinder::CameraPersp's.
struct CameraPose {
    glm::vec3 eye{0.0f};
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
    float fov = 60.0f;
    float aspect = 1.0f;
    float nearClip = 0.01f;
    float farClip = 4000.0f;
};
glm::mat4 viewMatrix(const CameraPose& camera);

// What the timeline reads and writes of the application between frames.
struct SceneState {
    int sceneIndex = 0;
    std::array<float, 10> startTimes{};
    std::array<bool, 11> entered{true, true, true, true, true, true, true, true, true, true, true};
    float fade = 0.0f;
    float attenuation = 8.45f;
    bool rayDepthClearZero = false;
    bool roomFrozen = true;
    bool drawMainLight = false, drawSpaceShip = false, drawMeteor = false, drawCharacter = false, drawRoom = true;
    CameraPose camera;
    LightRecord firstLight;   // mLights.front()
    LightRecord lastLight;    // mLights.back()
    LightRecord defaultLight; // the saved light
    glm::vec3 shipAnchor{0.0f};
    InstanceRecord ship;      // the ship's instance record 0
};

// Fixed inputs of a frame.
struct SceneContext {
    float windowAspect = 16.0f / 9.0f;
    CameraPose initialCamera;  // the start camera of the constructor
};

// The one-time set-up behind a first-entry flag (1 to 9 by scene, 10 for scene 4's window).
void runSetup(int entry, const SceneContext& context, SceneState& state);

// Camera := start camera, then the window's aspect ratio.
void resetCamera(const SceneContext& context, CameraPose& camera);

// Per-frame camera, lights and ship of a scene.
void applySceneCamera(int scene, float t, const SceneContext& context, CameraPose& camera);
void applySceneLights(int scene, float t, SceneState& state);

struct ShipPlacement {
    glm::vec3 anchor{0.0f};
    glm::mat4 model{1.0f};
};
// The ship's path in scenes 8, 5, 4, 3, 7 and 2; none in the others.
std::optional<ShipPlacement> shipPath(int scene, float t);
// Normal matrix of the ship for a camera: inverse transpose of the upper 3x3 of view * model.
glm::mat3 shipNormalMatrix(const glm::mat4& view, const glm::mat4& model);

// What the colour-grade step draws after the branch ran.
struct SceneDraw {
    SceneRow row;
    bool shipWritten = false;  // state.ship must go to the instance buffer
};

// One frame of the cascade: runs the matching branch on state, or nothing for t <= 0.
std::optional<SceneDraw> runSceneTimeline(float t, const SceneContext& context, SceneState& state);

}  // namespace timeline
