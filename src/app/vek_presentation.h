// The presentation layout: the window shows a logical space 1080 units high whose
// width follows the window's aspect. Inside it lie the classic 4:3 area (1440 x
// 1080, centred; its x is negative in windows narrower than 4:3), where the classic
// 8-bit picture is drawn, and the modern-aspect area of the current flight asset
// source, which the remastered flight uses. The render size is the physical pixel
// height times the modern aspect; it follows a window resize only once the pixel size
// has held still for 150 ms, so dragging a window does not rebuild render targets
// every frame. Main thread only.
#pragma once

#include <cstdint>

struct NimbraInputSnapshot;

enum : int32_t {
    VEK_PRESENTATION_LOGICAL_HEIGHT = 1080,
    VEK_PRESENTATION_CLASSIC_WIDTH = 1440,
};

// How long the pixel size must hold before the render size follows it.
enum : uint64_t { VEK_PRESENTATION_STABLE_US = 150000 };

// Change flags of VekPresentation_BeginFrame.
enum : uint32_t {
    VEK_PRESENTATION_LAYOUT_CHANGED = 1u,
    VEK_PRESENTATION_RENDER_SIZE_CHANGED = 2u,
};

struct VekPresentationRect {
    int32_t x, y, width, height;
};

struct VekPresentationLayout {
    VekPresentationRect logical;     // 0, 0, logical width, 1080
    VekPresentationRect modern;      // the modern aspect's area, centred
    VekPresentationRect classic;     // 1440 x 1080, centred
    VekPresentationRect right_half;  // from logical width / 2 (rounded down) to the right edge
    int32_t render_width;            // pixel height x modern aspect, rounded to nearest
    int32_t render_height;           // the presentation's pixel height
    uint32_t generation;             // 1 after start-up, raised by every render-size or aspect change
};

// A seam for tests: what the layout reads of and tells the window. The default is the
// platform's main window; tests install their own.
struct VekPresentationWindow {
    bool (*get_window_size)(int32_t* width, int32_t* height);         // points
    bool (*get_pixel_size)(int32_t* width, int32_t* height);          // presentation pixels
    // The logical size the presentation draws at; false (nothing changed) for values below 1.
    bool (*set_logical_size)(int32_t width, int32_t height);
    // Locks the aspect for user resizing (pending while fullscreen or maximized); false when refused.
    bool (*set_window_aspect_ratio)(int32_t width, int32_t height);
    // Resizes the client area to the aspect; true also when there is nothing to do.
    bool (*resize_window_to_aspect)(int32_t width, int32_t height);
};
// Null restores the platform's window.
void VekPresentation_SetWindow(const VekPresentationWindow* window);

// Reduces the aspect, constrains and resizes the window to it (failures there are
// warnings), sets the logical size from the window and takes the render size from the
// pixel size. False when already initialised, for a non-positive aspect side, or when
// the window gives no usable size or render width (the state is then cleared).
bool VekPresentation_Init(int32_t aspect_numerator, int32_t aspect_denominator);
// Changes the modern aspect of an initialised layout: the window is constrained and
// resized again, the generation raised and both change flags reported by the next
// VekPresentation_BeginFrame. The same reduced aspect is true at once.
bool VekPresentation_SetModernAspect(int32_t aspect_numerator, int32_t aspect_denominator);
// Once per frame: pending change flags, a layout change when the snapshot's window
// size changed the logical width, and the render-size change once the pixel size has
// held still long enough. 0 before initialisation (or its pending flags).
uint32_t VekPresentation_BeginFrame(const NimbraInputSnapshot* input, uint64_t elapsed_us);
// The layout, or null before initialisation.
const VekPresentationLayout* VekPresentation_Layout(void);
// The reduced modern aspect; either output may be null. False before initialisation.
bool VekPresentation_ModernAspect(int32_t* numerator, int32_t* denominator);
// Maps a point of a classic picture of classic_width x classic_height into the
// layout's classic rectangle. Nothing before initialisation or for sizes not above 0;
// either output may be null.
void VekPresentation_FromClassic(float x, float y, int32_t classic_width, int32_t classic_height, float* logical_x,
                                 float* logical_y);
void VekPresentation_Shutdown(void);
