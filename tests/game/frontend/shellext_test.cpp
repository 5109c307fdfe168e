// The frontend library glue on a headless classic library: the rooms' and films' exit
// tests over keys and buttons, Escape and the options computer, the sound close code,
// closing a scene with a sudden end, the composed path limits and the VEK98 wave music
// by scene.
#include "game/frontend/shellext.h"

#include "app/vek_runtime.h"
#include "game/flight/vek_world.h"
#include "game/frontend/foption.h"
#include "game/frontend/shell.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "ravik/ravik_task.h"
#include "ravik/support/scene_rig.h"
#include "ravik/xdialog.h"
#include "ravik/xerror.h"
#include "ravik/xinput.h"
#include "ravik/xio.h"
#include "ravik/xview.h"
#include "services/vek_storage.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Puts the test's own head behind sHead_gbl, so the scene numbers and the sudden end flag that the
// glue records can be read back from it.
class ShellextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.ok());
        sHead_gbl = &head;
        xerror_Clear_Ravik_Exit();
        xerror_Clear_Ravik_Error();
    }
    void TearDown() override
    {
        // Some tests end with the options computer or a fade still on the stack; later tests
        // expect to start at depth 0.
        ravik_task_clear_all();
        // The head is a member of the fixture and dies with it, so the global pointer must not
        // outlast the test.
        sHead_gbl = nullptr;
        key_gbl = 0;
        release_button_gbl = 0;
        xerror_Clear_Ravik_Exit();
        xerror_Clear_Ravik_Error();
    }
    SceneRig rig;
    VekShellHead head{};
};

// One frame's input, as the exit tests see it through key_gbl and release_button_gbl.
struct InputCase {
    const char* name;
    uint16_t key;
    int16_t released;  // button bits released this frame
};
// The expectation tables of the next two tests run parallel to this one by index. A new input
// needs a row at the same place in both; the name check stops a test whose rows have drifted
// apart.
const InputCase kInputs[] = {
    {"enter", 13, 0},           {"space", 32, 0},          {"escape", 27, 0},
    {"backspace", 8, 0},        {"delete", 0x5300, 0},     {"letter", 'a', 0},
    {"nothing", 0, 0},          {"left release", 0, XIO_BUTTON_LEFT},
    {"right release", 0, XIO_BUTTON_RIGHT},                {"middle release", 0, XIO_BUTTON_MIDDLE},
};

TEST_F(ShellextTest, SceneExitTakesEnterSpaceAndEitherButtonRelease)
{
    const struct {
        const char* input;
        bool exits;
    } expect[] = {
        {"enter", true},   {"space", true},   {"escape", false},      {"backspace", false},      {"delete", false},
        {"letter", false}, {"nothing", false}, {"left release", true}, {"right release", true}, {"middle release", false},
    };
    for (size_t i = 0; i < sizeof(kInputs) / sizeof(kInputs[0]); i++) {
        SCOPED_TRACE(kInputs[i].name);
        ASSERT_STREQ(expect[i].input, kInputs[i].name);
        // Without an exit input the argument comes back untouched, and with one the answer is 1
        // whatever was passed: for 7, escape gives 7 and enter gives 1.
        for (int16_t result : {0, 7, -1}) {
            key_gbl = kInputs[i].key;
            release_button_gbl = kInputs[i].released;
            EXPECT_EQ(shellext_Is_Scene_Exit(result), expect[i].exits ? 1 : result);
            EXPECT_EQ(key_gbl, kInputs[i].key) << "the key is only peeked";
        }
    }
}

