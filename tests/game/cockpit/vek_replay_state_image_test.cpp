// The replay state image and the flight extras of a running scenario flight: sizes and
// block places, the round trip into a changed flight, and images whose values the
// flight could not use, refused with their reason and the flight untouched.
#include "game/cockpit/vek_replay_state_image.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/panel_hud.h"
#include "game/cockpit/panel_instruments.h"
#include "game/cockpit/replay.h"
#include "game/flight/pai.h"
#include "game/flight/support/flight_scenario.h"
#include "game/flight/vek_flight_checkpoint.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_pause.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_replay_recording.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/draw_projectile.h"
#include "game/sound/fsfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A battle some 400 frames in: craft in their plans, shots and explosions under way.
class StateImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightScenarioOptions o;
        o.scenario = "battle-120";
        o.frames = 400;
        std::string error;
        VekFlightRequest_Save(&requests_);
        ASSERT_TRUE(FlightScenario_Open(o, &error)) << error;
        open_ = true;
    }
    void TearDown() override
    {
        // A pause or a request a case read back ends with it.
        VekFlightPause_Reset();
        VekFlightRequest_Restore(&requests_);
        if (open_) FlightScenario_Close();
    }
    static std::vector<uint8_t> image(void)
    {
        std::vector<uint8_t> out(VekReplayStateImage_Size());
        EXPECT_TRUE(VekReplayStateImage_Encode(out.data(), out.size()));
        return out;
    }
    static std::vector<uint8_t> extras(void)
    {
        std::vector<uint8_t> out(VekReplayStateExtras_Size());
        EXPECT_TRUE(VekReplayStateExtras_Encode(out.data(), out.size()));
        return out;
    }
    bool open_ = false;
    VekFlightRequestState requests_{};
};

int32_t block(const char* name)
{
    for (int32_t b = 0; b < VEK_REPLAY_STATE_BLOCKS; ++b) {
        if (strcmp(VekReplayStateImage_BlockName(b), name) == 0) return b;
    }
    return -1;
}

void put16(std::vector<uint8_t>& bytes, uint32_t at, uint16_t v)
{
    bytes[at] = (uint8_t)v;
    bytes[at + 1] = (uint8_t)(v >> 8);
}

}  // namespace

TEST_F(StateImage, SizesAndBlockPlaces)
{
    uint32_t sum = 0;
    for (uint16_t s : savearraysizes) sum += s;
    EXPECT_EQ(sum, 31956u);
    EXPECT_EQ(VekFlightCheckpoint_Size(), 14496u);
    EXPECT_EQ(VekReplayStateImage_Size(), 64893u);
    EXPECT_EQ(VekReplayStateImage_BlockOffset(block("mission header")), 29816u);
    EXPECT_EQ(VekReplayStateImage_BlockOffset(block("pstate")), 31302u);
    EXPECT_EQ(VekReplayStateImage_BlockOffset(block("lasthistorymsg")), 31872u);
    EXPECT_EQ(VekReplayStateImage_BlockOffset(VEK_REPLAY_STATE_BLOCKS), 31956u);
    EXPECT_EQ(block("gatetimer"), VEK_REPLAY_STATE_BLOCKS - 1);
    // The checkpoint follows the tables with its own header.
    const std::vector<uint8_t> bytes = image();
    EXPECT_EQ(memcmp(bytes.data() + VEK_REPLAY_STATE_TABLE_BYTES, "QFST", 4), 0);
    // Values land in their blocks, little-endian.
    const uint32_t last = VekReplayStateImage_BlockOffset(block("lasthistorymsg"));
    EXPECT_EQ(bytes[last] | bytes[last + 1] << 8, lasthistorymsg);
    EXPECT_EQ(bytes[VekReplayStateImage_BlockOffset(block("blastcount"))], blastcount);
    // A wrong size is refused on both sides.
    std::vector<uint8_t> other(bytes.size() + 1);
    EXPECT_FALSE(VekReplayStateImage_Encode(other.data(), other.size()));
    char why[VEK_REPLAY_STATE_WHY_BYTES];
    EXPECT_FALSE(VekReplayStateImage_Decode(bytes.data(), bytes.size() - 1, why, sizeof why));
    EXPECT_NE(std::string(why).find("expected 64893"), std::string::npos) << why;
}

