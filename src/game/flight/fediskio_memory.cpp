/*
 * Owns the memory blocks of one flight and publishes the addresses of the locked ones through
 * globals. fediskio_Init_Buffers_and_Fonts allocates the blocks, loads the texts, locks what the
 * flight needs and only then fills the fonts and sound banks. The published pointers hold only
 * while their handles are locked: after fediskio_UnlockGlobals they must not be used until
 * fediskio_RelockGlobals has fetched them again. fediskio_FreeFlightHandles undoes all of this and
 * also releases the species shapes.
 */
#include "game/flight/fediskio_memory.h"

#include "game/cockpit/festring.h"
#include "game/cockpit/panel.h"
#include "game/cockpit/vek_panel_view_buffers.h"
#include "game/cockpit/replay.h"
#include "game/flight/fediskio.h"
#include "game/flight/vek_flight_frame.h"
#include "game/flight/vek_flight_strings.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/render/logbuf2.h"
#include "game/render/rtsvga2.h"
#include "game/render/vek_flight_resolution.h"
#include "game/render/xtrans2.h"
#include "game/sound/fmusic.h"
#include "game/sound/fscript.h"
#include "game/sound/fsfx.h"
#include "game/sound/vek_music_policy.h"
#include "game/vek_game_shell.h"
#include "game/vek_game_vek98.h"
#include "services/vek_profile.h"
#include "services/vek_string_table.h"

#include <cstdio>
#include <cstring>

RavikHandle font1handle, font2handle, log1handle, log2handle, flightbuf_small_handle, flightbuf_big_handle,
    panelpartshandle, maproomiconshandle, rundiffhandle, replaybufferhandle, messageloghandle, musichandle;
uint8_t* fontptrtiny;
uint8_t* fontptrmicro;
uint8_t* newbuf;
uint8_t* loadbuffer;

namespace {

const char kResourcePrefix[] = "RESOURCE\\";

// Evaluated anew on each call, so the locking and unlocking of the music buffer pair up only while
// both settings stay unchanged in between.
bool engine_music(void) { return musicenabled && VekMusicPolicy_UsesOzmel(); }

uint8_t* lock(RavikHandle h) { return static_cast<uint8_t*>(xmemhdl_Lock_Handle(h)); }

bool large_screen(void) { return flightResolution == 257 || flightResolution == 273 || flightResolution == 511; }

// Locks the buffers that stay locked for the flight and points their globals at them.
void lock_buffers(void)
{
    fontptrtiny = lock(font1handle);
    fontptrmicro = lock(font2handle);
    newbuf = lock(log1handle);
    // The log buffer module holds its own copy of the draw buffer's address, so it must be told
    // whenever newbuf is locked anew.
    logbuf2_selectbuffer(newbuf);
    loadbuffer = lock(log2handle);
    // Both names share one block, so loading a file into loadbuffer overwrites the transform data.
    xtransdataptr = loadbuffer;
    replaybufferstart = lock(replaybufferhandle);
}

// Zeroing the handle makes a second call do nothing, so teardown can run over handles that were
// never allocated.
void free_handle(RavikHandle* h)
{
    if (*h) xmemhdl_Free_Handle(*h);
    *h = 0;
}

} // namespace

// A 640x480 surface with a pitch of 1280 needs 614400 bytes; a pitch of zero or less gives 0. The
// draw buffer is allocated with the value at flight start, while later users compute it again, so
// the display mode must not grow while the buffer is held.
uint32_t fediskio_ScreenBytes(void)
{
    if (VekGameShell_DisplayUsesDx5()) return (uint32_t)screenYRes * (uint32_t)(g_surfacePitch > 0 ? g_surfacePitch : 0);
    return (uint32_t)bytesPerPixel * screenXRes * screenYRes;
}

