// The runtime string table: the flight's text tables ("strings.dat") held as one
// buffer that begins with little-endian u32 offsets, measured from the buffer's start
// and ended by a zero offset, followed by the NUL-terminated strings they point at;
// and an index of string pointers (the cells) built from it. The flight allocates the
// buffer when it sets up its memory and clears it when it frees it. Main thread only.
//
// The file is outside input: every offset is checked against the bytes the file
// supplied before a cell is made, so a corrupt file gives a clear reason and no cells,
// never a read past the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

enum { VEK_STRING_TABLE_BYTES = 16000 };

// What the table asks of the flight, installed by the game at start-up. Called on the
// main thread only.
struct VekStringTableHooks {
    // The index of the cells cannot be allocated: the flight's fatal error 0, which
    // ends the program. Without hooks (or should it return) the resolve fails instead:
    // 0 cells, "not enough memory for the string index", null.
    void (*out_of_memory)(void);
};
// Installs a copy of the table; null removes it.
void VekStringTable_InstallHooks(const VekStringTableHooks* hooks);

// Allocates a zeroed 16000-byte buffer and makes it the table's data, freeing any
// earlier buffer and its cells; null when memory is exhausted.
char* VekStringTable_Allocate(void);
// The buffer, or null.
char* VekStringTable_Data(void);
// Resolves the buffer as a whole (see ResolveBytes); a corrupt table is logged under
// "vek.files". The index, or null.
char** VekStringTable_Resolve(void);
// Resolves the first `length` bytes of the buffer (the bytes the file supplied): counts
// the leading non-zero offsets up to the zero offset, checks that each points past the
// offset run, inside the length, at a string that ends with a NUL inside the length,
// then points cell i at the buffer's start plus offset i. An empty table (first offset
// 0) keeps 0 cells and the index as it is. A corrupt table leaves 0 cells, writes the
// reason and returns null. When the index has less room than the cells it is replaced
// by one of exactly that many entries; failing that is the flight's fatal error 0
// (the out_of_memory hook).
char** VekStringTable_ResolveBytes(size_t length, char* reason, size_t reason_size);
// Reads a whole strings file of a storage class into the buffer (allocated first when
// there is none) and resolves it. False with a reason when the file cannot be read, is
// larger than the buffer, or is corrupt.
bool VekStringTable_Load(int32_t storage_class, const char* path, char* reason, size_t reason_size);
// The index of the last resolve.
char** VekStringTable_Current(void);
// Frees the buffer; the table then has no cells.
void VekStringTable_Clear(void);
// String i, or null when i is negative or not below the count.
const char* VekStringTable_Cell(int32_t index);
int32_t VekStringTable_Count(void);
