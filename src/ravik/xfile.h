// The library's file layer on the host's file slots: a lookup that tolerates the
// letter case of old file names, little-endian field readers and writers for files
// and memory buffers, and byte-order swaps.
#pragma once

#include <cstdint>

extern int file_count_gbl;  // host files the library holds open

// Opens a file of a file area. Backslashes become slashes; the path is tried as given,
// then upper-cased, then lower-cased. Null when all three fail, and for a path longer
// than 255 characters (refused rather than cut, which could name another file).
void* xfile_Open_File(int area, const char* path, const char* mode);
// 0 for a null file; otherwise the host's close result.
int32_t xfile_Close_File(void* file);
int32_t xfile_Seek_File(void* file, int32_t offset, int16_t origin);
int32_t xfile_Tell_File(void* file);

// True when exactly the field's bytes were transferred (little-endian in the file).
bool xfile_Read_Byte_From_File(void* file, uint8_t* value);
bool xfile_Read_Word_From_File(void* file, uint16_t* value);
bool xfile_Read_Long_From_File(void* file, uint32_t* value);
bool xfile_Read_Data_From_File(void* file, void* buffer, int32_t n);
bool xfile_Write_Byte_To_File(void* file, uint8_t value);
bool xfile_Write_Word_To_File(void* file, uint16_t value);
bool xfile_Write_Long_To_File(void* file, uint32_t value);
bool xfile_Write_Data_To_File(void* file, const void* buffer, int32_t n);

// Buffer fields at a position (no alignment needed); the position advances past them.
uint8_t xfile_Read_Byte_From_Buffer(const uint8_t* buffer, int32_t* position);
uint16_t xfile_Read_Word_From_Buffer(const uint8_t* buffer, int32_t* position);
uint32_t xfile_Read_Long_From_Buffer(const uint8_t* buffer, int32_t* position);
void xfile_Read_Data_From_Buffer(const uint8_t* buffer, void* destination, int32_t* position, int32_t n);
// The writers return the position before the write.
int32_t xfile_Write_Byte_To_Buffer(uint8_t* buffer, int32_t* position, uint8_t value);
int32_t xfile_Write_Word_To_Buffer(uint8_t* buffer, int32_t* position, uint16_t value);
int32_t xfile_Write_Long_To_Buffer(uint8_t* buffer, int32_t* position, uint32_t value);
void xfile_Write_Data_To_Buffer(uint8_t* buffer, const void* source, int32_t* position, int32_t n);

// The two low bytes exchanged, the upper half kept.
uint32_t xfile_Swap_Word(uint32_t value);
// The four bytes reversed.
uint32_t xfile_Swap_DWord(uint32_t value);
