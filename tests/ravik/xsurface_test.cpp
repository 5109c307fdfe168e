/*
 * Checks how the active drawing surface switches between a native screen and a 320x200 VGA set,
 * and how pixels get from bitmaps to video memory. Nearly every test builds a ClassicVideo rig,
 * which brings the modules up on a fake host, and then reads module globals and the host's
 * recorded log lines and video calls. Drawing goes into the active render bitmap, a copy moves it
 * to the compatibility buffer or to video, and the dirty flag and generation counters announce the
 * new picture. All of that state is global, so a test first clears or saves the flag, counter or
 * call list that it is about to measure.
 */
#include "ravik/xsurface.h"

#include "ravik/xio.h"
#include "ravik/xcanvas.h"
#include "ravik/xdirty.h"
#include "ravik/xpaint.h"
#include "ravik/xvideo.h"
#include "ravik/xvesa.h"
#include "ravik/support/classic_video.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

namespace {

// Counts the log lines that contain the fragment, not its occurrences, so two hits in one line
// count once. Callers pass whole messages with the newline, which keeps the VGA text apart from a
// longer one.
size_t count_logs(const FakeHost& host, const std::string& fragment)
{
    size_t n = 0;
    for (const FakeLogLine& line : host.log_lines)
        n += line.text.find(fragment) != std::string::npos;
    return n;
}

// Options for a 640x480 screen in mode 257 with a canvas of the same size. The flag decides
// whether the 320x200 VGA set is created beside the native one.
ClassicVideoOptions frontend640(bool with_vga_set)
{
    ClassicVideoOptions o;
    o.video_mode = 257;
    o.canvas_width = 640;
    o.canvas_height = 480;
    o.with_vga_set = with_vga_set;
    return o;
}

TEST(SurfaceSets, AVgaSetNeedsA640x480Screen)
{
    ClassicVideoOptions o;
    o.with_vga_set = true;
    // Default options give a 320x200 screen, so asking for the VGA set makes the rig's setup fail.
    // No surface module exists after that, which lets the test create one directly below.
    ClassicVideo rig(o);
    EXPECT_FALSE(rig.ok());
    EXPECT_FALSE(xsurface_Is_Created());
    EXPECT_TRUE(xsurface_Create_Surface_Module(false)) << "without the VGA set a 320x200 screen is fine";
    // At 320x200 the native set itself is the VGA one, so it is present and current although no
    // separate VGA set was asked for.
    EXPECT_EQ(xsurface_Get_Surface_Set(), RAVIK_SURFACE_VGA);
    EXPECT_TRUE(xsurface_Has_Surface_Set(RAVIK_SURFACE_VGA));
    EXPECT_FALSE(xsurface_Has_Surface_Set(RAVIK_SURFACE_SVGA));
}

TEST(SurfaceSets, ImpossibleTransitionsLogAndChangeNothing)
{
    {
        ClassicVideo rig;  // native set 0, no VGA set
        ASSERT_TRUE(rig.ok());
        EXPECT_FALSE(xsurface_Select_Surface_Set(RAVIK_SURFACE_SVGA));
        EXPECT_EQ(count_logs(rig.host, "invalid Ravik surface transition to SVGA\n"), 1u);
        EXPECT_TRUE(xsurface_Select_Surface_Set(RAVIK_SURFACE_VGA)) << "the native set is current already";
        EXPECT_EQ(xsurface_Get_Surface_Set(), RAVIK_SURFACE_VGA);
    }
    {
        ClassicVideo rig(frontend640(false));  // native set 1, no VGA set
        ASSERT_TRUE(rig.ok());
        EXPECT_FALSE(xsurface_Select_Surface_Set(RAVIK_SURFACE_VGA));
        EXPECT_EQ(count_logs(rig.host, "invalid Ravik surface transition to VGA\n"), 1u);
        // A number that names no set is refused like an absent set, and its message also says VGA.
        // That is why the same text is now counted twice.
        EXPECT_FALSE(xsurface_Select_Surface_Set(5));
        EXPECT_EQ(count_logs(rig.host, "invalid Ravik surface transition to VGA\n"), 2u);
        EXPECT_EQ(xsurface_Get_Surface_Set(), RAVIK_SURFACE_SVGA);
        EXPECT_EQ(xsurface_Get_Active_Render_Bitmap(), &screen_bm_gbl);
        // Once the module is gone even the set that was current a moment ago cannot be selected.
        // The SVGA message is counted for the first time in this block, hence 1.
        xsurface_Destroy_Surface_Module();
        EXPECT_FALSE(xsurface_Select_Surface_Set(RAVIK_SURFACE_SVGA));
        EXPECT_EQ(count_logs(rig.host, "invalid Ravik surface transition to SVGA\n"), 1u);
    }
}

// The frontend's 640x480 set and the 320x200 VGA set, back and forth.
TEST(SurfaceSets, TransitionsBetweenNativeAndVga)
{
    ClassicVideo rig(frontend640(true));
    ASSERT_TRUE(rig.ok());
    // The compatibility buffer exists as soon as the VGA set is created, while the native set is
    // still current.
    EXPECT_EQ(vga_compat_buffer_gbl != nullptr, true);
    xio_Set_Mouse_Position(639, 479);
    // Baselines for the loop. The two generation counters are separate and both are compared
    // below; taking the dirty flag clears whatever setup left in it.
    uint32_t generation = xsurface_Get_Presentation_Generation();
    int64_t presented = presented_generation;
    xsurface_Take_Active_Video_Dirty();

    // One selection and the state expected after it. The rows build on each other, since each
    // starts from the set that the row before left current, so their order matters.
    struct Step {
        int32_t set;
        bool ok;
        int32_t current;
        int16_t width, height; // of the active render bitmap
        uint16_t flags;
        const char* log;       // expected new log line, or null
        // True only when the set really changes. Selecting the current set again succeeds but must
        // move neither generation counter.
        bool new_picture;
    } steps[] = {
        {RAVIK_SURFACE_VGA, true, 0, 320, 200, 2, "Ravik surface SVGA 640x480 -> VGA 320x200\n", true},
        {RAVIK_SURFACE_VGA, true, 0, 320, 200, 2, nullptr, false},
        {RAVIK_SURFACE_SVGA, true, 1, 640, 480, 0, "Ravik surface VGA 320x200 -> SVGA 640x480\n", true},
        {RAVIK_SURFACE_SVGA, true, 1, 640, 480, 0, nullptr, false},
        {7, false, 1, 640, 480, 0, "invalid Ravik surface transition to VGA\n", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.set);
        size_t logs = rig.host.log_lines.size();
        EXPECT_EQ(xsurface_Select_Surface_Set(s.set), s.ok);
        EXPECT_EQ(xsurface_Get_Surface_Set(), s.current);
        RavikBitmap* active = xsurface_Get_Active_Render_Bitmap();
        // Must be an ASSERT, because the following lines read through the pointer.
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->width, s.width);
        EXPECT_EQ(active->height, s.height);
        // The canvas and the global draw bitmap have to follow the active set. A stale pointer
        // would keep drawing into the other set's bitmap, which has a different size.
        EXPECT_EQ(xcanvas_Get_Current_Canvas_Bitmap(), active);
        EXPECT_EQ(draw_bm_gbl, active);
        EXPECT_EQ(ravik_video_flags_gbl, s.flags);
        if (s.log) {
            // Exactly one new line per real switch or refusal, checked before back() so that an
            // older message cannot pass for the expected one.
            ASSERT_EQ(rig.host.log_lines.size(), logs + 1);
            EXPECT_EQ(rig.host.log_lines.back().text, s.log);
        } else {
            EXPECT_EQ(rig.host.log_lines.size(), logs);
        }
        EXPECT_EQ(xsurface_Get_Presentation_Generation() != generation, s.new_picture);
        EXPECT_EQ(presented_generation != presented, s.new_picture);
        generation = xsurface_Get_Presentation_Generation();
        presented = presented_generation;
        if (s.new_picture) {
            // The first take reports the new picture and clears the flag, so a second take
            // straight after it finds nothing.
            EXPECT_TRUE(xsurface_Take_Active_Video_Dirty());
            EXPECT_FALSE(xsurface_Take_Active_Video_Dirty());
            EXPECT_EQ(master_rect_used_gbl[cur_dirty_list_gbl], 1) << "the next frame refreshes everything";
            EXPECT_FALSE(xcanvas_Is_Screen_Diff_Valid());
        }
    }
    // The pointer kept its place: (639, 479) -> (319, 199) -> (638, 477).
    EXPECT_EQ(mouse_cursor_x_gbl, 638);
    EXPECT_EQ(mouse_cursor_y_gbl, 477);
    // Only the size requests matter here, so other host calls are filtered out. Five selections
    // yield two requests: the repeated and refused ones must not ask the host for a size.
    std::vector<std::string> sizes;
    for (const std::string& call : rig.host.video_calls)
        if (call.rfind("size", 0) == 0)
            sizes.push_back(call);
    std::vector<std::string> want = {"size 320x200", "size 640x480"};
    EXPECT_EQ(sizes, want);
}

