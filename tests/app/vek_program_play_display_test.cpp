// The real program played as a new user plays it, on a generated installation of each
// edition (flat-colour rooms, one mission): the opening is skipped, a pilot registers, walks
// from the concourse to the tour desk and on to the briefing of battle 1's first
// mission, launches, flies a few seconds and jumps out with the hyperspace key; the
// officer's talk and the debriefing follow, then the briefing and the concourse again,
// and the options computer's quit button ends the program with 0. Each screen is
// recognised by a few pixels of its screenshot (written as PNG); the scenes are followed
// on the program's log.
#include "app/support/generated_install.h"
#include "app/support/program_run.h"
#include "platform/support/gpu_env.h"
#include "support/source_tree.h"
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
// The same for the VEK98 640 x 480 room picture.
float hr_x(float x) { return x * 2.25f; }
float hr_y(float y) { return y * 2.25f; }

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

// One edition's walk: where the rooms are, what each screen shows, where to click.
// Points are in logical coordinates.
struct Screen {
    const char* name;  // of the PNG
    std::vector<Pixel> pixels;
};
struct Point {
    float x, y;
};
struct Walk {
    Screen registration, pilot_panel, concourse, tour_desk, briefing, flight, talk, debriefing, next_briefing,
        concourse_again, computer, quit;
    Point tour_door, briefing_door, launch, leave, debriefing_door, way_out, quit_button, yes;
};

// Plays the walk on a started program: registration -> concourse -> tour desk ->
// briefing -> launch -> a few seconds of flight -> the jump out -> the officer's talk
// -> debriefing -> the next mission's briefing -> concourse -> the options computer's
// quit, which ends the program with 0.
void play(VekProgramRun& run, const Walk& w)
{
    VekXWindow window;
    ASSERT_TRUE(run.wait_main_window(kStartSeconds, &window)) << run.err();
    size_t mark = 0;
    auto click = [&](Point p) { return run.click_logical(window, p.x, p.y); };

    // The title after the logo film: Return skips the opening's films.
    ASSERT_TRUE(wait_scene(run, 8, &mark)) << run.err();
    ASSERT_TRUE(run.key(window, "Return"));

    // The registration desk; a new name, typed, opens the pilot's panel; Return signs
    // the pilot in.
    ASSERT_TRUE(wait_scene(run, 100, &mark)) << run.err();
    expect_room(run, window, w.registration.name, w.registration.pixels);
    // Each letter is on the screen before the next is typed.
    for (const char* k : {"a", "C", "e"}) {
        const VekScreenshot before = VekX_Screenshot();
        ASSERT_TRUE(run.key(window, k));
        ASSERT_TRUE(VekX_WaitForScreenChange(before, kSceneSeconds, &run)) << "typed " << k << ": " << run.err();
    }
    expect_room(run, window, w.pilot_panel.name, w.pilot_panel.pixels);
    ASSERT_TRUE(run.key(window, "Return"));

    // The concourse; the tour desk's door. The tour desk shows battle 1; its right-hand
    // door takes the pilot to the briefing of the first mission, whose hotspot launches.
    ASSERT_TRUE(wait_scene(run, 110, &mark)) << run.err();
    expect_room(run, window, w.concourse.name, w.concourse.pixels);
    ASSERT_TRUE(click(w.tour_door));
    ASSERT_TRUE(wait_scene(run, 160, &mark)) << run.err();
    expect_room(run, window, w.tour_desk.name, w.tour_desk.pixels);
    ASSERT_TRUE(click(w.briefing_door));
    ASSERT_TRUE(wait_scene(run, 180, &mark)) << run.err();
    expect_room(run, window, w.briefing.name, w.briefing.pixels);
    ASSERT_TRUE(click(w.launch));

    // The flight, a few seconds of it.
    ASSERT_TRUE(wait_scene(run, 4, &mark)) << run.err();
    expect_room(run, window, w.flight.name, w.flight.pixels);
    // The flight runs on: its picture moves.
    EXPECT_TRUE(VekX_WaitForScreenChange(VekX_Screenshot(), kSceneSeconds, &run)) << run.err();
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
        if (!talk && run.running()) { ASSERT_TRUE(run.key(window, "Return")); }
    }
    ASSERT_TRUE(talk) << run.err();
    // The officer's report with its list (report, leave); its "leave" entry.
    expect_room(run, window, w.talk.name, w.talk.pixels);
    ASSERT_TRUE(click(w.leave));

    // The debriefing; its door to the briefing of the battle's next mission, whose way
    // out leads to the concourse.
    ASSERT_TRUE(wait_scene(run, 190, &mark)) << run.err();
    expect_room(run, window, w.debriefing.name, w.debriefing.pixels);
    ASSERT_TRUE(click(w.debriefing_door));
    ASSERT_TRUE(wait_scene(run, 180, &mark)) << run.err();
    expect_room(run, window, w.next_briefing.name, w.next_briefing.pixels);
    ASSERT_TRUE(click(w.way_out));
    ASSERT_TRUE(wait_scene(run, 110, &mark)) << run.err();
    expect_room(run, window, w.concourse_again.name, w.concourse_again.pixels);

    // Escape opens the options computer over the concourse; its quit button asks first,
    // "yes" ends the program with 0.
    ASSERT_TRUE(run.key(window, "Escape"));
    expect_room(run, window, w.computer.name, w.computer.pixels);
    ASSERT_TRUE(click(w.quit_button));
    expect_room(run, window, w.quit.name, w.quit.pixels);
    ASSERT_TRUE(click(w.yes));
    EXPECT_EQ(run.wait_exit(kSceneSeconds), 0) << run.err();
    EXPECT_EQ(run.err().find("fatal:"), std::string::npos) << run.err();
}

