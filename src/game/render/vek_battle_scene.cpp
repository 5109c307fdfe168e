/*
 * Fills the flight world's global tables with a repeatable, crowded scene and draws it through the
 * classic picture code. Opening saves the tables, points the renderer at buffers held in one
 * static scene, installs synthetic shapes and images, then places the objects from a fixed-seed
 * random sequence. Each frame call moves the objects on from where the last call left them, sets
 * the view and draws, so a picture depends on the frames drawn before it. Closing detaches the
 * renderer, frees the handles and copies the saved tables back. Calls must therefore run open,
 * frames, close.
 */
#include "game/render/vek_battle_scene.h"

#include <cstdio>
#include <cstring>

#include "game/flight/fediskio_memory.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/anim.h"
#include "game/render/backdrp2.h"
#include "game/render/draw.h"
#include "game/render/draw_projectile.h"
#include "game/render/drawpol.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rotscale.h"
#include "game/render/rtsvga2.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/trace2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_classic_picture.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_model_samples.h"
#include "game/render/vek_model_view.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"
#include "ravik/xmem.h"
#include "ravik/xvesa.h"

namespace {

enum : uint8_t { SHIP = 1, STARSHIP = 10, BACKDROP = 40 };

// Snapshot of the caller's tables. Open and Close copy by the sizeof of each global, so every
// member must match its global's type and dimensions. Another table that the scene overwrites
// needs a member here and a copy in both functions.
struct Saved {
    VekObject objects[VEK_OBJECT_SLOTS];
    VekCraft crafts[VEK_CRAFT_SLOTS];
    VekStaticObject statics[VEK_STATIC_SLOTS];
    VekSpecies species[VEK_SPECIES_COUNT];
    VekCamera camera;
    uint8_t stars[256][2];
};

struct Scene {
    bool open = false;
    uint16_t mode = 19;
    VekBattleCamera view = VEK_BATTLE_OVERVIEW;
    int32_t width = 0, height = 0;
    // Renderer globals hold raw pointers into these vectors while the scene is open, so resizing
    // one then would leave a dangling pointer.
    std::vector<uint8_t> pixels, buffer, data;
    std::vector<RavikHandle> handles;
    Saved* saved = nullptr;
    int32_t frame = 0;
};
Scene s_scene;

uint32_t s_random;
// Linear congruential step modulo 2^32. The low 8 bits are dropped because they repeat with short
// periods; the next 16 are returned.
uint32_t next_random(void)
{
    s_random = s_random * 1103515245u + 12345u;
    return (s_random >> 8) & 0xFFFF;
}
// Both ends are included: between(900, 7000) takes the draw modulo 6101. hi must not be below lo,
// and as a draw has 16 bits, spans above 65536 values are not fully reached.
int32_t between(int32_t lo, int32_t hi) { return lo + (int32_t)(next_random() % (uint32_t)(hi - lo + 1)); }

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; i++) v[at + i] = (uint8_t)(x >> (8 * i));
}

