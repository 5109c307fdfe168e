// Synthetic cockpit installations for the cockpit renderer's tests (and the front's):
// the classic files of a game installation ("VGA.PAC", the four cockpit fonts, panel
// files under CP640 and CP320, parts files) and a remastered catalog with KTX2 art,
// plus a flight snapshot whose cockpit section names them. Every builder writes
// exactly what it is told, so tests can also make broken forms.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "assets/support/classic_art_builder.h"

class VekTempDir;
struct VekSnapshot;

// A PNL bitmap of w x h pixels of one colour.
VekBytes VekTestPnl_Solid(int w, int h, uint8_t colour);
// A panel mask whose every one of `h` rows is one window run of `w` (1-255) pixels.
VekBytes VekTestCockpit_WindowMask(int w, int h);
// A "PLTT" payload: 2 bytes, then 64 colours (colour i is i * 4 on every channel).
VekBytes VekTestCockpit_Pltt(void);
// The flight palette "VGA.PAC": 576 bytes (6-bit values, colour i is i mod 64 on red,
// 63 - i mod 64 on green, 32 on blue) and `extra` more bytes.
VekBytes VekTestCockpit_FlightPalette(size_t extra = 0);
// A panel file: PANL (w x h of colour 70), MASK (the 3D window of window_w x window_h),
// PLTT, then `extra` entries.
VekBytes VekTestCockpit_Panel(int w, int h, int window_w, int window_h, const std::vector<VekRxaItem>& extra = {});
// A cockpit font of 96 glyphs (characters 32 to 127), each `height` rows, glyph "0"
// `zero_width` wide and the others 4.
VekBytes VekTestCockpit_Font(int row_bytes, int height, int zero_width);
// A parts file of `count` shapes: shape i is (1 + i mod 3) x 2 pixels of colour 10 + i.
VekBytes VekTestCockpit_Parts(int count);
// A 2D KTX2 image of w x h RGBA8 pixels, every pixel `rgba` (0xRRGGBBAA).
VekBytes VekTestCockpit_Ktx2(int w, int h, uint32_t rgba);

struct VekTestClassicCockpit {
    std::string stem = "FRONT";   // the panel stem
    std::string name = "MAIN";    // the cockpit name
    int parts = 20;               // shapes in the parts file
    int width = 640;              // panel size (one panel per classic width directory)
    int height = 480;
    int window_w = 40, window_h = 30;
};
// Writes VGA.PAC and the four cockpit fonts of VekTestCockpit_WriteClassic.
void VekTestCockpit_WritePaletteAndFonts(const VekTempDir& tmp);
// Writes the classic files under tmp's "data/" (root 0): VGA.PAC, MICRO64/TINY64.FNT
// (4 bytes a row, "0" 6 wide), MICRO/TINY.FNT (1 byte a row, "0" 3 wide), and for the
// cockpit CP640/<stem>.RXA, CP320/<stem>.RXA, CP640/<name>P.PNL, CP320/<name>P.PNL.
void VekTestCockpit_WriteClassic(const VekTempDir& tmp, const VekTestClassicCockpit& cockpit = {});

// The remastered catalog's art under data/remaster/cockpit, each a KTX2: front_hd.png
// 8 x 6, front.png 4 x 3, front_dmg.png 4 x 4, left_hd.png 8 x 6, left.png 4 x 3,
// parts.png 4 x 4 (with parts.yaml: one 2 x 2 cel, no reference), mask3_320.png and
// mask3_640.png 4 x 4; the other files of the default catalog with a few bytes, and
// the catalog document itself (`catalog_text`).
void VekTestCockpit_WriteRemastered(const VekTempDir& tmp, const std::string& catalog_text);

// A flight snapshot (scene 3) of the cockpit: panel stem, cockpit name, parts count,
// classic size, pilot view; palette entry i is 0xFF000000 | i * 0x010101; lists point
// into the snapshot's own arrays. The 3D window (definition bytes 10 to 17) is at
// (8, 8) of 40 x 30.
std::unique_ptr<VekSnapshot> VekTestCockpit_Snapshot(const std::string& stem, const std::string& name, int parts,
                                                     int width, int height, int view);
