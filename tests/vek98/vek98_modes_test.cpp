// The VEK98 display on the real DirectDraw emulation: the four modes, the mode switch
// with and without "video.cfg", set-up and switch failures, the drawing lock and what
// it publishes, palettes, the picture kept across a loss of focus, the frame copies
// and presentation, the renderer switch (the Direct3D mode on the CPU Vulkan driver)
// and the BMP writer.
#include "vek98/vek98_display.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/flight/vek_flight_switches.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_camera.h"
#include "platform/nimbra_surface.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "ravik/xcursor.h"
#include "ravik/xvesa.h"
#include "services/vek_profile.h"
#include "services/vek_storage.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"
#include "dx/support/ddraw_builders.h"
#include "vek98/support/vek98_fixture.h"
#include "vek98/vek98_flight_surface.h"
#include "vek98/vek98_palette.h"
#include "vek98/vek98_scene.h"

namespace {

// The display without the GPU (modes 19, 257, 273), with the VEK98 installation and
// the user roots as game storage.
class Vek98Modes : public Vek98Fixture {
protected:
    bool uses_gpu() const override { return false; }
    // The base fixture comes up first, then the file system over the temporary folder, then the
    // storage that is given that file system. The three flight flags start at 0, so a drawing lock
    // takes the frontend surface until a test says otherwise.
    void SetUp() override
    {
        Vek98Fixture::SetUp();
        vfs = VekVfs_CreateRoots(tmp);
        ASSERT_NE(vfs, nullptr);
        VekStorageConfig config{};
        config.app_vfs = vfs;
        config.vek98_vfs = vfs; // root 0 stands for the installation
        config.flight_edition = 1;
        config.frontend_edition = 1;
        VekStorage_Init(&config);
        maingameflag = 0;
        replayviewmode = 0;
        reentersimflag = 0;
    }
    // An ASSERT can leave a test body with locks still held, so they are given back before
    // anything is released. The base fixture goes down while the storage still exists, and the
    // file system goes last because the storage was configured with it.
    void TearDown() override
    {
        while (Vek98FlightSurface_GetLockCount() > 0) Vek98FlightSurface_Unlock();
        g_softwareCursorEnabled = 0;
        ravik_video_flags_gbl = 0;
        Vek98Fixture::TearDown();
        VekStorage_Shutdown();
        NimbraVfs_Destroy(vfs);
    }
    // Writes a "video.cfg" of the given length whose bytes count up from 0xA0. Byte 15, the last
    // of a 16-byte GUID, is therefore 0xAF, which lets a test tell that the whole GUID was read.
    void write_video_cfg(size_t bytes)
    {
        std::vector<uint8_t> guid(bytes);
        for (size_t i = 0; i < bytes; ++i) guid[i] = (uint8_t)(0xA0 + i);
        tmp.writeBytes("data/video.cfg", guid);
    }
    // The platform surface behind a DirectDraw surface, used to ask about the real lock. It is
    // borrowed and valid only as long as the DirectDraw surface is.
    NimbraSurface* platform(IDirectDrawSurface* s) { return s->pixels; }
    VekTempDir tmp;
    // Created in SetUp and destroyed in TearDown by this fixture; the storage only uses it in
    // between.
    NimbraVfs* vfs = nullptr;
};

// The same set-up with the GPU asked for, needed by the tests that enter mode 511.
class Vek98Direct3DModes : public Vek98Modes {
protected:
    bool uses_gpu() const override { return true; }
};

// The numbers expected after a mode is set. The pitch is in bytes, so 640 pixels of 2 bytes give
// 1280; the pixel format is 8 for palette modes and 565 for 16-bit ones.
struct ModeRow {
    uint16_t mode;
    int32_t width, height, bytes_per_pixel, pixel_format, pitch, direct3d;
};

TEST_F(Vek98Modes, EachModeGetsItsSurfacesSizeAndFormat)
{
    const ModeRow rows[] = {
        {19, 320, 200, 1, 8, 320, 0},
        {257, 640, 480, 1, 8, 640, 0},
        {273, 640, 480, 2, 565, 1280, 0},
    };
    // Each row starts and shuts down a display of its own, so the live count of zero at the end of
    // a row catches a surface left over before the next mode can hide it.
    for (const ModeRow& r : rows) {
        ASSERT_TRUE(Vek98Display_Startup(r.mode)) << r.mode;
        EXPECT_EQ(g_displayMode, r.mode);
        // Compared as one list so that a failure prints all nine numbers together. The size
        // appears twice because display and surface are equally large here, and the pitch twice
        // because the flight primary and the surface pitch must agree.
        EXPECT_EQ((std::vector<int32_t>{g_displayWidth, g_displayHeight, g_surfaceWidth, g_surfaceHeight,
                                        g_flight16bppBytesPerPixel, g_displayPixelFormat, g_flightPrimaryPitch,
                                        g_surfacePitch, g_useHardware3D}),
                  (std::vector<int32_t>{r.width, r.height, r.width, r.height, r.bytes_per_pixel, r.pixel_format,
                                        r.pitch, r.pitch, r.direct3d}))
            << r.mode;
        ASSERT_NE(g_primarySurface, nullptr);
        // The render surface is not made on its own: it is the next surface in the primary's flip
        // chain, so it comes and goes with the primary.
        EXPECT_EQ(g_lpRenderSurface, g_primarySurface->next);
        EXPECT_EQ(g_flightOffscreenSurface->width, r.width);
        EXPECT_EQ(g_ravikSurface->height, r.height);
        EXPECT_EQ(g_flightOffscreenSurface->caps, (uint32_t)DDSCAPS_OFFSCREENPLAIN);
        // The frontend picture must be in system memory, unlike the flight offscreen surface,
        // whose flags do not ask for it.
        EXPECT_EQ(g_ravikSurface->caps, (uint32_t)(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY));
        EXPECT_EQ(g_flightDrawToOffscreenSurface, 1);
        // The 8-bit modes: a grey ramp palette on the primary.
        if (r.bytes_per_pixel == 1) {
            ASSERT_NE(g_ddPalette, nullptr);
            EXPECT_EQ(g_primarySurface->palette, g_ddPalette);
            // Palette entries take four bytes each, so colour 200 begins at byte 800. In the grey
            // ramp its red, green and blue all equal the index.
            EXPECT_EQ((std::vector<int>{g_ddPalette->entries[200 * 4], g_ddPalette->entries[200 * 4 + 1],
                                        g_ddPalette->entries[200 * 4 + 2]}),
                      (std::vector<int>{200, 200, 200}));
        } else {
            EXPECT_EQ(g_ddPalette, nullptr);
        }
        EXPECT_FALSE(Vek98FlightSurface_PixelFormat555());
        Vek98Display_Shutdown();
        EXPECT_EQ(g_flightDirectDraw, nullptr);
        EXPECT_EQ(g_primarySurface, nullptr);
        EXPECT_EQ(DDSurface_LiveCount(), 0u) << r.mode;
    }
}

TEST_F(Vek98Modes, SetUpFailuresAreReportedWithTheirCodeAndReleaseEverything)
{
    // Each code makes one step of the next start-up fail, and the same number has to appear in the
    // message. All pointers must be null afterwards, whichever step it was.
    for (int32_t code : {1, 2, 4, 5, 6}) {
        VekTestLogCapture log;
        Vek98Display_FailNextStep(code);
        EXPECT_FALSE(Vek98Display_Startup(257)) << code;
        EXPECT_TRUE(log.contains("Game could not start (DirectDraw initialization error " + std::to_string(code) + ")"))
            << code;
        EXPECT_EQ(g_flightDirectDraw, nullptr) << code;
        EXPECT_EQ(g_primarySurface, nullptr);
        EXPECT_EQ(g_flightOffscreenSurface, nullptr);
        EXPECT_EQ(DDSurface_LiveCount(), 0u) << code;
        // Shutting down after a failed start meets pointers that are already null; the next code
        // then begins from a display that is fully down.
        Vek98Display_Shutdown();
    }
}

TEST_F(Vek98Modes, TheCurrentModeChangesNothing)
{
    ASSERT_TRUE(Vek98Display_Startup(273));
    IDirectDraw* dd = g_flightDirectDraw;
    IDirectDrawSurface* surfaces[4] = {g_primarySurface, g_lpRenderSurface, g_flightOffscreenSurface, g_ravikSurface};
    // A mark in the picture: if the surface were cleared or made again, the pixel read below would
    // no longer be 0x1234.
    VekDd_Fill(g_flightOffscreenSurface, 0x1234);
    const uint32_t live = DDSurface_LiveCount();
    FrontendDisplay_SetDisplayMode(273);
    EXPECT_EQ(g_flightDirectDraw, dd);
    EXPECT_EQ((std::vector<IDirectDrawSurface*>{g_primarySurface, g_lpRenderSurface, g_flightOffscreenSurface,
                                                g_ravikSurface}),
              std::vector<IDirectDrawSurface*>(surfaces, surfaces + 4));
    EXPECT_EQ(DDSurface_LiveCount(), live);
    EXPECT_EQ(VekDd_Pixel(g_flightOffscreenSurface, 5, 5), 0x1234u) << "not even cleared";
    // A mode outside the table keeps the numbers and makes the surfaces again.
    FrontendDisplay_SetDisplayMode(300);
    // Mode 300 has no row of its own, so mode 273 and its 2 bytes per pixel stay in force. The
    // offscreen pixel now reads 0 instead of 0x1234, which shows that the surface is new, while
    // the live count shows that the old ones were released.
    EXPECT_EQ(g_displayMode, 273);
    EXPECT_EQ(g_flight16bppBytesPerPixel, 2);
    EXPECT_EQ(g_surfaceWidth, 640);
    ASSERT_NE(g_flightOffscreenSurface, nullptr);
    EXPECT_EQ(VekDd_Pixel(g_flightOffscreenSurface, 5, 5), 0u);
    EXPECT_EQ(DDSurface_LiveCount(), live);
}

// Entering or leaving mode 511 makes a new DirectDraw object only when "video.cfg" holds a full
// 16-byte GUID. A longer file counts as valid and a shorter one is treated like none. The table
// runs the same round trip, 257 to 511 to 273 to 257, for each kind of file.
TEST_F(Vek98Direct3DModes, VideoCfgDecidesWhetherTheDirectDrawObjectIsMadeAgain)
{
    struct Case {
        const char* name;
        size_t cfg_bytes; // 0: no file
        bool recreated;
    };
    const Case cases[] = {{"a 16-byte file", 16, true}, {"a longer file", 20, true}, {"a short file", 15, false},
                          {"no file", 0, false}};
    for (const Case& c : cases) {
        if (c.cfg_bytes) write_video_cfg(c.cfg_bytes);
        ASSERT_TRUE(Vek98Display_Startup(257)) << c.name;
        // An extra reference keeps the old object's address taken.
        IDirectDraw* first = g_flightDirectDraw;
        // Without this reference the old object could be freed and the new one placed at the same
        // address, and the pointer comparison below would call them the same object.
        first->lpVtbl->AddRef(first);
        FrontendDisplay_SetDisplayMode(511);
        EXPECT_EQ(g_flightDirectDraw != first, c.recreated) << c.name;
        EXPECT_EQ(g_displayMode, 511);
        EXPECT_EQ(g_useHardware3D, 1) << c.name;
        EXPECT_EQ(g_ddPalette, nullptr) << "no palette in the Direct3D mode";
        // The flag follows the file length alone: 16 and 20 bytes set it, 15 bytes and no file
        // leave it at 0.
        EXPECT_EQ(g_configuredDirectDrawDriverGuidValid, c.cfg_bytes >= 16 ? 1 : 0);
        if (c.cfg_bytes >= 16) { EXPECT_EQ(g_configuredDirectDrawDriverGuid[15], 0xAF); }
        IDirectDraw* second = g_flightDirectDraw;
        // The object in use in mode 511 is held in the same way, so that leaving the mode can be
        // judged by address too.
        second->lpVtbl->AddRef(second);
        FrontendDisplay_SetDisplayMode(273);
        EXPECT_EQ(g_flightDirectDraw != second, c.recreated) << c.name << ": leaving 511";
        EXPECT_EQ(g_useHardware3D, 0);
        FrontendDisplay_SetDisplayMode(257);
        EXPECT_NE(g_ddPalette, nullptr) << "a grey ramp again";
        EXPECT_EQ(g_primarySurface->palette, g_ddPalette);
        EXPECT_EQ(g_useHardware3D, 0);
        Vek98Display_Shutdown();
        // The test took two references. If the object was made again, each object gets one
        // release; if first and second are the same object, it gets both. One release too few or
        // too many would spoil the reference count.
        if (second != first) second->lpVtbl->Release(second);
        first->lpVtbl->Release(first);
        if (second == first) first->lpVtbl->Release(first);
        EXPECT_EQ(DDSurface_LiveCount(), 0u) << c.name;
        // The file must not reach the next row, above all the last one, which expects no file at
        // all.
        std::remove(tmp.at("data/video.cfg").c_str());
    }
}

// Codes 102 to 105 belong to switches into or out of the Direct3D mode, while 4, 5 and 6 are the
// set-up steps met again during a switch between software modes. In every row the switch returns
// to the test, and the failure shows as a fatal error carrying the code.
TEST_F(Vek98Direct3DModes, FailedSwitchesEndTheRunThroughTheFatalErrorNotAnExit)
{
    write_video_cfg(16);
    struct Case {
        uint16_t from, to;
        int32_t code;
    };
    const Case cases[] = {{257, 511, 103}, {257, 511, 105}, {511, 273, 102}, {511, 273, 104},
                          {257, 273, 4},   {257, 273, 5},   {273, 257, 6}};
    for (const Case& c : cases) {
        // The boxes and quit flags of the previous row are cleared, or its fatal error could
        // satisfy the check of this one.
        VekTest_ClearBoxes();
        Nimbra_ResetQuitFlags();
        ASSERT_TRUE(Vek98Display_Startup(c.from));
        // Armed after the start-up, so the failure hits the switch and not the display's own
        // set-up.
        Vek98Display_FailNextStep(c.code);
        FrontendDisplay_SetDisplayMode(c.to);
        EXPECT_TRUE(fatal_named("error " + std::to_string(c.code))) << c.code;
        // What is gone is refused, with a diagnostic.
        VekTestLogCapture log;
        EXPECT_EQ(Vek98Present_Frame(), E_FAIL) << c.code;
        EXPECT_EQ(Vek98Present_BlitOffscreen(), E_FAIL);
        EXPECT_TRUE(log.contains("VEK98 display:"));
        // The lock has no surface to take after the failed switch, so the count must stay at 0 and
        // no unlock is owed.
        Vek98FlightSurface_Lock();
        EXPECT_EQ(Vek98FlightSurface_GetLockCount(), 0);
        Vek98Display_Shutdown();
        EXPECT_EQ(DDSurface_LiveCount(), 0u) << c.code;
    }
}

// A missing Z-buffer is the one set-up failure here that is not fatal: the start-up still succeeds
// in mode 511, but with the hardware flag off and every Direct3D object released.
TEST_F(Vek98Direct3DModes, WithoutAZBufferTheDisplayFallsBackToSoftware3D)
{
    VekTestLogCapture log;
    // Any value other than -1 will do. It shows that the fallback resets the cursor, since -1 is
    // expected at the end.
    g_renderTextureCacheCursor = 5;
    Vek98Display_FailNextStep(7);
    ASSERT_TRUE(Vek98Display_Startup(511));
    EXPECT_EQ(g_useHardware3D, 0);
    // 80004005 is E_FAIL in hexadecimal.
    EXPECT_TRUE(log.contains("ERROR(80004005)! Failed to get HW Zbuffer"));
    EXPECT_EQ(g_d3dDevice, nullptr);
    EXPECT_EQ(g_rendererAttachedZBufferSurface, nullptr);
    EXPECT_EQ(g_lpD3D, nullptr);
    EXPECT_EQ(D3DCompat_LiveDeviceCount(), 0u);
    EXPECT_EQ(g_renderTextureCacheCursor, -1);
}

// The drawing lock's seam stands in for the lock of every taker, the VEK98 drawing's
// own calls and the game's slots alike, each slot on its own; removed, the real lock
// is back.
std::string s_seam_calls;
TEST_F(Vek98Modes, TheLockSeamStandsInForEveryTakerUntilItIsRemoved)
{
    ASSERT_TRUE(Vek98Display_Startup(257));
    // Takes the seam away even when an assertion leaves the test early. TearDown unlocks until the
    // count is 0, and a seam's unlock does not lower the count, so a seam left in place would keep
    // that loop running.
    struct Removed {
        ~Removed() { Vek98FlightSurface_SetSeam(nullptr); }
    } removed;
    NimbraSurface* frontend = platform(g_ravikSurface);
    s_seam_calls.clear();
    // The seam holds plain function pointers, so these lambdas cannot capture anything and have to
    // write to a string at namespace scope.
    const Vek98FlightSurfaceSeam both = {[] { s_seam_calls += 'L'; }, [] { s_seam_calls += 'U'; }};
    Vek98FlightSurface_SetSeam(&both);
    // Two locks and two unlocks, one of each by the direct call and one by the game's slot. The
    // string "LLUU" shows that both routes reach the seam, and the count of 0 that the real lock
    // was never touched.
    Vek98FlightSurface_Lock();
    VekGameVek98_LockFlightSurface();
    Vek98FlightSurface_Unlock();
    VekGameVek98_UnlockFlightSurface();
    EXPECT_EQ(s_seam_calls, "LLUU");
    EXPECT_EQ(Vek98FlightSurface_GetLockCount(), 0);
    EXPECT_FALSE(NimbraSurface_IsLocked(frontend));
    // The unlock alone: the lock is the real one.
    const Vek98FlightSurfaceSeam unlock_only = {nullptr, [] { s_seam_calls += 'u'; }};
    Vek98FlightSurface_SetSeam(&unlock_only);
    // With a null lock entry the real lock runs and counts to 1. The unlock still goes to the
    // seam, so the surface stays locked until the seam is removed.
    Vek98FlightSurface_Lock();
    EXPECT_EQ(Vek98FlightSurface_GetLockCount(), 1);
    EXPECT_TRUE(NimbraSurface_IsLocked(frontend));
    Vek98FlightSurface_Unlock();
    EXPECT_EQ(s_seam_calls, "LLUUu");
    EXPECT_EQ(Vek98FlightSurface_GetLockCount(), 1) << "the seam's unlock leaves the real lock";
    // Removed: the real unlock, and the seam is not called again.
    Vek98FlightSurface_SetSeam(nullptr);
    Vek98FlightSurface_Unlock();
    EXPECT_EQ(Vek98FlightSurface_GetLockCount(), 0);
    EXPECT_FALSE(NimbraSurface_IsLocked(frontend));
    EXPECT_EQ(s_seam_calls, "LLUUu");
}

TEST_F(Vek98Modes, LocksNestAndPublishTheSurfaceTheFlightFlagsChoose)
{
    ASSERT_TRUE(Vek98Display_Startup(257));
    // Outside flight: the frontend picture.
    std::vector<int32_t> counts;
    Vek98FlightSurface_Lock();
    counts.push_back(Vek98FlightSurface_GetLockCount());
    NimbraSurface* frontend = platform(g_ravikSurface);
    EXPECT_TRUE(NimbraSurface_IsLocked(frontend));
    int32_t pitch = 0;
    // The surface is already locked; this call only fetches its address and pitch for comparison.
    // No unlock of its own follows, and the single unlock of the outer drawing lock is still
    // expected to free the surface.
    uint8_t* first = (uint8_t*)NimbraSurface_Lock(frontend, &pitch);
    EXPECT_EQ(vgapointer, first);
    EXPECT_EQ(xtrans2_videobaseptr, first);
    EXPECT_EQ(xvesa_Get_Video_Buffer(), first);
    // The linear size is pitch times height, here 640 * 480 = 307200 bytes.
    EXPECT_EQ(xvesa_Get_Linear_Buffer_Size(), pitch * 480);
    EXPECT_EQ(FrontendDisplay_GetDrawSurfacePitch(), 640);
    Vek98FlightSurface_Lock();
    counts.push_back(Vek98FlightSurface_GetLockCount());
    Vek98FlightSurface_Unlock();
    counts.push_back(Vek98FlightSurface_GetLockCount());
    EXPECT_TRUE(NimbraSurface_IsLocked(frontend)) << "one real lock";
    Vek98FlightSurface_Unlock();
    counts.push_back(Vek98FlightSurface_GetLockCount());
    EXPECT_FALSE(NimbraSurface_IsLocked(frontend));
    // One unlock more than there were locks: the count must stay at 0 and not drop to -1, or the
    // next lock would not be seen as the first.
    Vek98FlightSurface_Unlock();
    counts.push_back(Vek98FlightSurface_GetLockCount());
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 2, 1, 0, 0}));

    // In flight: the offscreen picture, or the render surface while the view is drawn.
    maingameflag = 1;
    Vek98FlightSurface_Lock();
    EXPECT_TRUE(NimbraSurface_IsLocked(platform(g_flightOffscreenSurface)));
    EXPECT_EQ(vgapointer, (uint8_t*)NimbraSurface_Lock(platform(g_flightOffscreenSurface), &pitch));
    // The unlock gives back the surface the lock took, whatever the flag says by then.
    g_flightDrawToOffscreenSurface = 0;
    // The drawing flag was changed while the lock was held. If the unlock chose its surface
    // afresh, it would go to the render surface and leave the offscreen one locked.
    Vek98FlightSurface_Unlock();
    EXPECT_FALSE(NimbraSurface_IsLocked(platform(g_flightOffscreenSurface)));
    EXPECT_FALSE(NimbraSurface_IsLocked(platform(g_lpRenderSurface)));
    // The changed flag counts from the next outermost lock on, which now takes the render surface.
    Vek98FlightSurface_Lock();
    EXPECT_EQ(Vek98FlightSurface_LockedSurface(), g_lpRenderSurface);
    Vek98FlightSurface_Unlock();
    maingameflag = 0;
    replayviewmode = 1;
    // Any one of the three flight flags is enough to leave the frontend picture. The replay flag
    // is tried alone with the render surface chosen, then the re-entry flag alone with the
    // offscreen surface.
    EXPECT_EQ(Vek98FlightSurface_DrawSurface(), g_lpRenderSurface);
    replayviewmode = 0;
    reentersimflag = 1;
    g_flightDrawToOffscreenSurface = 1;
    EXPECT_EQ(Vek98FlightSurface_DrawSurface(), g_flightOffscreenSurface);
    reentersimflag = 0;
}

