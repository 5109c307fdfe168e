// Triggers and deferred commands: marker matching, firing order, re-arming, the two
// tables' limits, pending start counts, forgetting a sound and the host-function tag.
#include "ozmel/oz_engine.h"
#include "ozmel/oz_triggers.h"
#include "ozmel/ozmel.h"
#include "ozmel/support/fake_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Fired {
    int64_t marker;
    uint64_t a1;
};
std::vector<Fired> s_fired;
OzmelEngine* s_engine = nullptr;

int64_t record_trigger(int64_t marker, uint64_t a1, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                       uint64_t, uint64_t, uint64_t)
{
    s_fired.push_back({marker, a1});
    return 0;
}

// Records, then sets a trigger for the same sound and marker 5 again; with a1 = 2 it
// first fills the entry it was freed from with a trigger of another sound.
int64_t rearm_trigger(int64_t marker, uint64_t a1, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                      uint64_t, uint64_t, uint64_t)
{
    s_fired.push_back({marker, a1});
    if (a1 == 2) {
        OzmelCommand filler = oz_command(OZMEL_OP_NOP);
        OzTriggers_Set(s_engine, 0x30, 5, filler.opcode, filler.args);
    }
    OzmelCommand again = oz_host_command(record_trigger, {a1 + 100});
    OzTriggers_Set(s_engine, 0x10, 5, again.opcode, again.args);
    return 0;
}

int64_t record_deferred(uint64_t a1, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                        uint64_t)
{
    s_fired.push_back({-1, a1});
    return 0;
}

class Triggers : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = host.create();
        ASSERT_NE(engine, nullptr);
        s_engine = engine;
        s_fired.clear();
    }
    void TearDown() override { ozmel_destroy(engine); }
    int set(OzmelSoundId sound, int marker, const OzmelCommand& c) { return ozmel_set_trigger(engine, sound, marker, &c); }
    int set_host(OzmelSoundId sound, int marker, uint64_t tag)
    {
        return set(sound, marker, oz_host_command(record_trigger, {tag}));
    }
    OzFakeHost host;
    OzmelEngine* engine = nullptr;
};

TEST_F(Triggers, MarkerMatching)
{
    struct Case {
        int trigger_marker, reached;
        bool fires;
    };
    const Case cases[] = {
        {0, 5, true},   {0, 200, true},  {5, 5, true},    {5, 200, false}, {128, 200, true},
        {128, 5, false}, {128, 128, true}, {127, 127, true}, {127, 128, false}, {6, 5, false},
    };
    for (const Case& c : cases) {
        s_fired.clear();
        ozmel_clear_trigger(engine, OZMEL_SOUND_ALL, -1, -1);
        ASSERT_EQ(set_host(0x10, c.trigger_marker, 1), 0);
        OzTriggers_ProcessMarker(engine, 0x10, c.reached);
        ASSERT_EQ(s_fired.size(), c.fires ? 1u : 0u) << c.trigger_marker << " at " << c.reached;
        if (c.fires) {
            EXPECT_EQ(s_fired[0].marker, c.reached);
            // Fired once, then gone.
            EXPECT_EQ(ozmel_check_trigger(engine, OZMEL_SOUND_ALL, -1, -1), 0);
        }
    }
    // Another sound's marker fires nothing.
    s_fired.clear();
    set_host(0x10, 0, 1);
    OzTriggers_ProcessMarker(engine, 0x11, 5);
    EXPECT_TRUE(s_fired.empty());
}

TEST_F(Triggers, SeveralFireInTableOrder)
{
    set_host(0x10, 5, 1);
    set_host(0x11, 5, 2);
    set_host(0x10, 0, 3);
    set_host(0x10, 5, 4);
    // Free the first entry: the next trigger takes it and fires first.
    ozmel_clear_trigger(engine, 0x10, 5, -1);
    set_host(0x10, 5, 5);
    OzTriggers_ProcessMarker(engine, 0x10, 5);
    std::vector<uint64_t> order;
    for (const Fired& f : s_fired) {
        order.push_back(f.a1);
    }
    EXPECT_EQ(order, (std::vector<uint64_t>{5, 3}));
    EXPECT_EQ(ozmel_check_trigger(engine, OZMEL_SOUND_ALL, -1, -1), 1);
}

