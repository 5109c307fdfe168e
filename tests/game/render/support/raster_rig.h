// Test rig of the classic renderer: the flight picture and draw buffer as exact-size
// heap blocks (so the address sanitizer catches any write past them), guard bytes
// around the 3D window, an all-visible view mask, a palette whose material ramps are
// visible gradients, a 16-bit fake surface with a pitch that is not twice its width,
// goldens (row strings for small windows, a hash of the 8-bit pixels for whole pictures)
// and PNG output under the build tree's test-output folder. Also builders for flight
// fonts and 2D shapes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Returns every renderer, raster and display module value a render test touches to its
// start value.
void RenderRigReset(void);

// The classic 8-bit flight picture of a display mode (19: 320x200, 257: 640x480) in an
// exact-size heap block, installed as the frame buffer and initialised.
class RasterPicture {
public:
    explicit RasterPicture(uint16_t mode);
    ~RasterPicture();
    RasterPicture(const RasterPicture&) = delete;
    RasterPicture& operator=(const RasterPicture&) = delete;

    uint8_t* pixels() const { return pixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    uint8_t at(int x, int y) const { return pixels_[(size_t)y * width_ + x]; }
    void fill(uint8_t colour);
    // FNV-1a over the pixels.
    uint64_t hash() const;

private:
    uint8_t* pixels_;
    int width_, height_;
};

// A 16-bit surface of the VEK98 display in an exact-size heap block (pitch in bytes, a
// multiple of 2, more than 2 x width), installed with the layer pointed at it; the
// VEK98 display draws the flight with 2 bytes per pixel. With vek98_logic the flight
// edition is VEK98 too.
class FakeSurface16 {
public:
    FakeSurface16(int width, int height, int pitch, bool vek98_logic);
    ~FakeSurface16();
    FakeSurface16(const FakeSurface16&) = delete;
    FakeSurface16& operator=(const FakeSurface16&) = delete;

    uint16_t at(int x, int y) const;
    void fill(uint16_t value);
    uint8_t* bytes() const { return bytes_; }
    int pitch() const { return pitch_; }
    size_t size() const { return size_; }

private:
    uint8_t* bytes_;
    size_t size_;
    int width_, height_, pitch_;
};

// The off-screen draw buffer with guard bytes on both sides, selected as the buffer.
class GuardedDrawBuffer {
public:
    GuardedDrawBuffer(int width, int depth, int bytes_per_pixel = 1);
    ~GuardedDrawBuffer();
    GuardedDrawBuffer(const GuardedDrawBuffer&) = delete;
    GuardedDrawBuffer& operator=(const GuardedDrawBuffer&) = delete;

    uint8_t* pixels() const { return block_ + kGuard; }
    uint8_t at(int x, int y) const { return pixels()[(size_t)y * width_ + x]; }
    bool guards_intact() const;
    void fill(uint8_t colour);

    static constexpr int kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xA5;

private:
    uint8_t* block_;
    size_t bytes_;
    int width_;
};

// Picture guard: a frame of sentinel pixels around the 3D window inside the picture.
void RasterFrameWindow(uint8_t* picture, int pitch, int x, int y, int width, int depth, uint8_t sentinel);
bool RasterFrameIntact(const uint8_t* picture, int pitch, int x, int y, int width, int depth, uint8_t sentinel);

// An all-visible view mask at the mask offset of the flight data block: one run of 255
// visible pixels repeated to the row width, for every row.
void RasterWriteVisibleMask(uint8_t* block, uint32_t offset, int width, int depth);

// The test palette (256 x 3 levels): 0-63 cockpit colours (distinct hues), 64-255
// material ramps of 16 shades each from dark to bright.
std::vector<uint8_t> RasterTestPalette(void);

// Rows of a window as characters: a palette index becomes a character from
// ".123456789abcdefghijklmnopqrstuvwxyz" for 0-35, '#' above.
std::vector<std::string> RasterRows(const uint8_t* pixels, int pitch, int x, int y, int width, int height);
// Compares a window with expected rows; on a mismatch writes "<name>.actual.png",
// "<name>.expected.png" and "<name>.diff.png" under test-output/render and returns a
// description, else "".
std::string RasterCompareRows(const std::string& name, const uint8_t* pixels, int pitch, int x, int y,
                              const std::vector<std::string>& expected);
// Writes an 8-bit picture through the palette as "test-output/render/<name>.png".
bool RasterWritePng(const std::string& name, const uint8_t* pixels, int width, int height, int pitch,
                    const uint8_t* palette);
// Writes a 16-bit 5-6-5 surface as PNG.
bool RasterWritePng16(const std::string& name, const uint8_t* bytes, int width, int height, int pitch);

// An 8-pixel (320x200) or 32-pixel (640x480) flight font: glyph records of `record`
// bytes from character 32, rows given as strings ('#' set). The font it replaced is
// current again when it goes, if it is still the current one.
class FlightFontBuilder {
public:
    FlightFontBuilder(bool wide, int record_bytes, int glyphs = 96);
    ~FlightFontBuilder();
    void glyph(uint8_t character, int width, const std::vector<std::string>& rows);
    uint8_t* data() { return bytes_.data(); }
    uint32_t size() const { return (uint32_t)bytes_.size(); }
    // Makes it the current font (record size, height and the held bytes).
    void select(int line_height, bool lowercase);

private:
    bool wide_;
    int record_;
    std::vector<uint8_t> bytes_;
    // The current font before the first select.
    bool selected_ = false;
    uint8_t* saved_font_ = nullptr;
    uint16_t saved_record_ = 0;
    int16_t saved_height_ = 0, saved_flag_ = 0;
    uint8_t saved_lowercase_ = 0;
    uint32_t saved_bytes_ = 0;
};

// A coloured or one-colour 2D shape stream.
class ShapeBuilder {
public:
    ShapeBuilder& run(int length, int value);          // short run: 1-4 pixels, value 0-62
    ShapeBuilder& base(uint8_t colour);                 // 251
    ShapeBuilder& dither(uint8_t colour, int length);   // 252
    ShapeBuilder& longrun(int length, uint8_t colour);  // 253: 1-256 pixels
    ShapeBuilder& row();                                // 254
    const uint8_t* end();                               // 255; the stream
    std::vector<uint8_t> bytes;
};
