// The one main window, the logical resolution the program thinks in, and the
// presentation rectangle: the part of the window that shows the logical picture.
// The same rectangle rule places the picture on the GPU, maps the mouse into
// logical coordinates and places a warped pointer. Main thread only.
#pragma once

#include <cstdint>

struct NimbraInitDesc;
struct SDL_Window;

// Where the logical picture sits inside a window, in the unit of the size it was
// computed for (window points or window pixels).
struct NimbraPresentationRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Creates the main window from the descriptor (null: automatic size, logical size
// equal to the window, stretched picture). Called by the platform start-up only.
// False with the reason logged when the window could not be created.
bool Nimbra_WindowInit(const NimbraInitDesc* desc);
// Destroys the window and forgets every piece of window geometry. Safe to repeat.
void Nimbra_WindowShutdown(void);
// The main window, null before start-up and after shut-down. For the platform's own
// render backend and event handling only.
SDL_Window* Nimbra_MainWindow(void);

// Logical size; either output may be null. True when both are positive.
bool Nimbra_GetLogicalSize(int32_t* width, int32_t* height);
// Refuses values below 1; stores them and recomputes the presentation pixel size.
bool Nimbra_SetLogicalSize(int32_t width, int32_t height);
// Window size in points; false without a window, true when both are positive.
bool Nimbra_GetWindowSize(int32_t* width, int32_t* height);
// Size in pixels of the presentation rectangle of the window's pixel size, as last
// computed (0 x 0 when unknown). True when both are positive.
bool Nimbra_GetPresentationPixelSize(int32_t* width, int32_t* height);
// Recomputes the presentation pixel size from the window's size in pixels. Called
// at every frame begin.
void Nimbra_UpdatePresentationPixelSize(void);
// The presentation rectangle of a window of width x height with the current
// logical size and presentation mode. A size below 1 gives 0, 0, 0, 0.
void Nimbra_ComputePresentationRect(int32_t width, int32_t height, NimbraPresentationRect* out);
// The rule itself, without any state: the logical picture fitted into the window
// when keep_aspect is set, unless the bars would be 1/256 of the window or less;
// centred with the odd pixel going to the right or bottom bar.
NimbraPresentationRect Nimbra_PresentationRectFor(int32_t width, int32_t height, int32_t logical_width,
                                                  int32_t logical_height, bool keep_aspect);

// The automatic window size: 9/10 of the usable display area at the given aspect,
// both sides rounded down to even numbers; 640 x 480 when the usable area is not
// positive. A non-positive aspect side counts as 640 (width) or 480 (height).
void Nimbra_AutoWindowSize(int32_t usable_width, int32_t usable_height, int32_t aspect_width,
                           int32_t aspect_height, int32_t* width, int32_t* height);
// The size a width x height window takes to show aspect aw : ah: the height kept and
// the width rounded to nearest, then fitted into the usable area when it is positive
// and exceeded. False when no valid size results.
bool Nimbra_AspectWindowSize(int32_t width, int32_t height, int32_t aw, int32_t ah, int32_t usable_width,
                             int32_t usable_height, int32_t* out_width, int32_t* out_height);
// The size an aspect-locked window of width x height is corrected to after the user
// resized it from prev_width x prev_height: when only the width changed the width is
// kept, otherwise the height; fitted into the usable area as above. Returns false
// when the size already shows the aspect (to the nearest point) or no valid size
// results.
bool Nimbra_AspectLockCorrection(int32_t prev_width, int32_t prev_height, int32_t width, int32_t height,
                                 int32_t aw, int32_t ah, int32_t usable_width, int32_t usable_height,
                                 int32_t* out_width, int32_t* out_height);

// True when the window is fullscreen.
bool Nimbra_Fullscreen(void);
// Desktop fullscreen on or off (no display mode change). On X11 the window is first
// given its display's place and size, which a bare X server (no window manager to
// grant the request) would otherwise never give it; leaving fullscreen, or a refused
// switch, gives back the window's size and place. On a change the presentation pixel
// size and the presentation timing are measured again.
bool Nimbra_SetFullscreen(bool on);
// Locks the window's aspect ratio for user resizing. Kept pending while the window
// is fullscreen or maximized; applied at once otherwise.
bool Nimbra_SetWindowAspectRatio(int32_t width, int32_t height);
// Applies a pending aspect ratio when the window is neither fullscreen nor
// maximized. Called by the event handler when the window is restored or leaves
// fullscreen.
bool Nimbra_ApplyPendingWindowAspectRatio(void);
// The window system cannot hold an aspect ratio for us, so the lock is kept by
// correcting the window after each resize. The event handler calls this with the
// new size in points of every resize or size change of the main window.
void Nimbra_OnWindowResized(int32_t width, int32_t height);
// Resizes the window so that its client area shows aspect aw : ah. True when done or
// when there is nothing to do (fullscreen or maximized).
bool Nimbra_ResizeWindowToAspect(int32_t aw, int32_t ah);
// Raises the window above others and asks for input focus.
bool Nimbra_RaiseWindow(void);
// Shows or hides the host cursor; true when SDL did it.
bool Nimbra_SetHostCursorVisible(bool visible);
// Relative mouse mode. A change hides the host cursor in both directions.
bool Nimbra_SetRelativeMouseMode(bool on);
bool Nimbra_RelativeMouseMode(void);
// Moves the host pointer to the window point showing the logical position and
// writes the input snapshot at once. False without a window, a logical size or a
// positive window size.
bool Nimbra_WarpMouseLogical(int32_t logical_x, int32_t logical_y);
