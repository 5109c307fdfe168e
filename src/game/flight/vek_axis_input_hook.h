// How the flight scales its turn rates by the stick input. The classic arithmetic
// multiplied the rate by the input taken as an unsigned 16-bit value, so a small
// negative deflection became a large positive turn; the fixed form multiplies signed
// values. Start-up chooses the form from the configuration. Main thread only.
#pragma once

#include <cstdint>

// Initially true (the fixed form).
bool VekAxisInputHook_Enabled(void);
void VekAxisInputHook_SetEnabled(bool enabled);
// Enabled: rate x input / 32768, truncated toward zero. Disabled: rate x (input as an
// unsigned 16-bit value) >> 15.
int32_t VekAxisInputHook_Scale(uint16_t rate, int16_t input);
