/*
 * Builds and tears down the engine and hands the public calls on to the modules that do the work.
 * Starting a sound reads the tag at the head of its data to choose the MIDI or the wave module;
 * stopping it, its parameters and its hook go by OzFiles_GetSoundType, 1 for MIDI and 2 for wave.
 * Numbered commands enter through OzCommands_ExecOpcode and end in the same functions.
 * ozmel_advance turns the host's elapsed time into module updates, and because an update can run a
 * terminate command, it checks the initialised flag again as it goes.
 */
#include "ozmel/oz_commands.h"

#include "ozmel/oz_debug.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_timer.h"
#include "ozmel/oz_wave.h"
#include "ozmel/ozmel_backend.h"

#include <cstdlib>
#include <cstring>

namespace {

// Widens the id to the type that the %llx in the trace formats expects.
unsigned long long id_text(OzmelSoundId sound)
{
    return (unsigned long long)sound;
}

// Takes the back end out of the engine before closing it, so nothing that looks at the engine
// during the close can reach it. close_first is false when open failed, since a back end that
// never opened must not be closed.
void release_backend(OzmelEngine* engine, bool close_first)
{
    OzmelMidiBackend* b = engine->midi.backend;
    engine->midi.backend = nullptr;
    if (b != nullptr && close_first && b->close != nullptr) {
        b->close(b);
    }
    OzMidi_BackendRelease(b);
}

// The modules in start order; a failed start stops those before it in reverse.
struct OzModule {
    // Starts the module: 0 on success; anything else stops the modules started before.
    int (*init)(OzmelEngine*);
    // Stops the module: 0 on success; the results of all modules are or-ed together.
    int (*deinit)(OzmelEngine*);
};
// The order matters in both directions: OzCommands_Init walks it forwards, OzCommands_Terminate
// backwards. A new module belongs after the ones it relies on.
const OzModule k_modules[] = {
    {OzTimer_Init, OzTimer_Deinit},   {OzFiles_Init, OzFiles_Deinit},       {OzGroups_Init, OzGroups_Deinit},
    {OzFades_Init, OzFades_Deinit},   {OzTriggers_Init, OzTriggers_Deinit}, {OzMidi_Init, OzMidi_Deinit},
    {OzWave_Init, OzWave_Deinit},
};
constexpr int k_module_count = (int)(sizeof(k_modules) / sizeof(k_modules[0]));

// The four tags whose sounds go to the MIDI module; OZ_TAG_CREA is the wave module's.
bool is_midi_kind(uint32_t kind)
{
    return kind == OZ_TAG_MIDI || kind == OZ_TAG_GMD || kind == OZ_TAG_ADL || kind == OZ_TAG_ROL;
}

// Puts the bytes together lowest first, so the result is the same on any host byte order and needs
// no alignment. Four bytes must be readable.
uint32_t first_word(const uint8_t* bytes)
{
    return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) | ((uint32_t)bytes[3] << 24);
}

// Shared by the four named volume setters. The range is checked here, before the group is touched,
// and an answer of 0 or more from ozmel_set_group_volume is flattened to OZMEL_OK, so callers see
// either success or a negative error.
int set_named_group(OzmelEngine* engine, int32_t group, int32_t volume)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    if (volume < 0 || volume > 127) {
        return OZMEL_ERR_BAD_ARG;
    }
    int r = ozmel_set_group_volume(engine, group, volume);
    return r < 0 ? r : OZMEL_OK;
}

// Starts with priority 0 and then moves the sound to its group. The parameter is set second
// because it is meant for the sound just started.
int start_in_group(OzmelEngine* engine, OzmelSoundId sound, int32_t group)
{
    if (ozmel_start_sound(engine, sound, 0) != 0) {
        return OZMEL_ERR_FAIL;
    }
    if (ozmel_set_param(engine, sound, OZMEL_PARAM_GROUP, group) != 0) {
        return OZMEL_ERR_FAIL;
    }
    return OZMEL_OK;
}

}  // namespace

// ---- Start and stop ----

