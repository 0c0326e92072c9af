#include "platform/Sound.h"

#include <SDL.h>
#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/Log.h"

namespace cinder::audio {
namespace {

void startMpg123()
{
    // Needed only by old libmpg123 releases, harmless on newer ones.
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// The decoder reads through this so that a byte limit can cut the file short.
struct FileSource {
    std::FILE* file = nullptr;
    std::int64_t size = 0;  // visible bytes
    std::int64_t pos = 0;
};

mpg123_ssize_t readSource(void* handle, void* buffer, size_t bytes)
{
    auto* source = static_cast<FileSource*>(handle);
    const std::int64_t left = std::max<std::int64_t>(0, source->size - source->pos);
    const size_t want = size_t(std::min<std::int64_t>(std::int64_t(bytes), left));
    const size_t got = want ? std::fread(buffer, 1, want, source->file) : 0;
    if (got < want && std::ferror(source->file))
        return -1;
    source->pos += std::int64_t(got);
    return mpg123_ssize_t(got);
}

off_t seekSource(void* handle, off_t offset, int whence)
{
    auto* source = static_cast<FileSource*>(handle);
    std::int64_t target = offset;
    if (whence == SEEK_CUR)
        target += source->pos;
    else if (whence == SEEK_END)
        target += source->size;
    else if (whence != SEEK_SET)
        return -1;
    if (target < 0 || target > source->size || fseeko(source->file, off_t(target), SEEK_SET) != 0)
        return -1;
    source->pos = target;
    return off_t(target);
}

void closeSource(void* handle)
{
    auto* source = static_cast<FileSource*>(handle);
    std::fclose(source->file);
    delete source;
}

// The start of a track (its first second, or all of it when shorter) must be a clean run of
// MPEG frames, each decoding and beginning where the one before ended. A header alone proves
// little: other files (a WAV, say) hold byte runs that pass for frames, which the decoder finds
// one by one, skipping what lies between, and decodes to silence until it gives up.
// Empty when the track is usable, else the reason.
std::string proveTrack(mpg123_handle* handle, int outputRate)
{
    std::int64_t decoded = 0;  // output frames
    off_t nextFrameAt = -1;    // where the next MPEG frame must begin; -1 before the first
    int formatChanges = 0;
    while (decoded < outputRate) {
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(handle, &frameNumber, &audio, &bytes);
        if (result == MPG123_NEW_FORMAT && ++formatChanges < 4)
            continue;
        if (result == MPG123_DONE && nextFrameAt >= 0)
            return {};  // a track shorter than the proof
        if (result != MPG123_OK || bytes == 0)
            return nextFrameAt < 0 ? "the first MPEG audio frame does not decode"
                                   : "the MPEG audio breaks off at once (not an MP3 file?)";
        mpg123_frameinfo frame{};
        mpg123_info(handle, &frame);
        const off_t at = mpg123_framepos(handle);
        if (nextFrameAt >= 0 && at != nextFrameAt)
            return "its MPEG frames do not follow one another (not an MP3 file?)";
        nextFrameAt = at + frame.framesize;
        formatChanges = 0;
        decoded += std::int64_t(bytes / 4);
    }
    return {};
}

}  // namespace

Mp3Decoder::~Mp3Decoder() { release(); }

void Mp3Decoder::release()
{
    if (mHandle)
        mpg123_delete(mHandle);  // closes the source as well
    mHandle = nullptr;
    mInfo = {};
    mOutputRate = 0;
}

bool Mp3Decoder::open(const std::string& path, int outputRate, std::int64_t byteLimit, std::string* error)
{
    release();
    auto fail = [&](const std::string& reason) {
        if (error)
            *error = reason;
        release();
        return false;
    };
    if (outputRate <= 0)
        return fail("invalid output rate " + std::to_string(outputRate));

    // Not blocking: opening a named pipe would otherwise wait for a writer that never comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        return fail(std::strerror(errno));
    }
    std::int64_t size = status.st_size;
    if (byteLimit > 0)
        size = std::min(size, byteLimit);
    if (size == 0) {
        std::fclose(file);
        return fail("empty file");
    }

