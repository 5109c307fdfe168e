// The VEK98 display's output side: the 8-bit DirectDraw palette kept in step with the
// game's palette, the frontend and flight pictures composed into the render surface,
// the software cursor drawn into it and the frame presented by flipping the primary
// (the emulation retains the presented frame and the frame loop shows it). Also a copy
// of the frontend picture while the window is inactive. Every blit and flip runs with
// the drawing locks dropped and taken again afterwards; a missing surface gives
// E_FAIL and a game diagnostic. Main thread only.
#pragma once

#include <cstdint>

#include "game/vek_game_vek98.h"
#include "dx/dx5_types.h"

// The classic library draws the cursor into the presented frame (Direct3D 16-bit
// frames excepted): the presentation then shows no cursor of its own.
extern int32_t g_softwareCursorEnabled;

// Sets `count` entries from `start` on from 6-bit RGB triples (times 4), with every
// drawing lock dropped meanwhile; an 8-bit mode's palette takes them.
void FrontendDisplay_UpdatePalette(const uint8_t* triples, int32_t start, int32_t count);
// The same conversion, without the cursor colours and the lock handling.
void FrontendDisplay_SetPalette(const uint8_t* triples, int32_t start, int32_t count);
// The slots VekGameVek98_PresentFrame, VekGameVek98_BlitOffscreen,
// FrontendDisplay_PresentFrontSurface and VekGameVek98_CaptureScreenshot of the
// game's VEK98 calls.
void Vek98Present_FillGameCalls(VekGameVek98* calls);

// Draws the software cursor into the render surface and flips.
HRESULT Vek98Present_Frame(void);
// Presents the render surface as it is (a blit onto the primary).
HRESULT FrontendDisplay_PresentFrontSurface(void);
// Copies the classic library's frame into the render surface (the 320x200 buffer
// through the indexed blitter when the video flags say so, else the frontend
// surface); does not present.
HRESULT ddraw_Present_Ravik_Frame(void);
// Copies the software flight picture into the render surface.
HRESULT Vek98Present_BlitOffscreen(void);
// Keeps a copy of the frontend picture while the window is inactive: 1 when nothing
// failed, 0 when the copy could not be made. Restore writes it back and frees it.
int32_t FrontendDisplay_SaveBackBuffer(void);
int32_t FrontendDisplay_RestoreBackBuffer(void);
// The screenshot key's hook: the VEK98 display takes no screenshot.
void Vek98Present_CaptureScreenshot(void);

// Frees the saved frontend picture and forgets the grey palette (display shut-down).
void Vek98Present_Shutdown(void);

// Helpers nothing in the program calls.
void FrontendDisplay_ClearBackBuffer(void);
HRESULT FrontendDisplay_ClearAndPresentFrame(void);
int32_t FrontendDisplay_RestorePrimarySurface(void);
int32_t FrontendDisplay_OnSurfaceRestored(void);
// Sets a one-shot flag and returns its previous value.
int32_t FrontendDisplay_InitGrayscalePalette(void);
// Writes a 24-bit BMP of 8-bit (with a palette of 3-byte entries) or 16-bit (5-6-5,
// or 5-5-5 with the flag) pixels to the user storage, replacing the file whole; 1 on
// success.
int32_t Bitmap_WriteBmp24(const char* path, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
                          int32_t bits_per_pixel, int32_t is555, const uint8_t* palette);

// Bytes per row published by the last lock.
int32_t FrontendDisplay_GetDrawSurfacePitch(void);

// The surface set-up of the start: 1 on success, 0 after a reported failure (codes 1
// DirectDraw object, 2 cooperative level, 4 primary, 5 back buffer, 6 offscreen or
// frontend surface).
int32_t FrontendDisplay_InitSurfaces(void);

// Switches to the mode; nothing when it is current or there is no DirectDraw object.
// A DirectDraw object, primary or back buffer that cannot be made again requests the
// fatal display error naming the failure's code (102-105, 4-6).
void FrontendDisplay_SetDisplayMode(uint16_t mode);

// Fills a surface with colour 0; a null surface is ignored.
void FrontendDisplay_ClearSurface(IDirectDrawSurface* surface);

// Logs "Game could not start (DirectDraw initialization error %d)" and releases the
// primary, the palette, the offscreen and frontend surfaces and the DirectDraw
// object; returns 0.
int32_t FrontendDisplay_ReportDirectDrawInitFailure(int32_t code);

// The "video.cfg" read: the driver identifier when the file holds 16 bytes or more.
void FrontendDisplay_LoadDriverGuid(void);
