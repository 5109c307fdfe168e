// Flight state the sound code reads: the beam's hold and the pilot record's two bytes
// that choose the mission voice bank. Main thread only.
#pragma once

#include <cstdint>

// The object the beam weapon holds; 0xFFFF none.
extern uint16_t bluetarget;
// From the pilot record when the flight creates it: the combat slot (craft 0-11,
// tour battles from 12) and its mission.
extern uint8_t voice_id_a;
extern uint8_t voice_id_b;
