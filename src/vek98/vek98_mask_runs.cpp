/*
 * Decodes the mask as a small state machine: a row is begun, its runs are drawn one by one until
 * the width is reached, then the next row is begun. All state lives in the caller's reader, and
 * once the data runs out every further call returns false.
 */
#include "vek98/vek98_mask_runs.h"

namespace {

// The next run length, or 0 when the data ends inside it.
int32_t read_length(Vek98MaskRuns* r)
{
    if (r->at >= r->end) return 0;
    const uint8_t b = *r->at++;
    if (b) return b;
    if (r->at >= r->end) return 0;
    const uint8_t m = *r->at++;
    if (m) return 255 + m;
    if (r->at >= r->end) return 0;
    // A run of 640 columns is stored as 0, 0, 129: 511 + 129.
    return 511 + *r->at++;
}

} // namespace

void Vek98MaskRuns_Begin(Vek98MaskRuns* reader, const uint8_t* data, size_t size, int32_t width)
{
    reader->at = data;
    reader->end = data ? data + size : data;
    reader->width = width > 0 ? width : 0;
    reader->x = 0;
    reader->sign = 0;
    reader->in_row = false;
    reader->ended = !data;
}

bool Vek98MaskRuns_BeginRow(Vek98MaskRuns* reader)
{
    Vek98MaskRun skipped;
    // Rows have no stored length, so the next sign byte is found only by decoding the rest of this
    // row.
    while (reader->in_row && Vek98MaskRuns_Next(reader, &skipped)) {
    }
    if (reader->ended || reader->at >= reader->end) {
        reader->ended = true;
        return false;
    }
    reader->sign = (int8_t)*reader->at++;
    reader->x = 0;
    reader->in_row = true;
    return true;
}

bool Vek98MaskRuns_Next(Vek98MaskRuns* reader, Vek98MaskRun* run)
{
    if (!reader->in_row || reader->ended) return false;
    if (reader->x >= reader->width) {
        reader->in_row = false;
        return false;
    }
    const int32_t length = read_length(reader);
    // Valid lengths are at least 1, so 0 can only mean truncated data.
    if (length == 0) {
        reader->ended = true;
        reader->in_row = false;
        return false;
    }
    run->x = reader->x;
    run->length = length < reader->width - reader->x ? length : reader->width - reader->x;
    run->covered = (reader->sign & 0x80) != 0;
    reader->x += run->length;
    // 1 and 0xFF alternate, switching coverage with each run; 0 and 0x80 negate to themselves, so
    // their rows keep one coverage throughout.
    reader->sign = (int8_t)(uint8_t)(0u - (uint8_t)reader->sign);
    return true;
}

bool Vek98MaskRuns_Ended(const Vek98MaskRuns* reader) { return reader->ended; }
