/*
 * Renders queued MIDI events as float stereo through a stepped synthesiser and a resampler. The
 * event calls only add to the queue; a render drains it into the General MIDI driver, whose bytes
 * come back through write_midi_message and on to the synthesiser. Each step may call
 * receive_sample, which fills a frame buffer in the back end, and the resampler empties that
 * buffer into the caller's output. Opening builds the synthesiser and the resampler from a romset
 * loaded earlier, and closing destroys them again. Both are reached through two tables of calls
 * shared by the whole process.
 */
#include "ozmel/ozmel_nuked_sc55.h"

#include "ozmel/oz_gmidi_driver.h"
#include "ozmel/oz_midi_queue.h"
#include "ozmel/oz_scrom.h"
#include "ozmel/oz_scsynth.h"
#include "ozmel/ozmel_backend.h"
#include "ozmel/vek_midi_backend.h"

#include <speex/speex_resampler.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

struct OzmelNukedSc55Romset {
    OzScRomset result;  // kind first
};

namespace {

constexpr const char* k_overflow = "midi_nuked_sc55: event queue overflow; resetting MIDI state";
// Tried from first to last by load_preferred_romset, so the order is the priority.
constexpr const char* k_preferred[] = {"mk2-v1.01", "mk1-v1.21", "mk1-v1.20", "mk1-v1.10", "mk1-v1.00", "mk1-v2.00"};
// A sample of 268435456 (2^28) becomes 0.5.
constexpr float k_sample_scale = 1.0f / 536870912.0f;  // 2^-29

struct Sc55Backend {
    // Must stay the first member: of() and ozmel_nuked_sc55_buffered cast between a pointer to
    // head and a pointer to the whole structure.
    OzmelMidiBackend head;
    OzmelMidiEventQueue queue;
    OzGmidiDriver driver;
    void* emulator;
    const OzmelNukedSc55Romset* romset;
    void* resampler;
    // Interleaved left and right. The frames waiting are start to start + count - 1, and start +
    // count never passes OZMEL_SC55_BUFFER_FRAMES.
    float buffer[OZMEL_SC55_BUFFER_FRAMES * 2];
    uint64_t start;
    uint64_t count;
    // Receives log_user, a level and a message of the emulator; null: nothing is logged.
    OzmelLogFn log;
    void* log_user;
    uint32_t output_rate;
    uint32_t emulator_rate;
    uint8_t open;
};

// ---- The stand-in and SpeexDSP behind the ops tables ----

void* emu_create(void) { return OzScSynth_Create(); }
void emu_destroy(void* e) { OzScSynth_Destroy(static_cast<OzScSynth*>(e)); }
bool emu_init(void* e) { return OzScSynth_Init(static_cast<OzScSynth*>(e), 0, ""); }
bool emu_load_roms(void* e, const OzmelNukedSc55Romset* set)
{
    return set != nullptr && OzScSynth_LoadRoms(static_cast<OzScSynth*>(e), set->result.kind, &set->result);
}
void emu_reset(void* e) { OzScSynth_Reset(static_cast<OzScSynth*>(e)); }
void emu_system_reset(void* e, int mode) { OzScSynth_PostSystemReset(static_cast<OzScSynth*>(e), mode); }
void emu_step(void* e) { OzScSynth_Step(static_cast<OzScSynth*>(e)); }
void emu_callback(void* e, void (*fn)(void*, const int32_t*), void* user)
{
    OzScSynth_SetSampleCallback(static_cast<OzScSynth*>(e), fn, user);
}
void emu_post(void* e, const uint8_t* bytes, size_t length) { OzScSynth_PostMidi(static_cast<OzScSynth*>(e), bytes, length); }
uint32_t emu_rate(void* e) { return OzScSynth_OutputRate(static_cast<OzScSynth*>(e)); }
void emu_oversampling(void* e, bool on) { OzScSynth_SetOversampling(static_cast<OzScSynth*>(e), on); }

// The entries are matched by position, so their order must follow the members of
// OzmelSc55EmulatorOps.
const OzmelSc55EmulatorOps k_emulator_ops = {
    emu_create, emu_destroy, emu_init, emu_load_roms, emu_reset, emu_system_reset,
    emu_step,   emu_callback, emu_post, emu_rate,     emu_oversampling,
};

void* rs_init(uint32_t channels, uint32_t in_rate, uint32_t out_rate, int quality, int* error)
{
    return speex_resampler_init(channels, in_rate, out_rate, quality, error);
}
int rs_skip(void* st) { return speex_resampler_skip_zeros(static_cast<SpeexResamplerState*>(st)); }
int rs_process(void* st, const float* in, uint32_t* in_len, float* out, uint32_t* out_len)
{
    return speex_resampler_process_interleaved_float(static_cast<SpeexResamplerState*>(st), in, in_len, out, out_len);
}
void rs_destroy(void* st) { speex_resampler_destroy(static_cast<SpeexResamplerState*>(st)); }

const OzmelSc55ResamplerOps k_resampler_ops = {rs_init, rs_skip, rs_process, rs_destroy};

// Read again at every call rather than kept per back end. A swap while one is open would pass a
// state made by one table to the functions of another, including its destroy.
const OzmelSc55EmulatorOps* s_emu = &k_emulator_ops;
const OzmelSc55ResamplerOps* s_rs = &k_resampler_ops;

// ---- Helpers ----

void set_error(char* text, size_t size, const char* format, ...)
{
    if (text == nullptr || size == 0) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, size, format, args);
    va_end(args);
}

