// One craft of the current flight group: object, craft record, formation place,
// weapons, shields, hull, systems, starting damage, orders and throttle.
#include "game/flight/create.h"

#include "assets/vek_model_api.h"
#include "game/flight/math2.h"
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/vek_craft_systems.h"
#include "game/flight/vek_world.h"
#include "game/render/draw.h"
#include "services/vek_profile.h"

#include <cstring>

// Turns the staged values of one flight-group member into a live object and craft record. The main
// routine takes a slot, clears its record, marks all systems as fitted, then lets the warhead,
// shield and beam steps strip what the craft lacks before copying the result into its working
// systems. Component marks come from the mesh or the classic shape, depending on the active logic.
// Leader and followers are linked through the shared `leaderflag`, so the leader must be created
// first.
const uint16_t skilltranslate[6] = {0, 16384, 32768, 49152, 65535, 65535};
// Shorter periods mean more frequent AI updates: skill 0 waits 708, skill 5 only 29.
const int16_t aiupdatetranslate[6] = {708, 472, 236, 118, 59, 29};
// The values do not rise all the way: index 10 is the full 65535, while index 11 is a little lower
// at 62464.
const uint16_t throttleconvert[12] = {0, 6553, 13108, 19662, 26216, 32768, 39322, 45876, 52430, 58984, 65535, 62464};
// Species 0 for choice 0 means no warheads: load_warheads skips the bank.
const uint8_t warheadconvert[8] = {0, 150, 151, 144, 143, 149, 148, 152};
// Fraction of the spec's warhead count, 65535 being the whole. Indexed by the same choice as
// warheadconvert, so the two tables must stay aligned.
const uint16_t warheadadjust[8] = {0, 16384, 32768, 65535, 49152, 65535, 49152, 65535};
// 255 means no starting budget. On the classic logic this also decides the marks in
// create_componentflags, so giving a type another value makes it damageable and explosive there.
const uint8_t initialdamagestate[32] = {255, 255, 255, 255, 24, 4,  255, 255, 64,  255, 32,  48,  48,  48,  112, 255,
                                        255, 255, 255, 255, 255, 24, 32, 48, 48, 48, 255, 255, 255, 255, 255, 255};
// Formation places, filled by the catalogue (vek_catalogue.cpp).
int16_t _formposx[VEK_FORMATION_PLACES];
int16_t _formposy[VEK_FORMATION_PLACES];
int16_t _formposz[VEK_FORMATION_PLACES];
uint8_t componentsgone[VEK_PLATFORM_PARTS];

namespace {

// The SYS2 values are bits of `fittedsystems2`; COMPONENT_GONE is a value stored in
// `component_state`.
enum : uint16_t {
    SYS2_BEAM_A = 0x0010,
    SYS2_SHIELD = 0x0800,
    SYS2_BEAM_B = 0x1000,
    COMPONENT_GONE = 4,
    SPECIES_SPECIAL_SPEC = 12,
    WARHEAD_SPECIAL = 149,
};

// The species range also protects the `componentsgone` lookup: five species of 12 entries fill its
// 60 places exactly.
bool is_platform(uint8_t genus, uint8_t species) { return genus == 5 && species >= 60 && species <= 64; }

// The range is inclusive and comes from the spec, so it is clipped to the 16 hardpoint records; a
// first above last fills nothing. Lasers pass a count of 0.
void fill_hardpoints(VekCraft* c, int32_t first, int32_t last, uint8_t weapon, uint8_t count)
{
    for (int32_t h = first; h <= last && h < 16; ++h) {
        if (h < 0) continue;
        c->hardpoints[h].weapon = weapon;
        c->hardpoints[h].charge = 127;
        c->hardpoints[h].count = count;
        c->hardpoints[h].link = 0xFFFF;
    }
}

}  // namespace

