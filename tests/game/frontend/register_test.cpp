// The registration desk and its pilot panel on a live frontend: the list built from
// the pilot files (unreadable and foreign names left out), typing a name, selecting
// and paging, the door, deleting a pilot through the dialog, the greeting, and the
// panel's counter, load and drawing.
#include "game/frontend/register.h"

#include "game/frontend/foption.h"
#include "game/frontend/input_words.h"
#include "game/frontend/pilot.h"
#include "game/frontend/support/frontend_harness.h"
#include "game/frontend/support/room_data.h"
#include "game/frontend/support/room_walk.h"
#include "ravik/xcanvas.h"
#include "ravik/xdialog.h"
#include "ravik/xerror.h"
#include "ravik/xinpattr.h"
#include "ravik/xio.h"
#include "ravik/xview.h"
#include "ravik/support/fake_host.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// One desk per test or per case: files go in through `pilot` or `session.write`, then `start`
// opens the room, because the list is built from what is on disk at that moment. `tmp` is declared
// before `session` because the session's constructor takes a path from it; members are destroyed
// in reverse order, so the folder also outlives the session.
struct Desk {
    VekTempDir tmp;
    FrontendSession session;
    bool vek98;
    explicit Desk(bool v98 = false) : session(v98, tmp.at("desk")), vek98(v98) {}
    // The pilot record is global and would carry over into the next test. The destructor body runs
    // before the members are destroyed, so the session still exists during the reset.
    ~Desk() { VekPilot_Reset(); }
    // The defaults matter to callers: the delete test compares a file written with them against
    // rank 2 and score 1234. A failing ASSERT leaves only this helper, while the calling test runs
    // on.
    void pilot(const std::string& name, uint8_t status = 0, uint8_t rank = 2, int32_t score = 1234)
    {
        ASSERT_TRUE(session.write("user/" + name + ".qrd", RoomData_PilotFile(status, rank, score)));
    }
    bool user_file(const std::string& name) const
    {
        return std::filesystem::exists(std::filesystem::path(session.store()) / "user" / name);
    }
    // Starts the desk and runs until its list is open.
    bool start(int16_t scene = 100)
    {
        if (!session.start(scene)) return false;
        // The room sets its input pointers as it opens, so the wait needs both the name input and
        // a view time of at least 1 before a test may touch them. The extra frame runs only if
        // that wait succeeded.
        return session.tick_until([] { return register_room.pilot_name_input && xview_Get_View_Time() >= 1; }) &&
               RoomWalk_Frames(session, 1);
    }
    std::string name() const { return register_Name_Text() ? register_Name_Text() : "<none>"; }
    void type(const std::string& keys)
    {
        for (char k : keys) RoomWalk_Key(session, (uint8_t)k);
    }
    // The list row of valid index i on the shown page.
    void click_row(int16_t row)
    {
        // The row counts from the top of the shown page, not from the start of the list. Rows are
        // 13 pixels apart on vek98 and 7 on vek95, and the click lands just inside the row: row 3
        // gives y = 247 + 39 + 2 = 288 on vek98 and 102 + 21 + 1 = 124 on vek95.
        if (vek98) {
            RoomWalk_Click(session, 180, (int16_t)(247 + row * 13 + 2));
        } else {
            RoomWalk_Click(session, 90, (int16_t)(102 + row * 7 + 1));
        }
    }
    void click_delete() { vek98 ? RoomWalk_Click(session, 358, 465) : RoomWalk_Click(session, 174, 193); }
    void click_door() { vek98 ? RoomWalk_Click(session, 550, 270) : RoomWalk_Click(session, 280, 115); }
    // Runs until the delete dialog is up.
    bool dialog_up()
    {
        return session.tick_until([] { return xdialog_Is_Active_Dialog(); }, 400);
    }
};

// The number is padded to two digits so that name order equals number order. Without the zero, P10
// would sort before P2 and the tests could not use the index as the expected list position.
std::string numbered(const char* prefix, int i)
{
    char name[16];
    snprintf(name, sizeof(name), "%s%02d", prefix, i);
    return name;
}

