#include "game/cockpit/user.h"

int32_t user_replaychecks;

void user_checkreplaycamera(void) { ++user_replaychecks; }
