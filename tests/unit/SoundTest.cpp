// The real stream layer: libmpg123 decoding and SDL output on the dummy driver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "ToneMp3.h"
#include "platform/Log.h"
#include "platform/Sound.h"

namespace audio = cinder::audio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void writeBytes(const fs::path& path, const std::vector<unsigned char>& bytes) { tonemp3::writeFile(path, bytes); }

// Polls until `done` holds or a generous deadline passes; the deadline only guards a hang.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::unique_ptr<audio::Library> startDummy()
{
    auto library = audio::createSdlLibrary();
    library->setOutput(audio::Output::NoSound);
    library->setBufferSize(50);
    EXPECT_TRUE(library->init(44100, 2, 0));
    return library;
}

}  // namespace

TEST(Mp3Decoder, DecodesToStereoAtTheMixingRate)
{
    struct Case {
        const char* name;
        tonemp3::Tone tone;
    };
    const Case cases[] = {
        {"stereo 44.1 kHz", {2.0, 44100, 2, 440.0, 0.0, 128}},
        {"stereo 48 kHz, resampled", {1.5, 48000, 2, 440.0, 0.0, 128}},
        {"mono 22.05 kHz, doubled", {1.0, 22050, 1, 330.0, 0.0, 64}},
    };
    const TempDir dir("trellume-sound");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "tone.mp3";
        tonemp3::write(path, c.tone);

        audio::Mp3Decoder decoder;
        std::string error;
        ASSERT_TRUE(decoder.open(path.string(), 44100, 0, &error)) << error;
        EXPECT_EQ(decoder.info().sampleRate, c.tone.rate);
        EXPECT_EQ(decoder.info().channels, c.tone.channels);
        EXPECT_NEAR(double(decoder.info().lengthMs), c.tone.seconds * 1000.0, 30.0);

        std::vector<std::int16_t> chunk(2 * 4096);
        size_t total = 0, got = 0;
        double energy = 0.0;
        bool channelsEqual = true;
        while ((got = decoder.read(chunk.data(), 4096)) > 0) {
            for (size_t i = 0; i < got; ++i) {
                energy += double(chunk[2 * i]) * chunk[2 * i];
                channelsEqual = channelsEqual && chunk[2 * i] == chunk[2 * i + 1];
            }
            total += got;
        }
        EXPECT_NEAR(double(total), c.tone.seconds * 44100.0, 0.01 * 44100.0);
        EXPECT_GT(energy / double(total), 1000.0 * 1000.0) << "the tone decodes to silence";
        EXPECT_EQ(channelsEqual, c.tone.channels == 1);

        ASSERT_TRUE(decoder.rewind());
        EXPECT_EQ(decoder.read(chunk.data(), 4096), 4096u);
    }
}

TEST(Mp3Decoder, TrackCutMidwayPlaysWhatIsThere)
{
    const TempDir dir("trellume-sound");
    std::vector<unsigned char> bytes = tonemp3::encode({2.0, 44100, 2, 440.0, 0.0, 128});
    bytes.resize(bytes.size() / 2 + 101);  // the last frame ends half-way
    writeBytes(dir / "cut.mp3", bytes);

    audio::Mp3Decoder decoder;
    ASSERT_TRUE(decoder.open((dir / "cut.mp3").string(), 44100));
    std::vector<std::int16_t> chunk(2 * 4096);
    size_t total = 0, got = 0;
    while ((got = decoder.read(chunk.data(), 4096)) > 0)
        total += got;
    EXPECT_NEAR(double(total), 1.0 * 44100.0, 0.05 * 44100.0);
    EXPECT_EQ(decoder.read(chunk.data(), 4096), 0u) << "the end stays the end";
}

