#pragma once
// The music beside the show, over the sound library. The application calls these from its
// constructor, update and destructor; they take the library so tests can record the calls.
#include "platform/Sound.h"

namespace music {

inline constexpr const char* kTrackFile = "zemplo4.mp3";  // relative to the working directory
inline constexpr int kMixRate = 44100;
inline constexpr int kSoftwareChannels = 2;
inline constexpr int kBufferMs = 50;
inline constexpr unsigned kStreamMode =
    cinder::audio::kMode16Bits | cinder::audio::kModeSigned | cinder::audio::kModeMono;  // 0x130
inline constexpr int kChannel = 0;

// Starts the library, opens the track and, with sound on, plays it. False when the library cannot
// be used, which the caller answers with a quit; the track is opened and played either way.
bool start(cinder::audio::Library& library, cinder::audio::StreamHandle& stream, bool sound, bool& playing);

// Brings the stream in line with the Sound switch: one stop or play when they differ.
void applySwitch(cinder::audio::Library& library, cinder::audio::StreamHandle stream, bool sound, bool& playing);

void stop(cinder::audio::Library& library, cinder::audio::StreamHandle stream);

}  // namespace music
