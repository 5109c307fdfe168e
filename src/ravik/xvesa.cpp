#include "ravik/xvesa.h"

#include "ravik/xio.h"
#include "ravik/ravik_host.h"
#include "ravik/xsurface.h"

#include <cstdlib>
#include <cstring>

int32_t vesa_port_backend_gbl = RAVIK_VIDEO_BACKEND_SOFTWARE;
uint8_t vesa_port_initial_backend_set_gbl = 0;
int32_t vesa_port_initial_backend_gbl = RAVIK_VIDEO_BACKEND_SOFTWARE;
uint8_t* vesa_port_software_buffer_gbl = nullptr;
int16_t vesa_port_software_width_gbl = 0;
int16_t vesa_port_software_height_gbl = 0;
uint8_t* vesa_buff_gbl = nullptr;
int16_t vesa_w_gbl = 320;
int16_t vesa_h_gbl = 200;
int16_t vesa_bpsl_gbl = 320;
RavikRect vesa_rect = {0, 0, 200, 320};
uint8_t vesa_dirty_gbl = 0;
int32_t vesa_linear_buffer_size_gbl = 0;
int16_t ravik_logical_width_gbl = 640;
int16_t ravik_logical_height_gbl = 480;
uint16_t ravik_video_flags_gbl = 0;
uint8_t* vga_compat_buffer_gbl = nullptr;

namespace {

void set_video_size(int16_t width, int16_t height)
{
    vesa_w_gbl = width;
    vesa_h_gbl = height;
    xrect_Set_Rect(&vesa_rect, 0, 0, width, height);
    xio_Set_Mouse_Limits(&vesa_rect);
}

// The host owns the buffer and the pitch; the library only learns the size.
void set_host_mode(uint16_t mode)
{
    ravik_host_video_set_mode(mode);
    if (mode == XVESA_MODE_640X480)
        set_video_size(640, 480);
    else if (mode == XVESA_MODE_800X600)
        set_video_size(800, 600);
    else if (mode == XVESA_MODE_320X200)
        set_video_size(320, 200);
    else
        set_video_size(vesa_w_gbl, vesa_h_gbl);
}

// The host surface is locked only for the platform back end, and never while the
// picture goes to the library's own compatibility buffer.
bool locking_applies(void)
{
    if (vesa_port_backend_gbl != RAVIK_VIDEO_BACKEND_PLATFORM)
        return false;
    if (xsurface_Is_Created() && xsurface_Get_Surface_Set() == RAVIK_SURFACE_VGA && vesa_w_gbl == 640)
        return false;
    if (xsurface_Uses_Native_Vga_Presentation())
        return false;
    return true;
}

// Opens video for writing; false (and nothing stays locked) when it has no pixels.
bool open_video(RavikVideoTarget* t, bool* locked)
{
    *locked = xvesa_Begin_Video_Access(t);
    if (t->pixels)
        return true;
    xvesa_End_Video_Access(*locked);
    *locked = false;
    return false;
}

struct CopyArea {
    int32_t bx, by; // top-left in the bitmap
    int32_t vx, vy; // top-left in video
    int32_t w, h;
};

// Clips a copy of rect (bitmap coordinates) placed at (x, y) in video to the bitmap's
// pixels and to the video target; false when nothing is left.
bool clip_area(const RavikBitmap* bm, const RavikRect* rect, int32_t x, int32_t y, const RavikVideoTarget* t,
               CopyArea* out)
{
    int32_t left = rect->left, top = rect->top, right = rect->right, bottom = rect->bottom;
    // To the bitmap.
    if (left < 0) {
        x -= left;
        left = 0;
    }
    if (top < 0) {
        y -= top;
        top = 0;
    }
    if (right > bm->width)
        right = bm->width;
    if (bottom > bm->height)
        bottom = bm->height;
    // To video.
    if (x < 0) {
        left -= x;
        x = 0;
    }
    if (y < 0) {
        top -= y;
        y = 0;
    }
    if (right - left > t->width - x)
        right = left + (t->width - x);
    if (bottom - top > t->height - y)
        bottom = top + (t->height - y);
    if (right <= left || bottom <= top)
        return false;
    *out = {left, top, x, y, right - left, bottom - top};
    return true;
}

uint8_t* bitmap_at(RavikBitmap* bm, int32_t x, int32_t y)
{
    uint8_t* p = xbm_Lock_Bitmap(bm);
    return p ? p + int64_t(y) * bm->width + x : nullptr;
}

} // namespace

