// The craft's system bits: one bit per system in the craft record's installed-systems
// word (`fittedsystems`) and working-systems word (`systems`), as the flight, the
// cockpit and the remastered cockpit read them. A system is usable while its bit is
// set in both; damage clears the working bit and a repair sets it again.
#pragma once

#include <cstdint>

enum : uint16_t {
    VEK_SYSTEM_SHIELDS = 0x0001,
    VEK_SYSTEM_EJECTION = 0x0002,
    VEK_SYSTEM_TARGETING = 0x0004,
    VEK_SYSTEM_WARHEADS = 0x0008,  // the secondary weapon
    VEK_SYSTEM_LASERS = 0x0010,    // the primary weapon
    VEK_SYSTEM_CONTROLS = 0x0020,
    // The system of repair position 4; no code tests it by name.
    VEK_SYSTEM_REPAIR_4 = 0x0040,
    VEK_SYSTEM_HYPERDRIVE = 0x0080,
    VEK_SYSTEM_BEAM = 0x0100,
    // The system of repair position 9; no code tests it by name.
    VEK_SYSTEM_REPAIR_9 = 0x0200,
};
