/*
 * Turns a storage class into a file system and root number, then carries out opens, whole-file
 * writes, removals and folder listings there. VekStorage_Init fills one shared state with the file
 * systems and selected editions; before that, and after VekStorage_Shutdown, no class resolves and
 * opens return null. The shipped and voice opens pick their file system directly instead of going
 * through resolve. Once a file is open, reading, seeking and closing take only its handle and do
 * not consult the state.
 */
#include "services/vek_storage.h"

#include "platform/nimbra_log.h"
#include "platform/nimbra_vfs.h"

#include <cstdlib>
#include <cstring>

namespace {

// The file system pointers are borrowed: VekStorage_Init copies them and VekStorage_Shutdown
// forgets them without closing anything. A null one makes its classes unresolvable.
struct StorageState {
    NimbraVfs* app;
    NimbraVfs* vek95;
    NimbraVfs* vek98;
    int32_t frontend_edition;
    int32_t flight_edition;
    // Zero after VekStorage_Init, which is the frontend class; VekStorage_Remove refuses that, so
    // VekStorage_RemoveOpenFile returns -1 until a user class is set.
    int32_t open_file_class;
};

StorageState s_storage;

NimbraVfs* installation(int32_t edition)
{
    if (edition == 0) return s_storage.vek95;
    if (edition == 1) return s_storage.vek98;
    return nullptr;
}

bool is_user_class(int32_t storage_class)
{
    return storage_class == VEK_STORAGE_USER || storage_class == VEK_STORAGE_USER_SECOND;
}

// The file system and root a class reads; false for an unknown class or a missing
// installation.
bool resolve(int32_t storage_class, NimbraVfs** vfs, int32_t* root)
{
    switch (storage_class) {
    // Editions are looked up at each call, so a newly selected edition takes effect at the next
    // open. With flight_edition 1, the flight class and VEK_STORAGE_VEK98 reach the same file
    // system.
    case VEK_STORAGE_FRONTEND: *vfs = installation(s_storage.frontend_edition); *root = 0; break;
    case VEK_STORAGE_FLIGHT: *vfs = installation(s_storage.flight_edition); *root = 0; break;
    case VEK_STORAGE_VEK98: *vfs = s_storage.vek98; *root = 0; break;
    case VEK_STORAGE_USER: *vfs = s_storage.app; *root = 1; break;
    case VEK_STORAGE_USER_SECOND: *vfs = s_storage.app; *root = 2; break;
    default: return false;
    }
    return *vfs != nullptr;
}

int32_t user_open_mode(const char* mode)
{
    // The append test comes first, so "a+" appends and its plus is ignored. After it, "w+b" gives
    // WRITE_READ, "r+b" UPDATE and "rb" READ; an empty mode also ends as READ.
    if (mode[0] == 'a') return NIMBRA_VFS_APPEND;
    bool update = strchr(mode, '+') != nullptr;
    bool create = mode[0] == 'w';
    if (update) return create ? NIMBRA_VFS_WRITE_READ : NIMBRA_VFS_UPDATE;
    return create ? NIMBRA_VFS_WRITE : NIMBRA_VFS_READ;
}

struct DirBuild {
    VekStorageDir* listing;
    bool failed;
};

int32_t collect_entry(void* user, const NimbraVfsGlobEntry* entry)
{
    DirBuild* build = static_cast<DirBuild*>(user);
    VekStorageDir* listing = build->listing;
    if (listing->count == listing->capacity) {
        // Doubling needs a capacity above zero, which VekStorage_DirOpen provides by starting at
        // 16; the 17th entry grows it to 32.
        size_t capacity = listing->capacity * 2;
        void* grown = realloc(listing->entries, capacity * sizeof(VekStorageDirEntry));
        // listing->entries still holds the old block here, so VekStorage_DirClose can free it.
        if (!grown) {
            build->failed = true;
            return 0;
        }
        listing->entries = static_cast<VekStorageDirEntry*>(grown);
        listing->capacity = capacity;
    }
    VekStorageDirEntry* out = &listing->entries[listing->count++];
    memset(out, 0, sizeof(*out));
    Nimbra_CopyString(out->name, sizeof(out->name), entry->name);
    out->is_directory = entry->is_directory ? 1 : 0;
    int64_t size = (int64_t)entry->size;
    out->size = (out->is_directory || size < 0) ? 0 : size;
    return 1;
}

} // namespace

void VekStorage_Init(const VekStorageConfig* config)
{
    s_storage = StorageState{};
    if (!config) return;
    s_storage.app = config->app_vfs;
    s_storage.vek95 = config->vek95_vfs;
    s_storage.vek98 = config->vek98_vfs;
    s_storage.frontend_edition = config->frontend_edition;
    s_storage.flight_edition = config->flight_edition;
}

void VekStorage_Shutdown(void) { s_storage = StorageState{}; }

bool VekStorage_HasInstallation(int32_t edition) { return installation(edition) != nullptr; }

