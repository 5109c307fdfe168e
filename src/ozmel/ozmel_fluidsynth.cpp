/*
 * Plays the engine's MIDI through FluidSynth from a SoundFont given as a path or as bytes in
 * memory. The event slots only put events into a queue; the render slot drains it into the GM
 * driver, whose MIDI messages come back through write_message to the synth, and then renders and
 * limits the block. Because of that path the synth, once open, takes its music events on the
 * rendering side. The SoundFont is loaded through callbacks that get a descriptor's address as a
 * hex name, and a registry of live descriptors decides which addresses count. Creation registers
 * the descriptor, open builds the synth, close drops it, and release unregisters before freeing.
 */
#include "ozmel/ozmel_fluidsynth.h"

#include "ozmel/oz_gmidi_driver.h"
#include "ozmel/oz_limiter.h"
#include "ozmel/oz_midi_queue.h"
#include "ozmel/ozmel_backend.h"
#include "ozmel/vek_midi_backend.h"
#include "platform/nimbra_input_file.h"

#include <fluidsynth.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// The two magics tell the descriptor kinds apart, so a "mem:" name cannot resolve to a path
// descriptor nor a "file:" name to a memory one.
constexpr char k_magic[4] = {'E', 'M', 'F', 'S'};
constexpr char k_file_magic[4] = {'E', 'F', 'F', 'S'};
constexpr int k_default_polyphony = 256;
// Each back end holds one registry slot from creation to release, so creating a 33rd one at the
// same time fails.
constexpr int k_registered_max = 32;
constexpr const char* k_overflow = "midi_fluidsynth: event queue overflow; resetting synth";

// What a loader name points to. It owns nothing: data is the caller's SoundFont bytes or the back
// end's own path copy, and must outlive each load that goes through the name.
struct MemDesc {
    char magic[4];
    const uint8_t* data;
    uint64_t size;
};

// The head must stay the first member: the engine holds a pointer to it, and of() and the public
// functions cast that pointer straight back to the whole record. Exactly one of mem and file is
// filled, at creation; the other keeps a zero magic, which is how fs_open and
// ozmel_fluidsynth_memory_name tell the source.
struct FluidBackend {
    OzmelMidiBackend head;
    OzmelMidiEventQueue queue;
    OzGmidiDriver driver;
    char* path;
    MemDesc mem;
    MemDesc file;  // for a path: data is the path, size its length
    int polyphony;
    bool open;
    // Receives log_user, a level and a message of the synthesiser; null: nothing is logged.
    OzmelLogFn log;
    void* log_user;
    fluid_settings_t* settings;
    fluid_synth_t* synth;
    // -1 while no SoundFont is loaded, which is also FluidSynth's failure value.
    int sfont_id;
    // Channel volume (controller 7) as sent to the synth, indexed by the incoming value; filled by
    // fs_open.
    uint8_t curve[128];
    // At gain 0.6 a dense piece still passes full scale now and then: the limiter
    // keeps the output below it, as the SC-55 stand-in's does.
    OzLimiter limiter;
};

// One open stream over a memory descriptor. pos stays within 0..size; the bytes belong to the
// descriptor's owner and are not freed with the reader.
struct MemReader {
    const uint8_t* data;
    int64_t size;
    int64_t pos;
};

// Shared by every back end; written only by the engine's thread.
int s_total_events;
int s_note_ons;

// Memory descriptors of live back ends: the only addresses a "mem:" name may give.
std::mutex s_registry_lock;
const MemDesc* s_registered[k_registered_max];

// Takes the first free slot; false when all are taken, and creation then fails.
bool register_desc(const MemDesc* d)
{
    std::lock_guard<std::mutex> guard(s_registry_lock);
    for (const MemDesc*& slot : s_registered) {
        if (slot == nullptr) {
            slot = d;
            return true;
        }
    }
    return false;
}

// Does nothing for a descriptor that was never registered. fs_release relies on this, as it passes
// both descriptors though only one was registered.
void unregister_desc(const MemDesc* d)
{
    std::lock_guard<std::mutex> guard(s_registry_lock);
    for (const MemDesc*& slot : s_registered) {
        if (slot == d) {
            slot = nullptr;
        }
    }
}

