// The settings window of the real program driven by a gamepad: bin/vek on a
// generated VEK95 installation with a fresh home, its gamepad played from scripts
// (NIMBRA_TEST_GAMEPAD_SCRIPT) so the presses take the program's own path from SDL
// through the controller slots to the window. The pad connects at the title and
// opens and closes the window with nothing changed, which leaves a hand-written
// config.yaml byte for byte and makes none where there is none. Then Start opens the
// window; one option on each of the six pages is changed with the d-pad, shoulders,
// confirm and back and shows its new value at once; back closes the window, which
// writes the user's config.yaml; Exit Game ends the program. The file then holds
// exactly the keys of those six changes, and a second start shows the six new values
// and, closed from the desktop, writes nothing.
#include "app/support/generated_install.h"
#include "app/support/program_run.h"
#include "app/support/scripted_pad.h"
#include "platform/nimbra_config.h"
#include "platform/support/gpu_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Under the sanitizers the program needs a few seconds to its first frame.
const double kStartSeconds = 90.0;
const double kScriptSeconds = 120.0;
const char* const kUserConfig = "data/Brenfold/Corvane/config.yaml";

using Tap = VekPadTap;
using Taps = VekPadTaps;

bool file_exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The program's scripted gamepad, waiting for each script at most kScriptSeconds.
class ScriptedPad : public VekScriptedPad {
public:
    explicit ScriptedPad(const VekTempDir& home) : VekScriptedPad(home) {}
    bool play(VekProgramRun& run, const Taps& taps, bool wait = true)
    {
        return VekScriptedPad::play(run, taps, kScriptSeconds, wait);
    }
};

// A rectangle of the logical 1440 x 1080 picture holding one row's value.
struct Area {
    float x0, y0, x1, y1;
};

// The area's pixels (0xRRGGBB, -1 outside the screen), row by row.
std::vector<int64_t> crop(const VekScreenshot& shot, const VekXWindow& window, const Area& a)
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    VekProgramRun::logical_to_screen(window, a.x0, a.y0, &x0, &y0);
    VekProgramRun::logical_to_screen(window, a.x1, a.y1, &x1, &y1);
    std::vector<int64_t> pixels;
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) pixels.push_back(shot.rgb(x, y));
    }
    return pixels;
}

// How many pixels of two crops of one area differ by more than 40 in a channel.
int differing(const std::vector<int64_t>& a, const std::vector<int64_t>& b)
{
    if (a.size() != b.size()) return (int)(a.size() > b.size() ? a.size() : b.size());
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] < 0 || b[i] < 0 || !VekProgram_Near(a[i], (uint32_t)b[i], 40)) ++count;
    }
    return count;
}

// The whole screen as PNG (a few seconds under the sanitizers: only when a check
// failed).
void write_png(const VekScreenshot& shot, const std::string& name)
{
    if (shot.ok()) VekGpu_WritePng("vek_settings_pad_" + name, shot.width, shot.height, shot.rgba.data(), shot.width * 4);
}

// The row of the page that holds the area, across the window's page, as PNG.
void write_row_png(const VekScreenshot& shot, const VekXWindow& window, const Area& value, const std::string& name)
{
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    VekProgramRun::logical_to_screen(window, 247, value.y0 - 6, &x0, &y0);
    VekProgramRun::logical_to_screen(window, 1192, value.y1 + 6, &x1, &y1);
    if (!shot.ok() || x0 < 0 || y0 < 0 || x1 > shot.width || y1 > shot.height || x1 <= x0 || y1 <= y0) return;
    std::vector<uint8_t> rgba;
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* row = &shot.rgba[((size_t)y * (size_t)shot.width + (size_t)x0) * 4];
        rgba.insert(rgba.end(), row, row + (size_t)(x1 - x0) * 4);
    }
    VekGpu_WritePng("vek_settings_pad_" + name, x1 - x0, y1 - y0, rgba.data(), (x1 - x0) * 4);
}

// One page: the taps that reach the option from the page before (or from the title
// for the first), the taps that change it, and where its value shows.
struct Page {
    const char* name;
    Taps reach;
    Taps change;
    Area value;
};

