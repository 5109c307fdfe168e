/*
 * Fills one of two static slots per tick and hands both to readers by pointer.
 * VekSnapshotBuilder_BeginTick swaps the slots and resets the new one, the setters and Alloc
 * functions then write into it, and VekSnapshotBuilder_FinalizeTick gathers its drop counters and
 * advances the tick number. s_builder holds what must outlive a slot: the carried scene fields,
 * the drops not yet logged and the shared emit order. Writes have to fall between the two tick
 * calls, because the next BeginTick clears or replaces nearly everything else.
 */
#include "services/vek_snapshot.h"

#include "ravik/xcursor.h"
#include "services/vek_diagnostics.h"
#include "services/vek_sim_clock.h"
#include "services/vek_string_table.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// One line of the drop report: the name printed in the log and the limit printed after the slash.
struct ReportEntry {
    const char* name;
    uint32_t capacity;
};

// Rows must stay in VekSnapshotReport order, since the drop and pending counters index this table
// directly. A row out of place would print one part's drops under another's name.
const ReportEntry kReport[VEK_SNAPSHOT_PART_COUNT] = {
    {"flights", VEK_SNAPSHOT_MAX_FLIGHTS},
    {"statics", VEK_SNAPSHOT_MAX_STATICS},
    {"components", VEK_SNAPSHOT_MAX_COMPONENTS},
    {"billboards", VEK_SNAPSHOT_MAX_BILLBOARDS},
    {"hyperstars", VEK_SNAPSHOT_MAX_HYPERSTARS},
    {"stars", VEK_SNAPSHOT_MAX_STARS},
    {"models", VEK_SNAPSHOT_MAX_MODEL_SPECIES},
    {"sprites", VEK_SNAPSHOT_MAX_SPRITE_SPECIES},
    {"actors2D", VEK_SNAPSHOT_MAX_ACTORS_2D},
    {"films2D", VEK_SNAPSHOT_MAX_FILMS_2D},
    {"draws2D", VEK_SNAPSHOT_MAX_DRAWS_2D},
    {"texts", VEK_SNAPSHOT_MAX_UI_TEXTS},
    {"paint", VEK_SNAPSHOT_MAX_PAINT_CMDS},
    {"crawl", VEK_SNAPSHOT_MAX_CRAWL_LINES},
    {"events", VEK_SNAPSHOT_MAX_EVENTS},
};

// Report position of each part (indexed by VekSnapshotPart).
const int32_t kReportOf[VEK_SNAPSHOT_PART_COUNT] = {
    VEK_SNAPSHOT_REPORT_FLIGHTS,    VEK_SNAPSHOT_REPORT_STATICS,   VEK_SNAPSHOT_REPORT_ACTORS_2D,
    VEK_SNAPSHOT_REPORT_FILMS_2D,   VEK_SNAPSHOT_REPORT_EVENTS,    VEK_SNAPSHOT_REPORT_DRAWS_2D,
    VEK_SNAPSHOT_REPORT_TEXTS,      VEK_SNAPSHOT_REPORT_PAINT,     VEK_SNAPSHOT_REPORT_CRAWL,
    VEK_SNAPSHOT_REPORT_COMPONENTS, VEK_SNAPSHOT_REPORT_BILLBOARDS, VEK_SNAPSHOT_REPORT_HYPERSTARS,
    VEK_SNAPSHOT_REPORT_STARS,      VEK_SNAPSHOT_REPORT_MODELS,    VEK_SNAPSHOT_REPORT_SPRITES,
};

// The master copy of the fields that carry over. The slots alternate, so a value kept only in a
// slot would be missing from the next tick and come back the tick after.
struct Persistent {
    int32_t scene_kind;
    uint8_t redraw_model;
    char active_resource[16];
    char active_film[12];
    char scene_tag[64];
};

// Builder state that belongs to no single slot. All zero is the valid starting state, which
// VekSnapshot_Reset relies on.
struct Builder {
    int32_t building;  // index of the slot being built
    int32_t finished;  // finished ticks, capped at 2
    uint64_t tick_counter;
    // The first tick allowed to log again; 0 at the start, so the very first drop is logged at
    // once.
    uint64_t next_warning_tick;
    uint32_t pending[VEK_SNAPSHOT_PART_COUNT];  // by report order
    Persistent persistent;
    // One sequence shared by draws, texts, paint commands and VekSnapshotBuilder_NextEmitZ, so
    // items from different lists can be put in a single order. Restarts at 0 each tick.
    uint16_t emit_order;
};

