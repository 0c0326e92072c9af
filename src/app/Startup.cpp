/*
 * Constructs and tears down the application. The window is configured before launch, and the
 * constructor builds state in dependency order: camera, then lights and materials with their
 * uniform buffers, then batches, targets and panel, then the character and the music. The
 * destructor stops the music and brings the cursor back.
 */
#include <glm/gtc/type_ptr.hpp>

#include "TrellumeEngineApp.h"
#include "character/CharacterScene.h"
#include "platform/Buffer.h"
#include "platform/Gl.h"

using namespace cinder;

void TrellumeEngineApp::prepareSettings(app::Settings* settings)
{
    settings->disableFrameRate();
    settings->setWindowSize(1920, 1080);
    settings->setFullScreen(true);
}

TrellumeEngineApp::TrellumeEngineApp()
{
    hideCursor();

    mSceneEntered.fill(true);
    mSceneStartTimes.fill(0.0f);

    const glm::ivec2 pixels = app::toPixels(getWindowSize());
    mCamera = CameraPersp(pixels.x, pixels.y, 60.0f, 0.01f, 4000.0f);
    mCamera.lookAt({0.0f, 0.5f, 7.0f}, {0.0f, 4.7f, 0.0f});
    // The camera is copied once it is aimed, so this starting view is kept aside.
    mCameraInitial = mCamera;

    mLights = makeLights(mExtraLightCount);
    mMaterials = makeMaterials();

    // Each buffer is sized as record size times record count, filled from the vectors just built,
    // then bound to the binding point its shader block expects.
    mLightsUbo = gl::Ubo::create(sizeof(LightRecord) * mLights.size(), mLights.data(), GL_DYNAMIC_DRAW);
    mMaterialsUbo = gl::Ubo::create(sizeof(MaterialRecord) * mMaterials.size(), mMaterials.data(), GL_DYNAMIC_DRAW);
    mLightsUbo->bindBufferBase(kLightsBlock.binding);
    mMaterialsUbo->bindBufferBase(kMaterialsBlock.binding);

    createBatches();
    // `resize` runs after `createBatches` and sizes the render targets and cameras to the window.
    resize();
    setupParams();
    gl::enableVerticalSync(true);
    gl::color(0.0f, 0.0f, 0.0f, 1.0f);

    mCharacterScene = std::make_unique<CharacterScene>("robot.FBX");
    // The import needs the GL context current; a failure ends the program.
    if (!mCharacterScene->ImportAndPrepare())
        quitWithError();
    mCharacterScene->SelectAnimStack();

    startMusic();
}

TrellumeEngineApp::~TrellumeEngineApp()
{
    stopMusic();
    showCursor();
}
