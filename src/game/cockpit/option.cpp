/*
 * Lets the player change the flight's options on a copy of their values kept in the room's state.
 * Set-up paints the background bands and copies the present values; after that, draw steps and
 * input steps follow, an input step asking for a redraw when something acted. Edits reach the
 * flight only through an ending key, which stores, saves and applies the values in that order, so
 * leaving never discards them.
 */
#include "game/cockpit/option.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/inflight_rooms.h"
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_palette_cycle.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_render_detail.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "ravik/ravik_task.h"
#include "services/vek_diagnostics.h"

static_assert(sizeof(VekOptionRoomState) <= RAVIK_TASK_STATE_SIZE);

// Each letter is both the row's group and, as a byte, its back colour: 'P' is 80 and 'H' is 72,
// the colours set_up fills the bands with. The runs of 4, 4, 3 and 3 rows must match those bands.
const char option_color[OPTION_ROWS + 1] = "PPPPHHHHPPPHHH";
const uint8_t option_maxima[OPTION_ROWS] = {1, 2, 3, 1, 1, 1, 1, 1, 1, 1, 1, 16, 16, 16};
// Except for OPTION_GAUGE, a kind is the index of the row's first setting text, to which the value
// is added: row 2 has kind 7 and maximum 3, so it uses texts 7 to 10.
const uint8_t option_kinds[OPTION_ROWS] = {0, 4, 7, 0, 0, 0, 0, 2, 0, 11, 13, OPTION_GAUGE, OPTION_GAUGE, OPTION_GAUGE};

int32_t option_top = 21, option_bottom = 182;

