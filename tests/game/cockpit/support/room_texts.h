// Flight text tables for the in-flight room tests: every cell n holds "c<n>" unless a
// test sets it, and every text global of the flight points into this table while the
// fixture lives; the previous globals come back when it goes. No GoogleTest in here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RoomTexts {
public:
    RoomTexts();
    ~RoomTexts();
    RoomTexts(const RoomTexts&) = delete;
    RoomTexts& operator=(const RoomTexts&) = delete;

    // Replaces the text of cell n and points the globals again.
    void set(uint16_t cell, const std::string& text);

private:
    void point(void);
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
    std::vector<const void*> saved_;
};
