#include "game/flight/support/vek_writer.h"

std::vector<uint8_t> VekFile_Build(const VekFileSpec& spec)
{
    std::vector<uint8_t> out;
    if (spec.format_word_present) {
        out.push_back((uint8_t)spec.format_word);
        out.push_back((uint8_t)((uint16_t)spec.format_word >> 8));
    }
    MissionFile header = spec.header;
    if (!spec.keep_header_counts) {
        header.group_count = (uint16_t)spec.groups.size();
        header.message_count = (int16_t)spec.messages.size();
        header.goal_count = (int16_t)spec.goals.size();
    }
    size_t at = out.size();
    out.resize(at + VEK_MISSION_HEADER_BYTES);
    MissionFile_encode(out.data() + at, &header);
    for (const EFGStruct& g : spec.groups) {
        at = out.size();
        out.resize(at + VEK_FLIGHT_GROUP_BYTES);
        EFGStruct_encode(out.data() + at, &g);
    }
    for (const VekMissionRadioMessage& m : spec.messages) {
        at = out.size();
        out.resize(at + VEK_RADIO_MESSAGE_BYTES);
        VekMissionRadioMessage_encode(out.data() + at, &m);
    }
    for (const VekMissionGoal& g : spec.goals) {
        at = out.size();
        out.resize(at + VEK_MISSION_GOAL_BYTES);
        VekMissionGoal_encode(out.data() + at, &g);
    }
    out.insert(out.end(), spec.briefing.begin(), spec.briefing.end());
    return out;
}
