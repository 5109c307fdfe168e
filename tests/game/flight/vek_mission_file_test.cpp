/*
 * Checks the codec for mission records (flight groups, header and body, radio messages, goals,
 * briefing pages) and the helpers for header offset, time limit, fixed-width text and waypoints.
 * The field tests decode a patterned buffer and compare chosen members with the bytes at their
 * expected offsets; the round-trip test encodes random records again and compares the bytes. The
 * two complement each other: a decoder and encoder that swapped the same two fields would still
 * round-trip, and only the offset checks would show it.
 */
#include "game/flight/vek_mission_file.h"

#include "game/flight/support/vek_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

// Raw bytes in which every position holds a different value from its neighbours, so a
// field read from the wrong offset or with the wrong width shows.
std::vector<uint8_t> patterned(size_t n)
{
    std::vector<uint8_t> bytes(n);
    // The factor is odd, so 256 bytes in a row hold 256 different values before the pattern
    // repeats; byte 48 is 48 * 37 + 11 = 1787, which is cut to 251.
    for (size_t i = 0; i < n; ++i) bytes[i] = (uint8_t)(i * 37 + 11);
    return bytes;
}

// Little-endian: the low byte comes first. Both bytes are promoted to int before the shift, so the
// result stays within 0 to 65535.
int32_t u16_at(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
// The cast to 16 bits brings back the sign: bytes 161 and 198 make 50849, which reads as -14687.
int32_t i16_at(const std::vector<uint8_t>& b, size_t at) { return (int16_t)u16_at(b, at); }

// One row per checked member: where its bytes lie, how to widen them and how to fetch it. The
// getter returns int32_t so that signed and unsigned members of either width compare in one type,
// with a negative value still negative.
struct FieldCase {
    const char* field;
    size_t offset;
    int width;  // 1 or 2 bytes
    bool is_signed;
    std::function<int32_t(const EFGStruct&)> read;
};

TEST(EFGStructTest, EveryFieldComesFromItsOwnBytes)
{
    std::vector<uint8_t> raw = patterned(VEK_FLIGHT_GROUP_BYTES);
    EFGStruct g;
    memset(&g, 0, sizeof(g));
    EFGStruct_decode(&g, raw.data());

    // Rows for array elements pin the stride as well as the start. Orders are 18 bytes apart (104,
    // 122) with params two bytes in, so orders[2].params[15] is 104 + 36 + 2 + 15 = 157. The
    // waypoint arrays hold 15 words each and follow one another at 168, 198, 228 and 258, hence
    // waypoint_z[7] at 228 + 14 = 242.
    const FieldCase cases[] = {
        {"special_craft", 48, 1, true, [](const EFGStruct& f) { return f.special_craft; }},
        {"random_special", 49, 1, false, [](const EFGStruct& f) { return f.random_special; }},
        {"craft_type", 50, 1, true, [](const EFGStruct& f) { return f.craft_type; }},
        {"craft_per_wave", 51, 1, true, [](const EFGStruct& f) { return f.craft_per_wave; }},
        {"status", 52, 1, false, [](const EFGStruct& f) { return f.status; }},
        {"warhead", 53, 1, true, [](const EFGStruct& f) { return f.warhead; }},
        {"side", 55, 1, false, [](const EFGStruct& f) { return f.side; }},
        {"skill", 56, 1, false, [](const EFGStruct& f) { return f.skill; }},
        {"model_variant", 57, 1, false, [](const EFGStruct& f) { return f.model_variant; }},
        {"formation", 60, 1, false, [](const EFGStruct& f) { return f.formation; }},
        {"group_tag", 62, 1, false, [](const EFGStruct& f) { return f.group_tag; }},
        {"extra_waves", 64, 1, false, [](const EFGStruct& f) { return f.extra_waves; }},
        {"player_flag", 66, 1, false, [](const EFGStruct& f) { return f.player_flag; }},
        {"static_roll", 69, 1, false, [](const EFGStruct& f) { return f.static_roll; }},
        {"carryover_index", 71, 1, false, [](const EFGStruct& f) { return f.carryover_index; }},
        {"presence", 73, 1, true, [](const EFGStruct& f) { return f.presence; }},
        {"arrival[0].code", 74, 1, false, [](const EFGStruct& f) { return f.arrival[0].code; }},
        {"arrival[1].amount", 81, 1, false, [](const EFGStruct& f) { return f.arrival[1].amount; }},
        {"arrival_rule", 82, 1, false, [](const EFGStruct& f) { return f.arrival_rule; }},
        {"arrival_delay_seconds", 85, 1, true, [](const EFGStruct& f) { return f.arrival_delay_seconds; }},
        {"departure.group_kind", 87, 1, false, [](const EFGStruct& f) { return f.departure.group_kind; }},
        {"departure_timer_minutes", 90, 1, true, [](const EFGStruct& f) { return f.departure_timer_minutes; }},
        {"abort_byte", 92, 1, false, [](const EFGStruct& f) { return f.abort_byte; }},
        {"rsv_94", 94, 2, true, [](const EFGStruct& f) { return f.rsv_94; }},
        {"mothership", 96, 1, true, [](const EFGStruct& f) { return f.mothership; }},
        {"arrive_from_hangar", 97, 1, false, [](const EFGStruct& f) { return f.arrive_from_hangar; }},
        {"departure_mothership", 98, 1, true, [](const EFGStruct& f) { return f.departure_mothership; }},
        {"depart_by_hyperspace", 99, 1, false, [](const EFGStruct& f) { return f.depart_by_hyperspace; }},
        {"alt_mothership", 100, 1, true, [](const EFGStruct& f) { return f.alt_mothership; }},
        {"arrival_departure[2]", 103, 1, false, [](const EFGStruct& f) { return f.arrival_departure[2]; }},
        {"orders[0].code", 104, 1, false, [](const EFGStruct& f) { return f.orders[0].code; }},
        {"orders[0].throttle", 105, 1, false, [](const EFGStruct& f) { return f.orders[0].throttle; }},
        {"orders[1].code", 122, 1, false, [](const EFGStruct& f) { return f.orders[1].code; }},
        {"orders[2].params[15]", 157, 1, false, [](const EFGStruct& f) { return f.orders[2].params[15]; }},
        {"goal_primary_code", 158, 1, false, [](const EFGStruct& f) { return f.goal_primary_code; }},
        {"goal_secondary_amount", 161, 1, false, [](const EFGStruct& f) { return f.goal_secondary_amount; }},
        {"goal_bonus_code", 164, 1, false, [](const EFGStruct& f) { return f.goal_bonus_code; }},
        {"bonus_points", 166, 1, true, [](const EFGStruct& f) { return f.bonus_points; }},
        {"waypoint_x[0]", 168, 2, true, [](const EFGStruct& f) { return f.waypoint_x[0]; }},
        {"waypoint_x[14]", 196, 2, true, [](const EFGStruct& f) { return f.waypoint_x[14]; }},
        {"waypoint_y[0]", 198, 2, true, [](const EFGStruct& f) { return f.waypoint_y[0]; }},
        {"waypoint_z[7]", 242, 2, true, [](const EFGStruct& f) { return f.waypoint_z[7]; }},
        {"waypoint_enabled[14]", 286, 2, true, [](const EFGStruct& f) { return f.waypoint_enabled[14]; }},
        {"rsv_288[3]", 291, 1, false, [](const EFGStruct& f) { return f.rsv_288[3]; }},
    };
    for (const FieldCase& c : cases) {
        int32_t expected;
        if (c.width == 2) {
            expected = c.is_signed ? i16_at(raw, c.offset) : u16_at(raw, c.offset);
        } else {
            // Byte 48 holds 251, so the signed special_craft must come out as -5.
            expected = c.is_signed ? (int8_t)raw[c.offset] : raw[c.offset];
        }
        EXPECT_EQ(c.read(g), expected) << c.field;
    }
    // Compared as raw bytes, because the pattern puts no terminator at the end of a text field and
    // a string compare could run past it.
    EXPECT_EQ(memcmp(g.name, raw.data(), 12), 0);
    EXPECT_EQ(memcmp(g.special_cargo, raw.data() + 36, 12), 0);
    EXPECT_EQ(memcmp(g.orders[1].params, raw.data() + 124, 16), 0);
}

TEST(MissionFileTest, HeaderFieldsComeFromTheirOwnBytes)
{
    std::vector<uint8_t> raw = patterned(VEK_MISSION_HEADER_BYTES);
    MissionFile h;
    memset(&h, 0, sizeof(h));
    MissionFile_decode(&h, raw.data());
    // The three counts take the first six bytes and the body follows, so the offsets of the texts
    // below are written as 6 plus the offset within the body.
    EXPECT_EQ(h.group_count, u16_at(raw, 0));
    EXPECT_EQ(h.message_count, i16_at(raw, 2));
    EXPECT_EQ(h.goal_count, i16_at(raw, 4));
    EXPECT_EQ(h.body.time_minutes, (int8_t)raw[6]);
    EXPECT_EQ(h.body.time_seconds, (int8_t)raw[7]);
    EXPECT_EQ(h.body.flags, raw[8]);
    EXPECT_EQ(h.body.backdrop_seed, (int8_t)raw[9]);
    EXPECT_EQ(memcmp(h.body.goals_message[0], raw.data() + 6 + 16, 64), 0);
    // 336 is 16 + 5 * 64, five whole texts past the first; side names are 12 bytes apart, which
    // puts the fourth at 402 + 36 = 438.
    EXPECT_EQ(memcmp(h.body.failed_message[1], raw.data() + 6 + 336, 64), 0);
    EXPECT_EQ(memcmp(h.body.side_names[0], raw.data() + 6 + 402, 12), 0);
    EXPECT_EQ(memcmp(h.body.side_names[3], raw.data() + 6 + 438, 12), 0);
}

TEST(MissionRecordsTest, RandomRecordsRoundTripByteForByte)
{
    // A fixed seed makes a failing round repeat exactly, since mt19937 gives the same sequence on
    // every platform.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 64; ++round) {
        std::vector<uint8_t> group(VEK_FLIGHT_GROUP_BYTES), header(VEK_MISSION_HEADER_BYTES);
        std::vector<uint8_t> message(VEK_RADIO_MESSAGE_BYTES), goal(VEK_MISSION_GOAL_BYTES);
        for (auto* bytes : {&group, &header, &message, &goal}) {
            for (uint8_t& b : *bytes) b = (uint8_t)rng();
        }
        // Shared by the encoders below, so for the shorter records only the front is compared. The
        // filler makes a byte that the first encoder skips stand out against the random input.
        std::vector<uint8_t> out(VEK_MISSION_HEADER_BYTES, 0xEE);

        // The structs start uninitialised, so the bytes can only be relied on to match if the
        // decoder fills whatever the encoder writes out, reserved members included.
        EFGStruct g;
        EFGStruct_decode(&g, group.data());
        EFGStruct_encode(out.data(), &g);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + VEK_FLIGHT_GROUP_BYTES), group);

        MissionFile h;
        MissionFile_decode(&h, header.data());
        MissionFile_encode(out.data(), &h);
        EXPECT_EQ(out, header);

        // The body has its own codec, tried here on the header bytes after the three counts.
        EMissionStruct body;
        EMissionStruct_decode(&body, header.data() + 6);
        std::vector<uint8_t> body_out(VEK_MISSION_BODY_BYTES);
        EMissionStruct_encode(body_out.data(), &body);
        EXPECT_EQ(body_out, std::vector<uint8_t>(header.begin() + 6, header.end()));

        VekMissionRadioMessage m;
        VekMissionRadioMessage_decode(&m, message.data());
        VekMissionRadioMessage_encode(out.data(), &m);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + VEK_RADIO_MESSAGE_BYTES), message);

        VekMissionGoal q;
        VekMissionGoal_decode(&q, goal.data());
        VekMissionGoal_encode(out.data(), &q);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + VEK_MISSION_GOAL_BYTES), goal);
    }
}

