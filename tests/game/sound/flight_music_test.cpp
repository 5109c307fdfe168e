// The flight music: the bank read from the flight data, paging into the play buffer,
// the seeded draws over the mood graph, moods and sequences, and the hand-over at the
// markers of the playing piece with the intensity's channel masks.
#include "game/flight/fediskio.h"
#include "game/flight/support/storage_fake.h"
#include "game/sound/fcallbk.h"
#include "game/sound/fmusic.h"
#include "game/sound/fscript.h"
#include "game/sound/gamesnd.h"
#include "game/sound/support/music_pieces.h"
#include "game/sound/vek_music_policy.h"
#include "game/sound/vek_ozmel_session.h"
#include "ozmel/oz_engine.h"
#include "ozmel/support/midi_rig.h"
#include "ozmel/vek_audio_output.h"
#include "ravik/xmem.h"

#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A handle of 0 reports a failed opening, so no stream runs beside the tests and the sequencer
// moves on only when they advance it.
NimbraAudioHandle open_fails(int32_t, int32_t, uint32_t, uint64_t, float) { return 0; }
uint64_t write_none(NimbraAudioHandle, const void*, uint64_t) { return 0; }
bool wait_none(NimbraAudioHandle, uint64_t) { return false; }
void stream_none(NimbraAudioHandle) {}
const VekAudioStreamOps k_no_stream = {open_fails, write_none, wait_none, stream_none, stream_none, stream_none};

const char* const k_bank = "RESOURCE\\adlib.rxa";
// The fixture points music_buffer here so that tests can compare page addresses: the first page is
// at offset 0 and the second at 8192.
uint8_t s_play_buffer[FMUSIC_BUFFER_BYTES];

// Every piece the tests reach: marker 2 after one beat, marker 1 after two.
const std::vector<std::string> k_pieces = {
    "tro-in",  "tro-01",  "tro-02",   "tro-03",   "wait-in",  "wait-seq", "wait-01", "wait-02", "wait-03",
    "wait-04", "wait-05", "wait-06",  "tro-out",  "wait-out", "chal-in",  "reb-01",  "reb-06",  "reb-13",
    "s-win-lg", "s-los-lg", "s-ob1-pa", "s-win-1", "s-win-2",  "s-win-3",  "s-win-4",
};
constexpr uint32_t k_marker2 = 480, k_marker1 = 960;

// The entries all carry the same markers, so the timing of a switch does not depend on which piece
// is playing.
std::vector<BankEntry> entries_named(const std::vector<std::string>& names)
{
    std::vector<BankEntry> out;
    for (const std::string& n : names) {
        out.push_back({n, MusicPiece({{k_marker2, 2}, {k_marker1, 1}})});
    }
    return out;
}

// Ids follow the position in the loaded bank. An unknown name gives 0, the same value as an empty
// currentID or nextID, so a misspelled name can match an empty slot.
OzmelSoundId id_of(const std::string& name)
{
    for (int i = 0; i < (int)num_music; ++i) {
        if (name == music_name[i]) return (OzmelSoundId)(FMUSIC_FIRST_ID + i);
    }
    return 0;
}

class FlightMusic : public ::testing::Test {
protected:
    void SetUp() override
    {
        xmem_Close_Memory();
        VekAudio_Configure(nullptr);
        VekAudioOutput_SetStreamOps(&k_no_stream);
        frontendflag = 0;
        gamesnd_Reset();
        fscript_Reset();
        // The allocation runs first and the static buffer then takes its place. Loading needs a
        // buffer to be present.
        fmusic_allocmusicbuffer();
        music_buffer = s_play_buffer;
    }
    void TearDown() override
    {
        // The engine closes before the bank its pieces come from is freed, and the memory handles
        // go last.
        gamesnd_Close_Pre_Ozmel();
        VekAudioOutput_SetStreamOps(nullptr);
        fmusic_freemusic();
        music_buffer = nullptr;
        fscript_Reset();
        frontendflag = 0;
        gamesnd_Reset();
        xmem_Close_Memory();
    }
    // Returns the number of bank entries read, which includes entries whose data was rejected.
    int32_t load(const Bytes& bank)
    {
        storage.put(1, k_bank, bank);
        return fmusic_loadmusic(k_bank);
    }
    // The engine in flight mode with the bank of every test piece and a started
    // script with fixed seeds.
    void start_flight()
    {
        // A failed ASSERT here leaves only this helper, not the test that called it, so later
        // failures in that test may just follow from this one.
        ASSERT_EQ(load(MusicBank(entries_named(k_pieces))), (int32_t)k_pieces.size());
        ASSERT_EQ(gamesnd_Open_Pre_Ozmel(), 1);
        gamesnd_game_Open_Ozmel();
        fscript_MsStartScript(initData);
        // Set after the script has started, so the draws that follow begin from these two values.
        fscript_SetSeeds(0x12345678u, 0x9ABCDEF0u);
    }
    // Sequencer ticks of 8000 us (about two of them make one 60 Hz tick).
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) VekOzmelSession_Advance(8000);
    }
    int param(OzmelSoundId s, int p) { return lolevel_OzGetParam(s, p); }
    bool playing(const std::string& name) { return param(id_of(name), OZMEL_PARAM_PLAYING) > 0; }

    FlightStorageFake storage;
};

