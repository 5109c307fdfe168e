/*
 * Keeps one in-memory copy of the option record and moves it between three forms: the file's
 * bytes, the struct and the flight's global variables. Whatever reads the record first goes
 * through a lazy load, so callers need no set order. Bytes from the file or from the options room
 * pass through one clamping routine before they reach the record. Changes stay in memory until a
 * flush writes them. Audio is pushed from the volume globals rather than from the record, so the
 * globals have to be set first.
 */
#include "app/vek_inflight_options.h"

#include "game/cockpit/replay.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_palette_cycle.h"
#include "game/render/vek_render_detail.h"
#include "game/sound/gamesnd.h"
#include "game/sound/vek_music_policy.h"
#include "ozmel/ozmel.h"
#include "platform/nimbra_log.h"
#include "services/vek_storage.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kFileName = "options.cfg";

// Per byte: the default, the highest value kept and what a byte above it becomes.
struct FieldRange {
    uint8_t fallback_default;
    uint8_t max;
    uint8_t above;
};

// The row number is the byte's position in the file. from_bytes, VekInflightOptions_Encode and the
// literal indexes 8, 9 and 10 in VekInflightOptions_Set rely on this order, so a row cannot be
// moved alone.
const FieldRange kFields[VEK_INFLIGHT_OPTIONS_SIZE] = {
    {1, 1, 1},    // Gouraud shading
    {2, 2, 2},    // ship detail
    {3, 3, 3},    // starship detail
    {1, 1, 1},    // markings
    {1, 1, 1},    // backdrops
    {1, 1, 1},    // debris
    {1, 1, 1},    // palette cycling
    {1, 1, 1},    // star detail
    {1, 1, 1},    // collision
    {0, 1, 0},    // invulnerable: a bad byte means off
    {0, 1, 0},    // unlimited ammunition: likewise
    {16, 16, 16}, // sound volume
    {16, 16, 16}, // music volume
    {16, 16, 16}, // speech volume
};

struct State {
    VekInflightOptions record;
    uint8_t loaded;
};

State s_state;

// With the table above, a 7 for collision (index 8) becomes 1, while a 7 for invulnerable (index
// 9) becomes 0.
uint8_t clamp_field(size_t index, uint8_t value)
{
    return value > kFields[index].max ? kFields[index].above : value;
}

// Reads all 14 bytes, so a shorter buffer has to be padded first, as VekInflightOptions_Decode
// does.
void from_bytes(const uint8_t bytes[VEK_INFLIGHT_OPTIONS_SIZE], VekInflightOptions* o)
{
    uint8_t b[VEK_INFLIGHT_OPTIONS_SIZE];
    for (size_t i = 0; i < VEK_INFLIGHT_OPTIONS_SIZE; ++i) b[i] = clamp_field(i, bytes[i]);
    o->gouraud = b[0];
    o->ship_detail = b[1];
    o->starship_detail = b[2];
    o->markings = b[3];
    o->backdrops = b[4];
    o->debris = b[5];
    o->palette_cycling = b[6];
    o->star_detail = b[7];
    o->collision = b[8];
    o->invulnerable = b[9];
    o->unlimited = b[10];
    o->sound_volume = b[11];
    o->music_volume = b[12];
    o->speech_volume = b[13];
}

void load_if_needed(void)
{
    if (s_state.loaded) return;
    uint8_t bytes[VEK_INFLIGHT_OPTIONS_SIZE];
    size_t count = 0;
    NimbraVfsFile* file = VekStorage_Open(VEK_STORAGE_USER, kFileName, "rb");
    if (file) {
        count = VekStorage_Read(bytes, 1, sizeof(bytes), file);
        VekStorage_Close(file);
    }
    // The bytes past count are uninitialised; Decode replaces them with defaults without reading
    // them. A file that did not open leaves count at 0 and so yields all defaults.
    VekInflightOptions_Decode(bytes, count, &s_state.record);
    // Set whether or not a file was found, so an absent file is not looked for again until a
    // reset.
    s_state.loaded = 1;
}

// Stretches the 0..16 level to 0..127: 0 stays 0, 1 gives 7, 8 gives 63 and 16 gives 127.
int32_t engine_volume(uint8_t level) { return level > 0 ? level * 8 - 1 : 0; }

// The six values the settings window owns, into the flight's globals.
void apply_switches_and_volumes(const VekInflightOptions& r)
{
    inflight_collision = r.collision;
    inflight_invulnerable = r.invulnerable;
    inflight_unlimited = r.unlimited;
    inflight_sound_vol = r.sound_volume;
    inflight_music_vol = r.music_volume;
    inflight_speech_vol = r.speech_volume;
    // Zero only when sound and speech are both silent; the largest sum, 16 + 16 = 32, fits the
    // byte.
    soundvolflag = (uint8_t)(r.sound_volume + r.speech_volume);
    musicvolflag = r.music_volume;
    cheatingflag |= (uint8_t)(r.invulnerable | r.unlimited);
}

} // namespace

void VekInflightOptions_Decode(const uint8_t* data, size_t size, VekInflightOptions* out)
{
    if (!out) return;
    uint8_t bytes[VEK_INFLIGHT_OPTIONS_SIZE];
    // Each byte falls back on its own: an 11-byte file supplies the first eleven fields, and the
    // three volumes become 16.
    for (size_t i = 0; i < VEK_INFLIGHT_OPTIONS_SIZE; ++i)
        bytes[i] = data && i < size ? data[i] : kFields[i].fallback_default;
    from_bytes(bytes, out);
}