int OzCommands_Init(OzmelEngine* engine, const OzmelHostCallbacks* callbacks, const OzmelConfig* config,
                    OzmelMidiBackend* backend)
{
    // The back end handed in belongs to this call even when it is refused, so it is released; the
    // one the running engine holds in midi.backend is left alone.
    if (engine->initialised) {
        OzDebug_LogMsg(engine, "ERROR:system already initialized...");
        OzMidi_BackendRelease(backend);
        return OZMEL_ERR_FAIL;
    }
    if (callbacks == nullptr || config == nullptr) {
        OzMidi_BackendRelease(backend);
        return OZMEL_ERR_FAIL;
    }
    engine->callbacks = *callbacks;
    engine->config = *config;
    // The log fields are filled before the first message below, as OzDebug_VLog drops everything
    // while engine->log is null.
    engine->log = callbacks->log;
    engine->log_user = callbacks->logUser;
    // In 128ths: 47 leaves about 37 percent of the music volume while a voice plays.
    engine->ducking_factor = OZ_DEFAULT_DUCKING;
    engine->tick_acc_us = 0;
    engine->hz60_acc_us = 0;
    engine->hz10_acc_us = 0;
    OzDebug_LogMsg(engine, "Initializing...COMMANDS module...");

    // Stored before open is called, because release_backend takes the pointer from the engine on
    // the failure paths.
    engine->midi.backend = backend;
    if (backend != nullptr && backend->open != nullptr) {
        // A rate of 0 or less in the config means 44100.
        int rate = config->outputSampleRate < 1 ? 44100 : config->outputSampleRate;
        if (backend->open(backend, rate, engine->log, engine->log_user) != 0) {
            OzDebug_LogError(engine, "MIDI backend open failed");
            release_backend(engine, false);
            return OZMEL_ERR_FAIL;
        }
    }
    for (int m = 0; m < k_module_count; ++m) {
        if (k_modules[m].init(engine) != 0) {
            // Begins at the module before the failed one, which is not stopped itself. If
            // OzFades_Init fails (m = 3), groups, files and timer are stopped, in that order.
            for (int back = m - 1; back >= 0; --back) {
                k_modules[back].deinit(engine);
            }
            release_backend(engine, true);
            return OZMEL_ERR_FAIL;
        }
    }
    // Set only when everything runs; until then ozmel_advance returns at once.
    engine->initialised = 1;
    engine->pause_count = 0;
    OzDebug_LogMsg(engine, "Initialization complete...");
    return OZMEL_OK;
}

int OzCommands_Terminate(OzmelEngine* engine)
{
    OzDebug_LogMsg(engine, "Terminating...");
    int result = 0;
    // Every module is stopped whatever the others answer. The back end is closed only afterwards,
    // so it is still in place while the MIDI module shuts down.
    for (int m = k_module_count - 1; m >= 0; --m) {
        result |= k_modules[m].deinit(engine);
    }
    OzmelMidiBackend* b = engine->midi.backend;
    if (b != nullptr) {
        engine->midi.backend = nullptr;
        if (b->close != nullptr) {
            result |= b->close(b);
        }
        OzMidi_BackendRelease(b);
    }
    OzDebug_LogMsg(engine, result == 0 ? "Termination complete..." : "ERROR:termination error...");
    // Loops in ozmel_advance test this flag after their updates, which is how they learn that a
    // command ended the engine. The memory itself stays allocated until ozmel_destroy.
    engine->initialised = 0;
    engine->pause_count = 0;
    engine->tick_acc_us = 0;
    engine->hz60_acc_us = 0;
    engine->hz10_acc_us = 0;
    // Cleared last so that the closing message above still reaches the host.
    engine->log = nullptr;
    engine->log_user = nullptr;
    return result;
}

OzmelEngine* ozmel_create(const OzmelHostCallbacks* callbacks, const OzmelConfig* config,
                          OzmelMidiBackend* backend)
{
    if (callbacks == nullptr || config == nullptr) {
        // Ownership of the back end passes with the call, so each failure path has to release it;
        // the caller must not do so again.
        OzMidi_BackendRelease(backend);
        return nullptr;
    }
    // calloc matters: OzCommands_Init reads the initialised flag first and would refuse an engine
    // whose memory held leftovers.
    auto* engine = static_cast<OzmelEngine*>(std::calloc(1, sizeof(OzmelEngine)));
    if (engine == nullptr) {
        OzMidi_BackendRelease(backend);
        return nullptr;
    }
    if (OzCommands_Init(engine, callbacks, config, backend) != 0) {
        // OzCommands_Init has already released the back end and stopped the modules, so only the
        // memory is left to free.
        std::free(engine);
        return nullptr;
    }
    return engine;
}

