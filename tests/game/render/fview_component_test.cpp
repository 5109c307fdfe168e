// Moving component rotations: hinge turns of the object-to-eye matrix, eye position and
// light, the saved state, the rotated point and the fixed-axis turns.
#include <gtest/gtest.h>

#include <cstring>

#include "game/flight/pai.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"

namespace {

// The matrix, light and eye position turned here are globals, so they are reset on both sides of a
// test. A test that sets the training flag would otherwise send the next one down the branch that
// ignores the hinge record.
class ComponentRotation : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        fview_reset();
        mission.training = 0;
        objecteyex = objecteyey = objecteyez = 0;
    }
    // Identity object-to-eye matrix (1.15), an eye position and a light.
    static void identity()
    {
        // 32767 is the largest 16-bit value and stands for 1.0. The light and eye components all
        // differ, so a swapped axis shows up in the results.
        rotworldeyeA1 = 32767, rotworldeyeA2 = 0, rotworldeyeA3 = 0;
        rotworldeyeB1 = 0, rotworldeyeB2 = 32767, rotworldeyeB3 = 0;
        rotworldeyeC1 = 0, rotworldeyeC2 = 0, rotworldeyeC3 = 32767;
        rotlightX = 1000, rotlightY = -2000, rotlightZ = 30000;
        objecteyex = 10, objecteyey = 20, objecteyez = 3000;
    }
};

// A component block with a hinge record right after it (offset 64).
std::vector<uint8_t> block(int16_t px, int16_t py, int16_t pz, int16_t kx, int16_t ky, int16_t kz, int16_t centre_y = 0)
{
    std::vector<uint8_t> b(64 + 12, 0);
    // Bytes 50 and 51 hold the record's offset, low byte first. Byte 51 stays 0, which gives 64.
    b[50] = 64;
    memcpy(&b[18], &centre_y, 2);
    // Pivot first, then the axis as a 1.15 unit vector. The bytes are copied because a byte vector
    // can't be written as 16-bit values directly.
    int16_t h[6] = {px, py, pz, kx, ky, kz};
    memcpy(&b[64], h, sizeof h);
    return b;
}

TEST_F(ComponentRotation, HalfTurnAboutZMovesTheEyeAndTurnsRows)
{
    identity();
    std::vector<uint8_t> b = block(200, 0, 0, 0, 0, 32767);
    // Scale 0 takes 200 to 100 and scale 2 takes it to 400, which fits a shift by scale - 1. A
    // half turn sends the pivot (100, 0, 0) to about (-100, 0, 0), so p - R.p is about 200.
    fview_shapescale = 0;  // pivot halved: (100, 0, 0)
    fview_componentrotation(0x8000, b.data());
    EXPECT_LT(rotworldeyeA1, -32700);
    EXPECT_LT(rotworldeyeB2, -32700);
    EXPECT_EQ(rotworldeyeC3, 32763);  // the axis element narrowed twice
    // t = p - R.p = (about 200, 0, 0).
    EXPECT_NEAR(objecteyex, 10 + 200, 2);
    EXPECT_NEAR(objecteyey, 20, 1);
    EXPECT_EQ(objecteyez, 3000);
    // The light turns with the matrix: x goes from 1000 to about -1000 and y from -2000 to about
    // 2000. The bounds leave room for the units lost in narrowing.
    EXPECT_LT(rotlightX, -990);
    EXPECT_GT(rotlightY, 1990);
    // G = 2: pivot shifted left by 1 -> (400, 0, 0), t about 800.
    fview_restorerotation();
    // The restore has put eye x back to 10. Without it this turn would start from about 210 and
    // miss the expected 810.
    fview_shapescale = 2;
    fview_componentrotation(0x8000, b.data());
    EXPECT_NEAR(objecteyex, 10 + 800, 3);
}

TEST_F(ComponentRotation, RestoreIsBitExact)
{
    identity();
    // Nonzero elements off the diagonal make sure a restore that merely wrote an identity matrix
    // would fail.
    rotworldeyeA2 = 123, rotworldeyeC1 = -77;
    int32_t before[15] = {rotworldeyeA1, rotworldeyeA2, rotworldeyeA3, rotworldeyeB1, rotworldeyeB2,
                          rotworldeyeB3, rotworldeyeC1, rotworldeyeC2, rotworldeyeC3, rotlightX,
                          rotlightY, rotlightZ, objecteyex, objecteyey, objecteyez};
    // 18918 is 32767 / sqrt(3), so the axis is a unit vector along the diagonal and the turn mixes
    // all three rows.
    std::vector<uint8_t> b = block(50, -30, 70, 18918, 18918, 18918);
    for (uint16_t angle : {(uint16_t)0x1234, (uint16_t)0x4000, (uint16_t)0xF000}) {
        fview_componentrotation(angle, b.data());
        fview_restorerotation();
        int32_t after[15] = {rotworldeyeA1, rotworldeyeA2, rotworldeyeA3, rotworldeyeB1, rotworldeyeB2,
                             rotworldeyeB3, rotworldeyeC1, rotworldeyeC2, rotworldeyeC3, rotlightX,
                             rotlightY, rotlightZ, objecteyex, objecteyey, objecteyez};
        EXPECT_EQ(0, memcmp(before, after, sizeof before)) << angle;
    }
    // The fixed-axis turns share the same saved state, so one restore call has to undo them as
    // well.
    for (auto turn : {fview_ostrelrotation, fview_corvettegunrotation}) {
        turn(0x2345);
        fview_restorerotation();
        int32_t after[15] = {rotworldeyeA1, rotworldeyeA2, rotworldeyeA3, rotworldeyeB1, rotworldeyeB2,
                             rotworldeyeB3, rotworldeyeC1, rotworldeyeC2, rotworldeyeC3, rotlightX,
                             rotlightY, rotlightZ, objecteyex, objecteyey, objecteyez};
        EXPECT_EQ(0, memcmp(before, after, sizeof before));
    }
}

