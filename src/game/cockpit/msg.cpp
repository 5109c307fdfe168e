#include "game/cockpit/msg.h"

#include "game/cockpit/festring.h"
#include "game/cockpit/panelrts.h"
#include "game/cockpit/replay.h"
#include "game/flight/create.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/trig2.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_world.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/sound/fsfx.h"

#include <cstring>

VekRadioMessage messagequeue[MSG_QUEUE_RECORDS] = {{MSG_NONE, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}}};
uint8_t messagecnt;
uint16_t currentmessagesave = MSG_NONE;
uint16_t lasthistorymsg = 0xFFFF;
uint16_t numhistorymsgs;
uint16_t argtable[MSG_ARGUMENTS];
const char* messageptrs[MSG_ARGUMENTS];
uint16_t messageside;
int16_t msgLineTop = 190, msgLineBottom = 200, msgLineRight = 298;
int16_t lasttargetnum = -1;

const uint8_t fontcolorconvert[8] = {66, 74, 70, 78, 82, 69, 66, 82};
const uint8_t radiosidecolors[4] = {74, 82, 70, 86};
const uint8_t eventsidecolors[6] = {82, 74, 70, 86, 74, 86};
const uint8_t fontcolors[32] = {44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59,
                                60, 61, 62, 63, 213, 213, 212, 211, 44, 45, 46, 47, 44, 45, 46, 47};

namespace {

enum : int32_t {
    TEXT_LIMIT = MSG_TEXT_BYTES - 1,
    MESSAGE_TIMER = 0,
    CONFIRM_TIMER = 9,
    LINE_BACK = 44,
    LINE_EDGE = 45,
    LINE_DROP = 64,
    LINE_TEXT = 67,
    PLAIN_TEXT = 66,
    READOUT_LABEL = 70,
    READOUT_VALUE = 78,
    HIGHLIGHT_HIGH = 211,
    HIGHLIGHT_LOW = 212,
    CONFIRM_WARHEAD = 1,
    PAUSE_MESSAGE = 1,
};

const char kPauseText[] = "Mission paused. Press your pause key or button to continue.";

// The arrival point of the last report, for a group with no member to take it from.
int32_t s_arrival[3];

// The cell the message texts start at in the flight text table.
constexpr uint16_t MESSAGE_TABLE_CELL = 270;

// The text of message n in the flight text tables (read on past the message run, as
// far as the table goes); empty when there is none.
const char* table_text(uint16_t n)
{
    if (!messagetable || n >= VEK_FLIGHT_STRING_CELLS - MESSAGE_TABLE_CELL) return "";
    return messagetable[n] ? messagetable[n] : "";
}

bool line_empty(void) { return messagequeue[0].number == MSG_NONE; }

uint16_t screen_width(void) { return screenXRes ? screenXRes : 320; }
uint16_t screen_height(void) { return screenYRes ? screenYRes : 200; }

// Fills the part of the line from column left to right (exclusive) and rows top to
// bottom (exclusive) with a colour.
void fill_line(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t colour)
{
    festring_setbound(left, top, right, bottom);
    festring_setbackcolor(colour);
    clearwindow();
}

// The formatted text: the kind byte, then the text with its arguments, at most 69
// characters.
struct Formatter {
    char* out;
    int32_t n = 0;
    int32_t argument = 0;