TEST_F(Triggers, ReArmingDependsOnTheEntryItLandsIn)
{
    // Alone in entry 0: it is freed before its command runs, so the new trigger lands in
    // entry 0 again, which the walk has passed; it waits for the next marker.
    set(0x10, 5, oz_host_command(rearm_trigger, {1}));
    OzTriggers_ProcessMarker(engine, 0x10, 5);
    ASSERT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(engine->triggers.triggers[0].command.args[0], 101u);
    OzTriggers_ProcessMarker(engine, 0x10, 5);
    ASSERT_EQ(s_fired.size(), 2u);
    EXPECT_EQ(s_fired[1].a1, 101u);

    // When the command fills its own entry first, the re-armed trigger lands in a later
    // entry, which the walk reaches at the same marker.
    s_fired.clear();
    ozmel_clear_trigger(engine, OZMEL_SOUND_ALL, -1, -1);
    set(0x10, 5, oz_host_command(rearm_trigger, {2}));
    OzTriggers_ProcessMarker(engine, 0x10, 5);
    ASSERT_EQ(s_fired.size(), 2u);
    EXPECT_EQ(s_fired[1].a1, 102u);
    EXPECT_EQ(engine->triggers.triggers[0].sound, 0x30u);
    EXPECT_EQ(ozmel_check_trigger(engine, OZMEL_SOUND_ALL, -1, -1), 1);
}

TEST_F(Triggers, TableLimits)
{
    OzmelCommand nop = oz_command(2);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(set(0x10, i, nop), 0);
    }
    EXPECT_FALSE(host.logged("ERR: tr unable to alloc trigger..."));
    EXPECT_EQ(set(0x10, 1, nop), -6);
    EXPECT_TRUE(host.logged("ERR: tr unable to alloc trigger..."));
    EXPECT_EQ(ozmel_set_trigger(engine, 0x10, 1, nullptr), -5);
    EXPECT_EQ(set(0, 1, nop), -5);

    EXPECT_EQ(ozmel_defer_command(engine, 0, &nop), -5);
    EXPECT_EQ(ozmel_defer_command(engine, -3, &nop), -5);
    EXPECT_EQ(ozmel_defer_command(engine, 1, nullptr), -5);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(ozmel_defer_command(engine, 10, &nop), 0);
    }
    EXPECT_FALSE(host.logged("ERR: tr unable to alloc deferred cmd..."));
    EXPECT_EQ(ozmel_defer_command(engine, 10, &nop), -6);
    EXPECT_TRUE(host.logged("ERR: tr unable to alloc deferred cmd..."));
    EXPECT_EQ(ozmel_set_trigger(nullptr, 0x10, 1, &nop), -1);
    EXPECT_EQ(ozmel_defer_command(nullptr, 1, &nop), -1);
}

TEST_F(Triggers, CheckAndClearWildcards)
{
    set(0x10, 1, oz_command(8, {0x30}));
    set(0x10, 2, oz_command(9, {0x30}));
    set(0x11, 1, oz_command(8, {0x30}));
    set(0x12, 3, oz_host_command(record_trigger));
    struct Case {
        OzmelSoundId sound;
        int marker;
        int64_t opcode;
        int expected;
    };
    const Case cases[] = {
        {OZMEL_SOUND_ALL, -1, -1, 4}, {0x10, -1, -1, 2}, {0x10, 1, -1, 1}, {OZMEL_SOUND_ALL, 1, -1, 2},
        {OZMEL_SOUND_ALL, -1, 8, 2},  {0x11, 1, 9, 0},   {0x13, -1, -1, 0}, {OZMEL_SOUND_ALL, 3, -1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ozmel_check_trigger(engine, c.sound, c.marker, c.opcode), c.expected)
            << std::hex << c.sound << " " << c.marker << " " << c.opcode;
    }
    EXPECT_EQ(ozmel_clear_trigger(engine, OZMEL_SOUND_ALL, -1, 8), 0);
    EXPECT_EQ(ozmel_check_trigger(engine, OZMEL_SOUND_ALL, -1, -1), 2);
    EXPECT_EQ(ozmel_check_trigger(engine, 0x10, 2, 9), 1);
}

