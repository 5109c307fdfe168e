// Start-up cost: one iteration starts the whole program (VekApplication_Run with
// --vek95-data on the generated installation and a fresh home, as a newcomer's first
// `vek --vek95-data FOLDER`) in a child process and stops it at the first room's
// picture: the first frame whose classic picture shows anything but black. The time
// reported is the child's CPU time up to then, all its threads together (the CPU
// Vulkan driver's threads included); the counters give the main thread's CPU time, the
// wall time and the frames it took. The baseline, in the same run, is the platform
// alone (window, GPU device, shaders) up to its first presented frame: the floor the
// program's own start-up adds to.
//
// Needs a display and a Vulkan driver, e.g.:
//   Xvfb :9 &
//   export DISPLAY=:9 VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json SDL_AUDIODRIVER=dummy
//   build/release/bin/startup_bench
#include "app/support/generated_install.h"
#include "app/vek_application.h"
#include "app/vek_classic_framebuffer.h"
#include "app/vek_frame_loop.h"
#include "app/vek_main_args.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// What the child measured at the first picture.
struct StartupTimes {
    double process_cpu_s;
    double main_cpu_s;
    double wall_s;
    unsigned long long frames;  // frames presented up to the first picture
    int ok;
};

double clock_s(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

struct Child {
    int fd;
    double wall_start;
};
Child s_child;

void report_and_exit(unsigned long long frames, bool ok)
{
    StartupTimes t{};
    t.process_cpu_s = clock_s(CLOCK_PROCESS_CPUTIME_ID);
    t.main_cpu_s = clock_s(CLOCK_THREAD_CPUTIME_ID);
    t.wall_s = clock_s(CLOCK_MONOTONIC) - s_child.wall_start;
    t.frames = frames;
    t.ok = ok ? 1 : 0;
    if (write(s_child.fd, &t, sizeof t) != (ssize_t)sizeof t) _exit(3);
    // The measurement is taken: no shut-down.
    _exit(0);
}

// The picture presented in the frame before this one shows something.
bool picture_shown(void)
{
    VekClassicFrame f{};
    if (!VekClassicFramebuffer_Current(&f) || !f.pixels || !f.palette) return false;
    for (int32_t y = 0; y < f.height; ++y) {
        const uint8_t* row = f.pixels + (size_t)y * (size_t)f.pitch;
        for (int32_t x = 0; x < f.width; ++x) {
            const uint8_t* rgb = f.palette + row[x] * 3;
            if (rgb[0] | rgb[1] | rgb[2]) return true;
        }
    }
    return false;
}

void on_frame(unsigned long long frame, void*)
{
    if (frame > 1 && picture_shown()) report_and_exit(frame - 1, true);
    if (frame > 2000) report_and_exit(frame, false);
}

// Runs `body` in a child process with its own home; the times it reported, or ok 0.
template <class Body> StartupTimes in_child(const std::string& home, Body body)
{
    StartupTimes t{};
    int fds[2];
    if (pipe(fds) != 0) return t;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        s_child.fd = fds[1];
        s_child.wall_start = clock_s(CLOCK_MONOTONIC);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
        std::filesystem::create_directories(home + "/data", ec);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        body();
        _exit(2);  // ended without a picture
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return t;
    }
    // A child that hangs is stopped after a minute.
    const double deadline = clock_s(CLOCK_MONOTONIC) + 60.0;
    size_t got = 0;
    while (got < sizeof t && clock_s(CLOCK_MONOTONIC) < deadline) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fds[0], &set);
        timeval wait{1, 0};
        if (select(fds[0] + 1, &set, nullptr, nullptr, &wait) <= 0) continue;
        const ssize_t n = read(fds[0], (char*)&t + got, sizeof t - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fds[0]);
    if (got != sizeof t) {
        kill(pid, SIGKILL);
        t.ok = 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return t;
}

std::string s_folder;

void remove_installation(void)
{
    std::error_code ec;
    if (!s_folder.empty()) std::filesystem::remove_all(s_folder, ec);
}

// The generated installation (and the children's home) in a folder of this run's own,
// removed when the run ends.
const std::string& installation(void)
{
    if (s_folder.empty()) {
        const std::string folder = (std::filesystem::temp_directory_path() /
                                    ("vek-startup-bench-" + std::to_string(getpid())))
                                       .string();
        std::string error;
        if (VekGeneratedInstall_Write(folder + "/vek95", &error)) {
            s_folder = folder;
            std::atexit(remove_installation);
        } else {
            std::fprintf(stderr, "startup_bench: %s\n", error.c_str());
        }
    }
    return s_folder;
}

void report(benchmark::State& state, const StartupTimes& t, double* main_cpu, double* wall, double* frames)
{
    state.SetIterationTime(t.process_cpu_s);
    *main_cpu += t.main_cpu_s;
    *wall += t.wall_s;
    *frames += (double)t.frames;
}

void set_counters(benchmark::State& state, double main_cpu, double wall, double frames)
{
    const double n = (double)state.iterations();
    if (n <= 0) return;
    state.counters["main_thread_cpu_s"] = main_cpu / n;
    state.counters["wall_s"] = wall / n;
    state.counters["frames"] = frames / n;
}

// The baseline: the platform as the program starts it, up to one presented frame.
void BM_PlatformToFirstFrame(benchmark::State& state)
{
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
        state.SkipWithError("no display (set DISPLAY)");
        return;
    }
    if (installation().empty()) {
        state.SkipWithError("the generated installation could not be written");
        return;
    }
    double main_cpu = 0, wall = 0, frames = 0;
    for (auto _ : state) {
        const StartupTimes t = in_child(installation() + "/home", [] {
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
            if (!Nimbra_Init(&desc)) _exit(2);
            (void)Nimbra_BeginFrame();
            Nimbra_Present();
            report_and_exit(1, true);
        });
        if (!t.ok) {
            state.SkipWithError("the platform did not start");
            return;
        }
        report(state, t, &main_cpu, &wall, &frames);
    }
    set_counters(state, main_cpu, wall, frames);
}
BENCHMARK(BM_PlatformToFirstFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The whole program on the generated VEK95 installation up to the first room's picture.
void BM_ProgramToFirstPicture(benchmark::State& state)
{
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) {
        state.SkipWithError("no display (set DISPLAY)");
        return;
    }
    if (installation().empty()) {
        state.SkipWithError("the generated installation could not be written");
        return;
    }
    double main_cpu = 0, wall = 0, frames = 0;
    for (auto _ : state) {
        const std::string data = installation() + "/vek95";
        const StartupTimes t = in_child(installation() + "/home", [&data] {
            VekFrameLoop_SetFrameHook(on_frame, nullptr);
            VekCommandLine command_line{};
            command_line.vek95_data = data.c_str();
            (void)VekApplication_Run(&command_line);
        });
        if (!t.ok) {
            state.SkipWithError("the program showed no picture");
            return;
        }
        report(state, t, &main_cpu, &wall, &frames);
    }
    set_counters(state, main_cpu, wall, frames);
}
BENCHMARK(BM_ProgramToFirstPicture)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
