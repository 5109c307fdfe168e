/*
 * Drives the runtime's start, ticks and shutdown headlessly, over temporary installations and a
 * simulated clock. The fixture builds the file systems and a configuration; the timing tests then
 * put a scripted task in place of the shell, so that a tick can be judged by the clock readings
 * the task noted and by the wake delay reported afterwards. Much of the state involved is global
 * (display mode, replay variables, snapshot, task stack), so the fixture resets it on both sides
 * of a test, and the runtime is shut down before the file systems it was configured with are
 * destroyed.
 */
#include "app/vek_runtime.h"
#include "app/support/installation_tree.h"

#include "app/vek_classic_display.h"
#include "app/vek_inflight_options.h"
#include "app/vek_replay_timing.h"
#include "game/cockpit/replay.h"
#include "game/flight/vek_flight_task.h"
#include "game/frontend/shell.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/sound/vek_engine_sound.h"
#include "game/sound/vek_music_policy.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "ravik/ravik_host.h"
#include "ravik/ravik_render.h"
#include "ravik/ravik_task.h"
#include "ravik/xerror.h"
#include "ravik/xpal.h"
#include "ravik/xvesa.h"
#include "services/vek_sim_clock.h"
#include "services/vek_snapshot.h"
#include "services/vek_storage.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"
#include "vek98/vek98_direct_sound.h"
#include "vek98/support/opt_scene_rig.h"
#include "vek98/vek98_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A task whose results follow a script; it records when it was stepped.
struct Script {
    // Needs at least one entry before the first step, because script_step falls back on index
    // size() - 1 once the script has run out. With {AGAIN, PRESENTED} the second step and those
    // after it present.
    std::vector<RavikTaskResult> results;  // the last one repeats
    size_t next = 0;
    uint64_t wake_delay = RAVIK_TASK_NO_DELAY;  // after a waiting result: due this much later
    // Worked out afresh by every step: only a waiting result with a wake delay sets it, so the due
    // time of an earlier wait cannot leak into a later one.
    bool has_due = false;
    uint64_t due = 0;
    int service_waits = 0;
    std::vector<uint64_t> step_times;
    // Runs inside the step, after its time is noted and before its result is chosen. A hook
    // therefore sees step_times.size() == 1 on the first step and can change the runtime from
    // within a running task.
    std::function<void()> on_step;
};

// The state a callback receives is the task's own storage, not the script: push_script puts a
// Script* there, hence the double pointer here and in the two callbacks below.
RavikTaskResult script_step(void* state)
{
    Script* s = *(Script**)state;
    s->step_times.push_back(VekSimClock_NowUs());
    if (s->on_step) s->on_step();
    RavikTaskResult r = s->results[s->next < s->results.size() ? s->next : s->results.size() - 1];
    s->next++;
    s->has_due = r == RAVIK_TASK_WAITING && s->wake_delay != RAVIK_TASK_NO_DELAY;
    if (s->has_due) s->due = VekSimClock_NowUs() + s->wake_delay;
    return r;
}

void script_service_wait(void* state) { (*(Script**)state)->service_waits++; }

// Answers with the time left, not with the due time. After a step at 12000 with a delay of 5000 it
// gives 5000 at once, 1000 at 16000 and 0 from 17000 on; comparing before subtracting keeps the
// unsigned difference from wrapping once the due time has passed.
uint64_t script_wake(void* state)
{
    Script* s = *(Script**)state;
    if (!s->has_due) return RAVIK_TASK_NO_DELAY;
    uint64_t now = VekSimClock_NowUs();
    return now >= s->due ? 0 : s->due - now;
}

const RavikTaskOps kScriptOps = {script_step, nullptr, script_service_wait, script_wake};

// Only the address is stored in the task, so the script must outlive every step. A failed ASSERT
// leaves this helper alone, not the test that called it.
void push_script(Script* script)
{
    Script** state = (Script**)ravik_task_push(&kScriptOps);
    ASSERT_NE(state, nullptr);
    *state = script;
}

