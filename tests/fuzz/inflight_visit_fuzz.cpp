// Feeds arbitrary 72-byte visit payloads through the read-back of a played recording:
// a payload is applied whole or not at all, and what is applied lies in the ranges
// the flight can hold.
#include "game/cockpit/feinput.h"
#include "game/cockpit/inflight_visit.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_render_detail.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < (size_t)VEK_VISIT_BYTES) return 0;
    // The replay pointers need writable memory, and the input is const, so the payload is copied.
    static uint8_t buffer[VEK_VISIT_BYTES];
    memcpy(buffer, data, VEK_VISIT_BYTES);
    FlightWorld_Reset();
    // Known starting values: each slot holds its own number and both targets are 0xFFFF. The
    // unreadable case below compares against them to catch a payload applied in part.
    for (uint8_t s = 0; s < 10; ++s) pstate.repair_priority[s] = s;
    pstate.target = pstate.last_target = 0xFFFF;
    replaybufferstart = replayptr = buffer;
    replaybuffercnt = 0;
    // A byte after the payload sets the total from 1 to 6, for example 7 gives 1 + 7 % 6 = 2.
    // Without it the total is 4.
    replaytotalcnt = size > (size_t)VEK_VISIT_BYTES ? 1 + data[VEK_VISIT_BYTES] % 6 : 4;
    replaytotalcntdown = 0;
    replayviewmode = 1;
    updateactionflag = 1;

    const uint16_t result = VekInflightInfo_ReadReplay();
    if (result == VEK_VISIT_UNREADABLE) {
        // Playback stops; the viewer stays open.
        if (updateactionflag != 0) abort();
        if (pstate.target != 0xFFFF || pstate.last_target != 0xFFFF) abort();
        for (uint8_t s = 0; s < 10; ++s)
            if (pstate.repair_priority[s] != s) abort();
    } else {
        // The result is unsigned, so -1 arrives as 0xFFFF and needs the cast.
        if ((int16_t)result < -1 || (int16_t)result > 6) abort();
        uint16_t seen = 0;
        for (uint8_t s = 0; s < 10; ++s) {
            if (pstate.repair_priority[s] > 9) abort();
            seen = (uint16_t)(seen | 1u << pstate.repair_priority[s]);
        }
        // Ten entries fill all ten bits only when none repeats. With 3 twice and 7 absent, the
        // mask is 0x37F.
        if (seen != 0x3FF) abort();
        if (shipdetailvalue < -1 || shipdetailvalue > 1) abort();
        if (inflight_sound_vol > 16 || inflight_music_vol > 16 || inflight_speech_vol > 16) abort();
        if (inputkey > 255) abort();
    }
    replayviewmode = 0;
    updateactionflag = 0;
    replaybufferstart = replayptr = nullptr;
    replaytotalcnt = 0;
    replaytotalcntdown = 0;
    FlightWorld_Reset();
    return 0;
}
