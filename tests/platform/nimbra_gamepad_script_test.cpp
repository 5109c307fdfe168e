/*
 * Covers the gamepad script from text to controller slot. The parse tests feed strings to
 * NimbraGamepadScript_Parse and compare the steps, or the error line and an emptied script. The
 * play tests name a path in NIMBRA_TEST_GAMEPAD_SCRIPT and step a hand-made frame loop, in which
 * the script drives a virtual SDL joystick and slot 0 of the input snapshot shows the outcome.
 * They skip when a real joystick is connected, since it could take that slot.
 */
#include "platform/nimbra_gamepad_script.h"

#include "platform/nimbra_controller.h"
#include "platform/nimbra_input.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Parsed {
    bool ok = false;
    std::string error;
    std::unique_ptr<NimbraGamepadScript> script = std::make_unique<NimbraGamepadScript>();
};

Parsed parse(const std::string& text)
{
    Parsed p;
    p.script->count = 77; // emptied on failure
    // Starts non-empty, so an accepted script reports no error only if the parser clears the
    // buffer itself.
    char error[160] = "stale";
    p.ok = NimbraGamepadScript_Parse(text.data(), text.size(), p.script.get(), error, sizeof(error));
    p.error = error;
    return p;
}

struct Good {
    const char* what;
    std::string text;
    std::vector<NimbraGamepadScriptStep> steps;
};

TEST(NimbraGamepadScriptParse, ReadsEveryFormAndItsBoundaries)
{
    // "0 press south" has 13 characters, so 115 spaces bring the line to exactly 128, the longest
    // accepted; trailing spaces count. The refusal table pads the same text with 116 for 129.
    const std::string long_line = "0 press south" + std::string(128 - 13, ' ');
    // An axis step keeps the axis index as its control (leftx 0, lefty 1, righttrigger 5) and a
    // button step has value 0. Several steps may share a frame, and the last line needs no line
    // feed.
    const std::vector<Good> cases = {
        {"empty", "", {}},
        {"comments and blank lines only", "# a pad\n\n   \n\t# more\n", {}},
        {"press and release", "0 press start\n2 release start\n",
         {{0, NIMBRA_GAMEPAD_SCRIPT_PRESS, NIMBRA_GAMEPAD_START, 0}, {2, NIMBRA_GAMEPAD_SCRIPT_RELEASE, NIMBRA_GAMEPAD_START, 0}}},
        {"the first and last buttons of the pad", "1 press south\n1 press dpadright",
         {{1, NIMBRA_GAMEPAD_SCRIPT_PRESS, NIMBRA_GAMEPAD_SOUTH, 0},
          {1, NIMBRA_GAMEPAD_SCRIPT_PRESS, NIMBRA_GAMEPAD_DPAD_RIGHT, 0}}},
        {"names compared as gamepad names", "3 press Right_Shoulder\n",
         {{3, NIMBRA_GAMEPAD_SCRIPT_PRESS, NIMBRA_GAMEPAD_RIGHT_SHOULDER, 0}}},
        {"axis limits", "0 axis leftx -32768\n0 axis righttrigger 32767\n5 axis lefty 0\n",
         {{0, NIMBRA_GAMEPAD_SCRIPT_AXIS, 0, -32768}, {0, NIMBRA_GAMEPAD_SCRIPT_AXIS, 5, 32767}, {5, NIMBRA_GAMEPAD_SCRIPT_AXIS, 1, 0}}},
        {"tabs, spaces and CRLF", "\t7\tpress   east \r\n8 release east\r\n",
         {{7, NIMBRA_GAMEPAD_SCRIPT_PRESS, NIMBRA_GAMEPAD_EAST, 0}, {8, NIMBRA_GAMEPAD_SCRIPT_RELEASE, NIMBRA_GAMEPAD_EAST, 0}}},
        {"the last frame", "1000000 release north\n", {{1000000, NIMBRA_GAMEPAD_SCRIPT_RELEASE, NIMBRA_GAMEPAD_NORTH, 0}}},
        {"a line of 128 characters", long_line + "\n", {{0, NIMBRA_GAMEPAD_SCRIPT_PRESS, NIMBRA_GAMEPAD_SOUTH, 0}}},
        {"leading zeros", "0009 press west\n", {{9, NIMBRA_GAMEPAD_SCRIPT_PRESS, NIMBRA_GAMEPAD_WEST, 0}}},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = parse(c.text);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.error, "");
        ASSERT_EQ(p.script->count, c.steps.size());
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const NimbraGamepadScriptStep& got = p.script->steps[i];
            EXPECT_EQ(got.frame, c.steps[i].frame) << i;
            EXPECT_EQ(got.action, c.steps[i].action) << i;
            EXPECT_EQ(got.control, c.steps[i].control) << i;
            EXPECT_EQ(got.value, c.steps[i].value) << i;
        }
    }
}

