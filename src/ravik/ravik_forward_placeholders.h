// Operations of library modules that are not written yet but are already called by
// the modules below them. Each has a do-nothing stand-in in
// ravik_forward_placeholders.cpp; the owning module's header declares the same
// function when it arrives, and its entry here and there is deleted.
#pragma once

#include "ravik/xrect.h"

#include <cstdint>

struct RavikActor;

// Actors (xactor): the actor's position with its 1/256 fractions, and its size. The
// views follow a tracked actor's centre with them.
void xactor_Get_Actor_Pos(RavikActor* actor, int16_t* x, int16_t* y, int16_t* x_fraction, int16_t* y_fraction);
void xactor_Get_Actor_Size(RavikActor* actor, int16_t* width, int16_t* height);

// Interface style (xstyle): a sunken text-field background, a bevelled border, a
// button, button captions and the base and down colours.
int xstyle_Style_Paint_TextField(RavikRect* rect);
int xstyle_Style_Paint_Border(RavikRect* rect, int16_t pressed);
int xstyle_Style_Paint_Button(RavikRect* rect, int16_t pressed);
int xstyle_Style_Button_Text(const char* text, RavikRect* rect, int16_t pressed);
int xstyle_Style_Small_Button_Text(const char* text, RavikRect* rect, int16_t flag);
int16_t xstyle_Get_Style_Base_Color(void);
int16_t xstyle_Get_Style_Down_Color(void);
