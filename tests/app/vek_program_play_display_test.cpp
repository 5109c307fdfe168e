// The real program played as a new user plays it, on a generated installation of each
// edition (flat-colour rooms, one mission): the opening is skipped, a pilot registers, walks
// from the concourse to the tour desk and on to the briefing of battle 1's first
// mission, launches, watches the battle until craft of both sides were hit and destroyed,
// and jumps out with the hyperspace key; the
// officer's talk and the debriefing follow, then the briefing and the concourse again,
// and the options computer's quit button ends the program with 0. Each screen is
// recognised by a few pixels of its screenshot (written as PNG); the scenes are followed
// on the program's log.
#include "app/support/generated_install.h"
#include "app/support/program_run.h"
#include "game/cockpit/support/cockpit_builder.h"
#include "game/flight/support/first_battle.h"
#include "game/frontend/support/room_data.h"
#include "platform/support/gpu_env.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <tuple>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

// The flight at its native update rate: its frames step the same whatever the display
// does, so the sanitizer build's slow frames fly the battle a fast machine flies (the
// unlocked rate's long frames of a slow machine aim worse).
const char* const kNativeRate = "flight:\n  update_rate: native\n";

// Plain (not anisotropic) filtering of the models' textures, which the VEK98 walks'
// pictures were taken with. The screens the walk samples do not depend on it.
const char* const kPlainFiltering = "render:\n  anisotropy: 1\n";
// The filtering the VEK95 flight's pictures were taken with, the shipped 16x. The walk
// sets it, so that its pictures stay what they are whatever the shipped file says.
const char* const kAnisotropicFiltering = "render:\n  anisotropy: 16\n";

// The VEK98 battles' point lights drawn from the scene's list of them rather than
// through the cluster grid. The CPU Vulkan driver the tests draw with runs every
// compute group in a frame of its own that it allocates 4 KiB-aligned for a few bytes;
// under the sanitizers the allocator keeps each freed one (some 8 KB) in a quarantine
// that counts only the bytes asked for, and the grid's 30,504 groups a frame took the
// program to 7 to 8 GB resident by the end of the first battle (three such programs at
// once exhaust a test machine). The screens the walks sample do not depend on it; the
// cluster grid is drawn by the scene's and the flight renderer's tests.
const char* const kListedPointLights = "point_lights:\n  clustered: false\n";

// Under the sanitizers the program needs a few seconds to its first frame.
const double kStartSeconds = 90.0;
const double kSceneSeconds = 60.0;
// The flight's first seconds, which under the sanitizers on a busy machine take minutes.
const double kBattleSeconds = 10 * kSceneSeconds;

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

// A feature is sampled at its point and at four points kLogicalMargin logical units
// around it, all of which must show its colour: a point on or beside a thin feature
// fails on every screen instead of on some, since the window's scale (and with it
// where the picture's edges fall between screen pixels) follows the screen's size.
const float kLogicalMargin = 8.0f;
const float kAround[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};

bool pixel_near(const VekScreenshot& shot, const VekXWindow& window, const Pixel& p, int k, int64_t* got)
{
    int32_t x = 0, y = 0;
    VekProgramRun::logical_to_screen(window, p.x + kAround[k][0] * kLogicalMargin, p.y + kAround[k][1] * kLogicalMargin,
                                     &x, &y);
    *got = shot.rgb(x, y);
    return VekProgram_Near(*got, p.rgb, 24);
}

bool pixels_match(const VekScreenshot& shot, const VekXWindow& window, const std::vector<Pixel>& pixels)
{
    bool all = shot.ok();
    int64_t got = 0;
    for (const Pixel& p : pixels) {
        for (int k = 0; k < 5; ++k) all = all && pixel_near(shot, window, p, k, &got);
    }
    return all;
}

// Polls the screen until every pixel is near its colour, for at most `seconds`; the
// last screenshot is written as PNG under `name` and each pixel checked on it.
void expect_room(VekProgramRun& run, const VekXWindow& window, const char* name, const std::vector<Pixel>& pixels,
                 double seconds = kSceneSeconds)
{
    // A screenshot takes a while under the sanitizers: the wait is by the clock.
    VekScreenshot shot;
    const time_t until = time(nullptr) + (time_t)seconds;
    do {
        shot = VekX_Screenshot();
        if (pixels_match(shot, window, pixels) || !run.running()) break;
        usleep(250000);
    } while (time(nullptr) < until);
    ASSERT_TRUE(shot.ok()) << name;
    VekGpu_WritePng(name, shot.width, shot.height, shot.rgba.data(), shot.width * 4);
    for (const Pixel& p : pixels) {
        for (int k = 0; k < 5; ++k) {
            int64_t got = 0;
            const bool near = pixel_near(shot, window, p, k, &got);
            char text[16], want[16];
            snprintf(text, sizeof(text), "%06llx", (unsigned long long)got);
            snprintf(want, sizeof(want), "%06x", p.rgb);
            EXPECT_TRUE(near) << name << ", " << p.what << " (" << kAround[k][0] << ", " << kAround[k][1]
                              << " margins off): " << text << " instead of " << want;
        }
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

// The flight's log lines of a craft's first hit and of its destruction, each naming the
// craft's side and the side of the craft that shot it.
bool battle_line(const std::string& err, size_t from, const char* what, int victim_side, int shooter_side)
{
    const std::string victim = std::string("[FLIGHT] ") + what + ": slot ";
    const std::string sides = ", side " + std::to_string(victim_side) + ") by slot ";
    const std::string shooter = ", side " + std::to_string(shooter_side) + ")\n";
    for (size_t at = err.find(victim, from); at != std::string::npos; at = err.find(victim, at + 1)) {
        const size_t end = err.find('\n', at);
        if (end == std::string::npos) break;
        const std::string line = err.substr(at, end + 1 - at);
        const size_t by = line.find(sides);
        if (by != std::string::npos && line.find(shooter, by + sides.size()) != std::string::npos) return true;
    }
    return false;
}

// Waits until both sides of the first battle have had a craft hit and a craft destroyed
// by the other side, as the flight's log tells after `from`. The flight runs slowly under
// the sanitizers: its few seconds of battle take minutes of the clock (VEK98's remastered
// picture, every shot a lit model, the longest).
bool wait_battle(VekProgramRun& run, size_t from)
{
    const time_t until = time(nullptr) + (time_t)kBattleSeconds;
    for (;;) {
        const std::string err = run.err();
        bool all = true;
        for (const char* what : {"first hit", "destroyed"}) {
            all = all && battle_line(err, from, what, FIRST_BATTLE_FRIENDLY_SIDE, FIRST_BATTLE_HOSTILE_SIDE) &&
                  battle_line(err, from, what, FIRST_BATTLE_HOSTILE_SIDE, FIRST_BATTLE_FRIENDLY_SIDE);
        }
        if (all) return true;
        if (time(nullptr) >= until || !run.running()) return false;
        usleep(250000);
    }
}

// The title after the logo film (which under the sanitizers on a busy machine takes a
// while to start); Return skips the opening's films to the registration desk. A key
// pressed while the title is still setting up is not taken: Return is pressed every
// few seconds until the desk starts.
void to_registration(VekProgramRun& run, const VekXWindow& window, size_t* mark)
{
    ASSERT_TRUE(wait_scene(run, 8, mark, kStartSeconds)) << run.err();
    bool desk = false;
    for (int i = 0; i < 20 && !desk; ++i) {
        ASSERT_TRUE(run.key(window, "Return")) << run.err();
        desk = wait_scene(run, 100, mark, 5.0);
    }
    ASSERT_TRUE(desk) << run.err();
}

// ---- The replay viewer ----
//
// The generated installation's viewer panels (CockpitBuilder::ViewerFiles), in the
// cockpit's colours: a grey panel in bands with a lighter band under the viewport, the
// clip name printed light on the message line's blue in a field of its own. A live
// mission's viewer shows the 640 x 480 "CAMERA" panel, the film room's the "FILM" one
// (320 x 200 on the VEK95 logic).
struct ViewerPanel {
    const char* name;            // of the PNG
    std::vector<Pixel> pixels;   // the panel around the viewport
    float field[4];              // the clip name's field: logical left, top, right, bottom
};

ViewerPanel camera_panel(const char* name)
{
    return {name,
            {{"panel", hr_x(20), hr_y(20), 0x404040}, {"panel below", hr_x(620), hr_y(440), 0x444444},
             {"band under the viewport", hr_x(320), hr_y(370), 0x909090}},
            {hr_x(341), hr_y(13), hr_x(411), hr_y(22)}};
}

ViewerPanel film_panel(const char* name)
{
    return {name,
            {{"panel", room_x(10), room_y(4), 0x404040}, {"panel below", room_x(300), room_y(180), 0x444444},
             {"band under the viewport", room_x(160), room_y(133), 0x909090}},
            {room_x(130), room_y(150), room_x(169), room_y(155)}};
}

// The screen pixels of a logical rectangle that `take` takes.
int64_t pixels_in(const VekScreenshot& shot, const VekXWindow& window, float left, float top, float right, float bottom,
                  const std::function<bool(int64_t)>& take)
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    VekProgramRun::logical_to_screen(window, left, top, &x0, &y0);
    VekProgramRun::logical_to_screen(window, right, bottom, &x1, &y1);
    int64_t n = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) n += take(shot.rgb(x, y)) ? 1 : 0;
    return n;
}

bool channels(int64_t rgb, int32_t* r, int32_t* g, int32_t* b)
{
    if (rgb < 0) return false;
    *r = (int32_t)(rgb >> 16) & 255, *g = (int32_t)(rgb >> 8) & 255, *b = (int32_t)rgb & 255;
    return true;
}

