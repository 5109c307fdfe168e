// The logo scene (scene 80): a film plays over a background that keeps everything that
// has finished moving. An emblem runs through its frames and stays; 32 fighters fly in
// from all sides, each landing in its own slot of the logo; a closing actor blanks the
// screen on the film's last frame. Whatever is baked into the background is also
// stamped into the logo snapshot. The room's task is the logo task of rooms.h. Main
// thread only; one instance.
#pragma once

#include "ravik/xrect.h"

#include <cstdint>

struct RavikActor;
struct RavikFilm;
struct RavikFilmObject;
struct VekShellHead;

enum {
    VEKLOGO_SLOTS = 32,
    VEKLOGO_FLY_START = 52,  // view frame of the first launch
};

extern const int16_t fight_xv[VEKLOGO_SLOTS];
extern const int16_t fight_yv[VEKLOGO_SLOTS];
extern const int16_t fight_vel[VEKLOGO_SLOTS];
extern const int16_t fight_sfx[11];  // view frames minus 24 of the fighter sound; 999 ends

// The fly-in state, readable by tests.
struct VekLogoFlyIn {
    int16_t state[VEKLOGO_SLOTS];  // frames of flight left; -1 idle or landed
    int16_t x[VEKLOGO_SLOTS], y[VEKLOGO_SLOTS];
    int16_t xadd[VEKLOGO_SLOTS], yadd[VEKLOGO_SLOTS];
    int16_t fight_count;
};
const VekLogoFlyIn* VekLogo_FlyIn(void);
// The actor that draws the fighters in flight (one frame per fighter), null outside the
// logo room.
RavikActor* VekLogo_FighterActor(void);
// Replaces that actor until the room next starts or ends (tests).
void VekLogo_SetFighterActor(RavikActor* actor);
// The view frames on which a fighter sound plays (a table entry plus 24).
bool veklogo_Is_Fighter_Sound_Frame(int32_t n);

void veklogo_VekLogo(VekShellHead* head);
int16_t veklogo_film_Callback(RavikFilm* film, RavikFilmObject* object);
void veklogo_user_Vek(RavikActor* actor, int32_t frame);
void veklogo_user_Fighter(RavikActor* actor, int32_t frame);
int16_t veklogo_draw_Fighter(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                             int16_t flag);
void veklogo_user_Close(RavikActor* actor, int32_t frame);
int16_t veklogo_draw_Close(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                           int16_t flag);
int16_t veklogo_draw_Backdrop(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                              int16_t flag);
void veklogo_end_View(uint32_t frame_count);
// The logo task's end: frees the background and forgets the fly-in actor.
void veklogo_Free_VekLogo(void);