void fediskio_Init_Buffers_and_Fonts(void)
{
    uint32_t screen = fediskio_ScreenBytes();
    // The texts of an earlier table must not outlive its buffer.
    VekFlightStrings_Forget();
    if (!VekStringTable_Allocate()) fediskio_fatalerror(0);

    struct Allocation {
        RavikHandle* handle;
        uint32_t bytes;
        bool clear;
    };
    const Allocation allocations[] = {
        {&font1handle, FEDISKIO_FONT1_BYTES, false},
        {&font2handle, FEDISKIO_FONT2_BYTES, false},
        {&log1handle, screen, false},
        {&log2handle, screen, false},
        {&flightbuf_small_handle, FEDISKIO_FLIGHTBUF_SMALL_BYTES, false},
        {&flightbuf_big_handle, FEDISKIO_FLIGHTBUF_BIG_BYTES, false},
        {&panelpartshandle, FEDISKIO_PANELPARTS_BYTES, false},
        {&maproomiconshandle, FEDISKIO_MAPROOMICONS_BYTES, false},
        {&rundiffhandle, FEDISKIO_RUNDIFF_BYTES, false},
        {&replaybufferhandle, FEDISKIO_REPLAYBUFFER_BYTES, true},
        {&messageloghandle, FEDISKIO_MESSAGELOG_BYTES, false},
    };
    // Failures are only noted here and reported once the text tables are loaded, since
    // fatalerrstrings can then refer to the loaded texts.
    bool failed = false;
    for (const Allocation& a : allocations) {
        *a.handle = a.clear ? xmemhdl_Alloc_Clear_Handle(a.bytes, 0) : xmemhdl_Alloc_Handle(a.bytes, 0);
        if (*a.handle == 0) failed = true;
    }

    if (engine_music()) {
        fmusic_allocmusicbuffer();
        musichandle = xmemhdl_Alloc_Handle(FEDISKIO_MUSIC_BYTES, 0);
        if (musichandle == 0) failed = true;
    } else {
        music_buffer = nullptr;
    }

    fediskio_loadstringdata(1);
    // This has to come before the locking below, so that no zero handle is ever locked.
    if (failed) fediskio_fatalerror(0);

    if (engine_music()) music_buffer = lock(musichandle);
    lock_buffers();

    if (VekProfile_UsesVek98Logic()) {
        // The fill size comes from the visible width and the buffer size from the pitch, so the
        // smaller of the two is used to stay inside the buffer.
        uint32_t fill = (uint32_t)screenXRes * screenYRes * (uint32_t)g_flight16bppBytesPerPixel;
        memset(newbuf, 64, fill < screen ? fill : screen);
        // The load buffer serves as scratch space here; the palette is built from it before
        // anything else is loaded there.
        fediskio_readfiletofarmemory(1, "vga.pac", loadbuffer, screen);
        buildpalette(loadbuffer, 64, 192);
        unblank();
    }

    // The fonts are read straight into the locked blocks, so this must follow lock_buffers and
    // precede the first use of a font below.
    fediskio_LoadFlightFonts();

    festring_setfontsize(1);
    int16_t h = fontheight;
    festring_setbound(0, 0, (int16_t)screenXRes, (int16_t)screenYRes);
    festring_setbackcolor(0);
    festring_setdropcolor(0);
    festring_state.drop = 0;
    // The caption's colour is a flight palette entry, not a text colour to remap.
    festring_state.text_color = 250;
    const char* loading = VekFlightStrings_LoadMessage(0);
    if (loading[0]) {
        festring_setcursor(0, (int16_t)(screenYRes / 2 - 5 * h));
        festring_outstringcenter(loading);
    }
    panelsloadedflag = 0;

    char bank[64];
    // Effects and voices share one bank, so either setting is enough to load it.
    if (sfxenabled || voiceenabled) {
        snprintf(bank, sizeof(bank), "%ssfxblast.rxa", kResourcePrefix);
        fsfx_loadsfx(bank);
    }

    festring_setcursor(0, (int16_t)(screenYRes / 2 - 4 * h));

    if (engine_music()) {
        snprintf(bank, sizeof(bank), "%sadlib.rxa", kResourcePrefix);
        // A bank that fails to load is reported as lack of memory, not as a missing file. The
        // script starts only after the bank is in.
        if (fmusic_loadmusic(bank) == 0) fediskio_fatalerror(0);
        fscript_MsStartScript(initData);
    }
}

