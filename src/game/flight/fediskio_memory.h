// The flight's working memory: the memory handles allocated at the start of every
// flight and kept until its teardown, the flight fonts, the text tables, and the
// sound-effect and music banks. Main thread only.
#pragma once

#include "ravik/xmem.h"

#include <cstdint>

enum : uint32_t {
    FEDISKIO_FONT1_BYTES = 34600,
    FEDISKIO_FONT2_BYTES = 20600,
    FEDISKIO_FLIGHTBUF_SMALL_BYTES = 245760,
    FEDISKIO_FLIGHTBUF_BIG_BYTES = 1248000,
    FEDISKIO_PANELPARTS_BYTES = 110000,
    FEDISKIO_MAPROOMICONS_BYTES = 31060,
    FEDISKIO_RUNDIFF_BYTES = 19452,
    FEDISKIO_REPLAYBUFFER_BYTES = 55278,
    FEDISKIO_MESSAGELOG_BYTES = 32000,
    FEDISKIO_MUSIC_BYTES = 32768,
};

// The handles, in the order they are allocated (0 while not held).
extern RavikHandle font1handle, font2handle, log1handle, log2handle, flightbuf_small_handle,
    flightbuf_big_handle, panelpartshandle, maproomiconshandle, rundiffhandle, replaybufferhandle,
    messageloghandle, musichandle;
// Where the locked handles are: the two flight fonts, the draw buffer and the load
// buffer (also the renderer's transform block).
extern uint8_t* fontptrtiny;
extern uint8_t* fontptrmicro;
extern uint8_t* newbuf;
extern uint8_t* loadbuffer;

// Bytes of one frame of the flight display: on the VEK98 DirectX path the screen
// height times the surface pitch, otherwise bytes per pixel x width x height.
uint32_t fediskio_ScreenBytes(void);

// Sets up the flight's memory, fonts, text tables, effects and music at the start of a
// flight. Memory that cannot be had is fatal error 0, a missing file fatal error 1.
void fediskio_Init_Buffers_and_Fonts(void);
// Reads the tiny and micro fonts of the display mode into their buffers: "tiny64.fnt"
// and "micro64.fnt" in the 640x480 modes, else "tiny.fnt" and "micro.fnt".
void fediskio_LoadFlightFonts(void);
// Unlocks the handles that stay locked during the flight (before a large load).
void fediskio_UnlockGlobals(void);
// Relocks them, re-points the text tables and the fonts and reselects the draw buffer.
void fediskio_RelockGlobals(void);
// Frees everything the flight allocated, and every species shape once.
void fediskio_FreeFlightHandles(void);
// Points both flight fonts at nothing, as at start, without touching their handles
// (fediskio_RelockGlobals points them into the handles again).
void fediskio_ResetFonts(void);
