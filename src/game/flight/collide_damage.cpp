// Damage, kills and explosions: a hit meets the struck component, the shield on the
// side hit, for ion weapons the systems, and finally the hull; past the destroy level
// the craft dies, the kill is credited and the wreck tumbles, loses a wing or bursts.
#include "game/cockpit/msg.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/user.h"
#include "game/flight/collide.h"
#include "game/flight/create.h"
#include "game/flight/create_debris.h"
#include "game/flight/fediskio.h"
#include "game/flight/math2.h"
#include "game/flight/modelmesh.h"
#include "game/flight/pai.h"
#include "game/flight/projectile.h"
#include "game/flight/score.h"
#include "game/flight/vek_craft_systems.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_switches.h"
#include "game/flight/vek_world.h"
#include "game/render/draw.h"
#include "game/sound/fscript.h"
#include "game/sound/fsfx.h"
#include "services/vek_diagnostics.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"

#include <cstdio>

// Holds the index of the shield side, 0 or 1, and changes here when the player's shield absorbs a
// hit whole; timers[4] is extended along with it.
uint16_t shieldblink;
uint32_t collide_explosioncount;

namespace {

// DAMAGE_CAP is the largest damage that later steps have to carry through 16-bit signed casts.
// RAM_DAMAGE lies far above it on purpose: divided by 16 it still leaves 8192, and divided by 4 it
// is 32768, which the cap brings down to 32766.
enum : uint32_t {
    DAMAGE_CAP = 0x7FFE,
    RAM_DAMAGE = 0x20000,
    COMPONENT_DESTROYED = 2,
    COMPONENT_BLOWN_OFF = 4,
};
// Bounds each index into component_state and component_budget. A model may report more components
// than this, so loops test both the model's count and this limit.
enum : int32_t { COMPONENT_RECORDS = 40 };

// Seconds to repair each system (systems 0-9 in knock-out order).
const uint16_t repairtime[10] = {180, 300, 45, 25, 100, 30, 50, 60, 60, 60};
// Instrument masks drawn at random when a craft is beyond its disable level.
const uint16_t instrumentdisable[16] = {0x0200, 0x0040, 0x0020, 0x0006, 0x0400, 0x0180, 0x0010, 0x0008,
                                        0x0800, 0x0180, 0x0020, 0x0006, 0x1000, 0x0001, 0x0020, 0x0008};

bool is_player(uint16_t slot) { return slot == pstate.slot; }
bool vek98(void) { return VekProfile_UsesVek98Logic(); }

// Sound choices draw on the sound code's own numbers, so the flight's stream stays the
// same with or without sound.
uint16_t explosion_sound(void) { return (uint16_t)(19 + (fsfx_random() & 3)); }

// Message arguments travel through the shared argtable, so both must be stored before the print
// call.
void radio(uint16_t number, uint16_t a0, uint16_t a1)
{
    argtable[0] = a0;
    argtable[1] = a1;
    msg_messageprintf(number);
}

// A group number outside the table falls back to group 0, which keeps the index valid for fg_array
// and fgstatus; such a craft is then counted under group 0.
uint8_t group_of(uint16_t slot)
{
    const uint8_t g = objects[slot].flight_group;
    return g < VEK_FLIGHT_GROUPS ? g : 0;
}

// The log's line of what became of a craft in the live flight: its first hit or its
// destruction, with the craft credited when one is. A replay being viewed tells nothing
// new and stays quiet.
void report(const char* what, uint16_t v, uint16_t by)
{
    if (replayviewmode != 0) return;
    char shooter[64] = "";
    if (by < VEK_CRAFT_SLOTS && by != v) {
        snprintf(shooter, sizeof shooter, " by slot %u (group %u, side %u)", (unsigned)by, (unsigned)objects[by].flight_group,
                 (unsigned)objects[by].side);
    }
    VekDiagnostics_Log(2, "[FLIGHT] %s: slot %u (group %u, side %u)%s\n", what, (unsigned)v,
                       (unsigned)objects[v].flight_group, (unsigned)objects[v].side, shooter);
}

bool special_member(uint16_t slot)
{
    return slot < VEK_CRAFT_SLOTS && crafts[slot].member == (uint8_t)fg_array[group_of(slot)].special_craft;
}

// The count stops at 255 instead of wrapping to 0. The special craft's entry is a plain yes or no,
// so a repeat changes nothing.
void tally(uint16_t slot, int32_t position)
{
    VekGroupStatus* st = &fgstatus[group_of(slot)];
    if (st->tally[position] != 255) ++st->tally[position];
    if (special_member(slot)) st->special_tally[position] = 1;
}

// Explosive components meet a hit before the shields do; those that pass the damageable test below
// meet it after the shields. collide_damagecraft depends on the two flags being kept apart.
bool component_explosive(uint16_t slot, uint16_t k)
{
    return (create_componentflags(objects[slot].species, k) & VEK_COMPONENT_EXPLOSIVE) != 0;
}

bool component_destroyable(uint16_t slot, uint16_t k)
{
    return (create_componentflags(objects[slot].species, k) & VEK_COMPONENT_DAMAGEABLE) != 0;
}

// On the classic path the species' shape has to be locked before objectblockptr is read. A failed
// lock gives 0, so callers' loops simply do not run.
int32_t component_count(uint16_t slot)
{
    if (vek98()) return modelmesh_getcount(objects[slot].species);
    if (draw_Lockshipfileptrs(objects[slot].species) == 0 || !objectblockptr) return 0;
    return objectblockptr[28];
}

// A component's type and the x (right) of its centre in model units, from the VEK98
// model or the classic shape; false when the model has no such component.
bool component_type_and_x(uint8_t species, int32_t k, int32_t* type, int32_t* x)
{
    // This path does not check k, so the caller must keep it below component_count.
    if (vek98()) {
        *type = modelmesh_gettype(species, k);
        *x = modelmesh_getcenterx(species, k);
        return true;
    }
    int16_t c[3];
    uint16_t scale = 0;
    if (!create_classiccomponenttype(species, k, type) || !collide_classiccomponentcentre(species, (uint16_t)k, c, &scale))
        return false;
    *x = c[0];
    return true;
}

// The world offset of a component's centre (model centre taken as right, up, forward).
void component_offset(uint16_t slot, uint16_t k, int32_t out[3], uint8_t* size_class)
{
    VekObject* o = &objects[slot];
    out[0] = out[1] = out[2] = 0;
    *size_class = 0;
    if (vek98()) {
        // Model y runs against the craft's forward axis, hence the minus sign; z is up. The
        // rotated result comes back in the shared rotatedx, rotatedy and rotatedz and must be
        // copied before the next rotation.
        pai_calcrotatedpoint(o, (int16_t)modelmesh_getcenterx(o->species, k), (int16_t)modelmesh_getcenterz(o->species, k),
                             (int16_t)-modelmesh_getcentery(o->species, k));
        out[0] = rotatedx;
        out[1] = rotatedy;
        out[2] = rotatedz;
        // The extent becomes a byte-sized explosion class: 5120 gives 10, and anything from 130560
        // upwards stays at 255.
        const int32_t e = modelmesh_getcomponentmaxextent(o->species, k) >> 9;
        *size_class = (uint8_t)(e > 255 ? 255 : e < 0 ? 0 : e);
        return;
    }
    int16_t c[3];
    uint16_t scale = 0;
    if (!collide_classiccomponentcentre(o->species, k, c, &scale)) return;
    // Halving before the rotation leaves room in 16 bits, even for the negated y. The shift by
    // scale afterwards makes the total factor 2^(scale - 1), the same as in
    // starship_makestarshipcompexplo. The size class stays 0 on this path.
    pai_calcrotatedpoint(o, (int16_t)(c[0] >> 1), (int16_t)(c[2] >> 1), (int16_t)-(c[1] >> 1));
    out[0] = (int32_t)((uint32_t)rotatedx << (scale & 15));
    out[1] = (int32_t)((uint32_t)rotatedy << (scale & 15));
    out[2] = (int32_t)((uint32_t)rotatedz << (scale & 15));
}

// Step 7: a random instrument fails.
uint8_t instrument_failure(uint16_t v, VekCraft* c)
{
    // Repeated masks in the table weight the draw: 0x0020 stands in three of the 16 places. A mask
    // of two bits clears both if either is fitted. A draw that hits an unfitted or already failed
    // instrument changes nothing, and in training mask 1 is spared. The player's own sound is
    // played here, so 0 tells the caller to add none.
    const uint16_t m = instrumentdisable[math2_getrandom() & 15];
    if (!(mission.training && m == 1) && (c->fittedsystems2 & m)) c->systems2 &= (uint16_t)~m;
    if (is_player(v)) {
        fsfx_triggersfx(27, FSFX_NO_OBJECT);
        return 0;
    }
    return 1;
}

// Runs when an ion hit has just cleared the last system bit. The source is the projectile, so its
// owner is looked up to find the shooter.
void ion_disabled(uint16_t v, VekCraft* c, uint16_t source)
{
    msg_craftmessage(v, c, 99);
    const uint16_t shooter = source < VEK_OBJECT_SLOTS ? objects[source].owner : 0xFFFF;
    if (!fsfx_checkcriticalcraft(v, 84)) {
        if (objects[v].side == playerside) {
            fsfx_triggersfx(39, FSFX_NO_OBJECT);
        } else {
            if (!is_player(shooter)) fsfx_triggervoicesfx(51);
            if (fsfx_speakeravailable()) {
                fsfx_triggervoicesfx(82);
                fsfx_triggervoicesfx(84);
            }
        }
    }
    tally(v, VEK_TALLY_DISABLED);
    const uint8_t s = objects[v].species;
    // For these species being disabled counts as being lost: life is cut to 60, the shooter gets
    // the kill and the group is scored with the same exit code, 2, that destroy uses.
    if (s >= 5 && s <= 7) {
        objects[v].life = 60;
        if (shooter < VEK_CRAFT_SLOTS) collide_updatekills(shooter, v);
        score_craftexitscoring(v, group_of(v), 2);
    }
}

// A missing spec or a zero rate gives 0x7FFF, so wreck_spin has a positive limit to halve towards.
uint16_t max_spin(const VekCraft* c)
{
    const VekSpec* k = c->spec < VEK_SPEC_COUNT ? &spec_data[c->spec] : nullptr;
    return k && k->rate1 != 0 ? k->rate1 : 0x7FFF;
}

int32_t wreck_spin(const VekCraft* c)
{
    // The draw lies between 0x2000 and 0x5FFF and is halved until it fits the craft's limit: 20000
    // against a limit of 5000 goes to 10000, then 5000. The result stays above zero, so a wreck
    // does turn, and it fits a signed 16-bit spin with either sign.
    int32_t s = (math2_getrandom() & 0x3FFF) + 0x2000;
    const int32_t limit = max_spin(c);
    while (s > limit && s > 0) s >>= 1;
    return s;
}

// Step 12: the wreck. The result of the hit is passed through.
uint8_t make_wreck(uint16_t v, VekCraft* c, uint16_t source, uint8_t source_species, uint8_t result)
{
    // The cases are tried in order and the first that fits ends the function: a large hull drifts
    // on, a player without an ejection system bursts at once, some craft get a life of 1, and the
    // rest tumble, with a wing thrown off if one can be found.
    VekObject* o = &objects[v];
    if (species_table[o->species].size > 1400) {
        o->spin = (int16_t)-wreck_spin(c);
        c->state = 3;
        // The life is 8 to 15 times 236, that is 1888 to 3540, which fits the 16-bit field.
        o->life = (int16_t)((8 + (math2_getrandom() & 7)) * 236);
        return result;
    }
    if (is_player(v) && !(c->systems & VEK_SYSTEM_EJECTION)) {
        // The player's object itself turns into the explosion. The size is set after the call
        // because the call does not set it, and 0 is returned so that no hit sound is added.
        collide_makeobjectexplosion(v, (uint8_t)(127 + (math2_getrandom() & 1)));
        o->explosion_size = 24;
        fsfx_triggersfx(18, v);
        c->state = 4;
        return 0;
    }
    // Rammed means struck by a craft whose species is larger than 1400. Static objects and source
    // 0xFFFF do not count here.
    const bool rammed = source < VEK_OBJECT_SLOTS && objects[source].family == 0 && species_table[source_species].size > 1400;
    // The random number is drawn last, and not for the player. A player who has the ejection
    // system therefore tumbles unless rammed or standing still.
    if (rammed || o->speed == 0 || (!is_player(v) && math2_getrandom() < 0x4000)) {
        o->life = 1;
        fsfx_triggersfx(18, v);
        c->state = 4;
        return 0;
    }
    // Side 0 looks for a component with positive x, side 1 for one with negative x; a component
    // centred on x = 0 is passed over. Types 2 and 20 qualify if they are still undamaged.
    const uint16_t wing_side = math2_getrandom() & 1;
    const int32_t n = component_count(v);
    int32_t wing_spin = 0;
    int32_t h = 0;
    bool wing = false;
    for (int32_t k = 0; k < n && k < COMPONENT_RECORDS; ++k) {
        int32_t type = 0;
        int32_t cx = 0;
        if (!component_type_and_x(o->species, k, &type, &cx)) break;
        if ((type != 2 && type != 20) || c->component_state[k] != 0) continue;
        if (!(wing_side == 0 ? cx > 0 : cx < 0)) continue;
        const int32_t made = create_createcomponent(v, (uint16_t)k);
        // With no component object to be had the search ends, but the craft still tumbles, without
        // losing a wing.
        if (made < 0) break;
        VekObject* w = &objects[made];
        // The wing turns away by 0x800 to 0xFFF and spins at 0x4000 to 0x7FFF; both change sign
        // for side 1.
        h = (math2_getrandom() & 0x7FF) + 0x800;
        wing_spin = (math2_getrandom() & 0x3FFF) + 0x4000;
        if (wing_side == 1) {
            h = -h;
            wing_spin = -wing_spin;
        }
        w->heading = (uint16_t)(w->heading + h);
        w->spin = (int16_t)wing_spin;
        // The thrown wing shows the component it was (frame / 2, set when it was made);
        // the low bit marks its first picture. A bare 1 would draw component 0, the hull.
        w->anim_frame = (uint16_t)(w->anim_frame | 1);
        w->anim_kind = 2;
        c->component_state[k] = COMPONENT_BLOWN_OFF;
        fsfx_triggersfx((uint16_t)(23 + (fsfx_random() & 1)), v);
        wing = true;
        break;
    }
    const int32_t s = wreck_spin(c);
    // The hull spins against the wing and swings half as far the other way: a wing turned by 0x900
    // leaves the hull turned by -0x480. Without a wing the spin is negative and the heading is
    // kept.
    o->spin = (int16_t)(wing_spin < 0 ? s : -s);
    if (wing) o->heading = (uint16_t)(o->heading - h / 2);
    c->state = 3;
    o->life = is_player(v) ? (int16_t)((4 + (math2_getrandom() & 3)) * 236)
                           : (int16_t)((1 + (math2_getrandom() & 15)) * 236);
    if (n >= 0 && n < COMPONENT_RECORDS) c->component_state[n] = 2;
    return result;
}

// Steps 9 to 12: the craft is destroyed.
uint8_t destroy(uint16_t v, VekCraft* c, uint16_t source, uint8_t source_species, uint8_t result)
{
    VekObject* o = &objects[v];
    uint16_t killer = 0xFFFF;
    if (source < VEK_OBJECT_SLOTS) {
        const VekObject* s = &objects[source];
        // A ramming craft is its own killer, while for a projectile it is the owner. Static
        // objects and source 0xFFFF leave killer at 0xFFFF, and nobody is credited.
        killer = (s->family == 0 && source < VEK_CRAFT_SLOTS) ? source : s->owner;
        if (killer < VEK_CRAFT_SLOTS) collide_updatekills(killer, v);
    }
    report("destroyed", v, killer);
    // Replays must not touch the outcome or the pilot record, hence the test on replayviewmode.
    // The ejection system decides first; with it working, the rescue check chooses between
    // outcomes 2 and 1. Training ends with outcome 3 and leaves the record alone.
    if (is_player(v) && replayviewmode == 0) {
        if (!mission.training) {
            if (!(c->systems & VEK_SYSTEM_EJECTION)) {
                mission.outcome = 0;
                fediskio_updatepilotrecord(2, 1);
            } else {
                user_ejectcamera();
                if (user_isrescued(v)) {
                    mission.outcome = 2;
                    fediskio_updatepilotrecord(0, 1);
                } else {
                    mission.outcome = 1;
                    fediskio_updatepilotrecord(1, 1);
                }
            }
        } else {
            mission.outcome = 3;
            mission.end_state = 1;
            user_checkreplaycamera();
        }
    }
    score_craftexitscoring(v, group_of(v), 2);
    // Other craft may still name this slot as their partner. The links are cut now, so that they
    // do not point at a wreck or at whatever takes the slot later.
    for (uint16_t t = 0; t < VEK_CRAFT_SLOTS; ++t) {
        if (t != v && objects[t].species != 0 && crafts[t].partner == v) crafts[t].partner = VEK_HANDLE_NONE;
    }
    msg_craftmessage(v, c, 98);

    if (!fsfx_checkcriticalcraft(v, 83)) {
        if (o->side == playerside) {
            fsfx_triggersfx(39, FSFX_NO_OBJECT);
        } else if (o->genus != 0) {
            if (!is_player(killer)) fsfx_triggervoicesfx(51);
            fsfx_triggervoicesfx(82);
            fsfx_triggervoicesfx(83);
        }
    }
    const bool by_player = killer == pstate.slot && pstate.slot < VEK_CRAFT_SLOTS;
    // The first match wins: a loss in the player's own flight group comes before the loss of a
    // friendly craft of genus 4 or 5, and both come before an ordinary kill by the player.
    if (o->flight_group == pstate.flight_group) {
        fscript_MsSetSequence(by_player ? 3 : 4);
    } else if ((o->genus == 4 || o->genus == 5) && o->side == playerside) {
        fscript_MsSetSequence(3);
    } else if (by_player) {
        fscript_MsSetSequence(o->side != playerside ? 1 : 2);
    }
    // This comes last because it may turn the craft into an explosion, which overwrites species
    // and genus that the steps above still read.
    return make_wreck(v, c, source, source_species, result);
}

}  // namespace

