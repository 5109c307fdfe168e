/*
 * Renders the small 3D craft views of the training, combat and blueprint rooms by borrowing the
 * flight renderer. Opening the engine allocates buffers, creates one or two actors and loads
 * shapes; after that bpflight_user_Engine advances the motion and bpflight_draw_Engine paints it,
 * through either the VEK95 scan converter or the VEK98 scene renderer. Everything lasting sits in
 * s_bp, indexed by a slot number that is also the actor's id: 0 plays a recorded matrix, 1 and 2
 * show a single turning craft. The renderer's globals are shared with the flight, so drawing saves
 * and restores several of them, and closing releases the buffers.
 */
#include "game/frontend/bpflight.h"

#include "game/vek_game_shell.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "assets/vek_flight_assets.h"
#include "game/flight/fediskio.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_task.h"
#include "game/frontend/matrix.h"
#include "game/frontend/shellext.h"
#include "game/frontend/shipext.h"
#include "game/frontend/vek_frontend_globals.h"
#include "game/render/backdrp2.h"
#include "game/render/draw.h"
#include "game/render/drawpol.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/transfm2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "game/render/xtrans2.h"
#include "game/render/vek_camera.h"
#include "game/flight/vek_world.h"
#include "game/vek_game_vek98.h"
#include "ravik/xactcust.h"
#include "ravik/xactor.h"
#include "ravik/xbm.h"
#include "ravik/xcanvas.h"
#include "ravik/xdirty.h"
#include "ravik/xerror.h"
#include "ravik/xpaint.h"
#include "ravik/xpal.h"
#include "ravik/xrect.h"
#include "ravik/xres.h"
#include "ravik/xvesa.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Not const, because bpflight_swapbpmaterials exchanges it with the live table. While a VEK95
// preview is being drawn this array holds the live rows; at other times it holds the preview's own
// 45 rows of 16 bytes.
uint8_t bp_materialcolors[45][16] = {
    {0x40, 0x40, 0x41, 0x42, 0x42, 0x43, 0x44, 0x45, 0x45, 0x46, 0x47, 0x48, 0x48, 0x49, 0x4A, 0x4B},
    {0x50, 0x50, 0x51, 0x52, 0x52, 0x53, 0x54, 0x55, 0x55, 0x56, 0x57, 0x58, 0x58, 0x59, 0x5A, 0x5B},
    {0x60, 0x60, 0x61, 0x62, 0x62, 0x63, 0x64, 0x65, 0x65, 0x66, 0x67, 0x68, 0x68, 0x69, 0x6A, 0x6B},
    {0x70, 0x70, 0x71, 0x72, 0x72, 0x73, 0x74, 0x75, 0x75, 0x76, 0x77, 0x78, 0x78, 0x79, 0x7A, 0x7B},
    {0x44, 0x44, 0x45, 0x46, 0x46, 0x47, 0x48, 0x49, 0x49, 0x4A, 0x4B, 0x4C, 0x4C, 0x4D, 0x4E, 0x4F},
    {0x54, 0x54, 0x55, 0x56, 0x56, 0x57, 0x58, 0x59, 0x59, 0x5A, 0x5B, 0x5C, 0x5C, 0x5D, 0x5E, 0x5F},
    {0x64, 0x64, 0x65, 0x66, 0x66, 0x67, 0x68, 0x69, 0x69, 0x6A, 0x6B, 0x6C, 0x6C, 0x6D, 0x6E, 0x6F},
    {0x74, 0x74, 0x75, 0x76, 0x76, 0x77, 0x78, 0x79, 0x79, 0x7A, 0x7B, 0x7C, 0x7C, 0x7D, 0x7E, 0x7F},
    {0x48, 0x48, 0x49, 0x49, 0x4A, 0x4A, 0x4B, 0x4B, 0x4C, 0x4C, 0x4D, 0x4D, 0x4E, 0x4E, 0x4F, 0x4F},
    {0x58, 0x58, 0x59, 0x59, 0x5A, 0x5A, 0x5B, 0x5B, 0x5C, 0x5C, 0x5D, 0x5D, 0x5E, 0x5E, 0x5F, 0x5F},
    {0x68, 0x68, 0x69, 0x69, 0x6A, 0x6A, 0x6B, 0x6B, 0x6C, 0x6C, 0x6D, 0x6D, 0x6E, 0x6E, 0x6F, 0x6F},
    {0x78, 0x78, 0x79, 0x79, 0x7A, 0x7A, 0x7B, 0x7B, 0x7C, 0x7C, 0x7D, 0x7D, 0x7E, 0x7E, 0x7F, 0x7F},
    {0x80, 0x81, 0x82, 0x82, 0x83, 0x84, 0x85, 0x85, 0x86, 0x87, 0x88, 0x88, 0x89, 0x8A, 0x8B, 0x8B},
    {0x8C, 0x8D, 0x8E, 0x8E, 0x8F, 0x90, 0x91, 0x91, 0x92, 0x93, 0x94, 0x94, 0x95, 0x96, 0x97, 0x97},
    {0x98, 0x99, 0x9A, 0x9A, 0x9B, 0x9C, 0x9D, 0x9D, 0x9E, 0x9F, 0xA0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA3},
    {0xA4, 0xA5, 0xA6, 0xA6, 0xA7, 0xA8, 0xA9, 0xA9, 0xAA, 0xAB, 0xAC, 0xAC, 0xAD, 0xAE, 0xAF, 0xAF},
    {0xA4, 0xA6, 0xA8, 0xA9, 0xAA, 0xAA, 0xAB, 0xAB, 0xAC, 0xAC, 0xAD, 0xAD, 0xAE, 0xAE, 0xAF, 0xAF},
    {0x70, 0x70, 0x71, 0x72, 0x72, 0x73, 0x74, 0x75, 0x75, 0x76, 0x77, 0x78, 0x78, 0x79, 0x7A, 0x7B},
    {0x74, 0x74, 0x75, 0x76, 0x76, 0x77, 0x78, 0x79, 0x79, 0x7A, 0x7B, 0x7C, 0x7C, 0x7D, 0x7E, 0x7F},
    {0x78, 0x78, 0x79, 0x79, 0x7A, 0x7A, 0x7B, 0x7B, 0x7C, 0x7C, 0x7D, 0x7D, 0x7E, 0x7E, 0x7F, 0x7F},
    {0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8, 0xF8},
    {0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9, 0xF9},
    {0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA},
    {0x8C, 0x8C, 0x8D, 0x8D, 0x8E, 0x8E, 0x8F, 0x8F, 0x90, 0x90, 0x91, 0x91, 0x92, 0x92, 0x93, 0x93},
    {0x8F, 0x8F, 0x90, 0x90, 0x90, 0x91, 0x91, 0x91, 0x92, 0x92, 0x92, 0x93, 0x93, 0x93, 0x94, 0x94},
    {0x92, 0x92, 0x93, 0x93, 0x93, 0x94, 0x94, 0x94, 0x95, 0x95, 0x95, 0x96, 0x96, 0x96, 0x97, 0x97},
    {0x7B, 0x7B, 0x7C, 0x7C, 0x7C, 0x7D, 0x7D, 0x7D, 0x7E, 0x7E, 0x7E, 0x7E, 0x7F, 0x7F, 0x7F, 0x7F},
    {0x41, 0x41, 0x42, 0x43, 0x43, 0x44, 0x45, 0x46, 0x46, 0x47, 0x48, 0x49, 0x49, 0x4A, 0x4B, 0x4C},
    {0x51, 0x51, 0x52, 0x53, 0x53, 0x54, 0x55, 0x56, 0x56, 0x57, 0x58, 0x59, 0x59, 0x5A, 0x5B, 0x5C},
    {0x61, 0x61, 0x62, 0x63, 0x63, 0x64, 0x65, 0x66, 0x66, 0x67, 0x68, 0x69, 0x69, 0x6A, 0x6B, 0x6C},
    {0x71, 0x71, 0x72, 0x73, 0x73, 0x74, 0x75, 0x76, 0x76, 0x77, 0x78, 0x79, 0x79, 0x7A, 0x7B, 0x7C},
    {0x42, 0x42, 0x43, 0x44, 0x44, 0x45, 0x46, 0x47, 0x47, 0x48, 0x49, 0x4A, 0x4A, 0x4B, 0x4C, 0x4D},
    {0x52, 0x52, 0x53, 0x54, 0x54, 0x55, 0x56, 0x57, 0x57, 0x58, 0x59, 0x5A, 0x5A, 0x5B, 0x5C, 0x5D},
    {0x62, 0x62, 0x63, 0x64, 0x64, 0x65, 0x66, 0x67, 0x67, 0x68, 0x69, 0x6A, 0x6A, 0x6B, 0x6C, 0x6D},
    {0x72, 0x72, 0x73, 0x74, 0x74, 0x75, 0x76, 0x77, 0x77, 0x78, 0x79, 0x7A, 0x7A, 0x7B, 0x7C, 0x7D},
    {0x43, 0x43, 0x44, 0x45, 0x45, 0x46, 0x47, 0x48, 0x48, 0x49, 0x4A, 0x4B, 0x4B, 0x4C, 0x4D, 0x4E},
    {0x53, 0x53, 0x54, 0x55, 0x55, 0x56, 0x57, 0x58, 0x58, 0x59, 0x5A, 0x5B, 0x5B, 0x5C, 0x5D, 0x5E},
    {0x63, 0x63, 0x64, 0x65, 0x65, 0x66, 0x67, 0x68, 0x68, 0x69, 0x6A, 0x6B, 0x6B, 0x6C, 0x6D, 0x6E},
    {0x73, 0x73, 0x74, 0x75, 0x75, 0x76, 0x77, 0x78, 0x78, 0x79, 0x7A, 0x7B, 0x7B, 0x7C, 0x7D, 0x7E},
    {0x98, 0x98, 0x99, 0x99, 0x9A, 0x9A, 0x9B, 0x9B, 0x9C, 0x9C, 0x9D, 0x9D, 0x9E, 0x9E, 0x9F, 0x9F},
    {0x9B, 0x9B, 0x9C, 0x9C, 0x9C, 0x9D, 0x9D, 0x9D, 0x9E, 0x9E, 0x9E, 0x9F, 0x9F, 0x9F, 0xA0, 0xA0},
    {0x9E, 0x9E, 0x9F, 0x9F, 0x9F, 0xA0, 0xA0, 0xA0, 0xA1, 0xA1, 0xA1, 0xA2, 0xA2, 0xA2, 0xA3, 0xA3},
    {0x80, 0x80, 0x81, 0x81, 0x82, 0x82, 0x83, 0x83, 0x84, 0x84, 0x85, 0x85, 0x86, 0x86, 0x87, 0x87},
    {0x83, 0x83, 0x84, 0x84, 0x84, 0x85, 0x85, 0x85, 0x86, 0x86, 0x86, 0x87, 0x87, 0x87, 0x88, 0x88},
    {0x86, 0x86, 0x87, 0x87, 0x87, 0x88, 0x88, 0x88, 0x89, 0x89, 0x89, 0x8A, 0x8A, 0x8A, 0x8B, 0x8B},
};

