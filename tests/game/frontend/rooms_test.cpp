// The room task wrappers on a headless classic library: a room whose set-up misses its
// resources ends with library error 6, pushes no view and tears down on its next step;
// the briefing's phases; the training bonus countdown; the title stream file.
#include "game/frontend/rooms.h"
#include "game/frontend/ships.h"

#include "app/vek_runtime.h"
#include "game/frontend/shell.h"
#include "game/frontend/support/room_data.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "ravik/ravik_task.h"
#include "ravik/support/scene_rig.h"
#include "ravik/xcursor.h"
#include "ravik/xdialog.h"
#include "ravik/xerror.h"
#include "ravik/xio.h"
#include "ravik/xsurface.h"
#include "ravik/xview.h"
#include "services/vek_profile.h"
#include "services/vek_snapshot.h"
#include "services/vek_storage.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Does nothing; its address gives the view update slot a non-null value, so a teardown that clears
// the slot can be told from one that leaves it alone.
void some_update(uint32_t) {}

// What a room's teardown puts back after a set-up that missed its resources.
enum Erase { kNoErase, kGlobalErase, kAllErase };
// One room of the missing-resource test: the call that pushes its task, and what must hold once
// the set-up step and the teardown step have run.
struct RoomCase {
    const char* name;
    void* (*begin)(VekShellHead*);
    bool vek98_set;     // selects the 640x480 set on VEK98 and the 320x200 one again
    bool clears_update; // the view update function
    // kAllErase expects both the global erase flag and the per-view flag to be on, kGlobalErase
    // the global flag without the per-view one, and kNoErase neither.
    Erase erase;
    // The test shows the pointer before each room, so true means that the room's own two steps hid
    // it.
    bool hides_cursor;
};
// The title, logo and credits leave the pointer visible. The credits are also the one row that
// keeps the view update function and both erase flags as the test set them.
const RoomCase kRooms[] = {
    {"title", VekTitle_Begin, false, true, kGlobalErase, false},
    {"logo", VekLogo_Begin, false, true, kAllErase, false},
    {"credits", VekCredits_Begin, false, false, kNoErase, false},  // its view never ran
    {"register", VekRegister_Begin, false, true, kAllErase, true},
    {"main menu", VekMainMenu_Begin, true, true, kAllErase, true},
    {"training", VekTrain_Begin, true, true, kAllErase, true},
    {"map", VekMap_Begin, false, true, kAllErase, true},
    {"combat", VekCombat_Begin, true, true, kAllErase, true},
    {"film room", VekFilmView_Begin, false, true, kAllErase, true},
    {"blueprint", VekBlueprint_Begin, true, true, kAllErase, true},
    {"tour desk", VekTourDesk_Begin, true, true, kAllErase, true},
    {"briefing", VekBrief_Begin, true, true, kAllErase, true},
    {"talk", VekTalk_Begin, false, true, kAllErase, true},
    {"debriefing", VekDebrief_Begin, true, true, kAllErase, true},
    {"arm ship", VekArmShip_Begin, false, true, kAllErase, true},
};  // the film task has its own tests (a film scene without a film leaves for 110)

// Rooms work on global state: the task stack, the library error and exit, the frontend profile and
// the countdown flag. The fixture resets these between tests.
class RoomsTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT ends a test early, so a room left on the stack cannot be stepped by
    // the next test.
    void TearDown() override
    {
        ravik_task_clear_all();
        xerror_Clear_Ravik_Error();
        xerror_Clear_Ravik_Exit();
        VekProfile_SetFrontend(0);
        VekBonusCountdown_SetAdvance(nullptr);
        bonus_countdown_active = 0;
    }
    // Zeroed shell head handed to the Begin calls. It must outlive the tasks, because a room's
    // state starts with a pointer to it.
    VekShellHead head{};
};

