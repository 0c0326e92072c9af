#include <gtest/gtest.h>

#include <string>

#include "PostChain.h"

namespace {
// "Kr>w" per step, e.g. "A0>1 F1>0"; the window shows the result.
std::string describe(const ChainPlan& plan)
{
    const char* letters = "DACFd GVRB";  // from the debug grid on; the timeline is no chain step
    std::string text;
    for (const ChainStep& s : plan.steps) {
        text += letters[int(s.kind) - int(PassKind::DebugGrid)];
        text += s.read < 0 ? std::string("-") : std::to_string(s.read);
        // Appended piece by piece: GCC 12 takes `">" + std::to_string(...)` for an overlapping copy.
        text += '>';
        text += std::to_string(s.write);
        text += ' ';
    }
    return text + "=" + std::to_string(plan.result);
}
}  // namespace

TEST(PostChain, ReadAndWriteAttachmentsForTheSwitchCombinations)
{
    struct Case {
        const char* what;
        ChainSwitches switches;
        const char* plan;
    };
    //                                   debug  ao     fog    dof    color  aoView rays
    const Case cases[] = {
        {"everything on", {false, true, true, true, true, false, true}, "A0>1 F1>0 d0>1 G1>0 R0>1 B1>0 =0"},
        {"no fog, no dof", {false, true, false, false, true, false, true}, "A0>1 G1>0 R0>1 B1>0 =0"},
        {"AO none copies", {false, false, true, true, true, false, true}, "C0>1 F1>0 d0>1 G1>0 R0>1 B1>0 =0"},
        {"rays off", {false, true, true, true, true, false, false}, "A0>1 F1>0 d0>1 G1>0 B0>1 =1"},
        {"colour off", {false, true, true, false, false, false, true}, "A0>1 F1>0 R0>1 B1>0 =0"},
        {"ao view", {false, true, true, true, true, true, true}, "A0>1 F1>0 d0>1 G1>0 V->1 =1"},
        {"debug grid", {true, true, true, true, true, true, true}, "D->1 =1"},
        {"all optional off", {false, false, false, false, false, false, false}, "C0>1 B1>0 =0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(planPostChain(c.switches)), c.plan) << c.what;
}
