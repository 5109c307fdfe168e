/*
 * Indexes a flat run of typed entries without copying their payloads. Parsing walks the buffer
 * twice: the first walk checks every header and length and counts the entries, so the second can
 * fill an array of the right size without bounds checks. Lookup by type then scans that array. The
 * VekPanel functions carry the same array in another record and add no parsing or matching of
 * their own.
 */
#include "assets/nimbra_rxa_list.h"

#include <cstdlib>
#include <cstring>

bool NimbraRxa_Parse(const uint8_t* bytes, size_t size, NimbraRxaList* out_list, VekFormatError* error)
{
    VekFormat_ClearError(error);
    if (out_list) *out_list = NimbraRxaList{};
    if (!out_list || !bytes || size < 16 || size > NIMBRA_RXA_MAX_BYTES)
        return VekFormat_SetError(error, 20, "invalid RXA size");

    // First pass: every header and payload must lie inside the buffer.
    uint32_t count = 0;
    for (size_t offset = 0; offset < size;) {
        if (size - offset < 16) return VekFormat_SetError(error, 21, "truncated RXA entry header");
        uint64_t length = VekFormat_Le32(bytes + offset + 12);
        // offset + 16 cannot pass size here, so the subtraction does not wrap; the message gives
        // the entry's zero-based index.
        if (length > size - offset - 16) return VekFormat_SetError(error, 22, "RXA entry %u is truncated", count);
        if (++count > NIMBRA_RXA_MAX_ENTRIES) return VekFormat_SetError(error, 23, "RXA has too many entries");
        offset += 16 + (size_t)length;
    }

    // size is at least 16, so count is at least 1 and a null result means failure.
    auto* entries = (NimbraRxaEntry*)calloc(count, sizeof(NimbraRxaEntry));
    if (!entries) return VekFormat_SetError(error, 24, "RXA allocation failed");
    size_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* header = bytes + offset;
        NimbraRxaEntry& e = entries[i];
        e.type = VekFormat_Be32(header);
        memcpy(e.name, header + 4, 8);
        e.name[8] = '\0';
        e.size = VekFormat_Le32(header + 12);
        e.payload = header + 16;
        offset += 16 + (size_t)e.size;
    }
    out_list->entries = entries;
    out_list->count = count;
    return true;
}

const NimbraRxaEntry* NimbraRxa_Find(const NimbraRxaList* list, uint32_t type)
{
    if (!list || !list->entries) return nullptr;
    const NimbraRxaEntry* found = nullptr;
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->entries[i].type != type) continue;
        if (found) return nullptr;
        found = &list->entries[i];
    }
    return found;
}

void NimbraRxa_Free(NimbraRxaList* list)
{
    if (!list) return;
    free(list->entries);
    *list = NimbraRxaList{};
}

bool VekPanel_Parse(const uint8_t* bytes, size_t size, VekPanel* out_panel, VekFormatError* error)
{
    if (out_panel) *out_panel = VekPanel{};
    NimbraRxaList list{};
    if (!NimbraRxa_Parse(bytes, size, out_panel ? &list : nullptr, error)) return false;
    out_panel->entries = list.entries;
    out_panel->count = list.count;
    return true;
}

const NimbraRxaEntry* VekPanel_Find(const VekPanel* panel, uint32_t type)
{
    if (!panel) return nullptr;
    // A borrowed view that must not be freed: the entry returned lies in the panel's own array and
    // lives until VekPanel_Free.
    NimbraRxaList list{panel->entries, panel->count};
    return NimbraRxa_Find(&list, type);
}

void VekPanel_Free(VekPanel* panel)
{
    if (!panel) return;
    free(panel->entries);
    *panel = VekPanel{};
}
