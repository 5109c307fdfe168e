#include "game/flight/sys2.h"

#include "game/cockpit/festring.h"

uint16_t sys2_calclength(const char* text)
{
    if (!text || !curfontptr) return 0;
    uint32_t sum = 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    while (*p != 0 && *p != 10) {
        uint32_t c = *p++;
        if (c < 32) continue;
        if (c == 254) {
            // A colour escape: its argument byte is skipped too, unless it ends the text.
            if (*p == 0 || *p == 10) break;
            ++p;
            continue;
        }
        if (fontlowercase == 0 && fontflag != 0 && c >= 'a' && c <= 'z') c -= 32;
        sum += curfontptr[(c - 32) * fontcharsize];
    }
    return (uint16_t)sum;
}

int16_t sys2_checkctrlkey(void) { return 0; }