    bool put(char c)
    {
        if (n >= TEXT_LIMIT) return false;
        out[n++] = c;
        return true;
    }
    void put_text(const char* text)
    {
        for (; text && *text; ++text) {
            if (!put(*text)) return;
        }
    }
    // The next argument; a text or number field past the fourth takes nothing.
    bool next(uint16_t* value)
    {
        if (argument >= MSG_ARGUMENTS) return false;
        *value = argtable[argument++];
        return true;
    }
    void put_number(uint16_t value, int32_t width)
    {
        char field[6];
        panelrts_formatnum(value, (uint16_t)width, 1, field);
        put_text(field);
    }
    void format(const char* text)
    {
        for (const char* p = text; *p && n < TEXT_LIMIT; ++p) {
            uint16_t a = 0;
            if (*p == '*') {
                if (!next(&a)) continue;
                if (a & MSG_ARGUMENT_TEXT) {
                    const uint16_t j = (uint16_t)(a - MSG_ARGUMENT_TEXT);
                    put_text(j < MSG_ARGUMENTS ? messageptrs[j] : nullptr);
                } else {
                    put_text(table_text(a));
                }
            } else if (*p == '&') {
                if (p[1] == 0) break;
                const int32_t width = (uint8_t)*++p;
                if (!next(&a)) continue;
                if (width != 0) put_number(a, width);
            } else {
                put(*p);
            }
        }
        out[n] = 0;
    }
};

void build(VekRadioMessage* r, uint16_t number)
{
    const char* text = number == PAUSE_MESSAGE ? kPauseText : table_text(number);
    memset(r, 0, sizeof *r);
    r->number = number;
    r->voice = (number == 161 || number == 174) ? pending_voice_id : 0;
    r->ticks = (uint16_t)date.ticks;
    r->seconds = date.seconds;
    r->minutes = date.minutes;
    r->hours = date.hours;
    const uint8_t first = (uint8_t)text[0];
    r->kind = number == PAUSE_MESSAGE ? 6 : first <= 7 ? first : 6;
    r->side = messageside;
    Formatter f{r->text};
    if (first >= 1 && first <= 7 && number != PAUSE_MESSAGE) {
        f.put((char)first);
        ++text;
    }
    f.format(text);
}

void file_in_history(const VekRadioMessage& r)
{
    if (replayviewmode != 0 || (r.kind != 1 && r.kind != 2)) return;
    ++numhistorymsgs;
    // The index may come from a restored state image: anything outside the ring starts
    // it again at 0.
    lasthistorymsg = lasthistorymsg >= MSG_HISTORY_RECORDS - 1 ? 0 : (uint16_t)(lasthistorymsg + 1);
    VekRadioMessage* ring = msg_messagehistory();
    if (ring) memcpy(&ring[lasthistorymsg], &r, sizeof r);
}

enum Placement { SHOW, SAVE_THEN_SHOW, QUEUE, DROP };

Placement placement(uint8_t shown, uint8_t fresh)
{
    switch (shown) {
    case 0: return DROP;
    case 1: return fresh == 1 || fresh == 2 ? QUEUE : SAVE_THEN_SHOW;
    case 2:
    case 5: return fresh == 2 ? QUEUE : SAVE_THEN_SHOW;
    case 4: return fresh == 1 || fresh == 2 ? QUEUE : fresh == 3 ? DROP : SHOW;
    default: return SHOW;
    }
}

} // namespace

VekRadioMessage* msg_messagehistory(void)
{
    if (messageloghandle == 0) return nullptr;
    if (xmemhdl_Get_Handle_Size(messageloghandle) < MSG_HISTORY_RECORDS * sizeof(VekRadioMessage)) return nullptr;
    void* p = xmemhdl_Lock_Handle(messageloghandle);
    xmemhdl_Unlock_Handle(messageloghandle);
    return static_cast<VekRadioMessage*>(p);
}

void msg_addmessageptr(uint16_t slot, const char* text)
{
    if (slot >= MSG_ARGUMENTS) return;
    messageptrs[slot] = text;
    argtable[slot] = (uint16_t)(MSG_ARGUMENT_TEXT + slot);
}

void msg_messageprintf(uint16_t number)
{
    VekRadioMessage r;
    build(&r, number);
    file_in_history(r);
    Placement where = line_empty() ? SHOW : placement(messagequeue[0].kind, r.kind);
    if (where == DROP) return;
    if (where == QUEUE) {
        // A tenth waiting message lands in the spare record and is lost.
        messagequeue[messagecnt + 1] = r;
        if (messagecnt < MSG_MAX_WAITING) ++messagecnt;
        return;
    }
    if (where == SAVE_THEN_SHOW) msg_movecurrentmessageinqueue();
    messagequeue[0] = r;
    msg_messagedisplay();
}

