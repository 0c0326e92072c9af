/*
 * Drives an InterfaceGl panel through key events and label-value strings, then checks the return
 * flag and every bound variable after each input. Each test builds its own panel, registers
 * parameters and buttons with key options, and then calls handleKey or setValue.
 */
#include <gtest/gtest.h>

#include "platform/Params.h"

using cinder::app::KeyEvent;
using cinder::params::InterfaceGl;

namespace {
// Only the character is set and the key code is Unknown, so any match has to come from the
// character.
KeyEvent typed(char c) { return {char32_t(c), KeyEvent::Unknown}; }
}  // namespace

TEST(Params, KeysAreCaseSensitiveAndTheFirstEntryWins)
{
    bool meteor = false, character = false, room = false, sound = true, pause = false;
    // ao starts at index 2, the last of three labels, so the first 'A' has nowhere higher to go.
    int resets = 0, ao = 2;
    float time = 0;
    InterfaceGl panel("test", {280, 500}, {});
    panel.addParam("GlobalTime", &time, true);
    panel.addParam("Sound", &sound).key("s");
    panel.addButton(
        "Reset Time", [&] { ++resets; }, "key=R");
    panel.addParam("Pause", &pause).key("p").group("Draw");
    panel.addParam("Meteor", &meteor).key("M");
    // Room and Character reuse keys already taken by the Reset Time button and by Meteor, and the
    // steps expect only the earlier entry to react.
    panel.addParam("Room", &room).key("R");
    panel.addParam("Character", &character).key("M");
    panel.addParam("AO", {"None", "HBAO", "SAO"}, &ao, "keyDecr=a keyIncr=A group=`Pass`");

    struct Step {
        KeyEvent key;
        bool handled;
        bool meteor, character, room, sound;
        int resets, ao;
    };
    // The rows run in order on one panel, so each expected state includes every earlier step; 'm'
    // and 'S' find no entry because keys are case sensitive.
    const Step steps[] = {
        {typed('M'), true, true, false, false, true, 0, 2},
        {typed('m'), false, true, false, false, true, 0, 2},
        {typed('R'), true, true, false, false, true, 1, 2},
        {typed('S'), false, true, false, false, true, 1, 2},
        {typed('s'), true, true, false, false, false, 1, 2},
        {typed('A'), true, true, false, false, false, 1, 2},  // already at the top
        {typed('a'), true, true, false, false, false, 1, 1},
        {typed('a'), true, true, false, false, false, 1, 0},
        {typed('a'), true, true, false, false, false, 1, 0},  // stays at the bottom
        {typed('A'), true, true, false, false, false, 1, 1},
        {{0, KeyEvent::Space}, false, true, false, false, false, 1, 1},
    };
    int i = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(panel.handleKey(step.key), step.handled);
        EXPECT_EQ(meteor, step.meteor);
        EXPECT_EQ(character, step.character);
        EXPECT_EQ(room, step.room);
        EXPECT_EQ(sound, step.sound);
        EXPECT_EQ(resets, step.resets);
        EXPECT_EQ(ao, step.ao);
    }
    // Entries count in registration order from GlobalTime at 0, so 7 is AO, whose backticked group
    // reads as Pass, and 3 is Pause.
    EXPECT_EQ(panel.entries()[7].group, "Pass");
    EXPECT_EQ(panel.entries()[3].group, "Draw");
}

TEST(Params, NamedKeysAndReadOnlyEntries)
{
    int shots = 0, quits = 0;
    float time = 1;
    InterfaceGl panel("test", {280, 500}, {});
    panel.addParam("GlobalTime", &time, true);
    panel.addButton(
        "Screen shot", [&] { ++shots; }, "key=space");
    panel.addButton(
        "Quit", [&] { ++quits; }, "key=escape");
    EXPECT_TRUE(panel.handleKey({U' ', KeyEvent::Space}));
    EXPECT_TRUE(panel.handleKey({0, KeyEvent::Escape}));
    EXPECT_EQ(shots, 1);
    EXPECT_EQ(quits, 1);
    // The true passed for GlobalTime makes it read-only, so setValue refuses and time stays at 1.
    EXPECT_FALSE(panel.setValue("GlobalTime", "5"));
    EXPECT_EQ(time, 1);
}

TEST(Params, SetValueByLabel)
{
    bool on = false;
    int ao = 2;
    InterfaceGl panel("test", {1, 1}, {});
    panel.addParam("Debug view", &on);
    panel.addParam("AO", {"None", "HBAO", "SAO"}, &ao);
    EXPECT_TRUE(panel.setValue("Debug view", "true"));
    EXPECT_TRUE(on);
    EXPECT_TRUE(panel.setValue("AO", "HBAO"));
    EXPECT_EQ(ao, 1);
    // An enum takes either one of its labels or its index written as text.
    EXPECT_TRUE(panel.setValue("AO", "0"));
    EXPECT_EQ(ao, 0);
    EXPECT_FALSE(panel.setValue("AO", "SSAO"));
    EXPECT_FALSE(panel.setValue("Nothing", "1"));
    EXPECT_FALSE(panel.setValue("Debug view", "maybe"));
}
