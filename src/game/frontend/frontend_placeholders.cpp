// Stand-ins for frontend modules that are not built yet. Each definition leaves this
// file when its module arrives.
#include "app/vek_diagnostics.h"
#include "game/frontend/bpflight.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shipext.h"
#include "game/frontend/soundext.h"
#include "ravik/xerror.h"

// ---- Craft preview engine: nothing is loaded ----
int16_t bpflight_Load_Flight_Craft(const char*, const char*, int16_t) { return 0; }

// ---- Rooms not built yet: their resources count as missing ----
namespace {
void room_not_built(const char* room)
{
    VekDiagnostics_Log(0, "[SHELL] room %s is not available\n", room);
}
void room_missing(const char* room)
{
    room_not_built(room);
    xerror_Set_Ravik_Error(RAVIK_ERR_RESOURCE);
}
} // namespace

void train_Train(VekShellHead*) { room_missing("training"); }
void combat_Combat(VekShellHead*) { room_missing("combat"); }
void blueprnt_Blueprint(VekShellHead*) { room_missing("blueprint"); }

// ---- What the room teardowns release: nothing is held yet ----
void bpflight_Close_Flight_Engine(void) {}
