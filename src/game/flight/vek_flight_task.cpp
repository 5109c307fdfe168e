/*
 * Runs a flight as a resumable task: each step calls the handler of the current phase, which does
 * one piece of work, picks the next phase and reports whether to run again, wait or finish. Where
 * frames, a room or the replay viewer are needed, a child task goes on top of the stack and the
 * simulator continues with its next phase once the child is done. A flown mission goes from start
 * through the opening wait and an optional hyperspace jump to flying, then to the replay question,
 * the goals room and teardown, with shortcuts for training and early exits.
 */
#include "game/flight/vek_flight_task.h"

#include "game/vek_game_shell.h"
#include "services/vek_profile.h"
#include "services/vek_sim_clock.h"
#include "services/vek_snapshot.h"
#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/inflight_info.h"
#include "game/cockpit/maproom.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/flight/create.h"
#include "game/flight/fediskio.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/fediskio_species.h"
#include "game/flight/gate.h"
#include "game/flight/math2.h"
#include "game/flight/vek_ai_lead.h"
#include "game/flight/vek_chase_camera.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_music.h"
#include "game/flight/vek_flight_pause.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_screen.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_palette_cycle.h"
#include "game/flight/vek_user_timing.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/draw_projectile.h"
#include "game/render/logbuf2.h"
#include "game/render/fview.h"
#include "game/render/rtsvga2.h"
#include "game/render/rotscale.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "game/sound/cdaudio.h"
#include "game/sound/fsfx.h"
#include "game/sound/gamesnd.h"
#include "game/sound/vek_music_policy.h"
#include "ravik/ravik_task.h"
#include "ravik/xerror.h"
#include "game/vek_game_vek98.h"

#include <cstring>
#include <initializer_list>

uint8_t musicenabled;
uint8_t sfxenabled;
uint8_t voiceenabled;
char resourcedir[VEK_RESOURCE_DIR_SIZE];
char pilotname[21];
uint8_t hyperspaceflag;
char missionfilename[256];
uint8_t transitions_on = 1;
uint8_t stars[256][2];
uint8_t starcol1;

namespace {

RavikTaskResult simulator_step(void* state);
void simulator_end(void* state);
RavikTaskResult mission_step(void* state);
RavikTaskResult hyper_step(void* state);
uint64_t next_wake_delay(void* state);

const RavikTaskOps kSimulatorOps = {simulator_step, simulator_end, nullptr, nullptr};
const RavikTaskOps kMissionOps = {mission_step, nullptr, nullptr, next_wake_delay};
const RavikTaskOps kHyperOps = {hyper_step, nullptr, nullptr, next_wake_delay};

void (*s_phase_observer)(const VekSimulatorTaskState*, uint32_t) = nullptr;

// The observer is called after the change, so it finds the new phase in the state and gets the old
// one as its second argument.
void set_phase(VekSimulatorTaskState* s, uint32_t phase)
{
    const uint32_t from = s->phase;
    s->phase = phase;
    if (s_phase_observer) s_phase_observer(s, from);
}

// Drawing into the flight surface goes between lock and unlock. Both do nothing off the Dx5 path,
// so callers need no test of their own, and the blit and present come only after the surface is
// unlocked.
void lock(void)
{
    if (VekGameShell_DisplayUsesDx5()) VekGameVek98_LockFlightSurface();
}
void unlock(bool present)
{
    if (!VekGameShell_DisplayUsesDx5()) return;
    VekGameVek98_UnlockFlightSurface();
    if (present) {
        VekGameVek98_BlitOffscreen();
        VekGameVek98_PresentFrame();
    }
}

// The VEK98 star colours are made again: one star pass with a zero eye matrix and no
// window rebuilds the tables and draws nothing.
void star_colour_reset(void)
{
    if (!VekGameShell_DisplayUsesDx5()) return;
    Vek98StarColors_Invalidate();
    lock();
    // The eye matrix and the window size are shared globals and are not put back here, so they
    // must be set again before the next real picture.
    worldeyeA1 = worldeyeA2 = worldeyeA3 = worldeyeB1 = worldeyeB2 = worldeyeB3 = 0;
    worldeyeC1 = worldeyeC2 = worldeyeC3 = 0;
    pixelswide = pixelsdeep = 0;
    rtsvga2_drawstars_vek98();
    unlock(false);
}

// The star table's own generator (a 32-bit linear congruence with a fixed seed), so the
// table is the same in every flight and no replayed random sequence is disturbed.
void fill_stars(void)
{
    uint32_t seed = 0x2F6B1D35u;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a few draws, so the value is taken from
        // bits 16 to 30. The unsigned arithmetic wraps at 32 bits by design.
        return (seed >> 16) & 0x7FFFu;
    };
    for (int32_t i = 0; i < 256; ++i) {
        uint32_t v;
        do {
            // The mask gives 0 to 127, and 125 to 127 are drawn again, so the first byte stays
            // within 0 to 124 without favouring any value.
            v = next() & 0x7F;
        } while (v > 124);
        stars[i][0] = (uint8_t)v;
        stars[i][1] = (uint8_t)(next() & 3);
    }
    starcol1 = 0;
}

