// Checks of the MIDI resources a user can choose: a SoundFont file for FluidSynth and
// a folder of SC-55 ROM dumps. Each writes a reason for the user (when given a
// buffer) and returns false when the choice cannot be used. Main thread only.
#pragma once

#include <cstddef>

// A host path to a file FluidSynth can load. A valid file empties the reason.
bool VekMidiResources_Soundfontvalidate(const char* path, char* reason, size_t size);
// A host folder from which an SC-55 ROM set loads (the set is released again).
bool VekMidiResources_Sc55RomDirectoryvalidate(const char* folder, char* reason, size_t size);