TEST_F(Vek98Modes, TheLinearSizeAndRowPointersFollowTheSurfaceHeight)
{
    ASSERT_TRUE(Vek98Display_Startup(19));
    g_surfacePitch = 0; // the pitch changes: the row pointers are rebuilt
    Vek98FlightSurface_Lock();
    // Mode 19 has 200 rows, so the size is 64000 bytes. A height fixed at 480 would announce
    // memory far past the end of the surface.
    EXPECT_EQ(xvesa_Get_Linear_Buffer_Size(), 320 * 200);
    EXPECT_EQ(g_surfacePitch, 320);
    // The last row starts at byte 199 * 320 = 63680, so the whole table has been rebuilt for the
    // new pitch.
    EXPECT_EQ(lineaddressVGA[199], 199 * 320);
    Vek98FlightSurface_Unlock();
}

TEST_F(Vek98Modes, AFailedLockPublishesNullAndLeavesTheCountAtZero)
{
    ASSERT_TRUE(Vek98Display_Startup(257));
    // A lock that works comes first, so that the published pointers have held a real address. The
    // failed lock after the shutdown must then clear them and not leave them pointing into a
    // released surface.
    Vek98FlightSurface_Lock();
    Vek98FlightSurface_Unlock();
    Vek98Display_Shutdown();
    VekTestLogCapture log;
    Vek98FlightSurface_Lock();
    EXPECT_EQ(Vek98FlightSurface_GetLockCount(), 0);
    EXPECT_EQ(vgapointer, nullptr);
    EXPECT_EQ(xtrans2_videobaseptr, nullptr);
    EXPECT_EQ(xvesa_Get_Video_Buffer(), nullptr);
    EXPECT_TRUE(log.contains("VEK98 drawing surface lock"));
    // An unlock after a failed lock does nothing, so callers may pair the two without asking
    // whether the lock succeeded.
    Vek98FlightSurface_Unlock();
    EXPECT_EQ(Vek98FlightSurface_GetLockCount(), 0);
}

