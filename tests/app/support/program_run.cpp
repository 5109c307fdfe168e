#include "app/support/program_run.h"

#include "support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

double now_seconds(void)
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The folder of the running test executable: the program is built beside it.
std::string bin_folder(void)
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string s(path);
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

int64_t VekScreenshot::rgb(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    const uint8_t* p = &rgba[((size_t)y * (size_t)width + (size_t)x) * 4];
    return (int64_t)p[0] << 16 | (int64_t)p[1] << 8 | p[2];
}

size_t VekProgram_Count(const std::string& text, const std::string& fragment)
{
    size_t count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++count;
    return count;
}

bool VekProgram_Near(int64_t rgb, uint32_t want, int32_t tolerance)
{
    if (rgb < 0) return false;
    for (int s = 0; s < 24; s += 8) {
        const int a = (int)((rgb >> s) & 0xFF), b = (int)((want >> s) & 0xFF);
        if (abs(a - b) > tolerance) return false;
    }
    return true;
}

std::string VekX_Run(const std::string& command, int* exit_code)
{
    std::string out;
    int code = -1;
    for (int attempt = 0; attempt < 50; ++attempt) {
        out.clear();
        FILE* pipe = popen((command + " 2>&1").c_str(), "r");
        if (!pipe) return "";
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
        const int status = pclose(pipe);
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Only a display that cannot be opened is tried again.
        if (out.find("an't open display") == std::string::npos && out.find("nable to open display") == std::string::npos)
            break;
        pause_ms(100);
    }
    if (exit_code) *exit_code = code;
    return out;
}

std::vector<VekXWindow> VekX_TopWindows(void)
{
    std::vector<VekXWindow> windows;
    const std::string tree = VekX_Run("xwininfo -root -children");
    // 0x200002 "Corvane": ("vek" "vek")  1296x972+312+54  +312+54
    static const std::regex line(R"(^\s*(0x[0-9a-fA-F]+) \"(.*)\": \((.*)\)\s+(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))");
    std::istringstream in(tree);
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        VekXWindow w;
        w.id = m[1];
        w.title = m[2];
        const std::string klass = m[3];
        const size_t q = klass.find('"');
        if (q != std::string::npos) w.klass = klass.substr(q + 1, klass.find('"', q + 1) - q - 1);
        w.width = atoi(m[4].str().c_str());
        w.height = atoi(m[5].str().c_str());
        w.x = atoi(m[6].str().c_str());
        w.y = atoi(m[7].str().c_str());
        windows.push_back(w);
    }
    return windows;
}

VekProgramRun::VekProgramRun(const VekTempDir& home, std::vector<std::string> args) : home_(home), args_(std::move(args)) {}

// The program runs in a process group of its own: a message box the window system
// library shows from a child process of the program (a fatal error's box) goes with the
// program, instead of staying on the X server and holding its input focus away from the
// next program a test starts there.
VekProgramRun::~VekProgramRun()
{
    if (pid_ > 0 && !ended_) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
}

bool VekProgramRun::quit() { return pid_ > 0 && !ended_ && kill(pid_, SIGTERM) == 0; }

void VekProgramRun::set_env(const std::string& name, const std::string& value) { env_.push_back(name + "=" + value); }

bool VekProgramRun::start()
{
    // A hovered widget takes the keyboard focus: with the pointer where the last case
    // left it, the new window could open with a button or row under it. Every run
    // starts with the pointer in the screen's corner, outside the window.
    int moved = -1;
    VekX_Run("xdotool mousemove 0 0", &moved);
    if (moved != 0) return false;
    const std::string program = bin_folder() + "/vek";
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args_.begin(), args_.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The environment of the test with a fresh home and its standard folders.
    const std::string fresh[] = {"HOME=" + home_.path(), "XDG_DATA_HOME=" + home_.at("data"),
                                 "XDG_CONFIG_HOME=" + home_.at("config"), "XDG_CACHE_HOME=" + home_.at("cache")};
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("LD_PRELOAD=", 0) == 0 ||
            entry.rfind("NIMBRA_TEST_", 0) == 0)
            continue;
        env_text.push_back(entry);
    }
    for (const std::string& f : fresh) env_text.push_back(f);
    for (const std::string& e : env_) env_text.push_back(e);
    // Mesa's CPU driver is let go when the program shuts its renderer down; kept
    // loaded, its own allocations are still known by name to the leak checker's
    // suppressions.
    const char* icd = getenv("VK_ICD_FILENAMES");
    if (icd && strstr(icd, "lvp")) env_text.push_back("LD_PRELOAD=libvulkan_lvp.so");
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    const std::string out = home_.at("vek.out"), err = home_.at("vek.err");
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return false;
    pid_ = pid;
    ended_ = false;
    return true;
}

bool VekProgramRun::running()
{
    if (pid_ <= 0 || ended_) return false;
    if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
}

