#include "platform/nimbra_window.h"

#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_timing.h"

#include <SDL.h>

#include <climits>
#include <cstdint>

namespace {

struct WindowState {
    SDL_Window* window;
    int32_t logical_width;
    int32_t logical_height;
    // The aspect ratio asked for while the window could not take it.
    int32_t pending_aspect_width;
    int32_t pending_aspect_height;
    int32_t pending_aspect;
    // The aspect ratio in force: user resizes are corrected back to it.
    int32_t lock_aspect_width;
    int32_t lock_aspect_height;
    // The size the lock last saw, to tell which side the user dragged.
    int32_t lock_seen_width;
    int32_t lock_seen_height;
    int32_t presentation_pixel_width;
    int32_t presentation_pixel_height;
    int32_t relative_mouse;
    int32_t keep_aspect;
    // The window's place and size before it went fullscreen, given back when it
    // leaves fullscreen: not every window system restores them (without a window
    // manager the window keeps the screen's size).
    int32_t windowed_saved;
    int32_t windowed_x, windowed_y, windowed_width, windowed_height;
};

WindowState s_win;

const char* const kCategory = "nimbra";

bool fullscreen_or_maximized(void)
{
    Uint32 flags = SDL_GetWindowFlags(s_win.window);
    return (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) != 0;
}

// Usable bounds of the display the window is on; false when there are none.
bool window_usable_bounds(int32_t* w, int32_t* h)
{
    *w = 0;
    *h = 0;
    int index = SDL_GetWindowDisplayIndex(s_win.window);
    if (index < 0) return false;
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(index, &r) != 0) return false;
    if (r.w <= 0 || r.h <= 0) return false;
    *w = r.w;
    *h = r.h;
    return true;
}

// Installs the aspect lock. SDL2 has no window aspect constraint of its own, so the
// lock lives here and is enforced from the resize events.
bool apply_aspect(int32_t aw, int32_t ah)
{
    s_win.lock_aspect_width = aw;
    s_win.lock_aspect_height = ah;
    int w = 0, h = 0;
    SDL_GetWindowSize(s_win.window, &w, &h);
    s_win.lock_seen_width = w;
    s_win.lock_seen_height = h;
    return true;
}

bool round_div_in_range(int64_t num, int64_t den, int32_t* out)
{
    int64_t v = (num + den / 2) / den;
    if (v < 1 || v > INT32_MAX) return false;
    *out = (int32_t)v;
    return true;
}

// Step 4 of the aspect fit: a size that does not fit the usable area takes its
// height, and if then too wide, its width.
bool fit_usable(int32_t* w, int32_t* h, int32_t aw, int32_t ah, int32_t uw, int32_t uh)
{
    if (uw <= 0 || uh <= 0) return true;
    if (*w <= uw && *h <= uh) return true;
    int32_t nw = 0;
    if (!round_div_in_range((int64_t)aw * uh, ah, &nw)) return false;
    int32_t nh = uh;
    if (nw > uw) {
        nw = uw;
        int64_t v = ((int64_t)ah * uw + aw / 2) / aw;
        if (v < 1 || v > INT32_MAX) return false;
        nh = (int32_t)v;
    }
    *w = nw;
    *h = nh;
    return true;
}

// On X11 desktop fullscreen is a request to the window manager, and SDL takes the
// display's size for the window's at once. Without a window manager (a bare X server)
// nobody grants it: the window keeps its size while everything sized from SDL's
// answer (the swapchain, the presentation, the pointer's mapping) takes the
// display's, so every frame remakes a swapchain the surface cannot give that size and
// the picture is cut. The window is given the display's place and size here first,
// as a window manager would; with one, the request that follows takes over. Leaving
// fullscreen gives back the saved size and place.
void cover_display(void)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "x11") != 0) return;
    const int index = SDL_GetWindowDisplayIndex(s_win.window);
    SDL_Rect r;
    if (index < 0 || SDL_GetDisplayBounds(index, &r) != 0 || r.w <= 0 || r.h <= 0) return;
    SDL_SetWindowPosition(s_win.window, r.x, r.y);
    SDL_SetWindowSize(s_win.window, r.w, r.h);
}

} // namespace

