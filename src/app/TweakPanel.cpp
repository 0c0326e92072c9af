// The tweak panel: the running show's keyboard controls.
#include "TrellumeEngineApp.h"
#include "platform/Params.h"

using namespace cinder;

void TrellumeEngineApp::setupParams()
{
    const std::vector<std::string> aoModes = {"None", "HBAO", "SAO"};  // by AoMode
    const ColorA colour(0.3f, 0.3f, 0.3f, 0.4f);
    mTimelineParams = params::InterfaceGl::create("Timeline", app::toPixels(glm::ivec2(800, 40)), colour);
    mParams = params::InterfaceGl::create("Trellume -3-", app::toPixels(glm::ivec2(280, 500)), colour);
    params::InterfaceGl& p = *mParams;

    p.addParam("GlobalTime", &mDemoTime, true);
    p.addParam("Frame rate", &mFrameRate, true);
    p.addParam("Fullscreen", &mFullScreen).key("f");
    p.addParam("Sound", &mSound).key("s");
    p.addButton(
        "Reset Time", [this] { onResetTime(); }, "key=R");
    p.addButton(
        "Screen shot", [this] { onScreenShot(); }, "key=space");
    p.addButton(
        "Quit", [this] { onQuit(); }, "key=escape");
    p.addSeparator("", "");
    p.addParam("AO view", &mShowAo).key("o").group("Draw");
    p.addParam("Debug view", &mShowDebug).key("d").group("Draw");
    p.addParam("High quality", &mHighQuality).key("h").group("Draw");
    p.addParam("Light volume", &mShowLightVolumes).key("v").group("Draw");
    p.addParam("Pause", &mPaused).key("p").group("Draw");
    p.addSeparator("", "");
    p.addParam("Main Light", &mDrawMainLight).key("L");
    p.addParam("SpaceShip", &mDrawSpaceShip).key("S");
    p.addParam("Meteor", &mDrawMeteor).key("M");
    p.addParam("Room", &mDrawRoom).key("R");
    p.addParam("Character", &mDrawCharacter).key("M");
    p.addSeparator("", "");
    p.addParam("AO", aoModes, &mAoMode, "keyDecr=a keyIncr=A group=`Pass`");
    p.addParam("AO blur", &mPassAoBlur).key("1").group("Pass");
    p.addParam("Bloom", &mPassBloom).key("2").group("Pass");
    p.addParam("Color", &mPassColor).key("3").group("Pass");
    p.addParam("Depth of field", &mPassDepthOfField).key("4").group("Pass");
    p.addParam("Fog", &mPassFog).key("5").group("Pass");
    p.addParam("FXAA", &mPassFxaa).key("6").group("Pass");
    p.addParam("Rays", &mPassRays).key("7").group("Pass");
    p.addParam("Shadows", &mPassShadows).key("8").group("Pass");
}

void TrellumeEngineApp::onQuit() { quit(); }
void TrellumeEngineApp::onScreenShot() { saveScreenshot(); }
// Restarts the show: the next update measures the demo time from this moment and animates
// from time 0, and the timeline starts again from the state the first frame found, its one-time
// set-ups armed. The camera takes the window as it is now. The music goes on.
void TrellumeEngineApp::onResetTime()
{
    mResetTime = float(getElapsedSeconds());
    mTimeOrigin = mResetTime;
    if (mFirstFrame)
        return;  // the show has not started: the first update takes its own origin
    mDemoTime = 0.0f;
    TimelineState state = timelineState();
    restoreTimeline(mShowStart, state);
    fitCameraToWindow();
}
