/*
 * Holds the profiler each ScopedPass reads when it is constructed; null turns timing off.
 */
#include "platform/PassTimer.h"

namespace cinder::gl {
namespace {
PassProfiler* gProfiler = nullptr;
}
// A pass already open keeps the profiler it began with until it ends.
void setPassProfiler(PassProfiler* profiler) { gProfiler = profiler; }
PassProfiler* passProfiler() { return gProfiler; }
}  // namespace cinder::gl
