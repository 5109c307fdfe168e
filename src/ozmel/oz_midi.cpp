// The MIDI module: the layer between the engine's calls and the players. It starts and
// stops slots, sustain and players, owns the busy count and the paused flag, and runs
// the MIDI tick.
#include "ozmel/oz_midi.h"

#include "ozmel/oz_debug.h"
#include "ozmel/oz_engine.h"
#include "ozmel/ozmel_backend.h"

// Each failure undoes the modules already started, in reverse order, so a failed start leaves none
// of them running.
int OzMidi_Init(OzmelEngine* engine)
{
    OzDebug_LogMsg(engine, "MIDI engine...");
    if (OzSlots_Init(engine) != 0) {
        return OZMEL_ERR_FAIL;
    }
    if (OzSustain_Init(engine) != 0) {
        OzSlots_Deinit(engine);
        return OZMEL_ERR_FAIL;
    }
    if (OzPlayers_Init(engine) != 0) {
        OzSustain_Deinit(engine);
        OzSlots_Deinit(engine);
        return OZMEL_ERR_FAIL;
    }
    engine->midi.busy = 0;
    engine->midi.paused = 0;
    engine->midi.stopped = 0;
    return 0;
}

int OzMidi_Deinit(OzmelEngine* engine)
{
    // The guard goes up before the modules stop, so a later tick returns before it touches them.
    engine->midi.busy = 1;
    engine->midi.paused = 1;
    engine->midi.stopped = 1;
    // The bitwise OR, unlike ||, calls all three even when one fails; the answer is 0 only when
    // all three answer 0.
    return OzPlayers_Deinit(engine) | OzSustain_Deinit(engine) | OzSlots_Deinit(engine);
}

// Locks nest: ticks run again only after as many unlocks.
void OzMidi_Lock(OzmelEngine* engine)
{
    engine->midi.busy += 1;
}

int OzMidi_Unlock(OzmelEngine* engine)
{
    // A surplus unlock stops at 0 instead of making the count negative, which would block every
    // tick.
    if (engine->midi.busy != 0) {
        engine->midi.busy -= 1;
    }
    return engine->midi.busy;
}

void OzMidi_Update(OzmelEngine* engine)
{
    OzMidiState& m = engine->midi;
    if (m.busy != 0) {
        return;  // a tick during a MIDI operation is lost, not deferred
    }
    m.busy = 1;
    // A paused tick also skips the back end's own tick.
    if (m.paused) {
        m.busy = 0;
        return;
    }
    OzPlayers_Update(engine);
    OzSustain_Update(engine);
    OzmelMidiBackend* b = m.backend;
    if (b != nullptr && b->tick != nullptr) {
        b->tick(b);
    }
    if (!m.stopped) {  // a command in the tick may have stopped the engine
        // Subtracting 1 instead of storing 0 keeps a lock that was taken during the tick and is
        // still held: 1 + 1 - 1 leaves 1.
        m.busy -= 1;
    }
}

int OzMidi_Pause(OzmelEngine* engine)
{
    // Sends no note-off from here; it only keeps later ticks from updating the players. Pauses do
    // not nest, so one resume ends any number of them.
    engine->midi.paused = 1;
    return 0;
}

int OzMidi_Resume(OzmelEngine* engine)
{
    engine->midi.paused = 0;
    return 0;
}

// This call and the forwarding ones below do not raise the busy count themselves. A caller that
// has to keep ticks out holds OzMidi_Lock around them.
int OzMidi_StartSound(OzmelEngine* engine, OzmelSoundId sound, int32_t priority)
{
    return OzPlayers_StartSound(engine, sound, priority);
}

int OzMidi_StopSound(OzmelEngine* engine, OzmelSoundId sound)
{
    return OzPlayers_StopSound(engine, sound);
}

int OzMidi_StopAllSounds(OzmelEngine* engine)
{
    return OzPlayers_StopAllSounds(engine);
}

OzmelSoundId OzMidi_GetNextSound(OzmelEngine* engine, OzmelSoundId after)
{
    return OzPlayers_FindNextSound(engine, after);
}

int OzMidi_SetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t value)
{
    return OzPlayers_SetParam(engine, sound, param, value);
}

int OzMidi_GetParam(OzmelEngine* engine, OzmelSoundId sound, int32_t param)
{
    return OzPlayers_GetParam(engine, sound, param);
}

int OzMidi_SetHook(OzmelEngine* engine, OzmelSoundId sound, int32_t hook)
{
    return OzPlayers_SetHook(engine, sound, hook);
}

int OzMidi_GetHook(OzmelEngine* engine, OzmelSoundId sound)
{
    return OzPlayers_GetHook(engine, sound);
}

int OzMidi_Jump(OzmelEngine* engine, OzmelSoundId sound, int32_t chunk, int32_t measure, int32_t beat, int32_t tick,
                int32_t sustain)
{
    return OzPlayers_Jump(engine, sound, chunk, measure, beat, tick, sustain);
}

int OzMidi_Scan(OzmelEngine* engine, OzmelSoundId sound, int32_t chunk, int32_t measure, int32_t beat,
                int32_t tick)
{
    return OzPlayers_Scan(engine, sound, chunk, measure, beat, tick);
}

int OzMidi_SendMidiMsg(OzmelEngine* engine, OzmelSoundId sound, int32_t status, int32_t data1, int32_t data2)
{
    return OzPlayers_SendMidiMsg(engine, sound, status, data1, data2);
}

int OzMidi_ShareParts(OzmelEngine* engine, OzmelSoundId sound, OzmelSoundId other)
{
    return OzPlayers_ShareParts(engine, sound, other);
}

void OzMidi_ApplyGroupVol(OzmelEngine* engine)
{
    OzPlayers_ApplyGroupVol(engine);
}

int OzMidi_Panic(OzmelEngine* engine)
{
    OzDebug_LogMsg(engine, "Panic Button!...");
    return OzPlayers_Panic(engine);
}

// Needs no engine, so a caller can size its buffer beforehand.
int OzMidi_GetSaveSize(void)
{
    return OZ_MIDI_SAVE_SIZE;
}

int OzMidi_Save(OzmelEngine* engine, void* buffer, int32_t size)
{
    return OzPlayers_Save(engine, buffer, size);
}

// The buffer doubles as work space, so a caller that needs the image again should keep a copy.
int OzMidi_Restore(OzmelEngine* engine, void* buffer, int32_t size)
{
    return OzPlayers_Restore(engine, buffer, size);
}