TEST(NimbraGamepadScriptParse, RefusesTheWholeScriptAtItsFirstBadLine)
{
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"0 press\n", "line 1: expected <frame> <press|release|axis> <name> [value]"},
        {"0 axis leftx 1 2\n", "line 1: expected <frame> <press|release|axis> <name> [value]"},
        {"# ok\n\n-1 press south\n", "line 3: the frame is not a number from 0 to 1000000"},
        {"1000001 press south\n", "line 1: the frame is not a number from 0 to 1000000"},
        {"1x press south\n", "line 1: the frame is not a number from 0 to 1000000"},
        {"0 press south\n5 press east\n4 release east\n", "line 3: the frame goes back"},
        {"0 tap south\n", "line 1: the action is not press, release or axis"},
        {"0 press south 1\n", "line 1: a button takes no value"},
        {"0 press misc1\n", "line 1: no such button on the pad"},
        {"0 press touchpad\n", "line 1: no such button on the pad"},
        {"0 press nothing\n", "line 1: no such button on the pad"},
        {"0 axis leftx\n", "line 1: an axis needs a value"},
        {"0 axis stick 1\n", "line 1: no such axis on the pad"},
        {"0 axis leftx 32768\n", "line 1: the axis value is not a number from -32768 to 32767"},
        {"0 axis leftx -32769\n", "line 1: the axis value is not a number from -32768 to 32767"},
        {"0 axis leftx -\n", "line 1: the axis value is not a number from -32768 to 32767"},
        {"0 axis leftx 1.5\n", "line 1: the axis value is not a number from -32768 to 32767"},
        {"0 axis leftx 99999999999\n", "line 1: the axis value is not a number from -32768 to 32767"},
        {"0 press south\n0 press" + std::string(1, '\0') + " east\n", "line 2: a character that is not printable text"},
        {"0 press\rsouth\n", "line 1: a character that is not printable text"},
        {"0 press s\xc3\xbc" "d\n", "line 1: a character that is not printable text"},
        {"0 press south" + std::string(128 - 12, ' ') + "\n", "line 1: the line is longer than 128 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Parsed p = parse(c.text);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(p.script->count, 0u);
    }
}

TEST(NimbraGamepadScriptParse, HoldsAtMostItsCapacityOfSteps)
{
    std::string text;
    for (int i = 0; i < NIMBRA_GAMEPAD_SCRIPT_MAX_STEPS; ++i) text += "# a comment does not count\n" + std::to_string(i) + " press south\n";
    Parsed full = parse(text);
    ASSERT_TRUE(full.ok) << full.error;
    EXPECT_EQ(full.script->count, (uint32_t)NIMBRA_GAMEPAD_SCRIPT_MAX_STEPS);
    EXPECT_EQ(full.script->steps[NIMBRA_GAMEPAD_SCRIPT_MAX_STEPS - 1].frame, (uint32_t)NIMBRA_GAMEPAD_SCRIPT_MAX_STEPS - 1);

    // Frame 9999 lies after the last frame, 2047, and within the range, which leaves the step
    // count as the only ground for refusal.
    Parsed over = parse(text + "9999 release south\n");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.error, "line " + std::to_string(2 * NIMBRA_GAMEPAD_SCRIPT_MAX_STEPS + 1) + ": more than 2048 steps");
    EXPECT_EQ(over.script->count, 0u);
}

TEST(NimbraGamepadScriptParse, NullArgumentsAreRefused)
{
    NimbraGamepadScript* script = new NimbraGamepadScript;
    char error[64] = "";
    EXPECT_FALSE(NimbraGamepadScript_Parse("0 press south\n", 14, nullptr, error, sizeof(error)));
    EXPECT_FALSE(NimbraGamepadScript_Parse(nullptr, 3, script, error, sizeof(error)));
    EXPECT_STREQ(error, "line 0: no text");
    EXPECT_TRUE(NimbraGamepadScript_Parse(nullptr, 0, script, nullptr, 0));
    EXPECT_EQ(script->count, 0u);
    delete script;
}

// The scripted pad as the platform's frame begin plays it: what the controller slots
// read frame by frame.
class NimbraGamepadScriptPlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both hints go before the subsystem starts, as SDL picks its joystick drivers then. The
        // second lets pad input through when the program has windows but none has the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is connected";
        // Clears what an earlier test may have left, so that old device events are not taken for
        // this pad's.
        Nimbra_ResetInputSnapshot(Nimbra_InputSnapshot());
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        NimbraGamepadScript_Shutdown();
        Nimbra_ControllersShutdown();
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        unsetenv("NIMBRA_TEST_GAMEPAD_SCRIPT");
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    void Start(const std::string& path)
    {
        setenv("NIMBRA_TEST_GAMEPAD_SCRIPT", path.c_str(), 1);
        NimbraGamepadScript_Init();
    }
    // One frame begin: the script's steps, the device events, the slots.
    const NimbraControllerSlot& Frame()
    {
        // The script runs first so that its pad and input count in this same frame: the device
        // event has to be handled before the slots are updated, and the two SDL updates bring the
        // pad's state up to date for them.
        NimbraGamepadScript_Frame();
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PollEvent(&e)) Nimbra_HandleControllerEvent(&e);
        SDL_JoystickUpdate();
        SDL_GameControllerUpdate();
        Nimbra_UpdateControllers(Nimbra_InputSnapshot());
        // A reference into the shared snapshot, not a copy: a slot kept from one call shows the
        // values of later frames.
        return Nimbra_InputSnapshot()->controllers[0];
    }
    // Writes a script beside and renames it into place.
    void Place(const std::string& text)
    {
        dir.write("next", text);
        // rename swaps the file in as one step, so a frame finds the old file or the whole new
        // one, not a half-written script.
        ASSERT_EQ(rename(dir.at("next").c_str(), dir.at("pad").c_str()), 0);
    }
    VekTempDir dir;
};