TEST_F(StateImage, ARoundTripPutsBackWhatTheFlightChangedSince)
{
    uint8_t colours[PANEL_COCKPIT_COLOUR_BYTES];
    for (int32_t i = 0; i < PANEL_COCKPIT_COLOUR_BYTES; ++i) colours[i] = (uint8_t)(63 - i % 64);
    panel_setcockpitcolours(colours);
    VekFlightRequest_SetRoomKey(0x4142);  // a wingman order a room left for the next frame
    const VekFlightPauseState paused{1, 0x5A3C};
    VekFlightPause_Restore(&paused);
    const std::vector<uint8_t> before = image();
    const std::vector<uint8_t> more = extras();
    int16_t key = 0;
    ASSERT_TRUE(VekFlightRequest_ConsumeRoomKey(&key));  // the next frame takes it
    VekFlightPause_Reset();  // and the pilot resumes
    // The flight goes on and changes.
    for (int i = 0; i < 120; ++i) FlightScenario_Step(14286);
    lasthistorymsg = 7;
    numhistorymsgs = 9;
    entercombatflag = 1;
    hyperspaceflag = 3;
    hyperticks = 77;
    pai_defaultplans[50][3] = 12;
    messageside = 3;
    hyperstardata[HYPERSTAR_SECOND_Y] ^= 0x55;
    for (int16_t& v : oldinstruments) v = 41;
    panel_setcockpitcolours(nullptr);
    ASSERT_NE(image(), before);
    char why[VEK_REPLAY_STATE_WHY_BYTES];
    ASSERT_TRUE(VekReplayStateImage_Decode(before.data(), before.size(), why, sizeof why)) << why;
    ASSERT_TRUE(VekReplayStateExtras_Decode(more.data(), more.size(), why, sizeof why)) << why;
    EXPECT_EQ(image(), before);
    EXPECT_EQ(extras(), more);
    key = 0;
    EXPECT_TRUE(VekFlightRequest_ConsumeRoomKey(&key));
    EXPECT_EQ(key, 0x4142);
    VekFlightPauseState pause{};
    VekFlightPause_Save(&pause);
    EXPECT_EQ(pause.active, 1);
    EXPECT_EQ(pause.saved_master_volume, 0x5A3C);
    // The table pointers are bound to the restored world.
    EXPECT_EQ(pstate.object == nullptr, pstate.slot == VEK_HANDLE_NONE_SHORT);
}

TEST_F(StateImage, ValuesTheFlightCannotUseAreRefusedAndChangeNothing)
{
    const std::vector<uint8_t> good = image();
    struct Case {
        const char* block;
        uint32_t offset;  // within the block
        int32_t width;    // 1 or 2
        uint32_t value;
        bool accepted;
        const char* named;
    } cases[] = {
        {"stardetaillevel", 0, 2, 2, true, nullptr},
        {"stardetaillevel", 0, 2, 3, false, "stardetaillevel: 3"},
        {"stardetaillevel", 0, 2, 0, false, "stardetaillevel: 0"},
        {"blastcount", 0, 1, 32, true, nullptr},
        {"blastcount", 0, 1, 33, false, "blastcount: 33"},
        {"lasthistorymsg", 0, 2, 299, true, nullptr},
        {"lasthistorymsg", 0, 2, 0xFFFF, true, nullptr},
        {"lasthistorymsg", 0, 2, 300, false, "lasthistorymsg: 300"},
        {"currentgate", 0, 2, 0xFFFF, false, "currentgate: -1"},
        {"backdropspecies", 5, 1, 161, false, "backdropspecies: entry 5 is 161"},
        {"backdropfrontcnt", 0, 2, 65, false, "backdrop counts"},
        {"backdropfrontcnt", 0, 2, 0xFFFF, false, "backdrop counts: -1"},
        {"objects", 0, 1, 0, true, nullptr},
        // The drawer's highlight id carries flag bits: any value is taken.
        {"currenttarget", 0, 2, 0x0401, true, nullptr},
        {"currenttarget", 0, 2, 0x7203, true, nullptr},
        {"bluetarget", 0, 2, 119, true, nullptr},
        {"bluetarget", 0, 2, 120, false, "bluetarget: handle 0x0078"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.block) + " = " + std::to_string(c.value));
        std::vector<uint8_t> bytes = good;
        const int32_t b = block(c.block);
        ASSERT_GE(b, 0);
        const uint32_t at = VekReplayStateImage_BlockOffset(b) + c.offset;
        if (c.width == 1) bytes[at] = (uint8_t)c.value;
        else put16(bytes, at, (uint16_t)c.value);
        char why[VEK_REPLAY_STATE_WHY_BYTES] = "x";
        EXPECT_EQ(VekReplayStateImage_Decode(bytes.data(), bytes.size(), why, sizeof why), c.accepted) << why;
        if (c.accepted) {
            EXPECT_EQ(image(), bytes);
            ASSERT_TRUE(VekReplayStateImage_Decode(good.data(), good.size(), why, sizeof why)) << why;
        } else {
            EXPECT_NE(std::string(why).find(c.named), std::string::npos) << why;
            EXPECT_EQ(image(), good);
        }
    }
    // An object of a species past the table, and a checkpoint of another build.
    std::vector<uint8_t> bytes = good;
    bytes[offsetof(VekObject, species)] = 200;
    char why[VEK_REPLAY_STATE_WHY_BYTES];
    EXPECT_FALSE(VekReplayStateImage_Decode(bytes.data(), bytes.size(), why, sizeof why));
    EXPECT_NE(std::string(why).find("objects: slot 0 has species 200"), std::string::npos) << why;
    bytes = good;
    bytes[VEK_REPLAY_STATE_TABLE_BYTES] ^= 0xFF;
    EXPECT_FALSE(VekReplayStateImage_Decode(bytes.data(), bytes.size(), why, sizeof why));
    EXPECT_NE(std::string(why).find("checkpoint"), std::string::npos) << why;
    EXPECT_EQ(image(), good);
}

