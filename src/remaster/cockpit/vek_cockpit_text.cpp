/*
 * Turns a cockpit snapshot into a flat list of text records (position, text, colour, font,
 * optional background) for some other code to draw. Callers own the output array and its capacity;
 * the builders here return how many records they filled, and a record that finds the array full is
 * dropped. Text goes through one append helper, while panel text is first given remapped colours.
 * Instrument entries supply positions, colours and cell counts, and the optional layout overrides
 * some alignments. The message bar is built first and may then be split into two rows by a
 * separate fitting call that edits those records.
 */
#include "remaster/cockpit/vek_cockpit_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "remaster/cockpit/vek_cockpit_layout.h"
#include "remaster/scene2d/vek_scene2d_text.h"
#include "remaster/vek_snapshot_capture.h"
#include "game/cockpit/msg.h"
#include "game/vek_recovered_data.h"
#include "services/vek_snapshot.h"

namespace {

// Inside a text this byte and the one after it form a pair: the second byte is the colour for what
// follows. Code that cuts or copies text has to keep the two together.
const uint8_t kEscape = 254;
const uint8_t kFontColorConvert[8] = {'B', 'J', 'F', 'N', 'R', 'E', 'B', 'R'};  // by message kind
const uint8_t kEventSideColors[6] = {'R', 'J', 'F', 'V', 'J', 'V'};             // kind 2 by side
const uint8_t kRadioSideColors[4] = {'J', 'R', 'F', 'V'};                       // kind 1 by side digit
const int32_t kLabelCells[4] = {517, 514, 515, 516};                            // target display labels
// Indexed by the number of cells still to fill, so index 1 is units and index 5 ten-thousands.
// Index 0 is only a filler, since digits() counts down from `cells` to 1.
const int32_t kPlaceValue[6] = {1, 1, 10, 100, 1000, 10000};
const int32_t kThreatOrderCell = 521;

// Fonts, then indices into the snapshot's instrument entries. The highest index used is 90, so the
// entries array passed to the HUD builder must reach at least that far.
enum : int32_t {
    kFontPanel = 3,
    kFontTiny = 4,
    kEntryTargetDisplay = 2,
    kEntrySpeed = 24,
    kEntryThrottle = 25,
    kEntryRecorder = 31,
    kEntryRecorderPercent = 32,
    kEntryViewTitle = 33,
    kEntryWarheads = 15,
    kEntrySubsystem = 58,
    kEntryDistance = 59,
    kEntryDistanceFraction = 60,
    kEntryShield = 61,
    kEntryHull = 62,
    kEntryCargo = 63,
    kEntrySubsystemFocus = 65,
    kEntryThreatName = 69,
    kEntryThreatFirst = 70,
    kEntryThreatOrder = 79,
    kEntryLabels = 86,
    kEntryTargetName = 90,
};

// A text of a fixed-size field, cut at its NUL or its size.
struct Field {
    // The extra byte holds the terminator, so a source field that fills its whole size without a
    // NUL still becomes a proper C string.
    char text[VEK_COCKPIT_TEXT_BYTES + 1];
    Field(const char* field, size_t size)
    {
        size_t n = 0;
        for (; n < size && n < VEK_COCKPIT_TEXT_BYTES && field[n]; ++n) text[n] = field[n];
        text[n] = '\0';
    }
    bool empty() const { return text[0] == '\0'; }
};

// An entry at exactly (0, 0) counts as absent, as does a null pointer. An instrument therefore
// cannot be placed in the very corner of the screen.
bool present(const VekSnapshotInstrument* e) { return e && (e->x != 0 || e->y != 0); }

// Appends one record with the colours as given.
VekSnapshotUiText* append(VekSnapshotUiText* out, int32_t* count, int32_t capacity, int32_t x, int32_t y,
                          const char* text, uint8_t colour)
{
    // A full array or a bad count yields null and leaves `count` alone, so callers can go on
    // emitting without checking the room themselves.
    if (!out || !count || *count < 0 || *count >= capacity) return nullptr;
    VekSnapshotUiText& r = out[(*count)++];
    // Clearing the record also ends the text, because the copy below writes no NUL. It leaves font
    // and background at zero too, until append_font sets them.
    std::memset(&r, 0, sizeof(r));
    size_t n = 0;
    if (text)
        for (; n < VEK_COCKPIT_TEXT_BYTES && text[n]; ++n) r.text[n] = text[n];
    r.x = (int16_t)x;
    r.y = (int16_t)y;
    r.colour = r.bold_colour = colour;
    r.kind = 2;
    return &r;
}

// Takes colours that are already remapped. `background` is wider than a byte so that a negative
// value can mean no background while 0 stays a usable colour. Empty text makes no record.
void append_font(VekSnapshotUiText* out, int32_t* count, int32_t capacity, int32_t x, int32_t y, const char* text,
                 uint8_t colour, uint8_t font, int32_t background)
{
    if (!text || !text[0]) return;
    VekSnapshotUiText* r = append(out, count, capacity, x, y, text, colour);
    if (!r) return;
    r->font_id = font;
    if (background >= 0) {
        r->background = 1;
        r->background_colour = (uint8_t)background;
    }
}

// The time-acceleration tag: "T:" in the record's colour, the factor in two cells in
// 'N' and "x" in 'C'.
void time_tag(const VekSnapshotHud& hud, char* out, size_t size)
{
    // The colour switches are embedded in the string, so the whole tag is one record and can be
    // measured as one. A factor of 2 gives "T:", a switch, " 2", a switch and "x".
    std::snprintf(out, size, "T:%c%c%2u%c%cx", (char)kEscape, (char)VekCockpitText_RemapColor('N'),
                  (unsigned)hud.time_acceleration, (char)kEscape, (char)VekCockpitText_RemapColor('C'));
}

int32_t classic_width(const VekSnapshot* s)
{
    // The cockpit's own size wins over the snapshot's, and 640 is the last resort when both are
    // zero. Callers compare the result with 600 to choose between the wide and narrow pixel
    // offsets.
    if (s->cockpit.classic_width) return s->cockpit.classic_width;
    return s->classic_width ? s->classic_width : 640;
}

int32_t classic_height(const VekSnapshot* s)
{
    if (s->cockpit.classic_height) return s->cockpit.classic_height;
    return s->classic_height ? s->classic_height : 480;
}

// A layout slot's value counts when the slot is set and the value is at least 1.
int32_t slot_value(const VekCockpitLayout* layout, int32_t id, int16_t VekCockpitSlot::*field)
{
    // Zero doubles as "no override", which is why callers test the result and then fall back to a
    // fixed offset. The member pointer lets one function serve the right, centre and label
    // positions.
    if (!layout || id < 0 || id >= VEK_COCKPIT_SLOTS || !layout->slots[id].set) return 0;
    const int16_t v = layout->slots[id].*field;
    return v >= 1 ? v : 0;
}

// Measures in the panel font, the same font the aligned texts are emitted in; the two must stay
// the same or the alignment drifts. When measuring is not possible the width is 0, so a text
// simply starts at or near its anchor.
struct Measure {
    VekScene2dTextRenderer* renderer;
    VekScene2dTextSpace space;
    bool usable;
    float operator()(const char* text) const
    {
        if (!usable || !text) return 0.0f;
        return VekScene2dTextRenderer_MeasureFestringClassic(renderer, 2, kFontPanel, &space, text);
    }
};

// Right-aligned digits: `cells` (1..5) characters for `value`, leading zeros before the
// last `keep` cells as spaces, the first cell at most '9'.
void digits(char* out, int32_t value, int32_t cells, int32_t keep)
{
    // With 3 cells and keep 2, the value 7 becomes " 07": the hundreds cell is blanked, but the
    // tens zero lies within the kept cells. Once a digit has been written, later zeros are always
    // shown, so 105 stays "105".
    bool started = false;
    for (int32_t i = 0; i < cells; ++i) {
        const int32_t place = kPlaceValue[cells - i];
        int32_t digit = value / place;
        value %= place;
        // Only the first cell can exceed 9, because the remainder is reduced at every step. With 3
        // cells, 1234 gives 12 hundreds, shown as 9, and then 34, so the result is "934".
        if (digit > 9) digit = 9;
        if (!started && digit == 0 && cells - i > keep) {
            out[i] = ' ';
        } else {
            out[i] = (char)('0' + digit);
            started = true;
        }
    }
    out[cells] = '\0';
}

// Three characters of a training counter.
void counter_text(char out[4], uint16_t value)
{
    // 7 becomes "  7" and 105 becomes "105"; the tens zero is blanked only when there are no
    // hundreds. Above 999 the first character sticks at '9' while the lower two digits go on
    // counting.
    const int32_t hundreds = value / 100, tens = value / 10 % 10;
    out[0] = hundreds == 0 ? ' ' : hundreds > 9 ? '9' : (char)('0' + hundreds);
    out[1] = hundreds == 0 && tens == 0 ? ' ' : (char)('0' + tens);
    out[2] = (char)('0' + value % 10);
    out[3] = '\0';
}

// Six characters of the training score.
void score_text(char out[7], uint32_t raw)
{
    const int32_t signed_score = (int32_t)raw;
    // The score is shown by magnitude without a sign. Negating in unsigned arithmetic keeps the
    // lowest 32-bit value well defined, where a signed negation would overflow.
    uint32_t v = signed_score < 0 ? 0u - (uint32_t)signed_score : (uint32_t)signed_score;
    const uint32_t top = v / 100000;
    uint32_t rest = v % 100000;
    const uint32_t places[5] = {10000, 1000, 100, 10, 1};
    // A nonzero top digit turns off blanking for the rest, so 100005 keeps its inner zeros.
    // Otherwise blanks run up to the first nonzero digit, and the units cell is always a digit: 0
    // gives five spaces and "0".
    bool started = top != 0;
    out[0] = top == 0 ? ' ' : top > 9 ? '9' : (char)('0' + top);
    for (int32_t i = 0; i < 5; ++i) {
        const uint32_t d = rest / places[i];
        rest %= places[i];
        if (!started && d == 0 && i < 4) {
            out[i + 1] = ' ';
        } else {
            out[i + 1] = (char)('0' + d);
            started = true;
        }
    }
    out[6] = '\0';
}

void training_block(const VekSnapshot* s, const VekSnapshotInstrument* entries, VekSnapshotUiText* out,
                    int32_t* count, int32_t capacity)
{
    const VekSnapshotHud& hud = s->hud;
    const bool wide = classic_width(s) >= 600;
    const int32_t label_x = wide ? 52 : 26, level_x = wide ? 106 : 53, value_x = wide ? 150 : 75;
    const int32_t score_label_x = wide ? 40 : 20, score_x = wide ? 90 : 45;
    const int32_t steps[4] = {wide ? 21 : 9, wide ? 42 : 18, wide ? 63 : 27, wide ? 84 : 36};
    const int32_t shift = wide ? 16 : 8;
    // The whole block hangs off the target display entry, so moving that entry moves every row.
    int32_t X = entries[kEntryTargetDisplay].x, Y = entries[kEntryTargetDisplay].y - (wide ? 10 : 6);
    if (wide) X += 10;
    const uint8_t craft = hud.training_craft;
    // Some craft push the block right and the others left. On a wide screen with the entry at x
    // 100, X is 110 and becomes 126 or 94; craft 4 under the legacy convention stays at 110.
    if (craft == 7 || craft == 8 || craft == 11 || craft == 15)
        X += shift;
    else if (!(craft == 4 && wide && s->legacy_render_convention != 0))
        X -= shift;
    const uint8_t background = 48;
    // An unavailable or empty label is skipped without affecting its value, which is emitted
    // separately at its own x.
    auto label = [&](int32_t kind, int32_t x, int32_t y, uint8_t colour) {
        const char* text = VekRecoveredData_GateLabel(kind);
        if (text && text[0]) VekCockpitText_EmitPanelTextFont(out, count, capacity, x, y, text, colour, background, kFontTiny);
    };
    char level[3];
    // The level always takes two digits, so 7 is shown as "07". The tens digit is held at 9 to
    // stay a single character.
    const int32_t tens = hud.training_level / 10;
    level[0] = (char)('0' + (tens > 9 ? 9 : tens));
    level[1] = (char)('0' + hud.training_level % 10);
    level[2] = '\0';
    label(0, X + label_x, Y, 'I');
    VekCockpitText_EmitPanelTextFont(out, count, capacity, X + level_x, Y, level, 'J', background, kFontTiny);
    char text[8];
    // The mission's counters: gates passed, gates remaining, targets hit.
    label(1, X + label_x, Y + steps[0] + 1, 'E');
    // The rows do not follow the counter array's order: the first shows index 1, the second index
    // 0 and the third index 2.
    counter_text(text, hud.training_counters[1]);
    VekCockpitText_EmitPanelTextFont(out, count, capacity, X + value_x, Y + steps[0] + 1, text, 'F', background, kFontTiny);
    label(2, X + label_x, Y + steps[1] + 1, 'E');
    counter_text(text, hud.training_counters[0]);
    VekCockpitText_EmitPanelTextFont(out, count, capacity, X + value_x, Y + steps[1] + 1, text, 'F', background, kFontTiny);
    label(3, X + label_x, Y + steps[2] + 1, 'M');
    counter_text(text, hud.training_counters[2]);
    VekCockpitText_EmitPanelTextFont(out, count, capacity, X + value_x, Y + steps[2] + 1, text, 'N', background, kFontTiny);
    label(4, X + score_label_x, Y + steps[3] + 1, 'Q');
    score_text(text, hud.score);
    VekCockpitText_EmitPanelTextFont(out, count, capacity, X + score_x, Y + steps[3] + 1, text, 'R', background, kFontTiny);
}

// A text right-aligned to `right` but not left of the entry.
void right_aligned(const Measure& measure, VekSnapshotUiText* out, int32_t* count, int32_t capacity,
                   const VekSnapshotInstrument& e, int32_t right, const Field& text, uint8_t background)
{
    if (text.empty() || !present(&e)) return;
    // With the edge at 170 and a text 40 wide, x is 128, which leaves a gap of 2. If the entry
    // starts at 130 the text starts there instead and runs past the edge rather than over what
    // lies to the left.
    int32_t x = right - (int32_t)measure(text.text) - 2;
    if (x < e.x) x = e.x;
    VekCockpitText_EmitPanelTextFont(out, count, capacity, x, e.y, text.text, e.display_a, background, kFontPanel);
}

// A text centred on `centre` but not left of the entry.
void centred(const Measure& measure, VekSnapshotUiText* out, int32_t* count, int32_t capacity,
             const VekSnapshotInstrument& e, int32_t centre, const Field& text, uint8_t background)
{
    if (text.empty() || !present(&e)) return;
    // A text 50 wide centred on 180 starts at 155, unless the entry's own x is larger.
    int32_t x = centre - (int32_t)(measure(text.text) / 2.0f);
    if (x < e.x) x = e.x;
    VekCockpitText_EmitPanelTextFont(out, count, capacity, x, e.y, text.text, e.display_a, background, kFontPanel);
}

void target_display(const Measure& measure, const VekSnapshot* s, const VekSnapshotInstrument* entries,
                    const VekCockpitLayout* layout, VekSnapshotUiText* out, int32_t* count, int32_t capacity)
{
    const bool wide = classic_width(s) >= 600;
    const uint8_t background = 48;
    for (int32_t i = 0; i < 4; ++i) {
        // Label i belongs to entry 86 + i, while its string cell comes from the table, whose order
        // differs: entry 86 uses cell 517 and entry 87 uses cell 514.
        const VekSnapshotInstrument& e = entries[kEntryLabels + i];
        if (present(&e))
            VekCockpitText_EmitPanelTextFont(out, count, capacity, e.x, e.y, VekTextSnapshot_StringCell(kLabelCells[i]),
                                             e.display_a, background, kFontPanel);
    }
    const uint8_t suffix_colour = entries[kEntryLabels].display_a;
    // The suffixes sit a fixed number of space widths after the value's start, not after its last
    // digit, so a percent sign does not move when the number gets shorter.
    const int32_t three = (int32_t)measure("   "), two = (int32_t)measure("  ");
    auto value = [&](int32_t id, int32_t minimum, const char* suffix, int32_t at) {
        const VekSnapshotInstrument& e = entries[id];
        VekCockpitText_EmitPanelValue(out, count, capacity, &e, minimum, background);
        if (suffix && present(&e))
            VekCockpitText_EmitPanelTextFont(out, count, capacity, e.x + at, e.y, suffix, suffix_colour, background, kFontPanel);
    };
    value(kEntrySubsystem, 1, "%", three);
    value(kEntryDistance, 1, ".", two);
    // At least two digits are kept here because these follow the decimal point: with two cells, 5
    // has to read "05", not " 5".
    value(kEntryDistanceFraction, 2, nullptr, 0);
    value(kEntryShield, 1, "%", three);
    value(kEntryHull, 1, "%", three);
    const VekSnapshotHud& hud = s->hud;
    const VekSnapshotInstrument& cargo = entries[kEntryCargo];
    // A layout slot replaces the default edge only; the vertical position, the colour and the
    // leftmost limit still come from the entry.
    int32_t right = slot_value(layout, kEntryCargo, &VekCockpitSlot::right_at);
    if (!right) right = cargo.x + (wide ? 70 : 40);
    right_aligned(measure, out, count, capacity, cargo, right, Field(hud.command_text, sizeof(hud.command_text)), background);
    const VekSnapshotInstrument& focus = entries[kEntrySubsystemFocus];
    right = slot_value(layout, kEntrySubsystemFocus, &VekCockpitSlot::right_at);
    if (!right) right = focus.x + (wide ? 70 : 40);
    right_aligned(measure, out, count, capacity, focus, right,
                  Field(hud.command_object_text, sizeof(hud.command_object_text)), background);
    const VekSnapshotInstrument& name = entries[kEntryTargetName];
    int32_t centre = slot_value(layout, kEntryTargetName, &VekCockpitSlot::center_at);
    if (!centre) centre = name.x + (wide ? 80 : 40);
    centred(measure, out, count, capacity, name, centre, Field(hud.target_name, sizeof(hud.target_name)), background);
}

void threat_display(const Measure& measure, const VekSnapshot* s, const VekSnapshotInstrument* entries,
                    const VekCockpitLayout* layout, VekSnapshotUiText* out, int32_t* count, int32_t capacity)
{
    const VekSnapshotHud& hud = s->hud;
    const bool wide = classic_width(s) >= 600;
    const uint8_t background = 44;
    const VekSnapshotInstrument& name = entries[kEntryThreatName];
    int32_t centre = slot_value(layout, kEntryThreatName, &VekCockpitSlot::center_at);
    if (!centre) centre = name.x + (wide ? 57 : 38);
    centred(measure, out, count, capacity, name, centre, Field(hud.target_name, sizeof(hud.target_name)), background);
    const VekSnapshotInstrument& first = entries[kEntryThreatFirst];
    const Field threat1(hud.threat_text_1, sizeof(hud.threat_text_1));
    if (present(&first))
        VekCockpitText_EmitPanelTextFont(out, count, capacity, first.x, first.y, threat1.text, first.display_a, background,
                                         kFontPanel);
    VekCockpitText_EmitPanelValue(out, count, capacity, &entries[71], 1, background);
    VekCockpitText_EmitPanelValue(out, count, capacity, &entries[72], 2, background);
    VekCockpitText_EmitPanelValue(out, count, capacity, &entries[77], 1, background);
    VekCockpitText_EmitPanelValue(out, count, capacity, &entries[78], 1, background);
    const int32_t default_label = wide ? 132 : 66;
    const VekSnapshotInstrument& order = entries[kEntryThreatOrder];
    if (present(&order)) {
        char text[VEK_COCKPIT_TEXT_BYTES + 1];
        const char* cell = VekTextSnapshot_StringCell(kThreatOrderCell);
        size_t n = 0;
        for (; cell && cell[n] && n < VEK_COCKPIT_TEXT_BYTES; ++n) text[n] = cell[n];
        // The colour switch goes in only if both of its bytes fit, so the text can never end on a
        // lone escape byte.
        if (n + 2 <= VEK_COCKPIT_TEXT_BYTES) {
            text[n++] = (char)kEscape;
            text[n++] = (char)order.display_a;
        }
        const Field threat2(hud.threat_text_2, sizeof(hud.threat_text_2));
        // Label and value share one record, so the value follows the label directly with no need
        // to measure it. The copy stops at the record limit, which cuts the value before the
        // label.
        for (size_t i = 0; threat2.text[i] && n < VEK_COCKPIT_TEXT_BYTES; ++i) text[n++] = threat2.text[i];
        text[n] = '\0';
        int32_t x = slot_value(layout, kEntryThreatOrder, &VekCockpitSlot::label_at);
        if (!x) x = default_label;
        VekCockpitText_EmitPanelTextFont(out, count, capacity, x, order.y, text, 'E', background, kFontPanel);
    }
    const struct {
        int32_t id;
        const char* label;
        size_t label_size;
        const char* value;
        size_t value_size;
    } pairs[3] = {
        {80, hud.threat_text_3, sizeof(hud.threat_text_3), hud.threat_text_4, sizeof(hud.threat_text_4)},
        {81, hud.threat_text_5, sizeof(hud.threat_text_5), hud.threat_text_6, sizeof(hud.threat_text_6)},
        {82, hud.threat_text_7, sizeof(hud.threat_text_7), hud.threat_text_8, sizeof(hud.threat_text_8)},
    };
    for (const auto& p : pairs) {
        int32_t x = slot_value(layout, p.id, &VekCockpitSlot::label_at);
        if (!x) x = default_label;
        // The temporary Field objects live until the call returns, which is long enough because
        // the text is copied into the record. Keeping these pointers beyond the call would leave
        // them dangling.
        VekCockpitText_EmitThreatLabelValueStr(out, count, capacity, x, &entries[p.id], Field(p.label, p.label_size).text,
                                               Field(p.value, p.value_size).text);
    }
}

} // namespace

