// Records what the game asks of the VEK98 model drawing and scene frame through the
// observers of the VEK98 layer, for the game's tests of the calling side. The first
// reset (or read) installs the observers; the drawing itself still runs.
#pragma once

#include <cstdint>

struct VekNativeOpt;
struct VekObject;

struct VekFlightModelRequests {
    uint32_t objects;       // VekGameVek98_DrawObject calls since the reset
    uint32_t meshes;        // VekGameVek98_DrawObjectMesh calls since the reset
    const VekObject* last;  // the object of the last call of either
    int32_t last_mesh;      // the mesh of the last mesh call, -1 before any
    const VekNativeOpt* override_at_draw;  // g_flightModelOverride during the last object call
};
const VekFlightModelRequests* FlightModel_Requests(void);
void FlightModel_ResetRequests(void);

struct VekSceneServiceCounts {
    int32_t initializes, face_draws, unlocks;
    int32_t surface_locked;  // g_flightSurfaceAlreadyLocked during the last scene end
};
const VekSceneServiceCounts* VekSceneServices_Counts(void);
void VekSceneServices_Reset(void);