TEST_F(NimbraGamepadScriptPlay, WithoutTheVariableNothingHappens)
{
    unsetenv("NIMBRA_TEST_GAMEPAD_SCRIPT");
    NimbraGamepadScript_Init();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Frame().connected);
    EXPECT_EQ(SDL_NumJoysticks(), 0);
}

TEST_F(NimbraGamepadScriptPlay, TheScriptPlaysFromTheFrameThatReadItAndTheNextOneOnTheSamePad)
{
    VekTestLogCapture log;
    Start(dir.at("pad"));
    // Nothing until the file is there.
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(Frame().connected);
    Place("0 press start\n2 release start\n3 axis leftx -20000\n");
    const uint32_t start = 1u << NIMBRA_GAMEPAD_START;
    const NimbraControllerSlot& slot = Frame(); // script frame 0
    ASSERT_TRUE(slot.connected);
    EXPECT_EQ(slot.kind, NIMBRA_CONTROLLER_GAMEPAD);
    EXPECT_STREQ(slot.name, "Nimbra Script Pad");
    // Bits 0 to 14, the fifteen buttons from south to dpadright.
    EXPECT_EQ(slot.gamepad_buttons_available, (1u << 15) - 1);
    EXPECT_EQ(slot.gamepad_buttons_pressed, start);
    EXPECT_EQ(Frame().gamepad_buttons_held, start); // 1
    // Frame() runs inside the check, and slot then reads that same frame: the button is released
    // and no longer held.
    EXPECT_EQ(Frame().gamepad_buttons_released, start); // 2
    EXPECT_EQ(slot.gamepad_buttons_held, 0u);
    EXPECT_EQ(slot.gamepad_axes[0], 0);
    EXPECT_EQ(Frame().gamepad_axes[0], -20000); // 3: the last step
    EXPECT_EQ(log.count("gamepad script " + dir.at("pad") + ": 3 steps"), 1u);
    EXPECT_EQ(log.count("gamepad script " + dir.at("pad") + " finished at frame 3"), 1u);

    // The file that played stays where it is and does not play again.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame().gamepad_buttons_pressed, 0u);
    // Another one renamed into its place plays on the same pad.
    const uint32_t device = slot.device_id;
    Place("1 press south\n");
    // Frames count from 0 again for the new script, so its step for frame 1 shows on the second
    // call.
    EXPECT_EQ(Frame().gamepad_buttons_pressed, 0u);
    EXPECT_EQ(Frame().gamepad_buttons_pressed, 1u << NIMBRA_GAMEPAD_SOUTH);
    EXPECT_EQ(slot.device_id, device);
    // The new script does not touch the axis, which keeps the value the first one left.
    EXPECT_EQ(slot.gamepad_axes[0], -20000);
    EXPECT_EQ(SDL_NumJoysticks(), 1);
    EXPECT_EQ(log.count("finished at frame"), 2u);

    // Shut down, the pad is gone.
    NimbraGamepadScript_Shutdown();
    EXPECT_FALSE(Frame().connected);
    EXPECT_EQ(SDL_NumJoysticks(), 0);
}

TEST_F(NimbraGamepadScriptPlay, ABadScriptIsRefusedWithItsLineAndNothingMorePlays)
{
    VekTestLogCapture log;
    Start(dir.at("pad"));
    Place("0 press start\n1 press stick\n");
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(Frame().connected);
    EXPECT_TRUE(log.contains("gamepad script " + dir.at("pad") + ", line 2: no such button on the pad"));
    // A refusal lasts: even a good file put in the same place is left alone.
    Place("0 press start\n");
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(Frame().connected);
    EXPECT_EQ(SDL_NumJoysticks(), 0);
}

TEST_F(NimbraGamepadScriptPlay, AFileThatIsNoScriptIsRefused)
{
    VekTestLogCapture log;
    Start(dir.path()); // a folder
    EXPECT_FALSE(Frame().connected);
    EXPECT_TRUE(log.contains("gamepad script " + dir.path() + ": could not open '" + dir.path() + "': it is a folder"));
    // One byte over the limit. The single line is also far beyond 128 characters, so the message
    // shows that size is checked first.
    dir.write("big", std::string(NIMBRA_GAMEPAD_SCRIPT_MAX_BYTES + 1, '#'));
    NimbraGamepadScript_Shutdown();
    log.clear();
    Start(dir.at("big"));
    EXPECT_FALSE(Frame().connected);
    EXPECT_TRUE(log.contains("gamepad script " + dir.at("big") + ": '" + dir.at("big") + "' is larger than 65536 bytes"));
    EXPECT_EQ(SDL_NumJoysticks(), 0);
}

} // namespace
