/*
 * Chooses the flight music in two separate ways. vek_updatemusic looks at the mission and the
 * craft around the player, turns that into a state and an attribute, and passes both to the music
 * script. vek_updatemusic_vek98 plays CD tracks instead and counts down the milliseconds left to
 * know when to start the next one. VekFlightMusic_StartCd sets up that countdown at a random point
 * of the flight track. entercombatflag links the script music to the rest of the flight: it is set
 * here once an enemy comes near and is cleared by VekFlightFrame_Reset.
 */
#include "game/flight/vek_flight_music.h"

#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/math2.h"
#include "game/flight/pai.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/sound/cdaudio.h"
#include "game/sound/fmusic.h"
#include "game/sound/fscript.h"
#include "game/sound/gamesnd.h"
#include "game/sound/vek_music_policy.h"

int32_t lastmusicstate;
int32_t lastmusicattribute;

// Read in pairs with the seconds below, giving starting points of 0:00, 4:01, 8:40 and 12:52.
const uint8_t cdmusic_start_min[4] = {0, 4, 8, 12};
const uint8_t cdmusic_start_sec[4] = {0, 1, 40, 52};
int32_t cdmusic_remaining_ms;
uint32_t cdmusic_last_ms;
uint8_t cdmusic_kind;
uint8_t cdmusic_event_latch;

