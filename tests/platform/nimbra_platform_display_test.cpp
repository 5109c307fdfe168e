/*
 * Drives the platform layer through start-up, frame begin, event pumping and shut-down against a
 * real SDL, first without a successful start and then through a fixture that shuts down after each
 * test. Most started tests push made-up SDL events and begin a frame, which carries them into the
 * input snapshot, the window and the timing code, and then read the results back. The platform,
 * the snapshot and the fake clock are process-wide, so a test that starts the platform has to stop
 * it again. The fake clock must be installed before start-up for the first frame to be measured by
 * it.
 */
#include "platform/nimbra_platform.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_timing.h"
#include "platform/nimbra_vfs.h"
#include "platform/nimbra_window.h"
#include "platform/support/gpu_env.h"
#include "platform/support/platform_env.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

namespace {

// A clock the test moves by hand and a display at 60 Hz whose mode reads are counted.
struct FakeTiming {
    uint64_t now_ns = 1000000000ull;
    int mode_reads = 0;
};
// The operations table keeps this object's address, so tests reset it by assigning to it and not
// by replacing it.
FakeTiming s_fake;

// The first member is the pointer handed to each function as its first argument. The function that
// takes a nanosecond count adds it to the clock and returns at once, so no real time is spent.
const NimbraTimingOps kFakeOps = {
    &s_fake,
    [](void* u) { return ((FakeTiming*)u)->now_ns; },
    [](void* u, uint64_t ns) { ((FakeTiming*)u)->now_ns += ns; },
    [](void*) { return Nimbra_MainWindow() != nullptr; },
    [](void*, int32_t* display) {
        *display = 0;
        // Display 0 is reported whether or not there is a window; the result tells whether the
        // answer counts.
        return Nimbra_MainWindow() != nullptr;
    },
    [](void* u, int32_t, NimbraRefreshInfo* out) {
        ((FakeTiming*)u)->mode_reads++;
        *out = NimbraRefreshInfo{0, 0, 60.0f};
        // This read is counted, while the next function reports the same 60 Hz without touching
        // mode_reads.
        return true;
    },
    [](void*, int32_t, NimbraRefreshInfo* out) {
        *out = NimbraRefreshInfo{0, 0, 60.0f};
        return true;
    },
};

// Builds an event for the main window. The window ID is looked up at the time of the call, so call
// this after start-up; without a window the ID is 0.
SDL_Event window_event(Uint8 what, int32_t data1 = 0, int32_t data2 = 0)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.windowID = Nimbra_MainWindow() ? SDL_GetWindowID(Nimbra_MainWindow()) : 0;
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

// Only the type, state and scancode are filled in. The key symbol, modifiers and repeat count stay
// zero, so the snapshot checks rest on the scancode.
SDL_Event key_event(bool down, SDL_Scancode code)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    return e;
}

// SDL copies the event, so the local one may go. SDL_PushEvent returns 1 when the event is queued,
// 0 when it is filtered out and a negative value on error. A failed ASSERT leaves this helper but
// not the test that called it.
void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

// --- Without start-up ---------------------------------------------------------------------

TEST(NimbraPlatformIdle, NothingHappensBeforeStartUp)
{
    // The flags are process-wide and may still be set from an earlier test; clearing them gives
    // the check below a known start.
    Nimbra_ResetQuitFlags();
    NimbraInputSnapshot* s = Nimbra_InputSnapshot();
    // The counter is compared with its value here and not with zero, because earlier tests in the
    // same process may have begun frames.
    const uint64_t frame = s->frame;
    EXPECT_EQ(Nimbra_Initialized(), 0);
    EXPECT_EQ(Nimbra_BeginFrame(), 0u);
    Nimbra_PumpEvents();
    Nimbra_Shutdown();
    EXPECT_EQ(s->frame, frame);
    EXPECT_EQ(Nimbra_QuitRequested(), 0);
    EXPECT_EQ(Nimbra_MainWindow(), nullptr);
    // The default colour can be read before start-up, without a descriptor or a window.
    float c[4];
    Nimbra_GetClearColor(c);
    EXPECT_FLOAT_EQ(c[0], 0.035f);
    EXPECT_FLOAT_EQ(c[1], 0.047f);
    EXPECT_FLOAT_EQ(c[2], 0.071f);
    EXPECT_FLOAT_EQ(c[3], 1.0f);
}