const char* VekStorage_ClassPath(int32_t storage_class)
{
    NimbraVfs* vfs = nullptr;
    int32_t root = 0;
    if (!resolve(storage_class, &vfs, &root)) return "";
    const char* path = NimbraVfs_RootPath(vfs, root);
    return path ? path : "";
}

bool VekStorage_SelectFlightVersion(int32_t edition)
{
    if (!VekStorage_HasInstallation(edition)) return false;
    s_storage.flight_edition = edition;
    return true;
}

NimbraVfsFile* VekStorage_Open(int32_t storage_class, const char* path, const char* mode)
{
    if (!path || !mode) return nullptr;
    int32_t vfs_mode = NIMBRA_VFS_READ;
    // The range test relies on the installation classes being the consecutive values 0 to 2. The
    // mode is judged before resolve, so "r+b" is logged even when the installation is absent.
    if (storage_class >= VEK_STORAGE_FRONTEND && storage_class <= VEK_STORAGE_VEK98) {
        if (mode[0] != 'r' || strchr(mode, '+') != nullptr) {
            Nimbra_LogError("vek.files", "refusing writable asset open: %s (%s)", path, mode);
            return nullptr;
        }
    } else if (is_user_class(storage_class)) {
        vfs_mode = user_open_mode(mode);
    } else {
        return nullptr;
    }
    NimbraVfs* vfs = nullptr;
    int32_t root = 0;
    if (!resolve(storage_class, &vfs, &root)) return nullptr;
    NimbraVfsFile* file = nullptr;
    if (!NimbraVfs_Open(vfs, root, path, vfs_mode, &file)) return nullptr;
    return file;
}

NimbraVfsFile* VekStorage_OpenShipped(const char* path)
{
    NimbraVfsFile* file = nullptr;
    if (!path || !s_storage.app) return nullptr;
    if (!NimbraVfs_Open(s_storage.app, 3, path, NIMBRA_VFS_READ, &file)) return nullptr;
    return file;
}

NimbraVfsFile* VekStorage_OpenVek95Voice(const char* path)
{
    if (!path || !s_storage.vek95) return nullptr;
    NimbraVfsFile* file = nullptr;
    if (!NimbraVfs_Open(s_storage.vek95, 0, path, NIMBRA_VFS_READ, &file)) return nullptr;
    return file;
}

size_t VekStorage_Read(void* buffer, size_t size, size_t count, NimbraVfsFile* file)
{
    if (!file || !buffer || size == 0 || count == 0 || count > SIZE_MAX / size) return 0;
    size_t moved = 0;
    NimbraVfs_Read(file, buffer, size * count, &moved);
    // Rounds down to whole items: 10 bytes moved at size 4 gives 2. The read call's own result is
    // dropped, so a short count does not tell end of file from an error.
    return moved / size;
}

size_t VekStorage_Write(const void* buffer, size_t size, size_t count, NimbraVfsFile* file)
{
    if (!file || !buffer || size == 0 || count == 0 || count > SIZE_MAX / size) return 0;
    size_t moved = 0;
    NimbraVfs_Write(file, buffer, size * count, &moved);
    return moved / size;
}

int32_t VekStorage_Seek(NimbraVfsFile* file, int64_t offset, int32_t origin)
{
    if (!file) return -1;
    return NimbraVfs_Seek(file, offset, origin) ? 0 : -1;
}

int64_t VekStorage_Tell(NimbraVfsFile* file)
{
    if (!file) return -1;
    int64_t position = NimbraVfs_Tell(file);
    return position < 0 ? -1 : position;
}

int32_t VekStorage_FileLength(NimbraVfsFile* file)
{
    if (!file) return 0;
    int64_t size = NimbraVfs_GetSize(file);
    // The largest size returned is 2147483647. Zero can mean an empty file, a failed query or one
    // too long.
    if (size < 0 || size >= ((int64_t)1 << 31)) return 0;
    return (int32_t)size;
}

int32_t VekStorage_Close(NimbraVfsFile* file)
{
    if (!file) return -1;
    return NimbraVfs_Close(file) ? 0 : -1;
}

int32_t VekStorage_Getc(NimbraVfsFile* file)
{
    uint8_t byte = 0;
    if (VekStorage_Read(&byte, 1, 1, file) != 1) return -1;
    // The unsigned byte keeps 0xFF as 255, apart from the -1 for end or failure.
    return byte;
}

int32_t VekStorage_Putc(int32_t byte, NimbraVfsFile* file)
{
    // Only the low eight bits are written: 257 writes and returns 1, and -1 writes and returns
    // 255.
    uint8_t value = (uint8_t)byte;
    if (VekStorage_Write(&value, 1, 1, file) != 1) return -1;
    return value;
}

