/*
 * Keeps two fixed tables in the engine, commands waiting for a sound's marker and commands waiting
 * for a tick count, and runs an entry once when its time comes. Setting or deferring claims the
 * first free entry; ProcessMarker and Update copy an entry out, free it, then call it as a host
 * function or pass it to OzCommands_ExecOpcode. A zero sound or zero ticks_left means free, so
 * clearing memory is enough to release an entry. The pending flag lets Update skip the deferred
 * table while nothing is waiting in it.
 */
#include "ozmel/oz_triggers.h"

#include "ozmel/oz_commands.h"
#include "ozmel/oz_debug.h"
#include "ozmel/oz_engine.h"

#include <cstring>

namespace {

// A host function's arguments have no meaning known here, so they are not compared with sound ids.
// For engine opcodes the first argument is tested over the whole sound range, and
// OZMEL_OP_SHARE_PARTS also has its second tested, so a share between A and B is found by either
// id.
bool names_sound(const OzmelCommand& c, int host_function, OzmelSoundId sound)
{
    if (host_function) {
        return false;
    }
    int64_t op = (int64_t)c.opcode;
    if (op >= OZMEL_OP_START_SOUND && op <= OZMEL_OP_LAST && c.args[0] == sound) {
        return true;
    }
    return op == OZMEL_OP_SHARE_PARTS && c.args[1] == sound;
}

// Narrower than names_sound: a command that merely stops or changes the sound does not count as a
// pending start.
bool starts_sound(const OzmelCommand& c, int host_function, OzmelSoundId sound)
{
    return !host_function && c.opcode == OZMEL_OP_START_SOUND && c.args[0] == sound;
}

bool matches(const OzmelTrigger& t, OzmelSoundId sound, int32_t marker, int64_t opcode)
{
    // The in-use test is needed because OZMEL_SOUND_ALL would otherwise accept free entries.
    // Markers are compared literally, unlike in ProcessMarker: a trigger stored with marker 0 is
    // not found by a query for marker 5.
    return t.sound != 0 && (sound == OZMEL_SOUND_ALL || t.sound == sound) && (marker == -1 || t.marker == marker) &&
           (opcode == -1 || (int64_t)t.command.opcode == opcode);
}

void fill(OzmelCommand* c, uint64_t opcode, const uint64_t* arguments)
{
    c->opcode = opcode;
    if (arguments != nullptr) {
        // Copies the whole argument array, so a non-null pointer must supply all ten values even
        // for a command that uses fewer.
        std::memcpy(c->args, arguments, sizeof(c->args));
    } else {
        std::memset(c->args, 0, sizeof(c->args));
    }
}

void free_all(OzmelEngine* engine)
{
    OzTriggersState& s = engine->triggers;
    std::memset(s.triggers, 0, sizeof(s.triggers));
    std::memset(s.deferred, 0, sizeof(s.deferred));
    s.pending = 0;
}

}  // namespace

int OzTriggers_IsHostFunction(uint64_t opcode)
{
    // The signed comparison keeps negative values out: 29 gives 0, 30 gives 1, and an all-ones
    // field reads as -1 and gives 0.
    return (int64_t)opcode > OZMEL_OP_LAST ? 1 : 0;
}

int OzTriggers_Init(OzmelEngine* engine)
{
    OzDebug_LogMsg(engine, "TRIGGERS module...");
    free_all(engine);
    return 0;
}

int OzTriggers_Deinit(OzmelEngine* engine)
{
    free_all(engine);
    return 0;
}

int OzTriggers_Set(OzmelEngine* engine, OzmelSoundId sound, int32_t marker, uint64_t opcode,
                   const uint64_t* arguments)
{
    if (sound == 0) {
        return OZMEL_ERR_BAD_ARG;
    }
    // Duplicates are not looked for: setting the same sound and marker twice takes two entries,
    // and both fire.
    for (OzmelTrigger& t : engine->triggers.triggers) {
        if (t.sound == 0) {
            t.sound = sound;
            t.marker = marker;
            t.host_function = OzTriggers_IsHostFunction(opcode);
            fill(&t.command, opcode, arguments);
            return OZMEL_OK;
        }
    }
    OzDebug_LogMsg(engine, "ERR: tr unable to alloc trigger...");
    return OZMEL_ERR_FULL;
}

int OzTriggers_Check(OzmelEngine* engine, OzmelSoundId sound, int32_t marker, int64_t opcode)
{
    int count = 0;
    for (const OzmelTrigger& t : engine->triggers.triggers) {
        if (matches(t, sound, marker, opcode)) {
            ++count;
        }
    }
    return count;
}

int OzTriggers_Clear(OzmelEngine* engine, OzmelSoundId sound, int32_t marker, int64_t opcode)
{
    for (OzmelTrigger& t : engine->triggers.triggers) {
        if (matches(t, sound, marker, opcode)) {
            t = OzmelTrigger{};
        }
    }
    return OZMEL_OK;
}

