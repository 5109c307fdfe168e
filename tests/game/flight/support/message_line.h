// The radio message line for tests: a message table in which every text is a radio
// message (kind 1), so that messages made one after another wait on the line in order
// instead of replacing one another, and a reader of what the line holds. No GoogleTest
// in here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class MessageLineFixture {
public:
    // Installs the table (the text of message n is kind byte `kind`, then "m<n>") and
    // empties the line; the destructor puts the previous table back.
    explicit MessageLineFixture(uint8_t kind = 1);
    ~MessageLineFixture();
    MessageLineFixture(const MessageLineFixture&) = delete;
    MessageLineFixture& operator=(const MessageLineFixture&) = delete;

    // Replaces the text of message n (bytes as stored, the kind byte included).
    void set(uint16_t number, const std::string& text);

private:
    const char* const* previous_;
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
};

// The numbers on the line: the shown message, then the waiting ones in order.
std::vector<uint16_t> MessageLine_Numbers(void);
// Whether message n is shown or waiting.
bool MessageLine_Has(uint16_t number);
// The last number on the line (0xFFFF when it is empty).
uint16_t MessageLine_Last(void);