// ---- The bank ----

TEST_F(FlightMusic, BankEntriesKeepTheirOrderWithLowerCaseNames)
{
    std::vector<BankEntry> entries;
    for (int i = 0; i < 16; ++i) {
        entries.push_back({"Reb-" + std::to_string(10 + i), MusicPiece({{100, 1}}, 500 + i, 1)});
    }
    // Eight characters is the longest name tried here, and it must come back whole and in lower
    // case.
    entries[15].name = "ABCDEFGH";
    ASSERT_EQ(load(MusicBank(entries)), 16);
    EXPECT_EQ(num_music, 16);
    EXPECT_STREQ(music_name[0], "reb-10");
    EXPECT_STREQ(music_name[15], "abcdefgh");
    EXPECT_EQ(music_size[0], entries[0].data.size());
    EXPECT_EQ(music_size[15], entries[15].data.size());
    EXPECT_EQ(fmusic_fmLoadSound("reb-10"), 500);
    EXPECT_EQ(fmusic_fmLoadSound("abcdefgh"), 515);
    // Stored names are in lower case and the lookup compares exactly: neither another case nor a
    // mere beginning of a name is found.
    EXPECT_EQ(fmusic_fmLoadSound("Reb-10"), 0);
    EXPECT_EQ(fmusic_fmLoadSound("reb-1"), 0);
    EXPECT_EQ(fmusic_fmUnloadSound(), 1);
    EXPECT_EQ(storage.open_files, 0);
    // Comparing the last entry's bytes shows that the offsets added up correctly over the fifteen
    // entries before it.
    const auto* data = static_cast<const uint8_t*>(xmemhdl_Lock_Handle(music_handle[15]));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(Bytes(data, data + music_size[15]), entries[15].data);
}

TEST_F(FlightMusic, AnIndexShorterThanOneEntryLoadsNothing)
{
    struct Case {
        uint32_t index_length;
        int32_t loaded;
    };
    const std::vector<BankEntry> one = {{"tro-01", MusicPiece({}, 100, 1)}};
    // An index entry takes 16 bytes and the count comes from the low 16 bits of the length: 31
    // gives one entry, 0x10000 gives none and 0x10010 gives one.
    for (const Case& c : {Case{0, 0}, Case{15, 0}, Case{16, 1}, Case{31, 1}, Case{0x10000, 0}, Case{0x10010, 1}}) {
        // Each round ends by freeing the bank, so the buffer has to be set up again before the
        // next load.
        fmusic_allocmusicbuffer();
        music_buffer = s_play_buffer;
        EXPECT_EQ(load(MusicBankWithIndex(one, c.index_length)), c.loaded) << c.index_length;
        // The whole index is skipped, whatever its upper half says.
        EXPECT_EQ(fmusic_fmLoadSound("tro-01"), c.loaded ? 500 : 0) << c.index_length;
        EXPECT_EQ(music_buffer, s_play_buffer);
        fmusic_freemusic();
    }
}

TEST_F(FlightMusic, AMissingBankLeavesThePlayBufferNull)
{
    EXPECT_EQ(fmusic_loadmusic(k_bank), 0);
    // The null buffer is what blocks the second load below, although the bank exists by then.
    EXPECT_EQ(music_buffer, nullptr);
    storage.put(1, k_bank, MusicBank(entries_named({"tro-01"})));
    EXPECT_EQ(fmusic_loadmusic(k_bank), 0);  // nothing is loaded without a play buffer
}

TEST_F(FlightMusic, AtMostOneHundredFiftyTwoEntriesAreLoaded)
{
    std::vector<BankEntry> entries;
    const Bytes piece = MusicPiece({}, 100, 1);
    for (int i = 0; i < 153; ++i) entries.push_back({"p" + std::to_string(i), piece});
    VekTestLogCapture log;
    EXPECT_EQ(load(MusicBank(entries)), 152);
    EXPECT_EQ(num_music, 152);
    // The last entry kept has index 151, so its id is 500 + 151 = 651.
    EXPECT_EQ(fmusic_fmLoadSound("p151"), 651);
    EXPECT_EQ(fmusic_fmLoadSound("p152"), 0);
    EXPECT_EQ(log.count("FMUSIC: the bank lists 153 entries; only the first 152 are loaded"), 1u);
}