// Requests an earlier flight left unconsumed are dropped at flight start.
void clear_stale_requests(void)
{
    int16_t key;
    (void)VekFlightRequest_ConsumeInfoRoom();
    (void)VekFlightRequest_ConsumeRoomKey(&key);
    (void)VekFlightRequest_ConsumeReplayViewer();
}

// Follows the chain from group to craft type, species and craft data, checking each index before
// it is used on the next table; a value out of range counts as no hyperspace arrival. The mission
// must be loaded first. It is asked twice, for the jump itself and for message 44, so both follow
// the same rule.
bool player_group_arrives_by_hyperspace(void)
{
    const uint8_t group = pstate.flight_group;
    if (group > 47) return false;
    if (fg_array[group].arrive_from_hangar != 0) return false;
    // The player craft by its group's craft type: the loaded mission names it before
    // the craft exists.
    const int8_t type = fg_array[group].craft_type;
    if (type <= 0 || type >= VEK_CRAFT_TYPES) return false;
    const uint8_t species = speciesconvert[type];
    if (species >= VEK_SPECIES_COUNT) return false;
    const uint8_t spec = species_table[species].spec;
    if (spec >= VEK_SPEC_COUNT) return false;
    return spec_data[spec].hyperdrive != 0;
}

// A push the stack refused: library error 12 and straight to teardown.
void refused_push(VekSimulatorTaskState* s)
{
    xerror_Set_Ravik_Error(12);
    s->after_flight = 0;
    set_phase(s, VEK_PHASE_TEARDOWN);
}

void mission_start(VekSimulatorTaskState* s)
{
    lock();
    create_createmission();
    VekFlightRuntime_ResetTiming();
    unlock(true);
    // Once more after the present: the flip left the other buffer of the chain behind.
    if (VekGameShell_DisplayUsesDx5()) VekGameVek98_BlitOffscreen();
    colorcycleuserflag = 0;
    if (mission.training) {
        lock();
        gate_createtraininggates();
        gate_settraininglevel(mission.training_level);
        unlock(false);
    }
    if (player_group_arrives_by_hyperspace()) msg_messageprintf(44);
    // Training that starts above level 1 is credited with the levels below it: level 3 puts 2 in
    // the message argument and starts the score at 20000. The argument is stored before the
    // message is queued, as the message takes it from argtable.
    if (mission.training && mission.training_level > 1) {
        argtable[0] = (uint16_t)(mission.training_level - 1);
        msg_messageprintf(163);
        mission.score = (int32_t)(mission.training_level - 1) * 10000;
    }
    if (VekMusicPolicy_UsesVek98()) VekFlightMusic_StartCd();
    // The phase is set before the push. The mission task then runs on top, and the flying phase is
    // first handled when the mission is over; a refused push replaces the phase with teardown.
    set_phase(s, VEK_PHASE_FLYING);
    if (!VekFlightTask_BeginMission()) refused_push(s);
    s->step_result = RAVIK_TASK_AGAIN;
}

void update_pilot_record(void)
{
    // phase_flying sets outcome 3 for end state 2, so it has to run before this test.
    if (mission.outcome == 3) fediskio_updatepilotrecord(0, 0);
}