void be_log(Sc55Backend* b, int level, const char* format, ...)
{
    if (b->log == nullptr) {
        return;
    }
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    b->log(b->log_user, level, text);
}

Sc55Backend* of(OzmelMidiBackend* self)
{
    return reinterpret_cast<Sc55Backend*>(self);
}

// The preferred set in the folder: an SC-55mkII set when there is exactly one, else the
// first preferred name whose files the folder holds.
int load_preferred_romset(const char* directory, OzScRomset* result, char* fs_error, size_t fs_error_size)
{
    // Only "no complete set" and "ambiguous" lead on to the list of names. Success and every other
    // failure, such as a file system error, are final, and this is the one call that fills
    // fs_error.
    const int first = OzScRom_LoadRomset(directory, "mk2", result, fs_error, fs_error_size);
    if (first != OZ_SCROM_NO_COMPLETE && first != OZ_SCROM_AMBIGUOUS) {
        return first;
    }
    OzScRomFiles* files = static_cast<OzScRomFiles*>(std::malloc(sizeof(OzScRomFiles)));
    if (files == nullptr) {
        return OZ_SCROM_DETECT_FAILED;
    }
    for (const char* name : k_preferred) {
        uint32_t kind = 0;
        // Cleared for each name, so that files found for a rejected name cannot mix with those of
        // the next.
        std::memset(files, 0, sizeof(*files));
        if (!OzScRom_FindFiles(directory, name, 0xFF, files) || !OzScRom_Family(name, &kind)) {
            continue;
        }
        // Drops whatever the first attempt left in the result before its fields are filled in by
        // hand for OzScRom_LoadRoms.
        OzScRom_ResultClear(result);
        result->kind = kind;
        std::snprintf(result->name, sizeof(result->name), "%s", name);
        std::memcpy(&result->files, files, sizeof(*files));
        result->complete = OzScRom_IsComplete(name, files) ? 1 : 0;
        std::free(files);
        // The first name found settles the answer: if its load fails, later names are not tried.
        return OzScRom_LoadRoms(result) ? OZ_SCROM_OK : OZ_SCROM_LOAD_FAILED;
    }
    std::free(files);
    result->name[0] = '\0';
    return OZ_SCROM_NO_COMPLETE;
}

