/*
 * Carries channel messages from one posting thread to one draining thread through a ring of event
 * slots. Two running counts steer it: posting writes a slot and then raises the producer count,
 * draining hands slots to the sink and then raises the consumer count. When the ring is full a
 * reset flag goes up; the next drain discards what is waiting and resets the sink, and the next
 * post first sends the remembered programs, controllers and bends again. OzMidiQueue_Init must
 * finish before either side starts, and nothing is accepted until OzMidiQueue_Open.
 */
#include "ozmel/oz_midi_queue.h"

namespace {

// Saturates instead of wrapping: 200 becomes 127, not 72.
uint8_t clamp7(int v)
{
    return (uint8_t)(v < 0 ? 0 : v > 127 ? 127 : v);
}

uint16_t clamp14(int v)
{
    return (uint16_t)(v < 0 ? 0 : v > 16383 ? 16383 : v);
}

// -1 means never set. It cannot clash with a stored value, since those are clamped to 0 or more.
void forget_settings(OzmelMidiEventQueue* q)
{
    for (OzMidiChannelMemory& m : q->memory) {
        m.program = -1;
        m.bend = -1;
        for (int8_t& c : m.controllers) {
            c = -1;
        }
    }
}

void request_reset(OzmelMidiEventQueue* q)
{
    switch (q->style) {
    case OZ_MIDI_OVERFLOW_WARN_ON_POST:
        // The exchange tells whether the flag was already up, so one overflow is counted and
        // logged once however many posts follow it.
        if (q->reset.exchange(1, std::memory_order_acq_rel) == 0) {
            q->overflow_count.fetch_add(1, std::memory_order_relaxed);
            if (q->log != nullptr && q->overflow_message != nullptr) {
                q->log(q->log_user, OZMEL_LOG_WARN, q->overflow_message);
            }
        }
        break;
    case OZ_MIDI_OVERFLOW_WARN_ON_RESET:
        q->reset.exchange(1, std::memory_order_acq_rel);
        break;
    case OZ_MIDI_OVERFLOW_STORE_WARN_ON_RESET:
    default:
        // Only raises the flag here; OzMidiQueue_Drain logs the message for this style.
        q->reset.store(1, std::memory_order_release);
        break;
    }
}

// Writes one event, or requests a reset when 4096 are pending. False when dropped.
bool enqueue(OzmelMidiEventQueue* q, const OzmelMidiEvent& e)
{
    uint32_t p = q->producer.load(std::memory_order_relaxed);
    // Acquire: the consumer is done with every slot below its count.
    uint32_t c = q->consumer.load(std::memory_order_acquire);
    // The counts run freely and only their difference matters, so wrapping is harmless: p = 2 and
    // c = 0xFFFFFFFE give 4 pending.
    if (p - c > (uint32_t)OZ_MIDI_QUEUE_MASK) {
        request_reset(q);
        return false;
    }
    q->events[p & OZ_MIDI_QUEUE_MASK] = e;
    // Release: a drain that sees the new count also sees the finished event.
    q->producer.store(p + 1, std::memory_order_release);
    return true;
}

OzmelMidiEvent make(uint8_t kind, int channel, uint8_t d1, uint8_t d2, uint16_t bend)
{
    OzmelMidiEvent e;
    e.bend = bend;
    e.kind = kind;
    e.channel = (uint8_t)channel;
    e.data1 = d1;
    e.data2 = d2;
    return e;
}

// After a reset the synthesiser's channels are at their defaults again: post what
// was set on them before, controllers first (a bank select must precede its program).
void carry_over_settings(OzmelMidiEventQueue* q)
{
    for (int ch = 0; ch < OZ_MIDI_CHANNELS; ++ch) {
        const OzMidiChannelMemory& m = q->memory[ch];
        for (int c = 0; c < OZ_MIDI_REMEMBERED_CONTROLLERS; ++c) {
            // A full ring ends the carry-over, but enqueue has then asked for another reset. The
            // memory is untouched, so the next carry-over starts again from the beginning.
            if (m.controllers[c] >= 0 &&
                !enqueue(q, make(OZ_MIDI_EVENT_CONTROL, ch, (uint8_t)c, (uint8_t)m.controllers[c], 0))) {
                return;
            }
        }
        if (m.program >= 0 && !enqueue(q, make(OZ_MIDI_EVENT_PROGRAM, ch, (uint8_t)m.program, 0, 0))) {
            return;
        }
        if (m.bend >= 0 && !enqueue(q, make(OZ_MIDI_EVENT_BEND, ch, 0, 0, (uint16_t)m.bend))) {
            return;
        }
    }
}

void remember(OzmelMidiEventQueue* q, const OzmelMidiEvent& e)
{
    OzMidiChannelMemory& m = q->memory[e.channel];
    switch (e.kind) {
    case OZ_MIDI_EVENT_PROGRAM:
        m.program = e.data1;
        break;
    case OZ_MIDI_EVENT_CONTROL:
        if (e.data1 < OZ_MIDI_REMEMBERED_CONTROLLERS) {
            m.controllers[e.data1] = (int8_t)e.data2;
        }
        break;
    case OZ_MIDI_EVENT_BEND:
        m.bend = (int16_t)e.bend;
        break;
    // Notes are not remembered, so one that was sounding is not struck again after a reset.
    default:
        break;
    }
}

void post(OzmelMidiEventQueue* q, int channel, const OzmelMidiEvent& e)
{
    // The channel is tested as the original int because the event holds only its low byte, where
    // 256 would look like channel 0.
    if (q == nullptr || channel < 0 || channel > 15 || !q->open) {
        return;
    }
    // Acquire: a cleared flag comes with the reset count raised before it.
    if (q->reset.load(std::memory_order_acquire) != 0) {
        remember(q, e);  // the engine counts it as sent: carry it over after the reset
        return;
    }
    uint32_t resets = q->reset_count.load(std::memory_order_acquire);
    // Comparing counts makes the carry-over happen once, even if several resets passed between two
    // posts. It runs before the new event is remembered, so the old settings go out first.
    if (resets != q->resets_seen) {
        q->resets_seen = resets;
        carry_over_settings(q);
    }
    remember(q, e);
    // The carry-over may itself have filled the ring. The event is then only remembered and
    // follows with the next carry-over.
    if (q->reset.load(std::memory_order_relaxed) == 0) {
        enqueue(q, e);
    }
}

}  // namespace

