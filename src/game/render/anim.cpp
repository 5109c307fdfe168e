#include "game/render/anim.h"

void anim_updateanimation(void) {}