void msg_movecurrentmessageinqueue(void)
{
    const VekRadioMessage& shown = messagequeue[0];
    if (shown.shown > 1 || shown.age != 0) return;
    for (int32_t i = messagecnt; i >= 0; --i) messagequeue[i + 1] = messagequeue[i];
    if (messagecnt < MSG_MAX_WAITING) ++messagecnt;
}

void msg_getmessagefromqueue(void)
{
    if (messagecnt == 0) return;
    for (int32_t i = 0; i < messagecnt; ++i) messagequeue[i] = messagequeue[i + 1];
    --messagecnt;
}

void msg_readymessage(void)
{
    festring_setfontsize(1);
    festring_setbackcolor(LINE_BACK);
    festring_state.drop = 1;
    festring_setdropcolor(LINE_DROP);
    festring_setbound(0, msgLineTop, (int16_t)screen_width(), (int16_t)screen_height());
    festring_setcursor(2, msgLineTop);
    festring_settextcolor(LINE_TEXT);
}

namespace {

// Where the characters of a record start: past the kind byte and a kind-1 side digit.
const uint8_t* visible_start(const VekRadioMessage* r)
{
    const uint8_t* p = (const uint8_t*)r->text;
    const uint8_t first = p[0];
    if (first <= 7 && first != 0) ++p;
    if (first == 1 && *p >= '0' && *p <= '3') ++p;
    return p;
}

// The characters the line draws of a record (the highlight marks are not drawn), at
// most the line's 70, and whether a period follows them.
int32_t visible_text(const VekRadioMessage* r, uint8_t out[MSG_TEXT_BYTES + 1])
{
    const uint8_t* const end = (const uint8_t*)r->text + MSG_TEXT_BYTES;
    int32_t n = 0;
    for (const uint8_t* p = visible_start(r); p < end && *p && n < TEXT_LIMIT + 1; ++p) {
        if (*p != '[' && *p != ']') out[n++] = *p;
    }
    const uint8_t last = n > 0 ? out[n - 1] : 0;
    if (last != ' ' && last != '!' && last != ':' && last != '?') out[n++] = '.';
    return n;
}

// The width the current font gives a character, as the glyph routine takes it.
int32_t glyph_width(uint8_t c)
{
    if (c < 32 || !curfontptr || fontcharsize < 2) return 0;
    if (fontflag != 0 && fontlowercase == 0 && c >= 'a' && c <= 'z') c = (uint8_t)(c - 32);
    const uint32_t record = (uint32_t)(c - 32) * fontcharsize;
    const uint32_t held = fontbytes ? fontbytes : 96u * fontcharsize;
    return record + fontcharsize > held ? 0 : curfontptr[record];
}

int32_t text_width(const uint8_t* text, int32_t n)
{
    int32_t w = 0;
    for (int32_t i = 0; i < n; ++i) w += glyph_width(text[i]);
    return w;
}

// The widest time read-out in the current font: "T:", the number field (a space or a
// digit, then a digit; a restored flight may hold any factor, not only the key's 1, 2
// and 4) and "x". The read-out keeps one place whatever factor it shows.
int32_t readout_width(void)
{
    int32_t digit = 0;
    for (uint8_t c = '0'; c <= '9'; ++c) digit = glyph_width(c) > digit ? glyph_width(c) : digit;
    const int32_t lead = glyph_width(' ') > digit ? glyph_width(' ') : digit;
    return glyph_width('T') + glyph_width(':') + lead + digit + glyph_width('x');
}

// A message wider than the line's room before the time read-out (the pause's own text
// in a wide font) is drawn in two rows of the micro font, which the line's height holds:
// the first row ends at the last space that lets it fit (a word wider than the room
// breaks where the room ends), the space is not drawn, and the second row is cut at the
// read-out. The visible characters of the first row, 0 when the message fits one row
// of the line's own font.
int32_t first_row_of(const VekRadioMessage* r, int32_t room)
{
    uint8_t text[MSG_TEXT_BYTES + 1];
    const int32_t n = visible_text(r, text);
    if (text_width(text, n) <= room) return 0;
    festring_setfontsize(2);
    int32_t width = 0, space = -1, i = 0;
    for (; i < n; ++i) {
        if (text[i] == ' ') space = i;
        width += glyph_width(text[i]);
        if (width > room) break;
    }
    festring_setfontsize(1);
    if (i == n) return n;
    return space > 0 ? space : i > 0 ? i : 1;
}

// Draws the characters of a record from the current cursor: the colours of its kind,
// side and highlights, at most `limit` characters; after `first_row` characters (none
// when 0) the cursor moves to the line's second row, over a space there.
uint8_t draw_text(const VekRadioMessage* r, int32_t limit, uint8_t* kind, int32_t first_row)
{
    // The text is read no further than its record, terminated or not.
    const uint8_t* p = (const uint8_t*)r->text;
    const uint8_t* const end = p + MSG_TEXT_BYTES;
    const uint8_t first = p[0];
    if (kind) *kind = r->kind;
    if (first <= 7) {
        if (kind) *kind = first;
        festring_settextcolor(fontcolorconvert[first]);
        if (first != 0) ++p;
        if (first == 1 && p < end && *p >= '0' && *p <= '3') {
            festring_settextcolor(radiosidecolors[*p - '0']);
            ++p;
        } else if (first == 2) {
            // A side outside the table keeps the kind's colour.
            if (r->side < 6) festring_settextcolor(eventsidecolors[r->side]);
        }
    } else {
        festring_settextcolor(PLAIN_TEXT);
    }
    uint8_t last = 0;
    for (int32_t drawn = 0; p < end && *p && drawn < limit; ++p) {
        uint8_t& colour = festring_state.text_color;
        if (*p == '[') {
            colour = colour == HIGHLIGHT_LOW ? (uint8_t)HIGHLIGHT_HIGH : (uint8_t)(colour + 1);
        } else if (*p == ']') {
            colour = colour == HIGHLIGHT_HIGH ? (uint8_t)HIGHLIGHT_LOW : (uint8_t)(colour - 1);
        } else if (first_row > 0 && drawn == first_row) {
            festring_setcursor(2, (int16_t)(msgLineTop + (msgLineBottom - msgLineTop) / 2));
            first_row = 0;
            if (*p == ' ') {
                ++drawn;
                continue;
            }
            --p;
        } else {
            outchar(*p);
            last = *p;
            ++drawn;
        }
    }
    return last;
}

} // namespace

