/*
 * Integer sines, arctangents, arccosines and polar conversions, built on three constant tables.
 * Signs are taken off first, the tables work on magnitudes, and the sign or quadrant is put back
 * at the end. An arctangent divides the shorter leg by the longer, and trig2_calcarctan leaves the
 * longer leg in trig2_divisorhilo, from which arctan_distance grows the hypotenuse. trig2_ctop
 * chains two such steps, plane then height, and trig2_movexyz goes the other way with sines.
 * Because results pass through module variables, a distance must be taken before the next
 * arctangent overwrites them.
 */
#include "game/flight/trig2.h"

#include "game/flight/vek_wrap.h"

// Entry i is the integer nearest 65536 x sin(i x pi / 512), except 255 and 257 (65533)
// and 256 (65534).
const uint16_t sintable[TRIG2_SINE_ENTRIES] = {
    0, 402, 804, 1206, 1608, 2010, 2412, 2814, 3216, 3617, 4019, 4420, 4821, 5222, 5623, 6023,
    6424, 6824, 7224, 7623, 8022, 8421, 8820, 9218, 9616, 10014, 10411, 10808, 11204, 11600, 11996, 12391,
    12785, 13180, 13573, 13966, 14359, 14751, 15143, 15534, 15924, 16314, 16703, 17091, 17479, 17867, 18253, 18639,
    19024, 19409, 19792, 20175, 20557, 20939, 21320, 21699, 22078, 22457, 22834, 23210, 23586, 23961, 24335, 24708,
    25080, 25451, 25821, 26190, 26558, 26925, 27291, 27656, 28020, 28383, 28745, 29106, 29466, 29824, 30182, 30538,
    30893, 31248, 31600, 31952, 32303, 32652, 33000, 33347, 33692, 34037, 34380, 34721, 35062, 35401, 35738, 36075,
    36410, 36744, 37076, 37407, 37736, 38064, 38391, 38716, 39040, 39362, 39683, 40002, 40320, 40636, 40951, 41264,
    41576, 41886, 42194, 42501, 42806, 43110, 43412, 43713, 44011, 44308, 44604, 44898, 45190, 45480, 45769, 46056,
    46341, 46624, 46906, 47186, 47464, 47741, 48015, 48288, 48559, 48828, 49095, 49361, 49624, 49886, 50146, 50404,
    50660, 50914, 51166, 51417, 51665, 51911, 52156, 52398, 52639, 52878, 53114, 53349, 53581, 53812, 54040, 54267,
    54491, 54714, 54934, 55152, 55368, 55582, 55794, 56004, 56212, 56418, 56621, 56823, 57022, 57219, 57414, 57607,
    57798, 57986, 58172, 58356, 58538, 58718, 58896, 59071, 59244, 59415, 59583, 59750, 59914, 60075, 60235, 60392,
    60547, 60700, 60851, 60999, 61145, 61288, 61429, 61568, 61705, 61839, 61971, 62101, 62228, 62353, 62476, 62596,
    62714, 62830, 62943, 63054, 63162, 63268, 63372, 63473, 63572, 63668, 63763, 63854, 63944, 64031, 64115, 64197,
    64277, 64354, 64429, 64501, 64571, 64639, 64704, 64766, 64827, 64884, 64940, 64993, 65043, 65091, 65137, 65180,
    65220, 65259, 65294, 65328, 65358, 65387, 65413, 65436, 65457, 65476, 65492, 65505, 65516, 65525, 65531, 65533,
    65534, 65533, 65531, 65525, 65516, 65505, 65492, 65476, 65457, 65436, 65413, 65387, 65358, 65328, 65294, 65259,
    65220, 65180, 65137, 65091, 65043, 64993, 64940, 64884, 64827, 64766, 64704, 64639, 64571, 64501, 64429, 64354,
    64277, 64197, 64115, 64031, 63944, 63854, 63763, 63668, 63572, 63473, 63372, 63268, 63162, 63054, 62943, 62830,
    62714, 62596, 62476, 62353, 62228, 62101, 61971, 61839, 61705, 61568, 61429, 61288, 61145, 60999, 60851, 60700,
    60547, 60392, 60235, 60075, 59914, 59750, 59583, 59415, 59244, 59071, 58896, 58718, 58538, 58356, 58172, 57986,
    57798, 57607, 57414, 57219, 57022, 56823, 56621, 56418, 56212, 56004, 55794, 55582, 55368, 55152, 54934, 54714,
    54491, 54267, 54040, 53812, 53581, 53349, 53114, 52878, 52639, 52398, 52156, 51911, 51665, 51417, 51166, 50914,
    50660, 50404, 50146, 49886, 49624, 49361, 49095, 48828, 48559, 48288, 48015, 47741, 47464, 47186, 46906, 46624,
    46341, 46056, 45769, 45480, 45190, 44898, 44604, 44308, 44011, 43713, 43412, 43110, 42806, 42501, 42194, 41886,
    41576, 41264, 40951, 40636, 40320, 40002, 39683, 39362, 39040, 38716, 38391, 38064, 37736, 37407, 37076, 36744,
    36410, 36075, 35738, 35401, 35062, 34721, 34380, 34037, 33692, 33347, 33000, 32652, 32303, 31952, 31600, 31248,
    30893, 30538, 30182, 29824, 29466, 29106, 28745, 28383, 28020, 27656, 27291, 26925, 26558, 26190, 25821, 25451,
    25080, 24708, 24335, 23961, 23586, 23210, 22834, 22457, 22078, 21699, 21320, 20939, 20557, 20175, 19792, 19409,
    19024, 18639, 18253, 17867, 17479, 17091, 16703, 16314, 15924, 15534, 15143, 14751, 14359, 13966, 13573, 13180,
    12785, 12391, 11996, 11600, 11204, 10808, 10411, 10014, 9616, 9218, 8820, 8421, 8022, 7623, 7224, 6824,
    6424, 6023, 5623, 5222, 4821, 4420, 4019, 3617, 3216, 2814, 2412, 2010, 1608, 1206, 804, 402,
    0,};

