/*
 * Gives message log tests a ring of radio messages without running the message line. The
 * constructor provides empty memory, the add calls write records and move the two history globals,
 * and the destructor empties the history again.
 */
#include "game/cockpit/support/message_history.h"

#include "game/flight/fediskio_memory.h"
#include "ravik/xmem.h"

#include <cstring>

MessageHistory::MessageHistory()
{
    // A history built inside another's lifetime takes over its memory, emptied.
    if (messageloghandle) {
        std::memset(xmemhdl_Lock_Handle(messageloghandle), 0, FEDISKIO_MESSAGELOG_BYTES);
        xmemhdl_Unlock_Handle(messageloghandle);
    } else {
        messageloghandle = xmemhdl_Alloc_Clear_Handle(FEDISKIO_MESSAGELOG_BYTES, 0);
        owner_ = true;
    }
    // 0xFFFF is the empty mark; the wrap test in add() turns it into slot 0 for the first record.
    lasthistorymsg = 0xFFFF;
    numhistorymsgs = 0;
}

MessageHistory::~MessageHistory()
{
    // Only the builder that allocated the memory frees it; a nested one just resets the counters.
    if (owner_ && messageloghandle) {
        xmemhdl_Free_Handle(messageloghandle);
        messageloghandle = 0;
    }
    lasthistorymsg = 0xFFFF;
    numhistorymsgs = 0;
}

VekRadioMessage* MessageHistory::ring(void) const { return msg_messagehistory(); }

void MessageHistory::add(int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        // Message 3725 is stamped 1:02:05.
        const int32_t k = filed_;
        add(std::string("\x01m") + std::to_string(k), 1, 0, (uint8_t)(k / 3600), (uint8_t)(k / 60 % 60),
            (uint8_t)(k % 60));
    }
}

void MessageHistory::add(const std::string& text, uint8_t kind, uint16_t side, uint8_t hours, uint8_t minutes,
                         uint8_t seconds)
{
    VekRadioMessage r{};
    r.number = (uint16_t)filed_++;
    r.kind = kind;
    r.side = side;
    r.hours = hours;
    r.minutes = minutes;
    r.seconds = seconds;
    // Longer text is cut at MSG_TEXT_BYTES; shorter text is followed by the zeros of r{}.
    std::memcpy(r.text, text.data(), text.size() < MSG_TEXT_BYTES ? text.size() : (size_t)MSG_TEXT_BYTES);
    ++numhistorymsgs;
    // After the last slot the index returns to 0 and overwrites the oldest record, while
    // numhistorymsgs keeps counting.
    lasthistorymsg = lasthistorymsg >= MSG_HISTORY_RECORDS - 1 ? 0 : (uint16_t)(lasthistorymsg + 1);
    VekRadioMessage* ring = msg_messagehistory();
    if (ring) ring[lasthistorymsg] = r;
}
