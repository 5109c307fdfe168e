/*
 * Runs the help screen in small steps: the first paints the coloured bands, the next draws the
 * entries, and later ones read input and either ask for a redraw or end the room. help_helproom
 * picks the step from the started and redraw flags. VekHelp_Begin pushes the task and runs the
 * set-up itself; help_step runs the rest and passes on the result once done is set. The bands and
 * the entries are laid out separately from the same commandcolor runs, pitch and gap, so a change
 * to one layout must be made in the other.
 */
#include "game/cockpit/help.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/inflight_rooms.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/render/rtsvga2.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "ravik/ravik_task.h"

// Both columns hold four runs: 9, 2, 6 and 7 entries, then 9, 3, 5 and 7. The layout depends on
// this, since helpBottom counts four gaps per column. Entry 23 and entry 24 must also differ in
// colour, or the second column would start without its gap.
const uint8_t commandcolor[HELP_ENTRIES] = {
    80, 80, 80, 80, 80, 80, 80, 80, 80, 68, 68, 72, 72, 72, 72, 72, 72, 80, 80, 80, 80, 80, 80, 80,
    72, 72, 72, 72, 72, 72, 72, 72, 72, 68, 68, 68, 80, 80, 80, 80, 80, 72, 72, 72, 72, 72, 72, 72,
};

int32_t helpTop = 18, helpBottom = 186;

namespace {

// kFirstFollows equals the colour of entry 0, so draw_entries adds no second gap before the first
// entry.
enum : uint8_t { kBack = 68, kText = 67, kHighlight = 70, kFirstFollows = 80 };

struct Geometry {
    int16_t top, pitch, gap, inset;
    uint8_t shadow;
};

// Reads fontheight, so the font must be chosen first. With font 2 the pitch is 9 + 5 = 14 in the
// large modes and 5 + 2 = 7 otherwise.
Geometry geometry(void)
{
    if (VekInflightRooms_LargeMode()) return Geometry{44, (int16_t)(fontheight + 5), 12, 3, 1};
    return Geometry{18, (int16_t)(fontheight + 2), 0, 0, 0};
}

int16_t half(void) { return (int16_t)(screenXRes / 2); }

const char* key_text(int32_t i) { return helpkeystrings && helpkeystrings[i] ? helpkeystrings[i] : ""; }
const char* screen_text(int32_t i) { return helpscreenstrings && helpscreenstrings[i] ? helpscreenstrings[i] : ""; }

// Lines top .. bottom (both drawn) from column x over half the screen less two columns.
void band(int16_t x, int32_t top, int32_t bottom, uint8_t colour)
{
    // The window excludes its right and bottom edges, hence bottom + 1. On a 320-pixel screen the
    // columns cover x 1-158 and 161-318.
    festring_setbound(x, (int16_t)top, (int16_t)(x + half() - 2), (int16_t)(bottom + 1));
    festring_setbackcolor(colour);
    clearwindow();
}

// Each column's groups: a band from one line (and the inset) above the group's first
// entry down to the line before the next group's gap, the column's last group down
// to two lines above the bottom.
void draw_bands(const Geometry& g)
{
    for (int32_t column = 0; column < 2; ++column) {
        const int16_t x = (int16_t)(column == 0 ? 1 : half() + 1);
        const int32_t first = column * HELP_COLUMN_ENTRIES;
        int32_t y = g.top + g.gap;
        int32_t start = y;
        for (int32_t i = first; i < first + HELP_COLUMN_ENTRIES; ++i) {
            if (i != first && commandcolor[i] != commandcolor[i - 1]) {
                band(x, start - g.inset - 1, y - 1, commandcolor[i - 1]);
                y += g.gap;
                start = y;
            }
            y += g.pitch;
        }
        // A band is drawn only when the colour changes, so the last group of the column is closed
        // here.
        band(x, start - g.inset - 1, helpBottom - 2, commandcolor[first + HELP_COLUMN_ENTRIES - 1]);
    }
}

void set_up(VekHelpRoomState* st, int16_t came_back)
{
    if (VekGameShell_DisplayUsesDx5()) VekGameVek98_LockFlightSurface();
    festring_setfontsize(2);
    const Geometry g = geometry();
    helpTop = g.top;
    // Large modes: 44 + 24 * 14 + 4 * 12 = 428; otherwise 18 + 24 * 7 = 186. draw_entries compares
    // its y with this value for equality, so both sums must agree exactly.
    helpBottom = g.top + HELP_COLUMN_ENTRIES * g.pitch + 4 * g.gap;
    festring_state.drop = g.shadow;
    festring_setlinewrap(0);
    festring_setautofill(1);
    festring_setbound(0, 0, (int16_t)screenXRes, (int16_t)screenYRes);
    festring_setbackcolor(kBack);
    festring_settextcolor(kText);
    draw_bands(g);
    festring_setbound(0, 0, (int16_t)screenXRes, (int16_t)(helpBottom - 1));
    festring_setbackcolor(kBack);
    // Nothing is presented here; the bands reach the display with the first draw_entries, whose
    // VekInflightRooms_EndDraw blits and presents.
    if (VekGameShell_DisplayUsesDx5()) VekGameVek98_UnlockFlightSurface();
    st->current = st->drawn = came_back ? HELP_COLUMN_ENTRIES : 0;
    st->redraw_all = 1;
    st->buttons = 0;
    st->pitch = (uint16_t)g.pitch;
    st->gap = (uint16_t)g.gap;
    st->started = 1;
    st->redraw = 1;
}

void draw_entries(VekHelpRoomState* st)
{
    VekInflightRooms_BeginDraw();
    festring_setbound(0, 0, (int16_t)(half() - 1), (int16_t)(helpBottom - 1));
    int32_t y = helpTop + st->gap;
    int16_t x = 1;
    uint8_t previous = kFirstFollows;
    for (int32_t i = 0; i < HELP_ENTRIES; ++i) {
        festring_setbackcolor(i == st->current ? (uint8_t)kHighlight : commandcolor[i]);
        // Position and gaps are tracked for skipped entries too, so a partial redraw finds the
        // right lines.
        if (commandcolor[i] != previous) y += st->gap;
        previous = commandcolor[i];
        // After the first full drawing, only the entry that gained the highlight and the one that
        // lost it are drawn.
        if (i == st->current || i == st->drawn || st->redraw_all) {
            festring_setcursor(x, (int16_t)y);
            festring_outstring(key_text(i));
            // outchar is called directly because festring_outstring would take byte 10 as a
            // colour. The cursor is then set back so that the description shares the line with the
            // key text.
            outchar(10);
            festring_setcursor(x, (int16_t)y);
            festring_outstringright(screen_text(i));
        }
        y += st->pitch;
        // Reached after entry 23, once 24 pitches and four gaps are added. y restarts at helpTop
        // without a gap because the colour change at entry 24 adds it.
        if (y == helpBottom) {
            festring_setbound(half(), 0, (int16_t)(screenXRes - 1), (int16_t)(helpBottom - 1));
            y = helpTop;
            x = (int16_t)(half() + 1);
        }
    }
    VekInflightRooms_EndDraw();
    st->drawn = st->current;
    st->redraw_all = 0;
    st->redraw = 0;
}

int32_t end_room(VekHelpRoomState* st, int32_t result)
{
    // done tells an ending with result 0 from an ordinary step, which also returns 0.
    st->done = 1;
    return result;
}

int16_t next(int16_t i) { return (int16_t)(i == HELP_ENTRIES - 1 ? 0 : i + 1); }
int16_t previous(int16_t i) { return (int16_t)(i == 0 ? HELP_ENTRIES - 1 : i - 1); }

}  // namespace

