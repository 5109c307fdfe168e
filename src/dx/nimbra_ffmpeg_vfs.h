// FFmpeg's input through the platform's virtual file system: a read-only custom I/O
// context with a 32768-byte buffer over one open VFS file.
#pragma once

#include <cstdint>

struct AVIOContext;
struct NimbraVfsFile;

enum { NIMBRA_FFMPEG_VFS_BUFFER = 32768 };

// The callbacks of the context (the opaque pointer is the file).
// Bytes read, or AVERROR(EIO) for a failed read before the end, else AVERROR_EOF.
int NimbraFfmpegVfs_Read(void* file, uint8_t* buffer, int size);
// AVSEEK_SIZE answers the file size; AVSEEK_FORCE is ignored; whence above 2 is
// AVERROR(EINVAL); otherwise the new position, or AVERROR(EIO).
int64_t NimbraFfmpegVfs_Seek(void* file, int64_t offset, int whence);

// A context reading `file` (which stays the caller's); null without a file or when
// memory runs out.
AVIOContext* NimbraFfmpegVfs_CreateIo(NimbraVfsFile* file);
// Frees the context and its buffer and clears the pointer; nothing for null.
void NimbraFfmpegVfs_DestroyIo(AVIOContext** io);