// Steps each room exactly twice under both frontends. The first step fails in set-up but still
// asks to be run again, and the second undoes what the set-up changed.
TEST_F(RoomsTest, MissingResourcesEndEveryRoomWithErrorSixAndNoView)
{
    for (bool vek98 : {false, true}) {
        // The rig options depend on the frontend, so each pass builds its own rig, and the rig
        // goes away at the end of the pass.
        SceneRig rig(RoomData_RigOptions(vek98));
        ASSERT_TRUE(rig.ok());
        VekProfile_SetFrontend(vek98 ? 1 : 0);
        for (const RoomCase& room : kRooms) {
            SCOPED_TRACE(std::string(room.name) + (vek98 ? " vek98" : " vek95"));
            // The shell runs every VEK98 scene on the 320x200 set.
            if (vek98) { ASSERT_TRUE(xsurface_Select_Surface_Set(RAVIK_SURFACE_VGA)); }
            xerror_Clear_Ravik_Error();
            // The update function, the erase flags and the pointer start out opposite to what most
            // teardowns leave. A value that matches afterwards was therefore put there by the room
            // and is not a leftover of the previous row.
            xview_Set_View_Update_Function(some_update);
            xview_Disable_All_View_Erase();
            if (!xcursor_Is_Cursor_Visible()) xcursor_Show_Cursor();
            ASSERT_TRUE(xcursor_Is_Cursor_Visible());
            ASSERT_NE(room.begin(&head), nullptr);
            // The top task's state is read as a pointer to a head pointer, which works because the
            // head is the first field of the state.
            EXPECT_EQ(*(VekShellHead**)ravik_task_top(), &head);

            EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN) << "the set-up step";
            EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_RESOURCE);
            EXPECT_EQ(ravik_task_depth(), 1) << "no view was pushed";
            // The set-up selects the 640x480 set before it fails on its resources, so the switch
            // is visible between the two steps and the teardown has something to put back.
            if (vek98 && room.vek98_set) { EXPECT_EQ(xsurface_Get_Surface_Set(), RAVIK_SURFACE_SVGA); }

            EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_DONE) << "the teardown step";
            EXPECT_EQ(ravik_task_depth(), 0);
            RavikViewUpdateFunction fn = nullptr;
            xview_Get_View_Update_Function(&fn);
            // Both sides are booleans: the function must be null for rooms that clear it, and must
            // still be set for the credits.
            EXPECT_EQ(fn == nullptr, room.clears_update);
            EXPECT_EQ(xview_Is_View_Erase(0), room.erase == kAllErase);
            EXPECT_EQ(view_gbl->global_erase != 0, room.erase != kNoErase);
            // Holds for every row, whether the room switched the surface set or stayed on the
            // 320x200 one.
            if (vek98) { EXPECT_EQ(xsurface_Get_Surface_Set(), RAVIK_SURFACE_VGA); }
            EXPECT_EQ(xcursor_Is_Cursor_Visible(), !room.hides_cursor);
        }
        VekProfile_SetFrontend(0);
        xerror_Clear_Ravik_Error();
    }
}

// Training and blueprint both go through a failed set-up and a teardown, but the craft count of 5
// survives the first and drops to 0 in the second.
TEST_F(RoomsTest, OnlyTheBlueprintTeardownGivesBackTheBlueprintCraftLists)
{
    SceneRig rig(RoomData_RigOptions(false));
    ASSERT_TRUE(rig.ok());
    const struct {
        void* (*begin)(VekShellHead*);
        int16_t after;
    } cases[] = {{VekTrain_Begin, 5}, {VekBlueprint_Begin, 0}};
    for (const auto& c : cases) {
        // Set again for each case, so the result of one room does not feed the next.
        num_blueprint_ships = 5;
        xerror_Clear_Ravik_Error();
        ASSERT_NE(c.begin(&head), nullptr);
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_DONE);
        EXPECT_EQ(num_blueprint_ships, c.after);
    }
    // The fixture's TearDown does not touch this global, so the test puts it back itself.
    num_blueprint_ships = 0;
    xerror_Clear_Ravik_Error();
}

// Pins byte offsets within the room states. Adding, moving or resizing a field ahead of a checked
// one shifts its offset and fails here.
TEST_F(RoomsTest, RoomStatesKeepTheirStoredLayout)
{
    EXPECT_EQ(offsetof(VekCreditsState, second), 16u);
    EXPECT_EQ(offsetof(VekCreditsState, view), 24u);
    EXPECT_EQ(offsetof(VekCreditsState, saved_set), 28u);
    EXPECT_EQ(offsetof(VekCreditsState, set_selected), 33u);
    EXPECT_EQ(offsetof(VekRegisterState, phase), 20u);
    EXPECT_EQ(offsetof(VekPreviewRoomState, resource), 16u);
    EXPECT_EQ(offsetof(VekPreviewRoomState, surface), 24u);
    EXPECT_EQ(offsetof(VekCombatState, surface), 32u);
    EXPECT_EQ(offsetof(VekBriefState, surface), 16u);
    EXPECT_EQ(offsetof(VekBriefState, x), 18u);
    EXPECT_EQ(offsetof(VekBriefState, phase), 24u);
    EXPECT_EQ(offsetof(VekArmShipState, saved_set), 16u);
    EXPECT_EQ(offsetof(VekArmShipState, started), 20u);
}

