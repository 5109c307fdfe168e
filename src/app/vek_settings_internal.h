// The settings window's state as its pages see it (app/vek_settings.cpp owns it;
// app/vek_settings_pages.cpp draws the Game, Video, Audio and Mouse pages and the
// path picker with it). Not for other callers.
#pragma once

#include "app/vek_controller_settings.h"
#include "app/vek_keyboard_settings.h"

#include <cstdint>

struct NimbraUi;
struct NimbraUiFilePicker;
struct VekAppConfig;

struct VekSettingsMenu {
    NimbraUi* ui;            // borrowed from the application's UI record
    VekAppConfig* config;    // borrowed
    uint8_t available;
    uint8_t vek95_present;   // the installations found at start-up
    uint8_t vek98_present;
    uint8_t open;
    uint8_t captures_controller;
    uint8_t captures_keyboard;
    int32_t exit_confirmation;  // "EXIT GAME" is open
    int32_t page;               // VEK_SETTINGS_PAGE_*; kept across openings
    char error[VEK_SETTINGS_ERROR_SIZE];
    NimbraUiFilePicker* picker; // owned
    int32_t picker_target;      // VEK_SETTINGS_PICK_*
    VekControllerSettingsState controller;
    VekKeyboardSettingsState keyboard;
};

VekSettingsMenu* VekSettings_Menu(void);
// The message (the fallback "settings update failed" when empty) becomes the error
// line and is logged in "vek.config".
void VekSettings_ReportError(const char* message);