// Compares addresses as numbers, so an arbitrary value from a name is never dereferenced here.
bool is_registered(uintptr_t address)
{
    std::lock_guard<std::mutex> guard(s_registry_lock);
    for (const MemDesc* slot : s_registered) {
        if (slot != nullptr && reinterpret_cast<uintptr_t>(slot) == address) {
            return true;
        }
    }
    return false;
}

// The live descriptor of kind `magic` whose address a loader name "<prefix><hex>"
// gives; null for any other name. Nothing is read at the address before it is known
// to be such a descriptor.
const MemDesc* registered_by_name(const char* name, const char* prefix, const char magic[4])
{
    const size_t prefix_length = std::strlen(prefix);
    if (name == nullptr || std::strncmp(name, prefix, prefix_length) != 0) {
        return nullptr;
    }
    const char* digits = name + prefix_length;
    uintptr_t address = 0;
    int n = 0;
    for (; digits[n] != '\0'; ++n) {
        const char c = digits[n];
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            return nullptr;
        }
        // If any of the top four bits is set, the shift would lose them and a too long number
        // could wrap onto a live address. With 64-bit pointers sixteen significant digits fit and
        // a seventeenth is refused; leading zeros do no harm.
        if (address > (UINTPTR_MAX >> 4)) {
            return nullptr;
        }
        address = (address << 4) | (uintptr_t)v;
    }
    // A bare prefix has no digits and is refused like the address 0. The registry test has to come
    // before the magic is read below.
    if (n == 0 || address == 0 || !is_registered(address)) {
        return nullptr;
    }
    const MemDesc* d = reinterpret_cast<const MemDesc*>(address);
    return std::memcmp(d->magic, magic, 4) == 0 ? d : nullptr;
}

FluidBackend* of(OzmelMidiBackend* self)
{
    return reinterpret_cast<FluidBackend*>(self);
}

// Formats into a local buffer, so text beyond 255 characters is cut and the callback's pointer is
// good only during the call.
void be_log(FluidBackend* b, int level, const char* format, ...)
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

// The driver's output: turns one complete MIDI message into the matching FluidSynth call. Answers
// 0 when done and -1 for a missing synth, a refused call, or a status and length that do not fit
// together; running status is not understood.
int write_message(void* user, const uint8_t* bytes, int length)
{
    FluidBackend* b = static_cast<FluidBackend*>(user);
    if (b == nullptr || bytes == nullptr || length <= 0 || b->synth == nullptr) {
        return -1;
    }
    // FluidSynth wants the system-exclusive body without its F0 and F7, hence the start one byte
    // in and two bytes less: an 11-byte message is passed on as 9.
    if (bytes[0] == 0xF0 && length > 1 && bytes[length - 1] == 0xF7) {
        return fluid_synth_sysex(b->synth, reinterpret_cast<const char*>(bytes + 1), length - 2, nullptr, nullptr,
                                 nullptr, 0) == FLUID_OK
                   ? 0
                   : -1;
    }
    const int ch = bytes[0] & 0x0F;
    int r = FLUID_FAILED;
    if (length == 3) {
        switch (bytes[0] & 0xF0) {
        case 0x80:
            // FluidSynth refuses the note-off of a note that has already ended; that
            // note is silent, so the note-off is done.
            fluid_synth_noteoff(b->synth, ch, bytes[1]);
            return 0;
        case 0x90:
            r = fluid_synth_noteon(b->synth, ch, bytes[1], bytes[2]);
            break;
        case 0xB0:
            // Only controller 7 goes through the curve, so a volume of 64 arrives as 90. The mask
            // keeps the index inside the 128 entries.
            r = fluid_synth_cc(b->synth, ch, bytes[1], bytes[1] == 7 ? b->curve[bytes[2] & 0x7F] : bytes[2]);
            break;
        case 0xE0:
            // The low seven bits come first in the message: data bytes 0 and 64 give 64 x 128 + 0
            // = 8192, the centre.
            r = fluid_synth_pitch_bend(b->synth, ch, bytes[2] * 128 + bytes[1]);
            break;
        default:
            return -1;
        }
    } else if (length == 2 && (bytes[0] & 0xF0) == 0xC0) {
        r = fluid_synth_program_change(b->synth, ch, bytes[1]);
    } else {
        return -1;
    }
    return r == FLUID_OK ? 0 : -1;
}

