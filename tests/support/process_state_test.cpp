#include "support/process_state.h"

#include "platform/nimbra_log.h"
#include "ravik/xerror.h"
#include "ravik/xpal.h"
#include "game/flight/vek_species.h"
#include "services/vek_profile.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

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

} // namespace
