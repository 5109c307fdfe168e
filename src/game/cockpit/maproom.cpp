/*
 * Runs the flight's map room as a task that does one thing per call: set up, draw a pending
 * picture, or read input. Set-up puts the map's icons into the shared shape table and places the
 * camera above the player's craft; input changes the camera, target, focus and filters and asks
 * for a redraw. A drawing merges close flight groups, sorts what is in front of the eye by depth,
 * and paints the far side of the ground plane, the grid and the near side into a buffer that is
 * then copied to the picture. Leaving must swap the shape table back, because the flight draws
 * through the same pointers.
 */
#include "game/cockpit/maproom.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/inflight_rooms.h"
#include "game/cockpit/msg.h"
#include "game/cockpit/panel_hud.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/user.h"
#include "game/flight/create.h"
#include "game/flight/fediskio.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/pai.h"
#include "game/flight/sys2.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_world.h"
#include "game/render/backdrp2.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"
#include "game/sound/fsfx.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "ravik/xmem.h"
#include "services/vek_profile.h"

#include <cstdio>
#include <cstring>

// Chosen afresh by choose_area on each set-up. The buffer size, text bounds, clipping tests and
// status boxes all follow from it.
VekMapArea maparea;
// Icons per colour variant, and also the mark of which icon set is in use: icon_set compares it
// with the large count, so it must be set before the size tables or file names are read.
uint16_t maxMapIcons;
// The shape table that is not active. While the room is open it holds the flight's pointers, and
// after leaving it holds the map's, ready for the next visit.
uint8_t* mapfarbufferptrs[VEK_FAR_BUFFER_SLOTS];
// Nonzero once the icons have been read. A later set-up then only swaps tables instead of loading
// again.
uint8_t mapiconsloaded;
// Each filter cycles 0, 1, 2: icons with labels, icons without labels, hidden. The current target
// and the focus are drawn with a label whatever their filter says.
uint8_t hostileflag, imperialflag, neutralflag, warheadflag;
// What the present drawing shows, farthest first. An entry below MAPROOM_STATIC_ITEM is an object
// slot; from there on it is a static object's index plus that offset, which is not the same as its
// handle.
uint16_t maproom_items[MAPROOM_MAX_ITEMS];
int32_t maproom_itemcount;
// Per flight group: 0 means its members are drawn one by one. Otherwise the group is one icon, and
// the value is one more than the members counted so far, which is why maproom_formationlabel
// subtracts one.
uint16_t maproom_groupcount[48];

const char* const maproom_iconfiles[2] = {"RESOURCE\\mapicons.ico", "RESOURCE\\icons640.ico"};

// Icon number for each species, the first row for the small set and the second for the large. The
// numbers count within one colour variant; maproom_drawmapitem adds the variant's offset.
const uint8_t species2icon[2][MAPROOM_SPECIES] = {
    {0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  0,  0,  50, 51, 9,  52, 10, 11, 12, 13, 53, 14, 15, 54, 16, 55, 17,
     18, 19, 20, 21, 0,  22, 23, 24, 25, 0,  56, 26, 26, 27, 28, 29, 30, 57, 58, 59, 31, 60, 32, 33, 34, 35, 36,
     0,  37, 61, 62, 63, 64, 38, 38, 38, 38, 38, 38, 38, 38, 38, 65, 39, 40, 40, 40, 40, 41, 42, 43, 43, 43, 44,
     45, 46, 46, 46, 47, 48, 49, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  48, 48, 48, 48, 48, 48},
    {0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  0,  0,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
     24, 25, 26, 27, 0,  28, 29, 30, 31, 0,  32, 33, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
     0,  48, 49, 50, 51, 52, 53, 53, 53, 53, 53, 53, 63, 61, 62, 54, 55, 55, 55, 55, 55, 56, 57, 58, 60, 60, 59,
     59, 59, 60, 60, 58, 61, 61, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  61, 61, 61, 61, 61, 61},
};

// Widths, and below them heights, by icon set and icon number. They centre the icon on its point,
// size the highlight box and decide whether the icon fits, so they must stay in step with the icon
// files.
const uint8_t iconxsize[2][MAPROOM_ICONS_SMALL] = {
    {5, 5, 5, 5, 5, 5, 7, 5, 5, 5, 9, 5, 5, 5, 3, 5, 5, 4, 6, 3, 5, 4,  4, 5, 5, 5, 7, 3, 3, 3, 7, 5, 5,
     5, 5, 5, 5, 6, 9, 5, 5, 7, 7, 4, 3, 4, 5, 3, 4, 4, 12, 9, 8, 5, 8, 7, 8, 7, 3, 3, 5, 8, 8, 7, 7, 5},
    {8, 8, 7, 11, 8, 8, 11, 7, 10, 11, 7, 7, 8, 11, 11, 11, 7, 7, 6, 8, 8, 4, 5, 6, 9, 4, 9, 6, 10, 9, 9, 9,
     10, 9, 7, 7, 5, 9, 7, 6, 7, 7, 8, 9, 7, 7, 9, 11, 10, 6, 9, 7, 6, 14, 17, 9, 9, 9, 6, 6, 7, 7, 7, 14},
};

const uint8_t iconysize[2][MAPROOM_ICONS_SMALL] = {
    {5, 6, 4, 6, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 5, 6, 4, 6, 5, 6, 7, 7, 7, 6, 6, 6, 6, 7, 7, 7, 8,
     9, 5, 7, 7, 4, 6, 5, 5, 7, 7, 8, 7, 6, 7, 4, 4, 4, 4, 5, 8, 6, 4, 5, 6, 5, 8, 8, 10, 4, 4, 4, 6, 7},
    {12, 13, 10, 10, 9,  9,  10, 11, 10, 10, 13, 11, 10, 9,  9,  11, 14, 13, 11, 13, 13, 6,
     8,  11, 9,  9,  9,  8,  15, 12, 13, 16, 11, 12, 15, 15, 17, 17, 18, 16, 17, 17, 17, 20,
     17, 15, 17, 21, 7,  7,  6,  9,  9,  14, 15, 6,  8,  8,  3,  6,  10, 7,  7,  17},
};

