// The disc-image reader over arbitrary images held in memory (a memfd, reached by
// its /proc path, so no temporary files are made). The first byte chooses the input's
// meaning: the image itself, or byte patches over a small valid image of 2048- or
// 2352-byte sectors, which reaches the directory walk from the first run.
#include "platform/nimbra_iso.h"
#include "platform/support/iso_writer.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

int s_fd = -1;
char s_path[64];
std::vector<uint8_t> s_templates[2];

void Setup()
{
    s_fd = memfd_create("iso_fuzz", MFD_CLOEXEC);
    if (s_fd < 0) abort();
    snprintf(s_path, sizeof(s_path), "/proc/self/fd/%d", s_fd);
    VekIsoWriter w;
    w.addFile(0, "GAME.EXE;1", "game");
    int data = w.addDir(0, "DATA.");
    w.addFile(data, "FILE.DAT;1", VekIso_Pattern(5000, 3));
    int sub = w.addDir(data, "SUB");
    w.addFile(sub, "LEAF.TXT;1", "leaf");
    s_templates[0] = w.build();
    s_templates[1] = VekIso_ToMode1Raw(s_templates[0], 0);
}

int32_t CountEntry(void* user, const NimbraVfsGlobEntry*)
{
    ++*(int*)user;
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (s_fd < 0) Setup();
    if (size < 1) return 0;
    std::vector<uint8_t> image;
    uint8_t kind = data[0] % 3;
    if (kind == 0) {
        image.assign(data + 1, data + size);
    } else {
        // Patches of (24-bit offset, byte) over the template.
        image = s_templates[kind - 1];
        for (size_t i = 1; i + 4 <= size; i += 4) {
            size_t at = ((size_t)data[i] | (size_t)data[i + 1] << 8 | (size_t)data[i + 2] << 16) % image.size();
            image[at] = data[i + 3];
        }
    }
    if (ftruncate(s_fd, 0) != 0) abort();
    if (!image.empty() && pwrite(s_fd, image.data(), image.size(), 0) != (ssize_t)image.size()) abort();

    NimbraIso9660* iso = NimbraIso9660_Open(s_path);
    if (!iso) return 0;
    std::vector<char> buf(70000);
    for (uint32_t i = 0; i < iso->entry_count; ++i) {
        const NimbraIsoEntry& e = iso->entries[i];
        NimbraVfsStat st;
        if (!NimbraIso9660_Stat(iso, e.path, false, &st) || st.size != e.size) abort();
        if (e.is_directory) {
            int count = 0;
            NimbraIso9660_Glob(iso, e.path, "*", 0, true, CountEntry, &count);
            continue;
        }
        SDL_RWops* rw = NimbraIso9660_OpenFile(iso, e.path, true);
        if (!rw) continue;
        uint64_t total = 0;
        size_t n;
        while (total < 1000000 && (n = SDL_RWread(rw, buf.data(), 1, buf.size())) > 0) total += n;
        if (SDL_RWseek(rw, (Sint64)e.size / 2, RW_SEEK_SET) >= 0) SDL_RWread(rw, buf.data(), 1, 3000);
        SDL_RWclose(rw);
    }
    NimbraIso9660_Destroy(iso);
    return 0;
}