TEST(RegisterDesk, PilotFilesMakeTheListAndUnreadableOrForeignOnesAreLeftOut)
{
    // The extras count as loaded but not as pilots: 13 good files plus 3 extras give 16 loaded and
    // 13 pilots. A vek95 page holds 10 rows and a vek98 page 12, so 10 and 12 pilots still fit one
    // page while 13 need two. An empty list still has one page.
    const struct {
        bool vek98;
        int files;      // good pilot files
        bool extras;    // a truncated file, an over-long name and a name with "!"
        int16_t loaded, pilots, pages;
    } cases[] = {
        {false, 0, false, 0, 0, 1},   {false, 3, false, 3, 3, 1},  {false, 13, true, 16, 13, 2},
        {false, 10, true, 13, 10, 1}, {true, 12, true, 15, 12, 1}, {true, 13, false, 13, 13, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + (c.vek98 ? " vek98" : " vek95"));
        Desk d(c.vek98);
        for (int i = 0; i < c.files; i++) d.pilot(numbered("P", i));
        if (c.extras) {
            // Each extra breaks one rule only: the file is one byte too short, the name has 17
            // characters where 16 are allowed, or it holds a refused character. All three names
            // sort before "P00", so valid index 0 is right only if the lookup skips them.
            std::vector<uint8_t> cut = RoomData_PilotFile(0, 1, 5);
            cut.resize(VEK_PILOT_DISK_BYTES - 1);
            ASSERT_TRUE(d.session.write("user/CUT.qrd", cut));
            d.pilot("ABCDEFGHIJKLMNOPQ");
            d.pilot("BAD!");
        }
        ASSERT_TRUE(d.start());
        EXPECT_EQ(num_loaded_pilots, c.loaded);
        EXPECT_EQ(num_pilots, c.pilots);
        EXPECT_EQ(num_pages, c.pages);
        EXPECT_EQ(pilot_active, -1);
        EXPECT_EQ(d.name(), "");
        for (int16_t i = 0; i < num_pilots; i++) {
            ASSERT_NE(register_Valid_Record(i), nullptr);
            EXPECT_EQ(std::string(register_Valid_Record(i)->name), numbered("P", i)) << "the valid ones in order";
            EXPECT_EQ(std::string(register_Pilot_File_Name(i)), numbered("P", i));
        }
        // The first index past the valid pilots must give null, even when more records than that
        // were loaded.
        EXPECT_EQ(register_Valid_Record(num_pilots), nullptr);
        EXPECT_FALSE(xinpattr_Is_Input_Visible(register_room.pilot_delete));
    }
}

TEST(RegisterDesk, TypingUpperCasesStopsAtTheLimitRefusesOthersAndResetsTheDifficulty)
{
    for (bool vek98 : {false, true}) {
        SCOPED_TRACE(vek98 ? "vek98" : "vek95");
        Desk d(vek98);
        ASSERT_TRUE(d.start());
        // Both copies of the difficulty start at 2, so the value 1 after typing can only come from
        // the reset.
        options_gbl.word[VEK_OPT_DIFFICULTY] = 2;
        pilot_record.difficulty = 2;
        d.type("ab");
        EXPECT_EQ(d.name(), "AB");
        EXPECT_EQ(options_gbl.word[VEK_OPT_DIFFICULTY], 1);
        EXPECT_EQ(pilot_record.difficulty, 1);
        EXPECT_EQ(d.session.host().mouse_x, vek98 ? 536 : 280) << "each key puts the pointer over the door";
        EXPECT_EQ(d.session.host().mouse_y, vek98 ? 274 : 115);
        // The option goes back to 2 first; otherwise the 1 left by the accepted keys would hide a
        // reset made by a refused one.
        options_gbl.word[VEK_OPT_DIFFICULTY] = 2;
        d.type("! ");
        EXPECT_EQ(d.name(), "AB");
        EXPECT_EQ(options_gbl.word[VEK_OPT_DIFFICULTY], 2) << "a refused key changes nothing";
        // With the two characters already there, these 16 keys make 18. The field keeps 16 on
        // vek98 and 8 on vek95, and the surplus keys are dropped without disturbing what is there.
        d.type("_-9zyxwvutsrqpon");
        EXPECT_EQ(d.name(), vek98 ? "AB_-9ZYXWVUTSRQP" : "AB_-9ZYX");
        // Backspace (8) and Delete both take the last character off, so the pair shortens the name
        // by two: from 16 to 14 on vek98 and from 8 to 6 on vek95.
        RoomWalk_Key(d.session, 8);
        RoomWalk_Key(d.session, XIO_KEY_DELETE);
        EXPECT_EQ(d.name(), vek98 ? "AB_-9ZYXWVUTSR" : "AB_-9Z");
        EXPECT_EQ(VekInput_Word1(register_room.pilot_info), 2) << "typing starts the panel";
    }
}

