// Table trigonometry of the flight: sines, arctangents, arccosines and the polar
// conversions, all in integer arithmetic given to the bit, so that a replay (recorded
// input fed through the same simulation) repeats every result exactly. Angles are u16
// with 0x10000 a full turn; a sine magnitude is 0..65534 for 0..1; a 1.15 value is an
// i16 with 32768 for 1.0.
//
// Several routines leave more than one result: the extra results are the module
// variables below, which the caller reads right after the call (before any other
// routine of this module runs). Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    TRIG2_SINE_ENTRIES = 513,
    TRIG2_ARCTAN_ENTRIES = 258,
    TRIG2_SQUAREROOT_ENTRIES = 257,
};

// Half a turn of sine magnitudes in steps of 64 angle units.
extern const uint16_t sintable[TRIG2_SINE_ENTRIES];
// arctan(i / 256) in angle units for i = 0..256; entry 257 repeats 8192 so that
// interpolation above entry 256 stays in the table.
extern const uint16_t arctantable[TRIG2_ARCTAN_ENTRIES];
// 65536 x (sqrt(1 + (i / 256)^2) - 1): how much the longer leg of a right triangle with
// legs in the ratio i / 256 must grow to give the hypotenuse.
extern const uint16_t squarerootable[TRIG2_SQUAREROOT_ENTRIES];

// ---- Results of the conversions ----
extern uint16_t trig2_xyangle;        // heading of (x, y) from +y toward +x
extern uint16_t trig2_zangle;         // angle from +z (0x4000 level)
extern uint16_t trig2_angleplane;     // the last arctangent's first-quadrant angle
extern int32_t trig2_polardistance;   // the last distance
extern int32_t trig2_divisorhilo;     // the longer leg of the last arctangent
extern int16_t trig2_signx, trig2_signy, trig2_signz;  // 1: that input was negative
extern int16_t trig2_signswap;        // 1: the last arctangent exchanged its legs
extern int32_t trig2_xoffset, trig2_yoffset, trig2_zoffset;
extern int32_t trig2_rho;
extern uint16_t trig2_theta;
extern int16_t trig2_phi;
extern int32_t trig2_xmovedist, trig2_ymovedist, trig2_zmovedist;

// ---- Sines ----
// The interpolated sine magnitude of a (bit 15 of the angle is ignored).
uint16_t trig2_getsine(uint16_t a);
uint16_t trig2_calcsineofangle(uint16_t a);  // the same as trig2_getsine
uint16_t trig2_getcosine(uint16_t a);        // trig2_getsine(a + 0x4000)
// The signed sine and cosine, 1.15, in -32766..32766.
int16_t trig2_getsignedsin(uint16_t a);
int16_t trig2_getsignedcos(uint16_t a);
// v x sin a without interpolation: to nearest for a positive product, toward minus
// infinity for a negative one (a zero v with bit 15 of a set gives -1).
int16_t trig2_sinewordmult(int16_t v, uint16_t a);
int16_t trig2_cosinewordmult(int16_t v, uint16_t a);
// v x sin a on 32 bits without interpolation: the magnitude to nearest, then signed.
int32_t trig2_sinedwordmult(int32_t v, uint16_t a);
int32_t trig2_cosinedwordmult(int32_t v, uint16_t a);

// ---- Inverse functions ----
// The angle 0..0x8000 whose cosine is the 1.15 value v (-32768 gives 0x8000).
uint16_t trig2_arccos(int16_t v);
// The direction of (x, y) from the +x axis toward +y; (0, 0) gives 0x2000. Sets the
// signs, the longer leg and the swap flag.
uint16_t trig2_arctan(int32_t y, int32_t x);
// For x and y not negative: the direction of (x, y) from the x axis (0..0x4000) and the
// squarerootable index of the leg ratio (256 when x = y). Sets the longer leg and the
// swap flag.
void trig2_calcarctan(uint32_t x, uint32_t y, uint16_t* angle, uint16_t* index);

// ---- Polar conversions ----
// Sets the signs and magnitudes, the heading trig2_xyangle, the polar angle
// trig2_zangle and the 3D length trig2_polardistance.
void trig2_ctop(int32_t x, int32_t y, int32_t z);
// rho at heading and polar angle phi (the inverse of trig2_ctop): the components go to
// trig2_xmovedist, trig2_ymovedist, trig2_zmovedist and to the offsets.
void trig2_movexyz(uint16_t rho, uint16_t heading, uint16_t phi);
// trig2_movexyz on the values in trig2_rho, trig2_theta (0x4000 - heading) and
// trig2_phi.
void trig2_ptoc3dim(void);
