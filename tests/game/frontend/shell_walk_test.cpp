/*
 * Drives the shell's task through its states one stack step at a time, with fakes for the library,
 * the rooms and the flights. A start function pushes a room above the shell; the room's step
 * leaves an exit code and ends, then the shell takes that code in state 3 and makes it the next
 * scene in state 4. A flight also passes through states 1 and 2, and the mission exit helps choose
 * what follows. The library and flight fakes write to one shared log, so a test can check the
 * order of calls as well as the state.
 */
#include "game/frontend/foption.h"
#include "game/frontend/rooms.h"
#include "game/frontend/shell.h"
#include "game/frontend/shellext.h"
#include "ravik/ravik_task.h"
#include "ravik/xerror.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> s_log;
int16_t s_room_exit;       // exit code the test room leaves
int16_t s_mission_scene;   // shipext_Mission_Exit's result
int16_t s_cutscene;        // the cutscene queue head
bool s_refuse_flight;

void rec(const std::string& s) { s_log.push_back(s); }

int16_t open_ravik(void*, int16_t, int16_t) { rec("open"); return 1; }
void close_ravik(int16_t) { rec("close"); }
void open_scene(int16_t s) { rec("scene " + std::to_string(s)); }
void close_scene(int16_t s) { rec("closed " + std::to_string(s)); }
const VekShellLibraryOps kLib = {open_ravik, close_ravik, open_scene, close_scene};

// Ends on its first step, so the room stays on the stack for a single step. The exit code has to
// be set here because the shell reads it in state 3, after the room is gone.
RavikTaskResult test_room_step(void*)
{
    xerror_Set_Ravik_Exit(s_room_exit);
    return RAVIK_TASK_DONE;
}
const RavikTaskOps kTestRoom = {test_room_step, nullptr, nullptr, nullptr};
// Replaces a scene's start function: it pushes the room above the shell and returns the room's
// memory. A null return, as from refused_begin, means the push was refused.
void* test_begin(VekShellHead* head)
{
    void* s = ravik_task_push(&kTestRoom);
    *(VekShellHead**)s = head;
    rec("begin");
    return s;
}
void* refused_begin(VekShellHead*) { return nullptr; }

RavikTaskResult fake_flight_step(void*) { return RAVIK_TASK_DONE; }
const RavikTaskOps kFakeFlight = {fake_flight_step, nullptr, nullptr, nullptr};
void* fake_flight(int32_t replay)
{
    // Logged ahead of the refusal check, so a refused flight leaves an entry too.
    rec("flight " + std::to_string(replay));
    return s_refuse_flight ? nullptr : ravik_task_push(&kFakeFlight);
}
int16_t fake_exit(int16_t scene, int16_t) { rec("mission exit " + std::to_string(scene)); return s_mission_scene; }
int16_t fake_cutscene(void) { return s_cutscene; }
int16_t fake_outcome(void) { return 0; }
const VekShellFlightOps kFlight = {fake_flight, fake_exit, fake_cutscene, fake_outcome};

class ShellWalkTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ravik_task_clear_all();
        VekShell_Reset();
        VekShell_SetLibraryOps(&kLib);
        VekShell_SetFlightOps(&kFlight);
        shellext_Default_Preferences();
        xerror_Clear_Ravik_Error();
        xerror_Clear_Ravik_Exit();
        s_log.clear();
        s_room_exit = 0;
        s_mission_scene = 123;
        s_cutscene = 250;
        s_refuse_flight = false;
    }
    // Several tests give scene 6 another start function, while the scene table test expects
    // VekFilm_Begin there, so the shell and the task stack are reset on both sides of a test.
    void TearDown() override
    {
        ravik_task_clear_all();
        VekShell_Reset();
        shellext_Default_Preferences();
        xerror_Clear_Ravik_Error();
        xerror_Clear_Ravik_Exit();
    }
    // Reads the top task's memory as the shell head, which holds only while no room or flight lies
    // above the shell. Use sHead_gbl when one does.
    VekShellHead* head() { return (VekShellHead*)ravik_task_top(); }
    // Steps the stack until only the shell is left on it with the wanted state.
    void step_shell() { (void)ravik_task_step_once(); }
};

