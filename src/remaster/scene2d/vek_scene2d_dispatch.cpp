/*
 * Draws one layer through a three-way merge that reports its runs to a callback, so one merge
 * serves two ends: Plan stores the runs in the caller's array, and Run turns each into a recorder
 * or hook call. Cursors walk the actor, text and paint lists forward without sorting them, so the
 * interleaving is right when each list's keys already ascend. A change to the merge therefore
 * changes the plan and the drawing alike.
 */
#include "remaster/scene2d/vek_scene2d_dispatch.h"

#include "services/vek_snapshot.h"
#include "remaster/scene2d/vek_scene2d_actors.h"
#include "remaster/scene2d/vek_scene2d_cutscene.h"
#include "remaster/scene2d/vek_scene2d_paint.h"
#include "remaster/scene2d/vek_scene2d_text.h"

namespace {

// One list of the merge seen through its keys and layers.
struct Cursor {
    // Index of the next item not yet emitted. It moves forward alone, which is what ends the
    // merge.
    int32_t at;
    int32_t count;
    int32_t source;
    const VekScene2dDispatchInput* input;
};

// Brings the three item types to one signed 16-bit key. The index is not checked here; callers
// test it against count first.
int16_t key_at(const Cursor& c, int32_t i)
{
    switch (c.source) {
    case VEK_SCENE2D_RUN_ACTORS:
        return c.input->actor_views[i].depth_key;
    case VEK_SCENE2D_RUN_TEXTS:
        return (int16_t)c.input->texts[i].emit_order;
    default:
        return (int16_t)c.input->paint_commands[i].emit_order;
    }
}

uint8_t layer_at(const Cursor& c, int32_t i)
{
    switch (c.source) {
    case VEK_SCENE2D_RUN_ACTORS:
        return c.input->actor_views[i].layer;
    case VEK_SCENE2D_RUN_TEXTS:
        return c.input->texts[i].on_screen;
    default:
        return c.input->paint_commands[i].on_screen;
    }
}

// Runs before each look at the heads, so a head key belongs to an item that will really be drawn.
void skip_other_layers(Cursor& c)
{
    while (c.at < c.count && layer_at(c, c.at) != c.input->layer) ++c.at;
}

const int32_t kNoKey = VEK_SCENE2D_NO_KEY;

// A real item may also carry 32767, so merge tests the index as well as the key before it chooses
// a list.
int32_t head(const Cursor& c) { return c.at < c.count ? key_at(c, c.at) : kNoKey; }

int32_t min3(int32_t a, int32_t b, int32_t c) { return a < b ? (a < c ? a : c) : (b < c ? b : c); }

typedef void (*EmitFn)(void* user, const VekScene2dDispatchRun* run);

// Example without a hook: actors keyed 1, 2, 7 and one text keyed 4. The first run takes actors 0
// and 1 (bound 4), the second the text (bound 7), the third actor 2.
void merge(const VekScene2dDispatchInput* in, EmitFn emit, void* user)
{
    // A null array counts as empty whatever its stated count, so it is not indexed.
    Cursor lists[3] = {
        {0, in->actor_views ? in->actor_view_count : 0, VEK_SCENE2D_RUN_ACTORS, in},
        {0, in->texts ? in->text_count : 0, VEK_SCENE2D_RUN_TEXTS, in},
        {0, in->paint_commands ? in->paint_count : 0, VEK_SCENE2D_RUN_PAINT, in},
    };
    bool hook_pending = in->hook && in->hook_key != VEK_SCENE2D_NO_KEY;
    for (;;) {
        for (Cursor& c : lists) skip_other_layers(c);
        const int32_t heads[3] = {head(lists[0]), head(lists[1]), head(lists[2])};
        const int32_t hook = hook_pending ? in->hook_key : kNoKey;
        const bool lists_left = lists[0].at < lists[0].count || lists[1].at < lists[1].count ||
                                lists[2].at < lists[2].count;
        if (!lists_left && !hook_pending) break;
        const int32_t m = min3(heads[0], heads[1], heads[2]);
        if (hook_pending && hook < m) {
            const VekScene2dDispatchRun run = {VEK_SCENE2D_RUN_HOOK, 0, 0};
            emit(user, &run);
            hook_pending = false;
            continue;
        }
        int32_t chosen = 0;
        while (chosen < 3 && !(lists[chosen].at < lists[chosen].count && heads[chosen] == m)) ++chosen;
        if (chosen == 3) break;  // only a hook that can never run is left
        // The hook's key caps the run too, which splits a long run where the hook must draw. The
        // head itself is at or below the bound, so each pass consumes at least one item.
        int32_t bound = hook;
        for (int32_t s = 0; s < 3; ++s)
            if (s != chosen && heads[s] < bound) bound = heads[s];
        Cursor& c = lists[chosen];
        // An item of another layer also ends the run, because first and count can describe
        // neighbours only.
        const int32_t first = c.at;
        while (c.at < c.count && key_at(c, c.at) <= bound && layer_at(c, c.at) == in->layer) ++c.at;
        const VekScene2dDispatchRun run = {c.source, first, c.at - first};
        emit(user, &run);
    }
}

struct Plan {
    VekScene2dDispatchRun* runs;
    int32_t capacity;
    int32_t count;
};

// Counting goes on past the capacity, so a caller can pass null runs to learn the size and then
// call again.
void plan_emit(void* user, const VekScene2dDispatchRun* run)
{
    Plan* plan = (Plan*)user;
    if (plan->count < plan->capacity) plan->runs[plan->count] = *run;
    ++plan->count;
}

struct Draw {
    NimbraDrawList* list;
    int32_t width, height;
    int32_t source_width, source_height;
    const VekScene2dDispatchInput* input;
};

void draw_emit(void* user, const VekScene2dDispatchRun* run)
{
    const Draw* d = (const Draw*)user;
    const VekScene2dDispatchInput* in = d->input;
    switch (run->source) {
    case VEK_SCENE2D_RUN_ACTORS:
        if (in->cutscene)
            VekScene2dCutscene_RecordActorsInSource(in->cutscene, d->list, d->width, d->height, d->source_width,
                                                    d->source_height, in->pixel_aspect, in->film_resource,
                                                    in->film_name, in->cel, in->actor_views + run->first, run->count);
        break;
    case VEK_SCENE2D_RUN_TEXTS:
        if (in->text_renderer) {
            // For a 320 x 200 source the two scales are 9 and 10.8.
            const VekScene2dTextSpace space = {d->source_width, d->source_height, 2880.0f / (float)d->source_width,
                                               2160.0f / (float)d->source_height, 1.0f, 0};
            VekScene2dTextRenderer_RecordInSpace(in->text_renderer, d->list, d->width, d->height, &space,
                                                 in->texts + run->first, run->count, in->palette);
        }
        break;
    case VEK_SCENE2D_RUN_PAINT:
        VekScene2dPaint_RecordInSource(d->list, d->width, d->height, d->source_width, d->source_height,
                                       in->pixel_aspect, in->paint_commands + run->first, run->count, in->palette);
        break;
    default:
        // merge emits a hook run only when the hook is set, so no null test is needed.
        in->hook(in->hook_user, d->list, d->width, d->height);
        break;
    }
}

} // namespace

int32_t VekScene2dSnapshotDispatch_Plan(const VekScene2dDispatchInput* input, VekScene2dDispatchRun* runs,
                                        int32_t capacity)
{
    if (!input) return 0;
    Plan plan = {runs, runs ? capacity : 0, 0};
    merge(input, plan_emit, &plan);
    return plan.count;
}

void VekScene2dSnapshotDispatch_Run(NimbraDrawList* list, int32_t output_width, int32_t output_height,
                                    const VekScene2dDispatchInput* input)
{
    if (!list || !input || output_width <= 0 || output_height <= 0) return;
    Draw d = {list, output_width, output_height, input->source_width, input->source_height, input};
    // One missing size replaces both: 640 x 0 becomes 320 x 200. This also keeps zero out of the
    // divisions in draw_emit.
    if (d.source_width <= 0 || d.source_height <= 0) {
        d.source_width = 320;
        d.source_height = 200;
    }
    merge(input, draw_emit, &d);
}