NimbraPresentationRect Nimbra_PresentationRectFor(int32_t width, int32_t height, int32_t logical_width,
                                                  int32_t logical_height, bool keep_aspect)
{
    NimbraPresentationRect r = {0, 0, 0, 0};
    if (width < 1 || height < 1) return r;
    int64_t W = width, H = height;
    int64_t w = W, h = H;
    if (keep_aspect && logical_width > 0 && logical_height > 0) {
        int64_t LW = logical_width, LH = logical_height;
        if (LH * W > LW * H) {
            int64_t fitted = LW * H / LH;
            if ((W - fitted) * 256 > W) w = fitted;
        } else {
            int64_t fitted = LH * W / LW;
            if ((H - fitted) * 256 > H) h = fitted;
        }
    }
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    r.x = (int32_t)((W - w) / 2);
    r.y = (int32_t)((H - h) / 2);
    r.width = (int32_t)w;
    r.height = (int32_t)h;
    return r;
}

void Nimbra_AutoWindowSize(int32_t usable_width, int32_t usable_height, int32_t aspect_width,
                           int32_t aspect_height, int32_t* width, int32_t* height)
{
    int64_t aw = aspect_width > 0 ? aspect_width : 640;
    int64_t ah = aspect_height > 0 ? aspect_height : 480;
    int64_t w = 640, h = 480;
    if (usable_width > 0 && usable_height > 0) {
        int64_t max_w = (int64_t)usable_width * 9 / 10;
        h = (int64_t)usable_height * 9 / 10;
        w = h * aw / ah;
        if (w > max_w) {
            w = max_w;
            h = w * ah / aw;
        }
        w &= ~(int64_t)1;
        h &= ~(int64_t)1;
        // A usable area of a few points leaves nothing; a window still needs a size.
        if (w < 2 || h < 2) {
            w = 640;
            h = 480;
        }
    }
    if (width) *width = (int32_t)w;
    if (height) *height = (int32_t)h;
}

bool Nimbra_AspectWindowSize(int32_t width, int32_t height, int32_t aw, int32_t ah, int32_t usable_width,
                             int32_t usable_height, int32_t* out_width, int32_t* out_height)
{
    if (aw < 1 || ah < 1 || height < 1) return false;
    int32_t w = 0;
    if (!round_div_in_range((int64_t)aw * height, ah, &w)) return false;
    int32_t h = height;
    if (!fit_usable(&w, &h, aw, ah, usable_width, usable_height)) return false;
    if (out_width) *out_width = w;
    if (out_height) *out_height = h;
    return true;
}

bool Nimbra_AspectLockCorrection(int32_t prev_width, int32_t prev_height, int32_t width, int32_t height,
                                 int32_t aw, int32_t ah, int32_t usable_width, int32_t usable_height,
                                 int32_t* out_width, int32_t* out_height)
{
    if (aw < 1 || ah < 1 || width < 1 || height < 1) return false;
    int32_t w_for_h = 0, h_for_w = 0;
    bool ok_w = round_div_in_range((int64_t)aw * height, ah, &w_for_h);
    bool ok_h = round_div_in_range((int64_t)ah * width, aw, &h_for_w);
    // Already on the aspect to the nearest point: leave it alone, which also ends the
    // echo of our own correction.
    if ((ok_w && w_for_h == width) || (ok_h && h_for_w == height)) return false;
    int32_t w = width, h = height;
    if (width != prev_width && height == prev_height) {
        if (!ok_h) return false;
        h = h_for_w;
    } else {
        if (!ok_w) return false;
        w = w_for_h;
    }
    if (!fit_usable(&w, &h, aw, ah, usable_width, usable_height)) return false;
    if (w == width && h == height) return false;
    if (out_width) *out_width = w;
    if (out_height) *out_height = h;
    return true;
}