int32_t help_helproom(VekHelpRoomState* st, int16_t came_back)
{
    if (!st) return 0;
    if (!st->started) {
        set_up(st, came_back);
        return 0;
    }
    if (st->redraw) {
        draw_entries(st);
        return 0;
    }
    feinput_getrawinput();
    feinput_checkinput();
    feinput_degitterinput();
    const bool left_column = st->current < HELP_COLUMN_ENTRIES;
    switch (inputkey) {
    case 1: case '4':
        // Entry 30 moves to entry 6 beside it, while an entry already in the left column leaves
        // the room.
        if (left_column) return end_room(st, -1);
        st->current = (int16_t)(st->current - HELP_COLUMN_ENTRIES);
        st->redraw = 1;
        break;
    case 2: case '6':
        if (!left_column) return end_room(st, 1);
        st->current = (int16_t)(st->current + HELP_COLUMN_ENTRIES);
        st->redraw = 1;
        break;
    case 3: case '8':
        st->current = previous(st->current);
        st->redraw = 1;
        break;
    case 4: case '2':
        st->current = next(st->current);
        st->redraw = 1;
        break;
    case 27: case 'Q': case 'q': case 'k': case 187: return end_room(st, 0);
    default: break;
    }
    // A button acts when it alone was down and is let go.
    if (VekInflightRooms_Released(st->buttons, 1)) {
        st->current = next(st->current);
        st->redraw = 1;
    } else if (VekInflightRooms_Released(st->buttons, 2)) {
        st->current = previous(st->current);
        st->redraw = 1;
    }
    // Saved after the release tests, which compare this step's buttons with those of the step
    // before.
    st->buttons = (uint16_t)(inputbuttons & 0xF);
    return 0;
}

namespace {

RavikTaskResult help_step(void* state)
{
    VekHelpRoomState* st = (VekHelpRoomState*)state;
    // The 0 has no effect: VekHelp_Begin has already run the set-up, the only step that reads
    // came_back.
    const int32_t result = help_helproom(st, 0);
    if (!st->done) return RAVIK_TASK_AGAIN;
    VekFlightRequest_SetSubmodalResult(result);
    return RAVIK_TASK_DONE;
}

const RavikTaskOps help_vtable = {help_step, nullptr, nullptr, nullptr};

}  // namespace

bool VekHelp_Begin(int16_t came_back)
{
    // The new record is zeroed, so started is 0 and the call below runs the set-up.
    VekHelpRoomState* st = (VekHelpRoomState*)ravik_task_push(&help_vtable);
    if (!st) return false;
    (void)help_helproom(st, came_back);
    return true;
}
