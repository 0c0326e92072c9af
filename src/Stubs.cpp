// Operations whose subsystems are not built yet. Each moves to its own file when built.
#include "TrellumeEngineApp.h"

void TrellumeEngineApp::drawColorGrade(int&, int&) {}
