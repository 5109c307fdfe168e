/*
 * Exercises the layer that connects the Ravik library to the game's own storage, key queue,
 * simulated clock and snapshot. The first tests need no set-up: they look at the raw callback
 * tables and the pure conversions. The rest install the adapter over temporary folders, call the
 * library's ravik_host_ and ravik_render_ entry points, and check what arrives on the game's side.
 * Render records become readable only once a tick has been begun, filled and finalized, in that
 * order. Storage, clock, keys and snapshot are process-wide, so the fixture resets or shuts down
 * what a test leaves behind.
 */
#include "app/vek_ravik_adapter.h"
#include "app/support/installation_tree.h"

#include "app/asl.h"
#include "app/vek_classic_display.h"
#include "app/vek_input.h"
#include "app/vek_runtime.h"
#include "platform/nimbra_vfs.h"
#include "platform/support/vfs_roots.h"
#include "ravik/ravik_host.h"
#include "ravik/ravik_render.h"
#include "ravik/xerror.h"
#include "ravik/xsurface.h"
#include "services/vek_profile.h"
#include "services/vek_sim_clock.h"
#include "services/vek_snapshot.h"
#include "services/vek_storage.h"
#include "support/temp_dir.h"
#include "support/test_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(VekRavikAdapter, HostTableFillsEverySlotButTheMusicAndSizeSlots)
{
    RavikHost host;
    // The 0xAB fill makes a slot that FillHost leaves alone read as non-null, so the five empty
    // slots pass only if the call itself clears them.
    memset(&host, 0xAB, sizeof(host));
    VekRavikAdapter_FillHost(&host);
    // Reads the struct as 33 consecutive pointers. A slot number is therefore a position in
    // RavikHost, and a member inserted earlier shifts every number below.
    void* slots[33];
    memcpy(slots, &host, sizeof(slots));
    for (int i = 0; i < 33; i++) {
        bool empty = i == 0 || i == 23 || i == 24 || i == 25 || i == 31;
        EXPECT_EQ(slots[i] == nullptr, empty) << "slot " << i;
    }
}

TEST(VekRavikAdapter, SinkTableFillsEverySlot)
{
    RavikRenderSink sink;
    memset(&sink, 0xAB, sizeof(sink));
    VekRavikAdapter_FillSink(&sink);
    void* slots[10];
    memcpy(slots, &sink, sizeof(slots));
    // Slot 0 is the one that must be null, which is why the loop starts at 1.
    EXPECT_EQ(slots[0], nullptr);
    for (int i = 1; i < 10; i++) EXPECT_NE(slots[i], nullptr) << "slot " << i;
}

TEST(VekRavikAdapter, FileAreasMapToStorageClasses)
{
    // Areas outside 0 to 3 fall back to the frontend class: -1, 4 and 99 give the same answer as
    // 0.
    const struct {
        int area;
        int32_t storage_class;
    } cases[] = {
        {-1, VEK_STORAGE_FRONTEND}, {0, VEK_STORAGE_FRONTEND}, {1, VEK_STORAGE_FLIGHT},
        {2, VEK_STORAGE_USER},      {3, VEK_STORAGE_USER_SECOND}, {4, VEK_STORAGE_FRONTEND},
        {99, VEK_STORAGE_FRONTEND},
    };
    for (const auto& c : cases) EXPECT_EQ(VekRavikAdapter_StorageClass(c.area), c.storage_class) << c.area;
}

TEST(VekRavikAdapter, FlagsAreRecoded)
{
    // Bits 0 and 1 stay where they are, bits 2 to 4 move up six places to bits 8 to 10, and the
    // rest are dropped. So 0x001F becomes 0x0003 + 0x0700 = 0x0703, while an incoming 0x0100 gives
    // 0 although that bit is used on the output side.
    const struct {
        uint16_t in, out;
    } cases[] = {
        {0x0000, 0x0000}, {0x0001, 0x0001}, {0x0002, 0x0002}, {0x0004, 0x0100}, {0x0008, 0x0200},
        {0x0010, 0x0400}, {0x001F, 0x0703}, {0xFFE0, 0x0000}, {0x0100, 0x0000}, {0xFFFF, 0x0703},
    };
    for (const auto& c : cases) EXPECT_EQ(VekSnapshot_RecodeRavikFlags(c.in), c.out) << std::hex << c.in;
}

