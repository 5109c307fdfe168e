/*
 * Moves pictures through the display's surfaces: the classic frame or the flight picture is copied
 * into the render surface, the software cursor is drawn on top there, and a flip or a plain blit
 * brings the result to the primary. Palette changes take a separate path, from 6-bit triples into
 * a shared entry table and on into the DirectDraw palette. Surfaces and sizes are globals set up
 * by the display code, so a presentation checks its surfaces first. The saved frontend picture is
 * owned here until a restore, a new save or the shut-down frees it.
 */
#include "vek98/vek98_ddraw.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ravik/xcursor.h"
#include "ravik/xvesa.h"
#include "ravik/xvideo.h"
#include "services/vek_diagnostics.h"
#include "services/vek_storage.h"
#include "dx/ddraw_objects.h"
#include "vek98/vek98_display.h"

int32_t g_softwareCursorEnabled;

namespace {

constexpr uint32_t kLockFlags = DDLOCK_WAIT | DDLOCK_NOSYSLOCK; // 0x801

// The frontend picture kept while the window is inactive.
struct SavedPicture {
    // Owned malloc block of packed rows, without the surface's pitch padding; null means no
    // picture is held.
    uint8_t* pixels;
    int32_t width, height, bytes_per_pixel;
};
SavedPicture s_saved;
int32_t s_grayscale_palette_flag;

// Runs a transfer with every drawing lock dropped: a locked surface takes no blit.
class LocksDropped {
public:
    // The value the drop returns is handed to the retake by the destructor, which also runs on
    // early returns, and only after a return expression such as the flip has been evaluated.
    LocksDropped() : levels_(Vek98FlightSurface_DropLocks()) {}
    ~LocksDropped() { Vek98FlightSurface_RetakeLocks(levels_); }
    LocksDropped(const LocksDropped&) = delete;
    LocksDropped& operator=(const LocksDropped&) = delete;

private:
    int32_t levels_;
};

// A presentation without its surfaces: a failure, unless the run is headless and has
// nothing to present into by design.
HRESULT missing(const char* what)
{
    if (Vek98Display_Headless()) return DD_OK;
    VekDiagnostics_Log(0, "VEK98 display: %s without its surfaces\n", what);
    return E_FAIL;
}

// The centred rectangle of the surface size within the display.
RECT centred(void)
{
    // A 320x200 surface in a 640x480 display gives left 160, top 140, right 480, bottom 340. The
    // display code sets both sizes alike, so there the rectangle covers the whole display.
    return RECT{(g_displayWidth - g_surfaceWidth) >> 1, (g_displayHeight - g_surfaceHeight) >> 1,
                (g_displayWidth + g_surfaceWidth) >> 1, (g_displayHeight + g_surfaceHeight) >> 1};
}

// A copy of a whole offscreen picture into the centred rectangle of the render surface.
HRESULT copy_to_render_surface(IDirectDrawSurface* source, const char* what)
{
    if (!source || !g_lpRenderSurface) return missing(what);
    RECT from = {0, 0, g_surfaceWidth, g_surfaceHeight};
    RECT to = centred();
    DDBLTFX fx = {};
    fx.dwSize = sizeof(DDBLTFX);
    fx.dwROP = SRCCOPY;
    return g_lpRenderSurface->lpVtbl->Blt(g_lpRenderSurface, &to, source, &from, DDBLT_ROP, &fx);
}

// Widens 6-bit components to 8 bits: 63 becomes 252 and 32 becomes 128, so components must not
// exceed 63. The triples are read from index 0 whatever the start is, and peFlags keeps its value.
// The caller must have clipped the range, as nothing is checked here.
void convert_triples(const uint8_t* triples, int32_t start, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        PALETTEENTRY& e = g_directDrawPaletteEntries[start + i];
        e.peRed = (uint8_t)(triples[i * 3] * 4);
        e.peGreen = (uint8_t)(triples[i * 3 + 1] * 4);
        e.peBlue = (uint8_t)(triples[i * 3 + 2] * 4);
    }
}

// Clips (start, count) to the 256 entries; false when nothing is left.
bool clip_range(const uint8_t* triples, int32_t* start, int32_t* count)
{
    // Start is bounded first, so 256 - start is at least 1: start 250 with count 10 is cut to 6,
    // while start 256 is refused.
    if (!triples || *start < 0 || *start > 255 || *count <= 0) return false;
    if (*count > 256 - *start) *count = 256 - *start;
    return true;
}

