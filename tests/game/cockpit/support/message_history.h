// A message history for the message log tests: the flight's message log memory
// allocated as the flight allocates it (given back, with the history emptied, when
// the builder that allocated it goes; a builder made while it exists empties it), and records filed into the ring as the message line files them.
// No GoogleTest in here.
#pragma once

#include "game/cockpit/msg.h"

#include <cstdint>
#include <string>

class MessageHistory {
public:
    MessageHistory();
    ~MessageHistory();
    MessageHistory(const MessageHistory&) = delete;
    MessageHistory& operator=(const MessageHistory&) = delete;

    // Files `count` radio messages; the k-th ever filed (from 0) has the text kind byte
    // 1 and "m<k>", number k, and is stamped k seconds after 0:00:00.
    void add(int32_t count);
    // Files one record: its text bytes as stored (a kind byte first, or none), kind,
    // side and stamp.
    void add(const std::string& text, uint8_t kind, uint16_t side, uint8_t hours, uint8_t minutes, uint8_t seconds);
    VekRadioMessage* ring(void) const;

private:
    int32_t filed_ = 0;
    bool owner_ = false;
};
