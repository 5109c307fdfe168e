/*
 * Turns note, pedal and controller requests on a part into messages for a MIDI channel, and
 * remembers enough per channel to filter repeats. OzSlots_Init has to run first: it picks direct
 * or plain mode and points each part at its rows of the shared note bitmaps. Note calls update
 * those bitmaps and then send through the Drv functions, while the part setters drop unchanged
 * values before sending. In direct mode notes pass straight on to the back end; in plain mode the
 * bitmaps decide when a note-off goes out.
 */
#include "ozmel/oz_slots.h"

#include "ozmel/oz_debug.h"
#include "ozmel/oz_engine.h"
#include "ozmel/ozmel_backend.h"

#include <cstring>

namespace {

// The result may be null. Callers test it before use, and OzSlots_Init then settles on plain mode
// with the default slot count.
OzmelMidiBackend* backend(OzmelEngine* engine)
{
    return engine->midi.backend;
}


// The channel must be 0 to 31, since shifting a 32-bit value by 32 or more is undefined. Channel
// 31 gives 0x80000000, which is why the 1 is unsigned.
uint32_t channel_bit(const OzmelPart* part)
{
    return 1u << (uint32_t)part->channel;
}

// A part with no owner, or whose owner has no seq, answers false and takes the ordinary note path.
bool is_roland(const OzmelPart* part)
{
    return part->owner != nullptr && part->owner->seq != nullptr && part->owner->seq->kind == OZ_KIND_ROL;
}

int popcount(uint32_t v)
{
    return __builtin_popcount(v);
}

// Everything not set below starts at zero or null, so the part is free. Volume 127 and pan 64 have
// to match what OzSlots_Init sends, or the change filter in the setters would start from a wrong
// value.
void reset_part(OzmelPart* p, int channel, OzmelPart* other, uint32_t* on, uint32_t* held)
{
    *p = OzmelPart{};
    p->channel = channel;
    p->other_half = other;
    p->volume = 127;
    p->pan = 64;
    p->notes_on = on;
    p->sustained = held;
}

// A setter's store: both halves hold the value, and only a change is sent.
bool store_changed(OzmelPart* part, int32_t OzmelPart::*field, int value)
{
    // Comparing one half is enough, because the store below writes both.
    if (part == nullptr || part->*field == value) {
        return false;
    }
    part->*field = value;
    if (part->other_half != nullptr) {
        part->other_half->*field = value;
    }
    return true;
}

}  // namespace

