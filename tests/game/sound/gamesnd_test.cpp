// The game's sound interface: the wrappers without an engine, trigger commands built
// from argument formats, game-function triggers, sound ids in the two sound worlds,
// the CD volume and the mode switches.
#include "game/sound/cdaudio.h"
#include "game/sound/fsfx.h"
#include "game/sound/gamesnd.h"
#include "ozmel/oz_engine.h"
#include "ozmel/vek_audio_output.h"
#include "game/sound/vek_music_policy.h"
#include "game/sound/vek_ozmel_session.h"
#include "ozmel/support/voc_builder.h"
#include "game/frontend/soundext.h"
#include "ravik/xmem.h"
#include "platform/nimbra_vfs.h"
#include "ravik/xsound.h"
#include "dx/nimbra_winmm.h"

#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

NimbraAudioHandle open_fails(int32_t, int32_t, uint32_t, uint64_t, float)
{
    return 0;
}
uint64_t write_none(NimbraAudioHandle, const void*, uint64_t)
{
    return 0;
}
bool wait_none(NimbraAudioHandle, uint64_t)
{
    return false;
}
void stream_none(NimbraAudioHandle) {}
// A stream that can't be opened, takes no data and never finishes a wait, so the engine runs
// without an audio device.
const VekAudioStreamOps k_no_stream = {open_fails, write_none, wait_none, stream_none, stream_none, stream_none};

// Held at file scope because soundhandles points straight into these bytes. They must stay
// unchanged while the engine may read them.
Bytes s_a, s_b;

class GameSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stream operations are replaced before a test can open the engine. Flag 0 then makes
        // sound ids mean slots of soundhandles, which start out empty.
        VekAudio_Configure(nullptr);
        VekAudioOutput_SetStreamOps(&k_no_stream);
        frontendflag = 0;
        digital_exists = 0;
        gamesnd_Reset();
        std::memset(soundhandles, 0, sizeof(soundhandles));
    }
    void TearDown() override
    {
        // The engine closes first, while the stream operations and the sample table it uses are
        // still in place.
        gamesnd_Close_Pre_Ozmel();
        VekAudioOutput_SetStreamOps(nullptr);
        std::memset(soundhandles, 0, sizeof(soundhandles));
        frontendflag = 0;
        digital_exists = 0;
        gamesnd_Reset();
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void open()
    {
        ASSERT_EQ(gamesnd_Open_Pre_Ozmel(), 1);
        ASSERT_NE(oz, nullptr);
    }
    // Steps the engine by hand, so a test decides how far playback gets and which markers are
    // reached.
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            VekOzmelSession_Advance(8000);
        }
    }
};

TEST_F(GameSound, WithoutAnEngineEveryWrapperAnswersItsFixedResult)
{
    // The fixed results below hold only while no engine is open, so this is checked first.
    ASSERT_EQ(oz, nullptr);
    EXPECT_EQ(hilevel_OzSetMusicVol(100), 0);
    EXPECT_EQ(hilevel_OzSetMasterVol(100), 0);
    EXPECT_EQ(hilevel_OzGetMusicVol(), -1);
    EXPECT_EQ(hilevel_OzGetVoiceVol(), -1);
    EXPECT_EQ(filelist_OzLoadSound("x"), nullptr);
    EXPECT_EQ(filelist_OzFindSound("x"), nullptr);
    EXPECT_EQ(lolevel_OzGetNextSound(0), ~(OzmelSoundId)0);
    // The calls run while the array is being filled; the loop afterwards reports a wrong answer by
    // its index in this list.
    const int results[] = {
        lolevel_OzPause(),
        lolevel_OzResume(),
        lolevel_OzSetGroupVol(1, 10),
        lolevel_OzStartSound(5, 10),
        lolevel_OzStopSound(5),
        lolevel_OzStopAllSounds(),
        lolevel_OzSetParam(5, OZMEL_PARAM_VOLUME, 10),
        lolevel_OzGetParam(5, OZMEL_PARAM_VOLUME),
        lolevel_OzFadeParam(5, OZMEL_PARAM_VOLUME, 0, 10),
        lolevel_OzSetHook(5, 1),
        lolevel_OzJumpMidi(5, 1, 1, 1, 0, 0),
        lolevel_OzScanMidi(5, 1, 1, 1, 0),
        lolevel_OzShareParts(5, 6),
        lolevel_OzCheckTrigger(5, 1, 8),
        lolevel_OzClearTrigger(5, 1, 8),
        lolevel_OzSetTrigger(5, 1, 9, nullptr, 0),
        lolevel_OzDeferCommand(5, 9, nullptr, 0),
        filelist_OzInitFilelist(nullptr, nullptr, nullptr, nullptr),
        hilevel_OzStartSfx(5, 10),
        hilevel_OzStartDippedMusic(5, 10),
    };
    for (size_t i = 0; i < sizeof(results) / sizeof(results[0]); ++i) {
        EXPECT_EQ(results[i], -1) << i;
    }
    EXPECT_EQ(lolevel_OzPrintf("%d", 3), 0);
    // These return nothing, so the test asks only that they come back without an engine.
    filelist_OzUnloadAll();
    filelist_OzUnloadSound(nullptr);
    filelist_OzFlushSounds();
}

