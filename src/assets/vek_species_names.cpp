/*
 * Translates between species numbers and their names in both directions. Craft names are stored by
 * craft type, so both directions ask the asset host for a species' type; projectile names are
 * stored by species number. Text is tried as a number first, then against the craft names, then
 * against the projectile names. The two directions are not exact inverses: species that share a
 * craft type share its name, and looking that name up gives the lowest such species number.
 */
#include "assets/vek_species_names.h"

#include "assets/vek_asset_host.h"

#include <cstddef>

namespace {

struct SpeciesName {
    const char* symbolic;
    const char* display;
};

// By craft type. The reserved types share one display name and the three defence
// platforms another; a lookup by such a name finds the first of them.
const SpeciesName s_species_names[VEK_SPECIES_NAME_TYPES] = {
    {"LANCER", "Lancer"},
    {"SPARROW", "Sparrow"},
    {"HARRIER", "Harrier"},
    {"TALON", "Talon"},
    {"WARDEN", "Warden"},
    {"KESTREL", "Kestrel"},
    {"MANTA_BOMBER", "Manta Bomber"},
    {"SHRIKE", "Shrike"},
    {"COURIER_SHUTTLE", "Courier Shuttle"},
    {"ESCORT_SHUTTLE", "Escort Shuttle"},
    {"CARGO_TUG", "Cargo Tug"},
    {"ORE_HAULER", "Ore Hauler"},
    {"BULK_FREIGHTER", "Bulk Freighter"},
    {"CONTAINER_SHIP", "Container Ship"},
    {"CONTAINER_POD", "Container Pod"},
    {"TANKER", "Tanker"},
    {"PASSENGER_LINER", "Passenger Liner"},
    {"CORVETTE", "Corvette"},
    {"GUNBOAT", "Gunboat"},
    {"FRIGATE", "Frigate"},
    {"ESCORT_CARRIER", "Escort Carrier"},
    {"CRUISER", "Cruiser"},
    {"HEAVY_CRUISER", "Heavy Cruiser"},
    {"BATTLESHIP", "Battleship"},
    {"DREADNOUGHT", "Dreadnought"},
    {"COMMAND_SHIP", "Command Ship"},
    {"RESERVED_26", "Reserved"},
    {"RESERVED_27", "Reserved"},
    {"RESERVED_28", "Reserved"},
    {"RESERVED_29", "Reserved"},
    {"RESERVED_30", "Reserved"},
    {"PLATFORM_A", "Defence Platform"},
    {"PLATFORM_B", "Defence Platform"},
    {"PLATFORM_C", "Defence Platform"},
    {"SHIPYARD", "Shipyard"},
    {"REPAIR_DOCK", "Repair Dock"},
    {"COMM_RELAY", "Communications Relay"},
    {"SENSOR_BUOY", "Sensor Buoy"},
    {"NAV_BUOY", "Navigation Buoy"},
    {"LIGHT_MINE", "Light Mine"},
    {"HEAVY_MINE", "Heavy Mine"},
    {"PROXIMITY_MINE", "Proximity Mine"},
    {"PROBE", "Probe"},
    {"SATELLITE", "Satellite"},
    {"ESCAPE_POD", "Escape Pod"},
    {"SMALL_ASTEROID", "Small Asteroid"},
    {"LARGE_ASTEROID", "Large Asteroid"},
    {"DEBRIS", "Debris"},
    {"HANGAR_BAY", "Hangar Bay"},
    {"CARGO_DEPOT", "Cargo Depot"},
    {"RESEARCH_STATION", "Research Station"},
    {"MINING_STATION", "Mining Station"},
    {"REFINERY", "Refinery"},
    {"FACTORY", "Factory"},
    {"HABITAT", "Habitat"},
    {"OUTPOST", "Outpost"},
    {"STARBASE", "Starbase"},
    {"TRAINING_GATE", "Training Gate"},
    {"TARGET_DRONE", "Target Drone"},
    {"DECOY", "Decoy"},
    {"SCOUT", "Scout"},
    {"INTERCEPTOR", "Interceptor"},
    {"ASSAULT_GUNSHIP", "Assault Gunship"},
    {"STEALTH_FIGHTER", "Stealth Fighter"},
    {"TROOP_TRANSPORT", "Troop Transport"},
    {"MEDICAL_FRIGATE", "Medical Frigate"},
    {"SUPPLY_BARGE", "Supply Barge"},
    {"PATROL_CRAFT", "Patrol Craft"},
    {"FLAGSHIP", "Flagship"},
};

// Row i belongs to species VEK_SPECIES_PROJECTILE_FIRST + i, so a row inserted in the middle would
// rename all rows after it. Either name finds the row: "projectile 140" and "laser green" give the
// same species.
const SpeciesName s_projectile_names[VEK_SPECIES_PROJECTILE_ROWS] = {
    {"PROJECTILE_137", "Projectile 137"}, {"PROJECTILE_138", "Projectile 138"},
    {"PROJECTILE_139", "Projectile 139"}, {"PROJECTILE_140", "Laser Green"},
    {"PROJECTILE_141", "Projectile 141"}, {"PROJECTILE_142", "Projectile 142"},
    {"PROJECTILE_143", "Projectile 143"}, {"PROJECTILE_144", "Projectile 144"},
    {"PROJECTILE_145", "Projectile 145"}, {"PROJECTILE_146", "Projectile 146"},
    {"PROJECTILE_147", "Projectile 147"}, {"PROJECTILE_148", "Projectile 148"},
    {"PROJECTILE_149", "Projectile 149"}, {"PROJECTILE_150", "Projectile 150"},
    {"PROJECTILE_151", "Projectile 151"}, {"PROJECTILE_152", "Projectile 152"},
    {"PROJECTILE_153", "Projectile 153"}, {"PROJECTILE_154", "Projectile 154"},
};

bool is_separator(char c) { return c == ' ' || c == '-' || c == '_'; }

// Changes ASCII letters only and does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// The craft type is tried first, so a species inside the projectile range still gets a craft name
// if the host gives it a named type. Null means the species is out of range or has no name.
const SpeciesName* row_of(int32_t species)
{
    if (species < 0 || species >= VEK_SPECIES_LOOKUP_COUNT) return nullptr;
    const int32_t type = VekAssetHost_SpeciesCraftType(species);
    if (type >= 0 && type < VEK_SPECIES_NAME_TYPES) return &s_species_names[type];
    if (species >= VEK_SPECIES_PROJECTILE_FIRST && species < VEK_SPECIES_PROJECTILE_FIRST + VEK_SPECIES_PROJECTILE_ROWS)
        return &s_projectile_names[species - VEK_SPECIES_PROJECTILE_FIRST];
    return nullptr;
}

// A decimal number with blanks and tabs around it: 1 with *out set (0-160 or -1 out
// of range), 0 when the text is not such a number.
bool parse_number(const char* text, int32_t* out)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    // A lone "-" passes this test and is turned down by the digit count below.
    if (!((*p >= '0' && *p <= '9') || *p == '-')) return false;
    bool negative = *p == '-';
    if (negative) ++p;
    int64_t value = 0;
    int32_t digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
        // Accumulation stops once the value reaches a million, so a long run of digits cannot
        // overflow. "12345678" stays at 1234567, while the remaining digits are still consumed and
        // counted.
        if (value < 1000000) value = value * 10 + (*p - '0');
    }
    if (digits == 0) return false;
    while (*p == ' ' || *p == '\t') ++p;
    // Anything left over makes the text a name instead of a number.
    if (*p) return false;
    if (negative) value = -value;
    *out = value >= 0 && value < VEK_SPECIES_LOOKUP_COUNT ? (int32_t)value : -1;
    // An out-of-range number is still a number: the lookup then returns -1 without searching the
    // names.
    return true;
}