void set_entries(int32_t start, int32_t count)
{
    // 16-bit modes have no palette object; the callers still update the entry table, but nothing
    // is sent to DirectDraw.
    if (g_ddPalette)
        g_ddPalette->lpVtbl->SetEntries(g_ddPalette, 0, (uint32_t)start, (uint32_t)count,
                                        &g_directDrawPaletteEntries[start]);
}

void put_u16(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = (uint8_t)v;
    out[at + 1] = (uint8_t)(v >> 8);
}

void put_u32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = (uint8_t)(v >> (8 * i));
}

} // namespace

void FrontendDisplay_UpdatePalette(const uint8_t* triples, int32_t start, int32_t count)
{
    if (!clip_range(triples, &start, &count)) return;
    if (g_softwareCursorEnabled) xcursor_Select_Contrast_Colors(triples);
    LocksDropped dropped;
    convert_triples(triples, start, count);
    set_entries(start, count);
}

void FrontendDisplay_SetPalette(const uint8_t* triples, int32_t start, int32_t count)
{
    if (!clip_range(triples, &start, &count)) return;
    convert_triples(triples, start, count);
    set_entries(start, count);
}

HRESULT Vek98Present_Frame(void)
{
    LocksDropped dropped;
    if (!g_primarySurface || !g_lpRenderSurface) return missing("frame presentation");
    // The cursor is part of the presented picture; it is an 8-bit image.
    if (g_softwareCursorEnabled && xcursor_Get_Display_Count() >= 0) {
        DDSURFACEDESC desc = {};
        desc.dwSize = sizeof(DDSURFACEDESC);
        // A failed lock only costs this frame its cursor; the flip below still happens.
        if (g_lpRenderSurface->lpVtbl->Lock(g_lpRenderSurface, nullptr, &desc, kLockFlags, nullptr) == DD_OK &&
            desc.lpSurface) {
            if (desc.ddpfPixelFormat.dwRGBBitCount == 8)
                xcursor_Draw_Software_Cursor_To_Surface((uint8_t*)desc.lpSurface, desc.lPitch, (int32_t)desc.dwHeight);
            // Has to come before the flip, which a locked surface would refuse.
            g_lpRenderSurface->lpVtbl->Unlock(g_lpRenderSurface, desc.lpSurface);
        }
    }
    return g_primarySurface->lpVtbl->Flip(g_primarySurface, nullptr, DDFLIP_WAIT);
}

HRESULT FrontendDisplay_PresentFrontSurface(void)
{
    LocksDropped dropped;
    if (!g_primarySurface || !g_lpRenderSurface) return missing("front surface presentation");
    // Null rectangles mean the whole of both surfaces; unlike a flip, the blit leaves the render
    // surface's content in place.
    return g_primarySurface->lpVtbl->Blt(g_primarySurface, nullptr, g_lpRenderSurface, nullptr, DDBLT_WAIT, nullptr);
}

HRESULT ddraw_Present_Ravik_Frame(void)
{
    LocksDropped dropped;
    // With the flag set, the frame lies in a plain 320x200 memory buffer rather than a surface, so
    // it goes through a lock and the indexed blitter; otherwise a surface blit does the copy.
    if (!(ravik_video_flags_gbl & RAVIK_VIDEO_FLAG_VGA_COMPAT))
        return copy_to_render_surface(g_ravikSurface, "classic frame copy");
    if (!g_lpRenderSurface || !vga_compat_buffer_gbl) return missing("classic frame copy");
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof(DDSURFACEDESC);
    const HRESULT locked = g_lpRenderSurface->lpVtbl->Lock(g_lpRenderSurface, nullptr, &desc, kLockFlags, nullptr);
    if (locked != DD_OK || !desc.lpSurface) return locked != DD_OK ? locked : E_FAIL;
    xvideo_Blit_Indexed_Rect((uint8_t*)desc.lpSurface, desc.lPitch, (int32_t)desc.dwHeight, vga_compat_buffer_gbl, 320,
                             200, 320, 0, 0, ravik_video_flags_gbl);
    return g_lpRenderSurface->lpVtbl->Unlock(g_lpRenderSurface, desc.lpSurface);
}