// A run without a display has no surfaces: a headless one (the harnesses) by design,
// so its locks and presentations say nothing and the presentations succeed at doing
// nothing; any other run reports each missing surface. Starting or shutting the display
// down ends the headless state.
TEST_F(Vek98Modes, MissingSurfacesAreAnErrorOnlyOutsideAHeadlessRun)
{
    // One call that needs surfaces and the message it must log without them. All calls share one
    // signature so that a single loop can run them.
    struct Case {
        const char* name;
        HRESULT (*call)(void);
        const char* message;
    };
    // The lock has to stay the first row. It returns nothing itself, its DD_OK is only a filler,
    // and the result check below leaves it out by comparing with cases[0].
    const Case cases[] = {
        {"lock", [] { Vek98FlightSurface_Lock(); return (HRESULT)DD_OK; }, "VEK98 drawing surface lock: there is no surface"},
        {"present", [] { return Vek98Present_Frame(); }, "frame presentation without its surfaces"},
        {"front", [] { return FrontendDisplay_PresentFrontSurface(); }, "front surface presentation without its surfaces"},
        {"classic", [] { return ddraw_Present_Ravik_Frame(); }, "classic frame copy without its surfaces"},
        {"flight", [] { return Vek98Present_BlitOffscreen(); }, "flight picture copy without its surfaces"},
    };
    EXPECT_FALSE(Vek98Display_Headless());
    // No display has been started in this test, so the surfaces are missing in both passes and
    // only the headless flag differs.
    for (bool headless : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (headless ? " headless" : " with a display that lost its surfaces"));
            Vek98Display_SetHeadless(headless);
            VekTestLogCapture log;
            const HRESULT result = c.call();
            EXPECT_EQ(Vek98FlightSurface_GetLockCount(), 0);
            EXPECT_EQ(vgapointer, nullptr);
            EXPECT_EQ(log.count(c.message), headless ? 0u : 1u);
            size_t errors = 0;
            // Counts every line of error priority, not just the expected text, so a second error
            // from the same call would be noticed as well.
            for (const VekTestLogLine& l : log.lines()) errors += l.priority >= SDL_LOG_PRIORITY_ERROR;
            EXPECT_EQ(errors, headless ? 0u : 1u);
            if (c.call != cases[0].call) { EXPECT_EQ(result, headless ? (HRESULT)DD_OK : (HRESULT)E_FAIL); }
        }
    }
    // A display that starts has its surfaces: the headless state ends, and so it does
    // when the display shuts down.
    Vek98Display_SetHeadless(true);
    ASSERT_TRUE(Vek98Display_Startup(257));
    EXPECT_FALSE(Vek98Display_Headless());
    Vek98Display_SetHeadless(true);
    Vek98Display_Shutdown();
    EXPECT_FALSE(Vek98Display_Headless());
    Vek98Display_SetHeadless(true);
    // A start-up that fails ends the headless state too. Otherwise the missing surfaces of a
    // failed display would pass without a word.
    Vek98Display_FailNextStartup();
    EXPECT_FALSE(Vek98Display_Startup(257));
    EXPECT_FALSE(Vek98Display_Headless());
}