// The result is in the leader's local axes, so the caller still has to rotate it and apply the
// spec's scale shift.
void create_formationoffset(const VekSpec* k, uint8_t formation, uint8_t spacing, uint16_t member, int32_t out[3])
{
    out[0] = out[1] = out[2] = 0;
    // Member 3 of formation 2 uses place 15.
    int32_t i = member + 6 * formation;
    if (i < 0 || i >= VEK_FORMATION_PLACES) return;
    int32_t u = spacing + 1;
    int32_t d1 = (int16_t)k->extents[0], d2 = (int16_t)k->extents[1], d3 = (int16_t)k->extents[2];
    out[0] = d1 * u * _formposx[i];
    // The order changes here: the table's z is up and goes to out[1], its y is along and goes to
    // out[2].
    out[1] = d2 * u * _formposz[i];
    out[2] = d3 * u * _formposy[i];
    // Spacing 0 is widened so that craft do not sit one bare extent apart. With an extent of 100
    // and a place of 2, across gives 200 + 50 * 2 = 300, along gives 200 + 25 * 2 = 250.
    if (spacing == 0) {
        out[0] += (d1 / 2) * _formposx[i];
        out[1] += (d2 / 2) * _formposz[i];
        out[2] += (d3 / 4) * _formposy[i];
    }
}

