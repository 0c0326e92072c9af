// update: clock, switches, object and light animation.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include <glm/gtc/constants.hpp>

#include "FrameMath.h"
#include "FramePlan.h"
#include "InstanceRecords.h"
#include "TrellumeEngineApp.h"
#include "character/CharacterScene.h"
#include "platform/Buffer.h"

using namespace cinder;

// Only the timeline lifts the fade, so the show opens on its first scene's fade only where the
// timeline runs; with Color off or the grid on, the fade stays at its start value, the whole picture.
void TrellumeEngineApp::openShow()
{
    const FramePlan plan = planFrame(frameSwitches());
    const auto timelineRuns = std::any_of(plan.passes.begin(), plan.passes.end(),
                                          [](const FramePass& pass) { return pass.kind == PassKind::SceneTimeline; });
    if (!timelineRuns)
        return;
    mFade = openingFade();
    refreshFade();  // the uniform refresh at the frame's end is too late for this frame
}

void TrellumeEngineApp::update()
{
    if (mFirstFrame) {
        mTimeOrigin = float(getElapsedSeconds());
        mFirstFrame = false;
        saveTimeline(timelineState(), mShowStart);
        openShow();
    }
    const float now = float(getElapsedSeconds());
    const float t = mDemoTime;  // last frame's demo time: update runs one frame behind draw
    mFrameRate = getAverageFps();

    if (mCharacterScene)
        mCharacterScene->AdvanceFrame();  // whatever Pause and the Character switch say

    if (mFullScreen != isFullScreen())
        setFullScreen(mFullScreen);
    applySoundSwitch();

    if (mAoMode != mPrevAoMode || mPassRays != mPrevPassRays || mHighQuality != mPrevHighQuality) {
        resize();
        mPrevAoMode = mAoMode;
        mPrevPassRays = mPassRays;
        mPrevHighQuality = mHighQuality;
    }

    const glm::mat4 view = mCamera.getViewMatrix();
    if (mShipInstanceVbo && t > 40.0f && t < 120.0f) {
        ScopedInstanceRecords ship(mShipInstanceVbo);
        if (!mPaused) {
            mShipAnchor = shipAnchorAt(t - 40.0f);
            ship[0].modelMatrix = shipModelAt(t - 40.0f, mShipAnchor);
        }
        ship[0].normalMatrix = viewNormalMatrix(view, ship[0].modelMatrix);
    }

    if (mMeteorInstanceVbo) {
        ScopedInstanceRecords meteors(mMeteorInstanceVbo);
        for (std::size_t i = 0; i < std::size_t(mMeteorInstanceCount); ++i) {
            const float angle = now * -0.21f + float(i) * glm::two_pi<float>() / float(mMeteorInstanceCount);
            if (!mPaused)
                meteors[i].modelMatrix = meteorModel(meteorPlacement(t, angle, mShipAnchor), angle, now);
            meteors[i].normalMatrix = viewNormalMatrix(view, meteors[i].modelMatrix);
        }
    }

    if (!mPaused) {
        for (int i = 1; i <= mExtraLightCount; ++i) {
            LightRecord& extra = mLights[std::size_t(i)];
            extra.setRadius(0.5f);
            extra.setVolume(0.5f);
            extra.setIntensity(10.0f);
            extra.setPosition(mShipAnchor + glm::vec3(0.0f, 0.0f, -3.5f));
        }
        LightRecord& last = mLights.back();
        if (last.mode == 0)
            last.setPosition(lastLightSway(now, t));

        // Only positions (and a white diffuse) reach the GPU after start-up.
        auto* gpu = static_cast<unsigned char*>(mLightsUbo->mapWriteOnly());
        const glm::vec4 white(1.0f);
        for (std::size_t i = 0; i < mLights.size(); ++i) {
            unsigned char* slot = gpu + i * sizeof(LightRecord);
            std::memcpy(slot + offsetof(LightRecord, position), &mLights[i].position, sizeof(glm::vec3));
            std::memcpy(slot + offsetof(LightRecord, diffuse), &white, sizeof(glm::vec4));
        }
        mLightsUbo->unmap();

        mLightCamera.setEyePoint(last.getPosition() + glm::vec3(0.0f, 3.0f, 0.0f));
    }

    mDemoTime = float(getElapsedSeconds()) - mTimeOrigin;
}
