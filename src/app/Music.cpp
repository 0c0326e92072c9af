/*
 * Starts the sound library, opens the music stream and keeps its playback in line with the
 * application's Sound switch. The `playing` flag that the caller owns is what `start` and
 * `applySwitch` compare the switch against, so `start` must run before the first `applySwitch`.
 * `stop` only halts the stream. The `TrellumeEngineApp` wrappers at the end pass in the
 * process-wide library and the app's own stream, switch and flag.
 */
#include "Music.h"

#include "TrellumeEngineApp.h"
#include "platform/Log.h"

namespace audio = cinder::audio;

namespace music {

// A version mismatch or a failed init only marks the result false; the remaining steps still run,
// so the caller decides what a false means.
bool start(audio::Library& library, audio::StreamHandle& stream, bool sound, bool& playing)
{
    bool usable = true;
    const audio::Version version = library.getVersion();
    if (!audio::isSupported(version)) {
        const audio::Version built = audio::builtVersion();
        CI_LOG_E("sound runtime " << version.major << "." << version.minor << "." << version.patch
                                  << " does not match the " << built.major << "." << built.minor << "." << built.patch
                                  << " this program was built with");
        usable = false;
    }
    // Driver, output and buffer size are set before `init`, which takes the mix rate and the
    // channel count.
    library.setDriver(audio::kDefaultDriver);
    library.setOutput(audio::Output::System);
    library.setBufferSize(kBufferMs);
    if (!library.init(kMixRate, kSoftwareChannels, 0)) {
        // After a failed init the library is closed, and the stream is still requested below.
        library.close();
        usable = false;
    }
    // Opened whatever the checks found: without a stream the show simply runs silent.
    stream = library.streamOpenFile(kTrackFile, kStreamMode, 0);
    // `playing` turns true with sound on even when no stream opened. A later switch-off then only
    // clears the flag, because every stream call checks the handle first.
    if (sound) {
        if (stream)
            library.streamPlay(kChannel, stream);
        playing = true;
    }
    return usable;
}

void applySwitch(audio::Library& library, audio::StreamHandle stream, bool sound, bool& playing)
{
    // Equal values mean no change. A single press of the key therefore leads to exactly one stop
    // or one play, however many frames call this.
    if (sound == playing)
        return;
    if (playing) {
        if (stream)
            library.streamStop(stream);
        playing = false;
    } else {
        if (stream)
            library.streamPlay(kChannel, stream);
        playing = true;
    }
}

void stop(audio::Library& library, audio::StreamHandle stream)
{
    // The stream stays open and the library running: both end with the process.
    if (stream)
        library.streamStop(stream);
}

}  // namespace music

void TrellumeEngineApp::startMusic()
{
    // A false result ends the program, although the track may already be playing.
    if (!music::start(audio::library(), mMusicStream, mSound, mSoundPlaying))
        quitWithError();
}

void TrellumeEngineApp::applySoundSwitch()
{
    music::applySwitch(audio::library(), mMusicStream, mSound, mSoundPlaying);
}

void TrellumeEngineApp::stopMusic() { music::stop(audio::library(), mMusicStream); }