// Outside training the goals room comes first and the pilot record is updated once it has closed.
// Training skips the room, so the record is updated here at once.
void after_replay(VekSimulatorTaskState* s)
{
    if (!mission.training) {
        if (!VekInflightInfo_Begin(0)) {
            refused_push(s);
            return;
        }
        set_phase(s, VEK_PHASE_AFTER_GOALS_ROOM);
        return;
    }
    update_pilot_record();
    set_phase(s, VEK_PHASE_TEARDOWN);
}

void teardown(VekSimulatorTaskState* s)
{
    VekFlightTiming_EndSession();
    VekSnapshotBuilder_SetSceneKind(0);
    lolevel_OzStopAllSounds();
    filelist_OzUnloadAll();
    bool ok;
    // The order differs between the two branches: classic logic calls the sound transition before
    // the handles are freed and clears maingameflag only for the VEK98 front end, while VEK98
    // logic clears the flag in every case and calls the transition afterwards. Both free the
    // flight's memory before the front-end display is activated.
    if (!VekProfile_UsesVek98Logic()) {
        gamesnd_Transition_Sound();
        colorcycleflag = 0;
        fediskio_FreeFlightHandles();
        VekFlightRuntime_ReleaseRecoveredResources();
        if (VekProfile_UsesVek98Frontend()) maingameflag = 0;
        ok = VekGameShell_ActivateFrontendDisplay();
    } else {
        colorcycleflag = 0;
        fediskio_FreeFlightHandles();
        VekFlightRuntime_ReleaseRecoveredResources();
        maingameflag = 0;
        gamesnd_Transition_Sound();
        ok = VekGameShell_ActivateFrontendDisplay();
        if (ok) rtsvga2_clearflightdisplay();
    }
    // A display that fails to come up is reported as error 12, but the task still finishes.
    if (!ok) xerror_Set_Ravik_Error(12);
    s->step_result = RAVIK_TASK_DONE;
}

void phase_start(VekSimulatorTaskState* s, int32_t mode)
{
    // On failure the error is already set and the timing session ended by the call, and nothing of
    // the flight has been built, so the task finishes without a teardown.
    if (!VekFlightRuntime_PrepareSimulator(mode)) {
        s->step_result = RAVIK_TASK_DONE;
        return;
    }
    clear_stale_requests();
    // Nor does a pause the last flight was left in carry over.
    VekFlightPause_Reset();
    maingameflag = 0;
    replaymaxcnt = VekFlightTiming_RecordFrameLimit();
    blastcount = 0;
    replayspoolflag = 1;
    panelsloadedflag = 0;
    panelflag = 0;
    // The map room's icons are in this flight's memory, loaded at its first visit.
    mapiconsloaded = 0;
    g_engineSoundPreviousPlayerSpecies = -1;
    rotscale_linedata_built = 0;
    // The hyperspace streak as built: an earlier flight's jump left it stretched.
    draw_projectile_reset();
    hyperstarlength = 0;
    g_hyperspaceStreakLength = 0;
    vek_InitFlightResolution();
    // The 3D window and its screen y offset belong to the pilot view, which the cockpit
    // sets; until it does, a flight starts with no window rather than with whatever an
    // earlier picture (a model view, a test, the last flight) left behind: hyperspace
    // spreads its streak field over the window, so a left-over size reached the world.
    logbuf2_reset();
    transfm2_screenyoffset = 0;
    rtsvga2_blankVGA();
    lock();
    rtsvga2_initgraphVGA();
    unlock(false);
    feinput_setupgraphics(3);
    colorcycleflag = 1;
    palette_cycle_user = 1;
    colorcycleuserflag = 1;
    lock();
    const bool dx5 = VekGameShell_DisplayUsesDx5();
    // On the Dx5 path the flag is raised just for the buffer and font set-up. The viewer goes on
    // with it lowered; a flight to be flown raises it again further down.
    if (dx5) maingameflag = 1;
    fediskio_Init_Buffers_and_Fonts();
    if (dx5) maingameflag = 0;
    unlock(true);
    if (!VekProfile_UsesVek98Logic()) {
        // Palette entries 64-255 of the flight come from the flight palette file.
        fediskio_readfiletofarmemory(1, "vga.pac", loadbuffer, fediskio_ScreenBytes());
        buildpalette(loadbuffer, 64, 192);
    }
    lock();
    feinput_setupinputdevices();
    unlock(false);
    fill_stars();
    lightX = 18000;
    lightY = -18000;
    lightZ = VekProfile_UsesVek98Logic() ? 18000 : -18000;
    colorcycleflag = 1;
    VekGameShell_ApplyInflightOptions();
    shipdetailvalue = -1;
    shipdetailpolycnt = 16;

    // Mode 1 is the replay viewer on its own: no pilot record, no mission load here and no opening
    // wait. When the session ends, its phase leads straight to teardown.
    if (mode == 1) {
        gamesnd_game_Open_Ozmel();
        hyperspaceflag = 0;
        entercombatflag = 0;
        colorcycleuserflag = 0;
        star_colour_reset();
        set_phase(s, VEK_PHASE_REPLAY_VIEWER);
        if (!VekReplaySession_Begin()) refused_push(s);
        s->step_result = RAVIK_TASK_AGAIN;
        return;
    }
    maingameflag = 1;
    fediskio_createpilotrecord();
    panelsloadedflag = 0;
    lasthistorymsg = 0xFFFF;
    replayavailable = 0;
    numhistorymsgs = 0;
    lock();
    create_loadmission(missionfilename);
    unlock(true);
    fediskio_loadspecies();
    gamesnd_game_Open_Ozmel();
    star_colour_reset();
    // The opening wait is measured from the end of loading, so a slow load does not shorten it.
    s->opening_time_us = (int64_t)VekSimClock_NowUs();
    set_phase(s, VEK_PHASE_OPENING_WAIT);
    s->step_result = RAVIK_TASK_WAITING;
}

