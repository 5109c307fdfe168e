// Synthetic cockpit files for the tests: a panel definition file (".INT"), view art
// (three resource blocks back to back, no index: panel picture, mask rows, "PLTT"
// palette) and a parts file (".PNL"), for the 320x200 ("CP320/") or 640x480
// ("CP640/") folder. The layout is plain and legible: a grey panel with the 3D window
// cut out, radar scopes in the radar background colour, every instrument with its own
// small part pictures, and the clock's colon in the panel picture. Everything is public
// so a test can change one field before writing the files. No GoogleTest in here.
#pragma once

#include "game/cockpit/panel.h"
#include "game/cockpit/panel_hud.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

class FlightStorageFake;

struct CockpitViewArt {
    uint16_t width = 320, height = 200;        // the panel picture
    std::vector<uint8_t> picture;                 // width x height palette indexes, the builder's clear index clear
    std::vector<uint8_t> mask;                    // mask rows in the file's form
    std::vector<uint8_t> palette;                 // 64 x 3 levels, 8-bit
    std::string palette_type = "PLTT";
};

class CockpitBuilder {
public:
    // The art's colour of the clock's colon, which the panel picture holds (the clock
    // prints only its two numbers): a light grey.
    static constexpr uint8_t kColonColour = 60;
    // screen_width 320 or 640. The art's clear pixels (its windows) hold `clear_index`:
    // 253, which the VEK95 flight leaves undrawn, or 0, which the VEK98 flight leaves
    // undrawn over the deep-space colour it clears the screen to first.
    explicit CockpitBuilder(uint16_t screen_width, uint8_t clear_index = 253);

    uint16_t width() const { return width_; }
    uint16_t height() const { return height_; }
    std::string folder() const { return width_ == 320 ? "CP320" : "CP640"; }

    VekPanelViewDef views[VEK_PANEL_VIEWS];
    VekPanelInstrument instruments[VEK_PANEL_INSTRUMENTS];
    // Installations name the parts file with a final "P", which the cockpit's name drops.
    std::string parts_stem = "PARTSP";
    uint8_t first_count = 0, second_count = 0;
    // Part pictures, in order.
    std::vector<std::vector<uint8_t>> parts;
    // The art of each stem.
    std::map<std::string, CockpitViewArt> art;

    // A panel rectangle inside a window, in the window's coordinates.
    struct MaskHole {
        int32_t x, y, width, height;
    };
    // The mask rows (file form) of a window: every row one scene run, except the first
    // `framed` rows, which start and end with a panel run of `edge` pixels, and the
    // rows of the holes, where each hole is a panel run.
    static std::vector<uint8_t> MaskRows(uint16_t width, uint16_t height, uint16_t framed, uint16_t edge, bool wide,
                                         const std::vector<MaskHole>& holes = {});
    // One run in the file's form.
    static void SourceRun(std::vector<uint8_t>* out, int32_t run, bool wide);
    // A w x h rectangle shape of one colour (253 runs, rows ended by 254, then 255).
    static std::vector<uint8_t> RectShape(int32_t w, int32_t h, uint8_t colour);
    // A whole picture as a shape.
    static std::vector<uint8_t> PictureShape(const std::vector<uint8_t>& pixels, int32_t w, int32_t h);

    std::vector<uint8_t> Definitions() const;
    std::vector<uint8_t> ViewArtFile(const CockpitViewArt& a) const;
    std::vector<uint8_t> PartsFile() const;
    // Every file by its storage name ("CP320/COCKPIT3.INT", ...).
    std::map<std::string, std::vector<uint8_t>> Files(uint8_t cockpit_class) const;
    // The replay viewer's files, as an installation holds them beside the cockpits: the
    // "CAMERA" (live mission) and "FILM" (film room) panels over the whole screen, the
    // viewport of each clear (the builder's clear index) and framed by its mask, in the
    // cockpit's colours and a band of colour kViewerPanelColour, and the 38 camera part
    // pictures ("camerap.PNL": the buttons' released and pressed pictures).
    static constexpr uint8_t kViewerPanelColour = 36;
    std::map<std::string, std::vector<uint8_t>> ViewerFiles(void) const;
    // The viewer's viewport of each panel (x, y, width, height) on this builder's screen.
    struct Viewport {
        int32_t x, y, width, height;
    };
    Viewport ViewerViewport(bool film) const;
    void Put(FlightStorageFake* storage, uint8_t cockpit_class) const;

private:
    uint16_t width_, height_;
    uint8_t clear_index_;
    int16_t sx(int32_t x) const;
    int16_t sy(int32_t y) const;
    void layout(void);
    // The cockpit's colours: a grey ramp with the message line's blues.
    static std::vector<uint8_t> palette_block(void);
    // The art of the views listed (their windows show through it; the first one's
    // window gives the mask).
    CockpitViewArt make_art(std::initializer_list<uint16_t> window_views, bool instruments_panel, uint8_t tint) const;
};
