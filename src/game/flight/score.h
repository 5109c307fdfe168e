// Conditions and objectives of a mission: the four-byte condition evaluated against
// the flight-group tallies, the membership tests the pilot AI uses to pick craft of a
// described group, the once-a-second objective check with the radio messages of the
// mission, and the bookkeeping when a craft leaves the area. Main thread only.
#pragma once

#include <cstdint>

enum : uint16_t {
    SCORE_MET = 1,
    SCORE_FAILED = 2,
    SCORE_PENDING = 4,
};

// Ways a craft leaves the area (the group tally position it counts in).
enum : uint16_t {
    SCORE_EXIT_DESTROYED = 2,
    SCORE_EXIT_HYPERSPACE = 3,
    SCORE_EXIT_HANGAR = 4,
    SCORE_EXIT_CARRIED = 7,
};

// Difficulty bit of each difficulty 0-3, and the difficulties a group's presence byte
// 0-5 admits.
extern const uint8_t diffmask[4];
extern const uint8_t fgdiffmask[6];
// Amount of a group goal by its amount index 0-4.
extern const uint8_t percentcon[5];
// 1 for the condition codes that select flight groups.
extern const uint8_t conditiongrouprelated[25];

// Whether flight group `fg` is present at the mission's difficulty. A presence byte
// outside 0-5 makes the group absent.
bool score_grouppresent(uint16_t fg);

// 1 met, 2 failed, 4 pending (0 for code 10). With `leftcounts` non-zero, craft of code
// 2 that left by hyperspace or entered a hangar count as done (arrival checks only).
uint16_t score_checkcondition(uint16_t code, uint16_t kind, uint16_t value, uint16_t amount, uint16_t leftcounts);
// Whether flight group `fg` matches the group kind and value. Groups without a craft
// type never match.
bool score_fgmemberofgroup(uint16_t fg, uint16_t kind, uint16_t value);
// The same for one object (a slot below 0x3800) or static (0x3800 + n); kind 7 tests
// the craft itself by the value.
bool score_objectmemberofgroup(uint16_t handle, uint16_t kind, uint16_t value);
// Once per frame: the group and global goals once per game second (every frame once
// the flight has ended), then the radio messages every five seconds.
void score_checkobjective(void);
// A craft leaves the area: kind 2 destroyed, 3 hyperspace, 4 hangar, 7 carried away.
void score_craftexitscoring(uint16_t slot, uint16_t fg, uint16_t kind);