TEST(RegisterDesk, ATypedListedNameSelectsAndPagesAndOneMoreCharacterDeselects)
{
    Desk d;
    for (int i = 0; i < 13; i++) d.pilot(numbered("P", i));
    ASSERT_TRUE(d.start());
    // The name is compared in upper case and as a whole. Index 11 with ten rows a page lies on
    // page 11 / 10 = 1, whose first row is index 10; `pilot_active` holds the list index, not the
    // row.
    d.type("p11");
    EXPECT_EQ(pilot_active, 11);
    EXPECT_EQ(cur_page, 1);
    EXPECT_EQ(pilot_offset, 10);
    ASSERT_TRUE(RoomWalk_Frames(d.session, 1));
    EXPECT_TRUE(xinpattr_Is_Input_Visible(register_room.pilot_delete));
    EXPECT_STREQ(shell_pilot.name, "P11");
    // "P111" matches no pilot, so the selection and the delete button must go. Taking the
    // character off again makes the name match once more, which shows that the lookup runs on
    // deletions too.
    d.type("1");
    EXPECT_EQ(pilot_active, -1);
    EXPECT_FALSE(xinpattr_Is_Input_Visible(register_room.pilot_delete));
    RoomWalk_Key(d.session, 8);
    EXPECT_EQ(pilot_active, 11);
}

TEST(RegisterDesk, ClickingTheListSelectsThatPilotAndTheNextPageButtonWraps)
{
    Desk d;
    for (int i = 0; i < 12; i++) d.pilot(numbered("P", i));
    ASSERT_TRUE(d.start());
    d.click_row(3);
    EXPECT_EQ(d.name(), "P03");
    EXPECT_EQ(pilot_active, 3);
    RoomWalk_Click(d.session, 120, 193);  // next page
    EXPECT_EQ(cur_page, 1);
    EXPECT_EQ(pilot_offset, 10);
    // Row 1 of the second page is index 10 + 1 = 11. Row 5 would be index 15, past the twelve
    // pilots, and must leave the name as it is.
    d.click_row(1);
    EXPECT_EQ(d.name(), "P11");
    d.click_row(5);  // no record there
    EXPECT_EQ(d.name(), "P11");
    RoomWalk_Click(d.session, 120, 193);
    EXPECT_EQ(cur_page, 0) << "from the last page to the first";
    RoomWalk_Click(d.session, 80, 193);  // previous page
    EXPECT_EQ(cur_page, 1) << "from the first page to the last";
}

TEST(RegisterDesk, ALostPilotIsListedInColourFourAndTheDoorRefusesIt)
{
    Desk d;
    d.pilot("ALIVE");
    d.pilot("LOST", 1);
    ASSERT_TRUE(d.start());
    // Looks for one pixel of the colour in the text area of a row, x 77 to 126 and six lines high.
    // Row 1 covers y 111 to 116, so a neighbouring row, 7 lines away, cannot answer for it.
    auto row_has = [&](int16_t row, int colour) {
        for (int y = 102 + 2 + row * 7; y < 102 + 2 + row * 7 + 6; y++)
            for (int x = 77; x < 127; x++)
                if (d.session.pixel(x, y) == colour) return true;
        return false;
    };
    // ALIVE sorts before LOST, so row 0 is the pilot with status 0 and row 1 the one with status
    // 1.
    EXPECT_TRUE(row_has(0, 15));
    EXPECT_FALSE(row_has(0, 4));
    EXPECT_TRUE(row_has(1, 4));
    d.click_row(1);
    EXPECT_EQ(d.name(), "LOST");
    EXPECT_TRUE(row_has(1, 14)) << "the selection in colour 14";
    RoomWalk_SpySounds();
    d.click_door();
    (void)RoomWalk_Frames(d.session, 3);
    EXPECT_TRUE(RoomWalk_ScenesAfter(d.session, 100).empty()) << "the desk stays";
    EXPECT_FALSE(xactor_Is_Actor_Visible(register_room.reg_door)) << "the door never opened";
    EXPECT_GT(register_room.reg_troop->state, 0) << "the trooper reacted";
    EXPECT_TRUE(d.user_file("LOST.qrd"));
}