namespace {

// Distances are in world units and pitches in 16-bit angle units. The room opens at kOverhead, and
// kStartPitch is what the tilted view swings to.
enum : int32_t {
    kWaitTicks = 3,          // a drawing needs more than this many ticks
    kStartDistance = 0x40000,
    kStartPitch = 0x4800,
    kOverhead = 0x7FFF,
    kNoFocusGroup = 0xFF,
    kMargin = 32,            // an item further outside the area gets only its lines
    kTargetLineColour = 10,  // text colour number of the line to the target's target
};

const RavikTaskOps kMapRoomOps = {maproom_step, nullptr, nullptr, maproom_wakedelay};

bool dx5(void) { return VekGameShell_DisplayUsesDx5(); }
// Valid only after choose_area has set maxMapIcons.
int32_t icon_set(void) { return maxMapIcons == MAPROOM_ICONS_LARGE ? 1 : 0; }
// Values 64 to 95 are text colour numbers and go through fontcolors, so 67 gives fontcolors[3];
// any other value is already a palette index.
uint8_t text_colour(uint16_t value) { return value >= 64 && value < 96 ? fontcolors[value - 64] : (uint8_t)value; }
const char* text_of(const char* t) { return t ? t : ""; }
// Text on the map keeps the map's empty space (palette index 251, never a text colour)
// behind its glyphs.
void set_map_background(void) { festring_state.back_color = 251; }
// A missing run or a missing entry reads as an empty text, so callers can measure and print the
// result without a check.
const char* run_text(const char* const* run, int32_t i) { return run && run[i] ? run[i] : ""; }

// ---- World and eye ----

struct Vec {
    int32_t x, y, z;
};

// Adds through unsigned values so that coordinates wrap round; a signed overflow would be
// undefined.
int32_t wrap_add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
int32_t wrap_sub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
// Multiplies by a 15-bit fraction, with 0x7FFF standing for nearly one: fixmul(0x4000, 0x7FFF)
// gives 16383. The product is 64-bit because two large factors would overflow 32 bits.
int32_t fixmul(int32_t a, int32_t axis) { return (int32_t)(((int64_t)a * axis) >> 15); }

// The position comes back in the worldloc globals, so it is copied out here before another lookup
// can replace it.
Vec world_of(uint16_t handle)
{
    create_getworldposition(handle, 0);
    return Vec{worldlocx, worldlocy, worldlocz};
}

// Static objects store coarser coordinates, and the factor 256 brings them to the world units that
// objects use.
Vec item_position(uint16_t item)
{
    if (item >= MAPROOM_STATIC_ITEM) {
        const VekStaticObject& s = staticobjects[item - MAPROOM_STATIC_ITEM];
        return Vec{s.pos[0] * 256, s.pos[1] * 256, s.pos[2] * 256};
    }
    return world_of(item);
}

// Turns a list entry into a handle. Comparisons with the target or focus need this, since a
// static's entry number differs from its handle.
uint16_t item_handle(uint16_t item)
{
    return item >= MAPROOM_STATIC_ITEM ? VekHandle_Static(item - MAPROOM_STATIC_ITEM) : item;
}

// Camera-relative position, with z as the depth along the view. A z of zero or less lies at or
// behind the eye and must be clipped or dropped before projection.
Vec eye_of(const Vec& w)
{
    const int32_t dx = wrap_sub(w.x, camera.eye[0]);
    const int32_t dy = wrap_sub(w.y, camera.eye[1]);
    const int32_t dz = wrap_sub(w.z, camera.eye[2]);
    return Vec{transfm2_geteyex(dx, dy, dz), transfm2_geteyey(dx, dy, dz), transfm2_geteyez(dx, dy, dz)};
}

// Moves the camera along the forward axis by `distance` (negative: back), in whole
// 0x7FFF steps and a remainder as the focus placement does.
void move_along_forward(int32_t distance)
{
    const int32_t sign = distance < 0 ? -1 : 1;
    int32_t d = distance < 0 ? -distance : distance;
    // One whole step adds the axis vector itself, with no multiplication. For 0x40000 the loop
    // makes 8 steps of 32767 and leaves 8 for the scaled remainder below.
    while (d > 0x7FFF) {
        d -= 0x7FFF;
        camera.eye[0] = wrap_add(camera.eye[0], sign * worldeyeA3);
        camera.eye[1] = wrap_add(camera.eye[1], sign * worldeyeB3);
        camera.eye[2] = wrap_add(camera.eye[2], sign * worldeyeC3);
    }
    camera.eye[0] = wrap_add(camera.eye[0], sign * fixmul(worldeyeA3, d));
    camera.eye[1] = wrap_add(camera.eye[1], sign * fixmul(worldeyeB3, d));
    camera.eye[2] = wrap_add(camera.eye[2], sign * fixmul(worldeyeC3, d));
}

// A world segment in the draw buffer, the end behind the eye moved onto the eye plane.
void draw_world_line(const Vec& a, const Vec& b, uint32_t colour)
{
    Vec ea = eye_of(a), eb = eye_of(b);
    // With both ends at or behind the eye there is nothing to project.
    if (ea.z <= 0 && eb.z <= 0) return;
    if (ea.z <= 0 || eb.z <= 0) {
        Vec& back = ea.z <= 0 ? ea : eb;
        const Vec& front = ea.z <= 0 ? eb : ea;
        // The clipper works in the objecteye globals: the hidden end goes in there, the visible
        // end is passed as arguments, and the moved end is read back. Since back is a reference,
        // the assignment changes ea or eb itself.
        objecteyex = back.x, objecteyey = back.y, objecteyez = back.z;
        transfm2_clipobjecteyez(front.x, front.y, front.z);
        back = Vec{objecteyex, objecteyey, objecteyez};
    }
    logbuf2_drawclippedline(transfm2_getscreenx(ea.x, (uint32_t)ea.z), transfm2_getscreeny(ea.y, (uint32_t)ea.z),
                            transfm2_getscreenx(eb.x, (uint32_t)eb.z), transfm2_getscreeny(eb.y, (uint32_t)eb.z),
                            colour);
}

// ---- Sides and filters ----

uint8_t side_of(uint16_t item)
{
    // A static object has no side of its own here and takes that of its flight group. A group
    // number outside the table gives 0xFF, which later falls under the neutral filter.
    if (item >= MAPROOM_STATIC_ITEM) {
        const uint8_t g = staticobjects[item - MAPROOM_STATIC_ITEM].flight_group;
        return g < VEK_FLIGHT_GROUPS ? fg_array[g].side : 0xFF;
    }
    return objects[item].side;
}

// Sides 1 and 4 share the imperial filter; any side other than 0, 1 and 4, including the unknown
// 0xFF, follows the neutral one.
uint8_t side_filter(uint8_t side)
{
    if (side == 0) return hostileflag;
    if (side == 1 || side == 4) return imperialflag;
    return neutralflag;
}

bool is_projectile(uint16_t slot) { return slot < VEK_OBJECT_SLOTS && (objects[slot].genus == 6 || objects[slot].genus == 7); }

// ---- Buffers ----

uint32_t bytes_per_pixel(void) { return dx5() ? (uint32_t)(g_flight16bppBytesPerPixel == 2 ? 2 : 1) : 1; }

// The two draw buffers: the flight's draw buffer and its load buffer. The DirectX 5
// display copies the whole buffer every time and needs only the first.
uint8_t* draw_buffer(uint32_t which)
{
    // Index 1 is newbuf and index 0 is loadbuffer, except on the DirectX 5 display, where both
    // indices give newbuf.
    if (dx5() || which == 1) return newbuf;
    return loadbuffer;
}

// Compares the memory block behind the buffer with the size of the whole map area; 640 by 401 at
// two bytes per pixel needs 513280 bytes. A buffer that has no handle has no size to compare and
// is accepted.
bool buffer_fits(const uint8_t* buffer)
{
    if (!buffer) return false;
    const RavikHandle h = buffer == newbuf ? log1handle : log2handle;
    const uint32_t need = (uint32_t)maparea.width * (uint32_t)maparea.height * bytes_per_pixel();
    return !h || xmemhdl_Get_Handle_Size(h) >= need;
}

// The swap is its own inverse: one call puts the map's shapes in place and the next gives the
// flight's back. Set-up and leave must therefore stay paired, or the flight would draw map icons.
void exchange_tables(void)
{
    for (int32_t i = 0; i < VEK_FAR_BUFFER_SLOTS; ++i) {
        uint8_t* t = farbufferptrs[i];
        farbufferptrs[i] = mapfarbufferptrs[i];
        mapfarbufferptrs[i] = t;
    }
}

// Loads the four runs of icons into the active table from entry 0, the shapes after the
// room's table in its memory. Shapes that do not fit the memory, or that are not whole
// shapes there, are fatal error 1 naming the file.
void load_icons(void)
{
    auto* start = maproomiconshandle ? (uint8_t*)xmemhdl_Lock_Handle(maproomiconshandle) : nullptr;
    const uint32_t size = maproomiconshandle ? xmemhdl_Get_Handle_Size(maproomiconshandle) : 0;
    const char* name = maproom_iconfiles[icon_set()];
    if (!start || size <= (uint32_t)MAPROOM_TABLE_BYTES) {
        std::snprintf(openfilename, sizeof openfilename, "%s", name);
        fediskio_fatalerror(1);
    }
    // The first MAPROOM_TABLE_BYTES of the block are left untouched, and the shapes are read in
    // behind them. farbufferptr and farbufferend tell the loader where to write and where the
    // block ends.
    uint8_t* const first = start + MAPROOM_TABLE_BYTES;
    farbufferptr = first;
    farbufferend = start + size;
    // The active table is overwritten from entry 0 to here, so the flight's pointers must already
    // have been saved by the caller.
    const int32_t count = MAPROOM_VARIANTS * maxMapIcons;
    fediskio_loadbufferdata(name, 0, count, 0);
    for (int32_t i = 0; i < count; ++i) {
        // A shape ends where the next one starts, and the last ends at farbufferptr, where the
        // loader stopped. Pointers that are missing or do not rise, or a shape not complete within
        // its span, count as a bad file.
        const uint8_t* next = i + 1 < count ? farbufferptrs[i + 1] : farbufferptr;
        if (!farbufferptrs[i] || !next || next <= farbufferptrs[i] ||
            !panel_shapecomplete(farbufferptrs[i], (size_t)(next - farbufferptrs[i]))) {
            std::snprintf(openfilename, sizeof openfilename, "%s", name);
            fediskio_fatalerror(1);
        }
    }
}

// The numbers of each area depend on one another: the large height is 442 - 41 = 401 rows and the
// small one 184 - 17 = 167. The icon set is chosen together with the area.
void choose_area(void)
{
    if (VekInflightRooms_LargeMode()) {
        maparea = VekMapArea{0, 41, 640, 442, 640, 401};
        maxMapIcons = MAPROOM_ICONS_LARGE;
    } else {
        maparea = VekMapArea{0, 17, 320, 184, 320, 167};
        maxMapIcons = MAPROOM_ICONS_SMALL;
    }
}

// Ties the draw buffer's size to the screen position of the area's top left corner, so it must run
// after choose_area.
void set_buffer_dimensions(void)
{
    const uint32_t corner = calcposition((uint16_t)maparea.left, (uint16_t)maparea.top);
    if (dx5()) logbuf2_setbufferdimensions_vek98((uint16_t)maparea.width, (uint16_t)maparea.height, 0, corner);
    else logbuf2_setbufferdimensions((uint16_t)maparea.width, (uint16_t)maparea.height, corner);
}

// ---- Set-up ----

void set_up(VekMapRoomState* st)
{
    mapflag = 1;
    if (VekProfile_UsesVek98Logic()) fsfx_UpdatePlayerEngineSound();
    if (dx5()) VekGameVek98_LockFlightSurface();
    choose_area();
    // On a later visit the loaded icons are swapped in. On the first, the flight's pointers are
    // copied aside before load_icons writes over the active table.
    if (mapiconsloaded) {
        exchange_tables();
    } else {
        for (int32_t i = 0; i < VEK_FAR_BUFFER_SLOTS; ++i) mapfarbufferptrs[i] = farbufferptrs[i];
        load_icons();
        mapiconsloaded = 1;
    }
    festring_setfontsize(2);
    festring_state.drop = 0;
    transfm2_screenyoffset = 0;
    set_buffer_dimensions();
    // Without a valid player slot the map opens with heading 0 instead of reading outside the
    // object table.
    const VekObject* me = pstate.slot < VEK_OBJECT_SLOTS ? &objects[pstate.slot] : nullptr;
    const uint16_t heading = me ? me->heading : 0;
    // The view is computed before the camera is placed, because maproom_setcamerafocus steps back
    // along the forward axis of the present view.
    fview_newcalcview(0, kOverhead, heading, 0, 0, 0, nullptr);
    maproom_setcamerafocus(pstate.slot, kStartDistance);
    if (VekProfile_UsesVek98Logic()) g_flightInitialTextureCacheFlushPending = 1;
    // The first picture is copied whole, since neither buffer yet holds a map picture to compare
    // with.
    fullupdateflag = 1;
    logbuf2_selectbuffer(newbuf);
    if (dx5()) VekGameVek98_UnlockFlightSurface();

    *st = VekMapRoomState{};
    st->view_mode = 0;
    st->swing_timer = 236;
    st->animating = 1;
    // This is the pitch of the tilted view. It is kept while the overhead view is shown, and the
    // first change of view swings to it.
    st->pitch = kStartPitch;
    st->heading = heading;
    st->distance = kStartDistance;
    st->result = 0;
    // Index of the buffer shown last. Starting at 1 sends the first drawing to index 0.
    st->buffer_flag = 1;
    st->focus = pstate.slot;
    st->setup_done = 1;
    st->redraw = 1;
}

// ---- Input ----

uint8_t next_filter(uint8_t f) { return f >= 2 ? 0 : (uint8_t)(f + 1); }

// Any craft of another side counts, neutral ones included, except genus 3 to 5 and crafts whose
// state is neither 0 nor 6. Distances come back in trig2_polardistance; on a tie the lower slot
// wins, and VEK_HANDLE_NONE means no craft qualified.
uint16_t nearest_enemy(void)
{
    const uint8_t side = pstate.slot < VEK_OBJECT_SLOTS ? objects[pstate.slot].side : 0xFF;
    uint16_t best = VEK_HANDLE_NONE;
    int32_t best_distance = 0;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        const VekObject& o = objects[s];
        if (s == pstate.slot || o.species == 0 || o.side == side) continue;
        if (o.genus == 3 || o.genus == 4 || o.genus == 5) continue;
        if (crafts[s].state != 0 && crafts[s].state != 6) continue;
        pai_distancebetween(pstate.slot, s);
        if (best == VEK_HANDLE_NONE || trig2_polardistance < best_distance) {
            best = s;
            best_distance = trig2_polardistance;
        }
    }
    return best;
}

