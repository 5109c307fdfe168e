/*
 * Checks the snapshot builder, which fills one of two alternating slots per tick, and the helpers
 * that feed it. A case opens a tick, reserves elements or sets values, closes it and reads the
 * finished slot through the returned pointer. The cases pin down what is carried from tick to
 * tick, what goes back to defaults and what merely lingers in a reused slot. They also cover
 * capacities, drop counts and the rate of the drop warning. Builder and slots are shared program
 * state, so the fixture resets them around each case.
 */
#include "services/vek_snapshot.h"

#include "support/strings_file.h"
#include "app/vek_classic_framebuffer.h"
#include "app/vek_classic_display.h"
#include "app/vek_palette_snapshot.h"
#include "game/cockpit/vek_hud_snapshot.h"
#include "remaster/vek_snapshot_capture.h"
#include "services/vek_profile.h"
#include "services/vek_sim_clock.h"
#include "services/vek_string_table.h"
#include "game/flight/vek_flight_text.h"
#include "platform/nimbra_log.h"
#include "ravik/xcursor.h"
#include "ravik/xvesa.h"
#include "support/test_hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The snapshot slots and the builder live as long as the program; each case starts
// from the state before the first tick and leaves it so.
class VekSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override { VekSnapshot_Reset(); }
    void TearDown() override { VekSnapshot_Reset(); }
};

// One tick with the builder; `body` runs inside it.
template <typename F>
const VekSnapshot* tick(F body)
{
    VekSnapshotBuilder_BeginTick();
    body();
    VekSnapshotBuilder_FinalizeTick();
    // The pointer aims into one of two reused slots. Its contents last through the next tick and
    // are rebuilt by the one after, so read them before then.
    return VekSnapshot_Current();
}
const VekSnapshot* tick()
{
    return tick([] {});
}

// Ties a part's two indices together: `part` selects its entry in counts, `report` its entry in
// drops and in the overflow statistics. The enums are separate, so one must not be used for the
// other.
struct PartCase {
    const char* name;
    VekSnapshotPart part;
    VekSnapshotReport report;
    uint32_t capacity;
    void* (*alloc)(void);
};

// Capacities are in elements. The captureless lambdas convert to plain function pointers, and the
// casts give the differently typed reservations one common result that can be compared with null.
const PartCase kParts[] = {
    {"flights", VEK_SNAPSHOT_FLIGHTS, VEK_SNAPSHOT_REPORT_FLIGHTS, 120, [] { return (void*)VekSnapshotBuilder_AllocFlight(); }},
    {"statics", VEK_SNAPSHOT_STATICS, VEK_SNAPSHOT_REPORT_STATICS, 64, [] { return (void*)VekSnapshotBuilder_AllocStatic(); }},
    {"actors2D", VEK_SNAPSHOT_ACTORS_2D, VEK_SNAPSHOT_REPORT_ACTORS_2D, 128,
     [] { return (void*)VekSnapshotBuilder_AllocActor2D(); }},
    {"films2D", VEK_SNAPSHOT_FILMS_2D, VEK_SNAPSHOT_REPORT_FILMS_2D, 64, [] { return (void*)VekSnapshotBuilder_AllocFilm2D(); }},
    {"events", VEK_SNAPSHOT_EVENTS, VEK_SNAPSHOT_REPORT_EVENTS, 128,
     [] {
         // Events are pushed, not reserved: report the element the push filled.
         VekSnapshotEvent e{1, {2, 3, 4, 5, 6, 7}};
         VekSnapshotBuilder_PushEvent(&e);
         // A fixed non-null value, so the null check in the capacity loop passes for events
         // whatever the push did. Only the counts and drops tell whether the events were stored.
         return (void*)1;
     }},
    {"draws2D", VEK_SNAPSHOT_DRAWS_2D, VEK_SNAPSHOT_REPORT_DRAWS_2D, 256, [] { return (void*)VekSnapshotBuilder_AllocDraw2D(); }},
    {"texts", VEK_SNAPSHOT_UI_TEXTS, VEK_SNAPSHOT_REPORT_TEXTS, 64, [] { return (void*)VekSnapshotBuilder_AllocUIText(); }},
    {"paint", VEK_SNAPSHOT_PAINT_CMDS, VEK_SNAPSHOT_REPORT_PAINT, 128, [] { return (void*)VekSnapshotBuilder_AllocPaintCmd(); }},
    {"crawl", VEK_SNAPSHOT_CRAWL_LINES, VEK_SNAPSHOT_REPORT_CRAWL, 18,
     [] { return (void*)VekSnapshotBuilder_AllocTitleCrawlLine(); }},
    {"components", VEK_SNAPSHOT_COMPONENTS, VEK_SNAPSHOT_REPORT_COMPONENTS, 2048,
     [] { return (void*)VekSnapshotBuilder_AllocFlightComponent(); }},
    {"billboards", VEK_SNAPSHOT_BILLBOARDS, VEK_SNAPSHOT_REPORT_BILLBOARDS, 64,
     [] { return (void*)VekSnapshotBuilder_AllocBillboard(); }},
    {"hyperstars", VEK_SNAPSHOT_HYPERSTARS, VEK_SNAPSHOT_REPORT_HYPERSTARS, 64,
     [] { return (void*)VekSnapshotBuilder_AllocHyperstar(); }},
    {"stars", VEK_SNAPSHOT_STARS, VEK_SNAPSHOT_REPORT_STARS, 768, [] { return (void*)VekSnapshotBuilder_AllocStar(); }},
    {"models", VEK_SNAPSHOT_MODEL_SPECIES, VEK_SNAPSHOT_REPORT_MODELS, 161,
     [] { return (void*)VekSnapshotBuilder_AllocRequiredModelSpecies(); }},
    {"sprites", VEK_SNAPSHOT_SPRITE_SPECIES, VEK_SNAPSHOT_REPORT_SPRITES, 161,
     [] { return (void*)VekSnapshotBuilder_AllocRequiredSpriteSpecies(); }},
};

