// Directory listings for the game's file dialogs: an extension filter, directories
// first, names sorted, in the host's listing area.
#pragma once

#include "ravik/xmem.h"

#include <cstdint>

enum { RAVIK_DIR_MAX_ENTRIES = 384 };

// One listed entry (an in-memory record of the entries block).
struct RavikDirFile {
    char name[33];     // upper-cased, cut to the listing's name length, terminated
    uint8_t is_dir;    // 1 directory, 0 file
    uint16_t size_kb;  // (size + 1023) / 1024, kept to 16 bits
};

// One listing, owned by its caller.
struct RavikDirectory {
    char filter[34];  // at most 33 characters, upper-cased
    RavikHandle entries;  // room for RAVIK_DIR_MAX_ENTRIES RavikDirFile records
    int16_t count;
    int16_t include_dirs;
    int16_t dots;        // number of dots in the filter
    uint8_t name_length; // default 12, at most 32
};

extern int file_root_gbl;       // file area of listings, 2
extern char file_dir_gbl[64];   // current directory; empty = the area's root
extern char file_name_gbl[16];  // current file name (13 characters at most)
extern char file_path_gbl[80];  // joined path
extern char def_dir_gbl[64];
extern int file_drive_gbl;      // current drive, 0

void xfiledir_Create_Directory_Module(void);
void xfiledir_Destroy_Directory_Module(void);
// Allocates the zeroed entries block; name length 12; the filter copied upper-cased.
void xfiledir_Init_Directory(RavikDirectory* directory, const char* filter, int16_t include_dirs);
void xfiledir_Set_Name_Length(RavikDirectory* directory, uint8_t n);
void xfiledir_Free_Directory(RavikDirectory* directory);
// Refills the listing from the current directory. A filter is read as "."-separated
// extensions; a segment starting with "*" accepts every file; with exactly one dot in
// the filter, accepted names lose their extension.
void xfiledir_Read_Directory(RavikDirectory* directory);
// Inserts in order: directories first, then by name (bytes); equal names go before.
// A full listing ignores the entry.
void xfiledir_Add_File_To_Directory(RavikDirectory* directory, RavikDirFile* entries, const RavikDirFile* entry);
// When the host calls the path a directory of the listing area: it becomes current
// and the listing is read again. Paths of more than 63 characters are refused.
void xfiledir_Change_Current_Dir(RavikDirectory* directory, const char* path);
void xfiledir_Change_Current_Drive(RavikDirectory* directory);
void xfiledir_Change_System_Drive(void);
int xfiledir_Get_Current_Drive(void);
const char* xfiledir_Get_Current_Dir(void);
// Stores at most 13 characters.
const char* xfiledir_Set_Current_File(const char* name);
const char* xfiledir_Get_Current_File(void);
// Directory, a "/" unless it is empty or ends in "\" or "/", then the file name.
const char* xfiledir_Get_Current_Path(void);