// The queue's reset callback: starts the driver afresh on the same synth. The synth itself and its
// loaded SoundFont stay, so no file is read while rendering.
void sink_reset(void* user)
{
    FluidBackend* b = static_cast<FluidBackend*>(user);
    oz_gmidi_driver_deinit(&b->driver);
    oz_gmidi_driver_init(&b->driver, write_message, b);
}

// The queue's event callback, one driver call per event. An unknown kind is dropped but still
// answered with true, like a handled one.
bool sink_event(void* user, const OzmelMidiEvent* e)
{
    OzGmidiDriver* d = &static_cast<FluidBackend*>(user)->driver;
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

// The synth goes before the settings it was made from, since it still refers to them. Cleared
// pointers make a second call harmless and let fs_open start again after a failure.
void delete_synth(FluidBackend* b)
{
    if (b->synth != nullptr) {
        delete_fluid_synth(b->synth);
        b->synth = nullptr;
    }
    if (b->settings != nullptr) {
        delete_fluid_settings(b->settings);
        b->settings = nullptr;
    }
    b->sfont_id = -1;
}

// SoundFont files from a path, opened under the rule for outside files (see
// ozmel_fluidsynth_soundfont_is_valid). FluidSynth hands a name to each of its loaders
// in turn, and the others open it plainly (a FIFO would hold them for ever), so the
// name given is "file:<hex>", the address of the back end's path descriptor, which no
// other loader can open.
void* sffile_open(const char* name)
{
    const MemDesc* d = registered_by_name(name, "file:", k_file_magic);
    if (d == nullptr) {
        return nullptr;
    }
    // The path copy made at creation is null-terminated, so the descriptor's size is not needed
    // here.
    return NimbraInputFile_OpenStream(reinterpret_cast<const char*>(d->data), OZMEL_SOUNDFONT_MAX_BYTES, nullptr);
}

int sffile_read(void* buffer, fluid_long_long_t count, void* handle)
{
    if (count < 0 || (buffer == nullptr && count > 0)) return FLUID_FAILED;
    // A short read counts as failure, because the loader asks for exact sizes and would otherwise
    // parse a partly filled buffer.
    return std::fread(buffer, 1, (size_t)count, static_cast<FILE*>(handle)) == (size_t)count ? FLUID_OK : FLUID_FAILED;
}

int sffile_seek(void* handle, fluid_long_long_t offset, int origin)
{
    return fseeko(static_cast<FILE*>(handle), (off_t)offset, origin) == 0 ? FLUID_OK : FLUID_FAILED;
}

fluid_long_long_t sffile_tell(void* handle) { return (fluid_long_long_t)ftello(static_cast<FILE*>(handle)); }

int sffile_close(void* handle) { return std::fclose(static_cast<FILE*>(handle)) == 0 ? FLUID_OK : FLUID_FAILED; }

// Loads `name` through a loader of these callbacks, which the synth then owns.
bool load_through(FluidBackend* b, const char* name, fluid_sfloader_callback_open_t open,
                  fluid_sfloader_callback_read_t read, fluid_sfloader_callback_seek_t seek,
                  fluid_sfloader_callback_tell_t tell, fluid_sfloader_callback_close_t close)
{
    fluid_sfloader_t* loader = new_fluid_defsfloader(b->settings);
    if (loader == nullptr) {
        return false;
    }
    // Until it is added to the synth the loader is still ours to delete; after that, deleting it
    // here would free it twice.
    if (fluid_sfloader_set_callbacks(loader, open, read, seek, tell, close) != FLUID_OK) {
        delete_fluid_sfloader(loader);
        return false;
    }
    // The synth owns the loader from here on.
    fluid_synth_add_sfloader(b->synth, loader);
    // The last argument 1 makes the channels pick their presets anew from the loaded SoundFont.
    b->sfont_id = fluid_synth_sfload(b->synth, name, 1);
    return b->sfont_id != FLUID_FAILED;
}

bool load_from_memory(FluidBackend* b)
{
    char name[40];
    // The prefix, at most 16 hex digits for a 64-bit address and the terminator fit easily in 40
    // bytes.
    std::snprintf(name, sizeof(name), "mem:%llx", (unsigned long long)reinterpret_cast<uintptr_t>(&b->mem));
    return load_through(b, name, ozmel_fluidsynth_sfmem_open, ozmel_fluidsynth_sfmem_read,
                        ozmel_fluidsynth_sfmem_seek, ozmel_fluidsynth_sfmem_tell, ozmel_fluidsynth_sfmem_close);
}

// Builds settings, synth and SoundFont, then the queue, driver and limiter. A failed load deletes
// synth and settings again and leaves the back end closed, so it may be opened once more or
// released.
int fs_open(OzmelMidiBackend* self, int rate, OzmelLogFn log, void* log_user)
{
    FluidBackend* b = of(self);
    b->log = log;
    b->log_user = log_user;
    // Opening an open back end only changes where log lines go; the synth keeps its first sample
    // rate, even when rate differs.
    if (b->open) {
        b->queue.log = log;
        b->queue.log_user = log_user;
        return 0;
    }
    // A rounded square-root curve that keeps both ends and lifts the middle: 0 gives 0, 32 gives
    // 64, 64 gives 90 and 127 gives 127.
    for (int v = 0; v < 128; ++v) {
        const int c = (int)std::floor(std::sqrt(127.0 * v) + 0.5);
        b->curve[v] = (uint8_t)(c > 127 ? 127 : c);
    }
    const bool from_memory = std::memcmp(b->mem.magic, k_magic, 4) == 0;
    if (b->path == nullptr && !from_memory) {
        be_log(b, OZMEL_LOG_ERROR, "midi_fluidsynth: no soundfont source");
        return -1;
    }
    bool ok = false;
    b->settings = new_fluid_settings();
    if (b->settings != nullptr) {
        // The settings must be complete before new_fluid_synth, which reads them when it builds
        // the synth.
        fluid_settings_setnum(b->settings, "synth.sample-rate", rate < 1 ? 44100.0 : (double)rate);
        fluid_settings_setint(b->settings, "synth.polyphony", b->polyphony < 1 ? k_default_polyphony : b->polyphony);
        fluid_settings_setint(b->settings, "synth.reverb.active", 1);
        fluid_settings_setint(b->settings, "synth.chorus.active", 1);
        fluid_settings_setnum(b->settings, "synth.gain", 0.6);
        b->synth = new_fluid_synth(b->settings);
    }
    if (b->synth != nullptr) {
        if (b->path != nullptr) {
            char name[40];
            std::snprintf(name, sizeof(name), "file:%llx", (unsigned long long)reinterpret_cast<uintptr_t>(&b->file));
            ok = load_through(b, name, sffile_open, sffile_read, sffile_seek, sffile_tell, sffile_close);
        } else {
            ok = load_from_memory(b);
        }
    }
    if (!ok) {
        delete_synth(b);
        if (b->path != nullptr) {
            be_log(b, OZMEL_LOG_ERROR, "midi_fluidsynth: FluidSynth open failed (sf='%s')", b->path);
        } else {
            be_log(b, OZMEL_LOG_ERROR, "midi_fluidsynth: FluidSynth open failed (sf=mem %zu bytes)",
                   (size_t)b->mem.size);
        }
        return -1;
    }
    // These follow the synth because the driver writes through write_message, which refuses
    // everything while there is no synth. The open flag is set last, as fs_render gives silence
    // until then.
    OzMidiQueue_Open(&b->queue, log, log_user);
    oz_gmidi_driver_init(&b->driver, write_message, b);
    OzLimiter_Reset(&b->limiter, rate < 1 ? 44100.0 : (double)rate);
    b->open = true;
    return 0;
}

// Does nothing when not open, so fs_release can call it unconditionally. The source descriptor
// stays registered and a later fs_open can load it again.
int fs_close(OzmelMidiBackend* self)
{
    FluidBackend* b = of(self);
    if (b->open) {
        // The driver is shut down while the synth still exists, so that anything it writes on the
        // way out has somewhere to go.
        oz_gmidi_driver_deinit(&b->driver);
        OzMidiQueue_Close(&b->queue);
        delete_synth(b);
        b->open = false;
    }
    return 0;
}

void fs_release(OzmelMidiBackend* self)
{
    FluidBackend* b = of(self);
    // The order matters: the synth goes first, then the descriptors leave the registry, and only
    // then are the path and the record holding them freed. Otherwise a name could still resolve to
    // freed memory.
    fs_close(self);
    unregister_desc(&b->mem);
    unregister_desc(&b->file);
    std::free(b->path);
    delete b;
}

// The trace of the first 20 events and every 200th, also of events then ignored.
void trace(FluidBackend* b, int op)
{
    ++s_total_events;
    // 5 is the number fs_note_on passes, so a note-on with velocity 0, which acts as a note-off,
    // is counted too.
    if (op == 5) {
        ++s_note_ons;
    }
    if (s_total_events <= 20 || s_total_events % 200 == 0) {
        be_log(b, OZMEL_LOG_TRACE, "midi_fluidsynth op=%d total=%d noteons=%d", op, s_total_events, s_note_ons);
    }
}

// Like the four event slots after it, this only traces and queues; the synth is not touched until
// fs_render drains the queue.
void fs_program(OzmelMidiBackend* self, int channel, int program)
{
    trace(of(self), 4);
    OzMidiQueue_ProgramChange(&of(self)->queue, channel, program);
}

void fs_note_on(OzmelMidiBackend* self, int channel, int note, int velocity)
{
    trace(of(self), 5);
    OzMidiQueue_NoteOn(&of(self)->queue, channel, note, velocity);
}

void fs_note_off(OzmelMidiBackend* self, int channel, int note)
{
    trace(of(self), 6);
    OzMidiQueue_NoteOff(&of(self)->queue, channel, note);
}

void fs_control(OzmelMidiBackend* self, int channel, unsigned controller, int value)
{
    trace(of(self), 7);
    OzMidiQueue_ControlChange(&of(self)->queue, channel, controller, value);
}

void fs_bend(OzmelMidiBackend* self, int channel, int value)
{
    trace(of(self), 8);
    OzMidiQueue_PitchBend(&of(self)->queue, channel, value);
}

// Fills the whole block on each path past the argument check, since the caller expects the buffer
// to be overwritten: silence when not open, else the limited synth output.
void fs_render(OzmelMidiBackend* self, float* out, int frames)
{
    if (out == nullptr || frames < 1) {
        return;
    }
    FluidBackend* b = of(self);
    if (!b->open || b->synth == nullptr) {
        std::memset(out, 0, sizeof(float) * 2 * (size_t)frames);
        return;
    }
    // Draining comes before the rendering so that waiting events are heard in this block, not the
    // next. They all take effect at its start, which makes the block length the timing grain.
    const OzMidiQueueSink sink = {b, sink_reset, sink_event};
    OzMidiQueue_Drain(&b->queue, &sink);
    // Both channels go into the same buffer, left from index 0 and right from index 1 with a step
    // of 2, which gives interleaved pairs.
    fluid_synth_write_float(b->synth, frames, out, 0, 2, out, 1, 2);
    // The limiter carries state from pair to pair and from block to block, so each pair must pass
    // through it once and in order.
    for (int i = 0; i < frames; ++i) {
        double l = out[i * 2], r = out[i * 2 + 1];
        OzLimiter_Frame(&b->limiter, &l, &r);
        out[i * 2] = (float)l;
        out[i * 2 + 1] = (float)r;
    }
}

// config must not be null. Only a path can be given this way: a null or empty one makes the
// creation below answer null, and the zero polyphony becomes the default of 256 at open.
OzmelMidiBackend* factory_create(const VekAudioConfig* config)
{
    OzmelFluidsynthDesc desc = {config->soundfont_path, nullptr, 0, 0};
    return ozmel_fluidsynth_backend_create(&desc);
}

bool factory_available(void)
{
    return ozmel_fluidsynth_backend_available() != 0;
}

const VekMidiBackendFactory k_factory = {factory_available, factory_create};

}  // namespace