// Entry n is the amount added to all 16 bytes of material row n while a training preview is drawn;
// row 3, for instance, moves up by 32. Rows 39 to 44 have no entry and keep their values.
const int8_t trainroommapping[39] = {
    0,  16, 16, 32, 0,  16, 16, 32, 0,  16, 16, 32,  // 0-11
    32, 32, 32, 32, 32, 32, 32, 32,                  // 12-19
    0,  0,  0,                                       // 20-22
    32, 32, 32, 32,                                  // 23-26
    0,  16, 16, 32, 0,  16, 16, 32, 0,  16, 16, 32,  // 27-38
};
// The combat room's counterpart, applied in the same way but with offsets up to 48.
const int8_t combatroommapping[39] = {
    0,  16, 32, 48, 0,  16, 32, 48, 0,  16, 32, 48,
    48, 48, 48, 48, 48, 48, 48, 48,
    0,  0,  0,
    48, 48, 48, 48,
    0,  16, 32, 48, 0,  16, 32, 48, 0,  16, 32, 48,
};
// Red, green and blue for palette entries 252 to 255, in that order.
const uint8_t starpal[4][3] = {{11, 12, 23}, {15, 15, 31}, {24, 24, 37}, {37, 37, 44}};

static_assert(sizeof bp_materialcolors == 720, "720 bytes of material rows");
// The swap copies a flat 720 bytes in both directions, so the live table may be longer than the
// preview's but not shorter.
static_assert(XTRANS2_RAMP_ROWS >= 45, "the live material table holds the preview rows");

namespace {

// Resource type tag with the first letter in the highest byte; load_ship searches by it.
constexpr uint32_t kShip = ((uint32_t)'S' << 24) | ((uint32_t)'H' << 16) | ((uint32_t)'I' << 8) | 'P';
constexpr int kTreeDepth = 64;     // nested subtrees followed before a branch ends
constexpr int kTreeVisits = 1024;  // nodes visited per walk before it ends

struct RoomRect {
    int16_t l, t, r, b;
};
// Per room type (1-3) and slot: VEK95, then VEK98.
const RoomRect kRects[3][VEK_BP_SLOTS][2] = {
    {{{62, 4, 256, 116}, {144, 60, 500, 300}}, {{85, 131, 182, 178}, {176, 340, 358, 449}}, {}},
    {{{59, 2, 260, 115}, {124, 7, 516, 272}}, {{146, 130, 247, 179}, {297, 313, 485, 440}}, {}},
    {{}, {}, {{131, 30, 278, 200}, {222, 75, 570, 310}}},
};

// The one engine instance. bpflight_State lends it out read-only, and the blueprint room reads the
// craft's shape handle from it.
VekBlueprintFlightEngine s_bp;
uint8_t bpflight_inverse_palette[VEK_BP_INVERSE_BYTES];
// The palette that the loaded inverse table belongs to, compared on each sync to decide whether
// the file must be read again.
uint8_t bpflight_palette_rgb[256][3];
// Needed because bpflight_palette_rgb starts as zeros: without this flag an all-black palette
// would look as if its table were already loaded.
bool s_inverse_loaded;
int32_t s_inverse_reads;
void (*s_component_drawer)(uint8_t*, uint32_t, uint16_t) = nullptr;

// The shape being walked.
uint8_t* s_shape;
// Upper bound for the offsets followed in the shape. walk checks nodes, blocks and detail entries
// against it, since those offsets come from the file.
uint32_t s_shape_size;
int32_t s_visits;

bool vek98(void) { return VekProfile_UsesVek98Frontend(); }

// Little-endian and signed: bytes FE FF read as -2. Where a length or an index is meant, the
// caller casts the result back to uint16_t.
int16_t rd16(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | (p[1] << 8)); }

