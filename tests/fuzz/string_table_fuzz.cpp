// Resolves arbitrary bytes as the strings file the flight loads, then reads every cell
// it made: a cell must never reach past the bytes the file supplied.
#include "services/vek_string_table.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static char* buffer = VekStringTable_Allocate();
    if (!buffer) return 0;
    size_t length = size < VEK_STRING_TABLE_BYTES ? size : VEK_STRING_TABLE_BYTES;
    if (length) memcpy(buffer, data, length);
    // Whatever follows the file in the buffer is not the file's: fill it with bytes
    // that would hide a missing terminator if the check looked there.
    memset(buffer + length, 0, VEK_STRING_TABLE_BYTES - length);
    char reason[256];
    char** index = VekStringTable_ResolveBytes(size, reason, sizeof(reason));
    int32_t count = VekStringTable_Count();
    if (!index && count != 0) abort();
    for (int32_t i = 0; i < count; ++i) {
        const char* cell = VekStringTable_Cell(i);
        if (cell < buffer || cell >= buffer + length) abort();
        size_t n = strlen(cell);
        if (cell + n >= buffer + length) abort();
    }
    return 0;
}
