#include "vek98/dx/nimbra_dx5.h"

namespace {

bool s_classic_flight_suppressed;

} // namespace

void NimbraDx5_SetClassicFlightRenderingSuppressed(bool suppressed) { s_classic_flight_suppressed = suppressed; }

bool NimbraDx5_IsClassicFlightRenderingSuppressed(void) { return s_classic_flight_suppressed; }

namespace {
NimbraDx5Config s_config;
} // namespace

void NimbraDx5_Configure(const NimbraDx5Config* config) { s_config = config ? *config : NimbraDx5Config{}; }

void NimbraDx5_Shutdown(void) { s_config = NimbraDx5Config{}; }

// No DirectDraw frame is drawn until the emulation is built.
void NimbraDx5_EndFrame(void) {}

void NimbraDx5_ResetPresentationState(void) {}
