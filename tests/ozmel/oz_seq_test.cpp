// The sequencer: tempo arithmetic and speed, time signatures, event timing, malformed
// tracks, markers and hook-guarded jumps, jumps and scans, the events-per-tick limit,
// and sound bytes that move between fetches.
#include "ozmel/oz_engine.h"
#include "ozmel/oz_players.h"
#include "ozmel/oz_seq.h"
#include "ozmel/support/midi_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Null when no player holds the sound, so each caller starts the sound first and stops on a failed
// start. The pointer leads into live engine state: what later ticks, jumps and tempo changes do
// can be read through it without a new lookup.
OzmelSeq* seq_of(OzMidiRig& rig, OzmelSoundId s)
{
    OzmelPlayer* p = OzPlayers_GetSoundPlayer(rig.e, s);
    return p != nullptr ? p->seq : nullptr;
}

int param(OzMidiRig& rig, OzmelSoundId s, int p)
{
    return ozmel_get_param(rig.e, s, p);
}

// A marker message, a hook-guarded jump message.
Bytes marker(int m)
{
    return {0x7D, 0x00, (uint8_t)m, 0xF7};
}

// Measure and tick are each split into two 7-bit halves, high half first, because data bytes
// inside a system-exclusive message must keep their top bit clear. Tick 479 becomes 3 and 95,
// since 3 x 128 + 95 = 479. Track, measure and beat count from 1, the tick from 0; a sustain of 1
// carries sounding notes across the jump.
Bytes hook_jump(int hook, int track, int measure, int beat, int tick, int sustain)
{
    return {0x7D,
            0x01,
            (uint8_t)hook,
            (uint8_t)track,
            (uint8_t)(measure >> 7),
            (uint8_t)(measure & 0x7F),
            (uint8_t)beat,
            (uint8_t)(tick >> 7),
            (uint8_t)(tick & 0x7F),
            (uint8_t)sustain,
            0xF7};
}

// The increment is a 16.16 fixed-point count of sequencer ticks per engine tick: 507123 / 65536 is
// about 7.738. Fractions carry over from one tick to the next, so 100 ticks give 50712300 >> 16 =
// 773, where dropping them each time would give only 700.
TEST(OzSeq, TempoIncrementAndPosition)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
    OzmelSeq* seq = seq_of(rig, 0xA);
    EXPECT_EQ(seq->tempo, 500000);
    EXPECT_EQ(seq->tempo_increment, 507123u);
    EXPECT_EQ(seq->effective_increment, 507123u);
    rig.ticks(100);
    // The packed position holds the measure from bit 20, the beat from bit 16 and the tick below,
    // all counted from 0. The parameters report measure, beat and track counted from 1, which is
    // why beat field 1 reads back as beat 2.
    EXPECT_EQ(seq->position, (0u << 20) | (1u << 16) | 293u);  // 773 = 480 + 293
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_MEASURE), 1);
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_BEAT), 2);
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_TICK), 293);
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_TRACK), 1);
    // Four beats make a measure.
    rig.ticks(200);  // 300 x 7.738 = 2321: measure 2, beat 1, tick 401
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_MEASURE), 2);
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_BEAT), 1);
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_TICK), 401);
}

// Speed is a factor in 128ths applied on top of the tempo's increment, so 64 is half speed and 128
// leaves the tempo as it is. It changes the effective increment only; the tempo and its own
// increment stay untouched.
TEST(OzSeq, SpeedScalesTheIncrement)
{
    OzMidiRig rig;
    rig.add_quiet(0xA);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
    OzmelSeq* seq = seq_of(rig, 0xA);
    ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_SPEED, 64), 0);
    EXPECT_EQ(seq->effective_increment, 507123u * 64 >> 7);
    // 256 is one past the top of the range. The call answers -5, and both the stored speed and the
    // increment derived from it must still be those of 64.
    EXPECT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_SPEED, 256), -5);
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_SPEED), 64);
    EXPECT_EQ(seq->effective_increment, 253561u);
    rig.ticks(100);
    EXPECT_EQ(seq->position, 386u);  // 100 x 253561 >> 16
    ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_SPEED, 0), 0);
    rig.ticks(10);
    // Speed 0 freezes the position but does not stop the player: the next speed change has to pick
    // up the same sequence from the same place.
    EXPECT_EQ(seq->position, 386u);
    ASSERT_EQ(ozmel_set_param(rig.e, 0xA, OZMEL_PARAM_SPEED, 255), 0);
    EXPECT_EQ(seq->effective_increment, 507123u * 255 >> 7);
    // The fastest tempo at top speed is more than 32 bits can count: it stays at the top.
    ASSERT_EQ(OzSeq_SetTempo(rig.e, seq, 64), 0);
    // Unclamped, the product would be 3961651200 x 255 >> 7 = 7892352000, well over the 4294967295
    // that the field can hold. Wrapping would turn the fastest setting into an arbitrary slower
    // one.
    EXPECT_EQ(seq->effective_increment, UINT32_MAX);
    OzmelSongPos before = seq->position;
    rig.ticks(1);
    // Only forward movement is asked for here, because a sum that wrapped at this increment could
    // leave the position where it was or behind it.
    EXPECT_GT(seq->position, before);
}