TEST(MissionRecordsTest, RadioMessageAndGoalFieldsComeFromTheirOwnBytes)
{
    std::vector<uint8_t> raw = patterned(VEK_RADIO_MESSAGE_BYTES);
    VekMissionRadioMessage m;
    VekMissionRadioMessage_decode(&m, raw.data());
    EXPECT_EQ(m.trigger[0].code, raw[64]);
    EXPECT_EQ(m.trigger[1].amount, raw[71]);
    EXPECT_EQ(m.delay, raw[88]);
    EXPECT_EQ(m.rule, raw[89]);

    raw = patterned(VEK_MISSION_GOAL_BYTES);
    VekMissionGoal g;
    VekMissionGoal_decode(&g, raw.data());
    EXPECT_EQ(g.condition[1].code, raw[4]);
    EXPECT_EQ(g.rule, raw[25]);
    EXPECT_EQ(g.rsv_26[1], raw[27]);
}

TEST(MissionFileTest, FormatWordIsSkippedOnlyWhenNotPositive)
{
    struct Case {
        bool format_word;
        int16_t word;
        int32_t offset;
    };
    // Without a format word the file opens with the group count of 3, which is positive, so the
    // header starts at 0. With one, a first word of 0 or below means two bytes to skip.
    const Case cases[] = {{false, 0, 0}, {true, 0, 2}, {true, -1, 2}, {true, -32768, 2}};
    for (const Case& c : cases) {
        VekFileSpec spec;
        spec.format_word_present = c.format_word;
        spec.format_word = c.word;
        spec.groups.resize(3);
        for (size_t i = 0; i < spec.groups.size(); ++i) {
            memset(&spec.groups[i], 0, sizeof(EFGStruct));
            // Numbered 1 to 3, so a group read from the wrong place gives the wrong craft_type.
            spec.groups[i].craft_type = (int8_t)(i + 1);
        }
        spec.header.body.time_seconds = 30;
        std::vector<uint8_t> file = VekFile_Build(spec);
        // The cast matters: bytes FF FF must read as -1, not 65535, or the word would pass for a
        // group count.
        int16_t first = (int16_t)(file[0] | (file[1] << 8));
        int32_t offset = VekMissionFile_HeaderOffset(first);
        EXPECT_EQ(offset, c.offset) << c.word;
        MissionFile h;
        MissionFile_decode(&h, file.data() + offset);
        EXPECT_EQ(h.group_count, 3);
        EXPECT_EQ(h.body.time_seconds, 30);
        EFGStruct third;
        EFGStruct_decode(&third, file.data() + offset + VEK_MISSION_HEADER_BYTES + 2 * VEK_FLIGHT_GROUP_BYTES);
        EXPECT_EQ(third.craft_type, 3);
    }
    EXPECT_EQ(VekMissionFile_HeaderOffset(1), 0);
    EXPECT_EQ(VekMissionFile_HeaderOffset(32767), 0);
}