TEST_F(GameSound, OpenSetsDigitalExistsAndCloseClearsTheEngine)
{
    open();
    EXPECT_EQ(digital_exists, 1);
    EXPECT_EQ(hilevel_OzSetMusicVol(100), 0);
    EXPECT_EQ(hilevel_OzGetMusicVol(), 100);
    EXPECT_EQ(hilevel_OzGetMasterVol(), 127);
    gamesnd_Close_Pre_Ozmel();
    EXPECT_EQ(oz, nullptr);
    // The flag survives the close, so it does not tell whether an engine is open; oz does.
    EXPECT_EQ(digital_exists, 1);
}

TEST_F(GameSound, OnlyOpcodesWithAFormatBecomeCommands)
{
    open();
    // Opcodes 10 and 7 have an empty format and -1 is not a command number, so the three calls are
    // refused. The count after them shows that no trigger was stored.
    EXPECT_EQ(lolevel_OzSetTrigger(1, 2, 10, nullptr, 0), -1);
    EXPECT_EQ(lolevel_OzSetTrigger(1, 2, 7, nullptr, 0), -1);
    EXPECT_EQ(lolevel_OzSetTrigger(1, 2, -1, nullptr, 0), -1);
    EXPECT_EQ(ozmel_check_trigger(oz, OZMEL_SOUND_ALL, -1, -1), 0);
    const int64_t args[] = {2};
    EXPECT_EQ(lolevel_OzDeferCommand(3, 10, args, 1), -1);
    EXPECT_EQ(lolevel_OzDeferCommand(3, 30, args, 1), -1);
    // Opcode 9 has a format and is accepted with the same argument that 10 and 30 were refused
    // with.
    EXPECT_EQ(lolevel_OzDeferCommand(3, 9, args, 1), 0);
    // Here -1 is a wildcard for the opcode and gives a count of 0, while 30 is refused with -1.
    EXPECT_EQ(lolevel_OzCheckTrigger(OZMEL_SOUND_ALL, -1, 30), -1);
    EXPECT_EQ(lolevel_OzCheckTrigger(OZMEL_SOUND_ALL, -1, -1), 0);
    const char* const set[] = {"s", "s", "sii", "siii", "si"};
    const int opcodes[] = {8, 9, 12, 14, 15};
    int listed = 0;
    for (int op = 0; op < VEK_COMMAND_FORMATS; ++op) {
        if (command_arguments[op][0] != '\0') {
            // Ends the test at a sixth format before the two five-entry arrays are read past their
            // end. The final count catches a missing one.
            ASSERT_LT(listed, 5);
            EXPECT_EQ(op, opcodes[listed]);
            EXPECT_STREQ(command_arguments[op], set[listed]);
            ++listed;
        }
    }
    EXPECT_EQ(listed, 5);
}

