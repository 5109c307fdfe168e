/*
 * Sets up the global state that the drawing code works on and gives tests ways to inspect the
 * pixels it leaves. A test resets the rig, then creates a picture, 16-bit surface or draw buffer
 * whose constructor points the globals at its own memory; the destructors withdraw those pointers.
 * The remaining helpers guard window edges, compare pixels with text rows, write PNG files, and
 * build fonts and shape streams as input. Because the globals are shared, the latest object
 * constructed or font selected is the one in force.
 */
#include "game/render/support/raster_rig.h"

#include <cstdio>
#include <filesystem>
#include <cstring>

#include "app/vek_classic_display.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_palette_cycle.h"
#include "game/render/fview.h"
#include "game/render/logbuf2.h"
#include "game/render/rotscale.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "ravik/support/classic_video.h"
#include "ravik/xvesa.h"
#include "services/vek_profile.h"
#include "support/png_file.h"
#include "vek98/vek98_display.h"

// Returns the profiles, pixel size, pitch and screen globals to an 8-bit starting state.
// FakeSurface16 changes several of these and its destructor does not put them back, so run this
// before a test that expects 8-bit drawing, and before constructing a picture, since it clears
// vesa_buff_gbl.
void RenderRigReset(void)
{
    rtsvga2_reset();
    rotscale_reset();
    logbuf2_reset();
    fview_reset();
    for (int i = 0; i < XTRANS2_RUN_ROWS; i++)
        leftsidedata1[i] = rightsidedata1[i] = leftsidedata2[i] = rightsidedata2[i] = 0;
    VekClassicDisplay_Reset();
    VekProfile_SetFrontend(0);
    VekFlightProfile vek95 = {0, 0, 0, 0, 0, 100};
    VekProfile_SetFlight(&vek95);
    g_flight16bppBytesPerPixel = 1;
    g_surfacePitch = 0;
    g_displayPixelFormat = 565;
    flightResolution = 0;
    screenXRes = screenYRes = 0;
    screenMemWidth = 0;
    vesa_page_size = 0xFFFFFFFFu;
    lightX = lightY = lightZ = 0;
    vesa_buff_gbl = nullptr;
    vesa_bpsl_gbl = 0;
    vesa_dirty_gbl = 0;
    colorcycleflag = 0;
}

// ---- Picture ----

RasterPicture::RasterPicture(uint16_t mode)
{
    bool large = mode == 257 || mode == 273 || mode == 511;
    width_ = large ? 640 : 320;
    height_ = large ? 480 : 200;
    // The trailing () zeroes the pixels, so an undrawn picture is colour 0 throughout and its hash
    // is repeatable.
    pixels_ = new uint8_t[(size_t)width_ * height_]();
    flightResolution = mode;
    screenXRes = (uint16_t)width_;
    screenYRes = (uint16_t)height_;
    screenMemWidth = (uint16_t)width_;
    vesa_buff_gbl = pixels_;
    vesa_bpsl_gbl = (int16_t)width_;
    // Called last, once the mode, size and buffer globals all describe this picture.
    rtsvga2_initgraphVGA();
}

RasterPicture::~RasterPicture()
{
    // Each global is cleared only if it still points here, so destroying an old picture does not
    // disconnect a newer one.
    if (vesa_buff_gbl == pixels_) vesa_buff_gbl = nullptr;
    if (vgapointer == pixels_) vgapointer = nullptr;
    if (xtrans2_videobaseptr == pixels_) xtrans2_videobaseptr = nullptr;
    delete[] pixels_;
}

void RasterPicture::fill(uint8_t colour) { memset(pixels_, colour, (size_t)width_ * height_); }

uint64_t RasterPicture::hash() const
{
    uint64_t h = 1469598103934665603ull;
    // The xor comes before the multiply, which makes the result depend on pixel order as well as
    // content. Unsigned overflow simply wraps.
    for (size_t i = 0; i < (size_t)width_ * height_; i++) h = (h ^ pixels_[i]) * 1099511628211ull;
    return h;
}

// ---- 16-bit surface ----

FakeSurface16::FakeSurface16(int width, int height, int pitch, bool vek98_logic)
    : width_(width), height_(height), pitch_(pitch)
{
    // The pitch is in bytes and must be at least width * 2; a larger one leaves padding at the end
    // of each row.
    size_ = (size_t)pitch * height;
    bytes_ = new uint8_t[size_]();
    VekProfile_SetFrontend(1);
    // Without vek98_logic the flight profile already in force stays, so only the frontend setting
    // changes.
    if (vek98_logic) {
        VekFlightProfile vek98 = {1, 0, 0, 0, 0, 100};
        VekProfile_SetFlight(&vek98);
    }
    g_flight16bppBytesPerPixel = 2;
    g_surfacePitch = pitch;
    screenXRes = (uint16_t)width;
    screenYRes = (uint16_t)height;
    rtsvga2_setvgapointers(bytes_, (uint16_t)pitch, (uint16_t)height);
}

