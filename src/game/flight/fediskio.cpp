/*
 * Keeps one current file, held in fileptr and openfilename, and routes its storage calls through
 * the replaceable table s_ops. fediskio_tryopenfile sets the current file and records its storage
 * class, which the error messages later turn into a folder name; fediskio_tryclosefile clears it.
 * The two loaders, for a whole file and for 0xFF-terminated strings, open and close the current
 * file themselves, so a caller must not have another one open. Block reads end in success, in the
 * player's retry question or in a program exit, so their callers need no error path.
 */
#include "game/flight/fediskio.h"

#include "game/cockpit/feinput.h"
#include "game/cockpit/festring.h"
#include "game/cockpit/panel.h"
#include "game/flight/fediskio_memory.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_palette_cycle.h"
#include "game/frontend/shell.h"
#include "game/render/rtsvga2.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "platform/nimbra_vfs.h"
#include "services/vek_profile.h"
#include "services/vek_storage.h"

#include <cstdio>
#include <cstring>

char openfilename[FEDISKIO_NAME_BYTES];
NimbraVfsFile* fileptr;
int16_t fileerror;
const char* const fatalerrstr[2] = {
    "Error! Not Enough Memory!\n",
    "Error! The following file is missing or inaccessible: ",
};
const char* const* fatalerrstrings = fatalerrstr;

namespace {

bool file_at_end(NimbraVfsFile* file) { return NimbraVfs_Eof(file); }

const FediskioStorageOps kGameStorage = {
    VekStorage_Open, VekStorage_Read, VekStorage_Write, VekStorage_Close, VekStorage_SetOpenFileRoot,
    VekStorage_RemoveOpenFile, VekStorage_Seek, VekStorage_FileLength, file_at_end, VekStorage_WriteAllAtomic,
    VekStorage_Remove,
};

const FediskioStorageOps* s_ops = &kGameStorage;
// The storage class of the last open, whose folder a missing file's message names.
int32_t s_open_class = -1;

int32_t open_attempts(void) { return VekProfile_UsesVek98Logic() ? 2 : 4; }

// Bytes of one text, at most `limit`.
size_t bounded_length(const char* text, size_t limit)
{
    // A result equal to the limit means that no terminator was found within it, which is how
    // fediskio_tryopenfile recognises a name that is too long.
    if (!text) return 0;
    const void* end = memchr(text, '\0', limit);
    return end ? (size_t)(static_cast<const char*>(end) - text) : limit;
}

// Reads a file byte by byte through a 512-byte window.
struct ByteReader {
    NimbraVfsFile* file;
    uint8_t window[FEDISKIO_CHUNK_BYTES];
    size_t length;
    size_t at;
    bool ended;

    // The next byte, or -1 at the end of the file.
    int32_t next(void)
    {
        if (at == length) {
            if (ended) return -1;
            // A short window marks the end, but its bytes are still handed out first. A 600-byte
            // file gives windows of 512 and 88 bytes, then -1 on every further call without
            // another read.
            length = s_ops->read(window, 1, sizeof(window), file);
            at = 0;
            if (length < sizeof(window)) ended = true;
            if (length == 0) return -1;
        }
        return window[at++];
    }
};

} // namespace

// The table is kept by pointer, not copied, so it must stay alive for as long as it is in use.
void fediskio_SetStorageOps(const FediskioStorageOps* ops) { s_ops = ops ? ops : &kGameStorage; }

const FediskioStorageOps* fediskio_StorageOps(void) { return s_ops; }