int32_t VekStorage_WriteAllAtomic(int32_t storage_class, const char* path, const void* data, size_t length)
{
    if (!is_user_class(storage_class) || !path || (!data && length != 0)) return -1;
    NimbraVfs* vfs = nullptr;
    int32_t root = 0;
    if (!resolve(storage_class, &vfs, &root)) return -1;
    static const uint8_t kNothing = 0;
    // Null data is replaced by the address of a static byte, so the file system gets a non-null
    // pointer even for length 0.
    if (NimbraVfs_WriteAllAtomic(vfs, root, path, data ? data : &kNothing, length)) return 0;
    // Every failed save says why, with the file's place (the reason stays the
    // platform's error text for the caller too).
    Nimbra_LogError("vek.files", "%s", Nimbra_GetError());
    return -1;
}

int32_t VekStorage_Remove(int32_t storage_class, const char* path)
{
    if (!is_user_class(storage_class) || !path) return -1;
    NimbraVfs* vfs = nullptr;
    int32_t root = 0;
    if (!resolve(storage_class, &vfs, &root)) return -1;
    return NimbraVfs_Remove(vfs, root, path) ? 0 : -1;
}

void VekStorage_SetOpenFileRoot(int32_t storage_class) { s_storage.open_file_class = storage_class; }

int32_t VekStorage_RemoveOpenFile(const char* path) { return VekStorage_Remove(s_storage.open_file_class, path); }

// Builds the whole listing at once, so VekStorage_DirNext walks a snapshot and later changes in
// the folder do not show. The caller owns the result and must pass it to VekStorage_DirClose.
VekStorageDir* VekStorage_DirOpen(int32_t storage_class, const char* path)
{
    if (!path) return nullptr;
    NimbraVfs* vfs = nullptr;
    int32_t root = 0;
    if (!resolve(storage_class, &vfs, &root)) return nullptr;
    NimbraVfsStat info{};
    if (!NimbraVfs_Stat(vfs, root, path, &info) || !info.exists || !info.is_directory) return nullptr;
    VekStorageDir* listing = static_cast<VekStorageDir*>(calloc(1, sizeof(VekStorageDir)));
    if (!listing) return nullptr;
    listing->entries = static_cast<VekStorageDirEntry*>(calloc(16, sizeof(VekStorageDirEntry)));
    if (!listing->entries) {
        free(listing);
        return nullptr;
    }
    listing->capacity = 16;
    DirBuild build = {listing, false};
    bool listed = NimbraVfs_Glob(vfs, root, path, "*", NIMBRA_GLOB_FILES | NIMBRA_GLOB_DIRECTORIES, collect_entry,
                                 &build);
    if (!listed || build.failed) {
        VekStorage_DirClose(listing);
        return nullptr;
    }
    return listing;
}

bool VekStorage_DirNext(VekStorageDir* listing, VekStorageDirEntry* entry)
{
    // The entry is copied by value, so it outlives the listing; at the end it is left untouched.
    if (!listing || !entry || listing->position >= listing->count) return false;
    *entry = listing->entries[listing->position++];
    return true;
}

void VekStorage_DirClose(VekStorageDir* listing)
{
    if (!listing) return;
    free(listing->entries);
    free(listing);
}

bool VekStorage_NameValid(const char* name, size_t max_length)
{
    if (!name) return false;
    // Looks one character past the limit to tell too long from just fitting: with max_length 8, a
    // 9-character name gives n = 9 and is refused. A name that passes is known to end with a NUL.
    const size_t n = strnlen(name, max_length + 1);
    if (n == 0 || n > max_length) return false;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, since a high-bit byte in a signed char would be negative and fail the test
        // against 32.
        const unsigned char c = (unsigned char)name[i];
        if (c == '/' || c == '\\' || c == ':' || c < 32 || c == 127) return false;
    }
    return true;
}

bool VekStorage_FileNameValid(const char* file_name, const char* extension, size_t max_length)
{
    if (!file_name || !extension) return false;
    const size_t e = strlen(extension);
    const size_t n = strnlen(file_name, max_length + e + 1);
    // The length tests come before strcmp, so the suffix pointer lies inside a terminated string.
    // For "ace.qrd" with ".qrd", e is 4 and n is 7, leaving a 3-character name; ".qrd" alone is
    // refused because n equals e.
    if (n <= e || n > max_length + e || strcmp(file_name + n - e, extension) != 0) return false;
    char name[VEK_STORAGE_DIR_NAME_MAX + 1];
    // Bounds the local copy whatever max_length the caller gives: 255 characters and a NUL just
    // fill it.
    if (n - e > VEK_STORAGE_DIR_NAME_MAX) return false;
    memcpy(name, file_name, n - e);
    name[n - e] = '\0';
    return VekStorage_NameValid(name, max_length);
}

bool VekStorage_IsDirectory(int32_t storage_class, const char* path)
{
    if (!path) return false;
    NimbraVfs* vfs = nullptr;
    int32_t root = 0;
    if (!resolve(storage_class, &vfs, &root)) return false;
    NimbraVfsStat info{};
    return NimbraVfs_Stat(vfs, root, path, &info) && info.exists && info.is_directory;
}
