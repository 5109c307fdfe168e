/*
 * Runs the sound module against a fake host and a small container built in memory. A record comes
 * from a resource load or from xsound_Alloc_Sound, goes to the front of one shared linked list,
 * and leaves it through the free calls, which can send a stop to the installed action function.
 * SoundRecorder stands in as that function, so a test can compare the calls it received with the
 * list that remains. The fixture closes the module after each test and compares live handles with
 * an earlier count, so a leaked data block fails the test that made it.
 */
#include "ravik/xres.h"
#include "ravik/xsound.h"
#include "ravik/support/fake_host.h"
#include "ravik/support/rxa_builder.h"
#include "ravik/support/sound_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Probes the slots one by one and counts those that lock to a block. It starts at 1 because 0
// means no handle, as the data field of a sharer shows once its data is gone.
int live_handles()
{
    int n = 0;
    for (int h = 1; h < RAVIK_HANDLE_SLOTS; ++h) {
        if (xmemhdl_Lock_Handle((RavikHandle)h) != nullptr) ++n;
    }
    return n;
}

// Gives n bytes counting up from first, wrapping at 256. The container entries that hold sound
// data get runs that do not overlap, such as 100 to 111 and 200 to 205, so data taken from the
// wrong entry shows.
std::vector<uint8_t> bytes(size_t n, uint8_t first)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = (uint8_t)(first + i);
    return v;
}

// Follows the next links from the head, so the result is in list order with the newest record
// first. A name of eight characters fills its field without a terminator, hence the bounded
// length.
std::vector<std::string> list_names()
{
    std::vector<std::string> out;
    for (RavikSound* s = xsound_Ask_Sound_List(); s != nullptr; s = s->next) {
        out.push_back(std::string(s->name, strnlen(s->name, 8)));
    }
    return out;
}

// Copies a record's block out for comparison. A handle that no longer locks gives an empty vector,
// so lost data shows up as a mismatch instead of a null read.
std::vector<uint8_t> data_of(const RavikSound* s)
{
    auto* p = (const uint8_t*)xmemhdl_Lock_Handle(s->data);
    return p ? std::vector<uint8_t>(p, p + xmemhdl_Get_Handle_Size(s->data)) : std::vector<uint8_t>();
}

class XsoundTest : public ::testing::Test {
protected:
    // The order matters: the host must be in place before the modules start, and the recorder goes
    // in last because xsound_Open_Sound drops any action function set earlier.
    void SetUp() override
    {
        ASSERT_TRUE(host.install());
        xres_Create_Resource_Module();
        xsound_Open_Sound();
        // "Theme" and "theme" differ in case and in type, so a lookup that ignored either would
        // find the wrong one. "score" exists both as oZML and as VOIC, while "lonely" has no VOIC
        // entry behind it.
        host.add_file(0, "sound.rxa",
                      RxaBuilder()
                          .add("GMID", "Theme", bytes(40, 1))
                          .add("VOIC", "Blip", bytes(12, 100))
                          .add("ADLB", "theme", bytes(8, 50))
                          .add("oZML", "score", bytes(4, 0))
                          .add("VOIC", "score", bytes(6, 200))
                          .add("oZML", "lonely", bytes(4, 0))
                          .build());
        container = xres_Open_Resource("sound.rxa");
        ASSERT_NE(container, nullptr);
        // Taken after the container is open, so the handles it holds belong to the baseline and
        // only blocks made by the test itself count against it.
        baseline_handles = live_handles();
        recorder.install();
    }
    void TearDown() override
    {
        // Close removes records whatever their keep flags say, so a test may leave kept sounds
        // behind. The recorder is still installed here and receives the stops this sends.
        xsound_Close_Sound();
        EXPECT_EQ(xsound_Ask_Sound_List(), nullptr);
        // Must come before the resource module is destroyed, since the baseline includes the open
        // container.
        EXPECT_EQ(live_handles(), baseline_handles);
        recorder.uninstall();
        xres_Destroy_Resource_Module();
    }
    FakeHost host;
    SoundRecorder recorder;
    RavikResFile* container = nullptr;
    int baseline_handles = 0;
};

