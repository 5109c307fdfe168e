/*
 * Paints the panels, buttons, borders, text and icons of one common look. Colours are fixed
 * indices put through the remap lookup on each call, so none are stored here. Icons are frames of
 * one shared actor that has to be set first; without it the icon calls draw nothing. Text and
 * centred images are placed within the caller's rectangle, and the trim calls shrink such a
 * rectangle in place.
 */
#include "ravik/xstyle.h"

#include "ravik/xactanim.h"
#include "ravik/xactdelt.h"
#include "ravik/xactraw.h"
#include "ravik/xfont.h"
#include "ravik/xpaint.h"
#include "ravik/xremap.h"

// Borrowed: setting or clearing it frees nothing, so it must be cleared before the actor is
// released.
RavikActor* style_actor_gbl = nullptr;

namespace {

int16_t c(int16_t index) { return xremap_Get_Remap(index); }

// Shared edge colours for the base, button and lit button, which differ in their fill.
int base_dbevel(const RavikRect* rect, int16_t fill, int16_t pressed)
{
    return xpaint_Paint_Clipped_DBevel(rect, c(5), c(4), c(1), c(2), fill, pressed);
}

void draw_centered(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t state)
{
    if (!actor || !frame)
        return;
    bool anim = actor->type == XACTOR_TYPE_ANIM;
    int16_t old_state = 0, old_fraction = 0;
    if (anim) {
        xactor_Get_Actor_State(actor, &old_state, &old_fraction);
        // Set before the size and offset are read, so both are asked for in the state about to be
        // drawn.
        xactor_Set_Actor_State(actor, state, 0);
    }
    int16_t w = 0, h = 0, ox = 0, oy = 0;
    xactor_Get_Actor_Size(actor, &w, &h);
    xactor_Get_Actor_Offset(actor, &ox, &oy);
    // With a frame from 100 to 200, width 40 and offset 5, x is 100 + 30 - 5 = 125. An image wider
    // than the frame gives a negative half and overhangs both sides.
    int16_t x = int16_t(frame->left + ((int32_t(frame->right) - frame->left - w) >> 1) - ox);
    int16_t y = int16_t(frame->top + ((int32_t(frame->bottom) - frame->top - h) >> 1) - oy);
    switch (actor->type) {
    case XACTOR_TYPE_DELT:
        xactdelt_Draw_Delta_Actor(actor, frame, clip, x, y, 1);
        break;
    case XACTOR_TYPE_RAW:
        xactraw_Draw_Raw_Actor(actor, frame, clip, x, y, 1);
        break;
    case XACTOR_TYPE_ANIM:
        // A state at or past the frame count draws nothing.
        if (actor->state < actor->frame_count) {
            xactanim_Draw_Anim_Actor(actor, frame, clip, x, y, 1);
            xactor_Set_Actor_State(actor, old_state, old_fraction);
        }
        break;
    default:
        break;
    }
}

} // namespace

int16_t xstyle_Get_Style_Base_Color(void) { return c(3); }
int16_t xstyle_Get_Style_Up_Color(void) { return c(2); }
int16_t xstyle_Get_Style_Down_Color(void) { return c(4); }

int xstyle_Style_Paint_Base(RavikRect* rect, int16_t pressed) { return base_dbevel(rect, c(3), pressed); }

int xstyle_Style_Paint_Alert_Base(RavikRect* rect, int16_t pressed)
{
    // Each index is the base panel's plus 18, for example fill 21 instead of 3.
    return xpaint_Paint_Clipped_DBevel(rect, c(23), c(22), c(19), c(20), c(21), pressed);
}

int xstyle_Style_Paint_Button(RavikRect* rect, int16_t pressed)
{
    if (!rect)
        return 0;
    xpaint_Frame_Clipped_Rect(rect, c(0));
    // The bevel goes inside the one-pixel outline. The caller's rectangle is changed for this and
    // grown back before returning.
    xrect_Inset_Rect(rect, 1, 1);
    int result = base_dbevel(rect, pressed ? c(2) : c(3), pressed);
    xrect_Inset_Rect(rect, -1, -1);
    return result;
}

int xstyle_Style_Paint_Lit_Button(RavikRect* rect, int16_t pressed) { return base_dbevel(rect, c(36), pressed); }

int xstyle_Style_Paint_Border(RavikRect* rect, int16_t pressed)
{
    return xpaint_Paint_Clipped_Bevel(rect, c(4), c(2), c(3), pressed);
}

// Uses the border's edge colours with pressed fixed at 1.
int xstyle_Style_Paint_TextField(RavikRect* rect) { return xpaint_Paint_Clipped_Bevel(rect, c(4), c(2), c(0), 1); }

int16_t xstyle_Style_Button_Text(const char* text, const RavikRect* rect, int16_t pressed)
{
    if (!rect)
        return 0;
    RavikRect r = *rect;
    // Taking 2 off the right and bottom moves the middle by one pixel up and left: edges 10 and 30
    // centre on 20, 10 and 28 on 19. The copy spares the caller's rectangle.
    if (pressed) {
        r.bottom = int16_t(r.bottom - 2);
        r.right = int16_t(r.right - 2);
    }
    return xfont_Print_Centered_Text(text, &r, 0, pressed ? c(4) : c(1));
}

int16_t xstyle_Style_Small_Button_Text(const char* text, const RavikRect* rect, int16_t flag)
{
    if (!rect)
        return 0;
    RavikRect r = *rect;
    // Here the flag changes only the colour; the text does not shift.
    return xfont_Print_Centered_Text(text, &r, 1, flag ? c(4) : c(2));
}

// The trims add up, so calling one twice on the same rectangle insets it twice.
void xstyle_Style_Trim_Base(RavikRect* rect) { xrect_Inset_Rect(rect, 2, 2); }
void xstyle_Style_Trim_Button(RavikRect* rect) { xrect_Inset_Rect(rect, 2, 2); }
void xstyle_Style_Trim_Border(RavikRect* rect) { xrect_Inset_Rect(rect, 1, 1); }
void xstyle_Style_Trim_TextField(RavikRect* rect) { xrect_Inset_Rect(rect, 1, 1); }

void xstyle_Style_Set_Icon_Actor(RavikActor* actor) { style_actor_gbl = actor; }
void xstyle_Style_Clear_Icon_Actor(void) { style_actor_gbl = nullptr; }

void xstyle_Style_Draw_Icon(uint8_t icon, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                            int16_t base_state)
{
    RavikActor* a = style_actor_gbl;
    if (!a)
        return;
    // Icons lie two states apart: icon 3 with base state 1 selects state 7. The state stays set on
    // the shared actor afterwards.
    xactor_Set_Actor_State(a, int16_t(base_state + 2 * icon), 0);
    if (a->state < a->frame_count)
        xactanim_Draw_Anim_Actor(a, frame, clip, x, y, 1);
}

void xstyle_Style_Draw_Centered_Icon(uint8_t icon, const RavikRect* frame, const RavikRect* clip, int16_t base_state)
{
    draw_centered(style_actor_gbl, frame, clip, int16_t(base_state + 2 * icon));
}

// Works on the caller's own actor; state matters only when that actor is an animation.
void xstyle_Style_Draw_Centered_Actor(RavikActor* actor, const RavikRect* frame, const RavikRect* clip, int16_t state)
{
    draw_centered(actor, frame, clip, state);
}