// Headless at a mode, a display has the numbers a started one has for that mode (sizes,
// bytes per pixel, the Direct3D flag) and no surfaces; shutting it down ends the headless
// state.
TEST_F(Vek98Modes, AHeadlessDisplayHasItsModesNumbersWithoutSurfaces)
{
    // The format and pitch columns are 0 because this test does not compare them; they only fill
    // the row type shared with the started modes.
    const ModeRow rows[] = {
        {19, 320, 200, 1, 0, 0, 0},
        {257, 640, 480, 1, 0, 0, 0},
        {273, 640, 480, 2, 0, 0, 0},
        {511, 640, 480, 2, 0, 0, 1},
    };
    for (const ModeRow& r : rows) {
        // Cleared before each row so that the numbers must come from the headless start. Three
        // rows share 640 by 480, and a value left from the row before would hide one that is not
        // set.
        g_displayWidth = g_displayHeight = g_surfaceWidth = g_surfaceHeight = 0;
        g_flight16bppBytesPerPixel = 0;
        g_useHardware3D = 0;
        Vek98Display_StartHeadless(r.mode);
        EXPECT_TRUE(Vek98Display_Headless()) << r.mode;
        EXPECT_EQ(g_displayMode, r.mode);
        EXPECT_EQ((std::vector<int32_t>{g_displayWidth, g_displayHeight, g_surfaceWidth, g_surfaceHeight,
                                        g_flight16bppBytesPerPixel, g_useHardware3D}),
                  (std::vector<int32_t>{r.width, r.height, r.width, r.height, r.bytes_per_pixel, r.direct3d}))
            << r.mode;
        EXPECT_EQ(g_flightDirectDraw, nullptr);
        EXPECT_EQ(g_primarySurface, nullptr);
        EXPECT_EQ(g_flightOffscreenSurface, nullptr);
        EXPECT_EQ(DDSurface_LiveCount(), 0u) << r.mode;
        Vek98Display_Shutdown();
        EXPECT_FALSE(Vek98Display_Headless()) << r.mode;
        EXPECT_EQ(g_displayMode, 0);
        EXPECT_EQ(g_useHardware3D, 0);
    }
}