// The door takes only a name a pilot file may carry: with the empty name, ".", "..", a
// control character or DEL in the name field (typing cannot put them there; the door
// does not rely on it) the trooper turns the player back as for no name, and no file is
// made. A dot inside and the full sixteen characters walk through and make the pilot.
TEST(RegisterDesk, TheDoorRefusesANameNoPilotFileMayCarryAsItRefusesNoName)
{
    const struct {
        const char* label;
        const char* name;
        bool leaves;
    } cases[] = {
        {"empty", "", false},           {"current folder", ".", false}, {"parent folder", "..", false},
        {"control character", "ACE\x01", false}, {"tab", "A\tB", false},  {"DEL", "ACE\x7f", false},
        {"a dot inside", "A.B", true},  {"sixteen characters", "ABCDEFGHIJKLMNOP", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Desk d;
        ASSERT_TRUE(d.start(101));
        // The name is written straight into the field's buffer, bounded by its size. Even the
        // allowed sixteen-character name has to go in this way, because typing on vek95 stops at
        // eight.
        snprintf(register_Name_Text(), REGISTER_NAME_BYTES, "%s", c.name);
        d.click_door();
        (void)RoomWalk_Frames(d.session, 3);
        std::vector<std::string> files;
        // With an error code the iterator does not throw if the folder is missing; it starts at
        // its end, and `files` stays empty. No pilot file is written beforehand here, so the
        // folder cannot be taken for granted.
        std::error_code none;
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(d.session.store()) / "user", none))
            if (e.is_regular_file()) files.push_back(e.path().filename().string());
        // An accepted name must leave exactly one file, named after the pilot, and become the
        // current pilot. A refused one must change neither the scene, the folder nor the current
        // name.
        if (c.leaves) {
            EXPECT_EQ(RoomWalk_ScenesAfter(d.session, 101), std::vector<std::string>{"scene 110"});
            EXPECT_EQ(files, std::vector<std::string>{std::string(c.name) + ".qrd"});
            EXPECT_STREQ(pilot_name, c.name);
        } else {
            ASSERT_TRUE(RoomWalk_ScenesAfter(d.session, 101).empty()) << "the desk stays";
            EXPECT_FALSE(xactor_Is_Actor_Visible(register_room.reg_door)) << "the door never opened";
            EXPECT_GT(register_room.reg_troop->state, 0) << "the trooper reacted";
            EXPECT_EQ(files, std::vector<std::string>{}) << "no pilot file";
            EXPECT_STREQ(pilot_name, "");
        }
    }
}

TEST(RegisterDesk, AListedPilotLeavesThroughTheDoorWithoutANewFile)
{
    Desk d;
    d.pilot("ACE", 0, 3, 777);
    ASSERT_TRUE(d.start(101));
    d.click_row(0);
    // The same arguments as for the file written above give the same bytes, so the comparison at
    // the end shows whether leaving changed the file's content.
    std::vector<uint8_t> before = RoomData_PilotFile(0, 3, 777);
    d.click_door();
    (void)RoomWalk_Frames(d.session, 2);
    EXPECT_EQ(RoomWalk_ScenesAfter(d.session, 101), std::vector<std::string>{"scene 110"});
    EXPECT_STREQ(pilot_name, "ACE");
    // Rank 3 and score 777 differ from the helper's defaults, so they show that the record came
    // from this file.
    EXPECT_EQ(pilot_record.rank, 3);
    EXPECT_EQ(pilot_record.score, 777);
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(d.session.store()) / "user"))
        if (e.path().extension() == ".qrd") files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"ACE.qrd"});
    std::string bytes = d.tmp.read("desk/store/user/ACE.qrd");
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), before) << "loaded, not written";
}

// A folder of more pilot files than the list holds: PILOT001 to PILOT400, the list
// (sorted by name) stops at PILOT384. The last one's file is `last`.
void pilots_past_the_list(Desk& d, const std::vector<uint8_t>& last)
{
    // Three digits keep name order equal to number order, and the eight characters just fit what
    // can be typed on vek95. PILOT385 to PILOT399 fall off the list as well; PILOT400 gets its own
    // content so that the callers can test a whole, lost or short file.
    for (int i = 1; i < 400; i++) {
        char name[16];
        snprintf(name, sizeof(name), "PILOT%03d", i);
        ASSERT_TRUE(d.session.write("user/" + std::string(name) + ".qrd", RoomData_PilotFile(0, 3, 555)));
    }
    ASSERT_TRUE(d.session.write("user/PILOT400.qrd", last));
}

// Gives the file as raw bytes, so that it can be compared directly with what RoomData_PilotFile
// returns.
std::vector<uint8_t> user_bytes(const Desk& d, const std::string& name)
{
    const std::string bytes = d.tmp.read("desk/store/user/" + name);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Each matching entry adds 1, as the comparison's bool converts to a number. Other files in the
// folder do not count.
size_t pilot_files(const Desk& d)
{
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(d.session.store()) / "user"))
        n += e.path().extension() == ".qrd";
    return n;
}

