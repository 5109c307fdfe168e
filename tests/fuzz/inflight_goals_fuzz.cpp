// Feeds arbitrary mission goal records, flight-group goal bytes, group records and
// tallies, with synthetic texts, through the goals room's drawing and its sentences:
// every index the mission file gives stays inside its table, every count stays within
// the goals that exist, and the room always stops drawing.
#include "game/cockpit/festring.h"
#include "game/cockpit/inflight_goals.h"
#include "game/cockpit/inflight_rooms.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_world.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads the input front to back and gives zeros once it has run out, so a short input still fills
// every field below. The meaning of a byte depends on the order of the reads: adding or moving one
// shifts all that follow, and a saved input then describes a different mission.
struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t u8(void)
    {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    void fill(void* dst, size_t size)
    {
        uint8_t* d = (uint8_t*)dst;
        for (size_t i = 0; i < size; ++i) d[i] = u8();
    }
};

int32_t s_drawn;
// Takes the place of outchar. It moves the cursor as text would, 8 pixels for a character and a
// return to the left edge plus one fontheight for byte 10, without touching any pixels.
void count_char(uint8_t c)
{
    ++s_drawn;
    if (c == 10) {
        festring_state.cursor_x = festring_state.left;
        festring_state.cursor_y = (int16_t)(festring_state.cursor_y + fontheight);
    } else {
        festring_state.cursor_x = (int16_t)(festring_state.cursor_x + 8);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The table borrows its pointers from these strings, so each c_str is taken right after its
    // string is assigned. Cell 12, for example, reads "w12".
    static std::string texts[VEK_FLIGHT_STRING_CELLS];
    static const char* table[VEK_FLIGHT_STRING_CELLS];
    Bytes in{data, size};
    FlightWorld_Reset();
    for (size_t i = 0; i < VEK_FLIGHT_STRING_CELLS; ++i) {
        texts[i] = "w" + std::to_string(i);
        table[i] = texts[i].c_str();
    }
// Keeps the old pointer in a local, then points the global at its cell. A run gets the address of
// its first cell, so indexing it walks on through the following cells. The locals live in this
// function, so RESTORE has to be expanded here too, with no return in between.
#define POINT_SINGLE(name, cell) const char* saved_##name = name; name = table[cell];
#define POINT_RUN(name, cell) const char* const* saved_##name = name; name = &table[cell];
    VEK_FLIGHT_STRING_SINGLES(POINT_SINGLE)
    VEK_FLIGHT_STRING_RUNS(POINT_RUN)
#undef POINT_SINGLE
#undef POINT_RUN
    void (*saved_outchar)(uint8_t) = outchar;
    outchar = count_char;
    // The mode number and the two screen sizes must agree: 257 goes with 640x480 and 19 with
    // 320x200.
    flightResolution = (in.u8() & 1) ? 257 : 19;
    screenXRes = flightResolution == 257 ? 640 : 320;
    screenYRes = flightResolution == 257 ? 480 : 200;

    in.fill(cut, sizeof cut);
    // The header's count can exceed the group table by up to 7, which tests that the room bounds
    // it. The loop below stops at the table's end whatever the count.
    const uint16_t groups = (uint16_t)(in.u8() % (VEK_FLIGHT_GROUPS + 8));
    mission_file_header.group_count = groups;
    in.fill(mission_file_header.body.side_names, sizeof mission_file_header.body.side_names);
    for (uint16_t g = 0; g < VEK_FLIGHT_GROUPS && g < groups; ++g) {
        EFGStruct& f = fg_array[g];
        in.fill(f.name, sizeof f.name);
        f.craft_type = (int8_t)in.u8();
        f.special_craft = (int8_t)in.u8();
        f.group_tag = in.u8();
        f.presence = (int8_t)in.u8();
        f.goal_primary_code = in.u8();
        f.goal_primary_amount = in.u8();
        f.goal_secondary_code = in.u8();
        f.goal_secondary_amount = in.u8();
        f.goal_bonus_code = in.u8();
        f.goal_bonus_amount = in.u8();
        f.bonus_points = (int8_t)in.u8();
        in.fill(fgstatus[g].tally, sizeof fgstatus[g].tally);
        in.fill(fgstatus[g].special_tally, sizeof fgstatus[g].special_tally);
        in.fill(fgstatus[g].goal_state, sizeof fgstatus[g].goal_state);
    }
    mission.difficulty = in.u8();
    mission.kind = in.u8();
    mission.end_state = in.u8() & 1;
    in.fill(mission.goal_set_state, sizeof mission.goal_set_state);
    in.fill(mission.global_goal, sizeof mission.global_goal);

    // Both calls share this state, so the second starts from what the first left in it. The counts
    // are checked after both, which would show totals that pile up from one call to the next.
    VekGoalsRoomState st{};
    s_drawn = 0;
    (void)goals_missiongoalsroom(&st);
    (void)goals_missiongoalsroom(&st);
    // Two goals per set from the mission records, one per set from each group.
    for (int32_t set = 0; set < VEK_GOAL_SETS; ++set) {
        if (goalsCount[set] < 0 || goalsCount[set] > 2 + VEK_FLIGHT_GROUPS) abort();
        if (goalsCompletedCount[set] < 0 || goalsCompletedCount[set] > goalsCount[set]) abort();
    }
    if (goalsHiddenBonusCount < 0 || goalsHiddenBonusCount > 2 + VEK_FLIGHT_GROUPS) abort();
    // Single sentences with arbitrary arguments.
    for (int32_t i = 0; i < 8 && in.n > 0; ++i) {
        festring_setcursor(6, 50);
        const uint16_t who = (uint16_t)(in.u8() | in.u8() << 8);
        const int16_t h = goals_outputgoal(who, in.u8(), in.u8(), in.u8(), in.u8());
        // Whatever the arguments, a sentence must report at least one line of height.
        if (h < fontheight) abort();
    }

    // The globals outlast this call, so they go back before returning. Otherwise the next input
    // would save the test's own pointers as the originals.
    outchar = saved_outchar;
#define RESTORE(name, cell) name = saved_##name;
    VEK_FLIGHT_STRING_SINGLES(RESTORE)
    VEK_FLIGHT_STRING_RUNS(RESTORE)
#undef RESTORE
    VekInflightGoals_Reset();
    FlightWorld_Reset();
    return 0;
}