TEST_F(Vek98Modes, PalettesTakeSixBitTriplesWithEveryLockDroppedMeanwhile)
{
    ASSERT_TRUE(Vek98Display_Startup(257));
    // Two nested locks, because both have to be dropped for the palette change and both taken
    // again: the count must read 2 afterwards and the surface must be locked.
    Vek98FlightSurface_Lock();
    Vek98FlightSurface_Lock();
    std::vector<uint8_t> triples(256 * 3, 0);
    triples[5 * 3] = 63;
    triples[5 * 3 + 1] = 32;
    triples[5 * 3 + 2] = 0;
    const uint64_t revision = g_ddPalette->revision;
    FrontendDisplay_UpdatePalette(triples.data(), 0, 256);
    EXPECT_EQ(Vek98FlightSurface_GetLockCount(), 2);
    EXPECT_TRUE(NimbraSurface_IsLocked(platform(g_ravikSurface)));
    // Six-bit colour values are multiplied by four: 63 becomes 252 and 32 becomes 128. Full
    // intensity is therefore 252 and not 255.
    EXPECT_EQ((std::vector<int>{g_directDrawPaletteEntries[5].peRed, g_directDrawPaletteEntries[5].peGreen,
                                g_directDrawPaletteEntries[5].peBlue}),
              (std::vector<int>{252, 128, 0}));
    // The palette object must match the entry table. Entry 5 begins at byte 5 * 4 = 20.
    EXPECT_EQ((std::vector<int>{g_ddPalette->entries[20], g_ddPalette->entries[21], g_ddPalette->entries[22]}),
              (std::vector<int>{252, 128, 0}));
    EXPECT_GT(g_ddPalette->revision, revision);
    // Part of the palette, from entry 250 on: six entries.
    triples[0] = 1;
    FrontendDisplay_UpdatePalette(triples.data(), 250, 10);
    // The source is read from its first triple, not from triple 250: triple 0 goes to entry 250,
    // triple 5 to entry 255. The last four of the ten requested would pass the end of the 256
    // entries and are dropped.
    EXPECT_EQ(g_directDrawPaletteEntries[250].peRed, 4);
    EXPECT_EQ(g_directDrawPaletteEntries[255].peRed, 252) << "the sixth triple (entry 5's colour)";
    Vek98FlightSurface_Unlock();
    Vek98FlightSurface_Unlock();
    // 16-bit modes keep the entries only.
    FrontendDisplay_SetDisplayMode(273);
    // The entry table is updated even though there is no palette object in this mode, so the null
    // pointer has to be allowed for.
    FrontendDisplay_UpdatePalette(triples.data(), 0, 1);
    EXPECT_EQ(g_directDrawPaletteEntries[0].peRed, 4);
    EXPECT_EQ(g_ddPalette, nullptr);
}

TEST_F(Vek98Modes, TheFrontendPictureIsKeptWhileTheWindowIsInactive)
{
    for (uint16_t mode : {257, 19}) {
        ASSERT_TRUE(Vek98Display_Startup(mode));
        const int32_t w = g_surfaceWidth, h = g_surfaceHeight;
        // Marks every seventh row at a column that moves with the row, so a copy with a wrong
        // pitch would misplace them. Row 70 has its mark at column 210 in both modes, with the
        // value 70.
        for (int32_t y = 0; y < h; y += 7) VekDd_SetPixel(g_ravikSurface, (y * 3) % w, y, (uint32_t)(y & 0xFF));
        // The bottom right corner shows that the copy reaches the last row and the last column.
        VekDd_SetPixel(g_ravikSurface, w - 1, h - 1, 99);
        EXPECT_EQ(FrontendDisplay_SaveBackBuffer(), 1);
        VekDd_Fill(g_ravikSurface, 0);
        EXPECT_EQ(FrontendDisplay_RestoreBackBuffer(), 1);
        EXPECT_EQ(VekDd_Pixel(g_ravikSurface, w - 1, h - 1), 99u) << mode;
        EXPECT_EQ(VekDd_Pixel(g_ravikSurface, (70 * 3) % w, 70), 70u) << mode;
        // A second activation without a saved copy changes nothing.
        VekDd_Fill(g_ravikSurface, 3);
        // The first restore used up the saved copy. This one must leave the 3s alone and still
        // report success, or a repeated activation would bring back an old picture.
        EXPECT_EQ(FrontendDisplay_RestoreBackBuffer(), 1);
        EXPECT_EQ(VekDd_Pixel(g_ravikSurface, w - 1, h - 1), 3u);
        Vek98Display_Shutdown();
    }
    EXPECT_EQ(FrontendDisplay_SaveBackBuffer(), 1) << "no frontend surface";
}