// Each load makes a new record, even for a name already loaded: "Blip" is loaded twice and is
// listed twice. The record's name is lower-cased while the resource lookup keeps its case.
TEST_F(XsoundTest, RecordsLoadFromTheirResources)
{
    struct Case {
        const char* what;
        RavikSound* (*load)();
        uint32_t type;
        const char* name;
        // Music loads give 1 and both digital loads give 2; xsound_Res_Sound_Data stores the
        // number it is passed, here 7 and 3.
        int32_t kind;
        std::vector<uint8_t> data;
    } cases[] = {
        {"music", [] { return xsound_Res_Music("Theme"); }, RAVIK_SOUND_TYPE_GMID, "theme", 1, bytes(40, 1)},
        {"digital", [] { return xsound_Res_Digital_Sound("Blip"); }, RAVIK_SOUND_TYPE_VOIC, "blip", 2, bytes(12, 100)},
        {"voice", [] { return xsound_Res_Digital_Voice("Blip"); }, RAVIK_SOUND_TYPE_VOIC, "blip", 2, bytes(12, 100)},
        {"any type", [] { return xsound_Res_Sound_Data(RAVIK_SOUND_TYPE_ADLB, "theme", 7); }, RAVIK_SOUND_TYPE_ADLB,
         "theme", 7, bytes(8, 50)},
        {"interactive music takes the voice data",
         [] { return xsound_Res_Sound_Data(RAVIK_SOUND_TYPE_OZML, "score", 3); }, RAVIK_SOUND_TYPE_OZML, "score", 3,
         bytes(6, 200)},
    };
    for (const Case& c : cases) {
        RavikSound* s = c.load();
        ASSERT_NE(s, nullptr) << c.what;
        // The new record is at the head of the list, so the final order is the reverse of the
        // table.
        EXPECT_EQ(xsound_Ask_Sound_List(), s) << c.what;
        // For interactive music the record keeps the oZML type although its bytes come from the
        // VOIC entry of the same name.
        EXPECT_EQ(s->type, c.type) << c.what;
        EXPECT_EQ(std::string(s->name, strnlen(s->name, 8)), c.name) << c.what;
        EXPECT_EQ(s->kind, c.kind) << c.what;
        // The discard flag marks the record as owner of its data, so freeing it frees the block
        // too.
        EXPECT_EQ(s->flags, RAVIK_SOUND_DISCARD_DATA) << c.what;
        EXPECT_EQ(s->volume, 128) << c.what;
        EXPECT_EQ(s->data_size, (int32_t)c.data.size()) << c.what;
        EXPECT_EQ(data_of(s), c.data) << c.what;
    }
    EXPECT_EQ(list_names(), (std::vector<std::string>{"score", "theme", "blip", "blip", "theme"}));
    // Loading sends nothing to the action function; only the playing calls and the frees do.
    EXPECT_TRUE(recorder.calls.empty());
}

// A load that finds no resource gives null and leaves neither a list entry nor a handle. The oZML
// cases need two entries, so "Blip" fails on the first lookup and "lonely" on the second.
TEST_F(XsoundTest, MissingResourcesMakeNoRecord)
{
    EXPECT_EQ(xsound_Res_Music("theme"), nullptr);  // resource names are matched exactly
    EXPECT_EQ(xsound_Res_Digital_Sound("Theme"), nullptr);
    EXPECT_EQ(xsound_Res_Sound_Data(RAVIK_SOUND_TYPE_OZML, "Blip", 3), nullptr);    // no oZML of that name
    EXPECT_EQ(xsound_Res_Sound_Data(RAVIK_SOUND_TYPE_OZML, "lonely", 3), nullptr);  // no voice data behind it
    EXPECT_EQ(xsound_Res_Music(nullptr), nullptr);
    EXPECT_EQ(xsound_Ask_Sound_List(), nullptr);
    EXPECT_EQ(live_handles(), baseline_handles);
}

