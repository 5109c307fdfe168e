// The frontend music script on the engine: the piece names from the music resources,
// the frontend's music loader, state changes, sequences and their cue points, with
// pieces loaded from a synthetic music container. Asserted on what the engine plays.
#include "game/frontend/soundext.h"
#include "game/sound/gamesnd.h"
#include "game/sound/mfscript.h"
#include "game/sound/support/music_pieces.h"
#include "game/sound/vek_music_policy.h"
#include "game/sound/vek_ozmel_session.h"
#include "ozmel/oz_engine.h"
#include "ozmel/support/midi_rig.h"
#include "ozmel/vek_audio_output.h"
#include "ravik/support/fake_host.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/xmem.h"
#include "ravik/xres.h"
#include "ravik/xsound.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the frontend music script through its state, sequence and cue calls and checks which
// pieces the engine then plays, and at what volume, speed and position. The fixture opens a
// container of 38 identical pieces, m01 to m38, and starts the script on it, so a row number in
// the script's name table is also a piece number. The functions here form an audio stream that
// fails to open, and the tests move the engine's time themselves by calling ticks. Script, engine
// and resource state is global, so TearDown closes and resets it before the next test.
NimbraAudioHandle open_fails(int32_t, int32_t, uint32_t, uint64_t, float) { return 0; }
uint64_t write_none(NimbraAudioHandle, const void*, uint64_t) { return 0; }
bool wait_none(NimbraAudioHandle, uint64_t) { return false; }
void stream_none(NimbraAudioHandle) {}
// SetUp hands this table over by address, so it is a namespace-scope constant that outlives the
// fixture. TearDown takes it out again by passing null.
const VekAudioStreamOps k_no_stream = {open_fails, write_none, wait_none, stream_none, stream_none, stream_none};

// Markers in every track: 2 after one beat, 1 after two and again after four.
constexpr uint32_t k_marker2 = 480, k_marker1 = 960, k_late_marker1 = 1920;

// The leading zero makes the result match the resource names: row 7 gives m07 and row 38 gives
// m38.
std::string row_name(int row)
{
    char name[8];
    std::snprintf(name, sizeof(name), "m%02d", row);
    return name;
}

