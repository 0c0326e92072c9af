/*
 * Each record goes to the installed sink, or to stderr as one line when none is set. One mutex
 * guards both the sink swap and every write, so no record sees a half-replaced sink.
 */
#include "platform/Log.h"

#include <cstdio>
#include <mutex>

namespace cinder::log {
namespace {
std::mutex gMutex;
Sink gSink;

const char* levelName(Level level)
{
    switch (level) {
    case Level::Info: return "info";
    case Level::Warning: return "warning";
    case Level::Error: return "error";
    }
    return "?";
}
}  // namespace

void write(Record record)
{
    std::lock_guard lock(gMutex);
    if (gSink) {
        gSink(record);
        return;
    }
    std::fprintf(stderr, "|%-7s| %s[%d] %s\n", levelName(record.level), record.function.c_str(), record.line,
                 record.text.c_str());
}

Sink setSink(Sink sink)
{
    std::lock_guard lock(gMutex);
    // Swapping leaves the old sink in the parameter, which becomes the return value.
    std::swap(gSink, sink);
    return sink;
}

}  // namespace cinder::log