TEST_F(Vek98Modes, TheClassicFrameCopyTakesTheVideoFlagsPath)
{
    std::vector<uint8_t> vga(320 * 200);
    // Wrapping at 251 keeps neighbouring rows different: 320 is not a multiple of it, so each row
    // starts 69 values further on. Reading a wrong row would give a wrong value.
    for (size_t i = 0; i < vga.size(); ++i) vga[i] = (uint8_t)(i % 251);
    // These globals are set to a local buffer and its size, so the old values are kept and put
    // back at the end of the test.
    uint8_t* saved_vga = vga_compat_buffer_gbl;
    const int16_t saved_w = ravik_logical_width_gbl, saved_h = ravik_logical_height_gbl;
    vga_compat_buffer_gbl = vga.data();
    ravik_logical_width_gbl = 320;
    ravik_logical_height_gbl = 200;
    for (uint16_t mode : {257, 19}) {
        ASSERT_TRUE(Vek98Display_Startup(mode));
        // Flag bit 1: the 320x200 buffer through the doubling blitter, into the
        // surface's own height.
        ravik_video_flags_gbl = RAVIK_VIDEO_FLAG_VGA_COMPAT;
        EXPECT_EQ(ddraw_Present_Ravik_Frame(), DD_OK);
        // Doubled, 200 rows fill 400 of the 480, which leaves a border of 40 above. Source pixel
        // (10, 5) therefore covers columns 20 and 21 of rows 50 and 51, and two opposite corners
        // of that block are checked.
        if (mode == 257) {
            EXPECT_EQ(VekDd_Pixel(g_lpRenderSurface, 20, 40 + 10), vga[5 * 320 + 10]);
            EXPECT_EQ(VekDd_Pixel(g_lpRenderSurface, 21, 41 + 10), vga[5 * 320 + 10]);
        }
        // Clear: the frontend surface copied 1:1.
        ravik_video_flags_gbl = 0;
        // The frontend surface is blanked and given a single mark, so the 42 can only arrive
        // through the straight copy and not from the doubled picture presented before.
        VekDd_Fill(g_ravikSurface, 0);
        VekDd_SetPixel(g_ravikSurface, 7, 3, 42);
        EXPECT_EQ(ddraw_Present_Ravik_Frame(), DD_OK);
        EXPECT_EQ(VekDd_Pixel(g_lpRenderSurface, 7, 3), 42u) << mode;
        // The flight picture the same way.
        VekDd_SetPixel(g_flightOffscreenSurface, 9, 9, 17);
        EXPECT_EQ(Vek98Present_BlitOffscreen(), DD_OK);
        EXPECT_EQ(VekDd_Pixel(g_lpRenderSurface, 9, 9), 17u);
        Vek98Display_Shutdown();
    }
    vga_compat_buffer_gbl = saved_vga;
    ravik_logical_width_gbl = saved_w;
    ravik_logical_height_gbl = saved_h;
}

TEST_F(Vek98Modes, TheSoftwareCursorIsDrawnIntoThePresentedFrameOnly)
{
    ASSERT_TRUE(Vek98Display_Startup(257));
    ASSERT_TRUE(xcursor_Create_Cursor_Module());
    const uint64_t serial = NimbraDx5_GetClassicFlightFrameSerial();
    for (int32_t enabled : {0, 1}) {
        g_softwareCursorEnabled = enabled;
        // The frontend picture is all 5s and is copied into the render surface first. The cursor
        // belongs in that copy, so the source must still read 5 at the end.
        VekDd_Fill(g_ravikSurface, 5);
        ASSERT_EQ(ddraw_Present_Ravik_Frame(), DD_OK);
        // Two locks held meanwhile: the flip runs without them.
        Vek98FlightSurface_Lock();
        Vek98FlightSurface_Lock();
        ASSERT_EQ(Vek98Present_Frame(), DD_OK) << enabled;
        EXPECT_EQ(Vek98FlightSurface_GetLockCount(), 2);
        Vek98FlightSurface_Unlock();
        Vek98FlightSurface_Unlock();
        NimbraDx5State st = {};
        // The retained surface is the picture as it was presented. It is handed out as const, and
        // the cast is only there because locking takes a non-const pointer; the pixels are just
        // read.
        NimbraDx5_GetState(&st);
        ASSERT_NE(st.retained, nullptr);
        int32_t pitch = 0;
        auto* shown = (const uint8_t*)NimbraSurface_Lock(const_cast<NimbraSurface*>(st.retained), &pitch);
        // The pointer image at the mouse position: a dark outline, bright inside; the
        // frontend picture keeps 5.
        EXPECT_EQ(shown[0], enabled ? g_softwareCursorDarkColorIndex : 5) << enabled;
        EXPECT_EQ(shown[pitch + 1], enabled ? g_softwareCursorBrightColorIndex : 5) << enabled;
        EXPECT_EQ(shown[pitch + 3], 5) << "outside the pointer";
        NimbraSurface_Unlock(const_cast<NimbraSurface*>(st.retained));
        EXPECT_EQ(VekDd_Pixel(g_ravikSurface, 0, 0), 5u);
    }
    // One frame per round: the frame copy does not advance the serial, only the presentation does.
    EXPECT_EQ(NimbraDx5_GetClassicFlightFrameSerial(), serial + 2);
    // Hidden (negative display count): no cursor.
    xcursor_Hide_Cursor();
    // The software cursor is still enabled at this point, so it is the negative display count
    // alone that keeps it out of the frame.
    ASSERT_LT(xcursor_Get_Display_Count(), 0);
    ASSERT_EQ(ddraw_Present_Ravik_Frame(), DD_OK);
    ASSERT_EQ(Vek98Present_Frame(), DD_OK);
    NimbraDx5State st = {};
    NimbraDx5_GetState(&st);
    int32_t pitch = 0;
    auto* shown = (const uint8_t*)NimbraSurface_Lock(const_cast<NimbraSurface*>(st.retained), &pitch);
    EXPECT_EQ(shown[pitch + 1], 5);
    NimbraSurface_Unlock(const_cast<NimbraSurface*>(st.retained));
    xcursor_Show_Cursor();
    xcursor_Destroy_Cursor_Module();
    // The front surface presented as it is.
    EXPECT_EQ(FrontendDisplay_PresentFrontSurface(), DD_OK);
    // The two rounds, the frame with the hidden cursor and the front surface make four
    // presentations in all.
    EXPECT_EQ(NimbraDx5_GetClassicFlightFrameSerial(), serial + 4);
}

