/*
 * Turns the platform's per-frame input snapshot into what the game polls: a queue of key codes,
 * mouse buttons and motion, joystick axes and throttle commands. VekInput_UpdateKeyboard stores
 * the snapshot and picks the keyboard mode, VekInput_UpdateCapture decides who owns the pointer,
 * and VekInput_BeginFrame then feeds keys, presses and motion into the shared state. That order
 * matters, because BeginFrame uses the suppressed keys and button flags the earlier steps set.
 * VekInput_UpdateCursor closes the loop by reconciling the pointer with the game's own cursor.
 * Nearly all of this lives in one static state, and the game reaches part of it through the
 * shell's function pointers.
 */
#include "app/vek_input.h"

#include "app/vek_classic_framebuffer.h"
#include "app/vek_controller_mapping.h"
#include "app/vek_keyboard_mapping.h"
#include "app/vek_mouse_flight.h"
#include "game/cockpit/feinput.h"
#include "game/flight/vek_flight_pause.h"
#include "game/flight/vek_user_timing.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_window.h"
#include "services/vek_snapshot.h"

#include <cmath>
#include <cstring>

namespace {

// Caps the reported count at the array's capacity, so loops over key_events stay inside it.
uint32_t key_event_count(const NimbraInputSnapshot* in)
{
    return in->key_event_count < NIMBRA_KEY_EVENT_MAX ? in->key_event_count : (uint32_t)NIMBRA_KEY_EVENT_MAX;
}

// Snapshot values the bridge reads.
constexpr uint8_t kReplayViewing = 2;
constexpr uint8_t kLastKeyboardFlightScreen = 6; // the cockpit and the in-flight rooms
constexpr uint8_t kCockpitScreen = 0;
constexpr uint8_t kMapRoomScreen = 2;
constexpr uint8_t kReplayViewerScreen = 9;

// The classic joystick code's own dead zone, counted into the percentages shown.
constexpr int32_t kClassicDeadZoneCounts = 12;
// A throttle change of this much or less is taken as jitter.
constexpr int32_t kThrottleThreshold = 65;
constexpr int32_t kAdoptAfterStillFrames = 3;

// Extended codes of the classic translation.
constexpr uint8_t kAltE = 0x12, kAltT = 0x14, kAltV = 0x2F;
constexpr uint8_t kF1 = 0x3B, kShiftF1 = 0x54;

// An extended key is queued as two entries, 0 and then the code: Up gives 0, 0x48, while Return
// gives just 13.
struct TableKey {
    int32_t scancode;
    uint8_t code;
    bool extended;
};
constexpr TableKey kTableKeys[] = {
    {NIMBRA_KEY_RETURN, 13, false},   {NIMBRA_KEY_ESCAPE, 27, false},
    {NIMBRA_KEY_BACKSPACE, 8, false}, {NIMBRA_KEY_TAB, 9, false},
    {NIMBRA_KEY_INSERT, 0x52, true},  {NIMBRA_KEY_HOME, 0x47, true},
    {NIMBRA_KEY_PAGEUP, 0x49, true},  {NIMBRA_KEY_DELETE, 0x53, true},
    {NIMBRA_KEY_END, 0x4F, true},     {NIMBRA_KEY_PAGEDOWN, 0x51, true},
    {NIMBRA_KEY_RIGHT, 0x4D, true},   {NIMBRA_KEY_LEFT, 0x4B, true},
    {NIMBRA_KEY_DOWN, 0x50, true},    {NIMBRA_KEY_UP, 0x48, true},
};

// In force until VekInput_SetMapping supplies another, and again after a null mapping or a reset.
constexpr VekInputMapping kDefaultMapping = {{
    {2, 0, 0.0f},
    {3, 0, 0.0f},
    {0, 0, 0.0f},
    {VEK_INPUT_AXIS_NONE, 0, 0.0f},
}};

// The last throttle position passed to the game. A different generation means the position belongs
// to another series of readings and cannot be compared.
struct ThrottleBaseline {
    bool valid;
    uint16_t position;
    uint32_t generation;
};

// Three coordinate systems meet here. The cursor and engine positions are in framebuffer pixels
// (fb_w by fb_h), while the classic rectangle says where that framebuffer sits inside the logical
// window (log_w by log_h). Conversions divide by the classic and framebuffer sizes, so those must
// stay positive.
struct MouseState {
    uint16_t pending_presses;  // pressed, not yet seen by the game
    uint16_t observed_presses; // seen by the game's last button read
    bool eat_buttons;          // the click that ended a manual release
    bool flight_blocked;       // cockpit without mouse flight and without a game cursor
    bool manual_release;
    bool capture_active;
    bool absolute_cursor_active;
    // Set when capture ends, and used up by the next track_cursor that follows the absolute
    // pointer.
    bool skip_absolute_frame;
    bool pillarbox_cursor_active;
    bool absolute_motion_pending;
    // Despite the running-total look, track_cursor assigns these afresh as the distance from the
    // game's cursor to the pointer.
    int16_t dx_acc, dy_acc;
    // The game's own cursor as last reported or set; meaningless until engine_valid is true.
    int16_t engine_x, engine_y;
    bool engine_valid;
    int32_t frames_since_motion;
    // Fractional, and outside the framebuffer while the pointer is in a side bar.
    float cursor_x, cursor_y;
    int32_t fb_w, fb_h;
    int32_t log_w, log_h;
    int32_t classic_x, classic_y, classic_w, classic_h;
    bool cursor_visible_for_engine;
    int32_t system_cursor_visible; // -1: nothing applied yet
};

// Positional, so the values must follow the field order of MouseState. The layout is a 1440x1080
// picture centred in 1920x1080, leaving (1920 - 1440) / 2 = 240 on each side.
constexpr MouseState kInitialMouse = {
    0,     0,     false, false, false, false, false, false, false, false, 0, 0, 0, 0, false, 0, 160.0f, 100.0f,
    320,   200,   1920,  1080,  240,   0,     1440,  1080,  true,  -1,
};

struct InputState {
    // Borrowed, not copied: the button and modifier getters read it between frames, so the
    // snapshot must outlive them. Null means there is no input.
    const NimbraInputSnapshot* input;
    int16_t queue[VEK_INPUT_KEY_QUEUE_ENTRIES];
    int32_t queue_head; // read index
    int32_t queue_tail; // write index
    // Hides a held key from the game until it is released. It is kept apart from window_taken
    // because the two are let go at different moments, one in VekInput_BeginFrame and the other in
    // VekInput_WindowSnapshot.
    bool suppressed[NIMBRA_SCANCODE_COUNT];
    // The same keys for the settings window, let go by VekInput_WindowSnapshot.
    bool window_taken[NIMBRA_SCANCODE_COUNT];
    bool keyboard_gameplay;
    bool keyboard_blocked;
    VekInputMapping mapping;
    ThrottleBaseline throttle;
    MouseState mouse;
};

InputState s_state = {nullptr, {}, 0, 0, {}, {}, false, false, kDefaultMapping, {false, 0, 0}, kInitialMouse};

// The settings window's copy of a snapshot in which a key was taken.
NimbraInputSnapshot s_window_snapshot;

// --- Pointer calls ---------------------------------------------------------------------

bool platform_relative(void*, bool on) { return Nimbra_SetRelativeMouseMode(on); }
bool platform_warp(void*, int32_t x, int32_t y) { return Nimbra_WarpMouseLogical(x, y); }
bool platform_cursor_visible(void*, bool visible) { return Nimbra_SetHostCursorVisible(visible); }

constexpr VekInputPointerOps kPlatformOps = {nullptr, platform_relative, platform_warp, platform_cursor_visible};
// Replaceable as a whole through VekInput_SetPointerOps. Single functions may be null, which the
// callers treat like a refused request.
VekInputPointerOps s_ops = kPlatformOps;

// --- Key queue ---------------------------------------------------------------------------

int32_t queue_free(void)
{
    // One slot stays empty so that a full queue differs from an empty one, where head equals tail.
    // Adding the size before the remainder keeps the value from going negative: head 0 and tail 5
    // leave the size minus 6.
    return (s_state.queue_head - s_state.queue_tail - 1 + VEK_INPUT_KEY_QUEUE_ENTRIES) % VEK_INPUT_KEY_QUEUE_ENTRIES;
}

bool queue_push(int16_t code)
{
    if (queue_free() == 0) return false;
    s_state.queue[s_state.queue_tail] = code;
    s_state.queue_tail = (s_state.queue_tail + 1) % VEK_INPUT_KEY_QUEUE_ENTRIES;
    return true;
}

bool queue_push_extended(uint8_t scan)
{
    // Both entries or neither: a 0 without its code would make the reader take the next key for
    // the second half.
    if (queue_free() < 2) return false;
    queue_push(0);
    queue_push(scan);
    return true;
}

// Queues a code `times` times, stopping when it no longer fits.
void queue_repeated(uint8_t code, bool extended, int32_t times)
{
    for (int32_t i = 0; i < times; ++i) {
        if (!(extended ? queue_push_extended(code) : queue_push(code))) return;
    }
}

// --- Classic translation -------------------------------------------------------------------

bool held(const NimbraInputSnapshot* in, int32_t a, int32_t b) { return in->key_held[a] || in->key_held[b]; }

const TableKey* table_key(int32_t scancode)
{
    for (const TableKey& k : kTableKeys) {
        if (k.scancode == scancode) return &k;
    }
    return nullptr;
}

uint8_t alt_letter(int32_t scancode)
{
    switch (scancode) {
    case NIMBRA_KEY_E: return kAltE;
    case NIMBRA_KEY_T: return kAltT;
    case NIMBRA_KEY_V: return kAltV;
    default: return 0;
    }
}

// Used outside gameplay, where keys become classic codes instead of bindings. Special keys come
// from the event counts and printable characters from the text, so neither path queues the other's
// keys.
void translate_classic(const NimbraInputSnapshot* in)
{
    const bool shift = held(in, NIMBRA_KEY_LSHIFT, NIMBRA_KEY_RSHIFT);
    bool alt_used = false;
    for (int32_t sc = 0; sc < NIMBRA_SCANCODE_COUNT; ++sc) {
        if (s_state.suppressed[sc]) continue;
        const int32_t typed = in->key_down_events[sc];
        // Of 3 presses with 1 made under Alt, one goes to the Alt code and the remaining 2 are
        // handled as ordinary presses. The cap keeps the remainder from going below zero.
        const int32_t alt = in->key_down_events_alt[sc] < typed ? in->key_down_events_alt[sc] : typed;
        if (alt > 0) {
            // Set even when the key has no Alt code, so Alt with an unlisted letter types nothing.
            alt_used = true;
            const uint8_t code = alt_letter(sc);
            if (code) queue_repeated(code, true, alt);
        }
        const int32_t remaining = typed - alt;
        if (remaining <= 0) continue;
        if (sc >= NIMBRA_KEY_F1 && sc <= NIMBRA_KEY_F10) {
            // Relies on the F1 to F10 scancodes being consecutive: F3 gives 0x3B + 2 = 0x3D, and
            // with Shift 0x54 + 2 = 0x56.
            queue_repeated((uint8_t)((shift ? kShiftF1 : kF1) + (sc - NIMBRA_KEY_F1)), true, remaining);
        } else if (const TableKey* k = table_key(sc)) {
            queue_repeated(k->code, k->extended, remaining);
        }
    }
    // An Alt combination this frame must not also type its letter.
    if (alt_used) return;
    for (uint32_t i = 0; i < in->text_length && i < NIMBRA_INPUT_TEXT_MAX; ++i) {
        const uint8_t c = (uint8_t)in->text[i];
        // Printable ASCII only; Return, Tab and the like already came from kTableKeys and would
        // otherwise be able to arrive twice.
        if (c < 32 || c > 126) continue;
        if (!queue_push(c)) return;
    }
}

// --- Mouse -----------------------------------------------------------------------------------

int16_t classic_buttons(uint32_t platform_buttons)
{
    int16_t b = 0;
    if (platform_buttons & NIMBRA_MOUSE_LEFT) b |= VEK_MOUSE_BUTTON_LEFT;
    if (platform_buttons & NIMBRA_MOUSE_RIGHT) b |= VEK_MOUSE_BUTTON_RIGHT;
    if (platform_buttons & NIMBRA_MOUSE_MIDDLE) b |= VEK_MOUSE_BUTTON_MIDDLE;
    return b;
}

bool fb_valid(void) { return s_state.mouse.fb_w > 0 && s_state.mouse.fb_h > 0; }

bool area_valid(void)
{
    const MouseState& m = s_state.mouse;
    return m.classic_w > 0 && m.classic_h > 0 && m.log_w > 0 && m.log_h > 0;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t clampi(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Keeps the cursor on the framebuffer, or, while the cursor may enter the side bars,
// on the whole window expressed in framebuffer pixels.
void clamp_cursor(float* x, float* y)
{
    const MouseState& m = s_state.mouse;
    if (m.pillarbox_cursor_active && area_valid()) {
        // In the initial layout sx is 320 / 1440, so x may run from about -53.3 at the window's
        // left edge to about 372.3 at its right.
        const float sx = (float)m.fb_w / (float)m.classic_w;
        const float sy = (float)m.fb_h / (float)m.classic_h;
        *x = clampf(*x, -(float)m.classic_x * sx, (float)(m.log_w - m.classic_x) * sx - 1.0f);
        *y = clampf(*y, -(float)m.classic_y * sy, (float)(m.log_h - m.classic_y) * sy - 1.0f);
        return;
    }
    *x = clampf(*x, 0.0f, (float)(m.fb_w - 1));
    *y = clampf(*y, 0.0f, (float)(m.fb_h - 1));
}

// A cursor in a side bar, say at -53.3, is reported to the game as the nearest edge pixel, here 0.
int16_t cursor_pixel(float v, int32_t size) { return (int16_t)clampi((int32_t)std::trunc(v), 0, size - 1); }

void clear_motion(void)
{
    s_state.mouse.dx_acc = s_state.mouse.dy_acc = 0;
    s_state.mouse.absolute_motion_pending = false;
}

// Warps the host pointer to the centre of a framebuffer pixel and takes the cursor
// position from where it landed.
void warp_to_pixel(int32_t x, int32_t y)
{
    MouseState& m = s_state.mouse;
    if (!fb_valid() || m.capture_active || !area_valid()) return;
    // The + 1 over a doubled divisor aims at the pixel's middle. Pixel 160 of 320 in the initial
    // layout gives 240 + 321 * 1440 / 640 = 962, which converts back to 160.4 and still truncates
    // to 160. Aiming at the pixel's edge could round into its neighbour.
    const int64_t lx = m.classic_x + (2 * (int64_t)x + 1) * m.classic_w / (2 * (int64_t)m.fb_w);
    const int64_t ly = m.classic_y + (2 * (int64_t)y + 1) * m.classic_h / (2 * (int64_t)m.fb_h);
    // A refused warp leaves the cursor position as it was.
    if (!s_ops.warp_logical || !s_ops.warp_logical(s_ops.user, (int32_t)lx, (int32_t)ly)) return;
    m.cursor_x = (float)(lx - m.classic_x) * (float)m.fb_w / (float)m.classic_w;
    m.cursor_y = (float)(ly - m.classic_y) * (float)m.fb_h / (float)m.classic_h;
}

void take_mouse_presses(const NimbraInputSnapshot* in)
{
    MouseState& m = s_state.mouse;
    // Presses the game read since the last frame are dropped and unread ones carry over, so a
    // click that begins and ends between two reads still reaches the game.
    m.pending_presses &= (uint16_t)~m.observed_presses;
    m.observed_presses = 0;
    if (!m.eat_buttons && !m.flight_blocked && in->window_focus) {
        m.pending_presses |= (uint16_t)classic_buttons(in->buttons_pressed);
    } else {
        // Unread presses are thrown away too, so that none of them fires later once the buttons
        // count again.
        m.pending_presses = 0;
    }
}

void track_cursor(const NimbraInputSnapshot* in)
{
    MouseState& m = s_state.mouse;
    // Captured motion moves the cursor one framebuffer pixel per unit and leaves the deltas alone;
    // VekInput_GetMouseMovement asks the mouse flight code for those.
    if (m.capture_active && (in->motion_x != 0.0f || in->motion_y != 0.0f)) {
        float x = m.cursor_x + in->motion_x;
        float y = m.cursor_y + in->motion_y;
        clamp_cursor(&x, &y);
        m.cursor_x = x;
        m.cursor_y = y;
        m.frames_since_motion = 0;
        return;
    }
    if (!m.absolute_cursor_active) {
        clear_motion();
        return;
    }
    if (m.skip_absolute_frame) {
        // The pointer still shows where capture left it; let it settle for a frame.
        m.skip_absolute_frame = false;
        clear_motion();
        return;
    }
    // Outside the view or without focus, the last position and any unread motion are kept.
    if (!in->window_focus || !in->pointer_in_view || !area_valid()) return;
    // In the initial layout, mouse x 960 becomes (960 - 240) * 320 / 1440 = 160.
    float x = (float)(in->mouse_x - m.classic_x) * (float)m.fb_w / (float)m.classic_w;
    float y = (float)(in->mouse_y - m.classic_y) * (float)m.fb_h / (float)m.classic_h;
    clamp_cursor(&x, &y);
    if (x != m.cursor_x || y != m.cursor_y) m.frames_since_motion = 0;
    m.cursor_x = x;
    m.cursor_y = y;
    if (!m.engine_valid) return;
    const int32_t ix = cursor_pixel(x, m.fb_w);
    const int32_t iy = cursor_pixel(y, m.fb_h);
    // Tells VekInput_UpdateCursor that the pointer is ahead of the game, so the game's older
    // position must not be adopted yet.
    m.absolute_motion_pending = ix != m.engine_x || iy != m.engine_y;
    // Measured from the game's cursor rather than from the last frame, so an unread move is
    // neither lost nor counted twice.
    m.dx_acc = (int16_t)(ix - m.engine_x);
    m.dy_acc = (int16_t)(iy - m.engine_y);
}

// The screens on which the pointer may be captured. The cockpit counts only while mouse flight is
// enabled.
bool is_capture_screen(const VekSnapshot* s)
{
    if (!s || s->scene_kind != VEK_SCENE_FLIGHT) return false;
    const uint8_t screen = s->flight_screen;
    return (screen == kCockpitScreen && VekMouseFlight_Options()->enabled) || screen == kMapRoomScreen ||
           screen == kReplayViewerScreen;
}

// A click inside the focused window ends a manual release; the click itself is eaten.
void end_release_on_click(const NimbraInputSnapshot* in)
{
    MouseState& m = s_state.mouse;
    if (m.manual_release && in->window_focus && in->pointer_in_view && in->buttons_pressed != 0) {
        m.manual_release = false;
        // Holds until the next VekInput_UpdateCapture clears it.
        m.eat_buttons = true;
    }
}

} // namespace

// --- Key queue -------------------------------------------------------------------------------

void VekInput_EnqueueKey(int16_t code) { queue_push(code); }

// Codes from 256 up carry the scan code in the high byte: 0x4800 is queued as 0, 0x48.
void VekInput_EnqueueDosKey(uint16_t code)
{
    if (code < 256) {
        queue_push((int16_t)code);
        return;
    }
    queue_push_extended((uint8_t)(code >> 8));
}

namespace {

void clear_keys(void) { s_state.queue_head = s_state.queue_tail = 0; }

} // namespace

bool VekInput_KeyPending(void) { return s_state.queue_head != s_state.queue_tail; }

// Returns 0 both for an empty queue and for the first half of an extended key; VekInput_KeyPending
// beforehand tells them apart.
int16_t VekInput_ReadKey(void)
{
    if (!VekInput_KeyPending()) return 0;
    const int16_t code = s_state.queue[s_state.queue_head];
    s_state.queue_head = (s_state.queue_head + 1) % VEK_INPUT_KEY_QUEUE_ENTRIES;
    return code;
}

// Counts queue entries, so one extended key counts as two.
int32_t VekInput_KeyCount(void) { return VEK_INPUT_KEY_QUEUE_ENTRIES - 1 - queue_free(); }

// --- Keyboard -------------------------------------------------------------------------------

int32_t VekInput_ModifierKeys(void)
{
    const NimbraInputSnapshot* in = s_state.input;
    if (!in) return 0;
    int32_t flags = 0;
    if (held(in, NIMBRA_KEY_LSHIFT, NIMBRA_KEY_RSHIFT)) flags += VEK_BIOS_SHIFT;
    if (held(in, NIMBRA_KEY_LCTRL, NIMBRA_KEY_RCTRL)) flags += VEK_BIOS_CTRL;
    if (held(in, NIMBRA_KEY_LALT, NIMBRA_KEY_RALT)) flags += VEK_BIOS_ALT;
    return flags;
}

// Hides the key from the game and the settings window at once. For the current frame's press it
// must run before VekInput_BeginFrame and VekInput_WindowSnapshot. A scancode out of range is
// ignored.
void VekInput_SuppressKey(int32_t scancode)
{
    if (scancode < 0 || scancode >= NIMBRA_SCANCODE_COUNT) return;
    s_state.suppressed[scancode] = true;
    s_state.window_taken[scancode] = true;
}

// With no key taken, the caller's own snapshot comes back. Otherwise the result points to one
// static copy that the next such call overwrites, so it should not be kept.
const NimbraInputSnapshot* VekInput_WindowSnapshot(const NimbraInputSnapshot* snapshot)
{
    if (!snapshot) return nullptr;
    bool any = false;
    for (int32_t sc = 0; sc < NIMBRA_SCANCODE_COUNT && !any; ++sc) any = s_state.window_taken[sc];
    if (!any) return snapshot;
    NimbraInputSnapshot& w = s_window_snapshot;
    w = *snapshot;
    uint16_t kept = 0;
    const uint32_t n = key_event_count(snapshot);
    for (uint32_t i = 0; i < n; ++i) {
        const NimbraKeyEvent& e = snapshot->key_events[i];
        // Compacts the events in order. A scancode beyond the table cannot have been taken, so it
        // is kept, and the range test must come first to guard the index.
        if (e.scancode >= NIMBRA_SCANCODE_COUNT || !s_state.window_taken[e.scancode]) w.key_events[kept++] = e;
    }
    w.key_event_count = kept;
    for (int32_t sc = 0; sc < NIMBRA_SCANCODE_COUNT; ++sc) {
        if (!s_state.window_taken[sc]) continue;
        w.key_held[sc] = 0;
        w.key_pressed[sc] = 0;
        w.key_released[sc] = 0;
        w.key_down_events[sc] = 0;
        w.key_down_events_alt[sc] = 0;
        // Let go once released: the key's next press is the window's again.
        if (!snapshot->key_held[sc]) s_state.window_taken[sc] = false;
    }
    return &w;
}

// Blocks at once, without waiting for the next update. It lasts until VekInput_UpdateKeyboard runs
// with a focused snapshot and no block requested.
void VekInput_BlockKeyboard(void)
{
    s_state.keyboard_blocked = true;
    clear_keys();
    VekKeyboardMapping_Suspend();
}

void VekInput_UpdateKeyboard(const NimbraInputSnapshot* snapshot, bool block)
{
    s_state.input = snapshot;
    const VekSnapshot* s = VekSnapshot_Current();
    // Chooses the path in VekInput_BeginFrame: key bindings when true, classic codes when false. A
    // replay being viewed takes the classic path, even on a cockpit screen.
    s_state.keyboard_gameplay = s && s->scene_kind == VEK_SCENE_FLIGHT && s->replay_mode != kReplayViewing &&
                                s->flight_screen <= kLastKeyboardFlightScreen;
    const bool blocked = block || !snapshot || !snapshot->window_focus;
    if (!blocked) {
        s_state.keyboard_blocked = false;
        VekKeyboardMapping_Enable(s_state.keyboard_gameplay, snapshot);
        return;
    }
    // The queue is cleared only on the step into blocking, so codes put in by VekInput_EnqueueKey
    // during a block survive the following frames.
    if (!s_state.keyboard_blocked) {
        clear_keys();
        VekKeyboardMapping_Suspend();
        s_state.keyboard_blocked = true;
    }
    VekKeyboardMapping_Enable(false, snapshot);
}

bool VekInput_KeyboardGameplay(void) { return s_state.keyboard_gameplay; }

bool VekInput_KeyboardBlocked(void) { return s_state.keyboard_blocked; }

void VekInput_BeginFrame(uint64_t elapsed_us)
{
    const NimbraInputSnapshot* in = s_state.input;
    // Without a snapshot, stale presses and suppressions are dropped, so they cannot affect the
    // first frame that has one again.
    if (!in) {
        s_state.mouse.pending_presses = 0;
        s_state.mouse.observed_presses = 0;
        memset(s_state.suppressed, 0, sizeof(s_state.suppressed));
        return;
    }
    take_mouse_presses(in);
    if (s_state.mouse.capture_active) VekMouseFlight_Collect(in, elapsed_us);
    VekControllerMapping_Update(in);
    VekKeyboardMapping_BeginFrame(in);
    if (!s_state.keyboard_blocked) {
        if (s_state.keyboard_gameplay) {
            // After an overflow the event list is incomplete, so none of it is replayed; the loop
            // over held keys below still lifts suppressions.
            if (!in->key_event_overflow) {
                const uint32_t n = key_event_count(in);
                for (uint32_t i = 0; i < n; ++i) {
                    const NimbraKeyEvent& e = in->key_events[i];
                    if (e.scancode >= NIMBRA_SCANCODE_COUNT) continue;
                    // A suppressed event is still passed on, with the flag that says so.
                    VekKeyboardMapping_Event(&e, s_state.suppressed[e.scancode]);
                    // Lifted after the release itself was passed on, so a release and a new press
                    // within one frame make the new press count.
                    if (!e.down) s_state.suppressed[e.scancode] = false;
                }
            }
        } else {
            translate_classic(in);
        }
    }
    // Covers the classic path, overflow and a blocked keyboard. It must follow the translation, or
    // a reserved key tapped within one frame would lose its suppression before its press was
    // looked at.
    for (int32_t sc = 0; sc < NIMBRA_SCANCODE_COUNT; ++sc) {
        if (!in->key_held[sc]) s_state.suppressed[sc] = false;
    }
    track_cursor(in);
}

// --- Joystick -------------------------------------------------------------------------------

int32_t VekInput_JoystickPresent(void)
{
    // Keyboard button bindings alone are enough to report a joystick.
    return VekControllerMapping_Present() || VekKeyboardMapping_HasButtons() ? 1 : 0;
}

void VekInput_ReadJoystick(int32_t joystick, int16_t* axes, int32_t count, int16_t* buttons)
{
    // Zeroed first, so any joystick other than 0 reads as centred with no buttons. Either output
    // may be null.
    for (int32_t i = 0; axes && i < count; ++i) axes[i] = 0;
    uint16_t word = 0;
    if (joystick == 0) VekControllerMapping_Read(axes, count, &word);
    if (buttons) *buttons = (int16_t)word;
}

void VekInput_JoystickShutdown(void) {}

void VekInput_SetMapping(const VekInputMapping* mapping) { s_state.mapping = mapping ? *mapping : kDefaultMapping; }

const VekInputMapping* VekInput_Mapping(void) { return &s_state.mapping; }

namespace {

// The dead zone in counts of 127, rounded; a value outside 0..1 is held to it.
int32_t dead_zone_counts(float dead_zone)
{
    // Written as a negated test so that NaN also gives 0. A dead zone of 0.1 gives 12.7 + 0.5,
    // truncated to 13.
    if (!(dead_zone > 0.0f)) return 0;
    if (dead_zone > 1.0f) dead_zone = 1.0f;
    return (int32_t)std::trunc(dead_zone * 127.0f + 0.5f);
}

} // namespace

int32_t VekInput_MapAxis(const int16_t* values, int32_t count, const VekInputAxisEntry* entry)
{
    // A missing or out-of-range source reads as a centred axis.
    if (!values || !entry || entry->source < 0 || entry->source >= count) return 0;
    // Widened before the sign change, because -(-32768) does not fit int16_t.
    int32_t v = values[entry->source];
    if (entry->invert) v = -v;
    const int32_t magnitude = v < 0 ? -v : v;
    // The value is cut off, not rescaled: with a dead zone of 13 counts, 13 gives 0 and 14 gives
    // 14.
    return magnitude > dead_zone_counts(entry->dead_zone) ? v : 0;
}

// Adds the classic code's own 12 counts, so 0.1 shows as (13 + 12) * 100 / 127, about 19.7, and
// zero shows as about 9.4. The top is held to 100.
float VekInput_AxisDeadzonePercent(float dead_zone)
{
    const float percent = (float)(dead_zone_counts(dead_zone) + kClassicDeadZoneCounts) * 100.0f / 127.0f;
    return percent < 100.0f ? percent : 100.0f;
}

// The inverse: 19.7 percent is 25 counts, less 12 leaves 13, and 13 / 127 maps back to 13 counts.
// Percentages that do not exceed the classic 12 counts give 0.
float VekInput_AxisDeadzoneFromPercent(float percent)
{
    if (!(percent > 0.0f)) percent = 0.0f;
    if (percent > 100.0f) percent = 100.0f;
    const int32_t n = (int32_t)std::trunc(percent * 127.0f / 100.0f + 0.5f) - kClassicDeadZoneCounts;
    return n > 0 ? (float)n / 127.0f : 0.0f;
}

void VekInput_ResetThrottle(void) { s_state.throttle.valid = false; }

// Returns the new position, 0 to 65535, or -1 for no command. Switching off or losing the throttle
// drops the baseline, so its return does not move the game's throttle.
int32_t VekInput_ApplyThrottleSample(bool enabled, bool present, uint16_t position, uint32_t generation)
{
    ThrottleBaseline& b = s_state.throttle;
    if (!enabled || !present) {
        b.valid = false;
        return -1;
    }
    if (!b.valid || b.generation != generation) {
        // The first reading of a throttle never moves the game's throttle.
        b = ThrottleBaseline{true, position, generation};
        return -1;
    }
    const int32_t d = (int32_t)position - (int32_t)b.position;
    if (d == 0) return -1;
    // Reaching either end counts however small the step, so 65500 to 65535 is accepted although it
    // is only 35. Otherwise full or zero throttle could stay out of reach.
    const bool end_stop = (position == 0xFFFF && d > 0) || (position == 0 && d < 0);
    if (!end_stop && (d < 0 ? -d : d) <= kThrottleThreshold) return -1;
    // Moves only when a change is accepted, so slow drift adds up: from 1000, 1040 is ignored but
    // 1070 is reported.
    b.position = position;
    return position;
}

namespace {

int32_t read_throttle_command(bool enabled)
{
    uint16_t position = 0;
    uint32_t generation = 0;
    // When disabled, the sample is not even taken and the baseline is dropped.
    const bool present = enabled && VekControllerMapping_ThrottleSample(&position, &generation);
    return VekInput_ApplyThrottleSample(enabled, present, position, generation);
}

} // namespace

// --- Mouse -------------------------------------------------------------------------------------

void VekInput_GetMousePosition(int16_t* buttons, int16_t* x, int16_t* y)
{
    MouseState& m = s_state.mouse;
    if (buttons) {
        int16_t b = 0;
        if (s_state.input && !m.eat_buttons && !m.flight_blocked) {
            b = (int16_t)(classic_buttons(s_state.input->buttons_held) | m.pending_presses);
        }
        *buttons = b;
        // Marks the presses as read, and the next VekInput_BeginFrame retires them. A call with
        // null buttons leaves them waiting.
        m.observed_presses |= m.pending_presses;
    }
    if (x) *x = cursor_pixel(m.cursor_x, m.fb_w);
    if (y) *y = cursor_pixel(m.cursor_y, m.fb_h);
}

// Reading uses the motion up, so outside capture a second call before the next frame returns 0, 0.
void VekInput_GetMouseMovement(int16_t* dx, int16_t* dy)
{
    MouseState& m = s_state.mouse;
    int16_t x = m.dx_acc, y = m.dy_acc;
    if (m.capture_active) VekMouseFlight_ReadMovement(&x, &y);
    if (dx) *dx = x;
    if (dy) *dy = y;
    clear_motion();
}

void VekInput_SetMousePosition(int16_t x, int16_t y)
{
    MouseState& m = s_state.mouse;
    VekClassicFrame frame;
    // Takes over a changed frame size first, so the clamps below and the warp use the size the
    // game is drawing at.
    if (VekClassicFramebuffer_Current(&frame) && frame.width > 0 && frame.height > 0 &&
        (frame.width != m.fb_w || frame.height != m.fb_h)) {
        VekInput_SetFramebufferSize(frame.width, frame.height);
    }
    const int16_t cx = (int16_t)clampi(x, 0, m.fb_w - 1);
    const int16_t cy = (int16_t)clampi(y, 0, m.fb_h - 1);
    m.engine_x = cx;
    m.engine_y = cy;
    m.engine_valid = true;
    // The pointer and the game's cursor now agree, so no motion is left to report.
    m.cursor_x = cx;
    m.cursor_y = cy;
    clear_motion();
    m.frames_since_motion = 0;
    // Comes last because a successful warp replaces the cursor position with where the pointer
    // landed.
    warp_to_pixel(cx, cy);
}

// Only records the game's wish. VekInput_UpdateCapture uses it to choose between capture and a
// free cursor.
void VekInput_ShowCursor(bool visible) { s_state.mouse.cursor_visible_for_engine = visible; }

namespace {

bool read_mouse_stick(int16_t* x, int16_t* y)
{
    if (!s_state.mouse.capture_active) return false;
    return VekMouseFlight_ReadStick(x, y);
}

int32_t map_flight_axis(const int16_t* values, int32_t count, int32_t axis)
{
    // Keeps the index within the mapping's axes; anything outside yaw to roll reads as centred.
    if (axis < VEK_INPUT_AXIS_YAW || axis > VEK_INPUT_AXIS_ROLL) return 0;
    return VekInput_MapAxis(values, count, &s_state.mapping.axes[axis]);
}

} // namespace

void VekInput_FillGameShell(VekGameShell* shell)
{
    shell->key_pending = VekInput_KeyPending;
    shell->read_key = VekInput_ReadKey;
    shell->clear_keys = clear_keys;
    shell->reset_throttle = VekInput_ResetThrottle;
    shell->read_throttle_command = read_throttle_command;
    shell->map_flight_axis = map_flight_axis;
    shell->read_mouse_stick = read_mouse_stick;
}

// --- Cursor, layout and capture ----------------------------------------------------------------

void VekInput_SetClassicLayout(const VekInputRect* logical, const VekInputRect* classic)
{
    if (!logical || !classic) return;
    // Empty rectangles are refused and the old layout stays, so later divisions by the classic
    // size cannot hit zero.
    if (logical->width <= 0 || logical->height <= 0 || classic->width <= 0 || classic->height <= 0) return;
    MouseState& m = s_state.mouse;
    m.log_w = logical->width;
    m.log_h = logical->height;
    m.classic_x = classic->x;
    m.classic_y = classic->y;
    m.classic_w = classic->width;
    m.classic_h = classic->height;
}

void VekInput_SetFramebufferSize(int32_t width, int32_t height)
{
    MouseState& m = s_state.mouse;
    if (width <= 0 || height <= 0 || (width == m.fb_w && height == m.fb_h)) return;
    if (fb_valid()) {
        // Keeps the cursor at the same relative place: 160 of 320 becomes 320 of 640. It needs the
        // old size, so it runs before fb_w and fb_h are replaced.
        m.cursor_x = m.cursor_x * (float)width / (float)m.fb_w;
        m.cursor_y = m.cursor_y * (float)height / (float)m.fb_h;
    }
    m.fb_w = width;
    m.fb_h = height;
    VekMouseFlight_ClearFraction();
}

void VekInput_UpdateCapture(const VekSnapshot* current, bool settings_open)
{
    MouseState& m = s_state.mouse;
    const NimbraInputSnapshot* in = s_state.input;
    // Both flags are worked out anew each frame, so an eaten click lasts one frame.
    m.eat_buttons = false;
    m.flight_blocked = false;
    if (in) {
        const bool capture_screen = is_capture_screen(current);
        if (current) {
            m.engine_x = current->cursor.x;
            m.engine_y = current->cursor.y;
            m.engine_valid = true;
            if (current->scene_kind == VEK_SCENE_FLIGHT && current->flight_screen == kCockpitScreen &&
                !VekMouseFlight_Options()->enabled) {
                // Without mouse flight, the cockpit gets mouse input only while the game shows its
                // cursor.
                m.flight_blocked = !m.cursor_visible_for_engine;
            }
        }
        // Stays false while the settings window is open, which ends any capture.
        bool want = false;
        if (settings_open) {
            m.absolute_cursor_active = false;
            if (!capture_screen) {
                m.manual_release = false;
            } else {
                end_release_on_click(in);
            }
        } else {
            int32_t toggles = 0;
            const uint32_t n = key_event_count(in);
            for (uint32_t i = 0; i < n; ++i) {
                const NimbraKeyEvent& e = in->key_events[i];
                if (!e.down || e.repeat) continue;
                const int32_t shortcut = VekKeyboardMapping_Shortcut(VekKeySource(e.scancode, e.modifiers));
                if (shortcut != VEK_SHORTCUT_POINTER_RELEASE) continue;
                // Done on every screen, so the release shortcut does not reach the game even where
                // nothing can be captured.
                VekInput_SuppressKey(e.scancode);
                ++toggles;
            }
            if (!capture_screen) {
                m.manual_release = false;
                m.absolute_cursor_active = !m.flight_blocked;
            } else {
                // Two presses in one frame cancel out, so only an odd count flips the state.
                if (toggles % 2) m.manual_release = !m.manual_release;
                end_release_on_click(in);
                if (m.cursor_visible_for_engine) {
                    m.absolute_cursor_active = !m.flight_blocked;
                } else if (!in->window_focus) {
                    m.absolute_cursor_active = false;
                } else {
                    m.absolute_cursor_active = false;
                    want = !m.manual_release;
                }
            }
        }
        // capture_active follows only if the platform accepts the change; after a refusal the two
        // still differ and the next frame tries again.
        if (want != m.capture_active && s_ops.set_relative_mode && s_ops.set_relative_mode(s_ops.user, want)) {
            // The platform hides the host pointer on every relative-mode change.
            m.system_cursor_visible = 0;
            m.capture_active = want;
            VekMouseFlight_Reset();
            clear_motion();
            m.skip_absolute_frame = !want;
        }
    }
    // The mouse steers only in a live, unpaused cockpit. Capture on the map or in a replay does
    // not count as flying.
    VekMouseFlight_SetFlightActive(m.capture_active && current && current->scene_kind == VEK_SCENE_FLIGHT &&
                                   current->flight_screen == kCockpitScreen && current->replay_mode != kReplayViewing &&
                                   !VekFlightPause_IsActive());
}

void VekInput_SyncSystemCursor(bool force_visible)
{
    MouseState& m = s_state.mouse;
    const bool visible = force_visible || m.manual_release;
    // The initial -1 matches neither value, so the first call gets through. A failed change is not
    // recorded and is tried again on the next call.
    if ((int32_t)visible == m.system_cursor_visible) return;
    if (s_ops.set_cursor_visible && s_ops.set_cursor_visible(s_ops.user, visible)) {
        m.system_cursor_visible = visible ? 1 : 0;
    }
}

void VekInput_UpdateCursor(bool pillarbox, int32_t engine_x, int32_t engine_y)
{
    MouseState& m = s_state.mouse;
    m.engine_x = (int16_t)engine_x;
    m.engine_y = (int16_t)engine_y;
    m.engine_valid = true;
    m.pillarbox_cursor_active = pillarbox;
    if (!fb_valid()) return;
    // On leaving side-bar mode, a cursor still in a bar is pulled back to the nearest edge pixel.
    if (!pillarbox) {
        m.cursor_x = clampf(m.cursor_x, 0.0f, (float)(m.fb_w - 1));
        m.cursor_y = clampf(m.cursor_y, 0.0f, (float)(m.fb_h - 1));
    }
    if (m.absolute_motion_pending) {
        m.frames_since_motion = 0;
        return;
    }
    // The game's own cursor moves are taken over only once the pointer is still.
    if (m.frames_since_motion < kAdoptAfterStillFrames) ++m.frames_since_motion;
    if (m.frames_since_motion < kAdoptAfterStillFrames) return;
    bool changed = false;
    // An axis on which the cursor is in a side bar is left alone, because the game knows only the
    // clamped position and would drag the pointer back in.
    if (m.cursor_x >= 0.0f && m.cursor_x < (float)m.fb_w && (int32_t)std::trunc(m.cursor_x) != engine_x) {
        m.cursor_x = (float)engine_x;
        changed = true;
    }
    if (m.cursor_y >= 0.0f && m.cursor_y < (float)m.fb_h && (int32_t)std::trunc(m.cursor_y) != engine_y) {
        m.cursor_y = (float)engine_y;
        changed = true;
    }
    if (!changed) return;
    const bool inside =
        m.cursor_x >= 0.0f && m.cursor_x < (float)m.fb_w && m.cursor_y >= 0.0f && m.cursor_y < (float)m.fb_h;
    // The stored position has already followed the game; the host pointer is moved only when it is
    // the active cursor and the target is on the picture.
    if (!m.absolute_cursor_active || !inside) return;
    clear_motion();
    warp_to_pixel((int32_t)std::trunc(m.cursor_x), (int32_t)std::trunc(m.cursor_y));
}

// May lie outside the framebuffer while the cursor is in a side bar, unlike
// VekInput_GetMousePosition.
void VekInput_CursorFramebufferPosition(float* x, float* y)
{
    if (x) *x = s_state.mouse.cursor_x;
    if (y) *y = s_state.mouse.cursor_y;
}

bool VekInput_CaptureActive(void) { return s_state.mouse.capture_active; }

bool VekInput_PointerReleased(void) { return s_state.mouse.manual_release; }

bool VekInput_AbsoluteCursorActive(void) { return s_state.mouse.absolute_cursor_active; }

// Copies the table, so the caller's need not stay alive; null restores the platform's functions.
void VekInput_SetPointerOps(const VekInputPointerOps* ops) { s_ops = ops ? *ops : kPlatformOps; }

// Leaves s_ops alone, so replaced pointer functions outlast a reset.
void VekInput_Reset(void)
{
    s_state.input = nullptr;
    memset(s_state.queue, 0, sizeof(s_state.queue));
    s_state.queue_head = s_state.queue_tail = 0;
    memset(s_state.suppressed, 0, sizeof(s_state.suppressed));
    memset(s_state.window_taken, 0, sizeof(s_state.window_taken));
    s_state.keyboard_gameplay = false;
    s_state.keyboard_blocked = false;
    s_state.mapping = kDefaultMapping;
    s_state.throttle = ThrottleBaseline{false, 0, 0};
    s_state.mouse = kInitialMouse;
    joystickroll = 0;
    inputdeltaroll = 0;
    // The same -1 that VekInput_ApplyThrottleSample returns for no command; 0 would be a real
    // throttle position.
    inputthrottle = -1;
}
