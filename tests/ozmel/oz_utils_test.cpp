// The engine's shared helpers and its log.
#include "ozmel/oz_debug.h"
#include "ozmel/oz_engine.h"
#include "ozmel/oz_timer.h"
#include "ozmel/oz_utils.h"
#include "ozmel/ozmel.h"
#include "ozmel/support/fake_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Clamping stops at the nearer bound, while wrapping shifts a value by whole octaves of 12 until
// it is back past the bound it crossed: 25 in -12..12 loses two octaves and gives 1. In a range
// narrower than an octave the result may land beyond the opposite bound, so in 0..10 the value -1
// gives 11 and 11 gives -1.
TEST(OzUtils, ClampAndWrap)
{
    struct Case {
        int32_t value, low, high, clamp, wrap;
    };
    const Case cases[] = {
        {5, 0, 10, 5, 5},       {-1, 0, 10, 0, 11},     {11, 0, 10, 10, -1},   {0, 0, 10, 0, 0},
        {10, 0, 10, 10, 10},    {-12, -12, 12, -12, -12}, {13, -12, 12, 12, 1}, {25, -12, 12, 12, 1},
        {-13, -12, 12, -12, -1}, {-37, -12, 12, -12, -1}, {36, 0, 11, 11, 0},  {47, 0, 11, 11, 11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OzUtils_Clamp(c.value, c.low, c.high), c.clamp) << c.value;
        EXPECT_EQ(OzUtils_WrapSemitones(c.value, c.low, c.high), c.wrap) << c.value;
    }
    // 2147483648 is 12 * 178956970 + 8, so even the lowest int ends at -8.
    EXPECT_EQ(OzUtils_WrapSemitones(INT32_MIN, -12, 12), -8);
    const uint8_t be[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(OzUtils_Swap32(be), 0x12345678u);
    EXPECT_EQ(OzTimer_GetUsecPerInt(), 8060);
}

// A match reports 0 and empties the slot; a mismatch such as 5 against 6 reports -1 and keeps it.
// Value 0 depends on the slot: 7 is kept with result 0, but 128 is cleared with result -1.
TEST(OzUtils, HookValues)
{
    struct Case {
        int32_t slot, value, result, slot_after;
    };
    const Case cases[] = {
        {5, 5, 0, 0},  {5, 6, -1, 5},   {0, 3, -1, 0}, {0, 0, 0, 0},
        {7, 0, 0, 7},  {128, 0, -1, 0}, {128, 128, 0, 0},
    };
    for (const Case& c : cases) {
        int32_t slot = c.slot;
        EXPECT_EQ(OzUtils_CheckHookValue(&slot, c.value), c.result) << c.slot << " " << c.value;
        EXPECT_EQ(slot, c.slot_after) << c.slot << " " << c.value;
    }
}

TEST(OzUtils, Lists)
{
    OzFakeHost host;
    OzmelEngine* engine = host.create();
    host.log.clear();
    OzListLink a = {}, b = {}, c = {}, stray = {};
    OzListLink* head = nullptr;
    // On an empty list a removal counts as a bad argument (-5), not as a missing item (-3).
    EXPECT_EQ(OzUtils_ListRemoveItem(engine, &head, &a), -5);
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"ERR: list arg err on ListRemoveItem..."}));
    EXPECT_EQ(OzUtils_ListAddItem(engine, &head, &a), 0);
    EXPECT_EQ(OzUtils_ListAddItem(engine, &head, &b), 0);
    EXPECT_EQ(OzUtils_ListAddItem(engine, &head, &c), 0);
    EXPECT_EQ(head, &c);
    EXPECT_EQ(c.next, &b);
    EXPECT_EQ(b.prev, &c);
    host.log.clear();
    // b is in the middle, so both its links are set; linking it again at the head would overwrite
    // them and lose the way to a.
    EXPECT_EQ(OzUtils_ListAddItem(engine, &head, &b), -5);  // already linked
    EXPECT_EQ(OzUtils_ListAddItem(engine, &head, nullptr), -5);
    EXPECT_EQ(host.count_logged("ERR: list arg err on ListAddItem..."), 2);
    EXPECT_EQ(OzUtils_ListRemoveItem(engine, &head, &stray), -3);
    EXPECT_TRUE(host.logged("ERR: item not on list..."));
    EXPECT_EQ(OzUtils_ListRemoveItem(engine, &head, nullptr), -5);
    // Removing from the middle joins c and a, and clears b's own links.
    EXPECT_EQ(OzUtils_ListRemoveItem(engine, &head, &b), 0);
    EXPECT_EQ(b.prev, nullptr);
    EXPECT_EQ(b.next, nullptr);
    EXPECT_EQ(c.next, &a);
    EXPECT_EQ(a.prev, &c);
    EXPECT_EQ(OzUtils_ListRemoveItem(engine, &head, &c), 0);
    EXPECT_EQ(head, &a);
    // The new head must lose its prev, which still pointed at the removed c.
    EXPECT_EQ(a.prev, nullptr);
    EXPECT_EQ(OzUtils_ListRemoveItem(engine, &head, &a), 0);
    EXPECT_EQ(head, nullptr);
    // The texts begin with ERR, yet they are logged at info level.
    for (const OzLogLine& l : host.log) {
        EXPECT_EQ(l.level, OZMEL_LOG_INFO);
    }
    ozmel_destroy(engine);
}

TEST(OzDebug, LevelsAndTheCut)
{
    OzFakeHost host;
    OzmelEngine* engine = host.create();
    host.log.clear();
    // Each text is one letter plus the level expected for that call, so the loop below can compare
    // the two; LogMsg and LogInfo share level 1.
    OzDebug_LogTrace(engine, "t%d", 0);
    OzDebug_LogMsg(engine, "m%d", 1);
    OzDebug_LogInfo(engine, "i%d", 1);
    OzDebug_LogWarn(engine, "w%d", 2);
    OzDebug_LogError(engine, "e%d", 3);
    ASSERT_EQ(host.log.size(), 5u);
    for (const OzLogLine& l : host.log) {
        EXPECT_EQ(l.text.substr(1), std::to_string(l.level));
    }
    host.log.clear();
    std::string long_text(600, 'x');
    OzDebug_LogMsg(engine, "%s", long_text.c_str());
    ASSERT_EQ(host.log.size(), 1u);
    // Of the 600 characters 511 remain; a longer message is cut, not dropped.
    EXPECT_EQ(host.log[0].text.size(), 511u);
    OzDebug_LogMsg(engine, nullptr);
    OzDebug_LogMsg(nullptr, "nothing");
    EXPECT_EQ(host.log.size(), 1u);
    // Without a log callback a message is dropped, as it is for a null format or a null engine.
    engine->log = nullptr;
    OzDebug_LogMsg(engine, "nothing");
    EXPECT_EQ(host.log.size(), 1u);
    ozmel_destroy(engine);
}

}  // namespace
