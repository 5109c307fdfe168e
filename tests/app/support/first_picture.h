// A program's start timed as a player meets it: the program started as a process of its
// own, from its start to the first picture on the screen (the first non-black pixel in
// its window, read from the X server), wall time and CPU time. The start-up benchmark
// times the real program with it.
//
// The X server is reached over one connection opened by VekFirstPicture_Open and kept
// until VekFirstPicture_Close: a server that resets whenever its last client leaves
// (Xvfb without -noreset) does not reset between starts while it is open. Only opening
// it is tried again (for about five seconds, while the server cannot be reached); a
// start is never repeated. While it is open the screen's root background is black (a
// window shows what lies under it until its program first draws); closing puts the
// server's own background back. The screen is read through shared memory when the
// server offers it (a few milliseconds a read, where a picture sent over the
// connection takes a hundred).
#pragma once

#include <string>
#include <vector>

struct VekStartTimes {
    bool ok = false;
    double wall_s = 0;      // from the start to the first picture
    double cpu_s = 0;       // the program's user and system time up to then (about), every thread
    double main_cpu_s = 0;  // its main thread's
    std::string error;      // why a start has no times
};

// Connects to the display DISPLAY names; false with the reason.
bool VekFirstPicture_Open(std::string* error);
// Closes the connection; nothing when none is open.
void VekFirstPicture_Close(void);

// Starts `args` (args[0] the program's path) with HOME in `home`, XDG_DATA_HOME in
// home/data and XDG_CACHE_HOME in home/cache, its output into the file `log`, and times
// it to the first picture in a top-level window whose _NET_WM_PID is its process; the
// process is killed then. Not ok when no connection is open, or the program ends or
// shows nothing within `limit_s` seconds (the error ends with its output's last lines).
VekStartTimes VekFirstPicture_Start(const std::vector<std::string>& args, const std::string& home,
                                    const std::string& log, double limit_s);