TEST_F(Triggers, DeferredCommandsRunOnTheirTick)
{
    OzmelCommand c1 = oz_host_command(record_deferred, {1});
    OzmelCommand c3 = oz_host_command(record_deferred, {3});
    ozmel_defer_command(engine, 3, &c3);
    ozmel_defer_command(engine, 1, &c1);
    OzTriggers_Update(engine);
    ASSERT_EQ(s_fired.size(), 1u);
    EXPECT_EQ(s_fired[0].a1, 1u);
    OzTriggers_Update(engine);
    EXPECT_EQ(s_fired.size(), 1u);
    OzTriggers_Update(engine);
    ASSERT_EQ(s_fired.size(), 2u);
    EXPECT_EQ(s_fired[1].a1, 3u);
    EXPECT_EQ(engine->triggers.deferred[0].ticks_left, 0);
    // The table was walked once more with nothing counting; then the flag rests.
    OzTriggers_Update(engine);
    EXPECT_EQ(engine->triggers.pending, 0);
    // An engine command runs through the dispatcher.
    OzmelCommand group = oz_command(OZMEL_OP_SET_GROUP_VOLUME, {5, 33});
    ozmel_defer_command(engine, 1, &group);
    OzTriggers_Update(engine);
    EXPECT_EQ(ozmel_set_group_volume(engine, 5, -1), 33);
}

TEST_F(Triggers, PendingStartsCountAcrossSounds)
{
    const OzmelSoundId x = 0x40, y = 0x41;
    set(y, 1, oz_command(OZMEL_OP_START_SOUND, {x}));       // on another sound, starts X: counts
    set(x, 1, oz_command(OZMEL_OP_STOP_SOUND, {x}));        // on X, another opcode: does not
    set(x, 2, oz_command(OZMEL_OP_START_SOUND, {y}));       // starts Y: not X's
    OzmelCommand start_x = oz_command(OZMEL_OP_START_SOUND, {x, 5});
    ozmel_defer_command(engine, 4, &start_x);               // deferred start of X: counts
    OzmelCommand stop_x = oz_command(OZMEL_OP_STOP_SOUND, {x});
    ozmel_defer_command(engine, 4, &stop_x);
    EXPECT_EQ(OzTriggers_GetPendingSoundCount(engine, x), 2);
    EXPECT_EQ(ozmel_get_param(engine, x, OZMEL_PARAM_PENDING), 2);
    EXPECT_EQ(ozmel_get_param(engine, y, OZMEL_PARAM_PENDING), 1);
    // Once the deferred start has run it no longer counts.
    for (int i = 0; i < 4; ++i) {
        OzTriggers_Update(engine);
    }
    EXPECT_EQ(ozmel_get_param(engine, x, OZMEL_PARAM_PENDING), 1);
}

TEST_F(Triggers, ForgetSoundDropsEveryCommandNamingIt)
{
    const OzmelSoundId x = 0x50, y = 0x51;
    set(y, 1, oz_command(OZMEL_OP_START_SOUND, {x}));      // names X first: dropped
    set(y, 2, oz_command(OZMEL_OP_SHARE_PARTS, {y, x}));   // names X second in opcode 24: dropped
    set(y, 3, oz_command(OZMEL_OP_SET_GROUP_VOLUME, {(uint64_t)x, 1}));  // opcode 7 has no sound: kept
    set(x, 4, oz_host_command(record_trigger));            // X's own: dropped
    set(y, 5, oz_command(OZMEL_OP_START_SOUND, {y}));      // kept
    OzmelCommand fade_x = oz_command(OZMEL_OP_FADE_PARAM, {x, 0x600, 0, 10});
    OzmelCommand start_y = oz_command(OZMEL_OP_START_SOUND, {y});
    ozmel_defer_command(engine, 5, &fade_x);
    ozmel_defer_command(engine, 5, &start_y);
    ozmel_fade_param(engine, x, OZMEL_PARAM_PAN, 3, 30);
    ozmel_fade_param(engine, x, OZMEL_PARAM_DETUNE, 3, 30);
    ozmel_fade_param(engine, y, OZMEL_PARAM_PAN, 3, 30);

    host.log.clear();
    ozmel_forget_sound(engine, x);
    EXPECT_TRUE(host.logged("ozmel_stop_sound id=0x50 kind=?"));
    EXPECT_EQ(ozmel_check_trigger(engine, OZMEL_SOUND_ALL, -1, -1), 2);
    EXPECT_EQ(ozmel_check_trigger(engine, y, 3, -1), 1);
    EXPECT_EQ(ozmel_check_trigger(engine, y, 5, -1), 1);
    EXPECT_EQ(engine->triggers.deferred[0].ticks_left, 0);
    EXPECT_EQ(engine->triggers.deferred[1].ticks_left, 5);
    EXPECT_EQ(engine->fades.fades[0].active, 0);
    EXPECT_EQ(engine->fades.fades[1].active, 0);
    EXPECT_EQ(engine->fades.fades[2].active, 1);

    // Invalid ids and a null engine do nothing.
    host.log.clear();
    ozmel_forget_sound(engine, 0);
    ozmel_forget_sound(engine, OZMEL_SOUND_ALL);
    ozmel_forget_sound(nullptr, y);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(ozmel_check_trigger(engine, OZMEL_SOUND_ALL, -1, -1), 2);
}