TEST_F(FlightMusic, EntriesThatCannotBeKeptKeepTheNumbersOfTheOthers)
{
    Bytes broken = MusicPiece({}, 100, 1);
    broken[7] += 1;  // the container claims a byte more than it has
    const std::vector<BankEntry> entries = {
        {"a", MusicPiece({}, 100, 1)},      {"page", MusicPieceOfSize(8192)}, {"big", MusicPieceOfSize(9000)},
        {"b", MusicPiece({}, 200, 1)},      {"huge", Bytes(70000, 0x55)},     {"c", MusicPiece({}, 300, 1)},
        {"broken", broken},                 {"d", MusicPiece({}, 400, 1)},
    };
    VekTestLogCapture log;
    // The result counts the slots read, including the three whose data is rejected. Each rejected
    // entry keeps its slot, so "d" at index 7 still gets id 507.
    ASSERT_EQ(load(MusicBank(entries)), 8);
    const struct {
        const char* name;
        int id;
    } cases[] = {{"a", 500}, {"page", 501}, {"big", 0}, {"b", 503}, {"huge", 0}, {"c", 505}, {"broken", 0}, {"d", 507}};
    for (const auto& c : cases) {
        EXPECT_EQ(fmusic_fmLoadSound(c.name), c.id) << c.name;
    }
    // A matching size after the rejected entries shows that their data was skipped by its full
    // length.
    EXPECT_EQ(music_size[7], entries[7].data.size());
    EXPECT_EQ(music_handle[2], 0);
    EXPECT_EQ(log.count("FMUSIC: bank entry 2 \"big\" holds 9000 bytes, not 1 to 8192; it is not loaded"), 1u);
    EXPECT_EQ(log.count("FMUSIC: bank entry 4 \"huge\" holds 70000 bytes, not 1 to 8192; it is not loaded"), 1u);
    EXPECT_EQ(log.count("FMUSIC: bank entry 6 \"broken\" is not a whole sound; it is not loaded"), 1u);
    // An entry without data is never paged.
    fmusic_PageSound(2);
    EXPECT_EQ(fmusic_GetPagedSound(2), nullptr);
    // A page state of -1 means that the page is empty.
    EXPECT_EQ(music_page_state[0], -1);
}

// Cutting 5 bytes from the end damages only the third entry. Unlike a rejected entry, one that is
// cut short is not counted.
TEST_F(FlightMusic, ABankCutShortKeepsTheWholeEntriesBeforeTheCut)
{
    Bytes bank = MusicBank(entries_named({"one", "two", "three"}));
    bank.resize(bank.size() - 5);
    VekTestLogCapture log;
    EXPECT_EQ(load(bank), 2);
    EXPECT_EQ(fmusic_fmLoadSound("two"), 501);
    EXPECT_EQ(fmusic_fmLoadSound("three"), 0);
    EXPECT_EQ(log.count("FMUSIC: the bank ends inside entry 2; 2 entries are loaded"), 1u);
}

TEST_F(FlightMusic, AThirdPagedPieceReplacesThePageFilledFirst)
{
    std::vector<BankEntry> entries;
    for (int i = 0; i < 4; ++i) entries.push_back({"p" + std::to_string(i), MusicPiece({}, 100 + i, 1)});
    ASSERT_EQ(load(MusicBank(entries)), 4);
    // Copies a page's first n bytes, since a piece may be shorter than its page.
    auto page_bytes = [](void* p, size_t n) { return Bytes((uint8_t*)p, (uint8_t*)p + n); };
    EXPECT_EQ(fmusic_GetPagedSound(0), nullptr);
    fmusic_PageSound(0);
    fmusic_PageSound(1);
    EXPECT_EQ(fmusic_GetPagedSound(0), s_play_buffer);
    EXPECT_EQ(fmusic_GetPagedSound(1), s_play_buffer + 8192);
    // Age 0 marks the page that will be replaced next and age 1 the one filled last.
    EXPECT_EQ(music_age[0], 0);
    EXPECT_EQ(music_age[1], 1);
    // Asking again for a paged piece does not renew it, so pages are replaced in the order they
    // were filled, not by last use.
    fmusic_PageSound(0);  // paged already: nothing moves, ages stay
    EXPECT_EQ(music_age[1], 1);
    fmusic_PageSound(2);
    EXPECT_EQ(fmusic_GetPagedSound(0), nullptr);
    EXPECT_EQ(fmusic_GetPagedSound(2), s_play_buffer);
    EXPECT_EQ(page_bytes(s_play_buffer, entries[2].data.size()), entries[2].data);
    EXPECT_EQ(music_age[0], 1);
    EXPECT_EQ(music_age[1], 0);
    // Page 1 now has age 0, so piece 3 replaces piece 1 there and piece 2 stays.
    fmusic_PageSound(3);
    EXPECT_EQ(fmusic_GetPagedSound(1), nullptr);
    EXPECT_EQ(page_bytes(s_play_buffer + 8192, entries[3].data.size()), entries[3].data);
    fmusic_PageSound(4);  // beyond the bank
    // The page state holds the bank index of the piece in that page.
    EXPECT_EQ(music_page_state[0], 2);
    EXPECT_EQ(music_page_state[1], 3);
    // Flight ids from 500 resolve through the pages; after the bank is freed to nothing.
    EXPECT_EQ(gamesnd_GetSoundAddr(501), s_play_buffer);
    EXPECT_EQ(fmusic_freemusic(), -1);
    EXPECT_EQ(num_music, 0);
    EXPECT_EQ(gamesnd_GetSoundAddr(500), nullptr);
    EXPECT_EQ(gamesnd_GetSoundAddr(501), nullptr);
}

