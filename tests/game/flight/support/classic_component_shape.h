// A classic species shape for the flight's component rules, in a memory handle that a
// species names: its z length in the object block and, per component, the type and the
// centre in its 64-byte block (one order-tree entry, no geometry).
#pragma once

#include "ravik/xmem.h"

#include <cstdint>
#include <vector>

struct ClassicComponent {
    int16_t type = 1;
    int16_t centre[3] = {0, 0, 0};
};

// Installs the shape as the species' shape handle and returns the handle.
RavikHandle ClassicShape_Install(uint8_t species, const std::vector<ClassicComponent>& components,
                                 uint16_t zlength = 0);
// Clears the species' shape handle and frees the handle.
void ClassicShape_Remove(uint8_t species, RavikHandle handle);