uint8_t VekCockpitText_RemapColor(uint8_t colour)
{
    // Codes below 64 pass through unchanged, and so do all codes when there is no table. The table
    // is indexed by the raw code, so it must cover indices up to 255.
    if (colour < 64) return colour;
    const uint8_t* table = VekSnapshotCapture_TextColorRemapTable();
    return table ? table[colour] : colour;
}

// Expects raw colours and remaps both of them here. A caller that has already remapped must use
// append_font instead, or the table would be applied twice. Background 255 means none; 0 is a real
// colour.
void VekCockpitText_EmitPanelTextFont(VekSnapshotUiText* out, int32_t* count, int32_t capacity, int32_t x, int32_t y,
                                      const char* text, uint8_t colour, uint8_t background, uint8_t font)
{
    append_font(out, count, capacity, x, y, text, VekCockpitText_RemapColor(colour), font,
                background == 255 ? -1 : VekCockpitText_RemapColor(background));
}

// Unlike the panel emitters, this keeps the colour as given, leaves the font at zero and accepts
// empty text. False means that no record was added.
bool VekCockpitText_Push(VekSnapshotUiText* out, int32_t* count, int32_t capacity, int32_t x, int32_t y,
                         const char* text, uint8_t colour)
{
    return append(out, count, capacity, x, y, text, colour) != nullptr;
}

