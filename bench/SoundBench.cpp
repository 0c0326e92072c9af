// Decoding cost of the music: CPU time per second of music, as a share of one core.
#include <benchmark/benchmark.h>

#include <time.h>

#include <filesystem>
#include <vector>

#include "TempDir.h"
#include "ToneMp3.h"
#include "platform/Sound.h"

namespace fs = std::filesystem;

namespace {

// The generated show track when the build made it, else half a minute of tone and noise
// (noise keeps the encoder busy, so the decoder has real work too).
fs::path trackPath()
{
    const fs::path track = fs::path(TRELLUME_RUN_DIR) / "zemplo4.mp3";
    if (fs::exists(track))
        return track;
    static const TempDir dir("trellume-bench");
    static const fs::path fixture = [] {
        const fs::path path = dir / "track.mp3";
        tonemp3::write(path, {30.0, 44100, 2, 220.0, 0.2, 192});
        return path;
    }();
    return fixture;
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

void DecodeTrack(benchmark::State& state)
{
    cinder::audio::Mp3Decoder decoder;
    std::string error;
    if (!decoder.open(trackPath().string(), 44100, 0, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // One audio callback's worth per read, as the output asks for it.
    std::vector<std::int16_t> chunk(2 * 2048);
    double musicSeconds = 0.0;
    const double cpuStart = threadCpuSeconds();
    for (auto _ : state) {
        decoder.rewind();
        size_t frames = 0, got = 0;
        while ((got = decoder.read(chunk.data(), 2048)) > 0)
            frames += got;
        benchmark::DoNotOptimize(chunk.data());
        musicSeconds += double(frames) / 44100.0;
    }
    state.counters["core_percent"] = 100.0 * (threadCpuSeconds() - cpuStart) / musicSeconds;
    state.counters["music_s"] = musicSeconds / double(state.iterations());
}
BENCHMARK(DecodeTrack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
