#include "game/cockpit/msg.h"

#include "ozmel/fsfx.h"

uint16_t argtable[MSG_ARGUMENTS];
const char* messageptrs[MSG_ARGUMENTS];
VekQueuedMessage messagequeue[MSG_QUEUE];
uint16_t messagecnt;
int32_t msg_fgcreationreports;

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
