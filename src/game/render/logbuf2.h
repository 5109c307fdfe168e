// The flight raster layer's draw buffer. Until the raster layer is built, selecting a
// buffer only records it.
#pragma once

#include <cstdint>

// The pixels the raster layer draws into.
extern uint8_t* buffer_ptr;

// Makes `pixels` the draw buffer.
void logbuf2_selectbuffer(uint8_t* pixels);