// The slot is reused in place: identity, position, heading, owner and explosion_size keep their
// values. Speed is zeroed, so a caller that wants the explosion to drift must set speed after this
// call.
void collide_makeobjectexplosion(uint16_t slot, uint8_t species)
{
    if (slot >= VEK_OBJECT_SLOTS) return;
    VekObject* o = &objects[slot];
    o->species = species;
    o->family = 5;
    o->genus = 13;
    o->speed = 0;
    o->roll = 0;
    o->spin = 0;
    o->life = 0;
    // An explosion's frame list opens with a blank frame and a jump back to it; the
    // animation starts at index 2, its first picture, so that it plays to its end
    // code and frees the slot.
    o->anim_frame = 2;
    o->anim_kind = 2;
    o->matrixdirty = 1;
    // The event copies identity and position at this moment, so callers must have set both before
    // the call.
    VekSnapshotEvent e{};
    e.kind = 3;
    e.data[0] = o->identity;
    e.data[1] = o->pos[0];
    e.data[2] = o->pos[1];
    e.data[3] = o->pos[2];
    e.data[4] = species;
    e.data[5] = 0;
    VekSnapshotBuilder_PushEvent(&e);
    ++collide_explosioncount;
    fsfx_triggersfx(explosion_sound(), slot);
}

