// The whole settings window driven the three ways a player can: with keys (Q/E,
// arrows, Return, Escape), a gamepad (shoulders, d-pad, confirm, back) and the
// mouse, each reaching a page, changing one of its controls and closing the window.
#include "app/settings_window_fixture.h"

#include <functional>

#include "platform/nimbra_controller.h"

namespace {

// NextPage and PreviousPage only tell Gamepad from the rest and fall back to keys, so Mouse has to
// be handled before they are called, as GoToPage does.
enum class Input { Keys, Gamepad, Mouse };

// The name is borrowed, not owned: the string must outlive every test built from the route, which
// is why Routes keeps its strings in a static vector.
struct Route {
    const char* name;
    Input input;
    int32_t page;
};

const char* const kPadGuid = "030000005e0400008e02000010010000";

// The ID of a label declared under NimbraUi_PushId(value).
uint32_t PushedId(int32_t value, const char* label)
{
    // Hashes the four bytes of the value, lowest first, by xor and then multiply; 3 feeds 3, 0, 0,
    // 0. The result seeds the label's hash, so it must match what the UI computes for a pushed
    // integer, or no widget is found.
    uint32_t seed = NIMBRA_UI_FNV_OFFSET;
    for (int32_t i = 0; i < 4; ++i) {
        seed ^= ((uint32_t)value >> (8 * i)) & 0xFFu;
        seed *= NIMBRA_UI_FNV_PRIME;
    }
    return ui_make_child_id(seed, label);
}

class SettingsWindowNavigation : public SettingsWindowFixture, public ::testing::WithParamInterface<Route> {
protected:
    void SetUp() override
    {
        SettingsWindowFixture::SetUp();
        // The pad is filled in before Start and for all three inputs, so the key and mouse routes
        // also run with a gamepad connected.
        NimbraControllerSlot& pad = h.input.controllers[0];
        pad.connected = 1;
        pad.kind = NIMBRA_CONTROLLER_GAMEPAD;
        pad.device_id = 0;
        std::snprintf(pad.name, sizeof(pad.name), "Pad");
        std::snprintf(pad.guid, sizeof(pad.guid), "%s", kPadGuid);
        pad.gamepad_axes_available = 0x3F;
        // Sets the low fifteen bits, 0x7FFF; the axis mask above sets the low six.
        pad.gamepad_buttons_available = (1u << 15) - 1;
        Start();
    }
    Input How() const { return GetParam().input; }
    // Press and release each get their own frame, so calling this repeatedly gives separate
    // presses and not one long hold.
    void Pad(int32_t button)
    {
        h.pad_press(0, button);
        Frame();
        h.pad_hold(0, button, false);
        Frame();
    }
    // Clicks a widget of the last frame at a fraction of its width.
    void ClickAt(uint32_t id, float fraction)
    {
        for (int32_t i = 0; i < h.ui->record_count; ++i) {
            const NimbraUiWidgetRecord& r = h.ui->records[i];
            if (r.id != id) continue;
            float x = r.x + r.w * fraction, y = r.y + r.h * 0.5f;
            int32_t logical_w = 0, logical_h = 0;
            // Records are in UI pixels, while the click is given in logical coordinates when a
            // logical size is set. With a UI 1920 wide and a logical width of 640, x 960 becomes
            // 320. Without one, x and y are used as they are.
            if (Nimbra_GetLogicalSize(&logical_w, &logical_h)) {
                x = x * (float)logical_w / (float)h.ui->width;
                y = y * (float)logical_h / (float)h.ui->height;
            }
            h.click(x, y);
            Frame();
            // Takes the pointer off the widgets so that hovering does not affect later frames.
            h.move(-100.0f, -100.0f);
            Frame();
            return;
        }
        // This failure is not fatal: the caller carries on, and its own checks fail after it.
        ADD_FAILURE() << "no widget " << id;
    }
    void NextPage()
    {
        if (How() == Input::Gamepad) {
            Pad(NIMBRA_GAMEPAD_RIGHT_SHOULDER);
        } else {
            Key(NIMBRA_KEY_E);
        }
    }
    void PreviousPage()
    {
        if (How() == Input::Gamepad) {
            Pad(NIMBRA_GAMEPAD_LEFT_SHOULDER);
        } else {
            Key(NIMBRA_KEY_Q);
        }
    }
    void GoToPage(int32_t page)
    {
        if (How() == Input::Mouse) {
            // Aims at the middle of the page's equal share of the strip: with six pages, page 2 is
            // at 2.5 / 6, about 0.42 of the width.
            ClickAt(Id("pages"), ((float)page + 0.5f) / (float)VEK_SETTINGS_PAGE_COUNT);
            return;
        }
        // Past the page and back, so both directions are used.
        for (int32_t i = 0; i <= page; ++i) NextPage();
        // From page 0, page 2 takes three steps forward and one back. For the last page the extra
        // step runs past the end, so the caller's page check passes only if paging wraps round and
        // back.
        PreviousPage();
    }
    // Steps the focus down until it is on the widget, then activates it.
    void Change(uint32_t id, float fraction)
    {
        if (How() == Input::Mouse) {
            ClickAt(id, fraction);
            return;
        }
        // The limit of 80 ends the search when the widget can't be focused. No step is taken if it
        // already has the focus.
        for (int32_t step = 0; step < 80 && h.ui->focused != id; ++step) {
            if (How() == Input::Gamepad) {
                Pad(NIMBRA_GAMEPAD_DPAD_DOWN);
            } else {
                Key(NIMBRA_KEY_DOWN);
            }
        }
        // A fatal assertion here leaves only Change, not the test; the test's own check of the
        // target then fails as well.
        ASSERT_EQ(h.ui->focused, id) << "not reached";
        if (How() == Input::Gamepad) {
            Pad(NIMBRA_GAMEPAD_SOUTH);
        } else {
            Key(NIMBRA_KEY_RETURN);
        }
    }
    void CloseWindow()
    {
        if (How() == Input::Mouse) {
            ClickAt(Id("Close"), 0.5f);
        } else if (How() == Input::Gamepad) {
            Pad(NIMBRA_GAMEPAD_EAST);
        } else {
            Key(NIMBRA_KEY_ESCAPE);
        }
    }
};

struct Target {
    uint32_t id;
    float fraction; // where the mouse clicks it
    std::function<bool()> changed;
};

TEST_P(SettingsWindowNavigation, ReachesAPageChangesAControlAndCloses)
{
    const Route& r = GetParam();
    Show(VEK_SETTINGS_PAGE_GAME);
    GoToPage(r.page);
    ASSERT_EQ(VekSettings_Page(), r.page);
    Frame();

    VekSettingsMenu* menu = VekSettings_Menu();
    // Indexed by page number, so the entries must stay in page order. Each check reads the current
    // state when called, which lets the same function run before and after the change.
    const Target targets[VEK_SETTINGS_PAGE_COUNT] = {
        {Id("Update Rate"), 0.75f, [this]() { return Flight().update_rate != 0; }},
        {Id("Starfield Style"), 0.75f, [this]() { return Video().starfield_style != 0; }},
        {Id("SB16 Low-pass Filter"), 0.75f, [this]() { return Launch()->sb16_filter != 0; }},
        {PushedId(3, "Controller Page"), 0.75f,
         [menu]() { return menu->controller.sub_page == VEK_CONTROLLER_PAGE_BINDINGS; }},
        {PushedId(4, "Action Category"), 0.75f,
         [menu]() { return menu->keyboard.editor.category != 0; }},
        {Id("Invert Y"), 0.75f, []() {
             // Inverted is the starting value here, so the change to look for is 0.
             VekMouseFlightOptions m = {};
             VekMouseOptions_Get(&m);
             return m.invert_y == 0;
         }},
    };
    const Target& t = targets[r.page];
    // Guards the check after Change: a target that already counted as changed would pass without
    // the control doing anything.
    ASSERT_FALSE(t.changed());
    Change(t.id, t.fraction);
    EXPECT_TRUE(t.changed());
    EXPECT_EQ(VekSettings_Page(), r.page);

    CloseWindow();
    EXPECT_FALSE(VekSettings_Open());
    EXPECT_EQ(host.count("save"), 1);
}

std::vector<Route> Routes()
{
    const char* const pages[] = {"Game", "Video", "Audio", "Controller", "Keyboard", "Mouse"};
    const struct {
        const char* name;
        Input input;
    } inputs[] = {{"Keys", Input::Keys}, {"Gamepad", Input::Gamepad}, {"Mouse", Input::Mouse}};
    static std::vector<std::string> names;
    std::vector<Route> routes;
    // Room for 3 inputs times 6 pages. The routes hold c_str() pointers into these strings, and a
    // reallocation could move the strings and leave those pointers dangling, so raise this number
    // with any new input or page.
    names.reserve(18);
    for (const auto& in : inputs) {
        for (int32_t page = 0; page < VEK_SETTINGS_PAGE_COUNT; ++page) {
            names.push_back(std::string(in.name) + pages[page]);
            routes.push_back(Route{names.back().c_str(), in.input, page});
        }
    }
    return routes;
}

INSTANTIATE_TEST_SUITE_P(Pages, SettingsWindowNavigation, ::testing::ValuesIn(Routes()),
                         [](const ::testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });

} // namespace
