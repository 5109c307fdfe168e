// Virtual file system: four numbered roots (0 game data, 1 user storage, 2 second
// user storage, 3 shipped resources, never written), each a folder or, for roots 0
// and 3, a mounted disc image. Paths are relative to a root with '/' separators and
// never leave it: a ".." component or a drive prefix is refused. A root can resolve
// names ignoring case, component by component, through a cache of sorted folder
// listings; names that differ only by case in one folder are refused as ambiguous.
// Whole files are replaced atomically through a temporary file and a rename.
//
// Only regular files are opened: a FIFO, socket or device is refused at once (the
// open never blocks). Reads and listings follow symbolic links in every root. In the
// user roots (1 and 2) a change never goes through a link: writing, removing,
// renaming and creating folders walk the path from the root folder without following
// one, so a link planted there cannot redirect a change outside the root. The game
// roots (0 and 3) follow links for everything.
//
// Every call reports failure by its result (false, -1 or null) and leaves a
// one-line reason in SDL's error text. A VFS and its files are used from one thread
// at a time; the listing caches are not locked.
#pragma once

#include <cstddef>
#include <cstdint>

struct SDL_RWops;
struct NimbraIso9660;
struct NimbraVfsListing;

enum {
    NIMBRA_VFS_ROOT_COUNT = 4,
    // Size of every path buffer; a path holds at most 1023 characters.
    NIMBRA_VFS_PATH_MAX = 1024,
};

// Root options.
enum : uint32_t { NIMBRA_VFS_CASE_INSENSITIVE = 1u };

// Open modes. A value above 4 opens for reading.
enum : int32_t {
    NIMBRA_VFS_READ = 0,        // "rb"
    NIMBRA_VFS_WRITE = 1,       // "wb": truncate or create
    NIMBRA_VFS_UPDATE = 2,      // "r+b": read and write an existing file
    NIMBRA_VFS_WRITE_READ = 3,  // "w+b": truncate or create, then read and write
    NIMBRA_VFS_APPEND = 4,      // "ab"
};

// Glob flags: bit 0 files, bit 1 directories (neither bit: both), bit 2 match the
// pattern ignoring ASCII case.
enum : uint32_t {
    NIMBRA_GLOB_FILES = 1u,
    NIMBRA_GLOB_DIRECTORIES = 2u,
    NIMBRA_GLOB_CASE_INSENSITIVE = 4u,
};

struct NimbraVfs {
    // Storage order: root 0, root 3, root 1, root 2 (use NimbraVfs_RootPath).
    char root_paths[NIMBRA_VFS_ROOT_COUNT][NIMBRA_VFS_PATH_MAX];
    uint32_t root_options[NIMBRA_VFS_ROOT_COUNT];                // by root number
    NimbraVfsListing* listing_caches[NIMBRA_VFS_ROOT_COUNT];    // by root number
    NimbraIso9660* disc_images[NIMBRA_VFS_ROOT_COUNT];          // roots 0 and 3 only
};

// Initialisation input; every text may be null.
struct NimbraVfsDesc {
    const char* organisation;       // per-user folder name, default "nimbra"
    const char* application;        // per-user folder name, default "nimbra"
    const char* asset_root;         // root 0
    const char* resource_root;      // root 3
    const char* user_root;          // root 1 (null: the SDL preference folder)
    const char* second_user_root;   // root 2 (null: a copy of root 1)
};

struct NimbraVfsFile {
    SDL_RWops* stream;
    int32_t eof;
    int32_t error;
};

struct NimbraVfsStat {
    uint64_t size;
    int32_t exists;
    int32_t is_directory;
    int32_t is_file;  // a regular file (not a folder, FIFO, socket or device)
};

// What a glob callback receives; `name` is relative to the globbed folder and is
// valid during the call only.
struct NimbraVfsGlobEntry {
    const char* name;
    uint64_t size;
    int32_t is_directory;
};
// Returns 0 to stop the glob (which then returns false), anything else to go on.
typedef int32_t (*NimbraVfsGlobCallback)(void* user, const NimbraVfsGlobEntry* entry);

// Streams made by the platform's file modules keep this record first in their
// private data (the stream's hidden.unknown.data1), so that a short read can be told
// apart as end of file or failure.
enum : uint32_t { NIMBRA_STREAM_MAGIC = 0x4e4d5354u };
enum : int32_t { NIMBRA_STREAM_READY = 0, NIMBRA_STREAM_EOF = 1, NIMBRA_STREAM_ERROR = 2 };
struct NimbraStreamHead {
    uint32_t magic;   // NIMBRA_STREAM_MAGIC
    uint32_t kind;    // 1 host file, 2 disc-image file
    int32_t status;   // outcome of the last read or write
};

// Set-up. Create returns null on allocation failure; Destroy accepts null and frees
// the listing caches and disc images. Init fills a record in place (nothing for null
// memory); DeinitInternal frees the caches and images of an embedded record and
// clears its options. Init (and so Create) removes the stale temporaries of atomic
// writes that a crash left in the user roots (see NimbraVfs_WriteAllAtomic).
NimbraVfs* NimbraVfs_Create(const NimbraVfsDesc* desc);
void NimbraVfs_Init(NimbraVfs* vfs, const NimbraVfsDesc* desc);
void NimbraVfs_Destroy(NimbraVfs* vfs);
void NimbraVfs_DeinitInternal(NimbraVfs* vfs);

