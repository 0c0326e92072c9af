// The tweak panel: the running show's keyboard controls.
#include "TrellumeEngineApp.h"
#include "platform/Params.h"

using namespace cinder;

namespace {

// The engine's own members, which the running panel sets.
struct EngineTargets {
    TrellumeEngineApp* app;
    template <class T>
    T* operator()(T TrellumeEngineApp::*member) const
    {
        return &(app->*member);
    }
    std::function<void()> operator()(void (TrellumeEngineApp::*handler)()) const
    {
        return [app = app, handler] { (app->*handler)(); };
    }
};

// Scratch variables: a panel over them says whether a setting would be taken, with no engine.
// The target switches land in their own record.
struct ScratchTargets {
    TargetSwitches& targets;
    bool TrellumeEngineApp::*highQuality;
    int TrellumeEngineApp::*aoMode;
    bool flag = false;
    float number = 0.0f;
    int choice = 0;
    bool* operator()(bool TrellumeEngineApp::*member) { return member == highQuality ? &targets.highQuality : &flag; }
    float* operator()(float TrellumeEngineApp::*) { return &number; }
    int* operator()(int TrellumeEngineApp::*member) { return member == aoMode ? &targets.aoMode : &choice; }
    std::function<void()> operator()(void (TrellumeEngineApp::*)()) { return {}; }
};

}  // namespace

template <class Targets>
void TrellumeEngineApp::addPanelEntries(params::InterfaceGl& p, Targets& at)
{
    const std::vector<std::string> aoModes = {"None", "HBAO", "SAO"};  // by AoMode
    p.addParam("GlobalTime", at(&TrellumeEngineApp::mDemoTime), true);
    p.addParam("Frame rate", at(&TrellumeEngineApp::mFrameRate), true);
    p.addParam("Fullscreen", at(&TrellumeEngineApp::mFullScreen)).key("f");
    p.addParam("Sound", at(&TrellumeEngineApp::mSound)).key("s");
    p.addButton("Reset Time", at(&TrellumeEngineApp::onResetTime), "key=R");
    p.addButton("Screen shot", at(&TrellumeEngineApp::onScreenShot), "key=space");
    p.addButton("Quit", at(&TrellumeEngineApp::onQuit), "key=escape");
    p.addSeparator("", "");
    p.addParam("AO view", at(&TrellumeEngineApp::mShowAo)).key("o").group("Draw");
    p.addParam("Debug view", at(&TrellumeEngineApp::mShowDebug)).key("d").group("Draw");
    p.addParam("High quality", at(&TrellumeEngineApp::mHighQuality)).key("h").group("Draw");
    p.addParam("Light volume", at(&TrellumeEngineApp::mShowLightVolumes)).key("v").group("Draw");
    p.addParam("Pause", at(&TrellumeEngineApp::mPaused)).key("p").group("Draw");
    p.addSeparator("", "");
    p.addParam("Main Light", at(&TrellumeEngineApp::mDrawMainLight)).key("L");
    p.addParam("SpaceShip", at(&TrellumeEngineApp::mDrawSpaceShip)).key("S");
    p.addParam("Meteor", at(&TrellumeEngineApp::mDrawMeteor)).key("M");
    p.addParam("Room", at(&TrellumeEngineApp::mDrawRoom)).key("R");
    p.addParam("Character", at(&TrellumeEngineApp::mDrawCharacter)).key("M");
    p.addSeparator("", "");
    p.addParam("AO", aoModes, at(&TrellumeEngineApp::mAoMode), "keyDecr=a keyIncr=A group=`Pass`");
    p.addParam("AO blur", at(&TrellumeEngineApp::mPassAoBlur)).key("1").group("Pass");
    p.addParam("Bloom", at(&TrellumeEngineApp::mPassBloom)).key("2").group("Pass");
    p.addParam("Color", at(&TrellumeEngineApp::mPassColor)).key("3").group("Pass");
    p.addParam("Depth of field", at(&TrellumeEngineApp::mPassDepthOfField)).key("4").group("Pass");
    p.addParam("Fog", at(&TrellumeEngineApp::mPassFog)).key("5").group("Pass");
    p.addParam("FXAA", at(&TrellumeEngineApp::mPassFxaa)).key("6").group("Pass");
    p.addParam("Rays", at(&TrellumeEngineApp::mPassRays)).key("7").group("Pass");
    p.addParam("Shadows", at(&TrellumeEngineApp::mPassShadows)).key("8").group("Pass");
}

void TrellumeEngineApp::setupParams()
{
    const ColorA colour(0.3f, 0.3f, 0.3f, 0.4f);
    mTimelineParams = params::InterfaceGl::create("Timeline", app::toPixels(glm::ivec2(800, 40)), colour);
    mParams = params::InterfaceGl::create("Trellume -3-", app::toPixels(glm::ivec2(280, 500)), colour);
    EngineTargets targets{this};
    addPanelEntries(*mParams, targets);
}

bool TrellumeEngineApp::panelTakes(const std::string& label, const std::string& text, TargetSwitches& switches)
{
    params::InterfaceGl panel("", glm::ivec2(0), ColorA());
    ScratchTargets targets{switches, &TrellumeEngineApp::mHighQuality, &TrellumeEngineApp::mAoMode};
    addPanelEntries(panel, targets);
    return panel.setValue(label, text);
}

void TrellumeEngineApp::onQuit() { quit(); }
void TrellumeEngineApp::onScreenShot() { saveScreenshot(); }
// Restarts the show: the next update measures the demo time from this moment and animates
// from time 0, and the timeline starts again from the state the first frame found, its one-time
// set-ups armed, and from the fade it opens with. The camera takes the window as it is now. The
// music goes on.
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
    openShow();
}
