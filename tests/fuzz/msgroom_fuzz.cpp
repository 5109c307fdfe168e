// Feeds arbitrary history records, history counts and indexes through the message
// log room's set-up, drawing and scrolling: a record's text is read no further than
// its record, a page draws at most its lines' glyphs, and every scroll of a history lands
// inside the ring (a full ring's move of 0 keeps its bottom).
#include "game/cockpit/festring.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/msgroom.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/vek_flight_frame.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "ravik/xmem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t u8(void)
    {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    uint16_t u16(void) { return (uint16_t)(u8() | u8() << 8); }
};

int32_t s_glyphs;
void count_char(uint8_t c)
{
    ++s_glyphs;
    if (c == 10) {
        festring_state.cursor_x = festring_state.left;
        festring_state.cursor_y = (int16_t)(festring_state.cursor_y + fontheight);
    } else {
        festring_state.cursor_x = (int16_t)(festring_state.cursor_x + 8);
    }
}

// Every page line: at most the whole text, a period, the line feed and a stamp of 9.
void draw_page(VekMsgRoomState* st)
{
    s_glyphs = 0;
    st->redraw = 1;
    (void)msgroom_messageroom(st);
    if (st->redraw != 0) abort();
    if (s_glyphs > msgsPerPage * (MSG_TEXT_BYTES + 2 + 9)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static uint8_t font[170 * 96];
    if (font[0] == 0) {
        for (int32_t c = 0; c < 96; ++c) font[c * 170] = font[c * 20] = 8;
    }
    Bytes in{data, size};
    if (messageloghandle == 0) messageloghandle = xmemhdl_Alloc_Clear_Handle(FEDISKIO_MESSAGELOG_BYTES, 0);
    VekRadioMessage* ring = msg_messagehistory();
    if (!ring) abort();
    // Up to eight records from the input from a chosen record on (round the ring), the
    // rest zero; the indexes and counts follow them.
    memset(ring, 0, MSG_HISTORY_RECORDS * sizeof(VekRadioMessage));
    const int32_t first = in.u16() % MSG_HISTORY_RECORDS;
    const int32_t records = in.u8() % 9;
    for (int32_t r = 0; r < records; ++r) {
        uint8_t* raw = (uint8_t*)&ring[(first + r) % MSG_HISTORY_RECORDS];
        for (size_t b = 0; b < sizeof(VekRadioMessage); ++b) raw[b] = in.u8();
    }

    uint8_t* saved_tiny = fontptrtiny;
    void (*saved_outchar)(uint8_t) = outchar;
    fontptrtiny = font;
    outchar = count_char;
    flightResolution = (in.u8() & 1) ? 257 : 19;
    screenXRes = flightResolution == 257 ? 640 : 320;
    screenYRes = flightResolution == 257 ? 480 : 200;
    lasthistorymsg = in.u16();
    numhistorymsgs = in.u16();

    VekMsgRoomState st{};
    (void)msgroom_messageroom(&st);
    if (st.started != 1 || st.redraw != 1) abort();
    const bool empty = numhistorymsgs == 0 || lasthistorymsg >= MSG_HISTORY_RECORDS;
    if (empty ? st.bottom != -1 : st.bottom != (int16_t)lasthistorymsg) abort();
    draw_page(&st);
    for (int32_t i = 0; i < 16 && in.n > 0; ++i) {
        const int16_t from = (int16_t)in.u16();
        const int32_t delta = (int8_t)in.u8();
        const int16_t to = msgroom_scrollmsgs(from, delta);
        if (empty || (delta == 0 && numhistorymsgs >= MSG_HISTORY_RECORDS)) {
            if (to != from) abort();
        } else if (to < 0 || to >= MSG_HISTORY_RECORDS) {
            abort();
        }
        st.bottom = (in.u8() & 1) ? from : to;
        draw_page(&st);
    }

    outchar = saved_outchar;
    fontptrtiny = saved_tiny;
    lasthistorymsg = 0xFFFF;
    numhistorymsgs = 0;
    return 0;
}