// A tempo meta event counts only with exactly three data bytes and a value the engine's timing can
// express; otherwise the old tempo stays. The four-byte case would give 0x0007A1 = 1953 if its
// first three bytes were taken, so a reader that ignores the length is caught. The second half
// calls the setter directly, where the same bad values answer -5 instead of being passed over
// silently.
TEST(OzSeq, TempoEvents)
{
    struct Case {
        const char* name;
        int alt;
        Bytes meta;
        int32_t tempo;
    };
    const Case cases[] = {
        {"a slower tempo", 0, {0x0F, 0x42, 0x40}, 1000000},
        {"length 2 is ignored", 0, {0x07, 0xA1}, 500000},
        {"length 4 is ignored", 0, {0x00, 0x07, 0xA1, 0x20}, 500000},
        {"0 is ignored", 0, {0, 0, 0}, 500000},
        {"64 us per quarter note is the fastest", 0, {0, 0, 64}, 64},
        {"63 cannot be counted and is ignored", 0, {0, 0, 63}, 500000},
        {"the alternative timing takes 32", 1, {0, 0, 32}, 32},
        {"but not 31", 1, {0, 0, 31}, 500000},
        {"the slowest", 0, {0xFF, 0xFF, 0xFF}, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OzMidiRig rig(c.alt);
        rig.add(0xA, {TrackBuilder().delta(0).meta(0x51, c.meta).delta(1000000).end()});
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
        OzmelSeq* seq = seq_of(rig, 0xA);
        // Taken before the first tick, while the event at position 0 is still unread. The rows
        // that keep 500000 compare against this value, so an ignored event must not even recompute
        // the increment to something else.
        uint32_t start_increment = seq->tempo_increment;
        rig.ticks(1);
        EXPECT_EQ(seq->tempo, c.tempo);
        EXPECT_EQ(seq->tempo_increment, c.tempo == 500000 ? start_increment : OzSeq_TempoIncrement(rig.e, c.tempo));
        EXPECT_NE(seq->tempo_increment, 0u);
        EXPECT_EQ(seq->effective_increment, seq->tempo_increment);
    }
    OzMidiRig rig;
    rig.add_quiet(0xA);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
    OzmelSeq* seq = seq_of(rig, 0xA);
    EXPECT_EQ(OzSeq_SetTempo(rig.e, seq, 63), -5);
    EXPECT_EQ(OzSeq_SetTempo(rig.e, seq, 0), -5);
    EXPECT_EQ(OzSeq_SetTempo(rig.e, seq, -1), -5);
    EXPECT_EQ(seq->tempo, 500000);
    EXPECT_EQ(OzSeq_SetTempo(rig.e, seq, 64), 0);
    // The expected numbers fit a divisor of tempo >> 6: 64 gives 1, and 250000 gives 3906, so
    // 3961651200 / 3906 = 1014247. With this timing 63 would give a divisor of 0, which is why it
    // has to be refused before the division.
    EXPECT_EQ(seq->tempo_increment, 3961651200u);  // (120900 >> 1 << 16) / 1
    EXPECT_EQ(OzSeq_SetTempo(rig.e, seq, 250000), 0);
    EXPECT_EQ(seq->tempo_increment, 1014247u);
    // The direct calls above, the refused ones included, must leave the busy count at 0; a count
    // left raised would make the MIDI tick drop out from then on.
    EXPECT_EQ(rig.e->midi.busy, 0);
}

// A beat lasts 1920 >> dd ticks: dd = 3 gives 240, and dd = 8 gives 7.5, cut to 7. Signatures from
// 1 to 16 beats with dd up to 8 pass in these cases; anything refused leaves 4/4 in force. Two
// data bytes are enough, since the 16/256 and 3/2 rows carry no more.
TEST(OzSeq, TimeSignatures)
{
    struct Case {
        const char* name;
        Bytes meta;
        int ticks_per_beat, beats;
    };
    const Case cases[] = {
        {"6/8", {6, 3, 24, 8}, 240, 6},
        {"0/4 is ignored", {0, 2, 24, 8}, 480, 4},
        {"dd = 9 is ignored", {4, 9, 24, 8}, 480, 4},
        {"16/256", {16, 8}, 7, 16},
        {"17/4 is ignored", {17, 2}, 480, 4},
        {"3/2", {3, 1}, 960, 3},
        {"a single byte is ignored", {3}, 480, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OzMidiRig rig;
        rig.add(0xA, {TrackBuilder().delta(0).meta(0x58, c.meta).delta(1000000).end()});
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 50), 0);
        rig.ticks(100);
        OzmelSeq* seq = seq_of(rig, 0xA);
        EXPECT_EQ(seq->ticks_per_beat, c.ticks_per_beat);
        // Beats per measure are stored shifted to the beat field of the packed position, so the
        // two can be compared without unpacking.
        EXPECT_EQ(seq->beats_per_measure, c.beats << 16);
        // 773 ticks in the new beats.
        int beats = 773 / c.ticks_per_beat;
        // For 6/8, 773 is 3 beats of 240 and 53 ticks: measure 1, beat 4, tick 53. For 16/256 it
        // is 110 beats of 7 and 3 ticks, and 110 = 6 x 16 + 14, which reads as measure 7, beat 15.
        EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_TICK), 773 % c.ticks_per_beat);
        EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_BEAT), beats % c.beats + 1);
        EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_MEASURE), beats / c.beats + 1);
    }
}

