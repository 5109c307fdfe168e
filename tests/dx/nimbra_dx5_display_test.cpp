// The classic frames of the DirectDraw emulation reaching the window: presented by
// flips, retained, and submitted by NimbraDx5_EndFrame in every display frame.
#include "dx/nimbra_dx5.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/nimbra_log.h"
#include "platform/nimbra_platform.h"
#include "platform/nimbra_present.h"
#include "platform/nimbra_render.h"
#include "platform/nimbra_surface.h"
#include "platform/support/gpu_env.h"
#include "platform/support/platform_env.h"
#include "support/test_hooks.h"
#include "dx/d3d_compat.h"
#include "dx/ddraw_objects.h"
#include "dx/support/ddraw_builders.h"
#include "dx/support/shot_pixels.h"

namespace {

// Runs the DirectDraw emulation against a 640x480 render window and judges the result by captured
// pixels. A test draws into a back buffer or an offscreen surface through the COM-style tables,
// flips it, and calls frame(), which submits the retained picture, counts its layers and captures
// the presented image. The frame serial read by serial() tells a newly presented picture from one
// shown again. Surfaces, palettes and the device are kept in the fixture so that TearDown can
// release them before the two shut-downs.
class NimbraDx5Display : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emptied first, so that the check at the end of TearDown concerns the boxes of this test
        // alone.
        VekTest_ClearBoxes();
        NimbraInitDesc desc = VekPlatform_BlackDesc(640, 480);
        ASSERT_EQ(VekPlatform_Init(&desc), 1) << Nimbra_RenderLastError();
        NimbraDx5Config config = {nullptr, VekDx5_WholePicture, nullptr};
        NimbraDx5_Configure(&config);
    }
    // COM objects go first, while the emulation and the renderer still run. The live count is read
    // before NimbraDx5_Shutdown, so a surface that a test leaked shows up here. A back buffer
    // reached through primary->next is not in the list; releasing its primary has to account for
    // it too.
    void TearDown() override
    {
        for (IDirectDrawSurface* s : surfaces) s->lpVtbl->Release(s);
        for (IDirectDrawPalette* p : palettes) p->lpVtbl->Release(p);
        if (device) device->lpVtbl->Release(device);
        if (dd) dd->lpVtbl->Release(dd);
        EXPECT_EQ(DDSurface_LiveCount(), 0u);
        NimbraDx5_Shutdown();
        Nimbra_Shutdown();
        EXPECT_EQ(VekGpu_ValidationReport(), "");
        EXPECT_TRUE(VekTest_Boxes().empty());
    }
    // The fixture owns the returned surface, so tests must not release it. A failure is reported
    // with EXPECT, as ASSERT cannot be used in a function that returns a value; the caller gets
    // null.
    IDirectDrawSurface* make(const DDSURFACEDESC& desc)
    {
        IDirectDrawSurface* s = VekDd_Surface(dd, desc);
        EXPECT_NE(s, nullptr);
        if (s) surfaces.push_back(s);
        return s;
    }
    // One display frame: EndFrame's layers are counted, then presented and captured.
    VekPresentShot frame(uint32_t* layers)
    {
        Nimbra_BeginFrame();
        NimbraDx5_EndFrame();
        *layers = Nimbra_RenderSubmissionCount();
        VekPresentShot shot = VekPlatform_PresentAndCapture();
        EXPECT_EQ(shot.presented, 1) << Nimbra_RenderLastError();
        return shot;
    }
    uint64_t serial(void) { return NimbraDx5_GetClassicFlightFrameSerial(); }
    // Initialised when the fixture is constructed, so the DirectDraw object exists, in 320x200 at
    // 8 bits, before SetUp starts the platform.
    IDirectDraw* dd = VekDd_Create(320, 200, 8);
    IDirect3DDevice* device = nullptr;
    std::vector<IDirectDrawSurface*> surfaces;
    std::vector<IDirectDrawPalette*> palettes;
};

