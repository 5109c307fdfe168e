#include "remaster/vek_snapshot_capture.h"

#include "game/flight/vek_flight_text.h"

// Nothing is captured until the flight, the HUD and the frontend rooms that feed these
// captures exist; the snapshot then keeps only what the classic library reports.
void VekFlightSnapshot_Capture(void) {}
void VekHudSnapshot_Capture(void) {}
void VekFrontendSnapshot_CaptureText(void) {}
void VekFrontendSnapshot_CaptureTitle(void) {}
void VekFrontendSnapshot_CaptureLogo(void) {}

void VekHudSnapshot_CopyText(char* buffer, size_t size, const char* text)
{
    if (!buffer || size == 0) return;
    size_t n = 0;
    for (; text && text[n] && n + 1 < size; ++n) buffer[n] = text[n];
    buffer[n] = 0;
}

void VekHudSnapshot_CopyFestringText(char* buffer, size_t size, const char* text)
{
    if (!buffer || size == 0) return;
    size_t n = 0;
    for (const unsigned char* p = (const unsigned char*)text; p && *p && n + 1 < size; ++p) {
        if (*p == 254) {
            if (p[1] == 0) break;
            ++p;
        } else if (*p > 15) {
            buffer[n++] = (char)*p;
        }
    }
    buffer[n] = 0;
}

const uint8_t* VekTextSnapshot_ColorRemapTable(void) { return color_remap_table; }