TEST_F(FlightMusic, SwapAndChunkedReadHelpers)
{
    EXPECT_EQ(fmusic_swapdword(0x11223344u), 0x44332211u);
    EXPECT_EQ(fmusic_swapdword(0x80000001u), 0x01000080u);
    Bytes data(130);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)i;
    storage.put(1, "x", data);
    ASSERT_EQ(fediskio_tryopenfile(1, "x", "rb", 0), 1);
    Bytes out(130);
    EXPECT_EQ(fmusic_readfiledata(fileptr, out.data(), 129), 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 129), Bytes(data.begin(), data.begin() + 129));
    // Reads go in chunks of at most 64 bytes, so 129 bytes take three.
    EXPECT_EQ(storage.reads.size(), 3u);  // 64, 64, 1
    // One byte is left of the 130, so a request for two fails.
    EXPECT_EQ(fmusic_readfiledata(fileptr, out.data(), 2), 0);
    fediskio_tryclosefile(0);
}

// ---- Draws ----

TEST_F(FlightMusic, DrawsWithFixedSeedsUseEveryDestinationBeforeRepeating)
{
    fscript_MsStartScript(initData);
    // The fourth field is the mask of destinations still to be drawn, one bit each. A mask of 0
    // starts with all of them.
    VekFlightSdp record = {"x", "x", 4, 0, {"a", "b", "c", "d"}};
    fscript_SetSeeds(0x12345678u, 0x9ABCDEF0u);
    std::vector<int> picks;
    for (int i = 0; i < 10; ++i) picks.push_back(fscript_ChooseDest(&record));
    // The cycles are 2 1 3 0, then 3 2 1, then 3 0 2. The second leaves out 0 and the third leaves
    // out 1, the last pick of the cycle before, so no piece follows itself across the border.
    EXPECT_EQ(picks, (std::vector<int>{2, 1, 3, 0, 3, 2, 1, 3, 0, 2}));
    fscript_SetSeeds(1, 2);
    record.mask = 0;
    picks.clear();
    for (int i = 0; i < 4; ++i) picks.push_back(fscript_ChooseDest(&record));
    EXPECT_EQ(picks, (std::vector<int>{3, 2, 1, 0}));
    // Over many cycles no pick repeats within a cycle, and the last pick of one cycle
    // is not drawn in the next (later cycles hold the other three).
    fscript_SetSeeds(77, 91);
    record.mask = 0;
    int last = -1;
    for (int cycle = 0; cycle < 40; ++cycle) {
        const int prev_last = last;
        std::vector<bool> seen(4, false);
        // The first cycle starts from an empty mask and holds four picks. Later ones hold three.
        for (int i = 0; i < (cycle == 0 ? 4 : 3); ++i) {
            int p = fscript_ChooseDest(&record);
            ASSERT_GE(p, 0);
            ASSERT_LT(p, 4);
            EXPECT_FALSE(seen[p]) << cycle;
            EXPECT_NE(p, prev_last) << cycle;
            seen[p] = true;
            last = p;
        }
    }
    // A mask with no destination inside the count draws nothing: the count comes back
    // (one past the last destination), the mask stays, and a follower chosen from such a
    // record is not found, so the record itself is kept.
    VekFlightSdp odd = {"y", "y", 2, 0x0C, {"a", "b"}};
    // Bits 2 and 3 are set, but the record has only destinations 0 and 1, so the draw returns the
    // count 2 as its sign of failure.
    EXPECT_EQ(fscript_ChooseDest(&odd), 2);
    EXPECT_EQ(odd.mask, 0x0C);
    EXPECT_EQ(fscript_SelectSdp(&odd, 3), &odd);
    VekFlightSdp full = {"z", "z", 4, 0xF0, {"reb-01", "reb-02", "reb-03", "reb-04"}};
    EXPECT_EQ(fscript_ChooseDest(&full), 4);
    EXPECT_EQ(fscript_SelectSdp(&full, 3), &full);
    VekFlightSdp none = {"w", "w", 0, 0, {}};
    EXPECT_EQ(fscript_ChooseDest(&none), 0);
}

