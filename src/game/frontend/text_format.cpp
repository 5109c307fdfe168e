/*
 * Scans the format once, left to right, rebuilding each integer conversion from its parsed flags
 * and width, with all output going through one bounded append.
 */
#include "game/frontend/text_format.h"

#include <cstdio>
#include <cstring>

void VekText_Format_Ints(char* out, size_t size, const char* fmt, const int32_t* values, int32_t count)
{
    if (!out || size == 0) return;
    size_t n = 0;
    int32_t next = 0;
    auto put = [&](const char* s, size_t len) {
        // Keeps one byte free for the terminator; characters past the limit are dropped while the
        // scan goes on.
        for (size_t i = 0; i < len && n + 1 < size; i++) out[n++] = s[i];
    };
    const char* p = fmt ? fmt : "";
    while (*p) {
        if (*p != '%') {
            put(p++, 1);
            continue;
        }
        if (p[1] == '%') {
            put("%", 1);
            p += 2;
            continue;
        }
        // Flags and width, then an optional length letter, then the conversion.
        const char* q = p + 1;
        bool left = false, zero = false;
        while (*q == '-' || *q == '0' || *q == '+' || *q == ' ') {
            if (*q == '-') left = true;
            if (*q == '0') zero = true;
            q++;
        }
        // Digits stop counting once width reaches 64, so it stays at most 639 and cannot overflow;
        // the second loop skips the rest to reach the conversion letter.
        int width = 0;
        while (*q >= '0' && *q <= '9' && width < 64) width = width * 10 + (*q++ - '0');
        while (*q >= '0' && *q <= '9') q++;
        if (*q == 'l' || *q == 'h') q++;
        if (*q == 'd' || *q == 'i' || *q == 'u') {
            int32_t v = next < count && values ? values[next] : 0;
            next++;
            char digits[80];
            snprintf(digits, sizeof digits, left ? "%-*ld" : (zero ? "%0*ld" : "%*ld"), width, (long)v);
            put(digits, strlen(digits));
            p = q + 1;
            continue;
        }
        // For "%5s" only the "%" is copied here; "5s" then passes through as plain text.
        put(p, 1);  // not a conversion this formatter fills: the "%" stands as text
        p++;
    }
    out[n] = '\0';
}
