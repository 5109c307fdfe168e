/*
 * Puts the game's global state into a known flight for sound tests and back to a quiet default
 * afterwards. The constructor resets the world, the sound tables and the profile, then sets the
 * levels, camera and player; a test can then place objects, load sounds and open the music engine.
 * The rig's vectors own the loaded bytes while soundhandles holds bare pointers into them, so the
 * destructor clears those slots before the game code frees its sounds. The free functions build
 * the Creative Voice data and RXA banks that tests feed in.
 */
#include "game/sound/support/flight_sound_rig.h"

#include "game/flight/vek_flight_frame.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "game/render/vek_camera.h"
#include "game/sound/frontend_sound.h"
#include "game/sound/fsfx.h"
#include "game/sound/gamesnd.h"
#include "game/sound/vek_engine_sound.h"
#include "game/sound/vek_flight_sound.h"
#include "game/sound/vek_music_policy.h"
#include "ozmel/support/voc_builder.h"
#include "ozmel/vek_audio_config.h"
#include "ozmel/vek_audio_output.h"
#include "ravik/support/rxa_builder.h"
#include "services/vek_profile.h"

#include <cstdio>
#include <cstring>

namespace {

NimbraAudioHandle open_fails(int32_t, int32_t, uint32_t, uint64_t, float) { return 0; }
uint64_t write_none(NimbraAudioHandle, const void*, uint64_t) { return 0; }
bool wait_none(NimbraAudioHandle, uint64_t) { return false; }
void stream_none(NimbraAudioHandle) {}
// Opening yields handle 0, so no stream comes up and the other entries do nothing or report zero
// or false.
const VekAudioStreamOps k_no_stream = {open_fails, write_none, wait_none, stream_none, stream_none, stream_none};

void set_edition(int32_t edition)
{
    // Starts from the current profile, so the fields not set here keep their values.
    VekFlightProfile p = *VekProfile_Flight();
    p.flight_edition = (uint32_t)edition;
    p.model_source = 0;
    p.vek98_renderer = 0;
    p.player_engine_sound = edition == 1 ? 1 : 0;
    p.engine_sound_volume = 100;
    VekProfile_SetFlight(&p);
}

void clear_sound_state(void)
{
    // Drops the pointers without freeing them; anything that needs freeing has to go through
    // fsfx_freesfx first.
    std::memset(soundhandles, 0, sizeof(soundhandles));
    std::memset(soundnames, 0, sizeof(soundnames));
    fsfx_reset();
    FrontendSound_Reset();
    VekFlightSound_SetMemory(nullptr);
}

}  // namespace

FlightSoundRig::FlightSoundRig(int32_t edition)
{
    VekAudio_Configure(nullptr);
    // Set before open_engine can run, so the engine finds these operations when it opens.
    VekAudioOutput_SetStreamOps(&k_no_stream);
    frontendflag = 0;
    FlightWorld_Reset();
    clear_sound_state();
    set_edition(edition);
    sfxenabled = 1;
    voiceenabled = 1;
    inflight_sound_vol = 16;
    inflight_speech_vol = 16;
    g_playerEngineSoundUpdateEnabled = edition == 1 ? 1 : 0;
    mapflag = 0;
    bluetarget = 0xFFFF;
    voice_id_a = 0;
    voice_id_b = 0;
    std::memset(&camera, 0, sizeof(camera));
    // 32767 serves as one in this fixed-point matrix, which makes the diagonal the identity.
    worldeyeA1 = 32767, worldeyeA2 = 0, worldeyeA3 = 0;
    worldeyeB1 = 0, worldeyeB2 = 32767, worldeyeB3 = 0;
    worldeyeC1 = 0, worldeyeC2 = 0, worldeyeC3 = 32767;
    playerside = 1;
    pstate.slot = 0;
    pstate.object = &objects[0];
    pstate.craft = &crafts[0];
    pstate.out = 0;
}

