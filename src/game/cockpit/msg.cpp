#include "game/cockpit/msg.h"

#include "game/flight/vek_world.h"
#include "ozmel/fsfx.h"

#include <cstdio>
#include <cstring>

uint16_t argtable[MSG_ARGUMENTS];
const char* messageptrs[MSG_ARGUMENTS];
VekQueuedMessage messagequeue[MSG_QUEUE];
uint16_t messagecnt;
int32_t msg_fgcreationreports;
uint8_t messageside;
uint16_t lasttargetnum;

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

void msg_createobjectname(uint16_t handle, uint16_t short_name, char* out, uint32_t size)
{
    (void)short_name;  // only the short type names exist so far
    if (!out || size == 0) return;
    out[0] = 0;
    char group[13];
    if (handle < VEK_CRAFT_SLOTS && objects[handle].species != 0 && objects[handle].family == 0) {
        const VekCraft* c = &crafts[handle];
        const EFGStruct* f = &fg_array[objects[handle].flight_group % VEK_FLIGHT_GROUPS];
        const char* type = c->spec < VEK_SPEC_COUNT && spec_name_ptrs[c->spec] ? spec_name_ptrs[c->spec] : "";
        memcpy(group, f->name, 12);
        group[12] = 0;
        if (f->craft_per_wave >= 2) {
            snprintf(out, size, "%s %s %c", type, group, (char)('0' + (c->member + 1) % 10));
        } else {
            snprintf(out, size, "%s %s", type, group);
        }
    } else if (handle >= VEK_HANDLE_STATIC && handle < (int32_t)VEK_HANDLE_STATIC + VEK_STATIC_SLOTS &&
               staticobjects[handle - VEK_HANDLE_STATIC].species != 0) {
        const EFGStruct* f = &fg_array[staticobjects[handle - VEK_HANDLE_STATIC].flight_group % VEK_FLIGHT_GROUPS];
        memcpy(group, f->name, 12);
        group[12] = 0;
        snprintf(out, size, "%s", group);
    }
}
