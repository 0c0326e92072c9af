#pragma once
// The gtest side of the harness: a test body with a small hidden window's GL context current,
// failing pieces of GlHarness.h, and a collector of log records.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "GlHarness.h"
#include "platform/Log.h"

namespace gltest {

// The body runs after set-up; the loop is skipped.
inline void withGl(const std::function<void()>& body, glm::ivec2 windowSize = {64, 64})
{
    ASSERT_TRUE(runHidden(body, windowSize)) << "no GL 4.3 context";
}

// The embedded source; a test failure when it is missing.
inline std::string fragSource(int id, const std::string& label)
{
    std::string text = embedded(label, id);
    if (text.empty())
        ADD_FAILURE() << "no embedded source " << label;
    return text;
}

// A post pass with FRAG 66 and version 330; a test failure when it does not build.
inline Program buildPostProgram(int fragId, const std::string& label, bool texCoord = true)
{
    Program program = buildPassProgram(label, fragId, texCoord);
    EXPECT_TRUE(program) << "assets/pass_through.vert + " << label << ": " << program.log();
    return program;
}

// drawPass, failing the test on a GL error.
inline void drawFullScreen(const Program& program, const Target& target, int attachment,
                           std::initializer_list<GLuint> textures)
{
    drawPass(program, target, attachment, textures);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

class LogCapture {
public:
    LogCapture()
    {
        mPrevious = cinder::log::setSink([this](const cinder::log::Record& r) { records.push_back(r); });
    }
    ~LogCapture() { cinder::log::setSink(mPrevious); }
    int count(cinder::log::Level level) const
    {
        int n = 0;
        for (const auto& r : records)
            n += r.level == level;
        return n;
    }
    std::vector<cinder::log::Record> records;

private:
    cinder::log::Sink mPrevious;
};

}  // namespace gltest
