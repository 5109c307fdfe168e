/*
 * Runs one step of the flight and keeps the globals that the step shares with the renderer.
 * vek_doframe counts timer ticks or reads a recorded frame, takes input, advances the timers and
 * the AI, fires weapons, draws, and then handles collisions and movement, so the picture is made
 * before move_moveobjects runs. The eye-position routines and the light collectors leave their
 * results in globals that describe just the last object asked about, so these have to be used
 * before the next call. frameticks, the length of the step, drives the timers, the mission clock
 * and the replay fast-forward.
 */
#include "game/flight/vek_flight_frame.h"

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
#include "game/flight/vek_craft_systems.h"
#include "game/flight/pai.h"
#include "game/flight/score.h"
#include "game/flight/vek_ai_lead.h"
#include "game/flight/vek_flight_cadence.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_music.h"
#include "game/flight/vek_flight_pause.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_world.h"
#include "game/render/draw.h"
#include "game/render/rtsvga2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "game/sound/frontend_sound.h"
#include "game/sound/fsfx.h"
#include "game/sound/vek_music_policy.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "services/vek_profile.h"

#include <cstdlib>
#include <cstring>

// Renderer diagnostics switch and the sizes it shows.
uint8_t special_features_flag;
int32_t objectsize;
uint16_t gatecolor;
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
int32_t worldx, worldy, worldz;
int32_t localLights[VEK_LOCAL_LIGHTS][4];
uint16_t localLightCnt;
uint8_t locallightsflag = 1;

// Indexed by the same system number as damagemsg and the health, repair_priority and
// repair_countdown arrays of pstate, so the order has to stay the same in all of them.
const uint16_t systemmask[10] = {VEK_SYSTEM_EJECTION, VEK_SYSTEM_HYPERDRIVE, VEK_SYSTEM_LASERS, VEK_SYSTEM_CONTROLS,
                                 VEK_SYSTEM_REPAIR_4,  VEK_SYSTEM_TARGETING,  VEK_SYSTEM_SHIELDS, VEK_SYSTEM_WARHEADS,
                                 VEK_SYSTEM_BEAM,      VEK_SYSTEM_REPAIR_9};
const uint16_t damagemsg[10] = {34, 36, 166, 28, 27, 33, 35, 165, 166, 166};

int32_t int386(int32_t, const void*, void*) { return 0; }

// Leaves the screen geometry, the eye position and the local-light switch as they are. The music
// state is cleared along with the frame state.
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
    localLightCnt = 0;
    VekFlightMusic_Reset();
}