int VekProgramRun::wait_exit(double seconds)
{
    const double end = now_seconds() + seconds;
    while (running() && now_seconds() < end) pause_ms(50);
    if (running()) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        ended_ = true;
        return -1;
    }
    if (pid_ <= 0) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string VekProgramRun::err() const { return read_file(home_.at("vek.err")); }

bool VekProgramRun::wait_for_err(const std::string& fragment, double seconds)
{
    const double end = now_seconds() + seconds;
    for (;;) {
        if (err().find(fragment) != std::string::npos) return true;
        if (now_seconds() >= end || !running()) return err().find(fragment) != std::string::npos;
        pause_ms(100);
    }
}

bool VekProgramRun::wait_main_window(double seconds, VekXWindow* out)
{
    const double end = now_seconds() + seconds;
    while (now_seconds() < end && running()) {
        for (const VekXWindow& w : VekX_TopWindows()) {
            if (w.klass == "vek" && w.width > 0) {
                if (out) *out = w;
                return true;
            }
        }
        pause_ms(200);
    }
    return false;
}

bool VekProgramRun::wait_box(const std::string& title, double seconds, VekXWindow* out)
{
    const double end = now_seconds() + seconds;
    while (now_seconds() < end && running()) {
        for (const VekXWindow& w : VekX_TopWindows()) {
            // The box is made at the screen's corner and moved to its place before it is
            // shown: only a box on the screen is where the user sees it.
            VekXWindow shown = w;
            if (w.title == title && w.klass.empty() && w.width > 0 && VekX_Viewable(&shown)) {
                if (out) *out = shown;
                return true;
            }
        }
        pause_ms(200);
    }
    return false;
}

bool VekX_Viewable(VekXWindow* window)
{
    if (!window) return false;
    int code = -1;
    const std::string info = VekX_Run("xwininfo -id " + window->id, &code);
    if (code != 0 || info.find("Map State: IsViewable") == std::string::npos) return false;
    const auto value = [&](const char* label, int32_t* at) {
        const size_t found = info.find(label);
        if (found != std::string::npos) *at = atoi(info.c_str() + found + strlen(label));
    };
    value("Absolute upper-left X:", &window->x);
    value("Absolute upper-left Y:", &window->y);
    value("Width:", &window->width);
    value("Height:", &window->height);
    return true;
}

bool VekProgramRun::key(const VekXWindow& window, const char* key_name)
{
    int code = -1;
    VekX_Run("xdotool windowfocus " + window.id, &code);
    if (code != 0) return false;
    // The key goes where the focus is: wait until the server has given it to the window
    // (getwindowfocus prints the id in decimal).
    const unsigned long want = strtoul(window.id.c_str(), nullptr, 0);
    const double end = now_seconds() + 10.0;
    for (;;) {
        const std::string focus = VekX_Run("xdotool getwindowfocus", &code);
        if (code == 0 && strtoul(focus.c_str(), nullptr, 10) == want) break;
        if (now_seconds() >= end) return false;
        pause_ms(20);
    }
    VekX_Run(std::string("xdotool key ") + key_name, &code);
    return code == 0;
}

void VekProgramRun::logical_to_screen(const VekXWindow& window, float x, float y, int32_t* sx, int32_t* sy)
{
    // The logical 4:3 picture fills the window's height or width, centred.
    const float scale = std::min((float)window.width / 1440.0f, (float)window.height / 1080.0f);
    const float left = ((float)window.width - 1440.0f * scale) * 0.5f;
    const float top = ((float)window.height - 1080.0f * scale) * 0.5f;
    *sx = window.x + (int32_t)(left + x * scale);
    *sy = window.y + (int32_t)(top + y * scale);
}

bool VekProgramRun::click_logical(const VekXWindow& window, float x, float y)
{
    int32_t sx = 0, sy = 0;
    logical_to_screen(window, x, y, &sx, &sy);
    int code = -1;
    VekX_Run("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy), &code);
    if (code != 0) return false;
    // The pointer rests a moment before the press, as a hand's would: the program reads
    // the pointer once a frame, and its cursor is the host's (no picture shows where the
    // program saw it).
    pause_ms(300);
    VekX_Run("xdotool click 1", &code);
    return code == 0;
}

bool VekX_WaitForScreenChange(const VekScreenshot& before, double seconds, VekProgramRun* run)
{
    const double end = now_seconds() + seconds;
    for (;;) {
        const VekScreenshot shot = VekX_Screenshot();
        if (shot.ok() && before.ok() && shot.rgba.size() == before.rgba.size()) {
            size_t differ = 0;
            for (size_t i = 0; i < shot.rgba.size() && differ <= 16; i += 4)
                differ += shot.rgba[i] != before.rgba[i] || shot.rgba[i + 1] != before.rgba[i + 1] ||
                          shot.rgba[i + 2] != before.rgba[i + 2];
            if (differ > 16) return true;
        }
        if ((run && !run->running()) || now_seconds() >= end) return false;
        pause_ms(100);
    }
}
