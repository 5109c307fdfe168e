// Reads arbitrary bytes as a clip in the film room and plays 200 frames of it: keys,
// ticks and payload records come from the file. An input whose first byte is odd is the
// clip as it stands; otherwise a clip is made of the running program's header, a count
// and seed from the input, the scenario flight's own start image and the rest of the
// input as records (the count theirs), so that playing is reached. A refused clip
// replaces nothing.
#include "app/vek_replay_timing.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/vek_replay_state_image.h"
#include "game/flight/fediskio.h"
#include "game/flight/support/flight_scenario.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_request.h"
#include "game/flight/vek_flight_switches.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> read_file(int32_t storage_class, const char* name)
{
    const FediskioStorageOps* ops = fediskio_StorageOps();
    std::vector<uint8_t> out;
    NimbraVfsFile* f = ops->open(storage_class, name, "rb");
    if (!f) return out;
    uint8_t chunk[4096];
    for (size_t n; (n = ops->read(chunk, 1, sizeof chunk, f)) != 0;) out.insert(out.end(), chunk, chunk + n);
    ops->close(f);
    return out;
}

void put_file(int32_t storage_class, const char* name, const std::vector<uint8_t>& bytes)
{
    if (fediskio_StorageOps()->replace_whole(storage_class, name, bytes.data(), bytes.size()) != 0) abort();
}

bool open_flight(void)
{
    FlightScenarioOptions o;
    o.scenario = "player-controls";
    o.frames = 150;
    std::string error;
    if (!FlightScenario_Open(o, &error)) abort();
    if (!replayio_copytosave("live.rpy")) abort();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool open = open_flight();
    (void)open;
    static const std::vector<uint8_t> live = read_file(4, "live.rpy");
    std::vector<uint8_t> clip;
    if (size > 0 && (data[0] & 1)) {
        clip.assign(data + 1, data + size);
    } else {
        uint8_t header[16];
        VekReplayFormat_BuildHeader(header);
        clip.assign(header, header + 16);
        // The count is that of the records given (at least 1, at most 400), the last
        // one filled with zeros, so that the clip adds up as the writer makes it.
        std::vector<uint8_t> records;
        if (size > 5) records.assign(data + 5, data + size);
        uint32_t count = (uint32_t)((records.size() + 17) / 18);
        count = count < 1 ? 1 : count > 400 ? 400 : count;
        records.resize((size_t)count * 18, 0);
        for (int i = 0; i < 4; ++i) clip.push_back((uint8_t)(count >> (8 * i)));
        clip.push_back(size > 3 ? data[3] : 0);
        clip.push_back(size > 4 ? data[4] : 0);
        clip.insert(clip.end(), live.begin(), live.end());
        clip.insert(clip.end(), records.begin(), records.end());
    }
    put_file(3, "FUZZ.clp", clip);
    put_file(4, "start.rpy", {1});
    snprintf(replayclipname, sizeof replayclipname, "FUZZ");
    replayspoolflag = 1;
    const int32_t loaded = replay_loadreplay();
    if (!loaded && read_file(4, "start.rpy") != std::vector<uint8_t>{1}) abort();
    if (loaded) {
        replayviewmode = 1;
        replay_rewindreplay();
        updateactionflag = 1;
        for (int32_t i = 0; i < 200 && updateactionflag; ++i) {
            (void)VekReplayTiming_SelectEngineDeltaUs(14286);
            if (!VekReplayTiming_IsFrameDue()) continue;
            (void)vek_doframe();
            VekReplayTiming_ConsumeFrame();
            (void)VekFlightRequest_ConsumeInfoRoom();
        }
        replayviewmode = 0;
        updateactionflag = 0;
    }
    if (!replayio_copyfromsave("live.rpy")) abort();
    return 0;
}