TEST_F(StateImage, ExtrasAreCheckedWhole)
{
    uint8_t colours[PANEL_COCKPIT_COLOUR_BYTES];
    for (int32_t i = 0; i < PANEL_COCKPIT_COLOUR_BYTES; ++i) colours[i] = (uint8_t)(i * 7 % 64);
    panel_setcockpitcolours(colours);
    const std::vector<uint8_t> good = extras();
    ASSERT_EQ(good.size(), 505u) << "the recorder's buffer holds no record";
    // The jump's phase at byte 19 (6 is its last), the version at 4 (1 to 4 have shorter
    // bodies, 5 is this one), the body's size at 6, the next plan of plan 52 at 36, the
    // cockpit colours' kept flag at 276 and their values from 277 (six-bit; 0 without the
    // flag), the pending room at 469 (-1 none, 0..6), the room key's mark at 474, the
    // replay viewer's at 477, the pause's at 478 (its volume at 479, any value), the
    // recorder's on at 481 and its recording to view at 482, its records from 483 (at
    // most the flight's limit), those a viewing consumed from 487, its seed at 491 and the
    // time it recorded from 493 (any values).
    struct Case {
        uint32_t at;
        uint8_t value;
        bool accepted;
    } cases[] = {{19, 6, true},   {19, 7, false},  {0, 'X', false},  {4, 1, false},   {4, 2, false},
                 {4, 3, false},   {4, 4, false},   {4, 6, false},    {6, 72, false},  {36, 68, true},
                 {36, 69, false}, {276, 2, false}, {276, 0, false},  {282, 63, true}, {282, 64, false},
                 {468, 0, true},  {468, 64, false}, {469, 6, true},  {469, 7, false}, {469, 0xFF, true},
                 {469, 0xFE, false}, {474, 1, true}, {474, 2, false}, {477, 1, true}, {477, 2, false},
                 {478, 1, true},  {478, 2, false}, {479, 0xFF, true}, {480, 0x80, true}, {481, 1, true},
                 {481, 2, false}, {482, 1, true},  {482, 2, false},  {483, 5, true},  {486, 0x80, false},
                 {490, 0xFF, true}, {492, 0xA5, true}, {500, 0x80, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.at) + " = " + std::to_string(c.value));
        std::vector<uint8_t> bytes = good;
        bytes[c.at] = c.value;
        const uint8_t jump = hyperspaceflag;
        char why[VEK_REPLAY_STATE_WHY_BYTES];
        EXPECT_EQ(VekReplayStateExtras_Decode(bytes.data(), bytes.size(), why, sizeof why), c.accepted) << why;
        if (c.accepted) EXPECT_EQ(extras(), bytes);
        else EXPECT_EQ(hyperspaceflag, jump);
        ASSERT_TRUE(VekReplayStateExtras_Decode(good.data(), good.size(), why, sizeof why)) << why;
    }
    // Where the next record goes: the buffer's start to its end (3071 records of 18
    // bytes), at a record's start, or nowhere (0xFFFFFFFF); and the recording's records up
    // to the flight's limit.
    ASSERT_GT(replaymaxcnt, 0u);
    struct Word {
        uint32_t at, value;
        bool accepted;
    } words[] = {{501, 0, true},          {501, 36, true},         {501, 55278, true}, {501, 55279, false},
                 {501, 55296, false},     {501, 17, false},        {501, 0xFFFFFFFFu, true},
                 {483, replaymaxcnt, true}, {483, replaymaxcnt + 1, false}};
    for (const Word& w : words) {
        SCOPED_TRACE(std::to_string(w.at) + " = " + std::to_string(w.value));
        std::vector<uint8_t> bytes = good;
        for (int32_t i = 0; i < 4; ++i) bytes[w.at + i] = (uint8_t)(w.value >> (8 * i));
        char why[VEK_REPLAY_STATE_WHY_BYTES] = "";
        const uint32_t total = replaytotalcnt;
        EXPECT_EQ(VekReplayStateExtras_Decode(bytes.data(), bytes.size(), why, sizeof why), w.accepted) << why;
        if (w.accepted) EXPECT_EQ(extras(), bytes);
        else EXPECT_NE(std::string(why).find("recorder"), std::string::npos) << why;
        if (!w.accepted) EXPECT_EQ(replaytotalcnt, total);
        ASSERT_TRUE(VekReplayStateExtras_Decode(good.data(), good.size(), why, sizeof why)) << why;
    }
    // A record of a later version is said to be newer than this build reads.
    {
        std::vector<uint8_t> bytes = good;
        bytes[4] = 6;
        char why[VEK_REPLAY_STATE_WHY_BYTES] = "";
        EXPECT_FALSE(VekReplayStateExtras_Decode(bytes.data(), bytes.size(), why, sizeof why));
        EXPECT_NE(std::string(why).find("version 6, newer than this build reads (1 to 5)"), std::string::npos) << why;
    }
    // Without colours the record is the same with the flag and the values 0.
    panel_setcockpitcolours(nullptr);
    std::vector<uint8_t> none = good;
    std::fill(none.begin() + 276, none.begin() + 469, 0);
    EXPECT_EQ(extras(), none);
    char why[VEK_REPLAY_STATE_WHY_BYTES];
    ASSERT_TRUE(VekReplayStateExtras_Decode(good.data(), good.size(), why, sizeof why)) << why;
    uint8_t back[PANEL_COCKPIT_COLOUR_BYTES];
    ASSERT_TRUE(panel_cockpitcolours(back));
    EXPECT_EQ(std::vector<uint8_t>(back, back + sizeof back), std::vector<uint8_t>(colours, colours + sizeof colours));
    ASSERT_TRUE(VekReplayStateExtras_Decode(none.data(), none.size(), why, sizeof why)) << why;
    EXPECT_FALSE(panel_cockpitcolours(back));
}