TEST_F(ComponentRotation, TrainingUsesTheVerticalAxisAndCentre)
{
    identity();
    mission.training = 1;
    // The hinge offset points far outside the block: it must not be read.
    std::vector<uint8_t> b = block(0, 0, 0, 0, 0, 0, 300);
    b[50] = 0xFF, b[51] = 0xFF;
    fview_componentrotation(0x8000, b.data());
    // About the y axis, pivot (0, -150, 0): the pivot is on the axis, the eye stays.
    EXPECT_EQ(objecteyex, 10);
    EXPECT_EQ(objecteyez, 3000);
    // A half turn about y flips the x and z rows. The y row keeps its sign and reads 32763, the
    // same twice-narrowed axis element as in the turn about z.
    EXPECT_LT(rotworldeyeA1, -32700);
    EXPECT_LT(rotworldeyeC3, -32700);
    EXPECT_EQ(rotworldeyeB2, 32763);
}

TEST_F(ComponentRotation, RotatedPointHalvesThePivotAlways)
{
    std::vector<uint8_t> b = block(200, 0, 0, 0, 0, 32767);
    fview_shapescale = 3;  // ignored here
    mission.training = 1;  // ignored here
    // The point equals the halved pivot, so it has no offset to turn and stays put. A scaled
    // pivot, or the vertical axis of training, would move it.
    EXPECT_EQ(fview_comprotatepoint(0x4000, b.data(), 100, 0, 0), 0);
    EXPECT_EQ(rotatedx, 100);
    EXPECT_EQ(rotatedy, 0);
    // (200, 0, 0) turned a quarter about z round (100, 0, 0): (100, 99, 0).
    fview_comprotatepoint(0x4000, b.data(), 200, 0, 0);
    EXPECT_EQ(rotatedx, 100);
    EXPECT_EQ(rotatedy, 99 + 0);
    // Saturation of a far point: 32766 plus the pivot.
    std::vector<uint8_t> still = block(0, 0, 0, 32767, 0, 0);
    // The point lies on the x axis, so the turn can't shorten it. 40000 doesn't fit 16 bits and is
    // clamped before the zero pivot is added.
    fview_comprotatepoint(0x0001, still.data(), 40000, 0, 0);
    EXPECT_EQ(rotatedx, 32766);
}

TEST_F(ComponentRotation, PellorAtExactlyAQuarterTurn)
{
    // The angle is the same for each case and the kind decides the outcome: 5 shifts the eye and
    // leaves A1 alone, 4 flips A1 and C3, and 0 exchanges rows A and C with one sign change. Eye y
    // stays put in all three.
    struct Case {
        int kind;
        int32_t dx, dz;
        bool turned;
    } cases[] = {{5, -178, 261, false}, {4, -178, 77, true}, {0, -170, 169, true}};
    for (const Case& c : cases) {
        identity();
        fview_pellorrotation(0x4000, c.kind);
        EXPECT_EQ(objecteyex, 10 + c.dx) << c.kind;
        EXPECT_EQ(objecteyey, 20) << c.kind;
        EXPECT_EQ(objecteyez, 3000 + c.dz) << c.kind;
        if (!c.turned) {
            EXPECT_EQ(rotworldeyeA1, 32767);
        } else if (c.kind == 4) {
            EXPECT_EQ(rotworldeyeA1, -32767);
            EXPECT_EQ(rotworldeyeC3, -32767);
        } else {
            // From identity, row A becomes (0, 0, -32767) and row C becomes the old row A, so the
            // exchange depends on both rows' earlier values.
            EXPECT_EQ(rotworldeyeA3, -32767);  // A = -C
            EXPECT_EQ(rotworldeyeC1, 32767);   // C = A
        }
        fview_restorerotation();
    }
}

TEST_F(ComponentRotation, FixedAxisTurnsKeepTheirRow)
{
    identity();
    // A1 falling to 0 while B2 holds marks a quarter turn about the B axis. Eye x and light z keep
    // their starting values through it.
    fview_ostrelrotation(0x4000);
    EXPECT_EQ(rotworldeyeB2, 32767);
    EXPECT_EQ(objecteyex, 10);
    EXPECT_EQ(rotlightZ, 30000);
    EXPECT_EQ(rotworldeyeA1, 0);
    // Without this the second turn would begin with A1 already 0, and the last check would say
    // nothing about it.
    fview_restorerotation();
    fview_corvettegunrotation(0x4000);
    EXPECT_EQ(rotworldeyeC3, 32767);
    EXPECT_EQ(rotworldeyeA1, 0);
}

}  // namespace
