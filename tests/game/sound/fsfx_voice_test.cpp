// Radio voice: the sample queue, call signs, the sentence builders with scripted random
// numbers, and the mission voice bank with its stem and path.
#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/frontend/vek_campaign_numbers.h"
#include "game/sound/fsfx.h"
#include "game/sound/gamesnd.h"
#include "game/sound/support/flight_sound_rig.h"
#include "game/sound/vek_flight_sound.h"
#include "ravik/support/rxa_builder.h"

#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Ids = std::vector<int>;

// The copy leaves out the terminating zero; the cleared field supplies it and also removes letters
// left by a longer earlier name. Callers must pass a name shorter than the field.
void name_group(int group, const char* name)
{
    std::memset(fg_array[group].name, 0, sizeof(fg_array[group].name));
    std::memcpy(fg_array[group].name, name, std::strlen(name));
}

// Object 0 is the player in group 0 and object 3 a second craft in group 1. In the expected word
// lists below, 56, 59 is therefore "Delta 2" and 53, 59 is "Alpha 2".
class RadioVoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.open_engine());
        // The words the tests expect lie inside this range, while 107 lies outside it and serves
        // as an id without a sample.
        rig.load_range(51, 106);
        // The queue moves on only while this flag is set, and fsfx_speakeravailable() also answers
        // 0 without it.
        blastflag = 1;
        rig.place(0, 5, 0, 0, 0);  // the player, "Delta 2"
        objects[0].flight_group = 0;
        name_group(0, "Delta 2");
        rig.place(3, 6, 0, 0, 0);
        objects[3].flight_group = 1;
        name_group(1, "Alpha 2");
    }
    // The sample speaking and those waiting, in order; then silence.
    Ids spoken()
    {
        Ids out;
        if (currentdigital != 0) out.push_back(currentdigital);
        for (int i = 0; i < blastcount; ++i) out.push_back(blastqueue[i]);
        // The two variables are cleared as well as the sounds stopped, because the next call reads
        // its result from them; words left here would show up in the following case.
        lolevel_OzStopAllSounds();
        currentdigital = 0;
        blastcount = 0;
        return out;
    }
    // The values move into the fixture before their address is handed over, so the array outlives
    // this call and stays valid while the sentence builders draw from it.
    void script(std::vector<uint16_t> values)
    {
        randoms = std::move(values);
        fsfx_scriptrandom(randoms.data(), (int32_t)randoms.size());
    }
    FlightSoundRig rig{0};
    std::vector<uint16_t> randoms;
};

TEST_F(RadioVoice, SamplesQueueBehindTheSpeakerUpToThirtyTwo)
{
    ASSERT_EQ(fsfx_triggervoicesfx(60), 1);
    EXPECT_EQ(currentdigital, 60);
    EXPECT_EQ(rig.param(60, 0x400), 2);
    EXPECT_EQ(rig.param(60, 0x500), 127);
    EXPECT_EQ(rig.param(60, 0x600), 127);
    EXPECT_EQ(rig.param(60, 0x700), 64);
    // With 60 speaking, 32 more may wait. As i ends at 31 the modulo does not wrap, so the ids run
    // from 61 to 92, each with a sample. The next request is refused with 0 and leaves the queue
    // as it was.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(fsfx_triggervoicesfx((uint16_t)(61 + i % 40)), 1) << i;
    EXPECT_EQ(fsfx_triggervoicesfx(70), 0);
    EXPECT_EQ(blastcount, 32);
    EXPECT_EQ(blastqueue[0], 61);
    EXPECT_EQ(blastqueue[31], 61 + 31);
    // The next one starts when the speaker is done; an unloaded one is dropped.
    fsfx_checkblastqueue();
    // Sample 60 is still playing, so the check takes nothing from the queue.
    EXPECT_EQ(blastcount, 32);
    lolevel_OzStopSound(60);
    // Taking away the sample at the head of the queue makes the next check meet an entry it can't
    // play.
    soundhandles[61] = nullptr;
    fsfx_checkblastqueue();
    // One check handles one entry: 61 is dropped and nothing starts, so currentdigital still shows
    // 60 although that sample has ended. The second check starts 62, and 63 moves down to the
    // front.
    EXPECT_EQ(blastcount, 31);
    EXPECT_EQ(currentdigital, 60);
    fsfx_checkblastqueue();
    EXPECT_EQ(currentdigital, 62);
    EXPECT_EQ(rig.plays(62), 1);
    EXPECT_EQ(blastqueue[0], 63);
    // With the flag cleared, the end of 62 no longer brings on 63.
    blastflag = 0;
    lolevel_OzStopSound(62);
    fsfx_checkblastqueue();
    EXPECT_EQ(currentdigital, 62);
}

