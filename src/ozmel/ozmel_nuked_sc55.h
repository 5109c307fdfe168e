// The SC-55 MIDI back end: the engine's events go through the General MIDI driver into
// the SC-55 stand-in synthesiser (oz_scsynth.h) as MIDI bytes; the synthesiser is
// stepped until it has produced enough frames, which SpeexDSP resamples from its rate
// to the output rate. ROM sets are the stand-in's own (oz_scrom.h), kept by the user in
// a folder, loaded once by the application and borrowed by the back end.
#pragma once

#include <cstddef>
#include <cstdint>

struct OzmelMidiBackend;
struct OzmelNukedSc55Romset;

// Finds and loads the preferred complete SC-55 ROM set in a host folder; null with a
// reason ("SC-55 ROM directory is empty." for no folder). On success the reason is
// made empty.
OzmelNukedSc55Romset* ozmel_nuked_sc55_romset_load(const char* directory, char* error, size_t error_size);
// The set's name, or null when it has none.
const char* ozmel_nuked_sc55_romset_name(const OzmelNukedSc55Romset* set);
// Frees a set; null is ignored.
void ozmel_nuked_sc55_romset_release(OzmelNukedSc55Romset* set);

// Always 1.
int ozmel_nuked_sc55_backend_available(void);
// A closed back end on a loaded set (borrowed: it must outlive the back end); null for
// no set or when memory runs out.
OzmelMidiBackend* ozmel_nuked_sc55_backend_create(const OzmelNukedSc55Romset* set);
// Installs this back end's factory for kind 3 (VekMidiBackend_Register): the loaded set
// of the configuration.
void ozmel_nuked_sc55_backend_register(void);

enum {
    OZMEL_SC55_BUFFER_FRAMES = 1024,
    OZMEL_SC55_REFILL_FRAMES = 512,
    OZMEL_SC55_WARMUP_STEPS = 24000000,
    // Steps one render may spend, per output frame plus one refill: a synthesiser that
    // stops producing frames then costs a bounded time and the render ends in silence.
    OZMEL_SC55_STEPS_PER_OUTPUT_FRAME = 4096,
};

// ---- Replaceable parts (tests) ----
// A seam for tests: the back end reaches the synthesiser only through this table.
// The synthesiser calls the back end makes; by default the stand-in's.
struct OzmelSc55EmulatorOps {
    // A new synthesiser, or null when out of memory.
    void* (*create)(void);
    // Frees a synthesiser from create; null is ignored.
    void (*destroy)(void* emu);
    // Prepares the synthesiser; false refuses the open.
    bool (*init)(void* emu);
    // Takes the validated romset (null refuses); false refuses the open.
    bool (*load_roms)(void* emu, const OzmelNukedSc55Romset* set);
    // Powers the synthesiser up from its ROMs.
    void (*reset)(void* emu);
    // Queues a GS system reset (mode 1); sent to mkII romsets only.
    void (*post_system_reset)(void* emu, int mode);
    // One step of the synthesiser; may hand a frame to the sample callback. Called millions of times.
    void (*step)(void* emu);
    // Where each produced frame (two 32-bit samples, scaled by 2^-29) is handed during step.
    void (*set_sample_callback)(void* emu, void (*fn)(void* user, const int32_t* frame), void* user);
    // Queues MIDI bytes for the next steps; the bytes are only valid during the call.
    void (*post_midi)(void* emu, const uint8_t* bytes, size_t length);
    // The rate of the frames produced, in Hz; 0 refuses the open.
    uint32_t (*output_rate)(void* emu);
    // Oversampling on or off (the back end keeps it off).
    void (*set_oversampling)(void* emu, bool on);
};
// A seam for tests as well: the resampler from the synthesiser's rate to the output's.
// The resampler calls; by default SpeexDSP's.
struct OzmelSc55ResamplerOps {
    // A resampler state for interleaved floats, or null with *error set.
    void* (*init)(uint32_t channels, uint32_t in_rate, uint32_t out_rate, int quality, int* error);
    // Drops the filter's leading latency from the output.
    int (*skip_zeros)(void* st);
    // Consumes up to *in_len frames, writes up to *out_len; both updated to the counts done; 0 on success.
    int (*process_interleaved_float)(void* st, const float* in, uint32_t* in_len, float* out, uint32_t* out_len);
    // Frees the state.
    void (*destroy)(void* st);
};
const OzmelSc55EmulatorOps* ozmel_nuked_sc55_default_emulator_ops(void);
const OzmelSc55ResamplerOps* ozmel_nuked_sc55_default_resampler_ops(void);
// Null puts the default back. Only while no SC-55 back end is open.
void ozmel_nuked_sc55_set_ops(const OzmelSc55EmulatorOps* emulator, const OzmelSc55ResamplerOps* resampler);
// The romset kind of a set (0 SC-55mkII); ~0u for none.
uint32_t ozmel_nuked_sc55_romset_kind(const OzmelNukedSc55Romset* set);
// Frames waiting in the sample buffer (tests).
uint64_t ozmel_nuked_sc55_buffered(const OzmelMidiBackend* backend);