// Covers the path where the lookup succeeds but reading the data fails, after the new record has
// been made. That record has to leave the list again, with the older one untouched.
TEST_F(XsoundTest, FailedDataLoadReleasesTheNewRecordWithoutAStop)
{
    RavikSound* kept = xsound_Res_Digital_Sound("Blip");
    ASSERT_NE(kept, nullptr);
    host.remove_file(0, "sound.rxa");  // the index is still known, the data can no longer be read
    EXPECT_EQ(xsound_Res_Music("Theme"), nullptr);
    EXPECT_EQ(xsound_Ask_Sound_List(), kept);
    EXPECT_EQ(kept->next, nullptr);
    // The dropped record never played, so neither a stop nor a music release, counted in
    // calls[25], may go out for it.
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(host.calls[25], 0);
}

// The ten playing calls differ in the code and arguments they pass on. Whatever the action
// function returns comes back to the caller unchanged, which the address of marker proves.
TEST_F(XsoundTest, EveryPlayingCallGoesToTheActionFunction)
{
    RavikSound* s = xsound_Alloc_Sound(0, 0, 0);
    xsound_Set_Sound_Name(s, RAVIK_SOUND_TYPE_VOIC, "Zap");
    int marker = 0;
    recorder.result = &marker;
    struct Case {
        // One signature for all rows; pause and resume act on all sounds and ignore the record, so
        // the recorder must see a null sound for them.
        void* (*call)(RavikSound*);
        int16_t code;
        bool with_sound;
        int32_t a, b;
    } cases[] = {
        {[](RavikSound*) { return xsound_Pause_Sounds(); }, 1, false, 0, 0},
        {[](RavikSound*) { return xsound_Resume_Sounds(); }, 2, false, 0, 0},
        {[](RavikSound* x) { return xsound_Start_Music(x); }, 3, true, 0, 0},
        {[](RavikSound* x) { return xsound_Start_SFX(x); }, 4, true, 0, 0},
        {[](RavikSound* x) { return xsound_Start_Speech(x); }, 5, true, 0, 0},
        {[](RavikSound* x) { return xsound_Stop_Sound(x); }, 6, true, 0, 0},
        {[](RavikSound* x) { return xsound_Set_Sound_Volume(x, 90); }, 7, true, 90, 0},
        {[](RavikSound* x) { return xsound_Set_Sound_Fade(x, -20, 300); }, 8, true, -20, 300},
        {[](RavikSound* x) { return xsound_Set_Sound_Pan(x, -64); }, 9, true, -64, 0},
        {[](RavikSound* x) { return xsound_Set_Sound_Pan_Fade(x, 64, -1); }, 10, true, 64, -1},
    };
    for (const Case& c : cases) {
        // Clearing empties the recorded calls but leaves result in place, since the next call
        // still has to give &marker.
        recorder.clear();
        EXPECT_EQ(c.call(s), &marker) << c.code;
        ASSERT_EQ(recorder.calls.size(), 1u) << c.code;
        EXPECT_EQ(recorder.calls[0].code, c.code);
        EXPECT_EQ(recorder.calls[0].sound, c.with_sound ? s : nullptr) << c.code;
        EXPECT_EQ(recorder.calls[0].a, c.a) << c.code;
        EXPECT_EQ(recorder.calls[0].b, c.b) << c.code;
    }
    recorder.clear();
    // Unlike xsound_Stop_Sound, this sends nothing to the action function.
    xsound_Stop_Ravik_Sound();
    EXPECT_TRUE(recorder.calls.empty());

    // Without an action function every playing call is a no-op giving null, and
    // freeing sends no stop.
    recorder.uninstall();
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(s), nullptr) << c.code;
    }
    xsound_Free_Sound(s);
    EXPECT_EQ(xsound_Ask_Sound_List(), nullptr);
    EXPECT_TRUE(recorder.calls.empty());
}

// Stored in the tests below as a recognisable non-null user function, to see whether a free or a
// reset clears the field.
void count_frames(RavikSound* sound, int32_t frame) { sound->volume = (int16_t)(sound->volume + frame); }

