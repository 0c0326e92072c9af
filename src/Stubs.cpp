// Operations whose subsystems are not built yet. Each moves to its own file when built.
#include "TrellumeEngineApp.h"

void TrellumeEngineApp::update() { applySoundSwitch(); }
void TrellumeEngineApp::draw() {}
void TrellumeEngineApp::resize() {}
void TrellumeEngineApp::createBatches() {}
void TrellumeEngineApp::loadMeshes() {}
void TrellumeEngineApp::updateUniforms() {}
void TrellumeEngineApp::setupParams() {}
void TrellumeEngineApp::saveScreenshot() {}
void TrellumeEngineApp::onQuit() { quit(); }
void TrellumeEngineApp::onScreenShot() { saveScreenshot(); }
void TrellumeEngineApp::onResetTime() { mResetTime = float(getElapsedSeconds()); }
void TrellumeEngineApp::drawColorGrade(int&, int&) {}
void TrellumeEngineApp::drawDebugGrid() {}
void TrellumeEngineApp::drawAoView() {}
void TrellumeEngineApp::drawLightVolumes() {}
