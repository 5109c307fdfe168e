/*
 * Turns MIDI channel messages into float stereo samples by way of an event queue, a voice driver
 * and an emulated FM chip. The channel slots only post events; rendering drains them into the
 * driver, whose register writes wait in the chip's own queue until samples are generated. A
 * nonzero rate marks the back end as open, and opening must come before rendering gives anything
 * but silence. A reset asked for by the queue rebuilds chip and driver in the same way as opening
 * does.
 */
#include "ozmel/oz_fm4_backend.h"

#include "ozmel/vek_midi_backend.h"

#include <cstring>
#include <new>

namespace {

const char* const k_overflow_message = "midi_fm4_opl3: event queue overflow; resetting synth";

// The Dorvik dialect's tones, in both banks.
const uint8_t k_dorvik_70_71[OZ_FM4_TONE_BYTES] = {0xa4, 0x96, 0x9d, 0xd9, 0x40, 0xa2,
                                                   0x87, 0x9e, 0xe8, 0xc0, 0x0c, 0x00};
const uint8_t k_dorvik_73[OZ_FM4_TONE_BYTES] = {0xb2, 0x65, 0x6d, 0xe9, 0x10, 0xa2,
                                                0x49, 0x9d, 0xe8, 0xf8, 0x08, 0x00};

OzFm4Backend* of(OzmelMidiBackend* self)
{
    // Valid because head is the first member of OzFm4Backend.
    return reinterpret_cast<OzFm4Backend*>(self);
}

void driver_write(void* user, uint16_t reg, uint8_t value)
{
    opl_write(user, reg, value);
}

// Chip and driver back to their initial state, at the open rate.
void start_synth(OzFm4Backend* b)
{
    // The chip is reset before the driver starts, because the driver skips writes that match its
    // zeroed shadow and so relies on a freshly reset chip. The dialect's tones come last, since
    // driver init copies the defaults over the whole tone table.
    OzOpl3_Reset(&b->chip, b->rate);
    oz_fm4_driver_init(&b->driver, driver_write, &b->chip);
    if (b->dorvik) {
        for (int bank = 0; bank < OZ_FM4_BANKS; ++bank) {
            std::memcpy(b->driver.tones[bank][70], k_dorvik_70_71, OZ_FM4_TONE_BYTES);
            std::memcpy(b->driver.tones[bank][71], k_dorvik_70_71, OZ_FM4_TONE_BYTES);
            std::memcpy(b->driver.tones[bank][73], k_dorvik_73, OZ_FM4_TONE_BYTES);
        }
    }
}

int fm4_open(OzmelMidiBackend* self, int rate, OzmelLogFn log, void* log_user)
{
    OzFm4Backend* b = of(self);
    // Opening an open back end succeeds but keeps the earlier rate and log.
    if (b->rate != 0) {
        return 0;
    }
    if (rate <= 0) {
        return -1;
    }
    b->log = log;
    b->log_user = log_user;
    b->queue.reset_count.store(0, std::memory_order_relaxed);
    b->queue.overflow_count.store(0, std::memory_order_relaxed);
    OzMidiQueue_Open(&b->queue, log, log_user);
    // start_synth reads the rate, so it is stored first.
    b->rate = rate;
    start_synth(b);
    return 0;
}

int fm4_close(OzmelMidiBackend* self)
{
    OzFm4Backend* b = of(self);
    if (b->rate != 0) {
        // The rate is cleared last; once it is 0, a second close does nothing.
        oz_fm4_driver_deinit(&b->driver);
        OzMidiQueue_Close(&b->queue);
        b->rate = 0;
    }
    return 0;
}

void fm4_release(OzmelMidiBackend* self)
{
    // Closes first, so an open back end can be released directly. The pointer is converted back
    // because the object was allocated as an OzFm4Backend.
    fm4_close(self);
    delete of(self);
}

void fm4_program(OzmelMidiBackend* self, int ch, int program)
{
    OzMidiQueue_ProgramChange(&of(self)->queue, ch, program);
}

void fm4_note_on(OzmelMidiBackend* self, int ch, int note, int velocity)
{
    OzMidiQueue_NoteOn(&of(self)->queue, ch, note, velocity);
}

void fm4_note_off(OzmelMidiBackend* self, int ch, int note)
{
    OzMidiQueue_NoteOff(&of(self)->queue, ch, note);
}

void fm4_control(OzmelMidiBackend* self, int ch, unsigned controller, int value)
{
    OzMidiQueue_ControlChange(&of(self)->queue, ch, controller, value);
}

void fm4_bend(OzmelMidiBackend* self, int ch, int value)
{
    OzMidiQueue_PitchBend(&of(self)->queue, ch, value);
}

// Brings back the default or dialect tones, so tones installed by patch messages are lost here.
void sink_reset(void* user)
{
    start_synth(static_cast<OzFm4Backend*>(user));
}

bool sink_event(void* user, const OzmelMidiEvent* e)
{
    OzFm4Backend* b = static_cast<OzFm4Backend*>(user);
    // One event must fit whole. A note on that steals a voice makes at most 38 register writes: 2
    // to key off, 26 for the tones, 4 for pitch, 4 for levels and 2 to key on. A volume change or
    // bend over nine voices makes at most 36. Both fit in the 64 free entries this test asks for.
    if (!OzFm4_QueueHasRoom(OzOpl3_Queue(&b->chip))) {
        return false;  // the rest waits until the chip has taken its writes
    }
    OzFm4Driver* d = &b->driver;
    switch (e->kind) {
    case OZ_MIDI_EVENT_PROGRAM:
        oz_fm4_driver_program_change(d, e->channel, e->data1);
        break;
    case OZ_MIDI_EVENT_NOTE_ON:
        oz_fm4_driver_note_on(d, e->channel, e->data1, e->data2);
        break;
    case OZ_MIDI_EVENT_NOTE_OFF:
        oz_fm4_driver_note_off(d, e->channel, e->data1);
        break;
    case OZ_MIDI_EVENT_CONTROL:
        oz_fm4_driver_control_change(d, e->channel, e->data1, e->data2);
        break;
    case OZ_MIDI_EVENT_BEND:
        oz_fm4_driver_pitch_bend(d, e->channel, e->bend);
        break;
    default:
        // An unknown kind counts as taken, so it cannot hold up the events behind it.
        break;
    }
    return true;
}

void fm4_render(OzmelMidiBackend* self, float* out, int frames)
{
    OzFm4Backend* b = of(self);
    if (out == nullptr || frames < 1) {
        return;
    }
    if (b->rate == 0) {
        std::memset(out, 0, sizeof(float) * 2 * (size_t)frames);
        return;
    }
    const OzMidiQueueSink sink = {b, sink_reset, sink_event};
    // Maps 16-bit samples to -1.0 up to just under 1.0: 16384 becomes 0.5.
    const float scale = 1.0f / 32768.0f;
    // scratch holds 512 stereo frames, so 1200 frames are made as 512, 512 and 176. Draining
    // before each block gives events held back by a full chip queue another chance once the chip
    // has generated samples.
    for (int done = 0; done < frames;) {
        const int n = frames - done < OZ_FM4_RENDER_BLOCK ? frames - done : OZ_FM4_RENDER_BLOCK;
        OzMidiQueue_Drain(&b->queue, &sink);
        OzOpl3_Generate(&b->chip, b->scratch, n);
        float* dst = out + 2 * done;
        for (int i = 0; i < n * 2; ++i) {
            dst[i] = (float)b->scratch[i] * scale;
        }
        done += n;
    }
}

OzmelMidiBackend* create(int dorvik)
{
    // The braces zero the record, so the back end starts closed, with no log.
    auto* b = new (std::nothrow) OzFm4Backend{};
    if (b == nullptr) {
        return nullptr;
    }
    OzMidiQueue_Init(&b->queue, OZ_MIDI_OVERFLOW_WARN_ON_POST, k_overflow_message);
    // Only noted here; start_synth applies it at open and at each reset.
    b->dorvik = dorvik;
    b->head.open = fm4_open;
    b->head.close = fm4_close;
    b->head.release = fm4_release;
    b->head.program_change = fm4_program;
    b->head.note_on = fm4_note_on;
    b->head.note_off = fm4_note_off;
    b->head.control_change = fm4_control;
    b->head.pitch_bend = fm4_bend;
    b->head.render_float = fm4_render;
    return &b->head;
}

bool factory_available(void)
{
    return ozmel_fm4_opl3_backend_available() != 0;
}

// The audio configuration is ignored; the rate arrives later, through open.
OzmelMidiBackend* factory_create(const VekAudioConfig*)
{
    return ozmel_fm4_opl3_backend_create();
}

const VekMidiBackendFactory k_factory = {factory_available, factory_create};

}  // namespace

