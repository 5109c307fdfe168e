/*
 * Keeps one module state that says which bitmap set the canvas draws into and which buffer
 * receives the picture. Creation records the set matching the screen as native and allocates the
 * extra buffers; selecting a set then goes through one switching routine that moves the canvas,
 * mouse, video flags and dirty state together. The getters derive their answers from that state,
 * so callers should ask again after a switch instead of keeping pointers. With native
 * presentation, a frame can be fetched only after a commit has copied the compatibility buffer.
 */
#include "ravik/xsurface.h"

#include "ravik/xio.h"
#include "ravik/ravik_host.h"
#include "ravik/xcanvas.h"
#include "ravik/xdirty.h"

#include <cstdlib>
#include <cstring>

// Lives outside the module state, so destroying and recreating the module never sets it back,
// unlike the state's own generation, which restarts at 1.
int64_t presented_generation = 0;

namespace {

// All zero means not created. Zero is also RAVIK_SURFACE_VGA, so before creation native_set and
// current_set agree and the bitmap getters answer with the canvas's own screen bitmap.
struct SurfaceState {
    RavikBitmap vga_screen;
    RavikBitmap vga_diff;
    uint8_t* compat;
    int32_t native_set;
    int32_t current_set;
    uint32_t generation;
    uint8_t has_vga_set;
    uint8_t vga_dirty;
    uint8_t created;
    uint8_t* presented;
    uint8_t presented_valid;
};

SurfaceState s_state;
// Kept apart from the module state, so the colours survive destruction and can be set before
// creation.
uint8_t s_effective_palette[256 * 3];
uint8_t s_native_vga_presentation = 0;

const char* set_name(int32_t set) { return set == RAVIK_SURFACE_SVGA ? "SVGA" : "VGA"; }

// Also true when VGA is the native set, provided native presentation made creation allocate the
// buffer. Without that buffer a VGA screen goes to the ordinary video buffer.
bool compat_current(void)
{
    return s_state.created && s_state.current_set == RAVIK_SURFACE_VGA && s_state.compat;
}

void free_state(void)
{
    xbm_Free_Bitmap(&s_state.vga_screen);
    xbm_Free_Bitmap(&s_state.vga_diff);
    free(s_state.compat);
    free(s_state.presented);
    memset(&s_state, 0, sizeof s_state);
}

void set_mouse_limits(int16_t width, int16_t height)
{
    RavikRect limits;
    xrect_Set_Rect(&limits, 0, 0, width, height);
    xio_Set_Mouse_Limits(&limits);
}

// Besides advancing both counters, this withdraws the presented copy, so no frame is handed out
// until the next commit.
void new_picture(void)
{
    s_state.generation++;
    presented_generation++;
    s_state.presented_valid = 0;
}

bool switch_bitmaps(RavikBitmap* from, RavikBitmap* to, int32_t new_set)
{
    // Activation comes first because it can fail; up to here neither the state nor the mouse has
    // changed.
    if (!xcanvas_Activate_Screen_Bitmap(from, to))
        return false;
    int32_t old_set = s_state.current_set;
    // The pointer keeps its place in the picture.
    int32_t mx = from->width > 0 ? int32_t(mouse_cursor_x_gbl) * to->width / from->width : 0;
    // Scaled in 32 bits, since the products exceed int16_t. Going from 640x480 to 320x200, a
    // pointer at (320, 240) lands at 320 * 320 / 640 = 160 and 240 * 200 / 480 = 100.
    int32_t my = from->height > 0 ? int32_t(mouse_cursor_y_gbl) * to->height / from->height : 0;
    if (mx > to->width - 1)
        mx = to->width - 1;
    if (my > to->height - 1)
        my = to->height - 1;
    if (mx < 0)
        mx = 0;
    if (my < 0)
        my = 0;
    // Must precede the steps below that look up the active set.
    s_state.current_set = new_set;

    if (new_set == RAVIK_SURFACE_VGA && s_state.has_vga_set)
        xbm_Set_VGA_Compatibility_Mode(true, XSURFACE_VGA_WIDTH, XSURFACE_VGA_HEIGHT);
    else
        xbm_Set_VGA_Compatibility_Mode(false, to->width, to->height);
    set_mouse_limits(to->width, to->height);
    xio_Set_Mouse_Position(int16_t(mx), int16_t(my));
    // The picture now goes to another buffer. Diff copying writes only bytes that differ from the
    // mirror, so a mirror still describing the previous buffer would leave old pixels standing.
    xcanvas_Invalid_Screen_Diff();
    xdirty_Max_Dirty_List();
    if (new_set == RAVIK_SURFACE_VGA && s_state.has_vga_set) {
        memset(s_state.compat, 0, XSURFACE_VGA_BYTES);
        s_state.vga_dirty = 1;
    } else {
        vesa_dirty_gbl = 1;
    }
    new_picture();
    ravik_host_log(1, "Ravik surface %s %dx%d -> %s %dx%d\n", set_name(old_set), from->width, from->height,
                   set_name(new_set), to->width, to->height);
    return true;
}

} // namespace

