// Game storage: game code opens files by storage class, never by file-system root.
// Installation data (classes 0-2) is read-only; classes 3 and 4 are the user's
// storage roots 1 and 2 of the application's file system. Paths are relative to the
// class's root; the file system refuses ".." components and absolute paths. Unknown
// classes, missing installations and missing paths give none or -1 without a message;
// only writable opens of installation data are logged ("vek.files"). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraVfs;
struct NimbraVfsFile;

enum VekStorageClass : int32_t {
    VEK_STORAGE_FRONTEND = 0,     // the selected frontend edition's installation
    VEK_STORAGE_FLIGHT = 1,       // the selected flight edition's installation
    VEK_STORAGE_VEK98 = 2,        // the VEK98 installation
    VEK_STORAGE_USER = 3,         // user root 1
    VEK_STORAGE_USER_SECOND = 4,  // user root 2
};

enum { VEK_STORAGE_DIR_NAME_MAX = 255 };

struct VekStorageDirEntry {
    char name[VEK_STORAGE_DIR_NAME_MAX + 1];
    int32_t is_directory;  // 0 or 1
    int64_t size;          // 0 for folders
};

// A listing made by VekStorage_DirOpen: room for 16 entries at first, doubled when
// full, and a read position.
struct VekStorageDir {
    VekStorageDirEntry* entries;
    size_t count;
    size_t capacity;
    size_t position;
};

// Game storage's state as the runtime's start-up record begins (the runtime record
// extends this one).
struct VekStorageConfig {
    NimbraVfs* app_vfs;        // the application's file system (user roots 1 and 2)
    NimbraVfs* vek95_vfs;      // null when there is no VEK95 installation
    NimbraVfs* vek98_vfs;      // null when there is no VEK98 installation
    int32_t frontend_edition;  // 0 VEK95, 1 VEK98
    int32_t flight_edition;
};

// Copies the record; none clears the state.
void VekStorage_Init(const VekStorageConfig* config);
void VekStorage_Shutdown(void);
// Edition 0 has a VEK95 file system, edition 1 a VEK98 one; other editions false.
bool VekStorage_HasInstallation(int32_t edition);
// The flight data class follows `edition` when its installation is present.
bool VekStorage_SelectFlightVersion(int32_t edition);
// The host path of the folder or disc image a class reads ("" for an unknown class or
// a missing installation): what messages name so that the user can find the file.
const char* VekStorage_ClassPath(int32_t storage_class);

// Installation classes accept only modes that begin with 'r' and hold no '+'. User
// classes open for appending with a leading 'a'; otherwise '+' anywhere means update
// and a leading 'w' create-and-truncate ("rb", "wb", "r+b", "w+b").
NimbraVfsFile* VekStorage_Open(int32_t storage_class, const char* path, const char* mode);
// Read-only on the VEK95 installation whatever the editions (VEK95 frontend voices).
NimbraVfsFile* VekStorage_OpenVek95Voice(const char* path);
// Whole items moved; 0 for a zero size or count or no file.
size_t VekStorage_Read(void* buffer, size_t size, size_t count, NimbraVfsFile* file);
size_t VekStorage_Write(const void* buffer, size_t size, size_t count, NimbraVfsFile* file);
// origin 0 start, 1 current, 2 end. 0 or -1.
int32_t VekStorage_Seek(NimbraVfsFile* file, int64_t offset, int32_t origin);
// Position or -1.
int64_t VekStorage_Tell(NimbraVfsFile* file);
// The size when it is below 2^31, else 0.
int32_t VekStorage_FileLength(NimbraVfsFile* file);
// 0 or -1 (-1 for no file).
int32_t VekStorage_Close(NimbraVfsFile* file);
// The next byte (0..255) or -1.
int32_t VekStorage_Getc(NimbraVfsFile* file);
// The byte written (0..255) or -1.
int32_t VekStorage_Putc(int32_t byte, NimbraVfsFile* file);

// Classes 3 and 4 only: replaces the whole file atomically. Data may be none only with
// length 0. 0 or -1; a failed write is logged as an error under "vek.files" with the
// file and the system's reason (which stays the platform error text).
int32_t VekStorage_WriteAllAtomic(int32_t storage_class, const char* path, const void* data, size_t length);
// Classes 3 and 4 only. 0 or -1.
int32_t VekStorage_Remove(int32_t storage_class, const char* path);
// Remembers the class VekStorage_RemoveOpenFile removes from.
void VekStorage_SetOpenFileRoot(int32_t storage_class);
int32_t VekStorage_RemoveOpenFile(const char* path);

// Lists every entry of a folder of the class's root; none when the path is not a
// folder or the listing cannot be built.
VekStorageDir* VekStorage_DirOpen(int32_t storage_class, const char* path);
// Copies the next entry; false at the end.
bool VekStorage_DirNext(VekStorageDir* listing, VekStorageDirEntry* entry);
// Accepts none.
void VekStorage_DirClose(VekStorageDir* listing);
bool VekStorage_IsDirectory(int32_t storage_class, const char* path);
// Whether `name` may name a user file (a pilot, a clip) before its extension: 1 to
// `max_length` characters, no path separator or drive colon, no control character
// (below 32, or 127), and not "." or "..". Any other byte (a dot inside, a high-bit
// character) is accepted. Null is refused.
bool VekStorage_NameValid(const char* name, size_t max_length);
// Whether `file_name` is such a name (VekStorage_NameValid with `max_length`) followed
// by `extension` (".qrd", ".clp"; compared as it stands). Null is refused.
bool VekStorage_FileNameValid(const char* file_name, const char* extension, size_t max_length);
// Read-only on the shipped resources root (root 3 of the application's file system);
// none when it is missing.
NimbraVfsFile* VekStorage_OpenShipped(const char* path);
