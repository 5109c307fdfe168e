/*
 * Draws objects built from components, and decides which of two overlapping objects is in front.
 * Drawing locks the species' shape, moves the camera into model axes, walks an order tree to list
 * the visible components, then picks a detail level for each and passes it to the polygon drawer.
 * The locked shape, the component list and the relative camera position are globals shared by
 * these steps, so a shape must be locked before its parts are read. The depth decision reuses the
 * same lock, hinge and detail code. A separate check walks a whole shape and reports the first
 * fault.
 */
#include "game/render/draw.h"

#include <cstdio>
#include <cstring>

#include "game/flight/create.h"
#include "game/flight/modelmesh.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_world.h"
#include "game/frontend/vek_frontend_globals.h"
#include "game/render/anim.h"
#include "game/render/drawpol.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rotscale.h"
#include "game/render/transfm2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"
#include "ravik/xmem.h"
#include "game/render/vek_billboard_capture.h"
#include "services/vek_profile.h"

// Start of the locked shape. It changes together with s_shipsize, since inside measures every
// pointer against this pair.
uint8_t* shipimageptr;
uint8_t* objectblockptr;
// Points at the first component block after a lock, but at one chosen block after
// draw_getcomponentptr.
uint8_t* componentblockptr;
// Component numbers in drawing order, written by tree_walk and read by draw_drawcraft.
uint16_t comp[DRAW_MAX_COMPONENTS];
uint16_t numberofcomp;
// Camera position along the model axes of the object being drawn, scaled down to 16 bits;
// relativeshift tells how that scale differs from the one of the tree's points.
int16_t relativex, relativey, relativez, relativeshift;
// Counts shapes or parts that could not be used; drawing goes on without them.
uint32_t draw_badshapes;

// Indexed by a craft's lightning state. add_lightning draws only ids from 0x8000 to 0xFEFF, so the
// first two entries and the last show nothing.
const uint16_t lightning[DRAW_LIGHTNING_STATES] = {
    0xFFFE, 0xFF00, 0xC380, 0xC381, 0xC382, 0xC383, 0xC384, 0xC385, 0xC386, 0xC387, 0xC388, 0xC389, 0xC400,
    0xC400, 0xC401, 0xC401, 0xC402, 0xC402, 0xC403, 0xC403, 0xC404, 0xC404, 0xC405, 0xC405, 0xFF0C,
};

