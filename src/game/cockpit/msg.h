// The flight's message line. Until it is built, queued messages are dropped.
#pragma once

#include <cstdint>

// Formats flight message `number` with the current message arguments and queues it.
void msg_messageprintf(uint16_t number);