// Writes the fields as they are, without clamping; the order must mirror from_bytes or a saved
// file would load into the wrong fields.
void VekInflightOptions_Encode(const VekInflightOptions* o, uint8_t out[VEK_INFLIGHT_OPTIONS_SIZE])
{
    out[0] = o->gouraud;
    out[1] = o->ship_detail;
    out[2] = o->starship_detail;
    out[3] = o->markings;
    out[4] = o->backdrops;
    out[5] = o->debris;
    out[6] = o->palette_cycling;
    out[7] = o->star_detail;
    out[8] = o->collision;
    out[9] = o->invulnerable;
    out[10] = o->unlimited;
    out[11] = o->sound_volume;
    out[12] = o->music_volume;
    out[13] = o->speech_volume;
}

// The zeroed record is not the default one, since its volumes would be silent; the cleared loaded
// flag makes the next use read the file first. Unsaved changes are lost.
void VekInflightOptions_Reset(void) { memset(&s_state, 0, sizeof(s_state)); }

void VekInflightOptions_Load(void) { load_if_needed(); }

namespace {
void apply(void)
{
    load_if_needed();
    const VekInflightOptions& r = s_state.record;
    gouraudflag = (uint8_t)(r.gouraud * 64);
    // Ship detail 0, 1, 2 gives 1, 0, -1 here, then 8, 12, 16 polygons, then 4095, 8191, 16383,
    // which still fits int16_t.
    shipdetailvalue = (int16_t)(1 - r.ship_detail);
    shipdetailpolycnt = (int16_t)(r.ship_detail * 4 + 8);
    starshipexplodetail = (int16_t)((4096 << r.ship_detail) - 1);
    starshipdetail = (int16_t)(r.starship_detail + 1);
    drawmarkingsflag = r.markings;
    drawbackdropflag = r.backdrops;
    drawdebrisflag = r.debris;
    palette_cycle_user = r.palette_cycling;
    // Runs downward: star detail 0 gives 2 and 1 gives 1, while hyperspacedetail rises from 25 to
    // 50.
    stardetaillevel = (int16_t)(2 - r.star_detail);
    hyperspacedetail = (int16_t)(r.star_detail * 25 + 25);
    apply_switches_and_volumes(r);
    // Has to follow the line above, because it reads the volume globals set there.
    VekInflightOptions_ApplyAudio();
}
} // namespace

void VekInflightOptions_FillGameShell(VekGameShell* shell)
{
    shell->apply_inflight_options = apply;
    shell->store_inflight_options = VekInflightOptions_StoreLegacy;
    shell->save_inflight_options = VekInflightOptions_Flush;
}

void VekInflightOptions_ApplyAudio(void)
{
    // The engine refuses what it cannot take; the levels stay as they are.
    ozmel_set_sfx_vol(oz, engine_volume(inflight_sound_vol));
    ozmel_set_voice_vol(oz, engine_volume(inflight_speech_vol));
    ozmel_set_music_vol(oz, engine_volume(inflight_music_vol));
    // The CD volume takes the plain 0..16 level, without the engine's scaling.
    if (VekMusicPolicy_UsesVek98()) gamesnd_Set_CD_Volume(inflight_music_vol);
}

void VekInflightOptions_Get(VekInflightSettings* out)
{
    if (!out) return;
    load_if_needed();
    const VekInflightOptions& r = s_state.record;
    out->collision = r.collision ? 1 : 0;
    out->invulnerable = r.invulnerable ? 1 : 0;
    out->unlimited = r.unlimited ? 1 : 0;
    out->sound_volume = r.sound_volume;
    out->music_volume = r.music_volume;
    out->speech_volume = r.speech_volume;
}

bool VekInflightOptions_Set(const VekInflightSettings* settings)
{
    // Checked before anything is touched, so one bad volume rejects the whole call, whereas a bad
    // switch is merely clamped.
    if (!settings || settings->sound_volume > VEK_INFLIGHT_VOLUME_MAX ||
        settings->music_volume > VEK_INFLIGHT_VOLUME_MAX || settings->speech_volume > VEK_INFLIGHT_VOLUME_MAX)
        return false;
    load_if_needed();
    VekInflightOptions& r = s_state.record;
    r.collision = clamp_field(8, settings->collision);
    r.invulnerable = clamp_field(9, settings->invulnerable);
    r.unlimited = clamp_field(10, settings->unlimited);
    r.sound_volume = settings->sound_volume;
    r.music_volume = settings->music_volume;
    r.speech_volume = settings->speech_volume;
    // Outside a running flight only the record changes; the globals follow when the shell's apply
    // call next runs.
    if (maingameflag != 0 && replayviewmode == 0) {
        apply_switches_and_volumes(r);
        VekInflightOptions_ApplyAudio();
    }
    return true;
}

bool VekInflightOptions_Flush(char* message, size_t size)
{
    // Without this, a flush before first use would overwrite the file with a zeroed record.
    load_if_needed();
    uint8_t bytes[VEK_INFLIGHT_OPTIONS_SIZE];
    VekInflightOptions_Encode(&s_state.record, bytes);
    if (VekStorage_WriteAllAtomic(VEK_STORAGE_USER, kFileName, bytes, sizeof(bytes)) != 0) {
        if (message && size) snprintf(message, size, "could not save in-flight options (%s)", Nimbra_GetError());
        return false;
    }
    return true;
}

void VekInflightOptions_StoreLegacy(const uint8_t bytes[VEK_INFLIGHT_OPTIONS_SIZE])
{
    if (!bytes) return;
    from_bytes(bytes, &s_state.record);
    // Every field was just replaced, so no load is needed; without the flag the next
    // load_if_needed would put the file's values over the edited ones.
    s_state.loaded = 1;
}
