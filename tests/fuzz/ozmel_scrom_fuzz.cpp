// The SC-55 stand-in's ROM files and ROM data. The first byte chooses the mode:
// bit 0 clear: the rest, cut into up to four files at 0xFF 0xFE marks (each file's
// header length and checksum fixed up when bit 1 is set, so the data itself is
// explored), is written into a fresh folder and loaded as "mk2" and as "mk1-v1.21";
// bit 0 set: the rest is cut the same way into the data of locations 0-3 of an
// "mk2-v1.01" set handed straight to the synthesiser, which then plays a few notes.
#include "ozmel/oz_scrom.h"
#include "ozmel/oz_scsynth.h"
#include "fuzz/main/fuzz_temp.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::vector<uint8_t>> cut(const uint8_t* data, size_t size)
{
    std::vector<std::vector<uint8_t>> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFE && parts.size() < 4) {
            parts.emplace_back();
            ++i;
            continue;
        }
        parts.back().push_back(data[i]);
    }
    return parts;
}

uint32_t fnv1a(const uint8_t* p, size_t n)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

void through_files(const std::vector<std::vector<uint8_t>>& parts, bool fix)
{
    std::string templ = VekFuzz_TempTemplate("ozscrom-fuzz");
    const char* dir = mkdtemp(templ.data());
    if (dir == nullptr) return;
    std::vector<std::string> written;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::vector<uint8_t> f = parts[i];
        if (fix && f.size() >= OZ_SCROM_HEADER) {
            put32(&f[28], (uint32_t)(f.size() - OZ_SCROM_HEADER));
            put32(&f[32], fnv1a(f.data() + OZ_SCROM_HEADER, f.size() - OZ_SCROM_HEADER));
        }
        std::string path = std::string(dir) + "/" + std::to_string(i) + ".rom";
        FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) continue;
        std::fwrite(f.data(), 1, f.size(), out);
        std::fclose(out);
        written.push_back(path);
    }
    for (const char* name : {"mk2", "mk1-v1.21"}) {
        OzScRomset r = {};
        char fs[256];
        if (OzScRom_LoadRomset(dir, name, &r, fs, sizeof(fs)) == OZ_SCROM_OK) {
            OzScSynth* s = OzScSynth_Create();
            if (s != nullptr && OzScSynth_Init(s, 0, "") && OzScSynth_LoadRoms(s, r.kind, &r)) {
                for (int i = 0; i < 2000; ++i) OzScSynth_Step(s);
            }
            OzScSynth_Destroy(s);
        }
        OzScRom_ResultClear(&r);
        OzScRomFiles files;
        OzScRom_FindFiles(dir, name, 0xFF, &files);
    }
    for (const std::string& p : written) unlink(p.c_str());
    rmdir(dir);
}

void straight(const std::vector<std::vector<uint8_t>>& parts)
{
    OzScRomset set = {};
    set.kind = OZ_SCROM_KIND_MK2;
    std::snprintf(set.name, sizeof(set.name), "mk2-v1.01");
    for (size_t i = 0; i < parts.size(); ++i) {
        set.files.present[i] = 1;
        set.size[i] = (uint32_t)parts[i].size();
        set.data[i] = static_cast<uint8_t*>(std::malloc(parts[i].size() + 1));
        if (!parts[i].empty()) std::memcpy(set.data[i], parts[i].data(), parts[i].size());
    }
    OzScSynth* s = OzScSynth_Create();
    if (s != nullptr && OzScSynth_Init(s, 0, "") && OzScSynth_LoadRoms(s, set.kind, &set)) {
        OzScSynth_SetOversampling(s, false);
        static const uint8_t midi[] = {0xC0, 5,  0x90, 60, 100, 0x99, 36, 120, 0x91, 127, 1,  0xE0, 0, 0x7F,
                                       0xB0, 1,  127,  0x80, 60, 64,  0xC1, 127, 0x91, 0,   90, 0xB1, 64, 127};
        OzScSynth_PostMidi(s, midi, sizeof(midi));
        for (int i = 0; i < 375 * 400; ++i) OzScSynth_Step(s);
    }
    OzScSynth_Destroy(s);
    OzScRom_ResultClear(&set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 300000) return 0;
    const std::vector<std::vector<uint8_t>> parts = cut(data + 1, size - 1);
    if (data[0] & 1) {
        straight(parts);
    } else {
        through_files(parts, (data[0] & 2) != 0);
    }
    return 0;
}
