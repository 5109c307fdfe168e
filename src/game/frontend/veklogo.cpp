/*
 * Plays the logo scene by drawing finished pieces into one off-screen bitmap that the backdrop
 * actor copies to the canvas. veklogo_VekLogo builds the film and actors, and the film callback
 * bakes marked objects into the bitmap, which must therefore be allocated before the film.
 * Fighters are launched and moved through the shared s_fly arrays and baked as they land. At the
 * film's end the close actor has the canvas erased and the view function passes the end on to the
 * exit check.
 */
#include "game/frontend/veklogo.h"

#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "game/frontend/soundext.h"
#include "ravik/xactanim.h"
#include "ravik/xactcust.h"
#include "ravik/xactor.h"
#include "ravik/xbm.h"
#include "ravik/xcanvas.h"
#include "ravik/xcursor.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xfilm.h"
#include "ravik/xtimer.h"
#include "ravik/xview.h"
#include "ravik/xviewadd.h"
#include "game/frontend/vek_frontend_snapshot_hooks.h"

// The side each slot comes in from, with fight_yv for the other axis: -1 and 0 together mean
// straight from the left.
const int16_t fight_xv[VEKLOGO_SLOTS] = {-1, -1, 0, 0,  -1, 1, -1, -1, 0, 1, 1, 0, 1, 0, -1, 1,
                                         1,  0,  1, 1,  1,  0, -1, 1,  0, 1, -1, 0, 1, 1, -1, 0};
const int16_t fight_yv[VEKLOGO_SLOTS] = {0,  -1, -1, 1,  0, 1, -1, 1, 1, -1, 0, -1, 1, 1, 0, -1,
                                         0,  -1, -1, 1,  0, 1, -1, -1, -1, 0, 1, 1, 1, 0, 1, 1};
// Used twice: a higher value means a slower flight in launch and a longer wait before the next
// launch in veklogo_user_Fighter.
const int16_t fight_vel[VEKLOGO_SLOTS] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2,
                                          2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1};
// Sound frames less 24: 42 stands for frame 66 and 109 for frame 133. The 999 must stay last, as
// it alone ends the search.
const int16_t fight_sfx[11] = {42, 50, 60, 68, 73, 80, 87, 95, 103, 109, 999};

namespace {

enum { kWidth = 320, kHeight = 200, kFighterSound = 19, kFighterVolume = 64, kFastPeriod = 4, kPeriod = 20 };

RavikBitmap veklogo_background;
RavikFilm* veklogo_film;
RavikActor* vek_actor;
RavikActor* fighter_actor;
RavikActor* fighter2_actor;
RavikActor* backdrop;
RavikActor* close_actor;
VekLogoFlyIn s_fly;

RavikRect screen_rect(void)
{
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, kWidth, kHeight);
    return r;
}

// Draws the actor into the background with its own draw function, clipped to its frame.
void bake(RavikActor* actor)
{
    if (!actor || !actor->draw || !veklogo_background.pixels) return;
    if (!xcanvas_Push_Bitmap_Canvas(&veklogo_background)) return;
    xcanvas_Set_Drawing_Canvas_Clip(&actor->frame);
    RavikRect clip;
    xcanvas_Get_Drawing_Canvas_Clip(&clip);
    (void)actor->draw(actor, &actor->frame, &clip, actor->x, actor->y, 1);
    xcanvas_Max_Drawing_Canvas_Clip();
    xcanvas_Pop_Bitmap_Canvas();
}

void stamp_and_bake(RavikActor* actor)
{
    VekLogoSnapshot_Stamp(actor);
    bake(actor);
}

bool film_ended(void) { return veklogo_film && veklogo_film->current_frame == veklogo_film->length; }

// Places slot p one step further out than its counted moves cover. With fight_vel 3, c is 13
// pixels a move and frames is 180 / 13 = 13, so it starts 14 * 13 = 182 pixels out; with 1 it is
// 15 pixels, 12 moves and 195 pixels.
void launch(int32_t p)
{
    int16_t c = (int16_t)(16 - fight_vel[p]);
    int16_t frames = (int16_t)(180 / c);
    s_fly.state[p] = frames;
    s_fly.x[p] = (int16_t)(fight_xv[p] * (frames + 1) * c);
    s_fly.y[p] = (int16_t)(fight_yv[p] * (frames + 1) * c);
    s_fly.xadd[p] = (int16_t)(-fight_xv[p] * c);
    s_fly.yadd[p] = (int16_t)(-fight_yv[p] * c);
}