void OzMidiQueue_Init(OzmelMidiEventQueue* queue, OzMidiOverflowStyle style, const char* overflow_message)
{
    queue->producer.store(0, std::memory_order_relaxed);
    queue->consumer.store(0, std::memory_order_relaxed);
    queue->reset.store(0, std::memory_order_relaxed);
    queue->reset_count.store(0, std::memory_order_relaxed);
    queue->overflow_count.store(0, std::memory_order_relaxed);
    queue->open = 0;
    queue->style = style;
    // Only the pointer is kept, so the text must outlive the queue.
    queue->overflow_message = overflow_message;
    queue->log = nullptr;
    queue->log_user = nullptr;
    queue->resets_seen = 0;
    forget_settings(queue);
    for (OzmelMidiEvent& e : queue->events) {
        e = OzmelMidiEvent{};
    }
}

void OzMidiQueue_Open(OzmelMidiEventQueue* queue, OzmelLogFn log, void* log_user)
{
    OzMidiQueue_Close(queue);
    queue->log = log;
    queue->log_user = log_user;
    // The reset count survives a close, so it is taken as seen here; otherwise the first post
    // would start a needless carry-over.
    queue->resets_seen = queue->reset_count.load(std::memory_order_relaxed);
    forget_settings(queue);
    queue->open = 1;
}

