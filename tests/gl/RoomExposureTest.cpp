// The room scenes as a viewer sees them: the generated wall and slide pictures must suit the
// lighting (every light volume adds the wall picture again, and the bloom flares whatever
// comes out bright), so the picture neither clips to white nor sinks into black, and the walls
// keep their detail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "EngineHarness.h"
#include "platform/Image.h"

using namespace cinder;

namespace {

struct Exposure {
    double clippedShare = 0;  // pixels with every channel at 245 or more
    double mean = 0;          // of all channels, 0 to 255
    double detail = 0;        // mean step between horizontal neighbours' grey, 0 to 255
};

// Over the rows between the letterbox bands (20 % to 80 % of the height).
Exposure measurePicture(const Surface8u& s)
{
    const int top = s.getHeight() / 5, bottom = s.getHeight() * 4 / 5;
    std::size_t clipped = 0, count = 0;
    double sum = 0, steps = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < s.getWidth(); ++x) {
            const std::uint8_t* p = s.row(y) + std::size_t(x) * s.getChannels();
            clipped += std::min({p[0], p[1], p[2]}) >= 245;
            sum += p[0] + p[1] + p[2];
            if (x > 0) {
                const std::uint8_t* left = p - s.getChannels();
                steps += std::abs(p[0] + p[1] + p[2] - left[0] - left[1] - left[2]) / 3.0;
            }
            ++count;
        }
    const double rows = double(bottom - top);
    return {double(clipped) / double(count), sum / (3.0 * double(count)), steps / (rows * (s.getWidth() - 1))};
}

}  // namespace

// Times at full fade: the opening room with its two slides, and the habitat scene with its
// text slide over the room and the character.
TEST(RoomExposure, RoomScenesNeitherClipNorGoDark)
{
    const double times[] = {24, 30, 104, 108, 118};
    constexpr double kStep = 4.0;  // seconds of demo time per frame on the way
    std::map<double, Exposure> seen;
    std::size_t next = 0;
    int settle = 0;

    EngineRun run;
    run.size = {320, 180};
    run.frame = [&](app::App& app, int) {
        const double target = times[next];
        if (run.clock < target) {
            run.clock = std::min(run.clock + kStep, target);
            return true;
        }
        // A second frame at the time, as the fade and the programs' clocks lag one frame.
        if (++settle < 2)
            return true;
        settle = 0;
        seen[target] = measurePicture(app.copyWindowSurface());
        return ++next < std::size(times);
    };
    ASSERT_EQ(run.run(), 0);
    EXPECT_EQ(run.firstError, GLenum(GL_NO_ERROR));
    ASSERT_EQ(seen.size(), std::size(times));
    for (const auto& [t, e] : seen) {
        SCOPED_TRACE(testing::Message() << "at " << t << " s");
        EXPECT_LE(e.clippedShare, 0.10);
        EXPECT_GE(e.mean, 40.0);
        // Flat fog over a black or a white wall steps by about half a level; the walls by two.
        EXPECT_GE(e.detail, 1.0);
    }
}
