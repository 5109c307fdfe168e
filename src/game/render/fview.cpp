/*
 * Builds orientations as three fixed-point axis rows and combines them into the rotation that
 * carries model points into eye space. The view comes first: heading and pitch give unrolled rows,
 * yaw and roll turn them, and the look angles finish the eye matrix. A drawn object then goes
 * through the same build, or reloads its cached matrix, and is multiplied with that eye matrix.
 * The steps work in place on shared globals, so one build must be finished and used before the
 * next starts.
 */
#include "game/render/fview.h"

#include "game/flight/trig2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "services/vek_profile.h"

int32_t calcS1, calcS2, calcS3, calcU1, calcU2, calcU3, calcf1, calcf2, calcf3;
int32_t craftS1, craftS2, craftS3, craftU1, craftU2, craftU3, craftf1, craftf2, craftf3;
int32_t craftmoveX, craftmoveY, craftmoveZ;
int32_t worldeyeA1, worldeyeA2, worldeyeA3, worldeyeB1, worldeyeB2, worldeyeB3, worldeyeC1, worldeyeC2,
    worldeyeC3;
int32_t rotworldeyeA1, rotworldeyeA2, rotworldeyeA3, rotworldeyeB1, rotworldeyeB2, rotworldeyeB3,
    rotworldeyeC1, rotworldeyeC2, rotworldeyeC3;
int32_t rotlightX, rotlightY, rotlightZ;
uint8_t lightflag;

namespace {

// 32-bit products and sums wrap as the fixed-point code always has.
inline int32_t mul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
inline int32_t add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

int32_t dot(int32_t a1, int32_t a2, int32_t a3, int32_t b1, int32_t b2, int32_t b3)
{
    // A partial sum of three products can wrap, yet the final sum is right as long as it fits 32
    // bits itself, as it does for unit vectors.
    return fview_narrow(add(add(mul(a1, b1), mul(a2, b2)), mul(a3, b3)));
}

// Narrowing of a rotation element: the upper bound is 32766 on both logics.
int32_t narrow_element(int32_t v)
{
    if (v >= 0x40000000) return 32766;
    if (v <= -0x40000000) return -32766;
    return v >> 15;
}

// Publishes the finished rows and refills the object's cache. The order forward, S, U and the sign
// flip of f must match how fview_newcalcrotate reads the cache, and clearing matrixdirty lets it
// do so.
void store_orientation(VekObject* object)
{
    craftS1 = calcS1, craftS2 = calcS2, craftS3 = calcS3;
    craftU1 = calcU1, craftU2 = calcU2, craftU3 = calcU3;
    craftf1 = -calcf1, craftf2 = -calcf2, craftf3 = -calcf3;
    if (!object) return;
    const int32_t rows[9] = {craftf1, craftf2, craftf3, craftS1, craftS2, craftS3, craftU1, craftU2, craftU3};
    for (int i = 0; i < 9; i++) object->matrix[i] = (int16_t)rows[i];
    object->matrixdirty = 0;
}

} // namespace

int32_t fview_narrow(int32_t sum)
{
    // The largest sum that passes, 0x3FFFFFFF, shifts to 32767, so without the VEK98 logic a
    // saturated sum ends one below it. The lowest that passes gives -32768.
    if (sum > 0x3FFFFFFF) return VekProfile_UsesVek98Logic() ? 32767 : 32766;
    if (sum < -0x3FFFFFFF) return -32766;
    return sum >> 15;
}

void fview_calcrotatemove(uint16_t pitch, uint16_t heading, VekObject* object)
{
    int32_t cH = trig2_getsignedcos((uint16_t)-heading);
    int32_t sH = trig2_getsignedsin((uint16_t)-heading);
    // Level flight, pitch 0x4000, makes p 0x8000, with cosine -1 and sine 0. At heading 0 the
    // backward row is then (0, -1, 0), the up row (0, 0, 1) and the travel direction (0, 1, 0).
    uint16_t p = (uint16_t)(-0x4000 - pitch);
    int32_t cP = trig2_getsignedcos(p);
    int32_t sP = trig2_getsignedsin(p);
    calcS1 = cH;
    calcS2 = sH;
    calcS3 = 0;
    calcf1 = (-sH * cP) >> 15;
    calcf2 = (cH * cP) >> 15;
    calcf3 = sP;
    // The shift rounds down, so negating after it differs from negating before: a product of 1
    // gives 0 here, while -1 shifted gives -1.
    calcU1 = -((sH * sP) >> 15);
    calcU2 = -((-cH * sP) >> 15);
    calcU3 = -cP;
    craftmoveX = -calcf1;
    craftmoveY = -calcf2;
    craftmoveZ = -sP;
    if (object) {
        object->direction[0] = (int16_t)craftmoveX;
        object->direction[1] = (int16_t)craftmoveY;
        object->direction[2] = (int16_t)craftmoveZ;
        object->dirdirty = 0;
    }
}

