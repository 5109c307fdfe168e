// The audio choices the application makes at start-up and hands to the runtime.
#pragma once

#include <cstdint>

struct OzmelNukedSc55Romset;

struct VekAudioConfig {
    uint32_t midi_backend;               // 0 none, 1 FluidSynth, 2 FM4 on OPL3, 3 SC-55
    const char* soundfont_path;          // kind 1; owned by the caller; null when unused
    OzmelNukedSc55Romset* sc55_romset;   // kind 3; owned by the application; null when unused
    uint8_t sb16_filter;                 // 1: low-pass the digital output like a Sound Blaster 16
    uint8_t prefer_vek95_frontend_voices;
    uint32_t music_source;               // 0 the music engine, 1 the VEK98 CD tracks
    uint32_t music_ducking_percent;      // 0..100: how loud music stays while speech plays
};
