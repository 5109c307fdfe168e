// Fades: validation, replacement, the immediate change, the integer stepping on the
// fade records and when a value reaches the sound.
#include "ozmel/oz_engine.h"
#include "ozmel/oz_fades.h"
#include "ozmel/ozmel.h"
#include "ozmel/support/fake_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Splits a linear fade into a whole step per tick and a remainder spread over the ticks. For 127
// to 0 over 60 ticks the difference is -127, so step is -2, remainder 7 and direction -1. The
// remainder is a magnitude; the sign lives in step and direction. ticks must be above zero, as it
// divides.
OzmelFade fade_from(int32_t start, int32_t target, int32_t ticks)
{
    // The same set-up ozmel_fade_param makes, from a known start value.
    OzmelFade f = {};
    int32_t difference = target - start;
    f.active = 1;
    f.sound = 0x10;
    f.param = OZMEL_PARAM_VOLUME;
    f.current = start;
    f.ticks_left = ticks;
    f.duration = ticks;
    f.step = difference / ticks;
    f.remainder = (difference < 0 ? -difference : difference) % ticks;
    f.direction = difference < 0 ? -1 : 1;
    return f;
}

struct Tick {
    int32_t value;    // the record's current value after the tick
    bool applied;     // whether the sound heard it
};

// Takes the record by value, so the caller's fade stays at its start. The loop relies on the step
// clearing active on the last tick, which is why tests can compare the number of ticks with the
// duration.
std::vector<Tick> run(OzmelFade f)
{
    std::vector<Tick> out;
    while (f.active) {
        int32_t heard = -999;
        int applied = OzFades_Step(&f, &heard);
        out.push_back({f.current, applied != 0});
        if (applied) {
            EXPECT_EQ(heard, f.current);
        }
    }
    return out;
}

// The host is a member, so it outlives the engine that TearDown destroys.
class Fades : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = host.create();
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override { ozmel_destroy(engine); }
    OzFakeHost host;
    OzmelEngine* engine = nullptr;
};

TEST(FadeSteps, VolumeDownToZeroOverSixtyTicks)
{
    OzmelFade f = fade_from(127, 0, 60);
    EXPECT_EQ(f.step, -2);
    EXPECT_EQ(f.remainder, 7);
    EXPECT_EQ(f.direction, -1);
    std::vector<Tick> ticks = run(f);
    ASSERT_EQ(ticks.size(), 60u);
    std::vector<int> applied_at;
    for (size_t i = 0; i < ticks.size(); ++i) {
        if (ticks[i].applied) {
            applied_at.push_back((int)i + 1);
        }
    }
    // The sound hears every sixth value rather than all sixty, while the record itself moves on
    // each tick. Tick 60 has to be in the list, as it carries the target.
    EXPECT_EQ(applied_at, (std::vector<int>{6, 12, 18, 24, 30, 36, 42, 48, 54, 60}));
    EXPECT_EQ(ticks[59].value, 0);
    // Each tick moves 2, plus 1 whenever the error passes 60 (every 60/7 ticks).
    EXPECT_EQ(ticks[0].value, 125);
    EXPECT_EQ(ticks[5].value, 127 - 12);
    EXPECT_EQ(ticks[8].value, 127 - 18 - 1);  // the error reaches 63 on tick 9
    // 54 ticks add up 54 * 7 = 378, which is six full carries of 60 with 18 left over, so the
    // value is 13.
    EXPECT_EQ(ticks[53].value, 127 - 108 - 6);
}

TEST(FadeSteps, SmallRisesChangeEveryFewTicks)
{
    struct Case {
        int32_t ticks;
        std::vector<int32_t> values;
        std::vector<bool> applied;
    };
    // Over 6 ticks the error goes 3, then 6, which equals the duration and already carries, so the
    // value rises on ticks 2, 4 and 6. Over one tick the whole difference is the step.
    const Case cases[] = {
        {6, {100, 101, 101, 102, 102, 103}, {false, false, false, false, false, true}},
        {7, {100, 100, 101, 101, 102, 102, 103}, {false, false, false, false, false, false, true}},
        {1, {103}, {true}},
    };
    for (const Case& c : cases) {
        OzmelFade f = fade_from(100, 103, c.ticks);
        EXPECT_EQ(f.step, c.ticks == 1 ? 3 : 0);
        std::vector<Tick> ticks = run(f);
        ASSERT_EQ(ticks.size(), c.values.size());
        for (size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_EQ(ticks[i].value, c.values[i]) << c.ticks << " ticks, tick " << i + 1;
            EXPECT_EQ(ticks[i].applied, c.applied[i]) << c.ticks << " ticks, tick " << i + 1;
        }
    }
    // Over 7 ticks the error runs 3, 6, 9 -> 2, 5, 8 -> 1, 4, 7 -> 0.
    OzmelFade f = fade_from(100, 103, 7);
    int32_t v;
    std::vector<int32_t> errors;
    for (int i = 0; i < 7; ++i) {
        OzFades_Step(&f, &v);
        errors.push_back(f.error);
    }
    EXPECT_EQ(errors, (std::vector<int32_t>{3, 6, 2, 5, 1, 4, 0}));
}