bool Nimbra_WindowInit(const NimbraInitDesc* desc)
{
    if (s_win.window) {
        SDL_SetError("the main window already exists");
        Nimbra_LogError(kCategory, "SDL_CreateWindow failed: %s", SDL_GetError());
        return false;
    }
    s_win = WindowState{};
    s_win.keep_aspect = desc && desc->presentation_mode == NIMBRA_PRESENTATION_KEEP_ASPECT ? 1 : 0;
    const char* title = desc && desc->window_title ? desc->window_title : "Nimbra";

    int32_t width = 0, height = 0;
    if (desc && desc->window_width > 0 && desc->window_height > 0) {
        width = desc->window_width;
        height = desc->window_height;
    } else {
        int32_t aw = desc && desc->logical_width > 0 ? desc->logical_width : 640;
        int32_t ah = desc && desc->logical_height > 0 ? desc->logical_height : 480;
        int32_t uw = 0, uh = 0;
        SDL_Rect r;
        if (SDL_GetNumVideoDisplays() > 0 && SDL_GetDisplayUsableBounds(0, &r) == 0) {
            uw = r.w;
            uh = r.h;
        }
        Nimbra_AutoWindowSize(uw, uh, aw, ah, &width, &height);
    }
    s_win.logical_width = desc && desc->logical_width >= 1 ? desc->logical_width : width;
    s_win.logical_height = desc && desc->logical_height >= 1 ? desc->logical_height : height;

    // The render backend draws through Vulkan, so the window is made for it.
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_VULKAN);
    if (!window) {
        Nimbra_LogError(kCategory, "SDL_CreateWindow failed: %s", SDL_GetError());
        s_win = WindowState{};
        return false;
    }
    s_win.window = window;
    Nimbra_SetMessageBoxParent(window);

    if (desc && desc->window_icon && desc->window_icon_size != 0) {
        SDL_Surface* icon = nullptr;
        if (desc->window_icon_size > (uint64_t)INT_MAX) {
            SDL_SetError("icon of %llu bytes is too large", (unsigned long long)desc->window_icon_size);
        } else {
            SDL_RWops* rw = SDL_RWFromConstMem(desc->window_icon, (int)desc->window_icon_size);
            if (rw) icon = SDL_LoadBMP_RW(rw, 1);
        }
        if (!icon) {
            Nimbra_LogWarn(kCategory, "window icon decode failed: %s", SDL_GetError());
        } else {
            // SDL2 cannot report a failure here; the call is void.
            SDL_SetWindowIcon(window, icon);
            SDL_FreeSurface(icon);
        }
    }

    Nimbra_UpdatePresentationPixelSize();
    int pw = 0, ph = 0;
    SDL_GetWindowSizeInPixels(window, &pw, &ph);
    Nimbra_LogInfo(kCategory, "window %dx%d pt, %dx%d px (logical %dx%d)", (int)width, (int)height, pw, ph,
                   (int)s_win.logical_width, (int)s_win.logical_height);
    return true;
}

void Nimbra_WindowShutdown(void)
{
    if (s_win.window) {
        if (Nimbra_MessageBoxParent() == s_win.window) Nimbra_SetMessageBoxParent(nullptr);
        if (s_win.relative_mouse) SDL_SetRelativeMouseMode(SDL_FALSE);
        SDL_DestroyWindow(s_win.window);
    }
    s_win = WindowState{};
}

SDL_Window* Nimbra_MainWindow(void) { return s_win.window; }

bool Nimbra_GetLogicalSize(int32_t* width, int32_t* height)
{
    if (width) *width = s_win.logical_width;
    if (height) *height = s_win.logical_height;
    return s_win.logical_width > 0 && s_win.logical_height > 0;
}

bool Nimbra_SetLogicalSize(int32_t width, int32_t height)
{
    if (width < 1 || height < 1) return false;
    s_win.logical_width = width;
    s_win.logical_height = height;
    Nimbra_UpdatePresentationPixelSize();
    return true;
}

