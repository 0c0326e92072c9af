#pragma once
// Encodes short MP3 fixtures with libmp3lame: a sine per channel, optionally with noise.
#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "FileBytes.h"

namespace tonemp3 {

struct Tone {
    double seconds = 2.0;
    int rate = 44100;
    int channels = 2;
    double frequency = 440.0;  // the right channel sits a fifth above
    double noise = 0.0;        // amplitude of white noise added, 0 to 1
    int kbps = 128;
};

inline std::vector<unsigned char> encode(const Tone& tone)
{
    lame_global_flags* lame = lame_init();
    lame_set_num_channels(lame, tone.channels);
    lame_set_in_samplerate(lame, tone.rate);
    lame_set_out_samplerate(lame, tone.rate);
    lame_set_mode(lame, tone.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, tone.kbps);
    lame_set_quality(lame, 5);
    lame_init_params(lame);

    const int frames = int(tone.seconds * tone.rate);
    std::vector<short> pcm(size_t(frames) * 2);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> white(-1.0, 1.0);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / tone.rate;
        for (int c = 0; c < 2; ++c) {
            const double f = tone.frequency * (c == 0 ? 1.0 : 1.5);
            const double v = 0.5 * std::sin(2.0 * M_PI * f * t) + tone.noise * white(random);
            pcm[size_t(i) * 2 + c] = short(std::lrint(std::clamp(v, -1.0, 1.0) * 32000.0));
        }
    }
    std::vector<unsigned char> out(size_t(1.25 * frames) + 7200 + 8192);
    int size = 0;
    if (tone.channels == 1) {
        std::vector<short> mono(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i)
            mono[size_t(i)] = pcm[size_t(i) * 2];
        size = lame_encode_buffer(lame, mono.data(), mono.data(), frames, out.data(), int(out.size()));
    } else {
        size = lame_encode_buffer_interleaved(lame, pcm.data(), frames, out.data(), int(out.size()));
    }
    size += lame_encode_flush(lame, out.data() + size, int(out.size()) - size);
    out.resize(size_t(std::max(size, 0)));
    // The first frame is a placeholder for the tag that gives the exact length.
    unsigned char tag[2880];
    const size_t tagSize = lame_get_lametag_frame(lame, tag, sizeof tag);
    if (tagSize > 0 && tagSize <= out.size())
        std::memcpy(out.data(), tag, tagSize);
    lame_close(lame);
    return out;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    writeFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

inline void write(const std::filesystem::path& path, const Tone& tone) { writeFile(path, encode(tone)); }

}  // namespace tonemp3
