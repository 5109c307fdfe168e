#include "game/render/anim.h"

#include "game/cockpit/user.h"
#include "game/flight/create_debris.h"
#include "game/flight/gate.h"
#include "game/flight/math2.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/draw.h"
#include "game/render/drawpol.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rotscale.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"
#include "game/flight/collide.h"
#include "game/render/vek_billboard_capture.h"
#include "services/vek_profile.h"
#include "game/vek_game_vek98.h"
#include "assets/vek_model_api.h"
#include "game/cockpit/msg.h"
#include "game/flight/create.h"
#include "game/flight/modelmesh.h"
#include <climits>
#include <cmath>
#include <cstdlib>

VekBitmapDrawItem drawitems[ANIM_MAX_BITMAPS];
int16_t numbitmaps;
uint8_t curgenus;
const uint16_t* animptr;
uint16_t animindex;
uint32_t anim_bitmapsdrawn, anim_bitmapsdropped;

const uint16_t debrischunk1[] = {0xFFFE, 0xFF00, 0xB700, 0xB701, 0xB702, 0xB703, 0xB704, 0xB705, 0xFF02};
const uint16_t debrischunk2[] = {0xFFFE, 0xFF00, 0xB780, 0xB781, 0xB782, 0xB783,
                                 0xB784, 0xB785, 0xB786, 0xB787, 0xFF02};
const uint16_t debrischunk3[] = {0xFFFE, 0xFF00, 0xB800, 0xB801, 0xB802, 0xB803,
                                 0xB804, 0xB805, 0xB806, 0xB807, 0xFF02};
const uint16_t debrischunk4[] = {0xFFFE, 0xFF00, 0xB880, 0xB881, 0xB882, 0xB883, 0xB884, 0xB885, 0xFF02};
const uint16_t bigexplo2[] = {0xFFFE, 0xFF00, 0xC000, 0xC001, 0xC002, 0xC003, 0xC004,
                              0xC005, 0xC006, 0xC007, 0xC008, 0xC009, 0xFFFF};
// Three lists in one: the spark frame of loose components (index 2), the bolts from
// index 8 and the blasts from index 16.
const uint16_t sparks2[ANIM_SPARK_CODES] = {
    0xFFFE, 0xFF00, 0xC200, 0xC201, 0xC202, 0xC203, 0xC204, 0xFFFF,                          // 0
    0xFFFE, 0xFF00, 0xC180, 0xC181, 0xC182, 0xC183, 0xFFFF, 0xFFFF,                          // 8
    0xFFFE, 0xFF00, 0xBF80, 0xBF81, 0xBF82, 0xBF83, 0xBF84, 0xBF85, 0xBF86, 0xBF86, 0xBF87,  // 16
    0xBF88, 0xFFFF,
};
const uint16_t emberlist1[] = {0xC280, 0xFF00};
const uint16_t emberlist2[] = {0xC300, 0xFF00};