// The builder is one per program: run ticks until a drop warning has just been written,
// so that the next one is exactly 250 ticks away and nothing is pending.
void sync_warning_window()
{
    // 300 ticks are more than the 250 tick window, so a warning must fall due within the loop. A
    // new capture per tick shows which tick wrote it, and returning at once leaves that tick as
    // the current snapshot.
    for (int i = 0; i < 300; ++i) {
        VekTestLogCapture capture;
        tick([] {
            // One more than the 18 crawl lines that fit, so each of these ticks drops exactly one
            // element and can trigger the warning.
            for (int k = 0; k < 19; ++k) VekSnapshotBuilder_AllocTitleCrawlLine();
        });
        if (capture.count("snapshot tick=") == 1) return;
    }
    FAIL() << "no drop warning within 300 ticks";
}

TEST_F(VekSnapshotTest, NoSnapshotBeforeTheFirstTickEndsNorAPreviousOneBeforeTheSecond)
{
    VekSnapshot_Reset();
    EXPECT_EQ(VekSnapshot_Current(), nullptr);
    EXPECT_EQ(VekSnapshot_Previous(), nullptr);
    VekSnapshotOverflowStats stats;
    VekSnapshot_OverflowStats(&stats);
    EXPECT_EQ(stats.tick, 0u);
    VekSnapshotBuilder_BeginTick();
    EXPECT_EQ(VekSnapshot_Current(), nullptr);
    // The result is the number of finished snapshots that can be read: 1 after the first tick,
    // then 2 from there on, because there are only two slots.
    EXPECT_EQ(VekSnapshotBuilder_FinalizeTick(), 1);
    const VekSnapshot* first = VekSnapshot_Current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->tick, 0u);
    EXPECT_EQ(VekSnapshot_Previous(), nullptr);

    VekSnapshotBuilder_BeginTick();
    const VekSnapshot* building = VekSnapshot_Current();
    EXPECT_NE(building, first);  // during a tick the slot being built is current
    EXPECT_EQ(VekSnapshot_Previous(), nullptr);
    EXPECT_EQ(VekSnapshotBuilder_FinalizeTick(), 2);
    EXPECT_EQ(VekSnapshot_Current(), building);
    EXPECT_EQ(VekSnapshot_Previous(), first);
    EXPECT_EQ(building->tick, 1u);

    VekSnapshotBuilder_BeginTick();
    // The third tick goes back to the first slot. From here `first` no longer holds tick 0, so
    // code that keeps a pointer for two ticks sees it change underneath.
    EXPECT_EQ(VekSnapshot_Current(), first);
    EXPECT_EQ(VekSnapshot_Previous(), building);
    EXPECT_EQ(VekSnapshotBuilder_FinalizeTick(), 2);
    EXPECT_EQ(VekSnapshot_Current()->tick, 2u);
}