class VekRuntimeTest : public ::testing::Test {
public:
    // The VEK98 file system is created here but left out of the configuration, so a test starts
    // with VEK95 alone unless it calls with_vek98. The resets clear what an earlier test in the
    // same process may have left in module globals.
    void SetUp() override
    {
        app = VekVfs_CreateRoots(tmp);
        vek95 = VekTestInstall_Vfs(tmp, "vek95");
        vek98 = VekTestInstall_Vek98Vfs(tmp, "vek98");
        ASSERT_TRUE(app && vek95 && vek98);
        config.app_vfs = app;
        config.vek95_vfs = vek95;
        config.flight_assets.vek95 = vek95;
        VekSnapshot_Reset();
        VekInflightOptions_Reset();
        VekReplayTiming_Reset();
        clear_replay();
    }
    void TearDown() override
    {
        // Comes first, while the file systems named in the configuration still exist; they are
        // destroyed at the very end. It also runs for tests that have already shut the runtime
        // down or whose start failed, so it has to cope with a runtime that is not active.
        VekRuntime_Shutdown();
        // The flight renderer's picture pointers into the screen go with it.
        rtsvga2_reset();
        logbuf2_reset();
        xvesa_Destroy_VESA_Module();
        xpal_Destroy_Palette_Module();
        clear_replay();
        VekReplayTiming_Reset();
        VekSnapshot_Reset();
        NimbraVfs_Destroy(app);
        NimbraVfs_Destroy(vek95);
        NimbraVfs_Destroy(vek98);
    }
    // Must be called before VekRuntime_Init. The installation is named twice in the configuration,
    // once for the runtime and once for the flight assets, and both have to agree.
    void with_vek98(void)
    {
        config.vek98_vfs = vek98;
        config.flight_assets.vek98 = vek98;
    }
    // Starts the runtime and puts a scripted task in place of the shell.
    void start_with(Script* script)
    {
        // Init pushes the shell itself, so the stack is cleared only after a successful start;
        // clearing it earlier would leave the shell under the script. The reason text goes into
        // the failure message, since the Init result alone would not tell which part failed.
        char reason[256];
        ASSERT_TRUE(VekRuntime_Init(&config, reason, sizeof(reason))) << reason;
        ravik_task_clear_all();
        push_script(script);
    }
    // The replay variables are plain globals. Nulling replayptr matters most: the replay test
    // points it at an array on its own stack, which is gone by the time TearDown runs.
    static void clear_replay(void)
    {
        replayviewmode = 0;
        updateactionflag = 0;
        replaytotalcnt = 0;
        replaytotalcntdown = 0;
        replayptr = nullptr;
        replaybuffercnt = 0;
        fastforwardflag = 0;
    }

    VekTempDir tmp;
    NimbraVfs* app = nullptr;
    NimbraVfs* vek95 = nullptr;
    NimbraVfs* vek98 = nullptr;
    VekRuntimeConfig config{};
};

TEST_F(VekRuntimeTest, StartBringsUpTheGameAndPushesTheShellAtSceneSix)
{
    // These values are deliberately the opposite of what a start leaves behind, so that the checks
    // below prove Init wrote them. The same goes for the "stale" text: a successful start has to
    // empty the reason.
    g_playerEngineSoundUpdateEnabled = 7;
    sfxenabled = musicenabled = voiceenabled = 0;
    resourcedir[0] = '\0';
    char reason[128] = "stale";
    ASSERT_TRUE(VekRuntime_Init(&config, reason, sizeof(reason)));
    EXPECT_STREQ(reason, "");
    ASSERT_EQ(ravik_task_depth(), 1);
    // The top of the stack gives the task's state, and the shell's state begins with a
    // VekShellHead, which allows this cast.
    const VekShellHead* shell = (const VekShellHead*)ravik_task_top();
    EXPECT_EQ(shell->scene_to_run, 6);
    EXPECT_EQ(shell->start_argument, 1);
    EXPECT_TRUE(VekRuntime_IsActive());
    EXPECT_EQ(sfxenabled, 1);
    EXPECT_EQ(musicenabled, 1);
    EXPECT_EQ(voiceenabled, 1);
    EXPECT_EQ(g_playerEngineSoundUpdateEnabled, 0);
    EXPECT_STREQ(resourcedir, "RESOURCE/");
    EXPECT_EQ(g_flightWindowHandle, 1u);
    EXPECT_EQ(g_quitRequested, 0);
    EXPECT_FALSE(VekDirectSound_Created());  // no VEK98 installation
    EXPECT_EQ(g_displayMode, 0);
    EXPECT_TRUE(VekStorage_HasInstallation(0));
    // The clock is advanced directly, without a tick, and the expected value is the bare 777: this
    // also shows that the simulated time was 0 after the start.
    VekSimClock_Advance(777);
    EXPECT_EQ(ravik_host_now_us(), 777u);  // the library's clock is the simulated one

    // A requested exit raises the runtime's own flags but not the library's exit state, which
    // stays 0.
    VekRuntime_RequestExit();
    EXPECT_TRUE(VekRuntime_ShouldExit());
    EXPECT_EQ(g_quitRequested, 1);
    EXPECT_EQ(xerror_Get_Ravik_Exit(), 0);

    VekRuntime_Shutdown();
    EXPECT_EQ(ravik_task_depth(), 0);
    EXPECT_FALSE(VekRuntime_IsActive());
    EXPECT_FALSE(VekRuntime_ShouldExit());
    EXPECT_EQ(g_flightWindowHandle, 0u);
    EXPECT_EQ(g_quitRequested, 0);
    EXPECT_FALSE(VekStorage_HasInstallation(0));
    // The simulated clock had reached 777 before the shutdown, so a 0 here shows that the library
    // no longer reads it through the runtime's host.
    EXPECT_EQ(ravik_host_now_us(), 0u);
    xerror_Clear_Ravik_Exit();
}

