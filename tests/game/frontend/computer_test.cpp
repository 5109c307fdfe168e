// The options computer: every preference click with its boundaries on both editions,
// the award list from pilot records, the backup record read from a pilot file, the
// closing decision (preferences written whole, the difficulty synced, the exit after a
// restore), and the computer task on a headless library with synthetic data: Escape is
// "done" without a question, quit asks first, modes need a pilot, a lost pilot gets no
// backup button, the service record leaves the pilot untouched, missing data is error 6.
#include "game/frontend/computer.h"

#include "game/frontend/foption.h"
#include "game/frontend/pilot.h"
#include "game/frontend/register.h"
#include "game/frontend/shell.h"
#include "game/frontend/ships.h"
#include "game/frontend/support/campaign_fixture.h"
#include "game/frontend/support/frontend_storage.h"
#include "game/frontend/support/pilot_builder.h"
#include "game/frontend/support/room_data.h"
#include "game/frontend/vek_frontend_globals.h"
#include "game/render/vek_flight_resolution.h"
#include "ravik/ravik_task.h"
#include "ravik/support/scene_rig.h"
#include "ravik/xdialog.h"
#include "ravik/xerror.h"
#include "ravik/xinpattr.h"
#include "ravik/xio.h"
#include "ravik/xsurface.h"
#include "services/vek_profile.h"
#include "services/vek_storage.h"
#include "support/rename_failure.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Indexed by the option words: three switches, three volumes, then the other settings. The same
// order is found in foption.cfg, two bytes to a word.
const int16_t kDefaults[VEK_OPT_WORDS] = {1, 1, 1, 14, 15, 16, 0, 1, 1, 1, 1};

Bytes record_bytes(const PilotRecord& r) { return VekTestPilot_Bytes(r); }

// Gives the computer tests their storage, library and pilot. Tests that run both editions call
// TearDown and SetUp by hand between passes, so those two must work more than once on the same
// object.
class ComputerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(storage.ok());
        VekTestCampaign_Reset();
        computer_Reset();
        VekProfile_SetFrontend(0);
        computer_Use_Layout(false);
    }
    void TearDown() override
    {
        // The tasks go first because they still use the dialogs and the library that are torn down
        // next. The global head pointer is cleared too, as it points into this object.
        ravik_task_clear_all();
        computer_Reset();
        rig_.reset();
        sHead_gbl = nullptr;
        // A test that leaves early through an ASSERT may not have switched the forced failure off
        // again.
        VekTestRename_Fail(false);
        VekTestCampaign_Reset();
        xerror_Clear_Ravik_Error();
        xerror_Clear_Ravik_Exit();
        xerror_Clear_Ravik_Escape();
        VekProfile_SetFrontend(0);
        num_loaded_pilots = 0;
        pilot_active = -1;
    }
    void pilot(const char* name, const PilotRecord& record)
    {
        // Makes a pilot current in memory only. Tests that need a pilot file put one into the
        // storage themselves.
        pilot_record = record;
        shipext_Set_Pilot_Name(name);
    }
    // The library with the computer's data, but for the container named `missing`.
    void library(bool vek98, const char* missing = nullptr)
    {
        // The rig comes before the surface selection and the files, since both work on the library
        // it sets up.
        rig_ = std::make_unique<SceneRig>(RoomData_RigOptions(vek98));
        ASSERT_TRUE(rig_->ok());
        VekProfile_SetFrontend(vek98 ? 1 : 0);
        // The rooms run on the 320x200 set until one of them selects its own.
        if (vek98) { ASSERT_TRUE(xsurface_Select_Surface_Set(RAVIK_SURFACE_VGA)); }
        computer_Use_Layout(vek98);
        std::string awards = vek98 ? "awardshr.rxa" : "awards.rxa";
        // The container named as missing is simply not added, so the computer meets the gap
        // through its usual loading path.
        if (!missing || std::string(missing) != "computer.rxa")
            rig_->host().add_file(0, "resource/computer.rxa", RoomData_Computer(vek98));
        if (!missing || std::string(missing) != awards)
            rig_->host().add_file(0, "resource/" + awards, RoomData_Awards(vek98));
        // Scene 110 is an ordinary room, not the registration, which matters for how the computer
        // closes after a restore.
        head.current_scene = 110;
        sHead_gbl = &head;
    }
    // Opens the computer: its task and the dialog above it.
    void open_computer()
    {
        ASSERT_NE(VekComputer_Begin(), nullptr);
        // The first step is what opens the dialog, so computer_Inputs can be read only after it.
        // It answers AGAIN even when data is missing.
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN) << "the first step";
    }
    // Steps the tasks (the clock moving when they wait) until cond holds.
    template <class F> bool step_until(F cond)
    {
        // The bound turns a hang into a failed test. The clock moves only when the tasks report
        // that they wait, so no step is skipped and no wait lasts forever.
        for (int i = 0; i < 5000; i++) {
            if (cond()) return true;
            if (ravik_task_depth() == 0) return false;
            if (ravik_task_step_once() == RAVIK_TASK_WAITING) rig_->ticks(1);
        }
        return cond();
    }
    // Steps the tasks until the computer's task has gone.
    void run_to_end()
    {
        (void)step_until([] { return ravik_task_depth() == 0; });
        // Checked on its own because step_until may also have given up after its 5000 rounds.
        EXPECT_EQ(ravik_task_depth(), 0);
    }
    static int dialogs()
    {
        int n = 0;
        // The count is 1 with the computer alone and 2 with a question above it.
        for (RavikInput* d = dialog_list_gbl; d; d = d->next) n++;
        return n;
    }
    // The library opens the question over the computer; the player answers it (1 yes,
    // 2 no) and the answer reaches the input that asked.
    void answer(int16_t a)
    {
        // The question is only requested by the click. It opens in a later step, so tasks must run
        // both before and after the answer.
        ASSERT_TRUE(xdialog_Is_Sub_Dialog_Pending());
        ASSERT_TRUE(step_until([] { return dialogs() == 2; })) << "the question opens";
        xdialog_Set_Dialog_Exit(a);
        // Waiting for the exit value to be 0 again keeps the answer apart from the computer's own
        // exit, which is read through the same function.
        ASSERT_TRUE(step_until([] { return dialogs() == 1 && xdialog_Get_Dialog_Exit() == 0; }));
    }
    void select(RavikInput* input)
    {
        ASSERT_NE(input, nullptr);
        // The selection is set before the callback runs, which together stand for a click. user()
        // below runs the callback alone, for an input that is already selected.
        xinpattr_Selected_Input(input);
        input->user(input, 5);
    }
    void user(RavikInput* input) { input->user(input, 6); }
    int16_t key(RavikInput* input, uint16_t k)
    {
        RavikRect r = input->frame;
        // The result is not 0 when the input took the key.
        return input->update(input, &r, &r, k, 0, 0, 0, 0);
    }
    Bytes prefs_file() const { return storage.get(VEK_STORAGE_USER, "foption.cfg"); }

    // Members are destroyed in reverse order, so the storage outlives the rig declared after it.
    VekFrontendStorage storage;
    std::unique_ptr<SceneRig> rig_;
    VekShellHead head{};
};

