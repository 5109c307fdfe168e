// The flight's message line. Until it is built, queued messages wait in a small queue and
// are never shown.
#pragma once

#include <cstddef>
#include <cstdint>

// Formats flight message `number` with the current message arguments and queues it.
void msg_messageprintf(uint16_t number);

enum : int32_t {
    MSG_ARGUMENTS = 8,
    MSG_QUEUE = 16,
};

// The message arguments: a text argument's slot holds 0x8000 + slot and its text.
extern uint16_t argtable[MSG_ARGUMENTS];
extern const char* messageptrs[MSG_ARGUMENTS];
// Until the message line is built, queued messages wait here (number and voice) and
// are never shown; a full queue drops further messages.
struct VekQueuedMessage {
    uint16_t number;
    uint16_t voice;
};
extern VekQueuedMessage messagequeue[MSG_QUEUE];
extern uint16_t messagecnt;

// Makes `text` the message argument in `slot` for the next msg_messageprintf.
void msg_addmessageptr(uint16_t slot, const char* text);
// Announces the arrival of a flight group's craft on the message line; until the line
// is built the announcements are only counted.
void msg_reportfgcreation(uint16_t group, uint16_t member);
extern int32_t msg_fgcreationreports;
// Advances the message line by one frame.
void msg_messageupdate(void);
// After a full redraw: the empty line for the display mode; the shown message's number
// is kept and the line emptied. Until the line is built nothing is drawn.
void msg_messageinit(void);
// Puts the kept number back and draws it. Until the line is built nothing is drawn.
void msg_messagerestore(void);

// Line geometry of the flight display mode (rows, and the start of the time read-out);
// the 320 x 200 line until the message line sets up its mode.
extern int16_t msgLineTop, msgLineBottom, msgLineRight;

// The side whose colour the next flight message takes.
extern uint8_t messageside;
// The target handle the cockpit's target display drew last; 0xFFFD redraws it at the
// next frame.
extern uint16_t lasttargetnum;
struct VekCraft;
// Queues message `number` as said by the craft in `slot`: argument 0 its craft type's
// short name, 1 its group's name; with more than one craft a wave, argument 2 its member
// number + 1, 3 the message number and message 95, else 2 the message number and
// message 96. The object's side becomes `messageside`.
void msg_craftmessage(uint16_t slot, const VekCraft* craft, uint16_t number);
// Writes the display name of an object (a slot below 0x3800) or a static into `buffer`
// (at most `size` bytes, always terminated). Until the object names are built a craft
// gets its craft type's name and anything else an empty name.
void msg_createobjectname(uint16_t handle, uint16_t shortname, char* buffer, size_t size);
