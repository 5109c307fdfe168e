// Compiled alone and optimised (see CMakeLists.txt): the X headers define names (None,
// Status, Window, ...) that must not meet other sources, and a screen is scanned many
// times a second while a program starts.
#include "app/support/first_picture.h"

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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

double now_s(void)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// The first protocol error the server answered while the connection was used.
int s_x_error;

int note_x_error(Display*, XErrorEvent* event)
{
    if (s_x_error == 0) s_x_error = event->error_code != 0 ? event->error_code : -1;
    return 0;
}

// The open connection and the screen image it reads into through shared memory (null
// without shared memory).
struct Connection {
    Display* display = nullptr;
    XErrorHandler previous = nullptr;
    XShmSegmentInfo shm{};
    XImage* image = nullptr;
};
Connection s_x;

// A shared image of the whole screen, attached to the server; false when the server
// offers no shared memory (a display reached over the network) or it cannot be had.
bool attach_shared_image(Display* d)
{
    if (!XShmQueryExtension(d)) return false;
    const int screen = DefaultScreen(d);
    XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), (unsigned)DefaultDepth(d, screen), ZPixmap, nullptr,
                                    &s_x.shm, (unsigned)DisplayWidth(d, screen), (unsigned)DisplayHeight(d, screen));
    if (!image) return false;
    s_x.shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)image->height, IPC_CREAT | 0600);
    void* at = s_x.shm.shmid >= 0 ? shmat(s_x.shm.shmid, nullptr, 0) : (void*)-1;
    s_x_error = 0;
    if (at != (void*)-1) {
        s_x.shm.shmaddr = image->data = (char*)at;
        s_x.shm.readOnly = False;
        XShmAttach(d, &s_x.shm);
        XSync(d, False);
    }
    // Removed now, the segment goes away with its last attachment.
    if (s_x.shm.shmid >= 0) shmctl(s_x.shm.shmid, IPC_RMID, nullptr);
    if (at == (void*)-1 || s_x_error != 0) {
        if (at != (void*)-1) shmdt(at);
        image->data = nullptr;
        XDestroyImage(image);
        return false;
    }
    s_x.image = image;
    return true;
}

// The screen now: the shared image (not to be destroyed), or a new image the caller
// destroys (`*owned`); null when it could not be read.
XImage* read_screen(Display* d, bool* owned)
{
    s_x_error = 0;
    if (s_x.image) {
        *owned = false;
        const bool read = XShmGetImage(d, DefaultRootWindow(d), s_x.image, 0, 0, AllPlanes);
        XSync(d, False);
        return read && s_x_error == 0 ? s_x.image : nullptr;
    }
    *owned = true;
    const int screen = DefaultScreen(d);
    XImage* image = XGetImage(d, DefaultRootWindow(d), 0, 0, (unsigned)DisplayWidth(d, screen),
                              (unsigned)DisplayHeight(d, screen), AllPlanes, ZPixmap);
    XSync(d, False);
    if (image && s_x_error != 0) {
        XDestroyImage(image);
        image = nullptr;
    }
    return image;
}

// Whether the screen inside the window's rectangle shows anything but black; false also
// when the screen could not be read.
bool shows_picture(Display* d, const XWindowAttributes& a)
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

// The top-level window of the process `pid` (its _NET_WM_PID), viewable; 0 while there
// is none.
Window window_of(Display* d, pid_t pid, XWindowAttributes* attributes)
{
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    s_x_error = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* value = nullptr;
        const bool named = XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format,
                                              &items, &after, &value) == Success &&
                           value && format == 32 && items == 1 && *(const unsigned long*)value == (unsigned long)pid;
        if (value) XFree(value);
        if (named && XGetWindowAttributes(d, children[i], attributes) && attributes->map_state == IsViewable)
            found = children[i];
    }
    if (children) XFree(children);
    // A window that went away while it was looked at is looked for again.
    return s_x_error == 0 ? found : 0;
}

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
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

} // namespace

bool VekFirstPicture_Open(std::string* error)
{
    if (s_x.display) return true;
    for (int attempt = 0; attempt < 50 && !s_x.display; ++attempt) {
        s_x.display = XOpenDisplay(nullptr);
        if (!s_x.display) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!s_x.display) {
        const char* name = getenv("DISPLAY");
        if (error) *error = std::string("the X server cannot be reached (DISPLAY ") + (name ? name : "not set") + ")";
        return false;
    }
    // The default handler of a protocol error ends the process: here an error is noted
    // and the call that met it fails.
    s_x.previous = XSetErrorHandler(note_x_error);
    const Window root = DefaultRootWindow(s_x.display);
    XSetWindowBackground(s_x.display, root, BlackPixel(s_x.display, DefaultScreen(s_x.display)));
    XClearWindow(s_x.display, root);
    (void)attach_shared_image(s_x.display);
    XSync(s_x.display, False);
    return true;
}

void VekFirstPicture_Close(void)
{
    Display* d = s_x.display;
    if (!d) return;
    if (s_x.image) {
        XShmDetach(d, &s_x.shm);
        XSync(d, False);
        shmdt(s_x.shm.shmaddr);
        s_x.image->data = nullptr;
        XDestroyImage(s_x.image);
    }
    XSetWindowBackgroundPixmap(d, DefaultRootWindow(d), None);
    XClearWindow(d, DefaultRootWindow(d));
    XSync(d, False);
    XSetErrorHandler(s_x.previous);
    XCloseDisplay(d);
    s_x = Connection{};
}

VekStartTimes VekFirstPicture_Start(const std::vector<std::string>& args, const std::string& home,
                                    const std::string& log, double limit_s)
{
    VekStartTimes t;
    Display* d = s_x.display;
    if (!d) {
        t.error = "no connection to the X server is open";
        return t;
    }
    if (args.empty()) {
        t.error = "no program to start";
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
    while (now_s() - start < limit_s) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        if (!window) window = window_of(d, pid, &attributes);
        // The window may move or change its size while it settles, or go and another come.
        s_x_error = 0;
        if (window && (!XGetWindowAttributes(d, window, &attributes) || s_x_error != 0)) window = 0;
        if (window && shows_picture(d, attributes)) {
            t.wall_s = now_s() - start;
            t.main_cpu_s = main_thread_cpu_s(pid);
            t.ok = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        // The CPU time is the process's to its end, a moment after the picture.
        kill(pid, SIGKILL);
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        t.cpu_s = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec * 1e-6 +
                  (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec * 1e-6;
    }
    if (!t.ok) {
        t.error = std::string(ended ? "the program ended" : "the program showed no picture") + " within " +
                  std::to_string((int)limit_s) + " s; the end of its output:\n" + tail_of(log);
    }
    return t;
}
