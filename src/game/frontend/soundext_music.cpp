// The frontend's music loader: the music engine's file-list callbacks while the
// frontend's sounds play.
#include "game/frontend/soundext.h"

#include "ravik/xsound.h"

namespace {
// Longer names are cut to 23 characters; the zero-filled buffer of 24 supplies the terminator.
constexpr int k_name_max = 23;
}  // namespace

void* soundext_VEK_Load_Sound(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    char lower[k_name_max + 1] = {};
    for (int i = 0; i < k_name_max && name[i] != '\0'; ++i) {
        char c = name[i];
        lower[i] = c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
    }
    RavikSound* sound = xsound_Res_Music(lower);
    if (sound != nullptr) {
        // The mark is set only on a successful load; a failed one returns null.
        xsound_Set_Sound_Keepable(sound);
    }
    return sound;
}

void soundext_VEK_Unload_Sound(void* sound)
{
    auto* record = static_cast<RavikSound*>(sound);
    if (record == nullptr) {
        return;
    }
    // The mark from loading is cleared before the record is freed.
    xsound_Clear_Sound_Keepable(record);
    xsound_Free_Sound(record);
}