TEST(NimbraPlatformIdle, StartUpFailuresNameTheFolder)
{
    const std::string too_long(2000, 'x');
    struct Case {
        const char* name;
        bool null_desc;
        const char* shader_dir;
        const char* resource_dir;
        const char* message;
    } cases[] = {
        {"no descriptor", true, nullptr, nullptr, "nimbra: application-relative shader path is not configured"},
        {"no shader folder", false, nullptr, "resources", "nimbra: application-relative shader path is not configured"},
        {"empty shader folder", false, "", "resources", "nimbra: application-relative shader path is not configured"},
        {"shader folder too long", false, too_long.c_str(), "resources",
         "nimbra: could not resolve application-relative shader path: application-relative path is too long"},
        {"resource folder too long", false, "shaders", too_long.c_str(),
         "nimbra: could not resolve application-relative resource path: application-relative path is too long"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case matters because the first three expect the same message; a
        // shared one would let an earlier case satisfy a later one.
        VekTestLogCapture log;
        NimbraInitDesc desc = VekPlatform_Desc(320, 240, 320, 240);
        desc.app_shader_dir = c.shader_dir;
        desc.app_resource_dir = c.resource_dir;
        EXPECT_EQ(VekPlatform_Init(c.null_desc ? nullptr : &desc), 0) << c.name;
        EXPECT_TRUE(log.contains(c.message)) << c.name;
        EXPECT_EQ(Nimbra_Initialized(), 0) << c.name;
        EXPECT_EQ(Nimbra_MainWindow(), nullptr) << c.name;
        // SDL_WasInit returns the mask of running subsystems among those asked for, so 0 means
        // video is down.
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << c.name << ": SDL was left running";
    }
}

TEST(NimbraPlatformIdle, SdlThatCannotStartFailsTheStartUp)
{
    const char* old = getenv("SDL_VIDEODRIVER");
    // A copy is needed: setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    VekTestLogCapture log;
    NimbraInitDesc desc = VekPlatform_Desc(320, 240, 320, 240);
    const int result = Nimbra_Init(&desc);
    // The variable is put back before the first check, so a failing assertion cannot leave the
    // wrong driver set for later tests. If it was unset before, it is unset again and not set to
    // empty.
    if (old)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(log.count("nimbra: SDL_Init failed: no-such-driver not available"), 1u);
    EXPECT_EQ(Nimbra_Initialized(), 0);
    EXPECT_EQ(Nimbra_MainWindow(), nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    // Nothing was left half-started: the next start-up works.
    ASSERT_EQ(VekPlatform_Init(&desc), 1) << SDL_GetError();
    // This test does not use the fixture, so it stops the platform itself. The report is read
    // afterwards so that it also covers the release of the GPU objects.
    Nimbra_Shutdown();
    EXPECT_EQ(VekGpu_ValidationReport(), "");
}

// --- Started --------------------------------------------------------------------------------

class NimbraPlatformTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorded boxes outlive a test, and the lost-GPU test counts them.
        VekTest_ClearBoxes();
        s_fake = FakeTiming{};
    }
    void TearDown() override
    {
        // googletest runs this after failed assertions and skips too, and Nimbra_Shutdown does no
        // harm when nothing was started. Shut-down comes first: the timing functions stay in place
        // while it runs, and the validation report then includes messages from tearing the
        // renderer down.
        Nimbra_Shutdown();
        Nimbra_SetTimingOps(nullptr);
        EXPECT_EQ(VekGpu_ValidationReport(), "");
    }
    // 640 x 360 points (16:9) showing a 1440 x 1080 logical picture: bars of 80
    // points left and right of a 480 x 360 picture.
    void start(bool fake_clock = false)
    {
        // Installed before start-up, so the time from which the first frame is measured already
        // comes from the fake clock.
        if (fake_clock) Nimbra_SetTimingOps(&kFakeOps);
        NimbraInitDesc desc = VekPlatform_Desc(640, 360, 1440, 1080);
        // The folder is a member of the fixture and so outlasts the shut-down in TearDown.
        desc.asset_root = assets.path().c_str();
        // On failure this returns from start() only; the calling test carries on.
        ASSERT_EQ(VekPlatform_Init(&desc), 1) << SDL_GetError();
    }
    VekTempDir assets;
};