TEST_F(FlightMusic, RebelThreeIsFollowedByRebelFourTwiceInItsFirstCycle)
{
    fscript_MsStartScript(initData);
    for (uint32_t seed : {1u, 5u, 0xDEADBEEFu}) {
        // Drawing changes the masks inside the tables, so the script is started afresh to put each
        // seed at the beginning of a first cycle.
        fscript_Reset();
        fscript_MsStartScript(initData);
        fscript_SetSeeds(seed, seed * 3 + 1);
        VekFlightSdp* reb03 = nullptr;
        for (int i = 0; i < sdpArrayCounts[3]; ++i) {
            if (std::strcmp(sdpArrays[3][i].key, "reb-03") == 0) reb03 = &sdpArrays[3][i];
        }
        ASSERT_NE(reb03, nullptr);
        std::vector<std::string> next;
        // Four draws use up the first cycle, so the counts hold for any seed and only the order
        // varies. Two of the destinations lead to reb-04.
        for (int i = 0; i < 4; ++i) next.push_back(fscript_SelectSdp(reb03, 3)->name);
        EXPECT_EQ(std::count(next.begin(), next.end(), "reb-04"), 2) << seed;
        EXPECT_EQ(std::count(next.begin(), next.end(), "reb-06"), 1) << seed;
        EXPECT_EQ(std::count(next.begin(), next.end(), "reb-08"), 1) << seed;
    }
    // A name a table does not hold, and a record without destinations, give the record.
    VekFlightSdp lost = {"z", "z", 1, 0, {"nowhere"}};
    EXPECT_EQ(fscript_SelectSdp(&lost, 3), &lost);
    VekFlightSdp empty = {"e", "e", 0, 0, {}};
    EXPECT_EQ(fscript_SelectSdp(&empty, 3), &empty);
}

TEST_F(FlightMusic, TablesHoldTheMoodsAndTheirEntries)
{
    fscript_MsStartScript(initData);
    // Mood 0 is silence and has no table.
    EXPECT_EQ(sdpArrays[0], nullptr);
    const int counts[] = {0, 14, 12, 25, 20, 21, 27, 25, 23, 18, 10, 11};
    for (int m = 0; m < FSCRIPT_MOODS; ++m) EXPECT_EQ(sdpArrayCounts[m], counts[m]) << m;
    EXPECT_STREQ(sequenceData[1], "s-win-lg");
    EXPECT_STREQ(sequenceData[17], "s-hyper");
    EXPECT_EQ(sequencePriorities[5], 15);
    // Each mask has one bit per part, bit 0 for part 0. A set bit means full volume and a clear
    // one silence.
    EXPECT_EQ(introBuildup[3], 0xFF46);
    EXPECT_EQ(waitingBuildup[5], 0xFBFD);
}

// ---- Moods and sequences on the engine ----

TEST_F(FlightMusic, TheFirstMoodStartsItsEntryPieceAndQueuesItsFollower)
{
    start_flight();
    // Nothing plays yet, so the entry piece starts at once instead of waiting for a marker, and
    // its follower is loaded and held for the hand-over.
    EXPECT_EQ(fscript_MsSetState(1), 1);
    EXPECT_EQ(currentID, id_of("tro-in"));
    EXPECT_EQ(nextID, id_of("tro-01"));
    EXPECT_TRUE(playing("tro-in"));
    EXPECT_EQ(param(currentID, OZMEL_PARAM_GROUP), OZMEL_GROUP_MUSIC);
    EXPECT_EQ(param(currentID, OZMEL_PARAM_PRIORITY), 0);
    EXPECT_EQ(playingState, 1);
    EXPECT_EQ(lolevel_OzCheckTrigger(currentID, -1, -1), 1);
    // Out-of-range and unchanged moods answer the current one.
    EXPECT_EQ(fscript_MsSetState(12), 1);
    EXPECT_EQ(fscript_MsSetState(-1), 1);
    EXPECT_EQ(fscript_MsSetState(1), 1);
    EXPECT_EQ(currentState, 1);
    // Intensity: bit 15 reads it, other indexes answer 0.
    EXPECT_EQ(fscript_MsSetAttribute(0, 3), 3);
    // With bit 15 set the value is not stored: the 3 from the call above comes back and stays.
    EXPECT_EQ(fscript_MsSetAttribute(0, 0x8000), 3);
    EXPECT_EQ(fscript_MsSetAttribute(1, 4), 0);
    EXPECT_EQ(fscript_MsSetAttribute(-1, 4), 0);
    EXPECT_EQ(attributes[0], 3);
    // Mood 0 ends the music.
    EXPECT_EQ(fscript_MsSetState(0), 0);
    EXPECT_FALSE(playing("tro-in"));
    EXPECT_EQ(currentID, 0u);
    EXPECT_EQ(nextID, 0u);
}

