#include <gtest/gtest.h>

#include "platform/Gl.h"

namespace {

// Every test fails on a GL error the debug output reported while it ran (the message itself
// is in the log). A test that causes one on purpose forgets it before it ends.
class GlErrorCheck : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { cinder::gl::detail::forgetReportedErrors(); }
    void OnTestEnd(const testing::TestInfo&) override
    {
        EXPECT_EQ(cinder::gl::getReportedErrorCount(), 0u) << "GL errors were reported (see the error records)";
    }
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new GlErrorCheck);
    return RUN_ALL_TESTS();
}
