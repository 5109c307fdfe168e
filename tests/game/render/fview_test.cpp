/*
 * Pins the fixed-point view math to exact integers, rounding included. Heading and pitch build a
 * matrix in the shared calc globals, turns about an axis change it in place, and the orientation
 * step adds yaw and roll and copies the result to the craft globals. The view call turns such a
 * matrix into the world-to-eye one, which is then combined with an object's matrix and, if
 * flagged, the light. The view therefore has to be set before an object is rotated. Since the
 * steps communicate through globals, the tests read or preset those directly and reset them around
 * each test.
 */
#include <gtest/gtest.h>

#include "game/flight/trig2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "game/render/support/raster_rig.h"
#include "services/vek_profile.h"

namespace {

// A snapshot of the nine shared elements, one row per axis. Row f points against the travel
// direction: level flight along +y gives f = (0, -32765, 0) and a move of (0, 32765, 0).
struct Matrix {
    int32_t S[3], U[3], f[3];
};

Matrix shared(void) { return {{calcS1, calcS2, calcS3}, {calcU1, calcU2, calcU3}, {calcf1, calcf2, calcf3}}; }

// Presets the shared matrix directly, for inputs such as two full 32767 elements in one row, which
// the angle tables, peaking at 32766, don't give.
void set_shared(const Matrix& m)
{
    calcS1 = m.S[0], calcS2 = m.S[1], calcS3 = m.S[2];
    calcU1 = m.U[0], calcU2 = m.U[1], calcU3 = m.U[2];
    calcf1 = m.f[0], calcf2 = m.f[1], calcf3 = m.f[2];
}

// Compares without tolerance, because a difference of one unit is just what these tests look for.
bool operator==(const Matrix& a, const Matrix& b)
{
    for (int i = 0; i < 3; i++)
        if (a.S[i] != b.S[i] || a.U[i] != b.U[i] || a.f[i] != b.f[i]) return false;
    return true;
}

// Read in this order, each letter holds one world axis and its numbers run over S, U and f, so the
// list is the transpose of the row-wise Matrix.
std::vector<int32_t> eye(void)
{
    return {worldeyeA1, worldeyeA2, worldeyeA3, worldeyeB1, worldeyeB2, worldeyeB3, worldeyeC1, worldeyeC2, worldeyeC3};
}

std::vector<int32_t> rotworldeye(void)
{
    return {rotworldeyeA1, rotworldeyeA2, rotworldeyeA3, rotworldeyeB1, rotworldeyeB2,
            rotworldeyeB3, rotworldeyeC1, rotworldeyeC2, rotworldeyeC3};
}

class FviewTest : public ::testing::Test {
protected:
    void SetUp() override { RenderRigReset(); }
    void TearDown() override { RenderRigReset(); }
};

} // namespace

// If this fails, look at the sine table first: the literal expectations in the later tests would
// be off even with the view code unchanged.
TEST_F(FviewTest, TrigonometryOfTheFlightLibraryIsAssumed)
{
    // The expectations below are derived from these table values.
    EXPECT_EQ(trig2_getsignedcos(0), 32766);
    EXPECT_EQ(trig2_getsignedsin(0), 0);
    EXPECT_EQ(trig2_getsignedcos(0x8000), -32766);
    EXPECT_EQ(trig2_getsignedsin(0x8000), 0);
    EXPECT_EQ(trig2_getsignedcos(0x4000), 0);
    EXPECT_EQ(trig2_getsignedsin(0x4000), 32766);
    EXPECT_EQ(trig2_getsignedsin(0xC000), -32766);
}

TEST_F(FviewTest, LevelFlightAlongEachAxis)
{
    // The sign of a product decides its rounding: 32766 x 32766 / 32768 is just over 32764, so the
    // shift gives 32764, while the negative product goes down to -32765.
    struct Case {
        uint16_t pitch, heading;
        Matrix want;
        int32_t move[3];
    } cases[] = {
        // heading 0 along +y: (32766 x -32766) >> 15 rounds down to -32765.
        {0x4000, 0, {{32766, 0, 0}, {0, 0, 32766}, {0, -32765, 0}}, {0, 32765, 0}},
        // heading 0x4000 along +x.
        {0x4000, 0x4000, {{0, -32766, 0}, {0, 0, 32766}, {-32765, 0, 0}}, {32765, 0, 0}},
        // pitch 0 straight up: forward +z, up along -y; (-32766 x -32766) >> 15 = 32764.
        {0, 0, {{32766, 0, 0}, {0, -32764, 0}, {0, 0, -32766}}, {0, 0, 32766}},
    };
    for (const Case& c : cases) {
        fview_calcrotatemove(c.pitch, c.heading, nullptr);
        EXPECT_TRUE(shared() == c.want) << c.pitch << " " << c.heading;
        // The move is the exact negation of row f. For heading 0 that gives 32765, where a
        // separate positive product would have given 32764.
        EXPECT_EQ(craftmoveX, c.move[0]);
        EXPECT_EQ(craftmoveY, c.move[1]);
        EXPECT_EQ(craftmoveZ, c.move[2]);
    }
}