void OzMidiQueue_Close(OzmelMidiEventQueue* queue)
{
    queue->open = 0;
    // Moving the consumer up to the producer discards whatever is pending without handing it to a
    // sink.
    queue->consumer.store(queue->producer.load(std::memory_order_relaxed), std::memory_order_release);
    queue->reset.store(0, std::memory_order_release);
}

void OzMidiQueue_ProgramChange(OzmelMidiEventQueue* queue, int channel, int program)
{
    post(queue, channel, make(OZ_MIDI_EVENT_PROGRAM, channel, clamp7(program), 0, 0));
}

void OzMidiQueue_NoteOn(OzmelMidiEventQueue* queue, int channel, int note, int velocity)
{
    post(queue, channel, make(OZ_MIDI_EVENT_NOTE_ON, channel, clamp7(note), clamp7(velocity), 0));
}

void OzMidiQueue_NoteOff(OzmelMidiEventQueue* queue, int channel, int note)
{
    post(queue, channel, make(OZ_MIDI_EVENT_NOTE_OFF, channel, clamp7(note), 0, 0));
}

void OzMidiQueue_ControlChange(OzmelMidiEventQueue* queue, int channel, unsigned controller, int value)
{
    // Dropped instead of clamped, since clamping would set controller 127 in its place.
    if (controller >= 128) {
        return;
    }
    post(queue, channel, make(OZ_MIDI_EVENT_CONTROL, channel, (uint8_t)controller, clamp7(value), 0));
}

void OzMidiQueue_PitchBend(OzmelMidiEventQueue* queue, int channel, int value)
{
    post(queue, channel, make(OZ_MIDI_EVENT_BEND, channel, 0, 0, clamp14(value)));
}

void OzMidiQueue_Drain(OzmelMidiEventQueue* queue, const OzMidiQueueSink* sink)
{
    if (queue->reset.load(std::memory_order_acquire) != 0) {
        // Everything posted before the reset is skipped; the sink gets no events until the next
        // drain.
        queue->consumer.store(queue->producer.load(std::memory_order_acquire), std::memory_order_release);
        if (queue->style != OZ_MIDI_OVERFLOW_WARN_ON_POST && queue->log != nullptr &&
            queue->overflow_message != nullptr) {
            queue->log(queue->log_user, OZMEL_LOG_WARN, queue->overflow_message);
        }
        if (sink != nullptr && sink->reset != nullptr) {
            sink->reset(sink->user);
        }
        // The count goes up before the flag clears, so a producer that sees the flag
        // clear also sees that it has to carry the settings over.
        queue->reset_count.fetch_add(1, std::memory_order_acq_rel);
        queue->reset.store(0, std::memory_order_release);
        return;
    }
    // Events posted after this load wait for the next drain, so a busy producer cannot keep the
    // loop running.
    uint32_t p = queue->producer.load(std::memory_order_acquire);
    uint32_t c = queue->consumer.load(std::memory_order_relaxed);
    while (c != p) {
        const OzmelMidiEvent& e = queue->events[c & OZ_MIDI_QUEUE_MASK];
        // A sink that answers false keeps this event and those after it for the next drain.
        // Unknown kinds, or a missing sink, are consumed without effect.
        if (e.kind <= OZ_MIDI_EVENT_BEND && sink != nullptr && sink->event != nullptr &&
            !sink->event(sink->user, &e)) {
            break;
        }
        ++c;
    }
    // Release: from here the producer may overwrite these slots, so a sink must not keep the event
    // pointer it was given.
    queue->consumer.store(c, std::memory_order_release);
}

uint32_t OzMidiQueue_Pending(const OzmelMidiEventQueue* queue)
{
    // The consumer is read first. In the other order it could pass the producer value already
    // read, and the difference would wrap to a huge number.
    uint32_t c = queue->consumer.load(std::memory_order_acquire);
    return queue->producer.load(std::memory_order_acquire) - c;
}

bool OzMidiQueue_ResetPending(const OzmelMidiEventQueue* queue)
{
    return queue->reset.load(std::memory_order_acquire) != 0;
}
