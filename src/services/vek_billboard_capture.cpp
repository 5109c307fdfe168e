/*
 * Appends lightning and flight billboard records to two fixed arrays, each with its own count,
 * which readers borrow in place until a reset.
 */
#include "services/vek_billboard_capture.h"

namespace {

VekLightningCapture s_lightning[VEK_BILLBOARD_CAPTURE_MAX];
int32_t s_count;
VekFlightBillboardCapture s_flight[VEK_BILLBOARD_CAPTURE_MAX];
int32_t s_flightcount;

}  // namespace

void VekBillboardCapture_Lightning(uint16_t slot, uint16_t code, uint16_t scale, uint16_t size, uint16_t angle)
{
    if (s_count >= VEK_BILLBOARD_CAPTURE_MAX) return;
    s_lightning[s_count++] = {slot, code, scale, size, angle};
}

const VekLightningCapture* VekBillboardCapture_LightningList(int32_t* count)
{
    if (count) *count = s_count;
    return s_lightning;
}

void VekBillboardCapture_Flight(uint16_t slot, uint16_t code, int32_t depth, uint16_t scale, uint16_t angle)
{
    if (s_flightcount >= VEK_BILLBOARD_CAPTURE_MAX) return;
    s_flight[s_flightcount++] = {slot, code, depth, scale, angle};
}

const VekFlightBillboardCapture* VekBillboardCapture_FlightList(int32_t* count)
{
    if (count) *count = s_flightcount;
    return s_flight;
}

// Only the counts go back to zero: a list pointer taken earlier still points at the old records
// until new ones overwrite them.
void VekBillboardCapture_Reset(void) { s_count = s_flightcount = 0; }