std::vector<Page> pages(void)
{
    return {
        // Update Rate, below the two installation rows with their Browse buttons and
        // the two version rows: Unlocked -> VEK95.
        {"game", {{"start", 1}, {"dpaddown", 7}}, {{"dpadleft", 1}}, {718, 481, 1138, 504}},
        // Starfield Style, below the two display toggles (the HDR rows are disabled
        // without HDR output): Auto -> VEK95.
        {"video", {{"rightshoulder", 1}, {"dpaddown", 3}}, {{"dpadright", 1}}, {708, 548, 1138, 572}},
        // Music Volume During Speech, below the three levels: 40% -> 37%.
        {"audio", {{"rightshoulder", 1}, {"dpaddown", 4}}, {{"dpadleft", 3}}, {669, 362, 1185, 387}},
        // The yaw axis of the scripted pad: Invert Off -> On.
        {"controller", {{"rightshoulder", 1}, {"dpaddown", 6}}, {{"south", 1}}, {1079, 513, 1169, 536}},
        // The first action of the list, Fire Weapon: its binding Left Ctrl removed in
        // its binding window, which back then closes.
        {"keyboard", {{"rightshoulder", 1}, {"dpaddown", 4}}, {{"south", 1}, {"dpaddown", 2}, {"south", 1}, {"east", 1}},
         {1021, 280, 1185, 305}},
        // Invert Y: On -> Off.
        {"mouse", {{"rightshoulder", 1}, {"dpaddown", 4}}, {{"south", 1}}, {1089, 393, 1183, 416}},
    };
}

// Reopens the window (on the page it was left on, or the first page after a start),
// goes to the first page and its Exit Game button, and confirms.
const Taps kExit = {{"start", 1}, {"leftshoulder", 5}, {"dpaddown", 11}, {"south", 1}, {"dpaddown", 1}, {"south", 1}};

struct Document {
    NimbraConfigFile* file = nullptr;
    ~Document() { NimbraConfigFile_Destroy(file); }
    const NimbraConfigNode* at(const char* path) const { return NimbraConfigFile_GetNode(file, path); }
};

bool parse(const std::string& text, Document* out, std::string* why)
{
    NimbraConfigError error = {};
    if (NimbraConfigFile_ParseYaml(1, "config.yaml", text.data(), text.size(), &out->file, &error)) return true;
    *why = error.message;
    return false;
}

// The key paths of a document's maps down to the values, with the controller and
// keyboard tables each counted as one key.
void key_paths(const NimbraConfigNode* node, const std::string& prefix, std::set<std::string>* out)
{
    if (NimbraConfigNode_Type(node) != NIMBRA_CONFIG_MAP || prefix == "input.controllers" ||
        prefix == "input.keyboard") {
        out->insert(prefix);
        return;
    }
    for (uint64_t i = 0; i < NimbraConfigNode_MapCount(node); ++i) {
        const std::string key = NimbraConfigNode_MapKeyAt(node, i);
        key_paths(NimbraConfigNode_MapValueAt(node, i), prefix.empty() ? key : prefix + "." + key, out);
    }
}

std::string text_at(const Document& d, const char* path) { return NimbraConfigNode_String(d.at(path), "(none)"); }

// The shipped configuration the program reads, beside the program.
std::string shipped_config_text(void)
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) return "";
    exe[n] = '\0';
    std::string folder(exe);
    folder = folder.substr(0, folder.rfind('/'));
    return read_text(folder + "/resources/config.yaml");
}

