/*
 * Provides two MIDI back ends as tables of function pointers: a silent one and a logging wrapper.
 * The engine calls through the table, and each function casts the pointer it receives back to the
 * full struct. The silent one queues events and discards them when it renders. The wrapper writes
 * each channel message to the log, then forwards it to the back end it owns, so it can sit in
 * front of a real synthesizer without changing the sound. Releasing the wrapper releases the inner
 * back end too.
 */
#include "ozrender.h"

#include "ozmel/oz_midi_queue.h"
#include "ozmel/ozmel_backend.h"

#include <cstdio>
#include <new>

namespace {

// ---- The null back end ----

struct NullBackend {
    // Must stay the first member: null_of() turns a pointer to it into a pointer to the whole
    // struct.
    OzmelMidiBackend head;
    OzmelMidiEventQueue queue;
};

NullBackend* null_of(OzmelMidiBackend* self)
{
    return reinterpret_cast<NullBackend*>(self);
}

int null_open(OzmelMidiBackend* self, int, OzmelLogFn log, void* user)
{
    // Opening again leaves a queue that is already open untouched. The sample rate is ignored, as
    // silence has none.
    if (!null_of(self)->queue.open) {
        OzMidiQueue_Open(&null_of(self)->queue, log, user);
    }
    return 0;
}

int null_close(OzmelMidiBackend* self)
{
    OzMidiQueue_Close(&null_of(self)->queue);
    return 0;
}

void null_release(OzmelMidiBackend* self)
{
    // The queue is closed before its memory goes away.
    null_close(self);
    delete null_of(self);
}

void null_program(OzmelMidiBackend* self, int ch, int program)
{
    OzMidiQueue_ProgramChange(&null_of(self)->queue, ch, program);
}

void null_note_on(OzmelMidiBackend* self, int ch, int note, int velocity)
{
    OzMidiQueue_NoteOn(&null_of(self)->queue, ch, note, velocity);
}

void null_note_off(OzmelMidiBackend* self, int ch, int note)
{
    OzMidiQueue_NoteOff(&null_of(self)->queue, ch, note);
}

void null_control(OzmelMidiBackend* self, int ch, unsigned controller, int value)
{
    OzMidiQueue_ControlChange(&null_of(self)->queue, ch, controller, value);
}

void null_bend(OzmelMidiBackend* self, int ch, int value)
{
    OzMidiQueue_PitchBend(&null_of(self)->queue, ch, value);
}

// Accepts the event and does nothing with it.
bool null_take(void*, const OzmelMidiEvent*)
{
    return true;
}

void null_render(OzmelMidiBackend* self, float* out, int frames)
{
    const OzMidiQueueSink sink = {nullptr, nullptr, null_take};
    // Nothing is played, but the queue still has to be emptied in each block, or it would fill up
    // and overflow.
    OzMidiQueue_Drain(&null_of(self)->queue, &sink);
    // Stereo, so 256 frames are 512 floats.
    for (int i = 0; i < frames * 2; ++i) {
        out[i] = 0.0f;
    }
}

// ---- The tap ----

struct Tap {
    // First member for the same reason as in NullBackend; tap_of() relies on it.
    OzmelMidiBackend head;
    OzmelMidiBackend* inner;
    // Borrowed, not owned: the log has to outlive the tap.
    OzRenderLog* log;
};

Tap* tap_of(OzmelMidiBackend* self)
{
    return reinterpret_cast<Tap*>(self);
}

// Always passes three numbers; a format that uses two leaves the last unread, which printf allows.
// Without a log or a stream it does nothing.
void tap_line(OzmelMidiBackend* self, const char* format, int a, int b, int c)
{
    OzRenderLog* log = tap_of(self)->log;
    if (log == nullptr || log->out == nullptr) {
        return;
    }
    OzRender_LogTime(log);
    std::fprintf(log->out, format, a, b, c);
    std::fputc('\n', log->out);
}

int tap_open(OzmelMidiBackend* self, int rate, OzmelLogFn log, void* user)
{
    OzmelMidiBackend* in = tap_of(self)->inner;
    // The open, close and release slots may be null in the inner back end, and a missing one
    // counts as success. The message and render slots are called without a test, so the inner back
    // end must fill them.
    return in->open != nullptr ? in->open(in, rate, log, user) : 0;
}

int tap_close(OzmelMidiBackend* self)
{
    OzmelMidiBackend* in = tap_of(self)->inner;
    return in->close != nullptr ? in->close(in) : 0;
}

void tap_release(OzmelMidiBackend* self)
{
    OzmelMidiBackend* in = tap_of(self)->inner;
    if (in->release != nullptr) {
        // The inner back end goes first, while the tap that points to it still exists.
        in->release(in);
    }
    delete tap_of(self);
}

void tap_program(OzmelMidiBackend* self, int ch, int program)
{
    tap_line(self, "ch %d program %d", ch, program, 0);
    OzmelMidiBackend* in = tap_of(self)->inner;
    in->program_change(in, ch, program);
}

void tap_note_on(OzmelMidiBackend* self, int ch, int note, int velocity)
{
    tap_line(self, "ch %d note_on %d %d", ch, note, velocity);
    OzmelMidiBackend* in = tap_of(self)->inner;
    in->note_on(in, ch, note, velocity);
}

void tap_note_off(OzmelMidiBackend* self, int ch, int note)
{
    tap_line(self, "ch %d note_off %d", ch, note, 0);
    OzmelMidiBackend* in = tap_of(self)->inner;
    in->note_off(in, ch, note);
}

void tap_control(OzmelMidiBackend* self, int ch, unsigned controller, int value)
{
    tap_line(self, "ch %d control %d %d", ch, (int)controller, value);
    OzmelMidiBackend* in = tap_of(self)->inner;
    in->control_change(in, ch, controller, value);
}

void tap_bend(OzmelMidiBackend* self, int ch, int value)
{
    tap_line(self, "ch %d bend %d", ch, value, 0);
    OzmelMidiBackend* in = tap_of(self)->inner;
    in->pitch_bend(in, ch, value);
}

void tap_render(OzmelMidiBackend* self, float* out, int frames)
{
    OzmelMidiBackend* in = tap_of(self)->inner;
    // Rendering is passed straight through, so the samples are those of the inner back end.
    in->render_float(in, out, frames);
}

}  // namespace