int ozmel_destroy(OzmelEngine* engine)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    // The memory is freed even when a module reports an error, so the pointer is dead after this
    // call whatever the result.
    int result = OzCommands_Terminate(engine);
    std::free(engine);
    return result;
}

// ---- Commands ----

int64_t OzCommands_ExecOpcode(OzmelEngine* engine, int64_t opcode, const uint64_t* arguments)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    uint64_t a[10] = {};
    if (arguments != nullptr) {
        // Copies all ten slots, so a non-null pointer must lead to ten readable values. Without
        // arguments every slot reads as 0.
        std::memcpy(a, arguments, sizeof(a));
    }
    auto s = [&](int i) { return (OzmelSoundId)a[i]; };
    // Keeps the low 32 bits and reads them as signed: a slot of 0xFFFFFFFF becomes -1.
    auto n = [&](int i) { return (int32_t)(uint32_t)a[i]; };
    auto p = [&](int i) { return reinterpret_cast<void*>((uintptr_t)a[i]); };
    switch (opcode) {
    case OZMEL_OP_TERMINATE:
        // Shuts the engine down but does not free it, so the caller that is running this command
        // can still read the initialised flag.
        return OzCommands_Terminate(engine);
    case OZMEL_OP_NOP:
        return 0;
    case OZMEL_OP_PAUSE:
        return ozmel_pause(engine);
    case OZMEL_OP_RESUME:
        return ozmel_resume(engine);
    case OZMEL_OP_SET_GROUP_VOLUME:
        return ozmel_set_group_volume(engine, n(0), n(1));
    case OZMEL_OP_START_SOUND:
        return ozmel_start_sound(engine, s(0), n(1));
    case OZMEL_OP_STOP_SOUND:
        return ozmel_stop_sound(engine, s(0));
    case OZMEL_OP_STOP_ALL:
        return ozmel_stop_all_sounds(engine);
    case OZMEL_OP_NEXT_SOUND:
        return (int64_t)ozmel_next_sound(engine, s(0));
    case OZMEL_OP_SET_PARAM:
        return ozmel_set_param(engine, s(0), n(1), n(2));
    case OZMEL_OP_GET_PARAM:
        return ozmel_get_param(engine, s(0), n(1));
    case OZMEL_OP_FADE_PARAM:
        return ozmel_fade_param(engine, s(0), n(1), n(2), n(3));
    case OZMEL_OP_SET_HOOK:
        return ozmel_set_hook(engine, s(0), n(1));
    case OZMEL_OP_GET_HOOK:
        return ozmel_get_hook(engine, s(0));
    case OZMEL_OP_CHECK_TRIGGER:
        // The third argument is itself an opcode and keeps its full 64 bits, unlike the int32_t
        // arguments.
        return ozmel_check_trigger(engine, s(0), n(1), (int64_t)a[2]);
    case OZMEL_OP_CLEAR_TRIGGER:
        return ozmel_clear_trigger(engine, s(0), n(1), (int64_t)a[2]);
    case OZMEL_OP_MIDI_JUMP:
        return ozmel_midi_jump(engine, s(0), n(1), n(2), n(3), n(4), n(5));
    case OZMEL_OP_MIDI_SCAN:
        return ozmel_midi_scan(engine, s(0), n(1), n(2), n(3), n(4));
    case OZMEL_OP_SEND_MIDI:
        return ozmel_send_midi(engine, s(0), n(1), n(2), n(3));
    case OZMEL_OP_SHARE_PARTS:
        return ozmel_share_parts(engine, s(0), s(1));
    case OZMEL_OP_STREAM_START:
        return ozmel_stream_start(engine, s(0), n(1), n(2));
    case OZMEL_OP_STREAM_SWITCH:
        return ozmel_stream_switch(engine, s(0), s(1), p(2), n(3), n(4));
    case OZMEL_OP_STREAM_PROCESS:
        return ozmel_stream_process(engine);
    // Slots 1 to 3 carry the addresses of the caller's int32_t results, which must still be valid
    // when the command runs.
    case OZMEL_OP_STREAM_NEXT:
        return (int64_t)ozmel_stream_next(engine, s(0), static_cast<int32_t*>(p(1)), static_cast<int32_t*>(p(2)),
                                          static_cast<int32_t*>(p(3)));
    case OZMEL_OP_PANIC:
        OzMidi_Panic(engine);
        return 0;
    // Numbers without a command fail quietly, while the default case below also logs.
    case 0:
    case 5:
    case 6:
    case 17:
    case 20:
        return OZMEL_ERR_FAIL;
    default:
        OzDebug_LogMsg(engine, "ERROR:bogus opcode...");
        return OZMEL_ERR_FAIL;
    }
}