// The adapter installed over real game storage, input and the snapshot.
class VekRavikAdapterInstalled : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = VekVfs_CreateRoots(tmp);
        vek95 = VekTestInstall_Vfs(tmp, "vek95");
        vek98 = VekTestInstall_Vfs(tmp, "vek98");
        ASSERT_TRUE(app && vek95 && vek98);
        // The same path holds a different text in each edition, so the text read back tells which
        // installation served a request.
        tmp.write("vek95/RESOURCE/A.TXT", "ninety-five");
        tmp.write("vek98/RESOURCE/A.TXT", "ninety-eight");
        tmp.write("vek98/RESOURCE/SUB/B.TXT", "bee");
        VekRuntimeConfig config{};
        config.app_vfs = app;
        config.vek95_vfs = vek95;
        config.vek98_vfs = vek98;
        // Edition 1 is the vek98 tree and 0 the vek95 tree. Keeping frontend and flight apart lets
        // the area tests see which of the two was chosen.
        config.frontend_edition = 1;
        config.flight_edition = 0;
        VekStorage_Init(&config);
        VekSimClock_Init();
        VekGameShell_ClearKeys();
        VekSnapshot_Reset();
        ASSERT_TRUE(VekRavikAdapter_Init());
    }
    void TearDown() override
    {
        // Taken down in reverse: the adapter before the storage it calls, and the storage before
        // the three file systems it was given, which the fixture owns and destroys itself.
        VekRavikAdapter_Shutdown();
        VekGameShell_ClearKeys();
        VekSnapshot_Reset();
        VekStorage_Shutdown();
        NimbraVfs_Destroy(app);
        NimbraVfs_Destroy(vek95);
        NimbraVfs_Destroy(vek98);
    }
    std::string read_area(int area, const char* path)
    {
        void* file = ravik_host_file_open(area, path, "rb");
        // The marker keeps a failed open apart from an empty file, which would give an empty
        // string.
        if (!file) return "<none>";
        char buffer[64] = {};
        // With an element size of 1 the returned count is a number of bytes. At most 63 are read,
        // so a longer file would come back cut off.
        uint64_t got = ravik_host_file_read(buffer, 1, sizeof(buffer) - 1, file);
        EXPECT_EQ(ravik_host_file_close(file), 0);
        return std::string(buffer, (size_t)got);
    }
    // One tick's worth of records, then the finished snapshot.
    const VekSnapshot* finish(void)
    {
        VekSnapshotBuilder_FinalizeTick();
        return VekSnapshot_Current();
    }

    VekTempDir tmp;
    NimbraVfs* app = nullptr;
    NimbraVfs* vek95 = nullptr;
    NimbraVfs* vek98 = nullptr;
};

