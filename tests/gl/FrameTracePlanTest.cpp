// The engine's own check of its passes against the frame plan: a pass that samples an image its
// plan entry does not read, or draws into one it does not write, is logged as an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineHarness.h"
#include "platform/Log.h"
#include "platform/Params.h"

using namespace cinder;

TEST(FrameTracePlan, NoPassTouchesAnImageItsPlanEntryDoesNotList)
{
    std::vector<std::string> drift;
    const log::Sink previous = log::setSink([&](const log::Record& record) {
        if (record.level == log::Level::Error && record.text.find("plan entry") != std::string::npos)
            drift.push_back(record.text);
    });
    // Each frame flips one more switch, so every variant of every pass runs once: the three AO
    // modes with and without blur, bloom off, no rays, no shadows, the views and the wireframes.
    const std::vector<std::pair<const char*, const char*>> settings = {
        // clang-format off
        {"AO", "HBAO"}, {"AO blur", "false"}, {"AO", "None"}, {"AO", "SAO"}, {"AO blur", "true"},
        {"Light volume", "true"}, {"Bloom", "false"}, {"Shadows", "false"}, {"Fog", "false"},
        {"Depth of field", "false"}, {"Main Light", "false"}, {"Rays", "false"}, {"Color", "false"},
        {"AO view", "true"}, {"Debug view", "true"}, {"Rays", "true"}, {"Main Light", "true"},
        // clang-format on
    };
    EngineRun run;
    run.size = {96, 54};
    run.clock = 42.0;  // scene 9: the ship, the meteor and the main light on
    std::size_t next = 0;
    run.frame = [&](app::App& app, int) {
        if (next == settings.size())
            return false;
        EXPECT_TRUE(EngineProbe(app).params()->setValue(settings[next].first, settings[next].second));
        ++next;
        run.clock += 0.5;
        return true;
    };
    EXPECT_EQ(run.run(), 0);
    log::setSink(previous);
    EXPECT_EQ(next, settings.size());
    EXPECT_EQ(run.firstError, GLenum(GL_NO_ERROR));
    for (const std::string& text : drift)
        ADD_FAILURE() << text;
}
