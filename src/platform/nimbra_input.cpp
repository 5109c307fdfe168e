/*
 * Folds SDL events into a snapshot that holds both lasting state and what happened during one
 * frame. The order within a frame matters: Nimbra_BeginInputFrame clears the per-frame fields,
 * Nimbra_ApplyInputEvent adds each event, and Nimbra_MapMouse then settles focus and pointer
 * position and may discard the frame's mouse input. Events applied before the frame begins would
 * lose their per-frame marks. The functions work on the snapshot they are given, while
 * Nimbra_InputSnapshot hands out the one static instance. Key names and modifier lookups at the
 * end use no snapshot.
 */
#include "platform/nimbra_input.h"

#include <SDL.h>

#include <cstring>

// Key events index the snapshot arrays directly by SDL scancode, so a named key with a different
// value would read another key's entry. Checking A, Z, F1 and F12 pins both ends of the runs that
// the enum numbers implicitly.
static_assert((int)NIMBRA_KEY_A == (int)SDL_SCANCODE_A && (int)NIMBRA_KEY_Z == (int)SDL_SCANCODE_Z &&
                  (int)NIMBRA_KEY_RETURN == (int)SDL_SCANCODE_RETURN && (int)NIMBRA_KEY_ESCAPE == (int)SDL_SCANCODE_ESCAPE &&
                  (int)NIMBRA_KEY_BACKSPACE == (int)SDL_SCANCODE_BACKSPACE && (int)NIMBRA_KEY_TAB == (int)SDL_SCANCODE_TAB &&
                  (int)NIMBRA_KEY_SPACE == (int)SDL_SCANCODE_SPACE && (int)NIMBRA_KEY_HOME == (int)SDL_SCANCODE_HOME &&
                  (int)NIMBRA_KEY_PAGEUP == (int)SDL_SCANCODE_PAGEUP && (int)NIMBRA_KEY_DELETE == (int)SDL_SCANCODE_DELETE &&
                  (int)NIMBRA_KEY_END == (int)SDL_SCANCODE_END && (int)NIMBRA_KEY_PAGEDOWN == (int)SDL_SCANCODE_PAGEDOWN &&
                  (int)NIMBRA_KEY_RIGHT == (int)SDL_SCANCODE_RIGHT && (int)NIMBRA_KEY_LEFT == (int)SDL_SCANCODE_LEFT &&
                  (int)NIMBRA_KEY_DOWN == (int)SDL_SCANCODE_DOWN && (int)NIMBRA_KEY_UP == (int)SDL_SCANCODE_UP &&
                  (int)NIMBRA_KEY_KP_ENTER == (int)SDL_SCANCODE_KP_ENTER && (int)NIMBRA_KEY_LCTRL == (int)SDL_SCANCODE_LCTRL &&
                  (int)NIMBRA_KEY_LSHIFT == (int)SDL_SCANCODE_LSHIFT && (int)NIMBRA_KEY_LALT == (int)SDL_SCANCODE_LALT &&
                  (int)NIMBRA_KEY_LGUI == (int)SDL_SCANCODE_LGUI && (int)NIMBRA_KEY_RCTRL == (int)SDL_SCANCODE_RCTRL &&
                  (int)NIMBRA_KEY_RSHIFT == (int)SDL_SCANCODE_RSHIFT && (int)NIMBRA_KEY_RALT == (int)SDL_SCANCODE_RALT &&
                  (int)NIMBRA_KEY_RGUI == (int)SDL_SCANCODE_RGUI && (int)NIMBRA_KEY_GRAVE == (int)SDL_SCANCODE_GRAVE &&
                  (int)NIMBRA_KEY_F1 == (int)SDL_SCANCODE_F1 && (int)NIMBRA_KEY_F12 == (int)SDL_SCANCODE_F12 &&
                  (int)NIMBRA_KEY_INSERT == (int)SDL_SCANCODE_INSERT,
              "the named keys are SDL's scancodes");