void msg_messagedisplay(void)
{
    VekRadioMessage& r = messagequeue[0];
    if (r.number == MSG_NONE) return;
    msg_readymessage();
    // The rest of the line is filled when the text ends, so nothing of a longer message
    // shown before stays on it.
    festring_setautofill(1);
    if (r.voice != 0 && r.shown == 0) fsfx_triggervoicesfx(r.voice);
    const int32_t first_row = first_row_of(&r, msgLineRight - 2);
    if (first_row > 0) {
        // Two rows of the micro font, nothing of them under the time read-out.
        fill_line(0, msgLineTop, msgLineRight, msgLineBottom, LINE_BACK);
        msg_readymessage();
        festring_setbound(0, msgLineTop, msgLineRight, msgLineBottom);
        festring_setfontsize(2);
        festring_setautofill(1);
    }
    uint8_t kind = r.kind;
    const uint8_t last = draw_text(&r, TEXT_LIMIT + 1, &kind, first_row);
    msg_completemessage(kind, last);
    if (r.shown < 255) ++r.shown;
}

uint8_t msg_drawtext(const VekRadioMessage* r, int32_t limit, uint8_t* kind) { return draw_text(r, limit, kind, 0); }

void msg_completemessage(uint8_t kind, uint8_t last)
{
    if (last != ' ' && last != '!' && last != ':' && last != '?') outchar('.');
    if (festring_state.autofill) {
        outchar(10);
        festring_setautofill(0);
    }
    int16_t ticks;
    if (kind == 4) ticks = 1888;
    else if (messagecnt > 0) ticks = 354;
    else if (kind == 1 || kind == 2) ticks = 1416;
    else ticks = 944;
    timers[MESSAGE_TIMER] = ticks;
    msg_timeout();
    festring_setfontsize(2);
}

