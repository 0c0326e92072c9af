// The engine's music calls, in order and with their values, against a recording library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Music.h"
#include "RecordingSoundLibrary.h"
#include "TempDir.h"
#include "ToneMp3.h"
#include "platform/Log.h"

using Calls = std::vector<std::string>;

namespace {

// Calls every start-up case expects first, before the ones that depend on the outcome.
const Calls kSettings = {"getVersion", "setDriver -1", "setOutput system", "setBufferSize 50", "init 44100 2 0"};

// head is taken by value, so kSettings is copied and never changed.
Calls join(Calls head, const Calls& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

TEST(Music, StartUp)
{
    const cinder::audio::Version tooOld{3, 6, 0};
    // Per case: the version the library reports and whether init and the file open succeed, then
    // the expected call log, return value, playing flag, and whether the stream is kept.
    struct Case {
        const char* name;
        cinder::audio::Version version;
        bool initSucceeds, fileOpens, sound;
        Calls calls;
        bool usable, playing, stream;
    };
    // The stream-open call as the recording library logs it.
    const std::string open = "streamOpenFile zemplo4.mp3 0x130 0";
    const Case cases[] = {
        {"plays", cinder::audio::builtVersion(), true, true, true, join(kSettings, {open, "streamPlay 0 track"}), true,
         true, true},
        {"wrong version: quit, but the rest still runs", tooOld, true, true, true,
         join(kSettings, {open, "streamPlay 0 track"}), false, true, true},
        {"init fails: close, quit, the rest still runs", cinder::audio::builtVersion(), false, false, true,
         join(kSettings, {"close", open}), false, true, false},
        {"missing track: silent, no call with a null stream", cinder::audio::builtVersion(), true, false, true,
         join(kSettings, {open}), true, true, false},
        {"sound off: opened, not played", cinder::audio::builtVersion(), true, true, false, join(kSettings, {open}),
         true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSoundLibrary library;
        library.version = c.version;
        library.initSucceeds = c.initSucceeds;
        library.fileOpens = c.fileOpens;
        cinder::audio::StreamHandle stream = nullptr;
        bool playing = false;
        // A wrong version or a failed init makes start return false, yet the track is still
        // opened, and playing follows the sound switch even when no stream opened.
        EXPECT_EQ(music::start(library, stream, c.sound, playing), c.usable);
        EXPECT_EQ(library.calls, c.calls);
        EXPECT_EQ(playing, c.playing);
        // stream receives the library's handle only when the open succeeded; otherwise it stays
        // null.
        EXPECT_EQ(stream, c.stream ? library.stream : nullptr);
    }
}

TEST(Music, SoundSwitch)
{
    RecordingSoundLibrary library;
    const cinder::audio::StreamHandle stream = library.stream;
    bool sound = true, playing = true;

    // applySwitch calls the library only when sound and playing disagree, then sets playing to
    // match; over the four calls here that is one stop and one play.
    music::applySwitch(library, stream, sound, playing);
    EXPECT_TRUE(library.calls.empty()) << "no change, no call";

    sound = false;
    music::applySwitch(library, stream, sound, playing);
    EXPECT_FALSE(playing);
    music::applySwitch(library, stream, sound, playing);  // the next frame changes nothing
    sound = true;
    music::applySwitch(library, stream, sound, playing);
    EXPECT_TRUE(playing);
    EXPECT_EQ(library.calls, (Calls{"streamStop track", "streamPlay 0 track"}));
}

TEST(Music, SwitchAndShutdownWithoutAStreamCallNothing)
{
    RecordingSoundLibrary library;
    bool playing = true;
    // Without a stream, the flag still follows the switch but no library call is made.
    music::applySwitch(library, nullptr, false, playing);
    EXPECT_FALSE(playing);
    music::applySwitch(library, nullptr, true, playing);
    EXPECT_TRUE(playing);
    music::stop(library, nullptr);
    EXPECT_TRUE(library.calls.empty());
}

TEST(Music, ShutdownStopsTheStreamAndNothingElse)
{
    RecordingSoundLibrary library;
    music::stop(library, library.stream);
    EXPECT_EQ(library.calls, Calls{"streamStop track"});
}

namespace {

// One second of 16-bit stereo PCM at 44.1 kHz in a WAV file.
std::vector<unsigned char> wavFile(const std::function<double(double)>& signal)
{
    // 44100 frames, with each sample written twice so that left and right are equal.
    constexpr int kRate = 44100;
    std::vector<std::int16_t> samples;
    for (int i = 0; i < kRate; ++i)
        samples.insert(samples.end(), 2, std::int16_t(std::lround(signal(double(i) / kRate))));
    // dataBytes = 44100 × 2 channels × 2 bytes = 176400; the RIFF size adds the 36 header bytes
    // that follow it.
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    std::vector<unsigned char> file;
    const auto text = [&](const char* s) { file.insert(file.end(), s, s + 4); };
    // Writes the value little-endian in the given number of bytes, the byte order WAV uses.
    const auto number = [&](std::uint32_t value, int bytes) {
        for (int b = 0; b < bytes; ++b)
            file.push_back(static_cast<unsigned char>(value >> (8 * b)));
    };
    text("RIFF");
    number(36 + dataBytes, 4);
    text("WAVE");
    text("fmt ");
    number(16, 4);
    number(1, 2);  // PCM
    number(2, 2);
    number(kRate, 4);
    // Byte rate is rate × 4 and block align is 4: two channels of two bytes each.
    number(kRate * 4, 4);
    number(4, 2);
    number(16, 2);
    text("data");
    number(dataBytes, 4);
    for (const std::int16_t v : samples)
        number(std::uint16_t(v), 2);
    return file;
}

}  // namespace

// Audio of another kind renamed to the track (here a tone fading in, as tracks start) holds
// byte runs that pass for MPEG frames; the real library opens no stream and says why, as for
// any other broken track.
TEST(Music, ATrackOfAnotherKindIsReported)
{
    const double pi = std::acos(-1.0);
    TempDir dir("trellume-music");
    const std::filesystem::path track = dir / music::kTrackFile;
    // The tone's amplitude grows as t³, reaching 8000 at the end of the second.
    tonemp3::writeFile(track, wavFile([&](double t) { return 8000.0 * t * t * t * std::sin(2.0 * pi * 440.0 * t); }));

    auto library = cinder::audio::createSdlLibrary();
    library->setOutput(cinder::audio::Output::NoSound);
    ASSERT_TRUE(library->init(music::kMixRate, music::kSoftwareChannels, 0));
    std::vector<std::string> warnings;
    // Warnings are captured only around the open, and the previous sink is put back before any
    // assertion can end the test.
    const cinder::log::Sink previous = cinder::log::setSink([&](const cinder::log::Record& r) {
        if (r.level == cinder::log::Level::Warning)
            warnings.push_back(r.text);
    });
    const cinder::audio::StreamHandle stream = library->streamOpenFile(track.string(), music::kStreamMode, 0);
    cinder::log::setSink(previous);
    EXPECT_EQ(stream, nullptr) << "it would play as noise or silence";
    // Exactly one warning, naming the track's path, is expected for the refused open.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("cannot stream \"" + track.string() + "\": "), std::string::npos) << warnings[0];
}