// With the VGA set current, the video target, the logical bounds and the copy routines all have to
// point at the 320x200 buffer, although the native screen is still 640 wide.
TEST(SurfaceSets, TheVgaSetDrawsIntoTheCompatibilityBuffer)
{
    ClassicVideo rig(frontend640(true));
    ASSERT_TRUE(rig.ok());
    xio_Set_Mouse_Position(639, 479);
    ASSERT_TRUE(xsurface_Select_Surface_Set(RAVIK_SURFACE_VGA));
    EXPECT_EQ(mouse_cursor_x_gbl, 319);
    EXPECT_EQ(mouse_cursor_y_gbl, 199);
    RavikVideoTarget t;
    ASSERT_TRUE(xsurface_Get_Active_Video_Target(&t));
    EXPECT_EQ(t.pixels, vga_compat_buffer_gbl);
    EXPECT_EQ(t.width, 320);
    EXPECT_EQ(t.height, 200);
    EXPECT_EQ(t.pitch, 320);
    RavikRect logical;
    xsurface_Get_Logical_Bounds(&logical);
    EXPECT_EQ(logical.right, 320);
    EXPECT_EQ(logical.bottom, 200);

    // A copy of the VGA screen lands in the compatibility buffer, not in video.
    RavikBitmap* vga = xsurface_Get_Active_Render_Bitmap();
    // Pixel (7, 5) is written straight into the bitmap's memory. Bitmap and compatibility buffer
    // both have 320 bytes per row, so the same offset finds it in each.
    xbm_Lock_Bitmap(vga)[5 * 320 + 7] = 9;
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, 320, 200);
    EXPECT_TRUE(xvesa_Copy_Bitmap_Portion_To_Video(vga, &r, 0, 0));
    EXPECT_EQ(vga_compat_buffer_gbl[5 * 320 + 7], 9);
    // The same pixel in native video, where a row is 640 bytes. It must still be 0.
    EXPECT_EQ(vesa_buff_gbl[5 * 640 + 7], 0);

    // Destroying the module returns to the native set first.
    xsurface_Destroy_Surface_Module();
    EXPECT_EQ(xcanvas_Get_Current_Canvas_Bitmap(), &screen_bm_gbl);
    EXPECT_EQ(vga_compat_buffer_gbl, nullptr);
    EXPECT_EQ(ravik_video_flags_gbl, 0);
}