namespace {

// The flight extras in each layout its encoders wrote, from given values: "QFSX", the
// version, the body's size and the fields in their order, little-endian. Version 3 was
// written with a body of 461 bytes (up to the cockpit's colours) and later of 470 (the
// flight's requests behind them); version 4 has the pause behind those.
struct OlderExtras {
    uint16_t tickcounter = 0x1234, frameticks = 7, framerate = 33, lastcounter = 0x4321;
    uint8_t calcframerate = 1;
    uint16_t baseframerate = 59;
    uint8_t hyperspaceflag = 5, hyperabortflag = 1;
    uint16_t hyperticks = 0x0BCD, hyperfgnumber = 3, hypertemp1 = 0x7001, hypertemp2 = 0x7102;
    int16_t hyperstarlength = -321;
    uint32_t streak = 0x89ABCDEFu;
    uint8_t next50 = 67, next52 = 12;
    uint8_t has_craft = 1;
    uint16_t slot = 5, leader_slot = 3, flight_group = 2, order_index = 1;
    int32_t x = -1000000, y = 2000000, z = -3;
    uint16_t proficiency_class = 4, plan_maneuver = 0x0A0B;
    uint8_t plan = 13, offset = 5, working_only = 1, resume_plan = 9, search_flags = 0x81;
    int32_t ref_x = 77777, ref_y = -88888, ref_z = 99999;
    uint8_t current = 6;
    // Version 2.
    uint16_t messageside = 3;
    int16_t streak_first = -17, streak_second = 23;
    int16_t readings[VEK_PANEL_INSTRUMENTS];
    // Version 3.
    uint8_t colours[PANEL_COCKPIT_COLOUR_BYTES];
    // The later version 3.
    int8_t info_room = 4;
    int32_t submodal_result = -1;
    uint8_t room_key_pending = 1;
    int16_t room_key = 0x3132;
    uint8_t replay_viewer = 1;
    // Version 4.
    uint8_t paused = 1;
    uint16_t saved_master_volume = 0x6D41;
    // Version 5: the recorder and the records its buffer holds.
    uint8_t recording = 1, available = 1;
    uint32_t total = 3075, consumed = 0x01020304;
    uint16_t seed = 0xBEEF;
    uint64_t recorded_us = 0x0000000123456789ull;
    uint32_t place = 36;

