// A headless classic picture for tests: a fake host, the software (or platform) video
// back end, the canvas with its diff bitmap, the dirty lists, the surface sets and the
// palette module, created in the application's order and destroyed in reverse. Also
// small helpers to fill and read 8-bit pictures and to save them as PNG files.
#pragma once

#include "ravik/xbm.h"
#include "ravik/support/fake_host.h"

#include <cstdint>
#include <string>
#include <vector>

struct ClassicVideoOptions {
    uint16_t video_mode = 19;     // 19: 320x200, 257: 640x480
    int16_t canvas_width = 320;
    int16_t canvas_height = 200;
    bool with_diff = true;
    bool with_vga_set = false;
    bool platform_video = false;  // the host's video surface instead of a software buffer
    bool native_vga_presentation = false;
    int16_t dirty_capacity = 64;
    int16_t scratch_size = 0x2000;
};

class ClassicVideo {
public:
    // Installs the host and creates every module; ok() tells whether all succeeded.
    explicit ClassicVideo(const ClassicVideoOptions& options = ClassicVideoOptions());
    ~ClassicVideo();
    bool ok() const { return ok_; }

    FakeHost host;
    // The platform surface the fake host "locks" when platform video is used.
    std::vector<uint8_t> platform_surface;

private:
    bool ok_ = false;
};

// Rows of characters to pixels and back: '.' is 0, '0'-'9' and 'a'-'z' their values
// (a = 10), anything else is 255.
void ClassicFillRows(uint8_t* pixels, int pitch, int x, int y, const std::vector<std::string>& rows);
std::vector<std::string> ClassicDumpRows(const uint8_t* pixels, int pitch, int x, int y, int width, int height);

// Writes an 8-bit picture through a 6-bit palette (256 triples) as an RGB PNG. The
// folders are created; false when the file cannot be written.
bool ClassicWritePng(const std::string& path, const uint8_t* pixels, int width, int height, int pitch,
                     const uint8_t* palette6);
// A 16-bit picture (5-6-5, or 5-5-5 with `format555`) as an RGB PNG.
bool ClassicWritePng16(const std::string& path, const uint8_t* pixels, int width, int height, int pitch,
                       bool format555);
// Reads a PNG back as RGB bytes; empty on failure.
std::vector<uint8_t> ClassicReadPngRgb(const std::string& path, int* width, int* height);
