// Link-time stand-ins for operations of modules that come later. Each entry names the
// module that replaces it; that module deletes the entry (here and in the header).
#include "ravik/ravik_forward_placeholders.h"

// Replaced by the surface-set module (xsurface).
void xsurface_Reset_Effective_Palette(void) {}

// Replaced by the surface-set module (xsurface).
void xsurface_Set_Effective_Palette(const uint8_t* triples, int first, int count)
{
    (void)triples;
    (void)first;
    (void)count;
}

// Replaced by the polled-input module (xio).
void xio_Poll_Fast_Input(void) {}

// Replaced by the software-cursor module (xcursor).
void xcursor_Set_Cursor(int16_t id) { (void)id; }
