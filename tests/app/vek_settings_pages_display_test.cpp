// The Keyboard and Controller pages on the real platform: the shipped configuration
// and UI font, a window of the toolkit, a virtual gamepad of SDL arriving through the
// platform's controller slots, and the pictures written under the build tree.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "app/vek_app_config.h"
#include "app/vek_controller_settings.h"
#include "app/vek_input_actions.h"
#include "app/vek_keyboard_mapping.h"
#include "app/vek_keyboard_settings.h"
#include "app/vek_settings_input_host.h"
#include "app/vek_ui.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/gpu_env.h"
#include "platform/support/platform_env.h"
#include "scene/scene3d.h"
#include "support/test_hooks.h"
#include "ui/nimbra_ui.h"
#include "ui/nimbra_ui_capture.h"
#include "ui/nimbra_ui_draw.h"
#include "ui/nimbra_ui_internal.h"
#include "ui/nimbra_ui_window.h"

namespace {

// In the snapshot's 1440 by 1080 logical units, 980 wide becomes about 871 pixels in the 1280
// pixel picture. The brightness rectangles in the tests are laid out from that span, so changing
// the width moves what they measure.
const NimbraUiWindowOptions kWindow = {980.0f, 1000.0f, 0.0f, 0.0f, 1, 0};

// Hashes the label with the bare FNV offset as parent, so it finds only widgets whose id was made
// at that root level. The label has to match the drawn text exactly, dots included.
uint32_t Id(const char* label) { return ui_make_child_id(NIMBRA_UI_FNV_OFFSET, label); }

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
    // A rectangle wholly outside the picture counts no pixels and yields 0, which the callers'
    // greater-than-zero checks then reject.
    return n ? sum / (3.0 * (double)n) : 0.0;
}

