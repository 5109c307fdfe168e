#include "game/render/anim.h"

#include "game/flight/gate.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"

VekBitmapDrawItem drawitems[ANIM_MAX_BITMAPS];
int16_t numbitmaps;

// Until explosions and debris frames are animated here, only the training gates are.
void anim_updateanimation(void)
{
    if (mission.training) gate_updategateanimations();
}

// Until the hyperspace sequence is drawn, an arrival ends as soon as it starts.
void anim_dohyperspace(void) { hyperspaceflag = 0; }

void anim_add_bitmap_draw(uint16_t owner, uint16_t code, uint16_t scale, int16_t x, int16_t y, int32_t z,
                          uint16_t angle)
{
    if (numbitmaps < 0 || numbitmaps >= ANIM_MAX_BITMAPS) return;
    drawitems[numbitmaps++] = {owner, code, scale, x, y, z, (int16_t)angle};
}