// A star of the VEK98 classic picture: a grey of levels 8 to 23 of 31, where the
// window's scaling has not blended it with the dark space around it.
bool star_grey(int64_t rgb)
{
    int32_t r = 0, g = 0, b = 0;
    if (!channels(rgb, &r, &g, &b)) return false;
    return std::max({r, g, b}) - std::min({r, g, b}) <= 24 && std::max({r, g, b}) >= 60;
}

// The clip name's field: its light text and the field's blue.
bool name_text(int64_t rgb)
{
    int32_t r = 0, g = 0, b = 0;
    return channels(rgb, &r, &g, &b) && r >= 140 && g >= 140 && b >= 140;
}
bool field_blue(int64_t rgb) { return VekProgram_Near(rgb, 0x101848, 24); }

// Waits for the viewer's panel and checks it: the panel around the viewport (nothing
// of the cockpit left), the clip name's field with a name in it and, when asked, the
// stars of the VEK98 deep space in the viewport (a logical rectangle). The picture is
// written as PNG under the panel's name.
void expect_viewer(VekProgramRun& run, const VekXWindow& window, const ViewerPanel& panel, const float* stars_in = nullptr)
{
    expect_room(run, window, panel.name, panel.pixels);
    const VekScreenshot shot = VekX_Screenshot();
    ASSERT_TRUE(shot.ok());
    const float* f = panel.field;
    EXPECT_GE(pixels_in(shot, window, f[0], f[1], f[2], f[3], name_text), 8) << panel.name << ": no name in the field";
    EXPECT_GE(pixels_in(shot, window, f[0], f[1], f[2], f[3], field_blue), 20) << panel.name << ": no field";
    if (stars_in) {
        EXPECT_GE(pixels_in(shot, window, stars_in[0], stars_in[1], stars_in[2], stars_in[3], star_grey), 40)
            << panel.name << ": no stars in the viewport";
    }
}

// The flight's question after the mission whether to view its recording: the whole
// screen in the message line's blue with the question's box in it (the classic picture
// in either look).
bool replay_question(const VekScreenshot& shot, const VekXWindow& window)
{
    int64_t a = 0, b = 0;
    return pixel_near(shot, window, {"corner", hr_x(40), hr_y(40), 0x101848}, 0, &a) &&
           pixel_near(shot, window, {"corner", hr_x(600), hr_y(440), 0x101848}, 0, &b);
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
struct Band {
    float left, top, right, bottom;  // logical
};
struct Walk {
    Screen registration, pilot_panel, concourse, tour_desk, briefing, flight, talk, debriefing, next_briefing,
        concourse_again, computer, quit;
    Point tour_door, briefing_door, launch, leave, debriefing_door, way_out, quit_button, yes;
    Point debriefing_officer, debriefing_second_officer;  // their talks (191, 192)
    // The message bar's right part, before the time read-out (which starts at 288 of
    // 320 and 578 of 640 in the generated installation's fonts): the pause's long text
    // reaches it, the battle's short messages do not.
    Band message_bar_right;
    // The flight's recorder and viewer, met on the way: the recorder started as the
    // flight shows; during the battle (before the jump) and at the question after the
    // mission what the pilot does with them (the question's answer key when that does
    // nothing more); and, once back in the concourse, the rest of the walk when it ends
    // the program itself (true) instead of the options computer's quit.
    std::function<void(VekProgramRun&, const VekXWindow&, size_t*)> in_battle;
    std::function<void(VekProgramRun&, const VekXWindow&, size_t*)> at_question;
    std::function<bool(VekProgramRun&, const VekXWindow&, size_t*)> from_concourse;
};

// The pixels of a band of the window that are not the message bar's background.
int32_t text_in(const VekScreenshot& shot, const VekXWindow& window, const Band& band)
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    VekProgramRun::logical_to_screen(window, band.left, band.top, &x0, &y0);
    VekProgramRun::logical_to_screen(window, band.right, band.bottom, &x1, &y1);
    int32_t n = 0;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) n += shot.rgb(x, y) >= 0 && !VekProgram_Near(shot.rgb(x, y), 0x070e4d, 24) ? 1 : 0;
    }
    return n;
}

// P pauses the flight: the remastered picture (the one shown) holds, and its message
// bar shows the pause's text, which runs past the battle's short messages to the bar's
// right part; P again resumes. The picture is written as PNG under `name`.
void pause_shows_its_message(VekProgramRun& run, const VekXWindow& window, const Band& band, const std::string& name)
{
    ASSERT_TRUE(run.key(window, "p"));
    // The pause comes with the flight's next frame, under the sanitizers on a busy
    // machine seconds away.
    VekScreenshot shot;
    const time_t until = time(nullptr) + (time_t)(2 * kSceneSeconds);
    do {
        shot = VekX_Screenshot();
        if ((shot.ok() && text_in(shot, window, band) >= 20) || !run.running()) break;
        usleep(250000);
    } while (time(nullptr) < until);
    ASSERT_TRUE(shot.ok());
    VekGpu_WritePng(name.c_str(), shot.width, shot.height, shot.rgba.data(), shot.width * 4);
    EXPECT_GE(text_in(shot, window, band), 20) << "the paused flight's message bar shows no pause message: "
                                               << run.err();
    ASSERT_TRUE(run.key(window, "p"));
}

// D opens the damage room over the flight (the classic picture: the remastered flight's
// deep space at `space` gives way to the room); Escape leaves it, back to the flight,
// without opening the settings window over the room (which would hold the program and
// log "vek: paused"). The room is written as PNG under `name`.
void escape_leaves_a_room(VekProgramRun& run, const VekXWindow& window, const Pixel& space, const std::string& name)
{
    const size_t held = VekProgram_Count(run.err(), "vek: paused");
    const auto wait_for = [&](bool flight, double seconds) {
        VekScreenshot shot;
        const time_t until = time(nullptr) + (time_t)seconds;
        do {
            shot = VekX_Screenshot();
            if ((shot.ok() && pixels_match(shot, window, {space}) == flight) || !run.running()) break;
            usleep(250000);
        } while (time(nullptr) < until);
        return shot;
    };
    ASSERT_TRUE(run.key(window, "d"));
    const VekScreenshot room = wait_for(false, 2 * kSceneSeconds);
    ASSERT_TRUE(room.ok());
    VekGpu_WritePng(name.c_str(), room.width, room.height, room.rgba.data(), room.width * 4);
    ASSERT_FALSE(pixels_match(room, window, {space})) << "D showed no damage room: " << run.err();
    ASSERT_TRUE(run.key(window, "Escape"));
    const VekScreenshot back = wait_for(true, kSceneSeconds);
    EXPECT_EQ(VekProgram_Count(run.err(), "vek: paused"), held) << "Escape opened the settings window over the room";
    ASSERT_TRUE(back.ok() && pixels_match(back, window, {space})) << "Escape did not leave the room: " << run.err();
}

