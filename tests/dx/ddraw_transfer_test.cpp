// Blt, BltFast and Flip between software surfaces, and the retained presentation
// that NimbraDx5_EndFrame submits every display frame (no GPU needed: the layers
// are only queued).
#include "dx/ddraw_transfer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/nimbra_log.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_surface.h"
#include "support/test_hooks.h"
#include "dx/ddraw_objects.h"
#include "dx/nimbra_dx5.h"
#include "dx/support/ddraw_builders.h"

namespace {

// Collects what the present callback reports. The fixture passes a pointer to its own instance as
// the callback context, so each test starts with an empty list.
struct Notices {
    std::vector<std::pair<int32_t, int32_t>> sizes;
};

// The cast is valid because SetUp puts the address of a Notices in the same config as this
// function. Changing one means changing the other.
void notify(void* context, int32_t width, int32_t height)
{
    static_cast<Notices*>(context)->sizes.emplace_back(width, height);
}

// The classic 4:3 area of a 1440 x 1080 picture.
void classic_rect(int32_t out[4], void*, int32_t, int32_t)
{
    // The order is x, y, width, height. The incoming size is ignored, so a result of 180 and 1080
    // shows that the callback was used and not the plain picture size.
    out[0] = 180;
    out[1] = 0;
    out[2] = 1080;
    out[3] = 1080;
}

// The display object is created by a member initialiser, so it exists before SetUp configures the
// callbacks. Surfaces obtained through make() are released by TearDown, which then checks that
// none is left alive.
class DDrawTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        NimbraDx5Config config = {&notices, classic_rect, notify};
        NimbraDx5_Configure(&config);
        Nimbra_ClearRenderSubmissions();
    }
    // Order matters here: surfaces go first, then the display object, and the live count is read
    // before the shutdown. The quit flags and message boxes are global, so the fatal-error test
    // would leak into later tests without the last resets.
    void TearDown() override
    {
        // Back buffers are not in this list. Releasing the primary has to take its chain along, or
        // the live count below is not zero.
        for (IDirectDrawSurface* s : surfaces) s->lpVtbl->Release(s);
        if (dd) dd->lpVtbl->Release(dd);
        EXPECT_EQ(DDSurface_LiveCount(), 0u);
        NimbraDx5_Shutdown();
        Nimbra_ClearRenderSubmissions();
        Nimbra_ResetQuitFlags();
        VekTest_ClearBoxes();
    }
    // Registers the surface for release in TearDown. A test that releases one itself must first
    // remove it from the list. A null result is reported but not stored, so TearDown can call
    // through each entry.
    IDirectDrawSurface* make(const DDSURFACEDESC& desc)
    {
        IDirectDrawSurface* s = VekDd_Surface(dd, desc);
        EXPECT_NE(s, nullptr);
        if (s) surfaces.push_back(s);
        return s;
    }
    NimbraDx5State state(void)
    {
        NimbraDx5State st = {};
        NimbraDx5_GetState(&st);
        return st;
    }
    // Layers queued by one EndFrame.
    uint32_t end_frame(void)
    {
        // Emptying the queue first makes the returned count belong to this one EndFrame, without
        // layers from earlier calls.
        Nimbra_ClearRenderSubmissions();
        NimbraDx5_EndFrame();
        return Nimbra_RenderSubmissionCount();
    }
    IDirectDraw* dd = VekDd_Create(640, 480, 16);
    std::vector<IDirectDrawSurface*> surfaces;
    Notices notices;
};

DDBLTFX fx_fill(uint32_t colour)
{
    DDBLTFX fx = {};
    fx.dwSize = sizeof(DDBLTFX);
    fx.dwFillColor = colour;
    return fx;
}

DDBLTFX fx_rop(uint32_t rop)
{
    DDBLTFX fx = {};
    fx.dwSize = sizeof(DDBLTFX);
    fx.dwROP = rop;
    return fx;
}

// --- Blt ------------------------------------------------------------------------------------

