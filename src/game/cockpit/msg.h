// The radio message line: one line at the bottom of the flight picture that carries
// every message of the flight. A message is made by its number in the flight text
// tables with up to four arguments, formatted into a message record, placed on the line
// or in the queue by the kinds of the shown and the new message, drawn with its colours
// and highlights, held for a time by its kind, and then followed by the next waiting
// one. Radio (kind 1) and event (kind 2) messages are also kept in a ring of the last
// 300 for the message log. Main thread only.
//
// Message text: an optional kind byte (1-7) first (an empty text is kind 0, any other
// text without a kind byte kind 6); '*' inserts the text of the next argument; '&' and
// a width byte w (1-5) insert the next argument as a number right-aligned in w
// characters (w = 0 consumes the argument and inserts nothing); '[' and ']' switch the
// highlight when drawn; every other byte is copied. At most 69 characters are kept.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    MSG_ARGUMENTS = 4,
    MSG_QUEUE_RECORDS = 11,   // the shown message, 9 waiting, one spare
    MSG_MAX_WAITING = 9,
    MSG_TEXT_BYTES = 70,      // 69 characters and the NUL
    MSG_HISTORY_RECORDS = 300,
};

enum : uint16_t {
    MSG_NONE = 0xFFFF,        // number of an empty record
    MSG_ARGUMENT_TEXT = 0x8000,
};

#pragma pack(push, 1)
struct VekRadioMessage {
    uint16_t number;          // MSG_NONE: no message
    uint16_t voice;           // voice sample played when first drawn; 0 none
    uint16_t ticks;           // mission clock at creation: ticks in the second,
    uint8_t seconds, minutes, hours;
    uint8_t kind;             // 0-7
    uint16_t side;            // the speaker's side (messageside at creation)
    uint8_t age;              // seconds the message has been the shown one
    uint8_t shown;            // times drawn
    char text[MSG_TEXT_BYTES];
};
#pragma pack(pop)
static_assert(sizeof(VekRadioMessage) == 84);

// Record 0 is the message on the line; records 1 .. messagecnt wait in order; the last
// record is room for a shift.
extern VekRadioMessage messagequeue[MSG_QUEUE_RECORDS];
extern uint8_t messagecnt;
extern uint16_t currentmessagesave;
// The history ring (in the flight's message log memory; not kept while that memory is
// not allocated): the newest record's index (0xFFFF before the first) and the records
// ever added this flight.
extern uint16_t lasthistorymsg;
extern uint16_t numhistorymsgs;
// The ring's records (null while the message log memory is not allocated).
VekRadioMessage* msg_messagehistory(void);

// Arguments of the next message: a number, a message number whose text is inserted, or
// MSG_ARGUMENT_TEXT + j for the text at messageptrs[j].
extern uint16_t argtable[MSG_ARGUMENTS];
extern const char* messageptrs[MSG_ARGUMENTS];
// The side stored into the next message.
extern uint16_t messageside;

// Line geometry of the flight display mode (rows, and the start of the time read-out,
// where the message's room ends).
extern int16_t msgLineTop, msgLineBottom, msgLineRight;
// Where the time read-out starts on a line `width` pixels wide: at `place`, the mode's
// own column for it, when a read-out `readout_width` pixels wide ends there at least
// two pixels before the right edge (as right-aligned flight text does), else as far
// left as it must to (never left of column 0), so that no part of it is cut off.
int16_t msg_readoutplace(int32_t place, int32_t width, int32_t readout_width);
// Text colours: by message kind, of a kind-1 message by its side digit '0'-'3', of a
// kind-2 message by its side 0-5, and the flight's text colours by value - 64.
extern const uint8_t fontcolorconvert[8];
extern const uint8_t radiosidecolors[4];
extern const uint8_t eventsidecolors[6];
extern const uint8_t fontcolors[32];

// The target handle the cockpit's target display drew last; 0xFFFD redraws it at the
// next frame.
extern int16_t lasttargetnum;

