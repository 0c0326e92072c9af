// A fixed walk through the running demo for recording its GL calls: start-up, three window
// resizes, target rebuilds from the panel and 28 frames across the show, the debug views and
// the pass switches. The clock and every switch are set by this program, so two runs of the same
// build make the same calls; scripts/glcalls.sh records them with apitrace and compares builds.
//   frame_calls        (run from the folder that holds robot.FBX)
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>
#include <epoxy/gl.h>

#include "EngineProbe.h"

namespace {

struct Step {
    double clock;                                          // timer seconds of the frame
    std::vector<std::pair<const char*, const char*>> set;  // panel switches set after the frame
    glm::ivec2 resize{0};                                  // window size after the frame (0: keep)
};

const std::vector<Step> kSteps = {
    // clang-format off
    {0.5, {}},
    {5.0, {}},
    {12.0, {}, {160, 90}},
    {20.0, {}},
    {30.0, {{"AO", "HBAO"}}},
    {42.0, {{"AO blur", "false"}}},
    {45.0, {{"AO", "None"}}},
    {50.0, {{"AO", "SAO"}, {"AO blur", "true"}}},
    {55.0, {{"Light volume", "true"}}},
    {60.0, {{"Bloom", "false"}}},
    {65.0, {{"Shadows", "false"}, {"FXAA", "false"}}},
    {70.0, {{"Fog", "false"}, {"Depth of field", "false"}}},
    {75.0, {{"Rays", "false"}}},
    {80.0, {{"Rays", "true"}}},
    {85.0, {{"Color", "false"}}},
    {90.0, {{"AO view", "true"}}},
    {95.0, {{"Debug view", "true"}}},
    {100.0, {{"Rays", "false"}}},
    {105.0, {{"Rays", "true"}, {"AO", "HBAO"}}},
    {110.0, {{"High quality", "false"}}},
    {115.0, {{"Debug view", "false"}, {"AO view", "false"}, {"Color", "true"}, {"Bloom", "true"}, {"FXAA", "true"},
             {"Fog", "true"}, {"Depth of field", "true"}, {"Shadows", "true"}, {"Light volume", "false"},
             {"High quality", "true"}, {"AO", "SAO"}}},
    {120.0, {}, {96, 54}},
    {125.0, {}},
    {150.0, {}},
    {180.0, {}},
    {200.0, {}, {128, 72}},
    {250.0, {}},
    {320.0, {}},
    // clang-format on
};

// Resizes the window and hands the new size to the app at once, so the rebuild lands after
// the same frame on every run (the window event would come whenever the X server sends it).
void resizeNow(cinder::app::App& app, glm::ivec2 size)
{
    SDL_SetWindowSize(app.nativeWindow(), size.x, size.y);
    for (int i = 0; i < 50; ++i) {
        SDL_PumpEvents();
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(app.nativeWindow(), &w, &h);
        if (w == size.x && h == size.y)
            break;
        SDL_Delay(10);
    }
    SDL_Delay(50);
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_WINDOWEVENT);
    app.windowSized();
}

}  // namespace

int main()
{
    std::size_t next = 0;
    bool failed = false;
    double clock = kSteps.front().clock;
    cinder::app::LaunchOptions options;
    options.windowSize = glm::ivec2(128, 72);
    options.fullScreen = false;
    options.hidden = true;
    options.clock = [&] { return clock; };
    options.afterFrame = [&](cinder::app::App& app) {
        const Step& step = kSteps[next];
        for (const auto& [label, value] : step.set)
            if (!EngineProbe(app).params()->setValue(label, value)) {
                std::fprintf(stderr, "frame_calls: cannot set '%s'\n", label);
                failed = true;
            }
        if (step.resize.x > 0)
            resizeNow(app, step.resize);
        if (++next == kSteps.size())
            return false;
        clock = kSteps[next].clock;
        return !failed;
    };
    const int status =
        cinder::app::launch<TrellumeEngineApp>("TrellumeEngineApp", &TrellumeEngineApp::prepareSettings, options);
    std::printf("frame_calls: %zu frames\n", next);
    return status != 0 || failed || next != kSteps.size() ? 1 : 0;
}
