// Players: pre-emption, the channel event handlers, the percussion channel, the output
// slot assignment with its equal-priority rules, volume and pitch arithmetic, the sound
// parameters and hooks, sharing, panic and state images. Messages are fed through
// ozmel_send_midi, which takes the path of track events.
#include "ozmel/oz_commands.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_players.h"
#include "ozmel/support/midi_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// ASSERT_EQ leaves only the function it stands in, so these helpers return void, and a refused
// message marks the test as failed without ending the calling test body.
void program(OzMidiRig& rig, OzmelSoundId s, int ch, int prog)
{
    ASSERT_EQ(ozmel_send_midi(rig.e, s, 0xC0 | ch, prog, 0), 0);
}

void control(OzMidiRig& rig, OzmelSoundId s, int ch, int controller, int value)
{
    ASSERT_EQ(ozmel_send_midi(rig.e, s, 0xB0 | ch, controller, value), 0);
}

void note_on(OzMidiRig& rig, OzmelSoundId s, int ch, int note, int velocity)
{
    ASSERT_EQ(ozmel_send_midi(rig.e, s, 0x90 | ch, note, velocity), 0);
}

// The two data bytes form a 14-bit value, low seven bits first: 0, 64 is 64 x 128 = 8192, the
// centre, and 127, 127 is 16383, the top.
void bend(OzMidiRig& rig, OzmelSoundId s, int ch, int low, int high)
{
    ASSERT_EQ(ozmel_send_midi(rig.e, s, 0xE0 | ch, low, high), 0);
}

// The result is a count of players, not a flag: a sound started twice with room for both gives 2.
int playing(OzMidiRig& rig, OzmelSoundId s)
{
    return ozmel_get_param(rig.e, s, OZMEL_PARAM_PLAYING);
}

TEST(OzPlayers, PreemptionTakesTheLowestPriorityAndTheOlderOnATie)
{
    // a and b are the priorities of two running sounds, a being the older, and c that of the
    // newcomer. The three last fields are the playing counts after the third start.
    struct Case {
        const char* name;
        int a, b, c;
        int result;
        int a_plays, b_plays, c_plays;
    };
    // The newcomer wins against an equal priority, so only a strictly lower one is refused with
    // -6. With 30, 10, 10 the lowest holder is B, and 10 against 10 is enough to replace it; with
    // 20, 20, 19 both stay.
    const Case cases[] = {
        {"higher than both", 10, 20, 30, 0, 0, 1, 1},
        {"equal to both: the older goes", 20, 20, 20, 0, 0, 1, 1},
        {"equal to the newer, lower one", 30, 10, 10, 0, 1, 0, 1},
        {"lower than both", 20, 20, 19, -6, 1, 1, 0},
        {"a priority above 127 counts as 127", 127, 127, 500, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, since the rule depends on which sound is older and leftovers of
        // the previous case would shift that.
        OzMidiRig rig;
        rig.add_quiet(0xA);
        rig.add_quiet(0xB);
        rig.add_quiet(0xC);
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, c.a), 0);
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xB, c.b), 0);
        rig.host.log.clear();
        EXPECT_EQ(ozmel_start_sound(rig.e, 0xC, c.c), c.result);
        EXPECT_TRUE(rig.host.logged("ERR: no spare player slot, will try to preempt..."));
        EXPECT_EQ(playing(rig, 0xA), c.a_plays);
        EXPECT_EQ(playing(rig, 0xB), c.b_plays);
        EXPECT_EQ(playing(rig, 0xC), c.c_plays);
    }
}

// Making room comes before the look at the new sound's data, so a start that fails for want of a
// track has already cost the lowest-priority sound its player.
TEST(OzPlayers, MissingTrackAfterPreemptionLeavesTheVictimStopped)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    rig.add_quiet(0xB);
    // One sound has a header chunk but no track chunk, the other a track chunk with no bytes in
    // it. Both must end in the same -1.
    rig.host.add_sound(0xC, ChunkContainerBuilder().chunk("MDhd", {1, 2}).build("MIDI"));
    rig.host.add_sound(0xD, ChunkContainerBuilder().chunk("MTrk", {}).build("MIDI"));
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 5), 0);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xB, 9), 0);
    // A with priority 5 is the lower of the two and is stopped, B with 9 is not touched.
    EXPECT_EQ(ozmel_start_sound(rig.e, 0xC, 50), -1);
    EXPECT_EQ(playing(rig, 0xA), 0);
    EXPECT_EQ(playing(rig, 0xB), 1);
    EXPECT_EQ(playing(rig, 0xC), 0);
    // An empty track is no track either (the freed record is tried, nothing else).
    EXPECT_EQ(ozmel_start_sound(rig.e, 0xD, 50), -1);
    EXPECT_EQ(playing(rig, 0xB), 1);
    // Asking from 0 gives the first playing sound above it. B is the answer because neither A nor
    // the two failed starts left a playing record behind.
    EXPECT_EQ(ozmel_next_sound(rig.e, 0), 0xBu);
}