// A failure is logged and raised as a resource error, and 0 is returned. The rest of the engine
// treats a handle of 0 or less as absent, so opening carries on and drawing falls back to black
// when a buffer it needs is missing.
RavikHandle alloc_item(uint32_t size, const char* item)
{
    RavikHandle h = xmemhdl_Alloc_Clear_Handle(size, 0);
    if (h <= 0) {
        VekDiagnostics_Log(0, "[BPFLIGHT] cannot allocate the %s (%u bytes)\n", item, (unsigned)size);
        xerror_Set_Ravik_Error(RAVIK_ERR_RESOURCE);
        return 0;
    }
    return h;
}

// Zeroing the handle makes a repeated call do nothing.
void free_handle(RavikHandle* h)
{
    if (*h > 0) xmemhdl_Free_Handle(*h);
    *h = 0;
}

RavikActor* make_actor(int16_t type, int16_t slot)
{
    bool big = vek98();
    const RoomRect& r = kRects[type - 1][slot][big ? 1 : 0];
    RavikRect screen;
    xrect_Set_Rect(&screen, 0, 0, big ? 640 : 320, big ? 480 : 200);
    RavikActor* a = xactcust_Alloc_Custom_Actor(0, &screen, r.l, r.t, type == VEK_BP_BLUEPRINT ? 20 : 10);
    if (!a) return nullptr;
    xactor_Set_Actor_Size(a, (int16_t)(r.r - r.l), (int16_t)(r.b - r.t));
    xactor_Set_Actor_User_Function(a, bpflight_user_Engine);
    xactor_Set_Actor_Draw_Function(a, bpflight_draw_Engine);
    // The user and draw functions index the slot arrays in s_bp with this id, so it must stay
    // below VEK_BP_SLOTS.
    a->id = slot;
    return a;
}

// The old matrix goes first, so a missing file or resource leaves none at all. Slot 0 then shows
// its background without objects.
void load_matrix(const char* name)
{
    matrix_Free_Matrix(s_bp.matrix);
    s_bp.matrix = nullptr;
    RavikResFile* file = shellext_Open_Empire_Resource("matrix.rxa");
    if (!file) return;
    s_bp.matrix = matrix_Res_Matrix(file, name);
    xres_Close_Resource(file);
}

// Adds (or with restore subtracts) a room's offsets to the first 39 live rows.
void offset_colors(const int8_t* mapping, int16_t restore)
{
    // The sums wrap at 8 bits, so subtracting the same offset restores a row exactly: 250 + 16
    // becomes 10, and 10 - 16 becomes 250 again.
    for (int row = 0; row < 39; row++)
        for (int k = 0; k < 16; k++)
            materialcolors[row][k] = (uint8_t)(materialcolors[row][k] + (restore ? -mapping[row] : mapping[row]));
}

// Must be called in pairs, 0 and then 1, while the preview rows are in the live table. The
// blueprint room has no offsets, so nothing changes there.
void room_colors(int16_t restore)
{
    if (s_bp.cur_flight_scene == VEK_BP_TRAINING) bpflight_settraincolors(restore);
    if (s_bp.cur_flight_scene == VEK_BP_COMBAT) bpflight_setcombatcolors(restore);
}

void draw_component(uint8_t* shape, uint32_t size, uint16_t component)
{
    solidindex = component;
    drawpol_drawpolyobject(shape, size, objecteyex, objecteyey, objecteyez);
}

// Visits a binary tree whose inner nodes hold a plane and two child offsets and whose leaves name
// a component to draw. The side of the plane the eye is on decides which child goes first; that
// child is handled by recursion and the other by the loop. Both paths count towards the depth and
// visit limits, so offsets that form a cycle still end.
void walk(const uint8_t* node, int16_t filter, int16_t pass, int depth)
{
    const uint8_t* base = s_shape;
    uint32_t comps = base[VEKSHIP_COMPONENTS];
    uint32_t blocks = VEKSHIP_TREE_TABLE + VEKSHIP_TREE_ENTRY * (uint32_t)base[VEKSHIP_TREES];
    while (depth < kTreeDepth && ++s_visits <= kTreeVisits) {
        // Child offsets are signed and come from the shape, so a node may lie before or beyond it;
        // such a branch is dropped.
        if (node < base || (uint64_t)(node - base) + VEKSHIP_NODE > s_shape_size) return;
        int16_t first = rd16(node + 12);
        if (first == 0) break;
        int32_t k = relativeshift & 31;
        int32_t rel[3] = {relativex, relativey, relativez};
        int64_t d = 0;
        for (int i = 0; i < 3; i++) {
            int32_t normal = rd16(node + 2 * i), point = rd16(node + 6 + 2 * i);
            // The eye and the plane have to be at one scale before they are compared.
            // relativeshift says how much further the eye was shifted down than the shape, so a
            // positive value shifts the plane by that amount.
            if (relativeshift >= 0) {
                normal >>= k;
                point >>= k;
            } else {
                // The eye is nearer than the shape's scale: shift the eye instead.
                int32_t up = -relativeshift > 31 ? 31 : -relativeshift;
                rel[i] >>= up;
            }
            // Signed side of the plane: with normal (0, 4, 0), point (0, 100, 0), eye y 40 and no
            // shift, d is 4 * -60 = -240, so the second child is walked first and the loop goes on
            // with the first.
            d += (int64_t)normal * (int16_t)(rel[i] - point);
        }
        const uint8_t* a = node + first;
        const uint8_t* b = node + rd16(node + 14);
        if (d >= 0) {
            walk(a, filter, pass, depth + 1);
            node = b;
        } else {
            walk(b, filter, pass, depth + 1);
            node = a;
        }
        depth++;
    }
    // The loop also ends when a limit is reached, and then the node need not be a leaf, so it must
    // not be read as one.
    if (depth >= kTreeDepth || s_visits > kTreeVisits) return;
    if (node < base || (uint64_t)(node - base) + VEKSHIP_NODE > s_shape_size) return;
    // A leaf.
    uint16_t c = (uint16_t)rd16(node + 14);
    if (c >= comps || (uint64_t)blocks + VEKSHIP_BLOCK * (uint64_t)(c + 1) > s_shape_size) return;
    uint8_t* block = s_shape + blocks + VEKSHIP_BLOCK * c;
    currenttarget = 1024;
    bluetarget = 0xFFFF;
    uint16_t type = (uint16_t)rd16(block + VEKSHIP_BLOCK_KIND);
    // With the filter on, pass 0 leaves out kinds 1, 18 and 19 and pass 1 takes kind 1 alone, so
    // 18 and 19 are drawn in neither. Without the filter each kind is drawn.
    if (filter == 1) {
        if (pass == 0 && (type == 1 || type == 18 || type == 19)) return;
        if (pass == 1 && type != 1) return;
    }
    uint32_t at = blocks + VEKSHIP_BLOCK * c + (uint16_t)rd16(block + VEKSHIP_BLOCK_DETAIL);
    if ((uint64_t)at + VEKSHIP_DETAIL_ENTRY > s_shape_size) return;
    componentblockptr = block;
    // The detail entry is chosen by the craft's distance along the view axis; a null result means
    // that this component is not drawn.
    uint8_t* poly = draw_getdetailptr(s_shape + at, objecteyez);
    if (!poly) return;
    // The drawer receives the number of bytes from its data to the end of the shape as its reading
    // limit.
    uint32_t left = s_shape_size - (uint32_t)(poly - s_shape);
    (s_component_drawer ? s_component_drawer : draw_component)(poly, left, c);
}

