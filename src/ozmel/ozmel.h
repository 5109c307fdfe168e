// The music engine layer (src/ozmel/): the interactive music engine (this header) with
// its MIDI back ends, our own FM4 on an OPL3 core, FluidSynth and an SC-55 stand-in,
// and the audio output thread. It uses the platform only.
//
// The interactive music engine: one OzmelEngine holds every module's state in a single
// zeroed allocation made by ozmel_create; nothing is allocated after that. The engine
// has no thread, timer or lock: the host makes every call, ozmel_advance included, from
// one thread, except the mix functions, which one other thread (the PCM output) may
// call meanwhile; the two meet only in lock-free rings. Sounds are opaque host ids
// whose bytes come through the host callbacks.
//
// Result codes shared by every call: 0 success (some calls answer a count or a value),
// OZMEL_ERR_FAIL failure or no engine, OZMEL_ERR_NOT_ON_LIST, OZMEL_ERR_NO_SOUND (no
// player or track plays it), OZMEL_ERR_BAD_ARG, OZMEL_ERR_FULL (no free fade, trigger,
// deferred command or player).
#pragma once

#include <cstdint>

struct OzmelEngine;
struct OzmelMidiBackend;

enum {
    OZMEL_OK = 0,
    OZMEL_ERR_FAIL = -1,
    OZMEL_ERR_NOT_ON_LIST = -3,
    OZMEL_ERR_NO_SOUND = -4,
    OZMEL_ERR_BAD_ARG = -5,
    OZMEL_ERR_FULL = -6,
};

// A host-chosen, pointer-sized id. 0 and all ones are never valid; ids are ordered as
// unsigned numbers (the next sound after another is the next larger id).
typedef uintptr_t OzmelSoundId;
constexpr OzmelSoundId OZMEL_SOUND_ALL = ~(OzmelSoundId)0;

enum OzmelLogLevel {
    OZMEL_LOG_TRACE = 0,
    OZMEL_LOG_INFO = 1,
    OZMEL_LOG_WARN = 2,
    OZMEL_LOG_ERROR = 3,
};

typedef void (*OzmelLogFn)(void* user, int level, const char* text);

// Creation settings.
struct OzmelConfig {
    int32_t outputSampleRate;  // handed to the back end's open; below 1 means 44100
    int32_t wave22k;           // 1: the wave side runs at 22050 Hz, else 11025 Hz
    int32_t waveMixCount;      // wave tracks mixed, 1 to 16
    int32_t altTiming;         // nonzero: the 3433 us time base and all eight players
    int32_t sb16Filter;        // passed to the wave renderer
};

// Host callbacks; any may be absent except soundAddress, without which creation fails.
// They are called on the thread that called the engine.
struct OzmelHostCallbacks {
    // The sound's bytes, or null. Called again whenever the engine needs them.
    const void* (*soundAddress)(OzmelSoundId sound);
    // Wave streaming only.
    int64_t (*seek)(OzmelSoundId sound, int32_t offset, int32_t mode);
    // Reads up to `count` bytes at the stream position; the bytes read, 0 at the end or on failure.
    int64_t (*read)(OzmelSoundId sound, void* dst, int32_t count);
    // The streaming buffer of a nonzero id (an OzmelStreamBufferInfo: base and size), or null.
    void* (*bufferInfo)(int32_t value);
    // One log line with its level, handed logUser; null logs nothing.
    OzmelLogFn log;
    void* logUser;
    // Size of the sound's bytes; only the instrument-bank sound kinds need it.
    int64_t (*soundSize)(OzmelSoundId sound);
};