namespace {

// Fills up to two warhead banks. Needs `fittedsystems` already set, since it clears the warhead
// bit when both banks stay empty.
void load_warheads(VekCraft* c, const VekSpec* k, const EFGStruct* f, bool player, uint8_t spec)
{
    bool special_spec = spec == spec_getspecnum(SPECIES_SPECIAL_SPEC);
    int32_t choice = (player && mission.kind == 4) ? mission.warhead_choice : f->warhead;
    if (choice < 0 || choice > 7) choice = 0;
    for (int32_t b = 0; b < 2; ++b) {
        uint8_t type = 0;
        int32_t adjust = choice;
        // An ordinary craft gets only bank 0; its bank 1 keeps type 0 and is skipped below, after
        // its launcher and cooldown are set.
        if (b == 0 || special_spec) type = warheadconvert[choice];
        if (b == 1 && special_spec) {
            // The second bank of this spec ignores the choice for its count: entry 5 is the whole
            // count. Outside training its species is fixed too, so it is loaded even with choice
            // 0.
            adjust = 5;
            if (mission.training == 0) type = WARHEAD_SPECIAL;
        }
        c->launcher[b] = 1;
        c->warhead_cooldown[b] = 0;
        if (type == 0) continue;
        ++c->warhead_banks;
        c->warhead_species[b] = type;
        uint32_t count = math2_fraction(k->warhead_count[b], warheadadjust[adjust]);
        if (count < 1) count = 1;
        if (f->status == 1) count = (count * 2) & 0xFF;
        if (f->status == 2) count = (count >> 1) & 0x7F;
        // Halving a count of 1 gives 0, which would leave a counted bank empty.
        if (count == 0) count = 1;
        if (player && !special_spec && count > 9) count = 9;
        fill_hardpoints(c, k->warhead_first[b], k->warhead_last[b], type, (uint8_t)count);
    }
    if (c->warhead_banks == 0) c->fittedsystems &= (uint16_t)~VEK_SYSTEM_WARHEADS;
}

// The player's strength goes into both shield values; other craft carry a doubled strength in the
// first value alone. The group status then reduces or removes it. `fittedsystems` and
// `fittedsystems2` must be set beforehand.
void load_shields(VekCraft* c, const VekSpec* k, bool player, uint8_t side, uint8_t status)
{
    int16_t s0 = k->shield_strength;
    if (player) {
        int16_t v = mission.difficulty == 0 ? (int16_t)(s0 * 2) : s0;
        c->shield[0] = v;
        c->shield[1] = v;
        c->shield_mode = 1;
    } else {
        int16_t v = (int16_t)(s0 * 2);
        // At difficulty 0 a strength of 100, doubled to 200, becomes 300 for side 1 and about 125
        // for sides 0 and 4.
        if (mission.difficulty == 0) {
            if (side == 1) {
                v = (int16_t)(v + v / 2);
            } else if (side == 0 || side == 4) {
                v = (int16_t)math2_fraction((uint16_t)v, 0xA000);
            }
        }
        // The 16-bit sum can wrap: strength 12000 on side 1 gives 36000, stored as -29536, and is
        // replaced by 30000.
        if (v < 0) v = 30000;
        c->shield[0] = v;
        c->shield[1] = 0;
        c->shield_mode = 0;
    }
    bool generator = k->shield_generator != 0;
    switch (status) {
    case 3:
        c->shield[0] = c->shield[1] = 0;
        if (generator) {
            c->fittedsystems &= (uint16_t)~VEK_SYSTEM_SHIELDS;
        } else {
            c->fittedsystems2 &= (uint16_t)~SYS2_SHIELD;
        }
        break;
    // Status 4 leaves a craft with a generator half its shields but removes the system; without a
    // generator nothing remains.
    case 4:
        if (generator) {
            c->shield[0] = (int16_t)(c->shield[0] >> 1);
            c->shield[1] = (int16_t)(c->shield[1] >> 1);
            c->fittedsystems &= (uint16_t)~VEK_SYSTEM_SHIELDS;
        } else {
            c->shield[0] = c->shield[1] = 0;
            c->fittedsystems2 &= (uint16_t)~SYS2_SHIELD;
        }
        break;
    // Status 7 starts with empty shields, but a craft with a generator keeps its shield system
    // fitted.
    case 7:
        c->shield[0] = c->shield[1] = 0;
        if (!generator) {
            c->fittedsystems2 &= (uint16_t)~SYS2_SHIELD;
            c->fittedsystems &= (uint16_t)~VEK_SYSTEM_SHIELDS;
        }
        break;
    // Status 8 keeps shields even on a craft without a generator, which the default case would
    // strip.
    case 8: break;
    default:
        if (!generator) {
            c->shield[0] = c->shield[1] = 0;
            c->fittedsystems2 &= (uint16_t)~SYS2_SHIELD;
            c->fittedsystems &= (uint16_t)~VEK_SYSTEM_SHIELDS;
        }
        break;
    }
    c->shield_recharge = 2;
}

// The component count of the species' classic shape, at most VEK_COMPONENT_RECORDS; 0
// without a shape.
int32_t classic_component_count(uint8_t species)
{
    // The lock call must come first: `shipimageptr` is read only once it has succeeded for this
    // species.
    if (draw_Lockshipfileptrs(species) == 0 || !shipimageptr) return 0;
    const int32_t n = shipimageptr[VEKSHIP_COMPONENTS];
    return n > VEK_COMPONENT_RECORDS ? VEK_COMPONENT_RECORDS : n;
}

// Sets every component's starting budget and state in three passes: defaults, group status, then
// platform parts. Later passes override earlier ones.
void set_component_states(VekCraft* c, uint8_t genus, uint8_t species, const EFGStruct* f)
{
    // Components beyond the model's count, and those not damageable, keep 255.
    std::memset(c->component_budget, 255, sizeof c->component_budget);
    std::memset(c->component_state, 0, sizeof c->component_state);
    std::memset(c->component_angle, 0, sizeof c->component_angle);
    int32_t types[VEK_COMPONENT_RECORDS];
    int32_t n;
    if (VekProfile_UsesVek98Logic()) {
        modelmesh_require_craft_capacity(species);
        n = modelmesh_getcount(species);
        if (n > VEK_COMPONENT_RECORDS) n = VEK_COMPONENT_RECORDS;
        for (int32_t i = 0; i < n; ++i) types[i] = modelmesh_gettype(species, i);
    } else {
        n = classic_component_count(species);
        for (int32_t i = 0; i < n; ++i)
            if (!create_classiccomponenttype(species, i, &types[i])) types[i] = -1;
    }
    for (int32_t i = 0; i < n; ++i) {
        const int32_t type = types[i];
        if (create_componentflags(species, i) & VEK_COMPONENT_DAMAGEABLE)
            c->component_budget[i] = (type >= 0 && type < 32) ? initialdamagestate[type] : 255;
        // Status 5 starts the craft with these component types already gone, whether or not they
        // are marked damageable.
        if (f->status == 5 && (type == 4 || type == 5 || type == 21)) {
            c->component_budget[i] = 0;
            c->component_state[i] = COMPONENT_GONE;
        }
    }
    // For platforms the group's `beam` value selects missing parts instead of a beam: 1 removes
    // the first 6 listed, any other non-zero value all 12. Species 62 reads entries 24 to 35.
    if (is_platform(genus, species) && f->beam != 0) {
        const uint8_t* gone = &componentsgone[12 * (species - 60)];
        const int32_t count = f->beam == 1 ? 6 : 12;
        for (int32_t i = 0; i < count; ++i) {
            // Skips the 255 filler and keeps the index inside the component records.
            if (gone[i] >= VEK_COMPONENT_RECORDS) continue;
            c->component_budget[gone[i]] = 0;
            c->component_state[gone[i]] = COMPONENT_GONE;
        }
    }
}

}  // namespace

