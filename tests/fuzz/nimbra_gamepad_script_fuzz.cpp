// Any bytes either parse into steps whose frames never go back and whose controls
// and values the pad has, or are refused with a line number and nothing kept.
#include "platform/nimbra_gamepad_script.h"

#include "platform/nimbra_controller.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static NimbraGamepadScript script;
    char error[160];
    if (!NimbraGamepadScript_Parse((const char*)data, size, &script, error, sizeof(error))) {
        if (script.count != 0 || strncmp(error, "line ", 5) != 0) abort();
        return 0;
    }
    if (script.count > NIMBRA_GAMEPAD_SCRIPT_MAX_STEPS) abort();
    uint32_t last = 0;
    for (uint32_t i = 0; i < script.count; ++i) {
        const NimbraGamepadScriptStep& s = script.steps[i];
        if (s.frame < last || s.frame > NIMBRA_GAMEPAD_SCRIPT_MAX_FRAME) abort();
        last = s.frame;
        switch (s.action) {
        case NIMBRA_GAMEPAD_SCRIPT_PRESS:
        case NIMBRA_GAMEPAD_SCRIPT_RELEASE:
            if (s.control < 0 || s.control > NIMBRA_GAMEPAD_DPAD_RIGHT || s.value != 0) abort();
            break;
        case NIMBRA_GAMEPAD_SCRIPT_AXIS:
            if (s.control < 0 || s.control >= NIMBRA_GAMEPAD_AXIS_COUNT || s.value < -32768 || s.value > 32767) abort();
            break;
        default:
            abort();
        }
    }
    return 0;
}