// Plays the walk on a started program: registration -> concourse -> tour desk ->
// briefing -> launch -> the flight's first hits and kills on both sides -> the jump out -> the officer's talk
// -> debriefing -> the next mission's briefing -> concourse -> the options computer's
// quit, which ends the program with 0.
void play(VekProgramRun& run, const Walk& w)
{
    VekXWindow window;
    ASSERT_TRUE(run.wait_main_window(kStartSeconds, &window)) << run.err();
    size_t mark = 0;
    auto click = [&](Point p) { return run.click_logical(window, p.x, p.y); };
    // A click on a room that is still setting up is not taken: clicked again every
    // twenty seconds until the scene it leads to starts (as long as one scene may take).
    auto click_until = [&](Point p, int scene) {
        for (int i = 0; i < (int)(kSceneSeconds / 20.0); ++i) {
            if (!click(p)) return false;
            if (wait_scene(run, scene, &mark, 20.0)) return true;
            if (!run.running()) return false;
        }
        return false;
    };

    to_registration(run, window, &mark);
    if (::testing::Test::HasFatalFailure()) return;

    // The registration desk; a new name, typed, opens the pilot's panel; Return signs
    // the pilot in.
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

    // The flight: the pilot flies nothing and watches the first battle, until the flight's
    // log has told of a craft of each side hit and destroyed by the other side.
    // The cockpit shows once the flight has loaded and launched, which under the
    // sanitizers on a busy machine takes minutes: it is awaited as long as the battle.
    ASSERT_TRUE(wait_scene(run, 4, &mark)) << run.err();
    expect_room(run, window, w.flight.name, w.flight.pixels, kBattleSeconds);
    pause_shows_its_message(run, window, w.message_bar_right, std::string(w.flight.name) + "_paused");
    if (::testing::Test::HasFatalFailure()) return;
    escape_leaves_a_room(run, window, w.flight.pixels.front(), std::string(w.flight.name) + "_damage_room");
    if (::testing::Test::HasFatalFailure()) return;
    // C: the flight's recorder runs from here on.
    if (w.in_battle || w.at_question) {
        ASSERT_TRUE(run.key(window, "c"));
    }
    EXPECT_TRUE(wait_battle(run, mark)) << run.err().substr(mark);
    EXPECT_TRUE(run.running()) << run.err();
    if (w.in_battle) w.in_battle(run, window, &mark);
    if (::testing::Test::HasFatalFailure()) return;
    // The hyperspace key: the jump out ends the mission; the officer's talk follows.
    ASSERT_TRUE(run.key(window, "h"));
    // After the jump the in-flight goals room shows the mission's goals until a key
    // leaves it; Return (in flight it only matches speeds) is pressed every few seconds
    // until the officer's talk starts. The jump lines up, enters, crosses and leaves
    // hyperspace in about 13 seconds of flight time, each of its frames drawing the
    // whole 3D window: under the sanitizers on a busy machine the VEK98 flight steps
    // about 10 of its 236 ticks a second of the clock, so the jump takes some five
    // minutes and is awaited as long as the battle.
    // A craft straight ahead when the line-up ends blocks the jump (the terminal says
    // so): the pilot asks again, as a player would.
    const std::string blocked = "[FLIGHT] the jump out is blocked";
    size_t blocks_seen = 0;
    bool talk = false;
    // A flight that recorded asks after the mission whether to view the recording.
    bool asked = !w.at_question;
    for (int i = 0; i < (int)(kBattleSeconds / 5.0) && !talk; ++i) {
        talk = wait_scene(run, 191, &mark, 5.0);
        if (talk || !run.running()) continue;
        if (!asked && replay_question(VekX_Screenshot(), window)) {
            asked = true;
            w.at_question(run, window, &mark);
            if (::testing::Test::HasFatalFailure()) return;
            continue;
        }
        const size_t blocks = VekProgram_Count(run.err(), blocked);
        ASSERT_TRUE(run.key(window, blocks > blocks_seen ? "h" : "Return"));
        blocks_seen = blocks;
    }
    EXPECT_TRUE(asked) << "the recording was not offered after the mission";
    ASSERT_TRUE(talk) << run.err();
    // The officer's report with its list (report, leave); its "leave" entry.
    expect_room(run, window, w.talk.name, w.talk.pixels);
    ASSERT_TRUE(click(w.leave));

    // The debriefing; each officer's talk and back (its "leave" entry); the door to the
    // briefing of the battle's next mission, whose way out leads to the concourse.
    ASSERT_TRUE(wait_scene(run, 190, &mark)) << run.err();
    expect_room(run, window, w.debriefing.name, w.debriefing.pixels);
    // Each click comes as soon as the scene before it has started.
    for (const auto& [person, scene] : {std::pair{w.debriefing_second_officer, 192}, std::pair{w.debriefing_officer, 191}}) {
        ASSERT_TRUE(click_until(person, scene)) << run.err();
        ASSERT_TRUE(click_until(w.leave, 190)) << run.err();
    }
    ASSERT_TRUE(click_until(w.debriefing_door, 180)) << run.err();
    expect_room(run, window, w.next_briefing.name, w.next_briefing.pixels);
    ASSERT_TRUE(click(w.way_out));
    ASSERT_TRUE(wait_scene(run, 110, &mark)) << run.err();
    expect_room(run, window, w.concourse_again.name, w.concourse_again.pixels);
    if (w.from_concourse && w.from_concourse(run, window, &mark)) return;
    if (::testing::Test::HasFatalFailure()) return;

    // Escape opens the options computer over the concourse; its quit button asks first,
    // "yes" ends the program with 0.
    ASSERT_TRUE(run.key(window, "Escape"));
    expect_room(run, window, w.computer.name, w.computer.pixels);
    ASSERT_TRUE(click(w.quit_button));
    expect_room(run, window, w.quit.name, w.quit.pixels);
    ASSERT_TRUE(click(w.yes));
    // The program's end runs the sanitizers' leak check over the whole process, which
    // after the VEK98 flight holds some 4 GB: on a busy machine that takes longer than
    // a scene, and it is given twice the start.
    EXPECT_EQ(run.wait_exit(2 * kStartSeconds), 0) << run.err();
    EXPECT_EQ(run.err().find("fatal:"), std::string::npos) << run.err();
}

// A click of a room's door, button or person: where (logical), and the scene it starts
// (0: the room stays; the program must still run a moment later; -1: the program ends).
// With a key the key is pressed instead.
struct Click {
    const char* what;
    float x, y;
    int scene;
    const char* key = nullptr;
};

// Lines of the program's log that tell of data the rooms did not find.
const char* const kMissing[] = {"missing frontend resource", "is missing", "could not be built", "fatal:"};

// The clip the walks' user folder holds, as the film room lists it.
const char* const kClip = "ACE";

// The film room's dialog lists the clip in its first row, the active one: each pixel of
// the list's font (font 1, the generated installation's "font6") shows the name's
// glyphs in the active entry's colour (16) on the active row's (2), one pixel between
// glyphs. The dialog stands where both editions put it, at (70, 14) of the 320 x 200
// picture, its list at (4, 12) in it; names are written 4 pixels into the list.
void expect_clip_listed(const VekScreenshot& shot, const VekXWindow& window, const char* name)
{
    const std::vector<uint8_t> font = RoomData_LetteredFont(6);
    const auto word = [&](size_t at) { return (int)(font[at] | font[at + 1] << 8); };
    const int first = word(0), count = word(2), row_bytes = word(4) / 8, height = word(6);
    // The standard palette's entries as the picture shows them (6-bit levels widened).
    const auto entry = [](int i) {
        const auto level = [](int v) { return (uint32_t)((v << 2) | (v >> 4)); };
        return level(i % 64) << 16 | level((i * 3) % 64) << 8 | level((255 - i) % 64);
    };
    const uint32_t ink = entry(16), row = entry(2);
    int x = 70 + 4 + 4;
    const int y = 14 + 12;
    int wrong = 0, looked = 0;
    std::string seen;
    for (const char* c = name; *c; ++c) {
        const int g = *c - first;
        ASSERT_TRUE(g >= 0 && g < count) << *c;
        const int width = font[12 + (size_t)g];
        const size_t glyph = 12 + (size_t)count + (size_t)g * (size_t)(height * row_bytes);
        for (int r = 0; r < height; ++r) {
            for (int col = 0; col <= width; ++col) {
                const bool on = col < width && (font[glyph + (size_t)(r * row_bytes + col / 8)] & (0x80 >> (col % 8))) != 0;
                int32_t sx = 0, sy = 0;
                VekProgramRun::logical_to_screen(window, room_x((float)(x + col) + 0.5f), room_y((float)(y + r) + 0.5f),
                                                 &sx, &sy);
                const bool right = VekProgram_Near(shot.rgb(sx, sy), on ? ink : row, 24);
                wrong += right ? 0 : 1;
                ++looked;
                seen += right ? (on ? '#' : '.') : '?';
            }
            seen += '\n';
        }
        seen += '\n';
        x += width + 1;
    }
    EXPECT_EQ(wrong, 0) << "of " << looked << " pixels of \"" << name << "\" in the film room's list ('?' wrong):\n"
                        << seen;
}

// From the concourse every door in turn, and in each room behind it every door, button
// and person once, back to the concourse each time; then the options computer's
// buttons and its quit. Each scene a click starts is awaited on the log and pictured;
// the film room's dialog must list the clip the user folder holds.
void visit_rooms(VekProgramRun& run, const char* edition, const std::vector<Click>& clicks,
                 const std::function<void(VekXWindow&, size_t*)>& to_concourse)
{
    VekXWindow window;
    ASSERT_TRUE(run.wait_main_window(kStartSeconds, &window)) << run.err();
    size_t mark = 0;
    to_concourse(window, &mark);
    if (::testing::Test::HasFatalFailure()) return;
    int n = 0;
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.what);
        if (c.key && c.scene > 0) {
            // A key pressed while the room is still setting up is not taken: pressed
            // every few seconds until the scene it leads to starts.
            bool started = false;
            for (int i = 0; i < 12 && !started; ++i) {
                ASSERT_TRUE(run.key(window, c.key));
                started = wait_scene(run, c.scene, &mark, 5.0);
            }
            ASSERT_TRUE(started) << run.err().substr(mark);
        } else if (c.key) {
            ASSERT_TRUE(run.key(window, c.key));
        } else {
            ASSERT_TRUE(run.click_logical(window, c.x, c.y));
        }
        if (c.scene < 0) break;
        if (c.scene != 0) {
            if (!c.key) { ASSERT_TRUE(wait_scene(run, c.scene, &mark)) << run.err().substr(mark); }
            // The room is up once its picture has settled: two pictures alike. A room
            // that keeps moving (the blueprint room's turning craft) never gives two:
            // it is pictured after some eight seconds of moving.
            VekScreenshot shot = VekX_Screenshot(), again;
            for (int i = 0; i < 16; ++i) {
                usleep(500000);
                again = VekX_Screenshot();
                if (again.ok() && shot.rgba == again.rgba) break;
                shot = again;
            }
            char name[64];
            snprintf(name, sizeof(name), "%s_rooms_%02d_scene%d", edition, ++n, c.scene);
            if (shot.ok()) VekGpu_WritePng(name, shot.width, shot.height, shot.rgba.data(), shot.width * 4);
            if (c.scene == 140) expect_clip_listed(shot, window, kClip);
        } else {
            sleep(c.key ? 3 : 1);
        }
        ASSERT_TRUE(run.running()) << run.err().substr(mark);
        const std::string err = run.err();
        for (const char* m : kMissing) EXPECT_EQ(err.find(m), std::string::npos) << m << ": " << err;
    }
    EXPECT_EQ(run.wait_exit(kSceneSeconds), 0) << run.err();
    const std::string err = run.err();
    for (const char* m : kMissing) EXPECT_EQ(err.find(m), std::string::npos) << m << ": " << err;
}

// Skips the opening, registers the pilot "aCe" and waits for the concourse.
void register_pilot(VekProgramRun& run, VekXWindow& window, size_t* mark)
{
    to_registration(run, window, mark);
    if (::testing::Test::HasFatalFailure()) return;
    for (const char* k : {"a", "C", "e"}) {
        ASSERT_TRUE(run.key(window, k));
        usleep(300000);
    }
    // Return signs the pilot in once the pilot's panel has opened (a few frames, which
    // under the sanitizers take a while): pressed every few seconds until it does.
    bool in = false;
    for (int i = 0; i < 20 && !in; ++i) {
        ASSERT_TRUE(run.key(window, "Return"));
        in = wait_scene(run, 110, mark, 3.0);
    }
    ASSERT_TRUE(in) << run.err();
}

