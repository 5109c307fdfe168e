/*
 * Steps the in-flight rooms by hand and checks how a visit to them is written into a replay and
 * read back. The fixtures build on RoomTest, which puts flight globals, fonts, glyph output and
 * the task stack into a known state and resets much of it afterwards. A room function is called
 * again and again with one state: the first call sets up, the next draws, and later ones read the
 * keys or buttons queued in the rig. Input that changes something sets a redraw flag, so tests
 * make one more call to draw before the next key. Tests of the whole path start a sequencer task,
 * which pushes the room's own task above itself and leaves its result with the flight request.
 */
#include "app/vek_layers.h"
#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/inflight_goals.h"
#include "game/cockpit/inflight_info.h"
#include "game/cockpit/inflight_rooms.h"
#include "game/cockpit/inflight_visit.h"
#include "game/cockpit/msgroom.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panel_hud.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/maproom.h"
#include "game/cockpit/support/cockpit_rig.h"
#include "game/cockpit/support/flight_settings_kept.h"
#include "game/cockpit/support/map_icons_builder.h"
#include "game/cockpit/support/room_texts.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/support/flight_font.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/support/storage_fake.h"
#include "game/cockpit/user.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/score.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_screen.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_replay_recording.h"
#include "game/render/rtsvga2.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "ravik/ravik_task.h"
#include "ravik/xmem.h"
#include "vek98/vek98_game_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Calls the rooms make upward, recorded in order ----
std::vector<std::string> s_calls;
// The tables hold plain function pointers without a context argument, so the recorders share this
// answer and the call list at file level.
bool s_dx5 = false;

void lock_call(void) { s_calls.push_back("lock"); }
void unlock_call(void) { s_calls.push_back("unlock"); }
void blit_call(void) { s_calls.push_back("blit"); }
void present_call(void) { s_calls.push_back("present"); }
bool uses_dx5(void) { return s_dx5; }
void settings_call(void) { s_calls.push_back("settings"); }

// Installs the shell and VEK98 tables with recorders for the display and settings
// calls; puts the program's tables back when it goes.
class UpwardRecorder {
public:
    UpwardRecorder(bool dx5)
    {
        s_calls.clear();
        s_dx5 = dx5;
        VekGameShell shell{};
        // The shell table is filled with the program's own entries first and then two are
        // replaced, so other calls still reach the program. The VEK98 table below starts empty and
        // gets just the four display recorders.
        VekLayers_FillGameShell(&shell);
        shell.display_uses_dx5 = uses_dx5;
        shell.request_settings_menu = settings_call;
        VekGameShell_Install(&shell);
        VekGameVek98 v{};
        v.flight_surface_lock = lock_call;
        v.flight_surface_unlock = unlock_call;
        v.blit_offscreen = blit_call;
        v.present_frame = present_call;
        VekGameVek98_Install(&v);
    }
    ~UpwardRecorder()
    {
        s_dx5 = false;
        VekLayers_Install();
    }
};

// The glyph recorder with line breaks: the rig's recorder keeps the character, a line
// break moves the cursor to the next line at the window's left.
CockpitRig* s_rig;
void room_char(uint8_t c)
{
    VekFlightTextState& t = festring_state;
    // The glyph is recorded before the cursor moves, so a line break is kept too, at the place
    // where it was printed. The goals tests count these.
    s_rig->drawn.push_back({c, t.text_color, t.cursor_x, t.cursor_y, t.drop});
    if (c == 10) {
        t.cursor_x = t.left;
        t.cursor_y = (int16_t)(t.cursor_y + fontheight);
        return;
    }
    // Each glyph advances by a fixed 8 pixels, whatever the current font.
    t.cursor_x = (int16_t)(t.cursor_x + 8);
}

// A rig with the room texts, the player's ten systems fitted and working, repair
// order 0-9, a 640x480 screen with the legible flight fonts of that screen (the larger
// one current: the rooms measure their words with it), an empty task stack.
class RoomTest : public ::testing::Test {
protected:
    CockpitRig rig;
    RoomTexts texts;
    const std::vector<uint8_t> font_tiny_ = FlightFont_Build(FLIGHT_FONT_TINY64);
    const std::vector<uint8_t> font_micro_ = FlightFont_Build(FLIGHT_FONT_MICRO64);
    void (*saved_outchar_)(uint8_t) = nullptr;
    void SetUp() override
    {
        s_rig = &rig;
        // One goals test calls SetUp again inside its loop. By then outchar is room_char, and
        // saving it a second time would make TearDown put back the recorder instead of the
        // program's function.
        if (!saved_outchar_) saved_outchar_ = outchar;
        outchar = room_char;
        rig.player();
        // 0x3FF has ten bits set, one for each system.
        crafts[0].fittedsystems = crafts[0].systems = 0x3FF;
        for (uint8_t s = 0; s < 10; ++s) {
            pstate.repair_priority[s] = s;
            pstate.health[s] = 100;
            pstate.repair_countdown[s] = 0;
        }
        flightResolution = 257;
        screenXRes = 640;
        screenYRes = 480;
        rtsvga2_resettext();
        fontptrtiny = const_cast<uint8_t*>(font_tiny_.data());
        fontptrmicro = const_cast<uint8_t*>(font_micro_.data());
        festring_setfontsize(1);
        mission.training = 0;
        mission.end_state = 0;
        mission.kind = 1;
        ravik_task_clear_all();
        VekFlightRequest_SetSubmodalResult(0);
        VekFlightScreen_Reset();
    }
    void TearDown() override
    {
        outchar = saved_outchar_;
        ravik_task_clear_all();
        // These may still point into the buffer of a VisitPayload test, which is destroyed after
        // TearDown.
        replaybufferstart = replayptr = nullptr;
        replaybuffercnt = 0;
        replaytotalcnt = 0;
        replaytotalcntdown = 0;
        updateactionflag = 0;
        replayspoolflag = 0;
        replaymaxcnt = 0;
        mission.training = 0;
        mission.end_state = 0;
        mapflag = 0;
        flightResolution = 19;
        VekInflightGoals_Reset();
        // The font pointers were aimed at this fixture's vectors, which are destroyed once
        // TearDown has run.
        fediskio_ResetFonts();
        rtsvga2_resettext();
    }
    // Steps the top task until the stack is `depth` deep (at most `limit` steps).
    void step_to_depth(int32_t depth, int32_t limit = 50)
    {
        // The limit keeps a room that fails to end from hanging the test; the checks after the
        // call then report it.
        for (int32_t i = 0; i < limit && ravik_task_depth() > depth; ++i) ravik_task_step_once();
    }
};

// ======================= Visit payload =======================