FlightSoundRig::~FlightSoundRig()
{
    gamesnd_Close_Pre_Ozmel();
    VekAudioOutput_SetStreamOps(nullptr);
    // The engine is closed by now, so it no longer plays from the rig's bytes. Without this step
    // fsfx_freesfx would free memory that the vectors in sounds own.
    forget();
    fsfx_freesfx();
    // The slots point at the rig's bytes: forget them, never free them.
    clear_sound_state();
    set_edition(0);
    g_playerEngineSoundUpdateEnabled = 0;
    sfxenabled = 0;
    voiceenabled = 0;
    frontendflag = 0;
    digital_exists = 0;
    gamesnd_Reset();
    FlightWorld_Reset();
}

bool FlightSoundRig::open_engine(void)
{
    return gamesnd_Open_Pre_Ozmel() == 1 && oz != nullptr;
}

void FlightSoundRig::place(int32_t slot, uint8_t species, int32_t x, int32_t y, int32_t z)
{
    VekObject& o = objects[slot];
    o.species = species;
    o.family = 0;
    o.side = 1;
    // Equal current and previous positions make the object stand still between frames.
    o.pos[0] = o.prev_pos[0] = x;
    o.pos[1] = o.prev_pos[1] = y;
    o.pos[2] = o.prev_pos[2] = z;
    o.owner = 0xFFFF;
    // Slots from VEK_CRAFT_SLOTS up have no entry in crafts, so their companion is left as it was.
    if (slot < VEK_CRAFT_SLOTS) o.companion = &crafts[slot];
}

void FlightSoundRig::load(const std::vector<int32_t>& ids)
{
    for (int32_t id : ids) {
        // Growing sounds moves the inner vectors but not their heap bytes, so handles stored
        // earlier stay valid. Loading an id twice points its slot at the newer bytes and keeps the
        // older ones.
        sounds.push_back(FlightSound_Voc(44100));
        soundhandles[id] = sounds.back().data();
        char name[24];
        // Id 7 becomes "sfxblast:S007".
        std::snprintf(name, sizeof(name), "sfxblast:S%03d", id);
        std::snprintf(soundnames[id], sizeof(soundnames[id]), "%s", name);
    }
}

void FlightSoundRig::load_range(int32_t first, int32_t last)
{
    std::vector<int32_t> ids;
    // The last id is included; a first above last loads nothing.
    for (int32_t id = first; id <= last; ++id) ids.push_back(id);
    load(ids);
}

void FlightSoundRig::forget(void)
{
    for (void*& slot : soundhandles) {
        for (const std::vector<uint8_t>& bytes : sounds) {
            if (slot == bytes.data()) slot = nullptr;
        }
    }
}

int32_t FlightSoundRig::plays(int32_t id) const { return lolevel_OzGetParam((OzmelSoundId)id, 0x100); }

int32_t FlightSoundRig::param(int32_t id, int32_t parameter) const
{
    return lolevel_OzGetParam((OzmelSoundId)id, parameter);
}

std::vector<uint8_t> FlightSound_Voc(size_t frames)
{
    // Time constant 165 means 1000000 / (256 - 165), about 10989 Hz, so the 44100 frames used by
    // load last about four seconds. Sample 0x90 lies off the 0x80 midpoint, so the sound is not
    // silence.
    return VocBuilder().sound(165, std::vector<uint8_t>(frames, 0x90)).terminator().build();
}

std::vector<uint8_t> FlightSound_Bank(const std::vector<FlightSoundEntry>& entries)
{
    RxaBuilder builder;
    for (const FlightSoundEntry& e : entries) builder.add("VOC ", e.name, e.data);
    return builder.build();
}

std::vector<uint8_t> FlightSound_NumberedBank(int32_t n)
{
    std::vector<FlightSoundEntry> entries;
    for (int32_t i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "E%03d", i);
        // Each entry is one sample longer than the one before (16, 17, 18...), so lengths tell
        // entries apart.
        entries.push_back({name, FlightSound_Voc(16 + i)});
    }
    return FlightSound_Bank(entries);
}
