// The settings window on a real configuration loaded from a small file tree, real
// option modules, the toolkit driven headless, and stand-ins for everything the
// window changes outside itself (tests/app/support/settings_window_host_fake.h) and
// for the input pages' configuration writes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/support/config_tree.h"
#include "app/support/settings_host_fake.h"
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
#include "game/cockpit/replay.h"
#include "game/flight/vek_flight_switches.h"
#include "platform/nimbra_config.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_window.h"
#include "platform/nimbra_vfs.h"
#include "services/vek_storage.h"
#include "support/rename_failure.h"
#include "support/temp_dir.h"
#include "ui/nimbra_ui_internal.h"
#include "ui/support/ui_harness.h"

class SettingsWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekKeyboardMapping_Reset();
        VekControllerMapping_Reset();
        VekTestRename_Fail(false);
        maingameflag = 0;
        replayviewmode = 0;
    }
    void TearDown() override
    {
        VekSettings_Shutdown();
        VekTestRename_Fail(false);
        VekInflightOptions_Reset();
        VekStorage_Shutdown();
        if (config) VekAppConfig_Destroy(config.get());
        NimbraVfs_Destroy(vfs);
        VekKeyboardMapping_Reset();
        VekControllerMapping_Reset();
    }

    // Loads the configuration (with a user file unless empty) and starts the window.
    void Start(const std::string& user = "", bool vek95 = true, bool vek98 = true,
               const std::string& shipped = VekTestConfig_ShippedYaml())
    {
        VekTestConfig_WriteResources(dir, shipped, VekTestConfig_SceneYaml());
        if (!user.empty()) dir.write("user/config.yaml", user);
        vfs = VekTestConfig_CreateVfs(dir);
        ASSERT_NE(vfs, nullptr);
        VekStorageConfig storage = {};
        storage.app_vfs = vfs;
        VekStorage_Init(&storage);
        VekInflightOptions_Reset();
        host.vfs = vfs;
        config.reset(new VekAppConfig());
        char message[VEK_CONFIG_MESSAGE_SIZE] = "";
        ASSERT_TRUE(VekAppConfig_Load(vfs, config.get(), message, sizeof(message))) << message;
        ui.context = h.ui;
        ASSERT_TRUE(VekSettings_Init(&ui, config.get(), vek95, vek98, message, sizeof(message))) << message;
    }

    // One display frame of the window with the harness's input.
    void Frame()
    {
        VekSettings_Frame(&h.input, h.dt);
        h.advance();
    }
    // Opens the window on a page (the page as if chosen before) and settles it.
    void Show(int32_t page)
    {
        VekSettings_Menu()->page = page;
        VekSettings_Show();
        Frame();
        Frame();
    }
    static uint32_t Id(const char* label) { return VekUiTest_Id(label); }
    // The middle of a widget of the last frame in the snapshot's logical units; false
    // when there is none.
    bool MiddleOf(uint32_t id, float* x, float* y) const
    {
        for (int32_t i = 0; i < h.ui->record_count; ++i) {
            const NimbraUiWidgetRecord& r = h.ui->records[i];
            if (r.id != id) continue;
            *x = r.x + r.w * 0.5f;
            *y = r.y + r.h * 0.5f;
            int32_t logical_w = 0, logical_h = 0;
            if (Nimbra_GetLogicalSize(&logical_w, &logical_h)) {
                *x = *x * (float)logical_w / (float)h.ui->width;
                *y = *y * (float)logical_h / (float)h.ui->height;
            }
            return true;
        }
        return false;
    }
    // Puts a left click on the middle of a widget of the last frame into the next
    // frame's input; false when there is none.
    bool ClickOn(uint32_t id)
    {
        float x = 0.0f, y = 0.0f;
        if (!MiddleOf(id, &x, &y)) return false;
        h.click(x, y);
        return true;
    }
    // Turns the mouse wheel by `steps` (negative: down) over the middle of a widget of
    // the last frame, then runs the frame.
    void WheelOver(const char* label, int32_t steps)
    {
        float x = 0.0f, y = 0.0f;
        ASSERT_TRUE(MiddleOf(Id(label), &x, &y)) << "no widget " << label;
        h.move(x, y);
        h.wheel(steps);
        Frame();
    }
    // Clicks the middle of a widget of the last frame, then runs the frame.
    void Click(const char* label, int32_t times = 1)
    {
        for (int32_t i = 0; i < times; ++i) {
            ASSERT_TRUE(ClickOn(Id(label))) << "no widget " << label;
            Frame();
        }
    }
    // A key pressed in one frame and released in the next.
    void Key(int32_t scancode)
    {
        h.press(scancode);
        Frame();
        h.hold(scancode, false);
        Frame();
    }
    // Focuses a widget of the last frame directly and steps it with the arrow keys.
    void Adjust(const char* label, int32_t steps)
    {
        h.ui->focused = Id(label);
        for (int32_t i = 0; i < (steps < 0 ? -steps : steps); ++i) Key(steps < 0 ? NIMBRA_KEY_LEFT : NIMBRA_KEY_RIGHT);
    }
    // The text drawn by the last frame, without spaces.
    std::string Text() const { return VekUiTest_SpriteText(h.ui); }
    bool Shows(const std::string& words) const
    {
        std::string packed;
        for (char c : words)
            if (c != ' ') packed += c;
        return Text().find(packed) != std::string::npos;
    }
    // The user document as the save writes it.
    std::string UserYaml() const
    {
        char* text = nullptr;
        size_t length = 0;
        NimbraConfigError error;
        if (!NimbraConfigFile_SerializeYaml(config->user_document, &text, &length, &error)) return error.message;
        std::string out(text, length);
        NimbraConfigFile_FreeSerialized(text);
        return out;
    }
    VekVideoOptions Video() const
    {
        VekVideoOptions v = {};
        VekVideoOptions_Get(&v);
        return v;
    }
    VekLiveFlightOptions Flight() const
    {
        VekLiveFlightOptions v = {};
        VekFlightOptions_Get(&v);
        return v;
    }
    std::unique_ptr<VekLaunchOptions> Launch() const
    {
        std::unique_ptr<VekLaunchOptions> v(new VekLaunchOptions());
        VekLaunchOptions_Get(v.get());
        return v;
    }

    VekTempDir dir;
    NimbraVfs* vfs = nullptr;
    std::unique_ptr<VekAppConfig> config;
    VekUiHarness h;
    VekUi ui = {};
    VekTestWindowHost host;
    VekTestSettingsHost input_host;
};