class VisitPayload : public RoomTest {
protected:
    // Two records longer than the replay buffer and filled with 0xEE, so a write past the end
    // lands in memory the test owns and shows as a changed byte.
    std::vector<uint8_t> buffer = std::vector<uint8_t>((VEK_REPLAY_BUFFER_RECORDS + 2) * VEK_VISIT_RECORD_BYTES, 0xEE);
    // The flight's switches, detail levels and volumes the visits carry, put back for
    // the tests after these (a flight started later takes them as they stand).
    FlightSettingsKept kept_;
    // Apart from inflight_invulnerable and repair positions 5 to 8, these values differ from those
    // clear_flight_values sets, so a field that is not read back shows up in the comparison.
    void set_flight_values(void)
    {
        pstate.last_target = 0x0045;
        pstate.target = 0x3805;
        inputkey = 'W';
        const uint8_t order[10] = {3, 0, 1, 2, 9, 5, 6, 7, 8, 4};
        memcpy(pstate.repair_priority, order, 10);
        user_setdetaillevel(3);
        cheatingflag = 1;
        inflight_unlimited = 1;
        inflight_invulnerable = 0;
        inflight_collision = 1;
        soundvolflag = 20;
        inflight_sound_vol = 12;
        musicvolflag = 1;
        inflight_music_vol = 9;
        inflight_speech_vol = 8;
    }
    void clear_flight_values(void)
    {
        pstate.last_target = pstate.target = 0xFFFF;
        inputkey = 0;
        for (uint8_t s = 0; s < 10; ++s) pstate.repair_priority[s] = s;
        user_setdetaillevel(0);
        cheatingflag = inflight_unlimited = inflight_invulnerable = inflight_collision = 0;
        soundvolflag = inflight_sound_vol = musicvolflag = inflight_music_vol = inflight_speech_vol = 0;
    }
    void start_recording(uint16_t used = 0)
    {
        replaybufferstart = buffer.data();
        // The write position follows the `used` records, and both counts below start at the same
        // number, as if those records had already been written.
        replayptr = buffer.data() + (size_t)used * VEK_VISIT_RECORD_BYTES;
        // Far above what the tests write, so the replay length does not stop a recording before
        // the buffer's end does.
        replaymaxcnt = 100000;
        replaybuffercnt = used;
        replaytotalcnt = used;
        recordingreplay = 1;
        VekReplayRecording_ResetDuration();
    }
    // The buffer's contents are left alone, so playback starts at the records the test has just
    // written. `records` is the length of the recording and may cut a visit short.
    void start_viewing(int32_t records)
    {
        recordingreplay = 0;
        replaybufferstart = replayptr = buffer.data();
        replaybuffercnt = 0;
        replaytotalcnt = records;
        // Despite its name this counts up: it is 4 after a visit of four records has been read.
        replaytotalcntdown = 0;
        replayviewmode = 1;
        updateactionflag = 1;
    }
    Bytes record(int32_t i) const
    {
        return Bytes(buffer.begin() + i * VEK_VISIT_RECORD_BYTES, buffer.begin() + (i + 1) * VEK_VISIT_RECORD_BYTES);
    }
};

Bytes padded(Bytes b)
{
    // The golden rows list only the leading bytes. The rest of a record must be 0, which the
    // writer has to store itself because the buffer starts as 0xEE.
    b.resize(VEK_VISIT_RECORD_BYTES, 0);
    return b;
}

TEST_F(VisitPayload, WrittenRecordsMatchTheGoldenBytesAndReadBackBitForBit)
{
    set_flight_values();
    start_recording();
    VekInflightInfo_RecordRoom(4);
    EXPECT_EQ(replaytotalcnt, 4);
    EXPECT_EQ(replaybuffercnt, 4);
    // Words are stored low byte first: last target 0x0045, target 0x3805, the key, then the room
    // result 4.
    EXPECT_EQ(record(0), padded({0x45, 0x00, 0x05, 0x38, 'W', 0x00, 0x04, 0x00}));
    // The order 3 0, 1 2, 9 5, 6 7, 8 4 is stored with each pair swapped: 0 3, 2 1, 5 9, 7 6, 4 8.
    EXPECT_EQ(record(1), padded({0x00, 0x03, 0x02, 0x01, 0x05, 0x09, 0x07, 0x06, 0x04, 0x08}));
    // Some bytes carry two values of four bits. In 0xF1 the upper half is the ship detail: F is
    // -1, the value checked after the read.
    EXPECT_EQ(record(2), padded({0xFF, 0x7F, 0x11, 0x41, 0x40, 0xF1, 0x32, 0x10}));
    // From the third byte on: sound flag 20, sound level 12, music flag 1, music level 9, speech
    // level 8.
    EXPECT_EQ(record(3), padded({0x11, 0x10, 20, 12, 1, 9, 8}));
    EXPECT_EQ(buffer[4 * VEK_VISIT_RECORD_BYTES], 0xEE) << "nothing past the fourth record";

    VekVisitPayload before;
    // Taken before the flight values are cleared, so it holds what the records must bring back.
    VekVisitPayload_Capture(&before, 'W', 4);
    clear_flight_values();
    // Five records leave one after the visit, so the recording does not run out as the fourth is
    // read.
    start_viewing(5);
    EXPECT_EQ(VekInflightInfo_ReadReplay(), 4);
    VekVisitPayload after;
    VekVisitPayload_Capture(&after, inputkey, 4);
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(shipdetailvalue, -1);
    EXPECT_EQ(replaytotalcntdown, 4u);
    EXPECT_EQ(replayptr, buffer.data() + 4 * VEK_VISIT_RECORD_BYTES);
    EXPECT_NE(replayviewmode, 0) << "playback goes on";
}

TEST_F(VisitPayload, RepairOrderZeroToNineIsStoredWithEachPairSwapped)
{
    VekVisitPayload p{};
    // System s is at position s, so byte n comes out as n with its lowest bit flipped: byte 0
    // holds 1 and byte 1 holds 0.
    for (uint8_t s = 0; s < 10; ++s) p.repair_priority[s] = s;
    uint8_t out[VEK_VISIT_RECORD_BYTES];
    VekVisitPayload_EncodeRecord(&p, 1, out);
    EXPECT_EQ(Bytes(out, out + 18), padded({1, 0, 3, 2, 5, 4, 7, 6, 9, 8}));
}

TEST_F(VisitPayload, ValuesOutsideTheirRangesAreRefused)
{
    VekVisitPayload good;
    set_flight_values();
    // Key 27 is 0x1B and result 6 is the highest allowed. Setting byte 5 to 1 then makes the key
    // 0x11B.
    VekVisitPayload_Capture(&good, 27, 6);
    // Each row changes one byte of a valid record. In record 1, byte 0 holds position 0 and byte 5
    // holds 9, so writing 9 into byte 0 repeats a position, while writing 0 leaves the record as
    // it was. In record 2, byte 5 has the ship detail in its upper half: 0x01 is 0 and 0x11 is 1,
    // while 0xE1 would be -2 and 0x21 would be 2.
    const struct {
        int32_t record, offset;
        uint8_t value;
        bool ok;
    } cases[] = {
        {0, 0, 0x77, true},  {0, 0, 0x78, false},                      // slots end at 119
        {0, 2, 0x3F, true},                                              // 0x383F: last static
        {0, 6, 6, true},     {0, 6, 7, false},                          // results -1 .. 6
        {0, 5, 1, false},                                                // key 0x11B
        {1, 0, 9, false},                                                // position 9 twice
        {1, 0, 10, false},   {1, 0, 0, true},                            // own position
        {2, 2, 0x10, true},  {2, 2, 0x01, true},  {2, 2, 0x12, false}, {2, 2, 0x21, false},  // debris, backdrop 0/1
        {2, 3, 0x42, true},  {2, 3, 0x40, false}, {2, 3, 0x43, false},  // star detail 1..2
        {2, 5, 0x11, true},  {2, 5, 0x01, true},  {2, 5, 0xE1, false}, {2, 5, 0x21, false},  // ship detail -1..1
        {2, 4, 0x3F, false},                                             // gouraud 0 or 64
        {2, 7, 0x08, true},  {2, 7, 0x07, false}, {2, 7, 0x11, false},  // face budget 8..16
        {3, 1, 0x20, false},                                             // collision switch 2
        {3, 2, 32, true},    {3, 2, 33, false},                          // sound flag 0..32
        {3, 3, 16, true},    {3, 3, 17, false},  {3, 6, 17, false},     // levels 0..16
    };
    for (const auto& c : cases) {
        uint8_t rec[VEK_VISIT_RECORD_BYTES];
        // The record is encoded anew for each case, so a refusal can come only from the one byte
        // changed here.
        VekVisitPayload_EncodeRecord(&good, c.record, rec);
        rec[c.offset] = c.value;
        VekVisitPayload p = good;
        char why[96] = "";
        EXPECT_EQ(VekVisitPayload_DecodeRecord(&p, c.record, rec, why, sizeof why), c.ok)
            << "record " << c.record + 1 << " byte " << c.offset << " = " << (int)c.value;
        if (!c.ok) { EXPECT_NE(std::string(why).find("visit record"), std::string::npos); }
    }
}

