// The HUD capture field by field: every source of the player's craft, the radar, the
// instruments, the clock and the training block holds a value of its own, so a field
// filled from its neighbour's source, or two fields swapped, shows.
#include "remaster/vek_snapshot_capture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "game/cockpit/panel_hud.h"
#include "game/cockpit/vek_hud_snapshot.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "game/frontend/rooms.h"
#include "game/render/fview.h"
#include "game/render/vek_flight_resolution.h"
#include "remaster/support/capture_world.h"
#include "services/vek_snapshot.h"

namespace {

// Beside the shared HUD reset, this fixture puts back two globals that the tests here change, so
// that neither the countdown nor the time acceleration leaks into later tests.
class HudFields : public ::testing::Test {
protected:
    void SetUp() override { CaptureWorld_ResetHud(); }
    void TearDown() override
    {
        // The reset comes first and the kept values after it, so whatever the reset does to them,
        // the values from before the test are what remains.
        CaptureWorld_ResetHud();
        bonus_countdown_active = kept_countdown_;
        acceleratedtimesetting = kept_acceleration_;
    }
    const VekSnapshot* tick() { return CaptureWorld_Tick(VekSnapshotCapture_Hud); }
    // Initialised when the test object is built, which is before SetUp, so both hold the values
    // from before the first reset.
    const uint8_t kept_countdown_ = bonus_countdown_active;
    const uint8_t kept_acceleration_ = acceleratedtimesetting;
};

// No two sources share a value where a mix-up could hide. Some fields are derived: any boost reads
// as 1, and the launcher count depends on the craft's spec and its warhead counts.
TEST_F(HudFields, ThePlayersCraftEachFieldFromItsOwnSource)
{
    VekCraft& c = crafts[0];
    pstate.craft = &c;
    c.shield[0] = 310;  // front
    c.shield[1] = 95;   // rear
    c.fittedsystems2 = 0x0201;
    c.systems2 = 0x0403;
    c.fittedsystems = 0x0605;
    c.systems = 0x0807;
    c.laser_hardpoints = 3;
    c.warhead_banks = 5;
    c.laser_recharge = 11;
    c.shield_recharge = 12;
    c.beam_recharge = 13;
    c.boost = 200;
    c.throttle = 4321;
    c.spec = 6;
    // Spec 6 with 2 in its second warhead entry must give 2 launchers. Spec 9, the one species 12
    // points to, gives 4 as soon as its first entry is not zero, and 0 when that is cleared.
    spec_data[6].warhead_count[1] = 2;
    species_table[12].spec = 9;  // the data row of the craft with four launchers
    const VekSnapshotHud& h = tick()->hud;
    EXPECT_EQ(h.front_shield, 310);
    EXPECT_EQ(h.back_shield, 95);
    EXPECT_EQ(h.crack_bits, 0x0201) << "the cockpit systems fitted";
    EXPECT_EQ(h.status_bits, 0x0403) << "the cockpit systems working";
    EXPECT_EQ(h.system_bits, 0x0605) << "the repairable systems fitted";
    EXPECT_EQ(h.working_system_bits, 0x0807) << "the repairable systems working";
    // Reads the four words as raw bytes from crack_bits on. 0x0201, 0x0403, 0x0605 and 0x0807 give
    // 1 to 8 in order only if the fields lie next to each other in this order, so moving one of
    // them breaks the test.
    const uint8_t* words = reinterpret_cast<const uint8_t*>(&h) + offsetof(VekSnapshotHud, crack_bits);
    EXPECT_EQ(std::vector<int>(words, words + 8), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}))
        << "the four words in this order, low byte first";
    EXPECT_EQ(h.laser_count, 3);
    EXPECT_EQ(h.threat_weapon, 5);
    EXPECT_EQ(std::vector<int>(h.power_settings, h.power_settings + 4), (std::vector<int>{11, 12, 13, 1}))
        << "laser, shield and beam recharge, then boost on";
    EXPECT_EQ(h.throttle, 4321);
    EXPECT_EQ(h.launcher_count, 2);
    c.spec = 9;
    spec_data[9].warhead_count[0] = 1;
    EXPECT_EQ(tick()->hud.launcher_count, 4);
    spec_data[9].warhead_count[0] = 0;
    EXPECT_EQ(tick()->hud.launcher_count, 0) << "no warheads, no launchers";
    c.boost = 0;
    EXPECT_EQ(tick()->hud.power_settings[3], 0);
}

