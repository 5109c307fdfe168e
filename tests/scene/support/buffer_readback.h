// Reads a GPU storage buffer back for tests: a compute pass copies its u32 words
// into an RGBA8 storage texture (one texel per word), which is read back and
// reassembled. The buffer must be usable as compute read storage. Needs the render
// backend (tests/platform/support/gpu_env.h).
#pragma once

#include <cstdint>
#include <vector>

struct NimbraBuffer;

// The first `count` words of the buffer (empty on failure).
std::vector<uint32_t> VekTest_ReadBufferWords(NimbraBuffer* buffer, uint32_t count);