int16_t fediskio_tryopenfile(int32_t storage_class, const char* name, const char* mode, int16_t fatal)
{
    const char* text = name ? name : "";
    // A length of 256 means the name has no terminator inside the buffer's size. A 255-character
    // name fits exactly; a longer one is cut to 255 characters, kept only so that the error
    // message can show it.
    size_t length = bounded_length(text, FEDISKIO_NAME_BYTES);
    memcpy(openfilename, text, length < FEDISKIO_NAME_BYTES ? length : FEDISKIO_NAME_BYTES - 1);
    openfilename[length < FEDISKIO_NAME_BYTES ? length : FEDISKIO_NAME_BYTES - 1] = '\0';
    // The class is set before the first attempt because the later removal in fediskio_tryclosefile
    // passes only a name and relies on it.
    s_ops->set_open_file_root(storage_class);
    s_open_class = storage_class;
    // The previous handle is dropped without being closed, so the caller must have closed it
    // already.
    fileptr = nullptr;
    // A name that does not fit the name buffer is never opened under a cut name.
    if (length < FEDISKIO_NAME_BYTES) {
        for (int32_t attempt = 0; attempt < open_attempts(); ++attempt) {
            fileptr = s_ops->open(storage_class, openfilename, mode);
            if (fileptr) return 1;
        }
    }
    if (fatal) fediskio_fatalerror(1);
    return 0;
}

// Each pass asks only for the records still missing and moves the write position by whole records.
// A count of 0 reads nothing and succeeds at once.
uint16_t fediskio_readfileblock(void* buffer, uint32_t record_size, uint16_t count, NimbraVfsFile* file)
{
    uint8_t* at = static_cast<uint8_t*>(buffer);
    uint32_t remaining = count;
    int32_t tries = FEDISKIO_READ_TRIES;
    for (;;) {
        size_t got = remaining ? s_ops->read(at, record_size, remaining, file) : 0;
        // The clamp keeps the unsigned subtraction below from wrapping if the storage reports more
        // than was asked for.
        if (got > remaining) got = remaining;
        at += got * record_size;
        remaining -= (uint32_t)got;
        --tries;
        if (remaining == 0) {
            fileerror = 0;
            return count;
        }
        // A storage without at_end cannot report the end, so there a truncated file goes through
        // all the tries and then to the question.
        if (s_ops->at_end && s_ops->at_end(file)) {
            // The file ends before the records: no key could make them come.
            fileerror = 1;
            fediskio_damagedfile();
        }
        // Any key other than R or F leaves tries at 0, so the question is shown again. R leaves
        // this loop and resumes the read where it stopped.
        while (tries == 0) {
            // Clearing bit 0x20 folds ASCII lower case to upper case: 'r' (0x72) becomes 'R'
            // (0x52).
            int32_t key = fediskio_displayerror() & ~0x20;
            if ((key & 0xFF) == 'R') {
                tries = FEDISKIO_RETRY_TRIES;
            } else if ((key & 0xFF) == 'F') {
                fileerror = 1;
                fediskio_fatalerror(1);
            }
        }
    }
}

uint32_t fediskio_writefileblock(const void* buffer, uint32_t record_size, uint16_t count, NimbraVfsFile* file)
{
    size_t written = s_ops->write(buffer, record_size, count, file);
    // A count of 0 passes this test and returns 0 with fileerror 0, so fileerror, not the return
    // value, tells a failure from an empty write.
    if ((uint16_t)written != count) {
        fileerror = 1;
        return 0;
    }
    fileerror = 0;
    return (uint32_t)written;
}

int16_t fediskio_tryclosefile(int16_t delete_on_failure)
{
    int32_t result = s_ops->close(fileptr);
    // Cleared before the result is looked at, so fileptr is null even when the close failed.
    fileptr = nullptr;
    if (result != -1) return 0;
    if (delete_on_failure) s_ops->remove_open_file(openfilename);
    return 1;
}