    OlderExtras()
    {
        for (int32_t i = 0; i < VEK_PANEL_INSTRUMENTS; ++i)
            readings[i] = (int16_t)(i % 5 == 0 ? PANEL_NEVER_DRAWN : i * 11 - 300);
        for (int32_t i = 0; i < PANEL_COCKPIT_COLOUR_BYTES; ++i) colours[i] = (uint8_t)((i * 13 + 5) % 64);
    }
    // The record of a version with the body's size it was written with.
    std::vector<uint8_t> bytes(uint16_t version, uint16_t body) const
    {
        std::vector<uint8_t> out;
        auto u8 = [&](uint8_t v) { out.push_back(v); };
        auto u16 = [&](uint16_t v) { u8((uint8_t)v), u8((uint8_t)(v >> 8)); };
        auto u32 = [&](uint32_t v) { u16((uint16_t)v), u16((uint16_t)(v >> 16)); };
        for (char m : {'Q', 'F', 'S', 'X'}) u8((uint8_t)m);
        u16(version);
        u16(body);
        u16(tickcounter), u16(frameticks), u16(framerate), u16(lastcounter), u8(calcframerate), u16(baseframerate);
        u8(hyperspaceflag), u8(hyperabortflag), u16(hyperticks), u16(hyperfgnumber), u16(hypertemp1), u16(hypertemp2);
        u16((uint16_t)hyperstarlength), u32(streak);
        u8(next50), u8(next52);
        u8(has_craft), u16(slot), u16(leader_slot), u16(flight_group), u16(order_index);
        u32((uint32_t)x), u32((uint32_t)y), u32((uint32_t)z);
        u16(proficiency_class), u16(plan_maneuver);
        u8(plan), u8(offset), u8(working_only), u8(resume_plan), u8(search_flags);
        u32((uint32_t)ref_x), u32((uint32_t)ref_y), u32((uint32_t)ref_z);
        u8(current);
        if (version >= 2) {
            u16(messageside), u16((uint16_t)streak_first), u16((uint16_t)streak_second);
            for (int16_t v : readings) u16((uint16_t)v);
        }
        if (version >= 3) {
            u8(1);
            for (uint8_t v : colours) u8(v);
        }
        if (version >= 4 || (version == 3 && body == 470)) {
            u8((uint8_t)info_room), u32((uint32_t)submodal_result), u8(room_key_pending), u16((uint16_t)room_key);
            u8(replay_viewer);
        }
        if (version >= 4) u8(paused), u16(saved_master_volume);
        if (version >= 5) {
            u8(recording), u8(available), u32(total), u32(consumed), u16(seed);
            u32((uint32_t)recorded_us), u32((uint32_t)(recorded_us >> 32));
            u32(place);
            // Records that fill the rest of the body, each byte its own.
            while (out.size() < 8u + body) u8((uint8_t)(out.size() * 7 + 3));
        }
        return out;
    }
};

// Every layout a header may name: version, body.
struct ExtrasLayout {
    uint16_t version, body;
};
// Version 5's body is the recorder's and 18 bytes for each record its buffer holds.
const ExtrasLayout kLayouts[] = {{1, 72}, {2, 268}, {3, 461}, {3, 470}, {4, 473}, {5, 497}, {5, 497 + 2 * 18}};

int16_t streak_length(int32_t at) { return (int16_t)(hyperstardata[at] | hyperstardata[at + 1] << 8); }

// Every field of version 1's record is the flight's after it is read.
void expect_version_one_fields(const OlderExtras& e)
{
    EXPECT_EQ(tickcounter, e.tickcounter);
    EXPECT_EQ(frameticks, e.frameticks);
    EXPECT_EQ(framerate, e.framerate);
    EXPECT_EQ(lastcounter, e.lastcounter);
    EXPECT_EQ(calcframerate, e.calcframerate);
    EXPECT_EQ(baseframerate, e.baseframerate);
    EXPECT_EQ(hyperspaceflag, e.hyperspaceflag);
    EXPECT_EQ(hyperabortflag, e.hyperabortflag);
    EXPECT_EQ(hyperticks, e.hyperticks);
    EXPECT_EQ(hyperfgnumber, e.hyperfgnumber);
    EXPECT_EQ(hypertemp1, e.hypertemp1);
    EXPECT_EQ(hypertemp2, e.hypertemp2);
    EXPECT_EQ(hyperstarlength, e.hyperstarlength);
    EXPECT_EQ(g_hyperspaceStreakLength, e.streak);
    EXPECT_EQ(pai_defaultplans[50][3], e.next50);
    EXPECT_EQ(pai_defaultplans[52][3], e.next52);
    EXPECT_EQ(ai.craft, &crafts[e.slot]);
    EXPECT_EQ(ai.slot, e.slot);
    EXPECT_EQ(ai.leader_slot, e.leader_slot);
    EXPECT_EQ(ai.leader, &crafts[e.leader_slot]);
    EXPECT_EQ(ai.flight_group, e.flight_group);
    EXPECT_EQ(ai.order_index, e.order_index);
    EXPECT_EQ(ai.x, e.x);
    EXPECT_EQ(ai.y, e.y);
    EXPECT_EQ(ai.z, e.z);
    EXPECT_EQ(ai.proficiency_class, e.proficiency_class);
    EXPECT_EQ(ai.plan_maneuver, e.plan_maneuver);
    EXPECT_EQ(ai.cursor, planptrs[e.plan] + e.offset);
    EXPECT_EQ(ai.working_only, e.working_only);
    EXPECT_EQ(ai.resume_plan, e.resume_plan);
    EXPECT_EQ(ai.search_flags, e.search_flags);
    EXPECT_EQ(ai.ref_x, e.ref_x);
    EXPECT_EQ(ai.ref_y, e.ref_y);
    EXPECT_EQ(ai.ref_z, e.ref_z);
    EXPECT_EQ(craftptr, &crafts[e.current]);
}

}  // namespace

