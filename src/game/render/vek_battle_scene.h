// A busy battle scene made by code for the classic picture's tests, probe and benchmark:
// every object slot filled (craft with markings and hinged parts, a starship, lasers,
// warheads, explosions, loose components and debris), backdrops and stars, drawn over
// several frames into an exact-size 8-bit picture of mode 19 or 257. Not game data.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum VekBattleCamera : int32_t {
    VEK_BATTLE_OVERVIEW = 0,   // the battle ahead
    VEK_BATTLE_INSIDE = 1,     // the eye inside a craft
    VEK_BATTLE_EDGES = 2,      // objects across every window edge
};

// Opens the scene: picture, draw buffer, scan converter stores, species shapes and
// images, the world tables filled. False with a reason for an unknown mode.
bool VekBattleScene_Open(uint16_t mode, VekBattleCamera camera, char* why, uint32_t whylen);
// Draws frame n (0, 1, ...): the objects and camera move a step per frame.
void VekBattleScene_Frame(int32_t n);
// The picture (width x height palette indexes) and its palette (768 bytes, 6-bit).
const std::vector<uint8_t>& VekBattleScene_Pixels(int32_t* width, int32_t* height);
std::vector<uint8_t> VekBattleScene_Palette(void);
// One line about the last frame: ids, flat objects, headers and records used, what was
// dropped.
std::string VekBattleScene_Report(void);
// Releases everything the scene took and clears the world tables.
void VekBattleScene_Close(void);