// A keep flag is spent by the first free, which clears it and leaves the record listed; a second
// free removes it. A keepable flag is not spent, so such a record stays until the module closes. A
// spared free also clears the user function unless the user keep flag is set.
TEST_F(XsoundTest, KeepSurvivesOneFreeAndKeepableEvery)
{
    struct Case {
        const char* what;
        uint16_t flags;
        int frees_survived;  // -1: survives any number of frees
        bool keeps_user;
    } cases[] = {
        {"plain", 0, 0, false},
        {"keep", RAVIK_SOUND_KEEP, 1, false},
        {"keep, user keep", RAVIK_SOUND_KEEP | RAVIK_SOUND_USER_KEEP, 1, true},
        {"keepable", RAVIK_SOUND_KEEPABLE, -1, false},
        {"keepable, user keep", RAVIK_SOUND_KEEPABLE | RAVIK_SOUND_USER_KEEP, -1, true},
    };
    for (const Case& c : cases) {
        recorder.clear();
        RavikSound* s = xsound_Alloc_Sound(0, 0, 0);
        xsound_Set_Sound_Name(s, RAVIK_SOUND_TYPE_VOIC, "k");
        s->flags = c.flags;
        s->user = count_frames;
        // Five frees stand for any number. A plain record gets 0, so the loop is skipped and the
        // single free below must remove it.
        int frees = (c.frees_survived < 0) ? 5 : c.frees_survived;
        for (int i = 0; i < frees; ++i) {
            xsound_Free_Sound(s);
            ASSERT_EQ(xsound_Ask_Sound_List(), s) << c.what;
            // Holds for both kinds of row: the keep flag was spent by this free, and the keepable
            // rows never had it.
            EXPECT_EQ(xsound_Is_Sound_Keep(s), 0) << c.what;
            EXPECT_EQ(s->user != nullptr, c.keeps_user) << c.what;
        }
        // A free that spares the record must not silence it, so no stop goes out yet.
        EXPECT_TRUE(recorder.calls.empty()) << c.what;
        if (c.frees_survived < 0) {
            // Freeing the whole list spares a keepable record too; only the close takes it.
            // Closing leaves the action function installed, as the next row still expects its
            // stop.
            xsound_Free_Sounds(xsound_Ask_Sound_List());
            EXPECT_EQ(xsound_Ask_Sound_List(), s) << c.what;
            xsound_Close_Sound();
        } else {
            xsound_Free_Sound(s);
        }
        EXPECT_EQ(xsound_Ask_Sound_List(), nullptr) << c.what;
        EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"stop k"})) << c.what;
    }
}

// Records are added at the front, so allocating c, b, a gives the list a, b, c. Freeing from b on
// leaves a alone, removes b with a stop, and only spends the keep of c.
TEST_F(XsoundTest, FreeSoundsTakesThatSoundAndEveryLaterOne)
{
    RavikSound* c = xsound_Alloc_Sound(0, 0, 0);
    RavikSound* b = xsound_Alloc_Sound(0, 0, 0);
    RavikSound* a = xsound_Alloc_Sound(0, 0, 0);
    xsound_Set_Sound_Name(a, RAVIK_SOUND_TYPE_VOIC, "a");
    xsound_Set_Sound_Name(b, RAVIK_SOUND_TYPE_VOIC, "b");
    xsound_Set_Sound_Name(c, RAVIK_SOUND_TYPE_VOIC, "c");
    xsound_Set_Sound_Keep(c);
    xsound_Free_Sounds(b);
    EXPECT_EQ(list_names(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"stop b"}));
    recorder.clear();
    // The second argument chooses whether a stop is sent; with 0 the record goes silently. Null
    // records are accepted by both free calls.
    xsound_Free_Playing_Sound(a, 0);
    xsound_Free_Playing_Sound(nullptr, 1);
    xsound_Free_Sound(nullptr);
    EXPECT_EQ(list_names(), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(recorder.calls.empty());
}