uint16_t starship_damagecomponent(uint16_t v, uint16_t hit, uint16_t damage)
{
    // A hit value of 0 or 0xFFFF names no component record, so the damage passes through whole.
    if (v >= VEK_CRAFT_SLOTS || hit == 0 || hit > COMPONENT_RECORDS) return damage;
    VekCraft* c = &crafts[v];
    const uint16_t k = (uint16_t)(hit - 1);
    // A budget counts units of 16 damage points. Both 0 and 255 mean that the component takes
    // nothing, and all the damage goes on.
    const uint8_t b = c->component_budget[k];
    if (b == 0 || b == 255) return damage;
    // With a budget of 10, a damage of 100 costs 6 units, leaves 4 and lets nothing through. A
    // damage of 400 costs 25 units, destroys the component and returns (25 - 10) * 16 = 240.
    // Anything below 16 still costs one unit, so weak hits wear a component down too.
    uint32_t u = damage >> 4;
    if (u == 0) u = 1;
    if (u < b) {
        c->component_budget[k] = (uint8_t)(b - u);
        return 0;
    }
    c->component_budget[k] = 0;
    VekObject* o = &objects[v];
    if (component_destroyable(v, k)) {
        c->component_state[k] = COMPONENT_DESTROYED;
        // If the player had this component targeted, the target moves to the next valid, undamaged
        // one, wrapping past the end. With four components and k = 3 the order is 0, 1, 2. If none
        // fits, the search comes back to k and the target stays.
        if (pstate.target == v && pstate.target_component == k) {
            const int32_t n = component_count(v);
            uint16_t next = k;
            for (int32_t i = 0; i < n; ++i) {
                next = (uint16_t)(next + 1 >= n ? 0 : next + 1);
                if (next == k) break;
                const bool valid = vek98() ? user_validcomponent_vek98(o->species, next) : user_validcomponent(next);
                if (valid && c->component_state[next] == 0) break;
            }
            pstate.target_component = next;
        }
        if (mission.training) {
            ++mission.targets_hit;
            mission.score += c->component_angle[k] != 0 ? 100 : 50;
            // Two seconds are added with a carry: 59 becomes 61, which is one more minute and 1
            // second. The sum is held in an int until it has been split.
            int32_t s = timeleft.seconds + 2;
            timeleft.minutes = (uint8_t)(timeleft.minutes + s / 60);
            timeleft.seconds = (uint8_t)(s % 60);
        }
    }
    int32_t at[3];
    uint8_t size_class = 0;
    component_offset(v, k, at, &size_class);
    // Without a free slot the explosion is left out, but the component is still lost and the rest
    // of the damage still returned.
    const int32_t slot = create_findslot(13);
    if (slot >= 0) {
        VekObject* x = &objects[slot];
        x->identity = idnumber++;
        for (int32_t a = 0; a < 3; ++a) {
            x->pos[a] = o->pos[a] + at[a];
            // Equal old and new positions give the new object no movement for this frame.
            x->prev_pos[a] = x->pos[a];
        }
        x->heading = o->heading;
        x->pitch = o->pitch;
        x->owner = v;
        collide_makeobjectexplosion((uint16_t)slot, 129);
        x->speed = o->speed;
        x->explosion_size = size_class;
    }
    return (uint16_t)((u - b) * 16);
}

