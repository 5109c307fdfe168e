// Files that come from outside the program (installations, the user's folders, model
// folders, SoundFonts, ROM sets) are read under one rule, kept here so that every
// reader follows it the same way:
// - only a regular file is opened, and the open never blocks: a FIFO, socket or
//   device is refused before a byte moves;
// - its size is known before anything is read, and is held to a cap the caller names
//   for its format;
// - a file read whole is read to exactly that size (one that shrinks meanwhile fails).
// The virtual file system opens through the same check. Every call reports failure by
// its result and leaves a one-line reason naming the file in the platform error text
// (Nimbra_GetError). Callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Checks a descriptor just opened with O_NONBLOCK: a regular file (`shown` names it in
// the reason) of at most `limit` bytes (0: no cap). On success the descriptor is made
// blocking again and its size is stored; on failure it is left open for the caller.
bool NimbraInputFile_Check(int fd, const char* shown, uint64_t limit, uint64_t* out_size);

// Opens a host path read-only under the rule: a descriptor the caller closes, or -1.
int NimbraInputFile_Open(const char* path, uint64_t limit, uint64_t* out_size);
// The same as a stdio stream (for libraries that read through stdio callbacks).
FILE* NimbraInputFile_OpenStream(const char* path, uint64_t limit, uint64_t* out_size);

// Reads exactly `size` bytes at the descriptor's position; false on a short read.
bool NimbraInputFile_ReadExact(int fd, void* buffer, size_t size, const char* shown);

// Reads a host file whole into memory the caller frees with free(). An empty file
// gives a one-byte allocation and size 0; the caller decides whether that is valid.
bool NimbraInputFile_ReadAll(const char* path, uint64_t limit, void** out_data, size_t* out_size);
