/*
 * Finds typed, named resources in container files and reads their data. Opening a container checks
 * its header and whole index, decodes the index into a handle and links the record at the head of
 * a list that lookups walk. The index holds lengths but no offsets, so a data position is found by
 * adding up the entries before it. Data is then either loaded whole through a freshly opened file,
 * or read piecemeal from a file kept in the record with a count of bytes left. A record has one
 * such stream, so opening another resource in the same container ends the first.
 */
#include "ravik/xres.h"

#include "ravik/ravik_host.h"
#include "ravik/xfile.h"

#include <cstring>

namespace {

RavikResFile* s_first_res_file = nullptr;

// Type codes put the first byte highest, unlike the little-endian numbers beside them: the bytes
// of "RMAP" give 0x524D4150.
uint32_t type_from_bytes(const uint8_t* b)
{
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | (uint32_t)b[3];
}

int32_t le32(const uint8_t* b)
{
    return (int32_t)((uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24));
}

void refuse(const char* path, const char* reason)
{
    ravik_host_log(3, "RXA %s: %s\n", path, reason);
}

// Size of an open file, or -1.
int64_t file_size(void* file)
{
    // The file must be back at its start on return, because xres_Open_Resource reads the header
    // next without seeking.
    if (xfile_Seek_File(file, 0, 2) != 0) {
        return -1;
    }
    int32_t size = xfile_Tell_File(file);
    if (xfile_Seek_File(file, 0, 0) != 0) {
        return -1;
    }
    return size;
}

// Compares addresses only and does not read through the record passed in.
bool in_list(const RavikResFile* record)
{
    for (const RavikResFile* r = s_first_res_file; r != nullptr; r = r->next) {
        if (r == record) {
            return true;
        }
    }
    return false;
}

void close_open_file(RavikResFile* record)
{
    if (record->open_file != nullptr) {
        xfile_Close_File(record->open_file);
        record->open_file = nullptr;
    }
    record->open_remaining = 0;
}

// Reads n bytes of the positioned resource, never past its end.
bool read_open(RavikResFile* record, void* buffer, int32_t n)
{
    // A refused request consumes nothing: with 3 bytes left a 4-byte read fails, and a 2-byte read
    // can still follow.
    if (record == nullptr || record->open_file == nullptr || buffer == nullptr || n < 0 ||
        n > record->open_remaining) {
        return false;
    }
    if (!xfile_Read_Data_From_File(record->open_file, buffer, n)) {
        // The file position is unknown after a failed read, so the count drops to 0 and later
        // reads fail instead of returning misplaced bytes.
        record->open_remaining = 0;
        return false;
    }
    record->open_remaining -= n;
    return true;
}

} // namespace

// Forgets the list without freeing its records, so it belongs before the first open.
void xres_Create_Resource_Module(void) { s_first_res_file = nullptr; }

void xres_Destroy_Resource_Module(void)
{
    // Each close unlinks the head, which is what ends the loop.
    while (s_first_res_file != nullptr) {
        xres_Close_Resource(s_first_res_file);
    }
}

RavikResFile* xres_Alloc_Res_File(void)
{
    // Cleared memory leaves the links, file and index at zero, so a record can be freed at any
    // stage of opening.
    return static_cast<RavikResFile*>(xmemptr_Alloc_Clear_System_Pointer(sizeof(RavikResFile)));
}

// Does not unlink: a record in the list must go through xres_Close_Resource, or the list would
// keep pointing at freed memory.
void xres_Free_Res_File(RavikResFile* record)
{
    if (record == nullptr) {
        return;
    }
    close_open_file(record);
    xmemhdl_Free_Handle(record->index);
    xmemptr_Free_System_Pointer(record);
}

