// The frame loop on a real window: a runtime with a scripted task, frames driven
// through the platform, focus and keys set by hand each frame.
#include "app/vek_frame_loop.h"
#include "app/support/installation_tree.h"

#include "app/support/input_frames.h"
#include "app/vek_classic_layer.h"
#include "app/vek_keyboard_mapping.h"
#include "app/vek_presentation.h"
#include "app/vek_runtime.h"
#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/gpu_env.h"
#include "platform/support/platform_env.h"
#include "platform/support/vfs_roots.h"
#include "ravik/ravik_task.h"
#include "services/vek_snapshot.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Ticks given to the game since SetUp. Set against the number of frames, it tells how many frames
// were held.
int s_steps;

// Steps once per tick: it waits with no wake-up of its own.
RavikTaskResult counting_step(void*)
{
    s_steps++;
    return RAVIK_TASK_WAITING;
}

const RavikTaskOps kCounting = {counting_step, nullptr, nullptr, nullptr};

// What one test does in each frame, and the last frame number the loop reached. The hook keeps a
// bare pointer to it, so it has to outlive the run.
struct Script {
    std::function<void(unsigned long long, NimbraInputSnapshot*)> each_frame;
    unsigned long long frames = 0;
};

// Runs inside the loop with the live input snapshot, so what a script writes there is what the
// rest of that frame sees. The scripts rely on frames being numbered from 1 in each run; otherwise
// their closing frame might never come.
void on_frame(unsigned long long frame, void* context)
{
    Script* script = (Script*)context;
    script->frames = frame;
    script->each_frame(frame, Nimbra_InputSnapshot());
}

class VekFrameLoopDisplay : public ::testing::Test {
protected:
    // One window for the whole suite: starting the platform is the slow part.
    static void SetUpTestSuite()
    {
        NimbraInitDesc desc = VekPlatform_BlackDesc(640, 480);
        // The result is kept so that each test fails in SetUp instead of running the loop without
        // a window.
        s_started = VekPlatform_Init(&desc) == 1 && VekPresentation_Init(4, 3);
    }
    static void TearDownTestSuite()
    {
        VekPresentation_Shutdown();
        Nimbra_Shutdown();
        // Read after both shutdowns, so that anything reported while they run counts too.
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_started);
        // The platform outlives the single test, and a close requested by the previous one would
        // end this loop early.
        Nimbra_ResetQuitFlags();
        app = VekVfs_CreateRoots(tmp);
        vek95 = VekTestInstall_Vfs(tmp, "vek95");
        ASSERT_TRUE(app && vek95);
        VekRuntimeConfig config{};
        config.app_vfs = app;
        config.vek95_vfs = vek95;
        config.flight_assets.vek95 = vek95;
        char reason[256];
        ASSERT_TRUE(VekRuntime_Init(&config, reason, sizeof(reason))) << reason;
        // The counting task must be the only one: s_steps then stands for the ticks, and clearing
        // the tasks leaves the game with none.
        ravik_task_clear_all();
        ASSERT_NE(ravik_task_push(&kCounting), nullptr);
        VekKeyboardMapping_SetPolicy(1, false);
        s_steps = 0;
    }
    void TearDown() override
    {
        // The hook's context is a local of the test body, which has already returned, so the hook
        // goes first.
        VekFrameLoop_SetFrameHook(nullptr, nullptr);
        // The runtime was given both file systems as plain pointers, so it is shut down before
        // they are destroyed.
        VekRuntime_Shutdown();
        VekSnapshot_Reset();
        Nimbra_ResetQuitFlags();
        NimbraVfs_Destroy(app);
        NimbraVfs_Destroy(vek95);
    }
    void run(Script* script)
    {
        // Blocks until the loop ends by itself, so every script needs a frame that closes the
        // window or clears the tasks.
        VekFrameLoop_SetFrameHook(on_frame, script);
        VekFrameLoop_Run();
    }

    static bool s_started;
    VekTempDir tmp;
    NimbraVfs* app = nullptr;
    NimbraVfs* vek95 = nullptr;
};

bool VekFrameLoopDisplay::s_started = false;

TEST_F(VekFrameLoopDisplay, ClosingTheWindowEndsTheLoopAfterOneMoreFrame)
{
    Script script;
    script.each_frame = [](unsigned long long frame, NimbraInputSnapshot* input) {
        input->window_focus = 1;
        if (frame == 3) Nimbra_RequestQuit();
    };
    run(&script);
    EXPECT_EQ(script.frames, 3u);
    EXPECT_EQ(s_steps, 3);  // the frame that saw the close still ticked
    EXPECT_TRUE(VekRuntime_ShouldExit());
}

TEST_F(VekFrameLoopDisplay, FocusLossHoldsTheGameAfterTheFirstFocus)
{
    Script script;
    // Frames 1-2 without focus (never had it: the game ticks), 3 with it, 4-5 without
    // (held), 6 with it again, 7 closes.
    script.each_frame = [](unsigned long long frame, NimbraInputSnapshot* input) {
        input->window_focus = (frame == 3 || frame >= 6) ? 1 : 0;
        if (frame == 7) Nimbra_RequestQuit();
    };
    VekTestLogCapture log;
    run(&script);
    EXPECT_EQ(script.frames, 7u);
    // Frames 1, 2, 3, 6 and 7 tick. Frames 4 and 5 are held, yet the pause is logged once, on the
    // change and not per frame.
    EXPECT_EQ(s_steps, 5);
    EXPECT_EQ(log.count("vek: paused"), 1u);
    EXPECT_EQ(log.count("vek: resumed"), 1u);
}

TEST_F(VekFrameLoopDisplay, PauseShortcutHoldsTheGameUntilPressedAgain)
{
    Script script;
    script.each_frame = [](unsigned long long frame, NimbraInputSnapshot* input) {
        input->window_focus = 1;
        // The shortcut acts in the frame that sees it: the press in frame 2 already holds that
        // frame, and the one in frame 4 lets frame 4 tick.
        if (frame == 2 || frame == 4) VekTestInput_Key(input, NIMBRA_KEY_P, NIMBRA_MOD_GUI, true);
        if (frame == 5) Nimbra_RequestQuit();
    };
    VekTestLogCapture log;
    run(&script);
    EXPECT_EQ(script.frames, 5u);
    EXPECT_EQ(s_steps, 3);  // frames 1, 4 and 5
    EXPECT_EQ(log.count("vek: paused"), 1u);
    EXPECT_EQ(log.count("vek: resumed"), 1u);
}

TEST_F(VekFrameLoopDisplay, LoopEndsWhenTheGameHasNoTaskLeft)
{
    Script script;
    script.each_frame = [](unsigned long long frame, NimbraInputSnapshot* input) {
        input->window_focus = 1;
        if (frame == 2) ravik_task_clear_all();
    };
    run(&script);
    EXPECT_EQ(script.frames, 2u);
    // Running out of tasks ends the loop without an exit request, unlike closing the window.
    EXPECT_FALSE(VekRuntime_ShouldExit());
}

} // namespace
