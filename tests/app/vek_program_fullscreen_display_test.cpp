// Fullscreen on the tests' X server, which runs no window manager (a bare X server, as
// a player without a desktop has one): the real program on a generated VEK95
// installation, its settings window opened by the scripted gamepad on the Video page
// with the focus on "HDR Output", and Alt+Return pressed twice. The window covers the
// whole screen as the X server has it and shows the settings window drawn at the
// screen's size; the second press gives the window back its size and place; the
// terminal holds no warning but the refresh rate's, given once at most over both
// switches (each switch measures the rate again; the warning stands again only after a
// rate was read in between); and no setting
// changed: the Return of Alt+Return is the shortcut's, not the focused row's, so the
// rows show what they showed and closing the program writes no video setting.
#include "app/support/generated_install.h"
#include "app/support/program_run.h"
#include "app/support/scripted_pad.h"
#include "platform/nimbra_config.h"
#include "platform/support/gpu_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Under the sanitizers the program needs a few seconds to its first frame.
const double kStartSeconds = 90.0;
const double kStepSeconds = 120.0;
const char* const kUserConfig = "data/Brenfold/Corvane/config.yaml";

// A point of the logical 1440 x 1080 picture.
struct Point {
    float x, y;
};

// The screen point of a logical point: the program lays its 1080 logical rows over the
// window's height and centres the 1440 logical columns (cut at the sides of a window
// narrower than 4:3, between bars in a wider one).
void to_screen(const VekXWindow& window, float x, float y, int32_t* sx, int32_t* sy)
{
    const float scale = (float)window.height / 1080.0f;
    *sx = window.x + (int32_t)((float)window.width * 0.5f + (x - 720.0f) * scale);
    *sy = window.y + (int32_t)(y * scale);
}

// Points of the settings window (980 x 1000 logical units, centred) on a grid over its
// title bar and page.
std::vector<Point> window_points(void)
{
    std::vector<Point> points;
    for (float y = 60.0f; y <= 1020.0f; y += 80.0f) {
        for (float x = 250.0f; x <= 1190.0f; x += 94.0f) points.push_back({x, y});
    }
    return points;
}

// The settings window is drawn in greys (its dark panel, its rows and text) where the
// room behind it is not (purple, or black while a film plays): how many of its points
// show a grey. The grid reaches within 20 logical units of the window's sides, so a
// window drawn at another size than the screen's misses it at its edges.
size_t grey_points(const VekScreenshot& shot, const VekXWindow& window)
{
    size_t n = 0;
    for (const Point& p : window_points()) {
        int32_t x = 0, y = 0;
        to_screen(window, p.x, p.y, &x, &y);
        const int64_t c = shot.rgb(x, y);
        if (c < 0) continue;
        const int r = (int)(c >> 16), g = (int)((c >> 8) & 0xFF), b = (int)(c & 0xFF);
        const int hi = std::max(r, std::max(g, b)), lo = std::min(r, std::min(g, b));
        n += hi >= 18 && hi - lo <= 30;
    }
    return n;
}

// The first two rows of the Video page, "Fullscreen" and "HDR Output": their switch
// and its value.
const float kFullscreenRow[4] = {1089, 210, 1183, 235};
const float kHdrRow[4] = {1089, 260, 1183, 285};

// How many of the colours agree within 40 in each channel.
size_t agreeing(const std::vector<int64_t>& a, const std::vector<int64_t>& b)
{
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] >= 0 && VekProgram_Near(b[i], (uint32_t)a[i], 40);
    return n;
}

std::vector<int64_t> crop(const VekScreenshot& shot, const VekXWindow& window, const float area[4])
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    to_screen(window, area[0], area[1], &x0, &y0);
    to_screen(window, area[2], area[3], &x1, &y1);
    std::vector<int64_t> pixels;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) pixels.push_back(shot.rgb(x, y));
    }
    return pixels;
}

bool main_window(VekXWindow* out)
{
    for (const VekXWindow& w : VekX_TopWindows()) {
        if (w.klass == "vek" && w.width > 0) {
            *out = w;
            return true;
        }
    }
    return false;
}