class FrontendMusic : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.install());
        xres_Create_Resource_Module();
        xsound_Open_Sound();
        RxaBuilder music;
        // One piece serves all 38 rows, so the markers lie at the same positions whichever row
        // plays and one set of marker constants fits them all.
        const std::vector<uint8_t> piece = MusicPiece({{k_marker2, 2}, {k_marker1, 1}, {k_late_marker1, 1}});
        for (int row = 1; row <= 38; ++row) {
            music.add("GMID", row_name(row), piece);
            // The voice resource goes in between m05 and m06. If the script counted it as a row,
            // m06 would land in row 7 and the rows after it would shift by one.
            if (row == 5) music.add("VOIC", "voice", std::vector<uint8_t>(8, 1));
        }
        host.add_file(0, "vekmusic.rxa", music.build());
        ASSERT_NE(xres_Open_Resource("vekmusic.rxa"), nullptr);
        VekAudio_Configure(nullptr);
        VekAudioOutput_SetStreamOps(&k_no_stream);
        gamesnd_Reset();
        ASSERT_EQ(gamesnd_Open_Pre_Ozmel(), 1);
        gamesnd_game_Set_Front_Sound();
        mfscript_Reset();
        ASSERT_EQ(mfscript_MfStartScript(), 0);
    }
    // GoogleTest calls this even when an assertion in SetUp failed, so it may run on a half-built
    // fixture. The script stops first, while the engine and the resources are still open, and the
    // fake host goes last.
    void TearDown() override
    {
        mfscript_MfStopScript();
        gamesnd_Close_Pre_Ozmel();
        VekAudioOutput_SetStreamOps(nullptr);
        mfscript_Reset();
        gamesnd_Reset();
        frontendflag = 0;
        xsound_Close_Sound();
        xres_Destroy_Resource_Module();
        host.uninstall();
    }
    // One step here is less than one engine tick: 62 steps come to about 30 ticks of a fade, and
    // 400 to about 190. The step counts in the tests are therefore a little more than double the
    // fade lengths they have to outlast.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) VekOzmelSession_Advance(8000);
    }
    // The listed piece of a row (null when it is not listed).
    OzmelSoundId piece(int row) { return (OzmelSoundId)filelist_OzFindSound(row_name(row).c_str()); }
    int param(int row, int p) { return lolevel_OzGetParam(piece(row), p); }
    // The id is tested first because piece gives 0 for a row that is not listed, and a parameter
    // asked of 0 would say nothing about that row.
    bool playing(int row) { return piece(row) != 0 && param(row, OZMEL_PARAM_PLAYING) > 0; }
    // Walks the engine's sounds from id 0 until the next id is 0 or, read as signed, negative. An
    // id is the address of the sound's record, so it is cast back to read the name. Sorting makes
    // the result independent of the engine's order, so expected lists are written in alphabetical
    // order.
    std::vector<std::string> playing_names()
    {
        std::vector<std::string> out;
        for (OzmelSoundId s = lolevel_OzGetNextSound(0); (int64_t)s > 0; s = lolevel_OzGetNextSound(s)) {
            const auto* record = reinterpret_cast<const RavikSound*>(s);
            // The length is bounded at 8 because a name that fills the field has no terminating
            // zero.
            out.push_back(std::string(record->name, strnlen(record->name, 8)));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // A piece whose start, group change and fade-in have finished meets these four checks. The row
    // is added to each message because a failure is reported at this helper's lines and not at the
    // caller's.
    void expect_dipped_at_full_volume(int row)
    {
        EXPECT_TRUE(playing(row)) << row;
        EXPECT_EQ(param(row, OZMEL_PARAM_GROUP), OZMEL_GROUP_DIPPED) << row;
        EXPECT_EQ(param(row, OZMEL_PARAM_PRIORITY), 0) << row;
        EXPECT_EQ(param(row, OZMEL_PARAM_VOLUME), 127) << row;
    }

    FakeHost host;
};

TEST_F(FrontendMusic, RowsAreTheMusicResourcesOldestContainerFirst)
{
    EXPECT_STREQ(soundNames[0], "");
    EXPECT_STREQ(soundNames[1], "m01");
    EXPECT_STREQ(soundNames[6], "m06");  // the voice resource between is not music
    EXPECT_STREQ(soundNames[38], "m38");
    // A newer container adds its new names after the older ones, each name once, and
    // lower-cased.
    host.add_file(0, "vekmus2.rxa",
                  RxaBuilder().add("GMID", "m02", MusicPiece({}, 100, 1)).add("GMID", "Extra", MusicPiece({}, 100, 1))
                      .build());
    RavikResFile* second = xres_Open_Resource("vekmus2.rxa");
    ASSERT_NE(second, nullptr);
    // The newest container comes first in the list, so the entry after it is vekmusic.rxa. With
    // that one closed, the restarted script has to drop its 38 rows and build two new ones, which
    // leaves row 3 empty.
    xres_Close_Resource(xres_First_Resource_File()->next);  // only the new container stays open
    mfscript_MfStartScript();
    EXPECT_STREQ(soundNames[1], "m02");
    EXPECT_STREQ(soundNames[2], "extra");
    EXPECT_STREQ(soundNames[3], "");
    EXPECT_EQ(mfscript_currentState, 0);
    EXPECT_EQ(mfscript_currentSequence, 0);
    EXPECT_EQ(mfscript_currentCuePoint, -1);
}

TEST_F(FrontendMusic, TheLoaderMakesAKeepableMusicRecordFromTheLowerCaseName)
{
    void* sound = soundext_VEK_Load_Sound("M07");
    ASSERT_NE(sound, nullptr);
    auto* record = static_cast<RavikSound*>(sound);
    EXPECT_EQ(std::string(record->name, strnlen(record->name, 8)), "m07");
    EXPECT_EQ(record->type, RAVIK_SOUND_TYPE_GMID);
    EXPECT_NE(xsound_Is_Sound_Keepable(record), 0);
    EXPECT_EQ(soundext_VEK_Load_Sound("nothing"), nullptr);
    EXPECT_EQ(soundext_VEK_Load_Sound(nullptr), nullptr);
    soundext_VEK_Unload_Sound(sound);
    // The empty list shows that the unload removed the m07 record and that the two failed loads
    // left none behind.
    EXPECT_EQ(xsound_Ask_Sound_List(), nullptr);
    soundext_VEK_Unload_Sound(nullptr);
}

TEST_F(FrontendMusic, StateOneToFiveKeepsThePlayingPieceAndFlushesTheLoadedOne)
{
    EXPECT_EQ(mfscript_MfSetState(1), 1);
    expect_dipped_at_full_volume(12);
    EXPECT_EQ(mfscript_MfSetState(5), 5);
    EXPECT_TRUE(playing(12));
    EXPECT_FALSE(playing(16));
    // Until the refresh, row 16 is merely known not to play. Afterwards piece finds no sound for
    // it at all, which a check on playing alone would not show.
    mfscript_MfRefreshScript();
    EXPECT_EQ(piece(16), 0u);
    EXPECT_EQ(playing_names(), (std::vector<std::string>{"m12"}));
    EXPECT_EQ(mfscript_currentState, 5);
    // Unchanged, -1 and negative states answer the current one.
    EXPECT_EQ(mfscript_MfSetState(5), 5);
    EXPECT_EQ(mfscript_MfSetState(-1), 5);
    EXPECT_EQ(mfscript_MfSetState(-7), 5);
}

TEST_F(FrontendMusic, StateTwentyThreeStopsEverythingAndALaterStateIsOnlyRecorded)
{
    ASSERT_EQ(mfscript_MfSetState(1), 1);
    EXPECT_EQ(mfscript_MfSetState(23), 23);
    EXPECT_TRUE(playing_names().empty());
    // This change leaves state 23, so state 4 is stored and nothing starts. The next change leaves
    // state 4 and plays row 6 as usual.
    EXPECT_EQ(mfscript_MfSetState(4), 4);
    EXPECT_TRUE(playing_names().empty());
    EXPECT_EQ(mfscript_currentState, 4);
    // From a state of at most 22 the changes play again.
    EXPECT_EQ(mfscript_MfSetState(3), 3);
    expect_dipped_at_full_volume(6);
}

TEST_F(FrontendMusic, AStateChangeAtAMarkerStartsTheNewPieceThere)
{
    ASSERT_EQ(mfscript_MfSetState(1), 1);
    const OzmelSoundId first = piece(12);
    ASSERT_EQ(mfscript_MfSetState(2), 2);  // marker jump 1/1
    EXPECT_FALSE(playing(13));
    // The state already reads 2, but the work is still waiting: three operations hang on marker 1
    // of the old piece. Row 12 has to run on to MIDI tick 960 before row 13 can start.
    EXPECT_EQ(lolevel_OzCheckTrigger(first, 1, -1), 3);  // start, group, fade
    EXPECT_EQ(ozmel_get_hook(oz, first), 1);
    ticks(oz_ticks_to_pass(k_marker1) + 1);
    expect_dipped_at_full_volume(13);
    ticks(140);  // the old piece fades out over 60 ticks
    EXPECT_FALSE(playing(12));
}

TEST_F(FrontendMusic, SequenceNineHoldsAtMarkerOneAndCueOneResumesAtHalfSpeed)
{
    ASSERT_EQ(mfscript_MfSetState(1), 1);
    EXPECT_EQ(mfscript_MfSetSequence(9), 9);
    EXPECT_EQ(mfscript_currentCuePoint, 0);
    EXPECT_FALSE(playing(12));
    expect_dipped_at_full_volume(21);
    EXPECT_EQ(param(21, OZMEL_PARAM_SPEED), 128);
    ticks(oz_ticks_to_pass(k_marker1) + 1);
    EXPECT_EQ(param(21, OZMEL_PARAM_SPEED), 0);
    // The beat is sampled once the piece has stopped and compared 50 steps later, because a speed
    // of 0 alone would not prove that the position stands still.
    const int beat = param(21, OZMEL_PARAM_BEAT);
    ticks(50);
    EXPECT_EQ(param(21, OZMEL_PARAM_BEAT), beat);  // held
    EXPECT_EQ(mfscript_MfSetCuePoint(1), 1);
    EXPECT_EQ(param(21, OZMEL_PARAM_SPEED), 64);
    EXPECT_EQ(playing_names(), (std::vector<std::string>{"m21"}));
    // The state asked for while the sequence runs is only recorded.
    EXPECT_EQ(mfscript_MfSetState(8), 8);
    EXPECT_EQ(playing_names(), (std::vector<std::string>{"m21"}));
}

TEST_F(FrontendMusic, SequenceTwoFromStateTwoUsesTheBeatJump)
{
    ASSERT_EQ(mfscript_MfSetState(2), 2);
    ticks(20);
    // The jump changes track, measure and beat but must keep the tick within the beat, so that
    // value is saved for the comparison.
    const int tick = param(13, OZMEL_PARAM_TICK);
    ASSERT_EQ(mfscript_MfSetSequence(2), 2);
    EXPECT_EQ(param(13, OZMEL_PARAM_TRACK), 3);
    EXPECT_EQ(param(13, OZMEL_PARAM_MEASURE), 1);
    EXPECT_EQ(param(13, OZMEL_PARAM_BEAT), 4);
    EXPECT_EQ(param(13, OZMEL_PARAM_TICK), tick);
    EXPECT_FALSE(playing(16));
    EXPECT_EQ(lolevel_OzCheckTrigger(piece(13), 1, OZMEL_OP_START_SOUND), 1);
    EXPECT_EQ(lolevel_OzCheckTrigger(piece(13), 1, OZMEL_OP_FADE_PARAM), 0);  // the jumping piece is not faded
    // Beat 4 begins at 3 x 480 = 1440, past the marker at 960. The next marker 1 is therefore the
    // late one at 1920, at most 480 MIDI ticks away, and row 16 starts there.
    ticks(oz_ticks_to_pass(k_late_marker1 - 1440) + 2);
    expect_dipped_at_full_volume(16);
    EXPECT_TRUE(playing(13));
}

TEST_F(FrontendMusic, SequenceTwoFromAnotherStateCrossFadesAtOnce)
{
    ASSERT_EQ(mfscript_MfSetState(3), 3);
    ASSERT_EQ(mfscript_MfSetSequence(2), 2);
    // No time has passed since the sequence was set, so row 6 must have stopped and row 16 reached
    // full volume within the call itself.
    EXPECT_EQ(playing_names(), (std::vector<std::string>{"m16"}));
    expect_dipped_at_full_volume(16);
}

TEST_F(FrontendMusic, CueFiveRightAfterCueTwoLeavesThroughCueFoursChange)
{
    ASSERT_EQ(mfscript_MfSetSequence(1), 1);
    expect_dipped_at_full_volume(1);
    ASSERT_EQ(mfscript_MfSetCuePoint(1), 1);
    ASSERT_EQ(mfscript_MfSetCuePoint(2), 2);
    EXPECT_TRUE(playing(32));
    EXPECT_EQ(mfscript_MfSetCuePoint(5), 5);
    // Cue four's piece does not play: its cross-fade has nothing to fade and stops
    // what plays; cue two's slow cross-fade would have kept piece 32 sounding.
    EXPECT_EQ(playing_names(), (std::vector<std::string>{"m04"}));
    expect_dipped_at_full_volume(4);
    // Cues the sequence does not have change nothing.
    EXPECT_EQ(mfscript_MfSetCuePoint(20), 5);
    EXPECT_EQ(mfscript_MfSetCuePoint(-3), 5);
    EXPECT_EQ(mfscript_MfSetCuePoint(5), 5);
}

TEST_F(FrontendMusic, EndingCombatPodCrossFadesBackOverSixtyTicks)
{
    ASSERT_EQ(mfscript_MfSetState(3), 3);
    ASSERT_EQ(mfscript_MfSetSequence(3), 3);
    EXPECT_EQ(playing_names(), (std::vector<std::string>{"m17"}));
    EXPECT_EQ(mfscript_MfSetSequence(0), 0);
    EXPECT_EQ(mfscript_currentCuePoint, -1);
    expect_dipped_at_full_volume(6);
    EXPECT_TRUE(playing(17));
    // Row 17 falls from 127, so half-way it should be near 63, well between the bounds 40 and 90.
    // The 70 further steps make 132 in all, about 65 ticks, which is past the end of the fade.
    ticks(62);  // about 30 of 60 ticks
    EXPECT_GT(param(17, OZMEL_PARAM_VOLUME), 40);
    EXPECT_LT(param(17, OZMEL_PARAM_VOLUME), 90);
    ticks(70);
    EXPECT_FALSE(playing(17));
    EXPECT_TRUE(playing(6));
    EXPECT_EQ(mfscript_currentState, 3);
}

TEST_F(FrontendMusic, EndingLaunchRestartsTheStatesPiece)
{
    ASSERT_EQ(mfscript_MfSetState(13), 13);
    ticks(70);
    ASSERT_EQ(mfscript_MfSetSequence(5), 5);  // state 13's own slot: marker jump 1/1
    EXPECT_EQ(lolevel_OzCheckTrigger(piece(13), 1, OZMEL_OP_START_SOUND), 1);
    EXPECT_FALSE(playing(10));
    // The piece has to be beyond beat 1 here. Otherwise the later check for beat 1, tick 0 could
    // not tell a restart from a piece that had hardly moved.
    EXPECT_GT(param(13, OZMEL_PARAM_BEAT), 1);
    EXPECT_EQ(mfscript_MfSetSequence(0), 0);
    EXPECT_EQ(playing_names(), (std::vector<std::string>{"m13"}));
    expect_dipped_at_full_volume(13);
    EXPECT_EQ(param(13, OZMEL_PARAM_BEAT), 1);
    EXPECT_EQ(param(13, OZMEL_PARAM_TICK), 0);
    // Row 10 was still waiting for the marker when the sequence ended. Had its trigger survived,
    // it would start over the state's music at the next marker 1.
    EXPECT_EQ(lolevel_OzCheckTrigger(OZMEL_SOUND_ALL, -1, -1), 0);
    EXPECT_EQ(mfscript_currentState, 13);
    EXPECT_EQ(mfscript_currentSequence, 0);
}

TEST_F(FrontendMusic, ASequenceEndingWhileAStateAboveTwentyTwoIsRecordedStaysSilent)
{
    ASSERT_EQ(mfscript_MfSetState(3), 3);
    ASSERT_EQ(mfscript_MfSetSequence(3), 3);  // its end returns to the state's music
    // State 23 silences the music at once even while a sequence runs. A lower state such as 8 in
    // the sequence nine test is recorded and leaves the sequence's piece playing.
    EXPECT_EQ(mfscript_MfSetState(23), 23);
    EXPECT_TRUE(playing_names().empty());
    EXPECT_EQ(mfscript_MfSetSequence(0), 0);
    EXPECT_TRUE(playing_names().empty());
    EXPECT_EQ(mfscript_currentState, 23);
    EXPECT_EQ(mfscript_currentSequence, 0);
    // A sequence entered from such a state takes the default way in.
    ASSERT_EQ(mfscript_MfSetSequence(2), 2);
    EXPECT_EQ(playing_names(), (std::vector<std::string>{"m16"}));
}

TEST_F(FrontendMusic, ASilenceCueFadesThePieceOutAndStartsNothing)
{
    ASSERT_EQ(mfscript_MfSetSequence(1), 1);
    ASSERT_EQ(mfscript_MfSetCuePoint(1), 1);
    ASSERT_EQ(mfscript_MfSetCuePoint(2), 2);
    const std::vector<std::string> before = playing_names();
    ASSERT_TRUE(playing(32));
    // The piece is loaded but not started, so playing_names does not list it and the comparison
    // with the earlier list still holds.
    ASSERT_NE(filelist_OzLoadSound("m09"), nullptr);  // a hold someone else keeps
    EXPECT_EQ(mfscript_MfSetCuePoint(3), 3);
    EXPECT_EQ(playing_names(), before);
    EXPECT_NE(piece(9), 0u);  // giving back the silent cue's piece gave back no other
    ticks(400);  // about 190 of 400 ticks
    // After 190 of 400 ticks the volume should be near 127 x 210 / 400, about 67. The later 460
    // steps bring the total to 860, enough to finish the fade.
    EXPECT_GT(param(32, OZMEL_PARAM_VOLUME), 40);
    EXPECT_LT(param(32, OZMEL_PARAM_VOLUME), 90);
    ticks(460);
    EXPECT_TRUE(playing_names().empty());
}

TEST_F(FrontendMusic, SkipAheadScansAndFadesInUpToItsMeasure)
{
    struct Case {
        uint32_t midi_tick;  // where the piece is when the next cue comes
        bool scanned;
    };
    // Measure 7 starts at 6 x 1920 ticks; the skip of cue 5 reaches up to measure 7.
    for (const Case& c : {Case{11520 + 100, true}, Case{13440 + 100, false}}) {
        // Both rounds share one fixture, so the sequence and the sounds of the round before are
        // cleared first.
        mfscript_MfSetSequence(0);
        lolevel_OzStopAllSounds();
        ASSERT_EQ(mfscript_MfSetSequence(1), 1);
        ASSERT_EQ(mfscript_MfSetCuePoint(5), 5);
        expect_dipped_at_full_volume(4);
        ticks(oz_ticks_to_pass((int)c.midi_tick));
        // Read before the next cue is set, because the scan moves the piece from measure 7 to
        // measure 11.
        const int measure = param(4, OZMEL_PARAM_MEASURE);
        EXPECT_EQ(mfscript_MfSetCuePoint(6), 6);
        EXPECT_EQ(playing_names(), (std::vector<std::string>{"m04"}));
        if (c.scanned) {
            EXPECT_EQ(measure, 7);
            EXPECT_EQ(param(4, OZMEL_PARAM_MEASURE), 11);
            EXPECT_EQ(param(4, OZMEL_PARAM_BEAT), 1);
            EXPECT_EQ(param(4, OZMEL_PARAM_VOLUME), 0);
            ticks(31);  // about 15 of 30 ticks
            EXPECT_GT(param(4, OZMEL_PARAM_VOLUME), 30);
            EXPECT_LT(param(4, OZMEL_PARAM_VOLUME), 100);
            ticks(40);
            EXPECT_EQ(param(4, OZMEL_PARAM_VOLUME), 127);
        } else {
            EXPECT_EQ(measure, 8);
            EXPECT_EQ(param(4, OZMEL_PARAM_MEASURE), 8);
            EXPECT_EQ(param(4, OZMEL_PARAM_VOLUME), 127);
        }
    }
}

TEST_F(FrontendMusic, SequencesWithoutCuesChangeNothing)
{
    ASSERT_EQ(mfscript_MfSetState(1), 1);
    for (int16_t s : {(int16_t)4, (int16_t)28, (int16_t)-2}) {
        EXPECT_EQ(mfscript_MfSetSequence(s), 0) << s;
        EXPECT_EQ(playing_names(), (std::vector<std::string>{"m12"})) << s;
    }
    EXPECT_EQ(mfscript_MfSetSequence(0), 0);
    EXPECT_EQ(mfscript_MfSetCuePoint(1), -1);  // no sequence runs
    int32_t count = 0;
    EXPECT_NE(mfscript_SequenceCues(14, &count), nullptr);
    EXPECT_EQ(count, 11);
    EXPECT_EQ(mfscript_SequenceCues(15, nullptr), mfscript_SequenceCues(14, nullptr));
    EXPECT_EQ(mfscript_SequenceCues(4, &count), nullptr);
    // The count still held 11 from sequence 14, so the 0 proves that a failed lookup writes it
    // too.
    EXPECT_EQ(count, 0);
}

TEST_F(FrontendMusic, APieceThatCannotLoadStopsTheMusicAndKeepsTheState)
{
    ASSERT_EQ(mfscript_MfSetState(1), 1);
    // Overwriting the script's own row leaves state 2 with a name that no resource has. Starting
    // the script rebuilds the rows, so the next test's SetUp undoes this.
    std::strcpy(soundNames[13], "absent");
    EXPECT_EQ(mfscript_MfSetState(2), 1);
    EXPECT_TRUE(playing_names().empty());
    EXPECT_EQ(mfscript_currentState, 1);
    std::strcpy(soundNames[17], "gone");
    // A failed state change answers the old state, but a failed first cue still leaves the
    // sequence running, with the cue point at -1.
    EXPECT_EQ(mfscript_MfSetSequence(3), 3);  // runs, but its first cue could not load
    EXPECT_EQ(mfscript_currentCuePoint, -1);
    EXPECT_TRUE(playing_names().empty());
}

}  // namespace