TEST_F(VisitPayload, NothingIsWrittenWhileNotRecording)
{
    set_flight_values();
    start_recording();
    // Buffer, pointer and counts stay ready for writing, so the flag alone must hold the visit
    // back.
    recordingreplay = 0;
    VekInflightInfo_RecordRoom(3);
    EXPECT_EQ(replaytotalcnt, 0);
    EXPECT_EQ(replaybuffercnt, 0);
    EXPECT_EQ(replayptr, buffer.data());
    EXPECT_EQ(buffer[0], 0xEE);
}

// Without the opening frame's reservation, a visit still stops at the buffer's end.
TEST_F(VisitPayload, WritingStopsAtTheEndOfTheRecordBuffer)
{
    set_flight_values();
    // Two slots are free and a visit needs four records, so the third one finds the buffer full.
    start_recording(VEK_REPLAY_BUFFER_RECORDS - 2);
    replayspoolflag = 0;
    VekInflightInfo_RecordRoom(3);
    EXPECT_EQ(recordingreplay, 0) << "the full buffer stopped the recording";
    // The first guard byte past the buffer.
    EXPECT_EQ(buffer[(size_t)VEK_REPLAY_BUFFER_RECORDS * VEK_VISIT_RECORD_BYTES], 0xEE);
    const uint8_t* last = buffer.data() + (size_t)(VEK_REPLAY_BUFFER_RECORDS - 1) * VEK_VISIT_RECORD_BYTES;
    EXPECT_EQ(Bytes(last, last + 18), padded({0x00, 0x03, 0x02, 0x01, 0x05, 0x09, 0x07, 0x06, 0x04, 0x08}))
        << "the second record fits in the buffer's last slot";
}

TEST_F(VisitPayload, ARecordingEndingInsideThePayloadStopsPlaybackAndAppliesNothing)
{
    set_flight_values();
    start_recording();
    VekInflightInfo_RecordRoom(4);
    clear_flight_values();
    // A length of 1 to 3 ends the recording inside the visit, although all four records are still
    // in the buffer. 0 stands for a call with no playback running.
    for (int32_t records : {0, 1, 2, 3}) {
        start_viewing(records == 0 ? 1 : records);
        if (records == 0) replayviewmode = 0;  // not viewing at all
        EXPECT_EQ(VekInflightInfo_ReadReplay(), VEK_VISIT_UNREADABLE) << records;
        if (records != 0) { EXPECT_EQ(updateactionflag, 0) << records << ": playback stopped"; }
        // The target is in the first record, so a reader that applied each record as it came would
        // already have changed it with a length of 1.
        EXPECT_EQ(pstate.target, 0xFFFF) << records;
        EXPECT_EQ(pstate.repair_priority[0], 0) << records;
        EXPECT_EQ(inflight_speech_vol, 0) << records;
    }
}

TEST_F(VisitPayload, AnInvalidRecordStopsPlaybackLikeAMissingOne)
{
    set_flight_values();
    start_recording();
    VekInflightInfo_RecordRoom(4);
    // Byte 3 is the position of system 2, because pairs are swapped. It held 1, and 0 is already
    // taken by system 1 in byte 0.
    buffer[VEK_VISIT_RECORD_BYTES + 3] = 0;  // two systems at position 0
    clear_flight_values();
    start_viewing(10);
    EXPECT_EQ(VekInflightInfo_ReadReplay(), VEK_VISIT_UNREADABLE);
    EXPECT_EQ(updateactionflag, 0) << "playback stopped";
    EXPECT_EQ(pstate.target, 0xFFFF) << "record 1 was valid but nothing is applied";
}

// A live Esc while recording leaves a settings-menu visit where the recorder kept its
// slots, so the played Esc finds it.
TEST_F(VisitPayload, LiveEscapeWhileRecordingWritesASettingsVisit)
{
    UpwardRecorder up(false);
    start_recording();
    rig.key(27);
    rig.frame(4);
    // One record for the frame and four for the visit.
    EXPECT_EQ(replaytotalcnt, 5) << "the frame and its four payload records";
    EXPECT_EQ(record(1), padded({0xFF, 0xFF, 0xFF, 0xFF, 27, 0, 6, 0}));
    EXPECT_EQ(s_calls, std::vector<std::string>{"settings"});

    // Played back: the Esc opens the settings visit, which is read, not shown.
    start_viewing(5);
    s_calls.clear();
    // This frame plays record 0 with its Esc, which leaves a request for room 6. The task started
    // below then reads records 1 to 4, so five are used up in the end.
    rig.frame(4);
    EXPECT_EQ(VekFlightRequest_ConsumeInfoRoom(), 6);
    ASSERT_TRUE(VekInflightInfo_Begin(6));
    step_to_depth(0);
    EXPECT_EQ(VekFlightRequest_SubmodalResult(), 6);
    EXPECT_EQ(replaytotalcntdown, 5u);
    EXPECT_TRUE(s_calls.empty()) << "no settings window during playback";
}

// ======================= Information task =======================

TEST_F(RoomTest, InfoTaskRefusedRoomEndsAtOnceAndRestoresTheScreenFlag)
{
    // In training the damage room is refused, so the task ends in its first step. The screen flag
    // is set to 3 to show that it comes out unchanged.
    mission.training = 1;
    (void)VekFlightScreen_SetActive(3);
    ASSERT_TRUE(VekInflightInfo_Begin(VEK_ROOM_DAMAGE));
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_DONE);
    EXPECT_EQ(VekFlightRequest_SubmodalResult(), VEK_ROOM_REFUSED);
    EXPECT_EQ(VekFlightScreen_Active(), 3);
    EXPECT_TRUE(ravik_task_stack_empty());
}

TEST_F(RoomTest, InfoTaskBeginOnAFullStackDoesNothing)
{
    // The message rooms are never stepped; they only take up the places.
    for (int32_t i = 0; i < RAVIK_TASK_MAX; ++i) ASSERT_TRUE(VekMsgRoom_Begin());
    EXPECT_FALSE(VekInflightInfo_Begin(0));
    EXPECT_FALSE(VekDamage_Begin());
    EXPECT_FALSE(VekWingman_Begin());
    EXPECT_FALSE(VekGoals_Begin());
    EXPECT_EQ(ravik_task_depth(), RAVIK_TASK_MAX);
}

