#include "ui/vek_settings.h"

// The settings window has no pages yet: it is never available to the player, so the
// game is never held behind an empty window. Its open state is kept for the callers.
namespace {
bool s_available;
bool s_open;
bool s_captures_keyboard;
bool s_captures_controller;
} // namespace

bool VekSettings_Init(VekUi* ui, VekAppConfig* config, bool vek95_present, bool vek98_present, char* reason,
                      size_t size)
{
    (void)ui;
    (void)config;
    (void)vek95_present;
    (void)vek98_present;
    if (reason && size > 0) reason[0] = '\0';
    s_open = false;
    return true;
}

void VekSettings_Shutdown(void)
{
    s_open = false;
    s_available = false;
    s_captures_keyboard = false;
    s_captures_controller = false;
}

bool VekSettings_Flush(char* reason, size_t size)
{
    if (reason && size > 0) reason[0] = '\0';
    return true;
}

bool VekSettings_Available(void) { return s_available; }

bool VekSettings_Open(void) { return s_open; }

bool VekSettings_CapturesKeyboard(void) { return s_open && s_captures_keyboard; }

bool VekSettings_CapturesController(void) { return s_open && s_captures_controller; }

void VekSettings_Show(void)
{
    if (s_available) s_open = true;
}

void VekSettings_Toggle(void)
{
    if (s_open) {
        s_open = false;
    } else if (s_available) {
        s_open = true;
    }
}

void VekSettings_Frame(const NimbraInputSnapshot* input, float elapsed_seconds)
{
    (void)input;
    (void)elapsed_seconds;
}

void VekSettings_SetAvailableForTest(bool available)
{
    s_available = available;
    if (!available) s_open = false;
}

void VekSettings_SetCapturesForTest(bool keyboard, bool controller)
{
    s_captures_keyboard = keyboard;
    s_captures_controller = controller;
}