FakeSurface16::~FakeSurface16()
{
    if (vgapointer == bytes_) vgapointer = nullptr;
    delete[] bytes_;
}

uint16_t FakeSurface16::at(int x, int y) const
{
    uint16_t v;
    // x counts pixels while the pitch counts bytes: with pitch 1300, pixel (3, 2) is at 2 * 1300 +
    // 6 = 2606. memcpy keeps the read valid on an odd address. Coordinates are not range checked.
    memcpy(&v, bytes_ + (size_t)y * pitch_ + (size_t)x * 2, 2);
    return v;
}

void FakeSurface16::fill(uint16_t value)
{
    // Goes pixel by pixel so that row padding keeps its old bytes.
    for (int y = 0; y < height_; y++)
        for (int x = 0; x < width_; x++) memcpy(bytes_ + (size_t)y * pitch_ + (size_t)x * 2, &value, 2);
}

// ---- Draw buffer ----

GuardedDrawBuffer::GuardedDrawBuffer(int width, int depth, int bytes_per_pixel) : width_(width)
{
    // The pixel area lies between two guard zones of kGuard bytes each. The whole block is first
    // set to kGuardByte, then the middle is zeroed.
    bytes_ = (size_t)width * depth * bytes_per_pixel + 2 * kGuard;
    block_ = new uint8_t[bytes_];
    memset(block_, kGuardByte, bytes_);
    memset(block_ + kGuard, 0, bytes_ - 2 * kGuard);
    logbuf2_selectbuffer(pixels());
}

GuardedDrawBuffer::~GuardedDrawBuffer()
{
    // Deselects the buffer only if it is still current, leaving a later selection in place.
    if (buffer_ptr == pixels()) logbuf2_selectbuffer(nullptr);
    delete[] block_;
}

bool GuardedDrawBuffer::guards_intact() const
{
    // One index walks both zones, forward from the block's first byte and backward from its last.
    for (int i = 0; i < kGuard; i++)
        if (block_[i] != kGuardByte || block_[bytes_ - 1 - i] != kGuardByte) return false;
    return true;
}

void GuardedDrawBuffer::fill(uint8_t colour) { memset(pixels(), colour, bytes_ - 2 * kGuard); }

void RasterFrameWindow(uint8_t* picture, int pitch, int x, int y, int width, int depth, uint8_t sentinel)
{
    // Draws a one-pixel border just outside the window, and -1 to width takes in the corners. The
    // picture therefore needs a spare pixel on every side, so x and y must be at least 1. A 10 by
    // 5 window at (1, 1) gets rows 0 and 6 and columns 0 and 11.
    for (int i = -1; i <= width; i++) {
        picture[(size_t)(y - 1) * pitch + x + i] = sentinel;
        picture[(size_t)(y + depth) * pitch + x + i] = sentinel;
    }
    for (int j = 0; j < depth; j++) {
        picture[(size_t)(y + j) * pitch + x - 1] = sentinel;
        picture[(size_t)(y + j) * pitch + x + width] = sentinel;
    }
}

// Visits the same border pixels as RasterFrameWindow, so pass the same geometry and sentinel.
// Drawing inside the window has no effect on the result.
bool RasterFrameIntact(const uint8_t* picture, int pitch, int x, int y, int width, int depth, uint8_t sentinel)
{
    for (int i = -1; i <= width; i++)
        if (picture[(size_t)(y - 1) * pitch + x + i] != sentinel ||
            picture[(size_t)(y + depth) * pitch + x + i] != sentinel)
            return false;
    for (int j = 0; j < depth; j++)
        if (picture[(size_t)(y + j) * pitch + x - 1] != sentinel ||
            picture[(size_t)(y + j) * pitch + x + width] != sentinel)
            return false;
    return true;
}

void RasterWriteVisibleMask(uint8_t* block, uint32_t offset, int width, int depth)
{
    uint8_t* p = block + offset;
    for (int row = 0; row < depth; row++) {
        // A row is stored as bytes that add up to its width: 600 gives 255, 255, 90, and 510 gives
        // just 255, 255. The block needs room for that many bytes per row from offset on.
        for (int left = width; left > 0; left -= 255) *p++ = (uint8_t)(left > 255 ? 255 : left);
    }
}

