// The cutscene renderer: in a frontend scene whose active film has a complete
// manifest bundle, every classic actor the game shows is replaced by its remastered
// image. Each frame runs in two steps inside the presentation's 2D frame:
// preparation (textures loaded and uploaded on the frame's command buffer, misses
// reported once) and recording (sprites into a 2D draw list, from textures already
// uploaded; recording never loads). Main thread only.
#pragma once

#include <cstdint>

#include "remaster/scene2d/vek_scene2d_actors.h"
#include "remaster/scene2d/vek_scene2d_manifest.h"

struct NimbraCommandBuffer;
struct NimbraDrawList;
struct NimbraImageCache;
struct NimbraTexture;

enum : int32_t {
    VEK_SCENE2D_MISS_CAPACITY = 64,
};

// One actor that found no image, reported once for the whole run.
struct VekScene2dMiss {
    char resource[16];
    char film[12];
    char name[9];
    int32_t entry;
};

struct VekScene2dCutscene {
    VekScene2dManifest* manifest;
    NimbraImageCache* assets;  // textures keyed by file path, kept until shutdown
    char remaster_dir[VEK_SCENE2D_DIR_MAX];
    VekScene2dMiss misses[VEK_SCENE2D_MISS_CAPACITY];
    int32_t miss_count;
    bool miss_cap_logged;
};

// The manifest variant and texture of one view at a cel.
struct VekScene2dResolvedActor {
    VekScene2dManifestActor* actor;
    VekScene2dVariant* variant;
    char path[VEK_SCENE2D_PATH_MAX];
    bool atlas;
    float cell[4];  // x, y, w, h in atlas page pixels
};

// Opens the manifest of the resource folder (the global VFS, root 3, no prefix);
// null when there is none. Allocation failures request the fatal renderer errors
// "cutscene renderer allocation" and "cutscene image-cache creation".
VekScene2dCutscene* VekScene2dCutscene_Init(const char* resource_folder, const char* group);
// Destroys the image cache and closes the manifest; null is fine.
void VekScene2dCutscene_Shutdown(VekScene2dCutscene* cutscene);

NimbraImageCache* VekScene2dCutscene_Assets(VekScene2dCutscene* cutscene);
const char* VekScene2dCutscene_RemasterDir(const VekScene2dCutscene* cutscene);
VekScene2dManifest* VekScene2dCutscene_ManifestMut(VekScene2dCutscene* cutscene);
VekScene2dBundle* VekScene2dCutscene_FindBundle(const VekScene2dCutscene* cutscene, const char* resource,
                                                const char* film);
bool VekScene2dCutscene_HasCompleteBundle(const VekScene2dCutscene* cutscene, const char* resource, const char* film);
bool VekScene2dCutscene_ActorHasManifest(const VekScene2dCutscene* cutscene, const char* resource, const char* film,
                                         const char* name, int32_t entry);
// False unless the bundle exists and is complete; then whether its source space
// matches (a mismatch is logged once).
bool VekScene2dCutscene_BundleMatchesSource(const VekScene2dCutscene* cutscene, const char* resource,
                                            const char* film, int32_t width, int32_t height, uint8_t flag);
bool VekScene2dCutscene_BundleIsOpaque(const VekScene2dCutscene* cutscene, const char* resource, const char* film);
bool VekScene2dCutscene_BundleHasInterpolation(const VekScene2dCutscene* cutscene, const char* resource,
                                               const char* film);

// Authoring: forwards to the image cache.
void VekScene2dCutscene_TextureInvalidate(VekScene2dCutscene* cutscene, const char* path);
void VekScene2dCutscene_TextureOverride(VekScene2dCutscene* cutscene, const char* path, NimbraTexture* texture,
                                        int32_t width, int32_t height);
void VekScene2dCutscene_TextureUnoverride(VekScene2dCutscene* cutscene, const char* path);
void VekScene2dCutscene_TextureUnoverrideAll(VekScene2dCutscene* cutscene);

// The variant for (view name, entry, cel) and its texture path: the sprite's path;
// "<folder>/frame_NN.ktx2" for frames (NN the state, negative states as 0); for a
// loaded atlas its texture and the cell of the state, held to the atlas' cells.
// False when nothing resolves or the path is empty.
bool VekScene2dCutscene_ResolveActor(const VekScene2dBundle* bundle, const VekScene2dActorView* view, int32_t cel,
                                     VekScene2dResolvedActor* out);
// Preparation: loads the texture of every visible view with a positive size on the
// command buffer; reports each new miss (at most 64 kept for the run, then one cap
// message and no further reports).
void VekScene2dCutscene_PrepUploads(VekScene2dCutscene* cutscene, NimbraCommandBuffer* cmd, const char* resource,
                                    const char* film, int32_t cel, const VekScene2dActorView* views, int32_t count);
// Recording, when the bundle exists, is complete and matches the source: the views
// in order, each visible one with a positive size whose texture is already loaded.
void VekScene2dCutscene_RecordActorsInSource(VekScene2dCutscene* cutscene, NimbraDrawList* list,
                                             int32_t output_width, int32_t output_height, int32_t source_width,
                                             int32_t source_height, uint8_t flag, const char* resource,
                                             const char* film, int32_t cel, const VekScene2dActorView* views,
                                             int32_t count);
// The same in the classic 320x200 space with VGA pixels.
void VekScene2dCutscene_RecordActors(VekScene2dCutscene* cutscene, NimbraDrawList* list, int32_t output_width,
                                     int32_t output_height, const char* resource, const char* film, int32_t cel,
                                     const VekScene2dActorView* views, int32_t count);