    startMpg123();
    int code = MPG123_OK;
    mHandle = mpg123_new(nullptr, &code);
    if (!mHandle) {
        std::fclose(file);
        return fail(mpg123_plain_strerror(code));
    }
    // Whatever the file holds, the output gets 16-bit stereo at the mixing rate (mono is doubled,
    // other rates are resampled by the decoder).
    mpg123_param(mHandle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_STEREO, 0.0);
    mpg123_format_none(mHandle);
    if (mpg123_format(mHandle, outputRate, MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK) {
        std::fclose(file);
        return fail("the decoder cannot produce " + std::to_string(outputRate) + " Hz");
    }
    mpg123_replace_reader_handle(mHandle, readSource, seekSource, closeSource);
    // From here the decoder owns the source and closes it with the handle.
    if (mpg123_open_handle(mHandle, new FileSource{file, size, 0}) != MPG123_OK)
        return fail(mpg123_strerror(mHandle));

    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mHandle, &rate, &channels, &encoding) != MPG123_OK)
        return fail(std::string("no MPEG audio found (") + mpg123_strerror(mHandle) + ")");
    if (const std::string reason = proveTrack(mHandle, outputRate); !reason.empty())
        return fail(reason);

    mpg123_frameinfo frame{};
    mpg123_info(mHandle, &frame);
    mInfo.sampleRate = int(frame.rate);
    mInfo.channels = frame.mode == MPG123_M_MONO ? 1 : 2;
    const off_t length = mpg123_length(mHandle);  // in output frames
    mInfo.lengthMs = length > 0 ? std::int64_t(length) * 1000 / outputRate : 0;
    mOutputRate = outputRate;
    if (!rewind())
        return fail("cannot seek back to the start");
    return true;
}

std::size_t Mp3Decoder::read(std::int16_t* out, std::size_t frames)
{
    if (!mHandle)
        return 0;
    std::size_t done = 0;
    int idle = 0;
    while (done < frames) {
        size_t bytes = 0;
        const int result =
            mpg123_read(mHandle, reinterpret_cast<unsigned char*>(out + done * 2), (frames - done) * 4, &bytes);
        done += bytes / 4;
        if (result == MPG123_NEW_FORMAT)
            continue;
        // The end of the data, a broken frame the decoder cannot skip, or a read error.
        if (result != MPG123_OK || (bytes == 0 && ++idle > 4))
            break;
    }
    return done;
}

bool Mp3Decoder::rewind() { return mHandle && mpg123_seek(mHandle, 0, SEEK_SET) >= 0; }

// --- The SDL output --------------------------------------------------------------------------

// SDL wants a power of two; take the one nearest to the requested time.
std::uint16_t bufferFrames(int rate, int milliseconds)
{
    // 64 bits: a latency of a minute at 48 kHz overflows an int.
    const int wanted = int(std::clamp<std::int64_t>(std::int64_t(rate) * std::max(milliseconds, 1) / 1000, 256, 32768));
    int frames = 256;
    while (frames * 2 <= wanted)
        frames *= 2;
    if (wanted - frames > frames * 2 - wanted)
        frames *= 2;
    return std::uint16_t(std::min(frames, 32768));
}

struct Stream {
    Mp3Decoder decoder;
    // Written by the caller's thread, read by the audio thread.
    std::atomic<bool> playing{false};
    std::atomic<bool> restart{false};
    // Written by the audio thread.
    std::atomic<bool> ended{false};
    std::atomic<std::int64_t> position{0};  // output frames taken from the decoder
    float gain = 0.0f;                      // audio thread only
    int channel = -1;                       // caller's thread only
};

namespace {

// Play and stop ramp the gain over 10 ms instead of cutting the wave mid-cycle.
constexpr float kFadeSeconds = 0.01f;

class SdlLibrary final : public Library {
public:
    ~SdlLibrary() override { close(); }

    Version getVersion() override
    {
        SDL_version version;
        SDL_GetVersion(&version);
        return {version.major, version.minor, version.patch};
    }
    void setDriver(int driver) override { mDriver = driver; }
    void setOutput(Output output) override { mOutput = output; }
    void setBufferSize(int milliseconds) override { mBufferMs = milliseconds; }