TEST_F(NimbraPlatformTest, StartsEverythingOnceAndStopsEverything)
{
    // The capture begins before start-up, because the check at the end is about a message logged
    // during it.
    VekTestLogCapture log;
    start();
    EXPECT_EQ(Nimbra_Initialized(), 1);
    SDL_Window* window = Nimbra_MainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Nimbra_RenderBackendReady(), 1);
    EXPECT_EQ(Nimbra_InputSnapshot()->window_focus, 1);
    EXPECT_EQ(Nimbra_PresentationVsyncDivisor(), 1u);
    EXPECT_TRUE(SDL_IsTextInputActive());
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_APP_NAME), "platform");

    // The folders: root 0 as given, root 3 the resource folder beside the program,
    // roots 1 and 2 the per-user folder of organisation and application.
    EXPECT_EQ(std::string(Nimbra_AssetRoot()), assets.path());
    char resources[1024];
    ASSERT_TRUE(Nimbra_ApplicationPath("resources", resources, sizeof(resources)));
    EXPECT_EQ(std::string(Nimbra_ResourceRoot()), std::string(resources));
    const std::string user = Nimbra_UserPath();
    EXPECT_NE(user.find("vek-tests/platform"), std::string::npos) << user;
    // The user path and root 2 of the file system must name the same folder.
    EXPECT_EQ(user, std::string(NimbraVfs_RootPath(Nimbra_GetVfs(), 2)));
    char shaders[1024];
    ASSERT_TRUE(Nimbra_ApplicationPath("shaders", shaders, sizeof(shaders)));
    EXPECT_STREQ(Nimbra_ShaderFolder(), shaders);

    float c[4];
    Nimbra_GetClearColor(c);
    EXPECT_FLOAT_EQ(c[0], 0.035f);

    // A second start-up changes nothing.
    NimbraInitDesc other = VekPlatform_Desc(320, 200, 320, 200);
    // This descriptor differs in size and asks for its own clear colour, so a second start-up that
    // took effect would show in the checks below.
    other.clear_color_set = 1;
    EXPECT_EQ(Nimbra_Init(&other), 1);
    EXPECT_EQ(Nimbra_MainWindow(), window);
    EXPECT_EQ(Nimbra_RenderBackendReady(), 1);
    EXPECT_EQ(std::string(Nimbra_UserPath()), user);
    EXPECT_EQ(std::string(Nimbra_AssetRoot()), assets.path());
    Nimbra_GetClearColor(c);
    EXPECT_FLOAT_EQ(c[0], 0.035f);

    // Sets the quit flag first; otherwise finding it clear after the shut-down would prove
    // nothing.
    Nimbra_RequestQuit();
    Nimbra_Shutdown();
    EXPECT_EQ(Nimbra_Initialized(), 0);
    EXPECT_EQ(Nimbra_MainWindow(), nullptr);
    EXPECT_EQ(Nimbra_RenderBackendReady(), 0);
    EXPECT_EQ(Nimbra_QuitRequested(), 0) << "shut-down clears the flags";
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(std::string(Nimbra_AssetRoot()), assets.path()) << "the roots stay readable";
    EXPECT_FALSE(log.contains("audio subsystem unavailable"));
}