bool ozmel_fluidsynth_soundfont_is_valid(const char* path)
{
    if (path == nullptr || path[0] == '\0') {
        return false;
    }
    // FluidSynth's own test opens the file plainly: only a regular file gets that far.
    FILE* file = NimbraInputFile_OpenStream(path, OZMEL_SOUNDFONT_MAX_BYTES, nullptr);
    if (file == nullptr) {
        return false;
    }
    // The stream served only as a test; fluid_is_soundfont opens the path again by itself.
    std::fclose(file);
    return fluid_is_soundfont(path) != 0;
}

int ozmel_fluidsynth_backend_available(void)
{
    return 1;
}

// Makes a closed back end without opening or checking the SoundFont; a bad source shows up in
// fs_open. Null for a bad description, no memory or a full registry, with nothing left allocated.
OzmelMidiBackend* ozmel_fluidsynth_backend_create(const OzmelFluidsynthDesc* desc)
{
    if (desc == nullptr) {
        return nullptr;
    }
    const bool has_path = desc->soundfont_path != nullptr && desc->soundfont_path[0] != '\0';
    const bool has_data = desc->soundfont_data != nullptr;
    // Exactly one source must be given: both or neither make the two flags equal. An empty path
    // counts as no path, and data needs a size.
    if (has_path == has_data || (has_data && desc->soundfont_size == 0)) {
        return nullptr;
    }
    // The parentheses zero the whole record, so the optional head slots that are not filled below
    // stay null, the back end starts closed and both descriptors start without a magic.
    FluidBackend* b = new (std::nothrow) FluidBackend();
    if (b == nullptr) {
        return nullptr;
    }
    OzMidiQueue_Init(&b->queue, OZ_MIDI_OVERFLOW_WARN_ON_RESET, k_overflow);
    b->sfont_id = -1;
    b->polyphony = desc->polyphony;
    if (has_path) {
        // The path is copied, so the caller's string may go away after this call. SoundFont bytes
        // given in memory are not copied and must stay valid for as long as the back end may be
        // opened.
        b->path = strdup(desc->soundfont_path);
        if (b->path == nullptr) {
            delete b;
            return nullptr;
        }
        std::memcpy(b->file.magic, k_file_magic, 4);
        b->file.data = reinterpret_cast<const uint8_t*>(b->path);
        b->file.size = std::strlen(b->path);
        if (!register_desc(&b->file)) {
            std::free(b->path);
            delete b;
            return nullptr;
        }
    } else {
        std::memcpy(b->mem.magic, k_magic, 4);
        b->mem.data = static_cast<const uint8_t*>(desc->soundfont_data);
        b->mem.size = desc->soundfont_size;
        if (!register_desc(&b->mem)) {
            delete b;
            return nullptr;
        }
    }
    OzmelMidiBackend* h = &b->head;
    h->open = fs_open;
    h->close = fs_close;
    h->release = fs_release;
    h->program_change = fs_program;
    h->note_on = fs_note_on;
    h->note_off = fs_note_off;
    h->control_change = fs_control;
    h->pitch_bend = fs_bend;
    h->render_float = fs_render;
    return h;
}

