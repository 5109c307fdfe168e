/*
 * Draws numbers in fixed-width fields through outchar and changes the cockpit's pilot view. A
 * number is first turned into at most five characters and then sent out one by one; the
 * missing-value case bypasses the formatter and borrows the shared festring_state, which it must
 * put back.
 */
#include "game/cockpit/panelrts.h"

#include "game/cockpit/festring.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_camera.h"

// Indexed by the positions still to fill, so entry 0 only pads the table.
const uint16_t placevalue[6] = {1, 1, 10, 100, 1000, 10000};

namespace {

enum : uint16_t { MISSING_VALUE = 65535, MISSING_COLOR = 64 };

} // namespace

namespace {

uint16_t clamp_width(uint16_t width) { return width < 1 ? 1 : width > 5 ? 5 : width; }

} // namespace

void panelrts_formatnum(uint16_t value, uint16_t width, uint16_t digits, char out[6])
{
    // A field wider than 5 has no place value; the width is held to the table.
    width = clamp_width(width);
    bool started = false;
    int32_t n = 0;
    for (uint16_t left = width; left >= 1; --left) {
        const uint16_t p = placevalue[left];
        // Value 7 with width 3 and digits 2 gives a space, then '0' and '7'.
        if (!started && left > digits && value < p) {
            out[n++] = ' ';
        } else {
            const uint16_t q = (uint16_t)(value / p);
            out[n++] = (char)('0' + (q > 9 ? 9 : q));
            started = true;
        }
        // The remainder drops what this position showed: 1234 in width 3 prints 9 for the quotient
        // 12, then 34.
        value = (uint16_t)(value % p);
    }
    out[n] = 0;
}

void panelrts_outnum(uint16_t value, uint16_t width, uint16_t digits)
{
    width = clamp_width(width);
    if (value == MISSING_VALUE) {
        const uint8_t drop = festring_state.drop;
        const uint8_t colour = festring_state.text_color;
        festring_state.drop = 0;
        festring_settextcolor(MISSING_COLOR);
        for (uint16_t i = 0; i < width; ++i) outchar('0');
        festring_state.drop = drop;
        festring_state.text_color = colour;
        return;
    }
    char field[6];
    panelrts_formatnum(value, width, digits, field);
    for (const char* c = field; *c; ++c) outchar((uint8_t)*c);
}

uint16_t panelrts_setnewpilotview(uint16_t view)
{
    // The range test must come first, because view indexes panelviewdefs.
    if (view >= 28 || panelviewdefs[view].kind == 0) return 0;
    if (camera.view != view) {
        camera.view = (uint8_t)view;
        camera.view_copy = (uint8_t)view;
        if (replayviewmode == 0) panel_dosetnewpilotview(view);
    }
    return 1;
}
