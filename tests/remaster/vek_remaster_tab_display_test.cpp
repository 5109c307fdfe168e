// The live Tab switch in a 640 x 480 window on the CPU driver: a battle flight on the
// VEK95 logic at 640 x 480 is held at one tick while display frames run in the frame
// loop's order (the remaster's begin step, the classic layer unless the remastered
// flight replaces it, the remaster's frame, the present). Bare Tab presses go
// remastered -> classic -> remastered; the pictures are written as PNGs.
#include "remaster/vek_remaster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/vek_classic_framebuffer.h"
#include "app/vek_classic_layer.h"
#include "app/vek_input.h"
#include "app/vek_layers.h"
#include "app/vek_presentation.h"
#include "game/render/rtsvga2.h"
#include "game/vek_game_shell.h"
#include "platform/nimbra_gpu.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/support/gpu_env.h"
#include "platform/support/platform_env.h"
#include "remaster/flight/support/flight_install.h"
#include "remaster/support/cockpit_install.h"
#include "remaster/flight/support/flight_pass.h"
#include "remaster/flight/support/remaster_probe.h"
#include "remaster/vek_remaster_host.h"
#include "scene/scene3d.h"
#include "services/vek_snapshot.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

namespace {

// The window, the render size, the classic picture and each captured shot all have this one size,
// so pixels can be compared one to one with no scaling between them.
constexpr int32_t kWidth = 640, kHeight = 480;

// Goes into the game shell in place of its own flight_display_mode; the probe callback then
// refuses a classic picture of another size than 640 x 480.
uint16_t flight_mode_257(void) { return 257; }

// The shell's remaster calls, with each key suppression also counted.
std::vector<int32_t> g_suppressed;
// Copies field by field from the presentation's layout type to the remaster's. With no layout yet
// it returns false and leaves the output untouched.
bool layout_of_presentation(VekRemasterLayout* out)
{
    const VekPresentationLayout* l = VekPresentation_Layout();
    if (!l) return false;
    out->logical = {l->logical.x, l->logical.y, l->logical.width, l->logical.height};
    out->modern = {l->modern.x, l->modern.y, l->modern.width, l->modern.height};
    out->classic = {l->classic.x, l->classic.y, l->classic.width, l->classic.height};
    out->render_width = l->render_width;
    out->render_height = l->render_height;
    out->generation = l->generation;
    return true;
}
// Records the key and then passes it on, so the real suppression still takes effect. The list
// grows across frames, which is why the test clears it before each Tab press it checks.
void suppress_and_count(int32_t scancode)
{
    g_suppressed.push_back(scancode);
    VekInput_SuppressKey(scancode);
}

// The classic flight picture of the tick, packed.
struct Classic {
    // One palette index per pixel, with rows exactly width bytes apart and no padding.
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    // 256 entries of three bytes, so the colour of index i starts at byte i * 3.
    uint8_t palette[768] = {};
};

// Takes a copy of the picture and its palette, so later comparisons do not depend on the game's
// buffers. Without a video buffer or with an empty size, the pixels stay empty.
Classic classic_picture(void)
{
    Classic c;
    c.width = rtsvga2_picturewidth();
    c.height = rtsvga2_pictureheight();
    if (!vgapointer || c.width <= 0 || c.height <= 0) return c;
    c.pixels.resize((size_t)c.width * c.height);
    // Rows are found through the line address table, since the source rows need not be width bytes
    // apart; the copy closes any gaps.
    for (int32_t y = 0; y < c.height; ++y)
        std::memcpy(&c.pixels[(size_t)y * c.width], vgapointer + lineaddressVGA[y], (size_t)c.width);
    std::memcpy(c.palette, rtsvga2_vgapalette, sizeof c.palette);
    return c;
}

// The classic picture as the classic layer shows it: each index through the palette,
// 6-bit levels widened to 8 bits (the top bits repeated in the low ones; the byte is
// taken as it is), opaque.
std::vector<uint8_t> expanded(const Classic& c)
{
    std::vector<uint8_t> rgba(c.pixels.size() * 4);
    for (size_t i = 0; i < c.pixels.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            const uint8_t v = c.palette[c.pixels[i] * 3 + k];
            // A level of 63 gives 252 | 3 = 255 and a level of 32 gives 128 | 2 = 130, so full
            // intensity reaches full white. The cast keeps the low 8 bits: a byte of 64 gives 260,
            // stored as 4.
            rgba[i * 4 + k] = (uint8_t)(v << 2 | v >> 4);
        }
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

// Counts whole RGBA pixels: one that differs in three channels still counts once. Buffers of
// different sizes give the largest size_t, which can never pass for zero differences.
size_t differing_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size()) return (size_t)-1;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4) n += std::memcmp(&a[i], &b[i], 4) != 0;
    return n;
}

} // namespace

