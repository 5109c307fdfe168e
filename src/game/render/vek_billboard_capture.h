// The sprites the classic renderer draws in one flight frame, kept per object slot for
// the frame's snapshot: a table of 120 flight slots (an object drawn as a bitmap) and a
// table of 32 lightning slots (the lightning bitmap over a craft). The flight screen
// update clears both before it draws; the renderer fills them while it draws; the
// flight capture reads them at the end of the tick. A tick without a screen update
// keeps the tables of the last one. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    VEK_BILLBOARD_FLIGHT_SLOTS = 120,
    VEK_BILLBOARD_LIGHTNING_SLOTS = 32,
};

// A flight slot; species 0: no sprite this frame.
struct VekFlightBillboardCapture {
    uint8_t species;
    uint8_t frame;   // 0..127
    uint16_t scale;  // 256: natural size
    uint16_t size;   // the species' size
    int16_t angle;
};

struct VekLightningCapture {
    uint8_t active;
    uint8_t species;
    uint8_t frame;
    int16_t scale;
    int16_t size;
    int16_t angle;
};

// Clears both tables (start of each flight screen update).
void VekBillboardCapture_BeginTick(void);
// An object drawn as a bitmap: slot, bitmap code (0x8000 + species x 128 + frame),
// eye depth, scale factor and screen angle. Ignored for a slot of 120 or more and for
// a code outside 0x8000..0xFEFF or with bits 7..14 all clear. The scale is
// rotscale_calcscale(depth, species size, scale factor); a species past the species
// table has size 0.
void VekBillboardCapture_Flight(uint16_t slot, uint16_t code, int32_t depth, uint16_t scale_factor, uint16_t angle);
// The lightning bitmap over craft `slot` (below 32), with the same code checks.
void VekBillboardCapture_Lightning(uint16_t slot, uint16_t code, uint16_t scale, uint16_t size, uint16_t angle);
// The slot's entry; null for a slot of 120 (32) or more.
const VekFlightBillboardCapture* VekBillboardCapture_FlightSlot(uint16_t slot);
const VekLightningCapture* VekBillboardCapture_LightningSlot(uint16_t slot);
