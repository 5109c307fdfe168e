// The application's UI record and the first-launch dialog on the real platform: the
// UI font loaded from the resources root, the theme installed, one frame of the
// dialog presented and written as a picture, and a closed window ending the setup.
#include "app/vek_setup.h"

#include "app/support/config_tree.h"
#include "app/support/installation_tree.h"
#include "app/vek_app_config.h"
#include "app/vek_keyboard_mapping.h"
#include "app/vek_ui.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/gpu_env.h"
#include "platform/support/platform_env.h"
#include "scene/scene3d.h"
#include "scene/support/font_builder.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"
#include "ui/nimbra_ui.h"
#include "ui/nimbra_ui_draw.h"
#include "ui/nimbra_ui_file_picker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// A blocky font of the printable ASCII codes: every glyph a filled 8 x 14 cell on a
// 1024 x 16 page, advancing 10 pixels (the space is empty).
void write_block_font(const VekTempDir& dir, const std::string& base)
{
    // The 95 cells are 10 pixels apart, so the last one starts at 940 and ends before 948, which
    // fits the 1024 pixel width.
    const int32_t w = 1024, h = 16;
    std::vector<uint8_t> rgba((size_t)w * h * 4, 0);
    std::vector<VekTestFontGlyph> glyphs;
    for (int32_t i = 0; i < 95; ++i) {
        const uint16_t x = (uint16_t)(i * 10);
        glyphs.push_back({x, 0, (uint16_t)(i == 0 ? 0 : 8), (uint16_t)(i == 0 ? 0 : 14), 10});
        if (i == 0) continue;
        // Rows 1 to 14 are painted, which leaves a clear row above and below the cells. The space
        // has been skipped by now and keeps its advance without any pixels.
        for (int32_t y = 1; y < 15; ++y) {
            // Four bytes a pixel, all set to 255, give opaque white. The first pixel of glyph 1 in
            // row 1 is at (1024 + 10) * 4 = 4136.
            for (int32_t k = 0; k < 8; ++k) memset(&rgba[((size_t)y * w + x + k) * 4], 255, 4);
        }
    }
    VekTestFontHeader header;
    header.page_width = w;
    header.page_height = h;
    header.first_line_metric = 12;
    header.line_height = 16;
    header.third_line_metric = 4;
    // Both files take the same base name because VekUi_Init is given one name without an extension
    // and looks for the .fnt and the .png beside each other.
    dir.writeBytes(base + ".fnt", VekTestFont_Metrics(header, glyphs));
    dir.writeBytes(base + ".png", VekTestPng_Encode(w, h, 6, rgba));
}

// Each test starts and stops the whole platform, so the members here are what a test may leave
// open. TearDown releases them, whichever assertion ended the test.
class VekSetupDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekKeyboardMapping_Reset();
        NimbraInitDesc desc = VekPlatform_BlackDesc(1280, 960);
        ASSERT_EQ(VekPlatform_Init(&desc), 1) << "platform start failed";
        // A fatal assertion returns from SetUp but TearDown still runs, so this flag is set only
        // after the start succeeded and tells TearDown whether there is a platform to shut down.
        started = true;
        // The resources root of the test: the shipped configuration, the models list
        // and the UI font.
        VekTestConfig_WriteResources(dir, VekTestConfig_ShippedYaml(), VekTestConfig_SceneYaml());
        VekTestInstall_WriteModelsList(dir, "resources");
        write_block_font(dir, "resources/fonts/ui");
        // Root 3 is the resources root. With it on the temporary folder, the name "fonts/ui" leads
        // to the block font just written.
        ASSERT_TRUE(NimbraVfs_SetRoot(Nimbra_GetVfs(), 3, dir.at("resources").c_str()));
        config = std::make_unique<VekAppConfig>();
        // The font test does not load a configuration, so TearDown is then given this zeroed
        // record to destroy.
        memset(config.get(), 0, sizeof(*config));
    }
    // The order matters: installations, UI and configuration are released while the platform still
    // runs, and the platform goes after them.
    void TearDown() override
    {
        VekInstallation_SetClose(&set);
        VekUi_Shutdown(&ui);
        VekAppConfig_Destroy(config.get());
        // The 2D draw list's shared white texture goes with the device.
        NimbraSceneInternal_ReleaseWhiteTextures();
        if (started) Nimbra_Shutdown();
        VekKeyboardMapping_Reset();
        // These checks come last so that they see the state after every release, including an
        // installation that neither the test nor the teardown closed.
        EXPECT_EQ(VekInstallation_LiveVfsCount(), 0);
        EXPECT_EQ(VekGpu_ValidationReport(), "");
        EXPECT_TRUE(VekTest_Boxes().empty());
    }

    bool started = false;
    VekTempDir dir;
    VekUi ui = {};
    VekInstallationSet set = {};
    std::unique_ptr<VekAppConfig> config;
};

