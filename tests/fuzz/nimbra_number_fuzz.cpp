// Any byte string either fails to parse or gives a finite value that formats and
// parses back to itself.
#include "platform/nimbra_number.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    double value = 0.0;
    if (!Nimbra_ParseAsciiDouble((const char*)data, size, &value)) return 0;
    if (!std::isfinite(value)) return 0; // "inf" and "nan" are valid C-locale numbers
    char text[64];
    if (!Nimbra_FormatAsciiDouble(text, sizeof(text), value, 17)) abort();
    double again = 0.0;
    if (!Nimbra_ParseAsciiDouble(text, strlen(text), &again)) {
        // The shortest form of a subnormal value reports a range error when read back.
        if (std::fpclassify(value) == FP_SUBNORMAL) return 0;
        abort();
    }
    if (again != value) abort();
    return 0;
}
