// Flight sound effects: volume by distance from the camera, pan by direction in the
// camera's frame, priority for the player's own sounds; the weapon, gunsight, beam and
// fly-by sounds, and the VEK98 player engine sound.
#include "game/sound/fsfx.h"

#include "game/flight/vek_flight_frame.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/collide.h"
#include "game/flight/create.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "game/render/vek_camera.h"
#include "game/sound/frontend_sound.h"
#include "game/sound/gamesnd.h"
#include "game/sound/vek_engine_sound.h"
#include "game/sound/vek_flight_sound.h"
#include "services/vek_profile.h"

// Turns flight events into engine sounds whose volume, pan and priority follow from the source's
// place relative to the camera. The laser, fly-by, gunsight and beam calls pick a sound id and
// hand it to fsfx_triggersfx, which gets a level from fsfx_calcvolume, lets fsfx_calcpan lower it,
// and decides whether the new sound may replace one already playing under that id. The player's
// engine sound takes a separate path: it is driven by name through the frontend sound calls and
// keeps its rate in step with the throttle.
int32_t g_engineSoundPreviousPlayerSpecies = -1;

namespace {

struct EffectReach {
    uint8_t last_id;
    uint8_t fullvolume;
    uint16_t sounddist;
};
// Rows by their last id, ids 0-50.
const EffectReach k_reach[] = {
    {3, 0, 0},       {6, 72, 8192},    {11, 80, 10240},  {14, 96, 12288}, {15, 72, 8192},
    {17, 80, 10240}, {18, 127, 49152}, {24, 104, 24576}, {25, 72, 8192},  {26, 112, 8192},
    {30, 127, 8192}, {31, 112, 8192},  {32, 96, 8192},   {36, 80, 8192},  {37, 64, 8192},
    {38, 112, 8192}, {39, 96, 8192},   {40, 112, 8192},  {41, 96, 8192},  {50, 112, 8192},
};

// Takes the first row whose last_id is not below the sound, so the rows must stay in ascending
// order: id 20 passes the row ending at 18 and gets the one ending at 24, with 104 and 24576. Ids
// 0 to 3 have level 0 and so never start.
const EffectReach& reach(uint16_t sound)
{
    static const EffectReach k_voice = {255, 112, 8192};
    for (const EffectReach& r : k_reach) {
        if (sound <= r.last_id) {
            return r;
        }
    }
    return k_voice;
}

bool effects_on(void) { return sfxenabled != 0 && inflight_sound_vol != 0; }

bool plays(uint16_t sound) { return lolevel_OzGetParam(sound, OZMEL_PARAM_PLAYING) > 0; }

void stop_if_playing(uint16_t sound)
{
    if (plays(sound)) {
        lolevel_OzStopSound(sound);
    }
}

void start_unless_playing(uint16_t sound)
{
    if (!plays(sound)) {
        fsfx_triggersfx(sound, FSFX_NO_OBJECT);
    }
}

// The source's position: an object's place before this frame's movement, or the world
// position of a static object or waypoint. False for a reference that names neither.
bool source_position(uint16_t object, int32_t out[3])
{
    if (object < VEK_OBJECT_SLOTS) {
        for (int i = 0; i < 3; ++i) {
            out[i] = objects[object].prev_pos[i];
        }
        return true;
    }
    if (object >= VEK_HANDLE_STATIC) {
        // Its answer arrives in the worldloc globals, so working out a static source's sound
        // overwrites what they held.
        create_getworldposition(object, 0);
        out[0] = worldlocx;
        out[1] = worldlocy;
        out[2] = worldlocz;
        return true;
    }
    return false;
}

void offset_from_camera(const int32_t pos[3], int32_t out[3])
{
    for (int i = 0; i < 3; ++i) {
        // Subtracts as unsigned because signed overflow is undefined; coordinates very far apart
        // wrap instead.
        out[i] = (int32_t)((uint32_t)pos[i] - (uint32_t)camera.eye[i]);
    }
}

// A 1.15 dot product narrowed with saturation.
int16_t narrow(int64_t sum)
{
    // Full scale, 0x40000000, would shift down to 32768 and not fit 16 bits, so it is held just
    // below. Half scale, 0x20000000, gives 16384.
    if (sum > 0x3FFFFFFF) {
        return VekProfile_UsesVek98Logic() ? 32767 : 32766;
    }
    if (sum <= -0x40000000LL) {
        return -32766;
    }
    return (int16_t)(sum >> 15);
}

int16_t eye_axis(int32_t a, int32_t b, int32_t c, const int16_t d[3])
{
    // Summed in 64 bits, since three products of 16-bit size can exceed 32 bits before narrow
    // brings them back.
    return narrow((int64_t)c * d[2] + (int64_t)b * d[1] + (int64_t)a * d[0]);
}

int16_t abs16(int16_t v) { return v < 0 ? (int16_t)-v : v; }

uint16_t engine_sound_of(int32_t species)
{
    if (species >= 5 && species <= 9) {
        return VEK_FLIGHT_ENGINE_SOUND_IDLE;
    }
    if (species == 12 || species == 16) {
        return VEK_FLIGHT_ENGINE_SOUND_HEAVY;
    }
    return 0;
}

void stop_named(uint16_t id)
{
    const char* name = VekFlightSound_Name(id);
    if (name != nullptr && FrontendSound_CountPlaying(name) > 0) {
        FrontendSound_StopSoundByName(name);
    }
}

}  // namespace

