// Species loading: the shapes, sprite images and raw resources of a mission's species
// from the installation's three species archives, and the craft figures derived from
// them (size words, extents, special points and weapon hardpoint slots) on either
// edition's logic. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    FEDISKIO_SPECIES_ARCHIVES = 3,
    FEDISKIO_INVERSE_PALETTE_BYTES = 65536,
    FEDISKIO_EXTENT_MAX = 640,
    FEDISKIO_SLOTS = 16,
    FEDISKIO_WEAPON_TYPES = 48,
};

// The archive names, "%s%s.rxa" with the folder "RES640/" or "RES320/".
extern const char speciesrxas[FEDISKIO_SPECIES_ARCHIVES][9];
// Weapon kind per hardpoint type: 1 laser, 2 warhead, 0 none.
extern const uint8_t weaponsystype[FEDISKIO_WEAPON_TYPES];
// The flight's own inverse palette table (VEK98 software renderer).
extern uint8_t vek98_flight_inverse_palette[FEDISKIO_INVERSE_PALETTE_BYTES];

// Loads the mission's species and fills the craft data tables. A corrupt or missing
// archive is fatal error 1 naming it; memory that cannot be had is fatal error 0.
void fediskio_loadspecies(void);
// VEK95 logic: the species' size words from the classic shape of `length` bytes and,
// when `spec` is not 255, that craft data row. False (nothing written) when the
// shape's header, components or hardpoint lists do not lie inside it.
bool fediskio_fillinspec(const uint8_t* shape, uint32_t length, uint8_t spec, uint8_t species);
// VEK98 logic: the same from the species' model.
void fediskio_fillinspec_vek98(uint8_t spec, uint8_t species);
