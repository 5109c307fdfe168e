#include "platform/nimbra_number.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// Texts shorter than this are copied to the stack, longer ones to the heap.
constexpr size_t kStackCopy = 128;

// One "C" locale object for the whole process, created on first use (the function-
// local static makes the creation thread-safe) and kept until exit.
locale_t c_locale(void)
{
    static locale_t s_c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return s_c_locale;
}

} // namespace

bool Nimbra_ParseAsciiDouble(const char* text, size_t length, double* out)
{
    if (!text || !out || length == SIZE_MAX) return false;
    if (length == 0) return false;
    locale_t loc = c_locale();
    if (loc == (locale_t)0) return false;

    char stack_copy[kStackCopy];
    char* copy = stack_copy;
    if (length >= kStackCopy) {
        copy = (char*)malloc(length + 1);
        if (!copy) return false;
    }
    memcpy(copy, text, length);
    copy[length] = '\0';

    char* end = nullptr;
    errno = 0;
    double value = strtod_l(copy, &end, loc);
    bool range_error = errno == ERANGE;
    size_t consumed = (size_t)(end - copy);
    if (copy != stack_copy) free(copy);

    if (consumed == 0 || consumed != length || range_error) return false;
    *out = value;
    return true;
}

bool Nimbra_FormatAsciiDouble(char* buffer, size_t size, double value, int precision)
{
    if (!buffer || size == 0) return false;
    buffer[0] = '\0';
    if (!std::isfinite(value) || precision < 1 || precision > 17) return false;
    locale_t loc = c_locale();
    if (loc == (locale_t)0) return false;

    // The C locale applies to this thread only and only for this one call.
    locale_t previous = uselocale(loc);
    int n = snprintf(buffer, size, "%.*g", precision, value);
    uselocale(previous);

    if (n < 0 || (size_t)n >= size) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

double Nimbra_ShortestDoubleOfFloat(float value)
{
    if (!std::isfinite(value)) return value;
    // The settings are read through a double narrowed to f32, so a text is kept only
    // when that gives the same bits back. The shortest text for the f32 itself
    // (locale-free) nearly always does; for a rare value it reads as a double that lies
    // on a half-way point between two f32 (7.038531e-26), and the fewest digits that do
    // read back are taken instead (nine always do).
    char text[32];
    double back = 0.0;
    const auto reads_back = [&](std::to_chars_result written) {
        if (written.ec != std::errc() || !Nimbra_ParseAsciiDouble(text, (size_t)(written.ptr - text), &back))
            return false;
        const float narrow = (float)back;
        return memcmp(&narrow, &value, sizeof(value)) == 0;
    };
    if (reads_back(std::to_chars(text, text + sizeof(text), value))) return back;
    for (int digits = 1; digits <= 9; ++digits) {
        if (reads_back(std::to_chars(text, text + sizeof(text), value, std::chars_format::general, digits)))
            return back;
    }
    return value;
}
