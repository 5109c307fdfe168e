// Notes carried across a jump with sustain: how long they ring, how a re-strike at the
// target shortens them, notes without an end, a second jump, a stop, and a full pool.
#include "ozmel/oz_engine.h"
#include "ozmel/oz_players.h"
#include "ozmel/oz_sustain.h"
#include "ozmel/support/midi_rig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Note 60 on channel `ch` from 0 to 400, and whatever follows; the track ends well past
// measure 3 (3840).
TrackBuilder held_note(int ch, bool with_off, int restrike_at = -1)
{
    TrackBuilder t;
    t.delta(0).program(ch, 1).delta(0).note_on(ch, 60, 100);
    int at = 0;
    if (with_off) {
        t.delta(400).note_off(ch, 60);
        at = 400;
    }
    if (restrike_at >= 0) {
        t.delta((uint32_t)(restrike_at - at)).note_on(ch, 60, 90).delta(500).note_off(ch, 60);
    }
    t.delta(10000).end();
    return t;
}

// Plays 13 ticks (position 100) and jumps with sustain to measure 3.
void jump_at_100(OzMidiRig& rig)
{
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
    rig.ticks(13);
    ASSERT_EQ(ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_TICK), 100);
    rig.take();
    rig.host.log.clear();
    ASSERT_EQ(ozmel_midi_jump(rig.e, 0xA, 1, 3, 1, 0, 1), 0);
}

// The tick (from 1) on which the first call arrives, or 0.
int first_call_tick(OzMidiRig& rig, int limit, Calls* calls)
{
    for (int t = 1; t <= limit; ++t) {
        rig.ticks(1);
        Calls c = rig.take();
        if (!c.empty()) {
            *calls = c;
            return t;
        }
    }
    return 0;
}

TEST(OzSustain, ACarriedNoteRingsForItsRemainingTime)
{
    struct Case {
        int speed;
        int tick;
    };
    // 300 ticks left: at 7.738 per tick the 39th tick passes them; at half speed the 78th.
    const Case cases[] = {{128, 39}, {64, 78}};
    for (const Case& c : cases) {
        OzMidiRig rig;
        rig.add(0xA, {held_note(0, true)});
        jump_at_100(rig);
        EXPECT_TRUE(rig.take().empty());
        EXPECT_EQ(OzSustain_Count(rig.e, nullptr), 1);
        EXPECT_EQ(reinterpret_cast<OzmelSustainNote*>(rig.e->sustain.active)->ticks_left, 300);
        ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_SPEED, c.speed), 0);
        // Pausing stops the count.
        ozmel_pause(rig.e);
        rig.ticks(50);
        ozmel_resume(rig.e);
        Calls calls;
        EXPECT_EQ(first_call_tick(rig, 100, &calls), c.tick) << c.speed;
        EXPECT_EQ(calls, (Calls{"note_off 0 60"}));
        EXPECT_EQ(OzSustain_Count(rig.e, nullptr), 0);
    }
}