// Looks for the lowest age among crafts without a leader (255), leaving out the player. Sides and
// filters play no part, and the lower slot wins a tie.
uint16_t newest_leader(void)
{
    uint16_t best = VEK_HANDLE_NONE;
    for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
        if (s == pstate.slot || objects[s].species == 0 || crafts[s].leader != 255) continue;
        if (best == VEK_HANDLE_NONE || objects[s].age < objects[best].age) best = s;
    }
    return best;
}

// A search that found nothing leaves the present target as it is.
void set_target(uint16_t handle)
{
    if (handle != VEK_HANDLE_NONE) pstate.target = handle;
}

void pan(const VekMapRoomState* st, int32_t x, int32_t y)
{
    // Panning grows with the distance so that it feels alike at every zoom: at 0x40000 the factor
    // is 16, and below 0x4000 it stays at 1 so the map can still be moved.
    const int32_t k = st->distance < 0x4000 ? 1 : st->distance >> 14;
    // x moves along the view's first axis and y along its second, so the map shifts in the picture
    // plane whatever the pitch. The focus handle and st->distance stay the same, and a later turn
    // pivots on the new point ahead of the camera.
    const int32_t dx = fixmul(x, worldeyeA1) + fixmul(y, worldeyeA2);
    const int32_t dy = fixmul(x, worldeyeB1) + fixmul(y, worldeyeB2);
    const int32_t dz = fixmul(x, worldeyeC1) + fixmul(y, worldeyeC2);
    camera.eye[0] = wrap_add(camera.eye[0], (int32_t)((int64_t)k * dx));
    camera.eye[1] = wrap_add(camera.eye[1], (int32_t)((int64_t)k * dy));
    camera.eye[2] = wrap_add(camera.eye[2], (int32_t)((int64_t)k * dz));
}