void msg_timeout(void)
{
    fill_line(msgLineRight, msgLineTop, (int16_t)screen_width(), (int16_t)screen_height(), LINE_BACK);
    msg_readymessage();
    festring_setcursor(msgLineRight, msgLineTop);
    festring_settextcolor(READOUT_LABEL);
    festring_outstring("T:");
    festring_settextcolor(READOUT_VALUE);
    panelrts_outnum(acceleratedtimesetting, 2, 1);
    festring_settextcolor(LINE_TEXT);
    festring_outstring("x");
}

void msg_messageupdate(void)
{
    if (timers[MESSAGE_TIMER] == 0 && !line_empty()) {
        if (messagecnt > 0) {
            msg_getmessagefromqueue();
            msg_messagedisplay();
        } else {
            fill_line(0, msgLineTop, msgLineRight, (int16_t)screen_height(), LINE_BACK);
            messagequeue[0].number = MSG_NONE;
        }
    }
    if (timers[CONFIRM_TIMER] == 0) {
        pstate.prompt = 0;
    } else if (pstate.prompt == CONFIRM_WARHEAD) {
        // The warned warhead is gone once its slot holds anything else.
        const uint16_t h = pstate.warning_slot;
        const uint8_t species = h < VEK_OBJECT_SLOTS ? objects[h].species : 0;
        if (species != 144 && species != 152 && species != 149) {
            pstate.prompt = 0;
            msg_messageprintf(209);
        }
    }
}

void msg_updatemessageage(void)
{
    if (!line_empty() && messagequeue[0].age < 255) ++messagequeue[0].age;
}

int16_t msg_readoutplace(int32_t place, int32_t width, int32_t readout_width)
{
    const int32_t fit = width - 2 - readout_width;
    const int32_t left = fit < place ? fit : place;
    return (int16_t)(left > 0 ? left : 0);
}

void msg_messageinit(void)
{
    const bool large = flightResolution == 257 || flightResolution == 273 || flightResolution == 511;
    msgLineTop = large ? 456 : 190;
    msgLineBottom = large ? 480 : 200;
    festring_setlinewrap(0);
    festring_setautofill(0);
    festring_setfontsize(1);
    // The read-out is written in this font; the message's room ends where it starts.
    msgLineRight = msg_readoutplace(large ? 596 : 298, screen_width(), readout_width());
    fill_line(0, (int16_t)(msgLineTop - 1), (int16_t)screen_width(), msgLineTop, LINE_EDGE);
    fill_line(0, msgLineTop, (int16_t)screen_width(), msgLineBottom, LINE_BACK);
    msg_timeout();
    festring_settextcolor(LINE_TEXT);
    currentmessagesave = messagequeue[0].number;
    messagequeue[0].number = MSG_NONE;
}

void msg_messagerestore(void)
{
    messagequeue[0].number = currentmessagesave;
    msg_messagedisplay();
}

void msg_clearmessagequeue(void)
{
    messagecnt = 0;
    messagequeue[0].number = MSG_NONE;
}

// ---- Composers ----

