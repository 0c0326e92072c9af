/*
 * Triggers three GL errors in a hidden GL run, two of them identical. It checks that all three are
 * counted but only the two distinct messages are logged, each as "GL error: " followed by the GL's
 * own text.
 */
#include <gtest/gtest.h>

#include <string>

#include "GlTestContext.h"
#include "platform/Gl.h"

using namespace cinder;

TEST(GlErrorReport, EachDistinctErrorIsLoggedOnceAndAllAreCounted)
{
    gltest::LogCapture log;
    gltest::withGl([] {
        gl::detail::forgetReportedErrors();
        glEnable(GLenum(0x7fff));  // not a capability: invalid enum
        glEnable(GLenum(0x7fff));
        glBindBuffer(GL_ARRAY_BUFFER, 0x7fffffff);  // never generated: invalid operation in a core profile
        glFinish();
        // Drains any errors still queued, so none stay pending after the body returns.
        while (glGetError() != GL_NO_ERROR) {
        }
    });
    const std::uint64_t count = gl::getReportedErrorCount();
    gl::detail::forgetReportedErrors();  // caused on purpose
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(log.count(log::Level::Error), 2) << "one record per distinct message";
    for (const auto& record : log.records) {
        EXPECT_EQ(record.text.rfind("GL error: ", 0), 0u) << record.text;
        EXPECT_GT(record.text.size(), std::string("GL error: ").size()) << "the GL's message";
    }
    EXPECT_NE(log.records[0].text, log.records[1].text);
}
