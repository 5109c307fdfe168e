// Converted and remastered flight models in the remastered flight: one scene mesh per
// species (0..160), made on demand during a mission's warm-up from the flight asset
// source and released with the mission's assets; and the per-frame mesh instances and
// shadow casters of the snapshot's flight and static objects (culling, camera-facing
// projectiles, previous transforms for motion vectors, material variants, component
// mesh tables), plus the target display's single instance. Main thread only.
#pragma once

#include <cstdint>

struct NimbraScene;
struct NimbraCommandBuffer;
struct NimbraSceneMeshInstance;
struct NimbraSceneMeshTable;
struct VekSnapshot;
struct VekSnapshotFlight;
struct VekFlightRenderer;
struct VekFlightRenderCamera;
struct VekFlightMotionHistory;
struct VekSceneSpeciesMesh;

enum : uint32_t {
    // Added to a draw key whose object only casts a shadow.
    VEK_FLIGHT_SHADOW_ONLY_KEY = 0x8000,
};

// --- Scene meshes per species -------------------------------------------------------------

// True when the species has a scene mesh afterwards. False for a null renderer, a
// species above 160, no source or a source without scene models; a species tried
// before in this mission and not loaded is not tried again. Failures request the fatal
// "Flight Asset Error" (the source's message, or "flight model source <label>:
// scene-mesh creation failed for species <n> (GPU resource failure | invalid converted
// model)"). Species whose models come from one model file share the scene mesh of the
// first of them this mission: the file is built and uploaded once however many species
// name it.
bool VekFlightRenderer_EnsureSceneSpeciesShip(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd,
                                              uint32_t species);
// Empties the species' slot; its scene mesh is destroyed unless another species shows
// it (which then owns it).
void VekFlightRenderer_ReleaseSceneSpeciesShip(VekFlightRenderer* renderer, uint32_t species);
// Whether the flight draws scene meshes; false for a null renderer.
bool VekFlightRenderer_UsesSceneModels(const VekFlightRenderer* renderer);
// Reload requests: never carried out within a mission; the next warm-up consumes them.
void VekFlightRenderer_SceneRequestReload(VekFlightRenderer* renderer);
void VekFlightRenderer_SceneRequestReloadOne(VekFlightRenderer* renderer, uint32_t species);
// Clears pending requests (logging "model reload deferred until the next mission
// generation" on "vek.flight" when one was pending); false.
bool VekFlightRenderer_SceneConsumeReload(VekFlightRenderer* renderer, NimbraCommandBuffer* unused,
                                          const VekSnapshot* snapshot);

// What tools show of a species' scene mesh.
struct VekSceneSpeciesInfo {
    uint16_t species;
    uint16_t state;  // attempted in the high byte, loaded in the low byte
    uint32_t primitives;
    uint32_t materials;
    uint32_t variants;
    uint32_t vertices;
    uint32_t indices;  // further sizes: indices, then the opaque, mask and blend ranges
    uint32_t opaque_indices;
    uint32_t mask_indices;
    uint32_t blend_indices;
    char model_path[256];     // the catalog's model path for the species
    char symbolic_name[64];   // from the game's species name tables
    char display_name[64];
};
// Fills the record (zeroed first; fields without a source stay empty). False for a null
// renderer or record or a species above 160.
bool VekFlightRenderer_SceneSpeciesInfo(const VekFlightRenderer* renderer, uint32_t species,
                                        VekSceneSpeciesInfo* out);

// --- Instances --------------------------------------------------------------------------

// Queues the frame's flight and static objects into the main scene as instances and
// shadow casters. Nothing without the main scene or scene models. `history` (null when
// there is none) gives each current flight object its record in the previous snapshot.
void VekFlightRenderer_SceneSubmit(VekFlightRenderer* renderer, const VekSnapshot* snapshot,
                                   const float view_projection[16], const VekFlightRenderCamera* camera,
                                   const VekFlightMotionHistory* history);
// Queues the target display's object at the origin of the target display's scene.
bool VekFlightRenderer_SceneAddPipInstance(VekFlightRenderer* renderer, NimbraScene* pip_scene,
                                           const VekSnapshot* snapshot, const VekSnapshotFlight* object,
                                           const float view_projection[16], const float eye[3]);
// A warm-up instance of a loaded species (false for one not loaded or without
// triangles): drawn as its frames draw it (its cull; `bolt`: a projectile's flags,
// velocity stamp and width), unturned, whole in front of a camera at the origin looking
// along +z; `view_projection` is that camera's.
bool VekFlightRenderer_WarmupInstance(const VekFlightRenderer* renderer, uint32_t species, bool bolt,
                                     const float view_projection[16], NimbraSceneMeshInstance* out);
// Fills one instance: `object_index` indexes the current flight objects (for the
// history's match table); statics never use history. `render_size` is the target's
// width and height in pixels (a projectile's width floor).
void VekFlightRenderer_BuildInstance(const VekFlightRenderer* renderer, NimbraSceneMeshInstance* out,
                                     const VekSceneSpeciesMesh* slot, const VekSnapshotFlight* object,
                                     const float view_projection[16], const float eye[3],
                                     const int32_t camera_origin[3], const VekFlightMotionHistory* history,
                                     int32_t object_index, bool is_static, const NimbraSceneMeshTable* mesh_table,
                                     const int32_t render_size[2]);
