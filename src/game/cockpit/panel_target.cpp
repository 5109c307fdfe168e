// The targeting computer: the camera on the target, the live picture of it in the
// computer's window with the targeted component marked, and the read-outs around it.
#include "game/cockpit/panel_instruments.h"

#include "assets/vek_cockpit_art.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/vek_hud_snapshot.h"
#include "game/flight/create.h"
#include "game/flight/gate.h"
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/projectile.h"
#include "game/flight/staticobj.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_craft_systems.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_mission_file.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/draw.h"
#include "game/render/draw_projectile.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/trace2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "game/vek_game_vek98.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"

#include <cstring>
#include <initializer_list>

// Draws the targeting computer: a small live picture of the target and the read-outs around it.
// target_picture aims the camera through panel_pointcamera, draws the object into the window's own
// buffer, marks the targeted component, and puts back the globals it changed. panel_updatecmd
// refreshes the texts and, when the vek98 logic is off, the picture too; with that logic on, the
// picture comes from panel_Update3DCrtIfVisible instead. A change of lasttargetnum resets the
// remembered values, so labels, name and numbers are laid out again for the new target.
VekPanelBoxCall panel_lastbox;

namespace {

enum : uint16_t {
    NO_TARGET = 0xFFFF,
    STATIC_BASE = 0x3800,
    // In this instrument's table entry, part holds the window's width and colour its height.
    I_WINDOW = 2,
    I_SCREEN = 45,
    I_SYSTEMS = 58,
    I_DIST = 59,
    I_HUNDREDTHS = 60,
    I_SHIELDS = 61,
    I_HULL = 62,
    I_CARGO = 63,
    I_COMPONENT = 65,
    I_LABEL_SYS = 86,
    I_LABEL_DIST = 87,
    I_LABEL_SHIELD = 88,
    I_LABEL_HULL = 89,
    I_NAME = 90,
    COMPONENT_BOX = 206,
};

bool vek98(void) { return VekProfile_UsesVek98Logic(); }
bool mode19(void) { return flightResolution == 19; }
const VekPanelInstrument& at(uint16_t i) { return instruments[i]; }
bool is_craft(uint16_t h) { return h < VEK_CRAFT_SLOTS && objects[h].species != 0 && objects[h].family == 0; }

// Takes a sum of products with 15 fraction bits down to a 16-bit value. Sums beyond 0x3FFFFFFF are
// clamped rather than wrapped, which would flip the direction: 0x40000000 gives 32767 with the
// vek98 logic and 32766 without.
int32_t saturate(int64_t p, bool vek98_logic)
{
    if (p > 0x3FFFFFFF) return vek98_logic ? 32767 : 32766;
    if (p < -0x3FFFFFFF) return -32766;
    return (int32_t)(p >> 15);
}

// The size from which the camera distance is worked out. Handles outside the tables give 0.
uint32_t target_size(uint16_t handle)
{
    if (handle >= STATIC_BASE) {
        const uint16_t i = (uint16_t)(handle - STATIC_BASE);
        const uint8_t sp = i < VEK_STATIC_SLOTS ? staticobjects[i].species : 0;
        return sp < VEK_SPECIES_COUNT ? species_table[sp].size : 0;
    }
    if (handle >= VEK_OBJECT_SLOTS) return 0;
    const VekObject& o = objects[handle];
    if (is_craft(handle) && crafts[handle].spec < VEK_SPEC_COUNT) {
        const VekSpec& s = spec_data[crafts[handle].spec];
        uint32_t e[3] = {s.extents[0], s.extents[1], s.extents[2]};
        const uint32_t smallest = e[0] < e[1] ? (e[0] < e[2] ? e[0] : e[2]) : (e[1] < e[2] ? e[1] : e[2]);
        // For a craft it is the mean of the two largest extents, scaled by the type's shift: 100,
        // 40 and 60 with shift 1 give 160 / 2 = 80, then 160. The mask of 15 keeps the shift below
        // the width of the type.
        return ((e[0] + e[1] + e[2] - smallest) / 2) << (s.scale_shift & 15);
    }
    return o.species < VEK_SPECIES_COUNT ? species_table[o.species].size : 0;
}

// 0xFFFF means that no component is selected.
bool component_targeting(uint16_t target) { return is_craft(target) && pstate.target_component != 0xFFFF; }

// The targeted component's point in world axes relative to the target (rotatedx..z).
void component_point(uint16_t target)
{
    VekObject* o = &objects[target];
    const uint8_t sp = o->species;
    const int32_t c = pstate.target_component;
    // The focus point is used if one of its coordinates is not 0; a focus of all zeros counts as
    // unset, and the component's centre takes its place.
    const bool focus = modelmesh_getcomponentfocusx(sp, c) != 0 || modelmesh_getcomponentfocusy(sp, c) != 0 ||
                       modelmesh_getcomponentfocusz(sp, c) != 0;
    int32_t x = focus ? modelmesh_getcomponentfocusx(sp, c) : modelmesh_getcenterx(sp, c);
    int32_t y = focus ? modelmesh_getcomponentfocusy(sp, c) : modelmesh_getcentery(sp, c);
    int32_t z = focus ? modelmesh_getcomponentfocusz(sp, c) : modelmesh_getcenterz(sp, c);
    // Species 53 is rotated at half scale and doubled afterwards. Both halves must stay together,
    // or the marker would land at the wrong distance from the centre. An odd coordinate loses its
    // last unit: 101 is rotated as 50.
    const bool half = sp == 53;
    if (half) x /= 2, y /= 2, z /= 2;
    // The y coordinate changes sign between the model data and the craft's local axes.
    pai_RotateLocalVectorToWorldScratch(o, x, -y, z);
    if (half) rotatedx *= 2, rotatedy *= 2, rotatedz *= 2;
}

// The craft-type index of the compiled-in target window masks.
uint8_t mask_type(uint8_t craft_type, uint16_t screen_width)
{
    // At 320 wide, types 7 and 8 share a mask and types 4 and 5 use the default. The wider set has
    // one for each.
    if (screen_width == 320) {
        switch (craft_type) {
        case 7: case 8: return 2;
        case 11: return 6;
        case 15: return 1;
        default: return 0;
        }
    }
    switch (craft_type) {
    case 4: return 4;
    case 5: return 5;
    case 7: return 2;
    case 8: return 3;
    case 11: return 6;
    case 15: return 1;
    default: return 0;
    }
}

// Width and rows of a compiled-in mask (rows of four bytes until a zero).
void mask_geometry(const uint8_t* m, size_t length, uint16_t* width, uint16_t* rows)
{
    *width = 0, *rows = 0;
    // The width comes from the first row alone, as the sum of its last three bytes: 10, 60 and 10
    // make 80. A leading 0 ends the mask, and an incomplete row at the end is not read.
    for (size_t p = 0; p + 4 <= length && m[p] != 0; p += 4) {
        if (*rows == 0) *width = (uint16_t)(m[p + 1] + m[p + 2] + m[p + 3]);
        ++*rows;
    }
}

// Puts the window's mask into the transfer buffer's picture area, cut to the room left there. The
// mask is chosen by the low byte of the player's own craft type, not by the target.
void copy_window_mask(uint16_t width, uint16_t height)
{
    if (!xtransdataptr) return;
    uint8_t* out = xtransdataptr + LOGBUF2_MASK_PIP;
    const size_t room = (size_t)XTRANS2_DATA_BYTES - LOGBUF2_MASK_PIP;
    uint16_t bytes = 0;
    const uint8_t type = (uint8_t)(pstate.spec_word & 0xFF);
    const uint8_t* m = panel_targetmask(type, screenXRes, width, height, &bytes);
    if (m && bytes <= room) {
        std::memcpy(out, m, bytes);
        return;
    }
    // A window the masks were not made for shows the whole window.
    uint8_t row[4];
    // panel_openmaskrow fills one row for this width and returns its length, which is then
    // repeated for each line of the window until the height or the room runs out.
    const size_t k = panel_openmaskrow(width, row);
    for (size_t r = 0, q = 0; r < height && q + k <= room; ++r, q += k) std::memcpy(out + q, row, k);
}

// Draws one object into the scene that is being built. The view and the eye coordinates must
// already be set, as target_picture does. Static objects appear only for types 8 to 11, and
// objects of genus 8 and above are not drawn.
void draw_target(uint16_t target)
{
    if (target >= STATIC_BASE) {
        const uint16_t i = (uint16_t)(target - STATIC_BASE);
        if (i < VEK_STATIC_SLOTS && staticobjects[i].type >= 8 && staticobjects[i].type <= 11) static_drawstaticobject(i);
        return;
    }
    VekObject& o = objects[target];
    // A global that has to be set for this object before the drawing routines run.
    objectsize = o.species < VEK_SPECIES_COUNT ? species_table[o.species].size : 0;
    fview_newcalcrotate(o.roll, o.pitch, o.heading, 0, &o);
    if (o.genus < 6) {
        if (vek98()) {
            draw_drawcomplexobject_vek98(target);
            VekGameVek98_DrawObject(&o);
        } else {
            draw_drawcomplexobject(target);
        }
    } else if (o.genus == 6 || o.genus == 7) {
        if (vek98()) draw_drawlaser_vek98(target);
        else draw_drawlaser(target);
    }
}

// Both pictures of the target in the computer's window.
void target_picture(int16_t x, int16_t y, uint16_t width, uint16_t height, uint8_t new_mask, bool vek98_logic)
{
    const uint16_t target = pstate.target;
    if (target == NO_TARGET) return;
    const int32_t saved_offset = transfm2_screenyoffset;
    const VekCamera saved_camera = camera;
    const uint16_t saved_word = currenttarget;
    const uint8_t saved_space = deepspacecolor;
    transfm2_screenyoffset = 0;
    if (vek98_logic && g_useHardware3D) VekGameVek98_ClearCockpitCrtZBuffer();
    // Opens the picture buffer; logbuf2_finishPIP below must close it. The mask is written after
    // this and before anything is drawn.
    logbuf2_startPIP(width, height, new_mask, calcposition((uint16_t)x, (uint16_t)y));
    if (new_mask) copy_window_mask(width, height);
    panel_pointcamera(target, 1);
    VekHudSnapshot_RecordPipCamera(target);
    const bool component = component_targeting(target);
    // The low byte is kept, and the upper bits tell the drawing whether a component is targeted
    // (0x200) or the whole object (0x400).
    currenttarget = (uint16_t)((currenttarget & 0xFF) | (component ? 0x200 : 0x400));
    if (vek98_logic) VekGameVek98_SceneInitialize(1);
    else xtrans2_initxtrans();
    numbitmaps = 0;
    create_getworldposition(target, 0);
    // Position relative to the eye that panel_pointcamera has just placed. The unsigned
    // subtraction wraps instead of overflowing.
    worldx = (int32_t)((uint32_t)worldlocx - (uint32_t)camera.eye[0]);
    worldy = (int32_t)((uint32_t)worldlocy - (uint32_t)camera.eye[1]);
    worldz = (int32_t)((uint32_t)worldlocz - (uint32_t)camera.eye[2]);
    // Local copies, because worldx to worldz are globals and the values are needed again for the
    // component and the eye coordinates.
    const int32_t wx = worldx, wy = worldy, wz = worldz;
    bool marked = false;
    int32_t px = 0, py = 0, pz = 0;
    if (component) {
        component_point(target);
        VekHudSnapshot_RecordPipSubsystem(target);
        px = wx + rotatedx, py = wy + rotatedy, pz = wz + rotatedz;
        marked = true;
    }
    objecteyex = transfm2_geteyex(wx, wy, wz);
    objecteyey = transfm2_geteyey(wx, wy, wz);
    objecteyez = transfm2_geteyez(wx, wy, wz);
    draw_target(target);
    if (vek98_logic) VekGameVek98_SceneDrawVisibleFaces();
    // The marker comes after the object, and only while its point is in front of the eye. The 4 by
    // 4 box starts two pixels up and left to centre it on the point.
    if (marked) {
        const int32_t ez = transfm2_geteyez(px, py, pz);
        if (ez > 0) {
            const int32_t sx = transfm2_getscreenx(transfm2_geteyex(px, py, pz), (uint32_t)ez);
            const int32_t sy = transfm2_getscreeny(transfm2_geteyey(px, py, pz), (uint32_t)ez);
            if (vek98_logic) VekGameVek98_DrawBoxInXTrans(sx - 2, sy - 2, 4, 4, COMPONENT_BOX, 1);
            else panel_drawboxinxtrans((int16_t)(sx - 2), (int16_t)(sy - 2), 4, 4, COMPONENT_BOX);
        }
    }
    if (vek98_logic) {
        VekGameVek98_SceneUnlockBuffers();
    } else {
        // 48 is also the back colour of the texts around the window, so the empty part of the
        // picture matches them. It is set only for the draw and restored just below.
        deepspacecolor = 48;
        xtrans2_drawxtrans();
    }
    deepspacecolor = saved_space;
    logbuf2_finishPIP();
    transfm2_screenyoffset = saved_offset;
    camera = saved_camera;
    currenttarget = saved_word;
}

void label(uint16_t instrument, const char* text)
{
    festring_setcursor(at(instrument).x, at(instrument).y);
    festring_outstring(text ? text : "");
}

// Writes one character behind a field as wide as width_of. Three blanks put the percent sign 24
// pixels to the right, or 12 in mode 19, just past a three-digit number.
void suffix(uint16_t instrument, const char* width_of, char c)
{
    int16_t w = 0;
    for (const char* p = width_of; *p; ++p) w = (int16_t)(w + (mode19() ? 4 : 8));
    festring_setcursor((int16_t)(at(instrument).x + w), at(instrument).y);
    outchar((uint8_t)c);
}

int16_t field_width(void) { return mode19() ? 40 : 70; }

// A right-aligned text field at an instrument, over the field width, on the
// instrument's own row (right alignment sets only the column).
void right_text(uint16_t instrument, const char* text, uint8_t colour)
{
    festring_setbound(at(instrument).x, at(instrument).y, (int16_t)(at(instrument).x + field_width()),
                      (int16_t)(at(instrument).y + fontheight));
    clearwindow();
    festring_settextcolor(colour);
    festring_setcursor(at(instrument).x, at(instrument).y);
    festring_outstringright(text ? text : "");
}

// The kind of cargo text and the component name last drawn; -1 forces both to be drawn again.
int32_t s_cargo_kind = -1;
int32_t s_component = -1;

} // namespace

