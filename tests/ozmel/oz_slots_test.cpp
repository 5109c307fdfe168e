// Output slots and the MIDI module: the start-up reset, note bookkeeping with the
// emulated sustain pedal, the percussion channel, setters that send only changes, the
// ignore-notes mode of scans, the busy count of the MIDI tick, and direct mode.
#include "ozmel/oz_engine.h"
#include "ozmel/oz_slots.h"
#include "ozmel/ozmel_backend.h"
#include "ozmel/support/midi_rig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// The count is one call before the reset, seven for each of the 15 slots, and three for
// percussion: 109 in all. Slot numbers and channels part at channel 9, which belongs to
// percussion, so slots from the tenth on sit one channel higher. Percussion gets no program
// change, and the loop checks that over the whole journal.
TEST(OzSlots, StartUpResetsEveryOutputChannel)
{
    OzFakeHost host;
    OzBackendJournal journal;
    OzmelEngine* e = host.create(OzRecordingBackend_Create(&journal));
    ASSERT_NE(e, nullptr);
    const Calls& c = journal.calls;
    ASSERT_EQ(c.size(), 1u + 15 * 7 + 3);
    EXPECT_EQ(Calls(c.begin() + 1, c.begin() + 8),
              (Calls{"program 0 0", "control 0 18 0", "control 0 17 0", "control 0 7 127", "control 0 10 64",
                     "control 0 1 0", "bend 0 8192"}));
    // The ninth slot is on channel 8, the tenth on channel 10.
    EXPECT_EQ(c[1 + 8 * 7], "program 8 0");
    EXPECT_EQ(c[1 + 9 * 7], "program 10 0");
    EXPECT_EQ(c[1 + 14 * 7], "program 15 0");
    EXPECT_EQ(Calls(c.end() - 3, c.end()), (Calls{"control 9 18 0", "control 9 17 1", "control 9 7 127"}));
    for (const std::string& call : c) {
        EXPECT_NE(call.rfind("program 9 ", 0), 0u) << call;
    }
    EXPECT_EQ(Calls(c.begin() + 1, c.end()), OzRecordingBackend_ResetCalls());
    EXPECT_EQ(e->slots.slot_count, 15);
    ozmel_destroy(e);
}

// For a note-on, a is the note and b the velocity. A note-off uses only a, and for the pedal a is
// its value.
struct Op {
    char kind;  // 'n' note-on, 'f' note-off, 's' sustain
    int a, b;
};