// The per-frame pass visits the records in list order and skips those without a user function. A
// sound asked to go from within that pass is only marked, so the list does not change while it is
// being walked.
TEST_F(XsoundTest, UserPassRunsInListOrderAndReleasedSoundsGoAfterwards)
{
    // The user function is a plain function pointer, so the lambda cannot capture and has to reach
    // a static. Being static it outlives a run, hence the clear.
    static std::vector<std::string> seen;
    seen.clear();
    auto user = [](RavikSound* s, int32_t frame) {
        seen.push_back(std::string(s->name, strnlen(s->name, 8)) + "@" + std::to_string(frame));
    };
    RavikSound* c = xsound_Alloc_Sound(0, 0, 0);
    RavikSound* b = xsound_Alloc_Sound(0, 0, 0);
    RavikSound* a = xsound_Alloc_Sound(0, 0, 0);
    xsound_Set_Sound_Name(a, RAVIK_SOUND_TYPE_VOIC, "a");
    xsound_Set_Sound_Name(b, RAVIK_SOUND_TYPE_VOIC, "b");
    xsound_Set_Sound_Name(c, RAVIK_SOUND_TYPE_VOIC, "c");
    xsound_Set_Sound_User_Function(a, user);
    xsound_Set_Sound_User_Function(c, user);
    // A lambda has no comparison of its own; the cast gives the pointer that was stored.
    EXPECT_EQ(xsound_Get_Sound_User_Function(a), (RavikSoundUserFn)user);
    EXPECT_EQ(xsound_Get_Sound_User_Function(b), nullptr);
    xsound_User_Sounds(17);
    EXPECT_EQ(seen, (std::vector<std::string>{"a@17", "c@17"}));

    xsound_Free_Sound_From_User(a);
    xsound_Free_Sound_From_User(c);
    // The mark and the keep meet on c: the first sweep spends the keep and leaves the mark, so the
    // second sweep takes c without being asked again.
    xsound_Set_Sound_Keep(c);
    EXPECT_EQ(list_names().size(), 3u);  // marking frees nothing
    xsound_Free_User_Sounds(xsound_Ask_Sound_List());
    EXPECT_EQ(list_names(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"stop a"}));
    xsound_Free_User_Sounds(xsound_Ask_Sound_List());  // c used up its keep
    EXPECT_EQ(list_names(), (std::vector<std::string>{"b"}));
}

// For music, freeing the owner hands the block to a remaining sharer by giving it the discard
// flag. The block goes when the last record using it is freed.
TEST_F(XsoundTest, SharedMusicPassesOwnershipAndFreesDataWithTheLastOwner)
{
    RavikSound* owner = xsound_Res_Music("Theme");
    ASSERT_NE(owner, nullptr);
    RavikSound* sharer = xsound_Alloc_Sound(0, 0, 0);
    xsound_Copy_Sound_Data(sharer, owner);
    RavikHandle data = owner->data;
    EXPECT_EQ(sharer->data, data);
    EXPECT_EQ(sharer->kind, 1);
    EXPECT_EQ(sharer->data_size, 40);
    // A copy starts as a sharer without the discard flag, since two owners would free the block
    // twice.
    EXPECT_EQ(xsound_Is_Discard_Sound_Data(sharer), 0);
    EXPECT_EQ(sharer->type, RAVIK_SOUND_TYPE_GMID);

    xsound_Free_Sound(owner);
    EXPECT_EQ(host.calls[25], 1);  // the host released the owner's music
    ASSERT_NE(xmemhdl_Lock_Handle(data), nullptr);
    // The block survived because the sharer owns it now, so the next free is the one that must end
    // it.
    EXPECT_NE(xsound_Is_Discard_Sound_Data(sharer), 0);
    xsound_Free_Sound(sharer);
    EXPECT_EQ(host.calls[25], 2);
    EXPECT_EQ(xmemhdl_Lock_Handle(data), nullptr);
    // Both stops carry the same name because the copy took over the name along with the data.
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"stop theme", "stop theme"}));
}

// Digital data is not handed on as music is: it is freed with its owner, and each sharer's handle
// and size are set to zero so that nothing points at the freed block.
TEST_F(XsoundTest, ASharerOfFreedDigitalDataForgetsTheHandle)
{
    RavikSound* owner = xsound_Res_Digital_Sound("Blip");
    ASSERT_NE(owner, nullptr);
    RavikSound* copy = xsound_Alloc_Sound(0, 0, 0);
    xsound_Copy_Sound_Data(copy, owner);
    RavikHandle data = owner->data;
    ASSERT_NE(data, 0);
    xsound_Free_Sound(owner);
    EXPECT_EQ(xmemhdl_Lock_Handle(data), nullptr);  // the data went with its owner
    EXPECT_EQ(copy->data, 0);
    EXPECT_EQ(copy->data_size, 0);
    // A later block under a fresh handle is never reached through the copy.
    RavikSound* other = xsound_Res_Digital_Sound("Blip");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(copy->data, other->data);
}

