#include "game/flight/vek_flight_frame.h"

#include "app/vek_profile.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/user.h"
#include "game/flight/collide.h"
#include "game/flight/create.h"
#include "game/flight/create_debris.h"
#include "game/flight/dynamix.h"
#include "game/flight/laser.h"
#include "game/flight/move.h"
#include "game/flight/score.h"
#include "game/flight/vek_ai_lead.h"
#include "game/flight/vek_flight_cadence.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_pause.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "app/vek_replay_timing.h"
#include "ozmel/frontend_sound.h"
#include "ozmel/fsfx.h"
#include "ozmel/vek_music_policy.h"
#include "vek98/vek98_display.h"

#include <cstdlib>
#include <cstring>

uint16_t screenXRes;
uint16_t screenYRes;
uint16_t bytesPerPixel = 1;
uint16_t screenMemWidth;
uint32_t vesa_page_size = 0xFFFFFFFFu;
uint16_t maxPixelsDeep;
uint16_t thicknessMultiple = 1;
char cockpitdir[8];
int32_t lightX, lightY, lightZ;
int32_t objecteyex, objecteyey, objecteyez;

uint8_t acceleratedtimesetting = 1;
uint8_t acceleratedtimectr;
uint16_t fastforwardtimer;
uint8_t mapflag;
uint8_t entercombatflag;
int16_t blinkticks;
uint16_t targetblinkstate;
uint16_t targetblinkflag;
uint16_t currenttarget = 0xFFFF;
uint16_t currenttargetcomp = 0xFFFF;
uint32_t vek_drawnframes;

const uint16_t systemmask[10] = {0x2, 0x80, 0x10, 0x20, 0x40, 0x4, 0x1, 0x8, 0x100, 0x200};
const uint16_t damagemsg[10] = {34, 36, 166, 28, 27, 33, 35, 165, 166, 166};

int32_t int386(int32_t, const void*, void*) { return 0; }

void VekFlightFrame_Reset(void)
{
    acceleratedtimesetting = 1;
    acceleratedtimectr = 0;
    fastforwardtimer = 0;
    mapflag = 0;
    entercombatflag = 0;
    blinkticks = 0;
    targetblinkstate = 0;
    targetblinkflag = 0;
    currenttarget = 0xFFFF;
    currenttargetcomp = 0xFFFF;
    vek_drawnframes = 0;
}

void vek_InitFlightResolution(void)
{
    const uint16_t mode = flightResolution;
    const bool wide = mode == 257 || mode == 273 || mode == 511;
    bytesPerPixel = (mode == 273 || mode == 511) ? 2 : 1;
    vesa_page_size = (mode == 19 || wide) ? 0xFFFFFFFFu : 0x10000u;
    if (wide) {
        screenXRes = 640;
        screenYRes = 480;
        maxPixelsDeep = 455;
        screenMemWidth = 640;
        thicknessMultiple = 2;
        perspFactor = 512;
        halfPerspFactor = 256;
        perspShift = 9;
        yAspect = 0;
        std::strcpy(cockpitdir, "CP640");
    } else {
        screenXRes = 320;
        screenYRes = 200;
        maxPixelsDeep = 189;
        screenMemWidth = 320;
        thicknessMultiple = 1;
        perspFactor = 256;
        halfPerspFactor = 128;
        perspShift = 8;
        yAspect = 0xE8BA;
        std::strcpy(cockpitdir, "CP320");
    }
}

void vek_updatescreen(void)
{
    ++vek_drawnframes;
}

namespace {

int16_t count_down(int16_t value, int32_t ticks)
{
    const int32_t next = (int32_t)value - ticks;
    return (int16_t)(next < 0 ? 0 : next);
}

void draw_frame(bool live)
{
    vek_updatescreen();
    if (live) panel_updatepanel();
}

// Draws the frame or, under time compression, skips it and counts its time again.
// True when the frame was drawn.
bool picture_with_compression(bool live)
{
    if (acceleratedtimesetting < 2) {
        draw_frame(live);
        return true;
    }
    if (acceleratedtimectr == 0) {
        draw_frame(live);
        acceleratedtimectr = (uint8_t)(acceleratedtimesetting - 1);
        return true;
    }
    tickcounter = (uint16_t)(tickcounter + frameticks + xtimer_Time_Elapsed());
    --acceleratedtimectr;
    return false;
}

void update_repairs(void)
{
    int32_t pick = -1;
    for (int32_t i = 0; i < 10; ++i) {
        if (pstate.health[i] != 0) continue;
        if (pick < 0 || pstate.repair_priority[i] < pstate.repair_priority[pick]) pick = i;
    }
    if (pick < 0) return;
    if (pstate.repair_countdown[pick] == 0) {
        pstate.health[pick] = 100;
        if (pstate.slot < VEK_CRAFT_SLOTS) crafts[pstate.slot].systems |= systemmask[pick];
        argtable[1] = damagemsg[pick];
        argtable[2] = 26;
        msg_messageprintf(24);
    } else {
        --pstate.repair_countdown[pick];
    }
}

}  // namespace