TEST(Mp3Decoder, ByteLimitStopsEarly)
{
    const TempDir dir("trellume-sound");
    const std::vector<unsigned char> bytes = tonemp3::encode({2.0, 44100, 2, 440.0, 0.0, 128});
    writeBytes(dir / "tone.mp3", bytes);
    audio::Mp3Decoder decoder;
    ASSERT_TRUE(decoder.open((dir / "tone.mp3").string(), 44100, std::int64_t(bytes.size() / 4)));
    std::vector<std::int16_t> chunk(2 * 4096);
    size_t total = 0, got = 0;
    while ((got = decoder.read(chunk.data(), 4096)) > 0)
        total += got;
    EXPECT_NEAR(double(total), 0.5 * 44100.0, 0.1 * 44100.0);  // less the tag frame and the encoder delay
}

TEST(SoundLibrary, BadFilesOpenNoStream)
{
    const TempDir dir("trellume-sound");
    const std::vector<unsigned char> good = tonemp3::encode({1.0, 44100, 2, 440.0, 0.0, 128});
    std::vector<unsigned char> noise(64 * 1024);
    unsigned state = 12345;
    for (auto& b : noise)
        b = (state = state * 1103515245u + 12345u) >> 24;
    std::vector<unsigned char> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    wav.resize(44 + 44100, 0x55);

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool create = true;
    };
    const Case cases[] = {
        {"missing", {}, false},
        {"empty", {}},
        {"truncated inside the tag frame", {good.begin(), good.begin() + 100}},
        {"truncated inside the first audio frame", {good.begin(), good.begin() + 600}},
        {"text", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'm', 'p', '3', '\n'}},
        {"random bytes", noise},
        {"wave file", wav},
    };
    auto library = startDummy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "bad.mp3";
        fs::remove(path);
        if (c.create)
            writeBytes(path, c.bytes);

        audio::Mp3Decoder decoder;
        std::string error;
        EXPECT_FALSE(decoder.open(path.string(), 44100, 0, &error));
        EXPECT_FALSE(error.empty());

        const audio::StreamHandle stream = library->streamOpenFile(path.string(), 0x130, 0);
        EXPECT_EQ(stream, nullptr);
    }
    // A directory is no track either.
    EXPECT_EQ(library->streamOpenFile((dir / "").string(), 0x130, 0), nullptr);
}

TEST(SoundLibrary, CallsWithoutAStreamAreHarmless)
{
    auto library = audio::createSdlLibrary();
    const TempDir dir("trellume-sound");
    tonemp3::write(dir / "tone.mp3", {0.5, 44100, 2, 440.0, 0.0, 128});
    EXPECT_EQ(library->streamOpenFile((dir / "tone.mp3").string(), 0x130, 0), nullptr) << "not started";

    ASSERT_TRUE(library->init(44100, 2, 0));
    const audio::StreamHandle stale = library->streamOpenFile((dir / "tone.mp3").string(), 0x130, 0);
    ASSERT_NE(stale, nullptr);
    library->close();  // frees the stream: its handle is stale from here

    for (const audio::StreamHandle handle : {audio::StreamHandle(nullptr), stale}) {
        EXPECT_EQ(library->streamPlay(0, handle), -1);
        EXPECT_FALSE(library->streamStop(handle));
        EXPECT_EQ(library->streamGetTime(handle), 0);
        EXPECT_EQ(library->streamGetInfo(handle).sampleRate, 0);
        library->streamClose(handle);
    }
}

