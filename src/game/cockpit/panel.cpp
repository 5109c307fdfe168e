#include "game/cockpit/panel.h"

int32_t panelsloadedflag;
uint8_t* farbufferptr;
uint8_t* farbufferend;
uint8_t* farbufferptrs[VEK_FAR_BUFFER_SLOTS];

void panel_loadpaneldata(void) {}
