// Operations of library modules that are not written yet but are already called by
// the modules below them. Each has a do-nothing stand-in in
// ravik_forward_placeholders.cpp; the owning module's header declares the same
// function when it arrives, and its entry here and there is deleted.
#pragma once

#include <cstdint>

// Surface sets (xsurface): the effective palette, the last colours sent to the host.
void xsurface_Reset_Effective_Palette(void);
void xsurface_Set_Effective_Palette(const uint8_t* triples, int first, int count);

// Polled input (xio): the fast poll of mouse, joystick and cursor service.
void xio_Poll_Fast_Input(void);

// Software cursor (xcursor): select the pointer (0), wait (1) or blank image.
void xcursor_Set_Cursor(int16_t id);
