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

// Frees the panel view buffers and clears `panelsloadedflag`.
void VekPanelViewBuffers_FreeAll(void);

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

// Switches the pilot view (0 cockpit, 18 the outside view of a hyperspace jump); until
// the cockpit views are built only the camera's view byte is set.
void panelrts_setnewpilotview(uint8_t view);

// The view whose panel is on screen; -1 forces the next view change to draw it all.
extern int16_t lastpilotpaneldraw;
// Draws the panel of a pilot view and sets its 3D window; until the cockpit views are
// built it draws nothing.
void panel_dosetnewpilotview(uint16_t view);