// Both the entry piece and its follower must load. When the follower is absent the whole start is
// undone: the mood falls back to 0 and the entry piece is released too.
TEST_F(FlightMusic, AMissingPieceStopsTheMusic)
{
    ASSERT_EQ(load(MusicBank(entries_named({"tro-in"}))), 1);
    ASSERT_EQ(gamesnd_Open_Pre_Ozmel(), 1);
    gamesnd_game_Open_Ozmel();
    fscript_MsStartScript(initData);
    EXPECT_EQ(fscript_MsSetState(1), 0);  // tro-01 is not in the bank
    EXPECT_EQ(currentState, 0);
    EXPECT_FALSE(playing("tro-in"));
    // The piece that loaded is not held.
    EXPECT_EQ(filelist_OzFindSound("tro-in"), nullptr);
}

TEST_F(FlightMusic, MarkerTwoWithoutAMoodChangeKeepsThePieceMarkerOneSwitches)
{
    start_flight();
    ASSERT_EQ(fscript_MsSetState(1), 1);
    const OzmelSoundId first = currentID;
    // The extra step carries the sequencer past the marker, so that its hand-over has run before
    // the checks.
    ticks(oz_ticks_to_pass(k_marker2) + 1);
    EXPECT_EQ(param(first, OZMEL_PARAM_MARKER), 2);
    EXPECT_EQ(currentID, first);
    // The mood being played equals the one asked for, so marker 2 changes nothing and the follower
    // stays queued for marker 1.
    EXPECT_EQ(nextID, id_of("tro-01"));
    ticks(oz_ticks_to_pass(k_marker1) - oz_ticks_to_pass(k_marker2));
    EXPECT_EQ(param(first, OZMEL_PARAM_MARKER), 1);
    EXPECT_EQ(currentID, id_of("tro-01"));
    // The follower has moved from the queue to the playing slot. The queue stays empty until the
    // script is refreshed.
    EXPECT_EQ(nextID, 0u);
    EXPECT_TRUE(playing("tro-01"));
    EXPECT_TRUE(playing("tro-in"));  // shares its parts with the new piece
    EXPECT_EQ(param(currentID, OZMEL_PARAM_GROUP), OZMEL_GROUP_MUSIC);
    EXPECT_EQ(lolevel_OzCheckTrigger(currentID, -1, -1), 1);
    // The refresh queues the follower.
    fscript_MsRefreshScript();
    EXPECT_EQ(nextID, id_of("tro-02"));
}

TEST_F(FlightMusic, APlayingPieceQueuedAgainIsDroppedFromTheQueueWithItsHold)
{
    start_flight();
    ASSERT_EQ(fscript_MsSetState(1), 1);
    // The queued follower is given back before its id is overwritten, since its hold would
    // otherwise never be released.
    filelist_OzUnloadSound((void*)nextID);
    // Loading tro-in a second time adds another hold on the piece already playing, which the
    // hand-over has to give back.
    nextID = (OzmelSoundId)filelist_OzLoadSound("tro-in");
    ASSERT_EQ(nextID, currentID);
    ticks(oz_ticks_to_pass(k_marker2) + 1);
    EXPECT_EQ(nextID, 0u);
    EXPECT_EQ(currentID, id_of("tro-in"));
    EXPECT_TRUE(playing("tro-in"));
    // No hold is left behind: once stopped, the piece leaves the list.
    lolevel_OzStopAllSounds();
    filelist_OzFlushSounds();
    EXPECT_EQ(filelist_OzFindSound("tro-in"), nullptr);
}