TEST_F(RadioVoice, NothingIsSpokenWithVoiceOffLevelZeroOrNoSample)
{
    voiceenabled = 0;
    EXPECT_EQ(fsfx_triggervoicesfx(60), 0);
    voiceenabled = 1;
    inflight_speech_vol = 0;
    EXPECT_EQ(fsfx_triggervoicesfx(60), 0);
    // The level is restored so that the next two refusals come from the missing samples alone.
    inflight_speech_vol = 16;
    EXPECT_EQ(fsfx_triggervoicesfx(107), 0);
    EXPECT_EQ(fsfx_triggervoicesfx(300), 0);
    // A refused request must not leave anything waiting either.
    EXPECT_EQ(spoken(), Ids{});
}

TEST_F(RadioVoice, CallSignsFromTheGroupName)
{
    struct Case {
        const char* group;
        uint8_t member;
        Ids words;
    };
    // The group word must match whole, in either case: "ALPHABET" gives nothing. A digit in the
    // name wins over the member number, so "alpha1" with member 1 ends in 58, the word for one.
    // Without a digit, member plus one is used: "DELTA " with member 1 ends in 59. There are words
    // for one and two only, so "Gamma 3", "GAMMA 0" and "BETA" with member 2 drop the whole call
    // sign, not just its number.
    const Case cases[] = {
        {"Alpha 2", 0, {53, 59}}, {"BETA", 0, {54, 58}},   {"BETA", 1, {54, 59}},  {"BETA", 2, {}},
        {"Gamma 3", 0, {}},       {"alpha1", 1, {53, 58}}, {"ALPHABET", 0, {}},    {"Mu 1", 1, {57, 58}},
        {"Red 1", 0, {}},         {"DELTA ", 1, {56, 59}}, {"GAMMA 0", 0, {}},
    };
    for (const Case& c : cases) {
        name_group(1, c.group);
        crafts[3].member = c.member;
        fsfx_speakobjectname(3, 0);
        EXPECT_EQ(spoken(), c.words) << c.group;
    }
    name_group(1, "Alpha 2");
    // For the player, lead word 52 gives 51, 52 and the group word 56 without a number word. For
    // another craft the lead word simply comes before the call sign.
    fsfx_speakobjectname(0, 52);
    EXPECT_EQ(spoken(), (Ids{51, 52, 56}));
    fsfx_speakobjectname(3, 60);
    EXPECT_EQ(spoken(), (Ids{60, 53, 59}));
    // Lead word 51 costs one random draw: below 0x4000 the player's own call sign 56, 59 is spoken
    // first, and from 0x4000 on it is left out.
    script({0x3FFF});
    fsfx_speakobjectname(3, 51);
    EXPECT_EQ(spoken(), (Ids{56, 59, 51, 53, 59}));
    script({0x4000});
    fsfx_speakobjectname(3, 51);
    EXPECT_EQ(spoken(), (Ids{51, 53, 59}));
    // A craft of family 1 stays unnamed, as does object 40, which the fixture doesn't place.
    objects[3].family = 1;
    fsfx_speakobjectname(3, 0);
    fsfx_speakobjectname(40, 0);
    EXPECT_EQ(spoken(), Ids{});
}

