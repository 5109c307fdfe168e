// The real program as a user meets it: bin/vek started on the test's X display (no
// window manager) with a fresh home, looked at through screenshots and driven
// through the X server. A first launch shows the first-launch dialog and Quit ends
// the program with exit code 0; every fatal cause shows its box, names the path and
// the real cause on standard error, and ends the program with exit code 1.
#include "app/support/generated_install.h"
#include "app/support/installation_tree.h"
#include "app/support/program_run.h"
#include "platform/support/gpu_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Under the sanitizers the program needs a few seconds to its first frame.
const double kStartSeconds = 90.0;

struct Pixel {
    const char* what;
    float x, y;  // logical
    uint32_t rgb;
};

// Polls the screen until every pixel is near its colour; the last screenshot.
VekScreenshot wait_for_pixels(VekProgramRun& run, const VekXWindow& window, const std::vector<Pixel>& pixels,
                              double seconds)
{
    VekScreenshot shot;
    // The bound is wall time: a screenshot itself takes seconds on a busy machine.
    const time_t until = time(nullptr) + (time_t)seconds;
    for (bool last = false; !last;) {
        last = time(nullptr) >= until;
        shot = VekX_Screenshot();
        bool all = shot.ok();
        for (const Pixel& p : pixels) {
            int32_t x = 0, y = 0;
            VekProgramRun::logical_to_screen(window, p.x, p.y, &x, &y);
            all = all && VekProgram_Near(shot.rgb(x, y), p.rgb, 24);
        }
        if (all || !run.running()) break;
        usleep(250000);
    }
    return shot;
}

void expect_pixels(const VekScreenshot& shot, const VekXWindow& window, const std::vector<Pixel>& pixels)
{
    for (const Pixel& p : pixels) {
        int32_t x = 0, y = 0;
        VekProgramRun::logical_to_screen(window, p.x, p.y, &x, &y);
        char want[16];
        snprintf(want, sizeof(want), "%06x", p.rgb);
        char got[16];
        snprintf(got, sizeof(got), "%06llx", (unsigned long long)shot.rgb(x, y));
        EXPECT_TRUE(VekProgram_Near(shot.rgb(x, y), p.rgb, 24)) << p.what << ": " << got << " instead of " << want;
    }
}

TEST(VekProgram, AFreshHomeShowsTheFirstLaunchDialogAndQuitEndsWithZero)
{
    VekTempDir home;
    VekProgramRun run(home, {});
    ASSERT_TRUE(run.start());
    VekXWindow window;
    ASSERT_TRUE(run.wait_main_window(kStartSeconds, &window)) << run.err();
    EXPECT_EQ(window.title, "Corvane");

    // The dialog "Welcome to Corvane", centred: its title bar, its body, the first
    // installation row focused (red), Quit enabled and Continue disabled (no preset).
    const std::vector<Pixel> dialog = {
        {"outside the dialog", 100, 100, 0x000000},   {"title bar", 300, 90, 0x2a2e37},
        {"dialog body", 300, 1000, 0x18191e},         {"focused first row", 650, 252, 0x422024},
        {"Quit button", 360, 760, 0x242934},          {"disabled Continue button", 1100, 760, 0x1d212a},
    };
    VekScreenshot shot = wait_for_pixels(run, window, dialog, kStartSeconds);
    ASSERT_TRUE(shot.ok());
    VekGpu_WritePng("vek_program_first_launch", shot.width, shot.height, shot.rgba.data(), shot.width * 4);
    expect_pixels(shot, window, dialog);

    ASSERT_TRUE(run.click_logical(window, 491, 769)); // Quit
    EXPECT_EQ(run.wait_exit(60), 0) << run.err();
    // Quitting the first launch saves nothing and shows no box.
    EXPECT_FALSE(home.exists("data/Brenfold/Corvane/config.yaml"));
    EXPECT_EQ(run.err().find("fatal:"), std::string::npos) << run.err();
}