TEST(OzSustain, AReStrikeAtTheTargetCutsTheNoteTenTicksBefore)
{
    // Ticks counted down after 11, 12, 13 ticks: 85, 92, 100. The note ends on the first
    // tick that passes (distance - 10); the re-strike comes when the music passes it
    // (its record carries a fraction: 101 after 13 ticks, 108 after 14).
    struct Case {
        int distance, off_tick, on_tick;
    };
    const Case cases[] = {{100, 12, 13}, {101, 12, 14}, {102, 13, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        OzMidiRig rig;
        rig.add(0xA, {held_note(0, true, 3840 + c.distance)});
        jump_at_100(rig);
        EXPECT_TRUE(rig.take().empty());
        EXPECT_EQ(reinterpret_cast<OzmelSustainNote*>(rig.e->sustain.active)->ticks_left, c.distance - 10);
        Calls calls;
        EXPECT_EQ(first_call_tick(rig, 50, &calls), c.off_tick);
        EXPECT_EQ(calls, (Calls{"note_off 0 60"}));
        EXPECT_EQ(first_call_tick(rig, 50, &calls), c.on_tick - c.off_tick);
        EXPECT_EQ(calls, (Calls{"note_on 0 60 90"}));
    }
}

TEST(OzSustain, ANoteWithoutItsEndIsTurnedOffAtOnce)
{
    OzMidiRig rig;
    rig.add(0xA, {held_note(2, false)});
    jump_at_100(rig);
    EXPECT_EQ(rig.take(), (Calls{"note_off 0 60"}));
    EXPECT_TRUE(rig.host.logged("ERR: su couldn't find all note-offs..."));
    EXPECT_TRUE(rig.host.logged("missing note 60 on chan 3..."));
    EXPECT_EQ(OzSustain_Count(rig.e, nullptr), 0);
}

TEST(OzSustain, ASecondJumpMakesNoSecondEntry)
{
    OzMidiRig rig;
    rig.add(0xA, {held_note(0, true)});
    jump_at_100(rig);
    rig.ticks(10);
    ASSERT_EQ(ozmel_midi_jump(rig.e, 0xA, 1, 3, 1, 0, 1), 0);
    EXPECT_EQ(OzSustain_Count(rig.e, nullptr), 1);
    EXPECT_FALSE(rig.host.logged("ERR: su couldn't find all note-offs..."));
    Calls calls;
    EXPECT_EQ(first_call_tick(rig, 100, &calls), 39 - 10);
    EXPECT_EQ(calls, (Calls{"note_off 0 60"}));
}

TEST(OzSustain, StoppingThePlayerFreesItsEntriesWithoutNoteOffs)
{
    OzMidiRig rig;
    rig.add(0xA, {held_note(0, true)});
    jump_at_100(rig);
    ASSERT_EQ(ozmel_stop_sound(rig.e, 0xA), 0);
    // The one note-off comes from releasing the channel, none from the entry.
    EXPECT_EQ(rig.take(), (Calls{"note_off 0 60"}));
    EXPECT_EQ(OzSustain_Count(rig.e, nullptr), 0);
    rig.ticks(60);
    EXPECT_TRUE(rig.take().empty());
}

TEST(OzSustain, ANoteThePoolCannotHoldIsTurnedOffAtOnce)
{
    OzMidiRig rig;
    TrackBuilder t;
    t.delta(0).program(0, 1);
    for (int n = 40; n < 65; ++n) {
        t.delta(0).note_on(0, n, 100);
    }
    t.delta(400).note_off(0, 40);
    for (int n = 41; n < 65; ++n) {
        t.delta(0).note_off(0, n);
    }
    t.delta(10000).end();
    rig.add(0xA, {t});
    jump_at_100(rig);
    EXPECT_TRUE(rig.host.logged("ERROR:su unable to alloc Sustain..."));
    EXPECT_TRUE(rig.host.logged("missing note 64 on chan 1..."));
    EXPECT_EQ(rig.take(), (Calls{"note_off 0 64"}));
    EXPECT_EQ(OzSustain_Count(rig.e, nullptr), 24);
    Calls calls;
    EXPECT_EQ(first_call_tick(rig, 100, &calls), 39);
    EXPECT_EQ(calls.size(), 24u);
    EXPECT_EQ(calls.front(), "note_off 0 63");
    EXPECT_EQ(calls.back(), "note_off 0 40");
}

TEST(OzSustain, NotesOfOtherPlayersAreNotCarried)
{
    OzMidiRig rig;
    rig.add(0xA, {held_note(0, true)});
    rig.add(0xB, {TrackBuilder().delta(0).program(0, 2).delta(0).note_on(0, 60, 100).delta(400).note_off(0, 60)
                      .delta(10000).end()});
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xB, 50), 0);
    jump_at_100(rig);
    OzmelPlayer* a = OzPlayers_GetSoundPlayer(rig.e, 0xA);
    OzmelPlayer* b = OzPlayers_GetSoundPlayer(rig.e, 0xB);
    EXPECT_EQ(OzSustain_Count(rig.e, a), 1);
    EXPECT_EQ(OzSustain_Count(rig.e, b), 0);
    EXPECT_TRUE(rig.take().empty());
}

}  // namespace