bool ravik_port_Set_Initial_Video_Backend(int32_t backend)
{
    if (backend == RAVIK_VIDEO_BACKEND_PLATFORM && !ravik_host_has_platform_video())
        return false;
    vesa_port_initial_backend_gbl = backend;
    vesa_port_initial_backend_set_gbl = 1;
    return true;
}

void xvesa_Create_Vesa_Module(uint16_t mode)
{
    if (vesa_port_initial_backend_set_gbl)
        vesa_port_backend_gbl = vesa_port_initial_backend_gbl;
    else
        vesa_port_backend_gbl = ravik_host_has_platform_video() ? RAVIK_VIDEO_BACKEND_PLATFORM
                                                                : RAVIK_VIDEO_BACKEND_SOFTWARE;
    if (vesa_port_backend_gbl == RAVIK_VIDEO_BACKEND_SOFTWARE)
        vesa_port_Set_Software_Mode(mode);
    else
        set_host_mode(mode);
}

bool vesa_port_Set_Software_Mode(uint16_t mode)
{
    int16_t width = mode == XVESA_MODE_640X480 ? 640 : 320;
    int16_t height = mode == XVESA_MODE_640X480 ? 480 : 200;
    if (!vesa_port_software_buffer_gbl || width != vesa_port_software_width_gbl ||
        height != vesa_port_software_height_gbl) {
        uint8_t* buffer = static_cast<uint8_t*>(calloc(size_t(width) * size_t(height), 1));
        if (!buffer)
            return false;
        free(vesa_port_software_buffer_gbl);
        vesa_port_software_buffer_gbl = buffer;
        vesa_port_software_width_gbl = width;
        vesa_port_software_height_gbl = height;
    }
    vesa_bpsl_gbl = width;
    vesa_buff_gbl = vesa_port_software_buffer_gbl;
    set_video_size(width, height);
    xsurface_Invalidate_Presentation();
    return true;
}

bool ravik_port_Select_Video_Backend(int32_t backend, uint16_t mode)
{
    if (backend == RAVIK_VIDEO_BACKEND_PLATFORM && !ravik_host_has_platform_video())
        return false;
    if (backend == RAVIK_VIDEO_BACKEND_SOFTWARE) {
        if (!vesa_port_Set_Software_Mode(mode))
            return false;
        vesa_port_backend_gbl = RAVIK_VIDEO_BACKEND_SOFTWARE;
        return true;
    }
    vesa_port_backend_gbl = backend;
    // The software buffer is sized for the software mode, not for the host's: video
    // has no pixels until the host hands its surface over (at the mode change or its
    // surface lock), rather than the old buffer being written at the new size.
    if (vesa_buff_gbl != nullptr && vesa_buff_gbl == vesa_port_software_buffer_gbl)
        vesa_buff_gbl = nullptr;
    set_host_mode(mode);
    return true;
}

void xvesa_Set_VESA_Mode_Internal(uint16_t mode)
{
    if (vesa_port_backend_gbl == RAVIK_VIDEO_BACKEND_SOFTWARE)
        vesa_port_Set_Software_Mode(mode);
    else
        set_host_mode(mode);
}

void xvesa_Enter_VESA_Mode(uint16_t mode) { xvesa_Set_VESA_Mode_Internal(mode); }

