// Flight asset catalogs: the YAML documents that say which file holds each species'
// flight model and, for the remastered presentation, which art the flight scene, the
// billboards, the backdrops and the redrawn cockpit use.
//
//  - kind 0, the remastered catalog "vek_remaster/flight/assets.yaml" on root 0 of a
//    VEK98 installation; its art lives under the content prefix "remaster" there.
//  - kind 1, the VEK98 models list "flight/vek98-models.yaml" on the resources root
//    (root 3): version 1 and models, mapping species to model files on root 0.
//
// The schema is strict: every key is required unless noted, a key outside the list or
// given twice is an error, an integer is an integer node. A species is 0-160 or text
// resolved by VekSpeciesNames_Lookup. A path is non-empty, at most 255
// characters, relative, never climbs ("../", "/..", a bare "..", with "\" read as
// "/") and names a file: no control character (a line break included), no "." or
// empty component, no trailing "/". Opening a remastered catalog also checks that
// every cockpit, skybox and font file it names exists. Any fault fails the open with
// one message:
//   load:   "<catalog path>:<line>: <loader message>"
//   schema: "<source>:<line>: <key path>: <message>", the source and line of the
//           offending node; "<file>: <key path>: <message>" when the node is missing
//           (an empty document, a key left out), the file being the document's
//   files:  "<kind> is missing required ASSET/<prefix>/<path>"
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraVfs;
struct NimbraConfigFile;

enum : int32_t {
    VEK_FLIGHT_CATALOG_REMASTERED = 0,
    VEK_FLIGHT_CATALOG_VEK98_MODELS = 1,
    VEK_FLIGHT_CATALOG_SPECIES = 161,      // species 0..160; also the model and sprite row limits
    VEK_FLIGHT_CATALOG_PATH_MAX = 256,     // a path holds at most 255 characters
    VEK_FLIGHT_CATALOG_VIEWS = 96,
    VEK_FLIGHT_CATALOG_PARTS = 32,
    VEK_FLIGHT_CATALOG_MASKS = 32,
    VEK_FLIGHT_CATALOG_NAME_MAX = 16,      // view and parts names: at most 15 characters
    VEK_FLIGHT_CATALOG_PREFIX_MAX = 32,
};

struct VekFlightAssetModelRow {
    int16_t species;
    char path[VEK_FLIGHT_CATALOG_PATH_MAX];
};

struct VekFlightAssetSpriteRow {
    int16_t species;
    char atlas[VEK_FLIGHT_CATALOG_PATH_MAX];
    char layout[VEK_FLIGHT_CATALOG_PATH_MAX];
};

struct VekFlightAssetCockpitView {
    char name[VEK_FLIGHT_CATALOG_NAME_MAX];
    char bitmap_hd[VEK_FLIGHT_CATALOG_PATH_MAX];
    char bitmap_4_3[VEK_FLIGHT_CATALOG_PATH_MAX];
    char damage[VEK_FLIGHT_CATALOG_PATH_MAX];  // empty when not given
};

struct VekFlightAssetCockpitParts {
    char name[VEK_FLIGHT_CATALOG_NAME_MAX];
    char atlas[VEK_FLIGHT_CATALOG_PATH_MAX];
    char layout[VEK_FLIGHT_CATALOG_PATH_MAX];
};

struct VekFlightAssetCrtMask {
    uint8_t variant;
    uint16_t classic_width;  // 320 or 640
    char path[VEK_FLIGHT_CATALOG_PATH_MAX];
};

// One open catalog, immutable until closed. Paths are relative to the content prefix
// on root 0 of the installation the catalog belongs to.
struct VekFlightAssetCatalog {
    int32_t kind;
    VekFlightAssetModelRow models[VEK_FLIGHT_CATALOG_SPECIES];  // document order
    int32_t model_count;
    // "billboards" rows first, then "backdrops"; the two share the limit and species.
    VekFlightAssetSpriteRow sprites[VEK_FLIGHT_CATALOG_SPECIES];
    int32_t sprite_count;
    VekFlightAssetCockpitView views[VEK_FLIGHT_CATALOG_VIEWS];
    int32_t view_count;
    VekFlightAssetCockpitParts parts[VEK_FLIGHT_CATALOG_PARTS];
    int32_t parts_count;
    VekFlightAssetCrtMask masks[VEK_FLIGHT_CATALOG_MASKS];
    int32_t mask_count;
    char skybox[VEK_FLIGHT_CATALOG_PATH_MAX];
    char micro_font[VEK_FLIGHT_CATALOG_PATH_MAX];  // stems: "<stem>.png" and "<stem>.fnt"
    char tiny_font[VEK_FLIGHT_CATALOG_PATH_MAX];
    char content_prefix[VEK_FLIGHT_CATALOG_PREFIX_MAX];  // "remaster", or empty for the models list
    int32_t aspect_width;   // 16 x 9 unless a version-2 catalog says otherwise; 0 x 0 in the models list
    int32_t aspect_height;
};

// Opens the catalog of that kind; null with the one message of the failure in
// `error` (emptied on entry when given). A null VFS counts as a failed load.
VekFlightAssetCatalog* VekFlightAssets_Open(NimbraVfs* vfs, int32_t kind, char* error, size_t error_size);
// The checking half of an open: reads an already parsed document as a catalog of that
// kind, checking the art files of a remastered catalog on root 0 of `vfs` (a null VFS
// has none). Same messages as the open.
VekFlightAssetCatalog* VekFlightAssets_ReadDocument(const NimbraConfigFile* document, NimbraVfs* vfs, int32_t kind,
                                                    char* error, size_t error_size);
// Frees a catalog; null is accepted.
void VekFlightAssets_Close(VekFlightAssetCatalog* catalog);

// Lookups never fail: they give null, false, 0 or an empty text.
int32_t VekFlightAssets_Count(const VekFlightAssetCatalog* catalog);           // model rows
int32_t VekFlightAssets_BillboardCount(const VekFlightAssetCatalog* catalog);  // sprite rows
// The first model row of that species.
const VekFlightAssetModelRow* VekFlightAssets_Find(const VekFlightAssetCatalog* catalog, int16_t species);
// "remaster" or ""; null only for a null catalog.
const char* VekFlightAssets_ContentPrefix(const VekFlightAssetCatalog* catalog);
// Null when the catalog is null or has no skybox.
const char* VekFlightAssets_Skybox(const VekFlightAssetCatalog* catalog);
// The first sprite row of that species (billboards before backdrops).
const VekFlightAssetSpriteRow* VekFlightAssets_BillboardForSpecies(const VekFlightAssetCatalog* catalog,
                                                                   int16_t species);
// The first row whose name equals `name` ignoring the case of A-Z.
const VekFlightAssetCockpitView* VekFlightAssets_CockpitView(const VekFlightAssetCatalog* catalog, const char* name);
const VekFlightAssetCockpitParts* VekFlightAssets_CockpitParts(const VekFlightAssetCatalog* catalog,
                                                               const char* name);
const VekFlightAssetCrtMask* VekFlightAssets_CrtMask(const VekFlightAssetCatalog* catalog, uint8_t variant,
                                                     uint16_t classic_width);
// The tiny font stem when `tiny`, else the micro one; null only for a null catalog.
const char* VekFlightAssets_CockpitFont(const VekFlightAssetCatalog* catalog, bool tiny);
// The presentation aspect of a remastered catalog; false for the models list, a null
// catalog or a side that is not positive. Each output may be null.
bool VekFlightAssets_PresentationAspect(const VekFlightAssetCatalog* catalog, int32_t* out_width,
                                        int32_t* out_height);
