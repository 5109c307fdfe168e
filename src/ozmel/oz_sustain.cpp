/*
 * Keeps notes ringing after a jump and ends them later with a note-off. A jump walks the track
 * twice without playing it: from the old place to find how long each sounding note has left, then
 * from the target to shorten carried notes that are struck again. Both walks share the work area
 * in the engine's sustain state and stop when a handler sets its stop flag. Carried notes are
 * entries of a fixed pool that move between a free and an active list, and the update counts the
 * active ones down.
 */
#include "ozmel/oz_sustain.h"

#include "ozmel/oz_debug.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_players.h"

#include <cstring>

namespace {

// The cast holds only while link is the first member of OzmelSustainNote.
OzmelSustainNote* entry_of(OzListLink* link)
{
    return reinterpret_cast<OzmelSustainNote*>(link);
}

void reset_pool(OzmelEngine* engine)
{
    OzSustainState& s = engine->sustain;
    s.free_list = nullptr;
    s.active = nullptr;
    // Both list heads are emptied before this loop, so entries that were active simply return to
    // the pool; no note-off is sent for them.
    for (OzmelSustainNote& e : s.entries) {
        e = OzmelSustainNote{};
        OzUtils_ListAddItem(engine, &s.free_list, &e.link);
    }
}

// A silent walk of a record's track from its next unread event, leaving the record as
// it is. Each handler gets the tick distance read so far in the work area.
struct WalkSet {
    // Told of each note-off the walk reads; works on the engine's sustain state only.
    // Null: note-offs are passed over.
    void (*note_off)(OzmelEngine*, OzmelPlayer*, int channel, int note);
    // Told of each note-on the walk reads; works on the engine's sustain state only.
    // Null: note-ons are passed over.
    void (*note_on)(OzmelEngine*, OzmelPlayer*, int channel, int note, int velocity);
};

// Reads stay below the track's end, and malformed or cut-off data just ends the walk with the
// distance reached so far. Handlers end it early through s.stop.
void process_jump(OzmelEngine* engine, const OzmelSeq* seq, const uint8_t* bytes, const WalkSet& set,
                  OzmelPlayer* player)
{
    OzSustainState& s = engine->sustain;
    s.stop = 0;
    int64_t distance = OzSeq_MidiGetTickDelta(seq, seq->next_event, seq->position);
    s.distance = (int32_t)distance;
    uint32_t at = seq->track_start + seq->read_offset;
    const uint32_t end = seq->track_end;
    // The walk may begin at an event that leaves out its status byte, so it starts with the
    // record's running status.
    int running = seq->running_status;
    for (;;) {
        if (at >= end) {
            return;
        }
        // A byte below 0x80 is already the first data byte: the position stays put and the last
        // status applies. With no running status the value is 0, which ends the walk below.
        int status = bytes[at];
        if ((status & 0x80) != 0) {
            at += 1;
        } else {
            status = running;
        }
        if (status >= 0x80 && status <= 0xEF) {
            uint32_t need = (uint32_t)OzSeq_DataBytes(status);
            if (end - at < need) {
                return;
            }
            int d1 = bytes[at];
            int d2 = need == 2 ? bytes[at + 1] : 0;
            if (((d1 | d2) & 0x80) != 0) {
                return;
            }
            at += need;
            running = status;
            int ch = status & 0x0F;
            int cls = status & 0xF0;
            // A note-on with velocity 0 is a note-off in MIDI, so both forms end a note here.
            if ((cls == 0x80 || (cls == 0x90 && d2 == 0)) && set.note_off != nullptr) {
                set.note_off(engine, player, ch, d1);
            }
            if (cls == 0x90 && set.note_on != nullptr) {
                set.note_on(engine, player, ch, d1, d2);
            }
        } else if (status == 0xF0 || status == 0xF7) {
            running = 0;
            uint32_t length = 0;
            if (OzSeq_ReadVarLen(bytes, &at, end, &length) != 0 || length > end - at) {
                return;
            }
            at += length;
        } else if (status == 0xFF) {
            running = 0;
            if (at >= end) {
                return;
            }
            int type = bytes[at++];
            uint32_t length = 0;
            if (OzSeq_ReadVarLen(bytes, &at, end, &length) != 0 || length > end - at) {
                return;
            }
            at += length;
            if (type == 0x2F) {
                s.stop = 1;
            }
        } else {
            return;
        }
        // Checked before the next delta is read, so the distance stays at the event that stopped
        // the walk.
        if (s.stop || at >= end) {
            return;
        }
        uint32_t delta = 0;
        if (OzSeq_ReadVarLen(bytes, &at, end, &delta) != 0) {
            return;
        }
        distance += delta;
        // The sum is kept in 64 bits and held at the largest 32-bit value, so a long track cannot
        // turn the distance negative.
        if (distance > INT32_MAX) {
            distance = INT32_MAX;
        }
        s.distance = (int32_t)distance;
    }
}

// From the jump point: the note-off of each sounding note gives its remaining time.
void open_note_off(OzmelEngine* engine, OzmelPlayer* player, int ch, int note)
{
    OzSustainState& s = engine->sustain;
    // The file's channel is turned into the bit of the part that plays it. A channel without a
    // part has no bits, so its note-offs are ignored.
    uint32_t bit = s.channel_bits[ch];
    if ((s.notes[note] & bit) == 0) {
        return;
    }
    s.notes[note] &= ~bit;
    s.count -= 1;
    // Once the last sounding note has been found, there is no reason to read further.
    if (s.count == 0) {
        s.stop = 1;
    }
    if (s.free_list == nullptr) {
        // Not carried: the missing-note step turns it off rather than leave it hanging.
        OzDebug_LogMsg(engine, "ERROR:su unable to alloc Sustain...");
        // The bit moves from notes to unplaced, so a later note-off for the same note is not taken
        // for this one, while OzSustain_Jump still learns that the note must be turned off.
        s.unplaced[note] |= bit;
        return;
    }
    OzmelSustainNote* e = entry_of(s.free_list);
    OzUtils_ListRemoveItem(engine, &s.free_list, &e->link);
    e->player = player;
    e->note = note;
    e->channel = ch;
    e->ticks_left = s.distance;
    e->fraction = 0;
    OzUtils_ListAddItem(engine, &s.active, &e->link);
}

// From the target: a carried note ends 10 ticks before it is struck again.
void target_note_on(OzmelEngine* engine, OzmelPlayer* player, int ch, int note, int)
{
    OzSustainState& s = engine->sustain;
    // Beyond the longest remaining time no carried note is still ringing, so later strikes cannot
    // matter.
    if (s.distance > s.longest) {
        s.stop = 1;
        return;
    }
    uint32_t bit = s.channel_bits[ch];
    if ((s.notes[note] & bit) == 0) {
        return;
    }
    // Only the first strike after the target counts for a note.
    s.notes[note] &= ~bit;
    // A note struck 50 ticks after the target is cut to 40: an entry with 96 ticks left drops to
    // 40, one with 30 keeps its 30. A strike after 5 ticks gives -5, which the next update
    // releases.
    int32_t cut = s.distance - 10;
    for (OzListLink* l = s.active; l != nullptr; l = l->next) {
        OzmelSustainNote* e = entry_of(l);
        if (e->player == player && e->note == note && e->channel == ch && e->ticks_left >= cut) {
            e->ticks_left = cut;
            return;
        }
    }
}

const WalkSet k_open_set = {open_note_off, nullptr};
const WalkSet k_target_set = {nullptr, target_note_on};

}  // namespace

