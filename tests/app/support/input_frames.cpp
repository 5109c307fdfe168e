/*
 * Each input helper fills a zeroed SDL event and hands it to Nimbra_ApplyInputEvent, which updates
 * the caller's snapshot. A test opens a frame with VekTestInput_BeginFrame, then adds events in
 * the order they should happen. Game snapshots take a separate path, through the global snapshot
 * builder.
 */
#include "app/support/input_frames.h"

#include "platform/nimbra_input.h"
#include "services/vek_snapshot.h"

#include <SDL.h>

namespace {

// Each modifier bit becomes the left-hand key's flag, so shift with ctrl gives KMOD_LSHIFT |
// KMOD_LCTRL.
Uint16 sdl_mods(uint8_t bits)
{
    Uint16 mod = 0;
    if (bits & NIMBRA_MOD_SHIFT) mod |= KMOD_LSHIFT;
    if (bits & NIMBRA_MOD_CTRL) mod |= KMOD_LCTRL;
    if (bits & NIMBRA_MOD_ALT) mod |= KMOD_LALT;
    if (bits & NIMBRA_MOD_GUI) mod |= KMOD_LGUI;
    return mod;
}

} // namespace

void VekTestInput_BeginFrame(NimbraInputSnapshot* s)
{
    Nimbra_BeginInputFrame(s);
    // Set after the reset, so that the reset cannot undo them.
    s->window_focus = 1;
    s->pointer_in_view = 1;
}

void VekTestInput_Key(NimbraInputSnapshot* s, int32_t scancode, uint8_t modifiers, bool down, bool repeat)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = (SDL_Scancode)scancode;
    e.key.keysym.mod = sdl_mods(modifiers);
    Nimbra_ApplyInputEvent(s, &e);
}

void VekTestInput_Tap(NimbraInputSnapshot* s, int32_t scancode, uint8_t modifiers)
{
    VekTestInput_Key(s, scancode, modifiers, true);
    VekTestInput_Key(s, scancode, modifiers, false);
}

void VekTestInput_Text(NimbraInputSnapshot* s, const char* text)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    // The event's text is a fixed array: longer input is cut to fit, with its terminator.
    SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
    Nimbra_ApplyInputEvent(s, &e);
}

void VekTestInput_Button(NimbraInputSnapshot* s, uint8_t button, bool down)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    // The click lands where the snapshot last had the pointer.
    e.button.x = s->mouse_window_x;
    e.button.y = s->mouse_window_y;
    Nimbra_ApplyInputEvent(s, &e);
}

void VekTestInput_Motion(NimbraInputSnapshot* s, int32_t dx, int32_t dy)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.x = s->mouse_window_x;
    e.motion.y = s->mouse_window_y;
    // Only the relative fields carry the movement; the event's position stays at the snapshot's.
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    e.motion.state = s->buttons_held;
    Nimbra_ApplyInputEvent(s, &e);
}

const VekSnapshot* VekTestInput_GameSnapshot(const VekTestGameState& state)
{
    VekSnapshotBuilder_BeginTick();
    VekSnapshotBuilder_SetSceneKind(state.scene_kind);
    VekSnapshotBuilder_SetFlightScreen(state.flight_screen);
    VekSnapshotBuilder_SetReplayMode(state.replay_mode);
    VekSnapshotCursor* cursor = VekSnapshotBuilder_CursorMut();
    // The cursor is written in place, so this must come before the tick is finalized.
    cursor->x = state.cursor_x;
    cursor->y = state.cursor_y;
    VekSnapshotBuilder_FinalizeTick();
    return VekSnapshot_Current();
}
