// Sets the polled input of one frame directly (pointer, buttons held, buttons released
// since the previous frame, the frame key not yet taken), as the frame poll would leave
// it, so that input dispatch can be driven frame by frame.
#pragma once

#include <cstdint>

// Buttons: bit 0 left, bit 1 right.
void InputFrameSet(int16_t x, int16_t y, int16_t down, int16_t released = 0, uint16_t key = 0);
void InputFrameReset(void);
// The frame key was taken (xio_Get_Key) since the last InputFrameSet.
bool InputFrameKeyTaken(void);

// A screen palette of 64 greys (entry i = grey i, the rest black) pushed to video, and
// the interface remap rebuilt from it, so that the style's colours differ.
void InputTestGreyPalette(void);