// Entry i is the nearest angle unit of arctan(i / 256), except 65, 92, 93, 136, 151,
// 168, 174, 206, 223, 230 and 253, which hold one less.
const uint16_t arctantable[TRIG2_ARCTAN_ENTRIES] = {
    0, 41, 81, 122, 163, 204, 244, 285, 326, 367, 407, 448, 489, 529, 570, 610,
    651, 692, 732, 773, 813, 854, 894, 935, 975, 1015, 1056, 1096, 1136, 1177, 1217, 1257,
    1297, 1337, 1377, 1417, 1457, 1497, 1537, 1577, 1617, 1656, 1696, 1736, 1775, 1815, 1854, 1894,
    1933, 1973, 2012, 2051, 2090, 2129, 2168, 2207, 2246, 2285, 2324, 2363, 2401, 2440, 2478, 2517,
    2555, 2593, 2632, 2670, 2708, 2746, 2784, 2822, 2860, 2897, 2935, 2973, 3010, 3047, 3085, 3122,
    3159, 3196, 3233, 3270, 3307, 3344, 3380, 3417, 3453, 3490, 3526, 3562, 3598, 3634, 3670, 3706,
    3742, 3778, 3813, 3849, 3884, 3920, 3955, 3990, 4025, 4060, 4095, 4129, 4164, 4199, 4233, 4267,
    4302, 4336, 4370, 4404, 4438, 4471, 4505, 4539, 4572, 4605, 4639, 4672, 4705, 4738, 4771, 4803,
    4836, 4869, 4901, 4933, 4966, 4998, 5030, 5062, 5093, 5125, 5157, 5188, 5220, 5251, 5282, 5313,
    5344, 5375, 5406, 5437, 5467, 5498, 5528, 5558, 5589, 5619, 5649, 5679, 5708, 5738, 5768, 5797,
    5826, 5856, 5885, 5914, 5943, 5972, 6000, 6029, 6057, 6086, 6114, 6142, 6171, 6199, 6226, 6254,
    6282, 6310, 6337, 6365, 6392, 6419, 6446, 6473, 6500, 6527, 6554, 6580, 6607, 6633, 6660, 6686,
    6712, 6738, 6764, 6790, 6815, 6841, 6867, 6892, 6917, 6943, 6968, 6993, 7018, 7043, 7067, 7092,
    7117, 7141, 7166, 7190, 7214, 7238, 7262, 7286, 7310, 7334, 7358, 7381, 7405, 7428, 7451, 7474,
    7498, 7521, 7544, 7566, 7589, 7612, 7634, 7657, 7679, 7702, 7724, 7746, 7768, 7790, 7812, 7834,
    7856, 7877, 7899, 7920, 7942, 7963, 7984, 8005, 8026, 8047, 8068, 8089, 8110, 8130, 8151, 8172,
    8192, 8192,};

