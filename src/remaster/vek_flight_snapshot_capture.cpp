// The flight capture: the flight state the remastered flight renderer draws from,
// copied into the snapshot being built at the end of a flight tick. It only reads the
// game and writes through the snapshot builder.
#include "remaster/vek_snapshot_capture.h"

#include <cmath>
#include <cstring>

#include "game/cockpit/replay.h"
#include "game/flight/gate.h"
#include "game/flight/modelmesh.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_integration.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/flight/collide.h"
#include "game/frontend/vek_campaign_numbers.h"
#include "game/render/anim.h"
#include "game/render/draw.h"
#include "game/render/draw_projectile.h"
#include "game/render/logbuf2.h"
#include "game/render/transfm2.h"
#include "game/render/vek_billboard_capture.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_flight_snapshot_basis.h"
#include "game/render/vek_render_detail.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "game/vek_recovered_data.h"
#include "ravik/xmem.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"

namespace {

enum : int32_t {
    kSpeciesComponent = 89,  // a blown-off component: shows a mesh of its source species
    kGenusGate = 14,
    // One below kMaxComponents because the whole-craft state is read at the index just past the
    // last mesh, so that index also stays within 0..39.
    kMaxCraftStateMeshes = 39,
    kMaxComponents = 40,
    kStarFaces = 3,
    kStarSteps = 16,
    kStarPairs = 256,
};

// Built from single bytes, low byte first, so the shape data needs no alignment and the host's
// byte order does not matter.
uint16_t u16at(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
int16_t i16at(const uint8_t* p) { return (int16_t)u16at(p); }

// 1.15 rows to a quaternion.
void quaternion_of(const int32_t rows[9], float q[4])
{
    float m[9];
    // In 1.15 fixed point 32768 stands for 1.0, so 16384 becomes 0.5.
    for (int32_t i = 0; i < 9; ++i) m[i] = (float)rows[i] / 32768.0f;
    VekSnapshotBuilder_Mat3ToQuat(m, q);
}

// The species' classic shape data: memory and size when its header fits, else null.
const uint8_t* classic_shape(uint8_t species, uint32_t* size)
{
    *size = 0;
    if (species >= VEK_SPECIES_COUNT) return nullptr;
    const RavikHandle h = (RavikHandle)species_table[species].shape_handle;
    if (h <= 0) return nullptr;
    const uint8_t* mem = (const uint8_t*)xmemhdl_Lock_Handle(h);
    const uint32_t n = xmemhdl_Get_Handle_Size(h);
    // The fixed part must fit before the counts are used. The tree entries follow it and the mesh
    // blocks follow those, so the end of the last block is what has to lie inside the handle's
    // size. `size` stays 0 on every refusal.
    if (!mem || n < (uint32_t)VEKSHIP_TREE_TABLE) return nullptr;
    const uint32_t blocks = (uint32_t)VEKSHIP_TREE_TABLE + (uint32_t)VEKSHIP_TREE_ENTRY * mem[VEKSHIP_TREES];
    if (blocks + (uint32_t)VEKSHIP_BLOCK * mem[VEKSHIP_COMPONENTS] > n) return nullptr;
    *size = n;
    return mem;
}

// Does no range check: the shape must come from classic_shape, and `mesh` must be below its
// component count, which is the range that function checked against the memory size.
const uint8_t* classic_block(const uint8_t* shape, uint32_t mesh)
{
    return shape + VEKSHIP_TREE_TABLE + VEKSHIP_TREE_ENTRY * shape[VEKSHIP_TREES] + VEKSHIP_BLOCK * mesh;
}

// The craft record of an object (slots 0..31), or null.
const VekCraft* craft_of(const VekObject* object, uint16_t handle)
{
    // The companion pointer is read as a craft record only for craft slots; it may itself be null,
    // so callers test the result.
    if (!object || handle >= VEK_CRAFT_SLOTS) return nullptr;
    return (const VekCraft*)object->companion;
}

bool craft_type(uint8_t genus) { return genus <= 5 || genus == kGenusGate; }

// 0 in the blink's off phase, else 3.
uint8_t target_highlight(void) { return (targetblinkstate & 0x400) || targetblinkflag ? 0 : 3; }

void header(bool vek98)
{
    int32_t width = 0, height = 0;
    VekGameShell_ClassicDimensions(&width, &height);
    VekSnapshotBuilder_SetClassicDims((uint16_t)width, (uint16_t)height);
    VekSnapshotBuilder_SetLegacyRenderConvention(vek98 ? (g_useHardware3D ? 2 : 1) : 0);
    VekSnapshotBuilder_SetFlightFrame((int32_t)VekFlightIntegration_Frame());
    VekSnapshotBuilder_SetMissionLoadGeneration((int32_t)VekRecoveredData_MissionLoadGeneration());
    for (uint16_t species = 0; species < VEK_SPECIES_COUNT; ++species) {
        const VekSpeciesRequirement need = VekRecoveredData_SpeciesRequirement(species);
        if (need == VEK_SPECIES_NOT_REQUIRED) continue;
        // Both kinds of requirement are filled in one pass in species order. The first allocation
        // that fails ends the pass, for the other list too.
        uint16_t* slot = need == VEK_SPECIES_REQUIRED_MODEL ? VekSnapshotBuilder_AllocRequiredModelSpecies()
                                                             : VekSnapshotBuilder_AllocRequiredSpriteSpecies();
        if (!slot) break;
        *slot = species;
    }
    // Viewing a replay takes precedence over recording one.
    VekSnapshotBuilder_SetReplayMode(replayviewmode ? 2 : recordingreplay ? 1 : 0);
    // The classic logic's light vector is negated, the VEK98 one is used as it is. A vector (0, 3,
    // 4) therefore becomes (0, 0.6, 0.8) on VEK98 and (0, -0.6, -0.8) on the classic logic. A
    // length near zero leaves the direction at zero instead of dividing by it.
    const double sign = vek98 ? 1.0 : -1.0;
    const double d[3] = {sign * lightX, sign * lightY, sign * lightZ};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float direction[3] = {0.0f, 0.0f, 0.0f};
    if (length > 0.000001)
        for (int32_t i = 0; i < 3; ++i) direction[i] = (float)(d[i] / length);
    const float colour[3] = {1.0f, 1.0f, 1.0f};
    VekSnapshotBuilder_SetDirectionalLight(direction, colour);
    VekSnapshotBuilder_SetGouraudflag(gouraudflag);
    VekSnapshotBuilder_SetDrawmarkingsflag((uint8_t)drawmarkingsflag);
}

void capture_camera(void)
{
    VekSnapshotCamera* c = VekSnapshotBuilder_CameraMut();
    std::memset(c, 0, sizeof(*c));
    c->eye_x = camera.eye[0];
    c->eye_y = camera.eye[1];
    c->eye_z = camera.eye[2];
    int32_t basis[9];
    if (VekFlightSnapshot_CameraBasis(basis)) {
        // Rows (A1, B1, C1), (A2, B2, C2), (A3, B3, C3).
        const int32_t rows[9] = {basis[0], basis[3], basis[6], basis[1], basis[4],
                                 basis[7], basis[2], basis[5], basis[8]};
        quaternion_of(rows, c->orientation);
    } else {
        // Without a basis the quaternion is (1, 0, 0, 0), the other three parts being zero from
        // the memset.
        c->orientation[0] = 1.0f;
    }
    // Each half angle is the arctangent of half the view's size over the perspective factor: 320
    // over 640 gives about 0.4636 radians. A factor below 1 cannot be divided by sensibly, so
    // fixed angles are used instead.
    if (perspFactor >= 1) {
        const double p = (double)perspFactor;
        c->half_angle_x = (float)std::atan((double)halfpixelswide / p);
        // yAspect is 16.16 fixed point, 65536 being 1.0. A larger aspect narrows the vertical
        // angle; 0 is treated as 1.0 to avoid a division by zero.
        if (yAspect != 0) {
            const double aspect = (double)yAspect / 65536.0;
            c->half_angle_y = (float)std::atan((double)halfpixelsdeep / (p * aspect));
            c->vertical_aspect = (float)aspect;
        } else {
            c->half_angle_y = (float)std::atan((double)halfpixelsdeep / p);
            c->vertical_aspect = 1.0f;
        }
    } else {
        c->half_angle_x = 0.5586f;
        c->half_angle_y = 0.3f;
        c->vertical_aspect = 1.0f;
    }
    c->followed_handle = camera.follow;
    c->pilot_view = camera.view;
    c->external_camera = camera.external != 0 ? 1 : 0;
    c->follow_word = (uint16_t)camera.external_distance;
    // The offset is expressed as a fraction of half the view height: 10 lines in a view 200 deep
    // give 0.1.
    c->vertical_centre_offset = pixelsdeep ? 2.0f * (float)transfm2_screenyoffset / (float)pixelsdeep : 0.0f;
    // The viewport is stored as fractions of the screen. If a size is still 0 it falls back to the
    // whole screen, with x and y left at 0 by the memset.
    if (screenXRes == 0 || screenYRes == 0 || pixelswide == 0 || pixelsdeep == 0) {
        c->viewport_width = c->viewport_height = 1.0f;
    } else {
        c->viewport_x = (float)displaycorner_columns / (float)screenXRes;
        c->viewport_y = (float)displaycorner_lines / (float)screenYRes;
        c->viewport_width = (float)pixelswide / (float)screenXRes;
        c->viewport_height = (float)pixelsdeep / (float)screenYRes;
    }
}

// The number of meshes the object's species has, or -1 when its shape cannot be read.
int32_t mesh_count(uint8_t species, bool vek98)
{
    if (vek98) return modelmesh_getcount(species);
    uint32_t size = 0;
    const uint8_t* shape = classic_shape(species, &size);
    return shape ? shape[VEKSHIP_COMPONENTS] : -1;
}

// The state of the craft as a whole sits in the entry just after its last mesh: with 12 meshes,
// entries 0..11 belong to the meshes and entry 12 is returned. The result is 255 for an object
// without a craft record, a genus that is not a craft type, an unreadable shape or a mesh count
// too large to index.
uint8_t whole_craft_state(const VekObject& o, uint16_t slot, bool vek98)
{
    const VekCraft* craft = craft_of(&o, slot);
    if (!craft || !craft_type(o.genus)) return 255;
    const int32_t n = mesh_count(o.species, vek98);
    if (n < 0 || n > kMaxCraftStateMeshes) return 255;
    return craft->component_state[n];
}

uint8_t flight_highlight(uint16_t slot, const VekObject& o)
{
    // With currentgate at 5, gates in slots 1 to 4 count as passed. This test and the blue target
    // come before the player's target, so a slot that is both gets 1, which also keeps its meshes
    // from being marked as targeted.
    const bool passed_gate = slot >= 1 && slot < VEK_CRAFT_SLOTS && o.genus == kGenusGate && (int32_t)slot < currentgate;
    if (passed_gate || slot == bluetarget) return 1;
    if (slot == pstate.target) return target_highlight();
    return 0;
}

// Appends one record for each occupied object slot. Empty slots leave no record, so readers must
// use the stored slot number and not the record's position. When the part is full the remaining
// slots are dropped.
void capture_flights(bool vek98)
{
    const VekObject* player = pstate.object;
    for (uint16_t slot = 0; slot < VEK_OBJECT_SLOTS; ++slot) {
        const VekObject& o = objects[slot];
        if (o.species == 0) continue;
        VekSnapshotFlight* f = VekSnapshotBuilder_AllocFlight();
        if (!f) break;
        std::memset(f, 0, sizeof(*f));
        f->identity = o.identity;
        f->slot = slot;
        f->type = o.genus;
        f->species = o.species;
        uint32_t appearance = 0;
        // For a blown-off component the low byte holds the source species and the next one half
        // the animation frame: source 5 at frame 6 gives 0x0305. The upper two bytes are filled
        // for every species.
        if (o.species == kSpeciesComponent) appearance = o.origin_species | ((uint32_t)(o.anim_frame / 2) << 8);
        appearance |= (uint32_t)o.spare_57 << 16;
        appearance |= (uint32_t)o.explosion_size << 24;
        f->appearance = appearance;
        f->flight_group = o.flight_group;
        uint16_t flags = o.life != 0 ? 0x04 : 0;
        // The two lower flag bits describe the player's own situation, so they are set only on the
        // player's object.
        if (&o == player) {
            if (hyperspaceflag) flags |= 0x01;
            if (pstate.out) flags |= 0x02;
        }
        f->flags = flags;
        f->x = o.pos[0];
        f->y = o.pos[1];
        f->z = o.pos[2];
        const int16_t* g = o.matrix;
        // Each row takes one element from each stored triple, in the order second, first, third.
        // The quaternion is wrong if this order is changed on its own.
        const int32_t rows[9] = {g[3], g[0], g[6], g[4], g[1], g[7], g[5], g[2], g[8]};
        quaternion_of(rows, f->orientation);
        f->speed = o.speed;
        f->life_timer = (uint16_t)o.life;
        f->highlight = flight_highlight(slot, o);
        f->craft_state = whole_craft_state(o, slot, vek98);
        f->markings_version = o.model_variant;
        // VEK98 keeps this copy only for species with flag 0x40; the classic logic keeps it for
        // all.
        f->markings_version_copy = !vek98 || (species_table[o.species].flags & 0x40) ? o.model_variant : 0;
        f->shape = o.anim_frame;
        // The start index must be read before the emit call below, which appends to the same list.
        // Together with the returned count it delimits this object's meshes.
        f->first_component = VekSnapshotBuilder_FlightComponentCount();
        f->component_count = VekSnapshotCapture_EmitFlightComponents(&o, slot, f->highlight);
    }
}

// Like the flight version but without the gate rule; it takes a full handle, not an index into the
// statics.
uint8_t static_highlight(uint16_t handle)
{
    if (handle == bluetarget) return 1;
    if (handle == pstate.target) return target_highlight();
    return 0;
}

// The rotation of a static from its heading, pitch and roll bytes.
void static_orientation(const VekStaticObject& s, float q[4])
{
    const double turn = 9.58738e-05;  // radians per 16-bit angle unit
    // Each byte becomes the high half of a 16-bit angle: 64 gives 16384 units, about 1.5708
    // radians or a quarter turn. The cast to unsigned keeps the angle within one positive turn.
    const double h = (double)(uint16_t)(s.heading << 8) * turn;
    const double p = (double)(uint16_t)(s.pitch << 8) * turn;
    const double r = (double)(uint16_t)(s.roll << 8) * turn;
    const double ch = std::cos(h), sh = std::sin(h), cp = std::cos(p), sp = std::sin(p), cr = std::cos(r),
                 sr = std::sin(r);
    // All angles at zero do not give the identity: the rows are then (1, 0, 0), (0, 0, -1) and (0,
    // 1, 0).
    const float m[9] = {(float)(ch * cr - sh * cp * sr), (float)(sp * sh), (float)(-sh * cp * cr - ch * sr),
                        (float)(-sh * cr - cp * ch * sr), (float)(sp * ch), (float)(sh * sr - cp * ch * cr),
                        (float)(sp * sr), (float)cp, (float)(sp * cr)};
    VekSnapshotBuilder_Mat3ToQuat(m, q);
}

void capture_statics(bool vek98)
{
    for (uint16_t i = 0; i < VEK_STATIC_SLOTS; ++i) {
        const VekStaticObject& s = staticobjects[i];
        if (s.species == 0) continue;
        VekSnapshotStatic* r = VekSnapshotBuilder_AllocStatic();
        if (!r) break;
        std::memset(r, 0, sizeof(*r));
        // Targets are compared by handle, whereas the record stores the plain index, so the two
        // must not be swapped.
        const uint16_t handle = VekHandle_Static(i);
        const VekSpecies& sp = species_table[s.species];
        r->identity = s.identity;
        r->index = i;
        r->type = s.type;
        r->species = s.species;
        r->flight_group = s.flight_group;
        r->shape = s.draw_state;
        r->markings_version = s.flight_group < VEK_FLIGHT_GROUPS ? fg_array[s.flight_group].model_variant : 0;
        // With a frame table, the flag is set when the top bit of the current frame's entry is
        // clear; without one, when the draw state is 0.
        r->model_flag = sp.frames ? !(sp.frames[s.draw_state] & 0x8000) : s.draw_state == 0;
        // Static positions are stored 256 times coarser than the snapshot's, while flight
        // positions are copied unscaled: 3 becomes 768.
        r->x = s.pos[0] * 256;
        r->y = s.pos[1] * 256;
        r->z = s.pos[2] * 256;
        static_orientation(s, r->orientation);
        r->strength = s.strength;
        r->highlight = static_highlight(handle);
        r->first_component = VekSnapshotBuilder_FlightComponentCount();
        // Only a targeted static on the classic logic, of types 8 to 11 and without a frame table,
        // gets mesh records; for others the count stays 0. The emitter takes a flight object, so a
        // temporary one is built. Genus and species are enough, because for a static handle it
        // reads no craft record.
        if (!vek98 && handle == pstate.target && s.type >= 8 && s.type <= 11 && !sp.frames) {
            VekObject record;
            std::memset(&record, 0, sizeof(record));
            record.genus = s.type;
            record.species = s.species;
            r->component_count = VekSnapshotCapture_EmitFlightComponents(&record, handle, r->highlight);
        }
    }
}

void capture_stars(void)
{
    // Level 0 counts as 1. A negative level is refused, as the loops below would never reach their
    // end. Step 1 gives 3 x 16 x 16 = 768 stars, step 2 gives 3 x 8 x 8 = 192.
    const int32_t step = stardetaillevel ? stardetaillevel : 1;
    if (step < 1) return;
    uint32_t pair = 0;
    for (int32_t face = 0; face < kStarFaces; ++face) {
        for (int32_t j = 0; j < kStarSteps; j += step) {
            for (int32_t i = 0; i < kStarSteps; i += step) {
                // The table holds 256 pairs; later stars take them again from the start.
                const uint8_t* star = stars[pair++ % kStarPairs];
                const int32_t P = star[0], C = star[1];
                // The first byte is split into base-5 digits that jitter the star: 137 is 5, 2, 2,
                // giving (-29, -32, -32). The grid steps then spread the stars over two of the
                // axes, chosen by the face, while the third stays near -34.
                int32_t a = P / 25 - 34, b = (P % 25) / 5 - 34, c = P % 5 - 34;
                if (face == 0) a += 4 * i, b += 4 * j;
                if (face == 1) a += 4 * i, c += 4 * j;
                if (face == 2) b += 4 * i, c += 4 * j;
                VekSnapshotStar* s = VekSnapshotBuilder_AllocStar();
                if (!s) return;
                std::memset(s, 0, sizeof(*s));
                s->direction[0] = (float)a;
                s->direction[1] = (float)b;
                s->direction[2] = (float)c;
                // The sum is cut to a byte before it is capped at 3, so a sum of 257 wraps to 1
                // and is not capped.
                const uint8_t colour = (uint8_t)(starcol1 + C);
                s->colour = colour < 3 ? colour : 3;
            }
        }
    }
}

void capture_background(void)
{
    // In these two hyperspace states the hyperstars replace the ordinary stars. Their positions
    // are read from the first static slots, whatever species those hold, and the count is held
    // within 0..64.
    if (hyperspaceflag == 3 || hyperspaceflag == 5) {
        const int32_t n = hyperspacedetail < 0 ? 0 : hyperspacedetail < 64 ? hyperspacedetail : 64;
        for (int32_t i = 0; i < n; ++i) {
            VekSnapshotHyperstar* h = VekSnapshotBuilder_AllocHyperstar();
            if (!h) break;
            std::memset(h, 0, sizeof(*h));
            h->x = staticobjects[i].pos[0] * 256;
            h->y = staticobjects[i].pos[1] * 256;
            h->z = staticobjects[i].pos[2] * 256;
            h->index = (uint8_t)i;
        }
        return;
    }
    capture_stars();
}

void capture_backdrops_and_hyperspace(bool vek98)
{
    VekSnapshotBackdrops* b = VekSnapshotBuilder_BackdropsMut();
    std::memset(b, 0, sizeof(*b));
    // The copy sizes come from the snapshot's arrays, so the game's arrays must keep the same
    // layout and be at least as large.
    std::memcpy(b->positions, backdropposition, sizeof(b->positions));
    std::memcpy(b->species, backdropspecies, sizeof(b->species));
    for (int32_t i = 0; i < VEK_BACKDROP_SLOTS; ++i) {
        const uint8_t sp = backdropspecies[i];
        // Species 114 to 116 store how far their table entry lies from that of species 87, cut to
        // a byte; other backdrops keep 0.
        if (sp >= 114 && sp <= 116) b->offsets[i] = (uint8_t)(species_table[sp].entry - species_table[87].entry);
    }
    b->face_front = (uint16_t)backdropfrontcnt;
    b->face_back = (uint16_t)backdropbackcnt;
    b->face_left = (uint16_t)backdropleftcnt;
    b->face_right = (uint16_t)backdroprightcnt;
    b->face_top = (uint16_t)backdroptopcnt;
    b->face_bottom = (uint16_t)backdropbottomcnt;
    b->draw = drawbackdropflag;
    VekSnapshotBuilder_SetBattleId(currentbattle);
    VekSnapshotHyperspace* h = VekSnapshotBuilder_HyperspaceMut();
    std::memset(h, 0, sizeof(*h));
    h->flag = hyperspaceflag;
    h->abort = hyperabortflag;
    h->star_word_a = u16at(hyperstardata + 6);
    if (vek98) {
        const uint16_t L = (uint16_t)g_hyperspaceStreakLength;
        // The word is -(L + 1024) in 16 bits: a length of 1000 gives -2024. Lengths 31233 to 32255
        // would go below -32256 and are held there (0x8200), which also stops the longest of them
        // from wrapping to a positive value.
        const uint16_t word = (uint16_t)(32255 - L) <= 1022 ? 0x8200 : (uint16_t)(0u - L - 1024u);
        h->streak_length = (int16_t)word;
        h->star_word_b = (int16_t)word;
    } else {
        h->streak_length = hyperstarlength;
        h->star_word_b = i16at(hyperstardata + 12);
    }
    h->detail = (uint16_t)hyperspacedetail;
    h->ticks = hyperticks;
}

// One billboard at the position of object `slot`; false when the part is full.
bool add_billboard(uint16_t slot, int16_t angle, uint16_t scale, uint16_t size, uint8_t kind, uint8_t species,
                   uint8_t frame, uint8_t type)
{
    // The caller supplies everything but the position, which is taken from the object table, so
    // `slot` must be a valid object index for lightning too.
    VekSnapshotBillboard* b = VekSnapshotBuilder_AllocBillboard();
    if (!b) return false;
    std::memset(b, 0, sizeof(*b));
    b->x = objects[slot].pos[0];
    b->y = objects[slot].pos[1];
    b->z = objects[slot].pos[2];
    b->slot = slot;
    b->angle = angle;
    b->scale = scale;
    b->size = size;
    b->kind = kind;
    b->species = species;
    b->frame = frame;
    b->type = type;
    return true;
}

void capture_billboards(void)
{
    for (uint16_t slot = 0; slot < VEK_BILLBOARD_FLIGHT_SLOTS; ++slot) {
        const VekFlightBillboardCapture* c = VekBillboardCapture_FlightSlot(slot);
        if (!c || c->species == 0) continue;
        // Flights come first, as kind 0. If the part fills up here the function returns, and no
        // lightning is captured either.
        if (!add_billboard(slot, c->angle, c->scale, c->size, 0, c->species, c->frame, objects[slot].genus)) return;
    }
    for (uint16_t slot = 0; slot < VEK_BILLBOARD_LIGHTNING_SLOTS; ++slot) {
        const VekLightningCapture* c = VekBillboardCapture_LightningSlot(slot);
        if (!c || !c->active) continue;
        // Lightning is kind 2 and carries type 0, not the object's genus.
        if (!add_billboard(slot, c->angle, (uint16_t)c->scale, (uint16_t)c->size, 2, c->species, c->frame, 0)) return;
    }
}

// Flags of one mesh on the VEK95 logic.
uint8_t classic_mesh_flags(const VekObject& o, bool is_static, const uint8_t* block, uint8_t state, uint8_t level,
                           int16_t* training_offset)
{
    // A static's meshes are plainly shown: no damage, hinge or training bits apply.
    if (is_static) return 0x01;
    const uint16_t kind = u16at(block + VEKSHIP_BLOCK_KIND);
    uint8_t flags = 0x01;
    // A mesh with a nonzero state is hidden, except a gate's mesh of kind 1, which stays visible
    // whatever its state.
    if (state != 0 && !(o.genus == kGenusGate && kind == 1)) flags = 0;
    if (u16at(block + VEKSHIP_BLOCK_HINGE) != 0) flags |= 0x02;
    // In training, a mesh with a nonzero level also gets minus half of its second centre word as
    // an offset: 100 gives -50. Otherwise the caller's 0 stands.
    if (mission.training && level != 0) {
        flags |= 0x08;
        *training_offset = (int16_t)-(i16at(block + VEKSHIP_BLOCK_CENTRE + 2) >> 1);
    }
    return flags;
}

// Flags of one mesh on the VEK98 logic.
uint8_t model_mesh_flags(const VekObject& o, uint16_t handle, bool is_static, int32_t mesh, uint8_t state)
{
    if (is_static) return 0x01;
    const bool rotates = modelmesh_getrotscaledata(o.species, mesh) != nullptr;
    bool intact = state == 0;
    // Gates depend on their place relative to the reference gate. The reference gate shows a mesh
    // by its state alone, the next one shows kind 1 as well, and the rest show only kind 1,
    // ignoring the state. The cast to 16 bits makes the successor wrap like a handle.
    if (o.genus == kGenusGate) {
        const bool kind1 = modelmesh_gettype(o.species, mesh) == 1;
        if (handle == gate_render_reference_object)
            intact = state == 0;
        else if (handle == (uint16_t)(gate_render_reference_object + 1))
            intact = kind1 || state == 0;
        else
            intact = kind1;
    }
    // Bit 0x01 means shown and 0x02 means the mesh has rotation data, so a hidden rotating mesh
    // gives 2.
    if (intact) return rotates ? 3 : 1;
    return rotates ? 2 : 0;
}

// Whether mesh i lies in the targeted mesh's group (the targeted mesh itself included).
bool classic_targeted(const uint8_t* shape, uint32_t count, uint32_t i)
{
    // The direct match needs no block, so it comes first. The range check that follows protects
    // the block lookup for the targeted mesh.
    if (i == currenttargetcomp) return true;
    if (currenttargetcomp >= count) return false;
    const uint8_t* t = classic_block(shape, currenttargetcomp);
    const uint8_t* b = classic_block(shape, i);
    const uint16_t kind = u16at(b + VEKSHIP_BLOCK_KIND), group = u16at(b + VEKSHIP_BLOCK_GROUP);
    if (kind != u16at(t + VEKSHIP_BLOCK_KIND) || group != u16at(t + VEKSHIP_BLOCK_GROUP)) return false;
    // Meshes of equal kind and group belong together only for groups of 2 and up, or for group 1
    // with kind 1; group 0 links nothing.
    return group >= 2 || (group == 1 && kind == 1);
}

bool model_targeted(uint8_t species, int32_t i)
{
    if ((uint32_t)i == currenttargetcomp) return true;
    const int32_t group = modelmesh_gettargetid(species, (int32_t)currenttargetcomp);
    // Target id 0 means no group, so two meshes that both have 0 are not linked.
    return group != 0 && modelmesh_gettargetid(species, i) == group;
}

} // namespace

// Appends one record per mesh to the shared component list and returns how many were added, which
// callers pair with the list length they read beforehand. Handles from VEK_HANDLE_STATIC up are
// statics and need no craft record; flights need one and a craft genus, or 0 is returned.
uint16_t VekSnapshotCapture_EmitFlightComponents(const VekObject* object, uint16_t handle, uint8_t highlight)
{
    if (!object) return 0;
    const bool is_static = handle >= VEK_HANDLE_STATIC;
    const VekCraft* craft = is_static ? nullptr : craft_of(object, handle);
    if (!is_static && (!craft || !craft_type(object->genus))) return 0;
    const bool vek98 = VekProfile_UsesVek98Logic();
    const uint8_t* shape = nullptr;
    int32_t count;
    if (vek98) {
        count = modelmesh_getcount(object->species);
    } else {
        uint32_t size = 0;
        shape = classic_shape(object->species, &size);
        if (!shape) return 0;
        count = shape[VEKSHIP_COMPONENTS];
    }
    if (count > kMaxComponents) count = kMaxComponents;
    // Highlight 1, for a blue target or passed gate, suppresses the per-mesh target bit even on
    // the player's target.
    const bool targeted = handle == pstate.target && highlight != 1;
    uint16_t appended = 0;
    for (int32_t i = 0; i < count; ++i) {
        VekSnapshotComponent* c = VekSnapshotBuilder_AllocFlightComponent();
        // A full list ends the loop; the count returned covers just the records really added.
        if (!c) break;
        std::memset(c, 0, sizeof(*c));
        const uint8_t state = craft ? craft->component_state[i] : 0;
        const uint8_t level = craft ? craft->component_angle[i] : 0;
        c->mesh_index = (uint8_t)i;
        c->mesh_state = state;
        // The level byte becomes a 16-bit angle, negated for VEK98: 64 gives 16384 or -16384.
        // Levels of 128 and more wrap in the narrowing, 200 giving -14336, which is the same angle
        // modulo a full turn.
        const int32_t scaled = (int32_t)level * 256;
        c->level = (int16_t)(vek98 ? -scaled : scaled);
        int16_t offset = 0;
        uint8_t flags;
        if (vek98) {
            flags = model_mesh_flags(*object, handle, is_static, i, state);
            if (targeted && model_targeted(object->species, i)) flags |= 0x04;
        } else {
            flags = classic_mesh_flags(*object, is_static, classic_block(shape, (uint32_t)i), state, level, &offset);
            // The shape's full component count is passed, not the capped one, so a targeted mesh
            // past the cap can still mark its group.
            if (targeted && classic_targeted(shape, (uint32_t)shape[VEKSHIP_COMPONENTS], (uint32_t)i)) flags |= 0x04;
        }
        c->flags = flags;
        c->extra = craft ? craft->component_budget[i] : 0;
        c->training_offset = offset;
        ++appended;
    }
    return appended;
}

// Runs once for each snapshot being built. The logic profile is read once and handed down, while
// the component emitter asks for it again itself. Flights go before statics, so on a full
// component list flight meshes win. A part that runs out of room ends only its own capture, and
// the later ones still run.
void VekSnapshotCapture_Flight(void)
{
    const bool vek98 = VekProfile_UsesVek98Logic();
    header(vek98);
    capture_camera();
    capture_flights(vek98);
    capture_statics(vek98);
    capture_background();
    capture_backdrops_and_hyperspace(vek98);
    capture_billboards();
}
