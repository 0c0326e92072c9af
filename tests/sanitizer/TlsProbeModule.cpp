// A library with a small dynamic TLS block: loaded with dlopen, each thread's copy of `block`
// is allocated by the loader with malloc on the thread's first access.
extern "C" __attribute__((visibility("default"))) char* tlsProbeBlock()
{
    static thread_local char block[40];
    return block;
}