TEST_F(VekRuntimeTest, EveryStartFailureSaysWhyAndLeavesNothingRunning)
{
    struct Case {
        const char* name;
        // Changes the shared configuration or arms a one-time failure just before the start. It
        // receives the fixture as an argument because the table's lambdas capture nothing.
        std::function<void(VekRuntimeTest*)> arrange;
        const char* reason;
        bool null_config;
    };
    const Case cases[] = {
        {"no configuration", [](VekRuntimeTest*) {}, "no runtime configuration was given", true},
        {"flight assets",
         [](VekRuntimeTest* t) { t->config.flight_assets.profile.flight_edition = 1; },
         "selected flight model source is unavailable", false},
        {"direct sound",
         [](VekRuntimeTest* t) {
             t->with_vek98();
             VekDirectSound_FailNextInit();
         },
         "VEK98 DirectSound initialization failed", false},
        {"display",
         [](VekRuntimeTest* t) {
             t->with_vek98();
             Vek98Display_FailNextStartup();
         },
         "VEK98 display initialization failed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases share one configuration, and arrange may add VEK98 or a flight edition to it.
        // Without the copy put back at the end of the loop, the flight edition set by the second
        // case would also fail the third, with the wrong reason.
        VekRuntimeConfig saved = config;
        c.arrange(this);
        VekTestLogCapture log;
        char reason[128] = "";
        EXPECT_FALSE(VekRuntime_Init(c.null_config ? nullptr : &config, reason, sizeof(reason)));
        EXPECT_STREQ(reason, c.reason);
        // The same clean state is demanded after each failure, whatever had been started by then.
        // In the display case, for example, DirectSound must not remain created even though it was
        // not the part that failed.
        EXPECT_EQ(ravik_task_depth(), 0);
        EXPECT_FALSE(VekDirectSound_Created());
        EXPECT_FALSE(VekStorage_HasInstallation(0));
        EXPECT_EQ(g_flightWindowHandle, 0u);
        EXPECT_EQ(ravik_host_now_us(), 0u);  // no host left installed
        if (strcmp(c.name, "display") == 0) { EXPECT_TRUE(log.contains("VEK98 display initialization failed")); }
        config = saved;
    }
}

TEST_F(VekRuntimeTest, Vek98DisplayModeFollowsTheProfiles)
{
    struct Case {
        bool vek98;
        int32_t frontend;
        uint32_t flight_edition, renderer;
        uint16_t mode;  // 0: the display is not started
    };
    // The frontend edition decides first: with edition 1 the mode is 257 even when the flight asks
    // for edition 1 with renderer 1. With frontend 0, renderer 1 in a flight of edition 1 gives
    // 511, and the other VEK98 rows give 273. Without VEK98 no mode is set.
    const Case cases[] = {
        {false, 0, 0, 0, 0},   {true, 0, 0, 0, 273}, {true, 1, 0, 0, 257},
        {true, 0, 1, 0, 273},  {true, 0, 1, 1, 511}, {true, 1, 1, 1, 257},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vek98 << " " << c.frontend << " " << c.flight_edition << " " << c.renderer);
        VekRuntimeConfig saved = config;
        if (c.vek98) with_vek98();
        config.profile_frontend_edition = c.frontend;
        config.profile_flight.flight_edition = c.flight_edition;
        config.profile_flight.vek98_renderer = c.renderer;
        char reason[128];
        ASSERT_TRUE(VekRuntime_Init(&config, reason, sizeof(reason))) << reason;
        EXPECT_EQ(g_displayMode, c.mode);
        EXPECT_EQ(VekDirectSound_Created(), c.vek98);
        // Each case needs its own start, so the runtime is stopped inside the loop; the mode
        // returning to 0 also keeps one row from passing on the value left by the row before it.
        VekRuntime_Shutdown();
        EXPECT_EQ(g_displayMode, 0);
        config = saved;
    }
}