// ---- Time base ----

void OzCommands_DuckingStep(OzmelEngine* engine)
{
    OzGroupsState& g = engine->groups;
    // The music group's volume is only read as the goal; the step writes to the dipped group, so
    // the player's music setting is never altered by ducking.
    int32_t target = g.set[OZMEL_GROUP_MUSIC];
    // Playing sounds in ascending id order over both modules (an id in both counts as
    // MIDI); the first voice sound ducks.
    OzmelSoundId at = 0;
    for (;;) {
        OzmelSoundId midi = OzMidi_GetNextSound(engine, at);
        OzmelSoundId wave = OzWave_GetNextSound(engine, at);
        OzmelSoundId next = midi;
        // Takes the smaller id of the two modules. On a tie MIDI stays chosen, which also settles
        // whose group is asked for below.
        if (next == 0 || (wave != 0 && wave < next)) {
            next = wave;
        }
        // Ends the walk at the last sound, and also if an id fails to rise, which would otherwise
        // loop for ever.
        if (next == 0 || next <= at) {
            break;
        }
        int group = next == midi ? OzMidi_GetParam(engine, next, OZMEL_PARAM_GROUP)
                                 : OzWave_GetParam(engine, next, OZMEL_PARAM_GROUP);
        if (group == OZMEL_GROUP_VOICE) {
            // With music at 100 and the default factor 47 this is 4700 >> 7 = 36. A factor of 128
            // leaves the volume as it is and 0 silences it.
            target = (int32_t)((uint32_t)target * (uint32_t)engine->ducking_factor >> 7);
            break;
        }
        at = next;
    }
    int32_t current = g.set[OZMEL_GROUP_DIPPED];
    int32_t next_volume = current;
    // Moves a limited distance towards the target and lands on it exactly. From 100 down to 36 the
    // steps are 82, 64, 46, 36; the way back takes 22 steps of at most 3, about 2.2 seconds at 10
    // Hz.
    if (current < target) {
        next_volume = current + 3 < target ? current + 3 : target;
    } else if (current > target) {
        next_volume = (target >= current - 18 || current < 18) ? target : current - 18;
    }
    if (next_volume != current) {
        ozmel_set_group_volume(engine, OZMEL_GROUP_DIPPED, next_volume);
    }
}