namespace {

enum : uint32_t {
    // Bounds both the nodes visited and the recursion depth, so a tree whose offsets loop still
    // ends.
    MAX_TREE_VISITS = 256,
    MAX_DETAIL_LEVELS = 64,
    SPECIES_BLOWN_OFF = 89,
    SPECIES_MARKINGS_SWITCH = 17,
    COMPONENT_BYTES = 40,  // per-component bytes of a craft record
};

// Shape data is read byte by byte because its fields need not be aligned.
inline uint16_t u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline int16_t i16(const uint8_t* p) { return (int16_t)u16(p); }
inline int32_t i32(const uint8_t* p)
{
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// The locked shape's memory.
uint32_t s_shipsize;
// Shared by all levels of one tree_walk; draw_gettreeorder clears both before it starts.
uint32_t s_treevisits;
bool s_treebad;

bool inside(const uint8_t* p, uint32_t n)
{
    if (!shipimageptr || !p || p < shipimageptr) return false;
    // The offset is 64-bit so that adding the length cannot wrap past the size.
    uint64_t at = (uint64_t)(p - shipimageptr);
    return at + n <= s_shipsize;
}

uint8_t scale_of(const uint8_t* shape) { return shape[VEKSHIP_SCALE]; }
uint32_t component_count(const uint8_t* shape) { return shape[VEKSHIP_COMPONENTS]; }
uint32_t tree_count(const uint8_t* shape) { return shape[VEKSHIP_TREES]; }
// The component blocks follow the tree table directly, so their place depends on the number of
// trees.
uint32_t blocks_at(const uint8_t* shape) { return VEKSHIP_TREE_TABLE + VEKSHIP_TREE_ENTRY * tree_count(shape); }
uint32_t header_bytes(const uint8_t* shape) { return blocks_at(shape) + VEKSHIP_BLOCK * component_count(shape); }

// Lock of a species without touching the pointers: memory and size, or null.
uint8_t* species_memory(uint8_t species, uint32_t* size)
{
    *size = 0;
    if (species >= VEK_SPECIES_COUNT) return nullptr;
    RavikHandle h = (RavikHandle)species_table[species].shape_handle;
    if (h <= 0) return nullptr;
    uint8_t* mem = (uint8_t*)xmemhdl_Lock_Handle(h);
    uint32_t n = xmemhdl_Get_Handle_Size(h);
    // The size is compared first because header_bytes already reads the two counts from the
    // header.
    if (!mem || n < VEKSHIP_TREE_TABLE || header_bytes(mem) > n) return nullptr;
    *size = n;
    return mem;
}

// Locks the species' shape; false (pointers unchanged) when it gives no usable memory.
bool lock_ship(uint8_t species)
{
    uint32_t size = 0;
    uint8_t* mem = species_memory(species, &size);
    if (!mem) {
        // A species without a shape handle is not counted as bad; one whose handle gives no usable
        // memory is.
        if (species < VEK_SPECIES_COUNT && species_table[species].shape_handle) draw_badshapes++;
        return false;
    }
    shipimageptr = mem;
    objectblockptr = mem + 2;
    componentblockptr = mem + blocks_at(mem);
    s_shipsize = size;
    return true;
}

// The caller must have checked c against the component count.
const uint8_t* block_of(uint32_t c) { return shipimageptr + blocks_at(shipimageptr) + VEKSHIP_BLOCK * c; }

// Depth of a model point through the object-to-eye matrix's depth column, clamped.
int32_t clamped_depth(const uint8_t* centre)
{
    // With only z = 1000 and a depth element of 16384 the sum is 16384000, which gives a depth of
    // 250.
    int64_t sum = (int64_t)i16(centre) * rotworldeyeA3 + (int64_t)i16(centre + 2) * rotworldeyeB3 +
                  (int64_t)i16(centre + 4) * rotworldeyeC3;
    if (sum > 0x3FFFFFFF) return 0x3FFF;
    if (sum <= -0x40000000) return -0x3FFF;
    int32_t d = (int32_t)(sum >> 16);
    // The shift rounds down, so a sum just above the lower bound gives -0x4000 and needs this
    // second clamp.
    return d < -0x3FFF ? -0x3FFF : d;
}

int32_t add_wrap(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }

// The level-of-detail rule over a detail table with a face budget.
uint8_t* detail_choice(const uint8_t* table, int32_t d, int32_t budget)
{
    // Halving the distance keeps finer levels in use for longer. With levels at 100 and 500 a
    // distance of 180 normally picks the second, but at -1 it becomes 90 and picks the first.
    if (shipdetailvalue == -1) d >>= 1;
    const uint8_t* entry = table;
    for (uint32_t i = 0;; i++, entry += VEKSHIP_DETAIL_ENTRY) {
        if (i >= MAX_DETAIL_LEVELS || !inside(entry, VEKSHIP_DETAIL_ENTRY)) return nullptr;
        if (i32(entry) >= d) break;
    }
    // The offset counts from the entry itself, not from the start of the table.
    uint8_t* shape = (uint8_t*)entry + u16(entry + 4);
    if (!inside(shape, 5)) return nullptr;
    // The face budget applies only when shipdetailvalue is 1, and the last level is exempt because
    // nothing follows it.
    if (shipdetailvalue != 1 || i32(entry) == (int32_t)VEKSHIP_LAST_DISTANCE) return shape;
    bool line = shape[0] == 0x40 || shape[0] == 0x41;
    if (!line && (int32_t)shape[4] <= budget) return shape;
    // Moves on by one level only; that level is not measured against the budget again.
    const uint8_t* next = entry + VEKSHIP_DETAIL_ENTRY;
    if (!inside(next, VEKSHIP_DETAIL_ENTRY)) return nullptr;
    uint8_t* other = (uint8_t*)next + u16(next + 4);
    return inside(other, 5) ? other : nullptr;
}

bool grouped(const uint8_t* block) { return u16(block + VEKSHIP_BLOCK_GROUP) != 0; }

// A craft record's per-component bytes: blown-off (and, at the component count, the
// lightning state) and hinge angle. Components past the record's 40 have neither.
uint8_t craft_state_byte(uint16_t slot, uint32_t index)
{
    // 0 also means that the component is still in place, so objects without a craft record are
    // drawn whole.
    if (slot >= VEK_CRAFT_SLOTS || index >= COMPONENT_BYTES) return 0;
    return crafts[slot].component_state[index];
}

uint8_t craft_angle_byte(uint16_t slot, uint32_t index)
{
    if (slot >= VEK_CRAFT_SLOTS || index >= COMPONENT_BYTES) return 0;
    return crafts[slot].component_angle[index];
}

// Turns the component about its hinge for a craft; true when a turn was applied.
bool hinge_turn(uint16_t slot, uint32_t c, const uint8_t* block)
{
    uint16_t hinge = u16(block + VEKSHIP_BLOCK_HINGE);
    uint8_t angle = craft_angle_byte(slot, c);
    // A zero hinge offset means no hinge, so outside training its angle is ignored.
    if (hinge == 0 && !mission.training) angle = 0;
    if (angle == 0) return false;
    if (!mission.training && !inside(block + hinge, VEKSHIP_HINGE)) {
        draw_badshapes++;
        return false;
    }
    uint8_t g = scale_of(shipimageptr);
    fview_shapescale = g > 16 ? 16 : g;
    // The angle byte is in 1/256 of a turn: 64 becomes 0x4000, a quarter turn. After a true result
    // the caller has to call fview_restorerotation.
    fview_componentrotation((uint16_t)(angle * 256), block);
    return true;
}

// Starts an object: its draw id, no highlight, or the whole object highlighted as the
// current target when the beam holds it. Returns the current target to restore.
uint16_t begin_object(uint16_t id)
{
    uint16_t keep = currenttarget;
    highlightcolor = 0;
    parentobject = id;
    if (id == bluetarget) {
        highlightcolor = 1;
        currenttarget = id;
    }
    return keep;
}

// Screen angle of an object's lightning: from the object-to-eye row A or B.
uint16_t lightning_angle(void) { return anim_billboardangle(); }

// Adds one lightning billboard of a craft in the given state at the object's eye
// position.
void add_lightning(uint16_t slot, uint8_t state, uint16_t angle)
{
    if (state >= DRAW_LIGHTNING_STATES) return;
    uint16_t id = lightning[state];
    // Also filters out the table entries that stand for no bitmap.
    if (id < 0x8000 || id > 0xFEFF) return;
    int32_t x = transfm2_getscreenx(objecteyex, (uint32_t)objecteyez);
    int32_t y = transfm2_getscreeny(objecteyey, (uint32_t)objecteyez);
    if (x < -65536 || x > 65535 || y < -65536 || y > 65535) return;
    // Screen y is turned over against the window height, taken as an even number.
    anim_add_bitmap_draw(parentobject, id, 256, (int16_t)x, (int16_t)((pixelsdeep & ~1) - y), objecteyez, angle);
    // The species sits above the low 7 bits: 0xC380 less 0x8000 is 0x4380, which gives species
    // 135.
    uint32_t sp = (uint32_t)(id - 0x8000) >> 7;
    uint16_t size = sp < VEK_SPECIES_COUNT ? species_table[sp].size : 0;
    VekBillboardCapture_Lightning(slot, id, rotscale_calcscale(objecteyez, size, 256), size, angle);
}

// The highlight of component c: 2 when it is the targeted component or shares the
// targeted component's kind and group (group 2 and up, or 1 for kind 1).
void component_highlight(uint32_t c, const uint8_t* block, uint32_t count)
{
    // Value 2 belongs to one component and is cleared for the next; value 1 covers the whole
    // object and stays.
    if (highlightcolor == 2) highlightcolor = 0;
    if (highlightcolor == 1) return;
    if (c == currenttargetcomp) {
        highlightcolor = 2;
        return;
    }
    // The targeted number may not exist in this shape, and then there is no block to compare with.
    if (currenttargetcomp >= count) return;
    const uint8_t* t = block_of(currenttargetcomp);
    uint16_t kind = u16(block + VEKSHIP_BLOCK_KIND), group = u16(block + VEKSHIP_BLOCK_GROUP);
    if (kind != u16(t + VEKSHIP_BLOCK_KIND) || group != u16(t + VEKSHIP_BLOCK_GROUP)) return;
    if (group >= 2 || (group == 1 && kind == 1)) highlightcolor = 2;
}

// Visits the two children of a node in an order set by the side of its plane on which the camera
// lies, and appends the components at the leaves to comp. It recurses into the first child and
// loops on to the second. Any broken node sets s_treebad, which stops every level.
void tree_walk(const uint8_t* node, int depth)
{
    while (!s_treebad) {
        if (++s_treevisits > MAX_TREE_VISITS || depth > (int)MAX_TREE_VISITS || !inside(node, VEKSHIP_NODE)) {
            s_treebad = true;
            return;
        }
        int16_t first = i16(node + 12);
        // A zero at +12 marks a leaf, with the component number at +14. Otherwise both words are
        // signed offsets from this node.
        if (first == 0) {
            uint16_t c = u16(node + 14);
            if (c >= component_count(shipimageptr)) {
                s_treebad = true;
                return;
            }
            const uint8_t* block = block_of(c);
            int32_t d = objecteyez;
            if (grouped(block)) {
                d = add_wrap(d, clamped_depth(block + VEKSHIP_BLOCK_GROUP_CENTRE));
                if (shipdetailvalue == 1) {
                    const uint8_t* table = block + u16(block + VEKSHIP_BLOCK_DETAIL);
                    if (!inside(table, VEKSHIP_DETAIL_ENTRY)) {
                        s_treebad = true;
                        return;
                    }
                    // At this setting a grouped component whose first level is also its last is
                    // left out, as it has nothing simpler to fall back on.
                    if (i32(table) == (int32_t)VEKSHIP_LAST_DISTANCE) return;
                }
            }
            if (shipdetailvalue == -1) d >>= 1;
            // Components beyond their own maximum distance, or beyond the size of comp, are
            // dropped without marking the tree as bad.
            if (i32(block + VEKSHIP_BLOCK_MAX_DISTANCE) >= d && numberofcomp < DRAW_MAX_COMPONENTS)
                comp[numberofcomp++] = c;
            return;
        }
        int32_t cam[3] = {relativex, relativey, relativez};
        int32_t pt[3] = {i16(node + 6), i16(node + 8), i16(node + 10)};
        int32_t sh = relativeshift;
        // Brings camera and plane point to one scale by shifting down whichever is finer. Shifts
        // stop at 31 because a wider one is undefined for 32 bits.
        for (int i = 0; i < 3; i++) {
            if (sh < 0) cam[i] >>= (-sh > 31 ? 31 : -sh);
            if (sh > 0) pt[i] >>= (sh > 31 ? 31 : sh);
        }
        int64_t s = 0;
        // The sign of normal times (camera - point) is the camera's side; a camera exactly on the
        // plane counts as the positive side.
        for (int i = 0; i < 3; i++) s += (int64_t)i16(node + 2 * i) * (int16_t)(cam[i] - pt[i]);
        const uint8_t* a = node + first;
        const uint8_t* b = node + i16(node + 14);
        if (s >= 0) {
            tree_walk(a, depth + 1);
            node = b;
        } else {
            tree_walk(b, depth + 1);
            node = a;
        }
    }
}

// Saturated 1.15 dot product (plain bounds +-32766).
int32_t sat_dot(int32_t a1, int32_t a2, int32_t a3, int32_t b1, int32_t b2, int32_t b3)
{
    // In 1.15 form 0x4000 is a half, and a half times a half gives 0x2000, a quarter.
    int64_t sum = (int64_t)a1 * b1 + (int64_t)a2 * b2 + (int64_t)a3 * b3;
    if (sum > 0x3FFFFFFF) return 32766;
    if (sum < -0x3FFFFFFF) return -32766;
    return (int32_t)(sum >> 15);
}

}  // namespace

bool draw_Lockshapememory(uint8_t* shape, uint32_t size)
{
    // Makes the caller's own memory the locked shape. Nothing is copied, so it must stay valid
    // while it is locked; on false the earlier lock remains.
    if (!shape || size < VEKSHIP_TREE_TABLE || header_bytes(shape) > size) return false;
    shipimageptr = shape;
    objectblockptr = shape + 2;
    componentblockptr = shape + blocks_at(shape);
    s_shipsize = size;
    return true;
}

uint32_t draw_shipsize(void) { return shipimageptr ? s_shipsize : 0; }

// Returns the byte length of the tree table, so 0 means either that the lock failed or that the
// shape has no trees.
uint32_t draw_Lockshipfileptrs(uint8_t species)
{
    if (!lock_ship(species)) return 0;
    return VEKSHIP_TREE_ENTRY * tree_count(shipimageptr);
}

uint8_t* draw_getcomponentptr(uint8_t* shape, int32_t component)
{
    // Only the locked shape is accepted, because inside knows the bounds of no other.
    if (!shape || shape != shipimageptr || component < 0 || (uint32_t)component >= component_count(shape))
        return nullptr;
    uint8_t* block = shape + blocks_at(shape) + VEKSHIP_BLOCK * (uint32_t)component;
    uint8_t* table = block + u16(block + VEKSHIP_BLOCK_DETAIL);
    if (!inside(table, VEKSHIP_DETAIL_ENTRY)) return nullptr;
    // On success the chosen block becomes current, while the value returned is its detail table.
    componentblockptr = block;
    return table;
}

uint8_t* draw_getdetailptr(const uint8_t* detail, int32_t distance)
{
    return detail_choice(detail, distance, shipdetailpolycnt);
}

uint8_t* draw_getcompdetailptr(const uint8_t* block, int32_t distance)
{
    if (!inside(block, VEKSHIP_BLOCK)) return nullptr;
    bool g = grouped(block);
    // The level follows the depth of the component, or of its group when it has one, and not that
    // of the object's origin. Grouped components get a budget of 4 faces.
    int32_t d = add_wrap(distance, clamped_depth(block + (g ? VEKSHIP_BLOCK_GROUP_CENTRE : VEKSHIP_BLOCK_CENTRE)));
    return detail_choice(block + u16(block + VEKSHIP_BLOCK_DETAIL), d, g ? 4 : shipdetailpolycnt);
}

// Appends to comp without clearing numberofcomp, so the caller sets that to 0 first. When the tree
// turns out bad, the components found up to then remain and are still drawn.
void draw_gettreeorder(const uint8_t* node)
{
    if (!shipimageptr) return;
    s_treevisits = 0;
    s_treebad = false;
    tree_walk(node, 0);
    if (s_treebad) draw_badshapes++;
}

// Takes an object slot, or a static index counted from VEK_HANDLE_STATIC, through the whole path
// from lock to drawing. Inside the loop a break skips the drawing but still reaches the reset of
// the marking colours at the end.
void draw_drawcomplexobject(uint16_t id)
{
    uint8_t species;
    if (id < VEK_HANDLE_STATIC) {
        if (id >= VEK_OBJECT_SLOTS) return;
        species = objects[id].species;
        drawpol_setmarkingcolors(objects[id].model_variant);
    } else {
        uint32_t index = (uint32_t)(id - VEK_HANDLE_STATIC);
        species = index < VEK_STATIC_SLOTS ? staticobjects[index].species : 0;
    }
    do {
        // A shape that does not lock is not drawn: the previous species' shape must not
        // be drawn in its place.
        if (!lock_ship(species)) break;
        const uint8_t* shape = shipimageptr;
        if (objecteyez >= i32(shape + VEKSHIP_MAX_DISTANCE)) break;
        uint32_t n = tree_count(shape);
        if (n == 0) break;
        const uint8_t* entry = shape + VEKSHIP_TREE_TABLE;
        // Takes the first tree whose distance is below the object's depth, or the last tree when
        // none is.
        uint32_t pick = n - 1;
        for (uint32_t i = 0; i < n; i++)
            if (i32(entry + VEKSHIP_TREE_ENTRY * i + 2) < objecteyez) {
                pick = i;
                break;
            }
        entry += VEKSHIP_TREE_ENTRY * pick;
        const uint8_t* tree = entry + u16(entry) + 2;
        create_getworldposition(id, 0);
        // Unsigned arithmetic lets the differences wrap. They are doubled here, and relativeshift
        // takes that back with its -1.
        int32_t delta[3] = {(int32_t)(2u * ((uint32_t)camera.eye[0] - (uint32_t)worldlocx)),
                            (int32_t)(2u * ((uint32_t)camera.eye[1] - (uint32_t)worldlocy)),
                            (int32_t)(2u * ((uint32_t)camera.eye[2] - (uint32_t)worldlocz))};
        // Finds one shift for all three axes, so that the direction to the camera is kept. A high
        // word of 100 doubles to 200 and needs 8; 100 * 65536 shifted by 8 is 25600, which fits 16
        // bits.
        int32_t shift = 1;
        for (int i = 0; i < 3; i++) {
            int32_t hi = delta[i] >> 16;
            uint32_t twice = 2u * (uint32_t)(hi < 0 ? -hi : hi);
            while ((twice >> shift) != 0) shift++;
        }
        for (int i = 0; i < 3; i++) delta[i] >>= shift;
        relativex = (int16_t)sat_dot(craftS1, craftS2, craftS3, delta[0], delta[1], delta[2]);
        // The second model axis runs against the craftf row, hence the minus.
        relativey = (int16_t)-sat_dot(craftf1, craftf2, craftf3, delta[0], delta[1], delta[2]);
        relativez = (int16_t)sat_dot(craftU1, craftU2, craftU3, delta[0], delta[1], delta[2]);
        relativeshift = (int16_t)(shift - scale_of(shape) - 1);
        numberofcomp = 0;
        draw_gettreeorder(tree);
        draw_drawcraft(id, species);
    } while (false);
    if (id < VEK_HANDLE_STATIC) drawpol_setmarkingcolors(0);
}

// Draws the components listed in comp, in that order; the list must have been built for the same
// species. currenttarget is changed along the way and restored on each return.
void draw_drawcraft(uint16_t id, uint8_t species)
{
    uint16_t keeptarget = begin_object(id);
    if (!lock_ship(species)) {
        currenttarget = keeptarget;
        return;
    }
    uint8_t* shape = shipimageptr;
    uint32_t count = component_count(shape);
    if (scale_of(shape) == 2) {
        // Objects at scale 2 get ids from 0x7000 up: slot 5 becomes 0x7005, which class_of later
        // recognises as large.
        parentobject = (uint16_t)(parentobject + 0x7000);
        if (mission.training) currenttarget = (uint16_t)(currenttarget + 0x7000);
    }
    bool craft = id < VEK_CRAFT_SLOTS;
    bool angle_done = false;
    uint16_t angle = 0;
    for (uint32_t i = 0; i < numberofcomp && i < DRAW_MAX_COMPONENTS; i++) {
        uint32_t c = comp[i];
        if (c >= count) continue;
        solidindex = (uint16_t)c;
        const uint8_t* block = block_of(c);
        component_highlight(c, block, count);
        bool turned = false;
        if (craft) {
            // Tested before the hinge turn, so that skipping a blown-off component leaves no
            // rotation to undo.
            if (craft_state_byte(id, c)) continue;
            turned = hinge_turn(id, c, block);
        }
        int16_t keepmarkings = drawmarkingsflag;
        uint16_t kind = u16(block + VEKSHIP_BLOCK_KIND);
        if (species == SPECIES_MARKINGS_SWITCH && kind == 2) {
            bool allow = id < VEK_OBJECT_SLOTS && objects[id].spare_57 == 0;
            if (!allow) drawmarkingsflag = 0;
        }
        uint16_t componenttarget = currenttarget;
        // For a highlighted component a target id with bit 0x200 set is replaced by the object's
        // own id while its polygons are drawn; it is put back below.
        if (highlightcolor == 2 && currenttarget != 0xFFFF && (currenttarget & 0x200)) currenttarget = parentobject;
        int16_t keepbudget = shipdetailpolycnt;
        if (grouped(block)) shipdetailpolycnt = 4;
        uint8_t* poly = draw_getcompdetailptr(block, objecteyez);
        shipdetailpolycnt = keepbudget;
        if (poly) {
            // Tells the polygon drawer how many bytes remain from here to the end of the shape.
            uint32_t left = s_shipsize - (uint32_t)(poly - shape);
            drawpol_drawpolyobject(poly, left, objecteyex, objecteyey, objecteyez);
        } else {
            draw_badshapes++;
        }
        drawmarkingsflag = keepmarkings;
        currenttarget = componenttarget;
        if (turned) fview_restorerotation();
        if (craft && kind == 3) {
            if (!angle_done) {
                angle = lightning_angle();
                angle_done = true;
            }
            angle = (uint16_t)(angle + objects[id].roll);
            // The lightning state lies just after the component bytes. A shape with 40 or more
            // components has no room for it and uses state 0, which draws nothing.
            add_lightning(id, count < COMPONENT_BYTES ? craft_state_byte(id, count) : 0, angle);
        }
    }
    currenttarget = keeptarget;
}

// Draws no polygons itself: it goes through the species' meshes to set the highlight and to add
// lightning for type 3 meshes that are still in place. Unlike component_highlight it has no group
// rule.
void draw_drawcomplexobject_vek98(uint16_t id)
{
    if (id >= VEK_OBJECT_SLOTS) return;
    uint8_t species = objects[id].species;
    uint16_t keeptarget = begin_object(id);
    int32_t meshes = modelmesh_getobjecttypemeshcount(species);
    bool craft = id < VEK_CRAFT_SLOTS;
    uint8_t state = craft && meshes >= 0 ? craft_state_byte(id, (uint32_t)meshes) : 0;
    bool angle_done = false;
    uint16_t angle = 0;
    for (int32_t m = 0; m < meshes && m < (int32_t)DRAW_MAX_COMPONENTS; m++) {
        solidindex = (uint16_t)m;
        if (highlightcolor == 2) highlightcolor = 0;
        if (highlightcolor != 1 && (uint32_t)m == currenttargetcomp) highlightcolor = 2;
        if (!craft || modelmesh_getobjecttypemeshtype(species, m) != 3) continue;
        if (craft_state_byte(id, (uint32_t)m)) continue;
        if (!angle_done) {
            angle = lightning_angle();
            angle_done = true;
        }
        angle = (uint16_t)(angle + objects[id].roll);
        add_lightning(id, state, angle);
    }
    currenttarget = keeptarget;
}

// ---- Which of two overlapping objects is in front ----

namespace {

enum DrawClass { CLASS_SLOT, CLASS_LARGE, CLASS_BACKGROUND, CLASS_OTHER };

// One of the two overlapping faces with its owner. Positions are 64-bit so that their differences
// cannot overflow.
struct Surface {
    uint16_t object, id, component;
    uint8_t face;
    DrawClass cls;
    uint16_t slot;  // object slot of a slot or large slot; 0xFFFF otherwise
    uint8_t species;
    int64_t pos[3];
    uint32_t size;
};

// The high byte decides: 0x7005 is the large object in slot 5, 0x0005 the ordinary one in the same
// slot.
DrawClass class_of(uint16_t id)
{
    uint16_t high = id >> 8;
    if (id < 0x100) return CLASS_SLOT;
    if (high == 0x70) return CLASS_LARGE;
    if (high == 0x10 || high == 0x20 || high == 0x30 || high == 0x38 || high == 0x78) return CLASS_BACKGROUND;
    return CLASS_OTHER;
}

Surface surface(uint8_t face, uint16_t object, uint16_t id, uint16_t component)
{
    Surface s = {object, id, component, face, class_of(id), 0xFFFF, 0, {0, 0, 0}, 0};
    // Other classes keep slot 0xFFFF and a zero position and size, which later steps test for or
    // work with.
    if (s.cls != CLASS_SLOT && s.cls != CLASS_LARGE) return s;
    uint16_t slot = id & 0xFF;
    if (slot >= VEK_OBJECT_SLOTS) {
        s.cls = CLASS_OTHER;
        return s;
    }
    const VekObject& o = objects[slot];
    s.slot = slot;
    // A blown-off piece is measured by the species it came from.
    s.species = o.species == SPECIES_BLOWN_OFF ? o.origin_species : o.species;
    for (int i = 0; i < 3; i++) s.pos[i] = o.pos[i];
    s.size = s.species < VEK_SPECIES_COUNT ? species_table[s.species].size : 0;
    return s;
}

bool fragment(const Surface& s) { return s.slot != 0xFFFF && s.slot >= VEK_CRAFT_SLOTS; }

// A craft docked with the other surface: its attached-object word names the other, or
// it flies the boarding manoeuvre in its second phase with the other as its target.
bool docked(const Surface& c, const Surface& other)
{
    if (c.slot >= VEK_CRAFT_SLOTS) return false;
    const VekCraft& k = crafts[c.slot];
    if (k.partner == other.id || (other.slot != 0xFFFF && k.partner == other.slot)) return true;
    return k.maneuver == 18 && k.maneuver_stage == 2 && other.slot != 0xFFFF && k.target == other.slot;
}

int32_t narrow_sign(int64_t sum)
{
    // The shift rounds down, so small sums are not symmetric: 20000 gives 0 but -20000 gives -1.
    int32_t v = sum > 0x3FFFFFFF ? 32766 : sum < -0x3FFFFFFF ? -32766 : (int32_t)(sum >> 15);
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// Reads a header field without changing the locked shape. ok is only ever cleared, so one flag can
// serve several reads.
int32_t shape_i32(uint8_t species, uint32_t at, bool* ok)
{
    uint32_t size = 0;
    const uint8_t* mem = species_memory(species, &size);
    if (!mem) {
        *ok = false;
        return 0;
    }
    return i32(mem + at);
}

// The face test: the sides of R's face plane on which O and the camera lie. 1 when R is
// in front, 0 when O is, -1 when R's shape gives no usable face.
int32_t face_test(const Surface& r, const int16_t o[3], const int16_t k[3], int32_t s)
{
    if (r.slot == 0xFFFF || !lock_ship(r.species)) return -1;
    uint8_t* shape = shipimageptr;
    if (r.component >= component_count(shape)) return -1;
    VekObject* obj = &objects[r.slot];
    fview_newcalcrotate(obj->roll, obj->pitch, obj->heading, 0, obj);
    const uint8_t* block = block_of(r.component);
    bool turned = r.slot < VEK_CRAFT_SLOTS && hinge_turn(r.slot, r.component, block);
    int32_t depth = r.slot < VEK_CRAFT_SLOTS ? crafts[r.slot].eye[2] : 0;
    const uint8_t* poly = draw_getcompdetailptr(block, depth);
    int32_t result = -1;
    // Each failed test breaks out, so that the hinge turn is undone below in any case.
    do {
        if (!poly || poly[0] < 0x80 || poly[0] > 0x83) break;
        uint32_t left = s_shipsize - (uint32_t)(poly - shape);
        if (!drawpol_checkshape(poly, left, nullptr, 0)) break;
        uint32_t nv = poly[2], nf = poly[4];
        if (nf == 0) break;
        // A face number too high for this detail level falls back to the last face.
        uint32_t f = r.face < nf ? r.face : nf - 1;
        // With 6 faces and 8 vertices the vertices start at 5 + 6 + 12 = 23, the face records at
        // 23 + 96 = 119, and face 2 at 135.
        const uint8_t* vertices = poly + 5 + nf + 12;
        const uint8_t* rec = vertices + 12 * nv + 8 * f;
        const uint8_t* list = rec + i16(rec + 6);
        uint32_t v = (list[0] & 0x3F) == 2 ? list[3] : list[1];
        if (v >= nv) break;
        int32_t vc[3];
        bool good = true;
        for (int c = 0; c < 3 && good; c++) {
            uint32_t at = v;
            for (int step = 0;; step++) {
                uint16_t raw = u16(vertices + 6 * at + 2 * c);
                // A high byte of 0x7F means the coordinate is shared with an earlier vertex, half
                // the low byte back: 0x7F04 at vertex 5 reads vertex 3. The reference must point
                // backwards within the list, so the search ends.
                if ((raw >> 8) != 0x7F) {
                    vc[c] = (int16_t)raw >> (s > 31 ? 31 : s);
                    break;
                }
                uint32_t back = (raw & 0xFFu) >> 1;
                if (step >= 127 || back < 1 || back > at) {
                    good = false;
                    break;
                }
                at -= back;
            }
        }
        if (!good) break;
        const int16_t n[3] = {i16(rec), i16(rec + 2), i16(rec + 4)};
        int64_t so = 0, sk = 0;
        for (int c = 0; c < 3; c++) {
            so += (int64_t)n[c] * (int16_t)(o[c] - vc[c]);
            sk += (int64_t)n[c] * (int16_t)(k[c] - vc[c]);
        }
        // When the other object and the camera lie on opposite sides, R's face stands between them
        // and R is in front.
        result = narrow_sign(so) != narrow_sign(sk) ? 1 : 0;
    } while (false);
    if (turned) fview_restorerotation();
    return result;
}

}  // namespace

// Returns a or b, whichever is in front. One of the two serves as the reference: the docked one,
// else a large one, else the bigger one. Docked pairs are decided by a dock height where their
// dock data agree, and all others by the plane of the reference's face.
uint16_t draw_polydepthsort(uint8_t facea, uint16_t a, uint16_t drawida, uint16_t componenta, uint8_t faceb,
                            uint16_t b, uint16_t drawidb, uint16_t componentb)
{
    if (bpflightflag) return a;
    Surface sa = surface(facea, a, drawida, componenta);
    Surface sb = surface(faceb, b, drawidb, componentb);
    if (sa.cls == CLASS_BACKGROUND) return b;
    if (sb.cls == CLASS_BACKGROUND) return a;
    bool fa = fragment(sa), fb = fragment(sb);
    if (fa && fb) return b;
    // A fragment counts as size 0 so that the other object supplies the face.
    if (fa) sa.size = 0;
    if (fb) sb.size = 0;
    int32_t mode = 0;
    bool a_docked = docked(sa, sb), b_docked = docked(sb, sa);
    const Surface* r;
    if (a_docked) {
        mode = b_docked ? 2 : 1;
        r = b_docked ? &sb : &sa;
    } else if (b_docked) {
        mode = 2;
        r = &sb;
    } else if (sa.cls == CLASS_LARGE) {
        r = &sa;
    } else if (sb.size >= sa.size || sb.cls == CLASS_LARGE) {
        r = &sb;
    } else {
        r = &sa;
    }
    const Surface* o = r == &sa ? &sb : &sa;
    int64_t d[3], k[3];
    for (int i = 0; i < 3; i++) d[i] = o->pos[i] - r->pos[i], k[i] = (int64_t)camera.eye[i] - r->pos[i];
    // Finds the smallest shift that brings the offset below 16384 on each axis: 100000 needs 3,
    // since 2 leaves 25000 and 3 leaves 12500.
    int32_t n = 1;
    for (bool big = true; big && n < 40; ) {
        big = false;
        for (int i = 0; i < 3; i++) {
            int64_t h = d[i] >> n;
            if ((h < 0 ? -h : h) >> 14) big = true;
        }
        if (big) n++;
    }
    int16_t dv[3], kv[3];
    for (int i = 0; i < 3; i++) dv[i] = (int16_t)(d[i] >> n), kv[i] = (int16_t)(k[i] >> n);
    int16_t om[3] = {0, 0, 0}, km[3] = {0, 0, 0};
    if (r->slot != 0xFFFF) {
        const int16_t* m = objects[r->slot].matrix;
        // The same axis order and sign as relativex, relativey and relativez, so the results
        // compare directly with the shape's vertices.
        om[0] = (int16_t)sat_dot(m[3], m[4], m[5], dv[0], dv[1], dv[2]);
        om[1] = (int16_t)-sat_dot(m[0], m[1], m[2], dv[0], dv[1], dv[2]);
        om[2] = (int16_t)sat_dot(m[6], m[7], m[8], dv[0], dv[1], dv[2]);
        km[0] = (int16_t)sat_dot(m[3], m[4], m[5], kv[0], kv[1], kv[2]);
        km[1] = (int16_t)-sat_dot(m[0], m[1], m[2], kv[0], kv[1], kv[2]);
        km[2] = (int16_t)sat_dot(m[6], m[7], m[8], kv[0], kv[1], kv[2]);
    }
    // Vertices of ordinary objects take two more shifts than those of large ones: with n = 3 the
    // values are 4 and 2.
    int32_t s = n - 1 + (r->cls == CLASS_LARGE ? 0 : 2);
    if (mode != 0) {
        bool ok = true;
        int32_t odock2 = shape_i32(o->species, VEKSHIP_DOCK_SECOND, &ok);
        int32_t rdock1 = shape_i32(r->species, VEKSHIP_DOCK_FIRST, &ok);
        uint8_t ospec = spec_getspecnum(o->species), rspec = spec_getspecnum(r->species);
        if (ok && ospec < VEK_SPEC_COUNT && rspec < VEK_SPEC_COUNT && spec_data[ospec].max_pair[0] == (odock2 >> 17) &&
            spec_data[rspec].min_pair[0] == (rdock1 >> 17)) {
            // The dock height is compared with the camera's height in the reference's axes; a
            // camera below it sees the other object in front.
            int32_t height = (rdock1 >> 16) >> (s > 31 ? 31 : s);
            return height > km[2] ? o->object : r->object;
        }
    }
    int32_t t = face_test(*r, om, km, s);
    // Without a usable face the first object wins.
    if (t < 0) return a;
    return t ? r->object : o->object;
}

// ---- The species shape check ----

namespace {

// Returns false every time, so a check can report and leave in one statement. The text may be left
// out with a null pointer.
bool fail(char* why, uint32_t len, const char* text)
{
    if (why && len) snprintf(why, len, "%s", text);
    return false;
}

struct ShipCheck {
    const uint8_t* s;
    uint32_t size;
    uint32_t visits;
    char* why;
    uint32_t len;
    // The offset is signed because tree links may point backwards, even before the shape.
    bool has(int64_t at, uint32_t n) const { return at >= 0 && (uint64_t)at + n <= size; }
};

// Holds a tree to the limits of tree_walk but follows both children of every node, since either
// may come first at run time.
bool check_tree(ShipCheck& k, int64_t node, int depth)
{
    while (true) {
        if (++k.visits > MAX_TREE_VISITS || depth > (int)MAX_TREE_VISITS) return fail(k.why, k.len, "order tree too large or looping");
        if (!k.has(node, VEKSHIP_NODE)) return fail(k.why, k.len, "order-tree node outside the shape");
        const uint8_t* p = k.s + node;
        int16_t first = i16(p + 12);
        if (first == 0) {
            if (u16(p + 14) >= k.s[VEKSHIP_COMPONENTS]) return fail(k.why, k.len, "order-tree leaf names no component");
            return true;
        }
        if (!check_tree(k, node + first, depth + 1)) return false;
        node += i16(p + 14);
    }
}

}  // namespace

// Checks a whole shape from the header outwards, so that each count or offset is tested before the
// data it leads to is read. Stops at the first fault and leaves its text in why.
bool draw_checkshipshape(const uint8_t* s, uint32_t size, char* why, uint32_t len)
{
    if (!s || size < VEKSHIP_TREE_TABLE) return fail(why, len, "species shape shorter than its header");
    if (header_bytes(s) > size) return fail(why, len, "tree table or component blocks run past the shape");
    ShipCheck k = {s, size, 0, why, len};
    for (uint32_t t = 0; t < tree_count(s); t++) {
        int64_t entry = VEKSHIP_TREE_TABLE + VEKSHIP_TREE_ENTRY * t;
        // The visit limit applies to each tree on its own, as it does in draw_gettreeorder.
        k.visits = 0;
        if (!check_tree(k, entry + u16(s + entry) + 2, 0)) return false;
    }
    for (uint32_t c = 0; c < component_count(s); c++) {
        int64_t block = blocks_at(s) + VEKSHIP_BLOCK * c;
        int64_t entry = block + u16(s + block + VEKSHIP_BLOCK_DETAIL);
        for (uint32_t i = 0;; i++, entry += VEKSHIP_DETAIL_ENTRY) {
            // A detail table ends only at VEKSHIP_LAST_DISTANCE, so the entry limit catches one
            // that lacks it.
            if (i >= MAX_DETAIL_LEVELS || !k.has(entry, VEKSHIP_DETAIL_ENTRY))
                return fail(why, len, "detail table outside the shape or without its last entry");
            int64_t at = entry + u16(s + entry + 4);
            if (!k.has(at, 5)) return fail(why, len, "detail level outside the shape");
            char inner[96] = "";
            if (!drawpol_checkshape(s + at, size - (uint32_t)at, inner, sizeof inner)) {
                if (why && len) snprintf(why, len, "component %u level %u: %s", c, i, inner);
                return false;
            }
            if (i32(s + entry) == (int32_t)VEKSHIP_LAST_DISTANCE) break;
        }
        uint16_t hinge = u16(s + block + VEKSHIP_BLOCK_HINGE);
        if (hinge && !k.has(block + hinge, VEKSHIP_HINGE)) return fail(why, len, "hinge record outside the shape");
    }
    return true;
}

// Forgets the locked shape without freeing it, as the memory is not owned here.
void draw_reset(void)
{
    shipimageptr = objectblockptr = componentblockptr = nullptr;
    s_shipsize = 0;
    memset(comp, 0, sizeof comp);
    numberofcomp = 0;
    relativex = relativey = relativez = relativeshift = 0;
    draw_badshapes = 0;
}