// A visit ending in the wingman room posts the closing key as the flight's room key;
// the flight then gives that order.
TEST_F(RoomTest, InfoTaskWingmanOrderReachesTheFlight)
{
    UpwardRecorder up(false);
    texts.set(685 + 0, "xxxxxxAW order");  // order 0: right click 'A', Enter 'W'
    ASSERT_TRUE(VekInflightInfo_Begin(VEK_ROOM_WINGMAN));
    ravik_task_step_once();  // start
    ravik_task_step_once();  // open: the room is pushed
    ASSERT_EQ(ravik_task_depth(), 2);
    ravik_task_step_once();  // first drawing
    // Enter gives the order at index 7 of the selected text, here 'W'. The wingman room stores it
    // in inputkey, and the visit hands it on as the room key.
    rig.key(13);
    step_to_depth(0);
    EXPECT_EQ(VekFlightRequest_SubmodalResult(), VEK_ROOM_WINGMAN);
    int16_t key = 0;
    ASSERT_TRUE(VekFlightRequest_ConsumeRoomKey(&key));
    EXPECT_EQ(key, 'W');
}

// ======================= Room sequencer =======================

TEST_F(RoomTest, RoomSequencerRingInsideAndOutsideTraining)
{
    // Outside training the seven rooms form a ring: 0 by -1 is 6, and 6 by 1 is 0. In training
    // rooms 5 and 6 alone take part, so either direction leads from one to the other.
    const struct {
        int32_t room, result;
        bool training;
        int32_t next;
    } cases[] = {
        {0, -1, false, 6}, {6, 1, false, 0}, {4, 1, false, 5}, {5, 1, false, 6}, {3, -1, false, 2},
        {1, 1, false, 2},  {5, -1, false, 4}, {5, -1, true, 6}, {5, 1, true, 6},  {6, 1, true, 5},
        {6, -1, true, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VekInflightInfo_NextRoom(c.room, c.result, c.training), c.next)
            << c.room << " by " << c.result << (c.training ? " in training" : "");
}

TEST_F(RoomTest, RoomSequencerTrainingOpensOnlyHelpAndSettings)
{
    UpwardRecorder up(false);
    mission.training = 1;
    for (int32_t room = 0; room <= 6; ++room) {
        // Each room gets a fresh state, so this is its first call. Rooms 0 to 4 finish there,
        // while 5 and 6 move to phase 1 and wait for the next call to open.
        VekInflightInfoState s{};
        s.room = room;
        const int32_t r = user_inflightinfo(&s);
        if (room <= 4) {
            EXPECT_EQ(r, VEK_ROOM_REFUSED) << room;
            EXPECT_EQ(s.finished, 1) << room;
        } else {
            EXPECT_EQ(r, 0) << room;
            EXPECT_EQ(s.phase, 1u) << room;
            EXPECT_EQ(s.current, room);
        }
    }
}

TEST_F(RoomTest, RoomSequencerSettingsRoomRequestsTheWindowAndCloses)
{
    UpwardRecorder up(false);
    camera.external = 0;
    camera.follow = 0;
    camera.view = 4;
    VekInflightInfoState s{};
    s.room = VEK_ROOM_SETTINGS;
    EXPECT_EQ(user_inflightinfo(&s), 0);
    // The second call opens the room, which for settings means asking for the window. No room task
    // is needed, and the third call closes the visit.
    EXPECT_EQ(user_inflightinfo(&s), 0);
    EXPECT_EQ(s_calls, std::vector<std::string>{"settings"});
    EXPECT_EQ(user_inflightinfo(&s), VEK_ROOM_SETTINGS);
    EXPECT_EQ(s.finished, 1);
    EXPECT_EQ(lastpilotpaneldraw, 4) << "the cockpit view is drawn again";
    EXPECT_EQ(fullupdateflag, 1);
}

TEST_F(RoomTest, RoomSequencerRestoresTheRightView)
{
    UpwardRecorder up(false);
    // An outside view is redrawn as 20 with the target view and as 18 without. A followed craft
    // also gives 18 although external is 0. Otherwise the cockpit view in camera.view, here 4, is
    // redrawn.
    const struct {
        uint16_t external, target_view, follow;
        uint8_t view;
        int16_t drawn;
    } cases[] = {{1, 1, 0, 4, 20}, {1, 0, 0, 4, 18}, {0, 0, 0, 4, 4}, {0, 0, 5, 4, 18}};
    for (const auto& c : cases) {
        camera.external = c.external;
        camera.target_view = c.target_view;
        camera.follow = c.follow;
        camera.view = c.view;
        lastpilotpaneldraw = c.view;
        VekInflightInfoState s{};
        s.room = VEK_ROOM_SETTINGS;
        // A settings visit takes three calls: start, open and close. The view is restored in the
        // last.
        for (int32_t i = 0; i < 3; ++i) (void)user_inflightinfo(&s);
        EXPECT_EQ(lastpilotpaneldraw, c.drawn) << c.external << c.target_view << " follow " << c.follow;
    }
    // The camera is shared, and RoomTest's TearDown does not reset it.
    camera = VekCamera{};
}

// The map's target goes through the usual target change once, on return.
TEST_F(RoomTest, RoomSequencerAppliesTheMapTargetOnce)
{
    UpwardRecorder up(false);
    rig.craft(5, CockpitRig::kTransport, 2, 0, 6000, 0);
    crafts[0].systems |= 0x04;
    pstate.target = 0xFFFF;
    // A marker: a target change sets lock_state to 0, so a value that survives shows that no
    // change ran.
    pstate.lock_state = 3;
    // The map room's memory and icons.
    FlightStorageFake storage;
    storage.put(1, "RESOURCE/icons640.ico", MapIcons_File(true));
    maproomiconshandle = xmemhdl_Alloc_Clear_Handle(FEDISKIO_MAPROOMICONS_BYTES, 0);
    maproom_reset();
    (void)xtimer_Time_Elapsed();
    ASSERT_TRUE(VekInflightInfo_Begin(VEK_ROOM_MAP));
    ravik_task_step_once();  // start
    ravik_task_step_once();  // open: the map's task is pushed
    ASSERT_EQ(ravik_task_depth(), 2);
    FlightTime_AdvanceTicks(4);
    ravik_task_step_once();  // the map's first drawing
    // Written straight into the player's state, in place of choosing a craft in the map.
    pstate.target = 5;       // chosen in the map
    rig.ext(77);
    ravik_task_step_once();  // the map ends with "next"
    ASSERT_EQ(ravik_task_depth(), 1);
    ravik_task_step_once();  // returned: applied
    EXPECT_EQ(pstate.target, 5);
    EXPECT_EQ(pstate.lock_state, 0) << "the target change ran";
    // Marked again with another value. If the next step applied the target a second time, this
    // would go back to 0.
    pstate.lock_state = 2;
    ravik_task_step_once();  // the message log opens: nothing applied again
    EXPECT_EQ(pstate.lock_state, 2);
    ravik_task_clear_all();
    maproom_reset();
    xmemhdl_Free_Handle(maproomiconshandle);
    maproomiconshandle = 0;
    farbufferptr = farbufferend = nullptr;  // the icons were loaded into that memory
}

// A mission that ends while a room is open skips the closing redraw.
TEST_F(RoomTest, RoomSequencerMissionEndedInARoomSkipsTheClosingRedraw)
{
    UpwardRecorder up(false);
    camera.view = 4;
    // 21 is not the view 4 that a closing redraw would put here, so with fullupdateflag at 0
    // either write would be noticed.
    lastpilotpaneldraw = 21;
    fullupdateflag = 0;
    ASSERT_TRUE(VekInflightInfo_Begin(VEK_ROOM_HELP));
    ravik_task_step_once();
    ravik_task_step_once();
    // The mission ends after the room has opened but before the key that leaves it, so the
    // sequencer finds it ended only when the room returns.
    mission.end_state = 1;
    rig.key(27);  // the help room is left
    step_to_depth(0);
    EXPECT_EQ(VekFlightRequest_SubmodalResult(), VEK_ROOM_HELP);
    EXPECT_EQ(lastpilotpaneldraw, 21);
    EXPECT_EQ(fullupdateflag, 0);
}

// On the DirectX 5 display the background is drawn under the surface lock, and each
// room drawing is unlocked, copied and presented.
TEST_F(RoomTest, RoomSequencerDx5CallsComeInOrder)
{
    UpwardRecorder up(true);
    const uint8_t saved_kind = panelviewdefs[VEK_ROOM_FIRST_VIEW + VEK_ROOM_DAMAGE].kind;
    // With kind 1 the view has a background of its own to draw. The table is shared, so the old
    // kind is put back at the end.
    panelviewdefs[VEK_ROOM_FIRST_VIEW + VEK_ROOM_DAMAGE].kind = 1;
    ASSERT_TRUE(VekInflightInfo_Begin(VEK_ROOM_DAMAGE));
    ravik_task_step_once();  // start
    ravik_task_step_once();  // open: background, room set up
    EXPECT_EQ(s_calls, (std::vector<std::string>{"lock", "unlock"}));
    s_calls.clear();
    ravik_task_step_once();  // the list
    EXPECT_EQ(s_calls, (std::vector<std::string>{"lock", "unlock", "blit", "present"}));
    s_calls.clear();
    rig.key(27);
    step_to_depth(0);
    EXPECT_EQ(VekFlightRequest_SubmodalResult(), VEK_ROOM_DAMAGE);
    EXPECT_EQ(VekFlightScreen_Active(), 0);
    panelviewdefs[VEK_ROOM_FIRST_VIEW + VEK_ROOM_DAMAGE].kind = saved_kind;
}

// The room's background view (room + 21): its 64 colours, then its picture at 0,0
// with colour 253 left out, before the room's own drawing.
struct ShapeCall {
    const uint8_t* shape;
    uint16_t x, y;
    uint8_t skip, mirror;
};
std::vector<ShapeCall> s_shapes;
std::vector<std::pair<const uint8_t*, uint16_t>> s_palettes;
void record_shape(const uint8_t* shape, uint16_t x, uint16_t y, uint8_t skip, uint8_t mirror)
{
    s_shapes.push_back({shape, x, y, skip, mirror});
}
// First colour and count are packed into one number: first 0 with count 64 gives 64, the value the
// test expects.
void record_palette(const uint8_t* colours, uint16_t first, uint16_t count)
{
    s_palettes.push_back({colours, (uint16_t)(first << 8 | count)});
}

TEST_F(RoomTest, RoomSequencerDrawsTheRoomsBackgroundView)
{
    UpwardRecorder up(false);
    static const uint8_t picture[4] = {1, 2, 3, 4}, other[4] = {4, 3, 2, 1}, palette[6] = {5, 6, 7, 8, 9, 10};
    const uint16_t view = VEK_ROOM_FIRST_VIEW + VEK_ROOM_DAMAGE;
    // View 22 is changed as well because two kinds borrow its picture, so both table entries are
    // saved.
    const VekPanelViewDef saved_defs[2] = {panelviewdefs[22], panelviewdefs[view]};
    const VekPanelViewPointers saved[2] = {panelviewptrs[22], panelviewptrs[view]};
    panelviewptrs[view] = VekPanelViewPointers{1, picture, nullptr, palette};
    panelviewptrs[22] = VekPanelViewPointers{1, other, nullptr, palette};
    auto* saved_shape = drawshape;
    auto* saved_palette = buildpalette;
    drawshape = record_shape;
    buildpalette = record_palette;
    // As the rows show, kind 0 draws nothing, and 1 and 127 draw the view's own picture. 150 (128
    // + 22) borrows the picture of view 22, and 214 (192 + 22) borrows it mirrored. 168 (128 + 40)
    // points at view 40 and draws nothing.
    const struct {
        uint8_t kind;
        const uint8_t* drawn;  // null: nothing drawn
        uint8_t mirror;
    } cases[] = {{0, nullptr, 0}, {1, picture, 0}, {127, picture, 0}, {128 + 22, other, 0}, {192 + 22, other, 1},
                 {128 + 40, nullptr, 0}};
    for (const auto& c : cases) {
        s_shapes.clear();
        s_palettes.clear();
        panelviewdefs[view].kind = c.kind;
        VekInflightInfo_DrawBackground(view);
        ASSERT_EQ(s_shapes.size(), c.drawn ? 1u : 0u) << (int)c.kind;
        if (!c.drawn) continue;
        // Pictures are told apart by address, so the bytes in them do not matter.
        EXPECT_EQ(s_shapes[0].shape, c.drawn) << (int)c.kind;
        EXPECT_EQ(s_shapes[0].x, 0);
        EXPECT_EQ(s_shapes[0].y, 0);
        EXPECT_EQ(s_shapes[0].skip, 253);
        EXPECT_EQ(s_shapes[0].mirror, c.mirror) << (int)c.kind;
        ASSERT_EQ(s_palettes.size(), 1u);
        EXPECT_EQ(s_palettes[0].first, palette);
        EXPECT_EQ(s_palettes[0].second, 64) << "colours 0-63";
    }
    // The sequencer draws it when it opens the room, before the room's own drawing.
    panelviewdefs[view].kind = 1;
    s_shapes.clear();
    ASSERT_TRUE(VekInflightInfo_Begin(VEK_ROOM_DAMAGE));
    ravik_task_step_once();
    // The start step draws nothing; the background comes with the open step.
    EXPECT_TRUE(s_shapes.empty());
    ravik_task_step_once();
    EXPECT_EQ(s_shapes.size(), 1u);
    EXPECT_EQ(VekFlightScreen_Active(), 1 + VEK_ROOM_DAMAGE);
    EXPECT_EQ(ravik_task_depth(), 2) << "the damage room runs";
    drawshape = saved_shape;
    buildpalette = saved_palette;
    panelviewdefs[22] = saved_defs[0];
    panelviewdefs[view] = saved_defs[1];
    panelviewptrs[22] = saved[0];
    panelviewptrs[view] = saved[1];
}

// ======================= Damage room =======================

class DamageRoom : public RoomTest {};

TEST_F(DamageRoom, MoveToHeadShiftsTheSystemsBeforeIt)
{
    // The array is indexed by system and holds positions. In the last row system 9 goes from
    // position 9 to 0, and each of the others moves one place back.
    const struct {
        uint8_t before[10];
        uint16_t system;
        uint8_t after[10];
    } cases[] = {
        {{5, 3, 0, 1, 2, 4, 6, 7, 8, 9}, 1, {5, 0, 1, 2, 3, 4, 6, 7, 8, 9}},  // position 3: 0, 1, 2 become 1, 2, 3
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},  // already at the head
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},  // from the end
    };
    for (const auto& c : cases) {
        memcpy(pstate.repair_priority, c.before, 10);
        damage_movetohead(c.system);
        // Compared as vectors so that a failure prints the whole order.
        EXPECT_EQ(Bytes(pstate.repair_priority, pstate.repair_priority + 10), Bytes(c.after, c.after + 10))
            << "system " << c.system;
    }
}

