/*
 * Counts the calls that the VEK98 layer reports through its two observers and remembers details of
 * the last ones. Each reading or resetting function installs both observers first, so a test must
 * call one of them before the calls it wants counted. The returned pointers refer to the live
 * records: later calls and resets show through them.
 */
#include "support/vek98_draw_recorder.h"

#include "game/vek_game_vek98.h"
#include "vek98/vek98_flight_model.h"
#include "vek98/vek98_scene_mesh.h"

namespace {

VekFlightModelRequests s_requests = {0, 0, nullptr, -1, nullptr};
VekSceneServiceCounts s_counts;

void on_object(const VekObject* object)
{
    ++s_requests.objects;
    s_requests.last = object;
    // Read during the call, as the global may differ by the time a test looks.
    s_requests.override_at_draw = g_flightModelOverride;
}

void on_mesh(const VekObject* object, int32_t mesh)
{
    ++s_requests.meshes;
    s_requests.last = object;
    s_requests.last_mesh = mesh;
}

void on_initialize(int32_t) { ++s_counts.initializes; }
void on_draw_visible_faces(void)
{
    ++s_counts.face_draws;
    s_counts.surface_locked = g_flightSurfaceAlreadyLocked;
}
void on_unlock(void) { ++s_counts.unlocks; }

void install(void)
{
    const Vek98FlightModelObserver model = {on_object, on_mesh};
    Vek98FlightModel_SetObserver(&model);
    const Vek98SceneFrameObserver frame = {on_initialize, on_draw_visible_faces, on_unlock};
    Vek98Scene_SetFrameObserver(&frame);
}

}  // namespace

const VekFlightModelRequests* FlightModel_Requests(void)
{
    install();
    return &s_requests;
}

void FlightModel_ResetRequests(void)
{
    install();
    s_requests = VekFlightModelRequests{0, 0, nullptr, -1, nullptr};
}

const VekSceneServiceCounts* VekSceneServices_Counts(void)
{
    install();
    return &s_counts;
}

void VekSceneServices_Reset(void)
{
    install();
    s_counts = VekSceneServiceCounts{};
}