RavikResFile* xres_Open_Resource(const char* path)
{
    if (path == nullptr) {
        return nullptr;
    }
    if (std::strlen(path) > RAVIK_RES_PATH_MAX) {
        refuse(path, "path longer than 55 characters");
        return nullptr;
    }
    RavikResFile* record = xres_Alloc_Res_File();
    if (record == nullptr) {
        return nullptr;
    }
    std::memcpy(record->path, path, std::strlen(path) + 1);
    void* file = xfile_Open_File(RAVIK_FILE_AREA_RESOURCES, path, "rb");
    if (file == nullptr) {
        xres_Free_Res_File(record);
        return nullptr;
    }
    const char* failure = nullptr;
    int64_t size = file_size(file);
    // The type sits in bytes 0..3 and the index size in bytes 12..15. The checks below run in
    // order, so the size is decoded only once the header has been read and its type matched.
    uint8_t header[16];
    int32_t index_size = 0;
    if (size < 0) {
        failure = "size unknown";
    } else if (size < 16 || !xfile_Read_Data_From_File(file, header, 16)) {
        failure = "truncated header";
    } else if (type_from_bytes(header) != RAVIK_RES_RMAP) {
        failure = "not an RXA container";
    } else if ((index_size = le32(header + 12)) <= 0) {
        failure = "empty index";
    } else if (index_size % 16 != 0) {
        failure = "index size is not a whole number of entries";
    } else if ((int64_t)index_size > size - 16) {
        failure = "truncated index";
    }
    uint8_t* raw = nullptr;
    RavikHandle raw_handle = 0;
    if (failure == nullptr) {
        raw_handle = xmemhdl_Create_Handle((uint32_t)index_size);
        raw = static_cast<uint8_t*>(xmemhdl_Lock_Handle(raw_handle));
        if (raw == nullptr) {
            failure = "out of memory for the index";
        } else if (!xfile_Read_Data_From_File(file, raw, index_size)) {
            failure = "truncated index";
        }
    }
    // The index is in memory by now; later data reads open the container again by its stored path.
    xfile_Close_File(file);

    uint32_t count = (uint32_t)index_size / 16;
    if (failure == nullptr) {
        // Decode in place (the raw and the decoded entry are both 16 bytes) and check
        // that every resource lies inside the file, behind its own header.
        int64_t offset = 16 * ((int64_t)count + 2);
        // The starting offset covers the container header, the index and the first resource's own
        // 16-byte header. With 3 entries it is 80, and a first length of 100 puts the second
        // resource's data at 80 + 100 + 16 = 196.
        for (uint32_t i = 0; i < count && failure == nullptr; ++i) {
            const uint8_t* b = raw + 16 * i;
            RavikResEntry entry;
            entry.type = type_from_bytes(b);
            std::memcpy(entry.name, b + 4, 8);
            entry.length = le32(b + 12);
            // A negative length would move the running offset backwards and defeat the bounds
            // check that follows. Zero is accepted.
            if (entry.length < 0) {
                failure = "resource with a negative length";
            } else if (offset + entry.length > size) {
                failure = "resource runs past the end of the file";
            } else {
                std::memcpy(raw + 16 * i, &entry, sizeof(entry));
                offset += 16 + (int64_t)entry.length;
            }
        }
    }
    if (failure != nullptr) {
        refuse(path, failure);
        xmemhdl_Free_Handle(raw_handle);
        xres_Free_Res_File(record);
        return nullptr;
    }
    // The record owns the index handle from here on. It is linked only after every check has
    // passed, so lookups do not meet a half-built container.
    record->index = raw_handle;
    record->count = count;
    record->next = s_first_res_file;
    s_first_res_file = record;
    return record;
}

void xres_Close_Resource(RavikResFile* record)
{
    if (record == nullptr || !in_list(record)) {
        return;
    }
    // Following the address of each link lets the head be removed like any other record. The walk
    // has no null test and relies on in_list having found the record.
    RavikResFile** link = &s_first_res_file;
    while (*link != record) {
        link = &(*link)->next;
    }
    *link = record->next;
    xres_Free_Res_File(record);
}

bool xres_Resource_Compare(const RavikResEntry* entry, uint32_t type, const char* name)
{
    if (entry == nullptr || name == nullptr || entry->type != type) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        // The wanted name is tested for its end before anything else, so a short name is not read
        // past its terminator.
        if (name[i] == '\0') {
            return entry->name[i] == '\0';
        }
        if (entry->name[i] != name[i]) {
            return false;
        }
    }
    return true;
}

bool xres_Is_File_In_Resource(RavikResFile* record, uint32_t type, const char* name)
{
    int32_t offset, length;
    return xres_Get_Resource_Offset(record, type, name, &offset, &length);
}

RavikResFile* xres_First_Resource_File(void) { return s_first_res_file; }

RavikResFile* xres_Find_File_With_Resource(uint32_t type, const char* name)
{
    for (RavikResFile* r = s_first_res_file; r != nullptr; r = r->next) {
        if (xres_Is_File_In_Resource(r, type, name)) {
            return r;
        }
    }
    return nullptr;
}

bool xres_Get_Resource_Offset(RavikResFile* record, uint32_t type, const char* name, int32_t* offset,
                              int32_t* length)
{
    // Results are gathered here and stored at the end, so a failed lookup gives zeros, and either
    // output pointer may be null.
    int32_t found_offset = 0, found_length = 0;
    bool found = false;
    const auto* entries = record ? static_cast<const RavikResEntry*>(xmemhdl_Lock_Handle(record->index)) : nullptr;
    // An index handle smaller than count entries is treated as holding nothing, which keeps the
    // loop inside its memory.
    if (entries != nullptr && xmemhdl_Get_Handle_Size(record->index) >= record->count * sizeof(RavikResEntry)) {
        // Every offset fits: the whole index was checked against the file at open.
        int64_t at = 16 * ((int64_t)record->count + 2);
        for (uint32_t i = 0; i < record->count; ++i) {
            if (xres_Resource_Compare(&entries[i], type, name)) {
                found_offset = (int32_t)at;
                found_length = entries[i].length;
                found = true;
                break;
            }
            at += 16 + (int64_t)entries[i].length;
        }
    }
    if (offset) *offset = found_offset;
    if (length) *length = found_length;
    return found;
}

