// assetgen OUTDIR [--no-music] [--only-music] [--threads N] [--timing]
// Writes the stand-in pictures, meshes, music and character (robot.FBX) below OUTDIR.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Assets.h"

namespace assetgen {

// Creates the folder and any missing parents; a folder that already exists is no error, and any
// other failure prints its reason and gives false.
bool makeDirs(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "assetgen: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

// Makes the parent folders first, then writes to a ".tmp" name beside the target and renames it
// into place, so the target path only ever appears with its full contents.
bool writeFile(const std::string& path, const void* data, std::size_t size)
{
    const std::filesystem::path target(path);
    if (!makeDirs(target.parent_path().string()))
        return false;
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), std::streamsize(size));
        if (!out) {
            std::fprintf(stderr, "assetgen: cannot write %s\n", tmp.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, target, ec);
    if (ec) {
        std::fprintf(stderr, "assetgen: cannot rename %s: %s\n", tmp.c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace assetgen

int main(int argc, char** argv)
{
    using namespace assetgen;
    std::string outDir;
    bool music = true, others = true, timing = false;
    // The default is the hardware thread count clamped to 1..8; a reported count of 0 gives 1.
    unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--no-music")
            music = false;
        else if (a == "--only-music")
            others = false;
        else if (a == "--timing")
            timing = true;
        else if (a == "--threads" && i + 1 < argc)
            threads = unsigned(std::max(1, std::atoi(argv[++i])));
        else if (!a.empty() && a[0] != '-' && outDir.empty())
            outDir = a;
        else {
            std::fprintf(stderr, "usage: assetgen OUTDIR [--no-music] [--only-music] [--threads N] [--timing]\n");
            return 2;
        }
    }
    if (outDir.empty()) {
        std::fprintf(stderr, "usage: assetgen OUTDIR [--no-music] [--only-music] [--threads N] [--timing]\n");
        return 2;
    }
    if (!makeDirs(outDir))
        return 1;

    // The music is the longest job: start it first so the rest fills the other threads.
    std::vector<Job> jobs;
    if (music)
        for (auto& j : musicJobs(threads))
            jobs.push_back(std::move(j));
    if (others) {
        for (auto& j : meshJobs())
            jobs.push_back(std::move(j));
        for (auto& j : imageJobs())
            jobs.push_back(std::move(j));
    }

    // Threads claim jobs by index through this counter, so each job runs exactly once, in the
    // order of the vector.
    std::atomic<std::size_t> nextJob{0};
    std::atomic<bool> failed{false};
    // A failed job only sets the flag: the remaining jobs still run.
    auto worker = [&] {
        for (std::size_t i; (i = nextJob.fetch_add(1)) < jobs.size();) {
            const auto start = std::chrono::steady_clock::now();
            if (!jobs[i].run(outDir)) {
                std::fprintf(stderr, "assetgen: %s failed\n", jobs[i].name.c_str());
                failed = true;
            }
            if (timing)
                std::fprintf(stderr, "%-32s %6.2f s\n", jobs[i].name.c_str(),
                             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    };
    std::vector<std::thread> pool;
    // Counting from 1 because the main thread also runs a worker, giving exactly `threads`
    // workers.
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(worker);
    worker();
    for (auto& t : pool)
        t.join();
    // Giving both --no-music and --only-music queues no jobs and still returns 0.
    return failed ? 1 : 0;
}