// Copying overwrites the destination's handle, so whatever it owned must first be freed or handed
// on, by the same rules as when a record is freed: digital data goes, music passes to a sharer.
TEST_F(XsoundTest, CopyingGivesUpTheDestinationsOwnData)
{
    // A digital destination that owns other data frees it; sharers of it forget it.
    RavikSound* source = xsound_Res_Music("Theme");
    RavikSound* dest = xsound_Res_Digital_Sound("Blip");
    RavikSound* dest_sharer = xsound_Alloc_Sound(0, 0, 0);
    xsound_Copy_Sound_Data(dest_sharer, dest);
    RavikHandle old = dest->data;
    xsound_Copy_Sound_Data(dest, source);
    EXPECT_EQ(xmemhdl_Lock_Handle(old), nullptr);
    EXPECT_EQ(dest_sharer->data, 0);
    EXPECT_EQ(dest->data, source->data);
    EXPECT_EQ(dest->kind, 1);
    EXPECT_EQ(dest->type, RAVIK_SOUND_TYPE_GMID);
    EXPECT_EQ(std::string(dest->name, strnlen(dest->name, 8)), "theme");
    // The destination ends up as a sharer while the source stays the owner, so the discard flag
    // must not come across with the other fields.
    EXPECT_EQ(xsound_Is_Discard_Sound_Data(dest), 0);
    EXPECT_NE(xsound_Is_Discard_Sound_Data(source), 0);

    // A music destination has its music released and hands its data to a sharer.
    int released = host.calls[25];
    RavikSound* music = xsound_Res_Music("Theme");
    RavikSound* music_sharer = xsound_Alloc_Sound(0, 0, 0);
    xsound_Copy_Sound_Data(music_sharer, music);
    RavikHandle music_data = music->data;
    RavikSound* voice = xsound_Res_Digital_Sound("Blip");
    xsound_Copy_Sound_Data(music, voice);
    EXPECT_EQ(host.calls[25], released + 1);
    EXPECT_NE(xmemhdl_Lock_Handle(music_data), nullptr);
    EXPECT_NE(xsound_Is_Discard_Sound_Data(music_sharer), 0);
    EXPECT_EQ(music->kind, 2);

    // An owner copied from a record that already shares its data keeps the data alive
    // by making the source the owner.
    RavikSound* first = xsound_Res_Digital_Sound("Blip");
    RavikSound* second = xsound_Alloc_Sound(0, 0, 0);
    xsound_Copy_Sound_Data(second, first);
    // Freeing the old data here would destroy the very block being copied, because both records
    // hold the same handle. Ownership moves to the source instead.
    xsound_Copy_Sound_Data(first, second);
    ASSERT_NE(xmemhdl_Lock_Handle(first->data), nullptr);
    EXPECT_EQ(first->data, second->data);
    EXPECT_NE(xsound_Is_Discard_Sound_Data(second), 0);
    EXPECT_EQ(xsound_Is_Discard_Sound_Data(first), 0);

    // Copying a record onto itself changes nothing.
    xsound_Copy_Sound_Data(first, first);
    EXPECT_EQ(first->data, second->data);
    // Giving up data through a copy sends no stop; the records stay in the list throughout.
    EXPECT_TRUE(recorder.calls.empty());
}

