/*
 * Scales a turn rate by the stick input, in a signed or an unsigned form chosen by one switch.
 */
#include "game/flight/vek_axis_input_hook.h"

namespace {

bool s_enabled = true;

} // namespace

bool VekAxisInputHook_Enabled(void) { return s_enabled; }

void VekAxisInputHook_SetEnabled(bool enabled) { s_enabled = enabled; }

int32_t VekAxisInputHook_Scale(uint16_t rate, int16_t input)
{
    // Rate 1000 with input -1 gives 0 here and 1999 below.
    if (s_enabled) return (int32_t)rate * (int32_t)input / 32768;
    return (int32_t)(((uint32_t)rate * (uint32_t)(uint16_t)input) >> 15);
}