// The records the earlier encoders wrote are still read, every field they carry taken;
// what a layout lacks the flight takes as its start set it: the radio message side and
// the streak's lengths (before version 2), no reading on any instrument (every one drawn
// afresh, before version 2), no cockpit colours (before version 3), no pending request
// with the last room's result kept (before the later version 3), no pause (before
// version 4) and the recorder as the flight's start left it (before version 5). The
// record this build writes reads back the same.
TEST_F(StateImage, ExtrasOfEveryLayoutAreRead)
{
    const OlderExtras e;
    uint8_t colours[PANEL_COCKPIT_COLOUR_BYTES] = {};
    colours[9] = 40;
    ASSERT_NE(replaybufferstart, nullptr);
    ASSERT_GE(replaymaxcnt, e.total);
    for (const ExtrasLayout& l : kLayouts) {
        SCOPED_TRACE("version " + std::to_string(l.version) + ", body " + std::to_string(l.body));
        const std::vector<uint8_t> bytes = e.bytes(l.version, l.body);
        ASSERT_EQ(bytes.size(), 8u + l.body);
        const bool readings = l.version >= 2, has_colours = l.version >= 3, requests = l.body >= 470,
                   pause = l.version >= 4, recorder = l.version >= 5;
        const int32_t records = recorder ? (l.body - 497) / 18 : 0;
        // The recorder as a flight's start leaves it, a record in its buffer from before.
        recordingreplay = replayavailable = 0;
        replaytotalcnt = 7, replaytotalcntdown = 9, replayrandomseed = 0x1357;
        VekReplayRecording_SetRecordedDurationUs(5000);
        replaybuffercnt = 0;
        replayptr = nullptr;
        memset(replaybufferstart, 0x5A, 3 * 18);
        // The flight as it stands before the read: other values everywhere, paused.
        messageside = 1;
        hyperstardata[HYPERSTAR_FIRST_Y] = 0x44, hyperstardata[HYPERSTAR_FIRST_Y + 1] = 0;
        hyperstardata[HYPERSTAR_SECOND_Y] = 0x55, hyperstardata[HYPERSTAR_SECOND_Y + 1] = 0;
        for (int16_t& v : oldinstruments) v = 41;
        panel_setcockpitcolours(colours);
        tickcounter = 1, hyperspaceflag = 0, g_hyperspaceStreakLength = 2, ai = PaiContext{}, craftptr = nullptr;
        VekFlightRequest_SetRoomKey(0x4142);
        VekFlightRequest_InfoRoom(2);
        VekFlightRequest_ReplayViewer();
        VekFlightRequest_SetSubmodalResult(1);
        const VekFlightPauseState was{1, 0x1111};
        VekFlightPause_Restore(&was);
        char why[VEK_REPLAY_STATE_WHY_BYTES];
        // Exactly the record's bytes: a read past them is a fault the sanitizer names.
        ASSERT_TRUE(VekReplayStateExtras_Decode(bytes.data(), bytes.size(), why, sizeof why)) << why;
        expect_version_one_fields(e);
        EXPECT_EQ(messageside, readings ? e.messageside : 1);
        EXPECT_EQ(streak_length(HYPERSTAR_FIRST_Y), readings ? e.streak_first : 0x44);
        EXPECT_EQ(streak_length(HYPERSTAR_SECOND_Y), readings ? e.streak_second : 0x55);
        for (int32_t i = 0; i < VEK_PANEL_INSTRUMENTS; ++i)
            EXPECT_EQ(oldinstruments[i], readings ? e.readings[i] : (int16_t)PANEL_NEVER_DRAWN) << "instrument " << i;
        uint8_t back[PANEL_COCKPIT_COLOUR_BYTES];
        ASSERT_EQ(panel_cockpitcolours(back), has_colours);
        if (has_colours) {
            EXPECT_EQ(memcmp(back, e.colours, sizeof back), 0);
        }
        int16_t key = 0;
        EXPECT_EQ(VekFlightRequest_SubmodalResult(), requests ? e.submodal_result : 1);
        EXPECT_EQ(VekFlightRequest_ConsumeRoomKey(&key), requests);
        EXPECT_EQ(key, requests ? e.room_key : 0);
        EXPECT_EQ(VekFlightRequest_ConsumeInfoRoom(), requests ? (int32_t)e.info_room : (int32_t)VEK_FLIGHT_REQUEST_NONE);
        EXPECT_EQ(VekFlightRequest_ConsumeReplayViewer(), requests);
        VekFlightPauseState now{};
        VekFlightPause_Save(&now);
        EXPECT_EQ(now.active, pause ? 1 : 0);
        if (pause) {
            EXPECT_EQ(now.saved_master_volume, e.saved_master_volume);
        }
        EXPECT_EQ(VekFlightPause_IsActive(), pause);
        EXPECT_EQ(recordingreplay, recorder ? e.recording : 0);
        EXPECT_EQ(replayavailable, recorder ? e.available : 0);
        EXPECT_EQ(replaytotalcnt, recorder ? e.total : 7u);
        EXPECT_EQ(replaytotalcntdown, recorder ? e.consumed : 9u);
        EXPECT_EQ(replayrandomseed, recorder ? e.seed : 0x1357);
        EXPECT_EQ(VekReplayRecording_RecordedDurationUs(), recorder ? e.recorded_us : 5000u);
        EXPECT_EQ(replaybuffercnt, records);
        EXPECT_EQ(replayptr, recorder ? replaybufferstart + e.place : nullptr);
        // The buffered records, byte for byte; the buffer past them as it was.
        const size_t kept = (size_t)records * 18;
        EXPECT_EQ(std::vector<uint8_t>(replaybufferstart, replaybufferstart + kept),
                  std::vector<uint8_t>(bytes.end() - (std::ptrdiff_t)kept, bytes.end()));
        EXPECT_EQ(std::vector<uint8_t>(replaybufferstart + kept, replaybufferstart + 3 * 18),
                  std::vector<uint8_t>(3 * 18 - kept, 0x5A));
        if (recorder) {
            // This build's own record, the requests consumed above put back.
            VekFlightRequest_InfoRoom(e.info_room);
            VekFlightRequest_SetRoomKey(e.room_key);
            VekFlightRequest_ReplayViewer();
            EXPECT_EQ(extras(), bytes);
        }
    }
}

