/*
 * Swaps the global message table for one whose texts name their own number, and reads back which
 * numbers the line holds. The table points into strings the fixture owns, and the destructor
 * restores the earlier one. Both steps empty the line, so no message crosses between tables.
 */
#include "game/flight/support/message_line.h"

#include "game/cockpit/msg.h"
#include "game/flight/vek_flight_strings.h"

#include <algorithm>

MessageLineFixture::MessageLineFixture(uint8_t kind) : previous_(messagetable)
{
    texts_.resize(VEK_FLIGHT_STRING_CELLS);
    for (size_t n = 0; n < texts_.size(); ++n) {
        texts_[n] = kind ? std::string(1, (char)kind) : std::string();
        texts_[n] += "m" + std::to_string(n);
    }
    pointers_.resize(texts_.size());
    for (size_t n = 0; n < texts_.size(); ++n) pointers_[n] = texts_[n].c_str();
    messagetable = pointers_.data();
    msg_clearmessagequeue();
}

MessageLineFixture::~MessageLineFixture()
{
    messagetable = previous_;
    msg_clearmessagequeue();
}

void MessageLineFixture::set(uint16_t number, const std::string& text)
{
    if (number >= texts_.size()) return;
    texts_[number] = text;
    // Assigning can move the characters, so the table's pointer is taken again.
    pointers_[number] = texts_[number].c_str();
}

std::vector<uint16_t> MessageLine_Numbers(void)
{
    std::vector<uint16_t> out;
    if (messagequeue[0].number == MSG_NONE) return out;
    // messagecnt is the index of the last record: at 2, records 0, 1 and 2 are listed.
    for (int32_t i = 0; i <= messagecnt && i < MSG_QUEUE_RECORDS; ++i) out.push_back(messagequeue[i].number);
    return out;
}

bool MessageLine_Has(uint16_t number)
{
    const std::vector<uint16_t> n = MessageLine_Numbers();
    return std::find(n.begin(), n.end(), number) != n.end();
}

uint16_t MessageLine_Last(void)
{
    const std::vector<uint16_t> n = MessageLine_Numbers();
    return n.empty() ? (uint16_t)MSG_NONE : n.back();
}