uint32_t fediskio_readfiletofarmemory(int32_t storage_class, const char* name, void* buffer, uint32_t capacity)
{
    fediskio_tryopenfile(storage_class, name, "rb", 1);
    uint8_t* at = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    for (;;) {
        // The last chunk shrinks to the room left. With a capacity of 1000, a 700-byte file reads
        // 512, then 188 of the 488 asked for, and the short read ends the loop with a total of
        // 700.
        uint32_t want = capacity - total < FEDISKIO_CHUNK_BYTES ? capacity - total : (uint32_t)FEDISKIO_CHUNK_BYTES;
        if (want == 0) {
            // The destination is full: the file must end here.
            uint8_t probe = 0;
            // A file of exactly the capacity is accepted. Reading one byte into a local tells it
            // from a longer file without writing past the buffer.
            if (s_ops->read(&probe, 1, 1, fileptr) != 0) {
                // The file is there: say that it is too large, not that it is missing.
                fediskio_tryclosefile(0);
                const char* folder = VekStorage_ClassPath(s_open_class);
                char text[FEDISKIO_NAME_BYTES + 256];
                snprintf(text, sizeof(text), "Error! The following file is larger than the game can load (%u bytes): %s%s%s\n",
                         (unsigned)capacity, folder, folder[0] ? "/" : "", openfilename);
                shell_programexit(text);
            }
            break;
        }
        size_t got = s_ops->read(at + total, 1, want, fileptr);
        if (got > want) got = want;
        total += (uint32_t)got;
        if (got < want) break;
    }
    fediskio_tryclosefile(0);
    return total;
}

int16_t fediskio_loadbufferdata(const char* name, int32_t first_slot, int32_t count, int32_t skip)
{
    fediskio_tryopenfile(1, name, "rb", 1);
    ByteReader reader{};
    reader.file = fileptr;
    // Skipping past the end of the file is harmless: the reader keeps returning -1, and the
    // strings asked for are then stored as empty ones.
    for (int32_t i = 0; i < skip; ++i) {
        int32_t byte;
        do byte = reader.next();
        while (byte >= 0 && byte != 0xFF);
    }
    for (int32_t i = 0; i < count; ++i) {
        int32_t slot = first_slot + i;
        // This check leaves at least one free byte for the terminator, so an empty string fits in
        // the very last byte. The check inside the loop keeps that true as each character is
        // added.
        if (slot < 0 || slot >= VEK_FAR_BUFFER_SLOTS || !farbufferptr || farbufferptr >= farbufferend) {
            fediskio_tryclosefile(0);
            fediskio_fatalerror(1);
        }
        // The slot points straight into the far buffer, so the string is valid only while that
        // part of the buffer is left alone.
        farbufferptrs[slot] = farbufferptr;
        int32_t byte;
        while ((byte = reader.next()) >= 0 && byte != 0xFF) {
            // Room is needed for this byte and the terminator after it.
            if (farbufferend - farbufferptr < 2) {
                fediskio_tryclosefile(0);
                fediskio_fatalerror(1);
            }
            *farbufferptr++ = (uint8_t)byte;
        }
        *farbufferptr++ = 0xFF;
    }
    return fediskio_tryclosefile(0);
}

