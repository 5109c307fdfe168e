// The application's UI record: the immediate-mode UI context with the application's
// theme, and the UI font loaded from the shipped resources. Used by the first-launch
// dialog and the settings window; it lives for the whole run. Main thread only.
#pragma once

#include "scene/font_atlas.h"

#include <cstddef>

struct NimbraUi;

struct VekUi {
    NimbraUi* context;
    NimbraFontAtlas font;
};

// Loads "<font path>.fnt" and ".png" from the resources root (root 3 of the
// platform's file system), uploads the page and creates the context with the
// application's theme. False with a reason; nothing stays allocated.
bool VekUi_Init(VekUi* ui, const char* font_path, char* reason, size_t size);
// The default theme with the application's colours, and the UI font as both the
// regular and the title font. Null is ignored.
void VekUi_ApplyVekTheme(VekUi* ui);
// Destroys the context, releases the font and zeroes the record; null is accepted.
void VekUi_Shutdown(VekUi* ui);
// The context, or null.
NimbraUi* VekUi_Context(VekUi* ui);