void OzTriggers_ProcessMarker(OzmelEngine* engine, OzmelSoundId sound, int32_t marker)
{
    if (sound == 0) {
        return;
    }
    // This entry is freed before its command runs, so the first trigger that command sets lands
    // here or lower and waits for a later marker. A second one may land higher and can still fire
    // in this pass.
    for (OzmelTrigger& t : engine->triggers.triggers) {
        if (t.sound != sound) {
            continue;
        }
        // Marker 60 fires triggers stored with 0 or 60; marker 200 fires those stored with 0 or
        // 128.
        bool fires = t.marker == 0 || (marker <= 127 && t.marker == marker) || (marker > 127 && t.marker == 128);
        if (!fires) {
            continue;
        }
        // Freed before it runs, so the command may set a trigger again, even here.
        OzmelCommand command = t.command;
        int host_function = t.host_function;
        t = OzmelTrigger{};
        if (host_function) {
            auto fn = reinterpret_cast<OzmelTriggerFunction>(static_cast<uintptr_t>(command.opcode));
            const uint64_t* a = command.args;
            // The host receives the marker actually reached, not the stored one, so a trigger on 0
            // or 128 can tell which it was.
            fn(marker, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
        } else {
            OzCommands_ExecOpcode(engine, (int64_t)command.opcode, command.args);
        }
    }
}

int OzTriggers_DeferCommand(OzmelEngine* engine, int32_t ticks, uint64_t opcode, const uint64_t* arguments)
{
    // Zero ticks would mark the entry as free, so the shortest delay is one tick.
    if (ticks < 1) {
        return OZMEL_ERR_BAD_ARG;
    }
    for (OzmelDeferredCommand& d : engine->triggers.deferred) {
        if (d.ticks_left == 0) {
            d.ticks_left = ticks;
            d.host_function = OzTriggers_IsHostFunction(opcode);
            fill(&d.command, opcode, arguments);
            engine->triggers.pending = 1;
            return OZMEL_OK;
        }
    }
    OzDebug_LogMsg(engine, "ERR: tr unable to alloc deferred cmd...");
    return OZMEL_ERR_FULL;
}

void OzTriggers_Update(OzmelEngine* engine)
{
    OzTriggersState& s = engine->triggers;
    if (!s.pending) {
        return;
    }
    // Cleared before the loop, so that a live entry or a command deferring another one can set it
    // again. After the last entry has run the flag stays set for one more pass, which finds
    // nothing and leaves it clear.
    s.pending = 0;
    for (OzmelDeferredCommand& d : s.deferred) {
        if (d.ticks_left == 0) {
            continue;
        }
        s.pending = 1;
        // A delay of 3 goes to 2, then 1, and runs on the third update.
        d.ticks_left -= 1;
        if (d.ticks_left > 0) {
            continue;
        }
        // Free from here on; the command may defer another into this very entry.
        d.ticks_left = 0;
        OzmelCommand command = d.command;
        int host_function = d.host_function;
        d = OzmelDeferredCommand{};
        if (host_function) {
            auto fn = reinterpret_cast<OzmelDeferredFunction>(static_cast<uintptr_t>(command.opcode));
            const uint64_t* a = command.args;
            fn(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
        } else {
            OzCommands_ExecOpcode(engine, (int64_t)command.opcode, command.args);
        }
    }
}

// Counts entries, not distinct commands: two triggers and one deferred command starting the sound
// give 3. Starts made inside a host function are not seen.
int OzTriggers_GetPendingSoundCount(OzmelEngine* engine, OzmelSoundId sound)
{
    int count = 0;
    for (const OzmelTrigger& t : engine->triggers.triggers) {
        if (t.sound != 0 && starts_sound(t.command, t.host_function, sound)) {
            ++count;
        }
    }
    for (const OzmelDeferredCommand& d : engine->triggers.deferred) {
        if (d.ticks_left != 0 && starts_sound(d.command, d.host_function, sound)) {
            ++count;
        }
    }
    return count;
}

// A trigger waiting on the sound goes even if it holds a host function; a deferred host function
// stays. The pending flag is left alone, since the next Update settles it.
void OzTriggers_ForgetSound(OzmelEngine* engine, OzmelSoundId sound)
{
    for (OzmelTrigger& t : engine->triggers.triggers) {
        if (t.sound != 0 && (t.sound == sound || names_sound(t.command, t.host_function, sound))) {
            t = OzmelTrigger{};
        }
    }
    for (OzmelDeferredCommand& d : engine->triggers.deferred) {
        if (d.ticks_left != 0 && names_sound(d.command, d.host_function, sound)) {
            d = OzmelDeferredCommand{};
        }
    }
}

int OzTriggers_GetSaveSize(void)
{
    return OZ_TRIGGERS_SAVE_SIZE;
}

int OzTriggers_Save(OzmelEngine* engine, void* buffer, int32_t size)
{
    if (engine == nullptr || buffer == nullptr || size < OZ_TRIGGERS_SAVE_SIZE) {
        return OZMEL_ERR_BAD_ARG;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // The image is the trigger table, 16 * 104 = 1664 bytes, followed by the deferred table, 8 *
    // 96 = 768. Restore reads them in the same order.
    std::memcpy(out, engine->triggers.triggers, sizeof(engine->triggers.triggers));
    std::memcpy(out + sizeof(engine->triggers.triggers), engine->triggers.deferred, sizeof(engine->triggers.deferred));
    return OZ_TRIGGERS_SAVE_SIZE;
}

int OzTriggers_Restore(OzmelEngine* engine, const void* buffer, int32_t size)
{
    if (engine == nullptr || buffer == nullptr || size < OZ_TRIGGERS_SAVE_SIZE) {
        return OZMEL_ERR_BAD_ARG;
    }
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    std::memcpy(engine->triggers.triggers, in, sizeof(engine->triggers.triggers));
    std::memcpy(engine->triggers.deferred, in + sizeof(engine->triggers.triggers), sizeof(engine->triggers.deferred));
    // The flag is not part of the image, so it is set without looking; if no deferred command came
    // back, the next Update clears it.
    engine->triggers.pending = 1;
    return OZ_TRIGGERS_SAVE_SIZE;
}