TEST(OzPlayers, AlternativeTimingUsesAllEightPlayers)
{
    // The rig argument 1 selects the alternative timing. With the default, two running sounds are
    // enough to make a third start pre-empt.
    OzMidiRig rig(1);
    for (OzmelSoundId s = 1; s <= 8; ++s) {
        rig.add_quiet(s);
        // The priority equals the sound number, so sound 1 is the one lowest entry and the victim
        // of the ninth start is known.
        ASSERT_EQ(ozmel_start_sound(rig.e, s, (int)s), 0);
    }
    EXPECT_FALSE(rig.host.logged("ERR: no spare player slot, will try to preempt..."));
    rig.add_quiet(9);
    // Priority 1 ties with sound 1, and a tie goes to the newcomer.
    EXPECT_EQ(ozmel_start_sound(rig.e, 9, 1), 0);  // pre-empts sound 1
    EXPECT_EQ(playing(rig, 1), 0);
    EXPECT_EQ(ozmel_next_sound(rig.e, 8), 9u);
    // The same sound twice: param 0x100 counts every player.
    ASSERT_EQ(ozmel_stop_sound(rig.e, 8), 0);
    // Stopping sound 8 left a free player, so the second start of sound 9 takes that one and the
    // first instance plays on.
    EXPECT_EQ(ozmel_start_sound(rig.e, 9, 100), 0);
    EXPECT_EQ(playing(rig, 9), 2);
    // One stop ends both instances of the sound; the next finds none and returns -1.
    EXPECT_EQ(ozmel_stop_sound(rig.e, 9), 0);
    EXPECT_EQ(playing(rig, 9), 0);
    EXPECT_EQ(ozmel_stop_sound(rig.e, 9), -1);
}

TEST(OzPlayers, NotesBeforeTheFirstProgramChangeUseThePercussionChannel)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 40), 0);
    control(rig, 0xA, 3, 7, 100);  // effective volume (127 + 1) x 127 x (100 + 1) >> 14 = 100
    control(rig, 0xA, 3, 17, 5);
    // Without an output the controllers are only stored in the channel. They are sent when a note
    // or a program change first ties the channel to an output.
    EXPECT_TRUE(rig.take().empty());
    note_on(rig, 0xA, 3, 60, 90);
    note_on(rig, 0xA, 3, 60, 0);  // velocity 0 is a note-off
    // The stored state goes out before the note: the sound's priority 40 as controller 18, then 17
    // and 7. The volume sent is the effective one, 128 x 127 x 101 = 1641856, shifted right by 14
    // to 100.
    EXPECT_EQ(rig.take(), (Calls{"control 9 18 40", "control 9 17 5", "control 9 7 100", "note_on 9 60 90",
                                 "note_off 9 60"}));
    // Notes on the percussion output do not make the channel active; it holds no slot of its own
    // until a program change arrives.
    EXPECT_EQ(ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_CHANNEL_ACTIVE + 3), 0);
    program(rig, 0xA, 3, 12);
    // The program change moves the channel from output 9 to a slot, here output 0, and the same
    // stored values are sent again for the new output.
    EXPECT_EQ(rig.take(), (Calls{"program 0 12", "control 0 18 40", "control 0 17 5", "control 0 7 100"}));
    note_on(rig, 0xA, 3, 60, 90);
    EXPECT_EQ(rig.take(), (Calls{"note_on 0 60 90"}));
    EXPECT_EQ(ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_CHANNEL_ACTIVE + 3), 1);
    EXPECT_EQ(ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_CHANNEL_PROGRAM + 3), 12);
    // 128 lies outside the program range 0 to 127 and marks a channel that has had no program
    // change.
    EXPECT_EQ(ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_CHANNEL_PROGRAM + 4), 128);
    // A second program change goes to the part directly; the same one sends nothing.
    program(rig, 0xA, 3, 13);
    program(rig, 0xA, 3, 13);
    EXPECT_EQ(rig.take(), (Calls{"program 0 13"}));
}

