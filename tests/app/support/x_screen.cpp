// Pictures of the test's X screen, read from the server over a connection of the
// test's own (no helper process, no file between them). Compiled alone and optimised
// (see CMakeLists.txt): the X headers define names (None, Status, Window, ...) that must
// not meet the other test sources.
#include "app/support/program_run.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The first protocol error the X server answered while a picture was taken.
int s_x_error;

int note_x_error(Display*, XErrorEvent* event)
{
    if (s_x_error == 0) s_x_error = event->error_code != 0 ? event->error_code : -1;
    return 0;
}

// A connection to the test's display, tried again (up to about five seconds) while the
// server cannot be reached, as the X tools are.
Display* open_display(void)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        Display* const display = XOpenDisplay(nullptr);
        if (display) return display;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

int shift_of(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1u)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// The image's pixels as RGBA (alpha 255) into `shot`; false for a pixel layout of
// other than three or four bytes.
bool copy_pixels(const XImage& image, VekScreenshot* shot)
{
    const int bytes = image.bits_per_pixel / 8;
    if ((bytes != 3 && bytes != 4) || image.bits_per_pixel % 8 != 0 || image.width <= 0 || image.height <= 0 ||
        image.bytes_per_line < image.width * bytes)
        return false;
    const uint32_t width = (uint32_t)image.width, height = (uint32_t)image.height;
    const unsigned long red = image.red_mask, green = image.green_mask, blue = image.blue_mask;
    const bool lsb_first = image.byte_order == LSBFirst;
    shot->width = (int32_t)width;
    shot->height = (int32_t)height;
    shot->rgba.assign((size_t)width * height * 4, 255);
    // Two million pixels: the shifts are worked out once and the bytes read through
    // plain pointers.
    const int red_shift = shift_of(red), green_shift = shift_of(green), blue_shift = shift_of(blue);
    const uint8_t* const data = (const uint8_t*)image.data;
    uint8_t* out = shot->rgba.data();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = data + (size_t)y * (size_t)image.bytes_per_line;
        for (uint32_t x = 0; x < width; ++x, in += bytes, out += 4) {
            unsigned long v = 0;
            for (int k = 0; k < bytes; ++k) {
                const unsigned long byte = in[k];
                v |= lsb_first ? byte << (8 * k) : byte << (8 * (bytes - 1 - k));
            }
            out[0] = (uint8_t)((v & red) >> red_shift);
            out[1] = (uint8_t)((v & green) >> green_shift);
            out[2] = (uint8_t)((v & blue) >> blue_shift);
        }
    }
    return true;
}

} // namespace

VekScreenshot VekX_Screenshot(void)
{
    VekScreenshot shot;
    Display* const display = open_display();
    if (!display) return shot;
    // The default handler of a protocol error ends the process: while the picture is
    // taken an error is only noted, and the answer is then no picture.
    const XErrorHandler previous = XSetErrorHandler(note_x_error);
    s_x_error = 0;
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    XImage* const image = width > 0 && height > 0 ? XGetImage(display, RootWindow(display, screen), 0, 0,
                                                              (unsigned)width, (unsigned)height, AllPlanes, ZPixmap)
                                                  : nullptr;
    XSync(display, False);
    XSetErrorHandler(previous);
    if (image && s_x_error == 0 && !copy_pixels(*image, &shot)) shot = VekScreenshot();
    if (image) XDestroyImage(image);
    XCloseDisplay(display);
    return shot;
}