TEST_F(FlightMusic, MarkerTwoSwitchesAfterAMoodChangeAndStopsTheOldPieceLater)
{
    start_flight();
    ASSERT_EQ(fscript_MsSetState(1), 1);
    const OzmelSoundId first = currentID;
    EXPECT_EQ(fscript_MsSetState(2), 2);
    EXPECT_EQ(nextID, id_of("wait-01"));  // mood 2 entered from mood 1
    EXPECT_EQ(currentID, first);
    EXPECT_EQ(filelist_OzFindSound("tro-01"), nullptr);  // the old queued piece was given back
    // The playing mood 1 now differs from the requested mood 2, so the switch comes at the earlier
    // marker 2 instead of marker 1.
    ticks(oz_ticks_to_pass(k_marker2) + 1);
    EXPECT_EQ(currentID, id_of("wait-01"));
    EXPECT_EQ(playingState, 2);
    EXPECT_TRUE(playing("tro-in"));
    // Twelve steps of 8 ms are 96 ms, or just under six 60 Hz ticks. With the nine below it is 168
    // ms, or about ten, which is past the delayed stop.
    ticks(12);  // well under nine 60 Hz ticks
    EXPECT_TRUE(playing("tro-in"));
    ticks(9);
    EXPECT_FALSE(playing("tro-in"));
    EXPECT_TRUE(playing("wait-01"));
}

TEST_F(FlightMusic, ARequestedSequenceWaitsByPriorityAndEntersAtAnyMarker)
{
    start_flight();
    ASSERT_EQ(fscript_MsSetState(1), 1);
    const OzmelSoundId first = currentID;
    EXPECT_EQ(fscript_MsSetSequence(1), 1);  // priority 10
    EXPECT_EQ(sequenceID, id_of("s-win-lg"));
    EXPECT_EQ(sequencePri, 10);
    EXPECT_EQ(nextID, id_of("wait-seq"));  // mood 1 leaves through its sequence exit
    // The result is the number of the sequence that is waiting, so the refused request 3 gets 1
    // back.
    EXPECT_EQ(fscript_MsSetSequence(3), 1);  // priority 9: refused
    EXPECT_EQ(sequenceID, id_of("s-win-lg"));
    EXPECT_EQ(fscript_MsSetSequence(5), 5);  // priority 15 takes its place
    EXPECT_EQ(sequenceID, id_of("s-ob1-pa"));
    EXPECT_EQ(sequencePri, 15);
    // The sequence that was pushed out must give up its hold, or it would stay in the sound list.
    EXPECT_EQ(filelist_OzFindSound("s-win-lg"), nullptr);
    EXPECT_EQ(fscript_MsSetSequence(18), 5);  // no such sequence
    ticks(oz_ticks_to_pass(k_marker2) + 1);
    EXPECT_EQ(currentID, id_of("s-ob1-pa"));
    // Mood 0 is noted while a sequence plays. It differs from the requested mood 1, and that lets
    // the exit piece enter at marker 2.
    EXPECT_EQ(playingState, 0);
    EXPECT_EQ(sequenceID, 0u);
    // The priority falls back to 0 once the sequence starts, so it no longer holds off later
    // requests.
    EXPECT_EQ(sequencePri, 0);
    EXPECT_TRUE(playing("s-ob1-pa"));
    ticks(21);
    EXPECT_FALSE(playing("tro-in"));
    (void)first;
    // While a sequence plays the mood differs from the playing one: the queued exit
    // piece takes over at the sequence piece's marker 2.
    ticks(oz_ticks_to_pass(k_marker2) - 21 + 1);
    EXPECT_EQ(currentID, id_of("wait-seq"));
    EXPECT_EQ(playingState, 1);
}

// Sequence 2 has four possible pieces. The test accepts any of them, so it does not depend on the
// seeds, but all four must be in the bank because any may be loaded.
TEST_F(FlightMusic, SequenceTwoDrawsASmallWin)
{
    start_flight();
    ASSERT_EQ(fscript_MsSetState(3), 3);
    std::string piece;
    ASSERT_EQ(fscript_MsSetSequence(2), 2);
    for (const char* n : {"s-win-1", "s-win-2", "s-win-3", "s-win-4"}) {
        if (sequenceID == id_of(n)) piece = n;
    }
    EXPECT_FALSE(piece.empty());
    EXPECT_EQ(sequencePri, 2);
}

