// Billboards the classic renderer reports while it draws, kept for the frame's
// snapshot. Only the lightning billboards of craft are recorded so far; the snapshot
// builder takes them when it is extended to flight billboards. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t { VEK_BILLBOARD_CAPTURE_MAX = 64 };

struct VekLightningCapture {
    uint16_t slot;
    uint16_t code;     // bitmap id
    uint16_t scale;    // 256: natural size
    uint16_t size;     // the bitmap species' size
    uint16_t angle;
};

// Records one lightning billboard; entries past the capacity are dropped.
void VekBillboardCapture_Lightning(uint16_t slot, uint16_t code, uint16_t scale, uint16_t size, uint16_t angle);
// The lightning billboards recorded since the last reset, and their number.
const VekLightningCapture* VekBillboardCapture_LightningList(int32_t* count);
// Records one flight billboard (a bitmap object, listed or not): slot, bitmap code, eye
// depth, scale base and roll angle; entries past the capacity are dropped.
struct VekFlightBillboardCapture {
    uint16_t slot;
    uint16_t code;
    int32_t depth;
    uint16_t scale;
    uint16_t angle;
};
void VekBillboardCapture_Flight(uint16_t slot, uint16_t code, int32_t depth, uint16_t scale, uint16_t angle);
const VekFlightBillboardCapture* VekBillboardCapture_FlightList(int32_t* count);
void VekBillboardCapture_Reset(void);
