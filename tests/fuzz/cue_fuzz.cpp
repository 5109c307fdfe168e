// The cue-sheet parser over arbitrary text: it either refuses with a reason or names
// an image in the sheet's folder with a sector size it supports.
#include "platform/nimbra_iso.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NimbraIsoCueSheet cue;
    if (!NimbraIso9660_ParseCueSheet("discs/game.cue", (const char*)data, size, &cue)) return 0;
    if (strncmp(cue.image_path, "discs/", 6) != 0 || strchr(cue.image_path + 6, '/')) abort();
    if (strcmp(cue.image_path + 6, "..") == 0 || strcmp(cue.image_path + 6, ".") == 0) abort();
    if (cue.sector_size == 2048 ? cue.sector_header != 0 : (cue.sector_size != 2352 || cue.sector_header != 16)) abort();
    if (cue.track_offset % cue.sector_size != 0) abort();
    return 0;
}