void phase_opening_wait(VekSimulatorTaskState* s)
{
    if ((int64_t)VekSimClock_NowUs() - s->opening_time_us < VEK_FLIGHT_OPENING_WAIT_US) {
        s->step_result = RAVIK_TASK_WAITING;
        return;
    }
    // With transitions off the jump is skipped, yet mission_start still queues message 44 for such
    // a group.
    if (player_group_arrives_by_hyperspace() && transitions_on) {
        // Saved before both are switched off for the jump; the hyperspace phase puts them back
        // before it loads the mission again.
        s->saved_backdrop = drawbackdropflag;
        s->saved_debris = drawdebrisflag;
        lock();
        create_createhyperin();
        unlock(false);
        // Must be non-zero before the push, because the hyperspace task finishes as soon as it
        // finds 0.
        hyperspaceflag = 2;
        colorcycleuserflag = 0;
        drawbackdropflag = 0;
        drawdebrisflag = 0;
        anim_dohyperspace();
        set_phase(s, VEK_PHASE_HYPERSPACE);
        if (!VekFlightRuntime_BeginHyperspace()) refused_push(s);
        s->step_result = RAVIK_TASK_AGAIN;
        return;
    }
    mission_start(s);
}

void phase_flying(VekSimulatorTaskState* s)
{
    if (VekMusicPolicy_UsesVek98()) cdaudio_Close_Device();
    // Such an outcome ends the flight with no replay question, no goals room and no pilot record
    // update.
    if (mission.outcome > 9 && mission.end_state != 2) {
        s->after_flight = 0;
        blank();
        set_phase(s, VEK_PHASE_TEARDOWN);
        return;
    }
    s->after_flight = 1;
    uint16_t hull = 0;
    uint16_t damage = 0;
    if (pstate.slot < VEK_CRAFT_SLOTS) {
        hull = crafts[pstate.slot].hull_strength;
        damage = crafts[pstate.slot].damage;
    }
    // Keeps the top two bits of a 16-bit ratio, which gives 0 to 3: a ratio of 32768 gives 2 and
    // one of 49152 gives 3. A player without a valid craft slot goes in with 0 for both values.
    pstate.damage_quarter = (uint8_t)((math2_percentage(damage, hull) >> 14) & 3);
    if (mission.end_state == 2) mission.outcome = 3;
    blank();
    if (replayavailable != 0) {
        // Both are read before they are replaced, the volume by the next phase and the screen
        // number in this same call. Either answer gives the volume back; the screen number returns
        // after "N" or after the viewer.
        s->saved_master_volume = (uint16_t)hilevel_OzGetMasterVol();
        s->saved_flight_screen = VekFlightScreen_SetActive(8);
        set_phase(s, VEK_PHASE_REPLAY_QUESTION);
        return;
    }
    after_replay(s);
}

