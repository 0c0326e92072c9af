// The colour-grade step: runs the scene timeline, then binds and draws the scene's colour program.
#include <epoxy/gl.h>

#include "FrameMath.h"
#include "InstanceRecords.h"
#include "PassScopes.h"
#include "SamplerUnits.h"
#include "SceneTimeline.h"
#include "TextureTable.h"
#include "TrellumeEngineApp.h"
#include "platform/Batch.h"
#include "platform/Buffer.h"
#include "platform/Gl.h"
#include "platform/GlslProg.h"
#include "platform/Texture.h"

using namespace cinder;

// Reads: light-buffer attachment `read`, the chain's latest image, and the scene's pictures.
// Writes: attachment `write`, the graded image; the chain then exchanges them, also when no
// scene runs. Runs the scene timeline first, which may change the camera, lights and switches.
void TrellumeEngineApp::drawColorGrade(int read, int write)
{
    ScopedChainStep step(mLightBufferFbo, write);
    gl::ScopedTextureBind input(mLightBufferTextures[std::size_t(read)], unitOf(kColorSamplers, "uSampler"));

    TimelineState state{.sceneIndex = mSceneIndex,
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
    if (const std::optional<ColorDraw> draw = runTimeline(mDemoTime, state)) {
        if (draw->shipModel && mShipInstanceVbo) {
            ScopedInstanceRecords ship(mShipInstanceVbo);
            ship[0].modelMatrix = *draw->shipModel;
            ship[0].normalMatrix = viewNormalMatrix(mCamera.getViewMatrix(), *draw->shipModel);
        }
        const gl::BatchRef& batch = mColorBatches[std::size_t(draw->program)];
        // The scene's pictures for "iChannel1" to "iChannel3".
        constexpr GLuint channelUnits[] = {unitOf(kColorSamplers, "iChannel1"), unitOf(kColorSamplers, "iChannel2"),
                                           unitOf(kColorSamplers, "iChannel3")};
        std::optional<gl::ScopedTextureBind> pictures[3];
        for (std::size_t channel = 1; channel <= 3; ++channel)
            if (const gl::Texture2dRef& texture = TextureTable::byId(*this, draw->images[channel]))
                pictures[channel - 1].emplace(texture, channelUnits[channel - 1]);
        if (draw->skipTexture)
            batch->getGlslProg()->uniform("iSkipTexture", *draw->skipTexture);
        batch->draw();
    }
}
