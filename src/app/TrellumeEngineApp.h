#pragma once
// The demo engine: one application object that owns every GPU object, the cameras,
// lights, materials, the character and the music. Its definition is split by concern:
//   app/Startup.cpp          entry, construction and shutdown
//   app/Update.cpp           per-frame update and animation
//   app/Music.cpp            the music stream
//   app/TweakPanel.cpp       the tweak panel
//   app/Screenshot.cpp       screenshots
//   gpu/Batches.cpp          programs, textures, meshes, batches and instance buffers
//   gpu/BatchTable.h         every batch: its member, mesh, program and sampler units
//   render/RenderTargets.cpp resize: targets and cameras
//   render/FramePlan.cpp     the frame's passes and what each reads and writes (no GL)
//   render/FrameImages.cpp   the planned images' targets; the bind path that checks the plan
//   render/Draw.cpp          the frame renderer: one function per pass
//   render/Uniforms.cpp      the uniform refresh
//   render/DebugViews.cpp    debug grid, AO view, light-volume wireframes
//   show/SceneTimeline.cpp   the show's choreography by demo time (no GL)
//   show/ColorGradeStep.cpp  the colour-grade step: binds and draws what the timeline picks
#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "AoMode.h"
#include "FrameMath.h"
#include "Records.h"
#include "SceneTimeline.h"
#include "platform/App.h"
#include "platform/Camera.h"
#include "platform/GlFwd.h"
#include "platform/Sound.h"

class CharacterScene;
struct FrameSwitches;
class PassImages;
struct ImageAt;
struct OpenStep;
struct BatchDecl;

// The switches that size the render targets, as the engine starts.
struct TargetSwitches {
    bool highQuality = true;
    int aoMode = AoSao;  // an AoMode, kept an int for the panel's list
};

class TrellumeEngineApp : public cinder::app::App {
public:
    TrellumeEngineApp();
    ~TrellumeEngineApp() override;

    void update() override;
    void draw() override;
    void resize() override;

    static void prepareSettings(cinder::app::Settings* settings);

    void createBatches();
    void loadMeshes();
    void updateUniforms();
    void setupParams();
    // Whether the tweak panel takes the setting ("AO", "SAO"); needs no running engine. A
    // setting of a target switch lands in `targets` as well.
    static bool panelTakes(const std::string& label, const std::string& text, TargetSwitches& targets);
    void saveScreenshot();

    void onQuit();
    void onScreenShot();
    void onResetTime();

private:
    friend struct EngineProbe;  // tests read and set members through it
    friend struct TextureTable;
    friend struct FrameImages;  // the planned images' targets
    friend struct BatchTable;   // the batches with their meshes, programs and sampler tables

    // The main camera takes the window's shape and the field of view of the AO mode.
    TargetSizes fitCameraToWindow();
    template <class Targets>
    static void addPanelEntries(cinder::params::InterfaceGl& panel, Targets& at);
    // The first frame of a show, or of a restart, takes the fade the timeline opens with.
    void openShow();
    void refreshFade();
    void startMusic();
    void applySoundSwitch();
    void stopMusic();
    // The frame's passes in drawing order (FramePlan.h declares what each reads and writes);
    // each reaches its images and settings through its plan entry. A pass whose scope the next
    // planned step runs inside leaves that scope in `open`.
    FrameSwitches frameSwitches() const;
    void drawGBuffer(const PassImages& images);
    void drawShadowMap(const PassImages& images);
    void drawLightBuffer(const PassImages& images, const FrameValues& v);
    void drawEmissiveAndBloom(const PassImages& images);
    void drawLightRays(const PassImages& images);
    void drawSaoDepth(const PassImages& images, const FrameValues& v);
    void drawAmbientOcclusion(const PassImages& images, const FrameValues& v);
    void drawHbao(const PassImages& images, const FrameValues& v);
    void drawSao(const PassImages& images);
    template <class Axis>
    void drawAoBlur(const PassImages& images, const cinder::gl::BatchRef& blur, unsigned unit, Axis horizontal,
                    Axis vertical);
    void drawChainStep(const PassImages& images, const BatchDecl& batch, std::initializer_list<ImageAt> bindings);
    void drawDebugGrid(const PassImages& images);
    void drawAoComposite(const PassImages& images);
    void drawChainCopy(const PassImages& images);
    void drawFog(const PassImages& images);
    void drawDepthOfField(const PassImages& images, const FrameValues& v);
    TimelineState timelineState();  // the members the timeline reads and writes
    std::optional<ColorDraw> runSceneTimeline();
    void drawColorGrade(const PassImages& images, const std::optional<ColorDraw>& scene);
    void drawAoView(const PassImages& images);
    void drawRayComposite(const PassImages& images);
    void drawBloomComposite(const PassImages& images, std::optional<OpenStep>& open);
    void drawLightVolumes(const PassImages& images, std::optional<OpenStep>& open);
    void drawWindow(const PassImages& images, std::optional<OpenStep>& open);
    void drawCharacter();