// The zoom buttons: returns true when the distance changed.
bool zoom(VekMapRoomState* st)
{
    const uint16_t buttons = (uint16_t)(inputbuttons & 0xF);
    // Exactly one button must be down; both together (3) do not zoom.
    if (buttons != 1 && buttons != 2) return false;
    // The step per tick is 1/256 of the distance, so zooming is proportional. At 0x40000 it is
    // 1024, or 4096 over four ticks. Below 8192 it stays at 32, which is also what the shift gives
    // at 8192, so the speed does not jump there.
    int32_t s = st->distance < 8192 ? 32 : st->distance >> 8;
    // Larger steps would no longer fit the 15-bit range of the axis arithmetic.
    if (s > 0x7FFF) s = 0x7FFF;
    const int32_t ticks = frameticks;
    const int64_t w = (int64_t)s * ticks;
    // The camera travels as far as st->distance changes, so the point looked at stays where it is.
    // Sign 1 moves towards it and -1 away.
    auto move = [&](int32_t sign) {
        camera.eye[0] = wrap_add(camera.eye[0], sign * (int32_t)((int64_t)ticks * fixmul(worldeyeA3, s)));
        camera.eye[1] = wrap_add(camera.eye[1], sign * (int32_t)((int64_t)ticks * fixmul(worldeyeB3, s)));
        camera.eye[2] = wrap_add(camera.eye[2], sign * (int32_t)((int64_t)ticks * fixmul(worldeyeC3, s)));
    };
    if (buttons == 1) {
        if (st->distance < w) {
            st->distance = MAPROOM_MIN_DISTANCE;
            return true;
        }
        if (st->distance - w > MAPROOM_MIN_DISTANCE - 1) {
            st->distance = (int32_t)(st->distance - w);
            move(1);
            return true;
        }
        return false;
    }
    // A step that would pass the largest distance is refused as a whole, not shortened, and asks
    // for no redraw.
    if (st->distance + w <= MAPROOM_MAX_DISTANCE) {
        st->distance = (int32_t)(st->distance + w);
        move(-1);
        return true;
    }
    return false;
}

// Must run once for each set-up: a second call would swap the map's icons back into the active
// table. maproom_step sees done and ends the task.
void leave(VekMapRoomState* st, int32_t result)
{
    logbuf2_selectbuffer(newbuf);
    exchange_tables();
    st->result = (int8_t)result;
    st->done = 1;
}

int32_t input_step(VekMapRoomState* st)
{
    // Elapsed ticks are carried over in st->ticks until more than kWaitTicks have gathered, so
    // short steps lose no time.
    const uint32_t sum = (uint32_t)st->ticks + xtimer_Time_Elapsed();
    if (sum > kWaitTicks) {
        st->ticks = 0;
        // While the view is swinging each batch of ticks moves the timer on and asks for a
        // drawing, which makes the swing run without any key.
        if (st->swing_timer < MAPROOM_SWING_TICKS) {
            st->swing_timer = (uint16_t)(st->swing_timer + sum);
            st->redraw = 1;
        }
    } else {
        st->ticks = (uint16_t)sum;
    }
    VekInflightRooms_PollInput();
    bool changed = false;
    int32_t pan_x = 0, pan_y = 0;
    bool digit = false;
    const VekFlightKeyCode key = inputkey;
    switch (key) {
    // Leaving returns at once, because the shape table has already been given back and nothing
    // more may be drawn from it.
    case 1: leave(st, -1); return -1;
    case 2: leave(st, 1); return 1;
    case 27: case 'M': case 'Q': case 'm': case 'q': case 187: leave(st, 0); return 0;
    // Changes between overhead and tilted view. Resetting the timer restarts the swing, and
    // animating makes aim_view compute the pitch again.
    case 32: case 190:
        st->view_mode = st->view_mode ? 0 : 1;
        st->animating = 1;
        st->swing_timer = 4;
        changed = true;
        break;
    case '1': case '2': case '3': case '4': case '6': case '7': case '8': case '9': {
        // The digits act by their place on a number pad. '7' gives d = 6, column 0 and row 2, so
        // the pan is -MAPROOM_PAN_STEP both ways; '3' gives column 2 and row 0, both positive. '5'
        // would be the centre and has no case.
        const int32_t d = key - '1';
        const int32_t column = d % 3, row = d / 3;
        pan_x = column == 0 ? -MAPROOM_PAN_STEP : column == 2 ? MAPROOM_PAN_STEP : 0;
        pan_y = row == 0 ? MAPROOM_PAN_STEP : row == 2 ? -MAPROOM_PAN_STEP : 0;
        digit = true;
        changed = true;
        break;
    }
    case 'a': {
        const int16_t a = user_findclosestattacker(pstate.target);
        // A negative answer means no attacker was found, and the target stays.
        if (a >= 0) pstate.target = (uint16_t)a;
        changed = true;
        break;
    }
    case 'e': {
        const int16_t a = user_findclosestattacker(pstate.slot);
        if (a >= 0) pstate.target = (uint16_t)a;
        changed = true;
        break;
    }
    case 'c':
        // Makes the target the new focus and puts the camera at the same distance from it. The
        // viewing direction is unchanged, so no swing is needed.
        if (pstate.target != VEK_HANDLE_NONE) {
            st->focus = pstate.target;
            maproom_setcamerafocus(st->focus, st->distance);
        }
        changed = true;
        break;
    case 'h': hostileflag = next_filter(hostileflag); changed = true; break;
    case 'i': imperialflag = next_filter(imperialflag); changed = true; break;
    case 'n': neutralflag = next_filter(neutralflag); changed = true; break;
    case 'w': warheadflag = next_filter(warheadflag); changed = true; break;
    case 'r': set_target(nearest_enemy()); changed = true; break;
    case 't': case 'y': {
        // Without a target the stepping goes on from the last one, so 't' and 'y' do not lose
        // their place.
        const uint16_t from = pstate.target != VEK_HANDLE_NONE ? pstate.target : pstate.last_target;
        set_target(user_picknexttarget(from, key == 't' ? 1 : -1));
        changed = true;
        break;
    }
    case 'u': set_target(newest_leader()); changed = true; break;
    case 191: case 192: case 193: {
        // Keys 191 to 193 recall presets 0 to 2, and 216 to 218 below store into the same three.
        // An empty preset leaves the target alone.
        const uint16_t stored = pstate.presets[key - 191];
        if (stored != VEK_HANDLE_NONE) pstate.target = stored;
        changed = true;
        break;
    }
    case 216: case 217: case 218:
        if (pstate.target != VEK_HANDLE_NONE) {
            pstate.presets[key - 216] = pstate.target;
            changed = true;
        }
        break;
    default:
        break;
    }
    // A digit replaces the pointer movement of this step instead of adding to it, and both are
    // adjusted to the frame rate.
    const int32_t x = user_framerateadjust(digit ? pan_x : inputdeltax);
    const int32_t y = user_framerateadjust(digit ? pan_y : inputdeltay);
    if (x != 0 || y != 0) {
        // Pointer movement turns the tilted view, while Ctrl, a digit or the overhead view makes
        // it a pan. Turning needs animating so that aim_view recomputes the axes; a pan only
        // shifts the camera.
        if (st->view_mode == 1 && !digit && !sys2_checkctrlkey()) {
            st->heading = (uint16_t)(st->heading + x);
            st->pitch = (uint16_t)(st->pitch - y);
            st->animating = 1;
        } else {
            pan(st, x, y);
        }
        changed = true;
    }
    if (zoom(st)) changed = true;
    if (changed) st->redraw = 1;
    return 0;
}