// Rotation by axis and angle: cosine on the diagonal, (1 - cosine) times the axis products, and
// sine times the axis with opposite signs across the diagonal. Terms are summed with 30 fraction
// bits and narrowed last.
void fview_hingematrix(int32_t a, int32_t b, int32_t c, uint16_t angle, int32_t R[3][3])
{
    int32_t C = trig2_getsignedcos(angle);
    int32_t S = trig2_getsignedsin(angle);
    // The mask rounds the sine term down to a whole 1.15 step before the sum: 40000 becomes 32768
    // and -1 becomes -32768.
    auto sine = [&](int32_t k) { return (int32_t)((uint32_t)mul(k, S) & 0xFFFF8000u); };
    auto one_minus = [&](int32_t u, int32_t v) {
        int32_t uv = mul(u, v);
        if (C >= 0) return mul(uv >> 15, 32767 - C);
        return add(uv, mul(uv >> 15, -C));
    };
    int32_t aS = sine(a), bS = sine(b), cS = sine(c);
    int32_t diag = (int32_t)((uint32_t)C << 15);
    int32_t ab = one_minus(a, b), ac = one_minus(a, c), bc = one_minus(b, c);
    R[0][0] = narrow_element(add(one_minus(a, a), diag));
    R[1][1] = narrow_element(add(one_minus(b, b), diag));
    R[2][2] = narrow_element(add(one_minus(c, c), diag));
    R[0][1] = narrow_element(add(ab, -cS)), R[1][0] = narrow_element(add(ab, cS));
    R[0][2] = narrow_element(add(ac, bS)), R[2][0] = narrow_element(add(ac, -bS));
    R[1][2] = narrow_element(add(bc, -aS)), R[2][1] = narrow_element(add(bc, aS));
}

void fview_transformaxes(int32_t a, int32_t b, int32_t c, uint16_t angle)
{
    if (angle == 0) return;
    int32_t R[3][3];
    fview_hingematrix(a, b, c, angle, R);
    const int32_t R11 = R[0][0], R12 = R[0][1], R13 = R[0][2], R21 = R[1][0], R22 = R[1][1], R23 = R[1][2],
                  R31 = R[2][0], R32 = R[2][1], R33 = R[2][2];
    int32_t* rows[3][3] = {{&calcS1, &calcS2, &calcS3}, {&calcU1, &calcU2, &calcU3}, {&calcf1, &calcf2, &calcf3}};
    for (auto& row : rows) {
        // The old row is read out first, because writing its first element would spoil the other
        // two products. The axis may be one of these rows, since it came by value and R is already
        // finished.
        int32_t x = *row[0], y = *row[1], z = *row[2];
        *row[0] = dot(R11, R12, R13, x, y, z);
        *row[1] = dot(R21, R22, R23, x, y, z);
        *row[2] = dot(R31, R32, R33, x, y, z);
    }
}

void fview_calcrotateorient(uint16_t roll, uint16_t yaw, VekObject* object)
{
    // Yaw comes first, so the roll turns about the backward row as yaw left it; swapping them
    // gives another orientation.
    if (yaw != 0) fview_transformaxes(calcU1, calcU2, calcU3, yaw);
    if (roll != 0) fview_transformaxes(calcf1, calcf2, calcf3, roll);
    store_orientation(object);
}

void fview_newcalcview(uint16_t roll, uint16_t pitch, uint16_t heading, uint16_t yaw, uint16_t look_pitch,
                       uint16_t look_yaw, VekObject* object)
{
    fview_calcrotatemove(pitch, heading, object);
    fview_calcrotateorient(roll, yaw, object);
    // The object's cache was filled just above, so these sign flips and the look turns do not
    // reach it.
    calcU1 = -calcU1, calcU2 = -calcU2, calcU3 = -calcU3;
    calcf1 = -calcf1, calcf2 = -calcf2, calcf3 = -calcf3;
    // Copied out now because the look pitch turn overwrites the U row.
    int32_t down1 = calcU1, down2 = calcU2, down3 = calcU3;
    if (look_pitch != 0) fview_transformaxes(calcS1, calcS2, calcS3, look_pitch);
    if (look_yaw != 0) fview_transformaxes(down1, down2, down3, look_yaw);
    worldeyeA1 = calcS1, worldeyeB1 = calcS2, worldeyeC1 = calcS3;
    worldeyeA2 = calcU1, worldeyeB2 = calcU2, worldeyeC2 = calcU3;
    worldeyeA3 = calcf1, worldeyeB3 = calcf2, worldeyeC3 = calcf3;
}