TEST_F(VekRuntimeTest, InflightOptionsAreForgottenBeforeTheFileIsRead)
{
    // Differs from the file below in its last three bytes, 3 against 9, 10 and 11. If Init kept
    // the record already marked as loaded, the three volumes would come back as 3.
    const uint8_t in_memory[VEK_INFLIGHT_OPTIONS_SIZE] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 3, 3};
    VekInflightOptions_StoreLegacy(in_memory);  // marks the record loaded
    tmp.writeBytes("user/options.cfg", {1, 2, 3, 1, 1, 1, 1, 1, 0, 0, 0, 9, 10, 11});
    char reason[128];
    ASSERT_TRUE(VekRuntime_Init(&config, reason, sizeof(reason))) << reason;
    VekInflightSettings settings;
    VekInflightOptions_Get(&settings);
    EXPECT_EQ(settings.collision, 0);
    EXPECT_EQ(settings.invulnerable, 0);
    EXPECT_EQ(settings.sound_volume, 9);
    EXPECT_EQ(settings.music_volume, 10);
    EXPECT_EQ(settings.speech_volume, 11);
}

// In flight a tick does not wait for a present deadline: the elapsed time, limited to 0 through
// 64000 us, goes to the clock at once and one step follows. A negative time counts as 0 but still
// runs its frame.
TEST_F(VekRuntimeTest, FlightRuleFeedsTheClampedTimeThenRunsOneFrame)
{
    Script script;
    script.results = {RAVIK_TASK_PRESENTED};
    start_with(&script);
    ASSERT_TRUE(VekGameShell_ActivateFlightDisplay());
    const struct {
        int32_t elapsed;
        uint64_t fed;
    } ticks[] = {{0, 0}, {-5, 0}, {1, 1}, {63999, 63999}, {64000, 64000}, {64001, 64000}, {250000, 64000}};
    // Adds up the time expected on the clock across the ticks. Milliseconds are cut off, not
    // rounded: after the 1 us tick the music policy reads 0, and after the next 63999 us the total
    // is 64000 and it reads 64.
    uint64_t now = VekSimClock_NowUs();
    size_t steps = 0;
    for (const auto& t : ticks) {
        VekRuntime_Tick(t.elapsed);
        now += t.fed;
        EXPECT_EQ(VekSimClock_NowUs(), now) << t.elapsed;
        EXPECT_EQ(VekMusicPolicy_NowMs(), (uint32_t)(now / 1000)) << t.elapsed;
        EXPECT_EQ(script.step_times.size(), ++steps) << t.elapsed;  // one frame: a present ends it
        EXPECT_EQ(script.step_times.back(), now) << t.elapsed;      // the time is fed first
    }
}

TEST_F(VekRuntimeTest, FrontendStepsAtMost64TimesPerTick)
{
    Script script;
    // A task that answers AGAIN asks to be stepped at once, without time passing, and would
    // otherwise hold the tick forever. The limit of 64 ends it, and the 1000 us are fed once per
    // tick, not once per step.
    script.results = {RAVIK_TASK_AGAIN};
    start_with(&script);
    VekRuntime_Tick(1000);
    EXPECT_EQ(script.step_times.size(), 64u);
    EXPECT_EQ(VekSimClock_NowUs(), 1000u);
    VekRuntime_Tick(1000);
    EXPECT_EQ(script.step_times.size(), 128u);
    EXPECT_EQ(VekSimClock_NowUs(), 2000u);
}