// Starts and stops the whole platform around each test. The keyboard and controller mappings are
// reached without any object, so they are reset on both sides to keep one test's bindings out of
// the next.
class SettingsPagesDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        VekKeyboardMapping_Reset();
        VekControllerMapping_Reset();
        // SDL reads this hint when its joystick subsystem starts, so it has to be set before the
        // platform is initialised.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        NimbraInitDesc desc = VekPlatform_BlackDesc(1280, 960);
        ASSERT_EQ(VekPlatform_Init(&desc), 1) << "platform start failed";
        // Set only after a successful start. A fatal failure or skip in SetUp still leads to
        // TearDown, which uses this flag to decide whether there is a platform to shut down.
        started = true;
        // The tests count on the virtual pad being the only device: it is selected without a
        // choice and later detached as index 0.
        if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a real joystick is connected";
        char reason[1024] = "";
        ASSERT_TRUE(VekUi_Init(&ui, "fonts/ui", reason, sizeof(reason))) << reason;
        config.reset(new VekAppConfig());
        ASSERT_TRUE(VekAppConfig_Load(Nimbra_GetVfs(), config.get(), reason, sizeof(reason))) << reason;
        keyboard.reset(new VekKeyboardSettingsState());
        controller.reset(new VekControllerSettingsState());
    }
    // Virtual pads are detached from index 0 until none is left or a real device comes first. The
    // UI, the configuration and the scene textures are then released while the platform still
    // runs.
    void TearDown() override
    {
        while (SDL_NumJoysticks() > 0 && SDL_JoystickIsVirtual(0)) SDL_JoystickDetachVirtual(0);
        VekUi_Shutdown(&ui);
        VekAppConfig_Destroy(config.get());
        NimbraSceneInternal_ReleaseWhiteTextures();
        if (started) Nimbra_Shutdown();
        VekKeyboardMapping_Reset();
        VekControllerMapping_Reset();
        // Read after the shutdown, so that validation messages raised by the teardown itself also
        // fail the test.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
        EXPECT_TRUE(VekTest_Boxes().empty());
    }

    // One display frame of a window drawn by `page`; `before` may change the frame's
    // input snapshot. Returns the picture when asked to capture it.
    VekPresentShot Frame(const std::function<void(NimbraUi*)>& page, bool capture = false,
                         const std::function<void(NimbraInputSnapshot*)>& before = nullptr)
    {
        Nimbra_BeginFrame();
        NimbraInputSnapshot* input = Nimbra_InputSnapshot();
        // The edit has to fall between fetching the snapshot and NimbraUi_BeginFrame, which is
        // handed the same pointer; a click added later would miss the start of the UI frame.
        if (before) before(input);
        NimbraUi* context = VekUi_Context(&ui);
        // A fixed step of a sixtieth of a second keeps UI timing independent of how fast the test
        // runs.
        NimbraUiFrameInput in = {input, 1.0f / 60.0f, 0, 0};
        NimbraUi_BeginFrame(context, &in);
        NimbraUi_BeginWindow(context, "Settings", &kWindow);
        page(context);
        NimbraUi_EndWindow(context);
        NimbraUi_EndFrame(context);
        // The checks here are EXPECT because gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_EQ(NimbraUi_Submit(context), 1);
        VekPresentShot shot;
        // Both branches present exactly once. Without capture the returned shot stays default
        // constructed and is not meant to be read.
        if (capture) {
            shot = VekPlatform_PresentAndCapture();
            EXPECT_EQ(shot.presented, 1);
            EXPECT_EQ(shot.captured, 1);
        } else {
            EXPECT_EQ(Nimbra_Present(), 1);
        }
        return shot;
    }
    // A left click in the middle of a widget of the last frame, in the snapshot's
    // logical units.
    std::function<void(NimbraInputSnapshot*)> ClickOn(uint32_t id)
    {
        const NimbraUi* context = VekUi_Context(&ui);
        float x = -1.0f, y = -1.0f;
        for (int32_t i = 0; i < context->record_count; ++i) {
            const NimbraUiWidgetRecord& r = context->records[i];
            if (r.id != id) continue;
            // Scales from the context's size to 1440 by 1080: with a context 1280 wide, a centre
            // at 640 becomes 720. The loop runs on, so the last record with the id wins.
            x = (r.x + r.w * 0.5f) * 1440.0f / (float)context->width;
            y = (r.y + r.h * 0.5f) * 1080.0f / (float)context->height;
        }
        EXPECT_GE(x, 0.0f) << "no widget " << id;
        // The position is captured by value, since the function outlives this call. Press and
        // release go into one snapshot, making a complete click in a single frame.
        return [x, y](NimbraInputSnapshot* s) {
            s->mouse_x = (int32_t)x;
            s->mouse_y = (int32_t)y;
            s->pointer_in_view = 1;
            s->buttons_pressed |= NIMBRA_MOUSE_LEFT;
            s->buttons_released |= NIMBRA_MOUSE_LEFT;
        };
    }
    void WritePng(const char* name, const VekPresentShot& shot)
    {
        EXPECT_NE(VekGpu_WritePng(name, (int32_t)shot.width, (int32_t)shot.height, shot.rgba.data(),
                                  (int32_t)shot.width * 4),
                  "");
    }

    bool started = false;
    VekUi ui = {};
    std::unique_ptr<VekAppConfig> config;
    std::unique_ptr<VekKeyboardSettingsState> keyboard;
    std::unique_ptr<VekControllerSettingsState> controller;
};