// Both the stored name and the searched one are lower-cased and compared on at most eight
// characters, together with the type. Two records named "eng" differ in type alone, and the newer
// one would win if type were ignored.
TEST_F(XsoundTest, FindMatchesLowerCasedNamesOnEightCharacters)
{
    RavikSound* a = xsound_Alloc_Sound(0, 0, 0);
    xsound_Set_Sound_Name(a, RAVIK_SOUND_TYPE_VOIC, "Engine01");
    RavikSound* b = xsound_Alloc_Sound(0, 0, 0);
    xsound_Set_Sound_Name(b, RAVIK_SOUND_TYPE_VOIC, "eng");
    // A record with an empty name is listed on purpose: searching for "" must still give null.
    RavikSound* empty = xsound_Alloc_Sound(0, 0, 0);
    xsound_Set_Sound_Name(empty, RAVIK_SOUND_TYPE_VOIC, "");
    RavikSound* music = xsound_Alloc_Sound(0, 0, 0);
    xsound_Set_Sound_Name(music, RAVIK_SOUND_TYPE_GMID, "eng");
    EXPECT_EQ(std::string(a->name, 8), "engine01");

    struct Case {
        const char* name;
        uint32_t type;
        RavikSound* expected;
    } cases[] = {
        {"engine01", RAVIK_SOUND_TYPE_VOIC, a}, {"ENGINE01", RAVIK_SOUND_TYPE_VOIC, a},
        {"engine01x", RAVIK_SOUND_TYPE_VOIC, a}, {"Eng", RAVIK_SOUND_TYPE_VOIC, b},
        {"eng", RAVIK_SOUND_TYPE_GMID, music},   {"engine", RAVIK_SOUND_TYPE_VOIC, nullptr},
        {"en", RAVIK_SOUND_TYPE_VOIC, nullptr},  {"", RAVIK_SOUND_TYPE_VOIC, nullptr},
        {nullptr, RAVIK_SOUND_TYPE_VOIC, nullptr}, {"eng", RAVIK_SOUND_TYPE_ADLB, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xsound_Find_Sound_Type(c.name, c.type), c.expected) << (c.name ? c.name : "(null)");
    }

    // The music type comes from the host; a host that names none means GMID.
    EXPECT_EQ(xsound_Find_Gmid("ENG"), music);
    // No record named "eng" has the ADLB type, so the same search fails once the host names that
    // type.
    host.music_type = RAVIK_SOUND_TYPE_ADLB;
    EXPECT_EQ(xsound_Find_Gmid("eng"), nullptr);
    RavikHost table = host.table();
    table.music_type = nullptr;
    ASSERT_TRUE(ravik_set_host(&table));
    EXPECT_EQ(xsound_Find_Gmid("eng"), music);
}

// The purge overrides both keep and keepable for music of either type, and leaves the voice with
// its keep flag unspent.
TEST_F(XsoundTest, PurgeOfMusicSparesOtherSounds)
{
    RavikSound* voice = xsound_Res_Digital_Sound("Blip");
    RavikSound* gmid = xsound_Res_Music("Theme");
    RavikSound* adlb = xsound_Res_Sound_Data(RAVIK_SOUND_TYPE_ADLB, "theme", 1);
    xsound_Set_Sound_Keep(voice);
    xsound_Set_Sound_Keep(gmid);
    xsound_Set_Sound_Keepable(adlb);
    xsound_PurgeGmidSounds();
    EXPECT_EQ(xsound_Ask_Sound_List(), voice);
    EXPECT_EQ(voice->next, nullptr);
    EXPECT_NE(xsound_Is_Sound_Keep(voice), 0);
    EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"stop theme", "stop theme"}));
}