// The VGA set's picture goes through the dirty copy into the compatibility buffer and
// from there, doubled, onto a 640x480 surface as the presentation blits it.
TEST(SurfaceSets, VgaPictureBlittedToA640Surface)
{
    ClassicVideo rig(frontend640(true));
    ASSERT_TRUE(rig.ok());
    ASSERT_TRUE(xsurface_Select_Surface_Set(RAVIK_SURFACE_VGA));
    RavikBitmap* vga = xsurface_Get_Active_Render_Bitmap();
    xbm_Erase_Bitmap(vga);
    RavikRect box;
    // A 20x10 box in the bottom right corner. Its last pixel is (319, 199), the last of the whole
    // screen, so an error of one in scaling or placing shows up at the edge.
    xrect_Set_Rect(&box, 300, 190, 320, 200);
    xpaint_Paint_Clipped_Bevel(&box, 1, 2, 3, 0);
    RavikRect all;
    xrect_Set_Rect(&all, 0, 0, 320, 200);
    xcanvas_Copy_Dirty_Screen_To_Video(&all); // the frame after a switch refreshes everything
    EXPECT_TRUE(xsurface_Take_Active_Video_Dirty());
    // The bevel's bottom right edge has colour 2 and its inside colour 3. Both are checked before
    // the blit, so a failure further down points at the blit and not at the painting.
    EXPECT_EQ(vga_compat_buffer_gbl[199 * 320 + 319], 2);
    EXPECT_EQ(vga_compat_buffer_gbl[195 * 320 + 310], 3);

    // Zero filled, so a row that the blit leaves alone can be told from the picture.
    std::vector<uint8_t> surface(640 * 480, 0);
    xvideo_Blit_Indexed_Rect(surface.data(), 640, 480, vga_compat_buffer_gbl, 320, 200, 320, 0, 0,
                             ravik_video_flags_gbl);
    // Rows 40..439 hold the picture; the bevel's corner ends at (639, 439).
    EXPECT_EQ(surface[439 * 640 + 639], 2);
    EXPECT_EQ(surface[438 * 640 + 638], 2);
    EXPECT_EQ(surface[440 * 640 + 639], 0);
    EXPECT_EQ(surface[(40 + 2 * 195) * 640 + 620], 3);
    uint8_t palette[768] = {};
    // The picture uses only colours 0 to 3, so the first four palette entries are enough. The
    // components stay within the 0..63 range of a VGA palette.
    uint8_t grey[4][3] = {{0, 0, 0}, {63, 63, 63}, {20, 20, 20}, {40, 40, 50}};
    memcpy(palette, grey, sizeof grey);
    EXPECT_TRUE(ClassicWritePng("test-output/ravik/vga_set_640.png", surface.data(), 640, 480, 640, palette));
}