// A typed name the list does not hold (the list stops at its size) is looked for
// itself: a pilot who may sign in is loaded, never written over; a lost pilot is
// refused as a listed one is; a file that cannot be read is refused and left as it is.
TEST(RegisterDesk, APilotPastTheListIsLoadedOrRefusedNeverWrittenOver)
{
    std::vector<uint8_t> cut = RoomData_PilotFile(0, 3, 555);
    cut.resize(VEK_PILOT_DISK_BYTES - 1);
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        bool leaves;
    } cases[] = {
        {"a pilot", RoomData_PilotFile(0, 3, 555), true},
        {"a captured pilot", RoomData_PilotFile(1, 3, 555), false},
        {"a killed pilot", RoomData_PilotFile(2, 3, 555), false},
        {"a short file", cut, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Desk d;
        pilots_past_the_list(d, c.file);
        // A failed ASSERT inside the helper ends only the helper. Without this check the case
        // would go on with an incomplete folder.
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(d.start(101));
        ASSERT_EQ(num_loaded_pilots, REGISTER_MAX_PILOTS);
        // Numbering starts at 1, so the last list index, 383, holds PILOT384. The two asserts
        // prove that PILOT400 really is outside the list before the test relies on it.
        ASSERT_EQ(std::string(register_Valid_Record(REGISTER_MAX_PILOTS - 1)->name), "PILOT384");
        d.type("pilot400");
        ASSERT_EQ(d.name(), "PILOT400");
        EXPECT_EQ(pilot_active, -1) << "not listed";
        ASSERT_TRUE(RoomWalk_Frames(d.session, 3));
        // The size tells whole files from the short one, which has no rank or score to load. A
        // lost pilot is still shown in the panel, although the door refuses it.
        if (c.file.size() == VEK_PILOT_FILE_BYTES) {
            EXPECT_EQ(pilot_record.score, 555) << "the panel shows the pilot of the file";
            EXPECT_EQ(pilot_record.rank, 3);
        }
        d.click_door();
        (void)RoomWalk_Frames(d.session, 3);
        // The bytes and the count are checked whatever the outcome: neither walking out nor being
        // refused may rewrite PILOT400 or add another file to the 400.
        EXPECT_EQ(user_bytes(d, "PILOT400.qrd"), c.file) << "the file is left as it was";
        EXPECT_EQ(pilot_files(d), 400u);
        if (c.leaves) {
            EXPECT_EQ(RoomWalk_ScenesAfter(d.session, 101), std::vector<std::string>{"scene 110"});
            EXPECT_STREQ(pilot_name, "PILOT400");
            EXPECT_EQ(pilot_record.score, 555);
            EXPECT_EQ(pilot_record.rank, 3);
        } else {
            EXPECT_TRUE(RoomWalk_ScenesAfter(d.session, 101).empty()) << "the desk stays";
            EXPECT_FALSE(xactor_Is_Actor_Visible(register_room.reg_door)) << "the door never opened";
            EXPECT_GT(register_room.reg_troop->state, 0) << "the trooper reacted";
        }
    }
}

// Back at the desk, the current pilot past the list stays current with its name in the
// field (not the name of a pilot chosen on an earlier visit), and walks out again.
TEST(RegisterDesk, TheCurrentPilotPastTheListStaysCurrentOnTheNextVisit)
{
    // `shell_pilot` is global, and the test puts a name into it. The guard clears it on every way
    // out, a failed ASSERT included; being declared before the desk, it runs after the desk is
    // gone.
    struct Forget {
        ~Forget() { memset(&shell_pilot, 0, sizeof(shell_pilot)); }
    } forget;
    Desk d;
    pilots_past_the_list(d, RoomData_PilotFile(0, 3, 555));
    // The session is started directly instead of through `Desk::start`, because both names have to
    // be set after the start but before the wait for the open list. PILOT001 is listed and
    // PILOT400 is not, so a desk that preferred the older choice would show the wrong name.
    ASSERT_TRUE(d.session.start(101));
    shipext_Set_Pilot_Name("PILOT400");
    snprintf(shell_pilot.name, sizeof(shell_pilot.name), "PILOT001");
    ASSERT_TRUE(d.session.tick_until([] { return register_room.pilot_name_input && xview_Get_View_Time() >= 1; }));
    ASSERT_TRUE(RoomWalk_Frames(d.session, 3));
    EXPECT_EQ(d.name(), "PILOT400");
    EXPECT_STREQ(pilot_name, "PILOT400");
    EXPECT_EQ(pilot_record.score, 555) << "the panel loaded it";
    d.click_door();
    (void)RoomWalk_Frames(d.session, 3);
    EXPECT_EQ(RoomWalk_ScenesAfter(d.session, 101), std::vector<std::string>{"scene 110"});
    EXPECT_STREQ(pilot_name, "PILOT400");
    // Both files are checked, because saving under either the current or the older name would be
    // wrong.
    EXPECT_EQ(user_bytes(d, "PILOT400.qrd"), RoomData_PilotFile(0, 3, 555));
    EXPECT_EQ(user_bytes(d, "PILOT001.qrd"), RoomData_PilotFile(0, 3, 555));
}

