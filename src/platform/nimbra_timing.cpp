/*
 * Paces frames against the display: it reads the refresh rate of the display that holds the main
 * window and sleeps until the next frame is due. Clock, sleep, window and mode queries go through
 * a replaceable table of functions, with SDL and nanosleep as the default. One static record keeps
 * the divisor, the measured rate and the deadline; a refresh request or divisor change measures
 * again, while the rate getters measure on first use. The wait counts its period from the stored
 * frame start, so the caller must set that beforehand.
 */
#include "platform/nimbra_timing.h"

#include "platform/nimbra_log.h"
#include "platform/nimbra_window.h"

#include <SDL.h>

#include <cerrno>
#include <cmath>
#include <ctime>

namespace {

uint64_t sdl_now_ns(void*)
{
    // The performance counter is monotonic; scale it without overflow.
    static const uint64_t freq = SDL_GetPerformanceFrequency();
    // With a 1 GHz counter the product would overflow 64 bits after about 18 seconds, hence the
    // 128-bit step.
    unsigned __int128 ticks = SDL_GetPerformanceCounter();
    return (uint64_t)(ticks * 1000000000u / (freq ? freq : 1));
}

void sdl_sleep_ns(void*, uint64_t ns)
{
    timespec left;
    // The split keeps tv_nsec below one second, as nanosleep requires: 1500000000 ns becomes 1 s
    // and 500000000 ns.
    left.tv_sec = (time_t)(ns / 1000000000u);
    left.tv_nsec = (long)(ns % 1000000000u);
    // A signal cuts the sleep short; sleep the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool sdl_has_window(void*) { return Nimbra_MainWindow() != nullptr; }

bool sdl_window_display(void*, int32_t* display)
{
    SDL_Window* window = Nimbra_MainWindow();
    if (!window) return false;
    int index = SDL_GetWindowDisplayIndex(window);
    if (index < 0) return false;
    *display = index;
    return true;
}

// SDL2 reports whole hertz only; there is no fraction to give.
bool fill_mode(const SDL_DisplayMode& mode, NimbraRefreshInfo* out)
{
    // Zeros here make Nimbra_RefreshRateOf fall through to the whole-number rate.
    out->numerator = 0;
    out->denominator = 0;
    out->rate = (float)mode.refresh_rate;
    return true;
}

bool sdl_current_mode(void*, int32_t display, NimbraRefreshInfo* out)
{
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) return false;
    return fill_mode(mode, out);
}

bool sdl_desktop_mode(void*, int32_t display, NimbraRefreshInfo* out)
{
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(display, &mode) != 0) return false;
    return fill_mode(mode, out);
}

const NimbraTimingOps s_sdl_ops = {
    nullptr, sdl_now_ns, sdl_sleep_ns, sdl_has_window, sdl_window_display, sdl_current_mode, sdl_desktop_mode,
};

NimbraTimingOps s_ops = s_sdl_ops;

struct TimingState {
    uint32_t divisor;
    int32_t display;
    double refresh;
    uint64_t deadline_us;
    uint64_t frame_start_us;
    uint8_t fallback_warned; // the 60 Hz fallback was reported and no rate was read since
};

TimingState s_timing = {1, -1, 0.0, 0, 0, 0};

uint64_t now_us(void) { return s_ops.now_ns(s_ops.user) / 1000u; }

// Length of two refresh periods in microseconds, the spacing for divisor 2: 60 Hz gives 33333. The
// rate must be above zero, which measure() ensures.
uint64_t step_us(double rate) { return (uint64_t)std::llround(2000000.0 / rate); }

void measure(void)
{
    int32_t display = -1;
    double rate = 0.0;
    if (s_ops.window_display(s_ops.user, &display)) {
        NimbraRefreshInfo info = {};
        if (s_ops.current_mode(s_ops.user, display, &info)) rate = Nimbra_RefreshRateOf(&info);
        // Written as a negated range so that NaN fails too. SDL reports 0 for an unknown rate,
        // which leads to the desktop mode and then to 60 Hz.
        if (!(rate >= 1.0 && rate <= 1000.0)) {
            rate = 0.0;
            NimbraRefreshInfo desk = {};
            if (s_ops.desktop_mode(s_ops.user, display, &desk)) rate = Nimbra_RefreshRateOf(&desk);
        }
    } else {
        display = -1;
    }
    if (!(rate >= 1.0 && rate <= 1000.0)) {
        // Every window change measures again (a fullscreen switch twice): the fallback is
        // reported once, and again only after a rate was read in between.
        if (!s_timing.fallback_warned)
            Nimbra_LogWarn("nimbra", "display refresh unavailable; using 60 Hz for presentation pacing");
        s_timing.fallback_warned = 1;
        rate = 60.0;
    } else {
        s_timing.fallback_warned = 0;
    }
    s_timing.display = display;
    s_timing.refresh = rate;
    // With divisor 2 each measurement starts a new deadline grid from the current time; with
    // divisor 1 no deadline is kept.
    s_timing.deadline_us = s_timing.divisor == 2 ? now_us() + step_us(rate) : 0;
}

} // namespace

