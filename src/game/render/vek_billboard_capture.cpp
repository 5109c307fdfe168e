/*
 * Keeps two static tables of bitmap sprites, one for flight objects and one for lightning, indexed
 * by object slot. A capture call first checks slot and code, then splits the code into species and
 * frame and stores them with scale, size and angle, so a later call for the same slot in a tick
 * replaces the earlier one. The lookup functions hand out pointers into the tables, whose contents
 * change at the next clear or capture.
 */
#include "game/render/vek_billboard_capture.h"

#include <cstring>

#include "game/flight/vek_world.h"
#include "game/render/rotscale.h"

namespace {

VekFlightBillboardCapture s_flight[VEK_BILLBOARD_FLIGHT_SLOTS];
VekLightningCapture s_lightning[VEK_BILLBOARD_LIGHTNING_SLOTS];

// A code names a sprite when it lies in 0x8000..0xFEFF and names a species (bits 7..14).
bool sprite_code(uint16_t code) { return code >= 0x8000 && code <= 0xFEFF && ((code >> 7) & 0xFF) != 0; }

uint16_t species_size(uint8_t species) { return species < VEK_SPECIES_COUNT ? species_table[species].size : 0; }

} // namespace

void VekBillboardCapture_BeginTick(void)
{
    std::memset(s_flight, 0, sizeof(s_flight));
    std::memset(s_lightning, 0, sizeof(s_lightning));
}

void VekBillboardCapture_Flight(uint16_t slot, uint16_t code, int32_t depth, uint16_t scale_factor, uint16_t angle)
{
    if (slot >= VEK_BILLBOARD_FLIGHT_SLOTS || !sprite_code(code)) return;
    VekFlightBillboardCapture& c = s_flight[slot];
    // Bit 15 falls off in the cast: 0x8085 >> 7 is 0x101, which leaves species 1, and the low
    // seven bits give frame 5.
    c.species = (uint8_t)(code >> 7);
    c.frame = (uint8_t)(code & 0x7F);
    c.size = species_size(c.species);
    c.scale = rotscale_calcscale(depth, c.size, scale_factor);
    c.angle = (int16_t)angle;
}

void VekBillboardCapture_Lightning(uint16_t slot, uint16_t code, uint16_t scale, uint16_t size, uint16_t angle)
{
    if (slot >= VEK_BILLBOARD_LIGHTNING_SLOTS || !sprite_code(code)) return;
    VekLightningCapture& c = s_lightning[slot];
    c.active = 1;
    c.species = (uint8_t)(code >> 7);
    c.frame = (uint8_t)(code & 0x7F);
    c.scale = (int16_t)scale;
    c.size = (int16_t)size;
    c.angle = (int16_t)angle;
}

const VekFlightBillboardCapture* VekBillboardCapture_FlightSlot(uint16_t slot)
{
    return slot < VEK_BILLBOARD_FLIGHT_SLOTS ? &s_flight[slot] : nullptr;
}

const VekLightningCapture* VekBillboardCapture_LightningSlot(uint16_t slot)
{
    return slot < VEK_BILLBOARD_LIGHTNING_SLOTS ? &s_lightning[slot] : nullptr;
}
