// Virtual file system on POSIX calls. Paths handed in from outside are relative to a
// root and are checked before anything touches the disk: no ".." component, no drive
// prefix, so game data, manifests and user settings can never name a file outside
// their root. In the user roots (1 and 2) a change (writing, removing, renaming,
// creating a folder) never goes through a symbolic link: the path is walked from the
// root folder one component at a time with O_NOFOLLOW, so whatever a link planted in
// a user folder points at stays untouched. The game roots (0 and 3) and every read
// follow links, as players link their installations.
#include "platform/nimbra_vfs.h"

#include "platform/nimbra_input_file.h"
#include "platform/nimbra_iso.h"
#include "platform/nimbra_log.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// One name of a cached listing. The string is a strdup copy that belongs to the listing and is
// released by FreeListing.
struct NimbraVfsListingEntry {
    char* name;
    // Set to 1 on each name that differs from a neighbour only by case. Resolve consults it after
    // the exact spelling has failed, and then refuses to guess which of the names was meant.
    int32_t ambiguous;
};

// One folder's listing: sorted ignoring case, then by bytes.
struct NimbraVfsListing {
    // Full host path of the folder, compared byte for byte by GetListing as the cache key.
    char* folder;
    NimbraVfsListingEntry* entries;
    uint32_t count;
    uint32_t capacity;
    // Next listing in the same root's cache, a singly linked list with the newest folder first.
    NimbraVfsListing* next;
};

namespace {

constexpr const char* kCategory = "nimbra.vfs";
constexpr size_t kPathMax = NIMBRA_VFS_PATH_MAX;
// Kind tag that tells the stdio streams made here from other streams that carry the same magic.
constexpr uint32_t kHostStream = 1;

// The shared instance behind Nimbra_GetVfs. Being static it starts zeroed, so its root texts are
// empty and BuildPath refuses them until NimbraVfs_Init has run.
NimbraVfs s_vfs;

// Resolution modes.
enum ResolveMode { kMustExist = 0, kLastMayBeMissing = 1, kTrailingMayBeMissing = 2 };

// State behind one SDL_RWops. The head must stay the first member, because StreamStatus reads the
// same pointer as a bare NimbraStreamHead.
struct HostStream {
    NimbraStreamHead head;
    FILE* fp;
};

// What stat tells about a path. A path that exists may be neither a folder nor a regular file, for
// instance a FIFO; both flags are then false and the size is 0.
struct PathInfo {
    bool exists;
    bool is_directory;
    bool is_file;
    uint64_t size;
};

// Maps a root number to its place in root_paths: root 1 is stored at 2, root 2 at 3 and root 3 at
// 1. Only root_paths uses this order; disc_images, listing_caches and root_options are indexed by
// the root number itself. The argument must have passed ValidRoot, since the table is read
// unchecked.
int Slot(int32_t root)
{
    static const int kSlots[4] = {0, 2, 3, 1};
    return kSlots[root];
}

bool ValidRoot(int32_t root) { return root >= 0 && root < NIMBRA_VFS_ROOT_COUNT; }

const char* RootText(const NimbraVfs* vfs, int32_t root) { return vfs->root_paths[Slot(root)]; }

bool IsSep(char c) { return c == '/' || c == '\\'; }

void ToSlashes(char* s)
{
    for (; *s; ++s) {
        if (*s == '\\') *s = '/';
    }
}

// Copies a path and turns backslashes into '/'. The longest path that fits has kPathMax - 1
// characters; a longer one returns false and leaves dst unwritten, so callers that ignore the
// result must know the length beforehand.
bool CopyPath(char* dst, const char* src)
{
    size_t n = strlen(src);
    if (n >= kPathMax) return false;
    memcpy(dst, src, n + 1);
    ToSlashes(dst);
    return true;
}

// Follows links, so a link is described by its target and a dangling link counts as missing. A
// stat that fails for another reason, such as a folder without search permission, also reads as
// missing.
PathInfo GetPathInfo(const char* path)
{
    PathInfo info = {};
    struct stat st;
    if (stat(path, &st) != 0) return info;
    info.exists = true;
    info.is_directory = S_ISDIR(st.st_mode);
    info.is_file = S_ISREG(st.st_mode);
    info.size = info.is_file ? (uint64_t)st.st_size : 0;
    return info;
}

bool Exists(const char* path) { return GetPathInfo(path).exists; }

// A relative path from outside input must stay below its root: leading separators
// are dropped by the caller, a ".." component or a drive prefix ("C:") is refused.
bool CheckRelative(const char* rel)
{
    while (IsSep(*rel)) ++rel;
    // A single letter followed by ':' is refused even without a separator after it, so "c:x" fails
    // just as "C:/x" does. Only the start of the path is looked at.
    if (((rel[0] >= 'A' && rel[0] <= 'Z') || (rel[0] >= 'a' && rel[0] <= 'z')) && rel[1] == ':') {
        SDL_SetError("path '%s' is absolute; paths must be relative to their root", rel);
        return false;
    }
    const char* p = rel;
    while (*p) {
        const char* start = p;
        while (*p && !IsSep(*p)) ++p;
        // The whole component must be two dots: "a/../b" is refused, while "a..b" and "..." are
        // ordinary names.
        if (p - start == 2 && start[0] == '.' && start[1] == '.') {
            SDL_SetError("path '%s' leaves its root", rel);
            return false;
        }
        while (IsSep(*p)) ++p;
    }
    return true;
}

// Joins the root's folder and a relative path into out, which must hold kPathMax bytes. With the
// root "/data", the path "\maps\a.bin" gives "/data/maps/a.bin": the leading separator is dropped,
// one '/' is inserted and the rest is converted. Nothing is looked up on disk, so the result may
// not exist.
bool BuildPath(const NimbraVfs* vfs, int32_t root, const char* rel, char* out)
{
    if (!vfs || !rel || !ValidRoot(root)) {
        SDL_SetError("invalid file system path arguments");
        return false;
    }
    const char* base = RootText(vfs, root);
    if (!base[0]) {
        SDL_SetError("file system root %d is not set", (int)root);
        return false;
    }
    if (!CheckRelative(rel)) return false;
    while (IsSep(*rel)) ++rel;
    size_t bn = strlen(base);
    // The base is known to be non-empty here, so bn - 1 is a valid index.
    bool sep = IsSep(base[bn - 1]);
    int n = snprintf(out, kPathMax, "%s%s%s", base, sep ? "" : "/", rel);
    // snprintf returns the length the full text would have had, so a value of kPathMax or more
    // means that it was cut off.
    if (n < 0 || (size_t)n >= kPathMax) {
        SDL_SetError("path '%s' is too long", rel);
        return false;
    }
    ToSlashes(out);
    return true;
}

bool CaseInsensitive(const NimbraVfs* vfs, int32_t root) { return (vfs->root_options[root] & NIMBRA_VFS_CASE_INSENSITIVE) != 0; }

// Returns true when the change must be refused, with the SDL error already set; `what` is the
// start of that message.
bool ReadOnlyRoot(const NimbraVfs* vfs, int32_t root, const char* what)
{
    if (root == 3) {
        SDL_SetError("%s refused: the resources root is read-only", what);
        return true;
    }
    if (vfs->disc_images[root]) {
        SDL_SetError("%s refused: root %d is a disc image", what, (int)root);
        return true;
    }
    return false;
}

// --- Changes without links in the user roots -----------------------------------

// Roots whose changes never go through a symbolic link.
bool NoFollowRoot(int32_t root) { return root == 1 || root == 2; }

bool IsDotDot(const char* name) { return name[0] == '.' && name[1] == '.' && name[2] == 0; }

// Explains why the component `name` of `dir` could not be entered without a link.
void SetNotAFolderError(int dir, const char* name, const char* what, int32_t root)
{
    struct stat st;
    // The open that failed does not say whether a link or a plain file was in the way, so the
    // component is examined once more without following it, purely to choose the message.
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        SDL_SetError("'%s' goes through the symbolic link '%s'; links in root %d are not followed for changes", what,
                     name, (int)root);
    } else {
        SDL_SetError("'%s' goes through '%s', which is not a folder", what, name);
    }
}

// The part of `full` below the root folder `base` (its leading '/' kept), or null
// when `full` does not lie in that folder.
const char* BelowRoot(const char* base, const char* full)
{
    size_t bn = strlen(base);
    if (strncmp(full, base, bn) != 0) return nullptr;
    // Keeps a sibling with the same beginning out: for the base "/data", "/data2/x" gives null and
    // "/data/x" gives "/x". A base that ends in '/' already marks the boundary, and what follows
    // it comes back without a leading '/'.
    if (bn > 0 && base[bn - 1] != '/' && full[bn] != '/' && full[bn] != 0) return nullptr;
    return full + bn;
}