TEST(MissionFileTest, TimeLimitOfZeroIsTwentyMinutes)
{
    struct Case {
        int8_t minutes, seconds;
        int32_t limit;
    };
    // The limit is minutes * 60 + seconds, as in 2 * 60 + 5 = 125. The default replaces only a
    // total of zero: 0 minutes with 30 seconds stays 30.
    const Case cases[] = {{0, 0, 1200}, {0, 30, 30}, {1, 0, 60}, {2, 5, 125}};
    for (const Case& c : cases) {
        EMissionStruct body{};
        body.time_minutes = c.minutes;
        body.time_seconds = c.seconds;
        EXPECT_EQ(VekMission_TimeLimitSeconds(&body), c.limit);
    }
}

TEST(MissionTextTest, TextsAreReadWithinTheirFields)
{
    char full[12];
    memcpy(full, "ABCDEFGHIJKL", 12);  // no terminator in the field
    char out[32];
    // Filled with a visible character, so a missing terminator would show up in the string
    // compares.
    memset(out, 'x', sizeof(out));
    EXPECT_EQ(VekMissionText_Copy(out, sizeof(out), full, sizeof(full)), 12u);
    EXPECT_STREQ(out, "ABCDEFGHIJKL");
    // A destination of 5 leaves room for four characters and the terminator; the return value
    // counts the characters copied, not the field's length.
    EXPECT_EQ(VekMissionText_Copy(out, 5, full, sizeof(full)), 4u);
    EXPECT_STREQ(out, "ABCD");
    char early[12] = {'A', 'B', 'C', 0, 'Z', 'Z'};
    EXPECT_EQ(VekMissionText_Copy(out, sizeof(out), early, sizeof(early)), 3u);
    EXPECT_STREQ(out, "ABC");
    EXPECT_EQ(VekMissionText_Length(full, sizeof(full)), 12u);
    EXPECT_EQ(VekMissionText_Length(early, sizeof(early)), 3u);
}

