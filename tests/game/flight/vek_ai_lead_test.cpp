/*
 * Checks how far objects move per compatibility period, measured from the last recorded boundary.
 * A test begins a timing session, has Reset or CommitBoundary record the objects' positions,
 * advances ticks, moves an object and asks for its displacement. The checkpoint block serves as
 * the view of the module's internal state. Object slot 5 is the subject throughout.
 */
#include "game/flight/vek_ai_lead.h"

#include "game/flight/support/flight_time.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_world.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class AiLeadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Clear();
        objects[5].species = 9;
        objects[5].identity = 77;
        objects[5].pos[0] = 1000;
        objects[5].pos[1] = -50;
        objects[5].pos[2] = 3;
    }
    void TearDown() override
    {
        VekFlightTiming_EndSession();
        FlightWorld_Clear();
        // Comes after the world is cleared: Reset records the current objects, so the boundary
        // left behind holds no object from this test.
        VekAiLead_Reset();
    }
    // With rate 2, edition 1 has a compatibility period of 7 ticks and edition 0 one of 4; rate 0
    // is the classic rate.
    void begin(uint32_t edition, uint32_t rate)
    {
        VekFlightProfile p = FlightTime_Profile(edition, rate);
        VekFlightTiming_BeginSession(&p);
    }
    static std::vector<uint8_t> image()
    {
        // The filler makes a byte that the save did not write stand out from a stored zero.
        std::vector<uint8_t> bytes(VEK_AI_LEAD_BLOCK_BYTES, 0xCC);
        VekAiLead_SaveCheckpoint(bytes.data());
        return bytes;
    }
};

TEST_F(AiLeadTest, DisplacementPerCompatibilityPeriodSinceTheBoundary)
{
    begin(1, 2);  // compatibility 7
    VekAiLead_Reset();
    // 21 ticks are three periods of 7, so a move of 300 comes to 300 x 7 / 21 = 100 per period.
    for (int32_t i = 0; i < 21; ++i) VekAiLead_Advance(1);
    objects[5].pos[0] += 300;
    objects[5].pos[1] -= 7;   // -49 / 21, toward zero
    int32_t dx = 1, dy = 1, dz = 1;
    EXPECT_NE(VekAiLead_GetDisplacement(5, &dx, &dy, &dz), 0u);
    EXPECT_EQ(dx, 100);
    EXPECT_EQ(dy, -2);
    EXPECT_EQ(dz, 0);
}

TEST_F(AiLeadTest, NothingAtTheClassicRate)
{
    begin(1, 0);
    VekAiLead_Reset();
    VekAiLead_Advance(7);  // not counted
    objects[5].pos[0] += 300;
    // Distinct starting values show that a refused request leaves the outputs alone.
    int32_t dx = 11, dy = 12, dz = 13;
    EXPECT_EQ(VekAiLead_GetDisplacement(5, &dx, &dy, &dz), 0u);
    EXPECT_EQ(dx, 11);
    EXPECT_EQ(dy, 12);
    EXPECT_EQ(dz, 13);
    std::vector<uint8_t> bytes = image();
    // The tick count follows 120 slots of 16 bytes, at offset 1920.
    EXPECT_EQ(bytes[1920] | bytes[1921] | bytes[1922] | bytes[1923], 0);
}

TEST_F(AiLeadTest, NoDisplacementForAnotherObjectNoTicksOrABadRequest)
{
    begin(0, 2);
    VekAiLead_Reset();
    int32_t dx = 11, dy = 12, dz = 13;
    EXPECT_EQ(VekAiLead_GetDisplacement(5, &dx, &dy, &dz), 0u);  // no ticks yet
    VekAiLead_Advance(4);
    // Slots run from 0 to 119, so 120 is the first invalid one.
    EXPECT_EQ(VekAiLead_GetDisplacement(120, &dx, &dy, &dz), 0u);
    EXPECT_EQ(VekAiLead_GetDisplacement(5, nullptr, &dy, &dz), 0u);
    objects[5].identity = 78;  // the slot now holds another object
    EXPECT_EQ(VekAiLead_GetDisplacement(5, &dx, &dy, &dz), 0u);
    EXPECT_EQ(dx, 11);
    EXPECT_EQ(dy, 12);
    EXPECT_EQ(dz, 13);
    // A slot empty at the boundary records identity 0: an object arriving later is new.
    objects[6].species = 3;
    objects[6].identity = 5;
    EXPECT_EQ(VekAiLead_GetDisplacement(6, &dx, &dy, &dz), 0u);
}