// The three refusals and the success use the same reason buffer, and the last two refusals the
// same record as the success, so a failed start must leave the record fit for another try.
TEST_F(VekSetupDisplay, UiRecordLoadsItsFontAndTheme)
{
    char reason[512] = "";
    // A null record and an empty font name share one message. A well-formed name without files
    // gets a message with the full resource path instead.
    EXPECT_FALSE(VekUi_Init(nullptr, "fonts/ui", reason, sizeof(reason)));
    EXPECT_STREQ(reason, "invalid application UI configuration");
    EXPECT_FALSE(VekUi_Init(&ui, "", reason, sizeof(reason)));
    EXPECT_STREQ(reason, "invalid application UI configuration");
    EXPECT_FALSE(VekUi_Init(&ui, "fonts/none", reason, sizeof(reason)));
    EXPECT_STREQ(reason, "required UI font atlas RESOURCE/fonts/none.{fnt,png} is missing, unreadable, or invalid");
    EXPECT_EQ(VekUi_Context(&ui), nullptr);

    ASSERT_TRUE(VekUi_Init(&ui, "fonts/ui", reason, sizeof(reason))) << reason;
    ASSERT_NE(VekUi_Context(&ui), nullptr);
    EXPECT_EQ(ui.font.loaded, 1);
    EXPECT_EQ(ui.font.glyph_count, 95);
    const NimbraUiTheme* t = NimbraUi_GetTheme(VekUi_Context(&ui));
    // The value points into the live theme and is not a copy, so the table has to be read before
    // the UI is shut down.
    struct Colour {
        const char* name;
        const float* value;
        float r, g, b, a;
    };
    const Colour colours[] = {
        {"surface", t->surface, 0.009f, 0.010f, 0.013f, 0.99f},
        {"surface border", t->surface_border, 0.055f, 0.062f, 0.075f, 1.0f},
        {"title bar", t->title_bar, 0.030f, 0.036f, 0.050f, 1.0f},
        {"title bar low", t->title_bar_low, 0.014f, 0.017f, 0.024f, 1.0f},
        {"title text", t->title_text, 0.90f, 0.91f, 0.94f, 1.0f},
        {"accent", t->accent, 0.62f, 0.030f, 0.036f, 1.0f},
        {"focus outline", t->focus_outline, 0.90f, 0.065f, 0.075f, 1.0f},
        {"slider track", t->slider_track, 0.034f, 0.038f, 0.048f, 1.0f},
        {"row highlight", t->row_highlight, 0.90f, 0.10f, 0.11f, 0.05f},
    };
    for (const Colour& c : colours) {
        EXPECT_FLOAT_EQ(c.value[0], c.r) << c.name;
        EXPECT_FLOAT_EQ(c.value[1], c.g) << c.name;
        EXPECT_FLOAT_EQ(c.value[2], c.b) << c.name;
        EXPECT_FLOAT_EQ(c.value[3], c.a) << c.name;
    }
    // Everything else is the default theme.
    EXPECT_FLOAT_EQ(t->column_spacing, NimbraUi_DefaultTheme()->column_spacing);

    VekUi_Shutdown(&ui);
    EXPECT_EQ(VekUi_Context(&ui), nullptr);
    EXPECT_EQ(ui.font.loaded, 0);
    // Shutting down a null record and asking it for its context must both be harmless, the second
    // giving null.
    VekUi_Shutdown(nullptr);
    EXPECT_EQ(VekUi_Context(nullptr), nullptr);
}