namespace {

// Texts the composers hand over as arguments; they stay valid until the next composer.
char s_names[MSG_ARGUMENTS][40];

const EFGStruct* group_of(uint16_t slot)
{
    const uint8_t g = slot < VEK_OBJECT_SLOTS ? objects[slot].flight_group : 0;
    return &fg_array[g < VEK_FLIGHT_GROUPS ? g : 0];
}

const char* group_name(const EFGStruct* f, int32_t into)
{
    VekMissionText_Copy(s_names[into], sizeof s_names[into], f->name, sizeof f->name);
    return s_names[into];
}

const char* short_name(uint8_t spec) { return spec < VEK_SPEC_COUNT && spec_name_ptrs[spec] ? spec_name_ptrs[spec] : ""; }

// The long type name at the start of the craft's data record.
const char* long_name(uint8_t spec, int32_t into)
{
    s_names[into][0] = 0;
    if (spec < VEK_SPEC_COUNT) {
        VekMissionText_Copy(s_names[into], sizeof s_names[into], (const char*)spec_data[spec].rsv_0,
                            sizeof spec_data[spec].rsv_0);
    }
    return s_names[into];
}

uint8_t spec_of(const VekCraft* craft) { return craft ? craft->spec : (uint8_t)VEK_SPEC_NONE; }
uint16_t member_of(const VekCraft* craft) { return craft ? (uint16_t)(craft->member + 1) : 1; }

// Arguments 0 the type name and 1 the group name, then value alone (one craft) or the
// craft's member number and value (a group), and the message that fits.
void say_by_craft(const char* type, const EFGStruct* f, const VekCraft* craft, uint16_t value, bool alone,
                  uint16_t alone_message, uint16_t group_message)
{
    msg_addmessageptr(0, type);
    msg_addmessageptr(1, group_name(f, 1));
    if (alone) {
        argtable[2] = value;
        msg_messageprintf(alone_message);
    } else {
        argtable[2] = member_of(craft);
        argtable[3] = value;
        msg_messageprintf(group_message);
    }
}

} // namespace

void msg_craftmessage(uint16_t slot, const VekCraft* craft, uint16_t value)
{
    if (slot >= VEK_OBJECT_SLOTS || !craft) return;
    messageside = objects[slot].side;
    const EFGStruct* f = group_of(slot);
    say_by_craft(short_name(craft->spec), f, craft, value, f->craft_per_wave <= 1, 96, 95);
}

void msg_radiomessage(uint16_t slot, const VekCraft* craft, uint16_t value, uint16_t order)
{
    if (slot >= VEK_OBJECT_SLOTS) return;
    const EFGStruct* f = group_of(slot);
    if (order != 0) {
        msg_addmessageptr(0, group_name(f, 0));
        argtable[1] = value;
        msg_messageprintf(205);
    } else {
        say_by_craft(long_name(spec_of(craft), 0), f, craft, value, f->craft_per_wave == 1, 111, 110);
    }
    fsfx_speakorderack(slot, value, order);
}

void msg_reportmessage(uint16_t slot, const VekCraft* craft, uint16_t value)
{
    if (slot >= VEK_OBJECT_SLOTS) return;
    const EFGStruct* f = group_of(slot);
    say_by_craft(long_name(spec_of(craft), 0), f, craft, value, f->craft_per_wave <= 1, 121, 120);
}

