// The emulated CD audio of the VEK98 game: its music tracks are "Track%02d.ogg" files
// in a folder of an installation. Main thread only.
#pragma once

#include <cstdint>

struct NimbraVfs;

enum { NIMBRA_WINMM_FOLDER_MAX = 512 };

struct NimbraWinmmCdAudio {
    NimbraVfs* vfs;
    int32_t root;
    const char* folder;  // under NIMBRA_WINMM_FOLDER_MAX characters
};

// Sets where the tracks are read; false for no file system or a folder that is too
// long.
bool NimbraWinmm_ConfigureCdAudio(const NimbraWinmmCdAudio* config);
void NimbraWinmm_Shutdown(void);
