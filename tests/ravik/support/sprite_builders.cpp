/*
 * Turns small drawings written as strings or pixel lists into the binary resources that the
 * classic library loads. DeltBuilder appends row records behind its bounds, with picture()
 * splitting character rows into stretches for row() or packed_auto(); its result can serve as one
 * frame of AnimBody. FontBuilder collects widths and glyph bits separately, because build() writes
 * all widths before the glyphs. TextResource needs no state and writes its paragraphs in one go.
 */
#include "ravik/support/sprite_builders.h"

#include "ravik/support/rxa_builder.h"

namespace {

// '7' gives 7 and 'c' gives 12; a character outside the three ranges gives 255, which stands out
// in a dump.
uint8_t pixel_value(char ch)
{
    if (ch == '.')
        return 0;
    if (ch >= '0' && ch <= '9')
        return uint8_t(ch - '0');
    if (ch >= 'a' && ch <= 'z')
        return uint8_t(ch - 'a' + 10);
    return 255;
}

} // namespace

DeltBuilder::DeltBuilder(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    RxaPutLe16(bytes_, uint16_t(x1));
    RxaPutLe16(bytes_, uint16_t(y1));
    RxaPutLe16(bytes_, uint16_t(x2));
    RxaPutLe16(bytes_, uint16_t(y2));
}

DeltBuilder& DeltBuilder::row(int16_t x, int16_t y, const std::vector<uint8_t>& pixels)
{
    // The low bit is 0 for an unpacked row, so 5 pixels give 10. An empty row would give 0, the
    // word that ends the image, so `pixels` must not be empty.
    RxaPutLe16(bytes_, uint16_t(pixels.size() << 1));
    RxaPutLe16(bytes_, uint16_t(x));
    RxaPutLe16(bytes_, uint16_t(y));
    bytes_.insert(bytes_.end(), pixels.begin(), pixels.end());
    return *this;
}

DeltBuilder& DeltBuilder::packed(int16_t x, int16_t y, int n, const std::vector<uint8_t>& control)
{
    // The low bit marks a packed row, so 5 pixels give 11. n counts the pixels after unpacking,
    // not the control bytes.
    RxaPutLe16(bytes_, uint16_t((n << 1) | 1));
    RxaPutLe16(bytes_, uint16_t(x));
    RxaPutLe16(bytes_, uint16_t(y));
    bytes_.insert(bytes_.end(), control.begin(), control.end());
    return *this;
}

DeltBuilder& DeltBuilder::packed_auto(int16_t x, int16_t y, const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> control;
    size_t i = 0;
    while (i < pixels.size()) {
        size_t run = 1;
        // A run stops at 127, because its length shares one byte with the flag bit: (127 << 1) | 1
        // is 255.
        while (i + run < pixels.size() && pixels[i + run] == pixels[i] && run < 127)
            run++;
        if (run >= 3) {
            // A run is its length with the low bit set and then one pixel: four 7s become the
            // bytes 9, 7.
            control.push_back(uint8_t((run << 1) | 1));
            control.push_back(pixels[i]);
            i += run;
            continue;
        }
        size_t lit = 0;
        // Collects literal pixels up to the next run of three or to 127. Pixels 1 1 2 2 2 become
        // 4, 1, 1 (two literals) and then 7, 2 (a run of three).
        while (i + lit < pixels.size() && lit < 127) {
            size_t r = 1;
            while (i + lit + r < pixels.size() && pixels[i + lit + r] == pixels[i + lit] && r < 3)
                r++;
            // Never true for the first pixel, whose run was found to be shorter than three above,
            // so `lit` is at least 1 and the outer loop moves on.
            if (r >= 3)
                break;
            lit++;
        }
        control.push_back(uint8_t(lit << 1));
        control.insert(control.end(), pixels.begin() + long(i), pixels.begin() + long(i + lit));
        i += lit;
    }
    return packed(x, y, int(pixels.size()), control);
}