int OzSlots_Init(OzmelEngine* engine)
{
    OzDebug_LogMsg(engine, "SLOTS module...");
    OzSlotsState& s = engine->slots;
    std::memset(s.notes, 0, sizeof(s.notes));
    s.ignore_notes = 0;
    OzmelMidiBackend* b = backend(engine);
    // The mode is settled before the rest, since the slot limit, the channel numbering and the
    // pitch bend route all depend on it.
    s.direct = b != nullptr && b->tick != nullptr ? 1 : 0;
    intptr_t wanted = b != nullptr ? b->part_channel_count : 0;
    // Plain mode skips channel 9, so its last usable slot sits on channel 31.
    intptr_t most = s.direct ? OZ_SLOT_MAX : OZ_SLOT_MAX - 1;
    // Zero or a negative count gives 15 slots. A wish for 40 becomes 32 in direct mode and 31 in
    // plain mode, and 16 stays 16.
    s.slot_count = wanted <= 0 ? OZ_SLOT_DEFAULT : (int32_t)(wanted < most ? wanted : most);
    for (int i = 0; i < OZ_SLOT_MAX; ++i) {
        // In plain mode slot 8 is channel 8 and slot 9 is channel 10. Slot 31 would get channel
        // 32, which has no bit in the bitmaps; the limit above keeps it out of use.
        int channel = s.direct || i < OZ_DRUM_CHANNEL ? i : i + 1;
        // The halves share a channel but have separate bitmap rows, so a note can be recorded for
        // one half and not the other.
        reset_part(&s.parts[i][0], channel, &s.parts[i][1], s.notes[OZ_NOTES_ON_FIRST], s.notes[OZ_SUSTAINED_FIRST]);
        reset_part(&s.parts[i][1], channel, &s.parts[i][0], s.notes[OZ_NOTES_ON_SECOND],
                   s.notes[OZ_SUSTAINED_SECOND]);
    }
    for (int i = 0; i < s.slot_count; ++i) {
        int channel = s.parts[i][0].channel;
        // These messages carry the same values reset_part stored, so the record and the channel
        // agree before the first setter call.
        OzSlots_DrvProgramChange(engine, channel, 0);
        OzSlots_DrvControlChange(engine, channel, 18, 0);
        OzSlots_DrvControlChange(engine, channel, 17, 0);
        OzSlots_DrvControlChange(engine, channel, 7, 127);
        OzSlots_DrvControlChange(engine, channel, 10, 64);
        OzSlots_DrvControlChange(engine, channel, 1, 0);
        OzSlots_DrvSetPitchBend(engine, channel, 0);
    }
    s.drum_priority = 0;
    s.drum_note_req = 1;
    s.drum_volume = 127;
    // Only plain mode sets channel 9 aside. In direct mode it is an ordinary slot, already reset
    // by the loop above.
    if (!s.direct) {
        OzSlots_DrvControlChange(engine, OZ_DRUM_CHANNEL, 18, 0);
        OzSlots_DrvControlChange(engine, OZ_DRUM_CHANNEL, 17, 1);
        OzSlots_DrvControlChange(engine, OZ_DRUM_CHANNEL, 7, 127);
    }
    return 0;
}

int OzSlots_Deinit(OzmelEngine*)
{
    return 0;
}

// Nothing is reserved here: until the caller sets an owner, the next call returns the same part.
OzmelPart* OzSlots_GetFreePlayerParts(OzmelEngine* engine)
{
    OzSlotsState& s = engine->slots;
    for (int i = 0; i < s.slot_count; ++i) {
        if (s.parts[i][0].owner == nullptr && s.parts[i][1].owner == nullptr) {
            return &s.parts[i][0];
        }
    }
    return nullptr;
}

// Inverse of the numbering in OzSlots_Init: in plain mode channel 10 gives slot 9. Channels past
// the slots in use, and negative ones, give -1.
int OzSlots_SlotOfChannel(OzmelEngine* engine, int channel)
{
    const OzSlotsState& s = engine->slots;
    int slot = channel;
    if (!s.direct) {
        if (channel == OZ_DRUM_CHANNEL) {
            return -1;
        }
        slot = channel < OZ_DRUM_CHANNEL ? channel : channel - 1;
    }
    return slot >= 0 && slot < s.slot_count ? slot : -1;
}

// ---- Notes ----

void OzSlots_HandleNoteOn(OzmelEngine* engine, OzmelPart* part, int note, int velocity)
{
    if (part == nullptr || note < 0 || note >= OZ_NOTE_COUNT) {
        return;
    }
    uint32_t bit = channel_bit(part);
    uint32_t& on = part->notes_on[note];
    uint32_t& held = part->sustained[note];
    // The bits are still recorded on this path, so restarting and forgetting notes work, but a
    // repeated note-on goes out without a note-off before it.
    if (engine->slots.direct || is_roland(part)) {
        on |= bit;
        held &= ~bit;
        OzSlots_DrvNoteOn(engine, part->channel, note, velocity);
        return;
    }
    // The note already sounds for this half. It is ended before it is struck again, so one later
    // note-off is enough to finish it.
    if ((on & bit) != 0) {
        OzSlots_DrvNoteOff(engine, part->channel, note);
        OzSlots_DrvNoteOn(engine, part->channel, note, velocity);
        return;
    }
    // The pedal still owes a note-off for this note. Sending it now and moving the bit from held
    // to on keeps a later pedal release from cutting the new note.
    if ((held & bit) != 0) {
        held &= ~bit;
        on |= bit;
        OzSlots_DrvNoteOff(engine, part->channel, note);
        OzSlots_DrvNoteOn(engine, part->channel, note, velocity);
        return;
    }
    on |= bit;
    OzSlots_DrvNoteOn(engine, part->channel, note, velocity);
}

