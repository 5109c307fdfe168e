// One remastered flight frame: the mission's asset warm-up (skybox, species meshes,
// sprites), the frame's preparation from a snapshot (look-up tables, camera, temporal
// upscaling, motion history, shadows, sky, post effects, submissions, pass uniforms,
// the classic mesh tables and the cockpit's target display), its rendering and the
// three pass hooks that draw the classic parts of the picture inside the scene's own
// passes (stars and classic meshes before the opaque pass, hyperspace streaks after
// it, the cockpit after upscaling). Main thread only.
//
// The presentation calls per display frame, on one command buffer:
// VekFlightRenderer_PrepareFrame, the cockpit's preparation, VekFlightRenderer_RenderFrame
// and a present; while a mission loads it calls VekFlightRenderer_PrepareMissionAssets on
// a command buffer of its own.
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraCommandBuffer;
struct NimbraRenderPass;
struct VekSnapshot;
struct VekFlightRenderer;
struct VekFlightMotionHistory;

// The world-to-cube rotation of the sky cube (rows {1, 0, 0}, {0, 0, 1}, {0, -1, 0}).
extern const float k_vek_world_to_cube[9];

// --- Mission assets -----------------------------------------------------------------------

// False for a missing argument; true without work unless the scene kind is 3 or 6;
// otherwise the skybox refresh and the species warm-up, false when a fatal error is
// pending or either fails.
bool VekFlightRenderer_PrepareMissionAssets(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd,
                                            const VekSnapshot* snapshot);
// Selects the battle's world ambient (every call) and, when the battle changed, loads
// its sky cube: only from the remastered catalog source (model source 1) whose catalog
// names one. False when that load fails ("Flight Asset Error": "cannot load required
// ASSET/<path>").
bool VekFlightRenderer_RefreshSkybox(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd, uint8_t battle);
// "<prefix>/<path>" into `out`; false (nothing usable in `out`) when the text would not
// fit in 1023 characters or `size`.
bool VekFlightRenderer_SkyboxPath(const char* prefix, const char* path, char* out, size_t size);
// Warms meshes and sprites once per mission-load generation; true on success.
bool VekFlightRenderer_WarmFlightSpecies(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd,
                                         const VekSnapshot* snapshot);
// Makes, before the flight's first frame, every pipeline its frames can need with the
// renderer's present settings, and draws with each once, on `cmd` (the snapshot, which
// may be null, gives the warm-up frames their sun): two warm-up frames of
// the main scene (without and with motion history) and one of the target display's, each
// with every loaded species' mesh (NimbraScene_MarkWarmup), then bloom; the hyperspace
// streaks' pipeline at the scene's sample count. The scenes' pictures are then no flight
// picture and the next frame starts without temporal history. Called at the end of the
// species warm-up and again by a settings change or resize that needs other pipelines;
// false (with a fatal renderer error) when a frame cannot be recorded.
bool VekFlightRenderer_WarmPipelines(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd,
                                     const VekSnapshot* snapshot);
// Where the built-in projectile shapes come from (tests replace it; null restores the
// game's own): writes the shape of a species 137..154, returns its length or 0.
typedef uint32_t (*VekFlightProjectileShapeFn)(uint32_t species, uint8_t* out, uint32_t capacity);
void VekFlightRenderer_SetProjectileShapeSource(VekFlightProjectileShapeFn fn);
VekFlightProjectileShapeFn VekFlightRenderer_ProjectileShapeSource(void);

// --- Frame --------------------------------------------------------------------------------

// Prepares the frame of `current` (previous: the snapshot of the display frame before,
// may be null; delta and now in microseconds). True when the frame is ready to render
// and the target display exists; true without work without a snapshot or for a scene
// kind other than 3; false on failure.
bool VekFlightRenderer_PrepareFrame(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd, const VekSnapshot* previous,
                                    const VekSnapshot* current, int32_t delta_us, uint64_t now_us, bool paused);
// Renders the prepared main scene (and bloom when wanted); false without a prepared
// frame or when the scene fails. The prepared snapshot is forgotten either way.
bool VekFlightRenderer_RenderFrame(VekFlightRenderer* renderer, NimbraCommandBuffer* cmd);

// The pass hooks (`user` is the renderer); each does nothing without a prepared frame
// or a pass.
void VekFlightRenderer_SceneHookBeforeOpaque(NimbraCommandBuffer* cmd, NimbraRenderPass* pass, int32_t width,
                                             int32_t height, void* user);
void VekFlightRenderer_SceneHookAfterOpaque(NimbraCommandBuffer* cmd, NimbraRenderPass* pass, int32_t width,
                                            int32_t height, void* user);
void VekFlightRenderer_SceneHookAfterUpscale(NimbraCommandBuffer* cmd, NimbraRenderPass* pass, int32_t width,
                                             int32_t height, void* user);

// --- Rules the preparation uses -------------------------------------------------------------

// The linear RGBA (alpha 1) of a palette entry 0x??RRGGBB.
void VekFlightRenderer_PaletteLinear(uint32_t entry, float out[4]);
// The temporal frame time of a frame delta: delta / 1000 ms for 1..250000 us, else
// 16.6667 ms and *reset set.
float VekFlightRenderer_TemporalFrameMs(int32_t delta_us, bool* reset);
// The motion-blur scale: 0 when paused without keep-blur, else shutter x 32000 /
// interval (0 for an interval of 0).
float VekFlightRenderer_BlurScale(float shutter, uint64_t interval_us, bool paused, bool keep_blur);
// Whether the sky cube shows: hyperspace states 4 and 6 yes, 3 and 5 no, else the sky flag.
bool VekFlightRenderer_SkyVisible(uint8_t hyperspace_state, uint8_t sky_flag);
// Whether a previous snapshot can serve as motion history for the current one.
bool VekFlightRenderer_HistoryQualifies(const VekSnapshot* previous, const VekSnapshot* current);
// For each current flight object the index of the same object in the previous
// snapshot, or -1.
void VekFlightRenderer_MatchObjects(const VekSnapshot* previous, const VekSnapshot* current,
                                    VekFlightMotionHistory* history);
// The target display's object: a flight object by slot, or (handle 0x3800 and above)
// the static of that index as a type-2 record in `scratch`; null when inactive or not
// found.
const struct VekSnapshotFlight* VekFlightRenderer_PipTarget(const VekSnapshot* snapshot,
                                                            struct VekSnapshotFlight* scratch);