namespace {

NimbraInputSnapshot s_snapshot;

uint8_t modifier_bits(Uint16 mod)
{
    uint8_t bits = 0;
    // The KMOD masks used here combine the left and right keys, so either side sets the same bit.
    if (mod & KMOD_SHIFT) bits |= NIMBRA_MOD_SHIFT;
    if (mod & KMOD_CTRL) bits |= NIMBRA_MOD_CTRL;
    if (mod & KMOD_ALT) bits |= NIMBRA_MOD_ALT;
    if (mod & KMOD_GUI) bits |= NIMBRA_MOD_GUI;
    return bits;
}

// Button n (from 1) is bit n - 1; buttons 0 and above 32 have none.
uint32_t button_bit(Uint8 button)
{
    if (button < 1 || button > 32) return 0;
    return 1u << (button - 1);
}

void saturating_increment(uint8_t* counter)
{
    // Stopping at 255 keeps a flood of repeats from wrapping the counter to 0, which would read as
    // no events.
    if (*counter < 255) ++*counter;
}

void apply_key(NimbraInputSnapshot* s, const SDL_KeyboardEvent* key, bool down)
{
    int32_t code = (int32_t)key->keysym.scancode;
    // The scancode indexes the 512-entry arrays below, so anything outside is dropped before both
    // the event list and the arrays.
    if (code < 0 || code >= NIMBRA_SCANCODE_COUNT) return;
    uint8_t mods = modifier_bits(key->keysym.mod);
    if (s->key_event_count < NIMBRA_KEY_EVENT_MAX) {
        NimbraKeyEvent* e = &s->key_events[s->key_event_count++];
        e->scancode = (uint16_t)code;
        e->modifiers = mods;
        e->down = down ? 1 : 0;
        e->repeat = key->repeat ? 1 : 0;
    } else {
        // The list keeps the first 256 key events of the frame. Later ones only set this flag, but
        // the arrays below are still updated.
        s->key_event_overflow = 1;
    }
    if (down) {
        // This test must come before key_held is set. A repeat for a key not marked as held, as
        // can follow a focus loss, marks it held without counting as a new press.
        if (!s->key_held[code] && !key->repeat) s->key_pressed[code] = 1;
        saturating_increment(&s->key_down_events[code]);
        if (mods & NIMBRA_MOD_ALT) saturating_increment(&s->key_down_events_alt[code]);
        s->key_held[code] = 1;
    } else {
        // A key that goes down and up within one frame ends with pressed and released both set and
        // held clear. An up event for a key already released by lose_focus adds no second release.
        if (s->key_held[code]) s->key_released[code] = 1;
        s->key_held[code] = 0;
    }
}

void apply_text(NimbraInputSnapshot* s, const char* text, size_t capacity)
{
    if (s->text_length >= NIMBRA_INPUT_TEXT_MAX) return;
    // The scan is bounded by the event's own buffer size, so text without a NUL there is not read
    // past its end.
    size_t length = strnlen(text, capacity);
    size_t room = NIMBRA_INPUT_TEXT_MAX - s->text_length;
    // With 1020 bytes stored, a 5-byte text has room for 3. The NUL then goes to index 1023, the
    // extra byte the array has beyond the maximum.
    if (length > room) length = room; // may cut inside a character
    memcpy(s->text + s->text_length, text, length);
    s->text_length += (uint32_t)length;
    s->text[s->text_length] = '\0';
}

// Releases every held key itself, since the matching up events may go to another window and the
// keys would otherwise stay held. Mouse buttons are cleared from the held mask without a released
// bit.
void lose_focus(NimbraInputSnapshot* s)
{
    s->window_focus = 0;
    for (int i = 0; i < NIMBRA_SCANCODE_COUNT; ++i) {
        if (s->key_held[i]) s->key_released[i] = 1;
        s->key_held[i] = 0;
    }
    s->buttons_held = 0;
}

int32_t map_axis(int32_t position, int32_t rect_origin, int32_t rect_size, int32_t logical_size)
{
    // Needs a non-zero rect_size and a positive logical_size, which Nimbra_MapMouse checks first.
    // Position 500 in a rectangle at 100 of size 800, with logical size 1600, gives 1600 * 400 /
    // 800 = 800. The 64-bit product cannot overflow, and the clamp keeps the result in
    // 0..logical_size - 1.
    int64_t offset = (int64_t)position - rect_origin;
    int64_t value = rect_size == logical_size ? offset : (int64_t)logical_size * offset / rect_size;
    if (value < 0) value = 0;
    if (value > logical_size - 1) value = logical_size - 1;
    return (int32_t)value;
}

} // namespace