void OzSlots_HandleNoteOff(OzmelEngine* engine, OzmelPart* part, int note)
{
    if (part == nullptr || note < 0 || note >= OZ_NOTE_COUNT) {
        return;
    }
    uint32_t bit = channel_bit(part);
    uint32_t& on = part->notes_on[note];
    uint32_t& held = part->sustained[note];
    // Here the note-off is sent even if no note-on was recorded, and the pedal is not consulted.
    if (engine->slots.direct || is_roland(part)) {
        on &= ~bit;
        held &= ~bit;
        OzSlots_DrvNoteOff(engine, part->channel, note);
        return;
    }
    // The note never started on this half or was already released, perhaps into the pedal, so
    // there is nothing to end.
    if ((on & bit) == 0) {
        return;
    }
    on &= ~bit;
    // With the pedal down the bit only moves from on to held; OzSlots_SetChannelSustain sends the
    // note-off later.
    if (part->sustain != 0) {
        held |= bit;
        return;
    }
    OzSlots_DrvNoteOff(engine, part->channel, note);
}

int OzSlots_HandleDrumNoteOn(OzmelEngine* engine, int priority, int note_req, int volume, int note, int velocity)
{
    OzSlotsState& s = engine->slots;
    // Changed controllers go out before the note-on so that they already apply to it. No bitmap is
    // touched, so percussion notes sent this way are unknown to the restart and pedal code.
    if (priority != s.drum_priority) {
        s.drum_priority = priority;
        OzSlots_DrvControlChange(engine, OZ_DRUM_CHANNEL, 18, priority);
    }
    if (note_req != s.drum_note_req) {
        s.drum_note_req = note_req;
        OzSlots_DrvControlChange(engine, OZ_DRUM_CHANNEL, 17, note_req);
    }
    if (volume != s.drum_volume) {
        s.drum_volume = volume;
        OzSlots_DrvControlChange(engine, OZ_DRUM_CHANNEL, 7, volume);
    }
    OzSlots_DrvNoteOn(engine, OZ_DRUM_CHANNEL, note, velocity);
    return 0;
}

int OzSlots_NoteOffDrumChannel(OzmelEngine* engine, int note)
{
    OzSlots_DrvNoteOff(engine, OZ_DRUM_CHANNEL, note);
    return 0;
}

void OzSlots_FreeMidiChannel(OzmelEngine* engine, OzmelPart* part)
{
    if (part == nullptr) {
        return;
    }
    uint32_t bit = channel_bit(part);
    if (engine->slots.direct) {
        // Controller 123 is All Notes Off, so one message replaces the note-by-note loop. The
        // pedal goes up too, as it could keep notes sounding.
        OzSlots_DrvControlChange(engine, part->channel, 123, 0);
        if (part->sustain != 0) {
            OzSlots_DrvControlChange(engine, part->channel, 64, 0);
        }
        part->sustain = 0;
        OzSlots_ForgetPartNotes(engine, part);
        return;
    }
    part->sustain = 0;
    // Sounding and pedal-held notes both still need a note-off, and get one each. Testing this
    // half's rows leaves the other half's records alone.
    for (int note = 0; note < OZ_NOTE_COUNT; ++note) {
        if (((part->notes_on[note] | part->sustained[note]) & bit) != 0) {
            OzSlots_DrvNoteOff(engine, part->channel, note);
            part->notes_on[note] &= ~bit;
            part->sustained[note] &= ~bit;
        }
    }
}