TEST_F(HudFields, RadarBlipsBracketAndFlagsEachFromTheirOwnSource)
{
    // Both sides use place 2, which the counts 3 and 5 both cover, but with different colours and
    // coordinates, so a blip taken from the wrong side shows.
    VekHudSnapshot_RecordRadarBlip(0, 2, 21, -7, 8);
    VekHudSnapshot_RecordRadarBlip(1, 2, 22, 9, -10);
    VekHudSnapshot_RecordRadarBracket(0, -13, 14);
    newleftlistsize = 3;
    newrightlistsize = 5;
    bracketflag = 1;
    const VekSnapshotHud& h = tick()->hud;
    EXPECT_EQ(h.left_count, 3);
    EXPECT_EQ(h.right_count, 5);
    EXPECT_EQ((std::vector<int>{h.left_radar[2].colour, h.left_radar[2].side, h.left_radar[2].x, h.left_radar[2].y}),
              (std::vector<int>{21, 0, -7, 8}));
    EXPECT_EQ(
        (std::vector<int>{h.right_radar[2].colour, h.right_radar[2].side, h.right_radar[2].x, h.right_radar[2].y}),
        (std::vector<int>{22, 1, 9, -10}));
    EXPECT_EQ((std::vector<int>{h.bracket_on, h.bracket_side, h.bracket_x, h.bracket_y}),
              (std::vector<int>{1, 1, -13, 14}))
        << "the left side stored as 1";
    EXPECT_EQ((std::vector<int>{h.blip_box, h.lock}), (std::vector<int>{0, 0}));
    // The three flags are switched on in turn, so that one filled from another's source would show
    // in at least one of the three readings.
    blipboxflag = 1;
    const VekSnapshotHud& b = tick()->hud;
    EXPECT_EQ((std::vector<int>{b.bracket_on, b.blip_box, b.lock}), (std::vector<int>{1, 1, 0}));
    bracketflag = 0;
    blipboxflag = 0;
    lockflag = 1;
    const VekSnapshotHud& l = tick()->hud;
    EXPECT_EQ((std::vector<int>{l.bracket_on, l.blip_box, l.lock}), (std::vector<int>{0, 0, 1}));
}

TEST_F(HudFields, InstrumentsEachFromTheirOwnEntryAndAValueNeverDrawnShowsNothing)
{
    for (int i = 0; i < VEK_PANEL_INSTRUMENTS; ++i) {
        // Every member differs within an entry and from entry to entry. Instrument 7 has x 8, y
        // -23, shape 12, key 243 and value 1007, the value coming from the separate oldinstruments
        // array.
        instruments[i] = {(int16_t)(i + 1), (int16_t)(-3 * i - 2), (uint8_t)(i + 5), (uint8_t)(250 - i)};
        oldinstruments[i] = (int16_t)(1000 + i);
    }
    const VekSnapshotHud* h = &tick()->hud;
    for (int i = 0; i < VEK_SNAPSHOT_INSTRUMENTS; ++i) {
        const VekSnapshotInstrument& e = h->instruments[i];
        EXPECT_EQ((std::vector<int>{e.x, e.y, e.shape, e.key, e.value}),
                  (std::vector<int>{i + 1, -3 * i - 2, i + 5, 250 - i, 1000 + i}))
            << "instrument " << i;
    }
    VekHudSnapshot_RecordInstrumentDisplay(7, 1007, 5, 6);
    VekHudSnapshot_RecordInstrumentDisplay(8, 1008, 7, 8);
    h = &tick()->hud;
    EXPECT_EQ((std::vector<int>{h->instruments[7].value, h->instruments[7].display_a, h->instruments[7].display_b}),
              (std::vector<int>{1007, 5, 6}));
    // A value of -2 stands for an instrument not drawn, and it hides the recorded display values 5
    // and 6. Instrument 8 also has a value other than the one recorded with it, 77 against 1008,
    // yet keeps its 7 and 8, so a mere difference does not clear them.
    oldinstruments[7] = -2;
    oldinstruments[8] = 77;
    h = &tick()->hud;
    EXPECT_EQ((std::vector<int>{h->instruments[7].value, h->instruments[7].display_a, h->instruments[7].display_b}),
              (std::vector<int>{-2, 0, 0}))
        << "not drawn since the view was drawn in full: nothing, whatever it showed before";
    EXPECT_EQ((std::vector<int>{h->instruments[8].value, h->instruments[8].display_a, h->instruments[8].display_b}),
              (std::vector<int>{77, 7, 8}));
}

