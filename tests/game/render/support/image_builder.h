// Builder of run-length coded billboard images and of the bitmap containers (species
// memory) that hold them, for the rotated-image and billboard tests and the probe.
#pragma once

#include <cstdint>
#include <vector>

class ImageBuilder {
public:
    // Count bits b of the packed codes; the frame header's anchor offsets.
    explicit ImageBuilder(int bits = 0, int16_t frame_x = 0, int16_t frame_y = 0);
    ImageBuilder& packed(int count, int colour);        // count 1..2^b, colour (code >> b)
    ImageBuilder& base(uint8_t colour);                 // 251
    ImageBuilder& gap(int count);                       // 252: 1-256 pixels
    ImageBuilder& literal(int count, uint8_t colour);   // 253: 1-256 pixels
    ImageBuilder& code(uint8_t byte);                   // any byte as it stands
    ImageBuilder& row();                                // 254
    // A row of `count` pixels of one colour (253 runs), ended.
    ImageBuilder& solid(int count, uint8_t colour);
    // Colour table entries (8-bit palette indexes, or 16-bit pixels when wide).
    ImageBuilder& colours(const std::vector<uint16_t>& table, bool wide = false);
    // The image: header, frame header, runs ended with 255, colour table; width and
    // height as given (the drawer reads the rows themselves).
    std::vector<uint8_t> build(uint16_t width, uint16_t height) const;

private:
    int bits_;
    int16_t fx_, fy_;
    std::vector<uint8_t> runs_;
    std::vector<uint16_t> colours_;
    bool wide_ = false;
};

// A bitmap container: u32 at 16 the frame table offset, frame f's image offset at entry f.
std::vector<uint8_t> BitmapContainer(const std::vector<std::vector<uint8_t>>& frames);
