// The flight start on the DirectX 5 path: the mission's first picture is presented and
// then blitted once more, so both buffers of the flip chain hold it.
#include "app/vek_classic_display.h"
#include "app/vek_layers.h"
#include "game/flight/support/flight_scenario.h"
#include "game/flight/vek_flight_task.h"
#include "game/vek_game_vek98.h"
#include "vek98/vek98_display.h"
#include "vek98/vek98_flight_model.h"
#include "vek98/vek98_flight_surface.h"
#include "vek98/vek98_palette.h"
#include "vek98/vek98_scene.h"
#include "vek98/vek98_scene_services.h"

#include <gtest/gtest.h>

#include <string>

namespace {

VekGameVek98 s_real;
std::string s_log;

void logged_unlock(void)
{
    s_log += 'U';
    if (s_real.flight_surface_unlock) s_real.flight_surface_unlock();
}
void logged_blit(void)
{
    s_log += 'B';
    if (s_real.blit_offscreen) s_real.blit_offscreen();
}
void logged_present(void)
{
    s_log += 'P';
    if (s_real.present_frame) s_real.present_frame();
}

// The VEK98 layer's calls, as the application installs them, with the unlock, the
// blit and the present written down.
void install_logging_calls(void)
{
    VekGameVek98 all{};
    Vek98Display_FillGameCalls(&all);
    Vek98FlightSurface_FillGameCalls(&all);
    Vek98FlightModel_FillGameCalls(&all);
    Vek98Palette_FillGameCalls(&all);
    Vek98Scene_FillGameCalls(&all);
    VekSceneServices_FillGameCalls(&all);
    s_real = all;
    all.flight_surface_unlock = logged_unlock;
    all.blit_offscreen = logged_blit;
    all.present_frame = logged_present;
    VekGameVek98_Install(&all);
}

}  // namespace

TEST(FlightTaskDx5, TheMissionStartBlitsItsPictureAgainAfterPresentingIt)
{
    struct Case {
        uint32_t edition;
        const char* ends;  // how the calls up to the mission start end
    } cases[] = {{1, "UBPB"}, {0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edition);
        FlightScenarioOptions o;
        o.scenario = "one-group";
        o.edition = c.edition;
        o.frames = 200;
        bool dx5 = false;
        std::string at_start = "none";
        o.before_start = [&] {
            install_logging_calls();
            s_log.clear();
        };
        o.on_phase = [&](uint32_t from, uint32_t to) {
            if (from == VEK_PHASE_OPENING_WAIT && to == VEK_PHASE_FLYING) {
                dx5 = VekGameShell_DisplayUsesDx5();
                at_start = s_log;
            }
        };
        FlightScenarioResult r = FlightScenario_Run(o);
        VekLayers_Install();
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(dx5, c.edition == 1);
        const std::string ends = c.ends;
        if (ends.empty()) {
            EXPECT_EQ(at_start, "");
        } else {
            ASSERT_GE(at_start.size(), ends.size()) << at_start;
            EXPECT_EQ(at_start.substr(at_start.size() - ends.size()), ends) << at_start;
        }
    }
}