TEST_F(FviewTest, OddAngleFollowsTheStepFormulas)
{
    // heading 0x1234, pitch 0x3000: every element from the steps with arithmetic shifts.
    int32_t cH = trig2_getsignedcos((uint16_t)-0x1234), sH = trig2_getsignedsin((uint16_t)-0x1234);
    // The angles wrap at 16 bits: -0x4000 - 0x3000 becomes 0x9000. Level pitch 0x4000 becomes
    // 0x8000, whose cosine of -32766 turns row f backward.
    int32_t cP = trig2_getsignedcos((uint16_t)(-0x4000 - 0x3000)), sP = trig2_getsignedsin((uint16_t)(-0x4000 - 0x3000));
    fview_calcrotatemove(0x3000, 0x1234, nullptr);
    EXPECT_EQ(calcS1, cH);
    EXPECT_EQ(calcS2, sH);
    EXPECT_EQ(calcf1, (-sH * cP) >> 15);
    EXPECT_EQ(calcf2, (cH * cP) >> 15);
    // U1 and U2 are shifted first and negated after, which rounds them up, while f1 is negated
    // before its shift and rounds down. Swapping the two steps changes an uneven result by one.
    EXPECT_EQ(calcU1, -((sH * sP) >> 15));
    EXPECT_EQ(calcU2, -((-cH * sP) >> 15));
    EXPECT_EQ(calcU3, -cP);
    // A value that does not divide evenly: the shift rounds toward minus infinity.
    EXPECT_NE(calcf1 * 32768, -sH * cP);
}