void ozmel_fluidsynth_backend_register(void)
{
    VekMidiBackend_Register(VEK_MIDI_BACKEND_FLUIDSYNTH, &k_factory);
}

// Takes the log function away for each FluidSynth level. This is a setting of the whole library,
// so it holds for all synths in the process, not for one back end.
void ozmel_fluidsynth_silence_library_log(void)
{
    for (int level = 0; level < LAST_LOG_LEVEL; ++level) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
}

// Starting from 0 also makes the next 20 events traced one by one again.
void ozmel_fluidsynth_reset_counters(void)
{
    s_total_events = 0;
    s_note_ons = 0;
}

// Opens a reader at position 0 for a name that resolves to a live memory descriptor. The caller
// gives the reader back with ozmel_fluidsynth_sfmem_close.
void* ozmel_fluidsynth_sfmem_open(const char* name)
{
    const MemDesc* d = registered_by_name(name, "mem:", k_magic);
    // The reader counts in signed 64 bits, so a larger size would turn negative.
    if (d == nullptr || d->size > (uint64_t)INT64_MAX) {
        return nullptr;
    }
    MemReader* r = static_cast<MemReader*>(std::malloc(sizeof(MemReader)));
    if (r == nullptr) {
        return nullptr;
    }
    *r = MemReader{d->data, (int64_t)d->size, 0};
    return r;
}

