// The file list: counted loads and opens by name, giving entries back only when nothing
// holds, plays or waits to start them, swapping callbacks and the state image.
#include "ozmel/oz_engine.h"
#include "ozmel/oz_filelist.h"
#include "ozmel/oz_triggers.h"
#include "ozmel/ozmel.h"
#include "ozmel/support/fake_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The fake host's sound ids double as its data pointers, so an id is cast to what the list hands
// out for it.
void* sid(OzmelSoundId id)
{
    return reinterpret_cast<void*>(id);
}

class FileList : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine = host.create();
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(host.init_filelist(engine), 0);
        // Twelve files, two more than the list has entries, so the limit can be reached with names
        // the host knows.
        for (int i = 0; i < 12; ++i) {
            host.add_file("f" + std::to_string(i), 0x100 + i);
        }
    }
    void TearDown() override { ozmel_destroy(engine); }
    // Answers -1 when no entry holds the data, which keeps a freed entry apart from one whose
    // count is 0 but which is still waiting to go. With the same data both loaded and opened, the
    // first match in the table wins.
    int count_of(void* data)
    {
        for (const OzmelFileListEntry& e : engine->filelist.entries) {
            if (e.data == data) {
                return e.count;
            }
        }
        return -1;
    }
    int used()
    {
        int n = 0;
        for (const OzmelFileListEntry& e : engine->filelist.entries) {
            n += e.data != nullptr ? 1 : 0;
        }
        return n;
    }
    OzFakeHost host;
    OzmelEngine* engine = nullptr;
};

TEST_F(FileList, ANameLoadedTwiceIsLoadedOnceAndCounted)
{
    EXPECT_EQ(ozmel_filelist_load(engine, "f1"), sid(0x101));
    EXPECT_EQ(ozmel_filelist_load(engine, "f1"), sid(0x101));
    EXPECT_EQ(host.loads, (std::vector<std::string>{"f1"}));
    EXPECT_EQ(count_of(sid(0x101)), 2);
    ozmel_filelist_unload(engine, sid(0x101));
    EXPECT_EQ(count_of(sid(0x101)), 1);
    EXPECT_TRUE(host.unloads.empty());
    EXPECT_EQ(ozmel_filelist_find(engine, "f1"), sid(0x101));
    // The second unload takes the count to 0, and with nothing holding the sound the entry goes
    // back to the host within this call, with no flush needed.
    ozmel_filelist_unload(engine, sid(0x101));
    EXPECT_EQ(host.unloads, (std::vector<OzmelSoundId>{0x101}));
    EXPECT_EQ(ozmel_filelist_find(engine, "f1"), nullptr);
    EXPECT_EQ(used(), 0);
    // A third unload finds nothing and gives nothing back again.
    ozmel_filelist_unload(engine, sid(0x101));
    EXPECT_EQ(host.unloads.size(), 1u);
}

