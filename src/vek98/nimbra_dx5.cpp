/*
 * Remembers one process-wide flag, false at start, that callers set and read back.
 */
#include "vek98/nimbra_dx5.h"

namespace {

bool s_classic_flight_suppressed;

} // namespace

void NimbraDx5_SetClassicFlightRenderingSuppressed(bool suppressed) { s_classic_flight_suppressed = suppressed; }

bool NimbraDx5_IsClassicFlightRenderingSuppressed(void) { return s_classic_flight_suppressed; }