TEST_F(NimbraPlatformTest, ClearColourFromTheDescriptor)
{
    NimbraInitDesc desc = VekPlatform_Desc(320, 240, 320, 240);
    // Red, green and blue differ from each other and from the defaults, so swapped channels or an
    // ignored descriptor would show.
    desc.clear_color_set = 1;
    desc.clear_color[0] = 0.25f;
    desc.clear_color[1] = 0.5f;
    desc.clear_color[2] = 0.75f;
    desc.clear_color[3] = 1.0f;
    ASSERT_EQ(VekPlatform_Init(&desc), 1);
    float c[4];
    Nimbra_GetClearColor(c);
    EXPECT_FLOAT_EQ(c[0], 0.25f);
    EXPECT_FLOAT_EQ(c[1], 0.5f);
    EXPECT_FLOAT_EQ(c[2], 0.75f);
    EXPECT_FLOAT_EQ(c[3], 1.0f);
}

// A long name is shortened, not refused: 200 characters still start up, and SDL's hint holds the
// first 127.
TEST_F(NimbraPlatformTest, ApplicationNameIsCutTo127CharactersForSdl)
{
    const std::string name(200, 'n');
    NimbraInitDesc desc = VekPlatform_Desc(320, 240, 320, 240);
    desc.application = name.c_str();
    ASSERT_EQ(VekPlatform_Init(&desc), 1) << SDL_GetError();
    EXPECT_EQ(std::string(SDL_GetHint(SDL_HINT_APP_NAME)), name.substr(0, 127));
}

TEST_F(NimbraPlatformTest, MissingAudioIsOnlyAWarning)
{
    const char* old = getenv("SDL_AUDIODRIVER");
    const std::string saved = old ? old : "";
    // Has to be set before start-up, where SDL picks its audio driver.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    VekTestLogCapture log;
    start();
    // Restored right after start-up. This is reached even when start-up fails, because the
    // assertion inside start() leaves only that function.
    if (old)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(Nimbra_Initialized(), 1);
    EXPECT_EQ(log.count("nimbra: audio subsystem unavailable; continuing without sound"), 1u);
    // Frames run as ever.
    Nimbra_BeginFrame();
    EXPECT_EQ(Nimbra_FatalErrorRequested(), 0);
}

TEST_F(NimbraPlatformTest, ElapsedTimeIsMeasuredFromTheLastBeginAndCapped)
{
    start(true);
    s_fake.now_ns += 5000000ull; // 5 ms after the end of start-up
    EXPECT_EQ(Nimbra_BeginFrame(), 5000u);
    // The clock counts nanoseconds and frames are measured in microseconds: 16,667,000 / 1000 =
    // 16,667.
    s_fake.now_ns += 16667000ull;
    EXPECT_EQ(Nimbra_BeginFrame(), 16667u);
    EXPECT_EQ(Nimbra_TimeFrameStartUs(), s_fake.now_ns / 1000u);
    s_fake.now_ns += 2000000000ull; // a two-second stall
    // Two seconds are 2,000,000 microseconds, which is over the cap. The excess is dropped and not
    // carried over, as the next begin reports 0.
    EXPECT_EQ(Nimbra_BeginFrame(), NIMBRA_FRAME_ELAPSED_MAX);
    EXPECT_EQ(Nimbra_BeginFrame(), 0u) << "no time passed";
}

TEST_F(NimbraPlatformTest, FrameBeginAppliesQueuedEvents)
{
    start();
    // The pointer is fetched once and read after each frame, since frames update the snapshot in
    // place.
    NimbraInputSnapshot* s = Nimbra_InputSnapshot();
    const uint64_t frame = s->frame;

    push(key_event(true, SDL_SCANCODE_W));
    SDL_Event text;
    SDL_zero(text);
    text.type = SDL_TEXTINPUT;
    // Typed text is an event of its own in SDL; the key press above does not fill in the text.
    SDL_strlcpy(text.text.text, "w", sizeof(text.text.text));
    push(text);
    Nimbra_BeginFrame();
    EXPECT_EQ(s->frame, frame + 1);
    EXPECT_EQ(s->key_pressed[SDL_SCANCODE_W], 1);
    EXPECT_EQ(s->key_held[SDL_SCANCODE_W], 1);
    EXPECT_STREQ(s->text, "w");

    // The next frame starts clean but the key stays held; focus loss releases it.
    Nimbra_BeginFrame();
    EXPECT_EQ(s->key_pressed[SDL_SCANCODE_W], 0);
    EXPECT_EQ(s->key_held[SDL_SCANCODE_W], 1);
    EXPECT_EQ(s->text_length, 0u);
    push(window_event(SDL_WINDOWEVENT_FOCUS_LOST));
    Nimbra_BeginFrame();
    EXPECT_EQ(s->key_held[SDL_SCANCODE_W], 0);
    // No key-up event was pushed: losing focus itself counts as the release, so a key let go while
    // another window has the focus does not stay held.
    EXPECT_EQ(s->key_released[SDL_SCANCODE_W], 1);

    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    push(quit);
    // A queued quit has no effect until a frame or a pump takes it off the queue.
    EXPECT_EQ(Nimbra_QuitRequested(), 0);
    Nimbra_BeginFrame();
    EXPECT_EQ(Nimbra_QuitRequested(), 1);
    EXPECT_EQ(Nimbra_FatalErrorRequested(), 0);
}

