/*
 * Tests the core of the UI context: widget IDs, the per-widget state table, frame bracketing,
 * scaling, the window fade, settings and the Back action. Most cases run bodies through the
 * harness and read the context's fields directly, while the bracketing case calls BeginFrame and
 * EndFrame itself in order to leave them unbalanced. IDs, state ages and the fade depend on what
 * earlier frames did, so the number and order of frames in a test are part of what it checks.
 */
#include "ui/nimbra_ui.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_hooks.h"
#include "ui/nimbra_ui_internal.h"
#include "ui/nimbra_ui_layout.h"
#include "ui/nimbra_ui_window.h"
#include "ui/support/ui_harness.h"

namespace {

// An independent FNV-1a to compare the UI's IDs against: xor the byte, then multiply, with 32-bit
// wraparound. The cast to uint8_t matters for bytes above 127, which would be sign-extended where
// char is signed.
uint32_t Fnv(const char* s, uint32_t seed = 2166136261u)
{
    uint32_t h = seed;
    for (; *s; ++s) h = (h ^ (uint8_t)*s) * 16777619u;
    return h;
}

TEST(NimbraUiIds, LabelsHashWholeWithinTheStack)
{
    VekUiHarness h;
    h.frame([](NimbraUi* ui) {
        EXPECT_EQ(ui_make_id(ui, "OK"), Fnv("OK"));
        // The part from ## on is hashed but not shown, so two buttons can both read OK and keep
        // separate IDs. The visible length is 2 either way.
        EXPECT_NE(ui_make_id(ui, "OK##a"), ui_make_id(ui, "OK##b"));
        EXPECT_EQ(ui_label_text_len("OK##a"), 2);
        EXPECT_EQ(ui_label_text_len("OK"), 2);
        EXPECT_EQ(ui_label_text_len(nullptr), 0);
        EXPECT_STREQ(ui_label_text(nullptr), "");
        // With no bytes to hash, a null label yields the seed itself.
        EXPECT_EQ(ui_make_id(ui, nullptr), 2166136261u);
        // Seed 0x41 xor 'A' is 0, and 0 times the prime is still 0. That value is replaced because
        // 0 stands for no widget in fields such as focused.
        EXPECT_EQ(ui_make_child_id(0x41, "A"), 1u); // a zero hash becomes 1
        EXPECT_EQ(ui_make_child_id(1234, "x"), Fnv("x", 1234));

        NimbraUi_PushId(ui, 7);
        const uint32_t seed = ui->id_stack[0];
        // The integer is hashed as four bytes with the lowest first, and the result becomes the
        // seed for labels inside the scope.
        const uint8_t bytes[4] = {7, 0, 0, 0};
        uint32_t expected = 2166136261u;
        for (uint8_t b : bytes) expected = (expected ^ b) * 16777619u;
        EXPECT_EQ(seed, expected);
        EXPECT_EQ(ui_make_id(ui, "OK"), Fnv("OK", seed));
        NimbraUi_PopId(ui);
        NimbraUi_PopId(ui); // empty: nothing
        EXPECT_EQ(ui->id_depth, 0);
    });
    uint32_t again = 0;
    h.frame([&](NimbraUi* ui) {
        NimbraUi_PushId(ui, 7);
        again = ui->id_stack[0];
        NimbraUi_PopId(ui);
    });
    uint32_t first = 0;
    h.frame([&](NimbraUi* ui) {
        NimbraUi_PushId(ui, 7);
        first = ui->id_stack[0];
        NimbraUi_PopId(ui);
    });
    EXPECT_EQ(again, first);
}

TEST(NimbraUiIds, NinthPushIsRefusedAndEndFrameRepairsTheStack)
{
    VekUiHarness h;
    VekTestLogCapture log;
    h.frame([](NimbraUi* ui) {
        // Nothing is popped on purpose: the ninth push is refused, and EndFrame finds the other
        // eight still open, warns and empties the stack for the next frame.
        for (int i = 0; i < 9; ++i) NimbraUi_PushId(ui, i);
        EXPECT_EQ(ui->id_depth, 8);
    });
    EXPECT_EQ(log.count("ui id stack cap (8) hit"), 1u);
    EXPECT_TRUE(log.contains("NimbraUi_EndFrame with unbalanced PushId (8)"));
    h.frame([](NimbraUi* ui) { EXPECT_EQ(ui->id_depth, 0); });
}

TEST(NimbraUiState, ProbeWindowEvictsTheOldestNotUsedThisFrame)
{
    VekUiHarness h;
    // Nine IDs sharing the low byte 0x05.
    uint32_t ids[9];
    // Gives 0x105, 0x205 up to 0x905. The low byte picks the starting slot, so all nine compete
    // for the eight slots from 5 to 12.
    for (uint32_t i = 0; i < 9; ++i) ids[i] = 0x105u + (i << 8);
    h.frame([&](NimbraUi* ui) {
        for (int i = 0; i < 8; ++i) {
            NimbraUiStateSlot* slot = ui_state(ui, ids[i]);
            ASSERT_NE(slot, nullptr);
            slot->value0 = (float)(i + 1);
        }
        // A slot used in this frame is never evicted, so the lookup fails with null and callers
        // have to handle that. The refusal leaves the stored values alone.
        EXPECT_EQ(ui_state(ui, ids[8]), nullptr); // all eight used this frame
        EXPECT_FLOAT_EQ(ui_state(ui, ids[3])->value0, 4.0f);
    });
    h.frame([&](NimbraUi* ui) {
        // Touch all but ids[2]; the rest of the window were last used a frame ago.
        for (int i = 0; i < 8; ++i) {
            // The lookup itself marks a slot as used in this frame, which leaves ids[2] as the
            // only candidate for eviction. The new owner gets zeroed values, not the 3 stored
            // there before.
            if (i != 2) ui_state(ui, ids[i]);
        }
        NimbraUiStateSlot* slot = ui_state(ui, ids[8]);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot, &ui->state[(0x105u + 2) & 255]); // took ids[2]'s slot
        EXPECT_FLOAT_EQ(slot->value0, 0.0f);
        EXPECT_FLOAT_EQ(slot->value1, 0.0f);
        EXPECT_FLOAT_EQ(ui_state(ui, ids[4])->value0, 5.0f);
    });
    h.frame([&](NimbraUi* ui) {
        // ids[2] comes back into the oldest slot (used two frames ago) among the window.
        NimbraUiStateSlot* slot = ui_state(ui, ids[2]);
        ASSERT_NE(slot, nullptr);
        // All eight slots were last used in the second frame, so their ages tie and the first slot
        // of the window is taken.
        EXPECT_EQ(slot, &ui->state[0x105u & 255]);
    });
}