TEST_F(DamageRoom, StateTextsAndColours)
{
    // A countdown shows as minutes and seconds: 125 is 02:05. Percentages have at least two
    // digits, so 7 is 07%. A system that is not fitted shows N/A even at health 100.
    const struct {
        uint16_t health, countdown;
        bool fitted;
        const char* text;
        uint8_t colour;
    } cases[] = {
        {0, 125, true, "02:05", 74}, {0, 59, true, "00:59", 74}, {0, 60, true, "01:00", 74},
        {100, 0, true, "100%", 82},  {7, 0, true, "07%", 78},    {99, 0, true, "99%", 78},
        {10, 0, true, "10%", 78},    {100, 0, false, "N/A", 65},
    };
    for (const auto& c : cases) {
        pstate.health[2] = c.health;
        pstate.repair_countdown[2] = c.countdown;
        crafts[0].fittedsystems = c.fitted ? 0x3FF : (uint16_t)(0x3FF & ~systemmask[2]);
        char text[16];
        EXPECT_EQ(damage_statetext(2, text, sizeof text), c.colour) << c.text;
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(DamageRoom, DisplayOrderPutsDamagedSystemsFirstAndLeavesOutMissingOnes)
{
    // System s is at position 9 - s, so by position the list runs 9, 8, down to 0. Systems 7 and 2
    // have health 0 and come first, 7 ahead because its position is 2 against 7. System 4 at
    // health 50 stays among the working ones, and 5 is left out because it is not fitted.
    const uint8_t order[10] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    memcpy(pstate.repair_priority, order, 10);
    pstate.health[2] = 0;
    pstate.health[7] = 0;
    pstate.health[4] = 50;
    crafts[0].fittedsystems = (uint16_t)(0x3FF & ~systemmask[5]);
    uint16_t out[10];
    ASSERT_EQ(damage_displayorder(out), 9);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 9), (std::vector<uint16_t>{7, 2, 9, 8, 6, 4, 3, 1, 0}));
    // The walk wraps and goes from the first working row back to the last damaged one.
    EXPECT_EQ(damage_nextsystem(9, -1), 2);
    EXPECT_EQ(damage_nextsystem(2, 1), 9);
    EXPECT_EQ(damage_nextsystem(0, 1), 7);
    EXPECT_EQ(damage_nextsystem(7, -1), 0);
    EXPECT_EQ(damage_nextsystem(6, 1), 5) << "the walk itself does not skip missing systems";
}

