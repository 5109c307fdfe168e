// Reads arbitrary bytes as a mission file through the mission loader, then creates the
// mission's world and runs a few arrival checks and objective checks on it. A file the
// loader cannot read ends in the game's fatal exit, which is caught here; a file it
// reads must leave every count within its table and every created object in range.
// The first byte shapes the input so that whole missions are reached quickly: bit 0
// puts a header with small counts (from the next three bytes) in front of the rest,
// bit 1 pads the result with zeros to the records those counts need.
#include "game/flight/create.h"
#include "game/flight/math2.h"
#include "game/flight/score.h"
#include "game/flight/support/fatal_capture.h"
#include "game/flight/support/flight_world.h"
#include "game/flight/support/key_script.h"
#include "game/flight/support/storage_fake.h"
#include "game/flight/support/vek_writer.h"
#include "game/flight/vek_world.h"
#include "support/fuzz_seeds.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void catalogue(void)
{
    for (int32_t s = 1; s <= 16; ++s) species_table[s].spec = (uint8_t)(s - 1);
    for (int32_t s : {70, 75, 86, 100}) species_table[s].flags = 0x80;
    species_table[87].flags = 0x20;
    for (int32_t k = 0; k < 16; ++k) {
        spec_data[k].extents[0] = (uint16_t)(k * 7);
        spec_data[k].warhead_last[0] = 15;
        spec_data[k].laser_last[0] = 200;
        spec_data[k].warhead_count[0] = (uint8_t)(k * 3);
    }
}

}  // namespace

// Seeds: whole missions as the builder writes them (raw, so their first byte is even),
// one cut short, and one shaped input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    auto group = [](int8_t type, int8_t count, uint8_t player) {
        EFGStruct g{};
        g.craft_type = type;
        g.craft_per_wave = count;
        g.player_flag = player;
        g.side = 1;
        g.skill = 2;
        g.waypoint_enabled[4] = 1;
        g.waypoint_x[4] = 100;
        return g;
    };
    std::vector<std::vector<uint8_t>> seeds;
    VekFileSpec plain;
    plain.groups = {group(1, 2, 1), group(5, 3, 0)};
    plain.messages.resize(1);
    plain.goals.resize(1);
    seeds.push_back(VekFile_Build(plain));
    VekFileSpec worded = plain;
    worded.format_word_present = true;
    worded.format_word = 0;
    worded.groups.push_back(group(9, 1, 0));
    worded.groups.back().arrival[0].code = 1;
    worded.messages.resize(3);
    worded.goals.resize(4);
    seeds.push_back(VekFile_Build(worded));
    seeds.push_back({0x03, 2, 1, 1});
    // A mission cut short inside its records: refused as damaged.
    std::vector<uint8_t> cut = VekFile_Build(worded);
    cut.resize(cut.size() / 2);
    seeds.push_back(cut);
    VekFuzz_WriteSeeds(*argc, *argv, seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FlightStorageFake storage;
    static FatalCapture fatal;
    storage.reads.clear();
    storage.open_names.clear();
    FlightWorld_Reset();
    catalogue();
    mission.difficulty = size > 0 ? (uint8_t)(data[0] & 3) : 0;
    std::vector<uint8_t> input;
    uint8_t shape = size > 0 ? data[0] : 0;
    if ((shape & 1) && size >= 4) {
        VekFileSpec spec;
        spec.format_word_present = true;
        spec.keep_header_counts = true;
        spec.header.group_count = (uint16_t)(data[1] % 52);
        spec.header.message_count = (int16_t)(data[2] % 20);
        spec.header.goal_count = (int16_t)(data[3] % 6);
        input = VekFile_Build(spec);
        input.insert(input.end(), data + 4, data + size);
        if (shape & 2) {
            size_t need = 2 + VEK_MISSION_HEADER_BYTES + (size_t)spec.header.group_count * VEK_FLIGHT_GROUP_BYTES +
                          (size_t)spec.header.message_count * VEK_RADIO_MESSAGE_BYTES +
                          (size_t)spec.header.goal_count * VEK_MISSION_GOAL_BYTES;
            if (input.size() < need) input.resize(need, 0);
        }
    } else {
        input.assign(data, data + size);
    }
    storage.put(1, "mission/fuzz.vek", input);
    KeyScript_Set("FFFF");

    bool loaded = false;
    bool ended = fatal.run([&] { loaded = create_loadmission("mission/fuzz.vek"); });
    if (ended || !loaded) return 0;

    if (mission_file_header.group_count > VEK_FLIGHT_GROUPS) abort();
    if (mission_file_header.message_count < 0 || mission_file_header.message_count > VEK_RADIO_MESSAGES) abort();
    if (mission_file_header.goal_count < 0 || mission_file_header.goal_count > VEK_MISSION_GOALS) abort();

    create_createmission();
    date.seconds = 1;
    for (int32_t second = 0; second < 4; ++second) {
        create_updatefgstatus();
        score_checkobjective();
        timers[2] = timers[7] = timers[8] = timers[10] = 0;
    }
    for (int32_t s = 0; s < VEK_OBJECT_SLOTS; ++s) {
        if (objects[s].species != 0 && s < VEK_CRAFT_SLOTS && objects[s].flight_group >= VEK_FLIGHT_GROUPS) abort();
    }
    for (const VekStaticObject& st : staticobjects) {
        if (st.species != 0 && st.flight_group >= VEK_FLIGHT_GROUPS) abort();
    }
    return 0;
}
