#include "game/cockpit/panel.h"

int32_t panelsloadedflag;
uint8_t* farbufferptr;
uint8_t* farbufferend;
uint8_t* farbufferptrs[VEK_FAR_BUFFER_SLOTS];

// The panel views are not loaded by anything yet; there is nothing to free.
void VekPanelViewBuffers_FreeAll(void) { panelsloadedflag = 0; }

void panel_loadpaneldata(void) {}