// A record is its header and the body the header names, of one of the layouts: a header
// that names a layout in a record of another layout's size (shorter, as version 3 in 80
// or 276 bytes, or longer), or a body size no layout of its version has, is refused with
// the size named and the flight untouched. The bytes past the size given are the rest
// of a good record: a reader that went past the size would take them.
TEST_F(StateImage, ExtrasWhoseSizeIsNotTheirHeadersAreRefused)
{
    const OlderExtras e;
    const std::vector<uint8_t> now = extras();
    for (const ExtrasLayout& named : kLayouts) {
        for (const ExtrasLayout& sized : kLayouts) {
            if (&named == &sized) continue;
            const size_t size = 8u + sized.body;
            SCOPED_TRACE("version " + std::to_string(named.version) + ", body " + std::to_string(named.body) + " in " +
                         std::to_string(size) + " bytes");
            std::vector<uint8_t> bytes = e.bytes(named.version, named.body);
            if (bytes.size() < size) bytes.resize(size, 0);
            char why[VEK_REPLAY_STATE_WHY_BYTES] = "";
            EXPECT_FALSE(VekReplayStateExtras_Decode(bytes.data(), size, why, sizeof why));
            EXPECT_NE(std::string(why).find(std::to_string(size) + " bytes"), std::string::npos) << why;
            EXPECT_EQ(extras(), now);
            // The header naming the body of the layout of that size, in its own version.
            if (sized.version == named.version) continue;
            std::vector<uint8_t> renamed = e.bytes(sized.version, sized.body);
            renamed[4] = (uint8_t)named.version, renamed[5] = 0;
            EXPECT_FALSE(VekReplayStateExtras_Decode(renamed.data(), renamed.size(), why, sizeof why));
            EXPECT_NE(std::string(why).find(std::to_string(size) + " bytes"), std::string::npos) << why;
            EXPECT_EQ(extras(), now);
        }
    }
}