TEST_F(VekSnapshotTest, EveryPartHoldsItsCapacityAndCountsWhatIsDropped)
{
    for (const PartCase& p : kParts) {
        const VekSnapshot* s = tick([&] {
            // ASSERT_NE leaves only this lambda on failure, so tick() still finalises and the
            // builder is not left inside an open tick.
            for (uint32_t i = 0; i < p.capacity; ++i) ASSERT_NE(p.alloc(), nullptr) << p.name << " " << i;
            if (p.part != VEK_SNAPSHOT_EVENTS) {
                EXPECT_EQ(p.alloc(), nullptr) << p.name;
                EXPECT_EQ(p.alloc(), nullptr) << p.name;
            } else {
                // Two pushes beyond the capacity, as for the other parts, but without a null check
                // because this wrapper cannot report a refusal.
                p.alloc();
                p.alloc();
            }
        });
        // The count stops at the capacity and excludes refused elements: 122 flight reservations
        // give a count of 120 and 2 drops.
        EXPECT_EQ(s->counts[p.part], p.capacity) << p.name;
        for (int32_t r = 0; r < VEK_SNAPSHOT_PART_COUNT; ++r)
            EXPECT_EQ(s->drops[r], r == p.report ? 2u : 0u) << p.name << " report " << r;
        // The statistics describe the latest finished tick, so they must match the snapshot just
        // returned. They are indexed by report, like drops.
        VekSnapshotOverflowStats stats;
        VekSnapshot_OverflowStats(&stats);
        EXPECT_EQ(stats.tick, s->tick);
        EXPECT_EQ(stats.dropped[p.report], 2u) << p.name;
        EXPECT_EQ(stats.capacity[p.report], p.capacity) << p.name;
    }
    // Capacities in report order, which differs from the order of kParts: index 2 is the 2048
    // components, for example. Reordering the report enum has to change this list too.
    const uint32_t order[] = {120, 64, 2048, 64, 64, 768, 161, 161, 128, 64, 256, 64, 128, 18, 128};
    VekSnapshotOverflowStats stats;
    VekSnapshot_OverflowStats(&stats);
    for (int32_t r = 0; r < VEK_SNAPSHOT_PART_COUNT; ++r) EXPECT_EQ(stats.capacity[r], order[r]) << r;
    // The next tick starts empty.
    const VekSnapshot* s = tick();
    // Both arrays have the same length, so one index can walk them although it means a part in
    // counts and a report in drops.
    for (int32_t i = 0; i < VEK_SNAPSHOT_PART_COUNT; ++i) {
        EXPECT_EQ(s->counts[i], 0);
        EXPECT_EQ(s->drops[i], 0u);
    }
}

TEST_F(VekSnapshotTest, PartPointersAimAtTheSlotsOwnArrays)
{
    tick();  // so that the slot being built is readable as the current one
    const VekSnapshot* s = tick([] {
        EXPECT_EQ((void*)VekSnapshotBuilder_AllocFlight(), (void*)VekSnapshot_Current()->flight_array);
        EXPECT_EQ((void*)VekSnapshotBuilder_AllocStar(), (void*)VekSnapshot_Current()->star_array);
        EXPECT_EQ((void*)VekSnapshotBuilder_AllocStar(), (void*)(VekSnapshot_Current()->star_array + 1));
    });
    // Each slot points into its own storage. A plain struct copy of a snapshot would therefore
    // still point at the source slot's arrays and change when that slot is rebuilt.
    EXPECT_EQ(s->flights, s->flight_array);
    EXPECT_EQ(s->statics, s->static_array);
    EXPECT_EQ(s->actors_2d, s->actor_2d_array);
    EXPECT_EQ(s->films_2d, s->film_2d_array);
    EXPECT_EQ(s->events, s->event_array);
    EXPECT_EQ(s->draws_2d, s->draw_2d_array);
    EXPECT_EQ(s->ui_texts, s->ui_text_array);
    EXPECT_EQ(s->paint_cmds, s->paint_cmd_array);
    EXPECT_EQ(s->crawl_lines, s->crawl_line_array);
    EXPECT_EQ(s->components, s->component_array);
    EXPECT_EQ(s->billboards, s->billboard_array);
    EXPECT_EQ(s->hyperstars, s->hyperstar_array);
    EXPECT_EQ(s->stars, s->star_array);
    EXPECT_EQ(s->model_species, s->model_species_array);
    EXPECT_EQ(s->sprite_species, s->sprite_species_array);
    // The two stars reserved inside the tick; comparing the addresses reserved nothing more.
    EXPECT_EQ(s->counts[VEK_SNAPSHOT_STARS], 2);
    EXPECT_EQ(VekSnapshotBuilder_FlightComponentCount(), 0);
}