// ---- Preference and backup clicks ----

struct Click {
    const char* what;
    int16_t mode;
    int16_t x, y;
    int word;        // -1: nothing may change
    int16_t value;
    int on_word;     // a switch the click also sets (VEK98 gauges), or -1
    int16_t on_value;
};

// Plays each click on a page whose eleven words all hold 5 and compares every word, so a click
// that also touches a neighbouring setting fails too.
void run_clicks(bool vek98, const std::vector<Click>& clicks)
{
    computer_Use_Layout(vek98);
    for (const Click& c : clicks) {
        SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(c.x) + "," + std::to_string(c.y) +
                     (vek98 ? " vek98" : " vek95"));
        // A start that differs from every expected value.
        int16_t start[VEK_OPT_WORDS] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
        memcpy(options_gbl.word, start, sizeof start);
        computer_mode = c.mode;
        bool changed = computer_Page_Click(c.x, c.y);
        for (int w = 0; w < VEK_OPT_WORDS; w++) {
            // The clicked word gets its value, a linked switch its own, and the rest must still
            // hold 5. A VEK98 click at x 400 on the music gauge expects volume 1 and switch 1,
            // with nine words unchanged.
            int16_t want = w == c.word ? c.value : (w == c.on_word ? c.on_value : start[w]);
            EXPECT_EQ(options_gbl.word[w], want) << "word " << w;
        }
        // The return value must agree: a click outside every control reports no change.
        EXPECT_EQ(changed, c.word >= 0);
    }
}

