/*
 * Holds one 16000-byte buffer of text and an array of pointers into it. VekStringTable_Load fills
 * the buffer from a file and resolves it; otherwise the caller fills the buffer from
 * VekStringTable_Allocate and calls a resolve function itself. VekStringTable_ResolveBytes checks
 * the offsets and strings before it publishes a cell count, the only bound VekStringTable_Cell
 * tests. A failed load or resolve leaves that count at 0.
 */
#include "services/vek_string_table.h"

#include "platform/nimbra_log.h"
#include "services/vek_storage.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// index points into data, so freeing or refilling the buffer must go with a count of 0 until the
// next resolve. index_capacity can exceed count.
struct StringTable {
    char* data;
    char** index;
    size_t index_capacity;
    int32_t count;
};

StringTable s_table;
VekStringTableHooks s_hooks;

uint32_t read_u32_le(const char* p)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
    // Assembled byte by byte, so neither the host's byte order nor the pointer's alignment
    // matters: bytes 0x10 0x27 0 0 give 10000.
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

void set_reason(char* reason, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void set_reason(char* reason, size_t size, const char* format, ...)
{
    if (!reason || size == 0) return;
    va_list args;
    va_start(args, format);
    vsnprintf(reason, size, format, args);
    va_end(args);
}

} // namespace

void VekStringTable_InstallHooks(const VekStringTableHooks* hooks) { s_hooks = hooks ? *hooks : VekStringTableHooks{}; }

char* VekStringTable_Allocate(void)
{
    // The new buffer is obtained before the old one is freed, so a failed allocation leaves the
    // present table usable.
    char* data = static_cast<char*>(calloc(VEK_STRING_TABLE_BYTES, 1));
    if (!data) return nullptr;
    free(s_table.data);
    s_table.data = data;
    s_table.count = 0;
    return data;
}

char* VekStringTable_Data(void) { return s_table.data; }

char** VekStringTable_Resolve(void)
{
    char reason[256];
    char** index = VekStringTable_ResolveBytes(VEK_STRING_TABLE_BYTES, reason, sizeof(reason));
    // The text marks failure, not the pointer: an empty table is valid yet returns null when no
    // index was ever allocated.
    if (reason[0]) Nimbra_LogError("vek.files", "%s", reason);
    return index;
}

char** VekStringTable_ResolveBytes(size_t length, char* reason, size_t reason_size)
{
    set_reason(reason, reason_size, "%s", "");
    const char* data = s_table.data;
    if (!data) {
        s_table.count = 0;
        set_reason(reason, reason_size, "the string table has no buffer");
        return nullptr;
    }
    if (length > VEK_STRING_TABLE_BYTES) {
        s_table.count = 0;
        set_reason(reason, reason_size, "the string table holds %zu bytes, more than its %d-byte buffer", length,
                   (int)VEK_STRING_TABLE_BYTES);
        return nullptr;
    }
    // The offset run and its zero end must lie inside the bytes supplied.
    size_t count = 0;
    for (;;) {
        size_t at = count * 4;
        // An offset or the zero end needs four whole bytes: with length 10, those at 0 and 4 fit
        // and the one at 8 does not.
        if (at + 4 > length) {
            s_table.count = 0;
            set_reason(reason, reason_size, "the string table's offsets are not ended by a zero offset within %zu bytes",
                       length);
            return nullptr;
        }
        if (read_u32_le(data + at) == 0) break;
        ++count;
    }
    if (count == 0) {
        s_table.count = 0;
        return s_table.index;
    }
    // Strings follow the offset run; each must end with a NUL before the length.
    size_t strings_start = (count + 1) * 4;
    for (size_t i = 0; i < count; ++i) {
        uint32_t offset = read_u32_le(data + i * 4);
        if (offset < strings_start || offset >= length) {
            s_table.count = 0;
            set_reason(reason, reason_size, "string %zu of the string table has offset %u outside its strings (%zu..%zu)",
                       i, offset, strings_start, length);
            return nullptr;
        }
        // Nothing here requires offsets to differ or rise, so two cells may share a string.
        if (!memchr(data + offset, '\0', length - offset)) {
            s_table.count = 0;
            set_reason(reason, reason_size, "string %zu of the string table at offset %u is not terminated within %zu bytes",
                       i, offset, length);
            return nullptr;
        }
    }
    // A smaller table reuses the index. The count is cleared before malloc so that
    // VekStringTable_Cell does not follow the missing index, even from within the hook.
    if (s_table.index_capacity < count) {
        free(s_table.index);
        s_table.index = nullptr;
        s_table.index_capacity = 0;
        s_table.count = 0;
        char** index = static_cast<char**>(malloc(count * sizeof(char*)));
        if (!index) {
            if (s_hooks.out_of_memory) s_hooks.out_of_memory();
            set_reason(reason, reason_size, "not enough memory for the string index");
            return nullptr;
        }
        s_table.index = index;
        s_table.index_capacity = count;
    }
    for (size_t i = 0; i < count; ++i) s_table.index[i] = s_table.data + read_u32_le(data + i * 4);
    s_table.count = (int32_t)count;
    return s_table.index;
}

bool VekStringTable_Load(int32_t storage_class, const char* path, char* reason, size_t reason_size)
{
    set_reason(reason, reason_size, "%s", "");
    if (!s_table.data && !VekStringTable_Allocate()) {
        set_reason(reason, reason_size, "not enough memory for the string table");
        return false;
    }
    // The read below overwrites the bytes that existing cells point at, so they are withdrawn
    // first.
    s_table.count = 0;
    NimbraVfsFile* file = VekStorage_Open(storage_class, path, "rb");
    if (!file) {
        set_reason(reason, reason_size, "could not open %s", path ? path : "(none)");
        return false;
    }
    size_t length = VekStorage_Read(s_table.data, 1, VEK_STRING_TABLE_BYTES, file);
    // One byte more is tried only when the buffer is full: a file of exactly 16000 bytes passes,
    // one of 16001 is refused.
    bool larger = length == VEK_STRING_TABLE_BYTES && VekStorage_Getc(file) >= 0;
    VekStorage_Close(file);
    // Clears what a longer earlier file left behind the new bytes.
    memset(s_table.data + length, 0, VEK_STRING_TABLE_BYTES - length);
    if (larger) {
        set_reason(reason, reason_size, "%s is larger than the %d-byte string table", path,
                   (int)VEK_STRING_TABLE_BYTES);
        return false;
    }
    char detail[256];
    VekStringTable_ResolveBytes(length, detail, sizeof(detail));
    if (detail[0]) {
        set_reason(reason, reason_size, "%s: %s", path, detail);
        return false;
    }
    return true;
}

char** VekStringTable_Current(void) { return s_table.index; }

void VekStringTable_Clear(void)
{
    free(s_table.data);
    s_table.data = nullptr;
    // The index stays allocated for the next resolve to reuse.
    s_table.count = 0;
}

const char* VekStringTable_Cell(int32_t index)
{
    if (index < 0 || index >= s_table.count) return nullptr;
    return s_table.index[index];
}

int32_t VekStringTable_Count(void) { return s_table.count; }