// Flights have a null start function in the table because they are started through the flight ops.
// Rooms and films name one, and scenes may share it: 181 and 137 both start VekMap_Begin.
TEST_F(ShellWalkTest, TheSceneTableStartsRoomsFilmsAndFlightsAndEndsOnEverythingElse)
{
    struct Row { int scene; int kind; VekSceneBegin begin; };
    const Row rows[] = {
        {2, VEK_SHELL_FLIGHT, nullptr}, {3, VEK_SHELL_FLIGHT, nullptr}, {4, VEK_SHELL_FLIGHT, nullptr},
        {290, VEK_SHELL_FLIGHT, nullptr}, {8, VEK_SHELL_ROOM, VekTitle_Begin}, {80, VEK_SHELL_ROOM, VekLogo_Begin},
        {91, VEK_SHELL_ROOM, VekCredits_Begin}, {101, VEK_SHELL_ROOM, VekRegister_Begin},
        {110, VEK_SHELL_ROOM, VekMainMenu_Begin}, {122, VEK_SHELL_ROOM, VekTrain_Begin},
        {181, VEK_SHELL_ROOM, VekMap_Begin}, {137, VEK_SHELL_ROOM, VekMap_Begin}, {132, VEK_SHELL_ROOM, VekCombat_Begin},
        {140, VEK_SHELL_ROOM, VekFilmView_Begin}, {150, VEK_SHELL_ROOM, VekBlueprint_Begin},
        {160, VEK_SHELL_ROOM, VekTourDesk_Begin}, {179, VEK_SHELL_ROOM, VekBrief_Begin},
        {192, VEK_SHELL_ROOM, VekTalk_Begin}, {190, VEK_SHELL_ROOM, VekDebrief_Begin},
        {275, VEK_SHELL_ROOM, VekArmShip_Begin}, {6, VEK_SHELL_FILM, VekFilm_Begin}, {250, VEK_SHELL_FILM, VekFilm_Begin},
        {263, VEK_SHELL_FILM, VekFilm_Begin}, {411, VEK_SHELL_FILM, VekFilm_Begin}, {900, VEK_SHELL_FILM, VekFilm_Begin},
        {10, VEK_SHELL_FILM_NO_DIFF, VekFilm_Begin}, {72, VEK_SHELL_FILM_NO_DIFF, VekFilm_Begin},
        {623, VEK_SHELL_FILM_NO_DIFF, VekFilm_Begin},
    };
    for (const Row& r : rows) {
        const VekSceneEntry* e = VekShell_FindScene(r.scene);
        ASSERT_NE(e, nullptr) << r.scene;
        EXPECT_EQ(e->kind, r.kind) << r.scene;
        EXPECT_EQ(e->begin, r.begin) << r.scene;
    }
    // Mostly numbers right beside valid scenes: 9 lies between 8 and 10, 249 and 264 enclose 250
    // to 263, and 291, 624 and 901 follow 290, 623 and 900.
    for (int none : {0, 1, 9, 249, 264, 291, 292, 293, 294, 295, 300, 624, 901, -1})
        EXPECT_EQ(VekShell_FindScene(none), nullptr) << none;
}

TEST_F(ShellWalkTest, TheFirstStepOnlyOpensThenAnUnknownSceneFinishesTheShell)
{
    VekShell_SetSceneBegin(6, test_begin);
    s_room_exit = 300;
    EXPECT_EQ(VekShell_Begin(6, 1), 0);
    ASSERT_EQ(ravik_task_depth(), 1);
    EXPECT_EQ(sHead_gbl, head());
    EXPECT_EQ(head()->last_scene, 1);
    EXPECT_EQ(head()->current_scene, 6);
    EXPECT_EQ(s_log, (std::vector<std::string>{"open"}));

    step_shell();  // state 0: room pushed
    EXPECT_EQ(ravik_task_depth(), 2);
    EXPECT_EQ(head() == sHead_gbl, false);
    step_shell();  // the room ends with exit 300
    EXPECT_EQ(ravik_task_depth(), 1);
    step_shell();  // state 3
    EXPECT_EQ(sHead_gbl->exit_code, 300);
    step_shell();  // state 4
    EXPECT_EQ(sHead_gbl->scene_to_run, 300);
    step_shell();  // state 0: 300 is not a scene
    EXPECT_TRUE(ravik_task_stack_empty());
    // The room's start function runs before the library opens the scene, and the library itself is
    // closed last.
    EXPECT_EQ(s_log, (std::vector<std::string>{"open", "begin", "scene 6", "closed 6", "close"}));
}