// Widths other than 320 use the set made for 640. mask_bytes receives the length even when the
// size check fails and null is returned, so the pointer is what tells success.
const uint8_t* panel_targetmask(uint8_t craft_type, uint16_t screen_width, uint16_t window_width, uint16_t window_height,
                                uint16_t* mask_bytes)
{
    size_t length = 0;
    const uint8_t* m = VekCockpitMaskData_Get(mask_type(craft_type, screen_width == 320 ? 320 : 640),
                                               screen_width == 320 ? 320 : 640, &length);
    if (mask_bytes) *mask_bytes = (uint16_t)length;
    if (!m) return nullptr;
    uint16_t w = 0, rows = 0;
    mask_geometry(m, length, &w, &rows);
    if (w != window_width || rows != window_height) return nullptr;
    return m;
}

// Places the eye on the line from the player to the object, at a distance that grows with the
// object's size, so that targets fill the window about equally. It sets only camera.eye besides
// the view that fview_newcalcview leaves in its globals, and does nothing without a player object.
void panel_pointcamera(uint16_t handle, uint16_t fit)
{
    VekObject* player = pstate.object;
    if (!player) return;
    const bool v98 = vek98();
    create_getworldposition(handle, 0);
    const int32_t ox = worldlocx, oy = worldlocy, oz = worldlocz;
    int32_t d[3] = {(int32_t)(((uint32_t)ox - (uint32_t)player->pos[0]) * 2u),
                    (int32_t)(((uint32_t)oy - (uint32_t)player->pos[1]) * 2u),
                    (int32_t)(((uint32_t)oz - (uint32_t)player->pos[2]) * 2u)};
    int32_t shift = 0;
    // One shift serves all three axes, so the direction is kept while the length shrinks. It ends
    // with each axis below 131072, and the extra 2 brings that under 32768. A largest offset of
    // 1000000 needs 3, becomes 5, and ends as 31250.
    for (;;) {
        bool small = true;
        for (int32_t a = 0; a < 3; ++a) {
            const int64_t v = (int64_t)(d[a] >> shift);
            if ((v < 0 ? -v : v) >= (1 << 17)) small = false;
        }
        if (small) break;
        ++shift;
    }
    shift += 2;
    for (int32_t& v : d) v >>= shift;
    // The matrix is read directly below, so a stale one is rebuilt from the angles first.
    if (v98 && player->matrixdirty) {
        fview_calcrotatemove(player->pitch, player->heading, player);
        fview_calcrotateorient(player->roll, 0, player);
    }
    const int16_t* m = player->matrix;
    auto row = [&](const int16_t* r) { return saturate((int64_t)r[0] * d[0] + (int64_t)r[1] * d[1] + (int64_t)r[2] * d[2], v98); };
    trig2_ctop(row(m + 3), row(m), row(m + 6));
    fview_newcalcview(player->roll, player->pitch, player->heading, 0, (uint16_t)(0x4000 - trig2_zangle), trig2_xyangle,
                      nullptr);
    const uint32_t s = target_size(handle);
    // With fit the actual window height is used, otherwise a fixed one for the resolution. A
    // height of 0 is raised to 1 because the next step divides by it.
    uint32_t h = fit ? at(I_WINDOW).colour : (mode19() ? 60u : 144u);
    if (h == 0) h = 1;
    // The viewing distance: size scaled by the perspective shift, over the height in pixels. A
    // target twice as large is seen from twice as far and appears the same size. The shift is done
    // in 64 bits to keep the high bits.
    uint32_t k = (uint32_t)(((uint64_t)s << perspShift) / h);
    int32_t kshift;
    if (v98) {
        // Halves k until it fits and counts the halvings, which the step below multiplies back:
        // 40000 becomes 10000 with kshift 2. The other branch uses a fixed shift of 4, or 5 for
        // species 52.
        kshift = 0;
        while (k > 0x3FFF) k >>= 1, ++kshift;
        if (!mode19()) k += k / 4;
    } else {
        kshift = (handle < VEK_OBJECT_SLOTS && objects[handle].species == 52) ? 5 : 4;
        k >>= kshift;
        if (flightResolution == 257) k += k / 4;
    }
    const int32_t eye[3] = {worldeyeA3, worldeyeB3, worldeyeC3};
    const int32_t at3[3] = {ox, oy, oz};
    for (int32_t a = 0; a < 3; ++a) {
        // The view direction is a fraction of 32768. Going back from the object along it by k,
        // times the power of two taken out before, gives the eye.
        const int64_t step = (((int64_t)k * eye[a]) >> 15) * ((int64_t)1 << kshift);
        camera.eye[a] = (int32_t)((uint32_t)at3[a] - (uint32_t)step);
    }
}