// ---- The driver's output and the emulator's samples ----

int write_midi_message(void* user, const uint8_t* bytes, int length)
{
    Sc55Backend* b = static_cast<Sc55Backend*>(user);
    // A length of 0 or less is refused before the cast to size_t, which would turn a negative one
    // into a huge count.
    if (b == nullptr || b->emulator == nullptr || bytes == nullptr || length <= 0) {
        return -1;
    }
    s_emu->post_midi(b->emulator, bytes, (size_t)length);
    return 0;
}

// Runs inside the synthesiser's step and appends behind the frames still waiting. A frame that
// arrives when the buffer is full is dropped; the last one that fits, at 1023, goes to floats 2046
// and 2047.
void receive_sample(void* user, const int32_t* frame)
{
    Sc55Backend* b = static_cast<Sc55Backend*>(user);
    const uint64_t at = b->start + b->count;
    if (at < OZMEL_SC55_BUFFER_FRAMES) {
        b->buffer[at * 2] = (float)frame[0] * k_sample_scale;
        b->buffer[at * 2 + 1] = (float)frame[1] * k_sample_scale;
        ++b->count;
    }
}

// Starts the driver afresh with the same output. The synthesiser, the resampler and the buffered
// frames are left as they are.
void sink_reset(void* user)
{
    Sc55Backend* b = static_cast<Sc55Backend*>(user);
    oz_gmidi_driver_deinit(&b->driver);
    oz_gmidi_driver_init(&b->driver, write_midi_message, b);
}

// Hands one queued event to the driver, which turns it into bytes for write_midi_message. An
// unknown kind is dropped and still answers true.
bool sink_event(void* user, const OzmelMidiEvent* e)
{
    OzGmidiDriver* d = &static_cast<Sc55Backend*>(user)->driver;
    switch (e->kind) {
    case OZ_MIDI_EVENT_PROGRAM: oz_gmidi_driver_program_change(d, e->channel, e->data1); break;
    case OZ_MIDI_EVENT_NOTE_ON: oz_gmidi_driver_note_on(d, e->channel, e->data1, e->data2); break;
    case OZ_MIDI_EVENT_NOTE_OFF: oz_gmidi_driver_note_off(d, e->channel, e->data1); break;
    case OZ_MIDI_EVENT_CONTROL: oz_gmidi_driver_control_change(d, e->channel, e->data1, e->data2); break;
    case OZ_MIDI_EVENT_BEND: oz_gmidi_driver_pitch_bend(d, e->channel, e->bend); break;
    default: break;
    }
    return true;
}

// Works on a half-built back end too, and a second call does nothing because both pointers are
// cleared. Every failure in sc_open after the synthesiser exists ends here.
void destroy_parts(Sc55Backend* b)
{
    if (b->resampler != nullptr) {
        s_rs->destroy(b->resampler);
        b->resampler = nullptr;
    }
    if (b->emulator != nullptr) {
        s_emu->destroy(b->emulator);
        b->emulator = nullptr;
    }
}

// ---- Slots ----

