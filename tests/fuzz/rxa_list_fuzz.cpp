// Flat RXA lists (cockpit panel files) from arbitrary bytes: every entry of a parsed
// list lies inside the buffer, the entries tile it exactly, and a lookup finds an
// entry only when its type is unique.
#include "assets/nimbra_rxa_list.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NimbraRxaList list{};
    VekFormatError error{};
    if (!NimbraRxa_Parse(data, size, &list, &error)) {
        if (error.code < 20 || error.code > 24 || !error.message[0] || list.entries || list.count) abort();
        return 0;
    }
    if (list.count < 1 || list.count > NIMBRA_RXA_MAX_ENTRIES) abort();
    const uint8_t* expected = data;
    for (uint32_t i = 0; i < list.count; ++i) {
        const NimbraRxaEntry& e = list.entries[i];
        if (e.payload != expected + 16 || e.payload + e.size > data + size || strlen(e.name) > 8) abort();
        if (memcmp(e.name, expected + 4, strlen(e.name)) != 0) abort();
        expected = e.payload + e.size;
        uint32_t same = 0;
        for (uint32_t j = 0; j < list.count; ++j) same += list.entries[j].type == e.type;
        const NimbraRxaEntry* found = NimbraRxa_Find(&list, e.type);
        if ((same == 1) != (found == &e) || (same > 1 && found)) abort();
    }
    if (expected != data + size) abort();
    NimbraRxa_Free(&list);

    VekPanel panel{};
    if (!VekPanel_Parse(data, size, &panel, nullptr) || panel.count < 1) abort();
    VekPanel_Free(&panel);
    return 0;
}
