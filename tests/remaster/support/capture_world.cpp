/*
 * Puts the globals that a flight or HUD capture reads into a fixed state, then runs a capture
 * between the snapshot builder's begin and finalise calls. A test resets first, writes the globals
 * or places objects it cares about, and then ticks to get the snapshot. The state is global, so
 * whatever one test leaves behind is visible to the next until another reset. The HUD reset builds
 * on the plain reset and ends with a tick of its own.
 */
#include "remaster/support/capture_world.h"

#include <cstring>

#include "game/cockpit/festring.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panel_hud.h"
#include "game/cockpit/vek_hud_snapshot.h"
#include "game/flight/gate.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_render_detail.h"
#include "game/flight/support/flight_world.h"
#include "game/render/vek_billboard_capture.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_flight_snapshot_basis.h"
#include "remaster/vek_snapshot_capture.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"

void CaptureWorld_SetVek98(bool vek98)
{
    // Value-initialised, so profile fields that are not set below are zero.
    VekFlightProfile p{};
    p.flight_edition = vek98 ? 1 : 0;
    p.update_rate = 1;
    p.engine_sound_volume = 50;
    VekProfile_SetFlight(&p);
}

void CaptureWorld_Reset(bool vek98)
{
    // The species table as the first test found it, restored each time.
    static VekSpecies s_species[VEK_SPECIES_COUNT];
    static bool s_saved = false;
    CaptureWorld_SetVek98(false);
    // Only the first call saves, so a reset has to run before any test writes to species_table;
    // otherwise those edits would become the baseline.
    if (!s_saved) std::memcpy(s_species, species_table, sizeof(s_species));
    s_saved = true;
    std::memcpy(species_table, s_species, sizeof(s_species));
    CaptureWorld_SetVek98(vek98);
    FlightWorld_Reset();
    // 0xFFFF stands for no target, since 0 is a valid object slot.
    pstate.target = 0xFFFF;
    pstate.target_component = 0xFFFF;
    bluetarget = 0xFFFF;
    currentgate = 0;
    targetblinkstate = targetblinkflag = 0;
    currenttargetcomp = 0xFFFF;
    lightX = lightY = lightZ = 0;
    g_hyperspaceStreakLength = 0;
    stardetaillevel = hyperspacedetail = 0;
    starcol1 = 0;
    std::memset(stars, 0, sizeof(stars));
    worldeyeA1 = worldeyeA2 = worldeyeA3 = worldeyeB1 = worldeyeB2 = worldeyeB3 = 0;
    worldeyeC1 = worldeyeC2 = worldeyeC3 = 0;
    halfpixelswide = halfpixelsdeep = pixelswide = pixelsdeep = 0;
    screenXRes = screenYRes = 0;
    displaycorner_columns = displaycorner_lines = 0;
    transfm2_screenyoffset = 0;
    VekSnapshot_Reset();
    VekFlightSnapshot_ResetCameraBasis();
    VekBillboardCapture_BeginTick();
    VekHudSnapshot_ResetRecorders();
    flightResolution = 19;
    perspFactor = 0;
    yAspect = 0;
}

void CaptureWorld_ResetHud(void)
{
    CaptureWorld_Reset();
    lockflag = bracketflag = blipboxflag = 0;
    newleftlistsize = newrightlistsize = 0;
    std::memset(instruments, 0, sizeof(instruments));
    std::memset(oldinstruments, 0, sizeof(oldinstruments));
    std::memset(panelviewdefs, 0, sizeof(panelviewdefs));
    std::memset(panelviewptrs, 0, sizeof(panelviewptrs));
    std::memset(tempstring, 0, sizeof(tempstring));
    std::memset(&parts, 0, sizeof(parts));
    msg_clearmessagequeue();
    CaptureWorld_Tick(VekSnapshotCapture_Hud);
}

const VekSnapshot* CaptureWorld_Tick(void (*capture)(void))
{
    VekSnapshotBuilder_BeginTick();
    // A null `capture` still begins and finalises a tick, with nothing recorded in between.
    if (capture) capture();
    VekSnapshotBuilder_FinalizeTick();
    return VekSnapshot_Current();
}

void CaptureWorld_PlaceObject(uint16_t slot, uint8_t genus, uint8_t species, int32_t x, int32_t y, int32_t z,
                              VekCraft* craft)
{
    VekObject& o = objects[slot];
    std::memset(&o, 0, sizeof(o));
    // Differs for each slot and is never 0 for a real slot: slot 7 gets 0x107.
    o.identity = (uint16_t)(0x100 + slot);
    o.genus = genus;
    o.species = species;
    o.pos[0] = x;
    o.pos[1] = y;
    o.pos[2] = z;
    // The diagonal takes the largest int16_t value; the memset above left the other six words 0.
    o.matrix[0] = o.matrix[4] = o.matrix[8] = 32767;
    // For higher slots `craft` is ignored and the companion stays null.
    if (slot < VEK_CRAFT_SLOTS) o.companion = craft;
}