uint8_t fsfx_fullvolume(uint16_t sound) { return reach(sound).fullvolume; }
uint16_t fsfx_sounddist(uint16_t sound) { return reach(sound).sounddist; }

int32_t fsfx_calcvolume(uint16_t object, uint16_t sound)
{
    const EffectReach& r = reach(sound);
    if (object == FSFX_NO_OBJECT) {
        return r.fullvolume;
    }
    int32_t pos[3], d3[3];
    if (!source_position(object, pos)) {
        return 0;
    }
    offset_from_camera(pos, d3);
    uint32_t d = (uint32_t)collide_roughdistance3d(d3[0], d3[1], d3[2]);
    uint32_t D = r.sounddist;
    uint32_t F = r.fullvolume;
    // Beyond the reference distance the level falls in steps, tested farthest first. For level 112
    // and distance 8192 that is silence from 32768, 14 from 16384 and 28 from 8192. A row with
    // distance 0 always returns here, which keeps the divisor below from being 0.
    if ((d >> 2) >= D) {
        return 0;
    }
    if ((d >> 1) >= D) {
        return (int32_t)(F >> 3);
    }
    if (d >= D) {
        return (int32_t)(F >> 2);
    }
    // Rises in a straight line from a quarter of the level at D to the full level at D/32: for 112
    // and 8192, a distance of 4096 gives 28 + 4096 * 84 / 7936 = 71. Closer than D/32 it
    // overshoots, and level 127 would reach 130 at distance 0, hence the cap.
    uint32_t volume = (F >> 2) + (D - d) * (F - (F >> 2)) / (D - (D >> 5));
    return volume > 127 ? 127 : (int32_t)volume;
}

int32_t fsfx_calcpan(uint16_t object, int32_t* volume)
{
    int32_t pos[3], d3[3];
    if (object == FSFX_NO_OBJECT || !source_position(object, pos)) {
        return 64;
    }
    offset_from_camera(pos, d3);
    // Far sources are still audible: shift the offsets together until each fits 16
    // bits, so the direction is kept.
    while (d3[0] > 32767 || d3[0] < -32768 || d3[1] > 32767 || d3[1] < -32768 || d3[2] > 32767 ||
           d3[2] < -32768) {
        for (int32_t& v : d3) {
            v >>= 1;
        }
    }
    const int16_t d[3] = {(int16_t)d3[0], (int16_t)d3[1], (int16_t)d3[2]};
    int16_t lateral = eye_axis(worldeyeA1, worldeyeB1, worldeyeC1, d);
    int16_t depth = eye_axis(worldeyeA3, worldeyeB3, worldeyeC3, d);
    uint16_t t = trig2_arctan(lateral, depth);
    // True for angles from 0x4000 to 0xC000, the half turn behind the camera. Adding 0x3FFF wraps
    // the front half round to 0x7FFE or less, so one comparison covers both sides.
    if ((uint16_t)(t + 0x3FFF) > 0x7FFE) {
        int16_t vertical = eye_axis(worldeyeA2, worldeyeB2, worldeyeC2, d);
        uint16_t a = trig2_arctan(vertical, depth);
        int16_t u = abs16((int16_t)(uint16_t)(0x8000 - a));
        int16_t w = abs16((int16_t)(uint16_t)(0x8000 - t));
        // Grows from 0 at the side to 64 straight behind, where 0x40 * 0x40 / 64 = 64 takes off
        // 64/128: a volume of 100 drops to 50.
        int16_t k = (int16_t)((int16_t)(((int16_t)(0x4000 - u) >> 8) * ((int16_t)(0x4000 - w) >> 8)) / 64);
        if (volume != nullptr) {
            int16_t v = (int16_t)*volume;
            v = (int16_t)(v - (int16_t)((int16_t)(v * k) / 128));
            *volume = v;
        }
        // Mirrors a rear angle to the front on the same side: 0x6000 becomes 0x2000, and 0x8000,
        // straight behind, becomes 0, the centre.
        t = (uint16_t)(-t - 0x8000);
    }
    // The pan is already full at an eighth of a turn: 0x2000 >> 7 is 64, held to 63, which returns
    // 127. 0x1000 returns 96.
    int32_t step = (int16_t)t >> 7;
    if (step < -64) {
        step = -64;
    } else if (step > 63) {
        step = 63;
    }
    return step + 64;
}

