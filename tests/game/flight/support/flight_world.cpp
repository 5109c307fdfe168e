/*
 * Puts the flight's global state back to a fixed start and condenses it into one number, so a test
 * can begin from a known world and compare where two runs ended. The reset also clears things the
 * hash leaves out, such as the message queue, the input values and the frame rate. The hash only
 * reads the world, working on copies wherever pointers must be blanked.
 */
#include "game/flight/support/flight_world.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/user.h"
#include "game/flight/create.h"
#include "game/flight/create_debris.h"
#include "game/flight/math2.h"
#include "game/flight/vek_catalogue.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/frontend/vek_campaign_numbers.h"
#include "game/render/vek_camera.h"
#include "game/sound/fscript.h"
#include "game/sound/fsfx.h"

#include <cstddef>
#include <cstring>

namespace {

struct Fnv {
    uint64_t h = 1469598103934665603ull;
    // Each byte is mixed into the running value before the multiply, so the result depends on
    // order as well as content: adding, dropping or moving a table in the hash changes the number,
    // and values kept for comparison then no longer match.
    void bytes(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    template <class T>
    void value(const T& v)
    {
        bytes(&v, sizeof v);
    }
};

}  // namespace

void FlightWorld_Reset(void)
{
    memset(objects, 0, sizeof objects);
    memset(crafts, 0, sizeof crafts);
    memset(warheads, 0, sizeof warheads);
    memset(staticobjects, 0, sizeof staticobjects);
    memset(&mission_file_header, 0, sizeof mission_file_header);
    memset(fg_array, 0, sizeof fg_array);
    memset(radiomsg, 0, sizeof radiomsg);
    memset(cut, 0, sizeof cut);
    memset(fgstatus, 0, sizeof fgstatus);
    memset(&mission, 0, sizeof mission);
    memset(&pstate, 0, sizeof pstate);
    // 255 marks no player slot and no flight group; the zeros just written would name the first
    // ones.
    pstate.slot = 255;
    pstate.flight_group = 255;
    memset(timers, 0, sizeof timers);
    memset(&date, 0, sizeof date);
    memset(&timeleft, 0, sizeof timeleft);
    memset(backdropposition, 0, sizeof backdropposition);
    memset(backdropspecies, 0, sizeof backdropspecies);
    backdropfrontcnt = backdropbackcnt = backdropleftcnt = backdroprightcnt = backdroptopcnt = backdropbottomcnt = 0;
    memset(&camera, 0, sizeof camera);
    VekCatalogue_Reset();
    idnumber = 0;
    craftptr = nullptr;
    playerside = 1;
    framerate = VEK_GAME_TICKS_PER_SECOND / 4;
    calcframerate = 0;
    fgcnt = 0;
    craftcnt = 0;
    leaderflag = 255;
    memset(&create_stage, 0, sizeof create_stage);
    worldlocx = worldlocy = worldlocz = 0;
    currentdebrisslot = VEK_DEBRIS_FIRST_SLOT;
    hyperspaceflag = 0;
    // Both generators restart from the same seed, so a run that draws in the same order gets the
    // same numbers.
    math2_randomseed = MATH2_RANDOM_SEED;
    math2_altrandomseed = MATH2_RANDOM_SEED;
    randomnumber = 0;
    altrandomnumber = 0;
    memset(messagequeue, 0, sizeof messagequeue);
    msg_clearmessagequeue();
    currentmessagesave = MSG_NONE;
    lasthistorymsg = 0xFFFF;
    numhistorymsgs = 0;
    messageside = 0;
    memset(argtable, 0, sizeof argtable);
    memset(messageptrs, 0, sizeof messageptrs);
    inputkey = keypress = 0;
    inputbuttons = 0;
    inputdeltax = inputdeltay = 0;
    thrustmastertopflag = 0;
    fsfx_reset();
    fscript_requestedsequence = 0;
    currentbattle = 0;
    currentmission = 0;
}

uint64_t FlightWorld_Hash(void)
{
    Fnv f;
    for (const VekObject& o : objects) {
        VekObject copy = o;
        // The pointer's value can differ between runs with equal worlds, so it is blanked in a
        // copy and the live object keeps its link.
        copy.companion = nullptr;
        f.value(copy);
    }
    f.bytes(crafts, sizeof crafts);
    f.bytes(warheads, sizeof warheads);
    f.bytes(staticobjects, sizeof staticobjects);
    f.value(mission_file_header);
    f.bytes(fg_array, sizeof fg_array);
    f.bytes(radiomsg, sizeof radiomsg);
    f.bytes(cut, sizeof cut);
    f.bytes(fgstatus, sizeof fgstatus);
    f.value(mission);
    // As with the objects, the addresses are blanked in a copy.
    VekPlayerState p = pstate;
    p.object = nullptr;
    p.craft = nullptr;
    f.value(p);
    for (const VekSpecies& s : species_table) {
        VekSpecies copy = s;
        copy.frames = nullptr;
        copy.palette = nullptr;
        f.value(copy);
    }
    f.bytes(spec_data, sizeof spec_data);
    f.bytes(timers, sizeof timers);
    f.value(date);
    f.value(timeleft);
    f.bytes(backdropposition, sizeof backdropposition);
    f.bytes(backdropspecies, sizeof backdropspecies);
    // Gathered into one array, the six counters go in as twelve bytes in this fixed order.
    int16_t faces[6] = {backdropfrontcnt, backdropbackcnt, backdropleftcnt,
                        backdroprightcnt, backdroptopcnt,  backdropbottomcnt};
    f.value(faces);
    f.value(camera);
    f.value(idnumber);
    f.value(playerside);
    f.value(math2_randomseed);
    f.value(math2_altrandomseed);
    f.value(currentdebrisslot);
    return f.h;
}