void ozmel_advance(OzmelEngine* engine, int32_t elapsed_us)
{
    if (engine == nullptr || !engine->initialised || elapsed_us <= 0) {
        return;
    }
    bool alt = engine->config.altTiming != 0;
    // The three values belong together: each limit is eight times its period, so one call runs at
    // most eight ticks even with a remainder left from the call before.
    int32_t period = alt ? OZ_ALT_TICK_US : OZ_TICK_US;
    int32_t limit = alt ? OZ_ALT_STEP_LIMIT_US : OZ_STEP_LIMIT_US;
    int32_t per_tick = alt ? OZ_ALT_TICK_CREDIT_US : OZ_TICK_CREDIT_US;

    // Time beyond the limit is dropped, not caught up later: after a stall of 100000 us only 64000
    // count. What is left under one period stays for the next call.
    engine->tick_acc_us += elapsed_us < limit ? elapsed_us : limit;
    if (engine->tick_acc_us < period) {
        return;
    }
    int32_t credit = 0;
    while (engine->tick_acc_us >= period) {
        engine->tick_acc_us -= period;
        OzMidi_Update(engine);
        OzWave_Update(engine);
        // The standard tick credits 8060 us for 8000, so the 60 Hz and 10 Hz work runs 0.75
        // percent ahead of the ticks. Two calls of 20000 us give 2 and then 3 ticks, 40300 us of
        // credit, hence two 60 Hz steps with 6966 us left over.
        credit += per_tick;
        if (!engine->initialised) {
            return;  // a command in the tick terminated the engine
        }
    }
    // MIDI and wave updates above go on during a pause, but fades, triggers and ducking stand
    // still. The credit of the paused ticks is thrown away, so nothing rushes to catch up after
    // the resume.
    if (engine->pause_count != 0) {
        return;
    }
    engine->hz60_acc_us += credit;
    while (engine->hz60_acc_us > OZ_HZ60_US - 1) {
        engine->hz60_acc_us -= OZ_HZ60_US;
        OzFades_Update(engine);
        OzTriggers_Update(engine);
        // Checked inside the loop because fades and triggers can run commands; after a terminate
        // the remaining steps must not touch the stopped modules.
        if (!engine->initialised) {
            return;
        }
    }
    engine->hz10_acc_us += credit;
    while (engine->hz10_acc_us > OZ_HZ10_US - 1) {
        engine->hz10_acc_us -= OZ_HZ10_US;
        OzCommands_DuckingStep(engine);
    }
}

// Pauses nest. Only the first one reaches the modules; later ones raise the count and answer it,
// so each pause needs its own resume.
int ozmel_pause(OzmelEngine* engine)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    if (engine->pause_count != 0) {
        return ++engine->pause_count;
    }
    // The single | calls both modules even if the first reports an error. The count becomes 1 in
    // that case too, and the error is answered in place of the count.
    int result = OzMidi_Pause(engine) | OzWave_Pause(engine);
    engine->pause_count = 1;
    return result != 0 ? result : 1;
}

// Only the resume that matches the first pause restarts the modules. After three pauses the
// answers are 2, 1 and then the modules' result, 0 on success; a resume without a pause does
// nothing and answers 0.
int ozmel_resume(OzmelEngine* engine)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    if (engine->pause_count == 1) {
        int result = OzMidi_Resume(engine) | OzWave_Resume(engine);
        engine->pause_count = 0;
        return result;
    }
    if (engine->pause_count > 1) {
        return --engine->pause_count;
    }
    return 0;
}

int ozmel_set_music_ducking_factor(OzmelEngine* engine, int32_t factor)
{
    if (engine == nullptr || factor < 0 || factor > 128) {
        return OZMEL_ERR_BAD_ARG;
    }
    // Nothing is heard at once: the next OzCommands_DuckingStep works out a new target and moves
    // there at its usual pace.
    engine->ducking_factor = factor;
    return OZMEL_OK;
}

// ---- Sounds ----

int ozmel_start_sound(OzmelEngine* engine, OzmelSoundId sound, int32_t priority)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    const uint8_t* bytes = OzFiles_GetSoundPtr(engine, sound);
    if (bytes == nullptr) {
        OzDebug_LogTrace(engine, "ozmel_start_sound id=0x%llx pri=%d -> no-data", id_text(sound), priority);
        OzDebug_LogError(engine, "ERR: null sound addr in StartSound()...");
        return OZMEL_ERR_FAIL;
    }
    // The data decides the module here, not OzFiles_GetSoundType, so at least four bytes must
    // stand behind the pointer.
    uint32_t kind = first_word(bytes);
    if (is_midi_kind(kind)) {
        OzDebug_LogTrace(engine, "ozmel_start_sound id=0x%llx pri=%d kind=MIDI", id_text(sound), priority);
        return OzMidi_StartSound(engine, sound, priority);
    }
    if (kind == OZ_TAG_CREA) {
        OzDebug_LogTrace(engine, "ozmel_start_sound id=0x%llx pri=%d kind=WAVE", id_text(sound), priority);
        return OzWave_StartSound(engine, sound, priority, 0);
    }
    // The bytes are printed in the order they lie in memory, so a wrong tag can be compared with a
    // dump of the sound.
    OzDebug_LogWarn(engine, "ozmel_start_sound id=0x%llx pri=%d -> bad-magic %02x%02x%02x%02x", id_text(sound),
                    priority, bytes[0], bytes[1], bytes[2], bytes[3]);
    return OZMEL_ERR_FAIL;
}

