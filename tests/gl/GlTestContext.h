#pragma once
// Runs a test body with a small hidden window's GL context current, and collects log records.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/App.h"
#include "platform/Log.h"

namespace gltest {

struct BareApp : cinder::app::App {};

// The body runs after set-up; the loop is skipped.
inline void withGl(const std::function<void()>& body, glm::ivec2 windowSize = {64, 64})
{
    cinder::app::LaunchOptions options;
    options.windowSize = windowSize;
    options.fullScreen = false;
    options.hidden = true;
    options.afterSetup = [&](cinder::app::App& app) {
        body();
        app.quit();
    };
    ASSERT_EQ(cinder::app::launch<BareApp>("gl test", nullptr, options), 0) << "no GL 4.3 context";
}

class LogCapture {
public:
    LogCapture()
    {
        mPrevious = cinder::log::setSink([this](const cinder::log::Record& r) { records.push_back(r); });
    }
    ~LogCapture() { cinder::log::setSink(mPrevious); }
    int count(cinder::log::Level level) const
    {
        int n = 0;
        for (const auto& r : records)
            n += r.level == level;
        return n;
    }
    std::vector<cinder::log::Record> records;

private:
    cinder::log::Sink mPrevious;
};

}  // namespace gltest
