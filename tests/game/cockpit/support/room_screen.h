// A text screen for the in-flight room tests: a flight display mode (19: 320x200, else
// 640x480) with both flight fonts replaced by one synthetic font whose glyph widths
// differ ('0'-'9' 6 columns, ':' 3, ' ' 4, everything else 8), and a glyph recorder in
// place of the raster layer's: each glyph is kept with its colour, cursor and shadow
// and moves the cursor by its width; character 10 moves to the next line at the
// window's left; the larger font is current until a room picks its own. Window fills
// and the background colour at each glyph are kept too. The cockpit rig (flight input,
// the world) comes with it. Everything is given back when it goes. No GoogleTest in here.
#pragma once

#include "game/cockpit/support/cockpit_rig.h"
#include "game/cockpit/support/room_texts.h"

#include <cstdint>
#include <string>
#include <vector>

struct RoomFill {
    int16_t left, top, right, bottom;  // right and bottom exclusive
    uint8_t colour;                    // background colour (remapped)
};

class RoomScreen {
public:
    explicit RoomScreen(uint16_t mode);
    ~RoomScreen();
    RoomScreen(const RoomScreen&) = delete;
    RoomScreen& operator=(const RoomScreen&) = delete;

    // Another mode for the same screen.
    void mode(uint16_t mode);
    // Width of a glyph of the synthetic font.
    static int32_t width(uint8_t c);
    // The glyphs drawn at line y, in order, as a string (character 10 left out); and
    // the lines that got glyphs, top first.
    std::string line(int16_t y) const;
    std::vector<int16_t> lines(void) const;
    void clear(void);

    CockpitRig rig;
    RoomTexts texts;
    std::vector<RoomFill> fills;
    // The background colour at each glyph of rig.drawn.
    std::vector<uint8_t> backs;

private:
    std::vector<uint8_t> tiny_, micro_;
    uint8_t* saved_tiny_;
    uint8_t* saved_micro_;
    void (*saved_outchar_)(uint8_t);
    void (*saved_clear_)(void);
};