bool create_classiccomponenttype(uint8_t species, int32_t k, int32_t* type)
{
    // A false return leaves `*type` untouched, so callers supply their own default.
    if (k < 0 || draw_Lockshipfileptrs(species) == 0 || !shipimageptr || !componentblockptr) return false;
    if (k >= shipimageptr[VEKSHIP_COMPONENTS]) return false;
    const uint8_t* block = componentblockptr + VEKSHIP_BLOCK * k;
    *type = (int16_t)(uint16_t)(block[VEKSHIP_BLOCK_KIND] | (block[VEKSHIP_BLOCK_KIND + 1] << 8));
    return true;
}

uint32_t create_componentflags(uint8_t species, int32_t k)
{
    if (k < 0) return 0;
    if (VekProfile_UsesVek98Logic()) {
        uint32_t flags = 0;
        if (modelmesh_hasexplosiontype1(species, k)) flags |= VEK_COMPONENT_EXPLOSIVE;
        if (modelmesh_isobjecttypemeshdamageable(species, k)) flags |= VEK_COMPONENT_DAMAGEABLE;
        return flags;
    }
    // A classic component's damage marks are not read from its shape: a component whose
    // type has a starting damage budget is damageable, and the hit meets it before the
    // shields, as the marks the training course enables always come in pairs. Those
    // enabled marks are kept beside the shape, per species and component.
    int32_t type = 0;
    // Without a readable component the enabled marks are not consulted either.
    if (!create_classiccomponenttype(species, k, &type)) return 0;
    uint32_t flags = 0;
    // Type 4 has budget 24 and gets both marks; type 6 has 255 and gets none unless they were
    // enabled.
    if (type >= 0 && type < 32 && initialdamagestate[type] != 255)
        flags = VEK_COMPONENT_EXPLOSIVE | VEK_COMPONENT_DAMAGEABLE;
    return flags | ((uint32_t)VekFlightAssets_MeshExplosionTypeOverride(species, k) &
                    (VEK_COMPONENT_EXPLOSIVE | VEK_COMPONENT_DAMAGEABLE));
}

void create_enablecomponentexplosions(uint8_t species, int32_t k)
{
    if (VekProfile_UsesVek98Logic()) {
        modelmesh_enableexplosiontype1(species, k);
        (void)modelmesh_enableexplosiontype2(species, k);
        return;
    }
    if (k >= 0 && k < classic_component_count(species))
        VekFlightAssets_EnableMeshExplosionType(species, k, VEK_COMPONENT_EXPLOSIVE | VEK_COMPONENT_DAMAGEABLE);
}

