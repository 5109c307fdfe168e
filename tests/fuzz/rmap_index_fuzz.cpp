// RMAP directories of species archives from arbitrary bytes: the first 8 bytes give
// the archive's size, the rest is the header and directory. A parsed index keeps
// every entry inside the archive, in file order, at most 64 MiB each.
#include "assets/vek_species_archive.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8) return 0;
    uint64_t archive_size = 0;
    memcpy(&archive_size, data, 8);
    archive_size %= VEK_RXA_ARCHIVE_MAX + 64;
    VekRxaIndex index{};
    VekFormatError error{};
    if (!VekRxaIndex_Parse(data + 8, size - 8, archive_size, &index, &error)) {
        if (error.code < 1 || error.code > 8 || !error.message[0] || index.entries || index.count) abort();
        return 0;
    }
    if (index.count > 4096 || index.archive_size != archive_size || !index.entries) abort();
    uint64_t position = 16 + 16ull * index.count;
    for (uint32_t i = 0; i < index.count; ++i) {
        const VekRxaIndexEntry& e = index.entries[i];
        if (e.size > VEK_RXA_ENTRY_MAX || e.data_offset != position + 16 || e.data_offset + e.size > archive_size ||
            strlen(e.name) > 8)
            abort();
        position = e.data_offset + e.size;
    }
    VekRxaIndex_Free(&index);
    return 0;
}
