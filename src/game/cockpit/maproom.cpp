// Until the map room is built it never shows.
#include "game/cockpit/maproom.h"

uint8_t maproom_active;