TEST(VekProgramPlay, ANewPilotFliesBattleOnesFirstMissionIsDebriefedAndQuits)
{
    VekTempDir home;
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(home.at("vek95"), &error)) << error;
    VekProgramRun run(home, {"--vek95-data", home.at("vek95")});
    ASSERT_TRUE(run.start());
    const Walk walk = {
        {"vek_play_1_registration",
         {{"room", 200, 500, 0x0c24f3}, {"left box", 455, 745, 0xc3413c}, {"right box", 880, 745, 0x41c3be}}},
        {"vek_play_2_pilot_panel", {{"room", 200, 500, 0x0c24f3}, {"right box, open", 880, 745, 0xc3413c}}},
        {"vek_play_3_concourse", {{"hall", 200, 500, 0x040cfb}, {"a door", 435, 400, 0x51f3ae}, {"floor", 880, 745, 0x040cfb}}},
        {"vek_play_4_tour_desk",
         {{"room", 200, 500, 0x143ceb}, {"left door", 100, 700, 0x2879d7}, {"right door", 1300, 500, 0x3cb6c3}}},
        {"vek_play_5_briefing",
         {{"room", 1000, 600, 0x143ceb}, {"doors", 200, 500, 0x41c3be}, {"table", 455, 745, 0x41c3be}, {"no door", 100, 700, 0x143ceb}}},
        // The remastered flight, which the program shows by default: the default sky's
        // backdrops fill the 3D window, and the generated cockpit's panel, its targeting
        // computer's screen (no target) and the message bar are drawn around it in the
        // remastered cockpit's shades.
        {"vek_play_6_flight",
         {{"deep space", room_x(150), room_y(40), 0x784f60}, {"panel", room_x(100), room_y(130), 0x1f1f1f},
          {"target display", room_x(160), room_y(150), 0xacacab}, {"message bar", room_x(160), room_y(195), 0x070e4d}}},
        {"vek_play_7_talk", {{"room", room_x(20), room_y(150), 0x0000ff}, {"list", room_x(310), room_y(177), 0x5d14a2}}},
        {"vek_play_8_debriefing",
         {{"room", room_x(250), room_y(150), 0x1849e7}, {"door", room_x(20), room_y(30), 0x41c3be},
          {"other door", room_x(150), room_y(80), 0x41c3be}, {"figure", room_x(95), room_y(50), 0x51f3ae}}},
        {"vek_play_9_briefing", {{"room", room_x(200), room_y(20), 0x143ceb}, {"way out", room_x(100), room_y(150), 0x41c3be}}},
        {"vek_play_10_concourse", {{"hall", room_x(200), room_y(100), 0x040cfb}, {"a door", room_x(105), room_y(77), 0x51f3ae}}},
        {"vek_play_11_computer", {{"title", room_x(200), room_y(10), 0x59a1af}, {"quit", room_x(124), room_y(181), 0x2061df}}},
        {"vek_play_12_quit",
         {{"yes", room_x(178), room_y(100), 0x33c24c}, {"no", room_x(218), room_y(100), 0x33c24c}, {"box", room_x(130), room_y(100), 0x0000ff}}},
        {room_x(105), room_y(77)},  // the tour desk's door
        {room_x(303), room_y(92)},  // the tour desk's right-hand door
        {room_x(219), room_y(128)}, // launch
        {room_x(315), room_y(190)}, // the talk's "leave"
        {room_x(163), room_y(81)},  // the debriefing's hotspot 0
        {room_x(103), room_y(152)}, // the briefing's way out (hotspot 0)
        {room_x(124), room_y(181)}, // quit
        {room_x(178), room_y(100)}, // yes
    };
    play(run, walk);
}