// All or nothing: a request past the end fails and leaves the position where it was. With size 100
// and position 90, 10 bytes succeed and 11 give -1.
int ozmel_fluidsynth_sfmem_read(void* buffer, long long count, void* reader)
{
    MemReader* r = static_cast<MemReader*>(reader);
    if (r == nullptr || count < 0 || count > r->size - r->pos || (buffer == nullptr && count > 0)) {
        return -1;
    }
    if (count > 0) {
        std::memcpy(buffer, r->data + r->pos, (size_t)count);
    }
    r->pos += count;
    return 0;
}

// The target may be anywhere from 0 to the size, the end included; anything else gives -1 and does
// not move. With size 100 and position 90, SEEK_CUR takes offsets from -90 to 10.
int ozmel_fluidsynth_sfmem_seek(void* reader, long long offset, int whence)
{
    MemReader* r = static_cast<MemReader*>(reader);
    if (r == nullptr) {
        return -1;
    }
    int64_t base;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = r->pos; break;
    case SEEK_END: base = r->size; break;
    default: return -1;
    }
    // Both sides lie in 0..INT64_MAX or offset's range, so the test cannot overflow.
    if (offset < -base || offset > r->size - base) {
        return -1;
    }
    r->pos = base + offset;
    return 0;
}

long long ozmel_fluidsynth_sfmem_tell(void* reader)
{
    return reader != nullptr ? static_cast<MemReader*>(reader)->pos : -1;
}