// An event is due only when the position has gone past it, not when it is equal. After tick 1 the
// position is 7, so an event at 6 has sounded and one at 7 waits for tick 2; likewise 773 is
// reached by tick 100 and sounds on tick 101.
TEST(OzSeq, AnEventAtThePositionWaitsForTheNextTick)
{
    // Positions after ticks 1, 2, 3: 7, 15, 23.
    struct Case {
        uint32_t at;
        int tick;
    };
    const Case cases[] = {{0, 1}, {6, 1}, {7, 2}, {14, 2}, {15, 3}, {16, 3}, {773, 101}};
    for (const Case& c : cases) {
        OzMidiRig rig;
        rig.add(0xA, {TrackBuilder().delta(c.at).note_on(9, 36, 100).delta(100000).end()});
        // Priority 0 and a percussion note keep the output quiet before the note: the percussion
        // controllers already hold the values it needs, so the first call heard is the note
        // itself.
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
        int heard = 0;
        for (int t = 1; t <= 120 && heard == 0; ++t) {
            rig.ticks(1);
            if (!rig.take().empty()) {
                heard = t;
            }
        }
        EXPECT_EQ(heard, c.tick) << c.at;
        // The helper used for such waits must agree with the engine, or tests built on it would
        // look at the wrong tick.
        EXPECT_EQ(oz_ticks_to_pass((int)c.at), c.tick);
    }
}

// Why a wrong count shows: the program change case is C2 05, 00 06, then 00 and the note. Read
// with two data bytes, the first message eats the delta 00, then 06 passes for a delta, 00 for
// data under running status, and the note's status byte lands where data belongs, so the track is
// malformed.
TEST(OzSeq, EachChannelMessageTakesItsOwnNumberOfDataBytes)
{
    // Program change and channel pressure carry one data byte, the others two; a
    // message read with one byte too many or too few swallows or splits the note after
    // it. Each case is a message, then its running-status repeat, then a note.
    const struct {
        int status;
        int bytes;
    } cases[] = {{0x80, 2}, {0xA0, 2}, {0xB0, 2}, {0xC0, 1}, {0xD0, 1}, {0xE0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(OzSeq_DataBytes(c.status), c.bytes);
        // The channel in the low four bits must not change the answer.
        EXPECT_EQ(OzSeq_DataBytes(c.status | 0x0F), c.bytes);
        const uint8_t status = (uint8_t)(c.status | 0x02);
        Bytes message = {status, 0x05};
        Bytes repeat = {0x06};
        if (c.bytes == 2) {
            message.push_back(0x07);
            repeat.push_back(0x08);
        }
        OzMidiRig rig;
        rig.add(0xA, {TrackBuilder()
                          .delta(0)
                          .raw(message)
                          .delta(0)
                          .raw(repeat)
                          .delta(0)
                          .note_on(2, 60, 100)
                          .delta(100000)
                          .end()});
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
        rig.ticks(1);
        const Calls calls = rig.take();
        // The part's output channel is the engine's choice; the note is what counts.
        const auto note = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
            return call.rfind("note_on ", 0) == 0 && call.size() > 7 && call.compare(call.size() - 7, 7, " 60 100") == 0;
        });
        EXPECT_NE(note, calls.end()) << testing::PrintToString(calls);
        EXPECT_FALSE(rig.host.logged("Malformed MIDI track"));
        EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_PLAYING), 1);
    }
    // Values outside the channel messages answer 0: 0x7F is a data byte, and 0xF0 starts a
    // system-exclusive message whose length comes from the file.
    EXPECT_EQ(OzSeq_DataBytes(0x7F), 0);
    EXPECT_EQ(OzSeq_DataBytes(0xF0), 0);
}

