// The mission file (".vek"): its packed records and the codecs between their
// little-endian bytes and the in-memory records. A file holds, in order: an optional
// format word (a first i16 above 0 is already the flight-group count), the 456-byte
// header, the flight groups (292 bytes each), the radio messages (90 bytes each), the
// goals (28 bytes each) and the briefing page (810 bytes) with its texts.
//
// The in-memory records have the file's fields in the file's order and no padding, so
// their byte images are those of the file (the replay state image copies them raw).
// The codecs nevertheless work field by field on little-endian bytes, carry reserved
// bytes through unchanged, never fail and never validate: counts are the reader's to
// check. Texts are only zero-terminated within their fields when the file says so;
// read them with VekMissionText_Copy, never as C strings.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t {
    VEK_MISSION_HEADER_BYTES = 456,
    VEK_MISSION_BODY_BYTES = 450,
    VEK_FLIGHT_GROUP_BYTES = 292,
    VEK_RADIO_MESSAGE_BYTES = 90,
    VEK_MISSION_GOAL_BYTES = 28,
    VEK_BRIEFING_PAGE_BYTES = 810,
    VEK_BRIEFING_COMMANDS = 400,
    VEK_WAYPOINTS = 15,
    VEK_ORDERS = 3,
};

// Waypoint slots of a flight group.
enum : int32_t {
    VEK_WAYPOINT_START0 = 0,   // 0-3 start points (backdrops: the placement)
    VEK_WAYPOINT_COURSE0 = 4,  // first course point
    VEK_WAYPOINT_SPECIAL0 = 12,
    VEK_WAYPOINT_SPECIAL1 = 13,
    VEK_WAYPOINT_BRIEFING = 14,
};

#pragma pack(push, 1)

// Condition code, group kind, group value, amount.
struct VekCondition {
    uint8_t code;
    uint8_t group_kind;
    uint8_t group_value;
    uint8_t amount;
};

// Order code, throttle index, then parameters and targets for the pilot AI.
struct VekOrder {
    uint8_t code;
    uint8_t throttle;
    uint8_t params[16];
};

struct EMissionStruct {
    int8_t time_minutes;         // minutes and seconds both 0: 20 minutes
    int8_t time_seconds;
    uint8_t flags;               // bit 0: rescue rule of an ejected player
    int8_t backdrop_seed;
    uint8_t rsv_4[12];
    char goals_message[2][64];   // sent when the primary goals are met
    char bonus_message[2][64];   // sent when the secondary goals are met
    char failed_message[2][64];  // sent when the mission is lost
    uint8_t rsv_400[2];
    char side_names[4][12];      // sides 2 to 5; a leading "1" marks a hostile side
};

struct MissionFile {
    uint16_t group_count;
    int16_t message_count;
    int16_t goal_count;
    EMissionStruct body;
};

struct EFGStruct {
    char name[12];
    char name2[12];
    char cargo[12];
    char special_cargo[12];
    int8_t special_craft;          // member that carries the special cargo
    uint8_t random_special;        // non-zero: the loader draws the special member
    int8_t craft_type;             // 0: no group
    int8_t craft_per_wave;
    uint8_t status;
    int8_t warhead;
    uint8_t beam;
    uint8_t side;
    uint8_t skill;                 // 0 to 5; 5 makes the group immune to shots
    uint8_t model_variant;
    uint8_t command_flag;          // read by the player's radio commands
    uint8_t rsv_59;
    uint8_t formation;
    uint8_t formation_spacing;
    uint8_t group_tag;             // condition group kind 8 selects groups by it
    uint8_t rsv_63;
    uint8_t extra_waves;
    uint8_t rsv_65;
    uint8_t player_flag;           // n: the player flies member n - 1
    uint8_t static_heading;
    uint8_t static_pitch;
    uint8_t static_roll;
    uint8_t carryover_flag;
    uint8_t carryover_index;
    uint8_t rsv_72;
    int8_t presence;               // difficulty presence index
    VekCondition arrival[2];
    uint8_t arrival_rule;          // 1: either condition, otherwise both
    uint8_t rsv_83;
    int8_t arrival_delay_minutes;
    int8_t arrival_delay_seconds;
    VekCondition departure;
    int8_t departure_timer_minutes;
    int8_t departure_timer_seconds;
    uint8_t abort_byte;            // read by the pilot AI's abort order
    uint8_t rsv_93;
    int16_t rsv_94;
    int8_t mothership;             // arrival from a hangar
    uint8_t arrive_from_hangar;
    int8_t departure_mothership;
    uint8_t depart_by_hyperspace;
    int8_t alt_mothership;
    uint8_t arrival_departure[3];  // further settings of the pilot AI
    VekOrder orders[VEK_ORDERS];
    uint8_t goal_primary_code;
    uint8_t goal_primary_amount;
    uint8_t goal_secondary_code;
    uint8_t goal_secondary_amount;
    uint8_t rsv_162[2];
    uint8_t goal_bonus_code;
    uint8_t goal_bonus_amount;
    int8_t bonus_points;           // units of 50; negative: a penalty goal
    uint8_t rsv_167;
    int16_t waypoint_x[VEK_WAYPOINTS];  // 1/256 world units
    int16_t waypoint_y[VEK_WAYPOINTS];  // 1/256 world units, inverted
    int16_t waypoint_z[VEK_WAYPOINTS];
    int16_t waypoint_enabled[VEK_WAYPOINTS];
    uint8_t rsv_288[4];
};