// Expects the group, member, genus, side and position to be staged. Returns -1 before touching any
// slot when none is free; otherwise it fills the object and craft of the slot and returns it.
int32_t create_createcraft(void)
{
    uint16_t g = fgcnt;
    const EFGStruct* f = &fg_array[g < VEK_FLIGHT_GROUPS ? g : 0];
    uint8_t s = create_craftspecies(f->craft_type);
    create_stage.species = s;
    uint8_t genus = create_stage.genus;
    int32_t slot = create_findslot(genus);
    if (slot < 0 || slot >= VEK_CRAFT_SLOTS) return -1;
    uint8_t k_index = spec_getspecnum(s);
    const VekSpec* k = &spec_data[k_index < VEK_SPEC_COUNT ? k_index : 0];
    uint16_t n = craftcnt;
    VekObject* o = &objects[slot];
    VekCraft* c = &crafts[slot];
    craftptr = c;
    // Clears what the slot's previous craft left, so it must precede every field set below.
    std::memset(c, 0, sizeof *c);

    // `player_flag` counts members from 1, with 0 for no player: 3 selects member 2.
    bool player = f->player_flag != 0 && f->player_flag == n + 1;
    if (player) {
        pstate.object = o;
        pstate.slot = (uint16_t)slot;
    }

    o->companion = c;
    o->species = s;
    o->identity = idnumber++;
    uint16_t size = species_table[s].size;
    // 0x2000 * 4 would be 0x8000, so larger sizes are held at 0x7FFF.
    o->weight = size >= 0x2000 ? (uint16_t)0x7FFF : (uint16_t)(size * 4);
    o->life = 0;
    o->age = 0;
    o->family = species_table[s].family;
    o->genus = genus;
    o->owner = (uint16_t)slot;
    o->origin_species = s;
    o->side = create_stage.side;
    o->model_variant = f->model_variant;
    o->flight_group = (uint8_t)g;
    create_stage.last_side = create_stage.side;

    c->spec = k_index;
    c->leader = leaderflag;
    // The first craft keeps 255 as its leader, which marks it as leader; its slot is then staged
    // for the members that follow. Swapping these two steps would make it follow itself.
    if (leaderflag == 255) leaderflag = (uint8_t)slot;
    c->formation = create_stage.formation;
    c->formation_spacing = create_stage.hangar ? (uint8_t)0 : create_stage.spacing;
    c->member = (uint8_t)n;

    int32_t pos[3] = {create_stage.pos[0], create_stage.pos[1], create_stage.pos[2]};
    if (c->leader != 255) {
        int32_t off[3];
        create_formationoffset(k, c->formation, c->formation_spacing, n, off);
        // The offset is turned by the leader's orientation but added to the staged position, so
        // the leader's object must already have its angles. The results arrive in shared globals
        // and are copied at once.
        pai_calcrotatedpoint(&objects[c->leader], (int16_t)off[0], (int16_t)off[1], (int16_t)off[2]);
        int32_t r[3] = {rotatedx, rotatedy, rotatedz};
        for (int32_t a = 0; a < 3; ++a) {
            // Shifting as unsigned keeps negative offsets well defined; a shift of 2 turns 100
            // into 400.
            if (k->scale_shift != 0) r[a] = (int32_t)((uint32_t)r[a] << (k->scale_shift & 31));
            pos[a] += r[a];
        }
    }
    for (int32_t a = 0; a < 3; ++a) {
        o->pos[a] = pos[a];
        o->prev_pos[a] = pos[a];
    }

    bool special = n == (uint8_t)f->special_craft;
    std::memcpy(c->cargo, special ? f->special_cargo : f->cargo, sizeof c->cargo);

    // Everything starts fitted; the steps below only clear bits, apart from the hyperdrive toggle
    // of status 6.
    c->fittedsystems2 = 0x1FFF;
    c->fittedsystems = 0x03FF;
    c->target = VEK_HANDLE_NONE;
    c->partner = VEK_HANDLE_NONE;  // carries and tows nothing
    c->player_target = 255;
    c->threat = 255;

    o->heading = create_stage.heading;
    o->pitch = create_stage.pitch;
    o->roll = 0;
    c->heading_copy = create_stage.heading;
    c->work_pitch = create_stage.pitch;
    o->dirdirty = 1;
    o->matrixdirty = 1;

    uint8_t skill = create_stage.skill < 6 ? create_stage.skill : 5;
    c->top_speed = k->top_speed;
    c->pitch_channel.rate = k->rate0;
    c->roll_channel.rate = k->rate1;
    c->heading_channel.rate = k->rate2;
    // Both fractions start whole: a channel turns at the craft's own rate until a
    // maneuver scales it. Left at 0 the craft could never turn.
    VekTurnChannel* channels[] = {&c->pitch_channel, &c->roll_channel, &c->heading_channel};
    for (VekTurnChannel* ch : channels) {
        ch->rate_fraction = 0xFFFF;
        ch->turn_fraction = 0xFFFF;
    }
    c->proficiency = skilltranslate[skill];

    for (int32_t b = 0; b < 2; ++b) {
        uint8_t type = k->laser_type[b];
        c->laser_type[b] = type;
        c->fire_mode[b] = player ? 1 : 0;
        c->burst_left[b] = 0;
        c->laser_cooldown[b] = 0;
        if (type == 0) continue;
        // Arrangement 2 fills its hardpoints with weapon 2 and is not counted as a laser bank, so
        // a craft with nothing else loses the laser system below. Its hardpoints still count in
        // `laser_hardpoints`.
        if (k->laser_arrangement[b] == 2) {
            fill_hardpoints(c, k->laser_first[b], k->laser_last[b], 2, 0);
        } else {
            ++c->laser_banks;
            c->next_hardpoint[b] = k->laser_first[b];
            fill_hardpoints(c, k->laser_first[b], k->laser_last[b], type, 0);
        }
        c->laser_hardpoints = (uint8_t)(c->laser_hardpoints + k->laser_count[b]);
    }
    c->laser_recharge = 2;
    if (c->laser_banks == 0) c->fittedsystems &= (uint16_t)~VEK_SYSTEM_LASERS;

    load_warheads(c, k, f, player, k_index);

    if (player) {
        pstate.target = VEK_HANDLE_NONE;
        pstate.lock_state = 0;
        pstate.warhead_bank = 0;
        pstate.warheads_selected = 0;
        pstate.target_component = 0;
    }

    c->hull_strength = k->hull_strength;
    c->damage = 0;
    c->disable_limit = k->disable_level;
    // Craft of the player's side and those of genus 0 count as inspected from the start. The tally
    // stops at 255 instead of wrapping to 0.
    if (o->side == playerside || genus == 0) {
        c->inspected = 1;
        VekGroupStatus* st = &fgstatus[g < VEK_FLIGHT_GROUPS ? g : 0];
        if (st->tally[VEK_TALLY_INSPECTED] != 255) ++st->tally[VEK_TALLY_INSPECTED];
        if (special) st->special_tally[VEK_TALLY_INSPECTED] = 1;
    }
    if (player && mission.difficulty == 0) {
        c->disable_limit = (uint16_t)(c->disable_limit * 2);
        c->hull_strength = (uint16_t)(c->hull_strength * 2);
    }

    if (k->hyperdrive == 0 && f->status != 9) c->fittedsystems &= (uint16_t)~VEK_SYSTEM_HYPERDRIVE;
    // A toggle, not a removal: status 6 takes the hyperdrive from a craft that has one and gives
    // it to one that does not.
    if (f->status == 6) c->fittedsystems ^= VEK_SYSTEM_HYPERDRIVE;

    load_shields(c, k, player, o->side, f->status);

    c->beam = player ? mission.beam_choice : f->beam;
    // A platform's `beam` value is used for its missing parts, so it must not fit a beam here.
    if (is_platform(genus, s)) c->beam = 0;
    c->beam_recharge = 2;
    c->beam_charge = 9999;
    if (c->beam == 0) {
        c->beam_charge = 0;
        c->fittedsystems &= (uint16_t)~VEK_SYSTEM_BEAM;
        c->fittedsystems2 &= (uint16_t)~(SYS2_BEAM_A | SYS2_BEAM_B);
    }
    // The working systems are copied only after warheads, shields, hyperdrive and beam have
    // settled the fitted ones; a later change to those would not reach them.
    c->systems = c->fittedsystems;
    c->systems2 = c->fittedsystems2;
    o->anim_frame = 0;
    o->anim_kind = 0;

    set_component_states(c, genus, s, f);

    uint8_t code = f->orders[0].code;
    uint8_t leader_plan = code <= 32 ? ordersldr[code] : 0;
    // Keeps the order's leader plan, for followers too, even when an arrival plan replaces `plan`
    // below.
    c->base_plan = leader_plan;
    // Arrival by hyperspace takes precedence over a hangar launch, and both over the first order.
    // The player ends with plan 0 in every case.
    if (create_stage.hyperspace) {
        c->plan = 52;
    } else if (create_stage.hangar) {
        c->plan = 50;
    } else if (code <= 32) {
        c->plan = c->leader == 255 ? ordersldr[code] : ordersflw[code];
    } else {
        c->plan = 0;
    }
    if (player) c->plan = 0;

    uint16_t throttle;
    uint8_t index = f->orders[0].throttle;
    uint16_t ordered = index < 12 ? throttleconvert[index] : 0;
    if (player) {
        throttle = ordered;
    } else if (code > 32 || leader_plan < 3 || leader_plan == 42) {
        throttle = 0;
    } else if (leader_plan == 20) {
        throttle = 0x8000;
    } else {
        throttle = ordered;
    }
    c->throttle = throttle;
    o->speed = math2_fraction(c->top_speed, throttle);
    o->speed_fraction = 0;
    c->state = 0;
    c->boost = 0xFFFF;

    if (player) {
        pstate.spec_word = (uint16_t)((k->cockpit_class << 8) | k_index);
        pstate.craft = c;
    }

    c->waypoint = 4;
    c->ai_period = aiupdatetranslate[skill];
    c->ai_countdown = 0;
    // The AI setup comes last, when position, leader, systems and plan are already in the record.
    pai_setupcraftaivars((uint16_t)slot);
    pai_initplan((uint16_t)slot);
    return slot;
}
