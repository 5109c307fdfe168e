// Builder of Creative Voice data: the 26-byte file header (version 1.10) and a chain of
// blocks, each a type byte and a 24-bit little-endian length.
#pragma once

#include <cstdint>
#include <vector>

class VocBuilder {
public:
    VocBuilder();
    // Type 1: time constant, packing 0, then the samples.
    VocBuilder& sound(uint8_t time_constant, const std::vector<uint8_t>& samples);
    VocBuilder& marker(uint16_t value);        // type 4
    VocBuilder& repeat_start(uint16_t count);  // type 6
    VocBuilder& repeat_end();                  // type 7
    VocBuilder& terminator();                  // type 0
    // Any block: type, a declared 24-bit length and the bytes that follow.
    VocBuilder& block(uint8_t type, uint32_t declared_length, const std::vector<uint8_t>& bytes);
    VocBuilder& raw(const std::vector<uint8_t>& bytes);
    // Changes a header field (little-endian 16 bits at offset 20 size, 22 version).
    VocBuilder& header_word(int offset, uint16_t value);
    const std::vector<uint8_t>& build() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};
