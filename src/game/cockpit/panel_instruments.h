// The cockpit's instruments: every instrument remembers the value it last drew and is
// drawn again only when the value changes; a view change resets them all. Also the
// radar scopes, the threat display of view 20 and the targeting computer of view 0,
// which run inside the panel update. Every value drawn is reported to the HUD
// snapshot. Main thread only.
#pragma once

#include <cstdint>

#include "game/cockpit/panel_hud.h"

enum : int16_t {
    PANEL_NEVER_DRAWN = -2,   // oldinstruments: forces the next draw
};

// 1 while panel_initpanel runs.
extern uint8_t initpanelflag;
// The target the target read-outs were last laid out for: -1 lays them out again, -2
// after the threat view lost its target.
extern int16_t lasttargetnum;
// The recorder percentage last drawn (-1 cleared, -2 never drawn).
extern int16_t panel_recorderpercent;
// Colours of the shield arcs (levels 0-9, 10 the hit flash) and the beam bar.
extern const uint8_t shieldcolor[11];
extern const uint8_t beamcolors[4];

// Generic drawers: each returns at once when the instrument's value is unchanged.
void panel_updatevalue(uint16_t instrument, uint16_t value, uint16_t digits);
void panel_updatelever(uint16_t instrument, uint16_t state);
void panel_updatemonolever(uint16_t instrument, uint8_t colour);
void panel_updatesetting(uint16_t state, uint16_t instrument, uint16_t segments, uint16_t step);
// The text colour of a number instrument showing `value`.
uint8_t panel_valuecolor(uint16_t instrument, uint16_t value);

// The laser bar level of a gun charge and its colour set (0 the first, 1 the second).
void panel_laserlevel(int8_t charge, bool working, uint16_t* level, uint16_t* set);
// A shield side's level (0-9) and overcharge (0-9) for a strength and capacity; a
// capacity of 0 shows 0.
void panel_shieldlevel(int32_t strength, int32_t capacity, uint16_t* level, uint16_t* overcharge);
// The speed and throttle read-outs of a craft.
uint16_t panel_speedvalue(uint16_t speed);
uint16_t panel_throttlevalue(uint16_t throttle, bool overdrive);
// The warhead-attack warning state for the largest attack timer at a frame clock.
uint16_t panel_attackwarning(int32_t timer, uint16_t clock);

// A cockpit system that fails stops its instruments where they stood: they keep
// showing their last reading until the view is next drawn in full, which leaves them
// empty. A full drawing that brings a flight's picture back as it was (the flight shown
// again after the replay viewer, a restored flight) is made with the readings the panel
// kept from before (`shown`, its oldinstruments then; -2 for an instrument that showed
// nothing): the forward view's instruments whose cockpit systems do not work are drawn
// with them, each in its place in the drawing order, and keep them. Null (after the
// drawing) ends it. The radar scopes and the targeting computer of failed systems are
// drawn empty all the same.
void panel_keepreadings(const int16_t* shown);

// Radar (views 0 and 19).
void panel_updateradar(void);
void panel_addbliptoradar(uint16_t handle);
// Threat display (view 20).
void panel_updatethreatname(void);
void panel_updatethreatweapons(void);
// The threat display's distance read-out: d x 161 / 65536, 9999 from 655360000.
uint16_t panel_threatdistance(uint32_t distance);
// A target craft's shield capacity as the read-outs count it: twice the craft data row's shield
// strength; at difficulty 0 three times for side 1 and 0.625 of twice for sides 0 and 4;
// 0 for anything but a craft.
int32_t panel_targetshieldcapacity(uint16_t slot);
// Targeting computer (view 0).
void panel_updatecmd(void);
void panel_pointcamera(uint16_t handle, uint16_t fit);
void panel_update3Dcrt(int16_t x, int16_t y, uint16_t width, uint16_t height, uint8_t new_mask);
void panel_Update3DCrtIfVisible(void);
// The target window mask of a craft type for a screen width (200 or 480 bytes,
// zero-padded); null when the window's size is not the mask's.
const uint8_t* panel_targetmask(uint8_t craft_type, uint16_t screen_width, uint16_t window_width,
                                uint16_t window_height, uint16_t* mask_bytes);
// The results the flight's arithmetic leaves in its globals (distances, angles, world
// and rotated points, radar offsets): the panel measures with the same routines the
// simulation uses, and a display must not leave them changed for the simulation.
struct VekPanelScratch {
    uint16_t xyangle, zangle, angleplane;
    int32_t polardistance, divisorhilo;
    int16_t signx, signy, signz, signswap;
    int32_t roughdistance;
    int32_t worldloc[3], rotated[3];
    int16_t radarx, radary;
};
void VekPanelScratch_Save(VekPanelScratch* s);
void VekPanelScratch_Restore(const VekPanelScratch* s);
// Whether the current target is still there (the panel's target check).
bool panel_targetvalid(uint16_t handle);
