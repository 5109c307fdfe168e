// Cockpit and HUD text: the snapshot's HUD and cockpit sections turned into text
// records for the cockpit renderer (the radio message bar and the time-acceleration
// tag, the mission clock, the numeric read-outs, the target display's labels, the
// threat display and the training read-outs). The builders only format text and choose
// positions, colours and fonts; the renderer lays the records out and draws them.
//
// Colours are classic colour numbers: below 64 a palette index, 64 and above mapped
// through the game's colour remap table. Inside a text, byte 254 and a colour byte
// switch the colour. Every record is kind 2 (cockpit text: font code 4 the tiny cockpit
// font, any other the micro one). Builders append to a caller's array up to its
// capacity and keep its count. Main thread only.
#pragma once

#include <cstdint>

struct VekSnapshot;
struct VekSnapshotInstrument;
struct VekSnapshotUiText;
struct VekCockpitLayout;
struct VekScene2dTextRenderer;

enum : int32_t {
    VEK_COCKPIT_TEXT_BYTES = 79,       // characters of a record's text
    VEK_COCKPIT_MESSAGE_VISIBLE = 70,  // visible characters of the message bar
};

// The colour itself below 64, else its remapped value.
uint8_t VekCockpitText_RemapColor(uint8_t colour);
// Appends a record (nothing for a null or empty text or a full array): colour remapped
// in both colour bytes, up to 79 characters, the font code; unless the background
// colour is 255 a background box in that colour (remapped).
void VekCockpitText_EmitPanelTextFont(VekSnapshotUiText* out, int32_t* count, int32_t capacity, int32_t x, int32_t y,
                                      const char* text, uint8_t colour, uint8_t background, uint8_t font);
// Appends a plain record (colour as given, no font code, no background; a null text
// gives an empty record); false when the array is full.
bool VekCockpitText_Push(VekSnapshotUiText* out, int32_t* count, int32_t capacity, int32_t x, int32_t y,
                         const char* text, uint8_t colour);
// An instrument's displayed value, right-aligned in its digit count of cells (at most
// six) at the instrument's position in its colour, font 3; nothing for an absent entry,
// a negative value or no digits. Leading zeros before the last `minimum_digits` cells
// are spaces; a first cell that would exceed 9 shows '9'. Six cells hold the
// ten-thousands to units digits and a closing space.
void VekCockpitText_EmitPanelValue(VekSnapshotUiText* out, int32_t* count, int32_t capacity,
                                   const VekSnapshotInstrument* entry, int32_t minimum_digits, uint8_t background);
// A threat display pair: the label at (label x, entry y) in 'E' and the value at the
// entry in its colour, both on background 44, font 3; nothing for an absent entry,
// empty texts are skipped.
void VekCockpitText_EmitThreatLabelValueStr(VekSnapshotUiText* out, int32_t* count, int32_t capacity, int32_t label_x,
                                            const VekSnapshotInstrument* entry, const char* label, const char* value);
// The message bar at (x, y) and the time-acceleration tag at (tag x, y), then the bonus
// countdown of a training mission; returns the records appended.
int32_t VekCockpitText_BuildmsgBarText(const VekSnapshot* snapshot, int32_t y, int32_t x, int32_t tag_x,
                                       VekSnapshotUiText* out, int32_t capacity);
// Where the bar's time-acceleration tag starts in a classic picture `width` units wide:
// at the line's read-out column (the snapshot's message line right), or further left,
// as the classic line places its read-out, just as far as the tag measured by `measure`
// in the bar's own font (font code 4) needs to end two units before the right edge. The
// message's room ends there too.
int32_t VekCockpitText_TimeTagX(const VekSnapshot* snapshot, int32_t width,
                                float (*measure)(void* context, uint8_t font, const char* text), void* context);
// A message record (the first of the bar's records) wider than `room` (classic units,
// from its x to the time tag) in its font is drawn as the classic line draws it: in two
// rows of the micro font (font code 3), the first at the record's y ending at the last
// space that lets it fit (a word wider than the room breaks where the room ends), the
// second at `second_y` with the rest, the space between them dropped, cut where the room
// ends; a highlight open at the break is carried on into the second row. `measure` gives
// a text's width in a font code. Returns the new record count (the second row goes right
// after the first, the others move up one; nothing changes without room for it).
int32_t VekCockpitText_FitMessageBar(VekSnapshotUiText* records, int32_t count, int32_t capacity, float room,
                                     int32_t second_y, float (*measure)(void* context, uint8_t font, const char* text),
                                     void* context);
// The mission clock at the clock slot in the cockpit view; returns 1, or 0 when nothing
// is shown or there is no room.
int32_t VekCockpitText_BuildclockText(const VekSnapshot* snapshot, const VekSnapshotInstrument* clock_slot,
                                      VekSnapshotUiText* out, int32_t capacity);
// The HUD texts of the cockpit view (the view-17 title, the read-outs, the training
// block or the target display) or of the threat display (view 20), from the 95
// anchored instrument entries; widths are measured with the text renderer on a frame of
// the given size (0 without either). Returns the records appended.
int32_t VekCockpitText_BuildHudText(VekScene2dTextRenderer* renderer, const VekSnapshot* snapshot,
                                    const VekSnapshotInstrument* entries, const VekCockpitLayout* layout,
                                    int32_t frame_width, int32_t frame_height, VekSnapshotUiText* out,
                                    int32_t capacity);
