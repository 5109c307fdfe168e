// Reads arbitrary bytes as a mission file through the mission codecs: the header and
// every whole flight-group, radio-message and goal record after it decode and encode
// back to the same bytes, and every text reads within its field.
#include "game/flight/vek_mission_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Checks one record of n bytes. The caller must have n readable bytes, and n may not exceed
// VEK_BRIEFING_PAGE_BYTES, the size of the output buffer.
template <class Record>
void round_trip(const uint8_t* bytes, size_t n, void (*decode)(Record*, const uint8_t*),
                void (*encode)(uint8_t*, const Record*))
{
    Record record;
    decode(&record, bytes);
    uint8_t out[VEK_BRIEFING_PAGE_BYTES];
    encode(out, &record);
    if (memcmp(out, bytes, n) != 0) abort();
}

// A field may fill all its bytes without a terminator, so the copied length may equal field_size
// but not pass it, and must match strlen of the copy.
void read_text(const char* field, size_t field_size)
{
    char text[80];
    size_t n = VekMissionText_Copy(text, sizeof(text), field, field_size);
    if (n > field_size || strlen(text) != n) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // The first two bytes form a little-endian word, so 0x34 0x12 gives 0x1234, and that word
    // decides where the header starts.
    size_t at = (size_t)VekMissionFile_HeaderOffset((int16_t)(data[0] | (data[1] << 8)));
    // This subtraction is unsigned, so at must not exceed size; the size check above covers
    // offsets up to 2.
    if (size - at < VEK_MISSION_HEADER_BYTES) return 0;
    round_trip<MissionFile>(data + at, VEK_MISSION_HEADER_BYTES, MissionFile_decode, MissionFile_encode);
    MissionFile header;
    MissionFile_decode(&header, data + at);
    for (const auto& line : header.body.goals_message) read_text(line, sizeof(line));
    for (const auto& name : header.body.side_names) read_text(name, sizeof(name));
    at += VEK_MISSION_HEADER_BYTES;

    // Stops at 48 groups, at the header's count or at the last whole record. A count of 3 with
    // bytes for two and a half groups checks two, and the messages are then read from the
    // unfinished third.
    for (int32_t i = 0; i < 48 && size - at >= VEK_FLIGHT_GROUP_BYTES && i < header.group_count; ++i, at += VEK_FLIGHT_GROUP_BYTES) {
        round_trip<EFGStruct>(data + at, VEK_FLIGHT_GROUP_BYTES, EFGStruct_decode, EFGStruct_encode);
        EFGStruct group;
        EFGStruct_decode(&group, data + at);
        read_text(group.name, sizeof(group.name));
        read_text(group.cargo, sizeof(group.cargo));
        int32_t x, y, z;
        for (int32_t w = 0; w < VEK_WAYPOINTS; ++w) {
            // Each waypoint slot must convert, whether or not the group enables it.
            if (!VekWaypoint_ToWorld(&group, w, &x, &y, &z)) abort();
        }
    }
    // Unlike the groups, messages and goals ignore the header's counts: bytes are taken as
    // messages until 16 are read or too few remain.
    for (int32_t i = 0; i < 16 && size - at >= VEK_RADIO_MESSAGE_BYTES; ++i, at += VEK_RADIO_MESSAGE_BYTES) {
        round_trip<VekMissionRadioMessage>(data + at, VEK_RADIO_MESSAGE_BYTES, VekMissionRadioMessage_decode,
                                    VekMissionRadioMessage_encode);
        VekMissionRadioMessage message;
        VekMissionRadioMessage_decode(&message, data + at);
        read_text(message.text, sizeof(message.text));
    }
    for (int32_t i = 0; i < 4 && size - at >= VEK_MISSION_GOAL_BYTES; ++i, at += VEK_MISSION_GOAL_BYTES) {
        round_trip<VekMissionGoal>(data + at, VEK_MISSION_GOAL_BYTES, VekMissionGoal_decode, VekMissionGoal_encode);
    }
    if (size - at >= VEK_BRIEFING_PAGE_BYTES) {
        VekBriefingPage page;
        if (VekBriefing_DecodePage(&page, data + at) != VEK_BRIEFING_PAGE_BYTES) abort();
    }
    return 0;
}
