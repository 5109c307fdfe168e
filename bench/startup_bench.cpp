// Start-up cost as a player meets it: one iteration starts the program
// (`bin/vek --vek95-data FOLDER` on the generated installation, beside this benchmark)
// as a process of its own and waits until the first picture of the game is on the
// screen: the first non-black pixel inside the program's window, read from the X server.
// The time reported is the wall time from the start to that picture, what the player
// waits; the counters give the CPU time the program spent up to then (all its threads
// together, the CPU Vulkan driver's included), its main thread's share, and the wall
// time again in seconds.
//
// BM_ProgramToFirstPicture/0 starts each time with a fresh user folder and cache
// folder (a newcomer's first start: settings written, shaders compiled by the driver
// afresh); /1 starts again and again on the same folders after one start that is not
// timed (every later start). The baseline, in the same run, is the platform alone
// (window, GPU device, shaders), started the same way, up to its first picture on the
// screen (a grey one of the classic picture's kind): the floor the program's own
// start-up adds to.
//
// The benchmark keeps one connection to the X server for the whole run, so that a
// server that resets when its last client leaves (Xvfb without -noreset) does not
// reset between the starts; opening that connection is tried again for a few seconds,
// the measurement never. The screen's root background is black while it runs (the
// window shows what lies under it until the program first draws).
//
// Needs a display of its own and a Vulkan driver, e.g.:
//   Xvfb :9 -screen 0 1920x1080x24 &
//   export DISPLAY=:9 VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json SDL_AUDIODRIVER=dummy
//   build/release/bin/startup_bench
#include "app/support/generated_install.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_timing.h"

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The argument that makes this program the baseline's child: the platform alone.
const char* const kPlatformChild = "--startup-bench-platform-child";

// A start that shows nothing within this time has failed.
const double kStartLimitSeconds = 120.0;

double now_s(void)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// --- The baseline's child -----------------------------------------------------------

// Starts the platform as the program does and presents a grey picture of the classic
// picture's size and kind (320 x 200 colour indexes) over the whole logical screen,
// frame after frame, until it is stopped.
int platform_child(void)
{
    NimbraInitDesc desc{};
    desc.organisation = "Brenfold";
    desc.application = "Corvane";
    desc.app_resource_dir = "resources";
    desc.app_shader_dir = "shaders";
    desc.window_title = "Corvane";
    desc.logical_width = 1440;
    desc.logical_height = 1080;
    desc.presentation_mode = NIMBRA_PRESENTATION_KEEP_ASPECT;
    desc.clear_color_set = 1;
    desc.clear_color[3] = 1.0f;
    if (!Nimbra_Init(&desc)) return 2;
    static uint8_t pixels[320 * 200];
    static uint8_t palette[256 * 4];
    memset(pixels, 1, sizeof pixels);
    palette[4] = palette[5] = palette[6] = 128;
    palette[7] = 255;
    NimbraPixelFrame frame{};
    frame.pixels = pixels;
    frame.width = 320;
    frame.height = 200;
    frame.pitch = 320;
    frame.bits_per_pixel = 8;
    frame.format = NIMBRA_PIXEL_INDEX8;
    frame.palette = palette;
    frame.generation = 1;
    frame.destination = NimbraRectI{0, 0, 1440, 1080};
    for (;;) {
        (void)Nimbra_BeginFrame();
        (void)Nimbra_SubmitPixelLayer(&frame);
        (void)Nimbra_Present();
        Nimbra_WaitForNextFrame(16667);
    }
}

// --- The X server -------------------------------------------------------------------

// The first protocol error the server answered while the screen was read.
int s_x_error;

int note_x_error(Display*, XErrorEvent* event)
{
    if (s_x_error == 0) s_x_error = event->error_code != 0 ? event->error_code : -1;
    return 0;
}

// The run's one connection, opened on first use (tried again while the server cannot be
// reached, as when it is resetting) and kept until the run ends; the root is black
// meanwhile and its default background comes back at the end.
Display* s_display;

void release_reader(void);

void close_display(void)
{
    if (!s_display) return;
    release_reader();
    XSetWindowBackgroundPixmap(s_display, DefaultRootWindow(s_display), None);
    XClearWindow(s_display, DefaultRootWindow(s_display));
    XCloseDisplay(s_display);
    s_display = nullptr;
}

Display* display(void)
{
    if (s_display) return s_display;
    for (int attempt = 0; attempt < 50 && !s_display; ++attempt) {
        s_display = XOpenDisplay(nullptr);
        if (!s_display) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!s_display) return nullptr;
    XSetErrorHandler(note_x_error);
    const Window root = DefaultRootWindow(s_display);
    XSetWindowBackground(s_display, root, BlackPixel(s_display, DefaultScreen(s_display)));
    XClearWindow(s_display, root);
    XSync(s_display, False);
    std::atexit(close_display);
    return s_display;
}

