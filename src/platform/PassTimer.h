#pragma once
// Named spans around render passes, timed only while a profiler is installed
// (benchmarks); otherwise a scope costs one pointer test.
namespace cinder::gl {

class PassProfiler {
public:
    virtual ~PassProfiler() = default;
    virtual void begin(const char* pass) = 0;
    virtual void end() = 0;
};

void setPassProfiler(PassProfiler* profiler);
PassProfiler* passProfiler();

// Spans must not nest: GL timer queries cannot.
class ScopedPass {
public:
    explicit ScopedPass(const char* pass) : mProfiler(passProfiler())
    {
        if (mProfiler)
            mProfiler->begin(pass);
    }
    ~ScopedPass()
    {
        if (mProfiler)
            mProfiler->end();
    }
    ScopedPass(const ScopedPass&) = delete;
    ScopedPass& operator=(const ScopedPass&) = delete;

private:
    PassProfiler* mProfiler;
};

}  // namespace cinder::gl