int32_t fsfx_triggersfx(uint16_t sound, uint16_t object)
{
    if (!effects_on() || sound >= VEK_FLIGHT_SOUND_SLOTS || soundhandles[sound] == nullptr) {
        return 0;
    }
    int32_t volume = fsfx_calcvolume(object, sound);
    if (volume == 0) {
        return 0;
    }
    int32_t pan = 64;
    int32_t priority = 126;
    if (object != FSFX_NO_OBJECT) {
        // Has to run before the priority is set, because it may lower the volume that the priority
        // is taken from.
        pan = fsfx_calcpan(object, &volume);
        uint16_t player = pstate.slot;
        // The player's craft and the objects it owns keep priority 126. Other sources get their
        // volume, at most 125, so they cannot cut off a sound of the player's.
        bool own = object == player || (object < VEK_OBJECT_SLOTS && objects[object].owner == player);
        if (!own) {
            priority = volume > 125 ? 125 : volume;
        }
    }
    // A playing sound with a higher priority wins, while one with an equal priority is stopped and
    // started afresh. Placed sounds 42 to 47, which include the fly-bys, are left to finish
    // whatever the priorities.
    if (plays(sound)) {
        if (object != FSFX_NO_OBJECT && sound >= 42 && sound <= 47) {
            return 0;
        }
        if (lolevel_OzGetParam(sound, OZMEL_PARAM_PRIORITY) > priority) {
            return 0;
        }
        lolevel_OzStopSound(sound);
    }
    if (hilevel_OzStartSfx(sound, priority) != 0) {
        return 0;
    }
    lolevel_OzSetParam(sound, OZMEL_PARAM_PRIORITY, priority);
    lolevel_OzSetParam(sound, OZMEL_PARAM_PAN, pan);
    lolevel_OzSetParam(sound, OZMEL_PARAM_VOLUME, volume);
    return 1;
}

void fsfx_triggerlasersfx(uint16_t object)
{
    if (!effects_on() || object >= VEK_OBJECT_SLOTS) {
        return;
    }
    uint8_t species = objects[object].species;
    // Stays 0, meaning no sound, for species outside 137 to 154. The ranges overlap in their
    // results: 137 to 147 give 4 to 14, so 148 shares sound 10 with 143, and 149 shares 11 with
    // 144.
    uint16_t sound = 0;
    if (species >= 137 && species <= 147) {
        sound = (uint16_t)(species - 133);
    } else if (species == 148 || species == 149) {
        sound = (uint16_t)(species - 138);
    } else if (species == 150 || species == 151) {
        sound = (uint16_t)(species - 135);
    } else if (species >= 152 && species <= 154) {
        sound = 17;
    }
    if (sound != 0) {
        fsfx_triggersfx(sound, object);
    }
}

int32_t fsfx_triggergunsightsfx(int32_t mode)
{
    if (!effects_on()) {
        return 0;
    }
    // Starting either tone stops the other, so these two modes need to end only one: 36 if it
    // plays, otherwise 35.
    if (mode == 0 || mode == 1) {
        if (plays(36)) {
            lolevel_OzStopSound(36);
        } else {
            stop_if_playing(35);
        }
    } else if (mode == 3) {
        stop_if_playing(35);
        start_unless_playing(36);
    } else {
        stop_if_playing(36);
        start_unless_playing(35);
    }
    return 1;
}

void fsfx_triggerbeamsfx(uint16_t on)
{
    if (!effects_on()) {
        return;
    }
    // Can be called repeatedly while the beam is on: a tone already playing is not restarted, and
    // the tones swap when bluetarget changes to or from 0xFFFF.
    if (on == 0) {
        stop_if_playing(38);
        stop_if_playing(37);
    } else if (bluetarget == 0xFFFF) {
        stop_if_playing(38);
        start_unless_playing(37);
    } else {
        stop_if_playing(37);
        start_unless_playing(38);
    }
}

