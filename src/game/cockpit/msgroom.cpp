/*
 * Shows the kept radio and event messages as a scrolling page and turns keys and buttons into a
 * new bottom line. Each call of msgroom_messageroom does one thing: the first sets up, a pending
 * redraw paints, and otherwise one round of input is read, so a move appears on the next step. The
 * page is stored only as the ring index of its bottom line, from which drawing walks back towards
 * older records. Ending sets done, and the task step then hands the result on as the submodal
 * result.
 */
#include "game/cockpit/msgroom.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/inflight_rooms.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panelrts.h"
#include "game/flight/sys2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_request.h"
#include "game/render/rtsvga2.h"
#include "ravik/ravik_task.h"

#include <climits>

int32_t msgsPerPage = 14;

namespace {

enum : int32_t { kRing = MSG_HISTORY_RECORDS, kBack = 68, kStampColour = 66 };

// A newest index outside the ring (a damaged restore) counts as no history at all.
bool history_empty(void) { return numhistorymsgs == 0 || lasthistorymsg >= kRing; }
bool ring_full(void) { return numhistorymsgs >= kRing; }

// The second remainder is needed because C++ keeps the sign of a negative dividend: -11 becomes
// 289, and 309 becomes 9.
int16_t wrap(int32_t n) { return (int16_t)(((n % kRing) + kRing) % kRing); }

int16_t line_y(int32_t i) { return (int16_t)((fontheight + 3) * (msgsPerPage - i - 1) + 2 * fontheight); }

void put_stamp(const VekRadioMessage& r, int16_t y)
{
    festring_settextcolor(kStampColour);
    festring_setbackcolor(kBack);
    // Hours appear only when not zero. Both measured strings include the trailing space that is
    // drawn last, so either form ends at the right edge.
    if (r.hours != 0) {
        festring_setcursor((int16_t)(screenXRes - sys2_calclength("00:00:00 ")), y);
        panelrts_outnum(r.hours, 2, 1);
        outchar(':');
        panelrts_outnum(r.minutes, 2, 2);
    } else {
        festring_setcursor((int16_t)(screenXRes - sys2_calclength("00:00 ")), y);
        panelrts_outnum(r.minutes, 2, 1);
    }
    outchar(':');
    panelrts_outnum(r.seconds, 2, 2);
    outchar(' ');
}

void put_line(const VekRadioMessage& r, int16_t y)
{
    festring_setcursor(1, y);
    const uint8_t last = msg_drawtext(&r, INT32_MAX, nullptr);
    if (last != ' ' && last != '!' && last != ':' && last != '?') outchar('.');
    festring_setbackcolor(kBack);
    outchar(10);
    // Drawn over the end of a long message.
    put_stamp(r, y);
}

void draw_list(const VekMsgRoomState* st)
{
    VekInflightRooms_BeginDraw();
    const VekRadioMessage* ring = msg_messagehistory();
    if (ring && !history_empty()) {
        int32_t n = st->bottom;
        for (int32_t i = 0; i < msgsPerPage; ++i) {
            // Slot 0 is followed by slot 299 only in a full ring; before that it holds the oldest
            // message, and the page ends early.
            if (n == -1) {
                if (!ring_full()) break;
                n = kRing - 1;
            }
            if (n < 0 || n >= kRing) break;
            put_line(ring[n], line_y(i));
            --n;
        }
    }
    VekInflightRooms_EndDraw();
}

void set_up(VekMsgRoomState* st)
{
    msgsPerPage = VekInflightRooms_LargeMode() ? 16 : 14;
    VekInflightRooms_SetUpText(67);
    st->bottom = history_empty() ? (int16_t)-1 : (int16_t)lasthistorymsg;
    st->started = 1;
    st->redraw = 1;
}

// The bottom of the oldest page.
int16_t oldest_bottom(void)
{
    if (!ring_full()) return (int16_t)(lasthistorymsg < msgsPerPage - 1 ? lasthistorymsg : msgsPerPage - 1);
    // In a full ring the slot after the newest holds the oldest record, so the oldest page ends
    // msgsPerPage slots past the newest: with the newest at 295 and 14 lines the bottom is 9, and
    // the page runs from 9 to 0, then 299 to 296.
    return wrap(lasthistorymsg + msgsPerPage);
}

int32_t end_room(VekMsgRoomState* st, int32_t result)
{
    st->done = 1;
    return result;
}

}  // namespace

int16_t msgroom_scrollmsgs(int16_t p, int32_t d)
{
    if (history_empty()) return p;
    const int32_t last = lasthistorymsg;
    const int32_t t = p + d;
    if (!ring_full()) {
        int32_t b = t < msgsPerPage - 1 ? msgsPerPage - 1 : t;
        // This limit comes second so that it wins when there is less than a page: with the newest
        // at 5, the bottom is 5 and not 13.
        if (b > last) b = last;
        return (int16_t)b;
    }
    if (d < 0) {
        const int32_t oldest = wrap(last + msgsPerPage);
        return t < oldest && oldest <= p ? (int16_t)oldest : wrap(t);
    }
    if (d > 0) return p <= last && last < t ? (int16_t)last : wrap(t);
    return p;
}

int32_t msgroom_messageroom(VekMsgRoomState* st)
{
    if (!st) return 0;
    if (!st->started) {
        set_up(st);
        return 0;
    }
    if (st->redraw) {
        draw_list(st);
        st->redraw = 0;
        return 0;
    }
    feinput_getrawinput();
    feinput_checkinput();
    feinput_degitterinput();
    bool moved = true;
    switch (inputkey) {
    case 1: return end_room(st, -1);
    case 2: return end_room(st, 1);
    case 27: case 'Q': case 'q': case 'l': case 187: return end_room(st, 0);
    case 3: case '8': st->bottom = msgroom_scrollmsgs(st->bottom, -1); break;
    case 4: case '2': st->bottom = msgroom_scrollmsgs(st->bottom, 1); break;
    case '9': st->bottom = msgroom_scrollmsgs(st->bottom, -msgsPerPage); break;
    case '3': st->bottom = msgroom_scrollmsgs(st->bottom, msgsPerPage); break;
    case '1':
        if (!history_empty()) st->bottom = (int16_t)lasthistorymsg;
        break;
    case '7':
        if (!history_empty()) st->bottom = oldest_bottom();
        break;
    default: moved = false; break;
    }
    // A button held alone scrolls one line a step.
    const uint16_t b = (uint16_t)(inputbuttons & 0xF);
    if (b == 1 || b == 2) {
        st->bottom = msgroom_scrollmsgs(st->bottom, b == 1 ? -1 : 1);
        moved = true;
    }
    if (moved) st->redraw = 1;
    return 0;
}

namespace {

RavikTaskResult msgroom_step(void* state)
{
    VekMsgRoomState* st = (VekMsgRoomState*)state;
    const int32_t result = msgroom_messageroom(st);
    // The test is on done because a result of 0 can also end the room.
    if (!st->done) return RAVIK_TASK_AGAIN;
    VekFlightRequest_SetSubmodalResult(result);
    return RAVIK_TASK_DONE;
}

const RavikTaskOps msgroom_vtable = {msgroom_step, nullptr, nullptr, nullptr};

}  // namespace

bool VekMsgRoom_Begin(void)
{
    VekMsgRoomState* st = (VekMsgRoomState*)ravik_task_push(&msgroom_vtable);
    if (!st) return false;
    (void)msgroom_messageroom(st);
    return true;
}
