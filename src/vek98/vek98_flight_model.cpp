#include "vek98/vek98_flight_model.h"

namespace {

VekFlightModelRequests s_requests = {0, 0, nullptr, -1};

void draw_object(const VekObject* object)
{
    if (!object) return;
    ++s_requests.objects;
    s_requests.last = object;
}

void draw_object_mesh(const VekObject* object, int32_t mesh)
{
    if (!object) return;
    ++s_requests.meshes;
    s_requests.last = object;
    s_requests.last_mesh = mesh;
}

}  // namespace

void Vek98FlightModel_FillGameCalls(VekGameVek98* calls)
{
    calls->draw_object = draw_object;
    calls->draw_object_mesh = draw_object_mesh;
}

const VekFlightModelRequests* FlightModel_Requests(void) { return &s_requests; }

void FlightModel_ResetRequests(void) { s_requests = VekFlightModelRequests{0, 0, nullptr, -1}; }