TEST(SoundLibrary, PlaysStopsAndResumesInRealTime)
{
    const TempDir dir("trellume-sound");
    tonemp3::write(dir / "tone.mp3", {3.0, 44100, 2, 440.0, 0.0, 128});
    auto library = startDummy();
    const audio::StreamHandle stream = library->streamOpenFile((dir / "tone.mp3").string(), 0x130, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_NEAR(double(library->streamGetInfo(stream).lengthMs), 3000.0, 30.0);
    EXPECT_EQ(library->streamGetTime(stream), 0);

    EXPECT_EQ(library->streamPlay(2, stream), -1) << "only channels 0 and 1 exist";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(library->streamPlay(0, stream), 0);
    ASSERT_TRUE(waitFor([&] { return library->streamGetTime(stream) >= 300; }));
    // The dummy output consumes the stream at the pace of the clock, not as fast as it decodes.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GT(elapsed, 150ms);

    ASSERT_TRUE(library->streamStop(stream));
    std::this_thread::sleep_for(200ms);
    const std::int64_t stopped = library->streamGetTime(stream);
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(library->streamGetTime(stream) - stopped, 20) << "a stopped stream stays where it is";

    // Playing again resumes at the same place instead of starting over.
    const std::int64_t before = library->streamGetTime(stream);
    ASSERT_EQ(library->streamPlay(0, stream), 0);
    ASSERT_TRUE(waitFor([&] { return library->streamGetTime(stream) != before; }));
    EXPECT_GT(library->streamGetTime(stream), before);
    library->streamClose(stream);
    EXPECT_EQ(library->streamGetTime(stream), 0);
}

// Music from a device opened at another rate than the one it is decoded at plays at the wrong
// speed and pitch, out of step with the show. SDL's disk driver writes what the device plays to
// a file: played back at the rate the device reports, each tone must keep its pitch, in each
// channel: the stereo tones' right channel sits a fifth above the left, so a track played as mono
// (its left in both channels) shows.
TEST(SoundLibrary, OutputPlaysEveryTrackAtItsOwnPitch)
{
    const tonemp3::Tone tones[] = {
        {1.5, 44100, 2, 440.0, 0.0, 128},
        {1.5, 48000, 2, 440.0, 0.0, 128},
        {1.5, 22050, 1, 330.0, 0.0, 64},
    };
    const TempDir dir("trellume-sound");
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    const std::string previousDriver = driver ? driver : "";
    for (const tonemp3::Tone& tone : tones) {
        SCOPED_TRACE(tone.rate);
        tonemp3::write(dir / "tone.mp3", tone);
        const fs::path played = dir / "played.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "5", 1);  // milliseconds per buffer: faster than real time
        auto library = audio::createSdlLibrary();
        const bool started = library->init(44100, 2, 0);
        if (previousDriver.empty())
            unsetenv("SDL_AUDIODRIVER");
        else
            setenv("SDL_AUDIODRIVER", previousDriver.c_str(), 1);
        ASSERT_TRUE(started);
        const int rate = library->getOutputRate();
        EXPECT_EQ(rate, 44100);
        const audio::StreamHandle stream = library->streamOpenFile((dir / "tone.mp3").string(), 0x130, 0);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(library->streamPlay(0, stream), 0);
        ASSERT_TRUE(waitFor([&] { return library->streamGetTime(stream) >= 1400; }));
        library->close();

        // Upward zero crossings of each channel of 16-bit stereo frames over one second, from just
        // after the track set in (the device plays silence until the stream starts).
        const std::string raw = fileBytes(played);
        std::vector<std::int16_t> samples(raw.size() / sizeof(std::int16_t));
        std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(std::int16_t));
        std::size_t onset = 0;
        while (onset < samples.size() / 2 && samples[2 * onset] == 0)
            ++onset;
        const std::size_t from = onset + std::size_t(rate) / 20, to = from + std::size_t(rate);
        ASSERT_LE(to, samples.size() / 2) << "the device played too little";
        auto crossings = [&](std::size_t channel) {
            int count = 0;
            for (std::size_t i = from + 1; i < to; ++i)
                count += samples[2 * (i - 1) + channel] < 0 && samples[2 * i + channel] >= 0;
            return count;
        };
        const double right = tone.channels == 2 ? 1.5 * tone.frequency : tone.frequency;
        EXPECT_NEAR(crossings(0), tone.frequency, 0.01 * tone.frequency) << "Hz heard at the device's rate, left";
        EXPECT_NEAR(crossings(1), right, 0.01 * right) << "Hz heard at the device's rate, right";
    }
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
}