TEST_F(VekRuntimeTest, PresentedFrameWaitsForTheDeadlineAndCarriesTheRest)
{
    Script script;
    script.results = {RAVIK_TASK_PRESENTED};
    start_with(&script);
    VekRuntime_Tick(10000);  // fed at once, then the step presents
    ASSERT_EQ(script.step_times.size(), 1u);
    EXPECT_EQ(script.step_times[0], 10000u);
    EXPECT_EQ(VekRuntime_NextWakeDelayUs(), 14286u);

    VekRuntime_Tick(10000);  // 10000 of the 14286 pass: no step
    EXPECT_EQ(script.step_times.size(), 1u);
    EXPECT_EQ(script.service_waits, 1);
    EXPECT_EQ(VekSimClock_NowUs(), 20000u);
    EXPECT_EQ(VekRuntime_NextWakeDelayUs(), 4286u);

    VekRuntime_Tick(10000);  // the deadline falls inside this tick
    ASSERT_EQ(script.step_times.size(), 2u);
    EXPECT_EQ(script.step_times[1], 24286u);
    EXPECT_EQ(VekSimClock_NowUs(), 24286u);  // the other 5714 us are carried

    // Even a tick of 0 spends carried time: 24286 + 5714 = 30000. The second present set a new
    // deadline at 24286 + 14286 = 38572, so no step is due yet.
    VekRuntime_Tick(0);
    EXPECT_EQ(VekSimClock_NowUs(), 30000u);
    EXPECT_EQ(script.step_times.size(), 2u);
}

TEST_F(VekRuntimeTest, PresentedFrameWaitsForThePaletteRetrace)
{
    Script script;
    script.results = {RAVIK_TASK_PRESENTED};
    start_with(&script);
    xpal_Create_Palette_Module();
    const uint8_t triple[3] = {63, 0, 0};
    // Only the first step changes the palette. A change on the second step would start another
    // retrace wait and blur what is measured here.
    script.on_step = [&] {
        if (script.step_times.size() == 1) xpal_Set_VGA_Palette(triple, 5, 1);
    };
    VekRuntime_Tick(3000);
    ASSERT_EQ(script.step_times.size(), 1u);
    uint64_t retrace = xpal_Next_VGA_Delay_Us();
    ASSERT_NE(retrace, UINT64_MAX);
    EXPECT_EQ(VekRuntime_NextWakeDelayUs(), retrace);
    uint64_t due = VekSimClock_NowUs() + retrace;
    // Stops one microsecond short of the retrace, so that the next tick has to cross it. Of its
    // 20000 us, 1 reaches the retrace and 14286 the present deadline, which leaves 5713 to carry.
    VekRuntime_Tick((int32_t)(retrace - 1));
    EXPECT_EQ(script.step_times.size(), 1u);
    VekRuntime_Tick(20000);
    ASSERT_EQ(script.step_times.size(), 2u);
    EXPECT_EQ(VekSimClock_NowUs(), due + 14286u);  // the rest of the tick is carried
    // Once the retrace has passed, the present deadline is set and waited for as well.
    EXPECT_EQ(script.step_times[1], due + 14286u);
}

TEST_F(VekRuntimeTest, WaitingTaskIsSteppedAtItsWakeTimes)
{
    Script script;
    script.results = {RAVIK_TASK_WAITING};
    script.wake_delay = 5000;
    start_with(&script);
    VekRuntime_Tick(12000);
    EXPECT_EQ(script.step_times, (std::vector<uint64_t>{12000}));
    EXPECT_EQ(script.service_waits, 1);
    EXPECT_EQ(VekRuntime_NextWakeDelayUs(), 5000u);
    // The due time of 17000 falls inside this tick, as does the next one, 22000, so the task is
    // stepped twice at exactly those times. The last 2000 us are fed as well, because the
    // following due time, 27000, lies beyond the tick. The wait service runs once for the tick,
    // not once per step.
    VekRuntime_Tick(12000);
    EXPECT_EQ(script.step_times, (std::vector<uint64_t>{12000, 17000, 22000}));
    EXPECT_EQ(script.service_waits, 2);
    EXPECT_EQ(VekSimClock_NowUs(), 24000u);
}

