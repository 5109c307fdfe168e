// The cockpit panel: the cockpit files of the player's craft (the view definitions,
// instrument places and part pictures), the pilot views with their panel pictures,
// 3D windows and cockpit masks, and the far buffer the panel parts and map icons are
// loaded into. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

enum { VEK_FAR_BUFFER_SLOTS = 265 };

enum : int32_t {
    PANEL_INT_BYTES = 1589,            // the panel definition file
    PANEL_VIEW_DEF_BYTES = 36,
    PANEL_INSTRUMENT_BYTES = 6,
    PANEL_PARTS_BYTES = 11,
    PANEL_INSTRUMENT_RECORDS = 95,
    PANEL_VIEW_RECORDS = 28,
    PANEL_RESOURCE_HEADER = 16,        // type code, name, u32 data length
    PANEL_NAME_BYTES = 32,
    PANEL_MASK_AREA_BYTES = 0x2000,    // the main view's mask, below the target window's
};

// Set once the panel views' advance read has run.
extern int32_t panelsloadedflag;
// Set once the panel data of the mission is loaded.
extern uint8_t panelflag;
// 1 while a mirrored view is shown.
extern uint8_t panelmirrorflag;
// The part pictures are loaded again whenever these two differ; loading the panel data
// clears `searchpartsflag`, a forced view sets `panelpartsflag` to 255.
extern uint8_t panelpartsflag;
extern uint8_t searchpartsflag;
// Cockpit folder + cockpit stem, and the work buffer for the other names.
extern char panelname[PANEL_NAME_BYTES];
extern char panelfilename[PANEL_NAME_BYTES];

// The far buffer: its owner points `farbufferptr` at the write position and
// `farbufferend` one past the last byte that may be written before loading into it;
// `farbufferptrs` records where each loaded entry starts.
extern uint8_t* farbufferptr;
extern uint8_t* farbufferend;
extern uint8_t* farbufferptrs[VEK_FAR_BUFFER_SLOTS];

// Loads the cockpit files of the player's craft: the definitions, then every view of
// kind 1 in advance. A file that is missing or does not hold what it must is fatal
// error 1 naming it. A craft of cockpit class 0 has no cockpit files: nothing is read
// and views 0-20 show no panel.
void panel_loadpaneldata(void);
// Back to the state before any cockpit was loaded: views 0-20 with no art, no
// instruments, nothing loaded, no view on screen (start-up and tests).
void panel_Reset(void);
// Reads path + ".INT" into the view definitions, instruments and parts record.
void panel_loadpanelviewdefs(const char* path);
// The advance read of every view of kind 1 (the argument is not used).
void panel_tryEMSforpanels(uint16_t craft_type);
// Reads `count` resource blocks of folder + stem + ".RXA" to `temppanelptr`, storing
// each block's data address in blocks[i]; a "PLTT" block becomes 6-bit and its pointer
// skips its two leading bytes. `capacity` bytes may be written there; blocks that do
// not fit are fatal error 1 naming the file. A panel_copymaskdata of blocks[1] that
// follows reads no further than the blocks read.
void panel_loadcontrolpanel(const char* stem, const uint8_t** blocks, uint16_t count);
extern uint8_t* temppanelptr;
extern size_t temppanelbytes;      // bytes left at temppanelptr

// Draws the cockpit panel of the frame.
void panel_updatepanel(void);
// Redraws the cockpit system pictures whose working bit changed (view 0) and has the
// target read-outs laid out again.
void panel_updatecockpitdamage(void);
extern int32_t panel_damageupdates;
// Redraws every instrument of the current view from scratch.
void panel_initpanel(void);
extern int32_t panel_initpanels;

// One pilot view of the cockpit (views 0-27): its kind (0: the view does not exist in
// this cockpit; 1-127 own art; 128-191 the art and geometry of view kind - 128; 192-255
// the art of view kind - 192 mirrored), art stem, 3D window, projection offset and
// caption.
struct VekPanelViewDef {
    uint8_t kind;
    char art[9];
    int16_t left, top, width, height;
    int16_t yoffset;
    char caption[16];
};
static_assert(sizeof(VekPanelViewDef) == 36);
extern VekPanelViewDef panelviewdefs[28];
// The view whose panel is on screen (the source view after aliasing), 18 for none;
// -1 after a mirrored view or when the next view change must draw it all.
extern int16_t lastpilotpaneldraw;
// Draws the panel of a pilot view and sets its 3D window and mask; the view on screen
// is not drawn again (view 17 redraws its caption).
void panel_dosetnewpilotview(uint16_t view);
// Sets the 3D window, the mask and the projection offset of the view on screen again
// without drawing anything (a flight restored from a state image).
void panel_restoreviewwindow(void);
// Panels drawn so far.
extern int32_t panel_viewdraws;

// Draws a view from scratch (the camera's view and the panel on screen forgotten first)
// and sets up the radio message line again; mission creation starts with view 0.
void panel_forcenewviewdir(uint16_t view);
// The same as a drawing that brings a flight's picture back as it was (the flight shown
// again after the replay viewer, a restored flight): the instruments of failed cockpit
// systems with the readings `shown` (panel_keepreadings), and a view without art in the
// colours the cockpit's full drawing gave palette entries 0-63 last (whatever drew over
// them since: the viewer's panel, a fresh process), when it has given any; then the
// panel is updated once as a frame updates it.
void panel_showflightagain(uint16_t view, const int16_t* shown);
// The cockpit's colours: palette entries 0-63 as the last full drawing of a view with art
// built them (64 x 3 six-bit values). Kept is false (and `colours` untouched) until a
// view with art was drawn in this flight; setting null forgets them. A flight's memory
// going (panel_Reset) forgets them too.
enum : int32_t { PANEL_COCKPIT_COLOUR_BYTES = 64 * 3 };
bool panel_cockpitcolours(uint8_t colours[PANEL_COCKPIT_COLOUR_BYTES]);
void panel_setcockpitcolours(const uint8_t* colours);

// Converts `rows` mask rows of a window `width` pixels wide from the file's form to the
// scan converter's at its mask area, mirrored when `mirror` is 1; returns the address
// just past the source rows.
const uint8_t* panel_copymaskdata(const uint8_t* source, uint16_t width, uint16_t rows, uint8_t mirror);
// Writes `rows` open rows (one scene run of the full width) at the mask area; returns
// the write position.
uint8_t* panel_clearmaskdata(uint16_t width, uint16_t rows);
// The same conversions on caller buffers, bounded: false when the source ends inside a
// row or the destination cannot hold the rows. `wide` reads the three-byte run form
// (a screen wider than 320).
bool panel_convertmaskrows(const uint8_t* source, size_t source_size, uint8_t* out, size_t out_size, uint16_t width,
                           uint16_t rows, bool mirror, bool wide, size_t* source_used, size_t* out_used);
// One open row for a window `width` wide into out (4 bytes at most); returns its length.
size_t panel_openmaskrow(uint16_t width, uint8_t out[4]);
// Whether `shape` is one whole shape within `size` bytes: its codes, read as the shape
// routine reads them in colour and in one-colour drawing, reach the end code 255.
bool panel_shapecomplete(const uint8_t* shape, size_t size);
// x in mode 19, else x + x / 2.
int16_t panel_AdjustXForRes(int16_t x);

// A hollow box in the scan converter's current picture (the target box); the last call
// is kept for the tests.
void panel_drawboxinxtrans(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour);
struct VekPanelBoxCall {
    int32_t calls;
    int16_t x, y, width, height;
    uint8_t colour;
};
extern VekPanelBoxCall panel_lastbox;