void msg_reportfgcreation(uint16_t group, uint16_t spec)
{
    if (group >= VEK_FLIGHT_GROUPS) return;
    const EFGStruct* f = &fg_array[group];
    if (f->arrive_from_hangar) {
        for (uint16_t slot = 0; slot < VEK_CRAFT_SLOTS; ++slot) {
            if (objects[slot].species == 0 || objects[slot].flight_group != group || crafts[slot].leader != 255) continue;
            create_getworldposition(slot, 0);
            s_arrival[0] = worldlocx;
            s_arrival[1] = worldlocy;
            s_arrival[2] = worldlocz;
            break;
        }
    } else {
        create_getworldposition(VEK_HANDLE_WAYPOINT, (uint8_t)group);
        s_arrival[0] = worldlocx;
        s_arrival[1] = worldlocy;
        s_arrival[2] = worldlocz;
    }
    int32_t d = 0;
    if (pstate.slot < VEK_OBJECT_SLOTS) {
        const VekObject& p = objects[pstate.slot];
        trig2_ctop(s_arrival[0] - p.pos[0], s_arrival[1] - p.pos[1], s_arrival[2] - p.pos[2]);
        d = trig2_polardistance;
    }
    uint32_t r = ((((uint32_t)d * 161u) >> 16) + 50u) / 100u;
    if (r < 1) r = 1;
    const uint8_t count = (uint8_t)f->craft_per_wave;
    const char* type = short_name((uint8_t)spec);
    if (f->side != 1) {
        messageside = f->side;
        argtable[0] = count;
        msg_addmessageptr(1, type);
        argtable[2] = (uint16_t)r;
        msg_messageprintf(count == 1 ? 45 : 46);
    } else if (count == 1) {
        msg_addmessageptr(0, type);
        msg_addmessageptr(1, group_name(f, 1));
        argtable[2] = (uint16_t)r;
        msg_messageprintf(182);
    } else {
        argtable[0] = count;
        msg_addmessageptr(1, type);
        msg_addmessageptr(2, group_name(f, 2));
        argtable[3] = (uint16_t)r;
        msg_messageprintf(183);
    }
}

int32_t msg_msgstrcat(const char* text, char* buffer, size_t size)
{
    if (!buffer || size == 0) return 0;
    size_t n = strnlen(buffer, size);
    if (n >= size) n = size - 1;
    for (; text && *text && n + 1 < size; ++text) buffer[n++] = *text;
    buffer[n] = 0;
    return 0;
}

void msg_msgstradd(char character, char* buffer, size_t size)
{
    const char one[2] = {character, 0};
    msg_msgstrcat(one, buffer, size);
}

void msg_createobjectname(uint16_t handle, uint16_t shortname, char* buffer, size_t size)
{
    if (!buffer || size == 0) return;
    buffer[0] = 0;
    const EFGStruct* f = nullptr;
    if (handle >= VEK_HANDLE_STATIC) {
        const int32_t i = handle - VEK_HANDLE_STATIC;
        if (i >= VEK_STATIC_SLOTS) return;
        const VekStaticObject& s = staticobjects[i];
        if (s.species >= 70 && s.species <= 84 && buoystr) msg_msgstrcat(buoystr[s.species - 70], buffer, size);
        f = &fg_array[s.flight_group < VEK_FLIGHT_GROUPS ? s.flight_group : 0];
    } else {
        if (handle >= VEK_OBJECT_SLOTS) return;
        const VekObject& o = objects[handle];
        if (o.family != 0) {
            if (o.species >= 143 && o.species <= 154 && warheadstrings) {
                msg_msgstrcat(warheadstrings[o.species - 143], buffer, size);
            } else if (o.species >= 70 && o.species <= 84 && buoystr) {
                msg_msgstrcat(buoystr[o.species - 70], buffer, size);
            }
            return;
        }
        const VekCraft* c = handle < VEK_CRAFT_SLOTS ? &crafts[handle] : nullptr;
        const uint8_t spec = spec_of(c);
        msg_msgstrcat(shortname ? short_name(spec) : long_name(spec, 3), buffer, size);
        f = group_of(handle);
        char name[16];
        VekMissionText_Copy(name, sizeof name, f->name, sizeof f->name);
        if (name[0]) {
            msg_msgstradd(' ', buffer, size);
            msg_msgstrcat(name, buffer, size);
        }
        if (f->craft_per_wave > 1 && c) {
            msg_msgstradd(' ', buffer, size);
            msg_msgstradd((char)('1' + c->member), buffer, size);
        }
        return;
    }
    char name[16];
    VekMissionText_Copy(name, sizeof name, f->name, sizeof f->name);
    if (name[0]) {
        msg_msgstradd(' ', buffer, size);
        msg_msgstrcat(name, buffer, size);
    }
}