// Probes both sides of each boundary; right edges are exclusive. The music switch splits at 143 +
// 50 / 2 = 168, so 167 is on and 168 off. On the gauge, x 240 gives (240 - 196) / 4 = 11, and x
// 264 would give 17 but is held at 16.
TEST_F(ComputerTest, Vek95PreferenceAndBackupClicks)
{
    run_clicks(false, {
        // Music switch (143..193): the left half is on.
        {"music on", 3, 143, 26, VEK_OPT_MUSIC_ON, 1, -1, 0},
        {"music on", 3, 167, 37, VEK_OPT_MUSIC_ON, 1, -1, 0},
        {"music off", 3, 168, 30, VEK_OPT_MUSIC_ON, 0, -1, 0},
        {"music off", 3, 192, 30, VEK_OPT_MUSIC_ON, 0, -1, 0},
        {"between switch and gauge", 3, 193, 30, -1, 0, -1, 0},
        {"music gauge at its left edge", 3, 196, 30, VEK_OPT_MUSIC_VOL, 0, -1, 0},
        {"between the rows", 3, 150, 38, -1, 0, -1, 0},
        {"above the first row", 3, 150, 25, -1, 0, -1, 0},
        {"effects switch", 3, 150, 41, VEK_OPT_SFX_ON, 1, -1, 0},
        {"voice switch", 3, 190, 67, VEK_OPT_VOICE_ON, 0, -1, 0},
        // Gauges (196..265): (x - 196) / 4, at most 16; the switch is left alone.
        {"music gauge 0", 3, 199, 30, VEK_OPT_MUSIC_VOL, 0, -1, 0},
        {"music gauge 1", 3, 200, 30, VEK_OPT_MUSIC_VOL, 1, -1, 0},
        {"effects gauge 8", 3, 231, 45, VEK_OPT_SFX_VOL, 8, -1, 0},
        {"effects gauge 15", 3, 259, 45, VEK_OPT_SFX_VOL, 15, -1, 0},
        {"voice gauge 16", 3, 260, 60, VEK_OPT_VOICE_VOL, 16, -1, 0},
        {"voice gauge capped", 3, 264, 60, VEK_OPT_VOICE_VOL, 16, -1, 0},
        {"speech texts on", 3, 239, 75, VEK_OPT_SHOW_TEXTS, 1, -1, 0},
        {"speech texts off", 3, 240, 75, VEK_OPT_SHOW_TEXTS, 0, -1, 0},
        {"transitions on", 3, 219, 90, VEK_OPT_TRANSITIONS, 1, -1, 0},
        {"transitions off", 3, 220, 90, VEK_OPT_TRANSITIONS, 0, -1, 0},
        // Difficulty (175..265, 90 wide): thirds.
        {"easy", 3, 175, 105, VEK_OPT_DIFFICULTY, 0, -1, 0},
        {"easy", 3, 204, 105, VEK_OPT_DIFFICULTY, 0, -1, 0},
        {"normal", 3, 205, 105, VEK_OPT_DIFFICULTY, 1, -1, 0},
        {"normal", 3, 234, 112, VEK_OPT_DIFFICULTY, 1, -1, 0},
        {"hard", 3, 235, 105, VEK_OPT_DIFFICULTY, 2, -1, 0},
        {"hard", 3, 264, 105, VEK_OPT_DIFFICULTY, 2, -1, 0},
        {"below the selector", 3, 240, 113, -1, 0, -1, 0},
        {"labels take nothing", 3, 100, 30, -1, 0, -1, 0},
        // The backup page's switches (215..265).
        {"backup on launch on", 2, 239, 30, VEK_OPT_BACKUP_PILOT, 1, -1, 0},
        {"backup on launch off", 2, 240, 30, VEK_OPT_BACKUP_PILOT, 0, -1, 0},
        {"restore after loss on", 2, 215, 42, VEK_OPT_RESTORE_PILOT, 1, -1, 0},
        {"restore after loss off", 2, 264, 53, VEK_OPT_RESTORE_PILOT, 0, -1, 0},
        {"the preferences' switch on the backup page", 2, 150, 30, -1, 0, -1, 0},
        {"the backup switch on the preferences page", 3, 240, 30, VEK_OPT_MUSIC_VOL, 11, -1, 0},
        {"awards page", 0, 150, 30, -1, 0, -1, 0},
        {"record page", 1, 240, 105, -1, 0, -1, 0},
    });
}

// The larger layout has the same rules with other numbers: x 529 gives (529 - 392) / 8 = 17, held
// at 16, and the difficulty thirds are 60 wide, starting at 350, 410 and 470. Here the gauge also
// drives its switch, off at volume 0 and on from 1.
TEST_F(ComputerTest, Vek98PreferenceClicksAndGaugesThatAlsoSwitch)
{
    run_clicks(true, {
        {"music on", 3, 335, 67, VEK_OPT_MUSIC_ON, 1, -1, 0},
        {"music off", 3, 336, 92, VEK_OPT_MUSIC_ON, 0, -1, 0},
        // Gauges (392..530): (x - 392) / 8, at most 16; the switch follows the volume.
        {"music gauge 0 switches off", 3, 399, 80, VEK_OPT_MUSIC_VOL, 0, VEK_OPT_MUSIC_ON, 0},
        {"music gauge 1 switches on", 3, 400, 80, VEK_OPT_MUSIC_VOL, 1, VEK_OPT_MUSIC_ON, 1},
        {"effects gauge 15", 3, 519, 110, VEK_OPT_SFX_VOL, 15, VEK_OPT_SFX_ON, 1},
        {"voice gauge 16", 3, 520, 140, VEK_OPT_VOICE_VOL, 16, VEK_OPT_VOICE_ON, 1},
        {"voice gauge capped", 3, 529, 140, VEK_OPT_VOICE_VOL, 16, VEK_OPT_VOICE_ON, 1},
        {"speech texts", 3, 311, 170, VEK_OPT_SHOW_TEXTS, 1, -1, 0},
        {"speech texts", 3, 312, 170, VEK_OPT_SHOW_TEXTS, 0, -1, 0},
        {"transitions", 3, 484, 170, VEK_OPT_TRANSITIONS, 1, -1, 0},
        {"transitions", 3, 485, 170, VEK_OPT_TRANSITIONS, 0, -1, 0},
        // Difficulty (350..530, 180 wide).
        {"easy", 3, 409, 200, VEK_OPT_DIFFICULTY, 0, -1, 0},
        {"normal", 3, 410, 200, VEK_OPT_DIFFICULTY, 1, -1, 0},
        {"normal", 3, 469, 200, VEK_OPT_DIFFICULTY, 1, -1, 0},
        {"hard", 3, 470, 216, VEK_OPT_DIFFICULTY, 2, -1, 0},
        {"below", 3, 470, 217, -1, 0, -1, 0},
        {"backup on launch", 2, 479, 80, VEK_OPT_BACKUP_PILOT, 1, -1, 0},
        {"backup on launch", 2, 480, 80, VEK_OPT_BACKUP_PILOT, 0, -1, 0},
        {"restore after loss", 2, 430, 133, VEK_OPT_RESTORE_PILOT, 1, -1, 0},
    });
}

