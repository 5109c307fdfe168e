// Flat RXA entry lists: a cockpit panel file is RXA entries back to back, each a
// 16-byte header (four type characters, an 8-byte NUL-padded name, a little-endian
// u32 payload length) followed by its payload; the file ends exactly after the last
// payload. A leading "RMAP" index is read as an ordinary entry.
//
// Lists never copy payloads: entries point into the caller's buffer, which must
// outlive the list. Failures fill a VekFormatError (codes 20-24).
#pragma once

#include "assets/vek_classic_format.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    NIMBRA_RXA_MAX_ENTRIES = 64,
    NIMBRA_RXA_MAX_BYTES = 64u * 1024u * 1024u,
};

struct NimbraRxaEntry {
    uint32_t type;         // the four type characters, the first one most significant
    char name[9];          // the 8 name bytes and a NUL
    const uint8_t* payload;
    uint64_t size;
};

struct NimbraRxaList {
    NimbraRxaEntry* entries;
    uint32_t count;
};

// Splits `size` bytes (16 B to 64 MiB) into at most 64 entries. The list is zeroed
// first and filled only on success.
// 20 "invalid RXA size", 21 "truncated RXA entry header", 22 "RXA entry %u is
// truncated", 23 "RXA has too many entries", 24 "RXA allocation failed".
bool NimbraRxa_Parse(const uint8_t* bytes, size_t size, NimbraRxaList* out_list, VekFormatError* error);
// The one entry of that type; null for a null or empty list, no match, or a type that
// occurs more than once (an ambiguous file offers none).
const NimbraRxaEntry* NimbraRxa_Find(const NimbraRxaList* list, uint32_t type);
// Frees the entry array and zeroes the list; null is accepted.
void NimbraRxa_Free(NimbraRxaList* list);

// The same list in the cockpit's record.
struct VekPanel {
    NimbraRxaEntry* entries;
    uint32_t count;
};

bool VekPanel_Parse(const uint8_t* bytes, size_t size, VekPanel* out_panel, VekFormatError* error);
const NimbraRxaEntry* VekPanel_Find(const VekPanel* panel, uint32_t type);
void VekPanel_Free(VekPanel* panel);