TEST(RegisterDesk, AClickMapsTheRowPastAnUnreadableFileToTheRightPilot)
{
    Desk d;
    d.pilot("A01");
    std::vector<uint8_t> cut = RoomData_PilotFile(0, 1, 5);
    cut.resize(100);
    ASSERT_TRUE(d.session.write("user/B02.qrd", cut));
    d.pilot("C03");
    ASSERT_TRUE(d.start());
    ASSERT_EQ(num_loaded_pilots, 3);
    ASSERT_EQ(num_pilots, 2);
    // The loaded records are A01, B02 and C03, but only A01 and C03 have rows. Row 1 must
    // therefore mean the second valid pilot; used as an index into the loaded records it would hit
    // B02.
    d.click_row(1);
    EXPECT_EQ(d.name(), "C03");
    ASSERT_TRUE(RoomWalk_Frames(d.session, 2));
    EXPECT_STREQ(pilot_name, "C03") << "the panel loaded the pilot of that row";
}

// Selects the pilot in row 0, asks to delete it and ends the dialog with `result`.
void delete_with(Desk& d, int16_t result)
{
    // Row 0 is that of the shown page, so the caller's page decides which pilot is deleted. The
    // button appears only with a selection, hence the frame and the visibility check before the
    // click.
    d.click_row(0);
    ASSERT_TRUE(RoomWalk_Frames(d.session, 1));
    ASSERT_TRUE(xinpattr_Is_Input_Visible(register_room.pilot_delete));
    d.click_delete();
    ASSERT_TRUE(d.dialog_up());
    // The callers use 1 to confirm, 2 to refuse and 0 for a dialog that ends without an answer.
    // The last frame gives the desk time to act on the result.
    if (result == 0) {
        // The library stops running: the dialog ends with 0 and so does the view.
        xerror_Set_Ravik_Exit(110);
    } else {
        xdialog_Set_Dialog_Exit(result);
    }
    (void)d.session.tick_until([] { return !xdialog_Is_Active_Dialog(); }, 400);
    (void)RoomWalk_Frames(d.session, 1);
}

TEST(RegisterDesk, ConfirmingADeleteRemovesTheFileAndClampsThePage)
{
    Desk d;
    for (int i = 0; i < 11; i++) d.pilot(numbered("P", i));
    ASSERT_TRUE(d.start());
    RoomWalk_Click(d.session, 120, 193);  // page 2 holds only P10
    ASSERT_EQ(cur_page, 1);
    // The dialog is confirmed for P10, index 10. Ten pilots remain and fit one page, so page 1 no
    // longer exists and the desk must fall back to page 0 with offset 0.
    delete_with(d, 1);
    EXPECT_FALSE(d.user_file("P10.qrd"));
    EXPECT_TRUE(d.user_file("P09.qrd"));
    EXPECT_EQ(num_pilots, 10);
    EXPECT_EQ(num_pages, 1);
    EXPECT_EQ(cur_page, 0);
    EXPECT_EQ(pilot_offset, 0);
    EXPECT_EQ(pilot_active, -1);
    EXPECT_EQ(register_Valid_Record(10), nullptr);
    EXPECT_TRUE(xio_Is_Key_Buttons()) << "key buttons stay on for the whole view";
}

TEST(RegisterDesk, RefusingOrALibraryEndedDeleteDialogKeepsEverything)
{
    for (int16_t result : {2, 0}) {
        SCOPED_TRACE(result);
        Desk d;
        d.pilot("KEEP", 1);
        d.pilot("OTHER");
        ASSERT_TRUE(d.start());
        delete_with(d, result);
        EXPECT_TRUE(d.user_file("KEEP.qrd"));
        // Only after a refusal is the desk still running, so only then are the list and the
        // selection checked. With result 0 the view has ended and the file alone is the evidence.
        if (result == 2) {
            EXPECT_EQ(num_pilots, 2);
            EXPECT_EQ(pilot_active, 0);
            ASSERT_NE(register_Valid_Record(0), nullptr);
            EXPECT_EQ(register_Valid_Record(0)->status, 1) << "nothing revived";
        }
        std::vector<uint8_t> bytes;
        {
            FILE* f = fopen((std::filesystem::path(d.session.store()) / "user" / "KEEP.qrd").c_str(), "rb");
            ASSERT_NE(f, nullptr);
            // The buffer is one byte larger than a pilot file and then shrinks to what was read. A
            // file that had grown would fill the extra byte and fail the comparison instead of
            // being cut to a matching length.
            bytes.resize(VEK_PILOT_FILE_BYTES + 1);
            bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
            fclose(f);
        }
        EXPECT_EQ(bytes, RoomData_PilotFile(1, 2, 1234)) << "the file is untouched";
    }
}