uint8_t collide_damagecraft(uint16_t v, uint16_t hit, uint16_t source, uint16_t side)
{
    // Damage goes in a fixed order: scaled by the victim's genus, capped, spent on an explosive
    // component, then on the shield, and what is left goes to systems or hull. Each stage passes
    // on its remainder, so moving one changes what the later ones receive.
    if (v >= VEK_CRAFT_SLOTS || objects[v].species == 0) return 0;
    VekObject* vo = &objects[v];
    VekCraft* c = &crafts[v];
    craftptr = c;
    uint32_t d;
    uint8_t source_species;
    if (source == 0xFFFF) {
        d = RAM_DAMAGE;
        // This species merely has to miss the ion test below; make_wreck looks at source_species
        // only when the source is an object slot.
        source_species = 53;
    } else if (source < VEK_OBJECT_SLOTS) {
        d = objects[source].weight;
        source_species = objects[source].species;
    } else if (source >= VEK_HANDLE_STATIC && source < (int32_t)VEK_HANDLE_STATIC + VEK_STATIC_SLOTS) {
        source_species = staticobjects[source - VEK_HANDLE_STATIC].species;
        const uint32_t size = species_table[source_species].size;
        // A static object of size 500 does 2000 damage. Sizes above 0x7FFF go straight to the
        // ramming value.
        d = size > 0x7FFF ? RAM_DAMAGE : 4 * size;
    } else {
        return 0;
    }
    // A hit of 800 becomes 50 for genus 4 or 5 and 200 for genus 3. The cap must follow the
    // division, or a ramming hit would be cut down before it is scaled.
    if (vo->genus == 4 || vo->genus == 5) {
        d /= 16;
    } else if (vo->genus == 3) {
        d /= 4;
    }
    if (d > DAMAGE_CAP) d = DAMAGE_CAP;
    if (hit != 0xFFFF && hit != 0 && component_explosive(v, (uint16_t)(hit - 1))) {
        d = starship_damagecomponent(v, hit, (uint16_t)d);
    }
    // Genus 14 can lose explosive components above, but has no shield or hull damage taken from it
    // here.
    if (vo->genus == 14) return 0;

    // Shields.
    side &= 1;
    const int16_t s = c->shield[side];
    int32_t left = (int32_t)d;
    // A shield of 300 hit for 100 keeps 200 and the hit ends here. Damage equal to the shield
    // falls through, empties it and returns 1 below with nothing left over.
    if ((int16_t)d < s) {
        c->shield[side] = (int16_t)(s - (int16_t)d);
        if (is_player(v)) {
            shieldblink = side;
            timers[4] = (int16_t)(timers[4] + 59);
        }
        return 1;
    }
    // Called when a shield that still held something collapses and the hull has no damage yet.
    if (s != 0 && c->damage == 0) fsfx_checkcriticalcraft(v, 89);
    left -= s;
    c->shield[side] = 0;
    if (left == 0) return 1;

    uint8_t result;
    // Ion hits on other craft take systems and leave the hull damage as it is. The player is left
    // out of this branch, so an ion hit on the player wears down the hull like any other.
    const bool ion = source_species == 141 || source_species == 142;
    if (ion && !is_player(v)) {
        if (c->systems == 0 || left <= 0) {
            if (c->damage < c->disable_limit) return 1;
            result = instrument_failure(v, c);
        } else {
            bool knocked = false;
            // Each started 200 points takes one system: 200 gives one, 450 gives three. They fall
            // in the order of systemmask, and turns left over when none remains do nothing.
            for (int32_t n = (left + 199) / 200; n > 0; --n) {
                for (int32_t k = 0; k < 10; ++k) {
                    if (c->systems & systemmask[k]) {
                        c->systems &= (uint16_t)~systemmask[k];
                        knocked = true;
                        break;
                    }
                }
            }
            // The branch is entered with at least one system working, so the craft is reported
            // disabled on the hit that takes the last one and not again on later hits.
            if (c->systems == 0) ion_disabled(v, c, source);
            result = c->damage >= c->disable_limit ? instrument_failure(v, c) : 1;
            if (knocked && is_player(v) && replayviewmode == 0) panel_updatecockpitdamage();
        }
    } else {
        if (left < 0) left = 0;
        if (hit != 0xFFFF && hit != 0 && component_destroyable(v, (uint16_t)(hit - 1))) {
            left = starship_damagecomponent(v, hit, (uint16_t)left);
        }
        const uint32_t old = c->damage;
        uint32_t now = old + (uint32_t)left;
        if (now > 0xFFFF) now = 0xFFFF;
        c->damage = (uint16_t)now;
        // Comparing old and new damage catches the hit that crosses the halfway mark: with
        // strength 1000, going from 450 to 550 does, and the next hit does not.
        const uint32_t half = c->hull_strength / 2u;
        if (old < half && now >= half) fsfx_checkcriticalcraft(v, 90);
        if (is_player(v)) {
            timers[5] = (int16_t)(timers[5] + 59);
            if (math2_getrandom() < 0x4000) {
                // The three draws are separate statements in effect, so their order is fixed and
                // the random stream stays repeatable. The sum runs from 0 to 9, with 0 and 9 the
                // rarest because all three parts must be at their lowest or highest.
                const uint16_t r1 = math2_getrandom(), r2 = math2_getrandom(), r3 = math2_getrandom();
                const int32_t k = (r1 & 7) + (r2 & 1) + (r3 & 1);
                if (c->systems & systemmask[k]) {
                    c->systems &= (uint16_t)~systemmask[k];
                    radio(24, damagemsg[k], 25);
                    pstate.health[k] = 0;
                    pstate.repair_countdown[k] = repairtime[k];
                }
            }
        }
        if (c->damage >= c->disable_limit) {
            result = instrument_failure(v, c);
        } else if (is_player(v)) {
            fsfx_triggersfx((uint16_t)(28 + (fsfx_random() & 1)), v);
            result = 0;
        } else {
            result = 1;
        }
    }

    // A state other than 0 means that the craft is already a wreck or exploding. Further hits
    // still add damage, but must not credit or score its loss a second time.
    if (c->state != 0 || c->damage < c->hull_strength) return result;
    return destroy(v, c, source, source_species, result);
}