TEST(FadeSteps, UnevenFallsReachTheTargetExactly)
{
    struct Case {
        int32_t start, target, ticks;
    };
    // The first row has step -9 and remainder 1: seven steps make -63 and the one carry, on the
    // last tick, adds the final -1. From 10 to 9 over 100 ticks the step is 0 and only the last
    // tick moves. From 5 to 5 nothing moves, yet the fade must still run its 12 ticks.
    const Case cases[] = {{64, 0, 7}, {0, 127, 13}, {-9216, 9216, 61}, {10, 9, 100}, {5, 5, 12}};
    for (const Case& c : cases) {
        std::vector<Tick> ticks = run(fade_from(c.start, c.target, c.ticks));
        ASSERT_EQ((int)ticks.size(), c.ticks);
        EXPECT_EQ(ticks.back().value, c.target) << c.start << " -> " << c.target;
    }
}

TEST_F(Fades, Validation)
{
    struct Case {
        OzmelSoundId sound;
        int32_t param, ticks, expected;
    };
    // 0 means the fade was accepted and -5 that an argument was refused. 0x1100 and 0x11FF are the
    // two ends of an accepted block, with 0x10FF and 0x1200 just outside it. Sound 0 and negative
    // ticks are refused even with a good parameter.
    const Case cases[] = {
        {0x10, OZMEL_PARAM_PRIORITY, 10, 0}, {0x10, OZMEL_PARAM_VOLUME, 10, 0},   {0x10, OZMEL_PARAM_PAN, 10, 0},
        {0x10, OZMEL_PARAM_DETUNE, 10, 0},   {0x10, OZMEL_PARAM_SPEED, 10, 0},    {0x10, 0x1100, 10, 0},
        {0x10, 0x11FF, 10, 0},               {0x10, OZMEL_PARAM_TRANSPOSE, 10, -5}, {0x10, 0x10FF, 10, -5},
        {0x10, 0x1200, 10, -5},              {0x10, 0x601, 10, -5},               {0x10, OZMEL_PARAM_GROUP, 10, -5},
        {0, OZMEL_PARAM_VOLUME, 10, -5},     {0x10, OZMEL_PARAM_VOLUME, -1, -5},
    };
    for (const Case& c : cases) {
        ozmel_stop_all_sounds(engine);
        EXPECT_EQ(ozmel_fade_param(engine, c.sound, c.param, 50, c.ticks), c.expected) << std::hex << c.param;
    }
    EXPECT_EQ(ozmel_fade_param(nullptr, 0x10, OZMEL_PARAM_VOLUME, 50, 10), -1);
}

TEST_F(Fades, TableFullAndReplacement)
{
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(ozmel_fade_param(engine, 0x100 + i, OZMEL_PARAM_PAN, 10, 20), 0);
    }
    EXPECT_FALSE(host.logged("ERROR: fd unable to alloc fade..."));
    EXPECT_EQ(ozmel_fade_param(engine, 0x200, OZMEL_PARAM_PAN, 10, 20), -6);
    EXPECT_TRUE(host.logged("ERROR: fd unable to alloc fade..."));
    // The same sound and parameter replaces its fade, even with the table full.
    EXPECT_EQ(ozmel_fade_param(engine, 0x105, OZMEL_PARAM_PAN, 99, 40), 0);
    // Sound 0x105 was the sixth added and so sits in entry 5; the replacement goes back there
    // because that is the one entry it freed.
    EXPECT_EQ(engine->fades.fades[5].duration, 40);
    EXPECT_EQ(engine->fades.fades[5].sound, 0x105u);

    // Empties the table, so the entry numbers below start again from 0.
    ozmel_stop_all_sounds(engine);
    ASSERT_EQ(ozmel_fade_param(engine, 0x10, OZMEL_PARAM_PAN, 10, 20), 0);
    ASSERT_EQ(ozmel_fade_param(engine, 0x10, OZMEL_PARAM_DETUNE, 10, 20), 0);
    ASSERT_EQ(ozmel_fade_param(engine, 0x10, OZMEL_PARAM_PAN, 30, 50), 0);
    EXPECT_EQ(engine->fades.fades[0].active, 1);  // the new pan fade took the freed entry
    EXPECT_EQ(engine->fades.fades[0].duration, 50);
    EXPECT_EQ(engine->fades.fades[1].param, OZMEL_PARAM_DETUNE);
    EXPECT_EQ(engine->fades.fades[1].active, 1);
    EXPECT_EQ(engine->fades.fades[2].active, 0);
    // A sound that plays nowhere starts from what get_param answers for it.
    EXPECT_EQ(engine->fades.fades[0].current, -1);
}