TEST(OzPlayers, ASilentChannelGivesItsSlotAwayAndAsksAgain)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    rig.add_quiet(0xB);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xB, 40), 0);
    // Fifteen channels take all the slots there are, since output 9 is kept for percussion.
    for (int ch = 0; ch < 15; ++ch) {
        program(rig, 0xA, ch, ch + 1);
    }
    Calls setup = rig.take();
    // Three calls for each channel, as each output is set up for the first time: the program, the
    // priority and controller 17. Volume is missing because it is still at its start value.
    ASSERT_EQ(setup.size(), 15u * 3u);
    // Output 9 is skipped, so channels 0 to 8 land on outputs 0 to 8 and channels 9 to 14 on 10 to
    // 15. Channel 14 with program 14 + 1 is thus at index 42 as "program 15 15".
    EXPECT_EQ(setup[14 * 3], "program 15 15");
    // Every slot is held at a higher priority: B's channel waits, its note is silent.
    program(rig, 0xB, 0, 77);
    note_on(rig, 0xB, 0, 60, 100);
    EXPECT_TRUE(rig.take().empty());
    // Volume 0 makes the channel give up its slot at once, and the same call hands it to B's
    // waiting channel. Only values that differ from the output's last state are sent: program and
    // priority, but not controller 17, which is 1 for both.
    control(rig, 0xA, 3, 7, 0);
    EXPECT_EQ(rig.take(), (Calls{"program 3 77", "control 3 18 40"}));
    // A different note from the one sent while waiting: note 60 was dropped, not queued, so it
    // must not turn up now that the channel has a slot.
    note_on(rig, 0xB, 0, 61, 100);
    EXPECT_EQ(rig.take(), (Calls{"note_on 3 61 100"}));
    // Back above 0 the channel asks again and wins over the lower priority.
    control(rig, 0xA, 3, 7, 100);
    // The loser's sounding note is ended before the new program is set. Otherwise note 61 would
    // hang on an output its channel can no longer reach.
    EXPECT_EQ(rig.take(), (Calls{"note_off 3 61", "program 3 4", "control 3 18 50", "control 3 7 100"}));
    EXPECT_EQ(ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_CHANNEL_VOLUME + 3), 100);
    // Part volume 0 and the player's volume 0 silence the same way.
    ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_PART_VOLUME + 14, 0), 0);
    // B's channel lost output 3 just before and is waiting again, so it takes the next slot that
    // comes free, A's former output 15.
    EXPECT_EQ(rig.take(), (Calls{"program 15 77", "control 15 18 40"}));
}

TEST(OzPlayers, EqualPrioritiesFollowTheWalk)
{
    // Walk: newest sound first, channels 0 to 15. The older sound's channel loses its
    // slot to an equal-priority taker only when it comes after the taker in the walk.
    {
        SCOPED_TRACE("older holder found after the taker");
        OzMidiRig rig;
        rig.add_quiet(0xA);
        rig.add_quiet(0xB);
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xB, 50), 0);
        for (int ch = 0; ch < 15; ++ch) {
            program(rig, 0xA, ch, 1);
        }
        rig.take();
        // B is the newer sound, so its channel 0 stands first in the walk and all of A's holders
        // come after it.
        program(rig, 0xB, 0, 9);
        // The last holder in the walk (A's channel 14 on channel 15) gives way.
        EXPECT_EQ(rig.take(), (Calls{"program 15 9"}));
        // Player records are filled in start order here, so players[0] is A. The single "program
        // 15 9" above shows that priority and the other values were already equal on that output.
        EXPECT_EQ(rig.e->players.players[0].channels[14].part, nullptr);
    }
    {
        SCOPED_TRACE("newer holder found before the taker");
        OzMidiRig rig;
        rig.add_quiet(0xA);
        rig.add_quiet(0xB);
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xB, 50), 0);
        for (int ch = 0; ch < 15; ++ch) {
            program(rig, 0xB, ch, 1);
        }
        rig.take();
        // The roles are turned round: B's holders stand before A's channel in the walk, so at
        // equal priority A has to wait and nothing is sent.
        program(rig, 0xA, 0, 9);
        EXPECT_TRUE(rig.take().empty());
    }
    {
        SCOPED_TRACE("two equal takers: the newer sound is served");
        // Three sounds must play at once, which needs the eight players of the alternative timing.
        OzMidiRig rig(1);
        for (OzmelSoundId s : {0xD, 0xC, 0xB}) {
            rig.add_quiet(s);
        }
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xD, 50), 0);  // oldest
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xC, 90), 0);
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xB, 50), 0);  // newest
        // C at 90 fills every slot, so the channels of D and B below, both at 50, can only wait.
        for (int ch = 0; ch < 15; ++ch) {
            program(rig, 0xC, ch, 1);
        }
        program(rig, 0xD, 1, 21);
        program(rig, 0xB, 7, 27);
        rig.take();
        control(rig, 0xC, 14, 7, 0);  // one slot (channel 15) comes free
        // The taker is B because the walk meets the newest sound first. Its priority 50 is sent
        // along, since the output last carried C's 90.
        EXPECT_EQ(rig.take(), (Calls{"program 15 27", "control 15 18 50"}));
        // The older waiting channel may not take it from the equal one before it.
        EXPECT_NE(rig.e->players.players[2].channels[7].part, nullptr);
        // players[2] is B and players[0] is D, again in start order.
        EXPECT_EQ(rig.e->players.players[0].channels[1].part, nullptr);
    }
}

