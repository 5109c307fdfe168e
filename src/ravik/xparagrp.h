// Text paragraphs: a TEXT resource loaded whole into one memory handle and read in
// place. Layout, little-endian: uint16 paragraph count, then per paragraph a uint16 body
// length and the body: its lines one after another, each ended by a 0 byte, and one more
// 0 byte (an empty line) after the last. Main thread only.
//
// The operations on a handle read nothing outside it, whatever the lengths say: a
// paragraph number at or past the count, or one whose length word lies outside the
// data, has no lines. The two Find operations work on locked data of unknown size and
// trust it.
#pragma once

#include "ravik/xmem.h"
#include "ravik/xrect.h"
#include "ravik/xres.h"

#include <cstddef>
#include <cstdint>

// The "TEXT" resource of that name in the given open container, in a new handle; 0 on
// failure.
RavikHandle xparagrp_Res_Paragraph(RavikResFile* container, const char* name);
void xparagrp_Free_Paragraph(RavikHandle handle);
uint16_t xparagrp_Count_Paragraphs(RavikHandle handle);
// Lines of paragraph k (the ending empty line not counted).
int16_t xparagrp_Count_Paragraph_Strings(RavikHandle handle, uint16_t k);
// Copies line n of paragraph k into buffer, cut to buffer_size - 1 bytes and always
// terminated; an empty string for n at or past the line count.
void xparagrp_Get_Paragraph_String(RavikHandle handle, char* buffer, uint16_t k, uint16_t n, size_t buffer_size);
// The first line of paragraph k in locked data.
const char* xparagrp_Find_Paragraph(const uint8_t* data, uint16_t k);
// Line n of paragraph k in locked data; the ending empty line for n past the lines.
const char* xparagrp_Find_Paragraph_String(const uint8_t* data, uint16_t k, uint16_t n);
// Prints the lines of paragraph k from (x, y) down in that font and colour; lines that
// lie wholly above or below the clip rect are skipped but still move y. The selected
// font is selected again afterwards. Returns 0.
int16_t xparagrp_Draw_Paragraph(RavikHandle handle, const RavikRect* clip, int16_t x, int16_t y, uint16_t font_id,
                                int16_t colour, uint16_t k);
// The widest line and n x (height + line spacing) - line spacing. Returns 0.
int16_t xparagrp_Get_Paragraph_Size(RavikHandle handle, uint16_t font_id, uint16_t k, int16_t* width,
                                    int16_t* height);
