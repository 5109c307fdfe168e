/*
 * Tests that the running flight state can be written to a checkpoint and read back, byte for byte,
 * and that a bad checkpoint changes nothing but the table pointers. State is filled from a seed,
 * written through the storage fake into a byte vector, changed or spoiled, then read back and
 * compared with a state image taken earlier. The state lives in globals, so the fixture clears it
 * before and after a test. Files go through the global fileptr, which fediskio_tryopenfile must
 * set before a checkpoint call. Later tests check how pointers are rebuilt from slot numbers and
 * how short writes fail.
 */
#include "game/flight/vek_flight_checkpoint.h"

#include "game/flight/fediskio.h"
#include "game/flight/support/flight_checkpoint_state.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_ai_lead.h"
#include "game/flight/vek_chase_camera.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_flight_timing_state.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_camera.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kUser = 4;  // user storage 2, where the replay state image lives

// The pointers, read out of the packed records by value.
void* companion(int32_t slot) { return objects[slot].companion; }
// EXPECT_EQ takes its arguments by reference, and a reference into a packed record may be
// misaligned; a returned copy is not.
VekObject* player_object() { return pstate.object; }
VekCraft* player_craft() { return pstate.craft; }

class CheckpointTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        FlightWorld_Clear();
        memset(&camera, 0, sizeof(camera));
        VekFlightTiming_EndSession();
        VekFlightTimingState_Reset();
        VekAiLead_Reset();
        VekChaseCamera_Reset();
    }
    // Writes the running state's checkpoint into a file and returns its bytes.
    std::vector<uint8_t> write_checkpoint()
    {
        // The file is closed before its bytes are fetched, so the vector holds the finished file.
        // Expectations rather than assertions are used because an ASSERT cannot return from a
        // function with a result.
        EXPECT_EQ(fediskio_tryopenfile(kUser, "start.rpy", "wb", 0), 1);
        EXPECT_TRUE(VekFlightCheckpoint_Write(fileptr));
        fediskio_tryclosefile(0);
        return storage_.get(kUser, "start.rpy");
    }
    // Returns the result instead of expecting success, so the refusal tests can use it too. The
    // file is closed even after a refused read, which leaves the next case free to open it again.
    bool read_checkpoint(const std::vector<uint8_t>& bytes)
    {
        storage_.put(kUser, "load.rpy", bytes);
        EXPECT_EQ(fediskio_tryopenfile(kUser, "load.rpy", "rb", 0), 1);
        bool ok = VekFlightCheckpoint_Read(fileptr);
        fediskio_tryclosefile(0);
        return ok;
    }
    // Reads little-endian. The casts come before the shifts because a byte of 0x80 or more shifted
    // by 24 would not fit a signed int. There is no bounds check: at + 4 must not exceed the size.
    static uint32_t u32_at(const std::vector<uint8_t>& b, size_t at)
    {
        return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
    }
    // Overwrites four bytes in place and never grows the vector, so the spoiled files keep their
    // length.
    static void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v)
    {
        for (int32_t i = 0; i < 4; ++i) b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
    }
    FlightStorageFake storage_;
};

TEST_F(CheckpointTest, HeaderAndSizes)
{
    // 40 bytes of header, 24 of timing record and 14432 in seven blocks.
    EXPECT_EQ(VekFlightCheckpoint_Size(), 14496u);
    FlightCheckpointState_Fill(1);
    std::vector<uint8_t> bytes = write_checkpoint();
    ASSERT_EQ(bytes.size(), 14496u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QFST");
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 4);
    EXPECT_EQ(bytes[6] | bytes[7] << 8, 24);
    // The payload size leaves out the header but counts the timing record: 14496 - 40 = 14456.
    EXPECT_EQ(u32_at(bytes, 8), 14456u);
    // In file order. Seven sizes of four bytes from offset 12 end at 40, where the header ends.
    const uint32_t sizes[] = {8640, 1024, 2048, 256, 44, 1924, 496};
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(u32_at(bytes, 12 + 4 * (size_t)i), sizes[i]) << i;
    // The timing record follows at 40: mode 2, step 1, compatibility 7.
    EXPECT_EQ(bytes[40], 2);
    EXPECT_EQ(bytes[41], 1);
    EXPECT_EQ(bytes[42], 7);
    // The chase camera block closes the checkpoint: its handle at 14000 + 488.
    EXPECT_EQ(bytes[14488], 7);
}

