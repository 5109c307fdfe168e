// The input of the model-build fuzz targets: the raw bytes, or (first byte odd) a valid
// model with bytes changed here and there, so that mutations reach the builds' deeper
// checks as well as the parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Raw: the bytes as they are. Patched: `valid` with each following triple (offset high,
// offset low, value) writing value at offset modulo the size.
std::vector<uint8_t> VekFuzz_ModelInput(const std::vector<uint8_t>& valid, const uint8_t* data, size_t size);
