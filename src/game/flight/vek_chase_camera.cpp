/*
 * Drives the external view from a ring of past orientations kept in `camera`: an update copies an
 * old entry into the view angles, writes the followed object's current angles at the ring index
 * and moves the index on. The classic rate finds the old entry by counting entries back, the high
 * rate by comparing tick stamps held here beside the ring. Stamps, clock and handle make up the
 * checkpoint block; the angles themselves stay in `camera`.
 */
#include "game/flight/vek_chase_camera.h"

#include "game/flight/vek_bytes.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_timing.h"
#include "game/flight/vek_world.h"
#include "game/render/vek_camera.h"

#include <cstring>

namespace {

// The high-rate tick clock: a stamp per ring entry, the clock, the handle the rings
// were filled for and whether they were.
struct ChaseCameraTiming {
    // The value of `clock` when the entry was written; 0 after a refill, which is old enough for
    // any threshold.
    uint64_t stamps[VEK_CAMERA_RING];
    uint64_t clock;
    uint16_t handle;
    uint8_t initialised;
};

ChaseCameraTiming s_chase_camera_timing;

struct Angles {
    uint16_t heading;
    uint16_t pitch;
    uint16_t roll;
};

// A static's angles move into the high byte, so 0x40 becomes 0x4000 on the scale the objects use.
// On false `out` is left unset.
bool followed_angles(uint16_t handle, Angles* out)
{
    int32_t index = 0;
    switch (VekHandle_Kind(handle, &index)) {
    case VEK_HANDLE_KIND_OBJECT: {
        const VekObject& o = objects[index];
        *out = {o.heading, o.pitch, o.roll};
        return true;
    }
    case VEK_HANDLE_KIND_STATIC: {
        const VekStaticObject& s = staticobjects[index];
        *out = {(uint16_t)(s.heading << 8), (uint16_t)(s.pitch << 8), (uint16_t)(s.roll << 8)};
        return true;
    }
    default:
        return false;
    }
}

void show_entry(int32_t k)
{
    camera.roll = camera.roll_ring[k];
    camera.pitch = camera.pitch_ring[k];
    camera.heading = camera.heading_ring[k];
}

void store_entry(int32_t k, const Angles& a)
{
    camera.roll_ring[k] = a.roll;
    camera.pitch_ring[k] = a.pitch;
    camera.heading_ring[k] = a.heading;
}

} // namespace

void VekChaseCamera_Update(void)
{
    Angles now;
    if (!followed_angles(camera.follow, &now)) return;
    // The record comes raw from replay images: an index out of range starts over.
    int32_t index = camera.ring_index < VEK_CAMERA_RING ? camera.ring_index : 0;

    if (!VekFlightTiming_IsHighRate()) {
        // At index 2 this gives -3, which wraps to the third entry from the ring's end.
        int32_t k = index - VEK_CHASE_LAG;
        if (k < 0) k += VEK_CAMERA_RING;
        show_entry(k);
        store_entry(index, now);
    } else {
        ChaseCameraTiming& t = s_chase_camera_timing;
        // A new target fills the whole ring with its present angles, so the view does not swing
        // through the previous object's past.
        if (!t.initialised || t.handle != camera.follow) {
            for (int32_t k = 0; k < VEK_CAMERA_RING; ++k) store_entry(k, now);
            memset(t.stamps, 0, sizeof(t.stamps));
            t.clock = 0;
            t.initialised = 1;
            t.handle = camera.follow;
        }
        t.clock += frameticks;
        uint64_t lag = (uint64_t)VEK_CHASE_LAG * VekFlightTiming_CompatibilityTicks();
        // Held at 0 so that the unsigned subtraction cannot wrap and the zero stamps of a refill
        // still match. With a period of 8 ticks the lag is 40: at clock 100 the newest entry
        // stamped 60 or less is shown.
        uint64_t threshold = t.clock > lag ? t.clock - lag : 0;
        // From the newest entry back to the oldest (the one about to be written).
        int32_t chosen = index;
        for (int32_t back = 1; back <= VEK_CAMERA_RING; ++back) {
            int32_t k = (index - back + VEK_CAMERA_RING) % VEK_CAMERA_RING;
            if (t.stamps[k] <= threshold) {
                chosen = k;
                break;
            }
        }
        // Show comes before store because `chosen` can be `index` itself, the oldest entry;
        // storing first would show the present instead of the past.
        show_entry(chosen);
        store_entry(index, now);
        t.stamps[index] = t.clock;
    }
    camera.ring_index = (uint16_t)((index + 1) % VEK_CAMERA_RING);
}

void VekChaseCamera_Reset(void) { memset(&s_chase_camera_timing, 0, sizeof(s_chase_camera_timing)); }

uint32_t VekChaseCamera_CheckpointSize(void) { return VEK_CHASE_CAMERA_BLOCK_BYTES; }

void VekChaseCamera_SaveCheckpoint(uint8_t* destination)
{
    if (!destination) return;
    VekByteWriter w{destination};
    for (uint64_t v : s_chase_camera_timing.stamps) w.u64(v);
    w.u64(s_chase_camera_timing.clock);
    w.u16(s_chase_camera_timing.handle);
    w.u8(s_chase_camera_timing.initialised);
    // Zero padding up to the fixed block size; restore reads the same fields in the same order and
    // ignores it.
    w.zeros(VEK_CHASE_CAMERA_BLOCK_BYTES - (VEK_CAMERA_RING * 8 + 8 + 2 + 1));
}

bool VekChaseCamera_RestoreCheckpoint(const uint8_t* source, size_t length)
{
    if (!source || length != VEK_CHASE_CAMERA_BLOCK_BYTES) return false;
    VekByteReader r{source};
    for (uint64_t& v : s_chase_camera_timing.stamps) v = r.u64();
    s_chase_camera_timing.clock = r.u64();
    s_chase_camera_timing.handle = r.u16();
    s_chase_camera_timing.initialised = r.u8();
    return true;
}