TEST_F(DamageRoom, RowSpacingFollowsTheScreenHeight)
{
    // Heights 201 and 481 show that one spare line does not change the row step.
    const struct {
        uint16_t mode, height;
        int16_t first, step;
    } cases[] = {{257, 480, 51, 37}, {511, 480, 51, 37}, {19, 200, 21, 15}, {19, 201, 21, 15}, {257, 481, 51, 37}};
    for (const auto& c : cases) {
        flightResolution = c.mode;
        screenYRes = c.height;
        EXPECT_EQ(VekInflightRooms_FirstRow(), c.first) << c.mode;
        EXPECT_EQ(VekInflightRooms_RowStep(), c.step) << c.mode << " " << c.height;
    }
}

TEST_F(DamageRoom, EnterMovesTheSelectionToTheHeadAndRowsAreDrawn)
{
    // Health 0 puts system 6 at the top of the list, and its countdown of 125 prints as 02:05.
    pstate.health[6] = 0;
    pstate.repair_countdown[6] = 125;
    VekDamageRoomState s{};
    EXPECT_EQ(damage_damageroom(&s), 0);
    // 0xFFFF means nothing is selected yet. The selection is made in the drawing call, from the
    // list as it stands then.
    EXPECT_EQ(s.selected, 0xFFFF);
    rig.drawn.clear();
    EXPECT_EQ(damage_damageroom(&s), 0);
    EXPECT_EQ(s.selected, 6) << "the first listed (damaged) system";
    EXPECT_NE(rig.text().find("c6"), std::string::npos);
    EXPECT_NE(rig.text().find("02:05"), std::string::npos);
    ASSERT_FALSE(rig.drawn.empty());
    EXPECT_EQ(rig.drawn[0].y, 51);
    // System 6 is the one damaged row, so down leads to the first working system, 0.
    rig.ext(80);  // down
    EXPECT_EQ(damage_damageroom(&s), 0);
    EXPECT_EQ(s.selected, 0);
    EXPECT_EQ(s.redraw, 1);
    (void)damage_damageroom(&s);
    rig.key('2');
    (void)damage_damageroom(&s);
    EXPECT_EQ(s.selected, 1);
    (void)damage_damageroom(&s);
    // System 1 moves from position 1 to 0 and pushes system 0 to 1. System 6 was behind both, so
    // its position does not change.
    rig.key(13);
    (void)damage_damageroom(&s);
    EXPECT_EQ(pstate.repair_priority[1], 0);
    EXPECT_EQ(pstate.repair_priority[0], 1);
    EXPECT_EQ(pstate.repair_priority[6], 6) << "a working system at the head; the damaged one keeps its place";
}

// A click is handled before a leave key of the same step.
TEST_F(DamageRoom, ClickBeforeLeaveKey)
{
    VekDamageRoomState s{};
    (void)damage_damageroom(&s);
    (void)damage_damageroom(&s);
    ASSERT_EQ(s.selected, 0);
    // Set by hand to a system away from the head, so that the move made by the click can be seen.
    s.selected = 4;
    rig.buttons(2);
    EXPECT_EQ(damage_damageroom(&s), 0);
    EXPECT_EQ(s.buttons, 2);
    rig.buttons(0);
    // The release that completes the click and the Esc fall into one step. Were the key handled
    // first, the room would end with system 4 still at position 4.
    rig.key(27);
    EXPECT_EQ(damage_damageroom(&s), 0);
    EXPECT_EQ(s.done, 1);
    EXPECT_EQ(pstate.repair_priority[4], 0) << "the right click moved it first";
    const struct {
        int16_t key;
        bool ext;
        int32_t result;
    } leave[] = {{75, true, -1}, {77, true, 1}, {'Q', false, 0}, {'d', false, 0}, {'q', false, 0}, {59, true, 0}};
    for (const auto& c : leave) {
        // A new state for each key, because the one before has ended with done set.
        VekDamageRoomState t{};
        (void)damage_damageroom(&t);
        (void)damage_damageroom(&t);
        if (c.ext) rig.ext(c.key);
        else rig.key(c.key);
        EXPECT_EQ(damage_damageroom(&t), c.result) << c.key;
        EXPECT_EQ(t.done, 1) << c.key;
    }
}

// ======================= Wingman room =======================

class WingmanRoom : public RoomTest {
protected:
    VekWingmanRoomState s{};
    void open(void)
    {
        // The text itself carries the orders: the character at index 6 answers the right button
        // and the one at index 7 answers Enter.
        texts.set(685 + 0, "Order0RW");   // index 6 'R', index 7 'W'
        texts.set(685 + 9, "Order9SC");
        texts.set(685 + 3, "short");
        (void)wingman_wingmanroom(&s);
        (void)wingman_wingmanroom(&s);
    }
};