TEST(RegisterDesk, TheGreetingPlaysOnFrame18OfTheFirstArrivalOnly)
{
    // Scene 100 is the first arrival and 101 a return, so the same frames must give one greeting
    // in the first case and silence in the second.
    for (int16_t scene : {100, 101}) {
        SCOPED_TRACE(scene);
        Desk d;
        ASSERT_TRUE(d.session.start(scene));
        // The spy goes in right after the start, before the wait, so that a greeting played too
        // early would be caught by the first check.
        RoomWalk_SpySounds();
        ASSERT_TRUE(d.session.tick_until([] { return xview_Get_View_Time() >= 18; }));
        EXPECT_TRUE(RoomWalk_TakeSounds().empty()) << "nothing before frame 18";
        ASSERT_TRUE(RoomWalk_Frames(d.session, 2));
        std::vector<std::string> sounds = RoomWalk_TakeSounds();
        if (scene == 100) {
            EXPECT_EQ(sounds, std::vector<std::string>{"speech reg1"});
        } else {
            EXPECT_TRUE(sounds.empty());
        }
    }
}

// ---- The pilot panel ----

TEST(RegisterPanel, TheCounterRestartsStopsAt256AndPlaysOneSoundPerStart)
{
    Desk d;
    d.pilot("ACE");
    ASSERT_TRUE(d.start());
    RavikInput* panel = register_room.pilot_info;
    RoomWalk_SpySounds();
    // The first word is the panel's state (0 off, 1 start, 2 running) and the second the counter
    // n. Calling the handler directly moves n by exactly one step a call, without depending on
    // frames.
    VekInput_SetWords(panel, 0, 0);
    register_iuser_Pilot_Info(panel, 0);
    EXPECT_EQ(panel->data, 0) << "off: nothing";
    // The 77 stands for a count left from an earlier run. The first call turns (1, 77) into (2,
    // 0), the second makes n 1 in silence, and the third makes it 2 and plays the sound.
    VekInput_SetWords(panel, 1, 77);
    register_iuser_Pilot_Info(panel, 0);
    EXPECT_EQ(VekInput_Word1(panel), 2);
    EXPECT_EQ(VekInput_Word2(panel), 0) << "a start resets n";
    register_iuser_Pilot_Info(panel, 0);
    EXPECT_TRUE(RoomWalk_TakeSounds().empty());
    register_iuser_Pilot_Info(panel, 0);
    EXPECT_EQ(VekInput_Word2(panel), 2);
    EXPECT_EQ(RoomWalk_TakeSounds(), std::vector<std::string>{"log-on-c 64"});
    // From 2, 300 more steps would reach 302, but n stays at 256. Starting again from 255 below
    // checks the last single step onto that limit.
    for (int i = 0; i < 300; i++) register_iuser_Pilot_Info(panel, 0);
    EXPECT_EQ(VekInput_Word2(panel), 256);
    EXPECT_TRUE(RoomWalk_TakeSounds().empty()) << "one sound per start";
    VekInput_SetWords(panel, 2, 255);
    register_iuser_Pilot_Info(panel, 0);
    EXPECT_EQ(VekInput_Word2(panel), 256);
}

TEST(RegisterPanel, TextNumbersFromTheRecordStayInTheirGroups)
{
    // Each text number is the group's first number plus the value, held at the group's last: rank
    // 1 to 7, difficulty 29 to 31, status 10 to 12. Rank 6 gives 7, and so do 7 and 255; without
    // the limit rank 7 would give 8, outside its group.
    const struct {
        uint8_t rank, difficulty, status;
        int16_t rank_text, difficulty_text, status_text;
    } cases[] = {
        {0, 0, 0, 1, 29, 10}, {6, 2, 2, 7, 31, 12}, {7, 3, 3, 7, 31, 12}, {255, 255, 1, 7, 31, 11},
    };
    for (const auto& c : cases) {
        pilot_record.rank = c.rank;
        pilot_record.difficulty = c.difficulty;
        pilot_record.status = c.status;
        int16_t r = 0, d = 0, s = 0;
        register_Panel_Texts(&r, &d, &s);
        EXPECT_EQ(r, c.rank_text) << (int)c.rank;
        EXPECT_EQ(d, c.difficulty_text) << (int)c.difficulty;
        EXPECT_EQ(s, c.status_text) << (int)c.status;
    }
    // No Desk exists in this test to reset the global record on its way out, so it is done by
    // hand.
    VekPilot_Reset();
}