TEST_F(Vek98Modes, TheHelpersNothingCallsStillWork)
{
    ASSERT_TRUE(Vek98Display_Startup(257));
    // The result tells whether the ramp had been set up before: 0 on the call that does the work,
    // 1 on later calls.
    EXPECT_EQ(FrontendDisplay_InitGrayscalePalette(), 0);
    EXPECT_EQ(FrontendDisplay_InitGrayscalePalette(), 1) << "one shot";
    const uint8_t triple[3] = {1, 2, 3};
    // Entry 9 begins at byte 36, and the six-bit values 1, 2, 3 become 4, 8, 12 as in the other
    // palette call.
    FrontendDisplay_SetPalette(triple, 9, 1);
    EXPECT_EQ((std::vector<int>{g_ddPalette->entries[36], g_ddPalette->entries[37], g_ddPalette->entries[38]}),
              (std::vector<int>{4, 8, 12}));
    // Filled with a colour other than 0 so that the clearing can be seen.
    VekDd_Fill(g_lpRenderSurface, 7);
    const uint64_t serial = NimbraDx5_GetClassicFlightFrameSerial();
    EXPECT_EQ(FrontendDisplay_ClearAndPresentFrame(), DD_OK);
    EXPECT_EQ(VekDd_Pixel(g_lpRenderSurface, 3, 3), 0u);
    EXPECT_EQ(NimbraDx5_GetClassicFlightFrameSerial(), serial + 1);
    EXPECT_EQ(FrontendDisplay_RestorePrimarySurface(), 1);
    EXPECT_EQ(FrontendDisplay_OnSurfaceRestored(), 1);
    Vek98Present_CaptureScreenshot();
    Vek98Display_Shutdown();
    // Without a primary surface the restore reports 0.
    EXPECT_EQ(FrontendDisplay_RestorePrimarySurface(), 0);
    // The one shot belongs to a display: the next one sets its grey palette up again.
    ASSERT_TRUE(Vek98Display_Startup(257));
    EXPECT_EQ(FrontendDisplay_InitGrayscalePalette(), 0) << "armed again after a shutdown";
    EXPECT_EQ(FrontendDisplay_InitGrayscalePalette(), 1);
}

TEST_F(Vek98Modes, WorkBuffersOnlyGrow)
{
    uint8_t* a = Vek98Display_ReserveCockpitCoverage(100);
    ASSERT_NE(a, nullptr);
    // The last byte of the first request. It is looked up again after the buffer has grown, to
    // show that the contents were carried over.
    a[99] = 7;
    EXPECT_EQ(Vek98Display_ReserveCockpitCoverage(50), a);
    // Growing may move the buffer, so a must not be used after this call; only the returned
    // pointer counts.
    uint8_t* b = Vek98Display_ReserveCockpitCoverage(640 * 480);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[99], 7) << "grown, not replaced";
    EXPECT_EQ(Vek98Display_ReserveCockpitCoverage(100), b);
    uint32_t* m = Vek98Display_ReserveEmittedVertexMap(10);
    ASSERT_NE(m, nullptr);
    m[9] = 5;
    uint32_t* n = Vek98Display_ReserveEmittedVertexMap(7500);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n[9], 5u);
    // The map is sized in elements, not bytes, so index 7499 is the last valid one of 7500 and can
    // be written.
    n[7499] = 1;
}

// Rows are written as 24-bit pixels and rounded up to four bytes: width 2 needs 6 and takes 8,
// width 3 needs 9 and takes 12, width 4 needs exactly 12. The width in the header comes from the
// padded row, 12 / 3 = 4 for a picture 3 wide.
TEST_F(Vek98Modes, BitmapsAreWrittenWithRowsPaddedToFourBytes)
{
    struct Case {
        const char* name;
        int32_t width, bpp, is555;
        int64_t row_bytes, declared;
    };
    const Case cases[] = {{"width 2, 16-bit", 2, 16, 0, 8, 2}, {"width 3, 5-5-5", 3, 16, 1, 12, 4},
                          {"width 4, 8-bit", 4, 8, 0, 12, 4}};
    const uint8_t palette[6] = {0, 0, 0, 10, 20, 30};
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels(16 * 2, 0);
        // Pure red in either 16-bit layout. Its five bits, 31, are scaled by eight, which gives
        // the 248 expected in the file.
        if (c.bpp == 16) {
            const uint16_t v = c.is555 ? 0x7C00 : 0xF800; // red
            memcpy(&pixels[0], &v, 2);
        } else {
            pixels[0] = 1;
        }
        ASSERT_EQ(Bitmap_WriteBmp24("shot.bmp", pixels.data(), c.width, 2, 16, c.bpp, c.is555, palette), 1) << c.name;
        const std::string file = tmp.read("user/shot.bmp");
        // The two headers take 54 bytes and are followed by two padded rows, so width 3 makes a
        // file of 54 + 24 = 78 bytes.
        ASSERT_EQ((int64_t)file.size(), 54 + c.row_bytes * 2) << c.name;
        EXPECT_EQ(file.substr(0, 2), "BM");
        int32_t declared = 0, image = 0;
        // Byte 18 of the file holds the picture width and byte 34 the size of the pixel data. They
        // are copied out because neither lies on a four-byte boundary.
        memcpy(&declared, file.data() + 18, 4);
        memcpy(&image, file.data() + 34, 4);
        EXPECT_EQ(declared, c.declared) << c.name;
        EXPECT_EQ(image, c.row_bytes * 2);
        // Row 0 of the picture is the last row of the file: blue, green, red.
        const uint8_t* top = (const uint8_t*)file.data() + 54 + c.row_bytes;
        if (c.bpp == 16) EXPECT_EQ((std::vector<int>{top[0], top[1], top[2]}), (std::vector<int>{0, 0, 248})) << c.name;
        else EXPECT_EQ((std::vector<int>{top[0], top[1], top[2]}), (std::vector<int>{30, 20, 10}));
        EXPECT_FALSE(VekVfs_HasTemporary(tmp, "user"));
    }
    const uint8_t one = 0;
    // An 8-bit picture cannot be turned into colours without a palette, so the writer refuses with
    // 0. A name that climbs out of the user folder is refused in the same way.
    EXPECT_EQ(Bitmap_WriteBmp24("no-palette.bmp", &one, 1, 1, 1, 8, 0, nullptr), 0);
    EXPECT_EQ(Bitmap_WriteBmp24("../escape.bmp", &one, 1, 1, 1, 8, 0, palette), 0);
}