TEST_F(ShellWalkTest, AFlightWalksStatesZeroToFourAndTakesTheMissionExitScene)
{
    VekShell_SetSceneBegin(6, test_begin);
    s_room_exit = 2;
    (void)VekShell_Begin(6, 1);
    for (int i = 0; i < 4; ++i) step_shell();  // room, its end, states 3 and 4
    ASSERT_EQ(sHead_gbl->scene_to_run, 2);
    std::vector<int> states;
    // Six steps cover five shell states: state 1 pushes the flight, the next step runs the flight
    // at depth 2 and records no state, and then states 2, 3 and 4 follow.
    for (int i = 0; i < 6; ++i) {
        if (ravik_task_depth() == 1) states.push_back(sHead_gbl->state);
        step_shell();
    }
    EXPECT_EQ(states, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(sHead_gbl->scene_to_run, 123);
    EXPECT_NE(std::find(s_log.begin(), s_log.end(), "flight 0"), s_log.end());
    EXPECT_NE(std::find(s_log.begin(), s_log.end(), "mission exit 2"), s_log.end());
}

// Exit 4 starts a flight whose mission exit gives 190, yet the queue head 250 becomes the next
// scene. In the walk above, with exit 2 and mission scene 123, the same queue head is passed over.
TEST_F(ShellWalkTest, AfterATourMissionTheQueueHeadIsTheNextScene)
{
    VekShell_SetSceneBegin(6, test_begin);
    s_room_exit = 4;
    s_mission_scene = 190;
    (void)VekShell_Begin(6, 1);
    for (int i = 0; i < 4 + 6; ++i) step_shell();
    EXPECT_EQ(sHead_gbl->scene_to_run, 250);
}

// A refused flight does not end the shell at once. State 1 sets the error and goes straight to
// closing, states 3 and 4 still run, and the next state 0 sees the error and empties the stack.
TEST_F(ShellWalkTest, ARefusedFlightPushSetsTheLibraryErrorAndTheShellEnds)
{
    VekShell_SetSceneBegin(6, test_begin);
    s_room_exit = 3;
    s_refuse_flight = true;
    (void)VekShell_Begin(6, 1);
    for (int i = 0; i < 4; ++i) step_shell();
    step_shell();  // state 0 -> 1
    step_shell();  // refused flight -> state 3
    EXPECT_TRUE(xerror_Is_Ravik_Error());
    EXPECT_EQ(sHead_gbl->state, VEK_SHELL_CLOSING);
    step_shell();
    step_shell();
    step_shell();  // state 0 ends on the error
    EXPECT_TRUE(ravik_task_stack_empty());
}

TEST_F(ShellWalkTest, ARefusedRoomPushAndALibraryErrorEndTheShellAtTheNextStateZero)
{
    VekShell_SetSceneBegin(6, refused_begin);
    (void)VekShell_Begin(6, 1);
    step_shell();  // state 0: the push is refused
    EXPECT_EQ(xerror_Get_Ravik_Error(), RAVIK_ERR_CREATE);
    step_shell();
    step_shell();
    EXPECT_EQ(ravik_task_depth(), 1);
    step_shell();
    EXPECT_TRUE(ravik_task_stack_empty());
}

// With transitions on, codes pass unchanged and the flag stays 0. With them off, 120 becomes 121,
// 130 becomes 131 and 270 becomes 4, and the flag is raised only if set_sudden asks for it. Codes
// 0 and 121 have no conversion, so they leave the flag at 0 even with set_sudden 1.
TEST_F(ShellWalkTest, TheTransitionConversionFollowsTheOption)
{
    struct Case { int16_t transitions, code, set_sudden, out, sudden; };
    const Case cases[] = {
        {1, 120, 1, 120, 0}, {1, 130, 1, 130, 0}, {1, 270, 1, 270, 0},
        {0, 120, 0, 121, 0}, {0, 120, 1, 121, 1}, {0, 130, 1, 131, 1}, {0, 270, 0, 4, 0},
        {0, 0, 1, 0, 0}, {0, 121, 1, 121, 0}, {1, 0, 1, 0, 0},
    };
    VekShell_SetSceneBegin(6, test_begin);
    (void)VekShell_Begin(6, 1);
    for (const Case& c : cases) {
        options_gbl.word[VEK_OPT_TRANSITIONS] = c.transitions;
        // The cases share one head, so a flag raised by one would show up in the next.
        sHead_gbl->sudden_end = 0;
        EXPECT_EQ(shellext_Convert_Transition(c.code, c.set_sudden), c.out) << c.code;
        EXPECT_EQ(shellext_Is_Sudden_Scene_End(), c.sudden) << c.code;
    }
}

} // namespace
