// The damage room: the player's systems with their repair state, which is also the
// repair queue; and the helpers every room shares.
#include "game/cockpit/inflight_rooms.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_world.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"

#include <cstdio>

// Tests the same three modes as the font set-up in festring.cpp, so that row positions and font
// heights change together.
bool VekInflightRooms_LargeMode(void)
{
    return flightResolution == 257 || flightResolution == 273 || flightResolution == 511;
}

int16_t VekInflightRooms_FirstRow(void) { return VekInflightRooms_LargeMode() ? 51 : 21; }

int16_t VekInflightRooms_RowStep(void)
{
    // Divides the height left between the margins into ten rows, one per system: (480 - 102) / 10
    // = 37 in the large modes, (200 - 42) / 10 = 15 on a 200-line screen.
    return (int16_t)(((int32_t)screenYRes - (VekInflightRooms_LargeMode() ? 102 : 42)) / 10);
}

void VekInflightRooms_PollInput(void)
{
    feinput_getrawinput();
    feinput_checkinput();
    feinput_degitterinput();
    inputdeltay = (int16_t)(inputdeltay * 2);
}

// Pairs with VekInflightRooms_EndDraw, or with a plain unlock when nothing is to be presented yet.
// Without Dx5 it does nothing.
void VekInflightRooms_BeginDraw(void)
{
    if (VekGameShell_DisplayUsesDx5()) VekGameVek98_LockFlightSurface();
}

void VekInflightRooms_EndDraw(void)
{
    if (!VekGameShell_DisplayUsesDx5()) return;
    // The surface is unlocked before it is blitted and presented.
    VekGameVek98_UnlockFlightSurface();
    VekGameVek98_BlitOffscreen();
    VekGameVek98_PresentFrame();
}

// The settings live in the shared festring_state, so they last until other code changes them; the
// damage list relies on this full-screen window for its right-aligned column.
void VekInflightRooms_SetUpText(uint16_t text_colour)
{
    festring_state.drop = 1;
    festring_setlinewrap(0);
    festring_setautofill(1);
    festring_setfontsize(1);
    festring_setbound(0, 0, (int16_t)screenXRes, (int16_t)screenYRes);
    festring_setbackcolor(68);
    festring_settextcolor(text_colour);
}

bool VekInflightRooms_Released(uint16_t last_buttons, uint16_t button)
{
    // Acts on letting go: 1 then 0 counts for button 1, 3 then 0 counts for neither. The caller
    // must save the low four bits of inputbuttons at the end of its input step.
    return (last_buttons & 0xF) == button && (inputbuttons & 0xF) == 0;
}

namespace {

enum : uint16_t { kNone = 0xFFFF, kSystems = 10 };

bool installed(uint16_t system)
{
    // Both indexes are checked before the tables are read, so with a slot out of range no system
    // counts as installed.
    if (system >= kSystems || pstate.slot >= VEK_CRAFT_SLOTS) return false;
    return (crafts[pstate.slot].fittedsystems & systemmask[system]) != 0;
}

// The systems by repair position (a position held by no system is skipped), damaged
// ones first; returns how many.
int32_t walk_order(uint16_t out[kSystems])
{
    uint16_t by_position[kSystems];
    for (auto& s : by_position) s = kNone;
    for (uint16_t s = 0; s < kSystems; ++s) {
        const uint8_t p = pstate.repair_priority[s];
        // If two systems share a position, the lower-numbered one keeps it and the other is left
        // out, as is a system whose position is 10 or more.
        if (p < kSystems && by_position[p] == kNone) by_position[p] = s;
    }
    int32_t n = 0;
    for (int32_t pass = 0; pass < 2; ++pass) {
        for (uint16_t p = 0; p < kSystems; ++p) {
            const uint16_t s = by_position[p];
            if (s == kNone) continue;
            // The first pass takes systems with health 0, the second the rest, both in repair
            // order. Positions 0, 1, 2 held by systems 3, 5, 1 with health 100, 0, 40 give the
            // order 5, 3, 1.
            if ((pstate.health[s] == 0) == (pass == 0)) out[n++] = s;
        }
    }
    return n;
}

const char* system_name(uint16_t system) { return systemstrings && systemstrings[system] ? systemstrings[system] : ""; }

uint16_t next_installed(uint16_t current, int16_t direction)
{
    uint16_t s = current;
    // damage_nextsystem also steps through systems that are not installed. Ten tries cover the
    // whole order, and the selection stays put when none qualifies.
    for (int32_t i = 0; i < kSystems; ++i) {
        s = damage_nextsystem(s, direction);
        if (installed(s)) return s;
    }
    return current;
}

void draw_list(VekDamageRoomState* st)
{
    VekInflightRooms_BeginDraw();
    uint16_t order[kSystems];
    const int32_t n = damage_displayorder(order);
    int16_t y = VekInflightRooms_FirstRow();
    const int16_t step = VekInflightRooms_RowStep();
    for (int32_t i = 0; i < n; ++i) {
        festring_setcursor(1, y);
        // The first drawing selects the top row. With nothing installed the selection stays kNone,
        // which the input step checks before using it.
        if (st->selected == kNone) st->selected = order[i];
        festring_setbackcolor(order[i] == st->selected ? 70 : 68);
        damage_outputsystem(order[i], y);
        y = (int16_t)(y + step);
    }
    st->redraw = 0;
    VekInflightRooms_EndDraw();
}

}  // namespace

