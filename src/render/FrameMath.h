#pragma once
// Pure functions behind resize, update and the frame renderer: sizes, paths and
// camera-derived values, kept free of GL so they are tested exactly.
#include <glm/glm.hpp>

#include "platform/Camera.h"

// Sizes of the render targets for one window size and quality / AO setting.
struct TargetSizes {
    glm::ivec2 render;    // R: the light buffer
    glm::vec2 border;     // P, pixels per side, kept unrounded
    glm::ivec2 gBuffer;   // G: render size plus the border on every side
    glm::ivec2 ao;        // G / 2
    glm::ivec2 half;      // R / 2: emissive/bloom and rays
    glm::ivec2 rayDepth;  // G / 2
    int shadowEdge;       // S
    float fovDegrees;     // the main camera's vertical field of view
};

TargetSizes computeTargetSizes(glm::ivec2 windowPixels, bool highQuality, int aoMode, float contentScale = 1.0f);

// Whether the renderer can build targets of these sizes: none empty, none over the GL's largest
// texture edge.
bool targetsFit(const TargetSizes& sizes, int maxTextureSize);

// The smallest window, in pixels, whose targets are not empty.
glm::ivec2 smallestTargetWindow(bool highQuality, int aoMode);

// (f / (f - n), -(n f) / (f - n)): turns a window depth back into a view distance.
glm::vec2 projectionParams(float nearClip, float farClip);

// The SAO program's reconstruction vector from the projection matrix and the pyramid's level-0 size.
glm::vec4 saoProjInfo(const glm::mat4& projection, glm::ivec2 pyramidSize);

// The ship's model matrix on its early flight path; u = t - 40.
glm::vec3 shipAnchorAt(float u);
glm::mat4 shipModelAt(float u, const glm::vec3& anchor);

// Where the meteor is and how large, by demo time t and its spin angle.
struct MeteorPlacement {
    float scale;
    glm::vec3 position;
};
MeteorPlacement meteorPlacement(float t, float angle, const glm::vec3& shipAnchor);
glm::mat4 meteorModel(const MeteorPlacement& placement, float angle, float now);

// The swaying last light (mode 0) by absolute timer seconds and demo time.
glm::vec3 lastLightSway(float now, float t);

// Normal matrix of an instance as seen by the camera.
glm::mat3 viewNormalMatrix(const glm::mat4& view, const glm::mat4& model);

// Screen position (0..1) of a world point, unclipped: behind the camera it mirrors.
glm::vec2 screenPosition(const glm::mat4& projView, const glm::vec3& point);

// The main camera's values that hold for a whole frame, taken before the first pass: the
// colour-grade step may move the camera later in the frame.
struct FrameValues {
    float nearClip, farClip;
    glm::vec2 projectionParams;  // "uProjectionParams"
    glm::mat4 projInverse;       // "uProjMatrixInverse"
};
FrameValues frameValues(const cinder::CameraPersp& camera);