// Only the locks are released. The blocks stay allocated and the global pointers keep their old,
// now invalid, values.
void fediskio_UnlockGlobals(void)
{
    xmemhdl_Unlock_Handle(font1handle);
    xmemhdl_Unlock_Handle(font2handle);
    xmemhdl_Unlock_Handle(log1handle);
    xmemhdl_Unlock_Handle(log2handle);
    xmemhdl_Unlock_Handle(replaybufferhandle);
    if (engine_music()) xmemhdl_Unlock_Handle(musichandle);
}

// Must cover the same handles as fediskio_UnlockGlobals. The addresses are fetched again because
// an unlocked block may have moved.
void fediskio_RelockGlobals(void)
{
    if (engine_music()) music_buffer = lock(musichandle);
    fediskio_loadstringdata(0);
    fontptrtiny = lock(font1handle);
    fontptrmicro = lock(font2handle);
    // The current font is a copy of one of the two pointers, so it has to be refreshed too. Any
    // other fontflag leaves it as it was.
    if (fontflag == 1) curfontptr = fontptrtiny;
    if (fontflag == 2) curfontptr = fontptrmicro;
    newbuf = lock(log1handle);
    logbuf2_selectbuffer(newbuf);
    loadbuffer = lock(log2handle);
    xtransdataptr = loadbuffer;
    replaybufferstart = lock(replaybufferhandle);
}

void fediskio_FreeFlightHandles(void)
{
    // Read once before anything is torn down, so that the later step uses the same answer.
    bool music = engine_music();
    fediskio_UnlockGlobals();

    if (music) fmusic_freemusic();
    // The music buffer is held only while flight music was on; a handle left from a
    // flight whose music setting changed since is freed all the same.
    free_handle(&musichandle);
    music_buffer = nullptr;
    fsfx_freesfx();
    // The message pointers refer into the string table, so they are dropped before the table is
    // cleared.
    VekFlightStrings_Forget();
    VekStringTable_Clear();

    free_handle(&font1handle);
    free_handle(&font2handle);
    free_handle(&log1handle);
    free_handle(&log2handle);
    free_handle(&flightbuf_small_handle);
    free_handle(&flightbuf_big_handle);
    free_handle(&panelpartshandle);
    VekPanelViewBuffers_FreeAll();
    free_handle(&maproomiconshandle);
    free_handle(&rundiffhandle);
    free_handle(&replaybufferhandle);
    free_handle(&messageloghandle);
    // Compared before newbuf is cleared on the next line. If another buffer is selected, that
    // selection is left alone.
    if (buffer_ptr == newbuf) logbuf2_selectbuffer(nullptr);
    fontptrtiny = fontptrmicro = newbuf = loadbuffer = nullptr;
    xtransdataptr = nullptr;
    replaybufferstart = nullptr;
    curfontptr = nullptr;

    // Several species may share one shape: each distinct handle is freed once.
    for (int32_t i = 0; i < VEK_SPECIES_COUNT; ++i) {
        uint16_t h = species_table[i].shape_handle;
        if (h == 0) continue;
        bool earlier = false;
        // Looks back for the same handle. If species 3 and 7 share a handle, it is freed at 3 and
        // skipped at 7.
        for (int32_t j = 0; j < i && !earlier; ++j) earlier = species_table[j].shape_handle == h;
        if (!earlier) xmemhdl_Free_Handle((RavikHandle)h);
    }
    // Cleared only after the loop, because the search for duplicates reads the earlier entries.
    for (VekSpecies& s : species_table) s.shape_handle = 0;
}

void fediskio_ResetFonts(void) { fontptrtiny = fontptrmicro = nullptr; }

// Both font pointers must be locked and valid here; after fediskio_ResetFonts they are null until
// a relock. The capacities passed are the allocated sizes, so an oversized font file ends the
// program instead of overrunning its block.
void fediskio_LoadFlightFonts(void)
{
    if (large_screen()) {
        fediskio_readfiletofarmemory(1, "tiny64.fnt", fontptrtiny, FEDISKIO_FONT1_BYTES);
        fediskio_readfiletofarmemory(1, "micro64.fnt", fontptrmicro, FEDISKIO_FONT2_BYTES);
    } else {
        fediskio_readfiletofarmemory(1, "tiny.fnt", fontptrtiny, FEDISKIO_FONT1_BYTES);
        fediskio_readfiletofarmemory(1, "micro.fnt", fontptrmicro, FEDISKIO_FONT2_BYTES);
    }
}