// Starts wave data in a chosen mode, where ozmel_start_sound uses mode 0. MIDI data and modes
// other than 0, 1 and 3 are refused without a log line.
int ozmel_start_wave(OzmelEngine* engine, OzmelSoundId sound, int32_t priority, int32_t mode)
{
    if (engine == nullptr || (mode != 0 && mode != 1 && mode != 3)) {
        return OZMEL_ERR_FAIL;
    }
    const uint8_t* bytes = OzFiles_GetSoundPtr(engine, sound);
    if (bytes == nullptr || first_word(bytes) != OZ_TAG_CREA) {
        return OZMEL_ERR_FAIL;
    }
    return OzWave_StartSound(engine, sound, priority, mode);
}

int ozmel_stop_sound(OzmelEngine* engine, OzmelSoundId sound)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    int kind = OzFiles_GetSoundType(engine, sound);
    const char* name = kind == 1 ? "MIDI" : kind == 2 ? "WAVE" : "?";
    OzDebug_LogTrace(engine, "ozmel_stop_sound id=0x%llx kind=%s", id_text(sound), name);
    if (kind == 1) {
        return OzMidi_StopSound(engine, sound);
    }
    if (kind == 2) {
        return OzWave_StopSoundById(engine, sound);
    }
    // Reached when the type is neither MIDI nor wave, which the trace above shows as "?".
    return OZMEL_ERR_FAIL;
}

// The result of the stop is ignored on purpose of order: fades and triggers of the id are dropped
// even if the sound was not playing.
void ozmel_forget_sound(OzmelEngine* engine, OzmelSoundId sound)
{
    if (engine == nullptr || !OzFiles_IsSoundIdValid(engine, sound)) {
        return;
    }
    ozmel_stop_sound(engine, sound);
    OzFades_DisableForSound(engine, sound, -1);
    OzTriggers_ForgetSound(engine, sound);
}

int ozmel_stop_all_sounds(OzmelEngine* engine)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    // All four calls run whatever the others answer. C++ does not fix the order of the operands of
    // |, so none of them may depend on another having run first. The fade and trigger modules are
    // emptied through their stop functions while the engine stays initialised.
    return OzFades_Deinit(engine) | OzTriggers_Deinit(engine) | OzMidi_StopAllSounds(engine) |
           OzWave_StopAllSounds(engine);
}

// Merges the two modules' lists into one in ascending id order: start with 0 and pass each answer
// back in until 0 comes. An id playing in both is answered once, as both modules are asked for
// what follows it.
OzmelSoundId ozmel_next_sound(OzmelEngine* engine, OzmelSoundId after)
{
    if (engine == nullptr) {
        return 0;
    }
    OzmelSoundId midi = OzMidi_GetNextSound(engine, after);
    OzmelSoundId wave = OzWave_GetNextSound(engine, after);
    if (midi == 0) {
        return wave;
    }
    return wave != 0 && wave < midi ? wave : midi;
}

int ozmel_set_param(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t value)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    switch (OzFiles_GetSoundType(engine, sound)) {
    case 1:
        return OzMidi_SetParam(engine, sound, param, value);
    case 2:
        return OzWave_SetParam(engine, sound, param, value);
    default:
        return OZMEL_ERR_FAIL;
    }
}