TEST(NimbraUiFrame, BracketWarningsAndRepair)
{
    VekUiHarness h;
    VekTestLogCapture log;
    NimbraUiFrameInput in = {&h.input, 0.016f, 800, 600};
    NimbraUi_BeginFrame(h.ui, &in);
    const uint32_t frame = h.ui->frame;
    NimbraUiFrameInput other = {&h.input, 0.016f, 400, 300};
    // The second BeginFrame is ignored, not treated as a restart, so the size stays 800 and not
    // 400.
    NimbraUi_BeginFrame(h.ui, &other);
    EXPECT_TRUE(log.contains("NimbraUi_BeginFrame without EndFrame"));
    EXPECT_EQ(h.ui->width, 800); // the first frame is intact
    NimbraUi_BeginWindow(h.ui, "Open", nullptr);
    NimbraUiFrameResult r = NimbraUi_EndFrame(h.ui);
    EXPECT_TRUE(log.contains("NimbraUi_EndFrame with unbalanced containers (1/1)"));
    EXPECT_EQ(r.visible, 1);
    EXPECT_EQ(h.ui->frame, frame + 1);
    // An EndFrame without an open frame returns an empty result and must not advance the frame
    // number, which the state table's ages rely on.
    r = NimbraUi_EndFrame(h.ui);
    EXPECT_EQ(r.visible, 0);
    EXPECT_EQ(h.ui->frame, frame + 1);
    h.frame([](NimbraUi* ui) {
        EXPECT_EQ(ui->layout_depth, 0);
        EXPECT_EQ(ui->window_depth, 0);
    });

    // Without an input snapshot the frame does not open at all, so in_frame stays 0.
    NimbraUiFrameInput none = {nullptr, 0.0f, 0, 0};
    NimbraUi_BeginFrame(h.ui, &none);
    EXPECT_EQ(h.ui->in_frame, 0);
    NimbraUi_BeginFrame(h.ui, nullptr);
    EXPECT_EQ(h.ui->in_frame, 0);
    NimbraUi_BeginFrame(nullptr, &in);
    EXPECT_EQ(NimbraUi_EndFrame(nullptr).visible, 0);
    NimbraUi_Destroy(nullptr);
}

TEST(NimbraUiFrame, ScaleAndSize)
{
    VekUiHarness half(960, 540);
    half.frame([](NimbraUi* ui) {
        EXPECT_FLOAT_EQ(ui->scale, 0.5f);
        EXPECT_EQ(ui->explicit_size, 1);
        EXPECT_EQ(ui->direct, 0);
    });
    // No window: the content rectangle is unavailable.
    VekUiHarness automatic(0, 0);
    automatic.frame([](NimbraUi* ui) {
        EXPECT_EQ(ui->width, 1920);
        EXPECT_EQ(ui->height, 1080);
        EXPECT_FLOAT_EQ(ui->scale, 1.0f);
        EXPECT_EQ(ui->explicit_size, 0);
    });
}

