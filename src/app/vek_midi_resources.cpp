/*
 * Tries out a SoundFont file or a ROM folder by opening or loading it and keeps nothing open
 * afterwards, so a choice can be checked before it is used.
 */
#include "app/vek_midi_resources.h"

#include "ozmel/ozmel_fluidsynth.h"
#include "ozmel/ozmel_nuked_sc55.h"
#include "platform/nimbra_input_file.h"

#include <cstdio>

#include <unistd.h>

namespace {

// The format must take exactly one string.
void put(char* reason, size_t size, const char* format, const char* path)
{
    if (reason && size) snprintf(reason, size, format, path);
}

} // namespace

const char g_sc55_folder_prompt[] =
    "Select the folder holding ROM sets of the SC-55 stand-in (files starting OZSCROM1); SC-55 ROM dumps are not used.";

bool VekMidiResources_Soundfontvalidate(const char* path, char* reason, size_t size)
{
    if (!path || !path[0]) {
        put(reason, size, "%s", "Select a SoundFont file.");
        return false;
    }
    // A regular file only: a FIFO named in the settings would hold up the start.
    const int file = NimbraInputFile_Open(path, OZMEL_SOUNDFONT_MAX_BYTES, nullptr);
    if (file < 0) {
        put(reason, size, "The SoundFont file is missing or unreadable:\n%s", path);
        return false;
    }
    // Opened only to prove that the file can be read within the size limit; the FluidSynth check
    // takes the path instead.
    close(file);
    if (!ozmel_fluidsynth_soundfont_is_valid(path)) {
        put(reason, size, "The selected file is not a valid SoundFont:\n%s", path);
        return false;
    }
    if (reason && size) reason[0] = '\0';
    return true;
}

bool VekMidiResources_Sc55RomDirectoryvalidate(const char* folder, char* reason, size_t size)
{
    // The loader is given the buffer directly, as no reason is written here; a set it returns
    // belongs to this function and must be released.
    OzmelNukedSc55Romset* set = ozmel_nuked_sc55_romset_load(folder, reason, size);
    if (!set) return false;
    ozmel_nuked_sc55_romset_release(set);
    return true;
}