// The intensity's masks: in mood 1 the speed and parts follow introBuildup, fading
// over 120 ticks from the previous intensity's mask; in mood 2 waitingBuildup at once.
TEST_F(FlightMusic, ChannelMasksOfEachIntensity)
{
    start_flight();
    const OzmelSoundId piece = id_of("tro-02");
    for (int mood = 1; mood <= 2; ++mood) {
        for (uint16_t a = 0; a <= 5; ++a) {
            lolevel_OzStopAllSounds();
            ASSERT_EQ(hilevel_OzStartMusic(piece, 0), 0);
            currentID = piece;
            playingState = mood;
            // Clearing the remembered piece and intensity makes the call below treat this piece as
            // new, with intensity 0 before it.
            cb_last_sound_id = 0;
            cb_prev_attr = 0;
            attributes[0] = a;
            fcallbk_CbSetChannels();
            // In mood 1 the parts start from the mask of intensity 0 and fade to that of a. In
            // mood 2 both masks are the same, so no part moves.
            const uint16_t from = mood == 1 ? introBuildup[0] : waitingBuildup[a];
            const uint16_t to = mood == 1 ? introBuildup[a] : waitingBuildup[a];
            for (int n = 0; n < 16; ++n) {
                EXPECT_EQ(param(piece, OZMEL_PARAM_PART_VOLUME + n), (from >> n) & 1 ? 127 : 0) << mood << a << n;
            }
            EXPECT_EQ(param(piece, OZMEL_PARAM_SPEED), mood == 1 ? 128 + a : 128) << mood << a;
            // 125 steps of 8 ms are one second, half of the 120-tick fade. A fading part is then
            // near 63, and the limits 30 and 97 leave room for rounding of the ticks.
            ticks(125);  // about 60 of 120 ticks
            for (int n = 0; n < 16; ++n) {
                int v = param(piece, OZMEL_PARAM_PART_VOLUME + n);
                if (((from ^ to) >> n) & 1) {
                    EXPECT_GT(v, 30) << a << n;
                    EXPECT_LT(v, 97) << a << n;
                } else {
                    EXPECT_EQ(v, (to >> n) & 1 ? 127 : 0) << a << n;
                }
            }
            // The total is now 255 steps, or 2.04 s, just past the two seconds of the fade, so
            // each part must have reached its final volume.
            ticks(130);
            for (int n = 0; n < 16; ++n) {
                EXPECT_EQ(param(piece, OZMEL_PARAM_PART_VOLUME + n), (to >> n) & 1 ? 127 : 0) << mood << a << n;
            }
            EXPECT_EQ(cb_last_sound_id, piece);
            EXPECT_EQ(cb_prev_attr, a);
        }
    }
    // An intensity above the tables uses the top one.
    attributes[0] = 9;
    playingState = 2;
    fcallbk_CbSetChannels();
    // The tables end at index 5, and the limited value is remembered instead of the 9 that was
    // asked for.
    EXPECT_EQ(cb_prev_attr, 5);
}

TEST_F(FlightMusic, AtTheSwitchAChangedIntensityFadesFromThePreviousMask)
{
    start_flight();
    ASSERT_EQ(fscript_MsSetState(1), 1);
    EXPECT_EQ(param(currentID, OZMEL_PARAM_SPEED), 128);  // tro-in keeps its speed
    // Changing the intensity does not touch the playing piece. The new value takes effect when
    // tro-01 takes over at marker 1, where its speed becomes 128 + 3 = 131.
    fscript_MsSetAttribute(0, 3);
    ticks(oz_ticks_to_pass(k_marker1) + 1);
    ASSERT_EQ(currentID, id_of("tro-01"));
    EXPECT_EQ(param(currentID, OZMEL_PARAM_SPEED), 131);
    // 260 steps are 2.08 s, so the fade is over. The mask 0xFF46 of intensity 3 leaves parts 1, 2,
    // 6 and 8 to 15 at full volume.
    ticks(260);
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(param(currentID, OZMEL_PARAM_PART_VOLUME + n), (0xFF46 >> n) & 1 ? 127 : 0) << n;
    }
}

TEST_F(FlightMusic, TheUserValueKeepsThePartVolumesOverTheSwitch)
{
    start_flight();
    ASSERT_EQ(fscript_MsSetState(2), 2);
    const OzmelSoundId first = currentID;
    // A nonzero user value makes the switch carry it and the part volumes over to the next piece
    // in place of the intensity's mask.
    lolevel_OzSetParam(first, OZMEL_PARAM_USER, 7);
    // The masks give only 0 or 127 once settled, so a volume of 55 on the new piece can be
    // recognised as carried over.
    lolevel_OzSetParam(first, OZMEL_PARAM_PART_VOLUME + 3, 55);
    ticks(oz_ticks_to_pass(k_marker1) + 1);
    ASSERT_NE(currentID, first);
    EXPECT_EQ(param(currentID, OZMEL_PARAM_USER), 7);
    EXPECT_EQ(param(currentID, OZMEL_PARAM_PART_VOLUME + 3), 55);
}

}  // namespace