namespace {

enum : int32_t {
    kMusicCheckTicks = 59,
    kFlightTrack = 2,
    kGoalsTrack = 3,
    kFailedTrack = 4,
    kNearCombat = 0x20000,
    kNearCombatEntered = 0x40000,
};

struct Situation {
    int32_t side_count[VEK_SIDES];
    int32_t enemy = -1;        // nearest enemy craft slot
    int32_t enemy_distance = 0;
};

int32_t genus_weight(uint8_t genus)
{
    if (genus == 4 || genus == 5) return 4;
    if (genus == 1 || genus == 3) return 2;
    return 1;
}

// Differences wrap as the 32-bit world coordinates do.
int32_t delta(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

// Adds up the weighted strength of each side and finds the nearest enemy. Without a live player
// craft the sides are still counted, but enemy stays at -1.
Situation survey(void)
{
    Situation s{};
    const bool have_player = pstate.slot < VEK_CRAFT_SLOTS && objects[pstate.slot].species != 0;
    const VekObject* player = have_player ? &objects[pstate.slot] : nullptr;
    for (int32_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) {
        const VekObject& o = objects[slot];
        if (o.species == 0) continue;
        if (o.side < VEK_SIDES) s.side_count[o.side] += genus_weight(o.genus);
        // An enemy is a craft of another side with at least one system working. A craft with none
        // still counts towards its side's strength.
        if (!player || o.side == player->side || crafts[slot].systems == 0) continue;
        int32_t d = pai_roughdistance(delta(o.pos[0], player->pos[0]), delta(o.pos[1], player->pos[1]),
                                      delta(o.pos[2], player->pos[2]));
        // Heavier kinds count as nearer than they are: a craft of genus 4 at 80000 units is
        // treated as if it were at 20000.
        if (o.genus == 3) d /= 2;
        else if (o.genus == 4 || o.genus == 5) d /= 4;
        if (s.enemy < 0 || d < s.enemy_distance) {
            s.enemy = slot;
            s.enemy_distance = d;
        }
    }
    return s;
}

bool guided_projectile_on_player(void)
{
    for (int32_t slot = 48; slot < 80; ++slot) {
        if (objects[slot].species == 0) continue;
        const VekMover& m = warheads[slot - VEK_MOVER_FIRST_SLOT];
        if (m.guidance != 0 && m.target == pstate.slot) return true;
    }
    return false;
}

// More than 3 groups with a group goal in the set, all but one of them met.
bool goals_nearly_done(int32_t set)
{
    int32_t with_goal = 0;
    int32_t met = 0;
    for (int32_t g = 0; g < VEK_FLIGHT_GROUPS; ++g) {
        const uint8_t state = mission.group_goal[set][g];
        if (state == 0) continue;
        ++with_goal;
        if (state == 1) ++met;
    }
    // Five groups with a goal and four met give true. Three groups, or all goals met, give false.
    return with_goal > 3 && met == with_goal - 1;
}

bool hostile_side(int32_t side)
{
    if (side == 0 || side == 4) return true;
    // For these sides the first character of the side name works as a flag, '1' meaning hostile.
    // Side 1 is never counted as hostile.
    if (side == 2 || side == 3 || side == 5) return mission_file_header.body.side_names[side - 2][0] == '1';
    return false;
}

// The mood of the fight once combat is entered, from the nearest enemy's distance,
// the goals and the balance of the sides.
int32_t combat_state(const Situation& s)
{
    // The tests run from most to least urgent, and the first match decides. s.enemy has to be a
    // valid slot, because it is used as an index below.
    if (guided_projectile_on_player()) return 8;
    if (s.enemy_distance > 65536) {
        if (s.side_count[0] > 0) return 3;
        if (s.side_count[4] > 0) return 5;
        return 4;
    }
    if (goals_nearly_done(0) || goals_nearly_done(1)) return 9;
    const uint8_t enemy_genus = objects[s.enemy].genus;
    if ((enemy_genus == 4 || enemy_genus == 5) && s.enemy_distance <= 32767) return 8;
    int32_t hostile = 0;
    for (int32_t side = 0; side < VEK_SIDES; ++side) {
        if (hostile_side(side)) hostile += s.side_count[side];
    }
    const uint8_t own_side = objects[pstate.slot].side;
    const int32_t own = own_side < VEK_SIDES ? s.side_count[own_side] : 0;
    // 0xE000 out of 0x10000 is seven eighths. Against a hostile strength of 16, an own strength of
    // 14 or more gives state 7, 8 to 13 gives 6, and less gives 8.
    if (own >= hostile || own >= (int32_t)(((int64_t)hostile * 0xE000) >> 16)) return 7;
    if (own >= hostile / 2) return 6;
    return 8;
}

void choose_state(int32_t* state, int32_t* attribute)
{
    *attribute = 0;
    if (mission.training) {
        *state = 8;
        // The last 20 seconds of a training run keep state 8, however many gates remain.
        if (timeleft.minutes * 60 + timeleft.seconds >= 20) {
            if (mission.gates_remaining < 2) *state = 9;
            else if (mission.gates_remaining == 2) *state = 7;
            else *state = 6;
        }
        return;
    }
    if (mission.goal_set_state[0] == 2) {
        *state = 10;
        return;
    }
    if (timers[11] != 0 || timers[12] != 0) {
        *state = 11;
        return;
    }
    const Situation s = survey();
    if (s.enemy < 0) {
        *state = mission.goal_set_state[0] == 1 ? 11 : entercombatflag ? 2 : 1;
        return;
    }
    // Once combat has been entered the limit doubles, so an enemy drifting back across the first
    // limit does not switch the music straight back.
    const int32_t near = entercombatflag ? kNearCombatEntered : kNearCombat;
    if (s.enemy_distance > near) {
        *state = 1;
        // The attribute rises as the enemy closes in. Before combat, at 200000 units, it is 5 -
        // 68928/32768 = 3; just outside the limit it is 5.
        const int32_t a = 5 - (s.enemy_distance - near) / 32768;
        *attribute = a < 0 ? 0 : a > 5 ? 5 : a;
        return;
    }
    entercombatflag = 1;
    *state = combat_state(s);
}

void play_cd_track(int32_t track)
{
    cdaudio_Play_Track(track, 0, 0);
    cdmusic_remaining_ms = (int32_t)cdaudio_Track_Length_Ms(track);
    cdmusic_kind = (uint8_t)track;
}

}  // namespace

void vek_updatemusic(void)
{
    if (!musicenabled || music_buffer == nullptr || num_music == 0 || timers[1] != 0) return;
    // Holds off the next choice until vek_updatetime has counted this timer down to 0, so the
    // survey does not run on each frame.
    timers[1] = kMusicCheckTicks;
    int32_t state = 0;
    int32_t attribute = 0;
    choose_state(&state, &attribute);
    lastmusicstate = state;
    lastmusicattribute = attribute;
    fscript_MsSetState(state);
    fscript_MsSetAttribute(0, attribute);
    fscript_MsRefreshScript();
}

void vek_updatemusic_vek98(void)
{
    const uint32_t now = VekMusicPolicy_NowMs();
    // Unsigned subtraction gives the right interval even when the millisecond counter wraps.
    const uint32_t elapsed = now - cdmusic_last_ms;
    cdmusic_last_ms = now;
    if (inflight_music_vol == 0 || !musicenabled) {
        cdaudio_Stop_Track();
        // With nothing left to play, the flight track starts from its beginning once the music is
        // turned on again.
        cdmusic_remaining_ms = 0;
        return;
    }
    // An event can interrupt only the flight track, and the latch allows that once until it is
    // cleared. When the event track runs out, the flight track returns. Failure is tested first
    // and wins over the timers.
    if (cdmusic_kind == kFlightTrack && !cdmusic_event_latch) {
        int32_t event = 0;
        if (mission.global_goal[0] == 2) event = kFailedTrack;
        else if (timers[11] != 0 || timers[12] != 0) event = kGoalsTrack;
        if (event != 0) {
            play_cd_track(event);
            cdmusic_event_latch = 1;
            return;
        }
    }
    cdmusic_remaining_ms = (int32_t)((uint32_t)cdmusic_remaining_ms - elapsed);
    if (cdmusic_remaining_ms <= 0) play_cd_track(kFlightTrack);
}

bool VekFlightMusic_StartCd(void)
{
    cdmusic_event_latch = 0;
    if (cdaudio_Open_Device() == 0) {
        // The longest possible countdown, about 24 days, keeps the update from trying to play a
        // track without a device. Kind 0 also shuts off the event switch.
        cdmusic_remaining_ms = 2147483647;
        cdmusic_kind = 0;
        return false;
    }
    const uint16_t r = math2_getrandomalt();
    gamesnd_Set_CD_Volume(inflight_music_vol);
    const int32_t minute = cdmusic_start_min[r & 3];
    const int32_t second = cdmusic_start_sec[r & 3];
    cdaudio_Play_Track(kFlightTrack, minute, second);
    // Takes off the part of the track that was skipped: a start at 4:01 removes 241000 ms. If the
    // track is shorter than that, the result is not positive and the next update starts it from
    // the beginning.
    cdmusic_remaining_ms = (int32_t)cdaudio_Track_Length_Ms(kFlightTrack) - (minute * 60 + second) * 1000;
    cdmusic_last_ms = VekMusicPolicy_NowMs();
    cdmusic_kind = kFlightTrack;
    return true;
}

// Has to run before VekFlightMusic_StartCd, not after it, or it would wipe the remaining time of
// the track just started.
void VekFlightMusic_Reset(void)
{
    lastmusicstate = 0;
    lastmusicattribute = 0;
    cdmusic_remaining_ms = 0;
    cdmusic_last_ms = 0;
    cdmusic_kind = 0;
    cdmusic_event_latch = 0;
}
