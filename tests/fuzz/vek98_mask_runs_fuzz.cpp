// Random bytes as the cockpit's run-length view mask over a view the first byte sizes
// (0-255 pixels wide): every run starts where the last one ended, lies inside the
// row and is at least one pixel long, and a row reaches the width unless the data
// ended; AddressSanitizer watches the exact-size copy for reads past the data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vek98/vek98_mask_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const int32_t width = data[0];
    const std::vector<uint8_t> mask(data + 1, data + size);
    Vek98MaskRuns reader;
    Vek98MaskRuns_Begin(&reader, mask.empty() ? nullptr : mask.data(), mask.size(), width);
    int32_t rows = 0;
    while (rows < 1000 && Vek98MaskRuns_BeginRow(&reader)) {
        ++rows;
        int32_t x = 0;
        Vek98MaskRun run;
        while (Vek98MaskRuns_Next(&reader, &run)) {
            if (run.x != x || run.length < 1 || run.x + run.length > width) abort();
            x += run.length;
        }
        if (x != width && !Vek98MaskRuns_Ended(&reader)) abort();
    }
    if (rows > (int32_t)mask.size()) abort();
    return 0;
}
