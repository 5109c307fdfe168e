// Fades: sixteen records that move a sound parameter to a target over a number of 60 Hz
// ticks of credited engine time, in exact integer steps (truncated step, remainder,
// error accumulator) that reach the target on the last tick. The sound hears the value
// on every sixth tick and on the last one; a volume fade reaching 0 stops the sound.
#pragma once

#include "ozmel/ozmel.h"

struct OzmelFade {
    int32_t active;
    OzmelSoundId sound;
    int32_t param;
    int32_t current;
    int32_t ticks_left;
    int32_t duration;
    int32_t step;       // (target - start) / duration, truncated toward zero
    int32_t remainder;  // |target - start| mod duration
    int32_t error;
    int32_t direction;  // +1 when the target is not below the start, else -1
};
static_assert(sizeof(OzmelFade) == 48, "OzmelFade layout");

enum { OZ_FADE_COUNT = 16, OZ_FADES_SAVE_SIZE = OZ_FADE_COUNT * 48 };

struct OzFadesState {
    OzmelFade fades[OZ_FADE_COUNT];
    int32_t any_active;  // clear: the 60 Hz step skips the table
};

// Logs "FADES module...", stops every fade. 0.
int OzFades_Init(OzmelEngine* engine);
// The same without the log line (also ozmel_stop_all_sounds). 0.
int OzFades_Deinit(OzmelEngine* engine);
// ozmel_fade_param. 0; -5 for a null sound, negative ticks or a parameter that cannot
// fade; -6 when all sixteen are in use; with 0 ticks the immediate change's result.
int OzFades_Param(OzmelEngine* engine, OzmelSoundId sound, int32_t param, int32_t target, int32_t ticks);
// Stops the sound's fades of param, or all of them for -1.
void OzFades_DisableForSound(OzmelEngine* engine, OzmelSoundId sound, int32_t param);
// One 60 Hz tick of every active fade.
void OzFades_Update(OzmelEngine* engine);
// One tick of one fade record: 1 with *value set when the sound should hear a new
// value now, else 0. The fade ends itself on its last tick.
int OzFades_Step(OzmelFade* fade, int32_t* value);
// In-process state images (raw records: never store them in a file).
int OzFades_GetSaveSize(void);
int OzFades_Save(OzmelEngine* engine, void* buffer, int32_t size);  // bytes, or -5
int OzFades_Restore(OzmelEngine* engine, const void* buffer, int32_t size);  // bytes, or -5