TEST(SurfaceSets, EffectivePalette)
{
    ClassicVideo rig;
    ASSERT_TRUE(rig.ok());
    // The pointer is fetched once and read after every later change, so the palette has to be
    // updated in place and not moved to another buffer.
    const uint8_t* pal = xsurface_Get_Effective_Palette();
    uint8_t triples[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Ranges that cross or miss the 256 entries. A first of -2 drops two triples and puts the
    // third, {7, 8, 9}, in entry 0; a first of 254 puts {4, 5, 6} in entry 255 and drops the
    // third. A first of 256 must not wrap round to entry 0.
    struct Case {
        int first, count;
        int entry;        // entry to look at
        uint8_t want[3];
    } cases[] = {
        {-2, 3, 0, {7, 8, 9}}, {-2, 3, 1, {0, 0, 0}}, {-3, 3, 0, {0, 0, 0}}, {254, 3, 255, {4, 5, 6}},
        {256, 1, 0, {0, 0, 0}}, {10, 0, 10, {0, 0, 0}}, {20, 1, 20, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        // Resetting clears all 768 bytes, so an entry that the call did not touch compares equal
        // to {0, 0, 0}.
        xsurface_Reset_Effective_Palette();
        xsurface_Set_Effective_Palette(triples, c.first, c.count);
        EXPECT_EQ(memcmp(pal + 3 * c.entry, c.want, 3), 0);
    }
    xsurface_Reset_Effective_Palette();
    // A null source is ignored even with a valid range, and the palette stays all zero.
    xsurface_Set_Effective_Palette(nullptr, 0, 1);
    uint8_t zero[768] = {};
    EXPECT_EQ(memcmp(pal, zero, 768), 0);
    // Through the host road: the effective palette follows what the host received.
    ravik_host_palette_set(triples, 100, 2);
    // Entry 100 starts at byte 3 * 100 = 300. Byte 305 is the last component of entry 101, so both
    // triples arrived whole.
    EXPECT_EQ(pal[300], 1);
    EXPECT_EQ(pal[305], 6);
}

// In this mode a reader gets the finished VGA picture as a frame of its own. It needs three steps
// in order: enable the mode before the module is created, select the VGA set, then commit. Before
// the commit there is no frame to hand out.
TEST(SurfaceSets, NativeVgaPresentation)
{
    ClassicVideoOptions o = frontend640(true);
    o.native_vga_presentation = true;
    ClassicVideo rig(o);
    ASSERT_TRUE(rig.ok());
    EXPECT_FALSE(ravik_port_Set_Native_Vga_Presentation(false)) << "only before creation";
    RavikPresentedFrame frame;
    EXPECT_FALSE(xsurface_Get_Presented_Frame(&frame));
    EXPECT_FALSE(xsurface_Uses_Native_Vga_Presentation()) << "the native set is current";
    ASSERT_TRUE(xsurface_Select_Surface_Set(RAVIK_SURFACE_VGA));
    EXPECT_TRUE(xsurface_Uses_Native_Vga_Presentation());
    EXPECT_FALSE(xsurface_Get_Presented_Frame(&frame)) << "nothing committed yet";
    // Written straight into the compatibility buffer; the commit is what makes it show up in the
    // presented frame and raises the counter by one.
    vga_compat_buffer_gbl[42] = 17;
    int64_t before = presented_generation;
    xsurface_Commit_Presentation();
    EXPECT_EQ(presented_generation, before + 1);
    ASSERT_TRUE(xsurface_Get_Presented_Frame(&frame));
    EXPECT_EQ(frame.pixels[42], 17);
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 200);
    EXPECT_EQ(frame.pitch, 320);
    // The frame carries a 4:3 picture shape apart from its 320x200 pixels, whose own ratio is 8:5.
    EXPECT_EQ(frame.aspect_x, 4);
    EXPECT_EQ(frame.aspect_y, 3);
    EXPECT_EQ(frame.generation, presented_generation);
    // Same pointer, not equal contents: the frame refers to the live palette, so a later colour
    // change is seen through it.
    EXPECT_EQ(frame.palette, xsurface_Get_Effective_Palette());
    // A palette change while the presented copy is valid is a new presented picture.
    uint8_t red[3] = {63, 0, 0};
    xsurface_Set_Effective_Palette(red, 0, 1);
    EXPECT_EQ(presented_generation, before + 2);
    xsurface_Set_Effective_Palette(red, 0, 1);
    EXPECT_EQ(presented_generation, before + 2) << "unchanged colours";
}

TEST(VideoBackend, SoftwareModes)
{
    ClassicVideo rig;
    ASSERT_TRUE(rig.ok());
    EXPECT_FALSE(ravik_port_Uses_Platform_Video());
    EXPECT_EQ(vesa_w_gbl, 320);
    EXPECT_EQ(vesa_h_gbl, 200);
    ASSERT_TRUE(vesa_port_Set_Software_Mode(257));
    // Kept to show that setting the same mode again leaves the buffer where it is. Other code may
    // hold this pointer.
    uint8_t* buffer = vesa_buff_gbl;
    EXPECT_EQ(vesa_w_gbl, 640);
    EXPECT_EQ(vesa_bpsl_gbl, 640);
    EXPECT_EQ(vesa_rect.right, 640);
    EXPECT_EQ(vesa_rect.bottom, 480);
    ASSERT_TRUE(vesa_port_Set_Software_Mode(257));
    EXPECT_EQ(vesa_buff_gbl, buffer) << "same size: no new buffer";
    ASSERT_TRUE(vesa_port_Set_Software_Mode(259));
    EXPECT_EQ(vesa_w_gbl, 320) << "software video knows only 640x480 and 320x200";
    // Read the double negative as: selecting the software back end with mode 19 must succeed.
    EXPECT_FALSE(ravik_port_Select_Video_Backend(RAVIK_VIDEO_BACKEND_SOFTWARE, 19) == false);
    EXPECT_EQ(xvesa_Get_Vesa_Mode_Struct(), nullptr);
    EXPECT_FALSE(ravik_port_Present_Platform_Video());
    // None of the mode changes above may reach the host's video slots, since the software back end
    // works on the library's own buffer.
    EXPECT_TRUE(rig.host.video_calls.empty());
}

TEST(VideoBackend, PlatformVideoLocksAroundWrites)
{
    ClassicVideoOptions o;
    o.platform_video = true;
    ClassicVideo rig(o);
    ASSERT_TRUE(rig.ok());
    EXPECT_TRUE(ravik_port_Uses_Platform_Video());
    // The call list is emptied before each action, so the comparison covers that action alone,
    // including the order of its calls.
    rig.host.video_calls.clear();
    EXPECT_TRUE(xvesa_Erase_Video(3));
    // The last pixel of the 320x200 surface, offset 63999, shows that the erase covered it all
    // inside one lock and unlock pair.
    EXPECT_EQ(rig.platform_surface[319 + 199 * 320], 3);
    std::vector<std::string> want = {"lock", "unlock"};
    EXPECT_EQ(rig.host.video_calls, want);
    rig.host.video_calls.clear();
    EXPECT_TRUE(ravik_port_Present_Platform_Video());
    want = {"copy", "present"};
    EXPECT_EQ(rig.host.video_calls, want);
    rig.host.video_calls.clear();
    EXPECT_TRUE(ravik_port_Select_Video_Backend(RAVIK_VIDEO_BACKEND_PLATFORM, 257));
    EXPECT_EQ(vesa_w_gbl, 640);
    EXPECT_EQ(vesa_h_gbl, 480);
    want = {"set_mode 257"};
    EXPECT_EQ(rig.host.video_calls, want);
}

// The library's own software buffer is sized for the software mode. Going over to the
// platform back end with a larger mode, video is whatever the host's surface lock hands
// over; until it hands one over there are no pixels to write, rather than the old
// 320x200 buffer written as if it were 640x480.
TEST(VideoBackend, PlatformBackEndNeverWritesIntoTheSoftwareBuffer)
{
    ClassicVideo rig;
    ASSERT_TRUE(rig.ok());
    ASSERT_FALSE(ravik_port_Uses_Platform_Video());
    // Remembered before the switch so that the test can look into the old buffer once video no
    // longer points at it.
    uint8_t* software = vesa_port_software_buffer_gbl;
    ASSERT_EQ(vesa_buff_gbl, software);
    ASSERT_TRUE(ravik_port_Select_Video_Backend(RAVIK_VIDEO_BACKEND_PLATFORM, 257));
    EXPECT_EQ(vesa_w_gbl, 640);
    EXPECT_EQ(vesa_h_gbl, 480);
    EXPECT_EQ(vesa_buff_gbl, nullptr);
    EXPECT_FALSE(xvesa_Erase_Video(5)) << "no surface handed over yet";
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, 320, 200);
    EXPECT_FALSE(xvesa_Copy_Bitmap_Portion_To_Video(&screen_bm_gbl, &r, 0, 0));
    // The buffer still holds 0 and not the 5 of the refused erase.
    EXPECT_EQ(software[0], 0);

    // A host that supplies its surface is written as usual.
    std::vector<uint8_t> surface(640 * 480, 0);
    // The pitch comes along with the buffer because rows are found by it: 640 bytes times 480 rows
    // fills the vector exactly, and the check below reads its last byte.
    xvesa_Set_Platform_Pitch(640);
    xvesa_Set_Video_Buffer(surface.data());
    EXPECT_TRUE(xvesa_Erase_Video(5));
    EXPECT_EQ(surface[640 * 480 - 1], 5);

    // Back to software: the library's buffer again, at the software size.
    ASSERT_TRUE(ravik_port_Select_Video_Backend(RAVIK_VIDEO_BACKEND_SOFTWARE, 19));
    // Compared with the global as it is now and not with the pointer saved earlier, so a newly
    // allocated buffer is accepted too.
    EXPECT_EQ(vesa_buff_gbl, vesa_port_software_buffer_gbl);
    EXPECT_EQ(vesa_bpsl_gbl, 320);
    EXPECT_TRUE(xvesa_Erase_Video(2));
    EXPECT_EQ(vesa_port_software_buffer_gbl[320 * 200 - 1], 2);
}