HRESULT Vek98Present_BlitOffscreen(void)
{
    LocksDropped dropped;
    return copy_to_render_surface(g_flightOffscreenSurface, "flight picture copy");
}

int32_t FrontendDisplay_SaveBackBuffer(void)
{
    // Without a frontend surface there is nothing to copy, which counts as success and leaves an
    // earlier saved picture as it was.
    if (!g_ravikSurface) return 1;
    LocksDropped dropped;
    // The earlier picture goes before the new one is attempted, so a failed save leaves none for a
    // restore to write back.
    free(s_saved.pixels);
    s_saved = SavedPicture{};
    DDSURFACEDESC desc = {};
    desc.dwSize = sizeof(DDSURFACEDESC);
    if (g_ravikSurface->lpVtbl->GetSurfaceDesc(g_ravikSurface, &desc) != DD_OK) return 0;
    const int32_t bpp = desc.ddpfPixelFormat.dwRGBBitCount == 8 ? 1 : 2;
    const size_t row = (size_t)desc.dwWidth * (size_t)bpp;
    const size_t bytes = row * desc.dwHeight;
    auto* pixels = (uint8_t*)malloc(bytes > 0 ? bytes : 1);
    if (!pixels) return 0;
    DDSURFACEDESC lock = {};
    lock.dwSize = sizeof(DDSURFACEDESC);
    if (g_ravikSurface->lpVtbl->Lock(g_ravikSurface, nullptr, &lock, 0, nullptr) != DD_OK || !lock.lpSurface) {
        free(pixels);
        return 0;
    }
    // Copied row by row because lPitch may exceed the bytes of a row; the copy is packed, so its
    // row y starts at y * row.
    for (uint32_t y = 0; y < desc.dwHeight; ++y)
        memcpy(pixels + (size_t)y * row, (const uint8_t*)lock.lpSurface + (size_t)y * (size_t)lock.lPitch, row);
    g_ravikSurface->lpVtbl->Unlock(g_ravikSurface, lock.lpSurface);
    s_saved = SavedPicture{pixels, (int32_t)desc.dwWidth, (int32_t)desc.dwHeight, bpp};
    return 1;
}

int32_t FrontendDisplay_RestoreBackBuffer(void)
{
    if (!s_saved.pixels) return 1;
    if (g_ravikSurface) {
        LocksDropped dropped;
        DDSURFACEDESC lock = {};
        lock.dwSize = sizeof(DDSURFACEDESC);
        if (g_ravikSurface->lpVtbl->Lock(g_ravikSurface, nullptr, &lock, 0, nullptr) == DD_OK && lock.lpSurface) {
            // Only a picture of the surface's size and depth goes back.
            const int32_t bpp = lock.ddpfPixelFormat.dwRGBBitCount == 8 ? 1 : 2;
            if ((int32_t)lock.dwWidth == s_saved.width && (int32_t)lock.dwHeight == s_saved.height &&
                bpp == s_saved.bytes_per_pixel) {
                const size_t row = (size_t)s_saved.width * (size_t)bpp;
                for (int32_t y = 0; y < s_saved.height; ++y)
                    memcpy((uint8_t*)lock.lpSurface + (size_t)y * (size_t)lock.lPitch, s_saved.pixels + (size_t)y * row,
                           row);
            }
            g_ravikSurface->lpVtbl->Unlock(g_ravikSurface, lock.lpSurface);
        }
    }
    // Freed whether or not it was written back: a missing surface, a failed lock or a changed size
    // or depth drops the picture, and the result is still 1.
    free(s_saved.pixels);
    s_saved = SavedPicture{};
    return 1;
}

void Vek98Present_CaptureScreenshot(void) {}

void Vek98Present_Shutdown(void)
{
    free(s_saved.pixels);
    s_saved = SavedPicture{};
    // The grey palette belongs to the display that is going: the next one sets it up again.
    s_grayscale_palette_flag = 0;
}

void FrontendDisplay_ClearBackBuffer(void) { FrontendDisplay_ClearSurface(g_lpRenderSurface); }

HRESULT FrontendDisplay_ClearAndPresentFrame(void)
{
    FrontendDisplay_ClearBackBuffer();
    return Vek98Present_Frame();
}

