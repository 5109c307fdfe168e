// The hyperspace jump of the player's craft, advanced once per frame while it runs.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/user.h"
#include "game/flight/collide.h"
#include "game/flight/create_debris.h"
#include "game/flight/math2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/draw_projectile.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_render_detail.h"
#include "game/sound/fsfx.h"
#include "game/sound/gamesnd.h"
#include "game/vek_game_vek98.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"

// Clock of the jump in frame ticks. anim_dohyperspace advances it even while no jump runs, and the
// later stages set it back to their own threshold as they finish, which drops the overshoot of a
// long frame.
uint16_t hyperticks;
// Held for the length of the jump: the mission's group count, then the backdrop and debris flags.
// entering fills them; slowing puts the flags back and arriving the count.
uint16_t hyperfgnumber, hypertemp1, hypertemp2;
// Follows the second star point's y outside the Vek98 logic; under that logic it stays at the
// 0x7E00 set on entry.
int16_t hyperstarlength;
// Streak length under the Vek98 logic. At 32 bits it grows past 0x8200 without the wrap that
// streak_rule deals with.
uint32_t g_hyperspaceStreakLength;

namespace {

constexpr int32_t kStreakShort = -32256;  // 0x8200

int16_t rd16(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }
void wr16(uint8_t* p, int32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// Moves a 16-bit angle towards `target` by `step` without passing it, the short way.
uint16_t towards(uint16_t angle, uint16_t target, int32_t step)
{
    // Reading the wrapped difference as signed picks the shorter way: from 0xFFF0 to 0 it is 16,
    // so a step of 20 lands on the target.
    int32_t d = (int16_t)(uint16_t)(target - angle);
    if (std::abs(d) <= step) return target;
    return (uint16_t)(angle + (d > 0 ? step : -step));
}

// The pitch rises from 0xC000 up through 0 to 0x3FFF and falls from 0x4001 to 0xBFFF.
uint16_t pitch_towards_level(uint16_t pitch, int32_t step)
{
    if (pitch == 0x4000) return pitch;
    bool rises = pitch >= 0xC000 || pitch < 0x4000;
    int32_t d = rises ? (int32_t)(uint16_t)(0x4000 - pitch) : (int32_t)(uint16_t)(pitch - 0x4000);
    // From 0x3FF0 the gap to level is 16, so a step of 20 stops at 0x4000 instead of passing it.
    if (d <= step) return 0x4000;
    return (uint16_t)(rises ? pitch + step : pitch - step);
}

// The 16-bit streak rule: a result in 0x7E01..0x81FF becomes the short length.
int16_t streak_rule(int32_t v)
{
    // Catches a falling length that has just passed 0x8200: 0x8200 less 4 ticks of 224 is 0x7E80,
    // inside the window, and returns to 0x8200.
    uint16_t u = (uint16_t)v;
    if (u >= 0x7E01 && u <= 0x81FF) return (int16_t)kStreakShort;
    return (int16_t)u;
}

void sound(uint16_t id) { fsfx_triggersfx(id, 0xFFFF); }

// The value tells two moments apart: 0 from entering, after the position was zeroed, and 1 from
// following, when the camera goes back to the craft.
void snapshot(const VekObject& p, int32_t value)
{
    VekSnapshotEvent e = {4, {p.identity, p.pos[0], p.pos[1], p.pos[2], value, 0}};
    VekSnapshotBuilder_PushEvent(&e);
}

// True when the object lies ahead on +y and the two sizes overlap on both x and z. With sizes 100
// and 50 an x distance of 149 blocks and 150 does not. The differences are 64-bit so that far
// corners of the world cannot overflow.
bool blocks(const VekObject& p, const int32_t* pos, uint8_t species)
{
    int32_t size = species_table[species].size;
    int64_t dx = (int64_t)pos[0] - p.pos[0], dy = (int64_t)pos[1] - p.pos[1], dz = (int64_t)pos[2] - p.pos[2];
    int64_t m = std::max(std::llabs(dx) - size, std::llabs(dz) - size);
    return m < species_table[p.species].size && dy >= 1 && dy <= 0x3FFFF;
}

bool ahead_blocked(uint16_t self)
{
    const VekObject& p = objects[self];
    for (uint16_t k = 0; k < VEK_OBJECT_SLOTS; k++) {
        if (k == self || objects[k].species == 0) continue;
        // The drifting space debris is kept about 2048 units ahead of the player and
        // collides with nothing: it never stands in the way of a jump.
        if (k >= VEK_DEBRIS_FIRST_SLOT && k <= VEK_DEBRIS_LAST_SLOT) continue;
        int32_t pos[3] = {objects[k].pos[0], objects[k].pos[1], objects[k].pos[2]};
        if (blocks(p, pos, objects[k].species)) return true;
    }
    for (uint16_t k = 0; k < VEK_STATIC_SLOTS; k++) {
        const VekStaticObject& s = staticobjects[k];
        if (s.species == 0) continue;
        // Static positions are stored in coarser units; 256 brings them to the units of the object
        // slots.
        int32_t pos[3] = {s.pos[0] * 256, s.pos[1] * 256, s.pos[2] * 256};
        if (blocks(p, pos, s.species)) return true;
    }
    return false;
}

// The sum is unsigned so that it wraps instead of overflowing a signed value.
void forward(VekObject& p, int32_t amount) { p.pos[1] = (int32_t)((uint32_t)p.pos[1] + (uint32_t)amount); }

// Stage 1. Roll, pitch and heading turn together until roll and pitch are level, then heading
// finishes alone. The clock thresholds are looked at only in a frame that starts fully aligned, so
// a slow turn delays the entry.
void lining_up(uint16_t slot, VekObject& p, int32_t t)
{
    uint16_t heading = p.heading, pitch = p.pitch, roll = p.roll;
    if (roll != 0 || pitch != 0x4000) {
        roll = towards(roll, 0, 20 * t);
        heading = towards(heading, 0, 20 * t);
        pitch = pitch_towards_level(pitch, 20 * t);
    } else if (heading != 0) {
        heading = towards(heading, 0, 20 * t);
    } else if (hyperticks >= HYPER_ENTER) {
        user_checkreplaycamera();
        p.speed = 100;
        // In a replay view the sequence ends here and the tunnel stages are not run.
        if (replayviewmode) {
            hyperspaceflag = 0;
        } else {
            hyperspaceflag = 2;
            msg_messageprintf(169);
        }
    } else if (hyperticks >= HYPER_ALIGNED) {
        hyperabortflag = 0;
        // Tested again in each aligned frame before the entry, so a craft that moves into the path
        // late still cancels the jump.
        if (ahead_blocked(slot)) {
            // The terminal hears of it too: the pilot must press the key again.
            if (!replayviewmode) VekDiagnostics_Log(2, "[FLIGHT] the jump out is blocked: a craft is ahead\n");
            msg_messageprintf(53);
            sound(39);
            hyperspaceflag = 0;
            p.speed = 10;
        }
        forward(p, 1792 * t);
    }
    // Written back on every path, with both dirty flags set so that the orientation is not left
    // stale.
    p.heading = heading, p.pitch = pitch, p.roll = roll;
    p.matrixdirty = 1, p.dirdirty = 1;
    if (slot < VEK_CRAFT_SLOTS) crafts[slot].work_pitch = pitch;
}

// Stage 2, a single frame: it empties the world around the player, scatters the static slots as
// star points and hands over to the tunnel.
void entering(uint16_t slot, VekObject& p)
{
    hyperticks = HYPER_ENTER;
    for (uint16_t k = 0; k < VEK_OBJECT_SLOTS; k++) {
        if (k == slot) continue;
        objects[k].species = 0;
        objects[k].life = 0;
    }
    for (VekStaticObject& s : staticobjects) s.species = 0;
    hyperfgnumber = mission_file_header.group_count;
    mission_file_header.group_count = 0;
    // A fixed seed gives the same scatter for the same window size, and restoring the old one
    // leaves the game's random sequence as it was.
    uint16_t seed = math2_randomseed;
    math2_randomseed = 0x7267;
    for (VekStaticObject& s : staticobjects) {
        s.pos[0] = (int16_t)(math2_fraction(math2_getrandom(), pixelswide) - pixelswide / 2);
        s.pos[1] = (int16_t)(0x100 + ((math2_getrandom() >> 4) & 0x1F));
        s.pos[2] = (int16_t)(math2_fraction(math2_getrandom(), pixelsdeep) - pixelsdeep / 2);
    }
    math2_randomseed = seed;
    hypertemp1 = drawbackdropflag;
    hypertemp2 = drawdebrisflag;
    drawbackdropflag = 0;
    drawdebrisflag = 0;
    hyperstarlength = 0x7E00;
    g_hyperspaceStreakLength = 0x7E00;
    p.pos[0] = p.pos[1] = p.pos[2] = 0;
    fullupdateflag = 1;
    if (VekProfile_UsesVek98Logic()) g_flightInitialTextureCacheFlushPending = 1;
    hyperspaceflag = 3;
    wr16(hyperstardata + HYPERSTAR_FIRST_Y, 0x7E10);
    wr16(hyperstardata + HYPERSTAR_SECOND_Y, 0x7E00);
    sound(48);
    snapshot(p, 0);
}

// Parks the camera at a fixed point; 0xFFFF stands where following later writes the craft's slot.
void outside_view(int32_t x, int32_t y, int32_t z, int16_t heading_offset)
{
    camera.eye[0] = x, camera.eye[1] = y, camera.eye[2] = z;
    camera.follow = 0xFFFF;
    camera.external = 1;
    camera.pitch_offset = -2048;
    camera.heading_offset = heading_offset;
    panelrts_setnewpilotview(18);
}

// Stage 3. The streaks stretch first while the craft stands still, then the craft moves. Outside
// the Vek98 logic the y falls from 32256 to -32256 at 224 a tick, which takes 288 ticks.
void tunnel(VekObject& p, int32_t t, bool vek98)
{
    if (hyperticks < HYPER_TUNNEL) {
        if (vek98) {
            g_hyperspaceStreakLength += (uint32_t)(224 * t);
        } else {
            int16_t y = streak_rule(rd16(hyperstardata + HYPERSTAR_SECOND_Y) - 224 * t);
            wr16(hyperstardata + HYPERSTAR_SECOND_Y, y);
            hyperstarlength = y;
        }
        return;
    }
    forward(p, 224 * t);
    if (!vek98) {
        wr16(hyperstardata + HYPERSTAR_SECOND_Y, kStreakShort);
        wr16(hyperstardata + HYPERSTAR_FIRST_Y, 0x7E10);
    }
    if (hyperticks < HYPER_OUTSIDE) return;
    hyperticks = HYPER_OUTSIDE;
    outside_view(128, -896, 128, -2048);
    p.pos[1] = 0;
    hyperspaceflag = 4;
    // Sound 48 was started by entering and has to end before the outside view begins with 49.
    lolevel_OzStopSound((OzmelSoundId)48);
    sound(49);
    if (p.species == 16) sound(44);
}

void following(uint16_t slot, VekObject& p, int32_t t)
{
    forward(p, 224 * t);
    if (hyperticks < HYPER_FOLLOW) return;
    hyperticks = HYPER_FOLLOW;
    camera.follow = slot;
    camera.external = 0;
    camera.pitch_offset = 0;
    camera.heading_offset = 0;
    panelrts_setnewpilotview(0);
    hyperspaceflag = 5;
    sound(50);
    snapshot(p, 1);
}

// Stage 5. The craft first moves backwards, then the streaks shrink at the rate at which the
// tunnel stretched them.
void slowing(VekObject& p, int32_t t, bool vek98)
{
    if (hyperticks < HYPER_SLOWING) {
        forward(p, -224 * t);
        return;
    }
    if (vek98) {
        // Signed 64-bit arithmetic lets a large step go below zero and be caught by the 0x8200
        // floor instead of wrapping to a huge length.
        int64_t v = (int64_t)g_hyperspaceStreakLength - 224 * t;
        g_hyperspaceStreakLength = (uint32_t)(v < 0x8200 ? 0x8200 : v);
    } else {
        int16_t y = streak_rule(rd16(hyperstardata + HYPERSTAR_SECOND_Y) + 224 * t);
        wr16(hyperstardata + HYPERSTAR_SECOND_Y, y);
        hyperstarlength = y;
    }
    if (hyperticks < HYPER_ARRIVE) return;
    hyperticks = HYPER_ARRIVE;
    outside_view(-128, 896, 128, 30720);
    hyperspaceflag = 6;
    p.pos[1] = (int32_t)((uint32_t)p.pos[1] - 52864u);
    drawbackdropflag = (uint8_t)hypertemp1;
    drawdebrisflag = (uint8_t)hypertemp2;
}

void arriving(VekObject& p, int32_t t)
{
    p.speed = 30;
    if (p.pos[1] < -768) {
        // Eases the craft in: a gap of 14336 or more to y = -768 gives the full 224 a tick, a gap
        // of 6400 gives 100, and under 64 the step is 0.
        int32_t step = (-768 - p.pos[1]) >> 6;
        p.pos[1] += (step < 224 ? step : 224) * t;
    }
    if (p.pos[1] < 1) return;
    mission_file_header.group_count = hyperfgnumber;
    hyperspaceflag = 0;
    camera.external_distance = (int16_t)(camera.external_distance - p.pos[1]);
    p.speed = 0;
    mission.end_state = 2;
    msg_messageprintf(44);
}

}  // namespace

// Runs one stage per frame, chosen by hyperspaceflag; a stage that changes the flag takes effect
// on the next call. The player's object must lie in the objects array, since its slot is found by
// pointer difference.
void anim_dohyperspace(void)
{
    int32_t t = frameticks;
    hyperticks = (uint16_t)(hyperticks + t);
    if (hyperspaceflag > 6 || hyperspaceflag == 0) return;
    if (!pstate.object) return;
    VekObject& p = *pstate.object;
    uint16_t slot = (uint16_t)(pstate.object - objects);
    bool vek98 = VekProfile_UsesVek98Logic();
    switch (hyperspaceflag) {
    case 1: lining_up(slot, p, t); break;
    case 2: entering(slot, p); break;
    case 3: tunnel(p, t, vek98); break;
    case 4: following(slot, p, t); break;
    case 5: slowing(p, t, vek98); break;
    case 6: arriving(p, t); break;
    }
}