// Read without interpolation. A quotient index stops at 255, so entry 256 serves only legs of
// equal length.
const uint16_t squarerootable[TRIG2_SQUAREROOT_ENTRIES] = {
    0, 0, 2, 4, 8, 12, 18, 24, 32, 40, 50, 60, 72, 84, 98, 112,
    128, 144, 162, 180, 200, 220, 242, 264, 287, 312, 337, 363, 391, 419, 448, 479,
    510, 542, 575, 610, 645, 681, 718, 756, 795, 835, 876, 918, 961, 1005, 1050, 1095,
    1142, 1190, 1238, 1288, 1338, 1390, 1442, 1495, 1550, 1605, 1661, 1718, 1776, 1835, 1895, 1955,
    2017, 2079, 2143, 2207, 2273, 2339, 2406, 2474, 2543, 2612, 2683, 2755, 2827, 2900, 2974, 3049,
    3125, 3202, 3280, 3358, 3438, 3518, 3599, 3681, 3764, 3847, 3932, 4017, 4103, 4190, 4278, 4367,
    4456, 4547, 4638, 4730, 4822, 4916, 5010, 5105, 5201, 5298, 5396, 5494, 5593, 5693, 5794, 5895,
    5997, 6100, 6204, 6309, 6414, 6520, 6627, 6734, 6843, 6952, 7061, 7172, 7283, 7395, 7508, 7621,
    7735, 7850, 7966, 8082, 8199, 8317, 8435, 8554, 8674, 8794, 8915, 9037, 9160, 9283, 9407, 9531,
    9656, 9782, 9909, 10036, 10164, 10292, 10421, 10551, 10681, 10812, 10944, 11076, 11209, 11343, 11477, 11612,
    11747, 11883, 12019, 12157, 12294, 12433, 12572, 12711, 12852, 12992, 13134, 13276, 13418, 13561, 13705, 13849,
    13994, 14139, 14285, 14431, 14578, 14726, 14874, 15022, 15171, 15321, 15471, 15622, 15773, 15925, 16077, 16230,
    16384, 16537, 16692, 16847, 17002, 17158, 17314, 17471, 17629, 17786, 17945, 18104, 18263, 18423, 18583, 18744,
    18905, 19066, 19229, 19391, 19554, 19718, 19882, 20046, 20211, 20376, 20542, 20708, 20875, 21042, 21209, 21377,
    21546, 21714, 21884, 22053, 22223, 22394, 22565, 22736, 22908, 23080, 23252, 23425, 23599, 23772, 23946, 24121,
    24296, 24471, 24647, 24823, 24999, 25176, 25353, 25531, 25709, 25887, 26066, 26245, 26424, 26604, 26784, 26964,
    27146,
};

uint16_t trig2_xyangle;
uint16_t trig2_zangle;
// Within trig2_ctop this holds the plane angle first and ends as the angle between the plane and
// the input vector.
uint16_t trig2_angleplane;
int32_t trig2_polardistance;
int32_t trig2_divisorhilo;
// trig2_arctan sets only the x and y signs, trig2_ctop sets all three, and trig2_calcarctan leaves
// them alone.
int16_t trig2_signx, trig2_signy, trig2_signz;
int16_t trig2_signswap;
// trig2_ctop leaves the magnitudes of its inputs here, while trig2_movexyz leaves signed
// components.
int32_t trig2_xoffset, trig2_yoffset, trig2_zoffset;
int32_t trig2_rho;
// Measured from +x toward +y, unlike a heading, which runs from +y toward +x; each is 0x4000 minus
// the other.
uint16_t trig2_theta;
int16_t trig2_phi;
int32_t trig2_xmovedist, trig2_ymovedist, trig2_zmovedist;