// A radio message of the mission file, sent when its conditions hold.
struct VekMissionRadioMessage {
    char text[64];
    VekCondition trigger[2];
    uint8_t rsv_72[16];
    uint8_t delay;   // message checks of 5 seconds
    uint8_t rule;    // 1: either condition, otherwise both
};

struct VekMissionGoal {
    VekCondition condition[2];  // code 10 in both: no global goal
    uint8_t rsv_8[17];
    uint8_t rule;
    uint8_t rsv_26[2];
};

struct VekBriefingPage {
    int16_t length_ticks;
    int16_t clock;
    int16_t command_position;
    int16_t commands_used;
    int16_t reserved;
    int16_t commands[VEK_BRIEFING_COMMANDS];
};

#pragma pack(pop)

static_assert(sizeof(VekCondition) == 4);
static_assert(sizeof(VekOrder) == 18);
static_assert(sizeof(EMissionStruct) == VEK_MISSION_BODY_BYTES);
static_assert(offsetof(EMissionStruct, goals_message) == 16);
static_assert(offsetof(EMissionStruct, failed_message) == 272);
static_assert(offsetof(EMissionStruct, rsv_400) == 400);
static_assert(offsetof(EMissionStruct, side_names) == 402);
static_assert(sizeof(MissionFile) == VEK_MISSION_HEADER_BYTES);
static_assert(offsetof(MissionFile, body) == 6);
static_assert(sizeof(EFGStruct) == VEK_FLIGHT_GROUP_BYTES);
static_assert(offsetof(EFGStruct, special_craft) == 48);
static_assert(offsetof(EFGStruct, craft_type) == 50);
static_assert(offsetof(EFGStruct, formation) == 60);
static_assert(offsetof(EFGStruct, player_flag) == 66);
static_assert(offsetof(EFGStruct, presence) == 73);
static_assert(offsetof(EFGStruct, arrival) == 74);
static_assert(offsetof(EFGStruct, arrival_rule) == 82);
static_assert(offsetof(EFGStruct, departure) == 86);
static_assert(offsetof(EFGStruct, abort_byte) == 92);
static_assert(offsetof(EFGStruct, mothership) == 96);
static_assert(offsetof(EFGStruct, alt_mothership) == 100);
static_assert(offsetof(EFGStruct, orders) == 104);
static_assert(offsetof(EFGStruct, goal_primary_code) == 158);
static_assert(offsetof(EFGStruct, goal_bonus_code) == 164);
static_assert(offsetof(EFGStruct, bonus_points) == 166);
static_assert(offsetof(EFGStruct, waypoint_x) == 168);
static_assert(offsetof(EFGStruct, waypoint_y) == 198);
static_assert(offsetof(EFGStruct, waypoint_z) == 228);
static_assert(offsetof(EFGStruct, waypoint_enabled) == 258);
static_assert(sizeof(VekMissionRadioMessage) == VEK_RADIO_MESSAGE_BYTES);
static_assert(offsetof(VekMissionRadioMessage, trigger) == 64);
static_assert(offsetof(VekMissionRadioMessage, delay) == 88);
static_assert(sizeof(VekMissionGoal) == VEK_MISSION_GOAL_BYTES);
static_assert(offsetof(VekMissionGoal, rule) == 25);
static_assert(sizeof(VekBriefingPage) == VEK_BRIEFING_PAGE_BYTES);

// Header offset of a file whose first i16 is `first_word`: 0 when it is above 0 (no
// format word; it is the group count), else 2 (a format word to skip).
int32_t VekMissionFile_HeaderOffset(int16_t first_word);
// Bytes from the file's start to the end of its goal records: the format word (when
// the header offset is 2), the header, and every flight group, radio message and goal
// the header announces (surplus ones included). -1 when a count is negative. A file
// shorter than this is cut short and holds less than it says.
int64_t VekMissionFile_RecordsEnd(int32_t header_offset, int32_t group_count, int32_t message_count,
                                  int32_t goal_count);

void MissionFile_decode(MissionFile* dst, const uint8_t* src);
void MissionFile_encode(uint8_t* dst, const MissionFile* src);
void EMissionStruct_decode(EMissionStruct* dst, const uint8_t* src);
void EMissionStruct_encode(uint8_t* dst, const EMissionStruct* src);
void EFGStruct_decode(EFGStruct* dst, const uint8_t* src);
void EFGStruct_encode(uint8_t* dst, const EFGStruct* src);
void VekMissionRadioMessage_decode(VekMissionRadioMessage* dst, const uint8_t* src);
void VekMissionRadioMessage_encode(uint8_t* dst, const VekMissionRadioMessage* src);
void VekMissionGoal_decode(VekMissionGoal* dst, const uint8_t* src);
void VekMissionGoal_encode(uint8_t* dst, const VekMissionGoal* src);
// Copies the five header words and the 400 command words; returns 810.
int32_t VekBriefing_DecodePage(VekBriefingPage* dst, const uint8_t* src);

// Time limit in seconds: 0:00 is 20 minutes.
int32_t VekMission_TimeLimitSeconds(const EMissionStruct* body);

// Copies a text field up to its first NUL or its end, whichever comes first, and
// always terminates the copy (cut to dst_size - 1). Returns the length copied.
size_t VekMissionText_Copy(char* dst, size_t dst_size, const char* field, size_t field_size);
// Length of a text field up to its first NUL, at most field_size.
size_t VekMissionText_Length(const char* field, size_t field_size);

// World position of waypoint `slot` of a group: x * 256, -y * 256, z * 256. False for
// a slot outside 0..14 (the output is then left alone).
bool VekWaypoint_ToWorld(const EFGStruct* group, int32_t slot, int32_t* x, int32_t* y, int32_t* z);
