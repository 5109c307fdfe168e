/*
 * Builds sorted listings of one host directory and keeps the current directory and file name in
 * globals. A listing must be initialised first, which allocates its entry block. Reading it then
 * filters each entry the host yields, copies the name in capitals and inserts it at its place, so
 * no separate sort runs. Changing the directory stores the new path and reads the listing again.
 * The getters return the global buffers themselves, so a returned string changes when the global
 * does.
 */
#include "ravik/xfiledir.h"

#include "ravik/xcursor.h"
#include "ravik/ravik_host.h"
#include "ravik/xtimer.h"

#include <cstdio>
#include <cstring>

int file_root_gbl = RAVIK_FILE_AREA_LISTINGS;
char file_dir_gbl[64];
char file_name_gbl[16];
char file_path_gbl[80];
char def_dir_gbl[64];
int file_drive_gbl = 0;

namespace {

enum { kFilterMax = 33, kNameMax = 32, kDirMax = 63, kFileNameMax = 13 };

char upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

void copy_upper(char* dst, const char* src, size_t max)
{
    // The destination needs max + 1 bytes, because the terminator is written after at most max
    // characters.
    size_t i = 0;
    for (; i < max && src[i] != '\0'; ++i) {
        dst[i] = upper(src[i]);
    }
    dst[i] = '\0';
}

// Which filter segment accepts the extension: 0 none, 1 an equal extension, 2 a
// wildcard segment.
int filter_accepts(const char* filter, const char* name)
{
    const char* dot = std::strrchr(name, '.');
    char extension[kFilterMax + 1];
    // The dot stays part of the extension, and the wanted text below starts with a dot too. Both
    // are cut to the dot and 32 characters, so overlong endings compare alike.
    copy_upper(extension, dot ? dot : "", kFilterMax);

    const char* p = filter;
    // With the filter ".SAV.GAM" and the name game.gam, the first segment gives .SAV and fails,
    // the second gives .GAM and returns 1. Segments are tried from left to right, so an equal
    // extension ahead of a "*" segment still returns 1.
    while (*p != '\0') {
        while (*p == '.') ++p;
        if (*p == '\0') break;
        const char* end = p;
        while (*end != '\0' && *end != '.') ++end;
        if (*p == '*') {
            return 2;
        }
        char wanted[kFilterMax + 2];
        size_t length = (size_t)(end - p);
        if (length > kFilterMax - 1) length = kFilterMax - 1;
        wanted[0] = '.';
        for (size_t i = 0; i < length; ++i) wanted[i + 1] = upper(p[i]);
        wanted[length + 1] = '\0';
        if (std::strcmp(wanted, extension) == 0) {
            return 1;
        }
        p = end;
    }
    return 0;
}

} // namespace

void xfiledir_Create_Directory_Module(void)
{
    file_root_gbl = RAVIK_FILE_AREA_LISTINGS;
    file_dir_gbl[0] = '\0';
    def_dir_gbl[0] = '\0';
    file_drive_gbl = 0;
}

void xfiledir_Destroy_Directory_Module(void) {}

void xfiledir_Init_Directory(RavikDirectory* directory, const char* filter, int16_t include_dirs)
{
    if (directory == nullptr) {
        return;
    }
    // Clears the entries handle as well, so a listing in use must be freed before it is
    // initialised again.
    std::memset(directory, 0, sizeof(*directory));
    directory->entries =
        xmemhdl_Alloc_Clear_Handle((uint32_t)(RAVIK_DIR_MAX_ENTRIES * sizeof(RavikDirFile)), 0);
    directory->include_dirs = include_dirs;
    directory->name_length = 12;
    const char* f = filter ? filter : "";
    // Counts the dots of the whole filter, before the copy below cuts it to 33 characters.
    for (const char* p = f; *p != '\0'; ++p) {
        if (*p == '.') ++directory->dots;
    }
    copy_upper(directory->filter, f, kFilterMax);
}

void xfiledir_Set_Name_Length(RavikDirectory* directory, uint8_t n)
{
    if (directory != nullptr) {
        directory->name_length = n > kNameMax ? (uint8_t)kNameMax : n;
    }
}

void xfiledir_Free_Directory(RavikDirectory* directory)
{
    if (directory != nullptr) {
        xmemhdl_Free_Handle(directory->entries);
        directory->entries = 0;
        directory->count = 0;
    }
}

void xfiledir_Add_File_To_Directory(RavikDirectory* directory, RavikDirFile* entries, const RavikDirFile* entry)
{
    if (directory == nullptr || entries == nullptr || entry == nullptr ||
        directory->count >= RAVIK_DIR_MAX_ENTRIES) {
        return;
    }
    // Finds the first entry that must come after the new one. Adding file C to directory A, file
    // B, file D stops at D, so one record moves up. The new entry must not lie inside the block,
    // since the move happens before the copy.
    int at = 0;
    for (; at < directory->count; ++at) {
        const RavikDirFile& e = entries[at];
        if (e.is_dir < entry->is_dir || (e.is_dir == entry->is_dir && std::strcmp(e.name, entry->name) >= 0)) {
            break;
        }
    }
    std::memmove(&entries[at + 1], &entries[at], (size_t)(directory->count - at) * sizeof(RavikDirFile));
    entries[at] = *entry;
    ++directory->count;
}

