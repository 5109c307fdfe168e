// Cost of the flight's per-frame object passes on a full battle: 32 craft in burst fire
// around the origin, 48 bolts and warheads in flight and 40 debris and explosion objects
// (120 objects). One iteration is one frame: weapons, collisions and movement. The
// baseline (movement alone on the same world) runs in the same program. The
// "tick_fraction" counter is the frame's time as a fraction of one 70 Hz runtime tick
// (14286 us); the passes should stay below 0.01. Google Benchmark prints the inverted
// rate with a time suffix: "900u" reads 0.0009.
#include "app/vek_runtime.h"
#include "game/flight/collide.h"
#include "game/flight/laser.h"
#include "game/flight/move.h"
#include "game/flight/vek_catalogue.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_world.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr uint8_t kSpec = 3;
constexpr uint8_t kFighter = 4;

struct World {
    VekObject objects_[VEK_OBJECT_SLOTS];
    VekCraft crafts_[VEK_CRAFT_SLOTS];
    VekMover warheads_[VEK_MOVER_RECORDS];
};
World s_saved;

void clear_world(void)
{
    VekCatalogue_Reset();
    std::memset(objects, 0, sizeof objects);
    std::memset(crafts, 0, sizeof crafts);
    std::memset(warheads, 0, sizeof warheads);
    std::memset(staticobjects, 0, sizeof staticobjects);
    std::memset(&pstate, 0, sizeof pstate);
    std::memset(&mission, 0, sizeof mission);
    std::memset(timers, 0, sizeof timers);
    pstate.slot = 255;
}

void build_battle(void)
{
    clear_world();
    framerate = 59;
    frameticks = 4;
    species_table[kFighter].spec = kSpec;
    species_table[kFighter].size = 40;
    VekSpec& k = spec_data[kSpec];
    k.hull_strength = 30000;
    k.disable_level = 30000;
    k.shield_strength = 2000;
    k.laser_type[0] = 137;
    k.laser_first[0] = 0;
    k.laser_last[0] = 1;
    k.hardpoints[0].pos[0] = -10;
    k.hardpoints[1].pos[0] = 10;
    for (uint16_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) {
        VekObject& o = objects[slot];
        o.species = kFighter;
        o.genus = 0;
        o.identity = idnumber++;
        o.side = (uint8_t)(slot & 1 ? 2 : 1);
        o.flight_group = (uint8_t)(slot / 4);
        o.pos[0] = o.prev_pos[0] = (int32_t)(slot % 8) * 3000 - 12000;
        o.pos[1] = o.prev_pos[1] = (int32_t)(slot / 8) * 3000 - 6000;
        o.heading = (uint16_t)(slot * 0x800);
        o.pitch = 0x4000;
        o.speed = 300;
        o.dirdirty = o.matrixdirty = 1;
        o.weight = 300;
        VekCraft& c = crafts[slot];
        c.spec = kSpec;
        c.systems = c.fittedsystems = 0x03FF;
        c.systems2 = c.fittedsystems2 = 0x1FFF;
        c.hull_strength = 30000;
        c.disable_limit = 30000;
        c.shield[0] = 4000;
        c.threat = 255;
        c.spin_decay = 0xFFFF;
        c.partner = 0xFFFF;
        c.boost = 0xFFFF;
        c.target = (uint16_t)(slot ^ 1);
        c.laser_type[0] = 137;
        c.laser_banks = 1;
        c.laser_hardpoints = 2;
        c.fire_mode[0] = 2;
        c.burst_left[0] = 200;
        c.laser_cooldown[0] = (int16_t)(slot * 3);
        for (int32_t h = 0; h < 2; ++h) {
            c.hardpoints[h].weapon = 137;
            c.hardpoints[h].charge = 127;
            c.hardpoints[h].link = 0xFFFF;
        }
        o.companion = &c;
    }
    pstate.slot = 0;
    pstate.object = &objects[0];
    pstate.craft = &crafts[0];
    pstate.target = 1;
    // Bolts and warheads already in flight, then debris and explosions.
    for (uint16_t slot = VEK_CRAFT_SLOTS; slot < VEK_OBJECT_SLOTS; ++slot) {
        VekObject& o = objects[slot];
        o.identity = idnumber++;
        const bool mover = slot < VEK_MOVER_FIRST_SLOT + VEK_MOVER_SLOTS;
        o.species = (uint8_t)(mover ? (slot & 3 ? 137 : 144) : slot < 100 ? 89 : 127);
        o.genus = (uint8_t)(mover ? (slot < 48 ? 6 : 7) : slot < 100 ? 11 : 13);
        o.family = (uint8_t)(mover ? 1 : slot < 100 ? 3 : 5);
        o.owner = (uint16_t)(slot % VEK_CRAFT_SLOTS);
        o.pos[0] = o.prev_pos[0] = (slot * 7919) % 24000 - 12000;
        o.pos[1] = o.prev_pos[1] = (slot * 104729) % 12000 - 6000;
        o.heading = (uint16_t)(slot * 0x1234);
        o.pitch = 0x4000;
        o.speed = (uint16_t)(mover ? 1300 : 50);
        o.life = 30000;
        o.dirdirty = o.matrixdirty = 1;
        if (mover) {
            VekMover& m = warheads[slot - VEK_MOVER_FIRST_SLOT];
            m.target = (uint16_t)((slot * 5) % VEK_CRAFT_SLOTS);
            m.target_component = 0xFFFF;
            m.guidance = (uint8_t)(o.species == 144 ? 3 : 0);
            m.regain_speed = o.speed;
        }
    }
    std::memcpy(s_saved.objects_, objects, sizeof objects);
    std::memcpy(s_saved.crafts_, crafts, sizeof crafts);
    std::memcpy(s_saved.warheads_, warheads, sizeof warheads);
}

void restore(void)
{
    std::memcpy(objects, s_saved.objects_, sizeof objects);
    std::memcpy(crafts, s_saved.crafts_, sizeof crafts);
    std::memcpy(warheads, s_saved.warheads_, sizeof warheads);
    for (uint16_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) objects[slot].companion = &crafts[slot];
}

void run(benchmark::State& state, bool passes)
{
    build_battle();
    int32_t frame = 0;
    for (auto _ : state) {
        if ((++frame & 63) == 0) restore();  // keep the battle full
        if (passes) {
            laser_weaponsfire();
            collide_collisions();
        }
        move_moveobjects();
    }
    // Seconds per frame over the seconds of one tick.
    state.counters["tick_fraction"] = benchmark::Counter(
        (double)state.iterations() * (double)VEK_RUNTIME_PRESENT_DEADLINE_US * 1e-6,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    clear_world();
}

void BM_BattleMovementOnly(benchmark::State& state) { run(state, false); }
void BM_BattleWeaponsCollisionsMovement(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_BattleMovementOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BattleWeaponsCollisionsMovement)->Unit(benchmark::kMicrosecond);
