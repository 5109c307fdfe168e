// The sprite sheets of the remastered flight's billboards (explosions, debris, weapon
// flashes) and backdrops (planets, suns, nebulae), one per species, prepared once per
// mission from one of two sources:
//  - the remastered catalog: a sprite atlas document (YAML) and one KTX2 page image,
//    both under the catalog's content prefix on root 0, the page kept in an image
//    cache;
//  - the game's own XACT sprite resources in the species archives ("RES320" or
//    "RES640", "SPECIES.RXA", "SPECIES2.RXA", "SPECIES3.RXA"), decoded to RGBA8
//    frames and packed into GPU atlas pages at run time.
// A remastered source takes its catalog first and the XACT data of its fallback
// source second; any other source takes XACT data first (two species on the same
// archive entry share one atlas) and its fallback's catalog second. Preparation
// errors read "flight model source <label>: <message>".
//
// Main thread only; uploads are recorded on the command buffer given to the
// preparation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/sprite_atlas.h"
#include "assets/vek_species_archive.h"
#include "scene/runtime_atlas.h"

struct NimbraCommandBuffer;
struct NimbraImageCache;
struct NimbraTexture;
struct VekFlightAssetSource;

enum : int32_t {
    VEK_FLIGHT_SPRITE_SPECIES = 161,        // species 0..160
    VEK_FLIGHT_SPRITE_PATH_MAX = 288,       // a composed catalog path is shorter
    VEK_FLIGHT_SPRITE_XACT_PATH_MAX = 64,   // "RES640/SPECIES3.RXA" and the like
    VEK_FLIGHT_SPRITE_MESSAGE_MAX = 640,    // inner error text, with its terminator
};
// Largest remastered page image read.
constexpr uint64_t VEK_FLIGHT_SPRITE_PAGE_MAX_BYTES = 64ull * 1024 * 1024;

// A species' prepared sheet as billboards and backdrops see it.
struct VekFlightSprite {
    uint16_t species;
    const NimbraSpriteAtlas* frames;    // the frame description in use
    const NimbraRuntimeAtlas* atlas;    // XACT sheets; null for remastered sheets
    NimbraTexture* page;                // remastered sheets: the single page
    float scale;                        // page width / classic width, 1.0 without one
};

// What the cache holds for one species.
struct VekFlightSpriteSlot {
    uint8_t loaded;
    uint8_t xact;                         // built from XACT data
    VekSpeciesArchiveLocation location;   // of the XACT data
    NimbraRuntimeAtlas atlas;             // XACT sheets
    NimbraSpriteAtlas layout;             // remastered sheets
    NimbraTexture* page;                  // remastered sheets; the image cache's
};

struct VekFlightSpriteCache {
    const VekFlightAssetSource* source;
    NimbraImageCache* images;  // remastered pages; only where a catalog can serve
    VekFlightSpriteSlot slots[VEK_FLIGHT_SPRITE_SPECIES];
    VekFlightSprite sheets[VEK_FLIGHT_SPRITE_SPECIES];
    uint8_t prepared[VEK_FLIGHT_SPRITE_SPECIES];
};

// A cache over the source; the image cache is made when the source or its fallback is
// the remastered catalog source. Null for a null source or when that image cache
// cannot be made.
VekFlightSpriteCache* VekFlightSpriteCache_Create(const VekFlightAssetSource* source);
// Releases every sheet, the image cache and the cache; null is accepted.
void VekFlightSpriteCache_Destroy(VekFlightSpriteCache* cache);
// Releases every sheet and the image cache (made again when a catalog sheet is next
// loaded) and forgets every preparation; null is accepted.
void VekFlightSpriteCache_ReleaseMissionAssets(VekFlightSpriteCache* cache);
// Forgets every preparation. Without an image cache the sheets are released too; with
// one, loaded sheets stay for the next mission.
void VekFlightSpriteCache_Reset(VekFlightSpriteCache* cache);
// Prepares the listed species in order (see the header comment). The error buffer is
// emptied first; the first failure ends the preparation with false and its message.
// A count of 0 succeeds; a missing cache or command buffer, or a count without a
// list, is "invalid sprite preparation request".
bool VekFlightSpriteCache_Prepare(VekFlightSpriteCache* cache, NimbraCommandBuffer* cmd, const uint16_t* species,
                                  int32_t count, char* error, size_t error_size);
// The prepared sheet of the species; for any other species (or no cache) the fatal
// "Flight Asset Error" "flight sprite species %u was not prepared for this mission"
// is requested and the result is null.
const VekFlightSprite* VekFlightSpriteCache_Resolve(VekFlightSpriteCache* cache, uint32_t species);

// The texture holding a frame: the page of a remastered sheet, the frame's page of an
// XACT sheet. Null without sheet or description, for a frame outside the
// description's frames or an XACT page index outside the atlas.
NimbraTexture* VekFlightSpriteEntry_Texture(const VekFlightSprite* sprite, int32_t frame);
// The size of the page holding a frame (both set to 0 first): the description's page
// size, or an XACT frame's own page. False when a side is not positive or the frame
// or its page does not exist.
bool VekFlightSpriteEntry_PageSize(const VekFlightSprite* sprite, int32_t frame, int32_t* width, int32_t* height);

// The parts of a preparation.
// True when the source is the remastered catalog source, its catalog has a sprite row
// for the species and both composed paths (content prefix and layout, content prefix
// and atlas image) are shorter than 288 characters and exist on root 0.
bool VekFlightSpriteCache_RemasterSpritePresent(const VekFlightAssetSource* source, uint32_t species);
// Loads the species' catalog sheet of `from` into its slot (at once when that slot
// already holds a catalog sheet).
bool VekFlightSpriteCache_PrepareRemaster(VekFlightSpriteCache* cache, NimbraCommandBuffer* cmd,
                                          const VekFlightAssetSource* from, uint32_t species, char* error,
                                          size_t error_size);
// Builds the species' slot from the XACT entry at `location` of `from` (at once when
// the slot already holds that entry's sheet).
bool VekFlightSpriteCache_PrepareOriginal(VekFlightSpriteCache* cache, NimbraCommandBuffer* cmd,
                                          const VekFlightAssetSource* from, uint32_t species,
                                          const VekSpeciesArchiveLocation* location, char* error, size_t error_size);
// Writes "flight model source <label>: <message>" ("invalid" without a source, the
// message cut at 639 characters); always false.
bool VekFlightSpriteCache_SpriteError(const VekFlightAssetSource* source, char* error, size_t error_size,
                                      const char* format, ...) __attribute__((format(printf, 4, 5)));
// The archive file of a location: "RES320" or "RES640" by its resolution flag, then
// "SPECIES.RXA", "SPECIES2.RXA" or "SPECIES3.RXA" by its archive number. False for an
// archive number above 2 or a text that does not fit.
bool VekFlightSpriteCache_XactPath(const VekSpeciesArchiveLocation* location, char* path, size_t path_size);
