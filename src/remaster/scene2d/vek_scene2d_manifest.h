// Cutscene manifests: for each film that has remastered art, a manifest.yaml names,
// per classic actor, the image that replaces it and how it is placed. The manifest
// record holds every bundle found under the resource folder; it is built once when
// the remaster presentation starts, read every frame and freed at shutdown. Main
// thread only.
//
// Folders under the scan directory (the resource folder, or its subfolder named
// after the frontend group when that exists):
//   {scan}/{resource}/films/{film}/manifest.yaml   one bundle per film folder
//   {scan}/{folder}/sprites/{name}.ktx2             single sprites
//   {scan}/{folder}/atlas/{name}/frame_NN.ktx2      frame folders
//   {scan}/{folder}/atlas/{name}.ktx2 + {layout}.yaml  atlas texture and its layout
// {folder} is the bundle's own resource folder or one of its extras; bundles store
// folder names upper-cased, and those are found on disk ignoring case.
//
// Manifests are outside data: every problem is a "[cutscene] ..." warning on
// "vek.cutscene" and the rest of the file is read; asset names that would leave the
// scan directory are refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/sprite_atlas.h"

struct NimbraVfs;

enum : int32_t {
    VEK_SCENE2D_MAX_EXTRAS = 8,
    VEK_SCENE2D_PATH_MAX = 1024,
    VEK_SCENE2D_DIR_MAX = 512,
};

enum : int32_t {
    VEK_SCENE2D_ASSET_NONE = 0,
    VEK_SCENE2D_ASSET_SPRITE = 1,
    VEK_SCENE2D_ASSET_FRAMES = 2,
    VEK_SCENE2D_ASSET_ATLAS = 3,
};

enum : int32_t {
    VEK_SCENE2D_FIT_DEFAULT = 0,
    VEK_SCENE2D_FIT_EXTEND = 1,
};

// Anchors of the "extend" fit.
enum : int32_t {
    VEK_SCENE2D_ANCHOR_CENTER = 0,
    VEK_SCENE2D_ANCHOR_TOP_LEFT,
    VEK_SCENE2D_ANCHOR_TOP_CENTER,
    VEK_SCENE2D_ANCHOR_TOP_RIGHT,
    VEK_SCENE2D_ANCHOR_CENTER_LEFT,
    VEK_SCENE2D_ANCHOR_CENTER_RIGHT,
    VEK_SCENE2D_ANCHOR_BOTTOM_LEFT,
    VEK_SCENE2D_ANCHOR_BOTTOM_CENTER,
    VEK_SCENE2D_ANCHOR_BOTTOM_RIGHT,
};

// Tri-state settings.
enum : int8_t {
    VEK_SCENE2D_UNSET = -1,
    VEK_SCENE2D_OFF = 0,
    VEK_SCENE2D_ON = 1,
};

// One image of an actor from a cel on.
struct VekScene2dVariant {
    int32_t from_cel;
    char name[64];
    char layout[64];                    // atlas description name; "" for the variant's name
    char path[VEK_SCENE2D_PATH_MAX];    // resolved asset path; "" when unresolved
    char atlas_path[VEK_SCENE2D_PATH_MAX];  // resolved atlas description
    NimbraSpriteAtlas atlas;
    bool atlas_loaded;
};

struct VekScene2dManifestActor {
    char name[16];  // before "#"; matched on its first 8 characters
    int32_t entry;  // after "#"; -1 when absent
    int32_t asset_kind;
    VekScene2dVariant* variants;
    int32_t variant_count, variant_capacity;
    char dst[4][64];   // x, y, w, h expression texts; "" = not given
    char tile[4][64];  // tile x, y, w, h
    bool hidden;
    bool linear_filter;
    int32_t fit;
    int32_t anchor;
    int8_t interpolate;        // resolved after parsing
    int32_t interp_rate;       // resolved after parsing, 0..1000
    bool fade;
    int32_t fade_from_cel, fade_to_cel;
    uint8_t fade_colour[3];
};

struct VekScene2dBundle {
    char resource[16];  // the resource folder name, upper-cased
    char film[12];      // the film folder name as on disk
    char folder[VEK_SCENE2D_DIR_MAX];  // the resource folder's own name on disk
    bool complete;
    uint16_t source_width, source_height;
    bool vga_pixels;
    bool has_source_space;
    bool source_mismatch_warned;
    bool opaque_background;
    int8_t interpolate;
    int32_t interp_rate;  // -1 unset
    bool has_interpolation;
    char extras[VEK_SCENE2D_MAX_EXTRAS][16];
    int32_t extra_count;
    VekScene2dManifestActor* actors;
    int32_t actor_count, actor_capacity;
    VekScene2dBundle* next;
};

