#pragma once
// Stand-in asset generator: every function writes its files below an output directory and
// returns false (after printing why) when a file cannot be written. All output is a pure
// function of the code: fixed seeds, no clock, no dependence on thread scheduling.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace assetgen {

// One unit of work; jobs touch disjoint files, so they may run in any order on any thread.
struct Job {
    std::string name;
    std::function<bool(const std::string& outDir)> run;
};

std::vector<Job> imageJobs();
std::vector<Job> meshJobs();
std::vector<Job> musicJobs(unsigned threads);

// The stand-in character, written as binary FBX to path.
bool writeRobot(const std::string& path);

// Writes bytes to path through a temporary file and a rename, so a reader never sees half a file.
bool writeFile(const std::string& path, const void* data, std::size_t size);
bool makeDirs(const std::string& dir);

// Small random numbers defined here, because std distributions differ between libraries.
struct Rng {
    std::uint64_t state;
    explicit Rng(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double range(double a, double b) { return a + (b - a) * uniform(); }
    int below(int n) { return int(next() % std::uint64_t(n)); }
};

}  // namespace assetgen