TEST_F(CheckpointTest, WriteThenReadRestoresTheStateBitForBit)
{
    FlightCheckpointState_Fill(3);
    std::vector<uint8_t> saved = FlightCheckpointState_Image();
    std::vector<uint8_t> bytes = write_checkpoint();

    FlightCheckpointState_Fill(8);
    // Ends the session as well, so the high-rate check below tests what the read brings back.
    VekFlightTiming_EndSession();
    // Without this difference the comparison after the read would pass even if the read did
    // nothing.
    ASSERT_NE(FlightCheckpointState_Image(), saved);
    ASSERT_TRUE(read_checkpoint(bytes));
    EXPECT_EQ(FlightCheckpointState_Image(), saved);
    EXPECT_TRUE(VekFlightTiming_IsHighRate());
    // Written again, the same bytes.
    EXPECT_EQ(write_checkpoint(), bytes);
}

TEST_F(CheckpointTest, RefusedCheckpointsLeaveEverythingUntouched)
{
    FlightCheckpointState_Fill(2);
    const std::vector<uint8_t> good = write_checkpoint();
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
    };
    // The offsets follow the header: magic at 0, version at 4, timing size at 6, payload size at
    // 8, block sizes from 12. Lengths of 39 and 14495 are one byte short of the header and of the
    // whole file, while 50 ends inside the timing record at 40 to 63. The last two cases have
    // correct sizes and are refused for their mode, step and compatibility values alone.
    const Case cases[] = {
        {"magic", [](std::vector<uint8_t>& b) { b[3] = 'X'; }},
        {"version 3", [](std::vector<uint8_t>& b) { b[4] = 3; }},
        {"timing size", [](std::vector<uint8_t>& b) { b[6] = 25; }},
        {"payload mismatch", [](std::vector<uint8_t>& b) { put_u32(b, 8, 14457); }},
        {"movement size", [](std::vector<uint8_t>& b) { put_u32(b, 12, 8641); }},
        {"player input size", [](std::vector<uint8_t>& b) { put_u32(b, 28, 40); }},
        {"AI lead size", [](std::vector<uint8_t>& b) { put_u32(b, 32, 1923); }},
        {"chase size 488", [](std::vector<uint8_t>& b) { put_u32(b, 36, 488); }},
        {"short header", [](std::vector<uint8_t>& b) { b.resize(39); }},
        {"short timing record", [](std::vector<uint8_t>& b) { b.resize(50); }},
        {"short last block", [](std::vector<uint8_t>& b) { b.resize(14495); }},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"mode 1 with step 7", [](std::vector<uint8_t>& b) { b[40] = 1; b[41] = 7; b[42] = 7; }},
        {"mode 0, 4 and 7", [](std::vector<uint8_t>& b) { b[40] = 0; b[41] = 4; b[42] = 7; }},
    };
    for (const Case& c : cases) {
        // Seed 5 differs from the seed 2 in the file, so a block copied before the refusal would
        // show in the image.
        FlightCheckpointState_Fill(5);
        std::vector<uint8_t> before = FlightCheckpointState_Image();
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        EXPECT_FALSE(read_checkpoint(bytes)) << c.what;
        EXPECT_EQ(FlightCheckpointState_Image(), before) << c.what;
    }
    // The intact checkpoint still reads.
    EXPECT_TRUE(read_checkpoint(good));
    EXPECT_FALSE(VekFlightCheckpoint_Read(nullptr));
}