TEST_F(NimbraPlatformTest, PumpingEventsBeginsNoFrame)
{
    start();
    NimbraInputSnapshot* s = Nimbra_InputSnapshot();
    const uint64_t frame = s->frame;
    push(key_event(true, SDL_SCANCODE_A));
    SDL_Event quit;
    SDL_zero(quit);
    quit.type = SDL_QUIT;
    push(quit);
    // Takes the same events as a frame begin, so the held key and the quit flag change, but the
    // frame counter stands still.
    Nimbra_PumpEvents();
    EXPECT_EQ(s->frame, frame);
    EXPECT_EQ(s->key_held[SDL_SCANCODE_A], 1);
    EXPECT_EQ(Nimbra_QuitRequested(), 1);
}

TEST_F(NimbraPlatformTest, WindowEventsReachWindowAndTiming)
{
    start(true);
    SDL_Window* window = Nimbra_MainWindow();
    // Lets a frame take the events left over from start-up, so that they do not disturb the count
    // below.
    Nimbra_BeginFrame();

    // The display changed: the refresh rate is measured again.
    const int reads = s_fake.mode_reads;
    // Exactly one more counted mode read is expected for one display change.
    push(window_event(SDL_WINDOWEVENT_DISPLAY_CHANGED, 0));
    Nimbra_BeginFrame();
    EXPECT_EQ(s_fake.mode_reads, reads + 1);

    // A size change goes to the aspect lock, which corrects the window: only the
    // width was dragged, so the width stays and the height follows (4:3).
    ASSERT_TRUE(Nimbra_SetWindowAspectRatio(4, 3));
    // The window is really resized as well as the event being pushed, because the corrected size
    // is read back from SDL. At 4:3 a width of 800 gives a height of 800 * 3 / 4 = 600.
    SDL_SetWindowSize(window, 800, 360);
    push(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 360));
    Nimbra_BeginFrame();
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    // The snapshot already holds the corrected size in the same frame, not the 800 x 360 that the
    // event carried.
    EXPECT_EQ(Nimbra_InputSnapshot()->window_width, 800);
    EXPECT_EQ(Nimbra_InputSnapshot()->window_height, 600);
}

TEST_F(NimbraPlatformTest, RestoreAppliesAPendingAspectRatio)
{
    start();
    SDL_Window* window = Nimbra_MainWindow();
    Nimbra_BeginFrame();
    if (!Nimbra_SetFullscreen(true) || !Nimbra_Fullscreen()) GTEST_SKIP() << "no fullscreen on this X server";
    // Fullscreen keeps the aspect request pending; leaving fullscreen alone does not
    // apply it, the restore event does.
    ASSERT_TRUE(Nimbra_SetWindowAspectRatio(4, 3));
    ASSERT_TRUE(Nimbra_SetFullscreen(false));
    SDL_SetWindowSize(window, 640, 360);
    // Throws away the window events that SDL queued for the mode switch and the resize. A size
    // change after fullscreen also applies the pending ratio, so without this the restore event
    // would not be what is tested.
    SDL_FlushEvent(SDL_WINDOWEVENT);
    push(window_event(SDL_WINDOWEVENT_RESTORED));
    Nimbra_BeginFrame();
    // Now locked: a drag of the width to 800 is corrected to 800 x 600.
    SDL_SetWindowSize(window, 800, 360);
    push(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 360));
    Nimbra_BeginFrame();
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

