/*
 * Serializes a mission spec in a single pass: a cursor steps through a buffer of the final size
 * while the mission file's own encoders write each record. Keeping the header's counts lets a test
 * build a file whose counts disagree with its records.
 */
#include "game/flight/support/vek_writer.h"

#include <algorithm>

std::vector<uint8_t> VekFile_Build(const VekFileSpec& spec)
{
    // The whole file is sized first and each record encoded at its offset.
    const size_t prefix = spec.format_word_present ? 2 : 0;
    // Must add up the same parts as the writes below, since none of them checks for the end of the
    // buffer.
    const size_t total = prefix + VEK_MISSION_HEADER_BYTES + spec.groups.size() * VEK_FLIGHT_GROUP_BYTES +
                         spec.messages.size() * VEK_RADIO_MESSAGE_BYTES + spec.goals.size() * VEK_MISSION_GOAL_BYTES +
                         spec.briefing.size();
    std::vector<uint8_t> out(total);
    uint8_t* at = out.data();
    if (spec.format_word_present) {
        // Low byte first: a format word of -2 is stored as FE FF.
        at[0] = (uint8_t)spec.format_word;
        at[1] = (uint8_t)((uint16_t)spec.format_word >> 8);
        at += 2;
    }
    // A copy, because the spec is const and the counts may be replaced.
    MissionFile header = spec.header;
    if (!spec.keep_header_counts) {
        header.group_count = (uint16_t)spec.groups.size();
        header.message_count = (int16_t)spec.messages.size();
        header.goal_count = (int16_t)spec.goals.size();
    }
    MissionFile_encode(at, &header);
    at += VEK_MISSION_HEADER_BYTES;
    for (const EFGStruct& g : spec.groups) {
        EFGStruct_encode(at, &g);
        at += VEK_FLIGHT_GROUP_BYTES;
    }
    for (const VekMissionRadioMessage& m : spec.messages) {
        VekMissionRadioMessage_encode(at, &m);
        at += VEK_RADIO_MESSAGE_BYTES;
    }
    for (const VekMissionGoal& g : spec.goals) {
        VekMissionGoal_encode(at, &g);
        at += VEK_MISSION_GOAL_BYTES;
    }
    std::copy(spec.briefing.begin(), spec.briefing.end(), at);
    return out;
}