TEST(SoundLibrary, TrackStopsAtItsEndAndPlayStartsItOver)
{
    const TempDir dir("trellume-sound");
    tonemp3::write(dir / "short.mp3", {0.3, 44100, 2, 440.0, 0.0, 128});
    auto library = startDummy();
    const audio::StreamHandle stream = library->streamOpenFile((dir / "short.mp3").string(), 0x130, 0);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(library->streamPlay(audio::kFreeChannel, stream), 0);
    // The end is the moment the whole decoded track has gone out; waiting for it, not for a
    // while, keeps a starved audio thread from failing the test.
    audio::Mp3Decoder decoder;
    ASSERT_TRUE(decoder.open((dir / "short.mp3").string(), 44100));
    std::vector<std::int16_t> chunk(2 * 4096);
    std::int64_t frames = 0;
    for (std::size_t got; (got = decoder.read(chunk.data(), 4096)) > 0;)
        frames += std::int64_t(got);
    const std::int64_t end = frames * 1000 / 44100;
    EXPECT_NEAR(double(end), 300.0, 30.0);
    ASSERT_TRUE(waitFor([&] { return library->streamGetTime(stream) == end; }));

    // Play while the last chunk is still going out only resumes; play once the end is reached
    // starts over.
    ASSERT_TRUE(waitFor([&] {
        EXPECT_EQ(library->streamPlay(0, stream), 0);
        return library->streamGetTime(stream) < end;
    }));
}

TEST(SoundLibrary, SystemOutputFallsBackToTheDummyDriver)
{
    std::vector<cinder::log::Record> records;
    const cinder::log::Sink previous =
        cinder::log::setSink([&](const cinder::log::Record& r) { records.push_back(r); });
    // A driver that does not exist stands in for a machine without sound.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    auto library = audio::createSdlLibrary();
    const bool started = library->init(44100, 2, 0);
    unsetenv("SDL_AUDIODRIVER");
    cinder::log::setSink(previous);

    ASSERT_TRUE(started);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, cinder::log::Level::Warning);
    EXPECT_NE(records[0].text.find("dummy"), std::string::npos);

    const TempDir dir("trellume-sound");
    tonemp3::write(dir / "tone.mp3", {1.0, 44100, 2, 440.0, 0.0, 128});
    const audio::StreamHandle stream = library->streamOpenFile((dir / "tone.mp3").string(), 0x130, 0);
    ASSERT_EQ(library->streamPlay(0, stream), 0);
    EXPECT_TRUE(waitFor([&] { return library->streamGetTime(stream) >= 100; }));
}

TEST(SoundLibrary, BufferIsThePowerOfTwoNearestTheLatency)
{
    struct Case {
        int rate, milliseconds;
        int frames;
    };
    const Case cases[] = {
        // clang-format off
        {44100, 50, 2048},       // the demo's: 2205 frames, nearer the lower power
        {48000, 80, 4096},       // 3840, nearer the upper one
        {44100, 100, 4096},      // 4410
        {22050, 17, 256},        // 374: just below the midpoint of 256 and 512
        {22050, 18, 512},        // 396: just above it
        {48000, 64, 2048},       // 3072: a tie takes the smaller, shorter delay
        {8000, 128, 1024},       // exact powers
        {25600, 10, 256},
        {32768, 1000, 32768},
        {44100, 1, 256},         // short latencies get the smallest buffer
        {44100, 0, 256},
        {44100, -5, 256},
        {192000, 1000, 32768},   // long ones the largest
        {48000, 60000, 32768},   // a minute
        // clang-format on
    };
    for (const Case& c : cases)
        EXPECT_EQ(audio::bufferFrames(c.rate, c.milliseconds), c.frames)
            << c.rate << " Hz, " << c.milliseconds << " ms";
}

TEST(SoundLibrary, RuntimeVersionCheck)
{
    const audio::Version built = audio::builtVersion();
    struct Case {
        audio::Version runtime;
        bool supported;
    };
    const Case cases[] = {
        {built, true},
        {{built.major, built.minor, built.patch + 1}, true},
        {{built.major, built.minor + 1, 0}, true},
        {{built.major + 1, 0, 0}, false},
        {{built.major, built.minor, built.patch - 1}, false},
        {{built.major, built.minor - 1, 99}, false},
        {{3, 6, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(audio::isSupported(c.runtime), c.supported)
            << c.runtime.major << "." << c.runtime.minor << "." << c.runtime.patch;
    EXPECT_TRUE(audio::isSupported(audio::createSdlLibrary()->getVersion()));
}
