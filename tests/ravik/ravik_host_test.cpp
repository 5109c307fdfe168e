/*
 * Tests the two tables through which the library reaches its surroundings: the host's slots and
 * the render sink's. The tests install a fake table, sometimes with slots set to null, call the
 * library's wrappers and then look at what the fake recorded. The installed table is global state,
 * so tests that need no host clear it first, and loops clear it before their fake goes out of
 * scope.
 */
#include "ravik/ravik_host.h"
#include "ravik/ravik_render.h"
#include "ravik/xmem.h"
#include "ravik/support/fake_host.h"
#include "ravik/support/recording_sink.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Clears one entry by position, treating the table as a plain row of pointer-sized slots. With
// 8-byte pointers, slot 2 is bytes 16 to 23.
template <typename Table>
void null_slot(Table* t, int slot)
{
    std::memset(reinterpret_cast<char*>(t) + slot * sizeof(void*), 0, sizeof(void*));
}

TEST(RavikHost, RequiredSlotsDecideInstallation)
{
    for (int slot = 0; slot < 33; ++slot) {
        FakeHost host;
        RavikHost t = host.table();
        null_slot(&t, slot);
        // Slots 2 to 21 and slot 32 are required, so a null there refuses the table; with slot 0,
        // 1 or 22 to 31 null it still installs.
        bool required = (slot >= 2 && slot <= 21) || slot == 32;
        EXPECT_EQ(ravik_set_host(&t), !required) << "slot " << slot;
        // The table belongs to this round's fake, which is about to be destroyed.
        ravik_clear_host();
    }
    EXPECT_FALSE(ravik_set_host(nullptr));
}

TEST(RavikHost, NullLogSlotMakesLoggingSilent)
{
    FakeHost host;
    RavikHost t = host.table();
    t.log = nullptr;
    ASSERT_TRUE(ravik_set_host(&t));
    ravik_host_log(2, "x %d", 1);
    // The fake's counter stays at zero, so the wrapper dropped the line before it reached the
    // host.
    EXPECT_EQ(host.calls[1], 0);
    ravik_clear_host();
}

TEST(RavikHost, PlatformVideoNeedsLockAndUnlock)
{
    struct Case {
        bool lock, unlock, expected;
    } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        FakeHost host;
        RavikHost t = host.table();
        if (!c.lock) t.video_lock = nullptr;
        if (!c.unlock) t.video_unlock = nullptr;
        // Null in all four cases, yet the first still expects true: presenting has no part in the
        // decision, which needs lock and unlock together.
        t.video_present = nullptr;
        ASSERT_TRUE(ravik_set_host(&t));
        EXPECT_EQ(ravik_host_has_platform_video(), c.expected);
        ravik_host_video_present();  // unset optional slot: nothing happens
        EXPECT_EQ(host.calls[30], 0);
        ravik_clear_host();
    }
    EXPECT_FALSE(ravik_host_has_platform_video());
}

TEST(RavikHost, MusicLoaderNeedsItsSlot)
{
    FakeHost host;
    RavikHost t = host.table();
    t.music_load = nullptr;
    ASSERT_TRUE(ravik_set_host(&t));
    EXPECT_FALSE(ravik_host_has_music_loader());
    EXPECT_EQ(ravik_host_music_load(nullptr, nullptr), nullptr);
    ravik_clear_host();
    // The same fake with its full table shows that the missing slot alone made the answer false.
    ASSERT_TRUE(host.install());
    EXPECT_TRUE(ravik_host_has_music_loader());
}

