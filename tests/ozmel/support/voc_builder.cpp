/*
 * Builds Creative Voice data by appending to one byte buffer: the constructor writes the file
 * header, and the block methods add to it in call order. Nothing is validated or ended
 * automatically, so tests can make malformed files and must add the terminator themselves.
 */
#include "ozmel/support/voc_builder.h"


VocBuilder::VocBuilder()
{
    const char* magic = "Creative Voice File\x1A";
    bytes_.assign(magic, magic + 20);
    uint16_t version = 0x010A;
    // The header's check word is derived from the version: ~0x010A + 0x1234 gives 0x1129 in 16
    // bits.
    uint16_t check = (uint16_t)(~version + 0x1234);
    for (uint16_t w : {(uint16_t)26, version, check}) {
        bytes_.push_back((uint8_t)w);
        bytes_.push_back((uint8_t)(w >> 8));
    }
}

VocBuilder& VocBuilder::block(uint8_t type, uint32_t length, const std::vector<uint8_t>& bytes)
{
    bytes_.push_back(type);
    // The low 24 bits of length are written without comparing them to bytes, so a block can claim
    // more or less than it holds.
    bytes_.push_back((uint8_t)length);
    bytes_.push_back((uint8_t)(length >> 8));
    bytes_.push_back((uint8_t)(length >> 16));
    return raw(bytes);
}

VocBuilder& VocBuilder::sound(uint8_t time_constant, const std::vector<uint8_t>& samples)
{
    std::vector<uint8_t> body = {time_constant, 0};
    body.insert(body.end(), samples.begin(), samples.end());
    return block(1, (uint32_t)body.size(), body);
}

VocBuilder& VocBuilder::marker(uint16_t value)
{
    return block(4, 2, {(uint8_t)value, (uint8_t)(value >> 8)});
}

VocBuilder& VocBuilder::repeat_start(uint16_t count)
{
    return block(6, 2, {(uint8_t)count, (uint8_t)(count >> 8)});
}

VocBuilder& VocBuilder::repeat_end()
{
    return block(7, 0, {});
}

VocBuilder& VocBuilder::terminator()
{
    // A terminator is a lone type byte with no length field.
    bytes_.push_back(0);
    return *this;
}

VocBuilder& VocBuilder::raw(const std::vector<uint8_t>& bytes)
{
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

VocBuilder& VocBuilder::header_word(int offset, uint16_t value)
{
    // Overwrites in place and leaves the check word alone, so changing the version by itself makes
    // the two disagree.
    bytes_[offset] = (uint8_t)value;
    bytes_[offset + 1] = (uint8_t)(value >> 8);
    return *this;
}