// --- The renderer switch -------------------------------------------------------------------

bool switch_to_profile_mode(void)
{
    const uint16_t mode = VekProfile_Flight()->vek98_renderer == 1 ? 511 : 273;
    FrontendDisplay_SetDisplayMode(mode);
    // Setting the mode returns nothing, so success is judged by whether the mode in force is the
    // one that was asked for.
    return g_displayMode == mode;
}

// Claims success without switching, to reach the check that the display really is in the requested
// mode.
bool leave_display_alone(void) { return true; }

// Runs the renderer switch with a host that sets the mode the profile asks for, starting in flight
// with the software renderer. The host found at set-up is copied and put back before the base
// fixture goes down, so the next test finds it unchanged.
class Vek98RendererSwitch : public Vek98Direct3DModes {
protected:
    void SetUp() override
    {
        Vek98Direct3DModes::SetUp();
        set_flight(1, 0);
        installed = *Vek98Display_Host();
        const Vek98DisplayHost host = {switch_to_profile_mode};
        Vek98Display_InstallHost(&host);
        maingameflag = 1;
    }
    void TearDown() override
    {
        Vek98Display_InstallHost(&installed);
        // Completes a change a test may have left pending, or the request would carry over into
        // the next test.
        VekProfile_CompleteRendererChange();
        maingameflag = 0;
        Vek98Direct3DModes::TearDown();
    }
    Vek98DisplayHost installed = {};
    // Copies the current profile, changes two fields and stores it, so the rest of the profile is
    // kept.
    static void set_flight(uint32_t edition, uint32_t renderer)
    {
        VekFlightProfile p = *VekProfile_Flight();
        p.flight_edition = edition;
        p.vek98_renderer = renderer;
        VekProfile_SetFlight(&p);
    }
};

TEST_F(Vek98RendererSwitch, ASwitchBetweenSoftwareAndDirect3DRunsBetweenFlightFrames)
{
    ASSERT_TRUE(Vek98Display_Startup(273));
    EXPECT_TRUE(Vek98FlightSurface_ApplyPendingRenderer()) << "nothing pending";
    // Already the renderer in use: completed at once.
    ASSERT_TRUE(VekProfile_SetVek98Renderer(0));
    // A request for the renderer already in use is finished without a mode switch, and the pending
    // flag is cleared.
    EXPECT_TRUE(Vek98FlightSurface_ApplyPendingRenderer());
    EXPECT_FALSE(VekProfile_RendererChangePending());

    ASSERT_TRUE(VekProfile_SetVek98Renderer(1));
    // Under a drawing lock the switch waits.
    Vek98FlightSurface_Lock();
    // Waiting is not a failure: the call returns true, and only the pending flag shows that the
    // switch is still to come. The same request is carried out once the lock is gone.
    EXPECT_TRUE(Vek98FlightSurface_ApplyPendingRenderer());
    EXPECT_TRUE(VekProfile_RendererChangePending());
    EXPECT_EQ(g_displayMode, 273);
    Vek98FlightSurface_Unlock();

    // The panel on screen is view 5's: the switch draws it again all the same.
    camera.view = 5;
    lastpilotpaneldraw = 5;
    const int32_t draws = panel_viewdraws;
    // Both flags are set to the opposite of what the switch must leave, so the checks below prove
    // that they were reset and not merely unchanged.
    g_flightDrawToOffscreenSurface = 0;
    g_flightSurfaceAlreadyLocked = 1;
    EXPECT_TRUE(Vek98FlightSurface_ApplyPendingRenderer()) << Nimbra_RenderLastError();
    EXPECT_FALSE(VekProfile_RendererChangePending());
    EXPECT_EQ(g_displayMode, 511);
    EXPECT_EQ(g_useHardware3D, 1);
    EXPECT_NE(g_d3dDevice, nullptr);
    EXPECT_NE(g_rendererAttachedZBufferSurface, nullptr);
    EXPECT_EQ(lastpilotpaneldraw, 5);
    EXPECT_EQ(panel_viewdraws, draws + 1) << "the cockpit drawn from scratch";
    EXPECT_EQ(g_flightDrawToOffscreenSurface, 1);
    EXPECT_EQ(g_flightSurfaceAlreadyLocked, 0);
    EXPECT_EQ(Vek98FlightSurface_GetLockCount(), 0);

    // And back.
    ASSERT_TRUE(VekProfile_SetVek98Renderer(0));
    // The way back must also release the Direct3D device, hence the live count of 0 and the null
    // pointer.
    EXPECT_TRUE(Vek98FlightSurface_ApplyPendingRenderer());
    EXPECT_EQ(g_displayMode, 273);
    EXPECT_EQ(g_useHardware3D, 0);
    EXPECT_EQ(g_d3dDevice, nullptr);
    EXPECT_EQ(D3DCompat_LiveDeviceCount(), 0u);
    EXPECT_FALSE(Nimbra_FatalErrorRequested());
    camera.view = 0;
}

TEST_F(Vek98RendererSwitch, AFailedStageIsNamedAndFatal)
{
    struct Case {
        const char* name;
        uint32_t edition;
        Vek98DisplayHost host;
        const char* stage;
    };
    // The rows follow the order of the stages. The first stops at the profile, the second has a
    // good profile but no function to call, and the third calls a function that reports success
    // while the mode stays at 273.
    const Case cases[] = {
        {"a VEK95 flight profile", 0, {switch_to_profile_mode}, "runtime-profile reconciliation"},
        {"no application", 1, {nullptr}, "display-mode activation"},
        {"the mode not reached", 1, {leave_display_alone}, "display readiness"},
    };
    for (const Case& c : cases) {
        VekTest_ClearBoxes();
        Nimbra_ResetQuitFlags();
        ASSERT_TRUE(Vek98Display_Startup(273));
        // The first row leaves edition 0 in the profile, so edition 1 and the software renderer
        // are set again before the new request is made.
        set_flight(1, 0);
        ASSERT_TRUE(VekProfile_SetVek98Renderer(1));
        // The profile's edition changed under the pending request (no setter allows it).
        const_cast<VekFlightProfile*>(VekProfile_Flight())->flight_edition = c.edition;
        Vek98Display_InstallHost(&c.host);
        VekTestLogCapture log;
        EXPECT_FALSE(Vek98FlightSurface_ApplyPendingRenderer()) << c.name;
        EXPECT_TRUE(log.contains(std::string("VEK98 original renderer switch to Direct3D failed during ") + c.stage))
            << c.name;
        EXPECT_TRUE(fatal_named("VEK98 original renderer switch")) << c.name;
        EXPECT_TRUE(VekProfile_RendererChangePending()) << "the change stays pending";
        // A failed switch keeps its request, so the test has to finish it by hand before the next
        // row makes its own.
        VekProfile_CompleteRendererChange();
        Vek98Display_Shutdown();
    }
}

} // namespace