TEST_F(VekRavikAdapterInstalled, FilesOfAreaZeroAndUnknownAreasReadTheFrontendEdition)
{
    EXPECT_EQ(read_area(0, "RESOURCE/A.TXT"), "ninety-eight");
    EXPECT_EQ(read_area(4, "RESOURCE/A.TXT"), "ninety-eight");
    EXPECT_EQ(read_area(1, "RESOURCE/A.TXT"), "ninety-five");  // the flight edition
    // The edition's files are read-only through this area: opening one for writing yields null.
    EXPECT_EQ(ravik_host_file_open(0, "RESOURCE/A.TXT", "wb"), nullptr);
    EXPECT_EQ(ravik_host_path_is_dir(0, "RESOURCE/SUB"), 1);
    EXPECT_EQ(ravik_host_path_is_dir(0, "RESOURCE/A.TXT"), 0);

    void* file = ravik_host_file_open(2, "PILOT.DAT", "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ravik_host_file_write("xyz", 1, 3, file), 3u);
    EXPECT_EQ(ravik_host_file_tell(file), 3);
    // Origin 0 counts from the start of the file, so the position goes from 3 back to 1.
    EXPECT_EQ(ravik_host_file_seek(file, 1, 0), 0);
    EXPECT_EQ(ravik_host_file_tell(file), 1);
    EXPECT_EQ(ravik_host_file_close(file), 0);
    // Read from the folder directly, and only after the close, so the check covers what reached
    // the disk and that area 2 lands under user.
    EXPECT_EQ(tmp.read("user/PILOT.DAT"), "xyz");
}

TEST_F(VekRavikAdapterInstalled, DirectoryEntriesCarryNameFlagAndSize)
{
    void* dir = ravik_host_dir_open(0, "RESOURCE");
    ASSERT_NE(dir, nullptr);
    RavikDirEntry entry;
    bool saw_file = false, saw_folder = false;
    while (ravik_host_dir_next(dir, &entry)) {
        // A zero in the last byte guarantees that the strcmp calls below stop inside the array.
        EXPECT_EQ(entry.name[255], '\0');
        if (strcmp(entry.name, "A.TXT") == 0) {
            saw_file = true;
            EXPECT_EQ(entry.is_dir, 0);
            // 12 is the length of "ninety-eight"; the vek95 text has 11 characters, so the size
            // also confirms the frontend edition.
            EXPECT_EQ(entry.size, 12);
        } else if (strcmp(entry.name, "SUB") == 0) {
            saw_folder = true;
            EXPECT_EQ(entry.is_dir, 1);
        }
    }
    ravik_host_dir_close(dir);
    EXPECT_TRUE(saw_file);
    EXPECT_TRUE(saw_folder);
}

TEST_F(VekRavikAdapterInstalled, KeyPendingIsExactlyOneAndTheClockIsSimulated)
{
    EXPECT_EQ(ravik_host_key_pending(), 0);
    VekInput_EnqueueKey('a');
    VekInput_EnqueueKey('b');
    // Two keys are waiting, yet the answer is 1: it is a yes-or-no flag, not a count. Keys come
    // out in the order they were queued.
    EXPECT_EQ(ravik_host_key_pending(), 1);
    EXPECT_EQ(ravik_host_key_read(), 'a');
    EXPECT_EQ(ravik_host_key_pending(), 1);
    EXPECT_EQ(ravik_host_key_read(), 'b');
    EXPECT_EQ(ravik_host_key_pending(), 0);

    VekSimClock_Advance(12345);
    // Exactly 12345 because SetUp initialised the clock and only Advance moves it; real time
    // passing during the test has no effect.
    EXPECT_EQ(ravik_host_now_us(), 12345u);
    EXPECT_EQ(ravik_host_now_us(), VekSimClock_NowUs());
}

TEST_F(VekRavikAdapterInstalled, PaintKindsCursorImagesAndFadeBytes)
{
    VekSnapshotBuilder_BeginTick();
    // 0, 1 and 10 are kept as they are; 11 and -1 lie outside the accepted kinds and arrive as 0.
    const int32_t kinds[] = {0, 1, 10, 11, -1};
    for (int32_t kind : kinds) {
        RavikRenderPaint paint{};
        paint.kind = kind;
        paint.pressed = 1;
        paint.colours[4] = 77;
        // Only target 1 counts as on screen, so the second paint alone gets on_screen 1; target 2
        // gives 0.
        paint.emit_target = kind == 1 ? 1 : 2;
        paint.x = -3;
        paint.clip_bottom = 199;
        ravik_render_paint(&paint);
    }
    RavikRenderCursor cursor{};
    cursor.x = 17;
    cursor.hotspot_y = 2;
    cursor.width = 32;
    cursor.visible = 1;
    // An image id of 3 is not accepted and arrives as image 0. The loop further down shows 1 and 2
    // passing unchanged.
    cursor.image_id = 3;
    ravik_render_cursor(&cursor);
    RavikRenderFade fade{};
    fade.active = 2;
    // From the lowest byte up: level 0xC0, red 0x10, green 0x20, blue 0x3F.
    fade.colour = 0x3F2010C0u;
    fade.covering = 1;
    ravik_render_fade(&fade);
    const VekSnapshot* s = finish();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->counts[VEK_SNAPSHOT_PAINT_CMDS], 5);
    const uint8_t expected_kinds[] = {0, 1, 10, 0, 0};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(s->paint_cmds[i].kind, expected_kinds[i]) << i;
        EXPECT_EQ(s->paint_cmds[i].pressed, 1);
        EXPECT_EQ(s->paint_cmds[i].colours[4], 77);
        EXPECT_EQ(s->paint_cmds[i].x, -3);
        EXPECT_EQ(s->paint_cmds[i].clip_bottom, 199);
        EXPECT_EQ(s->paint_cmds[i].on_screen, i == 1 ? 1 : 0) << i;
    }
    EXPECT_EQ(s->cursor.image, 0);
    EXPECT_EQ(s->cursor.x, 17);
    EXPECT_EQ(s->cursor.hotspot_y, 2);
    EXPECT_EQ(s->cursor.width, 32);
    EXPECT_EQ(s->cursor.visible, 1);
    EXPECT_EQ(s->fade.active, 0);  // only an active field of exactly 1 counts
    EXPECT_EQ(s->fade.level, 0xC0);
    // 6-bit fade colour widened to sRGB bytes: 16 -> 65, 32 -> 130, 63 -> 255.
    EXPECT_EQ(s->fade.red, 0x41);
    EXPECT_EQ(s->fade.green, 0x82);
    EXPECT_EQ(s->fade.blue, 0xFF);
    EXPECT_EQ(s->fade.covering, 1);

    VekSnapshotBuilder_BeginTick();
    // Each pass finishes the tick opened before it and opens the next one, so the loop must be
    // entered with a tick already begun.
    for (int32_t image : {1, 2}) {
        cursor.image_id = image;
        ravik_render_cursor(&cursor);
        fade.active = 1;
        ravik_render_fade(&fade);
        s = finish();
        EXPECT_EQ(s->cursor.image, image);
        EXPECT_EQ(s->fade.active, 1);
        VekSnapshotBuilder_BeginTick();
    }
    // Closes the tick that the last pass opened.
    finish();
}