std::vector<uint8_t> RasterTestPalette(void)
{
    std::vector<uint8_t> p(768);
    // Components run from 0 to 63. The odd multipliers make each channel take all 64 values once,
    // so these entries are all different.
    for (int i = 0; i < 64; i++) {
        p[i * 3] = (uint8_t)((i * 37) % 64);
        p[i * 3 + 1] = (uint8_t)((i * 23 + 17) % 64);
        p[i * 3 + 2] = (uint8_t)((i * 11 + 40) % 64);
    }
    static const uint8_t hues[12][3] = {{63, 0, 0}, {0, 63, 0},  {0, 0, 63},  {63, 63, 0}, {0, 63, 63}, {63, 0, 63},
                                        {63, 32, 0}, {32, 63, 0}, {0, 32, 63}, {63, 0, 32}, {40, 40, 40}, {63, 48, 32}};
    for (int i = 64; i < 256; i++) {
        int ramp = (i - 64) / 16, shade = (i - 64) % 16;
        // Twelve hues of 16 shades fill entries 64 to 255, with shade 15 giving the full hue.
        // Entry 100 is ramp 2, shade 4, so its blue is 63 * 5 / 16 = 19.
        for (int c = 0; c < 3; c++) p[i * 3 + c] = (uint8_t)(hues[ramp][c] * (shade + 1) / 16);
    }
    return p;
}

std::vector<std::string> RasterRows(const uint8_t* pixels, int pitch, int x, int y, int width, int height)
{
    static const char k_chars[] = ".123456789abcdefghijklmnopqrstuvwxyz";
    std::vector<std::string> rows;
    for (int j = 0; j < height; j++) {
        std::string row;
        for (int i = 0; i < width; i++) {
            uint8_t v = pixels[(size_t)(y + j) * pitch + x + i];
            // 0 prints as '.', 10 as 'a' and 35 as 'z'. Values from 36 up share '#', so a
            // comparison of rows cannot tell them apart.
            row += v < 36 ? k_chars[v] : '#';
        }
        rows.push_back(row);
    }
    return rows;
}

namespace {
bool write_rgb(const std::string& name, const std::vector<uint8_t>& rgb, int width, int height)
{
    std::string path = "test-output/render/" + name + ".png";
    std::error_code ec;
    // With an error code this overload reports failure without throwing; a missing directory then
    // shows up in the writer's result.
    std::filesystem::create_directories("test-output/render", ec);
    return VekTest_WritePngFile(path.c_str(), width, height, 3, rgb.data(), width * 3);
}

std::vector<uint8_t> rows_rgb(const std::vector<std::string>& rows, int width)
{
    std::vector<uint8_t> rgb((size_t)width * rows.size() * 3);
    for (size_t j = 0; j < rows.size(); j++)
        for (int i = 0; i < width; i++) {
            char c = i < (int)rows[j].size() ? rows[j][i] : ' ';
            // Colours come from the character code, not a palette: 'X' gives 88 * 53 & 255 = 56,
            // then channels 58, 77 and 96, while '.' stays black.
            uint8_t v = c == '.' ? 0 : (uint8_t)((c * 53) & 0xFF);
            for (int k = 0; k < 3; k++) rgb[((j * width) + i) * 3 + k] = (uint8_t)(v * (k + 1) / 3 + (c != '.') * 40);
        }
    return rgb;
}
} // namespace

std::string RasterCompareRows(const std::string& name, const uint8_t* pixels, int pitch, int x, int y,
                              const std::vector<std::string>& expected)
{
    // The first expected row sets the width, so the other rows must have the same length. An empty
    // expectation compares equal and returns the empty string that means a match.
    int width = expected.empty() ? 0 : (int)expected[0].size();
    std::vector<std::string> actual = RasterRows(pixels, pitch, x, y, width, (int)expected.size());
    if (actual == expected) return "";
    std::vector<std::string> diff = actual;
    for (size_t j = 0; j < diff.size(); j++)
        for (size_t i = 0; i < diff[j].size(); i++) diff[j][i] = actual[j][i] == expected[j][i] ? '.' : 'X';
    // Images are written only on a mismatch, and their write results are ignored so that the text
    // report is returned regardless.
    write_rgb(name + ".actual", rows_rgb(actual, width), width, (int)actual.size());
    write_rgb(name + ".expected", rows_rgb(expected, width), width, (int)expected.size());
    write_rgb(name + ".diff", rows_rgb(diff, width), width, (int)diff.size());
    std::string text = name + ": rows differ\n";
    for (size_t j = 0; j < actual.size(); j++) text += "  " + actual[j] + (actual[j] == expected[j] ? "\n" : "  <- " + expected[j] + "\n");
    return text;
}

bool RasterWritePng(const std::string& name, const uint8_t* pixels, int width, int height, int pitch,
                    const uint8_t* palette)
{
    return ClassicWritePng("test-output/render/" + name + ".png", pixels, width, height, pitch, palette);
}