// The same walk on the VEK98 edition: its rooms at 640 x 480 and its flight on the
// VEK98 logic with the craft drawn from the installation's OPT model, which the
// program finds through the models list of the resources it is given.
TEST(VekProgramPlay, ANewPilotFliesTheVek98EditionsFirstMissionIsDebriefedAndQuits)
{
    VekTempDir home;
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_WriteVek98(home.at("vek98"), &error)) << error;
    ASSERT_TRUE(VekGeneratedInstall_WriteResources(home.at("resources"), VekTest_SourcePath("resources"), &error))
        << error;
    // Rooms and flight of the VEK98 edition, as the "Vekstrike 1998" preset chooses them.
    home.write("data/Brenfold/Corvane/config.yaml", "version: 6\nfrontend:\n  version: vek98\nflight:\n  version: vek98\n");
    VekProgramRun run(home, {"--vek98-data", home.at("vek98"), "--resource-root", home.at("resources")});
    ASSERT_TRUE(run.start());
    const Walk walk = {
        {"vek98_play_1_registration",
         {{"room", hr_x(100), hr_y(300), 0x5c14a0}, {"left box", hr_x(220), hr_y(330), 0xc0403c},
          {"right box", hr_x(358), hr_y(270), 0x40c0bc}}},
        {"vek98_play_2_pilot_panel", {{"room", hr_x(100), hr_y(300), 0x5c14a0}, {"right box, open", hr_x(358), hr_y(270), 0xc0403c}}},
        {"vek98_play_3_concourse", {{"hall", hr_x(300), hr_y(400), 0x040cf8}, {"a door", hr_x(30), hr_y(72), 0x50f0ac}}},
        {"vek98_play_4_tour_desk",
         {{"room", hr_x(300), hr_y(300), 0x143ce8}, {"left door", hr_x(60), hr_y(280), 0x2878d4},
          {"right door", hr_x(590), hr_y(220), 0x3cb4c0}}},
        {"vek98_play_5_briefing",
         {{"room", hr_x(500), hr_y(400), 0x143ce8}, {"map", hr_x(150), hr_y(150), 0x40c0bc}, {"launch", hr_x(430), hr_y(256), 0x40c0bc}}},
        // The remastered flight of the VEK98 logic, shown by default: the default sky's
        // backdrops in the 3D window; the generated cockpit's panel, targeting computer
        // and message bar around it in the remastered cockpit's shades.
        {"vek98_play_6_flight",
         {{"deep space", hr_x(302), hr_y(136), 0x784f60}, {"panel", hr_x(42), hr_y(279), 0x1a1a19},
          {"target display", hr_x(328), hr_y(335), 0xacacab}, {"message bar", hr_x(172), hr_y(468), 0x070e4d}}},
        {"vek98_play_7_talk", {{"room", hr_x(40), hr_y(300), 0x143ceb}, {"list", hr_x(620), hr_y(425), 0x5d14a2}}},
        {"vek98_play_8_debriefing",
         {{"room", hr_x(500), hr_y(300), 0x1848e4}, {"door", hr_x(60), hr_y(80), 0x40c0bc},
          {"other door", hr_x(320), hr_y(170), 0x40c0bc}, {"figure", hr_x(190), hr_y(100), 0x50f0ac}}},
        {"vek98_play_9_briefing", {{"room", hr_x(500), hr_y(400), 0x143ce8}, {"map", hr_x(150), hr_y(150), 0x40c0bc}}},
        {"vek98_play_10_concourse", {{"hall", hr_x(300), hr_y(400), 0x040cf8}, {"a door", hr_x(30), hr_y(72), 0x50f0ac}}},
        {"vek98_play_11_computer",
         {{"quit", hr_x(263), hr_y(433), 0x246cd8}, {"first mode", hr_x(349), hr_y(400), 0x3090cc},
          {"last mode", hr_x(547), hr_y(400), 0x4ce4b0}}},
        {"vek98_play_12_quit",
         {{"yes", hr_x(345), hr_y(239), 0x28c83c}, {"no", hr_x(425), hr_y(239), 0x28c83c}, {"box", hr_x(200), hr_y(250), 0x0000fc}}},
        {hr_x(210), hr_y(186)}, // the tour desk's door
        {hr_x(595), hr_y(225)}, // the tour desk's right-hand door
        {hr_x(416), hr_y(303)}, // launch
        {hr_x(626), hr_y(458)}, // the talk's "leave"
        {hr_x(359), hr_y(208)}, // the debriefing's hotspot 0
        {hr_x(153), hr_y(394)}, // the briefing's way out (hotspot 0)
        {hr_x(263), hr_y(433)}, // quit
        {hr_x(345), hr_y(239)}, // yes
    };
    play(run, walk);
}

} // namespace