namespace {

constexpr int32_t STATIC_BASE = 0x3800, LARGE_MARK = 0x7000, SPECIES_LOOSE = 89;

// The list code at an index of a list; past the end of sparks2 an end code. Other lists
// end with an end, jump or restart code before any index the steps reach.
uint16_t list_code(const uint16_t* list, uint32_t index)
{
    if (list >= sparks2 && list < sparks2 + ANIM_SPARK_CODES) {
        index += (uint32_t)(list - sparks2);
        return index < ANIM_SPARK_CODES ? sparks2[index] : 0xFFFF;
    }
    return list[index];
}

// The animation list of a species: the species table's pointer when set, else the list
// of this module that the species uses.
const uint16_t* species_list(uint8_t species)
{
    if (species >= VEK_SPECIES_COUNT) return nullptr;
    if (species_table[species].frames) return species_table[species].frames;
    switch (species) {
    case 110: return debrischunk1;
    case 111: return debrischunk2;
    case 112: return debrischunk3;
    case 113: return debrischunk4;
    case 128: return bigexplo2;
    case 131:
    case 132: return sparks2 + 8;
    case 127:
    case 129:
    case 130: return sparks2 + 16;
    case 133: return emberlist1;
    case 134: return emberlist2;
    case 136: return lightning;
    default: return nullptr;
    }
}

// The next index after applying the code at `index + 1`, and whether the thing ends.
uint16_t step_index(const uint16_t* list, uint16_t index, bool* ends)
{
    uint16_t next = (uint16_t)(index + 1);
    uint16_t code = list_code(list, next);
    *ends = false;
    if (code >= 0xFF00 && code <= 0xFFFC) return (uint16_t)(code - 0xFF00);
    if (code == 0xFFFD) return 0;
    if (code == 0xFFFF) *ends = true;
    return next;
}

void remove_object(uint16_t slot)
{
    if (slot < VEK_OBJECT_SLOTS) objects[slot].species = 0;
}

// Scale base from an object's scale byte.
uint16_t scale_base(uint8_t s)
{
    if (s == 0) return 256;
    return (uint16_t)(64 * s + (s > 3 ? 256 : 0));
}

void list_bitmap(uint16_t slot, uint16_t code, uint8_t scale_byte)
{
    if (objecteyez < 0) return;
    int32_t x = transfm2_getscreenx(objecteyex, (uint32_t)objecteyez);
    int32_t y = transfm2_getscreeny(objecteyey, (uint32_t)objecteyez);
    if (x < -65536 || x > 65535 || y < -65536 || y > 65535) return;
    uint16_t base = scale_base(scale_byte);
    uint16_t angle = anim_billboardangle();
    anim_add_bitmap_draw(parentobject, code, base, (int16_t)x, (int16_t)(pixelsdeep - y), objecteyez, angle);
    VekBillboardCapture_Flight(slot, code, objecteyez, base, angle);
}

void draw_component(uint8_t species, uint16_t component, uint8_t marking)
{
    uint8_t* shape = shipimageptr;
    if (!draw_Lockshipfileptrs(species)) return;
    shape = shipimageptr;
    uint8_t* block = draw_getcomponentptr(shape, component);
    if (!block) return;
    solidindex = component;
    uint8_t* detail = draw_getcompdetailptr(componentblockptr, objecteyez);
    if (!detail) return;
    int16_t keep = drawmarkingsflag;
    bool markings = species == 17 && componentblockptr[VEKSHIP_BLOCK_KIND] == 2;
    if (markings) drawmarkingsflag = marking == 0 ? 1 : 0;
    uint32_t size = draw_shipsize();
    uint32_t at = (uint32_t)(detail - shipimageptr);
    if (at < size) drawpol_drawpolyobject(detail, size - at, objecteyex, objecteyey, objecteyez);
    if (markings) drawmarkingsflag = keep;
}

// World position of a billboard's owner; false when the owner names nothing.
bool owner_position(uint16_t owner, int32_t* pos)
{
    if (owner >= STATIC_BASE && owner < STATIC_BASE + VEK_STATIC_SLOTS) {
        const VekStaticObject& s = staticobjects[owner - STATIC_BASE];
        for (int i = 0; i < 3; i++) pos[i] = (int32_t)s.pos[i] * 256;
        return true;
    }
    if (owner >= LARGE_MARK && owner < LARGE_MARK + VEK_OBJECT_SLOTS) owner = (uint16_t)(owner - LARGE_MARK);
    if (owner >= VEK_OBJECT_SLOTS) return false;
    for (int i = 0; i < 3; i++) pos[i] = objects[owner].pos[i];
    return true;
}

}  // namespace

uint16_t anim_billboardangle(void)
{
    int32_t a3 = rotworldeyeA3 < 0 ? -rotworldeyeA3 : rotworldeyeA3;
    int32_t b3 = rotworldeyeB3 < 0 ? -rotworldeyeB3 : rotworldeyeB3;
    int32_t p = a3 < b3 ? rotworldeyeA1 : rotworldeyeB1;
    int32_t q = a3 < b3 ? rotworldeyeA2 : rotworldeyeB2;
    if (p >= 0) return (uint16_t)(0u - trig2_arctan(q, p));
    return trig2_arctan(q, -p);
}

