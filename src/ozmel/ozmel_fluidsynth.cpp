#include "ozmel/ozmel_fluidsynth.h"

#include <cstdio>
#include <cstring>

// Until the back end itself is built, a SoundFont is recognised the way FluidSynth
// recognises one: a RIFF file of form type "sfbk".
bool ozmel_fluidsynth_soundfont_is_valid(const char* path)
{
    if (!path || !path[0]) return false;
    FILE* file = fopen(path, "rb");
    if (!file) return false;
    unsigned char head[12];
    const size_t n = fread(head, 1, sizeof(head), file);
    fclose(file);
    return n == sizeof(head) && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "sfbk", 4) == 0;
}