TEST_F(SettingsPagesDisplay, KeyboardPageAndItsDetailModal)
{
    VekKeyboardSettings_Open(keyboard.get(), config.get());
    ASSERT_GT(keyboard->committed.count, 0u) << "the shipped configuration binds keys";
    auto page = [&](NimbraUi* context) {
        VekKeyboardSettings_Draw(keyboard.get(), context);
        VekKeyboardSettings_DrawModals(keyboard.get(), context, config.get());
    };
    // These frames let the page run before the one that is captured.
    for (int i = 0; i < 2; ++i) Frame(page);
    const VekPresentShot plain = Frame(page, true);
    WritePng("settings_keyboard_page", plain);

    VekBindingsEditor_Select(&keyboard->editor, VEK_ACTION_FIRE_WEAPON, true);
    for (int i = 0; i < 3; ++i) Frame(page);
    const VekPresentShot detail = Frame(page, true);
    WritePng("settings_keyboard_detail", detail);
    // The rectangles below are fixed pixel positions and mean what they should only at this size.
    ASSERT_EQ(detail.width, 1280u);
    ASSERT_EQ(detail.height, 960u);
    // The settings window spans x 204..1076, the 720-unit modal 320..960: the band
    // between them is dimmed by the modal's scrim, while the modal itself is drawn.
    const double page_band = Brightness(plain, 214, 300, 300, 700);
    // The same rectangle is measured in both pictures. Its x range of 214 to 300 lies inside the
    // window but left of the modal, so only the dimming should differ.
    const double dimmed_band = Brightness(detail, 214, 300, 300, 700);
    // Tells a page that drew nothing apart from a scrim that failed to dim.
    EXPECT_GT(page_band, 0.0);
    EXPECT_LT(dimmed_band, page_band);
    // The modal's own 320 to 960 span, taken in by ten pixels on each side.
    EXPECT_GT(Brightness(detail, 330, 300, 950, 700), dimmed_band);
    EXPECT_EQ(VekUi_Context(&ui)->input_layer, 1);
}

SDL_JoystickID AttachPad(void)
{
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    // One bit per button: the last D-pad button is 14 in SDL's enum, so there are 15 buttons and
    // the mask is 0x7FFF. The six axes likewise give 0x3F.
    desc.button_mask = (1u << (SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1)) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.name = "Virtual Pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return -1;
    // A device index shifts as devices come and go, whereas the instance id stays with this pad
    // until it is detached.
    return SDL_JoystickGetDeviceInstanceID(index);
}

