// The colour-grade step: the scene timeline, then the scene's colour program bound and drawn.
#include <epoxy/gl.h>

#include "BatchTable.h"
#include "FrameImages.h"
#include "FrameMath.h"
#include "InstanceRecords.h"
#include "PassScopes.h"
#include "SceneTimeline.h"
#include "TextureTable.h"
#include "TrellumeEngineApp.h"
#include "platform/Batch.h"
#include "platform/Buffer.h"
#include "platform/Gl.h"
#include "platform/GlslProg.h"
#include "platform/Texture.h"

using namespace cinder;

TimelineState TrellumeEngineApp::timelineState()
{
    return TimelineState{.sceneIndex = mSceneIndex,
                         .startTimes = mSceneStartTimes,
                         .entered = mSceneEntered,
                         .fade = mFade,
                         .attenuation = mAttenuation,
                         .rayDepthClearZero = mRayDepthClearZero,
                         .roomFrozen = mRoomFrozen,
                         .drawMainLight = mDrawMainLight,
                         .drawSpaceShip = mDrawSpaceShip,
                         .drawMeteor = mDrawMeteor,
                         .drawCharacter = mDrawCharacter,
                         .drawRoom = mDrawRoom,
                         .camera = mCamera,
                         .cameraInitial = mCameraInitial,
                         .lights = mLights,
                         .defaultLight = mDefaultLight,
                         .shipAnchor = mShipAnchor,
                         .windowAspect = getWindowAspectRatio()};
}

// Runs the scene timeline, which may change the camera, lights and switches, and picks what
// the colour grade draws; nothing when no scene runs.
std::optional<ColorDraw> TrellumeEngineApp::runSceneTimeline()
{
    TimelineState state = timelineState();
    return runTimeline(mDemoTime, state);
}

// Reads: the chain's latest image and the scene's pictures. Writes: the other light-buffer
// attachment, the graded image; the chain then exchanges them, also when no scene runs.
void TrellumeEngineApp::drawColorGrade(const PassImages& images, const std::optional<ColorDraw>& scene)
{
    ScopedChainStep step(images, images.pass().output());
    constexpr const SamplerTable& color = kColorSamplers;
    const ScopedImages input(images, {{color["uSampler"], images.pass().input()}});
    if (!scene)
        return;
    if (scene->shipModel && mShipInstanceVbo) {
        ScopedInstanceRecords ship(mShipInstanceVbo);
        ship[0].modelMatrix = *scene->shipModel;
        ship[0].normalMatrix = viewNormalMatrix(mCamera.getViewMatrix(), *scene->shipModel);
    }
    const gl::BatchRef& batch = mColorBatches[std::size_t(scene->program)];
    // The scene's pictures for "iChannel1" to "iChannel3".
    constexpr GLuint channelUnits[] = {color["iChannel1"], color["iChannel2"], color["iChannel3"]};
    std::optional<gl::ScopedTextureBind> pictures[3];
    for (std::size_t channel = 1; channel <= 3; ++channel)
        if (const gl::Texture2dRef& texture = TextureTable::byId(*this, scene->images[channel]))
            pictures[channel - 1].emplace(texture, channelUnits[channel - 1]);
    if (scene->skipTexture)
        batch->getGlslProg()->uniform("iSkipTexture", *scene->skipTexture);
    batch->draw();
}
