// Flight sound slots: the two layouts, loading the effect banks into their id ranges,
// slot names, finding ids by name, entries that cannot be had, and the wave calls by id.
#include "game/sound/fsfx.h"
#include "game/sound/frontend_sound.h"
#include "game/sound/gamesnd.h"
#include "game/sound/vek_flight_sound.h"
#include "game/sound/support/flight_sound_rig.h"
#include "ozmel/support/voc_builder.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_flight_task.h"

#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Checks how effect banks are loaded into numbered sound slots, and how those slots are named,
// found, freed and played by id. The bank tests put bank images into the fake storage, call
// fsfx_loadsfx with the main path and read the tables soundhandles and soundnames. Those tables
// are global, so they must be emptied after each test. The second bank has no call of its own:
// loading the main path opens it too. Building a rig with argument 1 switches the layout for the
// code after it, which is why some expectations come in pairs.
const char k_main[] = "RESOURCE\\sfxblast.rxa";
const char k_extra[] = "RESOURCE\\SFXDOE.RXA";

// Fails the allocation numbered `fail_at` (from 0) and counts every allocation.
int s_alloc_calls;
// Counting starts at 0, so -1 matches no call and nothing fails until a test sets a number.
int s_fail_at = -1;
void* counting_alloc(size_t size)
{
    // The counter also steps on the failing call, so exactly one allocation fails and the next one
    // goes through.
    return s_alloc_calls++ == s_fail_at ? nullptr : std::malloc(size);
}
void counting_release(void* block) { std::free(block); }
const VekFlightSoundMemory k_counting = {counting_alloc, counting_release};

// An empty slot gives a readable marker, because building a string from a null pointer is
// undefined. The caller must keep n within the slot's data, since the size is not known here.
std::string slot_bytes(int32_t id, size_t n)
{
    const char* p = static_cast<const char*>(soundhandles[id]);
    return p == nullptr ? std::string("<null>") : std::string(p, n);
}

class FlightSoundBank : public ::testing::Test {
protected:
    void TearDown() override
    {
        rig.forget();
        // The slots are freed before the memory functions are put back, so blocks taken through
        // k_counting are also returned through it.
        fsfx_freesfx();
        VekFlightSound_SetMemory(nullptr);
        s_fail_at = -1;
        s_alloc_calls = 0;
    }
    FlightSoundRig rig{0};
    FlightStorageFake storage;
};

TEST_F(FlightSoundBank, LayoutsPackCountFirstVoiceVoicesAndFlag)
{
    // The slot count sits in bits 0-15, the first mission voice in bits 16-31, the number of
    // voices from bit 32 and the VEK98 flag in bit 48. Here 109 + 19 = 128, so the voices end the
    // table; in the second layout 111 + 19 = 130, which leaves id 130 behind them.
    EXPECT_EQ(VekFlightSound_Layout(), 128ull | (109ull << 16) | (19ull << 32));
    FlightSoundRig vek98(1);
    EXPECT_EQ(VekFlightSound_Layout(), 131ull | (111ull << 16) | (19ull << 32) | (1ull << 48));
    EXPECT_EQ(VekFlightSoundLayout_Count(VekFlightSound_Layout()), 131);
    EXPECT_EQ(VekFlightSoundLayout_FirstVoice(VekFlightSound_Layout()), 111);
    EXPECT_EQ(VekFlightSoundLayout_Voices(VekFlightSound_Layout()), 19);
    EXPECT_EQ(VekFlightSoundLayout_Vek98(VekFlightSound_Layout()), 1);
}

