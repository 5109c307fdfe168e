// The game's calls up into the shell and the VEK98 layer: without a table every call
// does nothing or gives its fixed default, with one the call reaches its slot with its
// arguments, and the installed layers answer as the program's do.
#include "app/vek_input.h"
#include "app/vek_layers.h"
#include "game/cockpit/replay.h"
#include "game/flight/vek_world.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "support/vek98_draw_recorder.h"
#include "vek98/vek98_flight_model.h"
#include "vek98/vek98_scene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Every test leaves the tables as the test support installed them.
class VekGameTablesTest : public ::testing::Test {
protected:
    void TearDown() override { VekLayers_Install(); }
};

struct ShellLog {
    std::vector<int> palette;  // entries[0], first, count
    int mode = -1;
    int calls = 0;
};
ShellLog s_shell_log;

TEST_F(VekGameTablesTest, WithoutAShellEveryCallGivesItsDefault)
{
    VekGameShell_Install(nullptr);
    EXPECT_FALSE(VekGameShell_ActivateFrontendDisplay());
    EXPECT_EQ(VekGameShell_FlightDisplayMode(), 19);
    EXPECT_FALSE(VekGameShell_ActivateFlightDisplay());
    EXPECT_FALSE(VekGameShell_ActivateFlightDisplayMode(257));
    EXPECT_FALSE(VekGameShell_DisplayUsesDx5());
    EXPECT_FALSE(VekGameShell_KeyPending());
    EXPECT_EQ(VekGameShell_ReadKey(), 0);
    VekReplayInputFrame frame{};
    EXPECT_FALSE(VekGameShell_DecodeReplayInputFrame(&frame));
    const uint8_t entries[3] = {1, 2, 3};
    // Calls without a result simply return.
    VekGameShell_SetPalette(entries, 0, 1);
    VekGameShell_OpenFrontendModules();
    VekGameShell_CloseFrontendModules();
    VekGameShell_ClearKeys();
    VekGameShell_ResetThrottle();
    VekGameShell_RequestSettingsMenu();
    VekGameShell_RequestFlightResourceRelease();
    VekGameShell_ApplyInflightOptions();
    // The flight's stick, throttle and mouse-stick reads see no device.
    const int16_t axes[3] = {40, -50, 60};
    EXPECT_EQ(VekGameShell_MapFlightAxis(axes, 3, VEK_FLIGHT_AXIS_YAW), 0);
    EXPECT_EQ(VekGameShell_ReadThrottleCommand(true), -1);
    int16_t x = 7, y = 8;
    EXPECT_FALSE(VekGameShell_ReadMouseStick(&x, &y));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
}

TEST_F(VekGameTablesTest, AShellSlotReceivesTheGamesArguments)
{
    s_shell_log = ShellLog{};
    VekGameShell shell{};
    shell.set_palette = [](const uint8_t* e, int32_t first, int32_t count) {
        s_shell_log.palette = {e[0], first, count};
    };
    shell.activate_flight_display_mode = [](uint16_t mode) {
        s_shell_log.mode = mode;
        return true;
    };
    shell.read_key = [] { return (int16_t)0x2C00; };
    shell.request_settings_menu = [] { ++s_shell_log.calls; };
    VekGameShell_Install(&shell);
    const uint8_t entries[3] = {63, 0, 32};
    VekGameShell_SetPalette(entries, 10, 3);
    EXPECT_EQ(s_shell_log.palette, (std::vector<int>{63, 10, 3}));
    EXPECT_TRUE(VekGameShell_ActivateFlightDisplayMode(273));
    EXPECT_EQ(s_shell_log.mode, 273);
    EXPECT_EQ(VekGameShell_ReadKey(), 0x2C00);
    VekGameShell_RequestSettingsMenu();
    EXPECT_EQ(s_shell_log.calls, 1);
    // Slots the table leaves empty keep their defaults.
    EXPECT_FALSE(VekGameShell_DisplayUsesDx5());
    EXPECT_EQ(VekGameShell_FlightDisplayMode(), 19);
}