// The top-level window the process `pid` shows (its _NET_WM_PID), viewable; 0 while
// there is none.
Window window_of(Display* d, pid_t pid, XWindowAttributes* attributes)
{
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &value) == Success &&
            value && format == 32 && items == 1 && *(const unsigned long*)value == (unsigned long)pid &&
            XGetWindowAttributes(d, children[i], attributes) && attributes->map_state == IsViewable)
            found = children[i];
        if (value) XFree(value);
    }
    if (children) XFree(children);
    return found;
}

// The whole screen as the server holds it, read through shared memory when the server
// offers it (a few milliseconds a read, where a picture sent over the connection takes
// a hundred), else over the connection.
struct ScreenReader {
    XShmSegmentInfo shm{};
    XImage* image = nullptr;  // the shared image, or null without shared memory
    bool tried = false;
};
ScreenReader s_reader;

void release_reader(void)
{
    if (!s_reader.image) return;
    XShmDetach(s_display, &s_reader.shm);
    XDestroyImage(s_reader.image);
    shmdt(s_reader.shm.shmaddr);
    s_reader.image = nullptr;
}

// The screen now; owned by the reader when `*owned` is false, else the caller destroys it.
XImage* read_screen(Display* d, bool* owned)
{
    const int screen = DefaultScreen(d);
    const int width = DisplayWidth(d, screen), height = DisplayHeight(d, screen);
    if (!s_reader.tried) {
        s_reader.tried = true;
        if (XShmQueryExtension(d)) {
            XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), (unsigned)DefaultDepth(d, screen), ZPixmap,
                                            nullptr, &s_reader.shm, (unsigned)width, (unsigned)height);
            if (image) {
                s_reader.shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)image->height,
                                            IPC_CREAT | 0600);
                void* at = s_reader.shm.shmid >= 0 ? shmat(s_reader.shm.shmid, nullptr, 0) : (void*)-1;
                s_x_error = 0;
                if (at != (void*)-1) {
                    s_reader.shm.shmaddr = image->data = (char*)at;
                    s_reader.shm.readOnly = False;
                    XShmAttach(d, &s_reader.shm);
                    XSync(d, False);
                }
                if (s_reader.shm.shmid >= 0) shmctl(s_reader.shm.shmid, IPC_RMID, nullptr);
                if (at != (void*)-1 && s_x_error == 0) {
                    s_reader.image = image;
                    std::atexit(release_reader);
                } else {
                    if (at != (void*)-1) shmdt(at);
                    image->data = nullptr;
                    XDestroyImage(image);
                }
            }
        }
    }
    s_x_error = 0;
    if (s_reader.image) {
        *owned = false;
        const bool read = XShmGetImage(d, DefaultRootWindow(d), s_reader.image, 0, 0, AllPlanes);
        XSync(d, False);
        return read && s_x_error == 0 ? s_reader.image : nullptr;
    }
    *owned = true;
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    XSync(d, False);
    if (image && s_x_error != 0) {
        XDestroyImage(image);
        image = nullptr;
    }
    return image;
}

// Whether the screen inside the window shows anything but black; false also when the
// screen could not be read.
bool window_shows_picture(Display* d, const XWindowAttributes& a)
{
    bool owned = false;
    XImage* image = read_screen(d, &owned);
    if (!image) return false;
    const int x0 = std::max(a.x, 0), y0 = std::max(a.y, 0);
    const int x1 = std::min(a.x + a.width, image->width), y1 = std::min(a.y + a.height, image->height);
    const unsigned long colour = image->red_mask | image->green_mask | image->blue_mask;
    bool shown = false;
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
        // The usual layout, read word by word (a window holds a million pixels and more).
        for (int y = y0; y < y1 && !shown; ++y) {
            const char* row = image->data + (size_t)y * (size_t)image->bytes_per_line;
            for (int x = x0; x < x1 && !shown; ++x) {
                uint32_t v;
                memcpy(&v, row + 4 * (size_t)x, 4);
                shown = (v & colour) != 0;
            }
        }
    } else {
        for (int y = y0; y < y1 && !shown; ++y)
            for (int x = x0; x < x1 && !shown; ++x) shown = (XGetPixel(image, x, y) & colour) != 0;
    }
    if (owned) XDestroyImage(image);
    return shown;
}

// --- One start ----------------------------------------------------------------------

struct StartTimes {
    bool ok;
    double wall_s;      // from the start to the picture
    double cpu_s;       // the process's user and system time, every thread
    double main_cpu_s;  // its main thread's
    std::string error;
};

// The main thread's time on the processor so far (its schedstat, nanoseconds).
double main_thread_cpu_s(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    in >> ns;
    return (double)ns * 1e-9;
}

std::string tail_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

