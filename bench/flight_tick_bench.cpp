// One flight tick of the 120-object battle on the shipped catalogue: a runtime tick
// that makes one 4000 us flight tick due at the unlocked rate, so the mission task runs
// one frame of one tick (timing gates, clock, group arrivals, the pilot AI's due work,
// weapons, dynamics, the picture dispatch, collisions, movement, animation,
// objectives, messages, music). The two sides fight for the whole measurement: after
// every tick (outside the timing) the world is made what the battle scenario makes it
// between frames: a craft that is gone is replaced by a new one of its group, every free
// object slot takes one of the battle's inert stand-ins, and the top slots of the ranges
// the fight takes from (the craft's shots, components, explosions) are freed for the
// next tick (`live_objects`, the mean a tick starts with; `craft_bolts` the mean of the
// craft's own laser and ion bolts among them). The scenario's golden hash is checked
// first, so the time is that of the flight every build agrees on.
//
// Target: at most 1% of the 4000 us tick budget, 40 us, on one core in the release
// build. Reported as `us_per_tick` and `budget_ratio` (the time over 40 us; at most 1).
// Baseline measured in the same run: one pass over the world tables (a copy of the
// object and craft tables), so machines can be compared.
//
//   build/release/bin/flight_tick_bench
#include "game/flight/support/flight_scenario.h"
#include "game/flight/vek_world.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

constexpr const char* kScenario = "battle-120";
constexpr double kBudgetUs = 40.0;
constexpr int32_t kFlightTickUs = 4000;
// Harness frames before timing: the opening wait and the first seconds of the battle.
constexpr int32_t kWarmFrames = 400;

bool golden_holds(std::string* why)
{
    FlightScenarioOptions o;
    o.scenario = kScenario;
    o.frames = FlightScenario_GoldenFrames(kScenario);
    const FlightScenarioResult r = FlightScenario_Run(o);
    if (!r.ok) {
        *why = "the golden run failed: " + r.error;
        return false;
    }
    if (r.hash != FlightScenario_Golden(kScenario)) {
        *why = "the battle's world hash is not its golden hash";
        return false;
    }
    return true;
}

bool open_battle(std::string* why)
{
    FlightScenarioOptions o;
    o.scenario = kScenario;
    o.frames = kWarmFrames;
    o.rate = 2;  // unlocked: one tick a step
    return FlightScenario_Open(o, why);
}

void BM_FlightTickBattle120(benchmark::State& state)
{
    std::string why;
    if (!golden_holds(&why) || !open_battle(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    double total_us = 0;
    int64_t ticks = 0, live = 0, bolts = 0;
    (void)FlightScenario_Refill();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = FlightScenario_Step(kFlightTickUs);
        total_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        ++ticks;
        live += FlightScenario_Refill();
        for (int32_t slot = 48; slot < 80; ++slot) bolts += objects[slot].species >= 137 && objects[slot].species <= 142;
        if (!ok) {
            state.SkipWithError("the flight ended in a fatal exit");
            break;
        }
        if (!FlightScenario_Flying()) {
            // The battle ended (or a room opened): start it again outside the timing.
            state.PauseTiming();
            FlightScenario_Close();
            const bool reopened = open_battle(&why);
            if (reopened) (void)FlightScenario_Refill();
            state.ResumeTiming();
            if (!reopened) {
                state.SkipWithError(why.c_str());
                break;
            }
        }
    }
    FlightScenario_Close();
    if (ticks > 0) {
        const double per_tick = total_us / (double)ticks;
        state.counters["us_per_tick"] = per_tick;
        state.counters["budget_ratio"] = per_tick / kBudgetUs;
        state.counters["live_objects"] = (double)live / (double)ticks;
        state.counters["craft_bolts"] = (double)bolts / (double)ticks;  // the craft's own shots in flight
    }
}
BENCHMARK(BM_FlightTickBattle120)->Unit(benchmark::kMicrosecond);

void BM_BaselineWorldTableCopy(benchmark::State& state)
{
    static VekObject objects_copy[VEK_OBJECT_SLOTS];
    static VekCraft crafts_copy[VEK_CRAFT_SLOTS];
    for (auto _ : state) {
        std::memcpy(objects_copy, objects, sizeof objects);
        std::memcpy(crafts_copy, crafts, sizeof crafts);
        benchmark::DoNotOptimize(objects_copy);
        benchmark::DoNotOptimize(crafts_copy);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BaselineWorldTableCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