TEST_F(HudFields, TheClockAndTheTrainingBlockEachFromTheirOwnSource)
{
    // The date and the time left get different numbers because both feed the same clock string;
    // training decides which of them is used.
    date.minutes = 11, date.seconds = 42;
    timeleft.minutes = 3, timeleft.seconds = 25;
    mission.training_level = 4;
    mission.training_craft = 6;
    mission.gates_passed = 17;
    mission.gates_remaining = 18;
    mission.targets_hit = 19;
    mission.score = 123456;
    mission.bonus_points = -250;
    bonus_countdown_active = 1;
    pstate.slot = 9;
    acceleratedtimesetting = 3;
    // Outside training: the mission's date on the clock and no training block.
    const VekSnapshotHud* h = &tick()->hud;
    EXPECT_STREQ(h->clock, "11:42");
    EXPECT_EQ(h->training, 0);
    EXPECT_EQ(h->bonus_countdown, 0);
    EXPECT_EQ(h->player_slot, 0xFFFF);
    EXPECT_EQ(h->time_acceleration, 3);
    // Training: the time left on the clock, and every training field from its source.
    mission.training = 1;
    h = &tick()->hud;
    EXPECT_STREQ(h->clock, " 3:25");
    EXPECT_EQ(h->training, 1);
    EXPECT_EQ(h->training_level, 4);
    EXPECT_EQ(h->training_craft, 6);
    // The shift binds before the or: 25 << 8 is 6400, and with the 3 minutes the word is 6403.
    EXPECT_EQ(h->time_left, 3 | 25 << 8) << "minutes in the low byte, seconds in the high";
    EXPECT_EQ(h->bonus_countdown, 1);
    EXPECT_EQ(h->player_slot, 9);
    EXPECT_EQ(std::vector<int>(h->training_counters, h->training_counters + 3), (std::vector<int>{17, 18, 19}))
        << "gates passed, gates remaining, targets hit";
    EXPECT_EQ(h->score, 123456u);
    EXPECT_EQ(h->bonus, -250);
    // A player slot past the objects is none.
    pstate.slot = VEK_OBJECT_SLOTS;
    EXPECT_EQ(tick()->hud.player_slot, 0xFFFF);
    // Out of training again the block is empty, not what the training left in it.
    mission.training = 0;
    // The mission's level, craft, counters, score and bonus still hold their training values here,
    // so these zeros show that the capture clears the block itself.
    h = &tick()->hud;
    EXPECT_EQ((std::vector<int>{h->training, h->training_level, h->training_craft, h->time_left, h->bonus_countdown,
                                h->player_slot, h->training_counters[0], h->training_counters[1],
                                h->training_counters[2], (int)h->score, h->bonus}),
              (std::vector<int>{0, 0, 0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0}));
}

} // namespace
