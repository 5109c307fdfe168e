// The frontend's craft preview engine: small flight views inside the training room,
// the combat chamber and the blueprint room, drawn by the flight's renderer into the
// room's canvas. One engine exists at a time; the rooms open it while they build their
// scene and the room task closes it when the view ends.
#pragma once

#include "ravik/xmem.h"

#include <cstdint>

struct RavikActor;
struct RavikRect;
struct VekMotionMatrix;
struct VekMotionFrame;

enum {
    VEK_BP_TRAINING = 1,
    VEK_BP_COMBAT = 2,
    VEK_BP_BLUEPRINT = 3,
    VEK_BP_SLOTS = 3,
    VEK_BP_WORK_BYTES = 65000,
    VEK_BP_SMALL_BUFFER = 245760,
    VEK_BP_BIG_BUFFER = 1248000,
    VEK_BP_CRAFT_BYTES = 15000,
    VEK_BP_BLUEPRINT_BYTES = 33000,
    VEK_BP_COURSE_BYTES = 9000,
    VEK_BP_INVERSE_BYTES = 65536,
};

// The engine's state (one engine; file static, readable for tests).
struct VekBlueprintFlightEngine {
    RavikActor* engine;  // slot 0 (training, combat) or slot 2 (blueprint)
    RavikActor* second;  // slot 1 (training, combat)
    VekMotionMatrix* matrix;
    int16_t cur_flight_scene;
    int16_t bpid[VEK_BP_SLOTS];
    int16_t bpused[VEK_BP_SLOTS];
    int16_t bpshipstate[VEK_BP_SLOTS];
    int32_t bpcamerax[VEK_BP_SLOTS], bpcameray[VEK_BP_SLOTS], bpcameraz[VEK_BP_SLOTS];
    uint16_t bpcameraheading[VEK_BP_SLOTS], bpcamerapitch[VEK_BP_SLOTS], bpcameraroll[VEK_BP_SLOTS];
    uint16_t bpcamerayaw[VEK_BP_SLOTS], bpcameralookpitch[VEK_BP_SLOTS], bpcameralookclock[VEK_BP_SLOTS];
    uint16_t pivotheading[VEK_BP_SLOTS], pivotpitch[VEK_BP_SLOTS], pivotroll[VEK_BP_SLOTS], pivotyaw[VEK_BP_SLOTS];
    int32_t scene_camerax, scene_cameray, scene_cameraz;
    RavikHandle fltobj_data[2];  // 0 the previewed craft, 1 the training course
    int16_t objectloadsize;      // bytes of the last shape (VEK98: 1 when a model loaded)
    RavikHandle xtransdata;      // the scan converter's work block
    int32_t fullstarupdate;
    uint8_t open;
};

extern uint8_t bp_materialcolors[45][16];
extern const int8_t trainroommapping[39];
extern const int8_t combatroommapping[39];
extern const uint8_t starpal[4][3];

const VekBlueprintFlightEngine* bpflight_State(void);
// VEK98: how often a room's inverse palette file was read.
int32_t bpflight_Inverse_Reads(void);
// Opens the engine for room type 1, 2 or 3; the slot-0 actor (slot-2 in the blueprint
// room), or null. A work block that cannot be allocated sets library error 6 and
// leaves the previews blank.
RavikActor* bpflight_Open_Flight_Engine(int16_t type);
// Releases what opening took; nothing when the engine is not open.
void bpflight_Close_Flight_Engine(void);
void bpflight_Open_New_Matrix(const char* name);
void bpflight_Start_Movie_Engine(void);
void bpflight_Stop_Movie_Engine(void);
// Loads the shape `model` of the container `container` into shape slot 0 (the craft)
// or 1 (the training course). Always 1; a shape that does not fit its slot, or a
// missing one, leaves the previous shape.
int16_t bpflight_Load_Flight_Craft(const char* container, const char* model, int16_t slot);
// Adds `delta` to the blueprint slot's craft pitch (the blueprint room's tilt buttons).
void bpflight_Tilt_Blueprint(int16_t delta);
void bpflight_user_Engine(RavikActor* actor, int32_t frame);
int16_t bpflight_draw_Engine(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                             int16_t flag);
// Pieces of the drawing, for tests.
void bpflight_Position_Craft(const VekMotionFrame* frame, int32_t index);
void bpflight_getrelativexyz(void);
void bpflight_drawtreeobject(const uint8_t* node, int16_t filter, int16_t pass);
void bpflight_drawtrainobject(const uint8_t* root);
void bpflight_settraincolors(int16_t restore);
void bpflight_setcombatcolors(int16_t restore);
void bpflight_swapbpmaterials(void);
// Writes one mask row per row: the sign byte 1 and the width as a run length. The bytes
// written.
uint32_t bpflight_Write_Mask(uint8_t* mask, uint32_t capacity, int32_t width, int32_t height);
// Test seam: the component drawer the face-tree walk calls (null: the polygon drawer).
void bpflight_Set_Component_Drawer(void (*fn)(uint8_t* shape, uint32_t size, uint16_t component));