TEST_F(NimbraDx5Display, ClassicFramesAreShownUntilTheNextOneIsPresented)
{
    uint32_t layers = 0;
    VekPresentShot shot = frame(&layers);
    EXPECT_EQ(layers, 0u) << "nothing presented yet";

    // A 320x200 8-bit grey ramp in the top half; index 0 below.
    IDirectDrawSurface* primary = make(VekDd_PrimaryDesc(true, 2));
    IDirectDrawSurface* back = primary->next;
    // The column picks the palette index: x = 0 gives 0, x = 160 gives 127 and x = 319 gives 255.
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 320; ++x) VekDd_SetPixel(back, x, y, (uint32_t)(x * 255 / 319));
    std::vector<PALETTEENTRY> grey(256);
    for (int i = 0; i < 256; ++i) grey[i] = PALETTEENTRY{(uint8_t)i, (uint8_t)i, (uint8_t)i, 0};
    IDirectDrawPalette* palette = nullptr;
    ASSERT_EQ(dd->lpVtbl->CreatePalette(dd, DDPCAPS_8BIT | DDPCAPS_ALLOW256, grey.data(), &palette, nullptr), DD_OK);
    palettes.push_back(palette);
    ASSERT_EQ(primary->lpVtbl->SetPalette(primary, palette), DD_OK);
    // The palette changes before the flip: index 0 becomes blue.
    PALETTEENTRY blue = {0, 0, 255, 0};
    // The palette is already attached to the primary, so the change has to reach the flipped
    // picture without another SetPalette.
    ASSERT_EQ(palette->lpVtbl->SetEntries(palette, 0, 0, 1, &blue), DD_OK);
    ASSERT_EQ(primary->lpVtbl->Flip(primary, nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(serial(), 1u);

    // One flip has to last for several display frames, each submitting one layer.
    for (int i = 0; i < 3; ++i) {
        shot = frame(&layers);
        EXPECT_EQ(layers, 1u) << "display frame " << i;
        ASSERT_EQ(shot.captured, 1);
    }
    EXPECT_EQ(serial(), 1u) << "shown again without being presented again";
    ASSERT_EQ(shot.width, 640u);
    ASSERT_EQ(shot.height, 480u);
    VekGpu_WritePng("dx5_classic_8bit", 640, 480, shot.rgba.data(), 640 * 4);
    // The 320x200 picture fills the window, so window row 400 is source row 166, below the ramp,
    // where index 0 is now blue.
    EXPECT_TRUE(VekRgb_Near(VekShot_Pixel(shot, 10, 400), {0, 0, 255})) << VekRgb_Text(VekShot_Pixel(shot, 10, 400));
    EXPECT_TRUE(VekRgb_Near(VekShot_Pixel(shot, 630, 400), {0, 0, 255}));
    // Window x = 636 is source x = 318, grey 254; x = 320 further down is source x = 160, grey
    // 127. The tolerance of 6 leaves room for scaling.
    EXPECT_TRUE(VekRgb_Near(VekShot_Pixel(shot, 636, 100), {255, 255, 255}, 6))
        << VekRgb_Text(VekShot_Pixel(shot, 636, 100));
    const VekRgb middle = VekShot_Pixel(shot, 320, 100);
    EXPECT_TRUE(VekRgb_Near(middle, {127, 127, 127}, 6)) << VekRgb_Text(middle);
    EXPECT_LT(VekShot_Pixel(shot, 200, 100).r, VekShot_Pixel(shot, 440, 100).r) << "the ramp rises to the right";

    // A 640x480 16-bit frame: red left, green right. The retained copy is made again,
    // then reused.
    ASSERT_EQ(dd->lpVtbl->SetDisplayMode(dd, 640, 480, 16, 0, 0), DD_OK);
    IDirectDrawSurface* big = make(VekDd_OffscreenDesc(640, 480));
    // 0xF800 sets the red bits of a 5-6-5 pixel; 0x07E0 below sets the green ones.
    VekDd_Fill(big, 0xF800);
    DDBLTFX fx = {};
    fx.dwFillColor = 0x07E0;
    RECT right = {320, 0, 640, 480};
    ASSERT_EQ(big->lpVtbl->Blt(big, &right, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    // Naming a surface flips from it instead of the attached back buffer, which still dates from
    // the 8-bit mode.
    ASSERT_EQ(primary->lpVtbl->Flip(primary, big, DDFLIP_WAIT), DD_OK);
    NimbraDx5State st = {};
    NimbraDx5_GetState(&st);
    const NimbraSurface* retained = st.retained;
    EXPECT_EQ(NimbraSurface_GetWidth(retained), 640);
    EXPECT_EQ(NimbraSurface_GetFormat(retained), 3u);
    // Size and format are unchanged, so the same retained surface has to come back, while the
    // serial still rises from 2 to 3.
    ASSERT_EQ(primary->lpVtbl->Flip(primary, big, DDFLIP_WAIT), DD_OK);
    NimbraDx5_GetState(&st);
    EXPECT_EQ(st.retained, retained);
    EXPECT_EQ(serial(), 3u);
    shot = frame(&layers);
    EXPECT_EQ(layers, 1u);
    VekGpu_WritePng("dx5_classic_16bit", 640, 480, shot.rgba.data(), 640 * 4);
    EXPECT_TRUE(VekRgb_Near(VekShot_Pixel(shot, 100, 240), {255, 0, 0})) << VekRgb_Text(VekShot_Pixel(shot, 100, 240));
    // Four pixels either side of the edge at x = 320; the picture is now shown at one to one.
    EXPECT_TRUE(VekRgb_Near(VekShot_Pixel(shot, 316, 240), {255, 0, 0}));
    EXPECT_TRUE(VekRgb_Near(VekShot_Pixel(shot, 324, 240), {0, 255, 0})) << VekRgb_Text(VekShot_Pixel(shot, 324, 240));
    EXPECT_TRUE(VekRgb_Near(VekShot_Pixel(shot, 639, 479), {0, 255, 0}));
}

TEST_F(NimbraDx5Display, ASuppressedDirect3DFlipWaitsForTheFirstEndFrameAfterResuming)
{
    ASSERT_EQ(dd->lpVtbl->SetDisplayMode(dd, 640, 480, 16, 0, 0), DD_OK);
    IDirectDrawSurface* primary = make(VekDd_PrimaryDesc(true, 1));
    IDirectDrawSurface* back = primary->next;
    void* out = nullptr;
    ASSERT_EQ(back->lpVtbl->QueryInterface(back, &IID_IDirect3DHALDevice, &out), DD_OK) << Nimbra_RenderLastError();
    // Handed to the fixture, whose TearDown releases it after the surfaces.
    device = static_cast<IDirect3DDevice*>(out);
    DDBLTFX fx = {};
    fx.dwFillColor = 0x001F;
    ASSERT_EQ(back->lpVtbl->Blt(back, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    ASSERT_EQ(primary->lpVtbl->Flip(primary, nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(serial(), 1u);

    NimbraDx5_SetClassicFlightRenderingSuppressed(1);
    fx.dwFillColor = 0xFFE0; // yellow, on the CPU only while switched off
    ASSERT_EQ(back->lpVtbl->Blt(back, nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
    // The flip still returns DD_OK while suppressed, but the serial stays at 1 and the display
    // frames below carry no layer.
    ASSERT_EQ(primary->lpVtbl->Flip(primary, nullptr, DDFLIP_WAIT), DD_OK);
    uint32_t layers = 0;
    for (int i = 0; i < 2; ++i) {
        frame(&layers);
        EXPECT_EQ(layers, 0u);
        EXPECT_EQ(serial(), 1u);
    }
    NimbraDx5_SetClassicFlightRenderingSuppressed(0);
    // No flip is made after resuming: this EndFrame itself has to present the waiting yellow
    // picture, which moves the serial to 2.
    VekPresentShot shot = frame(&layers);
    EXPECT_EQ(layers, 1u);
    EXPECT_EQ(serial(), 2u);
    VekGpu_WritePng("dx5_direct3d_resumed", 640, 480, shot.rgba.data(), 640 * 4);
    EXPECT_TRUE(VekRgb_Near(VekShot_Pixel(shot, 320, 240), {255, 255, 0}))
        << VekRgb_Text(VekShot_Pixel(shot, 320, 240));
    // The next frame shows the retained picture again, so the waiting flip has been used up and
    // the serial stays put.
    shot = frame(&layers);
    EXPECT_EQ(layers, 1u);
    EXPECT_EQ(serial(), 2u);
    EXPECT_TRUE(VekRgb_Near(VekShot_Pixel(shot, 5, 5), {255, 255, 0}));
}

} // namespace