TEST_F(VekGameTablesTest, WithoutTheVek98LayerEveryCallGivesItsDefault)
{
    VekGameVek98_Install(nullptr);
    EXPECT_TRUE(VekGameVek98_ApplyPendingRenderer());
    EXPECT_FALSE(VekGameVek98_PixelFormat555());
    // The inverse palette comes out all zero rather than left as it was.
    std::vector<uint8_t> table(65536, 0xAB);
    VekGameVek98_BuildInversePalette(table.data(), 0, 256);
    EXPECT_EQ(table.front(), 0);
    EXPECT_EQ(table.back(), 0);
    VekGameVek98_BuildInversePalette(nullptr, 0, 256);
    FlightModel_ResetRequests();
    VekObject object{};
    VekGameVek98_DrawObject(&object);
    VekGameVek98_DrawObjectMesh(&object, 2);
    EXPECT_EQ(FlightModel_Requests()->objects, 0u);
    EXPECT_EQ(FlightModel_Requests()->meshes, 0u);
    Vek98Scene_ResetCalls();
    EXPECT_EQ(VekGameVek98_DrawBoxInXTrans(10, 20, 8, 8, 81, 300), 0);
    VekGameVek98_DrawMapBoxCorners(10, 20, 8, 8, 81);
    EXPECT_EQ(Vek98Scene_Calls()->boxes, 0u);
}

// The shell's input bridge answers the flight's reads: the axis mapping in force picks
// and inverts the stick's elements, a roll is mapped like the other axes and an axis
// outside yaw, pitch and roll reads 0.
TEST_F(VekGameTablesTest, TheInstalledShellMapsTheFlightAxes)
{
    VekLayers_Install();
    VekInputMapping mapping{};
    mapping.axes[VEK_INPUT_AXIS_YAW] = {1, 0, 0.0f};
    mapping.axes[VEK_INPUT_AXIS_PITCH] = {0, 1, 0.0f};
    mapping.axes[VEK_INPUT_AXIS_ROLL] = {2, 0, 0.0f};
    mapping.axes[VEK_INPUT_AXIS_THROTTLE] = {VEK_INPUT_AXIS_NONE, 0, 0.0f};
    VekInput_SetMapping(&mapping);
    const int16_t axes[3] = {40, -50, 60};
    EXPECT_EQ(VekGameShell_MapFlightAxis(axes, 3, VEK_FLIGHT_AXIS_YAW), -50);
    EXPECT_EQ(VekGameShell_MapFlightAxis(axes, 3, VEK_FLIGHT_AXIS_PITCH), -40);
    EXPECT_EQ(VekGameShell_MapFlightAxis(axes, 3, VEK_FLIGHT_AXIS_ROLL), 60);
    EXPECT_EQ(VekGameShell_MapFlightAxis(axes, 3, 3), 0);
    EXPECT_EQ(VekGameShell_MapFlightAxis(axes, 3, -1), 0);
    VekInput_SetMapping(nullptr);
}

// Target boxes reach the VEK98 scene with their place, colour and depth; a map box has
// no depth.
TEST_F(VekGameTablesTest, TheInstalledVek98LayerTakesTheTargetBoxes)
{
    VekLayers_Install();
    Vek98Scene_ResetCalls();
    EXPECT_EQ(VekGameVek98_DrawBoxInXTrans(10, 20, 8, 9, 81, 300), 0);
    VekGameVek98_DrawMapBoxCorners(-3, 4, 5, 6, 82);
    const VekScene98Calls* calls = Vek98Scene_Calls();
    ASSERT_EQ(calls->boxes, 2u);
    EXPECT_EQ(calls->box[0].x, 10);
    EXPECT_EQ(calls->box[0].y, 20);
    EXPECT_EQ(calls->box[0].width, 8);
    EXPECT_EQ(calls->box[0].height, 9);
    EXPECT_EQ(calls->box[0].colour, 81);
    EXPECT_EQ(calls->box[0].depth, 300);
    EXPECT_EQ(calls->box[1].x, -3);
    EXPECT_EQ(calls->box[1].colour, 82);
    EXPECT_EQ(calls->box[1].depth, -1);
    Vek98Scene_ResetCalls();
}

TEST_F(VekGameTablesTest, TheInstalledVek98LayerTakesTheDrawsButNeverANullObject)
{
    VekLayers_Install();
    FlightModel_ResetRequests();
    VekObject object{};
    VekGameVek98_DrawObject(&object);
    VekGameVek98_DrawObject(nullptr);
    VekGameVek98_DrawObjectMesh(&object, 3);
    VekGameVek98_DrawObjectMesh(nullptr, 4);
    EXPECT_EQ(FlightModel_Requests()->objects, 1u);
    EXPECT_EQ(FlightModel_Requests()->meshes, 1u);
    EXPECT_EQ(FlightModel_Requests()->last, &object);
    EXPECT_EQ(FlightModel_Requests()->last_mesh, 3);
    FlightModel_ResetRequests();
}

} // namespace