void fview_newcalcrotate(uint16_t roll, uint16_t pitch, uint16_t heading, uint16_t yaw, VekObject* object)
{
    // The cached path ignores the angles and leaves craftmove and the object's direction as they
    // were, so whoever changes an object's angles must also set matrixdirty.
    if (!object || object->matrixdirty != 0) {
        fview_calcrotatemove(pitch, heading, object);
        fview_calcrotateorient(roll, yaw, object);
    } else {
        const int16_t* m = object->matrix;
        craftf1 = m[0], craftf2 = m[1], craftf3 = m[2];
        craftS1 = m[3], craftS2 = m[4], craftS3 = m[5];
        craftU1 = m[6], craftU2 = m[7], craftU3 = m[8];
        calcS1 = craftS1, calcS2 = craftS2, calcS3 = craftS3;
        calcU1 = craftU1, calcU2 = craftU2, calcU3 = craftU3;
        calcf1 = -craftf1, calcf2 = -craftf2, calcf3 = -craftf3;
    }
    fview_calcrotworldeye();
}

// The eye matrix of the view must already be in place. The order S, f, U gives rows A, B, C, and
// the light's x, y, z below follow the same order, so it can be compared with unturned model
// normals.
void fview_calcrotworldeye(void)
{
    rotworldeyeA1 = dot(calcS1, calcS2, calcS3, worldeyeA1, worldeyeB1, worldeyeC1);
    rotworldeyeA2 = dot(calcS1, calcS2, calcS3, worldeyeA2, worldeyeB2, worldeyeC2);
    rotworldeyeA3 = dot(calcS1, calcS2, calcS3, worldeyeA3, worldeyeB3, worldeyeC3);
    rotworldeyeB1 = dot(calcf1, calcf2, calcf3, worldeyeA1, worldeyeB1, worldeyeC1);
    rotworldeyeB2 = dot(calcf1, calcf2, calcf3, worldeyeA2, worldeyeB2, worldeyeC2);
    rotworldeyeB3 = dot(calcf1, calcf2, calcf3, worldeyeA3, worldeyeB3, worldeyeC3);
    rotworldeyeC1 = dot(calcU1, calcU2, calcU3, worldeyeA1, worldeyeB1, worldeyeC1);
    rotworldeyeC2 = dot(calcU1, calcU2, calcU3, worldeyeA2, worldeyeB2, worldeyeC2);
    rotworldeyeC3 = dot(calcU1, calcU2, calcU3, worldeyeA3, worldeyeB3, worldeyeC3);
    if (lightflag) {
        rotlightX = dot(lightX, lightY, lightZ, calcS1, calcS2, calcS3);
        rotlightY = dot(lightX, lightY, lightZ, calcf1, calcf2, calcf3);
        rotlightZ = dot(lightX, lightY, lightZ, calcU1, calcU2, calcU3);
    } else {
        rotlightX = lightX, rotlightY = lightY, rotlightZ = lightZ;
    }
}

void fview_reset(void)
{
    int32_t* all[] = {&calcS1, &calcS2, &calcS3, &calcU1, &calcU2, &calcU3, &calcf1, &calcf2, &calcf3,
                      &craftS1, &craftS2, &craftS3, &craftU1, &craftU2, &craftU3, &craftf1, &craftf2, &craftf3,
                      &craftmoveX, &craftmoveY, &craftmoveZ, &worldeyeA1, &worldeyeA2, &worldeyeA3,
                      &worldeyeB1, &worldeyeB2, &worldeyeB3, &worldeyeC1, &worldeyeC2, &worldeyeC3,
                      &rotworldeyeA1, &rotworldeyeA2, &rotworldeyeA3, &rotworldeyeB1, &rotworldeyeB2,
                      &rotworldeyeB3, &rotworldeyeC1, &rotworldeyeC2, &rotworldeyeC3, &rotlightX, &rotlightY,
                      &rotlightZ};
    for (int32_t* v : all) *v = 0;
    lightflag = 0;
    fview_resetcomponents();
}
