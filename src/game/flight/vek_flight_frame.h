// Flight screen geometry, set from the flight display mode when a flight starts, and
// the drawing values the flight hands to the renderer; one flight frame and its clock.
#pragma once

#include <cstdint>

struct VekObject;

extern uint16_t screenXRes;
extern uint16_t screenYRes;
extern uint16_t bytesPerPixel;  // 1 or 2
// Bytes per line of the classic 8-bit flight picture (320 or 640).
extern uint16_t screenMemWidth;
// Bytes of one video bank window; 0xFFFFFFFF: no bank switching.
extern uint32_t vesa_page_size;
// Deepest drawn line, line thickness factor and the cockpit folder of the mode.
extern uint16_t maxPixelsDeep;
extern uint16_t thicknessMultiple;
extern char cockpitdir[8];
// World light direction, 1.15 fixed point, set when the flight starts.
extern int32_t lightX, lightY, lightZ;

// The video interrupt call of the old display code: does nothing and returns 0.
int32_t int386(int32_t interrupt, const void* in, void* out);
// Eye position of the thing being drawn, set by the flight before each drawer.
extern int32_t objecteyex, objecteyey, objecteyez;
// The flight's diagnostic switch: nonzero prints renderer diagnostics to standard output.
extern uint8_t special_features_flag;

// Frame globals: time compression (1 = none) and its skip counter, the replay
// fast-forward timer, the map-room flag (set while the in-flight rooms show: the frame
// stops after input and the player's engine sound and new effects keep quiet; cleared
// at each frame) and the combat-entered flag.
extern uint8_t acceleratedtimesetting;
extern uint8_t acceleratedtimectr;
extern uint16_t fastforwardtimer;
extern uint8_t mapflag;
extern uint8_t entercombatflag;

// Target blinking: ticks to the next toggle, the blink state (bit 0x400) and flag, and
// the target handle and component the display shows.
extern int16_t blinkticks;
extern uint16_t targetblinkstate;
extern uint16_t targetblinkflag;
extern uint16_t currenttarget;
extern uint16_t currenttargetcomp;

// Working-system bit of each of the player's ten systems, and the flight string that
// names it in the repair message.
extern const uint16_t systemmask[10];
extern const uint16_t damagemsg[10];

// Sets the screen geometry from flightResolution.
void vek_InitFlightResolution(void);
// One flight frame: 0 when no frame ran (too few ticks due, or a VEK98 renderer
// switch still pending), 1 when a frame ran or stopped after input.
int32_t vek_doframe(void);
// Timers (the craft's weapons holds among them), target blinking, mission clock, time
// limit and repairs for one frame; it runs before the weapons.
void vek_updatetime(void);
// The frame's picture: the VEK98 view on the VEK98 logic, else the classic picture,
// each after placing the camera.
void vek_updatescreen(void);
// On the VEK98 display: presents the picture the view (and whatever was drawn after it)
// made, and prepares the next one (Direct3D: the surface and depth cleared; software:
// the offscreen picture copied under it).
void VekFlightFrame_PresentVek98(void);
// Places the flight camera for the frame's picture: the replay camera, the free camera
// looking at the player, the chase camera or the cockpit view of the followed object.
void VekFlightPicture_PlaceCamera(void);
// Frames drawn (vek_updatescreen calls) since the last reset; for the harness.
extern uint32_t vek_drawnframes;
// Clears every global of this unit to its start value.
void VekFlightFrame_Reset(void);
// Camera-relative world position of the thing being drawn, its size (the distance
// below which the camera counts as inside it), the training gate colour, and the local
// lights of the drawn object (model units: x, y, z, strength), set by the flight
// before each drawer.
extern int32_t worldx, worldy, worldz;
extern int32_t objectsize;
extern uint16_t gatecolor;
enum : int32_t { VEK_LOCAL_LIGHTS = 8 };
extern int32_t localLights[VEK_LOCAL_LIGHTS][4];
extern uint16_t localLightCnt;

// Eye-space position of an object or static (the camera-relative world delta into
// worldx..z, its eye rotation into objecteyex..z). The object form also stores the eye
// position into the craft record of slots 0-31.
void vek_getobjecteyexyz(uint16_t slot);
// Whether something of `size` at the object or at the static position (units of 256)
// lies in the 90-degree view widened by its size and is at least 1/256 of its distance.
bool vek_checkobjecteyexyz(uint16_t slot, uint16_t size);
bool vek_checkstaticobjecteyexyz(int16_t x, int16_t y, int16_t z, uint16_t size);
// The lights of nearby explosions (slots of genus 13) for drawing the object, in its
// model frame, into localLights; returns the count (at most 8), also in localLightCnt.
int32_t vek_MakeLocalLights(uint16_t slot);
int32_t vek_makelocallights_vek98(const VekObject* object);
// The VEK98 renderer's local-light switch (1: on).
extern uint8_t locallightsflag;

