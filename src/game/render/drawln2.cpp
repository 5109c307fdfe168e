/*
 * Turns a line between two screen points into the edges that bound a band `thickness` pixels wide.
 * Steep lines get two traced copies side by side; shallow ones are first pulled in to the window's
 * left and right borders, then traced twice, one above the other, and closed by a vertical cap at
 * either end. The caller sets point1ptr, thickness, the two line lights and the current ids
 * beforehand; the lights travel on to the tracer through vertlight1, vertlight2 and lightincy.
 */
#include "game/render/drawln2.h"

#include "game/flight/math2.h"
#include "game/render/logbuf2.h"
#include "game/render/trace2.h"
#include "game/render/xtrans2.h"

uint16_t thickness;
int16_t linelight1, linelight2;

namespace {

// The line's lights on the edge from a to b.
void line_lights(const VekScreenPoint& a, const VekScreenPoint& b)
{
    vertlight1 = linelight1 < 0 ? 0 : linelight1;
    vertlight2 = linelight2 < 0 ? 0 : linelight2;
    if (!gauraudflag) return;
    int64_t dy = (int64_t)b.y - a.y;
    int64_t delta = (int64_t)vertlight2 - vertlight1;
    int64_t mag = delta < 0 ? -delta : delta;
    if (dy < 0) dy = -dy;
    if (dy == 0 || dy >= mag / 2) {
        lightincy = 0;
        return;
    }
    // The step is the light change per row, taken from half the difference and doubled again.
    // Lights 0 and 1000 over 100 rows give q = 500 / 100 = 5 and a step of 10; the sign follows
    // the way from the upper end to the lower one.
    int64_t q = (mag / 2) / dy;
    if (q >= 256) q &= ~(int64_t)1;
    bool grows_down = a.y <= b.y ? vertlight2 > vertlight1 : vertlight1 > vertlight2;
    lightincy = (int16_t)(grows_down ? 2 * q : -2 * q);
}

int32_t add32(int64_t a, int64_t b) { return (int32_t)(uint32_t)(uint64_t)(a + b); }

void cap(int32_t x, int32_t top, int32_t t)
{
    int64_t first = top < 0 ? 0 : top;
    int64_t last = (int64_t)top + t;
    if (last > pixelsdeep) last = pixelsdeep;
    if (last <= first || x < -0x7FFF || x > 0x7FFF) {
        if (last > first) {
            // A cap far outside the window still bounds the band.
            int32_t cx = x < 0 ? -0x7FFF : 0x7FFF;
            trace2_entervertedge((int16_t)first, (int16_t)(last - first), (int16_t)cx, vertlight1);
        }
        return;
    }
    trace2_entervertedge((int16_t)first, (int16_t)(last - first), (int16_t)x, vertlight1);
}

}  // namespace

void drawln2_tracelineedges(const VekScreenPoint* second)
{
    if (!point1ptr || !second) return;
    VekScreenPoint a = *point1ptr, b = *second;  // the shared screen points stay as they are
    int64_t t = thickness;
    if (((int64_t)a.y < -t && (int64_t)b.y < -t) || ((int64_t)a.y >= pixelsdeep + t && (int64_t)b.y >= pixelsdeep + t))
        return;
    if (((int64_t)a.x <= -t && (int64_t)b.x <= -t) || ((int64_t)a.x >= pixelswide + t && (int64_t)b.x >= pixelswide + t))
        return;
    if (flatobjnum == XTRANS2_MAX_FLAT) return;
    flatobjnum++;
    int64_t dx = (int64_t)b.x - a.x, dy = (int64_t)b.y - a.y;
    int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    // An odd width puts the extra pixel on the left or upper side: t = 5 gives half = 3, so the
    // copies lie at -3 and -3 + 5 = +2.
    int32_t half = (int32_t)((t + 1) / 2);
    if (adx < ady) {
        a.x = add32(a.x, -half), b.x = add32(b.x, -half);
        line_lights(a, b);
        trace2_traceedge(&a, &b);
        a.x = add32(a.x, t), b.x = add32(b.x, t);
        trace2_traceedge(&a, &b);
        return;
    }
    // Ends outside the window move along the line onto its left or right border.
    VekScreenPoint* ends[2] = {&a, &b};
    for (VekScreenPoint* p : ends) {
        // The end keeps the slope of the whole line: from (-100, 0) to (100, 50) the first end
        // moves 100 right and 100 * 50 / 200 = 25 down, to (0, 25).
        int64_t border = p->x < 0 ? 0 : p->x > pixelswide ? pixelswide : p->x;
        if (border == p->x || dx == 0) continue;
        int64_t distance = border - p->x;
        int64_t offset;
        if (distance == (int32_t)distance && dy == (int32_t)dy && dx == (int32_t)dx) {
            offset = math2_ABoverC32((int32_t)distance, (int32_t)dy, (int32_t)dx);
        } else {
            __int128 q = (__int128)distance * dy / dx;
            offset = q > INT32_MAX ? INT32_MAX : q < INT32_MIN ? INT32_MIN : (int64_t)q;
        }
        p->y = add32(p->y, offset);
        p->x = (int32_t)border;
    }
    a.y = add32(a.y, -half), b.y = add32(b.y, -half);
    line_lights(a, b);
    trace2_traceedge(&a, &b);
    cap(a.x, a.y, (int32_t)t);
    cap(b.x, b.y, (int32_t)t);
    a.y = add32(a.y, t), b.y = add32(b.y, t);
    trace2_traceedge(&a, &b);
}
