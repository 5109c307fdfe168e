/*
 * Builds a zeroed shape block byte by byte and keeps its handle in the species table until
 * removal.
 */
#include "game/flight/support/classic_component_shape.h"

#include "game/flight/vek_world.h"

namespace {

void put16(uint8_t* at, int32_t v)
{
    at[0] = (uint8_t)(v & 0xFF);
    at[1] = (uint8_t)((v >> 8) & 0xFF);
}

}  // namespace

RavikHandle ClassicShape_Install(uint8_t species, const std::vector<ClassicComponent>& components, uint16_t zlength)
{
    // Component blocks start at byte 40, so two components take 40 + 128 = 168 bytes and the
    // second block starts at 104.
    const uint32_t blocks = 34 + 6;
    RavikHandle h = xmemhdl_Alloc_Clear_Handle(blocks + 64 * (uint32_t)components.size(), 0);
    uint8_t* m = (uint8_t*)xmemhdl_Lock_Handle(h);
    put16(m + 2 + 8, zlength);
    m[30] = (uint8_t)components.size();
    m[31] = 1;
    for (size_t i = 0; i < components.size(); ++i) {
        uint8_t* block = m + blocks + 64 * i;
        put16(block, components[i].type);
        for (int32_t a = 0; a < 3; ++a) put16(block + 16 + 2 * a, components[i].centre[a]);
    }
    xmemhdl_Unlock_Handle(h);
    species_table[species].shape_handle = (uint16_t)h;
    return h;
}

void ClassicShape_Remove(uint8_t species, RavikHandle handle)
{
    // The table entry is cleared before the memory is freed, so that the species does not name a
    // freed handle.
    species_table[species].shape_handle = 0;
    if (handle > 0) xmemhdl_Free_Handle(handle);
}