// The platform's global instance (set up at platform start-up, used by the main
// thread). Never null; its roots are empty until initialised.
NimbraVfs* Nimbra_GetVfs(void);

// Roots 0 and 3 only. SetRoot stores a folder and unmounts any disc image.
// SetDiscRoot mounts an image or cue sheet; on failure the root is left as it was.
bool NimbraVfs_SetRoot(NimbraVfs* vfs, int32_t root, const char* folder);
bool NimbraVfs_SetDiscRoot(NimbraVfs* vfs, int32_t root, const char* image_path);
// Options 0 or 1 (NIMBRA_VFS_CASE_INSENSITIVE), any root 0..3.
bool NimbraVfs_SetRootOptions(NimbraVfs* vfs, int32_t root, uint32_t options);
// The root's path text ("" for a bad root or vfs).
const char* NimbraVfs_RootPath(const NimbraVfs* vfs, int32_t root);

// Files.
bool NimbraVfs_Open(NimbraVfs* vfs, int32_t root, const char* path, int32_t mode, NimbraVfsFile** out_file);
bool NimbraVfs_Read(NimbraVfsFile* file, void* buffer, size_t size, size_t* out_count);
bool NimbraVfs_Write(NimbraVfsFile* file, const void* buffer, size_t size, size_t* out_count);
// whence 0 start, 1 current, 2 end. Success clears the end-of-file flag.
bool NimbraVfs_Seek(NimbraVfsFile* file, int64_t offset, int32_t whence);
int64_t NimbraVfs_Tell(NimbraVfsFile* file);
int64_t NimbraVfs_GetSize(NimbraVfsFile* file);
// One line including its "\n" (a "\r\n" ending becomes "\n"); a line longer than the
// buffer is returned in pieces. True when at least one character was stored.
bool NimbraVfs_ReadLine(NimbraVfsFile* file, char* buffer, size_t size);
bool NimbraVfs_Flush(NimbraVfsFile* file);
bool NimbraVfs_Eof(const NimbraVfsFile* file);
bool NimbraVfs_HasError(const NimbraVfsFile* file);
void NimbraVfs_ClearError(NimbraVfsFile* file);
bool NimbraVfs_Close(NimbraVfsFile* file);

// The most ReadAll reads when the caller gives no limit (0): the largest whole file
// the program reads at once, a flight model.
static const uint64_t NIMBRA_VFS_READ_ALL_DEFAULT_MAX = 64ull << 20;
// Whole files and names. ReadAll refuses empty files and files over the limit, which
// is NIMBRA_VFS_READ_ALL_DEFAULT_MAX when 0 is given; the caller frees *out_data with
// free().
bool NimbraVfs_ReadAll(NimbraVfs* vfs, int32_t root, const char* path, uint64_t limit, void** out_data,
                       size_t* out_size);
// Writes a fresh temporary file "<path>.vek-<process id>-<8 lower-case hex
// digits>.tmp" (created exclusively and locked while it is written), forces it to
// disk, renames it over the path and forces the folder to disk. On failure the old
// file is untouched, no temporary file stays, and the error text names the file (its
// root folder and path) and the system's reason. Temporaries of that pattern that a
// crash left in a user root are removed when the root is opened (NimbraVfs_Init), but
// only when their writer no longer runs or they are older than a day, and never while
// their writer holds the lock: another copy of the program saving into the same
// folder loses nothing, and a name of any other shape is the user's own.
bool NimbraVfs_WriteAllAtomic(NimbraVfs* vfs, int32_t root, const char* path, const void* data, size_t size);
bool NimbraVfs_Stat(NimbraVfs* vfs, int32_t root, const char* path, NimbraVfsStat* out_stat);
bool NimbraVfs_Exists(NimbraVfs* vfs, int32_t root, const char* path);
// Creates missing parents too; an existing folder is success.
bool NimbraVfs_CreateDirectory(NimbraVfs* vfs, int32_t root, const char* path);
// A file or an empty folder.
bool NimbraVfs_Remove(NimbraVfs* vfs, int32_t root, const char* path);
// Replaces an existing target.
bool NimbraVfs_Rename(NimbraVfs* vfs, int32_t root, const char* old_path, const char* new_path);
// Reports the entries of `folder` (default ".") whose relative path matches
// `pattern` (default "*"; '*' and '?' never match '/', a '/' in the pattern steps
// into subfolders). Entries of one folder come in byte order of their names.
bool NimbraVfs_Glob(NimbraVfs* vfs, int32_t root, const char* folder, const char* pattern, uint32_t flags,
                    NimbraVfsGlobCallback callback, void* user);

// The glob matcher shared with the disc-image reader: '*' any run of characters
// other than '/' (none included), '?' any one character other than '/', anything
// else itself (ASCII letters folded when case_insensitive).
bool Nimbra_GlobMatch(const char* pattern, const char* name, bool case_insensitive);
