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

// The double to store for an f32 value so that it is written as its shortest
// decimal: the value of the shortest text that reads back, as a double narrowed to
// f32, to the same f32 bits (0.1f gives 0.1, not 0.100000001490116). A non-finite
// value, or one no such text gives, is returned exactly.
double Nimbra_ShortestDoubleOfFloat(float value);
