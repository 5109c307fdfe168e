#include "vek98/nimbra_winmm.h"

#include <cstring>

// The tracks' place is kept for the CD-audio player, which is not built yet.
namespace {
NimbraVfs* s_vfs;
int32_t s_root;
char s_folder[NIMBRA_WINMM_FOLDER_MAX];
} // namespace

bool NimbraWinmm_ConfigureCdAudio(const NimbraWinmmCdAudio* config)
{
    if (!config || !config->vfs || !config->folder) return false;
    size_t length = strlen(config->folder);
    if (length >= NIMBRA_WINMM_FOLDER_MAX) return false;
    s_vfs = config->vfs;
    s_root = config->root;
    memcpy(s_folder, config->folder, length + 1);
    return true;
}

void NimbraWinmm_Shutdown(void)
{
    s_vfs = nullptr;
    s_root = 0;
    s_folder[0] = '\0';
}