// A round blob of radius r in rings of image colours 1..rings, on a run-length image.
std::vector<uint8_t> blob(int32_t r, int32_t rings, uint8_t ramp)
{
    std::vector<uint8_t> runs;
    for (int32_t y = -r; y < r; y++) {
        int32_t x = -r;
        while (x < r) {
            int32_t d2 = x * x + y * y;
            if (d2 >= r * r) {
                int32_t n = 0;
                while (x < r && x * x + y * y >= r * r && n < 256) x++, n++;
                // The pixel at x has already passed the same test, so n is at least 1 and n - 1
                // cannot wrap; the cap of 256 makes the largest stored byte 255.
                runs.insert(runs.end(), {252, (uint8_t)(n - 1)});
                continue;
            }
            // Squared distance picks the ring, which makes outer rings thinner. As d2 is below r *
            // r, ring stays below rings when there are two or more: for r = 5 and six rings, d2 =
            // 20 gives 1 + 100 / 25 = 5.
            int32_t ring = 1 + (rings - 1) * d2 / (r * r);
            int32_t n = 0;
            while (x < r && n < 256) {
                int32_t e = x * x + y * y;
                if (e >= r * r || 1 + (rings - 1) * e / (r * r) != ring) break;
                x++, n++;
            }
            runs.insert(runs.end(), {253, (uint8_t)(n - 1), (uint8_t)ring});
        }
        runs.push_back(254);
    }
    runs.push_back(255);
    size_t frame = 48, table = frame + 16 + runs.size();
    std::vector<uint8_t> v(table + (size_t)rings + 1, 0);
    put32(v, 8, (uint32_t)frame);
    put32(v, 12, (uint32_t)table);
    v[16] = (uint8_t)(2 * r), v[17] = (uint8_t)((2 * r) >> 8);
    v[20] = (uint8_t)(2 * r), v[21] = (uint8_t)((2 * r) >> 8);
    put32(v, 40, (uint32_t)rings + 1);
    // Little-endian 16-bit -r, written twice. The high byte is fixed at 0xFF, so this holds only
    // for r from 1 to 256.
    v[frame] = (uint8_t)-r, v[frame + 1] = 0xFF;
    v[frame + 4] = (uint8_t)-r, v[frame + 5] = 0xFF;
    memcpy(v.data() + frame + 16, runs.data(), runs.size());
    // Colours darken in table position from 15 down to no less than 4 within the ramp's 16
    // entries: ramp 6 with six rings runs from 175 to 165. Entry 0 stays 0. Ramp 11 is the highest
    // whose values fit a byte.
    for (int32_t i = 1; i <= rings; i++) v[table + i] = (uint8_t)(64 + 16 * ramp + 15 - (i - 1) * 12 / rings);
    return v;
}

// Joins images behind a table of 32-bit offsets counted from the container's start. Offsets inside
// each image stay relative to that image. Two images of 100 bytes get offsets 32 and 132.
std::vector<uint8_t> container(const std::vector<std::vector<uint8_t>>& frames)
{
    size_t table = 24;
    std::vector<uint8_t> v(table + 4 * frames.size(), 0);
    put32(v, 16, (uint32_t)table);
    for (size_t f = 0; f < frames.size(); f++) {
        // Must precede the insert: the current size is where this image will begin.
        put32(v, table + 4 * f, (uint32_t)v.size());
        v.insert(v.end(), frames[f].begin(), frames[f].end());
    }
    return v;
}

// Gives a species its shape and records the handle so that Close can free it. If no handle is
// obtained, the species entry is left as it was and opening continues.
void install(uint8_t species, const std::vector<uint8_t>& bytes, uint16_t size)
{
    RavikHandle h = xmemhdl_Data_To_Handle(bytes.data(), (uint32_t)bytes.size());
    if (h <= 0) return;
    s_scene.handles.push_back(h);
    species_table[species].shape_handle = (uint16_t)h;
    species_table[species].size = size;
    species_table[species].frames = nullptr;
}

// Image i has radius r0 + grow * i, so nine images from 4 growing by 2 end at radius 20.
void images(uint8_t species, int32_t frames, int32_t r0, int32_t grow, uint8_t ramp, uint16_t size)
{
    std::vector<std::vector<uint8_t>> f;
    for (int32_t i = 0; i < frames; i++) f.push_back(blob(r0 + grow * i, 6, ramp));
    install(species, container(f), size);
}

// Clears the whole slot first, so callers set further fields afterwards. It takes three random
// draws; pitch falls in 0x2000..0x5FFF, while heading and roll cover the full 16 bits.
void place(uint16_t slot, uint8_t genus, uint8_t species, int32_t x, int32_t y, int32_t z)
{
    VekObject& o = objects[slot];
    memset(&o, 0, sizeof o);
    o.genus = genus, o.species = species;
    o.pos[0] = x, o.pos[1] = y, o.pos[2] = z;
    o.heading = (uint16_t)next_random(), o.pitch = (uint16_t)(0x2000 + (next_random() & 0x3FFF));
    o.roll = (uint16_t)next_random();
    o.matrixdirty = 1, o.dirdirty = 1;
    o.identity = slot;
}