bool starts_with_species_prefix(const char* text)
{
    const char* prefix = "species_";
    for (int i = 0; prefix[i]; ++i) {
        // A text shorter than the prefix fails at its terminator, so nothing past its end is read.
        if (lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

} // namespace

// Compares without regard to case or separators, wherever they stand: "manta-bomber",
// "MantaBomber" and "MANTA_BOMBER" are all equal. Null counts as empty text.
bool loose_equal(const char* a, const char* b)
{
    if (!a) a = "";
    if (!b) b = "";
    for (;;) {
        while (is_separator(*a)) ++a;
        while (is_separator(*b)) ++b;
        // Separators were skipped just before, so trailing ones do not matter; the texts are equal
        // only if both end here.
        if (!*a || !*b) return !*a && !*b;
        if (lower(*a) != lower(*b)) return false;
        ++a;
        ++b;
    }
}

int32_t VekSpeciesNames_Lookup(const char* text)
{
    if (!text || !text[0]) return -1;
    int32_t number = -1;
    if (parse_number(text, &number)) return number;
    // 8 is the length of "species_".
    const char* name = starts_with_species_prefix(text) ? text + 8 : text;
    for (int32_t type = 0; type < VEK_SPECIES_NAME_TYPES; ++type) {
        const SpeciesName& row = s_species_names[type];
        if (!loose_equal(name, row.symbolic) && !loose_equal(name, row.display)) continue;
        // The matching row gives a craft type, not a species, so the species are searched upwards
        // for the first one of that type.
        for (int32_t species = 0; species < VEK_SPECIES_LOOKUP_COUNT; ++species) {
            if (VekAssetHost_SpeciesCraftType(species) == type) return species;
        }
        // The first matching row decides. If no species has its type the search ends here, without
        // trying later rows that share the display name.
        return -1;
    }
    for (int32_t i = 0; i < VEK_SPECIES_PROJECTILE_ROWS; ++i) {
        const SpeciesName& row = s_projectile_names[i];
        if (loose_equal(name, row.symbolic) || loose_equal(name, row.display)) return VEK_SPECIES_PROJECTILE_FIRST + i;
    }
    return -1;
}

// The result is never null: a species without a name gives an empty string. The text is a constant
// that the caller must not free.
const char* vek_species_display_name(int32_t species)
{
    const SpeciesName* row = row_of(species);
    return row ? row->display : "";
}

const char* vek_species_symbolic_name(int32_t species)
{
    const SpeciesName* row = row_of(species);
    return row ? row->symbolic : "";
}