// Frees the reader alone, never the SoundFont bytes; null is fine.
int ozmel_fluidsynth_sfmem_close(void* reader)
{
    std::free(reader);
    return 0;
}

// Asks the synth itself, so events still in the queue do not show yet, and controller 7 reads back
// after the curve: a 64 given to write_message comes back as 90. -1 without a synth or for a
// channel or controller it refuses.
int ozmel_fluidsynth_channel_cc(const OzmelMidiBackend* backend, int channel, int controller)
{
    const FluidBackend* b = reinterpret_cast<const FluidBackend*>(backend);
    int value = -1;
    if (b == nullptr || b->synth == nullptr || fluid_synth_get_cc(b->synth, channel, controller, &value) != FLUID_OK) {
        return -1;
    }
    return value;
}

// Goes straight to the synth, past the queue and the driver, so the driver's own state does not
// learn of the message. A null back end gives -1.
int ozmel_fluidsynth_write_message(OzmelMidiBackend* backend, const uint8_t* bytes, int length)
{
    return write_message(backend, bytes, length);
}

// Gives the name under which ozmel_fluidsynth_sfmem_open finds this back end's bytes; it stops
// resolving once the back end is released. False for a back end made from a path.
bool ozmel_fluidsynth_memory_name(const OzmelMidiBackend* backend, char* name, int size)
{
    if (backend == nullptr || name == nullptr || size < 1) {
        return false;
    }
    const FluidBackend* b = reinterpret_cast<const FluidBackend*>(backend);
    if (std::memcmp(b->mem.magic, k_magic, 4) != 0) {
        return false;
    }
    // snprintf answers the length the full name needs, so n at or above size means the name was
    // cut. The buffer then holds a shortened name that must not be used.
    const int n = std::snprintf(name, (size_t)size, "mem:%llx",
                                (unsigned long long)reinterpret_cast<uintptr_t>(&b->mem));
    return n > 0 && n < size;
}
