// The film room on a live frontend: the file dialog one frame before the film's end,
// its buttons for an empty and a full clip folder, selecting and loading by a second
// click or a second Enter, deleting, cancelling, paging over 20 clips, and the labels.
#include "game/frontend/filmview.h"

#include "game/cockpit/replay.h"
#include "game/frontend/shell.h"
#include "game/frontend/support/frontend_harness.h"
#include "game/frontend/support/room_walk.h"
#include "ravik/xdialog.h"
#include "ravik/xerror.h"
#include "ravik/xinpattr.h"
#include "ravik/xinpcall.h"
#include "ravik/xio.h"
#include "ravik/support/fake_host.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs the clip room, scene 140, inside a live shell session and drives it with a simulated mouse
// and keyboard. Tests write their clips first, start the room with a chosen previous scene, act on
// the open dialog, then read the room's globals (file_context, filmview_name, replayclipname), the
// clip folder and the scene that follows. Click points are looked up in the open dialog, so the
// click helpers work only while it is up. A scene change takes further ticks after the input, so
// tests tick until the next scene is listed before they read it.
struct FilmRoom {
    // Declared before session because the session's folder lies inside it: members are destroyed
    // in reverse order, so the session is gone before the folder's owner.
    VekTempDir tmp;
    FrontendSession session;
    FilmRoom() : session(false, tmp.at("films")) {}
    // replayclipname is a global that outlives the fixture; without this a name left by one test
    // would still be there when the next one starts.
    ~FilmRoom() { replayclipname[0] = '\0'; }
    // The content is filler, since these tests depend only on a clip's name and size. A failed
    // ASSERT leaves just this helper, so the calling test is marked failed but runs on.
    void clip(const std::string& name, size_t bytes = 1500)
    {
        ASSERT_TRUE(session.write("user/" + name + ".clp", std::vector<uint8_t>(bytes, 7)));
    }
    bool has(const std::string& name) const
    {
        return std::filesystem::exists(std::filesystem::path(session.store()) / "user" / name);
    }
    // Starts the room as if coming back from `last` and runs until the dialog is up.
    bool start(int16_t last)
    {
        if (!session.start(140)) return false;
        // Has to be in place before the ticks below open the dialog, because the previous scene
        // decides whether the old clip name and the replay button stay.
        sHead_gbl->last_scene = last;
        return session.tick_until([] { return xdialog_Is_Active_Dialog(); });
    }
    void ticks(int n) { session.tick(n); }
    // A click at a point of the open dialog: down for 60 ticks, up for 60.
    void click(int16_t x, int16_t y, bool right = false)
    {
        xio_Set_Mouse_Position(x, y);
        // The pointer rests for 30 ticks before the button goes down, so a whole click takes 30 +
        // 60 + 60 = 150 ticks.
        ticks(30);
        session.host().mouse_buttons = right ? XIO_BUTTON_RIGHT : XIO_BUTTON_LEFT;
        ticks(60);
        session.host().mouse_buttons = 0;
        ticks(60);
    }
    void click_input(RavikInput* input)
    {
        RavikRect frame, clip;
        ASSERT_NE(input, nullptr);
        // Fills frame and clip with the outer frame first; the search below takes both and leaves
        // the wanted input's own frame in them, whose middle is then clicked.
        xinpcall_Get_Input_Parent_Frame(nullptr, nullptr, &frame, &clip);
        ASSERT_TRUE(xinpcall_Find_Input_Frame(file_context.dialog, input, &frame, &clip));
        click((int16_t)((frame.left + frame.right) / 2), (int16_t)((frame.top + frame.bottom) / 2));
    }
    // The screen point of list entry k (0 to 15) on the shown page.
    void entry_point(int k, int16_t* x, int16_t* y)
    {
        RavikRect frame, clip;
        xinpcall_Get_Input_Parent_Frame(nullptr, nullptr, &frame, &clip);
        ASSERT_TRUE(xinpcall_Find_Input_Frame(file_context.dialog, filmview_List_Input(), &frame, &clip));
        // The page has two columns of eight rows, each row 8 pixels high. Entry 11 is row 3 of the
        // right column: x is left + half + 10 and y is top + 3 * 8 + 3 = top + 27.
        int16_t half = (int16_t)((frame.right - frame.left) / 2);
        *x = (int16_t)(frame.left + (k >= 8 ? half + 10 : 10));
        *y = (int16_t)(frame.top + (k % 8) * 8 + 3);
    }
    void click_entry(int k)
    {
        // Zeroed because entry_point returns without setting them when one of its assertions
        // fails.
        int16_t x = 0, y = 0;
        entry_point(k, &x, &y);
        click(x, y);
    }
};