TEST_F(VekSnapshotTest, DropWarningAtMostEvery250TicksWithTheSumsSinceTheLast)
{
    sync_warning_window();
    // Expected texts are built from this number, because it depends on how many ticks the wait for
    // the warning took.
    uint64_t t0 = VekSnapshot_Current()->tick;  // the tick that warned
    VekTestLogCapture capture;
    // Ticks t0+1 .. t0+249: one flight and two texts dropped each; nothing is written.
    for (int i = 1; i <= 249; ++i) {
        tick([] {
            // 121 requests against 120 places drop 1 flight, and 66 against 64 drop 2 texts. Over
            // 249 ticks this adds up to the 249 and 498 expected below.
            for (int k = 0; k < 121; ++k) VekSnapshotBuilder_AllocFlight();
            for (int k = 0; k < 66; ++k) VekSnapshotBuilder_AllocUIText();
        });
    }
    EXPECT_EQ(capture.count("snapshot"), 0u);
    // Tick t0+250 drops one event: the line reports everything since the last warning.
    tick([] {
        VekSnapshotEvent e{};
        for (int k = 0; k < 129; ++k) VekSnapshotBuilder_PushEvent(&e);
    });
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    // Each entry is the dropped sum over the capacity. Parts without drops are left out, and the
    // rest follow the report order, so texts come before events.
    EXPECT_EQ(lines[0].text, "vek.classic: snapshot tick=" + std::to_string(t0 + 250) +
                                 " dropped flights=249/120 texts=498/64 events=1/128");
    EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_WARN);

    // After the window a tick without drops writes nothing; the next tick with drops
    // reports only its own.
    capture.clear();
    for (int i = 0; i < 300; ++i) tick();
    // A single component fits, so tick t0+551 has nothing to report even though the window has
    // long passed.
    tick([] { VekSnapshotBuilder_AllocFlightComponent(); });
    EXPECT_EQ(capture.count("snapshot"), 0u);
    tick([] {
        for (int k = 0; k < 65; ++k) VekSnapshotBuilder_AllocStatic();
    });
    lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    // 300 empty ticks and the one with a component lead from t0+250 to t0+551, so this is t0+552.
    // It warns at once, and the earlier flights, texts and events are absent because the last
    // warning cleared the sums.
    EXPECT_EQ(lines[0].text, "vek.classic: snapshot tick=" + std::to_string(t0 + 552) + " dropped statics=1/64");
}

TEST_F(VekSnapshotTest, WarningComesAgainExactly250TicksLater)
{
    sync_warning_window();
    uint64_t t0 = VekSnapshot_Current()->tick;
    VekTestLogCapture capture;
    auto drop_one = [] {
        // 162 requests against 161 places, one drop per tick. The warning tick counts itself, so
        // the sum after 249 silent ticks is 250 and not 249.
        for (int k = 0; k < 162; ++k) VekSnapshotBuilder_AllocRequiredSpriteSpecies();
    };
    for (int i = 1; i < 250; ++i) tick(drop_one);
    EXPECT_EQ(capture.count("snapshot"), 0u);
    tick(drop_one);
    EXPECT_EQ(capture.count("snapshot tick=" + std::to_string(t0 + 250) + " dropped sprites=250/161"), 1u);
}

TEST_F(VekSnapshotTest, PersistentValuesCarryUntilSetAgain)
{
    tick([] {
        VekSnapshotBuilder_SetSceneKind(VEK_SCENE_FILM);
        VekSnapshotBuilder_SetRedrawModel(1);
        VekSnapshotBuilder_SetActiveFilm("title", "crawl");
    });
    // More ticks than there are slots, so both slots are seen with the carried values and not only
    // the one that was current when they were set.
    for (int i = 0; i < 3; ++i) {
        const VekSnapshot* s = tick();
        EXPECT_EQ(s->scene_kind, VEK_SCENE_FILM);
        EXPECT_EQ(s->redraw_model, 1);
        // The resource name is stored in upper case while the film name keeps its case. The scene
        // tag is put together from the stored forms.
        EXPECT_STREQ(s->active_resource, "TITLE");
        EXPECT_STREQ(s->active_film, "crawl");
        EXPECT_STREQ(s->scene_tag, "TITLE/crawl");
    }
    EXPECT_EQ(VekSnapshotBuilder_GetSceneKind(), VEK_SCENE_FILM);
    // Setting a tag directly replaces only the tag; the resource and film names stay as they were
    // until SetActiveFilm is called again.
    const VekSnapshot* s = tick([] { VekSnapshotBuilder_SetSceneTag("briefing"); });
    EXPECT_STREQ(s->scene_tag, "briefing");
    EXPECT_STREQ(s->active_resource, "TITLE");
    EXPECT_STREQ(tick()->scene_tag, "briefing");
    EXPECT_STREQ(tick([] { VekSnapshotBuilder_SetSceneTag(nullptr); })->scene_tag, "");
    // Puts a tag back, so that the empty string in the next step has something to clear. Null and
    // an empty string both clear it.
    EXPECT_STREQ(tick([] { VekSnapshotBuilder_SetSceneTag("x"); })->scene_tag, "x");
    EXPECT_STREQ(tick([] { VekSnapshotBuilder_SetSceneTag(""); })->scene_tag, "");
    s = tick([] { VekSnapshotBuilder_SetSceneKind(VEK_SCENE_FRONTEND); VekSnapshotBuilder_SetRedrawModel(0); });
    EXPECT_EQ(s->scene_kind, 0);
    EXPECT_EQ(tick()->redraw_model, 0);
}