TEST_F(DDrawTransfer, RasterOperationsOtherThanSourceCopyFail)
{
    // The two fill values differ, so a destination pixel tells whether a call wrote anything.
    IDirectDrawSurface* src = make(VekDd_OffscreenDesc(4, 4));
    IDirectDrawSurface* dst = make(VekDd_OffscreenDesc(4, 4));
    VekDd_Fill(src, 0x1234);
    VekDd_Fill(dst, 0x0101);
    DDBLTFX copy = fx_rop(SRCCOPY), other = fx_rop(0xEE0086);
    EXPECT_EQ(dst->lpVtbl->Blt(dst, nullptr, src, nullptr, DDBLT_ROP | DDBLT_WAIT, &other), E_FAIL);
    // With DDBLT_ROP set, a null DDBLTFX leaves no operation to read and the call fails, unlike a
    // colour fill, which accepts null.
    EXPECT_EQ(dst->lpVtbl->Blt(dst, nullptr, src, nullptr, DDBLT_ROP, nullptr), E_FAIL);
    // Checked after both failures and before the valid copy, so it covers the two rejected calls
    // together.
    EXPECT_EQ(VekDd_Pixel(dst, 1, 1), 0x0101u);
    EXPECT_EQ(dst->lpVtbl->Blt(dst, nullptr, src, nullptr, DDBLT_ROP | DDBLT_WAIT, &copy), DD_OK);
    EXPECT_EQ(VekDd_Pixel(dst, 3, 3), 0x1234u);
    EXPECT_EQ(dst->lpVtbl->Blt(dst, nullptr, nullptr, nullptr, DDBLT_WAIT, nullptr), E_INVALIDARG) << "a copy needs a source";
}

TEST_F(DDrawTransfer, ColourFillsTakeTheClippedRectangleOrTheWholeSurface)
{
    IDirectDrawSurface* s = make(VekDd_OffscreenDesc(8, 6));
    // Right and bottom are exclusive: {2, 1, 5, 4} fills x 2 to 4 and y 1 to 3, so (4, 3) changes
    // while (5, 1) and (2, 4) stay. On this 8 x 6 surface {6, 4, 20, 20} is cut to {6, 4, 8, 6}. A
    // rectangle wholly outside still returns DD_OK and writes nothing.
    struct Case {
        const char* name;
        bool has_rect;
        RECT rect;
        std::vector<std::pair<int32_t, int32_t>> filled, kept;
    } cases[] = {
        {"whole", false, {}, {{0, 0}, {7, 5}}, {}},
        {"rectangle", true, {2, 1, 5, 4}, {{2, 1}, {4, 3}}, {{1, 1}, {5, 1}, {2, 0}, {2, 4}}},
        {"past the edge", true, {6, 4, 20, 20}, {{6, 4}, {7, 5}}, {{5, 5}, {7, 3}}},
        {"outside", true, {9, 0, 12, 3}, {}, {{7, 0}, {0, 0}}},
    };
    for (const Case& c : cases) {
        // Refilled for each case so that pixels written by the previous one cannot satisfy the
        // checks.
        VekDd_Fill(s, 0x1111);
        DDBLTFX fx = fx_fill(0xF800);
        EXPECT_EQ(s->lpVtbl->Blt(s, c.has_rect ? &c.rect : nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT,
                                 &fx),
                  DD_OK)
            << c.name;
        for (auto [x, y] : c.filled) EXPECT_EQ(VekDd_Pixel(s, x, y), 0xF800u) << c.name << " " << x << "," << y;
        for (auto [x, y] : c.kept) EXPECT_EQ(VekDd_Pixel(s, x, y), 0x1111u) << c.name << " " << x << "," << y;
    }
    // Without a DDBLTFX the fill colour is 0.
    EXPECT_EQ(s->lpVtbl->Blt(s, nullptr, nullptr, nullptr, DDBLT_COLORFILL, nullptr), DD_OK);
    // The last case left the surface at 0x1111, so a zero here must come from this fill.
    EXPECT_EQ(VekDd_Pixel(s, 3, 3), 0u);
}