// ---- Drawing ----

struct GroupScan {
    uint8_t marked[VEK_FLIGHT_GROUPS];
};

bool hidden_by_side(uint16_t slot) { return side_filter(objects[slot].side) == 2; }

// Marks the flight groups that are drawn as one icon.
void find_formations(uint16_t target, uint16_t focus)
{
    for (int32_t g = 0; g < VEK_FLIGHT_GROUPS; ++g) maproom_groupcount[g] = 0;
    for (int32_t g = 0; g < VEK_FLIGHT_GROUPS; ++g) {
        uint16_t members[VEK_CRAFT_SLOTS];
        int32_t n = 0;
        bool skip = false;
        for (uint16_t s = 0; s < VEK_CRAFT_SLOTS; ++s) {
            const VekObject& o = objects[s];
            if (o.species == 0 || o.flight_group != g) continue;
            // The target and the focus need their own icon and highlight, so one of them among the
            // members keeps the whole group apart.
            if (s == target || s == focus) {
                skip = true;
                break;
            }
            if (!hidden_by_side(s)) members[n++] = s;
        }
        if (skip || n < 2) continue;
        // One member with all the others in reach is enough to merge the group. The reach grows
        // with the group: four shown members of size 100 give 3 * 4 * 100 = 1200, so a craft whose
        // farthest companion is 1100 away qualifies.
        for (int32_t i = 0; i < n; ++i) {
            int32_t largest = 0;
            for (int32_t j = 0; j < n; ++j) {
                if (j == i) continue;
                pai_roughdistancebetween(members[i], members[j]);
                if (roughdistance > largest) largest = roughdistance;
            }
            const uint8_t species = objects[members[i]].species;
            // An unknown species has size 0 and so a reach of 0, which no distance can be below.
            const int64_t reach = 3LL * n * (species < VEK_SPECIES_COUNT ? species_table[species].size : 0);
            if (largest < reach) {
                // The value 1 marks the group as merged with no member counted yet; collect_items
                // counts up from it.
                maproom_groupcount[g] = 1;
                break;
            }
        }
    }
}

// Inserts an item by depth, far first; nothing once the list is full.
void insert_item(uint16_t item, int32_t depth, int32_t depths[MAPROOM_MAX_ITEMS])
{
    // Once the list is full later items are left out, whatever their depth.
    if (maproom_itemcount >= MAPROOM_MAX_ITEMS) return;
    int32_t at = maproom_itemcount;
    // Nearer entries move up one place: 700 put into 900, 500 gives 900, 700, 500. Equal depths
    // keep the order in which they came, and depths moves along with maproom_items.
    while (at > 0 && depths[at - 1] < depth) {
        maproom_items[at] = maproom_items[at - 1];
        depths[at] = depths[at - 1];
        --at;
    }
    maproom_items[at] = item;
    depths[at] = depth;
    ++maproom_itemcount;
}

void collect_items(uint16_t target, uint16_t focus, int32_t depths[MAPROOM_MAX_ITEMS])
{
    maproom_itemcount = 0;
    for (uint16_t s = 0; s < MAPROOM_STATIC_ITEM; ++s) {
        const VekObject& o = objects[s];
        if (o.species == 0) continue;
        // The target and the focus pass every filter below and are never folded into a group icon.
        const bool always = s == target || s == focus;
        if (!always) {
            if (o.genus <= 5) {
                if (hidden_by_side(s)) continue;
            } else if (is_projectile(s)) {
                // Projectiles are listed only from the mover slots and only when guided; guidance
                // 0 keeps them off the map.
                const VekMover* m = s >= VEK_MOVER_FIRST_SLOT ? &warheads[s - VEK_MOVER_FIRST_SLOT] : nullptr;
                if (!m || m->guidance == 0 || warheadflag == 2) continue;
            } else {
                continue;
            }
            if (s < VEK_CRAFT_SLOTS && o.flight_group < VEK_FLIGHT_GROUPS && maproom_groupcount[o.flight_group] != 0) {
                // Only the first member of a merged group goes on to the list; the rest just raise
                // the count. Three shown members take the value from 1 to 4.
                const uint16_t before = maproom_groupcount[o.flight_group]++;
                if (before != 1) continue;
            }
        }
        const Vec e = eye_of(world_of(s));
        if (e.z <= 0) continue;
        insert_item(s, e.z, depths);
    }
    for (uint16_t k = 0; k < VEK_STATIC_SLOTS; ++k) {
        const VekStaticObject& so = staticobjects[k];
        // Of the static objects only types 8 and 9 belong on the map.
        if (so.species == 0 || (so.type != 8 && so.type != 9)) continue;
        const uint16_t item = (uint16_t)(MAPROOM_STATIC_ITEM + k);
        const uint16_t handle = VekHandle_Static(k);
        if (handle != target && handle != focus && side_filter(side_of(item)) == 2) continue;
        const Vec e = eye_of(item_position(item));
        if (e.z <= 0) continue;
        insert_item(item, e.z, depths);
    }
}