// An object at a random place: x in -xr..xr and z in -zr..zr (times spread), y in
// ylo..yhi, drawn in that order.
void scatter(uint16_t slot, uint8_t genus, uint8_t species, int32_t xr, int32_t ylo, int32_t yhi, int32_t zr,
             int32_t spread)
{
    // Separate statements fix the order of the draws, which C++ leaves unspecified among call
    // arguments. Spread multiplies after the draw, so the edges view uses the same sequence with x
    // and z doubled.
    int32_t x = between(-xr, xr) * spread;
    int32_t y = between(ylo, yhi);
    int32_t z = between(-zr, zr) * spread;
    place(slot, genus, species, x, y, z);
}

// Reseeding makes every opening give the same world for a view. An extra random draw shifts
// everything placed after it.
void fill_world(void)
{
    s_random = 0x5EED;
    int32_t spread = s_scene.view == VEK_BATTLE_EDGES ? 2 : 1;
    // Craft: a starship far ahead, ships around the view.
    place(0, 1, STARSHIP, 2000, 30000, 1500);
    for (uint16_t slot = 1; slot < VEK_CRAFT_SLOTS; slot++) {
        scatter(slot, (uint8_t)(slot % 6), SHIP, 3000, 900, 7000, 2200, spread);
        objects[slot].spare_57 = (uint8_t)(slot & 1);
        objects[slot].model_variant = (uint8_t)(slot % 3);
        crafts[slot].component_angle[1] = (uint8_t)(slot * 9);
        // The slot number indexes both tables, which ties each ship to its own craft record.
        objects[slot].companion = &crafts[slot];
    }
    static const uint8_t kLasers[] = {137, 138, 139, 140, 141, 142};
    for (uint16_t slot = 32; slot < 48; slot++)
        scatter(slot, 6, kLasers[slot % 6], 3000, 800, 9000, 2000, spread);
    static const uint8_t kHeads[] = {143, 144, 145, 146, 147, 148, 149, 151, 152, 153, 154, 150};
    for (uint16_t slot = 48; slot < 80; slot++)
        scatter(slot, 7, kHeads[slot % 12], 3000, 800, 9000, 2000, spread);
    for (uint16_t slot = 80; slot < 96; slot++) {
        scatter(slot, 11, 89, 2500, 1000, 8000, 2000, spread);
        objects[slot].origin_species = SHIP;
        objects[slot].anim_frame = (uint8_t)(2 * (slot % 3));
        objects[slot].anim_kind = (uint8_t)(2 + slot % 5);
    }
    static const uint8_t kBlasts[] = {128, 127, 131, 129, 130, 132, 133, 134};
    for (uint16_t slot = 96; slot < 112; slot++) {
        uint8_t sp = kBlasts[slot % 8];
        scatter(slot, 13, sp, 3000, 1500, 12000, 2500, spread);
        // Species 133 and 134 are installed with a single image, so their frame stays 0.
        objects[slot].anim_frame = sp >= 133 ? 0 : (uint8_t)(2 + slot % 5);
        objects[slot].explosion_size = (uint8_t)(slot % 6);
    }
    for (uint16_t slot = 112; slot < VEK_OBJECT_SLOTS; slot++) {
        scatter(slot, 11, (uint8_t)(110 + slot % 4), 2500, 900, 7000, 2000, spread);
        // Gives frames 2 to 7, within the eight images installed for each of species 110 to 113.
        objects[slot].anim_frame = (uint8_t)(2 + slot % 6);
    }
    // Backdrops on every face, stars.
    backdropfrontcnt = 3, backdropbackcnt = 2, backdropleftcnt = 2, backdroprightcnt = 2;
    // The six face counts add up to 13, the number of entries filled below; change them together.
    backdroptopcnt = 2, backdropbottomcnt = 2;
    static const uint8_t kPos[13] = {0x00, 0x23, 0xB9, 0x11, 0x9A, 0x32, 0xA1, 0x13, 0x99, 0x21, 0x00, 0x42, 0x24};
    for (int i = 0; i < 13; i++) backdropposition[i] = kPos[i], backdropspecies[i] = BACKDROP;
    for (int i = 0; i < 256; i++) stars[i][0] = (uint8_t)(next_random() % 125), stars[i][1] = (uint8_t)(next_random() & 3);
    memset(&camera, 0, sizeof camera);
    camera.follow = 0xFFFF;
    // Reads craft 1's position, so it must follow the craft loop. In the other views the eye stays
    // at the zeroed origin.
    if (s_scene.view == VEK_BATTLE_INSIDE) {
        // The eye sits inside craft 1.
        camera.eye[0] = objects[1].pos[0] + 20, camera.eye[1] = objects[1].pos[1] - 30;
        camera.eye[2] = objects[1].pos[2] + 10;
    }
}

}  // namespace

