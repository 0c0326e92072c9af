/*
 * Builds one good and one broken program inside a hidden window's setup while a temporary log sink
 * collects records. It expects buildProgramOrReport to return a program only for the good source,
 * to call the failure callback once, and to log one error naming both shader paths and the
 * exception type.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ProgramBuild.h"
#include "platform/App.h"
#include "platform/Log.h"

using namespace cinder;

TEST(ProgramBuild, AFailedProgramLogsOneRecordAndReportsIt)
{
    const char* vertex =
        "in vec4 ciPosition; uniform mat4 ciModelViewProjection;\n"
        "void main() { gl_Position = ciModelViewProjection * ciPosition; }\n";
    const char* good = "out vec4 oColor; void main() { oColor = vec4(1.0); }\n";
    // Differs from the good fragment only by the missing semicolon after vec4(1.0), so just the
    // fragment stage fails to compile.
    const char* broken = "out vec4 oColor; void main() { oColor = vec4(1.0) }\n";

    std::vector<log::Record> records;
    int failures = 0;
    gl::GlslProgRef built, failed;
    app::LaunchOptions options;
    options.windowSize = glm::ivec2(32, 32);
    options.fullScreen = false;
    options.hidden = true;
    options.afterSetup = [&](app::App& a) {
        // The previous sink is restored before quitting, so only records from the two builds land
        // in the vector.
        const auto previous = log::setSink([&](const log::Record& r) { records.push_back(r); });
        auto format = [&](const char* fragment) {
            return gl::GlslProg::Format()
                .version(330)
                .vertex(vertex, "assets/pass_through.vert")
                .fragment(fragment, "assets/ao/composite.frag");
        };
        built = buildProgramOrReport(format(good), [&] { ++failures; });
        failed = buildProgramOrReport(format(broken), [&] { ++failures; });
        log::setSink(previous);
        a.quit();
    };
    app::launch<app::App>("programs", nullptr, options);

    EXPECT_TRUE(built);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failures, 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::Error);
    // Vertex path, then fragment path, then exception type; the check compares only this fixed
    // prefix because the GL driver writes its own text after it.
    const std::string prefix =
        "assets/pass_through.vert + assets/ao/composite.frag, exception type: cinder::gl::GlslProgCompileExc, what: ";
    EXPECT_EQ(records[0].text.substr(0, prefix.size()), prefix);
    EXPECT_GT(records[0].text.size(), prefix.size());  // the GL's own message follows
}