// Starting a sound reads only the first delta, so each of these tracks starts without complaint
// and fails on the first tick, when its events are parsed. The player must stop, and the error
// must be the last thing logged. In some rows a good note comes first, which shows that the fault
// is found when it is reached and not by a check of the whole track.
TEST(OzSeq, MalformedTracksStopThePlayer)
{
    struct Case {
        const char* name;
        Bytes after_first_delta;
    };
    const Case cases[] = {
        {"no end of track", {0x99, 36, 100}},
        {"a truncated message", {0x99, 36}},
        {"a data byte with its high bit", {0x99, 0x80, 100, 0, 0xFF, 0x2F, 0}},
        {"data without a running status", {0x24, 100, 0, 0xFF, 0x2F, 0}},
        {"a status without a meaning", {0xF1, 0, 0xFF, 0x2F, 0}},
        {"a real-time byte", {0xF8, 0, 0xFF, 0x2F, 0}},
        {"a delta of five bytes", {0x99, 36, 100, 0x81, 0x81, 0x81, 0x81, 0x01, 0xFF, 0x2F, 0}},
        {"a system-exclusive length past the end", {0xF0, 0x05, 1, 2}},
        {"a meta event without its type", {0xFF}},
        {"a meta length past the end", {0xFF, 0x01, 0x09, 'a'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OzMidiRig rig;
        // A readable first delta of 0 goes before each row's bytes, so the start succeeds and the
        // fault lies in the event data.
        Bytes track = {0x00};
        track.insert(track.end(), c.after_first_delta.begin(), c.after_first_delta.end());
        rig.host.add_sound(0xA, ChunkContainerBuilder().chunk("MTrk", track).build("MIDI"));
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
        rig.ticks(1);
        EXPECT_TRUE(rig.host.logged("Malformed MIDI track"));
        EXPECT_EQ(rig.host.log.back().level, OZMEL_LOG_ERROR);
        EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_PLAYING), 0);
    }
    // A first delta that cannot be read is no track at all.
    OzMidiRig rig;
    rig.host.add_sound(0xA, ChunkContainerBuilder().chunk("MTrk", {0x81, 0x81, 0x81, 0x81, 0}).build("MIDI"));
    // Four continuation bytes are already one too many for a delta, so the start itself answers
    // -1. It does not log the malformed-track message either: the check further down uses the same
    // log.
    EXPECT_EQ(ozmel_start_sound(rig.e, 0xA, 0), -1);
    // A well-formed end stops it quietly; unknown meta events and 0xF7 packets are skipped.
    rig.add(0xB, {TrackBuilder().delta(0).meta(0x01, {'h', 'i'}).delta(0).raw({0xF7, 0x01, 0x42}).delta(0).end()});
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xB, 0), 0);
    rig.ticks(1);
    EXPECT_FALSE(rig.host.logged("Malformed MIDI track"));
    EXPECT_EQ(param(rig, 0xB, OZMEL_PARAM_PLAYING), 0);
}

// Sound data is fetched again when an event is due, not kept from the start. The note at 20 is due
// once the position passes it: 7 and 15 after two ticks are not enough, 23 after the third is.
// Only then is the missing data noticed, and the player stops instead of reading through a null
// address.
TEST(OzSeq, BytesGoneDuringPlaybackStopThePlayer)
{
    OzMidiRig rig;
    rig.add(0xA, {TrackBuilder().delta(20).note_on(9, 36, 1).delta(10).end()});
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
    rig.host.sounds.erase(0xA);
    rig.ticks(2);
    EXPECT_FALSE(rig.host.logged("ERR: sq int handler got null addr..."));  // nothing due yet
    rig.ticks(1);
    EXPECT_TRUE(rig.host.logged("ERR: sq int handler got null addr..."));
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_PLAYING), 0);
}

// The trigger command is a plain function with no state of its own, so it reports through this
// list. The test empties it before the first tick.
std::vector<int64_t> s_markers;

int64_t record_marker(int64_t marker, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                      uint64_t, uint64_t)
{
    s_markers.push_back(marker);
    return 0;
}

