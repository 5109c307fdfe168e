/*
 * Exercises the per-object remainder records that carry fractions from one step to the next, and
 * the byte blocks they are stored in. A getter takes an index and a key, which is either passed in
 * or read from the object in that slot. It returns the kept record while the key matches and a
 * zeroed one once the key changes. The records are shared global state, so tests write through the
 * returned pointer and call the getter again to see what survived. The later tests save that state
 * into blocks, check the bytes and load them back.
 */
#include "game/flight/vek_flight_timing_state.h"

#include "game/flight/support/flight_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class TimingStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FlightWorld_Clear();
        VekFlightTimingState_Reset();
    }
    void TearDown() override
    {
        FlightWorld_Clear();
        VekFlightTimingState_Reset();
    }
    static std::vector<uint8_t> image(uint32_t block)
    {
        // The 0xCC fill makes a byte that SaveBlock leaves unwritten show up, since it would
        // otherwise pass for a stored zero.
        std::vector<uint8_t> bytes(VekFlightTimingState_BlockSize(block), 0xCC);
        VekFlightTimingState_SaveBlock(block, bytes.data());
        return bytes;
    }
};

TEST_F(TimingStateTest, MovementRecordBelongsToTheObjectsIdentity)
{
    objects[7].identity = 100;
    VekMoveRemainder* m = VekFlightTimingState_Move(7, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->identity, 100);
    m->position[1] = 1234;
    m->push[2] = 5;
    m->push_sign[2] = -1;
    // Passing the object itself reaches the same record as passing null with the index.
    EXPECT_EQ(VekFlightTimingState_Move(7, &objects[7])->position[1], 1234);
    // Another object in the slot starts from nothing.
    objects[7].identity = 101;
    m = VekFlightTimingState_Move(7, nullptr);
    EXPECT_EQ(m->identity, 101);
    EXPECT_EQ(m->position[1], 0);
    EXPECT_EQ(m->push[2], 0);
    EXPECT_EQ(m->push_sign[2], 0);
    // Index 120 is one past the end: block 0 holds 8640 bytes, which is 120 records of 72.
    EXPECT_EQ(VekFlightTimingState_Move(120, nullptr), nullptr);
}

TEST_F(TimingStateTest, DynamicsTurretStaticAndPlayerRecordsResetOnANewKey)
{
    objects[2].identity = 9;
    VekDynamicsRemainder* d = VekFlightTimingState_Dynamics(2);
    d->autopilot[0] = 77;
    EXPECT_EQ(VekFlightTimingState_Dynamics(2)->autopilot[0], 77);
    objects[2].identity = 10;
    EXPECT_EQ(VekFlightTimingState_Dynamics(2)->autopilot[0], 0);
    EXPECT_EQ(VekFlightTimingState_Dynamics(32), nullptr);

    // The first two arguments pick the record, with limits of 32 and 16; the last two form its
    // key.
    VekTurretRemainder* t = VekFlightTimingState_Turret(3, 15, 44, 2);
    t->state = 8;
    EXPECT_EQ(VekFlightTimingState_Turret(3, 15, 44, 2)->state, 8);
    EXPECT_EQ(VekFlightTimingState_Turret(3, 15, 44, 3)->state, 0);  // second key differs
    // The mismatch above has already cleared the record, so state is set again to prove that a
    // change in the other key value alone also resets it.
    VekFlightTimingState_Turret(3, 15, 44, 3)->state = 8;
    EXPECT_EQ(VekFlightTimingState_Turret(3, 15, 45, 3)->state, 0);
    EXPECT_EQ(VekFlightTimingState_Turret(3, 16, 44, 3), nullptr);
    EXPECT_EQ(VekFlightTimingState_Turret(32, 0, 44, 3), nullptr);

    VekStaticWeaponRemainder* s = VekFlightTimingState_StaticWeapon(63, -2);
    s->state[1] = 4;
    EXPECT_EQ(VekFlightTimingState_StaticWeapon(63, -2)->state[1], 4);
    EXPECT_EQ(VekFlightTimingState_StaticWeapon(63, -3)->state[1], 0);
    EXPECT_EQ(VekFlightTimingState_StaticWeapon(64, 0), nullptr);

    // No player object: the record is handed out as it is.
    VekFlightTimingState_User()->throttle = 3;
    EXPECT_EQ(VekFlightTimingState_User()->throttle, 3);
    // The record takes on identity 55 at the next call, which drops the throttle of 3 written
    // while there was no player.
    pstate.slot = 4;
    objects[4].identity = 55;
    EXPECT_EQ(VekFlightTimingState_User()->throttle, 0);
    EXPECT_EQ(VekFlightTimingState_User()->identity, 55);
    VekFlightTimingState_User()->throttle = 3;
    EXPECT_EQ(VekFlightTimingState_User()->throttle, 3);
}