void OzSlots_ForgetPartNotes(OzmelEngine*, OzmelPart* part)
{
    if (part == nullptr) {
        return;
    }
    // The rows are shared by all channels, so only this channel's bit is cleared: channel 2 keeps
    // the mask 0xFFFFFFFB.
    uint32_t keep = ~channel_bit(part);
    for (int note = 0; note < OZ_NOTE_COUNT; ++note) {
        part->notes_on[note] &= keep;
        part->sustained[note] &= keep;
    }
}

void OzSlots_SetChannelSustain(OzmelEngine* engine, OzmelPart* part, int value)
{
    if (part == nullptr) {
        return;
    }
    if (engine->slots.direct) {
        if (part->sustain != value) {
            OzSlots_DrvControlChange(engine, part->channel, 64, value);
        }
        part->sustain = value;
        return;
    }
    // In plain mode the pedal is only remembered. Pressing it sends nothing, and releasing it ends
    // the held notes while keys still down play on.
    part->sustain = value;
    if (value != 0) {
        return;
    }
    uint32_t bit = channel_bit(part);
    for (int note = 0; note < OZ_NOTE_COUNT; ++note) {
        if ((part->sustained[note] & bit) != 0) {
            part->sustained[note] &= ~bit;
            OzSlots_DrvNoteOff(engine, part->channel, note);
        }
    }
}

// ---- Part setters ----

void OzSlots_PartSetPgm(OzmelEngine* engine, OzmelPart* part, int value)
{
    // The setters may read part->channel inside the condition, because store_changed returns false
    // for a null part.
    if (store_changed(part, &OzmelPart::program, value)) {
        OzSlots_DrvProgramChange(engine, part->channel, value);
    }
}

void OzSlots_PartSetPriority(OzmelEngine* engine, OzmelPart* part, int value)
{
    if (store_changed(part, &OzmelPart::priority, value)) {
        OzSlots_DrvControlChange(engine, part->channel, 18, value);
    }
}

void OzSlots_PartSetNoteReq(OzmelEngine* engine, OzmelPart* part, int value)
{
    if (store_changed(part, &OzmelPart::note_req, value)) {
        OzSlots_DrvControlChange(engine, part->channel, 17, value);
    }
}

void OzSlots_PartSetVolume(OzmelEngine* engine, OzmelPart* part, int value)
{
    if (store_changed(part, &OzmelPart::volume, value)) {
        OzSlots_DrvControlChange(engine, part->channel, 7, value);
    }
}

void OzSlots_PartSetPan(OzmelEngine* engine, OzmelPart* part, int value)
{
    if (store_changed(part, &OzmelPart::pan, value)) {
        OzSlots_DrvControlChange(engine, part->channel, 10, value);
    }
}

void OzSlots_PartSetModulation(OzmelEngine* engine, OzmelPart* part, int value)
{
    if (store_changed(part, &OzmelPart::modulation, value)) {
        OzSlots_DrvControlChange(engine, part->channel, 1, value);
    }
}

void OzSlots_PartSetPitchBend(OzmelEngine* engine, OzmelPart* part, int value)
{
    if (store_changed(part, &OzmelPart::pitch, value)) {
        OzSlots_DrvSetPitchBend(engine, part->channel, value);
    }
}

// ---- Reading and restarting notes ----

