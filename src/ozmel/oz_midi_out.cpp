// The engine's side of the back-end record: single messages passed on unchanged.
#include "ozmel/oz_engine.h"
#include "ozmel/oz_midi.h"
#include "ozmel/ozmel_backend.h"

namespace {

// Folds a missing engine and a missing back end into one null, so callers need a single test.
OzmelMidiBackend* backend_of(OzmelEngine* engine)
{
    return engine != nullptr ? engine->midi.backend : nullptr;
}

}  // namespace

void OzMidi_ProgramChange(OzmelEngine* engine, int channel, int program)
{
    OzmelMidiBackend* b = backend_of(engine);
    // Every function of the back-end record is optional; a message whose function is null is
    // dropped silently.
    if (b != nullptr && b->program_change != nullptr) {
        b->program_change(b, channel, program);
    }
}

void OzMidi_NoteOn(OzmelEngine* engine, int channel, int note, int velocity)
{
    OzmelMidiBackend* b = backend_of(engine);
    if (b != nullptr && b->note_on != nullptr) {
        b->note_on(b, channel, note, velocity);
    }
}

void OzMidi_NoteOff(OzmelEngine* engine, int channel, int note)
{
    OzmelMidiBackend* b = backend_of(engine);
    if (b != nullptr && b->note_off != nullptr) {
        b->note_off(b, channel, note);
    }
}

void OzMidi_ControlChange(OzmelEngine* engine, int channel, unsigned controller, int value)
{
    OzmelMidiBackend* b = backend_of(engine);
    if (b != nullptr && b->control_change != nullptr) {
        b->control_change(b, channel, controller, value);
    }
}

// The value is not range-checked on this path, so limiting it is left to the receiver.
void OzMidi_PitchBend(OzmelEngine* engine, int channel, int value)
{
    OzmelMidiBackend* b = backend_of(engine);
    if (b != nullptr && b->pitch_bend != nullptr) {
        b->pitch_bend(b, channel, value);
    }
}

void OzMidi_RenderFloat(OzmelEngine* engine, float* frames, int count)
{
    if (frames == nullptr || count < 1) {
        return;
    }
    OzmelMidiBackend* b = backend_of(engine);
    if (b != nullptr && b->render_float != nullptr) {
        // The back end has to fill the whole buffer, as nothing clears it beforehand.
        b->render_float(b, frames, count);
        return;
    }
    // A frame is two floats, so a count of 3 clears 6. Without this the caller would play whatever
    // the buffer held before.
    for (int i = 0; i < count * 2; ++i) {
        frames[i] = 0.0f;
    }
}

// Takes the record itself, not the engine, so any pointer the engine holds is left as it was and
// must not be used afterwards.
void OzMidi_BackendRelease(OzmelMidiBackend* backend)
{
    if (backend != nullptr && backend->release != nullptr) {
        backend->release(backend);
    }
}
