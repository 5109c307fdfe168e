// The VEK98 flight picture's model drawing, as the flight code calls it for its objects,
// statics and training gates. Until the VEK98 flight renderer is built the requests are
// only counted (with the last object and mesh kept), so that the flight's side of the
// contract can be checked. Main thread only.
#pragma once

#include <cstdint>

struct VekObject;

// Draws (queues) the object's model at its position and orientation relative to the
// flight camera. A null object is ignored.
void FlightModel_Draw_Object(const VekObject* object);
// Draws (queues) mesh `mesh` of the object's model alone. A null object is ignored.
void FlightModel_Draw_Object_Mesh(const VekObject* object, int32_t mesh);

struct VekFlightModelRequests {
    uint32_t objects;        // FlightModel_Draw_Object calls since the reset
    uint32_t meshes;         // FlightModel_Draw_Object_Mesh calls since the reset
    const VekObject* last;   // the object of the last call of either
    int32_t last_mesh;       // the mesh of the last mesh call, -1 before any
};
const VekFlightModelRequests* FlightModel_Requests(void);
void FlightModel_ResetRequests(void);