TEST_F(ComputerTest, AClickThatChangesNothingReportsNothing)
{
    computer_mode = COMPUTER_MODE_PREFS;
    memcpy(options_gbl.word, kDefaults, sizeof kDefaults);
    // The click lands on the switch, but the result tells whether a value changed and not whether
    // a control was hit.
    EXPECT_FALSE(computer_Page_Click(150, 30)) << "music already on";
    EXPECT_TRUE(computer_Page_Click(190, 30));
    EXPECT_FALSE(computer_Page_Click(190, 30));
}

// Every pixel of both pages on both editions: whatever a click sets stays within its
// word's range (switches 0 or 1, volumes 0 to 16, difficulty 0 to 2).
TEST_F(ComputerTest, NoClickLeavesAWordOutOfItsRange)
{
    // The upper limit of each word, in word order: the 16s are the volumes and the 2 is the
    // difficulty.
    const int16_t kMax[VEK_OPT_WORDS] = {1, 1, 1, 16, 16, 16, 1, 1, 2, 1, 1};
    for (bool vek98 : {false, true}) {
        computer_Use_Layout(vek98);
        const ComputerLayout* L = computer_Layout();
        // Records the highest value reached per word and edition, since a page that ignored every
        // click would pass the range checks alone.
        int seen_max[VEK_OPT_WORDS] = {};
        for (int16_t mode : {COMPUTER_MODE_BACKUP, COMPUTER_MODE_PREFS}) {
            computer_mode = mode;
            for (int16_t y = 0; y < L->height; y++) {
                for (int16_t x = 0; x < L->width; x++) {
                    // -1 marks a word as untouched, because no click sets it. It is restored
                    // before every pixel so that one click cannot hide behind another.
                    for (int w = 0; w < VEK_OPT_WORDS; w++) options_gbl.word[w] = -1;
                    (void)computer_Page_Click(x, y);
                    for (int w = 0; w < VEK_OPT_WORDS; w++) {
                        int16_t v = options_gbl.word[w];
                        if (v == -1) continue;
                        ASSERT_GE(v, 0) << "word " << w << " at " << x << "," << y;
                        ASSERT_LE(v, kMax[w]) << "word " << w << " at " << x << "," << y;
                        if (v > seen_max[w]) seen_max[w] = v;
                    }
                }
            }
        }
        // Every word must reach its top on both editions, which also shows that the two pages
        // together reach all eleven words.
        for (int w = 0; w < VEK_OPT_WORDS; w++) EXPECT_EQ(seen_max[w], kMax[w]) << "word " << w << " reaches its top";
    }
}

// ---- Award list ----

TEST_F(ComputerTest, AwardListFromThePilotRecord)
{
    PilotRecord& p = pilot_record;
    // Fills the flags from the last one down, so the count must take in all eight places and not
    // stop at the first gap.
    auto done = [&](int slot, int n) {
        for (int m = 0; m < n; m++) p.combat_done[slot][7 - m] = 1;
    };
    done(2, 3);   // grade 1
    done(5, 1);   // no page
    done(7, 2);   // grade 0
    done(9, 4);   // grade 2
    done(11, 8);  // still grade 2
    p.battle_status[3] = VEK_BATTLE_COMPLETE;
    p.battle_status[4] = VEK_BATTLE_IN_PROGRESS;  // nothing counted: no page
    p.battle_status[7] = VEK_BATTLE_IN_PROGRESS;
    // 0x0B has three bits set, which gives status 3 for battle 7; the bonus 0x06 has two and gives
    // 2.
    p.battle_missions_done[7] = 0x0B;
    p.battle_bonus_done[7] = 0x06;
    // Battle 19 has no other progress: one bonus bit alone is enough to earn it a page, with
    // status 0.
    p.battle_bonus_done[19] = 0x80;
    computer_Init_Computer_Medal();
    // Page 0 is the overview, then come craft pages of type 1 and battle pages of type 2, each in
    // rising order of id. A craft needs two flights done, and its grade is the number of flights
    // less 2, held at 2: three flights give 1, eight give 2.
    const int16_t type[] = {0, 1, 1, 1, 1, 2, 2, 2};
    const int16_t id[] = {0, 2, 7, 9, 11, 3, 7, 19};
    const int16_t status[] = {0, 1, 0, 2, 2, 0, 3, 0};
    const int16_t bonus[] = {0, 0, 0, 0, 0, 0, 2, 1};
    ASSERT_EQ(pilot_medal_num_pages, 8);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pilot_medal_type[i], type[i]);
        EXPECT_EQ(pilot_medal_id[i], id[i]);
        EXPECT_EQ(pilot_medal_status[i], status[i]);
        EXPECT_EQ(pilot_medal_bonus_status[i], bonus[i]);
    }
    EXPECT_EQ(pilot_medal_page, 0);
}