    bool init(int mixRate, int channels, unsigned /*flags: none defined*/) override
    {
        close();
        if (mixRate < 8000 || mixRate > 192000 || channels < 1 || channels > 64) {
            CI_LOG_E("cannot start sound: unsupported mixing rate " << mixRate << " Hz or " << channels << " channels");
            return false;
        }
        startMpg123();

        SDL_AudioSpec want{};
        want.freq = mixRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = bufferFrames(mixRate, mBufferMs);
        want.callback = &SdlLibrary::callback;
        want.userdata = this;
        std::string reason = "no sound output requested";
        if (mOutput != Output::System || !openOutput(nullptr, want, reason)) {
            if (mOutput == Output::System)
                CI_LOG_W("no audio output (" << reason << "); the music runs silent on SDL's dummy driver");
            if (!openOutput("dummy", want, reason)) {
                CI_LOG_E("cannot start sound: " << reason);
                return false;
            }
        }

        mRate = mixRate;
        mChunkFrames = std::max<size_t>(mSpec.samples, 256);
        mMix.assign(mChunkFrames * 2, 0.0f);
        mDecoded.assign(mChunkFrames * 2, 0);
        mChannelCount = channels;
        mChannels = std::make_unique<std::atomic<Stream*>[]>(size_t(channels));
        for (int c = 0; c < channels; ++c)
            mChannels[c].store(nullptr);
        SDL_PauseAudioDevice(mDevice, 0);
        return true;
    }

