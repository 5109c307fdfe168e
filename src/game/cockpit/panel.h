// Cockpit panel memory: the panel view buffers and the far buffer the panel parts and
// map icons are loaded into.
#pragma once

#include <cstdint>

enum { VEK_FAR_BUFFER_SLOTS = 265 };

// Set once the panel views' advance read has run.
extern int32_t panelsloadedflag;

// The far buffer: its owner points `farbufferptr` at the write position and
// `farbufferend` one past the last byte that may be written before loading into it;
// `farbufferptrs` records where each loaded entry starts.
extern uint8_t* farbufferptr;
extern uint8_t* farbufferend;
extern uint8_t* farbufferptrs[VEK_FAR_BUFFER_SLOTS];

// Loads the cockpit panel definition of the player's craft. Until the panels are built
// it loads nothing.
void panel_loadpaneldata(void);
// Draws the cockpit panel of the frame.
void panel_updatepanel(void);
// Redraws the cockpit's system damage lights; until the panel is built only counted.
void panel_updatecockpitdamage(void);
extern int32_t panel_damageupdates;
// Redraws the whole cockpit panel of the player's craft (after it was rearmed or repaired
// while docked); until the panel is built only counted.
void panel_initpanel(void);
extern int32_t panel_initpanels;

// One pilot view of the cockpit (views 0-27): its kind (0: the view does not exist in
// this cockpit; 1-127 own art; 128-191 the art and geometry of view kind - 128; 192-255
// the art of view kind - 192 mirrored), art stem, 3D window, projection offset and
// caption. Until the cockpit files are read, views 0-20 exist with no art.
#pragma pack(push, 1)
struct VekPanelViewDef {
    uint8_t kind;
    char art[9];
    int16_t left, top, width, height;
    int16_t yoffset;
    char caption[16];
};
#pragma pack(pop)
static_assert(sizeof(VekPanelViewDef) == 36);
extern VekPanelViewDef panelviewdefs[28];
// The view whose panel is on screen; -1 forces the next view change to draw it all.
extern int16_t lastpilotpaneldraw;
// Draws the panel of a pilot view and sets its 3D window; until the cockpit views are
// built it draws nothing.
void panel_dosetnewpilotview(uint16_t view);
// Panels drawn so far (a view already on screen is not drawn again).
extern int32_t panel_viewdraws;

// Draws a view from scratch (the camera's view and the panel on screen forgotten first)
// and sets up the radio message line again; mission creation starts with view 0.
void panel_forcenewviewdir(uint16_t view);

// A hollow box in the scan converter's current picture (the target box); until the
// targeting computer is built only the last call is kept.
void panel_drawboxinxtrans(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour);
struct VekPanelBoxCall {
    int32_t calls;
    int16_t x, y, width, height;
    uint8_t colour;
};
extern VekPanelBoxCall panel_lastbox;
