/*
 * Keeps the pause as a flag and the music volume to give back. Enter and Service are the player's
 * way in and out; Restore moves between the two states without messages or key handling, and Reset
 * goes through it with an empty state. The saved volume counts only while the flag is set.
 */
#include "game/flight/vek_flight_pause.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/msg.h"
#include "game/flight/vek_flight_clock.h"
#include "game/sound/gamesnd.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "ozmel/ozmel.h"

namespace {

enum : int32_t {
    PAUSE_KEY = 112,        // "p"
    PAUSE_MESSAGE = 1,
    RESUME_MESSAGE = 2,
};

uint8_t s_pause_active;
uint16_t s_saved_master_volume;

} // namespace

void VekFlightPause_Enter(void)
{
    VekGameShell_ClearKeys();
    VekGameShell_ResetThrottle();
    // Read before the mute below; in the other order 0 would be saved and the music would come
    // back silent.
    s_saved_master_volume = (uint16_t)ozmel_get_master_vol(oz);
    ozmel_set_master_vol(oz, 0);
    ozmel_pause(oz);
    msg_messageprintf(PAUSE_MESSAGE);
    if (VekGameShell_DisplayUsesDx5()) {
        VekGameVek98_BlitOffscreen();
        VekGameVek98_PresentFrame();
    }
    s_pause_active = 1;
}

void VekFlightPause_Service(void)
{
    bool resume = false;
    while (VekGameShell_KeyPending()) {
        if (feinput_getrawinput() == PAUSE_KEY) {
            resume = true;
            break;
        }
    }
    if (!resume) return;
    VekGameShell_ClearKeys();
    VekGameShell_ResetThrottle();
    if (VekGameShell_DisplayUsesDx5()) VekGameVek98_PresentFrame();
    msg_messageprintf(RESUME_MESSAGE);
    calcframerate = 0;
    keypress = 0;
    ozmel_set_master_vol(oz, s_saved_master_volume);
    ozmel_resume(oz);
    s_pause_active = 0;
}

bool VekFlightPause_IsActive(void) { return s_pause_active != 0; }

void VekFlightPause_Save(VekFlightPauseState* out)
{
    *out = VekFlightPauseState{s_pause_active, s_saved_master_volume};
}

void VekFlightPause_Restore(const VekFlightPauseState* state)
{
    const uint8_t active = state->active ? 1 : 0;
    if (active && !s_pause_active) {
        ozmel_set_master_vol(oz, 0);
        ozmel_pause(oz);
    } else if (!active && s_pause_active) {
        // The volume belongs to the pause that ends here, so the registers may be overwritten only
        // after this branch: the incoming state can carry 0, as it does from Reset.
        ozmel_set_master_vol(oz, s_saved_master_volume);
        ozmel_resume(oz);
    }
    s_pause_active = active;
    s_saved_master_volume = state->saved_master_volume;
}

void VekFlightPause_Reset(void)
{
    const VekFlightPauseState none{};
    VekFlightPause_Restore(&none);
}
