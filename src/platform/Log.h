/*
 * Log records and the CI_LOG_* macros that build them. Each macro streams its expression into a
 * string and sends it to write with the level, file, function and line, so callers may chain
 * several << operands in one call.
 */
#pragma once
#include <functional>
#include <sstream>
#include <string>

namespace cinder::log {

enum class Level { Info, Warning, Error };

struct Record {
    Level level;
    std::string file;
    std::string function;
    int line;
    std::string text;
};

using Sink = std::function<void(const Record&)>;

void write(Record record);
// Replaces where records go (tests); an empty sink restores the console. Returns the previous sink.
Sink setSink(Sink sink);

}  // namespace cinder::log

// The do-while(0) wrapper makes the macro act as one statement, even after an unbraced if followed
// by else.
#define CI_LOG_AT(lvl, expr)                                                                        \
    do {                                                                                            \
        std::ostringstream ci_log_stream_;                                                          \
        ci_log_stream_ << expr;                                                                     \
        ::cinder::log::write({lvl, __FILE__, __PRETTY_FUNCTION__, __LINE__, ci_log_stream_.str()}); \
    } while (0)
#define CI_LOG_I(expr) CI_LOG_AT(::cinder::log::Level::Info, expr)
#define CI_LOG_W(expr) CI_LOG_AT(::cinder::log::Level::Warning, expr)
#define CI_LOG_E(expr) CI_LOG_AT(::cinder::log::Level::Error, expr)