TEST_F(WingmanRoom, KeysAndResults)
{
    // Only the capitals W, A and S give an order and result 0. Lower-case 'w' and the other keys
    // leave with 2, yet the key still goes into inputkey. Enter and space take index 7 of order 0,
    // 'W'.
    const struct {
        int16_t key;
        int32_t result;
        uint16_t inputkey;
    } cases[] = {{'W', 0, 'W'}, {'A', 0, 'A'}, {'S', 0, 'S'}, {'w', 2, 'w'}, {'Z', 2, 'Z'},
                 {27, 2, 27},   {'q', 2, 'q'}, {13, 0, 'W'},   {32, 0, 'W'}};
    for (const auto& c : cases) {
        s = VekWingmanRoomState{};
        open();
        rig.key(c.key);
        EXPECT_EQ(wingman_wingmanroom(&s), c.result) << c.key;
        EXPECT_EQ(s.done, 1);
        EXPECT_EQ(inputkey, c.inputkey) << c.key;
    }
}

TEST_F(WingmanRoom, UpFromTheFirstOrderSelectsTheTenth)
{
    open();
    rig.ext(72);
    EXPECT_EQ(wingman_wingmanroom(&s), 0);
    // Ten orders form a ring, so one step up from 0 is 9, and down from 9 is 0 again.
    EXPECT_EQ(s.selected, 9);
    (void)wingman_wingmanroom(&s);
    rig.ext(80);
    (void)wingman_wingmanroom(&s);
    EXPECT_EQ(s.selected, 0);
    (void)wingman_wingmanroom(&s);
    // '8' works like the up arrow and selects order 9 again, whose text "Order9SC" has 'C' at
    // index 7.
    rig.key('8');
    (void)wingman_wingmanroom(&s);
    (void)wingman_wingmanroom(&s);
    rig.key(13);
    EXPECT_EQ(wingman_wingmanroom(&s), 0);
    EXPECT_EQ(inputkey, 'C');
}

TEST_F(WingmanRoom, RightClickBeatsEscapeAndAShortTextGivesNoOrder)
{
    open();
    rig.buttons(2);
    (void)wingman_wingmanroom(&s);
    rig.buttons(0);
    // Esc arrives in the step in which the button is released. Had it been taken first, the result
    // would be 2 and inputkey 27.
    rig.key(27);
    EXPECT_EQ(wingman_wingmanroom(&s), 0);
    EXPECT_EQ(inputkey, 'R');

    s = VekWingmanRoomState{};
    open();
    // "short" has five characters, so neither index 6 nor index 7 exists in it.
    s.selected = 3;
    rig.key(13);
    EXPECT_EQ(wingman_wingmanroom(&s), 2) << "\"short\" has no character 7";
}

// ======================= Goals room =======================

class GoalsRoom : public RoomTest {
protected:
    VekGoalsRoomState s{};
    void SetUp() override
    {
        RoomTest::SetUp();
        memset(cut, 0, sizeof cut);
        // Code 10 never shows, so each mission goal starts empty and a test sees only the goals it
        // adds itself.
        for (auto& g : cut) g.condition[0].code = g.condition[1].code = 10;
        memset(fg_array, 0, sizeof fg_array);
        memset(fgstatus, 0, sizeof fgstatus);
        mission_file_header.group_count = 0;
        mission.difficulty = 0;
        memset(mission.goal_set_state, 0, 3);
        memset(mission.global_goal, 0, 3);
    }
    // Group g: craft type 1, name, `craft` craft; goal of `set` with condition and
    // amount code, status.
    void group(uint16_t g, const char* name, uint8_t craft, uint8_t set, uint8_t code, uint8_t amount, uint8_t status)
    {
        // The count grows to cover g, so the groups can be added in any order.
        if (mission_file_header.group_count <= g) mission_file_header.group_count = (uint16_t)(g + 1);
        EFGStruct& f = fg_array[g];
        strncpy(f.name, name, sizeof f.name);
        f.craft_type = 1;
        // The comma keeps both assignments under the one if, so code and amount go to the same
        // set: 0 primary, 1 secondary, 2 bonus.
        if (set == 0) f.goal_primary_code = code, f.goal_primary_amount = amount;
        if (set == 1) f.goal_secondary_code = code, f.goal_secondary_amount = amount;
        if (set == 2) f.goal_bonus_code = code, f.goal_bonus_amount = amount;
        fgstatus[g].tally[VEK_TALLY_TO_CREATE] = craft;
        fgstatus[g].goal_state[set] = status;
    }
    std::string draw(void)
    {
        s = VekGoalsRoomState{};
        (void)goals_missiongoalsroom(&s);
        rig.drawn.clear();
        (void)goals_missiongoalsroom(&s);
        return rig.text();
    }
};

TEST_F(GoalsRoom, ConditionsZeroAndTenNeverShow)
{
    // Codes 0 and 10 are tried both as group goals and as mission goals, and neither kind may be
    // listed or counted.
    group(0, "Red", 1, 0, 0, 0, SCORE_PENDING);
    group(1, "Gold", 1, 0, 10, 0, SCORE_PENDING);
    cut[0].condition[0] = VekCondition{0, 1, 0, 0};
    cut[0].condition[1] = VekCondition{10, 1, 0, 0};
    const std::string t = draw();
    EXPECT_EQ(t.find("Red"), std::string::npos);
    EXPECT_EQ(t.find("Gold"), std::string::npos);
    EXPECT_EQ(goalsCount[0], 0);
    group(2, "Blue", 1, 0, 2, 0, SCORE_PENDING);
    EXPECT_NE(draw().find("Blue"), std::string::npos);
    EXPECT_EQ(goalsCount[0], 1);
}

TEST_F(GoalsRoom, KindFourMissionsHideFailedAndPendingBonusGoalsAndCountThem)
{
    group(0, "A", 1, 2, 2, 0, SCORE_FAILED);
    group(1, "B", 1, 2, 2, 0, SCORE_PENDING);
    group(2, "C", 1, 2, 2, 0, SCORE_MET);
    group(3, "D", 1, 1, 2, 0, SCORE_PENDING);
    for (uint8_t kind : {1, 4}) {
        mission.kind = kind;
        const std::string t = draw();
        EXPECT_EQ(t.find("A") != std::string::npos, kind != 4) << (int)kind;
        EXPECT_EQ(t.find("B") != std::string::npos, kind != 4) << (int)kind;
        EXPECT_NE(t.find("C"), std::string::npos);
        EXPECT_NE(t.find("D"), std::string::npos);
        EXPECT_EQ(goalsHiddenBonusCount, kind == 4 ? 2 : 0);
        EXPECT_EQ(goalsCount[2], kind == 4 ? 1 : 3);
        EXPECT_EQ(goalsCompletedCount[2], 1);
        EXPECT_EQ(goalsCount[1], 1);
    }
}

// Amount 6 names one member: '?' until the group is identified.
TEST_F(GoalsRoom, OneMemberShowsAQuestionMarkUntilIdentified)
{
    group(0, "Red", 3, 0, 2, 0, SCORE_PENDING);
    // The member is counted from 0 and printed from 1, so 2 appears as 3.
    fg_array[0].special_craft = 2;
    rig.drawn.clear();
    festring_setcursor(6, 60);
    // The return value is the height used, here one line.
    EXPECT_EQ(goals_outputgoal(0, 2, 1, SCORE_PENDING, 6), fontheight);
    EXPECT_NE(rig.text().find("Red ?"), std::string::npos) << rig.text();
    fgstatus[0].special_tally[VEK_TALLY_INSPECTED] = 1;
    rig.drawn.clear();
    (void)goals_outputgoal(0, 2, 1, SCORE_PENDING, 6);
    EXPECT_NE(rig.text().find("Red 3"), std::string::npos) << rig.text();
    // Singular verb form: condverb[0 + 4 + 0] for condition 2.
    EXPECT_NE(rig.text().find("c53c30"), std::string::npos) << rig.text();
}