bool xsurface_Create_Surface_Module(bool with_vga_set)
{
    if (s_state.created || !xbm_Lock_Bitmap(&screen_bm_gbl) || !vesa_buff_gbl)
        return false;
    memset(&s_state, 0, sizeof s_state);
    s_state.generation = 1;
    // Only an exact 640x480 screen counts as SVGA; every other size is recorded as VGA.
    bool screen_640 = screen_bm_gbl.width == 640 && screen_bm_gbl.height == 480;
    s_state.native_set = screen_640 ? RAVIK_SURFACE_SVGA : RAVIK_SURFACE_VGA;
    s_state.current_set = s_state.native_set;
    if (!with_vga_set) {
        if (!s_native_vga_presentation) {
            s_state.created = 1;
            return true;
        }
        // A possible failure here is caught by the shared check after the presented copy is
        // allocated.
        s_state.compat = static_cast<uint8_t*>(calloc(XSURFACE_VGA_BYTES, 1));
    } else {
        if (!screen_640) {
            memset(&s_state, 0, sizeof s_state);
            return false;
        }
        // The second allocation is tried only if the first succeeds, and the buffer only if both
        // did, so one null check on the buffer covers all three.
        bool ok = xbm_Alloc_Bitmap(&s_state.vga_screen, XSURFACE_VGA_WIDTH, XSURFACE_VGA_HEIGHT) &&
                  xbm_Alloc_Bitmap(&s_state.vga_diff, XSURFACE_VGA_WIDTH, XSURFACE_VGA_HEIGHT);
        s_state.compat = ok ? static_cast<uint8_t*>(calloc(XSURFACE_VGA_BYTES, 1)) : nullptr;
        if (!s_state.compat) {
            free_state();
            return false;
        }
        s_state.has_vga_set = 1;
        vga_compat_buffer_gbl = s_state.compat;
        if (!s_native_vga_presentation) {
            s_state.created = 1;
            return true;
        }
    }
    s_state.presented = static_cast<uint8_t*>(calloc(XSURFACE_VGA_BYTES, 1));
    if (!s_state.compat || !s_state.presented) {
        vga_compat_buffer_gbl = nullptr;
        free_state();
        return false;
    }
    s_state.created = 1;
    return true;
}

void xsurface_Destroy_Surface_Module(void)
{
    if (!s_state.created)
        return;
    // The canvas must leave the VGA bitmap before free_state releases it. The switch also reads
    // both bitmaps' sizes and clears the compatibility buffer if VGA is the target.
    if (s_state.current_set != s_state.native_set)
        xsurface_Select_Surface_Set(s_state.native_set);
    free_state();
    presented_generation++;
    vga_compat_buffer_gbl = nullptr;
    ravik_video_flags_gbl &= uint16_t(~RAVIK_VIDEO_FLAG_VGA_COMPAT);
}