TEST_F(ComputerTest, AwardListHoldsAtMostThirtyThreePages)
{
    // Two flights are the least that earn a craft its page, so every craft and every battle
    // contributes one.
    for (int s = 0; s < VEK_PILOT_CRAFT_SLOTS; s++) pilot_record.combat_done[s][0] = pilot_record.combat_done[s][1] = 1;
    for (int b = 0; b < VEK_PILOT_BATTLES; b++) pilot_record.battle_status[b] = VEK_BATTLE_COMPLETE;
    computer_Init_Computer_Medal();
    EXPECT_EQ(pilot_medal_num_pages, COMPUTER_MAX_MEDAL_PAGES);
    // Index 32 is the last of the 33 pages, so the list ends with battle 19 and nothing was cut
    // off before it.
    EXPECT_EQ(pilot_medal_id[32], 19);
    // An empty record must bring the count back down, so the list is rebuilt and not added to.
    pilot_record = PilotRecord{};
    computer_Init_Computer_Medal();
    EXPECT_EQ(pilot_medal_num_pages, 1) << "the overview alone";
}

// ---- Backup record ----

TEST_F(ComputerTest, BackupRankAndScoreComeFromTheFileBehindTheCurrentRecord)
{
    PilotRecord current = VekTestPilot_Distinct(1), backup = VekTestPilot_Distinct(9);
    // Values that the current record does not supply: reading the wrong half of the file would
    // show at once. The score is negative and needs more than 16 bits.
    backup.rank = 4;
    backup.score = -123456789;
    storage.put(VEK_STORAGE_USER, "ACE.qrd", VekTestPilot_File(current, backup));
    pilot("ACE", current);
    computer_Read_Backup_Record();
    EXPECT_EQ(backup_pilot_rank, 4);
    EXPECT_EQ(backup_pilot_points, -123456789);

    Bytes shortfile = VekTestPilot_File(current, backup);
    // Ends the file three bytes into the score. Neither value is then used, so rank and points
    // both become 0 instead of a partly read number.
    shortfile.resize(COMPUTER_BACKUP_SCORE_OFFSET + 3);
    storage.put(VEK_STORAGE_USER, "ACE.qrd", shortfile);
    computer_Read_Backup_Record();
    EXPECT_EQ(backup_pilot_rank, 0) << "a file without the whole score";
    EXPECT_EQ(backup_pilot_points, 0);

    // The whole file is back, so the zeros that follow are due to the pilot's name and not to the
    // file.
    storage.put(VEK_STORAGE_USER, "ACE.qrd", VekTestPilot_File(current, backup));
    shipext_Set_Pilot_Name("");
    computer_Read_Backup_Record();
    EXPECT_EQ(backup_pilot_points, 0) << "no pilot";
    shipext_Set_Pilot_Name("NOBODY");
    computer_Read_Backup_Record();
    EXPECT_EQ(backup_pilot_points, 0) << "no file";
}

// ---- Closing ----

TEST_F(ComputerTest, DoneWritesThePreferencesWholeAndSetsTheFlightResolution)
{
    const struct {
        int32_t res;
        uint16_t mode;
    } cases[] = {{0, 19}, {1, 257}, {2, 1234}};
    // Resolution 0 selects mode 19 and 1 selects 257. With 2 the mode set beforehand, 1234, has to
    // survive.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.res);
        memcpy(options_gbl.word, kDefaults, sizeof kDefaults);
        options_gbl.word[VEK_OPT_SFX_VOL] = 9;
        f_res = c.res;
        flightResolution = 1234;
        // -1 stands for no exit. Closing with done hands it back unchanged, so the room below
        // continues.
        xerror_Set_Ravik_Exit(-1);
        EXPECT_EQ(computer_Close_Exit(2), -1) << "the room goes on";
        Bytes file = prefs_file();
        ASSERT_EQ(file.size(), 26u);
        // Options take two bytes each from the start of the file, so the effects volume, word 4,
        // is at byte 8. After the eleven options, the resolution is at byte 22.
        EXPECT_EQ(file[8], 9);
        EXPECT_EQ(file[22], (uint8_t)c.res);
        EXPECT_EQ(flightResolution, c.mode) << "only 0 and 1 choose a mode";
    }
}

TEST_F(ComputerTest, QuitGivesTheEscapeValueAndWritesNothing)
{
    xerror_Set_Ravik_Escape(77);
    // Only 2 counts as done. Both other values return the escape value and skip the saving.
    EXPECT_EQ(computer_Close_Exit(1), 77);
    EXPECT_EQ(computer_Close_Exit(0), 77);
    EXPECT_FALSE(storage.has(VEK_STORAGE_USER, "foption.cfg"));
}

TEST_F(ComputerTest, AFailedPreferencesWriteKeepsTheOldFileAndIsLogged)
{
    Bytes old(26, 3);
    storage.put(VEK_STORAGE_USER, "foption.cfg", old);
    options_gbl.word[VEK_OPT_MUSIC_VOL] = 2;
    // Files are replaced by a rename, so failing it simulates a write that breaks off at the last
    // step.
    VekTestRename_Fail(true);
    VekTestLogCapture log;
    (void)computer_Close_Exit(2);
    VekTestRename_Fail(false);
    // The old content must be there whole, not cut or mixed with the new, and the temporary file
    // must be removed as well.
    EXPECT_EQ(prefs_file(), old);
    EXPECT_FALSE(storage.leftTemporary(VEK_STORAGE_USER));
    EXPECT_TRUE(log.contains("could not write foption.cfg"));
}