TEST_F(RadioVoice, SentencesFollowTheirRandomSplits)
{
    // Three-way choices split the 16-bit draw at 21845 and 43690, so the cases use values on both
    // sides of each limit. For operation 63, 21844 leads with 60, 43689 leads with 61, and 43690
    // uses no lead and ends in 63. Operation 64 draws nothing.
    struct Case {
        const char* label;
        std::vector<uint16_t> randoms;
        void (*speak)(void);
        Ids words;
    };
    // In an acknowledgement the first draw picks the form: below 0x9000 the second draw chooses
    // 102 and 104, 97 or 98; up to 0xDFFF the order 'v' names a craft; from 0xE000 the word is 99.
    // In "ack wingman", 0x4001 adds 56, 59, 0x4000 is used up by lead word 51 without adding them
    // again, and 0x8000 picks 100. The player's name takes no draw, so that script is one value
    // shorter, and its last value 0x7FFF picks 70.
    const Case cases[] = {
        {"congrats low", {21844, 21845, 0x4001}, [] { fsfx_speakcongrats(); }, {76, 80, 56, 59}},
        {"congrats high", {43690, 43689, 0x4000}, [] { fsfx_speakcongrats(); }, {78, 80}},
        {"objectives long", {0x4001, 21844, 0x4000, 0x3FFF}, [] { fsfx_speakobjectives(91); },
         {76, 79, 56, 59, 91, 95, 96}},
        {"objectives short", {0x4000, 0x4001, 0x4000}, [] { fsfx_speakobjectives(92); }, {92, 93, 95}},
        {"operation 63 low", {21844}, [] { fsfx_speakoperation(70, 63); }, {60, 70, 62}},
        {"operation 63 mid", {43689}, [] { fsfx_speakoperation(70, 63); }, {61, 70, 62}},
        {"operation 63 high", {43690}, [] { fsfx_speakoperation(70, 63); }, {70, 62, 63}},
        {"operation", {}, [] { fsfx_speakoperation(70, 64); }, {70, 62, 64}},
        {"ack 104", {0x8FFF, 21844, 0x3FFF}, [] { fsfx_speakorderack(3, 'p', 0); }, {102, 104, 56, 59, 73}},
        {"ack 97", {0, 21845, 0x4001}, [] { fsfx_speakorderack(3, 'q', 0); }, {97, 56, 59, 74}},
        {"ack 98", {0, 43690, 0x4000}, [] { fsfx_speakorderack(3, 's', 0); }, {98, 71}},
        {"ack wingman", {0x9000, 0, 0x4001, 0x4000, 0x8000}, [] { fsfx_speakorderack(3, 'v', 0); },
         {56, 59, 51, 53, 59, 100}},
        {"ack player", {0xDFFF, 0, 0x4000, 0x7FFF}, [] { fsfx_speakorderack(3, 'v', 1); }, {51, 52, 56, 70}},
        {"ack 99", {0xE000, 0, 0}, [] { fsfx_speakorderack(3, 't', 0); }, {99, 72}},
        {"ack u r", {0xE000, 0, 0}, [] { fsfx_speakorderack(3, 'u', 0); }, {99, 69}},
        {"ack r", {0xE000, 0, 0}, [] { fsfx_speakorderack(3, 'r', 0); }, {99}},
    };
    for (const Case& c : cases) {
        // A fresh list for each case keeps draws left over from one sentence out of the next.
        script(c.randoms);
        c.speak();
        EXPECT_EQ(spoken(), c.words) << c.label;
    }
    // Withdraws the list before the fixture that owns its storage is destroyed.
    fsfx_scriptrandom(nullptr, 0);
}

TEST_F(RadioVoice, CriticalCraftWarningAndSpeakers)
{
    // Primary goal codes 7 and 12 make the craft critical and code 8 does not. The second argument
    // becomes the last word, and genus 5 changes 86 to 87.
    fg_array[1].goal_primary_code = 7;
    EXPECT_EQ(fsfx_checkcriticalcraft(3, 90), 1);
    EXPECT_EQ(spoken(), (Ids{56, 59, 85, 86, 90}));
    objects[3].genus = 5;
    fg_array[1].goal_primary_code = 12;
    EXPECT_EQ(fsfx_checkcriticalcraft(3, 90), 1);
    EXPECT_EQ(spoken(), (Ids{56, 59, 85, 87, 90}));
    fg_array[1].goal_primary_code = 8;
    EXPECT_EQ(fsfx_checkcriticalcraft(3, 90), 0);
    // The first global goal's second condition names the craft (kind 7, value 4: its
    // systems are out).
    cut[0].condition[1] = {9, 7, 4, 0};
    // The group's own code is still 8 here, so the warning can come only from the global
    // condition. It holds while systems is 0 and ends as soon as systems is 1.
    crafts[3].systems = 0;
    EXPECT_EQ(fsfx_checkcriticalcraft(3, 91), 1);
    EXPECT_EQ(spoken(), (Ids{56, 59, 85, 87, 91}));
    crafts[3].systems = 1;
    EXPECT_EQ(fsfx_checkcriticalcraft(3, 91), 0);
    // The systems are out again, so the changed code alone stops the warning.
    cut[0].condition[1].code = 8;
    crafts[3].systems = 0;
    EXPECT_EQ(fsfx_checkcriticalcraft(3, 91), 0);
    fg_array[1].goal_primary_code = 9;
    mission.goal_set_state[0] = 1;
    EXPECT_EQ(fsfx_checkcriticalcraft(3, 90), 0);
    // This one look covers the three refusals since the last sentence.
    EXPECT_EQ(spoken(), Ids{});

    EXPECT_EQ(fsfx_speakeravailable(), 1);
    objects[3].side = 2;
    EXPECT_EQ(fsfx_speakeravailable(), 0);
    // The side is put back so that the last answer depends on blastflag alone.
    objects[3].side = 1;
    blastflag = 0;
    EXPECT_EQ(fsfx_speakeravailable(), 0);
}