bool Nimbra_GetWindowSize(int32_t* width, int32_t* height)
{
    if (!s_win.window) return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(s_win.window, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return w > 0 && h > 0;
}

bool Nimbra_GetPresentationPixelSize(int32_t* width, int32_t* height)
{
    if (width) *width = s_win.presentation_pixel_width;
    if (height) *height = s_win.presentation_pixel_height;
    return s_win.presentation_pixel_width > 0 && s_win.presentation_pixel_height > 0;
}

void Nimbra_UpdatePresentationPixelSize(void)
{
    int w = 0, h = 0;
    if (s_win.window) SDL_GetWindowSizeInPixels(s_win.window, &w, &h);
    NimbraPresentationRect r;
    Nimbra_ComputePresentationRect(w, h, &r);
    s_win.presentation_pixel_width = r.width;
    s_win.presentation_pixel_height = r.height;
}

void Nimbra_ComputePresentationRect(int32_t width, int32_t height, NimbraPresentationRect* out)
{
    if (!out) return;
    *out = Nimbra_PresentationRectFor(width, height, s_win.logical_width, s_win.logical_height,
                                      s_win.keep_aspect != 0);
}

bool Nimbra_Fullscreen(void)
{
    if (!s_win.window) return false;
    return (SDL_GetWindowFlags(s_win.window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool Nimbra_SetFullscreen(bool on)
{
    if (!s_win.window) return false;
    if (Nimbra_Fullscreen() == on) return true;
    if (on && !fullscreen_or_maximized()) {
        SDL_GetWindowPosition(s_win.window, &s_win.windowed_x, &s_win.windowed_y);
        SDL_GetWindowSize(s_win.window, &s_win.windowed_width, &s_win.windowed_height);
        s_win.windowed_saved = s_win.windowed_width > 0 && s_win.windowed_height > 0;
        cover_display();
    }
    if (SDL_SetWindowFullscreen(s_win.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        Nimbra_LogWarn(kCategory, "SDL_SetWindowFullscreen failed: %s", SDL_GetError());
        // A refused switch leaves the window as it was.
        if (on && s_win.windowed_saved && !fullscreen_or_maximized()) {
            SDL_SetWindowSize(s_win.window, s_win.windowed_width, s_win.windowed_height);
            SDL_SetWindowPosition(s_win.window, s_win.windowed_x, s_win.windowed_y);
            s_win.windowed_saved = 0;
        }
        return false;
    }
    if (!on && s_win.windowed_saved && !fullscreen_or_maximized()) {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowSize(s_win.window, &w, &h);
        if (w != s_win.windowed_width || h != s_win.windowed_height)
            SDL_SetWindowSize(s_win.window, s_win.windowed_width, s_win.windowed_height);
        SDL_GetWindowPosition(s_win.window, &x, &y);
        if (x != s_win.windowed_x || y != s_win.windowed_y)
            SDL_SetWindowPosition(s_win.window, s_win.windowed_x, s_win.windowed_y);
        // The size the aspect lock knows is the one given back, not the screen's.
        s_win.lock_seen_width = s_win.windowed_width;
        s_win.lock_seen_height = s_win.windowed_height;
        s_win.windowed_saved = 0;
    }
    Nimbra_UpdatePresentationPixelSize();
    Nimbra_RefreshPresentationTiming();
    return true;
}

bool Nimbra_SetWindowAspectRatio(int32_t width, int32_t height)
{
    if (width < 1 || height < 1 || !s_win.window) return false;
    s_win.pending_aspect_width = width;
    s_win.pending_aspect_height = height;
    s_win.pending_aspect = 1;
    if (fullscreen_or_maximized()) return true;
    s_win.pending_aspect = 0;
    return apply_aspect(width, height);
}

bool Nimbra_ApplyPendingWindowAspectRatio(void)
{
    if (!s_win.window || !s_win.pending_aspect) return true;
    if (fullscreen_or_maximized()) return true;
    s_win.pending_aspect = 0;
    return apply_aspect(s_win.pending_aspect_width, s_win.pending_aspect_height);
}

void Nimbra_OnWindowResized(int32_t width, int32_t height)
{
    if (!s_win.window || s_win.lock_aspect_width < 1 || s_win.lock_aspect_height < 1) return;
    if (fullscreen_or_maximized()) return;
    // An event that no longer describes the window (a size it had while fullscreen,
    // handled after it left) is not the user's drag.
    int current_w = 0, current_h = 0;
    SDL_GetWindowSize(s_win.window, &current_w, &current_h);
    if (current_w != width || current_h != height) return;
    int32_t uw = 0, uh = 0;
    window_usable_bounds(&uw, &uh);
    int32_t nw = 0, nh = 0;
    bool change = Nimbra_AspectLockCorrection(s_win.lock_seen_width, s_win.lock_seen_height, width, height,
                                              s_win.lock_aspect_width, s_win.lock_aspect_height, uw, uh, &nw,
                                              &nh);
    if (!change) {
        s_win.lock_seen_width = width;
        s_win.lock_seen_height = height;
        return;
    }
    SDL_SetWindowSize(s_win.window, nw, nh);
    s_win.lock_seen_width = nw;
    s_win.lock_seen_height = nh;
    Nimbra_UpdatePresentationPixelSize();
}

bool Nimbra_ResizeWindowToAspect(int32_t aw, int32_t ah)
{
    if (!s_win.window) return false;
    if (fullscreen_or_maximized()) return true;
    int w = 0, h = 0;
    SDL_GetWindowSize(s_win.window, &w, &h);
    if (w <= 0 || h <= 0) {
        SDL_SetError("window size %dx%d is not positive", w, h);
        Nimbra_LogWarn(kCategory, "SDL_GetWindowSize failed while applying window aspect: %s", SDL_GetError());
        return false;
    }
    int32_t uw = 0, uh = 0;
    window_usable_bounds(&uw, &uh);
    int32_t nw = 0, nh = 0;
    if (!Nimbra_AspectWindowSize(w, h, aw, ah, uw, uh, &nw, &nh)) return false;
    if (nw != w || nh != h) {
        // SDL2 applies the size in the call and offers no way to wait for the window
        // system, so there is no separate synchronisation step.
        SDL_SetWindowSize(s_win.window, nw, nh);
        s_win.lock_seen_width = nw;
        s_win.lock_seen_height = nh;
    }
    // The snapshot's window size is read at frame begin; readers in this frame see
    // the new size at once.
    int sw = 0, sh = 0;
    SDL_GetWindowSize(s_win.window, &sw, &sh);
    NimbraInputSnapshot* snapshot = Nimbra_InputSnapshot();
    snapshot->window_width = sw;
    snapshot->window_height = sh;
    Nimbra_UpdatePresentationPixelSize();
    return true;
}

bool Nimbra_RaiseWindow(void)
{
    if (!s_win.window) {
        SDL_SetError("no main window");
        Nimbra_LogWarn(kCategory, "SDL_RaiseWindow failed: %s", SDL_GetError());
        return false;
    }
    // Raising also asks for the keyboard focus: without a window manager nobody else
    // gives it, and the game takes no clicks or keys from a window without it.
    SDL_RaiseWindow(s_win.window);
    (void)SDL_SetWindowInputFocus(s_win.window);
    return true;
}

bool Nimbra_SetHostCursorVisible(bool visible) { return SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE) >= 0; }

bool Nimbra_SetRelativeMouseMode(bool on)
{
    if ((s_win.relative_mouse != 0) == on) return true;
    if (!s_win.window) return false;
    if (SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) != 0) {
        Nimbra_LogWarn(kCategory, "SDL_SetWindowRelativeMouseMode failed: %s", SDL_GetError());
        return false;
    }
    s_win.relative_mouse = on ? 1 : 0;
    SDL_ShowCursor(SDL_DISABLE);
    return true;
}

bool Nimbra_RelativeMouseMode(void) { return s_win.relative_mouse != 0; }

bool Nimbra_WarpMouseLogical(int32_t logical_x, int32_t logical_y)
{
    if (!s_win.window || s_win.logical_width < 1 || s_win.logical_height < 1) return false;
    int w = 0, h = 0;
    SDL_GetWindowSize(s_win.window, &w, &h);
    if (w <= 0 || h <= 0) return false;
    NimbraPresentationRect r;
    Nimbra_ComputePresentationRect(w, h, &r);
    int64_t x = r.x + (int64_t)logical_x * r.width / s_win.logical_width;
    int64_t y = r.y + (int64_t)logical_y * r.height / s_win.logical_height;
    if (x < INT_MIN) x = INT_MIN;
    if (x > INT_MAX) x = INT_MAX;
    if (y < INT_MIN) y = INT_MIN;
    if (y > INT_MAX) y = INT_MAX;
    SDL_WarpMouseInWindow(s_win.window, (int)x, (int)y);
    // The motion event of the warp arrives later; the snapshot holds the new place
    // now, so the frame that warped already reads it.
    NimbraInputSnapshot* snapshot = Nimbra_InputSnapshot();
    snapshot->pointer_in_view = 1;
    snapshot->motion_x = 0.0f;
    snapshot->motion_y = 0.0f;
    snapshot->mouse_x = logical_x;
    snapshot->mouse_y = logical_y;
    snapshot->mouse_window_x = (int32_t)x;
    snapshot->mouse_window_y = (int32_t)y;
    snapshot->window_width = w;
    snapshot->window_height = h;
    return true;
}
