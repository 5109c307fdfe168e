// The scan converter's work block: the flight's load and transform buffer.
#pragma once

#include <cstdint>

extern uint8_t* xtransdataptr;
