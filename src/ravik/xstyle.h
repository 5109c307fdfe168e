// Interface style: one look for the library's panels, buttons, borders and text fields,
// painted as bevels in fixed interface colours (resolved through the interface remap
// against the current screen palette at every call), button captions centred in fixed
// fonts, content rectangles trimmed inside the painted frames, and icons drawn from
// one icon actor whose states hold the icon images. Main thread only.
#pragma once

#include "ravik/xactor.h"
#include "ravik/xrect.h"

#include <cstdint>

extern RavikActor* style_actor_gbl;

int16_t xstyle_Get_Style_Base_Color(void);
int16_t xstyle_Get_Style_Up_Color(void);
int16_t xstyle_Get_Style_Down_Color(void);

// Each returns what its last painting primitive returns.
int xstyle_Style_Paint_Base(RavikRect* rect, int16_t pressed);
int xstyle_Style_Paint_Alert_Base(RavikRect* rect, int16_t pressed);
// A black outline, then the base double bevel one pixel inside (fill 2 when pressed).
int xstyle_Style_Paint_Button(RavikRect* rect, int16_t pressed);
int xstyle_Style_Paint_Lit_Button(RavikRect* rect, int16_t pressed);
int xstyle_Style_Paint_Border(RavikRect* rect, int16_t pressed);
// A sunken black field.
int xstyle_Style_Paint_TextField(RavikRect* rect);

int16_t xstyle_Style_Button_Text(const char* text, const RavikRect* rect, int16_t pressed);
int16_t xstyle_Style_Small_Button_Text(const char* text, const RavikRect* rect, int16_t flag);

void xstyle_Style_Trim_Base(RavikRect* rect);
void xstyle_Style_Trim_Button(RavikRect* rect);
void xstyle_Style_Trim_Border(RavikRect* rect);
void xstyle_Style_Trim_TextField(RavikRect* rect);

void xstyle_Style_Set_Icon_Actor(RavikActor* actor);
void xstyle_Style_Clear_Icon_Actor(void);
// The icon actor in state base + 2 x icon, drawn at (x, y) through the ANIM drawer when
// that state is below its frame count; the state is left as set.
void xstyle_Style_Draw_Icon(uint8_t icon, const RavikRect* frame, const RavikRect* clip, int16_t x, int16_t y,
                            int16_t base_state);
void xstyle_Style_Draw_Centered_Icon(uint8_t icon, const RavikRect* frame, const RavikRect* clip, int16_t base_state);
// Any actor centred in frame, drawn by its type's drawer; an ANIM actor's state is
// restored after drawing.
void xstyle_Style_Draw_Centered_Actor(RavikActor* actor, const RavikRect* frame, const RavikRect* clip,
                                      int16_t state);