// The root of the shape's face tree, or null.
const uint8_t* tree_root(const uint8_t* shape, uint32_t size)
{
    uint32_t n = shape[VEKSHIP_TREES];
    if (n == 0) return nullptr;
    // The last entry of the tree table is used, and its offset counts from just after the entry
    // word. The entry itself is checked before it is read, and then the whole root node.
    uint32_t entry = VEKSHIP_TREE_TABLE + VEKSHIP_TREE_ENTRY * (n - 1);
    if (entry + 2 > size) return nullptr;
    uint32_t at = entry + 2 + (uint16_t)rd16(shape + entry);
    if ((uint64_t)at + VEKSHIP_NODE > size) return nullptr;
    return shape + at;
}

// Reads the SHIP resource into the slot's handle; false leaves it as it was.
void load_ship(const char* container, const char* model, int16_t slot)
{
    RavikResFile* file = shellext_Open_Empire_Resource(container);
    if (!file) return;
    char name[16] = {};
    // The name is upper-cased for the lookup and cut at 15 characters, so the zeroed array always
    // keeps its terminator.
    for (int i = 0; i < 15 && model && model[i]; i++) name[i] = (char)toupper((unsigned char)model[i]);
    int32_t offset = 0, length = 0;
    RavikHandle target = s_bp.fltobj_data[slot];
    if (xres_Get_Resource_Offset(file, kShip, name, &offset, &length)) {
        RavikResFile* data = xres_Open_Resource_Data(kShip, name);
        if (data) {
            // The first word is the length of the whole shape, itself included, which is why only
            // bytes - 2 remain to be read.
            uint16_t bytes = xres_Read_Resource_Word(data);
            uint32_t room = target > 0 ? xmemhdl_Get_Handle_Size(target) : 0;
            if (bytes < VEKSHIP_TREE_TABLE || bytes > (uint32_t)length) {
                VekDiagnostics_Log(0, "[BPFLIGHT] shape %s is cut short (%u of %d bytes)\n", name, (unsigned)bytes,
                                   (int)length);
            } else if (bytes > room) {
                VekDiagnostics_Log(0, "[BPFLIGHT] shape %s (%u bytes) does not fit its slot (%u bytes)\n", name,
                                   (unsigned)bytes, (unsigned)room);
            } else {
                RavikHandle rest = xres_Read_Resource_Data(data, bytes - 2, 0);
                uint8_t* dst = (uint8_t*)xmemhdl_Lock_Handle(target);
                const uint8_t* src = rest > 0 ? (const uint8_t*)xmemhdl_Lock_Handle(rest) : nullptr;
                // The old shape is overwritten only once both blocks are locked. The length word
                // has already been consumed, so it is written back in front, where shape_bytes
                // looks for it.
                if (dst && src) {
                    dst[0] = (uint8_t)bytes;
                    dst[1] = (uint8_t)(bytes >> 8);
                    memcpy(dst + 2, src, bytes - 2u);
                    // A nonzero value tells bpflight_draw_Engine that there is a craft to draw.
                    // The failure branches leave it alone, so an earlier shape stays on show.
                    s_bp.objectloadsize = (int16_t)bytes;
                }
                if (rest > 0) xmemhdl_Free_Handle(rest);
                xmemhdl_Unlock_Handle(target);
            }
            xres_Close_Resource_Data(data);
        }
    }
    xres_Close_Resource(file);
}

// The bytes of shape handle h as loaded (the length word, within the handle), or 0.
uint32_t shape_bytes(RavikHandle h, uint8_t** mem)
{
    *mem = h > 0 ? (uint8_t*)xmemhdl_Lock_Handle(h) : nullptr;
    if (!*mem) return 0;
    uint32_t n = (uint16_t)rd16(*mem);
    uint32_t room = xmemhdl_Get_Handle_Size(h);
    // A freshly cleared handle has length 0 and is rejected here, so a slot that was never filled
    // counts as having no shape.
    if (n < VEKSHIP_TREE_TABLE || n > room) {
        xmemhdl_Unlock_Handle(h);
        *mem = nullptr;
        return 0;
    }
    // On success the handle is still locked, and the caller must unlock it when done with mem.
    // After a result of 0, mem is null and there is nothing to unlock.
    return n;
}

// Poses and draws count objects. Slot 0 takes each pose from the matrix frame, while the other
// slots place one craft in front of their camera and turn it by the pivot angles.
void draw_objects_vek95(RavikActor* actor, int16_t s, const VekMotionFrame* frame, int32_t count)
{
    for (int32_t i = 0; i < count; i++) {
        RavikHandle h = s_bp.fltobj_data[0];
        if (s == 0) {
            bpflight_Position_Craft(frame, i);
            // In the training room the matrix moves the course shape; without a second handle the
            // craft shape itself is used.
            if (s_bp.fltobj_data[1] > 0) h = s_bp.fltobj_data[1];
        } else {
            int32_t x = 0, y = 0, z = 0;
            if (s_bp.cur_flight_scene == VEK_BP_COMBAT) {
                shipext_Get_Combat_Ship_Pos(&x, &y, &z);
            } else if (s_bp.cur_flight_scene == VEK_BP_TRAINING) {
                shipext_Get_Train_Ship_Pos(&x, &y, &z);
            } else {
                uint8_t* mem = nullptr;
                uint32_t n = shape_bytes(h, &mem);
                uint32_t size = n >= 14 ? (uint16_t)rd16(mem + 12) : 0;
                if (mem) xmemhdl_Unlock_Handle(h);
                // A larger craft is placed further away, which evens out its size in the view. A
                // size word of 400 gives 400 * 256 / 200 = 512, so with the camera at -2048 the
                // craft stands at -1536.
                y = s_bp.scene_cameray + (int32_t)(size * 256u / 200u);
                transfm2_screenyoffset = -30;
            }
            worldx = x, worldy = y, worldz = z;
            fview_newcalcrotate(s_bp.pivotroll[s], s_bp.pivotpitch[s], s_bp.pivotheading[s], s_bp.pivotyaw[s],
                                nullptr);
        }
        uint8_t* mem = nullptr;
        uint32_t n = shape_bytes(h, &mem);
        if (!mem) continue;
        if (!draw_Lockshapememory(mem, n)) {
            xmemhdl_Unlock_Handle(h);
            continue;
        }
        // Must be set before bpflight_getrelativexyz, which reads the scale byte from s_shape, and
        // before the tree is walked.
        s_shape = mem;
        s_shape_size = n;
        bpflight_getrelativexyz();
        int32_t dx = worldx - s_bp.scene_camerax, dy = worldy - s_bp.scene_cameray, dz = worldz - s_bp.scene_cameraz;
        objecteyex = transfm2_geteyex(dx, dy, dz);
        objecteyey = transfm2_geteyey(dx, dy, dz);
        objecteyez = transfm2_geteyez(dx, dy, dz);
        // Counts from 1, so the first object is parent 1.
        parentobject = (uint16_t)(i + 1);
        const uint8_t* root = tree_root(mem, n);
        if (root) {
            int16_t scene = shellext_Get_Cur_Scene();
            // These two scenes draw in two filtered passes; the others draw the whole tree in one.
            if (scene == 121 || scene == 122) {
                bpflight_drawtrainobject(root);
            } else {
                bpflight_drawtreeobject(root, 0, 0);
            }
        }
        xmemhdl_Unlock_Handle(h);
    }
    (void)actor;
}

