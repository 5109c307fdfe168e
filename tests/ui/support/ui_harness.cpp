/*
 * Runs UI frames from scripted input and reads back what they recorded. The input methods edit one
 * snapshot; VekUiHarness::frame hands it to the toolkit, runs the body between begin and end, then
 * calls advance, which drops presses, releases, text and events but keeps held keys, held buttons,
 * pointer position and sticks. Input is therefore set before the frame that should see it. Text
 * can be read back because the test font places each glyph at a known x.
 */
#include "ui/support/ui_harness.h"

#include <cstring>

#include "ui/nimbra_ui_internal.h"

namespace {

// Its address marks the sprites of the test font, which VekUiTest_SpriteText looks for.
NimbraTexture s_fake_texture = {};

void record_sound(uint32_t sound, void* user)
{
    static_cast<VekUiHarness*>(user)->sounds.push_back(sound);
}

} // namespace

NimbraTexture* VekUiTest_FakeTexture(void) { return &s_fake_texture; }

VekUiTestFont::VekUiTestFont(uint16_t advance, uint16_t line_height, uint16_t first, uint16_t count)
{
    glyphs.resize(count);
    for (uint16_t i = 0; i < count; ++i) {
        // With the defaults, glyph 33 (the letter A) sits at x = 330 and the last one at 940, so
        // the modulo changes nothing and no two glyphs share a place.
        glyphs[i] = NimbraFontGlyph{(uint16_t)(i * advance % 1024), 0, advance, line_height, advance};
        if (first + i == 32) glyphs[i].width = 0; // the space has no image
    }
    atlas.page = VekUiTest_FakeTexture();
    atlas.page_width = 1024;
    atlas.page_height = 64;
    atlas.first_code = first;
    atlas.glyph_count = count;
    atlas.first_line_metric = line_height;
    atlas.line_height = line_height;
    atlas.third_line_metric = 0;
    // Points into the vector's storage, so glyphs must not be resized while the atlas is in use.
    atlas.glyphs = glyphs.data();
    atlas.loaded = 1;
}

VekUiHarness::VekUiHarness(int32_t w, int32_t h, const NimbraUiDesc* desc) : width(w), height(h)
{
    NimbraUiDesc d = desc ? *desc : NimbraUiDesc{};
    // A desc with its own sound callback keeps it and its user_data, and then sounds stays empty.
    if (!d.sound) {
        d.sound = record_sound;
        d.user_data = this;
    }
    ui = NimbraUi_Create(&d);
    NimbraUiFonts fonts = {&font.atlas, nullptr, 0.0f, 0.0f};
    NimbraUi_SetFonts(ui, &fonts);
    input.pointer_in_view = 1;
    // Starts outside the frame, so that the pointer is over no part of it until a test moves it.
    input.mouse_x = -100;
    input.mouse_y = -100;
    input.window_focus = 1;
}

VekUiHarness::~VekUiHarness() { NimbraUi_Destroy(ui); }

NimbraUiFrameResult VekUiHarness::frame(const std::function<void(NimbraUi*)>& body)
{
    NimbraUiFrameInput in = {&input, dt, width, height};
    NimbraUi_BeginFrame(ui, &in);
    if (body) body(ui);
    const NimbraUiFrameResult result = NimbraUi_EndFrame(ui);
    // Comes after the end of the frame so that the body and the toolkit still see the presses;
    // without it they would count again in the next frame.
    advance();
    return result;
}

void VekUiHarness::advance()
{
    input.frame += 1;
    std::memset(input.key_pressed, 0, sizeof(input.key_pressed));
    std::memset(input.key_released, 0, sizeof(input.key_released));
    std::memset(input.key_down_events, 0, sizeof(input.key_down_events));
    input.buttons_pressed = 0;
    input.buttons_released = 0;
    input.buttons_double_clicked = 0;
    input.wheel_y = 0;
    input.text[0] = 0;
    input.text_length = 0;
    // Resetting the count is enough; old entries stay in the array until they are overwritten.
    input.key_event_count = 0;
    input.key_event_overflow = 0;
    for (auto& slot : input.controllers) {
        slot.gamepad_buttons_pressed = 0;
        slot.gamepad_buttons_released = 0;
    }
}

void VekUiHarness::press(int32_t scancode, int32_t count)
{
    // Sets the key arrays without appending a key event, unlike key_down. A count of 3 gives one
    // press edge and three down events.
    input.key_pressed[scancode] = 1;
    input.key_down_events[scancode] = (uint8_t)(input.key_down_events[scancode] + count);
    input.key_held[scancode] = 1;
}

void VekUiHarness::repeat(int32_t scancode, int32_t count)
{
    input.key_down_events[scancode] = (uint8_t)(input.key_down_events[scancode] + count);
    input.key_held[scancode] = 1;
}

void VekUiHarness::hold(int32_t scancode, bool down)
{
    // Going down this way leaves no press edge, as for a key held since an earlier frame; going up
    // does leave a release edge.
    input.key_held[scancode] = down ? 1 : 0;
    if (!down) input.key_released[scancode] = 1;
}

void VekUiHarness::key_down(int32_t scancode, uint8_t modifiers, bool repeat)
{
    if (input.key_event_count < NIMBRA_KEY_EVENT_MAX) {
        input.key_events[input.key_event_count++] = NimbraKeyEvent{(uint16_t)scancode, modifiers, 1, repeat ? (uint8_t)1 : (uint8_t)0};
    } else {
        // A full list drops the event and raises the flag, but the key arrays below are updated
        // all the same.
        input.key_event_overflow = 1;
    }
    // Has to look at key_held before it is set below, or no key would count as newly pressed.
    if (!input.key_held[scancode] && !repeat) input.key_pressed[scancode] = 1;
    input.key_down_events[scancode] = (uint8_t)(input.key_down_events[scancode] + 1);
    input.key_held[scancode] = 1;
}

