/*
 * Holds one private copy of the world-eye basis with a validity flag, so readers get the recorded
 * view even after the fview globals have changed.
 */
#include "game/render/vek_flight_snapshot_basis.h"

#include <cstring>

#include "game/render/fview.h"

namespace {
int32_t s_basis[9];
bool s_valid;
} // namespace

void VekFlightSnapshot_RecordCameraBasis(void)
{
    const int32_t basis[9] = {worldeyeA1, worldeyeA2, worldeyeA3, worldeyeB1, worldeyeB2,
                              worldeyeB3, worldeyeC1, worldeyeC2, worldeyeC3};
    std::memcpy(s_basis, basis, sizeof(s_basis));
    s_valid = true;
}

bool VekFlightSnapshot_CameraBasis(int32_t out[9])
{
    if (!s_valid) return false;
    // A null out just asks whether a copy exists.
    if (out) std::memcpy(out, s_basis, sizeof(s_basis));
    return true;
}

void VekFlightSnapshot_ResetCameraBasis(void)
{
    std::memset(s_basis, 0, sizeof(s_basis));
    s_valid = false;
}