std::string text(const VekXWindow& w)
{
    return std::to_string(w.width) + "x" + std::to_string(w.height) + "+" + std::to_string(w.x) + "+" +
           std::to_string(w.y);
}

// Whether a row's switch is on: its track is red where an off switch is grey.
bool switch_on(const VekScreenshot& shot, const VekXWindow& window, const float row[4])
{
    const float track[4] = {row[2] - 58, row[1] + 4, row[2] - 10, row[3] - 4};
    size_t red = 0;
    const std::vector<int64_t> pixels = crop(shot, window, track);
    for (int64_t c : pixels) {
        const int r = (int)(c >> 16), g = (int)((c >> 8) & 0xFF), b = (int)(c & 0xFF);
        red += c >= 0 && r > 150 && g < 100 && b < 110;
    }
    return !pixels.empty() && red * 4 >= pixels.size();
}

// Waits until the program's window has the place and size and the screen shows a
// picture drawn at that size which `ready` accepts (the X server shows the last picture
// of the old size until the program draws one), at most kStepSeconds.
bool wait_for(VekProgramRun& run, int32_t x, int32_t y, int32_t width, int32_t height, VekXWindow* window,
              VekScreenshot* shot, const std::function<bool(const VekScreenshot&, const VekXWindow&)>& ready)
{
    const time_t until = time(nullptr) + (time_t)kStepSeconds;
    while (time(nullptr) < until && run.running()) {
        if (main_window(window) && window->x == x && window->y == y && window->width == width &&
            window->height == height) {
            *shot = VekX_Screenshot();
            if (shot->ok() && ready(*shot, *window)) return true;
        }
        usleep(250000);
    }
    return false;
}

void write_png(const VekScreenshot& shot, const std::string& name)
{
    if (shot.ok()) VekGpu_WritePng("vek_fullscreen_" + name, shot.width, shot.height, shot.rgba.data(), shot.width * 4);
}

// The warnings among the lines from `from` on, but the refresh rate's, which every
// switch measures again (the test's X server may not report it).
std::vector<std::string> warnings(const std::string& err, size_t from, size_t* refresh)
{
    std::vector<std::string> out;
    std::istringstream lines(err.substr(from));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("WARN:", 0) != 0 && line.rfind("ERROR:", 0) != 0) continue;
        if (line.rfind("WARN: nimbra: display refresh unavailable", 0) == 0) {
            ++*refresh;
            continue;
        }
        out.push_back(line);
    }
    return out;
}