void OzSlots_GetPlayerNotes(OzmelEngine* engine, const OzmelPlayer* player, uint32_t notes[OZ_NOTE_COUNT],
                            int32_t* count)
{
    OzSlotsState& s = engine->slots;
    // One mask per half, since the two halves of a slot can have different owners and are tracked
    // in different rows.
    uint32_t mask[2] = {0, 0};
    for (int i = 0; i < s.slot_count; ++i) {
        for (int h = 0; h < 2; ++h) {
            if (player != nullptr && s.parts[i][h].owner == player) {
                mask[h] |= channel_bit(&s.parts[i][h]);
            }
        }
    }
    OzmelMidiBackend* b = backend(engine);
    // The back end is asked with both masks joined, because it knows channels and not halves.
    if (s.direct && b != nullptr && b->query_notes != nullptr) {
        std::memset(notes, 0, sizeof(uint32_t) * OZ_NOTE_COUNT);
        b->query_notes(b, mask[0] | mask[1], notes, s.slot_count);
    } else {
        for (int n = 0; n < OZ_NOTE_COUNT; ++n) {
            notes[n] = (s.notes[OZ_NOTES_ON_FIRST][n] & mask[0]) | (s.notes[OZ_NOTES_ON_SECOND][n] & mask[1]);
        }
    }
    int32_t total = 0;
    for (int n = 0; n < OZ_NOTE_COUNT; ++n) {
        total += popcount(notes[n]);
    }
    if (count != nullptr) {
        *count = total;
    }
}

void OzSlots_RestartPlayerNotes(OzmelEngine* engine, const OzmelPlayer* player)
{
    OzSlotsState& s = engine->slots;
    // The bitmaps hold no velocities, so restarted notes get a fixed one for the mode.
    int velocity = s.direct ? 80 : 64;
    for (int n = 0; n < OZ_NOTE_COUNT; ++n) {
        for (int h = 0; h < 2; ++h) {
            uint32_t bits = s.notes[OZ_NOTES_ON_FIRST + h][n] | s.notes[OZ_SUSTAINED_FIRST + h][n];
            for (int c = 0; bits != 0 && c < 32; ++c) {
                if ((bits & (1u << c)) == 0) {
                    continue;
                }
                bits &= ~(1u << c);
                int slot = OzSlots_SlotOfChannel(engine, c);
                // A row mixes the channels of all players, so the owner is checked per slot and
                // half. The bitmaps stay as they are.
                if (slot >= 0 && s.parts[slot][h].owner == player) {
                    OzSlots_DrvNoteOn(engine, c, n, velocity);
                }
            }
        }
    }
}

void OzSlots_SetDrvIgnoreNotes(OzmelEngine* engine)
{
    // A flag and not a counter: one clear ends any number of sets.
    engine->slots.ignore_notes = 1;
}

void OzSlots_ClearDrvIgnoreNotes(OzmelEngine* engine)
{
    engine->slots.ignore_notes = 0;
}

// ---- Output ----

void OzSlots_DrvProgramChange(OzmelEngine* engine, int channel, int program)
{
    OzMidi_ProgramChange(engine, channel, program);
}

void OzSlots_DrvNoteOn(OzmelEngine* engine, int channel, int note, int velocity)
{
    // The test sits below the bitmap updates, so tracking goes on while notes are ignored. A
    // dropped message is not queued for later.
    if (!engine->slots.ignore_notes) {
        OzMidi_NoteOn(engine, channel, note, velocity);
    }
}

void OzSlots_DrvNoteOff(OzmelEngine* engine, int channel, int note)
{
    if (!engine->slots.ignore_notes) {
        OzMidi_NoteOff(engine, channel, note);
    }
}

void OzSlots_DrvControlChange(OzmelEngine* engine, int channel, int controller, int value)
{
    OzMidi_ControlChange(engine, channel, (unsigned)controller, value);
}

void OzSlots_DrvSetPitchBend(OzmelEngine* engine, int channel, int pitch)
{
    OzmelMidiBackend* b = backend(engine);
    if (b != nullptr && engine->slots.direct && b->native_pitch_bend != nullptr) {
        b->native_pitch_bend(b, channel, pitch);
        return;
    }
    if (b != nullptr && b->pitch_bend_raw != nullptr) {
        b->pitch_bend_raw(b, channel, pitch);
        return;
    }
    // Pitch 0 lands on 8192, the centre of the 14-bit MIDI range, and 256 becomes 8704.
    OzMidi_PitchBend(engine, channel, pitch * 2 + 8192);
}