void vek_updatetime(void)
{
    const int32_t u = VekFlightCadence_AiTimerTicks();
    const int32_t t = frameticks;
    for (int32_t i = 0; i < VEK_TIMERS; ++i) {
        if (timers[i] != 0) timers[i] = count_down(timers[i], t);
    }
    for (int32_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) {
        if (objects[slot].species == 0) continue;
        VekCraft* c = &crafts[slot];
        if (c->ai_countdown != 0) c->ai_countdown = (int16_t)(c->ai_countdown - u);
        c->wait_timer = c->wait_timer - u < 0 ? 0 : c->wait_timer - u;
        c->maneuver_timer = count_down(c->maneuver_timer, u);
    }
    // Target blinking.
    blinkticks = (int16_t)(blinkticks - t);
    if (blinkticks < 0) {
        targetblinkstate ^= 0x400;
        int32_t d = 0;
        int32_t s = 0;
        const uint16_t target = pstate.target;
        if (target < VEK_OBJECT_SLOTS && pstate.slot < VEK_OBJECT_SLOTS) {
            const VekObject& p = objects[pstate.slot];
            const VekObject& o = objects[target];
            d = collide_roughdistance3d(o.pos[0] - p.pos[0], o.pos[1] - p.pos[1], o.pos[2] - p.pos[2]) / 32;
            s = species_table[o.species].size;
        }
        const bool on = (targetblinkstate & 0x400) != 0;
        bool long_period = !on;
        if (d < s) long_period = !long_period;
        blinkticks = long_period ? 118 : 14;
    }
    currenttarget = (uint16_t)(pstate.target | targetblinkflag | targetblinkstate);
    currenttargetcomp = pstate.target_component;

    if (hyperspaceflag != 0) return;
    date.ticks = (int16_t)(date.ticks - t);
    if (date.ticks > 0) return;
    date.ticks = (int16_t)(date.ticks + VEK_GAME_TICKS_PER_SECOND);
    if (++date.seconds >= 60) {
        date.seconds = 0;
        if (++date.minutes >= 60) {
            date.minutes = 0;
            if (++date.hours >= 24) date.hours = 0;
        }
    }
    // Time limit.
    if (timeleft.seconds != 0) {
        --timeleft.seconds;
    } else if (timeleft.minutes != 0) {
        --timeleft.minutes;
        timeleft.seconds = 59;
    }
    if (mission.training) {
        if (timeleft.minutes == 0 && timeleft.seconds == 0) {
            user_checkreplaycamera();
            mission.outcome = 3;
            mission.end_state = 1;
        } else if (timeleft.minutes == 0 && timeleft.seconds < 15) {
            fsfx_triggersfx(32, 0xFFFF);
        }
    }
    update_repairs();
    for (int32_t slot = 0; slot < VEK_OBJECT_SLOTS; ++slot) {
        if (objects[slot].species != 0) ++objects[slot].age;
    }
}

int32_t vek_doframe(void)
{
    const bool vek98 = VekProfile_UsesVek98Logic();
    if (vek98 && !Vek98Renderer_ApplyPending()) return 0;

    const bool replay = replayviewmode != 0;
    if (replay) {
        VekReplayInputFrame frame{};
        if (!VekReplayTiming_DecodeCurrentInputFrame(&frame)) {
            replay_stopreplay();
            return 1;
        }
        frameticks = frame.ticks;
        // A recorded frame of 0 ticks runs at rate 1 instead of dividing by zero.
        framerate = frame.ticks ? (uint16_t)(VEK_GAME_TICKS_PER_SECOND / frame.ticks) : 1;
        if (framerate == 0) framerate = 1;
    } else {
        tickcounter = (uint16_t)(tickcounter + xtimer_Time_Elapsed());
        if (tickcounter < VekFlightTiming_StepTicks()) return 0;
        lastcounter = tickcounter;
        tickcounter = 0;
        if (calcframerate) {
            frameticks = lastcounter;
            framerate = (uint16_t)(VEK_GAME_TICKS_PER_SECOND / lastcounter);
            if (framerate == 0) {
                framerate = 1;
                frameticks = VEK_GAME_TICKS_PER_SECOND;
            }
        }
        calcframerate = 1;
    }

    mapflag = 0;
    if (!(acceleratedtimesetting > 1 && acceleratedtimectr != 0)) user_userinterface();
    if (VekFlightPause_IsActive()) return 1;
    if (mission.end_state != 0 || mapflag != 0) return 1;

    VekFlightTiming_BeginAdvance(frameticks);
    VekAiLead_Advance(frameticks);
    const int32_t ai = VekFlightTiming_AdvanceAi(frameticks);
    const int32_t anim = VekFlightTiming_AdvanceAnimation(frameticks);
    VekFlightCadence_SetAiTimerTicks(ai);

    vek_updatetime();
    if (!mission.training) {
        create_updatefgstatus();
        VekFlightCadence_RunPlaneAi(ai);
    }
    laser_weaponsfire();
    dynamix_planedynamics();

    bool drawn = false;
    if (!replay) {
        drawn = picture_with_compression(true);
    } else if (!fastforwardflag) {
        drawn = picture_with_compression(false);
    } else {
        if (fastforwardtimer < frameticks) {
            fastforwardtimer = (uint16_t)(fastforwardtimer + VEK_GAME_TICKS_PER_SECOND);
            drawn = picture_with_compression(false);
        }
        fastforwardtimer = (uint16_t)(fastforwardtimer - frameticks);
    }

    if (drawdebrisflag && !mission.training && VekFlightTiming_LegacyDue()) create_checkdebris();
    collide_collisions();
    move_moveobjects();
    VekFlightCadence_RunAnimation(anim);
    score_checkobjective();
    msg_messageupdate();
    VekMusicPolicy_UpdateFlightMusic();
    if (vek98) FrontendSound_FlushQueuedSounds();
    if (blastflag) {
        if (blastcount) fsfx_checkblastqueue();
        fsfx_checkvekflyby();
        if (vek98) fsfx_UpdatePlayerEngineSound();
    }
    if (vek98 && drawn) {
        FrontendDisplay_PresentFrame();
        FrontendDisplay_BlitOffscreenToRenderSurface();
    }
    return 1;
}
