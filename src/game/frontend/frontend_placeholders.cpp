// Stand-ins for frontend modules that are not built yet. Each definition leaves this
// file when its module arrives.
#include "app/vek_diagnostics.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shipext.h"
#include "game/frontend/train.h"
#include "game/frontend/soundext.h"
#include "ravik/xerror.h"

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

void map_Map(VekShellHead*) { room_missing("map"); }
void talk_Talk(VekShellHead*) { room_missing("talk"); }

// ---- The course briefing of the training craft: none until the craft lists carry it ----
int16_t shipext_Num_Train_Mission_Text_Lines(void) { return 0; }
void shipext_Get_Train_Mission_Text(char* out, size_t size, int16_t)
{
    if (out && size) out[0] = '\0';
}

// ---- What the room teardowns release: nothing is held yet ----
void talk_Free_Speech_Sound(void) {}