TEST_F(FlightSoundBank, MainBankFillsItsRangeByVoiceSwitch)
{
    struct Case {
        uint8_t voice;
        int32_t entries;
        int32_t loaded;
    };
    // Voice off: the effects only; 120 entries: only ids 4-106.
    for (const Case& c : {Case{0, 60, 47}, Case{1, 60, 60}, Case{0, 120, 47}, Case{1, 120, 103}}) {
        SCOPED_TRACE(::testing::Message() << "voice " << +c.voice << " entries " << c.entries);
        storage.put(1, k_main, FlightSound_NumberedBank(c.entries));
        voiceenabled = c.voice;
        // The range cuts a long bank short: with voice off ids 4-50 give 47 entries, with voice on
        // ids 4-106 give 103. A bank of 60 fits whole with voice on but is still cut to 47 without
        // it.
        EXPECT_EQ(fsfx_loadsfx(k_main), c.loaded);
        EXPECT_EQ(soundhandles[3], nullptr);
        EXPECT_NE(soundhandles[4], nullptr);
        EXPECT_NE(soundhandles[3 + c.loaded], nullptr);
        EXPECT_EQ(soundhandles[4 + c.loaded], nullptr);
        EXPECT_STREQ(VekFlightSound_Name(4), "sfxblast:E000");
        EXPECT_EQ(slot_bytes(4 + c.loaded - 1, 4), "Crea");
        // Entry i sits in slot 4 + i: its data is the i-th sound.
        Bytes want = FlightSound_Voc(16 + c.loaded - 1);
        // Entry i of a numbered bank is built as FlightSound_Voc(16 + i), so each sound differs
        // and comparing the last one shows that no entry was shifted on the way.
        EXPECT_EQ(std::memcmp(soundhandles[3 + c.loaded], want.data(), want.size()), 0);
        fsfx_freesfx();
    }
}

TEST_F(FlightSoundBank, AdditionalBankFillsUpToTheFirstMissionVoice)
{
    storage.put(1, k_main, FlightSound_NumberedBank(3));
    storage.put(1, k_extra, FlightSound_Bank({{"DOE0", FlightSound_Voc(8)}, {"DOE1", FlightSound_Voc(9)},
                                              {"DOE2", FlightSound_Voc(10)}, {"DOE3", FlightSound_Voc(11)},
                                              {"DOE4", FlightSound_Voc(12)}}));
    // The result adds up both banks. The additional one starts at id 107 and must stop before
    // mission voice 109, so only two of its five entries fit.
    EXPECT_EQ(fsfx_loadsfx(k_main), 3 + 2);
    EXPECT_STREQ(VekFlightSound_Name(107), "SFXDOE:DOE0");
    EXPECT_STREQ(VekFlightSound_Name(108), "SFXDOE:DOE1");
    EXPECT_EQ(soundhandles[109], nullptr);
    fsfx_freesfx();

    FlightSoundRig vek98(1);
    // With the first mission voice at 111 the same bank gets ids 107-110, four entries, and DOE4
    // is still left out.
    EXPECT_EQ(fsfx_loadsfx(k_main), 3 + 4);
    EXPECT_STREQ(VekFlightSound_Name(109), "SFXDOE:DOE2");
    EXPECT_STREQ(VekFlightSound_Name(110), "SFXDOE:DOE3");
    EXPECT_EQ(soundhandles[111], nullptr);
}

