/*
 * Keeps the logical rectangles and the render size in step with the window. VekPresentation_Init
 * stores the reduced aspect, pushes it to the window and then measures what the window really
 * became; VekPresentation_SetModernAspect repeats this for a new aspect. After that
 * VekPresentation_BeginFrame follows the window from frame to frame, the logical width at once and
 * the render size after a delay. All results live in one state record, and window access goes
 * through the s_window table, so a test table must be installed before VekPresentation_Init.
 */
#include "app/vek_presentation.h"

#include "platform/nimbra_input.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_window.h"

#include <cstdint>

namespace {

const char* const kCategory = "vek.presentation";

struct PresentationState {
    bool initialised;
    int32_t aspect_numerator;
    int32_t aspect_denominator;
    VekPresentationLayout layout;
    // The pixel size seen last, which stable_us is timed against. It can differ from the render
    // size while a resize is settling.
    int32_t last_pixel_width;
    int32_t last_pixel_height;
    uint64_t stable_us;
    // Change flags raised between frames, handed out and cleared by the next
    // VekPresentation_BeginFrame.
    uint32_t pending;
};

PresentationState s_presentation;

// Filled by position, so the order must match VekPresentationWindow. Several entries share a
// signature, and swapping two of those would still compile.
const VekPresentationWindow kPlatformWindow = {
    Nimbra_GetWindowSize,
    Nimbra_GetPresentationPixelSize,
    Nimbra_SetLogicalSize,
    Nimbra_SetWindowAspectRatio,
    Nimbra_ResizeWindowToAspect,
};

// Only the pointer is kept, so an installed table must outlive its use here.
// VekPresentation_Shutdown does not put the platform's table back.
const VekPresentationWindow* s_window = &kPlatformWindow;

// Euclid's algorithm. Callers pass positive values, so the result is at least 1 and can be divided
// by: 1920 and 1080 give 120, which reduces them to 16:9.
int32_t gcd(int32_t a, int32_t b)
{
    while (b != 0) {
        int32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

int32_t clamp_i32(int64_t v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

// Width of a 1080-high area, or of `height` pixels, at the modern aspect.
int64_t width_at_aspect(int64_t height)
{
    const int64_t num = s_presentation.aspect_numerator;
    const int64_t den = s_presentation.aspect_denominator;
    // Adding half the divisor rounds to nearest: 16:9 at height 1050 is 1866.67 and gives 1867.
    // Two 32-bit factors cannot overflow the 64-bit product.
    return (num * height + den / 2) / den;
}

void compute_rects(int32_t logical_width)
{
    VekPresentationLayout& l = s_presentation.layout;
    const int32_t h = VEK_PRESENTATION_LOGICAL_HEIGHT;
    const int32_t modern_width = clamp_i32(width_at_aspect(h));
    l.logical = {0, 0, logical_width, h};
    // Negative when the modern area is wider than the window's logical space: a logical width of
    // 1440 with a modern width of 1920 gives x = -240.
    l.modern = {clamp_i32(((int64_t)logical_width - modern_width) / 2), 0, modern_width, h};
    l.classic = {(logical_width - VEK_PRESENTATION_CLASSIC_WIDTH) / 2, 0, VEK_PRESENTATION_CLASSIC_WIDTH, h};
    // An odd width gives its extra unit to the right half: 1921 splits into 960 and 961.
    const int32_t half = logical_width / 2;
    l.right_half = {half, 0, logical_width - half, h};
}

// The logical space of a window of w x h points; true when the layout changed.
bool update_logical(int32_t w, int32_t h, bool force)
{
    if (w <= 0 || h <= 0) return false;
    // A window of 1280 x 720 gives a logical width of 1920, and so does 1600 x 900, so a resize
    // that keeps the proportions changes nothing here.
    const int64_t logical = ((int64_t)w * VEK_PRESENTATION_LOGICAL_HEIGHT + h / 2) / h;
    if (logical < 1 || logical > INT32_MAX) return false;
    const VekPresentationLayout& l = s_presentation.layout;
    if (!force && logical == l.logical.width && l.logical.height == VEK_PRESENTATION_LOGICAL_HEIGHT) return false;
    // The rectangles are recomputed only once the window has accepted the size, so a refusal
    // leaves the old layout whole.
    if (!s_window->set_logical_size((int32_t)logical, VEK_PRESENTATION_LOGICAL_HEIGHT)) return false;
    compute_rects((int32_t)logical);
    return true;
}

// Refusals are only logged, because apply_window afterwards measures the window as it is. The
// initial flag changes nothing but the wording.
void constrain_window(bool initial)
{
    const int32_t num = s_presentation.aspect_numerator;
    const int32_t den = s_presentation.aspect_denominator;
    if (!s_window->set_window_aspect_ratio(num, den))
        Nimbra_LogWarn(kCategory, "window aspect constraint %d:%d was not applied", num, den);
    if (s_window->resize_window_to_aspect(num, den)) return;
    if (initial) {
        Nimbra_LogWarn(kCategory, "initial window resize to %d:%d was not applied", num, den);
    } else {
        Nimbra_LogWarn(kCategory, "window resize to %d:%d was not applied", num, den);
    }
}

// The logical layout from the window, then the render size from the pixel size.
bool apply_window(void)
{
    int32_t w = 0, h = 0;
    // Forced because a new aspect moves the modern rectangle even when the logical width stays the
    // same.
    if (!s_window->get_window_size(&w, &h) || !update_logical(w, h, true)) return false;
    int32_t pw = 0, ph = 0;
    s_window->get_pixel_size(&pw, &ph);
    if (ph <= 0) return false;
    // The width comes from the pixel height and the aspect; the measured width pw serves only to
    // notice later resizes.
    const int64_t render_width = width_at_aspect(ph);
    if (render_width < 1 || render_width > INT32_MAX) return false;
    s_presentation.last_pixel_width = pw;
    s_presentation.last_pixel_height = ph;
    s_presentation.layout.render_width = (int32_t)render_width;
    s_presentation.layout.render_height = ph;
    return true;
}

void log_layout(void)
{
    const VekPresentationLayout& l = s_presentation.layout;
    Nimbra_LogInfo(kCategory, "aspect %d:%d, logical %dx%d, render %dx%d", s_presentation.aspect_numerator,
                   s_presentation.aspect_denominator, l.logical.width, l.logical.height, l.render_width,
                   l.render_height);
}

} // namespace

void VekPresentation_SetWindow(const VekPresentationWindow* window) { s_window = window ? window : &kPlatformWindow; }

bool VekPresentation_Init(int32_t aspect_numerator, int32_t aspect_denominator)
{
    if (s_presentation.initialised || aspect_numerator <= 0 || aspect_denominator <= 0) return false;
    const int32_t g = gcd(aspect_numerator, aspect_denominator);
    s_presentation = PresentationState{};
    // The aspect must be stored before the next two calls, since both read it from the state.
    s_presentation.aspect_numerator = aspect_numerator / g;
    s_presentation.aspect_denominator = aspect_denominator / g;
    constrain_window(true);
    if (!apply_window()) {
        s_presentation = PresentationState{};
        return false;
    }
    s_presentation.layout.generation = 1;
    s_presentation.initialised = true;
    log_layout();
    return true;
}

bool VekPresentation_SetModernAspect(int32_t aspect_numerator, int32_t aspect_denominator)
{
    if (!s_presentation.initialised || aspect_numerator <= 0 || aspect_denominator <= 0) return false;
    const int32_t g = gcd(aspect_numerator, aspect_denominator);
    const int32_t num = aspect_numerator / g, den = aspect_denominator / g;
    // Compared after reduction, so 32:18 counts as no change from 16:9.
    if (num == s_presentation.aspect_numerator && den == s_presentation.aspect_denominator) return true;
    s_presentation.aspect_numerator = num;
    s_presentation.aspect_denominator = den;
    constrain_window(false);
    if (!apply_window()) return false;
    ++s_presentation.layout.generation;
    s_presentation.stable_us = 0;
    s_presentation.pending |= VEK_PRESENTATION_LAYOUT_CHANGED | VEK_PRESENTATION_RENDER_SIZE_CHANGED;
    log_layout();
    return true;
}

uint32_t VekPresentation_BeginFrame(const NimbraInputSnapshot* input, uint64_t elapsed_us)
{
    uint32_t flags = s_presentation.pending;
    s_presentation.pending = 0;
    if (!s_presentation.initialised) return flags;
    if (input && update_logical(input->window_width, input->window_height, false))
        flags |= VEK_PRESENTATION_LAYOUT_CHANGED;

    int32_t pw = 0, ph = 0;
    s_window->get_pixel_size(&pw, &ph);
    // Any change of pixel size restarts the wait, and this frame's elapsed time is not counted
    // towards it.
    if (pw != s_presentation.last_pixel_width || ph != s_presentation.last_pixel_height) {
        s_presentation.last_pixel_width = pw;
        s_presentation.last_pixel_height = ph;
        s_presentation.stable_us = 0;
        return flags;
    }
    if (elapsed_us > 0) {
        // The sum stops at the threshold, so the subtraction cannot wrap: at 140000 us a frame of
        // 16000 us adds only the 10000 that are left.
        const uint64_t left = VEK_PRESENTATION_STABLE_US - s_presentation.stable_us;
        s_presentation.stable_us += elapsed_us < left ? elapsed_us : left;
    }
    if (s_presentation.stable_us < VEK_PRESENTATION_STABLE_US) return flags;

    // With no usable pixel height, the last render size stays in force.
    if (ph <= 0) return flags;
    const int64_t render_width = width_at_aspect(ph);
    if (render_width < 1 || render_width > INT32_MAX) return flags;
    VekPresentationLayout& l = s_presentation.layout;
    // Once the size is stable this runs every frame, so the comparison keeps the generation from
    // rising without a real change. A purely logical change does not raise it either.
    if (render_width != l.render_width || ph != l.render_height) {
        l.render_width = (int32_t)render_width;
        l.render_height = ph;
        ++l.generation;
        Nimbra_LogInfo(kCategory, "physical render size: %dx%d", l.render_width, l.render_height);
        flags |= VEK_PRESENTATION_RENDER_SIZE_CHANGED;
    }
    return flags;
}

const VekPresentationLayout* VekPresentation_Layout(void)
{
    // Points at the live state, so the contents change under a caller that holds it; compare the
    // generation to notice a new render size.
    return s_presentation.initialised ? &s_presentation.layout : nullptr;
}

bool VekPresentation_ModernAspect(int32_t* numerator, int32_t* denominator)
{
    if (!s_presentation.initialised) return false;
    if (numerator) *numerator = s_presentation.aspect_numerator;
    if (denominator) *denominator = s_presentation.aspect_denominator;
    return true;
}

void VekPresentation_FromClassic(float x, float y, int32_t classic_width, int32_t classic_height, float* logical_x,
                                 float* logical_y)
{
    if (!s_presentation.initialised || classic_width <= 0 || classic_height <= 0) return;
    const VekPresentationRect& c = s_presentation.layout.classic;
    // With a 320 x 200 picture in a 1920-wide layout, x = 160 becomes 720 plus the classic area's
    // offset of 240, which is 960.
    if (logical_x) *logical_x = x * (float)c.width / (float)classic_width + (float)c.x;
    if (logical_y) *logical_y = (float)c.height * y / (float)classic_height + (float)c.y;
}

void VekPresentation_Shutdown(void) { s_presentation = PresentationState{}; }
