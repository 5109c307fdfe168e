// The map room on the synthetic cockpit and icon files: set-up and leaving (the shape
// tables), the icon file checks, the task's waiting, zoom, filters, formations, the item
// limit, the target keys, and golden pictures overhead and at a free angle in both
// classic display modes (written as test-output/cockpit/maproom-<name>.png).
#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/maproom.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/support/map_icons_builder.h"
#include "game/cockpit/support/panel_rig.h"
#include "game/cockpit/support/room_texts.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/pai.h"
#include "game/flight/support/fatal_capture.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/vek_flight_clock.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_task.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/support/raster_rig.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_camera.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/vek_render_detail.h"
#include "ravik/ravik_task.h"
#include "ravik/support/classic_video.h"
#include "ravik/xmem.h"
#include "ravik/xvesa.h"
#include "app/vek_layers.h"
#include "game/render/rtsvga2_stars.h"
#include "game/render/xtrans2.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::string s_text;
void (*s_glyph)(uint8_t) = nullptr;
// Records the characters drawn and draws them.
void record_char(uint8_t c)
{
    s_text.push_back((char)c);
    if (s_glyph) s_glyph(c);
}

// The cockpit of a display mode loaded (its parts in the shape table), the room texts,
// the room's memory, both icon files in flight storage, the flight clock started and an
// empty task stack; the player in slot 0 at the origin, heading 0, no target.
class MapRig {
public:
    explicit MapRig(uint16_t mode) : panel(mode)
    {
        panel.Load();
        maproomiconshandle = xmemhdl_Alloc_Clear_Handle(FEDISKIO_MAPROOMICONS_BYTES, 0);
        panel.storage.put(1, "RESOURCE/mapicons.ico", MapIcons_File(false));
        panel.storage.put(1, "RESOURCE/icons640.ico", MapIcons_File(true));
        maproom_reset();
        ravik_task_clear_all();
        VekFlightRequest_SetSubmodalResult(0);
        (void)xtimer_Time_Elapsed();
        s_text.clear();
        s_glyph = outchar;
        outchar = record_char;
        for (uint16_t& p : pstate.presets) p = VEK_HANDLE_NONE;
        pstate.last_target = VEK_HANDLE_NONE;
        camera.eye[0] = camera.eye[1] = camera.eye[2] = 0;
        // The star field of the pictures: a fixed jitter table, brightness and detail.
        for (int i = 0; i < 256; ++i) stars[i][0] = (uint8_t)(i * 37 + 11), stars[i][1] = (uint8_t)(i * 13);
        starcol1 = 0;
        stardetaillevel = 2;
    }
    ~MapRig()
    {
        outchar = s_glyph;
        s_glyph = nullptr;
        ravik_task_clear_all();
        maproom_reset();
        mapflag = 0;
        if (maproomiconshandle) xmemhdl_Free_Handle(maproomiconshandle);
        maproomiconshandle = 0;
        farbufferptr = farbufferend = nullptr;
    }
    VekMapRoomState* state() { return (VekMapRoomState*)ravik_task_top(); }
    // Opens the room (its set-up), then lets 4 ticks pass and draws it once.
    void open()
    {
        ASSERT_TRUE(VekMaproom_Begin());
        draw();
    }
    // Lets 4 ticks pass and steps: the pending drawing runs.
    void draw()
    {
        FlightTime_AdvanceTicks(4);
        state()->redraw = 1;
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
    }
    // One input step with the key queued.
    RavikTaskResult press(int16_t key)
    {
        panel.cockpit->key(key);
        return ravik_task_step_once();
    }
    std::vector<uint16_t> items() const { return std::vector<uint16_t>(maproom_items, maproom_items + maproom_itemcount); }
    void write_png(const std::string& name) const
    {
        std::error_code ec;
        std::filesystem::create_directories("test-output/cockpit", ec);
        ClassicWritePng("test-output/cockpit/maproom-" + name + ".png", panel.pixels(), panel.width(), panel.height(),
                        panel.width(), rtsvga2_vgapalette);
    }

    PanelRig panel;
    RoomTexts texts;
};

bool in_room_memory(const uint8_t* p)
{
    const auto* start = (const uint8_t*)xmemhdl_Lock_Handle(maproomiconshandle);
    return p >= start + MAPROOM_TABLE_BYTES && p < start + FEDISKIO_MAPROOMICONS_BYTES;
}

