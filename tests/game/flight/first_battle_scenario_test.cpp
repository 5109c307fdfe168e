// The first battle of the generated installation, flown without hands on the shipped
// catalogue and the installation's shapes (and on VEK98 its craft model): on both
// editions and at every update rate the fighters start apart, both sides hit and destroy
// craft of the other within its first ten seconds, in front of the pilot, neither the
// pilot nor the platform is shot at or lost, and the run (headless: without a display)
// logs no error; and its wrecks throw wings.
#include "game/flight/collide.h"
#include "game/flight/create.h"
#include "game/flight/modelmesh.h"
#include "game/flight/support/first_battle.h"
#include "game/flight/support/flight_scenario.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The frame of a line "frame F group G tally T = 1" (the group's first of that tally),
// or -1.
int32_t first_tally(const FlightScenarioResult& r, int32_t group, int32_t tally)
{
    char tail[48];
    snprintf(tail, sizeof tail, " group %d tally %d = 1", (int)group, (int)tally);
    for (const std::string& l : r.lines) {
        int32_t frame = -1;
        if (l.size() > strlen(tail) && l.compare(l.size() - strlen(tail), std::string::npos, tail) == 0 &&
            sscanf(l.c_str(), "frame %d", &frame) == 1)
            return frame;
    }
    return -1;
}

uint8_t s_tallies[4][VEK_TALLY_SIZE];
uint16_t s_sizes[VEK_CRAFT_SLOTS];  // each craft's species size as the flying begins

TEST(FirstBattleScenario, BothSidesHitAndDestroyEachOtherWithinTenSecondsAndThePilotIsSpared)
{
    const std::vector<EFGStruct> groups = FirstBattle_Groups();
    ASSERT_EQ(groups.size(), 4u);
    const int32_t pilot_y = -256 * groups[FIRST_BATTLE_PLAYER_GROUP].waypoint_y[0];
    for (uint32_t edition : {0u, 1u})
        for (uint32_t rate : {0u, 1u, 2u}) {
            SCOPED_TRACE("edition " + std::string(edition ? "VEK98" : "VEK95") + " rate " + std::to_string(rate));
            memset(s_tallies, 0xEE, sizeof s_tallies);
            memset(s_sizes, 0, sizeof s_sizes);
            FlightScenarioOptions o;
            o.scenario = "first-battle";
            o.edition = edition;
            o.rate = rate;
            o.frames = 700;  // 10 s of 70 frames
            // The sizes as the flying begins, the tallies as it ends (the harness ends the
            // mission at frame 700).
            o.on_phase = [](uint32_t from, uint32_t to) {
                if (to == VEK_PHASE_FLYING)
                    for (int32_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot)
                        s_sizes[slot] = species_table[objects[slot].species].size;
                if (from != VEK_PHASE_FLYING) return;
                for (int32_t g = 0; g < 4; ++g) memcpy(s_tallies[g], fgstatus[g].tally, VEK_TALLY_SIZE);
            };
            VekTestLogCapture log;
            const FlightScenarioResult r = FlightScenario_Run(o);
            ASSERT_TRUE(r.ok) << r.error;
            // A headless run has no surfaces to draw into or present, by design: nothing
            // reports an error.
            for (const VekTestLogLine& l : log.lines()) EXPECT_LT(l.priority, (int)SDL_LOG_PRIORITY_ERROR) << l.text;
            ASSERT_NE(s_tallies[0][VEK_TALLY_CREATED], 0xEE) << "the flying phase ended";
            // Every craft was there, and the fighters started ahead of the pilot (who faces
            // +y) and within 26000 world units of it, each of some size and apart from the
            // others of its group (further from each than half its size: a flight whose
            // craft have no size starts them all at one point).
            EXPECT_EQ(s_tallies[FIRST_BATTLE_FRIENDLY_GROUP][VEK_TALLY_CREATED], FIRST_BATTLE_FIGHTERS);
            EXPECT_EQ(s_tallies[FIRST_BATTLE_HOSTILE_GROUP][VEK_TALLY_CREATED], FIRST_BATTLE_FIGHTERS);
            int32_t fighters = 0;
            for (const FlightScenarioCraft& c : r.craft_at_start) {
                if (c.group != FIRST_BATTLE_FRIENDLY_GROUP && c.group != FIRST_BATTLE_HOSTILE_GROUP) continue;
                ++fighters;
                EXPECT_GT(c.pos[1], pilot_y) << "slot " << c.slot;
                EXPECT_LT(c.pos[1], pilot_y + 26000) << "slot " << c.slot;
                EXPECT_GT(s_sizes[c.slot], 0) << "slot " << c.slot;
                for (const FlightScenarioCraft& d : r.craft_at_start) {
                    if (d.group != c.group || d.slot <= c.slot) continue;
                    const double apart = std::hypot(std::hypot((double)c.pos[0] - d.pos[0], (double)c.pos[1] - d.pos[1]),
                                                    (double)c.pos[2] - d.pos[2]);
                    EXPECT_GT(apart, (double)s_sizes[c.slot] / 2) << "slots " << c.slot << " and " << d.slot;
                }
            }
            EXPECT_EQ(fighters, 2 * FIRST_BATTLE_FIGHTERS);
            // Both sides hit and lost craft, the first losses within the first 500 frames.
            for (int32_t g : {FIRST_BATTLE_FRIENDLY_GROUP, FIRST_BATTLE_HOSTILE_GROUP}) {
                SCOPED_TRACE("group " + std::to_string(g));
                EXPECT_GE(s_tallies[g][VEK_TALLY_ATTACKED], 1);
                EXPECT_GE(s_tallies[g][VEK_TALLY_DESTROYED], 1);
                const int32_t first_loss = first_tally(r, g, VEK_TALLY_DESTROYED);
                EXPECT_GT(first_loss, 0);
                EXPECT_LT(first_loss, 500);
            }
            // Nobody shot at the pilot or the platform, and neither was lost.
            for (int32_t g : {FIRST_BATTLE_PLAYER_GROUP, FIRST_BATTLE_PLATFORM_GROUP}) {
                SCOPED_TRACE("group " + std::to_string(g));
                EXPECT_EQ(s_tallies[g][VEK_TALLY_CREATED], 1);
                EXPECT_EQ(s_tallies[g][VEK_TALLY_ATTACKED], 0);
                EXPECT_EQ(s_tallies[g][VEK_TALLY_DESTROYED], 0);
            }
        }
}