void anim_add_bitmap_draw(uint16_t owner, uint16_t code, uint16_t scale, int16_t x, int16_t y, int32_t z,
                          uint16_t angle)
{
    if (numbitmaps < 0 || numbitmaps >= ANIM_MAX_BITMAPS) return;
    drawitems[numbitmaps++] = {owner, code, scale, x, y, z, (int16_t)angle};
}

namespace {

// A component of the object's shape: classic (the species' shape and marking) or VEK98
// (a mesh of the object's model).
void draw_part(uint16_t slot, bool vek98, uint8_t species, uint16_t component)
{
    if (vek98) {
        solidindex = component;
        VekGameVek98_DrawObjectMesh(&objects[slot], component);
        return;
    }
    draw_component(species, component, objects[slot].spare_57);
}

void draw_very_simple(uint16_t slot, bool vek98)
{
    if (slot >= VEK_OBJECT_SLOTS) return;
    const VekObject& o = objects[slot];
    parentobject = slot;
    curgenus = o.genus;
    animptr = species_list(o.species);
    uint16_t code;
    if (o.species == SPECIES_LOOSE) {
        draw_part(slot, vek98, o.origin_species, (uint16_t)(o.anim_frame / 2));
        // A spark index past the list draws no spark.
        if (o.anim_kind >= ANIM_SPARK_CODES) return;
        code = sparks2[o.anim_kind];
    } else {
        if (!animptr) return;
        animindex = o.anim_frame;
        code = list_code(animptr, animindex);
        if (code < 0x8000) {
            draw_part(slot, vek98, o.species, code);
            return;
        }
    }
    if (code >= 0x8000 && code <= 0xFEFF) list_bitmap(slot, code, o.explosion_size);
}

}  // namespace

void anim_drawverysimpleobject(uint16_t slot) { draw_very_simple(slot, false); }

void anim_drawverysimpleobject_vek98(uint16_t slot) { draw_very_simple(slot, true); }

const uint8_t* anim_bitmapimage(uint16_t code, uint32_t* size)
{
    *size = 0;
    if (code < 0x8000 || code > 0xFEFF) return nullptr;
    return rotscale_speciesimage((uint32_t)(code >> 7) & 0xFF, code & 0x7Fu, size);
}

void anim_draw_bitmap(const VekBitmapDrawItem* e)
{
    reverseflag = 1;
    parentobject = e->owner;
    int32_t pos[3];
    if (!owner_position(e->owner, pos)) {
        anim_bitmapsdropped++;
        return;
    }
    worldx = (int32_t)((uint32_t)pos[0] - (uint32_t)camera.eye[0]);
    worldy = (int32_t)((uint32_t)pos[1] - (uint32_t)camera.eye[1]);
    worldz = (int32_t)((uint32_t)pos[2] - (uint32_t)camera.eye[2]);
    if (VekProfile_UsesVek98Logic()) objecteyez = e->z;
    uint8_t species = (uint8_t)(e->code >> 7);
    uint16_t scale = rotscale_calcscale(e->z, species_table[species].size, e->scale);
    uint32_t size;
    const uint8_t* image = anim_bitmapimage(e->code, &size);
    if (!image) {
        anim_bitmapsdropped++;
        return;
    }
    rotscale_drawimage((uint16_t)e->angle, e->x, e->y, scale, image, size);
    if (rotscale_stats.bad) anim_bitmapsdropped++;
    else anim_bitmapsdrawn++;
}

namespace {

void sort_and_draw(void)
{
    int32_t n = numbitmaps < 0 ? 0 : numbitmaps > ANIM_MAX_BITMAPS ? (int32_t)ANIM_MAX_BITMAPS : numbitmaps;
    bool swapped = true;
    while (n > 0) {
        if (swapped) {
            swapped = false;
            for (int32_t i = 0; i + 1 < n; i++) {
                if (drawitems[i].z > drawitems[i + 1].z) {
                    VekBitmapDrawItem t = drawitems[i];
                    drawitems[i] = drawitems[i + 1];
                    drawitems[i + 1] = t;
                    swapped = true;
                }
            }
        }
        anim_draw_bitmap(&drawitems[n - 1]);
        n--;
    }
    numbitmaps = 0;
}

}  // namespace