void fsfx_checkvekflyby(void)
{
    uint16_t player = pstate.slot;
    if (player >= VEK_OBJECT_SLOTS) {
        return;
    }
    const VekObject& me = objects[player];
    for (int32_t i = 0; i < VEK_CRAFT_SLOTS; ++i) {
        const VekObject& o = objects[i];
        if (i == player || o.species == 0 || o.family != 0 || crafts[i].systems == 0 || o.speed == 0) {
            continue;
        }
        uint16_t sound;
        switch (o.species) {
        case 5: case 6: case 7: case 8: case 9: sound = 42; break;
        case 12: case 16: sound = 43; break;
        case 1: case 4: case 14: case 15: sound = 44; break;
        case 2: sound = 45; break;
        case 3: case 13: sound = 46; break;
        default: continue;
        }
        // This local hides the function reach for the rest of the loop body.
        uint32_t reach = (uint32_t)species_table[o.species].size + 1024;
        uint32_t now = (uint32_t)collide_roughdistance3d((int32_t)((uint32_t)o.pos[0] - (uint32_t)me.pos[0]),
                                                         (int32_t)((uint32_t)o.pos[1] - (uint32_t)me.pos[1]),
                                                         (int32_t)((uint32_t)o.pos[2] - (uint32_t)me.pos[2]));
        uint32_t before = (uint32_t)collide_roughdistance3d(
            (int32_t)((uint32_t)o.prev_pos[0] - (uint32_t)me.prev_pos[0]),
            (int32_t)((uint32_t)o.prev_pos[1] - (uint32_t)me.prev_pos[1]),
            (int32_t)((uint32_t)o.prev_pos[2] - (uint32_t)me.prev_pos[2]));
        // Starts the sound only on the update that crosses the limit inwards. With size 300 the
        // limit is 1324: 1400 before and 1200 now starts it, but 1200 before does not. Both
        // craft's earlier positions are used, so their relative movement counts, whichever of them
        // moves.
        if (now < reach && before >= reach) {
            fsfx_triggersfx(sound, (uint16_t)i);
        }
    }
}

void fsfx_UpdatePlayerEngineSound(void)
{
    if (!VekProfile_UsesVek98Logic() || !sfxenabled || !g_playerEngineSoundUpdateEnabled) {
        return;
    }
    uint16_t slot = pstate.slot;
    int32_t species = slot < VEK_OBJECT_SLOTS ? objects[slot].species : 0;
    uint16_t sound = engine_sound_of(species);
    // With no engine sound to play, the one for the species remembered from an earlier call is
    // stopped. The starting value -1 maps to 0, so nothing is stopped then.
    if (slot >= VEK_OBJECT_SLOTS || mapflag || sound == 0) {
        uint16_t previous = engine_sound_of(g_engineSoundPreviousPlayerSpecies);
        if (previous != 0) {
            stop_named(previous);
        }
        return;
    }
    g_engineSoundPreviousPlayerSpecies = species;
    const VekCraft* craft = pstate.craft;
    if (craft == nullptr || pstate.out == 1 || (craft->systems & 0x40) == 0) {
        stop_named(sound);
        return;
    }
    uint32_t throttle = craft->throttle;
    // The throttle as a 16.16 fraction of 65535, so 65535 gives exactly 65536. The remainder is at
    // most 65534, and its product with 65536 still fits 32 bits.
    uint32_t fraction = ((throttle / 65535) << 16) | ((throttle % 65535) * 65536 / 65535);
    int32_t base = sound == VEK_FLIGHT_ENGINE_SOUND_IDLE ? 5500 : 11000;
    // Full throttle adds 100 steps of 55, taking 5500 to 11000 or 11000 to 16500. Throttle 32767
    // gives 50 steps, so the idle sound runs at 8250.
    int32_t rate = base + (int32_t)(fraction / 655) * 55;
    const VekFlightProfile* profile = VekProfile_Flight();
    int32_t percent = profile != nullptr ? profile->engine_sound_volume : 100;
    // Divides in whole numbers from left to right: a setting of 15 gives 48, and 50 percent of
    // that is 24.
    int32_t volume = ((int32_t)inflight_sound_vol * 48) / 15 * percent / 100;
    const char* name = VekFlightSound_Name(sound);
    if (name == nullptr) {
        return;
    }
    lolevel_OzSetParamByName_vek98(name, OZMEL_PARAM_RATE, rate);
    if (FrontendSound_CountPlaying(name) <= 0) {
        FrontendSound_QueueSound(name, 0, 1, 127, volume, 64, 0);
    } else if (FrontendSound_GetVolume(name) != volume) {
        FrontendSound_SetVolume(name, volume);
    }
}
