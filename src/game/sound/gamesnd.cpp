/*
 * Passes the game's sound calls to the engine through the shared session oz, and supplies the
 * engine with sample bytes through gamesnd_GetSoundAddr, which is registered when the session
 * opens. The value of frontendflag decides what a sound id means: at 1 it is the address of a
 * frontend record, at 2 it has no data, and otherwise it is a flight slot or a music entry.
 * Frontend bytes are checked before use and the verdict is remembered. Leaving a mode stops and
 * unloads its sounds before the flag changes, and file-list callbacks are swapped while the engine
 * is paused.
 */
#include "game/sound/gamesnd.h"

#include "game/frontend/soundext.h"
#include "game/sound/cdaudio.h"
#include "game/sound/fmusic.h"
#include "game/sound/fsfx.h"
#include "game/sound/vek_ozmel_session.h"
#include "ozmel/oz_files.h"
#include "ravik/xmem.h"
#include "ravik/xsound.h"
#include "services/vek_diagnostics.h"

#include <cstring>

int16_t frontendflag;
int16_t digital_exists;

// Indexed by opcode, one letter per argument: 's' is a sound id kept at 64 bits, 'i' a 32-bit
// integer. An empty string means build_command refuses the opcode.
const char* const command_arguments[VEK_COMMAND_FORMATS] = {
    "", "", "", "", "", "", "", "", "s", "s", "", "", "sii", "", "siii", "si",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "",
};

namespace {

// Must match the last index of command_arguments. lolevel_OzSetTrigger takes anything larger as
// the address of a game function.
constexpr int64_t k_last_opcode = 29;
constexpr int k_arg_slots = 10;

// Frontend sounds whose bytes were checked against their sizes, most recent first out
// when full. A record is known by its address, handle and size together.
struct CheckedSound {
    const RavikSound* record;
    RavikHandle handle;
    int32_t size;
    bool whole;
};
constexpr int k_checked_capacity = 64;
CheckedSound s_checked[k_checked_capacity];
int s_checked_count;
int s_checked_next;

bool sound_is_whole(const RavikSound* record, const void* bytes)
{
    for (int i = 0; i < s_checked_count; ++i) {
        const CheckedSound& c = s_checked[i];
        // Handle and size are compared as well as the address, so a record reused for other data
        // is checked afresh.
        if (c.record == record && c.handle == record->data && c.size == record->data_size) {
            return c.whole;
        }
    }
    uint32_t held = xmemhdl_Get_Handle_Size(record->data);
    // The order matters: the size must be positive and fit in the memory held before the bytes are
    // examined, or the check could read past the block.
    bool whole = record->data_size > 0 && (uint32_t)record->data_size <= held &&
                 OzFiles_CheckSoundBytes(bytes, (size_t)record->data_size) == 0;
    if (!whole) {
        VekDiagnostics_Log(1, "GAMESND: sound \"%.8s\" is damaged and is not played; copy the installation from its disc again\n", record->name);
    }
    s_checked[s_checked_next] = {record, record->data, record->data_size, whole};
    // Places are reused in a ring. The 65th sound overwrites index 0, and a sound pushed out this
    // way is checked, and if damaged reported, again at its next use.
    s_checked_next = (s_checked_next + 1) % k_checked_capacity;
    if (s_checked_count < k_checked_capacity) {
        ++s_checked_count;
    }
    return whole;
}

// A frontend sound already refused as damaged is not handed to the engine: the refusal
// was reported once when its bytes were checked, and the engine would report the
// missing bytes as an error at every start.
bool refused_as_damaged(OzmelSoundId sound)
{
    // Only in frontend mode is the id an address. In the other modes it is a plain number and must
    // not be dereferenced.
    if (frontendflag != 1) {
        return false;
    }
    const auto* record = reinterpret_cast<const RavikSound*>(sound);
    if (record == nullptr || record->data == 0) {
        return false;
    }
    void* bytes = xmemhdl_Lock_Handle(record->data);
    xmemhdl_Unlock_Handle(record->data);
    // Bytes that cannot be locked do not count as damaged here; gamesnd_GetSoundAddr answers null
    // for them.
    return bytes != nullptr && !sound_is_whole(record, bytes);
}

// Fills a command record from the opcode's format. False for an opcode without one.
bool build_command(int64_t opcode, const int64_t* args, int32_t count, OzmelCommand* out)
{
    // Clearing the record first leaves each slot the format does not fill at zero.
    std::memset(out, 0, sizeof(*out));
    if (opcode < 0 || opcode > k_last_opcode) {
        return false;
    }
    const char* format = command_arguments[opcode];
    if (format[0] == '\0') {
        return false;
    }
    out->opcode = (uint64_t)opcode;
    for (int i = 0; format[i] != '\0' && i < k_arg_slots; ++i) {
        int64_t v = args != nullptr && i < count ? args[i] : 0;
        // A sound id may be an address and needs all 64 bits. Integers are cut to 32 bits and
        // sign-extended, so 0xFFFFFFFF arrives as -1. Arguments beyond count are taken as 0.
        out->args[i] = format[i] == 's' ? (uint64_t)v : (uint64_t)(int64_t)(int32_t)v;
    }
    return true;
}

void* load_flight_music(const char* name)
{
    return reinterpret_cast<void*>((uintptr_t)(intptr_t)VekOzmel_LoadFlightMusic(name));
}

void unload_flight_music(void*)
{
    VekOzmel_UnloadFlightMusic();
}

// The sound is started first and then put in its volume group. A result of -1 can also mean that
// it started but the group was not set, so it does not prove silence.
int start_in_group(OzmelSoundId sound, int32_t priority, int32_t group)
{
    if (oz == nullptr || refused_as_damaged(sound) || ozmel_start_sound(oz, sound, priority) != 0) {
        return -1;
    }
    return ozmel_set_param(oz, sound, OZMEL_PARAM_GROUP, group) == 0 ? 0 : -1;
}

int set_group(int32_t group, int32_t volume)
{
    // Without a session the volume is dropped, yet the caller still gets 0.
    if (oz != nullptr) {
        ozmel_set_group_volume(oz, group, volume);
    }
    return 0;
}

int get_group(int32_t group)
{
    // A volume of -1 asks for the group's current level instead of setting one.
    return oz != nullptr ? ozmel_set_group_volume(oz, group, -1) : -1;
}

// Silence and no sound data until the next mode.
void drop_sounds(void)
{
    lolevel_OzStopAllSounds();
    filelist_OzUnloadAll();
    lolevel_OzClearTrigger(OZMEL_SOUND_ALL, -1, -1);
    // Set last, so that gamesnd_GetSoundAddr still resolves ids under the old mode while the
    // sounds are being stopped and unloaded.
    frontendflag = 2;
}

}  // namespace