TEST(OzPlayers, OneAssignmentHandsOutEverySlot)
{
    // Fifteen waiting channels overtake fifteen holders in one assignment: fifteen
    // rounds that hand out a slot and one that finds nothing left to do.
    OzMidiRig rig;
    rig.add_quiet(0xA);
    rig.add_quiet(0xB);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 10), 0);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xB, 5), 0);
    // The two sounds take turns, but A at 10 outranks B at 5, so by the end A's fifteen channels
    // hold all the slots and B holds none.
    for (int ch = 0; ch < 15; ++ch) {
        program(rig, 0xA, ch, 1);
        program(rig, 0xB, ch, 2);
    }
    OzmelPlayer& a = rig.e->players.players[0];
    OzmelPlayer& b = rig.e->players.players[1];
    ASSERT_EQ(b.channels[0].part, nullptr);
    // A single change of the priority from 5 to 20 must move all fifteen slots. Stopping after the
    // first exchange would leave A with slots that a higher-priority channel is waiting for.
    ASSERT_EQ(ozmel_set_param(rig.e, 0xB, OZMEL_PARAM_PRIORITY, 20), 0);
    for (int ch = 0; ch < 15; ++ch) {
        EXPECT_NE(b.channels[ch].part, nullptr) << ch;
        EXPECT_EQ(a.channels[ch].part, nullptr) << ch;
    }
}

TEST(OzPlayers, APlayerStoppedByAnotherInTheSameTickIsNotStepped)
{
    OzMidiRig rig;
    // The note is due at time 0, so B would sound in its very first step. No output at all is
    // therefore proof that it was never stepped.
    rig.add(0xB, {TrackBuilder().delta(0).note_on(9, 40, 1).delta(100000).end()});
    // The third payload byte is the marker number. It matches the 1 given to ozmel_set_trigger
    // below, so reaching it runs the stop command in the middle of the tick.
    rig.add(0xA, {TrackBuilder().delta(0).sysex({0x7D, 0x00, 1, 0xF7}).delta(100000).end()});
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xB, 0), 0);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);  // the newest is stepped first
    OzmelCommand stop_b = oz_command(OZMEL_OP_STOP_SOUND, {0xB});
    ASSERT_EQ(ozmel_set_trigger(rig.e, 0xA, 1, &stop_b), 0);
    // Three ticks and not one, to show that B does not come back after the tick that stopped it.
    rig.ticks(3);
    EXPECT_EQ(playing(rig, 0xB), 0);
    EXPECT_TRUE(rig.take().empty());
    // A record taken again in the tick by a new start waits for the next tick.
    OzmelCommand start_b = oz_command(OZMEL_OP_START_SOUND, {0xB, 0});
    rig.add(0xC, {TrackBuilder().delta(0).sysex({0x7D, 0x00, 2, 0xF7}).delta(100000).end()});
    ASSERT_EQ(ozmel_stop_sound(rig.e, 0xA), 0);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xC, 0), 0);
    // The same trick with a start: C reaches marker 2 in its first step and starts B at priority
    // 0, in a record that the current tick may still have ahead of it.
    ASSERT_EQ(ozmel_set_trigger(rig.e, 0xC, 2, &start_b), 0);
    rig.ticks(1);
    EXPECT_EQ(playing(rig, 0xB), 1);
    EXPECT_TRUE(rig.take().empty());
    // B's note at time 0 sounds here, exactly one tick after its start.
    rig.ticks(1);
    EXPECT_EQ(rig.take(), (Calls{"note_on 9 40 1"}));
}

TEST(OzPlayers, SharingPartnersUseTheTwoHalvesOfOneSlot)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    rig.add_quiet(0xB);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xB, 50), 0);
    // Sharing is refused for a sound that is not playing, for a sound with itself and, below, for
    // a pair that is already linked.
    EXPECT_EQ(ozmel_share_parts(rig.e, 0xA, 0xC), -1);
    EXPECT_EQ(ozmel_share_parts(rig.e, 0xA, 0xA), -1);
    ASSERT_EQ(ozmel_share_parts(rig.e, 0xA, 0xB), 0);
    EXPECT_EQ(ozmel_share_parts(rig.e, 0xB, 0xA), -1);
    program(rig, 0xA, 4, 30);
    program(rig, 0xB, 4, 31);
    program(rig, 0xB, 5, 32);
    // Channel 4 of both sounds ends on output 0: for B only the program is sent, because the
    // priority and controller 17 of that output already match. Channel 5 of A has no part to pair
    // with, so B's channel 5 opens a new slot.
    EXPECT_EQ(rig.take(), (Calls{"program 0 30", "control 0 18 50", "control 0 17 1", "program 0 31",
                                 "program 1 32", "control 1 18 50", "control 1 17 1"}));
    OzmelPlayer& a = rig.e->players.players[0];
    OzmelPlayer& b = rig.e->players.players[1];
    // Partners are matched by channel number: each of the two channels holds one half of the same
    // slot.
    EXPECT_EQ(b.channels[4].part, a.channels[4].part->other_half);
    note_on(rig, 0xA, 4, 60, 100);
    note_on(rig, 0xB, 4, 60, 101);
    EXPECT_EQ(rig.take(), (Calls{"note_on 0 60 100", "note_on 0 60 101"}));
    // Stopping one unlinks both.
    ASSERT_EQ(ozmel_stop_sound(rig.e, 0xA), 0);
    // A's half ends its own note 60 and nothing more is sent. The link must be cleared on B's side
    // too, or B would keep pointing at a record that can be reused.
    EXPECT_EQ(rig.take(), (Calls{"note_off 0 60"}));
    EXPECT_EQ(b.partner, nullptr);
    EXPECT_EQ(b.partner_sound, 0u);
}