// A user folder of more pilot files than the desk lists (it stops at 384, sorted by
// name): the 400th pilot, typed in another letter case than its file's name, signs in
// with its own record, and its file is kept as it was.
TEST(VekProgramPlay, APilotPastTheDesksListSignsInAndKeepsItsFile)
{
    VekTempDir home;
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(home.at("vek95"), &error)) << error;
    const std::vector<uint8_t> pilot = RoomData_PilotFile(0, 3, 555);
    for (int i = 1; i <= 400; ++i) {
        char name[64];
        snprintf(name, sizeof(name), "data/Brenfold/Corvane/pilot%03d.qrd", i);
        home.writeBytes(name, pilot);
    }
    VekProgramRun run(home, {"--vek95-data", home.at("vek95")});
    ASSERT_TRUE(run.start());
    VekXWindow window;
    ASSERT_TRUE(run.wait_main_window(kStartSeconds, &window)) << run.err();
    size_t mark = 0;
    to_registration(run, window, &mark);
    if (::testing::Test::HasFatalFailure()) return;
    for (const char* k : {"p", "i", "l", "o", "t", "4", "0", "0"}) {
        ASSERT_TRUE(run.key(window, k));
        usleep(300000);
    }
    bool in = false;
    for (int i = 0; i < 20 && !in; ++i) {
        ASSERT_TRUE(run.key(window, "Return"));
        in = wait_scene(run, 110, &mark, 3.0);
    }
    ASSERT_TRUE(in) << run.err().substr(mark);
    ASSERT_TRUE(run.quit());
    EXPECT_EQ(run.wait_exit(kSceneSeconds), 0) << run.err();
    const std::string kept = home.read("data/Brenfold/Corvane/pilot400.qrd");
    EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), pilot) << "the 400th pilot's file was written over";
    EXPECT_FALSE(home.exists("data/Brenfold/Corvane/PILOT400.qrd")) << "a second file for the same pilot";
}

TEST(VekProgramPlay, ANewPilotVisitsEveryRoomAndClicksEachDoorButtonAndPerson)
{
    VekTempDir home;
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(home.at("vek95"), &error)) << error;
    // A clip saved earlier (the list reads only its name and size).
    home.write("data/Brenfold/Corvane/ace.clp", std::string(3000, 'c'));
    VekProgramRun run(home, {"--vek95-data", home.at("vek95")});
    ASSERT_TRUE(run.start());
    auto at = [](const char* what, float x, float y, int scene) { return Click{what, room_x(x), room_y(y), scene}; };
    const std::vector<Click> clicks = {
        // The tour desk: next and previous battle, the left door back.
        at("tour desk door", 105, 77, 160), at("next battle", 155, 148, 0), at("previous battle", 155, 180, 0),
        at("tour desk's left door", 27, 127, 110),
        // The blueprint room: previous craft, tilt up, next craft, tilt down, the door.
        at("blueprint door", 240, 77, 150), at("previous craft", 77, 157, 0), at("tilt up", 77, 171, 0),
        at("next craft", 279, 157, 0), at("tilt down", 279, 171, 0), at("blueprint room's door", 40, 73, 110),
        // The film room's dialog, listing the clip: its page buttons and cancel.
        at("film room door", 288, 81, 140), at("previous page", 81, 104, 0), at("next page", 239, 104, 0),
        at("cancel", 204, 137, 110),
        // The registration desk, the signed-in pilot's name in its field: the pilot walks
        // through its door (the room puts the pointer over its list, where Return would
        // only press the list).
        at("registration door", 17, 128, 101), at("registration desk's door", 280, 115, 110),
        // The training room: the monitor, previous and next craft, previous and next
        // level, the door.
        at("training door", 63, 111, 121), at("monitor", 158, 61, 0), at("previous training craft", 201, 146, 0),
        at("next training craft", 227, 146, 0), at("previous level", 201, 162, 0), at("next level", 227, 162, 0),
        at("training room's door", 64, 190, 110),
        // The combat chamber: the monitor, slots, missions, the door.
        at("combat chamber door", 149, 96, 131), at("monitor", 160, 58, 0), at("previous combat slot", 43, 149, 0),
        at("next combat slot", 135, 149, 0), at("previous mission", 33, 167, 0), at("next mission", 135, 167, 0),
        at("combat chamber's door", 24, 188, 110),
        // The tour desk's right door enters battle 1 (its briefing, left by its way out):
        // the hangar door opens only on a battle under way. The hangar door to the
        // briefing: the map room and its buttons, both officers' talks, the way out.
        at("tour desk door", 105, 77, 160), at("tour desk's right door", 303, 92, 180),
        at("briefing's way out", 103, 152, 110), at("hangar door", 92, 46, 180), at("briefing map", 78, 85, 181),
        at("map button 0", 116, 185, 0), at("map button 1", 151, 185, 0), at("map button 2", 185, 185, 0), at("map room's leave", 232, 185, 180),
        at("briefing officer", 157, 90, 182), at("talk's leave", 315, 190, 180), at("second officer", 278, 84, 183),
        at("talk's leave", 315, 190, 180), at("briefing's way out", 103, 152, 110),
        // The options computer: music, effects, difficulty, transitions, quit, yes.
        Click{"options computer", 0, 0, 0, "Escape"}, at("music switch", 180, 32, 0), at("effects gauge", 233, 47, 0),
        at("difficulty", 250, 107, 0), at("transitions", 240, 92, 0), at("quit", 124, 181, 0), at("yes", 178, 100, -1),
    };
    visit_rooms(run, "vek", clicks, [&](VekXWindow& window, size_t* mark) { register_pilot(run, window, mark); });
}

// The same on the VEK98 edition: its rooms at 640 x 480 and their own places; the film
// room's dialog, the map room and the talks keep the 320 x 200 picture.
TEST(VekProgramPlay, ANewVek98PilotVisitsEveryRoomAndClicksEachDoorButtonAndPerson)
{
    VekTempDir home;
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_WriteVek98WithResources(home.at("vek98"), home.at("resources"),
                                                            VekTest_SourcePath("resources"), &error))
        << error;
    home.write("data/Brenfold/Corvane/config.yaml", "version: 6\nfrontend:\n  version: vek98\nflight:\n  version: vek98\n");
    home.write("data/Brenfold/Corvane/ace.clp", std::string(3000, 'c'));
    VekProgramRun run(home, {"--vek98-data", home.at("vek98"), "--resource-root", home.at("resources")});
    ASSERT_TRUE(run.start());
    auto at = [](const char* what, float x, float y, int scene) { return Click{what, hr_x(x), hr_y(y), scene}; };
    auto low = [](const char* what, float x, float y, int scene) { return Click{what, room_x(x), room_y(y), scene}; };
    const std::vector<Click> clicks = {
        at("tour desk door", 210, 186, 160), at("next battle", 322, 417, 0), at("previous battle", 322, 451, 0),
        at("tour desk's left door", 68, 309, 110),
        at("blueprint door", 472, 187, 150), at("previous craft", 229, 365, 0), at("tilt up", 229, 400, 0),
        at("next craft", 579, 365, 0), at("tilt down", 579, 400, 0), at("blueprint room's door", 79, 184, 110),
        at("film room door", 576, 197, 140), low("previous page", 81, 104, 0), low("next page", 239, 104, 0),
        low("cancel", 204, 137, 110),
        at("registration door", 27, 312, 101), at("registration desk's door", 553, 272, 110),
        at("training door", 129, 268, 121), at("monitor", 322, 178, 0), at("previous training craft", 387, 341, 0),
        at("next training craft", 410, 341, 0), at("previous level", 401, 461, 0), at("next level", 431, 461, 0),
        at("training room's door", 487, 362, 110),
        at("combat chamber door", 298, 236, 131), at("monitor", 320, 140, 0), at("previous combat slot", 112, 354, 0),
        at("next combat slot", 233, 354, 0), at("previous mission", 95, 389, 0), at("next mission", 228, 389, 0),
        at("combat chamber's door", 36, 436, 110),
        at("tour desk door", 210, 186, 160), at("tour desk's right door", 595, 225, 180),
        at("briefing's way out", 153, 394, 110), at("hangar door", 179, 104, 180), at("briefing map", 140, 185, 181),
        low("map button 0", 116, 185, 0), low("map button 1", 151, 185, 0), low("map button 2", 185, 185, 0), low("map room's leave", 232, 185, 180),
        at("briefing officer", 252, 204, 182), low("talk's leave", 315, 190, 180), at("second officer", 551, 172, 183),
        low("talk's leave", 315, 190, 180), at("briefing's way out", 153, 394, 110),
        Click{"options computer", 0, 0, 0, "Escape"}, at("music switch", 360, 80, 0), at("effects gauge", 467, 111, 0),
        at("difficulty", 500, 204, 0), at("transitions", 510, 173, 0), at("quit", 263, 433, 0), at("yes", 345, 239, -1),
    };
    visit_rooms(run, "vek98", clicks, [&](VekXWindow& window, size_t* mark) { register_pilot(run, window, mark); });
}