// Brings the inverse palette up to date with the destination palette: the room's
// ".inv" file is read again only when a colour changed.
void sync_inverse_palette(void)
{
    g_inversePaletteTable = bpflight_inverse_palette;
    RavikPalette* pal = xpal_Get_Dest_Palette();
    const uint8_t* rgb = pal && pal->rgb > 0 ? (const uint8_t*)xmemhdl_Lock_Handle(pal->rgb) : nullptr;
    // Spreads the palette's own range over a full 256 entries, with black outside it, so that the
    // comparison does not depend on where the range starts.
    uint8_t now[256][3] = {};
    if (rgb)
        for (int e = pal->first; e <= pal->last && e < 256; e++)
            if (e >= 0) memcpy(now[e], rgb + 3 * (e - pal->first), 3);
    if (pal && pal->rgb > 0) xmemhdl_Unlock_Handle(pal->rgb);
    if (memcmp(now, bpflight_palette_rgb, sizeof now) == 0 && s_inverse_loaded) return;
    static const char* const kInverse[3] = {"Mission/TrainingRoom.inv", "Mission/CombatChamber.inv",
                                            "Mission/TechRoom.inv"};
    int16_t type = s_bp.cur_flight_scene;
    if (type < VEK_BP_TRAINING || type > VEK_BP_BLUEPRINT) return;
    const char* name = kInverse[type - 1];
    // A file larger than the table is refused; the previous table stays.
    const FediskioStorageOps* ops = fediskio_StorageOps();
    NimbraVfsFile* f = ops->open(0, name, "rb");
    if (f) {
        int32_t length = ops->file_length(f);
        ops->close(f);
        if (length > VEK_BP_INVERSE_BYTES || length < 0) {
            VekDiagnostics_Log(0, "[BPFLIGHT] %s is larger than %d bytes; the previous table stays\n", name,
                               (int)VEK_BP_INVERSE_BYTES);
            return;
        }
    }
    // Recorded only after the size check, so a refused file does not count as loaded for this
    // palette and is checked again on the next call.
    memcpy(bpflight_palette_rgb, now, sizeof now);
    fediskio_readfiletofarmemory(0, name, bpflight_inverse_palette, VEK_BP_INVERSE_BYTES);
    s_inverse_loaded = true;
    s_inverse_reads++;
    VekGameVek98_ResetShadeTables();
}

// The palette work comes before the model is loaded. Unlike in VEK95, objectloadsize is a plain
// flag here, and a failed load sets it to 0, which turns the previews black until another load
// succeeds.
void load_model_vek98(int16_t slot, const char* model)
{
    sync_inverse_palette();
    VekGameVek98_SyncFlightPalette();
    s_bp.objectloadsize = VekFlightAssets_LoadPreviewModel(slot, model) ? 1 : 0;
}

// Submits each object to the scene through the scratch entries objects[0] and crafts[0], then has
// the visible faces drawn into the locked canvas. The caller has already cleared the area and set
// the view.
void draw_vek98(int16_t s, const RavikRect& R, uint8_t* pixels, RavikBitmap* bm, const VekMotionFrame* frame,
                int32_t count)
{
    int32_t width = R.right - R.left, height = R.bottom - R.top;
    g_surfacePitch = bm->width;
    // The last argument is the offset of the view's first pixel: a view at 222, 75 on a canvas 640
    // wide starts at 75 * 640 + 222 = 48222.
    logbuf2_setbufferdimensions_vek98((uint16_t)width, (uint16_t)height, 1, (uint32_t)(R.left + R.top * bm->width));
    VekGameVek98_SceneInitialize(1);
    transfm2_screenyoffset = 0;
    objectsize = 0x7FFF;
    for (int32_t i = 0; i < count; i++) {
        int32_t model = 0;
        if (s != 0) {
            int32_t x = 0, y = 0, z = 0;
            if (s_bp.cur_flight_scene == VEK_BP_COMBAT) {
                shipext_Get_Combat_Ship_Pos(&x, &y, &z);
            } else if (s_bp.cur_flight_scene == VEK_BP_TRAINING) {
                shipext_Get_Train_Ship_Pos(&x, &y, &z);
            } else {
                int64_t e = VekFlightAssets_PreviewModelMaxExtent(0);
                // The distance grows with the model's extent: 1000 gives 1000 * 512 / 200 = 2560,
                // so with the camera at -2048 the craft stands at 512.
                y = s_bp.scene_cameray + (int32_t)(e * 512 / 200);
            }
            worldx = x, worldy = y, worldz = z;
            fview_newcalcrotate(s_bp.pivotroll[s], s_bp.pivotpitch[s], s_bp.pivotheading[s], s_bp.pivotyaw[s],
                                nullptr);
        } else {
            bpflight_Position_Craft(frame, i);
            // Slot 0 prefers preview model 1 when it is loaded and otherwise shows model 0.
            model = VekFlightAssets_PreviewModel(1) ? 1 : 0;
        }
        VekObject& o = objects[0];
        o.species = (uint8_t)model;
        o.genus = 0;
        o.pos[0] = worldx, o.pos[1] = worldy, o.pos[2] = worldz;
        o.companion = &crafts[0];
        // One memset clears both arrays, which relies on component_angle directly following
        // component_state in the struct.
        memset(crafts[0].component_state, 0, sizeof crafts[0].component_state + sizeof crafts[0].component_angle);
        camera.eye[0] = s_bp.scene_camerax, camera.eye[1] = s_bp.scene_cameray, camera.eye[2] = s_bp.scene_cameraz;
        int32_t dx = worldx - s_bp.scene_camerax, dy = worldy - s_bp.scene_cameray, dz = worldz - s_bp.scene_cameraz;
        objecteyex = transfm2_geteyex(dx, dy, dz);
        objecteyey = transfm2_geteyey(dx, dy, dz);
        objecteyez = transfm2_geteyez(dx, dy, dz);
        parentobject = (uint16_t)(i + 1);
        // The override makes the renderer use the preview model for this object. It is put back
        // after each draw, so later drawing does not inherit it.
        const VekNativeOpt* keep = g_flightModelOverride;
        g_flightModelOverride = VekFlightAssets_PreviewModel(model);
        VekGameVek98_DrawObject(&objects[0]);
        g_flightModelOverride = keep;
    }
    deepspacecolor = 0;
    // Only the matrix view has a backdrop and stars. They go in before the visible faces, so the
    // craft covers them.
    if (s == 0) {
        drawbackdropflag = 0;
        backdrp2_backdrop();
        rtsvga2_setvgapointers(pixels, 640, 480);
        if (hyperspaceflag != 3 && hyperspaceflag != 5) rtsvga2_drawstars_vek98();
        // Drops the canvas address once the stars are done, because it is valid only while the
        // bitmap is locked.
        rtsvga2_setvgapointers(nullptr, 640, 480);
    }
    // bpflight_draw_Engine already holds the bitmap lock, and the flag says so for the length of
    // this call.
    g_flightSurfaceAlreadyLocked = 1;
    VekGameVek98_SceneDrawVisibleFaces();
    g_flightSurfaceAlreadyLocked = 0;
    VekGameVek98_SceneUnlockBuffers();
}

} // namespace

const VekBlueprintFlightEngine* bpflight_State(void) { return &s_bp; }
int32_t bpflight_Inverse_Reads(void) { return s_inverse_reads; }

// Replaces the function that receives each component; null brings back draw_component.
void bpflight_Set_Component_Drawer(void (*fn)(uint8_t*, uint32_t, uint16_t)) { s_component_drawer = fn; }