// A slot holds pointers into its own arrays, so assigning one slot to the other would leave the
// copy pointing at the source's elements.
VekSnapshot s_slots[2];
Builder s_builder;

// The index changes only in BeginTick, so after FinalizeTick this is still the slot just finished.
VekSnapshot* building(void) { return &s_slots[s_builder.building]; }

// The array gives the capacity and the part picks the counter, so the two must belong together.
// With 18 crawl lines taken, the 19th request returns null, leaves the count at 18 and adds 1 to
// the crawl drops. Counts are indexed by part but drops by report order, hence kReportOf.
template <typename T, size_t N>
T* reserve(T (&array)[N], VekSnapshotPart part)
{
    VekSnapshot* s = building();
    if (s->counts[part] >= N) {
        ++s->drops[kReportOf[part]];
        return nullptr;
    }
    return &array[s->counts[part]++];
}

// Copies at most size - 1 characters and zeroes the rest, so the result is terminated and nothing
// of a longer earlier string remains. For size 12 and a 14-character source, 11 characters are
// kept. A null source gives an all-zero buffer; size must be at least 1.
void copy_cut(char* dst, size_t size, const char* src)
{
    size_t n = src ? strlen(src) : 0;
    if (n >= size) n = size - 1;
    if (n) memcpy(dst, src, n);
    memset(dst + n, 0, size - n);
}

// The lengths come from the slot's arrays, so the arrays in Persistent must keep the same sizes.
void write_persistent(VekSnapshot* s)
{
    const Persistent& p = s_builder.persistent;
    s->scene_kind = p.scene_kind;
    s->redraw_model = p.redraw_model;
    memcpy(s->active_resource, p.active_resource, sizeof(s->active_resource));
    memcpy(s->active_film, p.active_film, sizeof(s->active_film));
    memcpy(s->scene_tag, p.scene_tag, sizeof(s->scene_tag));
}

// Needed on every tick start because VekSnapshot_Reset zeroes the slots, pointers included.
void point_parts(VekSnapshot* s)
{
    s->flights = s->flight_array;
    s->statics = s->static_array;
    s->actors_2d = s->actor_2d_array;
    s->films_2d = s->film_2d_array;
    s->events = s->event_array;
    s->draws_2d = s->draw_2d_array;
    s->ui_texts = s->ui_text_array;
    s->paint_cmds = s->paint_cmd_array;
    s->crawl_lines = s->crawl_line_array;
    s->components = s->component_array;
    s->billboards = s->billboard_array;
    s->hyperstars = s->hyperstar_array;
    s->stars = s->star_array;
    s->model_species = s->model_species_array;
    s->sprite_species = s->sprite_species_array;
}

} // namespace

void VekSnapshotBuilder_BeginTick(void)
{
    // Flips between 0 and 1; the first tick after a reset uses slot 1. The slot taken here is the
    // older of the two, so a pointer a reader still holds to the previous snapshot now sees it
    // being rewritten.
    s_builder.building ^= 1;
    VekSnapshot* s = building();
    const VekSnapshot* other = &s_slots[s_builder.building ^ 1];

    s->tick = s_builder.tick_counter;
    s->sim_time_us = VekSimClock_NowUs();
    s->classic_width = s->classic_height = 0;
    s->ravik_width = s->ravik_height = 0;
    s->ravik_generation = 0;
    s->ravik_width_320 = 0;
    s->frontend_id = 0;
    // The slot's own copies date from its last use two ticks ago, so they are refreshed from the
    // master copy.
    write_persistent(s);
    s->flight_screen = 0;
    s->replay_mode = 0;

    s_builder.emit_order = 0;
    s->camera = VekSnapshotCamera{};
    memset(s->palette, 0, sizeof(s->palette));
    s->view_frame = 0;
    s->frame_progress = 0.0f;
    s->frame_period_us = 0;
    s->mission_load_generation = 0;
    s->legacy_render_convention = 0;
    // Emptying the lists takes only this; the array elements keep their old contents until they
    // are reserved and written again.
    memset(s->counts, 0, sizeof(s->counts));
    s->cursor = VekSnapshotCursor{};
    s->fade = VekSnapshotFade{};
    s->map = VekSnapshotMap{};
    s->cockpit = VekSnapshotCockpit{};
    s->backdrops = VekSnapshotBackdrops{};
    s->hyperspace = VekSnapshotHyperspace{};
    s->battle_id = 0;
    memset(s->drops, 0, sizeof(s->drops));
    s->light_direction[0] = 0.0f;
    s->light_direction[1] = -1.0f;
    s->light_direction[2] = 0.0f;
    s->light_colour[0] = s->light_colour[1] = s->light_colour[2] = 1.0f;
    s->gouraud = 0;
    s->draw_markings = 1;

    // The HUD is the one section copied from the preceding tick instead of cleared, so a writer
    // may update only the fields that changed.
    s->hud = other->hud;
    point_parts(s);
}

