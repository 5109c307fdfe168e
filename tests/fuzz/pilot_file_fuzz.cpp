// Arbitrary bytes as a pilot file ("ace.qrd") and as the temporary pilot file, through
// load, save, restore, revive and the temporary read. A pilot file that is not exactly
// 3856 bytes is never changed by them; one that is stays 3856 bytes; the temporary
// file is only ever read.
#include "game/frontend/foption.h"
#include "game/frontend/pilot.h"
#include "game/frontend/support/frontend_storage.h"
#include "services/vek_storage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

VekFrontendStorage& storage(void)
{
    static VekFrontendStorage s;
    return s;
}

void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "pilot file: %s\n", what);
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VekFrontendStorage& s = storage();
    if (!s.ok() || size < 1) return 0;
    // The first byte splits the rest into the pilot file and the temporary file.
    size_t split = (size_t)data[0] * 16;
    if (split > size - 1) split = size - 1;
    std::vector<uint8_t> pilot(data + 1, data + 1 + split);
    std::vector<uint8_t> temp(data + 1 + split, data + size);
    if (size >= 1 + VEK_PILOT_FILE_BYTES && (data[0] & 1)) pilot.assign(data + 1, data + 1 + VEK_PILOT_FILE_BYTES);
    s.put(VEK_STORAGE_USER, "ace.qrd", pilot);
    s.put(VEK_STORAGE_USER_SECOND, "__temp__.qrd", temp);
    bool valid = pilot.size() == (size_t)VEK_PILOT_FILE_BYTES;

    VekPilot_Reset();
    shellext_Default_Preferences();
    shipext_Set_Pilot_Name("ace");
    options_gbl.word[VEK_OPT_DIFFICULTY] = (int16_t)(data[0] % 3);
    PilotRecord before = pilot_record;

    bool loaded = shipext_Load_Pilot("ace");
    require(loaded == valid, "load accepts exactly the 3856-byte files");
    if (!loaded) require(memcmp(&before, &pilot_record, sizeof before) == 0, "a refused load keeps the record");
    require(shipext_Save_Pilot_Data("ace") == (valid ? 1 : 0), "save");
    require(shipext_Restore_Pilot() == valid, "restore");
    require(shipext_Revive_Pilot("ace") == (valid ? 1 : 0), "revive");
    (void)shipext_Read_Temp_Pilot();

    std::vector<uint8_t> after = s.get(VEK_STORAGE_USER, "ace.qrd");
    if (valid) {
        require(after.size() == (size_t)VEK_PILOT_FILE_BYTES, "a pilot file stays 3856 bytes");
        uint8_t current[VEK_PILOT_DISK_BYTES];
        PilotRecord decoded;
        PilotRecord_decode(&decoded, after.data());
        PilotRecord_encode(current, &decoded);
        require(memcmp(current, after.data(), VEK_PILOT_DISK_BYTES) == 0, "the current half round-trips");
    } else {
        require(after == pilot, "a file of another size is left as it is");
    }
    require(s.get(VEK_STORAGE_USER_SECOND, "__temp__.qrd") == temp, "the temporary file is only read");
    return 0;
}