OzmelMidiBackend* OzRender_CreateNullBackend(void)
{
    // The braces zero the struct, so slots not assigned below stay null.
    auto* b = new (std::nothrow) NullBackend{};
    if (b == nullptr) {
        return nullptr;
    }
    OzMidiQueue_Init(&b->queue, OZ_MIDI_OVERFLOW_WARN_ON_RESET, "midi_null: event queue overflow; resetting synth");
    b->head.open = null_open;
    b->head.close = null_close;
    b->head.release = null_release;
    b->head.program_change = null_program;
    b->head.note_on = null_note_on;
    b->head.note_off = null_note_off;
    b->head.control_change = null_control;
    b->head.pitch_bend = null_bend;
    b->head.render_float = null_render;
    return &b->head;
}

// Only the nine slots every back end of this system fills are passed through.
OzmelMidiBackend* OzRender_CreateTap(OzmelMidiBackend* inner, OzRenderLog* log)
{
    // A null back end gives null, with nothing to release.
    if (inner == nullptr) {
        return nullptr;
    }
    auto* t = new (std::nothrow) Tap{};
    if (t == nullptr) {
        // The tap took ownership with the call, so it releases the inner back end here too; the
        // caller never has to.
        if (inner->release != nullptr) {
            inner->release(inner);
        }
        return nullptr;
    }
    t->inner = inner;
    t->log = log;
    t->head.open = tap_open;
    t->head.close = tap_close;
    t->head.release = tap_release;
    t->head.program_change = tap_program;
    t->head.note_on = tap_note_on;
    t->head.note_off = tap_note_off;
    t->head.control_change = tap_control;
    t->head.pitch_bend = tap_bend;
    t->head.render_float = tap_render;
    return &t->head;
}

void OzRender_LogTime(OzRenderLog* log)
{
    // The stream must not be null; callers test it first. Frame 256 at 44100 Hz prints as
    // 0.005805, padded to ten characters so the lines align.
    std::fprintf(log->out, "%10.6f ", (double)log->block_frame / (double)log->rate);
}