TEST(RavikHost, WrappersWithoutHostReturnDefaults)
{
    ravik_clear_host();
    RavikDirEntry entry{};
    // Seven is a value that no default would write, so it shows whether the mouse call touched its
    // outputs.
    int16_t b = 7, x = 7, y = 7;
    EXPECT_EQ(ravik_host_file_open(0, "a", "rb"), nullptr);
    EXPECT_EQ(ravik_host_dir_open(0, "a"), nullptr);
    EXPECT_EQ(ravik_host_music_load(nullptr, nullptr), nullptr);
    char buf[4];
    EXPECT_EQ(ravik_host_file_read(buf, 1, 4, nullptr), 0u);
    EXPECT_EQ(ravik_host_file_write(buf, 1, 4, nullptr), 0u);
    EXPECT_EQ(ravik_host_dir_next(nullptr, &entry), 0);
    EXPECT_EQ(ravik_host_path_is_dir(0, "a"), 0);
    EXPECT_EQ(ravik_host_key_pending(), 0);
    EXPECT_EQ(ravik_host_modifier_keys(), 0);
    EXPECT_EQ(ravik_host_joystick_count(), 0);
    EXPECT_EQ(ravik_host_now_us(), 0u);
    // Here zero could pass for a valid result, a position, a success or a key code, so these
    // wrappers answer -1 instead.
    EXPECT_EQ(ravik_host_file_seek(nullptr, 0, 0), -1);
    EXPECT_EQ(ravik_host_file_tell(nullptr), -1);
    EXPECT_EQ(ravik_host_file_close(nullptr), -1);
    EXPECT_EQ(ravik_host_key_read(), -1);
    // The default type is four letters packed with the first in the highest byte: 0x474D4944.
    EXPECT_EQ(ravik_host_music_type(), (uint32_t)(('G' << 24) | ('M' << 16) | ('I' << 8) | 'D'));
    ravik_host_mouse_position(&b, &x, &y);
    EXPECT_EQ(b, 7);  // untouched
    ravik_host_log(3, "nothing");
    ravik_host_dir_close(nullptr);
    ravik_host_video_set_mode(19);
    ravik_host_frontend_audio_pump();
    EXPECT_FALSE(ravik_host_has_music_loader());
}

TEST(RavikHost, WrappersPassContextAndArguments)
{
    FakeHost host;
    ASSERT_TRUE(host.install());
    // Larger than 32 bits can hold, so a time cut short on the way would fail the comparison.
    host.now_us = 123456789012ull;
    // The zero in the middle must come back as a key like the others; only -1 means that there was
    // none.
    host.keys = {'a', 0, 0x48};
    host.modifiers = 0x06;
    host.joystick_count = 2;
    host.music_type = 0x41444C42;  // "ADLB"
    EXPECT_EQ(ravik_host_now_us(), 123456789012ull);
    EXPECT_EQ(ravik_host_key_pending(), 1);
    EXPECT_EQ(ravik_host_key_read(), 'a');
    EXPECT_EQ(ravik_host_key_read(), 0);
    EXPECT_EQ(ravik_host_key_read(), 0x48);
    EXPECT_EQ(ravik_host_modifier_keys(), 0x06);
    EXPECT_EQ(ravik_host_joystick_count(), 2);
    EXPECT_EQ(ravik_host_music_type(), 0x41444C42u);
    // The negative x also checks that the sign survives the way out and back.
    ravik_host_mouse_set_position(-3, 40);
    int16_t b = 0, x = 0, y = 0;
    ravik_host_mouse_position(&b, &x, &y);
    EXPECT_EQ(x, -3);
    EXPECT_EQ(y, 40);
    ravik_host_mouse_show(0);
    EXPECT_FALSE(host.mouse_visible);
    // 257 does not fit in one byte; cut to eight bits it would arrive as 1.
    ravik_host_video_set_mode(257);
    ravik_host_video_logical_size_changed(640, 480);
    ravik_host_video_lock();
    ravik_host_video_unlock();
    ravik_host_video_copy_to_present_surface();
    ravik_host_video_present();
    EXPECT_EQ(host.video_calls,
              (std::vector<std::string>{"set_mode 257", "size 640x480", "lock", "unlock", "copy", "present"}));
    ravik_host_frontend_audio_pump();
    EXPECT_EQ(host.calls[22], 1);
    ravik_host_log(2, "value %d and %s", 42, "text");
    ASSERT_EQ(host.log_lines.size(), 1u);
    EXPECT_EQ(host.log_lines[0].level, 2);
    EXPECT_EQ(host.log_lines[0].text, "value 42 and text");
}

TEST(RavikHost, PaletteSetReachesTheHostOnlyWhenInstalled)
{
    const uint8_t triples[6] = {1, 2, 3, 63, 62, 61};
    FakeHost host;
    // The first call has to find no host, so that the single recorded call can only come from the
    // second.
    ravik_clear_host();
    ravik_host_palette_set(triples, 4, 2);
    EXPECT_EQ(host.calls[21], 0);
    ASSERT_TRUE(host.install());
    ravik_host_palette_set(triples, 4, 2);
    ASSERT_EQ(host.palette_calls.size(), 1u);
    EXPECT_EQ(host.palette_calls[0].first, 4);
    EXPECT_EQ(host.palette_calls[0].count, 2);
    // Two palette entries of three bytes each make the six bytes compared here.
    EXPECT_EQ(host.palette_calls[0].triples, std::vector<uint8_t>(triples, triples + 6));
}

