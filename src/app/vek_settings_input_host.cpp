/*
 * Holds the input pages' function table; an install overwrites the shared copy, so pointers
 * already fetched see the new slots.
 */
#include "app/vek_settings_input_host.h"

#include "app/vek_config_setters.h"
#include "app/vek_controller_mapping.h"
#include "app/vek_keyboard_mapping.h"

namespace {

// Positional like the struct's fields: a new slot needs its entry at the same place.
const VekSettingsInputHost kApplication = {
    VekAppConfig_SetKeyboard,     VekAppConfig_RestoreKeyboard,   VekAppConfig_SetController,
    VekKeyboardMapping_Install,   VekControllerMapping_SetOptions, VekControllerMapping_AnalogInstance,
};

VekSettingsInputHost s_host = kApplication;

} // namespace

void VekSettingsInputHost_Install(const VekSettingsInputHost* host) { s_host = host ? *host : kApplication; }

const VekSettingsInputHost* VekSettingsInputHost_Get(void) { return &s_host; }