void draw_items(int32_t from_side, const int32_t depths[MAPROOM_MAX_ITEMS], uint16_t focus)
{
    // The ground plane splits the items into two passes so that the grid can be painted between
    // them. Seen from above, items below the plane are covered by the grid and items above it
    // cover the grid.
    const bool camera_below = camera.eye[2] < MAPROOM_GROUND;
    for (int32_t i = 0; i < maproom_itemcount; ++i) {
        const uint16_t item = maproom_items[i];
        const bool above = item_position(item).z >= MAPROOM_GROUND;
        // Side 0: the far side of the plane from the camera; 1: the camera's side.
        const bool far_side = camera_below ? above : !above;
        if (far_side != (from_side == 0)) continue;
        const uint16_t count =
            item < VEK_CRAFT_SLOTS && objects[item].flight_group < VEK_FLIGHT_GROUPS ? maproom_groupcount[objects[item].flight_group] : 0;
        maproom_drawmapitem(item, focus, count, depths[i]);
    }
}

// The grid is centred on the focus in x and y but lies at MAPROOM_GROUND, so it travels with the
// focus and does not show its height.
void draw_grid(uint16_t focus)
{
    const Vec c = world_of(focus);
    const int32_t half = MAPROOM_GRID_SPACING * (MAPROOM_GRID_LINES / 2);
    for (int32_t i = 0; i < MAPROOM_GRID_LINES; ++i) {
        const int32_t off = -half + i * MAPROOM_GRID_SPACING;
        draw_world_line(Vec{wrap_add(c.x, off), wrap_sub(c.y, half), MAPROOM_GROUND},
                        Vec{wrap_add(c.x, off), wrap_add(c.y, half), MAPROOM_GROUND}, MAPROOM_GRID_COLOUR);
        draw_world_line(Vec{wrap_sub(c.x, half), wrap_add(c.y, off), MAPROOM_GROUND},
                        Vec{wrap_add(c.x, half), wrap_add(c.y, off), MAPROOM_GROUND}, MAPROOM_GRID_COLOUR);
    }
}

void aim_view(VekMapRoomState* st)
{
    if (!st->animating) return;
    // The camera goes forward to the point it looks at, turns there, and goes back by the same
    // distance along the new axis, so the view swings round that point.
    move_along_forward(st->distance);
    uint16_t pitch;
    if (st->swing_timer >= MAPROOM_SWING_TICKS) {
        pitch = st->view_mode == 1 ? st->pitch : (uint16_t)kOverhead;
        st->animating = 0;
    } else {
        // v is what remains of the swing and shrinks to zero. With pitch 0x4800 the full
        // difference is 32767 - 18432 = 14335; halfway, v is 7167, and the pitch is 25599 going to
        // the tilted view or 25600 going overhead.
        const int32_t v = (kOverhead - (int32_t)st->pitch) * (MAPROOM_SWING_TICKS - st->swing_timer) / MAPROOM_SWING_TICKS;
        pitch = st->view_mode == 1 ? (uint16_t)(st->pitch + v) : (uint16_t)(kOverhead - v);
    }
    fview_newcalcview(0, pitch, st->heading, 0, 0, 0, nullptr);
    move_along_forward(-st->distance);
}

void draw_step(VekMapRoomState* st)
{
    const uint32_t sum = (uint32_t)st->ticks + xtimer_Time_Elapsed();
    // Too early for a picture: the ticks are kept and wait makes the task sleep until the drawing
    // is due.
    if (sum <= kWaitTicks) {
        st->ticks = (uint16_t)sum;
        st->wait = 1;
        return;
    }
    st->ticks = 0;
    // zoom scales its step by this value, so it is the time since the last drawing, held within 16
    // bits.
    frameticks = (uint16_t)(sum > 0xFFFF ? 0xFFFF : sum);
    if (dx5()) VekGameVek98_LockFlightSurface();
    aim_view(st);

    festring_setbound(0, 0, maparea.width, maparea.height);
    set_map_background();
    festring_setfontsize(2);
    festring_setlinewrap(0);
    festring_setautofill(0);

    const uint16_t target = pstate.target;
    // Formations must be found before items are collected, because collecting counts the members
    // in the same array.
    find_formations(target, st->focus);
    int32_t depths[MAPROOM_MAX_ITEMS];
    collect_items(target, st->focus, depths);

    const uint32_t next = st->buffer_flag ? 0 : 1;
    uint8_t* const current = draw_buffer(next);
    uint8_t* const previous = draw_buffer(st->buffer_flag);
    // If either buffer is too small the map itself is left out, while the backdrop, stars and
    // presentation below still run.
    const bool usable = buffer_fits(current) && buffer_fits(previous);
    const uint32_t bpp = bytes_per_pixel();
    if (usable) {
        logbuf2_selectbuffer(current);
        logbuf2_clearbuffer();
        // Text, boxes and icons now go into the draw buffer, with a row length in bytes.
        rtsvga2_setvgapointers(current, (uint16_t)(maparea.width * bpp), (uint16_t)maparea.height);
        // Painted back to front: the far side of the plane, the grid, then the camera's side, with
        // the status boxes over everything.
        draw_items(0, depths, st->focus);
        draw_grid(st->focus);
        draw_items(1, depths, st->focus);
        maproom_drawNHIstatus(st->view_mode);
    }
    // Back to the picture: on the DirectX 5 display the locked surface with its own pitch.
    if (dx5()) rtsvga2_setvgapointers(xtrans2_videobaseptr, (uint16_t)g_surfacePitch, (uint16_t)screenYRes);
    else rtsvga2_setvgapointers(nullptr, 320, 200);
    if (usable) {
        // When the last picture is still in the other buffer, only the differences are written. A
        // pending full update, or both indices naming one buffer as on DirectX 5, needs the whole
        // copy.
        if (fullupdateflag || previous == current) logbuf2_outbuffer(current);
        else logbuf2_outdiffbuffer(previous, current);
        st->buffer_flag = next;
    }
    // The backdrop setting is off for this one call and put back straight after, so the player's
    // choice is not changed by the map.
    const uint8_t keep_backdrops = drawbackdropflag;
    drawbackdropflag = 0;
    backdrp2_backdrop();
    drawbackdropflag = keep_backdrops;
    if (rtsvga2_uses16bit()) rtsvga2_drawstars_vek98();
    else rtsvga2_drawstars();
    fullupdateflag = 0;
    if (VekProfile_UsesVek98Logic()) g_flightInitialTextureCacheFlushPending = 0;
    if (dx5()) {
        // The surface is unlocked before it is copied and presented.
        VekGameVek98_UnlockFlightSurface();
        VekGameVek98_BlitOffscreen();
        VekGameVek98_PresentFrame();
    }
    st->redraw = 0;
}

// Colours and label switch of an item's side.
struct SideLook {
    uint8_t background;
    uint8_t variant;
    bool labels;
};

SideLook side_look(uint16_t item)
{
    const uint8_t side = side_of(item);
    const bool projectile = item < MAPROOM_STATIC_ITEM && is_projectile(item);
    SideLook look;
    uint8_t filter;
    if (side == 0) look = {81, 0, true}, filter = hostileflag;
    else if (side == 1 || side == 4) look = {73, 2, true}, filter = imperialflag;
    else if (side == 2) look = {69, 3, true}, filter = neutralflag;
    else look = {85, 1, true}, filter = neutralflag;
    // A projectile keeps its side's colours but obeys the warhead filter instead of the side's.
    if (projectile) filter = warheadflag;
    look.labels = filter != 1;
    return look;
}

