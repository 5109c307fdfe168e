// Stand-ins for the cockpit panel state the HUD capture reads, until the panel's
// instruments, views, radar and object names are built: nothing is loaded, no
// instrument exists, no view is defined, no name is built (the work string is left as
// it is) and every craft reports status 0.
#include "game/cockpit/panel_hud.h"

VekPanelInstrument instruments[VEK_PANEL_INSTRUMENTS];
int16_t oldinstruments[VEK_PANEL_INSTRUMENTS + 1];
VekPanelViewPointers panelviewptrs[VEK_PANEL_VIEWS];
VekPanelParts parts;
uint8_t lockflag;
uint8_t bracketflag;
uint8_t blipboxflag;
uint16_t newleftlistsize;
uint16_t newrightlistsize;

void panel_buildobjectname(uint16_t, uint16_t) {}
uint16_t panel_getcraftstatus(uint16_t) { return 0; }