TEST_F(Fades, ZeroTicksActsAtOnce)
{
    host.log.clear();
    // Volume 0 stops the sound (here: one that plays nowhere, so -1).
    EXPECT_EQ(ozmel_fade_param(engine, 0x10, OZMEL_PARAM_VOLUME, 0, 0), -1);
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"ozmel_stop_sound id=0x10 kind=?"}));
    host.log.clear();
    EXPECT_EQ(ozmel_fade_param(engine, 0x10, OZMEL_PARAM_VOLUME, 10, 0), -1);
    EXPECT_TRUE(host.log.empty());  // set, not stopped
    EXPECT_EQ(engine->fades.any_active, 0);
    // A running fade of that parameter ends.
    ASSERT_EQ(ozmel_fade_param(engine, 0x10, OZMEL_PARAM_PAN, 10, 20), 0);
    ozmel_fade_param(engine, 0x10, OZMEL_PARAM_PAN, 10, 0);
    EXPECT_EQ(engine->fades.fades[0].active, 0);
}

TEST_F(Fades, UpdateStepsEveryActiveFadeAndStopsAtZero)
{
    // A volume fade installed from a state image: 12 -> 0 over 12 ticks.
    std::vector<uint8_t> image(OzFades_GetSaveSize());
    ASSERT_EQ(OzFades_Save(engine, image.data(), (int32_t)image.size()), 768);
    OzmelFade f = fade_from(12, 0, 12);
    // Puts the record into entry 3 of the image, so the update has to get past three idle entries
    // to find it.
    std::memcpy(image.data() + 3 * sizeof(OzmelFade), &f, sizeof(f));
    ASSERT_EQ(OzFades_Restore(engine, image.data(), 767), -5);
    ASSERT_EQ(OzFades_Restore(engine, image.data(), (int32_t)image.size()), 768);
    // The image was saved with no fade running, so the restore has to raise this flag itself.
    EXPECT_EQ(engine->fades.any_active, 1);
    host.log.clear();
    // The step is -1 with no remainder, so 11 updates bring 12 down to 1.
    for (int i = 0; i < 11; ++i) {
        OzFades_Update(engine);
    }
    EXPECT_EQ(engine->fades.fades[3].current, 1);
    EXPECT_TRUE(host.log.empty());  // 6 reached the sound through set_param, unlogged
    OzFades_Update(engine);
    EXPECT_EQ(engine->fades.fades[3].active, 0);
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"ozmel_stop_sound id=0x10 kind=?"}));
    // One more update finds nothing active, after which the flag must be down.
    OzFades_Update(engine);
    EXPECT_EQ(engine->fades.any_active, 0);
    EXPECT_EQ(OzFades_Save(engine, image.data(), 767), -5);
}

TEST_F(Fades, DisableForSound)
{
    ozmel_fade_param(engine, 0x10, OZMEL_PARAM_PAN, 10, 20);
    ozmel_fade_param(engine, 0x10, OZMEL_PARAM_DETUNE, 10, 20);
    ozmel_fade_param(engine, 0x11, OZMEL_PARAM_PAN, 10, 20);
    // With a parameter given, the pan fade of the same sound must live on.
    OzFades_DisableForSound(engine, 0x10, OZMEL_PARAM_DETUNE);
    EXPECT_EQ(engine->fades.fades[0].active, 1);
    EXPECT_EQ(engine->fades.fades[1].active, 0);
    // -1 stands for every parameter of the sound; the fade of 0x11 in entry 2 is left alone.
    OzFades_DisableForSound(engine, 0x10, -1);
    EXPECT_EQ(engine->fades.fades[0].active, 0);
    EXPECT_EQ(engine->fades.fades[2].active, 1);
}

}  // namespace