TEST(WaypointTest, CoordinatesAreScaledWithYInverted)
{
    // The enabled words stay zero here and the conversion still succeeds, so checking
    // waypoint_enabled is up to the caller.
    EFGStruct g{};
    g.waypoint_x[4] = 3;
    g.waypoint_y[4] = 5;
    g.waypoint_z[4] = -2;
    // The lowest input gives -32768 * 256 = -8388608, which needs a 32-bit result.
    g.waypoint_x[14] = -32768;
    int32_t x = 0, y = 0, z = 0;
    ASSERT_TRUE(VekWaypoint_ToWorld(&g, 4, &x, &y, &z));
    // One unit is 256 in world space and y changes sign: 3 * 256 = 768 and 5 * -256 = -1280.
    EXPECT_EQ(x, 768);
    EXPECT_EQ(y, -1280);
    EXPECT_EQ(z, -512);
    ASSERT_TRUE(VekWaypoint_ToWorld(&g, 14, &x, &y, &z));
    EXPECT_EQ(x, -8388608);
    // Valid indexes run from 0 to 14; the first value on either side is refused.
    EXPECT_FALSE(VekWaypoint_ToWorld(&g, 15, &x, &y, &z));
    EXPECT_FALSE(VekWaypoint_ToWorld(&g, -1, &x, &y, &z));
}

TEST(BriefingPageTest, DecodesHeaderAndCommandWords)
{
    std::vector<uint8_t> raw = patterned(VEK_BRIEFING_PAGE_BYTES);
    VekBriefingPage page;
    // The result matches the page's size in bytes: five header words and 400 command words, (5 +
    // 400) * 2 = 810.
    EXPECT_EQ(VekBriefing_DecodePage(&page, raw.data()), 810);
    EXPECT_EQ(page.length_ticks, i16_at(raw, 0));
    EXPECT_EQ(page.reserved, i16_at(raw, 8));
    EXPECT_EQ(page.commands[0], i16_at(raw, 10));
    EXPECT_EQ(page.commands[399], i16_at(raw, 808));
}

} // namespace