void anim_sort_and_draw_bitmaps(void)
{
    sort_and_draw();
    user_targetonscreen(currenttarget);
}

void anim_sort_and_draw_bitmaps_vek98(uint16_t target_boxes)
{
    sort_and_draw();
    if (target_boxes) user_targetonscreen_vek98(currenttarget, currenttargetcomp, 59);
}

void anim_updateanimstate(uint16_t handle)
{
    if (!animptr) return;
    bool ends;
    animindex = step_index(animptr, animindex, &ends);
    if (handle >= STATIC_BASE && handle < STATIC_BASE + VEK_STATIC_SLOTS) {
        VekStaticObject& s = staticobjects[handle - STATIC_BASE];
        if (ends) s.species = 0;
        s.draw_state = (uint8_t)animindex;
        return;
    }
    if (handle >= VEK_OBJECT_SLOTS) return;
    if (ends) remove_object(handle);
    objects[handle].anim_frame = (uint8_t)animindex;
}

namespace {

// The parts of a craft's shape or model the animation step reads: the component count,
// each component's type and centre z and its hinge (pivot and in-plane axes).
struct CraftShape {
    bool vek98;
    uint8_t species;
    int32_t count;
};

bool craft_shape(uint8_t species, CraftShape* cs)
{
    cs->species = species;
    cs->vek98 = VekProfile_UsesVek98Logic();
    if (cs->vek98) {
        cs->count = modelmesh_getobjecttypemeshcount(species);
        return true;
    }
    if (!draw_Lockshipfileptrs(species)) return false;
    cs->count = shipimageptr[VEKSHIP_COMPONENTS];
    return true;
}

// The classic shape's component block in componentblockptr; the shape is locked again
// first, since the break-up of a craft may lock other shapes.
bool classic_block(const CraftShape& cs, int32_t j)
{
    return draw_Lockshipfileptrs(cs.species) && draw_getcomponentptr(shipimageptr, j);
}

// The component's type, or -1 when its block leaves the shape. Classic shapes keep the
// block's kind; componentblockptr is left at the component.
int32_t component_type(const CraftShape& cs, int32_t j)
{
    if (cs.vek98) return modelmesh_getobjecttypemeshtype(cs.species, j);
    if (!classic_block(cs, j)) return -1;
    return componentblockptr[0] | componentblockptr[1] << 8;
}

int32_t component_centre_z(const CraftShape& cs, int32_t j)
{
    if (cs.vek98) return modelmesh_getcenterz(cs.species, j);
    if (!classic_block(cs, j)) return 0;
    return (int16_t)(componentblockptr[VEKSHIP_BLOCK_CENTRE + 4] | componentblockptr[VEKSHIP_BLOCK_CENTRE + 5] << 8);
}

// A model float truncated towards zero into 32 bits (NaN 0, beyond the range clamped).
int32_t trunc_i32(float f)
{
    if (!(f == f)) return 0;
    if (f >= 2147483520.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return (int32_t)f;
}

// The hinge angle a turret needs to face a point given in the craft's model axes: the
// pivot is taken off, the rest is put in the hinge's axes and the angle of its two
// in-plane components becomes the angle byte. A classic hinge record holds only the
// pivot (halved) and the turning axis; its in-plane axes are the two model axes that
// follow the axis nearest to it (x -> y, z; y -> z, x; z -> x, y). A model's rotation
// data holds both in-plane axes. False when the component has no hinge.
bool aim_hinge(const CraftShape& cs, int32_t j, const int64_t m[3], uint8_t* angle)
{
    int64_t u, v;
    if (cs.vek98) {
        // The model's rotation data as the model queries read it: pivot and axes (1.15,
        // already scaled) truncated to integers, the pivot's y turned over; integer
        // arithmetic from there, so every build computes the same angle.
        const VekModelRotScale* r = modelmesh_getrotscaledata(cs.species, j);
        if (!r) return false;
        int64_t a[3], b[3];
        for (int i = 0; i < 3; i++) a[i] = trunc_i32(r->second[i]), b[i] = trunc_i32(r->third[i]);
        const int64_t p[3] = {m[0] - trunc_i32(r->pivot[0]), m[1] + trunc_i32(r->pivot[1]), m[2] - trunc_i32(r->pivot[2])};
        u = (p[0] * a[0] + p[1] * a[1] + p[2] * a[2]) >> 15;
        v = (p[0] * b[0] + p[1] * b[1] + p[2] * b[2]) >> 15;
    } else {
        if (!classic_block(cs, j)) return false;
        uint32_t at = (uint32_t)(componentblockptr - shipimageptr);
        uint32_t hinge = (uint32_t)(componentblockptr[VEKSHIP_BLOCK_HINGE] | componentblockptr[VEKSHIP_BLOCK_HINGE + 1] << 8);
        if (hinge == 0 || (uint64_t)at + hinge + VEKSHIP_HINGE > draw_shipsize()) return false;
        const uint8_t* h = componentblockptr + hinge;
        int64_t p[3];
        int32_t k[3], big = 0;
        for (int i = 0; i < 3; i++) {
            p[i] = m[i] - ((int16_t)(h[2 * i] | h[2 * i + 1] << 8) >> 1);
            k[i] = (int16_t)(h[6 + 2 * i] | h[7 + 2 * i] << 8);
            if (std::abs(k[i]) > std::abs(k[big])) big = i;
        }
        u = p[(big + 1) % 3];
        v = p[(big + 2) % 3];
    }
    // Keep the pair within 32 bits, their ratio unchanged.
    while (u > INT32_MAX || u < -INT32_MAX || v > INT32_MAX || v < -INT32_MAX) u /= 2, v /= 2;
    *angle = (uint8_t)(trig2_arctan((int32_t)v, (int32_t)u) >> 8);
    return true;
}

// An idle sweep: +4 while the byte is odd, -4 while even; a random value at or below
// `reverse` flips the lowest bit, turning the sweep round.
void sweep(uint8_t* angle, uint16_t reverse)
{
    *angle = (uint8_t)(*angle & 1 ? *angle + 4 : *angle - 4);
    if (math2_getrandom() <= reverse) *angle ^= 1;
}

// The turrets: idle ones sweep, ones with a target turn towards it.
void craft_turrets(uint16_t slot, const CraftShape& cs)
{
    VekObject& o = objects[slot];
    VekCraft& c = crafts[slot];
    if (c.spec >= VEK_SPEC_COUNT) return;
    int32_t n = c.laser_hardpoints > 16 ? 16 : c.laser_hardpoints;
    for (int32_t h = 0; h < n; h++) {
        if (c.hardpoints[h].weapon != 2) continue;
        uint8_t comp = spec_data[c.spec].hardpoints[h].component;
        if (comp >= 40 || comp >= cs.count || c.component_budget[comp] == 0) continue;
        if (component_type(cs, comp) != 21) continue;
        uint16_t target = c.hardpoints[h].link;
        if (target == 0xFFFF) {
            sweep(&c.component_angle[comp], 1535);
            continue;
        }
        create_getworldposition(target, 0);
        int64_t d[3] = {(int64_t)worldlocx - o.pos[0], (int64_t)worldlocy - o.pos[1], (int64_t)worldlocz - o.pos[2]};
        if (o.matrixdirty) {
            fview_calcrotatemove(o.pitch, o.heading, &o);
            fview_calcrotateorient(o.roll, 0, &o);
        }
        // Model axes: x right, y forward, z up (the cache holds forward, right, up).
        const int16_t* r = o.matrix;
        int64_t m[3] = {(d[0] * r[3] + d[1] * r[4] + d[2] * r[5]) >> 15, (d[0] * r[0] + d[1] * r[1] + d[2] * r[2]) >> 15,
                        (d[0] * r[6] + d[1] * r[7] + d[2] * r[8]) >> 15};
        uint8_t angle;
        if (aim_hinge(cs, comp, m, &angle)) c.component_angle[comp] = angle;
    }
}

// A folding wing panel's step: true when it moved.
bool wing_panel(const CraftShape& cs, int32_t j, uint8_t species, uint8_t flags, uint8_t* angle)
{
    if (flags & 2) {
        if (species == 1) {
            uint8_t limit = component_centre_z(cs, j) < 0 ? 8 : 12;
            if (*angle >= limit) return false;
            *angle = (uint8_t)(*angle + 1);
            return true;
        }
        if (species == 4 && *angle <= 63) {
            *angle = (uint8_t)(*angle + 3);
            return true;
        }
        return false;
    }
    if (*angle == 0 || (species != 1 && species != 4)) return false;
    *angle = (uint8_t)(species == 1 ? *angle - 1 : *angle - 3);
    return true;
}

// One craft's parts for one animation step: turrets, lightning, the break-up of a
// destroyed craft, sweeping components and folding wing panels.
void craft_parts(uint16_t slot)
{
    VekObject& o = objects[slot];
    VekCraft& c = crafts[slot];
    CraftShape cs;
    if (!craft_shape(o.species, &cs)) return;
    bool working = c.systems != 0 && c.plan > 2;
    if (working) craft_turrets(slot, cs);
    int32_t count = cs.count;
    bool moved = false;
    for (int32_t j = 0; j < count; j++) {
        int32_t type = component_type(cs, j);
        if (type < 0) break;
        if (type == 3 && count < 40) {
            bool ends;
            uint16_t next = step_index(lightning, c.component_state[count], &ends);
            if (next < DRAW_LIGHTNING_STATES) c.component_state[count] = (uint8_t)next;
            if (ends) remove_object(slot);
        }
        if (c.state == 3) {
            if (species_table[o.species].size <= 1400) {
                create_blowoffcomponent(slot, 0);
                if (math2_getrandom() < 6144) create_createember(slot);
            } else {
                starship_createstarshipexplo(slot, 0);
                j += 3;
                if (j >= count) break;
                type = component_type(cs, j);
                if (type < 0) break;
            }
        }
        if (j >= 40) continue;
        if (working && ((type >= 11 && type <= 13) || (type >= 23 && type <= 25))) sweep(&c.component_angle[j], 511);
        if (type == 20 && (c.wing_panels & 1))
            moved |= wing_panel(cs, j, o.species, c.wing_panels, &c.component_angle[j]);
    }
    if ((c.wing_panels & 1) && !moved) {
        c.wing_panels &= 2;
        argtable[0] = (c.wing_panels & 2) ? 92 : 91;
        msg_messageprintf(90);
    }
}

void step_objects(void)
{
    for (uint16_t slot = 0; slot < VEK_OBJECT_SLOTS; slot++) {
        VekObject& o = objects[slot];
        if (o.species == 0) continue;
        if (o.genus == 11 || o.genus == 13) {
            curgenus = o.genus;
            animptr = species_list(o.species);
            if (o.species == SPECIES_LOOSE) {
                o.anim_kind = 0;
                if (math2_getrandom() <= 2047) create_createember(slot);
                continue;
            }
            if (!animptr) continue;
            animindex = o.anim_frame;
            anim_updateanimstate(slot);
        } else if (o.genus <= 5 && slot < VEK_CRAFT_SLOTS) {
            craft_parts(slot);
        }
    }
}

}  // namespace

void anim_updateanimation(void)
{
    if (mission.training) gate_updategateanimations();
    if (timers[3] != 0) return;
    timers[3] = 29;
    step_objects();
    for (uint16_t k = 0; k < VEK_STATIC_SLOTS; k++) {
        VekStaticObject& s = staticobjects[k];
        if (s.species == 0) continue;
        animptr = species_list(s.species);
        if (!animptr) continue;
        animindex = s.draw_state;
        anim_updateanimstate((uint16_t)(STATIC_BASE + k));
    }
}

void anim_reset(void)
{
    numbitmaps = 0;
    curgenus = 0;
    animptr = nullptr;
    animindex = 0;
    anim_bitmapsdrawn = anim_bitmapsdropped = 0;
}
