#pragma once
// The music stream layer: MP3 files decoded with libmpg123 and played through SDL2 audio.
//
// The engine talks to a Library (the real one unless a test installs another). Streams are
// decoded on SDL's audio thread, chunk by chunk from disk, so the caller never waits on the disk
// or the decoder: play, stop and the position are plain atomic flags and counters. A null
// StreamHandle stands for "no stream"; every call takes it, and any handle the library does not
// own, without effect.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct mpg123_handle_struct;

namespace cinder::audio {

struct Stream;
using StreamHandle = Stream*;

struct Version {
    int major = 0, minor = 0, patch = 0;
    friend bool operator==(const Version&, const Version&) = default;
};

// Stream open mode bits. The sample-format bits describe headerless PCM; an MP3 carries its own
// format, so they leave its decoding unchanged.
inline constexpr unsigned kMode16Bits = 0x10;
inline constexpr unsigned kModeMono = 0x20;
inline constexpr unsigned kModeSigned = 0x100;

inline constexpr int kDefaultDriver = -1;  // the system's default output device
inline constexpr int kFreeChannel = -1;    // play on the first free channel

enum class Output {
    System,   // the system's sound server or device, else the silent dummy driver
    NoSound,  // SDL's dummy driver: the stream advances in real time, nothing is heard
};

struct StreamInfo {
    std::int64_t lengthMs = 0;  // expected length of the track
    int sampleRate = 0;         // of the file
    int channels = 0;           // of the file
};

class Library {
public:
    virtual ~Library() = default;

    // Version of the sound runtime in use; see isSupported.
    virtual Version getVersion() = 0;
    // Settings read by the next init.
    virtual void setDriver(int driver) = 0;
    virtual void setOutput(Output output) = 0;
    virtual void setBufferSize(int milliseconds) = 0;
    // Opens the output: stereo at mixRate Hz with `channels` stream channels. A second init closes
    // the first. False (and logged) when no output at all can be had.
    virtual bool init(int mixRate, int channels, unsigned flags) = 0;
    // Stops the output and frees every stream; their handles become invalid.
    virtual void close() = 0;
    // Frames per second the output consumes, as the device reports it; 0 while not started.
    virtual int getOutputRate() = 0;

    // Opens `name` for streaming; length limits the bytes read (0: the whole file). Null when the
    // library is not started or the file is missing or holds no decodable MP3 frame.
    virtual StreamHandle streamOpenFile(const std::string& name, unsigned mode, std::int64_t length) = 0;
    // Plays on `channel` (or kFreeChannel); returns the channel, or -1. After a stop, play resumes
    // where the stream stopped; after the track's end it starts over.
    virtual int streamPlay(int channel, StreamHandle stream) = 0;
    // Stops the stream with a short fade; its position is kept. False for an invalid handle.
    virtual bool streamStop(StreamHandle stream) = 0;
    virtual void streamClose(StreamHandle stream) = 0;
    // Milliseconds of the track handed to the output so far.
    virtual std::int64_t streamGetTime(StreamHandle stream) = 0;
    virtual StreamInfo streamGetInfo(StreamHandle stream) = 0;
};

// The library the engine uses: the SDL/mpg123 one, unless a test installed another.
Library& library();
// Installs a library (nullptr restores the real one); returns the one installed before, or nullptr
// for the real one.
Library* setLibrary(Library* library);
// A separate instance of the real library (tests, tools).
std::unique_ptr<Library> createSdlLibrary();

// Frames of the output buffer for a latency at a rate: SDL wants a power of two, so the one
// nearest to the latency's frames (the smaller on a tie), from 256 to 32768.
std::uint16_t bufferFrames(int rate, int milliseconds);

// The SDL version this layer was built against.
Version builtVersion();
// A runtime of the same major version, and at least as new as the one built against, offers every
// call the layer makes.
bool isSupported(Version runtime);

// Decodes an MP3 file to interleaved 16-bit stereo at a chosen rate, reading the file as it goes.
class Mp3Decoder {
public:
    Mp3Decoder() = default;
    ~Mp3Decoder();
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    // Opens the file and proves it by decoding its first frame; on failure returns false with the
    // reason in `error`.
    // byteLimit > 0 reads only that many bytes of the file.
    bool open(const std::string& path, int outputRate, std::int64_t byteLimit = 0, std::string* error = nullptr);
    // Decodes up to `frames` stereo frames into `out`; fewer only at the end of the data.
    std::size_t read(std::int16_t* out, std::size_t frames);
    bool rewind();

    bool isOpen() const { return mHandle != nullptr; }
    const StreamInfo& info() const { return mInfo; }
    int outputRate() const { return mOutputRate; }

private:
    void release();

    mpg123_handle_struct* mHandle = nullptr;
    StreamInfo mInfo;
    int mOutputRate = 0;
};

}  // namespace cinder::audio
