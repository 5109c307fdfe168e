// The replay state image and the flight extras of a running scenario flight: sizes and
// block places, the round trip into a changed flight, and images whose values the
// flight could not use, refused with their reason and the flight untouched.
#include "game/cockpit/vek_replay_state_image.h"

#include "game/cockpit/msg.h"
#include "game/cockpit/panel_hud.h"
#include "game/cockpit/panel_instruments.h"
#include "game/flight/pai.h"
#include "game/flight/support/flight_scenario.h"
#include "game/flight/vek_flight_checkpoint.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/draw_projectile.h"
#include "game/sound/fsfx.h"

#include <gtest/gtest.h>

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
        ASSERT_TRUE(FlightScenario_Open(o, &error)) << error;
        open_ = true;
    }
    void TearDown() override
    {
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
    const std::vector<uint8_t> before = image();
    const std::vector<uint8_t> more = extras();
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
    ASSERT_NE(image(), before);
    char why[VEK_REPLAY_STATE_WHY_BYTES];
    ASSERT_TRUE(VekReplayStateImage_Decode(before.data(), before.size(), why, sizeof why)) << why;
    ASSERT_TRUE(VekReplayStateExtras_Decode(more.data(), more.size(), why, sizeof why)) << why;
    EXPECT_EQ(image(), before);
    EXPECT_EQ(extras(), more);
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
    const std::vector<uint8_t> good = extras();
    ASSERT_EQ(good.size(), 276u);
    // The jump's phase at byte 19 (6 is its last), the version at 4 (1 has a shorter
    // body), the body's size at 6, the next plan of plan 52 at 36.
    struct Case {
        uint32_t at;
        uint8_t value;
        bool accepted;
    } cases[] = {{19, 6, true}, {19, 7, false}, {0, 'X', false}, {4, 1, false}, {4, 3, false},
                 {6, 72, false}, {36, 68, true}, {36, 69, false}};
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
    char why[VEK_REPLAY_STATE_WHY_BYTES];
    EXPECT_FALSE(VekReplayStateExtras_Decode(good.data(), good.size() - 1, why, sizeof why));
}

// Version 2 added the radio message side, the hyperspace streak's lengths and the
// cockpit's readings behind version 1's record. A version 1 record is read as before:
// its fields are taken, the flight keeps the message side and the streak it has, and the
// cockpit keeps no reading (every instrument drawn afresh). Only exactly one of the two
// records is taken.
TEST_F(StateImage, ExtrasOfVersionOneAreStillRead)
{
    for (int32_t i = 0; i < VEK_PANEL_INSTRUMENTS; ++i) oldinstruments[i] = (int16_t)(i * 3 - 7);
    messageside = 2;
    const std::vector<uint8_t> now = extras();
    std::vector<uint8_t> one(now.begin(), now.begin() + 80);
    one[4] = 1, one[5] = 0;   // version 1
    one[6] = 72, one[7] = 0;  // its body
    // The flight moves on.
    const int16_t keep_first = (int16_t)(hyperstardata[HYPERSTAR_FIRST_Y] | hyperstardata[HYPERSTAR_FIRST_Y + 1] << 8);
    messageside = 4;
    hyperticks = (uint16_t)(hyperticks + 9);
    for (int16_t& v : oldinstruments) v = 41;
    char why[VEK_REPLAY_STATE_WHY_BYTES];
    ASSERT_TRUE(VekReplayStateExtras_Decode(one.data(), one.size(), why, sizeof why)) << why;
    const std::vector<uint8_t> after = extras();
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 8, after.begin() + 80), std::vector<uint8_t>(now.begin() + 8, now.begin() + 80))
        << "version 1's fields";
    EXPECT_EQ(messageside, 4);
    EXPECT_EQ((int16_t)(hyperstardata[HYPERSTAR_FIRST_Y] | hyperstardata[HYPERSTAR_FIRST_Y + 1] << 8), keep_first);
    for (int32_t i = 0; i < VEK_PANEL_INSTRUMENTS; ++i) EXPECT_EQ(oldinstruments[i], PANEL_NEVER_DRAWN) << i;
    // Version 2 puts them all back.
    ASSERT_TRUE(VekReplayStateExtras_Decode(now.data(), now.size(), why, sizeof why)) << why;
    EXPECT_EQ(messageside, 2);
    for (int32_t i = 0; i < VEK_PANEL_INSTRUMENTS; ++i) EXPECT_EQ(oldinstruments[i], i * 3 - 7) << i;
    EXPECT_EQ(extras(), now);
    // A version 1 header on the longer record, or the shorter record as version 2: refused.
    std::vector<uint8_t> mixed = now;
    mixed[4] = 1;
    EXPECT_FALSE(VekReplayStateExtras_Decode(mixed.data(), mixed.size(), why, sizeof why));
    one[4] = 2;
    EXPECT_FALSE(VekReplayStateExtras_Decode(one.data(), one.size(), why, sizeof why));
    EXPECT_EQ(extras(), now) << "refused records change nothing";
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
