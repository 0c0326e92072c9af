#pragma once
// The clock the capture and frame_bench runs step on, their frame count and capture's progress
// line, free of GL.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// The most frames one run draws: the whole show stepped at 50 per second, and its pictures.
constexpr std::uint64_t kMaxFrames = 20000;

// A picture's file name: its time in milliseconds, however many digits that takes.
inline std::string timeName(double t)
{
    std::string name(std::size_t(std::snprintf(nullptr, 0, "%.3f.png", t)), '\0');
    std::snprintf(name.data(), name.size() + 1, "%.3f.png", t);
    return name;
}

// A time asked for, and how it was written.
struct Time {
    double seconds;
    std::string text;
};

// The clock the demo runs on: from 0 by the step up to each asked time (in order), where
// `framesAt` frames are drawn and the last is kept (capture keeps the second, so that values
// which lag one frame have settled).
class SteppedClock {
public:
    SteppedClock(const std::vector<Time>& times, double step, std::uint64_t framesAt = 2)
        : mTimes(times), mStep(step), mFramesAt(framesAt)
    {
    }

    double now() const { return mClock; }
    bool done() const { return mNext == mTimes.size(); }
    std::size_t pictures() const { return mNext; }
    // The next frame is drawn once more at the asked time the last one was drawn at.
    bool settling() const { return mSettleFrames > 0; }

    // After a frame drawn at now(): the asked time whose picture it is, if it is one.
    std::optional<double> frameDrawn()
    {
        const double target = mTimes[mNext].seconds;
        if (mClock < target) {
            mClock = std::min(mClock + mStep, target);
            return std::nullopt;
        }
        if (++mSettleFrames < mFramesAt)
            return std::nullopt;
        mSettleFrames = 0;
        ++mNext;
        return target;
    }

private:
    const std::vector<Time>& mTimes;
    double mStep;
    std::uint64_t mFramesAt;
    double mClock = 0.0;
    std::size_t mNext = 0;            // the time being approached
    std::uint64_t mSettleFrames = 0;  // frames drawn at it
};

// The frames a run draws, counted on the clock it runs on; past `limit`, only that it is more
// (a clock too large for the step to move never arrives).
inline std::uint64_t framesNeeded(const std::vector<Time>& times, double step, std::uint64_t framesAt,
                                  std::uint64_t limit)
{
    SteppedClock clock(times, step, framesAt);
    std::uint64_t frames = 0;
    while (!clock.done() && frames <= limit) {
        clock.frameDrawn();
        ++frames;
    }
    return frames;
}

// For the message only: about how many frames a run over the limit would take.
inline std::string framesEstimate(const std::vector<Time>& times, double step, std::uint64_t framesAt)
{
    double frames = 0.0, from = 0.0;
    for (const Time& t : times) {
        frames += std::ceil((t.seconds - from) / step) + double(framesAt);
        from = t.seconds;
    }
    char text[64];
    std::snprintf(text, sizeof text, frames < 1e15 ? "%.0f" : "%.3g", frames);
    return text;
}

// A progress line every few seconds while the frames run: how far the clock is, what is written.
class Progress {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr std::chrono::seconds kEvery{2};

    explicit Progress(const std::vector<Time>& times) : mLast(times.back().seconds), mCount(times.size()) {}

    // After each frame, with the wall clock's time: the line due then, if one is.
    std::optional<std::string> frameDrawn(const SteppedClock& clock, TimePoint now)
    {
        if (!mStarted)
            mSince = now;  // the first frame: start-up is over
        mStarted = true;
        if (now - mSince < kEvery)
            return std::nullopt;
        mSince = now;
        char line[128];
        std::snprintf(line, sizeof line, "%.3f of %.3f s, %zu of %zu pictures written", clock.now(), mLast,
                      clock.pictures(), mCount);
        return line;
    }

private:
    double mLast;
    std::size_t mCount;
    bool mStarted = false;
    TimePoint mSince{};
};
