#include "ravik/xviewadd.h"

#include "ravik/xview.h"

bool xviewadd_Clip_Object_To_View(int16_t view, int16_t z, const RavikRect* rect, RavikRect* moved,
                                  RavikRect* clipped)
{
    if (!view_gbl || !rect || view < 0 || view >= XVIEW_MAX_VIEWS)
        return false;
    if (z < view_gbl->z_min[view] || z > view_gbl->z_max[view])
        return false;
    RavikRect m = *rect;
    const RavikRect& f = view_gbl->frame[view];
    xrect_Offset_Rect(&m, int16_t(f.left - view_gbl->x[view]), int16_t(f.top - view_gbl->y[view]));
    RavikRect c = m;
    RavikRect clip;
    xview_Get_View_Clip_Frame(view, &clip);
    bool any = xrect_Clip_Rect(&c, &clip) != 0;
    if (moved)
        *moved = m;
    if (clipped)
        *clipped = c;
    return any;
}
