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
// window shows what lies under it until the program first draws), and the screen is
// read through shared memory (app/support/first_picture.h).
//
// Needs a display of its own and a Vulkan driver, e.g.:
//   Xvfb :9 -screen 0 1920x1080x24 &
//   export DISPLAY=:9 VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json SDL_AUDIODRIVER=dummy
//   build/release/bin/startup_bench
#include "app/support/first_picture.h"
#include "app/support/generated_install.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_timing.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The argument that makes this program the baseline's child: the platform alone.
const char* const kPlatformChild = "--startup-bench-platform-child";

// A start that shows nothing within this time has failed.
const double kStartLimitSeconds = 120.0;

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

// The run's one connection to the X server, kept until the run ends.
bool connected(std::string* error)
{
    static bool s_open = false;
    if (s_open) return true;
    s_open = VekFirstPicture_Open(error);
    if (s_open) std::atexit(VekFirstPicture_Close);
    return s_open;
}

// Times `args` per iteration; `fresh` gives each start an empty home, else one home
// serves every start after an untimed first one.
void time_starts(benchmark::State& state, const std::vector<std::string>& args, bool fresh, const char* name)
{
    std::string error;
    if (!connected(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (run_folder().empty()) {
        state.SkipWithError("the generated installation could not be written");
        return;
    }
    const std::string log = run_folder() + "/" + name + ".log";
    std::string home = fresh_home(name);
    if (!fresh) {
        const VekStartTimes warm = VekFirstPicture_Start(args, home, log, kStartLimitSeconds);
        if (!warm.ok) {
            state.SkipWithError(warm.error.c_str());
            return;
        }
    }
    double cpu = 0, main_cpu = 0, wall = 0;
    for (auto _ : state) {
        if (fresh) home = fresh_home(name);
        const VekStartTimes t = VekFirstPicture_Start(args, home, log, kStartLimitSeconds);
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