int ozmel_get_param(OzmelEngine* engine, OzmelSoundId sound, int32_t param)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    int kind = OzFiles_GetSoundType(engine, sound);
    // These two questions are answered before the type is looked at, so they also work for an id
    // that is neither MIDI nor wave.
    if (param == OZMEL_PARAM_KIND) {
        return kind;
    }
    if (param == OZMEL_PARAM_PENDING) {
        return OzTriggers_GetPendingSoundCount(engine, sound);
    }
    if (kind == 1) {
        return OzMidi_GetParam(engine, sound, param);
    }
    if (kind == 2) {
        return OzWave_GetParam(engine, sound, param);
    }
    // Asking whether an unknown sound plays is not an error; the answer is simply 0.
    return param == OZMEL_PARAM_PLAYING ? 0 : OZMEL_ERR_FAIL;
}

int ozmel_set_hook(OzmelEngine* engine, OzmelSoundId sound, int32_t hook)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    switch (OzFiles_GetSoundType(engine, sound)) {
    case 1:
        return OzMidi_SetHook(engine, sound, hook);
    case 2:
        return OzWave_SetHook(engine, sound, hook);
    default:
        return OZMEL_ERR_FAIL;
    }
}

int ozmel_get_hook(OzmelEngine* engine, OzmelSoundId sound)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    switch (OzFiles_GetSoundType(engine, sound)) {
    case 1:
        return OzMidi_GetHook(engine, sound);
    case 2:
        return OzWave_GetHook(engine, sound);
    default:
        return OZMEL_ERR_FAIL;
    }
}

// ---- Named groups and starts ----

int ozmel_set_master_vol(OzmelEngine* engine, int32_t volume)
{
    return set_named_group(engine, OZMEL_GROUP_MASTER, volume);
}

int ozmel_set_sfx_vol(OzmelEngine* engine, int32_t volume)
{
    return set_named_group(engine, OZMEL_GROUP_SFX, volume);
}

int ozmel_set_voice_vol(OzmelEngine* engine, int32_t volume)
{
    return set_named_group(engine, OZMEL_GROUP_VOICE, volume);
}

int ozmel_set_music_vol(OzmelEngine* engine, int32_t volume)
{
    return set_named_group(engine, OZMEL_GROUP_MUSIC, volume);
}

int ozmel_get_master_vol(OzmelEngine* engine)
{
    return ozmel_get_group_volume(engine, OZMEL_GROUP_MASTER);
}

int ozmel_get_sfx_vol(OzmelEngine* engine)
{
    return ozmel_get_group_volume(engine, OZMEL_GROUP_SFX);
}

int ozmel_get_voice_vol(OzmelEngine* engine)
{
    return ozmel_get_group_volume(engine, OZMEL_GROUP_VOICE);
}

int ozmel_get_music_vol(OzmelEngine* engine)
{
    return ozmel_get_group_volume(engine, OZMEL_GROUP_MUSIC);
}

int ozmel_start_sfx(OzmelEngine* engine, OzmelSoundId sound)
{
    // The trace comes before the null check in ozmel_start_sound, which is fine because the log
    // does nothing without an engine.
    OzDebug_LogTrace(engine, "ozmel_start_sfx id=%p", reinterpret_cast<void*>(sound));
    return start_in_group(engine, sound, OZMEL_GROUP_SFX);
}

int ozmel_start_voice(OzmelEngine* engine, OzmelSoundId sound)
{
    OzDebug_LogTrace(engine, "ozmel_start_voice id=%p", reinterpret_cast<void*>(sound));
    // A sound in this group is what OzCommands_DuckingStep looks for, so starting one lowers the
    // dipped music from the next 10 Hz step on.
    return start_in_group(engine, sound, OZMEL_GROUP_VOICE);
}

int ozmel_start_music(OzmelEngine* engine, OzmelSoundId sound)
{
    OzDebug_LogTrace(engine, "ozmel_start_music id=%p", reinterpret_cast<void*>(sound));
    // This group keeps its own volume under a voice; music that should dip is started with
    // ozmel_start_dipped_music.
    return start_in_group(engine, sound, OZMEL_GROUP_MUSIC);
}

int ozmel_start_dipped_music(OzmelEngine* engine, OzmelSoundId sound)
{
    return start_in_group(engine, sound, OZMEL_GROUP_DIPPED);
}

