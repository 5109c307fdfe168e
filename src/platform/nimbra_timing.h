// The platform clock, the display refresh rate, the vsync divisor with its
// phase-locked deadline, and the wait between display frames. Main thread only.
#pragma once

#include <cstdint>

// One display mode's refresh as the display reports it: a fraction when both
// numerator and denominator are positive, else the plain rate in Hz.
struct NimbraRefreshInfo {
    int32_t numerator;
    int32_t denominator;
    float rate;
};

// A seam for tests: where the timing gets the time, its sleep and the display modes
// from, so that pacing can be checked to the microsecond. Every slot is required. The
// default reads SDL and the main window.
struct NimbraTimingOps {
    void* user;
    // Monotonic clock in nanoseconds.
    uint64_t (*now_ns)(void* user);
    // Sleeps at least this many nanoseconds.
    void (*sleep_ns)(void* user, uint64_t ns);
    // True while the main window exists.
    bool (*has_window)(void* user);
    // The display index of the main window; false when it has none.
    bool (*window_display)(void* user, int32_t* display);
    // The current and the desktop display mode of a display; false when unknown.
    bool (*current_mode)(void* user, int32_t display, NimbraRefreshInfo* out);
    // The desktop mode the display returns to outside fullscreen; false when unknown.
    bool (*desktop_mode)(void* user, int32_t display, NimbraRefreshInfo* out);
};

// Installs a source of time and display modes (null: back to SDL). Also clears
// the timing state, as a fresh start-up would.
void Nimbra_SetTimingOps(const NimbraTimingOps* ops);
// Clears the timing state (divisor 1, nothing measured). Start-up and shut-down.
void Nimbra_TimingReset(void);

// The platform clock: whole microseconds on a monotonic clock.
uint64_t Nimbra_NowUs(void);
// Clock reading of the last frame begin (or of start-up); written by the frame
// begin only.
uint64_t Nimbra_TimeFrameStartUs(void);
void Nimbra_SetTimeFrameStartUs(uint64_t us);

// Measures the refresh rate again and re-seeds the deadline; nothing without a
// window. For display mode changes, display changes and fullscreen switches.
void Nimbra_RefreshPresentationTiming(void);
// Accepts 1 (every refresh) or 2 (every second refresh), then measures. False for
// anything else or without a window; the old divisor is then kept.
bool Nimbra_SetPresentationVsyncDivisor(uint32_t divisor);
uint32_t Nimbra_PresentationVsyncDivisor(void);
// Refresh rate in Hz, measured first when none is known yet (and a window exists).
double Nimbra_DisplayRefreshRate(void);
// The refresh rate, halved at divisor 2. The frame loop waits 1e6 / this per frame.
double Nimbra_PresentationRate(void);
// The display index the refresh was measured on, -1 when none.
int32_t Nimbra_TimingDisplay(void);
// The phase-locked deadline in microseconds, 0 when not in use (divisor 1).
uint64_t Nimbra_PresentationDeadlineUs(void);
// Sleeps until frame start + period, and at divisor 2 not before the next point of
// the deadline grid. Nothing without a window.
void Nimbra_WaitForNextFrame(uint64_t period_us);

// The refresh rate a display mode reports: numerator / denominator when both are
// positive, else its plain rate.
double Nimbra_RefreshRateOf(const NimbraRefreshInfo* info);