struct VekScene2dManifest {
    NimbraVfs* vfs;
    int32_t vfs_root;
    char vfs_prefix[VEK_SCENE2D_DIR_MAX];
    char scan_dir[VEK_SCENE2D_DIR_MAX];
    char group[16];
    VekScene2dBundle* bundles;  // newest first
    int32_t bundle_count;
};

// Scans `scan_dir` on disk and loads every film manifest through the VFS root with
// the prefix. Null when the directory is missing or no bundle was found (both
// logged); the presentation then draws classic frontend scenes.
VekScene2dManifest* VekScene2dManifest_Open(NimbraVfs* vfs, int32_t vfs_root, const char* vfs_prefix,
                                            const char* scan_dir, const char* group);
// Frees every bundle, actor, variant and loaded atlas; null is fine.
void VekScene2dManifest_Close(VekScene2dManifest* manifest);

// The newest bundle whose resource and film equal the strings exactly.
VekScene2dBundle* VekScene2dManifest_FindBundle(const VekScene2dManifest* manifest, const char* resource,
                                                const char* film);
bool VekScene2dManifest_HasCompleteBundle(const VekScene2dManifest* manifest, const char* resource, const char* film);
// The name is matched on 8 characters. An entry of 0 or more (as int16) first looks
// for that numbered actor; otherwise, or when none, the first actor without a
// number.
VekScene2dManifestActor* VekScene2dManifest_FindActor(const VekScene2dBundle* bundle, const char* name,
                                                      int32_t entry);
// The last variant whose from cel the cel has reached, counting from the second;
// the first applies from the start whatever its own from cel.
int32_t VekScene2dManifest_VariantAtCel(const VekScene2dVariant* variants, int32_t count, int32_t cel);
// False for a missing or hidden actor or one without variants.
bool VekScene2dManifest_ResolveVariant(const VekScene2dBundle* bundle, const char* name, int32_t entry, int32_t cel,
                                       VekScene2dManifestActor** actor_out, VekScene2dVariant** variant_out);
// True when the bundle declares no source space or it equals the active one;
// otherwise false, logged once per bundle.
bool VekScene2dManifest_BundleMatchesSource(VekScene2dBundle* bundle, int32_t width, int32_t height,
                                            uint8_t vga_pixels);
// The bundle is complete and has the actor.
bool VekScene2dManifest_ActorMatches(const VekScene2dManifest* manifest, const char* resource, const char* film,
                                     const char* name, int32_t entry);
// A sprite actor's chosen variant path, when not empty.
bool VekScene2dManifest_SpriteGet(const VekScene2dManifest* manifest, const char* resource, const char* film,
                                  const char* name, int32_t entry, int32_t cel, const char** path_out);

// Atlas editing: the variant at the cel of a visible atlas actor of a complete
// bundle, when its atlas is loaded; null otherwise.
VekScene2dVariant* VekScene2dManifest_ResolveAtlasVariantMut(VekScene2dManifest* manifest, const char* resource,
                                                             const char* film, const char* name, int32_t entry,
                                                             int32_t cel);
// One frame's rectangle (x, y, w, h), the page size, the frame count and the two
// paths; each output may be null. False for an index outside the frames.
bool VekScene2dManifest_AtlasGet(VekScene2dManifest* manifest, const char* resource, const char* film,
                                 const char* name, int32_t entry, int32_t cel, int32_t frame, float rect_out[4],
                                 int32_t* page_width, int32_t* page_height, int32_t* frame_count,
                                 const char** description_path, const char** texture_path);
bool VekScene2dManifest_AtlasSet(VekScene2dManifest* manifest, const char* resource, const char* film,
                                 const char* name, int32_t entry, int32_t cel, int32_t frame, const float rect[4]);
// Writes the atlas back to its description file; the reason in `message`.
bool VekScene2dManifest_AtlasSave(VekScene2dManifest* manifest, const char* resource, const char* film,
                                  const char* name, int32_t entry, int32_t cel, char* message, size_t message_size);
// Frees and reloads the atlas from its description; the loaded flag.
bool VekScene2dManifest_AtlasReload(VekScene2dManifest* manifest, const char* resource, const char* film,
                                    const char* name, int32_t entry, int32_t cel);