// Without a window manager nobody gives the new window the keyboard focus: the
// program takes it itself, so a key typed while the pointer is elsewhere reaches it
// (Escape ends the first-launch dialog as Quit does). A run before it quits with a
// click on Quit and leaves the pointer there: the next window must still open with
// its first row focused, not the button a left-over pointer hovers.
TEST(VekProgram, TheWindowTakesTheKeyboardFocusWhenItOpens)
{
    {
        VekTempDir first_home;
        VekProgramRun first(first_home, {});
        ASSERT_TRUE(first.start());
        VekXWindow first_window;
        ASSERT_TRUE(first.wait_main_window(kStartSeconds, &first_window)) << first.err();
        // Clicks count once the window has the focus (its first row shows it).
        const std::vector<Pixel> ready = {{"title bar", 300, 90, 0x2a2e37}, {"focused first row", 650, 252, 0x422024}};
        expect_pixels(wait_for_pixels(first, first_window, ready, kStartSeconds), first_window, ready);
        ASSERT_TRUE(first.click_logical(first_window, 491, 769)); // Quit
        ASSERT_EQ(first.wait_exit(60), 0) << first.err();
    }
    VekTempDir home;
    VekProgramRun run(home, {});
    ASSERT_TRUE(run.start());
    VekXWindow window;
    ASSERT_TRUE(run.wait_main_window(kStartSeconds, &window)) << run.err();
    const std::vector<Pixel> dialog = {{"title bar", 300, 90, 0x2a2e37}, {"focused first row", 650, 252, 0x422024}};
    VekScreenshot shot = wait_for_pixels(run, window, dialog, kStartSeconds);
    expect_pixels(shot, window, dialog);
    int code = -1;
    VekX_Run("xdotool mousemove 5 5", &code);
    ASSERT_EQ(code, 0);
    ASSERT_LT(5, window.x) << "the pointer is outside the window";
    VekX_Run("xdotool key Escape", &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(run.wait_exit(60), 0) << run.err();
}

// A box over the program's window, as a box of the program belongs: centred across the
// window, its top in the window's upper half (the system's box sits a third of the way
// down).
void expect_over_window(const VekXWindow& box, const VekXWindow& window)
{
    const int32_t box_middle = box.x + box.width / 2, window_middle = window.x + window.width / 2;
    EXPECT_NEAR(box_middle, window_middle, 2) << "the box at " << box.x << "," << box.y << " (" << box.width << "x"
                                              << box.height << ") is not centred over the window at " << window.x
                                              << "," << window.y << " (" << window.width << "x" << window.height << ")";
    EXPECT_GE(box.y, window.y) << "the box is above the window";
    EXPECT_LE(box.y, window.y + window.height / 2) << "the box is low in the window or below it";
}

// Each cause the program cannot start on: the box that tells the user, over the
// program's window, and the message with the path and the real cause on standard error.
TEST(VekProgram, EveryFatalCauseShowsItsBoxNamesThePathAndEndsWithOne)
{
    VekTempDir tmp;
    tmp.mkdirs("empty");
    tmp.mkdirs("empty_resources");
    ASSERT_EQ(mkfifo(tmp.at("fifo").c_str(), 0600), 0);
    // Passes the installation check; its containers are not containers.
    VekTestInstall_WriteTree(tmp, "unreadable", VekTestInstall_Entries(false));

    struct Case {
        Case(const char* w, std::vector<std::string> a, const char* b, std::string m, std::string u = "")
            : what(w), args(std::move(a)), box(b), message(std::move(m)), user_config(std::move(u))
        {
        }
        const char* what;
        std::vector<std::string> args;
        const char* box;
        std::string message;     // "{user}" stands for the user's config.yaml
        std::string user_config; // written there first when not empty
    };
    const std::string absent = tmp.at("absent");
    const std::vector<Case> cases = {
        {"a folder that does not exist", {"--vek95-data", absent}, "Installation Setup Error",
         "The installation path cannot be opened: can't stat '" + absent + "': No such file or directory."},
        {"an empty folder", {"--vek95-data", tmp.at("empty")}, "Installation Setup Error",
         "This is not a complete Vekstrike installation. Missing STRINGS.DAT in " + tmp.at("empty") + "."},
        {"neither a folder nor a file", {"--vek95-data", tmp.at("fifo")}, "Installation Setup Error",
         "The installation path is neither a folder nor a disc image: " + tmp.at("fifo") + "."},
        {"an empty resource folder", {"--resource-root", tmp.at("empty_resources")}, "Configuration Error",
         tmp.at("empty_resources") + "/config.yaml: configuration file not found"},
        {"containers that cannot be read", {"--vek95-data", tmp.at("unreadable")}, "Corvane",
         "The frontend could not load scene 8 from " + tmp.at("unreadable") +
             ": RXA resource/title.rxa: not an RXA container"},
        // The settings window would change the first, the merge take the second.
        {"a key written twice in the user's config.yaml", {"--vek95-data", absent}, "Configuration Error",
         "{user}:4:3: key 'audio.music_ducking_volume_percent' is written twice, at lines 3 and 4",
         "version: 6\naudio:\n  music_ducking_volume_percent: 20\n  music_ducking_volume_percent: 60\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VekTempDir home;
        const std::string user_config = home.at("data/Brenfold/Corvane/config.yaml");
        if (!c.user_config.empty()) {
            home.mkdirs("data/Brenfold/Corvane");
            home.write("data/Brenfold/Corvane/config.yaml", c.user_config);
        }
        std::string message = c.message;
        if (message.rfind("{user}", 0) == 0) message.replace(0, 6, user_config);
        VekProgramRun run(home, c.args);
        ASSERT_TRUE(run.start());
        EXPECT_TRUE(run.wait_for_err("fatal: " + message, kStartSeconds)) << run.err();
        VekXWindow box, window;
        ASSERT_TRUE(run.wait_box(c.box, 30, &box)) << run.err();
        ASSERT_TRUE(run.wait_main_window(30, &window)) << run.err();
        expect_over_window(box, window);
        // The user reads the box and presses Return.
        ASSERT_TRUE(run.key(box, "Return"));
        EXPECT_EQ(run.wait_exit(60), 1) << run.err();
        EXPECT_EQ(run.err().find("could not show the error box"), std::string::npos) << run.err();
    }
}

// A path deep in a user's folders: the box wraps the message to the screen instead of
// growing past its edge and hiding the cause at the end of the line.
TEST(VekProgram, AFatalBoxWithALongPathFitsTheScreen)
{
    VekTempDir tmp;
    std::string absent = tmp.at("absent");
    for (int i = 0; i < 8; ++i) absent += "/a-folder-with-a-rather-long-name-number-" + std::to_string(i);
    VekTempDir home;
    VekProgramRun run(home, {"--vek95-data", absent});
    ASSERT_TRUE(run.start());
    EXPECT_TRUE(run.wait_for_err("fatal: The installation path cannot be opened: can't stat '" + absent +
                                     "': No such file or directory.",
                                 kStartSeconds))
        << run.err();
    VekXWindow box, window;
    ASSERT_TRUE(run.wait_box("Installation Setup Error", 30, &box)) << run.err();
    ASSERT_TRUE(run.wait_main_window(30, &window)) << run.err();
    const VekScreenshot screen = VekX_Screenshot();
    ASSERT_TRUE(screen.ok());
    // Centred over the window even where it is wider than the window.
    EXPECT_NEAR(box.x + box.width / 2, window.x + window.width / 2, 2) << box.x << " " << box.width;
    // Unwrapped, the one line of about 420 characters is more than 2900 pixels wide.
    EXPECT_GE(box.x, 0);
    EXPECT_LE(box.x + box.width, screen.width) << box.width << " of " << screen.width;
    EXPECT_LE(box.width, 1000) << "the box is wrapped to at most 100 columns";
    EXPECT_GT(box.height, 100) << "the message takes several lines";
    ASSERT_TRUE(run.key(box, "Return"));
    EXPECT_EQ(run.wait_exit(60), 1) << run.err();
}

// A start on the generated installation up to the registration desk, read as a user
// reads the terminal: a warning or an error only where something is wrong. The shipped
// resources hold no cutscene manifests and the shipped settings choose the FM4 back
// end: both are said once at information level. The rooms' sounds of the generated
// installation are whole and play without a word.
TEST(VekProgram, AStartOnTheGeneratedInstallationRaisesNoFalseAlarm)
{
    VekTempDir home;
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(home.at("vek95"), &error)) << error;
    VekProgramRun run(home, {"--vek95-data", home.at("vek95")});
    ASSERT_TRUE(run.start());
    VekXWindow window;
    ASSERT_TRUE(run.wait_main_window(kStartSeconds, &window)) << run.err();
    ASSERT_TRUE(run.wait_for_err("[SHELL] scene 8\n", kStartSeconds)) << run.err();
    ASSERT_TRUE(run.key(window, "Return"));
    ASSERT_TRUE(run.wait_for_err("[SHELL] scene 100\n", kStartSeconds)) << run.err();
    ASSERT_TRUE(run.quit());
    EXPECT_EQ(run.wait_exit(60), 0) << run.err();

    const std::string err = run.err();
    EXPECT_NE(err.find("INFO: vek.audio: using FM4 OPL3 MIDI backend\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("recovered"), std::string::npos) << err;
    EXPECT_NE(err.find("INFO: vek.cutscene: [cutscene] no cutscene manifests under "), std::string::npos) << err;
    // What may warn here: the test's X server reports no refresh rate.
    const char* const expected_warnings[] = {"WARN: nimbra: display refresh unavailable; using 60 Hz"};
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_NE(line.rfind("ERROR:", 0), 0u) << line;
        EXPECT_NE(line.rfind("CRITICAL:", 0), 0u) << line;
        if (line.rfind("WARN:", 0) != 0) continue;
        bool expected = false;
        for (const char* w : expected_warnings) expected = expected || line.rfind(w, 0) == 0;
        EXPECT_TRUE(expected) << line;
    }
}

} // namespace
