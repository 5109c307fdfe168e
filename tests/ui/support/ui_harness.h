// Drives the UI toolkit headless: a context with an explicit frame size, a
// scripted input snapshot (keys, mouse, controller slots) and a synthetic font
// whose page is a stand-in texture, so text turns into sprite records that the
// tests can read back from the draw list without a GPU.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/nimbra_input.h"
#include "scene/draw_list2d.h"
#include "scene/font_atlas.h"
#include "ui/nimbra_ui.h"

// A font of the printable ASCII codes 32..126: every glyph `advance` pixels wide
// and tall as the line (`line_height`), on a 1024 x 64 page.
struct VekUiTestFont {
    explicit VekUiTestFont(uint16_t advance = 10, uint16_t line_height = 20, uint16_t first = 32,
                           uint16_t count = 95);
    NimbraFontAtlas atlas = {};
    std::vector<NimbraFontGlyph> glyphs;
};

// The stand-in page texture (never drawn).
NimbraTexture* VekUiTest_FakeTexture(void);

class VekUiHarness {
public:
    explicit VekUiHarness(int32_t width = 1920, int32_t height = 1080, const NimbraUiDesc* desc = nullptr);
    ~VekUiHarness();
    VekUiHarness(const VekUiHarness&) = delete;
    VekUiHarness& operator=(const VekUiHarness&) = delete;

    // One frame: begin, body, end; then the per-frame input is cleared.
    NimbraUiFrameResult frame(const std::function<void(NimbraUi*)>& body);
    // Clears the per-frame input, as after a frame that someone else began and ended.
    void advance();

    // Input for the next frame.
    void press(int32_t scancode, int32_t count = 1); // press (with repeats counted) and hold
    void repeat(int32_t scancode, int32_t count);    // key repeats only
    void hold(int32_t scancode, bool down);
    // A key event of the next frame, appended in arrival order, with its effect on
    // the key arrays (down: pressed unless held, counted and held; up: released).
    void key_down(int32_t scancode, uint8_t modifiers = 0, bool repeat = false);
    void key_up(int32_t scancode, uint8_t modifiers = 0);
    void type(const char* text);
    void move(float x, float y);
    void click(float x, float y); // press and release in one frame
    void mouse_down(float x, float y);
    void mouse_up(float x, float y);
    void double_click(float x, float y);
    // Clicks (or double-clicks) the middle of a widget recorded in the last frame;
    // false when there was none.
    bool click_on(uint32_t id, bool twice = false);
    void wheel(int32_t steps);
    void pad_connect(int32_t slot, bool connected = true);
    void pad_press(int32_t slot, int32_t button); // pressed this frame and held
    void pad_hold(int32_t slot, int32_t button, bool down);
    void stick(int32_t slot, int16_t x, int16_t y);

    NimbraUi* ui = nullptr;
    NimbraInputSnapshot input = {};
    VekUiTestFont font;
    float dt = 1.0f / 60.0f;
    int32_t width, height;
    std::vector<uint32_t> sounds;
};

// The ID of a label declared with an empty ID stack.
uint32_t VekUiTest_Id(const char* label);
// Whether a widget was recorded in the last frame (focusable or not).
bool VekUiTest_Recorded(const NimbraUi* ui, uint32_t id);

// The context's draw list (for reading records back).
const NimbraDrawList* VekUiTest_DrawList(const NimbraUi* ui);
// The characters the list's text sprites spell with the test font (glyph i of the
// page sits at x = 10 i; spaces have no image and do not show).
std::string VekUiTest_SpriteText(const NimbraUi* ui);
// The number of rounded-rectangle records in the context's draw list.
int32_t VekUiTest_CountRRects(const NimbraUi* ui);