TEST(VekProgramPlay, ANewPilotFliesBattleOnesFirstMissionIsDebriefedAndQuits)
{
    VekTempDir home;
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(home.at("vek95"), &error)) << error;
    home.write("data/Brenfold/Corvane/config.yaml", std::string("version: 6\n") + kNativeRate + kAnisotropicFiltering);
    VekProgramRun run(home, {"--vek95-data", home.at("vek95")});
    ASSERT_TRUE(run.start());
    // The remastered flight, which the program shows by default: the default sky's
    // backdrops fill the 3D window, and the generated cockpit's panel, its targeting
    // computer's screen (no target), a radar scope's top and the message bar are drawn
    // around it in the remastered cockpit's shades. Deep space is sampled in the 3D
    // window's upper corners, clear of its stars and away from the battle ahead. The
    // flight runs at 640 x 480 (the frontend's default); a flight flown on from a clip
    // of the film room runs at 320 x 200 and shows the same.
    const std::vector<Pixel> flight_95 = {
        {"deep space, left", room_x(30), room_y(25), 0x784f60}, {"deep space, right", room_x(290), room_y(25), 0x784f60},
        {"panel", room_x(100), room_y(130), 0x1f1f1f}, {"target display", room_x(160), room_y(150), 0xacacab},
        {"radar scope's top", room_x(30), room_y(132), 0x070e4d}, {"message bar", room_x(160), room_y(195), 0x070e4d}};
    Walk walk = {
        {"vek_play_1_registration",
         {{"room", 200, 500, 0x0c24f3}, {"left box", 455, 745, 0xc3413c}, {"right box", 880, 745, 0x41c3be}}},
        {"vek_play_2_pilot_panel", {{"room", 200, 500, 0x0c24f3}, {"right box, open", 880, 745, 0xc3413c}}},
        {"vek_play_3_concourse", {{"hall", 200, 500, 0x040cfb}, {"a door", 435, 400, 0x51f3ae}, {"floor", 880, 745, 0x040cfb}}},
        {"vek_play_4_tour_desk",
         {{"room", room_x(41), room_y(90), 0x143ceb}, {"left door", 100, 700, 0x2879d7},
          {"right door", room_x(293), room_y(89), 0x3cb6c3}}},
        {"vek_play_5_briefing",
         {{"room", 1000, 600, 0x143ceb}, {"doors", 200, 500, 0x41c3be}, {"table", 455, 745, 0x41c3be}, {"no door", 100, 700, 0x143ceb}}},
        // The remastered flight, which the program shows by default: the default sky's
        // backdrops fill the 3D window, and the generated cockpit's panel, its targeting
        // computer's screen (no target) and the message bar are drawn around it in the
        // remastered cockpit's shades. Deep space is sampled in the 3D window's upper
        // corners, clear of its stars and away from the battle ahead.
        {"vek_play_6_flight", flight_95},
        {"vek_play_7_talk", {{"room", room_x(20), room_y(150), 0x0000ff}, {"mouth", room_x(55), room_y(83), 0x51f3ae}}},
        {"vek_play_8_debriefing",
         {{"room", room_x(250), room_y(150), 0x1849e7}, {"door", room_x(20), room_y(30), 0x41c3be},
          {"other door", room_x(150), room_y(80), 0x41c3be}, {"figure", room_x(95), room_y(50), 0x51f3ae}}},
        {"vek_play_9_briefing", {{"room", room_x(200), room_y(20), 0x143ceb}, {"way out", room_x(100), room_y(150), 0x41c3be}}},
        {"vek_play_10_concourse", {{"hall", room_x(200), room_y(100), 0x040cfb}, {"a door", room_x(105), room_y(77), 0x51f3ae}}},
        {"vek_play_11_computer",
         {{"a lit switch, left of its label", room_x(180.25f), room_y(90.5f), 0x71cb3c},
          {"bar", room_x(110), room_y(121), 0x41c3be}, {"quit", room_x(124), room_y(181), 0x2061df}}},
        {"vek_play_12_quit",
         {{"yes, left of its label", room_x(165.75f), room_y(99.5f), 0x33c24c},
          {"no, left of its label", room_x(206.25f), room_y(100), 0x33c24c}, {"box", room_x(130), room_y(100), 0x0000ff}}},
        {room_x(105), room_y(77)},  // the tour desk's door
        {room_x(303), room_y(92)},  // the tour desk's right-hand door
        {room_x(219), room_y(128)}, // launch
        {room_x(315), room_y(190)}, // the talk's "leave"
        {room_x(163), room_y(81)},  // the debriefing's hotspot 0
        {room_x(103), room_y(152)}, // the briefing's way out (hotspot 0)
        {room_x(124), room_y(181)}, // quit
        {room_x(178), room_y(100)}, // yes
        {room_x(109), room_y(92)},  // the debriefing's officer (hotspot 1)
        {room_x(269), room_y(90)},  // the debriefing's second officer (hotspot 2)
        {room_x(200), room_y(191), room_x(285), room_y(199)},
        nullptr, nullptr, nullptr,  // the recorder's steps, given below
    };
    // During the battle V opens the viewer over the whole screen; stopped, S asks for a
    // name, typed once the prompt shows ("BIG": no key of the viewer's), saved as a clip
    // with Return; E goes back to the battle.
    const std::string clip = home.at("data/Brenfold/Corvane/BIG.clp");
    walk.in_battle = [&](VekProgramRun& r, const VekXWindow& window, size_t*) {
        ASSERT_TRUE(r.key(window, "v"));
        expect_viewer(r, window, camera_panel("vek_play_6_viewer"));
        if (::testing::Test::HasFatalFailure()) return;
        const VekScreenshot before = VekX_Screenshot();
        ASSERT_TRUE(r.key(window, "s"));
        ASSERT_TRUE(VekX_WaitForScreenChange(before, kSceneSeconds, &r)) << "the save prompt: " << r.err();
        for (const char* k : {"b", "i", "g", "Return"}) ASSERT_TRUE(r.key(window, k));
        for (int i = 0; i < (int)kSceneSeconds && !std::filesystem::exists(clip); ++i) sleep(1);
        EXPECT_TRUE(std::filesystem::exists(clip)) << r.err();
        ASSERT_TRUE(r.key(window, "e"));
        expect_room(r, window, "vek_play_6_flight_again", {flight_95[2], flight_95[4], flight_95[5]});
    };
    // The recording is not viewed after the mission.
    walk.at_question = [](VekProgramRun& r, const VekXWindow& window, size_t*) { ASSERT_TRUE(r.key(window, "n")); };
    // The film room: the saved clip, first in its list, loaded; its viewer shows the
    // 320 x 200 "FILM" panel; S flies on from its start, at 320 x 200, in the cockpit's
    // places of the flight at 640 x 480. The desktop closes the program there.
    walk.from_concourse = [&](VekProgramRun& r, const VekXWindow& window, size_t* mark) {
        for (const auto& [x, y, scene] : {std::tuple{288.0f, 81.0f, 140}, std::tuple{116.0f, 137.0f, 290}}) {
            bool started = false;
            for (int i = 0; i < 3 && !started; ++i) {
                EXPECT_TRUE(r.click_logical(window, room_x(x), room_y(y)));
                started = wait_scene(r, scene, mark, 20.0);
            }
            EXPECT_TRUE(started) << r.err().substr(*mark);
            if (!started) return true;
        }
        expect_viewer(r, window, film_panel("vek_play_13_film_viewer"));
        EXPECT_TRUE(r.key(window, "s"));
        expect_room(r, window, "vek_play_14_flown_on", flight_95, kBattleSeconds);
        EXPECT_TRUE(r.running()) << r.err();
        EXPECT_TRUE(r.quit());
        EXPECT_EQ(r.wait_exit(2 * kStartSeconds), 0) << r.err().substr(*mark);
        EXPECT_EQ(r.err().find("fatal:"), std::string::npos) << r.err();
        return true;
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
    home.write("data/Brenfold/Corvane/config.yaml",
               std::string("version: 6\nfrontend:\n  version: vek98\n") + kNativeRate + "  version: vek98\n" + kPlainFiltering +
                   kListedPointLights);
    VekProgramRun run(home, {"--vek98-data", home.at("vek98"), "--resource-root", home.at("resources")});
    ASSERT_TRUE(run.start());
    Walk walk = {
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
        // and message bar around it in the remastered cockpit's shades; deep space in the
        // 3D window's upper corners, clear of its stars and away from the battle ahead.
        {"vek98_play_6_flight",
         {{"deep space, left", hr_x(60), hr_y(60), 0x000000}, {"deep space, right", hr_x(580), hr_y(60), 0x000000}, {"panel", hr_x(42), hr_y(279), 0x1a1a19},
          {"target display", hr_x(328), hr_y(335), 0xacacab}, {"message bar", hr_x(172), hr_y(468), 0x070e4d}}},
        {"vek98_play_7_talk", {{"room", hr_x(40), hr_y(300), 0x143ceb}, {"mouth", hr_x(110), hr_y(199), 0x51f3ae}}},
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
        {hr_x(261), hr_y(212)}, // the debriefing's officer (hotspot 1)
        {hr_x(536), hr_y(225)}, // the debriefing's second officer (hotspot 2)
        {hr_x(400), hr_y(458), hr_x(575), hr_y(478)},
        nullptr, nullptr, nullptr,  // the recorder's steps, given below
    };
    // After the mission Y views the recording: the viewer's panel in place of the
    // question (none of its box left in the viewport), the battle's deep space with its
    // stars in the viewport; E ends it.
    walk.at_question = [](VekProgramRun& r, const VekXWindow& window, size_t*) {
        ASSERT_TRUE(r.key(window, "y"));
        const float viewport[4] = {hr_x(8), hr_y(48), hr_x(632), hr_y(357)};
        expect_viewer(r, window, camera_panel("vek98_play_7_viewer"), viewport);
        const VekScreenshot shot = VekX_Screenshot();
        EXPECT_LT(pixels_in(shot, window, hr_x(64), hr_y(159), hr_x(200), hr_y(202), field_blue), 20)
            << "the question's box is still on the screen";
        ASSERT_TRUE(r.key(window, "e"));
    };
    play(run, walk);
}