namespace {

// Takes the entry at or below the angle: the low 6 bits are dropped, so 64 neighbouring angles
// share one value. The mask also drops bit 15, so the caller must supply the sign of the second
// half turn.
uint32_t table_sine(uint32_t a) { return sintable[(a >> 6) & 511]; }

// The arctangent of the leg ratio small / large (small < large): only bits 0-15 of the
// quotient are used, so a quotient of 65536 or more wraps to a small index.
uint16_t leg_ratio_arctan(uint32_t small, uint32_t large, uint16_t* index)
{
    // Each form approximates small x 65536 / large within 32 bits. Legs under 0x10000 can be
    // shifted by the full 16 bits; a longer large leg gives up low bits of the divisor instead. As
    // small is less than large, large is not zero here.
    uint32_t q;
    if (large > 0xFFFFFFu) {
        q = small / (large >> 16);
    } else if (large < 0x10000u) {
        q = (small << 16) / large;
    } else {
        q = (small << 8) / (large >> 8);
    }
    // The high byte of the quotient picks the table entry and the low byte interpolates toward the
    // next. For legs 1 and 3 the quotient is 21845, so both bytes are 85: entry 3344 plus 36 x 85
    // / 256 gives 3355.
    uint32_t i = (q >> 8) & 0xFF;
    uint32_t f = q & 0xFF;
    uint32_t step = (uint32_t)(arctantable[i + 1] - arctantable[i]) & 0xFFFF;
    if (index) *index = (uint16_t)i;
    return (uint16_t)(arctantable[i] + ((step * (f << 8)) >> 16));
}

// The hypotenuse after trig2_calcarctan: the longer leg grown by its table factor.
uint32_t arctan_distance(uint16_t index)
{
    // Depends on trig2_divisorhilo from the same arctangent that gave the index. Legs 3 and 4 give
    // index 192 and factor 16384, a quarter, so 4 grows to 5.
    uint32_t d = (uint32_t)trig2_divisorhilo;
    uint32_t t = squarerootable[index];
    // The leg is multiplied in two 16-bit halves so that neither product overflows 32 bits; only
    // the low half needs rounding.
    return d + (d >> 16) * t + (((d & 0xFFFF) * t + 0x8000) >> 16);
}

// Value times table sine rounded to nearest, the shared step of trig2_movexyz.
uint32_t scaled_sine(uint32_t a, uint32_t v) { return (table_sine(a) * v + 0x8000) >> 16; }

} // namespace

// Interpolates between two entries. The index is at most 511, so the read of i + 1 ends at the
// table's last entry, 512. Angle 0x2020 lies halfway between 46341 and 46624 and gives 46482.
uint16_t trig2_getsine(uint16_t a)
{
    uint32_t i = ((uint32_t)a >> 6) & 511;
    uint32_t f = ((uint32_t)a & 63) << 10;
    uint32_t s0 = sintable[i];
    uint32_t s1 = sintable[i + 1];
    // The table falls after a quarter turn, so the unsigned difference is taken in whichever order
    // keeps it from going negative.
    if (s1 >= s0) return (uint16_t)(s0 + (((s1 - s0) * f) >> 16));
    return (uint16_t)(s0 - (((s0 - s1) * f) >> 16));
}

uint16_t trig2_calcsineofangle(uint16_t a) { return trig2_getsine(a); }

// The sum wraps at a full turn. The result is a magnitude, so a cosine that is negative loses its
// sign here; trig2_getsignedcos keeps it.
uint16_t trig2_getcosine(uint16_t a) { return trig2_getsine(vek_u16(a + 0x4000)); }

int16_t trig2_getsignedsin(uint16_t a)
{
    uint32_t v = trig2_getsine(a);
    // Halved, with the low bit kept only when the magnitude's own low bit is set.
    uint32_t h = (v >> 1) & (v | 0xFFFFFFFEu);
    // The largest magnitude, 65534, halves to 32767 and loses its low bit, which gives the limit
    // of 32766.
    return (a & 0x8000) ? vek_s16(-(int64_t)h) : vek_s16(h);
}

int16_t trig2_getsignedcos(uint16_t a) { return trig2_getsignedsin(vek_u16(a + 0x4000)); }

int16_t trig2_sinewordmult(int16_t v, uint16_t a)
{
    uint32_t m = (uint32_t)(v < 0 ? -(int32_t)v : v) & 0xFFFF;
    // The rounding half is added before the sign is applied, so results are not symmetric about
    // zero: v = 1 gives 1 at angle 0x4000 but -2 at 0xC000.
    uint32_t p = table_sine(a) * m + 0x8000u;
    if (((uint16_t)v ^ a) & 0x8000) p = 0u - p;
    return vek_s16(p >> 16);
}