void collide_laserhitcraft(uint16_t p, uint16_t cs, uint16_t hit)
{
    if (p >= VEK_OBJECT_SLOTS || cs >= VEK_CRAFT_SLOTS) return;
    VekObject* po = &objects[p];
    const uint16_t o = po->owner;
    if (o == cs) return;
    VekObject* co = &objects[cs];
    VekCraft* c = &crafts[cs];
    // The hit offset counts from the projectile's position at the start of the frame. The point is
    // worked out now but stored in the projectile later, since the side test below still needs its
    // real movement.
    const int32_t hitx = po->prev_pos[0] + collidexoff, hity = po->prev_pos[1] + collideyoff,
                  hitz = po->prev_pos[2] + collidezoff;
    if (!(c->attacked & 1)) {
        c->attacked |= 1;
        tally(cs, VEK_TALLY_ATTACKED);
        report("first hit", cs, o);
        fsfx_checkcriticalcraft(cs, 88);
    }
    if (c->hits_taken != 255) ++c->hits_taken;
    const bool warhead = projectile_warheadclass(po->species) != 0;
    // A threat of 255 means that none is set, so the first shooter to qualify is kept.
    if (c->threat == 255 && o < VEK_CRAFT_SLOTS) {
        if (is_player(o) && co->side == playerside && co->genus != 0) {
            // The player's shots at a friendly craft are tolerated for a while.
            int32_t count = ((c->attacked >> 4) & 7) + (warhead ? 4 : 1);
            if (count > 7) count = 7;
            // Bits 4 to 6 of attacked hold the tolerance count, which is why it stops at 7; mask
            // 0x8F keeps the other bits. Five plain shots, or a warhead and one shot (4 + 1), make
            // the player the threat.
            c->attacked = (uint8_t)((c->attacked & 0x8F) | (count << 4));
            if (count >= 5) c->threat = o;
        } else {
            c->threat = o;
        }
    }
    if (is_player(o)) c->attacked |= 0x80;

    uint8_t alive = 1;
    // This projectile does no damage. It drains the player's non-warhead hardpoints and lengthens
    // the weapons hold of whichever craft it hits.
    if (po->species == 152) {
        if (is_player(cs)) {
            for (VekHardpoint& hp : c->hardpoints) {
                if (hp.weapon != 0 && projectile_warheadclass(hp.weapon) == 0) hp.charge = 0;
            }
            msg_messageprintf(210);
        }
        const int32_t add = co->genus <= 2 ? 4720 : 7080;
        const int32_t v = c->weapons_hold + add;
        // A sum that would overflow 16 bits is dropped whole: a hold of 30000 plus 4720 stays at
        // 30000.
        if (v <= 0x7FFF) c->weapons_hold = (int16_t)v;
    } else if (fg_array[group_of(cs)].skill != 5) {
        // Reached unless the group's skill is 5; such a craft takes no damage, yet the projectile
        // still bursts on it with a sound. For craft other than the player the hit counts as
        // front.
        uint16_t side = 0;
        if (is_player(cs)) {
            const int64_t mv[3] = {(int64_t)po->pos[0] - po->prev_pos[0], (int64_t)po->pos[1] - po->prev_pos[1],
                                   (int64_t)po->pos[2] - po->prev_pos[2]};
            // The zero point is passed for the sake of the craft's matrix, which the next line
            // reads as its forward direction. A projectile moving the same way as the nose came
            // from behind, so the product is positive and the rear shield is hit. The 64-bit
            // factors keep the products from overflowing.
            pai_calcrotatedpoint(co, 0, 0, 0);
            if (mv[0] * co->matrix[0] + mv[1] * co->matrix[1] + mv[2] * co->matrix[2] > 0) side = 1;
        }
        alive = collide_damagecraft(cs, hit, p, side);
    }
    // The species is saved because turning the projectile into an explosion overwrites it. Speed
    // is copied from the craft afterwards, so that the burst moves along with it.
    const uint8_t species = po->species;
    po->pos[0] = hitx;
    po->pos[1] = hity;
    po->pos[2] = hitz;
    collide_makeobjectexplosion(p, warhead ? 129 : (species == 141 || species == 142) ? 132 : 131);
    po->speed = co->speed;
    po->heading = co->heading;
    po->pitch = co->pitch;
    if (alive) {
        const uint16_t sound = is_player(cs) ? 26 : !warhead ? 25 : explosion_sound();
        fsfx_triggersfx(sound, p);
    }
}