namespace {

enum : uint8_t { kBack = 68, kText = 67, kHighlight = 70, kGaugeFrame = 64, kGaugeCell = 83 };
enum : int32_t { kSettingTexts = 15, kMessageBytes = 128 };

int16_t pitch(void) { return (int16_t)(fontheight + 2); }

// Leaves the bounds and back colour changed, so the callers set the bounds again before drawing
// text.
void fill(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t colour)
{
    festring_setbound((int16_t)left, (int16_t)top, (int16_t)right, (int16_t)bottom);
    festring_setbackcolor(colour);
    clearwindow();
}

void whole_screen(void) { festring_setbound(0, 0, (int16_t)screenXRes, (int16_t)screenYRes); }

// The values the flight uses now, each as the byte the record holds; a value beyond
// its row's range shows as the row's highest.
void take_flight_values(VekOptionRoomState* st)
{
    uint8_t* v = st->values;
    v[0] = gouraudflag != 0 ? 1 : 0;
    v[1] = (uint8_t)(1 - shipdetailvalue);
    v[2] = (uint8_t)(starshipdetail - 1);
    v[3] = (uint8_t)drawmarkingsflag;
    v[4] = drawbackdropflag;
    v[5] = drawdebrisflag;
    v[6] = palette_cycle_user;
    v[7] = (uint8_t)(2 - stardetaillevel);
    v[8] = inflight_collision;
    v[9] = inflight_invulnerable;
    v[10] = inflight_unlimited;
    v[11] = inflight_sound_vol;
    v[12] = inflight_music_vol;
    v[13] = inflight_speech_vol;
    for (int32_t i = 0; i < OPTION_ROWS; ++i) {
        st->maxima[i] = option_maxima[i];
        st->kinds[i] = option_kinds[i];
        // A level out of range can wrap in the byte: starshipdetail 0 gives 255, which becomes 3
        // here. Unlimited, it would select a text beyond the row's own.
        if (v[i] > option_maxima[i]) v[i] = option_maxima[i];
    }
}

void set_up(VekOptionRoomState* st)
{
    if (VekGameShell_DisplayUsesDx5()) VekGameVek98_LockFlightSurface();
    const bool large = VekInflightRooms_LargeMode();
    option_top = large ? 51 : 21;
    option_bottom = large ? 436 : 182;
    VekInflightRooms_SetUpText(kText);
    const int32_t t = option_top, p = pitch(), r = screenXRes - 2;
    // Each band starts one line above its first row, and the gaps between bands match the 2 that
    // draw_rows adds at a change of group: row 4 is drawn at t + 4 * p + 2, its band starts at t +
    // 4 * p + 1.
    fill(2, t - 1, r, t + 4 * p - 1, 80);
    fill(2, t + 4 * p + 1, r, t + 8 * p + 1, 72);
    fill(2, t + 8 * p + 3, r, t + 11 * p + 3, 80);
    fill(2, t + 11 * p + 5, r, option_bottom, 72);
    whole_screen();
    festring_setbackcolor(kBack);
    take_flight_values(st);
    if (VekGameShell_DisplayUsesDx5()) VekGameVek98_UnlockFlightSurface();
    st->result = 0;
    st->started = 1;
    st->redraw = 1;
    st->buttons = 0;
    st->current = 0;
    st->drawn = 0;
    st->redraw_all = 1;
}

// A level as a bar of `value` cells of h - 1 columns, one column apart, on a frame of
// 16 cells at the right end of the row.
void draw_gauge(uint8_t value, int32_t y)
{
    // With fontheight 8 and 320 columns h is 4: cell 1 starts at 252 and cell 16 ends at 315,
    // inside the frame from 251 to 316.
    const int32_t h = fontheight / 2, x = screenXRes;
    fill(x - 17 * h - 1, y + 1, x - h, y + fontheight - 1, kGaugeFrame);
    for (int32_t k = 1; k <= value; ++k)
        fill(x - 17 * h + (k - 1) * h, y + 2, x - 17 * h + k * h - 1, y + fontheight - 2, kGaugeCell);
    festring_setbound(2, 0, (int16_t)(x - 2), (int16_t)screenYRes);
}

const char* label(int32_t row) { return optionstrings && optionstrings[row] ? optionstrings[row] : ""; }
const char* setting(int32_t n) { return settingstrings && n < kSettingTexts && settingstrings[n] ? settingstrings[n] : ""; }

void draw_rows(VekOptionRoomState* st)
{
    VekInflightRooms_BeginDraw();
    festring_setbound(2, 0, (int16_t)(screenXRes - 2), (int16_t)screenYRes);
    int32_t y = option_top;
    char group = 'P';
    for (int32_t row = 0; row < OPTION_ROWS; ++row) {
        if (option_color[row] != group) {
            y += 2;
            group = option_color[row];
        }
        festring_setbackcolor(row == st->current ? (uint8_t)kHighlight : (uint8_t)option_color[row]);
        // After a move only the row left and the row entered need painting; y still advances for
        // the others, so the positions hold.
        if (row == st->current || row == st->drawn || st->redraw_all) {
            festring_setcursor(2, (int16_t)y);
            festring_outstring(label(row));
            outchar(10);
            festring_setcursor(0, (int16_t)y);
            if (st->kinds[row] == OPTION_GAUGE) draw_gauge(st->values[row], y);
            else festring_outstringright(setting(st->kinds[row] + st->values[row]));
        }
        y += pitch();
    }
    VekInflightRooms_EndDraw();
    st->drawn = st->current;
    st->redraw_all = 0;
    st->redraw = 0;
}

int16_t row_after(int16_t row) { return (int16_t)(row >= OPTION_ROWS - 1 ? 0 : row + 1); }
int16_t row_before(int16_t row) { return (int16_t)(row <= 0 ? OPTION_ROWS - 1 : row - 1); }

void step_up(VekOptionRoomState* st)
{
    uint8_t& v = st->values[st->current];
    v = v >= st->maxima[st->current] ? 0 : (uint8_t)(v + 1);
}

// Stores, saves and applies the values; a failed save is logged and changes nothing
// else.
int32_t leave(VekOptionRoomState* st, int32_t result)
{
    VekGameShell_StoreInflightOptions(st->values);
    char message[kMessageBytes] = "";
    if (!VekGameShell_SaveInflightOptions(message, sizeof message)) VekDiagnostics_Log(0, "%s\n", message);
    VekGameShell_ApplyInflightOptions();
    st->done = 1;
    return result;
}

int32_t input_step(VekOptionRoomState* st)
{
    feinput_getrawinput();
    feinput_checkinput();
    feinput_degitterinput();
    // These are the buttons of the previous input step, so 1 followed by 0 is a release that acts,
    // while 3 followed by 0 does nothing.
    const bool pending = st->buttons == 1 || st->buttons == 2;
    const uint16_t b = (uint16_t)(inputbuttons & 0xF);
    if (st->current < 0 || st->current >= OPTION_ROWS) st->current = 0;
    const bool gauge = st->kinds[st->current] == OPTION_GAUGE;
    uint8_t& value = st->values[st->current];
    bool acted = true;
    bool ending = false;
    int32_t result = 0;
    switch (inputkey) {
    case 1:
    case 2:
        // On a gauge row keys 1 and 2 change the level and stop at its ends, unlike '-' and
        // step_up, which wrap. On other rows they leave the room with -1 or 1.
        if (!gauge) {
            ending = true;
            result = inputkey == 1 ? -1 : 1;
        } else if (inputkey == 1) {
            if (value > 0) --value;
        } else if (value < st->maxima[st->current]) {
            ++value;
        }
        break;
    case 3: case '8': st->current = row_before(st->current); break;
    case 4: case '2': st->current = row_after(st->current); break;
    case 13: case 32: case '+': case '=': step_up(st); break;
    case '-': value = value == 0 ? st->maxima[st->current] : (uint8_t)(value - 1); break;
    case 27: case 'Q': case 'q':
        ending = true;
        result = 2;
        break;
    default: acted = false; break;
    }
    // A button acts when it alone was down and is let go; a held one waits. On an
    // ending key a release still acts first, so its change is stored.
    if (pending && b == 0) {
        // The row is looked up again here, so when a key moved it in this same step, the release
        // acts on the new row.
        if (st->buttons == 1) st->current = row_after(st->current);
        else step_up(st);
        acted = true;
    }
    if (ending) return leave(st, result);
    st->buttons = b;
    if (acted) st->redraw = 1;
    return 0;
}

}  // namespace

// With apply set, it applies the stored options and touches no room state. Otherwise the room's
// task must be on top of the stack, as the state is taken from there.
int32_t option_optionsroom(int16_t apply)
{
    if (apply != 0) {
        VekGameShell_ApplyInflightOptions();
        return 0;
    }
    VekOptionRoomState* st = (VekOptionRoomState*)ravik_task_top();
    if (!st) return 0;
    if (!st->started) {
        set_up(st);
        return 0;
    }
    if (st->redraw) {
        draw_rows(st);
        return 0;
    }
    return input_step(st);
}
