// The settings window on the real platform: the shipped configuration and UI font,
// each of the six pages and the "EXIT GAME" question rendered through the CPU Vulkan
// driver and written as pictures under the build tree; and the window at the program
// window's smallest size, where on every page, in every state that adds lines to it
// (an error, the restart notice, the rows a choice brings, the SC-55 stand-in's help
// and a refusal of its folder), every row, every line of text and the buttons lie
// inside the window, and the buttons keep their place whatever the page shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/support/settings_window_host_fake.h"
#include "app/vek_app_config.h"
#include "app/vek_controller_mapping.h"
#include "app/vek_inflight_options.h"
#include "app/vek_keyboard_mapping.h"
#include "app/vek_live_options.h"
#include "app/vek_settings.h"
#include "app/vek_settings_internal.h"
#include "app/vek_ui.h"
#include "app/vek_video_options.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/gpu_env.h"
#include "platform/support/platform_env.h"
#include "scene/draw_list2d.h"
#include "scene/scene3d.h"
#include "services/vek_storage.h"
#include "support/test_hooks.h"
#include "ui/nimbra_ui_internal.h"
#include "ui/support/ui_harness.h"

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

struct Box {
    float x0, y0, x1, y1;
};

// What one state of a page does before it is drawn.
using Setup = std::function<void(VekTestWindowHost&)>;

struct LayoutState {
    const char* name;
    int32_t page;
    Setup setup;
};

void set_launch(const std::function<void(VekLaunchOptions&)>& change)
{
    std::unique_ptr<VekLaunchOptions> launch(new VekLaunchOptions());
    VekLaunchOptions_Get(launch.get());
    change(*launch);
    ASSERT_TRUE(VekLaunchOptions_Set(launch.get()));
}

// An error as long as a refused folder of a player's makes it.
const char kFolderRefusal[] =
    "No complete ROM set of the SC-55 stand-in (files starting OZSCROM1) was found in "
    "'/home/player/Music/Synthesizers/Roland SC-55mkII ROM dumps'; SC-55 ROM dumps are not used.";

std::vector<LayoutState> states(void)
{
    const Setup error = [](VekTestWindowHost&) { VekSettings_ReportError(kFolderRefusal); };
    return {
        {"game", VEK_SETTINGS_PAGE_GAME, nullptr},
        // The VEK98 menus bring the aspect row and the restart notice; a VEK98
        // flight the Classic Look row; an error comes on top.
        {"game restart notice", VEK_SETTINGS_PAGE_GAME,
         [](VekTestWindowHost&) { set_launch([](VekLaunchOptions& l) { l.frontend_edition = 1; }); }},
        {"game every row, notice and error", VEK_SETTINGS_PAGE_GAME,
         [error](VekTestWindowHost& host) {
             set_launch([](VekLaunchOptions& l) {
                 l.frontend_edition = 1;
                 l.flight_edition = 1;
                 snprintf(l.vek95_path, sizeof(l.vek95_path), "/home/player/Games/Vekstrike 95/installation");
             });
             error(host);
         }},
        {"video", VEK_SETTINGS_PAGE_VIDEO, nullptr},
        {"video motion blur and error", VEK_SETTINGS_PAGE_VIDEO,
         [error](VekTestWindowHost& host) {
             VekVideoOptions video = {};
             VekVideoOptions_Get(&video);
             video.motion_blur_quality = 2;
             char message[512] = "";
             ASSERT_TRUE(VekVideoOptions_Set(&video, message, sizeof(message))) << message;
             error(host);
         }},
        {"audio", VEK_SETTINGS_PAGE_AUDIO, nullptr},
        {"audio FluidSynth and notice", VEK_SETTINGS_PAGE_AUDIO,
         [](VekTestWindowHost&) { set_launch([](VekLaunchOptions& l) { l.midi_backend = VEK_MIDI_FLUIDSYNTH; }); }},
        {"audio CD music and notice", VEK_SETTINGS_PAGE_AUDIO,
         [](VekTestWindowHost&) { set_launch([](VekLaunchOptions& l) { l.music_source = VEK_MUSIC_VEK98_CD; }); }},
        {"audio stand-in chosen", VEK_SETTINGS_PAGE_AUDIO,
         [](VekTestWindowHost&) {
             set_launch([](VekLaunchOptions& l) {
                 l.midi_backend = VEK_MIDI_SC55;
                 snprintf(l.sc55_rom_directory, sizeof(l.sc55_rom_directory), "/home/player/roms");
             });
         }},
        // Close refuses the folder: the refusal, the stand-in's rows and the notice.
        {"audio stand-in refused", VEK_SETTINGS_PAGE_AUDIO,
         [](VekTestWindowHost& host) {
             set_launch([](VekLaunchOptions& l) {
                 l.midi_backend = VEK_MIDI_SC55;
                 snprintf(l.sc55_rom_directory, sizeof(l.sc55_rom_directory),
                          "/home/player/Music/Synthesizers/Roland SC-55mkII ROM dumps");
             });
             host.refuse = {"sc55"};
             host.message = kFolderRefusal;
             VekSettings_Toggle();
             ASSERT_TRUE(VekSettings_Open());
             ASSERT_STREQ(VekSettings_ErrorText(), kFolderRefusal);
         }},
        {"controller", VEK_SETTINGS_PAGE_CONTROLLER, nullptr},
        {"controller error", VEK_SETTINGS_PAGE_CONTROLLER, error},
        {"keyboard", VEK_SETTINGS_PAGE_KEYBOARD, nullptr},
        {"keyboard error", VEK_SETTINGS_PAGE_KEYBOARD, error},
        {"mouse", VEK_SETTINGS_PAGE_MOUSE, nullptr},
        {"mouse classic and error", VEK_SETTINGS_PAGE_MOUSE,
         [error](VekTestWindowHost& host) {
             VekMouseFlightOptions mouse = {};
             VekMouseOptions_Get(&mouse);
             mouse.mode = VEK_MOUSE_FLIGHT_CLASSIC;
             char message[512] = "";
             ASSERT_TRUE(VekMouseOptions_Set(&mouse, message, sizeof(message))) << message;
             error(host);
         }},
    };
}

