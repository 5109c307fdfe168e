// Choosing and creating the MIDI back end from the audio configuration. Each back end
// registers its kind here with a small factory table; a kind nothing registered is
// unavailable and creates nothing, so the engine then plays its MIDI sounds as silence.
#pragma once

#include "ozmel/vek_audio_config.h"

#include <cstdint>

struct OzmelMidiBackend;

// Back-end kinds as configured under "audio.midi_backend".
enum : uint32_t {
    VEK_MIDI_BACKEND_NONE = 0,
    VEK_MIDI_BACKEND_FLUIDSYNTH = 1,
    VEK_MIDI_BACKEND_FM4_OPL3 = 2,
    VEK_MIDI_BACKEND_SC55 = 3,
};

struct VekMidiBackendFactory {
    // Whether this build can make the back end at all.
    bool (*available)(void);
    // A closed back end for the configuration, or null when it cannot be made. The
    // configuration is only read during the call.
    OzmelMidiBackend* (*create)(const VekAudioConfig* config);
};

// Installs the factory of kind 1, 2 or 3 (a null factory removes it); the table is
// kept by pointer. False for any other kind. Main thread, before back ends are made.
bool VekMidiBackend_Register(uint32_t kind, const VekMidiBackendFactory* factory);
// Kind 0 always; kinds 1-3 when registered and their factory says so; else false.
bool VekMidiBackend_Available(uint32_t kind);
// The back end of the configured kind, or null: for a null configuration, kind 0 or
// an unknown kind, kind 1 without a SoundFont path, an unregistered kind, or a
// creation failure.
OzmelMidiBackend* VekMidiBackend_Create(const VekAudioConfig* config);