TEST_F(DDrawTransfer, CopiesGoToTheCornerClippedAndKeyedOnlyWhenAsked)
{
    IDirectDrawSurface* src = make(VekDd_OffscreenDesc(4, 4));
    IDirectDrawSurface* dst = make(VekDd_OffscreenDesc(8, 8));
    VekDd_Fill(src, 0x07E0);
    VekDd_SetPixel(src, 1, 1, 0); // the key value of every new surface
    // The destination rectangle gives just the top left corner; the size comes from the source.
    // With {2, 3, 8, 8} the 4 x 4 source covers x 2 to 5 and y 3 to 6, so (6, 7) keeps its old
    // value. With {5, 0, 6, 1} and a source two pixels wide, (6, 0) is written although it lies
    // beyond the rectangle. The destination is clipped, but a source rectangle that leaves the
    // surface or is empty fails without writing.
    struct Case {
        const char* name;
        uint32_t flags;
        bool has_dest;
        RECT dest;
        bool has_src;
        RECT src;
        HRESULT result;
        std::vector<std::tuple<int32_t, int32_t, uint32_t>> expect;
    } cases[] = {
        {"whole at 0,0", 0, false, {}, false, {}, DD_OK, {{0, 0, 0x07E0}, {1, 1, 0}, {3, 3, 0x07E0}, {4, 4, 0xAAAA}}},
        {"keyed", DDBLT_KEYSRC, false, {}, false, {}, DD_OK, {{0, 0, 0x07E0}, {1, 1, 0xAAAA}}},
        {"no stretching", 0, true, {2, 3, 8, 8}, false, {}, DD_OK,
         {{2, 3, 0x07E0}, {5, 6, 0x07E0}, {6, 7, 0xAAAA}, {1, 3, 0xAAAA}}},
        {"clipped by the destination", 0, true, {6, 6, 8, 8}, false, {}, DD_OK,
         {{6, 6, 0x07E0}, {7, 7, 0}, {6, 7, 0x07E0}, {5, 5, 0xAAAA}}},
        {"source rectangle", 0, true, {5, 0, 6, 1}, true, {1, 1, 3, 2}, DD_OK,
         {{5, 0, 0}, {6, 0, 0x07E0}, {7, 0, 0xAAAA}, {5, 1, 0xAAAA}}},
        {"source rectangle past the source", 0, false, {}, true, {2, 2, 5, 4}, E_INVALIDARG, {{0, 0, 0xAAAA}}},
        {"empty source rectangle", 0, false, {}, true, {2, 2, 2, 4}, E_INVALIDARG, {{0, 0, 0xAAAA}}},
        {"negative source rectangle", 0, false, {}, true, {-1, 0, 2, 2}, E_INVALIDARG, {{0, 0, 0xAAAA}}},
    };
    for (const Case& c : cases) {
        VekDd_Fill(dst, 0xAAAA);
        EXPECT_EQ(dst->lpVtbl->Blt(dst, c.has_dest ? &c.dest : nullptr, src, c.has_src ? &c.src : nullptr,
                                   c.flags | DDBLT_WAIT, nullptr),
                  c.result)
            << c.name;
        for (auto [x, y, v] : c.expect) EXPECT_EQ(VekDd_Pixel(dst, x, y), v) << c.name << " " << x << "," << y;
    }
}

TEST_F(DDrawTransfer, BltFastReadsOnlyTheSourceKeyFlag)
{
    IDirectDrawSurface* src = make(VekDd_OffscreenDesc(2, 2));
    IDirectDrawSurface* dst = make(VekDd_OffscreenDesc(4, 4));
    VekDd_Fill(src, 0x001F);
    VekDd_SetPixel(src, 0, 0, 0xF81F);
    // Low and high are equal, so the key matches this single colour, which was put at (0, 0) of
    // the source.
    DDCOLORKEY key = {0xF81F, 0xF81F};
    src->lpVtbl->SetColorKey(src, DDCKEY_SRCBLT, &key);
    VekDd_Fill(dst, 0x5555);
    ASSERT_EQ(dst->lpVtbl->BltFast(dst, 2, 2, src, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT), DD_OK);
    // Source (0, 0) lands here and is skipped as the key; source (1, 1) lands on (3, 3) and is
    // copied.
    EXPECT_EQ(VekDd_Pixel(dst, 2, 2), 0x5555u);
    EXPECT_EQ(VekDd_Pixel(dst, 3, 3), 0x001Fu);
    // The key is still set on the source, but without the flag its pixel is copied like the
    // others.
    ASSERT_EQ(dst->lpVtbl->BltFast(dst, 0, 0, src, nullptr, DDBLTFAST_WAIT), DD_OK);
    EXPECT_EQ(VekDd_Pixel(dst, 0, 0), 0xF81Fu);
    // The right edge 3 exceeds the source width of 2, which is rejected and not clipped.
    RECT outside = {1, 1, 3, 2};
    EXPECT_EQ(dst->lpVtbl->BltFast(dst, 0, 0, src, &outside, 0), E_INVALIDARG);
    EXPECT_EQ(dst->lpVtbl->BltFast(dst, 0, 0, nullptr, nullptr, 0), E_INVALIDARG);
}

