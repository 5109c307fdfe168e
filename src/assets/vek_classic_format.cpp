/*
 * Fills the error record shared by the decoders and releases decoded frames, whose pixel buffers
 * are separate heap blocks below a heap array of frames.
 */
#include "assets/vek_classic_format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

bool VekFormat_SetErrorV(VekFormatError* error, int32_t code, const char* format, va_list args)
{
    if (!error) return false;
    error->code = code;
    vsnprintf(error->message, sizeof(error->message), format ? format : "", args);
    return false;
}

bool VekFormat_SetError(VekFormatError* error, int32_t code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VekFormat_SetErrorV(error, code, format, args);
    va_end(args);
    return false;
}

void VekFormat_ClearError(VekFormatError* error)
{
    if (!error) return;
    error->code = 0;
    error->message[0] = '\0';
}

void VekRgbaFrames_Free(VekRgbaFrames* frames)
{
    if (!frames) return;
    if (frames->frames) {
        // Visits all `count` entries, so the array must be that long; entries with null pixels are
        // fine, which lets a builder release a half-filled list.
        for (uint16_t i = 0; i < frames->count; ++i) free(frames->frames[i].pixels);
        free(frames->frames);
    }
    frames->frames = nullptr;
    frames->count = 0;
}

void NimbraIndexedFrame_Free(NimbraIndexedFrame* frame)
{
    if (!frame) return;
    free(frame->pixels);
    free(frame->mask);
    // Clears both pointers along with the palette, so a second release frees nothing twice.
    memset(frame, 0, sizeof(*frame));
}

void NimbraIndexedFrames_Free(NimbraIndexedFrames* frames)
{
    if (!frames) return;
    if (frames->frames) {
        for (uint16_t i = 0; i < frames->count; ++i) NimbraIndexedFrame_Free(&frames->frames[i]);
        free(frames->frames);
    }
    frames->frames = nullptr;
    frames->count = 0;
}