TEST(NimbraUiFrame, WindowsFadeInEveryTimeTheyAreShownAgain)
{
    VekUiHarness h;
    std::vector<float> fades;
    for (int i = 0; i < 9; ++i) {
        h.frame([&](NimbraUi* ui) {
            fades.push_back(ui->fade);
            NimbraUi_BeginWindow(ui, "W", nullptr);
            NimbraUi_EndWindow(ui);
        });
    }
    // One frame adds about 0.139. Seven frames reach 0.972, still below 1, and the eighth would
    // reach 1.11 and is capped at 1.
    const float step = (1.0f / 60.0f) / 0.12f;
    EXPECT_NEAR(fades[0], step, 1e-5f);
    EXPECT_NEAR(fades[1], 2 * step, 1e-5f);
    EXPECT_LT(fades[6], 1.0f);
    EXPECT_FLOAT_EQ(fades[7], 1.0f);
    EXPECT_FLOAT_EQ(fades[8], 1.0f);
    h.frame(nullptr); // a frame without windows
    h.frame([&](NimbraUi* ui) { EXPECT_NEAR(ui->fade, step, 1e-5f); });

    NimbraUiTheme theme = *NimbraUi_DefaultTheme();
    // A duration of zero means fully opaque from the first frame, with no division by it.
    theme.open_fade_s = 0.0f;
    NimbraUi_SetTheme(h.ui, &theme);
    h.frame(nullptr);
    h.frame([&](NimbraUi* ui) { EXPECT_FLOAT_EQ(ui->fade, 1.0f); });
    // A long frame never restarts below 0.1 nor above 1.
    NimbraUi_SetTheme(h.ui, NimbraUi_DefaultTheme());
    // 0.001 / 0.12 is about 0.008, which is raised to the minimum of 0.1 so that a window is
    // visible from its first frame.
    h.dt = 0.001f;
    h.frame(nullptr);
    h.frame([&](NimbraUi* ui) { EXPECT_FLOAT_EQ(ui->fade, 0.1f); });
}

TEST(NimbraUiFrame, SettersAndSounds)
{
    VekUiHarness h;
    EXPECT_EQ(NimbraUi_GetTheme(nullptr), nullptr);
    NimbraUiTheme theme = *NimbraUi_DefaultTheme();
    theme.row_height = 33.0f;
    NimbraUi_SetTheme(h.ui, &theme);
    // A null theme, like null fonts further down, is ignored and the current setting stays; it
    // does not restore the defaults.
    NimbraUi_SetTheme(h.ui, nullptr);
    EXPECT_FLOAT_EQ(NimbraUi_GetTheme(h.ui)->row_height, 33.0f);

    VekUiTestFont title(12, 24);
    NimbraUiFonts fonts = {&h.font.atlas, &title.atlas, 1.0f, 2.0f};
    NimbraUi_SetFonts(h.ui, &fonts);
    NimbraUi_SetFonts(h.ui, nullptr);
    EXPECT_EQ(ui_font_title(h.ui), &title.atlas);
    EXPECT_FLOAT_EQ(ui_font_tracking_atlas(h.ui, &title.atlas), 2.0f);
    EXPECT_FLOAT_EQ(ui_font_tracking_atlas(h.ui, &h.font.atlas), 1.0f);
    // Without a title font the body font stands in and keeps its own tracking of 1, although 2 is
    // passed for titles. A null atlas gets the body tracking as well.
    NimbraUiFonts only = {&h.font.atlas, nullptr, 1.0f, 2.0f};
    NimbraUi_SetFonts(h.ui, &only);
    EXPECT_EQ(ui_font_title(h.ui), &h.font.atlas);
    EXPECT_FLOAT_EQ(ui_font_tracking_atlas(h.ui, nullptr), 1.0f);

    ui_play_sound(h.ui, NIMBRA_UI_SOUND_CHANGE);
    ASSERT_EQ(h.sounds.size(), 1u);
    EXPECT_EQ(h.sounds[0], (uint32_t)NIMBRA_UI_SOUND_CHANGE);

    // A zeroed description sets no sound callback, so playing a sound has to be harmless.
    NimbraUiDesc silent = {};
    NimbraUi* quiet = NimbraUi_Create(&silent);
    ASSERT_NE(quiet, nullptr);
    ui_play_sound(quiet, NIMBRA_UI_SOUND_MOVE);
    NimbraUi_Destroy(quiet);
    NimbraUi* defaults = NimbraUi_Create(nullptr);
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults->max_widgets, 256);
    EXPECT_EQ(defaults->frame, 1u);
    NimbraUi_Destroy(defaults);
}

TEST(NimbraUiFrame, BackClosesTheWindowUnlessConsumed)
{
    VekUiHarness h;
    auto window = [](NimbraUi* ui) {
        NimbraUi_BeginWindow(ui, "W", nullptr);
        NimbraUi_Button(ui, "A");
        NimbraUi_EndWindow(ui);
    };
    h.press(UI_KEY_ESCAPE);
    NimbraUiFrameResult r = h.frame(window);
    EXPECT_EQ(r.close_requested, 1);
    EXPECT_EQ(h.sounds.back(), (uint32_t)NIMBRA_UI_SOUND_BACK);
    // Escape asks for a close only while a window is shown. The gamepad's East button then goes
    // through the same path as the key.
    h.press(UI_KEY_ESCAPE);
    r = h.frame(nullptr); // no window shown
    EXPECT_EQ(r.close_requested, 0);
    h.pad_connect(0);
    h.pad_press(0, UI_PAD_EAST);
    r = h.frame(window);
    EXPECT_EQ(r.close_requested, 1);
}

} // namespace
