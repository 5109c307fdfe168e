// The game's catalogue: the initial rows of the species table (161 object types), of
// the craft data rows (69 rows), the formation places, the components platforms
// can start without and the planet palettes. The values ship with the program as one
// YAML document on the resources root ("flight/catalogue.yaml"), read once at
// start-up; nothing else fills these tables' initial rows.
//
// Loading checks the whole document before anything changes: every key known, every
// value in range, the 161 species and 69 craft data rows present and in order,
// and the rows agreeing with each other (genus against the genus ranges, family
// against genus, a craft species has a craft data row with a non-zero top speed and
// hull, a warhead a projectile family, a static species the static flag, the
// training-only mark only on gates). A fault leaves the tables as they were and
// returns false with one message "<path>:<line>: <row>: <field>: <reason>".
//
// Before a catalogue is loaded (and after VekCatalogue_Unload) the tables hold only
// the genus of each species range, no craft data row for any species and zero
// everywhere else: a flight there has nothing to fly, which is why the program does
// not start without a catalogue. Main thread only.
#pragma once

#include "game/flight/vek_world.h"

#include <cstddef>
#include <cstdint>

struct NimbraVfs;
struct NimbraConfigFile;

enum : int32_t {
    VEK_CATALOGUE_VERSION = 1,
    VEK_CATALOGUE_FORMATIONS = 8,
    VEK_CATALOGUE_PLACES = 6,               // places per formation
    VEK_CATALOGUE_PLATFORMS = 5,            // species 60-64
    VEK_CATALOGUE_PLATFORM_PARTS = 12,      // components per platform
    VEK_CATALOGUE_PALETTE_COLOURS = 16,     // colours per planet palette (3 bytes each)
    VEK_CATALOGUE_NAME_BYTES = 32,          // a row name: at most 31 characters
    VEK_CATALOGUE_MESSAGE_BYTES = 512,      // room a caller gives for the message
};

// The craft data's component flag per row (1: a genus 3 craft's target boxes sit on its
// components, the catalogue's "component-boxes"). It stands beside the rows rather than
// in them: the rows are part of the flight's state image and world hash, and the flag
// changes nothing in the world, only where the target boxes are drawn.
extern uint8_t spec_component_flags[VEK_SPEC_COUNT];

// The catalogue's place on the resources root.
extern const char* const VEK_CATALOGUE_PATH;

// Restores all tables to their initial rows (the loaded catalogue's, else the bare
// rows) and re-applies the current flight edition's species flags.
void VekCatalogue_Reset(void);
// Checks and installs a parsed document; on success the tables hold its rows.
bool VekCatalogue_Install(const NimbraConfigFile* document, char* message, size_t size);
// Parses YAML text (named `path` in messages) and installs it.
bool VekCatalogue_LoadText(const char* text, size_t length, const char* path, char* message, size_t size);
// Reads `path` on a root of the file system and installs it.
bool VekCatalogue_Load(NimbraVfs* vfs, int32_t root, const char* path, char* message, size_t size);
// Reads VEK_CATALOGUE_PATH from the folder `resources` (null: the "resources"
// folder beside the program) and installs it. For the tools and harnesses that run
// without the platform's start-up.
bool VekCatalogue_LoadShipped(const char* resources, char* message, size_t size);
// True once a catalogue is installed.
bool VekCatalogue_Loaded(void);
// Back to the bare rows (tests that build their own rows).
void VekCatalogue_Unload(void);

// Row names of the installed catalogue ("" before one is loaded or out of range).
const char* VekCatalogue_SpeciesName(int32_t species);
const char* VekCatalogue_SpecName(int32_t spec);
const char* VekCatalogue_FormationName(int32_t formation);
// The species' form as the catalogue gives it: 's' shape, 'p' sprite, 'd' data, 0 none.
char VekCatalogue_SpeciesForm(int32_t species);
// Genus of a species by the fixed ranges (species 0: 0).
uint8_t VekCatalogue_GenusOf(int32_t species);
