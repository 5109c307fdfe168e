// RXA resource containers: one file holding many typed, named resources behind an
// index. Open containers form a list, newest first; a resource is found by its type
// code and name in the newest container that holds it, then either loaded whole into
// a memory handle or opened as a positioned stream and read field by field.
#pragma once

#include "ravik/xmem.h"

#include <cstdint>

// One index entry, decoded: the type as a code with the first character in the most
// significant byte, the name zero-padded (unterminated when 8 long), the data length.
struct RavikResEntry {
    uint32_t type;
    char name[8];
    int32_t length;
};
static_assert(sizeof(RavikResEntry) == 16, "RavikResEntry layout");

// One open container (a system pointer).
struct RavikResFile {
    RavikResFile* next;  // next older open container
    char path[56];       // at most 55 characters
    void* open_file;     // the file of a positioned resource read, or null
    RavikHandle index;   // count RavikResEntry records
    uint32_t count;
    // Bytes of the positioned resource not read yet: reads never run past the resource.
    int64_t open_remaining;
};

enum { RAVIK_RES_PATH_MAX = 55 };

// "RMAP", the container's own type.
constexpr uint32_t RAVIK_RES_RMAP = ((uint32_t)'R' << 24) | ((uint32_t)'M' << 16) | ((uint32_t)'A' << 8) | 'P';

void xres_Create_Resource_Module(void);
// Closes every open container.
void xres_Destroy_Resource_Module(void);
// Reads the container's index (file area 0) and puts it first in the list. Null, with
// a logged reason, for a file that is not a container, has an empty index, is cut
// short, or whose entries do not fit inside it; and for a path over 55 characters.
RavikResFile* xres_Open_Resource(const char* path);
// Unlinks and frees the record; one not in the list is left alone.
void xres_Close_Resource(RavikResFile* record);
// The newest open container (older ones follow through next), or null.
RavikResFile* xres_First_Resource_File(void);
// The newest open container holding the resource, or null.
RavikResFile* xres_Find_File_With_Resource(uint32_t type, const char* name);
bool xres_Is_File_In_Resource(RavikResFile* record, uint32_t type, const char* name);
// Data offset and length of the first matching entry; false with both 0.
bool xres_Get_Resource_Offset(RavikResFile* record, uint32_t type, const char* name, int32_t* offset,
                              int32_t* length);
// Opens the container anew, reads length bytes at offset into a new handle; 0 on any
// failure.
RavikHandle xres_Load_Resource_Data(RavikResFile* record, int32_t offset, int32_t length, uint32_t flags);
// Opens the newest container holding the resource, positioned at its data; the caller
// reads with the calls below and closes with xres_Close_Resource_Data.
RavikResFile* xres_Open_Resource_Data(uint32_t type, const char* name);
void xres_Close_Resource_Data(RavikResFile* record);
// The next field of the open resource (little-endian); 0 without an open file or when
// the field would run past the resource.
uint8_t xres_Read_Resource_Byte(RavikResFile* record);
uint16_t xres_Read_Resource_Word(RavikResFile* record);
uint32_t xres_Read_Resource_Long(RavikResFile* record);
// True when all n bytes were read; nothing is read past the resource.
bool xres_Read_Resource_Buffer_Data(RavikResFile* record, void* buffer, int32_t n);
// n bytes of the open resource in a new handle; 0 for n <= 0 or a short read.
RavikHandle xres_Read_Resource_Data(RavikResFile* record, int32_t n, uint32_t flags);
// The same two reads on a plain host file.
RavikHandle xres_Resource_Data_To_Handle(void* file, int32_t n, uint32_t flags);
bool xres_Resource_Data_To_Buffer(void* file, void* buffer, int32_t n);
// Type equal and the name matching over 8 bytes, case-sensitive: where the wanted
// name ends the entry's byte must be 0; eight equal bytes match whatever follows.
bool xres_Resource_Compare(const RavikResEntry* entry, uint32_t type, const char* name);
// Four characters and a terminator.
void xres_Res_Type_To_String(uint32_t type, char* out);
void xres_Res_String_To_Type(uint32_t* out, const char* text);
RavikResFile* xres_Alloc_Res_File(void);
void xres_Free_Res_File(RavikResFile* record);
