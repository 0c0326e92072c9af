/*
 * Stores a perspective camera as an eye point plus a unit quaternion. lookAt derives the
 * orientation from an orthonormal camera basis, and the view matrix inverts the eye's rigid
 * transform by transposing the rotation.
 */
#include "platform/Camera.h"

#include <glm/gtc/matrix_transform.hpp>

namespace cinder {

CameraPersp::CameraPersp() { lookAt({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f}); }

CameraPersp::CameraPersp(int pixelWidth, int pixelHeight, float fovDegrees, float nearPlane, float farPlane)
{
    // Aspect is width over height, e.g. 1920 x 1080 gives about 1.78.
    setPerspective(fovDegrees, float(pixelWidth) / float(pixelHeight), nearPlane, farPlane);
    lookAt({0.0f, 0.0f, 5.0f}, {0.0f, 0.0f, 0.0f});
}

void CameraPersp::setPerspective(float verticalFovDegrees, float aspectRatio, float nearPlane, float farPlane)
{
    mFov = verticalFovDegrees;
    mAspectRatio = aspectRatio;
    mNearClip = nearPlane;
    mFarClip = farPlane;
}

void CameraPersp::lookAt(const glm::vec3& eye, const glm::vec3& target)
{
    mEyePoint = eye;
    const glm::vec3 view = glm::normalize(target - eye);
    glm::vec3 up(0.0f, 1.0f, 0.0f);
    // A view parallel to world up makes the cross product vanish; looking straight down, view (0,
    // -1, 0) gives up = cross((0, 1, 0), (1, 0, 0)) = (0, 0, -1).
    if (glm::length(glm::cross(view, up)) < 1e-6f)
        up = glm::cross(-view, glm::vec3(1.0f, 0.0f, 0.0f));
    // Camera axes: right u, up v, back w (the camera looks along -w).
    const glm::vec3 w = -view;
    const glm::vec3 u = glm::normalize(glm::cross(up, w));
    const glm::vec3 v = glm::cross(w, u);
    // Columns u, v, w map camera axes to world axes, so the quaternion rotates camera space into
    // world space.
    mOrientation = glm::normalize(glm::quat_cast(glm::mat3(u, v, w)));
}

glm::vec3 CameraPersp::getViewDirection() const { return mOrientation * glm::vec3(0.0f, 0.0f, -1.0f); }

glm::mat4 CameraPersp::getInverseViewMatrix() const
{
    return glm::translate(glm::mat4(1.0f), mEyePoint) * glm::mat4_cast(mOrientation);
}

glm::mat4 CameraPersp::getViewMatrix() const
{
    const glm::mat3 rotation = glm::mat3_cast(mOrientation);
    const glm::mat3 inverseRotation = glm::transpose(rotation);
    glm::mat4 view(inverseRotation);
    // For a rigid transform the inverse translation is -(Rᵀ · eye), applied after the transposed
    // rotation.
    view[3] = glm::vec4(-(inverseRotation * mEyePoint), 1.0f);
    return view;
}

glm::mat4 CameraPersp::getProjectionMatrix() const
{
    return glm::perspective(glm::radians(mFov), mAspectRatio, mNearClip, mFarClip);
}

}  // namespace cinder