TEST_F(TimingStateTest, VelocityDeltaCarriesItsRemainderPerKey)
{
    objects[1].identity = 3;
    // 65536 = 277 x 236 + 164.
    EXPECT_EQ(VekFlightTimingState_AccumulateVelocityDelta(1, 1, 5, 1), 277u);
    EXPECT_EQ(VekFlightTimingState_Dynamics(1)->velocity, 164);
    // 65536 + 164 = 65700 = 278 x 236 + 92, so the carried remainder earns one extra unit.
    EXPECT_EQ(VekFlightTimingState_AccumulateVelocityDelta(1, 1, 5, 1), 278u);  // 65700
    EXPECT_EQ(VekFlightTimingState_Dynamics(1)->velocity, 92);
    // A new key starts the remainder over.
    EXPECT_EQ(VekFlightTimingState_AccumulateVelocityDelta(1, 1, 6, 1), 277u);
    EXPECT_EQ(VekFlightTimingState_Dynamics(1)->velocity_key, 6);
    // 236 sums of one delta add up to the whole product.
    uint64_t total = 0;
    // Key 7 is new, so the sum starts with no remainder. After 236 equal additions the remainder
    // is a multiple of 236 and so back to 0, which makes the total exact.
    for (int32_t i = 0; i < 236; ++i) total += VekFlightTimingState_AccumulateVelocityDelta(1, 300, 7, 11);
    EXPECT_EQ(total, 300u * 11u * 65536u);
}

TEST_F(TimingStateTest, BlocksHaveTheirStoredSizes)
{
    EXPECT_EQ(VekFlightTimingState_BlockSize(0), 8640u);
    EXPECT_EQ(VekFlightTimingState_BlockSize(1), 1024u);
    EXPECT_EQ(VekFlightTimingState_BlockSize(2), 2048u);
    EXPECT_EQ(VekFlightTimingState_BlockSize(3), 256u);
    EXPECT_EQ(VekFlightTimingState_BlockSize(4), 44u);
    EXPECT_EQ(VekFlightTimingState_BlockSize(5), 0u);
}

TEST_F(TimingStateTest, BlockImagesAreLittleEndianFieldsInRecordOrder)
{
    objects[1].identity = 0x0102;
    VekMoveRemainder* m = VekFlightTimingState_Move(1, nullptr);
    // Stored in eight bytes from offset 2: 0xFE first, then seven sign bytes of 0xFF.
    m->position[0] = -2;
    m->spin = 0x11223344;
    m->push_sign[2] = -1;
    std::vector<uint8_t> move = image(0);
    // Records are 72 bytes apart, so this is the start of record 1.
    const uint8_t* r1 = move.data() + 72;
    EXPECT_EQ(r1[0], 0x02);
    EXPECT_EQ(r1[1], 0x01);
    for (int32_t i = 3; i < 10; ++i) EXPECT_EQ(r1[i], 0xFF) << i;  // x remainder -2
    EXPECT_EQ(r1[2], 0xFE);
    EXPECT_EQ(r1[26], 0x44);
    EXPECT_EQ(r1[29], 0x11);
    EXPECT_EQ(r1[50], 0xFF);
    for (int32_t i = 51; i < 72; ++i) EXPECT_EQ(r1[i], 0) << i;  // reserved bytes

    pstate.slot = 0;
    objects[0].identity = 0x0A0B;
    VekUserRemainder* u = VekFlightTimingState_User();
    u->slew[2] = 0x3344;
    u->throttle_sign = -1;
    std::vector<uint8_t> user = image(4);
    EXPECT_EQ(user[0], 0x0B);
    EXPECT_EQ(user[34], 0x44);
    EXPECT_EQ(user[35], 0x33);
    EXPECT_EQ(user[42], 0xFF);
    EXPECT_EQ(user[43], 0);
}

TEST_F(TimingStateTest, EveryBlockRoundTripsAndAWrongLengthIsRefused)
{
    for (uint32_t block = 0; block < VEK_TIMING_BLOCKS; ++block) {
        std::vector<uint8_t> bytes(VekFlightTimingState_BlockSize(block));
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(i * 7 + block + 1);
        // Reserved bytes come back as zeros, so round-trip a saved image.
        ASSERT_TRUE(VekFlightTimingState_RestoreBlock(block, bytes.data(), bytes.size())) << block;
        std::vector<uint8_t> saved = image(block);
        // Clearing the state first means the matching image below can come only from the restore.
        VekFlightTimingState_Reset();
        ASSERT_TRUE(VekFlightTimingState_RestoreBlock(block, saved.data(), saved.size()));
        EXPECT_EQ(image(block), saved) << block;

        std::vector<uint8_t> other(bytes.size() + 1, 0x55);
        EXPECT_FALSE(VekFlightTimingState_RestoreBlock(block, other.data(), other.size()));
        EXPECT_FALSE(VekFlightTimingState_RestoreBlock(block, other.data(), bytes.size() - 1));
        EXPECT_FALSE(VekFlightTimingState_RestoreBlock(block, nullptr, bytes.size()));
        // The three refused calls must leave the stored state as it was, not partly overwritten.
        EXPECT_EQ(image(block), saved) << block;
    }
    uint8_t spare[8] = {};
    // Block 5 has size 0, so the length agrees here and the refusal rests on the block number.
    EXPECT_FALSE(VekFlightTimingState_RestoreBlock(5, spare, 0));
    // Nothing is compared after these two calls; the test needs them just to return.
    VekFlightTimingState_SaveBlock(5, spare);
    VekFlightTimingState_SaveBlock(0, nullptr);
}

} // namespace