TEST(OzPlayers, TransposeIsRelativeAndWrapsByOctaves)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
    program(rig, 0xA, 0, 1);
    rig.take();
    struct Step {
        int value, result, transpose;
        Calls calls;
    };
    // Each value from -12 to 12 is added to the current transpose, and a sum that goes too far is
    // brought back by 12. Value 0 is the exception: it resets, so -3 becomes 0 instead of staying.
    // The rows build on each other and cannot be reordered.
    const Step steps[] = {
        {7, 0, 7, {"bend 0 11776"}},   // 7 x 256 x 2 + 8192
        {7, 0, 2, {"bend 0 9216"}},    // 14 - 12
        {-12, 0, -10, {"bend 0 3072"}},
        {-5, 0, -3, {"bend 0 6656"}},  // -15 + 12
        {13, -5, -3, {}},
        {-13, -5, -3, {}},
        {0, 0, 0, {"bend 0 8192"}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_TRANSPOSE, s.value), s.result) << s.value;
        // The two refused values, 13 and -13, must leave the old transpose of -3 in place and send
        // nothing.
        EXPECT_EQ(ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_TRANSPOSE), s.transpose) << s.value;
        EXPECT_EQ(rig.take(), s.calls) << s.value;
    }
    // Detune adds in 1/256 semitones, within -9216 to 9216.
    EXPECT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_DETUNE, 9217), -5);
    EXPECT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_DETUNE, -9216), 0);
    // The last step left the transpose at 0, so only the detune counts: -9216 x 2 + 8192 = -10240.
    // The value handed to the output is not limited to the 14-bit range.
    EXPECT_EQ(rig.take(), (Calls{"bend 0 -10240"}));
}

TEST(OzPlayers, PitchBendWheelAndRange)
{
    struct Case {
        const char* name;
        int range;  // -1 keeps the start value 2
        int low, high;
        int pitch;
    };
    // The pitch is the distance from 8192 times the range, shifted right by 5, in 1/256 semitones.
    // The shift rounds towards minus infinity: +1 x 2 gives 0, but -1 x 2 gives -1. Range 12 at
    // the top gives 8191 x 12 = 98292, shifted to 3071.
    const Case cases[] = {
        {"top, range 2: 8191 x 2 >> 5", -1, 127, 127, 511},
        {"bottom, range 2", -1, 0, 0, -512},
        {"centre", -1, 0, 64, 0},
        {"just above centre rounds down", -1, 1, 64, 0},
        {"just below centre goes to minus infinity", -1, 127, 63, -1},
        {"range 12 at the top", 12, 127, 127, 3071},
        {"range 13 is ignored", 13, 127, 127, 511},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OzMidiRig rig;
        rig.add_quiet(0xA);
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
        program(rig, 0xA, 2, 1);
        if (c.range >= 0) {
            control(rig, 0xA, 2, 16, c.range);
        }
        bend(rig, 0xA, 2, c.low, c.high);
        EXPECT_EQ(rig.e->players.players[0].channels[2].pitch, c.pitch);
        Calls calls = rig.take();
        ASSERT_FALSE(calls.empty());
        // A pitch of 0 is no change from the start, so the last call is then not a bend. Otherwise
        // the output gets twice the pitch around 8192, for instance 511 x 2 + 8192 = 9214.
        if (c.pitch != 0) {
            EXPECT_EQ(calls.back(), "bend 0 " + std::to_string(c.pitch * 2 + 8192));
        }
    }
}

TEST(OzPlayers, WithBendRangeZeroTheWheelIsAVolumeModifier)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
    program(rig, 0xA, 0, 1);
    control(rig, 0xA, 0, 16, 0);
    rig.take();
    struct Step {
        int low, high;
        int effective;
    };
    // v = 127 + (b x (127 + 1) >> 7) at the bottom: 127 - 128 = -1, effective 0.
    const Step steps[] = {{0, 0, 0}, {0, 32, 63}, {0, 64, 127}, {127, 127, 127}};
    for (const Step& s : steps) {
        bend(rig, 0xA, 0, s.low, s.high);
        EXPECT_EQ(rig.e->players.players[0].channels[0].effective_volume, s.effective) << s.high;
    }
    bend(rig, 0xA, 0, 0, 64);
    control(rig, 0xA, 0, 7, 64);
    bend(rig, 0xA, 0, 127, 127);  // up from 64: 64 + (127 x 64 >> 7) = 127
    EXPECT_EQ(rig.e->players.players[0].channels[0].effective_volume, 127);
    // Five calls for seven messages: the full upward bend at volume 127 and the return to the
    // centre leave the effective volume at 127, and an unchanged value is not sent.
    EXPECT_EQ(rig.take(), (Calls{"control 0 7 0", "control 0 7 63", "control 0 7 127", "control 0 7 64",
                                 "control 0 7 127"}));
    // The slot is kept: the channel volume itself is not 0. And the modifier is no
    // pitch: a transpose sends whole semitones.
    bend(rig, 0xA, 0, 0, 0);
    ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_TRANSPOSE, 1), 0);
    // With the volume at 64 the bottom is 64 + (-128 x 65 >> 7) = -1, limited to 0. The bend is 1
    // x 512 + 8192 = 8704, with no share from the wheel, though it still stands at its lowest
    // position.
    EXPECT_EQ(rig.take(), (Calls{"control 0 7 0", "bend 0 8704"}));
}