TEST_F(FileList, TableAndNameLimits)
{
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(ozmel_filelist_load(engine, ("f" + std::to_string(i)).c_str()), sid(0x100 + i));
    }
    // Loaded and opened entries share the ten places, so an open fails here as well. Both calls
    // are refused before the host is asked; otherwise the host would hold a file the list could
    // not give back.
    EXPECT_EQ(ozmel_filelist_load(engine, "f10"), nullptr);
    EXPECT_EQ(ozmel_filelist_open(engine, "f11"), nullptr);
    EXPECT_EQ(host.loads.size(), 10u);
    EXPECT_TRUE(host.opens.empty());
    // Already listed names still count when the table is full.
    EXPECT_EQ(ozmel_filelist_load(engine, "f3"), sid(0x103));
    EXPECT_EQ(count_of(sid(0x103)), 2);
    ozmel_filelist_unload_all(engine);
    EXPECT_EQ(host.unloads.size(), 10u);

    struct Case {
        std::string name;
        bool loads;
    };
    // The flag tells whether the host is asked, not whether the load succeeds: "nobody" gets as
    // far as the host and fails there. 23 characters and the closing zero fill 24 bytes; one
    // character more, or an empty name, is turned away first.
    const Case names[] = {
        {std::string(23, 'n'), true}, {std::string(24, 'n'), false}, {"", false}, {"F1", true}, {"nobody", true},
    };
    host.add_file(std::string(23, 'n'), 0x300);
    host.add_file(std::string(24, 'n'), 0x301);
    host.add_file("F1", 0x302);
    for (const Case& c : names) {
        host.loads.clear();
        ozmel_filelist_load(engine, c.name.c_str());
        EXPECT_EQ(host.loads.size(), c.loads ? 1u : 0u) << c.name;
    }
    // "F1" is not "f1", and a failed load ("nobody") leaves its entry free.
    EXPECT_EQ(ozmel_filelist_find(engine, "F1"), sid(0x302));
    EXPECT_EQ(ozmel_filelist_find(engine, "f1"), nullptr);
    EXPECT_EQ(used(), 2);
    EXPECT_EQ(ozmel_filelist_load(engine, nullptr), nullptr);
}

TEST_F(FileList, OpenedNamesAreFoundAndClosed)
{
    EXPECT_EQ(ozmel_filelist_open(engine, "f2"), sid(0x102));
    EXPECT_EQ(ozmel_filelist_find(engine, "f2"), sid(0x102));
    EXPECT_EQ(host.opens, (std::vector<std::string>{"f2"}));
    EXPECT_TRUE(host.loads.empty());
    // Unloading does not touch the opened list.
    ozmel_filelist_unload(engine, sid(0x102));
    ozmel_filelist_unload_all(engine);
    EXPECT_EQ(count_of(sid(0x102)), 1);
    ozmel_filelist_close(engine, sid(0x102));
    EXPECT_EQ(host.closes, (std::vector<OzmelSoundId>{0x102}));
    EXPECT_TRUE(host.unloads.empty());
    EXPECT_EQ(ozmel_filelist_find(engine, "f2"), nullptr);
}

TEST_F(FileList, LoadingAnOpenedNameMakesASecondEntry)
{
    ozmel_filelist_open(engine, "f4");
    EXPECT_EQ(ozmel_filelist_load(engine, "f4"), sid(0x104));
    EXPECT_EQ(host.loads, (std::vector<std::string>{"f4"}));
    // Loaded and opened entries live in separate lists, so one name takes two entries with the
    // same data, and each goes back through its own callback.
    EXPECT_EQ(used(), 2);
    // The loaded list is searched first.
    ozmel_filelist_close_all(engine);
    EXPECT_EQ(host.closes, (std::vector<OzmelSoundId>{0x104}));
    EXPECT_EQ(ozmel_filelist_find(engine, "f4"), sid(0x104));
}

TEST_F(FileList, PendingStartsKeepAnEntryUntilTheyAreGone)
{
    void* a = ozmel_filelist_load(engine, "f0");
    void* b = ozmel_filelist_load(engine, "f1");
    // The list has to look for these commands among the triggers and the deferred commands before
    // it gives an entry back, or a later start would name a sound the host had already taken away.
    OzmelCommand start_a = oz_command(OZMEL_OP_START_SOUND, {0x100});
    OzmelCommand start_b = oz_command(OZMEL_OP_START_SOUND, {0x101});
    ASSERT_EQ(ozmel_set_trigger(engine, 0x999, 1, &start_a), 0);  // a trigger on another sound
    ASSERT_EQ(ozmel_defer_command(engine, 2, &start_b), 0);
    ozmel_filelist_unload_all(engine);
    EXPECT_TRUE(host.unloads.empty());
    // The counts are down to 0 but the entries stay, to be looked at again by a later flush.
    EXPECT_EQ(count_of(a), 0);
    EXPECT_EQ(count_of(b), 0);
    // The trigger is removed: the next flush gives a back.
    ozmel_clear_trigger(engine, 0x999, -1, -1);
    ozmel_filelist_flush(engine);
    EXPECT_EQ(host.unloads, (std::vector<OzmelSoundId>{0x100}));
    // The deferred start runs (its sound has no bytes here, so it fails): b goes too.
    OzTriggers_Update(engine);
    ozmel_filelist_flush(engine);
    EXPECT_EQ(host.unloads.size(), 1u);
    // The command was deferred by 2, so the first update leaves it waiting and this second one
    // runs it.
    OzTriggers_Update(engine);
    ozmel_filelist_flush(engine);
    EXPECT_EQ(host.unloads, (std::vector<OzmelSoundId>{0x100, 0x101}));
}