// The engine reaches game callbacks through this one function. lolevel_OzSetTrigger stores the
// game function's address in the first argument slot, which arrives here as function. The unnamed
// parameters make up the marker plus ten slots of a command.
int64_t call_game_callback(int64_t marker, uint64_t function, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                           uint64_t, uint64_t, uint64_t, uint64_t)
{
    auto fn = reinterpret_cast<VekGameTriggerFn>((uintptr_t)function);
    return fn != nullptr ? fn((int32_t)marker) : 0;
}

// ---- Low level ----

int lolevel_OzPause(void) { return oz != nullptr ? ozmel_pause(oz) : -1; }
int lolevel_OzResume(void) { return oz != nullptr ? ozmel_resume(oz) : -1; }
int lolevel_OzSetGroupVol(int32_t group, int32_t volume)
{
    return oz != nullptr ? ozmel_set_group_volume(oz, group, volume) : -1;
}
int lolevel_OzStartSound(OzmelSoundId sound, int32_t priority)
{
    // A sound refused as damaged gives -1, the same answer as having no session, and the engine is
    // not asked.
    return oz != nullptr && !refused_as_damaged(sound) ? ozmel_start_sound(oz, sound, priority) : -1;
}
int lolevel_OzStopSound(OzmelSoundId sound) { return oz != nullptr ? ozmel_stop_sound(oz, sound) : -1; }
int lolevel_OzStopAllSounds(void) { return oz != nullptr ? ozmel_stop_all_sounds(oz) : -1; }
OzmelSoundId lolevel_OzGetNextSound(OzmelSoundId sound)
{
    return oz != nullptr ? ozmel_next_sound(oz, sound) : ~(OzmelSoundId)0;
}
int lolevel_OzSetParam(OzmelSoundId sound, int32_t param, int32_t value)
{
    return oz != nullptr ? ozmel_set_param(oz, sound, param, value) : -1;
}
int lolevel_OzGetParam(OzmelSoundId sound, int32_t param)
{
    return oz != nullptr ? ozmel_get_param(oz, sound, param) : -1;
}
int lolevel_OzFadeParam(OzmelSoundId sound, int32_t param, int32_t target, int32_t ticks)
{
    return oz != nullptr ? ozmel_fade_param(oz, sound, param, target, ticks) : -1;
}
int lolevel_OzSetHook(OzmelSoundId sound, int32_t hook)
{
    return oz != nullptr ? ozmel_set_hook(oz, sound, hook) : -1;
}
int lolevel_OzJumpMidi(OzmelSoundId sound, int32_t chunk, int32_t measure, int32_t beat, int32_t tick,
                       int32_t sustain)
{
    return oz != nullptr ? ozmel_midi_jump(oz, sound, chunk, measure, beat, tick, sustain) : -1;
}
int lolevel_OzScanMidi(OzmelSoundId sound, int32_t chunk, int32_t measure, int32_t beat, int32_t tick)
{
    return oz != nullptr ? ozmel_midi_scan(oz, sound, chunk, measure, beat, tick) : -1;
}
int lolevel_OzShareParts(OzmelSoundId sound, OzmelSoundId other)
{
    return oz != nullptr ? ozmel_share_parts(oz, sound, other) : -1;
}
int lolevel_OzCheckTrigger(OzmelSoundId sound, int32_t marker, int64_t opcode)
{
    // Function addresses lie above the last opcode and are turned away here. Negative values pass;
    // drop_sounds clears triggers with -1.
    if (oz == nullptr || opcode > k_last_opcode) {
        return -1;
    }
    return ozmel_check_trigger(oz, sound, marker, opcode);
}
int lolevel_OzClearTrigger(OzmelSoundId sound, int32_t marker, int64_t opcode)
{
    if (oz == nullptr || opcode > k_last_opcode) {
        return -1;
    }
    return ozmel_clear_trigger(oz, sound, marker, opcode);
}

