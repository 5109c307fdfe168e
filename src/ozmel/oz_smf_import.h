// Standard MIDI Files to the engine's "MIDI" container. The engine reads a sound's
// "MTrk" chunks as alternative tracks played one at a time, at 480 ticks per quarter
// note, so every track of a format 0 or 1 file is merged into one track: events at the
// same time keep the order of their tracks, times are rescaled from the file's
// division as absolute times (no drift builds up), channel messages, tempo, time
// signature and system-exclusive events are kept, other meta events are dropped, and
// one end-of-track closes the track at the time the longest track ends. Channel 10 is
// the file's percussion: its program changes (a drum kit in General MIDI and GS
// players) are dropped, so the engine keeps playing it on its percussion channel,
// with the standard kit (the engine's percussion channel has no program of its own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum { OZ_SMF_TICKS_PER_QUARTER = 480 };

// True with the container in out (replaced). False with a one-line reason for data
// that is not a format 0 or 1 file with a ticks-per-quarter division, a truncated
// chunk or event, a bad variable-length number, a stray status or data byte, or times
// too long for the engine.
bool OzSmf_Import(const uint8_t* data, size_t size, std::vector<uint8_t>* out, char* reason, size_t reason_size);
