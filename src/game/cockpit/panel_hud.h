// The cockpit panel's state that the HUD capture reads: the instrument records of the
// cockpit and the values they last drew, the panel view definitions and the loaded
// panel views, the cockpit parts record, the lock, bracket and blip-box flags, the radar
// list sizes, an object's name (built into the text work string) and a craft's status.
// The panel modules own them: panel.cpp the instruments, views and parts,
// panel_instruments.cpp the lock flag, panel_radar.cpp the bracket and blip-box flags,
// the radar lists, names and status. Main thread only.
#pragma once

#include "game/cockpit/festring.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/vek_panel_view_buffers.h"

#include <cstdint>

enum : int32_t {
    VEK_PANEL_INSTRUMENTS = 95,
    VEK_PANEL_VIEW_BYTES = 36,
    VEK_PANEL_TEMP_STRING = FESTRING_TEMP_SIZE,  // bytes of tempstring, the NUL included
};

#pragma pack(push, 1)
// An instrument of the cockpit (x, y 0, 0: absent; the first part picture, or a number
// field's digits; the colour argument, or a number field's text colour).
struct VekPanelInstrument {
    int16_t x, y;
    uint8_t part;
    uint8_t colour;
};
// The cockpit parts file: its stem and the two part counts.
struct VekPanelParts {
    char stem[9];
    int8_t first_count;
    int8_t second_count;
};
#pragma pack(pop)
static_assert(sizeof(VekPanelInstrument) == 6);
static_assert(sizeof(VekPanelParts) == 11);

// A loaded panel view: loaded flag and the picture, mask and palette of its art.
struct VekPanelViewPointers {
    int16_t loaded;
    const uint8_t* picture;
    const uint8_t* mask;
    const uint8_t* palette;
};

extern VekPanelInstrument instruments[VEK_PANEL_INSTRUMENTS];
// The value each instrument last drew; -2: never drawn.
extern int16_t oldinstruments[VEK_PANEL_INSTRUMENTS + 1];
extern VekPanelViewPointers panelviewptrs[VEK_PANEL_VIEWS];
// The pilot views' definitions (panelviewdefs, 36 bytes each) are the panel's
// (panel.h); the flight's text work string (tempstring) is the text output's
// (festring.h).
extern VekPanelParts parts;
// A ready gun has the target in range; a bracket is on the radar; the blip box.
extern uint8_t lockflag;
extern uint8_t bracketflag;
extern uint8_t blipboxflag;
// Blips of the front and rear radar lists being filled this frame.
extern uint16_t newleftlistsize;
extern uint16_t newrightlistsize;

// Writes an object's name into `tempstring` (flags bit 0 the type name, bit 1 the
// flight-group name and member number).
void panel_buildobjectname(uint16_t handle, uint16_t flags);
// A craft's status code for the HUD (0 when nothing applies).
uint16_t panel_getcraftstatus(uint16_t slot);
