// The real program started from outside, as a user starts it: bin/vek in its own
// process on the test's X display (no window manager), with a fresh home, driven
// through the X server: the pointer and keys through XTest (xdotool), pictures of the
// screen read from the server over a connection of the test's own, windows found
// through xwininfo. Every call to the X tools and every connection is tried again
// while the X connection cannot be opened; nothing else is retried.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VekTempDir;

// A top-level window on the screen.
struct VekXWindow {
    std::string id;     // "0x200002"
    std::string title;
    std::string klass;  // the class hint ("vek"); empty for the message boxes
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// A picture of the whole screen.
struct VekScreenshot {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4
    bool ok() const { return width > 0 && height > 0; }
    // 0xRRGGBB, or -1 outside the picture.
    int64_t rgb(int32_t x, int32_t y) const;
};

// How many times `fragment` occurs in `text` (a log line the program wrote, say).
size_t VekProgram_Count(const std::string& text, const std::string& fragment);

// True when every channel of the two 0xRRGGBB colours is within `tolerance`.
bool VekProgram_Near(int64_t rgb, uint32_t want, int32_t tolerance);

class VekProgramRun {
public:
    // The program's arguments (without the program name). Its home, data, config and
    // cache folders are folders of `home` (made fresh by the caller, kept by it).
    VekProgramRun(const VekTempDir& home, std::vector<std::string> args);
    ~VekProgramRun();  // a program still running is killed
    VekProgramRun(const VekProgramRun&) = delete;
    VekProgramRun& operator=(const VekProgramRun&) = delete;

    // An environment variable of the program (before start()). The test's own
    // NIMBRA_TEST_ variables never reach the program; only the ones set here do.
    void set_env(const std::string& name, const std::string& value);
    // Starts the program with the pointer parked in the screen's corner; false when the
    // pointer could not be moved or the program not started.
    bool start();
    bool running();
    // Asks the program to end as the desktop does when the user closes it: SIGTERM,
    // which SDL turns into a quit request. False when it is not running.
    bool quit();
    // The exit code once the program ended, or -1 when it did not end within the time
    // (it is killed then) or ended by a signal.
    int wait_exit(double seconds);
    // What the program wrote to standard error so far.
    std::string err() const;
    bool wait_for_err(const std::string& fragment, double seconds);

    // The program's window (class "vek").
    bool wait_main_window(double seconds, VekXWindow* out);
    // A message box on the screen: a top-level window with this title and no class.
    bool wait_box(const std::string& title, double seconds, VekXWindow* out);
    // Gives the window the input focus, waits until the server reports it there and
    // presses the key ("Return", "Escape").
    bool key(const VekXWindow& window, const char* key_name);
    // Moves the pointer to a point of the program's 1440 x 1080 logical picture in its
    // window (kept at its aspect, centred) and clicks the left button.
    bool click_logical(const VekXWindow& window, float x, float y);
    // The screen point of a logical point.
    static void logical_to_screen(const VekXWindow& window, float x, float y, int32_t* sx, int32_t* sy);

private:
    const VekTempDir& home_;
    std::vector<std::string> args_;
    std::vector<std::string> env_;
    int pid_ = -1;
    int status_ = -1;
    bool ended_ = false;
};

// Every top-level window of the screen.
std::vector<VekXWindow> VekX_TopWindows(void);
// Whether the window is on the screen (mapped and viewable); then its place and size
// as the server tells them now.
bool VekX_Viewable(VekXWindow* window);
// The screen as RGBA; not ok() when the X server could not be reached or refused the picture.
VekScreenshot VekX_Screenshot(void);
// Polls the screen until it differs from `before` in more than 16 pixels: true then;
// false when it stayed the same for `seconds` or the program (when given) ended.
bool VekX_WaitForScreenChange(const VekScreenshot& before, double seconds, VekProgramRun* run = nullptr);
// Runs an X tool's command line with the test's display; its standard output. The
// command is tried again (up to about five seconds) while it cannot open the display.
std::string VekX_Run(const std::string& command, int* exit_code = nullptr);