TEST_F(VekRavikAdapterInstalled, DrawsTextsAndFilmsAreCopied)
{
    VekSnapshotBuilder_BeginTick();
    RavikRenderDraw draw{};
    draw.type = 0x414E494D;
    // Eight characters fill the name without a terminator, so it is compared with memcmp rather
    // than as a string.
    memcpy(draw.name, "PILOTXYZ", 8);
    draw.film_object = 5;
    draw.x = 10;
    draw.y = -4;
    draw.width = 31;
    draw.height = 7;
    draw.state = 3;
    draw.clip_right = 319;
    // Bits 0, 2 and 4 are set, which are recoded to 0x0001 + 0x0100 + 0x0400 = 0x0501.
    draw.flags = 0x0015;
    draw.colour = 200;
    draw.emit_target = 1;
    ravik_render_draw(&draw);
    // Sends the same draw again with only the target changed, so the two records differ in
    // on_screen and in their order.
    draw.emit_target = 0;
    ravik_render_draw(&draw);
    RavikRenderText text{};
    snprintf(text.text, sizeof(text.text), "%s", "Report to the flight deck");
    text.x = 8;
    text.y = 190;
    text.colour = 15;
    text.bold_colour = 14;
    text.shadow_colour = 1;
    text.shadow_on = 1;
    text.font_id = 2;
    text.emit_target = 1;
    text.clip_left = 4;
    ravik_render_text(&text);
    RavikRenderFilm film{};
    film.tag = 0x46494C4D;
    memcpy(film.name, "LOGO", 4);
    film.current_frame = 9;
    film.flags = 0x8001;
    ravik_render_film(&film);
    const VekSnapshot* s = finish();
    ASSERT_EQ(s->counts[VEK_SNAPSHOT_DRAWS_2D], 2);
    EXPECT_EQ(s->draws_2d[0].type, 0x414E494D);
    EXPECT_EQ(memcmp(s->draws_2d[0].name, "PILOTXYZ", 8), 0);
    EXPECT_EQ(s->draws_2d[0].film_object, 5);
    EXPECT_EQ(s->draws_2d[0].y, -4);
    EXPECT_EQ(s->draws_2d[0].width, 31);
    EXPECT_EQ(s->draws_2d[0].state, 3);
    EXPECT_EQ(s->draws_2d[0].clip_right, 319);
    EXPECT_EQ(s->draws_2d[0].flags, 0x0501);
    EXPECT_EQ(s->draws_2d[0].colour, 200);
    EXPECT_EQ(s->draws_2d[0].on_screen, 1);
    EXPECT_EQ(s->draws_2d[1].on_screen, 0);
    EXPECT_LT(s->draws_2d[0].emit_order, s->draws_2d[1].emit_order);
    ASSERT_EQ(s->counts[VEK_SNAPSHOT_UI_TEXTS], 1);
    EXPECT_STREQ(s->ui_texts[0].text, "Report to the flight deck");
    EXPECT_EQ(s->ui_texts[0].y, 190);
    EXPECT_EQ(s->ui_texts[0].bold_colour, 14);
    EXPECT_EQ(s->ui_texts[0].shadow, 1);
    EXPECT_EQ(s->ui_texts[0].font_id, 2);
    EXPECT_EQ(s->ui_texts[0].on_screen, 1);
    EXPECT_EQ(s->ui_texts[0].clip_left, 4);
    // Draws and texts share one running order, so a text sent after both draws sorts behind them
    // although it is kept in another array.
    EXPECT_GT(s->ui_texts[0].emit_order, s->draws_2d[1].emit_order);
    ASSERT_EQ(s->counts[VEK_SNAPSHOT_FILMS_2D], 1);
    // Films are taken over byte for byte; unlike a draw's flags, 0x8001 must arrive without
    // recoding.
    EXPECT_EQ(memcmp(&s->films_2d[0], &film, sizeof(film)), 0);
}