// The numbered commands a trigger or deferred command carries.
enum OzmelOpcode {
    OZMEL_OP_TERMINATE = 1,
    OZMEL_OP_NOP = 2,
    OZMEL_OP_PAUSE = 3,
    OZMEL_OP_RESUME = 4,
    OZMEL_OP_SET_GROUP_VOLUME = 7,  // i group, i volume
    OZMEL_OP_START_SOUND = 8,       // s sound, i priority
    OZMEL_OP_STOP_SOUND = 9,        // s sound
    OZMEL_OP_STOP_ALL = 10,
    OZMEL_OP_NEXT_SOUND = 11,       // s sound
    OZMEL_OP_SET_PARAM = 12,        // s sound, i param, i value
    OZMEL_OP_GET_PARAM = 13,        // s sound, i param
    OZMEL_OP_FADE_PARAM = 14,       // s sound, i param, i target, i ticks
    OZMEL_OP_SET_HOOK = 15,         // s sound, i hook
    OZMEL_OP_GET_HOOK = 16,         // s sound
    OZMEL_OP_CHECK_TRIGGER = 18,    // s sound, i marker, opcode
    OZMEL_OP_CLEAR_TRIGGER = 19,    // s sound, i marker, opcode
    OZMEL_OP_MIDI_JUMP = 21,        // s sound, i chunk, i measure, i beat, i tick, i sustain
    OZMEL_OP_MIDI_SCAN = 22,        // s sound, i chunk, i measure, i beat, i tick
    OZMEL_OP_SEND_MIDI = 23,        // s sound, i status, i data 1, i data 2
    OZMEL_OP_SHARE_PARTS = 24,      // s sound, s other sound
    OZMEL_OP_STREAM_START = 25,     // s sound, i priority, i buffer id
    OZMEL_OP_STREAM_SWITCH = 26,    // s old sound, p new sound, p fade buffer, i fade length, i same position
    OZMEL_OP_STREAM_PROCESS = 27,
    OZMEL_OP_STREAM_NEXT = 28,      // s sound, p capacity, p threshold, p available
    OZMEL_OP_PANIC = 29,
    OZMEL_OP_LAST = 29,
};

// A command: the opcode field holds an OzmelOpcode (0 to 29) or, for any value above 29,
// the address of a host function called instead. Argument slots hold a full 64-bit
// value (s: sound id, p: pointer) or a 32-bit integer in their low half (i).
struct OzmelCommand {
    uint64_t opcode;
    uint64_t args[10];
};
static_assert(sizeof(OzmelCommand) == 88, "OzmelCommand layout");

// Host functions a command may name: a trigger calls them with the marker reached and
// the ten argument slots, a deferred command with the ten slots. The result is ignored.
typedef int64_t (*OzmelTriggerFunction)(int64_t marker, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                                        uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8, uint64_t a9,
                                        uint64_t a10);
typedef int64_t (*OzmelDeferredFunction)(uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5,
                                         uint64_t a6, uint64_t a7, uint64_t a8, uint64_t a9, uint64_t a10);

// Sound parameters (ozmel_set_param, ozmel_get_param). For the channel parameters the
// low four bits select the channel.
enum OzmelParam {
    OZMEL_PARAM_KIND = 0x000,       // get: 1 MIDI, 2 wave, -1 playing nowhere
    OZMEL_PARAM_PLAYING = 0x100,    // get: how many players or tracks play it
    OZMEL_PARAM_PENDING = 0x200,    // get: start commands waiting for it
    OZMEL_PARAM_MARKER = 0x300,
    OZMEL_PARAM_GROUP = 0x400,
    OZMEL_PARAM_PRIORITY = 0x500,
    OZMEL_PARAM_VOLUME = 0x600,
    OZMEL_PARAM_PAN = 0x700,
    OZMEL_PARAM_RATE = 0x777,       // wave sounds: playback rate in Hz
    OZMEL_PARAM_DETUNE = 0x800,
    OZMEL_PARAM_TRANSPOSE = 0x900,
    OZMEL_PARAM_USER = 0xA00,
    OZMEL_PARAM_TRACK = 0xB00,
    OZMEL_PARAM_MEASURE = 0xC00,
    OZMEL_PARAM_BEAT = 0xD00,
    OZMEL_PARAM_TICK = 0xE00,
    OZMEL_PARAM_SPEED = 0xF00,
    OZMEL_PARAM_PART_VOLUME = 0x1100,
    OZMEL_PARAM_CHANNEL_ACTIVE = 0x1200,
    OZMEL_PARAM_CHANNEL_PRIORITY = 0x1300,
    OZMEL_PARAM_CHANNEL_NOTE_REQ = 0x1400,
    OZMEL_PARAM_CHANNEL_VOLUME = 0x1500,
    OZMEL_PARAM_CHANNEL_PAN = 0x1600,
    OZMEL_PARAM_CHANNEL_PROGRAM = 0x1700,
    OZMEL_PARAM_STREAMED = 0x1800,  // wave sounds: 1 when streamed
};