    // Owned, so its GL buffers go with the context at shutdown.
    std::unique_ptr<CharacterScene> mCharacterScene;
    cinder::audio::StreamHandle mMusicStream{};
    float mDemoTime = 0.0f;
    float mResetTime = 0.0f;
    cinder::CameraPersp mCamera;
    cinder::CameraPersp mCameraInitial;
    LightRecord mDefaultLight;
    cinder::CameraPersp mLightCamera;
    std::vector<LightRecord> mLights;
    std::vector<MaterialRecord> mMaterials;
    int mExtraLightCount = 1;
    int mShipInstanceCount = 1;
    int mMeteorInstanceCount = 1;
    cinder::gl::VboRef mShipInstanceVbo, mMeteorInstanceVbo;
    cinder::gl::UboRef mLightsUbo, mMaterialsUbo;
    cinder::gl::FboRef mAoFbo, mEmissiveFbo, mSaoDepthFbo, mGBufferFbo, mLightBufferFbo, mRaysFbo, mRayDepthFbo,
        mShadowMapFbo;
    std::array<cinder::gl::Texture2dRef, 2> mAoTextures;
    std::array<cinder::gl::Texture2dRef, 3> mEmissiveTextures;
    std::array<cinder::gl::Texture2dRef, 4> mGBufferTextures;
    std::array<cinder::gl::Texture2dRef, 2> mLightBufferTextures;
    std::array<cinder::gl::Texture2dRef, 2> mRaysTextures;
    cinder::gl::BatchRef mDebugBatch, mEmissiveBatch, mRoomBatch, mShipBatch, mMeteorBatch, mCharacterBatch,
        mLightVolumeBatch, mShadowLightBatch, mShipShadowBatch, mMeteorShadowBatch, mAoCompositeBatch, mHbaoBatch,
        mHbaoBlurBatch, mSaoBatch, mSaoBlurBatch, mSaoCszBatch, mBloomBlurBatch, mBloomCompositeBatch,
        mBloomHighpassBatch;
    std::array<cinder::gl::BatchRef, 7> mColorBatches;
    cinder::gl::BatchRef mDofBatch, mFogBatch, mFxaaBatch, mRayCompositeBatch, mRayOccludeBatch, mRayScatterBatch,
        mColorRectBatch, mLightSphereBatch, mTextureRectBatch;
    cinder::TriMeshRef mShipMesh, mRoomMesh;
    // Values the first scene writes in its first graded frame, so the frames before it match.
    float mAttenuation = 8.45f;
    bool mDrawMainLight = false, mDrawSpaceShip = false, mDrawMeteor = false, mDrawCharacter = false;
    bool mDrawRoom = true;
    bool mRoomFrozen = true;
    float mTimeOrigin = 0.0f;
    bool mFirstFrame = true;
    float mFade = 1.0f;  // full picture: with Color off or the grid on the timeline never writes it
    bool mPassAoBlur = true, mPassColor = true, mPassBloom = true, mPassDepthOfField = true, mPassFog = true,
         mPassFxaa = true, mPassRays = true;
    bool mRayDepthClearZero = false;
    bool mPrevPassRays = true;
    bool mPassShadows = true;
    bool mPaused = false;
    bool mShowAo = false, mShowDebug = false, mShowLightVolumes = false;
    bool mHighQuality = TargetSwitches{}.highQuality;
    bool mPrevHighQuality = mHighQuality;
    int mAoMode = TargetSwitches{}.aoMode;
    int mPrevAoMode = mAoMode;
    int mSaoMaxMipLevel = 5;
    glm::vec2 mAoOffset{0.0f};
    float mFrameRate = 0.0f;
    bool mFullScreen = true;
    bool mSound = true;
    bool mSoundPlaying = false;
    cinder::params::InterfaceGlRef mParams, mTimelineParams;
    cinder::gl::Texture2dRef mEarthTexture, mCreditsTexture, mGreetingsTexture, mClearTexture, mIntroTexture2b,
        mIntroTexture3, mIntroTexture5, mIntroTexture6, mIntroTexture7, mIntroTexture8, mIntroTexture8b,
        mImageTexture212, mIntroTexture4, mImageTexture202, mCharacterTextureG, mLogoTexture, mImageTexture214,
        mTitleTexture;
    glm::vec3 mShipAnchor{0.0f};
    int mSceneIndex = 0;
    std::array<float, 10> mSceneStartTimes{};
    std::array<bool, 11> mSceneEntered{};
    TimelineValues mShowStart;   // the timeline's members as the first frame found them
    bool mTargetsReady = false;  // false while the window is too small or too large for targets
};