TEST_F(AiLeadTest, CommitRecordsANewBoundary)
{
    begin(0, 2);
    VekAiLead_Reset();
    VekAiLead_Advance(4);
    objects[5].pos[2] += 40;
    // Takes z = 43 as the new origin and restarts the tick count, so the earlier move of 40 no
    // longer shows in the displacement.
    VekAiLead_CommitBoundary();
    int32_t dx = 0, dy = 0, dz = 0;
    EXPECT_EQ(VekAiLead_GetDisplacement(5, &dx, &dy, &dz), 0u);  // tick count 0
    VekAiLead_Advance(2);
    objects[5].pos[2] += 10;
    EXPECT_NE(VekAiLead_GetDisplacement(5, &dx, &dy, &dz), 0u);
    EXPECT_EQ(dz, 20);  // 10 over 2 ticks, per 4
    std::vector<uint8_t> bytes = image();
    // A slot stores the identity, then x at byte 4, y at 8 and z at 12, low byte first.
    const uint8_t* s5 = bytes.data() + 16 * 5;
    EXPECT_EQ(s5[0], 77);
    EXPECT_EQ(s5[2] | s5[3], 0);
    EXPECT_EQ(s5[4], 1000 & 0xFF);
    EXPECT_EQ(s5[5], 1000 >> 8);
    EXPECT_EQ(s5[8], 0xCE);  // -50
    EXPECT_EQ(s5[11], 0xFF);
    // The position at the boundary, not the current 53.
    EXPECT_EQ(s5[12], 43);
    EXPECT_EQ(bytes[1920], 2);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(bytes[16 * 6 + i], 0) << i;  // empty slot
}

TEST_F(AiLeadTest, TickCountStopsAtItsLargestValue)
{
    begin(0, 2);
    std::vector<uint8_t> bytes = image();
    // Sets the count to 0xFFFFFFF0, where adding 100 in 32 bits would wrap round to 0x54.
    bytes[1920] = 0xF0;
    bytes[1921] = bytes[1922] = bytes[1923] = 0xFF;
    ASSERT_TRUE(VekAiLead_RestoreCheckpoint(bytes.data(), bytes.size()));
    VekAiLead_Advance(100);
    bytes = image();
    EXPECT_EQ(bytes[1920], 0xFF);
    EXPECT_EQ(bytes[1923], 0xFF);
}

TEST_F(AiLeadTest, CheckpointBlockOfAnotherSizeIsRefused)
{
    begin(0, 2);
    VekAiLead_Reset();
    VekAiLead_Advance(3);
    std::vector<uint8_t> before = image();
    // One byte longer than the block, so the request for 1925 bytes still has a full buffer behind
    // it.
    std::vector<uint8_t> other(VEK_AI_LEAD_BLOCK_BYTES + 1, 0x5A);
    EXPECT_FALSE(VekAiLead_RestoreCheckpoint(other.data(), 1923));
    EXPECT_FALSE(VekAiLead_RestoreCheckpoint(other.data(), 1925));
    EXPECT_FALSE(VekAiLead_RestoreCheckpoint(nullptr, 1924));
    EXPECT_EQ(image(), before);
    EXPECT_EQ(VekAiLead_CheckpointSize(), 1924u);
    VekAiLead_SaveCheckpoint(nullptr);

    // Sets the tick count back to 0, so the match below shows that the restore brought the 3 ticks
    // back.
    VekAiLead_Reset();
    ASSERT_TRUE(VekAiLead_RestoreCheckpoint(before.data(), before.size()));
    EXPECT_EQ(image(), before);
}

} // namespace
