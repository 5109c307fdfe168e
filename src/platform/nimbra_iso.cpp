// ISO 9660 disc images (mounting is being brought up; every mount is refused).
#include "platform/nimbra_iso.h"

#include <SDL.h>

#include <cstring>

NimbraIso9660* NimbraIso9660_Open(const char* path)
{
    SDL_SetError("disc image '%s' cannot be mounted: disc images are not supported yet", path ? path : "");
    return nullptr;
}

void NimbraIso9660_Destroy(NimbraIso9660* image) { (void)image; }

SDL_RWops* NimbraIso9660_OpenFile(const NimbraIso9660*, const char* path, bool)
{
    SDL_SetError("'%s' not found in the disc image", path ? path : "");
    return nullptr;
}

bool NimbraIso9660_Stat(const NimbraIso9660*, const char* path, bool, NimbraVfsStat* out_stat)
{
    if (out_stat) memset(out_stat, 0, sizeof(*out_stat));
    SDL_SetError("'%s' not found in the disc image", path ? path : "");
    return false;
}

bool NimbraIso9660_Glob(const NimbraIso9660*, const char*, const char*, uint32_t, bool, NimbraVfsGlobCallback, void*)
{
    SDL_SetError("disc image glob is not available");
    return false;
}

bool NimbraIso9660_ParseCueSheet(const char*, const char*, size_t, NimbraIsoCueSheet*)
{
    SDL_SetError("cue sheets are not supported yet");
    return false;
}
