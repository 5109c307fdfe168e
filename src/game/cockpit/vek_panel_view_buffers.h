// The panel view buffers: one heap buffer per pilot view (0-27) holding that view's
// panel picture, mask and palette as read in advance at mission start; owned by this
// table from registration until they are freed together. Main thread only.
#pragma once

#include <cstdint>

enum : int32_t { VEK_PANEL_VIEWS = 28 };

// Takes ownership of the malloc'd buffer read for `view` (a buffer registered earlier
// for the view is freed). A view of 28 or more is not registered and the caller keeps
// its buffer.
void VekPanelViewBuffers_Set(uint16_t view, void* buffer);
// Frees every buffer and clears the table; the panel forgets the cockpit it loaded
// (panel_Reset: panelsloadedflag and panelflag 0, no view on screen), as the
// flight's memory it lives in is released.
void VekPanelViewBuffers_FreeAll(void);
