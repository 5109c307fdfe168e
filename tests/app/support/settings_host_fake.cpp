/*
 * Routes the input settings host's calls into the one live fixture. The slots take no context
 * argument, so they reach it through a file-level pointer, which the constructor sets before
 * installing the table and the destructor clears only after removing it. The configuration slots
 * may refuse; the install slots have no such path.
 */
#include "app/support/settings_host_fake.h"

#include <cstdio>

#include "app/vek_app_config.h"
#include "app/vek_settings_input_host.h"

namespace {

VekTestSettingsHost* s_fake;

bool refused(char* message, size_t size)
{
    // An empty text means accept. On refusal the callers return before copying, so the
    // configuration and the kept lists stay as they were.
    if (s_fake->refuse.empty()) return false;
    if (message && size > 0) std::snprintf(message, size, "%s", s_fake->refuse.c_str());
    return true;
}

bool fake_set_keyboard(VekAppConfig* config, const VekKeyboardBindings* bindings, char* message, size_t size)
{
    // Counted before the refusal is checked, so a refused attempt still shows in the count.
    s_fake->set_keyboard += 1;
    if (refused(message, size)) return false;
    *s_fake->written_keyboard = *bindings;
    config->live.keyboard = *bindings;
    return true;
}

bool fake_restore_keyboard(VekAppConfig* config, char* message, size_t size)
{
    s_fake->restore_keyboard += 1;
    if (refused(message, size)) return false;
    // Copies the record's own shipped list; written_keyboard keeps whatever was last set.
    config->live.keyboard = config->shipped.keyboard;
    return true;
}

bool fake_set_controller(VekAppConfig* config, const VekControllerOptions* options, char* message, size_t size)
{
    s_fake->set_controller += 1;
    if (refused(message, size)) return false;
    config->live.controllers = *options;
    return true;
}

void fake_install_keyboard(const VekKeyboardBindings* bindings)
{
    s_fake->install_keyboard += 1;
    *s_fake->installed_keyboard = *bindings;
}

bool fake_install_controller(const VekControllerOptions* options)
{
    s_fake->install_controller += 1;
    *s_fake->installed_controller = *options;
    return true;
}

uint32_t fake_analog_instance(const char*) { return s_fake->analog; }

} // namespace

VekTestSettingsHost::VekTestSettingsHost()
    : written_keyboard(new VekKeyboardBindings{}), installed_keyboard(new VekKeyboardBindings{}),
      installed_controller(new VekControllerOptions{})
{
    s_fake = this;
    const VekSettingsInputHost host = {fake_set_keyboard,     fake_restore_keyboard,   fake_set_controller,
                                       fake_install_keyboard, fake_install_controller, fake_analog_instance};
    VekSettingsInputHost_Install(&host);
}

VekTestSettingsHost::~VekTestSettingsHost()
{
    VekSettingsInputHost_Install(nullptr);
    s_fake = nullptr;
}