// Draws the panel at frame n on the live canvas and gives its rectangle.
RavikRect draw_panel(int16_t n)
{
    // Needs a started desk, since the panel input belongs to the room. Setting the state to
    // running with a chosen n draws that one frame without stepping the counter, and opening the
    // canvas clip keeps an earlier clip from cutting the drawing.
    RavikInput* panel = register_room.pilot_info;
    VekInput_SetWords(panel, 2, n);
    RavikRect frame = panel->frame;
    RavikRect clip = frame;
    xcanvas_Max_Drawing_Canvas_Clip();
    register_idraw_Pilot_Info(panel, &frame, &clip, 1);
    return frame;
}

TEST(RegisterPanel, ALostPilotsBandOpensOverFrames16To21)
{
    Desk d;
    ASSERT_TRUE(d.start());
    for (uint8_t status : {0, 2}) {
        SCOPED_TRACE((int)status);
        pilot_record.status = status;
        for (int16_t n = 14; n <= 24; n++) {
            RavikRect f = draw_panel(n);
            // `b` is how far the lower line has moved down: 0 up to n = 15, 1 at 16, 3 at 18, and
            // 6 from 21 on. With status 0 it stays 0 throughout.
            int b = status == 0 || n <= 15 ? 0 : n - 15 < 6 ? n - 15 : 6;
            // `e` is how far the line has grown to the left, at most 15. At n = 14 the pixel
            // tested is left + 1, from 15 on it is left itself; the colour is 240 + 7 = 247 in
            // both cases.
            int e = n < 15 ? n : 15;
            int colour = 240 + e / 2;
            EXPECT_EQ(d.session.pixel(f.left + 15 - e, f.top + b + 22), colour) << "the lower line at n " << n;
            // The pixel just above must not have the line's colour, so a line drawn one row too
            // high, or a thicker one, does not pass.
            EXPECT_NE(d.session.pixel(f.left + 15 - e, f.top + b + 21), colour) << n;
            EXPECT_EQ(d.session.pixel(f.left + 15 - e, f.top + 14), colour) << "the upper line stays";
        }
    }
    pilot_record.status = 0;
}

TEST(RegisterPanel, AListedPilotThatNoLongerLoadsLosesTheSelectionAndTheName)
{
    Desk d;
    d.pilot("GONE", 0, 5, 42);
    ASSERT_TRUE(d.start());
    d.click_row(0);
    ASSERT_EQ(d.name(), "GONE");
    // The file goes away after the list was built; the panel's load at n = 2 fails.
    std::filesystem::remove(std::filesystem::path(d.session.store()) / "user" / "GONE.qrd");
    // Rank 9 is neither the file's 5 nor the reset value 0, so a 0 at the end proves that the
    // failed load reset the record.
    pilot_record.rank = 9;
    // State 1 restarts the panel, which makes it load again. Three frames are enough: the first
    // sets n to 0, the next two bring it to 1 and then 2.
    VekInput_SetWords(register_room.pilot_info, 1, 0);
    ASSERT_TRUE(RoomWalk_Frames(d.session, 3));
    EXPECT_EQ(d.name(), "");
    EXPECT_EQ(pilot_active, -1);
    EXPECT_EQ(pilot_record.rank, 0) << "the panel shows the reset record";
}

TEST(RegisterPanel, ThePanelLoadsTheChosenPilotAtFrameTwo)
{
    Desk d;
    d.pilot("FIRST", 0, 1, 10);
    d.pilot("SECOND", 0, 4, 99);
    ASSERT_TRUE(d.start());
    // FIRST and SECOND differ in rank and score, so loading the wrong row would show in all three
    // checks.
    d.click_row(1);
    ASSERT_TRUE(RoomWalk_Frames(d.session, 2));
    EXPECT_STREQ(pilot_name, "SECOND");
    EXPECT_EQ(pilot_record.rank, 4);
    EXPECT_EQ(pilot_record.score, 99);
    EXPECT_TRUE(d.session.picture("panel"));
}

} // namespace
