// Direct3D surfaces on the CPU Vulkan driver with validation on: GPU fills,
// composition, coverage, flips, readback, depth staging and texture loads. The
// render target's picture is written as PNG under the build tree.
#include "dx/d3d_compat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/nimbra_gpu.h"
#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_surface.h"
#include "platform/support/gpu_env.h"
#include "support/test_hooks.h"
#include "dx/ddraw_objects.h"
#include "dx/ddraw_transfer.h"
#include "dx/nimbra_dx5.h"
#include "dx/support/ddraw_builders.h"

namespace {

// Full-strength 5-6-5 words: red fills bits 11 to 15, green bits 5 to 10 and blue bits 0 to 4, so
// white is the other three ORed together. The same words serve as fill colours and as expected
// pixels on both the CPU and the GPU side.
constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kWhite = 0xFFFF;

// Fixture with a 640x480 16-bit DirectDraw object, a primary with one back buffer and a Direct3D
// device made from that back buffer. Tests draw through back and look at the result either in its
// CPU pixels or in its GPU targets.
class DDrawGpu : public ::testing::Test {
protected:
    // Process-wide state is reset before the GPU starts, so a quit flag, message box or render
    // error from an earlier test cannot be mistaken for one of this test. A failed ASSERT here
    // skips the test body, but googletest still runs TearDown, which therefore checks its
    // pointers.
    void SetUp() override
    {
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        Nimbra_ClearRenderError();
        Nimbra_SetPresentationHooks(Nimbra_PresentationHooks());
        ASSERT_TRUE(VekGpu_Begin(false)) << VekGpu_LastError();
        Nimbra_ClearRenderSubmissions();
        // The fixture passes itself as the callback's context, which is how the static notify
        // finds the counter of the running test.
        NimbraDx5Config config = {this, nullptr, notify};
        NimbraDx5_Configure(&config);
        dd = VekDd_Create(640, 480, 16);
        primary = VekDd_Surface(dd, VekDd_PrimaryDesc(true, 1));
        ASSERT_NE(primary, nullptr);
        // Borrowed from the primary's chain without AddRef, so TearDown releases the primary and
        // never back itself.
        back = primary->next;
        void* out = nullptr;
        // Asking a surface for a device interface creates the device and turns the surface into a
        // render target, so this step needs the GPU begun above.
        ASSERT_EQ(back->lpVtbl->QueryInterface(back, &IID_IDirect3DHALDevice, &out), DD_OK) << Nimbra_RenderLastError();
        device = static_cast<IDirect3DDevice*>(out);
    }
    // Objects go first, from the device down to the DirectDraw object, and the live count then
    // shows any surface a test leaked. The GPU ends after that, and the validation report is read
    // last so that it also covers messages raised during the teardown.
    void TearDown() override
    {
        // Null when SetUp stopped early or when a test released the device itself and cleared the
        // pointer.
        if (device) device->lpVtbl->Release(device);
        for (IDirectDrawSurface* s : surfaces) s->lpVtbl->Release(s);
        if (primary) primary->lpVtbl->Release(primary);
        if (dd) dd->lpVtbl->Release(dd);
        EXPECT_EQ(DDSurface_LiveCount(), 0u);
        NimbraDx5_Shutdown();
        Nimbra_ClearRenderSubmissions();
        VekGpu_End();
        Nimbra_SetPresentationHooks(nullptr);
        EXPECT_EQ(VekGpu_ValidationReport(), "");
        Nimbra_ResetQuitFlags();
    }
    // Counts presentations as they are announced; the two integer arguments are ignored.
    static void notify(void* context, int32_t, int32_t) { static_cast<DDrawGpu*>(context)->notices++; }
    // Makes a surface that the fixture owns: TearDown releases it, so a test must not give back
    // this reference itself. A null result is recorded as a failure and is not stored.
    IDirectDrawSurface* make(const DDSURFACEDESC& desc)
    {
        IDirectDrawSurface* s = VekDd_Surface(dd, desc);
        EXPECT_NE(s, nullptr);
        if (s) surfaces.push_back(s);
        return s;
    }
    // The draw target's pixels as 5-6-5 words.
    std::vector<uint16_t> target_pixels(NimbraRenderTarget* target)
    {
        // Rows are packed 640 * 2 = 1280 bytes apart, so pixel (x, y) is word y * 640 + x. The
        // size is fixed, which suits targets of the fixture's 640x480 only.
        std::vector<uint16_t> pixels(640 * 480);
        EXPECT_EQ(Nimbra_ReadRenderTargetPixels(target, pixels.data(), 640 * 2, 3), 1) << Nimbra_RenderLastError();
        return pixels;
    }
    // Colour fill through Blt: the colour travels in the effects structure, so there is no source
    // surface or source rectangle. A null rect fills the whole surface.
    HRESULT fill(IDirectDrawSurface* s, const RECT* rect, uint32_t colour)
    {
        DDBLTFX fx = {};
        fx.dwSize = sizeof(DDBLTFX);
        fx.dwFillColor = colour;
        return s->lpVtbl->Blt(s, rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    // Returns a copy taken at the time of the call, so a test must call it again after each flip
    // or EndFrame to see the change.
    NimbraDx5State state(void)
    {
        NimbraDx5State st = {};
        NimbraDx5_GetState(&st);
        return st;
    }
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* primary = nullptr;
    IDirectDrawSurface* back = nullptr;
    IDirect3DDevice* device = nullptr;
    // References held for the test by make(), released between the device and the primary.
    std::vector<IDirectDrawSurface*> surfaces;
    int notices = 0;
};

// Checks what creating a device adds to a surface, then makes and releases devices in turn to show
// that the targets belong to the surface and not to the device.
TEST_F(DDrawGpu, ADeviceGivesItsSurfaceTwoColourTargetsAndADepthTarget)
{
    EXPECT_EQ(back->kind, (uint32_t)DD_SURFACE_RENDER_TARGET);
    EXPECT_EQ(back->d3d_device, device);
    EXPECT_EQ(device->render_surface, back);
    ASSERT_NE(back->draw_target, nullptr);
    ASSERT_NE(back->shown_target, nullptr);
    ASSERT_NE(back->depth_target, nullptr);
    NimbraTexture* draw = Nimbra_RenderTargetGetTexture(back->draw_target);
    EXPECT_EQ(Nimbra_TextureGetWidth(draw), 640);
    EXPECT_EQ(Nimbra_TextureGetHeight(draw), 480);
    EXPECT_EQ(Nimbra_TextureGetFormat(draw), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA8);
    EXPECT_EQ(back->depth_target->texture.format, (uint32_t)NIMBRA_TEXTURE_FORMAT_D16);
    // The render state a new device starts with.
    const D3DRenderState& st = device->state;
    // Both lists follow the same field order, so the 1 in third place is alpha_test and the 2 in
    // fifth place is map_blend. Comparing them as vectors shows the full set when one value
    // differs.
    EXPECT_EQ((std::vector<int32_t>{st.z_func, st.z_write, st.alpha_test, st.blend_enable, st.map_blend,
                                    st.min_filter, st.mag_filter, st.wrap, st.texture_handle}),
              (std::vector<int32_t>{0, 0, 1, 0, 2, 1, 1, 1, 0}));
    // A second device reuses the targets; releasing devices leaves them with the surface.
    NimbraRenderTarget* first = back->draw_target;
    void* out = nullptr;
    ASSERT_EQ(back->lpVtbl->QueryInterface(back, &IID_IDirect3DRGBDevice, &out), DD_OK);
    auto* second = static_cast<IDirect3DDevice*>(out);
    EXPECT_EQ(back->draw_target, first);
    // The surface points at the newest device, although the first is still alive, as the count of
    // 2 shows.
    EXPECT_EQ(back->d3d_device, second);
    EXPECT_EQ(D3DCompat_LiveDeviceCount(), 2u);
    second->lpVtbl->Release(second);
    // Releasing the second device clears the link; it does not fall back to the first one.
    EXPECT_EQ(back->d3d_device, nullptr);
    device->lpVtbl->Release(device);
    // Cleared so that TearDown does not release the device a second time.
    device = nullptr;
    EXPECT_EQ(back->draw_target, first);
    EXPECT_EQ(D3DCompat_LiveDeviceCount(), 0u);
}

// GPU fill, keyed BltFast, half-covered coverage composition, Lock reading back.
TEST_F(DDrawGpu, FillsCompositionsAndCoverageReachTheDrawTargetAndReadBack)
{
    ASSERT_EQ(fill(back, nullptr, kRed), DD_OK);
    // The two flags tell which side holds the newer pixels. A GPU fill is applied to the CPU
    // pixels as well, so neither side is ahead and no copy is needed.
    EXPECT_EQ(back->cpu_newer, 0);
    EXPECT_EQ(back->gpu_newer, 0) << "CPU and GPU hold the same fill";
    EXPECT_EQ(VekDd_Pixel(back, 639, 479), kRed);
    std::vector<uint16_t> t = target_pixels(back->draw_target);
    EXPECT_EQ(t[0], kRed);
    EXPECT_EQ(t[640 * 480 - 1], kRed);

    // A fill with a rectangle takes only the rectangle, on both sides.
    RECT r = {10, 20, 30, 25};
    // Right and bottom are exclusive: {10, 20, 30, 25} covers x 10 to 29 and y 20 to 24. The
    // probes below take two inside corners and one pixel just beyond each of the four edges.
    ASSERT_EQ(fill(back, &r, kWhite), DD_OK);
    t = target_pixels(back->draw_target);
    for (auto [x, y, v] : std::vector<std::tuple<int, int, uint16_t>>{
             {10, 20, kWhite}, {29, 24, kWhite}, {9, 20, kRed}, {30, 24, kRed}, {10, 19, kRed}, {29, 25, kRed}}) {
        EXPECT_EQ(t[y * 640 + x], v) << x << "," << y;
        EXPECT_EQ(VekDd_Pixel(back, x, y), v) << x << "," << y;
    }

    // A keyed sprite: its key-coloured frame stays out.
    IDirectDrawSurface* sprite = make(VekDd_OffscreenDesc(32, 32));
    // Surface pixels start with colour key 0 switched on, so filling with 0 makes the sprite
    // transparent until the blue square is drawn. That square covers 8 to 23 in both directions,
    // leaving a keyed frame 8 pixels wide.
    VekDd_Fill(sprite, 0);
    RECT inner = {8, 8, 24, 24};
    ASSERT_EQ(fill(sprite, &inner, kBlue), DD_OK);
    ASSERT_EQ(back->lpVtbl->BltFast(back, 100, 100, sprite, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
    // Unlike the fill, the blit runs on the GPU alone. Pixel (116, 116) lies inside the blue
    // square, so the red still found in the CPU pixels shows that nothing has been read back yet.
    EXPECT_EQ(back->gpu_newer, 1);
    EXPECT_EQ(VekDd_Pixel(back, 116, 116), kRed) << "the CPU pixels wait for a readback";

    // A green square: its left half covered, then a quarter half-covered (128), then
    // a quarter not covered.
    IDirectDrawSurface* overlay = make(VekDd_OffscreenDesc(64, 64));
    VekDd_Fill(overlay, kGreen);
    std::vector<uint8_t> coverage(64 * 64, 0);
    // Columns 0 to 31 get 255, 32 to 47 get 128 and 48 to 63 stay 0. Drawn at x 200, that gives
    // green for 200 to 231, a mix for 232 to 247 and the untouched red for 248 to 263.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 48; ++x) coverage[y * 64 + x] = x < 32 ? 255 : 128;
    ASSERT_EQ(NimbraDx5_ComposeSurfaceOverRenderTarget(back, 200, 200, overlay, coverage.data(), 0), 1)
        << Nimbra_RenderLastError();

    // Lock reads the picture back.
    DDSURFACEDESC d = {};
    // Locking must hand out current pixels, so the GPU's picture is copied down first and both
    // flags are clear while the lock is held.
    ASSERT_EQ(back->lpVtbl->Lock(back, nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(back->gpu_newer, 0);
    EXPECT_EQ(back->cpu_newer, 0);
    // The pitch counts bytes, so the row offset is added to a byte pointer before the cast to
    // 16-bit words; x then counts pixels.
    auto at = [&](int x, int y) { return ((const uint16_t*)((const uint8_t*)d.lpSurface + y * d.lPitch))[x]; };
    EXPECT_EQ(at(100, 100), kRed) << "keyed out";
    EXPECT_EQ(at(107, 107), kRed);
    // The blue square starts 8 pixels into a sprite placed at 100, so it spans 108 to 123. The
    // probes at 107 and 124 are the first red ones on either side.
    EXPECT_EQ(at(108, 108), kBlue);
    EXPECT_EQ(at(123, 123), kBlue);
    EXPECT_EQ(at(124, 124), kRed);
    EXPECT_EQ(at(200, 200), kGreen);
    EXPECT_EQ(at(231, 263), kGreen);
    // Half green over red at coverage 128 of 255: red keeps 31 * 127 / 255 = 15.4 and green
    // reaches 63 * 128 / 255 = 31.6. Rounding may go either way, so each channel is allowed the
    // two neighbouring values, while blue is 0 on both sides.
    const uint16_t half = at(240, 230);
    EXPECT_GE(half >> 11, 15) << std::hex << half;
    EXPECT_LE(half >> 11, 16) << std::hex << half;
    EXPECT_GE((half >> 5) & 63, 31) << std::hex << half;
    EXPECT_LE((half >> 5) & 63, 32) << std::hex << half;
    EXPECT_EQ(half & 31, 0);
    EXPECT_EQ(at(248, 200), kRed) << "coverage 0 hides the pixel";
    EXPECT_EQ(at(263, 263), kRed);
    EXPECT_EQ(at(199, 230), kRed);
    ASSERT_EQ(back->lpVtbl->Unlock(back, nullptr), DD_OK);
    // Unlock marks the CPU pixels as newer even though this lock only read them, because it cannot
    // tell whether the caller wrote.
    EXPECT_EQ(back->cpu_newer, 1);
    std::vector<uint8_t> rgba = VekDd_Rgba565(back);
    EXPECT_NE(VekGpu_WritePng("ddraw_render_target", 640, 480, rgba.data(), 640 * 4), "");
}

// A pixel is written through Lock at (5, 5) and a sprite is then drawn far away at (300, 300).
// Both must be in the target: without an upload before the blit, the target would still show the
// red fill at (5, 5).
TEST_F(DDrawGpu, CpuChangesAreWrittenBackBeforeTheGpuDrawsOverThem)
{
    ASSERT_EQ(fill(back, nullptr, kRed), DD_OK);
    DDSURFACEDESC d = {};
    ASSERT_EQ(back->lpVtbl->Lock(back, nullptr, &d, 0, nullptr), DD_OK);
    ((uint16_t*)((uint8_t*)d.lpSurface + 5 * d.lPitch))[5] = kGreen;
    back->lpVtbl->Unlock(back, nullptr);
    EXPECT_EQ(back->cpu_newer, 1);
    IDirectDrawSurface* sprite = make(VekDd_OffscreenDesc(4, 4));
    VekDd_Fill(sprite, kBlue);
    ASSERT_EQ(back->lpVtbl->BltFast(back, 300, 300, sprite, nullptr, 0), DD_OK);
    std::vector<uint16_t> t = target_pixels(back->draw_target);
    EXPECT_EQ(t[5 * 640 + 5], kGreen) << "the locked-in pixel survived the composition";
    EXPECT_EQ(t[300 * 640 + 300], kBlue);
}

// Flips twice with a different colour each time and follows the two target pointers: a flip
// exchanges draw_target and shown_target, so after two flips each is back in its first role.
TEST_F(DDrawGpu, TwoFlipsAlternateTheTargetsAndShowTheFrameJustDrawn)
{
    NimbraRenderTarget* t0 = back->draw_target;
    NimbraRenderTarget* t1 = back->shown_target;
    ASSERT_EQ(fill(back, nullptr, kRed), DD_OK);
    ASSERT_EQ(primary->lpVtbl->Flip(primary, nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(back->shown_target, t0);
    EXPECT_EQ(back->draw_target, t1);
    // The exchange puts another texture behind draw_target, so the flag is set although nothing
    // was drawn after the fill.
    EXPECT_EQ(back->gpu_newer, 1);
    // Word 1000 is pixel (360, 1); after a whole-surface fill one pixel is enough to tell the
    // frames apart.
    EXPECT_EQ(target_pixels(back->shown_target)[1000], kRed);
    EXPECT_EQ(state().serial, 1u);
    EXPECT_EQ(notices, 1);

    ASSERT_EQ(fill(back, nullptr, kBlue), DD_OK);
    ASSERT_EQ(primary->lpVtbl->Flip(primary, nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(back->shown_target, t1);
    EXPECT_EQ(back->draw_target, t0);
    EXPECT_EQ(target_pixels(back->shown_target)[1000], kBlue);
    EXPECT_EQ(state().serial, 2u);

    // EndFrame shows the shown target, every display frame.
    for (int frame = 0; frame < 2; ++frame) {
        // Cleared on each pass so that the count of 1 belongs to a single EndFrame. Showing the
        // same frame again submits work but leaves the serial at 2, because no new frame was
        // presented.
        Nimbra_ClearRenderSubmissions();
        NimbraDx5_EndFrame();
        EXPECT_EQ(Nimbra_RenderSubmissionCount(), 1u);
    }
    EXPECT_EQ(state().serial, 2u);

    // A colour fill of the primary clears the shown target.
    ASSERT_EQ(fill(primary, nullptr, kGreen), DD_OK);
    // The primary has no pixels of its own, so the fill lands in the target on show.
    EXPECT_EQ(target_pixels(back->shown_target)[1000], kGreen);
}

// A blit to the primary also counts as a presentation and raises the serial, but it copies:
// draw_target keeps its pointer, so drawing can go on over the same picture.
TEST_F(DDrawGpu, ABlitOntoThePrimaryCopiesTheDrawTargetToTheShownOne)
{
    ASSERT_EQ(fill(back, nullptr, kGreen), DD_OK);
    NimbraRenderTarget* draw = back->draw_target;
    ASSERT_EQ(primary->lpVtbl->Blt(primary, nullptr, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(back->draw_target, draw) << "no exchange";
    EXPECT_EQ(target_pixels(back->shown_target)[640 * 240 + 320], kGreen);
    EXPECT_EQ(state().serial, 1u);
    EXPECT_EQ(state().last_presented, back);
}

// Follows one flip made while rendering is suppressed: it is held as pending, the first EndFrame
// after resuming carries it out, and the next EndFrame must not repeat it.
TEST_F(DDrawGpu, ASuppressedFlipKeepsTheSerialUntilTheFirstEndFrameAfterResuming)
{
    NimbraRenderTarget* t0 = back->draw_target;
    NimbraDx5_SetClassicFlightRenderingSuppressed(1);
    // Switched off, fills and blits stay on the CPU.
    ASSERT_EQ(fill(back, nullptr, kRed), DD_OK);
    // The same fill left this flag at 0 with rendering on. Here the target has not seen the red,
    // so the CPU side is ahead and must be uploaded before the target is shown.
    EXPECT_EQ(back->cpu_newer, 1);
    IDirectDrawSurface* sprite = make(VekDd_OffscreenDesc(4, 4));
    VekDd_Fill(sprite, kBlue);
    ASSERT_EQ(back->lpVtbl->BltFast(back, 8, 8, sprite, nullptr, 0), DD_OK);
    EXPECT_EQ(VekDd_Pixel(back, 9, 9), kBlue);

    ASSERT_EQ(primary->lpVtbl->Flip(primary, nullptr, DDFLIP_WAIT), DD_OK);
    NimbraDx5State st = state();
    // The flip is accepted but only recorded: the serial stays at 0 and the targets keep their
    // places until the pending work is done.
    EXPECT_EQ(st.serial, 0u);
    EXPECT_EQ(st.pending, 1);
    EXPECT_EQ(st.pending_kind, 1);
    EXPECT_EQ(notices, 1) << "notified at the flip";
    EXPECT_EQ(back->draw_target, t0) << "nothing exchanged yet";
    Nimbra_ClearRenderSubmissions();
    NimbraDx5_EndFrame();
    // An EndFrame during suppression submits nothing and leaves the pending flip alone.
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 0u);
    EXPECT_EQ(state().serial, 0u);

    NimbraDx5_SetClassicFlightRenderingSuppressed(0);
    Nimbra_ClearRenderSubmissions();
    NimbraDx5_EndFrame();
    EXPECT_EQ(state().serial, 1u);
    EXPECT_EQ(state().pending, 0);
    EXPECT_EQ(notices, 1) << "no second notification";
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 1u);
    // The held flip now exchanges the targets, so the one that was being drawn to is on show. The
    // blue sprite pixel and the red fill, both made on the CPU, must be in it.
    EXPECT_EQ(back->shown_target, t0);
    std::vector<uint16_t> shown = target_pixels(back->shown_target);
    EXPECT_EQ(shown[9 * 640 + 9], kBlue) << "the CPU changes were written back before the swap";
    EXPECT_EQ(shown[100 * 640 + 100], kRed);
    Nimbra_ClearRenderSubmissions();
    NimbraDx5_EndFrame();
    // The pending flip is used up: this EndFrame shows the same frame again without raising the
    // serial.
    EXPECT_EQ(state().serial, 1u);
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 1u);
}

// Commits a rectangle of a Z-buffer to the render target it is attached to, checks how the values
// are packed, then tries rectangles that must be refused.
TEST_F(DDrawGpu, DepthRectanglesAreStagedAndOnePixelTooWideIsFatal)
{
    IDirectDrawSurface* z = make(VekDd_ZBufferDesc());
    ASSERT_EQ(back->lpVtbl->AddAttachedSurface(back, z), DD_OK);
    // Each value encodes its position as y * 640 + x, so a wrong row or column shows up at once.
    // The rows checked below stay under 65536, for example 22 * 640 + 639 = 14719, so the mask
    // does not alter them. Columns left of 600 are not needed.
    for (int y = 0; y < 480; y += 1)
        for (int x = 600; x < 640; ++x) VekDd_SetPixel(z, x, y, (uint32_t)(y * 640 + x) & 0xFFFF);
    // Given as x, y, width and height, unlike RECT. 610 + 30 = 640 touches the right edge exactly,
    // which is still allowed.
    NimbraRectI rect = {610, 20, 30, 3};
    ASSERT_EQ(NimbraDx5_CommitDepthSurfaceRect(z, &rect), DD_OK);
    EXPECT_EQ(back->depth_upload_pending, 1);
    EXPECT_EQ(back->depth_rect.x, 610);
    EXPECT_EQ(back->depth_rect.h, 3);
    ASSERT_GE(back->depth_staging_capacity, 30u * 3u * 2u);
    const auto* staged = (const uint16_t*)back->depth_staging;
    // The staged copy holds just the rectangle: 30 words per row, so word 29 ends the first row,
    // word 30 starts row 21 and word 89 is the last of 3 * 30.
    EXPECT_EQ(staged[0], (uint16_t)(20 * 640 + 610));
    EXPECT_EQ(staged[29], (uint16_t)(20 * 640 + 639));
    EXPECT_EQ(staged[30], (uint16_t)(21 * 640 + 610)) << "rows packed width x 2 bytes apart";
    EXPECT_EQ(staged[89], (uint16_t)(22 * 640 + 639));

    // A depth fill drops the staged values.
    DDBLTFX fx = {};
    fx.dwFillDepth = 0xFFFF;
    ASSERT_EQ(z->lpVtbl->Blt(z, nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, &fx), DD_OK);
    EXPECT_EQ(back->depth_upload_pending, 0);
    // A clear of the whole buffer takes the place of the upload; keeping both would put old depths
    // over the cleared ones.
    EXPECT_EQ(back->depth_clear_pending, 1);

    struct Case {
        const char* name;
        NimbraRectI rect;
    } bad[] = {
        {"one pixel too wide", {611, 20, 30, 3}},
        {"one row too low", {0, 478, 4, 3}},
        {"negative", {-1, 0, 4, 4}},
        {"empty", {0, 0, 0, 4}},
    };
    for (const Case& c : bad) {
        // The fatal flag and the recorded boxes outlast a call, so they are cleared for each case;
        // otherwise the first failure would let the later ones pass. The pending flag is zeroed
        // too, to show that a refused commit stages nothing.
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
        back->depth_upload_pending = 0;
        EXPECT_EQ(NimbraDx5_CommitDepthSurfaceRect(z, &c.rect), E_FAIL) << c.name;
        EXPECT_TRUE(Nimbra_FatalErrorRequested()) << c.name;
        ASSERT_EQ(VekTest_Boxes().size(), 1u) << c.name;
        EXPECT_NE(VekTest_Boxes()[0].text.find("DirectDraw depth-surface rectangle commit"), std::string::npos);
        EXPECT_EQ(back->depth_upload_pending, 0) << c.name << ": nothing staged";
    }
    // A Z-buffer attached to nothing cannot commit.
    Nimbra_ResetQuitFlags();
    // The rectangle is the valid one from above, so the missing render target is the sole reason
    // for the refusal.
    IDirectDrawSurface* loose = make(VekDd_ZBufferDesc());
    EXPECT_EQ(NimbraDx5_CommitDepthSurfaceRect(loose, &rect), E_FAIL);
    EXPECT_TRUE(Nimbra_FatalErrorRequested());
}

// --- Textures --------------------------------------------------------------------------------

// One mip level of a texture as RGBA bytes, copied into a render target and read back.

std::vector<int> texel(const std::vector<uint8_t>& rgba, int32_t width, int32_t x, int32_t y)
{
    // Four bytes per texel with rows packed to the width: in a 64-wide level, texel (3, 2) starts
    // at byte (2 * 64 + 3) * 4 = 524. The result is widened to int so that it compares with plain
    // lists of numbers.
    const uint8_t* t = &rgba[((size_t)y * (size_t)width + (size_t)x) * 4u];
    return {t[0], t[1], t[2], t[3]};
}

// Records the textures passed to the destroy hook. The list is static because the hook is a plain
// function without context, so a test clears it before each step it watches. The pointers are for
// comparison only, since what they named is being destroyed.
struct DestroyWatch {
    static inline std::vector<const NimbraTexture*> destroyed;
    static void hook(const NimbraTexture* t) { destroyed.push_back(t); }
};

// Follows a texture from loading through handles, replacement by another size and release,
// checking that the device's table names the current GPU texture throughout.
TEST_F(DDrawGpu, TexturesLoadTheirLevelsAndGoWithTheirObject)
{
    IDirectDrawSurface* surface = make(VekDd_TextureDesc(64, 64, VekDd_Format565(), 4));
    const uint16_t colours[4] = {kGreen, kRed, kWhite, kWhite};
    int level_index = 0;
    // A mip chain is linked through next, largest level first. Giving levels 0, 1 and 2 different
    // colours shows whether a level was loaded from the wrong surface.
    for (IDirectDrawSurface* level = surface; level; level = level->next) VekDd_Fill(level, colours[level_index++]);
    DDCOLORKEY key = {kBlue, kBlue};
    surface->lpVtbl->SetColorKey(surface, DDCKEY_SRCBLT, &key);
    VekDd_SetPixel(surface, 3, 2, kBlue);
    void* out = nullptr;
    ASSERT_EQ(surface->lpVtbl->QueryInterface(surface, &IID_IDirect3DTexture, &out), DD_OK);
    auto* texture = static_cast<IDirect3DTexture*>(out);

    EXPECT_EQ(texture->lpVtbl->GetHandle(texture, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(texture->lpVtbl->Load(texture, nullptr), E_INVALIDARG);
    // Source and destination may be the same object, which loads a texture from its own surface.
    ASSERT_EQ(texture->lpVtbl->Load(texture, texture), DD_OK) << Nimbra_RenderLastError();
    ASSERT_NE(texture->gpu_texture, nullptr);
    EXPECT_EQ(Nimbra_TextureGetWidth(texture->gpu_texture), 64);
    EXPECT_EQ(Nimbra_TextureGetMipCount(texture->gpu_texture), 4u);
    EXPECT_EQ(Nimbra_TextureGetFormat(texture->gpu_texture), (uint32_t)NIMBRA_TEXTURE_FORMAT_RGBA8);
    std::vector<uint8_t> level0 = VekDd_TextureLevel(texture->gpu_texture, 0, 64, 64);
    EXPECT_EQ(texel(level0, 64, 0, 0), (std::vector<int>{0, 255, 0, 255}));
    // The keyed texel keeps its blue and gets alpha 0, while the others have alpha 255.
    EXPECT_EQ(texel(level0, 64, 3, 2), (std::vector<int>{0, 0, 255, 0})) << "the colour key is transparent";
    EXPECT_EQ(texel(level0, 64, 63, 63), (std::vector<int>{0, 255, 0, 255}));
    std::vector<uint8_t> level1 = VekDd_TextureLevel(texture->gpu_texture, 1, 32, 32);
    EXPECT_EQ(texel(level1, 32, 31, 31), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(texel(VekDd_TextureLevel(texture->gpu_texture, 3, 8, 8), 8, 7, 7),
              (std::vector<int>{255, 255, 255, 255}));

    uint32_t h1 = 0, h2 = 0;
    // Each GetHandle call adds a new table entry, even for the same texture and device. Entry 0
    // stays null, so handles start at 1 and two of them make a count of 3.
    ASSERT_EQ(texture->lpVtbl->GetHandle(texture, device, &h1), DD_OK);
    ASSERT_EQ(texture->lpVtbl->GetHandle(texture, device, &h2), DD_OK);
    EXPECT_EQ(h1, 1u);
    EXPECT_EQ(h2, 2u);
    ASSERT_EQ(device->texture_count, 3u);
    EXPECT_EQ(device->textures[0], nullptr);
    EXPECT_EQ(device->textures[1], texture->gpu_texture);
    EXPECT_EQ(device->textures[2], texture->gpu_texture);

    // A later source of another size gets a texture of its own, in every entry.
    IDirectDrawSurface* small = make(VekDd_TextureDesc(32, 16, VekDd_Format4444(), 2));
    ASSERT_EQ(small->lpVtbl->QueryInterface(small, &IID_IDirect3DTexture, &out), DD_OK);
    auto* source = static_cast<IDirect3DTexture*>(out);
    DestroyWatch::destroyed.clear();
    // Installed after the list is cleared, so the list holds just what the next Load destroys. The
    // old texture must appear once, although two table entries named it.
    Nimbra_SetTextureDestroyHook(DestroyWatch::hook);
    NimbraTexture* old = texture->gpu_texture;
    ASSERT_EQ(texture->lpVtbl->Load(texture, source), DD_OK);
    EXPECT_NE(texture->gpu_texture, old);
    EXPECT_EQ(Nimbra_TextureGetWidth(texture->gpu_texture), 32);
    EXPECT_EQ(Nimbra_TextureGetMipCount(texture->gpu_texture), 2u);
    EXPECT_EQ(device->textures[1], texture->gpu_texture);
    EXPECT_EQ(device->textures[2], texture->gpu_texture);
    EXPECT_EQ(DestroyWatch::destroyed, (std::vector<const NimbraTexture*>{old}));
    // The same size again reuses it.
    NimbraTexture* current = texture->gpu_texture;
    // Size and level count match, so the GPU texture is filled again in place and the table
    // entries stay valid.
    ASSERT_EQ(texture->lpVtbl->Load(texture, source), DD_OK);
    EXPECT_EQ(texture->gpu_texture, current);

    // Releasing the object destroys its GPU texture and empties its entries; handles
    // still count up.
    DestroyWatch::destroyed.clear();
    EXPECT_EQ(texture->lpVtbl->Release(texture), 0u);
    EXPECT_EQ(DestroyWatch::destroyed, (std::vector<const NimbraTexture*>{current}));
    EXPECT_EQ(device->textures[1], nullptr);
    EXPECT_EQ(device->textures[2], nullptr);
    uint32_t h3 = 0;
    ASSERT_EQ(source->lpVtbl->GetHandle(source, device, &h3), DD_OK);
    // Entries 1 and 2 are empty now but are not handed out again, so an old handle cannot come to
    // name another texture.
    EXPECT_EQ(h3, 3u);
    // The hook is global and is removed here so that it does not keep recording in later tests.
    Nimbra_SetTextureDestroyHook(nullptr);
    source->lpVtbl->Release(source);
    EXPECT_EQ(D3DCompat_LiveTextureCount(), 0u);
}

// Covers a source without a format of its own, a chain longer than its size allows, and a device
// that is released before its texture.
TEST_F(DDrawGpu, TextureLoadsNeedAnExplicitFormatAndStopAtAFullMipChain)
{
    IDirectDrawSurface* plain = make(VekDd_OffscreenDesc(8, 8));
    IDirectDrawSurface* narrow = make(VekDd_TextureDesc(4, 1, VekDd_Format1555(), 4));
    void* out = nullptr;
    ASSERT_EQ(plain->lpVtbl->QueryInterface(plain, &IID_IDirect3DTexture, &out), DD_OK);
    auto* from_plain = static_cast<IDirect3DTexture*>(out);
    ASSERT_EQ(narrow->lpVtbl->QueryInterface(narrow, &IID_IDirect3DTexture, &out), DD_OK);
    auto* texture = static_cast<IDirect3DTexture*>(out);
    // The offscreen surface was made without a pixel format and takes the display's, which Load
    // does not accept. The destination is left without a GPU texture.
    EXPECT_EQ(texture->lpVtbl->Load(texture, from_plain), E_INVALIDARG);
    EXPECT_EQ(texture->gpu_texture, nullptr);
    // 4x1, 2x1, 1x1, 1x1: a 4x1 texture holds three levels.
    ASSERT_EQ(texture->lpVtbl->Load(texture, texture), DD_OK) << Nimbra_RenderLastError();
    EXPECT_EQ(Nimbra_TextureGetMipCount(texture->gpu_texture), 3u);
    // Loaded before the handle: the handle's entry names it at once.
    uint32_t handle = 0;
    ASSERT_EQ(texture->lpVtbl->GetHandle(texture, device, &handle), DD_OK);
    EXPECT_EQ(device->textures[handle], texture->gpu_texture);
    // A released device leaves its textures unlinked.
    device->lpVtbl->Release(device);
    device = nullptr;
    // The device clears its textures' links as it goes, so the later Release of the texture does
    // not reach into a device that is gone.
    EXPECT_EQ(texture->device, nullptr);
    EXPECT_EQ(texture->handle, 0u);
    texture->lpVtbl->Release(texture);
    from_plain->lpVtbl->Release(from_plain);
}

// Checks the bookkeeping of an execute buffer: its memory, the stored offsets and counts, and the
// refused null arguments. No instructions are run.
TEST_F(DDrawGpu, ExecuteBuffersHoldTheirMemoryAndExecuteData)
{
    D3DEXECUTEBUFFERDESC desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwBufferSize = 4096;
    IDirect3DExecuteBuffer* buffer = nullptr;
    EXPECT_EQ(device->lpVtbl->CreateExecuteBuffer(device, nullptr, &buffer, nullptr), E_INVALIDARG);
    EXPECT_EQ(device->lpVtbl->CreateExecuteBuffer(device, &desc, nullptr, nullptr), E_INVALIDARG);
    ASSERT_EQ(device->lpVtbl->CreateExecuteBuffer(device, &desc, &buffer, nullptr), DD_OK);
    D3DEXECUTEBUFFERDESC locked = {};
    EXPECT_EQ(buffer->lpVtbl->Lock(buffer, nullptr), E_INVALIDARG);
    ASSERT_EQ(buffer->lpVtbl->Lock(buffer, &locked), DD_OK);
    ASSERT_NE(locked.lpData, nullptr);
    // The lock reports the size given at creation, and the write to byte 4095 below touches the
    // last byte of it.
    EXPECT_EQ(locked.dwBufferSize, 4096u);
    ((uint8_t*)locked.lpData)[4095] = 1;
    EXPECT_EQ(buffer->lpVtbl->Unlock(buffer), DD_OK);
    D3DEXECUTEDATA data = {};
    data.dwSize = sizeof(data);
    data.dwVertexOffset = 0;
    data.dwVertexCount = 3;
    data.dwInstructionOffset = 96;
    data.dwInstructionLength = 40;
    EXPECT_EQ(buffer->lpVtbl->SetExecuteData(buffer, nullptr), E_INVALIDARG);
    ASSERT_EQ(buffer->lpVtbl->SetExecuteData(buffer, &data), DD_OK);
    // SetExecuteData copies the fields into the buffer object, so they can be read there without
    // the caller's structure.
    EXPECT_EQ(buffer->vertex_count, 3u);
    EXPECT_EQ(buffer->instruction_offset, 96u);
    EXPECT_EQ(buffer->instruction_length, 40u);
    EXPECT_EQ(buffer->lpVtbl->Release(buffer), 0u);
    // A buffer of no bytes has no memory.
    desc.dwBufferSize = 0;
    ASSERT_EQ(device->lpVtbl->CreateExecuteBuffer(device, &desc, &buffer, nullptr), DD_OK);
    // A size of 0 is accepted: creation succeeds and the object simply holds no memory, so code
    // reading it must allow for null.
    EXPECT_EQ(buffer->memory, nullptr);
    buffer->lpVtbl->Release(buffer);
    EXPECT_EQ(device->lpVtbl->GetCaps(device, nullptr, nullptr), DD_OK);
}

} // namespace
