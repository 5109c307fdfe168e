// The plan scripts: target selector, maneuver, then (order, next plan) pairs ending
// with order 0. Scripts are writable: the hangar-launch and hyperspace-arrival
// maneuvers rewrite a next-plan byte of their own script.
#include "game/flight/pai.h"

namespace {

enum : uint8_t {
    KEEP = 255,
    WP = 252,      // the craft's current waypoint
    WP12 = 253,    // waypoint 12 when enabled
    WP13 = 254,    // waypoint 13 when enabled
};

uint8_t nullplan[] = {128, 0, 0};
uint8_t formflyldr1plan[] = {WP, 6, 38, 45, 39, 45, 40, 65, 43, 65, 1, 3, 6, 0, 15, 45, 22, 45, 0};
uint8_t formflyflw1plan[] = {WP, 10, 41, 65, 1, 4, 12, 3, 6, 0, 15, 45, 19, 46, 0};
uint8_t formflyevadeldr1plan[] = {WP, 6, 38, 47, 39, 47, 40, 65, 43, 65, 36, 3, 1, 3, 2, 0, 3, 3,
                                  6, 0, 15, 47, 22, 47, 0};
uint8_t formflyevadeflw1plan[] = {WP, 10, 41, 65, 36, 4, 1, 4, 12, 3, 2, 0, 3, 4, 6, 0, 15, 47, 19, 48, 0};
uint8_t capldr1plan[] = {WP, 6, 38, 47, 39, 47, 40, 65, 43, 65, 36, 7, 1, 7, 9, 10, 42, 65,
                         2, 0, 3, 7, 6, 0, 15, 47, 34, 13, 0};
uint8_t capldr2plan[] = {KEEP, 11, 38, 47, 43, 65, 30, 12, 1, 10, 16, 0, 11, 7, 10, 11,
                         5, 0, 6, 0, 15, 47, 34, 13, 35, 7, 0};
uint8_t capldr3plan[] = {KEEP, 12, 38, 47, 43, 65, 36, 11, 5, 0, 1, 11, 31, 0, 11, 7,
                         6, 0, 7, 0, 15, 47, 34, 13, 35, 7, 0};
uint8_t capldr4plan[] = {KEEP, 23, 38, 47, 43, 65, 36, 12, 5, 0, 1, 12, 31, 0, 11, 7,
                         6, 0, 7, 0, 15, 47, 34, 13, 35, 7, 0};
uint8_t capldr5plan[] = {KEEP, 27, 1, 7, 0};
uint8_t capflw1plan[] = {WP, 10, 41, 65, 36, 14, 1, 14, 12, 7, 13, 15, 14, 15, 2, 0, 3, 14,
                         6, 0, 15, 47, 19, 48, 34, 18, 0};
uint8_t capflw2plan[] = {KEEP, 11, 41, 65, 30, 12, 1, 15, 11, 14, 10, 16, 2, 0, 3, 14,
                         6, 0, 15, 47, 34, 18, 35, 14, 0};
uint8_t capflw3plan[] = {KEEP, 12, 41, 65, 36, 16, 1, 14, 11, 14, 5, 0, 6, 0, 7, 0,
                         15, 47, 34, 18, 35, 14, 0};
uint8_t capflw4plan[] = {KEEP, 23, 41, 65, 36, 17, 1, 14, 16, 0, 11, 14, 6, 0, 7, 0,
                         15, 47, 34, 18, 35, 14, 0};
uint8_t capflw5plan[] = {KEEP, 27, 6, 0, 1, 14, 0};
uint8_t escortldr1plan[] = {KEEP, 17, 38, 47, 43, 65, 36, 20, 18, 47, 1, 20, 23, 21, 2, 0,
                            3, 20, 6, 0, 15, 47, 34, 23, 0};
uint8_t escortldr2plan[] = {KEEP, 11, 43, 65, 1, 21, 16, 0, 11, 20, 10, 22, 5, 0, 6, 0,
                            15, 47, 34, 23, 35, 20, 0};
uint8_t escortldr3plan[] = {KEEP, 12, 43, 65, 36, 22, 5, 0, 1, 22, 11, 20, 6, 0, 15, 47, 34, 23, 35, 20, 0};
uint8_t escortldr4plan[] = {KEEP, 27, 6, 0, 1, 20, 0};
uint8_t escortflw1plan[] = {WP, 10, 41, 65, 36, 24, 1, 24, 12, 20, 13, 25, 14, 25, 2, 0,
                            3, 24, 6, 0, 15, 47, 19, 48, 34, 27, 0};
uint8_t escortflw2plan[] = {KEEP, 11, 41, 65, 1, 25, 11, 24, 10, 26, 2, 0, 3, 24, 6, 0,
                            15, 47, 34, 27, 35, 24, 0};
uint8_t escortflw3plan[] = {KEEP, 12, 41, 65, 36, 26, 1, 24, 11, 24, 5, 0, 6, 0, 15, 47, 34, 27, 35, 24, 0};
uint8_t escortflw4plan[] = {KEEP, 27, 6, 0, 1, 24, 0};
uint8_t board1plan[] = {KEEP, 25, 15, 47, 38, 47, 39, 47, 40, 65, 43, 65, 24, 35, 42, 65, 31, 0, 6, 0, 0};
uint8_t board2plan[] = {KEEP, 18, 15, 47, 43, 65, 1, 36, 25, 36, 6, 0, 0};
uint8_t board3plan[] = {KEEP, 7, 15, 47, 38, 47, 39, 47, 40, 65, 43, 65, 24, 35, 26, 28,
                        1, 0, 36, 36, 31, 0, 6, 0, 0};
uint8_t dropoffldr1plan[] = {WP, 5, 38, 45, 39, 45, 40, 65, 1, 0, 45, 38, 6, 0, 15, 45, 0};
uint8_t dropoffldr2plan[] = {KEEP, 30, 38, 45, 39, 45, 40, 65, 1, 38, 6, 0, 15, 45, 0};
uint8_t rendezvous1plan[] = {WP12, 6, 15, 47, 38, 47, 36, 39, 29, 40, 1, 0, 31, 0, 6, 0, 0};
uint8_t rendezvous2plan[] = {KEEP, 19, 15, 47, 1, 0, 27, 0, 12, 40, 39, 47, 40, 65, 6, 0, 0};
uint8_t rendezvousflw1plan[] = {WP, 10, 15, 47, 12, 39, 6, 0, 38, 47, 29, 40, 1, 0, 31, 0, 0};
uint8_t disabledplan[] = {KEEP, 19, 28, 0, 27, 0, 12, 42, 39, 47, 40, 65, 0};
uint8_t craftwaitforgoplan[] = {KEEP, 25, 2, 0, 3, 44, 0};
uint8_t flyhomeplan[] = {KEEP, 5, 20, 51, 1, 45, 36, 45, 4, 49, 0};
uint8_t followhomeplan[] = {KEEP, 10, 12, 45, 1, 48, 20, 51, 0};
uint8_t flyhomeevadeplan[] = {KEEP, 5, 20, 51, 1, 47, 4, 49, 46, 51, 36, 47, 31, 0, 3, 47, 6, 0, 0};
uint8_t followhomeevadeplan[] = {KEEP, 10, 1, 48, 31, 0, 3, 48, 20, 51, 12, 47, 6, 0, 0};
uint8_t enterhangarplan[] = {KEEP, 20, 21, 47, 1, 49, 0};
uint8_t exithangarplan[] = {KEEP, 26, 1, 0, 0};
uint8_t intohyperspaceplan[] = {WP13, 21, 1, 0, 0};
uint8_t outofhyperspaceplan[] = {KEEP, 22, 1, 0, 0};
uint8_t starshipintohyperplan[] = {WP13, 21, 37, 55, 1, 0, 6, 0, 0};
uint8_t starshipfollowhomeplan[] = {KEEP, 10, 37, 55, 12, 53, 1, 0, 6, 0, 8, 0, 20, 53, 0};
uint8_t starshipstatplan[] = {KEEP, 25, 6, 0, 8, 0, 0};
uint8_t starshipformplan[] = {WP, 6, 15, 53, 38, 53, 39, 53, 40, 65, 43, 65, 1, 0, 6, 0, 7, 0, 8, 0, 22, 53, 0};
uint8_t starshipfollowplan[] = {WP, 10, 15, 53, 41, 65, 12, 56, 1, 0, 6, 0, 7, 0, 8, 0, 20, 53, 0};
uint8_t starshipwaitreturnplan[] = {KEEP, 25, 15, 53, 38, 53, 39, 53, 40, 65, 6, 0, 7, 0, 8, 0, 0};
uint8_t starshipwaitcreateplan[] = {KEEP, 25, 15, 53, 38, 53, 39, 53, 40, 65, 6, 0, 7, 0, 8, 0, 0};
uint8_t starshipwaitforgoplan[] = {KEEP, 25, 15, 53, 6, 0, 8, 0, 0};
uint8_t waitplan[] = {KEEP, 29, 15, 47, 38, 47, 6, 0, 8, 0, 12, 66, 39, 47, 40, 65, 0};
uint8_t repairwaitplan[] = {KEEP, 25, 44, 0, 0};

}  // namespace