// The question box: a band across the middle of a cleared screen, framed in colour 74,
// the question centred in it. The screen's coordinates are 16-bit and its divisions
// truncate.
void draw_replay_question(void)
{
    const uint16_t w = screenXRes;
    const uint16_t h = screenYRes;
    festring_setfontsize(1);
    const uint16_t f = (uint16_t)fontheight;
    const uint16_t left = (uint16_t)(w / 10);
    const uint16_t right = (uint16_t)(w - w / 10);
    // On a 640 by 480 screen with a font height of 10, left is 64, right is 576 and t is 240 - (60
    // + 10) = 170. The band runs from 170 to 190, the frame box from 63,169 to 577,191, and the
    // text cursor starts at 65,175.
    const uint16_t t = (uint16_t)(h / 2 - (h / 8 + f));
    festring_setbound(0, 0, (int16_t)w, (int16_t)h);
    festring_setbackcolor(64);
    clearwindow();
    // The frame is a filled box one unit larger on every side; the band cleared over it next
    // leaves just the edge in view.
    festring_setbound((int16_t)(left - 1), (int16_t)(t - 1), (int16_t)(right + 1), (int16_t)(t + 2 * f + 1));
    festring_setbackcolor(74);
    clearwindow();
    festring_setbound((int16_t)left, (int16_t)t, (int16_t)right, (int16_t)(t + 2 * f));
    festring_setbackcolor(64);
    clearwindow();
    festring_settextcolor(67);
    festring_setdropcolor(65);
    festring_setcursor((int16_t)(left + 1), (int16_t)(t + f / 2));
    festring_outstringcenter(viewfilmstr ? viewfilmstr : "");
}

void phase_replay_question(VekSimulatorTaskState* s)
{
    // Drawing has a phase of its own so that the mute, the pause and the picture happen once,
    // while the answer phase is stepped again and again until a key comes.
    hilevel_OzSetMasterVol(0);
    lolevel_OzPause();
    lock();
    draw_replay_question();
    // phase_flying blanked the screen; it is shown again only when the box is complete.
    unblank();
    unlock(true);
    set_phase(s, VEK_PHASE_REPLAY_ANSWER);
}

void phase_replay_answer(VekSimulatorTaskState* s)
{
    if (!VekGameShell_KeyPending()) {
        s->step_result = RAVIK_TASK_WAITING;
        return;
    }
    int16_t key = VekGameShell_ReadKey();
    // Lower case is folded to upper, so "y" (121) becomes "Y" (89). A key other than Y or N is
    // dropped and the phase stays, which leaves the question standing.
    if (key >= 'a' && key <= 'z') key = (int16_t)(key - 'a' + 'A');
    if (key == 'Y') {
        blank();
        hilevel_OzSetMasterVol(s->saved_master_volume);
        lolevel_OzResume();
        set_phase(s, VEK_PHASE_REPLAY_AFTER_FLIGHT);
        if (!VekReplaySession_Begin()) refused_push(s);
    } else if (key == 'N') {
        hilevel_OzSetMasterVol(s->saved_master_volume);
        lolevel_OzResume();
        // The music is resumed at its old volume first, then the flight's remaining sounds are
        // stopped, as no viewer follows that would need them.
        lolevel_OzStopAllSounds();
        VekFlightScreen_SetActive(s->saved_flight_screen);
        set_phase(s, VEK_PHASE_AFTER_REPLAY);
    }
}