// ---- Thrown wings ----

// A loose component (a piece a wreck threw): its genus.
const uint8_t kLooseComponent = 11;

struct ThrownWing {
    int32_t frame;       // the harness frame it was first seen
    uint16_t slot;
    uint8_t species;     // the craft it came from
    int32_t component;
    int32_t type;        // the component's type, and the x of its centre
    int32_t x;
};
std::vector<ThrownWing> s_wings;
bool s_loose[VEK_OBJECT_SLOTS];
uint32_t s_edition;

// A component's type and the x of its centre on the flying edition's craft.
void component_type_and_x(uint8_t species, int32_t k, int32_t* type, int32_t* x)
{
    *type = -1, *x = 0;
    if (s_edition == 1) {
        *type = modelmesh_gettype(species, k);
        *x = modelmesh_getcenterx(species, k);
        return;
    }
    int16_t centre[3] = {0, 0, 0};
    uint16_t scale = 0;
    if (create_classiccomponenttype(species, k, type) && collide_classiccomponentcentre(species, (uint16_t)k, centre, &scale))
        *x = centre[0];
}

// Every loose component that appears, as it appears.
void watch_loose_components(int32_t frame)
{
    for (int32_t slot = 0; slot < VEK_OBJECT_SLOTS; ++slot) {
        const VekObject& o = objects[slot];
        const bool loose = o.species != 0 && o.family == 3 && o.genus == kLooseComponent && o.origin_species != 0;
        if (loose && !s_loose[slot]) {
            ThrownWing w{frame, (uint16_t)slot, o.origin_species, o.anim_frame / 2, -1, 0};
            component_type_and_x(w.species, w.component, &w.type, &w.x);
            s_wings.push_back(w);
        }
        s_loose[slot] = loose;
    }
}

// A craft of the first battle that is destroyed and not blown apart tumbles on as a
// wreck and throws a wing: each edition's craft has one on each side of its centre
// line (components of type 2), and the wreck throws the one on the side it picks. On
// both editions the battle's first ten seconds show a wing thrown, and every loose
// component in them is such a wing, torn from a battle craft.
TEST(FirstBattleScenario, AWreckThrowsAWingOnEachEdition)
{
    std::set<int32_t> species;
    for (const EFGStruct& g : FirstBattle_Groups()) species.insert(g.craft_type);
    for (uint32_t edition : {0u, 1u}) {
        SCOPED_TRACE(edition ? "VEK98" : "VEK95");
        s_wings.clear();
        memset(s_loose, 0, sizeof s_loose);
        s_edition = edition;
        FlightScenarioOptions o;
        o.scenario = "first-battle";
        o.edition = edition;
        o.frames = 700;
        o.after_frame = watch_loose_components;
        const FlightScenarioResult r = FlightScenario_Run(o);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_GE(s_wings.size(), 1u) << "no wing thrown";
        for (const ThrownWing& w : s_wings) {
            SCOPED_TRACE("slot " + std::to_string(w.slot) + " at frame " + std::to_string(w.frame));
            EXPECT_EQ(species.count(w.species), 1u) << "species " << (int)w.species;
            EXPECT_EQ(w.type, 2) << "component " << w.component;
            EXPECT_NE(w.x, 0) << "component " << w.component;
        }
    }
}

} // namespace
