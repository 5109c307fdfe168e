/*
 * Opens, reads and writes files through the host's file calls, and decodes little-endian fields
 * from files and from memory. The file fields pass through two counted transfer functions, which
 * report success only for a complete transfer. Multi-byte values are put together from single
 * bytes, so the machine's own byte order plays no part. The buffer functions instead use a
 * position that the caller owns and that each call moves on. One global counts opened files, so
 * each successful open needs one matching close.
 */
#include "ravik/xfile.h"

#include "ravik/ravik_host.h"

#include <cstring>

int file_count_gbl = 0;

namespace {

enum { kPathMax = 255 };

} // namespace

void* xfile_Open_File(int area, const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr) {
        return nullptr;
    }
    size_t length = std::strlen(path);
    if (length > kPathMax) {
        ravik_host_log(2, "file path of %u characters refused: %.40s...\n", (unsigned)length, path);
        return nullptr;
    }
    char name[kPathMax + 1];
    // Runs up to and including the terminator; 255 characters plus the terminator exactly fill the
    // 256-byte buffer.
    for (size_t i = 0; i <= length; ++i) {
        name[i] = path[i] == '\\' ? '/' : path[i];
    }
    void* file = ravik_host_file_open(area, name, mode);
    if (file == nullptr) {
        // Only ASCII letters change, in place. For example data\Film.Res is tried as
        // data/Film.Res, then DATA/FILM.RES, then data/film.res.
        for (size_t i = 0; i < length; ++i) {
            if (name[i] >= 'a' && name[i] <= 'z') name[i] = (char)(name[i] - 'a' + 'A');
        }
        file = ravik_host_file_open(area, name, mode);
    }
    if (file == nullptr) {
        for (size_t i = 0; i < length; ++i) {
            if (name[i] >= 'A' && name[i] <= 'Z') name[i] = (char)(name[i] - 'A' + 'a');
        }
        file = ravik_host_file_open(area, name, mode);
    }
    if (file != nullptr) {
        ++file_count_gbl;
    }
    return file;
}

int32_t xfile_Close_File(void* file)
{
    if (file == nullptr) {
        return 0;
    }
    // Counted down before the host is asked, so a close that the host reports as failed lowers the
    // count too.
    --file_count_gbl;
    return ravik_host_file_close(file);
}

int32_t xfile_Seek_File(void* file, int32_t offset, int16_t origin) { return ravik_host_file_seek(file, offset, origin); }

int32_t xfile_Tell_File(void* file) { return ravik_host_file_tell(file); }

bool xfile_Read_Data_From_File(void* file, void* buffer, int32_t n)
{
    if (n < 0 || buffer == nullptr) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    // With an element size of 1 the host's result is a byte count: asking for 4 bytes and getting
    // 3 returns false.
    return ravik_host_file_read(buffer, 1, (uint64_t)n, file) == (uint64_t)n;
}

bool xfile_Read_Byte_From_File(void* file, uint8_t* value)
{
    uint8_t b;
    if (!xfile_Read_Data_From_File(file, &b, 1)) {
        return false;
    }
    *value = b;
    return true;
}

bool xfile_Read_Word_From_File(void* file, uint16_t* value)
{
    // The caller's variable is written only after both bytes have arrived, so it keeps its old
    // content on failure. Bytes 34 12 give 0x1234.
    uint8_t b[2];
    if (!xfile_Read_Data_From_File(file, b, 2)) {
        return false;
    }
    *value = (uint16_t)(b[0] | (b[1] << 8));
    return true;
}

bool xfile_Read_Long_From_File(void* file, uint32_t* value)
{
    uint8_t b[4];
    if (!xfile_Read_Data_From_File(file, b, 4)) {
        return false;
    }
    *value = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    return true;
}

bool xfile_Write_Data_To_File(void* file, const void* buffer, int32_t n)
{
    if (n < 0 || buffer == nullptr) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    return ravik_host_file_write(buffer, 1, (uint64_t)n, file) == (uint64_t)n;
}

bool xfile_Write_Byte_To_File(void* file, uint8_t value) { return xfile_Write_Data_To_File(file, &value, 1); }

bool xfile_Write_Word_To_File(void* file, uint16_t value)
{
    uint8_t b[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
    return xfile_Write_Data_To_File(file, b, 2);
}

bool xfile_Write_Long_To_File(void* file, uint32_t value)
{
    uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
    return xfile_Write_Data_To_File(file, b, 4);
}

uint8_t xfile_Read_Byte_From_Buffer(const uint8_t* buffer, int32_t* position)
{
    // No buffer length is passed to these readers, so the caller must know that the whole field
    // lies inside the buffer.
    uint8_t v = buffer[*position];
    *position += 1;
    return v;
}

uint16_t xfile_Read_Word_From_Buffer(const uint8_t* buffer, int32_t* position)
{
    const uint8_t* p = buffer + *position;
    *position += 2;
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t xfile_Read_Long_From_Buffer(const uint8_t* buffer, int32_t* position)
{
    const uint8_t* p = buffer + *position;
    *position += 4;
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void xfile_Read_Data_From_Buffer(const uint8_t* buffer, void* destination, int32_t* position, int32_t n)
{
    // A count of zero or less copies nothing, but the position still moves by n.
    if (n > 0) {
        std::memcpy(destination, buffer + *position, (size_t)n);
    }
    *position += n;
}

int32_t xfile_Write_Byte_To_Buffer(uint8_t* buffer, int32_t* position, uint8_t value)
{
    int32_t old = *position;
    buffer[old] = value;
    *position += 1;
    return old;
}

int32_t xfile_Write_Word_To_Buffer(uint8_t* buffer, int32_t* position, uint16_t value)
{
    int32_t old = *position;
    buffer[old] = (uint8_t)value;
    buffer[old + 1] = (uint8_t)(value >> 8);
    *position += 2;
    return old;
}

int32_t xfile_Write_Long_To_Buffer(uint8_t* buffer, int32_t* position, uint32_t value)
{
    int32_t old = *position;
    // The low byte goes first: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) {
        buffer[old + i] = (uint8_t)(value >> (8 * i));
    }
    *position += 4;
    return old;
}

void xfile_Write_Data_To_Buffer(uint8_t* buffer, const void* source, int32_t* position, int32_t n)
{
    if (n > 0) {
        std::memcpy(buffer + *position, source, (size_t)n);
    }
    *position += n;
}

uint32_t xfile_Swap_Word(uint32_t value)
{
    // 0xAABBCCDD becomes 0xAABBDDCC.
    return (value & 0xFFFF0000u) | ((value & 0xFFu) << 8) | ((value >> 8) & 0xFFu);
}

uint32_t xfile_Swap_DWord(uint32_t value)
{
    // 0xAABBCCDD becomes 0xDDCCBBAA.
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}
