// Mission orders and plan orders: the tests and actions that plan scripts run through
// `ordersfunctionptrs` (threats, going home, hangars and hyperspace, boarding checks,
// order switching). Each works on `craftptr` and the AI context and returns non-zero
// when it fires. Main thread only.
#pragma once

#include <cstdint>

// Aspect of a direction relative to the heading by 45-degree sector: 0 ahead, 1 beside,
// 2 behind.
extern const uint8_t approachtable[8];
// Evasions against an attacker behind (random & 7) and beside or ahead (random & 3).
extern const uint8_t sternmaneuvers[8];
extern const uint8_t sidemaneuvers[4];
// Ranges by proficiency class: a homing warhead is noticed, an attacker is noticed, an
// attacker still counts as a threat.
extern const int32_t noticemissileranges[3];
extern const int32_t noticeplaneranges[3];
extern const int32_t planeranges[3];

// Fills entries 2-46 of `ordersfunctionptrs` (the combat entries from paifight).
void paiorder_installorders(void);

uint16_t paiorder_underattackorder(void);     // 2
uint16_t paiorder_stillattackorder(void);     // 3
uint16_t paiorder_flyhomeorder(void);         // 4
uint16_t paiorder_waitrunorder(void);         // 10
uint16_t paiorder_breakofforder(void);        // 11
uint16_t paiorder_leaderdeadorder(void);      // 12
uint16_t paiorder_abortatkorder(void);        // 15
uint16_t paiorder_ontailorder(void);          // 16
uint16_t paiorder_alwaysorder(void);          // 17
uint16_t paiorder_leadergohomeorder(void);    // 19
uint16_t paiorder_hyperspaceorder(void);      // 20
uint16_t paiorder_enterhangarorder(void);     // 21
uint16_t paiorder_mothershiporder(void);      // 22
uint16_t paiorder_lookfordisableorder(void);  // 24
uint16_t paiorder_abortboardorder(void);      // 25
uint16_t paiorder_returnboardorder(void);     // 26
uint16_t paiorder_awaitboardorder(void);      // 27
uint16_t paiorder_makedisabledorder(void);    // 28
uint16_t paiorder_neartargetorder(void);      // 29
uint16_t paiorder_rocketsonboardorder(void);  // 30
uint16_t paiorder_avoidhitorder(void);        // 31
uint16_t paiorder_waitforkidsorder(void);     // 32
uint16_t paiorder_waitforallcreateorder(void);  // 33
uint16_t paiorder_evasiveorder(void);         // 34
uint16_t paiorder_newtargetorder(void);       // 35
uint16_t paiorder_avoidstarshiporder(void);   // 36
uint16_t paiorder_checkhyperorder(void);      // 37
uint16_t paiorder_stopgohomeorder(void);      // 38
uint16_t paiorder_completegohomeorder(void);  // 39
uint16_t paiorder_completegootherorder(void); // 40
uint16_t paiorder_completefolloworder(void);  // 41
uint16_t paiorder_waitgootherorder(void);     // 42
uint16_t paiorder_orderswitchorder(void);     // 43
uint16_t paiorder_dropoffdestorder(void);     // 45
uint16_t paiorder_mothershipreadyorder(void); // 46

// The mothership bytes of a flight group, each group checked against the table: -1 for
// a group byte outside 0-47 (the mission file is not trusted).
struct PaiMotherships {
    int32_t departure;   // departure mothership group
    bool departure_flag;
    int32_t second;
    bool second_flag;
    int32_t captured;    // mothership of a captured craft
    bool captured_flag;
};
PaiMotherships paiorder_motherships(uint16_t group);
// Removes the craft or object in `slot` from the world (its slot becomes free).
void paiorder_freeslot(uint16_t slot);
// Counts a partner object that leaves with its carrier: exit kind 7 and the group's
// tally at `tally` (hyperspace or hangar), then frees its slot.
void paiorder_partnerleaves(uint16_t partner, int32_t tally);
