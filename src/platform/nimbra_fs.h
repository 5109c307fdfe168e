// Host file-system services outside the virtual file system: listing a folder,
// path information, the user's standard folders and the current directory. Used
// by the file picker, which browses the user's own disks.
#pragma once

#include <cstdint>

enum NimbraPathType : int32_t {
    NIMBRA_PATH_NONE = 0,
    NIMBRA_PATH_FILE = 1,
    NIMBRA_PATH_DIRECTORY = 2,
    NIMBRA_PATH_OTHER = 3,
};

struct NimbraPathInfo {
    int32_t type;          // NimbraPathType
    uint64_t size;         // bytes, files only
    int64_t modify_time_ns;
};

// False with the reason in SDL's error text when the path cannot be examined.
bool Nimbra_GetPathInfo(const char* path, NimbraPathInfo* out);

// The collector sees each entry of `path` except "." and ".."; `dirname` is the
// folder as given, ending in "/". It returns 1 to continue, 0 to stop (success),
// -1 to stop with failure.
typedef int (*NimbraEnumerateCallback)(void* user, const char* dirname, const char* name);
bool Nimbra_EnumerateDirectory(const char* path, NimbraEnumerateCallback callback, void* user);

enum NimbraUserFolder : int32_t {
    NIMBRA_FOLDER_HOME = 0,
    NIMBRA_FOLDER_DESKTOP,
    NIMBRA_FOLDER_DOCUMENTS,
    NIMBRA_FOLDER_DOWNLOADS,
    NIMBRA_FOLDER_MUSIC,
    NIMBRA_FOLDER_PICTURES,
    NIMBRA_FOLDER_VIDEOS,
    NIMBRA_FOLDER_COUNT
};

// The folder's path ending in "/", or null (reason in SDL's error text). The home
// folder comes from HOME (else the password database); the others from the XDG
// user-dirs file, with the usual defaults under home. The text is owned by the
// platform and stays valid until the next call for the same folder.
const char* Nimbra_GetUserFolder(int32_t folder);

// The process's working folder ending in "/"; free with SDL_free/free. Null on failure.
char* Nimbra_GetCurrentDirectory(void);

// Drive letters present (bit 0 = A). No drive letters exist on this system: 0.
uint32_t Nimbra_GetLogicalDrives(void);
// Whether the file system marks the path hidden beyond its name. None here: false.
bool Nimbra_PathHasHiddenAttribute(const char* path);
