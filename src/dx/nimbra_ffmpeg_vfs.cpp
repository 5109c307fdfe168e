/*
 * Lets FFmpeg read and seek an open VFS file through callbacks that receive the file as their
 * opaque pointer.
 */
#include "dx/nimbra_ffmpeg_vfs.h"

#include "platform/nimbra_vfs.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cerrno>

int NimbraFfmpegVfs_Read(void* opaque, uint8_t* buffer, int size)
{
    if (size <= 0) return 0;
    auto* file = static_cast<NimbraVfsFile*>(opaque);
    size_t got = 0;
    const bool ok = NimbraVfs_Read(file, buffer, (size_t)size, &got);
    // Bytes obtained win over a failure: a read that fails after 1000 bytes returns 1000, and only
    // a call that gets nothing reports an error or the end.
    if (got > 0) return (int)got;
    const int64_t at = NimbraVfs_Tell(file);
    const int64_t end = NimbraVfs_GetSize(file);
    if (!ok && at >= 0 && end >= 0 && at < end) return AVERROR(EIO);
    return AVERROR_EOF;
}

int64_t NimbraFfmpegVfs_Seek(void* opaque, int64_t offset, int whence)
{
    auto* file = static_cast<NimbraVfsFile*>(opaque);
    if (whence == AVSEEK_SIZE) return NimbraVfs_GetSize(file);
    // FFmpeg may add this flag to whence; once it is removed, 0 to 2 go to the VFS unchanged.
    whence &= ~AVSEEK_FORCE;
    if (whence > 2) return AVERROR(EINVAL);
    if (!NimbraVfs_Seek(file, offset, whence)) return AVERROR(EIO);
    return NimbraVfs_Tell(file);
}

AVIOContext* NimbraFfmpegVfs_CreateIo(NimbraVfsFile* file)
{
    if (file == nullptr) return nullptr;
    auto* buffer = static_cast<unsigned char*>(av_malloc(NIMBRA_FFMPEG_VFS_BUFFER));
    if (buffer == nullptr) return nullptr;
    AVIOContext* io = avio_alloc_context(buffer, NIMBRA_FFMPEG_VFS_BUFFER, 0, file, NimbraFfmpegVfs_Read, nullptr,
                                         NimbraFfmpegVfs_Seek);
    // Without a context nothing else owns the buffer.
    if (io == nullptr) av_free(buffer);
    return io;
}

void NimbraFfmpegVfs_DestroyIo(AVIOContext** io)
{
    if (io == nullptr || *io == nullptr) return;
    // The context may have swapped in a buffer of its own: free the one it holds now.
    av_freep(&(*io)->buffer);
    // Does not free the buffer, which is why that goes first; the VFS file stays open.
    avio_context_free(io);
}