void xvesa_Destroy_VESA_Module(void)
{
    free(vesa_port_software_buffer_gbl);
    vesa_port_software_buffer_gbl = nullptr;
    vesa_port_software_width_gbl = 0;
    vesa_port_software_height_gbl = 0;
    vesa_port_initial_backend_set_gbl = 0;
    vesa_port_initial_backend_gbl = RAVIK_VIDEO_BACKEND_SOFTWARE;
    vesa_buff_gbl = nullptr;
    vesa_port_backend_gbl = RAVIK_VIDEO_BACKEND_SOFTWARE;
}

uint8_t* xvesa_Get_Video_Buffer(void) { return vesa_buff_gbl; }
void xvesa_Set_Video_Buffer(uint8_t* pixels) { vesa_buff_gbl = pixels; }
void xvesa_Set_Platform_Pitch(int16_t pitch) { vesa_bpsl_gbl = pitch; }
int32_t xvesa_Get_Linear_Buffer_Size(void) { return vesa_linear_buffer_size_gbl; }
void xvesa_Set_Linear_Buffer_Size(int32_t bytes) { vesa_linear_buffer_size_gbl = bytes; }
void* xvesa_Get_Vesa_Mode_Struct(void) { return nullptr; }
bool ravik_port_Uses_Platform_Video(void) { return vesa_port_backend_gbl == RAVIK_VIDEO_BACKEND_PLATFORM; }

bool ravik_port_Present_Platform_Video(void)
{
    if (vesa_port_backend_gbl != RAVIK_VIDEO_BACKEND_PLATFORM)
        return false;
    ravik_host_video_copy_to_present_surface();
    xsurface_Commit_Presentation();
    ravik_host_video_present();
    return true;
}

void xbm_Set_VGA_Compatibility_Mode(bool on, int16_t width, int16_t height)
{
    ravik_logical_width_gbl = width;
    ravik_logical_height_gbl = height;
    ravik_video_flags_gbl = on ? RAVIK_VIDEO_FLAG_VGA_COMPAT : 0;
    ravik_host_video_logical_size_changed(width, height);
}

bool xvesa_Begin_Video_Access(RavikVideoTarget* target)
{
    bool locked = false;
    if (locking_applies()) {
        ravik_host_video_lock();
        locked = true;
    }
    RavikVideoTarget t;
    xsurface_Get_Active_Video_Target(&t);
    if (target)
        *target = t;
    return locked;
}

void xvesa_End_Video_Access(bool locked)
{
    if (locked)
        ravik_host_video_unlock();
}

bool xvesa_Erase_Video(uint8_t colour)
{
    RavikVideoTarget t;
    bool locked;
    if (!open_video(&t, &locked))
        return false;
    for (int32_t row = 0; row < t.height; row++)
        memset(t.pixels + int64_t(row) * t.pitch, colour, size_t(t.width > 0 ? t.width : 0));
    xsurface_Mark_Active_Video_Dirty();
    xvesa_End_Video_Access(locked);
    return true;
}

bool xvesa_Copy_Bitmap_Portion_To_Video(RavikBitmap* bitmap, const RavikRect* rect, int16_t x, int16_t y)
{
    if (!bitmap || !rect)
        return false;
    RavikRect r = *rect;
    if (!xrect_Clip_Rect(&r, &bitmap->clip))
        return false;
    // The given rect's top-left lands at (x, y); clipping moves what is left with it.
    return xvesa_Copy_Bitmap_Video(bitmap, &r, int16_t(x + (r.left - rect->left)), int16_t(y + (r.top - rect->top)),
                                   true);
}

bool xvesa_Copy_Bitmap_Clip_To_Video(RavikBitmap* bitmap, int16_t x, int16_t y)
{
    if (!bitmap)
        return false;
    RavikRect r = bitmap->clip;
    return xvesa_Copy_Bitmap_Video(bitmap, &r, int16_t(x - r.left), int16_t(y - r.top), true);
}