// Volume groups 0 to 15; the first five have a fixed use.
enum OzmelGroup {
    OZMEL_GROUP_MASTER = 0,  // scales every other group
    OZMEL_GROUP_SFX = 1,
    OZMEL_GROUP_VOICE = 2,   // a playing sound here ducks the music
    OZMEL_GROUP_MUSIC = 3,
    OZMEL_GROUP_DIPPED = 4,  // follows the music group, ducked under voice
    OZMEL_GROUP_COUNT = 16,
};

// ---- Creation and teardown ----
// Takes ownership of backend (may be null) in every case: on any failure it is released
// before null is returned. Null for missing callbacks or config, no memory, a back end
// that fails to open, or a module that fails to start.
OzmelEngine* ozmel_create(const OzmelHostCallbacks* callbacks, const OzmelConfig* config,
                          OzmelMidiBackend* backend);
// Stops every module, closes and releases the back end and frees the engine. The or-ed
// module results (0 when all went well); -1 for a null engine.
int ozmel_destroy(OzmelEngine* engine);

// ---- Time and pausing ----
// Runs the sequencer ticks the elapsed real time is worth (at most eight per call) and
// the 60 Hz fades and deferred commands and 10 Hz ducking on credited time, which stands
// still while paused. Nothing for 0 or less or an engine that is not running.
void ozmel_advance(OzmelEngine* engine, int32_t elapsed_us);
// Nested: the new pause count (the modules' nonzero result when the first pause fails).
int ozmel_pause(OzmelEngine* engine);
// The new pause count, 0 when not paused (the modules' nonzero result on the last one).
int ozmel_resume(OzmelEngine* engine);
// 0 to 128 in 1/128 units (47 after creation); -5 for a null engine or above 128.
int ozmel_set_music_ducking_factor(OzmelEngine* engine, int32_t factor);

// ---- Sounds: the sound's first four bytes choose the module ----
// "MIDI", "GMD ", "ADL ", "ROL " start a MIDI player, "Crea" a wave track; anything else
// is refused with -1 and a warning naming the four bytes.
int ozmel_start_sound(OzmelEngine* engine, OzmelSoundId sound, int32_t priority);
// Creative Voice data only; mode 0 once, 1 loop, 3 loop the first block; else -1.
int ozmel_start_wave(OzmelEngine* engine, OzmelSoundId sound, int32_t priority, int32_t mode);
// -1 when no player or track plays the sound.
int ozmel_stop_sound(OzmelEngine* engine, OzmelSoundId sound);
// Stops the sound and drops its fades and every trigger and deferred command naming it.
void ozmel_forget_sound(OzmelEngine* engine, OzmelSoundId sound);
// Ends every fade, trigger, deferred command, player and track.
int ozmel_stop_all_sounds(OzmelEngine* engine);
// The smallest playing sound id above after (0 starts), or 0 when there is none.
OzmelSoundId ozmel_next_sound(OzmelEngine* engine, OzmelSoundId after);
int ozmel_set_param(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t value);
// Param 0: the kind; 0x200: pending start commands, playing or not; for a sound that
// plays nowhere 0 for 0x100 and -1 for every other param.
int ozmel_get_param(OzmelEngine* engine, OzmelSoundId sound, int32_t param);
int ozmel_set_hook(OzmelEngine* engine, OzmelSoundId sound, int32_t hook);
int ozmel_get_hook(OzmelEngine* engine, OzmelSoundId sound);