int OzSustain_Init(OzmelEngine* engine)
{
    OzDebug_LogMsg(engine, "SUSTAIN module...");
    reset_pool(engine);
    return 0;
}

int OzSustain_Deinit(OzmelEngine* engine)
{
    reset_pool(engine);
    return 0;
}

void OzSustain_Jump(OzmelEngine* engine, OzmelPlayer* player, const uint8_t* bytes, const OzmelSeq* from,
                    const OzmelSeq* to)
{
    OzSustainState& s = engine->sustain;
    for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
        const OzmelPart* part = player->channels[ch].part;
        // A part on channel 2 gives 1 << 2 = 4, the form in which the sounding notes are tested
        // below.
        s.channel_bits[ch] = part != nullptr ? 1u << (uint32_t)part->channel : 0;
    }
    std::memset(s.unplaced, 0, sizeof(s.unplaced));
    OzSlots_GetPlayerNotes(engine, player, s.notes, &s.count);
    // A note already carried needs no second entry.
    for (OzListLink* l = s.active; l != nullptr; l = l->next) {
        OzmelSustainNote* e = entry_of(l);
        if (e->player != player) {
            continue;
        }
        uint32_t bit = s.channel_bits[e->channel];
        if ((s.notes[e->note] & bit) != 0) {
            s.notes[e->note] &= ~bit;
            s.count -= 1;
        }
    }
    // With nothing left to find, the walk must be skipped: its handler sets stop only when the
    // count falls to 0, so it would read the whole track.
    if (s.count != 0) {
        process_jump(engine, from, bytes, k_open_set, player);
    }
    bool missing = false;
    for (int note = 0; note < OZ_NOTE_COUNT; ++note) {
        // What remains was either never given a note-off or found no free entry. Neither kind is
        // counted down, so each gets its note-off now.
        s.notes[note] |= s.unplaced[note];
        missing = missing || s.notes[note] != 0;
    }
    if (missing) {
        OzDebug_LogMsg(engine, "ERR: su couldn't find all note-offs...");
        for (int note = 0; note < OZ_NOTE_COUNT; ++note) {
            for (int ch = 0; ch < OZ_CHANNEL_COUNT; ++ch) {
                if ((s.notes[note] & s.channel_bits[ch]) != 0) {
                    OzDebug_LogMsg(engine, "missing note %d on chan %d...", note, ch + 1);
                    OzPlayers_MidiNoteOff(engine, player, ch, note, 0);
                }
            }
        }
    }
    // Bounds the second walk. Entries of other players are included, which can only make that walk
    // longer.
    s.longest = 0;
    for (OzListLink* l = s.active; l != nullptr; l = l->next) {
        if (entry_of(l)->ticks_left > s.longest) {
            s.longest = entry_of(l)->ticks_left;
        }
    }
    // The first walk cleared bits in notes, so the sounding notes are fetched again for the
    // second.
    OzSlots_GetPlayerNotes(engine, player, s.notes, &s.count);
    process_jump(engine, to, bytes, k_target_set, player);
}