TEST_F(ShellextTest, FilmExitSkipsOnEnterOrRightAndGoesOnOnSpaceOrLeft)
{
    // kSkip yields the second code, 250, while kNext and kEnd both yield the first, 110. They
    // differ in the flag: an exit by key or button raises sudden_end, but a film that reaches its
    // end does not.
    enum { kNone, kSkip, kNext, kEnd };
    const struct {
        const char* input;
        int at_end_0;  // what happens with at_end 0
        int at_end_1;
    } expect[] = {
        {"enter", kSkip, kSkip},     {"space", kNext, kNext},        {"escape", kNone, kEnd},
        {"backspace", kNone, kEnd},  {"delete", kNone, kEnd},        {"letter", kNone, kEnd},
        {"nothing", kNone, kEnd},    {"left release", kNext, kNext}, {"right release", kSkip, kSkip},
        {"middle release", kNone, kEnd},
    };
    for (size_t i = 0; i < sizeof(kInputs) / sizeof(kInputs[0]); i++) {
        for (int16_t at_end : {0, 1}) {
            SCOPED_TRACE(std::string(kInputs[i].name) + (at_end ? " at end" : ""));
            int want = at_end ? expect[i].at_end_1 : expect[i].at_end_0;
            key_gbl = kInputs[i].key;
            release_button_gbl = kInputs[i].released;
            head.sudden_end = 0;
            ask_key_gbl = 0;
            // 999 is neither of the two codes passed in, so finding it afterwards proves that out
            // was not written.
            int16_t out = 999;
            bool exits = shellext_Check_Scene_Exit(&out, 110, 250, at_end);
            EXPECT_EQ(exits, want != kNone);
            EXPECT_EQ(out, want == kSkip ? 250 : want == kNone ? 999 : 110);
            EXPECT_EQ(head.sudden_end, (want == kSkip || want == kNext) ? 1 : 0);
            // Checked for every row, so the key is taken even when the film goes on.
            // shellext_Is_Scene_Exit leaves it in place.
            EXPECT_EQ(ask_key_gbl, 1) << "the key is taken";
        }
    }
}

// A Ravik exit of 0 outranks both the input and at_end 1: the call returns false and touches
// neither out nor the flag.
TEST_F(ShellextTest, FilmExitWithExitCodeZeroNeverLeavesEvenOnEnter)
{
    for (const InputCase& in : kInputs) {
        SCOPED_TRACE(in.name);
        xerror_Set_Ravik_Exit(0);
        key_gbl = in.key;
        release_button_gbl = in.released;
        head.sudden_end = 0;
        int16_t out = 999;
        EXPECT_FALSE(shellext_Check_Scene_Exit(&out, 110, 250, 1));
        EXPECT_EQ(out, 999);
        EXPECT_EQ(head.sudden_end, 0);
    }
}

TEST_F(ShellextTest, EscapeOpensTheOptionsComputerOnlyAfterTheFirstFrameAndOutsideDialogs)
{
    ASSERT_NE(view_gbl, nullptr);
    xerror_Set_Ravik_Exit(-1);
    const int32_t base = ravik_task_depth();

    view_gbl->frame_counter = 0;
    EXPECT_EQ(shellext_escape_VEK(), -1) << "the exit code as it is";
    EXPECT_EQ(ravik_task_depth(), base) << "view time 0: no options computer";
    // A second exit code shows that the call returns the current one rather than a fixed -1.
    xerror_Set_Ravik_Exit(123);
    EXPECT_EQ(shellext_escape_VEK(), 123);
    EXPECT_EQ(ravik_task_depth(), base);

    view_gbl->frame_counter = 1;
    RavikInput* dialog = (RavikInput*)calloc(1, sizeof(RavikInput));
    ASSERT_NE(dialog, nullptr);
    xdialog_Add_Dialog_To_System(dialog);
    EXPECT_EQ(shellext_escape_VEK(), 123) << "a dialog is open";
    EXPECT_EQ(ravik_task_depth(), base);
    // The frame counter is already 1, so taking the dialog out of the system is what lets the next
    // call open the options computer.
    xdialog_Remove_Dialog_From_System(dialog);
    free(dialog);

    // The exit code was set to 123 above, yet the result is -1: opening the options computer
    // overrides the pending exit.
    EXPECT_EQ(shellext_escape_VEK(), -1) << "keep running";
    EXPECT_EQ(ravik_task_depth(), base + 1) << "the options computer is pushed";
    view_gbl->frame_counter = 0;
}

