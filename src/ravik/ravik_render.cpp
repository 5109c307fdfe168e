/*
 * Keeps one private copy of the installed callback table and passes reports straight through to
 * it. Installation checks the required slots once, so their wrappers test only the flag before
 * calling. Records go on as the same pointer, behind the stored context, with nothing queued or
 * copied.
 */
#include "ravik/ravik_render.h"

#include <cstring>

namespace {

RavikRenderSink s_sink;
bool s_sink_set = false;

} // namespace

bool ravik_set_render_sink(const RavikRenderSink* sink)
{
    if (sink == nullptr) {
        std::memset(&s_sink, 0, sizeof(s_sink));
        s_sink_set = false;
        return true;
    }
    // Tested before anything is stored, so a refused table leaves an earlier sink working; context
    // and is_scene_transition may be null.
    if (!sink->actor || !sink->draw || !sink->film || !sink->text || !sink->paint || !sink->cursor ||
        !sink->fade || !sink->scene_clock) {
        return false;
    }
    s_sink = *sink;
    s_sink_set = true;
    return true;
}

void ravik_render_actor(const RavikRenderActor* record)
{
    if (s_sink_set) {
        s_sink.actor(s_sink.context, record);
    }
}

void ravik_render_draw(const RavikRenderDraw* record)
{
    if (s_sink_set) {
        s_sink.draw(s_sink.context, record);
    }
}

void ravik_render_film(const RavikRenderFilm* record)
{
    if (s_sink_set) {
        s_sink.film(s_sink.context, record);
    }
}

void ravik_render_text(const RavikRenderText* record)
{
    if (s_sink_set) {
        s_sink.text(s_sink.context, record);
    }
}

void ravik_render_paint(const RavikRenderPaint* record)
{
    if (s_sink_set) {
        s_sink.paint(s_sink.context, record);
    }
}

void ravik_render_cursor(const RavikRenderCursor* record)
{
    if (s_sink_set) {
        s_sink.cursor(s_sink.context, record);
    }
}

void ravik_render_fade(const RavikRenderFade* record)
{
    if (s_sink_set) {
        s_sink.fade(s_sink.context, record);
    }
}

void ravik_render_scene_clock(uint32_t view_frame, float frame_progress, uint32_t frame_period_us)
{
    if (s_sink_set) {
        s_sink.scene_clock(s_sink.context, view_frame, frame_progress, frame_period_us);
    }
}

bool ravik_render_is_scene_transition(void)
{
    // This slot is optional, so it is tested at call time, after the flag.
    return s_sink_set && s_sink.is_scene_transition && s_sink.is_scene_transition(s_sink.context);
}