bool RasterWritePng16(const std::string& name, const uint8_t* bytes, int width, int height, int pitch)
{
    std::vector<uint8_t> rgb((size_t)width * height * 3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint16_t v;
            memcpy(&v, bytes + (size_t)y * pitch + (size_t)x * 2, 2);
            uint8_t* o = &rgb[((size_t)y * width + x) * 3];
            // Unpacks 5-6-5 bits by shifting alone, so full white 0xFFFF comes out as 248, 252,
            // 248.
            o[0] = (uint8_t)((v >> 11) << 3), o[1] = (uint8_t)(((v >> 5) & 63) << 2), o[2] = (uint8_t)((v & 31) << 3);
        }
    return write_rgb(name, rgb, width, height);
}

// ---- Fonts and shapes ----

FlightFontBuilder::FlightFontBuilder(bool wide, int record_bytes, int glyphs)
    : wide_(wide), record_(record_bytes), bytes_((size_t)record_bytes * glyphs, 0)
{
}

void FlightFontBuilder::glyph(uint8_t character, int width, const std::vector<std::string>& rows)
{
    // Records start at character 32, so 'A' (65) uses record 33. The character must lie within the
    // glyph count given to the constructor, and the record must hold 2 bytes plus all rows.
    uint8_t* g = &bytes_[(size_t)(character - 32) * record_];
    g[0] = (uint8_t)width;
    g[1] = (uint8_t)rows.size();
    int row_bytes = wide_ ? 8 : 2;
    for (size_t r = 0; r < rows.size(); r++) {
        uint32_t bits = 0;
        int columns = wide_ ? 32 : 8;
        for (int i = 0; i < columns && i < (int)rows[r].size(); i++)
            if (rows[r][i] == '#') bits |= 1u << (columns - 1 - i);
        uint8_t* p = g + 2 + r * row_bytes;
        if (wide_) p[0] = (uint8_t)bits, p[1] = (uint8_t)(bits >> 8), p[2] = (uint8_t)(bits >> 16), p[3] = (uint8_t)(bits >> 24);
        else p[0] = (uint8_t)bits;
    }
}

FlightFontBuilder::~FlightFontBuilder()
{
    // Restores the earlier font only while this one is still current, since bytes_ is about to be
    // freed. Nested builders should end in reverse order of selection.
    if (!selected_ || curfontptr != bytes_.data()) return;
    curfontptr = saved_font_;
    fontcharsize = saved_record_;
    fontheight = saved_height_;
    fontlowercase = saved_lowercase_;
    fontflag = saved_flag_;
    fontbytes = saved_bytes_;
}

void FlightFontBuilder::select(int line_height, bool lowercase)
{
    // Saves the globals on the first call only; a second select would otherwise record this
    // builder's own font as the one to restore.
    if (!selected_) {
        selected_ = true;
        saved_font_ = curfontptr;
        saved_record_ = fontcharsize;
        saved_height_ = fontheight;
        saved_lowercase_ = fontlowercase;
        saved_flag_ = fontflag;
        saved_bytes_ = fontbytes;
    }
    curfontptr = bytes_.data();
    fontcharsize = (uint16_t)record_;
    fontheight = (int16_t)line_height;
    fontlowercase = lowercase ? 1 : 0;
    fontflag = lowercase ? 1 : 2;
    fontbytes = (uint32_t)bytes_.size();
}

ShapeBuilder& ShapeBuilder::run(int length, int value)
{
    // Length takes the low two bits as length - 1, so it must be 1 to 4: run(3, 5) gives 22.
    bytes.push_back((uint8_t)(value << 2 | (length - 1)));
    return *this;
}
ShapeBuilder& ShapeBuilder::base(uint8_t colour)
{
    bytes.push_back(251), bytes.push_back(colour);
    return *this;
}
ShapeBuilder& ShapeBuilder::dither(uint8_t colour, int length)
{
    // Here the colour comes before the length, the reverse of longrun.
    bytes.push_back(252), bytes.push_back(colour), bytes.push_back((uint8_t)(length - 1));
    return *this;
}
ShapeBuilder& ShapeBuilder::longrun(int length, uint8_t colour)
{
    bytes.push_back(253), bytes.push_back((uint8_t)(length - 1)), bytes.push_back(colour);
    return *this;
}
ShapeBuilder& ShapeBuilder::row()
{
    bytes.push_back(254);
    return *this;
}
const uint8_t* ShapeBuilder::end()
{
    // Call once, after the last row: each call appends another 255, and the returned pointer is
    // valid only until bytes grows or is destroyed.
    bytes.push_back(255);
    return bytes.data();
}
