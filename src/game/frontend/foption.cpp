/*
 * Keeps the frontend preferences in options_gbl and f_res and moves them to and from foption.cfg
 * in user storage. Loading puts the defaults down first, decodes over them whatever the file
 * holds, then sets flightResolution, replaces the difficulty word with that of a named pilot and
 * pushes the volumes to the sound layer. Saving encodes the same record and touches
 * flightResolution only after the write has succeeded. Saving does not push volumes, so code that
 * changes those words has to call shellext_Set_Prefs_Sound itself.
 */
#include "game/frontend/foption.h"

#include "game/frontend/shipext.h"
#include "game/frontend/vek_frontend_globals.h"
#include "game/render/vek_flight_resolution.h"
#include "game/sound/gamesnd.h"
#include "services/vek_diagnostics.h"
#include "services/vek_storage.h"

// Same values as kDefaults, so the record is usable before anything is loaded; keep the two lists
// in step.
VekFrontendOptions options_gbl = {{1, 1, 1, 14, 15, 16, 0, 1, 1, 1, 1}};

namespace {
const char kFile[] = "foption.cfg";
const int16_t kDefaults[VEK_OPT_WORDS] = {1, 1, 1, 14, 15, 16, 0, 1, 1, 1, 1};
// Highest value of each word (all start at 0).
const int16_t kMax[VEK_OPT_WORDS] = {1, 1, 1, 16, 16, 16, 1, 1, 2, 1, 1};

int16_t clamp_word(int i, int32_t v)
{
    if (v < 0) return 0;
    if (v > kMax[i]) return kMax[i];
    return (int16_t)v;
}

void apply_resolution(void) { flightResolution = f_res == 1 ? 257 : 19; }
} // namespace

void shellext_Default_Preferences(void)
{
    for (int i = 0; i < VEK_OPT_WORDS; ++i) options_gbl.word[i] = kDefaults[i];
    f_res = 1;
}

void shellext_Decode_Preferences(const uint8_t* bytes, int32_t size)
{
    if (!bytes || size <= 0) return;
    if (size > VEK_OPT_FILE_SIZE) size = VEK_OPT_FILE_SIZE;
    // A short file gives only its whole words: 7 bytes decode 3 words and drop the odd byte. From
    // 22 bytes on the count stays at 11, since the rest belongs to f_res.
    int words = size >= 22 ? VEK_OPT_WORDS : size / 2;
    for (int i = 0; i < words; ++i) {
        // The cast restores the sign, so bytes FF FF become -1 and clamp_word turns them into 0
        // rather than the maximum.
        int16_t v = (int16_t)(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        options_gbl.word[i] = clamp_word(i, v);
    }
    if (size >= VEK_OPT_FILE_SIZE) {
        f_res = (int32_t)((uint32_t)bytes[22] | ((uint32_t)bytes[23] << 8) | ((uint32_t)bytes[24] << 16) |
                          ((uint32_t)bytes[25] << 24));
    }
}

void shellext_Encode_Preferences(uint8_t out[VEK_OPT_FILE_SIZE])
{
    for (int i = 0; i < VEK_OPT_WORDS; ++i) {
        out[2 * i] = (uint8_t)(options_gbl.word[i] & 0xFF);
        out[2 * i + 1] = (uint8_t)((uint16_t)options_gbl.word[i] >> 8);
    }
    uint32_t r = (uint32_t)f_res;
    for (int i = 0; i < 4; ++i) out[22 + i] = (uint8_t)(r >> (8 * i));
}

int16_t shellext_Load_Preferences(void)
{
    shellext_Default_Preferences();
    NimbraVfsFile* file = VekStorage_Open(VEK_STORAGE_USER, kFile, "rb");
    if (file) {
        uint8_t bytes[VEK_OPT_FILE_SIZE];
        size_t n = VekStorage_Read(bytes, 1, sizeof(bytes), file);
        VekStorage_Close(file);
        shellext_Decode_Preferences(bytes, (int32_t)n);
    }
    apply_resolution();
    char name[VEK_PILOT_NAME_MAX + 1] = {0};
    shipext_Get_Pilot_Name(name, sizeof name);
    // An empty name means no current pilot, and the difficulty from the file or the defaults then
    // stands.
    if (name[0] != '\0') options_gbl.word[VEK_OPT_DIFFICULTY] = clamp_word(VEK_OPT_DIFFICULTY, shipext_Get_Pilot_Difficulty());
    return shellext_Set_Prefs_Sound();
}

int32_t shellext_Prefs_Volume(int16_t on, int16_t level)
{
    // Level 14 gives 111 and the top level 16 gives 127; level 0 is caught first because the
    // formula would give -1.
    return (on != 0 && level != 0) ? level * 8 - 1 : 0;
}

int16_t shellext_Set_Prefs_Sound(void)
{
    const int16_t* w = options_gbl.word;
    (void)hilevel_OzSetMusicVol(shellext_Prefs_Volume(w[VEK_OPT_MUSIC_ON], w[VEK_OPT_MUSIC_VOL]));
    (void)hilevel_OzSetSfxVol(shellext_Prefs_Volume(w[VEK_OPT_SFX_ON], w[VEK_OPT_SFX_VOL]));
    (void)hilevel_OzSetVoiceVol(shellext_Prefs_Volume(w[VEK_OPT_VOICE_ON], w[VEK_OPT_VOICE_VOL]));
    return 1;
}

bool shellext_Save_Preferences(void)
{
    uint8_t bytes[VEK_OPT_FILE_SIZE];
    shellext_Encode_Preferences(bytes);
    if (VekStorage_WriteAllAtomic(VEK_STORAGE_USER, kFile, bytes, sizeof(bytes)) != 0) {
        VekDiagnostics_Log(0, "[OPTIONS] could not write %s\n", kFile);
        return false;
    }
    if (f_res == 0) flightResolution = 19;
    if (f_res == 1) flightResolution = 257;
    return true;
}
