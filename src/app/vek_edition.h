// The game's two editions, as the configuration, the installations and the run
// profile number them.
#pragma once

#include <cstdint>

enum : int32_t {
    VEK_EDITION_VEK95 = 0,
    VEK_EDITION_VEK98 = 1,
};
