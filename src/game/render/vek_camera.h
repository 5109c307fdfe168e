// The flight camera record: where the eye is, what it follows and how the view is
// turned, with the chase view's angle rings. The replay state image stores the record
// raw, so its size and field positions are a stored format. Until the cockpit and
// renderer that own most of its fields are built, the fields they alone use are
// reserved bytes. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t { VEK_CAMERA_RING = 60 };

#pragma pack(push, 1)
struct VekCamera {
    int32_t eye[3];
    uint16_t follow;           // followed object handle: a slot or 0x3800 + a static
    uint16_t pitch;            // view angles
    uint16_t heading;
    uint16_t roll;
    int16_t pitch_offset;
    int16_t heading_offset;
    uint8_t view;              // current pilot view (255: none, the next view change rebuilds)
    uint8_t view_flags;        // bit 3: high angle; bits 0-5 also give the view's pitch offset
    uint8_t saved_view;
    uint8_t view_copy;         // set with the current pilot view
    uint32_t saved_offsets;
    uint16_t steering;         // non-zero: the external camera is steered by the stick
    uint16_t zoom_ramp;
    uint16_t external;         // non-zero: external camera
    int16_t external_distance;
    uint16_t target_view;
    // Past angles of the followed object, one entry per chase update.
    uint16_t roll_ring[VEK_CAMERA_RING];
    uint16_t pitch_ring[VEK_CAMERA_RING];
    uint16_t heading_ring[VEK_CAMERA_RING];
    uint16_t ring_index;       // 0-59, the next entry to write
    uint8_t rsv_404[4];
};
#pragma pack(pop)

static_assert(sizeof(VekCamera) == 408);
static_assert(offsetof(VekCamera, follow) == 12);
static_assert(offsetof(VekCamera, steering) == 32);
static_assert(offsetof(VekCamera, roll_ring) == 42);
static_assert(offsetof(VekCamera, ring_index) == 402);

extern VekCamera camera;