TEST_F(VekSnapshotTest, ActiveFilmNamesAreCut)
{
    struct Case {
        const char* resource;
        const char* film;
        const char* want_resource;
        const char* want_film;
        const char* want_tag;
    };
    // The resource keeps at most 15 characters and the film 11. The tag joins the names after
    // cutting, and only if neither is empty: "res" without a film leaves an empty tag, not "RES/".
    const Case cases[] = {
        {"mainmenu.rxa", "intro", "MAINMENU.RXA", "intro", "MAINMENU.RXA/intro"},
        {"abcdefghijklmnopq", "0123456789abc", "ABCDEFGHIJKLMNO", "0123456789a", "ABCDEFGHIJKLMNO/0123456789a"},
        {"abcdefghijklmno", "01234567890", "ABCDEFGHIJKLMNO", "01234567890", "ABCDEFGHIJKLMNO/01234567890"},
        {"", "film", "", "film", ""},
        {"res", "", "RES", "", ""},
        {nullptr, nullptr, "", "", ""},
    };
    for (const Case& c : cases) {
        // Set outside a tick, which works because the tag persists in the builder. The leftover
        // shows whether SetActiveFilm really clears the tag when a name is empty.
        VekSnapshotBuilder_SetSceneTag("stale");
        const VekSnapshot* s = tick([&] { VekSnapshotBuilder_SetActiveFilm(c.resource, c.film); });
        EXPECT_STREQ(s->active_resource, c.want_resource);
        EXPECT_STREQ(s->active_film, c.want_film);
        EXPECT_STREQ(s->scene_tag, c.want_tag);
    }
    std::string long_tag(100, 't');
    EXPECT_EQ(std::string(tick([&] { VekSnapshotBuilder_SetSceneTag(long_tag.c_str()); })->scene_tag),
              std::string(63, 't'));
}