void ozmel_set_wave_fill_cb(OzmelEngine* engine, OzmelWaveFillFn callback)
{
    if (engine != nullptr) {
        // One callback per engine: a new one replaces the old, and null is stored like any other
        // value.
        engine->wave_fill = callback;
    }
}

// ---- Triggers, deferred commands, fades ----

int ozmel_set_trigger(OzmelEngine* engine, OzmelSoundId sound, int32_t marker, const OzmelCommand* command)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    if (command == nullptr) {
        return OZMEL_ERR_BAD_ARG;
    }
    // Hands over the opcode with its argument slots; the numbers are those of
    // OzCommands_ExecOpcode.
    return OzTriggers_Set(engine, sound, marker, command->opcode, command->args);
}

int ozmel_check_trigger(OzmelEngine* engine, OzmelSoundId sound, int32_t marker, int64_t opcode)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    return OzTriggers_Check(engine, sound, marker, opcode);
}

int ozmel_clear_trigger(OzmelEngine* engine, OzmelSoundId sound, int32_t marker, int64_t opcode)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    return OzTriggers_Clear(engine, sound, marker, opcode);
}

int ozmel_defer_command(OzmelEngine* engine, int32_t ticks, const OzmelCommand* command)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    if (command == nullptr) {
        return OZMEL_ERR_BAD_ARG;
    }
    // ozmel_advance updates the trigger module in its 60 Hz loop, which does not run while the
    // engine is paused.
    return OzTriggers_DeferCommand(engine, ticks, command->opcode, command->args);
}

int ozmel_fade_param(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t target, int32_t ticks)
{
    if (engine == nullptr) {
        return OZMEL_ERR_FAIL;
    }
    return OzFades_Param(engine, sound, param, target, ticks);
}

// ---- MIDI control and streams ----

int ozmel_midi_jump(OzmelEngine* engine, OzmelSoundId sound, int32_t chunk, int32_t measure, int32_t beat,
                    int32_t tick, int32_t sustain)
{
    return engine != nullptr ? OzMidi_Jump(engine, sound, chunk, measure, beat, tick, sustain) : OZMEL_ERR_FAIL;
}

int ozmel_midi_scan(OzmelEngine* engine, OzmelSoundId sound, int32_t chunk, int32_t measure, int32_t beat,
                    int32_t tick)
{
    return engine != nullptr ? OzMidi_Scan(engine, sound, chunk, measure, beat, tick) : OZMEL_ERR_FAIL;
}

int ozmel_send_midi(OzmelEngine* engine, OzmelSoundId sound, int32_t status, int32_t data1, int32_t data2)
{
    return engine != nullptr ? OzMidi_SendMidiMsg(engine, sound, status, data1, data2) : OZMEL_ERR_FAIL;
}

int ozmel_share_parts(OzmelEngine* engine, OzmelSoundId sound, OzmelSoundId other)
{
    return engine != nullptr ? OzMidi_ShareParts(engine, sound, other) : OZMEL_ERR_FAIL;
}

int ozmel_stream_start(OzmelEngine* engine, OzmelSoundId sound, int32_t priority, int32_t buffer_id)
{
    return engine != nullptr ? OzWave_StartStream(engine, sound, priority, buffer_id) : OZMEL_ERR_FAIL;
}

int ozmel_stream_switch(OzmelEngine* engine, OzmelSoundId old_sound, OzmelSoundId new_sound, void* fade_buffer,
                        int32_t fade_length, int32_t same_position)
{
    return engine != nullptr
               ? OzWave_SwitchStream(engine, old_sound, new_sound, fade_buffer, fade_length, same_position)
               : OZMEL_ERR_FAIL;
}

int ozmel_stream_process(OzmelEngine* engine)
{
    return engine != nullptr ? OzWave_ProcessStreams(engine) : OZMEL_ERR_FAIL;
}

OzmelSoundId ozmel_stream_next(OzmelEngine* engine, OzmelSoundId sound, int32_t* capacity, int32_t* threshold,
                               int32_t* available)
{
    // The answer is a sound id, so a null engine gives 0, no sound, and not an error code. The
    // three outputs are then left unwritten.
    return engine != nullptr ? OzWave_QueryNextStream(engine, sound, capacity, threshold, available) : 0;
}
