// The real program played as a new user plays it, on a generated VEK95 installation
// (flat-colour rooms, one mission): the opening is skipped, a pilot registers, walks
// from the concourse to the tour desk and on to the briefing of battle 1's first
// mission, launches, flies a few seconds and jumps out with the hyperspace key; the
// officer's talk and the debriefing follow, then the briefing and the concourse again,
// and the options computer's quit button ends the program with 0. Each screen is
// recognised by a few pixels of its screenshot (written as PNG); the scenes are followed
// on the program's log.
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

// Waits for the next scene the frontend shell starts, as its log line names it: the
// line must come after `mark` (the end of the last line waited for), which moves past it.
bool wait_scene(VekProgramRun& run, int scene, size_t* mark, double seconds = kSceneSeconds)
{
    const std::string line = "[SHELL] scene " + std::to_string(scene) + "\n";
    const time_t until = time(nullptr) + (time_t)seconds;
    for (;;) {
        const std::string err = run.err();
        const size_t at = err.find(line, *mark);
        if (at != std::string::npos) {
            *mark = at + line.size();
            return true;
        }
        if (time(nullptr) >= until || !run.running()) return false;
        usleep(100000);
    }
}

TEST(VekProgramPlay, ANewPilotFliesBattleOnesFirstMissionIsDebriefedAndQuits)
{
    VekTempDir home;
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(home.at("vek95"), &error)) << error;
    VekProgramRun run(home, {"--vek95-data", home.at("vek95")});
    ASSERT_TRUE(run.start());
    VekXWindow window;
    ASSERT_TRUE(run.wait_main_window(kStartSeconds, &window)) << run.err();
    size_t mark = 0;

    // The title after the logo film: Return skips the opening's films.
    ASSERT_TRUE(wait_scene(run, 8, &mark)) << run.err();
    ASSERT_TRUE(run.key(window, "Return"));

    // The registration desk: its two pilot boxes on the room's blue.
    ASSERT_TRUE(wait_scene(run, 100, &mark)) << run.err();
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
    ASSERT_TRUE(wait_scene(run, 110, &mark)) << run.err();
    expect_room(run, window, "vek_play_3_concourse",
                {{"hall", 200, 500, 0x040cfb}, {"a door", 435, 400, 0x51f3ae}, {"floor", 880, 745, 0x040cfb}});
    ASSERT_TRUE(run.click_logical(window, room_x(105), room_y(77)));

    // The tour desk shows battle 1; its right-hand door takes the pilot to the briefing.
    ASSERT_TRUE(wait_scene(run, 160, &mark)) << run.err();
    expect_room(run, window, "vek_play_4_tour_desk", {{"room", 200, 500, 0x143ceb}, {"left door", 100, 700, 0x2879d7}, {"right door", 1300, 500, 0x3cb6c3}});
    ASSERT_TRUE(run.click_logical(window, room_x(303), room_y(92)));

    // The briefing of the first mission; its launch hotspot.
    ASSERT_TRUE(wait_scene(run, 180, &mark)) << run.err();
    expect_room(run, window, "vek_play_5_briefing", {{"room", 1000, 600, 0x143ceb}, {"doors", 200, 500, 0x41c3be}, {"table", 455, 745, 0x41c3be}, {"no door", 100, 700, 0x143ceb}});
    ASSERT_TRUE(run.click_logical(window, room_x(219), room_y(128)));

    // The flight: the generated cockpit's panel around the 3D window, its targeting
    // computer's screen (no target) and the message bar.
    ASSERT_TRUE(wait_scene(run, 4, &mark)) << run.err();
    expect_room(run, window, "vek_play_6_flight",
                {{"panel", room_x(100), room_y(130), 0x282828}, {"target display", room_x(160), room_y(150), 0xc3c3c3},
                 {"message bar", room_x(160), room_y(195), 0x101849}});
    sleep(3);
    EXPECT_TRUE(run.running()) << run.err();
    // The hyperspace key: the jump out ends the mission; the officer's talk follows.
    ASSERT_TRUE(run.key(window, "h"));
    // After the jump the in-flight goals room shows the mission's goals until a key
    // leaves it; Return (in flight it only matches speeds) is pressed every few seconds
    // until the officer's talk starts. The jump's frames draw the whole 3D window each,
    // which under the sanitizers on a busy machine takes minutes.
    bool talk = false;
    for (int i = 0; i < 60 && !talk; ++i) {
        talk = wait_scene(run, 191, &mark, 5.0);
        if (!talk && run.running()) ASSERT_TRUE(run.key(window, "Return"));
    }
    ASSERT_TRUE(talk) << run.err();
    // The officer's report with its list (report, leave) shaded at the bottom right.
    expect_room(run, window, "vek_play_7_talk",
                {{"room", room_x(20), room_y(150), 0x0000ff}, {"list", room_x(310), room_y(177), 0x5d14a2}});
    ASSERT_TRUE(run.click_logical(window, room_x(315), room_y(190)));

    // The debriefing: its two doors and the figures; the left-hand door (hotspot 0)
    // leads to the briefing of the battle's next mission.
    ASSERT_TRUE(wait_scene(run, 190, &mark)) << run.err();
    expect_room(run, window, "vek_play_8_debriefing",
                {{"room", room_x(250), room_y(150), 0x1849e7}, {"door", room_x(20), room_y(30), 0x41c3be},
                 {"other door", room_x(150), room_y(80), 0x41c3be}, {"figure", room_x(95), room_y(50), 0x51f3ae}});
    ASSERT_TRUE(run.click_logical(window, room_x(163), room_y(81)));
    ASSERT_TRUE(wait_scene(run, 180, &mark)) << run.err();
    expect_room(run, window, "vek_play_9_briefing",
                {{"room", room_x(200), room_y(20), 0x143ceb}, {"way out", room_x(100), room_y(150), 0x41c3be}});
    // The briefing's way out (hotspot 0) to the concourse.
    ASSERT_TRUE(run.click_logical(window, room_x(103), room_y(152)));
    ASSERT_TRUE(wait_scene(run, 110, &mark)) << run.err();
    expect_room(run, window, "vek_play_10_concourse",
                {{"hall", room_x(200), room_y(100), 0x040cfb}, {"a door", room_x(105), room_y(77), 0x51f3ae}});

    // Escape opens the options computer over the concourse; its quit button asks first,
    // "yes" ends the program with 0.
    ASSERT_TRUE(run.key(window, "Escape"));
    expect_room(run, window, "vek_play_11_computer",
                {{"title", room_x(200), room_y(10), 0x59a1af}, {"quit", room_x(124), room_y(181), 0x2061df}});
    ASSERT_TRUE(run.click_logical(window, room_x(124), room_y(181)));
    expect_room(run, window, "vek_play_12_quit",
                {{"yes", room_x(178), room_y(100), 0x33c24c}, {"no", room_x(218), room_y(100), 0x33c24c},
                 {"box", room_x(130), room_y(100), 0x0000ff}});
    ASSERT_TRUE(run.click_logical(window, room_x(178), room_y(100)));
    EXPECT_EQ(run.wait_exit(kSceneSeconds), 0) << run.err();
    EXPECT_EQ(run.err().find("fatal:"), std::string::npos) << run.err();
}

} // namespace