TEST(VideoBackend, NoPlatformVideoWithoutLockSlots)
{
    FakeHost host;
    RavikHost t = host.table();
    // A lock without its unlock is not enough. Both ways of choosing the platform back end must
    // refuse, and creating the module still yields a software buffer.
    t.video_unlock = nullptr;
    ASSERT_TRUE(ravik_set_host(&t));
    EXPECT_FALSE(ravik_port_Set_Initial_Video_Backend(RAVIK_VIDEO_BACKEND_PLATFORM));
    EXPECT_FALSE(ravik_port_Select_Video_Backend(RAVIK_VIDEO_BACKEND_PLATFORM, 19));
    xvesa_Create_Vesa_Module(19);
    EXPECT_FALSE(ravik_port_Uses_Platform_Video());
    EXPECT_NE(vesa_buff_gbl, nullptr);
    // No rig cleans up here, so the test does it by hand: the module goes first, while the host is
    // still installed.
    xvesa_Destroy_VESA_Module();
    ravik_clear_host();
}

// The copies between bitmaps and video clip on both sides.
TEST(VideoCopies, PortionClipAndReverse)
{
    ClassicVideo rig;
    ASSERT_TRUE(rig.ok());
    RavikBitmap bm;
    xbm_Init_Bitmap(&bm);
    ASSERT_TRUE(xbm_Alloc_Bitmap(&bm, 4, 3));
    // Each character is one pixel and a dot is colour 0, so the dumps below can be read as small
    // pictures.
    ClassicFillRows(xbm_Lock_Bitmap(&bm), 4, 0, 0, {"1234", "5678", "9abc"});
    RavikRect r;
    // The rect selects "678" and "abc". At (318, 198) only two columns and two rows of a 320x200
    // screen remain, which cuts them to "67" and "ab".
    xrect_Set_Rect(&r, 1, 1, 4, 3);
    EXPECT_TRUE(xvesa_Copy_Bitmap_Portion_To_Video(&bm, &r, 318, 198));
    std::vector<std::string> want = {"67", "ab"};
    EXPECT_EQ(ClassicDumpRows(vesa_buff_gbl, 320, 318, 198, 2, 2), want);
    EXPECT_FALSE(xvesa_Copy_Bitmap_Portion_To_Video(&bm, &r, 320, 0)) << "wholly outside video";

    // Source rect partly outside the bitmap's clip: the given rect's corner stays at (x, y).
    xrect_Set_Rect(&r, -1, -1, 2, 2);
    EXPECT_TRUE(xvesa_Copy_Bitmap_Portion_To_Video(&bm, &r, 10, 10));
    want = {"...", ".12", ".56"};
    EXPECT_EQ(ClassicDumpRows(vesa_buff_gbl, 320, 10, 10, 3, 3), want);

    // Clip region placed at (x - clip.left, y - clip.top).
    xrect_Set_Rect(&r, 2, 1, 4, 3);
    xbm_Set_Bitmap_Clipping(&bm, &r);
    EXPECT_TRUE(xvesa_Copy_Bitmap_Clip_To_Video(&bm, 20, 20));
    want = {"78", "bc"};
    EXPECT_EQ(ClassicDumpRows(vesa_buff_gbl, 320, 18, 19, 2, 2), want);

    // Back from video, clipped to the bitmap's clip.
    xbm_Max_Bitmap_Clipping(&bm);
    ClassicFillRows(vesa_buff_gbl, 320, 0, 0, {"zyx", "wvu"});
    // Three by two pixels are offered at (2, 2), but a 4x3 bitmap has room for only two columns of
    // one row there. So "zy" replaces the end of the last row.
    xrect_Set_Rect(&r, 0, 0, 3, 2);
    EXPECT_TRUE(xvesa_Copy_Video_Portion_To_Bitmap(&bm, &r, 2, 2));
    want = {"1234", "5678", "9azy"};
    EXPECT_EQ(ClassicDumpRows(xbm_Lock_Bitmap(&bm), 4, 0, 0, 4, 3), want);

    // A transparent bitmap leaves video under its colour-0 pixels.
    bm.trans = 1;
    ClassicFillRows(xbm_Lock_Bitmap(&bm), 4, 0, 0, {"1.2."});
    ClassicFillRows(vesa_buff_gbl, 320, 0, 50, {"9999"});
    xrect_Set_Rect(&r, 0, 0, 4, 1);
    EXPECT_TRUE(xvesa_Copy_Bitmap_Portion_To_Video(&bm, &r, 0, 50));
    want = {"1929"};
    EXPECT_EQ(ClassicDumpRows(vesa_buff_gbl, 320, 0, 50, 4, 1), want);
    xbm_Free_Bitmap(&bm);
}

