#include "game/cockpit/msg.h"

#include "game/flight/vek_world.h"
#include "game/sound/fsfx.h"

#include <cstdio>

uint16_t argtable[MSG_ARGUMENTS];
const char* messageptrs[MSG_ARGUMENTS];
VekQueuedMessage messagequeue[MSG_QUEUE];
uint16_t messagecnt;
int32_t msg_fgcreationreports;
uint8_t messageside;
uint16_t lasttargetnum;
int16_t msgLineTop = 190, msgLineBottom = 200, msgLineRight = 298;

void msg_messageprintf(uint16_t number)
{
    uint16_t voice = (number == 161 || number == 174) ? pending_voice_id : 0;
    if (messagecnt >= MSG_QUEUE) return;
    messagequeue[messagecnt].number = number;
    messagequeue[messagecnt].voice = voice;
    ++messagecnt;
}

void msg_addmessageptr(uint16_t slot, const char* text)
{
    if (slot >= MSG_ARGUMENTS) return;
    messageptrs[slot] = text;
    argtable[slot] = (uint16_t)(0x8000 + slot);
}

void msg_reportfgcreation(uint16_t, uint16_t) { ++msg_fgcreationreports; }

void msg_craftmessage(uint16_t slot, const VekCraft* craft, uint16_t number)
{
    if (slot >= VEK_OBJECT_SLOTS || !craft) return;
    const VekObject* o = &objects[slot];
    const char* name = craft->spec < VEK_SPEC_COUNT ? spec_name_ptrs[craft->spec] : nullptr;
    msg_addmessageptr(0, name ? name : "");
    const EFGStruct* f = &fg_array[o->flight_group < VEK_FLIGHT_GROUPS ? o->flight_group : 0];
    msg_addmessageptr(1, f->name);
    if (f->craft_per_wave > 1) {
        argtable[2] = (uint16_t)(craft->member + 1);
        argtable[3] = number;
        number = 95;
    } else {
        argtable[2] = number;
        number = 96;
    }
    messageside = o->side;
    msg_messageprintf(number);
}

void msg_createobjectname(uint16_t handle, uint16_t, char* buffer, size_t size)
{
    if (!buffer || size == 0) return;
    const char* name = "";
    if (handle < VEK_CRAFT_SLOTS && objects[handle].species != 0) {
        const uint8_t spec = crafts[handle].spec;
        if (spec < VEK_SPEC_COUNT && spec_name_ptrs[spec]) name = spec_name_ptrs[spec];
    }
    snprintf(buffer, size, "%s", name);
}
