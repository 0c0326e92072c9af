#pragma once
// The show's choreography as a function of demo time: which scene runs, its clock
// offset, fade, switches, one-time set-ups, camera, lights and ship path. Free of GL;
// the colour-grade step binds and draws what it returns.
#include <array>
#include <optional>
#include <vector>

#include <glm/glm.hpp>

#include "Records.h"
#include "platform/Camera.h"

// Everything the timeline reads and writes, as references to the application's members.
// Filled with designated initializers: a swapped pair of flags does not compile.
struct TimelineState {
    int& sceneIndex;
    std::array<float, 10>& startTimes;
    std::array<bool, 11>& entered;  // first-entry flags; 10 is scene 4's 195..200 s window
    float& fade;
    float& attenuation;
    bool& rayDepthClearZero;
    bool& roomFrozen;
    bool& drawMainLight;
    bool& drawSpaceShip;
    bool& drawMeteor;
    bool& drawCharacter;
    bool& drawRoom;
    cinder::CameraPersp& camera;
    const cinder::CameraPersp& cameraInitial;
    std::vector<LightRecord>& lights;
    LightRecord& defaultLight;
    glm::vec3& shipAnchor;
    float windowAspect;
};

// The members the timeline writes, held by value: the show as it starts, kept so that a
// restart replays it from there.
struct TimelineValues {
    int sceneIndex = 0;
    std::array<float, 10> startTimes{};
    std::array<bool, 11> entered{};
    float fade = 0.0f;
    float attenuation = 0.0f;
    bool rayDepthClearZero = false;
    bool roomFrozen = false;
    bool drawMainLight = false;
    bool drawSpaceShip = false;
    bool drawMeteor = false;
    bool drawCharacter = false;
    bool drawRoom = false;
    cinder::CameraPersp camera;
    std::vector<LightRecord> lights;
    LightRecord defaultLight;
    glm::vec3 shipAnchor{0.0f};
};

// Copies every member the timeline writes (the start camera and the window's aspect are
// only read, and stay).
void saveTimeline(const TimelineState& from, TimelineValues& to);
void restoreTimeline(const TimelineValues& from, TimelineState& to);

// What the colour-grade step draws for the scene that runs.
struct ColorDraw {
    int program;                // element of the colour batches
    std::array<int, 4> images;  // picture id per channel ("iChannelN"); 0: nothing (channel 0 is the chain's image)
    std::optional<int> skipTexture;      // "iSkipTexture", where the scene sets it
    std::optional<glm::mat4> shipModel;  // the ship's model matrix, where the scene flies it
};

// Runs the cascade for demo time t; nullopt when no scene matches (t <= 0).
std::optional<ColorDraw> runTimeline(float t, TimelineState& state);

// The fade the show opens with: its first scene's at that scene's start.
float openingFade();
