/*
 * Replaces the text layer's glyph and window-fill hooks, so that a room's drawing becomes lists a
 * case can read back. The room code draws through festring_state as usual; each hook copies that
 * state, and the glyph hook also advances the cursor. The synthetic font bytes and width() must
 * agree, since the room measures text with one and the recorder moves by the other.
 */
#include "game/cockpit/support/room_screen.h"

#include "game/cockpit/festring.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/vek_flight_frame.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"

#include <algorithm>
#include <cstring>

namespace {

RoomScreen* s_screen;

// Pushes to drawn and backs together, so that entry n of one belongs to entry n of the other until
// clear() empties both.
void record_glyph(uint8_t c)
{
    VekFlightTextState& t = festring_state;
    s_screen->rig.drawn.push_back({c, t.text_color, t.cursor_x, t.cursor_y, t.drop});
    s_screen->backs.push_back(t.back_color);
    // A line feed is recorded too, then moves the cursor by the current font's height; line() and
    // lines() leave it out.
    if (c == 10) {
        t.cursor_x = t.left;
        t.cursor_y = (int16_t)(t.cursor_y + fontheight);
        return;
    }
    t.cursor_x = (int16_t)(t.cursor_x + RoomScreen::width(c));
}

// Only the window and its colour are kept; no pixels are written and the cursor stays where it is.
void record_fill(void)
{
    const VekFlightTextState& t = festring_state;
    s_screen->fills.push_back({t.left, t.top, t.right, t.bottom, t.back_color});
}

} // namespace

// Unequal widths expose layout that assumes a fixed pitch: "1:05" takes 6 + 3 + 6 + 6 = 21
// columns, not 32.
int32_t RoomScreen::width(uint8_t c)
{
    if (c >= '0' && c <= '9') return 6;
    if (c == ':') return 3;
    if (c == ' ') return 4;
    return 8;
}

RoomScreen::RoomScreen(uint16_t m)
{
    // Records as large as each font's largest (170 and 74 bytes), a width byte each.
    tiny_.assign(170 * 96, 0);
    micro_.assign(74 * 96, 0);
    saved_tiny_ = fontptrtiny;
    saved_micro_ = fontptrmicro;
    fontptrtiny = tiny_.data();
    fontptrmicro = micro_.data();
    // rig is already built, so this saves the rig's own recorder. The destructor puts that back,
    // and the rig then restores the routine from before.
    saved_outchar_ = outchar;
    saved_clear_ = clearwindow;
    outchar = record_glyph;
    clearwindow = record_fill;
    s_screen = this;
    mode(m);
}

RoomScreen::~RoomScreen()
{
    s_screen = nullptr;
    outchar = saved_outchar_;
    clearwindow = saved_clear_;
    fontptrtiny = saved_tiny_;
    fontptrmicro = saved_micro_;
    rtsvga2_resettext();
    flightResolution = 19;
}

void RoomScreen::mode(uint16_t m)
{
    flightResolution = m;
    const bool large = m == 257 || m == 273 || m == 511;
    screenXRes = large ? 640 : 320;
    screenYRes = large ? 480 : 200;
    // Every record size either font may use in this mode.
    const uint32_t record = large ? 170 : 20;
    const uint32_t small = large ? 74 : 12;
    // Cleared first because the record size changes with the mode, and widths from the old spacing
    // would otherwise remain between the new ones.
    std::fill(tiny_.begin(), tiny_.end(), 0);
    std::fill(micro_.begin(), micro_.end(), 0);
    for (uint32_t c = 32; c < 128; ++c) {
        // A glyph's width is the first byte of its record, with records starting at character 32:
        // '0' (48) is record 16, at byte 320 in mode 19 and 2720 in a large mode.
        tiny_[(c - 32) * record] = (uint8_t)width((uint8_t)c);
        micro_[(c - 32) * small] = (uint8_t)width((uint8_t)c);
    }
    // The larger font current, with this mode's line height and records, until a room
    // picks its own.
    festring_setfontsize(1);
    // Glyphs recorded under the earlier mode have positions that mean nothing in the new one.
    clear();
}

void RoomScreen::clear(void)
{
    rig.drawn.clear();
    backs.clear();
    fills.clear();
}

std::string RoomScreen::line(int16_t y) const
{
    std::string s;
    // Glyphs come in drawing order, not sorted by x, so text drawn twice on a line appears twice.
    for (const DrawnChar& d : rig.drawn)
        if (d.y == y && d.ch != 10) s += (char)d.ch;
    return s;
}

std::vector<int16_t> RoomScreen::lines(void) const
{
    std::vector<int16_t> ys;
    for (const DrawnChar& d : rig.drawn)
        if (d.ch != 10 && std::find(ys.begin(), ys.end(), d.y) == ys.end()) ys.push_back(d.y);
    std::sort(ys.begin(), ys.end());
    return ys;
}