void collide_updatekills(uint16_t k, uint16_t v)
{
    if (k >= VEK_CRAFT_SLOTS) return;
    VekCraft* kc = &crafts[k];
    const bool player = is_player(k);
    // Static objects have no spec or side, so they get counters of their own and the rest is
    // skipped.
    if (v == 0xFFFF) {
        if (kc->statics_destroyed != 0xFFFF) ++kc->statics_destroyed;
        if (player && pstate.statics_destroyed != 0xFFFF) ++pstate.statics_destroyed;
        return;
    }
    if (v >= VEK_OBJECT_SLOTS) return;
    const VekObject* vo = &objects[v];
    const uint8_t spec = v < VEK_CRAFT_SLOTS ? crafts[v].spec : spec_getspecnum(vo->species);
    if (spec >= VEK_SPEC_COUNT) return;
    if (kc->kills[spec] != 255) ++kc->kills[spec];
    if (player) {
        // Kills on the player's own side go to a separate counter and bring message 208; they stay
        // out of pstate.kills, though the craft's own kill table above has counted them.
        if (vo->side == playerside) {
            if (pstate.own_side_kills != 255) ++pstate.own_side_kills;
            messageside = vo->side;
            radio(208, vo->side, 0);
        } else {
            // The player's counters stop at 255.
            if (pstate.kills[spec] < 255) ++pstate.kills[spec];
            uint32_t t = 0;
            const EFGStruct* f = &fg_array[group_of(v)];
            const uint8_t codes[5] = {f->goal_primary_code, f->goal_secondary_code, f->goal_bonus_code,
                                      cut[0].condition[0].code, cut[0].condition[1].code};
            // A later matching code replaces an earlier one: code 2 followed by code 10 ends with
            // 0x6000. With no match t stays 0 and nothing is spoken.
            for (uint8_t code : codes) {
                if (code == 2) t = 0xF000;
                if (code == 10 || code == 0) t = 0x6000;
            }
            if (fsfx_speakeravailable() && fsfx_random() < t) fsfx_speakcongrats();
        }
    }
    if (vo->side < VEK_SIDES && mission.destroyed[vo->side][spec] != 255) ++mission.destroyed[vo->side][spec];
}