int32_t VekSnapshotBuilder_FinalizeTick(void)
{
    VekSnapshot* s = building();
    bool dropped = false;
    for (int32_t i = 0; i < VEK_SNAPSHOT_PART_COUNT; ++i) {
        // Added on every tick, even while the warning is held back, so the next log line covers
        // the quiet interval too.
        s_builder.pending[i] += s->drops[i];
        if (s->drops[i]) dropped = true;
    }
    // Only a tick that drops something itself can log. If tick 10 logs, the next is allowed from
    // 260: drops at tick 100 wait in pending and appear with the first dropping tick from 260 on.
    if (dropped && s_builder.tick_counter >= s_builder.next_warning_tick) {
        char line[512];
        int used = snprintf(line, sizeof(line), "snapshot tick=%llu dropped", (unsigned long long)s_builder.tick_counter);
        for (int32_t i = 0; i < VEK_SNAPSHOT_PART_COUNT; ++i) {
            if (!s_builder.pending[i]) continue;
            char item[64];
            int n = snprintf(item, sizeof(item), " %s=%u/%u", kReport[i].name, s_builder.pending[i], kReport[i].capacity);
            // Keeps one of the 512 bytes for the terminator. The heading takes at most 42
            // characters and each of the 15 items at most 27, 447 together, so a full report fits.
            if (used + n > 511) break;
            // The extra byte copies the item's terminator, so the line is a valid string after
            // each item.
            memcpy(line + used, item, (size_t)n + 1);
            used += n;
        }
        VekDiagnostics_Log(1, "%s\n", line);
        memset(s_builder.pending, 0, sizeof(s_builder.pending));
        s_builder.next_warning_tick = s_builder.tick_counter + VEK_SNAPSHOT_WARNING_INTERVAL;
    }
    // Comes after the logging, so the logged number matches the tick stored in the slot.
    ++s_builder.tick_counter;
    // Readers only need to know whether none, one or two slots hold a finished tick, so counting
    // stops at 2.
    if (s_builder.finished < 2) ++s_builder.finished;
    return s_builder.finished;
}

// With no finished tick, both readers return null until ticks are finished again.
void VekSnapshot_Reset(void)
{
    memset(s_slots, 0, sizeof(s_slots));
    s_builder = Builder{};
}

const VekSnapshot* VekSnapshot_Current(void) { return s_builder.finished >= 1 ? building() : nullptr; }

// After a single tick the other slot has never been filled, hence the need for two. While a tick
// is being built, this is the last finished snapshot and VekSnapshot_Current is the one in
// progress.
const VekSnapshot* VekSnapshot_Previous(void)
{
    return s_builder.finished >= 2 ? &s_slots[s_builder.building ^ 1] : nullptr;
}

// Reports the current slot's own drops, not the totals waiting for the log. The capacities are
// filled in even when there is no snapshot.
void VekSnapshot_OverflowStats(VekSnapshotOverflowStats* out)
{
    if (!out) return;
    *out = VekSnapshotOverflowStats{};
    const VekSnapshot* s = VekSnapshot_Current();
    if (s) out->tick = s->tick;
    for (int32_t i = 0; i < VEK_SNAPSHOT_PART_COUNT; ++i) {
        out->dropped[i] = s ? s->drops[i] : 0;
        out->capacity[i] = kReport[i].capacity;
    }
}

