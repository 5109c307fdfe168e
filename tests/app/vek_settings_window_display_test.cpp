// The settings window on the real platform: the shipped configuration and UI font,
// each of the six pages and the "EXIT GAME" question rendered through the CPU Vulkan
// driver and written as pictures under the build tree.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "app/vek_app_config.h"
#include "app/vek_controller_mapping.h"
#include "app/vek_inflight_options.h"
#include "app/vek_keyboard_mapping.h"
#include "app/vek_settings.h"
#include "app/vek_settings_internal.h"
#include "app/vek_ui.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/gpu_env.h"
#include "platform/support/platform_env.h"
#include "scene/scene3d.h"
#include "services/vek_storage.h"
#include "support/test_hooks.h"
#include "ui/nimbra_ui_internal.h"

namespace {

// Mean of red, green and blue over a rectangle of the picture.
double Brightness(const VekPresentShot& shot, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    double sum = 0.0;
    uint64_t n = 0;
    for (uint32_t y = y0; y < y1 && y < shot.height; ++y) {
        for (uint32_t x = x0; x < x1 && x < shot.width; ++x) {
            const uint8_t* p = &shot.rgba[((size_t)y * shot.width + x) * 4];
            sum += (double)p[0] + p[1] + p[2];
            ++n;
        }
    }
    return n ? sum / (3.0 * (double)n) : 0.0;
}

// A digest of a rectangle's pixels, to tell pictures apart.
uint64_t Digest(const VekPresentShot& shot, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1)
{
    uint64_t hash = 1469598103934665603ull;
    for (uint32_t y = y0; y < y1 && y < shot.height; ++y) {
        for (uint32_t x = x0; x < x1 && x < shot.width; ++x) {
            const uint8_t* p = &shot.rgba[((size_t)y * shot.width + x) * 4];
            for (int i = 0; i < 3; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
        }
    }
    return hash;
}

class SettingsWindowDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekKeyboardMapping_Reset();
        VekControllerMapping_Reset();
        NimbraInitDesc desc = VekPlatform_BlackDesc(1280, 960);
        ASSERT_EQ(VekPlatform_Init(&desc), 1) << "platform start failed";
        started = true;
        char reason[1024] = "";
        ASSERT_TRUE(VekUi_Init(&ui, "fonts/ui", reason, sizeof(reason))) << reason;
        config.reset(new VekAppConfig());
        ASSERT_TRUE(VekAppConfig_Load(Nimbra_GetVfs(), config.get(), reason, sizeof(reason))) << reason;
        VekStorageConfig storage = {};
        storage.app_vfs = Nimbra_GetVfs();
        VekStorage_Init(&storage);
        VekInflightOptions_Reset();
        ASSERT_TRUE(VekSettings_Init(&ui, config.get(), true, true, reason, sizeof(reason))) << reason;
    }
    void TearDown() override
    {
        VekSettings_Shutdown();
        VekInflightOptions_Reset();
        VekStorage_Shutdown();
        VekUi_Shutdown(&ui);
        VekAppConfig_Destroy(config.get());
        NimbraSceneInternal_ReleaseWhiteTextures();
        if (started) Nimbra_Shutdown();
        VekKeyboardMapping_Reset();
        VekControllerMapping_Reset();
        EXPECT_EQ(VekGpu_ValidationReport(), "");
        EXPECT_TRUE(VekTest_Boxes().empty());
    }
    // One display frame of the window; the picture when asked for it.
    VekPresentShot Frame(bool capture = false)
    {
        Nimbra_BeginFrame();
        VekSettings_Frame(Nimbra_InputSnapshot(), 1.0f / 60.0f);
        VekPresentShot shot;
        if (capture) {
            shot = VekPlatform_PresentAndCapture();
            EXPECT_EQ(shot.presented, 1);
            EXPECT_EQ(shot.captured, 1);
        } else {
            EXPECT_EQ(Nimbra_Present(), 1);
        }
        return shot;
    }
    void WritePng(const std::string& name, const VekPresentShot& shot)
    {
        EXPECT_NE(VekGpu_WritePng(name, (int32_t)shot.width, (int32_t)shot.height, shot.rgba.data(),
                                  (int32_t)shot.width * 4),
                  "");
    }

    bool started = false;
    VekUi ui = {};
    std::unique_ptr<VekAppConfig> config;
};

TEST_F(SettingsWindowDisplay, EveryPageAndTheExitQuestion)
{
    const char* const names[VEK_SETTINGS_PAGE_COUNT] = {"game", "video", "audio", "controller", "keyboard", "mouse"};
    VekSettings_Show();
    ASSERT_TRUE(VekSettings_Open());
    std::set<uint64_t> pages;
    for (int i = 0; i < 10; ++i) Frame(); // the window fades in over 0.12 s
    for (int32_t page = 0; page < VEK_SETTINGS_PAGE_COUNT; ++page) {
        VekSettings_Menu()->page = page;
        for (int i = 0; i < 2; ++i) Frame();
        const VekPresentShot shot = Frame(true);
        WritePng(std::string("settings_window_") + names[page], shot);
        ASSERT_EQ(shot.width, 1280u);
        ASSERT_EQ(shot.height, 960u);
        // The 980 x 1000 window of a 1080-high frame, centred: x 204..1076 of the
        // black output; its panel and rows are drawn, the sides stay black.
        EXPECT_LT(Brightness(shot, 0, 0, 190, 960), 1.0) << names[page];
        EXPECT_LT(Brightness(shot, 1090, 0, 1280, 960), 1.0) << names[page];
        EXPECT_GT(Brightness(shot, 214, 100, 1066, 860), 8.0) << names[page];
        pages.insert(Digest(shot, 204, 0, 1076, 960));
    }
    EXPECT_EQ(pages.size(), (size_t)VEK_SETTINGS_PAGE_COUNT) << "two pages look the same";

    VekSettings_Menu()->page = VEK_SETTINGS_PAGE_GAME;
    for (int i = 0; i < 2; ++i) Frame();
    const VekPresentShot game = Frame(true);
    VekSettings_Menu()->exit_confirmation = 1;
    for (int i = 0; i < 3; ++i) Frame();
    const VekPresentShot exit = Frame(true);
    WritePng("settings_window_exit_game", exit);
    EXPECT_EQ(VekUi_Context(&ui)->input_layer, 1);
    // The modal's scrim dims the empty panel below the window's buttons; the modal
    // itself is drawn over the middle of the window.
    const double band = Brightness(game, 214, 780, 1066, 900);
    const double dimmed = Brightness(exit, 214, 780, 1066, 900);
    EXPECT_GT(band, 0.0);
    EXPECT_LT(dimmed, band);
    EXPECT_GT(Brightness(exit, 330, 400, 950, 560), dimmed);
    EXPECT_TRUE(VekSettings_Open());
}

} // namespace
