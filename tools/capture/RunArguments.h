#pragma once
// What the capture and frame_bench runs take from their command lines, read and checked alike,
// and how they end when stopped early.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <signal.h>

#include "FrameMath.h"
#include "SteppedRun.h"
#include "TrellumeEngineApp.h"

// A whole number in the int range and nothing after it.
inline std::optional<int> readInt(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// WxH, both whole numbers of at least 1 in the int range: a width that does not fit is no
// smaller width.
inline std::optional<glm::ivec2> readSize(std::string_view text)
{
    const auto x = text.find('x');
    if (x == std::string_view::npos)
        return std::nullopt;
    const std::optional<int> width = readInt(text.substr(0, x)), height = readInt(text.substr(x + 1));
    if (!width || !height || *width < 1 || *height < 1)
        return std::nullopt;
    return glm::ivec2(*width, *height);
}

// A whole number of at least 1.
inline std::optional<int> readCount(std::string_view text)
{
    const std::optional<int> count = readInt(text);
    return count && *count >= 1 ? count : std::nullopt;
}

// A finite number of seconds and nothing after it.
inline std::optional<double> readSeconds(const std::string& text)
{
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

// A show time: a finite number of seconds of at least 0 (-0 is 0), with the text it was given as.
inline std::optional<Time> readTime(const std::string& text)
{
    const std::optional<double> seconds = readSeconds(text);
    if (!seconds || *seconds < 0)
        return std::nullopt;
    return Time{*seconds + 0.0, text};
}

inline std::string sizeText(glm::ivec2 size) { return std::to_string(size.x) + "x" + std::to_string(size.y); }

// Why the renderer makes no targets for a window of this size with these switches, if it makes none.
inline std::optional<std::string> undrawable(glm::ivec2 size, const TargetSwitches& targets)
{
    if (targetsFit(computeTargetSizes(size, targets.highQuality, targets.aoMode), std::numeric_limits<int>::max()))
        return std::nullopt;
    return "a " + sizeText(size) + " picture cannot be drawn: the smallest is " +
           sizeText(smallestTargetWindow(targets.highQuality, targets.aoMode));
}

// Why the run is refused for the frames it would draw on its clock, if it is: a clock that
// never arrives, or one that takes too long to.
inline std::optional<std::string> tooManyFrames(const std::vector<Time>& times, double step, std::uint64_t framesAt)
{
    if (framesNeeded(times, step, framesAt, kMaxFrames) <= kMaxFrames)
        return std::nullopt;
    return "the run would need " + framesEstimate(times, step, framesAt) + " frames (at most " +
           std::to_string(kMaxFrames) + ")";
}

// The show times in the order the clock reaches them.
inline void sortTimes(std::vector<Time>& times)
{
    std::stable_sort(times.begin(), times.end(), [](const Time& a, const Time& b) { return a.seconds < b.seconds; });
}

// SIGINT, SIGTERM and SIGHUP end a run after the frame being drawn, so that what it has written
// stays whole. Made before the window layer starts, which then leaves them alone (it takes only
// signals nothing handles); a second signal acts as it would without.
class StopSignals {
public:
    StopSignals()
    {
        struct sigaction action {};
        action.sa_handler = [](int signal) { sReceived = signal; };
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaction(signal, &action, nullptr);
    }

    // The signal that asked the run to stop; 0 while none has.
    static int received() { return sReceived; }

    // The status of a run that ended before its last time: 128 + the signal's number, as a shell
    // reports a process a signal ended, or 1.
    static int stoppedStatus() { return sReceived != 0 ? 128 + sReceived : 1; }

private:
    static inline volatile std::sig_atomic_t sReceived = 0;
};