// Prepares one room type, numbered 1 to 3, and returns its main actor. Another type leaves the
// engine closed and returns null. The steps depend on each other: the type and the open flag come
// first, then actors, buffers and shapes, and last the camera and renderer settings.
RavikActor* bpflight_Open_Flight_Engine(int16_t type)
{
    // An engine still open must be closed before the memset, which would otherwise wipe the
    // handles that closing has to free.
    if (s_bp.open) bpflight_Close_Flight_Engine();
    memset(&s_bp, 0, sizeof s_bp);
    if (type < VEK_BP_TRAINING || type > VEK_BP_BLUEPRINT) return nullptr;
    // 1.
    flightResolution = frontResolution;
    vek_InitFlightResolution();
    s_bp.cur_flight_scene = type;
    s_bp.open = 1;
    // 2.
    if (type == VEK_BP_BLUEPRINT) {
        // The blueprint room uses slot 2 alone and has no matrix; the other two rooms use slot 0
        // for the matrix view and slot 1 for the turning craft.
        s_bp.engine = make_actor(type, 2);
        s_bp.bpid[2] = 2;
        s_bp.bpused[2] = 1;
    } else {
        load_matrix(type == VEK_BP_TRAINING ? "trnfly1" : "cmbtfly1");
        s_bp.engine = make_actor(type, 0);
        s_bp.second = make_actor(type, 1);
        s_bp.bpid[0] = 0, s_bp.bpid[1] = 1;
        s_bp.bpused[0] = s_bp.bpused[1] = 1;
        if (type == VEK_BP_TRAINING) {
            shipext_Init_Train_Ship_Name();
        } else {
            shipext_Init_Combat_Ship_Name();
        }
    }
    // 3.
    s_bp.xtransdata = alloc_item(VEK_BP_WORK_BYTES, "work block");
    // These two handles are globals rather than part of s_bp, so whatever they hold is freed
    // before they take buffers of the preview's sizes.
    free_handle(&flightbuf_small_handle);
    free_handle(&flightbuf_big_handle);
    flightbuf_small_handle = alloc_item(VEK_BP_SMALL_BUFFER, "small flight buffer");
    flightbuf_big_handle = alloc_item(VEK_BP_BIG_BUFFER, "big flight buffer");
    s_bp.fltobj_data[0] =
        alloc_item(type == VEK_BP_BLUEPRINT ? VEK_BP_BLUEPRINT_BYTES : VEK_BP_CRAFT_BYTES, "craft shape");
    if (type == VEK_BP_TRAINING) s_bp.fltobj_data[1] = alloc_item(VEK_BP_COURSE_BYTES, "course shape");
    // 4.
    if (type == VEK_BP_TRAINING) {
        // bpflight_Load_Flight_Craft does nothing unless the engine is open and, in VEK95, the
        // slot has its handle, so shapes are requested only after both are in place.
        shipext_Get_Train_Ship_SHP();
        shipext_Get_Train_Course_SHP();
    } else if (type == VEK_BP_COMBAT) {
        shipext_Get_Combat_Ship_SHP();
    } else {
        shipext_Get_Blueprint_Ship_SHP();
    }
    // 5. to 7.
    xtransdataptr = s_bp.xtransdata > 0 ? (uint8_t*)xmemhdl_Lock_Handle(s_bp.xtransdata) : nullptr;
    lightX = lightY = lightZ = 18918;
    for (int i = 0; i < 256; i++) {
        stars[i][0] = (uint8_t)(rand() & 63);
        stars[i][1] = (uint8_t)(rand() & 7);
    }
    // 8.
    for (int s = 0; s < VEK_BP_SLOTS; s++) {
        if (!s_bp.bpused[s]) continue;
        // Angles are 16-bit fractions of a circle, so 0x4000 is a quarter turn. Slots 1 and 2 then
        // move the camera in from -4096 to -2048 and give the craft a starting pose.
        s_bp.bpcamerax[s] = 0, s_bp.bpcameray[s] = -4096, s_bp.bpcameraz[s] = 0;
        s_bp.bpcamerapitch[s] = 0x4000;
        if (s_bp.bpid[s] != 0) {
            s_bp.bpcameray[s] = -2048;
            s_bp.pivotpitch[s] = 0x4000;
            if (s == 2) {
                s_bp.pivotpitch[s] = 0x4C00;
            } else {
                s_bp.pivotheading[s] = 0x6000;
            }
        }
    }
    // 9.
    if (vek98()) {
        g_flightInitialTextureCacheFlushPending = 1;
    } else {
        fullupdateflag = 1;
    }
    starshipdetail = 4;
    // A one-time request: the first VEK95 draw of slot 0 turns it into a full star update and
    // clears it.
    s_bp.fullstarupdate = 1;
    bpflightflag = 1;
    stardetaillevel = 1;
    shipdetailvalue = vek98() ? -1 : 0;
    shipdetailpolycnt = 16;
    drawmarkingsflag = 1;
    gouraudflag = 64;
    lightflag = 1;
    for (int s = 0; s < VEK_BP_SLOTS; s++) s_bp.bpshipstate[s] = 1;
    // 10.
    if (s_bp.engine && s_bp.engine->id == 0) s_bp.engine->user_word1 = 0;
    return s_bp.engine;
}

// Undoes the opening and does nothing when the engine is not open, so it can be called twice. The
// actors are only forgotten here, not freed.
void bpflight_Close_Flight_Engine(void)
{
    if (!s_bp.open) return;
    VekFlightAssets_ClearPreviewModels();
    if (vek98()) VekFlightRuntime_ReleaseRecoveredResources();
    // Pairs with the lock taken while opening and has to come before the handle is freed.
    if (s_bp.xtransdata > 0) xmemhdl_Unlock_Handle(s_bp.xtransdata);
    xtransdataptr = nullptr;
    free_handle(&s_bp.xtransdata);
    free_handle(&flightbuf_small_handle);
    free_handle(&flightbuf_big_handle);
    free_handle(&s_bp.fltobj_data[0]);
    free_handle(&s_bp.fltobj_data[1]);
    matrix_Free_Matrix(s_bp.matrix);
    s_bp.matrix = nullptr;
    bpflightflag = 0;
    // Opening switched to the frontend's resolution; this returns the flight to the game's own
    // setting.
    flightResolution = VekGameShell_FlightDisplayMode();
    xtrans2_videobaseptr = vesa_buff_gbl;
    s_bp.open = 0;
    s_bp.engine = s_bp.second = nullptr;
    s_bp.objectloadsize = 0;
}

// Swaps the recording without touching the frame number; bpflight_Start_Movie_Engine is what
// rewinds it.
void bpflight_Open_New_Matrix(const char* name) { load_matrix(name); }

void bpflight_Start_Movie_Engine(void)
{
    for (int s = 0; s < VEK_BP_SLOTS; s++) s_bp.bpshipstate[s] = 1;
    if (s_bp.engine && s_bp.engine->id == 0) s_bp.engine->user_word1 = 0;
}

// Stops and rewinds slot 0 only, so the turning craft in slot 1 keeps moving. While stopped, slot
// 0 draws its backdrop and stars without objects.
void bpflight_Stop_Movie_Engine(void)
{
    if (s_bp.cur_flight_scene != VEK_BP_BLUEPRINT) s_bp.bpshipstate[0] = 0;
    if (s_bp.engine && s_bp.engine->id == 0) s_bp.engine->user_word1 = 0;
}

// Slot 0 is the craft and slot 1 the course. The result is 1 in every case, so success has to be
// read from objectloadsize instead.
int16_t bpflight_Load_Flight_Craft(const char* container, const char* model, int16_t slot)
{
    if (!s_bp.open || slot < 0 || slot > 1 || !container || !model) return 1;
    if (vek98()) {
        load_model_vek98(slot, model);
        return 1;
    }
    if (s_bp.fltobj_data[slot] <= 0) return 1;
    load_ship(container, model, slot);
    return 1;
}