VekSnapshotFlight* VekSnapshotBuilder_AllocFlight(void) { return reserve(building()->flight_array, VEK_SNAPSHOT_FLIGHTS); }
VekSnapshotStatic* VekSnapshotBuilder_AllocStatic(void) { return reserve(building()->static_array, VEK_SNAPSHOT_STATICS); }

VekSnapshotComponent* VekSnapshotBuilder_AllocFlightComponent(void)
{
    return reserve(building()->component_array, VEK_SNAPSHOT_COMPONENTS);
}

VekSnapshotBillboard* VekSnapshotBuilder_AllocBillboard(void)
{
    return reserve(building()->billboard_array, VEK_SNAPSHOT_BILLBOARDS);
}

VekSnapshotHyperstar* VekSnapshotBuilder_AllocHyperstar(void)
{
    return reserve(building()->hyperstar_array, VEK_SNAPSHOT_HYPERSTARS);
}

VekSnapshotStar* VekSnapshotBuilder_AllocStar(void) { return reserve(building()->star_array, VEK_SNAPSHOT_STARS); }

uint16_t* VekSnapshotBuilder_AllocRequiredModelSpecies(void)
{
    return reserve(building()->model_species_array, VEK_SNAPSHOT_MODEL_SPECIES);
}

uint16_t* VekSnapshotBuilder_AllocRequiredSpriteSpecies(void)
{
    return reserve(building()->sprite_species_array, VEK_SNAPSHOT_SPRITE_SPECIES);
}

VekSnapshotActor2D* VekSnapshotBuilder_AllocActor2D(void)
{
    return reserve(building()->actor_2d_array, VEK_SNAPSHOT_ACTORS_2D);
}

VekSnapshotFilm2D* VekSnapshotBuilder_AllocFilm2D(void) { return reserve(building()->film_2d_array, VEK_SNAPSHOT_FILMS_2D); }

VekSnapshotDraw2D* VekSnapshotBuilder_AllocDraw2D(void)
{
    VekSnapshotDraw2D* draw = reserve(building()->draw_2d_array, VEK_SNAPSHOT_DRAWS_2D);
    // A number is used up only when the reservation succeeds, so a dropped draw leaves no gap in
    // the order.
    if (draw) draw->emit_order = s_builder.emit_order++;
    return draw;
}

VekSnapshotUiText* VekSnapshotBuilder_AllocUIText(void)
{
    VekSnapshotUiText* text = reserve(building()->ui_text_array, VEK_SNAPSHOT_UI_TEXTS);
    if (text) {
        *text = VekSnapshotUiText{};
        // Must follow the clearing, which would otherwise set the order back to 0.
        text->emit_order = s_builder.emit_order++;
    }
    return text;
}

VekSnapshotPaintCmd* VekSnapshotBuilder_AllocPaintCmd(void)
{
    VekSnapshotPaintCmd* paint = reserve(building()->paint_cmd_array, VEK_SNAPSHOT_PAINT_CMDS);
    if (paint) paint->emit_order = s_builder.emit_order++;
    return paint;
}

VekSnapshotCrawlLine* VekSnapshotBuilder_AllocTitleCrawlLine(void)
{
    return reserve(building()->crawl_line_array, VEK_SNAPSHOT_CRAWL_LINES);
}

void VekSnapshotBuilder_PushEvent(const VekSnapshotEvent* event)
{
    if (!event) return;
    VekSnapshotEvent* slot = reserve(building()->event_array, VEK_SNAPSHOT_EVENTS);
    if (slot) *slot = *event;
}

// While the part is not full, this is also the index the next
// VekSnapshotBuilder_AllocFlightComponent call will hand out.
uint16_t VekSnapshotBuilder_FlightComponentCount(void) { return building()->counts[VEK_SNAPSHOT_COMPONENTS]; }

// Written twice on purpose: the master copy serves later ticks, the slot's copy the tick in
// progress.
void VekSnapshotBuilder_SetSceneKind(int32_t kind)
{
    s_builder.persistent.scene_kind = kind;
    building()->scene_kind = kind;
}

int32_t VekSnapshotBuilder_GetSceneKind(void) { return s_builder.persistent.scene_kind; }

void VekSnapshotBuilder_SetRedrawModel(uint8_t model)
{
    s_builder.persistent.redraw_model = model;
    building()->redraw_model = model;
}