int lolevel_OzSetTrigger(OzmelSoundId sound, int32_t marker, int64_t opcode, const int64_t* args, int32_t count)
{
    OzmelCommand command;
    // The caller's args and count are ignored for a game function: it receives only the marker.
    // Smaller opcodes need a format in the table, or the trigger is refused.
    if (opcode > k_last_opcode) {
        std::memset(&command, 0, sizeof(command));
        command.opcode = (uint64_t)reinterpret_cast<uintptr_t>(&call_game_callback);
        command.args[0] = (uint64_t)opcode;
    } else if (!build_command(opcode, args, count, &command)) {
        return -1;
    }
    return oz != nullptr ? ozmel_set_trigger(oz, sound, marker, &command) : -1;
}

int lolevel_OzDeferCommand(int32_t ticks, int64_t opcode, const int64_t* args, int32_t count)
{
    OzmelCommand command;
    // There is no callback form here, so a function address fails in build_command like any opcode
    // without a format.
    if (!build_command(opcode, args, count, &command)) {
        return -1;
    }
    return oz != nullptr ? ozmel_defer_command(oz, ticks, &command) : -1;
}

int lolevel_OzPrintf(const char*, ...) { return 0; }

// ---- File list ----

int filelist_OzInitFilelist(OzmelFileLoadFn load, OzmelFileUnloadFn unload, OzmelFileLoadFn open,
                            OzmelFileUnloadFn close)
{
    return oz != nullptr ? ozmel_filelist_init(oz, load, unload, open, close) : -1;
}
void* filelist_OzLoadSound(const char* name) { return oz != nullptr ? ozmel_filelist_load(oz, name) : nullptr; }
void filelist_OzUnloadSound(void* sound)
{
    if (oz != nullptr) ozmel_filelist_unload(oz, sound);
}
void filelist_OzUnloadAll(void)
{
    if (oz != nullptr) ozmel_filelist_unload_all(oz);
}
void* filelist_OzFindSound(const char* name) { return oz != nullptr ? ozmel_filelist_find(oz, name) : nullptr; }
void filelist_OzFlushSounds(void)
{
    if (oz != nullptr) ozmel_filelist_flush(oz);
}

// ---- High level ----