uint64_t fnv(const uint8_t* p, size_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// A projectile in mover slot `slot` with its weapon record's first byte.
void projectile(uint16_t slot, uint8_t side, uint8_t guidance, int32_t x, int32_t y, int32_t z)
{
    VekObject& o = objects[slot];
    o = VekObject{};
    o.species = 143;
    o.family = 1;
    o.genus = 6;
    o.side = side;
    o.flight_group = 0xFF;
    o.pos[0] = x, o.pos[1] = y, o.pos[2] = z;
    o.dirdirty = 1;
    warheads[slot - VEK_MOVER_FIRST_SLOT] = VekMover{};
    warheads[slot - VEK_MOVER_FIRST_SLOT].guidance = guidance;
    warheads[slot - VEK_MOVER_FIRST_SLOT].target = VEK_HANDLE_NONE;
}

// ======================= Tables =======================

TEST(FlightMapRoomTables, TheIconTablesOfBothSets)
{
    // The examples: species 2 on 320x200 is icon 1 of 5 x 6; species 12 on 640x480 icon 9
    // of 11 x 10.
    EXPECT_EQ(species2icon[0][2], 1);
    EXPECT_EQ(iconxsize[0][1], 5);
    EXPECT_EQ(iconysize[0][1], 6);
    EXPECT_EQ(species2icon[1][12], 9);
    EXPECT_EQ(iconxsize[1][9], 11);
    EXPECT_EQ(iconysize[1][9], 10);
    // Every entry, through a hash of each table.
    const struct {
        const uint8_t* table;
        size_t size;
        uint64_t golden;
    } tables[] = {
        {species2icon[0], MAPROOM_SPECIES, 0xb315ee853f3c7512ull}, {species2icon[1], MAPROOM_SPECIES, 0x1027408460d1f9cfull},
        {iconxsize[0], MAPROOM_ICONS_SMALL, 0x69858a2969c676f6ull},  {iconxsize[1], MAPROOM_ICONS_LARGE, 0x8d9c374e4fd9e983ull},
        {iconysize[0], MAPROOM_ICONS_SMALL, 0xbe83e80ee7ed65c7ull},  {iconysize[1], MAPROOM_ICONS_LARGE, 0x4af305d073700415ull},
    };
    for (const auto& t : tables) EXPECT_EQ(fnv(t.table, t.size), t.golden) << std::hex << fnv(t.table, t.size);
    // Every icon a species names exists in its set.
    for (int set = 0; set < 2; ++set)
        for (int s = 0; s < MAPROOM_SPECIES; ++s)
            EXPECT_LT(species2icon[set][s], set ? MAPROOM_ICONS_LARGE : MAPROOM_ICONS_SMALL) << set << " " << s;
}

TEST(FlightMapRoomTables, AFormationIsLabelledWithItsDecimalCount)
{
    const struct {
        uint16_t counter;
        const char* label;
    } cases[] = {{2, "Red (1)"}, {5, "Red (4)"}, {10, "Red (9)"}, {11, "Red (10)"}, {13, "Red (12)"}, {33, "Red (32)"}};
    for (const auto& c : cases) {
        char text[FESTRING_TEMP_SIZE] = "Red";
        maproom_formationlabel(text, sizeof text, c.counter);
        EXPECT_STREQ(text, c.label) << c.counter;
    }
    // A full text keeps its terminator.
    char text[8] = "abcdef";
    maproom_formationlabel(text, sizeof text, 13);
    EXPECT_EQ(strlen(text), 7u);
}

// ======================= Set-up, leaving, the icon files =======================

TEST(FlightMapRoom, TheIconsAreSwappedInAndTheCockpitPartsComeBack)
{
    const struct {
        uint16_t mode;
        const char* file;
        uint16_t icons;
        int16_t top, height;
    } cases[] = {{19, "RESOURCE\\mapicons.ico", 66, 17, 167}, {257, "RESOURCE\\icons640.ico", 64, 41, 401}};
    for (const auto& c : cases) {
        MapRig rig(c.mode);
        uint8_t* before[VEK_FAR_BUFFER_SLOTS];
        std::memcpy(before, farbufferptrs, sizeof before);
        ASSERT_NE(before[0], nullptr) << "the cockpit's parts are loaded";
        ASSERT_TRUE(VekMaproom_Begin());
        EXPECT_EQ(mapflag, 1);
        EXPECT_EQ(maxMapIcons, c.icons);
        EXPECT_EQ(maparea.top, c.top);
        EXPECT_EQ(maparea.height, c.height);
        EXPECT_EQ(maparea.bottom, c.top + c.height);
        EXPECT_EQ(rig.panel.storage.opens(c.file), 1) << c.file;
        for (int i = 0; i < 4 * c.icons; ++i) EXPECT_TRUE(in_room_memory(farbufferptrs[i])) << i;
        EXPECT_EQ(std::memcmp(mapfarbufferptrs, before, sizeof before), 0);
        // Icon 9 of variant 2 is that icon's shape.
        const int set = c.mode == 19 ? 0 : 1;
        const Bytes shape = MapIcons_Shape(iconxsize[set][9], iconysize[set][9], MapIcons_Border(2), MapIcons_Body(2, 9));
        EXPECT_EQ(std::memcmp(farbufferptrs[2 * c.icons + 9], shape.data(), shape.size()), 0);
        uint8_t* icons[VEK_FAR_BUFFER_SLOTS];
        std::memcpy(icons, farbufferptrs, sizeof icons);

        rig.draw();
        EXPECT_EQ(rig.press(27), RAVIK_TASK_DONE);
        EXPECT_EQ(VekFlightRequest_SubmodalResult(), 0);
        EXPECT_EQ(std::memcmp(farbufferptrs, before, sizeof before), 0) << "the cockpit parts are back";
        EXPECT_EQ(std::memcmp(mapfarbufferptrs, icons, sizeof icons), 0);
        EXPECT_EQ(buffer_ptr, newbuf);

        // The second visit reads no file and swaps the same icons in.
        ASSERT_TRUE(VekMaproom_Begin());
        EXPECT_EQ(rig.panel.storage.opens(c.file), 1);
        EXPECT_EQ(std::memcmp(farbufferptrs, icons, sizeof icons), 0);
        EXPECT_EQ(rig.press(1), RAVIK_TASK_WAITING) << "keys wait for the pending drawing";
        rig.draw();
        EXPECT_EQ(rig.press(1), RAVIK_TASK_DONE);
        EXPECT_EQ(VekFlightRequest_SubmodalResult(), -1);
        EXPECT_EQ(std::memcmp(farbufferptrs, before, sizeof before), 0);
    }
}

TEST(FlightMapRoom, TheLeaveKeysAndTheirResults)
{
    const struct {
        int16_t key;
        int32_t result;
    } cases[] = {{1, -1}, {2, 1}, {27, 0}, {'M', 0}, {'Q', 0}, {'m', 0}, {'q', 0}, {187, 0}};
    for (const auto& c : cases) {
        MapRig rig(19);
        rig.open();
        VekFlightRequest_SetSubmodalResult(7);
        EXPECT_EQ(rig.press(c.key), RAVIK_TASK_DONE) << c.key;
        EXPECT_EQ(VekFlightRequest_SubmodalResult(), c.result) << c.key;
        EXPECT_TRUE(ravik_task_stack_empty());
    }
    // Keys that do not leave.
    for (int16_t key : {(int16_t)'x', (int16_t)('M' + 1), (int16_t)3, (int16_t)188}) {
        MapRig rig(19);
        rig.open();
        EXPECT_EQ(rig.press(key), RAVIK_TASK_AGAIN) << key;
        EXPECT_EQ(ravik_task_depth(), 1) << key;
    }
}

// The icon file must fit the room's memory after its shape table, shape by shape whole.
TEST(FlightMapRoom, IconsThatDoNotFitOrAreNotWholeAreFatalNamingTheFile)
{
    const uint32_t room = (uint32_t)FEDISKIO_MAPROOMICONS_BYTES - (uint32_t)MAPROOM_TABLE_BYTES;
    const int shapes = 4 * MAPROOM_ICONS_SMALL;
    // shapes - 1 empty shapes and one long shape of `last` bytes before its terminator.
    auto file = [&](uint32_t last, uint8_t final_code) {
        Bytes f((size_t)shapes - 1, 0xFF);
        for (uint32_t i = 0; i + 1 < last; ++i) f.push_back(4);
        f.push_back(final_code);
        f.push_back(0xFF);
        return f;
    };
    const uint32_t fits = room - (shapes - 1) - 1;
    const struct {
        Bytes bytes;
        bool fatal;
        const char* why;
    } cases[] = {
        {file(fits, 4), false, "exactly the room"},
        {file(fits + 1, 4), true, "one byte over"},
        {file(10, 253), true, "a long run cut by the terminator"},
        {file(10, 251), true, "a base colour cut by the terminator"},
        {file(10, 8), false, "a short run at the end"},
    };
    for (const auto& c : cases) {
        MapRig rig(19);
        rig.panel.storage.put(1, "RESOURCE/mapicons.ico", c.bytes);
        FatalCapture fatal;
        const bool ended = fatal.run([] { (void)VekMaproom_Begin(); });
        EXPECT_EQ(ended, c.fatal) << c.why;
        if (c.fatal) {
            EXPECT_NE(fatal.message().find("RESOURCE\\mapicons.ico"), std::string::npos) << fatal.message();
        }
        if (!c.fatal) { EXPECT_EQ(mapiconsloaded, 1) << c.why; }
    }
    // A missing file is the flight's missing-file error.
    MapRig rig(257);
    rig.panel.storage.put(1, "RESOURCE/icons640.ico", {});
    FatalCapture fatal;
    EXPECT_FALSE(fatal.run([] { (void)VekMaproom_Begin(); })) << "an empty file gives empty shapes";
}

// ======================= The task =======================

TEST(FlightMapRoom, ADrawingWaitsForMoreThanThreeTicksKeptInTheRoomState)
{
    MapRig rig(19);
    ASSERT_TRUE(VekMaproom_Begin());
    VekMapRoomState* st = rig.state();
    ASSERT_EQ(st->redraw, 1);
    FlightTime_AdvanceTicks(2);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_WAITING);
    EXPECT_EQ(st->ticks, 2);
    EXPECT_EQ(maproom_wakedelay(st), 2u * VEK_FLIGHT_TICK_US);
    FlightTime_AdvanceTicks(1);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_WAITING) << "3 ticks are not enough";
    EXPECT_EQ(st->ticks, 3);
    EXPECT_EQ(maproom_wakedelay(st), 1u * VEK_FLIGHT_TICK_US);
    EXPECT_EQ(st->redraw, 1);
    FlightTime_AdvanceTicks(1);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
    EXPECT_EQ(st->redraw, 0);
    EXPECT_EQ(st->ticks, 0);
    EXPECT_EQ(frameticks, 4);
    EXPECT_EQ(maproom_wakedelay(st), RAVIK_TASK_NO_DELAY) << "nothing to draw";
    EXPECT_EQ(st->animating, 0u) << "the first drawing takes the overhead view at once";
}

