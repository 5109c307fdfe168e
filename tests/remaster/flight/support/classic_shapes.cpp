/*
 * Builds small classic shapes byte by byte and works out where their fields lie, so a test can
 * overwrite one field in place.
 */
#include "remaster/flight/support/classic_shapes.h"

std::vector<uint8_t> VekTestShape_Ship(const std::vector<uint8_t>& shape, uint8_t size_code, uint16_t component_kind)
{
    VekSampleShip s;
    s.scale = size_code;
    VekSampleComponent c;
    c.kind = component_kind;
    c.levels = {{0x7FFFFFFF, shape}};
    s.components = {c};
    return vekmodel_ship(s);
}

uint32_t VekTestShape_FirstBlock(const std::vector<uint8_t>& ship) { return 34u + 6u * ship[31]; }

uint32_t VekTestShape_FirstShape(const std::vector<uint8_t>& ship)
{
    // Both 16-bit offsets are little-endian but have different bases: the first counts from the
    // block, the second from the detail entry it led to.
    uint32_t block = VekTestShape_FirstBlock(ship);
    uint32_t entry = block + (uint32_t)(ship[block + 44] | (ship[block + 45] << 8));
    return entry + (uint32_t)(ship[entry + 4] | (ship[entry + 5] << 8));
}

std::vector<uint8_t> VekTestShape_Laser(const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& levels)
{
    std::vector<uint8_t> out(6 * levels.size(), 0);
    for (size_t l = 0; l < levels.size(); l++) {
        size_t entry = 6 * l;
        for (int i = 0; i < 4; i++) out[entry + i] = (uint8_t)((uint32_t)levels[l].first >> (8 * i));
        // Must run before the insert, while out.size() is still where this level's shape will
        // start. With two levels and a 20-byte first shape, the offsets are 12 and 32 - 6 = 26.
        VekTestShape_Set16(out, (uint32_t)entry + 4, (int32_t)(out.size() - entry));
        out.insert(out.end(), levels[l].second.begin(), levels[l].second.end());
    }
    return out;
}

uint32_t VekTestShape_FaceRecord(const std::vector<uint8_t>& shape, uint32_t f)
{
    return 17u + shape[4] + 12u * shape[2] + 8u * f;
}

void VekTestShape_Set16(std::vector<uint8_t>& bytes, uint32_t at, int32_t value)
{
    // Negative values wrap, so -2 is stored as FE FF; at + 1 must already exist.
    bytes[at] = (uint8_t)(value & 0xFF);
    bytes[at + 1] = (uint8_t)((value >> 8) & 0xFF);
}