TEST_F(GameSound, IntegerArgumentsAreWidenedWithTheirSign)
{
    open();
    // Opcode 14 has the format "siii". The sound id keeps its 64 bits, while each integer is cut
    // to its low 32 bits and then sign-extended: 0xFFFFFFFF becomes all ones, and 0x180000005 is
    // cut to 0x80000005 and becomes 0xFFFFFFFF80000005. 99 is unchanged, and the argument after
    // the last one given is zero.
    const int64_t args[] = {(int64_t)0x1122334455667788LL, (int64_t)0xFFFFFFFFLL, 0x180000005LL, 99};
    ASSERT_EQ(lolevel_OzSetTrigger(0x77, 3, 14, args, 4), 0);
    const OzmelTrigger& t = oz->triggers.triggers[0];
    EXPECT_EQ(t.command.opcode, 14u);
    EXPECT_EQ(t.command.args[0], 0x1122334455667788ull);
    EXPECT_EQ(t.command.args[1], ~0ull);
    EXPECT_EQ(t.command.args[2], 0xFFFFFFFF80000005ull);
    EXPECT_EQ(t.command.args[3], 99u);
    EXPECT_EQ(t.command.args[4], 0u);
}

TEST_F(GameSound, TriggerStartsTheOtherSoundAtPriorityZero)
{
    open();
    // Marker 1 lies behind the first 512 samples, so the trigger can't fire at the very start of
    // the sound.
    s_a = VocBuilder().sound(211, Bytes(512, 0xC0)).marker(1).sound(211, Bytes(2048, 0xC0)).terminator().build();
    s_b = VocBuilder().sound(211, Bytes(4096, 0x40)).terminator().build();
    soundhandles[1] = s_a.data();
    soundhandles[2] = s_b.data();
    // Opcode 8 has the format "s", so only the sound id is passed on. The start command gets no
    // priority and finds zero in its place.
    const int64_t args[] = {2};
    ASSERT_EQ(lolevel_OzSetTrigger(1, 1, 8, args, 1), 0);
    ASSERT_EQ(lolevel_OzStartSound(1, 70), 0);
    // Setting the trigger and starting sound 1 is not enough: sound 2 stays silent until the ticks
    // carry playback past the marker.
    EXPECT_EQ(lolevel_OzGetParam(2, OZMEL_PARAM_PLAYING), 0);
    ticks(3);
    EXPECT_EQ(lolevel_OzGetParam(2, OZMEL_PARAM_PLAYING), 1);
    EXPECT_EQ(lolevel_OzGetParam(2, OZMEL_PARAM_PRIORITY), 0);
}

std::vector<int32_t> s_seen;
// A game function is named by passing its address where a command number would stand. It sets
// itself again from inside the callback, which would otherwise see just the first marker.
int32_t game_marker(int32_t marker)
{
    s_seen.push_back(marker);
    // Triggers fire once: the game sets its callback again for the next marker.
    lolevel_OzSetTrigger(1, 0, (int64_t)(uintptr_t)&game_marker, nullptr, 0);
    return 0;
}