// ---- The VEK98 battle in the classic pictures ----
//
// The generated installation's craft are painted orange and amber (TEST_OPT_PAINT_COLOURS),
// a hue that neither the deep space of either picture, nor its stars, panel or texts
// have: a pixel of that hue in the 3D view or the target display is a craft's.
bool painted(int64_t rgb)
{
    if (rgb < 0) return false;
    const int32_t r = (int32_t)(rgb >> 16) & 255, g = (int32_t)(rgb >> 8) & 255, b = (int32_t)rgb & 255;
    return r >= 90 && r - b >= 70 && g < r && g >= b;
}

// Waits until `fragment` occurs `count` times in the program's log.
bool wait_count(VekProgramRun& run, const std::string& fragment, size_t count, double seconds)
{
    const time_t until = time(nullptr) + (time_t)seconds;
    while (VekProgram_Count(run.err(), fragment) < count) {
        if (time(nullptr) >= until || !run.running()) return false;
        usleep(100000);
    }
    return true;
}

// How long a classic picture of the flying battle may take to show after a key: a few
// of the flight's frames, which under the sanitizers on a busy machine take seconds each.
const double kClassicSeconds = 2 * kSceneSeconds;
// How long the pause waits for a classic picture whose craft promise a telling moment.
const double kPromiseSeconds = 10.0;

// A rectangle of the 640 x 480 flight picture (the generated cockpit's layout).
struct HrRect {
    int32_t x, y, w, h;
};

// The painted pixels of a rectangle of the picture on the screen: how many, and the
// mean of their logical places (0 when there are none).
struct Paint {
    int64_t count = 0;
    float x = 0, y = 0;
};

Paint paint_in(const VekScreenshot& shot, const VekXWindow& window, const HrRect& r)
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    VekProgramRun::logical_to_screen(window, hr_x((float)r.x), hr_y((float)r.y), &x0, &y0);
    VekProgramRun::logical_to_screen(window, hr_x((float)(r.x + r.w)), hr_y((float)(r.y + r.h)), &x1, &y1);
    Paint p;
    double sx = 0, sy = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            if (painted(shot.rgb(x, y))) ++p.count, sx += x, sy += y;
    if (p.count == 0) return p;
    // Back to logical units: the window keeps the 4:3 picture's aspect.
    const float scale = (float)(x1 - x0) / hr_x((float)r.w);
    p.x = hr_x((float)r.x) + (float)(sx / (double)p.count - x0) / scale;
    p.y = hr_y((float)r.y) + (float)(sy / (double)p.count - y0) / scale;
    return p;
}

// A pixel of a craft of the remastered picture: its paint, or the bright light its lit
// faces, its engines' glow and the flashes over it reach, warm white to pale green
// (stars are white too, but single pixels).
bool lit_or_painted(int64_t rgb)
{
    if (painted(rgb)) return true;
    const int32_t r = (int32_t)(rgb >> 16) & 255, g = (int32_t)(rgb >> 8) & 255, b = (int32_t)rgb & 255;
    return r >= 180 && g >= 170 && b >= 100;
}

// A craft on the screen: how many pixels, the mean of their logical places and the
// logical rectangle around them.
struct Craft {
    int64_t count = 0;
    float x = 0, y = 0;
    float left = 0, top = 0, right = 0, bottom = 0;
};

// The craft in a rectangle of the picture on the screen: each group of touching pixels
// that `is_craft` takes, largest first.
std::vector<Craft> craft_in(const VekScreenshot& shot, const VekXWindow& window, const HrRect& r,
                            bool (*is_craft)(int64_t rgb))
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    VekProgramRun::logical_to_screen(window, hr_x((float)r.x), hr_y((float)r.y), &x0, &y0);
    VekProgramRun::logical_to_screen(window, hr_x((float)(r.x + r.w)), hr_y((float)(r.y + r.h)), &x1, &y1);
    const int32_t w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return {};
    std::vector<uint8_t> seen((size_t)w * (size_t)h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) seen[(size_t)y * w + x] = is_craft(shot.rgb(x0 + x, y0 + y)) ? 1 : 0;
    const float scale = (float)w / hr_x((float)r.w);
    const auto logical_x = [&](double x) { return hr_x((float)r.x) + (float)x / scale; };
    const auto logical_y = [&](double y) { return hr_y((float)r.y) + (float)y / scale; };
    std::vector<Craft> out;
    std::vector<std::pair<int32_t, int32_t>> stack;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (seen[(size_t)y * w + x] != 1) continue;
            Craft p;
            double sx = 0, sy = 0;
            int32_t lx = x, ty = y, rx = x, by = y;
            seen[(size_t)y * w + x] = 2;
            stack.assign(1, {x, y});
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                ++p.count, sx += cx, sy += cy;
                lx = std::min(lx, cx), rx = std::max(rx, cx), ty = std::min(ty, cy), by = std::max(by, cy);
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h || seen[(size_t)ny * w + nx] != 1) continue;
                        seen[(size_t)ny * w + nx] = 2;
                        stack.push_back({nx, ny});
                    }
            }
            p.x = logical_x(sx / (double)p.count);
            p.y = logical_y(sy / (double)p.count);
            p.left = logical_x(lx), p.right = logical_x(rx + 1);
            p.top = logical_y(ty), p.bottom = logical_y(by + 1);
            out.push_back(p);
        }
    }
    std::sort(out.begin(), out.end(), [](const Craft& a, const Craft& b) { return a.count > b.count; });
    return out;
}

std::string craft_text(const std::vector<Craft>& craft)
{
    std::string text;
    char one[96];
    for (const Craft& p : craft) {
        std::snprintf(one, sizeof one, " (%.0f, %.0f: %lld in %.0f..%.0f x %.0f..%.0f)", p.x, p.y, (long long)p.count,
                      p.left, p.right, p.top, p.bottom);
        text += one;
    }
    return text;
}

// How many pixels that `is_craft` takes the picture on the screen has within `radius`
// logical units of the logical point (x, y).
int32_t craft_pixels_near(const VekScreenshot& shot, const VekXWindow& window, float x, float y, float radius,
                          bool (*is_craft)(int64_t rgb))
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, cx = 0, cy = 0;
    VekProgramRun::logical_to_screen(window, x - radius, y - radius, &x0, &y0);
    VekProgramRun::logical_to_screen(window, x + radius, y + radius, &x1, &y1);
    VekProgramRun::logical_to_screen(window, x, y, &cx, &cy);
    const float r = (float)(x1 - x0) / 2.0f;
    int32_t n = 0;
    for (int32_t sy = y0; sy <= y1; ++sy)
        for (int32_t sx = x0; sx <= x1; ++sx)
            n += std::hypot((float)(sx - cx), (float)(sy - cy)) <= r && is_craft(shot.rgb(sx, sy)) ? 1 : 0;
    return n;
}

// The paused comparison's measures. A classic craft is compared when it is a group of
// at least kLeast touching painted screen pixels (not a speck of one) whose rectangle
// stays kEdge logical units (8 of the 640 x 480 picture) inside the view, clear of its
// edges and of the frames over its upper corners: a craft they cut shows only a part of
// itself, whose middle is not its place. It lies on a craft of the remastered picture
// when that picture has at least kModel craft pixels (not a star) within its reach
// (below) of its place (the pictures' models and rounding differ).
const int64_t kLeast = 6;
const float kEdge = 18.0f;
const float kNear = 12.0f;
const int32_t kModel = 8;

// How far from a craft's place the remastered picture's craft pixels are sought: kNear,
// or half the craft's smaller side for a craft near enough to be larger. A near craft's
// lit model leaves parts of itself in shadow, and its middle may be one of them.
float reach(const Craft& c)
{
    return std::max(kNear, 0.5f * std::min(c.right - c.left, c.bottom - c.top));
}

bool compared(const Craft& c, const HrRect& view)
{
    return c.count >= kLeast && c.left >= hr_x((float)view.x) + kEdge && c.right <= hr_x((float)(view.x + view.w)) - kEdge &&
           c.top >= hr_y((float)view.y) + kEdge && c.bottom <= hr_y((float)(view.y + view.h)) - kEdge;
}

// A fault of the classic projection that the comparison must catch: it would put the
// craft seen at (x, y) of a view projected around (cx, cy) at (cx + sx (x - cx),
// cy + sy (y - cy)).
struct Misprojection {
    const char* what;
    float sx, sy;
};
const Misprojection kMisprojections[] = {
    {"mirrored left to right", -1.0f, 1.0f}, {"upside down", 1.0f, -1.0f}, {"scaled by 1.25", 1.25f, 1.25f}};
const int32_t kMisprojectionCount = (int32_t)(sizeof kMisprojections / sizeof kMisprojections[0]);

// The craft as the misprojection would draw it: its place and rectangle moved (and
// turned or scaled) with it.
Craft misprojected(const Misprojection& m, float cx, float cy, const Craft& c)
{
    Craft out = c;
    out.x = cx + m.sx * (c.x - cx);
    out.y = cy + m.sy * (c.y - cy);
    const float l = out.x + m.sx * (c.left - c.x), r = out.x + m.sx * (c.right - c.x);
    const float t = out.y + m.sy * (c.top - c.y), b = out.y + m.sy * (c.bottom - c.y);
    out.left = std::min(l, r), out.right = std::max(l, r);
    out.top = std::min(t, b), out.bottom = std::max(t, b);
    return out;
}

