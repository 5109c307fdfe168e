/*
 * Makes one fuzz input from a target's bytes, either passing them through or using them as patches
 * to a valid model.
 */
#include "assets/support/fuzz_input.h"

std::vector<uint8_t> VekFuzz_ModelInput(const std::vector<uint8_t>& valid, const uint8_t* data, size_t size)
{
    if (size == 0 || !(data[0] & 1) || valid.empty()) return std::vector<uint8_t>(data, data + size);
    std::vector<uint8_t> input = valid;
    // Bytes 01 01 02 FF on a 200-byte model set byte 258 % 200 = 58 to FF; one or two leftover
    // bytes are ignored.
    for (size_t i = 1; i + 2 < size; i += 3) {
        const size_t at = ((size_t)data[i] << 8 | data[i + 1]) % input.size();
        input[at] = data[i + 2];
    }
    return input;
}
