/*
 * Brings the library's video modules up on a fake host so that tests can draw and then inspect
 * pixels. The constructor chooses a platform surface or a software buffer, creates the modules one
 * after another and gives up at the first reported failure. The destructor takes everything down
 * again. The free functions turn pixels into text or PNG files and back, and depend on no rig.
 */
#include "ravik/support/classic_video.h"

#include "ravik/xcanvas.h"
#include "ravik/xdirty.h"
#include "ravik/xpal.h"
#include "ravik/xsurface.h"
#include "ravik/xvesa.h"
#include "support/png_file.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <filesystem>

namespace {

// The lock callback's context is the FakeHost, which doesn't know the platform surface, so the
// callback finds it through this pointer. It holds one rig: a second would replace the first, and
// destroying either clears it.
ClassicVideo* s_rig = nullptr;

// What the host's surface lock does: hand the library the surface's pixels.
void rig_video_lock(void* ctx)
{
    (void)ctx;
    // This slot replaces the fake host's own lock, so it records the call itself; the counter
    // calls[27] stays as it was.
    s_rig->host.video_calls.push_back("lock");
    xvesa_Set_Video_Buffer(s_rig->platform_surface.data());
}

} // namespace

ClassicVideo::ClassicVideo(const ClassicVideoOptions& o)
{
    // Set before the host is registered, because the lock slot dereferences it.
    s_rig = this;
    if (o.platform_video) {
        // The table is registered directly, not through install(), so the fake host does not count
        // itself as installed and the clearing is left to this class's destructor.
        RavikHost t = host.table();
        t.video_lock = rig_video_lock;
        if (!ravik_set_host(&t))
            return;
        // Mode 257 gives 640x480, 259 gives 800x600 and any other mode 320x200, at one byte per
        // pixel with the pitch equal to the width.
        int w = o.video_mode == 257 ? 640 : o.video_mode == 259 ? 800 : 320;
        int h = o.video_mode == 257 ? 480 : o.video_mode == 259 ? 600 : 200;
        platform_surface.assign(size_t(w) * h, 0);
        xvesa_Set_Platform_Pitch(int16_t(w));
        xvesa_Set_Video_Buffer(platform_surface.data());
    } else {
        if (!host.install())
            return;
        if (!ravik_port_Set_Initial_Video_Backend(RAVIK_VIDEO_BACKEND_SOFTWARE))
            return;
    }
    xpal_Create_Palette_Module();
    xvesa_Create_Vesa_Module(o.video_mode);
    // An early return still leaves a constructed object: ok_ stays false, and the destructor later
    // runs its whole teardown.
    if (!xdirty_Create_Dirty_List_Module(o.dirty_capacity))
        return;
    if (!xcanvas_Create_Canvas_Module(o.scratch_size, o.canvas_width, o.canvas_height, o.with_diff))
        return;
    RavikRect all;
    xrect_Set_Rect(&all, 0, 0, o.canvas_width, o.canvas_height);
    xdirty_Dirty_Master_Rect(&all);
    xdirty_Set_Dirty_Merge();
    if (o.native_vga_presentation && !ravik_port_Set_Native_Vga_Presentation(true))
        return;
    if (!xsurface_Create_Surface_Module(o.with_vga_set))
        return;
    // The canvas and its diff bitmap are allocated unset. A fresh picture is blank on
    // canvas and video alike, and the diff mirrors video from the start: a frame that
    // copies only its dirty regions then marks the diff valid on what it really holds,
    // not on what an earlier allocation left in the memory.
    xcanvas_Erase_Canvas();
    xcanvas_Copy_Screen_To_Diff();
    ok_ = true;
}

ClassicVideo::~ClassicVideo()
{
    // The host is cleared only after the modules are gone, so their teardown still has its slots,
    // and s_rig stays valid for the lock until the end.
    xsurface_Destroy_Surface_Module();
    ravik_port_Set_Native_Vga_Presentation(false);
    xcanvas_Destroy_Canvas_Module();
    xdirty_Destroy_Dirty_List_Module();
    xvesa_Destroy_VESA_Module();
    xpal_Destroy_Palette_Module();
    ravik_clear_host();
    s_rig = nullptr;
}