TEST_F(VekSnapshotTest, EachTickStartsFromDefaultsAndKeepsTheHud)
{
    const VekSnapshot* a = tick([] {
        VekSnapshotBuilder_SetClassicDims(320, 200);
        VekSnapshotBuilder_SetRavikPresentation(640, 480, 1, 1, 77);
        VekSnapshotBuilder_SetFlightFrame(41);
        VekSnapshotBuilder_SetFlightScreen(3);
        VekSnapshotBuilder_SetReplayMode(2);
        VekSnapshotBuilder_SetMissionLoadGeneration(5);
        VekSnapshotBuilder_SetLegacyRenderConvention(2);
        VekSnapshotBuilder_SetGouraudflag(64);
        VekSnapshotBuilder_SetDrawmarkingsflag(0);
        VekSnapshotBuilder_SetBattleId(9);
        const float dir[3] = {0.5f, 0.5f, 0.0f};
        // Null stands for "leave this half alone", so the colour keeps its default of 1.0 while
        // the direction changes.
        VekSnapshotBuilder_SetDirectionalLight(dir, nullptr);
        VekSnapshotBuilder_SetSceneClock(12, 0.25f, 71428);
        VekSnapshotBuilder_CameraMut()->pilot_view = 19;
        VekSnapshotBuilder_CursorMut()->visible = 1;
        VekSnapshotBuilder_FadeMut()->level = 128;
        VekSnapshotBuilder_MapMut()->active = 1;
        VekSnapshotBuilder_CockpitMut()->pip_valid = 1;
        VekSnapshotBuilder_BackdropsMut()->draw = 1;
        VekSnapshotBuilder_HyperspaceMut()->flag = 1;
        VekSnapshotBuilder_PaletteMut()[7] = 0xFF102030u;
        VekSnapshotBuilder_HudMut()->throttle = 1234;
        Nimbra_CopyString(VekSnapshotBuilder_HudMut()->target_name, 32, "Freighter");
    });
    EXPECT_EQ(a->classic_width, 320);
    EXPECT_EQ(a->ravik_width, 640);
    EXPECT_EQ(a->ravik_height, 480);
    EXPECT_EQ(a->ravik_width_320, 1);
    EXPECT_EQ(a->frontend_id, 1);
    EXPECT_EQ(a->ravik_generation, 77u);
    EXPECT_EQ(a->light_direction[0], 0.5f);
    EXPECT_EQ(a->light_colour[0], 1.0f);
    EXPECT_EQ(a->view_frame, 12u);
    EXPECT_EQ(a->frame_progress, 0.25f);
    EXPECT_EQ(a->frame_period_us, 71428u);

    // The first pass uses the other slot and the second reuses the one filled above. Only the
    // second proves that old values are overwritten by defaults, since that slot still held them.
    for (int i = 0; i < 2; ++i) {
        const VekSnapshot* s = tick();
        EXPECT_EQ(s->classic_width, 0);
        EXPECT_EQ(s->classic_height, 0);
        EXPECT_EQ(s->ravik_width, 0);
        EXPECT_EQ(s->ravik_height, 0);
        EXPECT_EQ(s->ravik_generation, 0u);
        EXPECT_EQ(s->ravik_width_320, 0);
        EXPECT_EQ(s->frontend_id, 0);
        EXPECT_EQ(s->flight_screen, 0);
        EXPECT_EQ(s->replay_mode, 0);
        EXPECT_EQ(s->mission_load_generation, 0);
        EXPECT_EQ(s->legacy_render_convention, 0);
        EXPECT_EQ(s->gouraud, 0);
        // Not all defaults are zero: markings are drawn unless switched off, and the light below
        // points along (0, -1, 0) with full colour. Clearing the slot with zeros would not be
        // enough.
        EXPECT_EQ(s->draw_markings, 1);
        EXPECT_EQ(s->battle_id, 0);
        EXPECT_EQ(s->light_direction[0], 0.0f);
        EXPECT_EQ(s->light_direction[1], -1.0f);
        EXPECT_EQ(s->light_direction[2], 0.0f);
        EXPECT_EQ(s->light_colour[1], 1.0f);
        EXPECT_EQ(s->view_frame, 0u);
        EXPECT_EQ(s->frame_progress, 0.0f);
        EXPECT_EQ(s->frame_period_us, 0u);
        EXPECT_EQ(s->camera.pilot_view, 0);
        EXPECT_EQ(s->cursor.visible, 0);
        EXPECT_EQ(s->fade.level, 0);
        EXPECT_EQ(s->map.active, 0);
        EXPECT_EQ(s->cockpit.pip_valid, 0);
        EXPECT_EQ(s->backdrops.draw, 0);
        EXPECT_EQ(s->hyperspace.flag, 0);
        EXPECT_EQ(s->palette[7], 0u);
        // The HUD is carried.
        EXPECT_EQ(s->hud.throttle, 1234);
        EXPECT_STREQ(s->hud.target_name, "Freighter");
    }
    // The flight frame keeps what was last written into the slot (two ticks ago).
    EXPECT_EQ(VekSnapshot_Current(), a);
    EXPECT_EQ(a->flight_frame, 41);
    // The other slot was not given 41, which shows that the frame stays with its slot instead of
    // being carried forward like the HUD. Set it in each tick that will be read.
    EXPECT_NE(VekSnapshot_Previous()->flight_frame, 41);
}

TEST_F(VekSnapshotTest, TickCarriesTheSimulatedTime)
{
    VekSimClock_Init();
    VekSimClock_Advance(5000);
    // The time is taken by BeginTick. The clock reads 8000 when this tick ends, but the snapshot
    // keeps 5000.
    const VekSnapshot* s = tick([] { VekSimClock_Advance(3000); });
    EXPECT_EQ(s->sim_time_us, 5000u);  // when the tick began
}

TEST_F(VekSnapshotTest, EmitOrderRunsThroughTheTickAndRestarts)
{
    const VekSnapshot* s = tick([] {
        // Texts, paint commands and 2D draws take their numbers from one shared counter, so
        // elements of different lists can be put back into the order they were emitted. NextEmitZ
        // uses up a number without reserving an element.
        EXPECT_EQ(VekSnapshotBuilder_AllocUIText()->emit_order, 0);
        EXPECT_EQ(VekSnapshotBuilder_AllocUIText()->emit_order, 1);
        EXPECT_EQ(VekSnapshotBuilder_AllocPaintCmd()->emit_order, 2);
        EXPECT_EQ(VekSnapshotBuilder_AllocDraw2D()->emit_order, 3);
        EXPECT_EQ(VekSnapshotBuilder_NextEmitZ(), 4);
        EXPECT_EQ(VekSnapshotBuilder_AllocUIText()->emit_order, 5);
    });
    // Three texts, though the last one has order 5: emit_order is no index into a part's array.
    EXPECT_EQ(s->counts[VEK_SNAPSHOT_UI_TEXTS], 3);
    tick([] {
        EXPECT_EQ(VekSnapshotBuilder_AllocPaintCmd()->emit_order, 0);
        EXPECT_EQ(VekSnapshotBuilder_NextEmitZ(), 1);
    });
}