uint16_t starship_makestarshipcompexplo(uint16_t object, uint16_t k, uint16_t size, uint16_t random)
{
    if (object >= VEK_OBJECT_SLOTS) return 0xFFFF;
    VekObject* o = &objects[object];
    int32_t at[3] = {0, 0, 0};
    uint16_t scale = 0;
    if (vek98()) {
        int32_t x = modelmesh_getcenterx(o->species, k), y = modelmesh_getcentery(o->species, k),
                z = modelmesh_getcenterz(o->species, k);
        const int32_t n = modelmesh_getvertexcount(o->species, k);
        if (random && n > 0) {
            // A random vertex spreads the bursts over the component instead of stacking them at
            // its centre.
            const int32_t i = math2_getrandom() % n;
            x = modelmesh_getvertexx(o->species, k, i);
            y = modelmesh_getvertexy(o->species, k, i);
            z = modelmesh_getvertexz(o->species, k, i);
        }
        pai_calcrotatedpoint(o, (int16_t)x, (int16_t)z, (int16_t)-y);
        at[0] = rotatedx;
        at[1] = rotatedy;
        at[2] = rotatedz;
    } else {
        int16_t c[3];
        if (collide_classiccomponentcentre(o->species, k, c, &scale)) {
            pai_calcrotatedpoint(o, c[0], c[2], (int16_t)-c[1]);
            const int32_t r[3] = {rotatedx, rotatedy, rotatedz};
            for (int32_t a = 0; a < 3; ++a) {
                // The factor is 2^(scale - 1): scale 3 multiplies by 4, and scale 0 halves, which
                // a shift to the left cannot do.
                at[a] = scale == 0 ? r[a] / 2 : (int32_t)((uint32_t)r[a] << ((scale - 1) & 15));
            }
        }
    }
    const int32_t slot = create_findslot(13);
    if (slot < 0) return 0xFFFF;
    VekObject* x = &objects[slot];
    x->identity = idnumber++;
    for (int32_t a = 0; a < 3; ++a) {
        x->pos[a] = o->pos[a] + at[a];
        x->prev_pos[a] = x->pos[a];
    }
    x->heading = 0;
    x->pitch = 0;
    x->owner = object;
    collide_makeobjectexplosion((uint16_t)slot, random ? (uint8_t)(127 + (math2_getrandom() & 1)) : (uint8_t)129);
    // Classic sizes are in model units, so the scale reduces the shift: 640 gives 10 at scale 0
    // and 40 at scale 2.
    const uint32_t cls = vek98() ? size >> 6 : size >> ((6 - scale) & 15);
    x->explosion_size = (uint8_t)(cls > 255 ? 255 : cls);
    return (uint16_t)slot;
}