TEST(RemasterTabSwitch, BattleFlightSwitchesLive)
{
    const NimbraInitDesc platform = VekPlatform_Desc(kWidth, kHeight, kWidth, kHeight);
    ASSERT_EQ(VekPlatform_Init(&platform), 1) << Nimbra_RenderLastError();
    VekGameShell shell{};
    VekLayers_FillGameShell(&shell);
    // Set after the fill, which would otherwise overwrite it, and before the install.
    shell.flight_display_mode = flight_mode_257;
    VekGameShell_Install(&shell);
    const VekRemasterHost host = {layout_of_presentation, suppress_and_count, VekInput_UpdateCursor};
    VekRemasterHost_Install(&host);
    // 640 x 480 is exactly 4:3, so the picture can fill the window. The two checks below pin the
    // render size that the pixel comparisons rely on.
    ASSERT_TRUE(VekPresentation_Init(4, 3));
    ASSERT_EQ(VekPresentation_Layout()->render_width, kWidth);
    ASSERT_EQ(VekPresentation_Layout()->render_height, kHeight);
    VekClassicLayer_Init();

    std::string error;
    // Held outside the callback so that the installation outlives it and is still there when the
    // remaster is shut down after the probe.
    std::unique_ptr<VekTestFlightInstall> install;
    // The callback does the whole switch test on the snapshot it is given. It returns false with a
    // reason in why when the set-up fails, while failed expectations are reported without stopping
    // it.
    const bool ran = VekRemasterProbe_AtFrame(
        "battle-120", 160, 150,
        [&](const VekSnapshot* copy, std::string* why) {
            install.reset(new VekTestFlightInstall());
            std::vector<uint16_t> models(copy->model_species, copy->model_species + copy->counts[VEK_SNAPSHOT_MODEL_SPECIES]);
            std::vector<uint16_t> sprites(copy->sprite_species,
                                          copy->sprite_species + copy->counts[VEK_SNAPSHOT_SPRITE_SPECIES]);
            if (!VekTestFlightInstall_Create(install.get(), models, sprites, why)) return false;
            // The classic cockpit files the flight's cockpit names, on the VEK95 installation.
            VekTestClassicCockpit cockpit;
            const VekSnapshotCockpit& cp = copy->cockpit;
            // With an empty definition name the cockpit keeps its default values.
            if (cp.definition_b[0]) {
                // Reads at most 8 characters, so a name that fills all 8 needs no terminator.
                cockpit.stem.assign((const char*)cp.definition_b, strnlen((const char*)cp.definition_b, 8));
                cockpit.name.assign(cp.cockpit_name, strnlen(cp.cockpit_name, sizeof cp.cockpit_name));
                // A count of zero or less falls back to 20 parts.
                cockpit.parts = cp.parts_count > 0 ? cp.parts_count : 20;
            }
            VekTestCockpit_WriteClassic(*install->tmp95, cockpit);
            const Classic classic = classic_picture();
            if (classic.width != kWidth || classic.height != kHeight) {
                *why = "the flight does not draw at 640 x 480: " + std::to_string(classic.width);
                return false;
            }
            EXPECT_EQ(VekSnapshot_Current()->scene_kind, VEK_SCENE_FLIGHT);

            VekRemasterDesc desc = {};
            desc.frontend_asset_group = "vek95";
            desc.flight_source = VekTestFlightInstall_Source(install.get(), VEK_TEST_SOURCE_VEK95);
            desc.render = VekTestFlight_RenderSettings();
            // Nothing that changes from one recording of the same snapshot to the next.
            desc.render.temporal_mode = VEK_TEMPORAL_OFF;
            desc.render.motion_blur_quality = 0;
            desc.render.ssao.quality = 0;
            desc.pbr = VekTestFlight_Pbr();
            desc.point_lights = VekTestFlight_PointLights();
            desc.video.sdr_content_gamma = VEK_GAMMA_SRGB;
            desc.video.msaa_samples = 1;
            desc.video.shadows_atlas_size = 1024;
            desc.video.temporal_upscaling_mode = VEK_TEMPORAL_OFF;
            NimbraCommandBuffer* startup = Nimbra_AcquireCommandBuffer();
            // The start-up commands are submitted only if Init succeeds; on failure the buffer is
            // cancelled, unless none was acquired.
            if (!startup || !VekRemaster_Init(startup, &desc)) {
                if (startup) Nimbra_CancelCommandBuffer(startup);
                *why = "the remaster did not start: " + (VekTest_Boxes().empty() ? "" : VekTest_Boxes()[0].text);
                return false;
            }
            Nimbra_SubmitCommandBuffer(startup);

            VekClassicFrame frame = {};
            // The frame only points into the classic picture, which must therefore stay alive and
            // unchanged through every display call below.
            frame.pixels = classic.pixels.data();
            frame.width = classic.width;
            frame.height = classic.height;
            frame.pitch = classic.width;
            frame.palette = classic.palette;
            auto input = std::make_unique<NimbraInputSnapshot>();
            *input = NimbraInputSnapshot{};
            input->window_focus = 1;
            // One display frame in the loop's order; the picture comes back.
            auto display = [&](int32_t dt, bool tab) {
                // The snapshot is reused from frame to frame, so each Tab field is rewritten every
                // time. Otherwise a press would carry over into the next frame.
                input->key_pressed[VEK_REMASTER_TAB_SCANCODE] = tab ? 1 : 0;
                input->key_held[VEK_REMASTER_TAB_SCANCODE] = tab ? 1 : 0;
                input->key_down_events[VEK_REMASTER_TAB_SCANCODE] = tab ? 1 : 0;
                input->key_event_count = 0;
                if (tab) {
                    input->key_events[0].scancode = VEK_REMASTER_TAB_SCANCODE;
                    input->key_events[0].down = 1;
                    input->key_event_count = 1;
                }
                Nimbra_ClearRenderSubmissions();
                // Has to run before the keyboard update: this is where a Tab press is suppressed,
                // and the check below expects that no key then reaches the game.
                VekRemaster_BeginFrame(input.get());
                // What the game would receive of the keyboard this frame.
                VekInput_UpdateKeyboard(input.get(), false);
                VekInput_BeginFrame((uint64_t)dt);
                EXPECT_FALSE(VekGameShell_KeyPending());
                // Asked after the begin step, because a Tab press there can change the mode. The
                // one answer both sets the classic layer's state and decides whether the classic
                // frame is submitted.
                const bool suppressed = VekRemaster_SuppressesClassicFlight(copy);
                VekClassicLayer_SetSuppressed(suppressed);
                if (!suppressed) { EXPECT_TRUE(VekClassicLayer_Submit(&frame)); }
                EXPECT_TRUE(VekRemaster_Frame(copy, dt, false));
                VekPresentShot shot = VekPlatform_PresentAndCapture();
                EXPECT_EQ(shot.presented, 1);
                EXPECT_EQ(shot.width, (uint32_t)kWidth);
                EXPECT_EQ(shot.height, (uint32_t)kHeight);
                return shot.rgba;
            };

            // The first picture is dropped; this frame only shows whether the remaster can draw at
            // all.
            display(16667, false);
            if (Nimbra_FatalErrorRequested()) {
                *why = "the first frame failed: " + (VekTest_Boxes().empty() ? "" : VekTest_Boxes()[0].text);
                // The shutdown after the probe runs on this path too, so VekRemaster_Shutdown has
                // to accept a second call.
                VekRemaster_Shutdown();
                return false;
            }
            const std::vector<uint8_t> remastered_1 = display(16667, false);
            EXPECT_EQ(VekRemaster_State()->last_flight_layer, VEK_REMASTER_LAYER_DIRECT);
            const uint32_t recordings = VekRemaster_State()->flight_recordings;
            EXPECT_EQ(recordings, 1u);  // the held tick is recorded once
            VekGpu_WritePng("tab_remastered_1", kWidth, kHeight, remastered_1.data(), kWidth * 4);

            g_suppressed.clear();
            // The mode changes at once on the press, while the ramp has moved for only one short
            // step. That is why the value must lie strictly between 0 and 1 and the picture is
            // neither end state.
            const std::vector<uint8_t> mid = display(16667, true);
            EXPECT_EQ(g_suppressed, std::vector<int32_t>{VEK_REMASTER_TAB_SCANCODE});
            EXPECT_EQ(VekRemaster_State()->mode, VEK_PRESENTATION_CLASSIC);
            EXPECT_GT(VekRemaster_State()->ramp.value, 0.0f);
            EXPECT_LT(VekRemaster_State()->ramp.value, 1.0f);
            VekGpu_WritePng("tab_mid_ramp", kWidth, kHeight, mid.data(), kWidth * 4);

            display(16667, false);  // Tab released
            // A step about 180 times longer than a normal one lets the ramp finish in a single
            // frame; it must land on exactly 0, as the comparison has no tolerance.
            const std::vector<uint8_t> classic_shot = display(3000000, false);
            EXPECT_EQ(VekRemaster_State()->ramp.value, 0.0f);
            VekGpu_WritePng("tab_classic", kWidth, kHeight, classic_shot.data(), kWidth * 4);
            const std::vector<uint8_t> want = expanded(classic);
            EXPECT_EQ(differing_pixels(classic_shot, want), 0u);

            g_suppressed.clear();
            // The frames since the first press had Tab up, so this counts as a new press and turns
            // the mode back.
            display(16667, true);
            EXPECT_EQ(g_suppressed, std::vector<int32_t>{VEK_REMASTER_TAB_SCANCODE});
            EXPECT_EQ(VekRemaster_State()->mode, VEK_PRESENTATION_REMASTERED);
            display(16667, false);
            const std::vector<uint8_t> remastered_2 = display(3000000, false);
            EXPECT_EQ(VekRemaster_State()->ramp.value, 1.0f);
            EXPECT_EQ(VekRemaster_State()->last_flight_layer, VEK_REMASTER_LAYER_DIRECT);
            VekGpu_WritePng("tab_remastered_2", kWidth, kHeight, remastered_2.data(), kWidth * 4);

            // The round trip must restore the first remastered picture exactly, with no trace of
            // the classic one.
            EXPECT_EQ(differing_pixels(remastered_2, remastered_1), 0u);
            // More than 307200 / 100 = 3072 pixels must differ, so a remastered picture that
            // merely repeats the classic one fails.
            EXPECT_GT(differing_pixels(remastered_1, want), (size_t)(kWidth * kHeight / 100));
            EXPECT_GT(differing_pixels(mid, remastered_1), 0u);
            EXPECT_GT(differing_pixels(mid, want), 0u);
            VekRemaster_Shutdown();
            return true;
        },
        &error);
    EXPECT_TRUE(ran) << error;
    // Also covers the ways out of the callback that did not shut the remaster down. It comes
    // before the installation is released, because the flight source was taken from that
    // installation.
    VekRemaster_Shutdown();
    install.reset();
    VekClassicLayer_Shutdown();
    VekPresentation_Shutdown();
    // Removes the host set up in this test once the remaster no longer needs its functions.
    VekRemasterHost_Install(nullptr);
    // Replaces the test's shell, and with it the fixed display mode.
    VekLayers_Install();
    // The textures are released while the platform is still running, so this must come before its
    // shutdown.
    NimbraSceneInternal_ReleaseWhiteTextures();
    Nimbra_Shutdown();
    // Read last, so that messages raised during the teardown count as well.
    EXPECT_EQ(VekGpu_ValidationReport(), "");
}