void VekUiHarness::key_up(int32_t scancode, uint8_t modifiers)
{
    if (input.key_event_count < NIMBRA_KEY_EVENT_MAX) {
        input.key_events[input.key_event_count++] = NimbraKeyEvent{(uint16_t)scancode, modifiers, 0, 0};
    } else {
        input.key_event_overflow = 1;
    }
    // An up without an earlier down leaves no release edge, so this too must read key_held before
    // it is cleared.
    if (input.key_held[scancode]) input.key_released[scancode] = 1;
    input.key_held[scancode] = 0;
}

void VekUiHarness::type(const char* text)
{
    const size_t n = std::strlen(text);
    // Appends, so calls before the same frame add up: "ab" and then "c" give "abc" with length 3.
    std::memcpy(input.text + input.text_length, text, n);
    input.text_length += (uint32_t)n;
    input.text[input.text_length] = 0;
}

void VekUiHarness::move(float x, float y)
{
    input.mouse_x = (int32_t)x;
    input.mouse_y = (int32_t)y;
}

void VekUiHarness::click(float x, float y)
{
    move(x, y);
    // buttons_held is left alone, so nothing stays down after the frame; a drag needs mouse_down
    // and mouse_up.
    input.buttons_pressed |= NIMBRA_MOUSE_LEFT;
    input.buttons_released |= NIMBRA_MOUSE_LEFT;
}

void VekUiHarness::mouse_down(float x, float y)
{
    move(x, y);
    input.buttons_pressed |= NIMBRA_MOUSE_LEFT;
    input.buttons_held |= NIMBRA_MOUSE_LEFT;
}

void VekUiHarness::mouse_up(float x, float y)
{
    move(x, y);
    input.buttons_released |= NIMBRA_MOUSE_LEFT;
    input.buttons_held &= ~(uint32_t)NIMBRA_MOUSE_LEFT;
}

void VekUiHarness::double_click(float x, float y)
{
    click(x, y);
    input.buttons_double_clicked |= NIMBRA_MOUSE_LEFT;
}

bool VekUiHarness::click_on(uint32_t id, bool twice)
{
    // Aims with the positions of the last frame, so the widget must already have been recorded: x
    // = 100 and w = 50 give 125. When no record matches, the input stays as it was.
    for (int32_t i = 0; i < ui->record_count; ++i) {
        const NimbraUiWidgetRecord& r = ui->records[i];
        if (r.id != id) continue;
        if (twice) {
            double_click(r.x + r.w * 0.5f, r.y + r.h * 0.5f);
        } else {
            click(r.x + r.w * 0.5f, r.y + r.h * 0.5f);
        }
        return true;
    }
    return false;
}

void VekUiHarness::wheel(int32_t steps) { input.wheel_y += steps; }

void VekUiHarness::pad_connect(int32_t slot, bool connected)
{
    input.controllers[slot].connected = connected ? 1 : 0;
    input.controllers[slot].kind = connected ? 2 : 0;
}

void VekUiHarness::pad_press(int32_t slot, int32_t button)
{
    input.controllers[slot].gamepad_buttons_pressed |= 1u << button;
    // button is a bit index, so 3 sets the value 8. The held bit outlasts the frame until pad_hold
    // clears it.
    input.controllers[slot].gamepad_buttons_held |= 1u << button;
}

void VekUiHarness::pad_hold(int32_t slot, int32_t button, bool down)
{
    // Changes the held state alone, with no press or release edge.
    if (down) {
        input.controllers[slot].gamepad_buttons_held |= 1u << button;
    } else {
        input.controllers[slot].gamepad_buttons_held &= ~(1u << button);
    }
}

void VekUiHarness::stick(int32_t slot, int16_t x, int16_t y)
{
    input.controllers[slot].gamepad_axes[0] = x;
    input.controllers[slot].gamepad_axes[1] = y;
}

uint32_t VekUiTest_Id(const char* label) { return ui_make_child_id(NIMBRA_UI_FNV_OFFSET, label); }

bool VekUiTest_Recorded(const NimbraUi* ui, uint32_t id)
{
    for (int32_t i = 0; i < ui->record_count; ++i) {
        if (ui->records[i].id == id) return true;
    }
    return false;
}

const NimbraDrawList* VekUiTest_DrawList(const NimbraUi* ui) { return ui->draw_list; }

std::string VekUiTest_SpriteText(const NimbraUi* ui)
{
    std::string out;
    const NimbraDrawList* list = ui->draw_list;
    for (int32_t i = 0; i < list->record_count; ++i) {
        const NimbraDrawListRecord& r = list->records[i];
        if (r.kind != NIMBRA_DRAW_SPRITE || r.texture != VekUiTest_FakeTexture()) continue;
        // Undoes the layout of the default test font: uv[0] times 1024 is the glyph's x, so 330
        // gives 33, and 32 + 33 is 65, the letter A. The 0.5 rounds to nearest before the cast.
        // This holds only for advance 10 and first code 32.
        out += (char)(32 + (int)(r.payload.sprite.uv[0] * 1024.0f / 10.0f + 0.5f));
    }
    return out;
}

int32_t VekUiTest_CountRRects(const NimbraUi* ui)
{
    int32_t n = 0;
    for (int32_t i = 0; i < ui->draw_list->record_count; ++i) {
        if (ui->draw_list->records[i].kind == NIMBRA_DRAW_RRECT) ++n;
    }
    return n;
}