TEST_F(DDrawTransfer, DepthFillsWaitOnTheRenderTargetTheZBufferIsAttachedTo)
{
    IDirectDrawSurface* target = make(VekDd_OffscreenDesc(8, 8));
    IDirectDrawSurface* z = make(VekDd_ZBufferDesc());
    // The attachment is the link that lets a fill on the Z-buffer reach the target, where the
    // clear is recorded.
    target->lpVtbl->AddAttachedSurface(target, z);
    // Depth is not scaled: 0 gives 0.0, while both 1 and 0xFFFF give 1.0. A missing DDBLTFX counts
    // as depth 0.
    struct Case {
        bool fx;
        uint32_t depth;
        float value;
    } cases[] = {{true, 0xFFFF, 1.0f}, {true, 0, 0.0f}, {true, 1, 1.0f}, {false, 0, 0.0f}};
    for (const Case& c : cases) {
        // Each field is set to something the fill must change; 0.5 is not an expected result in
        // any case, so a stale value would show.
        target->depth_clear_pending = 0;
        target->depth_clear_value = 0.5f;
        target->depth_upload_pending = 1;
        DDBLTFX fx = {};
        fx.dwFillDepth = c.depth;
        EXPECT_EQ(z->lpVtbl->Blt(z, nullptr, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, c.fx ? &fx : nullptr),
                  DD_OK);
        EXPECT_EQ(target->depth_clear_pending, 1) << c.depth;
        EXPECT_EQ(target->depth_clear_value, c.value) << c.depth;
        EXPECT_EQ(target->depth_upload_pending, 0) << "a staged upload is dropped";
    }
    // A Z-buffer on its own has nothing to clear.
    IDirectDrawSurface* alone = make(VekDd_ZBufferDesc());
    DDBLTFX fx = {};
    fx.dwFillDepth = 0xFFFF;
    EXPECT_EQ(alone->lpVtbl->Blt(alone, nullptr, nullptr, nullptr, DDBLT_DEPTHFILL, &fx), DD_OK);
    EXPECT_EQ(alone->depth_clear_pending, 0);
}

// --- Presentation ---------------------------------------------------------------------------

