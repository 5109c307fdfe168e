// Arbitrary bytes as "train.hgh" and as a combat-chamber table through the loaders:
// what loads, saved and loaded again, is equal; what does not load leaves the training
// table as it was.
#include "game/frontend/score_tables.h"
#include "game/frontend/support/frontend_storage.h"
#include "services/vek_storage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Built on the first call and kept for the whole run, so later inputs overwrite the same files.
VekFrontendStorage& storage(void)
{
    static VekFrontendStorage s;
    return s;
}

void require(bool condition, const char* what)
{
    if (!condition) {
        fprintf(stderr, "score table: %s\n", what);
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VekFrontendStorage& s = storage();
    // The first byte sets the combat capacity and the rest is the file, so an empty input has
    // nothing to give.
    if (!s.ok() || size < 1) return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    // The capacity runs from 1 to 24: a byte of 0 gives 1, and 47 gives 47 % 24 + 1 = 24.
    int32_t capacity = 1 + data[0] % 24;

    s.put(VEK_STORAGE_USER, "train.hgh", bytes);
    VekTrainingScoreEntry table[VEK_SCORE_ENTRIES];
    // The known fill makes a partial write by a refused load visible in the comparison with the
    // untouched copy.
    memset(table, 0x55, sizeof table);
    VekTrainingScoreEntry untouched[VEK_SCORE_ENTRIES];
    memcpy(untouched, table, sizeof table);
    if (VekScoreTables_LoadTraining("train.hgh", table)) {
        require(bytes.size() == 380 || bytes.size() == 128, "training size");
        require(VekScoreTables_SaveTraining("again.hgh", table), "training save");
        VekTrainingScoreEntry again[VEK_SCORE_ENTRIES];
        // The fill differs from the 0x55 used above, so a byte the loader skips differs between
        // the two tables and fails the round trip.
        memset(again, 0x33, sizeof again);
        require(VekScoreTables_LoadTraining("again.hgh", again), "training reload");
        require(memcmp(again, table, sizeof table) == 0, "training round trip");
    } else {
        require(memcmp(table, untouched, sizeof table) == 0, "a refused training table is kept");
    }

    s.put(VEK_STORAGE_USER, "ship01.hgh", bytes);
    std::vector<VekCombatScoreTable> records((size_t)capacity);
    // Starting at -1 catches a loader that never sets the count: success needs 0 or more, and
    // refusal needs exactly 0.
    int32_t count = -1;
    if (VekScoreTables_LoadGame("ship01.hgh", records.data(), capacity, &count)) {
        require(count >= 0 && count <= capacity, "combat count");
        // Only counts within the save limit are written back; a larger loaded table skips the
        // round trip.
        if (count <= VEK_COMBAT_SAVE_MAX) {
            require(VekScoreTables_SaveGame("again01.hgh", records.data(), count), "combat save");
            std::vector<VekCombatScoreTable> again((size_t)capacity);
            int32_t n = -1;
            require(VekScoreTables_LoadGame("again01.hgh", again.data(), capacity, &n), "combat reload");
            require(n == count, "combat reload count");
            // The whole capacity is compared, not just the loaded records. Both vectors start
            // zeroed, so the slots past the count must match as well.
            require(memcmp(again.data(), records.data(), sizeof(VekCombatScoreTable) * (size_t)capacity) == 0,
                    "combat round trip");
        }
    } else {
        require(count == 0, "a refused combat table has no records");
    }
    return 0;
}
