// The FluidSynth MIDI back end's services to the rest of the program.
#pragma once

// The file is a SoundFont that FluidSynth accepts; false for a null or empty path.
bool ozmel_fluidsynth_soundfont_is_valid(const char* path);
