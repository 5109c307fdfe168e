// What the remaster presentation asks of the application shell above it: the
// presentation layout, the key suppression and the cursor of the input bridge. The
// shell installs one table at start-up (VekLayers_Install, app/vek_layers.h); the
// presentation calls the functions below, never the table, and each is safe without
// one. Main thread only.
#pragma once

#include <cstdint>

struct VekRemasterRect {
    int32_t x, y, width, height;
};

// The presentation layout as the shell keeps it: logical units 1080 high.
struct VekRemasterLayout {
    VekRemasterRect logical;  // 0, 0, logical width, 1080
    VekRemasterRect modern;   // the modern aspect's area, centred
    VekRemasterRect classic;  // the 4:3 area, 1440 x 1080, centred
    int32_t render_width;     // pixels
    int32_t render_height;
    uint32_t generation;      // raised by every render-size or aspect change
};

struct VekRemasterHost {
    // VekPresentation_Layout: copies the layout into `out`; false before the
    // presentation started. Default: false.
    bool (*layout)(VekRemasterLayout* out);
    // VekInput_SuppressKey: withholds the key's presses from the game until it is
    // released. Default: nothing.
    void (*suppress_key)(int32_t scancode);
    // VekInput_UpdateCursor: the game's cursor of this display frame, in classic
    // picture pixels; `shown` while a remastered layer is visible. Default: nothing.
    void (*update_cursor)(bool shown, int32_t x, int32_t y);
};

// Installs a copy of the table; null goes back to the defaults.
void VekRemasterHost_Install(const VekRemasterHost* host);
const VekRemasterHost* VekRemasterHost_Installed(void);

bool VekRemasterHost_Layout(VekRemasterLayout* out);
void VekRemasterHost_SuppressKey(int32_t scancode);
void VekRemasterHost_UpdateCursor(bool shown, int32_t x, int32_t y);