// Only pixels where the screen differs from the diff bitmap reach video.
TEST(VideoCopies, DiffCopyWritesOnlyChangedPixels)
{
    ClassicVideo rig;
    ASSERT_TRUE(rig.ok());
    RavikBitmap screen, diff;
    xbm_Init_Bitmap(&screen);
    xbm_Init_Bitmap(&diff);
    ASSERT_TRUE(xbm_Alloc_Bitmap(&screen, 4, 2));
    ASSERT_TRUE(xbm_Alloc_Bitmap(&diff, 4, 2));
    // Screen and diff differ in two pixels only: the second of row 0 and the last of row 1.
    ClassicFillRows(xbm_Lock_Bitmap(&screen), 4, 0, 0, {"1234", "5678"});
    ClassicFillRows(xbm_Lock_Bitmap(&diff), 4, 0, 0, {"1.34", "567."});
    // Video holds marks where screen and diff agree; they must survive.
    ClassicFillRows(vesa_buff_gbl, 320, 100, 100, {"zzzz", "zzzz"});
    // Cleared first, so that the flag taken after the copy can only come from the copy.
    xsurface_Take_Active_Video_Dirty();
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, 4, 2);
    EXPECT_TRUE(xvesa_Copy_Diff_Bitmap_Portion_To_Video(&screen, &diff, &r, 100, 100));
    std::vector<std::string> want = {"z2zz", "zzz8"};
    EXPECT_EQ(ClassicDumpRows(vesa_buff_gbl, 320, 100, 100, 4, 2), want);
    // The copy also brings the diff bitmap up to date with the screen. That is why the same call
    // right afterwards finds no difference, returns false and leaves the dirty flag clear.
    want = {"1234", "5678"};
    EXPECT_EQ(ClassicDumpRows(xbm_Lock_Bitmap(&diff), 4, 0, 0, 4, 2), want);
    EXPECT_TRUE(xsurface_Take_Active_Video_Dirty());
    EXPECT_FALSE(xvesa_Copy_Diff_Bitmap_Portion_To_Video(&screen, &diff, &r, 100, 100)) << "nothing differs now";
    EXPECT_FALSE(xsurface_Take_Active_Video_Dirty());

    // The comparison on its own: the arrays differ at index 1 and 3, the result is 2, and the
    // destination takes over the source's value.
    uint8_t dst[4] = {1, 2, 3, 4}, src[4] = {1, 9, 3, 9};
    EXPECT_EQ(xvesa_Copy_Diff_Bitmap_Data(1, 4, 4, dst, src), 2);
    EXPECT_EQ(dst[1], 9);
    xbm_Free_Bitmap(&screen);
    xbm_Free_Bitmap(&diff);
}