void Nimbra_SetTimingOps(const NimbraTimingOps* ops)
{
    // The table is copied, so the caller's struct may go away, but whatever its user pointer
    // refers to must stay valid. The reset drops values measured through the previous table.
    s_ops = ops ? *ops : s_sdl_ops;
    Nimbra_TimingReset();
}

void Nimbra_TimingReset(void) { s_timing = {1, -1, 0.0, 0, 0, 0}; }

double Nimbra_RefreshRateOf(const NimbraRefreshInfo* info)
{
    if (!info) return 0.0;
    if (info->numerator > 0 && info->denominator > 0) return (double)info->numerator / (double)info->denominator;
    return (double)info->rate;
}

uint64_t Nimbra_NowUs(void) { return now_us(); }
uint64_t Nimbra_TimeFrameStartUs(void) { return s_timing.frame_start_us; }
void Nimbra_SetTimeFrameStartUs(uint64_t us) { s_timing.frame_start_us = us; }

void Nimbra_RefreshPresentationTiming(void)
{
    if (!s_ops.has_window(s_ops.user)) return;
    measure();
}

bool Nimbra_SetPresentationVsyncDivisor(uint32_t divisor)
{
    if (divisor != 1 && divisor != 2) return false;
    if (!s_ops.has_window(s_ops.user)) return false;
    // Must be set before measuring, because measure() reads it to decide whether a deadline is
    // needed.
    s_timing.divisor = divisor;
    measure();
    return true;
}

uint32_t Nimbra_PresentationVsyncDivisor(void) { return s_timing.divisor == 2 ? 2u : 1u; }

double Nimbra_DisplayRefreshRate(void)
{
    // A refresh of 0 means not measured yet; without a window it stays 0 and that is what the
    // caller gets.
    if (s_timing.refresh <= 0.0 && s_ops.has_window(s_ops.user)) measure();
    return s_timing.refresh;
}

double Nimbra_PresentationRate(void)
{
    double rate = Nimbra_DisplayRefreshRate();
    // Divisor 2 shows a frame on every second refresh, so 60 Hz gives 30.
    return s_timing.divisor == 2 ? rate / 2.0 : rate;
}

int32_t Nimbra_TimingDisplay(void) { return s_timing.display; }
uint64_t Nimbra_PresentationDeadlineUs(void) { return s_timing.deadline_us; }

void Nimbra_WaitForNextFrame(uint64_t period_us)
{
    if (!s_ops.has_window(s_ops.user)) return;
    uint64_t now = now_us();
    uint64_t target = s_timing.frame_start_us + period_us;
    if (s_timing.divisor == 2) {
        // The deadlines stay on one grid of 2/refresh spacing with a fixed phase, so a
        // late frame skips to the next grid point instead of dragging the phase along.
        if (s_timing.refresh <= 0.0) measure();
        uint64_t step = step_us(s_timing.refresh);
        if (s_timing.deadline_us == 0) {
            s_timing.deadline_us = now + step;
        } else if (now >= s_timing.deadline_us) {
            // Moves to the first grid point after now: deadline 100000, step 33333 and now 170000
            // give 70000 / 33333 + 1 = 3 steps, so 199999. A deadline equal to now moves on by one
            // step.
            s_timing.deadline_us += step * ((now - s_timing.deadline_us) / step + 1);
        }
        // The later of the two times wins, so a period longer than the grid spacing is still
        // respected.
        if (s_timing.deadline_us > target) target = s_timing.deadline_us;
    }
    // A frame that is already late does not sleep; the test also keeps the unsigned subtraction
    // from wrapping.
    if (now < target) s_ops.sleep_ns(s_ops.user, (target - now) * 1000u);
}