// The angle wraps at 16 bits, so tilting has no end stop: 0xF800 + 4096 becomes 0x0800.
void bpflight_Tilt_Blueprint(int16_t delta) { s_bp.pivotpitch[2] = (uint16_t)(s_bp.pivotpitch[2] + delta); }

void bpflight_user_Engine(RavikActor* actor, int32_t n)
{
    if (!actor || actor->id < 0 || actor->id >= VEK_BP_SLOTS) return;
    int16_t s = actor->id;
    // The same star colours go to the screen, source and destination palettes, so the three agree
    // on entries 252 to 255.
    if (n == 1 && s == 0) {
        for (int i = 0; i < 4; i++) {
            int16_t e = (int16_t)(252 + i);
            xpal_Set_Screen_RGB(e, e, starpal[i][0], starpal[i][1], starpal[i][2]);
            xpal_Set_Src_Pal_Color(e, e, starpal[i][0], starpal[i][1], starpal[i][2]);
            xpal_Set_Dest_Pal_Color(e, e, starpal[i][0], starpal[i][1], starpal[i][2]);
        }
    }
    if (!s_bp.bpshipstate[s]) return;
    if (s == 0) {
        int32_t count = s_bp.matrix ? s_bp.matrix->frame_count : 0;
        // Loops the recording. With no matrix or no frames the number stays 0, which also avoids a
        // division by zero.
        actor->user_word1 = count > 0 ? (int16_t)((actor->user_word1 + 1) % count) : 0;
    } else if (s == 1) {
        // Turns during the first 16 of every 64 values of n and rests for the other 48. Sixteen
        // steps of 1024 make 16384, so the craft advances a quarter turn at a time.
        if ((n & 0x30) == 0) s_bp.pivotheading[1] = (uint16_t)(s_bp.pivotheading[1] + 1024);
    } else {
        s_bp.pivotheading[2] = (uint16_t)(s_bp.pivotheading[2] + 496);
        // The pitch rises for 64 steps and falls for 64, swinging over 4096 units and returning to
        // where it began. Tilts from the buttons are added to the same angle and so shift the
        // whole swing.
        s_bp.pivotpitch[2] = (uint16_t)(s_bp.pivotpitch[2] + ((n & 64) ? 64 : -64));
    }
}

// Writes one run per row and returns the bytes used. A row is a 1 followed by the width, with a 0
// byte in front for each longer range: width 200 gives 1, 200; 348 gives 1, 0, 93; 600 gives 1, 0,
// 0, 89. Widths outside 1 to 766 write nothing, 766 being the last whose final byte fits (255).
uint32_t bpflight_Write_Mask(uint8_t* mask, uint32_t capacity, int32_t width, int32_t height)
{
    uint32_t at = 0;
    if (width < 1 || width > 766) return 0;
    for (int32_t row = 0; row < height; row++) {
        uint8_t run[4];
        uint32_t n = 0;
        run[n++] = 1;
        if (width <= 255) {
            run[n++] = (uint8_t)width;
        } else if (width <= 510) {
            run[n++] = 0, run[n++] = (uint8_t)(width - 255);
        } else {
            run[n++] = 0, run[n++] = 0, run[n++] = (uint8_t)(width - 511);
        }
        // Stops before a row that does not fit, so the mask never ends in half a row.
        if (at + n > capacity) break;
        memcpy(mask + at, run, n);
        at += n;
    }
    return at;
}

// Loads one recorded object's position and its nine rotation values into the renderer's globals. A
// null frame or an index out of range changes nothing, so the previous pose stays in force.
void bpflight_Position_Craft(const VekMotionFrame* frame, int32_t index)
{
    if (!frame || index < 0 || index >= VEK_MOTION_MAX_OBJECTS) return;
    const int16_t* r = frame->rotation[index];
    worldx = frame->position[index][0];
    worldy = frame->position[index][1];
    worldz = frame->position[index][2];
    calcf1 = r[0], calcf2 = r[1], calcf3 = r[2];
    calcS1 = craftS1 = r[3], calcS2 = craftS2 = r[4], calcS3 = craftS3 = r[5];
    calcU1 = craftU1 = r[6], calcU2 = craftU2 = r[7], calcU3 = craftU3 = r[8];
    // The craft's forward vector is stored negated, and bpflight_getrelativexyz negates its
    // product again. Changing one sign without the other would mirror the eye along that axis.
    craftf1 = -r[0], craftf2 = -r[1], craftf3 = -r[2];
    // Comes last because it works from the values set above.
    fview_calcrotworldeye();
}

void bpflight_getrelativexyz(void)
{
    // Twice the offset from the craft to the camera, computed unsigned so that an overflow wraps
    // instead of being undefined.
    int32_t v[3] = {(int32_t)(2u * ((uint32_t)s_bp.scene_camerax - (uint32_t)worldx)),
                    (int32_t)(2u * ((uint32_t)s_bp.scene_cameray - (uint32_t)worldy)),
                    (int32_t)(2u * ((uint32_t)s_bp.scene_cameraz - (uint32_t)worldz))};
    uint32_t h = 0;
    for (int32_t c : v) {
        int32_t hi = c >> 16;
        uint32_t mag = hi < 0 ? (uint32_t)-(int64_t)hi : (uint32_t)hi;
        if (mag > h) h = mag;
    }
    // m is one more than the bits needed for the largest upper half, so each component fits 16
    // bits after the shift. A doubled offset of 200000 has upper half 3, giving m = 3 and 200000
    // >> 3 = 25000.
    int32_t m = 1;
    while (h) {
        m++;
        h >>= 1;
    }
    int16_t w[3];
    for (int i = 0; i < 3; i++) w[i] = (int16_t)(v[i] >> m);
    auto dot = [&](int32_t a, int32_t b, int32_t c) {
        int64_t sum = (int64_t)a * w[0] + (int64_t)b * w[1] + (int64_t)c * w[2];
        // Three products can exceed 32 bits, so the sum is limited before the cast.
        if (sum > 0x7FFFFFFF) sum = 0x7FFFFFFF;
        if (sum < -0x7FFFFFFF) sum = -0x7FFFFFFF;
        return fview_narrow((int32_t)sum);
    };
    relativex = (int16_t)dot(craftS1, craftS2, craftS3);
    relativey = (int16_t)-dot(craftf1, craftf2, craftf3);
    relativez = (int16_t)dot(craftU1, craftU2, craftU3);
    uint8_t scale = s_shape ? s_shape[VEKSHIP_SCALE] : 0;
    // The 1 taken off cancels the doubling: in the example above, 25000 is the true offset 100000
    // shifted by 2. With scale byte 0 the result is 2 and walk shifts the planes; with 3 it is -1
    // and walk shifts the eye.
    relativeshift = (int16_t)(m - 1 - scale);
}

void bpflight_drawtreeobject(const uint8_t* node, int16_t filter, int16_t pass)
{
    if (!s_shape || !node) return;
    // The visit limit applies to each walk, so the count restarts here; otherwise a second pass
    // would inherit the first one's total.
    s_visits = 0;
    walk(node, filter, pass, 0);
}

// Two walks over the same tree, so that components of kind 1 are drawn after the rest.
void bpflight_drawtrainobject(const uint8_t* root)
{
    bpflight_drawtreeobject(root, 1, 0);
    bpflight_drawtreeobject(root, 1, 1);
}

void bpflight_settraincolors(int16_t restore) { offset_colors(trainroommapping, restore); }
void bpflight_setcombatcolors(int16_t restore) { offset_colors(combatroommapping, restore); }