NimbraInputSnapshot* Nimbra_InputSnapshot(void) { return &s_snapshot; }

void Nimbra_ResetInputSnapshot(NimbraInputSnapshot* snapshot)
{
    if (snapshot) memset(snapshot, 0, sizeof(*snapshot));
}

// Leaves held keys and buttons, mouse positions, pointer_in_view, window size, focus and
// controllers as they were.
void Nimbra_BeginInputFrame(NimbraInputSnapshot* s)
{
    if (!s) return;
    ++s->frame;
    memset(s->key_pressed, 0, sizeof(s->key_pressed));
    memset(s->key_released, 0, sizeof(s->key_released));
    memset(s->key_down_events, 0, sizeof(s->key_down_events));
    memset(s->key_down_events_alt, 0, sizeof(s->key_down_events_alt));
    s->motion_x = 0.0f;
    s->motion_y = 0.0f;
    s->wheel_x = 0;
    s->wheel_y = 0;
    s->buttons_pressed = 0;
    s->buttons_released = 0;
    s->buttons_double_clicked = 0;
    // Only the first byte is cleared; older bytes stay behind it, so readers go by the NUL or
    // text_length.
    s->text[0] = '\0';
    s->text_length = 0;
    // Old entries stay in key_events, so only those below this count belong to the frame.
    s->key_event_count = 0;
    s->key_event_overflow = 0;
}

// True means the event type belongs to the snapshot, even if nothing was stored, as for a key
// whose scancode is out of range.
bool Nimbra_ApplyInputEvent(NimbraInputSnapshot* s, const SDL_Event* event)
{
    if (!s || !event) return false;
    switch (event->type) {
    case SDL_WINDOWEVENT:
        if (event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            s->window_focus = 1;
            return true;
        }
        if (event->window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            lose_focus(s);
            return true;
        }
        return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        apply_key(s, &event->key, event->type == SDL_KEYDOWN);
        return true;
    case SDL_TEXTINPUT:
        apply_text(s, event->text.text, sizeof(event->text.text));
        return true;
    case SDL_MOUSEMOTION:
        s->mouse_window_x = event->motion.x;
        s->mouse_window_y = event->motion.y;
        // Several motion events can arrive in one frame, so the relative parts add up while the
        // position keeps the latest value.
        s->motion_x += (float)event->motion.xrel;
        s->motion_y += (float)event->motion.yrel;
        // Motion events carry the whole button state, so the mask is replaced, not merged; a
        // button whose release was missed drops out here. The mask 0x1f keeps the five named
        // buttons.
        s->buttons_held = event->motion.state & 0x1fu;
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        s->mouse_window_x = event->button.x;
        s->mouse_window_y = event->button.y;
        uint32_t bit = button_bit(event->button.button);
        if (event->type == SDL_MOUSEBUTTONDOWN) {
            // An unsupported button has bit 0, which makes these updates do nothing. A click that
            // starts and ends within one frame leaves both pressed and released set.
            s->buttons_held |= bit;
            s->buttons_pressed |= bit;
            // SDL counts successive clicks, so a third quick click sets the bit as well.
            if (event->button.clicks > 1) s->buttons_double_clicked |= bit;
        } else {
            s->buttons_released |= bit;
            s->buttons_held &= ~bit;
        }
        return true;
    }
    case SDL_MOUSEWHEEL:
        s->wheel_x += event->wheel.x;
        s->wheel_y += event->wheel.y;
        return true;
    default:
        return false;
    }
}