TEST_F(FviewTest, NarrowingSaturatesByLogic)
{
    // Inside +-0x40000000 the result is a plain shift by 15: 0x3FFFFFFF gives 32767 and
    // -0x3FFFFFFF gives -32768. From the limit on, fixed values replace it, and -0x40000000 gives
    // -32766, which is nearer zero than the value just inside. An ordinary clamp would not match.
    // The two logics differ in the positive overflow value.
    struct Case {
        int32_t sum, vek95, vek98;
    } cases[] = {
        {0x40000000, 32766, 32767}, {0x3FFFFFFF, 32767, 32767}, {0x3FFF0001, 32766, 32766},
        {0x7FFFFFFF, 32766, 32767}, {-0x40000000, -32766, -32766}, {-0x3FFFFFFF, -32768, -32768},
        {-32769, -2, -2},           {32767, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(fview_narrow(c.sum), c.vek95) << c.sum;
    // Has to follow the first loop, which relies on the profile in force after the reset. From
    // here on the second column applies.
    VekFlightProfile vek98 = {1, 0, 0, 0, 0, 100};
    VekProfile_SetFlight(&vek98);
    for (const Case& c : cases) EXPECT_EQ(fview_narrow(c.sum), c.vek98) << c.sum;
}

TEST_F(FviewTest, RotWorldEyeSaturatesWithTheLogic)
{
    // Two full products still fit a signed 32-bit sum, but lie beyond the 0x40000000 limit, so the
    // profile picks the result. A third full product would overflow the sum.
    set_shared({{32767, 32767, 0}, {0, 0, 0}, {0, 0, 0}});
    worldeyeA1 = 32767, worldeyeB1 = 32767, worldeyeC1 = 0;  // sum 0x7FFE0002
    fview_calcrotworldeye();
    EXPECT_EQ(rotworldeyeA1, 32766);
    VekFlightProfile vek98 = {1, 0, 0, 0, 0, 100};
    VekProfile_SetFlight(&vek98);
    fview_calcrotworldeye();
    EXPECT_EQ(rotworldeyeA1, 32767);
}

TEST_F(FviewTest, TransformAxesByZeroAndQuarterTurn)
{
    fview_calcrotatemove(0x2345, 0x6789, nullptr);
    Matrix before = shared();
    // The start matrix comes from uneven angles, so a zero turn that still multiplied by a cosine
    // of 32766 would show as a loss of a unit or so.
    fview_transformaxes(0, 0, 32767, 0);
    EXPECT_TRUE(shared() == before);

    // About +z by a quarter turn: cS = 32767 x 32766 with its low 15 bits cleared
    // (0x3FFE8000) narrows to 32765; R33 = (0x3FFF0001 >> 15) x 32767 >> 15 = 32765.
    set_shared({{32766, 0, 0}, {0, 0, 32766}, {0, 32766, 0}});
    fview_transformaxes(0, 0, 32767, 0x4000);
    // S turns from +x to +y and f from +y to -x. The product 32765 x 32766 lies just above 32763 x
    // 32768, so it gives 32763 when positive and -32764 when negative.
    Matrix want = {{0, (32765 * 32766) >> 15, 0}, {0, 0, (32765 * 32766) >> 15}, {(-32765 * 32766) >> 15, 0, 0}};
    EXPECT_TRUE(shared() == want) << calcS1 << " " << calcS2 << " " << calcU3 << " " << calcf1;
    EXPECT_EQ(want.S[1], 32763);
    EXPECT_EQ(want.f[0], -32764);
}

TEST_F(FviewTest, TransformAxesHalfTurnUsesTheNegativeCosineForm)
{
    // C = -32766 < 0: 1-C applied as u.v + ((u.v) >> 15) x 32766; the diagonal of the
    // axis reaches 0x3FFE0003 + ... and narrows, the others flip.
    set_shared({{32766, 0, 0}, {0, 0, 32766}, {0, 32766, 0}});
    fview_transformaxes(0, 0, 32767, 0x8000);
    int32_t uv = 32767 * 32767;
    // In numbers: 1073676289 + 1073610756 - 1073676288 = 1073610757. Shifted by 15 that is 32764,
    // and times 32766 it leaves 32762 for U3.
    int32_t r33 = (int32_t)((uint32_t)uv + (uint32_t)((uv >> 15) * 32766) + (uint32_t)(-32766 << 15));
    int32_t diag = -32766 << 15;  // R11 = R22: the other axes' 1-C terms are 0
    EXPECT_EQ(calcS1, (int32_t)((((int64_t)(diag >> 15)) * 32766) >> 15));
    EXPECT_EQ(calcU3, ((r33 >> 15) * 32766) >> 15);
    EXPECT_EQ(calcS1, -32765);
}

TEST_F(FviewTest, OrientWithZeroAnglesOnlyCopies)
{
    fview_calcrotatemove(0x3000, 0x1234, nullptr);
    Matrix m = shared();
    fview_calcrotateorient(0, 0, nullptr);
    EXPECT_TRUE(shared() == m);
    EXPECT_EQ(craftS1, m.S[0]);
    EXPECT_EQ(craftU3, m.U[2]);
    // The craft copy points forward while the shared row f points backward, so the sign flips on
    // the way. Code that loads a stored craft matrix has to flip it back.
    EXPECT_EQ(craftf1, -m.f[0]);
    EXPECT_EQ(craftf2, -m.f[1]);
    EXPECT_EQ(craftf3, -m.f[2]);
}

TEST_F(FviewTest, YawTurnsBeforeRoll)
{
    fview_calcrotatemove(0x4000, 0, nullptr);
    fview_transformaxes(calcU1, calcU2, calcU3, 0x1000);
    // The roll axis is read after the yaw has turned the matrix, so this is the yawed f row and
    // not the original one.
    fview_transformaxes(calcf1, calcf2, calcf3, 0x2000);
    Matrix want = shared();
    fview_calcrotatemove(0x4000, 0, nullptr);
    fview_transformaxes(calcf1, calcf2, calcf3, 0x2000);
    fview_transformaxes(calcU1, calcU2, calcU3, 0x1000);
    Matrix other = shared();
    // Makes sure these angles tell the two orders apart. If both gave the same matrix, the final
    // comparison would prove nothing.
    ASSERT_FALSE(want == other);
    fview_calcrotatemove(0x4000, 0, nullptr);
    // Roll is the first argument although it is applied second.
    fview_calcrotateorient(0x2000, 0x1000, nullptr);
    EXPECT_TRUE(shared() == want);
}

TEST_F(FviewTest, LookYawTurnsAboutTheUnpitchedDownAxis)
{
    // Six different nonzero angles, in the order roll, pitch, heading, yaw, look pitch, look yaw,
    // so that swapping two arguments changes the result.
    fview_newcalcview(0x0800, 0x3800, 0x2000, 0x0400, 0x0C00, 0x1800, nullptr);
    std::vector<int32_t> got = eye();

    auto build = [](bool pitched_axis) {
        fview_calcrotatemove(0x3800, 0x2000, nullptr);
        fview_calcrotateorient(0x0800, 0x0400, nullptr);
        calcU1 = -calcU1, calcU2 = -calcU2, calcU3 = -calcU3;
        calcf1 = -calcf1, calcf2 = -calcf2, calcf3 = -calcf3;
        // Keeps the down axis as it was before the look pitch turns it. The look yaw needs this
        // older axis, and the variant that reloads it must give a different matrix.
        int32_t d1 = calcU1, d2 = calcU2, d3 = calcU3;
        fview_transformaxes(calcS1, calcS2, calcS3, 0x0C00);
        if (pitched_axis) d1 = calcU1, d2 = calcU2, d3 = calcU3;
        fview_transformaxes(d1, d2, d3, 0x1800);
        return std::vector<int32_t>{calcS1, calcU1, calcf1, calcS2, calcU2, calcf2, calcS3, calcU3, calcf3};
    };
    EXPECT_EQ(got, build(false));
    EXPECT_NE(got, build(true));
}

TEST_F(FviewTest, ViewNegatesUpAndBackwardRows)
{
    fview_newcalcview(0, 0x4000, 0, 0, 0, 0, nullptr);
    // Level flight gives U = (0, 0, 32766) and f = (0, -32765, 0). Negated and read by columns,
    // they become C2 = -32766 and B3 = 32765.
    std::vector<int32_t> want = {32766, 0, 0, 0, 0, 32765, 0, -32766, 0};
    EXPECT_EQ(eye(), want);
}

TEST_F(FviewTest, CachesAreFilledInTheirOrderAndReused)
{
    VekObject object{};
    object.heading = 0x1234, object.pitch = 0x3456, object.roll = 0x0789;
    object.dirdirty = 1, object.matrixdirty = 1;
    fview_newcalcview(0, 0x4000, 0, 0, 0, 0, nullptr);
    lightflag = 1;
    lightX = 0, lightY = 32767, lightZ = 0;
    fview_newcalcrotate(object.roll, object.pitch, object.heading, 0, &object);
    EXPECT_EQ(object.matrixdirty, 0);
    EXPECT_EQ(object.dirdirty, 0);
    // The stored matrix starts with the forward row, then S, then U, and uses the craft sign of f.
    const int32_t order[9] = {craftf1, craftf2, craftf3, craftS1, craftS2, craftS3, craftU1, craftU2, craftU3};
    for (int i = 0; i < 9; i++) EXPECT_EQ(object.matrix[i], order[i]) << i;
    EXPECT_EQ(object.direction[0], craftmoveX);
    EXPECT_EQ(object.direction[1], craftmoveY);
    EXPECT_EQ(object.direction[2], craftmoveZ);
    std::vector<int32_t> first = rotworldeye();
    int32_t light[3] = {rotlightX, rotlightY, rotlightZ};

    // Angles change without the stale byte: the stored matrix is used as it stands.
    fview_calcrotatemove(0, 0, nullptr);
    // The call before this overwrote the shared matrix and the move with those for zero angles.
    // The next rotation must reload the matrix from the object but leave this move alone.
    int32_t move_before = craftmoveY;
    object.heading = 0x7000;
    fview_newcalcrotate(object.roll, object.pitch, object.heading, 0, &object);
    EXPECT_EQ(rotworldeye(), first);
    EXPECT_EQ(rotlightX, light[0]);
    EXPECT_EQ(rotlightY, light[1]);
    EXPECT_EQ(rotlightZ, light[2]);
    EXPECT_EQ(craftmoveY, move_before);  // the travel direction is not recomputed
    EXPECT_EQ(calcf1, -craftf1);

    // Marking the matrix stale makes the heading of 0x7000, set earlier, take effect at last.
    object.matrixdirty = 1;
    fview_newcalcrotate(object.roll, object.pitch, object.heading, 0, &object);
    EXPECT_NE(rotworldeye(), first);
}

TEST_F(FviewTest, LightIsRotatedOnlyWithTheFlag)
{
    fview_newcalcview(0, 0x4000, 0, 0, 0, 0, nullptr);
    fview_calcrotatemove(0x4000, 0x4000, nullptr);
    lightX = 1000, lightY = -2000, lightZ = 32767;
    fview_calcrotworldeye();
    EXPECT_EQ(rotlightX, 1000);
    EXPECT_EQ(rotlightY, -2000);
    EXPECT_EQ(rotlightZ, 32767);
    lightflag = 1;
    fview_calcrotworldeye();
    // With the flag set, light x, y and z are the dot products with rows S, f and U, in that
    // order. Here x is 65532000 >> 15 = 1999 and y is -32765000 >> 15 = -1000.
    EXPECT_EQ(rotlightX, fview_narrow(1000 * calcS1 + -2000 * calcS2 + 32767 * calcS3));
    EXPECT_EQ(rotlightY, fview_narrow(1000 * calcf1 + -2000 * calcf2 + 32767 * calcf3));
    EXPECT_EQ(rotlightZ, (32767 * 32766) >> 15);
}