uint8_t* const pai_defaultplans[PAI_PLANS] = {
    nullplan, nullplan, nullplan,                                           // 0-2
    formflyldr1plan, formflyflw1plan, formflyevadeldr1plan, formflyevadeflw1plan,  // 3-6
    capldr1plan, capldr1plan, capldr1plan, capldr2plan, capldr3plan, capldr4plan, capldr5plan,  // 7-13
    capflw1plan, capflw2plan, capflw3plan, capflw4plan, capflw5plan,       // 14-18
    capldr1plan,                                                            // 19
    escortldr1plan, escortldr2plan, escortldr3plan, escortldr4plan,         // 20-23
    escortflw1plan, escortflw2plan, escortflw3plan, escortflw4plan,         // 24-27
    board1plan, board1plan, board1plan, board1plan, board1plan, board1plan, board1plan,  // 28-34
    board2plan, board3plan,                                                 // 35-36
    dropoffldr1plan, dropoffldr2plan,                                       // 37-38
    rendezvous1plan, rendezvous2plan, rendezvousflw1plan,                   // 39-41
    disabledplan, disabledplan,                                             // 42-43
    craftwaitforgoplan,                                                     // 44
    flyhomeplan, followhomeplan, flyhomeevadeplan, followhomeevadeplan,     // 45-48
    enterhangarplan, exithangarplan, intohyperspaceplan, outofhyperspaceplan,  // 49-52
    starshipintohyperplan, starshipfollowhomeplan, starshipstatplan,       // 53-55
    starshipformplan, starshipfollowplan, starshipwaitreturnplan, starshipwaitcreateplan,  // 56-59
    starshipformplan, starshipformplan, starshipformplan, starshipformplan,  // 60-63
    starshipwaitforgoplan,                                                  // 64
    nullplan, waitplan, repairwaitplan, board1plan,                         // 65-68
};