// Rows may differ in length, and only the characters given are written. Nothing is clipped, so the
// caller's buffer must cover them all.
void ClassicFillRows(uint8_t* pixels, int pitch, int x, int y, const std::vector<std::string>& rows)
{
    for (size_t r = 0; r < rows.size(); r++) {
        for (size_t c = 0; c < rows[r].size(); c++) {
            char ch = rows[r][c];
            // For example '7' gives 7, 'c' gives 12 and 'A' gives 255.
            uint8_t v = ch == '.' ? 0 : ch >= '0' && ch <= '9' ? uint8_t(ch - '0') : ch >= 'a' && ch <= 'z' ? uint8_t(ch - 'a' + 10) : 255;
            pixels[size_t(y + r) * pitch + x + c] = v;
        }
    }
}

std::vector<std::string> ClassicDumpRows(const uint8_t* pixels, int pitch, int x, int y, int width, int height)
{
    std::vector<std::string> rows;
    for (int r = 0; r < height; r++) {
        std::string row;
        for (int c = 0; c < width; c++) {
            uint8_t v = pixels[size_t(y + r) * pitch + x + c];
            // Values 36 to 255 all become '#', so only 0 to 35 and 255 survive a dump and refill:
            // 200 comes back as 255.
            row += v == 0 ? '.' : v <= 9 ? char('0' + v) : v <= 35 ? char('a' + v - 10) : '#';
        }
        rows.push_back(row);
    }
    return rows;
}

bool ClassicWritePng(const std::string& path, const uint8_t* pixels, int width, int height, int pitch,
                     const uint8_t* palette6)
{
    std::error_code ec;
    std::filesystem::path p(path);
    // The error code keeps this from throwing; a folder that can't be made shows up as a failed
    // write.
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ec);
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const uint8_t* c = palette6 + 3 * pixels[size_t(y) * pitch + x];
            uint8_t* out = &rgb[(size_t(y) * width + x) * 3];
            // Repeating the top two bits at the bottom stretches 0-63 over 0-255: 63 gives 252 | 3
            // = 255, and 32 gives 128 | 2 = 130.
            for (int i = 0; i < 3; i++)
                out[i] = uint8_t((c[i] & 63) << 2 | (c[i] & 63) >> 4);
        }
    }
    return VekTest_WritePngFile(path.c_str(), width, height, 3, rgb.data(), width * 3);
}

bool ClassicWritePng16(const std::string& path, const uint8_t* pixels, int width, int height, int pitch,
                       bool format555)
{
    std::error_code ec;
    std::filesystem::path p(path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ec);
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            // The pitch counts bytes, not pixels, hence the doubled x.
            const uint8_t* at = pixels + size_t(y) * pitch + size_t(x) * 2;
            const uint16_t v = uint16_t(at[0] | at[1] << 8);
            const int r = format555 ? (v >> 10) & 31 : v >> 11;
            // Five-bit green is doubled to the six-bit scale so both formats share the widening
            // below: 16 becomes 32, then 130.
            const int g = format555 ? ((v >> 5) & 31) << 1 : (v >> 5) & 63;
            const int b = v & 31;
            uint8_t* out = &rgb[(size_t(y) * width + x) * 3];
            out[0] = uint8_t(r << 3 | r >> 2);
            out[1] = uint8_t(g << 2 | g >> 4);
            out[2] = uint8_t(b << 3 | b >> 2);
        }
    }
    return VekTest_WritePngFile(path.c_str(), width, height, 3, rgb.data(), width * 3);
}

std::vector<uint8_t> ClassicReadPngRgb(const std::string& path, int* width, int* height)
{
    int n = 0;
    // Asking for 3 channels makes the result RGB whatever the file stores; n receives the file's
    // own channel count and is not used.
    unsigned char* data = stbi_load(path.c_str(), width, height, &n, 3);
    if (!data)
        return {};
    std::vector<uint8_t> out(data, data + size_t(*width) * *height * 3);
    stbi_image_free(data);
    return out;
}
