// The Keyboard and Controller pages driven the three ways a player can: keys, a
// gamepad and the mouse each reach and activate a capture row, an action row, a
// button of the detail modal and a button of the conflict modal.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "app/support/settings_host_fake.h"
#include "app/vek_app_config.h"
#include "app/vek_controller_settings.h"
#include "app/vek_input_actions.h"
#include "app/vek_keyboard_settings.h"
#include "platform/nimbra_controller.h"
#include "platform/nimbra_input.h"
#include "ui/nimbra_ui_internal.h"
#include "ui/nimbra_ui_window.h"
#include "ui/support/ui_harness.h"

namespace {

// Each case fills a configuration with one binding per device, opens both settings states on it
// and then draws only the page its parameter names. Input is placed on the harness, Frame() lets
// the page consume it, and the test reads the outcome from the UI context and the page state.
// Reach brings the focus to a widget, and Activate and ActivateRow build on it. The test body is
// one continuous sequence, so each step depends on the state the step before it left.
const NimbraUiWindowOptions kWindow = {980.0f, 1000.0f, 0.0f, 0.0f, 1, 0};
const char* const kPadGuid = "030000005e0400008e02000010010000";

uint32_t Id(const char* label) { return VekUiTest_Id(label); }

enum class Page { Keyboard, Controller };
enum class Input { Keys, Gamepad, Mouse };

struct Case {
    Page page;
    Input input;
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits or
    // underscores, as GoogleTest requires.
    const char* name;
};

class SettingsPagesNavigation : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        config.reset(new VekAppConfig());
        VekKeyboardBindings& keys = config->live.keyboard;
        // The only key bound. Replacing its owner later must therefore leave a count of 1: the
        // binding changes hands and none is added.
        keys.bindings[keys.count++] = VekKeyboardBinding{NIMBRA_KEY_T, VEK_ACTION_TARGET_NEXT};
        // Clearing comes before slot 0 is written, and the count is then set by hand to cover that
        // one slot.
        VekControllerMapping_ClearProfile(&config->gamepad_defaults, VEK_CONTROLLER_LAYOUT_GAMEPAD);
        config->gamepad_defaults.bindings[0] =
            VekControllerBinding{VEK_CONTROLLER_BUTTON, NIMBRA_GAMEPAD_NORTH, 0, 0.5f, VEK_ACTION_TARGET_NEXT};
        config->gamepad_defaults.binding_count = 1;
        // Slot 0 is connected in every case, not just the gamepad ones, because the Controller
        // page needs a device to show. StepDown and Confirm press buttons on this same slot.
        NimbraControllerSlot& pad = h.input.controllers[0];
        pad.connected = 1;
        pad.kind = NIMBRA_CONTROLLER_GAMEPAD;
        pad.device_id = 0;
        std::snprintf(pad.name, sizeof(pad.name), "Pad");
        std::snprintf(pad.guid, sizeof(pad.guid), "%s", kPadGuid);
        pad.gamepad_axes_available = 0x3F;
        // Fifteen low bits, 0x7FFF, mark buttons 0 to 14 as present; the 0x3F above does the same
        // for axes 0 to 5.
        pad.gamepad_buttons_available = (1u << 15) - 1;
        keyboard.reset(new VekKeyboardSettingsState());
        controller.reset(new VekControllerSettingsState());
        VekKeyboardSettings_Open(keyboard.get(), config.get());
        VekControllerSettings_Open(controller.get(), config.get());
        controller->sub_page = VEK_CONTROLLER_PAGE_BINDINGS;
        Frame();
        Frame();
    }

    bool KeyboardPage() const { return GetParam().page == Page::Keyboard; }
    // Both pages embed the same editor type, so the test can check the chosen action and the open
    // detail without branching on the page.
    VekBindingsEditor& Editor() { return KeyboardPage() ? keyboard->editor : controller->editor; }

    void Frame()
    {
        h.frame([&](NimbraUi* ui) {
            // Discovery runs before the window begins, so the page drawn in this frame already
            // works from the current devices.
            if (!KeyboardPage()) VekControllerSettings_Discover(controller.get(), ui, &h.input, config.get());
            NimbraUi_BeginWindow(ui, "Settings", &kWindow);
            if (KeyboardPage()) {
                VekKeyboardSettings_Draw(keyboard.get(), ui);
                VekKeyboardSettings_DrawModals(keyboard.get(), ui, config.get());
            } else {
                VekControllerSettings_Draw(controller.get(), ui, &h.input);
                VekControllerSettings_DrawModals(controller.get(), ui, &h.input, config.get());
            }
            NimbraUi_EndWindow(ui);
        });
    }

    // One step down: the arrow key or the d-pad, pressed and released.
    void StepDown()
    {
        if (GetParam().input == Input::Gamepad) {
            h.pad_press(0, NIMBRA_GAMEPAD_DPAD_DOWN);
            Frame();
            h.pad_hold(0, NIMBRA_GAMEPAD_DPAD_DOWN, false);
        } else {
            h.press(NIMBRA_KEY_DOWN);
            Frame();
            h.hold(NIMBRA_KEY_DOWN, false);
        }
        // The release gets a frame of its own. Without it the next StepDown would press again
        // before the UI had seen the key or button up.
        Frame();
    }
    // Leaves the release pending without a frame; Activate and ActivateRow each end with the
    // Frame() that delivers it.
    void Confirm()
    {
        if (GetParam().input == Input::Gamepad) {
            h.pad_press(0, NIMBRA_GAMEPAD_SOUTH);
            Frame();
            h.pad_hold(0, NIMBRA_GAMEPAD_SOUTH, false);
        } else {
            h.press(NIMBRA_KEY_RETURN);
            Frame();
            h.hold(NIMBRA_KEY_RETURN, false);
        }
    }
    // Moves the focus onto the widget by steps (the mouse needs none).
    void Reach(uint32_t id)
    {
        Frame();
        Frame(); // a modal that just opened settles
        if (GetParam().input == Input::Mouse) return;
        // Sends nothing when the widget already has the focus. The cap of 80 steps turns an
        // unreachable widget into a failure instead of an endless loop.
        for (int32_t step = 0; step < 80 && h.ui->focused != id; ++step) StepDown();
        ASSERT_EQ(h.ui->focused, id) << "not reached";
    }
    void Activate(uint32_t id)
    {
        Reach(id);
        if (GetParam().input == Input::Mouse) {
            ASSERT_TRUE(h.click_on(id));
            Frame();
            // Parks the pointer outside the window so that it hovers over nothing in the steps
            // that follow.
            h.move(-100.0f, -100.0f);
        } else {
            Confirm();
        }
        Frame();
    }
    // Selects row `row` of the actions list and activates it.
    void ActivateRow(int32_t row)
    {
        const uint32_t list = Id("Actions");
        Reach(list);
        if (GetParam().input == Input::Mouse) {
            const NimbraUiWidgetRecord* r = nullptr;
            for (int32_t i = 0; i < h.ui->record_count; ++i) {
                if (h.ui->records[i].id == list) r = &h.ui->records[i];
            }
            ASSERT_NE(r, nullptr);
            const float e = NimbraUi_GetTheme(h.ui)->row_height * h.ui->scale;
            // Aims at the middle of the row, counting from the top of the list: row 1 lies 1.5 row
            // heights down. This holds only while the list is not scrolled. A row takes a double
            // click, where Activate clicks once.
            h.double_click(r->x + 40.0f, r->y + e * ((float)row + 0.5f));
            Frame();
            h.move(-100.0f, -100.0f);
        } else {
            // Sends row + 1 steps, since the first one moves from the list itself onto row 0; row
            // 1 takes two.
            for (int32_t i = 0; i <= row; ++i) StepDown();
            Confirm();
        }
        Frame();
    }

    VekUiHarness h;
    VekTestSettingsHost host;
    std::unique_ptr<VekAppConfig> config;
    std::unique_ptr<VekKeyboardSettingsState> keyboard;
    std::unique_ptr<VekControllerSettingsState> controller;
};