TEST(OzPlayers, ControllersReachTheirPart)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
    program(rig, 0xA, 6, 1);
    rig.take();
    control(rig, 0xA, 6, 1, 20);
    control(rig, 0xA, 6, 10, 100);
    // The sound's pan and the channel's pan are added around the centre 64 and limited to 0 to
    // 127: 100 + 100 - 64 = 136 becomes 127.
    ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_PAN, 100), 0);  // 100 + 100 - 64 limited
    ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_PAN, 10), 0);   // 10 + 100 - 64
    // The channel's priority is an offset on the sound's: 50 + 3 = 53, and 70 + 3 = 73 after the
    // next change.
    control(rig, 0xA, 6, 18, 3);
    ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_PRIORITY, 70), 0);
    control(rig, 0xA, 6, 64, 127);
    control(rig, 0xA, 6, 99, 5);  // others are ignored
    note_on(rig, 0xA, 6, 50, 80);
    ASSERT_EQ(ozmel_send_midi(rig.e, 0xA, 0x86, 50, 0), 0);  // held by the pedal
    control(rig, 0xA, 6, 123, 0);  // all notes off lifts it
    // The pedal itself sends nothing, and neither does the note-off it holds back. The one
    // "note_off 0 50" at the end comes from controller 123.
    EXPECT_EQ(rig.take(), (Calls{"control 0 1 20", "control 0 10 100", "control 0 10 127", "control 0 10 46",
                                 "control 0 18 53", "control 0 18 73", "note_on 0 50 80", "note_off 0 50"}));
    EXPECT_EQ(ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_CHANNEL_PRIORITY + 6), 3);
    // Reading a channel gives its own value, 100 and 3, not the sums 46 and 73 that went to the
    // output.
    EXPECT_EQ(ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_CHANNEL_PAN + 6), 100);
    EXPECT_EQ(rig.e->players.players[0].channels[6].sustain, 0);
    // Aftertouch is logged and dropped.
    rig.host.log.clear();
    ASSERT_EQ(ozmel_send_midi(rig.e, 0xA, 0xA6, 50, 9), 0);
    // Both kinds of aftertouch, for a note and for a channel, are accepted with 0 although they
    // have no effect.
    ASSERT_EQ(ozmel_send_midi(rig.e, 0xA, 0xD6, 9, 0), 0);
    EXPECT_EQ(rig.host.count_logged("ERROR: hey, quit the aftertouch..."), 2);
    EXPECT_TRUE(rig.take().empty());
    // Messages are checked: a status outside the channel range or a data byte above 127.
    for (auto m : std::vector<std::vector<int>>{{0x7F, 1, 1}, {0xF0, 1, 1}, {0x90, 128, 1}, {0x90, 1, -1}}) {
        EXPECT_EQ(ozmel_send_midi(rig.e, 0xA, m[0], m[1], m[2]), -5);
    }
    // The message itself is valid here, so the -4 is about the sound, which is not playing.
    EXPECT_EQ(ozmel_send_midi(rig.e, 0xB, 0x90, 1, 1), -4);
}

