// The sanitizer build's leak check must survive a dynamically loaded library's thread-local
// block that happens to start 16 bytes past a page boundary. The runtime's __tls_get_addr
// hook takes such a block for an old glibc layout and reads the two words before it (the
// allocator's chunk header) as the block's range; the exit-time leak scan then reads that
// range and dies ("Tracer caught signal 11") though nothing leaked. This program makes that
// happen on purpose: a thread whose block sits at that offset stays alive until exit.
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

using BlockFn = char* (*)();

std::mutex gMutex;
std::condition_variable gChanged;
bool gReported = false;
bool gLanded = false;

// Touches the block; keeps the thread (and with it the block) alive when it landed there.
void probe(BlockFn block)
{
    const bool landed = reinterpret_cast<std::uintptr_t>(block()) % 4096 == 16;
    {
        std::lock_guard lock(gMutex);
        gReported = true;
        gLanded = landed;
    }
    gChanged.notify_all();
    while (landed)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <probe module>\n", argv[0]);
        return 2;
    }
    void* module = dlopen(argv[1], RTLD_NOW);
    auto block = module ? reinterpret_cast<BlockFn>(dlsym(module, "tlsProbeBlock")) : nullptr;
    if (!block) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    // Each new thread's block is a fresh allocation: walk them until one lands on the offset.
    for (int attempt = 0; attempt < 20000; ++attempt) {
        gReported = false;
        std::thread thread(probe, block);
        {
            std::unique_lock lock(gMutex);
            gChanged.wait(lock, [] { return gReported; });
        }
        if (gLanded) {
            std::printf("block at the offset after %d threads; the exit-time leak scan runs with it\n", attempt + 1);
            // The thread outlives main: the scan at exit sees its block.
            thread.detach();
            return 0;
        }
        thread.join();
    }
    std::fprintf(stderr, "no block landed 16 bytes past a page boundary\n");
    return 1;
}
