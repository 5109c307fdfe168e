// Target bracket, radar blips and cross: single pixels drawn straight into the flight
// picture, with what they covered kept for their removal.
#include <cstring>

#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/vek_game_vek98.h"
#include "services/vek_profile.h"

// Offsets from the centre, one and two pixels to either side with the middle column left open. No
// point occurs twice, so saving and restoring by index brings back exactly what was covered.
const VekBracketPoint bracketdef_10pt[10] = {{-1, 1}, {-2, 1}, {-2, 0}, {-2, -1}, {-1, -1},
                                             {1, -1}, {2, -1},  {2, 0},  {2, 1},   {1, 1}};
const VekBracketPoint bracketdef_12pt[12] = {{-1, 2}, {-2, 2}, {-2, 1}, {-2, 0}, {-2, -1}, {-1, -1},
                                             {1, -1}, {2, -1}, {2, 0},  {2, 1},  {2, 2},   {1, 2}};
// Pointer and count must change together and stay within the 16 bytes of s_bracketsave. The 16-bit
// path uses the 10-point shape whatever is set here.
const VekBracketPoint* bracketdef_ptr = bracketdef_10pt;
uint16_t bracketdef_count = 10;
uint16_t bracketx, brackety, oldbracketx, oldbrackety;

namespace {

uint8_t s_bracketsave[16];
uint16_t s_bracketsave_vek98[10];
uint8_t s_crosssave[7];

bool wide(void) { return VekProfile_UsesVek98Logic() && g_flight16bppBytesPerPixel == 2; }

// A point outside the picture (or with no picture) has no pixel: nothing is read or
// written there.
bool inside(int32_t x, int32_t y)
{
    // The last test keeps y a valid index into lineaddressVGA, which has 480 entries, even if the
    // picture is taller.
    return vgapointer && x >= 0 && y >= 0 && x < rtsvga2_picturewidth() && y < rtsvga2_pictureheight() &&
           y < RTSVGA2_MAX_LINES;
}
uint8_t s_dummy8;
uint16_t s_dummy16;
// Outside points resolve to a scratch byte, so callers can read and write without a branch; its
// value has no meaning.
uint8_t* at8(int32_t x, int32_t y) { return inside(x, y) ? vgapointer + lineaddressVGA[y] + x : &s_dummy8; }
uint16_t* at16(int32_t x, int32_t y)
{
    // Line offsets are in bytes and must be added before the cast; x then counts pixels, so x = 3
    // moves 6 bytes.
    return inside(x, y) ? (uint16_t*)(vgapointer + lineaddressVGA[y]) + x : &s_dummy16;
}

const int8_t k_cross[7][2] = {{-2, 0}, {-1, 0}, {0, 0}, {1, 0}, {2, 0}, {0, 1}, {0, -1}};

} // namespace

// There is one save buffer, so a second draw without a removal in between loses the pixels under
// the first. Coordinates widen to int before the offset is added: centre 0 with dx -2 gives -2,
// which is dropped instead of wrapping.
void rtsvga2_drawbracket(void)
{
    if (wide()) {
        uint16_t colour = g_flightTextPalette[RTSVGA2_BRACKET_COLOR];
        for (int i = 0; i < 10; i++) {
            uint16_t* p = at16(bracketx + bracketdef_10pt[i].dx, brackety + bracketdef_10pt[i].dy);
            s_bracketsave_vek98[i] = *p;
            *p = colour;
        }
        return;
    }
    for (int i = 0; i < bracketdef_count; i++) {
        uint8_t* p = at8(bracketx + bracketdef_ptr[i].dx, brackety + bracketdef_ptr[i].dy);
        s_bracketsave[i] = *p;
        *p = RTSVGA2_BRACKET_COLOR;
    }
}

// Restores around oldbracketx and oldbrackety, which must hold the position of the last draw, with
// the same shape still selected.
void rtsvga2_removebracket(void)
{
    if (wide()) {
        for (int i = 0; i < 10; i++)
            *at16(oldbracketx + bracketdef_10pt[i].dx, oldbrackety + bracketdef_10pt[i].dy) = s_bracketsave_vek98[i];
        return;
    }
    for (int i = 0; i < bracketdef_count; i++)
        *at8(oldbracketx + bracketdef_ptr[i].dx, oldbrackety + bracketdef_ptr[i].dy) = s_bracketsave[i];
}

// Blips cover background pixels only, so no save buffer is needed. The 8-bit path replaces the
// colour in mark with bits, 1 for the pixel and 2 for the one below in mode 257 (both drawn gives
// 3), so the caller must store the colour again before the next draw.
void rtsvga2_drawblipsVGA(VekRadarBlip* blips, uint16_t count)
{
    if (!blips) return;
    if (wide()) {
        uint16_t background = g_flightTextPalette[RTSVGA2_RADAR_BACKGROUND];
        for (uint16_t i = 0; i < count; i++) {
            uint16_t* p = at16(blips[i].x, blips[i].y);
            // Here a drawn blip keeps its colour as the mark and a skipped one gets 0.
            if (inside(blips[i].x, blips[i].y) && *p == background) *p = g_flightTextPalette[blips[i].mark & 0xFF];
            else blips[i].mark = 0;
        }
        return;
    }
    for (uint16_t i = 0; i < count; i++) {
        uint8_t colour = (uint8_t)blips[i].mark;
        uint16_t mark = 0;
        uint8_t* p = at8(blips[i].x, blips[i].y);
        if (inside(blips[i].x, blips[i].y) && *p == RTSVGA2_RADAR_BACKGROUND) *p = colour, mark = 1;
        if (flightResolution == 257) {
            uint8_t* below = at8(blips[i].x, blips[i].y + 1);
            if (inside(blips[i].x, blips[i].y + 1) && *below == RTSVGA2_RADAR_BACKGROUND) *below = colour, mark |= 2;
        }
        blips[i].mark = mark;
    }
}

void rtsvga2_removeblipsVGA(const VekRadarBlip* blips, uint16_t count)
{
    if (!blips) return;
    if (wide()) {
        uint16_t background = g_flightTextPalette[RTSVGA2_RADAR_BACKGROUND];
        for (uint16_t i = 0; i < count; i++)
            if (blips[i].mark & 0xFF) *at16(blips[i].x, blips[i].y) = background;
        return;
    }
    for (uint16_t i = 0; i < count; i++) {
        if (blips[i].mark & 1) *at8(blips[i].x, blips[i].y) = RTSVGA2_RADAR_BACKGROUND;
        if (flightResolution == 257 && (blips[i].mark & 2)) *at8(blips[i].x, blips[i].y + 1) = RTSVGA2_RADAR_BACKGROUND;
    }
}

// Five pixels wide and three high, with one save buffer: remove a cross at the same x and y before
// drawing another.
void rtsvga2_drawcross(uint16_t x, uint16_t y, uint8_t colour)
{
    for (int i = 0; i < 7; i++) {
        uint8_t* p = at8(x + k_cross[i][0], y + k_cross[i][1]);
        s_crosssave[i] = *p;
        *p = colour;
    }
}

void rtsvga2_removecross(uint16_t x, uint16_t y)
{
    for (int i = 0; i < 7; i++) *at8(x + k_cross[i][0], y + k_cross[i][1]) = s_crosssave[i];
}