// The user file after the six changes: exactly their keys (a controller model and the
// keyboard table are written whole), everything but the six changes as shipped.
void expect_user_file(const std::string& text)
{
    Document user, shipped;
    std::string why;
    ASSERT_TRUE(parse(text, &user, &why)) << why << "\n" << text;
    ASSERT_TRUE(parse(shipped_config_text(), &shipped, &why)) << why;

    std::set<std::string> keys;
    key_paths(NimbraConfigFile_Root(user.file), "", &keys);
    const std::set<std::string> want = {
        "version",
        // Game: the update rate alone, not the live flight options left as shipped.
        "flight.update_rate",
        // Video, Audio, Controller, Keyboard, Mouse.
        "render.starfield_style", "audio.music_ducking_volume_percent", "input.controllers", "input.keyboard",
        "input.mouse_invert_y"};
    EXPECT_EQ(keys, want) << text;

    EXPECT_EQ(text_at(user, "flight.update_rate"), "vek95");
    EXPECT_EQ(text_at(shipped, "flight.update_rate"), "unlocked");

    EXPECT_EQ(text_at(user, "render.starfield_style"), "vek95");
    EXPECT_EQ(NimbraConfigNode_Int(user.at("audio.music_ducking_volume_percent"), -1), 37);
    EXPECT_EQ(NimbraConfigNode_Int(shipped.at("audio.music_ducking_volume_percent"), -1), 40);
    EXPECT_FALSE(NimbraConfigNode_Bool(user.at("input.mouse_invert_y"), true));
    EXPECT_TRUE(NimbraConfigNode_Bool(shipped.at("input.mouse_invert_y"), false));

    // One controller model, the scripted pad's, with the shipped gamepad profile and
    // only the yaw axis inverted.
    const NimbraConfigNode* controllers = user.at("input.controllers");
    ASSERT_EQ(NimbraConfigNode_SequenceCount(controllers), 1u);
    const NimbraConfigNode* pad = NimbraConfigNode_SequenceGet(controllers, 0);
    EXPECT_STREQ(NimbraConfigNode_String(NimbraConfigNode_MapGet(pad, "name"), ""), "Nimbra Script Pad");
    EXPECT_STREQ(NimbraConfigNode_String(NimbraConfigNode_MapGet(pad, "layout"), ""), "gamepad");
    for (const char* axis : {"yaw", "pitch", "roll", "throttle"}) {
        const std::string path = std::string("axes.") + axis;
        const NimbraConfigNode* mine = NimbraConfigNode_PathGet(pad, path.c_str());
        const NimbraConfigNode* defaults = shipped.at(("input.gamepad_defaults." + path).c_str());
        EXPECT_STREQ(NimbraConfigNode_String(NimbraConfigNode_MapGet(mine, "source"), "a"),
                     NimbraConfigNode_String(NimbraConfigNode_MapGet(defaults, "source"), "b"))
            << axis;
        EXPECT_EQ(NimbraConfigNode_Bool(NimbraConfigNode_MapGet(mine, "invert"), false), std::string(axis) == "yaw")
            << axis;
    }
    const NimbraConfigNode* buttons = NimbraConfigNode_PathGet(pad, "buttons");
    EXPECT_EQ(NimbraConfigNode_MapCount(buttons), NimbraConfigNode_MapCount(shipped.at("input.gamepad_defaults.buttons")));

    // The keyboard table: Fire Weapon without a binding, every other action with its
    // shipped key.
    const NimbraConfigNode* keyboard = user.at("input.keyboard");
    const NimbraConfigNode* shipped_keyboard = shipped.at("input.keyboard");
    ASSERT_EQ(NimbraConfigNode_MapCount(keyboard), NimbraConfigNode_MapCount(shipped_keyboard));
    EXPECT_EQ(NimbraConfigNode_Type(NimbraConfigNode_MapGet(keyboard, "fire_weapon")), NIMBRA_CONFIG_SEQUENCE);
    EXPECT_EQ(NimbraConfigNode_SequenceCount(NimbraConfigNode_MapGet(keyboard, "fire_weapon")), 0u);
    int compared = 0;
    for (uint64_t i = 0; i < NimbraConfigNode_MapCount(shipped_keyboard); ++i) {
        const std::string action = NimbraConfigNode_MapKeyAt(shipped_keyboard, i);
        const NimbraConfigNode* key = NimbraConfigNode_MapValueAt(shipped_keyboard, i);
        if (action == "fire_weapon" || NimbraConfigNode_Type(key) != NIMBRA_CONFIG_STRING) continue;
        const NimbraConfigNode* mine = NimbraConfigNode_MapGet(keyboard, action.c_str());
        ASSERT_EQ(NimbraConfigNode_SequenceCount(mine), 1u) << action;
        EXPECT_STREQ(NimbraConfigNode_String(NimbraConfigNode_MapGet(NimbraConfigNode_SequenceGet(mine, 0), "key"), ""),
                     NimbraConfigNode_String(key, "?"))
            << action;
        ++compared;
    }
    EXPECT_GT(compared, 40);
}

// Starts the program on the home and waits for the title; the last run's script is
// gone first, or the new run would play it.
void start_to_title(VekProgramRun& run, const ScriptedPad& pad, VekXWindow* window)
{
    unlink(pad.path().c_str());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.wait_main_window(kStartSeconds, window)) << run.err();
    ASSERT_TRUE(run.wait_for_err("[SHELL] scene 8\n", kStartSeconds)) << run.err();
}