TEST_F(VekRuntimeTest, AStepThatStartsAFlightSwitchesRulesInTheSameTick)
{
    Script script;
    // AGAIN keeps the tick going after the step that activates the flight display; PRESENTED then
    // ends the single frame of the flight rule.
    script.results = {RAVIK_TASK_AGAIN, RAVIK_TASK_PRESENTED};
    script.on_step = [&] {
        if (script.step_times.size() == 1) { ASSERT_TRUE(VekGameShell_ActivateFlightDisplay()); }
    };
    start_with(&script);
    VekRuntime_Tick(8000);
    // The frontend step started the flight; the flight rule ran one frame at once.
    EXPECT_EQ(script.step_times, (std::vector<uint64_t>{8000, 8000}));
    EXPECT_FALSE(VekClassicDisplay_FrontendActive());
    // Under the frontend rule a present at 8000 would hold the next step back until 22286. The
    // flight rule has no such wait, so 4000 us later the third step has already run.
    VekRuntime_Tick(4000);
    EXPECT_EQ(script.step_times.size(), 3u);
    EXPECT_EQ(VekSimClock_NowUs(), 12000u);
}

TEST_F(VekRuntimeTest, FedTimeEqualsTheClampedElapsedTimeOverThousandsOfTicks)
{
    Script script;
    std::vector<RavikTaskResult> results;
    uint32_t seed = 12345;
    // A small generator with a fixed seed, so a failing sequence can be repeated exactly. It takes
    // the upper half of the state because the low bits of such a generator repeat after a short
    // period.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int i = 0; i < 20000; i++) {
        static const RavikTaskResult kinds[] = {RAVIK_TASK_AGAIN, RAVIK_TASK_WAITING, RAVIK_TASK_PRESENTED, 7};
        results.push_back(kinds[next(4)]);
    }
    script.results = results;
    script.wake_delay = 3333;
    start_with(&script);
    uint64_t clamped_total = 0;
    size_t steps_before = 0;
    for (int tick = 0; tick < 5000; tick++) {
        int32_t elapsed = (int32_t)next(90001) - 5000;
        // Mixes in ticks without any new time, starting with the first. They may still spend what
        // earlier ticks carried over.
        if (tick % 97 == 0) elapsed = 0;
        clamped_total += elapsed < 0 ? 0 : (elapsed > 64000 ? 64000 : (uint64_t)elapsed);
        VekRuntime_Tick(elapsed);
        // The clock may lag behind the time given, since the rest of a tick can be carried, but it
        // must not run ahead at any point. Checking inside the loop names the first tick that
        // breaks the rule.
        ASSERT_LE(VekSimClock_NowUs(), clamped_total) << tick;
        ASSERT_LE(script.step_times.size() - steps_before, 64u) << tick;
        steps_before = script.step_times.size();
    }
    // With the stack empty the carried time is fed: nothing was fed twice or lost.
    ravik_task_clear_all();
    // No task is left to wait for, so a tick of 0 passes on the whole carried remainder and the
    // two totals must meet exactly.
    VekRuntime_Tick(0);
    EXPECT_EQ(VekSimClock_NowUs(), clamped_total);
    EXPECT_EQ(VekMusicPolicy_NowMs(), (uint32_t)(clamped_total / 1000));
    // Guards against an empty success: time could also add up if the task were hardly stepped.
    EXPECT_GT(script.step_times.size(), 5000u);
}

TEST_F(VekRuntimeTest, ReplayViewingTicksByRecordedFrames)
{
    Script script;
    script.results = {RAVIK_TASK_PRESENTED};
    start_with(&script);
    ASSERT_TRUE(VekGameShell_ActivateFlightDisplay());
    // One recorded frame of 3 ticks whose recorded length is 10000 us: 12000 us.
    uint8_t record[18] = {0x10, 0x27, 0, 0};
    // The tick count of the frame. Its recorded length stands in the first four bytes, low byte
    // first: 0x10, 0x27 is 0x2710, or 10000.
    record[11] = 3;
    record[14] = 0xFF;
    record[15] = 0xFF;
    record[16] = 0xFF;
    record[17] = 0xFF;
    replayviewmode = 1;
    updateactionflag = 1;
    replaytotalcnt = 10;
    replaytotalcntdown = 2;
    replayptr = record;
    replaybuffercnt = 36;

    VekRuntime_Tick(5000);  // shorter than the recorded frame: nothing advances
    EXPECT_EQ(VekSimClock_NowUs(), 0u);
    // The 5000 us are not lost while the clock stands still: they count towards the frame's 12000,
    // which leaves 7000. The task is stepped on this tick too, which is why two steps are counted
    // after the second one.
    EXPECT_EQ(VekReplayTiming_NextWakeDelayUs(), 7000);
    EXPECT_FALSE(VekReplayTiming_IsFrameDue());
    VekRuntime_Tick(7000);
    EXPECT_EQ(VekSimClock_NowUs(), 12000u);
    EXPECT_TRUE(VekReplayTiming_IsFrameDue());
    EXPECT_EQ(script.step_times.size(), 2u);

    // With fast forward on, the length of the tick no longer matters: 1 us is enough to move on by
    // a whole recorded frame, so the clock reads 24000, 36000 and 48000.
    fastforwardflag = 1;
    for (int i = 1; i <= 3; i++) {
        VekRuntime_Tick(1);
        EXPECT_EQ(VekSimClock_NowUs(), 12000u * (uint64_t)(i + 1));
    }
}

