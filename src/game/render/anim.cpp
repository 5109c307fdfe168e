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
#include "remaster/vek_billboard_capture.h"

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

void anim_drawverysimpleobject(uint16_t slot)
{
    if (slot >= VEK_OBJECT_SLOTS) return;
    const VekObject& o = objects[slot];
    parentobject = slot;
    curgenus = o.genus;
    animptr = species_list(o.species);
    uint16_t code;
    if (o.species == SPECIES_LOOSE) {
        draw_component(o.origin_species, (uint16_t)(o.anim_frame / 2), o.spare_57);
        // A spark index past the list draws no spark.
        if (o.anim_kind >= ANIM_SPARK_CODES) return;
        code = sparks2[o.anim_kind];
    } else {
        if (!animptr) return;
        animindex = o.anim_frame;
        code = list_code(animptr, animindex);
        if (code < 0x8000) {
            draw_component(o.species, code, o.spare_57);
            return;
        }
    }
    if (code >= 0x8000 && code <= 0xFEFF) list_bitmap(slot, code, o.explosion_size);
}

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
    uint8_t species = (uint8_t)(e->code >> 7);
    uint16_t scale = rotscale_calcscale(e->z, species_table[species].size, e->scale);
    uint32_t size;
    const uint8_t* image = anim_bitmapimage(e->code, &size);
    if (!image) {
        anim_bitmapsdropped++;
        return;
    }
    rotscale_preparefastdraw((uint16_t)e->angle);
    rotscale_preparecolor(image, size);
    rotscale_rotatescaleimage(e->x, e->y, scale, image, size);
    if (rotscale_stats.bad) anim_bitmapsdropped++;
    else anim_bitmapsdrawn++;
}

void anim_sort_and_draw_bitmaps(void)
{
    int32_t n = numbitmaps < 0 ? 0 : numbitmaps > ANIM_MAX_BITMAPS ? ANIM_MAX_BITMAPS : numbitmaps;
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
    user_targetonscreen(currenttarget);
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

// One craft's parts for one animation step: lightning and the break-up of a destroyed
// craft.
void craft_parts(uint16_t slot)
{
    VekObject& o = objects[slot];
    VekCraft& c = crafts[slot];
    if (!draw_Lockshipfileptrs(o.species)) return;
    uint8_t* shape = shipimageptr;
    int32_t count = shipimageptr[VEKSHIP_COMPONENTS];
    for (int32_t j = 0; j < count; j++) {
        if (!draw_getcomponentptr(shape, j)) break;
        uint16_t kind = (uint16_t)(componentblockptr[0] | componentblockptr[1] << 8);
        if (kind == 3 && count < 40) {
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
            }
        }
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
