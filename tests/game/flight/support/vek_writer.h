// Builds the bytes of a mission file (".vek") from records: an optional format word,
// the header (its three counts taken from the record lists unless kept), the flight
// groups, radio messages and goals, then any briefing bytes.
#pragma once

#include "game/flight/vek_mission_file.h"

#include <cstdint>
#include <vector>

struct VekFileSpec {
    bool format_word_present = false;
    int16_t format_word = 0;
    MissionFile header{};
    bool keep_header_counts = false;
    std::vector<EFGStruct> groups;
    std::vector<VekMissionRadioMessage> messages;
    std::vector<VekMissionGoal> goals;
    std::vector<uint8_t> briefing;
};

std::vector<uint8_t> VekFile_Build(const VekFileSpec& spec);