// ---- Groups ----
// The group's previous set volume; -5 for a group outside 0-15 or a volume outside
// 0-127; a volume of -1 only answers the set volume.
int ozmel_set_group_volume(OzmelEngine* engine, int32_t group, int32_t volume);
// The group's effective volume; -5 outside 0-15.
int ozmel_get_group_volume(OzmelEngine* engine, int32_t group);
// Groups 0, 1, 2 and 3: 0, or -5 for a volume outside 0-127 (nothing changes).
int ozmel_set_master_vol(OzmelEngine* engine, int32_t volume);
int ozmel_set_sfx_vol(OzmelEngine* engine, int32_t volume);
int ozmel_set_voice_vol(OzmelEngine* engine, int32_t volume);
int ozmel_set_music_vol(OzmelEngine* engine, int32_t volume);
// Effective volumes of groups 0 to 3.
int ozmel_get_master_vol(OzmelEngine* engine);
int ozmel_get_sfx_vol(OzmelEngine* engine);
int ozmel_get_voice_vol(OzmelEngine* engine);
int ozmel_get_music_vol(OzmelEngine* engine);
// Start at priority 0 in group 1, 2, 3 or 4: 0, or -1 when the start or the group failed.
int ozmel_start_sfx(OzmelEngine* engine, OzmelSoundId sound);
int ozmel_start_voice(OzmelEngine* engine, OzmelSoundId sound);
int ozmel_start_music(OzmelEngine* engine, OzmelSoundId sound);
int ozmel_start_dipped_music(OzmelEngine* engine, OzmelSoundId sound);
typedef void (*OzmelWaveFillFn)(void);
// Stored only; no module calls it.
void ozmel_set_wave_fill_cb(OzmelEngine* engine, OzmelWaveFillFn callback);

// ---- Markers, triggers, deferred commands, fades ----
// Marker 0 matches every marker, 1-127 that marker, 128 every marker above 127. The
// trigger fires once. -5 for a null command or sound, -6 when all sixteen are in use.
int ozmel_set_trigger(OzmelEngine* engine, OzmelSoundId sound, int32_t marker, const OzmelCommand* command);
// Triggers matching all three: OZMEL_SOUND_ALL, marker -1 and opcode -1 match any.
int ozmel_check_trigger(OzmelEngine* engine, OzmelSoundId sound, int32_t marker, int64_t opcode);
int ozmel_clear_trigger(OzmelEngine* engine, OzmelSoundId sound, int32_t marker, int64_t opcode);
// Runs the command after ticks 60 Hz ticks of credited time. -5 for a null command or
// ticks below 1, -6 when all eight are in use.
int ozmel_defer_command(OzmelEngine* engine, int32_t ticks, const OzmelCommand* command);
// Moves a parameter to target over ticks 60 Hz ticks; 0 ticks acts at once.
int ozmel_fade_param(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t target, int32_t ticks);

// ---- MIDI control and streams (forwarded to the MIDI and wave modules) ----
int ozmel_midi_jump(OzmelEngine* engine, OzmelSoundId sound, int32_t chunk, int32_t measure, int32_t beat,
                    int32_t tick, int32_t sustain);
int ozmel_midi_scan(OzmelEngine* engine, OzmelSoundId sound, int32_t chunk, int32_t measure, int32_t beat,
                    int32_t tick);
