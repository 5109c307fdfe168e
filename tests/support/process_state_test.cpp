#include "support/process_state.h"

#include "game/cockpit/festring.h"
#include "game/flight/fediskio_memory.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/vek_game_shell.h"
#include "platform/nimbra_log.h"
#include "ravik/xerror.h"
#include "ravik/xpal.h"
#include "game/flight/vek_species.h"
#include "services/vek_profile.h"
#include "support/command_run.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

int s_bail_calls = 0;
void counting_bail(void) { ++s_bail_calls; }
int16_t escape_five(void) { return 5; }

// Everything the reset puts back, as a case that asserted in the middle of a scene
// without a host clock leaves it.
void leave_everything_behind(void)
{
    xerror_Set_Ravik_Bail_Function(counting_bail);
    xerror_Set_Assertion_Level(2);
    xerror_Assert_Error("left.c", 1, RAVIK_ERR_FILE, 0, 0);
    xerror_Set_Ravik_Escape(3);
    xerror_Set_Ravik_Escape_Function(escape_five);
    uint8_t red[3] = {63, 0, 0};
    xpal_Set_VGA_Palette(red, 1, 1);
    Nimbra_RequestFatalError("Left", "behind"); // recorded as a box by the test hook
    VekTest_SetBoxAnswer(2);
    Nimbra_SetMessageBoxHook(nullptr, nullptr);
    // A VEK98 run profile with a renderer change and a flight request pending.
    VekProfile_SetFrontend(1);
    const VekFlightProfile vek98 = {1, 1, 0, 2, 1, 60};
    VekProfile_SetFlight(&vek98);
    VekProfile_SetVek98Renderer(1);
    const VekFlightProfile other = {1, 0, 1, 1, 0, 40};
    VekProfile_RequestFlight(&other);
    // The flight text state of a room drawn in the 640x480 mode (the fonts themselves
    // are module pointers: a case puts them back itself, see below).
    festring_state.cursor_x = 40;
    festring_state.text_color = 9;
    fontflag = 1;
    fontheight = 21;
    fontcharsize = 170;
    fontlowercase = 1;
    fontbytes = FEDISKIO_FONT1_BYTES;
}