// Only crafts and movers have a target of their own; any other slot gives VEK_HANDLE_NONE.
uint16_t own_target(uint16_t slot)
{
    if (slot < VEK_CRAFT_SLOTS) return crafts[slot].target;
    if (slot >= VEK_MOVER_FIRST_SLOT && slot < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS)
        return warheads[slot - VEK_MOVER_FIRST_SLOT].target;
    return VEK_HANDLE_NONE;
}

// Clamps before narrowing: a box edge at -1 would otherwise become 65535.
uint16_t at_least_0(int32_t v) { return (uint16_t)(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); }

// True when the handle names an object or static that exists now, meaning its species is not 0.
// This keeps a target line from being drawn to an empty slot.
bool known_handle(uint16_t handle)
{
    int32_t index = 0;
    const VekHandleKind kind = VekHandle_Kind(handle, &index);
    if (kind == VEK_HANDLE_KIND_OBJECT) return objects[index].species != 0;
    if (kind == VEK_HANDLE_KIND_STATIC) return staticobjects[index].species != 0;
    return false;
}

}  // namespace

void maproom_formationlabel(char* text, size_t size, uint16_t count)
{
    // The suffix is cut to the space left in text. A count of 4 prints as " (3)", because the
    // stored value is one above the members counted.
    if (!text || size == 0) return;
    const size_t used = strnlen(text, size - 1);
    std::snprintf(text + used, size - used, " (%u)", (unsigned)(count > 0 ? count - 1 : 0));
}

// Puts the camera `distance` behind the object along the present forward axis, in the same whole
// steps and remainder as move_along_forward. The view must have been computed already; the stored
// focus is left to the caller.
void maproom_setcamerafocus(uint16_t handle, int32_t distance)
{
    Vec p = world_of(handle);
    int32_t d = distance;
    while (d > 0x7FFF) {
        d -= 0x7FFF;
        p.x = wrap_sub(p.x, worldeyeA3);
        p.y = wrap_sub(p.y, worldeyeB3);
        p.z = wrap_sub(p.z, worldeyeC3);
    }
    camera.eye[0] = wrap_sub(p.x, fixmul(worldeyeA3, d));
    camera.eye[1] = wrap_sub(p.y, fixmul(worldeyeB3, d));
    camera.eye[2] = wrap_sub(p.z, fixmul(worldeyeC3, d));
}

void maproom_drawmapitem(uint16_t item, uint16_t focus, uint16_t count, int32_t depth)
{
    // A depth of zero or less cannot be projected, and the clipping below counts on the item being
    // in front of the eye.
    if (depth <= 0) return;
    const bool is_static = item >= MAPROOM_STATIC_ITEM;
    if (item >= (int32_t)MAPROOM_STATIC_ITEM + (int32_t)VEK_STATIC_SLOTS) return;
    const uint16_t handle = item_handle(item);
    const Vec w = item_position(item);
    const Vec e = eye_of(w);
    const int32_t px = transfm2_getscreenx(e.x, (uint32_t)depth);
    const int32_t py = transfm2_getscreeny(e.y, (uint32_t)depth);

    SideLook look = side_look(item);
    uint8_t background = look.background;
    int32_t highlight = -1;
    // The focus is tested first, so an item that is both focus and target gets the focus colour
    // and no line to its own target.
    if (handle == focus) {
        background = 67;
        look.labels = true;
        highlight = 67;
    } else if (handle == pstate.target) {
        background = 78;
        look.labels = true;
        highlight = 78;
        if (!is_static) {
            const uint16_t aim = own_target(item);
            if (known_handle(aim)) {
                const Vec t = world_of(aim);
                Vec et = eye_of(t);
                // The far end lies behind the eye, so it is clipped against the item, which is
                // known to be in front.
                if (et.z <= 0) {
                    objecteyex = et.x, objecteyey = et.y, objecteyez = et.z;
                    transfm2_clipobjecteyez(e.x, e.y, depth);
                    et = Vec{objecteyex, objecteyey, objecteyez};
                }
                logbuf2_drawclippedline(transfm2_getscreenx(et.x, (uint32_t)et.z), transfm2_getscreeny(et.y, (uint32_t)et.z),
                                        px, py, fontcolors[kTargetLineColour]);
            }
        }
    }
    const uint8_t line_colour = text_colour(background);
    // A vertical line drops from the item to the ground plane; its length shows the height that
    // the flat grid cannot.
    const Vec ground{w.x, w.y, MAPROOM_GROUND};
    {
        Vec eg = eye_of(ground);
        if (eg.z <= 0) {
            objecteyex = eg.x, objecteyey = eg.y, objecteyez = eg.z;
            transfm2_clipobjecteyez(e.x, e.y, depth);
            eg = Vec{objecteyex, objecteyey, objecteyez};
        }
        logbuf2_drawclippedline(transfm2_getscreenx(eg.x, (uint32_t)eg.z), transfm2_getscreeny(eg.y, (uint32_t)eg.z), px,
                                py, line_colour);
    }
    if (!is_static) {
        VekObject& o = objects[item];
        // The direction vector is brought up to date only when the object was turned since it was
        // last computed.
        if (o.dirdirty) {
            fview_calcrotatemove(o.pitch, o.heading, &o);
            fview_calcrotateorient(o.roll, 0, &o);
        }
        const int32_t dx = o.direction[0], dy = o.direction[1];
        // The line on the ground shows heading and speed: 5/16 of the direction plus speed/1024 of
        // it, at most one whole. With dx 16000, speed 512 gives 5000 + 8000 = 13000, and 1024 or
        // more gives 21000.
        int32_t lx = (dx * 5) >> 4, ly = (dy * 5) >> 4;
        if (o.speed >= 1024) {
            lx += dx, ly += dy;
        } else {
            lx += dx * (int32_t)o.speed / 1024;
            ly += dy * (int32_t)o.speed / 1024;
        }
        draw_world_line(ground, Vec{wrap_add(ground.x, lx), wrap_add(ground.y, ly), MAPROOM_GROUND}, line_colour);
    }
    if (px < -kMargin || py < -kMargin || px > maparea.width + kMargin || py > maparea.height + kMargin) return;

    const int32_t set = icon_set();
    const uint8_t species = is_static ? staticobjects[item - MAPROOM_STATIC_ITEM].species : objects[item].species;
    // A species beyond the table gets icon 19.
    const uint8_t icon = species < MAPROOM_SPECIES ? species2icon[set][species] : 19;
    const int32_t iw = iconxsize[set][icon], ih = iconysize[set][icon];
    festring_settextcolor(67);
    if (look.labels) {
        tempstring[0] = 0;
        // Statics of type 8 have no name printed; the empty string still lets a formation count
        // follow.
        if (!(is_static && staticobjects[item - MAPROOM_STATIC_ITEM].type == 8)) panel_buildobjectname(handle, 2);
        if (count > 0) maproom_formationlabel(tempstring, FESTRING_TEMP_SIZE, count);
        const int32_t length = sys2_calclength(tempstring);
        // Centred over the icon, one pixel clear of its top edge.
        festring_setcursor((int16_t)(px - length / 2), (int16_t)(py - fontheight - ih / 2 - 1));
        festring_outstring(tempstring);
    }
    const int32_t x0 = px - iw / 2, y0 = py - ih / 2;
    if (highlight >= 0) {
        festring_setbackcolor((uint16_t)highlight);
        // A filled box one pixel larger than the icon on each side, drawn before the icon so that
        // it shows as a frame. The map background is set again for the distance text.
        fillbox(at_least_0(x0 - 1), at_least_0(y0 - 1), at_least_0(x0 + iw + 1), at_least_0(y0 + ih + 1));
        set_map_background();
    }
    const VekFlightTextState& t = festring_state;
    // The variants follow one another in the table: variant 2 and icon 5 give 2 * maxMapIcons + 5.
    const int32_t shape = look.variant * maxMapIcons + icon;
    // Icons are drawn whole or not at all: one that crosses the text bounds is skipped, though its
    // label is still printed.
    if (x0 >= t.left && y0 >= t.top && x0 + iw <= t.right && y0 + ih <= t.bottom && shape < VEK_FAR_BUFFER_SLOTS)
        drawshape(farbufferptrs[shape], (uint16_t)x0, (uint16_t)y0, 0, 0);
    if (look.labels) {
        pai_distancebetween(focus, handle);
        // Turns the distance to the focus into hundredths: 0x40000 * 161 / 65536 = 644, printed as
        // 06.44. Values stop at 9999, since there are two digits on each side of the point.
        const int64_t q = (int64_t)trig2_polardistance * 161;
        int64_t v = q >> 16;
        if (v > 9999) v = 9999;
        if (v < 0) v = 0;
        const int32_t width = sys2_calclength("00.00");
        festring_setcursor((int16_t)(px - width / 2), (int16_t)(py + ih / 2 + 2));
        panelrts_outnum((uint16_t)(v / 100), 2, 2);
        outchar('.');
        panelrts_outnum((uint16_t)(v % 100), 2, 2);
    }
}