TEST_F(ComputerTest, DoneSavesTheDifficultyIntoThePilotOnlyWhenItChanged)
{
    PilotRecord p = VekTestPilot_New(1);
    storage.put(VEK_STORAGE_USER, "ACE.qrd", VekTestPilot_File(p, p));
    pilot("ACE", p);
    // Equal to the difficulty the pilot was created with, so the first close has nothing to sync.
    options_gbl.word[VEK_OPT_DIFFICULTY] = 1;
    (void)computer_Close_Exit(2);
    EXPECT_EQ(storage.get(VEK_STORAGE_USER, "ACE.qrd"), VekTestPilot_File(p, p)) << "unchanged: not saved";
    options_gbl.word[VEK_OPT_DIFFICULTY] = 2;
    (void)computer_Close_Exit(2);
    EXPECT_EQ(pilot_record.difficulty, 2);
    Bytes file = storage.get(VEK_STORAGE_USER, "ACE.qrd");
    ASSERT_EQ(file.size(), (size_t)VEK_PILOT_FILE_BYTES);
    // Difficulty is byte 3 of each half. The backup is synced too, so a later restore brings no
    // older setting back.
    EXPECT_EQ(file[3], 2) << "the current half";
    EXPECT_EQ(file[VEK_PILOT_DISK_BYTES + 3], 2) << "and the backup's difficulty byte";

    // A save that cannot be completed keeps the whole old pilot file.
    options_gbl.word[VEK_OPT_DIFFICULTY] = 0;
    VekTestRename_Fail(true);
    (void)computer_Close_Exit(2);
    VekTestRename_Fail(false);
    // The file still holds difficulty 2 from the save before, although 0 was chosen.
    EXPECT_EQ(storage.get(VEK_STORAGE_USER, "ACE.qrd"), file);
    EXPECT_FALSE(storage.leftTemporary(VEK_STORAGE_USER));
}

TEST_F(ComputerTest, AfterARestoreDoneLeavesForTheConcourseExceptAtRegistration)
{
    const struct {
        int16_t scene;
        int16_t exit;
        bool revived;
    } cases[] = {{110, 110, false}, {160, 110, false}, {99, 110, false}, {100, -1, true}, {101, -1, true}, {102, 110, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        head.current_scene = c.scene;
        sHead_gbl = &head;
        num_loaded_pilots = 1;
        pilot_active = 0;
        // The registration list keeps its own copy of the status, so it has to be updated apart
        // from the pilot record.
        strcpy(register_fast_pilot_record[0].name, "ACE");
        register_fast_pilot_record[0].status = 2;
        xerror_Set_Ravik_Exit(-1);
        restore_pilot = 1;
        EXPECT_EQ(computer_Close_Exit(2), c.exit);
        EXPECT_EQ(register_fast_pilot_record[0].status, c.revived ? 0 : 2);
        // Closing again without the restore mark shows that the mark alone causes the change of
        // room.
        restore_pilot = 0;
        EXPECT_EQ(computer_Close_Exit(2), -1) << "without a restore the room goes on";
    }
}

// ---- The computer task ----

TEST_F(ComputerTest, OpensOnThePreferencesAndEscapeIsDoneWithoutAQuestion)
{
    for (bool vek98 : {false, true}) {
        SCOPED_TRACE(vek98 ? "vek98" : "vek95");
        library(vek98);
        // A file of zeros, so the content checked at the end must have been written by this run.
        storage.put(VEK_STORAGE_USER, "foption.cfg", Bytes(26, 0));
        open_computer();
        EXPECT_EQ(ravik_task_depth(), 2) << "the computer and its dialog";
        EXPECT_EQ(computer_mode, COMPUTER_MODE_PREFS);
        EXPECT_EQ(computer_display, 1);
        if (vek98) { EXPECT_EQ(xsurface_Get_Surface_Set(), RAVIK_SURFACE_SVGA); }
        const ComputerInputs* in = computer_Inputs();
        ASSERT_NE(in->screen, nullptr);
        EXPECT_TRUE(xinpattr_Is_Input_Visible(in->options)) << "the settings button on the preferences page";
        EXPECT_FALSE(xinpattr_Is_Input_Visible(in->next_info));
        EXPECT_FALSE(xinpattr_Is_Input_Visible(in->backup));

        // The answer differs by edition: VEK98 takes any key on this page, VEK95 leaves an
        // unrelated key for others.
        EXPECT_EQ(key(in->screen, 'a'), vek98 ? 1 : 0) << "other keys: taken only on the VEK98 preferences page";
        EXPECT_EQ(key(in->screen, XIO_KEY_ESCAPE), 1);
        // Escape does not close anything itself. It selects the done button, whose callback then
        // has to run twice: the first call turns the display off, the second ends the dialog with
        // 2.
        EXPECT_TRUE(xinpattr_Is_Input_Selected(in->done));
        user(in->done);
        EXPECT_FALSE(xdialog_Is_Sub_Dialog_Pending()) << "no question";
        EXPECT_EQ(computer_display, 0);
        user(in->done);
        EXPECT_EQ(xdialog_Get_Dialog_Exit(), 2);
        run_to_end();
        EXPECT_EQ(xerror_Get_Ravik_Exit(), -1) << "back to the room";
        // The option words in little-endian order, 1 1 1 14 15 16 0 1 1 1 1, followed by the
        // resolution 1 and a last word of 0.
        EXPECT_EQ(prefs_file(), Bytes({1, 0, 1, 0, 1, 0, 14, 0, 15, 0, 16, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0}));
        if (vek98) { EXPECT_EQ(xsurface_Get_Surface_Set(), RAVIK_SURFACE_VGA) << "the room's set again"; }
        EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_NONE);
        // Starts the second edition from a fresh state, as googletest would only do between tests.
        TearDown();
        SetUp();
    }
}