void panel_update3Dcrt(int16_t x, int16_t y, uint16_t width, uint16_t height, uint8_t new_mask)
{
    target_picture(x, y, width, height, new_mask, false);
}

// Draws the picture for the vek98 logic, apart from the read-outs. It needs a target that is still
// there, working targeting, a player still in flight and view 0; a failure of one leaves the
// window untouched.
void panel_Update3DCrtIfVisible(void)
{
    VekPanelScratch scratch;
    VekPanelScratch_Save(&scratch);
    // The destructor restores the simulation's results on each way out, the early returns
    // included.
    struct Restore {
        VekPanelScratch* s;
        ~Restore() { VekPanelScratch_Restore(s); }
    } restore{&scratch};
    const VekCraft* c = pstate.craft;
    if (!c || pstate.target == NO_TARGET || !panel_targetvalid(pstate.target)) return;
    if (!(c->systems & VEK_SYSTEM_TARGETING) || pstate.out != 0 || mission.end_state != 0 || camera.view != 0) return;
    if (!(c->systems2 & 1)) return;
    target_picture(at(I_WINDOW).x, at(I_WINDOW).y, at(I_WINDOW).part, at(I_WINDOW).colour, 1, true);
}

// Enters an outlined box as one flat object made of vertical edges. A box wholly outside the
// picture is dropped, and so is one for which no flat object is free.
void panel_drawboxinxtrans(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour)
{
    // Recorded before the tests below, so the count also includes calls that draw nothing.
    panel_lastbox = VekPanelBoxCall{panel_lastbox.calls + 1, x, y, width, height, colour};
    if (x + width < 0 || y + height < 0 || x > (int32_t)pixelswide || y > (int32_t)pixelsdeep) return;
    // Testing the present count is enough, because the new object takes the number after it.
    if (!trace2_newedgeheader || flatobjnum >= XTRANS2_MAX_FLAT) return;
    ++flatobjnum;
    flatcolors[flatobjnum] = colour;
    flatx[flatobjnum] = flaty[flatobjnum] = flatz[flatobjnum] = 0;
    flatparentobj[flatobjnum] = parentobject;
    flatcomponentnum[flatobjnum] = 0;
    --flatobjnum;  // the edges are entered for the next flat object
    // Cuts an edge at the top and bottom of the picture: one from row -3 with 6 rows becomes 3
    // rows from row 0. An edge left of the picture moves to column 0.
    auto column = [&](int32_t cx, int32_t top, int32_t rows) {
        if (top < 0) rows += top, top = 0;
        if (top + rows > (int32_t)pixelsdeep) rows = (int32_t)pixelsdeep - top;
        if (rows <= 0) return;
        trace2_enterflatvertical((int16_t)(cx < 0 ? 0 : cx), (int16_t)top, (uint16_t)rows);
    };
    // Two outer edges and two inner ones, a pixel apart. A 4 by 4 box at 10, 20 has outer edges at
    // columns 10 and 15 on rows 20 to 25, and inner ones at 11 and 14 on rows 21 to 24.
    column(x, y, height + 2);
    column(x + width + 1, y, height + 2);
    column(x + 1, y + 1, height);
    column(x + width, y + 1, height);
    // Counted only now, after its edges are in.
    ++flatobjnum;
}

