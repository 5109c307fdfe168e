/*
 * Encodes test images as byte streams and joins finished images into one container. The chained
 * methods append run codes to a shared list, so call order is stream order. Offsets are worked out
 * only in build, which leaves the list unchanged and can be called again after more runs are
 * added.
 */
#include "game/render/support/image_builder.h"

#include <cstddef>

namespace {

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; i++) v[at + i] = (uint8_t)(x >> (8 * i));
}
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x)
{
    v[at] = (uint8_t)x;
    v[at + 1] = (uint8_t)(x >> 8);
}

}  // namespace

ImageBuilder::ImageBuilder(int bits, int16_t frame_x, int16_t frame_y) : bits_(bits), fx_(frame_x), fy_(frame_y) {}

ImageBuilder& ImageBuilder::packed(int count, int colour)
{
    // The count sits in the low bits as count - 1: with bits_ 2, count 3 and colour 5 this gives 5
    // << 2 | 2 = 22.
    runs_.push_back((uint8_t)((colour << bits_) | (count - 1)));
    return *this;
}
ImageBuilder& ImageBuilder::base(uint8_t colour)
{
    runs_.insert(runs_.end(), {251, colour, 0});
    return *this;
}
ImageBuilder& ImageBuilder::gap(int count)
{
    runs_.insert(runs_.end(), {252, (uint8_t)(count - 1)});
    return *this;
}
ImageBuilder& ImageBuilder::literal(int count, uint8_t colour)
{
    runs_.insert(runs_.end(), {253, (uint8_t)(count - 1), colour});
    return *this;
}
ImageBuilder& ImageBuilder::code(uint8_t byte)
{
    runs_.push_back(byte);
    return *this;
}
ImageBuilder& ImageBuilder::row()
{
    runs_.push_back(254);
    return *this;
}
ImageBuilder& ImageBuilder::solid(int count, uint8_t colour)
{
    // Splits at 256, the most a one-byte count - 1 can hold: 600 becomes runs of 256, 256 and 88.
    while (count > 0) {
        int n = count > 256 ? 256 : count;
        literal(n, colour);
        count -= n;
    }
    return row();
}
ImageBuilder& ImageBuilder::colours(const std::vector<uint16_t>& table, bool wide)
{
    colours_ = table;
    wide_ = wide;
    return *this;
}

std::vector<uint8_t> ImageBuilder::build(uint16_t width, uint16_t height) const
{
    // The extra byte holds the 255 terminator: ten run bytes fill 64 to 73, 255 goes at 74 and the
    // table starts at 75.
    const size_t frame = 48, runs = frame + 16, table = runs + runs_.size() + 1;
    std::vector<uint8_t> v(table + colours_.size() * (wide_ ? 2 : 1), 0);
    put32(v, 8, (uint32_t)frame);
    put32(v, 12, (uint32_t)table);
    put16(v, 16, width);
    put16(v, 20, height);
    put32(v, 32, (uint32_t)bits_);
    put32(v, 40, (uint32_t)colours_.size());
    put16(v, frame, (uint16_t)fx_);
    put16(v, frame + 4, (uint16_t)fy_);
    for (size_t i = 0; i < runs_.size(); i++) v[runs + i] = runs_[i];
    v[runs + runs_.size()] = 255;
    for (size_t i = 0; i < colours_.size(); i++) {
        if (wide_) put16(v, table + 2 * i, colours_[i]);
        else v[table + i] = (uint8_t)colours_[i];
    }
    return v;
}

std::vector<uint8_t> BitmapContainer(const std::vector<std::vector<uint8_t>>& frames)
{
    const size_t table = 24;
    std::vector<uint8_t> v(table + 4 * frames.size(), 0);
    put32(v, 16, (uint32_t)table);
    for (size_t f = 0; f < frames.size(); f++) {
        // Must precede the insert, while the size is still this frame's start: frames of 100 and
        // 50 bytes get offsets 32 and 132.
        put32(v, table + 4 * f, (uint32_t)v.size());
        v.insert(v.end(), frames[f].begin(), frames[f].end());
    }
    return v;
}