TEST_F(DDrawTransfer, ABlitOntoThePrimaryPresentsTheSourceWhateverTheRectangles)
{
    IDirectDrawSurface* primary = make(VekDd_PrimaryDesc(true, 1));
    IDirectDrawSurface* frame = make(VekDd_OffscreenDesc(640, 480));
    VekDd_Fill(frame, 0x07E0);
    // As a source rectangle this would give E_INVALIDARG on an offscreen destination. On the
    // primary both rectangles are ignored and the whole frame is presented.
    RECT odd = {-50, 3, 9000, 7};
    EXPECT_EQ(primary->lpVtbl->Blt(primary, &odd, frame, &odd, DDBLT_WAIT, nullptr), DD_OK);
    NimbraDx5State st = state();
    EXPECT_EQ(st.serial, 1u);
    // The state keeps the source surface itself as the last presented one, next to a separate
    // retained copy.
    EXPECT_EQ(st.last_presented, frame);
    ASSERT_NE(st.retained, nullptr);
    EXPECT_EQ(NimbraSurface_GetWidth(st.retained), 640);
    EXPECT_EQ(notices.sizes, (std::vector<std::pair<int32_t, int32_t>>{{640, 480}}));
    EXPECT_EQ(primary->lpVtbl->BltFast(primary, 5, 5, frame, &odd, 0), DD_OK);
    EXPECT_EQ(state().serial, 2u);
    // A colour fill with a rectangle on the primary does nothing.
    DDBLTFX fx = fx_fill(0xFFFF);
    RECT r = {0, 0, 4, 4};
    EXPECT_EQ(primary->lpVtbl->Blt(primary, &r, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    // Neither the back buffer nor the serial changes, so the call succeeds without drawing or
    // presenting.
    EXPECT_EQ(VekDd_Pixel(primary->next, 0, 0), 0u);
    EXPECT_EQ(state().serial, 2u);
}

// 320x200 8-bit grey ramp, palette changed, flipped; then a 640x480 16-bit frame.
TEST_F(DDrawTransfer, FlipsRetainTheFrameAndEndFrameSubmitsItEveryFrame)
{
    EXPECT_EQ(end_frame(), 0u) << "nothing presented, nothing submitted";
    // The mode is set before the primary is made because the primary's description carries no
    // size; the 320 x 200 frame follows from the mode.
    dd->lpVtbl->SetDisplayMode(dd, 320, 200, 8, 0, 0);
    IDirectDrawSurface* primary = make(VekDd_PrimaryDesc(true, 2));
    IDirectDrawSurface* back = primary->next;
    std::vector<PALETTEENTRY> grey(256);
    for (int i = 0; i < 256; ++i) grey[i] = PALETTEENTRY{(uint8_t)i, (uint8_t)i, (uint8_t)i, 0};
    IDirectDrawPalette* palette = nullptr;
    ASSERT_EQ(dd->lpVtbl->CreatePalette(dd, DDPCAPS_8BIT | DDPCAPS_ALLOW256, grey.data(), &palette, nullptr), DD_OK);
    ASSERT_EQ(primary->lpVtbl->SetPalette(primary, palette), DD_OK);
    // Maps x 0 to 319 onto indices 0 to 255 with integer division: x = 160 gives 40800 / 319 =
    // 127, and x = 319 gives exactly 255.
    for (int32_t x = 0; x < 320; ++x) VekDd_SetPixel(back, x, 100, (uint32_t)(x * 255 / 319));

    ASSERT_EQ(primary->lpVtbl->Flip(primary, nullptr, DDFLIP_WAIT), DD_OK);
    NimbraDx5State st = state();
    EXPECT_EQ(st.serial, 1u);
    // With a null target, Flip presents the surface after the primary in the chain.
    EXPECT_EQ(st.last_presented, back);
    ASSERT_NE(st.retained, nullptr);
    EXPECT_EQ(NimbraSurface_GetFormat(st.retained), 1u);
    EXPECT_EQ(back->applied_palette, palette) << "the back buffer took the primary's palette";
    NimbraPixelFrame view = {};
    NimbraSurface_GetFrameView(st.retained, &view);
    // Palette entries take four bytes, so entry 200 starts at byte 800. Rows are stepped by the
    // pitch, which need not equal the width.
    EXPECT_EQ(view.palette[200 * 4], 200);
    EXPECT_EQ(view.pixels[100 * view.pitch + 319], 255);

    // The palette changes; the next flip applies it.
    PALETTEENTRY red = {255, 0, 0, 0};
    palette->lpVtbl->SetEntries(palette, 0, 200, 1, &red);
    ASSERT_EQ(primary->lpVtbl->Flip(primary, nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(state().serial, 2u);
    EXPECT_EQ(state().retained, st.retained) << "same size and format: reused";
    NimbraSurface_GetFrameView(st.retained, &view);
    // Byte 801 is the green part of entry 200, which was 200 in the grey ramp and is 0 in the red
    // entry.
    EXPECT_EQ(view.palette[200 * 4 + 1], 0);

    // Every EndFrame submits the retained frame again, at the presentation rectangle.
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(end_frame(), 1u) << frame;
    // Submitting the retained frame is not a new presentation, so the serial stays at the count of
    // flips.
    EXPECT_EQ(state().serial, 2u);

    // A 640x480 16-bit frame: the retained copy is made again, then reused.
    dd->lpVtbl->SetDisplayMode(dd, 640, 480, 16, 0, 0);
    IDirectDrawSurface* big = make(VekDd_OffscreenDesc(640, 480));
    VekDd_Fill(big, 0x001F);
    // An explicit target replaces the back buffer as the surface to present. Its new size and
    // format mean the retained copy cannot be reused.
    ASSERT_EQ(primary->lpVtbl->Flip(primary, big, DDFLIP_WAIT), DD_OK);
    const NimbraSurface* recreated = state().retained;
    EXPECT_EQ(NimbraSurface_GetWidth(recreated), 640);
    EXPECT_EQ(NimbraSurface_GetFormat(recreated), 3u);
    ASSERT_EQ(primary->lpVtbl->Flip(primary, big, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(state().retained, recreated);
    EXPECT_EQ(state().serial, 4u);
    // One notice for each of the four flips; the EndFrame calls in between added none.
    EXPECT_EQ(notices.sizes.size(), 4u);
    EXPECT_EQ(notices.sizes.back(), (std::pair<int32_t, int32_t>{640, 480}));
    EXPECT_EQ(end_frame(), 1u);
    palette->lpVtbl->Release(palette);
}

TEST_F(DDrawTransfer, AnEightBitFrameWithoutAnyPaletteIsFatal)
{
    dd->lpVtbl->SetDisplayMode(dd, 320, 200, 8, 0, 0);
    IDirectDrawSurface* primary = make(VekDd_PrimaryDesc(true, 1));
    // No palette was set on either the primary or its back buffer, so the 8-bit indices have no
    // colours and the flip fails before the serial or last presented surface is updated.
    EXPECT_EQ(primary->lpVtbl->Flip(primary, nullptr, DDFLIP_WAIT), E_FAIL);
    EXPECT_TRUE(Nimbra_FatalErrorRequested());
    ASSERT_EQ(VekTest_Boxes().size(), 1u);
    EXPECT_NE(VekTest_Boxes()[0].text.find("retaining classic software-surface presentation"), std::string::npos);
    EXPECT_EQ(state().serial, 0u);
    EXPECT_EQ(state().last_presented, nullptr);
}

TEST_F(DDrawTransfer, SoftwarePresentsCountWhileSwitchedOffButEndFrameWaits)
{
    IDirectDrawSurface* primary = make(VekDd_PrimaryDesc(true, 1));
    // A nonzero argument comes back as 1, so the 5 is reduced to an on/off state.
    EXPECT_EQ(NimbraDx5_SetClassicFlightRenderingSuppressed(5), 1);
    ASSERT_EQ(primary->lpVtbl->Flip(primary, nullptr, 0), DD_OK);
    EXPECT_EQ(state().serial, 1u);
    EXPECT_EQ(end_frame(), 0u);
    // The preceding end_frame left the queue empty, so the single layer counted next is the forced
    // one.
    NimbraDx5_ForceSubmitRetainedFrame();
    EXPECT_EQ(Nimbra_RenderSubmissionCount(), 1u) << "forced, it submits while switched off";
    EXPECT_EQ(NimbraDx5_SetClassicFlightRenderingSuppressed(0), 0);
    // No flip happened since switching back on; the frame presented during suppression is still
    // there to submit.
    EXPECT_EQ(end_frame(), 1u);

    // The reset forgets the presented surface but keeps the retained copy.
    NimbraDx5_ResetPresentationState();
    EXPECT_EQ(state().serial, 0u);
    EXPECT_EQ(state().last_presented, nullptr);
    EXPECT_NE(state().retained, nullptr);
    // A retained copy alone is not enough for EndFrame: it also needs a remembered presented
    // surface.
    EXPECT_EQ(end_frame(), 0u);
    // Destroying the presented surface forgets it as well.
    ASSERT_EQ(primary->lpVtbl->Flip(primary, nullptr, 0), DD_OK);
    EXPECT_EQ(end_frame(), 1u);
    IDirectDrawSurface* other = make(VekDd_OffscreenDesc(640, 480));
    ASSERT_EQ(primary->lpVtbl->Flip(primary, other, 0), DD_OK);
    // The surface is the last one make() added. It leaves the list before its release here,
    // otherwise TearDown would release it a second time.
    surfaces.pop_back();
    other->lpVtbl->Release(other);
    EXPECT_EQ(state().last_presented, nullptr);
    EXPECT_EQ(end_frame(), 0u);
    // Unlike the reset above, this drops the retained copy too.
    DDShim_ReleasePresentationResources();
    EXPECT_EQ(state().retained, nullptr);
}

TEST_F(DDrawTransfer, ThePresentationRectangleComesFromTheCallback)
{
    NimbraRectI r = NimbraDx5_PresentationRect(320, 200);
    EXPECT_EQ(r.x, 180);
    EXPECT_EQ(r.w, 1080);
    // Removes the callbacks set by SetUp. The rectangle then falls back to the given size at the
    // origin, and a present notice goes nowhere.
    NimbraDx5_Configure(nullptr);
    r = NimbraDx5_PresentationRect(320, 200);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.w, 320);
    EXPECT_EQ(r.h, 200);
    NimbraDx5_NotifyPresent(1, 2);
    EXPECT_TRUE(notices.sizes.empty());
}

} // namespace