// An exchange, so calling it a second time restores both tables. It must therefore be called an
// even number of times per draw.
void bpflight_swapbpmaterials(void)
{
    uint8_t keep[720];
    memcpy(keep, materialcolors, 720);
    memcpy(materialcolors, bp_materialcolors, 720);
    memcpy(bp_materialcolors, keep, 720);
}

// Paints one slot into the current canvas. It sets the camera, points the renderer at the locked
// bitmap, draws through the edition's own path and then puts the borrowed globals back.
int16_t bpflight_draw_Engine(RavikActor* actor, const RavikRect* frame, const RavikRect*, int16_t x, int16_t y,
                             int16_t)
{
    if (!actor || !frame || actor->id < 0 || actor->id >= VEK_BP_SLOTS) return 0;
    int16_t s = actor->id;
    // The preview's own rectangle on the screen: its position and size (the frame is
    // the whole screen the actor lives in).
    RavikRect R;
    xrect_Set_Rect(&R, x, y, (int16_t)(x + actor->width), (int16_t)(y + actor->height));
    int32_t width = R.right - R.left, height = R.bottom - R.top;
    RavikBitmap* bm = xcanvas_Get_Current_Canvas_Bitmap();
    // The renderers write by offset straight into the bitmap, so the whole rectangle has to lie
    // inside it; a partly visible preview is painted black instead of being clipped.
    bool ready = s_bp.open && s_bp.objectloadsize != 0 && s_bp.xtransdata > 0 && flightbuf_small_handle > 0 &&
                 flightbuf_big_handle > 0 && bm && width > 0 && height > 0 && R.left >= 0 && R.top >= 0 &&
                 R.right <= bm->width && R.bottom <= bm->height;
    // 1. No craft: the preview shows black.
    if (!ready) {
        xpaint_Paint_Clipped_Rect(&R, 0);
        return 0;
    }
    // 2. and 3.
    xdirty_Dirty_Rect(&R);
    VekMotionFrame mf{};
    bool have_frame = false;
    if (s != 0) {
        s_bp.scene_camerax = s_bp.bpcamerax[s];
        s_bp.scene_cameray = s_bp.bpcameray[s];
        s_bp.scene_cameraz = s_bp.bpcameraz[s];
        fview_newcalcview(s_bp.bpcameraroll[s], s_bp.bpcamerapitch[s], s_bp.bpcameraheading[s], s_bp.bpcamerayaw[s],
                          s_bp.bpcameralookpitch[s], s_bp.bpcameralookclock[s], nullptr);
    } else {
        // Without a frame the camera keeps its last values, and the object count below stays 0.
        have_frame = matrix_Get_Matrix_Frame(s_bp.matrix, &mf, actor->user_word1) != 0;
        if (have_frame) {
            s_bp.scene_camerax = mf.camera[0];
            s_bp.scene_cameray = mf.camera[1];
            s_bp.scene_cameraz = mf.camera[2];
            fview_newcalcview((uint16_t)mf.roll, (uint16_t)mf.pitch, (uint16_t)mf.heading, 0, 0, 0, nullptr);
        }
    }
    // 4. and 5.
    xtransdataptr = (uint8_t*)xmemhdl_Lock_Handle(s_bp.xtransdata);
    uint8_t* pixels = xbm_Lock_Bitmap(bm);
    uint8_t* keep_video = xtrans2_videobaseptr;
    xtrans2_videobaseptr = pixels;
    buffer_ptr = pixels;
    maskbufptr = LOGBUF2_MASK_MAIN;
    // Rebuilt on each draw because the slots differ in size. The VEK98 blueprint view is 348 by
    // 235, which takes 235 rows of 3 bytes, 705 in all.
    bpflight_Write_Mask(xtransdataptr + LOGBUF2_MASK_MAIN, (uint32_t)VEK_BP_WORK_BYTES - (uint32_t)LOGBUF2_MASK_MAIN, width, height);
    uint8_t keep_deep = deepspacecolor;
    uint8_t* keep_buffer = buffer_ptr;
    // The object count: slot 0 plays the matrix; a missing or empty one shows the
    // background only.
    int32_t count = 0;
    if (s != 0) {
        count = s_bp.bpshipstate[s] == 1 ? 1 : 0;
    } else if (s_bp.bpshipstate[0] == 1 && have_frame) {
        count = s_bp.matrix->object_count;
        // A frame has room for VEK_MOTION_MAX_OBJECTS poses, so a larger count from the matrix is
        // cut to that.
        if (count > VEK_MOTION_MAX_OBJECTS) count = VEK_MOTION_MAX_OBJECTS;
    }
    if (vek98()) {
        // The edition's scene renderer; the area is cleared first so that a turning
        // craft leaves no trail.
        xpaint_Paint_Clipped_Rect(&R, 0);
        draw_vek98(s, R, pixels, bm, have_frame ? &mf : nullptr, count);
    } else {
        // VEK95: the classic scan converter, drawing straight into the canvas.
        uint16_t keep_pitch = screenMemWidth;
        int16_t keep_bpsl = vesa_bpsl_gbl;
        uint8_t keep_full = fullupdateflag;
        // The scan converter steps from row to row by these two values, so they must equal the
        // canvas width during the draw; the saved ones return at the end.
        screenMemWidth = (uint16_t)bm->width;
        vesa_bpsl_gbl = bm->width;
        logbuf2_setbufferdimensions((uint16_t)width, (uint16_t)height, (uint32_t)(R.top * bm->width + R.left));
        xtrans2_clearruntable();
        fullupdateflag = 0;
        xtrans2_initxtrans();
        // The preview rows go in first and the room's offsets are then added to them. The end of
        // this branch undoes the two in reverse order, since the offsets must be taken off the
        // same table they were added to.
        bpflight_swapbpmaterials();
        room_colors(0);
        objectsize = 0x7FFF;
        transfm2_screenyoffset = 0;
        if (s != 0 && count == 0) deepspacecolor = 0;
        draw_objects_vek95(actor, s, have_frame ? &mf : nullptr, count);
        if (s != 0) deepspacecolor = 0;
        // The scan converter leaves empty space of colour 0 unwritten (the flight clears
        // its buffer first): clear the preview so that a turning craft leaves no trail.
        if (deepspacecolor == 0) xpaint_Paint_Clipped_Rect(&R, 0);
        xtrans2_drawxtrans();
        if (s == 0) {
            drawbackdropflag = 0;
            backdrp2_backdrop();
            rtsvga2_setvgapointers(pixels, (uint16_t)bm->width, (uint16_t)bm->height);
            // Only the first draw after opening asks for a full star update; the flag is cleared
            // again straight after the stars are drawn.
            if (s_bp.fullstarupdate == 1) {
                s_bp.fullstarupdate = 0;
                fullupdateflag = 1;
            }
            rtsvga2_drawstars();
            fullupdateflag = 0;
            rtsvga2_setvgapointers(nullptr, (uint16_t)bm->width, (uint16_t)bm->height);
        }
        room_colors(1);
        bpflight_swapbpmaterials();
        fullupdateflag = keep_full;
        screenMemWidth = keep_pitch;
        vesa_bpsl_gbl = keep_bpsl;
    }
    deepspacecolor = keep_deep;
    xtrans2_videobaseptr = keep_video;
    buffer_ptr = keep_buffer;
    // The shape is no longer locked, so bpflight_drawtreeobject must find null and return if it is
    // called outside a draw.
    s_shape = nullptr;
    xmemhdl_Unlock_Handle(s_bp.xtransdata);
    xbm_Unlock_Bitmap();
    return 0;
}