void expect_fresh(void)
{
    EXPECT_FALSE(xerror_Is_Bail_Pending());
    EXPECT_EQ(assertion_fired_gbl, 0);
    EXPECT_EQ(xerror_Get_Assertion_Level(), 0);
    EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_NONE);
    EXPECT_EQ(xerror_Get_Ravik_Exit(), -1);
    EXPECT_EQ(xerror_Get_Ravik_Escape(), 0);
    EXPECT_EQ(xerror_Get_Ravik_Escape_Function(nullptr), nullptr);
    EXPECT_EQ(ravik_bailfunc_gbl, nullptr);
    EXPECT_EQ(xpal_Next_VGA_Delay_Us(), UINT64_MAX);
    EXPECT_EQ(Nimbra_QuitRequested(), 0);
    EXPECT_EQ(Nimbra_FatalErrorRequested(), 0);
    EXPECT_EQ(VekProfile_FrontendId(), 0);
    const VekFlightProfile* f = VekProfile_Flight();
    EXPECT_EQ((std::vector<int64_t>{f->flight_edition, f->model_source, f->vek98_renderer, f->update_rate,
                                    f->player_engine_sound, f->engine_sound_volume}),
              (std::vector<int64_t>{0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(VekProfile_UsesVek98Logic());
    EXPECT_FALSE(VekProfile_RendererChangePending());
    EXPECT_TRUE(VekProfile_ApplyPendingFlight()) << "no flight request left pending";
    EXPECT_EQ(VekSpecies_FlightEdition(), 0) << "the species table follows the VEK95 profile";
    EXPECT_EQ(fontptrtiny, nullptr);
    EXPECT_EQ(fontptrmicro, nullptr);
    EXPECT_EQ(curfontptr, nullptr);
    EXPECT_EQ((std::vector<int64_t>{fontflag, fontheight, fontcharsize, fontlowercase, fontbytes}),
              (std::vector<int64_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ((std::vector<int64_t>{festring_state.cursor_x, festring_state.text_color, festring_state.right}),
              (std::vector<int64_t>{0, 0, 0}));
}

TEST(ProcessState, TheResetGivesAFreshProcessesStateWithoutRunningTheBail)
{
    s_bail_calls = 0;
    leave_everything_behind();
    ASSERT_TRUE(xerror_Is_Bail_Pending());
    ASSERT_EQ(xerror_Get_Ravik_Exit(), 0);
    ASSERT_NE(xpal_Next_VGA_Delay_Us(), UINT64_MAX) << "no clock: the slot never passes";
    ASSERT_EQ(Nimbra_FatalErrorRequested(), 1);
    ASSERT_TRUE(VekProfile_UsesVek98Logic());
    ASSERT_EQ(VekSpecies_FlightEdition(), 1);
    static uint8_t tiny[170 * 96], micro[74 * 96];
    fontptrtiny = tiny;
    fontptrmicro = micro;
    flightResolution = 257;
    festring_setfontsize(2);
    ASSERT_EQ(curfontptr, micro);
    flightResolution = 0;
    VekTest_ResetProcessState();
    expect_fresh();
    EXPECT_EQ(s_bail_calls, 0) << "the bail of a finished case never runs";
    // The next assertion is a first one again: it marks a bail pending.
    xerror_Assert_Error("next.c", 2, RAVIK_ERR_FILE, 0, 0);
    EXPECT_TRUE(xerror_Is_Bail_Pending());
    VekTest_ResetProcessState();
}

// The test main resets before every case: the second case finds nothing of the first,
// neither its state nor its boxes nor its box answer, in whichever order they run.
TEST(ProcessState, ACaseLeavesStateBehind)
{
    leave_everything_behind();
    EXPECT_TRUE(xerror_Is_Bail_Pending());
    EXPECT_EQ(VekTest_Boxes().size(), 1u);
    int pressed = 0;
    EXPECT_FALSE(Nimbra_RunMessageBoxHook(0, "t", "x", &pressed)) << "the hook was taken away";
}

TEST(ProcessState, TheNextCaseStartsFresh)
{
    expect_fresh();
    EXPECT_TRUE(VekTest_Boxes().empty());
    Nimbra_RequestFatalError("Asked", "again"); // a first fatal error again: one box, answered -1
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].title, "Asked");
    int pressed = 0;
    EXPECT_TRUE(Nimbra_RunMessageBoxHook(0, "t", "x", &pressed)) << "the hook is back";
    EXPECT_EQ(pressed, -1);
}

// The values a case may point at its own memory or code are named when they differ
// from their values when the case started (the test main records them), and put back;
// a name longer than the room is cut.
TEST(ProcessState, ModulePointersLeftChangedAreNamedAndPutBack)
{
    ASSERT_GT(VekTest_ModulePointerCount(), 40);
    char names[256] = "x";
    ASSERT_EQ(VekTest_ModulePointersLeft(VEK_TEST_RECORD_CASE, names, sizeof(names)), 0) << names;
    EXPECT_STREQ(names, "");
    uint8_t font[8] = {};
    void (*const glyphs)(uint8_t) = outchar;
    const VekGameShell shell = *VekGameShell_Installed();
    curfontptr = font;
    outchar = [](uint8_t) {};
    const VekGameShell empty{};
    VekGameShell_Install(&empty);
    EXPECT_EQ(VekTest_ModulePointersLeft(VEK_TEST_RECORD_CASE, names, sizeof(names)), 3);
    EXPECT_STREQ(names, "curfontptr, outchar, the game's shell table");
    EXPECT_EQ(curfontptr, nullptr);
    EXPECT_EQ(outchar, glyphs);
    EXPECT_EQ(std::memcmp(VekGameShell_Installed(), &shell, sizeof(shell)), 0);
    EXPECT_EQ(VekTest_ModulePointersLeft(VEK_TEST_RECORD_CASE, names, sizeof(names)), 0) << "all back: " << names;

    fontptrmicro = font;
    char small[6] = "xxxxx";
    EXPECT_EQ(VekTest_ModulePointersLeft(VEK_TEST_RECORD_CASE, small, sizeof(small)), 1);
    EXPECT_STREQ(small, "fontp");
    EXPECT_EQ(fontptrmicro, nullptr);
}

// This test executable once more for the cases of `filter`, with VEK_TEST_LEAVE_BEHIND
// set: the cases below then leave what they check for.
VekCommandRun run_leaving_behind(const std::string& filter)
{
    char self[PATH_MAX] = "";
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    self[n > 0 ? n : 0] = 0;
    return VekCommand_Run("VEK_TEST_LEAVE_BEHIND=1 " + VekCommand_Quote(self) + " --gtest_filter=" + filter + " 2>&1");
}

// The test main checks after each case: a case that leaves the flight font on its own
// stack fails by its own name and says which pointer it left.
TEST(ProcessState, ACaseThatLeavesAModulePointerFailsByItsName)
{
    if (getenv("VEK_TEST_LEAVE_BEHIND")) {
        uint8_t font[8] = {};
        curfontptr = font;
        return;
    }
    const std::string name = "ProcessState.ACaseThatLeavesAModulePointerFailsByItsName";
    const VekCommandRun run = run_leaving_behind(name);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find("the case left module pointers changed (put back now): curfontptr."), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("[  FAILED  ] " + name + " ("), std::string::npos) << run.out;
}

void suite_glyph(uint8_t) {}

// What a suite's set-up changes stays for its cases; a tear-down that does not put it
// back fails the suite (the test runner fails each of its cases with it).
class ProcessStateSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (getenv("VEK_TEST_LEAVE_BEHIND")) outchar = suite_glyph;
    }
};

TEST_F(ProcessStateSuite, ASuiteThatLeavesAModulePointerFailsAsASuite)
{
    if (getenv("VEK_TEST_LEAVE_BEHIND")) {
        EXPECT_EQ(outchar, suite_glyph) << "the suite's set-up stays for its cases";
        return;
    }
    const std::string name = "ProcessStateSuite.ASuiteThatLeavesAModulePointerFailsAsASuite";
    const VekCommandRun run = run_leaving_behind(name);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find("[       OK ] " + name + " ("), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("the test suite left module pointers changed (put back now): outchar."), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("[  FAILED  ] ProcessStateSuite: SetUpTestSuite or TearDownTestSuite"), std::string::npos)
        << run.out;
}

} // namespace
