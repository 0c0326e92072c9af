/*
 * Entry point: runs the engine app and returns launch's exit status.
 */
#include "TrellumeEngineApp.h"

int main() { return cinder::app::launch<TrellumeEngineApp>("TrellumeEngineApp", &TrellumeEngineApp::prepareSettings); }