bool xsurface_Is_Created(void) { return s_state.created != 0; }

bool xsurface_Has_Surface_Set(int32_t set)
{
    if (!s_state.created)
        return false;
    return set == s_state.native_set || (set == RAVIK_SURFACE_VGA && s_state.has_vga_set);
}

bool xsurface_Select_Surface_Set(int32_t set)
{
    if (!s_state.created) {
        ravik_host_log(3, "invalid Ravik surface transition to %s\n", set_name(set));
        return false;
    }
    if (set == s_state.native_set) {
        // Selecting the set already in use still restores the mouse limits, but leaves the picture
        // and generations alone.
        if (s_state.current_set == set) {
            set_mouse_limits(screen_bm_gbl.width, screen_bm_gbl.height);
            return true;
        }
        if (s_state.current_set != RAVIK_SURFACE_VGA || !s_state.has_vga_set)
            return false;
        return switch_bitmaps(&s_state.vga_screen, &screen_bm_gbl, set);
    }
    if (set != RAVIK_SURFACE_VGA) {
        ravik_host_log(3, "invalid Ravik surface transition to %s\n", set_name(set));
        return false;
    }
    if (!s_state.has_vga_set) {
        ravik_host_log(3, "invalid Ravik surface transition to %s\n", set_name(RAVIK_SURFACE_VGA));
        return false;
    }
    // Reached only when SVGA is native, because a native VGA set was dealt with above.
    if (s_state.current_set == RAVIK_SURFACE_VGA) {
        RavikBitmap* active = xsurface_Get_Active_Render_Bitmap();
        set_mouse_limits(active->width, active->height);
        return true;
    }
    if (s_state.current_set != s_state.native_set)
        return false;
    return switch_bitmaps(&screen_bm_gbl, &s_state.vga_screen, RAVIK_SURFACE_VGA);
}

int32_t xsurface_Get_Surface_Set(void) { return s_state.current_set; }

RavikBitmap* xsurface_Get_Active_Render_Bitmap(void)
{
    if (s_state.current_set == s_state.native_set)
        return &screen_bm_gbl;
    if (s_state.current_set == RAVIK_SURFACE_VGA && s_state.has_vga_set)
        return &s_state.vga_screen;
    return nullptr;
}

// Makes the same choice as the render bitmap getter, so the mirror always belongs to the bitmap
// being drawn.
RavikBitmap* xsurface_Get_Active_Diff_Bitmap(void)
{
    if (!diff_exists_gbl)
        return nullptr;
    if (s_state.current_set == s_state.native_set)
        return &diff_bm_gbl;
    if (s_state.current_set == RAVIK_SURFACE_VGA && s_state.has_vga_set)
        return &s_state.vga_diff;
    return nullptr;
}

void xsurface_Get_Logical_Bounds(RavikRect* out)
{
    if (!out)
        return;
    RavikBitmap* active = xsurface_Get_Active_Render_Bitmap();
    if (active)
        xrect_Set_Rect(out, 0, 0, active->width, active->height);
    else
        xrect_Clear_Rect(out);
}

// The target is filled in even when the result is false; false only means that there are no pixels
// to write.
bool xsurface_Get_Active_Video_Target(RavikVideoTarget* out)
{
    if (!out)
        return false;
    memset(out, 0, sizeof *out);
    if (compat_current()) {
        out->pixels = s_state.compat;
        out->width = XSURFACE_VGA_WIDTH;
        out->height = XSURFACE_VGA_HEIGHT;
        out->pitch = XSURFACE_VGA_WIDTH;
        out->dirty = s_state.vga_dirty;
    } else {
        out->pixels = vesa_buff_gbl;
        out->width = vesa_w_gbl;
        out->height = vesa_h_gbl;
        out->pitch = vesa_bpsl_gbl;
        out->dirty = vesa_dirty_gbl;
    }
    xrect_Set_Rect(&out->bounds, 0, 0, out->width, out->height);
    out->generation = s_state.generation;
    return out->pixels != nullptr;
}