TEST(FlightMapRoom, TheSetUpState)
{
    MapRig rig(257);
    objects[0].heading = 0x1234;
    ASSERT_TRUE(VekMaproom_Begin());
    const VekMapRoomState* st = rig.state();
    EXPECT_EQ(st->view_mode, 0);
    EXPECT_EQ(st->swing_timer, 236);
    EXPECT_EQ(st->animating, 1u);
    EXPECT_EQ(st->pitch, 0x4800);
    EXPECT_EQ(st->heading, 0x1234);
    EXPECT_EQ(st->distance, 0x40000);
    EXPECT_EQ(st->buffer_flag, 1u);
    EXPECT_EQ(st->focus, 0);
    EXPECT_EQ(st->redraw, 1);
    EXPECT_EQ(fontflag, 2);
    EXPECT_EQ(pixelswide, 640);
    EXPECT_EQ(pixelsdeep, 401);
    EXPECT_EQ(displaycorner, 41u * 640u);
    // Overhead, the camera 0x40000 above the player.
    EXPECT_NEAR(camera.eye[2], 0x40000, 16);
    EXPECT_NEAR(camera.eye[0], 0, 16);
    EXPECT_NEAR(camera.eye[1], 0, 16);
}

// ======================= Zoom =======================

TEST(FlightMapRoom, ZoomStopsAtTheFloorAndTheCap)
{
    const struct {
        int32_t distance;
        uint16_t ticks;
        uint16_t button;
        int32_t after;
        bool moves;
    } cases[] = {
        {3000, 100, 1, 2048, false},        // a step beyond the distance: the floor, no move
        {3200, 100, 1, 3200, false},        // the step equal to the distance: nothing
        {4991, 92, 1, 4991, false},         // 2047 would be left: nothing
        {4992, 92, 1, 2048, true},          // 2048 left
        {9000, 3, 1, 9000 - 35 * 3, true},  // 9000 >> 8 a tick
        {8191, 1, 2, 8223, true},           // below 8192 the step is 32
        {0x1FE020, 1, 2, 0x200000, true},   // up to the cap exactly
        {0x1FE021, 1, 2, 0x1FE021, false},  // one over: nothing
        {0x1FF000, 4, 3, 0x1FF000, false},  // both buttons: no zoom
    };
    for (const auto& c : cases) {
        MapRig rig(19);
        rig.open();
        VekMapRoomState* st = rig.state();
        st->distance = c.distance;
        frameticks = c.ticks;
        const int32_t eye[3] = {camera.eye[0], camera.eye[1], camera.eye[2]};
        const int32_t s = c.distance < 8192 ? 32 : c.distance >> 8;
        const int32_t sign = c.button == 1 ? 1 : -1;
        rig.panel.cockpit->buttons(c.button);
        EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
        EXPECT_EQ(st->distance, c.after) << c.distance << " " << c.ticks;
        const int32_t axis[3] = {worldeyeA3, worldeyeB3, worldeyeC3};
        for (int k = 0; k < 3; ++k) {
            const int32_t moved = c.moves ? sign * c.ticks * (int32_t)(((int64_t)axis[k] * s) >> 15) : 0;
            EXPECT_EQ(camera.eye[k] - eye[k], moved) << c.distance << " axis " << k;
        }
        EXPECT_EQ(st->redraw, c.after != c.distance ? 1 : 0) << c.distance;
        rig.panel.cockpit->buttons(0);
    }
}

