// The training course: twelve gates in craft slots 1-12 that the player flies through
// in order, lap after lap, against a time limit that shrinks with the training level.
// A finished lap turns the time left into bonus points (the bonus countdown task), then
// the next lap starts one level higher. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    GATE_COUNT = 12,
    GATE_LEVELS = 20,        // levels with their own time limit and animation period
    GATE_HISTORY = 4,
    GATE_EDGE_BOX = 0x4000,  // both ends of the player's movement within this of the gate point
};

// The gate passed last (1 at a lap's start: the player starts at gate 1).
extern int16_t currentgate;
// The three animation timers (game ticks) and the animation period by level.
extern int16_t gatetimer[3];
extern const uint8_t gatespeed[GATE_LEVELS];
// The gate the player's collision test named last (the gate drawn as the reference).
extern uint16_t gate_render_reference_object;
// The player's previous positions and angles, newest first.
extern int32_t gatepreviousx[GATE_HISTORY], gatepreviousy[GATE_HISTORY], gatepreviousz[GATE_HISTORY];
extern uint16_t gatepreviousheading[GATE_HISTORY], gatepreviouspitch[GATE_HISTORY], gatepreviousroll[GATE_HISTORY];

// Clears the score and the targets hit and places the twelve gates along the course.
void gate_createtraininggates(void);
// Starts a lap at `level`: gate 1 passed, the time limit and the gate components' states.
void gate_settraininglevel(uint8_t level);
// The time limit of a lap at `level` (levels from 20 on keep level 19's).
void gate_laptime(uint8_t level, uint8_t* minutes, uint8_t* seconds);
// The frame's animation step of a training flight: the component timers, then the
// course progress; while the bonus countdown runs (the countdown task on top), one step
// of the countdown instead.
void gate_updategateanimations(void);
// Counts the next gate when the player crossed it; gate 1 after gate 12 ends the lap.
void gate_updatecourseprogress(void);
// Whether the player's last movement crossed the plane of gate `gate` (1-12) near it.
bool gate_checkgateedge(uint16_t gate);
// Pushes the player's previous position and angles into the history.
void gate_savegatelastpos(void);
// Puts the player back where the history's newest entry holds, stopped.
void gate_restoreplayer(void);
// Makes the gate in `slot` the reference the course is drawn against.
void gate_setrenderreferenceobject(uint16_t slot);
// Draws the gate in `slot` for the picture (eye position and matrix set by the caller).
void gate_drawtraininggate(uint16_t slot);
// The time left and the bonus points on the flight view.
void gate_updatebonuspoints(void);
// The training numbers on the cockpit display at (x, y); `init` when the panel is being
// set up (the labels are drawn too).
void gate_trainingupdatecrt(int16_t x, int16_t y, bool init);