void VekCockpitText_EmitPanelValue(VekSnapshotUiText* out, int32_t* count, int32_t capacity,
                                   const VekSnapshotInstrument* entry, int32_t minimum_digits, uint8_t background)
{
    // A negative value or zero cells shows nothing at all, while a value of 0 is drawn as a digit
    // as long as `minimum_digits` is at least 1.
    if (!present(entry) || entry->value < 0 || entry->display_b == 0) return;
    char text[8];
    if (entry->display_b >= 6) {
        // Six cells: ten-thousands to units, then a space (values stay below 32768).
        digits(text, entry->value, 5, minimum_digits < 5 ? minimum_digits : 5);
        text[5] = ' ';
        text[6] = '\0';
    } else {
        const int32_t cells = entry->display_b;
        // The kept digits are limited to the cells available. With 3 cells and a minimum of 1, the
        // value 42 is emitted as " 42", so the units stay in the same column as the value grows.
        digits(text, entry->value, cells, minimum_digits < cells ? minimum_digits : cells);
    }
    VekCockpitText_EmitPanelTextFont(out, count, capacity, entry->x, entry->y, text, entry->display_a, background,
                                     kFontPanel);
}

void VekCockpitText_EmitThreatLabelValueStr(VekSnapshotUiText* out, int32_t* count, int32_t capacity, int32_t label_x,
                                            const VekSnapshotInstrument* entry, const char* label, const char* value)
{
    // Label and value both hang on this entry: without its position neither is drawn. The label
    // uses its own x but shares the entry's row.
    if (!present(entry)) return;
    VekCockpitText_EmitPanelTextFont(out, count, capacity, label_x, entry->y, label, 'E', 44, kFontPanel);
    VekCockpitText_EmitPanelTextFont(out, count, capacity, entry->x, entry->y, value, entry->display_a, 44, kFontPanel);
}