TEST_F(CheckpointTest, EveryReadRebindsTheTablePointersEvenARefusedOne)
{
    // A nonzero species marks a slot as occupied. Slot 1 keeps species 0, so its companion must
    // become null rather than a craft.
    objects[0].species = 5;
    objects[3].species = 5;
    pstate.slot = 3;
    std::vector<uint8_t> good = write_checkpoint();
    std::vector<uint8_t> bad = good;
    bad[0] = 'X';
    for (const std::vector<uint8_t>* bytes : {&bad, &good}) {
        // Pointer bytes as a loaded replay state image would leave them.
        objects[0].companion = reinterpret_cast<void*>(0x1234);
        objects[1].companion = reinterpret_cast<void*>(0x5678);
        pstate.object = reinterpret_cast<VekObject*>(0x9ABC);
        pstate.craft = reinterpret_cast<VekCraft*>(0xDEF0);
        // The result is ignored because one file is refused and the other accepted; the pointers
        // must come out the same.
        read_checkpoint(*bytes);
        EXPECT_EQ(companion(0), &crafts[0]);
        EXPECT_EQ(companion(1), nullptr);
        EXPECT_EQ(player_object(), &objects[3]);
        EXPECT_EQ(player_craft(), &crafts[3]);
    }
    objects[0].companion = reinterpret_cast<void*>(0x1234);
    VekFlightCheckpoint_Read(nullptr);
    EXPECT_EQ(companion(0), &crafts[0]);
}

TEST_F(CheckpointTest, RebindTable)
{
    struct Case {
        int32_t slot;
        uint8_t species;
        void* companion;
    };
    // Slots up to 31 map to the craft of the same number, slots 32 to 79 to warheads[slot - 32],
    // so 79 gives warheads[47]. Species 0 or a slot from 80 on gives null.
    const Case cases[] = {
        {0, 1, &crafts[0]},    {1, 0, nullptr},       {31, 2, &crafts[31]}, {32, 137, &warheads[0]},
        {79, 143, &warheads[47]}, {80, 50, nullptr},   {111, 9, nullptr},    {119, 9, nullptr},
    };
    for (const Case& c : cases) {
        objects[c.slot].species = c.species;
        // A stale value everywhere makes the null cases prove that null was written.
        objects[c.slot].companion = reinterpret_cast<void*>(0x42);
    }
    pstate.slot = 31;
    VekFlightCheckpoint_RebindPointers();
    for (const Case& c : cases) EXPECT_EQ(companion(c.slot), c.companion) << c.slot;
    EXPECT_EQ(player_object(), &objects[31]);
    EXPECT_EQ(player_craft(), &crafts[31]);
    // A free player slot has no craft record.
    pstate.slot = 1;
    VekFlightCheckpoint_RebindPointers();
    EXPECT_EQ(player_object(), &objects[1]);
    EXPECT_EQ(player_craft(), nullptr);
    // A player slot beyond the craft slots names no craft record, though it has a mover.
    pstate.slot = 32;
    VekFlightCheckpoint_RebindPointers();
    EXPECT_EQ(player_object(), &objects[32]);
    EXPECT_EQ(player_craft(), nullptr);
    // Slot 255 names no object at all, so both player pointers become null.
    pstate.slot = 255;
    VekFlightCheckpoint_RebindPointers();
    EXPECT_EQ(player_object(), nullptr);
    EXPECT_EQ(player_craft(), nullptr);
}

TEST_F(CheckpointTest, AShortWriteFails)
{
    FlightCheckpointState_Fill(4);
    struct Case {
        const char* what;
        std::vector<size_t> caps;  // bytes each write call may move
    };
    // One cap per write call, in file order; the last cap in a list cuts that write short. {40,
    // 23} lets the header through and stops the timing record one byte early, and the last case
    // fails on the final byte of the checkpoint.
    const Case cases[] = {
        {"header", {39}},
        {"timing record", {40, 23}},
        {"movement block", {40, 24, 8000}},
        {"chase block", {40, 24, 8640, 1024, 2048, 256, 44, 1924, 495}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(fediskio_tryopenfile(kUser, "short.rpy", "wb", 0), 1);
        storage_.write_caps.assign(c.caps.begin(), c.caps.end());
        EXPECT_FALSE(VekFlightCheckpoint_Write(fileptr)) << c.what;
        fediskio_tryclosefile(0);
        storage_.write_caps.clear();
    }
    EXPECT_FALSE(VekFlightCheckpoint_Write(nullptr));
}

} // namespace