TEST_F(GoalsRoom, VerbFormsFollowPluralStatusAndTense)
{
    // Plural forms lie ten cells after the singular ones. For condition 2 pending, amount 0 uses
    // cell 63 and amount 4 uses 53; when met, 15 uses 60 and 9 uses 50. Conditions 7 and 12 take
    // another form when met, offset 6 instead of 1.
    const struct {
        uint16_t condition, status, amount;
        uint16_t verb;  // cell of the verb
    } cases[] = {
        {2, SCORE_PENDING, 0, 49 + 10 + 4}, {2, SCORE_PENDING, 4, 49 + 4},      {2, SCORE_MET, 9, 49 + 1},
        {2, SCORE_MET, 14, 49 + 1},         {2, SCORE_MET, 15, 49 + 11},        {1, SCORE_FAILED, 3, 49 + 17},
        {7, SCORE_MET, 4, 49 + 6},          {12, SCORE_MET, 13, 49 + 16},       {11, SCORE_MET, 13, 49 + 11},
    };
    for (const auto& c : cases) {
        rig.drawn.clear();
        festring_setcursor(6, 60);
        (void)goals_outputgoal(0, c.condition, 6, c.status, c.amount);
        // The verb follows a space and is followed at once by the condition text at 28 +
        // condition, so the first row looks for " c63c30".
        const std::string want = " c" + std::to_string(c.verb) + "c" + std::to_string(28 + c.condition);
        EXPECT_NE(rig.text().find(want), std::string::npos)
            << "condition " << c.condition << " amount " << c.amount << ": " << rig.text();
    }
}

// A sentence wraps between words before it would pass the screen width less 11; each
// new line starts at x = 6 and adds a line to the height.
TEST_F(GoalsRoom, SentencesWrapBetweenWords)
{
    std::string condition;
    // 40 words of 5 glyphs at 8 pixels make 1600 pixels, well over two lines of a 640 pixel
    // screen.
    for (int32_t i = 0; i < 40; ++i) condition += "WORD ";
    texts.set(28 + 2, condition);
    rig.drawn.clear();
    festring_setcursor(6, 60);
    const int16_t h = goals_outputgoal(0, 2, 6, SCORE_PENDING, 0);
    int32_t breaks = 0;
    bool after_break = false;
    for (const DrawnChar& d : rig.drawn) {
        if (d.ch == 10) {
            ++breaks;
            after_break = true;
            continue;
        }
        // Only the first glyph after a break is checked for the left edge; the ones after it have
        // moved on.
        if (after_break) { EXPECT_EQ(d.x, 6); }
        after_break = false;
        // 'W' marks the start of a word, so this checks where words begin, not where they end.
        if (d.ch == 'W') { EXPECT_LT(d.x, 640 - 11) << "a word starts inside the line"; }
    }
    EXPECT_GT(breaks, 1);
    EXPECT_EQ(h, breaks * fontheight) << "one line per line break";
}

TEST_F(GoalsRoom, IndexesOutsideTheTablesPrintDashes)
{
    // The first row has condition 21 and the second amount 16, while 15 still prints in the verb
    // test. The other rows have a `who` or a kind that has no entry.
    const struct {
        uint16_t who, condition, kind, amount;
    } cases[] = {{0, 21, 6, 0}, {0, 2, 6, 16}, {9, 2, 3, 0}, {3, 2, 4, 0}, {6, 2, 5, 0}, {30, 2, 6, 0}, {6, 2, 9, 0},
                 {88, 2, 2, 0}, {0, 2, 7, 0}};
    for (const auto& c : cases) {
        rig.drawn.clear();
        festring_setcursor(6, 60);
        (void)goals_outputgoal(c.who, c.condition, c.kind, SCORE_PENDING, c.amount);
        EXPECT_NE(rig.text().find("---"), std::string::npos)
            << c.who << " " << c.condition << " " << c.kind << " " << c.amount << ": " << rig.text();
    }
}

// diffmask {1, 2, 4} against fgdiffmask {7, 1, 2, 4, 6, 3}.
TEST_F(GoalsRoom, GroupsTakePartByTheDifficultyTable)
{
    // A group takes part when its mask and the difficulty's mask share a bit. Code 5 has mask 3,
    // which meets 1 and 2 but not 4, so it is out only at the highest difficulty.
    const bool takes_part[6][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {1, 1, 0}};
    for (int8_t code = 0; code < 6; ++code) {
        for (uint8_t d = 0; d < 3; ++d) {
            // Run again for each pair, so that every round starts without groups and with cleared
            // states.
            SetUp();
            group(0, "Red", 1, 0, 2, 0, SCORE_PENDING);
            fg_array[0].presence = code;
            mission.difficulty = d;
            (void)draw();
            EXPECT_EQ(goalsCount[0], takes_part[code][d] ? 1 : 0) << "code " << (int)code << " difficulty " << (int)d;
        }
    }
}

TEST_F(GoalsRoom, MissionGoalsUseTheirColoursAndOperatorLine)
{
    cut[0].condition[0] = VekCondition{2, 6, 0, 0};
    cut[0].condition[1] = VekCondition{2, 6, 1, 0};
    cut[0].rule = 1;
    // The state belongs to the goal as a whole, so both of its conditions count as completed.
    mission.global_goal[0] = SCORE_MET;
    const std::string t = draw();
    EXPECT_EQ(t.find("c87"), std::string::npos) << "no failed title";
    EXPECT_NE(t.find("c89"), std::string::npos) << "the completed title: " << t;
    EXPECT_NE(t.find("c86"), std::string::npos) << "operator text 1";
    EXPECT_EQ(goalsCount[0], 2);
    EXPECT_EQ(goalsCompletedCount[0], 2);
    // Gives the value that glyphs in colour 83 are recorded with. It is asked for after the
    // drawing, so it cannot affect the colours already recorded.
    const uint8_t completed = festring_settextcolor(83);
    bool coloured = false;
    for (const DrawnChar& d : rig.drawn)
        if (d.ch == '1' && d.colour == completed) coloured = true;
    EXPECT_TRUE(coloured) << "completed mission goals in 83";
}

TEST_F(GoalsRoom, ScrollingStopsAtTheTopAndAtTheListsEnd)
{
    for (uint16_t g = 0; g < 5; ++g) group(g, "G", 1, 0, 2, 0, SCORE_PENDING);
    (void)draw();
    ASSERT_GT(s.height, 0);
    rig.ext(72);  // up at the top
    (void)goals_missiongoalsroom(&s);
    // 44 is the scroll value at the top of the list, so up changes nothing there.
    EXPECT_EQ(s.scroll, 44);
    // Each round draws first and then sends the key, so that a redraw left by the key before is
    // done.
    for (int32_t i = 0; i < 3; ++i) {
        (void)goals_missiongoalsroom(&s);
        rig.key('3');
        (void)goals_missiongoalsroom(&s);
    }
    // The value falls as the list moves up. However often the key comes, it stops once the list
    // has moved by its own height.
    EXPECT_EQ(s.scroll, 44 - s.height);
    rig.key('g');
    (void)goals_missiongoalsroom(&s);
    (void)goals_missiongoalsroom(&s);
    EXPECT_EQ(s.done, 1);
}

}  // namespace