void xsurface_Invalidate_Presentation(void)
{
    if (!s_state.created)
        return;
    new_picture();
    xsurface_Mark_Active_Video_Dirty();
}

void xsurface_Mark_Active_Video_Dirty(void)
{
    if (compat_current())
        s_state.vga_dirty = 1;
    else
        vesa_dirty_gbl = 1;
}

// Reading consumes the flag: a second call returns false until something marks the video again.
// Each buffer has its own flag, so a mark on one is not seen while the other is active.
bool xsurface_Take_Active_Video_Dirty(void)
{
    uint8_t* flag = compat_current() ? &s_state.vga_dirty : &vesa_dirty_gbl;
    bool was = *flag != 0;
    *flag = 0;
    return was;
}

uint32_t xsurface_Get_Presentation_Generation(void) { return s_state.generation; }

bool ravik_port_Set_Native_Vga_Presentation(bool on)
{
    // Refused after creation because the choice decides which buffers creation allocates.
    if (s_state.created)
        return false;
    s_native_vga_presentation = on ? 1 : 0;
    return true;
}

bool xsurface_Uses_Native_Vga_Presentation(void) { return s_native_vga_presentation && compat_current(); }

void xsurface_Commit_Presentation(void)
{
    if (!xsurface_Uses_Native_Vga_Presentation() || !s_state.presented)
        return;
    // Copying lets drawing continue in the compatibility buffer without disturbing the frame
    // already handed out. The generation advances on every commit, even if the pixels are equal.
    memcpy(s_state.presented, s_state.compat, XSURFACE_VGA_BYTES);
    presented_generation++;
    s_state.presented_valid = 1;
}

bool xsurface_Get_Presented_Frame(RavikPresentedFrame* out)
{
    if (!out)
        return false;
    memset(out, 0, sizeof *out);
    if (!xsurface_Uses_Native_Vga_Presentation() || !s_state.presented_valid)
        return false;
    // Both pointers refer to storage owned here; the pixels are overwritten by the next commit and
    // freed on destruction.
    out->pixels = s_state.presented;
    out->palette = s_effective_palette;
    out->width = XSURFACE_VGA_WIDTH;
    out->height = XSURFACE_VGA_HEIGHT;
    out->pitch = XSURFACE_VGA_WIDTH;
    out->aspect_x = 4;
    out->aspect_y = 3;
    out->generation = presented_generation;
    return true;
}

const uint8_t* xsurface_Get_Effective_Palette(void) { return s_effective_palette; }

void xsurface_Reset_Effective_Palette(void)
{
    memset(s_effective_palette, 0, sizeof s_effective_palette);
    presented_generation++;
    s_state.presented_valid = 0;
}

// Entries outside 0-255 are cut off at either end. With first -2 and count 5, two triples are
// skipped and the remaining three fill entries 0-2; with first 250 and count 10, only six are
// stored.
void xsurface_Set_Effective_Palette(const uint8_t* triples, int first, int count)
{
    if (!triples || count < 1 || first > 255)
        return;
    if (first < 0) {
        // Entries before 0 do not exist; their triples are skipped.
        int64_t skip = -int64_t(first);
        if (skip >= count)
            return;
        triples += skip * 3;
        count -= int(skip);
        first = 0;
    }
    if (count > 256 - first)
        count = 256 - first;
    uint8_t* dst = s_effective_palette + first * 3;
    size_t bytes = size_t(count) * 3;
    // Resending identical colours must not advance the generation, or the application would see a
    // change where there is none.
    if (memcmp(dst, triples, bytes) == 0)
        return;
    memcpy(dst, triples, bytes);
    // Without a valid frame nobody can fetch the palette with a picture, and the next commit
    // advances the generation anyway.
    if (s_state.presented_valid)
        presented_generation++;
}
