#include "app/vek_controller_mapping.h"

#include "app/vek_input.h"
#include "app/vek_keyboard_mapping.h"

void VekControllerMapping_Update(const NimbraInputSnapshot* snapshot)
{
    (void)snapshot;
    VekInputMapping mapping;
    for (VekInputAxisEntry& e : mapping.axes) e = VekInputAxisEntry{VEK_INPUT_AXIS_NONE, 0, 0.0f};
    VekInput_ResetThrottle();
    VekInput_SetMapping(&mapping);
}

bool VekControllerMapping_Present(void) { return false; }

void VekControllerMapping_Read(int16_t* axes, int32_t count, uint16_t* buttons)
{
    for (int32_t i = 0; axes && i < count; ++i) axes[i] = 0;
    const uint16_t word = VekKeyboardMapping_ReadButtons();
    if (buttons) *buttons = word;
}

bool VekControllerMapping_ThrottleSample(uint16_t* position, uint32_t* generation)
{
    if (position) *position = 0;
    if (generation) *generation = 0;
    return false;
}