// The record b starts in the middle of a, b, c. Init has to unlink it before putting it in front;
// linking it again without that would corrupt the list. The name is left alone while the other
// fields checked here go back to their defaults.
TEST_F(XsoundTest, InitResetsARecordAndNeverLinksItTwice)
{
    RavikSound* c = xsound_Alloc_Sound(0, 0, 0);
    RavikSound* b = xsound_Alloc_Sound(0, 8, 0);
    RavikSound* a = xsound_Alloc_Sound(0, 0, 0);
    xsound_Set_Sound_Name(a, RAVIK_SOUND_TYPE_VOIC, "a");
    xsound_Set_Sound_Name(b, RAVIK_SOUND_TYPE_VOIC, "b");
    xsound_Set_Sound_Name(c, RAVIK_SOUND_TYPE_VOIC, "c");
    // Sets flag bits at both ends of the word, including all those tried in FlagOperations, so a
    // partial clear would show.
    b->flags = 0xF00F;
    b->kind = 2;
    b->volume = 7;
    b->keep_word = 1;
    b->speech_word = 1;
    b->data_size = 99;
    b->user = count_frames;
    EXPECT_EQ(xsound_Init_Sound(b), b);
    EXPECT_EQ(list_names(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(b->flags, 0);
    EXPECT_EQ(b->kind, 0);
    EXPECT_EQ(b->volume, 128);
    EXPECT_EQ(b->keep_word, 0);
    EXPECT_EQ(b->speech_word, 0);
    EXPECT_EQ(b->data_size, 0);
    EXPECT_EQ(b->user, nullptr);
    EXPECT_EQ(xsound_Init_Sound(nullptr), nullptr);
}

// The arguments are the data handle, the number of extra bytes after the record, and the data
// size. The extra bytes start directly behind the record and are zeroed.
TEST_F(XsoundTest, AllocationFillsANewRecord)
{
    RavikHandle data = xmemhdl_Alloc_Clear_Handle(16, 0);
    RavikSound* s = xsound_Alloc_Sound(data, 32, 16);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->data, data);
    EXPECT_EQ(s->data_size, 16);
    EXPECT_EQ(s->kind, 0);
    EXPECT_EQ(s->volume, 128);
    EXPECT_EQ(s->flags, 0);
    EXPECT_EQ(s->type, 0u);
    const auto* extra = (const uint8_t*)(s + 1);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(extra[i], 0) << i;
    // The record owns what it is given as extras.
    s->extra_pointer = xmemptr_Alloc_System_Pointer(10);
    s->extra_handle = xmemhdl_Alloc_Handle(10, 0);
    // Without the discard flag the record would only borrow the 16-byte block, and the handle
    // check after the test would find it still alive.
    xsound_Discard_Sound_Data(s);
    // Too large for one system pointer: refused rather than handed out short.
    EXPECT_EQ(xsound_Alloc_Sound(0, 65536 - 72, 0), nullptr);
    EXPECT_NE(xsound_Alloc_Sound(0, 65535 - 72, 0), nullptr);
    EXPECT_TRUE(host.log_contains("sound record with 65464 extra bytes refused"));
}

// Each pair must change its own bit and no other, which is why the whole flag word is compared.
// Null records are ignored by the setters and give 0 from the tests.
TEST_F(XsoundTest, FlagOperations)
{
    RavikSound* s = xsound_Alloc_Sound(0, 0, 0);
    struct Case {
        void (*set)(RavikSound*);
        void (*clear)(RavikSound*);
        int (*test)(RavikSound*);
        uint16_t bit;
        // The first four tests return the bit itself, the two numbered flags return 1, so callers
        // should check for non-zero.
        int when_set;
    } cases[] = {
        {xsound_Discard_Sound_Data, xsound_Non_Discard_Sound_Data, xsound_Is_Discard_Sound_Data, 0x0002, 0x0002},
        {xsound_Set_Sound_User_Keep, xsound_Clear_Sound_User_Keep, xsound_Is_Sound_User_Keep, 0x0004, 0x0004},
        {xsound_Set_Sound_Keep, xsound_Clear_Sound_Keep, xsound_Is_Sound_Keep, 0x1000, 0x1000},
        {xsound_Set_Sound_Keepable, xsound_Clear_Sound_Keepable, xsound_Is_Sound_Keepable, 0x2000, 0x2000},
        {xsound_Set_Sound_Flag1, xsound_Clear_Sound_Flag1, xsound_Is_Sound_Flag1, 0x4000, 1},
        {xsound_Set_Sound_Flag2, xsound_Clear_Sound_Flag2, xsound_Is_Sound_Flag2, 0x8000, 1},
    };
    for (const Case& c : cases) {
        c.set(s);
        EXPECT_EQ(s->flags, c.bit);
        EXPECT_EQ(c.test(s), c.when_set);
        c.clear(s);
        EXPECT_EQ(s->flags, 0);
        EXPECT_EQ(c.test(s), 0);
        c.set(nullptr);
        c.clear(nullptr);
        EXPECT_EQ(c.test(nullptr), 0);
    }
}

// Reopening drops the action function, so the second pause gives null and the recorder still holds
// one call.
TEST_F(XsoundTest, OpenForgetsTheListAndTheFunction)
{
    xsound_Pause_Sounds();
    EXPECT_EQ(recorder.calls.size(), 1u);
    xsound_Open_Sound();
    EXPECT_EQ(xsound_Pause_Sounds(), nullptr);
    EXPECT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(xsound_Ask_Sound_List(), nullptr);
}

} // namespace