// A room that prints a line and paints a box every step and presents.
RavikTaskResult synthetic_room_step(void* state)
{
    // The task's storage is itself the frame counter, with no pointer in between. The test
    // compares it with the number of presented ticks, so it relies on that storage starting at 0.
    uint32_t* frame = (uint32_t*)state;
    RavikRenderText text{};
    snprintf(text.text, sizeof(text.text), "frame %u", *frame);
    text.emit_target = 1;
    ravik_render_text(&text);
    RavikRenderPaint paint{};
    paint.kind = 5;
    paint.width = 40;
    paint.height = 12;
    paint.emit_target = 1;
    ravik_render_paint(&paint);
    (*frame)++;
    return RAVIK_TASK_PRESENTED;
}

TEST_F(VekRuntimeTest, ThousandHeadlessTicksOfASyntheticRoom)
{
    char reason[128];
    ASSERT_TRUE(VekRuntime_Init(&config, reason, sizeof(reason))) << reason;
    ravik_task_clear_all();
    static const RavikTaskOps kRoom = {synthetic_room_step, nullptr, nullptr, nullptr};
    ASSERT_NE(ravik_task_push(&kRoom), nullptr);
    uint32_t texts = 0, paints = 0, presented_ticks = 0;
    for (int tick = 0; tick < 1000; tick++) {
        // Longer than the 14286 us between two presents, so 2381 us are left over per later tick.
        // A present ends the tick, so this surplus does not turn into a second frame within it.
        VekRuntime_Tick(16667);
        const VekSnapshot* s = VekSnapshot_Current();
        ASSERT_NE(s, nullptr);
        // Read after every tick and summed up. That the sums equal the frame count shows that a
        // snapshot holds only the commands of its own tick, not those of earlier ones.
        texts += s->counts[VEK_SNAPSHOT_UI_TEXTS];
        paints += s->counts[VEK_SNAPSHOT_PAINT_CMDS];
        if (s->counts[VEK_SNAPSHOT_UI_TEXTS] > 0) presented_ticks++;
    }
    const uint32_t* frame = (const uint32_t*)ravik_task_top();
    printf("1000 ticks: %u room frames, %u texts, %u paint commands, %u ticks with a frame, simulated %llu us\n",
           *frame, texts, paints, presented_ticks, (unsigned long long)VekSimClock_NowUs());
    // One frame per tick: the first tick's time is fed at once, every later tick waits
    // out the present deadline and carries the rest.
    EXPECT_EQ(VekSimClock_NowUs(), 16667u + 999u * 14286u);
    EXPECT_EQ(*frame, presented_ticks);
    EXPECT_EQ(texts, *frame);
    EXPECT_EQ(paints, *frame);
    EXPECT_EQ(presented_ticks, 1000u);
}

