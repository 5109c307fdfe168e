// The window icon: a 64 x 64 BMP image (32-bit, with an alpha channel) built into the
// program.
#pragma once

#include <cstddef>
#include <cstdint>

enum { VEK_APP_ICON_SIZE = 16506 };

// The image's bytes (VEK_APP_ICON_SIZE of them), built on first use.
const uint8_t* VekAppIcon_Bytes(void);