// Reads from the file's current position. The caller gets a handle with all n bytes, which it then
// owns, or 0.
RavikHandle xres_Resource_Data_To_Handle(void* file, int32_t n, uint32_t flags)
{
    if (file == nullptr || n <= 0) {
        return 0;
    }
    RavikHandle h = xmemhdl_Alloc_Handle((uint32_t)n, flags);
    void* data = xmemhdl_Lock_Handle(h);
    if (data == nullptr) {
        return 0;
    }
    if (!xfile_Read_Data_From_File(file, data, n)) {
        xmemhdl_Free_Handle(h);
        return 0;
    }
    return h;
}

// Here n is passed on unchecked, and the buffer must have room for it.
bool xres_Resource_Data_To_Buffer(void* file, void* buffer, int32_t n)
{
    return file != nullptr && buffer != nullptr && xfile_Read_Data_From_File(file, buffer, n);
}

RavikHandle xres_Load_Resource_Data(RavikResFile* record, int32_t offset, int32_t length, uint32_t flags)
{
    if (record == nullptr || length <= 0 || offset < 0) {
        return 0;
    }
    // Using a separate file leaves a positioned read on the same record where it was.
    void* file = xfile_Open_File(RAVIK_FILE_AREA_RESOURCES, record->path, "rb");
    if (file == nullptr) {
        return 0;
    }
    RavikHandle h = 0;
    if (xfile_Seek_File(file, offset, 0) == 0) {
        h = xres_Resource_Data_To_Handle(file, length, flags);
    }
    xfile_Close_File(file);
    return h;
}

RavikResFile* xres_Open_Resource_Data(uint32_t type, const char* name)
{
    RavikResFile* record = xres_Find_File_With_Resource(type, name);
    if (record == nullptr) {
        return nullptr;
    }
    // A positioned read left open by an earlier caller is closed, not leaked.
    close_open_file(record);
    void* file = xfile_Open_File(RAVIK_FILE_AREA_RESOURCES, record->path, "rb");
    if (file == nullptr) {
        return nullptr;
    }
    int32_t offset = 0, length = 0;
    // The search above matched this record with the same type and name, so this lookup finds the
    // same entry.
    xres_Get_Resource_Offset(record, type, name, &offset, &length);
    if (xfile_Seek_File(file, offset, 0) != 0) {
        xfile_Close_File(file);
        return nullptr;
    }
    // The record is touched only after the seek succeeded; on the failures above it is left with
    // no open stream.
    record->open_file = file;
    record->open_remaining = length;
    return record;
}

void xres_Close_Resource_Data(RavikResFile* record)
{
    if (record != nullptr) {
        close_open_file(record);
    }
}

// A returned 0 may be data or a failure, here and in the two reads below;
// xres_Read_Resource_Buffer_Data tells them apart.
uint8_t xres_Read_Resource_Byte(RavikResFile* record)
{
    uint8_t b = 0;
    return read_open(record, &b, 1) ? b : 0;
}

uint16_t xres_Read_Resource_Word(RavikResFile* record)
{
    uint8_t b[2];
    // The low byte comes first: 0x34 then 0x12 gives 0x1234.
    return read_open(record, b, 2) ? (uint16_t)(b[0] | (b[1] << 8)) : 0;
}

uint32_t xres_Read_Resource_Long(RavikResFile* record)
{
    uint8_t b[4];
    return read_open(record, b, 4) ? (uint32_t)le32(b) : 0;
}

bool xres_Read_Resource_Buffer_Data(RavikResFile* record, void* buffer, int32_t n)
{
    return read_open(record, buffer, n);
}

RavikHandle xres_Read_Resource_Data(RavikResFile* record, int32_t n, uint32_t flags)
{
    // Checking against the bytes left before allocating means an oversized request creates no
    // handle and leaves the stream in place.
    if (record == nullptr || record->open_file == nullptr || n <= 0 || n > record->open_remaining) {
        return 0;
    }
    RavikHandle h = xmemhdl_Alloc_Handle((uint32_t)n, flags);
    void* data = xmemhdl_Lock_Handle(h);
    if (data == nullptr) {
        return 0;
    }
    if (!read_open(record, data, n)) {
        xmemhdl_Free_Handle(h);
        return 0;
    }
    return h;
}

// The output needs room for 5 bytes.
void xres_Res_Type_To_String(uint32_t type, char* out)
{
    out[0] = (char)(type >> 24);
    out[1] = (char)(type >> 16);
    out[2] = (char)(type >> 8);
    out[3] = (char)type;
    out[4] = '\0';
}

void xres_Res_String_To_Type(uint32_t* out, const char* text)
{
    uint32_t code = 0;
    // Null text gives 0. Text shorter than four characters is padded with zero bytes and not read
    // past its end: "AB" gives 0x41420000.
    bool ended = text == nullptr;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = 0;
        if (!ended) {
            c = (uint8_t)text[i];
            ended = c == 0;
        }
        code = (code << 8) | c;
    }
    *out = code;
}
