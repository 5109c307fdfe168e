// Conversion of doubles to and from text that ignores the user's locale: "0.5" is
// one half on every system, whatever LC_NUMERIC says. Safe to call from any thread;
// the process locale is never changed.
#pragma once

#include <cstddef>

// Parses exactly `length` characters of `text` as a C-locale double. True only when
// at least one character was consumed, all `length` were consumed and the value is
// in range; `out` is written only on success.
bool Nimbra_ParseAsciiDouble(const char* text, size_t length, double* out);

// Writes `value` with "%.*g" and `precision` (1..17) in the C locale. Refuses
// infinities and NaNs; when the text does not fit, `buffer` holds the empty text.
bool Nimbra_FormatAsciiDouble(char* buffer, size_t size, double value, int precision);