TEST_F(VekSnapshotTest, OnlyTheUiTextReservationClearsItsElement)
{
    tick([] {
        VekSnapshotUiText* text = VekSnapshotBuilder_AllocUIText();
        memset(text, 0x5A, sizeof(*text));
        VekSnapshotFlight* flight = VekSnapshotBuilder_AllocFlight();
        flight->identity = 0xABCD;
        flight->speed = 99;
    });
    // An empty tick on the other slot, so that the next one returns to the memory written above.
    // Without it the leftovers would not be under test.
    tick();
    tick([] {
        VekSnapshotUiText* text = VekSnapshotBuilder_AllocUIText();
        EXPECT_EQ(text->text[0], 0);
        EXPECT_EQ(text->colour, 0);
        EXPECT_EQ(text->clip_right, 0);
        EXPECT_EQ(text->emit_order, 0);
        VekSnapshotFlight* flight = VekSnapshotBuilder_AllocFlight();
        // The old flight shows through. Whoever reserves an element other than a UI text must
        // write each field that readers use.
        EXPECT_EQ(flight->identity, 0xABCDu);
        EXPECT_EQ(flight->speed, 99);
    });
}

TEST_F(VekSnapshotTest, EventsAreCopied)
{
    const VekSnapshot* s = tick([] {
        VekSnapshotEvent e{2, {0x1234, 10, -20, 30, 7, 1}};
        VekSnapshotBuilder_PushEvent(&e);
        // Changing the local event after the push must not alter the stored one, so the first
        // keeps kind 2.
        e.kind = 3;
        VekSnapshotBuilder_PushEvent(&e);
        VekSnapshotBuilder_PushEvent(nullptr);
    });
    ASSERT_EQ(s->counts[VEK_SNAPSHOT_EVENTS], 2);
    EXPECT_EQ(s->events[0].kind, 2);
    EXPECT_EQ(s->events[0].data[2], -20);
    EXPECT_EQ(s->events[1].kind, 3);
    // A null event is ignored altogether: it adds no element and is not counted as a drop.
    EXPECT_EQ(s->drops[VEK_SNAPSHOT_REPORT_EVENTS], 0u);
}

TEST_F(VekSnapshotTest, ComponentCountAndLightHalves)
{
    // Current() is null during the very first tick, and the checks below read the slot while it is
    // being built.
    tick();
    tick([] {
        for (int i = 0; i < 37; ++i) VekSnapshotBuilder_AllocFlightComponent();
        EXPECT_EQ(VekSnapshotBuilder_FlightComponentCount(), 37);
        const float colour[3] = {0.2f, 0.3f, 0.4f};
        // The reverse of the null colour case: the direction keeps the default set at the start of
        // the tick.
        VekSnapshotBuilder_SetDirectionalLight(nullptr, colour);
        EXPECT_EQ(VekSnapshot_Current()->light_direction[1], -1.0f);
        EXPECT_EQ(VekSnapshot_Current()->light_colour[2], 0.4f);
    });
}

TEST_F(VekSnapshotTest, PaletteCaptureWidensSixBitColours)
{
    std::vector<uint8_t> pixels(320 * 200);
    // The display globals point at memory owned by the local vector, so the module has to be
    // destroyed before this case returns.
    vesa_buff_gbl = pixels.data();
    vesa_w_gbl = 320;
    vesa_h_gbl = 200;
    vesa_bpsl_gbl = 320;
    VekProfile_SetFrontend(0);
    VekFlightProfile vek95{};
    VekProfile_SetFlight(&vek95);
    ASSERT_TRUE(VekGameShell_ActivateFlightDisplayMode(19));  // the video buffer is the framebuffer in flight
    const uint8_t entries[] = {63, 0, 32, 1, 2, 3, 0, 0, 0};
    VekGameShell_SetPalette(entries, 10, 3);
    const VekSnapshot* s = tick([] { VekPaletteSnapshot_Capture(); });
    // Each 6-bit value v becomes (v << 2) | (v >> 4), so 63 reaches 255 and not 252, and 32
    // becomes 130 (0x82). The result is packed as alpha, red, green, blue from the top byte, with
    // alpha always 255.
    EXPECT_EQ(s->palette[10], 0xFFFF0082u);
    EXPECT_EQ(s->palette[11], 0xFF04080Cu);
    EXPECT_EQ(s->palette[12], 0xFF000000u);
    // Takes the framebuffer away again, both for the check below and so that later cases do not
    // find a pointer into the freed vector.
    xvesa_Destroy_VESA_Module();
    VekClassicDisplay_Reset();
    // Without a framebuffer nothing is captured.
    EXPECT_EQ(tick([] { VekPaletteSnapshot_Capture(); })->palette[10], 0u);
}