int sc_open(OzmelMidiBackend* self, int rate, OzmelLogFn log, void* log_user)
{
    Sc55Backend* b = of(self);
    // A second open succeeds without any change: the new rate and log function are ignored until
    // the back end is closed.
    if (b->open) {
        return 0;
    }
    if (rate <= 0 || b->romset == nullptr) {
        return -1;
    }
    b->log = log;
    b->log_user = log_user;
    destroy_parts(b);
    b->emulator = s_emu->create();
    if (b->emulator == nullptr) {
        be_log(b, OZMEL_LOG_ERROR, "midi_nuked_sc55: emulator allocation failed");
        return -1;
    }
    if (!s_emu->init(b->emulator) || !s_emu->load_roms(b->emulator, b->romset)) {
        be_log(b, OZMEL_LOG_ERROR, "midi_nuked_sc55: emulator initialization failed");
        destroy_parts(b);
        return -1;
    }
    s_emu->reset(b->emulator);
    s_emu->set_oversampling(b->emulator, false);
    // Posted before the warm-up, so the steps below have the reset in their queue from the start.
    if (b->romset->result.kind == OZ_SCROM_KIND_MK2) {
        s_emu->post_system_reset(b->emulator, 1);
    }
    void (*step)(void*) = s_emu->step;
    // The whole warm-up runs on the calling thread, so open does not return until all 24000000
    // steps are done.
    for (uint32_t i = 0; i < OZMEL_SC55_WARMUP_STEPS; ++i) {
        step(b->emulator);
    }
    // Set only after the warm-up, so frames produced during it do not reach the buffer and are not
    // heard.
    s_emu->set_sample_callback(b->emulator, receive_sample, b);
    b->output_rate = (uint32_t)rate;
    b->emulator_rate = s_emu->output_rate(b->emulator);
    if (b->emulator_rate == 0) {
        be_log(b, OZMEL_LOG_ERROR, "midi_nuked_sc55: emulator reported an invalid sample rate");
        destroy_parts(b);
        return -1;
    }
    int error = 0;
    b->resampler = s_rs->init(2, b->emulator_rate, b->output_rate, 5, &error);
    // An error code with a non-null state also counts as failure; destroy_parts then frees that
    // state.
    if (b->resampler == nullptr || error != 0) {
        be_log(b, OZMEL_LOG_ERROR, "midi_nuked_sc55: could not create sample-rate converter");
        destroy_parts(b);
        return -1;
    }
    // Has to come before the first conversion, since it acts on the start of the resampler's
    // output.
    s_rs->skip_zeros(b->resampler);
    b->start = 0;
    b->count = 0;
    OzMidiQueue_Open(&b->queue, log, log_user);
    // Needs the synthesiser in place, because write_midi_message refuses bytes while the emulator
    // pointer is null.
    oz_gmidi_driver_init(&b->driver, write_midi_message, b);
    b->open = 1;
    return 0;
}

int sc_close(OzmelMidiBackend* self)
{
    Sc55Backend* b = of(self);
    if (b->open) {
        b->open = 0;
        // Comes before destroy_parts, so that anything the driver sends while shutting down still
        // finds a live synthesiser.
        oz_gmidi_driver_deinit(&b->driver);
        destroy_parts(b);
        b->start = 0;
        b->count = 0;
        OzMidiQueue_Close(&b->queue);
        // Leaves no reset request from this session for the next open to act on.
        b->queue.reset.store(0, std::memory_order_relaxed);
        b->log = nullptr;
        b->log_user = nullptr;
    }
    return 0;
}

// Needs no separate clean-up for a back end that is not open: a failed sc_open has already
// destroyed its parts. The romset is borrowed and stays with its owner.
void sc_release(OzmelMidiBackend* self)
{
    sc_close(self);
    delete of(self);
}

void sc_program(OzmelMidiBackend* self, int channel, int program)
{
    OzMidiQueue_ProgramChange(&of(self)->queue, channel, program);
}

void sc_note_on(OzmelMidiBackend* self, int channel, int note, int velocity)
{
    OzMidiQueue_NoteOn(&of(self)->queue, channel, note, velocity);
}

void sc_note_off(OzmelMidiBackend* self, int channel, int note)
{
    OzMidiQueue_NoteOff(&of(self)->queue, channel, note);
}

void sc_control(OzmelMidiBackend* self, int channel, unsigned controller, int value)
{
    OzMidiQueue_ControlChange(&of(self)->queue, channel, controller, value);
}

void sc_bend(OzmelMidiBackend* self, int channel, int value)
{
    OzMidiQueue_PitchBend(&of(self)->queue, channel, value);
}