// ======================= The view =======================

TEST(FlightMapRoom, TheViewSwingsBetweenOverheadAndTheFreePitch)
{
    const struct {
        uint16_t mode, timer;
        uint16_t pitch;  // the pitch the view is built with
        bool still_animating;
    } cases[] = {
        {1, 4, 32281, true},     // 0x4800 + 14335 x 114 / 118
        {0, 4, 18918, true},     // 0x7FFF - 13849
        {1, 117, 18553, true},   // 0x4800 + 121
        {0, 117, 32646, true},
        {1, 118, 0x4800, false}, // the end pitch, the swing over
        {0, 118, 0x7FFF, false},
        {1, 236, 0x4800, false},
    };
    for (const auto& c : cases) {
        MapRig rig(19);
        rig.open();
        VekMapRoomState* st = rig.state();
        st->view_mode = c.mode;
        st->swing_timer = c.timer;
        st->animating = 1;
        st->pitch = 0x4800;
        st->heading = 0x2000;
        rig.draw();
        const int32_t got[9] = {worldeyeA1, worldeyeA2, worldeyeA3, worldeyeB1, worldeyeB2,
                                worldeyeB3, worldeyeC1, worldeyeC2, worldeyeC3};
        fview_newcalcview(0, c.pitch, 0x2000, 0, 0, 0, nullptr);
        const int32_t want[9] = {worldeyeA1, worldeyeA2, worldeyeA3, worldeyeB1, worldeyeB2,
                                 worldeyeB3, worldeyeC1, worldeyeC2, worldeyeC3};
        for (int k = 0; k < 9; ++k) EXPECT_EQ(got[k], want[k]) << c.mode << " " << c.timer << " element " << k;
        EXPECT_EQ(st->animating != 0, c.still_animating) << c.mode << " " << c.timer;
    }
}