TEST_F(VekSnapshotTest, Mat3ToQuatTakesTheRightBranch)
{
    struct Case {
        const char* name;
        float m[9];
        float q[4];
    };
    const float h = std::sqrt(0.5f);
    // Matrices are row by row and quaternions are w, x, y, z. The half turns have a trace of -1
    // and so w = 0, which rules out dividing by w; the largest diagonal element has to lead
    // instead. For (2,1,0) that is 0.6, giving x = sqrt(1 + 0.6 + 0.6 + 1) / 2 = 0.894.
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0}},
        {"90 about z", {0, -1, 0, 1, 0, 0, 0, 0, 1}, {h, 0, 0, h}},
        {"180 about x", {1, 0, 0, 0, -1, 0, 0, 0, -1}, {0, 1, 0, 0}},
        {"180 about (2,1,0)", {0.6f, 0.8f, 0, 0.8f, -0.6f, 0, 0, 0, -1}, {0, 0.894427f, 0.447214f, 0}},
        {"180 about (1,1,0)", {0, 1, 0, 1, 0, 0, 0, 0, -1}, {0, h, h, 0}},
        {"180 about (1,0,1)", {0, 0, 1, 0, -1, 0, 1, 0, 0}, {0, h, 0, h}},
        {"180 about z", {-1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        float q[4];
        VekSnapshotBuilder_Mat3ToQuat(c.m, q);
        // Compares signs as well, although q and -q are the same rotation, so the choice of sign
        // is part of what is fixed here.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], c.q[i], 1e-5f) << c.name << " " << i;
    }
}

TEST_F(VekSnapshotTest, TextAndCursorHelpersReadTheirSources)
{
    EXPECT_EQ(VekSnapshotCapture_TextColorRemapTable(), color_remap_table);
    EXPECT_EQ(VekSnapshotCapture_TextColorRemapTable()[70], 50);

    ASSERT_NE(VekStringTable_Allocate(), nullptr);
    auto bytes = VekStringsFile_Build({"Goals", "Map"});
    // The order matters: the table is allocated, the file image is copied into it, and only then
    // does resolving make the cells readable.
    memcpy(VekStringTable_Data(), bytes.data(), bytes.size());
    ASSERT_NE(VekStringTable_ResolveBytes(bytes.size(), nullptr, 0), nullptr);
    EXPECT_EQ(VekTextSnapshot_StringCount(), 2);
    EXPECT_STREQ(VekTextSnapshot_StringCell(1), "Map");
    // Index 2 is one past the last of two strings and yields null, so callers have to check the
    // result.
    EXPECT_EQ(VekTextSnapshot_StringCell(2), nullptr);
    // The table is shared program state; clearing it keeps these two strings out of later cases.
    VekStringTable_Clear();

    // The start values differ on purpose: if the calls wrote no sizes, the comparisons below would
    // fail.
    int32_t w1 = -1, h1 = -1, w2 = -2, h2 = -2;
    EXPECT_EQ(VekCursorSnapshot_Bitmap(&w1, &h1), xcursor_get_bitmap(&w2, &h2));
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(h1, h2);
}

// Cockpit texts reach a HUD field whole or cut, always terminated; a panel text keeps
// its colour escapes (254 and a colour) whole, and a trailing 254 without its colour is
// left out.
TEST_F(VekSnapshotTest, HudTextCopiesAreTerminatedAndKeepWholeColourEscapes)
{
    char field[8];
    // Seven characters and the terminator fill the 8 bytes, so the text is cut after "Alpha B".
    VekHudSnapshot_CopyText(field, sizeof field, "Alpha Beta");
    EXPECT_STREQ(field, "Alpha B");
    // The literal is split because a hex escape would otherwise swallow the following B. Its 7
    // bytes would fit with the terminator, so the last 254 is left out for its missing colour and
    // not for lack of room.
    VekHudSnapshot_CopyFestringText(field, sizeof field, "A\xFE\x43" "B\x05" "C\xFE");
    EXPECT_STREQ(field, "A\xFE" "CB\x05" "C");
    VekHudSnapshot_CopyText(field, 1, "Alpha");
    EXPECT_STREQ(field, "");
    field[0] = 'q';
    // With a size of 0 not even the terminator may be written, unlike the size of 1 above, which
    // has room for just that.
    VekHudSnapshot_CopyFestringText(field, 0, "Alpha");
    EXPECT_EQ(field[0], 'q') << "a size of 0 writes nothing";
}

} // namespace