// Reaches the same rule through a queued key and the input poll instead of a direct call. The exit
// code is -1 in both halves, so only the stack depth tells them apart.
TEST_F(ShellextTest, EscapeKeyThroughTheFramePollAtViewTimeZeroChangesNothing)
{
    ASSERT_NE(view_gbl, nullptr);
    shellext_Open_Ravik_Scene(110);
    EXPECT_EQ(head.current_scene, 110);
    view_gbl->frame_counter = 0;
    rig.host().keys.push_back(XIO_KEY_ESCAPE);
    xio_Poll_Input();
    EXPECT_EQ(xerror_Get_Ravik_Exit(), -1);
    EXPECT_EQ(ravik_task_depth(), 0);

    view_gbl->frame_counter = 3;
    rig.host().keys.push_back(XIO_KEY_ESCAPE);
    xio_Poll_Input();
    EXPECT_EQ(xerror_Get_Ravik_Exit(), -1);
    EXPECT_EQ(ravik_task_depth(), 1) << "the options computer";
    view_gbl->frame_counter = 0;
}

// Exits 2, 3, 4 and 290 are the flights of the scene table. From any tested scene but 270 they
// close the sound as 270, so 110 with exit 4 gives 270, while 270 with exit 4 stays 4. Other exits
// pass through; 1, 5, 289 and 291 check the edges of the flight numbers, 269 and 271 those of the
// launch scene.
TEST(ShellextSound, AFlightAfterAnySceneButTheLaunchClosesItsSoundAsTheLaunch)
{
    const struct {
        int16_t scene, exit, sound;
    } cases[] = {
        {270, 4, 4},     {270, 290, 290}, {270, 2, 2},     {110, 4, 270},  {110, 2, 270}, {110, 3, 270},
        {110, 290, 270}, {180, 1, 1},     {110, 5, 5},     {110, 270, 270}, {140, 289, 289}, {140, 291, 291},
        {269, 4, 270},   {271, 3, 270},   {110, -1, -1},   {110, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shellext_Scene_Sound_Exit(c.scene, c.exit), c.sound) << c.scene << " " << c.exit;
}

TEST_F(ShellextTest, ClosingASceneRecordsItAndASuddenEndFadesOut)
{
    shellext_Open_Ravik_Scene(8);
    EXPECT_EQ(head.current_scene, 8);
    EXPECT_EQ(shellext_Get_Cur_Scene(), 8);
    EXPECT_TRUE(shellext_Check_Cur_Scene(8));
    xerror_Set_Ravik_Exit(80);
    shellext_Close_Ravik_Scene(8);
    EXPECT_EQ(shellext_Get_Last_Scene(), 8);
    EXPECT_TRUE(shellext_Check_Last_Scene(8));
    // The depth is the sign of a fade: a close with the flag raised pushes a task, and a plain
    // close leaves the stack empty.
    EXPECT_EQ(ravik_task_depth(), 0) << "no sudden end: no fade";

    shellext_Open_Ravik_Scene(80);
    EXPECT_EQ(shellext_Is_Sudden_Scene_End(), 0) << "opening clears the flag";
    EXPECT_EQ(shellext_Sudden_Scene_End(), 1);
    EXPECT_EQ(shellext_Is_Sudden_Scene_End(), 1);
    shellext_Close_Ravik_Scene(80);
    EXPECT_EQ(ravik_task_depth(), 1) << "the full fade to video";
}

TEST_F(ShellextTest, ResourcePathsAreRefusedBeyondSixtyThreeCharacters)
{
    // "resource/" is 9 characters. The library refuses its own paths beyond 55, so a
    // path the glue lets through shows up in the library's log.
    const std::string fits(63 - 9, 'r');
    // 55 characters plus the 9 of the prefix make 64, one more than the glue accepts. Both opens
    // return null, so the return value alone could not show which side refused.
    const std::string over(64 - 9, 'r');
    rig.host().log_lines.clear();
    EXPECT_EQ(shellext_Open_Empire_Resource(fits.c_str()), nullptr);
    EXPECT_TRUE(rig.host().log_contains("resource/" + fits)) << "63 characters reach the library";
    rig.host().log_lines.clear();
    EXPECT_EQ(shellext_Open_Empire_Resource(over.c_str()), nullptr);
    EXPECT_TRUE(rig.host().log_lines.empty()) << "64 characters do not";
    EXPECT_EQ(shellext_Open_Empire_Resource(nullptr), nullptr);
}

// The limit counts "resource/" but not the "data/" root: 62 + 9 = 71 opens and 63 + 9 = 72 does
// not. Both files are written to disk, so the null for the longer name does not come from a
// missing file.
TEST(ShellextFiles, FilePathsAreRefusedBeyondSeventyOneCharacters)
{
    VekTempDir tmp;
    NimbraVfs* vfs = VekVfs_CreateRoots(tmp);
    ASSERT_NE(vfs, nullptr);
    const std::string fits(71 - 9, 'f');
    const std::string over(72 - 9, 'f');
    tmp.write("data/resource/" + fits, "fits");
    tmp.write("data/resource/" + over, "over");
    VekRuntimeConfig config{};
    config.app_vfs = vfs;
    config.vek95_vfs = vfs;
    VekStorage_Init(&config);
    NimbraVfsFile* f = shellext_Open_Empire_File(fits.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f) VekStorage_Close(f);
    EXPECT_EQ(shellext_Open_Empire_File(over.c_str(), "rb"), nullptr);
    // Storage was set up with this vfs, so it is shut down before the vfs is destroyed.
    VekStorage_Shutdown();
    NimbraVfs_Destroy(vfs);
}

TEST(ShellWaveMusic, EachSceneHasItsTrackAndTheTalksFollowTheMission)
{
    const struct {
        int32_t scene;
        const char* file;
    } cases[] = {
        {110, "music/concourse.wav"}, {150, "music/tech.wav"},   {160, "music/battle.wav"},
        {179, "music/battle.wav"},    {180, "music/battle.wav"}, {190, "music/battle.wav"},
        {182, "music/bridge.wav"},    {183, "music/secret.wav"}, {6, nullptr},
        {8, nullptr},                 {100, nullptr},            {123, nullptr},
        {4, nullptr},                 {181, nullptr},            {193, nullptr},
    };
    for (const auto& c : cases) {
        // A null result means the scene has no wave track. Both sides turn null into the same
        // text, so two nulls match and a failure prints something readable.
        const char* f = VekShell_WaveMusicFor(c.scene);
        EXPECT_STREQ(f ? f : "(none)", c.file ? c.file : "(none)") << c.scene;
    }
    const char* talk = VekShell_WaveMusicFor(191);
    ASSERT_NE(talk, nullptr);
    // The test sets no mission state for scene 191, so either of its two tracks is accepted.
    EXPECT_TRUE(strcmp(talk, "music/phew.wav") == 0 || strcmp(talk, "music/bummer.wav") == 0) << talk;
    const struct {
        uint8_t status;
        const char* file;
    } secondary[] = {{1, "music/awe.wav"}, {0, "music/evilmonk.wav"}, {2, "music/evilmonk.wav"}, {4, "music/evilmonk.wav"}};
    for (const auto& s : secondary) {
        // Only entry 1 varies while its neighbours stay at 1. A lookup that read entry 0 or 2
        // would give awe.wav for each row and fail on statuses 0, 2 and 4.
        mission.global_goal[1] = s.status;
        mission.global_goal[0] = 1;
        mission.global_goal[2] = 1;
        EXPECT_STREQ(VekShell_WaveMusicFor(192), s.file) << (int)s.status;
    }
    // The mission is global, so the goals are zeroed to keep them out of later tests.
    memset(mission.global_goal, 0, sizeof(mission.global_goal));
}

} // namespace
