// Species archive reads over arbitrary archive files: the bytes become "RES320/SPECIES.RXA"
// of a small installation and a few entries are requested. A read either returns a
// payload of exactly the directory's size, or fails with a code and a message and
// returns nothing.
#include "assets/vek_species_archive.h"
#include "platform/nimbra_vfs.h"
#include "fuzz/main/fuzz_temp.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

NimbraVfs* s_vfs = nullptr;
std::string s_root;

std::string archive_path()
{
    return s_root + "/RES320/SPECIES.RXA";
}

void remove_installation()
{
    // The archive goes before its folder and the root last, since rmdir removes only empty
    // directories.
    NimbraVfs_Destroy(s_vfs);
    unlink(archive_path().c_str());
    rmdir((s_root + "/RES320").c_str());
    rmdir(s_root.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_CRITICAL);
    std::string templ = VekFuzz_TempTemplate("species_archive_fuzz");
    // mkdtemp fills in the template in place and returns a pointer into it, so s_root takes a copy
    // that outlives templ.
    char* folder = mkdtemp(templ.data());
    if (!folder) return 0;
    s_root = folder;
    mkdir((s_root + "/RES320").c_str(), 0755);
    NimbraVfsDesc desc{};
    desc.asset_root = folder;
    desc.resource_root = folder;
    desc.user_root = folder;
    s_vfs = NimbraVfs_Create(&desc);
    atexit(remove_installation);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!s_vfs) return 0;
    // Mode "wb" truncates, so no tail of a longer earlier input survives.
    FILE* f = fopen(archive_path().c_str(), "wb");
    if (!f) return 0;
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);

    // A new cache for each input keeps an index read from the previous archive from answering for
    // this one.
    VekOriginalArchiveCache cache;
    VekOriginalArchiveCache_Init(&cache, s_vfs);
    for (uint16_t entry = 0; entry < 6; ++entry) {
        VekSpeciesArchiveLocation location{entry, 0, 0};
        uint8_t* bytes = nullptr;
        // Starts non-zero so that a failed read which leaves the length alone is caught below.
        size_t length = 99;
        VekFormatError error{};
        if (!VekOriginalArchiveCache_ReadEntry(&cache, &location, &bytes, &length, &error)) {
            if (bytes || length || error.code < 1 || !error.message[0]) abort();
            continue;
        }
        const VekRxaIndex& index = cache.slots[0][0].index;
        if (!bytes || entry >= index.count || length != index.entries[entry].size) abort();
        // Must hold before the memcmp, which reads the input at that offset: with 100 input bytes
        // and offset 90, length 10 passes and 11 aborts.
        if (index.entries[entry].data_offset + length > size) abort();
        if (length && memcmp(bytes, data + index.entries[entry].data_offset, length) != 0) abort();
        // A successful read hands the payload over to the caller, so it is freed for each entry.
        free(bytes);
    }
    VekOriginalArchiveCache_Release(&cache);
    return 0;
}
