// What the Keyboard and Controller settings pages change outside themselves: the
// user configuration and the two input mappings. The pages call only these slots, so
// the window's edits reach the configuration and the mappings at the moments the
// pages choose (commit, draft applied) and nowhere else. The application's own
// functions are installed unless another table is; every slot is required and is
// called on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct VekAppConfig;
struct VekControllerOptions;
struct VekKeyboardBindings;

struct VekSettingsInputHost {
    // Writes the whole list as the user's keyboard section and re-reads the
    // configuration; false with the configuration's one-line reason, nothing changed.
    bool (*set_keyboard)(VekAppConfig* config, const VekKeyboardBindings* bindings, char* message, size_t size);
    // Removes the user's keyboard section, so the shipped bindings apply; as above.
    bool (*restore_keyboard)(VekAppConfig* config, char* message, size_t size);
    // Writes the whole controller option set as the user's controller section; as above.
    bool (*set_controller)(VekAppConfig* config, const VekControllerOptions* options, char* message, size_t size);
    // Makes a list the keyboard mapping's bindings; held keyboard actions are released.
    void (*install_keyboard)(const VekKeyboardBindings* bindings);
    // Installs an option set into the (suspended) controller mapping; false when the
    // mapping refuses it (then nothing changed).
    bool (*install_controller)(const VekControllerOptions* options);
    // The device instance the installed model of that GUID reads its axes from; for
    // display only.
    uint32_t (*analog_instance)(const char* guid);
};

// Installs a table (copied); null puts the application's own functions back.
void VekSettingsInputHost_Install(const VekSettingsInputHost* host);
// The table in use; never null.
const VekSettingsInputHost* VekSettingsInputHost_Get(void);