void vek_InitFlightResolution(void)
{
    const uint16_t mode = flightResolution;
    // These three modes share the 640x480 geometry; 273 and 511 also take two bytes per pixel. Any
    // other value falls back to 320x200.
    const bool wide = mode == 257 || mode == 273 || mode == 511;
    bytesPerPixel = (mode == 273 || mode == 511) ? 2 : 1;
    vesa_page_size = (mode == 19 || wide) ? 0xFFFFFFFFu : 0x10000u;
    if (wide) {
        screenXRes = 640;
        screenYRes = 480;
        maxPixelsDeep = 455;
        screenMemWidth = 640;
        thicknessMultiple = 2;
        // The three perspective values have to agree: the factor is 1 << perspShift (512 for 9,
        // 256 for 8) and the half factor is half of that.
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

namespace {

// World differences wrap as the 32-bit coordinates do.
int32_t wrap_sub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

// Sets the world delta and its eye rotation together, so both sets of globals describe the same
// thing. eye_visible then reads the rotated values.
void eye_of_delta(int32_t dx, int32_t dy, int32_t dz)
{
    worldx = dx;
    worldy = dy;
    worldz = dz;
    objecteyex = transfm2_geteyex(dx, dy, dz);
    objecteyey = transfm2_geteyey(dx, dy, dz);
    objecteyez = transfm2_geteyez(dx, dy, dz);
}

// The view test, in 64 bits so that far objects cannot wrap into view.
bool eye_visible(uint16_t size)
{
    // Adding the size to the depth keeps an object whose centre is behind the eye as long as part
    // of it may reach in front.
    const int64_t zs = (int64_t)objecteyez + size;
    if (zs < 0) return false;
    // Drops what is too small for its distance. With size 100, a padded depth of 25600 gives 100
    // and passes, while 25856 gives 101 and fails.
    if ((int64_t)size < zs / 256) return false;
    const int64_t ax = objecteyex < 0 ? -(int64_t)objecteyex : objecteyex;
    const int64_t ay = objecteyey < 0 ? -(int64_t)objecteyey : objecteyey;
    return zs >= ax - size && zs >= ay - size;
}

}  // namespace

// A slot out of range changes nothing, so the globals still hold the previous object's position.
void vek_getobjecteyexyz(uint16_t slot)
{
    if (slot >= VEK_OBJECT_SLOTS) return;
    const VekObject& o = objects[slot];
    eye_of_delta(wrap_sub(o.pos[0], camera.eye[0]), wrap_sub(o.pos[1], camera.eye[1]),
                 wrap_sub(o.pos[2], camera.eye[2]));
    if (slot < VEK_CRAFT_SLOTS) {
        crafts[slot].eye[0] = objecteyex;
        crafts[slot].eye[1] = objecteyey;
        crafts[slot].eye[2] = objecteyez;
    }
}

// Fills the world and eye globals even when the answer is false, but does not touch the craft
// record's stored eye position. A slot out of range returns false and leaves the globals alone.
bool vek_checkobjecteyexyz(uint16_t slot, uint16_t size)
{
    if (slot >= VEK_OBJECT_SLOTS) return false;
    const VekObject& o = objects[slot];
    eye_of_delta(wrap_sub(o.pos[0], camera.eye[0]), wrap_sub(o.pos[1], camera.eye[1]),
                 wrap_sub(o.pos[2], camera.eye[2]));
    return eye_visible(size);
}

bool vek_checkstaticobjecteyexyz(int16_t x, int16_t y, int16_t z, uint16_t size)
{
    // Static positions are in units of 256, so they are scaled up to world units before the camera
    // is subtracted.
    eye_of_delta(wrap_sub(x * 256, camera.eye[0]), wrap_sub(y * 256, camera.eye[1]), wrap_sub(z * 256, camera.eye[2]));
    return eye_visible(size);
}

namespace {

enum : int32_t {
    kExplosionFirstSlot = 96,
    kExplosionEndSlot = 112,
};

// Light radius of a small or craft explosion (species 127-130) by animation frame.
int32_t blast_radius(uint8_t frame)
{
    // The light peaks at 480 in frame 4 and has fallen back to 16 after frame 11. Frames 3 and 5
    // to 8 take the default of 320.
    switch (frame) {
    case 0: case 1: return 16;
    case 2: case 9: return 192;
    case 4: return 480;
    case 10: return 96;
    case 11: return 48;
    default: return frame > 11 ? 16 : 320;
    }
}

// Light radius of a bolt hit (species 131, 132) by animation frame.
int32_t bolt_radius(uint8_t frame)
{
    switch (frame) {
    case 2: return 24;
    case 3: return 48;
    case 4: return 32;
    default: return 16;
    }
}

// Twice the radii of bolt_radius in frames 2 to 4, with an extra fading step of 32 in frame 5.
int32_t bolt_radius_vek98(uint8_t frame)
{
    switch (frame) {
    case 2: return 48;
    case 3: return 96;
    case 4: return 64;
    case 5: return 32;
    default: return 16;
    }
}

// One row of the object's 1.15 matrix applied to the offset; a product beyond
// 0x3FFFFFFF holds at the largest coordinate of its sign.
int32_t frame_coordinate(const int16_t* row, int32_t dx, int32_t dy, int32_t dz, bool vek98)
{
    const int64_t p = (int64_t)row[0] * dx + (int64_t)row[1] * dy + (int64_t)row[2] * dz;
    if (p > 0x3FFFFFFF) return 32766;
    if (p < -0x3FFFFFFF) return vek98 ? -32767 : -32766;
    return (int32_t)(p >> 15);
}

// Turns the world offset from o to e into o's own axes, using one matrix row for each axis. The
// second coordinate changes sign, and both light collectors rely on that.
void offset_in_frame(const VekObject& o, const VekObject& e, bool vek98, int32_t out[3])
{
    const int32_t dx = wrap_sub(e.pos[0], o.pos[0]);
    const int32_t dy = wrap_sub(e.pos[1], o.pos[1]);
    const int32_t dz = wrap_sub(e.pos[2], o.pos[2]);
    out[0] = frame_coordinate(&o.matrix[0], dx, dy, dz, vek98);
    out[1] = -frame_coordinate(&o.matrix[3], dx, dy, dz, vek98);
    out[2] = frame_coordinate(&o.matrix[6], dx, dy, dz, vek98);
}

int32_t rough_distance_between(const VekObject& a, const VekObject& b)
{
    return pai_roughdistance(wrap_sub(a.pos[0], b.pos[0]), wrap_sub(a.pos[1], b.pos[1]), wrap_sub(a.pos[2], b.pos[2]));
}

// The scale exponent of the object's classic shape (0 when the shape is not loaded).
uint8_t shape_scale(uint8_t species)
{
    // The lock call has to come first, because objectblockptr is read only after it has succeeded.
    if (draw_Lockshipfileptrs(species) == 0 || objectblockptr == nullptr) return 0;
    return objectblockptr[30];
}

}  // namespace

// Takes explosions in slot order until the table is full, so with more than 8 in reach the later
// slots are left out, however near they are. The count is cleared before the slot check, so a bad
// slot leaves no old lights behind.
int32_t vek_MakeLocalLights(uint16_t slot)
{
    localLightCnt = 0;
    if (slot >= VEK_OBJECT_SLOTS) return 0;
    const VekObject& o = objects[slot];
    const uint8_t b = shape_scale(o.species);
    // The reach grows with the shape's scale so that it comes to 0x8000 in model units. Scale 3
    // reaches 0x20000 world units, which the shift by 2 below turns into 0x8000; scale 0 reaches
    // 0x4000, which is doubled. The shift is capped at 15 to keep the result positive.
    const int32_t reach = b ? (int32_t)(0x8000u << (b - 1 < 16 ? b - 1 : 15)) : 0x4000;
    const bool vek98 = VekProfile_UsesVek98Logic();
    for (int32_t i = kExplosionFirstSlot; i < kExplosionEndSlot && localLightCnt < VEK_LOCAL_LIGHTS; ++i) {
        const VekObject& e = objects[i];
        if (e.species == 0 || e.genus != 13) continue;
        if (rough_distance_between(e, o) > reach) continue;
        int32_t* light = localLights[localLightCnt];
        offset_in_frame(o, e, vek98, light);
        for (int32_t k = 0; k < 3; ++k) light[k] = b == 0 ? light[k] * 2 : light[k] >> (b - 1);
        int32_t radius = 16;
        if (e.species == 131 || e.species == 132) radius = bolt_radius(e.anim_frame);
        else if (e.species >= 127 && e.species <= 130) radius = blast_radius(e.anim_frame);
        // Sizes up to 3 keep the table radius. Size 4 gives 8/4, twice the radius, and size 8
        // gives three times.
        if (e.explosion_size > 3) radius = radius * (e.explosion_size + 4) / 4;
        light[3] = radius;
        ++localLightCnt;
    }
    return localLightCnt;
}

// Works from the object itself instead of a slot, and skips the object so that an explosion does
// not light itself. Offsets stay in world units here, without the shape scaling of
// vek_MakeLocalLights.
int32_t vek_makelocallights_vek98(const VekObject* object)
{
    localLightCnt = 0;
    if (!object || !locallightsflag) return 0;
    const VekObject& o = *object;
    const int32_t reach = (o.species < VEK_SPECIES_COUNT ? species_table[o.species].size : 0) + 0x4000;
    for (int32_t i = kExplosionFirstSlot; i < kExplosionEndSlot && localLightCnt < VEK_LOCAL_LIGHTS; ++i) {
        const VekObject& e = objects[i];
        if (e.species == 0 || e.genus != 13 || &e == object) continue;
        if (rough_distance_between(e, o) > reach) continue;
        int32_t* light = localLights[localLightCnt];
        offset_in_frame(o, e, true, light);
        // An explosion outside species 127 to 132 takes its strength from the brightness setting:
        // 256 gives 0 and 300 gives 352.
        int32_t radius;
        if (e.species >= 127 && e.species <= 130) radius = blast_radius(e.anim_frame);
        else if (e.species == 131 || e.species == 132) radius = bolt_radius_vek98(e.anim_frame);
        else radius = 8 * brightness_setting - 2048;
        if (!mission.training && e.species >= 127 && e.species <= 132) radius *= 8;
        light[3] = radius;
        ++localLightCnt;
    }
    return localLightCnt;
}

namespace {

// Subtracts in 32 bits and stops at 0, so a frame longer than the time left cannot carry the timer
// below zero: 3 less 4 ticks gives 0.
int16_t count_down(int16_t value, int32_t ticks)
{
    const int32_t next = (int32_t)value - ticks;
    return (int16_t)(next < 0 ? 0 : next);
}

void draw_frame(bool live)
{
    vek_updatescreen();
    // A replay draws the view without updating the panel.
    if (!live) return;
    // On the VEK98 display the panel draws under the drawing lock: into the offscreen
    // picture that each later frame starts from.
    const bool dx5 = VekGameShell_DisplayUsesDx5();
    if (dx5) VekGameVek98_LockFlightSurface();
    panel_updatepanel();
    if (dx5) VekGameVek98_UnlockFlightSurface();
}

// Draws the frame or, under time compression, skips it and counts its time again.
// True when the frame was drawn.
bool picture_with_compression(bool live)
{
    if (acceleratedtimesetting < 2) {
        draw_frame(live);
        return true;
    }
    // With a setting of 4, one frame is drawn and the counter is set to 3, so the next three run
    // without a picture.
    if (acceleratedtimectr == 0) {
        draw_frame(live);
        acceleratedtimectr = (uint8_t)(acceleratedtimesetting - 1);
        return true;
    }
    // Puts the frame's ticks back into the counter, so a live flight has its next step due without
    // waiting for that time to pass again.
    tickcounter = (uint16_t)(tickcounter + frameticks + xtimer_Time_Elapsed());
    --acceleratedtimectr;
    return false;
}

// Runs once per mission second. Just one broken system is worked on at a time, and the choice is
// made afresh on each call.
void update_repairs(void)
{
    int32_t pick = -1;
    for (int32_t i = 0; i < 10; ++i) {
        if (pstate.health[i] != 0) continue;
        // The lowest priority number wins, and on a tie the lower system number, because the
        // comparison is strict.
        if (pick < 0 || pstate.repair_priority[i] < pstate.repair_priority[pick]) pick = i;
    }
    if (pick < 0) return;
    // The countdown falls by one per call, and the repair comes on the call that finds it at 0: a
    // countdown of 5 takes five calls and is repaired on the sixth.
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
    // Two time bases are in use: u is the AI time that vek_doframe stored just before this call, t
    // the frame's full ticks. The AI countdowns follow u, while weapons holds, blinking and the
    // clock follow t.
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
        // The weapons hold runs out with the frame's ticks before the weapons run: in the
        // frame it reaches 0 the craft fires and cools again.
        c->weapons_hold = count_down(c->weapons_hold, t);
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
            // The distance is divided by 32 before it is compared with the size, so for a target
            // of size 100 the near pattern starts below 3200 units.
            d = collide_roughdistance3d(o.pos[0] - p.pos[0], o.pos[1] - p.pos[1], o.pos[2] - p.pos[2]) / 32;
            s = species_table[o.species].size;
        }
        const bool on = (targetblinkstate & 0x400) != 0;
        // Far away, the blink bit is set for 14 ticks and clear for 118. Nearer than the limit the
        // two periods swap. With no target both values are 0, which gives the far pattern.
        bool long_period = !on;
        if (d < s) long_period = !long_period;
        blinkticks = long_period ? 118 : 14;
    }
    // The display handle carries the blink bit on top of the target slot. It is rebuilt on each
    // call, so a change of target shows up at once.
    currenttarget = (uint16_t)(pstate.target | targetblinkflag | targetblinkstate);
    currenttargetcomp = pstate.target_component;

    // In hyperspace the timers and the blinking above still run, but the clock, the time limit,
    // repairs and object ages stand still.
    if (hyperspaceflag != 0) return;
    date.ticks = (int16_t)(date.ticks - t);
    if (date.ticks > 0) return;
    // Adding a second instead of setting one keeps the overshoot, so the clock does not drift.
    // Everything below this point runs once per mission second.
    date.ticks = (int16_t)(date.ticks + VEK_GAME_TICKS_PER_SECOND);
    msg_updatemessageage();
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
        // Running out of time ends a training run. The rest of this frame still completes, and
        // vek_doframe stops after input from the next one on.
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
    // A renderer switch still pending ends the call before ticks are counted or a recorded frame
    // is read, so no replay input is lost.
    if (vek98 && !VekGameVek98_ApplyPendingRenderer()) return 0;

    const bool replay = replayviewmode != 0;
    if (replay) {
        VekReplayInputFrame frame{};
        if (!VekGameShell_DecodeReplayInputFrame(&frame)) {
            replay_stopreplay();
            return 1;
        }
        frameticks = frame.ticks;
        // A recorded frame of 0 ticks runs at rate 1 instead of dividing by zero.
        framerate = frame.ticks ? (uint16_t)(VEK_GAME_TICKS_PER_SECOND / frame.ticks) : 1;
        if (framerate == 0) framerate = 1;
    } else {
        tickcounter = (uint16_t)(tickcounter + xtimer_Time_Elapsed());
        // Ticks that do not yet make up a step stay in the counter and add to the next call.
        if (tickcounter < VekFlightTiming_StepTicks()) return 0;
        lastcounter = tickcounter;
        tickcounter = 0;
        // When calcframerate is 0, this one frame keeps the earlier frameticks and framerate;
        // measuring resumes with the next frame.
        if (calcframerate) {
            frameticks = lastcounter;
            framerate = (uint16_t)(VEK_GAME_TICKS_PER_SECOND / lastcounter);
            // The rate comes out as 0 when the frame took longer than a second. Its length is then
            // cut to one second, so a long stall does not become one huge step.
            if (framerate == 0) {
                framerate = 1;
                frameticks = VEK_GAME_TICKS_PER_SECOND;
            }
        }
        calcframerate = 1;
    }

    mapflag = 0;
    // Input is read only on frames that will be drawn, not on those skipped under time
    // compression. mapflag is cleared just before, so a value found afterwards was set during this
    // frame.
    if (!(acceleratedtimesetting > 1 && acceleratedtimectr != 0)) user_userinterface();
    if (VekFlightPause_IsActive()) return 1;
    if (mission.end_state != 0 || mapflag != 0) return 1;

    VekFlightTiming_BeginAdvance(frameticks);
    VekAiLead_Advance(frameticks);
    const int32_t ai = VekFlightTiming_AdvanceAi(frameticks);
    const int32_t anim = VekFlightTiming_AdvanceAnimation(frameticks);
    // Has to come before vek_updatetime, which reads this count back for the AI timers.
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
        // Fast-forward draws about once per second of replay time. Topping up the timer before the
        // subtraction keeps the unsigned value from wrapping, as long as the frame is no longer
        // than a second.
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
    // Presents only a frame that was really drawn, after the remaining work of the step.
    if (vek98 && drawn) VekFlightFrame_PresentVek98();
    return 1;
}

void VekFlightFrame_PresentVek98(void)
{
    // Presenting has to come first, since the preparation below overwrites the surface that holds
    // the finished picture.
    VekGameVek98_PresentFrame();
    // The next frame's picture: with Direct3D on a cleared surface and depth buffer,
    // in software over the offscreen surface's copy.
    if (g_useHardware3D) VekGameVek98_ClearFrameBuffers();
    else VekGameVek98_BlitOffscreen();
}
