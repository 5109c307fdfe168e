// Font metrics files come from the resource folder: any bytes must parse or fail
// cleanly, and whatever parses must satisfy the validator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "scene/font_metrics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NimbraFontMetrics m;
    if (font_metrics_parse(data, size, "fuzz", &m)) {
        if (!font_metrics_valid(&m)) abort();
        free(m.glyphs);
    } else if (m.glyphs) {
        abort();
    }
    return 0;
}