TEST_F(FileList, FlushGivesBackLoadedThenOpenedFrontFirst)
{
    ozmel_filelist_load(engine, "f0");
    ozmel_filelist_load(engine, "f1");
    ozmel_filelist_open(engine, "f2");
    ozmel_filelist_open(engine, "f3");
    // Writing the counts directly leaves entries at 0 that no unload has handled, so the flush
    // alone has to give them back.
    for (OzmelFileListEntry& e : engine->filelist.entries) {
        e.count = 0;
    }
    ozmel_filelist_flush(engine);
    // New entries go in at the front, so the last one loaded or opened leaves first.
    EXPECT_EQ(host.unloads, (std::vector<OzmelSoundId>{0x101, 0x100}));
    EXPECT_EQ(host.closes, (std::vector<OzmelSoundId>{0x103, 0x102}));
    EXPECT_EQ(engine->filelist.loaded, nullptr);
    EXPECT_EQ(engine->filelist.opened, nullptr);
}

TEST_F(FileList, InitAgainGivesHeldEntriesBackThroughTheOldCallbacks)
{
    ozmel_filelist_load(engine, "f0");
    ozmel_filelist_load(engine, "f0");
    ozmel_filelist_open(engine, "f1");
    // The new callbacks are all null, so the calls recorded below can only have gone through the
    // old ones. The entry with count 2 is given back once.
    ASSERT_EQ(ozmel_filelist_init(engine, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(host.unloads, (std::vector<OzmelSoundId>{0x100}));
    EXPECT_EQ(host.closes, (std::vector<OzmelSoundId>{0x101}));
    EXPECT_EQ(used(), 0);
    EXPECT_EQ(ozmel_filelist_find(engine, "f0"), nullptr);
    // Without the callbacks a call needs, it does nothing.
    EXPECT_EQ(ozmel_filelist_load(engine, "f0"), nullptr);
    EXPECT_EQ(ozmel_filelist_open(engine, "f0"), nullptr);
    EXPECT_EQ(host.loads.size(), 1u);
    // An empty list swaps without a call.
    host.unloads.clear();
    ASSERT_EQ(host.init_filelist(engine), 0);
    EXPECT_TRUE(host.unloads.empty());
    EXPECT_EQ(ozmel_filelist_init(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST(FileListSetup, NothingBeforeInit)
{
    OzFakeHost host;
    // The host knows the file, so the null answers come from the list not being set up.
    host.add_file("a", 0x10);
    OzmelEngine* engine = host.create();
    EXPECT_EQ(ozmel_filelist_load(engine, "a"), nullptr);
    EXPECT_EQ(ozmel_filelist_open(engine, "a"), nullptr);
    EXPECT_EQ(ozmel_filelist_find(engine, "a"), nullptr);
    ozmel_filelist_unload_all(engine);
    ozmel_filelist_flush(engine);
    EXPECT_TRUE(host.loads.empty());
    EXPECT_EQ(ozmel_filelist_load(nullptr, "a"), nullptr);
    ozmel_destroy(engine);
}

TEST_F(FileList, StateImage)
{
    ozmel_filelist_load(engine, "f0");
    ozmel_filelist_load(engine, "f1");
    ozmel_filelist_load(engine, "f1");
    ozmel_filelist_open(engine, "f2");
    std::vector<uint8_t> image(OZMEL_FILELIST_SAVE_SIZE);
    // 8 bytes of header and ten entries of 56 bytes.
    EXPECT_EQ(OZMEL_FILELIST_SAVE_SIZE, 568);
    // Saving asks for room for a full table, even though these three entries need only 176 bytes.
    EXPECT_EQ(ozmel_OzSaveFilelist(engine, image.data(), OZMEL_FILELIST_SAVE_SIZE - 1), -5);
    ASSERT_EQ(ozmel_OzSaveFilelist(engine, image.data(), OZMEL_FILELIST_SAVE_SIZE), 8 + 3 * 56);
    // The header is two counts, loaded then opened, and the loaded entries follow it.
    uint32_t counts[2];
    std::memcpy(counts, image.data(), 8);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(counts[1], 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(image.data() + 8 + 24), "f1");  // front of the loaded list

    // The second host gives the same names other ids, which shows that a restore loads by name and
    // does not reuse the saved pointers.
    OzFakeHost other;
    other.add_file("f0", 0x500);
    other.add_file("f1", 0x501);
    other.add_file("f2", 0x502);
    OzmelEngine* restored = other.create();
    other.init_filelist(restored);
    // One byte too few is refused before the host is asked for anything, so a short image leaves
    // nothing half restored.
    EXPECT_EQ(ozmel_OzRestoreFilelist(restored, image.data(), 8 + 3 * 56 - 1), -5);
    EXPECT_TRUE(other.loads.empty());
    EXPECT_EQ(ozmel_OzRestoreFilelist(restored, image.data(), 8 + 3 * 56), 8 + 3 * 56);
    // Each name is asked for once, whatever its count, in list order from the front.
    EXPECT_EQ(other.loads, (std::vector<std::string>{"f1", "f0"}));
    EXPECT_EQ(other.opens, (std::vector<std::string>{"f2"}));
    ozmel_filelist_unload(restored, sid(0x501));
    EXPECT_TRUE(other.unloads.empty());  // it came back with its count of 2
    ozmel_filelist_unload(restored, sid(0x501));
    EXPECT_EQ(other.unloads, (std::vector<OzmelSoundId>{0x501}));
    // Counts that do not fit the table are refused.
    uint32_t bad[2] = {8, 3};
    // 8 + 3 is 11 entries, one more than the table has, though each count alone would fit.
    std::memcpy(image.data(), bad, 8);
    EXPECT_EQ(ozmel_OzRestoreFilelist(restored, image.data(), (int32_t)image.size()), -5);
    ozmel_destroy(restored);
}

TEST_F(FileList, ARestoredCountAtTheTopDoesNotWrap)
{
    ozmel_filelist_load(engine, "f1");
    std::vector<uint8_t> image(OZMEL_FILELIST_SAVE_SIZE);
    ASSERT_EQ(ozmel_OzSaveFilelist(engine, image.data(), OZMEL_FILELIST_SAVE_SIZE), 8 + 56);
    // One more load would overflow a signed 32-bit count, so the count has to stay at its top
    // while the load itself still succeeds.
    const int32_t top = INT32_MAX;
    std::memcpy(image.data() + 8 + offsetof(OzmelFileListEntry, count), &top, 4);
    OzFakeHost other;
    other.add_file("f1", 0x501);
    OzmelEngine* restored = other.create();
    other.init_filelist(restored);
    ASSERT_EQ(ozmel_OzRestoreFilelist(restored, image.data(), 8 + 56), 8 + 56);
    EXPECT_EQ(ozmel_filelist_load(restored, "f1"), sid(0x501));
    for (const OzmelFileListEntry& e : restored->filelist.entries) {
        if (e.data == sid(0x501)) {
            EXPECT_EQ(e.count, INT32_MAX);
        }
    }
    ozmel_destroy(restored);
}

}  // namespace
