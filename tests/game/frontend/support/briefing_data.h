// Synthetic briefing data: mission files with a briefing page and its texts in either
// text format, flight groups placed on the briefing map, and the containers of the
// briefing, debriefing and arm-ship rooms with films whose actors carry the film codes
// the rooms sort by. Flat colours throughout so that pictures can be told apart.
#pragma once

#include "game/flight/vek_mission_file.h"

#include <cstdint>
#include <string>
#include <vector>

struct BriefingMissionSpec {
    bool prefixed = true;                  // length-prefixed texts (a format word first)
    std::vector<EFGStruct> groups;
    int16_t messages = 0, goals = 0;
    int16_t length = 200;                  // page length in ticks
    std::vector<int16_t> commands;         // tick, opcode, arguments ...
    bool end_of_page = true;               // append an end-of-page command at tick 9999
    std::vector<std::string> tags, strings, questions;
    std::string side_names[4];             // sides 2 to 5
    uint8_t flags = 1;                     // header flags: the officer value + 1
};
std::vector<uint8_t> BriefingData_Mission(const BriefingMissionSpec& spec);

// A flight group of a craft type and side with its briefing point (waypoint 14).
EFGStruct BriefingData_Group(int8_t craft, uint8_t side, int16_t x, int16_t y, bool shown = true,
                             uint8_t player = 0, int8_t warhead = 0, uint8_t beam = 0);

// "player.rxa": the four icon sets (120 frames of 5 x 5 in one colour each) and "stars".
std::vector<uint8_t> BriefingData_PlayerRxa(void);
// "brief.rxa" / "brief640.rxa" with the film "brief": backdrop, two doors, the label and
// one actor per officer film code (codes 1, 3 with second words 0 and 1, 5, 7 and 8).
std::vector<uint8_t> BriefingData_BriefRxa(bool vek98);
// "debrief.rxa" with the film "debrief": backdrop, doors 0 and 1, the label and figures
// of first word 3 with second words 0 to 8.
std::vector<uint8_t> BriefingData_DebriefRxa(bool vek98);
// The craft's launch container "ship<slot + 1>.rxa" with the weapon-selection film
// "arm<slot>" (actors of first words 0 to 6) and "launch.rxa".
std::vector<uint8_t> BriefingData_CraftRxa(int32_t slot);
// The same container with the craft's shapes for the training room, the combat chamber
// and the blueprint room ("T<slot>", "C<slot>", "B<slot>": cubes).
std::vector<uint8_t> BriefingData_CraftRooms(int32_t slot);
std::vector<uint8_t> BriefingData_LaunchRxa(void);

// Battle 1's first mission ("mission/m1.vek" below): the player's shield fighter (group
// 0, leaving from the platform's hangar), a weapons platform on its side and two
// fighters of other sides, placed on the briefing map only.
BriefingMissionSpec BriefingData_BattleOneMission(int8_t warhead = 0,
                                                  const std::vector<std::string>& questions = {});
// The data of the brief-launch walk under a frontend data folder: the briefing (for the
// edition), map icons and debriefing containers, battle 1 ("battle1.rxa": missions "m1"
// and "m2", with its galaxy picture for the tour desk) and "mission/m1.vek", a page with a title, a caption, a highlight and a tag,
// whose player craft leaves from a hangar (no launch film). With a warhead the craft
// (slot 0) offers a weapon choice: its container and "launch.rxa" are written too.
bool BriefingData_WriteBriefLaunch(const std::string& data_dir, bool vek98, int8_t warhead = 0,
                                   const std::vector<std::string>& questions = {});
// The talk room's container: the films of its four scenes, the officer's ("brf_off",
// "dbrf_off") with a background, eyes and mouth, the second officer's ("brf_ss",
// "dbrf_ss") with a background and the face "ssface", and one voice file
// ("voice/1m0/1m0od1.voc", Creative Voice 1.20, 11025 Hz). A film named `without` is
// left out, as a damaged installation lacks it.
bool BriefingData_WriteTalk(const std::string& data_dir, const char* without = nullptr);
// The map room's container (the pictures of the combat, briefing and training maps) and
// the first combat craft's container.
bool BriefingData_WriteMap(const std::string& data_dir);