// The short form 7D 03 is reported as marker 128, a number that no 7-bit marker byte can produce,
// so the two kinds cannot be confused. Messages that are too short, carry another maker's number
// or have an unknown type are skipped and the track plays on.
TEST(OzSeq, MarkersFireTriggers)
{
    OzMidiRig rig;
    rig.add(0xA, {TrackBuilder()
                      .delta(0)
                      .sysex(marker(5))
                      .delta(0)
                      .sysex({0x7D, 0x03, 0xF7})
                      .delta(0)
                      .sysex({0x7D, 0x00})       // too short
                      .delta(0)
                      .sysex({0x41, 0x00, 9, 0xF7})  // another maker's
                      .delta(0)
                      .sysex({0x7D, 0x02, 9, 0xF7})  // no such message
                      .delta(100000)
                      .end()});
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
    s_markers.clear();
    OzmelCommand fn = oz_host_command(record_marker);
    ASSERT_EQ(ozmel_set_trigger(rig.e, 0xA, 5, &fn), 0);
    ASSERT_EQ(ozmel_set_trigger(rig.e, 0xA, 128, &fn), 0);
    ASSERT_EQ(ozmel_set_trigger(rig.e, 0xA, 6, &fn), 0);
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_MARKER), -1);
    rig.ticks(1);
    // The order matters: triggers fire as their events are parsed, all within one tick.
    EXPECT_EQ(s_markers, (std::vector<int64_t>{5, 128}));
    // The parameter starts at -1 and keeps the last marker passed, not the first.
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_MARKER), 128);
    // The triggers for 5 and 128 are used up by firing; the one for 6, which no marker reached, is
    // left to be found.
    EXPECT_EQ(ozmel_check_trigger(rig.e, 0xA, -1, -1), 1);
}

// A message with a hook other than 0 jumps only if the player's hook is equal, and the match
// resets that hook to 0. A message hook of 0 asks for no match and leaves the player's hook alone,
// as with 7. The exception is a player hook of 128: it blocks one such jump and is used up in
// doing so.
TEST(OzSeq, HookGuardedJumps)
{
    struct Case {
        int player_hook, message_hook;
        bool jumps;
        int hook_after;
    };
    const Case cases[] = {
        {3, 3, true, 0},   {0, 3, false, 0},     {5, 3, false, 5},   {0, 0, true, 0},
        {7, 0, true, 7},   {128, 0, false, 0},   {128, 128, true, 0},
    };
    for (const Case& c : cases) {
        OzMidiRig rig;
        rig.add(0xA, {TrackBuilder().delta(0).sysex(hook_jump(c.message_hook, 1, 3, 2, 5, 0)).delta(100000).end()});
        ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
        ASSERT_EQ(ozmel_set_hook(rig.e, 0xA, c.player_hook), 0);
        rig.ticks(1);
        bool jumped = param(rig, 0xA, OZMEL_PARAM_MEASURE) == 3;
        EXPECT_EQ(jumped, c.jumps) << c.player_hook << " " << c.message_hook;
        EXPECT_EQ(ozmel_get_hook(rig.e, 0xA), c.hook_after) << c.player_hook << " " << c.message_hook;
        if (jumped) {
            EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_BEAT), 2);
            // The tick is still exactly 5 after the engine tick, so the jump takes the place of
            // that tick's own advance rather than being added to it.
            EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_TICK), 5);
        }
    }
}

// Two kinds of failure are kept apart. Values outside their ranges (measure 1 to 1000, beat 1 to
// 12, tick 0 to 479) answer -5 with no log line. Values in range that lead nowhere answer -1 and
// are logged: an absent track, or a place past the end. Measure 6 begins at 5 x 1920 = 9600,
// beyond the end at 8000.
TEST(OzSeq, JumpArguments)
{
    OzMidiRig rig;
    rig.add(0xA, {TrackBuilder().delta(8000).end()});
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
    struct Case {
        int track, measure, beat, tick, result;
    };
    const Case cases[] = {
        {1, 1, 1, 480, -5}, {1, 1, 1, -1, -5}, {1, 1001, 1, 0, -5}, {1, 0, 1, 0, -5}, {1, 1, 13, 0, -5},
        {1, 1, 0, 0, -5},   {9, 1, 1, 0, -1},  {0, 1, 1, 0, -1},    {1, 6, 1, 0, -1}, {1, 1000, 12, 479, -1},
    };
    for (const Case& c : cases) {
        // Without this, a message logged by an earlier row would satisfy or spoil the checks of
        // the next.
        rig.host.log.clear();
        EXPECT_EQ(ozmel_midi_jump(rig.e, 0xA, c.track, c.measure, c.beat, c.tick, 0), c.result)
            << c.track << " " << c.measure << " " << c.beat << " " << c.tick;
        EXPECT_EQ(rig.host.logged("ERR: Sq jump to invalid pos..."), c.result == -1);
        EXPECT_EQ(ozmel_midi_scan(rig.e, 0xA, c.track, c.measure, c.beat, c.tick), c.result);
        EXPECT_EQ(rig.host.logged("ERR: Sq scan to invalid pos..."), c.result == -1);
    }
    EXPECT_EQ(seq_of(rig, 0xA)->position, 0u);  // a failed move leaves the record alone
    // Beat 12 of a 4-beat measure is measure + 2, beat 4; the end at 8000 is beyond it.
    EXPECT_EQ(ozmel_midi_jump(rig.e, 0xA, 1, 2, 12, 479, 0), 0);
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_MEASURE), 4);
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_BEAT), 4);
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_TICK), 479);
    EXPECT_EQ(ozmel_midi_jump(rig.e, 0xB, 1, 1, 1, 0, 0), -4);  // plays nowhere
    EXPECT_EQ(ozmel_midi_scan(rig.e, 0xB, 1, 1, 1, 0), -4);
    EXPECT_EQ(rig.e->midi.busy, 0);
}