bool xvesa_Copy_Video_Portion_To_Bitmap(RavikBitmap* bitmap, const RavikRect* rect, int16_t x, int16_t y)
{
    if (!bitmap || !rect)
        return false;
    // Destination rect in the bitmap, clipped to its clip; the source moves along.
    RavikRect dst;
    xrect_Set_Rect(&dst, x, y, int16_t(x + (rect->right - rect->left)), int16_t(y + (rect->bottom - rect->top)));
    RavikRect clipped = dst;
    if (!xrect_Clip_Rect(&clipped, &bitmap->clip))
        return false;
    int16_t vx = int16_t(rect->left + (clipped.left - dst.left));
    int16_t vy = int16_t(rect->top + (clipped.top - dst.top));
    return xvesa_Copy_Bitmap_Video(bitmap, &clipped, vx, vy, false);
}

bool xvesa_Copy_Bitmap_Video(RavikBitmap* bitmap, const RavikRect* rect, int16_t x, int16_t y, bool to_video)
{
    if (!bitmap || !rect || !xbm_Lock_Bitmap(bitmap))
        return false;
    RavikVideoTarget t;
    bool locked;
    if (!open_video(&t, &locked))
        return false;
    CopyArea a;
    bool copied = clip_area(bitmap, rect, x, y, &t, &a);
    if (copied) {
        uint8_t* bm = bitmap_at(bitmap, a.bx, a.by);
        uint8_t* video = t.pixels + int64_t(a.vy) * t.pitch + a.vx;
        if (to_video) {
            xvesa_Copy_Bitmap_Video_Data(bitmap, video, bm, a.h, a.w, t.pitch, bitmap->width);
            xsurface_Mark_Active_Video_Dirty();
        } else {
            xvesa_Copy_Bitmap_Video_Data(bitmap, bm, video, a.h, a.w, bitmap->width, t.pitch);
        }
    }
    xvesa_End_Video_Access(locked);
    return copied;
}

bool xvesa_Copy_Diff_Bitmap_Portion_To_Video(RavikBitmap* screen, RavikBitmap* diff, const RavikRect* rect,
                                             int16_t x, int16_t y)
{
    if (!screen || !rect)
        return false;
    RavikRect r = *rect;
    if (!xrect_Clip_Rect(&r, &screen->clip))
        return false;
    return xvesa_Copy_Diff_Bitmap_Video(screen, diff, &r, int16_t(x + (r.left - rect->left)),
                                        int16_t(y + (r.top - rect->top)));
}

namespace {

enum { kDiffBlock = 64 };

// How many of the kDiffBlock bytes at `d` and `s` differ. A plain loop over the
// whole block, so that the compiler compares many bytes per instruction.
int32_t differing_bytes(const uint8_t* d, const uint8_t* s)
{
    uint8_t count = 0;
    for (int32_t k = 0; k < kDiffBlock; k++)
        count = uint8_t(count + (d[k] != s[k]));
    return count;
}

// Bytes `from` to `to` (exclusive) of the screen `s` against its mirror `d`: each
// differing byte is written to the mirror and to the video row `v`, and counted.
int32_t copy_diff_bytes_to_video(uint8_t* d, uint8_t* v, const uint8_t* s, int32_t from, int32_t to)
{
    int32_t written = 0;
    for (int32_t k = from; k < to; k++) {
        if (s[k] != d[k]) {
            d[k] = s[k];
            v[k] = s[k];
            written++;
        }
    }
    return written;
}

// One row: blocks with no difference (most of a frame) are passed over whole, and the
// video keeps whatever it holds there.
int32_t copy_diff_row_to_video(uint8_t* d, uint8_t* v, const uint8_t* s, int32_t n)
{
    int32_t written = 0;
    int32_t i = 0;
    for (; i + kDiffBlock <= n; i += kDiffBlock)
        if (differing_bytes(d + i, s + i) != 0)
            written += copy_diff_bytes_to_video(d, v, s, i, i + kDiffBlock);
    return written + copy_diff_bytes_to_video(d, v, s, i, n);
}

} // namespace