// out needs room for ten entries; the return value says how many were filled.
int32_t damage_displayorder(uint16_t out[10])
{
    uint16_t all[kSystems];
    const int32_t n = walk_order(all);
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i)
        if (installed(all[i])) out[k++] = all[i];
    return k;
}

uint16_t damage_nextsystem(uint16_t current, int16_t direction)
{
    uint16_t order[kSystems];
    const int32_t n = walk_order(order);
    if (n == 0) return current;
    int32_t at = -1;
    for (int32_t i = 0; i < n; ++i)
        if (order[i] == current) at = i;
    // A system missing from the order, kNone included, restarts at the front.
    if (at < 0) return order[0];
    // Going back is done as n - 1 steps forward, which keeps the remainder non-negative: with n =
    // 10, position 0 goes to 9. A direction of 0 counts as forward.
    return order[(at + (direction < 0 ? n - 1 : 1)) % n];
}

// Writes the state text and returns the colour to draw it in. Not being installed is tested first,
// so health is read only for a valid system.
uint8_t damage_statetext(uint16_t system, char* text, size_t size)
{
    if (!installed(system)) {
        snprintf(text, size, "N/A");
        return 65;
    }
    const uint16_t status = pstate.health[system];
    if (status == 0) {
        const uint16_t t = pstate.repair_countdown[system];
        // A countdown of 125 gives "02:05".
        snprintf(text, size, "%02u:%02u", (unsigned)(t / 60), (unsigned)(t % 60));
        return 74;
    }
    // Full health needs its own case, since 100 % 100 below would print as 00.
    if (status == 100) {
        snprintf(text, size, "100%%");
        return 82;
    }
    snprintf(text, size, "%02u%%", (unsigned)(status % 100));
    return 78;
}

void damage_outputsystem(uint16_t system, int16_t y)
{
    char state[16];
    // This colour applies to the name as well as the state. The caller must already have set the
    // cursor to the row and chosen the background.
    festring_settextcolor(damage_statetext(system, state, sizeof state));
    festring_outstring(system_name(system));
    outchar(10);
    festring_setcursor(1, y);
    festring_outstringright(state);
}

void damage_movetohead(uint16_t system)
{
    if (system >= kSystems) return;
    const uint8_t t = pstate.repair_priority[system];
    // Only systems ahead of the moved one shift back, so distinct positions stay distinct: moving
    // C in A0 B1 C2 D3 gives C0 A1 B2 D3. In the list it still stands behind systems with health 0
    // unless its own health is 0.
    for (uint16_t s = 0; s < kSystems; ++s)
        if (pstate.repair_priority[s] < t) ++pstate.repair_priority[s];
    pstate.repair_priority[system] = 0;
}

// Does one thing per call: set up, draw, or read input. A return of 0 may mean either going on or
// back to the flight, so done has to be checked.
int32_t damage_damageroom(VekDamageRoomState* st)
{
    if (!st->started) {
        VekInflightRooms_SetUpText(67);
        *st = VekDamageRoomState{kNone, 0, 0, 1, 1, 0};
        return 0;
    }
    if (st->redraw) {
        draw_list(st);
        return 0;
    }
    VekInflightRooms_PollInput();
    bool changed = false;
    if (st->selected != kNone && VekInflightRooms_Released(st->buttons, 1)) {
        st->selected = next_installed(st->selected, 1);
        changed = true;
    } else if (st->selected != kNone && VekInflightRooms_Released(st->buttons, 2)) {
        damage_movetohead(st->selected);
        changed = true;
    }
    int32_t leave = 0;
    bool leaving = false;
    switch (inputkey) {
    case 1: leave = -1; leaving = true; break;
    case 2: leave = 1; leaving = true; break;
    case 3: case '8':
        if (st->selected != kNone) st->selected = next_installed(st->selected, -1);
        changed = true;
        break;
    case 4: case '2':
        if (st->selected != kNone) st->selected = next_installed(st->selected, 1);
        changed = true;
        break;
    case 13: case 32:
        if (st->selected != kNone) damage_movetohead(st->selected);
        // Clears the buttons before they are saved below, so that the next step sees no release
        // from this one.
        inputbuttons = (uint16_t)(inputbuttons & ~0xFu);
        changed = true;
        break;
    case 27: case 'Q': case 'd': case 'q': case 187:
        leave = 0;
        leaving = true;
        break;
    default:
        break;
    }
    st->buttons = (uint16_t)(inputbuttons & 0xF);
    if (leaving) {
        // The stored copy is unsigned, so -1 is kept as 65535, while the return value stays -1.
        st->result = (uint16_t)leave;
        st->done = 1;
        return leave;
    }
    // The drawing itself happens in the next call, which then reads no input.
    if (changed) st->redraw = 1;
    return 0;
}
