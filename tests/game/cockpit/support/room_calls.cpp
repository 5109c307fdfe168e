/*
 * Stands between a room and the program's call tables and writes down each call by name. Display
 * calls are only noted, while store and save are noted and then passed on to the program's own
 * functions unless a failure is asked for.
 */
#include "game/cockpit/support/room_calls.h"

#include "app/vek_layers.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"

#include <cstdio>

namespace {

// The table entries are plain functions, so they reach the living recorder through this pointer.
RoomCalls* s_calls;
VekGameShell s_program;

void note(const char* what)
{
    if (s_calls) s_calls->calls.push_back(what);
}
void lock_call(void) { note("lock"); }
void unlock_call(void) { note("unlock"); }
void blit_call(void) { note("blit"); }
void present_call(void) { note("present"); }
bool uses_dx5(void) { return s_calls && s_calls->dx5; }

void store_call(const uint8_t* values)
{
    note("store");
    // A store hands over 14 option bytes; they are copied because the pointer belongs to the
    // caller.
    if (s_calls) s_calls->stored.assign(values, values + 14);
    if (s_program.store_inflight_options) s_program.store_inflight_options(values);
}

bool save_call(char* message, size_t size)
{
    note("save");
    // A refused save is still noted, but never reaches the program.
    if (s_calls && s_calls->save_fails) {
        if (message && size) snprintf(message, size, "could not save in-flight options (the test refuses)");
        return false;
    }
    return s_program.save_inflight_options ? s_program.save_inflight_options(message, size) : false;
}

} // namespace

RoomCalls::RoomCalls(bool dx5_on, bool fails) : dx5(dx5_on), save_fails(fails)
{
    s_calls = this;
    s_program = VekGameShell{};
    VekLayers_FillGameShell(&s_program);
    // s_program keeps the unreplaced entries. Forwarding through the changed copy would make
    // store_call call itself.
    VekGameShell shell = s_program;
    shell.display_uses_dx5 = uses_dx5;
    shell.store_inflight_options = store_call;
    shell.save_inflight_options = save_call;
    VekGameShell_Install(&shell);
    VekGameVek98 v{};
    v.flight_surface_lock = lock_call;
    v.flight_surface_unlock = unlock_call;
    v.blit_offscreen = blit_call;
    v.present_frame = present_call;
    VekGameVek98_Install(&v);
}

RoomCalls::~RoomCalls()
{
    s_calls = nullptr;
    VekLayers_Install();
}