TEST(RavikHost, SecondInstallKeepsHandlesClearRestartsThem)
{
    FakeHost host;
    ASSERT_TRUE(host.install());
    RavikHandle a = xmemhdl_Create_Handle(8);
    RavikHandle b = xmemhdl_Create_Handle(8);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    ASSERT_TRUE(host.install());  // replaces the slots only
    EXPECT_NE(xmemhdl_Lock_Handle(a), nullptr);
    // Number 3 shows that the second install neither restarted the count nor released handles 1
    // and 2.
    EXPECT_EQ(xmemhdl_Create_Handle(8), 3);
    host.uninstall();
    EXPECT_EQ(xmemhdl_Lock_Handle(a), nullptr);
    ASSERT_TRUE(host.install());
    EXPECT_EQ(xmemhdl_Create_Handle(8), 1);
    // Numbering began again at 1, so handle 2 from before the uninstall must be dead, although its
    // number will be given out again.
    EXPECT_EQ(xmemhdl_Lock_Handle(2), nullptr);
}

TEST(RavikRenderSink, InstallationRules)
{
    RecordingSink sink;
    // Each of slots 1 to 8 is required; the transition query is optional and is tested by name
    // below.
    for (int slot = 1; slot <= 8; ++slot) {
        RavikRenderSink t = sink.table();
        null_slot(&t, slot);
        EXPECT_FALSE(ravik_set_render_sink(&t)) << "slot " << slot;
    }
    RavikRenderSink t = sink.table();
    t.is_scene_transition = nullptr;
    // The fake would answer true, so the false below must come from the wrapper's default for a
    // null slot.
    sink.scene_transition = true;
    ASSERT_TRUE(ravik_set_render_sink(&t));
    EXPECT_FALSE(ravik_render_is_scene_transition());
    ASSERT_TRUE(sink.install());
    EXPECT_TRUE(ravik_render_is_scene_transition());
    // Null is accepted here and removes the sink, whereas ravik_set_host refuses null.
    EXPECT_TRUE(ravik_set_render_sink(nullptr));
    EXPECT_FALSE(ravik_render_is_scene_transition());
    RavikRenderText text{};
    ravik_render_text(&text);  // dropped without a sink
    EXPECT_TRUE(sink.texts.empty());
}

TEST(RavikRenderSink, RecordsReachTheSinkInOrder)
{
    RecordingSink sink;
    ASSERT_TRUE(sink.install());
    // Each record is zeroed and given one telling value, so a record that arrives empty is
    // noticed.
    RavikRenderActor actor{};
    actor.id = 5;
    RavikRenderDraw draw{};
    draw.emit_target = 1;
    RavikRenderFilm film{};
    film.length = 30;
    RavikRenderText text{};
    std::strcpy(text.text, "HELLO");
    RavikRenderPaint paint{};
    paint.kind = 9;
    RavikRenderCursor cursor{};
    cursor.image_id = 1;
    RavikRenderFade fade{};
    fade.colour = 255;
    ravik_render_actor(&actor);
    ravik_render_draw(&draw);
    ravik_render_film(&film);
    ravik_render_scene_clock(12, 0.5f, 80000);
    ravik_render_text(&text);
    ravik_render_paint(&paint);
    ravik_render_cursor(&cursor);
    ravik_render_fade(&fade);
    // The sink keeps a separate list for each kind of record, so only this shared list can show
    // the order between kinds.
    EXPECT_EQ(sink.order, (std::vector<std::string>{"actor", "draw", "film", "scene_clock", "text", "paint", "cursor",
                                                    "fade"}));
    EXPECT_EQ(sink.actors[0].id, 5);
    EXPECT_EQ(sink.draws[0].emit_target, 1);
    EXPECT_EQ(sink.films[0].length, 30);
    EXPECT_STREQ(sink.texts[0].text, "HELLO");
    EXPECT_EQ(sink.paints[0].kind, 9);
    EXPECT_EQ(sink.cursors[0].image_id, 1);
    EXPECT_EQ(sink.fades[0].colour, 255u);
    EXPECT_EQ(sink.scene_clocks[0].view_frame, 12u);
    EXPECT_FLOAT_EQ(sink.scene_clocks[0].frame_progress, 0.5f);
    EXPECT_EQ(sink.scene_clocks[0].frame_period_us, 80000u);
}

} // namespace