// Calls VekBrief_RunView directly instead of stepping the set-up, then follows the phases: 0 to 2
// for lack of a notice, 2 to 3 when the view is pushed, and teardown from 3.
TEST_F(RoomsTest, ABriefingWithoutNoticeGoesFromPhaseZeroToTwo)
{
    SceneRig rig;
    ASSERT_TRUE(rig.ok());
    // Begin returns the state of the pushed task, so the test can watch the phase change while the
    // task is being stepped.
    VekBriefState* s = (VekBriefState*)VekBrief_Begin(&head);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->phase, 0);
    EXPECT_EQ(s->surface, 0) << "VEK95";
    // What the briefing's set-up hands over when it has no notice.
    VekBrief_RunView(nullptr, 0, 40, 50);
    EXPECT_EQ(s->phase, 2);
    EXPECT_EQ(ravik_task_depth(), 1) << "no dialog";

    // Turned on beforehand so that the false result further down proves that the phase 2 step
    // switched erasing off.
    xview_Enable_All_View_Erase();
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
    EXPECT_EQ(s->phase, 3);
    EXPECT_EQ(ravik_task_depth(), 2) << "the view runs above the briefing";
    RavikViewUpdateFunction fn = nullptr;
    xview_Get_View_Update_Function(&fn);
    EXPECT_EQ(fn, brief_end_View);
    EXPECT_FALSE(xview_Is_View_Erase(0));

    // Popping the view by hand puts the briefing back on top in phase 3, and its next step is the
    // teardown, which clears the update function and turns erasing on again.
    ravik_task_pop();  // the view ends
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_DONE);
    EXPECT_EQ(ravik_task_depth(), 0);
    xview_Get_View_Update_Function(&fn);
    EXPECT_EQ(fn, nullptr);
    EXPECT_TRUE(xview_Is_View_Erase(0));
}

// Covers the notice path in two halves: RunView with a notice pushes a dialog and sets phase 1,
// then a second briefing is put into phase 1 by hand to check what that step does.
TEST_F(RoomsTest, ABriefingNoticeRunsFirstThenThePointerMovesAndTheViewFollows)
{
    SceneRig rig;
    ASSERT_TRUE(rig.ok());
    VekBriefState* s = (VekBriefState*)VekBrief_Begin(&head);
    ASSERT_NE(s, nullptr);
    // A zeroed input record is enough here, since the dialog is pushed but never stepped.
    RavikInput* notice = (RavikInput*)calloc(1, sizeof(RavikInput));
    ASSERT_NE(notice, nullptr);
    VekBrief_RunView(notice, 0, 123, 77);
    EXPECT_EQ(s->phase, 1);
    EXPECT_EQ(ravik_task_depth(), 2) << "the notice dialog";
    EXPECT_TRUE(xdialog_Is_Active_Dialog());
    // Drops both the dialog task and the briefing below it, which ends the use of the first state
    // pointer; s is assigned anew before it is read again.
    ravik_task_clear_all();
    xdialog_Remove_Dialog_From_System(notice);

    // Phase 1 on its own: the pointer goes to the stored place, the dialog is freed.
    s = (VekBriefState*)VekBrief_Begin(&head);
    ASSERT_NE(s, nullptr);
    s->phase = 1;
    s->x = 123;
    s->y = 77;
    // A non-zero exit value left from the dialog must be back at 0 after the step, or a later
    // dialog could start with an old answer.
    xdialog_Set_Dialog_Exit(5);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
    EXPECT_EQ(s->phase, 2);
    EXPECT_EQ(xdialog_Get_Dialog_Exit(), 0);
    EXPECT_EQ(rig.host().mouse_x, 123) << "the pointer was moved through the host";
    EXPECT_EQ(rig.host().mouse_y, 77);
    free(notice);
}

// Phase 3 is the last one in use. A larger value such as 4 ends the task in a single step instead
// of leaving it on the stack forever.
TEST_F(RoomsTest, BriefingPhasesBeyondThreeEndAtOnce)
{
    SceneRig rig;
    ASSERT_TRUE(rig.ok());
    VekBriefState* s = (VekBriefState*)VekBrief_Begin(&head);
    ASSERT_NE(s, nullptr);
    s->phase = 4;
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_DONE);
    EXPECT_EQ(ravik_task_depth(), 0);
}