// A state above 0 counts the moves left, 0 means one move from rest and -1 means idle. After 13
// moves of 13 pixels from 182 the fighter is 13 pixels out, and the next call bakes it at rest.
void step(int32_t i)
{
    if (s_fly.state[i] > 0) {
        s_fly.state[i]--;
        s_fly.x[i] = (int16_t)(s_fly.x[i] + s_fly.xadd[i]);
        s_fly.y[i] = (int16_t)(s_fly.y[i] + s_fly.yadd[i]);
    } else if (s_fly.state[i] == 0) {
        if (fighter_actor) {
            // The slot number is also the animation frame; no fly-in offset is added for the bake.
            xactor_Set_Actor_State(fighter_actor, (int16_t)i, 0);
            stamp_and_bake(fighter_actor);
        }
        s_fly.state[i] = -1;
    }
}

} // namespace

const VekLogoFlyIn* VekLogo_FlyIn(void) { return &s_fly; }

RavikActor* VekLogo_FighterActor(void) { return fighter2_actor; }

void VekLogo_SetFighterActor(RavikActor* actor) { fighter2_actor = actor; }

bool veklogo_Is_Fighter_Sound_Frame(int32_t n)
{
    for (int32_t k = 0; fight_sfx[k] != 999; k++) {
        if (n == fight_sfx[k] + 24) return true;
    }
    return false;
}

void veklogo_Free_VekLogo(void)
{
    xbm_Free_Bitmap(&veklogo_background);
    fighter2_actor = nullptr;
    fighter_actor = nullptr;
    vek_actor = nullptr;
    backdrop = nullptr;
    close_actor = nullptr;
    veklogo_film = nullptr;
}

void veklogo_VekLogo(VekShellHead* head)
{
    RavikResFile* resource = shellext_Open_Empire_Resource("veklogo.rxa");
    if (!resource) {
        VekLogo_RunView(nullptr, false);
        return;
    }
    // Cleared before the film is made, since the film callback is what sets it.
    backdrop = nullptr;
    bool ok = false;
    do {
        if (!xbm_Alloc_Bitmap(&veklogo_background, kWidth, kHeight)) break;
        xbm_Erase_Bitmap(&veklogo_background);
        xviewadd_Clear_View();
        xview_Disable_All_View_Erase();
        xcanvas_Invalid_Screen_Diff();
        RavikRect screen = screen_rect();
        veklogo_film = xfilm_Res_Callback_Film("logo", &screen, 0, 0, 0, veklogo_film_Callback);
        if (!veklogo_film) break;
        vek_actor = xactor_Find_Actor(XACTOR_TYPE_ANIM, "vek3");
        if (!vek_actor) break;
        xactor_Set_Actor_User_Function(vek_actor, veklogo_user_Vek);
        vek_actor->id = 0;
        fighter_actor = xactanim_Res_Anim_Actor("fighter", &screen, 0, 0, 0);
        fighter2_actor = xactanim_Res_Anim_Actor("fighter2", &screen, 0, 0, 0);
        if (!fighter_actor || !fighter2_actor) break;
        xactor_Set_Actor_Time(fighter_actor, -1, -1);
        xactor_Set_Actor_User_Function(fighter2_actor, veklogo_user_Fighter);
        xactor_Set_Actor_Draw_Function(fighter2_actor, veklogo_draw_Fighter);
        close_actor = xactcust_Alloc_Custom_Actor(0, &screen, 0, 0, -200);
        if (!close_actor) break;
        xactor_Set_Actor_User_Function(close_actor, veklogo_user_Close);
        xactor_Set_Actor_Draw_Function(close_actor, veklogo_draw_Close);
        ok = true;
    } while (false);
    if (!ok) {
        VekLogo_RunView(resource, false);
        return;
    }
    xfilm_Set_Film_Def_Palette(veklogo_film, head ? head->palette : nullptr);
    xview_Set_View_Update_Function(veklogo_end_View);
    if (xcursor_Is_Cursor_Visible()) xcursor_Hide_Cursor();
    // The fly-in is drawn by the room itself: the snapshot takes the baked fighters.
    xactor_Set_Actor_Render_Capture_Hidden(fighter_actor, 1);
    xactor_Set_Actor_Render_Capture_Hidden(fighter2_actor, 1);
    VekLogo_RunView(resource, true);
}

int16_t veklogo_film_Callback(RavikFilm* film, RavikFilmObject* object)
{
    if (!object || object->kind != RAVIK_FILM_KIND_ACTOR || !object->object) return 0;
    RavikActor* actor = (RavikActor*)object->object;
    (void)xfilm_Rewind_Actor_Film(film, object, xfilm_Object_Stream(object));
    // A first word of 20 marks an object to bake; a second word of 1 marks the backdrop, which
    // gets no snapshot stamp.
    if (actor->user_word1 != 20) return 0;
    if (actor->user_word2 != 1) VekLogoSnapshot_Stamp(actor);
    bake(actor);
    if (actor->user_word2 == 1) {
        backdrop = actor;
        // Set after the bake: with this draw function already in place, bake would copy the bitmap
        // onto itself and the backdrop's own picture would be lost.
        xactor_Set_Actor_Draw_Function(actor, veklogo_draw_Backdrop);
        return 0;
    }
    return actor->user_word2 == 0 ? 1 : 0;
}