// Starts `args` (args[0] the program) with HOME and XDG_DATA_HOME in `home` (and the
// cache below it), its output into `log`, and times it to its first picture on the
// screen; the process is stopped then.
StartTimes start_to_picture(const std::vector<std::string>& args, const std::string& home, const std::string& log)
{
    StartTimes t{};
    Display* d = display();
    if (!d) {
        t.error = "the X server cannot be reached (set DISPLAY)";
        return t;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string data = home + "/data", cache = home + "/cache";
    const double start = now_s();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) {
        t.error = "the program could not be started";
        return t;
    }
    XWindowAttributes attributes{};
    Window window = 0;
    int status = 0;
    bool ended = false;
    while (now_s() - start < kStartLimitSeconds) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        if (!window) window = window_of(d, pid, &attributes);
        if (window) {
            // The window may move or change its size while it settles.
            if (XGetWindowAttributes(d, window, &attributes) && window_shows_picture(d, attributes)) {
                t.wall_s = now_s() - start;
                t.main_cpu_s = main_thread_cpu_s(pid);
                t.ok = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        t.cpu_s = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 1e-6 +
                  (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec * 1e-6;
    }
    if (!t.ok) {
        t.error = std::string(ended ? "the program ended" : "the program showed no picture") + " within " +
                  std::to_string((int)kStartLimitSeconds) + " s; the end of its output:\n" + tail_of(log);
    }
    return t;
}

// --- The run's folders --------------------------------------------------------------

std::string s_folder;

void remove_folder(void)
{
    std::error_code ec;
    if (!s_folder.empty()) std::filesystem::remove_all(s_folder, ec);
}

// The generated installation and the starts' homes in a folder of this run's own,
// removed when the run ends; empty when the installation could not be written.
const std::string& run_folder(void)
{
    if (s_folder.empty()) {
        const std::string folder =
            (std::filesystem::temp_directory_path() / ("vek-startup-bench-" + std::to_string(getpid()))).string();
        std::string error;
        if (VekGeneratedInstall_Write(folder + "/vek95", &error)) {
            s_folder = folder;
            std::atexit(remove_folder);
        } else {
            std::fprintf(stderr, "startup_bench: %s\n", error.c_str());
        }
    }
    return s_folder;
}

// A program of this benchmark's folder.
std::string beside(const char* name)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    self[n] = '\0';
    const std::string path(self);
    return path.substr(0, path.rfind('/') + 1) + name;
}

// A home folder made empty.
std::string fresh_home(const std::string& name)
{
    const std::string home = run_folder() + "/" + name;
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    std::filesystem::create_directories(home + "/data", ec);
    return home;
}

// Times `args` per iteration; `fresh` gives each start an empty home, else one home
// serves every start after an untimed first one.
void time_starts(benchmark::State& state, const std::vector<std::string>& args, bool fresh, const char* name)
{
    if (!getenv("DISPLAY")) {
        state.SkipWithError("no X display (set DISPLAY)");
        return;
    }
    if (run_folder().empty()) {
        state.SkipWithError("the generated installation could not be written");
        return;
    }
    const std::string log = run_folder() + "/" + name + ".log";
    std::string home = fresh_home(name);
    if (!fresh) {
        const StartTimes warm = start_to_picture(args, home, log);
        if (!warm.ok) {
            state.SkipWithError(warm.error.c_str());
            return;
        }
    }
    double cpu = 0, main_cpu = 0, wall = 0;
    for (auto _ : state) {
        if (fresh) home = fresh_home(name);
        const StartTimes t = start_to_picture(args, home, log);
        if (!t.ok) {
            state.SkipWithError(t.error.c_str());
            return;
        }
        state.SetIterationTime(t.wall_s);
        cpu += t.cpu_s;
        main_cpu += t.main_cpu_s;
        wall += t.wall_s;
    }
    const double n = (double)state.iterations();
    if (n <= 0) return;
    state.counters["cpu_s"] = cpu / n;
    state.counters["main_thread_cpu_s"] = main_cpu / n;
    state.counters["wall_s"] = wall / n;
}

// The baseline: the platform alone to its first frame on the screen.
void BM_PlatformToFirstFrame(benchmark::State& state)
{
    time_starts(state, {beside("startup_bench"), kPlatformChild}, state.range(0) == 0, "platform");
}
BENCHMARK(BM_PlatformToFirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The program on the generated VEK95 installation to the first picture of the game.
void BM_ProgramToFirstPicture(benchmark::State& state)
{
    if (run_folder().empty()) {
        state.SkipWithError("the generated installation could not be written");
        return;
    }
    time_starts(state, {beside("vek"), "--vek95-data", run_folder() + "/vek95"}, state.range(0) == 0, "program");
}
BENCHMARK(BM_ProgramToFirstPicture)->Arg(0)->Arg(1)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], kPlatformChild) == 0) return platform_child();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