TEST(TriggerCommands, HostFunctionTagKeepsTheFullOpcode)
{
    struct Case {
        uint64_t opcode;
        int host;
    };
    const Case cases[] = {
        {0, 0},
        {29, 0},
        {30, 1},
        {0x100000008ull, 1},         // low 32 bits below 30: still an address
        {0x7fff12340000ull, 1},
        {0x80000000ull, 1},          // low 32 bits negative as a signed number: still an address
        {(uint64_t)-1, 0},           // a bad opcode, refused by the dispatcher
        {0xFFFFFFFFFFFFFFE2ull, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OzTriggers_IsHostFunction(c.opcode), c.host) << std::hex << c.opcode;
    }
    // A host function is never mistaken for a start command, whatever its low bits.
    OzFakeHost host;
    OzmelEngine* engine = host.create();
    OzmelCommand c = oz_command(0x100000008ull, {0x60});
    ASSERT_EQ(OzTriggers_DeferCommand(engine, 5, c.opcode, c.args), 0);
    EXPECT_EQ(engine->triggers.deferred[0].host_function, 1);
    EXPECT_EQ(engine->triggers.deferred[0].command.opcode, 0x100000008ull);
    EXPECT_EQ(ozmel_get_param(engine, 0x60, OZMEL_PARAM_PENDING), 0);
    // A bad opcode reaches the dispatcher's refusal.
    OzmelCommand bad = oz_command((uint64_t)-1);
    engine->triggers.deferred[0] = OzmelDeferredCommand{};
    ASSERT_EQ(ozmel_defer_command(engine, 1, &bad), 0);
    OzTriggers_Update(engine);
    EXPECT_TRUE(host.logged("ERROR:bogus opcode..."));
    ozmel_destroy(engine);
}

TEST(TriggerCommands, StateImagesRoundTrip)
{
    OzFakeHost host;
    OzmelEngine* engine = host.create();
    OzmelCommand start = oz_command(OZMEL_OP_START_SOUND, {0x70});
    ozmel_set_trigger(engine, 0x71, 3, &start);
    ozmel_defer_command(engine, 9, &start);
    std::vector<uint8_t> image(OzTriggers_GetSaveSize());
    EXPECT_EQ(OzTriggers_GetSaveSize(), 2432);
    EXPECT_EQ(OzTriggers_Save(engine, image.data(), 2431), -5);
    EXPECT_EQ(OzTriggers_Save(engine, image.data(), (int32_t)image.size()), 2432);
    ozmel_stop_all_sounds(engine);
    EXPECT_EQ(ozmel_get_param(engine, 0x70, OZMEL_PARAM_PENDING), 0);
    EXPECT_EQ(OzTriggers_Restore(engine, image.data(), 100), -5);
    EXPECT_EQ(OzTriggers_Restore(engine, image.data(), (int32_t)image.size()), 2432);
    EXPECT_EQ(ozmel_get_param(engine, 0x70, OZMEL_PARAM_PENDING), 2);
    EXPECT_EQ(engine->triggers.pending, 1);
    EXPECT_EQ(engine->triggers.deferred[0].ticks_left, 9);
    ozmel_destroy(engine);
}

}  // namespace