// Fills exactly the frames asked for, with silence where no sound can be made. A null output or a
// count below 1 returns before the queue is drained, so the events wait for the next render.
void sc_render(OzmelMidiBackend* self, float* out, int frames)
{
    if (out == nullptr || frames < 1) {
        return;
    }
    Sc55Backend* b = of(self);
    if (!b->open) {
        std::memset(out, 0, sizeof(float) * 2 * (size_t)frames);
        return;
    }
    const OzMidiQueueSink sink = {b, sink_reset, sink_event};
    // Drained before any stepping, so the events reach the synthesiser ahead of the new frames.
    // Frames left over from the last render were made earlier and are played first.
    OzMidiQueue_Drain(&b->queue, &sink);

    // A synthesiser that stops producing frames must not hold this thread: the steps
    // of one render are bounded.
    uint64_t budget = ((uint64_t)frames + OZMEL_SC55_REFILL_FRAMES) * OZMEL_SC55_STEPS_PER_OUTPUT_FRAME;
    void (*step)(void*) = s_emu->step;
    int written = 0;
    while (written < frames) {
        // Refilling only an empty buffer lets start return to 0 without moving frames or wrapping
        // round.
        if (b->count == 0) {
            b->start = 0;
            // Stops at 512 frames, half the buffer, which leaves room if a step hands over
            // several. The budget covers all refills of this render: for 512 output frames it is
            // (512 + 512) * 4096 = 4194304 steps.
            while (b->count < OZMEL_SC55_REFILL_FRAMES && budget > 0) {
                step(b->emulator);
                --budget;
            }
        }
        // Both lengths go in as limits and come back as the counts done, which the code below
        // relies on.
        uint32_t in_len = (uint32_t)b->count;
        uint32_t out_len = (uint32_t)(frames - written);
        const int err = in_len == 0 ? 0
                                    : s_rs->process_interleaved_float(b->resampler, b->buffer + b->start * 2, &in_len,
                                                                      out + (size_t)written * 2, &out_len);
        // With no input the resampler was not called and out_len still holds the request. Setting
        // it to 0 keeps unwritten frames from being counted as written and lets the no-progress
        // test below end the render.
        if (in_len == 0 && b->count == 0) {
            out_len = 0;
        }
        if (err != 0) {
            std::memset(out + (size_t)written * 2, 0, sizeof(float) * 2 * (size_t)(frames - written));
            be_log(b, OZMEL_LOG_ERROR, "midi_nuked_sc55: sample-rate conversion failed");
            return;
        }
        // Without this exit the loop would never end, since neither count would change. Frames
        // already written are kept and only the rest is silenced.
        if (in_len == 0 && out_len == 0) {
            std::memset(out + (size_t)written * 2, 0, sizeof(float) * 2 * (size_t)(frames - written));
            be_log(b, OZMEL_LOG_ERROR, "midi_nuked_sc55: sample-rate converter made no progress");
            return;
        }
        // Frames not consumed stay for the next pass or the next render: if 300 of 512 are taken,
        // start is 300, count is 212 and reading resumes at float 600.
        b->start += in_len;
        b->count -= in_len;
        written += (int)out_len;
    }
}

OzmelMidiBackend* factory_create(const VekAudioConfig* config)
{
    // A configuration without a loaded set gives null, because the create function refuses a null
    // set.
    return ozmel_nuked_sc55_backend_create(config->sc55_romset);
}

bool factory_available(void)
{
    return ozmel_nuked_sc55_backend_available() != 0;
}

const VekMidiBackendFactory k_factory = {factory_available, factory_create};

}  // namespace