// Opens the folder that holds the last component of `full` (a path built below the
// root folder of `root`) by walking every component below the root without
// following a link; the root folder itself may be one. Copies the last component to
// `leaf` (kPathMax). A descriptor to close, or -1 with the SDL error set.
int OpenParentNoFollow(const NimbraVfs* vfs, int32_t root, const char* full, char* leaf)
{
    const char* base = RootText(vfs, root);
    const char* below = BelowRoot(base, full);
    if (!below) {
        SDL_SetError("'%s' does not lie in root %d", full, (int)root);
        return -1;
    }
    char rel[kPathMax];
    CopyPath(rel, below);
    size_t n = strlen(rel);
    while (n > 0 && rel[n - 1] == '/') rel[--n] = 0;
    // Splits the path for the walk. With root "/u" and full "/u/saves/slot1/a.bin", rel is
    // "/saves/slot1/a.bin", the leaf becomes "a.bin" and "/saves/slot1" is left to be walked.
    // Trailing slashes are already gone, so "saves/" yields the leaf "saves".
    char* last = strrchr(rel, '/');
    const char* name = last ? last + 1 : rel;
    if (!name[0] || IsDotDot(name)) {
        SDL_SetError("'%s' names no file in root %d", full, (int)root);
        return -1;
    }
    Nimbra_CopyString(leaf, kPathMax, name);
    // O_PATH gives a handle that serves only as the start of *at() calls, so the folder need not
    // be readable. O_NOFOLLOW is left out on purpose here, as the root itself may be a link.
    int dir = open(base, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        SDL_SetError("could not open root folder '%s': %s", base, strerror(errno));
        return -1;
    }
    if (!last) return dir;
    *last = 0;
    char* p = rel;
    while (*p) {
        char* comp = p;
        while (*p && *p != '/') ++p;
        if (*p) *p++ = 0;
        // A leading or doubled '/' produces an empty component; that and "." stay in the current
        // folder.
        if (!comp[0] || strcmp(comp, ".") == 0) continue;
        if (IsDotDot(comp)) {
            close(dir);
            SDL_SetError("path '%s' leaves its root", full);
            return -1;
        }
        // Each step is opened relative to the descriptor of the folder before it, so swapping an
        // earlier component for a link during the walk cannot redirect the later steps.
        int next = openat(dir, comp, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // The calls below may change errno, so the reason is saved first. SetNotAFolderError
            // still needs `dir`, which is why it is closed last.
            int err = errno;
            if (err == ENOTDIR || err == ELOOP) {
                SetNotAFolderError(dir, comp, full, root);
            } else {
                SDL_SetError("could not open folder '%s' of '%s': %s", comp, full, strerror(err));
            }
            close(dir);
            return -1;
        }
        close(dir);
        dir = next;
    }
    return dir;
}

// remove() on a descriptor: a file, a link (never what it points at) or an empty folder.
bool RemoveAt(int dir, const char* leaf)
{
    // unlinkat without flags removes files and links. For a folder it fails with EISDIR on Linux
    // or EPERM as POSIX has it, and only then is the folder form tried; that one fails on a folder
    // that is not empty.
    if (unlinkat(dir, leaf, 0) == 0) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    return unlinkat(dir, leaf, AT_REMOVEDIR) == 0;
}

// On failure errno holds the reason; a refused link walk leaves its own SDL error and
// sets *walk_failed.
bool RemoveHost(const NimbraVfs* vfs, int32_t root, const char* full, bool* walk_failed)
{
    *walk_failed = false;
    if (!NoFollowRoot(root)) return remove(full) == 0;
    char leaf[kPathMax];
    int dir = OpenParentNoFollow(vfs, root, full, leaf);
    if (dir < 0) {
        *walk_failed = true;
        return false;
    }
    bool ok = RemoveAt(dir, leaf);
    // close may overwrite errno, yet the caller builds its message from it, so the value is
    // carried across.
    int err = errno;
    close(dir);
    errno = err;
    return ok;
}

// rename() that on a user root neither follows a link on the way nor at either end
// (a link that is the target is replaced, never written through). On failure errno
// holds the reason; a refused link walk leaves its own SDL error and sets *walk_failed.
bool RenameHost(const NimbraVfs* vfs, int32_t root, const char* from, const char* to, bool* walk_failed)
{
    *walk_failed = false;
    if (!NoFollowRoot(root)) return rename(from, to) == 0;
    char from_leaf[kPathMax], to_leaf[kPathMax];
    int from_dir = OpenParentNoFollow(vfs, root, from, from_leaf);
    if (from_dir < 0) {
        *walk_failed = true;
        return false;
    }
    int to_dir = OpenParentNoFollow(vfs, root, to, to_leaf);
    if (to_dir < 0) {
        close(from_dir);
        *walk_failed = true;
        return false;
    }
    // Both names are resolved inside folders that are already open, and renameat acts on the last
    // components themselves, so a link at either end is moved or replaced as a link.
    bool ok = renameat(from_dir, from_leaf, to_dir, to_leaf) == 0;
    int err = errno;
    close(from_dir);
    close(to_dir);
    errno = err;
    return ok;
}

// Temporary files of atomic writes: "<file>.vek-<pid>-<8 lower-case hex digits>.tmp",
// a fresh name for every write. The marker and the writer's process id tell the sweep
// which leftovers are ours and whether their writer is gone; a name of any other
// shape is never touched.
constexpr const char* kTempMarker = ".vek-";
// One day, 86400 seconds. Beyond that age a temporary is swept even if its process id is in use,
// because the system may have given the id of a dead writer to an unrelated program.
constexpr int64_t kTempMaxAgeSeconds = 24 * 60 * 60;

// The writer's process id of a temporary's name, or 0 when the name is not one.
int64_t TempWriter(const char* name)
{
    // The name is parsed from its end. In "save.dat.vek-123-0a1b2c3d.tmp" the suffix goes first,
    // then eight hex digits, a '-', the digits "123" and the marker, which returns 123. The file
    // name in front may hold any text, even another marker, without confusing the result.
    size_t n = strlen(name);
    if (n < 4 || strcmp(name + n - 4, ".tmp") != 0) return 0;
    size_t end = n - 4;  // the hex digits end here
    if (end < 9) return 0;
    for (size_t i = end - 8; i < end; ++i) {
        char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return 0;
    }
    if (name[end - 9] != '-') return 0;
    size_t digits_end = end - 9, digits = 0;
    // Counting stops at eleven digits, one more than is accepted, so an overlong number is
    // recognised without reading all of it.
    while (digits < digits_end && digits < 11 && name[digits_end - 1 - digits] >= '0' &&
           name[digits_end - 1 - digits] <= '9')
        ++digits;
    // A leading zero is refused because "%d" never prints one for a positive id. This also rules
    // out an id of 0, which would clash with the "not one of ours" result.
    if (digits == 0 || digits > 10 || name[digits_end - digits] == '0') return 0;
    const size_t marker = strlen(kTempMarker);
    size_t at = digits_end - digits;
    // At least one character must stand before the marker, since a temporary always carries the
    // name of the file being saved.
    if (at < marker + 1 || strncmp(name + at - marker, kTempMarker, marker) != 0) return 0;
    int64_t pid = 0;
    for (size_t i = at; i < digits_end; ++i) pid = pid * 10 + (name[i] - '0');
    // Ten digits can exceed a process id but not an int64_t, so the range is checked after the sum
    // instead of at each digit.
    return pid <= INT32_MAX ? pid : 0;
}

// Supplies the hex digits of a temporary's name. Uniqueness is not guaranteed; the exclusive
// creation in NimbraVfs_WriteAllAtomic notices a clash and asks for another number.
uint32_t TempNumber()
{
    static uint32_t s_counter;
    uint32_t value = 0;
    // GRND_NONBLOCK makes the call fail instead of stalling a save while the system's random pool
    // is not ready. The fallback mixes clock, process id and a counter, so that calls within one
    // clock tick still differ.
    if (getrandom(&value, sizeof(value), GRND_NONBLOCK) == (ssize_t)sizeof(value)) return value;
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)ts.tv_nsec ^ ((uint32_t)getpid() << 16) ^ (++s_counter * 2654435761u);
}

// Whether the process that wrote a temporary still runs. Its own process counts as
// running; so does a process of another user (which cannot be signalled).
bool WriterRuns(int64_t pid)
{
    if (pid == (int64_t)getpid()) return true;
    // Signal 0 delivers nothing and only tests for the process. The id must be positive, as kill
    // gives 0 and negative values a group meaning; TempWriter's callers have dropped 0 by now.
    return kill((pid_t)pid, 0) == 0 || errno != ESRCH;
}

// A writer holds a lock on its temporary from its creation until it is closed, so a
// save in progress is seen even by a copy that cannot see the writer's process (one
// in another process namespace).
bool LockedByWriter(int dir, const char* name)
{
    // O_NONBLOCK keeps the open from waiting if the name has turned into a FIFO since it was
    // examined, and O_NOFOLLOW refuses a link.
    int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    // A shared lock cannot be had while the writer holds its exclusive one, and LOCK_NB turns the
    // wait into EWOULDBLOCK. If the lock is granted, closing the descriptor gives it up again.
    bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return locked;
}

// Temporaries of atomic writes that a crash left behind are removed when a user root
// is opened: only names with this program's marker, only files (or links planted under
// such a name, never what they point at), and only when their writer no longer runs
// or they are older than a day; never one whose writer still holds its lock. Folders,
// links to folders and every other name stay, and the walk never enters a link.
// Bounded, so that a large folder does not hold up the start.
enum { kSweepDepth = 8, kSweepEntries = 65536 };