int16_t trig2_cosinewordmult(int16_t v, uint16_t a) { return trig2_sinewordmult(v, vek_u16(a + 0x4000)); }

int32_t trig2_sinedwordmult(int32_t v, uint16_t a)
{
    uint32_t s = table_sine(a);
    uint32_t m = vek_abs32(v);
    // Multiplied by halves to stay in 32 bits. The sign comes after the rounding, so unlike the
    // 16-bit version opposite signs give exactly opposite results: v = 1 gives 1 at 0x4000 and -1
    // at 0xC000.
    uint32_t r = (m >> 16) * s + (((m & 0xFFFF) * s + 0x8000u) >> 16);
    bool negative = (v < 0) != ((a & 0x8000) != 0);
    return negative ? (int32_t)(0u - r) : (int32_t)r;
}

int32_t trig2_cosinedwordmult(int32_t v, uint16_t a) { return trig2_sinedwordmult(v, vek_u16(a + 0x4000)); }

uint16_t trig2_arccos(int16_t v)
{
    // -1.0 itself: doubling its magnitude would wrap to 0 and give a quarter turn.
    if (v == -32768) return 0x8000;
    // Doubling brings the 1.15 magnitude to the scale of the sine table.
    uint32_t x = (2u * (uint32_t)(v < 0 ? -(int32_t)v : v)) & 0xFFFF;
    uint32_t r = 0;
    // From entry 256 on the table falls from its peak to 0, which makes it a cosine over the first
    // quarter turn. The search stops at the first entry not above x.
    int32_t i = 256;
    while (i < 512 && sintable[i] > x) ++i;
    if (i < 512) {
        // Past the peak, entry i - 1 is above x and d is negative, so the low 16 bits of the
        // quotient hold the part of the interval left between x and entry i.
        int32_t d = vek_s16((int64_t)x - sintable[i - 1]);
        uint32_t g = 0;
        if (d != 0) {
            // The slope of the interval before i - 1 stands in for the interval that
            // holds x; the difference is taken as a 16-bit table value.
            int32_t slope = vek_u16(sintable[i - 2] - sintable[i - 1]);
            int32_t q = (int32_t)(((int64_t)d * 65536) / slope);
            g = ((uint32_t)q & 0xFFFF) >> 8;
        }
        // One table step is 256 units here and 64 angle units after the shift. For v = 16384, x is
        // 32768, i is 427 and g is 84, so r = (43776 - 84) / 4 = 10923, a sixth of a turn.
        r = (((uint32_t)(i - 256) * 256 - g) & 0xFFFF) >> 2;
    } else {
        // Below 402, the last non-zero entry, the table ends in 0 and the final step is
        // interpolated directly. For v = 100, x is 200 and g is 127, giving 16352.
        uint32_t q = (x << 16) / 402;
        uint32_t g = (q & 0xFFFF) >> 8;
        r = g == 0 ? 0x4000 : (65536 - g) >> 2;
    }
    // A negative cosine mirrors the angle about a quarter turn.
    return v >= 0 ? (uint16_t)r : vek_u16(0x8000 - (int64_t)r);
}

uint16_t trig2_arctan(int32_t y, int32_t x)
{
    trig2_signy = y < 0;
    trig2_signx = x < 0;
    trig2_signswap = 0;
    uint32_t ay = vek_abs32(y);
    uint32_t ax = vek_abs32(x);
    uint32_t angle;
    // Equal legs are an eighth of a turn and skip the division, which also keeps (0, 0) from
    // dividing by zero.
    if (ay == ax) {
        trig2_divisorhilo = (int32_t)ay;
        angle = 0x2000;
    } else if (ay < ax) {
        trig2_divisorhilo = (int32_t)ax;
        angle = leg_ratio_arctan(ay, ax, nullptr);
    } else {
        trig2_divisorhilo = (int32_t)ay;
        trig2_signswap = 1;
        // The ratio was taken with the legs exchanged, so the angle is the complement to a quarter
        // turn.
        angle = 0x4000u - leg_ratio_arctan(ax, ay, nullptr);
    }
    // The y reflection must come before the x one. For (-1, -1), 0x2000 becomes 0xE000 and then
    // 0x8000 - 0xE000 = 0xA000, in the third quadrant.
    if (y < 0) angle = 0u - angle;
    if (x < 0) angle = 0x8000u - angle;
    return (uint16_t)angle;
}