    void close() override
    {
        if (mDevice) {
            SDL_CloseAudioDevice(mDevice);  // joins the audio thread
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        mDevice = 0;
        mStreams.clear();
        mChannels.reset();
        mChannelCount = 0;
        mRate = 0;
    }

    int getOutputRate() override { return mDevice ? mSpec.freq : 0; }

    StreamHandle streamOpenFile(const std::string& name, unsigned /*mode*/, std::int64_t length) override
    {
        if (!mDevice) {
            CI_LOG_W("cannot stream \"" << name << "\": sound is not started");
            return nullptr;
        }
        auto stream = std::make_unique<Stream>();
        std::string reason;
        if (!stream->decoder.open(name, mRate, length, &reason)) {
            CI_LOG_W("cannot stream \"" << name << "\": " << reason);
            return nullptr;
        }
        mStreams.push_back(std::move(stream));
        return mStreams.back().get();
    }

    int streamPlay(int channel, StreamHandle handle) override
    {
        Stream* stream = find(handle);
        if (!stream)
            return -1;
        if (channel == kFreeChannel)
            channel = stream->channel >= 0 ? stream->channel : freeChannel();
        if (channel < 0 || channel >= mChannelCount)
            return -1;
        if (stream->channel != channel) {
            if (stream->channel >= 0)
                mChannels[stream->channel].store(nullptr);
            if (Stream* previous = mChannels[channel].load()) {
                previous->playing.store(false);
                previous->channel = -1;
            }
            stream->channel = channel;
        }
        if (stream->ended.load())
            stream->restart.store(true);
        stream->playing.store(true);
        mChannels[channel].store(stream);
        return channel;
    }

    bool streamStop(StreamHandle handle) override
    {
        Stream* stream = find(handle);
        if (!stream)
            return false;
        stream->playing.store(false);  // the audio thread fades it out and keeps its place
        return true;
    }

    void streamClose(StreamHandle handle) override
    {
        Stream* stream = find(handle);
        if (!stream)
            return;
        if (stream->channel >= 0) {
            SDL_LockAudioDevice(mDevice);
            mChannels[stream->channel].store(nullptr);
            SDL_UnlockAudioDevice(mDevice);
        }
        std::erase_if(mStreams, [stream](const auto& owned) { return owned.get() == stream; });
    }

    std::int64_t streamGetTime(StreamHandle handle) override
    {
        const Stream* stream = find(handle);
        return stream ? stream->position.load() * 1000 / stream->decoder.outputRate() : 0;
    }

    StreamInfo streamGetInfo(StreamHandle handle) override
    {
        const Stream* stream = find(handle);
        return stream ? stream->decoder.info() : StreamInfo{};
    }

private:
    bool openOutput(const char* driver, const SDL_AudioSpec& want, std::string& reason)
    {
        if (driver)
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
        const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        if (driver)
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
        if (!started) {
            reason = SDL_GetError();
            return false;
        }
        const char* device = mDriver >= 0 ? SDL_GetAudioDeviceName(mDriver, 0) : nullptr;
        mDevice = SDL_OpenAudioDevice(device, 0, &want, &mSpec, 0);
        if (!mDevice) {
            reason = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        return true;
    }

    Stream* find(StreamHandle handle) const
    {
        if (!handle)
            return nullptr;
        for (const auto& stream : mStreams)
            if (stream.get() == handle)
                return stream.get();
        return nullptr;
    }

    int freeChannel() const
    {
        for (int c = 0; c < mChannelCount; ++c)
            if (!mChannels[c].load())
                return c;
        return -1;
    }

    static void SDLCALL callback(void* user, Uint8* bytes, int length)
    {
        static_cast<SdlLibrary*>(user)->render(reinterpret_cast<std::int16_t*>(bytes), size_t(length) / 4);
    }

    // Audio thread.
    void render(std::int16_t* out, size_t frames)
    {
        while (frames > 0) {
            const size_t count = std::min(frames, mChunkFrames);
            std::fill_n(mMix.data(), count * 2, 0.0f);
            for (int c = 0; c < mChannelCount; ++c)
                if (Stream* stream = mChannels[c].load())
                    mixStream(*stream, count);
            for (size_t i = 0; i < count * 2; ++i)
                out[i] = std::int16_t(std::clamp(std::lrint(mMix[i]), -32768L, 32767L));
            out += count * 2;
            frames -= count;
        }
    }

    void mixStream(Stream& stream, size_t frames)
    {
        if (stream.restart.exchange(false)) {
            stream.decoder.rewind();
            stream.position.store(0);
            stream.ended.store(false);
            stream.gain = 0.0f;
        }
        const float target = stream.playing.load() ? 1.0f : 0.0f;
        if (stream.ended.load() || (target == 0.0f && stream.gain == 0.0f))
            return;  // stopped: nothing is decoded, the position stays
        const float step = 1.0f / (kFadeSeconds * float(mRate));
        size_t wanted = frames;
        if (target == 0.0f)  // decode just the fade-out's tail
            wanted = std::min(frames, size_t(std::ceil(stream.gain / step)));
        const size_t got = stream.decoder.read(mDecoded.data(), wanted);
        if (got < wanted)
            stream.ended.store(true);
        stream.position.fetch_add(std::int64_t(got));
        for (size_t i = 0; i < got; ++i) {
            stream.gain =
                target > stream.gain ? std::min(target, stream.gain + step) : std::max(target, stream.gain - step);
            mMix[2 * i] += float(mDecoded[2 * i]) * stream.gain;
            mMix[2 * i + 1] += float(mDecoded[2 * i + 1]) * stream.gain;
        }
    }

    int mDriver = kDefaultDriver;
    Output mOutput = Output::System;
    int mBufferMs = 50;

    SDL_AudioDeviceID mDevice = 0;
    SDL_AudioSpec mSpec{};
    int mRate = 0;
    std::vector<std::unique_ptr<Stream>> mStreams;  // caller's thread
    // The streams each channel plays; the audio thread reads them, the caller's thread swaps them.
    std::unique_ptr<std::atomic<Stream*>[]> mChannels;
    int mChannelCount = 0;
    // Audio thread scratch, sized at init.
    size_t mChunkFrames = 0;
    std::vector<float> mMix;
    std::vector<std::int16_t> mDecoded;
};

Library* gInstalled = nullptr;

}  // namespace

Library& library()
{
    if (gInstalled)
        return *gInstalled;
    static SdlLibrary real;
    return real;
}

Library* setLibrary(Library* library) { return std::exchange(gInstalled, library); }

std::unique_ptr<Library> createSdlLibrary() { return std::make_unique<SdlLibrary>(); }

Version builtVersion()
{
    SDL_version version;
    SDL_VERSION(&version);
    return {version.major, version.minor, version.patch};
}

bool isSupported(Version runtime)
{
    const Version built = builtVersion();
    return runtime.major == built.major && std::tie(runtime.minor, runtime.patch) >= std::tie(built.minor, built.patch);
}

}  // namespace cinder::audio
