// Screenshots: "frame<N>.png" beside the executable.
#include <boost/lexical_cast.hpp>

#include "TrellumeEngineApp.h"
#include "platform/Image.h"
#include "platform/Log.h"

using namespace cinder;

void TrellumeEngineApp::saveScreenshot()
{
    const Surface8u picture = copyWindowSurface();
    const std::string name = "frame" + boost::lexical_cast<std::string>(int(getElapsedFrames())) + ".png";
    const auto path = app::getAppPath() / name;
    try {
        writeImage(path, picture);
    } catch (const ImageIoExc& e) {
        // A full disk or a read-only folder must not end the show.
        CI_LOG_E("screenshot not saved: " << e.what());
    }
}