TEST_F(NimbraPlatformTest, ControllerHotPlugArrivesThroughTheFrame)
{
    start();
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    // SDL refuses a virtual joystick description whose version is not set.
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 6;
    desc.nbuttons = 15;
    desc.name = "Virtual Pad";
    // Attaching makes SDL report a new device; the snapshot learns of it at the next frame begin.
    int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    Nimbra_BeginFrame();
    NimbraInputSnapshot* s = Nimbra_InputSnapshot();
    int occupied = 0;
    // Counts the occupied slots instead of looking at a particular one, so the test does not
    // depend on which slot the pad gets. It does expect no other controller to be attached.
    for (const auto& slot : s->controllers) occupied += slot.kind != 0;
    EXPECT_EQ(occupied, 1);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    Nimbra_BeginFrame();
    occupied = 0;
    for (const auto& slot : s->controllers) occupied += slot.kind != 0;
    EXPECT_EQ(occupied, 0);
}

// The pointer is where it is (other programs on the display may move it); the test
// moves its window around the pointer instead and retries when the pointer moved
// during a frame.
TEST_F(NimbraPlatformTest, MouseIsMappedIntoThePicture)
{
    start();
    SDL_Window* window = Nimbra_MainWindow();
    NimbraInputSnapshot* s = Nimbra_InputSnapshot();
    struct Case {
        int32_t px, py; // where the pointer should be inside the window
        int32_t in_view;
        // Expected logical position. The picture is drawn at a third of its logical size (1440 /
        // 480 = 3), so x is (px - 80) * 3 and y is py * 3. The last pixel gives 479 * 3 = 1437 and
        // 359 * 3 = 1077, not 1439 and 1079, as each window pixel maps to the first of its three
        // logical ones.
        int32_t lx, ly;
    } cases[] = {
        {80 + 240, 180, 1, 720, 540}, // centre of the picture
        {80, 0, 1, 0, 0},             // its top-left pixel
        {80 + 479, 359, 1, 1437, 1077},
        {40, 180, 0, 0, 0}, // left bar
        {600, 10, 0, 0, 0}, // right bar
    };
    for (const Case& c : cases) {
        bool measured = false;
        for (int attempt = 0; attempt < 20 && !measured; ++attempt) {
            int gx = 0, gy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            // With its corner at the pointer minus (px, py), the window has the pointer at (px,
            // py) inside it.
            SDL_SetWindowPosition(window, gx - c.px, gy - c.py);
            // Pushed on every attempt, so the frame that finally counts has a press of its own.
            // The event's position stays 0,0 although the snapshot must show px, py, so the mapped
            // position cannot come from the event.
            SDL_Event press;
            SDL_zero(press);
            press.type = SDL_MOUSEBUTTONDOWN;
            press.button.button = SDL_BUTTON_LEFT;
            press.button.state = SDL_PRESSED;
            press.button.clicks = 1;
            push(press);
            Nimbra_BeginFrame();
            int wx = 0, wy = 0, gx2 = 0, gy2 = 0;
            SDL_GetWindowPosition(window, &wx, &wy);
            SDL_GetGlobalMouseState(&gx2, &gy2);
            // A frame counts only if the pointer is where it was before and the window landed
            // exactly where it was asked to go; otherwise the expected coordinates do not apply.
            measured = gx2 == gx && gy2 == gy && wx == gx - c.px && wy == gy - c.py;
        }
        ASSERT_TRUE(measured) << "the pointer or the window kept moving";
        EXPECT_EQ(s->window_width, 640);
        EXPECT_EQ(s->window_height, 360);
        EXPECT_EQ(s->mouse_window_x, c.px);
        EXPECT_EQ(s->mouse_window_y, c.py);
        EXPECT_EQ(s->pointer_in_view, c.in_view) << c.px << "," << c.py;
        if (c.in_view) {
            EXPECT_EQ(s->mouse_x, c.lx);
            EXPECT_EQ(s->mouse_y, c.ly);
            EXPECT_NE(s->buttons_pressed & NIMBRA_MOUSE_LEFT, 0u);
        } else {
            EXPECT_EQ(s->buttons_held, 0u) << "out of view, every mask is dropped";
            EXPECT_EQ(s->buttons_pressed, 0u);
        }
    }
}