TEST(FlightMapRoom, DigitsPanAndTheStickTurnsTheFreeView)
{
    // Digit keys pan in both view modes: 10240 a second scaled to the frame, times
    // distance >> 14 along the eye's right (x) and down (y) axes.
    const struct {
        int16_t key;
        int32_t x, y;
    } digits[] = {{'1', -1, 1}, {'2', 0, 1}, {'3', 1, 1}, {'4', -1, 0}, {'6', 1, 0}, {'7', -1, -1}, {'8', 0, -1}, {'9', 1, -1}};
    for (uint16_t mode : {0, 1}) {
        for (const auto& d : digits) {
            MapRig rig(19);
            rig.open();
            VekMapRoomState* st = rig.state();
            st->view_mode = mode;
            st->swing_timer = MAPROOM_SWING_TICKS;
            frameticks = 59;
            const int32_t step = 10240 * 59 / 236;  // 2560
            const int32_t eye[3] = {camera.eye[0], camera.eye[1], camera.eye[2]};
            const uint16_t heading = st->heading, pitch = st->pitch;
            EXPECT_EQ(rig.press(d.key), RAVIK_TASK_AGAIN);
            const int32_t k = st->distance >> 14;
            const int32_t right[3] = {worldeyeA1, worldeyeB1, worldeyeC1}, down[3] = {worldeyeA2, worldeyeB2, worldeyeC2};
            for (int a = 0; a < 3; ++a) {
                const int32_t move = k * ((int32_t)(((int64_t)d.x * step * right[a]) >> 15) +
                                          (int32_t)(((int64_t)d.y * step * down[a]) >> 15));
                EXPECT_EQ(camera.eye[a] - eye[a], move) << (char)d.key << " mode " << mode << " axis " << a;
            }
            EXPECT_EQ(st->heading, heading);
            EXPECT_EQ(st->pitch, pitch);
            EXPECT_EQ(st->redraw, 1);
        }
    }
    // The stick at the free angle turns the view: heading + x, pitch - y.
    MapRig rig(19);
    rig.open();
    VekMapRoomState* st = rig.state();
    st->view_mode = 1;
    st->swing_timer = MAPROOM_SWING_TICKS;
    frameticks = 236;
    rig.panel.cockpit->stick(40, 30, 0);
    const int32_t eye[3] = {camera.eye[0], camera.eye[1], camera.eye[2]};
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
    const int16_t dx = inputdeltax, dy = (int16_t)inputdeltay;
    ASSERT_NE(dx, 0);
    ASSERT_NE(dy, 0);
    EXPECT_EQ(st->heading, (uint16_t)(0 + dx));
    EXPECT_EQ(st->pitch, (uint16_t)(0x4800 - dy));
    EXPECT_EQ(st->animating, 1u);
    EXPECT_EQ(camera.eye[0], eye[0]);
    EXPECT_EQ(camera.eye[1], eye[1]);
    EXPECT_EQ(camera.eye[2], eye[2]);
}

// ======================= Items =======================

// The player (side 1), one craft of each side 0-5 in its own group, a guided and an
// unguided projectile and a single static of a side-0 group, all below the camera.
void side_world(MapRig* rig)
{
    for (uint16_t s = 1; s <= 6; ++s)
        rig->panel.cockpit->craft(s, CockpitRig::kFighter, (uint8_t)(s - 1), (int32_t)s * 0x3000 - 0xA000, 0x4000, 0, (uint8_t)(s + 1));
    projectile(32, 0, 1, 0x1000, -0x4000, 0);
    projectile(33, 0, 0, 0x2000, -0x4000, 0);
    staticobjects[0] = VekStaticObject{};
    staticobjects[0].type = 9;
    staticobjects[0].species = 60;
    staticobjects[0].flight_group = 9;
    staticobjects[0].pos[0] = -0x40;
    fg_array[9].side = 0;
    pstate.target = 4;  // side 3
}

