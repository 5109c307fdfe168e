#include "game/cockpit/user.h"

int32_t user_replaychecks;

void user_checkreplaycamera(void) { ++user_replaychecks; }

int32_t user_targetboxcalls;
void user_targetonscreen(uint16_t) { ++user_targetboxcalls; }

int32_t user_targetboxcalls_vek98;
uint16_t user_targetbox_vek98_args[3];

void user_targetonscreen_vek98(uint16_t target, uint16_t component, uint8_t colour)
{
    ++user_targetboxcalls_vek98;
    user_targetbox_vek98_args[0] = target;
    user_targetbox_vek98_args[1] = component;
    user_targetbox_vek98_args[2] = colour;
}

#include "game/flight/collide.h"
#include "game/flight/pai.h"
#include "game/flight/vek_world.h"

#include <cstdlib>

int32_t user_ejectcalls;

namespace {

bool handle_position(uint16_t handle, int64_t out[3])
{
    if (handle < VEK_OBJECT_SLOTS) {
        if (objects[handle].species == 0) return false;
        for (int32_t a = 0; a < 3; ++a) out[a] = objects[handle].pos[a];
        return true;
    }
    if (handle >= VEK_HANDLE_STATIC && handle < (int32_t)VEK_HANDLE_STATIC + VEK_STATIC_SLOTS) {
        const VekStaticObject& s = staticobjects[handle - VEK_HANDLE_STATIC];
        if (s.species == 0) return false;
        for (int32_t a = 0; a < 3; ++a) out[a] = (int64_t)s.pos[a] * 256;
        return true;
    }
    return false;
}

}  // namespace

uint16_t user_targetincross(uint16_t handle, uint16_t tight)
{
    (void)tight;
    if (pstate.slot >= VEK_CRAFT_SLOTS) return 0;
    VekObject* p = &objects[pstate.slot];
    int64_t at[3];
    if (!handle_position(handle, at)) return 0;
    pai_calcrotatedpoint(p, 0, 0, 0);  // makes the matrix current
    const int64_t d[3] = {at[0] - p->pos[0], at[1] - p->pos[1], at[2] - p->pos[2]};
    const int16_t* m = p->matrix;
    const int64_t forward = (m[0] * d[0] + m[1] * d[1] + m[2] * d[2]) >> 15;
    const int64_t side = (m[3] * d[0] + m[4] * d[1] + m[5] * d[2]) >> 15;
    const int64_t up = (m[6] * d[0] + m[7] * d[1] + m[8] * d[2]) >> 15;
    if (forward < 1 || forward > 0x20000) return 0;
    if (std::llabs(side) * 256 > forward * 160 || std::llabs(up) * 256 > forward * 100) return 0;
    return 1;
}

uint16_t user_isrescued(uint16_t player)
{
    if (mission_file_header.body.flags & 1) return 1;
    if (player >= VEK_OBJECT_SLOTS) return 0;
    const VekObject* p = &objects[player];
    int64_t friendly = -1, enemy = -1;
    for (uint16_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) {
        const VekObject* o = &objects[slot];
        if (slot == player || o->species == 0 || o->family != 0) continue;
        int64_t d = (uint32_t)collide_roughdistance3d(o->pos[0] - p->pos[0], o->pos[1] - p->pos[1], o->pos[2] - p->pos[2]);
        if (o->side == 1 && (friendly < 0 || d < friendly)) friendly = d;
        if ((o->side == 0 || o->side == 4) && (enemy < 0 || d < enemy)) enemy = d;
    }
    if (friendly < 0) return 0;
    return enemy < 0 || friendly / 2 < enemy ? 1 : 0;
}

void user_ejectcamera(void) { ++user_ejectcalls; }

uint16_t user_mapmissiletomessage(uint16_t species)
{
    if (species == 143) return 8;
    if (species == 144) return 9;
    if (species >= 148 && species <= 152) return (uint16_t)(184 + species - 148);
    return 0;
}

uint16_t user_validcomponent(uint16_t) { return 1; }
uint16_t user_validcomponent_vek98(uint8_t, int32_t) { return 1; }
