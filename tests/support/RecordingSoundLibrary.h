#pragma once
// A sound library that records the calls made to it, one line each, and answers as told.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Sound.h"

struct RecordingSoundLibrary : cinder::audio::Library {
    // Answers.
    cinder::audio::Version version = cinder::audio::builtVersion();
    bool initSucceeds = true;
    bool fileOpens = true;
    // A handle never dereferenced: it only has to be recognisable in the record.
    cinder::audio::StreamHandle stream = reinterpret_cast<cinder::audio::StreamHandle>(std::uintptr_t{0x5150});

    std::vector<std::string> calls;

    template <class... Args>
    void record(const Args&... args)
    {
        std::ostringstream line;
        ((line << args << ' '), ...);
        std::string text = line.str();
        text.pop_back();
        calls.push_back(text);
    }
    std::string name(cinder::audio::StreamHandle handle) const
    {
        return handle == stream ? "track" : handle ? "other" : "null";
    }

    cinder::audio::Version getVersion() override
    {
        record("getVersion");
        return version;
    }
    void setDriver(int driver) override { record("setDriver", driver); }
    void setOutput(cinder::audio::Output output) override
    {
        record("setOutput", output == cinder::audio::Output::System ? "system" : "nosound");
    }
    void setBufferSize(int ms) override { record("setBufferSize", ms); }
    bool init(int rate, int channels, unsigned flags) override
    {
        record("init", rate, channels, flags);
        return initSucceeds;
    }
    void close() override { record("close"); }
    int getOutputRate() override { return initSucceeds ? 44100 : 0; }
    cinder::audio::StreamHandle streamOpenFile(const std::string& file, unsigned mode, std::int64_t length) override
    {
        std::ostringstream hex;
        hex << "0x" << std::hex << mode;
        record("streamOpenFile", file, hex.str(), length);
        return fileOpens ? stream : nullptr;
    }
    int streamPlay(int channel, cinder::audio::StreamHandle handle) override
    {
        record("streamPlay", channel, name(handle));
        return channel;
    }
    bool streamStop(cinder::audio::StreamHandle handle) override
    {
        record("streamStop", name(handle));
        return true;
    }
    void streamClose(cinder::audio::StreamHandle handle) override { record("streamClose", name(handle)); }
    std::int64_t streamGetTime(cinder::audio::StreamHandle handle) override { return 0; }
    cinder::audio::StreamInfo streamGetInfo(cinder::audio::StreamHandle handle) override { return {}; }
};