void maproom_drawNHIstatus(uint16_t mode)
{
    const int16_t w = maparea.width, h = maparea.height;
    // Each box is a quarter of the width, placed left, centre and right: at 640 they are 160 wide
    // and start at 0, 240 and 480.
    const int16_t box = (int16_t)(w / 4);
    const int16_t high = (int16_t)(fontheight + 1);
    const int16_t top = (int16_t)(h - high);
    struct Box {
        int16_t left;
        const char* label;
        uint8_t colour;
        uint8_t filter;
    };
    const Box boxes[3] = {
        {0, text_of(hostilestr), 82, hostileflag},
        {(int16_t)((w - box) / 2), text_of(imperialstr), 74, imperialflag},
        {(int16_t)(w - box), text_of(neutralstr), 70, neutralflag},
    };
    for (const Box& b : boxes) {
        festring_setbound(b.left, top, (int16_t)(b.left + box), h);
        festring_setbackcolor(64);
        clearwindow();
        festring_settextcolor(b.colour);
        festring_setcursor((int16_t)(b.left + 2), top);
        festring_outstring(b.label);
        // The cursor returns to the start of the line so that the filter's state is set to the
        // right on the same row as the side's name.
        festring_setcursor((int16_t)(b.left + 2), top);
        festring_outstringright(run_text(NHIstatusstrings, b.filter > 2 ? 2 : b.filter));
    }
    const char* help = run_text(maproomhelpstrings, mode > 1 ? 1 : mode);
    // Measured from the first help text whichever one is shown, so the box keeps its width when
    // the view mode changes.
    const int16_t help_width = (int16_t)(sys2_calclength(run_text(maproomhelpstrings, 0)) + fontheight);
    festring_setbound(0, 0, help_width, high);
    clearwindow();
    festring_settextcolor(86);
    festring_setcursor(2, 1);
    festring_outstring(help);
    const char* right = run_text(maproomhelpstrings, 2);
    const int16_t right_width = (int16_t)(sys2_calclength(right) + fontheight);
    const int16_t right_left = (int16_t)(w - right_width);
    festring_setbound(right_left, 0, w, high);
    clearwindow();
    festring_setcursor((int16_t)(right_left + 2), 1);
    festring_outstring(right);
    // Text bounds and background go back to the whole map, since the boxes above had narrowed
    // them.
    festring_setbound(0, 0, w, h);
    set_map_background();
}

// Gives 1 when no lower occupied slot shares the slot's flight group. Slot 0, the player's slot
// and slots outside the crafts count as first without a search.
int32_t maproom_firstingroup(uint16_t slot)
{
    if (slot == 0 || slot >= VEK_CRAFT_SLOTS || slot == pstate.slot) return 1;
    const uint8_t group = objects[slot].flight_group;
    for (uint16_t s = 0; s < slot; ++s)
        if (objects[s].species != 0 && objects[s].flight_group == group) return 0;
    return 1;
}

int32_t maproom_maproom(VekMapRoomState* st)
{
    // One phase per call. A pending redraw comes before input, so keys are not read again until
    // the last change has been drawn.
    st->wait = 0;
    if (!st->setup_done) {
        set_up(st);
        return 0;
    }
    if (st->redraw) {
        draw_step(st);
        return 0;
    }
    return input_step(st);
}

RavikTaskResult maproom_step(void* state)
{
    auto* st = (VekMapRoomState*)state;
    const int32_t result = maproom_maproom(st);
    // The result is handed on only when done is set, because a result of 0 is also what an
    // ordinary step returns.
    if (st->done) {
        VekFlightRequest_SetSubmodalResult(result);
        return RAVIK_TASK_DONE;
    }
    return st->wait ? RAVIK_TASK_WAITING : RAVIK_TASK_AGAIN;
}

uint64_t maproom_wakedelay(void* state)
{
    const auto* st = (const VekMapRoomState*)state;
    // Only a pending drawing waits for the clock; otherwise the task runs again without delay to
    // read input. The wake comes at kWaitTicks + 1 = 4 ticks, the first count draw_step accepts.
    if (!st || !st->redraw) return RAVIK_TASK_NO_DELAY;
    return (uint64_t)VekFlightClock_DelayUntilTicksUs(st->ticks, kWaitTicks + 1);
}

bool VekMaproom_Begin(void)
{
    // The set-up phase runs at once, before the task's first step. If the task cannot be pushed,
    // nothing has been changed and the caller gets false.
    auto* st = (VekMapRoomState*)ravik_task_push(&kMapRoomOps);
    if (!st) return false;
    (void)maproom_maproom(st);
    return true;
}

void maproom_reset(void)
{
    // Forgets the loaded icons as well, so the next set-up reads them again. This must not run
    // while the room is open, because the flight's shape pointers are then held only in
    // mapfarbufferptrs.
    maparea = VekMapArea{};
    maxMapIcons = 0;
    for (auto& p : mapfarbufferptrs) p = nullptr;
    mapiconsloaded = 0;
    hostileflag = imperialflag = neutralflag = warheadflag = 0;
    maproom_itemcount = 0;
    for (auto& c : maproom_groupcount) c = 0;
}