void xfiledir_Read_Directory(RavikDirectory* directory)
{
    if (directory == nullptr) {
        return;
    }
    auto* entries = static_cast<RavikDirFile*>(xmemhdl_Lock_Handle(directory->entries));
    // The insertion relies on room for the full 384 records, so a smaller block is not filled.
    if (entries == nullptr ||
        xmemhdl_Get_Handle_Size(directory->entries) < RAVIK_DIR_MAX_ENTRIES * sizeof(RavikDirFile)) {
        return;
    }
    // Emptied before the host is asked, so a directory that cannot be opened leaves an empty
    // listing.
    directory->count = 0;
    xcursor_Set_Cursor(1);
    void* dir = ravik_host_dir_open(file_root_gbl, file_dir_gbl);
    if (dir == nullptr) {
        xcursor_Set_Cursor(0);
        return;
    }
    // Clamped again because the field can be set directly, and an entry's name holds 32 characters
    // and a terminator.
    uint8_t name_length = directory->name_length > kNameMax ? (uint8_t)kNameMax : directory->name_length;
    RavikDirEntry found;
    std::memset(&found, 0, sizeof(found));
    while (ravik_host_dir_next(dir, &found)) {
        found.name[sizeof(found.name) - 1] = '\0';
        xtimer_Often();
        RavikDirFile entry;
        std::memset(&entry, 0, sizeof(entry));
        char name[sizeof(found.name)];
        std::memcpy(name, found.name, sizeof(name));
        if (found.is_dir) {
            if (!directory->include_dirs || name[0] == '.') {
                continue;
            }
            entry.is_dir = 1;
        } else {
            if (directory->filter[0] == '\0') {
                continue;
            }
            int accepted = filter_accepts(directory->filter, name);
            if (accepted == 0) {
                continue;
            }
            // A wildcard match, or a filter with several dots, keeps the extension in the listed
            // name.
            if (accepted == 1 && directory->dots == 1) {
                char* dot = std::strchr(name, '.');
                if (dot != nullptr) *dot = '\0';
            }
            // Rounds up to whole KiB: 1 byte gives 1, 1024 give 1, 1025 give 2.
            int64_t size = found.size < 0 ? 0 : found.size;
            entry.size_kb = (uint16_t)((size + 1023) / 1024);
        }
        copy_upper(entry.name, name, name_length);
        xfiledir_Add_File_To_Directory(directory, entries, &entry);
    }
    ravik_host_dir_close(dir);
    xcursor_Set_Cursor(0);
}

void xfiledir_Change_Current_Dir(RavikDirectory* directory, const char* path)
{
    // The limit of 63 characters leaves room for the terminator in the 64-byte global. A refused
    // path leaves the directory and the listing as they were.
    if (path == nullptr || std::strlen(path) > kDirMax || !ravik_host_path_is_dir(file_root_gbl, path)) {
        return;
    }
    std::memcpy(file_dir_gbl, path, std::strlen(path) + 1);
    xfiledir_Read_Directory(directory);
}

void xfiledir_Change_Current_Drive(RavikDirectory* directory) { xfiledir_Read_Directory(directory); }

void xfiledir_Change_System_Drive(void) {}

int xfiledir_Get_Current_Drive(void) { return file_drive_gbl; }

const char* xfiledir_Get_Current_Dir(void) { return file_dir_gbl; }

const char* xfiledir_Set_Current_File(const char* name)
{
    // Clearing all 16 bytes first guarantees a terminator after the 13 copied. The argument must
    // not be the global itself, as its text would be gone before the copy.
    std::memset(file_name_gbl, 0, sizeof(file_name_gbl));
    if (name != nullptr) {
        std::strncpy(file_name_gbl, name, kFileNameMax);
    }
    return file_name_gbl;
}

const char* xfiledir_Get_Current_File(void) { return file_name_gbl; }

const char* xfiledir_Get_Current_Path(void)
{
    size_t n = std::strlen(file_dir_gbl);
    bool separator = n > 0 && file_dir_gbl[n - 1] != '/' && file_dir_gbl[n - 1] != '\\';
    // A directory of 63 characters, the separator, 13 name characters and the terminator need 78
    // of the 80 bytes. The buffer is shared, so the next call overwrites the result.
    std::snprintf(file_path_gbl, sizeof(file_path_gbl), "%s%s%s", file_dir_gbl, separator ? "/" : "",
                  file_name_gbl);
    return file_path_gbl;
}