DeltBuilder& DeltBuilder::picture(const std::vector<std::string>& rows, bool pack)
{
    for (size_t r = 0; r < rows.size(); r++) {
        const std::string& s = rows[r];
        size_t c = 0;
        while (c < s.size()) {
            // A gap writes nothing and ends the stretch: "1 22" becomes one record at x 0 and
            // another at x 2.
            if (s[c] == ' ') {
                c++;
                continue;
            }
            // Column and row index are used directly as x and y; the bounds given to the
            // constructor are not added.
            size_t start = c;
            std::vector<uint8_t> px;
            while (c < s.size() && s[c] != ' ')
                px.push_back(pixel_value(s[c++]));
            if (pack)
                packed_auto(int16_t(start), int16_t(r), px);
            else
                row(int16_t(start), int16_t(r), px);
        }
    }
    return *this;
}

std::vector<uint8_t> DeltBuilder::build() const
{
    // The zero goes on a copy, so more rows can be added after a build.
    std::vector<uint8_t> out = bytes_;
    RxaPutLe16(out, 0);
    return out;
}

std::vector<uint8_t> AnimBody(const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<uint8_t> out;
    RxaPutLe16(out, uint16_t(frames.size()));
    for (const auto& f : frames) {
        // An empty frame is just a size of 0.
        RxaPutLe32(out, uint32_t(f.size()));
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

FontBuilder::FontBuilder(int16_t first, int16_t row_width_bits, int16_t height)
    : first_(first), row_width_(row_width_bits), height_(height)
{
}

FontBuilder& FontBuilder::glyph(uint8_t width, const std::vector<std::string>& rows)
{
    widths_.push_back(width);
    // Whole bytes only, so the row width should be a multiple of 8.
    int bytes = row_width_ / 8;
    for (int r = 0; r < height_; r++) {
        // Missing rows are blank, and rows beyond the height are ignored.
        std::string s = r < int(rows.size()) ? rows[size_t(r)] : std::string();
        for (int b = 0; b < bytes; b++) {
            uint8_t v = 0;
            for (int bit = 0; bit < 8; bit++) {
                size_t col = size_t(b * 8 + bit);
                // The leftmost column is the highest bit: "#.#" gives 0xA0.
                if (col < s.size() && s[col] == '#')
                    v |= uint8_t(0x80 >> bit);
            }
            glyphs_.push_back(v);
        }
    }
    return *this;
}

FontBuilder& FontBuilder::words(int16_t fifth, int16_t sixth)
{
    fifth_ = fifth;
    sixth_ = sixth;
    return *this;
}

std::vector<uint8_t> FontBuilder::build() const
{
    std::vector<uint8_t> out;
    RxaPutLe16(out, uint16_t(first_));
    // The count comes from the glyph() calls, so glyphs must be added in character order from
    // first_.
    RxaPutLe16(out, uint16_t(widths_.size()));
    RxaPutLe16(out, uint16_t(row_width_));
    RxaPutLe16(out, uint16_t(height_));
    RxaPutLe16(out, uint16_t(fifth_));
    RxaPutLe16(out, uint16_t(sixth_));
    out.insert(out.end(), widths_.begin(), widths_.end());
    out.insert(out.end(), glyphs_.begin(), glyphs_.end());
    return out;
}

std::vector<uint8_t> TextResource(const std::vector<std::vector<std::string>>& paragraphs)
{
    std::vector<uint8_t> out;
    RxaPutLe16(out, uint16_t(paragraphs.size()));
    for (const auto& p : paragraphs) {
        std::vector<uint8_t> body;
        for (const auto& line : p) {
            body.insert(body.end(), line.begin(), line.end());
            body.push_back(0);
        }
        // A second zero after the last line ends the paragraph: the single line "ab" has a size of
        // 4.
        body.push_back(0);
        RxaPutLe16(out, uint16_t(body.size()));
        out.insert(out.end(), body.begin(), body.end());
    }
    return out;
}