TEST_P(SettingsPagesNavigation, ReachesAndActivatesEveryKindOfRow)
{
    // The capture row starts its capture; Escape ends it.
    const uint32_t find = Id("Find Binding...");
    Activate(find);
    if (KeyboardPage()) {
        EXPECT_EQ(h.ui->keyboard_capture.id, find);
    } else {
        EXPECT_EQ(h.ui->controller_capture.id, find);
    }
    // Escape comes from the keyboard in every case, even when the gamepad or the mouse started the
    // capture.
    h.key_down(NIMBRA_KEY_ESCAPE);
    Frame();
    h.key_up(NIMBRA_KEY_ESCAPE);
    Frame();
    EXPECT_EQ(h.ui->keyboard_capture.id + h.ui->controller_capture.id, 0u);

    // An action row opens the detail: row 1 of the weapons is Cycle Weapon Group.
    ActivateRow(1);
    EXPECT_EQ(Editor().action, VEK_ACTION_CYCLE_WEAPON_GROUP);
    ASSERT_EQ(Editor().detail_open, 1);

    // A button of the conflict modal, over the detail: T / North belongs to next target.
    if (KeyboardPage()) {
        // The conflict is set up directly rather than by capturing T, so this step tests only the
        // modal and its button.
        keyboard->conflict_source = NIMBRA_KEY_T;
        keyboard->conflict_owner = VEK_ACTION_TARGET_NEXT;
        keyboard->conflict_open = 1;
    } else {
        // The action stored here is still the old owner's. Replace must give the binding to the
        // action open in the editor, which the checks below confirm.
        controller->pending_binding =
            VekControllerBinding{VEK_CONTROLLER_BUTTON, NIMBRA_GAMEPAD_NORTH, 0, 0.5f, VEK_ACTION_TARGET_NEXT};
        controller->binding_conflict_open = 1;
    }
    Activate(Id("Replace"));
    if (KeyboardPage()) {
        EXPECT_EQ(keyboard->conflict_open, 0);
        ASSERT_EQ(keyboard->draft.count, 1u);
        EXPECT_EQ(keyboard->draft.bindings[0].action, VEK_ACTION_CYCLE_WEAPON_GROUP);
    } else {
        EXPECT_EQ(controller->binding_conflict_open, 0);
        // The single connected pad is model 0 of the draft, and its profile starts from the
        // gamepad defaults set in SetUp.
        const VekControllerProfile& p = controller->draft.models[0].profile;
        ASSERT_EQ(p.binding_count, 1u);
        EXPECT_EQ(p.bindings[0].action, VEK_ACTION_CYCLE_WEAPON_GROUP);
    }

    // A button of the detail: Done closes it.
    ASSERT_EQ(Editor().detail_open, 1);
    Activate(Id("Done"));
    EXPECT_EQ(Editor().detail_open, 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, SettingsPagesNavigation,
                         ::testing::Values(Case{Page::Keyboard, Input::Keys, "KeyboardPageByKeys"},
                                           Case{Page::Keyboard, Input::Gamepad, "KeyboardPageByGamepad"},
                                           Case{Page::Keyboard, Input::Mouse, "KeyboardPageByMouse"},
                                           Case{Page::Controller, Input::Keys, "ControllerPageByKeys"},
                                           Case{Page::Controller, Input::Gamepad, "ControllerPageByGamepad"},
                                           Case{Page::Controller, Input::Mouse, "ControllerPageByMouse"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
