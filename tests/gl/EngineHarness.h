#pragma once
// Runs the real demo in a small hidden window with a clock the test sets.
#include <functional>

#include <epoxy/gl.h>

#include "EngineProbe.h"

struct EngineRun {
    glm::ivec2 size{160, 90};
    double clock = 0.0;  // timer seconds the app sees; tests move it
    std::function<void(cinder::app::App&)> setup;
    // After each draw, before its swap; frame counts from 1. Return false to end the loop.
    std::function<bool(cinder::app::App&, int frame)> frame;
    GLenum firstError = GL_NO_ERROR;
    int frames = 0;

    int run()
    {
        cinder::app::LaunchOptions options;
        options.windowSize = size;
        options.fullScreen = false;
        options.hidden = true;
        options.clock = [this] { return clock; };
        options.afterSetup = [this](cinder::app::App& app) {
            if (setup)
                setup(app);
        };
        options.afterFrame = [this](cinder::app::App& app) {
            ++frames;
            if (GLenum error = glGetError(); error != GL_NO_ERROR && firstError == GL_NO_ERROR)
                firstError = error;
            return frame ? frame(app, frames) : false;
        };
        return cinder::app::launch<TrellumeEngineApp>("TrellumeEngineApp", &TrellumeEngineApp::prepareSettings,
                                                      options);
    }
};