// Events are stored as deltas and cannot be read backwards, so a move to an earlier place starts
// again from the head of the track and walks forward. Tempo events passed on the way take effect,
// which leaves the tempo that belongs to the target: 1000000 in measure 2, although 250000 was in
// force before the jump.
TEST(OzSeq, ABackwardJumpRestartsTheTrackAndReappliesTempos)
{
    OzMidiRig rig;
    rig.add(0xA, {TrackBuilder()
                      .delta(0)
                      .tempo(1000000)
                      .delta(3 * 1920)  // measure 4
                      .tempo(250000)
                      .delta(100000)
                      .end()});
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
    OzmelSeq* seq = seq_of(rig, 0xA);
    ASSERT_EQ(ozmel_midi_jump(rig.e, 0xA, 1, 5, 1, 0, 0), 0);
    EXPECT_EQ(seq->tempo, 250000);
    ASSERT_EQ(ozmel_midi_jump(rig.e, 0xA, 1, 2, 1, 0, 0), 0);
    EXPECT_EQ(seq->tempo, 1000000);
    EXPECT_EQ(seq->effective_increment, OzSeq_TempoIncrement(rig.e, 1000000));
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_MEASURE), 2);
    // The event at the target itself is parsed by the next tick, not by the jump.
    ASSERT_EQ(ozmel_midi_jump(rig.e, 0xA, 1, 4, 1, 0, 0), 0);
    EXPECT_EQ(seq->tempo, 1000000);
    rig.ticks(1);
    EXPECT_EQ(seq->tempo, 250000);
}

// The note number names the track and the velocity names the event within it, so each expected
// call shows where the sequence really is. Notes passed over by a jump are not played: the first
// note of track 1 is not heard on the way to its second.
TEST(OzSeq, JumpsBetweenTracksLandInTheNamedTrack)
{
    OzMidiRig rig;
    rig.add(0xA, {TrackBuilder().delta(0).note_on(9, 61, 1).delta(1000).note_on(9, 61, 2).delta(100000).end(),
                  TrackBuilder().delta(0).note_on(9, 62, 1).delta(1000).note_on(9, 62, 2).delta(100000).end()});
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
    ASSERT_EQ(ozmel_midi_jump(rig.e, 0xA, 2, 1, 1, 0, 0), 0);
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_TRACK), 2);
    rig.ticks(1);
    EXPECT_EQ(rig.take(), (Calls{"note_on 9 62 1"}));
    // Back to the first track at a later position than the second's: track 1 it is.
    ASSERT_EQ(ozmel_midi_jump(rig.e, 0xA, 1, 1, 1, 900, 0), -5);
    ASSERT_EQ(ozmel_midi_jump(rig.e, 0xA, 1, 1, 2, 400, 0), 0);
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_TRACK), 1);
    // Beat 2, tick 400 is position 880. Twenty ticks add about 154, which reaches 1034 and so
    // passes the note at 1000.
    rig.ticks(20);  // past 1000
    EXPECT_EQ(rig.take(), (Calls{"note_on 9 61 2"}));
    // And into the second again, behind its position.
    ASSERT_EQ(ozmel_midi_jump(rig.e, 0xA, 2, 1, 1, 0, 0), 0);
    rig.ticks(1);
    EXPECT_EQ(rig.take(), (Calls{"note_on 9 62 1"}));
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_TRACK), 2);
}

// The last argument of the jump is 0, so the sounding note is ended at once, by the call itself
// and not by the next tick. The calls made up to then are taken first, so that only the jump's own
// output remains.
TEST(OzSeq, JumpWithoutSustainEndsTheNotes)
{
    OzMidiRig rig;
    rig.add(0xA, {TrackBuilder().delta(0).program(0, 1).delta(0).note_on(0, 60, 100).delta(100000).end()});
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
    rig.ticks(1);
    rig.take();
    ASSERT_EQ(ozmel_midi_jump(rig.e, 0xA, 1, 3, 1, 0, 0), 0);
    EXPECT_EQ(rig.take(), (Calls{"note_off 0 60"}));
}

