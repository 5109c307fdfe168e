// Builders of the picture and text resources of the classic library, for tests and
// fuzz seeds: DELT images (rows unpacked, packed as given, or packed by a simple
// run encoder), ANIM bodies, FONT and TEXT resources. All little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DeltBuilder {
public:
    DeltBuilder(int16_t x1, int16_t y1, int16_t x2, int16_t y2);
    // An unpacked row.
    DeltBuilder& row(int16_t x, int16_t y, const std::vector<uint8_t>& pixels);
    // A packed row of n pixels with its control data exactly as given.
    DeltBuilder& packed(int16_t x, int16_t y, int n, const std::vector<uint8_t>& control);
    // A packed row encoded from pixels (runs of 3 or more become runs).
    DeltBuilder& packed_auto(int16_t x, int16_t y, const std::vector<uint8_t>& pixels);
    // A picture given as character rows (ClassicFillRows digits; '.' is colour 0 and
    // ' ' is not covered): each covered stretch becomes one row record, packed or not.
    DeltBuilder& picture(const std::vector<std::string>& rows, bool pack);
    // Header, rows and the terminating zero.
    std::vector<uint8_t> build() const;

private:
    std::vector<uint8_t> bytes_;
};

// An ANIM body: frame count, then per frame its size and bytes (empty = no picture).
std::vector<uint8_t> AnimBody(const std::vector<std::vector<uint8_t>>& frames);

// A FONT resource: glyph rows as strings of '#' (ink) and anything else (no ink), at
// most row_width_bits characters.
class FontBuilder {
public:
    FontBuilder(int16_t first, int16_t row_width_bits, int16_t height);
    FontBuilder& glyph(uint8_t width, const std::vector<std::string>& rows);
    FontBuilder& words(int16_t fifth, int16_t sixth);
    std::vector<uint8_t> build() const;

private:
    int16_t first_, row_width_, height_, fifth_ = 0, sixth_ = 0;
    std::vector<uint8_t> widths_;
    std::vector<uint8_t> glyphs_;
};

// A TEXT resource: paragraphs of lines.
std::vector<uint8_t> TextResource(const std::vector<std::vector<std::string>>& paragraphs);
