// Moving components: turns about a component's hinge and fixed-axis turns of the
// object-to-eye matrix, light and eye position, with one saved state to restore.
#include <cstring>

#include "game/flight/pai.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/render/fview.h"
#include "services/vek_profile.h"

int32_t ostreltempA1, ostreltempA2, ostreltempA3, ostreltempB1, ostreltempB2, ostreltempB3, ostreltempC1,
    ostreltempC2, ostreltempC3;
int32_t ostreltemplightX, ostreltemplightY, ostreltemplightZ;
int32_t ostreltempx, ostreltempy, ostreltempz;
uint8_t fview_shapescale;

namespace {

inline int32_t mul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
inline int32_t add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int16_t i16(const uint8_t* p) { return (int16_t)(p[0] | p[1] << 8); }
inline uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

int32_t plain(int32_t v)
{
    if (v >= 0x40000000) return 32766;
    if (v <= -0x40000000) return -32766;
    return v >> 15;
}

// Saturating narrowing of a 64-bit 1.15 sum.
int32_t saturate(int64_t sum)
{
    // The sum is 64-bit, so a far point clamps here instead of wrapping to the other side.
    if (sum > 0x3FFFFFFF) return VekProfile_UsesVek98Logic() ? 32767 : 32766;
    if (sum < -0x3FFFFFFF) return -32766;
    return (int32_t)(sum >> 15);
}

// Rows 0, 1 and 2 are the object's right, backward and up axes; the column is the eye axis. kSaved
// must keep the same layout, because saving and restoring copy index by index.
int32_t* const kRows[3][3] = {{&rotworldeyeA1, &rotworldeyeA2, &rotworldeyeA3},
                              {&rotworldeyeB1, &rotworldeyeB2, &rotworldeyeB3},
                              {&rotworldeyeC1, &rotworldeyeC2, &rotworldeyeC3}};
int32_t* const kSaved[3][3] = {{&ostreltempA1, &ostreltempA2, &ostreltempA3},
                               {&ostreltempB1, &ostreltempB2, &ostreltempB3},
                               {&ostreltempC1, &ostreltempC2, &ostreltempC3}};

// There is one slot. A second turn before fview_restorerotation saves the already turned state
// over the first, and the unturned matrix is lost.
void save_state(void)
{
    for (int r = 0; r < 3; r++)
        for (int j = 0; j < 3; j++) *kSaved[r][j] = *kRows[r][j];
    ostreltemplightX = rotlightX, ostreltemplightY = rotlightY, ostreltemplightZ = rotlightZ;
    ostreltempx = objecteyex, ostreltempy = objecteyey, ostreltempz = objecteyez;
}

// Rows A and C turned by (c, s): A' = A c - C s, C' = A s + C c (or with row B).
void turn_rows(int first, int second, uint16_t angle)
{
    // Reads the saved rows and writes the live ones, so the first result cannot disturb the
    // second. A quarter turn (c = 0, s = 1) gives first = -second and second = old first.
    int32_t c = trig2_getsignedcos(angle), s = trig2_getsignedsin(angle);
    for (int j = 0; j < 3; j++) {
        int32_t a = *kSaved[first][j], b = *kSaved[second][j];
        *kRows[first][j] = plain(add(mul(a, c), -mul(b, s)));
        *kRows[second][j] = plain(add(mul(a, s), mul(b, c)));
    }
}

}  // namespace

// Turning a model point v about pivot p gives R v + (p - R p). The constant part, t, goes into the
// eye position and R into the matrix, so the component's vertices need no extra step of their own.
void fview_componentrotation(uint16_t angle, const uint8_t* component)
{
    save_state();
    int32_t p[3], k[3];
    if (mission.training) {
        // This pivot lies on the turning axis itself, so t comes to nothing beyond rounding.
        k[0] = 0, k[1] = 32767, k[2] = 0;
        p[0] = 0, p[1] = -(i16(component + 18) >> 1), p[2] = 0;
    } else {
        const uint8_t* hinge = component + u16(component + 50);
        for (int i = 0; i < 3; i++) {
            int32_t v = i16(hinge + 2 * i);
            // A stored 100 becomes 50 at scale 0, 100 at scale 1 and 400 at scale 3.
            p[i] = fview_shapescale ? (int32_t)((uint32_t)v << (fview_shapescale - 1)) : v >> 1;
            k[i] = i16(hinge + 6 + 2 * i);
        }
    }
    int32_t R[3][3];
    fview_hingematrix(k[0], k[1], k[2], angle, R);
    int64_t t[3];
    for (int i = 0; i < 3; i++) {
        int64_t rp = 0;
        for (int j = 0; j < 3; j++) rp += ((int64_t)R[i][j] * p[j]) >> 15;
        t[i] = p[i] - rp;
    }
    int32_t* eye[3] = {&objecteyex, &objecteyey, &objecteyez};
    for (int j = 0; j < 3; j++) {
        // t is in model axes, so the saved rows carry it into eye coordinates.
        int64_t d = 0;
        for (int r = 0; r < 3; r++) d += (t[r] * *kSaved[r][j]) >> 15;
        *eye[j] = add(*eye[j], (int32_t)d);
    }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            int32_t sum = 0;
            // R is read with its indices swapped: row i is where the turn takes model axis i.
            for (int r = 0; r < 3; r++) sum = add(sum, mul(R[r][i], *kSaved[r][j]));
            *kRows[i][j] = fview_narrow(sum);
        }
    const int32_t l[3] = {ostreltemplightX, ostreltemplightY, ostreltemplightZ};
    int32_t* light[3] = {&rotlightX, &rotlightY, &rotlightZ};
    for (int i = 0; i < 3; i++) {
        int32_t sum = 0;
        // The light gets the inverse turn, so an unturned normal has the same dot product with it
        // as the turned normal had with the old light.
        for (int r = 0; r < 3; r++) sum = add(sum, mul(R[r][i], l[r]));
        *light[i] = fview_narrow(sum);
    }
}