void simulator(VekSimulatorTaskState* s, int32_t mode)
{
    // Mode 1 knows only the start and viewer phases, so any other phase leads to teardown.
    if (mode == 1 && s->phase != VEK_PHASE_START && s->phase != VEK_PHASE_REPLAY_VIEWER) {
        teardown(s);
        return;
    }
    // These phases belong to a flown mission, which phase_flying marks in after_flight. The range
    // test depends on the order of the phase values, so a phase added between the two ends falls
    // under it too.
    if (s->phase >= VEK_PHASE_REPLAY_QUESTION && s->phase <= VEK_PHASE_AFTER_GOALS_ROOM && !s->after_flight) {
        teardown(s);
        return;
    }
    switch (s->phase) {
    case VEK_PHASE_START:
        phase_start(s, mode);
        return;
    case VEK_PHASE_OPENING_WAIT:
        phase_opening_wait(s);
        return;
    case VEK_PHASE_HYPERSPACE:
        // Undoes the jump before the mission starts: the three species lose load flag 0x10 and
        // keep their other flags, the picture switches return to their saved values, and the
        // mission is loaded afresh so that mission_start finds it as it would without a jump.
        for (uint8_t sp : {114, 115, 116}) species_table[sp].load_flags &= (uint8_t)~0x10;
        hyperspaceflag = 0;
        drawdebrisflag = s->saved_debris;
        drawbackdropflag = s->saved_backdrop;
        lock();
        create_loadmission(missionfilename);
        unlock(false);
        mission_start(s);
        return;
    // Reached when the viewer session on top has ended; the teardown follows in the next step.
    case VEK_PHASE_REPLAY_VIEWER:
        set_phase(s, VEK_PHASE_TEARDOWN);
        return;
    case VEK_PHASE_FLYING:
        phase_flying(s);
        return;
    case VEK_PHASE_REPLAY_QUESTION:
        phase_replay_question(s);
        return;
    case VEK_PHASE_REPLAY_ANSWER:
        phase_replay_answer(s);
        return;
    case VEK_PHASE_REPLAY_AFTER_FLIGHT:
        blank();
        VekFlightScreen_SetActive(s->saved_flight_screen);
        set_phase(s, VEK_PHASE_AFTER_REPLAY);
        return;
    case VEK_PHASE_AFTER_REPLAY:
        after_replay(s);
        return;
    case VEK_PHASE_AFTER_GOALS_ROOM:
        blank();
        update_pilot_record();
        set_phase(s, VEK_PHASE_TEARDOWN);
        return;
    // Takes the teardown phase itself as well as any value with no case of its own.
    default:
        teardown(s);
        return;
    }
}

RavikTaskResult simulator_step(void* state)
{
    VekSimulatorTaskState* s = (VekSimulatorTaskState*)state;
    // Several handlers, phase_flying among them, set no result; for them the default stands and
    // the next phase is stepped at once.
    s->step_result = RAVIK_TASK_AGAIN;
    simulator(s, s->mode);
    return (RavikTaskResult)s->step_result;
}

void simulator_end(void* state)
{
    VekSimulatorTaskState* s = (VekSimulatorTaskState*)state;
    // Covers a task ended while the question or the viewer is up. Outside these phases no saved
    // screen number is waiting, and writing it back would replace a current value with an old one.
    if (s->phase >= VEK_PHASE_REPLAY_QUESTION && s->phase <= VEK_PHASE_REPLAY_AFTER_FLIGHT) {
        VekFlightScreen_SetActive(s->saved_flight_screen);
    }
}

// Paces both frame tasks. With a step of 4 ticks, a counter of 3 after the frame reports it as
// presented, while 4 or more asks for another frame at once, so a late flight catches up.
RavikTaskResult frame_result(void)
{
    if (!vek_doframe()) return RAVIK_TASK_WAITING;
    return tickcounter < VekFlightTiming_StepTicks() ? RAVIK_TASK_PRESENTED : RAVIK_TASK_AGAIN;
}

