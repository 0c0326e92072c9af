// The engine's music calls, in order and with their values, against a recording library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Music.h"
#include "RecordingSoundLibrary.h"

using Calls = std::vector<std::string>;

namespace {

const Calls kSettings = {"getVersion", "setDriver -1", "setOutput system", "setBufferSize 50", "init 44100 2 0"};

Calls join(Calls head, const Calls& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

TEST(Music, StartUp)
{
    const cinder::audio::Version tooOld{3, 6, 0};
    struct Case {
        const char* name;
        cinder::audio::Version version;
        bool initSucceeds, fileOpens, sound;
        Calls calls;
        bool usable, playing, stream;
    };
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
        EXPECT_EQ(music::start(library, stream, c.sound, playing), c.usable);
        EXPECT_EQ(library.calls, c.calls);
        EXPECT_EQ(playing, c.playing);
        EXPECT_EQ(stream, c.stream ? library.stream : nullptr);
    }
}

TEST(Music, SoundSwitch)
{
    RecordingSoundLibrary library;
    const cinder::audio::StreamHandle stream = library.stream;
    bool sound = true, playing = true;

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