TEST_F(NimbraPlatformTest, LostGpuAtFrameBeginIsAFatalRendererError)
{
    start();
    // Takes the GPU away while the platform still counts as started, so the next frame begin fails
    // in its wait for a presentation slot.
    Nimbra_RenderBackendShutdown();
    EXPECT_EQ(Nimbra_BeginFrame(), 0u);
    EXPECT_EQ(Nimbra_FatalErrorRequested(), 1);
    // A fatal error also requests a quit, whereas an ordinary quit event leaves the fatal flag at
    // 0.
    EXPECT_EQ(Nimbra_QuitRequested(), 1);
    // SetUp emptied the list, so one entry means that the failure was reported exactly once.
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_EQ(VekTest_Boxes()[0].title, "Renderer Error");
    EXPECT_NE(VekTest_Boxes()[0].text.find("during waiting for the next presentation slot."), std::string::npos);
    EXPECT_NE(VekTest_Boxes()[0].text.find("Cannot wait for presentation without a GPU device and window"),
              std::string::npos);
}


TEST_F(NimbraPlatformTest, LeavingFullscreenAppliesAPendingAspectRatio)
{
    start();
    SDL_Window* window = Nimbra_MainWindow();
    Nimbra_BeginFrame();
    if (!Nimbra_SetFullscreen(true) || !Nimbra_Fullscreen()) GTEST_SKIP() << "no fullscreen on this X server";
    // This size change is handled while the window is fullscreen, so that the later one at 640 x
    // 360 is recognised as the first after leaving it.
    SDL_Event size_changed = window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 1920, 1080);
    push(size_changed);
    Nimbra_BeginFrame(); // the handler sees the window fullscreen
    // The request succeeds in fullscreen, but the window is not reshaped yet; the ratio waits.
    ASSERT_TRUE(Nimbra_SetWindowAspectRatio(4, 3));
    ASSERT_TRUE(Nimbra_SetFullscreen(false));
    SDL_SetWindowSize(window, 640, 360);
    // Drops the events SDL queued for the switch, which leaves the pushed size change as the first
    // one the handler sees.
    SDL_FlushEvent(SDL_WINDOWEVENT);
    // SDL2 has no "left fullscreen" event: the first size change after it counts.
    push(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 360));
    Nimbra_BeginFrame();
    SDL_SetWindowSize(window, 800, 360);
    // Shows that the ratio is now locked: without the lock the height would stay 360.
    push(window_event(SDL_WINDOWEVENT_SIZE_CHANGED, 800, 360));
    Nimbra_BeginFrame();
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

TEST_F(NimbraPlatformTest, MissingCompositionShadersFailTheStart)
{
    VekTestLogCapture log;
    NimbraInitDesc desc = VekPlatform_Desc(320, 240, 320, 240);
    desc.app_shader_dir = "resources"; // a folder without the shader set
    EXPECT_EQ(VekPlatform_Init(&desc), 0);
    char folder[1024];
    // The log names the full path, so the expected text is built from the same lookup as the
    // folder itself.
    ASSERT_TRUE(Nimbra_ApplicationPath("resources", folder, sizeof(folder)));
    EXPECT_TRUE(log.contains(std::string("nimbra: Failed to load SPIR-V shader '") + folder + "/fullscreen.vert.spv'"));
    EXPECT_EQ(Nimbra_Initialized(), 0);
    EXPECT_EQ(Nimbra_MainWindow(), nullptr);
    EXPECT_EQ(Nimbra_RenderBackendReady(), 0);
    // A start-up that fails as late as the shaders must undo its earlier steps, down to SDL's
    // video subsystem.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

} // namespace