// Gives the x to pass as `tag_x` to VekCockpitText_BuildmsgBarText. It formats the tag with the
// same helper and measures in the same font as that function, so the width matches what is drawn.
// Without a measuring callback the snapshot's right edge is returned unchanged.
int32_t VekCockpitText_TimeTagX(const VekSnapshot* snapshot, int32_t width,
                                float (*measure)(void* context, uint8_t font, const char* text), void* context)
{
    if (!snapshot) return 0;
    const int32_t right = snapshot->hud.message_line_right;
    if (!measure) return right;
    char tag[16];
    time_tag(snapshot->hud, tag, sizeof(tag));
    return msg_readoutplace(right, width, (int32_t)std::ceil(measure(context, kFontTiny, tag)));
}

// The message, when it has text, becomes record 0, the one VekCockpitText_FitMessageBar works on.
// With no message the time tag takes that place, so callers must know which case they have before
// fitting.
int32_t VekCockpitText_BuildmsgBarText(const VekSnapshot* snapshot, int32_t y, int32_t x, int32_t tag_x,
                                       VekSnapshotUiText* out, int32_t capacity)
{
    if (!snapshot || !out) return 0;
    const VekSnapshotHud& hud = snapshot->hud;
    int32_t count = 0;
    if (hud.message_present) {
        const uint8_t* m = (const uint8_t*)hud.message_text;
        const size_t size = sizeof(hud.message_text);
        const uint8_t k = m[0];
        size_t at = 0;
        uint8_t colour;
        // A first byte above 7 is ordinary text and stays part of the message. Values 0 to 7 are a
        // kind code that is skipped, so a leading zero byte means kind 0, not an empty message.
        if (k > 7) {
            colour = 'B';
        } else {
            colour = kFontColorConvert[k];
            at = 1;
            // For kind 1 a side digit '0' to '3' picks the colour and is dropped from the text.
            // With any other second byte the table colour stays and that byte is shown.
            if (k == 1 && size > 1 && m[1] >= '0' && m[1] <= '3') {
                colour = kRadioSideColors[m[1] - '0'];
                at = 2;
            } else if (k == 2 && hud.message_word <= 5) {
                colour = kEventSideColors[hud.message_word];
            }
        }
        // Remapped before the loop because the bracket steps below work on remapped codes; this is
        // also why the record goes through append_font.
        colour = VekCockpitText_RemapColor(colour);
        char text[VEK_COCKPIT_TEXT_BYTES + 1];
        size_t n = 0;
        int32_t visible = 0;
        uint8_t current = colour;
        char last = 0;
        for (; at < size && m[at] && visible < VEK_COCKPIT_MESSAGE_VISIBLE && n < VEK_COCKPIT_TEXT_BYTES; ++at) {
            const uint8_t c = m[at];
            if (c == '[' || c == ']') {
                if (n + 2 > VEK_COCKPIT_TEXT_BYTES) break;
                // '[' steps the colour up and ']' steps it back, so from 100 the text "[A]" shows
                // A in 101 and returns to 100. The codes 211 and 212 are paired the other way
                // round: '[' turns 212 into 211 and ']' restores it. Brackets do not count as
                // visible characters.
                if (c == '[')
                    current = current == 212 ? 211 : (uint8_t)(current + 1);
                else
                    current = current == 211 ? 212 : (uint8_t)(current - 1);
                // A colour 0 would end the text: that escape is left out.
                if (current != 0) {
                    text[n++] = (char)kEscape;
                    text[n++] = (char)current;
                }
                continue;
            }
            text[n++] = (char)c;
            last = (char)c;
            ++visible;
        }
        // The full stop depends on the last visible character, so a closing bracket does not
        // affect it. A message that has used up its visible length or its bytes gets none.
        if (visible > 0 && last != ' ' && last != '!' && last != ':' && last != '?' &&
            visible < VEK_COCKPIT_MESSAGE_VISIBLE && n < VEK_COCKPIT_TEXT_BYTES)
            text[n++] = '.';
        text[n] = '\0';
        append_font(out, &count, capacity, x, y, text, colour, kFontTiny, -1);
    }
    char tag[16];
    time_tag(hud, tag, sizeof(tag));
    append_font(out, &count, capacity, tag_x, y, tag, VekCockpitText_RemapColor('F'), kFontTiny, -1);
    if (hud.training && hud.bonus_countdown) {
        const bool wide = classic_width(snapshot) >= 600;
        // The low byte holds minutes and the bits above it seconds: 0x1E05 gives "05:30".
        const uint32_t minutes = hud.time_left & 0xFF, seconds = hud.time_left >> 8;
        char mm[3] = {(char)('0' + (minutes / 10 > 9 ? 9 : minutes / 10)), (char)('0' + minutes % 10), '\0'};
        char ss[3] = {(char)('0' + seconds / 10 % 10), (char)('0' + seconds % 10), '\0'};
        char time[8];
        std::snprintf(time, sizeof(time), "%s:%s", mm, ss);
        // The clamp keeps the bonus at exactly five digits, so 40 is shown as "00040" and a
        // negative bonus as "00000".
        const int32_t bonus = hud.bonus < 0 ? 0 : hud.bonus > 99999 ? 99999 : hud.bonus;
        char digits5[12];
        std::snprintf(digits5, sizeof(digits5), "%05d", (int)bonus);
        VekCockpitText_EmitPanelTextFont(out, &count, capacity, wide ? 360 : 200, wide ? 456 : 190, time, 'C', 44,
                                         kFontTiny);
        VekCockpitText_EmitPanelTextFont(out, &count, capacity, wide ? 465 : 255, wide ? 456 : 190, digits5, 'C', 44,
                                         kFontTiny);
    }
    return count;
}

