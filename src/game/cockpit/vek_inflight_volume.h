// The flight's volume levels, as the in-flight options set them and the flight's
// sound code reads them.
#pragma once

#include <cstdint>

// Sound-effect, music and speech levels 0..16 used in flight.
extern uint8_t inflight_sound_vol;
extern uint8_t inflight_music_vol;
extern uint8_t inflight_speech_vol;
// The sound level plus the speech level (0..32), and the music level.
extern uint8_t soundvolflag;
extern uint8_t musicvolflag;
