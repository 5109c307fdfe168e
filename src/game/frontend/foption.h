// The player's frontend preferences and the flight resolution choice, kept in
// "foption.cfg" (26 bytes, little-endian: 11 int16 words, then the int32 f_res).
#pragma once

#include <cstdint>

enum {
    VEK_OPT_MUSIC_ON = 0,
    VEK_OPT_SFX_ON = 1,
    VEK_OPT_VOICE_ON = 2,
    VEK_OPT_MUSIC_VOL = 3,
    VEK_OPT_SFX_VOL = 4,
    VEK_OPT_VOICE_VOL = 5,
    VEK_OPT_SHOW_TEXTS = 6,
    VEK_OPT_TRANSITIONS = 7,
    VEK_OPT_DIFFICULTY = 8,
    VEK_OPT_BACKUP_PILOT = 9,
    VEK_OPT_RESTORE_PILOT = 10,
    VEK_OPT_WORDS = 11,
    VEK_OPT_FILE_SIZE = 26,
};

struct VekFrontendOptions {
    int16_t word[VEK_OPT_WORDS];
};

extern VekFrontendOptions options_gbl;

// Defaults, then the file over them (a short file keeps the rest); every word is
// clamped into its range. Sets flightResolution, takes word 8 from the current pilot
// and ends with shellext_Set_Prefs_Sound.
int16_t shellext_Load_Preferences(void);
// Hands the three volume groups to the music system; 1.
int16_t shellext_Set_Prefs_Sound(void);
// The volume of one group: level * 8 - 1 when switch and level are non-zero, else 0.
int32_t shellext_Prefs_Volume(int16_t on, int16_t level);
// Decodes up to 26 bytes over the current record (clamped); the options computer's
// encoder writes them back.
void shellext_Decode_Preferences(const uint8_t* bytes, int32_t size);
void shellext_Encode_Preferences(uint8_t out[VEK_OPT_FILE_SIZE]);
// Writes "foption.cfg" whole (class 3, atomic) and applies f_res to flightResolution;
// false (the old file kept) when the write fails.
bool shellext_Save_Preferences(void);
// Defaults into options_gbl and f_res.
void shellext_Default_Preferences(void);
