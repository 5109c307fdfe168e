// The game's calls up into the shell and the VEK98 layer: without a table every call
// does nothing or gives its fixed default, with one the call reaches its slot with its
// arguments, and the installed layers answer as the program's do.
#include "app/vek_layers.h"
#include "game/cockpit/replay.h"
#include "game/flight/vek_world.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "support/vek98_draw_recorder.h"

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
    EXPECT_FALSE(VekClassicDisplay_ActivateFrontend());
    EXPECT_EQ(VekClassicDisplay_FlightMode(), 19);
    EXPECT_FALSE(VekClassicDisplay_ActivateFlight());
    EXPECT_FALSE(VekClassicDisplay_ActivateFlightMode(257));
    EXPECT_FALSE(VekClassicDisplay_UsesDx5());
    EXPECT_FALSE(VekInput_KeyPending());
    EXPECT_EQ(VekInput_ReadKey(), 0);
    VekReplayInputFrame frame{};
    EXPECT_FALSE(VekReplayTiming_DecodeCurrentInputFrame(&frame));
    const uint8_t entries[3] = {1, 2, 3};
    // Calls without a result simply return.
    VekClassicFramebuffer_SetPalette(entries, 0, 1);
    asl_Open_ASL();
    asl_Close_ASL();
    VekInput_ClearKeys();
    VekInput_ResetThrottle();
    VekRuntime_RequestSettingsMenu();
    VekRuntime_RequestFlightResourceRelease();
    VekInflightOptions_Apply();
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
    VekClassicFramebuffer_SetPalette(entries, 10, 3);
    EXPECT_EQ(s_shell_log.palette, (std::vector<int>{63, 10, 3}));
    EXPECT_TRUE(VekClassicDisplay_ActivateFlightMode(273));
    EXPECT_EQ(s_shell_log.mode, 273);
    EXPECT_EQ(VekInput_ReadKey(), 0x2C00);
    VekRuntime_RequestSettingsMenu();
    EXPECT_EQ(s_shell_log.calls, 1);
    // Slots the table leaves empty keep their defaults.
    EXPECT_FALSE(VekClassicDisplay_UsesDx5());
    EXPECT_EQ(VekClassicDisplay_FlightMode(), 19);
}

TEST_F(VekGameTablesTest, WithoutTheVek98LayerEveryCallGivesItsDefault)
{
    VekGameVek98_Install(nullptr);
    EXPECT_TRUE(Vek98Renderer_ApplyPending());
    EXPECT_FALSE(FrontendDisplay_GetPixelFormat555());
    // The inverse palette comes out all zero rather than left as it was.
    std::vector<uint8_t> table(65536, 0xAB);
    Color_BuildRgb565ToPaletteIndexTable(table.data(), 0, 256);
    EXPECT_EQ(table.front(), 0);
    EXPECT_EQ(table.back(), 0);
    Color_BuildRgb565ToPaletteIndexTable(nullptr, 0, 256);
    FlightModel_ResetRequests();
    VekObject object{};
    FlightModel_Draw_Object(&object);
    FlightModel_Draw_Object_Mesh(&object, 2);
    EXPECT_EQ(FlightModel_Requests()->objects, 0u);
    EXPECT_EQ(FlightModel_Requests()->meshes, 0u);
}

TEST_F(VekGameTablesTest, TheInstalledVek98LayerTakesTheDrawsButNeverANullObject)
{
    VekLayers_Install();
    FlightModel_ResetRequests();
    VekObject object{};
    FlightModel_Draw_Object(&object);
    FlightModel_Draw_Object(nullptr);
    FlightModel_Draw_Object_Mesh(&object, 3);
    FlightModel_Draw_Object_Mesh(nullptr, 4);
    EXPECT_EQ(FlightModel_Requests()->objects, 1u);
    EXPECT_EQ(FlightModel_Requests()->meshes, 1u);
    EXPECT_EQ(FlightModel_Requests()->last, &object);
    EXPECT_EQ(FlightModel_Requests()->last_mesh, 3);
    FlightModel_ResetRequests();
}

} // namespace
