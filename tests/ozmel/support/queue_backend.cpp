/*
 * Implements a back end that puts channel messages on the shared event queue and turns them into
 * text when the queue is drained. The message slots just enqueue; a render, or an explicit drain,
 * moves everything pending into the test's journal. The journal belongs to the test and must
 * outlive the back end, which writes to it even during release.
 */
#include "ozmel/support/queue_backend.h"

#include "ozmel/ozmel_backend.h"

#include <new>

namespace {

// head must stay the first member: the engine holds a pointer to it, and of() casts that pointer
// back to the whole struct.
struct QueueBackend {
    OzmelMidiBackend head;
    OzmelMidiEventQueue queue;
    OzQueueJournal* journal;
};

QueueBackend* of(OzmelMidiBackend* self)
{
    return reinterpret_cast<QueueBackend*>(self);
}

int open_backend(OzmelMidiBackend* self, int, OzmelLogFn log, void* user)
{
    of(self)->journal->open_calls += 1;
    // Repeated opens are counted in the journal, but a queue that is already open is left as it
    // is.
    if (!of(self)->queue.open) {
        OzMidiQueue_Open(&of(self)->queue, log, user);
    }
    return 0;
}

int close_backend(OzmelMidiBackend* self)
{
    of(self)->journal->close_calls += 1;
    OzMidiQueue_Close(&of(self)->queue);
    return 0;
}

void release_backend(OzmelMidiBackend* self)
{
    QueueBackend* b = of(self);
    // Closes the queue here too, since release may come without a close before it. The journal's
    // queue pointer is cleared before the delete so that a test can't follow it into freed memory.
    OzMidiQueue_Close(&b->queue);
    b->journal->released = true;
    b->journal->queue = nullptr;
    delete b;
}

void program_change(OzmelMidiBackend* self, int ch, int program)
{
    OzMidiQueue_ProgramChange(&of(self)->queue, ch, program);
}

void note_on(OzmelMidiBackend* self, int ch, int note, int velocity)
{
    OzMidiQueue_NoteOn(&of(self)->queue, ch, note, velocity);
}

void note_off(OzmelMidiBackend* self, int ch, int note)
{
    OzMidiQueue_NoteOff(&of(self)->queue, ch, note);
}

void control_change(OzmelMidiBackend* self, int ch, unsigned controller, int value)
{
    OzMidiQueue_ControlChange(&of(self)->queue, ch, controller, value);
}

void pitch_bend(OzmelMidiBackend* self, int ch, int value)
{
    OzMidiQueue_PitchBend(&of(self)->queue, ch, value);
}

void on_reset(void* user)
{
    // A reset goes into the same list as the events, so its place among them can be checked.
    static_cast<OzQueueJournal*>(user)->drained.push_back("reset");
}

bool on_event(void* user, const OzmelMidiEvent* e)
{
    static_cast<OzQueueJournal*>(user)->drained.push_back(OzQueueBackend_EventText(*e));
    return true;
}

void drain(QueueBackend* b)
{
    const OzMidiQueueSink sink = {b->journal, on_reset, on_event};
    OzMidiQueue_Drain(&b->queue, &sink);
}

void render_float(OzmelMidiBackend* self, float* out, int frames)
{
    QueueBackend* b = of(self);
    // Draining comes before any sample is written, so events queued before this render are
    // journalled even when frames is 0.
    drain(b);
    OzQueueJournal* j = b->journal;
    j->render_sizes.push_back(frames);
    for (int i = 0; i < frames * 2; ++i) {
        // The index counts samples, two per frame, across all renders. With a pattern of 3 values,
        // a first render of 2 frames writes entries 0, 1, 2, 0 and the next one starts at 4 % 3 =
        // 1.
        out[i] = j->pattern.empty() ? 0.0f : j->pattern[(j->frames_rendered * 2 + i) % j->pattern.size()];
    }
    j->frames_rendered += (uint64_t)frames;
}

}  // namespace

OzmelMidiBackend* OzQueueBackend_Create(OzQueueJournal* journal, OzMidiOverflowStyle style,
                                        const char* overflow_message)
{
    // The braces zero the struct, so slots not assigned below stay null.
    auto* b = new QueueBackend{};
    OzMidiQueue_Init(&b->queue, style, overflow_message);
    b->journal = journal;
    // Gives the test direct access to the queue; the pointer is valid until release.
    journal->queue = &b->queue;
    b->head.open = open_backend;
    b->head.close = close_backend;
    b->head.release = release_backend;
    b->head.program_change = program_change;
    b->head.note_on = note_on;
    b->head.note_off = note_off;
    b->head.control_change = control_change;
    b->head.pitch_bend = pitch_bend;
    b->head.render_float = render_float;
    return &b->head;
}

void OzQueueBackend_Drain(OzmelMidiBackend* backend)
{
    drain(of(backend));
}

std::string OzQueueBackend_EventText(const OzmelMidiEvent& e)
{
    std::string ch = std::to_string(e.channel);
    switch (e.kind) {
    case OZ_MIDI_EVENT_PROGRAM:
        return "program " + ch + " " + std::to_string(e.data1);
    case OZ_MIDI_EVENT_NOTE_ON:
        return "note_on " + ch + " " + std::to_string(e.data1) + " " + std::to_string(e.data2);
    case OZ_MIDI_EVENT_NOTE_OFF:
        return "note_off " + ch + " " + std::to_string(e.data1);
    case OZ_MIDI_EVENT_CONTROL:
        return "control " + ch + " " + std::to_string(e.data1) + " " + std::to_string(e.data2);
    case OZ_MIDI_EVENT_BEND:
        return "bend " + ch + " " + std::to_string(e.bend);
    // An unexpected kind still yields a line, so it shows up in a comparison instead of vanishing.
    default:
        return "kind " + std::to_string(e.kind);
    }
}