TEST_F(VekRavikAdapterInstalled, ActorsPastTheCapacityAreDroppedAndCounted)
{
    VekSnapshotBuilder_BeginTick();
    RavikRenderActor actor{};
    actor.flags = 0x0009;
    for (int i = 0; i < VEK_SNAPSHOT_MAX_ACTORS_2D + 1; i++) {
        actor.id = (int16_t)i;
        ravik_render_actor(&actor);  // the last one is dropped; the slot returns normally
    }
    // With the array full, the direct call reports the refusal that the render slot above
    // swallows.
    EXPECT_FALSE(VekSnapshot_EmitRavikActor(&actor));
    EXPECT_FALSE(VekSnapshot_EmitRavikActor(nullptr));
    const VekSnapshot* s = finish();
    ASSERT_EQ(s->counts[VEK_SNAPSHOT_ACTORS_2D], VEK_SNAPSHOT_MAX_ACTORS_2D);
    // Records keep the order they were sent in, so the id equals the index.
    EXPECT_EQ(s->actors_2d[127].id, 127);
    EXPECT_EQ(s->actors_2d[0].flags, 0x0201);
    // The two drops are the extra actor of the loop and the direct call after it; the null pointer
    // is refused without being counted.
    EXPECT_EQ(s->drops[VEK_SNAPSHOT_REPORT_ACTORS_2D], 2u);
}

TEST_F(VekRavikAdapterInstalled, SceneTransitionNeedsTwoSnapshotsWithDifferentTags)
{
    // SetUp has reset the snapshots, so there is nothing to compare at this point.
    EXPECT_FALSE(ravik_render_is_scene_transition());
    VekSnapshotBuilder_BeginTick();
    VekSnapshotBuilder_SetSceneTag("concourse");
    finish();
    EXPECT_FALSE(ravik_render_is_scene_transition());  // no previous snapshot yet
    VekSnapshotBuilder_BeginTick();
    VekSnapshotBuilder_SetSceneTag("concourse");
    finish();
    EXPECT_FALSE(ravik_render_is_scene_transition());
    VekSnapshotBuilder_BeginTick();
    VekSnapshotBuilder_SetSceneTag("briefing");
    finish();
    // The last two finished snapshots now carry "concourse" and "briefing"; equal tags or a single
    // snapshot gave false.
    EXPECT_TRUE(ravik_render_is_scene_transition());
}

TEST_F(VekRavikAdapterInstalled, ShutdownRemovesHostAndSink)
{
    VekRavikAdapter_Shutdown();
    // Moves the clock off zero first; otherwise the 0 expected next could be the real clock's
    // value instead of the answer given without a host.
    VekSimClock_Advance(500);
    EXPECT_EQ(ravik_host_now_us(), 0u);
    EXPECT_EQ(ravik_host_file_open(0, "RESOURCE/A.TXT", "rb"), nullptr);
    EXPECT_FALSE(ravik_render_is_scene_transition());
    // Installs the adapter again, so that it can be restored after a shutdown and TearDown finds
    // it as SetUp left it.
    ASSERT_TRUE(VekRavikAdapter_Init());
}

TEST_F(VekRavikAdapterInstalled, FrontendModuleSetOpensAndClosesTheLibrary)
{
    VekProfile_SetFrontend(0);
    VekClassicDisplay_Reset();
    // Clears an error left by earlier code, so the check after the open speaks for this open
    // alone.
    xerror_Clear_Ravik_Error();
    // The capture has to exist before the modules open, since the line it looks for is logged
    // during that call.
    VekTestLogCapture log;
    VekGameShell_OpenFrontendModules();
    EXPECT_FALSE(xerror_Is_Ravik_Error());
    EXPECT_TRUE(xsurface_Is_Created());
    bool logged = false;
    for (const auto& line : log.lines())
        if (line.text.find("[ASL] frontend VESA=0x13 canvas=320x200") != std::string::npos) logged = true;
    EXPECT_TRUE(logged);
    VekGameShell_CloseFrontendModules();
    EXPECT_FALSE(xsurface_Is_Created());

    VekGameShell_OpenFrontendModules();
    EXPECT_TRUE(xsurface_Is_Created());
    // The second open is ended by the bail path instead of the normal close, and the surface must
    // be gone just the same.
    EXPECT_EQ(asl_Case_Bail(), 1);
    EXPECT_FALSE(xsurface_Is_Created());
    // Leaves no bail function registered with the library for tests that run later in the process.
    xerror_Set_Ravik_Bail_Function(nullptr);
    VekClassicDisplay_Reset();
}

} // namespace