TEST_F(ComputerTest, QuitAsksFirstAndLeavesWithTheEscapeValue)
{
    library(true);
    open_computer();
    const ComputerInputs* in = computer_Inputs();
    // The click leaves the display on, because the outcome depends on the answer. No returns to
    // the open computer, and a second click can ask again.
    select(in->quit);
    EXPECT_EQ(computer_display, 1) << "a question first";
    answer(2);
    EXPECT_EQ(computer_display, 1) << "no";
    EXPECT_EQ(ravik_task_depth(), 2) << "still open";
    select(in->quit);
    answer(1);
    EXPECT_EQ(computer_display, 0) << "yes";
    // Set only now, after the computer opened, and still in time: the value is read when the task
    // ends.
    xerror_Set_Ravik_Escape(0);
    run_to_end();
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 0) << "the escape value";
    // Quitting saves no preferences, so the file is never created.
    EXPECT_FALSE(storage.has(VEK_STORAGE_USER, "foption.cfg"));
}

TEST_F(ComputerTest, ConfirmationKeysOnlyOnVek98)
{
    for (bool vek98 : {false, true}) {
        SCOPED_TRACE(vek98 ? "vek98" : "vek95");
        computer_Use_Layout(vek98);
        library(vek98);
        RavikInput* box = computer_Build_Exit(209);
        ASSERT_NE(box, nullptr);
        RavikInput* yes = nullptr;
        RavikInput* no = nullptr;
        // The conditional yields one of the two pointers itself, and the assignment goes to that
        // one: the child with id 1 becomes yes, the other no.
        for (RavikInput* c = box->child; c; c = c->next) (c->id == 1 ? yes : no) = c;
        ASSERT_NE(yes, nullptr);
        ASSERT_NE(no, nullptr);
        // 13 is Enter, 121 is y and 110 is n. Space and Escape, 32 and 27, belong to neither
        // button.
        for (uint16_t k : {13, 121, 193, 110, 32, 27}) {
            // Both selections are cleared before each key, since one left from the key before
            // would look like a result.
            xinpattr_Non_Selected_Input(yes);
            xinpattr_Non_Selected_Input(no);
            int16_t took_yes = key(yes, k), took_no = key(no, k);
            bool want_yes = vek98 && (k == 13 || k == 121 || k == 193), want_no = vek98 && k == 110;
            EXPECT_EQ(took_yes != 0, want_yes) << k;
            EXPECT_EQ(took_no != 0, want_no) << k;
            EXPECT_EQ(xinpattr_Is_Input_Selected(yes) != 0, want_yes) << k;
            EXPECT_EQ(xinpattr_Is_Input_Selected(no) != 0, want_no) << k;
        }
        // The box was built outside any dialog, so the test frees it, and does so before TearDown
        // takes the library away.
        xinput_Free_Inputs(box);
        TearDown();
        SetUp();
    }
}

TEST_F(ComputerTest, ModesZeroToTwoNeedAPilot)
{
    library(false);
    open_computer();
    for (int16_t k : {0, 1, 2}) {
        // A refused mode must also leave the current page as it is.
        EXPECT_FALSE(computer_Select_Mode(k)) << k;
        EXPECT_EQ(computer_mode, COMPUTER_MODE_PREFS);
    }
    EXPECT_TRUE(computer_Select_Mode(3));
    // The pilot becomes current while the computer is already open, so the condition is checked at
    // each selection and not once at the start.
    pilot("ACE", VekTestPilot_New());
    for (int16_t k : {0, 1, 2, 3}) {
        EXPECT_TRUE(computer_Select_Mode(k)) << k;
        EXPECT_EQ(computer_mode, k);
    }
}

TEST_F(ComputerTest, ALostPilotGetsNoBackupButton)
{
    for (uint8_t status : {0, 1, 2}) {
        SCOPED_TRACE(status);
        library(false);
        PilotRecord p = VekTestPilot_New();
        p.status = status;
        pilot("ACE", p);
        open_computer();
        const ComputerInputs* in = computer_Inputs();
        ASSERT_TRUE(computer_Select_Mode(COMPUTER_MODE_BACKUP));
        // Only status 0 may make a backup, because saving a lost pilot would overwrite the copy
        // that can bring the pilot back. Restoring stays possible in every status.
        EXPECT_EQ(xinpattr_Is_Input_Visible(in->backup) != 0, status == 0);
        EXPECT_TRUE(xinpattr_Is_Input_Visible(in->restore));
        EXPECT_FALSE(xinpattr_Is_Input_Visible(in->options)) << "the settings button goes with the preferences";
        ASSERT_TRUE(computer_Select_Mode(COMPUTER_MODE_PREFS));
        EXPECT_FALSE(xinpattr_Is_Input_Visible(in->backup));
        EXPECT_FALSE(xinpattr_Is_Input_Visible(in->restore));
        TearDown();
        SetUp();
    }
}