class VoiceBank : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Kind 4 builds the stem from battle and mission, each plus one: 0 and 2 give "1M3".
        mission.kind = 4;
        currentbattle = 0;
        currentmission = 2;
    }
    void TearDown() override
    {
        // The 19 slots are ids 109 to 127. They are global and would otherwise carry samples into
        // the next test.
        for (int slot = 0; slot < 19; ++slot) VekFlightSound_Release(VekFlightSound_MissionVoiceId(slot));
        spec_name_ptrs[3] = "";
    }
    // Each entry gets its own sample contents, 30 plus its index, so a test can tell from the
    // bytes which entry landed in a slot.
    static Bytes bank(int n)
    {
        RxaBuilder builder;
        for (int i = 0; i < n; ++i) builder.add("VOC ", "V" + std::to_string(i), FlightSound_Voc(30 + i));
        return builder.build();
    }
    // One character is enough to make the text non-empty, which marks the slot as wanted.
    static void message(int i) { radiomsg[i].text[0] = 'x'; }
    FlightSoundRig rig{0};
    FlightStorageFake storage;
};

TEST_F(VoiceBank, WantedSlotsTakeTheDirectoryInOrder)
{
    storage.put(1, "VOICE/1M3/1M3.RXA", bank(4));
    // Wanted slots 0, 2 and 5 are ids 109, 111 and 114. They take V0, V1 and V2 one after another;
    // a skipped slot does not use up an entry, and V3 is left over.
    for (int i : {0, 2, 5}) message(i);
    EXPECT_EQ(fsfx_loadvoicerxa(), 3);
    Bytes want = FlightSound_Voc(31);
    ASSERT_NE(soundhandles[111], nullptr);
    EXPECT_EQ(std::memcmp(soundhandles[111], want.data(), want.size()), 0);
    EXPECT_STREQ(VekFlightSound_Name(109), "1M3:V0");
    EXPECT_STREQ(VekFlightSound_Name(111), "1M3:V1");
    EXPECT_STREQ(VekFlightSound_Name(114), "1M3:V2");
    for (int id : {110, 112, 113, 115, 127}) EXPECT_EQ(soundhandles[id], nullptr) << id;
    EXPECT_EQ(storage.open_files, 0);
    // The mission texts take slots 16-18; the directory runs out after four.
    std::memcpy(mission_file_header.body.goals_message[1], "y", 1);
    mission_file_header.body.failed_message[0][0] = 'z';
    // Five slots are wanted now and the bank has four entries, so V3 goes to slot 16 (id 125) and
    // the later ones stay empty.
    EXPECT_EQ(fsfx_loadvoicerxa(), 4);
    EXPECT_STREQ(VekFlightSound_Name(125), "1M3:V3");
    EXPECT_EQ(soundhandles[126], nullptr);
    EXPECT_EQ(soundhandles[127], nullptr);
}