TEST(VekProgramFullscreen, AltReturnTwiceWithTheSettingsOpenCoversTheScreenAndChangesNoSetting)
{
    VekTempDir home;
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(home.at("vek95"), &error)) << error;
    VekScriptedPad pad(home);
    VekProgramRun run(home, {"--vek95-data", home.at("vek95")});
    run.set_env("NIMBRA_TEST_GAMEPAD_SCRIPT", pad.path());
    ASSERT_TRUE(run.start());
    VekXWindow window;
    ASSERT_TRUE(run.wait_main_window(kStartSeconds, &window)) << run.err();
    ASSERT_TRUE(run.wait_for_err("[SHELL] scene 8\n", kStartSeconds)) << run.err();

    // Start opens the settings window on its first page; the right shoulder goes to the
    // Video page and the d-pad down twice to its second row, "HDR Output".
    ASSERT_TRUE(pad.play(run, {{"start", 1}, {"rightshoulder", 1}, {"dpaddown", 2}}, kStepSeconds)) << run.err();
    const VekXWindow windowed = window;
    const VekScreenshot before = VekX_Screenshot();
    ASSERT_TRUE(before.ok());
    write_png(before, "1_windowed");
    const std::vector<int64_t> fullscreen_row = crop(before, windowed, kFullscreenRow);
    const std::vector<int64_t> hdr_row = crop(before, windowed, kHdrRow);
    ASSERT_FALSE(switch_on(before, windowed, kFullscreenRow));
    ASSERT_FALSE(switch_on(before, windowed, kHdrRow));
    ASSERT_GE(grey_points(before, windowed), window_points().size() * 9 / 10);
    const size_t mark = run.err().size();

    // Fullscreen: the window over the whole screen as the X server has it, the settings
    // window drawn at the screen's size with "Fullscreen" on and "HDR Output" as it was.
    ASSERT_TRUE(run.key(windowed, "alt+Return"));
    VekScreenshot full;
    VekXWindow covering;
    const size_t grey = window_points().size() * 9 / 10;
    const bool covered = wait_for(run, 0, 0, before.width, before.height, &covering, &full,
                                  [&](const VekScreenshot& shot, const VekXWindow& w) {
                                      return grey_points(shot, w) >= grey && switch_on(shot, w, kFullscreenRow) &&
                                             !switch_on(shot, w, kHdrRow);
                                  });
    write_png(full.ok() ? full : VekX_Screenshot(), "2_fullscreen");
    size_t refresh = 0;
    std::vector<std::string> warned = warnings(run.err(), mark, &refresh);
    EXPECT_TRUE(warned.empty()) << warned.size() << " warnings, the first: " << (warned.empty() ? "" : warned[0]);
    ASSERT_TRUE(covered) << "the window is " << text(covering) << " on a " << before.width << "x" << before.height
                         << " screen; settings window " << grey_points(full, covering) << " of "
                         << window_points().size() << " points, fullscreen " << switch_on(full, covering, kFullscreenRow)
                         << ", HDR " << switch_on(full, covering, kHdrRow) << "\n"
                         << run.err().substr(mark);

    // Back: the window as it was, showing both rows as they were.
    ASSERT_TRUE(run.key(covering, "alt+Return"));
    VekScreenshot back;
    VekXWindow restored;
    const bool returned = wait_for(run, windowed.x, windowed.y, windowed.width, windowed.height, &restored, &back,
                                   [&](const VekScreenshot& shot, const VekXWindow& w) {
                                       return agreeing(fullscreen_row, crop(shot, w, kFullscreenRow)) + 3 >=
                                                  fullscreen_row.size() &&
                                              agreeing(hdr_row, crop(shot, w, kHdrRow)) + 3 >= hdr_row.size();
                                   });
    write_png(back.ok() ? back : VekX_Screenshot(), "3_windowed");
    ASSERT_TRUE(returned) << "the window is " << text(restored) << " instead of " << text(windowed)
                          << "; the rows' pixels as before: " << agreeing(fullscreen_row, crop(back, restored, kFullscreenRow))
                          << " of " << fullscreen_row.size() << " and " << agreeing(hdr_row, crop(back, restored, kHdrRow))
                          << " of " << hdr_row.size() << "\n"
                          << run.err().substr(mark);
    EXPECT_GE(grey_points(back, restored), grey);

    refresh = 0;
    warned = warnings(run.err(), mark, &refresh);
    EXPECT_TRUE(warned.empty()) << warned.size() << " warnings, the first: " << (warned.empty() ? "" : warned[0]);
    EXPECT_LE(refresh, 1u);

    // Back closes the settings window; the desktop closes the program, which saves
    // what changed: the scripted pad's controller entry, which its discovery adds, and
    // no video setting.
    ASSERT_TRUE(pad.play(run, {{"east", 1}}, kStepSeconds)) << run.err();
    ASSERT_TRUE(run.quit());
    EXPECT_EQ(run.wait_exit(kStepSeconds), 0) << run.err();
    const std::string saved = home.exists(kUserConfig) ? home.read(kUserConfig) : "version: 6\n";
    NimbraConfigFile* file = nullptr;
    NimbraConfigError parse_error = {};
    ASSERT_TRUE(NimbraConfigFile_ParseYaml(1, "config.yaml", saved.data(), saved.size(), &file, &parse_error))
        << parse_error.message;
    EXPECT_FALSE(NimbraConfigFile_Has(file, "video")) << saved;
    EXPECT_FALSE(NimbraConfigFile_Has(file, "render")) << saved;
    NimbraConfigFile_Destroy(file);
}

} // namespace