void trig2_calcarctan(uint32_t x, uint32_t y, uint16_t* angle, uint16_t* index)
{
    trig2_signswap = 0;
    uint16_t a;
    // Stays 256 only for equal legs; otherwise leg_ratio_arctan overwrites it. Both output
    // pointers may be null.
    uint16_t i = 256;
    if (x == y) {
        trig2_divisorhilo = (int32_t)x;
        a = 0x2000;
    } else if (x > y) {
        trig2_divisorhilo = (int32_t)x;
        a = leg_ratio_arctan(y, x, &i);
    } else {
        trig2_divisorhilo = (int32_t)y;
        trig2_signswap = 1;
        a = vek_u16(0x4000 - leg_ratio_arctan(x, y, &i));
    }
    if (angle) *angle = a;
    if (index) *index = i;
}

void trig2_ctop(int32_t x, int32_t y, int32_t z)
{
    trig2_signx = x < 0;
    trig2_signy = y < 0;
    trig2_signz = z < 0;
    uint32_t ax = vek_abs32(x);
    uint32_t ay = vek_abs32(y);
    uint32_t az = vek_abs32(z);
    trig2_xoffset = (int32_t)ax;
    trig2_yoffset = (int32_t)ay;
    trig2_zoffset = (int32_t)az;

    uint16_t a1;
    uint16_t index;
    trig2_calcarctan(ax, ay, &a1, &index);
    trig2_angleplane = a1;
    // Must run before the second trig2_calcarctan, which replaces the longer leg this distance is
    // built from.
    uint32_t plane = arctan_distance(index);
    trig2_polardistance = (int32_t)plane;
    uint32_t h = a1;
    if (y < 0) h = 0u - h;
    // Modulo a full turn this is 0x8000 - h, the same reflection as in trig2_arctan.
    if (x < 0) h = 0u - 0x8000u - h;
    trig2_xyangle = (uint16_t)(0x4000u - h);

    uint16_t a2;
    // The plane distance and the height form a second right triangle, whose hypotenuse is the 3D
    // length. An input of all zeros ends with distance 0 and both angles 0x2000.
    trig2_calcarctan(plane, az, &a2, &index);
    trig2_angleplane = a2;
    trig2_polardistance = (int32_t)arctan_distance(index);
    trig2_zangle = z >= 0 ? vek_u16(0x4000 - a2) : vek_u16(0x4000 + a2);
}

void trig2_movexyz(uint16_t rho, uint16_t heading, uint16_t phi)
{
    trig2_phi = (int16_t)phi;
    uint16_t t = vek_u16(0x4000 - heading);
    trig2_theta = t;
    trig2_rho = rho;

    // The horizontal part of rho, as a magnitude. With rho 1000, heading 0x4000 and phi 0x4000 it
    // is 1000, and the components come out as x 1000, y 0 and z 0.
    uint32_t h = scaled_sine(phi, rho);
    // A phi beyond half a turn makes the horizontal part negative; s is combined with the sign of
    // the sine or cosine of t, so two negatives cancel.
    bool s = (phi & 0x8000) && h != 0;

    uint16_t tx = vek_u16(t + 0x4000);
    int32_t x = (int32_t)scaled_sine(tx, h);
    if (((tx & 0x8000) != 0) != s) x = -x;
    trig2_xoffset = trig2_xmovedist = x;

    int32_t y = (int32_t)scaled_sine(t, h);
    if (((t & 0x8000) != 0) != s) y = -y;
    trig2_yoffset = trig2_ymovedist = y;

    uint16_t pz = vek_u16(phi + 0x4000);
    int32_t z = (int32_t)scaled_sine(pz, rho);
    if (pz & 0x8000) z = -z;
    trig2_zoffset = trig2_zmovedist = z;
}

void trig2_ptoc3dim(void)
{
    // trig2_movexyz subtracts the heading from 0x4000 again, which restores the same theta. rho is
    // cut to 16 bits on the way and stored back in that form.
    trig2_movexyz(vek_u16(trig2_rho), vek_u16(0x4000 - trig2_theta), (uint16_t)trig2_phi);
}