// With the pedal down, a note-off is held back in a table and sent when the pedal goes up. In the
// second case the note is released under the pedal and struck again: the held note is ended first,
// then 80 is struck, and lifting the pedal sends nothing, because the note is on again and no
// longer held.
TEST(OzSlots, SustainPedalIsCarriedOutInTheEngine)
{
    struct Case {
        const char* name;
        std::vector<Op> ops;
        Calls calls;
    };
    const Case cases[] = {
        {"a note struck again while on is ended first; the second note-off sends nothing",
         {{'n', 60, 100}, {'n', 60, 90}, {'f', 60, 0}, {'f', 60, 0}},
         {"note_on 0 60 100", "note_off 0 60", "note_on 0 60 90", "note_off 0 60"}},
        {"held, struck again, pedal up while on, then released",
         {{'s', 127, 0}, {'n', 60, 100}, {'f', 60, 0}, {'n', 60, 80}, {'s', 0, 0}, {'f', 60, 0}},
         {"note_on 0 60 100", "note_off 0 60", "note_on 0 60 80", "note_off 0 60"}},
        {"pedal up sends the held note-off",
         {{'s', 127, 0}, {'n', 64, 100}, {'f', 64, 0}, {'s', 0, 0}},
         {"note_on 0 64 100", "note_off 0 64"}},
        {"pedal down again only stores",
         {{'s', 127, 0}, {'n', 64, 100}, {'f', 64, 0}, {'s', 90, 0}, {'n', 65, 1}, {'s', 0, 0}},
         {"note_on 0 64 100", "note_on 0 65 1", "note_off 0 64"}},
        {"a note-off of a note that is not on does nothing", {{'f', 61, 0}, {'s', 0, 0}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OzMidiRig rig;
        OzmelPart* part = &rig.e->slots.parts[0][0];
        for (const Op& op : c.ops) {
            if (op.kind == 'n') {
                OzSlots_HandleNoteOn(rig.e, part, op.a, op.b);
            } else if (op.kind == 'f') {
                OzSlots_HandleNoteOff(rig.e, part, op.a);
            } else {
                OzSlots_SetChannelSustain(rig.e, part, op.a);
            }
        }
        EXPECT_EQ(rig.take(), c.calls);
        // Controller 64 never reaches the back end.
        for (int n = 0; n < 128; ++n) {
            // Each case must end with the held table empty; a bit left behind would send a stray
            // note-off at the next pedal-up.
            EXPECT_EQ(rig.e->slots.notes[OZ_SUSTAINED_FIRST][n], 0u) << n;
        }
    }
}

// Both kinds of sounding note must go: 40 is still on, while 72 has been released and only the
// pedal holds it. Each gets its own note-off. The pedal value is cleared too, so the next notes
// are not held, and a second call finds nothing left to send.
TEST(OzSlots, AllNotesOffSendsSingleNoteOffsAndLiftsThePedal)
{
    OzMidiRig rig;
    OzmelPart* part = &rig.e->slots.parts[10][0];  // channel 11
    OzSlots_SetChannelSustain(rig.e, part, 127);
    OzSlots_HandleNoteOn(rig.e, part, 40, 1);
    OzSlots_HandleNoteOn(rig.e, part, 72, 2);
    OzSlots_HandleNoteOff(rig.e, part, 72);
    rig.take();
    OzSlots_FreeMidiChannel(rig.e, part);
    EXPECT_EQ(rig.take(), (Calls{"note_off 11 40", "note_off 11 72"}));
    EXPECT_EQ(part->sustain, 0);
    OzSlots_FreeMidiChannel(rig.e, part);
    EXPECT_TRUE(rig.take().empty());
}

// The percussion channel is shared, so each hit brings priority, note request and volume with it,
// and only values that differ from the last ones sent go out. The second and third hits are bare
// notes. Percussion notes are not tracked: a repeated hit sends no note-off first, and each
// note-off goes out even when repeated.
TEST(OzSlots, PercussionControllersGoOutOnlyWhenChanged)
{
    struct Case {
        const char* name;
        int priority, note_req, volume;
        Calls first;
    };
    const Case cases[] = {
        {"the start values", 0, 1, 127, {"note_on 9 36 100"}},
        {"another priority", 5, 1, 127, {"control 9 18 5", "note_on 9 36 100"}},
        {"all three differ", 5, 0, 100, {"control 9 18 5", "control 9 17 0", "control 9 7 100", "note_on 9 36 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OzMidiRig rig;
        for (int i = 0; i < 3; ++i) {
            OzSlots_HandleDrumNoteOn(rig.e, c.priority, c.note_req, c.volume, 36, 100);
        }
        Calls expected = c.first;
        expected.push_back("note_on 9 36 100");
        expected.push_back("note_on 9 36 100");
        EXPECT_EQ(rig.take(), expected);
        OzSlots_NoteOffDrumChannel(rig.e, 36);
        OzSlots_NoteOffDrumChannel(rig.e, 36);
        EXPECT_EQ(rig.take(), (Calls{"note_off 9 36", "note_off 9 36"}));
    }
}

// The two halves of a slot share one output channel and therefore one set of last-sent values.
// Program 33 set on the first half makes the same setting on the second a repeat, and a pan set on
// the second half can be read from the first.
TEST(OzSlots, SettersSendOnlyChangesOnceForBothHalves)
{
    OzMidiRig rig;
    OzmelPart* first = &rig.e->slots.parts[9][0];  // channel 10
    OzmelPart* second = &rig.e->slots.parts[9][1];
    OzSlots_PartSetPgm(rig.e, first, 0);  // the reset value
    OzSlots_PartSetVolume(rig.e, second, 127);
    EXPECT_TRUE(rig.take().empty());
    OzSlots_PartSetPgm(rig.e, first, 33);
    OzSlots_PartSetPgm(rig.e, second, 33);
    OzSlots_PartSetPriority(rig.e, second, 9);
    OzSlots_PartSetNoteReq(rig.e, first, 3);
    OzSlots_PartSetVolume(rig.e, first, 99);
    OzSlots_PartSetPan(rig.e, second, 1);
    OzSlots_PartSetModulation(rig.e, first, 7);
    OzSlots_PartSetModulation(rig.e, second, 7);
    OzSlots_PartSetPitchBend(rig.e, first, 256);
    OzSlots_PartSetPitchBend(rig.e, second, -512);
    // Outside the wheel's range the value is passed on unchanged.
    OzSlots_PartSetPitchBend(rig.e, second, 12 * 256 + 9216);
    // A null part is ignored, so this adds nothing to the expected calls.
    OzSlots_PartSetPgm(rig.e, nullptr, 5);
    EXPECT_EQ(rig.take(), (Calls{"program 10 33", "control 10 18 9", "control 10 17 3", "control 10 7 99",
                                 "control 10 10 1", "control 10 1 7", "bend 10 8704", "bend 10 7168",
                                 "bend 10 32768"}));
    EXPECT_EQ(first->pitch, second->pitch);
    EXPECT_EQ(first->pan, 1);
}

// While notes are ignored the tables are still kept, so afterwards they show what should be
// sounding. Note 62 came and went and is not restarted; note 50 is released but held by the pedal
// and so is. The part of the other player shows that both the query and the restart go by owner.
TEST(OzSlots, ScanModeTracksNotesButSendsNoneUntilTheRestart)
{
    OzMidiRig rig;
    OzmelPlayer* player = &rig.e->players.players[1];
    OzmelPart* a = &rig.e->slots.parts[0][0];
    OzmelPart* b = &rig.e->slots.parts[12][1];  // second half, channel 13
    OzmelPart* other = &rig.e->slots.parts[3][0];
    a->owner = player;
    b->owner = player;
    other->owner = &rig.e->players.players[0];
    OzSlots_SetDrvIgnoreNotes(rig.e);
    OzSlots_HandleNoteOn(rig.e, a, 60, 100);
    OzSlots_HandleNoteOn(rig.e, a, 62, 100);
    OzSlots_HandleNoteOff(rig.e, a, 62);
    OzSlots_SetChannelSustain(rig.e, b, 127);
    OzSlots_HandleNoteOn(rig.e, b, 50, 100);
    OzSlots_HandleNoteOff(rig.e, b, 50);  // held by the pedal
    OzSlots_HandleNoteOn(rig.e, other, 70, 100);
    OzSlots_HandleDrumNoteOn(rig.e, 4, 1, 127, 35, 90);  // controllers still go out
    OzSlots_PartSetPgm(rig.e, a, 12);
    EXPECT_EQ(rig.take(), (Calls{"control 9 18 4", "program 0 12"}));
    uint32_t notes[128];
    int32_t count = -1;
    OzSlots_GetPlayerNotes(rig.e, player, notes, &count);
    EXPECT_EQ(count, 1);  // held notes are not "on"
    // One word for each note, one bit for each slot: note 60 is on in slot 0.
    EXPECT_EQ(notes[60], 1u << 0);
    EXPECT_EQ(notes[50], 0u);
    OzSlots_ClearDrvIgnoreNotes(rig.e);
    // The mode is left before the restart, whose note-ons are meant to be heard. Held notes come
    // first, then those that are on, all with velocity 64.
    OzSlots_RestartPlayerNotes(rig.e, player);
    EXPECT_EQ(rig.take(), (Calls{"note_on 13 50 64", "note_on 0 60 64"}));
}

// A slot counts as free only when neither half has an owner, and the lowest such slot is returned.
// With slot 0 half taken the answer is slot 1. Slot 15 exists in the array without an owner, but
// 15 slots are in use, so the result is null when slots 0 to 14 are taken.
TEST(OzSlots, FreeSlotsNeedBothHalvesFree)
{
    OzMidiRig rig;
    OzSlotsState& s = rig.e->slots;
    OzmelPlayer* p = &rig.e->players.players[0];
    EXPECT_EQ(OzSlots_GetFreePlayerParts(rig.e), &s.parts[0][0]);
    s.parts[0][1].owner = p;
    EXPECT_EQ(OzSlots_GetFreePlayerParts(rig.e), &s.parts[1][0]);
    for (int i = 0; i < 15; ++i) {
        s.parts[i][0].owner = p;
    }
    EXPECT_EQ(OzSlots_GetFreePlayerParts(rig.e), nullptr);
    s.parts[14][0].owner = nullptr;
    EXPECT_EQ(OzSlots_GetFreePlayerParts(rig.e), &s.parts[14][0]);
    // Slots beyond those in use never count.
    EXPECT_EQ(s.parts[15][0].owner, nullptr);
    s.parts[14][0].owner = p;
    EXPECT_EQ(OzSlots_GetFreePlayerParts(rig.e), nullptr);
    for (int i = 0; i < 15; ++i) {
        s.parts[i][0].owner = nullptr;
    }
    s.parts[0][1].owner = nullptr;
}

// ---- The MIDI tick ----

struct TickBackend {
    OzmelMidiBackend head;
    OzBackendJournal* journal;
};

TickBackend* tick_backend(OzmelMidiBackend* self)
{
    return reinterpret_cast<TickBackend*>(self);
}

OzmelMidiBackend* make_direct_backend(OzBackendJournal* journal, bool with_query)
{
    // A recording back end with a per-tick hook, the direct pitch bend and, when asked,
    // the note query: direct mode.
    auto* b = new TickBackend{};
    b->journal = journal;
    b->head.release = [](OzmelMidiBackend* self) { delete tick_backend(self); };
    b->head.open = [](OzmelMidiBackend*, int, OzmelLogFn, void*) { return 0; };
    b->head.program_change = [](OzmelMidiBackend* self, int ch, int v) {
        tick_backend(self)->journal->calls.push_back("program " + std::to_string(ch) + " " + std::to_string(v));
    };
    b->head.note_on = [](OzmelMidiBackend* self, int ch, int n, int v) {
        tick_backend(self)->journal->calls.push_back("note_on " + std::to_string(ch) + " " + std::to_string(n) +
                                                     " " + std::to_string(v));
    };
    b->head.note_off = [](OzmelMidiBackend* self, int ch, int n) {
        tick_backend(self)->journal->calls.push_back("note_off " + std::to_string(ch) + " " + std::to_string(n));
    };
    b->head.control_change = [](OzmelMidiBackend* self, int ch, unsigned c, int v) {
        tick_backend(self)->journal->calls.push_back("control " + std::to_string(ch) + " " + std::to_string(c) +
                                                     " " + std::to_string(v));
    };
    b->head.pitch_bend = [](OzmelMidiBackend* self, int ch, int v) {
        tick_backend(self)->journal->calls.push_back("bend " + std::to_string(ch) + " " + std::to_string(v));
    };
    b->head.tick = [](OzmelMidiBackend* self) { tick_backend(self)->journal->calls.push_back("tick"); };
    b->head.native_pitch_bend = [](OzmelMidiBackend* self, int ch, int v) {
        tick_backend(self)->journal->calls.push_back("native_bend " + std::to_string(ch) + " " + std::to_string(v));
    };
    if (with_query) {
        b->head.query_notes = [](OzmelMidiBackend* self, uint32_t mask, uint32_t* notes, int slots) {
            tick_backend(self)->journal->calls.push_back("query " + std::to_string(mask) + " " +
                                                         std::to_string(slots));
            // Note 77 is one the tests do not play, so finding it in a result proves that the
            // answer came from this query and not from the engine's own tables.
            notes[77] = mask;
        };
    }
    b->head.render_float = [](OzmelMidiBackend*, float*, int) {};
    b->head.part_channel_count = 16;
    return &b->head;
}

// In direct mode the engine passes on what it is given: repeated note-ons and note-offs go
// through, the pedal is sent as controller 64, and the bend keeps its own units, so 300 stays 300
// and the centre is 0 instead of 8192. Ending a channel takes controllers 123 and 64 instead of
// single note-offs.
TEST(OzMidiModule, DirectModeLeavesNoteKeepingToTheBackEnd)
{
    OzBackendJournal journal;
    OzMidiRig rig(0, make_direct_backend(&journal, true));
    // No percussion reset; the reset's pitch goes through the direct pitch bend.
    OzFakeHost probe_host;
    OzBackendJournal probe;
    OzmelEngine* probe_engine = probe_host.create(make_direct_backend(&probe, false));
    // Sixteen slots of seven calls and nothing more: this back end does not record its opening,
    // and there is no percussion reset. The slot layout is the same without the note query.
    EXPECT_EQ(probe.calls.size(), 16u * 7u);
    EXPECT_EQ(probe.calls[6], "native_bend 0 0");
    EXPECT_EQ(probe.calls[9 * 7], "program 9 0");
    ozmel_destroy(probe_engine);
    // Sixteen slots on channels 0-15, channel 9 included.
    OzSlotsState& s = rig.e->slots;
    EXPECT_EQ(s.direct, 1);
    EXPECT_EQ(s.slot_count, 16);
    EXPECT_EQ(s.parts[9][0].channel, 9);
    EXPECT_EQ(s.parts[15][0].channel, 15);
    journal.calls.clear();
    OzmelPart* part = &s.parts[9][0];
    part->owner = &rig.e->players.players[0];
    OzSlots_SetChannelSustain(rig.e, part, 127);
    OzSlots_HandleNoteOn(rig.e, part, 60, 100);
    OzSlots_HandleNoteOn(rig.e, part, 60, 101);
    OzSlots_HandleNoteOff(rig.e, part, 60);
    OzSlots_HandleNoteOff(rig.e, part, 60);
    OzSlots_HandleNoteOn(rig.e, part, 61, 100);
    OzSlots_PartSetPitchBend(rig.e, part, 300);
    OzSlots_RestartPlayerNotes(rig.e, part->owner);
    uint32_t notes[128];
    int32_t count = 0;
    OzSlots_GetPlayerNotes(rig.e, part->owner, notes, &count);
    EXPECT_EQ(count, 1);
    // The mask handed to the query is 1 << 9 = 512, for the one slot this player owns, and it
    // comes back as the entry for note 77.
    EXPECT_EQ(notes[77], 1u << 9);
    OzSlots_FreeMidiChannel(rig.e, part);
    // The restart strikes only 61, as 60 has been released, and does so with velocity 80 where
    // plain mode uses 64.
    EXPECT_EQ(journal.calls,
              (Calls{"control 9 64 127", "note_on 9 60 100", "note_on 9 60 101", "note_off 9 60", "note_off 9 60",
                     "note_on 9 61 100", "native_bend 9 300", "note_on 9 61 80", "query 512 16", "control 9 123 0",
                     "control 9 64 0"}));
    part->owner = nullptr;
    // The back end's hook ends every MIDI tick.
    journal.calls.clear();
    rig.ticks(2);
    EXPECT_EQ(journal.calls, (Calls{"tick", "tick"}));
}

// The back end's per-tick hook shows which ticks were carried out. Ticks that arrive while the
// module is locked or paused are dropped and not made up later: after six of them, one more tick
// gives exactly one call.
TEST(OzMidiModule, TickIsLostWhileBusyAndStandsStillWhilePaused)
{
    OzBackendJournal journal;
    OzMidiRig rig(0, make_direct_backend(&journal, false));
    journal.calls.clear();
    OzMidi_Lock(rig.e);
    rig.ticks(3);
    EXPECT_TRUE(journal.calls.empty());
    EXPECT_EQ(OzMidi_Unlock(rig.e), 0);
    // One unlock too many must leave the count at 0; below zero, a later lock would no longer hold
    // off the tick.
    EXPECT_EQ(OzMidi_Unlock(rig.e), 0);
    ozmel_pause(rig.e);
    rig.ticks(3);
    EXPECT_TRUE(journal.calls.empty());
    EXPECT_EQ(rig.e->midi.busy, 0);
    ozmel_resume(rig.e);
    rig.ticks(1);
    EXPECT_EQ(journal.calls, (Calls{"tick"}));
    EXPECT_EQ(rig.e->midi.busy, 0);
}

// The marker's command shuts the engine down in the middle of the tick that fired it. The note
// behind the marker must not sound, because the back end is already closed and released. The busy
// count stays at 1, so later ticks and direct updates find the module busy and do not touch what
// is gone.
TEST(OzMidiModule, AnEngineStoppedInsideATickStaysBusy)
{
    OzMidiRig rig;
    rig.add(0xA, {TrackBuilder().delta(0).sysex({0x7D, 0x00, 1, 0xF7}).delta(0).note_on(9, 40, 1).delta(100).end()});
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
    OzmelCommand terminate = oz_command(OZMEL_OP_TERMINATE);
    ASSERT_EQ(ozmel_set_trigger(rig.e, 0xA, 1, &terminate), 0);
    rig.ticks(1);
    EXPECT_EQ(rig.e->initialised, 0);
    EXPECT_EQ(rig.e->midi.busy, 1);
    EXPECT_EQ(rig.take(), (Calls{"close", "release"}));
    rig.ticks(5);
    OzMidi_Update(rig.e);
    EXPECT_EQ(rig.e->midi.busy, 1);
}

// Zero or a negative count means the default of 15, and anything above 31 is cut to 31. Channel 9
// is skipped: slot 3 is still on channel 3, but slot 19 is on channel 20 and slot 30 on channel
// 31. The start-up reset covers just the slots in use.
TEST(OzMidiModule, PlainModeSlotCountComesFromTheBackEnd)
{
    struct Case {
        intptr_t wanted;
        int used;
        int last_channel;
    };
    const Case cases[] = {{0, 15, 15}, {-4, 15, 15}, {4, 4, 3}, {20, 20, 20}, {40, 31, 31}};
    for (const Case& c : cases) {
        OzFakeHost host;
        OzBackendJournal journal;
        OzmelMidiBackend* b = OzRecordingBackend_Create(&journal);
        b->part_channel_count = c.wanted;
        OzmelEngine* e = host.create(b);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->slots.slot_count, c.used) << c.wanted;
        EXPECT_EQ(e->slots.parts[c.used - 1][0].channel, c.last_channel) << c.wanted;
        EXPECT_EQ(journal.calls.size(), 1u + 7u * c.used + 3u);
        ozmel_destroy(e);
    }
}

}  // namespace