int32_t VekCockpitText_FitMessageBar(VekSnapshotUiText* records, int32_t count, int32_t capacity, float room,
                                     int32_t second_y, float (*measure)(void* context, uint8_t font, const char* text),
                                     void* context)
{
    // One free record is needed for a second row, so a full array is returned as it is, even when
    // the message is too wide.
    if (!records || !measure || count < 1 || count >= capacity) return count;
    VekSnapshotUiText& first = records[0];
    const size_t size = sizeof(first.text);
    if (measure(context, first.font_id, first.text) <= room) return count;
    // The width of the text's first `n` bytes in the micro font.
    char part[sizeof(first.text)];
    // Measures in the smaller panel font, since both rows switch to it after a split. `n` must
    // stay below the buffer size to leave room for the terminator.
    const auto width = [&](const char* from, size_t n) {
        std::memcpy(part, from, n);
        part[n] = '\0';
        return measure(context, kFontPanel, part);
    };
    const size_t length = strnlen(first.text, size - 1);
    // The break: after the longest run of whole characters (an escape and its colour
    // byte are one) that fits, moved back to the last space in it when there is one.
    size_t fit = 0, space = 0;
    // Three colours are tracked because the break may fall back to an earlier space, where a
    // different colour may have been in force than at the furthest fit.
    uint8_t colour = first.colour, colour_at_space = first.colour, colour_at_fit = first.colour;
    for (size_t at = 0; at < length;) {
        const size_t step = (uint8_t)first.text[at] == kEscape && at + 1 < length ? 2 : 1;
        if (width(first.text, at + step) > room) break;
        if (step == 2) colour = (uint8_t)first.text[at + 1];
        at += step;
        fit = at;
        colour_at_fit = colour;
        if (step == 1 && first.text[at - 1] == ' ') {
            space = at - 1;
            colour_at_space = colour;
        }
    }
    if (fit == length) {
        // The whole text fits one row of the micro font.
        first.font_id = kFontPanel;
        return count;
    }
    // If nine characters of "ALPHA TWO GONE" fit, the break is the space right after "TWO". If
    // only eight fit, the last space inside them is used, giving "ALPHA" and "TWO GONE".
    if (first.text[fit] == ' ') {
        // The first row fills the room up to a space.
        space = fit;
        colour_at_space = colour_at_fit;
    }
    size_t cut = space > 0 ? space : fit > 0 ? fit : 1;
    // A space at the break is dropped from both rows. A cut without a space loses nothing, as the
    // second row starts at the very character where the first ends.
    size_t rest = space > 0 ? space + 1 : cut;
    const uint8_t carried = space > 0 ? colour_at_space : colour_at_fit;
    char second[sizeof(first.text)];
    size_t n = 0;
    // A record starts in its own base colour, so a colour switched on before the break has to be
    // set again at the start of the second row.
    if (carried != first.colour) {
        second[n++] = (char)kEscape;
        second[n++] = (char)carried;
    }
    // Trimming stops here, so the carried colour pair is never cut apart.
    const size_t lead = n;
    for (size_t at = rest; at < length && n + 1 < size; ++at) second[n++] = first.text[at];
    second[n] = '\0';
    // The second row is cut where the room ends, never inside an escape.
    while (n > lead && width(second, n) > room) {
        --n;
        // When the byte just removed was a colour, its escape is now last and has to go too.
        if (n > lead && (uint8_t)second[n - 1] == kEscape) --n;
    }
    second[n] = '\0';
    // Shifts from the end backwards so that no record is overwritten before it is moved. The
    // records after the message, such as the time tag, keep their order and move up by one.
    for (int32_t i = count; i > 1; --i) records[i] = records[i - 1];
    // Copying the record carries over x, base colour and background; only the text, row and font
    // are then replaced. The first row is cut last.
    records[1] = first;
    std::memcpy(records[1].text, second, n + 1);
    records[1].y = (int16_t)second_y;
    records[1].font_id = kFontPanel;
    first.text[cut] = '\0';
    first.font_id = kFontPanel;
    return count + 1;
}

