// Link-time stand-ins for operations of modules that come later. Each entry names the
// module that replaces it; that module deletes the entry (here and in the header).
#include "ravik/ravik_forward_placeholders.h"

#include "ravik/xpaint.h"
#include "ravik/xremap.h"

// Replaced by the actor module (xactor). Until then an actor sits at the origin with
// no size.
void xactor_Get_Actor_Pos(RavikActor* actor, int16_t* x, int16_t* y, int16_t* x_fraction, int16_t* y_fraction)
{
    (void)actor;
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    if (x_fraction)
        *x_fraction = 0;
    if (y_fraction)
        *y_fraction = 0;
}

// Replaced by the actor module (xactor).
void xactor_Get_Actor_Size(RavikActor* actor, int16_t* width, int16_t* height)
{
    (void)actor;
    if (width)
        *width = 0;
    if (height)
        *height = 0;
}

// Replaced by the interface-style module (xstyle).
int xstyle_Style_Paint_TextField(RavikRect* rect)
{
    return xpaint_Paint_Clipped_Bevel(rect, xremap_Get_Remap(4), xremap_Get_Remap(2), xremap_Get_Remap(0), 1);
}
int xstyle_Style_Paint_Border(RavikRect* rect, int16_t pressed)
{
    return xpaint_Paint_Clipped_Bevel(rect, xremap_Get_Remap(4), xremap_Get_Remap(2), xremap_Get_Remap(3), pressed);
}
int xstyle_Style_Paint_Button(RavikRect* rect, int16_t pressed)
{
    xpaint_Frame_Clipped_Rect(rect, xremap_Get_Remap(0));
    RavikRect inner = *rect;
    xrect_Inset_Rect(&inner, 1, 1);
    return xpaint_Paint_Clipped_DBevel(&inner, xremap_Get_Remap(5), xremap_Get_Remap(4), xremap_Get_Remap(1),
                                       xremap_Get_Remap(2), xremap_Get_Remap(pressed ? 2 : 3), pressed);
}
int xstyle_Style_Button_Text(const char* text, RavikRect* rect, int16_t pressed)
{
    (void)text;
    (void)rect;
    (void)pressed;
    return 0;
}
int xstyle_Style_Small_Button_Text(const char* text, RavikRect* rect, int16_t flag)
{
    (void)text;
    (void)rect;
    (void)flag;
    return 0;
}
int16_t xstyle_Get_Style_Base_Color(void) { return xremap_Get_Remap(3); }
int16_t xstyle_Get_Style_Down_Color(void) { return xremap_Get_Remap(4); }
