// The wingman room: the ten wingman orders; choosing one leaves the room with the
// order's flight key in inputkey, which the flight then carries out.
#include "game/cockpit/inflight_rooms.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/render/rtsvga2.h"

#include <cstring>

namespace {

enum : int16_t { kOrders = 10, kEnterChar = 7, kRightClickChar = 6, kNoOrder = 2 };

const char* order_text(int16_t i) { return wingmanstrings && wingmanstrings[i] ? wingmanstrings[i] : ""; }

// The key character `at` of the selected order's text; 0 when the text is too short.
uint8_t order_key(int16_t selected, int32_t at)
{
    const char* t = order_text(selected);
    return strlen(t) > (size_t)at ? (uint8_t)t[at] : 0;
}

void draw_list(VekWingmanRoomState* st)
{
    VekInflightRooms_BeginDraw();
    int16_t y = VekInflightRooms_FirstRow();
    const int16_t step = VekInflightRooms_RowStep();
    for (int16_t i = 0; i < kOrders; ++i) {
        festring_setcursor(1, y);
        festring_setbackcolor(i == st->selected ? 70 : 68);
        festring_outstring(order_text(i));
        outchar(10);
        y = (int16_t)(y + step);
    }
    st->redraw = 0;
    VekInflightRooms_EndDraw();
}

// Leaves with the order whose key is character `at` of the selected text; a text too
// short to hold it gives no order.
int32_t leave_with_order(VekWingmanRoomState* st, int32_t at)
{
    const uint8_t key = order_key(st->selected, at);
    if (key == 0) return kNoOrder;
    inputkey = key;
    return 0;
}

}  // namespace

int32_t wingman_wingmanroom(VekWingmanRoomState* st)
{
    if (!st->started) {
        VekInflightRooms_SetUpText(82);
        *st = VekWingmanRoomState{0, 0, 0, 1, 1, 0};
        return 0;
    }
    if (st->redraw) {
        draw_list(st);
        return 0;
    }
    VekInflightRooms_PollInput();
    const bool left_click = VekInflightRooms_Released(st->buttons, 1);
    const bool right_click = VekInflightRooms_Released(st->buttons, 2);
    st->buttons = (uint16_t)(inputbuttons & 0xF);
    bool changed = false;
    if (left_click) {
        st->selected = (int16_t)((st->selected + 1) % kOrders);
        changed = true;
    }
    int32_t result = 0;
    bool leaving = false;
    switch (inputkey) {
    case 1: result = -1; leaving = true; break;
    case 2: result = 1; leaving = true; break;
    case 3: case '8':
        st->selected = (int16_t)(st->selected == 0 ? kOrders - 1 : st->selected - 1);
        changed = true;
        break;
    case 4: case '2':
        st->selected = (int16_t)((st->selected + 1) % kOrders);
        changed = true;
        break;
    case 13: case 32:
        result = leave_with_order(st, kEnterChar);
        leaving = true;
        break;
    case 'A': case 'B': case 'C': case 'E': case 'G': case 'H': case 'I': case 'R': case 'S': case 'W':
        result = 0;
        leaving = true;
        break;
    case 'Q': case 'Z': case 'q': case 'w': case 27: case 187:
        result = kNoOrder;
        leaving = true;
        break;
    default:
        break;
    }
    // A right click gives the selected order, whatever key came with it.
    if (right_click) {
        result = leave_with_order(st, kRightClickChar);
        leaving = true;
    }
    if (leaving) {
        st->result = (int16_t)result;
        st->done = 1;
        return result;
    }
    if (changed) st->redraw = 1;
    return 0;
}
