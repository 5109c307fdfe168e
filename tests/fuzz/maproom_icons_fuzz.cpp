// Arbitrary icon file bytes through the map room: its set-up (which loads the icons into
// the room's memory), one drawing with craft of every side in view, and leaving. A file
// the room refuses ends in the flight's fatal exit, which is caught here; a file it
// takes is drawn without reading or writing outside its memory and the picture, and
// leaving gives the cockpit its shape table back. The input: byte 0 bit 0 picks the
// 640x480 mode; the rest is the icon file.
#include "game/cockpit/feinput.h"
#include "game/cockpit/maproom.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/replay.h"
#include "game/cockpit/support/map_icons_builder.h"
#include "game/cockpit/support/panel_rig.h"
#include "game/cockpit/support/room_texts.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/support/fatal_capture.h"
#include "game/flight/support/flight_time.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_world.h"
#include "ravik/ravik_task.h"
#include "ravik/xmem.h"
#include "support/fuzz_seeds.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> seed(bool large)
{
    std::vector<uint8_t> out{(uint8_t)(large ? 1 : 0)};
    const std::vector<uint8_t> file = MapIcons_File(large);
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    VekFuzz_WriteSeeds(*argc, *argv, {seed(false), seed(true)});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const bool large = data[0] & 1;
    PanelRig rig(large ? 257 : 19);
    rig.PutFiles();
    // One capture for the whole run: a capture's end takes the catching away.
    static FatalCapture fatal;
    if (fatal.run([] {
            panel_loadpaneldata();
            panel_forcenewviewdir(0);
        }))
        std::abort();
    RoomTexts texts;
    maproomiconshandle = xmemhdl_Alloc_Clear_Handle(FEDISKIO_MAPROOMICONS_BYTES, 0);
    rig.storage.put(1, large ? "RESOURCE/icons640.ico" : "RESOURCE/mapicons.ico",
                    std::vector<uint8_t>(data + 1, data + size));
    maproom_reset();
    ravik_task_clear_all();
    (void)xtimer_Time_Elapsed();
    // Craft of sides 0-5 around the player, of species across the icon tables.
    for (uint16_t s = 1; s <= 12; ++s) {
        rig.cockpit->craft(s, (uint8_t)(s * 9 % 110), (uint8_t)(s % 6), (int32_t)(s % 4) * 0x3000 - 0x4000,
                           (int32_t)(s / 4) * 0x3000 - 0x4000, 0, (uint8_t)(s + 1));
    }
    pstate.target = 5;
    uint8_t* cockpit[VEK_FAR_BUFFER_SLOTS];
    std::memcpy(cockpit, farbufferptrs, sizeof cockpit);

    const bool refused = fatal.run([] { (void)VekMaproom_Begin(); });
    if (!refused) {
        FlightTime_AdvanceTicks(4);
        (void)ravik_task_step_once();
        rig.cockpit->key(27);
        (void)ravik_task_step_once();
        if (!ravik_task_stack_empty() || std::memcmp(cockpit, farbufferptrs, sizeof cockpit) != 0) std::abort();
    }
    ravik_task_clear_all();
    maproom_reset();
    mapflag = 0;
    xmemhdl_Free_Handle(maproomiconshandle);
    maproomiconshandle = 0;
    farbufferptr = farbufferend = nullptr;
    return 0;
}