RavikTaskResult mission_step(void* state)
{
    VekMissionTaskState* m = (VekMissionTaskState*)state;
    if (mission.end_state != 0) return RAVIK_TASK_DONE;
    // The mark is set when a room or the viewer is opened, so this runs in the first step after it
    // has closed. Without the new clock base and the emptied counter, the time spent there would
    // be flown as a burst of catch-up frames.
    if (m->clock_rebase) {
        m->clock_rebase = 0;
        VekFlightClock_Rebase();
        tickcounter = 0;
    }
    if (m->resume_message) {
        m->resume_message = 0;
        msg_messageprintf(2);
    }
    // One request is served per step, and the step ends there so that the room runs before another
    // frame is flown. A viewer request made at the same time stays pending until the room has
    // closed. If the room cannot open, its request is gone and the flight goes on.
    const int32_t room = VekFlightRequest_ConsumeInfoRoom();
    if (room >= 0) {
        if (VekInflightInfo_Begin(room)) m->clock_rebase = 1;
        return RAVIK_TASK_AGAIN;
    }
    if (VekFlightRequest_ConsumeReplayViewer()) {
        if (VekReplaySession_Begin()) {
            // Set only when the viewer really opened, so the resume message is not queued for a
            // session that never ran.
            m->resume_message = 1;
            m->clock_rebase = 1;
        }
        return RAVIK_TASK_AGAIN;
    }
    return frame_result();
}

RavikTaskResult hyper_step(void*)
{
    if (hyperspaceflag == 0) return RAVIK_TASK_DONE;
    return frame_result();
}

uint64_t next_wake_delay(void*)
{
    if (replayviewmode) return RAVIK_TASK_NO_DELAY;
    // Uses the same limit as frame_result, so the task sleeps until the counter reaches one full
    // step.
    return (uint64_t)VekFlightClock_DelayUntilTicksUs(tickcounter, VekFlightTiming_StepTicks());
}

}  // namespace

// One observer at a time; null removes it.
void VekFlightTask_SetPhaseObserver(void (*observer)(const VekSimulatorTaskState*, uint32_t))
{
    s_phase_observer = observer;
}

// Runs a single phase with the mode passed in, not the one stored in the task, and leaves the
// outcome in step_result. The task on top of the stack must be a simulator task, as its state is
// taken as that type; with no task it does nothing.
void vek_simulator(int32_t mode)
{
    VekSimulatorTaskState* s = (VekSimulatorTaskState*)ravik_task_top();
    if (s) simulator(s, mode);
}

// The mode is stored after the push and before the first step, which reads it. Null means that the
// stack refused the task.
void* VekFlightTask_Begin(int32_t replay)
{
    VekSimulatorTaskState* s = (VekSimulatorTaskState*)ravik_task_push(&kSimulatorOps);
    if (!s) return nullptr;
    s->mode = replay;
    return s;
}

bool VekFlightTask_BeginMission(void)
{
    VekSnapshotBuilder_SetSceneKind(3);
    // A room key that came in since the flight's start would otherwise run as a key press in the
    // first mission frame.
    int16_t key;
    (void)VekFlightRequest_ConsumeRoomKey(&key);
    return ravik_task_push(&kMissionOps) != nullptr;
}

bool VekFlightRuntime_BeginHyperspace(void)
{
    VekSnapshotBuilder_SetSceneKind(3);
    return ravik_task_push(&kHyperOps) != nullptr;
}

// Called when the simulator is prepared and again once the mission is created, so that nothing
// gathered during loading, the opening wait or the jump reaches the first flown frame.
void VekFlightRuntime_ResetTiming(void)
{
    VekGameShell_ResetThrottle();
    inputthrottle = -1;
    VekFlightTiming_BeginSession(VekProfile_Flight());
    VekFlightTimingState_Reset();
    VekAiLead_Reset();
    VekChaseCamera_Reset();
}

bool VekFlightRuntime_PrepareSimulator(int32_t mode)
{
    VekFlightRuntime_ResetTiming();
    VekSnapshotBuilder_SetSceneKind(6);
    const bool ok = mode == 1 ? VekGameShell_ActivateFlightDisplayMode(flightResolution) : VekGameShell_ActivateFlightDisplay();
    if (!ok) {
        xerror_Set_Ravik_Error(12);
        // Closes the session that the timing reset above began; the caller finishes without a
        // teardown, which would otherwise do it.
        VekFlightTiming_EndSession();
        return false;
    }
    return true;
}

void VekFlightRuntime_ReleaseRecoveredResources(void)
{
    VekGameShell_RequestFlightResourceRelease();
}