// A scan walks the track as a jump does but carries out program and controller changes, so the
// channels are set up for the new place. Notes are only tracked on the way; those still on at the
// target are struck afterwards with velocity 64, not with their own 100 and 110. The target is
// position 960, so the note-off lying there has not been read yet.
TEST(OzSeq, ScanSendsNothingThenRestartsHeldNotes)
{
    OzMidiRig rig;
    rig.add(0xA, {TrackBuilder()
                      .delta(0)
                      .program(0, 5)
                      .delta(0)
                      .control(0, 7, 100)
                      .delta(0)
                      .note_on(0, 60, 100)
                      .delta(480)
                      .note_on(0, 62, 110)
                      .delta(0)
                      .note_on(9, 35, 100)  // percussion: not tracked, not restarted
                      .delta(480)
                      .note_off(0, 60)
                      .delta(100000)
                      .end()});
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 40), 0);
    ASSERT_EQ(ozmel_midi_scan(rig.e, 0xA, 1, 1, 3, 0), 0);
    // The percussion note itself is withheld, but it still brings its channel to the player's
    // priority of 40.
    EXPECT_EQ(rig.take(), (Calls{"program 0 5", "control 0 18 40", "control 0 17 1", "control 0 7 100",
                                 "control 9 18 40", "note_on 0 60 64", "note_on 0 62 64"}));
    EXPECT_EQ(rig.e->slots.ignore_notes, 0);
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_BEAT), 3);
    // The note-off at the target comes with the next tick.
    rig.ticks(1);
    EXPECT_EQ(rig.take(), (Calls{"note_off 0 60"}));
    // A scan past the end silences the player and answers -1.
    EXPECT_EQ(ozmel_midi_scan(rig.e, 0xA, 1, 999, 1, 0), -1);
    EXPECT_EQ(rig.take(), (Calls{"note_off 0 62"}));
    EXPECT_EQ(rig.e->slots.ignore_notes, 0);
    // A failed scan leaves the position where it was, even though the walk has run to the end of
    // the track.
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_BEAT), 3);
}

// The limit counts events, not time. All 70000 notes lie at position 0, so the first tick handles
// 65536 and the next takes up the other 4464 and then the end of track. Nothing is lost, and one
// tick's work stays bounded.
TEST(OzSeq, AtMost65536EventsPerTick)
{
    OzMidiRig rig;
    Bytes track = {0x00, 0x99, 40, 1};
    // Later notes leave out the status byte, so running status must also survive the break between
    // the two ticks.
    for (int i = 1; i < 70000; ++i) {
        track.insert(track.end(), {0x00, 40, 1});
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    rig.host.add_sound(0xA, ChunkContainerBuilder().chunk("MTrk", track).build("MIDI"));
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
    rig.ticks(1);
    Calls calls = rig.take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "note_on 9 40 1"), 65536);
    rig.ticks(1);
    calls = rig.take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "note_on 9 40 1"), 70000 - 65536);
    EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_PLAYING), 0);
}

// A marker of one sound whose trigger jumps another sound, and arms itself again.
int s_fired = 0;

// The engine comes from the host's user field, so a test using this command must set that field
// first. Firing uses the trigger up; setting it again from inside its own command checks that the
// table can be changed while it is being served.
int64_t jump_other(int64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                   uint64_t, uint64_t)
{
    s_fired += 1;
    OzFakeHost* host = OzFakeHost::current();
    OzmelEngine* e = static_cast<OzmelEngine*>(host->user);
    ozmel_midi_jump(e, 0xB, 1, 2, 1, 0, 0);
    OzmelCommand again = oz_host_command(jump_other);
    ozmel_set_trigger(e, 0xA, 1, &again);
    return 0;
}

// A track must stop parsing when its own sound has been moved under it, but not when a marker's
// command moves another sound. The note just behind the marker is the proof: it has to come in the
// same tick. The trigger set again must stay silent, since the marker is passed only once.
TEST(OzSeq, AnotherSoundsJumpInAMarkerDoesNotStopThisTrack)
{
    OzMidiRig rig;
    rig.host.user = rig.e;
    rig.add(0xA, {TrackBuilder().delta(0).sysex(marker(1)).delta(0).note_on(9, 36, 100).delta(100000).end()});
    rig.add_quiet(0xB);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
    ASSERT_EQ(ozmel_start_sound(rig.e, 0xB, 0), 0);
    s_fired = 0;
    OzmelCommand c = oz_host_command(jump_other);
    ASSERT_EQ(ozmel_set_trigger(rig.e, 0xA, 1, &c), 0);
    rig.ticks(1);
    EXPECT_EQ(s_fired, 1);
    EXPECT_EQ(param(rig, 0xB, OZMEL_PARAM_MEASURE), 2);
    EXPECT_EQ(rig.take(), (Calls{"note_on 9 36 100"}));  // the same tick
    rig.ticks(20);
    EXPECT_EQ(s_fired, 1);
    EXPECT_TRUE(rig.take().empty());
}

