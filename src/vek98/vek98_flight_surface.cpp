#include "vek98/vek98_flight_surface.h"

bool g_flightPixelFormat555;

namespace {
void lock(void) {}
void unlock(void) {}
bool pixel_format_555(void) { return g_flightPixelFormat555; }
} // namespace

void Vek98FlightSurface_FillGameCalls(VekGameVek98* calls)
{
    calls->flight_surface_lock = lock;
    calls->flight_surface_unlock = unlock;
    calls->pixel_format_555 = pixel_format_555;
}