TEST_F(FlightSoundBank, NamesDropTrailingBlanksAndZerosAndCutTheStem)
{
    struct Case {
        const char* path;
        const char entry[9];
        const char* name;
    };
    // The stem starts after the last slash of either kind, ends at the first dot and is cut to 11
    // characters. Blanks and zeros are dropped only from the end of the entry name, so the blank
    // inside "A B" stays, and so does byte 0xA0, which is no plain blank. An entry of zeros alone
    // leaves just the stem and the colon.
    const Case cases[] = {
        {"RESOURCE\\sfxblast.rxa", "LASER1  ", "sfxblast:LASER1"},
        {"RESOURCE\\sfxblast.rxa", "A B \0 \0 ", "sfxblast:A B"},
        {"RESOURCE/sub\\bank.x.y", "ABCDEFGH", "bank:ABCDEFGH"},
        {"averyverylongname.rxa", "Z\xA0      ", "averyverylo:Z\xA0"},
        {"noext", "\0\0\0\0\0\0\0\0", "noext:"},
    };
    for (const Case& c : cases) {
        VekFlightSound_StoreName(20, c.path, c.entry);
        EXPECT_STREQ(soundnames[20], c.name) << c.path;
    }
    // Ids outside 0-130 must be dropped before anything is written, as they would land outside the
    // name table.
    VekFlightSound_StoreName(131, "x", "ABCDEFGH");  // ignored
    VekFlightSound_StoreName(-1, "x", "ABCDEFGH");
    // Names live while their slot does: the main bank names its entries.
    storage.put(1, k_main, FlightSound_Bank({{"BLAST  ", FlightSound_Voc(8)}}));
    fsfx_loadsfx(k_main);
    EXPECT_STREQ(VekFlightSound_Name(4), "sfxblast:BLAST");
    fsfx_freesfx();
    EXPECT_EQ(VekFlightSound_Name(4), nullptr);
    EXPECT_EQ(soundnames[20][0], '\0');
}

TEST_F(FlightSoundBank, FindIdLooksFromFourToTheCountExactly)
{
    for (int id : {0, 3, 4, 127, 128, 130}) {
        std::snprintf(soundnames[id], VEK_FLIGHT_SOUND_NAME_BYTES, "b:N%d", id);
    }
    // Two slots now share a name; the search runs upwards, so the lower id 4 must win over 9.
    std::snprintf(soundnames[9], VEK_FLIGHT_SOUND_NAME_BYTES, "b:N4");  // a second N4
    EXPECT_EQ(VekFlightSound_FindId("b:N0"), -1);
    EXPECT_EQ(VekFlightSound_FindId("b:N3"), -1);
    EXPECT_EQ(VekFlightSound_FindId("b:N4"), 4);
    EXPECT_EQ(VekFlightSound_FindId("b:n4"), -1);
    EXPECT_EQ(VekFlightSound_FindId("b:N"), -1);
    EXPECT_EQ(VekFlightSound_FindId("b:N127"), 127);
    EXPECT_EQ(VekFlightSound_FindId("b:N128"), -1);
    EXPECT_EQ(VekFlightSound_FindId("b:N130"), -1);
    EXPECT_EQ(VekFlightSound_FindId(nullptr), -1);
    // Slot 128 does hold a name from the loop above, but the first layout ends at 127, so it must
    // not be visible. The second layout below reaches up to 130.
    EXPECT_EQ(VekFlightSound_Name(128), nullptr);
    EXPECT_STREQ(VekFlightSound_Name(127), "b:N127");
    EXPECT_EQ(VekFlightSound_Name(5), nullptr);  // no name
    {
        FlightSoundRig vek98(1);
        std::snprintf(soundnames[130], VEK_FLIGHT_SOUND_NAME_BYTES, "b:N130");
        EXPECT_EQ(VekFlightSound_FindId("b:N130"), 130);
    }
}

TEST_F(FlightSoundBank, MissionVoiceIdsFollowTheLayout)
{
    EXPECT_EQ(VekFlightSound_MissionVoiceId(0), 109);
    EXPECT_EQ(VekFlightSound_MissionVoiceId(18), 127);
    // There are 19 voices, numbered 0-18. Number 19 would give id 128 here and 130 in the other
    // layout, so the range check must come from the voice count and not from the slot count.
    EXPECT_EQ(VekFlightSound_MissionVoiceId(19), -1);
    EXPECT_EQ(VekFlightSound_MissionVoiceId(-1), -1);
    FlightSoundRig vek98(1);
    EXPECT_EQ(VekFlightSound_MissionVoiceId(0), 111);
    EXPECT_EQ(VekFlightSound_MissionVoiceId(18), 129);
    EXPECT_EQ(VekFlightSound_MissionVoiceId(19), -1);
}