// A countdown that waits once, counts a step without waiting, then ends.
int s_advances;
void scripted_countdown(void)
{
    // The countdown finds its state on top of the task stack, so this function works only when
    // called from the countdown task's own step.
    VekBonusCountdownState* s = (VekBonusCountdownState*)ravik_task_top();
    ++s_advances;
    // Adding to a uint16_t yields an int, hence the cast back; a sum above 65535 would wrap round.
    s->accumulated = (uint16_t)(s->accumulated + 7);
    // The first call asks for a wait, the second does not, and the third clears the active flag.
    // This gives the three step results the test below expects.
    s->wait = s_advances == 1 ? 1 : 0;
    if (s_advances == 3) bonus_countdown_active = 0;
}

// Maps the countdown's state to task results: wait 1 gives WAITING, wait 0 gives AGAIN, and a
// cleared active flag gives DONE and pops the task.
TEST_F(RoomsTest, BonusCountdownWaitsThenStepsAgainThenEnds)
{
    s_advances = 0;
    VekBonusCountdown_SetAdvance(scripted_countdown);
    // Cleared first, so the 1 checked after Begin comes from Begin itself.
    bonus_countdown_active = 0;
    ASSERT_NE(VekBonusCountdown_Begin(), nullptr);
    EXPECT_EQ(bonus_countdown_active, 1);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_WAITING) << "2: wait for the next wake";
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN) << "0: step again within the tick";
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_DONE) << "1: the countdown is over";
    EXPECT_EQ(ravik_task_depth(), 0);
    EXPECT_EQ(s_advances, 3);
}

// Fills the stack with RAVIK_TASK_MAX map rooms so that the next push fails. The active flag must
// stay 0 then, since no task would exist to clear it again.
TEST_F(RoomsTest, ACountdownThatCannotBePushedStaysInactive)
{
    for (int i = 0; i < RAVIK_TASK_MAX; i++) ASSERT_NE(VekMap_Begin(&head), nullptr);
    bonus_countdown_active = 0;
    EXPECT_EQ(VekBonusCountdown_Begin(), nullptr);
    EXPECT_EQ(bonus_countdown_active, 0);
    EXPECT_EQ(VekTitle_Begin(&head), nullptr) << "a full stack refuses rooms too";
}

// What a RunView that found everything leaves: the view above the room, the active film
// the remaster shows, the redraw model and the resource kept for the teardown.
TEST_F(RoomsTest, RunViewsThatFoundTheirResourcesPushTheViewAndNameTheFilm)
{
    SceneRig rig;
    ASSERT_TRUE(rig.ok());
    RavikResFile* fake = (RavikResFile*)&head;  // only stored, never closed here
    const struct {
        const char* name;
        void* (*begin)(VekShellHead*);
        void (*run)(RavikResFile*);
        bool vek98;
        const char* resource;  // the active film's resource, upper case ("" none)
        const char* film;
        uint8_t redraw;
    } cases[] = {
        {"title", VekTitle_Begin, [](RavikResFile* r) { VekTitle_RunView(r, "crawl", true); }, false, "TITLE", "crawl", 1},
        {"logo", VekLogo_Begin, [](RavikResFile* r) { VekLogo_RunView(r, true); }, false, "VEKLOGO", "logo", 1},
        {"credits", VekCredits_Begin, [](RavikResFile* r) { VekCredits_RunView(r, r, true); }, false, "CREDITS", "credits", 0},
        {"main menu", VekMainMenu_Begin, [](RavikResFile* r) { VekMainMenu_RunView(r, nullptr); }, false, "MAINMENU",
         "mainmenu", 0},
        {"main menu 98", VekMainMenu_Begin, [](RavikResFile* r) { VekMainMenu_RunView(r, nullptr); }, true, "MM640",
         "main_00", 0},
        {"film room", VekFilmView_Begin, [](RavikResFile* r) { VekFilmView_RunView(r, true); }, false, "", "", 0},
        {"arm ship", VekArmShip_Begin, [](RavikResFile* r) { VekArmShip_RunView(r, true); }, false, "", "", 0},
        {"talk", VekTalk_Begin, [](RavikResFile* r) { VekTalk_RunView(r); }, false, "", "", 0},
        {"map", VekMap_Begin, [](RavikResFile*) { VekMap_RunView(); }, false, "", "", 0},
    };
    // Each case calls RunView straight after Begin, so no set-up step runs and the made-up
    // resource pointer is never read from a file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VekSnapshot_Reset();
        // The builder keeps its values between cases. Without the reset, the film room, which
        // names no film, could still show the MM640 of the main menu case before it.
        VekSnapshotBuilder_SetActiveFilm(nullptr, nullptr);
        VekSnapshotBuilder_SetRedrawModel(0);
        VekSnapshotBuilder_SetSceneKind(0);
        // Selected before the room begins, because the main menu names MM640 with main_00 under
        // VEK98 and MAINMENU with mainmenu otherwise.
        VekProfile_SetFrontend(c.vek98 ? 1 : 0);
        xerror_Clear_Ravik_Error();
        void* state = c.begin(&head);
        ASSERT_NE(state, nullptr);
        c.run(fake);
        EXPECT_FALSE(xerror_Is_Ravik_Error());
        EXPECT_EQ(ravik_task_depth(), 2) << "the view runs above the room";
        // The values set through the builder are read from the current snapshot, so the tick has
        // to be finalized before it is fetched.
        VekSnapshotBuilder_FinalizeTick();
        const VekSnapshot* snap = VekSnapshot_Current();
        ASSERT_NE(snap, nullptr);
        EXPECT_STREQ(snap->active_resource, c.resource);
        EXPECT_STREQ(snap->active_film, c.film);
        EXPECT_EQ(snap->redraw_model, c.redraw);
        if (std::string(c.name) == "logo") { EXPECT_EQ(snap->scene_kind, 5); }
        // The room never started, so popping it closes nothing.
        ravik_task_clear_all();
    }
    VekProfile_SetFrontend(0);
    VekSnapshot_Reset();
}