bool xvesa_Copy_Diff_Bitmap_Video(RavikBitmap* screen, RavikBitmap* diff, const RavikRect* rect, int16_t x,
                                  int16_t y)
{
    if (!screen || !diff || !rect || !xbm_Lock_Bitmap(screen) || !xbm_Lock_Bitmap(diff))
        return false;
    // The diff bitmap mirrors the screen bitmap pixel for pixel; both must hold the rect.
    RavikRect r = *rect;
    RavikRect both;
    xrect_Set_Rect(&both, 0, 0, screen->width < diff->width ? screen->width : diff->width,
                   screen->height < diff->height ? screen->height : diff->height);
    int16_t dx = int16_t(x - r.left), dy = int16_t(y - r.top);
    if (!xrect_Clip_Rect(&r, &both))
        return false;
    RavikVideoTarget t;
    bool locked;
    if (!open_video(&t, &locked))
        return false;
    CopyArea a;
    int32_t written = 0;
    if (clip_area(screen, &r, r.left + dx, r.top + dy, &t, &a)) {
        for (int32_t row = 0; row < a.h; row++) {
            const uint8_t* s = bitmap_at(screen, a.bx, a.by + row);
            uint8_t* d = bitmap_at(diff, a.bx, a.by + row);
            uint8_t* v = t.pixels + int64_t(a.vy + row) * t.pitch + a.vx;
            written += copy_diff_row_to_video(d, v, s, a.w);
        }
    }
    if (written > 0)
        xsurface_Mark_Active_Video_Dirty();
    xvesa_End_Video_Access(locked);
    return written > 0;
}

void xvesa_Copy_Bitmap_Video_Data(const RavikBitmap* bitmap, uint8_t* dst, const uint8_t* src, int32_t rows,
                                  int32_t bytes_per_row, int32_t dst_pitch, int32_t src_pitch)
{
    if (!dst || !src || rows <= 0 || bytes_per_row <= 0)
        return;
    bool transparent = bitmap && (bitmap->trans & 1);
    for (int32_t row = 0; row < rows; row++) {
        uint8_t* d = dst + int64_t(row) * dst_pitch;
        const uint8_t* s = src + int64_t(row) * src_pitch;
        if (!transparent) {
            memcpy(d, s, size_t(bytes_per_row));
            continue;
        }
        for (int32_t i = 0; i < bytes_per_row; i++)
            if (s[i] != 0)
                d[i] = s[i];
    }
}

namespace {

// One row, compared a block of kDiffBlock bytes at a time. A block that differs is
// copied whole: its equal bytes are rewritten with the values they already hold,
// so the row ends byte for byte as a copy of the differing bytes alone leaves it.
// The bytes after the last whole block are compared and copied one by one.
int32_t copy_diff_row(uint8_t* d, const uint8_t* s, int32_t n)
{
    int32_t written = 0;
    int32_t i = 0;
    for (; i + kDiffBlock <= n; i += kDiffBlock) {
        const int32_t differing = differing_bytes(d + i, s + i);
        if (differing == 0)
            continue;
        written += differing;
        std::memcpy(d + i, s + i, kDiffBlock);
    }
    for (; i < n; i++) {
        if (d[i] != s[i]) {
            d[i] = s[i];
            written++;
        }
    }
    return written;
}

} // namespace

int32_t xvesa_Copy_Diff_Bitmap_Data(int32_t rows, int32_t bytes_per_row, int32_t pitch, uint8_t* dst,
                                    const uint8_t* src)
{
    if (!dst || !src || rows <= 0 || bytes_per_row <= 0)
        return 0;
    int32_t written = 0;
    for (int32_t row = 0; row < rows; row++)
        written += copy_diff_row(dst + int64_t(row) * pitch, src + int64_t(row) * pitch, bytes_per_row);
    return written;
}
