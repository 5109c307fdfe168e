// Stand-ins for frontend modules that are not built yet. Each definition leaves this
// file when its module arrives.
#include "game/frontend/shipext.h"
#include "game/frontend/train.h"

// ---- The course briefing of the training craft: none until the craft lists carry it ----
int16_t shipext_Num_Train_Mission_Text_Lines(void) { return 0; }
void shipext_Get_Train_Mission_Text(char* out, size_t size, int16_t)
{
    if (out && size) out[0] = '\0';
}