void OzSustain_Update(OzmelEngine* engine)
{
    OzSustainState& s = engine->sustain;
    OzListLink* next = nullptr;
    for (OzListLink* l = s.active; l != nullptr; l = next) {
        // The link is read before the entry may be zeroed and moved to the free list.
        next = l->next;
        OzmelSustainNote* e = entry_of(l);
        // The increment is in 1/65536 of a tick: a fraction of 0xC000 plus an increment of 0x8000
        // gives 0x14000, so one tick passes and 0x4000 is carried over.
        uint64_t sum = (uint64_t)e->fraction + e->player->seq->effective_increment;
        e->ticks_left -= (int32_t)(sum >> 16);
        e->fraction = (uint32_t)(sum & 0xFFFF);
        // The note is released below zero, not at zero: with 3 ticks left and one tick per call,
        // the fourth call ends it.
        if (e->ticks_left < 0) {
            // Copied out because the entry is wiped and back in the pool before the note-off is
            // sent.
            OzmelPlayer* player = e->player;
            int ch = e->channel;
            int note = e->note;
            OzUtils_ListRemoveItem(engine, &s.active, &e->link);
            *e = OzmelSustainNote{};
            OzUtils_ListAddItem(engine, &s.free_list, &e->link);
            OzPlayers_MidiNoteOff(engine, player, ch, note, 0);
        }
    }
}

// Entries hold a pointer to their player, and the update reads its tempo through it, so they must
// be dropped before the player goes away.
void OzSustain_ClearForPlayer(OzmelEngine* engine, const OzmelPlayer* player)
{
    OzSustainState& s = engine->sustain;
    OzListLink* next = nullptr;
    for (OzListLink* l = s.active; l != nullptr; l = next) {
        next = l->next;
        OzmelSustainNote* e = entry_of(l);
        if (e->player == player) {
            OzUtils_ListRemoveItem(engine, &s.active, &e->link);
            *e = OzmelSustainNote{};
            OzUtils_ListAddItem(engine, &s.free_list, &e->link);
        }
    }
}

int OzSustain_Count(OzmelEngine* engine, const OzmelPlayer* player)
{
    int n = 0;
    for (OzListLink* l = engine->sustain.active; l != nullptr; l = l->next) {
        n += player == nullptr || entry_of(l)->player == player ? 1 : 0;
    }
    return n;
}