// Works on the master copy first and then pushes it to the slot, so both agree. It also replaces a
// tag set earlier by VekSnapshotBuilder_SetSceneTag; the later call wins.
void VekSnapshotBuilder_SetActiveFilm(const char* resource, const char* film)
{
    Persistent& p = s_builder.persistent;
    copy_cut(p.active_resource, sizeof(p.active_resource), resource);
    // The cast matters because toupper is undefined for negative values other than EOF, which a
    // plain char above 127 can be. Zero padding stays zero.
    for (char& c : p.active_resource) c = (char)toupper((unsigned char)c);
    copy_cut(p.active_film, sizeof(p.active_film), film);
    if (p.active_resource[0] && p.active_film[0]) {
        // Room for 16 + 12 + 1 = 29 bytes; the longest tag is 15 + 1 + 11 characters plus the
        // terminator, 28, so nothing is cut here.
        char tag[sizeof(p.active_resource) + sizeof(p.active_film) + 1];
        snprintf(tag, sizeof(tag), "%s/%s", p.active_resource, p.active_film);
        copy_cut(p.scene_tag, sizeof(p.scene_tag), tag);
    } else {
        memset(p.scene_tag, 0, sizeof(p.scene_tag));
    }
    write_persistent(building());
}

void VekSnapshotBuilder_SetSceneTag(const char* text)
{
    copy_cut(s_builder.persistent.scene_tag, sizeof(s_builder.persistent.scene_tag), text);
    memcpy(building()->scene_tag, s_builder.persistent.scene_tag, sizeof(building()->scene_tag));
}

void VekSnapshotBuilder_SetClassicDims(uint16_t width, uint16_t height)
{
    building()->classic_width = width;
    building()->classic_height = height;
}

void VekSnapshotBuilder_SetRavikPresentation(uint16_t width, uint16_t height, uint8_t width_320, uint8_t frontend_id,
                                             uint32_t generation)
{
    VekSnapshot* s = building();
    s->ravik_width = width;
    s->ravik_height = height;
    s->ravik_width_320 = width_320;
    s->frontend_id = frontend_id;
    s->ravik_generation = generation;
}

void VekSnapshotBuilder_SetFlightFrame(int32_t frame) { building()->flight_frame = frame; }
void VekSnapshotBuilder_SetFlightScreen(uint8_t active) { building()->flight_screen = active; }
void VekSnapshotBuilder_SetReplayMode(uint8_t mode) { building()->replay_mode = mode; }
void VekSnapshotBuilder_SetMissionLoadGeneration(int32_t generation) { building()->mission_load_generation = generation; }
void VekSnapshotBuilder_SetLegacyRenderConvention(int32_t value) { building()->legacy_render_convention = value; }
void VekSnapshotBuilder_SetGouraudflag(uint8_t flag) { building()->gouraud = flag; }
void VekSnapshotBuilder_SetDrawmarkingsflag(uint8_t flag) { building()->draw_markings = flag; }
void VekSnapshotBuilder_SetBattleId(uint8_t id) { building()->battle_id = id; }

// A vector not given keeps the default from BeginTick or whatever was set earlier in the same
// tick.
void VekSnapshotBuilder_SetDirectionalLight(const float* direction, const float* colour)
{
    VekSnapshot* s = building();
    if (direction) memcpy(s->light_direction, direction, sizeof(s->light_direction));
    if (colour) memcpy(s->light_colour, colour, sizeof(s->light_colour));
}

void VekSnapshotBuilder_SetSceneClock(uint32_t view_frame, float frame_progress, uint32_t frame_period_us)
{
    VekSnapshot* s = building();
    s->view_frame = view_frame;
    s->frame_progress = frame_progress;
    s->frame_period_us = frame_period_us;
}

