/*
 * Starting volume levels for flight; soundvolflag begins at 16 + 16 = 32.
 */
#include "game/cockpit/vek_inflight_volume.h"

uint8_t inflight_sound_vol = 16;
uint8_t inflight_music_vol = 16;
uint8_t inflight_speech_vol = 16;
uint8_t soundvolflag = 32;
uint8_t musicvolflag = 16;