void starship_createstarshipexplo(uint16_t slot, uint16_t final_burst)
{
    if (slot >= VEK_CRAFT_SLOTS || objects[slot].species == 0) return;
    // A higher starshipexplodetail lets more of the small bursts through; the final one skips this
    // test.
    if (!final_burst && (int32_t)math2_getrandom() >= starshipexplodetail) return;
    VekObject* o = &objects[slot];
    pai_calcrotatedpoint(o, 0, 0, 0);
    uint16_t hull[16];
    int32_t count = 0;
    // The count comes first because on the classic path it locks the species' shape, whose
    // component records are read in the loop.
    const int32_t n = component_count(slot);
    for (int32_t k = 0; k < n && count < 16; ++k) {
        int32_t type = 0;
        if (vek98()) {
            type = modelmesh_gettype(o->species, k);
        } else if (componentblockptr) {
            type = componentblockptr[64 * k] | (componentblockptr[64 * k + 1] << 8);
        }
        if (type == 1) hull[count++] = (uint16_t)k;
    }
    // Without a component of type 1 there is no place for a burst, so even the final one is left
    // out.
    if (count == 0) return;
    const uint16_t size = species_table[o->species].size;
    if (!final_burst) {
        const uint16_t k = hull[math2_getrandom() % count];
        // A hull component whose budget is 0 gives no small burst; another call may draw a
        // different one.
        if (k < COMPONENT_RECORDS && crafts[slot].component_budget[k] == 0) return;
        starship_makestarshipcompexplo(slot, k, (uint16_t)(size >> 6), 1);
        fsfx_triggersfx(explosion_sound(), slot);
        return;
    }
    // The first slot of the explosion range is emptied so that the final burst finds room even
    // when explosions fill it; whatever was shown there is cut short.
    const uint8_t first = genus_table[13][0];
    if (first < genus_table[13][1]) objects[first].species = 0;
    uint16_t extent = 0;
    if (vek98()) {
        const int32_t e = modelbounds_getmaxextent(o->species);
        extent = (uint16_t)(e < 0 ? 0 : e > 0xFFFF ? 0xFFFF : e);
    } else if (o->species < VEK_SPECIES_COUNT && species_table[o->species].spec < VEK_SPEC_COUNT) {
        extent = spec_data[species_table[o->species].spec].extents[0];
    }
    starship_makestarshipcompexplo(slot, hull[0], extent, 0);
    fsfx_triggersfx(18, slot);
}
