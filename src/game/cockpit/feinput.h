// The flight's keyboard. Until the flight input devices are built, a poll reads only
// the key queue.
#pragma once

#include <cstdint>

// The key of the last poll and the key of this frame, as flight key codes: printable
// keys as their character, arrows 1 left, 2 right, 3 up, 4 down, any other extended key
// 128 plus its scan code; 0 for none.
extern uint16_t keypress;
extern uint16_t inputkey;

// The next key of the key queue, 0 when none.
int32_t FlightInput_GetChar(void);
// One poll: the next queued key as a flight key code (also left in `keypress`), 0 when
// the queue is empty.
uint16_t feinput_getrawinput(void);
// Opens the flight's input devices (keyboard, mouse, joystick) for a flight.
void feinput_setupinputdevices(void);
