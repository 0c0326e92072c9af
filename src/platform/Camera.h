#pragma once
// Perspective camera: eye point, orientation and a symmetric frustum.
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace cinder {

class CameraPersp {
public:
    CameraPersp();
    // A camera over a viewport of this many pixels.
    CameraPersp(int pixelWidth, int pixelHeight, float fovDegrees, float nearPlane, float farPlane);

    void setPerspective(float verticalFovDegrees, float aspectRatio, float nearPlane, float farPlane);
    // Points the camera at target; when the view runs along the world up axis the up
    // vector becomes cross(-viewDirection, (1, 0, 0)).
    void lookAt(const glm::vec3& eye, const glm::vec3& target);
    void setEyePoint(const glm::vec3& eye) { mEyePoint = eye; }
    const glm::vec3& getEyePoint() const { return mEyePoint; }
    glm::vec3 getViewDirection() const;
    const glm::quat& getOrientation() const { return mOrientation; }
    void setOrientation(const glm::quat& orientation) { mOrientation = glm::normalize(orientation); }

    void setFov(float verticalFovDegrees) { mFov = verticalFovDegrees; }
    float getFov() const { return mFov; }
    void setAspectRatio(float aspectRatio) { mAspectRatio = aspectRatio; }
    float getAspectRatio() const { return mAspectRatio; }
    float getNearClip() const { return mNearClip; }
    float getFarClip() const { return mFarClip; }

    glm::mat4 getViewMatrix() const;
    glm::mat4 getInverseViewMatrix() const;
    glm::mat4 getProjectionMatrix() const;

private:
    glm::vec3 mEyePoint{0.0f};
    glm::quat mOrientation{1.0f, 0.0f, 0.0f, 0.0f};
    float mFov = 35.0f;
    float mAspectRatio = 1.0f;
    float mNearClip = 0.1f;
    float mFarClip = 1000.0f;
};

}  // namespace cinder
