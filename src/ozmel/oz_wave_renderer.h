// The engine's side of the wave renderer (the ring itself is oz_wave_ring) and the mix
// functions the PCM thread calls: the MIDI back end's float render plus the wave part.
#pragma once

#include "ozmel/oz_wave_ring.h"
#include "ozmel/ozmel.h"

// Set-up from the engine's configuration (output rate, 22 kHz flag, SB16 filter), and
// shut-down; called by the wave side's own start and stop. 0.
int OzWaveRenderer_Init(OzmelEngine* engine);
int OzWaveRenderer_Deinit(OzmelEngine* engine);
// Engine's thread, once per wave tick: the frame to fill, or null (inactive, or the
// ring is full); Commit hands the filled frame to the PCM thread.
OzmelWaveFrame* OzWaveRenderer_AcquireProduceFrame(OzmelEngine* engine, int16_t** mix);
void OzWaveRenderer_CommitProduceFrame(OzmelEngine* engine);
// PCM thread: adds count stereo frames of wave output into frames.
void OzWaveRenderer_PullSamples(OzmelEngine* engine, float* frames, int count);
