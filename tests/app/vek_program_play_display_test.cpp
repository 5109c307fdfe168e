// The real program played as a new user plays it, on a generated VEK95 installation
// (flat-colour rooms, one mission): the opening is skipped, a pilot registers, walks
// from the concourse to the tour desk and on to the briefing of battle 1's first
// mission and launches. Each room is recognised by a few pixels of its screenshot
// (written as PNG); the scenes are followed on the program's log.
#include "app/support/generated_install.h"
#include "app/support/program_run.h"
#include "platform/support/gpu_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Under the sanitizers the program needs a few seconds to its first frame.
const double kStartSeconds = 90.0;
const double kSceneSeconds = 60.0;

struct Pixel {
    const char* what;
    float x, y;  // logical
    uint32_t rgb;
};

// A point of the classic 320 x 200 room picture in logical coordinates (the picture
// fills the 1440 x 1080 logical screen).
float room_x(float x) { return x * 4.5f; }
float room_y(float y) { return y * 5.4f; }

bool pixels_match(const VekScreenshot& shot, const VekXWindow& window, const std::vector<Pixel>& pixels)
{
    bool all = shot.ok();
    for (const Pixel& p : pixels) {
        int32_t x = 0, y = 0;
        VekProgramRun::logical_to_screen(window, p.x, p.y, &x, &y);
        all = all && VekProgram_Near(shot.rgb(x, y), p.rgb, 24);
    }
    return all;
}

// Polls the screen until every pixel is near its colour; the last screenshot is
// written as PNG under `name` and each pixel checked on it.
void expect_room(VekProgramRun& run, const VekXWindow& window, const char* name, const std::vector<Pixel>& pixels)
{
    // A screenshot takes a while under the sanitizers: the wait is by the clock.
    VekScreenshot shot;
    const time_t until = time(nullptr) + (time_t)kSceneSeconds;
    do {
        shot = VekX_Screenshot();
        if (pixels_match(shot, window, pixels) || !run.running()) break;
        usleep(250000);
    } while (time(nullptr) < until);
    ASSERT_TRUE(shot.ok()) << name;
    VekGpu_WritePng(name, shot.width, shot.height, shot.rgba.data(), shot.width * 4);
    for (const Pixel& p : pixels) {
        int32_t x = 0, y = 0;
        VekProgramRun::logical_to_screen(window, p.x, p.y, &x, &y);
        char got[16], want[16];
        snprintf(got, sizeof(got), "%06llx", (unsigned long long)shot.rgb(x, y));
        snprintf(want, sizeof(want), "%06x", p.rgb);
        EXPECT_TRUE(VekProgram_Near(shot.rgb(x, y), p.rgb, 24)) << name << ", " << p.what << ": " << got
                                                                 << " instead of " << want;
    }
}

// The scene the frontend shell started, as its log line names it.
bool wait_scene(VekProgramRun& run, int scene)
{
    return run.wait_for_err("[SHELL] scene " + std::to_string(scene) + "\n", kSceneSeconds);
}

TEST(VekProgramPlay, ANewPilotRegistersTakesBattleOneAndLaunchesIntoTheFlight)
{
    VekTempDir home;
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(home.at("vek95"), &error)) << error;
    VekProgramRun run(home, {"--vek95-data", home.at("vek95")});
    ASSERT_TRUE(run.start());
    VekXWindow window;
    ASSERT_TRUE(run.wait_main_window(kStartSeconds, &window)) << run.err();

    // The title after the logo film: Return skips the opening's films.
    ASSERT_TRUE(wait_scene(run, 8)) << run.err();
    ASSERT_TRUE(run.key(window, "Return"));

    // The registration desk: its two pilot boxes on the room's blue.
    ASSERT_TRUE(wait_scene(run, 100)) << run.err();
    expect_room(run, window, "vek_play_1_registration",
                {{"room", 200, 500, 0x0c24f3}, {"left box", 455, 745, 0xc3413c}, {"right box", 880, 745, 0x41c3be}});
    // A new name, typed; the pilot's panel opens; Return signs the pilot in.
    for (const char* k : {"a", "C", "e"}) {
        ASSERT_TRUE(run.key(window, k));
        usleep(300000);
    }
    expect_room(run, window, "vek_play_2_pilot_panel", {{"room", 200, 500, 0x0c24f3}, {"right box, open", 880, 745, 0xc3413c}});
    ASSERT_TRUE(run.key(window, "Return"));

    // The concourse; the tour desk's door.
    ASSERT_TRUE(wait_scene(run, 110)) << run.err();
    expect_room(run, window, "vek_play_3_concourse",
                {{"hall", 200, 500, 0x040cfb}, {"a door", 435, 400, 0x51f3ae}, {"floor", 880, 745, 0x040cfb}});
    ASSERT_TRUE(run.click_logical(window, room_x(105), room_y(77)));

    // The tour desk shows battle 1; its right-hand door takes the pilot to the briefing.
    ASSERT_TRUE(wait_scene(run, 160)) << run.err();
    expect_room(run, window, "vek_play_4_tour_desk", {{"room", 200, 500, 0x143ceb}, {"left door", 100, 700, 0x2879d7}, {"right door", 1300, 500, 0x3cb6c3}});
    ASSERT_TRUE(run.click_logical(window, room_x(303), room_y(92)));

    // The briefing of the first mission; its launch hotspot.
    ASSERT_TRUE(wait_scene(run, 180)) << run.err();
    expect_room(run, window, "vek_play_5_briefing", {{"room", 1000, 600, 0x143ceb}, {"doors", 200, 500, 0x41c3be}, {"table", 455, 745, 0x41c3be}, {"no door", 100, 700, 0x143ceb}});
    ASSERT_TRUE(run.click_logical(window, room_x(219), room_y(128)));

    // The flight starts and keeps running.
    ASSERT_TRUE(wait_scene(run, 4)) << run.err();
    sleep(5);
    EXPECT_TRUE(run.running()) << run.err();
    EXPECT_EQ(run.err().find("fatal:"), std::string::npos) << run.err();
    VekScreenshot flight = VekX_Screenshot();
    ASSERT_TRUE(flight.ok());
    VekGpu_WritePng("vek_play_6_flight", flight.width, flight.height, flight.rgba.data(), flight.width * 4);
}

} // namespace
