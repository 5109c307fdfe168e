// The FluidSynth MIDI back end: the engine's events go through the General MIDI
// driver into a FluidSynth synthesiser playing a General MIDI SoundFont, which renders
// float stereo straight into the output. The SoundFont comes from a file or from a
// block of memory read through a loader of this back end.
#pragma once

#include <cstdint>

struct OzmelMidiBackend;

// Largest SoundFont file read from a path (RIFF sizes are 32-bit).
static const uint64_t OZMEL_SOUNDFONT_MAX_BYTES = 0xFFFFFFFFull;

// The file is a SoundFont that FluidSynth accepts; false for a null or empty path. Like
// every SoundFont this back end reads from a path, it must be a regular file of at most
// OZMEL_SOUNDFONT_MAX_BYTES (a FIFO or device is refused without blocking).
bool ozmel_fluidsynth_soundfont_is_valid(const char* path);

struct OzmelFluidsynthDesc {
    const char* soundfont_path;  // copied; or null
    const void* soundfont_data;  // borrowed until release; or null
    uint64_t soundfont_size;     // bytes of soundfont_data
    int polyphony;               // below 1: 256
};

// Always 1: FluidSynth is part of every build.
int ozmel_fluidsynth_backend_available(void);
// A closed back end, or null for a null descriptor, for both or neither of a path
// (non-empty) and data, for data of size 0, or when memory runs out.
OzmelMidiBackend* ozmel_fluidsynth_backend_create(const OzmelFluidsynthDesc* desc);
// Installs this back end's factory for kind 1 (VekMidiBackend_Register): a path from
// the configuration, default polyphony.
void ozmel_fluidsynth_backend_register(void);

// Turns FluidSynth's own messages (printed to the standard streams) off for the rest
// of the process; tests and tools that check their output use it.
void ozmel_fluidsynth_silence_library_log(void);

// ---- Trace counters ----
// Every back end counts the events posted to it, and the note-ons among them, in two
// counters they share; the first 20 events and every 200th are traced. Back to 0.
void ozmel_fluidsynth_reset_counters(void);

// ---- The memory SoundFont reader (FluidSynth's loader callbacks) ----
// A reader for "mem:<hex>" where the number is the address of the memory descriptor of
// a back end that still exists; null for any other name. No memory is read before the
// address is known to be such a descriptor.
void* ozmel_fluidsynth_sfmem_open(const char* name);
// Copies count bytes and advances: 0, or -1 (nothing copied) for a negative count or
// one that runs past the end.
int ozmel_fluidsynth_sfmem_read(void* buffer, long long count, void* reader);
// whence 0 from the start, 1 from the position, 2 from the end: 0, or -1 (position
// kept) for another whence or a place outside 0..size.
int ozmel_fluidsynth_sfmem_seek(void* reader, long long offset, int whence);
// The position; -1 for no reader.
long long ozmel_fluidsynth_sfmem_tell(void* reader);
// Frees the reader; 0.
int ozmel_fluidsynth_sfmem_close(void* reader);
// Writes the loader name of a back end made from memory ("mem:%llx"); false for a back
// end made from a path or a buffer too small.
bool ozmel_fluidsynth_memory_name(const OzmelMidiBackend* backend, char* name, int size);
// The value FluidSynth holds for a channel's controller; -1 when closed or refused.
int ozmel_fluidsynth_channel_cc(const OzmelMidiBackend* backend, int channel, int controller);
// The General MIDI driver's output: one MIDI message into the synthesiser. 0 taken, -1
// refused (by FluidSynth, or a message it has no call for); a note-off always counts
// as taken.
int ozmel_fluidsynth_write_message(OzmelMidiBackend* backend, const uint8_t* bytes, int length);