std::vector<uint16_t> sorted(std::vector<uint16_t> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

TEST(FlightMapRoom, TheSideFiltersChooseTheItems)
{
    using V = std::vector<uint16_t>;
    const struct {
        uint8_t hostile, imperial, neutral, warhead;
        V items;
    } cases[] = {
        {0, 0, 0, 0, {0, 1, 2, 3, 4, 5, 6, 32, 80}},
        {1, 1, 1, 1, {0, 1, 2, 3, 4, 5, 6, 32, 80}},
        {2, 0, 0, 0, {0, 2, 3, 4, 5, 6, 32}},      // side 0 craft and the side 0 static
        {0, 2, 0, 0, {0, 1, 3, 4, 6, 32, 80}},     // sides 1 and 4 (the player is the focus)
        {0, 0, 2, 0, {0, 1, 2, 4, 5, 32, 80}},     // sides 2, 3 and 5 (the target stays)
        {2, 2, 2, 0, {0, 4, 32}},                  // the focus, the target and the projectile
        {2, 2, 2, 1, {0, 4, 32}},
        {2, 2, 2, 2, {0, 4}},
    };
    for (const auto& c : cases) {
        MapRig rig(19);
        side_world(&rig);
        rig.open();
        hostileflag = c.hostile, imperialflag = c.imperial, neutralflag = c.neutral, warheadflag = c.warhead;
        rig.draw();
        EXPECT_EQ(sorted(rig.items()), c.items) << (int)c.hostile << (int)c.imperial << (int)c.neutral << (int)c.warhead;
    }
}

TEST(FlightMapRoom, TheFilterKeysStepThroughTheirValues)
{
    MapRig rig(19);
    rig.open();
    const struct {
        int16_t key;
        uint8_t* flag;
    } keys[] = {{'h', &hostileflag}, {'i', &imperialflag}, {'n', &neutralflag}, {'w', &warheadflag}};
    for (const auto& k : keys) {
        for (uint8_t expect : {1, 2, 0, 1}) {
            EXPECT_EQ(rig.press(k.key), RAVIK_TASK_AGAIN);
            EXPECT_EQ(*k.flag, expect) << (char)k.key;
            EXPECT_EQ(rig.state()->redraw, 1);
            rig.draw();
        }
    }
}

TEST(FlightMapRoom, AFormationOfFourShowsOneIconWithItsCount)
{
    MapRig rig(19);
    // Four craft of group 5 within 3 x 4 x 40 of each other, a fifth group of two too far
    // apart, the player's wingman pair in group 0 (the focus's group: never a formation).
    for (uint16_t s = 4; s <= 7; ++s) rig.panel.cockpit->craft(s, CockpitRig::kFighter, 0, (int32_t)(s - 4) * 100, 0x5000, 0, 5);
    rig.panel.cockpit->craft(8, CockpitRig::kFighter, 2, -0x6000, 0, 0, 6);
    rig.panel.cockpit->craft(9, CockpitRig::kFighter, 2, -0x6000 + 240, 0, 0, 6);
    rig.panel.cockpit->craft(1, CockpitRig::kFighter, 1, 100, 0, 0, 0);
    ASSERT_EQ(pai_roughdistance(240, 0, 0), 240);
    rig.open();
    EXPECT_EQ(sorted(rig.items()), (std::vector<uint16_t>{0, 1, 4, 8, 9}));
    EXPECT_EQ(maproom_groupcount[5], 5);
    EXPECT_EQ(maproom_groupcount[6], 0) << "240 apart is not below 3 x 2 x 40";
    EXPECT_EQ(maproom_groupcount[0], 0);
    EXPECT_NE(s_text.find(" (4)"), std::string::npos) << s_text;
    // 239 apart is a formation.
    objects[9].pos[0] = -0x6000 + 239;
    rig.draw();
    EXPECT_EQ(maproom_groupcount[6], 3) << "the counter starts at 1 and counts both";
    EXPECT_EQ(sorted(rig.items()), (std::vector<uint16_t>{0, 1, 4, 8}));
    // A formation holding the target is drawn craft by craft.
    pstate.target = 6;
    rig.draw();
    EXPECT_EQ(maproom_groupcount[5], 0);
    EXPECT_EQ(sorted(rig.items()), (std::vector<uint16_t>{0, 1, 4, 5, 6, 7, 8}));
}

TEST(FlightMapRoom, MoreThanFortyEightItemsKeepTheFirstFoundFarToNear)
{
    MapRig rig(257);
    // Craft 1-31 and projectiles 32-79, all in view, heights varying so that the depth
    // order is not the slot order.
    for (uint16_t s = 1; s < VEK_CRAFT_SLOTS; ++s)
        rig.panel.cockpit->craft(s, CockpitRig::kFighter, 0, (int32_t)(s % 8) * 0x1000 - 0x4000, (int32_t)(s / 8) * 0x1000,
                                 (int32_t)((s * 7919) % 64) * 0x100, (uint8_t)s);
    for (uint16_t s = 32; s < 80; ++s)
        projectile(s, 0, 1, (int32_t)(s % 8) * 0x1000 - 0x4000, -(int32_t)(s / 8) * 0x1000, (int32_t)((s * 104729) % 64) * 0x100);
    rig.open();
    ASSERT_EQ(maproom_itemcount, 48);
    std::vector<uint16_t> expect;
    for (uint16_t s = 0; s < 48; ++s) expect.push_back(s);
    EXPECT_EQ(sorted(rig.items()), expect);
    // Far to near: the eye depth never grows along the list.
    int64_t last = INT32_MAX;
    for (uint16_t item : rig.items()) {
        const int32_t dx = objects[item].pos[0] - camera.eye[0], dy = objects[item].pos[1] - camera.eye[1],
                      dz = objects[item].pos[2] - camera.eye[2];
        const int32_t z = (int32_t)(((int64_t)dx * worldeyeA3 + (int64_t)dy * worldeyeB3 + (int64_t)dz * worldeyeC3) >> 15);
        EXPECT_LE(z, last + 2) << item;
        last = z;
    }
    // One item fewer: slot 48 comes in.
    objects[5].species = 0;
    rig.draw();
    EXPECT_EQ(maproom_itemcount, 48);
    EXPECT_NE(std::find(maproom_items, maproom_items + 48, 48), maproom_items + 48);
    EXPECT_EQ(std::find(maproom_items, maproom_items + 48, 49), maproom_items + 48);
}

// ======================= Target keys =======================

TEST(FlightMapRoom, ThePresetKeys)
{
    MapRig rig(19);
    side_world(&rig);
    rig.open();
    // Shift+F5 without a target stores nothing and draws nothing.
    pstate.target = VEK_HANDLE_NONE;
    pstate.presets[0] = 3;
    EXPECT_EQ(rig.press(216), RAVIK_TASK_AGAIN);
    EXPECT_EQ(pstate.presets[0], 3);
    EXPECT_EQ(rig.state()->redraw, 0);
    // With a target, Shift+F6 stores it.
    pstate.target = 5;
    EXPECT_EQ(rig.press(217), RAVIK_TASK_AGAIN);
    EXPECT_EQ(pstate.presets[1], 5);
    EXPECT_EQ(pstate.presets[0], 3);
    EXPECT_EQ(rig.state()->redraw, 1);
    rig.draw();
    // F5 recalls preset 0; F7 with an empty preset keeps the target.
    EXPECT_EQ(rig.press(191), RAVIK_TASK_AGAIN);
    EXPECT_EQ(pstate.target, 3);
    rig.draw();
    EXPECT_EQ(rig.press(193), RAVIK_TASK_AGAIN);
    EXPECT_EQ(pstate.target, 3);
    EXPECT_EQ(rig.state()->redraw, 1);
}

TEST(FlightMapRoom, TheTargetPickingKeys)
{
    MapRig rig(19);
    side_world(&rig);
    // Craft 1 (side 0) nearest hostile of a fighting state; craft 2 is the player's side.
    objects[1].pos[0] = 0x9000, objects[1].pos[1] = 0;
    objects[3].pos[0] = 0x2000, objects[3].pos[1] = 0;
    crafts[3].state = 3;  // not fighting
    objects[5].age = 4, objects[6].age = 2, objects[1].age = 9, objects[2].age = 7, objects[3].age = 8, objects[4].age = 5;
    crafts[6].leader = 5;  // led: not picked by 'u'
    rig.open();
    EXPECT_EQ(rig.press('r'), RAVIK_TASK_AGAIN);
    EXPECT_EQ(pstate.target, 4) << "craft 4 (side 3) at 0x1000 is nearer than craft 1";
    rig.draw();
    EXPECT_EQ(rig.press('u'), RAVIK_TASK_AGAIN);
    EXPECT_EQ(pstate.target, 5) << "the youngest craft without a leader";
    rig.draw();
    // 'c' makes the target the focus.
    EXPECT_EQ(rig.press('c'), RAVIK_TASK_AGAIN);
    EXPECT_EQ(rig.state()->focus, 5);
    rig.draw();
    EXPECT_EQ(maproom_items[maproom_itemcount - 1] == 5 || std::count(maproom_items, maproom_items + maproom_itemcount, 5) == 1, true);
}

// ======================= Pictures =======================

// A battle: the player, a formation of four and one of twelve, craft of every side, a
// target with a target of its own, a projectile and a static.
void battle(MapRig* rig)
{
    CockpitRig& c = *rig->panel.cockpit;
    for (uint16_t s = 1; s <= 4; ++s) c.craft(s, CockpitRig::kFighter, 0, 0x8000 + (int32_t)s * 60, 0x9000, 0x2000, 3);
    for (uint16_t s = 5; s <= 16; ++s)
        c.craft(s, CockpitRig::kFighter, 2, -0xA000 + (int32_t)(s % 4) * 90, -0x6000 + (int32_t)(s / 4) * 90, -0x18000, 4);
    c.craft(17, 2, 1, 0x3000, -0x2000, 0x1000, 5);
    c.craft(18, 12, 4, -0x4000, 0x6000, -0x4000, 6);
    c.craft(19, 14, 3, 0x9000, -0x8000, 0, 7);
    c.craft(20, 20, 5, -0xB000, 0xA000, 0x6000, 8);
    for (uint16_t s = 17; s <= 20; ++s) {
        objects[s].heading = (uint16_t)(s * 0x2300);
        objects[s].speed = (uint16_t)(s * 80);
        objects[s].dirdirty = 1;
    }
    objects[0].dirdirty = 1;
    objects[0].speed = 1500;
    pstate.target = 19;
    crafts[19].target = 18;
    projectile(40, 0, 1, 0x2000, 0x3000, 0x800);
    staticobjects[2] = VekStaticObject{};
    staticobjects[2].type = 9;
    staticobjects[2].species = 60;
    staticobjects[2].flight_group = 9;
    staticobjects[2].pos[0] = 0x50, staticobjects[2].pos[1] = -0x40;
    fg_array[9].side = 2;
    for (uint8_t s = 0; s < 3; ++s) rig->texts.set((uint16_t)(264 + s), std::string("SIDE") + (char)('A' + s));
    rig->texts.set(261, "SHOW");
    rig->texts.set(262, "ICON");
    rig->texts.set(263, "HIDE");
    rig->texts.set(267, "ARROWS PAN");
    rig->texts.set(268, "STICK TURNS");
    rig->texts.set(269, "SPACE VIEW");
}

TEST(FlightMapRoom, GoldenPicturesOverheadAndAtAFreeAngle)
{
    const struct {
        uint16_t mode;
        const char* name;
        uint64_t overhead, free_angle;
    } cases[] = {
        {19, "19", 0x6b4551a2eb38d5b8ull, 0xe2a9ca6a9b51cbd1ull},
        {257, "257", 0x4b2489e563880022ull, 0x39ed29b09d437afaull},
    };
    for (const auto& c : cases) {
        MapRig rig(c.mode);
        battle(&rig);
        rig.panel.picture->fill(0);
        rig.open();
        imperialflag = 1;  // the player's side without labels
        rig.draw();
        rig.write_png(std::string(c.name) + "-overhead");
        EXPECT_EQ(rig.panel.hash(), c.overhead) << c.name << " overhead " << std::hex << rig.panel.hash();
        EXPECT_NE(s_text.find(" (4)"), std::string::npos);
        EXPECT_NE(s_text.find(" (12)"), std::string::npos);
        EXPECT_NE(s_text.find("ARROWS PAN"), std::string::npos) << "help line 0 in the overhead view";
        EXPECT_NE(s_text.find("SPACE VIEW"), std::string::npos);
        EXPECT_EQ(s_text.find("STICK TURNS"), std::string::npos);
        s_text.clear();
        // The free angle: the view swung all the way and turned.
        EXPECT_EQ(rig.press(32), RAVIK_TASK_AGAIN);
        rig.state()->swing_timer = MAPROOM_SWING_TICKS;
        rig.state()->heading = 0x1800;
        rig.state()->pitch = 0x5800;
        rig.draw();
        rig.write_png(std::string(c.name) + "-free");
        EXPECT_NE(s_text.find("STICK TURNS"), std::string::npos) << "help line 1 at the free angle";
        EXPECT_NE(s_text.find("SIDEA"), std::string::npos);
        EXPECT_NE(s_text.find("ICON"), std::string::npos) << "the imperial filter word";
        EXPECT_EQ(rig.panel.hash(), c.free_angle) << c.name << " free " << std::hex << rig.panel.hash();
    }
}

// ======================= The 16-bit surface =======================

uint8_t* s_surface;
std::vector<std::string> s_calls;
bool dx5_on(void) { return true; }
// The flight surface lock as the VEK98 display gives it: the surface's pixels become
// the picture.
void lock_surface(void)
{
    s_calls.push_back("lock");
    xvesa_Set_Video_Buffer(s_surface);
    vgapointer = s_surface;
    xtrans2_videobaseptr = s_surface;
}
void unlock_surface(void) { s_calls.push_back("unlock"); }
void blit_surface(void) { s_calls.push_back("blit"); }
void present_surface(void) { s_calls.push_back("present"); }

// The DirectX 5 display with a 16-bit surface whose pitch is not twice its width.
class Surface16Display {
public:
    Surface16Display(FakeSurface16* surface)
    {
        s_surface = surface->bytes();
        s_calls.clear();
        VekGameShell shell{};
        VekLayers_FillGameShell(&shell);
        shell.display_uses_dx5 = dx5_on;
        VekGameShell_Install(&shell);
        VekGameVek98 v{};
        v.flight_surface_lock = lock_surface;
        v.flight_surface_unlock = unlock_surface;
        v.blit_offscreen = blit_surface;
        v.present_frame = present_surface;
        VekGameVek98_Install(&v);
    }
    ~Surface16Display()
    {
        VekLayers_Install();
        s_surface = nullptr;
    }
};

TEST(FlightMapRoom, TheSixteenBitPathDrawsOnTheLockedSurfaceWithItsPitch)
{
    enum { kPitch = 1312 };
    PanelRig panel(257);
    FakeSurface16 surface(640, 480, kPitch, true);
    Surface16Display display(&surface);
    flightResolution = 511;
    feinput_setupgraphics(3);
    const std::vector<uint8_t> palette = RasterTestPalette();
    rtsvga2_applyBrightness16_vek98(palette.data(), g_flightTextPalette, 0, 256);
    // The draw buffer holds 2 bytes a pixel.
    xmemhdl_Free_Handle(log1handle);
    log1handle = xmemhdl_Alloc_Clear_Handle((uint32_t)kPitch * 480u, 0);
    fediskio_RelockGlobals();
    panel.Load();
    RoomTexts texts;
    maproomiconshandle = xmemhdl_Alloc_Clear_Handle(FEDISKIO_MAPROOMICONS_BYTES, 0);
    panel.storage.put(1, "RESOURCE/icons640.ico", MapIcons_File(true));
    maproom_reset();
    ravik_task_clear_all();
    (void)xtimer_Time_Elapsed();
    for (int i = 0; i < 256; ++i) stars[i][0] = (uint8_t)(i * 37 + 11), stars[i][1] = (uint8_t)(i * 13);
    stardetaillevel = 2;
    Vek98StarColors_Invalidate();
    panel.cockpit->craft(3, CockpitRig::kFighter, 0, 0x3000, 0x2000, 0, 4);
    surface.fill(0x1234);

    ASSERT_TRUE(VekMaproom_Begin());
    EXPECT_EQ(displaycorner, 41u * kPitch);
    s_calls.clear();
    FlightTime_AdvanceTicks(4);
    EXPECT_EQ(ravik_task_step_once(), RAVIK_TASK_AGAIN);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"lock", "unlock", "blit", "present"}));
    // The raster layer is back on the surface with the surface's pitch.
    EXPECT_EQ(vgapointer, surface.bytes());
    EXPECT_EQ(lineaddressVGA[1], kPitch);
    EXPECT_EQ(lineaddressVGA[479], 479 * kPitch);
    // The map area holds 16-bit pixels of the map: above and below it the surface is
    // untouched; the status boxes' colour sits in its last row.
    EXPECT_EQ(surface.at(320, 40), 0x1234);
    EXPECT_EQ(surface.at(320, 442), 0x1234);
    EXPECT_EQ(surface.at(2, 441), g_flightTextPalette[44]);
    // The grid through the player's position, on the plane below it: a vertical line
    // of colour 48 crosses the centre row's neighbourhood.
    int grid = 0;
    for (int x = 0; x < 640; ++x) grid += surface.at(x, 41 + 100) == g_flightTextPalette[MAPROOM_GRID_COLOUR];
    EXPECT_GT(grid, 0);
    EXPECT_GT(rtsvga2_vek98starsdrawn, 0) << "the stars of 2-byte pixels";
    RasterWritePng16("../cockpit/maproom-511-vek98", surface.bytes(), 640, 480, kPitch);
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const uint16_t v = surface.at(x, y);
            h = (h ^ (v & 0xFF)) * 1099511628211ull;
            h = (h ^ (v >> 8)) * 1099511628211ull;
        }
    EXPECT_EQ(h, 0x5a6131492d6717aaull) << std::hex << h;
    ravik_task_clear_all();
    maproom_reset();
    xmemhdl_Free_Handle(maproomiconshandle);
    maproomiconshandle = 0;
}

}  // namespace