TEST(FilmRoom, AnEmptyFolderOffersOnlyCancelAndReplayOnlyBackFromTheViewer)
{
    const struct {
        int16_t last;
        bool replay;
    } cases[] = {{1, false}, {290, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        FilmRoom r;
        ASSERT_TRUE(r.session.start(140));
        sHead_gbl->last_scene = c.last;
        // Only the case coming back from scene 290 has a last clip, which is what the replay
        // button needs to play again.
        if (c.replay) snprintf(replayclipname, sizeof(replayclipname), "OLDCLIP");
        ASSERT_TRUE(r.session.tick_until([] { return xdialog_Is_Active_Dialog(); }));
        EXPECT_EQ(file_context.listing.count, 0);
        // With no clips at the start the two buttons are never made, so the pointers are null;
        // deleting the last clip later only hides them.
        EXPECT_EQ(filmview_load_input, nullptr);
        EXPECT_EQ(filmview_delete_input, nullptr);
        EXPECT_NE(filmview_Cancel_Input(), nullptr);
        EXPECT_EQ(filmview_Replay_Input() != nullptr, c.replay);
        // An empty list still counts as one page, not zero.
        EXPECT_EQ(filmview_num_pages, 1);
        EXPECT_TRUE(xio_Is_Key_Buttons());
        if (c.replay) {
            r.click_input(filmview_Replay_Input());
            ASSERT_TRUE(r.session.tick_until([&] { return !RoomWalk_ScenesAfter(r.session, 140).empty(); }));
            EXPECT_EQ(RoomWalk_ScenesAfter(r.session, 140).front(), "scene 290");
            EXPECT_STREQ(replayclipname, "OLDCLIP");
        }
    }
}

TEST(FilmRoom, ComingFromTheConcourseClearsTheLastClipAndShowsNoReplayButton)
{
    FilmRoom r;
    r.clip("ONE");
    // Filled before the start so that the empty string checked below proves the room cleared it.
    snprintf(replayclipname, sizeof(replayclipname), "OLDCLIP");
    ASSERT_TRUE(r.start(110));
    EXPECT_STREQ(replayclipname, "");
    EXPECT_EQ(filmview_Replay_Input(), nullptr);
    EXPECT_NE(filmview_load_input, nullptr);
    EXPECT_NE(filmview_delete_input, nullptr);
    EXPECT_STREQ(filmview_name, "ONE") << "entry 0 is active";
    // Entry 0 is made active by the room itself, which does not count as a click.
    EXPECT_EQ(file_context.clicks, 0);
}

TEST(FilmRoom, AClickSelectsAndASecondClickOnTheSameEntryLoads)
{
    FilmRoom r;
    // 2049 is one byte more than 2 * 1024, so a size of 3 shows that kilobytes are rounded up;
    // rounding down would give 2.
    for (const char* n : {"ALPHA", "BRAVO", "CHARLIE"}) r.clip(n, 2049);
    ASSERT_TRUE(r.start(1));
    RavikDirFile* list = (RavikDirFile*)xmemhdl_Lock_Handle(file_context.listing.entries);
    ASSERT_EQ(file_context.listing.count, 3);
    EXPECT_EQ(list[1].size_kb, 3) << "2049 bytes are 3K";
    r.click_entry(1);
    EXPECT_STREQ(filmview_name, "BRAVO");
    EXPECT_EQ(file_context.active, 1);
    EXPECT_EQ(file_context.clicks, 1);
    EXPECT_TRUE(xdialog_Is_Active_Dialog()) << "the first click only selects";
    r.click_entry(1);
    // The ASSERT also guards the next line, as front() on an empty list is undefined.
    ASSERT_TRUE(r.session.tick_until([&] { return !RoomWalk_ScenesAfter(r.session, 140).empty(); }));
    EXPECT_EQ(RoomWalk_ScenesAfter(r.session, 140).front(), "scene 290");
    EXPECT_STREQ(replayclipname, "BRAVO");
}

TEST(FilmRoom, EnterOverAnEntrySelectsItAndASecondEnterLoads)
{
    FilmRoom r;
    for (const char* n : {"ALPHA", "BRAVO", "CHARLIE"}) r.clip(n);
    ASSERT_TRUE(r.start(1));
    int16_t x = 0, y = 0;
    r.entry_point(2, &x, &y);
    // Enter acts on the entry under the pointer, so the pointer is moved there without a click and
    // stays put for both key presses.
    xio_Set_Mouse_Position(x, y);
    r.ticks(30);
    r.session.host().keys.push_back(XIO_KEY_ENTER);
    r.ticks(80);
    EXPECT_STREQ(filmview_name, "CHARLIE");
    EXPECT_TRUE(xdialog_Is_Active_Dialog());
    r.session.host().keys.push_back(XIO_KEY_ENTER);
    ASSERT_TRUE(r.session.tick_until([&] { return !RoomWalk_ScenesAfter(r.session, 140).empty(); }));
    EXPECT_STREQ(replayclipname, "CHARLIE");
}

TEST(FilmRoom, CancelLeavesForTheConcourse)
{
    FilmRoom r;
    r.clip("ONE");
    ASSERT_TRUE(r.start(1));
    r.click_input(filmview_Cancel_Input());
    ASSERT_TRUE(r.session.tick_until([&] { return !RoomWalk_ScenesAfter(r.session, 140).empty(); }));
    ASSERT_FALSE(RoomWalk_ScenesAfter(r.session, 140).empty());
    EXPECT_EQ(RoomWalk_ScenesAfter(r.session, 140).front(), "scene 110");
    EXPECT_STREQ(replayclipname, "");
    EXPECT_TRUE(r.has("ONE.clp"));
}

// Asks to delete the active clip and ends the delete dialog with `result`.
void delete_active(FilmRoom& r, int16_t result)
{
    r.click_input(filmview_delete_input);
    // The delete dialog is ready once the dialog list has a second element, meaning it is open
    // together with the file dialog. The list head is tested before its next pointer is read.
    ASSERT_TRUE(r.session.tick_until([] { return filmview_Delete_Dialog() != nullptr && dialog_list_gbl && dialog_list_gbl->next; }, 400));
    if (result == 0) {
        xerror_Set_Ravik_Exit(110);  // the library stops: both dialogs end with 0
    } else {
        // The result stands in for a button press: 1 confirms the deletion and 2 refuses it.
        xdialog_Set_Dialog_Exit(result);
    }
    (void)r.session.tick_until([] { return filmview_Delete_Dialog() == nullptr; }, 400);
    // Gives the file dialog time to act on the result before the caller looks at the listing and
    // the selection.
    r.ticks(40);
}

TEST(FilmRoom, DeletingTheLastClipHidesLoadAndDelete)
{
    FilmRoom r;
    r.clip("ONLY");
    ASSERT_TRUE(r.start(1));
    delete_active(r, 1);
    EXPECT_FALSE(r.has("ONLY.clp"));
    EXPECT_EQ(file_context.listing.count, 0);
    // The button must still exist here: it was made while there was a clip, and only its
    // visibility changes.
    ASSERT_NE(filmview_load_input, nullptr);
    EXPECT_FALSE(xinpattr_Is_Input_Visible(filmview_load_input));
    EXPECT_FALSE(xinpattr_Is_Input_Visible(filmview_delete_input));
    EXPECT_STREQ(filmview_name, "");
    EXPECT_TRUE(xdialog_Is_Active_Dialog()) << "the file dialog stays";
}

TEST(FilmRoom, DeletingAClipSelectsTheFirstEntry)
{
    FilmRoom r;
    for (const char* n : {"ALPHA", "BRAVO", "CHARLIE"}) r.clip(n);
    ASSERT_TRUE(r.start(1));
    // Makes the last of the three entries active, so the later return to entry 0 is a real change
    // and not the starting state.
    r.click_entry(2);
    delete_active(r, 1);
    EXPECT_FALSE(r.has("CHARLIE.clp"));
    EXPECT_TRUE(r.has("BRAVO.clp"));
    EXPECT_EQ(file_context.listing.count, 2);
    EXPECT_EQ(file_context.active, 0);
    EXPECT_EQ(file_context.clicks, 0);
    EXPECT_STREQ(filmview_name, "ALPHA");
}

TEST(FilmRoom, ARefusedOrLibraryEndedDeleteDialogDeletesNothing)
{
    for (int16_t result : {2, 0}) {
        SCOPED_TRACE(result);
        FilmRoom r;
        r.clip("KEEP");
        ASSERT_TRUE(r.start(1));
        delete_active(r, result);
        EXPECT_TRUE(r.has("KEEP.clp"));
        // After result 0 the file dialog has ended too, so only the file on disk is checked; the
        // listing and the name are compared just for a plain refusal.
        if (result == 2) {
            EXPECT_EQ(file_context.listing.count, 1);
            EXPECT_STREQ(filmview_name, "KEEP");
        }
    }
}

TEST(FilmRoom, TwentyClipsMakeTwoPagesAndTheNextButtonWraps)
{
    FilmRoom r;
    for (int i = 0; i < 20; i++) {
        char n[8];
        // The two-digit number makes alphabetical order equal to numeric order, so clip 16 is the
        // first on the second page.
        snprintf(n, sizeof(n), "C%02d", i);
        r.clip(n);
    }
    ASSERT_TRUE(r.start(1));
    EXPECT_EQ(file_context.listing.count, 20);
    // A page holds 16 entries, so 20 clips fill one page and leave 4 for the second.
    EXPECT_EQ(filmview_num_pages, 2);
    // A first result by id alone; the loop below replaces it with the child that also has the page
    // button's user function.
    RavikInput* next = xinpcall_Find_Input_With_ID(file_context.dialog->child, 1);
    // The list has id 1 too: find the page button among the dialog's children.
    for (RavikInput* in = file_context.dialog->child; in; in = in->next)
        if (in->id == 1 && in->user == filmview_iuser_FilmView_Button) next = in;
    ASSERT_NE(next, nullptr);
    r.click_input(next);
    EXPECT_EQ(filmview_cur_page, 1);
    // Both indexes count through the whole listing, not the page: page 1 starts at 1 * 16 = 16.
    EXPECT_EQ(file_context.first, 16);
    EXPECT_EQ(file_context.active, 16);
    EXPECT_STREQ(filmview_name, "C16");
    EXPECT_EQ(file_context.clicks, 0) << "made active without a click";
    // click_entry counts within the shown page, so entry 3 here is clip 16 + 3 = 19.
    r.click_entry(3);
    EXPECT_STREQ(filmview_name, "C19");
    r.click_input(next);
    EXPECT_EQ(filmview_cur_page, 0) << "from the last page to the first";
    EXPECT_STREQ(filmview_name, "C00");
    EXPECT_TRUE(r.session.picture("films"));
}

TEST(FilmRoom, LabelsComeFromTheTextsCutTo15Characters)
{
    FilmRoom r;
    ASSERT_TRUE(r.start(1));
    // The text for index i is number 262 + i, and the first is longer than the limit:
    // "T262-a-longer-l" is exactly 15 characters.
    EXPECT_STREQ(film_name_str[0], "T262-a-longer-l");
    EXPECT_STREQ(film_name_str[1], "T263");
    EXPECT_STREQ(film_name_str[4], "T266");
}

} // namespace