// Takes ownership of `dir` and closes it on each way out. `budget` is shared by the whole
// recursion, so the entry limit applies to the tree and not to one folder; `shown` is the root's
// path and is used for the log alone.
void SweepFolder(int dir, const char* shown, int depth, int* budget, int64_t now)
{
    // On success the descriptor belongs to the DIR and closedir releases it; on failure it is
    // still ours to close.
    DIR* listing = fdopendir(dir);
    if (!listing) {
        close(dir);
        return;
    }
    while (struct dirent* e = readdir(listing)) {
        if (--*budget < 0) break;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        if (fstatat(dirfd(listing), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The root is depth 0, so folders at depths 0 to 7 are read and anything deeper is
            // left alone.
            if (depth + 1 >= kSweepDepth) continue;
            int sub = openat(dirfd(listing), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) SweepFolder(sub, shown, depth + 1, budget, now);
            continue;
        }
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
        const int64_t writer = TempWriter(e->d_name);
        if (writer == 0) continue;
        // A modification time in the future gives a negative age, which counts as not old.
        const bool old = now - (int64_t)st.st_mtim.tv_sec > kTempMaxAgeSeconds;
        // A young temporary goes only when its writer is gone; an old one goes on to the lock test
        // whatever its process id says.
        if (!old && WriterRuns(writer)) continue;
        // Only a regular file can be asked for a lock, because LockedByWriter does not open links.
        if (S_ISREG(st.st_mode) && LockedByWriter(dirfd(listing), e->d_name)) continue;
        if (unlinkat(dirfd(listing), e->d_name, 0) == 0)
            Nimbra_LogInfo(kCategory, "removed the stale temporary file '%s' in '%s'", e->d_name, shown);
    }
    closedir(listing);
}

void SweepTemporaries(const char* base)
{
    if (!base[0]) return;
    // Unlike the link-free walks, this needs a readable descriptor, since fdopendir lists through
    // it. A root folder that does not exist yet is no error; there is nothing to sweep.
    int dir = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    int budget = kSweepEntries;
    SweepFolder(dir, base, 0, &budget, (int64_t)time(nullptr));
}

// --- Listing caches ----------------------------------------------------------

void FreeListing(NimbraVfsListing* l)
{
    for (uint32_t i = 0; i < l->count; ++i) free(l->entries[i].name);
    free(l->entries);
    free(l->folder);
    free(l);
}

// Must run whenever names below a root may have changed or the root points elsewhere, as listings
// are not compared with the disk again. Entries handed out by FindInListing dangle afterwards.
void DropCache(NimbraVfs* vfs, int32_t root)
{
    NimbraVfsListing* l = vfs->listing_caches[root];
    while (l) {
        NimbraVfsListing* next = l->next;
        FreeListing(l);
        l = next;
    }
    vfs->listing_caches[root] = nullptr;
}

// Ignoring case comes first, so names that differ only by case end up side by side, which both the
// ambiguity scan and the binary search rely on. The byte comparison merely makes the order within
// such a group fixed.
int CompareNames(const char* a, const char* b)
{
    int c = SDL_strcasecmp(a, b);
    return c != 0 ? c : strcmp(a, b);
}

int CompareEntries(const void* a, const void* b)
{
    return CompareNames(((const NimbraVfsListingEntry*)a)->name, ((const NimbraVfsListingEntry*)b)->name);
}

// Reads a whole folder into a new listing that the caller owns, or returns null when the folder
// cannot be opened or memory runs out; a partial listing is never returned, since a missing name
// would look like a missing file.
NimbraVfsListing* ReadListing(const char* folder)
{
    DIR* dir = opendir(folder);
    if (!dir) return nullptr;
    NimbraVfsListing* l = (NimbraVfsListing*)calloc(1, sizeof(NimbraVfsListing));
    bool ok = l != nullptr;
    if (ok) {
        l->folder = strdup(folder);
        l->capacity = 32;
        l->entries = (NimbraVfsListingEntry*)malloc(l->capacity * sizeof(NimbraVfsListingEntry));
        ok = l->folder && l->entries;
    }
    while (ok) {
        struct dirent* d = readdir(dir);
        if (!d) break;
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        if (l->count == l->capacity) {
            uint32_t cap = l->capacity * 2;
            // The old array stays valid when realloc fails, so l->entries is replaced only after
            // success and FreeListing can still release it.
            void* grown = realloc(l->entries, cap * sizeof(NimbraVfsListingEntry));
            if (!grown) {
                ok = false;
                break;
            }
            l->entries = (NimbraVfsListingEntry*)grown;
            l->capacity = cap;
        }
        char* name = strdup(d->d_name);
        if (!name) {
            ok = false;
            break;
        }
        l->entries[l->count].name = name;
        l->entries[l->count].ambiguous = 0;
        ++l->count;
    }
    closedir(dir);
    if (!ok) {
        if (l) FreeListing(l);
        return nullptr;
    }
    if (l->count > 1) qsort(l->entries, l->count, sizeof(NimbraVfsListingEntry), CompareEntries);
    // Walks the sorted names group by group. "DATA", "Data", "save" gives i = 0 and j = 2, so the
    // first two are marked; the scan then goes on at "save", a group of one that stays unmarked.
    for (uint32_t i = 0; i < l->count;) {
        uint32_t j = i + 1;
        while (j < l->count && SDL_strcasecmp(l->entries[i].name, l->entries[j].name) == 0) ++j;
        if (j - i > 1) {
            for (uint32_t k = i; k < j; ++k) l->entries[k].ambiguous = 1;
            Nimbra_LogWarn(kCategory, "ambiguous case-insensitive names in '%s': '%s' and '%s'", folder,
                           l->entries[i].name, l->entries[i + 1].name);
        }
        i = j;
    }
    return l;
}

// Returns the cached listing of a folder or reads it once and puts it at the front. The cache
// keeps ownership. A file that another program adds later is missing from it until DropCache,
// though Resolve still finds that file by its exact spelling.
NimbraVfsListing* GetListing(NimbraVfs* vfs, int32_t root, const char* folder)
{
    for (NimbraVfsListing* l = vfs->listing_caches[root]; l; l = l->next) {
        if (strcmp(l->folder, folder) == 0) return l;
    }
    NimbraVfsListing* l = ReadListing(folder);
    if (!l) return nullptr;
    l->next = vfs->listing_caches[root];
    vfs->listing_caches[root] = l;
    return l;
}

// Binary search for the first name that is not less than the wanted one when case is ignored. Out
// of a group of ambiguous names it returns the first, which carries the mark like the rest.
const NimbraVfsListingEntry* FindInListing(const NimbraVfsListing* l, const char* name)
{
    uint32_t lo = 0, hi = l->count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (SDL_strcasecmp(l->entries[mid].name, name) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo < l->count && SDL_strcasecmp(l->entries[lo].name, name) == 0) return &l->entries[lo];
    return nullptr;
}

// --- Case resolution -----------------------------------------------------------

bool Resolve(NimbraVfs* vfs, int32_t root, const char* rel_in, int mode, char* out)
{
    // Turns a relative path into the spelling found on disk, one component at a time, and writes
    // it to out (kPathMax). The exact spelling wins at each level; the folder listing is searched
    // only if that does not exist.
    if (!CaseInsensitive(vfs, root)) {
        SDL_SetError("root %d does not resolve names ignoring case", (int)root);
        return false;
    }
    const char* base = RootText(vfs, root);
    if (!base[0] || strlen(base) >= kPathMax || strlen(rel_in) >= kPathMax) {
        SDL_SetError("path '%s' cannot be resolved", rel_in);
        return false;
    }
    if (!CheckRelative(rel_in)) return false;
    char current[kPathMax];
    CopyPath(current, base);
    while (IsSep(*rel_in)) ++rel_in;
    char rel[kPathMax];
    CopyPath(rel, rel_in);
    // An empty path, or one made of separators alone, names the root folder itself.
    if (!rel[0]) {
        memcpy(out, current, kPathMax);
        return true;
    }
    char candidate[kPathMax];
    const char* p = rel;
    while (*p) {
        const char* comp = p;
        while (*p && *p != '/') ++p;
        size_t comp_len = (size_t)(p - comp);
        while (*p == '/') ++p;
        const char* rest = p;
        size_t cur_len = strlen(current);
        bool sep = cur_len > 0 && current[cur_len - 1] == '/';
        // Tries the component as it was written. With "/u" and "SAVES/a.bin" the first candidate
        // is "/u/SAVES"; if only "saves" exists, the listing of "/u" supplies it and the next
        // candidate is "/u/saves/a.bin".
        int n = snprintf(candidate, kPathMax, "%s%s%.*s", current, sep ? "" : "/", (int)comp_len, comp);
        if (n < 0 || (size_t)n >= kPathMax) {
            SDL_SetError("path '%s' is too long", rel);
            return false;
        }
        PathInfo info = GetPathInfo(candidate);
        if (!info.exists) {
            // Dot components never appear in a listing, so a search for them would be pointless.
            if ((comp_len == 1 && comp[0] == '.') || (comp_len == 2 && comp[0] == '.' && comp[1] == '.')) {
                SDL_SetError("path '%s' does not exist", rel);
                return false;
            }
            char name[kPathMax];
            memcpy(name, comp, comp_len);
            name[comp_len] = 0;
            const NimbraVfsListing* listing = GetListing(vfs, root, current);
            const NimbraVfsListingEntry* found = listing ? FindInListing(listing, name) : nullptr;
            if (!found) {
                // A missing name is accepted according to the mode. For "saves/slot1/a.bin" with
                // no "slot1" on disk, kTrailingMayBeMissing returns the path with "slot1/a.bin" as
                // written, while kLastMayBeMissing fails because a.bin still follows; it accepts
                // just a missing a.bin.
                if (mode == kTrailingMayBeMissing || (mode == kLastMayBeMissing && !*rest)) {
                    n = snprintf(out, kPathMax, "%s%s%s", candidate, *rest ? "/" : "", rest);
                    if (n < 0 || (size_t)n >= kPathMax) {
                        SDL_SetError("path '%s' is too long", rel);
                        return false;
                    }
                    return true;
                }
                SDL_SetError("'%s' does not exist", rel);
                return false;
            }
            // Reached only when no name has the exact spelling, so an ambiguous group does not
            // stop a caller who writes one of its names precisely.
            if (found->ambiguous) {
                SDL_SetError("'%s' is ambiguous: several names differ only by case", rel);
                return false;
            }
            n = snprintf(candidate, kPathMax, "%s%s%s", current, sep ? "" : "/", found->name);
            if (n < 0 || (size_t)n >= kPathMax) {
                SDL_SetError("path '%s' is too long", rel);
                return false;
            }
            // The listing may be older than the folder, so the name it gave is checked on disk
            // before it is used.
            info = GetPathInfo(candidate);
            if (!info.exists) {
                SDL_SetError("'%s' does not exist", rel);
                return false;
            }
        }
        // Whatever has more components after it must be a folder; the last component may be
        // anything that exists.
        if (*rest && !info.is_directory) {
            SDL_SetError("'%s' is not a folder path", rel);
            return false;
        }
        memcpy(current, candidate, kPathMax);
    }
    memcpy(out, current, kPathMax);
    return true;
}

// --- Host streams --------------------------------------------------------------

HostStream* HostOf(SDL_RWops* rw) { return (HostStream*)rw->hidden.unknown.data1; }

// Measures by seeking to the end and back, so the read position is kept. The seek also writes out
// buffered data, which is why bytes just written are counted.
Sint64 SDLCALL HostSize(SDL_RWops* rw)
{
    FILE* fp = HostOf(rw)->fp;
    off_t pos = ftello(fp);
    if (pos < 0 || fseeko(fp, 0, SEEK_END) != 0) {
        SDL_SetError("could not find the file size: %s", strerror(errno));
        return -1;
    }
    off_t end = ftello(fp);
    if (fseeko(fp, pos, SEEK_SET) != 0 || end < 0) {
        SDL_SetError("could not find the file size: %s", strerror(errno));
        return -1;
    }
    return (Sint64)end;
}

Sint64 SDLCALL HostSeek(SDL_RWops* rw, Sint64 offset, int whence)
{
    FILE* fp = HostOf(rw)->fp;
    int w = whence == RW_SEEK_SET ? SEEK_SET : whence == RW_SEEK_CUR ? SEEK_CUR : SEEK_END;
    if (fseeko(fp, (off_t)offset, w) != 0) {
        SDL_SetError("seek failed: %s", strerror(errno));
        return -1;
    }
    off_t pos = ftello(fp);
    if (pos < 0) {
        SDL_SetError("seek failed: %s", strerror(errno));
        return -1;
    }
    // A successful seek leaves an earlier end-of-file or error status behind, as later reads start
    // from a new place.
    HostOf(rw)->head.status = NIMBRA_STREAM_READY;
    return (Sint64)pos;
}

// Returns whole items, as SDL expects, and leaves the reason for a short count in head.status,
// where NimbraVfs_Read picks it up through StreamStatus.
size_t SDLCALL HostRead(SDL_RWops* rw, void* ptr, size_t size, size_t maxnum)
{
    HostStream* hs = HostOf(rw);
    if (size == 0 || maxnum == 0) return 0;
    // Limits the item count so that size * maxnum cannot wrap around to a small number.
    if (maxnum > SIZE_MAX / size) maxnum = SIZE_MAX / size;
    size_t want = size * maxnum;
    size_t got = fread(ptr, 1, want, hs->fp);
    hs->head.status = NIMBRA_STREAM_READY;
    if (got < want) {
        if (ferror(hs->fp)) {
            SDL_SetError("read failed: %s", strerror(errno));
            hs->head.status = NIMBRA_STREAM_ERROR;
            // The stdio error flag is sticky. Clearing it keeps one failure from making a later
            // short read at the end of the file look like an error.
            clearerr(hs->fp);
        } else {
            hs->head.status = NIMBRA_STREAM_EOF;
        }
    }
    // A partial item is consumed but not counted: items of 4 bytes with 10 bytes left read all 10,
    // return 2 and set the end-of-file status.
    return got / size;
}

// Success means that stdio took the bytes, not that they are on disk. A full disk may show up only
// at NimbraVfs_Flush, SyncFile or the close.
size_t SDLCALL HostWrite(SDL_RWops* rw, const void* ptr, size_t size, size_t num)
{
    HostStream* hs = HostOf(rw);
    if (size == 0 || num == 0) return 0;
    if (num > SIZE_MAX / size) num = SIZE_MAX / size;
    size_t want = size * num;
    size_t put = fwrite(ptr, 1, want, hs->fp);
    hs->head.status = NIMBRA_STREAM_READY;
    if (put < want) {
        SDL_SetError("write failed: %s", strerror(errno));
        hs->head.status = NIMBRA_STREAM_ERROR;
        clearerr(hs->fp);
    }
    return put / size;
}

// Frees the stream even when fclose fails, so it must not be used or closed again. The failure
// still matters, since fclose writes the last buffered bytes.
int SDLCALL HostClose(SDL_RWops* rw)
{
    HostStream* hs = HostOf(rw);
    int result = 0;
    if (fclose(hs->fp) != 0) {
        SDL_SetError("closing the file failed: %s", strerror(errno));
        result = -1;
    }
    free(hs);
    SDL_FreeRW(rw);
    return result;
}

// fdopen modes: the file is already open (created, truncated) with the right flags.
const char* ModeText(int32_t mode)
{
    switch (mode) {
    case NIMBRA_VFS_WRITE: return "wb";
    case NIMBRA_VFS_UPDATE: return "r+b";
    case NIMBRA_VFS_WRITE_READ: return "w+b";
    case NIMBRA_VFS_APPEND: return "ab";
    default: return "rb";
    }
}

// O_TRUNC is absent on purpose: OpenHost truncates by itself after it knows what it has opened.
// Update mode has no O_CREAT, so it fails on a missing file.
int OpenFlags(int32_t mode)
{
    switch (mode) {
    case NIMBRA_VFS_WRITE: return O_WRONLY | O_CREAT;
    case NIMBRA_VFS_UPDATE: return O_RDWR;
    case NIMBRA_VFS_WRITE_READ: return O_RDWR | O_CREAT;
    case NIMBRA_VFS_APPEND: return O_WRONLY | O_CREAT | O_APPEND;
    default: return O_RDONLY;
    }
}

// Opens a host file as a stream. The open never blocks (a FIFO or a device would
// hang the program): it is made non-blocking, and anything but a regular file is
// refused before a byte moves; truncation waits for that check too. A file that is
// written in a user root is reached without following any link (see
// OpenParentNoFollow). `exclusive` creates a file that must not exist yet, not even as
// a link. On failure *out_errno (when given) holds the reason's errno.
SDL_RWops* OpenHost(const NimbraVfs* vfs, int32_t root, const char* path, int32_t mode, bool exclusive,
                    int* out_errno = nullptr)
{
    if (out_errno) *out_errno = 0;
    // O_EXCL works together with O_CREAT, so `exclusive` is meant for the creating modes. It also
    // fails on an existing link, dangling or not.
    int flags = OpenFlags(mode) | O_NONBLOCK | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    int fd = -1;
    if (mode != NIMBRA_VFS_READ && NoFollowRoot(root)) {
        char leaf[kPathMax];
        int dir = OpenParentNoFollow(vfs, root, path, leaf);
        if (dir < 0) {
            // A failed walk is reported as ELOOP whatever its cause. It is therefore never taken
            // for EEXIST, which would make the atomic write try another name.
            if (out_errno) *out_errno = ELOOP;
            return nullptr;
        }
        fd = openat(dir, leaf, flags | O_NOFOLLOW, 0666);
        // Saved before fstatat and close can change it. The look at the leaf has to happen while
        // the folder is still open, and it only decides which message is given.
        int err = errno;
        struct stat st;
        bool link = fd < 0 && err == ELOOP && fstatat(dir, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        close(dir);
        if (fd < 0) {
            if (out_errno) *out_errno = err;
            if (link) {
                SDL_SetError("could not open '%s': it is a symbolic link, and links in root %d are not followed for "
                             "writing",
                             path, (int)root);
            } else {
                SDL_SetError("could not open '%s': %s", path, strerror(err));
            }
            return nullptr;
        }
    } else {
        fd = open(path, flags, 0666);
        if (fd < 0) {
            if (out_errno) *out_errno = errno;
            SDL_SetError("could not open '%s': %s", path, strerror(errno));
            return nullptr;
        }
    }
    // The check works on the open descriptor and not on the path, so what is approved is the very
    // file that is truncated and used afterwards.
    if (!NimbraInputFile_Check(fd, path, 0, nullptr)) {
        close(fd);
        if (out_errno) *out_errno = EINVAL;
        return nullptr;
    }
    bool truncate = mode == NIMBRA_VFS_WRITE || mode == NIMBRA_VFS_WRITE_READ;
    // Emptying the file comes after the check, so a refused target has lost nothing.
    if (truncate && ftruncate(fd, 0) != 0) {
        int err = errno;
        close(fd);
        if (out_errno) *out_errno = err;
        SDL_SetError("could not open '%s': %s", path, strerror(err));
        return nullptr;
    }
    // From here on the FILE owns the descriptor, so later failures must use fclose and no longer
    // close.
    FILE* fp = fdopen(fd, ModeText(mode));
    if (!fp) {
        int err = errno;
        close(fd);
        if (out_errno) *out_errno = err;
        SDL_SetError("could not open '%s': %s", path, strerror(err));
        return nullptr;
    }
    HostStream* hs = (HostStream*)calloc(1, sizeof(HostStream));
    SDL_RWops* rw = hs ? SDL_AllocRW() : nullptr;
    if (!rw) {
        free(hs);
        fclose(fp);
        if (out_errno) *out_errno = ENOMEM;
        SDL_SetError("out of memory opening '%s'", path);
        return nullptr;
    }
    // Magic and kind have to be set before the stream is handed out; without them HostStreamOf
    // would not recognise it, and syncing and locking would be skipped.
    hs->head.magic = NIMBRA_STREAM_MAGIC;
    hs->head.kind = kHostStream;
    hs->fp = fp;
    rw->size = HostSize;
    rw->seek = HostSeek;
    rw->read = HostRead;
    rw->write = HostWrite;
    rw->close = HostClose;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = hs;
    rw->hidden.unknown.data2 = nullptr;
    return rw;
}

// Returns null for a stream that is not backed by stdio, such as one from a disc image. A stream
// of unknown type that gets here must begin its data with a NimbraStreamHead, as the magic is read
// through that pointer.
HostStream* HostStreamOf(SDL_RWops* rw)
{
    if (!rw || rw->type != SDL_RWOPS_UNKNOWN || !rw->hidden.unknown.data1) return nullptr;
    HostStream* hs = (HostStream*)rw->hidden.unknown.data1;
    return hs->head.magic == NIMBRA_STREAM_MAGIC && hs->head.kind == kHostStream ? hs : nullptr;
}

// Tells the end of the file from a failure after a short read, which SDL_RWread alone does not
// reveal. A stream without our head counts as an error.
int32_t StreamStatus(SDL_RWops* rw)
{
    if (rw->type != SDL_RWOPS_UNKNOWN || !rw->hidden.unknown.data1) return NIMBRA_STREAM_ERROR;
    const NimbraStreamHead* head = (const NimbraStreamHead*)rw->hidden.unknown.data1;
    return head->magic == NIMBRA_STREAM_MAGIC ? head->status : NIMBRA_STREAM_ERROR;
}

// Forces a written file's data to the disk, so that a rename that follows can never
// expose a file whose content is still only in memory.
bool SyncFile(NimbraVfsFile* file)
{
    HostStream* hs = HostStreamOf(file->stream);
    // Without a FILE there is nothing to sync, and that counts as success.
    if (!hs) return true;
    // The order matters: fsync covers only what the kernel already has, so the stdio buffer must
    // be flushed first.
    if (fflush(hs->fp) != 0 || fsync(fileno(hs->fp)) != 0) {
        SDL_SetError("could not write the file to disk: %s", strerror(errno));
        file->error = 1;
        return false;
    }
    return true;
}

// Makes a rename inside `path`'s folder durable. Folders on some file systems cannot
// be synced; the rename itself has already happened, so that is not a failure.
void SyncParentFolder(const char* path)
{
    char folder[kPathMax];
    CopyPath(folder, path);
    char* slash = strrchr(folder, '/');
    if (!slash) return;
    // For a file directly in "/" the slash is the folder, so it is kept; cutting there would leave
    // an empty path.
    if (slash == folder) {
        slash[1] = 0;
    } else {
        *slash = 0;
    }
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

// Creates a folder and its missing parents; an existing folder is success.
bool MakeFolders(const char* path)
{
    char buf[kPathMax];
    CopyPath(buf, path);
    size_t n = strlen(buf);
    while (n > 1 && buf[n - 1] == '/') buf[--n] = 0;
    // Cuts the path at each '/' in turn and at its end: "/a/b" makes "/a" at i = 2 and "/a/b" at i
    // = 4. Starting at 1 skips the leading slash, where there would be no name to create.
    for (size_t i = 1; i <= n; ++i) {
        if (buf[i] != '/' && buf[i] != 0) continue;
        char saved = buf[i];
        buf[i] = 0;
        if (mkdir(buf, 0777) != 0 && errno != EEXIST) {
            SDL_SetError("could not create folder '%s': %s", buf, strerror(errno));
            return false;
        }
        buf[i] = saved;
    }
    // mkdir reports EEXIST for a plain file as well, so the end result is checked to be a folder.
    PathInfo info = GetPathInfo(buf);
    if (!info.is_directory) {
        SDL_SetError("could not create folder '%s': a file is in the way", buf);
        return false;
    }
    return true;
}

// MakeFolders for a user root: every component below the root is created or entered
// without following a link.
bool MakeFoldersNoFollow(const NimbraVfs* vfs, int32_t root, const char* path)
{
    const char* base = RootText(vfs, root);
    const char* below = BelowRoot(base, path);
    if (!below) {
        SDL_SetError("'%s' does not lie in root %d", path, (int)root);
        return false;
    }
    char rel[kPathMax];
    CopyPath(rel, below);
    int dir = open(base, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        SDL_SetError("could not open root folder '%s': %s", base, strerror(errno));
        return false;
    }
    char* p = rel;
    while (*p) {
        char* comp = p;
        while (*p && *p != '/') ++p;
        if (*p) *p++ = 0;
        if (!comp[0] || strcmp(comp, ".") == 0) continue;
        if (IsDotDot(comp)) {
            close(dir);
            SDL_SetError("path '%s' leaves its root", path);
            return false;
        }
        // EEXIST does not say what exists. The open that follows accepts a real folder and refuses
        // a link or a file under that name.
        if (mkdirat(dir, comp, 0777) != 0 && errno != EEXIST) {
            SDL_SetError("could not create folder '%s' of '%s': %s", comp, path, strerror(errno));
            close(dir);
            return false;
        }
        int next = openat(dir, comp, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            int err = errno;
            if (err == ENOTDIR || err == ELOOP) {
                SetNotAFolderError(dir, comp, path, root);
            } else {
                SDL_SetError("could not create folder '%s' of '%s': %s", comp, path, strerror(err));
            }
            close(dir);
            return false;
        }
        close(dir);
        dir = next;
    }
    close(dir);
    return true;
}

// Shared by NimbraVfs_Rename and the atomic write. final_new, when given, must hold kPathMax bytes
// and receives the host path that was really used, which may differ in case from new_path.
bool RenameImpl(NimbraVfs* vfs, int32_t root, const char* old_path, const char* new_path, char* final_new)
{
    if (!vfs || !ValidRoot(root) || !old_path || !new_path) {
        SDL_SetError("invalid rename arguments");
        return false;
    }
    if (ReadOnlyRoot(vfs, root, "rename")) return false;
    char from[kPathMax], to[kPathMax];
    if (!BuildPath(vfs, root, old_path, from) || !BuildPath(vfs, root, new_path, to)) return false;
    bool ci = CaseInsensitive(vfs, root);
    if (ci) {
        if (!Resolve(vfs, root, old_path, kMustExist, from)) return false;
        // A target that exists in another case takes its spelling on disk, so saving "SAVE.BIN"
        // over "save.bin" replaces that file and does not leave two names that differ only by
        // case.
        if (!Resolve(vfs, root, new_path, kLastMayBeMissing, to)) return false;
    }
    bool walk_failed = false;
    if (!RenameHost(vfs, root, from, to, &walk_failed)) {
        char reason[256];
        // Copied before the retry, because Resolve may replace the SDL error and change errno.
        Nimbra_CopyString(reason, sizeof(reason), walk_failed ? SDL_GetError() : strerror(errno));
        bool retry = false;
        if (ci) {
            char r_from[kPathMax], r_to[kPathMax];
            // A second attempt is made at most once, and only when a path has vanished since it
            // was resolved and resolving it again succeeds.
            if (!Exists(from) && Resolve(vfs, root, old_path, kMustExist, r_from)) {
                memcpy(from, r_from, kPathMax);
                if (!Exists(to) && Resolve(vfs, root, new_path, kLastMayBeMissing, r_to)) memcpy(to, r_to, kPathMax);
                retry = true;
            } else if (!Exists(to) && Resolve(vfs, root, new_path, kLastMayBeMissing, r_to)) {
                memcpy(to, r_to, kPathMax);
                retry = true;
            }
        }
        if (!retry || !RenameHost(vfs, root, from, to, &walk_failed)) {
            if (retry) Nimbra_CopyString(reason, sizeof(reason), walk_failed ? SDL_GetError() : strerror(errno));
            SDL_SetError("could not rename '%s' to '%s': %s", old_path, new_path, reason);
            return false;
        }
    }
    DropCache(vfs, root);
    if (final_new) memcpy(final_new, to, kPathMax);
    return true;
}

// Glob over host folders, one pattern component per folder level.
struct GlobWalk {
    // Told each match with `user`; 0 stops the walk.
    NimbraVfsGlobCallback callback;
    // Handed back to the callback unchanged.
    void* user;
    uint32_t flags;
    bool stopped;
};

int CompareBytes(const void* a, const void* b) { return strcmp(*(char* const*)a, *(char* const*)b); }

bool GlobLevel(GlobWalk* w, const char* abs_dir, const char* rel_dir, const char* pattern)
{
    const char* slash = strchr(pattern, '/');
    size_t comp_len = slash ? (size_t)(slash - pattern) : strlen(pattern);
    const char* rest = slash ? slash : "";
    while (*rest == '/') ++rest;
    char comp[kPathMax];
    if (comp_len >= kPathMax) return false;
    memcpy(comp, pattern, comp_len);
    comp[comp_len] = 0;
    // A leading '/' in the pattern gives an empty component, which is skipped without going down a
    // level.
    if (!comp[0]) return rest[0] ? GlobLevel(w, abs_dir, rel_dir, rest) : true;

    DIR* dir = opendir(abs_dir);
    if (!dir) {
        SDL_SetError("could not list '%s': %s", abs_dir, strerror(errno));
        return false;
    }
    char** names = nullptr;
    size_t count = 0, cap = 0;
    bool ok = true;
    while (struct dirent* d = readdir(dir)) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        // Names that start with a dot are matched like others; only "." and ".." were left out
        // above.
        if (!Nimbra_GlobMatch(comp, d->d_name, (w->flags & NIMBRA_GLOB_CASE_INSENSITIVE) != 0)) continue;
        if (count == cap) {
            size_t ncap = cap ? cap * 2 : 32;
            void* grown = realloc(names, ncap * sizeof(char*));
            if (!grown) {
                ok = false;
                break;
            }
            names = (char**)grown;
            cap = ncap;
        }
        names[count] = strdup(d->d_name);
        if (!names[count]) {
            ok = false;
            break;
        }
        ++count;
    }
    // The folder is read to its end and closed before recursion and callbacks begin, so deep trees
    // do not pile up open folders and the names can be sorted first.
    closedir(dir);
    if (!ok) SDL_SetError("out of memory listing '%s'", abs_dir);
    // readdir has no defined order. Sorting by bytes gives the same sequence on each run, with
    // upper-case ASCII letters before lower-case ones.
    if (ok && count > 1) qsort(names, count, sizeof(char*), CompareBytes);
    for (size_t i = 0; ok && i < count; ++i) {
        char full[kPathMax], rel[kPathMax];
        int n1 = snprintf(full, kPathMax, "%s/%s", abs_dir, names[i]);
        int n2 = snprintf(rel, kPathMax, "%s%s%s", rel_dir, rel_dir[0] ? "/" : "", names[i]);
        if (n1 < 0 || (size_t)n1 >= kPathMax || n2 < 0 || (size_t)n2 >= kPathMax) {
            SDL_SetError("path '%s' is too long", names[i]);
            ok = false;
            break;
        }
        PathInfo info = GetPathInfo(full);
        if (!info.exists) {
            SDL_SetError("'%s' disappeared while listing", full);
            ok = false;
            break;
        }
        if (rest[0]) {
            // Files that match an inner component are passed over silently, as nothing can lie
            // below them.
            if (info.is_directory) ok = GlobLevel(w, full, rel, rest);
            continue;
        }
        uint32_t kinds = w->flags & (NIMBRA_GLOB_FILES | NIMBRA_GLOB_DIRECTORIES);
        // With neither kind asked for, both are reported. Something that is neither a file nor a
        // folder is left out in either case.
        bool wanted = (info.is_file && (kinds == 0 || (kinds & NIMBRA_GLOB_FILES))) ||
                      (info.is_directory && (kinds == 0 || (kinds & NIMBRA_GLOB_DIRECTORIES)));
        if (!wanted) continue;
        // The entry points at the local buffer `rel`, so a callback that wants to keep the path
        // must copy it.
        NimbraVfsGlobEntry entry = {rel, info.size, info.is_directory ? 1 : 0};
        if (w->callback(w->user, &entry) == 0) {
            w->stopped = true;
            SDL_SetError("glob stopped by its callback");
            ok = false;
        }
    }
    for (size_t i = 0; i < count; ++i) free(names[i]);
    free(names);
    return ok;
}

void InitRootText(char* dst, const char* path)
{
    Nimbra_CopyString(dst, kPathMax, path);
    ToSlashes(dst);
}

// Falls back to "." when the current folder cannot be read or does not fit, so the root text is
// never left empty.
void CurrentFolderOr(char* dst)
{
    char cwd[kPathMax];
    if (getcwd(cwd, sizeof(cwd))) {
        InitRootText(dst, cwd);
    } else {
        InitRootText(dst, ".");
    }
}

}  // namespace

// --- Set-up ----------------------------------------------------------------------

void NimbraVfs_Init(NimbraVfs* vfs, const NimbraVfsDesc* desc)
{
    if (!vfs) return;
    // Overwrites the structure without releasing anything, so it must not hold listings or disc
    // images at this point; call NimbraVfs_DeinitInternal before using Init a second time.
    memset(vfs, 0, sizeof(*vfs));
    NimbraVfsDesc none = {};
    if (!desc) desc = &none;
    char* r0 = vfs->root_paths[Slot(0)];
    char* r1 = vfs->root_paths[Slot(1)];
    char* r2 = vfs->root_paths[Slot(2)];
    char* r3 = vfs->root_paths[Slot(3)];
    if (desc->asset_root && desc->asset_root[0]) {
        InitRootText(r0, desc->asset_root);
    } else {
        CurrentFolderOr(r0);
    }
    if (desc->resource_root && desc->resource_root[0]) {
        InitRootText(r3, desc->resource_root);
    } else {
        CurrentFolderOr(r3);
    }
    // Null and empty differ here: null asks SDL for the per-user folder, an empty text means the
    // current folder. For the asset and resource roots above, both mean the current folder.
    if (desc->user_root) {
        if (desc->user_root[0]) {
            InitRootText(r1, desc->user_root);
        } else {
            CurrentFolderOr(r1);
        }
    } else {
        const char* org = desc->organisation ? desc->organisation : "nimbra";
        const char* app = desc->application ? desc->application : "nimbra";
        char* pref = SDL_GetPrefPath(org, app);
        if (pref) {
            InitRootText(r1, pref);
            SDL_free(pref);
        } else {
            CurrentFolderOr(r1);
        }
    }
    if (desc->second_user_root) {
        if (desc->second_user_root[0]) {
            InitRootText(r2, desc->second_user_root);
        } else {
            CurrentFolderOr(r2);
        }
    } else {
        // Without a second user folder, root 2 is the same folder as root 1; this must come after
        // r1 has been filled in.
        memcpy(r2, r1, kPathMax);
    }
    SweepTemporaries(r1);
    // Equal roots are swept once. Both sweeps run before the structure is used, so no save of this
    // instance can be in progress yet.
    if (strcmp(r1, r2) != 0) SweepTemporaries(r2);
}

NimbraVfs* NimbraVfs_Create(const NimbraVfsDesc* desc)
{
    NimbraVfs* vfs = (NimbraVfs*)malloc(sizeof(NimbraVfs));
    if (!vfs) {
        SDL_OutOfMemory();
        return nullptr;
    }
    NimbraVfs_Init(vfs, desc);
    return vfs;
}

// Releases what the roots hold and resets their options, but keeps the structure and its root
// texts. This is the way to shut down an instance that was not allocated by NimbraVfs_Create.
void NimbraVfs_DeinitInternal(NimbraVfs* vfs)
{
    if (!vfs) return;
    for (int32_t r = 0; r < NIMBRA_VFS_ROOT_COUNT; ++r) {
        DropCache(vfs, r);
        NimbraIso9660_Destroy(vfs->disc_images[r]);
        vfs->disc_images[r] = nullptr;
        vfs->root_options[r] = 0;
    }
}

// Only for instances from NimbraVfs_Create: it ends in free, which the static one from
// Nimbra_GetVfs must never reach.
void NimbraVfs_Destroy(NimbraVfs* vfs)
{
    if (!vfs) return;
    NimbraVfs_DeinitInternal(vfs);
    free(vfs);
}

NimbraVfs* Nimbra_GetVfs(void) { return &s_vfs; }

// Gives a pointer into the instance, or "" for a bad argument. The text changes when the root is
// set again, so copy it if it must last. For a disc root it is the path of the image.
const char* NimbraVfs_RootPath(const NimbraVfs* vfs, int32_t root)
{
    if (!vfs || !ValidRoot(root)) return "";
    return RootText(vfs, root);
}

bool NimbraVfs_SetRoot(NimbraVfs* vfs, int32_t root, const char* folder)
{
    if (!vfs || (root != 0 && root != 3)) {
        SDL_SetError("only roots 0 and 3 can be set");
        return false;
    }
    if (!folder || !folder[0] || strlen(folder) >= kPathMax) {
        SDL_SetError("root folder path is empty or too long");
        return false;
    }
    CopyPath(vfs->root_paths[Slot(root)], folder);
    // Listings and a mounted image belong to the old root; with the image gone, the root reads
    // from the host folder again.
    DropCache(vfs, root);
    NimbraIso9660_Destroy(vfs->disc_images[root]);
    vfs->disc_images[root] = nullptr;
    return true;
}

bool NimbraVfs_SetDiscRoot(NimbraVfs* vfs, int32_t root, const char* image_path)
{
    if (!vfs || (root != 0 && root != 3)) {
        SDL_SetError("only roots 0 and 3 can hold a disc image");
        return false;
    }
    if (!image_path || !image_path[0] || strlen(image_path) >= kPathMax) {
        SDL_SetError("disc image path is empty or too long");
        return false;
    }
    // The new image is opened before the old one is let go, so a failed open leaves the root as it
    // was.
    NimbraIso9660* image = NimbraIso9660_Open(image_path);
    if (!image) return false;
    DropCache(vfs, root);
    NimbraIso9660_Destroy(vfs->disc_images[root]);
    vfs->disc_images[root] = image;
    CopyPath(vfs->root_paths[Slot(root)], image_path);
    return true;
}

bool NimbraVfs_SetRootOptions(NimbraVfs* vfs, int32_t root, uint32_t options)
{
    if (!vfs || !ValidRoot(root) || options > 1) {
        SDL_SetError("invalid root options");
        return false;
    }
    // Setting the same value keeps the cached listings; a real change drops them.
    if (vfs->root_options[root] == options) return true;
    DropCache(vfs, root);
    vfs->root_options[root] = options;
    return true;
}

// --- Files -----------------------------------------------------------------------

namespace {

// NimbraVfs_Open, optionally creating a file that must not exist yet. On failure
// *out_errno holds the errno of the last host open (0 when none was tried).
bool OpenImpl(NimbraVfs* vfs, int32_t root, const char* path, int32_t mode, bool exclusive,
              NimbraVfsFile** out_file, int* out_errno)
{
    *out_errno = 0;
    if (!out_file) {
        SDL_SetError("invalid open arguments");
        return false;
    }
    *out_file = nullptr;
    if (!vfs || !ValidRoot(root) || !path) {
        SDL_SetError("invalid open arguments");
        return false;
    }
    // An unknown mode is treated as reading and not as an error, so a bad value can never create
    // or empty a file.
    if (mode < 0 || mode > NIMBRA_VFS_APPEND) mode = NIMBRA_VFS_READ;
    SDL_RWops* stream = nullptr;
    if (vfs->disc_images[root]) {
        if (mode != NIMBRA_VFS_READ) {
            SDL_SetError("'%s' cannot be written: root %d is a disc image", path, (int)root);
            return false;
        }
        // The image receives the relative path as given; BuildPath is not involved, as the root
        // text names the image and not a folder.
        stream = NimbraIso9660_OpenFile(vfs->disc_images[root], path, CaseInsensitive(vfs, root));
        if (!stream) return false;
    } else {
        if (root == 3 && mode != NIMBRA_VFS_READ) {
            SDL_SetError("'%s' cannot be written: the resources root is read-only", path);
            return false;
        }
        char full[kPathMax];
        if (!BuildPath(vfs, root, path, full)) return false;
        bool ci = CaseInsensitive(vfs, root);
        bool creates = mode == NIMBRA_VFS_WRITE || mode == NIMBRA_VFS_WRITE_READ || mode == NIMBRA_VFS_APPEND;
        // A creating open looks for an existing spelling first. Otherwise writing "Save.bin"
        // beside "save.bin" would make a second file and leave both ambiguous.
        if (creates && ci && !Resolve(vfs, root, path, kLastMayBeMissing, full)) return false;
        stream = OpenHost(vfs, root, full, mode, exclusive, out_errno);
        // Reading and updating try the path as written first and resolve case only after a
        // failure, so a correctly spelled path costs no folder listing.
        if (!stream && ci) {
            char kept[256];
            Nimbra_CopyString(kept, sizeof(kept), SDL_GetError());
            char resolved[kPathMax];
            // If the path does exist, the open failed for another reason, such as permissions, and
            // another spelling would not help; the first message is then put back.
            if (!Exists(full) && Resolve(vfs, root, path, creates ? kLastMayBeMissing : kMustExist, resolved)) {
                stream = OpenHost(vfs, root, resolved, mode, exclusive, out_errno);
            } else {
                SDL_SetError("%s", kept);
            }
        }
        if (!stream) return false;
        // The open may have created a name that a cached listing lacks.
        if (mode != NIMBRA_VFS_READ) DropCache(vfs, root);
    }
    NimbraVfsFile* file = (NimbraVfsFile*)calloc(1, sizeof(NimbraVfsFile));
    if (!file) {
        SDL_RWclose(stream);
        SDL_OutOfMemory();
        return false;
    }
    file->stream = stream;
    *out_file = file;
    return true;
}

}  // namespace

bool NimbraVfs_Open(NimbraVfs* vfs, int32_t root, const char* path, int32_t mode, NimbraVfsFile** out_file)
{
    int err = 0;
    return OpenImpl(vfs, root, path, mode, false, out_file, &err);
}

// Clears the count and checks the arguments of a read or write; a bad buffer marks
// the file in error.
static bool TransferArgsValid(NimbraVfsFile* file, const void* buffer, size_t size, size_t* out_count,
                              const char* what)
{
    // Cleared before the checks, so the caller never sees a stale count after a failure.
    if (out_count) *out_count = 0;
    if (!file) {
        SDL_SetError("no file");
        return false;
    }
    if (!file->stream || (!buffer && size > 0)) {
        file->error = 1;
        SDL_SetError("invalid %s arguments", what);
        return false;
    }
    return true;
}

// True only when all bytes arrived. With 6 bytes left and 10 requested it returns false, sets the
// count to 6 and marks the end of the file; those 6 bytes are valid. A request for 0 bytes
// succeeds without touching the stream.
bool NimbraVfs_Read(NimbraVfsFile* file, void* buffer, size_t size, size_t* out_count)
{
    if (!TransferArgsValid(file, buffer, size, out_count, "read")) return false;
    if (size == 0) return true;
    size_t got = SDL_RWread(file->stream, buffer, 1, size);
    if (out_count) *out_count = got;
    if (got == size) return true;
    if (StreamStatus(file->stream) == NIMBRA_STREAM_EOF) {
        file->eof = 1;
        SDL_SetError("end of file");
    } else {
        file->error = 1;
    }
    return false;
}

// A short write marks the file in error and returns false, with out_count telling how much was
// taken.
bool NimbraVfs_Write(NimbraVfsFile* file, const void* buffer, size_t size, size_t* out_count)
{
    if (!TransferArgsValid(file, buffer, size, out_count, "write")) return false;
    if (size == 0) return true;
    size_t put = SDL_RWwrite(file->stream, buffer, 1, size);
    if (out_count) *out_count = put;
    if (put == size) return true;
    file->error = 1;
    return false;
}

bool NimbraVfs_Seek(NimbraVfsFile* file, int64_t offset, int32_t whence)
{
    if (!file) {
        SDL_SetError("no file");
        return false;
    }
    if (!file->stream || whence < 0 || whence > 2) {
        file->error = 1;
        SDL_SetError("invalid seek arguments");
        return false;
    }
    int w = whence == 0 ? RW_SEEK_SET : whence == 1 ? RW_SEEK_CUR : RW_SEEK_END;
    if (SDL_RWseek(file->stream, offset, w) < 0) {
        file->error = 1;
        return false;
    }
    // The end-of-file mark goes, but an earlier error stays until NimbraVfs_ClearError.
    file->eof = 0;
    return true;
}

int64_t NimbraVfs_Tell(NimbraVfsFile* file)
{
    if (!file || !file->stream) {
        SDL_SetError("no file");
        return -1;
    }
    Sint64 pos = SDL_RWtell(file->stream);
    if (pos < 0) file->error = 1;
    return pos;
}

int64_t NimbraVfs_GetSize(NimbraVfsFile* file)
{
    if (!file || !file->stream) {
        SDL_SetError("no file");
        return -1;
    }
    Sint64 size = SDL_RWsize(file->stream);
    if (size >= 0) return size;
    // For a stream that cannot tell its size: remember the position, seek to the end and return.
    // If the way back fails, the position is lost, so the file is marked in error.
    Sint64 pos = SDL_RWtell(file->stream);
    Sint64 end = pos >= 0 ? SDL_RWseek(file->stream, 0, RW_SEEK_END) : -1;
    if (pos < 0 || end < 0 || SDL_RWseek(file->stream, pos, RW_SEEK_SET) < 0) {
        file->error = 1;
        return -1;
    }
    file->eof = 0;
    return end;
}

// Reads up to and including a line break and always ends the text with a zero. "\r\n" becomes
// "\n". A line longer than the buffer comes in pieces: with size 4, "abcdef\n" gives "abc", "def"
// and "\n".
bool NimbraVfs_ReadLine(NimbraVfsFile* file, char* buffer, size_t size)
{
    if (!file || !file->stream || !buffer || size == 0) {
        SDL_SetError("invalid read-line arguments");
        return false;
    }
    size_t len = 0;
    // Keeps one byte free for the terminator, so a buffer of size 1 yields an empty text and
    // false.
    while (len + 1 < size) {
        char c;
        if (SDL_RWread(file->stream, &c, 1, 1) != 1) {
            if (StreamStatus(file->stream) == NIMBRA_STREAM_EOF) {
                file->eof = 1;
            } else {
                file->error = 1;
            }
            break;
        }
        if (c == '\n') {
            if (len > 0 && buffer[len - 1] == '\r') {
                // The '\n' takes the place of the '\r' already stored, so "ab\r\n" ends as "ab\n".
                // A '\r' elsewhere in the line is kept.
                buffer[len - 1] = '\n';
            } else {
                buffer[len++] = '\n';
            }
            break;
        }
        buffer[len++] = c;
    }
    buffer[len] = 0;
    // A last line without a line break still returns true, with the end-of-file mark already set;
    // false comes on the next call, when nothing was read.
    return len > 0;
}

bool NimbraVfs_Flush(NimbraVfsFile* file)
{
    if (!file || !file->stream) {
        SDL_SetError("no file");
        return false;
    }
    // Streams that are not backed by stdio have no buffer here, so flushing them succeeds. This
    // hands data to the system but does not force it to disk; SyncFile does that.
    HostStream* hs = HostStreamOf(file->stream);
    if (hs && fflush(hs->fp) != 0) {
        SDL_SetError("flush failed: %s", strerror(errno));
        clearerr(hs->fp);
        file->error = 1;
        return false;
    }
    return true;
}

bool NimbraVfs_Eof(const NimbraVfsFile* file) { return file && file->eof; }

// A null file counts as being in error, whereas NimbraVfs_Eof answers false for it.
bool NimbraVfs_HasError(const NimbraVfsFile* file) { return !file || file->error; }

void NimbraVfs_ClearError(NimbraVfsFile* file)
{
    if (!file) return;
    file->eof = 0;
    file->error = 0;
}

// The file is gone afterwards whatever the result. After writing, the result must be looked at,
// because the last buffered bytes go out here.
bool NimbraVfs_Close(NimbraVfsFile* file)
{
    if (!file) {
        SDL_SetError("no file");
        return false;
    }
    bool ok = true;
    if (file->stream) ok = SDL_RWclose(file->stream) == 0;
    free(file);
    return ok;
}

// --- Whole files and names --------------------------------------------------------

bool NimbraVfs_ReadAll(NimbraVfs* vfs, int32_t root, const char* path, uint64_t limit, void** out_data,
                       size_t* out_size)
{
    if (out_data) *out_data = nullptr;
    if (out_size) *out_size = 0;
    if (!out_data || !out_size) {
        SDL_SetError("invalid read arguments");
        return false;
    }
    NimbraVfsFile* file = nullptr;
    if (!NimbraVfs_Open(vfs, root, path, NIMBRA_VFS_READ, &file)) return false;
    int64_t size = NimbraVfs_GetSize(file);
    if (size < 0) {
        SDL_SetError("could not find the size of '%s'", path);
        NimbraVfs_Close(file);
        return false;
    }
    // An empty file is a failure here, so a true result always comes with at least one byte.
    if (size == 0) {
        NimbraVfs_Close(file);
        SDL_SetError("'%s' is empty", path);
        return false;
    }
    if (limit == 0) limit = NIMBRA_VFS_READ_ALL_DEFAULT_MAX;
    // The second comparison matters where size_t is narrower than 64 bits and the cast for malloc
    // would cut the size.
    if ((uint64_t)size > limit || (uint64_t)size > (uint64_t)SIZE_MAX) {
        NimbraVfs_Close(file);
        SDL_SetError("'%s' is larger than %llu bytes", path, (unsigned long long)limit);
        return false;
    }
    void* data = malloc((size_t)size);
    if (!data) {
        NimbraVfs_Close(file);
        SDL_SetError("out of memory reading '%s'", path);
        return false;
    }
    size_t got = 0;
    // Exactly the measured size is requested, so a file that shrank in the meantime fails as a
    // short read and not as partly filled data.
    bool ok = NimbraVfs_Read(file, data, (size_t)size, &got);
    if (!ok) {
        char reason[256];
        // SDL_SetError writes into the buffer that SDL_GetError returns, so the reason is copied
        // before it becomes part of the new message.
        Nimbra_CopyString(reason, sizeof(reason), SDL_GetError());
        SDL_SetError("could not read '%s': %s", path, reason);
    }
    if (!NimbraVfs_Close(file)) ok = false;
    if (!ok) {
        free(data);
        return false;
    }
    *out_data = data;
    *out_size = (size_t)size;
    return true;
}

namespace {

// The path as the user finds it on disk, for messages: the root's folder and the
// relative path (the relative path alone when they do not fit together).
struct Shown {
    char text[kPathMax];
};
Shown ShownPath(const NimbraVfs* vfs, int32_t root, const char* path)
{
    Shown out;
    char saved[256];
    // BuildPath sets an SDL error when it refuses a path; saving and restoring keeps this helper
    // from replacing the error that is being reported.
    Nimbra_CopyString(saved, sizeof(saved), SDL_GetError());
    if (!BuildPath(vfs, root, path, out.text)) Nimbra_CopyString(out.text, sizeof(out.text), path);
    SDL_SetError("%s", saved);
    return out;
}

}  // namespace

// Writes a temporary beside the target, syncs it and renames it over the target, so a reader finds
// the old content or the new one, never a mixture. A size of 0 gives an empty file. If a step up
// to the rename fails, the target keeps its old content.
bool NimbraVfs_WriteAllAtomic(NimbraVfs* vfs, int32_t root, const char* path, const void* data, size_t size)
{
    if (!vfs || !ValidRoot(root) || !path || !path[0] || (!data && size > 0)) {
        SDL_SetError("invalid atomic write arguments");
        return false;
    }
    if (root == 3) {
        SDL_SetError("'%s' cannot be written: the resources root is read-only", path);
        return false;
    }
    // A fresh temporary name every time, created exclusively: a leftover of an
    // earlier save (a file, a folder, a link planted under that name) can neither
    // block this save nor redirect it.
    char tmp[kPathMax];
    NimbraVfsFile* file = nullptr;
    // Up to eight names are tried, attempts 0 to 7. Only EEXIST leads to another try; any other
    // reason would meet the next name as well.
    for (int attempt = 0; !file; ++attempt) {
        // The temporary is the target's path with a suffix, hence in the same folder, because a
        // rename cannot cross file systems. The pattern must match what TempWriter parses, or
        // leftovers would never be swept.
        int n = snprintf(tmp, sizeof(tmp), "%s%s%d-%08x.tmp", path, kTempMarker, (int)getpid(),
                         (unsigned)TempNumber());
        if (n < 0 || (size_t)n >= sizeof(tmp)) {
            SDL_SetError("path '%s' is too long", path);
            return false;
        }
        int err = 0;
        if (!OpenImpl(vfs, root, tmp, NIMBRA_VFS_WRITE, true, &file, &err) && (err != EEXIST || attempt == 7)) {
            char reason[256];
            Nimbra_CopyString(reason, sizeof(reason), SDL_GetError());
            SDL_SetError("could not save '%s': %s", ShownPath(vfs, root, path).text, reason);
            return false;
        }
    }
    // Held until the file is closed: a sweep in another copy of the program leaves a
    // temporary alone while its writer holds this lock.
    if (HostStream* hs = HostStreamOf(file->stream)) (void)flock(fileno(hs->fp), LOCK_EX | LOCK_NB);
    // Each step runs only if the one before succeeded, and the data must be on disk before the
    // rename below makes it visible.
    bool ok = NimbraVfs_Write(file, data, size, nullptr) && NimbraVfs_Flush(file) && SyncFile(file);
    char reason[256] = {0};
    if (!ok) Nimbra_CopyString(reason, sizeof(reason), SDL_GetError());
    // The file is closed in either case; a close error counts only if nothing failed earlier, so
    // the first reason is the one reported.
    if (!NimbraVfs_Close(file) && ok) {
        ok = false;
        Nimbra_CopyString(reason, sizeof(reason), SDL_GetError());
    }
    char final_path[kPathMax];
    if (ok && !RenameImpl(vfs, root, tmp, path, final_path)) {
        ok = false;
        Nimbra_CopyString(reason, sizeof(reason), SDL_GetError());
    }
    if (!ok) {
        // Removing sets errors of its own, which is why the reason was copied beforehand and the
        // message is written last.
        NimbraVfs_Remove(vfs, root, tmp);
        SDL_SetError("could not save '%s': %s", ShownPath(vfs, root, path).text, reason);
        return false;
    }
    // The folder to sync comes from the path the rename really used, since its case may differ
    // from `path`.
    SyncParentFolder(final_path);
    return true;
}

// Clears *out_stat first, so it reads as "does not exist" after a failure. Links are followed, and
// the size of a folder on the host is given as 0.
bool NimbraVfs_Stat(NimbraVfs* vfs, int32_t root, const char* path, NimbraVfsStat* out_stat)
{
    if (out_stat) memset(out_stat, 0, sizeof(*out_stat));
    if (!vfs || !out_stat || !ValidRoot(root) || !path) {
        SDL_SetError("invalid stat arguments");
        return false;
    }
    if (vfs->disc_images[root]) {
        return NimbraIso9660_Stat(vfs->disc_images[root], path, CaseInsensitive(vfs, root), out_stat);
    }
    char full[kPathMax];
    if (!BuildPath(vfs, root, path, full)) return false;
    PathInfo info = GetPathInfo(full);
    // Case is resolved only after the exact path was not found, so a correct spelling needs no
    // listing.
    if (!info.exists && CaseInsensitive(vfs, root)) {
        char resolved[kPathMax];
        if (Resolve(vfs, root, path, kMustExist, resolved)) info = GetPathInfo(resolved);
    }
    if (!info.exists) {
        SDL_SetError("'%s' does not exist", path);
        return false;
    }
    out_stat->size = info.size;
    out_stat->exists = 1;
    out_stat->is_directory = info.is_directory ? 1 : 0;
    out_stat->is_file = info.is_file ? 1 : 0;
    return true;
}

// Also false for a refused path or an unset root; the SDL error then holds the reason.
bool NimbraVfs_Exists(NimbraVfs* vfs, int32_t root, const char* path)
{
    NimbraVfsStat st;
    return NimbraVfs_Stat(vfs, root, path, &st) && st.exists;
}

bool NimbraVfs_CreateDirectory(NimbraVfs* vfs, int32_t root, const char* path)
{
    if (!vfs || !ValidRoot(root) || !path || !path[0]) {
        SDL_SetError("invalid create-folder arguments");
        return false;
    }
    if (ReadOnlyRoot(vfs, root, "creating a folder")) return false;
    char full[kPathMax];
    if (!BuildPath(vfs, root, path, full)) return false;
    // Parents that exist in another case are reused: with "saves" on disk, "SAVES/new" creates
    // "saves/new". Components from the first missing one on keep the spelling given.
    if (CaseInsensitive(vfs, root) && !Resolve(vfs, root, path, kTrailingMayBeMissing, full)) return false;
    if (!(NoFollowRoot(root) ? MakeFoldersNoFollow(vfs, root, full) : MakeFolders(full))) return false;
    DropCache(vfs, root);
    return true;
}

bool NimbraVfs_Remove(NimbraVfs* vfs, int32_t root, const char* path)
{
    if (!vfs || !ValidRoot(root) || !path) {
        SDL_SetError("invalid remove arguments");
        return false;
    }
    if (ReadOnlyRoot(vfs, root, "removing")) return false;
    // An empty path names the root folder itself, which is never removed.
    const char* rest = path;
    while (IsSep(*rest)) ++rest;
    if (!*rest) {
        SDL_SetError("removing refused: the path names root %d itself", (int)root);
        return false;
    }
    char full[kPathMax];
    if (!BuildPath(vfs, root, path, full)) return false;
    if (!Exists(full) && CaseInsensitive(vfs, root)) {
        char resolved[kPathMax];
        // If resolving fails, the path as written is still tried. That is how a dangling link can
        // be removed by its exact name, although Exists reports it as missing.
        if (Resolve(vfs, root, path, kMustExist, resolved)) memcpy(full, resolved, kPathMax);
    }
    bool walk_failed = false;
    if (!RemoveHost(vfs, root, full, &walk_failed)) {
        char reason[256];
        Nimbra_CopyString(reason, sizeof(reason), walk_failed ? SDL_GetError() : strerror(errno));
        SDL_SetError("could not remove '%s': %s", path, reason);
        return false;
    }
    DropCache(vfs, root);
    return true;
}

bool NimbraVfs_Rename(NimbraVfs* vfs, int32_t root, const char* old_path, const char* new_path)
{
    return RenameImpl(vfs, root, old_path, new_path, nullptr);
}

// Matches are reported relative to `folder`. The pattern is taken level by level, so "*" does not
// go into subfolders. Having no matches is a success, while a callback that returns 0 makes the
// result false.
bool NimbraVfs_Glob(NimbraVfs* vfs, int32_t root, const char* folder, const char* pattern, uint32_t flags,
                    NimbraVfsGlobCallback callback, void* user)
{
    if (!vfs || !ValidRoot(root) || !callback) {
        SDL_SetError("invalid glob arguments");
        return false;
    }
    if (!folder || !folder[0]) folder = ".";
    if (!pattern || !pattern[0]) pattern = "*";
    if (vfs->disc_images[root]) {
        return NimbraIso9660_Glob(vfs->disc_images[root], folder, pattern, flags, CaseInsensitive(vfs, root),
                                  callback, user);
    }
    char full[kPathMax];
    if (!BuildPath(vfs, root, folder, full)) return false;
    if (!GetPathInfo(full).is_directory) {
        char resolved[kPathMax];
        // Another spelling is tried only when nothing exists under the exact one; if a file stands
        // there, the call fails at once.
        if (CaseInsensitive(vfs, root) && !Exists(full) && Resolve(vfs, root, folder, kMustExist, resolved) &&
            GetPathInfo(resolved).is_directory) {
            memcpy(full, resolved, kPathMax);
        } else {
            SDL_SetError("could not list '%s': no such folder", folder);
            return false;
        }
    }
    GlobWalk walk = {callback, user, flags, false};
    return GlobLevel(&walk, full, "", pattern);
}

// Matches in one pass with one point to return to, the last '*'. For "*ab" and "aab", the first
// 'a' matches and 'b' fails against the second 'a'; the star then takes one character, and "ab"
// matches the rest. Earlier stars need no second look, since a later one can absorb the same
// characters.
bool Nimbra_GlobMatch(const char* pattern, const char* name, bool case_insensitive)
{
    if (!pattern || !name) return false;
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        char p = *pattern;
        char c = *name;
        if (case_insensitive) {
            // Folds ASCII letters only; other bytes must be equal.
            if (p >= 'A' && p <= 'Z') p = (char)(p - 'A' + 'a');
            if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        }
        if (p == '*') {
            // The star matches nothing at first; `resume` marks the spot from which it may grow.
            star = pattern++;
            resume = name;
            continue;
        }
        // '?' stands for one byte that is not '/', so a character of several bytes needs several
        // of them.
        if (p && ((p == '?' && c != '/') || (p != '?' && p == c))) {
            ++pattern;
            ++name;
            continue;
        }
        // Backtrack: let the last '*' swallow one more character, never a '/'.
        if (star && *resume != '/') {
            pattern = star + 1;
            name = ++resume;
            continue;
        }
        return false;
    }
    while (*pattern == '*') ++pattern;
    // The name is used up, so the match holds only if no pattern is left once trailing stars,
    // which can match nothing, are skipped.
    return *pattern == 0;
}