// Formats message `number` with the arguments, files it into the history when it is a
// radio or event message (not while a replay is viewed) and shows, queues or drops it.
void msg_messageprintf(uint16_t number);
// messageptrs[slot] = text, argtable[slot] = MSG_ARGUMENT_TEXT + slot (slots 0-3).
void msg_addmessageptr(uint16_t slot, const char* text);
// Draws record 0 on the line (nothing when the line is empty).
void msg_messagedisplay(void);
// Once per flight frame: the next waiting message when the shown one has run out, and
// the pending confirmation's timer.
void msg_messageupdate(void);
// Once per mission-clock second: the shown message ages.
void msg_updatemessageage(void);
// After a full redraw: the empty line for the display mode; the shown message's number
// is kept and the line emptied.
void msg_messageinit(void);
// Puts the kept number back into record 0 and draws it.
void msg_messagerestore(void);
// The text state of the line, for a caller that writes its own text.
void msg_readymessage(void);
// Empties the line and the queue; nothing is redrawn.
void msg_clearmessagequeue(void);
// Draws a record's text at the cursor in its colours, as the line does: with a kind
// byte the kind's colour (a kind-1 side digit '0'-'3' or a kind-2 side choosing its
// own) and the text after it, else colour 66; '[' and ']' raise and lower the colour
// and are not drawn. At most `limit` characters, never past the record. Returns the
// last character drawn (0 when none); *kind (may be null) takes the kind byte, or the
// record's kind when the text has none.
uint8_t msg_drawtext(const VekRadioMessage* r, int32_t limit, uint8_t* kind);
// Ends a drawn line: a period unless `last` is ' ', '!', ':' or '?', the message
// timer by kind, the time read-out.
void msg_completemessage(uint8_t kind, uint8_t last);
// The time-acceleration read-out at the right end of the line.
void msg_timeout(void);
// The shown message back to the front of the queue when still fresh (drawn at most once
// and 0 seconds old).
void msg_movecurrentmessageinqueue(void);
// The waiting records forward by one over record 0.
void msg_getmessagefromqueue(void);

struct VekCraft;
// Message `value` as said by the craft in `slot`: argument 0 its short type name, 1 its
// group's name; with more than one craft in the group 2 its member number + 1, 3 value
// and message 95, else 2 value and message 96. messageside takes the craft's side.
void msg_craftmessage(uint16_t slot, const VekCraft* craft, uint16_t value);
// A wingman's answer to an order: with `order` set, argument 0 the group name, 1 value,
// message 205; else 0 the long type name, 1 the group name, and 2 value with message
// 111 (one craft) or 2 the member number, 3 value with message 110. The spoken
// acknowledgement follows.
void msg_radiomessage(uint16_t slot, const VekCraft* craft, uint16_t value, uint16_t order);
// A craft reports its orders: 0 the long type name, 1 the group name, and 2 value with
// message 121 (at most one craft) or 2 the member number, 3 value with message 120.
void msg_reportmessage(uint16_t slot, const VekCraft* craft, uint16_t value);
// A flight group of craft data row `spec` arrives: its craft count, type and
// distance from the player (r = ((d x 161) >> 16 + 50) / 100, at least 1) with message
// 45 or 46, or for the player's side 182 or 183 with the group's name.
void msg_reportfgcreation(uint16_t group, uint16_t spec);
// The display name of an object or static (a handle) into buffer (size bytes, always
// terminated): statics and the buoy and mine species their buoy name, warheads theirs,
// craft their type name, a space and the group name, and with more than one craft in
// the group a space and the member digit.
void msg_createobjectname(uint16_t handle, uint16_t shortname, char* buffer, size_t size);
// Appends text (or one character) to the string in a buffer of `size` bytes; the
// result is kept within size - 1 characters. 0.
int32_t msg_msgstrcat(const char* text, char* buffer, size_t size);
void msg_msgstradd(char character, char* buffer, size_t size);
