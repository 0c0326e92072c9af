// The capture run's clock: the frames it draws, which of them are pictures, and its progress line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "SteppedRun.h"

namespace {

std::vector<Time> timesOf(const std::vector<double>& seconds)
{
    std::vector<Time> times;
    for (double s : seconds)
        times.push_back({s, std::to_string(s)});
    return times;
}

}  // namespace

// Every frame's clock; the pictures, each the last of the frames at its time (capture keeps the
// second); and the frames that repeat a time, which frame_bench measures.
TEST(CaptureClock, StepsToEachTimeAndKeepsItsLastFrameThere)
{
    const std::vector<Time> times = timesOf({0, 0.5, 2});
    struct Case {
        std::uint64_t framesAt;
        std::vector<double> drawnAt, repeats;
    };
    const Case cases[] = {
        {2, {0, 0, 0, 0.5, 0.5, 0.5, 1.5, 2, 2}, {0, 0.5, 2}},
        {3, {0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1.5, 2, 2, 2}, {0, 0, 0.5, 0.5, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framesAt);
        SteppedClock clock(times, 1.0, c.framesAt);
        std::vector<double> drawnAt, pictures, repeats;
        for (bool repeat = false; !clock.done(); repeat = clock.settling()) {
            drawnAt.push_back(clock.now());
            if (repeat)
                repeats.push_back(clock.now());
            if (const auto picture = clock.frameDrawn())
                pictures.push_back(*picture);
        }
        EXPECT_EQ(drawnAt, c.drawnAt);
        EXPECT_EQ(pictures, (std::vector<double>{0, 0.5, 2}));
        EXPECT_EQ(repeats, c.repeats);
        EXPECT_EQ(framesNeeded(times, 1.0, c.framesAt, kMaxFrames), drawnAt.size());
    }
}

TEST(CaptureClock, CountsFramesUpToTheLimit)
{
    struct Case {
        std::vector<double> times;
        double step;
        std::uint64_t framesAt, limit, frames;
    };
    const Case cases[] = {
        {{0}, 1, 2, 100, 2},
        {{1}, 1, 2, 100, 3},
        {{0, 1}, 1, 2, 100, 5},
        {{0.5, 12}, 5, 2, 100, 8},
        {{2.5}, 1, 2, 100, 5},  // the last step stops at the time
        {{98}, 1, 2, 100, 100},  // exactly the limit
        {{99}, 1, 2, 100, 101},  // one more: the count stops there
        {{1e308}, 1, 2, 100, 101},  // the clock stops moving long before
        {{0}, 1, 4, 100, 4},
        {{10, 20}, 5, 4, 100, 12},
        {{1}, 1, 1000000, 100, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.times.back() << " by " << c.step << ", " << c.framesAt << " there");
        EXPECT_EQ(framesNeeded(timesOf(c.times), c.step, c.framesAt, c.limit), c.frames);
    }
}

// A picture's name holds its time in milliseconds, however long.
TEST(CaptureClock, NamesAPictureByItsTime)
{
    EXPECT_EQ(timeName(0), "0.000.png");
    EXPECT_EQ(timeName(12.0004), "12.000.png");
    EXPECT_EQ(timeName(1e59), "99999999999999997168788049560464200849936328366177157906432.000.png");
    EXPECT_EQ(timeName(1e300).size(), 309u);
}

// A line every two seconds of frames, counted from the first frame, not from the start-up.
TEST(CaptureClock, ReportsProgressEveryTwoSeconds)
{
    const std::vector<Time> times = timesOf({0, 10});
    SteppedClock clock(times, 1.0);
    Progress progress(times);
    using std::chrono::milliseconds;
    const Progress::TimePoint start{};
    const struct {
        int ms;
        bool line;
    } frames[] = {{0, false}, {1999, false}, {2000, true}, {3000, false}, {3999, false}, {4000, true}, {9000, true}};
    std::vector<std::string> lines;
    for (const auto& f : frames) {
        SCOPED_TRACE(f.ms);
        clock.frameDrawn();
        const auto line = progress.frameDrawn(clock, start + milliseconds(f.ms));
        EXPECT_EQ(line.has_value(), f.line);
        if (line)
            lines.push_back(*line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"1.000 of 10.000 s, 1 of 2 pictures written",
                                               "4.000 of 10.000 s, 1 of 2 pictures written",
                                               "5.000 of 10.000 s, 1 of 2 pictures written"}));
}
