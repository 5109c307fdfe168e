// A stand-in for what the input settings pages change outside themselves: it counts
// the calls, keeps what it was given, writes a configuration record's live bindings
// the way the configuration would (a set list, the shipped list on restore, the
// controller options) and refuses with a given message when told to. Installed for
// the fixture's lifetime; the application's functions are put back on destruction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/vek_controller_mapping.h"
#include "app/vek_keyboard_mapping.h"

class VekTestSettingsHost {
public:
    VekTestSettingsHost();
    ~VekTestSettingsHost();
    VekTestSettingsHost(const VekTestSettingsHost&) = delete;
    VekTestSettingsHost& operator=(const VekTestSettingsHost&) = delete;

    int set_keyboard = 0;
    int restore_keyboard = 0;
    int set_controller = 0;
    int install_keyboard = 0;
    int install_controller = 0;
    std::unique_ptr<VekKeyboardBindings> written_keyboard;     // the last list set
    std::unique_ptr<VekKeyboardBindings> installed_keyboard;   // the last list installed
    std::unique_ptr<VekControllerOptions> installed_controller; // the last options installed
    std::string refuse;  // not empty: the three configuration slots fail with it
    uint32_t analog = 0; // what analog_instance answers
};