// How far (logical units) the point is from the craft's rectangle (0 inside).
float distance_to(const Craft& c, float x, float y)
{
    const float dx = std::max({c.left - x, 0.0f, x - c.right}), dy = std::max({c.top - y, 0.0f, y - c.bottom});
    return std::hypot(dx, dy);
}

// Whether the classic view's craft promise a moment that tells a misprojection not
// yet `told` from the projection: one that moves a compared craft to where it would
// still be compared, well clear of every craft of the view (more than its reach and
// kNear from each rectangle: the remastered picture's models are a little larger).
bool craft_tell(const std::vector<Craft>& craft, const HrRect& view, float cx, float cy, const bool* told)
{
    for (int32_t k = 0; k < kMisprojectionCount; ++k) {
        if (told[k]) continue;
        for (const Craft& c : craft) {
            if (!compared(c, view)) continue;
            const Craft m = misprojected(kMisprojections[k], cx, cy, c);
            if (compared(m, view) && std::all_of(craft.begin(), craft.end(), [&](const Craft& o) {
                    return distance_to(o, m.x, m.y) > reach(m) + kNear;
                }))
                return true;
        }
    }
    return false;
}

// One paused moment of the battle in both pictures: the classic view's craft, how many
// of them were compared and how many lay on no craft of the remastered picture, and for
// each misprojection whether the moment tells it from the projection: whether it moves
// a compared craft to where the craft would still be compared and the remastered
// picture has none.
struct PausedMoment {
    std::vector<Craft> classic_craft;
    int32_t compared = 0, missing = 0;
    bool tells[kMisprojectionCount] = {};
};

PausedMoment compare_paused(const VekScreenshot& classic, const VekScreenshot& remastered, const VekXWindow& window,
                            const HrRect& view, float cx, float cy)
{
    PausedMoment m;
    m.classic_craft = craft_in(classic, window, view, painted);
    for (const Craft& c : m.classic_craft) {
        if (!compared(c, view)) continue;
        ++m.compared;
        m.missing += craft_pixels_near(remastered, window, c.x, c.y, reach(c), lit_or_painted) >= kModel ? 0 : 1;
        for (int32_t k = 0; k < kMisprojectionCount; ++k) {
            const Craft moved = misprojected(kMisprojections[k], cx, cy, c);
            m.tells[k] = m.tells[k] || (compared(moved, view) &&
                                        craft_pixels_near(remastered, window, moved.x, moved.y, reach(moved), lit_or_painted) < kModel);
        }
    }
    return m;
}

// Polls the screen until `ready` holds for its picture, for at most `seconds`; the last
// picture.
VekScreenshot wait_picture(VekProgramRun& run, double seconds, const std::function<bool(const VekScreenshot&)>& ready)
{
    VekScreenshot shot;
    const time_t until = time(nullptr) + (time_t)seconds;
    do {
        shot = VekX_Screenshot();
        if ((shot.ok() && ready(shot)) || !run.running()) break;
        usleep(250000);
    } while (time(nullptr) < until);
    return shot;
}

// The program's run with the Khronos validation layer, loaded by the Vulkan loader for
// every instance the program makes; the layer writes each message to the file
// "validation.txt" of the home, the information that it is active first.
void set_validation_layer(const VekTempDir& home, VekProgramRun* run)
{
    home.write("vk_layer_settings.txt", "khronos_validation.report_flags = error,warn,perf,info\n"
                                        "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                                        "khronos_validation.log_filename = " +
                                            home.at("validation.txt") + "\n");
    run->set_env("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation");
    run->set_env("VK_LAYER_SETTINGS_PATH", home.path());
}

// The layer was active in the program, and every message it wrote is information.
void expect_no_validation_message(const VekTempDir& home)
{
    const std::string text = home.read("validation.txt");
    EXPECT_GE(VekProgram_Count(text, "Khronos Validation Layer Active"), 1u) << text.substr(0, 4000);
    EXPECT_EQ(VekProgram_Count(text, "msgNum:"), VekProgram_Count(text, "Validation Information:"))
        << text.substr(0, 8000);
}