int ozmel_fm4_opl3_backend_available(void)
{
    return 1;
}

OzmelMidiBackend* ozmel_fm4_opl3_backend_create(void)
{
    return create(0);
}

OzmelMidiBackend* ozmel_fm4_opl3_dorvik_backend_create(void)
{
    return create(1);
}

void ozmel_fm4_opl3_backend_register(void)
{
    VekMidiBackend_Register(VEK_MIDI_BACKEND_FM4_OPL3, &k_factory);
}

int ozmel_fm4_opl3_backend_apply_patch(OzmelMidiBackend* backend, const uint8_t* message, int length)
{
    // The open slot identifies an FM4 back end, and must be compared before the cast reads fields
    // beyond the head. Both dialects share fm4_open, so both accept patches.
    if (backend == nullptr || backend->open != fm4_open || of(backend)->rate == 0) {
        return 0;
    }
    return oz_fm4_driver_apply_patch_sysex(&of(backend)->driver, message, length);
}

void opl_write(void* chip, uint16_t reg, uint8_t value)
{
    OzOpl3_WriteBuffered(static_cast<OzOpl3Chip*>(chip), reg, value);
}

bool OzFm4_QueueHasRoom(OzOpl3QueueView view)
{
    const uint32_t pending = OzOpl3_QueuePendingByIndex(view);
    // A count of 0 by index can mean empty or full; free_pending tells the two apart.
    if (pending == 0 && view.free_pending) {
        return false;  // full: every entry waits
    }
    return OZ_OPL3_QUEUE_SIZE - pending > OZ_FM4_QUEUE_RESERVE;
}
