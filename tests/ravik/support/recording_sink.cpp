/*
 * Collects what the library renders. Each recording callback gets the RecordingSink back from the
 * context pointer, appends a copy of the record to the vector of its kind and adds the slot name
 * to `order`. The separate vectors lose the sequence between kinds, which `order` keeps. install()
 * registers the table, and uninstall() or the destructor takes it away again.
 */
#include "ravik/support/recording_sink.h"

namespace {

RecordingSink* self(void* ctx) { return static_cast<RecordingSink*>(ctx); }

void s_actor(void* ctx, const RavikRenderActor* r)
{
    // Copied by value, since the test reads it after the callback has returned; a pointer inside
    // the record is copied as it is.
    self(ctx)->actors.push_back(*r);
    self(ctx)->order.push_back("actor");
}

void s_draw(void* ctx, const RavikRenderDraw* r)
{
    self(ctx)->draws.push_back(*r);
    self(ctx)->order.push_back("draw");
}

void s_film(void* ctx, const RavikRenderFilm* r)
{
    self(ctx)->films.push_back(*r);
    self(ctx)->order.push_back("film");
}

void s_text(void* ctx, const RavikRenderText* r)
{
    self(ctx)->texts.push_back(*r);
    self(ctx)->order.push_back("text");
}

void s_paint(void* ctx, const RavikRenderPaint* r)
{
    self(ctx)->paints.push_back(*r);
    self(ctx)->order.push_back("paint");
}

void s_cursor(void* ctx, const RavikRenderCursor* r)
{
    self(ctx)->cursors.push_back(*r);
    self(ctx)->order.push_back("cursor");
}

void s_fade(void* ctx, const RavikRenderFade* r)
{
    self(ctx)->fades.push_back(*r);
    self(ctx)->order.push_back("fade");
}

void s_scene_clock(void* ctx, uint32_t frame, float progress, uint32_t period)
{
    self(ctx)->scene_clocks.push_back({frame, progress, period});
    self(ctx)->order.push_back("scene_clock");
}

// A query, not a record: it answers with the flag the test has set and leaves no trace in `order`.
bool s_is_scene_transition(void* ctx) { return self(ctx)->scene_transition; }

} // namespace

RecordingSink::~RecordingSink() { uninstall(); }

RavikRenderSink RecordingSink::table()
{
    // Zeroed first, so a slot that is not assigned below stays null.
    RavikRenderSink t{};
    t.context = this;
    t.actor = s_actor;
    t.draw = s_draw;
    t.film = s_film;
    t.text = s_text;
    t.paint = s_paint;
    t.cursor = s_cursor;
    t.fade = s_fade;
    t.scene_clock = s_scene_clock;
    t.is_scene_transition = s_is_scene_transition;
    return t;
}

bool RecordingSink::install()
{
    RavikRenderSink t = table();
    // Keeps the result, so that after a refused install uninstall() does nothing.
    installed_ = ravik_set_render_sink(&t);
    return installed_;
}

void RecordingSink::uninstall()
{
    // Without this check a recorder that was never installed would remove another one's sink when
    // destroyed.
    if (installed_) {
        ravik_set_render_sink(nullptr);
        installed_ = false;
    }
}

void RecordingSink::clear()
{
    // Empties the records only; scene_transition and the installation stay as they are.
    actors.clear();
    draws.clear();
    films.clear();
    texts.clear();
    paints.clear();
    cursors.clear();
    fades.clear();
    scene_clocks.clear();
    order.clear();
}