TEST_F(FlightSoundBank, AFailedAllocationEmptiesExactlyItsSlot)
{
    storage.put(1, k_main, FlightSound_NumberedBank(5));
    VekFlightSound_SetMemory(&k_counting);
    s_fail_at = 2;  // the third entry
    // The result counts the entries read, not the slots filled: it stays 5 although one slot is
    // empty.
    EXPECT_EQ(fsfx_loadsfx(k_main), 5);
    EXPECT_STREQ(VekFlightSound_Name(5), "sfxblast:E001");
    EXPECT_EQ(soundhandles[6], nullptr);
    EXPECT_EQ(VekFlightSound_Name(6), nullptr);
    EXPECT_STREQ(VekFlightSound_Name(7), "sfxblast:E003");
    // The entry after the failed one must hold its own data, which shows that the failed entry's
    // bytes were passed over in the file.
    Bytes want = FlightSound_Voc(16 + 3);
    EXPECT_EQ(std::memcmp(soundhandles[7], want.data(), want.size()), 0);
    want = FlightSound_Voc(16 + 4);
    EXPECT_EQ(std::memcmp(soundhandles[8], want.data(), want.size()), 0);
    EXPECT_EQ(blastflag, 1);
}

TEST_F(FlightSoundBank, AnEntryOver65535BytesIsSkippedWholeAndTheRestLoads)
{
    VekTestLogCapture log;
    // 70000 samples and 33 bytes of framing make 70033 bytes. Cut to 16 bits that would be 4497,
    // so the size has to be compared in full before it is narrowed.
    Bytes big = VocBuilder().sound(165, Bytes(70000, 0x80)).terminator().build();
    // The framing is the 26-byte VOC header, a 4-byte block header, 2 bytes of sound parameters
    // and the 1-byte terminator. That leaves 65502 samples for an entry of exactly 65535 bytes,
    // the largest that still loads.
    Bytes edge = VocBuilder().sound(165, Bytes(65535 - 26 - 4 - 2 - 1, 0x81)).terminator().build();
    ASSERT_EQ(edge.size(), 65535u);
    storage.put(1, k_main, FlightSound_Bank({{"A", FlightSound_Voc(20)}, {"BIG", big}, {"C", FlightSound_Voc(21)},
                                             {"EDGE", edge}, {"D", FlightSound_Voc(22)}}));
    EXPECT_EQ(fsfx_loadsfx(k_main), 5);
    EXPECT_STREQ(VekFlightSound_Name(4), "sfxblast:A");
    EXPECT_EQ(soundhandles[5], nullptr);
    EXPECT_STREQ(VekFlightSound_Name(6), "sfxblast:C");
    Bytes want = FlightSound_Voc(21);
    EXPECT_EQ(std::memcmp(soundhandles[6], want.data(), want.size()), 0);
    ASSERT_NE(soundhandles[7], nullptr);
    EXPECT_EQ(std::memcmp(soundhandles[7], edge.data(), edge.size()), 0);
    want = FlightSound_Voc(22);
    EXPECT_EQ(std::memcmp(soundhandles[8], want.data(), want.size()), 0);
    // The message must carry the true size, 70033, and the entry of 65535 bytes must not cause
    // one.
    EXPECT_EQ(log.count(std::to_string(big.size()) + " bytes"), 1u);
}

TEST_F(FlightSoundBank, ADamagedSoundLeavesItsSlotEmpty)
{
    VekTestLogCapture log;
    Bytes damaged = FlightSound_Voc(40);
    damaged.resize(damaged.size() - 10);  // the block runs past the entry
    storage.put(1, k_main,
                FlightSound_Bank({{"A", FlightSound_Voc(20)}, {"BAD", damaged}, {"RAW", {1, 2, 3, 4, 5, 6, 7, 8}}}));
    // All three entries count as read, although the damaged one leaves its slot empty. Eight bytes
    // without a VOC header are kept as they are and cause no message.
    EXPECT_EQ(fsfx_loadsfx(k_main), 3);
    EXPECT_NE(soundhandles[4], nullptr);
    EXPECT_EQ(soundhandles[5], nullptr);
    EXPECT_STREQ(VekFlightSound_Name(6), "sfxblast:RAW");  // not a sound the engine walks
    EXPECT_EQ(log.count("is damaged"), 1u);
}