TEST(OzPlayers, Parameters)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
    struct Get {
        int param, value;
    };
    // The upper bits choose the parameter and the low byte the channel where one applies. 0x110F
    // is channel 15, the last; 0x1210 would be channel 16 and gives -5. Sound-wide parameters
    // ignore the low byte, as 0x1FF and 0x777 show.
    const Get gets[] = {
        {0x100, 1},   {0x1FF, 1},  {0x300, -1}, {0x400, 3},   {0x500, 50},  {0x600, 127}, {0x777, 64},
        {0x800, 0},   {0x900, 0},  {0xA00, 0},  {0xB00, 1},   {0xC00, 1},   {0xD00, 1},   {0xE00, 0},
        {0xF00, 128}, {0x1000, -5}, {0x1100, 127}, {0x110F, 127}, {0x1230, -5}, {0x1210, -5}, {0x1300, 0},
        {0x1400, 1},  {0x1500, 127}, {0x1600, 64}, {0x1700, 128}, {0x1800, -5}, {0x200, 0},  {-1, -5},
    };
    for (const Get& g : gets) {
        EXPECT_EQ(ozmel_get_param(rig.e, 0xA, g.param), g.value) << std::hex << g.param;
    }
    struct Set {
        int param, value, result, read_back;
    };
    // A refused value must leave the earlier one standing, so the read_back of a -5 row is the
    // value set by the row before it.
    const Set sets[] = {
        {0x400, 15, 0, 15},  {0x400, 16, -5, 15}, {0x500, 127, 0, 127}, {0x500, -1, -5, 127},
        {0x600, 0, 0, 0},    {0x600, 128, -5, 0}, {0x700, 127, 0, 127}, {0xA00, -99, 0, -99},
        {0xF00, 64, 0, 64},  {0xF00, 256, -5, 64}, {0x1103, 0, 0, 0},   {0x1103, 128, -5, 0},
    };
    for (const Set& s : sets) {
        EXPECT_EQ(ozmel_set_param(rig.e, 0xA, s.param, s.value), s.result) << std::hex << s.param;
        EXPECT_EQ(ozmel_get_param(rig.e, 0xA, s.param), s.read_back) << std::hex << s.param;
    }
    rig.host.log.clear();
    for (int param : {0x100, 0x300, 0xB00, 0x1000, 0x1200, 0x1130, 0x1700}) {
        EXPECT_EQ(ozmel_set_param(rig.e, 0xA, param, 1), -5);
    }
    // The message gives the parameter in decimal: 0x300 is 768.
    EXPECT_TRUE(rig.host.logged("ERR: PlSetParam() couldn't set param 768..."));
    // One line for each of the seven refusals. The log was cleared first because refused values in
    // the table above may have written to it as well.
    EXPECT_EQ(rig.host.lines().size(), 7u);
    // Hooks of a "MIDI" sound: 0 to 128.
    EXPECT_EQ(ozmel_get_hook(rig.e, 0xA), 0);
    EXPECT_EQ(ozmel_set_hook(rig.e, 0xA, 129), -5);
    EXPECT_EQ(ozmel_set_hook(rig.e, 0xA, -1), -5);
    EXPECT_EQ(ozmel_set_hook(rig.e, 0xA, 128), 0);
    EXPECT_EQ(ozmel_get_hook(rig.e, 0xA), 128);
}

TEST(OzPlayers, GroupVolumeScalesEveryChannel)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
    program(rig, 0xA, 0, 1);
    rig.take();
    // The call returns the group's former volume, 127, not the new one.
    ASSERT_EQ(ozmel_set_group_volume(rig.e, OZMEL_GROUP_MUSIC, 63), 127);
    // Group effective (63 + 1) x 127 >> 7 = 63; player (127 + 1) x 63 >> 7 = 63; the
    // channel (127 + 1) x 63 x (127 + 1) >> 14 = 63.
    EXPECT_EQ(rig.take(), (Calls{"control 0 7 63"}));
    ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_VOLUME, 100), 0);
    EXPECT_EQ(rig.take(), (Calls{"control 0 7 49"}));  // (101 x 63 >> 7) = 49
    ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_GROUP, 1), 0);
    // Group 1 is still at 127, so the player volume is 101 x 127 >> 7 = 100. Changing the group
    // must recompute the volume at once.
    EXPECT_EQ(rig.take(), (Calls{"control 0 7 100"}));
    // A group at 0 silences the player: its channels give their slots up.
    ASSERT_EQ(ozmel_set_group_volume(rig.e, 1, 0), 127);
    EXPECT_EQ(rig.e->players.players[0].channels[0].part, nullptr);
    // The slot given up at volume 0 is asked for again when the group returns, without a new
    // program change.
    ASSERT_EQ(ozmel_set_group_volume(rig.e, 1, 127), 0);
    EXPECT_NE(rig.e->players.players[0].channels[0].part, nullptr);
}

TEST(OzPlayers, PanicOnAFreeRecordUsesThePercussionChannel)
{
    OzMidiRig rig;
    rig.host.log.clear();
    EXPECT_EQ(OzCommands_ExecOpcode(rig.e, OZMEL_OP_PANIC, nullptr), 0);
    EXPECT_TRUE(rig.host.logged("Panic Button!..."));
    Calls calls = rig.take();
    // Three passes over 128 notes and 16 channels. The channel runs fastest, then the note: the
    // first 16 calls are all note 0, and index 128 x 16 = 2048 begins the second pass.
    ASSERT_EQ(calls.size(), 3u * 128u * 16u);
    EXPECT_EQ(calls[0], "note_off 9 0");
    EXPECT_EQ(calls[15], "note_off 9 0");
    EXPECT_EQ(calls[16], "note_off 9 1");
    EXPECT_EQ(calls[128 * 16], "note_off 9 0");
    // With a playing channel: its sounding note ends through its part, once.
    rig.add_quiet(0xA);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
    program(rig, 0xA, 0, 1);
    note_on(rig, 0xA, 0, 60, 100);
    rig.take();
    OzMidi_Panic(rig.e);
    calls = rig.take();
    // Channel 0 now has a part, which sends a note-off only for a note that sounds: one call in
    // place of 3 x 128. The other 15 channels still go to the percussion output, 5760 calls.
    EXPECT_EQ(calls.size(), 3u * 128u * 15u + 1u);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "note_off 0 60"), 1);
}

