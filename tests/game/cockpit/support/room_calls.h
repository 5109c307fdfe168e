// The calls a room makes upward for the room tests, recorded in order: the DirectX 5
// display's lock, unlock, blit and present ("lock", "unlock", "blit", "present"), and
// the options record's store and save ("store", "save"). While it lives the program's
// shell table is installed with these in place (the options' apply stays the
// program's), the DirectX 5 path is on when asked for, and a save fails when asked
// to. The program's tables come back when it goes. No GoogleTest in here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class RoomCalls {
public:
    RoomCalls(bool dx5, bool save_fails = false);
    ~RoomCalls();
    RoomCalls(const RoomCalls&) = delete;
    RoomCalls& operator=(const RoomCalls&) = delete;

    std::vector<std::string> calls;
    // The values the last store handed on.
    std::vector<uint8_t> stored;
    bool dx5;
    bool save_fails;
};