// A new pilot launches into battle 1's first mission on the VEK98 edition with the
// classic look in `renderer` ("software" or "d3d"): as soon as the flight flies, the
// remastered picture (shown first) is pictured, Tab turns to the classic picture, and
// the battle's craft must be there in the 3D view, painted, where the remastered
// picture had them a moment before (the battle moves on meanwhile: a margin of a tenth
// of the screen's width); R targets the nearest craft, whose model must show in the
// targeting computer's display; with the game paused, each craft of the classic view
// must be where the remastered picture of the same moment has one. The program is
// closed as the desktop closes it. `validated`: the program runs with the Vulkan
// validation layer, which must find nothing from the first frame to the device's end
// (what the program made and did not give back is reported when the device goes).
void fly_classic_battle(const char* renderer, bool validated)
{
    VekTempDir home;
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_WriteVek98WithResources(home.at("vek98"), home.at("resources"),
                                                            VekTest_SourcePath("resources"), &error))
        << error;
    home.write("data/Brenfold/Corvane/config.yaml", std::string("version: 6\nfrontend:\n  version: vek98\n") + kNativeRate +
                                                        "  version: vek98\n  original_renderer: " + renderer + "\n" +
                                                        kPlainFiltering + kListedPointLights);
    VekProgramRun run(home, {"--vek98-data", home.at("vek98"), "--resource-root", home.at("resources")});
    if (validated) set_validation_layer(home, &run);
    ASSERT_TRUE(run.start());
    VekXWindow window;
    ASSERT_TRUE(run.wait_main_window(kStartSeconds, &window)) << run.err();
    size_t mark = 0;
    register_pilot(run, window, &mark);
    if (::testing::Test::HasFatalFailure()) return;
    // The tour desk, the briefing of battle 1's first mission, the launch.
    for (const auto& [x, y, scene] : {std::tuple{210.0f, 186.0f, 160}, std::tuple{595.0f, 225.0f, 180},
                                      std::tuple{416.0f, 303.0f, 4}}) {
        bool started = false;
        for (int i = 0; i < 3 && !started; ++i) {
            ASSERT_TRUE(run.click_logical(window, hr_x(x), hr_y(y)));
            started = wait_scene(run, scene, &mark, 20.0);
        }
        ASSERT_TRUE(started) << run.err().substr(mark);
    }
    // The flight flies once its mission's assets are warmed up for the remastered picture.
    ASSERT_TRUE(run.wait_for_err("mission generation 1 warmup", kBattleSeconds)) << run.err().substr(mark);

    const CockpitBuilder cockpit(640);
    const VekPanelViewDef& forward = cockpit.views[0];
    const HrRect view = {forward.left, forward.top, forward.width, forward.height};
    const VekPanelInstrument& target = cockpit.instruments[2];
    const HrRect display = {target.x, target.y, target.part, target.colour};
    const std::string name = std::string("vek98_classic_") + renderer;

    // The remastered picture with the battle ahead.
    const VekScreenshot remastered =
        wait_picture(run, kBattleSeconds, [&](const VekScreenshot& s) { return paint_in(s, window, view).count >= 12; });
    ASSERT_TRUE(remastered.ok());
    VekGpu_WritePng((name + "_1_remastered").c_str(), remastered.width, remastered.height, remastered.rgba.data(),
                    remastered.width * 4);
    const Paint ahead = paint_in(remastered, window, view);
    ASSERT_GE(ahead.count, 12) << "the remastered picture shows no craft: " << run.err().substr(mark);

    // Tab: the classic picture, once the cross-fade from the remastered one is over.
    // The classic flight clears deep space to the flight palette's entry nearest to the
    // very dark blue (0, 0, 2), entry 251 of the generated installation's palette, which
    // the 16-bit surface holds as (0, 0, 8); the remastered picture shows the same entry
    // tone-mapped, darker still. The 3D view's corner, clear of the battle, is awaited
    // in that blue in two pictures running (most of a few points of it: a star may lie
    // on one).
    ASSERT_TRUE(run.key(window, "Tab"));
    const auto classic_shown = [&](const VekScreenshot& s) {
        int32_t space = 0;
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t j = 0; j < 3; ++j) {
                int32_t x = 0, y = 0, r = 0, g = 0, b = 0;
                VekProgramRun::logical_to_screen(window, hr_x((float)view.x + 4 + 3 * i), hr_y((float)view.y + 14 + 3 * j), &x, &y);
                space += channels(s.rgb(x, y), &r, &g, &b) && r <= 3 && g <= 3 && b >= 5 && b <= 12 ? 1 : 0;
            }
        return space >= 6;
    };
    int32_t dark_pictures = 0;
    // Until the flight has drawn twice (or a while has passed).
    const auto drawn_on = [&]() {
        VekScreenshot last;
        int32_t changes = 0;
        wait_picture(run, 20.0, [&](const VekScreenshot& s) {
            changes += last.ok() && last.rgba != s.rgba ? 1 : 0;
            last = s;
            return changes >= 2;
        });
    };
    // Until the classic picture shows in two pictures running; whether it does.
    const auto classic_twice = [&]() {
        dark_pictures = 0;
        wait_picture(run, kClassicSeconds, [&](const VekScreenshot& s) {
            dark_pictures = classic_shown(s) ? dark_pictures + 1 : 0;
            return dark_pictures >= 2;
        });
        return dark_pictures >= 2;
    };
    const VekScreenshot classic = wait_picture(run, kClassicSeconds, [&](const VekScreenshot& s) {
        dark_pictures = classic_shown(s) ? dark_pictures + 1 : 0;
        return dark_pictures >= 2 && paint_in(s, window, view).count >= 12;
    });
    ASSERT_TRUE(classic.ok());
    VekGpu_WritePng((name + "_2_classic").c_str(), classic.width, classic.height, classic.rgba.data(), classic.width * 4);
    const Paint seen = paint_in(classic, window, view);
    EXPECT_GE(seen.count, 12) << "the classic 3D view shows no craft";
    const float margin = 144.0f;  // logical units
    EXPECT_NEAR(seen.x, ahead.x, margin) << "the craft are not where the remastered picture had them";
    EXPECT_NEAR(seen.y, ahead.y, margin) << "the craft are not where the remastered picture had them";
    // The stars behind the battle, drawn over the view's empty space.
    EXPECT_GE(pixels_in(classic, window, hr_x((float)view.x), hr_y((float)view.y), hr_x((float)(view.x + view.w)),
                        hr_y((float)(view.y + view.h)), star_grey),
              40)
        << "the classic 3D view shows no stars";

    // R, while the battle is ahead: the nearest craft becomes the target, and its model
    // shows in the target display (later the battle's craft may have flown beyond the
    // display's reach). A key the slow flight does not take, or a target destroyed at
    // once (the battle goes on), is met by pressing R again every few seconds, as a
    // player would.
    VekScreenshot targeted;
    const auto shows_model = [&](const VekScreenshot& s) { return paint_in(s, window, display).count >= 200; };
    for (int i = 0; i < (int)(kClassicSeconds / 8.0) && !(targeted.ok() && shows_model(targeted)); ++i) {
        ASSERT_TRUE(run.key(window, "r"));
        targeted = wait_picture(run, 8.0, shows_model);
    }
    ASSERT_TRUE(targeted.ok());
    VekGpu_WritePng((name + "_3_target").c_str(), targeted.width, targeted.height, targeted.rgba.data(), targeted.width * 4);
    EXPECT_GE(paint_in(targeted, window, display).count, 200) << "the target display shows no model";

    // C starts the recorder, V views what it recorded: the viewer's panel over the whole
    // screen, the battle's deep space with its stars in its viewport, drawn by the
    // renderer; E ends it, back to the cockpit and the battle as it stood.
    ASSERT_TRUE(run.key(window, "c"));
    drawn_on();
    ASSERT_TRUE(run.key(window, "v"));
    const float viewport[4] = {hr_x(8), hr_y(48), hr_x(632), hr_y(357)};
    expect_viewer(run, window, camera_panel((name + "_4_viewer").c_str()), viewport);
    ASSERT_TRUE(run.key(window, "e"));
    ASSERT_TRUE(classic_twice()) << "the cockpit is back after the viewer: " << run.err().substr(mark);

    // Paused, the battle stands still, and both pictures show one moment of it: each
    // craft the classic 3D view shows must be at its own place in the remastered picture,
    // which is drawn from the game's state by a projection of its own. A moment tells the
    // classic projection from a mirrored, upside-down or 1.25 times scaled one only when
    // such a fault would move a craft to where the remastered picture has none, which a
    // craft near the view's centre lines does not do: the battle's craft often gather
    // near the centre, and its flights meet at the pilot's height. So the flight is
    // paused at a classic picture whose craft promise to tell a fault not yet told (or
    // after a while without one), and resumed and paused again that way until the
    // moments have told all three, a few times at most. The battle moves on between the
    // promising picture and the pause: a paused classic picture that no longer promises
    // is resumed at once, without the remastered comparison, a few more times.
    // Going to the remastered picture needs no new frame; going back to the classic one
    // waits for the flight's next frame, after the pause.
    // The program does not take Tab as the picture switch in a frame where a modifier key
    // was pressed, held or let go (the pause shortcut's Super): a slow frame takes in
    // all the keys sent while it was drawn. So Tab comes once the flight has drawn on
    // after its resumption; while paused, once the still picture has been seen (a few
    // frames after the pause), and again if the remastered picture has not come after
    // as long as a few slow frames take.
    const float centre_x = hr_x((float)view.x + (float)view.w / 2.0f);
    const float centre_y = hr_y((float)view.y + (float)view.h / 2.0f + (float)forward.yoffset);
    bool told[kMisprojectionCount] = {};
    const auto promises = [&](const VekScreenshot& s) {
        return craft_tell(craft_in(s, window, view, painted), view, centre_x, centre_y, told);
    };
    // The paused picture: two pictures alike, and (`remastered`) the 3D view's corner not
    // black.
    const auto still = [&](double seconds, bool remastered) {
        VekScreenshot before;
        return wait_picture(run, seconds, [&](const VekScreenshot& s) {
            const bool same = before.ok() && before.rgba == s.rgba && !(remastered && classic_shown(s));
            before = s;
            return same;
        });
    };
    const auto resume = [&]() {
        const size_t resumptions = VekProgram_Count(run.err(), "vek: resumed");
        if (!run.key(window, "super+p") || !wait_count(run, "vek: resumed", resumptions + 1, kClassicSeconds)) return false;
        drawn_on();
        return true;
    };
    // Resumed from the paused remastered picture, Tab: whether the classic picture
    // comes back (two pictures running with the 3D view's corner black).
    const auto classic_back = [&]() { return resume() && run.key(window, "Tab") && classic_twice(); };
    const int32_t most_moments = 6, most_pauses = 16;
    const auto all_told = [&]() { return std::all_of(std::begin(told), std::end(told), [](bool t) { return t; }); };
    PausedMoment moment;
    VekScreenshot still_remastered;
    int32_t moments = 0, compared_craft = 0, pauses_made = 0;
    bool classic_again = false;
    for (;;) {
        wait_picture(run, kPromiseSeconds, promises);
        const size_t pauses = VekProgram_Count(run.err(), "vek: paused");
        ASSERT_TRUE(run.key(window, "super+p"));
        ASSERT_TRUE(wait_count(run, "vek: paused", pauses + 1, kClassicSeconds)) << run.err().substr(mark);
        const VekScreenshot still_classic = still(kClassicSeconds, false);
        ASSERT_TRUE(still_classic.ok());
        ++pauses_made;
        if (pauses_made < most_pauses && !promises(still_classic)) {
            ASSERT_TRUE(resume()) << run.err().substr(mark);
            continue;
        }
        ASSERT_TRUE(run.key(window, "Tab"));
        still_remastered = still(30.0, true);
        if (still_remastered.ok() && classic_shown(still_remastered)) {
            ASSERT_TRUE(run.key(window, "Tab"));
            still_remastered = still(kClassicSeconds, true);
        }
        ASSERT_TRUE(still_remastered.ok());
        ASSERT_FALSE(classic_shown(still_remastered)) << "Tab did not turn the paused flight to the remastered picture";
        VekGpu_WritePng((name + "_2_paused_classic").c_str(), still_classic.width, still_classic.height,
                        still_classic.rgba.data(), still_classic.width * 4);
        VekGpu_WritePng((name + "_2_paused_remastered").c_str(), still_remastered.width, still_remastered.height,
                        still_remastered.rgba.data(), still_remastered.width * 4);
        // The remastered picture's craft are its models, lit, glowing and blending into
        // each other, and it draws the flashes of explosions in the same hue: each classic
        // craft (its own flat paint, a group of touching pixels) must lie on one of them,
        // not the other way round.
        moment = compare_paused(still_classic, still_remastered, window, view, centre_x, centre_y);
        ++moments;
        compared_craft += moment.compared;
        for (int32_t k = 0; k < kMisprojectionCount; ++k) told[k] = told[k] || moment.tells[k];
        if (moment.missing > 0 || all_told() || moments == most_moments || pauses_made >= most_pauses) break;
        // On, in the classic picture, for a later moment.
        classic_again = classic_back();
        ASSERT_TRUE(classic_again) << "the classic picture is back after the pause: " << run.err().substr(mark);
    }
    EXPECT_GE(compared_craft, 1) << "the paused classic view shows no craft";
    EXPECT_EQ(moment.missing, 0) << "paused moment " << moments << ": classic craft not on a craft of the remastered picture:"
                                 << craft_text(moment.classic_craft) << "; remastered craft"
                                 << craft_text(craft_in(still_remastered, window, view, lit_or_painted));
    for (int32_t k = 0; k < kMisprojectionCount && moment.missing == 0; ++k) {
        EXPECT_TRUE(told[k]) << "the battle's craft stayed near the centre of the view: in " << moments
                             << " paused moments compared (of " << pauses_made
                             << " pauses) no classic craft stood where a projection " << kMisprojections[k].what
                             << " would move it off the remastered picture's craft; the last moment's"
                             << craft_text(moment.classic_craft);
    }
    // The classic picture comes back after a pause: seen when the flight went on to a
    // later moment, else after this one (later, the battle may have ended the flight).
    if (!classic_again) classic_again = classic_back();
    EXPECT_TRUE(classic_again) << "the classic picture is back after the pause: " << run.err().substr(mark);

    EXPECT_TRUE(run.running()) << run.err();
    EXPECT_TRUE(run.quit());
    EXPECT_EQ(run.wait_exit(2 * kStartSeconds), 0) << run.err().substr(mark);
    EXPECT_EQ(run.err().find("fatal:"), std::string::npos) << run.err();
    if (validated) expect_no_validation_message(home);
}

TEST(VekProgramPlay, TheVek98BattleShowsInTheSoftwareClassicLook) { fly_classic_battle("software", false); }

// The Direct3D look's run draws every picture of the program: the rooms' and the
// remastered flight's scenes and the VEK98 Direct3D flight.
TEST(VekProgramPlay, TheVek98BattleShowsInTheDirect3DClassicLook) { fly_classic_battle("d3d", true); }

} // namespace
