// The VEK98 flight picture's model drawing, as the flight code calls it for its objects,
// statics and training gates. Until the VEK98 flight renderer is built the requests are
// only counted (with the last object and mesh kept), so that the flight's side of the
// contract can be checked. Main thread only.
#pragma once

#include "game/vek_game_vek98.h"

#include <cstdint>

struct VekObject;

// The model drawing's slots of the game's VEK98 calls (game/vek_game_vek98.h):
// FlightModel_Draw_Object and FlightModel_Draw_Object_Mesh.
void Vek98FlightModel_FillGameCalls(VekGameVek98* calls);

struct VekFlightModelRequests {
    uint32_t objects;        // FlightModel_Draw_Object calls since the reset
    uint32_t meshes;         // FlightModel_Draw_Object_Mesh calls since the reset
    const VekObject* last;   // the object of the last call of either
    int32_t last_mesh;       // the mesh of the last mesh call, -1 before any
};
const VekFlightModelRequests* FlightModel_Requests(void);
void FlightModel_ResetRequests(void);