TEST(VekProgramSettings, AGamepadChangesOneOptionPerPageTheUserFileHoldsThemAndARestartShowsThem)
{
    VekTempDir home;
    std::string error;
    ASSERT_TRUE(VekGeneratedInstall_Write(home.at("vek95"), &error)) << error;
    const std::vector<std::string> args = {"--vek95-data", home.at("vek95")};
    const std::string user_config = home.at(kUserConfig);
    const std::vector<Page> steps = pages();
    ScriptedPad pad(home);

    // A file written by hand: a byte-order mark, a comment, CRLF line ends.
    const std::string by_hand = "\xEF\xBB\xBF# My settings.\r\nversion: 6\r\n";
    home.mkdirs("data/Brenfold/Corvane");
    home.write(kUserConfig, by_hand);

    std::vector<std::vector<int64_t>> changed;
    {
        VekProgramRun run(home, args);
        run.set_env("NIMBRA_TEST_GAMEPAD_SCRIPT", pad.path());
        VekXWindow window;
        start_to_title(run, pad, &window);
        if (HasFatalFailure()) return;
        // The pad connects, opens the window and closes it: nothing changed, so
        // nothing is written, neither over the file nor where there is none.
        ASSERT_TRUE(pad.play(run, {{"start", 1}, {"east", 1}})) << run.err();
        EXPECT_EQ(read_text(user_config), by_hand);
        ASSERT_EQ(unlink(user_config.c_str()), 0);
        ASSERT_TRUE(pad.play(run, {{"start", 1}, {"east", 1}})) << run.err();
        EXPECT_FALSE(file_exists(user_config));
        for (const Page& page : steps) {
            SCOPED_TRACE(page.name);
            ASSERT_TRUE(pad.play(run, page.reach)) << run.err();
            const VekScreenshot before = VekX_Screenshot();
            ASSERT_TRUE(pad.play(run, page.change)) << run.err();
            const VekScreenshot after = VekX_Screenshot();
            ASSERT_TRUE(before.ok() && after.ok());
            write_row_png(after, window, page.value, page.name);
            // The new value shows at once; nothing is written while the window is open.
            const int shown = differing(crop(before, window, page.value), crop(after, window, page.value));
            EXPECT_GT(shown, 30);
            if (shown <= 30) {
                write_png(before, std::string(page.name) + "_before");
                write_png(after, std::string(page.name) + "_after");
            }
            EXPECT_FALSE(file_exists(user_config));
            changed.push_back(crop(after, window, page.value));
        }
        // Back closes the window: the close writes the user file.
        ASSERT_TRUE(pad.play(run, {{"east", 1}})) << run.err();
        EXPECT_TRUE(file_exists(user_config)) << run.err();
        ASSERT_TRUE(pad.play(run, kExit, false));
        EXPECT_EQ(run.wait_exit(kScriptSeconds), 0) << run.err();
        EXPECT_EQ(run.err().find("vek.config"), std::string::npos) << run.err();
    }
    const std::string saved = read_text(user_config);
    expect_user_file(saved);

    // A second start shows the six values where the first left them.
    {
        VekProgramRun run(home, args);
        run.set_env("NIMBRA_TEST_GAMEPAD_SCRIPT", pad.path());
        VekXWindow window;
        start_to_title(run, pad, &window);
        if (HasFatalFailure()) return;
        for (size_t i = 0; i < steps.size(); ++i) {
            const Page& page = steps[i];
            SCOPED_TRACE(page.name);
            ASSERT_TRUE(pad.play(run, page.reach)) << run.err();
            const VekScreenshot shown = VekX_Screenshot();
            ASSERT_TRUE(shown.ok());
            const int differ = differing(crop(shown, window, page.value), changed[i]);
            EXPECT_LE(differ, 3);
            write_row_png(shown, window, page.value, std::string(page.name) + "_restart");
            if (differ > 3) write_png(shown, std::string(page.name) + "_restart_screen");
        }
        // The user closes the program from the desktop.
        ASSERT_TRUE(run.quit());
        EXPECT_EQ(run.wait_exit(kScriptSeconds), 0) << run.err();
    }
    // Looking changed nothing.
    EXPECT_EQ(read_text(user_config), saved);
}

} // namespace