TEST_F(FlightSoundBank, AMissingOrShortBankLoadsNothing)
{
    {
        VekTestLogCapture log;
        EXPECT_EQ(fsfx_loadsfx(k_main), 0);
        EXPECT_EQ(log.count("fsfx: fopen(\"RESOURCE\\sfxblast.rxa\") failed (SFX bank not loaded)"), 1u);
        EXPECT_EQ(log.count("SFXDOE.RXA\") failed (SFX bank not loaded)"), 1u);
        // The bank is tried once per load, without a second attempt, and blastflag stays 0 when
        // nothing was loaded.
        EXPECT_EQ(storage.opens(k_main), 1);
        EXPECT_EQ(blastflag, 0);
    }
    Bytes bank = FlightSound_NumberedBank(4);
    // A bank whose header or directory is incomplete must load nothing at all, since the entry
    // positions depend on the directory.
    for (size_t cut : {(size_t)10, (size_t)16 + 30}) {  // in the header, in the directory
        storage.put(1, k_main, Bytes(bank.begin(), bank.begin() + (long)cut));
        EXPECT_EQ(fsfx_loadsfx(k_main), 0) << cut;
        EXPECT_EQ(soundhandles[4], nullptr);
    }
    // Cut inside the last entry's data: the three before it stay.
    storage.put(1, k_main, Bytes(bank.begin(), bank.end() - 30));
    EXPECT_EQ(fsfx_loadsfx(k_main), 3);
    EXPECT_NE(soundhandles[6], nullptr);
    EXPECT_EQ(soundhandles[7], nullptr);
    // Covers the early returns too: each of the short loads above must have closed its file.
    EXPECT_EQ(storage.open_files, 0);
}

TEST_F(FlightSoundBank, WaveCallsWithoutAnEngineAnswerTheirTable)
{
    // Without an engine, starting and reading answer -1, apart from the play count, which is 0.
    VekFlightWaveStart w = {10, 50, 100, 64, 1, 0, 0};
    EXPECT_EQ(VekFlightAudio_StartWave(&w), -1);
    EXPECT_EQ(VekFlightAudio_StartWave(nullptr), -1);
    EXPECT_EQ(VekFlightAudio_StopWave(10), 0);
    EXPECT_EQ(VekFlightAudio_GetPlayCount(10), 0);
    EXPECT_EQ(VekFlightAudio_GetVolume(10), -1);
    EXPECT_EQ(VekFlightAudio_GetPriority(10), -1);
    // The setters answer 0 here, and SetFrequency gives the same 0 with an engine running, so this
    // result does not tell whether a value took effect.
    EXPECT_EQ(VekFlightAudio_SetVolume(10, 5), 0);
    EXPECT_EQ(VekFlightAudio_SetPan(10, 5), 0);
    EXPECT_EQ(VekFlightAudio_SetPriority(10, 5), 0);
    EXPECT_EQ(VekFlightAudio_SetFrequency(10, 5), 0);
}