class SettingsWindowDisplay : public ::testing::Test {
protected:
    // The program window, in points.
    virtual int32_t WindowWidth() const { return 1280; }
    virtual int32_t WindowHeight() const { return 960; }
    void SetUp() override
    {
        VekKeyboardMapping_Reset();
        VekControllerMapping_Reset();
        NimbraInitDesc desc = VekPlatform_BlackDesc(WindowWidth(), WindowHeight());
        ASSERT_EQ(VekPlatform_Init(&desc), 1) << "platform start failed";
        started = true;
        char reason[1024] = "";
        ASSERT_TRUE(VekUi_Init(&ui, "fonts/ui", reason, sizeof(reason))) << reason;
        VekStorageConfig storage = {};
        storage.app_vfs = Nimbra_GetVfs();
        VekStorage_Init(&storage);
        Open();
    }
    // A fresh configuration and window: the shipped settings, both editions present.
    void Open()
    {
        char reason[1024] = "";
        config.reset(new VekAppConfig());
        ASSERT_TRUE(VekAppConfig_Load(Nimbra_GetVfs(), config.get(), reason, sizeof(reason))) << reason;
        VekInflightOptions_Reset();
        ASSERT_TRUE(VekSettings_Init(&ui, config.get(), true, true, reason, sizeof(reason))) << reason;
    }
    void Close()
    {
        VekSettings_Shutdown();
        VekInflightOptions_Reset();
        if (config) VekAppConfig_Destroy(config.get());
        config.reset();
    }
    void TearDown() override
    {
        Close();
        VekStorage_Shutdown();
        VekUi_Shutdown(&ui);
        NimbraSceneInternal_ReleaseWhiteTextures();
        if (started) Nimbra_Shutdown();
        VekKeyboardMapping_Reset();
        VekControllerMapping_Reset();
        EXPECT_EQ(VekGpu_ValidationReport(), "");
        EXPECT_TRUE(VekTest_Boxes().empty());
    }
    // One display frame of the window; the picture when asked for it. With `key`,
    // that key is pressed in the frame (and let go after).
    VekPresentShot Frame(bool capture = false, int32_t key = 0)
    {
        Nimbra_BeginFrame();
        NimbraInputSnapshot* input = Nimbra_InputSnapshot();
        if (key) {
            input->key_pressed[key] = 1;
            input->key_down_events[key] = 1;
            input->key_held[key] = 1;
        }
        VekSettings_Frame(input, 1.0f / 60.0f);
        if (key) input->key_held[key] = 0;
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

// The window at the program window's smallest size: 640 x 480, what a start without
// a display's bounds takes.
class SettingsLayoutDisplay : public SettingsWindowDisplay {
protected:
    int32_t WindowWidth() const override { return 640; }
    int32_t WindowHeight() const override { return 480; }
    // The window's rectangle in the UI's pixels: 980 x 1000 of a 1080-high frame,
    // centred.
    Box Window()
    {
        const NimbraUi* u = VekUi_Context(&ui);
        const float w = std::floor(980.0f * u->scale + 0.5f), h = std::floor(1000.0f * u->scale + 0.5f);
        const float x = std::floor(((float)u->width - w) * 0.5f + 0.5f);
        const float y = std::floor(((float)u->height - h) * 0.5f + 0.5f);
        return {x, y, x + w, y + h};
    }
};

bool Inside(const Box& inner, const Box& outer)
{
    const float slack = 0.5f;
    return inner.x0 >= outer.x0 - slack && inner.y0 >= outer.y0 - slack && inner.x1 <= outer.x1 + slack &&
           inner.y1 <= outer.y1 + slack;
}

std::string Describe(const Box& b)
{
    char text[96];
    snprintf(text, sizeof(text), "(%.0f, %.0f)-(%.0f, %.0f)", b.x0, b.y0, b.x1, b.y1);
    return text;
}

// The record of a widget in the last frame; null when it was not drawn.
const NimbraUiWidgetRecord* RecordOf(const NimbraUi* u, uint32_t id)
{
    for (int32_t i = 0; i < u->record_count; ++i) {
        if (u->records[i].id == id) return &u->records[i];
    }
    return nullptr;
}

Box BoxOf(const NimbraUiWidgetRecord& r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }

// The part of a scroll region's view the record's region shows, or the window.
Box ViewOf(const NimbraUi* u, const NimbraUiWidgetRecord& r, const Box& window)
{
    for (int32_t k = 0; k < u->scroll_slot_count; ++k) {
        const NimbraUiScrollSlot& s = u->scroll_slots[k];
        if (r.scroll_id != 0 && s.id == r.scroll_id) return {window.x0, s.view_top, window.x1, s.view_top + s.view_height};
    }
    return window;
}

TEST_F(SettingsLayoutDisplay, EveryRowAndButtonOfEveryPageIsInsideTheWindow)
{
    Box close_at = {}, pair_at = {}, exit_at = {};
    for (const LayoutState& state : states()) {
        SCOPED_TRACE(state.name);
        VekTestWindowHost host;
        Close();
        Open();
        if (HasFatalFailure()) return;
        VekSettings_Menu()->page = state.page;
        VekSettings_Show();
        Frame();
        if (state.setup) state.setup(host);
        if (HasFatalFailure()) return;
        for (int i = 0; i < 2; ++i) Frame();
        std::string picture = std::string("settings_layout_") + state.name;
        for (char& c : picture) c = c == ' ' || c == ',' ? '_' : c;
        WritePng(picture, Frame(true));
        NimbraUi* u = VekUi_Context(&ui);
        const Box window = Window();

        // The buttons: whole inside the window, and where they are on every page in
        // every state.
        const NimbraUiWidgetRecord* close = RecordOf(u, VekUiTest_Id("Close"));
        ASSERT_NE(close, nullptr) << "no Close button";
        EXPECT_TRUE(Inside(BoxOf(*close), window)) << "Close at " << Describe(BoxOf(*close)) << " outside the window "
                                                  << Describe(window);
        const NimbraUiWidgetRecord* exit = RecordOf(u, VekUiTest_Id("Exit Game"));
        EXPECT_EQ(exit != nullptr, state.page == VEK_SETTINGS_PAGE_GAME);
        // The Game page has Exit Game and Close side by side on the line of the other
        // pages' one Close.
        const Box single = BoxOf(*close);
        Box& first = exit ? pair_at : close_at;
        if (first.x1 == 0.0f) first = single;
        EXPECT_EQ(Describe(single), Describe(first)) << "Close moved";
        if (exit) {
            EXPECT_TRUE(Inside(BoxOf(*exit), window)) << "Exit Game at " << Describe(BoxOf(*exit));
            if (exit_at.x1 == 0.0f) exit_at = BoxOf(*exit);
            EXPECT_EQ(Describe(BoxOf(*exit)), Describe(exit_at)) << "Exit Game moved";
        }
        if (close_at.x1 != 0.0f && pair_at.x1 != 0.0f) {
            EXPECT_EQ(close_at.y0, pair_at.y0) << "the button rows differ";
        }

        // Every line of text drawn lies inside the window, and none over the buttons.
        const NimbraDrawList* list = u->draw_list;
        int texts = 0;
        for (int32_t i = 0; i < list->record_count; ++i) {
            const NimbraDrawListRecord& rec = list->records[i];
            if (rec.kind != NIMBRA_DRAW_SPRITE) continue;
            const float* d = rec.payload.sprite.dest;
            Box b = {d[0], d[1], d[0] + d[2], d[1] + d[3]};
            if (rec.scissor.w > 0 && rec.scissor.h > 0) {
                b.x0 = std::fmax(b.x0, (float)rec.scissor.x);
                b.y0 = std::fmax(b.y0, (float)rec.scissor.y);
                b.x1 = std::fmin(b.x1, (float)(rec.scissor.x + rec.scissor.w));
                b.y1 = std::fmin(b.y1, (float)(rec.scissor.y + rec.scissor.h));
                if (b.x1 <= b.x0 || b.y1 <= b.y0) continue; // clipped away
            }
            ++texts;
            EXPECT_TRUE(Inside(b, window)) << "text at " << Describe(b) << " outside the window " << Describe(window);
        }
        EXPECT_GT(texts, 20);

        // Every row, reached with the Down key from the first (as the arrow keys and
        // the pad's d-pad go), shows whole inside the window and inside the part of
        // the page it scrolls in, above the buttons.
        std::set<uint32_t> rows;
        for (int32_t i = 0; i < u->record_count; ++i) {
            if (u->records[i].focusable && u->records[i].layer == 0) rows.insert(u->records[i].id);
        }
        EXPECT_GT(rows.size(), 2u);
        std::set<uint32_t> reached;
        // A row focused in one frame is scrolled into view for the next: each frame
        // checks the row the last one focused and presses Down again.
        const auto check = [&](uint32_t id) {
            const NimbraUiWidgetRecord* r = RecordOf(u, id);
            ASSERT_NE(r, nullptr) << "the focused row " << id << " is not drawn";
            const Box b = BoxOf(*r);
            EXPECT_TRUE(Inside(b, window)) << "row " << id << " at " << Describe(b) << " outside the window "
                                           << Describe(window);
            EXPECT_TRUE(Inside(b, ViewOf(u, *r, window)))
                << "row " << id << " at " << Describe(b) << " outside its view " << Describe(ViewOf(u, *r, window));
            if (id != VekUiTest_Id("Close") && id != VekUiTest_Id("Exit Game")) {
                EXPECT_LE(b.y1, single.y0 + 0.5f) << "row " << id << " at " << Describe(b) << " reaches the buttons";
            }
        };
        uint32_t focused = 0;
        for (size_t step = 0; step < rows.size() + 4 && reached.size() < rows.size(); ++step) {
            Frame(false, NIMBRA_KEY_DOWN);
            if (focused) check(focused);
            focused = u->focused;
            reached.insert(focused);
        }
        Frame();
        check(focused);
        // Rows the Down key does not reach (those past a list, whose rows take the
        // key) lie inside the window as drawn.
        for (uint32_t id : rows) {
            if (reached.count(id)) continue;
            const NimbraUiWidgetRecord* r = RecordOf(u, id);
            ASSERT_NE(r, nullptr) << "row " << id << " no longer drawn";
            const Box b = BoxOf(*r);
            EXPECT_TRUE(Inside(b, ViewOf(u, *r, window)))
                << "row " << id << " at " << Describe(b) << " outside its view " << Describe(ViewOf(u, *r, window));
            if (id != VekUiTest_Id("Close") && id != VekUiTest_Id("Exit Game")) {
                EXPECT_LE(b.y1, single.y0 + 0.5f) << "row " << id << " at " << Describe(b) << " reaches the buttons";
            }
        }
    }
}

} // namespace
