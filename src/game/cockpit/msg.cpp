#include "game/cockpit/msg.h"

void msg_messageprintf(uint16_t) {}