int32_t fediskio_displayerror(void)
{
    // The whole text state is copied here because the font, bounds, colours and cursor are all
    // changed below.
    VekFlightTextState saved = festring_state;
    bool dx5 = VekGameShell_DisplayUsesDx5();
    if (dx5) {
        VekGameVek98_LockFlightSurface();
        g_flightDrawToOffscreenSurface = 0;
    }
    colorcycleuserflag = 1;
    festring_setfontsize(1);
    int32_t h = fontheight;
    int32_t x_res = screenXRes;
    int32_t y_res = screenYRes;

    // The band under the question is kept in the last rows of the draw buffer.
    int32_t band_top = y_res / 2 - 2 * h;
    // The extra row is there because the box includes both its top and bottom rows. With a font
    // height of 8 on 200 rows it runs from 84 to 116, which is 33 rows.
    int32_t band_rows = 4 * h + 1;
    size_t row_bytes = (size_t)x_res * (dx5 ? 2 : 1);
    size_t band_bytes = row_bytes * (size_t)band_rows;
    uint8_t* band = nullptr;
    // If there is no draw buffer or the band does not fit, the question is still shown, but the
    // screen under it is not put back.
    if (newbuf && band_top >= 0 && band_top + band_rows <= y_res && band_bytes <= fediskio_ScreenBytes()) {
        band = newbuf + fediskio_ScreenBytes() - band_bytes;
        if (dx5) {
            rtsvga2_saveboxVGA_vek98(band, 0, band_top, x_res, band_rows);
        } else {
            rtsvga2_saveboxVGA(band, 0, band_top, x_res, band_rows);
        }
    }

    int16_t left = (int16_t)(x_res / 16);
    int16_t top = (int16_t)(y_res / 2 - 2 * h);
    int16_t right = (int16_t)(x_res - x_res / 16);
    int16_t bottom = (int16_t)(y_res / 2 + 2 * h);
    festring_setbound(left, top, right, bottom);
    festring_setbackcolor(249);
    clearwindow();
    // Clearing a second time one pixel further in leaves a one-pixel frame in colour 249.
    festring_setbound((int16_t)(left + 1), (int16_t)(top + 1), (int16_t)(right - 1), (int16_t)(bottom - 1));
    festring_setbackcolor(0);
    clearwindow();

    festring_settextcolor(249);
    festring_setdropcolor(0);
    festring_state.drop = 0;
    festring_setcursor(left, (int16_t)(y_res / 2 - h - 2));
    festring_outstringcenter(VekFlightStrings_LoadMessage(5));
    festring_setcursor(left, (int16_t)(y_res / 2 + 2));
    festring_outstringcenter(VekFlightStrings_LoadMessage(6));

    int32_t key;
    if (dx5) {
        // The surface is released before the frame is presented and the wait for a key begins.
        VekGameVek98_UnlockFlightSurface();
        g_flightDrawToOffscreenSurface = 1;
        VekGameVek98_PresentFrame();
        key = FlightInput_GetChar();
        VekGameVek98_PresentFrame();
    } else {
        key = VekGameShell_ReadKey();
    }

    colorcycleuserflag = 0;
    if (band) {
        if (dx5) {
            rtsvga2_restoreboxVGA_vek98(band, 0, band_top, x_res, band_rows);
        } else {
            rtsvga2_restoreboxVGA(band, 0, band_top, x_res, band_rows);
        }
    }
    // This must follow the restore above, because the saved band lies in the same buffer and the
    // fill would destroy it.
    if (dx5 && newbuf) memset(newbuf, 64, fediskio_ScreenBytes());
    // The font is selected through its setter first; the copy that follows then overwrites
    // anything the setter changed in the text state.
    festring_setfontsize(saved.font_size);
    festring_state = saved;
    return key;
}

void fediskio_damagedfile(void)
{
    const char* folder = VekStorage_ClassPath(s_open_class);
    char text[FEDISKIO_NAME_BYTES + 256];
    snprintf(text, sizeof(text), "Error! The following file is damaged (truncated): %s%s%s\n", folder,
             folder[0] ? "/" : "", openfilename);
    shell_programexit(text);
}

void fediskio_fatalerror(int32_t index)
{
    // The two extra bytes hold the newline and the terminator. The built-in missing-file text
    // takes 54 characters, which leaves 74 of the 128 for the name.
    char message[FEDISKIO_FATAL_TEXT_MAX + 2];
    // Any index other than 1 selects the out-of-memory text.
    const char* text = fatalerrstrings[index == 1 ? 1 : 0];
    size_t length = bounded_length(text, FEDISKIO_FATAL_TEXT_MAX);
    memcpy(message, text, length);
    if (index == 1) {
        size_t name = bounded_length(openfilename, FEDISKIO_FATAL_TEXT_MAX - length);
        memcpy(message + length, openfilename, name);
        length += name;
        message[length++] = '\n';
    }
    message[length] = '\0';
    // The message names the folder the file was looked for in, so that the user can
    // find it; the game's own text stays as it is in front.
    const char* folder = index == 1 ? VekStorage_ClassPath(s_open_class) : "";
    if (folder[0]) {
        char located[FEDISKIO_FATAL_TEXT_MAX + 2 + FEDISKIO_NAME_BYTES + 16];
        snprintf(located, sizeof(located), "%s(in %s)\n", message, folder);
        shell_programexit(located);
    }
    shell_programexit(message);
}