// Also fetches the marker's own sound: a jump of it that fails goes as far as its end.
int64_t jump_both(int64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                  uint64_t, uint64_t)
{
    s_fired += 1;
    OzmelEngine* e = static_cast<OzmelEngine*>(OzFakeHost::current()->user);
    ozmel_midi_jump(e, 0xB, 1, 2, 1, 0, 0);
    ozmel_midi_jump(e, 0xA, 1, 1000, 1, 0, 0);
    return 0;
}

// The same sound with fixed bytes and with bytes that move on every fetch.
Calls play_busy_sound(bool moving)
{
    OzMidiRig rig;
    rig.host.user = rig.e;
    rig.add(0xA, {TrackBuilder()
                      .delta(0)
                      .program(0, 3)
                      .delta(0)
                      .tempo(400000)
                      .delta(0)
                      .note_on(0, 60, 100)
                      .delta(100)
                      .sysex(marker(1))
                      .delta(0)
                      .note_on(0, 64, 90)
                      .delta(100)
                      .meta(0x01, {'x'})
                      .delta(0)
                      .note_off(0, 60)
                      .delta(200)
                      .sysex(hook_jump(0, 2, 1, 1, 100, 1))  // into track 2, carrying note 64
                      .delta(300)
                      .note_off(0, 64)
                      .delta(1000)
                      .end(),
                  TrackBuilder()
                      .delta(0)
                      .time_signature(3, 3)
                      .delta(150)
                      .note_on(0, 64, 80)
                      .delta(100)
                      .note_off(0, 64)
                      .delta(50)
                      .sysex(marker(2))
                      .delta(2000)
                      .end()});
    if (moving) {
        rig.host.move_on_every_fetch(0xA);
    }
    rig.add_quiet(0xB);
    EXPECT_EQ(ozmel_start_sound(rig.e, 0xB, 0), 0);
    EXPECT_EQ(ozmel_start_sound(rig.e, 0xA, 0), 0);
    s_fired = 0;
    OzmelCommand c = oz_host_command(jump_both);
    EXPECT_EQ(ozmel_set_trigger(rig.e, 0xA, 1, &c), 0);
    // In the first play, marker 1 at 100 moves the data about through both jumps while the track
    // is still being parsed. At 400 the message leads to tick 100 of track 2, just before the note
    // at 150; the note-off at 700 is left behind, so note 64 is still sounding when it is struck
    // again.
    rig.ticks(200);
    EXPECT_EQ(ozmel_midi_scan(rig.e, 0xA, 2, 1, 2, 10), 0);
    rig.ticks(200);
    Calls calls = rig.take();
    calls.push_back("fired " + std::to_string(s_fired));
    return calls;
}

// An address into the sound data is good only until the next fetch; any pointer kept across one
// would read the old place and change the output.
TEST(OzSeq, BytesThatMoveOnEveryFetchPlayTheSame)
{
    Calls fixed = play_busy_sound(false);
    Calls moving = play_busy_sound(true);
    EXPECT_EQ(moving, fixed);
    // Two empty lists would also be equal. These checks make sure that the sound played and that
    // the jump reached track 2, whose note 64 has velocity 80.
    EXPECT_GT(fixed.size(), 8u);
    EXPECT_NE(std::find(fixed.begin(), fixed.end(), "note_on 0 64 80"), fixed.end());
}

// Each container is well formed, with a header chunk and a track that ends properly, so the
// refusal comes from the container's kind and not from damaged data.
TEST(OzSeq, DialectSoundsAreRefusedWithoutTheirChecks)
{
    OzMidiRig rig;
    for (const char* kind : {"GMD ", "ADL ", "ROL "}) {
        ChunkContainerBuilder b;
        b.chunk("MDhd", {0}).track(TrackBuilder().delta(0).end());
        rig.host.add_sound(0xA, b.build(kind));
        EXPECT_EQ(ozmel_start_sound(rig.e, 0xA, 0), -1) << kind;
        EXPECT_EQ(param(rig, 0xA, OZMEL_PARAM_PLAYING), 0);
    }
}

}  // namespace