int32_t VekCockpitText_BuildclockText(const VekSnapshot* snapshot, const VekSnapshotInstrument* clock_slot,
                                      VekSnapshotUiText* out, int32_t capacity)
{
    // The clock appears only in view 0 and only with a positioned slot; otherwise the count is 0,
    // as it is for an empty clock string.
    if (!snapshot || !clock_slot || snapshot->cockpit.view != 0) return 0;
    if (clock_slot->x == 0 && clock_slot->y == 0) return 0;
    const Field clock(snapshot->hud.clock, sizeof(snapshot->hud.clock));
    if (clock.empty()) return 0;
    int32_t count = 0;
    VekCockpitText_EmitPanelTextFont(out, &count, capacity, clock_slot->x, clock_slot->y, clock.text,
                                     clock_slot->display_a, 64, kFontPanel);
    return count;
}

// Selects what to show by view: a title alone when `view_17` is set, the instruments and either
// the training block or the target display in view 0, and the threat display in view 20. Other
// views return no records.
int32_t VekCockpitText_BuildHudText(VekScene2dTextRenderer* renderer, const VekSnapshot* snapshot,
                                    const VekSnapshotInstrument* entries, const VekCockpitLayout* layout,
                                    int32_t frame_width, int32_t frame_height, VekSnapshotUiText* out,
                                    int32_t capacity)
{
    if (!snapshot || !entries || !out) return 0;
    Measure measure{renderer, {}, renderer && frame_width > 0 && frame_height > 0};
    if (measure.usable)
        measure.space = {frame_width, frame_height, 2880.0f / (float)frame_width, 2160.0f / (float)frame_height, 1.0f, 0};
    int32_t count = 0;
    const VekSnapshotHud& hud = snapshot->hud;
    const VekSnapshotCockpit& cockpit = snapshot->cockpit;
    if (cockpit.view_17) {
        const Field title((const char*)cockpit.definition_d, sizeof(cockpit.definition_d));
        if (title.empty()) return 0;
        const VekSnapshotInstrument& e = entries[kEntryViewTitle];
        const float half = measure(title.text) / 2.0f;
        int32_t x;
        if (!measure.usable) {
            x = e.x;
        } else if (frame_width < 1) {
            x = e.x - (int32_t)half;
        } else {
            // Centres the title on the frame rather than on its entry, which supplies only the
            // row. In a 640-wide frame a title 60 wide starts at 290.
            x = (int32_t)((float)frame_width / 2.0f - half);
            const int32_t ch = classic_height(snapshot);
            if (frame_height > 0 && ch > 0) {
                const float d = (float)frame_height * (classic_width(snapshot) < 600 ? 40.0f : 60.0f) / (float)ch;
                // Limits how far left a long title may start. With a frame and classic height of
                // 480 on a wide layout the limit is 60, so a title 160 wide in a 640 frame starts
                // at 260, not 240, and extends further to the right.
                if (d < half) x = (int32_t)((float)frame_width / 2.0f - d);
            }
            if (x < 0) x = 0;
        }
        VekCockpitText_EmitPanelTextFont(out, &count, capacity, x, e.y, title.text, 'C', 64, kFontPanel);
        return count;
    }
    const uint16_t status = hud.status_bits;
    if (cockpit.view == 0) {
        if (status & 0x40) {
            VekCockpitText_EmitPanelValue(out, &count, capacity, &entries[kEntrySpeed], 1, 64);
            VekCockpitText_EmitPanelValue(out, &count, capacity, &entries[kEntryThrottle], 1, 64);
        }
        if (entries[kEntryRecorder].value != 0)
            VekCockpitText_EmitPanelValue(out, &count, capacity, &entries[kEntryRecorderPercent], 1, 64);
        if (status & 0x08) {
            // Only the four consecutive entries from 15 are used, however many launchers the
            // snapshot reports.
            const int32_t banks = hud.launcher_count < 4 ? hud.launcher_count : 4;
            for (int32_t i = 0; i < banks; ++i)
                VekCockpitText_EmitPanelValue(out, &count, capacity, &entries[kEntryWarheads + i], 1, 0);
        }
        // Training replaces the target display, while the speed, recorder and warhead values above
        // are still emitted.
        if (hud.training) {
            training_block(snapshot, entries, out, &count, capacity);
            return count;
        }
        // 0xFFFF stands for no target. Having a target is not enough here: the lowest status bit
        // must be set as well, a condition the threat view does not have.
        if (hud.target != 0xFFFF && (status & 0x0001))
            target_display(measure, snapshot, entries, layout, out, &count, capacity);
        return count;
    }
    if (cockpit.view == 20 && hud.target != 0xFFFF) threat_display(measure, snapshot, entries, layout, out, &count, capacity);
    return count;
}