// This and the following accessors point into the slot being built, so fetch them again after each
// BeginTick; a kept pointer would write into the preceding snapshot. The palette starts each tick
// all zero.
uint32_t* VekSnapshotBuilder_PaletteMut(void) { return building()->palette; }
VekSnapshotCamera* VekSnapshotBuilder_CameraMut(void) { return &building()->camera; }
VekSnapshotHud* VekSnapshotBuilder_HudMut(void) { return &building()->hud; }
VekSnapshotCursor* VekSnapshotBuilder_CursorMut(void) { return &building()->cursor; }
VekSnapshotFade* VekSnapshotBuilder_FadeMut(void) { return &building()->fade; }
VekSnapshotMap* VekSnapshotBuilder_MapMut(void) { return &building()->map; }
VekSnapshotCockpit* VekSnapshotBuilder_CockpitMut(void) { return &building()->cockpit; }
VekSnapshotBackdrops* VekSnapshotBuilder_BackdropsMut(void) { return &building()->backdrops; }
VekSnapshotHyperspace* VekSnapshotBuilder_HyperspaceMut(void) { return &building()->hyperspace; }
// Each call uses up a number, so call it once per item. The counter is 16 bits wide and wraps to 0
// after 65535.
uint16_t VekSnapshotBuilder_NextEmitZ(void) { return s_builder.emit_order++; }

// Each branch finds one component from the diagonal, with s equal to four times that component,
// and gets the others by dividing sums or differences of opposite elements by s. Choosing by the
// trace and then the largest diagonal element keeps s away from zero for a rotation matrix. The
// identity has t = 3, s = 4 and gives 1, 0, 0, 0.
void VekSnapshotBuilder_Mat3ToQuat(const float* m, float* q)
{
    if (!m || !q) return;
    const float m00 = m[0], m01 = m[1], m02 = m[2];
    const float m10 = m[3], m11 = m[4], m12 = m[5];
    const float m20 = m[6], m21 = m[7], m22 = m[8];
    const float t = m00 + m11 + m22;
    if (t > 0.0f) {
        float s = 2.0f * sqrtf(t + 1.0f);
        q[0] = s / 4.0f;
        q[1] = (m21 - m12) / s;
        q[2] = (m02 - m20) / s;
        q[3] = (m10 - m01) / s;
    } else if (m00 > m11 && m00 > m22) {
        // x is the largest of the vector components here. A half turn about x has the diagonal 1,
        // -1, -1, so s = 4 and the result is 0, 1, 0, 0.
        float s = 2.0f * sqrtf(1.0f + m00 - m11 - m22);
        q[0] = (m21 - m12) / s;
        q[1] = s / 4.0f;
        q[2] = (m01 + m10) / s;
        q[3] = (m02 + m20) / s;
    } else if (m11 > m22) {
        float s = 2.0f * sqrtf(1.0f + m11 - m00 - m22);
        q[0] = (m02 - m20) / s;
        q[1] = (m01 + m10) / s;
        q[2] = s / 4.0f;
        q[3] = (m12 + m21) / s;
    } else {
        // Reached when z dominates, and also on ties: a half turn about z has the diagonal -1, -1,
        // 1, so s = 4 and the result is 0, 0, 0, 1.
        float s = 2.0f * sqrtf(1.0f + m22 - m00 - m11);
        q[0] = (m10 - m01) / s;
        q[1] = (m02 + m20) / s;
        q[2] = (m12 + m21) / s;
        q[3] = s / 4.0f;
    }
}

const uint8_t* VekCursorSnapshot_Bitmap(int32_t* width, int32_t* height) { return xcursor_get_bitmap(width, height); }
const char* VekTextSnapshot_StringCell(int32_t index) { return VekStringTable_Cell(index); }
int32_t VekTextSnapshot_StringCount(void) { return VekStringTable_Count(); }

bool VekSnapshot_EmitRavikActor(const RavikRenderActor* actor)
{
    // Checked before reserving, so a missing record neither takes an element nor counts as a drop.
    if (!actor) return false;
    VekSnapshotActor2D* out = VekSnapshotBuilder_AllocActor2D();
    if (!out) return false;
    *out = *actor;
    // Has to come after the whole-record copy, which would put the library's own flag bits back.
    out->flags = VekSnapshot_RecodeRavikFlags(actor->flags);
    return true;
}

// The tests read the incoming flags and never the result, so the new bit values cannot be mistaken
// for the library's. Visible plus flip x comes out as 0x101.
uint16_t VekSnapshot_RecodeRavikFlags(uint16_t flags)
{
    uint16_t out = flags & (RAVIK_RENDER_VISIBLE | RAVIK_RENDER_ACTIVE);
    if (flags & RAVIK_RENDER_FLIP_X) out |= 0x100;
    if (flags & RAVIK_RENDER_FLIP_Y) out |= 0x200;
    if (flags & RAVIK_RENDER_ONE_COLOUR) out |= 0x400;
    return out;
}