TEST_F(SettingsPagesDisplay, ControllerPageWithAVirtualGamepad)
{
    VekControllerSettings_Open(controller.get(), config.get());
    const SDL_JoystickID id = AttachPad();
    ASSERT_GE(id, 0) << SDL_GetError();
    // Discover runs first in each frame, so a pad that has arrived or gone is dealt with before
    // the page and its modals are drawn. The snapshot is fetched inside the frame and carries any
    // click that Frame was given.
    auto page = [&](NimbraUi* context) {
        VekControllerSettings_Discover(controller.get(), context, Nimbra_InputSnapshot(), config.get());
        VekControllerSettings_Draw(controller.get(), context, Nimbra_InputSnapshot());
        VekControllerSettings_DrawModals(controller.get(), context, Nimbra_InputSnapshot(), config.get());
    };
    for (int i = 0; i < 2; ++i) Frame(page);
    // The pad arrived through the platform's slots and got a model with the shipped
    // gamepad profile; the controller mapping holds it.
    ASSERT_EQ(controller->selected_device, (uint32_t)id);
    ASSERT_EQ(controller->draft.count, 1u);
    const VekControllerModel& model = controller->draft.models[0];
    EXPECT_STREQ(model.name, "Virtual Pad");
    EXPECT_EQ(model.layout, VEK_CONTROLLER_LAYOUT_GAMEPAD);
    EXPECT_TRUE(VekControllerMapping_Optionsequal(&controller->draft, VekControllerMapping_Options()));
    EXPECT_EQ(model.profile.axes[VEK_CONTROLLER_AXIS_YAW].source, SDL_CONTROLLER_AXIS_LEFTX);

    // SDL finds only opened joysticks this way, so a non-null result also shows that the pad has
    // been opened.
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(id);
    ASSERT_NE(joystick, nullptr);
    // SDL applies virtual values at its next joystick update, hence the frames before the picture.
    // 24000 of 32767 is roughly 73 percent deflection.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 24000);
    for (int i = 0; i < 2; ++i) Frame(page);
    const VekPresentShot axes = Frame(page, true);
    WritePng("settings_controller_axes", axes);
    // Puts the stick back at rest well before the binding capture below starts listening to the
    // pad.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 0);

    // Bindings: the left stick button, which toggles the cockpit, pressed on the pad
    // for Eject: the page asks, and Replace moves it.
    controller->sub_page = VEK_CONTROLLER_PAGE_BINDINGS;
    VekBindingsEditor_Select(&controller->editor, VEK_ACTION_EJECT, true);
    for (int i = 0; i < 3; ++i) Frame(page);
    // Kept for comparison: replacing a binding should move it, leaving the total unchanged.
    const uint64_t count = controller->draft.models[0].profile.binding_count;
    Frame(page, false, ClickOn(Id("Add Binding...")));
    ASSERT_EQ(VekUi_Context(&ui)->controller_capture.id, Id("Add Binding..."));
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_LEFTSTICK, 1);
    Frame(page);
    // Queued only after the frame that saw the press. The checks that follow look at the state
    // which that frame left behind.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_LEFTSTICK, 0);
    EXPECT_EQ(VekUi_Context(&ui)->controller_capture.id, 0u);
    ASSERT_EQ(controller->binding_conflict_open, 1);
    EXPECT_EQ(controller->pending_binding.kind, VEK_CONTROLLER_BUTTON);
    EXPECT_EQ(controller->pending_binding.index, SDL_CONTROLLER_BUTTON_LEFTSTICK);
    // The pending binding names the input together with its present holder, not the action being
    // edited, which is Eject.
    EXPECT_EQ(controller->pending_binding.action, VEK_ACTION_VIEW_TOGGLE_COCKPIT);
    for (int i = 0; i < 3; ++i) Frame(page);
    Frame(page, false, ClickOn(Id("Replace")));
    EXPECT_EQ(controller->binding_conflict_open, 0);
    const VekControllerProfile& profile = controller->draft.models[0].profile;
    ASSERT_EQ(profile.binding_count, count);
    // The moved binding is expected at the end of the list: with 20 bindings before and after, it
    // sits at index 19.
    const VekControllerBinding& moved = profile.bindings[count - 1];
    EXPECT_EQ(moved.kind, VEK_CONTROLLER_BUTTON);
    EXPECT_EQ(moved.index, SDL_CONTROLLER_BUTTON_LEFTSTICK);
    EXPECT_EQ(moved.action, VEK_ACTION_EJECT);
    EXPECT_TRUE(VekControllerMapping_Optionsequal(&controller->draft, VekControllerMapping_Options()));
    // The flag is set even though the draft already equals the live mapping, so a match between
    // those two does not mean there is nothing pending.
    EXPECT_EQ(controller->dirty, 1);
    for (int i = 0; i < 2; ++i) Frame(page);
    const VekPresentShot bindings = Frame(page, true);
    WritePng("settings_controller_bindings", bindings);
    EXPECT_GT(Brightness(bindings, 330, 300, 950, 700), 0.0);
    EXPECT_GT(Brightness(axes, 214, 200, 1066, 800), 0.0);

    // Unplugged during a capture: the capture ends and the detail closes.
    Frame(page, false, ClickOn(Id("Add Binding...")));
    ASSERT_EQ(VekUi_Context(&ui)->controller_capture.id, Id("Add Binding..."));
    ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0);
    // A single frame after the detach has to be enough to end the capture and close the detail;
    // the selection is checked one frame later.
    Frame(page);
    EXPECT_EQ(VekUi_Context(&ui)->controller_capture.id, 0u);
    EXPECT_EQ(controller->editor.detail_open, 0);
    Frame(page);
    EXPECT_EQ(controller->selected_device, VEK_CONTROLLER_SETTINGS_NO_DEVICE);
}

} // namespace