TEST(OzPlayers, StopReleasesSlotsFadesAndTriggers)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
    program(rig, 0xA, 0, 1);
    control(rig, 0xA, 0, 64, 127);
    note_on(rig, 0xA, 0, 60, 100);
    note_on(rig, 0xA, 0, 61, 100);
    // The pedal is down, so note 61 is released by the key but still sounding. A stop has to end
    // it just like note 60, which is still pressed.
    ASSERT_EQ(ozmel_send_midi(rig.e, 0xA, 0x80, 61, 0), 0);  // held
    OzmelCommand c = oz_command(OZMEL_OP_NOP);
    ASSERT_EQ(ozmel_set_trigger(rig.e, 0xA, 1, &c), 0);
    // A long fade, so that it is certain to be running when the stop comes; otherwise its inactive
    // record would prove nothing.
    ASSERT_EQ(ozmel_fade_param(rig.e, 0xA, OZMEL_PARAM_PAN, 0, 100), 0);
    rig.take();
    EXPECT_EQ(ozmel_stop_sound(rig.e, 0xA), 0);
    EXPECT_EQ(rig.take(), (Calls{"note_off 0 60", "note_off 0 61"}));
    EXPECT_EQ(ozmel_check_trigger(rig.e, OZMEL_SOUND_ALL, -1, -1), 0);
    EXPECT_EQ(rig.e->fades.fades[0].active, 0);
    // The very first slot is offered as free again, the one the stopped channel held.
    EXPECT_EQ(OzSlots_GetFreePlayerParts(rig.e), &rig.e->slots.parts[0][0]);
    // With nothing playing this still returns 0, while stopping a single sound that does not play
    // returns -1.
    EXPECT_EQ(ozmel_stop_all_sounds(rig.e), 0);
}

TEST(OzPlayers, StateImageRestoresWhatPlayed)
{
    OzMidiRig rig;
    // Program 5, volume 90 and a held note, then a long wait.
    rig.add(0xA, {TrackBuilder()
                      .delta(0)
                      .program(0, 5)
                      .delta(0)
                      .control(0, 7, 90)
                      .delta(10)
                      .note_on(0, 60, 100)
                      .delta(100000)
                      .end()});
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
    ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_PAN, 30), 0);
    rig.ticks(40);
    EXPECT_EQ(rig.take(), (Calls{"program 0 5", "control 0 18 50", "control 0 17 1", "control 0 7 90",
                                 "note_on 0 60 100"}));
    std::vector<uint8_t> image(OzMidi_GetSaveSize());
    // A buffer one byte short is refused as a whole. Both Save and Restore return the number of
    // bytes handled on success.
    EXPECT_EQ(OzMidi_Save(rig.e, image.data(), (int32_t)image.size() - 1), -5);
    ASSERT_EQ(OzMidi_Save(rig.e, image.data(), (int32_t)image.size()), 43264);
    // Taken with no tick in between, so it is the position stored in the image and can be compared
    // after the restore.
    int tick = ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_TICK);
    ASSERT_EQ(ozmel_stop_all_sounds(rig.e), 0);
    EXPECT_EQ(rig.take(), (Calls{"note_off 0 60"}));
    // Another sound holds the slot meanwhile: restoring silences it first.
    rig.add_quiet(0xB);
    // B's note now sounds on output 0, the same output the image will claim for A. Without a
    // note-off first it would hang there.
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xB, 10), 0);
    program(rig, 0xB, 0, 9);
    note_on(rig, 0xB, 0, 40, 100);
    rig.take();
    EXPECT_EQ(OzMidi_Restore(rig.e, image.data(), (int32_t)image.size() - 1), -5);
    ASSERT_EQ(OzMidi_Restore(rig.e, image.data(), (int32_t)image.size()), 43264);
    Calls calls = rig.take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "note_off 0 40");
    // The held note is struck again as the last step, after the program and controllers are back,
    // so that it sounds with the right settings. Its velocity is 64, not the 100 it was played
    // with.
    EXPECT_EQ(calls.back(), "note_on 0 60 64");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "program 0 5"), calls.end());
    EXPECT_EQ(playing(rig, 0xA), 1);
    EXPECT_EQ(playing(rig, 0xB), 0);
    EXPECT_EQ(ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_TICK), tick);
    EXPECT_EQ(ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_PAN), 30);
    EXPECT_EQ(ozmel_get_param(rig.e, 0xA, OZMEL_PARAM_CHANNEL_VOLUME), 90);
    // It plays on from there and stops cleanly.
    rig.ticks(5);
    EXPECT_EQ(ozmel_stop_sound(rig.e, 0xA), 0);
    // The single note-off shows that the note struck by the restore is known to its channel again
    // and ends with the sound.
    EXPECT_EQ(rig.take(), (Calls{"note_off 0 60"}));
}

}  // namespace
