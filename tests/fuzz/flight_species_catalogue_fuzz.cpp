// The flight catalogue reader on arbitrary text, and on the shipped catalogue with one
// span of it replaced by the input: a document is either installed with every row
// keeping the reader's promises or refused with a message naming where.
#include "game/flight/vek_catalogue.h"
#include "game/flight/vek_world.h"
#include "platform/nimbra_log.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string s_shipped;

void load_shipped(void)
{
    char path[1024];
    if (!Nimbra_ApplicationPath("resources/flight/catalogue.yaml", path, sizeof path)) return;
    FILE* f = fopen(path, "rb");
    if (!f) return;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s_shipped.append(buf, n);
    fclose(f);
}

void check_installed(void)
{
    for (int32_t s = 0; s < VEK_SPECIES_COUNT; ++s) {
        const VekSpecies& row = species_table[s];
        if (row.genus != VekCatalogue_GenusOf(s)) abort();
        if (s != 0 && row.family == 0) {
            if (row.spec >= VEK_SPEC_COUNT) abort();
            const VekSpec& k = spec_data[row.spec];
            if (k.top_speed == 0 || k.top_speed > 3600 || k.hull_strength == 0 || k.disable_level > k.hull_strength) abort();
            for (int32_t b = 0; b < 2; ++b) {
                if (k.laser_type[b] && (k.laser_last[b] > 15 || k.laser_first[b] > k.laser_last[b])) abort();
                if (k.warhead_species[b] && (k.warhead_last[b] > 15 || k.warhead_first[b] > k.warhead_last[b])) abort();
            }
            for (int32_t a = 0; a < 3; ++a) {
                if (k.extents[a] == 0 || k.extents[a] > 640) abort();
            }
        } else if (row.spec != VEK_SPEC_NONE) {
            abort();
        }
        if (row.source_flags && row.archive > 2) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (load_shipped(), true);
    (void)once;
    char message[VEK_CATALOGUE_MESSAGE_BYTES];
    std::string text;
    if (size > 4 && data[0] == 0xC5 && !s_shipped.empty()) {
        // The shipped text with a span replaced: at the offset the next two bytes give.
        const size_t at = ((size_t)data[1] << 8 | data[2]) * 17 % s_shipped.size();
        const size_t cut = data[3] % 64;
        text = s_shipped.substr(0, at) + std::string((const char*)data + 4, size - 4) +
               s_shipped.substr(std::min(s_shipped.size(), at + cut));
    } else {
        text.assign((const char*)data, size);
    }
    message[0] = 0;
    if (VekCatalogue_LoadText(text.data(), text.size(), "fuzz.yaml", message, sizeof message)) {
        check_installed();
    } else if (message[0] == 0 || strncmp(message, "fuzz.yaml", 9) != 0) {
        abort();
    }
    VekCatalogue_Unload();
    return 0;
}