int hilevel_OzSetMasterVol(int32_t volume) { return set_group(OZMEL_GROUP_MASTER, volume); }
int hilevel_OzSetSfxVol(int32_t volume) { return set_group(OZMEL_GROUP_SFX, volume); }
int hilevel_OzSetVoiceVol(int32_t volume) { return set_group(OZMEL_GROUP_VOICE, volume); }
int hilevel_OzSetMusicVol(int32_t volume) { return set_group(OZMEL_GROUP_MUSIC, volume); }
int hilevel_OzGetMasterVol(void) { return get_group(OZMEL_GROUP_MASTER); }
int hilevel_OzGetSfxVol(void) { return get_group(OZMEL_GROUP_SFX); }
int hilevel_OzGetVoiceVol(void) { return get_group(OZMEL_GROUP_VOICE); }
int hilevel_OzGetMusicVol(void) { return get_group(OZMEL_GROUP_MUSIC); }
int hilevel_OzStartSfx(OzmelSoundId sound, int32_t priority) { return start_in_group(sound, priority, 1); }
int hilevel_OzStartVoice(OzmelSoundId sound, int32_t priority) { return start_in_group(sound, priority, 2); }
int hilevel_OzStartMusic(OzmelSoundId sound, int32_t priority) { return start_in_group(sound, priority, 3); }
int hilevel_OzStartDippedMusic(OzmelSoundId sound, int32_t priority)
{
    return start_in_group(sound, priority, 4);
}

// ---- Glue ----

int gamesnd_Open_Pre_Ozmel(void)
{
    // digital_exists is set only after the session has opened, so a failed start leaves it
    // unchanged.
    if (!VekOzmelSession_Open(gamesnd_GetSoundAddr)) {
        return 0;
    }
    digital_exists = 1;
    return 1;
}

void gamesnd_Close_Pre_Ozmel(void)
{
    VekOzmelSession_Close();
}

const void* gamesnd_GetSoundAddr(OzmelSoundId sound)
{
    if (frontendflag == 1) {
        const auto* record = reinterpret_cast<const RavikSound*>(sound);
        if (record == nullptr || record->data == 0) {
            return nullptr;
        }
        void* bytes = xmemhdl_Lock_Handle(record->data);
        xmemhdl_Unlock_Handle(record->data);
        // Null tells the engine there is no data, so damaged bytes are not passed on.
        if (bytes == nullptr || !sound_is_whole(record, bytes)) {
            return nullptr;
        }
        return bytes;
    }
    if (frontendflag == 2) {
        return nullptr;
    }
    // Ids from 500 up are music entries, 503 being entry 3. The entry has to be paged in before
    // its address is asked for.
    if ((int64_t)sound >= 500) {
        uint16_t entry = (uint16_t)(sound - 500);
        fmusic_PageSound(entry);
        return fmusic_GetPagedSound(entry);
    }
    uint16_t slot = (uint16_t)sound;
    // The limit guards the table, and a slot with nothing loaded yields null.
    return slot < VEK_FLIGHT_SOUND_SLOTS ? soundhandles[slot] : nullptr;
}

int32_t gamesnd_Set_CD_Volume(int32_t level)
{
    if (level < 0) {
        level = 0;
    } else if (level > 16) {
        level = 16;
    }
    // Maps 0-16 onto 0-65535. Multiplying before the shift keeps the top exact: 8 gives 32767 and
    // 16 gives 65535. The clamp above keeps a negative level from becoming a huge unsigned one.
    return cdaudio_Set_Volume((uint32_t)(level * 65535) >> 4);
}

uint16_t gamesnd_CD_Volume(void)
{
    return cdaudio_volume;
}

void gamesnd_game_Set_Front_Sound(void)
{
    frontendflag = 1;
    lolevel_OzPause();
    filelist_OzInitFilelist(soundext_VEK_Load_Sound, soundext_VEK_Unload_Sound, nullptr, nullptr);
    lolevel_OzResume();
}

int gamesnd_game_Set_Flight_Sound(void)
{
    // After this the flag is 2 and no sound has an address until gamesnd_game_Open_Ozmel or
    // gamesnd_game_Set_Front_Sound picks a mode.
    drop_sounds();
    return 2;
}

void gamesnd_Transition_Sound(void)
{
    drop_sounds();
}

void gamesnd_game_Open_Ozmel(void)
{
    // Stopping and unloading come before the new callbacks are installed, so sounds from the
    // previous loader are not handed to unload_flight_music.
    lolevel_OzStopAllSounds();
    filelist_OzUnloadAll();
    frontendflag = 0;
    lolevel_OzPause();
    filelist_OzInitFilelist(load_flight_music, unload_flight_music, nullptr, nullptr);
    lolevel_OzResume();
}

void gamesnd_Reset(void)
{
    // Forgets the verdicts on frontend sounds, so each is checked again at its next use. The sound
    // mode and the session are not touched.
    s_checked_count = 0;
    s_checked_next = 0;
    std::memset(s_checked, 0, sizeof(s_checked));
}