TEST_F(FlightSoundBank, StartWaveChoosesGroupAndRefusesAnEngineLoopWithoutLoop)
{
    ASSERT_TRUE(rig.open_engine());
    rig.load({10, 11});
    // The fields are id, priority, volume and pan, then three switches. They are read back one by
    // one below, so each has a value of its own.
    VekFlightWaveStart w = {10, 50, 100, 20, 1, 1, 0};
    ASSERT_EQ(VekFlightAudio_StartWave(&w), 0);
    EXPECT_EQ(VekFlightAudio_GetPlayCount(10), 1);
    EXPECT_EQ(rig.param(10, 0x400), 1);
    EXPECT_EQ(VekFlightAudio_GetVolume(10), 100);
    EXPECT_EQ(rig.param(10, 0x700), 20);
    EXPECT_EQ(VekFlightAudio_GetPriority(0x1000A), 50);  // the id's low 16 bits
    VekFlightWaveStart v = {11, 60, 90, 64, 0, 0, 1};
    ASSERT_EQ(VekFlightAudio_StartWave(&v), 0);
    EXPECT_EQ(rig.param(11, 0x400), 2);
    // It differs from the accepted start of sound 10 in the first switch, which is 0 while the
    // second is 1. The refusal must come before sound 11 is touched, so that one keeps playing.
    VekFlightWaveStart refused = {11, 60, 90, 64, 0, 1, 0};
    EXPECT_EQ(VekFlightAudio_StartWave(&refused), -1);
    EXPECT_EQ(VekFlightAudio_GetPlayCount(11), 1);
    // A volume the engine refuses stops the sound again.
    VekFlightWaveStart loud = {12, 60, 200, 64, 0, 0, 0};
    rig.load({12});
    // The volume is applied after the start, so a refusal has to undo the start: the call fails
    // and no play is left behind.
    EXPECT_EQ(VekFlightAudio_StartWave(&loud), -1);
    EXPECT_EQ(VekFlightAudio_GetPlayCount(12), 0);
    EXPECT_EQ(VekFlightAudio_SetFrequency(10, -1), 0);
    EXPECT_EQ(VekFlightAudio_SetFrequency(10, 22050), 0);
    EXPECT_EQ(rig.param(10, 0x777), 22050);
    EXPECT_EQ(VekFlightAudio_StopWave(10), 0);
    EXPECT_EQ(VekFlightAudio_GetPlayCount(10), 0);
}

TEST_F(FlightSoundBank, FreeingStopsTheEngineSoundsOfVek98)
{
    FlightSoundRig vek98(1);
    ASSERT_TRUE(vek98.open_engine());
    storage.put(1, k_main, FlightSound_NumberedBank(2));
    // Four entries fill ids 107-110, which puts IDLE at 109 and HEAVY at 110. Both are long, so
    // they are still playing when the bank is freed.
    storage.put(1, k_extra, FlightSound_Bank({{"D0", FlightSound_Voc(8)}, {"D1", FlightSound_Voc(9)},
                                              {"IDLE", FlightSound_Voc(20000)}, {"HEAVY", FlightSound_Voc(20000)}}));
    ASSERT_EQ(fsfx_loadsfx(k_main), 6);
    ASSERT_EQ(FrontendSound_QueueSound("SFXDOE:IDLE", 0, 1, 127, 50, 64, 0), 1);
    ASSERT_EQ(FrontendSound_QueueSound("SFXDOE:HEAVY", 0, 1, 127, 50, 64, 0), 1);
    FrontendSound_FlushQueuedSounds();
    ASSERT_EQ(VekFlightAudio_GetPlayCount(109), 1);
    ASSERT_EQ(VekFlightAudio_GetPlayCount(110), 1);
    // This request is left in the queue on purpose, so that freeing happens with both playing and
    // waiting sounds.
    ASSERT_EQ(FrontendSound_QueueSound("SFXDOE:HEAVY", 0, 1, 127, 50, 64, 0), 1);
    EXPECT_EQ(fsfx_freesfx(), 0);
    // Once the slots are empty no sound may still be playing from them, so the play counts have to
    // be 0 as well as the handles.
    EXPECT_EQ(VekFlightAudio_GetPlayCount(109), 0);
    EXPECT_EQ(VekFlightAudio_GetPlayCount(110), 0);
    EXPECT_EQ(soundhandles[109], nullptr);
    EXPECT_EQ(soundhandles[4], nullptr);
    for (int id = 0; id < 131; ++id) EXPECT_EQ(soundnames[id][0], '\0') << id;
}

}  // namespace