TEST_F(VekRuntimeTest, RequestsAndDucking)
{
    char reason[128];
    ASSERT_TRUE(VekRuntime_Init(&config, reason, sizeof(reason))) << reason;
    // Consuming a settings request also clears it, so one request opens the menu once. The release
    // request below is lowered by a separate call instead, made when the release is completed.
    EXPECT_FALSE(VekRuntime_ConsumeSettingsMenuRequest());
    VekGameShell_RequestSettingsMenu();
    EXPECT_TRUE(VekRuntime_ConsumeSettingsMenuRequest());
    EXPECT_FALSE(VekRuntime_ConsumeSettingsMenuRequest());

    EXPECT_FALSE(VekRuntime_FlightResourceReleaseRequested());
    VekGameShell_RequestFlightResourceRelease();
    EXPECT_TRUE(VekRuntime_FlightResourceReleaseRequested());
    VekRuntime_CompleteFlightResourceRelease();
    EXPECT_FALSE(VekRuntime_FlightResourceReleaseRequested());

    EXPECT_TRUE(VekRuntime_SetMusicDuckingVolumePercent(100));
    EXPECT_EQ(VekAudio_Config()->music_ducking_percent, 100u);
    // Both ends of 0 to 100 are valid. A value beyond them is refused rather than cut down, and
    // the percentage set before stays in force.
    EXPECT_FALSE(VekRuntime_SetMusicDuckingVolumePercent(101));
    EXPECT_EQ(VekAudio_Config()->music_ducking_percent, 100u);
    EXPECT_TRUE(VekRuntime_SetMusicDuckingVolumePercent(0));
    EXPECT_EQ(VekAudio_Config()->music_ducking_percent, 0u);
}

// The flight's models are released at its end, and the renderer forgets with them the
// textures it found without a glow overlay: the next flight tries them afresh (in a
// batch of seven vertices a face that needs room for an overlay is not drawn).
TEST_F(VekRuntimeTest, TheFlightsReleaseForgetsTheTexturesFoundWithoutGlow)
{
    char reason[128];
    ASSERT_TRUE(VekRuntime_Init(&config, reason, sizeof(reason))) << reason;
    // The same model is drawn in all three rigs, each of which is new. What carries over from one
    // draw to the next is therefore the renderer's own memory of the texture, not anything in the
    // rig.
    const OptModelPtr model = OptRig_UnglowingQuad();
    ASSERT_TRUE(model);
    auto staged = [](const OptSceneRig& rig) {
        size_t n = 0;
        for (const OptRigBatch& b : rig.batches()) n += b.triangles.size();
        return n;
    };
    {
        // Has ample room, so the overlay is really tried; that attempt fails and is what the
        // renderer remembers.
        OptSceneRig rig(true, 0, 65536);
        OptRig_DrawAlone(rig, model.get());
    }
    ASSERT_GE(Vek98Scene_OverlayFailureCount(), 1);
    {
        OptSceneRig rig(true, 7, 64 * 7 + 24 * 10);
        OptRig_DrawAlone(rig, model.get());
        EXPECT_EQ(staged(rig), 2u) << "remembered: drawn without room for an overlay";
    }
    // Only the release itself forgets: a request alone does not.
    VekGameShell_RequestFlightResourceRelease();
    EXPECT_GE(Vek98Scene_OverlayFailureCount(), 1);
    VekRuntime_CompleteFlightResourceRelease();
    EXPECT_EQ(Vek98Scene_OverlayFailureCount(), 0);
    {
        OptSceneRig rig(true, 7, 64 * 7 + 24 * 10);
        OptRig_DrawAlone(rig, model.get());
        EXPECT_EQ(staged(rig), 0u) << "forgotten: tried again";
    }
}

TEST_F(VekRuntimeTest, WindowFocusReachesTheVek98DisplayOnlyOnItsOwnPath)
{
    char reason[128];
    ASSERT_TRUE(VekRuntime_Init(&config, reason, sizeof(reason))) << reason;
    // Both flags are set by hand to the state of an active window, so that a wrongly forwarded
    // focus loss would show as a change.
    g_windowActive = 1;
    g_windowReactivated = 0;
    VekRuntime_SetWindowActive(false);  // VEK95 frontend and flight: not the DirectX 5 path
    EXPECT_EQ(g_windowActive, 1);
    VekRuntime_Shutdown();

    with_vek98();
    config.profile_frontend_edition = 1;
    ASSERT_TRUE(VekRuntime_Init(&config, reason, sizeof(reason))) << reason;
    VekRuntime_SetWindowActive(false);
    EXPECT_EQ(g_windowActive, 0);
    EXPECT_EQ(g_windowReactivated, 0);
    VekRuntime_SetWindowActive(true);
    EXPECT_EQ(g_windowActive, 1);
    EXPECT_EQ(g_windowReactivated, 1);
    // Cleared by hand, as nothing here lowers it by itself; otherwise the repeated activation
    // below could not be told from the one before.
    g_windowReactivated = 0;
    VekRuntime_SetWindowActive(true);  // unchanged: nothing happens
    EXPECT_EQ(g_windowReactivated, 0);
}

} // namespace
