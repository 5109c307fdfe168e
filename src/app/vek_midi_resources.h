// Checks of the MIDI resources a user can choose: a SoundFont file for FluidSynth and
// a folder of ROM sets for the SC-55 stand-in synthesiser (this program's own, which
// reads ROM sets in its own format and not the module's ROM dumps). Each writes a
// reason for the user (when given a buffer) and returns false when the choice cannot
// be used. Main thread only.
#pragma once

#include <cstddef>

// A host path to a file FluidSynth can load. A valid file empties the reason.
bool VekMidiResources_Soundfontvalidate(const char* path, char* reason, size_t size);
// What the pickers of the stand-in's ROM folder ask for (the settings window's and
// the first-launch dialog's).
extern const char g_sc55_folder_prompt[];

// A host folder from which a ROM set of the SC-55 stand-in loads (the set is released
// again).
bool VekMidiResources_Sc55RomDirectoryvalidate(const char* folder, char* reason, size_t size);
