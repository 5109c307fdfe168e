/*
 * Turns an orientation held as 16-bit angles, 65536 to the full turn. Apply builds three unit rows
 * (side, up and negated forward), rotates them with rotate_rows, and passes them through a
 * normalised quaternion, which removes the rounding drift in their lengths and right angles before
 * the new angles are read back. clamp_angle fits each angle to its range. The enable flag is only
 * stored and returned; Apply does not read it.
 */
#include "game/flight/vek_orientation_hook.h"

#include <cmath>

namespace {

uint8_t s_enabled = 1;

// Two pi over 65536, with its inverse below; 16384 is a quarter turn.
const float kToRadians = 9.58738e-5f;
const float kToAngle = 10430.378f;

struct Vec3 {
    float x, y, z;
};

// Rodrigues rotation of v about the unit axis u by t radians.
Vec3 rotate_about(Vec3 v, Vec3 u, float t)
{
    float c = std::cos(t);
    float s = std::sin(t);
    float k = 1.0f - c;
    float dot = u.x * v.x + u.y * v.y + u.z * v.z;
    Vec3 cross = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    Vec3 r;
    r.x = c * v.x + s * cross.x + k * dot * u.x;
    r.y = c * v.y + s * cross.y + k * dot * u.y;
    r.z = c * v.z + s * cross.z + k * dot * u.z;
    return r;
}

Vec3 unit(Vec3 v)
{
    float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (n <= 0.0f) {
        return v;
    }
    return {v.x / n, v.y / n, v.z / n};
}

// The axis comes by value because Apply passes one of the rows being rewritten.
void rotate_rows(Vec3 rows[3], Vec3 axis, float t)
{
    Vec3 u = unit(axis);
    for (int i = 0; i < 3; i++) {
        rows[i] = rotate_about(rows[i], u, t);
    }
}

int16_t clamp_angle(float scaled, bool pitch)
{
    // Half a turn scales to about 32768, one more than int16_t holds, so it is clamped instead of
    // wrapping to the negative end.
    if (scaled >= 32767.0f) {
        return 32767;
    }
    if (pitch) {
        if (scaled < 0.0f) {
            return 0;
        }
    } else if (scaled <= -32768.0f) {
        return -32768;
    }
    return (int16_t)std::lround(scaled);
}

}  // namespace

uint8_t VekOrientationHook_Enabled(void) { return s_enabled; }

void VekOrientationHook_SetEnabled(uint8_t enabled) { s_enabled = enabled; }

void VekOrientationHook_Apply(int16_t pitch, int16_t heading, int16_t roll, int16_t pitchdelta, int16_t yawdelta,
                              uint8_t yawon, int16_t* newpitch, int16_t* newheading, int16_t* newroll)
{
    float a = (float)pitch * kToRadians;
    float b = (float)heading * kToRadians;
    float c = (float)roll * kToRadians;
    float sa = std::sin(a), ca = std::cos(a);
    float sb = std::sin(b), cb = std::cos(b);
    float sc = std::sin(c), cc = std::cos(c);

    // Pitch 0 points straight up and 16384 is level: with heading and roll 0, level gives side (1,
    // 0, 0), up (0, 0, 1) and forward (0, 1, 0).
    Vec3 m[3];
    m[0] = {cb * cc - ca * sb * sc, -ca * cb * sc - sb * cc, sa * sc};
    m[1] = {-cb * sc - ca * sb * cc, sb * sc - ca * cb * cc, sa * cc};
    m[2] = {-sa * sb, -sa * cb, -ca};

    // A positive delta lifts the nose, which lowers the pitch angle: from level, 1000 gives pitch
    // 15384.
    if (pitchdelta != 0) {
        rotate_rows(m, m[0], (float)pitchdelta * kToRadians);
    }
    // The up axis has already been pitched here, so swapping the two turns would change the
    // result.
    if (yawon != 0 && yawdelta != 0) {
        rotate_rows(m, m[1], (float)yawdelta * kToRadians);
    }

    // To a unit quaternion, choosing the formula by the largest of the trace and the
    // diagonal elements.
    float r00 = m[0].x, r01 = m[0].y, r02 = m[0].z;
    float r10 = m[1].x, r11 = m[1].y, r12 = m[1].z;
    float r20 = m[2].x, r21 = m[2].y, r22 = m[2].z;
    float trace = r00 + r11 + r22;
    float qw, qx, qy, qz;
    // Each branch solves first for the largest quaternion component, which is at least 0.5; s is
    // four times that, so the divisions stay clear of zero.
    if (trace >= r00 && trace >= r11 && trace >= r22) {
        float s = std::sqrt(trace + 1.0f) * 2.0f;
        qw = 0.25f * s;
        qx = (r21 - r12) / s;
        qy = (r02 - r20) / s;
        qz = (r10 - r01) / s;
    } else if (r00 >= r11 && r00 >= r22) {
        float s = std::sqrt(1.0f + r00 - r11 - r22) * 2.0f;
        qw = (r21 - r12) / s;
        qx = 0.25f * s;
        qy = (r01 + r10) / s;
        qz = (r02 + r20) / s;
    } else if (r11 >= r22) {
        float s = std::sqrt(1.0f + r11 - r00 - r22) * 2.0f;
        qw = (r02 - r20) / s;
        qx = (r01 + r10) / s;
        qy = 0.25f * s;
        qz = (r12 + r21) / s;
    } else {
        float s = std::sqrt(1.0f + r22 - r00 - r11) * 2.0f;
        qw = (r10 - r01) / s;
        qx = (r02 + r20) / s;
        qy = (r12 + r21) / s;
        qz = 0.25f * s;
    }
    float qn = std::sqrt(qw * qw + qx * qx + qy * qy + qz * qz);
    if (qn > 0.0f) {
        qw /= qn;
        qx /= qn;
        qy /= qn;
        qz /= qn;
    }

    // The rows the angles are read from, rebuilt from the quaternion.
    float n00 = 1.0f - 2.0f * (qy * qy + qz * qz);
    float n01 = 2.0f * (qx * qy - qz * qw);
    float n02 = 2.0f * (qx * qz + qy * qw);
    float n12 = 2.0f * (qy * qz - qx * qw);
    float n20 = 2.0f * (qx * qz - qy * qw);
    float n21 = 2.0f * (qy * qz + qx * qw);
    float n22 = 1.0f - 2.0f * (qx * qx + qy * qy);

    // Forward axis: the negated third row.
    float fx = -n20, fy = -n21, fz = -n22;
    float horizontal = std::sqrt(fx * fx + fy * fy);
    float np = std::atan2(horizontal, fz);
    float nh, nr;
    // Nearer the vertical than this, atan2 would read a heading out of rounding noise. One angle
    // unit off vertical still gives about 9.6e-5 and takes this branch.
    if (horizontal > 1e-5f) {
        nh = std::atan2(fx, fy);
        nr = std::atan2(n02, n12);
    } else {
        // Straight up or down: the whole turn about the vertical is roll.
        nh = 0.0f;
        // Looking up, the old heading and roll add; looking down, the heading is subtracted.
        // Without deltas, heading 1000 and roll 500 become roll 1500 or -500.
        nr = fz > 0.0f ? std::atan2(-n01, n00) : std::atan2(n01, n00);
    }
    *newpitch = clamp_angle(np * kToAngle, true);
    *newheading = clamp_angle(nh * kToAngle, false);
    *newroll = clamp_angle(nr * kToAngle, false);
}