bool VekBattleScene_Open(uint16_t mode, VekBattleCamera view, char* why, uint32_t whylen)
{
    if (mode != 19 && mode != 257) {
        snprintf(why, whylen, "mode must be 19 or 257");
        return false;
    }
    // Closing first restores the caller's tables; otherwise the snapshot below would capture the
    // old scene's contents.
    if (s_scene.open) VekBattleScene_Close();
    Scene& sc = s_scene;
    sc.saved = new Saved;
    memcpy(sc.saved->objects, objects, sizeof objects);
    memcpy(sc.saved->crafts, crafts, sizeof crafts);
    memcpy(sc.saved->statics, staticobjects, sizeof staticobjects);
    memcpy(sc.saved->species, species_table, sizeof species_table);
    memcpy(&sc.saved->camera, &camera, sizeof camera);
    memcpy(sc.saved->stars, stars, sizeof stars);
    sc.mode = mode, sc.view = view, sc.frame = 0;
    VekModelPose pose = {0, 0x4000, 0, 1000, mode};
    VekModelViewFrame f;
    if (!vekmodelview_begin(pose, sc.pixels, sc.width, sc.height, f, why, whylen)) return false;
    // The data is moved into the scene before its address is published, since f ends with this
    // function.
    sc.data = std::move(f.data);
    xtransdataptr = sc.data.data();
    sc.buffer.assign((size_t)sc.width * sc.height, 0);
    logbuf2_selectbuffer(sc.buffer.data());
    rotscale_reset();
    rtsvga2_stars_reset();
    draw_projectile_reset();
    anim_reset();
    backdrp2_reset();
    memset(objects, 0, sizeof objects);
    memset(crafts, 0, sizeof crafts);
    memset(staticobjects, 0, sizeof staticobjects);
    install(SHIP, vekmodel_ship_sample("ship"), 500);
    install(STARSHIP, vekmodel_ship_sample("starship"), 6000);
    images(BACKDROP, 1, 12, 0, 9, 1000);
    for (uint8_t sp = 110; sp <= 113; sp++) images(sp, 8, 5 + (sp - 110), 0, 11, 180);
    images(127, 9, 4, 2, 6, 700);
    images(128, 10, 6, 3, 3, 1500);
    images(129, 9, 4, 2, 6, 700);
    images(130, 9, 4, 2, 6, 700);
    images(131, 4, 3, 2, 7, 400);
    images(132, 5, 3, 1, 3, 400);
    images(133, 1, 3, 0, 6, 200);
    images(134, 1, 2, 0, 3, 200);
    // Only sizes are set here; the shape handles of these species are left alone.
    for (int sp = 137; sp <= 154; sp++) species_table[sp].size = 120;
    species_table[89].size = 300;
    fill_world();
    deepspacecolor = 251;
    shipdetailvalue = 0, shipdetailpolycnt = 12;
    drawbackdropflag = 1, drawdebrisflag = 1;
    stardetaillevel = 1;
    hyperspaceflag = 0;
    mission.training = 0;
    fullupdateflag = 1;
    sc.open = true;
    return true;
}