// The first half drives the dialog by hand, doing what the setup's own loop would do. The second
// half runs the real resolve with a quit already requested.
TEST_F(VekSetupDisplay, DialogFramePresentsAndAClosedWindowQuits)
{
    char reason[1200] = "";
    ASSERT_TRUE(VekUi_Init(&ui, "fonts/ui", reason, sizeof(reason))) << reason;
    ASSERT_TRUE(VekAppConfig_Load(Nimbra_GetVfs(), config.get(), reason, sizeof(reason))) << reason;
    VekTestInstall_WriteTree(dir, "v98", VekTestInstall_Entries(true));
    ASSERT_TRUE(VekInstallation_Open(&set.vek98, VEK_EDITION_VEK98, dir.at("v98").c_str(),
                                     Nimbra_ResourceRoot(), reason, sizeof(reason)))
        << reason;
    set.vek98_present = true;

    // One frame of the dialog as the setup draws it.
    VekSetupContext c{};
    c.vfs = Nimbra_GetVfs();
    c.config = config.get();
    c.set = &set;
    c.ui = &ui;
    c.resources_root = Nimbra_ResourceRoot();
    // With no preset and none chosen, the refresh picks the default for what is present. Only
    // VEK98 is open, so it must land on the VEK98 preset.
    c.preset = VEK_SETUP_PRESET_NONE;
    snprintf(c.vek98_text, sizeof(c.vek98_text), "%s", set.vek98.path);
    VekSetup_RefreshPreset(&c);
    ASSERT_EQ(c.preset, VEK_SETUP_PRESET_VEK98);
    NimbraUi* context = VekUi_Context(&ui);
    NimbraUiFrameInput input{};
    // The first frame is just presented. The second is drawn the same way, then captured and
    // examined.
    for (int frame = 0; frame < 2; ++frame) {
        const uint64_t elapsed = Nimbra_BeginFrame();
        input.input = Nimbra_InputSnapshot();
        // The elapsed time is divided by a million for the UI, so 16000 becomes a dt of 0.016.
        input.dt = (float)elapsed / 1e6f;
        NimbraUi_BeginFrame(context, &input);
        // The dialog is drawn between the UI's begin and end, and the submit has to come before
        // the present or the picture would lack it.
        EXPECT_EQ(VekSetup_DrawDialog(&c, context), VEK_SETUP_DIALOG_OPEN);
        const NimbraUiFrameResult result = NimbraUi_EndFrame(context);
        EXPECT_EQ(result.visible, 1);
        ASSERT_EQ(NimbraUi_Submit(context), 1);
        if (frame == 0) {
            ASSERT_EQ(Nimbra_Present(), 1);
            continue;
        }
        VekPresentShot shot = VekPlatform_PresentAndCapture();
        ASSERT_EQ(shot.presented, 1);
        ASSERT_EQ(shot.captured, 1);
        EXPECT_NE(VekGpu_WritePng("vek_setup_dialog", (int32_t)shot.width, (int32_t)shot.height, shot.rgba.data(),
                                  (int32_t)shot.width * 4),
                  "");
        // The window's surface covers the middle of the picture; the corners stay black.
        const size_t middle = ((size_t)(shot.height / 2) * shot.width + shot.width / 2) * 4;
        ASSERT_GT(shot.rgba.size(), middle + 3);
        // The OR is zero only when red, green and blue all are. Alpha is left out, and the first
        // pixel serves for the corners.
        EXPECT_EQ(shot.rgba[0] | shot.rgba[1] | shot.rgba[2], 0);
        EXPECT_GT(shot.rgba[middle] + shot.rgba[middle + 1] + shot.rgba[middle + 2], 0);
    }
    // The resolve below fills this same set, so the VEK98 installation opened by hand has to be
    // closed first.
    VekInstallation_SetClose(&set);

    // The window closed during the dialog: "quit", and nothing stays open.
    Nimbra_RequestQuit();
    VekTestInstall_WriteTree(dir, "v95", VekTestInstall_Entries(false));
    // A valid VEK95 folder is given on the command line, so there is an installation that the quit
    // has to leave closed again.
    EXPECT_EQ(VekSetup_ResolveInstallations(&ui, Nimbra_GetVfs(), config.get(), dir.at("v95").c_str(), nullptr,
                                            &set, reason, sizeof(reason)),
              VEK_SETUP_QUIT);
    EXPECT_FALSE(set.vek95_present);
    EXPECT_EQ(set.vek95.vfs, nullptr);
}

} // namespace
