// Names of species: every craft type 0-68 has a symbolic name (upper-case letters,
// digits and underscores, unique) and a display name; the projectile species 137-154
// have "PROJECTILE_<n>" and "Projectile <n>" (species 140 is "Laser Green"). A
// species is named by its craft type in the flight's species table. Catalogs and
// messages that name a species by text use these names.
#pragma once

#include <cstdint>

enum : int32_t {
    VEK_SPECIES_NAME_TYPES = 69,        // craft types 0-68
    VEK_SPECIES_PROJECTILE_FIRST = 137,
    VEK_SPECIES_PROJECTILE_ROWS = 18,   // species 137-154
    VEK_SPECIES_LOOKUP_COUNT = 161,     // species 0-160
};

// A species from text: a decimal number 0-160 (blanks and tabs around it allowed);
// otherwise a name, with an optional leading "SPECIES_" in any case, loosely equal to
// a craft type's symbolic or display name (the lowest species of the first matching
// type, -1 when no species has that type) or to a projectile's name. -1 when nothing
// matches, also for null or empty text.
int32_t VekSpeciesNames_Lookup(const char* text);

// The species' display or symbolic name; "" for a species without one.
const char* vek_species_display_name(int32_t species);
const char* vek_species_symbolic_name(int32_t species);

// Equal ignoring ASCII case and any runs of ' ', '-' and '_'; null equals only null
// or empty text.
bool loose_equal(const char* a, const char* b);