// Refreshes the computer for the current target. In training the gate code has the window to
// itself. Each exit after autofill has been switched on switches it off again, and a new exit must
// do the same.
void panel_updatecmd(void)
{
    festring_state.drop = 0;
    if (mission.training) {
        gate_trainingupdatecrt(at(I_WINDOW).x, at(I_WINDOW).y, initpanelflag != 0);
        return;
    }
    const VekCraft* me = pstate.craft;
    if (!me || !(me->systems2 & 1)) return;
    VekSnapshotHud* hud = VekSnapshotBuilder_HudMut();
    festring_setfontsize(2);
    festring_setbackcolor(48);
    festring_setautofill(1);
    const uint16_t target = pstate.target;
    bool changed = false;
    if (lasttargetnum != (int16_t)target) {
        const bool previous_none = lasttargetnum < 0 || lasttargetnum == (int16_t)NO_TARGET;
        lasttargetnum = (int16_t)target;
        changed = true;
        for (int32_t i : {45, 58, 59, 60, 61, 62, 63, 64, 65})
            oldinstruments[i] = PANEL_NEVER_DRAWN;
        s_cargo_kind = s_component = -1;
        // The fixed labels, percent signs and decimal point stay on screen from one target to the
        // next, so they are drawn only when there was no target before.
        if (previous_none) {
            festring_setbound(0, 0, (int16_t)screenXRes, (int16_t)screenYRes);
            const uint8_t colour = mode19() ? 69 : 70;
            festring_settextcolor(colour);
            festring_setautofill(0);
            label(I_LABEL_SHIELD, shieldstring);
            label(I_LABEL_HULL, hullstring);
            label(I_LABEL_DIST, diststring);
            label(I_LABEL_SYS, sysstring);
            suffix(I_SHIELDS, "   ", '%');
            suffix(I_HULL, "   ", '%');
            suffix(I_SYSTEMS, "   ", '%');
            suffix(I_DIST, "  ", '.');
            festring_setautofill(1);
            for (uint16_t i = I_LABEL_SYS; i <= I_NAME; ++i) VekHudSnapshot_RecordInstrumentDisplay(i, 0, colour, 0);
        }
        if (target == NO_TARGET) {
            panel_updatelever(I_SCREEN, 0);
            festring_setautofill(0);
            return;
        }
        const int16_t w = mode19() ? 80 : 160;
        festring_setbound(at(I_NAME).x, at(I_NAME).y, (int16_t)(at(I_NAME).x + w), (int16_t)(at(I_NAME).y + fontheight));
        clearwindow();
        // The name is drawn before the owner is looked up, since both are built in tempstring.
        panel_buildobjectname(target, 3);
        festring_setcursor(at(I_NAME).x, at(I_NAME).y);
        festring_outstringcenter(tempstring);
        // For a warhead in flight the component field shows who fired it: the player, the owner's
        // flight group, or the blank entry's text when the owner is out of range.
        if (target >= VEK_CRAFT_SLOTS && target < 80 && projectile_warheadclass(objects[target].species) != 0) {
            const uint16_t owner = objects[target].owner;
            const char* who;
            if (owner == pstate.slot) who = ourstring;
            else if (owner < VEK_OBJECT_SLOTS) {
                panel_buildobjectname(owner, 2);
                who = tempstring;
            } else who = componentnames ? componentnames[32] : "";
            right_text(I_COMPONENT, who, 78);
            if (hud) VekHudSnapshot_CopyFestringText(hud->command_object_text, sizeof hud->command_object_text, who);
        }
    }
    if (target == NO_TARGET) {
        festring_setautofill(0);
        return;
    }
    // The mask is written again only for a new target; the picture itself is redrawn at each
    // update.
    if (!vek98()) target_picture(at(I_WINDOW).x, at(I_WINDOW).y, at(I_WINDOW).part, at(I_WINDOW).colour, changed ? 1 : 0, false);
    festring_setbackcolor(48);
    festring_setautofill(1);
    const bool craft = is_craft(target);
    // The readings of a target that is not a craft, unless a static object changes the systems
    // value below.
    uint16_t shields = 0, hull = 100, systems = 100;
    if (craft) {
        const VekCraft& c = crafts[target];
        const int32_t cap = panel_targetshieldcapacity(target);
        if (cap > 0) {
            int32_t mean = (c.shield[0] + c.shield[1]) / 2;
            if (mean < 0) mean = 0;
            int32_t pct = (int32_t)((int64_t)mean * 100 / cap);
            // Rounded down to an even number, so 55 shows as 54. A shield with something left on
            // either side shows at least 1: a true 1 percent rounds to 0 and is raised again.
            pct -= pct % 2;
            if (pct > 100) pct = 100;
            if (pct == 0 && (c.shield[0] > 0 || c.shield[1] > 0)) pct = 1;
            shields = (uint16_t)pct;
        }
        int32_t left = c.hull_strength ? ((int32_t)c.hull_strength - c.damage) * 100 / c.hull_strength : 0;
        // A craft that is still the target never shows 0: 199 damage on a hull of 200 gives 0 and
        // is raised to 1.
        if (left < 1) left = 1;
        hull = (uint16_t)left;
        int32_t installed = 0, working = 0;
        // Counts the set bits of the fitted and the working systems: 6 working of 8 fitted show
        // 75. None fitted gives 0 without dividing.
        for (int32_t b = 0; b < 16; ++b) installed += (c.fittedsystems >> b) & 1, working += (c.systems >> b) & 1;
        systems = installed ? (uint16_t)(working * 100 / installed) : 0;
        // A craft that has been disabled once stays at 25 or below, however many systems work
        // again.
        if (systems > 25 && c.disabled_once) systems = 25;
    } else if (target >= STATIC_BASE) {
        const uint16_t i = (uint16_t)(target - STATIC_BASE);
        systems = i < VEK_STATIC_SLOTS && staticobjects[i].strength != 0 ? 100 : 0;
    }
    panel_updatevalue(I_SHIELDS, shields, 1);
    panel_updatevalue(I_HULL, hull, 1);
    panel_updatevalue(I_SYSTEMS, systems, 1);
    pai_distancebetween(pstate.slot, target);
    // The same scale as panel_threatdistance, split into whole part and hundredths: a distance of
    // 100000 shows 2 and 45. Beyond the limit both fields hold 99.
    const uint64_t t = (uint64_t)(uint32_t)trig2_polardistance * 161u;
    const bool far = t > 655359999u;
    panel_updatevalue(I_DIST, far ? 99 : (uint16_t)(t / (65536u * 100u)), 1);
    panel_updatevalue(I_HUNDREDTHS, far ? 99 : (uint16_t)((t / 65536u) % 100u), 2);
    // Cargo.
    const char* cargo;
    char cargo_text[20];
    int32_t kind;
    if (target >= VEK_CRAFT_SLOTS) {
        cargo = componentnames ? componentnames[32] : "";
        kind = 2;
    } else if (!craft || crafts[target].inspected == 0) {
        cargo = craft ? unknownstring : nonestring;
        kind = craft ? 1 : 3;
    } else if (crafts[target].cargo[0] == 0) {
        cargo = nonestring;
        kind = 3;
    } else {
        VekMissionText_Copy(cargo_text, sizeof cargo_text, crafts[target].cargo, sizeof crafts[target].cargo);
        cargo = cargo_text;
        kind = 2;
    }
    // Kinds are compared instead of texts; the reset for a new target makes sure that a different
    // cargo of the same kind is drawn.
    if (kind != s_cargo_kind) {
        s_cargo_kind = kind;
        right_text(I_CARGO, cargo, 70);
        if (hud) VekHudSnapshot_CopyText(hud->command_text, sizeof hud->command_text, cargo);
    }
    // Stops here so that the component field keeps the warhead's owner written above.
    if (target >= VEK_CRAFT_SLOTS && target < 80) {
        festring_setautofill(0);
        return;
    }
    // 32 is the entry for no component, used for targets that are not craft and for a negative
    // type. Type 7 on a craft of genus 0 has its own name at 26.
    int32_t component = 32;
    if (craft) {
        const int32_t type = modelmesh_gettype(objects[target].species, pstate.target_component);
        component = (type == 7 && objects[target].genus == 0) ? 26 : (type < 0 ? 32 : type);
    }
    if (component != s_component) {
        s_component = component;
        const char* name = componentnames && component < VEK_FLIGHT_STRING_CELLS - 544 ? componentnames[component] : "";
        right_text(I_COMPONENT, name, 78);
        if (hud) VekHudSnapshot_CopyText(hud->command_object_text, sizeof hud->command_object_text, name);
    }
    festring_setautofill(0);
}
