// The reader of the cockpit's run-length view mask, shared by everything that turns
// the mask into pixels (the Z-buffer stamp, the coverage mask, the span buffer's
// occluders).
//
// The mask covers a view `width` pixels wide, rows back to back. Each row starts with
// a sign byte; runs follow until their lengths reach the width. A run length is one
// byte n (1..255); a zero byte followed by a non-zero byte m is 255 + m; two zero
// bytes and a byte b are 511 + b. The first run of a row has the row's sign, each
// following one the negated sign of the one before (8-bit two's complement); a run
// whose sign has bit 7 set is covered by the cockpit.
//
// The reader never reads past the mask data and never hands out a run beyond the
// row: the last run of a row is cut at the width. Data that ends inside a row ends
// the reading (Vek98MaskRuns_Ended).
#pragma once

#include <cstddef>
#include <cstdint>

struct Vek98MaskRuns {
    const uint8_t* at;
    const uint8_t* end;
    int32_t width;
    int32_t x;     // columns of the current row handed out so far
    int8_t sign;   // the sign of the next run
    bool in_row;
    bool ended;    // the data ran out
};

struct Vek98MaskRun {
    int32_t x;       // first column
    int32_t length;  // 1.. (cut at the width)
    bool covered;
};

// Starts reading `size` bytes of mask data for a view `width` pixels wide (0 or less:
// every row is empty).
void Vek98MaskRuns_Begin(Vek98MaskRuns* reader, const uint8_t* data, size_t size, int32_t width);
// Starts the next row (reading its sign byte; the rest of an unfinished row is
// skipped first). False when the data ended.
bool Vek98MaskRuns_BeginRow(Vek98MaskRuns* reader);
// The next run of the row. False once the runs reached the width or the data ended.
bool Vek98MaskRuns_Next(Vek98MaskRuns* reader, Vek98MaskRun* run);
// True once the data ran out before a row was complete.
bool Vek98MaskRuns_Ended(const Vek98MaskRuns* reader);