int32_t FrontendDisplay_RestorePrimarySurface(void)
{
    return g_primarySurface && g_primarySurface->lpVtbl->Restore(g_primarySurface) == DD_OK ? 1 : 0;
}

int32_t FrontendDisplay_OnSurfaceRestored(void) { return 1; }

int32_t FrontendDisplay_InitGrayscalePalette(void)
{
    // Gives 0 on the first call and 1 on later ones, until Vek98Present_Shutdown clears the flag.
    const int32_t previous = s_grayscale_palette_flag;
    s_grayscale_palette_flag = 1;
    return previous;
}

int32_t Bitmap_WriteBmp24(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
                          int32_t bits_per_pixel, int32_t is555, const uint8_t* palette)
{
    if (!path || !pixels || width <= 0 || height <= 0 || (bits_per_pixel != 8 && bits_per_pixel != 16)) return 0;
    if (bits_per_pixel == 8 && !palette) return 0;
    // An odd width is declared one pixel wider: 5 pixels become 6, giving 18 bytes padded to 20.
    // The 5 real pixels fill 15 bytes and the rest stays zero from the vector's fill.
    const int64_t declared = ((int64_t)width + 1) & ~(int64_t)1;
    // Rows are padded to whole 4-byte groups, as readers of the format expect.
    const int64_t row_bytes = (declared * 3 + 3) & ~(int64_t)3;
    const int64_t image = row_bytes * height;
    if (image > INT32_MAX - 54 || (int64_t)pitch * (height - 1) > INT32_MAX) return 0;
    // The zero fill matters: header fields not written below, among them the compression type, are
    // valid as 0.
    std::vector<uint8_t> file((size_t)(54 + image), 0);
    file[0] = 'B';
    file[1] = 'M';
    put_u32(file, 2, (uint32_t)(54 + image));
    put_u32(file, 10, 54);
    put_u32(file, 14, 40);
    put_u32(file, 18, (uint32_t)declared);
    put_u32(file, 22, (uint32_t)height);
    put_u16(file, 26, 1);
    put_u16(file, 28, 24);
    put_u32(file, 34, (uint32_t)image);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = pixels + (size_t)y * (size_t)pitch;
        // A positive height in the header means rows stored bottom up, so the top row goes last:
        // with height 200, row 0 lands in file row 199.
        uint8_t* out = file.data() + 54 + (size_t)(height - 1 - y) * (size_t)row_bytes;
        for (int32_t x = 0; x < width; ++x, out += 3) {
            uint8_t r, g, b;
            if (bits_per_pixel == 8) {
                const uint8_t* e = palette + (size_t)in[x] * 3u;
                r = e[0], g = e[1], b = e[2];
            } else {
                const uint32_t v = (uint32_t)in[x * 2] | (uint32_t)in[x * 2 + 1] << 8;
                if (is555) {
                    // Channels are shifted up without filling the low bits, so full white gives
                    // 248, 248, 248 in 5-5-5 and 248, 252, 248 in 5-6-5.
                    r = (uint8_t)(((v >> 10) & 31) << 3), g = (uint8_t)(((v >> 5) & 31) << 3);
                } else {
                    r = (uint8_t)((v >> 11) << 3), g = (uint8_t)(((v >> 5) & 63) << 2);
                }
                b = (uint8_t)((v & 31) << 3);
            }
            out[0] = b;
            out[1] = g;
            out[2] = r;
        }
    }
    return VekStorage_WriteAllAtomic(VEK_STORAGE_USER, path, file.data(), file.size()) == 0 ? 1 : 0;
}

namespace {
// The slots of the call table return nothing, so these wrappers drop the HRESULT and the game does
// not see a failure.
void present_frame(void) { (void)Vek98Present_Frame(); }
void blit_offscreen(void) { (void)Vek98Present_BlitOffscreen(); }
void present_front_surface(void) { (void)FrontendDisplay_PresentFrontSurface(); }
} // namespace

void Vek98Present_FillGameCalls(VekGameVek98* calls)
{
    calls->present_frame = present_frame;
    calls->blit_offscreen = blit_offscreen;
    calls->capture_screenshot = Vek98Present_CaptureScreenshot;
    calls->present_front_surface = present_front_surface;
}