TEST_F(VoiceBank, DirectoryLengthsAndShortReads)
{
    message(0);
    // A directory of 16384 bytes is the largest accepted; one byte more or an empty one loads
    // nothing.
    for (uint32_t length : {16384u, 16385u, 0u}) {
        Bytes file(16, 0);
        // The directory length sits little-endian at byte 12 of the 16-byte file header.
        file[12] = (uint8_t)length;
        file[13] = (uint8_t)(length >> 8);
        file[14] = (uint8_t)(length >> 16);
        Bytes directory(length, 0);
        // Gives the first entry a length of 8. The test on length keeps the write out of an empty
        // vector.
        if (length > 0) directory[12] = 8;
        file.insert(file.end(), directory.begin(), directory.end());
        // Adds the entry's 16-byte header and its 8 data bytes, filled with 7.
        file.resize(file.size() + 16 + 8, 7);
        storage.put(1, "VOICE/1M3/1M3.RXA", file);
        EXPECT_EQ(fsfx_loadvoicerxa(), length == 16384u ? 1 : 0) << length;
    }
    // Cut inside the third sample: the two before it stay loaded.
    for (int i : {1, 2}) message(i);
    Bytes whole = bank(3);
    storage.put(1, "VOICE/1M3/1M3.RXA", Bytes(whole.begin(), whole.end() - 5));
    EXPECT_EQ(fsfx_loadvoicerxa(), 2);
    EXPECT_NE(soundhandles[110], nullptr);
    EXPECT_EQ(soundhandles[111], nullptr);
    // A length past the end of the file is not allocated.
    whole = bank(3);
    // This is the high byte of the second entry's length: 16 for the file header, 16 for the first
    // entry, 12 to the length field and 3 to its top byte. The length becomes at least 0x7F000000,
    // and loading ends after the first sample.
    whole[16 + 16 + 12 + 3] = 0x7F;
    storage.put(1, "VOICE/1M3/1M3.RXA", whole);
    EXPECT_EQ(fsfx_loadvoicerxa(), 1);
    EXPECT_EQ(storage.open_files, 0);
}

TEST_F(VoiceBank, StemsAndPaths)
{
    // The craft letter is found through species 5, spec 3 and the first letter of the spec name,
    // hence "X".
    species_table[5].spec = 3;
    spec_name_ptrs[3] = "X-craft";
    struct Case {
        uint8_t kind, a, b, battle, mission;
        const char* stem;  // null: refused
    };
    // Kinds 0 and 5 use a minus 11 and b plus one: 29 and 9 give "18M10", while 11 and 31 fall
    // outside. Kind 1 joins the craft letter to b plus one and refuses b at 9. Kind 4 refuses a
    // battle or mission of 19.
    const Case cases[] = {
        {4, 0, 0, 0, 2, "1M3"},   {4, 0, 0, 9, 18, "10M19"}, {4, 0, 0, 8, 8, "9M9"},   {4, 0, 0, 19, 0, nullptr},
        {4, 0, 0, 0, 19, nullptr}, {0, 12, 0, 0, 0, "1M1"},  {5, 29, 9, 0, 0, "18M10"}, {0, 11, 0, 0, 0, nullptr},
        {0, 31, 0, 0, 0, nullptr}, {1, 0, 2, 0, 0, "XM3"},   {1, 8, 8, 0, 0, "XM9"},   {1, 0, 9, 0, 0, nullptr},
        {1, 7, 0, 0, 0, nullptr},  {1, 15, 0, 0, 0, nullptr}, {1, 1, 0, 0, 0, nullptr},
    };
    message(0);
    for (const Case& c : cases) {
        mission.kind = c.kind;
        voice_id_a = c.a;
        voice_id_b = c.b;
        currentbattle = c.battle;
        currentmission = c.mission;
        char stem[8];
        // The unary plus prints the byte fields as numbers instead of characters.
        EXPECT_EQ(fsfx_voicestem(stem), c.stem ? 1 : 0) << +c.kind << " " << +c.a << " " << +c.b;
        if (c.stem) { EXPECT_STREQ(stem, c.stem); }
        VekTestLogCapture log;
        storage.open_names.clear();
        // The storage holds no file, so an accepted stem shows its path through the failed open,
        // while a refused one is logged without an open being tried.
        fsfx_loadvoicerxa();
        if (c.stem) {
            std::string path = std::string("VOICE/") + c.stem + "/" + c.stem + ".RXA";
            EXPECT_EQ(storage.open_names, std::vector<std::string>{path});
            EXPECT_EQ(log.count("fsfx: fopen(\"" + path + "\") failed (voice bank not loaded)"), 1u);
        } else {
            EXPECT_TRUE(storage.open_names.empty());
            EXPECT_EQ(log.count("(voice bank not loaded)"), 1u);
        }
    }
    EXPECT_EQ(fsfx_combatvoiceletter(0), 'X');
    EXPECT_EQ(fsfx_combatvoiceletter(7), 0);
    mission.training = 1;
    storage.open_names.clear();
    EXPECT_EQ(fsfx_loadvoicerxa(), 0);
    EXPECT_TRUE(storage.open_names.empty());
}

}  // namespace
