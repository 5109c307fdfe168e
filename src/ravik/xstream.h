// Stream engines: each holds a ring of up to ten whole files, chained by name and
// read into memory on first use, from which film and speech routines copy
// consecutive pieces.
#pragma once

#include "ravik/xmem.h"

#include <cstdint>

enum { RAVIK_STREAM_ENGINES = 2, RAVIK_STREAM_SLOTS = 10 };

struct RavikStreamSlot {
    char name[64];  // at most 63 characters
    RavikHandle data;
    int32_t size;
    int32_t position;
    int32_t loaded;
};

struct RavikStreamEngine {
    RavikStreamSlot slots[RAVIK_STREAM_SLOTS];
    int32_t head;     // oldest chained slot
    int32_t tail;     // next free slot
    int32_t current;
    int32_t count;    // chained slots, 0-10
    int32_t active;
};


// Engine numbers other than 0 and 1 give 0 everywhere.
int16_t xstream_Init_Stream_Engine(int16_t engine, int32_t buffer_size);
int16_t xstream_Exit_Stream_Engine(int16_t engine);
int16_t xstream_Chain_Stream_File(int16_t engine, const char* name);
// Makes the chained file current and rewinds it, reading it whole on first use.
int16_t xstream_Use_Stream_File(int16_t engine, const char* name);
int16_t xstream_Unchain_Current_Stream_File(int16_t engine);
// Copies up to n bytes from the current file into the handle at offset; the number
// copied, 0 on any refusal or at the end.
int32_t xstream_Read_From_Stream_Buffer(int16_t engine, RavikHandle destination, int32_t offset, int32_t n);
int16_t xstream_Get_Stream_Flag(void);
void xstream_Adjust_For_Penalty(void);
void xstream_Set_Stream_Tick_Counts(void);