int ozmel_send_midi(OzmelEngine* engine, OzmelSoundId sound, int32_t status, int32_t data1, int32_t data2);
int ozmel_share_parts(OzmelEngine* engine, OzmelSoundId sound, OzmelSoundId other);
int ozmel_stream_start(OzmelEngine* engine, OzmelSoundId sound, int32_t priority, int32_t buffer_id);
int ozmel_stream_switch(OzmelEngine* engine, OzmelSoundId old_sound, OzmelSoundId new_sound, void* fade_buffer,
                        int32_t fade_length, int32_t same_position);
int ozmel_stream_process(OzmelEngine* engine);
// The next streamed sound above the given id (0 to start) with its ring's capacity,
// refill threshold (0 once loaded to the end) and loaded bytes; 0 when none.
OzmelSoundId ozmel_stream_next(OzmelEngine* engine, OzmelSoundId sound, int32_t* capacity, int32_t* threshold,
                               int32_t* available);

// ---- Output (the PCM thread) ----
// Writes frames interleaved 16-bit stereo frames: the MIDI back end's render (silence
// without one) plus the wave output, in chunks of at most 512 frames. Floats above 1.0
// give 32767, below -1.0 give -32767, others x 32767 truncated. Nothing for a null
// buffer or frames below 1; zeros for a null engine.
void ozmel_mix_s16(OzmelEngine* engine, int16_t* samples, int32_t frames);
// The same as frames x 2 floats, written directly into out.
void ozmel_mix_f32(OzmelEngine* engine, float* out, int32_t frames);
// 1 wants the SB16 low-pass on the wave output (only ever applied when the wave data is
// upsampled), 0 not; taken over at the PCM thread's next pull. 0, or -1 for a null
// engine or a value other than 0 and 1.
int ozmel_set_wave_output_filter(OzmelEngine* engine, int32_t filter);

// ---- File list: up to ten named sounds the host loads or opens, counted ----
typedef void* (*OzmelFileLoadFn)(const char* name);
typedef void (*OzmelFileUnloadFn)(void* data);
enum { OZMEL_FILELIST_ENTRIES = 10, OZMEL_FILELIST_NAME_MAX = 23 };
// Stores the callbacks and sets the list up. Entries still held from before are given
// back first through the callbacks that loaded or opened them.
int ozmel_filelist_init(OzmelEngine* engine, OzmelFileLoadFn load, OzmelFileUnloadFn unload, OzmelFileLoadFn open,
                        OzmelFileUnloadFn close);
// The data (also the sound id) for the name, loading it on first use; a name loaded
// again only counts. Null for a name over 23 characters, a full table or a failed load.
void* ozmel_filelist_load(OzmelEngine* engine, const char* name);
void* ozmel_filelist_open(OzmelEngine* engine, const char* name);
// The loaded entry's data, else the opened one's, else null; no count changes.
void* ozmel_filelist_find(OzmelEngine* engine, const char* name);
// Lower one count (or all counts), then flush.
void ozmel_filelist_unload(OzmelEngine* engine, void* data);
void ozmel_filelist_unload_all(OzmelEngine* engine);
void ozmel_filelist_close(OzmelEngine* engine, void* data);
void ozmel_filelist_close_all(OzmelEngine* engine);
// Gives back every entry whose count is 0, that does not play and that no trigger or
// deferred command waits to start.
void ozmel_filelist_flush(OzmelEngine* engine);
// In-process state image of the list (it holds pointers: never store it in a file).
// Bytes written, or -5 when size is below OZMEL_FILELIST_SAVE_SIZE.
enum { OZMEL_FILELIST_SAVE_SIZE = 8 + 10 * 56 };
int ozmel_OzSaveFilelist(OzmelEngine* engine, void* buffer, int32_t size);
// Loads and opens the saved names again and gives them their saved counts. Bytes read,
// or -5 for a buffer too short for the counts it names.
int ozmel_OzRestoreFilelist(OzmelEngine* engine, const void* buffer, int32_t size);