TEST_F(ComputerTest, RestoreAfterYesCopiesTheBackupAndMarksTheRestore)
{
    library(false);
    PilotRecord current = VekTestPilot_New(), backup = VekTestPilot_New();
    current.status = 2;
    backup.score = 4321;
    // Three flights in slot 2 are found in the backup only, so the craft page expected later
    // proves that the award list was built from the restored record.
    backup.combat_done[2][0] = backup.combat_done[2][1] = backup.combat_done[2][2] = 1;
    storage.put(VEK_STORAGE_USER, "ACE.qrd", VekTestPilot_File(current, backup));
    pilot("ACE", current);
    open_computer();
    // The backup's score was read while the computer opened, before any page was chosen.
    EXPECT_EQ(backup_pilot_points, 4321);
    const ComputerInputs* in = computer_Inputs();
    ASSERT_TRUE(computer_Select_Mode(COMPUTER_MODE_BACKUP));
    // Answered with no first: neither the record nor the restore mark may change before the player
    // agrees.
    select(in->restore);
    answer(2);
    EXPECT_EQ(restore_pilot, 0) << "no";
    EXPECT_EQ(pilot_record.score, 0);
    select(in->restore);
    answer(1);
    EXPECT_EQ(restore_pilot, 1);
    EXPECT_EQ(pilot_record.score, 4321);
    EXPECT_TRUE(xinpattr_Is_Input_Visible(in->backup)) << "the restored pilot is alive";
    ASSERT_EQ(pilot_medal_num_pages, 2) << "the award list is rebuilt";
    // After the overview comes one craft page, with grade 3 - 2 = 1.
    EXPECT_EQ(pilot_medal_type[1], 1);
    EXPECT_EQ(pilot_medal_status[1], 1);
    // Two callbacks again: the first turns the display off, the second closes the dialog. The
    // restore mark then sends the player from scene 110 to 110 instead of back into the room.
    select(in->done);
    user(in->done);
    run_to_end();
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 110);
}

TEST_F(ComputerTest, TheServiceRecordLeavesThePilotByteIdentical)
{
    for (bool vek98 : {false, true}) {
        SCOPED_TRACE(vek98 ? "vek98" : "vek95");
        library(vek98);
        PilotRecord p = VekTestPilot_New();
        // More hits than shots, so the page has to cope with a ratio above one without correcting
        // the record it reads.
        p.warheads_fired = 3;
        p.warheads_hit = 5;
        p.shots_fired = 7;
        p.shots_hit = 9;
        p.train_best_score[0] = 100;
        p.battle_status[0] = VEK_BATTLE_IN_PROGRESS;
        p.battle_best_score[0][0] = 10;
        p.battle_best_score[0][1] = 20;
        // Spreads the kills over types 0, 5, up to 55 with counts 1 to 12, so twelve lines are
        // needed with gaps between them.
        for (int t = 0; t < 12; t++) p.kills_by_type[t * 5] = (uint16_t)(t + 1);
        pilot("ACE", p);
        Bytes before = record_bytes(pilot_record);
        EXPECT_EQ(computer_Count_Info_Pages(), vek98 ? 4 : 5) << "12 craft types: 11 lines a page on VEK95, 14 on VEK98";
        // Dropping one type leaves eleven lines, which fit a single page on both editions. The
        // kill is put back below so that the record matches the bytes taken before.
        pilot_record.kills_by_type[55] = 0;
        EXPECT_EQ(computer_Count_Info_Pages(), 4) << "11 fit one page";
        pilot_record.kills_by_type[55] = 12;
        open_computer();
        ASSERT_TRUE(computer_Select_Mode(COMPUTER_MODE_RECORD));
        const ComputerInputs* in = computer_Inputs();
        // Every pass draws a page and then moves on, so all pages are drawn at least once. Six
        // moves end on page 6 - 5 = 1 with five pages and on 6 - 4 = 2 with four.
        for (int page = 0; page < 6; page++) {
            RavikRect r = in->screen->frame;
            computer_idraw_Computer(in->screen, &r, &r, 1);
            select(in->next_info);
        }
        EXPECT_EQ(pilot_info_num_pages, vek98 ? 4 : 5);
        EXPECT_EQ(pilot_info_page, vek98 ? 2 : 1) << "six steps wrap around";
        // Compares the record's file form, which covers what would be saved, after all the
        // drawing.
        EXPECT_EQ(record_bytes(pilot_record), before);
        TearDown();
        SetUp();
    }
}

TEST_F(ComputerTest, MissingDataEndsTheComputerWithErrorSixAndItsName)
{
    const struct {
        bool vek98;
        const char* missing;
    } cases[] = {{false, "computer.rxa"}, {false, "awards.rxa"}, {true, "awardshr.rxa"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        library(c.vek98, c.missing);
        // A recognisable file of zeros, so a save on the failing path would be noticed.
        storage.put(VEK_STORAGE_USER, "foption.cfg", Bytes(26, 0));
        VekTestLogCapture log;
        open_computer();
        // Only the computer's own task is left. It still has to run to its end, which is where the
        // error is checked.
        EXPECT_EQ(ravik_task_depth(), 1) << "no dialog";
        run_to_end();
        EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_RESOURCE);
        EXPECT_TRUE(log.contains(std::string("[COMPUTER] missing frontend resource: ") + c.missing));
        EXPECT_EQ(prefs_file(), Bytes(26, 0)) << "nothing saved";
        TearDown();
        SetUp();
    }
}

} // namespace
