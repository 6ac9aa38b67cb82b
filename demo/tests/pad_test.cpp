// The pad words over scripted reads, the buttons handled inside the read, set-up and stick steps.
#include "demo/pad.h"
#include "fakes/fakes.h"
#include "platform/console.h"

#include <gtest/gtest.h>

namespace {

class PadTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::reset(); }
};

void queue(uint32_t held, int frames = 1) {
    for (int i = 0; i < frames; ++i)
        fake::padReads.push_back(fake::report(held));
}
void queueNothing() {
    fake::padReads.push_back(std::nullopt);
}

TEST_F(PadTest, PressHoldRepeatAndRelease) {
    // Frame 0 is the press; frames 1 to 20 hold without repeating; 21 and on repeat every frame.
    queue(PAD_UP, 30);
    for (int frame = 0; frame < 30; ++frame) {
        uint32_t pressed = readPad();
        EXPECT_EQ(pressed, frame == 0 ? PAD_UP : 0u) << frame;
        EXPECT_EQ(pad.held, uint32_t(PAD_UP));
        EXPECT_EQ(pad.repeated, frame >= 21 ? uint32_t(PAD_UP) : 0u) << frame;
    }
    EXPECT_EQ(pad.repeatCount, 20);
    queue(0);
    EXPECT_EQ(readPad(), 0u);
    EXPECT_EQ(pad.repeatCount, 0);
    EXPECT_EQ(pad.repeated, 0u);
    EXPECT_EQ(pad.held, 0u);
}

TEST_F(PadTest, AnyChangeOfTheHeldSetRestartsTheCount) {
    queue(PAD_DOWN, 25);
    for (int i = 0; i < 25; ++i)
        readPad();
    ASSERT_EQ(pad.repeated, uint32_t(PAD_DOWN));
    // A second button joins: newly pressed alone, and the repeat starts over for the new set.
    queue(PAD_DOWN | PAD_CROSS, 22);
    EXPECT_EQ(readPad(), uint32_t(PAD_CROSS));
    EXPECT_EQ(pad.repeated, 0u);
    for (int i = 1; i < 21; ++i)
        readPad();
    EXPECT_EQ(pad.repeated, 0u);
    readPad();
    EXPECT_EQ(pad.repeated, uint32_t(PAD_DOWN | PAD_CROSS));
}

TEST_F(PadTest, TwoButtonsInOneFrameAreBothPressed) {
    queue(PAD_CROSS | PAD_SQUARE);
    EXPECT_EQ(readPad(), uint32_t(PAD_CROSS | PAD_SQUARE));
}

TEST_F(PadTest, ReadThatDeliversNothingChangesNothing) {
    queue(PAD_LEFT, 22);
    for (int i = 0; i < 22; ++i)
        readPad();
    queue(PAD_LEFT | PAD_L1 | PAD_L2); // presses L1 and L2 ...
    readPad();
    PadState before = pad;
    size_t captures = fake::screenshots.size();
    queueNothing();
    EXPECT_EQ(readPad(), 0u);
    // ... and a read with no bytes repeats neither of them nor touches any word.
    EXPECT_EQ(pad.held, before.held);
    EXPECT_EQ(pad.previous, before.previous);
    EXPECT_EQ(pad.pressed, before.pressed);
    EXPECT_EQ(pad.repeatCount, before.repeatCount);
    EXPECT_EQ(pad.repeated, before.repeated);
    EXPECT_EQ(fake::screenshots.size(), captures);
    EXPECT_EQ(scrollEnabled, 0);
}

TEST_F(PadTest, L1CapturesAndL2TogglesOnNewPressOnly) {
    queue(PAD_L1 | PAD_L2, 3); // held three frames: one capture, one toggle
    queue(0);
    queue(PAD_L2);
    for (int i = 0; i < 5; ++i)
        readPad();
    ASSERT_EQ(fake::screenshots.size(), 1u);
    const fake::Screenshot& shot = fake::screenshots[0];
    EXPECT_EQ(shot.file, "host:capture.tga");
    EXPECT_EQ(shot.address, 0u);
    EXPECT_EQ(shot.width, 640);
    EXPECT_EQ(shot.height, 448);
    EXPECT_EQ(shot.psm, 1);
    EXPECT_EQ(scrollEnabled, 1); // toggled twice
}

TEST_F(PadTest, StickSteps) {
    struct Case {
        uint8_t axis;
        int32_t step;
    };
    for (Case c : {Case{0, -4}, Case{31, -4}, Case{32, -2}, Case{95, -2}, Case{96, 0}, Case{128, 0},
                   Case{159, 0}, Case{160, 2}, Case{223, 2}, Case{224, 4}, Case{255, 4}})
        EXPECT_EQ(stickStep(c.axis), c.step) << int(c.axis);
}

TEST_F(PadTest, SetUpOpensWaitsAndReportsDisconnection) {
    // Two queries of initialisePad's wait, then two disconnected answers in the final wait.
    fake::padStates = {PAD_STATE_FINDPAD, PAD_STATE_STABLE,     PAD_STATE_DISCONNECT,
                       PAD_STATE_EXECCMD, PAD_STATE_DISCONNECT, PAD_STATE_FINDCTP1};
    EXPECT_EQ(setUpPad(), 1);
    EXPECT_EQ(pad.padReady, 1);
    EXPECT_EQ(fake::console, "Pad is disconnected\nPad is disconnected\n");
    EXPECT_TRUE(fake::padStates.empty());
}

TEST_F(PadTest, SetUpFailsWhenThePortDoesNotOpen) {
    fake::padOpenResult = 0;
    pad.padReady = 1;
    EXPECT_EQ(setUpPad(), -1);
    EXPECT_EQ(pad.padReady, 0);
    EXPECT_EQ(fake::console, "");
}

TEST_F(PadTest, AnalogModeOnlyWithADualShockEntryAndAnExtendedMode) {
    struct Case {
        std::vector<int> table;
        int extendedMode;
        uint8_t analog;
    };
    for (const Case& c :
         {Case{{}, 1, 0}, Case{{4, 5}, 1, 0}, Case{{4, 7}, 0, 0}, Case{{4, 7}, 1, 1}, Case{{7}, 3, 1}}) {
        fake::reset();
        fake::padModeTable = c.table;
        fake::padExtendedMode = c.extendedMode;
        pad.padAnalog = 1 - c.analog;
        initialisePad(0, 0);
        EXPECT_EQ(pad.padAnalog, c.analog) << c.table.size() << " " << c.extendedMode;
        EXPECT_EQ(fake::padMainModeCalls, c.analog);
    }
}

} // namespace