// Must run after the frame's events, because it overwrites the focus they set and may clear the
// mouse input they gathered.
void Nimbra_MapMouse(NimbraInputSnapshot* s, const NimbraMouseMapping* m)
{
    if (!s || !m) return;
    s->window_width = m->window_width;
    s->window_height = m->window_height;
    s->window_focus = m->window_focus ? 1 : 0;
    bool inside_window = false;
    // Without a known position the last one from the events stays, but the pointer then counts as
    // outside the window unless relative mode is on.
    if (m->position_known) {
        s->mouse_window_x = m->x;
        s->mouse_window_y = m->y;
        inside_window = m->window_width > 0 && m->window_height > 0 && m->x >= 0 && m->x < m->window_width &&
                        m->y >= 0 && m->y < m->window_height;
    }
    const NimbraPresentationRect& r = m->rect;
    if (m->relative_mode) {
        // In relative mode focus alone decides, and mouse_x and mouse_y keep their last values.
        s->pointer_in_view = s->window_focus;
    } else if (inside_window && r.width > 0 && r.height > 0 && m->logical_width > 0 && m->logical_height > 0 &&
               m->x >= r.x && (int64_t)m->x < (int64_t)r.x + r.width && m->y >= r.y &&
               (int64_t)m->y < (int64_t)r.y + r.height) {
        s->pointer_in_view = 1;
        s->mouse_x = map_axis(m->x, r.x, r.width, m->logical_width);
        s->mouse_y = map_axis(m->y, r.y, r.height, m->logical_height);
    } else {
        s->pointer_in_view = 0;
    }
    // Keys, text and wheel steps are kept. A button still down can return to buttons_held with the
    // next motion event, without a new pressed bit.
    if (!s->pointer_in_view) {
        s->motion_x = 0.0f;
        s->motion_y = 0.0f;
        s->buttons_held = 0;
        s->buttons_pressed = 0;
        s->buttons_released = 0;
        s->buttons_double_clicked = 0;
    }
}

const char* NimbraKey_Name(int32_t scancode)
{
    // Scancode 0 is SDL's unknown key, so the range starts at 1.
    if (scancode < 1 || scancode >= NIMBRA_SCANCODE_COUNT) return "";
    const char* name = SDL_GetScancodeName((SDL_Scancode)scancode);
    return name ? name : "";
}

bool NimbraKey_FromName(const char* name, int32_t* scancode)
{
    if (!name || !name[0] || !scancode) return false;
    int32_t code = (int32_t)SDL_GetScancodeFromName(name);
    // SDL answers an unknown name with scancode 0, which this rejects; the output is then left
    // unwritten.
    if (code < 1 || code >= NIMBRA_SCANCODE_COUNT) return false;
    *scancode = code;
    return true;
}

uint8_t NimbraKey_Modifier(int32_t scancode)
{
    // The table follows the scancode order from 224: left Ctrl, Shift, Alt, GUI, then the same on
    // the right. Scancode 229 is index 5, right Shift.
    static const uint8_t kBits[8] = {NIMBRA_MOD_CTRL, NIMBRA_MOD_SHIFT, NIMBRA_MOD_ALT, NIMBRA_MOD_GUI,
                                     NIMBRA_MOD_CTRL, NIMBRA_MOD_SHIFT, NIMBRA_MOD_ALT, NIMBRA_MOD_GUI};
    if (scancode < 224 || scancode > 231) return 0;
    return kBits[scancode - 224];
}