void fview_restorerotation(void)
{
    for (int r = 0; r < 3; r++)
        for (int j = 0; j < 3; j++) *kRows[r][j] = *kSaved[r][j];
    rotlightX = ostreltemplightX, rotlightY = ostreltemplightY, rotlightZ = ostreltemplightZ;
    objecteyex = ostreltempx, objecteyey = ostreltempy, objecteyez = ostreltempz;
}

// Uses no saved state. The pivot is halved whatever fview_shapescale holds, so the point must be
// given at scale 0.
int32_t fview_comprotatepoint(uint16_t angle, const uint8_t* component, int32_t x, int32_t y, int32_t z)
{
    const uint8_t* hinge = component + u16(component + 50);
    int32_t p[3], k[3];
    for (int i = 0; i < 3; i++) p[i] = i16(hinge + 2 * i) >> 1, k[i] = i16(hinge + 6 + 2 * i);
    int32_t R[3][3];
    fview_hingematrix(k[0], k[1], k[2], angle, R);
    const int64_t d[3] = {(int64_t)x - p[0], (int64_t)y - p[1], (int64_t)z - p[2]};
    int32_t out[3];
    for (int i = 0; i < 3; i++) {
        int64_t sum = 0;
        for (int j = 0; j < 3; j++) sum += R[i][j] * d[j];
        out[i] = add(saturate(sum), p[i]);
    }
    rotatedx = out[0], rotatedy = out[1], rotatedz = out[2];
    return rotatedz;
}

void fview_ostrelrotation(uint16_t angle)
{
    save_state();
    // The backward axis stays fixed, and the light and eye position keep their values.
    turn_rows(0, 2, angle);
}

void fview_corvettegunrotation(uint16_t angle)
{
    save_state();
    turn_rows(0, 1, angle);
}

// Shifts the eye position by a along the saved right axis and b along the saved up axis. Kind 5
// stops there; kind 4 then turns the rows by twice the angle, other kinds by the angle itself.
void fview_pellorrotation(uint16_t angle, int32_t kind)
{
    save_state();
    int32_t a, b;
    if (angle == 0x4000) {
        // The general formulas below at a quarter turn. For kind 5, t = -50 - 42 = -92 and u = 42
        // - 220 = -178, so a = u = -178 and b = 92 + 170 = 262.
        a = kind == 5 ? -178 : kind == 4 ? -178 : -170;
        b = kind == 5 ? 262 : kind == 4 ? 78 : 170;
    } else {
        int32_t c = trig2_getsignedcos(angle), s = trig2_getsignedsin(angle);
        int32_t t = 0, u = -170;
        if (kind == 5 || kind == 4) {
            t = kind == 5 ? ((c * 42 - s * 50) >> 15) - 42 : ((s * 50 - c * 42) >> 15) + 42;
            u = ((c * 50 + s * 42) >> 15) - 220;
        }
        a = (c * t + s * u) >> 15;
        b = ((-s * t + c * u) >> 15) + 170;
    }
    objecteyex = add(objecteyex, fview_narrow(add(mul(a, ostreltempA1), mul(b, ostreltempC1))));
    objecteyey = add(objecteyey, fview_narrow(add(mul(a, ostreltempA2), mul(b, ostreltempC2))));
    objecteyez = add(objecteyez, fview_narrow(add(mul(a, ostreltempA3), mul(b, ostreltempC3))));
    if (kind == 5) return;
    if (angle == 0x4000) {
        for (int j = 0; j < 3; j++) {
            int32_t A = *kSaved[0][j], C = *kSaved[2][j];
            // A half turn for kind 4 and a quarter turn otherwise, done by swaps and signs so that
            // no precision is lost.
            if (kind == 4)
                *kRows[0][j] = -A, *kRows[2][j] = -C;
            else
                *kRows[0][j] = -C, *kRows[2][j] = A;
        }
        return;
    }
    turn_rows(0, 2, kind == 4 ? (uint16_t)(angle * 2) : angle);
}

void fview_resetcomponents(void)
{
    for (int r = 0; r < 3; r++)
        for (int j = 0; j < 3; j++) *kSaved[r][j] = 0;
    ostreltemplightX = ostreltemplightY = ostreltemplightZ = 0;
    ostreltempx = ostreltempy = ostreltempz = 0;
    rotatedx = rotatedy = rotatedz = 0;
    fview_shapescale = 0;
}
