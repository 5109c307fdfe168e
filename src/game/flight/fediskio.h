// The flight's file access: every file the flight reads or writes goes through here.
// One file is current at a time (`fileptr`, named `openfilename`); opens are tried a
// fixed number of times (4, or 2 on the VEK98 logic), short reads are retried and then
// put to the player as a retry-or-fail question, and a required file or memory that
// cannot be had ends the program with the game's own message. Main thread only, not
// reentrant.
#pragma once

#include <cstddef>
#include <cstdint>

struct NimbraVfsFile;

enum : int32_t {
    FEDISKIO_NAME_BYTES = 256,    // names must be shorter
    FEDISKIO_FATAL_TEXT_MAX = 128,
    FEDISKIO_READ_TRIES = 15,
    FEDISKIO_RETRY_TRIES = 5,
    FEDISKIO_CHUNK_BYTES = 512,
};

// The name last opened (always terminated; a name too long to hold is cut).
extern char openfilename[FEDISKIO_NAME_BYTES];
// The current file, or null after a failed open or a close.
extern NimbraVfsFile* fileptr;
// 1 after a short write or when the player gave up at the read prompt; 0 after a
// complete read or write.
extern int16_t fileerror;
// The fatal-error texts: the built-in pair until the flight text tables load, then
// their cells 10 and 11.
extern const char* const* fatalerrstrings;
extern const char* const fatalerrstr[2];

// A seam for tests: the storage calls the module makes, so tests can put a fake behind
// them. Each entry has the contract of the game storage call of the same name
// (VekStorage_*).
struct FediskioStorageOps {
    // Opens a file of the storage class; installation classes read only. Null on failure.
    NimbraVfsFile* (*open)(int32_t storage_class, const char* path, const char* mode);
    // Whole items read; 0 for a zero size or count or no file.
    size_t (*read)(void* buffer, size_t size, size_t count, NimbraVfsFile* file);
    // Whole items written; 0 for a zero size or count or no file.
    size_t (*write)(const void* buffer, size_t size, size_t count, NimbraVfsFile* file);
    // 0 or -1 (-1 for no file).
    int32_t (*close)(NimbraVfsFile* file);
    // Remembers the class remove_open_file removes from.
    void (*set_open_file_root)(int32_t storage_class);
    // Removes a file of that class; 0 or -1.
    int32_t (*remove_open_file)(const char* path);
    // origin 0 start, 1 current, 2 end; 0 or -1.
    int32_t (*seek)(NimbraVfsFile* file, int64_t offset, int32_t origin);
    // The size when it is below 2^31, else 0.
    int32_t (*file_length)(NimbraVfsFile* file);
    // Whether the last read stopped at the end of the file (nothing more can come).
    // May be null: such a storage never tells.
    bool (*at_end)(NimbraVfsFile* file);
    // User classes only: replaces the whole file with `length` bytes, or leaves the old
    // file as it was; 0 or -1.
    int32_t (*replace_whole)(int32_t storage_class, const char* path, const void* data, size_t length);
    // User classes only: removes a file; 0 or -1.
    int32_t (*remove)(int32_t storage_class, const char* path);
};
// Null restores the game storage.
void fediskio_SetStorageOps(const FediskioStorageOps* ops);
// The storage calls in use; the flight's other stored records go through them too.
const FediskioStorageOps* fediskio_StorageOps(void);

// Opens `name` in the storage class with the attempt count, leaving the result in
// `fileptr`. 1 at the first success. When every attempt fails: fatal error 1 when
// `fatal` is non-zero (does not return), else 0. A name of 256 characters or more is
// not tried and fails as a missing file would.
int16_t fediskio_tryopenfile(int32_t storage_class, const char* name, const char* mode, int16_t fatal);
// Reads `count` records into `buffer`: a short read is continued where it stopped, up
// to 15 tries; then the player is asked (R: 5 more tries, F: fatal error 1 with
// `fileerror` 1). A read that stops at the end of the file cannot be helped by trying
// again: the file is reported damaged at once (fediskio_damagedfile), with `fileerror`
// 1. Returns `count` whenever it returns; `fileerror` 0.
uint16_t fediskio_readfileblock(void* buffer, uint32_t record_size, uint16_t count, NimbraVfsFile* file);
// Writes the records once: the number written when all were, else 0 with `fileerror`
// 1.
uint32_t fediskio_writefileblock(const void* buffer, uint32_t record_size, uint16_t count, NimbraVfsFile* file);
// Closes `fileptr`: 0 when the close succeeds; 1 when it fails, after removing
// `openfilename` from the class of the last open when `delete_on_failure` is set.
int16_t fediskio_tryclosefile(int16_t delete_on_failure);
// Reads the whole file into `buffer` in 512-byte chunks and returns its length. A file
// that cannot be opened, or that does not fit `capacity`, is fatal error 1.
uint32_t fediskio_readfiletofarmemory(int32_t storage_class, const char* name, void* buffer, uint32_t capacity);
// Loads `count` strings of the flight data file `name` into the far buffer (strings end
// with 0xFF or the end of the file; the first `skip` are dropped): each is stored at
// `farbufferptr` with a 0xFF terminator and its start recorded in `farbufferptrs` from
// `first_slot` on. A file that cannot be opened, or whose strings do not fit the slots
// or the far buffer, is fatal error 1. Returns the close result.
int16_t fediskio_loadbufferdata(const char* name, int32_t first_slot, int32_t count, int32_t skip);
// Shows the read-retry question on the flight screen and returns the key pressed.
int32_t fediskio_displayerror(void);
// Ends the program with fatal text `index` (0 out of memory, 1 file missing; 1 also
// names `openfilename`), cut at 128 characters. Does not return.
[[noreturn]] void fediskio_fatalerror(int32_t index);
// Ends the program saying that the open file (`openfilename`, in the folder of the last
// open's storage class) is damaged: it ends before what it must hold. The file is
// there, so it is not reported missing. Does not return.
[[noreturn]] void fediskio_damagedfile(void);

// The run-time pilot record of a flight: read from the pilot file when the flight
// starts, and the file updated after a mission with the flight's results.
void fediskio_createpilotrecord(void);
void fediskio_updatepilotrecord(int32_t a, int32_t b);
// Pilot record updates made (for tools and tests).
extern int32_t fediskio_pilotrecordupdates;