TEST_F(GameSound, GameFunctionTriggerAtMarkerZeroSeesEveryMarker)
{
    open();
    s_a = VocBuilder().sound(211, Bytes(512, 0xC0)).marker(3).sound(211, Bytes(512, 0xC0)).marker(200)
              .sound(211, Bytes(512, 0xC0)).terminator().build();
    soundhandles[1] = s_a.data();
    s_seen.clear();
    // Marker 0 matches whatever marker comes, so one trigger reports both 3 and 200.
    ASSERT_EQ(lolevel_OzSetTrigger(1, 0, (int64_t)(uintptr_t)&game_marker, nullptr, 0), 0);
    // The engine stores call_game_callback as the opcode instead of the game function itself,
    // because engine callbacks have a longer argument list than the game's.
    EXPECT_EQ(oz->triggers.triggers[0].command.opcode, (uint64_t)(uintptr_t)&call_game_callback);
    ASSERT_EQ(lolevel_OzStartSound(1, 70), 0);
    ticks(5);
    EXPECT_EQ(s_seen, (std::vector<int32_t>{3, 200}));
    // Called directly, it takes the marker first and the game function's address second, and
    // passes the function's result back.
    EXPECT_EQ(call_game_callback(9, (uint64_t)(uintptr_t)&game_marker, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(s_seen.back(), 9);
}

TEST_F(GameSound, SetHookPassesTheEngineResult)
{
    open();
    s_a = VocBuilder().sound(211, Bytes(4096, 0xC0)).terminator().build();
    soundhandles[1] = s_a.data();
    EXPECT_EQ(lolevel_OzSetHook(1, 3), -1);  // plays nowhere
    ASSERT_EQ(lolevel_OzStartSound(1, 70), 0);
    // The same call succeeds once the sound is playing. Reading the hook back still gives -1, so a
    // result of 0 doesn't mean that the value can be read again.
    EXPECT_EQ(lolevel_OzSetHook(1, 3), 0);
    EXPECT_EQ(ozmel_get_hook(oz, 1), -1);
}

TEST_F(GameSound, HighLevelStartsPutTheSoundInItsGroup)
{
    open();
    s_a = VocBuilder().sound(211, Bytes(4096, 0xC0)).terminator().build();
    soundhandles[1] = s_a.data();
    struct Case {
        int (*start)(OzmelSoundId, int32_t);
        int group;
    };
    // The four starters differ in the group they assign, 1 to 4; the priority passes through
    // unchanged.
    for (const Case& c : {Case{hilevel_OzStartSfx, 1}, Case{hilevel_OzStartVoice, 2}, Case{hilevel_OzStartMusic, 3},
                          Case{hilevel_OzStartDippedMusic, 4}}) {
        ASSERT_EQ(c.start(1, 40), 0);
        EXPECT_EQ(lolevel_OzGetParam(1, OZMEL_PARAM_GROUP), c.group);
        EXPECT_EQ(lolevel_OzGetParam(1, OZMEL_PARAM_PRIORITY), 40);
        // The same sound is used for each starter, so it is stopped before it is started in
        // another group.
        lolevel_OzStopAllSounds();
    }
    EXPECT_EQ(hilevel_OzStartSfx(3, 40), -1);  // empty slot
}

TEST_F(GameSound, FlightIdsResolveToSlotsOrTheMusicBank)
{
    // Only the addresses of these arrays are compared; their contents don't matter.
    static uint8_t slot0[4], slot130[4], slot5[4];
    soundhandles[0] = slot0;
    soundhandles[130] = slot130;
    soundhandles[5] = slot5;
    frontendflag = 0;
    EXPECT_EQ(gamesnd_GetSoundAddr(0), slot0);
    // Slot 130 is the last one. Ids from 131 to 499 belong neither to the slots nor to the bank
    // and give null.
    EXPECT_EQ(gamesnd_GetSoundAddr(130), slot130);
    EXPECT_EQ(gamesnd_GetSoundAddr(131), nullptr);
    EXPECT_EQ(gamesnd_GetSoundAddr(499), nullptr);
    // Below 500 as a signed number: the low 16 bits.
    EXPECT_EQ(gamesnd_GetSoundAddr((OzmelSoundId)0xFFFFFFFFFFFF0005ull), slot5);
    // 0x10005 is positive and above 499, so it counts as a bank entry and isn't cut to slot 5. All
    // ones is -1 as a signed number; its low 16 bits are 65535, which is past the last slot.
    EXPECT_EQ(gamesnd_GetSoundAddr(0x10005), nullptr);
    EXPECT_EQ(gamesnd_GetSoundAddr(~(OzmelSoundId)0), nullptr);
    // 500 and up name bank entries; the bank holds none here.
    EXPECT_EQ(gamesnd_GetSoundAddr(500), nullptr);
    // With flag 2 not even a filled slot is found, so no id resolves between the two sound worlds.
    frontendflag = 2;
    for (OzmelSoundId id : {(OzmelSoundId)0, (OzmelSoundId)5, (OzmelSoundId)130, (OzmelSoundId)500}) {
        EXPECT_EQ(gamesnd_GetSoundAddr(id), nullptr) << id;
    }
}

TEST_F(GameSound, CdVolumeScalesTheClampedLevel)
{
    struct Case {
        int level;
        uint16_t volume;
    };
    // The emulation has its one auxiliary device once it knows where the tracks are.
    NimbraCdAudioConfig config = {Nimbra_GetVfs(), 0, "MUSIC"};
    ASSERT_EQ(NimbraWinmm_ConfigureCdAudio(&config), 1);
    // The level is clamped to 0 to 16, then multiplied by 65535 and divided by 16, rounding down:
    // 1 gives 4095 and 8 gives 32767. Levels -5 and 20 act like 0 and 16.
    for (const Case& c : {Case{-5, 0}, Case{0, 0}, Case{1, 4095}, Case{8, 32767}, Case{16, 65535}, Case{20, 65535}}) {
        // A value that no case expects, so a call that stored nothing would be noticed.
        cdaudio_volume = 12345;
        EXPECT_EQ(gamesnd_Set_CD_Volume(c.level), 1);
        EXPECT_EQ(cdaudio_volume, c.volume) << c.level;
        uint32_t v = 0;
        EXPECT_EQ(auxGetVolume(0, &v), 0u);
        // The device volume holds left and right in its two 16-bit halves. Multiplying by 0x10001
        // puts the same value in both, so 0x7FFF reads back as 0x7FFF7FFF.
        EXPECT_EQ(v, (uint32_t)c.volume * 0x10001u) << c.level;
    }
    NimbraWinmm_Shutdown();
    EXPECT_EQ(gamesnd_Set_CD_Volume(8), 0);  // no device: the level is still kept
    EXPECT_EQ(cdaudio_volume, 32767);
}

std::vector<std::string> s_loaded;
int s_unloads;
Bytes s_listed;
// Hands out the same buffer for whatever name is asked. The pointer holds only until s_listed is
// assigned again, which the test does after the previous step has unloaded it.
void* test_load(const char* name)
{
    s_loaded.push_back(name);
    return s_listed.data();
}
void test_unload(void*)
{
    ++s_unloads;
}

TEST_F(GameSound, ModeSwitchesStopUnloadClearAndSwapTheLoaders)
{
    open();
    s_a = VocBuilder().sound(211, Bytes(4096, 0xC0)).terminator().build();
    soundhandles[1] = s_a.data();

    gamesnd_game_Set_Front_Sound();
    EXPECT_EQ(frontendflag, 1);
    // The frontend brings its own load and unload functions and leaves the open function null.
    EXPECT_EQ(oz->filelist.load, &soundext_VEK_Load_Sound);
    EXPECT_EQ(oz->filelist.unload, &soundext_VEK_Unload_Sound);
    EXPECT_EQ(oz->filelist.open, nullptr);
    // A count of zero shows that the switch does not leave the engine paused.
    EXPECT_EQ(oz->pause_count, 0);

    struct Step {
        void (*run)(void);
        int16_t flag;
        bool flight_loader;
    };
    // The function returns a value and so doesn't fit the void pointer in Step; the lambda drops
    // the result, and the unary plus turns it into a plain function pointer.
    auto set_flight = [] { gamesnd_game_Set_Flight_Sound(); };
    const Step steps[] = {
        {+set_flight, 2, false}, {gamesnd_Transition_Sound, 2, false}, {gamesnd_game_Open_Ozmel, 0, true}};
    for (const Step& s : steps) {
        // Each step starts from flight mode, where id 1 means slot 1 and the sound can start. It
        // also makes an expected flag of 2 prove that the step set it.
        frontendflag = 0;
        s_loaded.clear();
        s_unloads = 0;
        s_listed = Bytes(8, 1);
        // Put in again for each step, so that a loader which is kept can be told from one that is
        // replaced.
        filelist_OzInitFilelist(test_load, test_unload, nullptr, nullptr);
        ASSERT_NE(filelist_OzLoadSound("theme"), nullptr);
        ASSERT_EQ(lolevel_OzStartSound(1, 70), 0);
        const int64_t args[] = {1};
        // The trigger is on sound 7, not on the one playing, so stopping sound 1 does not account
        // for its removal.
        ASSERT_EQ(lolevel_OzSetTrigger(7, 4, 9, args, 1), 0);
        s.run();
        EXPECT_EQ(frontendflag, s.flag);
        EXPECT_EQ(lolevel_OzGetParam(1, OZMEL_PARAM_PLAYING), 0);
        // One sound was loaded by name, so the switch must give back exactly one.
        EXPECT_EQ(s_unloads, 1);
        EXPECT_EQ(lolevel_OzCheckTrigger(OZMEL_SOUND_ALL, -1, -1), 0);
        EXPECT_EQ(oz->pause_count, 0);
        if (s.flight_loader) {
            // The flight loader is recognised by exclusion: it is neither null, nor the test's
            // loader, nor the frontend's.
            EXPECT_NE(oz->filelist.load, &test_load);
            EXPECT_NE(oz->filelist.load, &soundext_VEK_Load_Sound);
            EXPECT_NE(oz->filelist.load, nullptr);
            EXPECT_EQ(oz->filelist.open, nullptr);
            // The bank is empty here: no name is found.
            EXPECT_EQ(filelist_OzLoadSound("tro-01"), nullptr);
        } else {
            EXPECT_EQ(oz->filelist.load, &test_load);
        }
    }
    EXPECT_EQ(gamesnd_game_Set_Flight_Sound(), 2);
}

// A frontend sound is a RavikSound whose data handle holds the bytes.
struct FrontendSound {
    // The size is given apart from the bytes, so a record can claim less or more than its handle
    // holds.
    explicit FrontendSound(const Bytes& bytes, int32_t size)
    {
        std::memset(&record, 0, sizeof(record));
        // Six letters are copied without a terminator; the cleared record supplies it.
        std::memcpy(record.name, "talk01", 6);
        record.data = xmemhdl_Data_To_Handle(bytes.data(), (uint32_t)bytes.size());
        record.data_size = size;
    }
    // The record owns its handle, which is freed here.
    ~FrontendSound() { xmemhdl_Free_Handle(record.data); }
    // In frontend mode the id is the address of the record, so the object must stay where it is
    // while the id is in use.
    OzmelSoundId id() const { return (OzmelSoundId)(uintptr_t)&record; }
    RavikSound record;
};

TEST_F(GameSound, FrontendSoundsAreCheckedOnceAndDamagedOnesRefused)
{
    frontendflag = 1;
    Bytes voc = VocBuilder().sound(166, Bytes(300, 0xC0)).terminator().build();
    // The three records share the same bytes. The second claims one byte too few and loses the
    // terminator block at the end; the third claims ten bytes more than its handle holds.
    FrontendSound whole(voc, (int32_t)voc.size());
    FrontendSound cut(voc, (int32_t)voc.size() - 1);
    FrontendSound oversized(voc, (int32_t)voc.size() + 10);
    VekTestLogCapture capture;
    const void* bytes = gamesnd_GetSoundAddr(whole.id());
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(0, std::memcmp(bytes, voc.data(), voc.size()));
    EXPECT_EQ(gamesnd_GetSoundAddr(cut.id()), nullptr);
    // Asked again, the damaged sound is refused again but not reported again. The two messages
    // counted below are one for each damaged record, not one for each call.
    EXPECT_EQ(gamesnd_GetSoundAddr(cut.id()), nullptr);
    EXPECT_EQ(gamesnd_GetSoundAddr(oversized.id()), nullptr);
    EXPECT_EQ(capture.count("GAMESND: sound \"talk01\" is damaged and is not played; copy the installation from its "
                            "disc again"),
              2u);
    EXPECT_EQ(gamesnd_GetSoundAddr(0), nullptr);
    // A record without data gives null as well, although there is nothing damaged in it.
    RavikSound empty = {};
    EXPECT_EQ(gamesnd_GetSoundAddr((OzmelSoundId)(uintptr_t)&empty), nullptr);
    // A damaged frontend sound is refused without reaching the engine, which would call
    // its missing bytes an error at every start; the refusal was said once.
    open();
    // Clears the two earlier reports, so the counts below belong to the start calls alone.
    capture.clear();
    EXPECT_EQ(lolevel_OzStartSound(cut.id(), 10), -1);
    EXPECT_EQ(lolevel_OzStartSound(cut.id(), 10), -1);
    EXPECT_EQ(hilevel_OzStartSfx(cut.id(), 10), -1);
    EXPECT_EQ(hilevel_OzStartVoice(oversized.id(), 10), -1);
    EXPECT_EQ(capture.count("null sound addr"), 0u);
    EXPECT_EQ(capture.count("is damaged"), 0u);
    // The refusals don't disturb the sound that passed the check; it starts through both the low
    // and the high level call.
    EXPECT_EQ(lolevel_OzStartSound(whole.id(), 10), 0);
    EXPECT_EQ(hilevel_OzStartSfx(whole.id(), 10), 0);
    // A sound without data still reaches the engine, which says so.
    RavikSound no_data = {};
    EXPECT_EQ(lolevel_OzStartSound((OzmelSoundId)(uintptr_t)&no_data, 10), -1);
    // The engine's message appears here, where the damaged sounds above produced none, which shows
    // that the two kinds of failure take different paths.
    EXPECT_EQ(capture.count("null sound addr in StartSound()"), 1u);
}

}  // namespace