// A row wider than the blocks the comparison passes over: two whole blocks of 64 and
// a tail of 22. Differences on both edges of each block and in the tail reach video;
// every other byte of video keeps its mark, and a row with no difference writes nothing.
TEST(VideoCopies, DiffCopyOfAWideRowWritesEachChangedPixelAndNoOther)
{
    ClassicVideo rig;
    ASSERT_TRUE(rig.ok());
    const int16_t kWide = 150;
    RavikBitmap screen, diff;
    xbm_Init_Bitmap(&screen);
    xbm_Init_Bitmap(&diff);
    ASSERT_TRUE(xbm_Alloc_Bitmap(&screen, kWide, 2));
    ASSERT_TRUE(xbm_Alloc_Bitmap(&diff, kWide, 2));
    uint8_t* s = xbm_Lock_Bitmap(&screen);
    uint8_t* d = xbm_Lock_Bitmap(&diff);
    // Both bitmaps start equal with values 1 to 7, so neither the changed value 200 nor the video
    // mark 250 can occur by chance.
    for (int i = 0; i < kWide * 2; i++) s[i] = d[i] = (uint8_t)(i % 7 + 1);
    // Columns 0 and 63 are the edges of the first block, 64 and 127 those of the second, 128 and
    // 149 those of the tail.
    const int changed[] = {0, 63, 64, 127, 128, 149};
    for (int x : changed) s[x] = 200;
    // Marks 152 bytes from column 4, one more on either side than the 150 that the copy may touch
    // from column 5. The two extra bytes reveal a write past the row's ends.
    for (int y = 0; y < 2; y++) memset(vesa_buff_gbl + (size_t)(10 + y) * 320 + 4, 250, kWide + 2);
    xsurface_Take_Active_Video_Dirty();
    RavikRect r;
    xrect_Set_Rect(&r, 0, 0, kWide, 2);
    EXPECT_TRUE(xvesa_Copy_Diff_Bitmap_Portion_To_Video(&screen, &diff, &r, 5, 10));
    for (int y = 0; y < 2; y++) {
        for (int x = 0; x < kWide; x++) {
            // Only row 0 was changed, so in row 1 every pixel must keep its mark.
            const bool hit = y == 0 && std::find(std::begin(changed), std::end(changed), x) != std::end(changed);
            EXPECT_EQ(vesa_buff_gbl[(size_t)(10 + y) * 320 + 5 + x], hit ? 200 : 250) << x << "," << y;
            EXPECT_EQ(d[y * kWide + x], s[y * kWide + x]) << x << "," << y;
        }
    }
    EXPECT_EQ(vesa_buff_gbl[10 * 320 + 4], 250) << "left of the row";
    EXPECT_EQ(vesa_buff_gbl[10 * 320 + 5 + kWide], 250) << "right of the row";
    EXPECT_TRUE(xsurface_Take_Active_Video_Dirty());
    EXPECT_FALSE(xvesa_Copy_Diff_Bitmap_Portion_To_Video(&screen, &diff, &r, 5, 10));
    EXPECT_FALSE(xsurface_Take_Active_Video_Dirty());
    xbm_Free_Bitmap(&screen);
    xbm_Free_Bitmap(&diff);
}

} // namespace