OzmelNukedSc55Romset* ozmel_nuked_sc55_romset_load(const char* directory, char* error, size_t error_size)
{
    if (directory == nullptr || directory[0] == '\0') {
        set_error(error, error_size, "SC-55 ROM directory is empty.");
        return nullptr;
    }
    OzmelNukedSc55Romset* set = new (std::nothrow) OzmelNukedSc55Romset();
    if (set == nullptr) {
        set_error(error, error_size, "Could not allocate the SC-55 ROM resource.");
        return nullptr;
    }
    char fs_error[256] = "";
    const int answer = load_preferred_romset(directory, &set->result, fs_error, sizeof(fs_error));
    if (answer == OZ_SCROM_OK) {
        set_error(error, error_size, "%s", "");
        return set;
    }
    if (answer == OZ_SCROM_NO_COMPLETE) {
        // A folder of the module's own ROM dumps ends here too: say what the stand-in plays.
        set_error(error, error_size,
                  "No complete ROM set of the SC-55 stand-in (files starting OZSCROM1) was found in '%s'; "
                  "SC-55 ROM dumps are not used.",
                  directory);
    } else if (answer == OZ_SCROM_FILE_SYSTEM) {
        set_error(error, error_size, "Could not load SC-55 ROMs from '%s': %s", directory, fs_error);
    } else {
        set_error(error, error_size, "%s while detecting an SC-55 ROM set in '%s'.", OzScRom_ErrorText(answer),
                  directory);
    }
    // Also frees whatever a failed load had already put into the result.
    ozmel_nuked_sc55_romset_release(set);
    return nullptr;
}

const char* ozmel_nuked_sc55_romset_name(const OzmelNukedSc55Romset* set)
{
    if (set == nullptr || set->result.name[0] == '\0') {
        return nullptr;
    }
    return set->result.name;
}

void ozmel_nuked_sc55_romset_release(OzmelNukedSc55Romset* set)
{
    if (set != nullptr) {
        OzScRom_ResultClear(&set->result);
        delete set;
    }
}

uint32_t ozmel_nuked_sc55_romset_kind(const OzmelNukedSc55Romset* set)
{
    return set != nullptr ? set->result.kind : ~0u;
}

int ozmel_nuked_sc55_backend_available(void)
{
    return 1;
}

OzmelMidiBackend* ozmel_nuked_sc55_backend_create(const OzmelNukedSc55Romset* set)
{
    if (set == nullptr) {
        return nullptr;
    }
    // The parentheses zero the structure, so open is 0 and both part pointers are null; the first
    // sc_open passes those pointers to destroy_parts.
    Sc55Backend* b = new (std::nothrow) Sc55Backend();
    if (b == nullptr) {
        return nullptr;
    }
    OzMidiQueue_Init(&b->queue, OZ_MIDI_OVERFLOW_STORE_WARN_ON_RESET, k_overflow);
    b->romset = set;
    OzmelMidiBackend* h = &b->head;
    h->open = sc_open;
    h->close = sc_close;
    h->release = sc_release;
    h->program_change = sc_program;
    h->note_on = sc_note_on;
    h->note_off = sc_note_off;
    h->control_change = sc_control;
    h->pitch_bend = sc_bend;
    h->render_float = sc_render;
    return h;
}

void ozmel_nuked_sc55_backend_register(void)
{
    VekMidiBackend_Register(VEK_MIDI_BACKEND_SC55, &k_factory);
}

const OzmelSc55EmulatorOps* ozmel_nuked_sc55_default_emulator_ops(void)
{
    return &k_emulator_ops;
}

const OzmelSc55ResamplerOps* ozmel_nuked_sc55_default_resampler_ops(void)
{
    return &k_resampler_ops;
}

void ozmel_nuked_sc55_set_ops(const OzmelSc55EmulatorOps* emulator, const OzmelSc55ResamplerOps* resampler)
{
    s_emu = emulator != nullptr ? emulator : &k_emulator_ops;
    s_rs = resampler != nullptr ? resampler : &k_resampler_ops;
}

uint64_t ozmel_nuked_sc55_buffered(const OzmelMidiBackend* backend)
{
    return backend != nullptr ? reinterpret_cast<const Sc55Backend*>(backend)->count : 0;
}