// RunView must report failed loading by itself. Rooms with an ok argument get false; the register
// and the main menu have none and take the null resource as the failure.
TEST_F(RoomsTest, OkFalseSetsErrorSixAndPushesNoView)
{
    SceneRig rig;
    ASSERT_TRUE(rig.ok());
    const struct {
        const char* name;
        void* (*begin)(VekShellHead*);
        void (*run)(void);
    } cases[] = {
        {"title", VekTitle_Begin, [] { VekTitle_RunView(nullptr, "crawl", false); }},
        {"logo", VekLogo_Begin, [] { VekLogo_RunView(nullptr, false); }},
        {"credits", VekCredits_Begin, [] { VekCredits_RunView(nullptr, nullptr, false); }},
        {"register", VekRegister_Begin, [] { VekRegister_RunView(nullptr, "regpanel"); }},
        {"main menu", VekMainMenu_Begin, [] { VekMainMenu_RunView(nullptr, "mainmenu"); }},
        {"film room", VekFilmView_Begin, [] { VekFilmView_RunView(nullptr, false); }},
        {"arm ship", VekArmShip_Begin, [] { VekArmShip_RunView(nullptr, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xerror_Clear_Ravik_Error();
        ASSERT_NE(c.begin(&head), nullptr);
        c.run();
        EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_RESOURCE);
        // A depth of 1 is the room alone; a view pushed despite the failure would make it 2.
        EXPECT_EQ(ravik_task_depth(), 1);
        ravik_task_clear_all();
    }
    xerror_Clear_Ravik_Error();
}

// The folder's presence decides the path, and the returned name is lower case even when the folder
// on disk is ASTREAM. With no folder at all the answer falls back to stream.
TEST(TitleStream, AStreamFolderOfEitherCaseChoosesItsFile)
{
    const struct {
        const char* folder;  // made in the frontend data, or null
        const char* file;
    } cases[] = {
        {nullptr, "stream\\os1-v3.wrk"},
        {"astream", "astream\\os1-v3.wrk"},
        {"ASTREAM", "astream\\os1-v3.wrk"},
        {"stream", "stream\\os1-v3.wrk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder ? c.folder : "none");
        VekTempDir tmp;
        NimbraVfs* vfs = VekVfs_CreateRoots(tmp);
        ASSERT_NE(vfs, nullptr);
        if (c.folder) tmp.mkdirs(std::string("data/") + c.folder);
        // Present in every case, so a check that matched names by their beginning, or took a file
        // for a folder, would wrongly choose astream in the first and last rows.
        tmp.write("data/astream.txt", "a file, not a folder");
        VekRuntimeConfig config{};
        config.app_vfs = vfs;
        config.vek95_vfs = vfs;
        VekStorage_Init(&config);
        EXPECT_STREQ(VekTitle_StreamFile(), c.file);
        // Storage was set up on this file system, so it is shut down before the file system is
        // destroyed.
        VekStorage_Shutdown();
        NimbraVfs_Destroy(vfs);
    }
}

} // namespace