// Only the sizes of the layouts are read; any other, one byte more or less included, is
// refused with the size named and the flight untouched. A full buffer's record is read.
TEST_F(StateImage, ExtrasOfAnyOtherSizeAreRefused)
{
    const std::vector<uint8_t> now = extras();
    ASSERT_EQ(now.size(), 505u);
    // Version 5 takes 505 bytes and 18 more for each record up to 3071 (55783 bytes).
    for (size_t size : {0, 1, 7, 8, 79, 81, 200, 275, 277, 468, 470, 477, 479, 480, 481, 482, 504, 506, 522, 524,
                        1000, 55782, 55784, 55801}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        std::vector<uint8_t> bytes = now;
        bytes.resize(size, 0);
        if (size >= 8) {
            // The header names a body that fills the record.
            bytes[6] = (uint8_t)(size - 8), bytes[7] = (uint8_t)((size - 8) >> 8);
        }
        char why[VEK_REPLAY_STATE_WHY_BYTES] = "";
        EXPECT_FALSE(VekReplayStateExtras_Decode(bytes.data(), bytes.size(), why, sizeof why));
        EXPECT_NE(std::string(why).find(std::to_string(size) + " bytes"), std::string::npos) << why;
        EXPECT_EQ(extras(), now);
    }
    std::vector<uint8_t> full = now;
    full.resize(55783, 0x11);
    full[6] = (uint8_t)(55775 & 0xFF), full[7] = (uint8_t)(55775 >> 8);
    char why[VEK_REPLAY_STATE_WHY_BYTES] = "";
    ASSERT_TRUE(VekReplayStateExtras_Decode(full.data(), full.size(), why, sizeof why)) << why;
    EXPECT_EQ(replaybuffercnt, 3071);
    EXPECT_EQ(extras(), full);
}

// The pilot AI's script cursor is kept as a plan and an offset. A run through a whole
// script leaves it just past the closing order 0, where its address may be the next
// script's in memory: it must still name its own script, the same in every build. A
// script that several plans share is named by the first of them.
TEST_F(StateImage, TheScriptCursorIsNamedByItsOwnScriptInEveryPlace)
{
    enum : uint32_t { kPlanByte = 62, kOffsetByte = 63 };
    auto end_of = [](const uint8_t* script) {
        uint32_t end = 2;
        while (script[end] != 0) end += 2;
        return end;
    };
    struct Case {
        uint8_t plan;
        int32_t where;  // 0 the first order, 1 the closing order, 2 just past it
        uint8_t named;  // the plan the image names
    } cases[] = {
        {0, 2, 0},   {1, 2, 0},  {65, 0, 0}, {13, 2, 13}, {13, 0, 13}, {52, 2, 52}, {50, 1, 50},
        {19, 2, 7},  {9, 0, 7},  {28, 2, 28}, {68, 1, 28}, {67, 2, 67}, {66, 2, 66}, {3, 2, 3},
    };
    for (const Case& c : cases) {
        const uint8_t* script = planptrs[c.plan];
        const uint32_t end = end_of(script);
        const uint32_t at = c.where == 0 ? 2 : c.where == 1 ? end : end + 1;
        SCOPED_TRACE("plan " + std::to_string(c.plan) + " at " + std::to_string(at));
        ai.cursor = planptrs[c.plan] + at;
        const std::vector<uint8_t> bytes = extras();
        EXPECT_EQ(bytes[kPlanByte], c.named);
        EXPECT_EQ(bytes[kOffsetByte], at);
        ai.cursor = nullptr;
        char why[VEK_REPLAY_STATE_WHY_BYTES];
        ASSERT_TRUE(VekReplayStateExtras_Decode(bytes.data(), bytes.size(), why, sizeof why)) << why;
        EXPECT_EQ(ai.cursor, planptrs[c.named] + at);
    }
    // A script run to its end leaves the cursor just past it: nullplan's order 0 is its
    // first, so the run stops at once at byte 3.
    ai.cursor = nullptr;
    ai.slot = 0;
    crafts[0].plan = 0;
    craftptr = &crafts[0];
    pai_setupcraftaivars(0);
    pai_updatecraftplan();
    ASSERT_EQ(ai.cursor, planptrs[0] + 3);
    std::vector<uint8_t> bytes = extras();
    EXPECT_EQ(bytes[kPlanByte], 0);
    EXPECT_EQ(bytes[kOffsetByte], 3);
    // On reading, an offset before the first order or beyond the place past the end is
    // refused; the place past the end is taken. Plan 13's script closes at byte 4.
    struct Read {
        uint8_t plan, offset;
        bool accepted;
    } reads[] = {{13, 1, false}, {13, 2, true}, {13, 5, true}, {13, 6, false}, {0, 3, true}, {0, 4, false},
                 {69, 2, false}, {255, 0, true}};
    for (const Read& r : reads) {
        SCOPED_TRACE("plan " + std::to_string(r.plan) + " offset " + std::to_string(r.offset));
        bytes[kPlanByte] = r.plan;
        bytes[kOffsetByte] = r.offset;
        ai.cursor = planptrs[0] + 2;
        char why[VEK_REPLAY_STATE_WHY_BYTES];
        EXPECT_EQ(VekReplayStateExtras_Decode(bytes.data(), bytes.size(), why, sizeof why), r.accepted) << why;
        if (r.accepted) EXPECT_EQ(ai.cursor, r.plan == 255 ? nullptr : planptrs[r.plan] + r.offset);
        else EXPECT_EQ(ai.cursor, planptrs[0] + 2);
    }
}