int16_t veklogo_draw_Backdrop(RavikActor*, const RavikRect*, const RavikRect*, int16_t, int16_t,
                              int16_t flag)
{
    if (!flag || !veklogo_background.pixels) return 0;
    RavikRect all = screen_rect();
    return xcanvas_Copy_Bitmap_Portion_To_Canvas(&veklogo_background, &all, 0, 0) ? 1 : 0;
}

// The last frame is noticed on one call and baked on the next: with 10 frames, state 9 sets id and
// the following call bakes. Hiding the actor then prevents a second bake.
void veklogo_user_Vek(RavikActor* actor, int32_t frame)
{
    (void)frame;
    if (!xactor_Is_Actor_Visible(actor)) return;
    if (actor->id) {
        stamp_and_bake(actor);
        xactor_Hide_Actor(actor);
    } else if (actor->state == actor->frame_count - 1) {
        actor->id = 1;
    }
}

void veklogo_user_Fighter(RavikActor* actor, int32_t frame)
{
    int32_t n = frame;
    if (n == 0) {
        int16_t count = 0;
        for (int32_t i = 0; i < VEKLOGO_SLOTS; i++) {
            s_fly.state[i] = -1;
            // Values 3, 2 and 1 add 8, 7 and 7 frames, so the 32 table entries give 112 + 77 + 49
            // = 238.
            count = (int16_t)(count + 140 / (20 - fight_vel[i]));
        }
        s_fly.fight_count = count;
        xactor_Hide_Actor(actor);
    }
    if (n > 65) {
        if (veklogo_Is_Fighter_Sound_Frame(n)) (void)soundext_Play_SFX(kFighterSound, kFighterVolume);
        if (n == 200) xtimer_Set_Frame_Rate(kPeriod);
    }
    if (n == VEKLOGO_FLY_START) xtimer_Set_Frame_Rate(kFastPeriod);
    if (n < VEKLOGO_FLY_START) {
        xactor_Hide_Actor(actor);
    } else if (n <= s_fly.fight_count + VEKLOGO_FLY_START - 1) {
        xactor_Show_Actor(actor);
        int32_t m = n - VEKLOGO_FLY_START;
        int32_t s = 0;
        // Turns fall on running sums of fight_vel: slot 0 at m 0, slot 1 at m 3, slot 2 at m 6 and
        // slot 31 at m 70. The table values are at least 1, so no two turns share a frame.
        for (int32_t i = 0; i < VEKLOGO_SLOTS; i++) {
            if (s == m) {
                // Turns alternate between the two ends of the slots, 0, 31, 1, 30 and so on to 15,
                // 16, so each slot is launched once.
                launch(i % 2 == 0 ? i / 2 : VEKLOGO_SLOTS - 1 - i / 2);
            } else {
                step(i);
            }
            s += fight_vel[i];
        }
    } else {
        if (n == s_fly.fight_count + VEKLOGO_FLY_START) xtimer_Set_Frame_Rate(kPeriod);
        xactor_Hide_Actor(actor);
    }
}

int16_t veklogo_draw_Fighter(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                             int16_t flag)
{
    if (!flag || !actor) return 0;
    for (int32_t i = 0; i < VEKLOGO_SLOTS; i++) {
        if (s_fly.state[i] < 0) continue;
        // One actor draws all the flying fighters, so its frame is changed for each slot.
        xactor_Set_Actor_State(actor, (int16_t)i, 0);
        (void)xactanim_Draw_Anim_Actor(actor, frame, clip, (int16_t)(x + s_fly.x[i]), (int16_t)(y + s_fly.y[i]), 1);
    }
    return 1;
}

void veklogo_user_Close(RavikActor* actor, int32_t frame)
{
    (void)frame;
    if (film_ended()) {
        // Hidden so that it no longer copies the bitmap to the canvas that veklogo_draw_Close
        // erases.
        if (backdrop) xactor_Hide_Actor(backdrop);
        actor->user_word1 = 1;
    } else {
        actor->user_word1 = 0;
    }
}

int16_t veklogo_draw_Close(RavikActor* actor, const RavikRect*, const RavikRect*, int16_t, int16_t,
                           int16_t)
{
    if (!actor || actor->user_word1 != 1) return 0;
    xcanvas_Erase_Canvas();
    xdirty_Max_Dirty_List();
    xcanvas_Invalid_Screen_Diff();
    return 1;
}

void veklogo_end_View(uint32_t frame_count)
{
    if (frame_count == 0) xdirty_Max_Dirty_List();
    int16_t exit = 0;
    // The film's end is passed in as 1; the exit code is set when the check returns true.
    if (shellext_Check_Scene_Exit(&exit, 90, 100, film_ended() ? 1 : 0)) xerror_Set_Ravik_Exit(exit);
}