// Angles are computed afresh from n, but movement accumulates: after frames 0 to 3 an object has
// advanced 40 * (0 + 1 + 2 + 3) = 240. Repeating a picture needs a new opening and the same calls.
// Angles wrap at 16 bits.
void VekBattleScene_Frame(int32_t n)
{
    if (!s_scene.open) return;
    s_scene.frame = n;
    // The camera turns a little each frame; objects drift forward.
    uint16_t heading = (uint16_t)(n * 300), pitch = (uint16_t)(0x4000 - n * 120);
    if (s_scene.view == VEK_BATTLE_EDGES) heading = (uint16_t)(n * 40);
    for (uint16_t slot = 0; slot < VEK_OBJECT_SLOTS; slot++) {
        VekObject& o = objects[slot];
        o.pos[1] += 40 * n;
        o.roll = (uint16_t)(o.roll + 900 * n);
        o.matrixdirty = 1, o.dirdirty = 1;
    }
    fview_newcalcview(0, pitch, heading, 0, 0, 0, nullptr);
    lightflag = 1;
    VekClassicPicture_Draw();
}

// Returns the scene's own vector, which later frames and openings overwrite; copy it to keep a
// picture. Either size pointer may be null.
const std::vector<uint8_t>& VekBattleScene_Pixels(int32_t* width, int32_t* height)
{
    if (width) *width = s_scene.width;
    if (height) *height = s_scene.height;
    return s_scene.pixels;
}

// Entries 252 to 255 become greys 30, 40, 50 and 60, within the 6-bit limit of 63. Entry 251 is
// the near-black blue matching the deepspacecolor that Open sets.
std::vector<uint8_t> VekBattleScene_Palette(void)
{
    std::vector<uint8_t> p = vekmodelview_palette();
    // Stars and empty space.
    for (int i = 252; i < 256; i++) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = (uint8_t)(30 + 10 * (i - 252));
    p[3 * 251] = 0, p[3 * 251 + 1] = 0, p[3 * 251 + 2] = 8;
    return p;
}

// The counters are read from globals at the time of the call, so call it before another picture is
// drawn. Text beyond 319 characters is cut off.
std::string VekBattleScene_Report(void)
{
    const VekClassicPictureStats& s = vek_picturestats;
    char line[320];
    snprintf(line, sizeof line,
             "frame %d: craft %d projectiles %d simple %d statics %d streaks %d culled %d bitmaps %d "
             "polygon ids %u flat ids %u headers %u records %u dropped faces %u bitmaps %u bad shapes %u",
             s_scene.frame, s.craft, s.projectiles, s.simple, s.statics, s.streaks, s.culled, s.bitmaps,
             (unsigned)objectnum, s.flats, s.headers, s.records, s.dropped_faces, s.dropped_bitmaps, s.bad_shapes);
    return line;
}

// Does nothing when no scene is open, so a repeated call is harmless.
void VekBattleScene_Close(void)
{
    Scene& sc = s_scene;
    if (!sc.open) return;
    // Several globals are cleared only if they still point into this scene, which leaves a buffer
    // selected by other code in place.
    if (buffer_ptr == sc.buffer.data()) logbuf2_selectbuffer(nullptr);
    if (flightbuf_big_handle) xmemhdl_Free_Handle(flightbuf_big_handle);
    if (flightbuf_small_handle) xmemhdl_Free_Handle(flightbuf_small_handle);
    flightbuf_big_handle = flightbuf_small_handle = 0;
    if (xtransdataptr == sc.data.data()) xtransdataptr = nullptr;
    vesa_buff_gbl = nullptr;
    if (vgapointer == sc.pixels.data()) vgapointer = nullptr;
    if (xtrans2_videobaseptr == sc.pixels.data()) xtrans2_videobaseptr = nullptr;
    for (RavikHandle h : sc.handles) xmemhdl_Free_Handle(h);
    sc.handles.clear();
    memcpy(objects, sc.saved->objects, sizeof objects);
    memcpy(crafts, sc.saved->crafts, sizeof crafts);
    memcpy(staticobjects, sc.saved->statics, sizeof staticobjects);
    // Replaces the entries that still name the shape handles freed above.
    memcpy(species_table, sc.saved->species, sizeof species_table);
    memcpy(&camera, &sc.saved->camera, sizeof camera);
    memcpy(stars, sc.saved->stars, sizeof stars);
    delete sc.saved;
    sc.saved = nullptr;
    xtrans2_reset();
    drawpol_reset();
    draw_reset();
    rotscale_reset();
    sc.open = false;
}
